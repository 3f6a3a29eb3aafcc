// cvlodbcinst as an installation runs it: the program is copied into a scratch installation
// (<prefix>/bin) beside the built driver (<prefix>/lib/odbc), and runs with a scratch registry store and
// unixODBC configuration (ODBCSYSINI / ODBCINI of ScratchOdbcConfig, tests/scratch_odbc.h). What it leaves
// is read back with odbcinst, isql, pyodbc and the registry store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "handheld_setup.h"
#include "odbc_setup.h"
#include "scratch_odbc.h"
#include "registry_store.h"

extern char** environ;

namespace fs = std::filesystem;
using corvalin::RegistryStore;

namespace {

constexpr const char* kProductKey = "Software\\Brevik Software\\Corvalin4";
constexpr const char* kDriverKey = "Software\\Brevik Software\\Corvalin4\\ODBCDriver";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms::owner_read |
                                                                               fs::perms::owner_write) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

struct Ran {
  int exit = -1;
  std::string out;
  std::string err;
};

class OdbcSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    odbc_ = &ScratchOdbcConfig::Get();
    // A folder of the test's own, and empty configuration files (when the tests share one process).
    root_ = odbc_->Folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    WriteFile(odbc_->SystemFile(), "");
    WriteFile(odbc_->DriverFile(), "");
    fs::remove(odbc_->UserFile());
    prefix_ = root_ / "prefix";
    fs::create_directories(prefix_ / "bin");
    fs::create_directories(prefix_ / "lib" / "odbc");
    fs::copy_file(CVLODBCINST, Program());
    fs::create_symlink(ODBCCVL_LIBRARY, prefix_ / "lib" / "odbc" / "libodbccvl.so");
    registry_ = (root_ / "registry").string();
    setenv("CORVALIN_REGISTRY", registry_.c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    libraries_ = root_ / "palm libs";
  }

  fs::path Program() const { return prefix_ / "bin" / "cvlodbcinst"; }
  RegistryStore Registry() const { return RegistryStore(registry_); }

  // The handheld users of a description (handheld_setup.h), folders below the scratch root.
  void Users(const std::string& description) {
    std::string error;
    ASSERT_EQ(corvalin::WriteHandheldSetUp(registry_, root_.string(), description, &error), 1) << error;
  }

  // Runs a program with the test's environment (and `extra` "NAME=value" texts); standard input from
  // `input`. `asNobody`: as the unprivileged user (the caller is the superuser).
  Ran Run(std::vector<std::string> argv, const std::string& input = std::string(), bool asNobody = false) {
    if (asNobody) argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const fs::path in = root_ / "run.in", out = root_ / "run.out", err = root_ / "run.err";
    WriteFile(in, input, fs::perms::all);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> environment;
#ifdef CORVALIN_SANITIZER_PRELOAD
    // A client that is not built with the sanitizer loads its runtime first to load the driver (leaks are
    // not looked for in it).
    std::string preload = std::string("LD_PRELOAD=") + CORVALIN_SANITIZER_PRELOAD, leaks = "ASAN_OPTIONS=detect_leaks=0";
    const bool client = argv[0] == "isql" || argv[0] == CORVALIN_PYTHON;
    if (client) {
      environment.push_back(preload.data());
      environment.push_back(leaks.data());
    }
    for (char** variable = environ; *variable; ++variable)
      if (!client || (std::strncmp(*variable, "LD_PRELOAD=", 11) != 0 && std::strncmp(*variable, "ASAN_OPTIONS=", 13) != 0))
        environment.push_back(*variable);
#else
    for (char** variable = environ; *variable; ++variable) environment.push_back(*variable);
#endif
    environment.push_back(nullptr);
    pid_t pid = 0;
    Ran ran;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ran.err = "cannot start " + argv[0];
      return ran;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ran.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = ReadFile(out);
    ran.err = ReadFile(err);
    return ran;
  }

  Ran Setup(std::vector<std::string> arguments, bool asNobody = false) {
    arguments.insert(arguments.begin(), Program().string());
    return Run(arguments, std::string(), asNobody);
  }

  IniSections DataSources() const { return ReadIniFile(odbc_->UserFile()); }
  IniSections Drivers() const { return ReadIniFile(odbc_->DriverFile()); }
  std::string Value(const std::string& key, const std::string& name) const {
    std::string value;
    Registry().ReadString(key, name, value);
    return value;
  }
  // A folder of the Records sample database.
  void Databases(const fs::path& folder) {
    ASSERT_EQ(Run({ODBCCVL_SAMPLE_FOLDER_TOOL, "--records", folder.string()}).exit, 0);
  }

  ScratchOdbcConfig* odbc_ = nullptr;
  fs::path root_, prefix_, libraries_;
  std::string registry_;
};

constexpr const char* kForty = "Abcdefghij Abcdefghij Abcdefghij Abcdefgh";

}  // namespace

