// The sync options in the registry store (read modes, defaults, writing, the last-sync skip rule), the
// Palm Desktop binding over set-ups written like the desktop's tests write them and over a double of
// its libraries, and the ActiveSync partner list.
#include "sync_options.h"

#include <cstring>
#include <deque>
#include <functional>

#include "handheld_setup.h"
#include "handheld_users.h"
#include "palm_desktop.h"
#include "sync_settings_fixture.h"

namespace {

// The shared ActiveSync options key; a user's own options sit in its subkey named by the user, as
// kKey + "\\Ann" below, and deleting kKey starts a case afresh.
const std::string kKey = kActiveSyncOptionsKey;

// Adds two helpers to the settings fixture. One writes a single registry string. The other seeds
// fields with values no default takes, so an expected default shows that the reading wrote that
// field.
class SyncOptionsTest : public SyncSettingsTest {
 protected:
  // ASSERT_TRUE in a void helper returns only from the helper, so a failed write ends this call
  // while the test runs on and fails on its expectations.
  void Set(const std::string& key, const char* name, const std::string& value) {
    ASSERT_TRUE(Store().WriteString(key, name, value));
  }
  // Seeds five fields with true, true, -1, -1 and "stale" before reading; fields not seeded keep
  // what a new SyncOptions holds.
  SyncOptions Read(const std::string& user, int mode) {
    SyncOptions o;
    o.sameForAllUsers = true;  // every field is written by the reading
    o.closeDialog = true;
    o.numBackups = -1;
    o.skipSyncMinutes = -1;
    o.cmdBefore = "stale";
    ReadSyncOptions(o, user, mode);
    return o;
  }
};

// Without any key, each mode gives the listed defaults. A per-user key that exists but holds no
// values changes only skipSyncMinutes, from 0 to 5.
TEST_F(SyncOptionsTest, DefaultsWithoutKeysAndWithEmptyKeys) {
  // The three read modes must agree on the defaults here.
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    SyncOptions o = Read("Ann", mode);  // no key at all
    EXPECT_FALSE(o.sameForAllUsers);
    EXPECT_FALSE(o.closeDialog);
    EXPECT_TRUE(o.saveBackups);
    EXPECT_EQ(o.numBackups, 10);
    EXPECT_EQ(o.cmdOptionBefore, 0);
    EXPECT_EQ(o.cmdOptionAfter, 0);
    EXPECT_EQ(o.cmdBefore, "");
    EXPECT_EQ(o.cmdAfter, "");
    EXPECT_FALSE(o.verboseLogging);
    EXPECT_FALSE(o.skipSync);
    EXPECT_EQ(o.skipSyncMinutes, 0);
  }
  // A per-user key without values: "SkipSyncMinutes" is 5 there, the rest as without a key.
  ASSERT_TRUE(Store().CreateKey(kKey + "\\Ann"));
  // Each mode again, now with the empty per-user key made for "Ann".
  for (int mode : {0, 1, 2}) {
    SyncOptions o = Read("ANN", mode);  // key names compare without letter case
    EXPECT_EQ(o.skipSyncMinutes, 5) << mode;
    EXPECT_EQ(o.numBackups, 10);
    EXPECT_TRUE(o.saveBackups);
  }
  // Bo has no per-user key, so the 5 comes from an existing key and not from the user name.
  EXPECT_EQ(Read("Bo", 1).skipSyncMinutes, 0);
}

