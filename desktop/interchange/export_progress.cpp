/*
 * Drives the main window's progress form for an export run. The constructor begins the form with a
 * disk thread unless the run is silent or windowless, and the destructor stops the thread and ends
 * the form. Control() routes the writer's per-record steps to Step and its final check to
 * BeforeName. Once cancelled_ is set it stays set, and later calls return false.
 */
#include "export_progress.h"

#include "desktop_services.h"
#include "disk_off_window_thread.h"
#include "main_window.h"
#include "progress_form.h"

#include <QPushButton>

namespace corvalin {

ExportProgress::ExportProgress(TDatabaseListView& main, const QString& text, long maximum)
    : main_(main), shown_(!main.State().commandLine.silentMode && !main.State().commandLine.windowless) {
  if (!shown_) return;
  main_.ProgressForm().Begin(text, maximum, true);
  disk_ = std::make_unique<DiskOffWindowThread>(main_.ProgressForm());
}

ExportProgress::~ExportProgress() {
  // The thread is released before the form is ended.
  disk_.reset();
  if (shown_) main_.ProgressForm().End();
}

bool ExportProgress::Step(long position) {
  if (!shown_ || cancelled_) return !cancelled_;
  main_.ProgressForm().Step(position);
  cancelled_ = main_.ProgressForm().CancelRequested();
  return !cancelled_;
}

bool ExportProgress::BeforeName() {
  if (beforeLastChance) {
    // The hook is moved out and cleared before it runs, so it runs at most once even if BeforeName
    // is called again.
    const std::function<void()> before = std::move(beforeLastChance);
    beforeLastChance = nullptr;
    before();
  }
  if (!shown_ || cancelled_) return !cancelled_;
  cancelled_ = main_.ProgressForm().LastCancelChance(QStringLiteral("The export is complete."));
  return !cancelled_;
}

void ExportProgress::Restart(const QString& text, long maximum) {
  if (!shown_) return;
  TProgressForm& form = main_.ProgressForm();
  const bool asked = form.CancelRequested();
  form.Begin(text, maximum, true);
  // The cancel state is read before Begin and repeated by clicking Cancel after it, so a cancel
  // asked during the fill survives the restart.
  if (asked) form.CancelButton->click();
  cancelled_ = form.CancelRequested();
}

ExportControl ExportProgress::Control() {
  return {[this](long done) { return Step(done); }, [this] { return BeforeName(); }};
}

}  // namespace corvalin
