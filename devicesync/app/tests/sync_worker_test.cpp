// CVLSync's worker without a window: the order of its reports and steps, its failures, a stop asked from
// another thread while a database waits on "TerminateSync", and the program's link in the sync folder.
// No Qt: this test runs in the sanitizer builds too.
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "cvlsync_fixture.h"
#include "faulty_device.h"
#include "folder_device.h"
#include "faulty_file_system.h"
#include "replay_seed.h"
#include "synced_records.h"

namespace corvalin {
namespace {

// The worker's order of reports and what a full run leaves: databases on the desktop, install folder
// sent, run log written at the top of ActiveSyncLog.txt, LastSync stored.
TEST_F(CVLSyncTest, WorkerReportsAndRunsEveryStep) {
  device->File("\\My Documents\\Corvalin\\Fresh.pdb", DatabaseBytes("Fresh", {"f1", "f2"}), 1000);
  fs::create_directories(partner + "/Install");
  device->Write(partner + "/Install/New.pdb", DatabaseBytes("New", {"n"}));
  SyncOptions options;
  options.skipSync = true;  // with no LastSync yet the run is not skipped
  options.skipSyncMinutes = 60;
  ASSERT_TRUE(WriteSyncOptions(options, "Bob"));

  RecordingReporter reporter;
  SyncWorker worker(Environment(), reporter);
  EXPECT_EQ(worker.Run(), 1);
  EXPECT_TRUE(worker.Succeeded());
  const std::vector<std::string> expected = {
      "status:Initializing Desktop...", "status:Initializing Device...", "started", "range:2",
      "status:Syncing...", "detail:Fresh.pdb", "step", "status:Syncing...", "detail:New.pdb", "step", "pane",
      "stopanimation", "status:Synchronization Complete.", "detail:", "ended:ok"};
  EXPECT_EQ(reporter.events, expected);
  EXPECT_EQ(Values(partner + "/Fresh.pdb"), (std::vector<std::string>{"f1", "f2"}));
  EXPECT_FALSE(fs::exists(partner + "/Install/New.pdb"));
  const std::string log = RunLog();
  EXPECT_EQ(log.rfind("ActiveSync for user: Bob\r\nSynchronization started on Thu Mar 15 02:25:01 PM\r\n", 0), 0u)
      << log;
  EXPECT_NE(log.find("2 Corvalin databases synchronized (4.02)"), std::string::npos) << log;
  EXPECT_NE(log.find("Synchronization ended on Thu Mar 15 02:25:01 PM"), std::string::npos);
  EXPECT_EQ(reporter.pane.rfind("ActiveSync for user: Bob\r\n", 0), 0u);
  EXPECT_FALSE(Registry("Software\\Brevik Software\\Corvalin4\\ActiveSync\\Bob", "LastSync").empty());

  // The second run comes within the skip minutes: skipped, the log says so, no database is touched.
  RecordingReporter second;
  SyncWorker again(Environment(), second);
  again.Run();
  EXPECT_NE(second.pane.find(kSkipLine), std::string::npos) << second.pane;
  EXPECT_EQ(std::count(second.events.begin(), second.events.end(), "step"), 0);
}

// The device answers but the partner is known only through "Last Device"; a failed device start; the
// guest device retried and refused; a settings file that cannot be read.
TEST_F(CVLSyncTest, FailuresAndWarnings) {
  {
    // Partner key of another id: "Last Device" names the partner.
    device->Config("id=0x77\nconnect=ok\npersonal=\\My Documents\n");
    std::string error;
    RecordingReporter reporter;
    SyncWorker worker(Environment(), reporter);
    worker.Run();
    EXPECT_NE(reporter.pane.find(kNotIdentifiedLine), std::string::npos) << reporter.pane;
  }
  {
    device->Config("id=-1\nconnect=ok\n");
    sleeps = 0;
    EXPECT_FALSE(DeviceAnswers(*folderDevice, [this](int) { ++sleeps; }));
    EXPECT_EQ(sleeps, 30);
    NoDevice none;
    EXPECT_FALSE(DeviceAnswers(none));
  }
  {
    device->Config("id=0x1A2B\nconnect=ok\npersonal=\\My Documents\n");
    std::ofstream(install + "/MultiSyncSettings.dat") << "not a settings file\n";
    device->File("\\My Documents\\Corvalin\\Fresh.pdb", DatabaseBytes("Fresh", {"f"}), 1000);
    RecordingReporter reporter;
    SyncWorker worker(Environment(), reporter);
    worker.Run();
    EXPECT_FALSE(worker.Succeeded());
    EXPECT_NE(reporter.pane.find("Could not read DeDori settings file"), std::string::npos) << reporter.pane;
    EXPECT_NE(std::find(reporter.events.begin(), reporter.events.end(), "openpane"), reporter.events.end());
    EXPECT_NE(std::find(reporter.events.begin(), reporter.events.end(), std::string("status:") + kStatusFailed),
              reporter.events.end());
    EXPECT_FALSE(fs::exists(partner + "/Fresh.pdb"));
    fs::remove(install + "/MultiSyncSettings.dat");
  }
  {
    // The device fails after the start check: the device line, and the run failed.
    device->Config("id=0x1A2B\nconnect=fail\n");
    RecordingReporter reporter;
    SyncWorker worker(Environment(), reporter);
    worker.Run();
    EXPECT_FALSE(worker.Succeeded());
    EXPECT_NE(RunLog().find(kDeviceFailureLine), std::string::npos) << RunLog();
  }
}

// A run in which a database failed is a failed run: the status says how many failed and which, the log
// pane opens, and "Always close dialog when sync done" does not close it; the other databases are synced.
TEST_F(CVLSyncTest, ARunWithFailedDatabasesReportsFailure) {
  FiveDatabases();
  ASSERT_TRUE(WriteCloseSyncDlg(true));
  FaultyDevice faulty(*folderDevice);
  DeviceFaultPlan plan;
  plan.fault = DeviceFault::Open;
  plan.pathPart = "\\B.pdb";
  plan.count = 1000;
  faulty.Plan(plan);
  SyncRunEnvironment environment = Environment();
  environment.device = &faulty;
  RecordingReporter reporter;
  SyncWorker worker(environment, reporter);
  worker.Run();
  EXPECT_FALSE(worker.Succeeded());
  EXPECT_FALSE(worker.Stopped());
  EXPECT_EQ(worker.FailedDatabases(), std::vector<std::string>{"B"});
  const std::vector<std::string> tail(reporter.events.end() - 5, reporter.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"stopanimation",
                                            "status:** Synchronization failed for 1 database: B - see sync log for "
                                            "details **",
                                            "openpane", "detail:", "ended:failed"}));
  EXPECT_EQ(std::count(reporter.events.begin(), reporter.events.end(), "close"), 0);
  EXPECT_NE(reporter.pane.find("Corvalin error syncing 'B':"), std::string::npos) << reporter.pane;
  for (const char* name : {"A", "C", "D", "E"}) EXPECT_TRUE(fs::exists(partner + "/" + name + ".pdb")) << name;
  EXPECT_EQ(RunStatusText(true, {"B", "D"}, false),
            "** Synchronization failed for 2 databases: B, D - see sync log for details **");
  EXPECT_EQ(RunStatusText(true, {"B", "D", "E", "F", "G"}, true),
            "** Synchronization failed for 5 databases: B, D, E and 2 more - see sync log for details **");
  EXPECT_EQ(RunStatusText(true, {}, true), kStatusStopped);
  EXPECT_EQ(RunStatusText(false, {}, false), kStatusFailed);
}