// The shared values (3, "shared.sh") and Ann's (7, "ann.sh") differ, so each case shows which key
// was read. From the table: mode 0 reads the shared key only for "true" in any letter case; mode 1
// reads Ann's key even for "true"; mode 2 reads the shared key for both "true" and "false", and
// Ann's key when the flag is missing.
TEST_F(SyncOptionsTest, ReadModesFollowTheSharedFlag) {
  Set(kKey, "NumBackups", "3");
  Set(kKey, "CmdBefore", "shared.sh");
  Set(kKey + "\\Ann", "NumBackups", "7");
  Set(kKey + "\\Ann", "CmdBefore", "ann.sh");
  struct Case {
    const char* same;  // null: the value is missing
    int mode;
    int numBackups;
    bool shared;
  };
  // Traced: "yes" in mode 0 gives 7 and no sharing, so in that mode only the word true turns
  // sharing on.
  const Case cases[] = {
      {nullptr, 0, 7, false}, {nullptr, 1, 7, false}, {nullptr, 2, 7, false},  // missing: per user
      {"TRUE", 0, 3, true},   {"true", 1, 7, false},  {"true", 2, 3, true},
      {"false", 0, 7, false}, {"false", 2, 3, true},  {"yes", 0, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.same ? c.same : "(missing)") << " mode " << c.mode);
    // Each case sets or deletes the flag itself, so the value of the case before never carries
    // over.
    if (c.same)
      Set(kKey, "SameCmdsForAllUsers", c.same);
    else
      Store().DeleteValue(kKey, "SameCmdsForAllUsers");
    // The lower-case name still finds the "Ann" key.
    const SyncOptions o = Read("ann", c.mode);
    EXPECT_EQ(o.numBackups, c.numBackups);
    EXPECT_EQ(o.sameForAllUsers, c.shared);
    // CmdBefore comes from the same key as NumBackups, so the two move together.
    EXPECT_EQ(o.cmdBefore, c.shared ? "shared.sh" : "ann.sh");
  }
}

// Each value is read alone, in mode 0 with no sharing flag, so per-user values come from Ann's
// key. Traced: CloseSyncDlg is 1 for any text but "false" in some letter case; SaveBackups turns
// off only for "false"; VerboseLogging and SkipSync turn on only for "true". Numbers take their
// leading digits after blanks (" 12x" gives 12, "abc" 0); a negative or too large count falls back
// to 10 backups or 5 minutes; CmdOption values 3, -1 and 70000 read as 0.
TEST_F(SyncOptionsTest, ValueTextsAndWildNumbers) {
  const std::string user = kKey + "\\Ann";
  struct Case {
    const char* name;
    const char* text;
    // the field read, as a number (booleans 0/1)
    int expected;
  };
  const Case cases[] = {
      {"CloseSyncDlg", "TRUE", 1},      {"CloseSyncDlg", "yes", 1},       {"CloseSyncDlg", "False", 0},
      {"CloseSyncDlg", "abc", 1},       {"SaveBackups", "FALSE", 0},      {"SaveBackups", "no", 1},
      {"VerboseLogging", "True", 1},    {"VerboseLogging", "yes", 0},     {"SkipSync", "abc", 0},
      {"SkipSync", "tRUE", 1},          {"NumBackups", "abc", 0},         {"NumBackups", " 12x", 12},
      {"NumBackups", "-3", 10},         {"NumBackups", "99999999999", 10}, {"NumBackups", "999999999", 999999999},
      {"CmdOptionBefore", "2", 2},      {"CmdOptionBefore", "3", 0},      {"CmdOptionBefore", "-1", 0},
      {"CmdOptionAfter", "1", 1},       {"CmdOptionAfter", "70000", 0},   {"SkipSyncMinutes", "abc", 0},
      {"SkipSyncMinutes", "-1", 5},     {"SkipSyncMinutes", "1234567890", 5}, {"SkipSyncMinutes", "15", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "=" << c.text);
    // Clears the value of the case before, so each case reads its one value against the defaults.
    Store().DeleteKey(kKey);
    // CloseSyncDlg is a value of the shared options key; the other fields are read from Ann's key.
    Set(std::strcmp(c.name, "CloseSyncDlg") == 0 ? kKey : user, c.name, c.text);
    const SyncOptions o = Read("Ann", 0);
    const std::string name = c.name;
    // Picks the field the case names; booleans become 0 or 1 for the comparison.
    const int got = name == "CloseSyncDlg"      ? o.closeDialog
                    : name == "SaveBackups"     ? o.saveBackups
                    : name == "VerboseLogging"  ? o.verboseLogging
                    : name == "SkipSync"        ? o.skipSync
                    : name == "NumBackups"      ? o.numBackups
                    : name == "CmdOptionBefore" ? o.cmdOptionBefore
                    : name == "CmdOptionAfter"  ? o.cmdOptionAfter
                                                : o.skipSyncMinutes;
    EXPECT_EQ(got, c.expected);
  }
}

