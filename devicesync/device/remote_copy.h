// Whole files between the desktop and the device, with their modification times carried across.
//
// Neither side ever holds a half-written file under its real name: `copy` writes the desktop file
// through ReplaceFileWith (temporary file beside it, renamed over the old one), and `send` writes a
// temporary file in the device folder (forced onto the store when it is closed), gives it its time,
// renames it over the device file and forces the folder's names onto the store (or leaves that to the
// caller's list, DeferFolderSyncs). On any failure the old file stays as it was and the temporary file is
// deleted. Every failure is passed to the trace sink with its reason.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device_connection.h"
#include "file_system.h"

namespace corvalin {

// Device paths of at most this many characters are accepted.
constexpr size_t kMaxDevicePath = 259;

// The temporary files ("*.tmp") of device folders, each folder listed once in a run and the listing
// shared by the run's copiers: sending hundreds of databases into one folder then costs one listing of it
// instead of one a database. Keys are the folders without letter case.
struct DeviceTemporaryListings {
  std::map<std::string, std::vector<DeviceFindEntry>> folders;
};

// The time (a Windows file time) and size of a file just sent, as the device gave them for the file
// still open after its time was set: what a later look at the file finds, without opening it again.
struct SentFileFacts {
  bool known = false;
  uint64_t fileTime = 0;
  uint64_t size = 0;
};

class rCopy;
class SendingMark;

// A send written but not yet in place (rCopy::sendWritten with `prepared`): the temporary file is
// complete, has its time and is still open; the device file is untouched. Commit closes it (which
// forces it onto the store), renames it over the device file and syncs or lists its folder as the send
// would have. Destroyed without Commit, the temporary file is removed. Belongs to the copier's thread;
// Commit needs the copier, the destructor only the device.
class PreparedSend {
 public:
  ~PreparedSend();
  PreparedSend(const PreparedSend&) = delete;
  PreparedSend& operator=(const PreparedSend&) = delete;
  // Starts the written bytes towards the store (DeviceFile::StartForce).
  void StartForce();
  // holdNew and sent as sendWritten takes them; false with the copier's failure set (the device file is
  // then as it was). Called once.
  bool Commit(std::unique_ptr<FileLock>* holdNew = nullptr, SentFileFacts* sent = nullptr);

 private:
  friend class rCopy;
  PreparedSend(rCopy& copier, std::string devicePath, std::string temporary, std::unique_ptr<SendingMark> mark,
               std::unique_ptr<DeviceFile> out, const SentFileFacts& facts);
  rCopy& copier_;
  DeviceConnection& device_;  // what the destructor needs: the device outlives the copier
  std::string devicePath_;
  std::string temporary_;
  std::unique_ptr<SendingMark> mark_;
  std::unique_ptr<DeviceFile> out_;
  SentFileFacts facts_;
  std::vector<std::string>* deferredFolders_ = nullptr;
};

class rCopy {
 public:
  using TraceSink = std::function<void(const std::string&)>;
  // Sets the modification time (Unix seconds) of a desktop file: 0 or an errno value.
  using DesktopTimeSetter = std::function<int(const std::string& path, int64_t seconds)>;

  // Desktop files go through `files`; `trace` (may be empty) receives the reason of every failure.
  explicit rCopy(DeviceConnection& device, FileSystem& files = EngineFiles(), TraceSink trace = TraceSink());

  // Replaces how desktop file times are set (the default is utimensat).
  void SetDesktopTimeSetter(DesktopTimeSetter setter) { setTime_ = std::move(setter); }

