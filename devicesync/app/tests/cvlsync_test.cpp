// CVLSync: the sync worker and its progress dialog in-process (offscreen, pinned clock, a folder device),
// and the real executable end to end (headless and offscreen).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "device_pairing.h"
#include "handheld_install.h"
#include "handheld_users.h"
#include "sync_dialog_services.h"
#include "sync_options.h"
#include "sync_progress_dialog.h"
#include "sync_session.h"
#include "sync_test_support.h"
#include "sync_worker.h"

namespace corvalin {
namespace {

namespace fs = std::filesystem;

// Answers every box and dialog without showing it.
class ScriptedServices : public SyncDialogServices {
 public:
  void ShowError(QWidget*, const QString& text, const QString& caption) override {
    errors << caption + ": " + text;
  }
  QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
  int RunDialog(QDialog&) override { return QDialog::Rejected; }
  bool RunProgramAndWait(const QString&, const QStringList&, QString*) override { return false; }
  QStringList errors;
};

// Keeps every report, as the console does.
class RecordingReporter : public SyncReporter {
 public:
  void SetStatus(const std::string& t) override { events.push_back("status:" + t); }
  void SetDetail(const std::string& t) override { events.push_back("detail:" + t); }
  void SetProgressRange(int n) override { events.push_back("range:" + std::to_string(n)); }
  void StepProgress() override { events.push_back("step"); }
  void RunStarted() override { events.push_back("started"); }
  void SetLogPane(const std::string& t) override { pane = t; events.push_back("pane"); }
  void StopAnimation() override { events.push_back("stopanimation"); }
  void OpenLogPane() override { events.push_back("openpane"); }
  void RunEnded(bool ok) override { events.push_back(ok ? "ended:ok" : "ended:failed"); }
  void CloseWhenDone() override { events.push_back("close"); }
  std::vector<std::string> events;
  std::string pane;
};

class CVLSyncTest : public SyncWorldTest {
 protected:
  void SetUp() override {
    SyncWorldTest::SetUp();
    ASSERT_TRUE(UserRegistry().WriteString(kActiveSyncOptionsKey, kDesktopDatabaseDirValue, desktopBase));
    std::string error;
    ASSERT_TRUE(PairDevice(UserRegistry(), device->folder(), "Bob", &error)) << error;
    clock.Set(At(2007, 3, 15, 14, 25, 1));
  }
  // Five device databases A..E, each new to the desktop.
  void FiveDatabases() {
    for (const char* name : {"A", "B", "C", "D", "E"})
      device->File(std::string("\\My Documents\\Corvalin\\") + name + ".pdb", DatabaseBytes(name, {name}), 1000);
  }
  // A command before each database: the third one waits until "TerminateSync" reads "yes", as a data
  // exchange tool does; every call is counted in `count`.
  void BlockingThirdDatabase() {
    const std::string script = root + "/before.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "n=$(cat '" << root << "/count' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" << root
                          << "/count'\n"
                          << "if [ $n -eq 3 ]; then touch '" << root << "/started'\n"
                          << "  until grep -q '\"TerminateSync\"=sz:\"yes\"' '" << root
                          << "/registry'; do sleep 0.02; done\nfi\n";
    ::chmod(script.c_str(), 0755);
    SyncOptions options;
    options.cmdOptionBefore = 2;
    options.cmdBefore = script;
    ASSERT_TRUE(WriteSyncOptions(options, "Bob"));
  }
  // How many of A..E have a desktop copy.
  int DesktopCopies() {
    int n = 0;
    for (const char* name : {"A", "B", "C", "D", "E"}) n += fs::exists(partner + "/" + name + ".pdb") ? 1 : 0;
    return n;
  }
  std::string RunLog() { return ReadFileText(desktopBase + "/ActiveSyncLog.txt"); }
  std::string Registry(const char* key, const char* value) {
    std::string text;
    UserRegistry().ReadString(key, value, text);
    return text;
  }
  SyncRunEnvironment Environment() {
    SyncRunEnvironment env;
    env.device = folderDevice.get();
    env.sleeper = [this](int) { ++sleeps; };
    return env;
  }
  static bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 60000 && !condition(); ++i) QTest::qWait(5);
    return condition();
  }
  int sleeps = 0;
  ScriptedServices services;
};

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

// Cancel during the third of five databases: the fourth and fifth are not synchronised, the follow-up
// steps still run, the log ends "prematurely by user " and "TerminateSync" reads "yes".
TEST_F(CVLSyncTest, CancelDuringTheThirdOfFive) {
  FiveDatabases();
  BlockingThirdDatabase();
  fs::create_directories(partner + "/Install");
  device->Write(partner + "/Install/Late.pdb", DatabaseBytes("Late", {"l"}));
  SyncProgressDialog dialog(services, Environment(), 0);
  QSignalSpy ended(&dialog, &SyncProgressDialog::runEnded);
  dialog.Start();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(root + "/started"); }));
  auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("IDCANCEL"));
  ASSERT_TRUE(WaitFor([&] { return cancel->isEnabled(); }));
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
  EXPECT_EQ(ReadFileText(root + "/count"), "3\n");
  // The first two reached the desktop, the fourth and fifth did not (the third ends at its stop check).
  const int desktopCopies = DesktopCopies();
  EXPECT_TRUE(desktopCopies == 2 || desktopCopies == 3) << desktopCopies;
  EXPECT_EQ(Registry(kCorvalinKey, "TerminateSync"), "yes");
  const std::string log = RunLog();
  EXPECT_NE(log.find("Synchronization ended prematurely by user on "), std::string::npos) << log;
  // Steps 10 - 19 ran: the install folder went to the device, the buttons are those of a finished run.
  EXPECT_TRUE(device->Exists("\\My Documents\\Corvalin\\Late.pdb"));
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("IDOK"))->isEnabled());
  EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("ctl1004"))->isEnabled());
  // Nothing was archived by the stopped run.
  EXPECT_FALSE(fs::exists(partner + "/archive"));
  dialog.CloseProgressDialog();
}