// Writing for one user splits the values: two shared ones in the options key, the nine listed ones
// in the user's key. With sharing, all eleven go to the options key.
TEST_F(SyncOptionsTest, WriteStoresExactlyTheListedValues) {
  SyncOptions o;
  o.saveBackups = false;
  o.numBackups = 4;
  o.cmdOptionBefore = 1;
  o.cmdOptionAfter = 2;
  o.cmdBefore = "before \u00e9.sh";
  o.cmdAfter = "after.sh";
  o.closeDialog = true;
  o.verboseLogging = true;
  o.skipSync = true;
  o.skipSyncMinutes = 30;
  // ValueNames is compared as a vector, so the order counts as well as the names.
  const std::vector<std::string> nine = {"SaveBackups", "NumBackups",     "CmdOptionBefore", "CmdOptionAfter", "CmdBefore",
                                         "CmdAfter",    "VerboseLogging", "SkipSync",        "SkipSyncMinutes"};
  // sameForAllUsers keeps the value of a new SyncOptions, which is written as "false" below.
  ASSERT_TRUE(WriteSyncOptions(o, "Ann"));
  EXPECT_EQ(Store().ValueNames(kKey), (std::vector<std::string>{"CloseSyncDlg", "SameCmdsForAllUsers"}));
  EXPECT_EQ(Store().ValueNames(kKey + "\\Ann"), nine);
  std::string v;
  ASSERT_TRUE(Store().ReadString(kKey, "SameCmdsForAllUsers", v));
  // Booleans are stored as the words "true" and "false".
  EXPECT_EQ(v, "false");
  ASSERT_TRUE(Store().ReadString(kKey + "\\Ann", "CmdBefore", v));
  EXPECT_EQ(v, "before \xe9.sh");  // Windows-1252 in the store
  ASSERT_TRUE(Store().ReadString(kKey + "\\Ann", "SaveBackups", v));
  EXPECT_EQ(v, "false");
  // Reading the same user in mode 0 gives the written values back, the accented text turned into
  // UTF-8 again.
  SyncOptions back = Read("Ann", 0);
  EXPECT_EQ(back.cmdBefore, o.cmdBefore);
  EXPECT_EQ(back.numBackups, 4);
  EXPECT_EQ(back.cmdOptionAfter, 2);
  EXPECT_TRUE(back.closeDialog && back.verboseLogging && back.skipSync && !back.saveBackups);
  EXPECT_EQ(back.skipSyncMinutes, 30);

  // Same for all users: everything in the options key, no per-user key made.
  Store().DeleteKey(kKey);
  // With sharing on, Bo's values all land in the options key and no subkey is made.
  o.sameForAllUsers = true;
  ASSERT_TRUE(WriteSyncOptions(o, "Bo"));
  std::vector<std::string> all = {"CloseSyncDlg", "SameCmdsForAllUsers"};
  all.insert(all.end(), nine.begin(), nine.end());
  EXPECT_EQ(Store().ValueNames(kKey), all);
  EXPECT_TRUE(Store().SubKeyNames(kKey).empty());
  back = Read("Bo", 0);
  EXPECT_TRUE(back.sameForAllUsers);
  EXPECT_EQ(back.cmdAfter, "after.sh");

  // A user name that cannot name a key: its options are the defaults and are not written.
  o.sameForAllUsers = false;
  // A name holding a backslash, and an empty name, are refused and make no key.
  EXPECT_FALSE(WriteSyncOptions(o, "a\\b"));
  EXPECT_FALSE(WriteSyncOptions(o, ""));
  EXPECT_TRUE(Store().SubKeyNames(kKey).empty());
  // A key "a" exists, yet reading for "a\\b" gives the default 10: the name is not taken as a path
  // to that key.
  Set(kKey + "\\a", "NumBackups", "3");
  EXPECT_EQ(Read("a\\b", 0).numBackups, 10);
  EXPECT_FALSE(IsUserOptionsKeyName("a\\b"));

  // The conduit's key is a parameter.
  o.numBackups = 9;
  // The third argument names the key tree used; the conduit's options are written and read there.
  ASSERT_TRUE(WriteSyncOptions(o, "Cy", kConduitOptionsKey));
  SyncOptions conduit;
  ReadSyncOptions(conduit, "Cy", 0, kConduitOptionsKey);
  EXPECT_EQ(conduit.numBackups, 9);
  // The conduit write left the ActiveSync key alone, so Cy reads the default there.
  EXPECT_EQ(Read("Cy", 0).numBackups, 10);
}