TEST(OdbcSetupText, FolderArgumentDataSourceNamesAndAttributes) {
  const struct {
    const char* commandLine;
    const char* folder;
  } folders[] = {
      {"\"/opt/palm libs\"", "/opt/palm libs"},
      {"/opt/palm libs", "/opt/palm libs"},
      {"\"/opt/a\" \"b\"", "/opt/a\" \"b"},  // up to the last quote
      {"\"/opt/open", "/opt/open"},
      {"\"\"", ""},
  };
  for (const auto& c : folders) EXPECT_EQ(corvalin::FolderArgument(c.commandLine), c.folder) << c.commandLine;

  const struct {
    const char* user;
    const char* platform;
    const char* name;
  } names[] = {
      {"Bob", "Palm", "CVL Palm user: Bob"},
      {"O'Neil-Smith", "Palm", "CVL Palm user: O Neil Smith"},
      {kForty, "Palm", "CVL Palm user: Abcdefghij Abcde"},
      {"Zo\xC3\xAB 2", "PPC", "CVL PPC user: Zo  2"},  // one blank for a character of two bytes
      {"Abcdefghijklmnop", "PPC", "CVL PPC user: Abcdefghijklmnop"},  // 30 stay 30
      {"Abcdefghijklmnopq", "PPC", "CVL PPC user: Abcdefghijklmnopq"},  // 31 stay 31
      {"Abcdefghijklmnopqr", "PPC", "CVL PPC user: Abcdefghijklmnopq"},
      // Blanks at the end go, also those the cut leaves.
      {"Jos\xC3\xA9", "Palm", "CVL Palm user: Jos"},
      {"Bob!", "Palm", "CVL Palm user: Bob"},
      {"Maria Fernandez Lopez", "Palm", "CVL Palm user: Maria Fernandez"},
      {"!?", "PPC", "CVL PPC user:"},
  };
  for (const auto& c : names) EXPECT_EQ(corvalin::UserDataSourceName(c.user, c.platform), c.name) << c.user;

  EXPECT_EQ(corvalin::UserDataSourceAttributes("CVL Palm user: O Neil Smith", "O'Neil-Smith", "/h/O/Backup", "Palm"),
            "DSN=CVL Palm user: O Neil Smith; Description=General data source for Corvalin Palm user: O'Neil-Smith; "
            "DefaultPath=/h/O/Backup");
  // A user name cannot add pairs or lines of its own; a folder that the text cannot carry is refused.
  EXPECT_EQ(corvalin::UserDataSourceAttributes("CVL PPC user: x", "x; DefaultPath=/etc\n[y]", "/a;b", "PPC"),
            "DSN=CVL PPC user: x; Description={General data source for Corvalin PPC user: x; DefaultPath=/etc [y]}; "
            "DefaultPath={/a;b}");
  EXPECT_EQ(corvalin::UserDataSourceAttributes("CVL PPC user: x", "x", "/a}b", "PPC"), "");
  EXPECT_EQ(corvalin::UserDataSourceAttributes("CVL PPC user: x", "x", "/a\nb", "PPC"), "");
}

TEST(OdbcSetupText, UsersWhoseNamesCleanUpAlikeGetDistinctNames) {
  const std::vector<corvalin::UserDataSource> users = {
      {"Bob-Lee", "/a", "Palm"}, {"Bob.Lee", "/b", "Palm"}, {"bob lee", "/c", "Palm"}, {"Bob-Lee", "/d", "PPC"},
      {"Maria Fernandez Lopez", "/e", "Palm"}, {"Maria Fernandez Garcia", "/f", "Palm"},
  };
  std::vector<std::string> notes;
  EXPECT_EQ(corvalin::DistinctDataSourceNames(users, &notes),
            (std::vector<std::string>{"CVL Palm user: Bob Lee", "CVL Palm user: Bob Lee 2", "CVL Palm user: bob lee 3",
                                      "CVL PPC user: Bob Lee", "CVL Palm user: Maria Fernandez",
                                      "CVL Palm user: Maria Fernande 2"}));
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], "The data source of Palm user \"Bob.Lee\" is \"CVL Palm user: Bob Lee 2\": \"CVL Palm user: "
                      "Bob Lee\" is that of user \"Bob-Lee\".");
}

TEST(OdbcSetupText, ArgumentsAskForTheUsageOrNameTheFolder) {
  using Command = corvalin::OdbcSetupCommand;
  const struct {
    std::vector<std::string> arguments;
    Command::Action action;
    const char* commandLine;
  } cases[] = {
      {{"--help"}, Command::kUsage, ""},
      {{"-h"}, Command::kUsage, ""},
      {{"/?"}, Command::kUsage, ""},
      {{"-u", "--help"}, Command::kUsage, ""},
      {{"--verbose", "/opt/palm"}, Command::kUnknownOption, ""},
      {{"-u", "-x"}, Command::kUnknownOption, ""},
      // Otherwise the arguments are the folder, joined by blanks; only the first one can be an option.
      {{"/opt/palm", "libs"}, Command::kSetup, "/opt/palm libs"},
      {{"/opt/palm", "-", "libs", "--help"}, Command::kSetup, "/opt/palm - libs --help"},
      {{"-", "x"}, Command::kSetup, "- x"},
      {{"/?x"}, Command::kSetup, "/?x"},
      {{"\"/opt/a b\""}, Command::kSetup, "\"/opt/a b\""},
      {{"-u", "/opt/palm", "libs"}, Command::kRemove, "/opt/palm libs"},
      {{"-u"}, Command::kRemove, ""},
      {{}, Command::kSetup, ""},
  };
  for (const auto& c : cases) {
    const Command command = corvalin::ReadOdbcSetupArguments(c.arguments);
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(command.action, c.action) << shown;
    EXPECT_EQ(command.commandLine, c.commandLine) << shown;
  }
}

// Help and wrong options are answered before anything is read or written.
TEST_F(OdbcSetupTest, HelpPrintsTheUsageAndAnUnknownOptionIsRefused) {
  for (const char* help : {"--help", "-h", "/?"}) {
    const Ran ran = Setup({help});
    EXPECT_EQ(ran.exit, 0) << help;
    EXPECT_NE(ran.out.find("usage: cvlodbcinst <folder of the Palm libraries>"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("cvlodbcinst -u <folder"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.err, "") << help;
  }
  const Ran wrong = Setup({"--palm", "/opt/palm"});
  EXPECT_EQ(wrong.exit, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err.rfind("cvlodbcinst: unknown option --palm\nusage: cvlodbcinst", 0), 0u) << wrong.err;
  EXPECT_FALSE(fs::exists(registry_));
  EXPECT_TRUE(Drivers().empty());
  EXPECT_FALSE(fs::exists(odbc_->UserFile()));
}

TEST_F(OdbcSetupTest, WithoutAFolderNothingIsMade) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {""}, {"\"\""}}) {
    const Ran ran = Setup(arguments);
    EXPECT_NE(ran.exit, 0);
    EXPECT_EQ(ran.err,
              "Corvalin ODBC Installer: Error: An installation path for the Palm DLLs must be supplied as the first "
              "parameter.\n");
  }
  EXPECT_FALSE(fs::exists(registry_));
  EXPECT_TRUE(Drivers().empty());
  EXPECT_FALSE(fs::exists(odbc_->UserFile()));
}

