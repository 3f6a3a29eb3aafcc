/*
 * Shows a fired record alarm and carries out the user's answer. ShowFiredAlarm plays the alarm
 * sound and finds the alarm's database, either in a loaded slot or by opening it alone. It then
 * checks that the record still exists, runs AlarmReminderDialog modally, dismisses or snoozes the
 * alarm through RecordAlarms, and saves a database it opened itself. The dialog takes its record
 * from the app state's pending alarm, so that state must name the record before the dialog is
 * built. AlarmScheduler works apart from this: its single-shot timer calls Step, which takes due
 * notifications from the store, sounds and announces each, hands its command line to deliver and
 * re-arms the timer.
 */
#include "alarm_reminder.h"

#include <QApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "dates.h"
#include "display_text.h"
#include "file_replace.h"
#include "file_system.h"
#include "file_utils.h"

namespace corvalin::handheld {

namespace {

// Each setting read at these indexes is itself a field number passed to ReminderLine, so a setting
// outside the field table hides that reminder line.
constexpr int kReminderField1 = 4;  // the two fields a reminder shows, in record 0's alarm settings
constexpr int kReminderField2 = 5;
// Upper bound on the timer's wait in Arm, so a notification added by another program is noticed
// within a minute even when nothing is due sooner.
constexpr int kLongestWaitMs = 60000;

// The object name is what Text() looks labels up by; word wrap keeps long field text inside the
// dialog's width.
QLabel* NamedLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

// "<field name>:<its text in the record>"; empty for no field (255) or one outside the table.
QString ReminderLine(const CorvalinPDB& db, uint32_t record, int field) {
  // A negative or too-large field number gives an empty string, which the constructor turns into a
  // hidden label.
  if (field < 0 || field >= kFieldCount) return QString();
  char text[300] = {};
  // The buffer starts zeroed and its size is passed as the limit of the copy.
  GetFieldTextMax(db, record, field, text, sizeof text, 1);
  // A field named Due whose text is Friday gives "Due:Friday"; both parts go through the
  // FromCp1252 conversions.
  return FromCp1252Field(db.GetInfo().fields[field].name) + ":" + FromCp1252(text);
}

}  // namespace

// Builds one column: a bold title, the database name, then one label per reminder field; the
// record comes from the app's pending alarm, not from an argument.
AlarmReminderDialog::AlarmReminderDialog(HandheldApp& app, const CorvalinPDB& db) : HandheldDialog(136, "Corvalin") {
  const uint32_t record = app.State().PendingAlarm.record;
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(6, 8, 6, 6);
  layout->setSpacing(8);
  QLabel* title = NamedLabel("Corvalin Alarm Reminder", "ReminderTitle", Body());
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  layout->addWidget(NamedLabel("Database: " + FromCp1252(db.GetName()), "1056", Body()));
  // The names paired with the two fields become the labels' object names, which Text() answers to.
  for (auto [field, name] : {std::pair{kReminderField1, "1057"}, std::pair{kReminderField2, "1058"}}) {
    const QString line = ReminderLine(db, record, db.GetInfo().alarmSettings[field]);
    QLabel* label = NamedLabel(line, name, Body());
    // A line left empty is still added to the layout but hidden.
    label->setVisible(!line.isEmpty());
    layout->addWidget(label);
  }
  // The stretch after the labels keeps them packed at the top of the body.
  layout->addStretch(1);
  // The left key ends the dialog with Dismiss; the right key's menu holds Snooze and Goto Record,
  // and OnCommand maps these three command numbers to results 0, 2 and 1.
  Bar()->SetKeys({"Dismiss", 40103, false}, {"Menu", 40012, true});
  AddMenuCommand(Bar()->RightMenu(), "Snooze", 40014);
  AddMenuCommand(Bar()->RightMenu(), "Goto Record", 40015);
}

// Returns the text of the child QLabel whose object name is `control`, or an empty string when
// there is none.
QString AlarmReminderDialog::Text(const char* control) const {
  const auto* label = findChild<QLabel*>(control);
  return label ? label->text() : QString();
}

// Commands other than the three keys do not end the dialog here.
void AlarmReminderDialog::OnCommand(int command) {
  switch (command) {
    case 40103: EndDialog(0); break;
    case 40015: EndDialog(1); break;
    case 40014: EndDialog(2); break;
    default: break;
  }
}

// The dialog's results (0 Dismiss, 1 Goto Record, 2 Snooze) are remapped on the way out: Goto
// Record gives 2 and Snooze gives 1.
int ShowFiredAlarm(HandheldApp& app, AlarmEntry& entry) {
  app.Services().PlaySound("Alarm2.wav");
  // The database: the object of a slot that holds it, else one opened for the reminder.
  CorvalinPDB* db = nullptr;
  // The first loaded slot whose file path equals the entry's path is used; empty and unloaded
  // slots are skipped.
  for (CorvalinPDB* slot : app.State().DatabaseSlots)
    if (!db && slot && slot->IsLoaded() && entry.path == slot->GetFilePath()) db = slot;
  std::unique_ptr<CorvalinPDB> opened;
  if (!db) {
    opened = std::make_unique<CorvalinPDB>();
    // A file that is gone and one that fails to open get the same message, and nothing is changed.
    if (!FileExists(entry.path.c_str()) || !OpenPath(*opened, entry.path.c_str(), 0).ok) {
      app.Message("Error", "Error: Could not open database for alarm.  Perhaps the database has been deleted?",
                  MessageIcon::Error);
      return 0;
    }
    db = opened.get();
  }
  // A result of 0 means the entry's record is gone, so the alarm is left as it is and 0 is
  // returned.
  if (FindAlarmRecord(entry, *db) == 0) {
    app.Message("Error", "An Alarm has gone off but the record no longer exists in this databsae.",
                MessageIcon::Error);
    return 0;
  }
  int answer = 0;
  {
    // The dialog lives in its own block, so it is destroyed once it has given its answer and
    // before the file hold is taken.
    AlarmReminderDialog reminder(app, *db);
    answer = app.RunModalDialog(nullptr, reminder, true);
  }
  // A database opened for the reminder takes the answer under the file's hold, from the file as it is
  // then: another program may have written it while the reminder was shown.
  std::unique_ptr<FileLock> hold;
  if (opened) {
    // A timeout ends here with the alarm untouched; `hold` keeps the lock until the function
    // returns, covering the answer and the save.
    if (HoldFileForChange(EngineFiles(), entry.path, kDefaultHoldWaitMs, &hold) == ETIMEDOUT) {
      app.Message("Update", "ERROR: Another program is saving the database; the alarm was not updated.",
                  MessageIcon::Error);
      return 0;
    }
    // When the file changed while the reminder was up, the record is found again in a fresh copy,
    // and that copy replaces the first so the answer lands in the current file.
    if (opened->FileChangedOnDisk()) {
      auto fresh = std::make_unique<CorvalinPDB>();
      if (!OpenPath(*fresh, entry.path.c_str(), 0).ok || FindAlarmRecord(entry, *fresh) == 0) {
        app.Message("Error", "Error: Could not open database for alarm.  Perhaps the database has been deleted?",
                    MessageIcon::Error);
        return 0;
      }
      opened = std::move(fresh);
      db = opened.get();
    }
  }
  int result = 0;
  RecordAlarms& alarms = app.Alarms();
  // Goto Record dismisses the alarm and remembers the record both in the alarm entries and in the
  // database's layout.
  if (answer == 1) {
    alarms.DismissAlarm(entry, *db);
    alarms.Entries().RememberAlarmRecord(entry.path, entry.record);
    // The record list opens on the remembered record (saved with the dismissed alarm, which marks the
    // database).
    db->Layout().RememberPosition(entry.record);
    result = 2;
  } else if (answer == 2) {
    alarms.SnoozeAlarm(entry, *db);
    result = 1;
  } else {
    // Any answer other than 1 or 2 dismisses the alarm and leaves the result at 0.
    alarms.DismissAlarm(entry, *db);
  }
  // A database opened for the reminder keeps what the answer changed.
  if (opened && opened->IsModified()) {
    // A failed save is reported with the device path and the cause, and the answer's result is
    // still returned.
    if (const DatabaseResult saved = opened->Save(); !saved.ok)
      app.Message("Update",
                  QString::fromLocal8Bit("Cannot Save File: " + app.Folders().DevicePath(entry.path) + " (" +
                                         saved.cause + ")"),
                  MessageIcon::Error);
  }
  return result;
}

// deliver and notify are public members and may be replaced after construction; these are only the
// defaults.
AlarmScheduler::AlarmScheduler(HandheldApp& app, QObject* parent) : QObject(parent), app_(app) {
  timer_.setSingleShot(true);
  // Step re-arms the timer each time it runs, so this single-shot timer keeps going until Stop.
  connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
  deliver = [](const QString& commandLine) {
    // Splitting on spaces gives the new process two arguments: the command word and the handle.
    QProcess::startDetached(QApplication::applicationFilePath(), commandLine.split(' '));
  };
  notify = [](const QString& title, const QString& text) {
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) return;
    // The tray icon is made on first use, parented to the application, and shared by every
    // scheduler, since the static belongs to this one lambda.
    static QSystemTrayIcon* tray = nullptr;
    if (!tray) {
      tray = new QSystemTrayIcon(QApplication::windowIcon(), qApp);
      tray->show();
    }
    tray->showMessage(title, text);
  };
}

