// Remote file copy over a DeviceConnection.
#include "remote_copy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "codepage.h"
#include "file_replace.h"

namespace corvalin {

namespace {

// Whole databases go across in pieces of this size (a 30 MB file in 120 calls, not 7,500).
constexpr size_t kCopyBuffer = 256 * 1024;

// Sets both the access and the modification time of a desktop file to whole `seconds`; it returns
// 0 on success, else errno, or EIO when errno was left at 0. It is the default `setTime_`, so
// `copy` stamps each desktop file through it.
int SetDesktopTime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : (errno ? errno : EIO);
}

// The process id in a temporary name "<file name>.<pid>-<n>.tmp" of `fileName`; 0 when it is not one.
long TemporaryWriter(const std::string& name, const std::string& fileName) {
  // The name must be longer than `fileName` plus a dot and must hold '.' right after the file
  // name's length. For example, with fileName "db.cdb" and name "DB.cdb.4321-7.tmp", the prefix
  // matches once both are lower-cased, and 4321 is returned.
  if (name.size() <= fileName.size() + 1 || name[fileName.size()] != '.') return 0;
  for (size_t i = 0; i < fileName.size(); ++i)
    if (ToLower1252(static_cast<uint8_t>(name[i])) != ToLower1252(static_cast<uint8_t>(fileName[i])))
      return 0;
  const char* p = name.c_str() + fileName.size() + 1;
  const char* digits = p;
  long pid = 0;
  // Digits stop being taken once pid reaches 100000000, so a longer number leaves a digit under
  // `p`; the '-' test then fails and 0 comes back instead of an overflowing pid.
  for (; *p >= '0' && *p <= '9' && pid < 100000000; ++p) pid = pid * 10 + (*p - '0');
  // At least one digit, then '-', and a positive pid are required, so "db.cdb.0-1.tmp" and
  // "db.cdb.-1.tmp" both give 0.
  if (p == digits || *p != '-' || pid <= 0) return 0;
  const char* q = ++p;
  while (*q >= '0' && *q <= '9') ++q;
  // At least one digit must follow '-', and the rest must be exactly ".tmp" with letter case kept:
  // "db.cdb.4321-.tmp" and "db.cdb.4321-7.TMP" both give 0.
  return q != p && std::strcmp(q, ".tmp") == 0 ? pid : 0;
}

// Signal 0 only probes the process; EPERM means it exists under another user, so it counts as
// alive. errno is read only when kill failed, because of the `||` order.
bool ProcessAlive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// The device temporary files this process is writing now (lower-case device paths).
std::mutex g_sendingMutex;
// Allocated once and never freed, so a `SendingMark` destroyed while the process exits still finds
// the set.
std::set<std::string>& SendingNow() {
  static std::set<std::string>* names = new std::set<std::string>;  // used until the process ends
  return *names;
}

// Lowers byte by byte in Windows-1252, so paths that differ only in letter case give the same key,
// as device lookups ignore case.
std::string LowerPath(const std::string& path) {
  std::string out(path);
  for (char& c : out) c = static_cast<char>(ToLower1252(static_cast<uint8_t>(c)));
  return out;
}


}  // namespace

// Marks a device temporary file as being written for the object's life.
class SendingMark {
 public:
  // The lower-cased temporary path is entered under `g_sendingMutex` and erased again by the
  // destructor. This lets `StillWritten` tell one of this process's live sends from a temporary it
  // left behind earlier.
  explicit SendingMark(const std::string& path) : path_(LowerPath(path)) {
    std::lock_guard<std::mutex> lock(g_sendingMutex);
    SendingNow().insert(path_);
  }
  ~SendingMark() {
    std::lock_guard<std::mutex> lock(g_sendingMutex);
    SendingNow().erase(path_);
  }
  SendingMark(const SendingMark&) = delete;
  SendingMark& operator=(const SendingMark&) = delete;

 private:
  std::string path_;
};

namespace {

// Whether a temporary file of `writer` is still being written.
bool StillWritten(long writer, const std::string& path) {
  // Every thread shares this process's pid, so for our own pid only the marks tell: a temporary of
  // ours with no mark is counted as finished and may be removed.
  if (writer != static_cast<long>(::getpid())) return ProcessAlive(writer);
  std::lock_guard<std::mutex> lock(g_sendingMutex);
  return SendingNow().count(LowerPath(path)) != 0;
}

}  // namespace

