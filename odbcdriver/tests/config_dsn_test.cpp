// ConfigDSN against a scratch odbc.ini: adding, changing and removing data sources, the installer's
// attribute lists, names the installer refuses, failed writes and where the password may be stored.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config_dsn.h"
#include "odbc_test_support.h"

using namespace corvalin::odbc;

namespace {

// The driver name given to ConfigDSN as its driver argument, and expected back as the Driver key
// of every section written.
const char* kDriver = "Corvalin Driver (*.pdb)";

// Reads the whole file as raw bytes so a test can compare a file before and after a call byte for
// byte; a file that cannot be opened gives an empty string.
std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test shares the scratch installer files from ScratchOdbcConfig and gets its own data source
// name from TestDsnName, so sections of different tests do not collide.
class OdbcConfigDsnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = &ScratchOdbcConfig::Get();
    dsn_ = TestDsnName();
  }
  void TearDown() override {
    // Several tests switch to ODBC_SYSTEM_DSN; restoring both modes and clearing the dialog runner
    // and stop sound here keeps a test that fails midway from changing the next one.
    SQLSetConfigMode(ODBC_BOTH_DSN);
    SetSetupDialogRunner(nullptr);
    SetStopSound(nullptr);
  }
  // The window defaults to null; the dialog tests pass a non-null handle instead.
  static BOOL Config(WORD request, const std::string& list, HWND window = nullptr) {
    return ConfigDSN(window, request, kDriver, list.c_str());
  }
  // "key=value" texts joined into the installer's NUL-separated list.
  static std::string List(std::initializer_list<std::string> pairs) {
    // Each pair gets its own NUL and one more NUL ends the list: List({"DSN=a", "X=1"}) gives
    // "DSN=a\0X=1\0\0".
    std::string list;
    for (const std::string& p : pairs) list += p + '\0';
    return list + '\0';
  }
  // User and System reread their file on every call, so a test always sees what is on disk, not a
  // cached copy.
  IniSections User() { return ReadIniFile(config_->UserFile()); }
  IniSections System() { return ReadIniFile(config_->SystemFile()); }

  ScratchOdbcConfig* config_ = nullptr;
  std::string dsn_;
};

// ReadOnly is given but not stored: only Driver and the four keys land in the section. The user
// file ends up at mode 0600 because it holds a password, and the system file gets no copy.
TEST_F(OdbcConfigDsnTest, AddWritesTheFourStoredKeysIntoAPrivateUserFile) {
  ASSERT_TRUE(Config(ODBC_ADD_DSN, List({"DSN=" + dsn_, "Description=Shop files", "DefaultPath=/data/shop",
                                         "DefaultFile=Stock.pdb", "Password=secret", "ReadOnly=Y"})));
  IniSections user = User();
  ASSERT_TRUE(user.count(dsn_));
  EXPECT_EQ(user[dsn_], (std::map<std::string, std::string>{{"Driver", kDriver},
                                                           {"Description", "Shop files"},
                                                           {"DefaultPath", "/data/shop"},
                                                           {"DefaultFile", "Stock.pdb"},
                                                           {"Password", "secret"}}));
  EXPECT_EQ(FileMode(config_->UserFile()), 0600u);
  EXPECT_FALSE(System().count(dsn_));
}

TEST_F(OdbcConfigDsnTest, PairsJoinedBySemicolonsInOneTextAreAllRead) {
  std::string text = "DSN=" + dsn_ + "; Description=d;DefaultPath=/p";
  // The added NUL plus the one c_str supplies make the double NUL that ends an installer list of a
  // single text.
  ASSERT_TRUE(ConfigDSN(nullptr, ODBC_ADD_DSN, kDriver, (text + '\0').c_str()));
  IniSections user = User();
  EXPECT_EQ(user[dsn_]["Description"], "d");
  EXPECT_EQ(user[dsn_]["DefaultPath"], "/p");
}

TEST_F(OdbcConfigDsnTest, AddReplacesTheWholeSection) {
  ASSERT_TRUE(SQLWriteDSNToIni(dsn_.c_str(), kDriver));
  ASSERT_TRUE(SQLWritePrivateProfileString(dsn_.c_str(), "Extra", "1", "ODBC.INI"));
  ASSERT_TRUE(SQLWritePrivateProfileString(dsn_.c_str(), "Description", "old", "ODBC.INI"));
  ASSERT_TRUE(Config(ODBC_ADD_DSN, List({"DSN=" + dsn_, "DefaultPath=/new"})));
  // Extra is gone and the keys that were not given are stored empty, so an add rewrites the
  // section instead of merging into it.
  EXPECT_EQ(User()[dsn_], (std::map<std::string, std::string>{{"Driver", kDriver},
                                                             {"Description", ""},
                                                             {"DefaultPath", "/new"},
                                                             {"DefaultFile", ""},
                                                             {"Password", ""}}));
}