// One run per device: a run started while another holds the device ends at once, says why, and touches
// nothing; once the other has ended, a run goes on as usual.
TEST_F(CVLSyncTest, OneRunPerDevice) {
  FiveDatabases();
  FolderDevice other(device->folder());
  std::unique_ptr<FileLock> running;
  ASSERT_TRUE(other.HoldForRun(&running));
  ASSERT_TRUE(running);
  RecordingReporter reporter;
  SyncWorker worker(Environment(), reporter);
  worker.Run();
  EXPECT_TRUE(worker.AnotherRunWasGoing());
  EXPECT_FALSE(worker.Succeeded());
  EXPECT_NE(reporter.pane.find(kAnotherRunLine), std::string::npos);
  EXPECT_EQ(DesktopCopies(), 0);
  EXPECT_FALSE(fs::exists(desktopBase + "/ActiveSyncLog.txt"));
  running.reset();
  RecordingReporter next;
  SyncWorker again(Environment(), next);
  again.Run();
  EXPECT_TRUE(again.Succeeded());
  EXPECT_EQ(DesktopCopies(), 5);
}

// A stop from another thread while the third database waits: the session's flag and "TerminateSync"
// reach it, the fourth and fifth are passed by, the log says the run ended early.
TEST_F(CVLSyncTest, StopFromAnotherThread) {
  FiveDatabases();
  BlockingThirdDatabase();
  RecordingReporter reporter;
  SyncWorker worker(Environment(), reporter);
  std::thread run([&worker] { worker.Run(); });
  while (!fs::exists(root + "/started")) std::this_thread::yield();
  worker.RequestStop();
  run.join();
  EXPECT_TRUE(worker.StopRequested());
  // A run cut short did not succeed, and says so.
  EXPECT_FALSE(worker.Succeeded());
  EXPECT_TRUE(worker.Stopped());
  EXPECT_NE(std::find(reporter.events.begin(), reporter.events.end(), std::string("status:") + kStatusStopped),
            reporter.events.end());
  EXPECT_EQ(ReadFileText(root + "/count"), "3\n");
  EXPECT_LE(DesktopCopies(), 3);
  EXPECT_NE(RunLog().find("Synchronization ended prematurely by user on "), std::string::npos);
  EXPECT_EQ(Registry(kCorvalinKey, "TerminateSync"), "yes");
  // A stop after the run reaches nothing that has ended.
  worker.RequestStop();
}