// Palm users with the product's conduit and Pocket PC users from the conduit's folder: the driver and
// one data source per user, read by odbcinst, isql and pyodbc; a second run changes nothing; -u takes
// back what the runs added.
TEST_F(OdbcSetupTest, PalmAndPocketPCUsersGetDataSourcesThatClientsOpen) {
  Users("palm-desktop|palm\n"
        "palm-user|1|Bob|Bob\n"
        "palm-user|2|O'Neil-Smith|ONeil\n"
        "palm-user|3|" + std::string(kForty) + "|Long\n"
        "palm-conduit\n"
        "pocketpc-conduit|ppc\n");
  fs::create_directories(libraries_);
  Databases(root_ / "palm" / "Bob" / "Corvalin4");
  Databases(root_ / "ppc" / "Anna");
  fs::create_directories(root_ / "ppc" / "condinst");  // the Palm libraries, whatever the letter case
  WriteFile(root_ / "ppc" / "notes.txt", "not a user");
  // What was there before: a data source, a driver and a registry value of others.
  WriteFile(odbc_->UserFile(), "[Keep]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=/srv/keep\n");
  WriteFile(odbc_->DriverFile(), "[Other Driver]\nDriver=/usr/lib/other.so\n", fs::perms::owner_all);
  ASSERT_TRUE(Registry().WriteString(kProductKey, "Kept", "yes"));

  // A quoted folder with a blank, as one argument or as the shell would split it.
  Ran ran = Setup({"\"" + libraries_.string() + "\""});
  ASSERT_EQ(ran.exit, 0) << ran.err;
  // Two users' folders are not there yet: their data sources are made, and the run says whose folders
  // are missing.
  const std::string missing = "These users' folders do not exist (yet): their data sources show no table until the "
                              "folder is made (by the user's first synchronisation):\n"
                              "  Palm user \"O'Neil-Smith\": " + (root_ / "palm" / "ONeil" / "Corvalin4").string() + "\n"
                              "  Palm user \"" + std::string(kForty) + "\": " +
                              (root_ / "palm" / "Long" / "Corvalin4").string() + "\n";
  EXPECT_TRUE(ran.err.starts_with("Corvalin ODBC Installer: The driver \"Corvalin Driver (*.pdb)\" is registered"))
      << ran.err;
  EXPECT_TRUE(ran.err.ends_with(missing)) << ran.err;

  EXPECT_EQ(Value(kDriverKey, ""), "installed");
  EXPECT_EQ(Value(kDriverKey, "installed"), "yes");
  IniSections drivers = Drivers();
  ASSERT_TRUE(drivers.count("Corvalin Driver (*.pdb)"));
  EXPECT_EQ(fs::canonical(drivers["Corvalin Driver (*.pdb)"]["Driver"]), fs::canonical(ODBCCVL_LIBRARY));
  EXPECT_EQ(drivers["Corvalin Driver (*.pdb)"]["Setup"], drivers["Corvalin Driver (*.pdb)"]["Driver"]);
  EXPECT_NE(Run({"odbcinst", "-q", "-d"}).out.find("[Corvalin Driver (*.pdb)]"), std::string::npos);

  const std::string listed = Run({"odbcinst", "-q", "-s"}).out;
  IniSections sources = DataSources();
  const struct {
    const char* name;
    std::string user;
    fs::path folder;
  } expected[] = {
      {"CVL Palm user: Bob", "Palm user: Bob", root_ / "palm" / "Bob" / "Corvalin4"},
      {"CVL Palm user: O Neil Smith", "Palm user: O'Neil-Smith", root_ / "palm" / "ONeil" / "Corvalin4"},
      {"CVL Palm user: Abcdefghij Abcde", std::string("Palm user: ") + kForty, root_ / "palm" / "Long" / "Corvalin4"},
      {"CVL PPC user: Anna", "PPC user: Anna", root_ / "ppc" / "Anna"},
  };
  for (const auto& source : expected) {
    SCOPED_TRACE(source.name);
    EXPECT_NE(listed.find(std::string("[") + source.name + "]"), std::string::npos) << listed;
    ASSERT_TRUE(sources.count(source.name));
    EXPECT_EQ(sources[source.name]["Driver"], "Corvalin Driver (*.pdb)");
    EXPECT_EQ(sources[source.name]["Description"], "General data source for Corvalin " + source.user);
    EXPECT_EQ(sources[source.name]["DefaultPath"], source.folder.string());
  }
  EXPECT_EQ(sources.size(), 5u) << listed;  // Keep and the four: no "condinst", no file

  // Each user's databases through isql and pyodbc.
  for (const char* source : {"CVL Palm user: Bob", "CVL PPC user: Anna"}) {
    ran = Run({"isql", "-b", source}, "help\n");
    EXPECT_EQ(ran.exit, 0) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("Records"), std::string::npos) << ran.out;
    ran = Run({CORVALIN_PYTHON, "-c",
               "import pyodbc, sys\n"
               "c = pyodbc.connect('DSN=' + sys.argv[1])\n"
               "print(sorted(t.table_name for t in c.cursor().tables()))\n",
               source});
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_EQ(ran.out, "['Records']\n");
  }

  // A second run (the folder unquoted, split by the shell) leaves both files as they were.
  const std::string dataSourceFile = ReadFile(odbc_->UserFile()), driverFile = ReadFile(odbc_->DriverFile());
  const std::string palmLibraries = libraries_.string();
  ran = Setup({palmLibraries.substr(0, palmLibraries.find(' ')), palmLibraries.substr(palmLibraries.find(' ') + 1)});
  ASSERT_EQ(ran.exit, 0) << ran.err;
  EXPECT_EQ(ReadFile(odbc_->UserFile()), dataSourceFile);
  EXPECT_EQ(ReadFile(odbc_->DriverFile()), driverFile);

  // -u: what was there before stays, the rest goes.
  ran = Setup({"-u", "\"" + libraries_.string() + "\""});
  EXPECT_EQ(ran.exit, 0) << ran.err;
  sources = DataSources();
  EXPECT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources["Keep"]["DefaultPath"], "/srv/keep");
  // The driver stays for the user's data source on it, with the record of its registration.
  drivers = Drivers();
  EXPECT_EQ(drivers.size(), 2u);
  EXPECT_TRUE(drivers.count("Other Driver"));
  EXPECT_TRUE(drivers.count("Corvalin Driver (*.pdb)"));
  EXPECT_NE((ran.out + ran.err).find("stays registered: these data sources still use it:\n  Keep\n"), std::string::npos)
      << ran.out << ran.err;
  EXPECT_EQ(Registry().ValueNames(std::string(kDriverKey) + "\\DataSources").size(), 0u);
  EXPECT_NE(Value(kDriverKey, "DriverLibrary"), "");
  EXPECT_EQ(Value(kProductKey, "Kept"), "yes");
}

