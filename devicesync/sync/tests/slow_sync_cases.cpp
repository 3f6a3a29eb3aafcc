// One device database brought into step with its desktop copy: a table of scenarios over the folder
// device, with the clock pinned, checked record by record by id on both sides, with the backups, the
// syncdb.dat rows and the run-log lines; and the data exchange run through a stub tool.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "beam_files.h"
#include "cafe_database.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "db_info.h"
#include "device_pdb.h"
#include "display_text.h"
#include "encryption.h"
#include "faulty_device.h"
#include "field_values.h"
#include "file_checks.h"
#include "file_replace.h"
#include "hostile_files.h"
#include "layout_fixtures.h"
#include "merge.h"
#include "record_image.h"
#include "slow_sync.h"
#include "sync_session.h"
#include "sync_test_support.h"
#include "synced_records.h"
#include "walkers.h"
#include "product_sources.h"
#include "internal/field_bytes.h"

namespace corvalin {
namespace {

namespace fs = std::filesystem;

// The records of a database by identity (id bytes and serial) -> field 0.
using Records = std::map<std::string, std::string>;

Records RecordsOf(const std::string& path) {
  Records out;
  CorvalinPDB db;
  if (!OpenPath(db, path.c_str(), 1).ok) return {{"<unreadable>", path}};
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    RecordSyncHeader h;
    db.GetRecordHeader(i, &h);
    char id[64];
    std::snprintf(id, sizeof id, "%02x%02x%02x%02x%02x%02x%02x%02x/%u", h.id[0], h.id[1], h.id[2], h.id[3], h.id[4],
                  h.id[5], h.id[6], h.id[7], h.serial);
    char text[256] = {};
    GetFieldText(db, i, 0, text, sizeof text, 0);
    out[id] = text;
  }
  return out;
}

// A number as the messages write it: thousands grouped by commas.
std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

std::vector<std::string> ValuesOf(const Records& records) {
  std::vector<std::string> out;
  for (const auto& [id, value] : records) out.push_back(value);
  std::sort(out.begin(), out.end());
  return out;
}

class SlowSyncTest : public SyncWorldTest {
 protected:
  void SetUp() override {
    SyncWorldTest::SetUp();
    ASSERT_TRUE(UserRegistry().WriteString(kActiveSyncOptionsKey, kDesktopDatabaseDirValue, desktopBase));
    devicePath = "\\My Documents\\Corvalin\\Orders.pdb";
    desktop = partner + "/Orders.pdb";
    clock.Set(At(2007, 3, 15, 14, 0, 0));
  }

  // The base database: records A0..D0.
  std::string Base(int fieldType1 = kFieldText) {
    CorvalinPDB db;
    db.SetName("Orders");
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldType(1, fieldType1);
    for (const char* v : {"A0", "B0", "C0", "D0"}) {
      std::vector<uint8_t> b(db.FullRecordSize());
      InitRecordBuffer(b.data(), db, b.size());
      SetFieldValue(0, v, b.data(), db);
      EXPECT_EQ(db.AddRecord(b.data()), 1);
    }
    const std::string scratch = root + "/base.pdb";
    db.SetFilePath(scratch.c_str());
    EXPECT_TRUE(db.Save().ok);
    const std::string bytes = ReadFileText(scratch);
    fs::remove(scratch);
    return bytes;
  }
  std::string DeviceLocal() { return device->Local(devicePath); }

  // Both copies from the base, then the usual edits ten minutes later on each side.
  void TwoEditedCopies() {
    const std::string base = Base();
    device->File(devicePath, base, 1000000);
    device->Write(desktop, base);
    clock.Advance(600);
    Edit(DeviceLocal(), {{"A0", "A-hh"}, {"C0", ""}}, {"H-new"});
    Edit(desktop, {{"B0", "B-dk"}, {"D0", ""}}, {"K-new"});
    clock.Advance(600);
  }

  // A settings entry for the desktop file.
  MultiSyncEntry* Entry(MultiSyncSettings& settings, int method) {
    MultiSyncEntry* entry = settings.AddEntry(desktop);
    entry->syncMethod = method;
    return entry;
  }

  struct Run {
    std::vector<std::string> lines;  // without time prefixes
    std::vector<std::string> traffic;  // the lines of what went which way ("Corvalin records of ...")
    std::vector<bool> results;
    std::vector<std::string> synced;
    std::vector<std::string> failed;
  };
  // One synchronisation of every listed database; `exchangeSeconds` > 0 limits the exchange. The device
  // is reached through `through` when given; `beforeDatabases` runs once the device is listed.
  Run RunOnce(int exchangeSeconds = 0, DeviceConnection* through = nullptr,
              const std::function<void()>& beforeDatabases = nullptr) {
    Run run;
    DeviceConnection& device = through ? *through : *folderDevice;
    SyncPPC ppc;
    DesktopWalker desk(device, &ppc);
    desk.SetSleeper([](int) {});
    const std::string user = "Bob";
    EXPECT_EQ(desk.Init(&user), 1);
    if (!ppc.Session()) return run;
    if (exchangeSeconds > 0) ppc.Session()->SetExchangeTimeoutSeconds(exchangeSeconds);
    if (holdWaitMs >= 0) ppc.Session()->SetHoldWaitMs(holdWaitMs);
    DeviceWalker walker(device);
    EXPECT_EQ(walker.Init(user), 0);
    walker.FindDatabaseFolders(ppc.GetCorvalinPPCDir());
    walker.PrepareStorageCards(desk);
    for (const std::string& line : walker.PassedOver()) ppc.Session()->LogWarning(line);
    if (beforeDatabases) beforeDatabases();
    if (stopBeforeDatabases) ppc.RequestStopSync();
    SyncTempFolder temp;
    DevicePDB handler(temp);
    for (int i = 0; i < walker.List().Count(); ++i) {
      handler.Setup(&ppc, &walker, i, partner);
      handler.CopyNewerFormsFile();
      run.results.push_back(ppc.Session()->SlowSyncDB(handler));
    }
    run.synced = ppc.Session()->SyncedNames();
    run.failed = ppc.Session()->FailedDatabases();
    ppc.Done(false);
    for (const std::string& l : ppc.Session()->LogLines()) {
      const bool prefixed = l.size() > 21 && l.compare(19, 2, ": ") == 0 && l[4] == '-';
      const std::string text = prefixed ? l.substr(21) : l;
      (text.rfind("Corvalin records of ", 0) == 0 ? run.traffic : run.lines).push_back(text);
    }
    EXPECT_TRUE(TreeOf(temp.Path()).empty());  // every temporary copy is gone
    return run;
  }
  // The syncdb.dat rows as "kind|device|file|time".
  std::vector<std::string> SyncDbRows() {
    SyncDbList list;
    EXPECT_TRUE(list.Load());
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) {
      const SyncDbEntry* e = list.Get(i);
      out.push_back(std::string(e->KindName()) + "|" + e->deviceKey + "|" + e->fileKey + "|" + std::to_string(e->time));
    }
    return out;
  }
  int64_t MTime(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : -1;
  }
  std::vector<std::string> ExpectedRows() {
    return {"Desktop|" + partner + "|" + desktop + "|" + std::to_string(MTime(desktop)),
            "PocketPC|" + partner + "|Orders.pdb|" + std::to_string(MTime(DeviceLocal()))};
  }

  // One generated case of EveryReaderTakesAnAlteredDatabaseAlike, made from the good database's bytes.
  void TryEveryReader(const std::string& good);

  std::string devicePath, desktop;
  int holdWaitMs = -1;  // the session's own when negative
  bool stopBeforeDatabases = false;  // the run is asked to stop before its databases
};

const std::vector<std::string> kMerged = {"A-hh", "B-dk", "H-new", "K-new"};

// The room a desktop save is told to need is what the save writes: the file written has that size (the
// layout and popup records are most of a small database), with popup items and records of any length.
TEST_F(SlowSyncTest, TheBytesASaveWritesAreCountedWhole) {
  for (int records : {0, 3, 40}) {
    CorvalinPDB db;
    db.SetName("Orders");
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldType(1, kFieldPopup);
    db.Popups().AddPopupItem("Red", 1);
    db.Popups().AddPopupItem("A longer popup item", 1);
    for (int k = 0; k < records; ++k) {
      std::vector<uint8_t> b(db.FullRecordSize());
      InitRecordBuffer(b.data(), db, b.size());
      SetFieldValue(0, std::string(static_cast<size_t>(k * 7), 'x').c_str(), b.data(), db);
      ASSERT_EQ(db.AddRecord(b.data()), 1);
    }
    const std::string path = root + "/counted.pdb";
    db.SetFilePath(path.c_str());
    ASSERT_TRUE(db.Save().ok);
    EXPECT_EQ(BytesASaveWrites(db), fs::file_size(path)) << records << " records";
    EXPECT_GT(BytesASaveWrites(db), 35000u);
    fs::remove(path);
  }
}

TEST_F(SlowSyncTest, NoEntryAndNoDesktopFileCopiesTheDeviceDatabase) {
  device->File(devicePath, Base(), 1000000);
  const Run run = RunOnce();
  EXPECT_EQ(run.results, std::vector<bool>{true});
  EXPECT_EQ(RecordsOf(desktop), RecordsOf(DeviceLocal()));
  EXPECT_EQ(ValuesOf(RecordsOf(desktop)), (std::vector<std::string>{"A0", "B0", "C0", "D0"}));
  EXPECT_FALSE(fs::exists(partner + "/backup"));
  EXPECT_EQ(run.synced, std::vector<std::string>{"Orders"});
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(SyncDbRows(), ExpectedRows());

  // The second run without changes passes the database by and does not count it.
  const std::string before = ReadFileText(desktop);
  const Run again = RunOnce();
  EXPECT_TRUE(again.synced.empty());
  EXPECT_TRUE(again.lines.empty());
  EXPECT_EQ(ReadFileText(desktop), before);
  EXPECT_FALSE(fs::exists(partner + "/backup"));
}

// A database the desktop locked and enciphered with "café€" (Windows-1252) needs no password to be
// synchronised: its records cross enciphered, and each copy opens and deciphers with that password alone.
TEST_F(SlowSyncTest, ADatabaseLockedWithAnAccentedPasswordCrossesWhole) {
  const std::string scratch = root + "/cafe.pdb";
  ASSERT_EQ(WriteCafeDatabase(scratch), 1);
  const std::string base = ReadFileText(scratch);
  fs::remove(scratch);
  devicePath = "\\My Documents\\Corvalin\\Cafe.pdb";
  desktop = partner + "/Cafe.pdb";
  device->File(devicePath, base, 1000000);
  const Run run = RunOnce();
  EXPECT_EQ(run.results, std::vector<bool>{true});
  EXPECT_EQ(run.synced, std::vector<std::string>{"Cafe"});
  for (const std::string& copy : {desktop, DeviceLocal()}) {
    SCOPED_TRACE(copy);
    CorvalinPDB db;
    ASSERT_TRUE(OpenPath(db, copy.c_str(), 1).ok);
    EXPECT_EQ(std::string(db.GetInfo().accessPassword), kCafePassword);
    EXPECT_EQ(IsRecordEncryptedAt(db, 0), 1);
    EXPECT_EQ(DecryptAllRecordsWithPassword(&db, "cafe\x80"), -1);
    ASSERT_EQ(DecryptAllRecordsWithPassword(&db, kCafePassword), 1);
    char secret[64] = {};
    GetFieldText(db, 0, 1, secret, sizeof secret, 0);
    EXPECT_STREQ(secret, "\x80 5");
  }
}

// The skip test takes the desktop file's time from one look at the file and the device file's time from
// the device listing: a new time on either side alone is seen, and the next run passes the database by
// again. With debug logging on, the skip is written to the debug log; with it off, no debug text is made.
TEST_F(SlowSyncTest, ANewTimeOnEitherSideAloneIsSeen) {
  device->File(devicePath, Base(), 1000000);
  ASSERT_EQ(RunOnce().synced, std::vector<std::string>{"Orders"});
  ASSERT_TRUE(RunOnce().synced.empty());

  ASSERT_TRUE(UserRegistry().WriteString(kCorvalinKey, "Debug", "on"));
  EXPECT_TRUE(RunOnce().synced.empty());
  ASSERT_TRUE(UserRegistry().WriteString(kCorvalinKey, "Debug", "off"));
  const std::string debugLog = ReadFileText(install + "/cvldbg.log");
  EXPECT_NE(debugLog.find("Sync optimization triggered, database being skipped: " + desktop + "\r\n"),
            std::string::npos)
      << debugLog;
  fs::remove(install + "/cvldbg.log");
  EXPECT_TRUE(RunOnce().synced.empty());
  EXPECT_FALSE(fs::exists(install + "/cvldbg.log"));

  auto setTime = [](const std::string& path, int64_t seconds) {
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = static_cast<time_t>(seconds);
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
  };
  struct Case {
    const char* label;
    bool desktopSide, deviceSide;
  };
  const Case cases[] = {{"desktop", true, false}, {"device", false, true}, {"both", true, true}};
  int64_t later = 1200000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    later += 100;
    if (c.desktopSide) setTime(desktop, later);
    if (c.deviceSide) setTime(DeviceLocal(), later + 1);
    EXPECT_EQ(RunOnce().synced, std::vector<std::string>{"Orders"});
    EXPECT_EQ(SyncDbRows(), ExpectedRows());
    EXPECT_TRUE(RunOnce().synced.empty());
  }
  EXPECT_EQ(ValuesOf(RecordsOf(desktop)), (std::vector<std::string>{"A0", "B0", "C0", "D0"}));
  EXPECT_EQ(RecordsOf(desktop), RecordsOf(DeviceLocal()));
}