// Closing the dialog while a database waits on "TerminateSync" stops the run as Cancel does; closing
// returns once the worker has ended.
TEST_F(CVLSyncTest, ClosingDuringTheRunStopsTheExchange) {
  FiveDatabases();
  BlockingThirdDatabase();
  SyncProgressDialog dialog(services, Environment(), 0);
  QSignalSpy closed(&dialog, &SyncProgressDialog::closed);
  dialog.Start();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(root + "/started"); }));
  dialog.close();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(dialog.WorkerFinished());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(Registry(kCorvalinKey, "TerminateSync"), "yes");
  EXPECT_NE(RunLog().find("prematurely by user "), std::string::npos);
  EXPECT_LE(DesktopCopies(), 3);
}

// "Always close dialog when sync done": a successful run closes the dialog, a failed one keeps it with
// the log pane open. The check box writes "CloseSyncDlg".
TEST_F(CVLSyncTest, CloseWhenDoneAndFailedRuns) {
  ASSERT_TRUE(WriteCloseSyncDlg(true));
  device->File("\\My Documents\\Corvalin\\Fresh.pdb", DatabaseBytes("Fresh", {"f"}), 1000);
  {
    SyncProgressDialog dialog(services, Environment(), 0);
    QSignalSpy closed(&dialog, &SyncProgressDialog::closed);
    EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("ctl1008"))->isChecked());
    dialog.Start();
    ASSERT_TRUE(WaitFor([&] { return closed.count() == 1; }));
    EXPECT_FALSE(dialog.LogPaneShown());
  }
  std::ofstream(install + "/MultiSyncSettings.dat") << "garbage\n";
  {
    SyncProgressDialog dialog(services, Environment(), 0);
    QSignalSpy closed(&dialog, &SyncProgressDialog::closed);
    QSignalSpy ended(&dialog, &SyncProgressDialog::runEnded);
    dialog.Start();
    ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
    QTest::qWait(0);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.LogPaneShown());
    EXPECT_EQ(dialog.height(), dialog.FullHeight());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("ctl1001"))->text(), kStatusFailed);
    EXPECT_NE(dialog.findChild<QPlainTextEdit*>(QStringLiteral("ctl1009"))->toPlainText().indexOf(
                  QStringLiteral("Could not read DeDori settings file")),
              -1);
    auto* logButton = dialog.findChild<QPushButton*>(QStringLiteral("ctl1004"));
    EXPECT_EQ(logButton->text(), QStringLiteral("<< Hide Log"));
    QTest::mouseClick(logButton, Qt::LeftButton);
    EXPECT_EQ(logButton->text(), QStringLiteral("Show Log >>"));
    EXPECT_EQ(dialog.height(), dialog.FullHeight() - SyncProgressDialog::kLogPaneHeight);
    QTest::mouseClick(dialog.findChild<QCheckBox*>(QStringLiteral("ctl1008")), Qt::LeftButton);
    EXPECT_FALSE(ReadCloseSyncDlg());
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("IDOK")), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
  }
}