// Names that clean up to a trailing blank or alike: each user gets a data source of its own that isql
// opens; a second run changes nothing; -u leaves the file as it was before the first run.
TEST_F(OdbcSetupTest, CleanedUpNamesAreTrimmedDistinctAndTakenBackWhole) {
  Users("palm-desktop|palm\n"
        "palm-user|1|Jos\xC3\xA9|Jose\n"
        "palm-user|2|Bob!|Bob\n"
        "palm-user|3|Maria Fernandez Lopez|Maria\n"
        "palm-user|4|Bob-Lee|BobLee\n"
        "palm-user|5|Bob.Lee|BobDotLee\n"
        "palm-conduit\n");
  fs::create_directories(libraries_);
  for (const char* user : {"Jose", "Bob", "Maria", "BobLee", "BobDotLee"}) Databases(root_ / "palm" / user / "Corvalin4");
  WriteFile(odbc_->UserFile(), "[Keep]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=/srv/keep\n");
  const std::string before = ReadFile(odbc_->UserFile());

  Ran ran = Setup({libraries_.string()});
  ASSERT_EQ(ran.exit, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.out, "Corvalin ODBC Installer: The data source of Palm user \"Bob.Lee\" is \"CVL Palm user: Bob Lee 2\": "
                     "\"CVL Palm user: Bob Lee\" is that of user \"Bob-Lee\".\n");
  IniSections sources = DataSources();
  const struct {
    const char* name;
    const char* folder;
  } expected[] = {
      {"CVL Palm user: Jos", "Jose"},           {"CVL Palm user: Bob", "Bob"},
      {"CVL Palm user: Maria Fernandez", "Maria"}, {"CVL Palm user: Bob Lee", "BobLee"},
      {"CVL Palm user: Bob Lee 2", "BobDotLee"},
  };
  for (const auto& source : expected) {
    SCOPED_TRACE(source.name);
    ASSERT_TRUE(sources.count(source.name));
    EXPECT_EQ(sources[source.name]["DefaultPath"], (root_ / "palm" / source.folder / "Corvalin4").string());
    ran = Run({"isql", "-b", source.name}, "help\n");
    EXPECT_EQ(ran.exit, 0) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("Records"), std::string::npos) << ran.out;
  }
  EXPECT_EQ(sources.size(), 6u);

  const std::string once = ReadFile(odbc_->UserFile());
  ran = Setup({libraries_.string()});
  ASSERT_EQ(ran.exit, 0) << ran.err;
  EXPECT_EQ(ReadFile(odbc_->UserFile()), once);

  // -u after a user left: the recorded data sources go all the same.
  Users("palm-desktop|palm\n"
        "palm-user|1|Jos\xC3\xA9|Jose\n");
  ran = Setup({"-u", libraries_.string()});
  EXPECT_EQ(ran.exit, 0) << ran.err;
  sources = DataSources();
  EXPECT_EQ(sources.size(), 1u);
  EXPECT_TRUE(sources.count("Keep"));
}