// The progress dialog's own reading of "CloseSyncDlg" is stricter than the options': only "true".
TEST_F(SyncOptionsTest, CloseSyncDlgAloneReadsTrueOnlyForTrue) {
  // A missing key reads false.
  EXPECT_FALSE(ReadCloseSyncDlg());  // no key
  // Only "true" in any letter case reads true; "yes", empty text and "true " with a blank read
  // false.
  struct Case { const char* text; bool expected; } cases[] = {
      {"true", true}, {"TRUE", true}, {"yes", false}, {"", false}, {"false", false}, {"true ", false}};
  for (const Case& c : cases) {
    Set(kKey, "CloseSyncDlg", c.text);
    EXPECT_EQ(ReadCloseSyncDlg(), c.expected) << c.text;
  }
  ASSERT_TRUE(Store().DeleteKey(kKey));
  // WriteCloseSyncDlg makes the deleted key again before writing.
  EXPECT_TRUE(WriteCloseSyncDlg(true));  // makes the key
  std::string v;
  ASSERT_TRUE(Store().ReadString(kKey, "CloseSyncDlg", v));
  EXPECT_EQ(v, "true");
  EXPECT_TRUE(WriteCloseSyncDlg(false));
  ASSERT_TRUE(Store().ReadString(kKey, "CloseSyncDlg", v));
  EXPECT_EQ(v, "false");
  // After "false" is written the read gives false.
  EXPECT_FALSE(ReadCloseSyncDlg());
}

// The stored time is the pinned clock in seconds; ReadLastSync is true while fewer than
// skipSyncMinutes * 60 seconds have passed since it.
TEST_F(SyncOptionsTest, LastSyncAndTheSkipRule) {
  clock.Set(2000000000);
  // WriteLastSync does not create a per-user key; without one it stores nothing and returns false.
  EXPECT_FALSE(WriteLastSync("Ann"));  // no per-user key: nothing stored
  EXPECT_FALSE(Store().KeyExists(kKey + "\\Ann"));
  SyncOptions o;
  o.skipSync = true;
  o.skipSyncMinutes = 10;
  // With no stored time, the read is false even with skipping on.
  EXPECT_FALSE(ReadLastSync(o, "Ann"));

  ASSERT_TRUE(Store().CreateKey(kKey + "\\Ann"));
  // The write finds "Ann" through a lower-case name.
  ASSERT_TRUE(WriteLastSync("ann"));
  std::string v;
  ASSERT_TRUE(Store().ReadString(kKey + "\\Ann", "LastSync", v));
  EXPECT_EQ(v, "2000000000");
  // 10 minutes is 600 seconds: 599 seconds after the write gives true, 600 and 601 give false, so
  // the bound is exclusive.
  clock.Set(2000000000 + 600 - 1);
  EXPECT_TRUE(ReadLastSync(o, "Ann"));
  clock.Set(2000000000 + 600);
  EXPECT_FALSE(ReadLastSync(o, "Ann"));
  clock.Set(2000000000 + 600 + 1);
  EXPECT_FALSE(ReadLastSync(o, "Ann"));
  clock.Set(2000000000 + 1);
  o.skipSync = false;
  // With skipSync off the read is false even one second after the write.
  EXPECT_FALSE(ReadLastSync(o, "Ann"));
  o.skipSync = true;
  Set(kKey + "\\Ann", "LastSync", "abc");
  // A stored time that is not a number gives false.
  EXPECT_FALSE(ReadLastSync(o, "Ann"));
}

// ---- the Palm Desktop

// A double of the Palm Desktop's libraries: every answer scripted.
class ScriptedLibraries : public PalmDesktopLibraries {
 public:
  // Codes returned by the three loads; a case sets one to nonzero to fail binding at that step.
  int condMgr = 0, userData = 0, instaide = 0;
  // Turning either answer off fails binding.
  bool hasExecPath = true, resolves = true;
  // Answers of CmGetHotSyncExecPath in turn: code, size given back, text.
  struct ExecAnswer {
    int code;
    int size;
    std::string text;
  };
  // One answer that succeeds, so binding works unless a case replaces the queue.
  std::deque<ExecAnswer> exec = {{0, 0, "/p/HotSync.exe"}};
  std::vector<int> execSizes;  // the sizes it was called with
  struct User {
    uint32_t id;
    std::string directory;
    std::string name;
    int directoryResult = 0;  // 0: the length of the text
    int nameResult = 0;
    bool unterminated = false;  // fill the whole buffer without a terminator
  };
  // UmGetUserID hands out ids by their index in this list.
  std::vector<User> users;
  // Counts calls of Unload.
  int unloads = 0;