// The animation: a dot on the ticks that raise the counter to 2, 4, 6 and 8, never more than four dots,
// and the text cut at its first "." on the tenth tick.
TEST_F(CVLSyncTest, StatusAnimation) {
  SyncProgressDialog dialog(services, Environment(), 0);
  auto* status = dialog.findChild<QLabel*>(QStringLiteral("ctl1001"));
  struct Case {
    const char* start;
    std::vector<const char*> shown;  // after each of 10 ticks
  };
  const Case cases[] = {
      {"Initializing Desktop", {"Initializing Desktop", "Initializing Desktop.", "Initializing Desktop.",
                                "Initializing Desktop..", "Initializing Desktop..", "Initializing Desktop...",
                                "Initializing Desktop...", "Initializing Desktop....", "Initializing Desktop....",
                                "Initializing Desktop"}},
      {"Syncing...", {"Syncing...", "Syncing....", "Syncing....", "Syncing....", "Syncing....", "Syncing....",
                      "Syncing....", "Syncing....", "Syncing....", "Syncing"}},
  };
  for (const Case& c : cases) {
    dialog.ApplyStatus(QString::fromLatin1(c.start));
    for (size_t tick = 0; tick < c.shown.size(); ++tick) {
      dialog.AnimationTick();
      EXPECT_EQ(status->text(), QString::fromLatin1(c.shown[tick])) << c.start << " tick " << tick + 1;
    }
  }
  // Many more ticks: never more than four dots.
  for (int i = 0; i < 45; ++i) {
    dialog.AnimationTick();
    EXPECT_FALSE(status->text().endsWith(QStringLiteral(".....")));
  }
}

// No database on the device: the install folder is still sent and the log written.
TEST_F(CVLSyncTest, ZeroDeviceDatabases) {
  fs::create_directories(partner + "/Install");
  device->Write(partner + "/Install/Only.pdb", DatabaseBytes("Only", {"o"}));
  SyncProgressDialog dialog(services, Environment(), 0);
  QSignalSpy ended(&dialog, &SyncProgressDialog::runEnded);
  dialog.Start();
  ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("ctl1001"))->text(), kStatusComplete);
  EXPECT_TRUE(device->Exists("\\My Documents\\Corvalin\\Only.pdb"));
  EXPECT_NE(RunLog().find("1 Corvalin database synchronized"), std::string::npos) << RunLog();
  EXPECT_EQ(dialog.findChild<QProgressBar*>(QStringLiteral("ctl1000"))->maximum(), 10);
  dialog.CloseProgressDialog();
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

// ---- The real executable ----

struct ProgramRun {
  int code = -1;
  std::string out, err;
};

class CVLSyncProgramTest : public CVLSyncTest {
 protected:
  ProgramRun Run(const QStringList& args, const QStringList& extraEnv = {}, bool offscreen = false) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVALIN_REGISTRY", QString::fromStdString(root + "/registry"));
    env.insert("HOME", QString::fromStdString(root));
    env.insert("XDG_DATA_HOME", QString::fromStdString(root + "/xdg"));
    env.remove("CVLSYNC_DEVICE");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    if (offscreen) {
      env.insert("QT_QPA_PLATFORM", "offscreen");
      env.insert("CORVALIN_DESCRIBE_AND_EXIT", "1");
    } else {
      env.remove("QT_QPA_PLATFORM");
    }
    for (const QString& e : extraEnv) env.insert(e.section('=', 0, 0), e.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CVLSYNC_PROGRAM), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    ProgramRun r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
  }
};

