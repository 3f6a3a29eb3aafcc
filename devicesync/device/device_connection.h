// The one way the sync reaches a handheld device: connecting, the device's identity and special folder,
// its files and folders, and the free bytes of its store. Paths are device paths ("\" separated, from the
// device's root "\") and every text is Windows-1252, as inside the engine. A transport (the folder device,
// a later MTP or RAPI one) implements DeviceConnection; tests put a FaultyDevice in front of it.
//
// Calls are made by one thread at a time (the sync worker).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file_system.h"

namespace corvalin {

// Attributes of a device file or folder.
constexpr uint32_t kDeviceReadOnly = 0x1;
constexpr uint32_t kDeviceDirectory = 0x10;
constexpr uint32_t kDeviceTemporary = 0x100;  // with kDeviceDirectory: a storage card
constexpr uint32_t kDeviceNoAttributes = 0xFFFFFFFF;  // the path does not exist or cannot be asked

// Device ids with a meaning of their own.
constexpr int32_t kInvalidDeviceId = 0;
constexpr int32_t kGuestDeviceId = -1;

// How the start of a connection ended. A wait that timed out is not a failure: the caller goes on.
enum class DeviceConnectResult { Connected, TimedOut, Failed, DeviceFailed /* the device answered E_FAIL */ };

// Why a device call failed.
enum class DeviceError {
  None,
  NotFound,
  AlreadyExists,  // creating a folder that exists (the device's error 183)
  AccessDenied,   // read-only, or a folder where a file was asked for
  DiskFull,
  InvalidName,    // no device name, or one the transport cannot store
  NotConnected,   // the link is down
  Busy,           // another program holds the file for a change and kept it all the wait
  Failed,         // any other failure
};
const char* DeviceErrorText(DeviceError error);

// One result of a folder search. A transport whose search also gives each file's size and last-write
// time (as a device's own folder search does) fills them in and sets `hasFacts`, so that a listing
// needs no opening of each file.
struct DeviceFindEntry {
  std::string name;  // the name alone, without its folder
  uint32_t attributes = 0;
  bool hasFacts = false;
  uint64_t size = 0;
  uint64_t writeTime = 0;  // a Windows file time
};

// Windows file times (100 ns units since 1601) and Unix seconds; no time-zone shift either way.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;
inline int64_t FileTimeToUnix(uint64_t fileTime) {
  return (static_cast<int64_t>(fileTime) - kFileTimeUnixEpoch) / 10000000;
}
inline uint64_t UnixToFileTime(int64_t seconds) {
  return static_cast<uint64_t>((seconds + 11644473600LL) * 10000000LL);
}

// An open device file. Reads and writes go on from where the last one ended.
class DeviceFile {
 public:
  DeviceFile() = default;
  virtual ~DeviceFile() = default;  // closes the file when Close was not called
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;

  // Reads up to n bytes; *got is 0 at the end of the file.
  virtual DeviceError Read(void* dest, size_t n, size_t* got) = 0;
  // Writes all n bytes (a file opened for writing only).
  virtual DeviceError Write(const void* data, size_t n) = 0;
  virtual DeviceError Size(uint64_t* size) = 0;
  // The last-write time as a Windows file time.
  virtual DeviceError GetWriteTime(uint64_t* fileTime) = 0;
  // Sets the last-access and last-write times; the creation time stays.
  virtual DeviceError SetWriteTime(uint64_t fileTime) = 0;
  // Ends the file; its result tells whether everything written is in place.
  virtual DeviceError Close() = 0;
  // Starts what was written towards the store without waiting for it (a writer of many files starts
  // them all before it closes each): only a hint, Close still decides.
  virtual DeviceError StartForce() { return DeviceError::None; }
  // Ends a file written anew as Close does and, where the transport can, keeps it held for a change
  // (as DeviceConnection::HoldForChange holds it) through the very descriptor that wrote it, without
  // opening it again: the hold in *hold, null when this file gives none (the caller then asks the
  // device for one). No hold is given when the result is a failure.
  virtual DeviceError CloseHeld(std::unique_ptr<FileLock>* hold) {
    hold->reset();
    return Close();
  }
};

enum class DeviceOpenMode {
  Read,           // an existing file, shared for reading
  WriteExisting,  // an existing file, opened to change its times
  CreateAlways,   // a new file, or an existing one cut to nothing
  CreateUnique,   // the same for a name only the caller makes (a temporary with its process id): looked
                  // up by that very name, not among the folder's names without letter case
};

class DeviceConnection {
 public:
  DeviceConnection() = default;
  virtual ~DeviceConnection() = default;
  DeviceConnection(const DeviceConnection&) = delete;
  DeviceConnection& operator=(const DeviceConnection&) = delete;

