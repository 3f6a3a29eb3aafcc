// CVLSync: the sync worker and its progress dialog in-process (offscreen, pinned clock, a folder device),
// and the real executable end to end (headless and offscreen).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "destroying_actions.h"
#include "corvalin_pdb.h"
#include "device_pairing.h"
#include "file_replace.h"
#include "file_system.h"
#include "handheld_install.h"
#include "handheld_users.h"
#include "record_image.h"
#include "sync_dialog_services.h"
#include "sync_options.h"
#include "sync_progress_dialog.h"
#include "sync_session.h"
#include "synced_records.h"
#include "cvlsync_fixture.h"
#include "sync_worker.h"
#include "replay_seed.h"
#include "database_messages.h"
#include "internal/field_bytes.h"

namespace corvalin {
namespace {

// The program under test: the one built beside this test, or $CVLSYNC_PROGRAM (a copy kept apart for a
// long kill run while the build goes on).
std::string Program() {
  const char* other = std::getenv("CVLSYNC_PROGRAM");
  return other && *other ? other : CVLSYNC_PROGRAM;
}

// Answers every box and dialog without showing it.
class ScriptedServices : public SyncDialogServices {
 public:
  void ShowError(QWidget*, const QString& text, const QString& caption) override {
    errors << caption + ": " + text;
  }
  bool ConfirmDestroying(QWidget*, const QString& text, const QString& caption) override {
    errors << caption + "? " + text;
    return false;
  }
  QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
  int RunDialog(QDialog&) override { return QDialog::Rejected; }
  bool RunProgramAndWait(const QString&, const QStringList&, QString*) override { return false; }
  QStringList errors;
};



// The dialog tests: boxes answered by script, and waiting while the event loop runs.
class DialogTest : public CVLSyncTest {
 protected:
  static bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 60000 && !condition(); ++i) QTest::qWait(5);
    return condition();
  }
  ScriptedServices services;
};

// Every button of the progress window has a row in the inventory of destroying actions (with the sync
// settings dialogs' rows), found in its widget tree; every row of it names a button it has.
TEST_F(DialogTest, EveryButtonOfTheProgressWindowHasARowOfTheInventory) {
  namespace inventory = corvalin::destroying_actions;
  SyncProgressDialog dialog(services, Environment(), 0);
  std::vector<std::string> names;
  for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
    names.push_back("SyncProgressDialog." + b->objectName().toStdString());
  for (const std::string& name : names) EXPECT_NE(inventory::Find(inventory::kSync, name), nullptr) << name;
  for (const inventory::Action& a : inventory::kInventory)
    if (a.program == inventory::kSync && std::string(a.name).starts_with("SyncProgressDialog."))
      EXPECT_NE(std::find(names.begin(), names.end(), a.name), names.end()) << a.name;
}

// Cancel during the third of five databases: the fourth and fifth are not synchronised, the follow-up
// steps still run, the log ends "prematurely by user " and "TerminateSync" reads "yes".
TEST_F(DialogTest, CancelDuringTheThirdOfFive) {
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
TEST_F(DialogTest, ClosingDuringTheRunStopsTheExchange) {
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
TEST_F(DialogTest, CloseWhenDoneAndFailedRuns) {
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

// A failed run's log pane wraps its long lines at its edge (a path without blanks anywhere in it), so
// that nothing lies beyond it: the pane never scrolls sideways and the line naming the failed database's
// file shows on several lines.
TEST_F(DialogTest, TheLogPaneWrapsLongLines) {
  device->File("\\My Documents\\Corvalin\\Stuck.pdb", DatabaseBytes("Stuck", {"s1"}), 1000);
  const std::string taken = partner + "/Stuck.pdb";
  fs::create_directories(taken);  // the desktop file's name is taken by a folder: the database fails
  SyncProgressDialog dialog(services, Environment(), 0);
  QSignalSpy ended(&dialog, &SyncProgressDialog::runEnded);
  dialog.Start();
  ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }));
  QTest::qWait(0);
  ASSERT_TRUE(dialog.LogPaneShown());
  auto* pane = dialog.findChild<QPlainTextEdit*>(QStringLiteral("ctl1009"));
  const QString text = pane->toPlainText();
  const int at = text.indexOf(QString::fromStdString(taken));
  ASSERT_NE(at, -1) << text.toStdString();
  const QTextBlock block = pane->document()->findBlock(at);
  ASSERT_TRUE(block.isValid());
  ASSERT_GT(pane->fontMetrics().horizontalAdvance(block.text()), pane->viewport()->width());
  EXPECT_GT(block.layout()->lineCount(), 1);
  EXPECT_EQ(pane->horizontalScrollBar()->maximum(), 0);
  dialog.CloseProgressDialog();
}