  // Device file -> desktop file, which gets the device file's time (given in *deviceTime when asked, as a
  // Windows file time).
  bool copy(const std::string& devicePath, const std::string& desktopPath, uint64_t* deviceTime = nullptr);
  // Desktop file -> device file, which gets the desktop file's time; missing device folders are created.
  // With `holdNew`, the new file is held for a change (DeviceConnection::HoldForChange) before it takes
  // the name and the hold is handed over there, so that no other writer gets between the send and what
  // the caller reads of it next (a device that cannot hold it hands over none).
  bool send(const std::string& desktopPath, const std::string& devicePath,
            std::unique_ptr<FileLock>* holdNew = nullptr);
  // The same with the new file's bytes written by `write` (0 or an errno value) straight into the
  // device's temporary file instead of copied from a desktop file, and `seconds` (Unix) as its time: for
  // a copy made only to be sent. With `sent`, the new file's time and size as the device keeps them.
  // With `prepared`, the send stops before the new file is closed and renamed: the rest is left to
  // PreparedSend::Commit (holdNew and sent are then Commit's).
  bool sendWritten(const std::function<int(WritableFile&)>& write, int64_t seconds, const std::string& devicePath,
                   std::unique_ptr<FileLock>* holdNew = nullptr, SentFileFacts* sent = nullptr,
                   std::unique_ptr<PreparedSend>* prepared = nullptr);
  // Creates one device folder; one that exists already is success.
  bool mkonedir(const std::string& deviceFolder);
  bool setFileTime(const std::string& devicePath, int64_t seconds);
  bool getRemoteFileTime(const std::string& devicePath, int64_t* seconds);
  bool getLocalFileTime(const std::string& desktopPath, int64_t* seconds);

  // Removes the temporary files that killed or cut-off sends to `devicePath` left in its folder (written
  // by a process that has ended, or by this one and no longer being written). The number removed.
  int RemoveStaleDeviceTemporaries(const std::string& devicePath);
  // From now on the temporary files of a folder are looked for in `listings` (null: none), which lists
  // a folder when it is first asked for and must live as long as this object uses it. A temporary that a
  // process left after the folder was listed is then removed by the next run.
  void ShareTemporaryListings(DeviceTemporaryListings* listings) { listings_ = listings; }
  // From now on `send` leaves the sync of the device folder it renamed into to the caller: the folder
  // is added to `folders` (once), which the caller syncs (DeviceConnection::SyncFolder) after all its
  // sends, before it counts any of them as done. Null: each send syncs its folder itself.
  void DeferFolderSyncs(std::vector<std::string>* folders) { deferredFolders_ = folders; }

  // The reason of the last failure (as the trace got it) and its device error (None when the failure
  // was not the device's); cleared by nothing but the next failure.
  const std::string& LastFailure() const { return lastFailure_; }
  DeviceError LastDeviceError() const { return lastDeviceError_; }

 private:
  // What both sends share: the folders made, the temporary file opened and filled by `body` (false after
  // it called Fail), closed, given its time (`body`'s, else `timeAfter`'s), renamed over the device file
  // and its folder synced (or listed for the caller). `sent` (may be null) gets the file's facts when
  // `body` gave the time.
  bool SendWith(const std::string& devicePath, std::unique_ptr<FileLock>* holdNew,
                const std::function<bool(DeviceFile&, const std::string&, int64_t*)>& body,
                const std::function<bool(int64_t*)>& timeAfter, SentFileFacts* sent = nullptr,
                std::unique_ptr<PreparedSend>* prepared = nullptr);
  friend class PreparedSend;
  bool Fail(const std::string& what);
  bool Fail(const std::string& what, DeviceError error);

  DeviceConnection& device_;
  FileSystem& files_;
  TraceSink trace_;
  DesktopTimeSetter setTime_;
  std::string lastFailure_;
  DeviceError lastDeviceError_ = DeviceError::None;
  DeviceTemporaryListings* listings_ = nullptr;
  std::vector<std::string>* deferredFolders_ = nullptr;
  // The device folders (lower case) that sends made or found, each level of them asked for.
  std::set<std::string> knownFolders_;
};

// Whether a database of `oldSize` bytes may be rewritten with `newSize` bytes on a storage card: the
// store must keep 51,200 bytes free after the write. A store that cannot be asked allows the write.
// On refusal `databaseError` (may be empty) receives "There is insufficient free space to update this
// handheld database: <name>" followed by the bytes needed and free.
bool CheckDeviceFreeSpace(DeviceConnection& device, const std::string& name, int64_t oldSize, int64_t newSize,
                          const std::function<void(const std::string&)>& databaseError);

}  // namespace corvalin