// `setTime_` starts as `SetDesktopTime`; `copy` calls only through the member.
rCopy::rCopy(DeviceConnection& device, FileSystem& files, TraceSink trace)
    : device_(device), files_(files), trace_(std::move(trace)), setTime_(SetDesktopTime) {}

// Keeps the message, clears the device error and passes the message to the trace. It returns false
// so callers can write `return Fail(...)`.
bool rCopy::Fail(const std::string& what) {
  lastFailure_ = what;
  lastDeviceError_ = DeviceError::None;
  if (trace_) trace_(what);
  return false;
}

// The one-argument form clears `lastDeviceError_`, so the error is stored only after that call.
bool rCopy::Fail(const std::string& what, DeviceError error) {
  Fail(what + ": " + DeviceErrorText(error));
  lastDeviceError_ = error;
  return false;
}

// Streams the device file into the desktop path through `ReplaceFileWith`, then gives the desktop
// file the device file's write time, cut to whole seconds.
bool rCopy::copy(const std::string& devicePath, const std::string& desktopPath, uint64_t* deviceTime) {
  if (devicePath.size() > kMaxDevicePath) return Fail("rCopy::copy: device path too long: " + devicePath);
  std::unique_ptr<DeviceFile> in;
  if (const DeviceError error = device_.Open(devicePath, DeviceOpenMode::Read, &in); error != DeviceError::None)
    return Fail("rCopy::copy: cannot open device file " + devicePath, error);
  uint64_t fileTime = 0;
  DeviceError deviceError = DeviceError::None;
  std::string failed;
  // Device failures are kept in `deviceError` and `failed`, and the callback hands EIO back. The
  // caller checks `failed` first, so such a failure is reported with its DeviceError and not as a
  // desktop write error.
  const int error = ReplaceFileWith(files_, desktopPath, [&](WritableFile& out) -> int {
    std::vector<uint8_t> buffer(kCopyBuffer);
    for (;;) {
      size_t got = 0;
      deviceError = in->Read(buffer.data(), buffer.size(), &got);
      if (deviceError != DeviceError::None) {
        failed = "cannot read device file " + devicePath;
        return EIO;
      }
      if (got == 0) break;
      if (const int written = out.Append(buffer.data(), got)) return written;
    }
    // The time is taken while the file is still open, and an error from Close also fails the copy.
    deviceError = in->GetWriteTime(&fileTime);
    if (deviceError == DeviceError::None) deviceError = in->Close();
    if (deviceError != DeviceError::None) {
      failed = "cannot take the time of device file " + devicePath;
      return EIO;
    }
    return 0;
  });
  if (!failed.empty()) return Fail("rCopy::copy: " + failed, deviceError);
  if (error)
    return Fail("rCopy::copy: cannot write desktop file " + desktopPath + ": " + std::strerror(error));
  if (const int timeError = setTime_(desktopPath, FileTimeToUnix(fileTime)))
    return Fail("rCopy::copy: cannot set the time of desktop file " + desktopPath + ": " + std::strerror(timeError));
  if (deviceTime) *deviceTime = fileTime;
  return true;
}

// AlreadyExists counts as success, so asking again for a folder that is there is harmless.
bool rCopy::mkonedir(const std::string& deviceFolder) {
  const DeviceError error = device_.CreateFolder(deviceFolder);
  if (error == DeviceError::None || error == DeviceError::AlreadyExists) return true;
  return Fail("rCopy::mkonedir: cannot create device folder " + deviceFolder, error);
}