// What a run writes of the user's data reaches the disk before it takes the old file's name, and the name
// itself is then forced there; the run log, a diagnostic file, is replaced in one step as well but never
// forced.
TEST_F(CVLSyncTest, UserDataIsForcedOntoTheDiskTheRunLogIsNot) {
  device->File("\\My Documents\\Corvalin\\Fresh.pdb", DatabaseBytes("Fresh", {"f1"}), 1000);
  FaultyFileSystem files(&EngineFiles());
  ScopedFileSystem installed(&files);
  for (int run = 0; run < 2; ++run) {  // the second run replaces the log the first one made
    RecordingReporter reporter;
    SyncWorker worker(Environment(), reporter);
    worker.Run();
    ASSERT_TRUE(worker.Succeeded()) << reporter.pane;
  }
  const std::vector<std::string> log = files.Log();
  const struct {
    std::string target;
    bool forced;
  } cases[] = {
      {partner + "/Fresh.pdb", true},
      {install + "/syncdb.dat", true},
      {desktopBase + "/ActiveSyncLog.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    int renames = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      const std::string suffix = "->" + c.target;
      if (log[i].rfind("rename:", 0) != 0 || log[i].size() < suffix.size() ||
          log[i].compare(log[i].size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      ++renames;
      const std::string temporary = log[i].substr(7, log[i].size() - 7 - suffix.size());
      const bool fileForced = std::find(log.begin(), log.begin() + i, "sync:" + temporary) != log.begin() + i;
      const std::string folderSync = "syncfolder:" + c.target.substr(0, c.target.rfind('/'));
      const bool nameForced = std::find(log.begin() + i, log.end(), folderSync) != log.end();
      EXPECT_EQ(fileForced, c.forced) << temporary;
      EXPECT_EQ(nameForced, c.forced);
    }
    EXPECT_GE(renames, 1);
  }
  EXPECT_NE(RunLog().find("Synchronization ended on "), std::string::npos);
}

// ---- The end of the run's databases: each folder synced once, after the loop, before any mark ----

class DatabaseEndsTest : public CVLSyncTest {
 protected:
  const std::vector<std::string> names = {"A", "B", "C", "D"};
  // Four databases in step on both sides, then each changed on both sides (the device a minute later).
  void ChangedOnBothSides() {
    for (const std::string& n : names)
      device->File("\\My Documents\\Corvalin\\" + n + ".pdb", DatabaseBytes(n, {n + "-0", n + "-1", n + "-2"}), 1000);
    RecordingReporter first;
    SyncWorker pairing(Environment(), first);
    pairing.Run();
    ASSERT_TRUE(pairing.Succeeded()) << first.pane;
    for (const std::string& n : names) {
      Edit(device->Local("\\My Documents\\Corvalin\\" + n + ".pdb"), {{n + "-0", n + "-hh"}}, {n + "-hh-new"}, nullptr,
           2000000);
      Edit(partner + "/" + n + ".pdb", {{n + "-1", n + "-dk"}, {n + "-2", ""}}, {n + "-dk-new"});
    }
  }
  void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  // The world's folders (desktop, device, install folder with syncdb.dat and the record digests, the
  // registry), kept in `to` with their times, and put back from there: what a kill leaves is the world as
  // it is at that moment.
  void Keep(const std::string& to) {
    Shell("rm -rf '" + to + "' && mkdir -p '" + to + "' && cp -a '" + root + "/registry' '" + install + "' '" +
          desktopBase + "' '" + device->folder() + "' '" + to + "/'");
  }
  void PutBack(const std::string& from) {
    Shell("rm -rf '" + install + "' '" + desktopBase + "' '" + device->folder() + "' && cp -a '" + from + "/.' '" +
          root + "/'");
  }
  // The values of every database on both sides, sorted.
  std::map<std::string, std::vector<std::string>> Sides() {
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& n : names) {
      std::vector<std::string> desk = Values(partner + "/" + n + ".pdb");
      std::vector<std::string> hand = Values(device->Local("\\My Documents\\Corvalin\\" + n + ".pdb"));
      std::sort(desk.begin(), desk.end());
      std::sort(hand.begin(), hand.end());
      out["desktop " + n] = desk;
      out["device " + n] = hand;
    }
    return out;
  }
  // What the run keeps of its databases: syncdb.dat and the record digests, byte for byte.
  std::map<std::string, std::string> Marks() {
    std::map<std::string, std::string> out;
    out["syncdb.dat"] = ReadFileText(install + "/syncdb.dat");
    for (const std::string& n : names)
      out[n] = ReadFileText(SyncedRecords::FileOf(partner, partner + "/" + n + ".pdb"));
    return out;
  }
  // Runs a worker over `faulty` to its end.
  bool RunOver(FaultyDevice& faulty, RecordingReporter& reporter) {
    SyncRunEnvironment environment = Environment();
    environment.device = &faulty;
    SyncWorker worker(environment, reporter);
    worker.Run();
    return worker.Succeeded();
  }
  // Where a faulty run starts and what it is judged against: the databases changed on both sides, that
  // world kept in root/before, and a run without a fault over `faulty`, which must succeed.
  struct ReferenceWorld {
    std::map<std::string, std::string> marksBefore;               // the kept world's marks
    std::map<std::string, std::vector<std::string>> before, after;  // values before and after the run
  };
  void ChangeAndRunTheReference(FaultyDevice& faulty, RecordingReporter& reference, ReferenceWorld* world) {
    ASSERT_NO_FATAL_FAILURE(ChangedOnBothSides());
    Keep(root + "/before");
    world->marksBefore = Marks();
    world->before = Sides();
    ASSERT_TRUE(RunOver(faulty, reference)) << reference.pane;
    world->after = Sides();
  }
  // A run after a faulty one succeeds and leaves both sides as the reference run left them.
  void ExpectTheNextRunCompletes(FaultyDevice& faulty, const std::map<std::string, std::vector<std::string>>& after) {
    RecordingReporter next;
    EXPECT_TRUE(RunOver(faulty, next)) << next.pane;
    EXPECT_EQ(Sides(), after);
  }
};

// Each desktop and device folder is synced once for the whole loop, after every rename into it and before
// syncdb.dat takes the run's marks.
TEST_F(DatabaseEndsTest, EachFolderIsSyncedOnceBeforeTheMarks) {
  ChangedOnBothSides();
  FaultyDevice faulty(*folderDevice);
  FaultyFileSystem files(&EngineFiles());
  ScopedFileSystem installed(&files);
  RecordingReporter reporter;
  ASSERT_TRUE(RunOver(faulty, reporter)) << reporter.pane;
  const std::vector<std::string> log = files.Log();
  const auto at = [&log](const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
  };
  const auto count = [&log](const std::string& entry) { return std::count(log.begin(), log.end(), entry); };
  EXPECT_EQ(count("syncfolder:" + partner), 1);
  ptrdiff_t lastRename = -1, syncDb = -1;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind("rename:", 0) != 0) continue;
    if (log[i].find("->" + partner + "/") != std::string::npos) lastRename = static_cast<ptrdiff_t>(i);
    if (log[i].find("->" + install + "/syncdb.dat") != std::string::npos) syncDb = static_cast<ptrdiff_t>(i);
  }
  ASSERT_GE(lastRename, 0);
  ASSERT_GE(syncDb, 0);
  EXPECT_LT(lastRename, at("syncfolder:" + partner));
  EXPECT_LT(at("syncfolder:" + partner), syncDb);
  // On the device: four renames into the folder, then its one sync.
  const std::vector<std::string> calls = faulty.Log();
  std::vector<std::string> order;
  for (const std::string& c : calls)
    if (c.rfind("Rename:", 0) == 0 || c.rfind("SyncFolder:", 0) == 0) order.push_back(c.substr(0, c.find(':')));
  EXPECT_EQ(order, (std::vector<std::string>{"Rename", "Rename", "Rename", "Rename", "SyncFolder"}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SyncFolder:\\My Documents\\Corvalin"), 1);
}

// A run stopped at the new steps of its databases' ends (held there, and the world taken as a kill
// leaves it): at one database's device rename, drawn with a printed seed, and at the folder syncs after
// the loop. No database is marked done, each side holds every record as before or as after, and the
// next run brings both sides where an unstopped run does.
TEST_F(DatabaseEndsTest, AStopAtTheNewStepsLosesNothing) {
  FaultyDevice faulty(*folderDevice);
  RecordingReporter reference;
  ReferenceWorld world;
  ASSERT_NO_FATAL_FAILURE(ChangeAndRunTheReference(faulty, reference, &world));
  EXPECT_EQ(world.after.at("device C"), world.after.at("desktop C"));
  EXPECT_NE(world.after.at("device C"), world.before.at("device C"));
  EXPECT_NE(Marks(), world.marksBefore);

  // The seed is printed; CVLSYNC_KILL_SEED replays a run that failed.
  const unsigned seed = ReplaySeed("CVLSYNC_KILL_SEED", "stopped database");
  SCOPED_TRACE("CVLSYNC_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string held = names[std::uniform_int_distribution<size_t>(0, names.size() - 1)(random)];
  const struct {
    std::string call, detail;
  } stops[] = {{"Rename", "\\" + held + ".pdb"}, {"SyncFolder", ""}};
  for (const auto& stop : stops) {
    SCOPED_TRACE("held at " + stop.call + " " + stop.detail);
    PutBack(root + "/before");
    faulty.Plan({});
    faulty.HoldAt(stop.call, stop.detail);
    RecordingReporter stopped;
    std::thread run([&] { RunOver(faulty, stopped); });
    faulty.WaitUntilHeld();
    Keep(root + "/killed");
    faulty.Release();
    run.join();

    PutBack(root + "/killed");
    EXPECT_EQ(Marks(), world.marksBefore);
    // Every file whole, as before or as after (a file that does not open has no values).
    for (const auto& [side, values] : Sides())
      EXPECT_TRUE(values == world.before.at(side) || values == world.after.at(side)) << side;
    ExpectTheNextRunCompletes(faulty, world.after);
  }
}

// The device folder cannot be synced after the loop: the new files are in place but no database is
// marked done, each is reported failed, and the next run completes the work.
TEST_F(DatabaseEndsTest, AFolderThatCannotBeSyncedLeavesTheDatabasesUnmarked) {
  FaultyDevice faulty(*folderDevice);
  RecordingReporter reference;
  ReferenceWorld world;
  ASSERT_NO_FATAL_FAILURE(ChangeAndRunTheReference(faulty, reference, &world));
  const std::map<std::string, std::vector<std::string>>& after = world.after;

  PutBack(root + "/before");
  const std::map<std::string, std::string> marksBefore = Marks();
  DeviceFaultPlan plan;
  plan.fault = DeviceFault::SyncFolder;
  plan.count = 1000;
  faulty.Plan(plan);
  SyncRunEnvironment environment = Environment();
  environment.device = &faulty;
  RecordingReporter reporter;
  SyncWorker worker(environment, reporter);
  worker.Run();
  EXPECT_FALSE(worker.Succeeded());
  std::vector<std::string> failed = worker.FailedDatabases();
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, names);
  EXPECT_NE(reporter.pane.find("Corvalin error syncing 'B':"), std::string::npos) << reporter.pane;
  EXPECT_NE(reporter.pane.find("the device folder '\\My Documents\\Corvalin' could not be synced"), std::string::npos)
      << reporter.pane;
  EXPECT_NE(reporter.pane.find("0 Corvalin databases synchronized"), std::string::npos) << reporter.pane;
  // The marks wait for a run whose names are on the disk.
  for (const std::string& n : names) {
    EXPECT_EQ(Marks().at(n), marksBefore.at(n)) << n;
    EXPECT_EQ(Values(partner + "/" + n + ".pdb").size(), after.at("desktop " + n).size()) << n;
  }
  faulty.Plan({});
  ExpectTheNextRunCompletes(faulty, after);
}

// The databases of a run put their new copies in place together: a copy that fails there (its
// desktop file not forced onto the disk or not renamed, its device file not renamed) fails that database
// alone. Its files are as before (the device copy never goes in place without the desktop one; a desktop
// copy in place keeps the merge), it is not marked done and no temporary file stays; every other database
// is synchronised and marked, and the next run completes the failed one.
TEST_F(DatabaseEndsTest, ACopyThatFailsInTheGroupFailsItsDatabaseAlone) {
  FaultyDevice faulty(*folderDevice);
  RecordingReporter reference;
  ReferenceWorld world;
  ASSERT_NO_FATAL_FAILURE(ChangeAndRunTheReference(faulty, reference, &world));
  const std::map<std::string, std::string> marksAfter = Marks();

  const struct {
    const char* what;
    FileFault fileFault;
    DeviceFault deviceFault;
    std::string pathPart;
    std::string failed;
    bool desktopMerged;  // whether the failed database's desktop file holds the merge
    std::string logged;
  } cases[] = {
      {"desktop copy not forced", FileFault::SyncFile, DeviceFault::None, "/B.pdb.", "B", false,
       "Could not save Database to desktop destination: " + partner + "/B.pdb (Input/output error)"},
      {"desktop copy not renamed", FileFault::Rename, DeviceFault::None, "/C.pdb.", "C", false,
       "Could not save Database to desktop destination: " + partner + "/C.pdb ("},
      {"device copy not renamed", FileFault::None, DeviceFault::Rename, "\\A.pdb", "A", true,
       "Could not write out handheld database: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutBack(root + "/before");
    FaultyFileSystem files(&EngineFiles());
    ScopedFileSystem installed(&files);
    FileFaultPlan filePlan;
    filePlan.fault = c.fileFault;
    filePlan.pathPart = c.pathPart;
    files.Plan(filePlan);
    DeviceFaultPlan devicePlan;
    devicePlan.fault = c.deviceFault;
    devicePlan.pathPart = c.pathPart;
    devicePlan.count = 1000;
    faulty.Plan(devicePlan);
    RecordingReporter reporter;
    EXPECT_FALSE(RunOver(faulty, reporter));
    EXPECT_GE(files.FaultsInjected() + faulty.FaultsInjected(), 1);
    EXPECT_NE(reporter.pane.find("Corvalin error syncing '" + c.failed + "':\r\n    - " + c.logged), std::string::npos)
        << reporter.pane;
    EXPECT_NE(reporter.pane.find("3 Corvalin databases synchronized"), std::string::npos) << reporter.pane;
    const std::map<std::string, std::vector<std::string>> sides = Sides();
    const std::map<std::string, std::string> marks = Marks();
    for (const std::string& n : names) {
      SCOPED_TRACE(n);
      if (n == c.failed) {
        EXPECT_EQ(sides.at("device " + n), world.before.at("device " + n));
        EXPECT_EQ(sides.at("desktop " + n), (c.desktopMerged ? world.after : world.before).at("desktop " + n));
        EXPECT_EQ(marks.at(n), world.marksBefore.at(n));
      } else {
        EXPECT_EQ(sides.at("device " + n), world.after.at("device " + n));
        EXPECT_EQ(sides.at("desktop " + n), world.after.at("desktop " + n));
        EXPECT_EQ(marks.at(n), marksAfter.at(n));
      }
    }
    for (const std::string& folder : {partner, device->folder()})
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    files.Plan({});
    faulty.Plan({});
    ExpectTheNextRunCompletes(faulty, world.after);
  }
}

// Another program holds a database's desktop file when the run comes to it: the databases written before
// it are put in place and let go first, not kept held through the wait; once the other program lets go,
// the database is synchronised too.
TEST_F(DatabaseEndsTest, AWaitForAnotherProgramLetsTheWrittenDatabasesGoFirst) {
  FaultyDevice faulty(*folderDevice);
  RecordingReporter reference;
  ReferenceWorld world;
  ASSERT_NO_FATAL_FAILURE(ChangeAndRunTheReference(faulty, reference, &world));
  const std::map<std::string, std::vector<std::string>>& after = world.after;
  PutBack(root + "/before");
  // The databases in the order the run takes them (its progress details name their device files).
  std::vector<std::string> order;
  for (const std::string& e : reference.events)
    if (e.rfind("detail:", 0) == 0 && e.size() > 11) order.push_back(e.substr(7, e.size() - 11));
  ASSERT_EQ(order.size(), names.size());

  std::unique_ptr<FileLock> other;
  ASSERT_EQ(EngineFiles().LockForChange(partner + "/" + order[2] + ".pdb", &other), 0);
  // The first two come before the held one: the run reaches the second one's device rename while the
  // third is still held (a run that kept them through the wait would get there only once the wait ran
  // out, and fail the third).
  faulty.HoldAt("Rename", "\\" + order[1] + ".pdb");
  RecordingReporter reporter;
  bool succeeded = false;
  std::thread run([&] { succeeded = RunOver(faulty, reporter); });
  faulty.WaitUntilHeld();
  faulty.Release();
  // Each is let go once its copies are in place.
  for (const std::string& n : {order[0], order[1]}) {
    std::unique_ptr<FileLock> mine;
    EXPECT_EQ(HoldFileForChange(EngineFiles(), partner + "/" + n + ".pdb", 60000, &mine), 0) << n;
    std::vector<std::string> values = Values(partner + "/" + n + ".pdb");
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, after.at("desktop " + n)) << n;
  }
  other.reset();
  run.join();
  EXPECT_TRUE(succeeded) << reporter.pane;
  EXPECT_EQ(Sides(), after);
}

// The link the desktop manager starts: made, mended when it points elsewhere, a plain file left alone.
TEST_F(CVLSyncTest, ProgramLinkInTheSyncFolder) {
  const std::string link = desktopBase + "/CVLSync";
  std::string note;
  EXPECT_TRUE(EnsureSyncProgramLink(UserRegistry(), "/opt/corvalin/bin/CVLSync", &note));
  EXPECT_EQ(fs::read_symlink(link), "/opt/corvalin/bin/CVLSync");
  EXPECT_TRUE(EnsureSyncProgramLink(UserRegistry(), "/usr/bin/CVLSync", &note));
  EXPECT_EQ(fs::read_symlink(link), "/usr/bin/CVLSync");
  std::error_code error;
  EXPECT_FALSE(fs::exists(link + ".new", error));
  fs::remove(link);
  std::ofstream(link) << "mine";
  EXPECT_FALSE(EnsureSyncProgramLink(UserRegistry(), "/usr/bin/CVLSync", &note));
  EXPECT_NE(note.find("left as it is"), std::string::npos);
  EXPECT_EQ(ReadFileText(link), "mine");
  // Without "DesktopDatabaseDir" the fallback folder is stored and used.
  UserRegistry().DeleteValue(kActiveSyncOptionsKey, kDesktopDatabaseDirValue);
  setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
  EXPECT_TRUE(EnsureSyncProgramLink(UserRegistry(), "/usr/bin/CVLSync", &note)) << note;
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(fs::read_symlink(root + "/xdg/corvalin/sync/CVLSync"), "/usr/bin/CVLSync");
  EXPECT_EQ(Registry(kActiveSyncOptionsKey, kDesktopDatabaseDirValue), root + "/xdg/corvalin/sync");
}

}  // namespace
}  // namespace corvalin

