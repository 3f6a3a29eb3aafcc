// TProgressForm ("Processing..."), the one progress window of the program: a bar (ProgressBar1) from 0 to
// the record count and a one-line status text (StatusBar1). The engine's progress calls and every export
// and import use it; it is shown without waiting and hidden when the work ends.
//
// While it is shown the work runs on the user-interface thread, so the window lets the event loop paint
// and run timers now and then, but never handles user input meanwhile: a click or key press cannot close,
// edit or delete the database being written or read. Input made meanwhile is dropped, also what is still
// queued when the work ends: nothing the user clicked during the run happens afterwards. A run begun as
// one that may be cancelled shows a Cancel button, the one control that takes input (and Escape, wherever
// the keyboard focus is): the work asks CancelRequested() as it steps and stops. Before the step that
// cannot be undone (a file taking its name) the work asks LastCancelChance(): a Cancel pressed until then
// wins, and after it the button is grey and the status line says the work is complete, so that no
// click that looked live is lost.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>

class QProgressBar;
class QPushButton;
class QStatusBar;

namespace corvalin {

class TProgressForm : public QDialog {
  Q_OBJECT

 public:
  explicit TProgressForm(QWidget* parent = nullptr);
  // Shows the window with the text, the bar from 0 to maximum (negative counts as 0) at 0; with
  // `cancellable`, with its Cancel button.
  void Begin(const QString& text, long maximum, bool cancellable = false);
  // True once the user pressed Cancel (or Escape) in a cancellable run.
  bool CancelRequested() const { return cancelRequested_; }
  // The work's last point where a cancel stops it: lets the input that waits reach the Cancel button,
  // then gives true when the user cancelled; otherwise greys the button (and shows it so), puts
  // `completeText` ("The export is complete.") on the status line and gives false, and the run is no
  // longer cancelled by anything.
  bool LastCancelChance(const QString& completeText);
  // The bar's new end (negative counts as 0), the bar held within it; the run goes on as it was.
  void SetMaximum(long maximum);
  // Moves the bar (held within its range).
  void Step(long position);
  // Waits for the next events and handles them as a step does (paints, timers, the Cancel button's
  // clicks in a cancellable run): for work that waits on another thread and posts an event when done.
  void WaitForEvents();
  // The status line.
  void SetStatusText(const QString& text);
  QString StatusText() const;
  void End();
  // True from Begin to End: user input to any window is dropped.
  bool Running() const { return running_; }

  QProgressBar* ProgressBar1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QPushButton* CancelButton = nullptr;
  // Lets the event loop run with the given flags (QCoreApplication::processEvents; tests watch it).
  std::function<void(QEventLoop::ProcessEventsFlags)> processEvents;
  // The least time between two lets of a long run, in milliseconds (tests set 0).
  qint64 pumpIntervalMs = 40;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Paints and runs timers, input excluded; at most every few milliseconds unless forced.
  void Pump(bool force);

  QElapsedTimer sincePump_;
  bool running_ = false;
  bool cancellable_ = false;
  bool cancelRequested_ = false;
};

}  // namespace corvalin
