#include "deferred_close.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvalin::odbc {

namespace {

class Closer {
 public:
  ~Closer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable() && owner_ == ::getpid()) worker_.join();
    // Whatever is still queued (the worker gone in a forked child) closes here.
    queue_.clear();
  }

  void Add(std::unique_ptr<corvalin::FileLock> hold) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!Running()) {
      lock.unlock();
      hold.reset();
      return;
    }
    queue_.push_back(std::move(hold));
    lock.unlock();
    wake_.notify_one();
  }

 private:
  // Starts the worker when needed (under the lock); false when files must be closed at once.
  bool Running() {
    if (stopping_) return false;
    if (worker_.joinable()) return owner_ == ::getpid();
    try {
      worker_ = std::thread([this] { Work(); });
      owner_ = ::getpid();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      while (!queue_.empty()) {
        std::unique_ptr<corvalin::FileLock> hold = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        hold.reset();  // the close, outside the lock
        lock.lock();
      }
      if (stopping_) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<corvalin::FileLock>> queue_;
  std::thread worker_;
  pid_t owner_ = 0;
  bool stopping_ = false;
};

Closer& TheCloser() {
  static Closer closer;
  return closer;
}

}  // namespace

void CloseLater(std::unique_ptr<corvalin::FileLock> hold) {
  if (hold) TheCloser().Add(std::move(hold));
}

}  // namespace corvalin::odbc
