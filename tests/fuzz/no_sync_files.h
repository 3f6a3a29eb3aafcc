// A file system for fuzz targets that save: files and folders are written as usual but never forced
// onto the disk, so a run spends its time in the code under test rather than waiting for the disk.
// What a crash would leave behind does not matter for scratch files.
#pragma once

#include <memory>
#include <string>

#include "engine_context.h"
#include "file_system.h"

namespace fuzzing {

class NoSyncFileSystem : public corvalin::FileSystemWrapper {
 public:
  NoSyncFileSystem() : FileSystemWrapper(corvalin::FileSystem::Default()) {}
  int OpenForWriting(const std::string& path, corvalin::WriteMode mode,
                     std::unique_ptr<corvalin::WritableFile>* file) override {
    std::unique_ptr<corvalin::WritableFile> inner;
    const int error = target()->OpenForWriting(path, mode, &inner);
    if (error) return error;
    *file = std::make_unique<File>(std::move(inner));
    return 0;
  }
  int SyncFolder(const std::string&) override { return 0; }

  // Installs one for the whole process.
  static void Install() {
    static NoSyncFileSystem files;
    corvalin::SetEngineFileSystem(&files);
  }

 private:
  class File : public corvalin::WritableFile {
   public:
    explicit File(std::unique_ptr<corvalin::WritableFile> inner) : inner_(std::move(inner)) {}
    int Append(const void* data, size_t n) override { return inner_->Append(data, n); }
    int Sync() override { return 0; }
    int Close() override { return inner_->Close(); }

   private:
    std::unique_ptr<corvalin::WritableFile> inner_;
  };
};

}  // namespace fuzzing
