// The engine's helper thread: one thread of the process that takes a piece of an operation's work while
// the operation does the rest on its own thread, and that the operation waits for before it returns, so
// that the operation is still whole when it returns (Open judges the far part of a large file's records
// there while it reads the near part). It touches only what the piece is handed.
//
// One piece at a time: an operation that finds the thread busy (another thread's operation has it), or
// no thread to be had (the system's limit, memory, a process forked after the thread was made), does
// all its work itself. The thread is made at the first piece and waits for the next until the process
// ends, with every signal blocked (a program's signals go to its own threads). A layer of the engine's
// own: programs hand it nothing.
#pragma once

#include "engine_internal.h"

#include <cstdint>

namespace corvalin {

class HelperWork {
 public:
  HelperWork() = default;
  HelperWork(const HelperWork&) = delete;
  HelperWork& operator=(const HelperWork&) = delete;
  ~HelperWork() { Wait(); }

  // Runs work(context) on the helper thread: true, or false (nothing run) when the thread is busy or
  // none can be had, and the caller does the work itself.
  bool Start(void (*work)(void*), void* context);
  // Waits until the work started has ended (at once when none was started); the thread is then free.
  void Wait();
  bool Started() const { return piece_ != 0; }

 private:
  uint64_t piece_ = 0;  // the piece started and not yet waited for
};

}  // namespace corvalin