TEST_F(SlowSyncTest, TwoWayMergeScenarios) {
  struct Scenario {
    const char* label;
    int method;
    bool deleteHandheldRows;
    bool deleteDesktopRows;
    std::vector<std::string> deviceAfter;   // "base" = the device copy as it was
    std::vector<std::string> desktopAfter;  // "base" = the desktop copy as it was
    std::vector<std::string> warnings;
  };
  const std::vector<Scenario> scenarios = {
      {"synchronize", kSynchronize, false, false, kMerged, kMerged, {}},
      {"oneway_dktohh", kOneWayDesktopToHandheld, false, false, kMerged, {"base"},
       {"Corvalin warning: The desktop database 'Orders' was not updated since the 'one way sync: desktop to "
        "handheld' option is set for this database"}},
      {"oneway_dktohh delrows_hh", kOneWayDesktopToHandheld, true, false, {}, {"base"},
       {"Corvalin warning: The desktop database 'Orders' was not updated since the 'one way sync: desktop to "
        "handheld' option is set for this database",
        "Corvalin warning: The handheld database 'Orders' has been cleared of all records, since 'Delete handheld "
        "records after sync' is set for this database"}},
      {"oneway_hhtodk", kOneWayHandheldToDesktop, false, false, {"base"}, kMerged,
       {"Corvalin warning: The handheld database 'Orders' was not updated since the 'one way sync: handheld to "
        "desktop' option is set for this database"}},
      {"oneway_hhtodk delrows_hh", kOneWayHandheldToDesktop, true, false, {}, kMerged,
       {"Corvalin warning: The handheld database 'Orders' has been cleared of all records, since 'Delete handheld "
        "records after sync' is set for this database"}},
      {"synchronize delrows_dk", kSynchronize, false, true, kMerged, {},
       {"Corvalin warning: The desktop database 'Orders' has been cleared of all records, since 'Delete desktop "
        "records after sync' is set for this database"}},
  };
  for (const Scenario& sc : scenarios) {
    fs::remove_all(partner);
    fs::create_directories(partner);
    fs::remove(install + "/syncdb.dat");
    fs::remove(install + "/MultiSyncSettings.dat");
    TwoEditedCopies();
    const Records deviceBefore = RecordsOf(DeviceLocal());
    const Records desktopBefore = RecordsOf(desktop);
    const std::string deviceBytes = device->Read(devicePath);
    MultiSyncSettings settings;
    ASSERT_TRUE(settings.Load());
    MultiSyncEntry* entry = Entry(settings, sc.method);
    entry->deleteHandheldRows = sc.deleteHandheldRows;
    entry->deleteDesktopRows = sc.deleteDesktopRows;
    ASSERT_TRUE(settings.Save());

    const Run run = RunOnce();
    EXPECT_EQ(run.results, std::vector<bool>{true}) << sc.label;
    const Records deviceAfter = RecordsOf(DeviceLocal());
    const Records desktopAfter = RecordsOf(desktop);
    if (sc.deviceAfter == std::vector<std::string>{"base"}) {
      EXPECT_EQ(device->Read(devicePath), deviceBytes) << sc.label;
    } else {
      EXPECT_EQ(ValuesOf(deviceAfter), sc.deviceAfter) << sc.label;
    }
    if (sc.desktopAfter == std::vector<std::string>{"base"}) {
      EXPECT_EQ(desktopAfter, desktopBefore) << sc.label;
    } else {
      EXPECT_EQ(ValuesOf(desktopAfter), sc.desktopAfter) << sc.label;
    }
    // Record by record: a record kept on either side after a merge has the same id and value on both.
    if (sc.method == kSynchronize && !sc.deleteDesktopRows) {
      EXPECT_EQ(deviceAfter, desktopAfter) << sc.label;
      for (const auto& [id, value] : deviceAfter)
        EXPECT_TRUE(deviceBefore.count(id) || desktopBefore.count(id)) << sc.label << " " << id;
    }
    std::vector<std::string> expected = {
        "Corvalin note: database 'Orders' is using it's own custom Tidewell entry. Default Palm conduit setting may "
        "be ignored"};
    expected.insert(expected.end(), sc.warnings.begin(), sc.warnings.end());
    EXPECT_EQ(run.lines, expected) << sc.label;
    // The run log says what went which way.
    ASSERT_EQ(run.traffic.size(), 1u) << sc.label;
    if (sc.method == kSynchronize) {
      EXPECT_EQ(run.traffic[0],
                "Corvalin records of 'Orders': sent to the handheld 1 new, 1 changed, 1 deleted; received from the "
                "handheld 1 new, 1 changed, 1 deleted")
          << sc.label;
    }
    EXPECT_EQ(TreeOf(partner + "/backup"), (std::vector<std::string>{"Orders desktop # 2007-03-15 14-20-00.PDB",
                                                                    "Orders handheld # 2007-03-15 14-20-00.PDB"}))
        << sc.label;
    EXPECT_EQ(RecordsOf(partner + "/backup/Orders desktop # 2007-03-15 14-20-00.PDB"), desktopBefore) << sc.label;
    EXPECT_EQ(RecordsOf(partner + "/backup/Orders handheld # 2007-03-15 14-20-00.PDB"), deviceBefore) << sc.label;
    EXPECT_EQ(SyncDbRows(), ExpectedRows()) << sc.label;
    EXPECT_EQ(run.synced, std::vector<std::string>{"Orders"}) << sc.label;
    clock.Set(At(2007, 3, 15, 14, 0, 0));
  }
}

TEST_F(SlowSyncTest, EntryMethodsAndRefusals) {
  // dktohh without a desktop file: handled as handheld to desktop.
  {
    device->File(devicePath, Base(), 1000000);
    MultiSyncSettings settings;
    ASSERT_TRUE(settings.Load());
    Entry(settings, kDesktopOverwritesHandheld);
    ASSERT_TRUE(settings.Save());
    const Run run = RunOnce();
    EXPECT_EQ(ValuesOf(RecordsOf(desktop)), (std::vector<std::string>{"A0", "B0", "C0", "D0"}));
    EXPECT_EQ(run.synced, std::vector<std::string>{"Orders"});
  }
  // dktohh with a desktop file: the device copy is replaced, after a backup of the desktop file.
  {
    Edit(desktop, {{"A0", "A-dk"}}, {}, nullptr, 2000000);
    const Run run = RunOnce();
    EXPECT_EQ(ValuesOf(RecordsOf(DeviceLocal())), (std::vector<std::string>{"A-dk", "B0", "C0", "D0"}));
    EXPECT_EQ(run.lines.back(), "Corvalin warning: The handheld database 'Orders' has been replaced with the "
                                "corresponding desktop database, since 'desktop overwrites handheld' is set for this "
                                "database");
    EXPECT_EQ(TreeOf(partner + "/backup"), std::vector<std::string>{"Orders desktop # 2007-03-15 14-00-00.PDB"});
  }
  // hhtodk: the desktop copy is replaced, no backup.
  {
    fs::remove_all(partner + "/backup");
    MultiSyncSettings settings;
    ASSERT_TRUE(settings.Load());
    settings.GetEntry(0)->syncMethod = kHandheldOverwritesDesktop;
    ASSERT_TRUE(settings.Save());
    Edit(DeviceLocal(), {{"B0", "B-hh"}}, {}, nullptr, 3000000);
    const Run run = RunOnce();
    EXPECT_EQ(ValuesOf(RecordsOf(desktop)), (std::vector<std::string>{"A-dk", "B-hh", "C0", "D0"}));
    EXPECT_EQ(run.lines.back(), "Corvalin warning: The desktop database 'Orders' has been replaced with the "
                                "corresponding handheld database, since 'handheld overwrites desktop' is set for this "
                                "database");
    EXPECT_FALSE(fs::exists(partner + "/backup"));
  }
  // do_nothing: a warning and nothing else.
  {
    MultiSyncSettings settings;
    ASSERT_TRUE(settings.Load());
    settings.GetEntry(0)->syncMethod = kDoNothing;
    ASSERT_TRUE(settings.Save());
    Edit(DeviceLocal(), {{"C0", "C-hh"}}, {}, nullptr, 4000000);
    const std::string before = ReadFileText(desktop);
    const Run run = RunOnce();
    EXPECT_EQ(run.lines, std::vector<std::string>{"Corvalin warning: database 'Orders' is being skipped since it's "
                                                  "Tidewell settings indicate to skip it"});
    EXPECT_EQ(ReadFileText(desktop), before);
    EXPECT_TRUE(run.synced.empty());
  }
}

TEST_F(SlowSyncTest, OldVersionAndBackupFlagsOff) {
  const std::string base = Base();
  device->File(devicePath, base, 1000000);
  device->Write(desktop, base);
  Edit(desktop, {}, {}, [](CorvalinPDB& db) { EditLayout(db, [](auto& layout) { layout.infoLevel = 2; }); });
  Run run = RunOnce();
  EXPECT_EQ(run.lines, (std::vector<std::string>{"Corvalin error syncing 'Orders':",
                                                 "    - The desktop database is not a Corvalin version 3.0 or higher"}));
  EXPECT_EQ(device->Read(devicePath), base);
  EXPECT_TRUE(run.synced.empty());
  EXPECT_FALSE(fs::exists(install + "/syncdb.dat") && !SyncDbRows().empty());

  Edit(desktop, {{"A0", "A-dk"}}, {}, [](CorvalinPDB& db) {
    EditLayout(db, [](auto& layout) {
      layout.infoLevel = 3;
      layout.backup = 0;
    });
  });
  Edit(DeviceLocal(), {{"B0", "B-hh"}}, {}, [](CorvalinPDB& db) { EditLayout(db, [](auto& layout) { layout.backup = 0; }); });
  const std::string deviceBytes = device->Read(devicePath);
  const std::string desktopBytes = ReadFileText(desktop);
  run = RunOnce();
  EXPECT_EQ(run.lines, std::vector<std::string>{"Corvalin warning: 'Backup on hotsync' unset for both the desktop and "
                                                "handheld database. Database 'Orders' not being synchronized"});
  EXPECT_EQ(device->Read(devicePath), deviceBytes);
  EXPECT_EQ(ReadFileText(desktop), desktopBytes);
  EXPECT_FALSE(fs::exists(partner + "/backup"));
}

TEST_F(SlowSyncTest, ChangedFieldLayoutTheNewerCopyWins) {
  struct Case {
    const char* label;
    int64_t desktopTime, deviceTime;
    bool handheldWins;
  };
  for (const Case& c : {Case{"desktop newer", 3000000, 2000000, false}, Case{"handheld newer", 2000000, 3000000, true},
                        Case{"equal", 2000000, 2000000, true}}) {
    fs::remove_all(partner);
    fs::create_directories(partner);
    fs::remove(install + "/syncdb.dat");
    device->File(devicePath, Base(), c.deviceTime);
    device->Write(desktop, Base(kFieldInteger));  // another database id and layout
    Edit(desktop, {{"A0", "A-dk"}}, {}, nullptr, c.desktopTime);
    DeviceFixture::SetTime(DeviceLocal(), c.deviceTime);
    const Records deviceBefore = RecordsOf(DeviceLocal());
    const Records desktopBefore = RecordsOf(desktop);
    const Run run = RunOnce();
    const Records winner = c.handheldWins ? deviceBefore : desktopBefore;
    EXPECT_EQ(RecordsOf(DeviceLocal()), winner) << c.label;
    EXPECT_EQ(RecordsOf(desktop), winner) << c.label;
    EXPECT_EQ(run.lines.back(),
              std::string("Corvalin warning: The ") + (c.handheldWins ? "desktop" : "handheld") +
                  " database 'Orders' has been replaced with the corresponding " +
                  (c.handheldWins ? "handheld" : "desktop") + " database, since the structure of the database has changed")
        << c.label;
    EXPECT_EQ(SyncDbRows(), ExpectedRows()) << c.label;
  }
}

TEST_F(SlowSyncTest, FilesOfAnotherCreatorArePassedBySilently) {
  std::string forms(78, '\0');
  std::memcpy(&forms[0], "Orders_CVF", 10);
  std::memcpy(&forms[60], "DATACVFM", 8);
  device->File("\\My Documents\\Corvalin\\Orders_CVF.PDB", forms, 1000000);
  const Run run = RunOnce();
  EXPECT_EQ(ReadFileText(partner + "/Orders_CVF.pdb"), forms);  // copied as the newer forms data file
  EXPECT_TRUE(run.lines.empty());
  EXPECT_TRUE(run.synced.empty());
}

TEST_F(SlowSyncTest, AFailedDesktopSaveLeavesTheDeviceCopyAlone) {
  TwoEditedCopies();
  const std::string deviceBytes = device->Read(devicePath);
  ::chmod(desktop.c_str(), 0444);  // the engine does not replace a write-protected file
  const Run run = RunOnce();
  ::chmod(desktop.c_str(), 0644);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"Corvalin error syncing 'Orders':",
                                                 "    - Could not save Database to desktop destination: " + desktop +
                                                     " (the file or its folder may not be written: Permission denied)"}));
  EXPECT_EQ(device->Read(devicePath), deviceBytes);
  EXPECT_TRUE(run.synced.empty());
}

// ---- Other writers of the two files, exact change detection, same-minute edits ----

