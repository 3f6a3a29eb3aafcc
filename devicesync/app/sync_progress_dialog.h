// Dialog 101 "Sync Progress" of CVLSync: the status line with its animation, the detail line, the
// progress bar (10 per database), the log pane (shown or hidden, 145 pixels), "Always close dialog when
// sync done", "Cancel sync", "&Options..." and OK. It starts the sync worker on a thread of its own; the
// worker reports through QtSyncReporter, whose every call is queued to this dialog's thread.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>
#include <string>
#include <thread>
#include <algorithm>
#include <atomic>

#include "sync_worker.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace corvalin {

class SyncDialogServices;
class SyncProgressDialog;

// The worker's reports as queued calls to the dialog; after each status, detail and progress report the
// worker pauses `pauseMs` (100 in the program, so that the user can follow; 0 in tests).
class QtSyncReporter : public SyncReporter {
 public:
  QtSyncReporter(SyncProgressDialog& dialog, int pauseMs) : dialog_(dialog), pauseMs_(pauseMs) {}
  void SetStatus(const std::string& text) override;
  void SetDetail(const std::string& text) override;
  void SetProgressRange(int count) override;
  void StepProgress() override;
  void RunStarted() override;
  void SetLogPane(const std::string& text) override;
  void StopAnimation() override;
  void OpenLogPane() override;
  void RunEnded(bool success) override;
  void CloseWhenDone() override;
  // While the dialog is on the screen (shown, not minimised) and the run paces itself for it.
  bool MergePauses() const override;

 private:
  void Pause() const;
  SyncProgressDialog& dialog_;
  int pauseMs_;
};

class SyncProgressDialog : public QDialog {
  Q_OBJECT
 public:
  // The height the log pane adds to the dialog.
  static constexpr int kLogPaneHeight = 145;
  // Status texts are read back at most this long for the animation.
  static constexpr int kStatusLimit = 266;

  SyncProgressDialog(SyncDialogServices& services, SyncRunEnvironment environment, int pauseMs = 100,
                     QWidget* parent = nullptr);
  ~SyncProgressDialog() override;

  // Shows the dialog with the log pane hidden, starts the animation timer and the worker.
  void Start();
  // The worker's thread started; false when it could not be (the buttons stay disabled).
  bool StartSyncThread();

  // Handlers.
  void AnimationTick();
  void LogButtonClick();
  void ShowLogPane();
  void HideLogPane();
  void CloseBoxClick(bool checked);
  void OptionsClick();
  void CancelSync();
  // Closing (OK, the window's close, or the run's end with "CloseSyncDlg"): the stop is asked as Cancel
  // asks it, the worker is waited for, the dialog is hidden and closed() is emitted. Once.
  void CloseProgressDialog();

  // What the worker's reports do (on this dialog's thread).
  void ApplyStatus(const QString& text);
  void ApplyDetail(const QString& text);
  void ApplyRange(int count);
  void ApplyStep();
  void ApplyRunStarted();
  void ApplyLogPane(const QString& text);
  void ApplyStopAnimation();
  void ApplyRunEnded(bool success);

  bool LogPaneShown() const { return logShown_; }
  // Whether the dialog is on the screen now (shown and not minimised); read from the worker's thread.
  bool OnScreen() const { return onScreen_.load(); }
  bool WorkerFinished() const { return worker_ && worker_->Finished(); }
  int FullHeight() const { return fullHeight_; }

 signals:
  // The dialog was closed and the worker has ended: the program may end.
  void closed();
  // The run is over (its last report was shown).
  void runEnded(bool success);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Escape is the dialog's cancel: "Cancel sync" when it is enabled.
  void reject() override;

 private:
  void JoinWorker();
  // Gives the status its whole height at the dialog's width: a status that wraps to more lines than the
  // dialog has room for makes the dialog taller, so that no line of it is cut.
  void FitStatus();

  SyncDialogServices& services_;
  SyncRunEnvironment environment_;
  QtSyncReporter reporter_;
  std::unique_ptr<SyncWorker> worker_;
  std::thread thread_;
  bool worker_finishedJoined_ = false;
  QTimer timer_;
  int animation_ = 0;
  int fullHeight_ = 0;
  bool logShown_ = false;
  bool closing_ = false;
  std::atomic<bool> onScreen_{false};

  QLabel* status_;
  QLabel* detail_;
  QLabel* progressLabel_;
  QProgressBar* bar_;
  QPushButton* logButton_;
  QPushButton* ok_;
  QCheckBox* closeBox_;
  QPushButton* cancel_;
  QPushButton* options_;
  QWidget* logSection_;
  QPlainTextEdit* pane_;
};

}  // namespace corvalin
