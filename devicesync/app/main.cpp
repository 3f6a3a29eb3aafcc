// CVLSync, the device sync utility.
//   CVLSync                                        synchronises the paired device (progress dialog)
//   CVLSync --headless                             the same without a window; also when no display opens
//   CVLSync -options                               the settings dialog (any letter case, nothing else)
//   CVLSync --pair <device folder> <display name>  pairs a device folder with the desktop
//   CVLSync --help                                 prints the usage and ends (nothing synchronised)
// This program loads no window system: it pairs, and runs headless, itself, and starts its window
// program "CVLSyncWindow" (beside it, in the same process) for the settings dialog and the progress
// dialog, so that a run without a window pays nothing for the window libraries.
// Headless runs print the run's log to standard output and end with 0 (the run succeeded), 1 (it
// failed: a database failed, or the run did not get as far as its databases), 2 (no device answered), 4
// (a stop cut it short) or 5 (another run was synchronizing the device). SIGINT and SIGTERM stop a
// headless run as "Cancel sync" does.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codepage.h"
#include "command_line_usage.h"
#include "device_pairing.h"
#include "device_pdb.h"
#include "display_env.h"
#include "engine_context.h"
#include "folder_device.h"
#include "registry_store.h"
#include "sync_session.h"
#include "sync_worker.h"