// With `listings_`, a folder's "*.tmp" names are listed once, cached under the lower-cased folder,
// and shared by every send into it. Removed entries are erased from that cache so later calls skip
// them. Without the cache, only this file's "name.*.tmp" are listed. A failed listing just gives
// 0; the send goes on.
int rCopy::RemoveStaleDeviceTemporaries(const std::string& devicePath) {
  const std::string folder = DeviceFolderOf(devicePath);
  const std::string name = DeviceFileName(devicePath);
  if (name.empty()) return 0;
  std::vector<DeviceFindEntry> own;
  std::vector<DeviceFindEntry>* entries = &own;
  if (listings_) {
    const std::string key = LowerPath(folder);
    auto listed = listings_->folders.find(key);
    if (listed == listings_->folders.end()) {
      std::vector<DeviceFindEntry> found;
      if (!device_.FindAll(folder + "\\*.tmp", false, &found)) return 0;
      listed = listings_->folders.emplace(key, std::move(found)).first;
    }
    entries = &listed->second;
  } else if (!device_.FindAll(folder + "\\" + name + ".*.tmp", false, &own)) {
    return 0;
  }
  int removed = 0;
  for (auto e = entries->begin(); e != entries->end();) {
    // Folders are skipped. `TemporaryWriter` drops the shared listing's temporaries of other files
    // (writer 0).
    const long writer = (e->attributes & kDeviceDirectory) ? 0 : TemporaryWriter(e->name, name);
    const std::string path = folder + "\\" + e->name;
    // A name is removed only when its writer is gone, or is this process without a mark. If Remove
    // fails, the entry stays listed.
    if (writer && !StillWritten(writer, path) && device_.Remove(path) == DeviceError::None) {
      ++removed;
      e = entries->erase(e);
    } else {
      ++e;
    }
  }
  return removed;
}

// Copies the desktop file into the device temporary at rising offsets. It then takes the desktop
// modification time from the still-open file and closes that file before `SendWith` closes the
// device file.
bool rCopy::send(const std::string& desktopPath, const std::string& devicePath, std::unique_ptr<FileLock>* holdNew) {
  if (devicePath.size() > kMaxDevicePath) return Fail("rCopy::send: device path too long: " + devicePath);
  std::unique_ptr<ReadableFile> in;
  if (const int error = files_.OpenForReading(desktopPath, &in))
    return Fail("rCopy::send: cannot open desktop file " + desktopPath + ": " + std::strerror(error));
  const auto body = [&](DeviceFile& out, const std::string& temporary, int64_t* seconds) {
    std::vector<uint8_t> buffer(kCopyBuffer);
    for (uint64_t offset = 0;;) {
      size_t got = 0;
      if (const int error = in->Read(offset, buffer.data(), buffer.size(), &got))
        return Fail("rCopy::send: cannot read desktop file " + desktopPath + ": " + std::strerror(error));
      if (got == 0) break;
      if (const DeviceError error = out.Write(buffer.data(), got); error != DeviceError::None)
        return Fail("rCopy::send: cannot write device file " + temporary, error);
      offset += got;
    }
    FileInfo facts;
    // If Facts fails, `*seconds` stays -1, and `SendWith` falls back to `timeAfter`, which stats
    // `desktopPath`.
    if (in->Facts(&facts) == 0) *seconds = facts.modified;
    in.reset();
    return true;
  };
  return SendWith(devicePath, holdNew, body, [&](int64_t* seconds) { return getLocalFileTime(desktopPath, seconds); });
}

namespace {

// The device file being written, as a file the engine writes into; the device's error is kept.
class DeviceFileWriter : public WritableFile {
 public:
  explicit DeviceFileWriter(DeviceFile& out) : out_(out) {}
  // DiskFull becomes ENOSPC and every other device error EIO; the DeviceError itself is kept so
  // the send can report it.
  int Append(const void* data, size_t n) override {
    error_ = out_.Write(data, n);
    if (error_ == DeviceError::None) return 0;
    return error_ == DeviceError::DiskFull ? ENOSPC : EIO;
  }
  int Sync() override { return 0; }   // the device file is forced onto the store when it is closed
  int Close() override { return 0; }  // and closed by the send
  DeviceError Error() const { return error_; }

 private:
  DeviceFile& out_;
  DeviceError error_ = DeviceError::None;
};

}  // namespace

