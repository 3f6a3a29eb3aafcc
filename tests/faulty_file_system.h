// Test helper: a file system in front of the engine's that fails one chosen kind of call, and a log of
// the calls that change files, so that a test can check what a failing disk leaves behind and in which
// order the engine wrote, synced and renamed.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine_context.h"
#include "file_system.h"

namespace corvalin {

// The calls a FaultyFileSystem can fail.
enum class FileFault {
  None,
  OpenForReading,  // opening fails with `error`
  OpenForWriting,  // opening fails with `error`
  WriteAtByte,     // writing stops after `byte` bytes of a file with `error` (EIO by default)
  NoSpace,         // like WriteAtByte with ENOSPC
  SyncFile,        // syncing a file fails
  SyncFolder,      // syncing a folder fails
  Rename,          // renaming fails
  Link,            // making a second name fails
  Remove,          // removing fails
  ShortRead,       // reads end at `byte` as if the file stopped there
  RandomBytes,     // the random source cannot be read
};

struct FileFaultPlan {
  FileFault fault = FileFault::None;
  uint64_t byte = 0;            // for WriteAtByte, NoSpace and ShortRead
  int error = 0;                // 0: the fault's usual errno value
  std::string pathPart;         // the fault hits only paths holding this text ("" every path)
};

class FaultyFileSystem : public FileSystemWrapper {
 public:
  explicit FaultyFileSystem(FileSystem* target = FileSystem::Default()) : FileSystemWrapper(target) {}

  void Plan(const FileFaultPlan& plan) {
    std::lock_guard<std::mutex> lock(mutex_);
    plan_ = plan;
  }
  // The calls that changed files, in order: "create:<path>", "replace:<path>", "sync:<path>",
  // "close:<path>", "syncfolder:<folder>", "rename:<from>-><to>", "link:<from>-><to>", "remove:<path>", "chmod:<path>".
  std::vector<std::string> Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  // The number of faults injected so far.
  int FaultsInjected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return injected_;
  }

  int OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    if (Hits(FileFault::OpenForReading, path)) return Injected(ENOENT);
    const int error = target()->OpenForReading(path, file);
    if (error || !Applies(FileFault::ShortRead, path)) return error;
    file->reset(new ShortFile(std::move(*file), CurrentPlan().byte));
    return 0;
  }
  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    if (Hits(FileFault::OpenForWriting, path)) return Injected(EACCES);
    Note((mode == WriteMode::CreateNew ? "create:" : "replace:") + path);
    const int error = target()->OpenForWriting(path, mode, file);
    if (error) return error;
    file->reset(new LoggedFile(this, path, std::move(*file)));
    return 0;
  }
  int SyncFolder(const std::string& folder) override {
    if (Hits(FileFault::SyncFolder, folder)) return Injected(EIO);
    Note("syncfolder:" + folder);
    return target()->SyncFolder(folder);
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (Hits(FileFault::Rename, to) || Hits(FileFault::Rename, from)) return Injected(EXDEV);
    Note("rename:" + from + "->" + to);
    return target()->Rename(from, to);
  }
  int Link(const std::string& from, const std::string& to) override {
    if (Hits(FileFault::Link, to)) return Injected(EPERM);
    Note("link:" + from + "->" + to);
    return target()->Link(from, to);
  }
  int Remove(const std::string& path) override {
    if (Hits(FileFault::Remove, path)) return Injected(EACCES);
    Note("remove:" + path);
    return target()->Remove(path);
  }
  int SetPermissions(const std::string& path, uint32_t mode) override {
    Note("chmod:" + path);
    return target()->SetPermissions(path, mode);
  }
  int RandomBytes(void* dest, size_t n) override {
    if (Hits(FileFault::RandomBytes, "")) return Injected(ENOSYS);
    return target()->RandomBytes(dest, n);
  }

 private:
  // Passes writes on until the planned byte, then fails; notes syncs and the close.
  class LoggedFile : public WritableFile {
   public:
    LoggedFile(FaultyFileSystem* owner, std::string path, std::unique_ptr<WritableFile> file)
        : owner_(owner), path_(std::move(path)), file_(std::move(file)) {}
    int Append(const void* data, size_t n) override {
      const FileFaultPlan plan = owner_->CurrentPlan();
      if ((plan.fault == FileFault::WriteAtByte || plan.fault == FileFault::NoSpace) &&
          owner_->Applies(plan.fault, path_) && written_ + n > plan.byte) {
        const size_t fits = plan.byte > written_ ? static_cast<size_t>(plan.byte - written_) : 0;
        if (fits) file_->Append(data, fits);
        written_ += fits;
        return owner_->Injected(plan.fault == FileFault::NoSpace ? ENOSPC : EIO);
      }
      written_ += n;
      return file_->Append(data, n);
    }
    int Sync() override {
      if (owner_->Hits(FileFault::SyncFile, path_)) return owner_->Injected(EIO);
      owner_->Note("sync:" + path_);
      return file_->Sync();
    }
    int StartSync() override { return file_->StartSync(); }
    int Close() override {
      owner_->Note("close:" + path_);
      return file_->Close();
    }

   private:
    FaultyFileSystem* owner_;
    std::string path_;
    std::unique_ptr<WritableFile> file_;
    uint64_t written_ = 0;
  };

  // A file whose bytes end at `end`.
  class ShortFile : public ReadableFile {
   public:
    ShortFile(std::unique_ptr<ReadableFile> file, uint64_t end) : file_(std::move(file)), end_(end) {}
    int Read(uint64_t offset, void* dest, size_t n, size_t* got) override {
      *got = 0;
      if (offset >= end_) return 0;
      const uint64_t left = end_ - offset;
      return file_->Read(offset, dest, left < n ? static_cast<size_t>(left) : n, got);
    }
    uint64_t Size() const override { return file_->Size(); }

   private:
    std::unique_ptr<ReadableFile> file_;
    uint64_t end_;
  };

  FileFaultPlan CurrentPlan() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plan_;
  }
  bool Applies(FileFault fault, const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plan_.fault == fault && (plan_.pathPart.empty() || path.find(plan_.pathPart) != std::string::npos);
  }
  bool Hits(FileFault fault, const std::string& path) { return Applies(fault, path); }
  int Injected(int usual) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++injected_;
    return plan_.error ? plan_.error : usual;
  }
  void Note(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(entry);
  }

  mutable std::mutex mutex_;
  FileFaultPlan plan_;
  std::vector<std::string> log_;
  int injected_ = 0;
};

