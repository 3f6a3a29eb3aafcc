// The engine's file system with gates, for the tests that hold the window's thread to "never waits for
// the disk": the making of a new file under a temporary name (a file that replaces another), its first
// write, its first force onto the disk, the rename that gives it its name, the folder's sync after it,
// and a chosen read of a file being read (`readsOf`, counted from 0 among those made off the window's
// thread) each wait, when armed, until the test opens the gate; `Held` says which step waits, and
// `onHeld`, when given, is called with it from the waiting thread as the wait begins. A call that waits
// for the disk made on the window's thread is counted in `onWindowThread` (while `watching` says so, when
// given) and never held, since nothing could let it go.
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "file_system.h"

namespace corvalin {

class GatedDisk : public FileSystemWrapper {
 public:
  enum Step { kNone, kWrite, kForce, kRename, kRead, kOpen, kFolderSync, kSteps };
  GatedDisk() : FileSystemWrapper(FileSystem::Default()) {}
  void Arm(std::initializer_list<Step> steps) {
    for (Step s : steps) armed_[s] = true;
  }
  Step Held() const { return static_cast<Step>(held_.load()); }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    held_ = kNone;  // at once: the step is no longer held for the test, whenever its thread wakes
    gate_.notify_all();
  }
  // The reads that kRead may hold: those of files whose path ends so, the `heldRead`-th of them (from 0).
  std::string readsOf;
  std::atomic<int> heldRead{0};
  std::atomic<int> reads{0};
  // When given, only the calls made while it says true are counted in onWindowThread.
  std::function<bool()> watching;
  std::atomic<int> onWindowThread{0};
  std::function<void(Step)> onHeld;

  int OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    Note();
    const int error = FileSystemWrapper::OpenForReading(path, file);
    if (error == 0 && !readsOf.empty() && path.ends_with(readsOf))
      *file = std::make_unique<GatedReading>(std::move(*file), *this);
    return error;
  }
  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    if (path.ends_with(".tmp")) Hold(kOpen);
    else Note();
    const int error = FileSystemWrapper::OpenForWriting(path, mode, file);
    if (error == 0 && path.ends_with(".tmp")) *file = std::make_unique<Gated>(std::move(*file), *this);
    return error;
  }
  int Rename(const std::string& from, const std::string& to) override {
    Note();
    if (from.ends_with(".tmp")) Hold(kRename);
    return FileSystemWrapper::Rename(from, to);
  }
  int SyncFolder(const std::string& folder) override {
    Hold(kFolderSync);
    return FileSystemWrapper::SyncFolder(folder);
  }
  int Remove(const std::string& path) override {
    Note();
    return FileSystemWrapper::Remove(path);
  }

 private:
  static bool OnWindowThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
  void Note() {
    if (OnWindowThread() && (!watching || watching())) ++onWindowThread;
  }
  void Hold(Step step) {
    Note();
    // Held on the window's thread, nothing could let it go: that is counted above, and not held.
    if (OnWindowThread() || !armed_[step].exchange(false)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    released_ = false;
    held_ = step;
    if (onHeld) onHeld(step);
    gate_.wait(lock, [this] { return released_; });
  }
  class Gated : public WritableFile {
   public:
    Gated(std::unique_ptr<WritableFile> file, GatedDisk& disk) : file_(std::move(file)), disk_(disk) {}
    int Append(const void* data, size_t n) override {
      disk_.Hold(kWrite);
      return file_->Append(data, n);
    }
    int Sync() override {
      disk_.Hold(kForce);
      return file_->Sync();
    }
    int StartSync() override {
      disk_.Note();
      return file_->StartSync();
    }
    int Close() override {
      disk_.Note();
      return file_->Close();
    }

   private:
    std::unique_ptr<WritableFile> file_;
    GatedDisk& disk_;
  };
  class GatedReading : public ReadableFile {
   public:
    GatedReading(std::unique_ptr<ReadableFile> file, GatedDisk& disk) : file_(std::move(file)), disk_(disk) {}
    int Read(uint64_t offset, void* dest, size_t n, size_t* got) override {
      // Reads on the window's thread (before the window shows) are not counted among those held.
      if (!OnWindowThread() && disk_.reads++ == disk_.heldRead) disk_.Hold(kRead);
      else disk_.Note();
      return file_->Read(offset, dest, n, got);
    }
    uint64_t Size() const override { return file_->Size(); }
    int Facts(FileInfo* info) const override { return file_->Facts(info); }

   private:
    std::unique_ptr<ReadableFile> file_;
    GatedDisk& disk_;
  };
  std::atomic<bool> armed_[kSteps] = {};
  std::atomic<int> held_{kNone};
  std::mutex mutex_;
  std::condition_variable gate_;
  bool released_ = false;
};

}  // namespace corvalin
