// A record alarm going off in the handheld program: the scheduler that watches the device's notification
// store (a timer of the running program, driven by the engine's clock) and hands each due notification to
// the program as "AppRunToHandleNotification <handle>", and the reminder (dialog 136) with Dismiss, Snooze
// and Goto Record.
#pragma once

#include <QLabel>
#include <QObject>
#include <QTimer>

#include <functional>

#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

// Dialog 136 ("Corvalin"; bar 137: "Dismiss" 40103, "Menu" with "Snooze" 40014 and "Goto Record" 40015).
// Results: 0 Dismiss, 1 Goto Record, 2 Snooze. No inactivity timer.
class AlarmReminderDialog : public HandheldDialog {
  Q_OBJECT
 public:
  // The reminder of the pending alarm's record in `db`.
  AlarmReminderDialog(HandheldApp& app, const CorvalinPDB& db);
  void OnCommand(int command) override;
  void OnTimer(int) override {}
  QString Text(const char* control) const;
};

// ShowFiredAlarm: the alarm sound, the database and record of the pending alarm, the reminder and its
// answer (the alarm dismissed, snoozed or dismissed before going to the record). 0 dismissed (or nothing
// shown), 1 snoozed, 2 Goto Record.
int ShowFiredAlarm(HandheldApp& app, AlarmEntry& entry);

// The scheduler: each step takes the notifications that are due by the engine's clock, sounds them
// ("chimes.wav"), shows them in the desktop's notification area when there is one, and delivers
// "AppRunToHandleNotification <handle>" for each. The timer waits for the next due moment (at most a
// minute, as other programs may set notifications too).
class AlarmScheduler : public QObject {
  Q_OBJECT
 public:
  explicit AlarmScheduler(HandheldApp& app, QObject* parent = nullptr);
  // Starts the timer, after one step for what came due while the program was not running.
  void Start();
  void Stop() { timer_.stop(); }
  // One step: the handles delivered.
  std::vector<uint32_t> Step();
  QTimer& Timer() { return timer_; }

  // Where a due notification's command line goes (default: a start of this program, which hands it to
  // the running one through the single-instance channel).
  std::function<void(const QString& commandLine)> deliver;
  // A message in the desktop's notification area (default: a tray message when the desktop has one).
  std::function<void(const QString& title, const QString& text)> notify;

 private:
  void Arm();
  HandheldApp& app_;
  QTimer timer_;
};

}  // namespace corvalin::handheld