void AlarmScheduler::Start() { Step(); }

std::vector<uint32_t> AlarmScheduler::Step() {
  // TakeDue marks these notifications fired in the store, so a handle is delivered only once even
  // when Step runs again; the handles come in order of due time.
  const std::vector<uint32_t> due = app_.Alarms().Notifications().TakeDue(SecondsSince1904());
  for (uint32_t handle : due) {
    app_.Services().PlaySound("chimes.wav");
    AlarmEntry entry;
    entry.notification = handle;
    // The desktop message appears only when the handle's entry reads (ReadAlarmEntry gives 0) and
    // shows the database path; the command is delivered either way.
    if (notify && app_.Alarms().Entries().ReadAlarmEntry(entry) == 0)
      notify("Corvalin Alarm Reminder", FromCp1252(entry.path));
    if (deliver) deliver(QString("%1 %2").arg(kNotificationCommand).arg(handle));
  }
  // Arm runs even when nothing was due, which keeps the timer running.
  Arm();
  return due;
}

void AlarmScheduler::Arm() {
  const uint32_t next = app_.Alarms().Notifications().NextDue();
  const uint32_t now = SecondsSince1904();
  int64_t waitMs = kLongestWaitMs;
  // With next 1000 and now 990 the wait is 10000 ms; a next of 990 or earlier gives 0; a next of 0
  // (nothing pending) or one more than a minute ahead gives 60000.
  if (next != 0) waitMs = std::min<int64_t>(waitMs, next > now ? int64_t(next - now) * 1000 : 0);
  timer_.start(static_cast<int>(waitMs));
}

}  // namespace corvalin::handheld