// A file system in front of the engine's that counts the opens for reading of the paths holding a text:
// how often an operation reads a file.
class ReadCountingFileSystem : public FileSystemWrapper {
 public:
  explicit ReadCountingFileSystem(std::string pathPart, FileSystem* target = FileSystem::Default())
      : FileSystemWrapper(target), pathPart_(std::move(pathPart)) {}

  int OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    if (path.find(pathPart_) != std::string::npos) opens_.fetch_add(1);
    return target()->OpenForReading(path, file);
  }
  int Opens() const { return opens_.load(); }
  void Reset() { opens_.store(0); }

 private:
  std::string pathPart_;
  std::atomic<int> opens_{0};
};

// A file system in front of another whose new files named with `pathPart` fail their first force and
// pass the next ones, as Linux reports a failed write-back once to each open file: a second force then
// says 0 though the bytes that failed never reached the disk.
class FirstForceFails : public FileSystemWrapper {
 public:
  FirstForceFails(FileSystem* target, std::vector<std::string> pathParts)
      : FileSystemWrapper(target), parts_(std::move(pathParts)) {}
  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    const int error = target()->OpenForWriting(path, mode, file);
    if (error) return error;
    for (const std::string& part : parts_)
      if (path.find(part) != std::string::npos) {
        file->reset(new Failing(std::move(*file)));
        break;
      }
    return 0;
  }

 private:
  class Failing : public WritableFile {
   public:
    explicit Failing(std::unique_ptr<WritableFile> file) : file_(std::move(file)) {}
    int Append(const void* data, size_t n) override { return file_->Append(data, n); }
    int Sync() override { return failed_.exchange(true) ? file_->Sync() : EIO; }
    int StartSync() override { return file_->StartSync(); }
    int Close() override { return file_->Close(); }

   private:
    std::unique_ptr<WritableFile> file_;
    std::atomic<bool> failed_{false};
  };
  std::vector<std::string> parts_;
};

// Installs a file system into the engine context for one scope and restores the default afterwards.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem* files) { SetEngineFileSystem(files); }
  ~ScopedFileSystem() { SetEngineFileSystem(nullptr); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;
};

}  // namespace corvalin