TEST_F(OdbcConfigDsnTest, ConfigureCompletesTheGivenKeysFromTheStoredOnes) {
  ASSERT_TRUE(Config(ODBC_ADD_DSN, List({"DSN=" + dsn_, "Description=old", "DefaultPath=/keep",
                                         "Password=pw"})));
  // A configure request given only Description keeps DefaultPath and Password from the stored
  // section.
  ASSERT_TRUE(Config(ODBC_CONFIG_DSN, List({"DSN=" + dsn_, "Description=new"})));
  auto section = User()[dsn_];
  EXPECT_EQ(section["Description"], "new");
  EXPECT_EQ(section["DefaultPath"], "/keep");
  EXPECT_EQ(section["Password"], "pw");
}

TEST_F(OdbcConfigDsnTest, RemoveDropsTheSection) {
  ASSERT_TRUE(Config(ODBC_ADD_DSN, List({"DSN=" + dsn_, "DefaultPath=/p"})));
  ASSERT_TRUE(User().count(dsn_));
  EXPECT_TRUE(Config(ODBC_REMOVE_DSN, List({"DSN=" + dsn_})));
  EXPECT_FALSE(User().count(dsn_));
}

TEST_F(OdbcConfigDsnTest, InvalidNamesAndUnknownRequestsWriteNothing) {
  // Each bad name is wrapped in braces so that a semicolon stays part of the name; the last name
  // is 33 characters long.
  const std::string badNames[] = {"", "a;b", "x[1]", "q?", std::string(33, 'n')};
  for (const std::string& name : badNames) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Config(ODBC_ADD_DSN, List({"DSN={" + name + "}", "DefaultPath=/p"})));
  }
  // No DSN at all, a system add request and the unknown request 99 all fail as well, and neither
  // file gains a section.
  EXPECT_FALSE(Config(ODBC_ADD_DSN, List({"DefaultPath=/p"})));
  EXPECT_FALSE(Config(ODBC_ADD_SYS_DSN, List({"DSN=" + dsn_})));
  EXPECT_FALSE(Config(99, List({"DSN=" + dsn_})));
  EXPECT_TRUE(User().empty());
  EXPECT_TRUE(System().empty());
}

// In system mode the section goes only into the system file, and its Password is stored empty even
// though one was given.
TEST_F(OdbcConfigDsnTest, ASystemDataSourceGetsAnEmptyPassword) {
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  ASSERT_TRUE(Config(ODBC_ADD_DSN, List({"DSN=" + dsn_, "DefaultPath=/p", "Password=secret"})));
  SQLSetConfigMode(ODBC_BOTH_DSN);
  IniSections system = System();
  ASSERT_TRUE(system.count(dsn_));
  EXPECT_EQ(system[dsn_]["DefaultPath"], "/p");
  EXPECT_EQ(system[dsn_]["Password"], "");
  EXPECT_FALSE(User().count(dsn_));
}

TEST_F(OdbcConfigDsnTest, AnExistingUserFileIsMadePrivateBeforeThePasswordGoesIn) {
  ASSERT_TRUE(Config(ODBC_ADD_DSN, List({"DSN=" + dsn_ + "1", "DefaultPath=/p"})));
  // Loosening the user file to 0644 checks that the next add with a password puts it back to 0600.
  ASSERT_EQ(::chmod(config_->UserFile().c_str(), 0644), 0);
  ASSERT_TRUE(Config(ODBC_ADD_DSN, List({"DSN=" + dsn_, "Password=secret"})));
  EXPECT_EQ(FileMode(config_->UserFile()), 0600u);
  EXPECT_EQ(User()[dsn_]["Password"], "secret");
}

TEST_F(OdbcConfigDsnTest, AFailedWriteReturnsFalse) {
  // The installer writes a system data source only into an existing system file.
  std::filesystem::remove(config_->SystemFile());
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  EXPECT_FALSE(Config(ODBC_ADD_DSN, List({"DSN=" + dsn_, "DefaultPath=/p"})));
  SQLSetConfigMode(ODBC_BOTH_DSN);
  // Recreates the empty system file so the tests that follow still find one.
  std::ofstream(config_->SystemFile()).flush();
}

