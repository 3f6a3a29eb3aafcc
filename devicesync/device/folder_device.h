// A device that is a folder: the file system of a mounted device (a storage card in a reader, a device
// in mass-storage mode, an MTP mount) or an ordinary folder standing in for one. The folder holds
//   device.conf   what the device answers ("key=value" lines, UTF-8):
//                   id=0x1A2B                  the device id (hexadecimal with 0x, else decimal; -1 a guest)
//                   connect=ok|fail|efail|timeout
//                   personal=\My Documents     the personal folder (missing: the query fails)
//                   free_bytes=61200           (missing: the free bytes of the folder's file system;
//                                               "fail": the query fails)
//                   card=SD Card               a top-level folder that is a storage card (repeatable)
//                   readonly=\Some\Path        a path reported read-only and refused for writing (repeatable)
//   fs/           the device's root "\"; each name of a device path is looked up without letter case.
// Names on disk are UTF-8; a name with no Windows-1252 form is left out of every listing, and symbolic
// links below fs/ are not followed (they are not part of the device).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device_connection.h"

namespace corvalin {

// What device.conf says.
struct FolderDeviceConfig {
  bool hasId = false;
  int32_t id = kInvalidDeviceId;
  std::string connect = "ok";
  bool hasPersonal = false;
  std::string personal;         // Windows-1252
  bool hasFreeBytes = false;    // free_bytes given as a number
  bool freeBytesFail = false;   // free_bytes=fail
  uint64_t freeBytes = 0;
  std::vector<std::string> cards;     // Windows-1252 top-level folder names
  std::vector<std::string> readOnly;  // Windows-1252 device paths
};

// Reads device.conf text; unknown keys are ignored. False (with the line in *error) for a malformed value.
bool ParseFolderDeviceConfig(const std::string& text, FolderDeviceConfig* config, std::string* error);
// The text of a device.conf.
std::string FolderDeviceConfigText(const FolderDeviceConfig& config);

class FolderDevice : public DeviceConnection {
 public:
  // `folder` holds device.conf and fs/ (a local path, UTF-8).
  explicit FolderDevice(std::string folder);

  const std::string& Folder() const { return folder_; }
  // The local path a device path stands for now (the last name may be missing); "" when it cannot be
  // resolved. For tests and messages.
  std::string LocalPath(const std::string& devicePath);

  DeviceConnectResult Connect() override;
  void Disconnect() override {}
  int32_t DeviceId() override;
  bool PersonalFolder(std::string* path) override;
  uint32_t Attributes(const std::string& path) override;
  bool FindAll(const std::string& pattern, bool foldersOnly, std::vector<DeviceFindEntry>* entries) override;
  DeviceError CreateFolder(const std::string& path) override;
  DeviceError Open(const std::string& path, DeviceOpenMode mode, std::unique_ptr<DeviceFile>* file) override;
  DeviceError Rename(const std::string& from, const std::string& to) override;
  DeviceError Remove(const std::string& path) override;
  // fsync of the local folder (a file system that cannot sync a folder has nothing to force).
  DeviceError SyncFolder(const std::string& folder) override;
  bool FreeBytes(uint64_t* bytes) override;
  std::vector<std::pair<std::string, std::string>> TakeUnlistedNames() override;
  // The file below fs/ when it exists as a regular file.
  std::string LocalFile(const std::string& path) override;
  // The engine's file lock on the local file (the handheld program and every other writer hold it).
  DeviceError HoldForChange(const std::string& path, int waitMs, std::unique_ptr<FileLock>* lock) override;
  // An exclusive flock on the device folder itself; it ends with the hold or the process.
  bool HoldForRun(std::unique_ptr<FileLock>* lock) override;

 private:
  // Reads device.conf (a missing file gives the defaults); false when it cannot be read or parsed.
  bool LoadConfig(FolderDeviceConfig* config);
  // The local path of a device path: every name but the last must exist; the last may be missing when
  // `lastMayBeMissing`. *exists tells whether the whole path exists.
  DeviceError Resolve(const std::string& path, bool lastMayBeMissing, std::string* local, bool* exists);
  bool IsReadOnlyPath(const std::string& path, const FolderDeviceConfig& config);

  std::string folder_;
  // The last device.conf read, with the file's identity then (device, inode, size, change times in
  // nanoseconds): a later call that finds the same file takes it without reading it again. Kept only for
  // a file not changed in the last seconds, so that a rewrite within one tick of the file clock is seen.
  struct ConfigMemo {
    bool valid = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedNs = 0, changedNs = 0;
    FolderDeviceConfig config;
  };
  std::mutex configMutex_;
  ConfigMemo configMemo_;
  std::vector<std::pair<std::string, std::string>> unlisted_;  // of the last FindAll
};

}  // namespace corvalin