TEST_F(CVLSyncProgramTest, HeadlessAndOffscreenRuns) {
  device->File("\\My Documents\\Corvalin\\Fresh.pdb", DatabaseBytes("Fresh", {"f1"}), 1000);
  // A first run of a new device database.
  ProgramRun r = Run({"--headless"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("ActiveSync for user: Bob\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("1 Corvalin database synchronized"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(Values(partner + "/Fresh.pdb"), std::vector<std::string>{"f1"});
  EXPECT_EQ(fs::read_symlink(desktopBase + "/CVLSync"), fs::path(CVLSYNC_PROGRAM));

  // No display: the same run without a window.
  r = Run({});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ActiveSync for user: Bob"), std::string::npos);

  // Offscreen dialog: the final status and the pane.
  r = Run({}, {}, true);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("status: Synchronization Complete.\nlog pane hidden\nActiveSync for user: Bob"),
            std::string::npos)
      << r.out;

  // A malformed settings file: the run failed, exit 1 headless, the pane opened in the dialog (exit 0).
  std::ofstream(install + "/MultiSyncSettings.dat") << "garbage\n";
  r = Run({"--headless"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Could not read DeDori settings file"), std::string::npos) << r.out;
  r = Run({"anything"}, {}, true);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find(std::string("status: ") + kStatusFailed + "\nlog pane shown"), std::string::npos) << r.out;
  fs::remove(install + "/MultiSyncSettings.dat");

  // No device: exit 2 with the message on standard error; the dialog mode shows the box and no dialog.
  UserRegistry().DeleteValue(kSyncSettingsKey, "DeviceFolder");
  r = Run({"--headless"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("Could not connect to device."), std::string::npos) << r.err;
  r = Run({}, {}, true);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Sync Error: Could not connect to device.\n");
  // The device named through the environment.
  r = Run({"--headless"}, {QStringLiteral("CVLSYNC_DEVICE=") + QString::fromStdString(device->folder())});
  EXPECT_EQ(r.code, 0) << r.err;
}

// SIGTERM during a headless run stops it as Cancel does; the run ends cleanly.
TEST_F(CVLSyncProgramTest, SignalStopsAHeadlessRun) {
  FiveDatabases();
  BlockingThirdDatabase();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("CORVALIN_REGISTRY", QString::fromStdString(root + "/registry"));
  env.insert("HOME", QString::fromStdString(root));
  env.remove("CVLSYNC_DEVICE");
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(CVLSYNC_PROGRAM), {QStringLiteral("--headless")});
  ASSERT_TRUE(p.waitForStarted());
  for (int i = 0; i < 60000 && !fs::exists(root + "/started"); ++i) ::usleep(5000);
  ASSERT_TRUE(fs::exists(root + "/started"));
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  const std::string out = p.readAllStandardOutput().toStdString();
  EXPECT_NE(RunLog().find("prematurely by user "), std::string::npos) << out;
  EXPECT_EQ(ReadFileText(root + "/count"), "3\n");
  EXPECT_LE(DesktopCopies(), 3);
}

// On a fresh registry store: pairing makes the link the desktop starts ("<DesktopDatabaseDir>/CVLSync
// -options") and makes the partner a Pocket PC user of the desktop; a database installed for that user
// is on the device after the next headless run through the link.
TEST_F(CVLSyncProgramTest, PairedDeviceGetsWhatTheDesktopInstalled) {
  const std::string fresh = root + "/fresh";
  fs::create_directories(fresh + "/home");
  const QStringList env = {QStringLiteral("CORVALIN_REGISTRY=") + QString::fromStdString(fresh + "/registry"),
                           QStringLiteral("HOME=") + QString::fromStdString(fresh + "/home"),
                           QStringLiteral("XDG_DATA_HOME=") + QString::fromStdString(fresh + "/data")};
  ProgramRun r = Run({"--pair", QString::fromStdString(fresh + "/device"), "Ann"}, env);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string link = fresh + "/data/corvalin/sync/CVLSync";
  EXPECT_EQ(fs::read_symlink(link), fs::path(CVLSYNC_PROGRAM));

  // What the desktop's Conduit Options starts.
  QProcess options;
  QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
  for (const QString& e : env) pe.insert(e.section('=', 0, 0), e.section('=', 1));
  pe.insert("QT_QPA_PLATFORM", "offscreen");
  pe.insert("CORVALIN_DESCRIBE_AND_EXIT", "1");
  options.setProcessEnvironment(pe);
  options.start(QString::fromStdString(link), {QStringLiteral("-options")});
  ASSERT_TRUE(options.waitForFinished(60000));
  EXPECT_EQ(options.exitCode(), 0);
  EXPECT_TRUE(options.readAllStandardOutput().startsWith("Corvalin ActiveSync Settings\n"));

  // The desktop installs a database for the partner.
  SetRegistryPath(fresh + "/registry");
  const std::string source = root + "/Orders.pdb";
  DeviceFixture::Write(source, DatabaseBytes("Orders", {"o1", "o2"}));
  {
    AllUserData users;
    int ann = -1;
    for (int i = 0; i < users.GetNumUsers(); ++i)
      if (users.GetUserName(i) == "Ann" && users.GetUserKind(i) == kPocketPcUser) ann = i;
    ASSERT_GE(ann, 0);
    EXPECT_EQ(InstallFileToUser(users, ann, source, 1), 1);
  }
  SetRegistryPath(root + "/registry");

  QProcess run;
  run.setProcessEnvironment(pe);
  run.start(QString::fromStdString(link), {QStringLiteral("--headless")});
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  DeviceFixture paired(fresh + "/device");
  EXPECT_EQ(Values(paired.Local("\\My Documents\\Corvalin\\Orders.PDB")), (std::vector<std::string>{"o1", "o2"}))
      << run.readAllStandardOutput().toStdString();
}

}  // namespace
}  // namespace corvalin

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
