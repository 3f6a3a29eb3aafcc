// Test helper: a device in front of another that fails one chosen call, drops the link after a number of
// calls, or holds a chosen call until the test releases it, so that every failure branch of the sync
// and the moments of a kill can be reached.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_connection.h"

namespace corvalin {

enum class DeviceFault {
  None,
  Connect,       // Connect answers plan.connectResult
  Open,          // opening a file fails
  Read,          // the plan.count-th read (from 1) fails
  Write,         // the plan.count-th write (from 1) fails
  WriteAtByte,   // writing stops after plan.byte bytes of a file (DiskFull unless plan.error says)
  FreeBytes,     // the free-space query fails
  SetTime,       // setting a file's time fails
  Rename,        // renaming fails
  CreateFolder,  // creating a folder fails
  SyncFolder,    // forcing a folder's names onto the store fails
  Disconnect,    // every call after the plan.count-th call (from 1) fails with NotConnected
};

struct DeviceFaultPlan {
  DeviceFault fault = DeviceFault::None;
  int count = 1;
  uint64_t byte = 0;
  DeviceError error = DeviceError::None;  // None: the fault's usual error
  DeviceConnectResult connectResult = DeviceConnectResult::Failed;
  std::string pathPart;  // Open, Rename, SetTime, CreateFolder, SyncFolder: only paths holding this text
  // The folder search gives names and attributes alone, as a transport whose search tells no file's
  // size or time.
  bool searchWithoutFacts = false;
};

class FaultyDevice : public DeviceConnection {
 public:
  explicit FaultyDevice(DeviceConnection& target) : target_(target) {}

  void Plan(const DeviceFaultPlan& plan) {
    std::lock_guard<std::mutex> lock(mutex_);
    plan_ = plan;
    reads_ = writes_ = calls_ = 0;
    injected_ = 0;
  }
  int FaultsInjected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return injected_;
  }
  // The calls made so far ("Open:<path>", "Write", "Rename:<from>-><to>", ...).
  std::vector<std::string> Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

