// The sync session: the run log and the debug log, the plug-in, the commands, backups and archive, the
// settings entries and install files that no device database matched.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "device_pairing.h"
#include "device_pdb.h"
#include "sync_session.h"
#include "sync_test_support.h"
#include "synced_records.h"
#include "walkers.h"
#include "database_messages.h"

namespace corvalin {
namespace {

namespace fs = std::filesystem;

// Each session test starts with the desktop database folder setting pointing at desktopBase, so
// partner folders, backups and ActiveSyncLog.txt land under the test's own tree.
class SessionTest : public SyncWorldTest {
 protected:
  void SetUp() override {
    SyncWorldTest::SetUp();
    ASSERT_TRUE(UserRegistry().WriteString(kActiveSyncOptionsKey, kDesktopDatabaseDirValue, desktopBase));
  }
  void TearDown() override {
    // SharingPlugIn points this variable at its control file; clearing it before the base teardown
    // keeps later tests from seeing a plug-in's answers.
    unsetenv("CORVALIN_TEST_VELTRANE");
    SyncWorldTest::TearDown();
  }
  // Later SyncPPC objects are built after this call, so their Init runs with these options for
  // user "Bob"; a failed write stops the test at once.
  void SetOptions(const SyncOptions& options) { ASSERT_TRUE(WriteSyncOptions(options, "Bob")); }
  // A script that appends each of its arguments as one line to `out`.
  std::string ArgsScript(const std::string& out) {
    const std::string script = root + "/args.sh";
    WriteFileBytes(script, {});
    // Each argument goes through printf '%s' quoted as "$a", so spaces, quotes and shell
    // metacharacters land as exactly one literal line; `out` sits inside single quotes, and lines
    // accumulate until the caller removes the file.
    const std::string text = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out + "'; done\n";
    WriteFileBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
    ::chmod(script.c_str(), 0755);
    return script;
  }
  // Splits on '\n' alone, so a '\r' stays in its line; a last line without a newline is kept, and
  // a trailing newline adds no empty line ("a\nb" and "a\nb\n" both give {"a","b"}).
  std::vector<std::string> LinesOf(const std::string& path) {
    std::vector<std::string> out;
    std::string text = ReadFileText(path), line;
    for (char c : text) {
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (!line.empty()) out.push_back(line);
    return out;
  }
};

// Two runs into one log: the start and end lines use a 12-hour clock (hour 12 shows "12:30:05 PM",
// hour 0 shows "12:30:05 AM"), while the summary stamp uses 24 hours; zero databases takes the
// plural, and a stop adds "prematurely by user".
TEST_F(SessionTest, RunLogBytesWithThePinnedClock) {
  struct Case {
    int hour;
    const char* clockText;
    int synced;
    bool stop;
    const char* summary;
  };
  const Case cases[] = {
      {12, "Thu Mar 15 12:30:05 PM", 1, false, "2007-03-15 12-30-05: 1 Corvalin database synchronized (4.02)"},
      {0, "Thu Mar 15 12:30:05 AM", 0, true, "2007-03-15 00-30-05: 0 Corvalin databases synchronized (4.02)"},
  };
  std::string earlier;
  for (const Case& c : cases) {
    clock.Set(At(2007, 3, 15, c.hour, 30, 5));
    SyncPPC ppc;
    ASSERT_TRUE(ppc.Init(0x1A2B, "Bob"));
    if (c.synced) ppc.Session()->AddSyncedDB("Orders");
    if (c.stop) ppc.RequestStopSync();
    ASSERT_TRUE(ppc.Done(true));
    const std::string pane = ppc.WriteRunLog("Bob");
    // The whole file is this run's block followed by every earlier block, each run's block ending
    // in a blank line.
    const std::string expected = std::string("ActiveSync for user: Bob\r\n") + "Synchronization started on " +
                                 c.clockText + "\r\n" + c.summary + "\r\n" + "Synchronization ended " +
                                 (c.stop ? "prematurely by user " : "") + "on " + c.clockText + "\r\n\r\n" + earlier;
    EXPECT_EQ(ReadFileText(desktopBase + "/ActiveSyncLog.txt"), expected);
    EXPECT_EQ(pane, std::string("ActiveSync for user: Bob\r\n") + c.summary);
    earlier = expected;  // the newer run comes first
  }
  // The last case asked to stop, and TerminateSync reads "yes" after it.
  std::string value;
  EXPECT_TRUE(UserRegistry().ReadString(kCorvalinKey, "TerminateSync", value));
  EXPECT_EQ(value, "yes");
  EXPECT_TRUE(fs::is_directory(partner));
}

// The ends of databases wait for the folder syncs, but not without bound: past the bytes of digests the
// run keeps waiting, the folders are synced and the waiting ends recorded at once, and deferring goes on.
TEST_F(SessionTest, WaitingDatabaseEndsAreBounded) {
  SyncPPC ppc;
  ASSERT_TRUE(ppc.Init(0x1A2B, "Bob"));
  ConduitSession& s = *ppc.Session();
  s.DeferFolderSyncs(folderDevice.get());
  const auto end = [&](const std::string& name, size_t digestBytes) {
    DatabaseEnd e;
    e.name = name;
    e.deviceId = partner;
    e.desktopPath = partner + "/" + name + ".pdb";
    e.dbId = "\\My Documents\\Corvalin\\" + name + ".pdb";
    e.desktopFacts.size = 10;
    e.digestsKnown = true;
    e.digests.assign(digestBytes, 0x5A);
    return e;
  };
  const auto recorded = [&](const std::string& name) {
    return s.SyncDb().Find(kDesktopRow, partner, partner + "/" + name + ".pdb") != nullptr;
  };
  // One small end stays under the bound and only waits: no syncdb.dat row yet.
  s.AddDatabaseEnd(end("Small", 1000));
  EXPECT_FALSE(recorded("Small"));
  // The waiting end is found under another letter case of its path.
  EXPECT_TRUE(s.HasPendingEnd(partner + "/SMALL.pdb"));  // letter case aside
  // An end whose digests alone reach kMostWaitingDigestBytes passes the bound: the folders are
  // synced and both waiting ends are recorded, the small one's digests written to its file.
  s.AddDatabaseEnd(end("Large", ConduitSession::kMostWaitingDigestBytes));
  EXPECT_TRUE(recorded("Small"));
  EXPECT_TRUE(recorded("Large"));
  EXPECT_FALSE(s.HasPendingEnd(partner + "/Small.pdb"));
  EXPECT_EQ(ReadFileText(SyncedRecords::FileOf(partner, partner + "/Small.pdb")), std::string(1000, 'Z'));
  EXPECT_TRUE(s.DeferringFolderSyncs());
  // After the flush, deferring goes on, so a new end waits again until Done records it.
  s.AddDatabaseEnd(end("Next", 10));
  EXPECT_FALSE(recorded("Next"));
  ASSERT_TRUE(ppc.Done(false));  // the end of the run records what still waits
  EXPECT_TRUE(recorded("Next"));
  EXPECT_FALSE(s.DeferringFolderSyncs());
}

// Shows each log form: errors take a prefixed heading and an indented detail, warnings and notes
// one prefixed line, verbose and plain messages no time prefix.
TEST_F(SessionTest, LogLineForms) {
  clock.Set(At(2007, 3, 15, 14, 25, 1));
  SyncOptions options;
  options.verboseLogging = true;
  SetOptions(options);
  SyncPPC ppc;
  ASSERT_TRUE(ppc.Init(1, "Bob"));
  ConduitSession& s = *ppc.Session();
  s.SetCurrentDatabaseName("Orders");
  s.LogError("bad");
  // "%d" and "100%" come back as written, so the text is never used as a format.
  s.LogDatabaseError("worse %d");
  s.LogWarning("careful");
  s.LogNote("by the way");
  s.LogVerbose(false, "verbose 100%");
  // A message of 3000 characters is kept as its first 1999.
  s.LogMessage(false, std::string(3000, 'x'));
  s.AddSyncedDB("Orders");
  // The names compare without letter case, so "ORDERS" is refused as a repeat and the summary
  // counts 2, not 3.
  EXPECT_FALSE(s.AddSyncedDB("ORDERS"));
  s.AddSyncedDB("Items");
  ppc.Done(true);
  const std::string p = "2007-03-15 14-25-01: ";
  const std::vector<std::string> expected = {
      p + "Corvalin error:", "    - bad", p + "Corvalin error syncing 'Orders':", "    - worse %d",
      p + "Corvalin warning: careful", p + "Corvalin note: by the way", "verbose 100%", std::string(1999, 'x'),
      p + "2 Corvalin databases synchronized (4.02)", "Corvalin database 'Orders' synchronized",
      "Corvalin database 'Items' synchronized"};
  EXPECT_EQ(s.LogLines(), expected);
  EXPECT_EQ(*s.LogLine(1), "    - bad");
  // An index past the last line gives null, not an empty string.
  EXPECT_EQ(s.LogLine(99), nullptr);
}

// "ON" and "on" switch the debug log on and "yes" does not, so the value is read as the word "on"
// in any letter case.
TEST_F(SessionTest, DebugLogOnlyWhileDebugIsOn) {
  SyncEngineHost engineHost;
  SetEngineHost(&engineHost);
  for (const char* value : {"ON", "yes", "on"}) {
    // Each value starts without a debug log, so the "yes" case can show that no file is made at
    // all.
    fs::remove(install + "/cvldbg.log");
    ASSERT_TRUE(UserRegistry().WriteString(kCorvalinKey, "Debug", value));
    SyncPPC ppc;
    ASSERT_TRUE(ppc.Init(1, "Bob"));
    CorvalinPDB db;
    // Opening a missing file gives the engine a failure to trace into the debug log while debug is
    // on.
    EXPECT_FALSE(OpenPath(db, (root + "/missing.pdb").c_str(), 1).ok);  // the engine traces why
    const std::string log = ReadFileText(install + "/cvldbg.log");
    if (std::string(value) == "yes") {
      EXPECT_FALSE(fs::exists(install + "/cvldbg.log")) << value;
      EXPECT_TRUE(ppc.Session()->LogLines().empty());
    } else {
      EXPECT_NE(log.find(": PDBLIB: "), std::string::npos) << log;
      EXPECT_NE(log.find("Init. user=Bob, path=\r\n"), std::string::npos) << log;
      EXPECT_EQ(ppc.Session()->LogLines().front(),
                "Corvalin Debug logging is enabled. Use 'cvldbg.exe' to disable debug logging");
    }
  }
  // With no engine host set, a debug line finds no current session and SyncDebugLog returns false.
  SetEngineHost(nullptr);
  EXPECT_FALSE(SyncDebugLog("after the session %d", 1));  // no session is current any more
}

// The test plug-in reads its answers from the control file, one line for InitializeSync and one
// for FinalizeSync, a code and then a message, and appends each call to control + ".calls".
TEST_F(SessionTest, SharingPlugIn) {
  const std::string control = root + "/veltrane.txt";
  setenv("CORVALIN_TEST_VELTRANE", control.c_str(), 1);
  struct Case {
    const char* label;
    bool installed;
    const char* library;  // null: none
    const char* answers;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
    bool initialized;
  };
  // When the plug-in is not installed, has no library or lacks its export, no call is made; a
  // refused init logs its message and skips FinalizeSync, while a refused finalize still counts as
  // initialized.
  const std::vector<Case> cases = {
      {"not installed", false, VELTRANE_PLUGIN, "0\n0\n", {}, {}, false},
      {"no library", true, nullptr, "0\n0\n", {}, {}, false},
      {"no export", true, VELTRANE_EMPTY, "0\n0\n", {}, {}, false},
      {"init refuses", true, VELTRANE_PLUGIN, "7 the server is busy\n0\n", {"InitializeSync Bob 2000"},
       {"Corvalin error:", "    - the server is busy"}, false},
      {"both zero", true, VELTRANE_PLUGIN, "0\n0\n", {"InitializeSync Bob 2000", "FinalizeSync Bob 2000"}, {}, true},
      {"final refuses", true, VELTRANE_PLUGIN, "0\n3 could not finish\n",
       {"InitializeSync Bob 2000", "FinalizeSync Bob 2000"}, {"Corvalin error:", "    - could not finish"}, true},
  };
  for (const Case& c : cases) {
    // Each case starts with no recorded calls and no library, so nothing carries over from the
    // case before.
    fs::remove(control + ".calls");
    fs::remove(install + "/libVeltraneSync.so");
    WriteFileBytes(control, std::vector<uint8_t>(c.answers, c.answers + std::strlen(c.answers)));
    ASSERT_TRUE(UserRegistry().WriteString(kVeltraneInstalledKey, "Installed", c.installed ? "YES" : "no"));
    if (c.library) fs::copy_file(c.library, install + "/libVeltraneSync.so");
    SyncPPC ppc;
    ASSERT_TRUE(ppc.Init(1, "Bob"));
    EXPECT_EQ(ppc.Session()->PluginInitialized(), c.initialized) << c.label;
    ppc.Done(false);
    EXPECT_EQ(LinesOf(control + ".calls"), c.calls) << c.label;
    std::vector<std::string> lines;
    // The time prefix is cut by starting at "Corvalin"; detail lines, which lack the word, are
    // kept whole.
    for (const std::string& l : ppc.Session()->LogLines()) lines.push_back(l.substr(l.find("Corvalin") == std::string::npos ? 0 : l.find("Corvalin")));
    EXPECT_EQ(lines, c.lines) << c.label;
  }
}

// A name with a separator, "." or "..", an empty name or a tab fails Init with a two-line log, and
// TreeOf proves that nothing was created under root.
TEST_F(SessionTest, PartnerNamesThatCannotNameAFolderAreRefused) {
  for (const std::string& name : {std::string("../evil"), std::string("a/b"), std::string(".."), std::string(""),
                                  std::string("tab\there"), std::string(".")}) {
    const std::vector<std::string> before = TreeOf(root);
    SyncPPC ppc;
    EXPECT_FALSE(ppc.Init(1, name)) << name;
    EXPECT_FALSE(ppc.Initialized());
    EXPECT_EQ(ppc.GetCorvalinDesktopDir(), "");
    ASSERT_EQ(ppc.Session()->LogLines().size(), 2u);
    EXPECT_NE(ppc.Session()->LogLines()[1].find("cannot name a desktop folder"), std::string::npos);
    EXPECT_EQ(TreeOf(root), before) << name;
  }
  // The placeholder user is accepted and gets its own folder.
  SyncPPC ok;
  EXPECT_TRUE(ok.Init(1, kNoUserDetected));
  EXPECT_TRUE(fs::is_directory(desktopBase + "/" + kNoUserDetected));
}

TEST_F(SessionTest, NoDesktopFolderSettingUsesTheDataFolderAndStoresIt) {
  // With the folder setting gone, the session falls back to XDG_DATA_HOME/corvalin/sync and stores
  // that path without the user part.
  ASSERT_TRUE(UserRegistry().DeleteValue(kActiveSyncOptionsKey, kDesktopDatabaseDirValue));
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  SyncPPC ppc;
  EXPECT_TRUE(ppc.Init(1, "Bob"));
  // The environment is restored straight after Init, before any expectation can fail and leave it
  // changed.
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(ppc.GetCorvalinDesktopDir(), root + "/data/corvalin/sync/Bob");
  EXPECT_TRUE(fs::is_directory(root + "/data/corvalin/sync/Bob"));
  std::string value;
  EXPECT_TRUE(UserRegistry().ReadString(kActiveSyncOptionsKey, kDesktopDatabaseDirValue, value));
  EXPECT_EQ(value, root + "/data/corvalin/sync");
  EXPECT_NE(ppc.Session()->LogLines().front().find("Corvalin note: "), std::string::npos);
}

// The message names the file and, where one line is garbled, the line.
TEST_F(SessionTest, UnreadableSettingsFileFailsTheSession) {
  const std::string file = install + "/MultiSyncSettings.dat";
  const struct {
    std::string text, why;
  } cases[] = {
      {"xy\r\n", file + " is no synchronization settings file"},
      {std::string(kSettingsSignature) + "\r\n" + "garbled\r\n", file + ": line 2 cannot be read: it ends before the users mode"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(file, std::vector<uint8_t>(c.text.begin(), c.text.end()));
    SyncPPC ppc;
    EXPECT_FALSE(ppc.Init(1, "Bob"));
    const std::vector<std::string>& lines = ppc.Session()->LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Corvalin error:"), std::string::npos);
    EXPECT_EQ(lines[1], "    - Could not read DeDori settings file: " + c.why);
  }
}

TEST_F(SessionTest, CommandLinesAndTheirMacros) {
  // Macros match only in upper case: a plain path is put in bare, while a value with a quote or a
  // space becomes one single-quoted word, its quote written as '\''.
  EXPECT_EQ(CommandLineFor("copy CURRENTFILENAME /x/PALMUSERNAME.pdb", "/d/Data/Bob/a.pdb", "a", "Bob"),
            "copy /d/Data/Bob/a.pdb /x/Bob.pdb");
  EXPECT_EQ(CommandLineFor("copy currentfilename x", "/d/a.pdb", "a", "Bob"), "copy currentfilename x");
  // The third replacement scans the result of the first.
  EXPECT_EQ(CommandLineFor("echo CURRENTFILENAME", "/d/PALMUSERNAME/a.pdb", "a", "Bob"), "echo /d/Bob/a.pdb");
  EXPECT_EQ(CommandLineFor("x DATABASENAMEONLY HANDHELDUSERNAME", "/p", "Order's list", "Bob Smith"),
            "x 'Order'\\''s list' 'Bob Smith'");

  // Device file names reach the command as one literal word each.
  const std::string out = root + "/args.txt";
  const std::string script = ArgsScript(out);
  // Each name holds characters the shell would read: separators, command substitution, quotes, a
  // tab, a backslash or a leading tilde.
  const std::vector<std::string> hostile = {"a;rm -rf ~;.pdb", "$(touch " + root + "/pwned).pdb", "`id`.pdb",
                                            "it's \"quoted\" b.pdb", "tab\tname.pdb", "back\\slash.pdb", "~/x.pdb"};
  SyncPPC ppc;
  ASSERT_TRUE(ppc.Init(1, "Bob"));
  for (const std::string& name : hostile) {
    fs::remove(out);
    // Leading spaces before the command are allowed; each run must give exactly two lines, the
    // full path and the bare name.
    ppc.Session()->RunCommand("  " + script + " CURRENTFILENAME DATABASENAMEONLY", partner + "/" + name, name);
    EXPECT_EQ(LinesOf(out), (std::vector<std::string>{partner + "/" + name, name})) << name;
  }
  // The $(touch ...) name would have made this file had the shell expanded it.
  EXPECT_FALSE(fs::exists(root + "/pwned"));
  fs::remove(out);
  // A command of only blanks runs nothing, so no output file appears.
  ppc.Session()->RunCommand(" \t ", "/x", "x");  // nothing to run
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(SessionTest, CommandsBeforeAndAfterTheRunAndEachDatabase) {
  const std::string out = root + "/args.txt";
  const std::string script = ArgsScript(out);
  SyncOptions options;
  // Option 1 of the before-command runs once at Init; option 2 of the after-command runs per
  // database, with DATABASENAMEONLY filled in.
  options.cmdOptionBefore = 1;
  options.cmdBefore = script + " before-run";
  options.cmdOptionAfter = 2;
  options.cmdAfter = script + " after-db DATABASENAMEONLY";
  SetOptions(options);
  SyncPPC ppc;
  ASSERT_TRUE(ppc.Init(1, "Bob"));  // runs the before-sync command
  ConduitSession& s = *ppc.Session();
  // Without an entry, option 2's command runs for database "A", giving "after-db" and "A".
  s.PerformDbActions(false, "/d/a.pdb", "A", nullptr);
  MultiSyncEntry entry;
  ASSERT_EQ(entry.SetCommandAfter(script + " own PALMUSERNAME"), SettingsValueCheck::kOk);
  s.PerformDbActions(false, "/d/b.pdb", "B", &entry);  // the entry's own command replaces option 2
  s.PerformDbActions(true, "/d/b.pdb", "B", &entry);   // no own before-command, option 1 is not per database
  EXPECT_FALSE(s.PerformAfterActions());               // option 2 is not the run's after-command
  // The order proves each step: before-run at Init, the per-database command, then the entry's own
  // command with PALMUSERNAME put in.
  EXPECT_EQ(LinesOf(out), (std::vector<std::string>{"before-run", "after-db", "A", "own", "Bob"}));
  // With option 1 the after-command belongs to the run, and AfterSync runs it.
  options.cmdOptionAfter = 1;
  options.cmdAfter = script + " after-run";
  SetOptions(options);
  SyncPPC again;
  ASSERT_TRUE(again.Init(1, "Bob"));
  EXPECT_TRUE(again.AfterSync());
  EXPECT_EQ(LinesOf(out).back(), "after-run");
}

// Three backups are kept per database and side: four old desktop backups plus the new one make
// five, so the two oldest go; the handheld side holds two and loses none, and another database's
// backup is never touched.
TEST_F(SessionTest, BackupsRotatePerSide) {
  clock.Set(At(2007, 3, 15, 14, 25, 1));
  SyncOptions options;
  options.numBackups = 3;
  SetOptions(options);
  const std::string path = partner + "/Orders.pdb";
  device->Write(path, DatabaseBytes("Orders", {"a"}));
  fs::create_directories(partner + "/backup");
  for (int day = 1; day <= 4; ++day)
    WriteFileBytes(partner + "/backup/Orders desktop # 2007-03-0" + std::to_string(day) + " 10-00-00.PDB", {'o'});
  WriteFileBytes(partner + "/backup/Orders handheld # 2007-03-01 10-00-00.PDB", {'h'});
  WriteFileBytes(partner + "/backup/Other desktop # 2007-03-01 10-00-00.PDB", {'x'});
  SyncPPC ppc;
  ASSERT_TRUE(ppc.Init(1, "Bob"));
  ConduitSession& s = *ppc.Session();
  CorvalinPDB handheld;
  ASSERT_TRUE(OpenPath(handheld, path.c_str(), 1).ok);
  handheld.SetFilePath((root + "/temp copy.pdb").c_str());
  ASSERT_TRUE(s.BackupPDB(path, &handheld));
  EXPECT_EQ(std::string(handheld.GetFilePath()), root + "/temp copy.pdb");  // the object keeps its path
  EXPECT_EQ(TreeOf(partner + "/backup"),
            (std::vector<std::string>{"Orders desktop # 2007-03-03 10-00-00.PDB", "Orders desktop # 2007-03-04 10-00-00.PDB",
                                      "Orders desktop # 2007-03-15 14-25-01.PDB",
                                      "Orders handheld # 2007-03-01 10-00-00.PDB",
                                      "Orders handheld # 2007-03-15 14-25-01.PDB",
                                      "Other desktop # 2007-03-01 10-00-00.PDB"}));
  EXPECT_EQ(ReadFileText(partner + "/backup/Orders desktop # 2007-03-15 14-25-01.PDB"), ReadFileText(path));
  // The handheld backup is written from the object, so it holds the object's record "a".
  EXPECT_EQ(Values(partner + "/backup/Orders handheld # 2007-03-15 14-25-01.PDB"), std::vector<std::string>{"a"});

  // A second backup in the same second is refused, and nothing is rotated.
  const std::vector<std::string> before = TreeOf(partner + "/backup");
  // Even with the count lowered to 1, the refused second backup rotates nothing.
  options.numBackups = 1;
  SetOptions(options);
  SyncPPC second;
  ASSERT_TRUE(second.Init(1, "Bob"));
  EXPECT_TRUE(second.Session()->BackupPDB(path, nullptr));
  EXPECT_EQ(TreeOf(partner + "/backup"), before);

  // NumBackups 0 deletes every backup of that side, the new one too.
  clock.Advance(1);
  options.numBackups = 0;
  SetOptions(options);
  SyncPPC third;
  ASSERT_TRUE(third.Init(1, "Bob"));
  // With zero kept, the desktop side is emptied while the handheld side and the other database
  // stay.
  EXPECT_TRUE(third.Session()->BackupPDB(path, nullptr));
  EXPECT_EQ(TreeOf(partner + "/backup"),
            (std::vector<std::string>{"Orders handheld # 2007-03-01 10-00-00.PDB",
                                      "Orders handheld # 2007-03-15 14-25-01.PDB",
                                      "Other desktop # 2007-03-01 10-00-00.PDB"}));
  // Backups off: nothing is made.
  options.saveBackups = false;
  clock.Advance(1);
  SetOptions(options);
  SyncPPC off;
  ASSERT_TRUE(off.Init(1, "Bob"));
  // With backups off, the call still succeeds but writes nothing.
  EXPECT_TRUE(off.Session()->BackupPDB(path, &handheld));
  EXPECT_EQ(TreeOf(partner + "/backup").size(), 3u);
  // A path without a folder cannot be backed up.
  options.saveBackups = true;
  SetOptions(options);
  SyncPPC bad;
  ASSERT_TRUE(bad.Init(1, "Bob"));
  EXPECT_FALSE(bad.Session()->BackupFile("Orders.pdb", nullptr));
  EXPECT_EQ(bad.Session()->LogLines().back(), "    - Invalid backup filename 'Orders.pdb'");
}

// Archiving needs a loop reported complete and no stop: the first session tries before completion
// and again after a stop, and Gone.PDB stays both times.
TEST_F(SessionTest, ArchiveMovesUntouchedDatabasesOnlyAfterACompleteLoop) {
  WriteFileBytes(partner + "/Kept.pdb", {'k'});
  WriteFileBytes(partner + "/Gone.PDB", {'g'});
  WriteFileBytes(partner + "/notes.txt", {'n'});
  fs::create_directories(partner + "/archive");
  WriteFileBytes(partner + "/archive/Gone.PDB", {'o', 'l', 'd'});
  {
    SyncPPC ppc;
    ASSERT_TRUE(ppc.Init(1, "Bob"));
    ConduitSession& s = *ppc.Session();
    // The touched path differs in letter case from Kept.pdb and still keeps it out of the archive.
    s.AddTouchedPath(partner + "/KEPT.pdb");
    s.ArchiveUnsynced(partner);  // the loop was not reported complete
    s.SetDatabaseLoopComplete(true);
    ppc.RequestStopSync();
    s.ArchiveUnsynced(partner);  // stopped
    EXPECT_TRUE(fs::exists(partner + "/Gone.PDB"));
    ASSERT_EQ(s.LogLines().size(), 2u);
    EXPECT_NE(s.LogLines()[0].find("Corvalin note: "), std::string::npos);
  }
  SyncPPC ppc;
  ASSERT_TRUE(ppc.Init(1, "Bob"));
  ConduitSession& s = *ppc.Session();
  s.AddTouchedPath(partner + "/KEPT.pdb");
  s.SetDatabaseLoopComplete(true);
  // A trailing slash on the folder is accepted.
  s.ArchiveUnsynced(partner + "/");
  // Only the untouched database is moved: notes.txt stays, and the moved Gone.PDB replaces the old
  // archive copy (its text is "g", not "old").
  EXPECT_EQ(TreeOf(partner), (std::vector<std::string>{"Kept.pdb", "archive/", "archive/Gone.PDB", "notes.txt"}));
  EXPECT_EQ(ReadFileText(partner + "/archive/Gone.PDB"), "g");
  ASSERT_EQ(s.LogLines().size(), 1u);
  EXPECT_NE(s.LogLines()[0].find("Corvalin warning: Database 'Gone' was not found and was moved into an 'archive' "
                                 "subdirectory"),
            std::string::npos);
}

TEST_F(SessionTest, UnmatchedEntriesAndInstallFilesGoToTheDevice) {
  // The device has a storage card "SD", made known by its id file, so an entry can be sent to the
  // card folder instead of personal storage.
  device->Config("id=0x1A2B\npersonal=\\My Documents\ncard=SD\n");
  device->File("\\SD\\My Documents\\Corvalin\\corvalin_id.txt", "card1");
  const std::string mainDb = root + "/elsewhere/Main.pdb";
  const std::string cardDb = root + "/elsewhere/OnCard.pdb";
  const std::string cleared = root + "/elsewhere/Cleared.pdb";
  fs::create_directories(root + "/elsewhere");
  device->Write(mainDb, DatabaseBytes("Main", {"m"}));
  device->Write(cardDb, DatabaseBytes("OnCard", {"c"}));
  device->Write(cleared, DatabaseBytes("Cleared", {"x", "y"}));
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  settings.AddEntry(mainDb)->AddUserByPlatformName("Bob", "PocketPC", true);
  MultiSyncEntry* onCard = settings.AddEntry(cardDb);
  onCard->usersMode = kIncludedUsers;
  onCard->AddUserByPlatformName("Bob", "PocketPC", false);
  MultiSyncEntry* clearing = settings.AddEntry(cleared);
  clearing->deleteHandheldRows = true;
  MultiSyncEntry* skipped = settings.AddEntry(root + "/elsewhere/Skip.pdb");
  skipped->syncMethod = kDoNothing;
  // Four entries: Main for the device's main folder, OnCard for the card, Cleared with handheld
  // rows deleted, and Skip set to do nothing.
  ASSERT_TRUE(settings.Save()) << settings.LastError();

  SyncPPC ppc;
  DesktopWalker desktop(*folderDevice, &ppc);
  const std::string user = "Bob";
  // The desktop walker reports success as 1 and the device walker as 0.
  ASSERT_EQ(desktop.Init(&user), 1);
  DeviceWalker walker(*folderDevice);
  ASSERT_EQ(walker.Init(user), 0);
  walker.FindDatabaseFolders(ppc.GetCorvalinPPCDir());
  walker.PrepareStorageCards(desktop);
  SyncTempFolder temp;
  DevicePDB handler(temp), card(temp);
  handler.Setup(&ppc, &walker, -1, partner);
  card.Setup(&ppc, &walker, -1, partner);
  card.SetCardFolder(walker.FirstCardFolder());
  ConduitSession& s = *ppc.Session();
  EXPECT_TRUE(s.ProcessUnsynced(handler, &card));
  EXPECT_EQ(Values(device->Local("\\My Documents\\Corvalin\\Main.pdb")), std::vector<std::string>{"m"});
  EXPECT_EQ(Values(device->Local("\\SD\\My Documents\\Corvalin\\OnCard.pdb")), std::vector<std::string>{"c"});
  // The handheld gets the cleared copy; the desktop file keeps its records.
  EXPECT_EQ(Values(device->Local("\\My Documents\\Corvalin\\Cleared.pdb")), std::vector<std::string>{});
  EXPECT_TRUE(device->Exists("\\My Documents\\Corvalin\\Cleared.pdb"));
  EXPECT_EQ(Values(cleared), (std::vector<std::string>{"x", "y"}));
  // The do-nothing entry never reaches the device, yet counts as touched (found in lower case), so
  // it is not treated as unsynced.
  EXPECT_FALSE(device->Exists("\\My Documents\\Corvalin\\Skip.pdb"));
  // Synced names follow the entries' order, and the skipped entry is not among them.
  EXPECT_EQ(s.SyncedNames(), (std::vector<std::string>{"Main", "OnCard", "Cleared"}));
  EXPECT_TRUE(s.WasTouched(root + "/elsewhere/skip.pdb"));

  // Files of the special installation folder.
  fs::create_directories(partner + "/Install");
  device->Write(partner + "/Install/Fresh.pdb", DatabaseBytes("Fresh", {"f"}));
  // The handler is set again to the install folder, so each file there is sent, then removed from
  // the desktop and logged.
  handler.Setup(&ppc, &walker, -1, partner + "/Install/");
  EXPECT_TRUE(s.ProcessInstallFiles(handler, partner + "/Install/"));
  EXPECT_EQ(Values(device->Local("\\My Documents\\Corvalin\\Fresh.pdb")), std::vector<std::string>{"f"});
  EXPECT_FALSE(fs::exists(partner + "/Install/Fresh.pdb"));
  EXPECT_NE(s.LogLines().back().find("installed from special installation directory"), std::string::npos);
}

}  // namespace
}  // namespace corvalin