TEST_F(OdbcConfigDsnTest, APasswordThatCannotBeKeptPrivateIsNotWritten) {
  // No user file can be made: the installer falls back to the system file, which gets no password.
  std::string saved = std::getenv("ODBCINI");
  ::setenv("ODBCINI", "/nonexistent-folder/odbc.ini", 1);
  BOOL ok = Config(ODBC_ADD_DSN, List({"DSN=" + dsn_, "DefaultPath=/p", "Password=secret"}));
  ::setenv("ODBCINI", saved.c_str(), 1);
  // Even though the call fails, any section that did get written must hold an empty Password.
  EXPECT_FALSE(ok);
  for (const IniSections& file : {User(), System()}) {
    if (file.count(dsn_)) {
      EXPECT_EQ(file.at(dsn_).at("Password"), "");
    }
  }
}

// A scripted set-up dialog: renames the data source, or cancels.
std::string g_dialogRename;
// Returning false stands for a cancelled dialog; otherwise the dialog renames the data source and
// accepts.
bool ScriptedDialog(HWND, DataSourceAttributes& attributes) {
  if (g_dialogRename.empty()) return false;
  attributes.Set("DSN", g_dialogRename);
  return true;
}

TEST_F(OdbcConfigDsnTest, ADialogThatRenamesMovesTheDataSourceAndACancelWritesNothing) {
  ASSERT_TRUE(Config(ODBC_ADD_DSN, List({"DSN=" + dsn_, "Description=d", "DefaultPath=/p", "Password=pw"})));
  SetSetupDialogRunner(&ScriptedDialog);
  // Any non-null handle works here; the scripted dialog never uses it.
  HWND window = reinterpret_cast<HWND>(0x1);

  g_dialogRename.clear();  // cancel: both files stay byte for byte as they were
  const std::string userBefore = FileBytes(config_->UserFile());
  const std::string systemBefore = FileBytes(config_->SystemFile());
  // A cancelled dialog makes both a configure and an add return false.
  EXPECT_FALSE(Config(ODBC_CONFIG_DSN, List({"DSN=" + dsn_, "Description=changed"}), window));
  EXPECT_FALSE(Config(ODBC_ADD_DSN, List({"DSN=" + dsn_ + "New", "Description=new"}), window));
  EXPECT_EQ(FileBytes(config_->UserFile()), userBefore);
  EXPECT_EQ(FileBytes(config_->SystemFile()), systemBefore);

  g_dialogRename = dsn_ + "R";
  // The accepted rename removes the old section and writes the new one with every stored key, the
  // password included.
  EXPECT_TRUE(Config(ODBC_CONFIG_DSN, List({"DSN=" + dsn_}), window));
  IniSections user = User();
  EXPECT_FALSE(user.count(dsn_));
  EXPECT_EQ(user[dsn_ + "R"], (std::map<std::string, std::string>{{"Driver", kDriver},
                                                                  {"Description", "d"},
                                                                  {"DefaultPath", "/p"},
                                                                  {"DefaultFile", ""},
                                                                  {"Password", "pw"}}));
  // A removal never shows the dialog.
  g_dialogRename.clear();
  // The rename text is empty here, which would cancel a dialog, yet the removal still succeeds.
  EXPECT_TRUE(Config(ODBC_REMOVE_DSN, List({"DSN=" + dsn_ + "R"}), window));
  EXPECT_FALSE(User().count(dsn_ + "R"));
}

// Counts calls to the stop sound.
int g_stopSounds = 0;
void CountStopSound() { ++g_stopSounds; }

TEST_F(OdbcConfigDsnTest, AnUnknownRequestSoundsTheStopSoundAndChangesNothing) {
  ASSERT_TRUE(Config(ODBC_ADD_DSN, List({"DSN=" + dsn_, "Description=d"})));
  SetStopSound(&CountStopSound);
  SetSetupDialogRunner(&ScriptedDialog);
  g_dialogRename = dsn_;
  g_stopSounds = 0;
  const std::string before = FileBytes(config_->UserFile());
  // Request 0, the two system requests and 99 are all treated as unknown: each sounds once, giving
  // 4 in total, even with a dialog set up that would accept.
  for (WORD request : {WORD{0}, WORD{ODBC_ADD_SYS_DSN}, WORD{ODBC_CONFIG_SYS_DSN}, WORD{99}}) {
    EXPECT_FALSE(Config(request, List({"DSN=" + dsn_}), reinterpret_cast<HWND>(0x1))) << request;
  }
  EXPECT_EQ(g_stopSounds, 4);
  EXPECT_EQ(FileBytes(config_->UserFile()), before);
  // Known requests never sound it.
  EXPECT_TRUE(Config(ODBC_CONFIG_DSN, List({"DSN=" + dsn_})));
  // The count stays at 4 after a configure and a removal.
  EXPECT_TRUE(Config(ODBC_REMOVE_DSN, List({"DSN=" + dsn_})));
  EXPECT_EQ(g_stopSounds, 4);
}

}  // namespace
