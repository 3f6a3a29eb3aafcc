// cvlodbcinst <folder of the Palm libraries>     registers the ODBC driver and makes the users' data sources
// cvlodbcinst -u <folder of the Palm libraries>  removes them again
// cvlodbcinst --help (-h, /?)                     prints the usage
// Messages go to standard error as "<caption>: <text>"; the exit code is 0 when everything was done.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "file_system.h"
#include "odbc_setup.h"
#include "sync_messages.h"

namespace {

// The folder of this program's own file.
std::string ProgramFolder(const char* argv0) {
  char path[PATH_MAX + 1] = {};
  const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
  std::string program = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string(argv0 ? argv0 : "");
  return corvalin::FolderOfPath(program);
}

}  // namespace

int main(int argc, char** argv) {
  corvalin::SetSyncMessageSink([](const std::string& caption, const std::string& text) {
    std::string shown = text;
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), shown.c_str());
  });
  const corvalin::OdbcSetupCommand command =
      corvalin::ReadOdbcSetupArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (command.action) {
    case corvalin::OdbcSetupCommand::kUsage:
      std::fputs(corvalin::kOdbcSetupUsage, stdout);
      return 0;
    case corvalin::OdbcSetupCommand::kUnknownOption:
      std::fprintf(stderr, "cvlodbcinst: unknown option %s\n%s", command.unknownOption.c_str(), corvalin::kOdbcSetupUsage);
      return 2;
    default:
      break;
  }
  const std::string folder = ProgramFolder(argc > 0 ? argv[0] : nullptr);
  return command.action == corvalin::OdbcSetupCommand::kRemove ? corvalin::RunOdbcRemoval(command.commandLine, folder)
                                                               : corvalin::RunOdbcSetup(command.commandLine, folder);
}
