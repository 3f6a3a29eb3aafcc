// The engine's file layer while the progress window shows: a call from the window's thread that waits for
// the disk (opening, reading, making a new file, its writes, forcing it, the rename that gives it its
// name, the folder's sync, removing a file) runs on a thread of its own, and the window's thread handles
// the window's events meanwhile (TProgressForm::WaitForEvents: it paints, runs its timers and, in a run
// that may be cancelled, takes Cancel). Every export, import and conversion that shows the window puts
// one in place for its run (DiskOffWindowThread below), so that the window never stops answering while
// the disk is slow.
//
// Only while the window runs (TProgressForm::Running): before it shows and after it went, a call goes
// straight through, so that no input reaches other windows while the disk is waited for. Calls from other
// threads (a force already running in the background) go straight through too.
#pragma once

#include <memory>

namespace corvalin {

class FileSystem;
class TProgressForm;

// Puts the file layer described above in front of the engine's for as long as it lives (nothing when
// another program part holds the engine's context sealed).
class DiskOffWindowThread {
 public:
  explicit DiskOffWindowThread(TProgressForm& window);
  ~DiskOffWindowThread();
  DiskOffWindowThread(const DiskOffWindowThread&) = delete;
  DiskOffWindowThread& operator=(const DiskOffWindowThread&) = delete;

 private:
  std::unique_ptr<FileSystem> files_;
  FileSystem* previous_ = nullptr;
};

}  // namespace corvalin
