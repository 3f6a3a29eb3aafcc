/*
 * Routes the engine's file calls through a wrapper that, while the progress window runs on the
 * application's main thread, hands each blocking call to a worker thread and keeps handling the
 * window's events until that call returns. The constructor of DiskOffWindowThread installs the
 * wrapper as the engine's file system, and the destructor puts back the layer it replaced, so the
 * object's lifetime bounds the effect. Files opened through the wrapper come back wrapped, so
 * their reads, appends, syncs and closes take the same path. Appends are gathered into 256 KiB
 * blocks and handed over one block at a time.
 */
#include "disk_off_window_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "engine_context.h"
#include "file_system.h"
#include "progress_form.h"

namespace corvalin {

namespace {

// A call that waits for the disk runs on a thread of its own, which posts an event when it is done, while
// the window's thread waits for events and handles them. The writes of a new file are gathered into
// blocks, each handed over whole, so that a writer of many small pieces costs no more hand-overs than one
// of large ones; a reader that asks for little at a time is best given a large buffer of its own.
class OffWindowThreadFiles : public FileSystemWrapper {
 public:
  OffWindowThreadFiles(FileSystem* target, TProgressForm& window) : FileSystemWrapper(target), window_(window) {}

  // Runs the job in place when the window is not running, when there is no application object, or
  // when the caller is not on the application's thread. Otherwise it starts a worker and loops on
  // WaitForEvents until the worker reports done. The lambdas capture done and result by reference,
  // which holds because join() comes before the return.
  int Run(const std::function<int()>& job) {
    if (!window_.Running() || !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
      return job();
    std::atomic<bool> done{false};
    int result = 0;
    std::thread worker([&] {
      // The result is written before the release store, and the acquire load on the window's
      // thread then sees it.
      result = job();
      done.store(true, std::memory_order_release);
      // The queued empty call puts an event on the window thread's queue after done is set, so
      // that thread always has something to wake for once the job has finished.
      QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!done.load(std::memory_order_acquire)) window_.WaitForEvents();
    worker.join();
    return result;
  }

  int OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    std::unique_ptr<ReadableFile> opened;
    const int error = Run([&] { return FileSystemWrapper::OpenForReading(path, &opened); });
    // The open file is wrapped only when the open succeeded. On an error, *file is left as it was.
    if (error == 0) *file = std::make_unique<Reading>(std::move(opened), *this);
    return error;
  }
  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    std::unique_ptr<WritableFile> opened;
    const int error = Run([&] { return FileSystemWrapper::OpenForWriting(path, mode, &opened); });
    if (error == 0) *file = std::make_unique<Writing>(std::move(opened), *this);
    return error;
  }
  int SyncFolder(const std::string& folder) override {
    return Run([&] { return FileSystemWrapper::SyncFolder(folder); });
  }
  int Rename(const std::string& from, const std::string& to) override {
    return Run([&] { return FileSystemWrapper::Rename(from, to); });
  }
  int Link(const std::string& from, const std::string& to) override {
    return Run([&] { return FileSystemWrapper::Link(from, to); });
  }
  int Remove(const std::string& path) override {
    return Run([&] { return FileSystemWrapper::Remove(path); });
  }

 private:
  class Reading : public ReadableFile {
   public:
    Reading(std::unique_ptr<ReadableFile> file, OffWindowThreadFiles& owner) : file_(std::move(file)), owner_(owner) {}
    int Read(uint64_t offset, void* dest, size_t n, size_t* got) override {
      return owner_.Run([&] { return file_->Read(offset, dest, n, got); });
    }
    // Size and Facts are called directly on the caller's thread and do not go through Run.
    uint64_t Size() const override { return file_->Size(); }
    int Facts(FileInfo* info) const override { return file_->Facts(info); }

   private:
    std::unique_ptr<ReadableFile> file_;
    OffWindowThreadFiles& owner_;
  };

  class Writing : public WritableFile {
   public:
    Writing(std::unique_ptr<WritableFile> file, OffWindowThreadFiles& owner) : file_(std::move(file)), owner_(owner) {}
    int Append(const void* data, size_t n) override {
      if (error_) return error_;
      block_.append(static_cast<const char*>(data), n);
      // One hand-over per full block. For example, 1000 appends of 300 bytes reach 262,200 bytes
      // on the 874th append and flush once. The remaining 37,800 bytes go out at Sync, StartSync
      // or Close.
      return block_.size() >= kBlock ? Flush() : 0;
    }
    int Sync() override {
      if (const int error = Flush()) return error;
      return owner_.Run([this] { return file_->Sync(); });
    }
    int StartSync() override {
      if (const int error = Flush()) return error;
      return owner_.Run([this] { return file_->StartSync(); });
    }
    // The close runs even when the last flush failed, and the flush's error is returned first.
    int Close() override {
      const int flushed = Flush();
      const int closed = owner_.Run([this] { return file_->Close(); });
      return flushed ? flushed : closed;
    }

   private:
    // 256 << 10 is 262,144 bytes.
    static constexpr size_t kBlock = size_t{256} << 10;
    int Flush() {
      // error_ sticks: once a hand-over has failed, every later Append and Flush returns that
      // error and writes nothing. The block is cleared either way.
      if (error_ || block_.empty()) return error_;
      error_ = owner_.Run([this] { return file_->Append(block_.data(), block_.size()); });
      block_.clear();
      return error_;
    }
    std::unique_ptr<WritableFile> file_;
    OffWindowThreadFiles& owner_;
    std::string block_;
    int error_ = 0;
  };

  TProgressForm& window_;
};

}  // namespace

DiskOffWindowThread::DiskOffWindowThread(TProgressForm& window) {
  previous_ = &EngineFiles();
  auto files = std::make_unique<OffWindowThreadFiles>(previous_, window);
  // The wrapper is kept only when the engine accepted it. Otherwise it is destroyed here, files_
  // stays null, and the destructor restores nothing.
  if (SetEngineFileSystem(files.get())) files_ = std::move(files);
}

DiskOffWindowThread::~DiskOffWindowThread() {
  if (files_) SetEngineFileSystem(previous_);
}

}  // namespace corvalin