  int LoadCondMgr(const std::string&) override { return condMgr; }
  int LoadUserData(const std::string&) override { return userData; }
  int LoadInstaide(const std::string&) override { return instaide; }
  bool HasHotSyncExecPath() override { return hasExecPath; }
  // Each call logs the size offered and takes the next answer; an empty queue gives -1000. Text is
  // copied only on code 0, while *size is set to the answer's size on each call, which is how a
  // -1010 answer reports the size it wants.
  int CmGetHotSyncExecPath(char* buffer, int* size) override {
    execSizes.push_back(*size);
    if (exec.empty()) return -1000;
    ExecAnswer a = exec.front();
    exec.pop_front();
    if (a.code == 0) std::memcpy(buffer, a.text.c_str(), std::min<size_t>(a.text.size() + 1, *size));
    *size = a.size;
    return a.code;
  }
  bool ResolveUserFunctions() override { return resolves; }
  // An index past the last user gives -1; a single user still loads with success below, so this
  // ends the walk without failing it.
  int UmGetUserID(int index, uint32_t* id) override {
    if (index >= static_cast<int>(users.size())) return -1;
    *id = users[index].id;
    return 0;
  }
  // Directory and name share Give, each with its own result override.
  int UmGetUserDirectory(uint32_t id, char* buffer, int* size) override {
    const User& u = Find(id);
    return Give(u, u.directory, u.directoryResult, buffer, size);
  }
  int UmGetUserName(uint32_t id, char* buffer, int* size) override {
    const User& u = Find(id);
    return Give(u, u.name, u.nameResult, buffer, size);
  }
  int PltInstallFile(const std::string&, const std::string&) override { return 0; }
  void Unload() override { ++unloads; }

 private:
  // An unknown id falls back to the first user.
  const User& Find(uint32_t id) {
    for (const User& u : users)
      if (u.id == id) return u;
    return users.front();
  }
  // With `unterminated` set, fills all *size bytes with 'x' and writes no terminator; otherwise
  // copies the text with its terminator. Returns the override when nonzero, else the length, so an
  // override of 3 for "Ann Lee" makes the caller take "Ann".
  static int Give(const User& u, const std::string& text, int result, char* buffer, int* size) {
    if (u.unterminated) {
      std::memset(buffer, 'x', *size);
      return result ? result : *size;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return result ? result : static_cast<int>(text.size());
  }
};

// "CondInst" points under the scratch root.
class PalmDesktopTest : public SyncOptionsTest {
 protected:
  void SetUp() override {
    SyncOptionsTest::SetUp();
    condInst = (root / "condinst").string();
  }
  void TearDown() override {
    // Clears the double before the base fixture tears down, so the binding keeps no pointer to a
    // test's local double.
    SetPalmDesktopLibraries(nullptr);
    SyncOptionsTest::TearDown();
  }
  // WriteHandheldSetUp must return 1; any other result prints the error text.
  void WriteSetUpFile(const std::string& description) {
    std::string error;
    ASSERT_EQ(WriteHandheldSetUp((root / "registry").string(), root.string(), description, &error), 1) << error;
  }
  // The conduit's "CondInst" pointing at a folder (made when `make`).
  void CondInst(bool make = true, const std::string& key = kConduitOptionsKey) {
    // With make false, "CondInst" names a folder that does not exist.
    if (make) std::filesystem::create_directories(condInst);
    Set(key, "CondInst", condInst);
  }
  // Every message must carry the caption "Palm Installer"; the texts come back in the order shown.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& [caption, text] : messages) {
      EXPECT_EQ(caption, "Palm Installer");
      texts.push_back(text);
    }
    return texts;
  }
  std::string condInst;
};