  // Starts the connection, waiting at most 7 seconds for the device.
  virtual DeviceConnectResult Connect() = 0;
  virtual void Disconnect() = 0;
  // The device's id: kInvalidDeviceId, kGuestDeviceId, or the partner's number.
  virtual int32_t DeviceId() = 0;
  // The device's personal folder ("My Documents"); false when the device cannot say.
  virtual bool PersonalFolder(std::string* path) = 0;
  // The attributes of a path, or kDeviceNoAttributes.
  virtual uint32_t Attributes(const std::string& path) = 0;
  // The entries of a folder whose names match the last part of `pattern` ("*" and "?", without letter
  // case), e.g. "\My Documents\Corvalin\*.pdb"; `foldersOnly` keeps folders alone. Names the device
  // cannot give as Windows-1252 are left out. False when the folder cannot be searched.
  virtual bool FindAll(const std::string& pattern, bool foldersOnly, std::vector<DeviceFindEntry>* entries) = 0;
  // Creates one folder: None, AlreadyExists, or the failure.
  virtual DeviceError CreateFolder(const std::string& path) = 0;
  virtual DeviceError Open(const std::string& path, DeviceOpenMode mode, std::unique_ptr<DeviceFile>* file) = 0;
  // Renames a file, replacing `to` in one step when it exists.
  virtual DeviceError Rename(const std::string& from, const std::string& to) = 0;
  virtual DeviceError Remove(const std::string& path) = 0;
  // Forces the names of a device folder onto the device's store (after renames into it, which are not
  // durable before): None, or the failure. A transport whose renames are durable when they return has
  // nothing to do.
  virtual DeviceError SyncFolder(const std::string& folder) {
    (void)folder;
    return DeviceError::None;
  }
  // The free bytes of the device's store; false when the store cannot be asked.
  virtual bool FreeBytes(uint64_t* bytes) = 0;

  // The local path of a device file that this machine can read directly (a device that is a local
  // folder), so that it need not be copied before it is read; "" when it must be copied.
  virtual std::string LocalFile(const std::string& path) {
    (void)path;
    return std::string();
  }

  // The names that the last FindAll matched but left out (no Windows-1252 form, or neither a file nor a
  // folder: a link, a pipe): each as a message shows it (UTF-8; bytes that are not UTF-8 as \xNN) with
  // the reason; taken once.
  virtual std::vector<std::pair<std::string, std::string>> TakeUnlistedNames() { return {}; }

  // Holds a device file for a read-check-write step as every other writer of the file does (the
  // engine's file lock), waiting up to `waitMs` while another holder has it: None with the hold in
  // *lock, Busy when the wait ran out, NotFound for no file. A device whose files no other program on
  // this machine writes (none is a local folder) gives None with no hold.
  virtual DeviceError HoldForChange(const std::string& path, int waitMs, std::unique_ptr<FileLock>* lock) {
    (void)path;
    (void)waitMs;
    lock->reset();
    return DeviceError::None;
  }
  // Holds the whole device for one synchronisation run, without waiting: true with the hold in *lock
  // (null when the device needs none), false while another run holds it.
  virtual bool HoldForRun(std::unique_ptr<FileLock>* lock) {
    lock->reset();
    return true;
  }
};

// Case-insensitive (Windows-1252 letters) match of a name against a pattern of "*" and "?"; "*.*"
// matches every name.
bool DeviceNameMatches(const std::string& pattern, const std::string& name);

// The part of a device path after its last "\" (the whole path when it has none), and the part before it.
std::string DeviceFileName(const std::string& path);
std::string DeviceFolderOf(const std::string& path);

}  // namespace corvalin