// The caller's `write` produces the contents, and `seconds` is the write time. Because `timeAfter`
// always answers false, a negative `seconds` ends in the temporary being removed and false being
// returned.
bool rCopy::sendWritten(const std::function<int(WritableFile&)>& write, int64_t seconds, const std::string& devicePath,
                        std::unique_ptr<FileLock>* holdNew, SentFileFacts* sent,
                        std::unique_ptr<PreparedSend>* prepared) {
  if (devicePath.size() > kMaxDevicePath) return Fail("rCopy::send: device path too long: " + devicePath);
  const auto body = [&](DeviceFile& out, const std::string& temporary, int64_t* time) {
    DeviceFileWriter writer(out);
    // A device error is reported as such; otherwise the failure came from `write` itself.
    if (const int error = write(writer)) {
      if (writer.Error() != DeviceError::None)
        return Fail("rCopy::send: cannot write device file " + temporary, writer.Error());
      return Fail("rCopy::send: cannot make the new copy of " + devicePath + ": " + std::strerror(error));
    }
    *time = seconds;
    return true;
  };
  return SendWith(devicePath, holdNew, body, [](int64_t*) { return false; }, sent, prepared);
}

// The order is: folders, stale temporaries, a unique temporary, body, write time, then either a
// hand-over to `PreparedSend` or close, rename and folder sync. The target name is replaced only
// by the rename at the end.
bool rCopy::SendWith(const std::string& devicePath, std::unique_ptr<FileLock>* holdNew,
                     const std::function<bool(DeviceFile&, const std::string&, int64_t*)>& body,
                     const std::function<bool(int64_t*)>& timeAfter, SentFileFacts* sent,
                     std::unique_ptr<PreparedSend>* prepared) {
  if (sent) *sent = SentFileFacts();
  if (prepared) prepared->reset();
  // The device folders, from the top; the last level decides. A folder this copier made or found
  // before is not asked for again; should it be gone by now, the temporary file cannot be made there,
  // and the folders are asked for once more.
  const std::string folder = DeviceFolderOf(devicePath);
  const std::string folderKey = LowerPath(folder);
  // Creates each level from the top: "\A\B" asks for "\A" and then "\A\B". Empty parts from
  // doubled backslashes are skipped. Only the last `mkonedir` result is kept.
  const auto makeFolders = [&] {
    bool made = true;
    const bool rooted = !folder.empty() && folder[0] == '\\';
    std::string joined;
    for (size_t start = 0; start < folder.size();) {
      size_t end = folder.find('\\', start);
      if (end == std::string::npos) end = folder.size();
      const std::string part = folder.substr(start, end - start);
      start = end + 1;
      if (part.empty()) continue;
      joined = joined.empty() ? (rooted ? "\\" + part : part) : joined + "\\" + part;
      made = mkonedir(joined);
    }
    if (made) knownFolders_.insert(folderKey);
    return made;
  };
  // A folder in `knownFolders_` is not created again; the NotFound retry below covers one that has
  // vanished since.
  const bool known = knownFolders_.count(folderKey) != 0;
  if (!known && !makeFolders()) return false;

  RemoveStaleDeviceTemporaries(devicePath);
  const std::string temporary = TemporaryName(devicePath);
  if (temporary.size() > kMaxDevicePath) return Fail("rCopy::send: device path too long: " + temporary);
  // The mark is set before the file exists, so a stale-temporary sweep in another thread of this
  // process leaves it alone. It lives on the heap so `PreparedSend` can take it over.
  auto sending = std::make_unique<SendingMark>(temporary);
  std::unique_ptr<DeviceFile> out;
  DeviceError opened = device_.Open(temporary, DeviceOpenMode::CreateUnique, &out);
  // The retry runs only for a folder taken as known. A folder just made by `makeFolders` gets no
  // second attempt.
  if (opened == DeviceError::NotFound && known) {
    knownFolders_.erase(folderKey);
    if (!makeFolders()) return false;
    opened = device_.Open(temporary, DeviceOpenMode::CreateUnique, &out);
  }
  if (opened != DeviceError::None) return Fail("rCopy::send: cannot create device file " + temporary, opened);
  // Drops the handle before removing the temporary, then records the failure.
  const auto abandon = [&](const std::string& what, DeviceError error) {
    out.reset();
    device_.Remove(temporary);
    return Fail("rCopy::send: " + what, error);
  };

  // -1 means the time is not known yet; `body` may fill it in.
  int64_t seconds = -1;
  if (!body(*out, temporary, &seconds)) {
    out.reset();
    device_.Remove(temporary);
    return false;
  }
  // A time known by now is set through the file still open (no second opening of it); else the closed
  // file gets it.
  const bool timeSet = seconds >= 0;
  SentFileFacts facts;
  if (timeSet) {
    if (const DeviceError error = out->SetWriteTime(UnixToFileTime(seconds)); error != DeviceError::None)
      return abandon("cannot set the time of device file " + temporary, error);
    // The time as the device keeps it (a store may round it) and the size, from the file still open:
    // renaming it changes neither.
    facts.known = (sent || prepared) && out->GetWriteTime(&facts.fileTime) == DeviceError::None &&
                  out->Size(&facts.size) == DeviceError::None;
    // The open file and the mark pass to `PreparedSend`, and `Commit` finishes the send. When the
    // time was not known, no preparation is made: the send completes here and `*prepared` stays
    // empty.
    if (prepared) {
      prepared->reset(new PreparedSend(*this, devicePath, temporary, std::move(sending), std::move(out), facts));
      return true;
    }
  }
  // The new file is held through the descriptor that wrote it where the device can; else it is held
  // by its name once closed (no one else knows the name yet).
  std::unique_ptr<FileLock> hold;
  if (const DeviceError error = holdNew ? out->CloseHeld(&hold) : out->Close(); error != DeviceError::None)
    return abandon("cannot close device file " + temporary, error);
  out.reset();
  if (!timeSet && !timeAfter(&seconds)) {
    device_.Remove(temporary);
    return false;
  }
  if (!timeSet && !setFileTime(temporary, seconds)) {
    device_.Remove(temporary);
    return false;
  }
  // The fallback hold is taken by name with no wait, and its result is not checked, so `*holdNew`
  // may end up empty.
  if (holdNew && !hold) device_.HoldForChange(temporary, 0, &hold);
  if (const DeviceError error = device_.Rename(temporary, devicePath); error != DeviceError::None)
    return abandon("cannot rename " + temporary + " to " + devicePath, error);
  if (holdNew) *holdNew = std::move(hold);
  if (sent) *sent = facts;
  // The new name is durable once the folder is synced: here, or by the caller after all its sends.
  const std::string renamedIn = folder.empty() ? std::string("\\") : folder;
  // Each folder is listed once, and the root appears as "\".
  if (deferredFolders_) {
    if (std::find(deferredFolders_->begin(), deferredFolders_->end(), renamedIn) == deferredFolders_->end())
      deferredFolders_->push_back(renamedIn);
  } else if (const DeviceError error = device_.SyncFolder(renamedIn); error != DeviceError::None) {
    return Fail("rCopy::send: cannot force the names of device folder " + renamedIn + " onto the store", error);
  }
  return true;
}

