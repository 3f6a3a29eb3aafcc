// Everything the handheld program reaches outside itself goes through HandheldServices: message boxes
// and questions, the timers of its windows, running a modal dialog or a popup menu, sounds and the wait
// cursor. The
// program uses QtHandheldServices; tests put a scripted double in its place and fire timers by id.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include "engine_context.h"
#include "questions.h"

class QMenu;
class QWidget;

namespace corvalin::handheld {

class HandheldDialog;

// A window that owns timers (the main window, each dialog).
class TimerTarget {
 public:
  virtual ~TimerTarget() = default;
  virtual void OnTimer(int id) = 0;
};

class HandheldServices {
 public:
  virtual ~HandheldServices() = default;
  // A message box with an OK key.
  virtual void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) = 0;
  // A Yes/No question; true for Yes. `answer` is the one the action key and Back give (QuestionDefault).
  virtual bool AskYesNo(const QString& caption, const QString& text, MessageIcon icon, QuestionDefault answer) = 0;
  bool AskYesNo(const QString& caption, const QString& text, MessageIcon icon) {
    return AskYesNo(caption, text, icon, QuestionDefault::Yes);
  }
  // Starts (or restarts) timer `id` of a window with a period in milliseconds; stops it.
  virtual void StartTimer(TimerTarget* target, int id, int periodMs) = 0;
  virtual void StopTimer(TimerTarget* target, int id) = 0;
  // Forgets every timer of a window that goes away.
  virtual void StopAllTimers(TimerTarget* target) = 0;
  // Shows a dialog full screen on top of the others and returns once it ended, with its result.
  virtual int RunDialog(HandheldDialog& dialog) = 0;
  // The system's sounds ("Default", "Exclamation", "Question", "Asterisk").
  virtual void PlaySound(const QString& name) = 0;
  // The wait cursor on and off.
  virtual void SetWaitCursor(bool on) = 0;
  // Shows a popup menu at `at` (global position) owned by `owner` and returns the command of the chosen
  // entry (QAction data), 0 when dismissed. The default runs the menu.
  virtual int TrackPopupMenu(QWidget* owner, QMenu& menu, QPoint at);
  // Starts a program with a command line (quoted as a command line is) and variables added to the
  // environment, and waits until it ends: 0 with its exit code in *exitCode, else the system's error
  // number (2: the program was not found). The default runs it as a process.
  virtual int RunProgramAndWait(const QString& program, const QString& commandLine,
                                const QStringList& environment, int* exitCode);
};

// The wait cursor for the life of a scope.
class WaitCursor {
 public:
  explicit WaitCursor(HandheldServices& services) : services_(services) { services_.SetWaitCursor(true); }
  ~WaitCursor() { services_.SetWaitCursor(false); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HandheldServices& services_;
};

}  // namespace corvalin::handheld