namespace corvalin {
namespace {
// A database larger than a group takes is not worked on while the databases before it wait in the group:
// their copies are in place and their files let go before its device file is looked at.
TEST_F(DatabaseEndsTest, ALargeDatabaseLetsTheGroupGoFirst) {
  ASSERT_NO_FATAL_FAILURE(ChangedOnBothSides());
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back(std::string(100, static_cast<char>('a' + i % 26)) + std::to_string(i));
  // The run takes the databases in the device's listing order: the large one is given a name that does
  // not come first there, so that others come before it.
  std::string large;
  for (const char* name : {"L", "M", "N", "P", "Q"}) {
    large = std::string("\\My Documents\\Corvalin\\") + name + ".pdb";
    device->File(large, DatabaseBytes(name, many), 3000);
    std::vector<DeviceFindEntry> listed;
    ASSERT_TRUE(folderDevice->FindAll("\\My Documents\\Corvalin\\*.pdb", false, &listed));
    ASSERT_FALSE(listed.empty());
    if (listed.front().name != std::string(name) + ".pdb") break;
    fs::remove(device->Local(large));
    large.clear();
  }
  ASSERT_FALSE(large.empty());
  ASSERT_GT(fs::file_size(device->Local(large)), ConduitSession::kMostGroupedDatabaseBytes);
  FaultyDevice faulty(*folderDevice);
  faulty.HoldAt("Open", large);
  RecordingReporter reporter;
  bool succeeded = false;
  std::thread run([&] { succeeded = RunOver(faulty, reporter); });
  faulty.WaitUntilHeld();
  const std::vector<std::string> log = faulty.Log();
  int before = 0;
  for (const std::string& n : names) {
    const std::string file = "\\My Documents\\Corvalin\\" + n + ".pdb";
    if (std::find(log.begin(), log.end(), "Open:" + file) == log.end()) continue;  // after the large one
    ++before;
    const bool renamed = std::any_of(log.begin(), log.end(), [&](const std::string& e) {
      return e.rfind("Rename:", 0) == 0 && e.size() >= file.size() + 2 &&
             e.compare(e.size() - file.size() - 2, std::string::npos, "->" + file) == 0;
    });
    EXPECT_TRUE(renamed) << n << " not in place before the large database";
    std::unique_ptr<FileLock> mine;
    EXPECT_EQ(HoldFileForChange(EngineFiles(), partner + "/" + n + ".pdb", 0, &mine), 0) << n;
  }
  faulty.Release();
  run.join();
  EXPECT_TRUE(succeeded) << reporter.pane;
  EXPECT_GT(before, 0) << "no database came before the large one";
  EXPECT_EQ(Values(partner + "/" + fs::path(device->Local(large)).filename().string()).size(), many.size());
}

// A run over more new databases than a group holds: each group's desktop copies are forced on the sync
// threads while the next group is written, and go in place before it. A copy whose force fails once (the
// disk lost its bytes; a second force would say 0) fails its database alone: it takes no name and is not
// marked. Every other copy is forced once before its rename, the folder synced once after the last
// rename and before syncdb.dat takes the marks, no temporary file stays, and the next run brings the
// failed database too.
TEST_F(CVLSyncTest, ManyNewDatabasesGoInPlaceGroupAfterGroup) {
  std::vector<std::string> many;
  for (int i = 0; i < static_cast<int>(ConduitSession::kMostGrouped) * 2 + 9; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "N%02d", i);
    many.push_back(name);
    device->File(std::string("\\My Documents\\Corvalin\\") + name + ".pdb", DatabaseBytes(name, {name, "two"}), 1000);
  }
  const std::string failing = many[ConduitSession::kMostGrouped + 5];
  FaultyFileSystem logged(&EngineFiles());
  FirstForceFails files(&logged, {"/" + failing + ".pdb."});
  {
    ScopedFileSystem installed(&files);
    RecordingReporter reporter;
    SyncWorker worker(Environment(), reporter);
    worker.Run();
    EXPECT_FALSE(worker.Succeeded());
    EXPECT_EQ(worker.FailedDatabases(), std::vector<std::string>{failing});
    EXPECT_NE(reporter.pane.find("Corvalin error syncing '" + failing +
                                 "':\r\n    - Could not save Database to desktop destination: " + partner + "/" +
                                 failing + ".pdb (Input/output error)"),
              std::string::npos)
        << reporter.pane;
  }
  const std::vector<std::string> log = logged.Log();
  const auto at = [&log](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
  ptrdiff_t lastRename = -1;
  for (const std::string& n : many) {
    SCOPED_TRACE(n);
    const std::string target = partner + "/" + n + ".pdb";
    ptrdiff_t renamed = -1;
    size_t forces = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].rfind("sync:" + target + ".", 0) == 0 && renamed < 0) ++forces;
      if (log[i].rfind("rename:" + target + ".", 0) == 0 && log[i].size() > target.size() &&
          log[i].compare(log[i].size() - target.size() - 2, std::string::npos, "->" + target) == 0)
        renamed = static_cast<ptrdiff_t>(i);
    }
    if (n == failing) {
      EXPECT_EQ(forces, 0u) << "forced again after its force failed";
      EXPECT_LT(renamed, 0);
      EXPECT_FALSE(fs::exists(target));
      EXPECT_TRUE(ReadFileText(SyncedRecords::FileOf(partner, target)).empty());
    } else {
      EXPECT_EQ(forces, 1u);
      EXPECT_GE(renamed, 0);
      EXPECT_EQ(Values(target), (std::vector<std::string>{n, "two"}));
      lastRename = std::max(lastRename, renamed);
    }
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), "syncfolder:" + partner), 1);
  EXPECT_LT(lastRename, at("syncfolder:" + partner));
  ptrdiff_t syncDb = -1;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].rfind("rename:", 0) == 0 && log[i].find("->" + install + "/syncdb.dat") != std::string::npos)
      syncDb = static_cast<ptrdiff_t>(i);
  EXPECT_LT(at("syncfolder:" + partner), syncDb);
  for (const auto& entry : fs::recursive_directory_iterator(partner)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  EXPECT_EQ(ReadFileText(install + "/syncdb.dat").find(failing + ".pdb"), std::string::npos);

  RecordingReporter next;
  SyncWorker again(Environment(), next);
  again.Run();
  EXPECT_TRUE(again.Succeeded()) << next.pane;
  EXPECT_EQ(Values(partner + "/" + failing + ".pdb"), (std::vector<std::string>{failing, "two"}));
}

}  // namespace
}  // namespace corvalin