  // Holds the next call named `call` ("Open", "Read", "Write", "Close", "SetWriteTime", "Rename",
  // "Remove", "CreateFolder", "SyncFolder", "FreeBytes", "FindAll", "Connect") until Release; with
  // `detailPart`, only a call whose path (as the log shows it) holds that text.
  void HoldAt(const std::string& call, const std::string& detailPart = std::string()) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdAt_ = call;
    holdDetail_ = detailPart;
    holding_ = false;
  }
  // Waits until a call is held.
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return holding_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdAt_.clear();
    holding_ = false;
    changed_.notify_all();
  }

  DeviceConnectResult Connect() override {
    if (Enter("Connect", "") != DeviceError::None) return DeviceConnectResult::Failed;
    if (Is(DeviceFault::Connect, "")) {
      Count();
      return Current().connectResult;
    }
    return target_.Connect();
  }
  void Disconnect() override { target_.Disconnect(); }
  int32_t DeviceId() override {
    if (Enter("DeviceId", "") != DeviceError::None) return kInvalidDeviceId;
    return target_.DeviceId();
  }
  bool PersonalFolder(std::string* path) override {
    if (Enter("PersonalFolder", "") != DeviceError::None) return false;
    return target_.PersonalFolder(path);
  }
  uint32_t Attributes(const std::string& path) override {
    if (Enter("Attributes", path) != DeviceError::None) return kDeviceNoAttributes;
    return target_.Attributes(path);
  }
  bool FindAll(const std::string& pattern, bool foldersOnly, std::vector<DeviceFindEntry>* entries) override {
    if (Enter("FindAll", pattern) != DeviceError::None) return false;
    const bool found = target_.FindAll(pattern, foldersOnly, entries);
    if (Current().searchWithoutFacts)
      for (DeviceFindEntry& e : *entries) e = DeviceFindEntry{e.name, e.attributes};
    return found;
  }
  DeviceError CreateFolder(const std::string& path) override {
    if (const DeviceError e = Enter("CreateFolder", path); e != DeviceError::None) return e;
    if (Is(DeviceFault::CreateFolder, path)) return Count();
    return target_.CreateFolder(path);
  }
  DeviceError Open(const std::string& path, DeviceOpenMode mode, std::unique_ptr<DeviceFile>* file) override {
    file->reset();
    if (const DeviceError e = Enter("Open", path); e != DeviceError::None) return e;
    if (Is(DeviceFault::Open, path)) return Count();
    std::unique_ptr<DeviceFile> inner;
    const DeviceError error = target_.Open(path, mode, &inner);
    if (error != DeviceError::None) return error;
    file->reset(new File(this, path, std::move(inner)));
    return DeviceError::None;
  }
  DeviceError Rename(const std::string& from, const std::string& to) override {
    if (const DeviceError e = Enter("Rename", from + "->" + to); e != DeviceError::None) return e;
    if (Is(DeviceFault::Rename, from) || Is(DeviceFault::Rename, to)) return Count();
    return target_.Rename(from, to);
  }
  DeviceError SyncFolder(const std::string& folder) override {
    if (const DeviceError e = Enter("SyncFolder", folder); e != DeviceError::None) return e;
    if (Is(DeviceFault::SyncFolder, folder)) return Count();
    return target_.SyncFolder(folder);
  }
  DeviceError Remove(const std::string& path) override {
    if (const DeviceError e = Enter("Remove", path); e != DeviceError::None) return e;
    return target_.Remove(path);
  }
  bool FreeBytes(uint64_t* bytes) override {
    if (Enter("FreeBytes", "") != DeviceError::None) return false;
    if (Is(DeviceFault::FreeBytes, "")) {
      Count();
      return false;
    }
    return target_.FreeBytes(bytes);
  }
  DeviceError HoldForChange(const std::string& path, int waitMs, std::unique_ptr<FileLock>* lock) override {
    return target_.HoldForChange(path, waitMs, lock);
  }
  bool HoldForRun(std::unique_ptr<FileLock>* lock) override { return target_.HoldForRun(lock); }
  std::vector<std::pair<std::string, std::string>> TakeUnlistedNames() override { return target_.TakeUnlistedNames(); }

 private:
  class File : public DeviceFile {
   public:
    File(FaultyDevice* owner, std::string path, std::unique_ptr<DeviceFile> inner)
        : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}
    DeviceError Read(void* dest, size_t n, size_t* got) override {
      *got = 0;
      if (const DeviceError e = owner_->Enter("Read", ""); e != DeviceError::None) return e;
      if (owner_->NthOf(DeviceFault::Read, &owner_->reads_)) return owner_->Count();
      return inner_->Read(dest, n, got);
    }
    DeviceError Write(const void* data, size_t n) override {
      if (const DeviceError e = owner_->Enter("Write", ""); e != DeviceError::None) return e;
      if (owner_->NthOf(DeviceFault::Write, &owner_->writes_)) return owner_->Count();
      const DeviceFaultPlan plan = owner_->Current();
      if (plan.fault == DeviceFault::WriteAtByte && written_ + n > plan.byte) {
        const size_t fits = plan.byte > written_ ? static_cast<size_t>(plan.byte - written_) : 0;
        if (fits) inner_->Write(data, fits);
        written_ += fits;
        return owner_->Count(DeviceError::DiskFull);
      }
      written_ += n;
      return inner_->Write(data, n);
    }
    DeviceError Size(uint64_t* size) override {
      if (const DeviceError e = owner_->Enter("Size", ""); e != DeviceError::None) return e;
      return inner_->Size(size);
    }
    DeviceError GetWriteTime(uint64_t* fileTime) override {
      if (const DeviceError e = owner_->Enter("GetWriteTime", ""); e != DeviceError::None) return e;
      return inner_->GetWriteTime(fileTime);
    }
    DeviceError SetWriteTime(uint64_t fileTime) override {
      if (const DeviceError e = owner_->Enter("SetWriteTime", path_); e != DeviceError::None) return e;
      if (owner_->Is(DeviceFault::SetTime, path_)) return owner_->Count();
      return inner_->SetWriteTime(fileTime);
    }
    DeviceError Close() override {
      const DeviceError e = owner_->Enter("Close", "");
      const DeviceError closed = inner_->Close();
      return e != DeviceError::None ? e : closed;
    }

   private:
    FaultyDevice* owner_;
    std::string path_;
    std::unique_ptr<DeviceFile> inner_;
    uint64_t written_ = 0;
  };

  DeviceFaultPlan Current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plan_;
  }
  bool Is(DeviceFault fault, const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plan_.fault == fault && (plan_.pathPart.empty() || path.find(plan_.pathPart) != std::string::npos);
  }
  bool NthOf(DeviceFault fault, int* counter) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (plan_.fault != fault) return false;
    return ++*counter == plan_.count;
  }
  DeviceError Count(DeviceError usual = DeviceError::Failed) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++injected_;
    return plan_.error != DeviceError::None ? plan_.error : usual;
  }
  // Notes a call, holds it when asked, and fails it once the link is down.
  DeviceError Enter(const std::string& call, const std::string& detail) {
    std::unique_lock<std::mutex> lock(mutex_);
    log_.push_back(detail.empty() ? call : call + ":" + detail);
    if (!holdAt_.empty() && holdAt_ == call && detail.find(holdDetail_) != std::string::npos) {
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return holdAt_.empty(); });
    }
    if (plan_.fault == DeviceFault::Disconnect && ++calls_ > plan_.count) {
      ++injected_;
      return DeviceError::NotConnected;
    }
    return DeviceError::None;
  }

  DeviceConnection& target_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  DeviceFaultPlan plan_;
  int reads_ = 0, writes_ = 0, calls_ = 0, injected_ = 0;
  std::string holdAt_;
  std::string holdDetail_;
  bool holding_ = false;
  std::vector<std::string> log_;
};

}  // namespace corvalin