// The deferred-folder list is taken from the copier when it is built, not when `Commit` runs.
PreparedSend::PreparedSend(rCopy& copier, std::string devicePath, std::string temporary,
                           std::unique_ptr<SendingMark> mark, std::unique_ptr<DeviceFile> out, const SentFileFacts& facts)
    : copier_(copier),
      device_(copier.device_),
      devicePath_(std::move(devicePath)),
      temporary_(std::move(temporary)),
      mark_(std::move(mark)),
      out_(std::move(out)),
      facts_(facts),
      deferredFolders_(copier.deferredFolders_) {}

// A send that was never committed closes its handle and removes its temporary. Once it has been
// committed or abandoned, `temporary_` is empty and nothing is removed.
PreparedSend::~PreparedSend() {
  if (temporary_.empty()) return;
  out_.reset();
  device_.Remove(temporary_);
}

// After `Commit` or an abandon, `out_` is null and this does nothing.
void PreparedSend::StartForce() {
  if (out_) out_->StartForce();
}

// Repeats the closing steps of `SendWith`. A second call fails with "nothing prepared", because
// `out_` and `temporary_` have been cleared.
bool PreparedSend::Commit(std::unique_ptr<FileLock>* holdNew, SentFileFacts* sent) {
  if (sent) *sent = SentFileFacts();
  if (temporary_.empty() || !out_) return copier_.Fail("rCopy::send: nothing prepared for " + devicePath_);
  DeviceConnection& device = device_;
  const auto abandon = [&](const std::string& what, DeviceError error) {
    out_.reset();
    device.Remove(temporary_);
    temporary_.clear();
    return copier_.Fail("rCopy::send: " + what, error);
  };
  std::unique_ptr<FileLock> hold;
  if (const DeviceError error = holdNew ? out_->CloseHeld(&hold) : out_->Close(); error != DeviceError::None)
    return abandon("cannot close device file " + temporary_, error);
  out_.reset();
  if (holdNew && !hold) device.HoldForChange(temporary_, 0, &hold);
  if (const DeviceError error = device.Rename(temporary_, devicePath_); error != DeviceError::None)
    return abandon("cannot rename " + temporary_ + " to " + devicePath_, error);
  // Cleared only after the rename, so the destructor never removes the renamed device file.
  temporary_.clear();  // it is the device file now
  if (holdNew) *holdNew = std::move(hold);
  if (sent) *sent = facts_;
  const std::string folder = DeviceFolderOf(devicePath_);
  const std::string renamedIn = folder.empty() ? std::string("\\") : folder;
  if (deferredFolders_) {
    if (std::find(deferredFolders_->begin(), deferredFolders_->end(), renamedIn) == deferredFolders_->end())
      deferredFolders_->push_back(renamedIn);
  } else if (const DeviceError error = device.SyncFolder(renamedIn); error != DeviceError::None) {
    return copier_.Fail("rCopy::send: cannot force the names of device folder " + renamedIn + " onto the store", error);
  }
  return true;
}