// With no double set, the users come from set-up files written the way the desktop's tests write
// them.
TEST_F(PalmDesktopTest, UsersOfTheDesktopDirectory) {
  // From the expectations, a "palm-user" line gives id, name and folder, and the desktop folder is
  // "Palm" under the root.
  WriteSetUpFile("palm-desktop|Palm\npalm-user|7|Ann Lee|LeeA\npalm-user|3|Bo|Bo1\npalm-user|12|Cy|Cy\n"
        "palm-conduit\npartner|1a2b|PocketPC|Dev One|brief\n");
  CondInst();
  // Old contents of both lists are replaced.
  std::vector<std::string> names = {"old"}, folders = {"old"};
  std::vector<uint32_t> ids;
  ASSERT_TRUE(LoadPalmUsers(names, folders, &ids));
  EXPECT_TRUE(messages.empty());
  const std::string palm = (root / "Palm").string();
  EXPECT_EQ(names, (std::vector<std::string>{"Ann Lee", "Bo", "Cy"}));
  // Each folder is the desktop folder, then the user's folder, then "Backup".
  EXPECT_EQ(folders, (std::vector<std::string>{palm + "/LeeA/Backup", palm + "/Bo1/Backup", palm + "/Cy/Backup"}));
  EXPECT_EQ(ids, (std::vector<uint32_t>{7, 3, 12}));
  // The HotSync folder bound is the desktop folder itself.
  EXPECT_EQ(BoundHotSyncFolder(), palm);
  // The desktop's directory lists the same users in the same order.
  AllUserData directory;
  // AllUserData lists the same names and folders by the same index.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(directory.GetUserName(i), names[i]);
    EXPECT_EQ(directory.GetUserFolder(i), folders[i]);
  }

  // A file installed for a Palm user lands in the user's install folder.
  const std::string db = MakeDatabase("Stock.pdb", "Stock");
  ASSERT_TRUE(BindPalmDesktop());
  // "bo" finds Bo without letter case; an unknown user gives a nonzero code.
  EXPECT_EQ(CurrentPalmDesktopLibraries().PltInstallFile("bo", db), 0);
  EXPECT_NE(CurrentPalmDesktopLibraries().PltInstallFile("Nobody", db), 0);
  UnbindPalmDesktop();
  // Index 1 is Bo; the copy's extension is upper case though the source file was "Stock.pdb".
  EXPECT_TRUE(std::filesystem::exists(directory.GetInstallFolder(1) + "/Stock.PDB"))
      << directory.GetInstallFolder(1);

  // Zero users: true and empty lists.
  WriteSetUpFile("palm-desktop|Palm2\n");
  names = {"old"};
  // folders still held three entries from before; both lists come back empty.
  ASSERT_TRUE(LoadPalmUsers(names, folders));
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(folders.empty());
}

