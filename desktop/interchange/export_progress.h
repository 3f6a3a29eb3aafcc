// The progress window over one export of a database window (File > Export in every output type and the
// conversions run with windows), in one shape: the window shows with its Cancel button from the start;
// the writer moves the bar and asks for a cancel at every step (ExportControl::step), also while the
// finished file goes onto the disk (SyncWhileStepping, export_writers.h), and once more when the file is
// whole and on the disk (ExportControl::beforeName), the last point where it can stop; from
// there on the button is grey, drawn so before the file takes its name. A cancelled export leaves no
// file: the new file goes, an existing one (which the user agreed to overwrite) stays as it was.
//
// The window's thread never waits for the disk meanwhile (DiskOffWindowThread): the window paints, runs
// its timers and takes Cancel while the file is made, written, forced and renamed.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "file_replace.h"

namespace corvalin {

class DiskOffWindowThread;
class MessageService;
class TDatabaseListView;

class ExportProgress {
 public:
  // Shows the window (unless the run is silent or shows no window) with the text and the bar's maximum.
  ExportProgress(TDatabaseListView& main, const QString& text, long maximum);
  ~ExportProgress();
  ExportProgress(const ExportProgress&) = delete;
  ExportProgress& operator=(const ExportProgress&) = delete;

  // The bar's new place; false once the user asked to cancel.
  bool Step(long position);
  // The last point where a cancel wins (the file is about to take its name): false when the user
  // cancelled; true otherwise, the Cancel button grey and drawn so by then. `beforeLastChance`, when
  // set, runs just ahead of it, so that whatever else the export has to do (the window's grid made the
  // screen's again) is done while the button is live and nothing long follows the last chance.
  bool BeforeName();
  std::function<void()> beforeLastChance;
  bool Cancelled() const { return cancelled_; }
  // A new text and maximum for the bar, the run still cancellable (a cancel asked for stays asked).
  void Restart(const QString& text, long maximum);
  // The writer's side of this window: its steps move the bar, its last question is BeforeName.
  ExportControl Control();

 private:
  TDatabaseListView& main_;
  bool shown_;
  bool cancelled_ = false;
  // The engine's file layer while the window shows (see above).
  std::unique_ptr<DiskOffWindowThread> disk_;
};

// "The export was cancelled; no file was written." (caption "UPDATE", the information icon).
void TellExportCancelled(MessageService& messages);

}  // namespace corvalin