// The file is closed even when SetWriteTime failed; a Close error is reported only if nothing
// failed before it.
bool rCopy::setFileTime(const std::string& devicePath, int64_t seconds) {
  std::unique_ptr<DeviceFile> file;
  DeviceError error = device_.Open(devicePath, DeviceOpenMode::WriteExisting, &file);
  if (error == DeviceError::None) error = file->SetWriteTime(UnixToFileTime(seconds));
  if (file) {
    const DeviceError closed = file->Close();
    if (error == DeviceError::None) error = closed;
  }
  if (error != DeviceError::None) return Fail("rCopy::setFileTime: " + devicePath, error);
  return true;
}

// Same open, query and close pattern; `*seconds` is written only on success.
bool rCopy::getRemoteFileTime(const std::string& devicePath, int64_t* seconds) {
  std::unique_ptr<DeviceFile> file;
  uint64_t fileTime = 0;
  DeviceError error = device_.Open(devicePath, DeviceOpenMode::Read, &file);
  if (error == DeviceError::None) error = file->GetWriteTime(&fileTime);
  if (file) {
    const DeviceError closed = file->Close();
    if (error == DeviceError::None) error = closed;
  }
  if (error != DeviceError::None) return Fail("rCopy::getRemoteFileTime: " + devicePath, error);
  *seconds = FileTimeToUnix(fileTime);
  return true;
}

// Takes `modified` from the desktop file system's Stat, with errors reported through `strerror`.
bool rCopy::getLocalFileTime(const std::string& desktopPath, int64_t* seconds) {
  FileInfo info;
  if (const int error = files_.Stat(desktopPath, &info))
    return Fail("rCopy::getLocalFileTime: " + desktopPath + ": " + std::strerror(error));
  *seconds = info.modified;
  return true;
}

// When the device cannot tell its free bytes, the update is allowed. Otherwise 51200 bytes must
// stay free after the growth. For example, with 61200 free, old 1000 and new 11000, the growth is
// 10000, which exactly fits, so true; a new size of 11001 gives false. A shrinking file passes
// whenever free is at least the reserve.
bool CheckDeviceFreeSpace(DeviceConnection& device, const std::string& name, int64_t oldSize, int64_t newSize,
                          const std::function<void(const std::string&)>& databaseError) {
  uint64_t bytes = 0;
  if (!device.FreeBytes(&bytes)) return true;
  constexpr int64_t kReserve = 51200;
  // Free bytes above INT64_MAX are clamped so the signed comparison below cannot overflow.
  const int64_t free = bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
  if (free < kReserve || free - kReserve < newSize - oldSize) {
    if (databaseError)
      databaseError("There is insufficient free space to update this handheld database: " + Cp1252ToUtf8(name) +
                    " (the new copy is " + std::to_string(newSize) + " bytes where the old one was " +
                    std::to_string(oldSize) + "; " + std::to_string(free) + " bytes are free and " +
                    std::to_string(kReserve) + " must stay free on the storage card)");
    return false;
  }
  return true;
}

}  // namespace corvalin