TEST_F(PalmDesktopTest, FailuresOfTheDesktopDirectoryShowTheirMessageOnce) {
  std::vector<std::string> names = {"kept"}, folders;
  // Neither options key: silent failure.
  EXPECT_FALSE(LoadPalmUsers(names, folders));
  // A key without "CondInst": silent failure, on the ActiveSync key too.
  ASSERT_TRUE(Store().CreateKey(kActiveSyncOptionsKey));
  // Neither key has "CondInst", so binding fails with no message.
  EXPECT_FALSE(BindPalmDesktop());
  EXPECT_TRUE(messages.empty());
  // The failed load left the names as they were.
  EXPECT_EQ(names, std::vector<std::string>{"kept"});

  // "CondInst" naming no folder.
  CondInst(false, kActiveSyncOptionsKey);
  // The named folder is missing: the CondMgr text is shown once.
  EXPECT_FALSE(LoadPalmUsers(names, folders));
  EXPECT_EQ(Texts(), std::vector<std::string>{"Error: CondMgr.dll not included with installer!\n"});
  messages.clear();

  // The folder exists, but the Palm Desktop folder has no "users.dat".
  std::filesystem::create_directories(condInst);
  // The new desktop folder loses its "users.dat".
  WriteSetUpFile("palm-desktop|Empty\n");
  std::filesystem::remove(root / "Empty" / "users.dat");
  EXPECT_FALSE(LoadPalmUsers(names, folders));
  EXPECT_EQ(Texts(), std::vector<std::string>{"Error: UserData.dll not found!\n"});
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

// Each case scripts the double, binds and unbinds at once, then checks the result, the single
// message and the folder.
TEST_F(PalmDesktopTest, CodesOfTheLibrariesThroughADouble) {
  CondInst();
  ScriptedLibraries libraries;
  SetPalmDesktopLibraries(&libraries);
  struct Case {
    const char* what;
    std::function<void(ScriptedLibraries&)> script;
    const char* message;  // null: none
    const char* folder;   // the HotSync folder found, when binding works
  };
  // The folder drops the last part of the exec path, "/opt/palm/HotSync.exe" giving "/opt/palm";
  // without ".exe" or without a separator the path stays whole. Two -1010 answers, or one whose
  // size does not grow, end with the too-small text.
  const Case cases[] = {
      {"no exec path", [](ScriptedLibraries& l) { l.hasExecPath = false; }, "Error: invalid CondMgr.dll!\n", nullptr},
      {"instaide", [](ScriptedLibraries& l) { l.instaide = -1211; }, "Error: Instaide.dll not found!\n", nullptr},
      {"user data", [](ScriptedLibraries& l) { l.userData = -1206; }, "Error: UserData.dll not found!\n", nullptr},
      {"cm code", [](ScriptedLibraries& l) { l.exec = {{-1006, 0, ""}}; },
       "Error: Conduit Manager, unable to access registry!\n", nullptr},
      {"unknown code", [](ScriptedLibraries& l) { l.exec = {{-4242, 0, ""}}; }, "Unknown error occurred!\n", nullptr},
      {"too small twice", [](ScriptedLibraries& l) { l.exec = {{-1010, 400, ""}, {-1010, 500, ""}}; },
       "Error: Conduit Manager, buffer too small!\n", nullptr},
      {"too small, size not larger", [](ScriptedLibraries& l) { l.exec = {{-1010, 260, ""}}; },
       "Error: Conduit Manager, buffer too small!\n", nullptr},
      {"too small, then done", [](ScriptedLibraries& l) { l.exec = {{-1010, 400, ""}, {0, 0, "C:\\Palm\\HotSync.exe"}}; },
       nullptr, "C:\\Palm"},
      {"unix path", [](ScriptedLibraries& l) { l.exec = {{0, 0, "/opt/palm/HotSync.exe"}}; }, nullptr, "/opt/palm"},
      {"no .exe", [](ScriptedLibraries& l) { l.exec = {{0, 0, "/opt/palm/hotsync"}}; }, nullptr, "/opt/palm/hotsync"},
      {"no separator", [](ScriptedLibraries& l) { l.exec = {{0, 0, "HotSync.exe"}}; }, nullptr, "HotSync.exe"},
      {"functions missing",
       [](ScriptedLibraries& l) {
         l.exec = {{0, 0, "/p/HotSync.exe"}};
         l.resolves = false;
       },
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new double per case resets the answers, the logged sizes and the unload count.
    libraries = ScriptedLibraries();
    c.script(libraries);
    messages.clear();
    const bool bound = BindPalmDesktop();
    UnbindPalmDesktop();
    // Binding works exactly when the case names a folder; "functions missing" fails and shows
    // nothing.
    EXPECT_EQ(bound, c.folder != nullptr);
    if (c.message)
      EXPECT_EQ(Texts(), std::vector<std::string>{c.message});
    else
      EXPECT_TRUE(messages.empty());
    if (c.folder) {
      EXPECT_EQ(BoundHotSyncFolder(), c.folder);
    }
    // A too-small answer gets at most one retry.
    EXPECT_LE(libraries.execSizes.size(), 2u);
    if (libraries.execSizes.size() == 2) {
      // The two-call cases answer 400 first, and the retry offers 410.
      EXPECT_EQ(libraries.execSizes[1], 410);
    }
  }
  // The double was reset for the last case, so this counts only that case's bind and unbind.
  EXPECT_EQ(libraries.unloads, 1);  // unbinding twice releases once
}

// Every text a user call hands back is cut at the length it reports or at the buffer's end, and a
// bad one stops the walk.
TEST_F(PalmDesktopTest, UserTextsFromTheLibrariesAreBoundedAndChecked) {
  CondInst();
  ScriptedLibraries libraries;
  SetPalmDesktopLibraries(&libraries);
  // One exec answer makes the HotSync folder "/hs"; returns the load result with the names, and
  // the folders when asked.
  auto run = [&](std::vector<ScriptedLibraries::User> users, std::vector<std::string>* folders = nullptr) {
    libraries = ScriptedLibraries();
    libraries.exec = {{0, 0, "/hs/HotSync.exe"}};
    libraries.users = std::move(users);
    std::vector<std::string> names, f;
    const bool ok = LoadPalmUsers(names, f);
    if (folders) *folders = f;
    return std::make_pair(ok, names);
  };
  std::vector<std::string> folders;
  // Texts are taken up to the length the call reported.
  auto r = run({{1, "Ann", "Ann Lee", 0, 3}}, &folders);
  EXPECT_TRUE(r.first);
  EXPECT_EQ(r.second, std::vector<std::string>{"Ann"});
  EXPECT_EQ(folders, std::vector<std::string>{"/hs/Ann/Backup"});
  // An unterminated text stops at the end of the buffer.
  r = run({{1, "x", "x", 0, 0, true}});
  EXPECT_TRUE(r.first);
  EXPECT_EQ(r.second, std::vector<std::string>{std::string(1999, 'x')});
  // A failing user ends the list with failure; the users before stay.
  for (const char* directory : {"..", "a/b", "."}) {
    SCOPED_TRACE(directory);
    r = run({{1, "A", "Ann"}, {2, directory, "Bo"}, {3, "C", "Cy"}});
    EXPECT_FALSE(r.first);
    EXPECT_EQ(r.second, std::vector<std::string>{"Ann"});
  }
  // A negative directory result fails Bo, and Ann stays.
  r = run({{1, "A", "Ann"}, {2, "B", "Bo", -1}});
  EXPECT_FALSE(r.first);
  EXPECT_EQ(r.second, std::vector<std::string>{"Ann"});
  // A negative name result fails the first user, leaving no names.
  r = run({{1, "A", "Ann", 0, -5}});
  EXPECT_FALSE(r.first);
  EXPECT_TRUE(r.second.empty());
  // None of these failures shows a message.
  EXPECT_TRUE(messages.empty());
}

TEST_F(PalmDesktopTest, PocketPCPartners) {
  std::vector<std::string> names = {"old"};
  // Without a partners key the load fails and the list is emptied.
  EXPECT_FALSE(LoadPocketPCUsers(names));  // no partners key
  EXPECT_TRUE(names.empty());
  WriteSetUpFile("partner|1a2b|PocketPC|Dev One|brief\npartner|f|PocketPC|Ghost|x\npartner|ff|PocketPC|Ghost2|x\n"
        "partner|3c|SmartPhone|Phone|\n");
  ASSERT_TRUE(LoadPocketPCUsers(names));
  // Dev One and Phone are listed, in that order, the SmartPhone partner among them; the two
  // "Ghost" partners are not.
  EXPECT_EQ(names, (std::vector<std::string>{"Dev One", "Phone"}));
  // A partner key "4d" holding only a "Services" subkey makes the next load fail.
  ASSERT_TRUE(Store().CreateKey("Software\\Microsoft\\Windows CE Services\\Partners\\4d\\Services"));
  WriteSetUpFile("partner|5e|PocketPC|After|x\n");
  // This failure keeps the names from before, unlike the missing key above.
  EXPECT_FALSE(LoadPocketPCUsers(names));
  EXPECT_EQ(names, (std::vector<std::string>{"Dev One", "Phone"}));
}

// Code 0 has no text; codes without a text of their own, such as -1018 and 5, give the
// unknown-error text.
TEST(PalmInstallerTextTest, TextsOfTheCodes) {
  EXPECT_STREQ(PalmInstallerMessage(0), "");
  EXPECT_STREQ(PalmInstallerMessage(-1000), "Error: Unknown Conduit Manager error!\n");
  EXPECT_STREQ(PalmInstallerMessage(-1017), "Error: Conduit Manager, function no longer supported!\n");
  EXPECT_STREQ(PalmInstallerMessage(-1201), "Error: CondMgr.dll not included with installer!\n");
  EXPECT_STREQ(PalmInstallerMessage(-1203), "Error: HSAPI.dll not found!\n");
  EXPECT_STREQ(PalmInstallerMessage(-1207), "Error: User directory could not be loaded\n");
  EXPECT_STREQ(PalmInstallerMessage(-1210),
               "Error: An installation path for the Palm DLLs must be supplied as the first parameter.\n");
  EXPECT_STREQ(PalmInstallerMessage(-1018), "Unknown error occurred!\n");
  EXPECT_STREQ(PalmInstallerMessage(5), "Unknown error occurred!\n");
}

}  // namespace
