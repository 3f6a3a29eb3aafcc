#include "export_progress.h"

#include "desktop_services.h"
#include "engine_context.h"
#include "file_system.h"
#include "main_window.h"
#include "progress_form.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <string>
#include <thread>

namespace corvalin {

namespace {

// The engine's file layer with the window's thread kept free: a call from that thread that waits for
// the disk runs on a thread of its own, which posts an event when it is done, while the window's thread
// waits for events (`wait`) and handles them. Calls from other threads (a force already running in the
// background) go straight through. The writes of a new file are gathered into blocks, each handed over
// whole, so that a writer of many small pieces costs no more hand-overs than one of large ones.
class OffWindowThreadFiles : public FileSystemWrapper {
 public:
  OffWindowThreadFiles(FileSystem* target, std::function<void()> wait)
      : FileSystemWrapper(target), wait_(std::move(wait)) {}

  int Run(const std::function<int()>& job) {
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
      return job();
    std::atomic<bool> done{false};
    int result = 0;
    std::thread worker([&] {
      result = job();
      done.store(true, std::memory_order_release);
      QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!done.load(std::memory_order_acquire)) wait_();
    worker.join();
    return result;
  }

  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    std::unique_ptr<WritableFile> opened;
    const int error = Run([&] { return FileSystemWrapper::OpenForWriting(path, mode, &opened); });
    if (error == 0) *file = std::make_unique<File>(std::move(opened), *this);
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
  class File : public WritableFile {
   public:
    File(std::unique_ptr<WritableFile> file, OffWindowThreadFiles& owner) : file_(std::move(file)), owner_(owner) {}
    int Append(const void* data, size_t n) override {
      if (error_) return error_;
      block_.append(static_cast<const char*>(data), n);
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
    int Close() override {
      const int flushed = Flush();
      const int closed = owner_.Run([this] { return file_->Close(); });
      return flushed ? flushed : closed;
    }

   private:
    static constexpr size_t kBlock = size_t{256} << 10;
    int Flush() {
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

  std::function<void()> wait_;
};

}  // namespace

ExportProgress::ExportProgress(TDatabaseListView& main, const QString& text, long maximum)
    : main_(main), shown_(!main.State().commandLine.silentMode && !main.State().commandLine.windowless) {
  if (!shown_) return;
  main_.ProgressForm().Begin(text, maximum, true);
  previousFiles_ = &EngineFiles();
  auto files = std::make_unique<OffWindowThreadFiles>(previousFiles_, [this] { main_.ProgressForm().WaitForEvents(); });
  if (SetEngineFileSystem(files.get())) files_ = std::move(files);
}

ExportProgress::~ExportProgress() {
  if (files_) SetEngineFileSystem(previousFiles_);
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
    const std::function<void()> before = std::move(beforeLastChance);
    beforeLastChance = nullptr;
    before();
  }
  if (!shown_ || cancelled_) return !cancelled_;
  cancelled_ = main_.ProgressForm().LastCancelChance();
  return !cancelled_;
}

void ExportProgress::Restart(const QString& text, long maximum) {
  if (!shown_) return;
  TProgressForm& form = main_.ProgressForm();
  const bool asked = form.CancelRequested();
  form.Begin(text, maximum, true);
  if (asked) form.CancelButton->click();
  cancelled_ = form.CancelRequested();
}

ExportControl ExportProgress::Control() {
  return {[this](long done) { return Step(done); }, [this] { return BeforeName(); }};
}

}  // namespace corvalin