// A data source that cannot be read back as written (a folder whose trailing blank the installer
// drops) is reported and the run fails; the others are made.
TEST_F(OdbcSetupTest, ADataSourceThatDoesNotReadBackFailsTheRun) {
  Users("palm-desktop|palm\n"
        "pocketpc-conduit|ppc\n");
  fs::create_directories(libraries_);
  fs::create_directories(root_ / "ppc" / "Anna");
  fs::create_directories(root_ / "ppc" / "Ben ");
  const Ran ran = Setup({libraries_.string()});
  EXPECT_EQ(ran.exit, 1);
  EXPECT_NE(ran.err.find("Error: Could not create Corvalin ODBC data source"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("\"CVL PPC user: Ben\" was written but cannot be read back as written"), std::string::npos)
      << ran.err;
  EXPECT_TRUE(DataSources().count("CVL PPC user: Anna"));
}

// The user's own data sources are never written over, and -u takes back exactly what the set-up wrote:
// a data source of another driver under the name the set-up would give (the user's, or the system's)
// keeps it, and its user's data source gets the next free name; a folder whose trailing blank the
// installer drops leaves no section behind. The user's file is byte for byte what it was after -u.
TEST_F(OdbcSetupTest, OtherDriversDataSourcesStayAndRemovalTakesBackExactlyWhatWasWritten) {
  Users("palm-desktop|palm\n"
        "palm-user|1|Kay|Kay\n"
        "pocketpc-conduit|ppc\n");
  fs::create_directories(libraries_);
  for (const char* user : {"Anna", "Ben ", "Carl"}) fs::create_directories(root_ / "ppc" / user);
  // As unixODBC writes its files.
  const std::string before = "[CVL Palm user: Kay]\nDriver=SQLite3\nDatabase=/srv/kay.db\n\n"
                             "[Mine]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=/srv/mine\n\n";
  WriteFile(odbc_->UserFile(), before);
  const std::string system = "[CVL PPC user: Anna]\nDriver=PostgreSQL\nServername=db\n\n";
  WriteFile(odbc_->SystemFile(), system);

  Ran ran = Setup({libraries_.string()});
  EXPECT_EQ(ran.exit, 1);  // Ben's data source could not be made
  EXPECT_NE(ran.out.find("The data source of Palm user \"Kay\" is \"CVL Palm user: Kay 2\": \"CVL Palm user: Kay\" is "
                         "a data source of another driver (SQLite3), left as it is."),
            std::string::npos)
      << ran.out;
  EXPECT_NE(ran.out.find("The data source of PPC user \"Anna\" is \"CVL PPC user: Anna 2\": \"CVL PPC user: Anna\" is "
                         "a data source of another driver (PostgreSQL), left as it is."),
            std::string::npos)
      << ran.out;
  EXPECT_NE(ran.err.find("\"CVL PPC user: Ben\" was written but cannot be read back as written: clients would not find "
                         "it. It was taken away again."),
            std::string::npos)
      << ran.err;
  EXPECT_NE(ran.err.find("Users without a data source:\n  Pocket PC user \"Ben \""), std::string::npos) << ran.err;
  IniSections sources = DataSources();
  EXPECT_EQ(sources["CVL Palm user: Kay"]["Driver"], "SQLite3");
  EXPECT_EQ(sources["CVL Palm user: Kay"]["Database"], "/srv/kay.db");
  EXPECT_EQ(sources["CVL Palm user: Kay 2"]["DefaultPath"], (root_ / "palm" / "Kay" / "Backup").string());
  EXPECT_EQ(sources["CVL PPC user: Anna 2"]["DefaultPath"], (root_ / "ppc" / "Anna").string());
  EXPECT_EQ(sources["CVL PPC user: Carl"]["DefaultPath"], (root_ / "ppc" / "Carl").string());
  EXPECT_FALSE(sources.count("CVL PPC user: Ben"));
  EXPECT_FALSE(sources.count("CVL PPC user: Anna"));
  EXPECT_EQ(sources.size(), 5u);
  EXPECT_EQ(ReadFile(odbc_->SystemFile()), system);

  ran = Setup({"-u", libraries_.string()});
  EXPECT_EQ(ran.exit, 0) << ran.err;
  EXPECT_EQ(ReadFile(odbc_->UserFile()), before);
  EXPECT_EQ(ReadFile(odbc_->SystemFile()), system);
}

// A data source the user made on this driver under the name the set-up would give is the user's: the
// set-up names it and makes its own under the next name; -u leaves it. Both installer files keep every
// byte around the set-up's own sections (comments, blank lines, other drivers), and after -u they are
// what they were.
TEST_F(OdbcSetupTest, TheUsersOwnDataSourceOnThisDriverStaysAndTheFilesKeepTheirBytes) {
  Users("palm-desktop|palm\n"
        "palm-user|1|Ann|Ann\n"
        "palm-user|2|Bob|Bob\n");
  fs::create_directories(libraries_);
  const std::string sources = "# my data sources\n"
                              "[CVL Palm user: Ann]\n"
                              "Driver = Corvalin Driver (*.pdb)\n"
                              "Description = Ann's own copies\n"
                              "DefaultPath = /srv/ann\n"
                              "\n\n"
                              "; sales, on SQLite\n"
                              "[Sales]\r\nDriver=SQLite3\r\nDatabase=/srv/sales.db\r\n"
                              "# the end\n";
  const std::string drivers = "# drivers of this machine\n"
                              "[SQLite3]\n"
                              "Driver=/usr/lib/libsqlite3odbc.so\n"
                              "\n"
                              "  # kept for the reports\n"
                              "[PostgreSQL]\n"
                              "Driver = /usr/lib/psqlodbcw.so\n";
  WriteFile(odbc_->UserFile(), sources);
  WriteFile(odbc_->DriverFile(), drivers, fs::perms::owner_all);

  Ran ran = Setup({libraries_.string()});
  ASSERT_EQ(ran.exit, 0) << ran.err;
  EXPECT_EQ(ran.out, "Corvalin ODBC Installer: The data source of Palm user \"Ann\" is \"CVL Palm user: Ann 2\": "
                     "\"CVL Palm user: Ann\" is a data source that the set-up did not make, left as it is.\n");
  // The files as they were, then the set-up's own sections.
  const std::string installedSources = ReadFile(odbc_->UserFile());
  ASSERT_TRUE(installedSources.starts_with(sources + "[CVL Palm user: Ann 2]\n")) << installedSources;
  const std::string installedDrivers = ReadFile(odbc_->DriverFile());
  ASSERT_TRUE(installedDrivers.starts_with(drivers + "[Corvalin Driver (*.pdb)]\n")) << installedDrivers;
  IniSections read = DataSources();
  EXPECT_EQ(read["CVL Palm user: Ann"]["DefaultPath"], "/srv/ann");
  EXPECT_EQ(read["CVL Palm user: Ann"]["Description"], "Ann's own copies");
  EXPECT_EQ(read["CVL Palm user: Ann 2"]["DefaultPath"], (root_ / "palm" / "Ann" / "Backup").string());
  EXPECT_EQ(read["CVL Palm user: Bob"]["DefaultPath"], (root_ / "palm" / "Bob" / "Backup").string());
  EXPECT_EQ(read["Sales"]["Database"], "/srv/sales.db");
  EXPECT_NE(Run({"odbcinst", "-q", "-d"}).out.find("[Corvalin Driver (*.pdb)]"), std::string::npos);

  // Again: the set-up knows its own sections by their record and changes nothing.
  ran = Setup({libraries_.string()});
  ASSERT_EQ(ran.exit, 0) << ran.err;
  EXPECT_EQ(ReadFile(odbc_->UserFile()), installedSources);
  EXPECT_EQ(ReadFile(odbc_->DriverFile()), installedDrivers);

  // -u takes the set-up's sections, but the driver stays while the user's own data source uses it, and
  // the run says so.
  ran = Setup({"-u", libraries_.string()});
  EXPECT_EQ(ran.exit, 0) << ran.err;
  EXPECT_NE((ran.out + ran.err).find("The driver \"Corvalin Driver (*.pdb)\" stays registered: these data sources "
                                     "still use it:\n  CVL Palm user: Ann\n"),
            std::string::npos)
      << ran.out << ran.err;
  EXPECT_EQ(ReadFile(odbc_->UserFile()), sources);
  EXPECT_EQ(ReadFile(odbc_->DriverFile()), installedDrivers);
  // Once the user's data source is gone, a later -u takes the driver too.
  WriteFile(odbc_->UserFile(), "# my data sources\n; sales, on SQLite\n[Sales]\r\nDriver=SQLite3\r\n");
  ran = Setup({"-u", libraries_.string()});
  EXPECT_EQ(ran.exit, 0) << ran.err;
  EXPECT_EQ(ReadFile(odbc_->DriverFile()), drivers);
  EXPECT_FALSE(Registry().KeyExists(kDriverKey));
}

// -u with a data source file it may not write (a root-owned file after a run with sudo): nothing is
// removed, neither the sections nor the driver they use, and the record of what the set-up made stays,
// so that -u, run again once the file can be written, takes it all away; a comment the user wrote
// inside a section the set-up made stays in the file.
TEST_F(OdbcSetupTest, RemovalThatCannotWriteTheDataSourcesRemovesNothing) {
  const bool superuser = geteuid() == 0;
  if (superuser && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to drop the superuser's rights";
  Users("palm-desktop|palm\n"
        "palm-user|1|Ann|Ann\n"
        "palm-user|2|Bob|Bob\n");
  fs::create_directories(libraries_);
  WriteFile(odbc_->UserFile(), "# mine\n[Sales]\nDriver=SQLite3\n");
  if (superuser) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(odbc_->Folder()))
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(odbc_->Folder().c_str(), 65534, 65534), 0);
  }
  Ran ran = Setup({libraries_.string()}, superuser);
  ASSERT_EQ(ran.exit, 0) << ran.err;
  // The user's note inside Ann's section (the installer's lookups see no key in it).
  std::string sources = ReadFile(odbc_->UserFile());
  const std::string header = "[CVL Palm user: Ann]\n";
  ASSERT_NE(sources.find(header), std::string::npos) << sources;
  sources.insert(sources.find(header) + header.size(), "# Ann's phone, the old one\n");
  WriteFile(odbc_->UserFile(), sources, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (superuser) ASSERT_EQ(lchown(odbc_->UserFile().c_str(), 65534, 65534), 0);
  const std::string drivers = ReadFile(odbc_->DriverFile());
  ASSERT_NE(drivers.find("[Corvalin Driver (*.pdb)]"), std::string::npos);

  ran = Setup({"-u", libraries_.string()}, superuser);
  EXPECT_EQ(ran.exit, 1);
  EXPECT_NE(ran.err.find("Error: Could not remove the Corvalin ODBC data source CVL Palm user: Ann\n" +
                         odbc_->UserFile().string() + " cannot be written: Permission denied\n"),
            std::string::npos)
      << ran.err;
  EXPECT_NE(ran.err.find("stays registered: these data sources still use it:\n  CVL Palm user: Ann\n  CVL Palm user: Bob\n"),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(ReadFile(odbc_->UserFile()), sources);
  EXPECT_EQ(ReadFile(odbc_->DriverFile()), drivers);
  EXPECT_EQ(Run({"isql", "-b", "CVL Palm user: Bob"}, "help\n").exit, 0) << "the data source still connects";
  EXPECT_EQ(Registry().ValueNames(std::string(kDriverKey) + "\\DataSources").size(), 2u);

  // Writable again: the next -u does it all, and keeps the user's note.
  fs::permissions(odbc_->UserFile(), fs::perms::owner_read | fs::perms::owner_write);
  ran = Setup({"-u", libraries_.string()}, superuser);
  EXPECT_EQ(ran.exit, 0) << ran.err;
  EXPECT_EQ(ReadFile(odbc_->UserFile()), "# mine\n[Sales]\nDriver=SQLite3\n# Ann's phone, the old one\n");
  EXPECT_EQ(ReadFile(odbc_->DriverFile()).find("Corvalin"), std::string::npos);
  EXPECT_FALSE(Registry().KeyExists(kDriverKey));
}

// -u takes away only the sections the set-up wrote and nobody changed since: a section the user copied
// under another name (mark and all), one whose folder or description the user changed, one the user added
// a key to, and all of them once the set-up's record of what it wrote is gone, are the user's and stay.
TEST_F(OdbcSetupTest, RemovalLeavesCopiedAndChangedDataSources) {
  Users("palm-desktop|palm\n"
        "palm-user|1|Kay|Kay\n"
        "palm-user|2|Lou|Lou\n"
        "palm-user|3|Max|Max\n"
        "palm-user|4|Ned|Ned\n"
        "palm-user|5|Ola|Ola\n");
  fs::create_directories(libraries_);
  const auto setValue = [this](const std::string& section, const std::string& key, const std::string& value) {
    const Ran ran = Run({CORVALIN_PYTHON, "-c",
                         "import configparser,sys\n"
                         "c=configparser.RawConfigParser(); c.optionxform=str; c.read(sys.argv[1])\n"
                         "c.setdefault(sys.argv[2], {})\n"
                         "c[sys.argv[2]][sys.argv[3]]=sys.argv[4]\n"
                         "c.write(open(sys.argv[1],'w'))\n",
                         odbc_->UserFile().string(), section, key, value});
    ASSERT_EQ(ran.exit, 0) << ran.err;
  };
  const std::string path = (root_ / "palm" / "Kay" / "Backup").string();
  Ran ran = Setup({libraries_.string()});
  ASSERT_EQ(ran.exit, 0) << ran.err;
  IniSections sources = DataSources();
  ASSERT_EQ(sources["CVL Palm user: Kay"]["MadeBy"], "cvlodbcinst");
  // The user's copy of Kay's section, with the set-up's mark.
  for (const auto& [key, value] : sources["CVL Palm user: Kay"]) setValue("my copy of Kay", key, value);
  setValue("CVL Palm user: Lou", "DefaultPath", "/srv/lou");
  setValue("CVL Palm user: Max", "Description", "Max's sales");
  setValue("CVL Palm user: Ned", "ReadOnly", "1");

  ran = Setup({"-u", libraries_.string()});
  EXPECT_EQ(ran.exit, 0) << ran.err;
  sources = DataSources();
  EXPECT_FALSE(sources.count("CVL Palm user: Kay"));
  EXPECT_FALSE(sources.count("CVL Palm user: Ola"));
  EXPECT_EQ(sources["my copy of Kay"]["DefaultPath"], path);
  EXPECT_EQ(sources["CVL Palm user: Lou"]["DefaultPath"], "/srv/lou");
  EXPECT_EQ(sources["CVL Palm user: Max"]["Description"], "Max's sales");
  EXPECT_EQ(sources["CVL Palm user: Ned"]["ReadOnly"], "1");
  EXPECT_EQ(sources.size(), 4u);

  // Without the set-up's record nothing tells its sections from the user's copies: they all stay.
  ran = Setup({libraries_.string()});
  ASSERT_EQ(ran.exit, 0) << ran.err;
  ASSERT_TRUE(DataSources().count("CVL Palm user: Kay"));
  ASSERT_TRUE(Registry().DeleteKey(std::string(kDriverKey) + "\\DataSources"));
  ran = Setup({"-u", libraries_.string()});
  EXPECT_EQ(ran.exit, 0) << ran.err;
  sources = DataSources();
  EXPECT_EQ(sources["CVL Palm user: Kay"]["DefaultPath"], path);
  EXPECT_EQ(sources["CVL Palm user: Ola"]["DefaultPath"], (root_ / "palm" / "Ola" / "Backup").string());
}

// What the installer writes again is taken only where it changed a section.
TEST(OdbcSetupText, InstallerChangesAreMergedIntoTheFileAsItWas) {
  const struct {
    const char* before;
    const char* after;  // as the installer writes it
    const char* merged;
  } cases[] = {
      // Nothing changed: comments and blank lines stay.
      {"# top\n[A]\nk = v\n\n\n; b\n[B]\nx=1", "[A]\nk=v\n\n[B]\nx=1\n\n", "# top\n[A]\nk = v\n\n\n; b\n[B]\nx=1"},
      // A section removed: its lines go, the comment before the next stays.
      {"# top\n[A]\nk=v\n# about B\n[B]\nx=1\n", "[B]\nx=1\n\n", "# top\n# about B\n[B]\nx=1\n"},
      // A section added: at the end, after a line break, without blank lines.
      {"[A]\nk=v", "[A]\nk=v\n\n[N]\nd=1\n\n", "[A]\nk=v\n[N]\nd=1\n"},
      // A changed value takes the installer's line, a dropped key goes, a new key follows the last one;
      // comments inside the section stay.
      {"[A]\r\nk = v\r\n# mine\r\ngone=1\r\nsame = s\r\n\r\n",
       "[A]\nk=w\nsame=s\nnew=n\n\n", "[A]\r\nk=w\n# mine\r\nsame = s\r\nnew=n\n\r\n"},
      // Letter case of section names as the installer reads them.
      {"[a]\nk=v\n", "[A]\nk=v\n\n", "[a]\nk=v\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(corvalin::MergeIniChanges(c.before, c.after), c.merged) << c.before;
}

// Without the conduit the Palm folders are the backup folders; without the Pocket PC conduit the users
// are the ActiveSync partners up to the first one that lacks a value.
TEST_F(OdbcSetupTest, BackupFoldersAndActiveSyncPartners) {
  Users("palm-desktop|palm\n"
        "palm-user|7|Bob|Bob\n"
        "partner|p1|PocketPC|Carl|carl/\n"
        "partner|p2|PocketPC|Dora|dora\n");
  ASSERT_TRUE(Registry().CreateKey("Software\\Microsoft\\Windows CE Services\\Partners\\p3"));
  Users("partner|p4|PocketPC|Eve|eve\n");
  fs::create_directories(libraries_);
  // Bob's data source from an earlier installation that wrote no mark but recorded it with its folder:
  // configured again, keeping the user's password.
  WriteFile(odbc_->UserFile(), "[CVL Palm user: Bob]\nDriver=Corvalin Driver (*.pdb)\nDescription=old\n"
                               "DefaultPath=/old/Bob\nPassword=secret\n");
  ASSERT_TRUE(Registry().WriteString(std::string(kDriverKey) + "\\DataSources", "CVL Palm user: Bob", "/old/Bob"));
  const Ran ran = Setup({libraries_.string()});
  ASSERT_EQ(ran.exit, 0) << ran.err;
  IniSections sources = DataSources();
  EXPECT_EQ(sources["CVL Palm user: Bob"]["DefaultPath"], (root_ / "palm" / "Bob" / "Backup").string());
  EXPECT_EQ(sources["CVL Palm user: Bob"]["Description"], "General data source for Corvalin Palm user: Bob");
  EXPECT_EQ(sources["CVL Palm user: Bob"]["Password"], "secret");
  EXPECT_EQ(sources["CVL PPC user: Carl"]["DefaultPath"], (root_ / "carl").string());
  EXPECT_EQ(sources["CVL PPC user: Dora"]["DefaultPath"], (root_ / "dora").string());
  EXPECT_FALSE(sources.count("CVL PPC user: Eve"));
  EXPECT_EQ(sources.size(), 3u);
}

// The Palm libraries' folder missing: the Palm message, no Palm data source, the Pocket PC ones made, a
// failing exit.
TEST_F(OdbcSetupTest, MissingPalmLibrariesStillMakeThePocketPCDataSources) {
  Users("palm-desktop|palm\n"
        "palm-user|1|Bob|Bob\n"
        "pocketpc-conduit|ppc\n");
  fs::create_directories(root_ / "ppc" / "Anna");
  const Ran ran = Setup({libraries_.string()});
  EXPECT_EQ(ran.exit, 1);
  // The Palm message, then what the run came to: the driver registered, what was made, and why the Palm
  // users have none.
  EXPECT_EQ(ran.err, "Corvalin ODBC Installer: Error: CondMgr.dll not included with installer!\n"
                     "Corvalin ODBC Installer: The driver \"Corvalin Driver (*.pdb)\" is registered (" +
                         fs::canonical(ODBCCVL_LIBRARY).string() + ").\n"
                     "Data sources made:\n"
                     "  \"CVL PPC user: Anna\" (" + (root_ / "ppc" / "Anna").string() + ")\n"
                     "No Palm user has a data source: the folder of the Palm libraries \"" + libraries_.string() +
                         "\" given on the command line does not exist.\n");
  const IniSections sources = DataSources();
  EXPECT_FALSE(sources.count("CVL Palm user: Bob"));
  EXPECT_TRUE(sources.count("CVL PPC user: Anna"));
  EXPECT_EQ(Value(kDriverKey, "installed"), "yes");
}

// A Palm user whose folder is no plain name ends the walk: the users before it keep their data sources.
TEST_F(OdbcSetupTest, APalmUserWithoutAUsableFolderEndsTheWalk) {
  Users("palm-desktop|palm\n"
        "palm-user|1|Bob|Bob\n"
        "palm-user|2|Mallory|../../etc\n"
        "palm-user|3|Carl|Carl\n");
  fs::create_directories(libraries_);
  const Ran ran = Setup({libraries_.string()});
  EXPECT_EQ(ran.exit, 1);
  EXPECT_EQ(ran.err.substr(0, ran.err.find('\n') + 1), "Corvalin ODBC Installer: Error: User directory could not be loaded\n");
  EXPECT_NE(ran.err.find("\nThe Palm users after the 1 read have no data source: a Palm user's name or folder could "
                         "not be read; the users after it were not read.\n"),
            std::string::npos)
      << ran.err;
  const IniSections sources = DataSources();
  EXPECT_TRUE(sources.count("CVL Palm user: Bob"));
  EXPECT_EQ(sources.size(), 1u);
}

// A driver registered before the set-up (by the package's script) is left to its owner: the set-up
// neither counts it again nor takes it away with -u.
TEST_F(OdbcSetupTest, ADriverRegisteredBeforeStaysRegistered) {
  Users("palm-desktop|palm\n");  // no users
  fs::create_directories(libraries_);
  WriteFile(root_ / "driver.ini", std::string("[Corvalin Driver (*.pdb)]\nDriver=") + ODBCCVL_LIBRARY +
                                      "\nSetup=" + ODBCCVL_LIBRARY + "\n");
  ASSERT_EQ(Run({"odbcinst", "-i", "-d", "-f", (root_ / "driver.ini").string()}).exit, 0);
  const std::string registered = ReadFile(odbc_->DriverFile());
  Ran ran = Setup({libraries_.string()});
  EXPECT_EQ(ran.exit, 0) << ran.err;
  EXPECT_EQ(ReadFile(odbc_->DriverFile()), registered);
  ran = Setup({"-u", libraries_.string()});
  EXPECT_EQ(ran.exit, 0) << ran.err;
  EXPECT_EQ(ReadFile(odbc_->DriverFile()), registered);
  EXPECT_FALSE(Registry().KeyExists(kDriverKey));
}

// Files the user may not write: each failure says so with the installer's reason, the run fails, and
// the file stays as it was.
TEST_F(OdbcSetupTest, UnwritableOdbcFilesAreReportedAndLeftAlone) {
  const bool superuser = geteuid() == 0;
  if (superuser && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to drop the superuser's rights";
  Users("palm-desktop|palm\n"
        "palm-user|1|Bob|Bob\n"
        "pocketpc-conduit|ppc\n");
  fs::create_directories(root_ / "ppc" / "Anna");
  fs::create_directories(libraries_);
  const std::string before = "[Keep]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=/srv/keep\n";
  WriteFile(odbc_->UserFile(), before, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (superuser) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(odbc_->Folder())) {
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chown(odbc_->Folder().c_str(), 65534, 65534), 0);
  }

  Ran ran = Setup({libraries_.string()}, superuser);
  EXPECT_EQ(ran.exit, 1);
  const std::string failed = "Corvalin ODBC Installer: Error: Could not create Corvalin ODBC data source\n";
  // One message for the Palm user (the walk stops) and one for the Pocket PC user, each with a reason.
  const std::string reason = failed + odbc_->UserFile().string() + " cannot be written: Permission denied\n";
  const size_t at = ran.err.find(reason);
  ASSERT_NE(at, std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find(reason, at + 1), std::string::npos) << ran.err;
  EXPECT_EQ(ReadFile(odbc_->UserFile()), before);
  EXPECT_TRUE(Drivers().count("Corvalin Driver (*.pdb)"));

  // The driver list not writable: the registration fails with the installer's reason.
  fs::permissions(odbc_->UserFile(), fs::perms::owner_read | fs::perms::owner_write);
  const std::string drivers = "[Other Driver]\nDriver=/usr/lib/other.so\n";
  WriteFile(odbc_->DriverFile(), drivers, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ran = Setup({libraries_.string()}, superuser);
  EXPECT_EQ(ran.exit, 1);
  const std::string unregistered = "Corvalin ODBC Installer: Error: could not register ODBC Driver\n";
  EXPECT_NE(ran.err.find(unregistered + odbc_->DriverFile().string() + " cannot be written: Permission denied\n"),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(ReadFile(odbc_->DriverFile()), drivers);
}

// The programs beside the set-up program become findable through the registry; values that name a
// place where the program still is are kept.
TEST_F(OdbcSetupTest, ProgramsBesideItAreRecordedInTheRegistry) {
  for (const char* program : {"CVForms", "cvxodbc", "cvlcondcfg"})
    WriteFile(prefix_ / "bin" / program, "#!/bin/sh\n", fs::perms::owner_all);
  fs::create_directories(root_ / "elsewhere");
  WriteFile(root_ / "elsewhere" / "cvxodbc", "#!/bin/sh\n", fs::perms::owner_all);
  ASSERT_TRUE(Registry().WriteString(std::string(kProductKey) + "\\DataExchange", "InstallDir",
                                     (root_ / "elsewhere").string()));
  ASSERT_TRUE(Registry().WriteString(kProductKey, "PalmCondPath", (root_ / "gone").string()));
  Setup({libraries_.string()});
  const std::string bin = (prefix_ / "bin").string();
  EXPECT_EQ(Value(kProductKey, "FormsCurrentPath"), bin + "/CVForms");
  EXPECT_EQ(Value(kProductKey, "PalmCondPath"), bin);
  EXPECT_EQ(Value(std::string(kProductKey) + "\\DataExchange", "InstallDir"), (root_ / "elsewhere").string());
  EXPECT_EQ(Value(kProductKey, "InstallDir"), (root_ / "data" / "corvalin").string());
  EXPECT_TRUE(fs::is_directory(root_ / "data" / "corvalin"));
}