// A writer of one database file as every other program writes it: held, read, one record appended,
// saved, let go; the values it reported written.
class LoopWriter {
 public:
  LoopWriter(std::string path, std::string prefix) : path_(std::move(path)), prefix_(std::move(prefix)) {
    thread_ = std::thread([this] {
      for (int i = 0; !stop_.load(); ++i) {
        std::unique_ptr<FileLock> hold;
        if (HoldFileForChange(EngineFiles(), path_, 10000, &hold) != 0) continue;
        CorvalinPDB db;
        if (!OpenPath(db, path_.c_str(), 1).ok) continue;
        std::vector<uint8_t> b(db.FullRecordSize());
        InitRecordBuffer(b.data(), db, b.size());
        const std::string value = prefix_ + std::to_string(i);
        SetFieldValue(0, value.c_str(), b.data(), db);
        if (db.AddRecord(b.data()) != 1) continue;
        db.SetModified(1);
        if (db.Save().ok) {
          const std::lock_guard<std::mutex> guard(lock_);
          written_.push_back(value);
          wrote_.notify_all();
        }
        hold.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // Returns once the writer has written its first record, however long the machine takes to get there
  // (false only where it never does: the bound ends a hang).
  bool WaitForTheFirstWrite() {
    std::unique_lock<std::mutex> guard(lock_);
    return wrote_.wait_for(guard, std::chrono::minutes(2), [this] { return !written_.empty(); });
  }
  // Ends the loop; what was written.
  std::vector<std::string> Stop() {
    stop_.store(true);
    thread_.join();
    return written_;
  }

 private:
  std::string path_, prefix_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable wrote_;
  std::vector<std::string> written_;
  std::thread thread_;
};

// The case that lost writes: programs appending to both copies while syncs run. Every write a writer
// reported is in both copies after a final sync.
TEST_F(SlowSyncTest, WritersOfEitherCopyLoseNothingToTheSync) {
  TwoEditedCopies();
  // The writers draw record ids as two programs do, each from the system-seeded source. The test's
  // counting source repeats every 32,768 values, and with the pinned clock and both copies' serials in
  // step a repeat gives two new records one identity, which the merge rightly takes as one record.
  SetEngineRandom(nullptr);
  LoopWriter desktopWriter(desktop, "dk"), deviceWriter(DeviceLocal(), "hh");
  // Both write while the syncs run, from before the first on.
  EXPECT_TRUE(desktopWriter.WaitForTheFirstWrite());
  EXPECT_TRUE(deviceWriter.WaitForTheFirstWrite());
  std::string history;  // every run's log lines, shown when a write is missing
  const auto logged = [&history](const Run& run) {
    history += "--- run\n";
    for (const std::string& line : run.lines) history += line + "\n";
  };
  for (int i = 0; i < 6; ++i) {
    const Run run = RunOnce();
    logged(run);
    EXPECT_TRUE(run.failed.empty()) << (run.lines.empty() ? "" : run.lines.back());
  }
  const std::vector<std::string> desktopWrites = desktopWriter.Stop();
  const std::vector<std::string> deviceWrites = deviceWriter.Stop();
  EXPECT_GT(desktopWrites.size(), 0u);
  EXPECT_GT(deviceWrites.size(), 0u);
  logged(RunOnce());
  const std::vector<std::string> onDesktop = ValuesOf(RecordsOf(desktop));
  const std::vector<std::string> onDevice = ValuesOf(RecordsOf(DeviceLocal()));
  EXPECT_EQ(onDesktop, onDevice);
  for (const std::vector<std::string>* writes : {&desktopWrites, &deviceWrites})
    for (const std::string& value : *writes) {
      EXPECT_TRUE(std::binary_search(onDesktop.begin(), onDesktop.end(), value)) << value << " lost on the desktop";
      EXPECT_TRUE(std::binary_search(onDevice.begin(), onDevice.end(), value)) << value << " lost on the device";
    }
  if (HasFailure()) ADD_FAILURE() << "the runs' logs:\n" << history;
}

// A file another program keeps held for the whole wait: that database alone is refused, with a message
// naming it, and counts as failed; the next run synchronises it.
TEST_F(SlowSyncTest, AFileHeldPastTheWaitIsRefusedAlone) {
  TwoEditedCopies();
  holdWaitMs = 50;
  for (const bool deviceSide : {false, true}) {
    SCOPED_TRACE(deviceSide ? "device" : "desktop");
    std::unique_ptr<FileLock> held;
    ASSERT_EQ(HoldFileForChange(EngineFiles(), deviceSide ? DeviceLocal() : desktop, 0, &held), 0);
    const std::string deviceBefore = device->Read(devicePath), desktopBefore = ReadFileText(desktop);
    const Run run = RunOnce();
    EXPECT_EQ(run.failed, std::vector<std::string>{"Orders"});
    EXPECT_TRUE(run.synced.empty());
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0], "Corvalin error syncing 'Orders':");
    if (deviceSide)
      EXPECT_EQ(run.lines[1], "    - The database was not synchronized this time: another program is writing the "
                              "device file '\\My Documents\\Corvalin\\Orders.pdb' and kept it for the whole wait");
    else
      EXPECT_EQ(run.lines[1], "    - The desktop file '" + desktop + "' is being written by another program, which "
                              "kept it for more than 50 ms; the database was not synchronized this time");
    EXPECT_EQ(device->Read(devicePath), deviceBefore);
    EXPECT_EQ(ReadFileText(desktop), desktopBefore);
  }
  const Run run = RunOnce();
  EXPECT_EQ(run.synced, std::vector<std::string>{"Orders"});
  EXPECT_EQ(ValuesOf(RecordsOf(desktop)), kMerged);
  EXPECT_EQ(RecordsOf(desktop), RecordsOf(DeviceLocal()));
}

// Clearing the desktop file after the merge ("Delete desktop records after sync") is a change of the file
// the save put in place: another program holding that file keeps the run from clearing it, and the run
// says so; neither copy loses the merged records.
TEST_F(SlowSyncTest, ClearingTheDesktopWaitsForAnotherWritersHold) {
  TwoEditedCopies();
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  Entry(settings, kSynchronize)->deleteDesktopRows = true;
  ASSERT_TRUE(settings.Save());
  holdWaitMs = 50;
  FaultyDevice faulty(*folderDevice);
  faulty.HoldAt("Rename");  // the device copy's rename, after the desktop file was saved
  Run run;
  std::thread sync([&] { run = RunOnce(0, &faulty); });
  faulty.WaitUntilHeld();
  std::unique_ptr<FileLock> held;
  ASSERT_EQ(HoldFileForChange(EngineFiles(), desktop, 0, &held), 0);
  faulty.Release();
  sync.join();
  EXPECT_EQ(ValuesOf(RecordsOf(desktop)), kMerged);
  EXPECT_EQ(ValuesOf(RecordsOf(DeviceLocal())), kMerged);
  EXPECT_EQ(run.failed, std::vector<std::string>{"Orders"});
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(), "    - The desktop file '" + desktop + "' is being written by another program, which "
                              "kept it for more than 50 ms; the database was not synchronized this time");
  held.reset();
  // Once the other program is done, the next run clears it.
  const Run next = RunOnce();
  EXPECT_TRUE(next.failed.empty());
  EXPECT_TRUE(RecordsOf(desktop).empty());
  EXPECT_EQ(ValuesOf(RecordsOf(DeviceLocal())), kMerged);
}

// A stop asked while another program holds a file ends the wait for it at once (the wait here is far
// longer than the test may take): the database is not synchronized, does not count as failed, and the
// log says the run was stopped while it waited; neither file changes.
TEST_F(SlowSyncTest, AStopEndsTheWaitForAHeldFile) {
  TwoEditedCopies();
  holdWaitMs = 600000;
  stopBeforeDatabases = true;
  for (const bool deviceSide : {false, true}) {
    SCOPED_TRACE(deviceSide ? "device" : "desktop");
    std::unique_ptr<FileLock> held;
    ASSERT_EQ(HoldFileForChange(EngineFiles(), deviceSide ? DeviceLocal() : desktop, 0, &held), 0);
    const std::string deviceBefore = device->Read(devicePath), desktopBefore = ReadFileText(desktop);
    const Run run = RunOnce();
    EXPECT_TRUE(run.failed.empty());
    EXPECT_TRUE(run.synced.empty());
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], "The run was stopped while it waited for " +
                                (deviceSide ? std::string("the device file of 'Orders'") : "'" + desktop + "'") +
                                ", which another program was writing; the database was not synchronized");
    EXPECT_EQ(device->Read(devicePath), deviceBefore);
    EXPECT_EQ(ReadFileText(desktop), desktopBefore);
  }
}

// A change is seen however close in time it came: the same second with other nanoseconds, or the same
// time and size in a new file.
TEST_F(SlowSyncTest, AChangeWithinTheSameSecondIsSeen) {
  device->File(devicePath, Base(), 1000000);
  RunOnce();
  ASSERT_TRUE(RunOnce().synced.empty());
  auto timeOf = [](const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim;
  };
  auto setTime = [](const std::string& path, struct timespec t) {
    const struct timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  // The desktop file replaced by one of the same size, given the old file's exact time.
  struct timespec was = timeOf(desktop);
  Edit(desktop, {{"A0", "A9"}}, {});
  setTime(desktop, was);
  EXPECT_EQ(RunOnce().synced, std::vector<std::string>{"Orders"});
  EXPECT_EQ(ValuesOf(RecordsOf(DeviceLocal())), (std::vector<std::string>{"A9", "B0", "C0", "D0"}));
  // The device file within the same second as it had.
  was = timeOf(DeviceLocal());
  Edit(DeviceLocal(), {{"B0", "B9"}}, {});
  was.tv_nsec = was.tv_nsec >= 500000000 ? was.tv_nsec - 300 : was.tv_nsec + 300;
  setTime(DeviceLocal(), was);
  EXPECT_EQ(RunOnce().synced, std::vector<std::string>{"Orders"});
  EXPECT_EQ(ValuesOf(RecordsOf(desktop)), (std::vector<std::string>{"A9", "B9", "C0", "D0"}));
  EXPECT_TRUE(RunOnce().synced.empty());
}

// An edit within the minute of the record's last change (its stamp stays) reaches the other copy, from
// either side; one on both sides is decided by the conflict rule (the desktop's) and said so.
TEST_F(SlowSyncTest, SameMinuteEditsOnEitherSideArrive) {
  TwoEditedCopies();
  RunOnce();
  // A first edit, then a second one within the same minute (the clock stands still).
  Edit(DeviceLocal(), {{"A-hh", "A1"}}, {});
  RunOnce();
  EXPECT_EQ(ValuesOf(RecordsOf(desktop)), (std::vector<std::string>{"A1", "B-dk", "H-new", "K-new"}));
  struct Case {
    const char* label;
    bool onDevice, onDesktop;
    std::vector<std::string> after;
    const char* traffic;
  };
  const Case cases[] = {
      {"device", true, false, {"A2-device", "B-dk", "H-new", "K-new"},
       "sent to the handheld 0 new, 0 changed, 0 deleted; received from the handheld 0 new, 1 changed, 0 deleted"},
      {"desktop", false, true, {"A3-desktop", "B-dk", "H-new", "K-new"},
       "sent to the handheld 0 new, 1 changed, 0 deleted; received from the handheld 0 new, 0 changed, 0 deleted"},
      {"both", true, true, {"A4-desktop", "B-dk", "H-new", "K-new"},
       "sent to the handheld 0 new, 1 changed, 0 deleted; received from the handheld 0 new, 0 changed, 0 deleted; 1 "
       "changed on both sides, decided by the conflict rule (the later change kept, the desktop's when both are of "
       "the same minute)"},
  };
  std::string current = "A1";
  int n = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.onDevice) Edit(DeviceLocal(), {{current, "A" + std::to_string(n) + "-device"}}, {});
    if (c.onDesktop) Edit(desktop, {{current, "A" + std::to_string(n) + "-desktop"}}, {});
    const Run run = RunOnce();
    EXPECT_EQ(run.synced, std::vector<std::string>{"Orders"});
    EXPECT_EQ(ValuesOf(RecordsOf(desktop)), c.after);
    EXPECT_EQ(RecordsOf(DeviceLocal()), RecordsOf(desktop));
    ASSERT_EQ(run.traffic.size(), 1u);
    EXPECT_EQ(run.traffic[0], std::string("Corvalin records of 'Orders': ") + c.traffic);
    current = c.after[0];
    ++n;
  }
}

// The digests of a database: what was kept is known again; a file cut short or with a byte changed knows
// nothing (the stamps alone then decide), and no record of another database is mixed in.
TEST_F(SlowSyncTest, RecordDigestsKnowNothingFromADamagedFile) {
  const std::string scratch = root + "/digests.pdb";
  DeviceFixture::Write(scratch, Base());
  CorvalinPDB db;
  ASSERT_TRUE(OpenPath(db, scratch.c_str(), 1).ok);
  ASSERT_TRUE(SyncedRecords().Save(partner, desktop, db));
  const std::string file = SyncedRecords::FileOf(partner, desktop);
  const std::string bytes = ReadFileText(file);
  RecordSyncHeader header;
  ASSERT_EQ(db.GetRecordHeader(1, &header), 1);
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(1, &size);
  std::vector<uint8_t> changed(image, image + size);
  changed.back() ^= 1;
  struct Case {
    const char* label;
    std::string fileBytes;
    bool known;
  };
  std::string flipped = bytes;
  flipped[30] ^= 0x10;
  const Case cases[] = {{"intact", bytes, true},
                        {"cut short", bytes.substr(0, bytes.size() - 1), false},
                        {"a byte changed", flipped, false},
                        {"empty", "", false}};
  for (const Case& c : cases) {
    DeviceFixture::Write(file, c.fileBytes);
    SyncedRecords digests;
    EXPECT_EQ(digests.Load(partner, desktop), c.known) << c.label;
    EXPECT_EQ(digests.Count(), c.known ? 8u : 0u) << c.label;  // each record by its key, and its key by its fields
    EXPECT_FALSE(digests.Changed(header, image, size)) << c.label;
    EXPECT_EQ(digests.Changed(header, changed.data(), size), c.known) << c.label;
  }
  SyncedRecords other;
  EXPECT_FALSE(other.Load(partner, desktop + ".other"));
}

// A desktop copy whose name differs from the device file's in letter case is that database's copy: one
// file, never two.
TEST_F(SlowSyncTest, ADesktopCopyOfAnotherLetterCaseIsTheOne) {
  TwoEditedCopies();
  const std::string upper = partner + "/ORDERS.PDB";
  fs::rename(desktop, upper);
  const Run run = RunOnce();
  EXPECT_EQ(run.synced, std::vector<std::string>{"Orders"});
  EXPECT_FALSE(fs::exists(desktop));
  EXPECT_EQ(ValuesOf(RecordsOf(upper)), kMerged);
  EXPECT_EQ(RecordsOf(upper), RecordsOf(DeviceLocal()));
  EXPECT_TRUE(RunOnce().synced.empty());
}