// A failure summary that wraps to several lines is shown whole: the dialog grows to hold it, nothing of
// it lies above the dialog's top or under the next line, also with the log pane shown.
TEST_F(DialogTest, AStatusOfSeveralLinesIsShownWhole) {
  SyncProgressDialog dialog(services, Environment(), 0);
  dialog.show();
  QApplication::processEvents();
  auto* status = dialog.findChild<QLabel*>(QStringLiteral("ctl1001"));
  auto* detail = dialog.findChild<QLabel*>(QStringLiteral("ctl1003"));
  const int before = dialog.height();
  QString summary = QStringLiteral("Sync failed: 7 databases could not be synchronized: ");
  for (int k = 1; k <= 7; ++k) summary += QStringLiteral("Customer orders %1, ").arg(k);
  for (const bool logShown : {false, true}) {
    if (logShown) dialog.ShowLogPane();
    dialog.ApplyStatus(summary);
    QApplication::processEvents();
    const int whole = status->heightForWidth(status->width());
    ASSERT_GE(whole, 3 * status->fontMetrics().lineSpacing()) << "the summary wraps to three lines or more";
    EXPECT_GE(status->height(), whole);
    EXPECT_GE(status->geometry().top(), 0);
    EXPECT_LE(status->geometry().bottom(), detail->geometry().top());
    EXPECT_GT(dialog.height(), before);
  }
}