namespace {

constexpr int kHeadlessFailed = 1;
constexpr int kHeadlessNoDevice = 2;
constexpr int kHeadlessStopped = 4;
constexpr int kHeadlessAnotherRun = 5;
constexpr const char kWindowProgram[] = "CVLSyncWindow";

constexpr const char kUsage[] =
    "Usage: CVLSync                                        synchronise the paired device (progress dialog)\n"
    "       CVLSync --headless                             the same without a window\n"
    "       CVLSync -options                               the synchronisation settings dialog\n"
    "       CVLSync --pair <device folder> <display name>  pair a device folder with the desktop\n"
    "       CVLSync --help                                 print this text and end\n"
    "Without a display a synchronisation runs headless. A headless run prints its log and ends with 0\n"
    "(done), 1 (failed), 2 (no device answered), 4 (stopped) or 5 (another run was synchronising).\n";

std::string ExecutablePath(const char* argv0) {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  return argv0;
}

// The desktop manager starts "<DesktopDatabaseDir>/CVLSync": that entry is kept a link to this program.
void KeepProgramLink(corvalin::RegistryStore& store, const char* argv0) {
  std::string note;
  if (!corvalin::EnsureSyncProgramLink(store, ExecutablePath(argv0), &note) && !note.empty())
    std::fprintf(stderr, "%s\n", note.c_str());
}

// A registry store that cannot be used is told once on standard error; the program goes on with the
// defaults.
void TellStoreProblem() {
  const std::string problem = corvalin::UserRegistry().CheckFile();
  if (!problem.empty()) std::fprintf(stderr, "CVLSync: %s\n", problem.c_str());
}

// "-options" in any letter case, and nothing else.
bool IsSettingsCommand(int argc, char** argv) {
  return argc == 2 && ::strcasecmp(argv[1], "-options") == 0;
}

// Becomes the window program with the same arguments; returns only when it cannot be started.
int StartWindowProgram(char** argv) {
  std::string path = ExecutablePath(argv[0]);
  const size_t slash = path.rfind('/');
  path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kWindowProgram;
  ::execv(path.c_str(), argv);
  std::fprintf(stderr, "CVLSync: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  return kHeadlessFailed;
}

// ---- Headless runs ----

// The run's reports on the console: nothing while it runs (no pauses), the log at its end.
class ConsoleReporter : public corvalin::SyncReporter {
 public:
  void SetStatus(const std::string&) override {}
  void SetDetail(const std::string&) override {}
  void SetProgressRange(int) override {}
  void StepProgress() override {}
  void RunStarted() override {}
  void SetLogPane(const std::string& text) override {
    std::string shown;
    shown.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) shown += text[i];
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void StopAnimation() override {}
  void OpenLogPane() override {}
  void RunEnded(bool) override {}
  void CloseWhenDone() override {}
};

int g_signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 's';
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

int RunHeadless(corvalin::RegistryStore& store) {
  std::unique_ptr<corvalin::DeviceConnection> device = corvalin::OpenPairedDevice(store);
  if (!corvalin::DeviceAnswers(*device)) {
    std::fprintf(stderr, "CVLSync: Could not connect to device.\n");
    return kHeadlessNoDevice;
  }
  ConsoleReporter reporter;
  corvalin::SyncRunEnvironment environment;
  environment.store = &store;
  environment.device = device.get();
  corvalin::SyncWorker worker(environment, reporter);

  // A signal asks for the stop through a pipe: the stop itself writes the registry, which a handler
  // must not do.
  std::thread watcher;
  if (::pipe2(g_signalPipe, O_CLOEXEC) == 0) {
    watcher = std::thread([&worker] {
      char byte = 0;
      while (::read(g_signalPipe[0], &byte, 1) == 1 && byte == 's') worker.RequestStop();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }
  std::thread run([&worker] { worker.Run(); });
  run.join();
  if (watcher.joinable()) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    const char end = 'q';
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &end, 1);
    watcher.join();
  }
  if (worker.Succeeded()) return 0;
  if (worker.AnotherRunWasGoing()) {
    std::fprintf(stderr, "CVLSync: %s\n", corvalin::kAnotherRunLine);
    return kHeadlessAnotherRun;
  }
  const std::vector<std::string>& failed = worker.FailedDatabases();
  if (!failed.empty()) {
    std::string names;
    for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
    std::fprintf(stderr, "CVLSync: %zu database%s failed: %s\n", failed.size(), failed.size() == 1 ? "" : "s",
                 names.c_str());
    return kHeadlessFailed;
  }
  if (worker.Stopped()) {
    std::fprintf(stderr, "CVLSync: the run was stopped before every database was synchronized\n");
    return kHeadlessStopped;
  }
  return kHeadlessFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (corvalin::AsksForUsage(argc, argv)) return corvalin::PrintUsage(kUsage);
  if (argc >= 2 && std::strcmp(argv[1], "--pair") == 0) {
    TellStoreProblem();
    corvalin::RegistryStore store;
    std::string message;
    const int code = corvalin::RunPairCommand(store, std::vector<std::string>(argv + 2, argv + argc), &message);
    std::fprintf(code == 0 ? stdout : stderr, "%s\n", message.c_str());
    if (code == 0) {
      KeepProgramLink(store, argv[0]);
      // The partner's desktop folder, so that the desktop can install files before the first run.
      const std::string base = corvalin::SyncDesktopFolder(store);
      if (!base.empty() && corvalin::IsSafeFolderName(argv[3])) corvalin::MakeDesktopFolder(base + "/" + argv[3]);
      // The desktop offers Pocket PC users their install folders once the conduit is known.
      std::string conduit;
      if (!store.ReadString(corvalin::kCorvalinKey, "PPCCondPath", conduit) || conduit.empty())
        store.WriteString(corvalin::kCorvalinKey, "PPCCondPath", corvalin::SyncDesktopFolder(store));
    }
    return code;
  }
  bool headless = argc >= 2 && std::strcmp(argv[1], "--headless") == 0;
  const char* reason = "";
  if (IsSettingsCommand(argc, argv) || (!headless && corvalin::DisplayAvailable(&reason))) {
    KeepProgramLink(corvalin::UserRegistry(), argv[0]);
    return StartWindowProgram(argv);
  }

  corvalin::SetEngineProfile(corvalin::DeviceSyncProfile());
  corvalin::InstallSyncScratchFiles();
  corvalin::SyncEngineHost engineHost;
  corvalin::SetEngineHost(&engineHost);
  TellStoreProblem();
  corvalin::RegistryStore& store = corvalin::UserRegistry();
  KeepProgramLink(store, argv[0]);
  const int code = RunHeadless(store);
  corvalin::SetEngineHost(nullptr);
  return code;
}