// What killed writers left beside the two copies goes with the run (the run lists each folder once for
// all its databases); another file's leftovers stay.
TEST_F(SlowSyncTest, LeftoversOfKilledWritersOfEitherCopyAreRemoved) {
  TwoEditedCopies();
  const std::vector<std::string> leftovers = {desktop + ".99999999-1.tmp", partner + "/Other.pdb.99999999-2.tmp",
                                              DeviceLocal() + ".99999999-3.tmp"};
  for (const std::string& path : leftovers) WriteFileBytes(path, {'x'});
  const Run run = RunOnce();
  EXPECT_EQ(run.synced, std::vector<std::string>{"Orders"});
  EXPECT_EQ(ValuesOf(RecordsOf(desktop)), kMerged);
  EXPECT_FALSE(fs::exists(leftovers[0]));
  EXPECT_TRUE(fs::exists(leftovers[1]));
  EXPECT_FALSE(fs::exists(leftovers[2]));
}

// ---- What the device holds that is no database to synchronise, and device failures ----

TEST_F(SlowSyncTest, DeviceFilesThatCannotBeDatabasesArePassedOverByName) {
  const std::string folder = device->Local("\\My Documents\\Corvalin");
  fs::create_directories(folder);
  device->File(devicePath, Base(), 1000000);
  // A name that would climb out of the folder, one that is not UTF-8, a file larger than any database, a
  // file of another kind, and one of ours larger than its record count allows.
  DeviceFixture::Write(folder + "/..\\evil.pdb", Base());
  DeviceFixture::Write(folder + "/bad\xff.pdb", Base());
  {
    const int fd = ::open((folder + "/Huge.pdb").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 5000000000LL), 0);  // sparse: nothing written
    ::close(fd);
  }
  DeviceFixture::Write(folder + "/Other.pdb", std::string(300000, 'x'));
  // A named pipe and a link to one (a device holds neither): named, and never waited on.
  ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
  fs::create_symlink(root + "/pipe", folder + "/Linked.pdb");
  ASSERT_EQ(::mkfifo((folder + "/Pipe.pdb").c_str(), 0600), 0);
  std::string claimsOne = Base();
  claimsOne[76] = 0;
  claimsOne[77] = 1;  // one record, in a file of 300,000 bytes
  claimsOne.resize(300000, '\0');
  DeviceFixture::Write(folder + "/Claims.pdb", claimsOne);
  // Files with a believable header whose record list does not fit the file: cut short in the records,
  // garbage after the records, a list pointing into the header, and a 3 GB sparse file whose header is
  // a real database's claiming 65,535 records. Each is judged from its header and list alone.
  const std::string base = Base();
  const uint32_t lastOffset = DecodeBE32(reinterpret_cast<const uint8_t*>(base.data()) + 78 +
                                         8 * (base[76] * 256 + static_cast<uint8_t>(base[77]) - 1));
  DeviceFixture::Write(folder + "/Cut.pdb", base.substr(0, lastOffset - 3));
  DeviceFixture::Write(folder + "/Garbage.pdb", base + std::string(70000, 'g'));
  std::string intoHeader = base;
  EncodeBE32(reinterpret_cast<uint8_t*>(intoHeader.data()) + 78 + 8 * 3, 40);
  DeviceFixture::Write(folder + "/IntoHeader.pdb", intoHeader);
  {
    std::string claimsMany = base;
    claimsMany[76] = static_cast<char>(0xFF);
    claimsMany[77] = static_cast<char>(0xFF);
    DeviceFixture::Write(folder + "/Sparse.pdb", claimsMany);
    ASSERT_EQ(::truncate((folder + "/Sparse.pdb").c_str(), 3000000000LL), 0);  // sparse: nothing written
  }
  const Run run = RunOnce();
  EXPECT_EQ(run.synced, std::vector<std::string>{"Orders"});
  EXPECT_TRUE(run.failed.empty());
  const std::vector<std::string> expected = {
      "Corvalin warning: The device file '\\My Documents\\Corvalin\\..\\evil.pdb' was passed over: its name holds "
      "'\\', which separates folders on the device",
      "Corvalin warning: The device file 'bad\\xFF.pdb' in '\\My Documents\\Corvalin\\' was passed over: its name is "
      "not valid UTF-8",
      "Corvalin warning: The device file '\\My Documents\\Corvalin\\Huge.pdb' was passed over: it is 5,000,000,000 "
      "bytes, larger than any Corvalin database can be (4,294,967,295 bytes)",
      "Corvalin warning: the device file '\\My Documents\\Corvalin\\Claims.pdb' was passed over: it is 300,000 bytes, "
      "larger than a Corvalin database of 1 records can be (196,712 bytes)",
      "Corvalin warning: the device file '\\My Documents\\Corvalin\\Cut.pdb' was passed over: it is damaged: record "
      "105 "
      "starts at byte " +
          Grouped(lastOffset) + ", past the end of the file (" + Grouped(lastOffset - 3) + " bytes)",
      "Corvalin warning: the device file '\\My Documents\\Corvalin\\Garbage.pdb' was passed over: it is damaged: its "
      "last record (105) would be " +
          Grouped(base.size() + 70000 - lastOffset) +
          " bytes long (the file ends there); a "
          "record is at most 65,535 bytes, so the file holds something else after its records",
      "Corvalin warning: the device file '\\My Documents\\Corvalin\\IntoHeader.pdb' was passed over: it is damaged: "
      "record 3 starts at byte 40, inside the header and record list (which end at byte 926)",
      "Corvalin warning: the device file '\\My Documents\\Corvalin\\Sparse.pdb' was passed over: it is damaged: record "
      "0 starts at byte " +
          Grouped(DecodeBE32(reinterpret_cast<const uint8_t*>(base.data()) + 78)) +
          ", inside the header and record list (which end at byte 524,358)",
      "Corvalin warning: the device file '\\My Documents\\Corvalin\\Other.pdb' was passed over: it is not a Corvalin "
      "database",
      "Corvalin warning: The device file 'Linked.pdb' in '\\My Documents\\Corvalin\\' was passed over: it is a link, "
      "which a device does not hold",
      "Corvalin warning: The device file 'Pipe.pdb' in '\\My Documents\\Corvalin\\' was passed over: it is not a "
      "regular file (a device or a pipe)",
  };
  std::vector<std::string> lines = run.lines;
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(lines, sorted);
  for (const char* name : {"Huge", "Other", "Cut", "Garbage", "IntoHeader", "Sparse", "Claims"})
    EXPECT_FALSE(fs::exists(partner + "/" + name + ".pdb")) << name;
}

// A device file whose header and record list are sound but whose layout does not decode is not
// synchronised: the log names the device file and the cause, and nothing reaches the desktop.
TEST_F(SlowSyncTest, ADeviceFileThatDoesNotDecodeIsNamedWithItsCause) {
  std::string damaged = Base();
  auto* bytes = reinterpret_cast<uint8_t*>(damaged.data());
  EncodeBE32(bytes + 78 + 8, DecodeBE32(bytes + 78) + 100);  // record 0 ends after 100 bytes
  device->File(devicePath, damaged, 1000000);
  const Run run = RunOnce();
  // Judged before it is copied: passed over with the cause, like any file that is no database to merge.
  EXPECT_TRUE(run.failed.empty());
  const std::string expected =
      "the device file '\\My Documents\\Corvalin\\Orders.pdb' was passed over: it is damaged: its layout (record 0) "
      "is 100 bytes long, cut short (it is 35,852 bytes)";
  EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [&](const std::string& line) {
    return line.find(expected) != std::string::npos;
  })) << ::testing::PrintToString(run.lines);
  EXPECT_FALSE(fs::exists(desktop));
}

// The table of hostile files (those a device can list) as the device file of a database: none is ever
// taken in (no desktop copy is
// written), each is named with the engine's cause, nothing is read whole, and the device file stays as it
// was.
TEST_F(SlowSyncTest, HostileDeviceFilesAreNeverTakenIn) {
  const std::string base = Base();
  const std::string hostileFolder = root + "/hostile-device";
  const std::vector<hostile::HostileFile> cases = hostile::MakeHostileFiles(hostileFolder, base);
  const long peak = hostile::PeakMemoryKb();
  for (const hostile::HostileFile& c : cases) {
    // The device's name is its own; a device lists its files only (no pipes, links or folders).
    if (!c.skip.empty() || c.label == "name with a line break" || !fs::is_regular_file(fs::symlink_status(c.path)))
      continue;
    SCOPED_TRACE(c.label);
    device->File(devicePath, base, 1000000);
    std::error_code ignored;
    fs::remove_all(desktop, ignored);
    fs::remove_all(DeviceLocal(), ignored);
    fs::rename(c.path, DeviceLocal());
    const auto before = hostile::FolderState(fs::path(DeviceLocal()).parent_path().string());
    const double start = hostile::ProcessorSeconds();
    const Run run = RunOnce();
    EXPECT_LT(hostile::ProcessorSeconds() - start, hostile::kSecondsLimit);
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(),
                            [&](const std::string& line) {
                              return line.find("Orders.pdb'") != std::string::npos &&
                                     line.find(c.cause) != std::string::npos;
                            }))
        << ::testing::PrintToString(run.lines);
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_EQ(hostile::FolderState(fs::path(DeviceLocal()).parent_path().string()), before);
    fs::rename(DeviceLocal(), c.path);
  }
  EXPECT_LT(hostile::PeakMemoryKb() - peak, hostile::kMemoryLimitKb);
  hostile::ReleaseHostileFiles(cases);
}

// The table of odd files as the device file of a database the desktop does not hold yet: each arrives on
// the desktop with the records every program reads in it (records marked deleted are deletions, not
// records). A device copy whose records are all marked deleted, beside a desktop copy of those records,
// deletes them on the desktop too.
TEST_F(SlowSyncTest, OddDeviceFilesArriveWithTheRecordsEveryProgramReads) {
  const std::string base = Base();
  for (const hostile::OddFile& c : hostile::MakeOddFiles(root + "/odd-device", base)) {
    SCOPED_TRACE(c.label);
    std::error_code ignored;
    fs::remove_all(desktop, ignored);
    fs::remove_all(DeviceLocal(), ignored);
    device->File(devicePath, ReadFileText(c.path), 1000000);
    const Run run = RunOnce();
    EXPECT_EQ(run.results, std::vector<bool>{true}) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(RecordsOf(desktop).size(), c.records);
  }

  std::string deleted;
  for (const hostile::OddFile& c : hostile::MakeOddFiles(root + "/odd-device", base))
    if (c.label == "every record marked deleted") deleted = ReadFileText(c.path);
  std::error_code ignored;
  fs::remove_all(desktop, ignored);
  fs::remove_all(DeviceLocal(), ignored);
  device->File(devicePath, base, 1000000);
  ASSERT_EQ(RunOnce().results, std::vector<bool>{true});
  ASSERT_EQ(RecordsOf(desktop).size(), 4u);
  clock.Advance(600);
  device->File(devicePath, deleted, 2000000);
  const Run run = RunOnce();
  EXPECT_EQ(run.results, std::vector<bool>{true}) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(RecordsOf(desktop).size(), 0u);
  EXPECT_EQ(RecordsOf(DeviceLocal()).size(), 0u);
}

// What a device copy was read with otherwise than stored is said in the run log, in the engine's words
// naming the device file, and the traffic line does not call it whole.
TEST_F(SlowSyncTest, WhatTheDeviceCopyWasReadWithIsSaid) {
  const std::string base = Base();
  for (const hostile::OddFile& c : hostile::MakeOddFiles(root + "/odd-said", base)) {
    if (c.warning.empty()) continue;
    SCOPED_TRACE(c.label);
    std::error_code ignored;
    fs::remove_all(desktop, ignored);
    fs::remove_all(DeviceLocal(), ignored);
    device->File(devicePath, ReadFileText(c.path), 1000000);
    const Run run = RunOnce();
    ASSERT_EQ(run.results, std::vector<bool>{true}) << ::testing::PrintToString(run.lines);
    const std::string said = "Corvalin warning: The device file '" + devicePath + "' " + c.warning;
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [&](const std::string& line) { return line.rfind(said, 0) == 0; }),
              1)
        << ::testing::PrintToString(run.lines);
    ASSERT_EQ(run.traffic.size(), 1u);
    EXPECT_NE(run.traffic[0].find("received from the handheld as the warnings above say (not whole)"), std::string::npos)
        << run.traffic[0];
  }
}

namespace {

// The field 1 values of a database file, sorted, and the number of distinct record keys among them.
std::pair<std::vector<std::string>, size_t> ValuesAndKeys(const std::string& path) {
  CorvalinPDB db;
  std::vector<std::string> values;
  std::set<std::string> keys;
  if (!OpenPath(db, path.c_str(), 1).ok) return {{"<unreadable>"}, 0};
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    char text[256] = {};
    GetFieldText(db, i, 0, text, sizeof text, 0);
    values.push_back(text);
    RecordSyncHeader h;
    if (db.GetRecordHeader(i, &h) == 1)
      keys.insert(std::string(reinterpret_cast<const char*>(h.id), 8) + std::to_string(h.created & 0xFFFFFF) + "/" +
                  std::to_string(h.serial));
  }
  std::sort(values.begin(), values.end());
  return {values, keys.size()};
}

// The base with record B0's sync header made A0's (a writer that copied a record with its header).
std::string WithSharedKey(const std::string& base) {
  std::string gap;
  std::vector<hostile::FileRecord> records = hostile::FileRecords(base, &gap);
  records[hostile::kFixedRecords + 1].bytes.replace(0, 23, records[hostile::kFixedRecords].bytes.substr(0, 23));
  return hostile::FileWithRecords(base, records, gap);
}

}  // namespace