// The animation: a dot on the ticks that raise the counter to 2, 4, 6 and 8, never more than four dots,
// and the text cut at its first "." on the tenth tick.
TEST_F(DialogTest, StatusAnimation) {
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

// The merges pause for the window only while it is on the screen and the run paces itself for it: a
// hidden or minimised dialog, and a run without pauses, do not wait.
TEST_F(DialogTest, MergesPauseOnlyForAShownDialog) {
  SyncProgressDialog dialog(services, Environment(), 0);
  QtSyncReporter paced(dialog, 100), unpaced(dialog, 0);
  EXPECT_FALSE(paced.MergePauses());
  dialog.show();
  EXPECT_TRUE(paced.MergePauses());
  EXPECT_FALSE(unpaced.MergePauses());
  dialog.showMinimized();
  QApplication::processEvents();
  EXPECT_FALSE(paced.MergePauses());
  dialog.showNormal();
  QApplication::processEvents();
  EXPECT_TRUE(paced.MergePauses());
  dialog.hide();
  EXPECT_FALSE(paced.MergePauses());
}

// No database on the device: the install folder is still sent and the log written.
TEST_F(DialogTest, ZeroDeviceDatabases) {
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


// ---- The real executable ----

struct ProgramRun {
  int code = -1;
  std::string out, err;
};

class CVLSyncProgramTest : public CVLSyncTest {
 protected:
  ProgramRun Run(const QStringList& args, const QStringList& extraEnv = {}, bool offscreen = false) {
    QProcess p;
    Start(p, args, extraEnv, offscreen);
    return Finish(p);
  }

  // A headless run sent SIGTERM once the file "started" of the test's folder exists (a command or a
  // blocking database of the run writes it).
  ProgramRun RunTerminatedOnceStarted() {
    QProcess p;
    Start(p, {QStringLiteral("--headless")});
    EXPECT_TRUE(p.waitForStarted());
    for (int i = 0; i < 60000 && !fs::exists(root + "/started"); ++i) ::usleep(5000);
    EXPECT_TRUE(fs::exists(root + "/started"));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    return Finish(p);
  }

 private:
  void Start(QProcess& p, const QStringList& args, const QStringList& extraEnv = {}, bool offscreen = false) {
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
    p.start(QString::fromStdString(Program()), args);
  }

  static ProgramRun Finish(QProcess& p) {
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
  EXPECT_EQ(fs::read_symlink(desktopBase + "/CVLSync"), fs::path(Program()));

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

  // A database that fails (its desktop file's name is taken by a folder): exit 1, the database named on
  // standard error; the dialog says which failed and stays open with the pane.
  device->File("\\My Documents\\Corvalin\\Stuck.pdb", DatabaseBytes("Stuck", {"s1"}), 1000);
  fs::create_directories(partner + "/Stuck.pdb");
  r = Run({"--headless"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.err, "CVLSync: 1 database failed: Stuck\n");
  r = Run({}, {}, true);
  EXPECT_NE(r.out.find("status: ** Synchronization failed for 1 database: Stuck - see sync log for details "
                       "**\nlog pane shown"),
            std::string::npos)
      << r.out;
  fs::remove_all(partner + "/Stuck.pdb");
  // Another run synchronizing the device: this one ends at once with exit 5 and says why.
  {
    FolderDevice held(device->folder());
    std::unique_ptr<FileLock> running;
    ASSERT_TRUE(held.HoldForRun(&running));
    r = Run({"--headless"});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.err, std::string("CVLSync: ") + kAnotherRunLine + "\n");
  }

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

// SIGTERM during a headless run stops it as Cancel does; the run ends cleanly, and says with its exit
// code (4) that it did not go through every database.
TEST_F(CVLSyncProgramTest, SignalStopsAHeadlessRun) {
  FiveDatabases();
  BlockingThirdDatabase();
  const ProgramRun r = RunTerminatedOnceStarted();
  EXPECT_EQ(r.code, 4);
  EXPECT_NE(RunLog().find("prematurely by user "), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileText(root + "/count"), "3\n");
  EXPECT_LE(DesktopCopies(), 3);
}

// SIGTERM while another program holds a database's desktop file: the run stops during its wait for the
// hold (not after the whole 5 s wait, which failed the database and ended with 1), ends with 4 and its log
// says that the run was stopped while it waited; the held file is left as it was.
TEST_F(CVLSyncProgramTest, ASignalDuringTheWaitForAHeldFileStopsTheRun) {
  device->File("\\My Documents\\Corvalin\\Held.pdb", DatabaseBytes("Held", {"h1"}), 1000);
  const ProgramRun first = Run({"--headless"});
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  const std::string desktop = partner + "/Held.pdb";
  const std::string before = ReadFileText(desktop);
  device->File("\\My Documents\\Corvalin\\Held.pdb", DatabaseBytes("Held", {"h1", "h2"}), 2000);
  // The command before the database says when the run is about to take the file.
  const std::string script = root + "/before.sh";
  std::ofstream(script) << "#!/bin/sh\ntouch '" << root << "/started'\n";
  ::chmod(script.c_str(), 0755);
  SyncOptions options;
  options.cmdOptionBefore = 2;
  options.cmdBefore = script;
  ASSERT_TRUE(WriteSyncOptions(options, "Bob"));
  std::unique_ptr<FileLock> held;
  ASSERT_EQ(HoldFileForChange(EngineFiles(), desktop, 0, &held), 0);

  const ProgramRun r = RunTerminatedOnceStarted();
  held.reset();
  const std::string& out = r.out;
  const std::string& err = r.err;
  EXPECT_EQ(r.code, 4) << out << err;
  EXPECT_NE(out.find("The run was stopped while it waited for '" + desktop + "', which another program was writing"),
            std::string::npos)
      << out;
  EXPECT_EQ(err, "CVLSync: the run was stopped before every database was synchronized\n");
  EXPECT_NE(RunLog().find("prematurely by user "), std::string::npos);
  EXPECT_EQ(ReadFileText(desktop), before);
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
  EXPECT_EQ(fs::read_symlink(link), fs::path(Program()));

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

// ---- Kill tests: a headless run killed at random moments never loses or mixes records ----

// The records of every database file below a folder ("backup" folders left out), by the file's name
// without extension (lower case): record id -> record image. Files that do not open are listed in
// `unreadable`.
using RecordImages = std::map<std::string, std::string>;
using SideState = std::map<std::string, std::vector<RecordImages>>;

SideState StateOf(const std::string& folder, std::vector<std::string>* unreadable) {
  SideState out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path path = it->path();
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!it->is_regular_file() || ext != ".pdb") continue;
    CorvalinPDB db;
    if (!OpenPath(db, path.c_str(), 1).ok) {
      if (unreadable) unreadable->push_back(path.string());
      continue;
    }
    if (path.string().find("/backup/") != std::string::npos) continue;
    RecordImages records;
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
      RecordSyncHeader h;
      db.GetRecordHeader(i, &h);
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(i, &size);
      records[std::string(reinterpret_cast<const char*>(h.id), 8)] =
          std::string(reinterpret_cast<const char*>(image), size);
    }
    std::string stem = path.stem().string();
    for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out[stem].push_back(std::move(records));
  }
  return out;
}

// Every record of `now` is as it was before or as the reference left it; every record of before is
// still there unless the reference removed it. Lines of what is wrong.
std::vector<std::string> CompareSide(const char* side, const SideState& before, const SideState& reference,
                                     const SideState& now, const SideState* sentOn = nullptr,
                                     const std::set<std::string>& sent = {}) {
  std::vector<std::string> wrong;
  auto union_of = [](const SideState& state, const std::string& name) {
    RecordImages all;
    auto it = state.find(name);
    if (it != state.end())
      for (const RecordImages& file : it->second) all.insert(file.begin(), file.end());
    return all;
  };
  auto any_of = [](const SideState& state, const std::string& name, const std::string& id,
                   const std::string* image) {
    auto it = state.find(name);
    if (it == state.end()) return false;
    for (const RecordImages& file : it->second) {
      auto r = file.find(id);
      if (r != file.end() && (!image || r->second == *image)) return true;
    }
    return false;
  };
  for (const auto& [name, files] : now)
    for (const RecordImages& file : files)
      for (const auto& [id, image] : file)
        if (!any_of(before, name, id, &image) && !any_of(reference, name, id, &image))
          wrong.push_back(std::string(side) + " " + name + ": a record in neither state");
  for (const auto& [name, files] : before)
    for (const auto& [id, image] : union_of(before, name))
      if (!any_of(now, name, id, nullptr) && any_of(reference, name, id, nullptr) &&
          !(sent.count(name) && sentOn && any_of(*sentOn, name, id, nullptr)))
        wrong.push_back(std::string(side) + " " + name + ": a record went missing");
  return wrong;
}

std::vector<std::string> SameRecords(const char* side, const SideState& a, const SideState& b) {
  std::vector<std::string> wrong;
  std::set<std::string> names;
  for (const auto& [name, files] : a) names.insert(name);
  for (const auto& [name, files] : b) names.insert(name);
  for (const std::string& name : names) {
    auto ia = a.find(name), ib = b.find(name);
    RecordImages ua, ub;
    if (ia != a.end())
      for (const RecordImages& f : ia->second) ua.insert(f.begin(), f.end());
    if (ib != b.end())
      for (const RecordImages& f : ib->second) ub.insert(f.begin(), f.end());
    if (ua != ub) wrong.push_back(std::string(side) + " " + name + " differs from the reference");
  }
  return wrong;
}

class KillTest : public CVLSyncProgramTest {
 protected:
  // Ten databases: four changed on both sides, one changed on the device only, one with another field
  // layout on the desktop, one larger one, one new on the device, one on the storage card, one only on
  // the desktop; two files waiting in "Install".
  void Fixture() {
    device->Config("id=0x1A2B\nconnect=ok\npersonal=\\My Documents\ncard=SD Card\n");
    const std::string folder = "\\My Documents\\Corvalin\\";
    auto both = [&](const std::string& name, int records) {
      std::vector<std::string> values;
      for (int i = 0; i < records; ++i) values.push_back(name + "-" + std::to_string(i));
      const std::string base = DatabaseBytes(name, values);
      device->File(folder + name + ".pdb", base, 1000000);
      DeviceFixture::Write(partner + "/" + name + ".pdb", base);
    };
    for (const char* name : {"Two1", "Two2", "Two3", "Two4"}) {
      both(name, 6);
      Edit(device->Local(folder + name + ".pdb"), {{std::string(name) + "-0", "hh"}, {std::string(name) + "-2", ""}},
           {"hh-new"}, nullptr, 2000000);
      Edit(partner + "/" + name + ".pdb", {{std::string(name) + "-1", "dk"}, {std::string(name) + "-3", ""}},
           {"dk-new"}, nullptr, -1);
    }
    both("HhOnly", 5);
    Edit(device->Local(folder + "HhOnly.pdb"), {{"HhOnly-4", "changed"}}, {}, nullptr, 2000000);
    both("Large", 3000);
    Edit(partner + "/Large.pdb", {{"Large-7", "dk"}}, {"dk-new"}, nullptr, -1);
    Edit(device->Local(folder + "Large.pdb"), {{"Large-9", "hh"}}, {"hh-new"}, nullptr, 2000000);
    // Another field layout on the desktop, the desktop copy newer.
    {
      CorvalinPDB db;
      db.SetName("Layout");
      db.Layout().SetFieldType(0, kFieldText);
      db.Layout().SetFieldType(1, kFieldInteger);
      for (const char* v : {"L1", "L2"}) {
        std::vector<uint8_t> b(db.FullRecordSize());
        InitRecordBuffer(b.data(), db, b.size());
        SetFieldValue(0, v, b.data(), db);
        db.AddRecord(b.data());
      }
      const std::string path = partner + "/Layout.pdb";
      db.SetFilePath(path.c_str());
      ASSERT_TRUE(db.Save().ok);
      device->File(folder + "Layout.pdb", DatabaseBytes("Layout", {"L1", "L2", "L3"}), 1000000);
    }
    device->File(folder + "New.pdb", DatabaseBytes("New", {"n1", "n2"}), 1000000);
    device->File("\\SD Card\\My Documents\\Corvalin\\Card.pdb", DatabaseBytes("Card", {"c1"}), 1000000);
    DeviceFixture::Write(partner + "/DeskOnly.pdb", DatabaseBytes("DeskOnly", {"d1"}));
    fs::create_directories(partner + "/Install");
    DeviceFixture::Write(partner + "/Install/Inst1.pdb", DatabaseBytes("Inst1", {"i1"}));
    DeviceFixture::Write(partner + "/Install/Inst2.pdb", DatabaseBytes("Inst2", {"i2", "i3"}));
    SyncOptions options;
    options.saveBackups = true;
    options.numBackups = 2;
    ASSERT_TRUE(WriteSyncOptions(options, "Bob"));
  }
  // The world's folders, saved and put back with their times.
  void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  void SaveWorld() {
    Shell("mkdir -p '" + root + "/template' && cp -a '" + root + "/registry' '" + install + "' '" + desktopBase +
          "' '" + device->folder() + "' '" + root + "/template/'");
  }
  void RestoreWorld() {
    Shell("rm -rf '" + install + "' '" + desktopBase + "' '" + device->folder() + "' '" + root + "/tmp' && cp -a '" +
          root + "/template/.' '" + root + "/' && mkdir -p '" + root + "/tmp'");
  }
  QProcess* Start() {
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVALIN_REGISTRY", QString::fromStdString(root + "/registry"));
    env.insert("HOME", QString::fromStdString(root));
    env.insert("TMPDIR", QString::fromStdString(root + "/tmp"));
    env.remove("XDG_RUNTIME_DIR");
    env.remove("CVLSYNC_DEVICE");
    p->setProcessEnvironment(env);
    p->start(QString::fromStdString(Program()), {QStringLiteral("--headless")});
    return p;
  }
  struct World {
    SideState desktop, device;
    std::vector<std::string> unreadable;
  };
  World Take() {
    World w;
    w.desktop = StateOf(desktopBase, &w.unreadable);
    w.device = StateOf(device->folder() + "/fs", &w.unreadable);
    return w;
  }
  // Paths of the files of both sides but backups and the run log.
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    for (const std::string& base : {desktopBase, device->folder(), install}) {
      for (const std::string& p : TreeOf(base))
        if (p.size() > 4 && p.compare(p.size() - 4, 4, ".tmp") == 0) out.push_back("temporary file " + p);
      for (const std::string& p : TreeOf(base))
        if (p.find("backup/") == std::string::npos && p != "ActiveSyncLog.txt") {
          // A storage card's id (and so its desktop folder, and the name of its database's record digests)
          // is made at the card's first run.
          if (p.rfind(std::string(kSyncedRecordsFolder) + "/", 0) == 0) {
            out.push_back(std::string(kSyncedRecordsFolder) + "/a database's digests");
            continue;
          }
          const size_t card = p.find(kStorageCardFolderPrefix);
          out.push_back(card == std::string::npos ? p : p.substr(0, card) + "StorageCard/" + p.substr(p.find('/', card) + 1));
        }
    }
    return out;
  }
};

TEST_F(KillTest, KilledRunsLoseNothing) {
  Fixture();
  SaveWorld();
  const World before = Take();

  // The unkilled reference run, timed.
  RestoreWorld();
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<QProcess> reference(Start());
  ASSERT_TRUE(reference->waitForFinished(120000));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(reference->exitCode(), 0) << reference->readAllStandardError().toStdString();
  const World after = Take();
  const std::vector<std::string> referenceFiles = Files();
  ASSERT_TRUE(after.unreadable.empty());
  ASSERT_EQ(after.device.count("inst1"), 1u);
  ASSERT_EQ(after.desktop.count("card"), 1u);

  const char* countText = std::getenv("CVLSYNC_KILLS");
  const int kills = countText && *countText ? std::atoi(countText) : 3;
  // The seed is printed; CVLSYNC_KILL_SEED replays a run that failed.
  const unsigned seed = ReplaySeed("CVLSYNC_KILL_SEED", "kill moments");
  SCOPED_TRACE("CVLSYNC_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(0.0, seconds);
  for (int k = 0; k < kills; ++k) {
    RestoreWorld();
    const double at = moment(random);
    std::unique_ptr<QProcess> run(Start());
    ASSERT_TRUE(run->waitForStarted());
    std::this_thread::sleep_for(std::chrono::duration<double>(at));
    ::kill(static_cast<pid_t>(run->processId()), SIGKILL);
    run->waitForFinished(120000);
    SCOPED_TRACE("kill " + std::to_string(k) + " at " + std::to_string(at) + " s of " + std::to_string(seconds));

    const World killed = Take();
    EXPECT_TRUE(killed.unreadable.empty()) << killed.unreadable.front();
    // A file of "Install" moves to the device: it may be there and not yet back on the desktop.
    for (const std::string& line :
         CompareSide("desktop", before.desktop, after.desktop, killed.desktop, &killed.device, {"inst1", "inst2"}))
      ADD_FAILURE() << line;
    for (const std::string& line : CompareSide("device", before.device, after.device, killed.device))
      ADD_FAILURE() << line;
    MultiSyncSettings settings;
    EXPECT_TRUE(settings.LoadFile(install + "/MultiSyncSettings.dat")) << settings.LastError();
    SyncDbList syncDb;
    EXPECT_TRUE(!fs::exists(install + "/syncdb.dat") || syncDb.LoadFile(install + "/syncdb.dat"))
        << syncDb.LastError();

    // The next run completes and leaves both sides as the reference did, and no temporary file.
    std::unique_ptr<QProcess> next(Start());
    ASSERT_TRUE(next->waitForFinished(120000));
    EXPECT_EQ(next->exitCode(), 0) << next->readAllStandardOutput().toStdString();
    const World recovered = Take();
    for (const std::string& line : SameRecords("desktop", after.desktop, recovered.desktop)) ADD_FAILURE() << line;
    for (const std::string& line : SameRecords("device", after.device, recovered.device)) ADD_FAILURE() << line;
    EXPECT_EQ(Files(), referenceFiles);
    // Only the user's own folder of run folders stays, empty.
    const std::vector<std::string> left = TreeOf(root + "/tmp");
    const std::vector<std::string> ownFolder = {"cvlsync-runs-" + std::to_string(::getuid()) + "/"};
    EXPECT_EQ(left, ownFolder);
    EXPECT_FALSE(ReadFileText(desktopBase + "/ActiveSyncLog.txt").empty());
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace corvalin

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
