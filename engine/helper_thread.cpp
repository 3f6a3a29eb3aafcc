#include "internal/helper_thread.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace corvalin {

namespace {

class HelperThread {
 public:
  // Never destroyed: its thread waits for work until the process ends.
  static HelperThread& Get() {
    static HelperThread* thread = new HelperThread;
    return *thread;
  }

  // The piece's number, or 0 when it is not run.
  uint64_t Start(void (*work)(void*), void* context) {
    // A process forked from the one that made the thread has none (and its copy of the lock may be held):
    // it is told no without the lock being touched.
    const pid_t maker = maker_.load(std::memory_order_acquire);
    if (maker != 0 && maker != ::getpid()) return 0;
    std::unique_lock<std::mutex> hold(mutex_);
    if (work_ || !Made()) return 0;
    work_ = work;
    context_ = context;
    const uint64_t piece = ++started_;
    hold.unlock();
    wake_.notify_one();
    return piece;
  }

  void Wait(uint64_t piece) {
    std::unique_lock<std::mutex> hold(mutex_);
    ended_.wait(hold, [this, piece] { return ended_count_ >= piece; });
  }

 private:
  // Makes the thread when there is none yet (with the lock held); false when it cannot be made.
  bool Made() {
    if (made_) return true;
    if (failed_) return false;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      maker_.store(::getpid(), std::memory_order_release);
      std::thread(&HelperThread::Loop, this).detach();
      made_ = true;
    } catch (const std::system_error&) {
      failed_ = true;
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return made_;
  }

  void Loop() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return work_ != nullptr; });
      void (*const work)(void*) = work_;
      void* const context = context_;
      hold.unlock();
      work(context);
      hold.lock();
      work_ = nullptr;
      context_ = nullptr;
      ++ended_count_;
      ended_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, ended_;
  void (*work_)(void*) = nullptr;  // the piece handed and not yet ended
  void* context_ = nullptr;
  uint64_t started_ = 0, ended_count_ = 0;  // the pieces handed and ended
  bool made_ = false, failed_ = false;
  std::atomic<pid_t> maker_{0};  // the process whose thread it is
};

}  // namespace

bool HelperWork::Start(void (*work)(void*), void* context) {
  if (piece_) return false;
  piece_ = HelperThread::Get().Start(work, context);
  return piece_ != 0;
}

void HelperWork::Wait() {
  if (!piece_) return;
  HelperThread::Get().Wait(piece_);
  piece_ = 0;
}

}  // namespace corvalin