// Two records of one record key are kept apart through the sync: arriving on a desktop that has no copy,
// and met on both sides (as an earlier sync left them), each record stays once on each side, with a key
// of its own, the log says so, and a later sync changes nothing of that.
TEST_F(SlowSyncTest, RecordsSharingOneKeyAreKeptApart) {
  const std::string base = Base();
  const std::string shared = WithSharedKey(base);
  const std::vector<std::string> values = {"A0", "B0", "C0", "D0"};
  for (const bool bothSides : {false, true}) {
    SCOPED_TRACE(bothSides ? "on both sides" : "on the device, no desktop copy");
    std::error_code ignored;
    fs::remove_all(desktop, ignored);
    device->File(devicePath, shared, 1000000);
    if (bothSides) device->Write(desktop, shared);
    clock.Advance(600);
    if (bothSides) Edit(desktop, {{"C0", "C-dk"}}, {});
    clock.Advance(600);
    const Run run = RunOnce();
    ASSERT_EQ(run.results, std::vector<bool>{true}) << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [](const std::string& line) {
      return line.find("Records of 'Orders' paired: ") != std::string::npos &&
             line.find("record(s) given a record key") != std::string::npos;
    })) << ::testing::PrintToString(run.lines);
    std::vector<std::string> expected = values;
    if (bothSides) expected = {"A0", "B0", "C-dk", "D0"};
    EXPECT_EQ(ValuesAndKeys(desktop), std::make_pair(expected, size_t{4}));
    EXPECT_EQ(ValuesAndKeys(DeviceLocal()), std::make_pair(expected, size_t{4}));
    // A change on the device afterwards: still four records on each side.
    clock.Advance(600);
    Edit(DeviceLocal(), {{"D0", "D-hh"}}, {});
    clock.Advance(600);
    const Run again = RunOnce();
    ASSERT_EQ(again.results, std::vector<bool>{true}) << ::testing::PrintToString(again.lines);
    expected[3] = "D-hh";
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ValuesAndKeys(desktop), std::make_pair(expected, size_t{4}));
    EXPECT_EQ(ValuesAndKeys(DeviceLocal()), std::make_pair(expected, size_t{4}));
  }
}

// A record the device's writer marked deleted without its sync header stays deleted through the sync:
// the desktop's record of the same fields is deleted too (said in the log), and it does not come back at
// the next sync.
TEST_F(SlowSyncTest, ARecordMarkedDeletedWithoutItsKeyStaysDeleted) {
  const std::string base = Base();
  device->File(devicePath, base, 1000000);
  device->Write(desktop, base);
  clock.Advance(600);
  std::string gap;
  std::vector<hostile::FileRecord> records = hostile::FileRecords(base, &gap);
  hostile::FileRecord& first = records[hostile::kFixedRecords];
  ASSERT_EQ(first.bytes[0], 22);
  first.bytes = '\0' + first.bytes.substr(23);
  first.attributes = 0x80 | 0x40;
  device->File(devicePath, hostile::FileWithRecords(base, records, gap), 2000000);
  clock.Advance(600);
  const Run run = RunOnce();
  ASSERT_EQ(run.results, std::vector<bool>{true}) << ::testing::PrintToString(run.lines);
  EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [](const std::string& line) {
    return line.find("1 record(s) of 'Orders' marked deleted without a record key were deleted in the other copy "
                     "too") != std::string::npos;
  })) << ::testing::PrintToString(run.lines);
  const std::vector<std::string> left = {"B0", "C0", "D0"};
  EXPECT_EQ(ValuesAndKeys(desktop).first, left);
  EXPECT_EQ(ValuesAndKeys(DeviceLocal()).first, left);
  clock.Advance(600);
  Edit(desktop, {{"B0", "B-dk"}}, {});
  clock.Advance(600);
  const Run again = RunOnce();
  ASSERT_EQ(again.results, std::vector<bool>{true}) << ::testing::PrintToString(again.lines);
  EXPECT_EQ(ValuesAndKeys(desktop).first, (std::vector<std::string>{"B-dk", "C0", "D0"}));
  EXPECT_EQ(ValuesAndKeys(DeviceLocal()).first, (std::vector<std::string>{"B-dk", "C0", "D0"}));
}

// A record marked deleted without its key stays deleted when another program saves the device copy
// (or the desktop copy) before the sync: the save keeps the deletion in the file's deleted-record log,
// and the sync deletes the other copy's record of the same fields.
TEST_F(SlowSyncTest, AKeylessDeletionSurvivesAnotherProgramsSave) {
  for (const bool onDevice : {true, false}) {
    SCOPED_TRACE(onDevice ? "deleted and saved on the device" : "deleted and saved on the desktop");
    const std::string base = Base();
    device->File(devicePath, base, 1000000);
    device->Write(desktop, base);
    clock.Advance(600);
    std::string gap;
    std::vector<hostile::FileRecord> records = hostile::FileRecords(base, &gap);
    hostile::FileRecord& first = records[hostile::kFixedRecords];
    first.bytes = '\0' + first.bytes.substr(23);
    first.attributes = 0x80 | 0x40;
    const std::string marked = hostile::FileWithRecords(base, records, gap);
    if (onDevice)
      device->File(devicePath, marked, 2000000);
    else
      device->Write(desktop, marked);
    // Another program adds a record and saves the file: the record marked deleted is not written again.
    clock.Advance(600);
    Edit(onDevice ? DeviceLocal() : desktop, {}, {"E0"});
    clock.Advance(600);
    const Run run = RunOnce();
    ASSERT_EQ(run.results, std::vector<bool>{true}) << ::testing::PrintToString(run.lines);
    const std::vector<std::string> left = {"B0", "C0", "D0", "E0"};
    EXPECT_EQ(ValuesAndKeys(desktop).first, left) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(ValuesAndKeys(DeviceLocal()).first, left);
    // And it does not come back, nor is another record of those fields deleted later.
    clock.Advance(600);
    Edit(desktop, {}, {"A0"});
    clock.Advance(600);
    ASSERT_EQ(RunOnce().results, std::vector<bool>{true});
    const std::vector<std::string> again = {"A0", "B0", "C0", "D0", "E0"};
    EXPECT_EQ(ValuesAndKeys(desktop).first, again);
    EXPECT_EQ(ValuesAndKeys(DeviceLocal()).first, again);
  }
}

// Records without a sync header (a writer that left it out) are not doubled by the sync: a record of
// the same bytes on both sides gets one new header on both, and later syncs match it by that; a new
// record without one arrives on the other side once.
TEST_F(SlowSyncTest, RecordsWithoutAKeyAreNotDoubled) {
  const std::string base = Base();
  std::string gap;
  std::vector<hostile::FileRecord> records = hostile::FileRecords(base, &gap);
  records[hostile::kFixedRecords].bytes = '\0' + records[hostile::kFixedRecords].bytes.substr(23);
  const std::string file = hostile::FileWithRecords(base, records, gap);
  device->File(devicePath, file, 1000000);
  device->Write(desktop, file);
  clock.Advance(600);
  Edit(desktop, {{"B0", "B-dk"}}, {});
  clock.Advance(600);
  const Run run = RunOnce();
  ASSERT_EQ(run.results, std::vector<bool>{true}) << ::testing::PrintToString(run.lines);
  EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [](const std::string& line) {
    return line.find("Records of 'Orders' paired: 3 by their record key, 1 by their fields") != std::string::npos &&
           line.find("2 record(s) given a record key (2 without one before)") != std::string::npos;
  })) << ::testing::PrintToString(run.lines);
  const std::vector<std::string> expected = {"A0", "B-dk", "C0", "D0"};
  EXPECT_EQ(ValuesAndKeys(desktop), std::make_pair(expected, size_t{4}));
  EXPECT_EQ(ValuesAndKeys(DeviceLocal()), std::make_pair(expected, size_t{4}));
  clock.Advance(600);
  Edit(DeviceLocal(), {{"C0", "C-hh"}}, {});
  clock.Advance(600);
  ASSERT_EQ(RunOnce().results, std::vector<bool>{true});
  const std::vector<std::string> after = {"A0", "B-dk", "C-hh", "D0"};
  EXPECT_EQ(ValuesAndKeys(desktop), std::make_pair(after, size_t{4}));
  EXPECT_EQ(ValuesAndKeys(DeviceLocal()), std::make_pair(after, size_t{4}));
}

namespace {

// The base with the sync header of record `record` left out (a writer that lost it).
std::string WithoutHeader(const std::string& file, size_t record) {
  std::string gap;
  std::vector<hostile::FileRecord> records = hostile::FileRecords(file, &gap);
  std::string& bytes = records[hostile::kFixedRecords + record].bytes;
  bytes = '\0' + bytes.substr(23);
  return hostile::FileWithRecords(file, records, gap);
}

// The base with record `to` holding the sync header of record `from`, which lost it (a writer that moved
// a key to another record).
std::string WithKeyTakenOver(const std::string& base, size_t from, size_t to) {
  std::string gap;
  std::vector<hostile::FileRecord> records = hostile::FileRecords(base, &gap);
  records[hostile::kFixedRecords + to].bytes.replace(0, 23, records[hostile::kFixedRecords + from].bytes.substr(0, 23));
  return WithoutHeader(hostile::FileWithRecords(base, records, gap), from);
}

}  // namespace

// Copies that other tools and old files leave, on the device's side or the desktop's: the sync pairs
// each record once (by its key, else by its fields), both copies end with the four records under four
// keys, and later syncs keep it so.
TEST_F(SlowSyncTest, CopiesOtherToolsLeaveAreNeitherDoubledNorLost) {
  const std::string base = Base();
  // The desktop edits a record, the damaged ones too: what both held at the last sync (the first sync of
  // the case) tells a record whose key another took from the record that took it.
  struct Case {
    const char* name;
    std::string device, desktop;
    std::string edited;
    std::vector<std::string> expected;
  } cases[] = {
      {"a header lost on the device", WithoutHeader(base, 0), base, "B0", {"A0", "B-dk", "C0", "D0"}},
      {"a header lost on the desktop", base, WithoutHeader(base, 0), "B0", {"A0", "B-dk", "C0", "D0"}},
      {"headers lost on both sides", WithoutHeader(base, 1), WithoutHeader(base, 1), "A0", {"A-dk", "B0", "C0", "D0"}},
      {"a key taken over on the device", WithKeyTakenOver(base, 0, 1), base, "D0", {"A0", "B0", "C0", "D-dk"}},
      {"a key taken over on the desktop", base, WithKeyTakenOver(base, 2, 3), "B0", {"A0", "B-dk", "C0", "D0"}},
      {"a key taken over on the device, its record edited", WithKeyTakenOver(base, 0, 1), base, "A0",
       {"A-dk", "B0", "C0", "D0"}},
      {"a key taken over on the device, the record that took it edited", WithKeyTakenOver(base, 0, 1), base, "B0",
       {"A0", "B-dk", "C0", "D0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->File(devicePath, base, 1000000);
    device->Write(desktop, base);
    clock.Advance(600);
    ASSERT_EQ(RunOnce().results, std::vector<bool>{true});
    clock.Advance(600);
    device->File(devicePath, c.device, 2000000);
    device->Write(desktop, c.desktop);
    clock.Advance(600);
    Edit(desktop, {{c.edited, c.edited.substr(0, 1) + "-dk"}}, {});
    clock.Advance(600);
    const Run run = RunOnce();
    ASSERT_EQ(run.results, std::vector<bool>{true}) << ::testing::PrintToString(run.lines);
    std::vector<std::string> expected = c.expected;
    EXPECT_EQ(ValuesAndKeys(desktop), std::make_pair(expected, size_t{4})) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(ValuesAndKeys(DeviceLocal()), std::make_pair(expected, size_t{4}));
    clock.Advance(600);
    Edit(DeviceLocal(), {{"C0", "C-hh"}}, {});
    clock.Advance(600);
    ASSERT_EQ(RunOnce().results, std::vector<bool>{true});
    expected[2] = "C-hh";
    EXPECT_EQ(ValuesAndKeys(desktop), std::make_pair(expected, size_t{4}));
    EXPECT_EQ(ValuesAndKeys(DeviceLocal()), std::make_pair(expected, size_t{4}));
  }
}

// Without the record of the last sync (a new desktop account, both copies kept), a record on the desktop
// that has no header and matches nothing changes how no other record is paired: the device's edit of
// another record arrives once, and stays once.
TEST_F(SlowSyncTest, AnEditArrivesOnceBesideARecordWithoutAKeyAndNoLastSync) {
  const std::string base = Base();
  device->Write(desktop, base);
  Edit(desktop, {}, {"N0"});
  device->Write(desktop, WithoutHeader(ReadFileText(desktop), 4));
  device->File(devicePath, base, 1000000);
  clock.Advance(600);
  Edit(DeviceLocal(), {{"B0", "B-hh"}}, {});
  clock.Advance(600);
  const std::vector<std::string> expected = {"A0", "B-hh", "C0", "D0", "N0"};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first sync" : "second sync");
    const Run result = RunOnce();
    ASSERT_EQ(result.results, std::vector<bool>{true}) << ::testing::PrintToString(result.lines);
    EXPECT_EQ(ValuesAndKeys(desktop), std::make_pair(expected, size_t{5})) << ::testing::PrintToString(result.lines);
    EXPECT_EQ(ValuesAndKeys(DeviceLocal()), std::make_pair(expected, size_t{5}));
    clock.Advance(600);
  }
}

// A database whose record headers are switched off: its records are paired by their fields, and what
// both copies held at the last sync tells an edit or a deletion from a new record, so that syncs with
// changes on either side neither double nor bring back a record.
TEST_F(SlowSyncTest, RecordsOfADatabaseWithoutHeadersAreNotDoubled) {
  device->Write(desktop, Base());
  Edit(desktop, {}, {}, [](CorvalinPDB& db) {
    db.Layout().SetRecordHeadersOn(false);
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(i, &size);
      if (!image || image[0] != 22) continue;
      std::vector<uint8_t> without(1, 0);
      without.insert(without.end(), image + 23, image + size);
      ASSERT_TRUE(db.TakeRecordImage(i, without.data(), static_cast<uint32_t>(without.size())));
    }
  });
  const std::string headerless = ReadFileText(desktop);
  device->File(devicePath, headerless, 1000000);
  clock.Advance(600);
  ASSERT_EQ(RunOnce().results, std::vector<bool>{true});
  struct Step {
    const char* name;
    std::map<std::string, std::string> onDesktop, onDevice;
    std::vector<std::string> addOnDevice;
    std::vector<std::string> both;
  } steps[] = {
      {"nothing changed", {}, {}, {}, {"A0", "B0", "C0", "D0"}},
      {"an edit on the desktop", {{"B0", "B1"}}, {}, {}, {"A0", "B1", "C0", "D0"}},
      {"an edit on the device and one on the desktop", {{"A0", "A1"}}, {{"C0", "C1"}}, {}, {"A1", "B1", "C1", "D0"}},
      {"a deletion on the device, a new record there", {}, {{"D0", ""}}, {"E0"}, {"A1", "B1", "C1", "E0"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    clock.Advance(600);
    if (!step.onDesktop.empty()) Edit(desktop, step.onDesktop, {});
    if (!step.onDevice.empty() || !step.addOnDevice.empty()) Edit(DeviceLocal(), step.onDevice, step.addOnDevice);
    clock.Advance(600);
    const Run run = RunOnce();
    ASSERT_EQ(run.results, std::vector<bool>{true}) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(ValuesAndKeys(desktop).first, step.both) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(ValuesAndKeys(DeviceLocal()).first, step.both);
  }
}

// A damaged desktop copy is not merged: the log says why in the engine's words, and the file stays as
// it is.
TEST_F(SlowSyncTest, ADamagedDesktopFileIsNamedWithItsCauseAndKept) {
  const std::string base = Base();
  device->File(devicePath, base, 1000000);
  std::string damaged = base;
  EncodeBE32(reinterpret_cast<uint8_t*>(damaged.data()) + 78 + 8 * 3, 40);
  device->Write(desktop, damaged);
  clock.Advance(600);
  const Run run = RunOnce();
  EXPECT_EQ(run.failed, std::vector<std::string>{"Orders"});
  const std::string expected = "Could not open database on desktop: The database " + desktop +
                               " is damaged: record 3 starts at byte 40, inside the header and record list (which "
                               "end at byte 926).";
  EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [&](const std::string& line) {
    return line.find(expected) != std::string::npos;
  })) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(ReadFileText(desktop), damaged);
}

