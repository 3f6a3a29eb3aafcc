/*
 * Implements the sync progress dialog and its reporter, which links the sync worker's thread to
 * the dialog's thread. Each QtSyncReporter call runs on the worker's thread, queues a lambda that
 * calls the matching Apply or Show method on the dialog's thread, and for status, detail, range
 * and step reports sleeps afterwards. The constructor builds the widgets, fixes the dialog's size
 * with the log section hidden, and creates the worker last. Start shows the dialog, starts the
 * half-second animation timer and then the worker's thread. CloseProgressDialog stops the worker
 * if it is still running, joins it and emits closed().
 */
#include "sync_progress_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <functional>
#include <system_error>

#include "active_sync_settings_dialog.h"
#include "sync_dialog_services.h"
#include "sync_options.h"

namespace corvalin {

namespace {


}  // namespace

// ---- QtSyncReporter ----

void QtSyncReporter::Pause() const {
  // Runs on the caller's thread, which is the worker's thread for every report, so only the run is
  // slowed; with pauseMs_ 0 nothing sleeps.
  if (pauseMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
}

void QtSyncReporter::SetStatus(const std::string& text) {
  const QString t = QString::fromStdString(text);
  // The QString is built here and captured by value, so the queued lambda owns its own copy; the
  // queued connection runs ApplyStatus later on the dialog's thread, after the reports queued
  // before it.
  QMetaObject::invokeMethod(&dialog_, [d = &dialog_, t] { d->ApplyStatus(t); }, Qt::QueuedConnection);
  Pause();
}

void QtSyncReporter::SetDetail(const std::string& text) {
  const QString t = QString::fromStdString(text);
  QMetaObject::invokeMethod(&dialog_, [d = &dialog_, t] { d->ApplyDetail(t); }, Qt::QueuedConnection);
  Pause();
}

void QtSyncReporter::SetProgressRange(int count) {
  QMetaObject::invokeMethod(&dialog_, [d = &dialog_, count] { d->ApplyRange(count); }, Qt::QueuedConnection);
  Pause();
}

void QtSyncReporter::StepProgress() {
  QMetaObject::invokeMethod(&dialog_, [d = &dialog_] { d->ApplyStep(); }, Qt::QueuedConnection);
  Pause();
}

void QtSyncReporter::RunStarted() {
  // No Pause here or in the reports below: only status, detail, range and step reports pace the
  // run.
  QMetaObject::invokeMethod(&dialog_, [d = &dialog_] { d->ApplyRunStarted(); }, Qt::QueuedConnection);
}

void QtSyncReporter::SetLogPane(const std::string& text) {
  const QString t = QString::fromStdString(text);
  QMetaObject::invokeMethod(&dialog_, [d = &dialog_, t] { d->ApplyLogPane(t); }, Qt::QueuedConnection);
}

void QtSyncReporter::StopAnimation() {
  QMetaObject::invokeMethod(&dialog_, [d = &dialog_] { d->ApplyStopAnimation(); }, Qt::QueuedConnection);
}

void QtSyncReporter::OpenLogPane() {
  QMetaObject::invokeMethod(&dialog_, [d = &dialog_] { d->ShowLogPane(); }, Qt::QueuedConnection);
}

void QtSyncReporter::RunEnded(bool success) {
  QMetaObject::invokeMethod(&dialog_, [d = &dialog_, success] { d->ApplyRunEnded(success); }, Qt::QueuedConnection);
}

// Reads the atomic flag that the show, hide and window-state events keep, so the worker's thread
// may call it while the dialog's thread changes it.
bool QtSyncReporter::MergePauses() const { return pauseMs_ > 0 && dialog_.OnScreen(); }

void QtSyncReporter::CloseWhenDone() {
  QMetaObject::invokeMethod(&dialog_, [d = &dialog_] { d->CloseProgressDialog(); }, Qt::QueuedConnection);
}

// ---- SyncProgressDialog ----

SyncProgressDialog::SyncProgressDialog(SyncDialogServices& services, SyncRunEnvironment environment, int pauseMs,
                                       QWidget* parent)
    : QDialog(parent), services_(services), environment_(std::move(environment)), reporter_(*this, pauseMs) {
  setObjectName(QStringLiteral("SyncProgressDialog"));
  setWindowTitle(QStringLiteral("Sync Progress"));
  setModal(false);

  status_ = new QLabel(QStringLiteral("Status:"));
  status_->setObjectName(ControlName(1001));
  status_->setTextFormat(Qt::PlainText);
  // A failed run's status names the databases: it wraps within the dialog's width instead of widening it.
  status_->setWordWrap(true);
  // Width 1 and an Ignored horizontal policy keep the label's text from setting the dialog's
  // width, so wrapping happens at whatever width the layout gives it.
  status_->setMinimumWidth(1);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  detail_ = new QLabel;
  detail_->setObjectName(ControlName(1003));
  detail_->setTextFormat(Qt::PlainText);
  // A long device path must not widen the dialog.
  detail_->setMinimumWidth(1);
  detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  progressLabel_ = new QLabel(QStringLiteral("Sync Progress:"));
  progressLabel_->setObjectName(ControlName(1002));
  progressLabel_->setEnabled(false);
  bar_ = new QProgressBar;
  bar_->setObjectName(ControlName(1000));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  closeBox_ = new QCheckBox(QStringLiteral("Always close dialog when sync done"));
  closeBox_->setObjectName(ControlName(1008));
  logButton_ = new QPushButton(QStringLiteral("Show Log >>"));
  logButton_->setObjectName(ControlName(1004));
  logButton_->setEnabled(false);
  options_ = new QPushButton(QStringLiteral("&Options..."));
  options_->setObjectName(ControlName(1010));
  options_->setEnabled(false);
  cancel_ = new QPushButton(QStringLiteral("Cancel sync"));
  cancel_->setObjectName(QStringLiteral("IDCANCEL"));
  cancel_->setEnabled(false);
  ok_ = new QPushButton(QStringLiteral("OK"));
  ok_->setObjectName(QStringLiteral("IDOK"));
  ok_->setEnabled(false);
  for (QPushButton* b : {logButton_, options_, cancel_, ok_}) {
    b->setAutoDefault(false);
    // Each button is at least its text's width plus 24 pixels.
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 24);
  }

  auto* top = new QVBoxLayout;
  top->setSpacing(4);
  top->addWidget(status_);
  top->addWidget(detail_);
  top->addSpacing(4);
  top->addWidget(progressLabel_);
  top->addWidget(bar_);
  top->addWidget(closeBox_);
  top->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(logButton_);
  buttons->addStretch(1);
  buttons->addWidget(options_);
  buttons->addWidget(cancel_);
  buttons->addWidget(ok_);
  top->addLayout(buttons);

  // The log section: its height and the spacing above it are the 145 pixels the pane adds.
  logSection_ = new QWidget;
  logSection_->setObjectName(QStringLiteral("LogSection"));
  auto* log = new QVBoxLayout(logSection_);
  log->setContentsMargins(0, 0, 0, 0);
  log->setSpacing(2);
  auto* logLabel = new QLabel(QStringLiteral("Log for this sync operation:"));
  log->addWidget(logLabel);
  pane_ = new QPlainTextEdit;
  pane_->setObjectName(ControlName(1009));
  pane_->setReadOnly(true);
  pane_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Long lines (paths, causes) wrap at the pane's edge, at a word when there is one, so that nothing is cut.
  pane_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  pane_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  log->addWidget(pane_, 1);

  auto* outer = new QVBoxLayout(this);
  constexpr int kSectionSpacing = 6;
  outer->setSpacing(kSectionSpacing);
  outer->addLayout(top, 1);
  outer->addWidget(logSection_);
  // With kSectionSpacing 6 the section is fixed at 145 - 6 = 139 pixels, so the section and the
  // spacing above it add exactly kLogPaneHeight when it is shown.
  logSection_->setFixedHeight(kLogPaneHeight - kSectionSpacing);

  // The box starts with the stored "close when done" setting; CloseBoxClick writes each change
  // back.
  closeBox_->setChecked(ReadCloseSyncDlg());

  connect(&timer_, &QTimer::timeout, this, &SyncProgressDialog::AnimationTick);
  connect(logButton_, &QPushButton::clicked, this, &SyncProgressDialog::LogButtonClick);
  connect(closeBox_, &QCheckBox::clicked, this, &SyncProgressDialog::CloseBoxClick);
  connect(options_, &QPushButton::clicked, this, &SyncProgressDialog::OptionsClick);
  connect(cancel_, &QPushButton::clicked, this, &SyncProgressDialog::CancelSync);
  connect(ok_, &QPushButton::clicked, this, &SyncProgressDialog::CloseProgressDialog);

  // The full size (dialog units 270 x 192 at the usual font), then the log pane hidden.
  const QSize hint = sizeHint();
  // The size hint is taken while the log section is still visible, so it includes the pane. For
  // example, a smaller hint gives 430 x 312, and after the hide a fixed height of 312 - 145 = 167.
  const int width = std::max(430, hint.width());
  fullHeight_ = std::max(312, hint.height());
  resize(width, fullHeight_);
  logSection_->hide();
  setFixedSize(width, fullHeight_ - kLogPaneHeight);

  // Made last, because the worker keeps references to environment_ and reporter_, which must
  // already exist.
  worker_ = std::make_unique<SyncWorker>(environment_, reporter_);
}

SyncProgressDialog::~SyncProgressDialog() {
  // The worker reports to this object: it must end first.
  if (thread_.joinable()) {
    // The stop comes before the join; otherwise a worker still in its run could keep this
    // destructor waiting.
    worker_->RequestStop();
    thread_.join();
  }
}

void SyncProgressDialog::Start() {
  show();
  // Paints at once so the dialog shows its first state before the worker starts reporting.
  repaint();
  timer_.start(500);
  StartSyncThread();
}

bool SyncProgressDialog::StartSyncThread() {
  // A worker runs at most once: no start while its thread is running or after it has been joined.
  // std::thread throws system_error when no thread can be made.
  if (thread_.joinable() || worker_finishedJoined_) return false;
  try {
    thread_ = std::thread([this] { worker_->Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void SyncProgressDialog::AnimationTick() {
  // Example with "Syncing": the even ticks 2, 4, 6 and 8 add a dot each, giving "Syncing....";
  // tick 10 sets animation_ back to 0 and cuts the text at its first dot, wherever that dot is in
  // the text.
  QString text = status_->text().left(kStatusLimit);
  if (++animation_ > 9) {
    animation_ = 0;
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) text.truncate(dot);
  } else if (animation_ % 2 == 0) {
    // A status that already ends in dots ("Syncing...") grows only up to four of them.
    qsizetype dots = 0;
    while (dots < text.size() && text.at(text.size() - 1 - dots) == QLatin1Char('.')) ++dots;
    if (dots < 4) text += QLatin1Char('.');
  }
  status_->setText(text);
  FitStatus();
}

void SyncProgressDialog::LogButtonClick() {
  if (logShown_)
    HideLogPane();
  else
    ShowLogPane();
}

void SyncProgressDialog::ShowLogPane() {
  logButton_->setText(QStringLiteral("<< Hide Log"));
  // The fixed height switches between fullHeight_ and fullHeight_ minus 145, matching whether the
  // section is shown.
  setFixedHeight(fullHeight_);
  logSection_->show();
  logShown_ = true;
}

void SyncProgressDialog::HideLogPane() {
  logButton_->setText(QStringLiteral("Show Log >>"));
  logSection_->hide();
  setFixedHeight(fullHeight_ - kLogPaneHeight);
  logShown_ = false;
}

void SyncProgressDialog::CloseBoxClick(bool checked) { WriteCloseSyncDlg(checked); }

void SyncProgressDialog::OptionsClick() {
  SyncMessagesAsBoxes messages(services_);
  ShowSettingsDialog(services_, this);
}

void SyncProgressDialog::CancelSync() {
  if (worker_) worker_->RequestStop();
}

void SyncProgressDialog::JoinWorker() {
  if (!thread_.joinable()) return;
  thread_.join();
  // Marks the worker as joined so StartSyncThread refuses any later start.
  worker_finishedJoined_ = true;
}

void SyncProgressDialog::CloseProgressDialog() {
  // OK, the window's close and the worker's queued CloseWhenDone can all arrive here; every call
  // after the first returns at once.
  if (closing_) return;
  closing_ = true;
  timer_.stop();
  hide();
  // Closing during a run stops it as Cancel does, so that a running data exchange ends too; the worker
  // never waits for this thread, so waiting for it here ends.
  if (thread_.joinable() && !worker_->Finished()) worker_->RequestStop();
  // Blocks the dialog's thread until Run returns; reports the worker queued meanwhile are
  // delivered afterwards, to a hidden dialog.
  JoinWorker();
  emit closed();
}

void SyncProgressDialog::closeEvent(QCloseEvent* event) {
  CloseProgressDialog();
  event->accept();
}

void SyncProgressDialog::reject() {
  // Escape never closes the dialog: it cancels while "Cancel sync" is enabled and otherwise does
  // nothing, because QDialog::reject is not called.
  if (cancel_->isEnabled()) CancelSync();
}

// ---- Reports ----

void SyncProgressDialog::ApplyStatus(const QString& text) {
  status_->setText(text);
  FitStatus();
}

void SyncProgressDialog::FitStatus() {
  // The label's width in the laid-out dialog (before the first layout, the dialog's less its margins).
  const QMargins margins = layout()->contentsMargins();
  // A width above 1 means the label has been laid out, since 1 is its minimum width.
  const int width = status_->width() > 1 ? status_->width() : this->width() - margins.left() - margins.right();
  const int whole = status_->heightForWidth(width);
  // heightForWidth gives the height of the wrapped text; when it equals the current minimum, the
  // layout already has room for it.
  if (whole == status_->minimumHeight()) return;
  status_->setMinimumHeight(whole);
  // The nested layouts keep their sizes until told: all of them measure again.
  const std::function<void(QLayout*)> invalidate = [&invalidate](QLayout* l) {
    l->invalidate();
    for (int i = 0; i < l->count(); ++i)
      if (QLayout* inner = l->itemAt(i)->layout()) invalidate(inner);
  };
  invalidate(layout());
  const int needed = layout()->totalMinimumSize().height();
  // The dialog only grows. Example: fullHeight_ 312 with the log hidden (height 167) and a needed
  // height of 185 gives fullHeight_ 330 and a fixed height of 185.
  if (needed > height()) {
    fullHeight_ += needed - height();
    setFixedHeight(logShown_ ? fullHeight_ : fullHeight_ - kLogPaneHeight);
  }
  layout()->activate();
}

void SyncProgressDialog::ApplyDetail(const QString& text) { detail_->setText(text); }

void SyncProgressDialog::ApplyRange(int count) {
  // Each database takes 10 steps: 3 databases give the range 0..30, and a negative count gives
  // 0..0. ApplyStep then adds 10 up to the maximum.
  bar_->setRange(0, std::max(0, count) * 10);
  bar_->setValue(0);
}

void SyncProgressDialog::ApplyStep() { bar_->setValue(std::min(bar_->maximum(), bar_->value() + 10)); }

void SyncProgressDialog::ApplyRunStarted() {
  progressLabel_->setEnabled(true);
  cancel_->setEnabled(true);
}

void SyncProgressDialog::ApplyLogPane(const QString& text) {
  QString shown = text;
  // The worker builds its log with "\r\n" line ends; the pane gets plain newlines.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  pane_->setPlainText(shown);
}

void SyncProgressDialog::ApplyStopAnimation() { timer_.stop(); }

void SyncProgressDialog::ApplyRunEnded(bool success) {
  logButton_->setEnabled(true);
  ok_->setEnabled(true);
  options_->setEnabled(true);
  cancel_->setEnabled(false);
  // Once the run has ended, OK becomes the default button, so Enter closes the dialog.
  ok_->setDefault(true);
  emit runEnded(success);
}

void SyncProgressDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window shown minimised does not count as on screen, so MergePauses stays false for it.
  onScreen_.store(!isMinimized());
}

void SyncProgressDialog::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  onScreen_.store(false);
}

void SyncProgressDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Minimising and restoring change onScreen_ here, so the worker's MergePauses follows the
  // window's state.
  if (event->type() == QEvent::WindowStateChange) onScreen_.store(isVisible() && !isMinimized());
}

}  // namespace corvalin