// The table of hostile files as the desktop copy of a database the device holds: each run passes the
// database by with the cause in the log, never waits on a pipe, reads nothing whole and leaves the
// desktop file as it was.
TEST_F(SlowSyncTest, HostileDesktopFilesAreRefusedWithTheirCause) {
  const std::string base = Base();
  const std::string hostileFolder = root + "/hostile";
  const std::vector<hostile::HostileFile> cases = hostile::MakeHostileFiles(hostileFolder, base);
  const long peak = hostile::PeakMemoryKb();
  for (const hostile::HostileFile& c : cases) {
    if (!c.skip.empty()) {
      std::printf("skipped: %s: %s\n", c.label.c_str(), c.skip.c_str());
      continue;
    }
    SCOPED_TRACE(c.label);
    device->File(devicePath, base, 1000000);
    std::error_code ignored;
    fs::remove_all(desktop, ignored);
    fs::rename(c.path, desktop);
    const auto before = hostile::FolderState(partner);
    clock.Advance(600);
    const Run run = RunOnce();
    EXPECT_EQ(run.failed, std::vector<std::string>{"Orders"});
    const std::string expected = "The database " + desktop + " ";
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(),
                            [&](const std::string& line) {
                              return line.find(expected) != std::string::npos && line.find(c.cause) != std::string::npos;
                            }))
        << ::testing::PrintToString(run.lines);
    EXPECT_EQ(hostile::FolderState(partner), before);
    fs::rename(desktop, c.path);
  }
  EXPECT_LT(hostile::PeakMemoryKb() - peak, hostile::kMemoryLimitKb);
  hostile::ReleaseHostileFiles(cases);
}

// Failures of the device name the file and the cause: a full device with the bytes needed and free, a
// read-only one, a device folder gone in the middle of the run.
TEST_F(SlowSyncTest, DeviceFailuresSayWhatWentWrong) {
  TwoEditedCopies();
  {
    device->Config("id=0x1A2B\nconnect=ok\npersonal=\\My Documents\nfree_bytes=1234\n");
    FaultyDevice full(*folderDevice);
    DeviceFaultPlan plan;
    plan.fault = DeviceFault::WriteAtByte;
    plan.byte = 100;
    full.Plan(plan);
    const Run run = RunOnce(0, &full);
    EXPECT_EQ(run.failed, std::vector<std::string>{"Orders"});
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1].rfind("    - Could not write out handheld database: the device is full: '\\My "
                                 "Documents\\Corvalin\\Orders.pdb' needs ", 0), 0u) << run.lines[1];
    EXPECT_NE(run.lines[1].find(" bytes, 1234 bytes are free"), std::string::npos) << run.lines[1];
  }
  {
    device->Config("id=0x1A2B\nconnect=ok\npersonal=\\My Documents\nreadonly=\\My Documents\\Corvalin\\Orders.pdb\n");
    const Run run = RunOnce();
    EXPECT_EQ(run.failed, std::vector<std::string>{"Orders"});
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1], "    - Could not write out handheld database: the device refused to write '\\My "
                            "Documents\\Corvalin\\Orders.pdb' (read-only)");
  }
  {
    device->Config("id=0x1A2B\nconnect=ok\npersonal=\\My Documents\n");
    const Run run = RunOnce(0, nullptr, [&] { fs::remove_all(device->Local("\\My Documents\\Corvalin")); });
    EXPECT_EQ(run.failed, std::vector<std::string>{"Orders"});
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1], "    - Could not Open Database: the device folder '\\My Documents\\Corvalin' is gone (the "
                            "device was disconnected or the folder removed)");
  }
}

// ---- The data exchange ----

class ExchangeTest : public SlowSyncTest {
 protected:
  void SetUp() override {
    SlowSyncTest::SetUp();
    stub = root + "/stub";
    fs::create_directories(root + "/cvx");
    fs::create_directories(stub);
    ASSERT_TRUE(UserRegistry().WriteString(std::string(kInstallDirKey) + "\\DataExchange", "InstallDir", root + "/cvx"));
    const std::string script =
        "#!/bin/sh\n"
        "S='" + stub + "'\n"
        "printf '%s\\n' \"$0\" \"$1\" > \"$S/args\"\n"
        "opt=${1#saveFile:\\{}; opt=${opt%\\} autorun:\\{true\\} }\n"
        "cp \"$opt\" \"$S/opt\"; stat -c %a \"$opt\" > \"$S/mode\"\n"
        "err=$(sed -n 's/^errorfile:{\\([^}]*\\)}.*/\\1/p' \"$opt\")\n"
        "[ -f \"$S/err\" ] && cp \"$S/err\" \"$err\"\n"
        "code=$(cat \"$S/code\")\n"
        "[ \"$code\" = hang ] && exec sleep 600\n"
        "exit $code\n";
    WriteFileBytes(root + "/cvx/cvxodbc", std::vector<uint8_t>(script.begin(), script.end()));
    ::chmod((root + "/cvx/cvxodbc").c_str(), 0755);
  }
  void Answer(const std::string& code, const std::string& err) {
    WriteFileBytes(stub + "/code", std::vector<uint8_t>(code.begin(), code.end()));
    fs::remove(stub + "/err");
    if (!err.empty()) WriteFileBytes(stub + "/err", std::vector<uint8_t>(err.begin(), err.end()));
  }
  std::string stub;
};

TEST_F(ExchangeTest, ExitCodesAndTheErrorFile) {
  struct Case {
    const char* label;
    std::string code;
    std::string err;
    std::vector<std::string> lines;
  };
  const std::string note =
      "Corvalin note: database 'Orders' is using it's own custom Tidewell entry. Default Palm conduit setting may "
      "be ignored";
  const std::vector<Case> cases = {
      {"0", "0", "ignored\r\n", {note}},
      {"11", "11", "first\r\nsecond\n",
       {note, "Corvalin warning: The sync occured successfully, but Data Exchange generated the following warning: ",
        "    - first", "    - second"}},
      {"5", "5", "broken\r\n",
       {note, "Corvalin error syncing 'Orders':", "    - Tidewell failed to execute properly on this database",
        "    - broken"}},
      {"hung", "hang", "",
       {note, "Corvalin error syncing 'Orders':", "    - Tidewell failed to execute properly on this database",
        "    - Data Exchange did not finish within 1 minutes and was stopped"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(partner);
    fs::create_directories(partner);
    fs::remove(install + "/syncdb.dat");
    fs::remove(install + "/MultiSyncSettings.dat");
    fs::remove_all(install + "/ODBCSync");
    TwoEditedCopies();
    MultiSyncSettings settings;
    ASSERT_TRUE(settings.Load());
    Entry(settings, kSynchronize)->odbcSync = true;
    ASSERT_TRUE(settings.Save());
    Answer(c.code, c.err);
    UserRegistry().WriteString(kCorvalinKey, "TerminateSync", "yes");

    const Run run = RunOnce(c.code == "hang" ? 1 : 0);
    EXPECT_EQ(run.lines, c.lines) << c.label;
    // The merged database reaches the device whatever the tool answered.
    EXPECT_EQ(ValuesOf(RecordsOf(DeviceLocal())), kMerged) << c.label;
    EXPECT_EQ(ValuesOf(RecordsOf(desktop)), kMerged) << c.label;
    std::string terminate;
    UserRegistry().ReadString(kCorvalinKey, "TerminateSync", terminate);
    EXPECT_EQ(terminate, "no") << c.label;
    // The tool got its path and one argument naming the options file, which was private while it ran and
    // is gone now, as is the error file; the save file stays.
    MultiSyncSettings after;
    ASSERT_TRUE(after.Load());
    const std::vector<std::string> odbc = TreeOf(install + "/ODBCSync");
    ASSERT_EQ(odbc.size(), 1u) << c.label;
    const std::string save = install + "/ODBCSync/" + odbc[0];
    EXPECT_EQ(ReadFileText(stub + "/args"), root + "/cvx/cvxodbc\nsaveFile:{" + save + ".opt} autorun:{true} \n")
        << c.label;
    EXPECT_EQ(ReadFileText(stub + "/mode"), "600\n") << c.label;
    EXPECT_EQ(ReadFileText(stub + "/opt"),
              "errorfile:{" + save + ".err} mergeodbcpdbFile:{" + desktop + "}\r\n")
        << c.label;
    clock.Set(At(2007, 3, 15, 14, 0, 0));
  }
}

TEST_F(ExchangeTest, OneWayToHandheldRunsTheExchangeOnAMergedCopy) {
  TwoEditedCopies();
  const Records desktopBefore = RecordsOf(desktop);
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  Entry(settings, kOneWayDesktopToHandheld)->odbcSync = true;
  ASSERT_TRUE(settings.Save());
  // The stub adds nothing, but it must be given the merged copy, not the desktop file.
  Answer("0", "");
  const Run run = RunOnce();
  EXPECT_EQ(RecordsOf(desktop), desktopBefore);
  EXPECT_EQ(ValuesOf(RecordsOf(DeviceLocal())), kMerged);  // the handheld's own changes are kept
  const std::string opt = ReadFileText(stub + "/opt");
  EXPECT_EQ(opt.find(desktop), std::string::npos) << opt;
  EXPECT_NE(opt.find("/merged.pdb}"), std::string::npos) << opt;
}

TEST_F(ExchangeTest, HandheldToDesktopRunsTheExchangeAndWritesTheDevice) {
  device->File(devicePath, Base(), 1000000);
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  Entry(settings, kHandheldOverwritesDesktop)->odbcSync = true;
  ASSERT_TRUE(settings.Save());
  Answer("0", "");
  const Run run = RunOnce();
  EXPECT_EQ(ValuesOf(RecordsOf(desktop)), (std::vector<std::string>{"A0", "B0", "C0", "D0"}));
  EXPECT_EQ(RecordsOf(DeviceLocal()), RecordsOf(desktop));
  EXPECT_NE(MTime(DeviceLocal()), 1000000);  // written back after the exchange
  EXPECT_TRUE(fs::exists(stub + "/args"));
  EXPECT_EQ(run.synced, std::vector<std::string>{"Orders"});
  EXPECT_EQ(SyncDbRows(), ExpectedRows());
}

TEST_F(ExchangeTest, AFailedStartStillDeletesTheOptionsFile) {
  fs::remove(root + "/cvx/cvxodbc");
  TwoEditedCopies();
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  Entry(settings, kSynchronize)->odbcSync = true;
  ASSERT_TRUE(settings.Save());
  const Run run = RunOnce();
  EXPECT_EQ(run.lines[1], "Corvalin error syncing 'Orders':");
  EXPECT_EQ(TreeOf(install + "/ODBCSync").size(), 1u);  // only the save file
  EXPECT_EQ(ValuesOf(RecordsOf(DeviceLocal())), kMerged);
}


// ---- Every reader of a database file, held to the one judge ----
//
// INVENTORY: every source file of the programs that reads a database file (opens it, judges it or takes
// its records in), with the program, what it reads and how it is held to the engine's one judge (Open:
// JudgeDatabaseHead/List, LayoutProblem and RecordJudge, with the warnings DatabaseResult carries). A
// source file that comes to read a database without a row here fails EveryReaderOfADatabaseFileHasARow;
// so does a row whose file reads none any more.
struct DatabaseReader {
  const char* file;
  const char* program;
  const char* reads;
  const char* held;  // "generated": in EveryReaderTakesAnAlteredDatabaseAlike below
};
const DatabaseReader kInventory[] = {
    {"engine/open_save.cpp", "every program", "Open: the file judged and read in one walk",
     "the judge itself; generated: Open under the profile of every program"},
    {"engine/record_stream.cpp", "exchange tool", "RecordStream: layout by Open, records a piece at a time",
     "engine record_stream_test: Open's records, refusals and warnings over the hostile, odd and generated files"},
    {"engine/file_checks.cpp", "every program", "JudgeDatabaseFile: header, list and layout from bounded reads",
     "engine file_checks_test: the hostile table gives Open's sentence"},
    {"engine/database_messages.cpp", "every program", "OpenPath, OpenWithMessage", "Open"},
    {"engine/corvalin_pdb.cpp", "every program", "OpenDatabaseObject", "Open"},
    {"engine/db_cache.cpp", "desktop, driver, exchange tool", "shared open databases", "Open"},
    {"engine/db_info.cpp", "every program", "a layout alone (record 0)", "JudgeDatabaseFile before the read"},
    {"engine/record_bodies.cpp", "every program", "a record given to a record door, judged as Open judges it",
     "engine record_door_judge_test: generated: a door takes a record exactly when a file holding it opens"},
    {"engine/forms_file.cpp", "desktop, CVForms, CorvalinSP", "forms data files (creator CVFM)",
     "JudgeDatabaseFile of the forms kind"},
    {"engine/links.cpp", "desktop, CorvalinSP", "linked databases", "Open (OpenPath, OpenDatabaseObject)"},
    {"engine/old_format.cpp", "desktop", "files of the previous format; the databases it finds",
     "JudgeDatabaseFile for the databases it finds"},
    {"desktop/records/database_files.cpp", "CorvalinDesktop", "the database window's open", "Open"},
    {"desktop/records/view_forms.cpp", "CorvalinDesktop", "the forms data file beside a database",
     "JudgeDatabaseFile of the forms kind"},
    {"desktop/interchange/conversion_steps.cpp", "CorvalinDesktop", "the command-line conversions",
     "Open; process table: desktop hostile_databases.py (odd files, rows)"},
    {"desktop/interchange/windowless_conversion.cpp", "CorvalinDesktop", "the windowless conversion",
     "Open; process table: desktop hostile_databases.py"},
    {"odbcdriver/pdb_statement.cpp", "odbccvl", "a table's database for a statement",
     "Open; process table: pyodbc_check.py (odd files, rows)"},
    {"odbcdriver/catalog_result_sets.cpp", "odbccvl", "the catalog's databases (SQLTables lists them by header)",
     "DatabaseFileRefusal for their columns; a statement opens the table with Open"},
    {"dataexchange/core/odbc_converter.cpp", "cvxodbc", "import and export", "Open"},
    {"dataexchange/core/odbc_merge.cpp", "cvxodbc", "merge", "Open"},
    {"dataexchange/core/table_merge.cpp", "cvxodbc", "merge snapshots, records taken one by one",
     "RecordStream (Open without records, RecordJudge)"},
    {"dataexchange/ui/exchange_page_base.cpp", "cvxodbc", "the pages' databases", "Open"},
    {"dataexchange/ui/table_page.cpp", "cvxodbc", "the table pages' databases", "Open"},
    {"devicesync/sync/device_pdb.cpp", "CVLSync", "the device copy", "JudgeDatabaseFile, Open; generated: a run"},
    {"devicesync/sync/slow_sync.cpp", "CVLSync", "the desktop copy", "Open; slow_sync_cases hostile and odd tables"},
    {"devicesync/sync/sync_session.cpp", "CVLSync", "backups and archives of a database", "Open"},
    {"handheld/app/database_list.cpp", "CorvalinSP", "the database list and received databases",
     "CheckReceivedDatabase (Open)"},
    {"handheld/app/handheld_app.cpp", "CorvalinSP", "the open database slots", "Open"},
    {"handheld/app/handheld_dialogs.cpp", "CorvalinSP", "databases named in dialogs", "Open"},
    {"handheld/alarms/alarm_reminder.cpp", "CorvalinSP", "the database of an alarm", "Open"},
    {"handheld/navigation/copy_records.cpp", "CorvalinSP", "the database records are copied into", "Open"},
    {"handheld/beam/beam_files.cpp", "CorvalinSP, tobex", "received databases, records and record sets",
     "Open and RecordJudge; generated: CheckReceivedDatabase; beam_test: records as Open takes them"},
    {"handheld/beam/receive_dialog.cpp", "CorvalinSP", "the database received records go into", "Open"},
    {"formsdesigner/shell/forms_form.cpp", "CVForms", "the database forms are designed for", "Open"},
    {"platform/sample/make_sample_database.cpp", "the sample writer", "its own file, read back", "Open"},
    // Readers of a file's header: a header is never the judgement of a file; each of these judges the
    // file as above before it takes it, or only names or lists it for a reader that does.
    {"platform/sync/settings/sync_settings.cpp", "cvlconduit, cvlcondcfg, CVLSync",
     "the databases listed for synchronization (their names from the header)",
     "ListedDatabaseRefusal (Open) before an entry is added; conduit_test: damaged, not ours, short"},
    {"tools/conduit/conduit_setup.cpp", "cvlconduit", "the databases a set-up lists",
     "ListedDatabaseRefusal (Open), listed before or not; conduit_test"},
    {"desktop/design/edit_field_form.cpp", "CorvalinDesktop", "the other database a field names (Browse)",
     "JudgeDatabaseFile, refused in its words; edit_field_form_test"},
    {"formsdesigner/wizard/designer_dialogs.cpp", "CVForms", "the database a form is copied to",
     "JudgeDatabaseFile, refused in its words; edit_form_test"},
    {"formsdesigner/panel/details_panel.cpp", "CVForms", "the databases an item names",
     "JudgeDatabaseFile, refused in its words"},
    {"platform/handheld/picker_search.cpp", "CorvalinDesktop, CVForms", "the database picker's list (header facts)",
     "lists only; the choosers judge the file chosen (JudgeDatabaseFile) and Open reads it"},
    {"platform/handheld/handheld_install.cpp", "CorvalinDesktop, CVForms, cvlconduit",
     "the name an installed copy takes (the header's name)", "copies only; the handheld reads the copy with Open"},
    {"handheld/beam/beam_screens.cpp", "CorvalinSP", "the file of the open database to beam (by its name)",
     "the database is open (Open); the receiver judges what arrives (CheckReceivedDatabase)"},
};

TEST(ReaderInventory, EveryReaderOfADatabaseFileHasARow) {
  using namespace corvalin_test;
  // The sources that read a database file: a call that opens, judges or takes in one.
  const std::set<std::string> reading = ProductSourcesWhere(CORVALIN_SOURCE_DIR, [](const std::string& text) {
    return HoldsAnyOf(text, {"OpenPath(", "OpenWithMessage(", "OpenDatabaseObject(", "OpenWithoutRecords(",
                             "JudgeDatabaseFile(", "DatabaseFileRefusal(", "CheckReceivedDatabase(",
                             "TakeInReceivedRecords(", "RecordJudge ", "RecordJudge(", ".Open(0)", ".Open(1)",
                             ".Open(recheck)", "->Open(0)", "->Open(1)", "->Open(recheck)", "ReadPdbHeader(",
                             "ListedDatabaseRefusal("});
  });
  std::set<std::string> rows;
  for (const DatabaseReader& r : kInventory) rows.insert(r.file);
  const InventoryGaps gaps = GapsBetween(reading, rows);
  EXPECT_EQ(gaps.missing, std::vector<std::string>{}) << "readers of a database file without a row in kInventory";
  EXPECT_EQ(gaps.stale, std::vector<std::string>{}) << "rows of kInventory whose file reads no database";
}

namespace {

// What one reader made of a database file: its records (each image after its lead byte and sync
// header), or its refusal's cause, and the causes of its warnings.
struct ReadOutcome {
  bool ok = false;
  std::string cause;
  std::vector<std::string> warnings;
  std::vector<std::string> records;
  bool operator==(const ReadOutcome& o) const {
    return ok == o.ok && cause == o.cause && warnings == o.warnings && records == o.records;
  }
};

std::string BodyOf(const CorvalinPDB& db, uint32_t i) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  const uint32_t body = image ? RecordBodyOffset(image, size) : 0;
  return image && body <= size ? std::string(reinterpret_cast<const char*>(image) + body, size - body) : std::string();
}

// The cause after "The database <path> " of an engine sentence.
std::string CauseOf(const std::string& sentence, const std::string& path) {
  const std::string lead = "The database " + ShownPath(path) + " ";
  std::string cause = sentence.rfind(lead, 0) == 0 ? sentence.substr(lead.size()) : sentence;
  if (!cause.empty() && cause.back() == '.') cause.pop_back();
  return cause;
}

ReadOutcome OpenUnder(const std::string& path, const EngineProfile& profile) {
  const EngineProfile before = Engine().profile;
  SetEngineProfile(profile);
  ReadOutcome outcome;
  {
    CorvalinPDB db;
    db.SetFilePath(path.c_str());
    const DatabaseResult opened = db.Open(1);
    outcome.ok = opened.ok;
    outcome.cause = opened.cause;
    for (const std::string& w : opened.warnings) outcome.warnings.push_back(CauseOf(w, path));
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) outcome.records.push_back(BodyOf(db, i));
    std::sort(outcome.records.begin(), outcome.records.end());
  }
  SetEngineProfile(before);
  return outcome;
}

// The good database of the generated cases: a Text, an Integer, a Check-Box, a Date and a Note field,
// six records with sync headers.
std::string ReadersGoodDatabase(const std::string& scratch) {
  CorvalinPDB db;
  db.SetName("Orders");
  db.Layout().SetRecordHeadersOn(1);
  const int types[] = {kFieldText, kFieldInteger, kFieldCheckBox, kFieldDate, kFieldNote};
  for (int j = 0; j < 5; ++j) db.Layout().SetFieldType(j, types[j]);
  for (int r = 0; r < 6; ++r) {
    std::vector<uint8_t> b(db.FullRecordSize());
    InitRecordBuffer(b.data(), db, b.size());
    SetFieldValue(0, ("name " + std::to_string(r)).c_str(), b.data(), db);
    SetFieldValue(4, std::string(static_cast<size_t>(r * 37), 'n').c_str(), b.data(), db);
    EXPECT_EQ(db.AddRecord(b.data()), 1);
  }
  db.SetFilePath(scratch.c_str());
  EXPECT_TRUE(db.Save().ok);
  const std::string bytes = ReadFileText(scratch);
  fs::remove(scratch);
  return bytes;
}

// Sets the stored length of field `field` of a record image to `length` bytes (of 0x01), the other
// entries as they are; the image unchanged when it has no such entry.
std::string WithFieldLength(const std::string& image, int field, uint16_t length) {
  if (image.empty() || (image[0] != 0 && image[0] != 22)) return image;
  size_t at = image[0] == 22 ? 23 : 1;
  for (int j = 0; at + 2 <= image.size(); ++j) {
    const uint16_t n = static_cast<uint16_t>(static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8);
    if (n == 0xFFFF || at + 2 + n > image.size()) return image;
    if (j == field) {
      std::string entry{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
      entry.append(length, '\x01');
      return image.substr(0, at) + entry + image.substr(at + 2 + n);
    }
    at += 2 + n;
  }
  return image;
}

}  // namespace

// Generated database files, made from a good one by a few alterations (slack after a record's fields,
// records marked deleted, with and without their sync header or bytes, a fixed-size field of another
// size, a damaged deleted-record log, records sharing a sync header or a unique id, bytes after the
// file, a field's type changed in the layout, a wrong record count), are read by every reader this test
// reaches: Open under the engine profile of every program, the beam's receiver of a database, and the
// sync's two readers (whole runs: the file as a device copy no desktop copy stands beside, and as the
// desktop copy of the good database on the device). All give one outcome: the same records with the same
// warnings (the sync saying them in its log, naming the file), or the same refusal's cause (a refused
// desktop copy left as it was). What no program may refuse (only deletions, padding, keys and ids shared,
// a damaged log, bytes after the file) opens with the records not marked deleted.
// (One sync world serves every case: each case sets the files it reads anew.)
TEST_F(SlowSyncTest, EveryReaderTakesAnAlteredDatabaseAlike) {
  const std::string good = ReadersGoodDatabase(root + "/readers-good.pdb");
  EXPECT_TRUE(rc::check("every reader takes an altered database alike", [&] { TryEveryReader(good); }));
}

void SlowSyncTest::TryEveryReader(const std::string& good) {
  std::string gap;
  std::vector<hostile::FileRecord> records = hostile::FileRecords(good, &gap);
  const size_t first = hostile::kFixedRecords;
  const int dataRecords = static_cast<int>(records.size() - first);
  std::string tail;
  int countChange = 0, layoutType = -1;
  bool logDamaged = false;
  // The model: which records are no records of the layout (emptied, or a fixed-size field of another
  // size), and whether that is known (zeros after an emptied record may or may not read as entries).
  std::vector<bool> broken(records.size(), false);
  bool known = true;
  const int alterations = *rc::gen::inRange(0, 5);
  for (int a = 0; a < alterations; ++a) {
    const size_t r = first + static_cast<size_t>(*rc::gen::inRange(0, dataRecords));
    const size_t s = first + static_cast<size_t>(*rc::gen::inRange(0, dataRecords));
    switch (*rc::gen::inRange(0, 11)) {
      case 0:
        if (records[r].bytes.empty()) known = false;
        records[r].bytes.append(static_cast<size_t>(*rc::gen::inRange(1, 400)), '\0');
        break;
      case 1: records[r].attributes |= 0x80; break;
      case 2:
        if (records[r].bytes.size() >= 23 && records[r].bytes[0] == 22) records[r].bytes = '\0' + records[r].bytes.substr(23);
        break;
      case 3:
        records[r].bytes.clear();
        broken[r] = true;
        break;
      case 4: {
        const int field = *rc::gen::element(1, 2, 3);
        const uint16_t length = *rc::gen::element<uint16_t>(0, 1, 2, 3, 4, 5, 40);
        const uint16_t keeps = field == 2 ? 1 : 4;  // Check-Box 1 byte, Integer and Date 4
        if (!records[r].bytes.empty() && length != 0 && length != keeps) broken[r] = true;
        records[r].bytes = WithFieldLength(records[r].bytes, field, length);
        break;
      }
      case 5: logDamaged = true; break;
      case 6:
        if (records[r].bytes.size() >= 23 && records[s].bytes.size() >= 23 && records[r].bytes[0] == 22 &&
            records[s].bytes[0] == 22)
          records[s].bytes.replace(0, 23, records[r].bytes.substr(0, 23));
        break;
      case 7: records[s].uniqueId = records[r].uniqueId; break;
      case 8: tail.append(static_cast<size_t>(*rc::gen::inRange(1, 3000)), '\x5A'); break;
      case 9: layoutType = *rc::gen::element(kFieldText, kFieldCheckBox, kFieldInteger, kFieldNote); break;
      case 10: countChange = *rc::gen::element(-1, 1); break;
    }
  }
  std::string file = hostile::FileWithRecords(good, records, gap) + tail;
  if (logDamaged) file[hostile::BigEndian32(file, 78 + 8 * 101)] = 0;
  if (layoutType >= 0) hostile::PutBigEndian(file, hostile::BigEndian32(file, 78) + hostile::kFieldDefinitionsAt,
                                             static_cast<uint32_t>(layoutType), 2);
  if (countChange) hostile::PutBigEndian(file, 76, static_cast<uint32_t>(records.size() + countChange), 2);
  const std::string path = root + "/generated.pdb";
  hostile::WriteBytes(path, file);

  // Open under every program's profile; what no program may refuse opens, with the records not marked
  // deleted.
  const ReadOutcome reference = OpenUnder(path, DesktopProfile());
  size_t live = 0;
  bool readable = known && countChange == 0 && layoutType != kFieldCheckBox && layoutType != kFieldInteger;
  for (size_t r = first; r < records.size(); ++r) {
    if (records[r].attributes & 0x80) continue;
    ++live;
    if (broken[r]) readable = false;
  }
  if (readable) {
    RC_ASSERT(reference.ok);
    RC_ASSERT(reference.records.size() == live);
  }
  RC_TAG(reference.ok ? (reference.warnings.empty() ? "read as stored" : "read with warnings") : "refused");
  for (const EngineProfile* profile : {&FormsDesignerProfile(), &DataExchangeProfile(), &OdbcDriverProfile(),
                                       &DeviceSyncProfile(), &HandheldProfile()}) {
    const ReadOutcome other = OpenUnder(path, *profile);
    RC_ASSERT(other == reference);
  }

  // The beam's receiver of a database.
  {
    const EngineProfile before = Engine().profile;
    SetEngineProfile(HandheldProfile());
    std::string why;
    const bool received = handheld::CheckReceivedDatabase(path, "Orders.cvp", &why);
    SetEngineProfile(before);
    RC_ASSERT(received == reference.ok);
    if (!received) RC_ASSERT(why.find(reference.cause) != std::string::npos);
  }

  // The sync's device reader: the file as the device copy, the desktop having none.
  std::error_code ignored;
  fs::remove_all(desktop, ignored);
  fs::remove_all(DeviceLocal(), ignored);
  clock.Advance(600);
  device->File(devicePath, file, 1000000);
  const Run run = RunOnce();
  auto logged = [&](const std::string& words) {
    return std::any_of(run.lines.begin(), run.lines.end(),
                       [&](const std::string& line) { return line.find(words) != std::string::npos; });
  };
  if (!reference.ok) {
    RC_ASSERT(!fs::exists(desktop));
    RC_ASSERT(logged(reference.cause));
  } else {
    RC_ASSERT(fs::exists(desktop));
    ReadOutcome synced = OpenUnder(desktop, DeviceSyncProfile());
    RC_ASSERT(synced.records == reference.records);
    for (const std::string& warning : reference.warnings)
      RC_ASSERT(logged("Corvalin warning: The device file '" + devicePath + "' " + warning));
  }

  // The sync's desktop reader: the file as the desktop copy of the good database on the device (no window
  // waits for the merge's turns).
  SetMergePausesOnThisThread(false);
  fs::remove_all(desktop, ignored);
  fs::remove_all(DeviceLocal(), ignored);
  device->File(devicePath, good, 1000000);
  device->Write(desktop, file);
  clock.Advance(600);
  const Run both = RunOnce();
  auto loggedBoth = [&](const std::string& words) {
    return std::any_of(both.lines.begin(), both.lines.end(),
                       [&](const std::string& line) { return line.find(words) != std::string::npos; });
  };
  if (!reference.ok) {
    RC_ASSERT(loggedBoth("Could not open database on desktop: The database " + desktop + " " + reference.cause));
    RC_ASSERT(ReadFileText(desktop) == file);
  } else {
    for (const std::string& warning : reference.warnings)
      RC_ASSERT(loggedBoth("Corvalin warning: The database " + desktop + " " + warning));
  }
}

}  // namespace
}  // namespace corvalin

// ---- Generated copies through the whole sync ----

namespace {

// What one side does to one record of the base before the sync.
enum SideChange { kKeep, kEditIt, kStripIt, kDeleteLogged, kDeleteKeyless, kSideChanges };

}  // namespace

// Two copies of one database altered on either side as other tools and old files leave them (headers
// lost, records deleted with and without their headers, two records made to share a key, a key taken by
// another record, edits, another writer's save before the sync), then synchronised twice: both copies hold what the model says, each
// record once under a key of its own. The model: a record deleted on one side is gone unless the other
// side changed it (then it comes back changed); a record changed on both sides takes the later change
// (the desktop's, made after the device's); a record another writer added is in both copies; where the
// copies do not tell which record is which (a record edited where another took its key), both sides'
// edits are kept, and old versions of those records may stay beside them, each once; a key is its
// record's identity, so a new record that took a key gives way to the other side's later change of it.
// (One sync world serves every case: each case writes both files anew from a new base.)
TEST_F(SlowSyncTest, GeneratedCopiesEndWithEachRecordOnce) {
  const std::vector<std::string> names = {"A0", "B0", "C0", "D0"};
  SetMergePausesOnThisThread(false);  // the merges' pauses give way to a window's thread: there is none
  const bool held = rc::check("both copies hold each record once after the sync", [&] {
    std::vector<int> onDevice, onDesktop;
    for (size_t r = 0; r < names.size(); ++r) {
      onDevice.push_back(*rc::gen::inRange(0, static_cast<int>(kSideChanges)));
      onDesktop.push_back(*rc::gen::inRange(0, static_cast<int>(kSideChanges)));
    }
    // Records 2 and 3 made to share record 2's key on one side, when neither is changed.
    const int shared = *rc::gen::inRange(0, 3);  // 0 none, 1 device, 2 desktop
    const bool canShare = onDevice[2] == kKeep && onDesktop[2] == kKeep && onDevice[3] == kKeep && onDesktop[3] == kKeep;
    // Or record 3 made to take record 2's key on one side (record 2 losing its header there), when that
    // side changes neither; the other side changes them as drawn.
    const int taken = shared ? 0 : *rc::gen::inRange(0, 3);  // 0 none, 1 device, 2 desktop
    auto canTake = [&](const std::vector<int>& side) { return side[2] == kKeep && side[3] == kKeep; };
    // The side where the key is taken may also have edited record 2 before (the record that lost its key
    // is then tied to nothing), and the record that took the key may bear an older stamp than record 2's.
    const bool takenEdited = taken && *rc::gen::arbitrary<bool>();
    const bool takerOlder = taken && *rc::gen::arbitrary<bool>();
    // The record that takes the key: record 3, or a new record ("T").
    const bool newTaker = taken && *rc::gen::arbitrary<bool>();
    const bool otherWriterDevice = *rc::gen::arbitrary<bool>(), otherWriterDesktop = *rc::gen::arbitrary<bool>();

    // The copies synchronised once, so that the sync knows what both held.
    const std::string base = Base();
    device->File(devicePath, base, 1000000);
    device->Write(desktop, base);
    clock.Advance(600);
    RC_ASSERT(RunOnce().results == std::vector<bool>{true});
    clock.Advance(600);
    // The alterations of a copy's file, its records found by their names.
    auto alter = [&](const std::string& path, const std::vector<int>& changes, bool share, bool take, const char* tag) {
      if (take && (takenEdited || newTaker) && canTake(changes)) {
        std::map<std::string, std::string> edit;
        if (takenEdited) edit[names[2]] = names[2].substr(0, 1) + tag;
        Edit(path, edit, newTaker ? std::vector<std::string>{std::string("T") + tag} : std::vector<std::string>{});
      }
      const std::string bytes = ReadFileText(path);
      CorvalinPDB db;
      RC_ASSERT(OpenPath(db, path.c_str(), 0).ok);
      std::map<std::string, size_t> at;  // by the name's letter
      for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
        char text[64] = {};
        GetFieldText(db, i, 0, text, sizeof text, 0);
        at[std::string(text).substr(0, 1)] = i;
      }
      std::string gap;
      std::vector<hostile::FileRecord> records = hostile::FileRecords(bytes, &gap);
      auto record = [&](size_t r) -> hostile::FileRecord& {
        return records[hostile::kFixedRecords + at[names[r].substr(0, 1)]];
      };
      for (size_t r = 0; r < changes.size(); ++r) {
        if (changes[r] == kStripIt || changes[r] == kDeleteKeyless) record(r).bytes = '\0' + record(r).bytes.substr(23);
        if (changes[r] == kDeleteKeyless) record(r).attributes = 0x80 | 0x40;
      }
      if (share && canShare) record(3).bytes.replace(0, 23, record(2).bytes.substr(0, 23));
      if (take && canTake(changes)) {
        hostile::FileRecord& taker = newTaker ? records[hostile::kFixedRecords + at["T"]] : record(3);
        taker.bytes.replace(0, 23, record(2).bytes.substr(0, 23));
        record(2).bytes = '\0' + record(2).bytes.substr(23);
        if (takerOlder) {
          // Its modification stamp (24 bits after the key) a day older.
          std::string& header = taker.bytes;
          uint32_t stamp = static_cast<uint8_t>(header[15]) | static_cast<uint8_t>(header[16]) << 8 |
                           static_cast<uint32_t>(static_cast<uint8_t>(header[17])) << 16;
          stamp -= 1440;
          for (int k = 0; k < 3; ++k) header[15 + k] = static_cast<char>(stamp >> (8 * k));
        }
      }
      return hostile::FileWithRecords(bytes, records, gap);
    };
    device->File(devicePath, alter(DeviceLocal(), onDevice, shared == 1, taken == 1, "-hh"), 2000000);
    device->Write(desktop, alter(desktop, onDesktop, shared == 2, taken == 2, "-dk"));
    clock.Advance(600);
    auto edits = [&](const std::vector<int>& changes, const char* tag) {
      std::map<std::string, std::string> change;
      for (size_t r = 0; r < changes.size(); ++r) {
        if (changes[r] == kDeleteLogged) change[names[r]] = "";
        if (changes[r] == kEditIt) change[names[r]] = names[r].substr(0, 1) + tag;
      }
      return change;
    };
    const auto deviceEdits = edits(onDevice, "-hh"), desktopEdits = edits(onDesktop, "-dk");
    if (!deviceEdits.empty() || otherWriterDevice)
      Edit(DeviceLocal(), deviceEdits, otherWriterDevice ? std::vector<std::string>{"W-hh"} : std::vector<std::string>{});
    clock.Advance(600);
    if (!desktopEdits.empty() || otherWriterDesktop)
      Edit(desktop, desktopEdits, otherWriterDesktop ? std::vector<std::string>{"W-dk"} : std::vector<std::string>{});
    clock.Advance(600);

    std::vector<std::string> expected;
    for (size_t r = 0; r < names.size(); ++r) {
      const int dev = onDevice[r], desk = onDesktop[r];
      const bool devGone = dev == kDeleteLogged || dev == kDeleteKeyless;
      const bool deskGone = desk == kDeleteLogged || desk == kDeleteKeyless;
      if (desk == kEditIt) {
        expected.push_back(names[r].substr(0, 1) + "-dk");
      } else if (dev == kEditIt) {
        expected.push_back(names[r].substr(0, 1) + "-hh");
      } else if (!devGone && !deskGone) {
        expected.push_back(names[r]);
      }
    }
    if (otherWriterDevice) expected.push_back("W-hh");
    if (otherWriterDesktop) expected.push_back("W-dk");
    // Record 2 edited where another record took its key: it lost its key there, and nothing ties its edit
    // to it. Its edit is kept, and so is the other side's (which of the two is the later is not told);
    // what the other side holds of it unchanged, and the record that took the key as it was when the
    // other side edited that record, may be kept beside them (old versions, nothing lost).
    // A key is its record's identity: a new record that took record 2's key is that key's record, and
    // where the other side changed record 2 after it, that change is kept in its place. Each record is
    // tied alone: what other records hold changes nothing.
    std::set<std::string> mayBe;
    const std::vector<int>& taking = taken == 1 ? onDevice : onDesktop;
    const std::vector<int>& other = taken == 1 ? onDesktop : onDevice;
    if (newTaker && canTake(taking) && !(takenEdited && other[2] == kEditIt))
      expected.push_back(taken == 1 ? "T-hh" : "T-dk");
    if (takenEdited && canTake(taking)) {
      expected.erase(std::remove_if(expected.begin(), expected.end(), [](const std::string& v) { return v[0] == 'C'; }),
                     expected.end());
      expected.push_back(taken == 1 ? "C-hh" : "C-dk");
      if (other[2] == kEditIt) expected.push_back(taken == 1 ? "C-dk" : "C-hh");
      mayBe = {names[2], names[3]};
    }
    std::sort(expected.begin(), expected.end());

    for (int run = 0; run < 2; ++run) {
      const Run done = RunOnce();
      RC_ASSERT(done.results == std::vector<bool>{true});
      const auto desk = ValuesAndKeys(desktop), hand = ValuesAndKeys(DeviceLocal());
      // Each of `expected`, and of the old versions that may be kept, at most once.
      auto holds = [&](const std::vector<std::string>& values) {
        std::vector<std::string> kept;
        for (const std::string& v : values)
          if (!mayBe.count(v) || std::count(expected.begin(), expected.end(), v)) kept.push_back(v);
        std::set<std::string> once(values.begin(), values.end());
        return kept == expected && once.size() == values.size();
      };
      if (desk.first != hand.first || !holds(desk.first))
        RC_FAIL("run " + std::to_string(run) + ": desktop " + ::testing::PrintToString(desk.first) + ", device " +
                ::testing::PrintToString(hand.first) + ", expected " + ::testing::PrintToString(expected) +
                " (device " + ::testing::PrintToString(onDevice) + ", desktop " + ::testing::PrintToString(onDesktop) +
                ", shared " + std::to_string(shared) + ", taken " + std::to_string(taken) + (takenEdited ? ", edited" : "") +
                (newTaker ? ", by a new record" : "") + (takerOlder ? ", older" : "") + "); log " +
                ::testing::PrintToString(done.lines));
      RC_ASSERT(desk.second == desk.first.size());
      RC_ASSERT(hand.second == hand.first.size());
      clock.Advance(600);
    }
  });
  SetMergePausesOnThisThread(true);
  EXPECT_TRUE(held);
}
