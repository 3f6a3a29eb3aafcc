// The device database handler.
#include "device_pdb.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "engine_context.h"
#include "file_checks.h"
#include "file_replace.h"
#include "forms_file.h"
#include "pdb_format.h"
#include "sync_format.h"
#include "database_messages.h"

namespace corvalin {

namespace {

constexpr const char* kTempPrefix = "cvlsync-";

std::string LowerText(std::string text) {
  for (char& c : text) c = static_cast<char>(ToLower1252(static_cast<uint8_t>(c)));
  return text;
}

// The process id of a run folder name "cvlsync-<pid>-XXXXXX"; 0 when it is not one.
long RunFolderOwner(const std::string& name) {
  if (name.compare(0, std::strlen(kTempPrefix), kTempPrefix) != 0) return 0;
  const char* p = name.c_str() + std::strlen(kTempPrefix);
  long pid = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9' && pid < 100000000; ++p) pid = pid * 10 + (*p - '0');
  if (p == digits || *p != '-' || std::strlen(p + 1) != 6) return 0;
  return pid;
}

// The name of the file in `folder` that is `name` without regard to letter case, as the desktop finds
// its files: the exact name when it is there, else the first that matches (Windows-1252 letters), else
// `name` itself. A run's walker lists each folder once for all its databases (FolderNamesIgnoringCase).
std::string NameInFolder(FileSystem& files, const std::string& folder, const std::string& name) {
  FolderNamesIgnoringCase names;
  return names.NameOf(files, folder, name);
}

// A device file read from its start on, as the engine's ReadableFile: reads go forward only (each at or
// after the offset where the last one ended; bytes between are read past), which is how a header, the
// record list after it and the layout after that are judged. A device failure is kept for its message and read as EIO.
class DeviceFileInOrder : public ReadableFile {
 public:
  DeviceFileInOrder(DeviceFile& file, uint64_t size) : file_(file), size_(size) {}
  int Read(uint64_t offset, void* dest, size_t n, size_t* got) override {
    *got = 0;
    if (offset < position_) return ESPIPE;
    // Bytes between the last read and this one (the few before record 0) are read past.
    while (position_ < offset) {
      uint8_t skipped[4096];
      size_t part = 0;
      deviceError = file_.Read(skipped, static_cast<size_t>(std::min<uint64_t>(sizeof skipped, offset - position_)), &part);
      if (deviceError != DeviceError::None) return EIO;
      if (part == 0) return 0;
      position_ += part;
    }
    auto* out = static_cast<uint8_t*>(dest);
    while (*got < n) {
      size_t part = 0;
      deviceError = file_.Read(out + *got, n - *got, &part);
      if (deviceError != DeviceError::None) return EIO;
      if (part == 0) break;
      *got += part;
    }
    position_ += *got;
    return 0;
  }
  uint64_t Size() const override { return size_; }

  DeviceError deviceError = DeviceError::None;

 private:
  DeviceFile& file_;
  uint64_t size_;
  uint64_t position_ = 0;
};

}  // namespace

// ---- SyncTempFolder ----

namespace {

std::string BaseTempFolder() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') {
      struct stat st;
      if (::stat(value, &st) == 0 && S_ISDIR(st.st_mode) && ::access(value, W_OK | X_OK) == 0) return value;
    }
  }
  return "/tmp";
}

}  // namespace

std::string SyncTempFolder::Parent() {
  const std::string base = BaseTempFolder();
  const std::string own = base + "/cvlsync-runs-" + std::to_string(static_cast<unsigned long>(::getuid()));
  const bool made = ::mkdir(own.c_str(), 0700) == 0;
  // In a shared folder the name may have been taken by someone else first: only a real folder (no
  // link) of this user, closed to everyone else, is used.
  struct stat st;
  if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return base;
  if (made) RemoveLeftovers(base);
  return own;
}

int SyncTempFolder::RemoveLeftovers(const std::string& parent) {
  DIR* dir = ::opendir(parent.c_str());
  if (!dir) return 0;
  std::vector<std::string> dead;
  while (struct dirent* e = ::readdir(dir)) {
    const long pid = RunFolderOwner(e->d_name);
    if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;  // that run is still going
    struct stat st;
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid())
      continue;
    dead.push_back(parent + "/" + e->d_name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& path : dead) {
    std::error_code ignored;
    if (std::filesystem::remove_all(path, ignored) > 0) ++removed;
  }
  return removed;
}

const std::string& SyncTempFolder::Path() {
  if (!tried_) {
    tried_ = true;
    const std::string parent = Parent();
    RemoveLeftovers(parent);
    std::string pattern = parent + "/" + kTempPrefix + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  return path_;
}

SyncTempFolder::~SyncTempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string SyncTempFolder::NewFileName() {
  if (Path().empty()) return std::string();
  return path_ + "/db" + std::to_string(++next_) + ".pdb";
}

// ---- SyncScratchFiles ----

namespace {

// A file of which everything goes to the file it wraps but the sync, which is left out.
class UnforcedFile : public WritableFile {
 public:
  explicit UnforcedFile(std::unique_ptr<WritableFile> inner) : inner_(std::move(inner)) {}
  int Append(const void* data, size_t n) override { return inner_->Append(data, n); }
  int Sync() override { return 0; }
  int Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<WritableFile> inner_;
};

}  // namespace

SyncScratchFiles::SyncScratchFiles(FileSystem* target, std::string parent) : FileSystemWrapper(target) {
  if (parent.empty()) parent = SyncTempFolder::Parent();
  prefix_ = parent + "/" + kTempPrefix + std::to_string(::getpid()) + "-";
}

bool SyncScratchFiles::IsScratch(const std::string& path) const {
  if (path.compare(0, prefix_.size(), prefix_) != 0) return false;
  // The run folder's own name ("XXXXXX" of mkdtemp) follows; nothing in it climbs out again.
  const size_t slash = path.find('/', prefix_.size());
  const std::string name = path.substr(prefix_.size(), slash == std::string::npos ? std::string::npos
                                                                                    : slash - prefix_.size());
  if (name.size() != 6 || name.find('.') != std::string::npos) return false;
  return slash == std::string::npos || path.find("/..", slash) == std::string::npos;
}

int SyncScratchFiles::OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) {
  const int error = target()->OpenForWriting(path, mode, file);
  if (error || !IsScratch(path)) return error;
  *file = std::make_unique<UnforcedFile>(std::move(*file));
  return 0;
}

int UnforcedFiles::OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) {
  const int error = target()->OpenForWriting(path, mode, file);
  if (error) return error;
  *file = std::make_unique<UnforcedFile>(std::move(*file));
  return 0;
}

int SyncScratchFiles::SyncFolder(const std::string& folder) {
  return IsScratch(folder) ? 0 : target()->SyncFolder(folder);
}

bool InstallSyncScratchFiles() {
  static SyncScratchFiles* installed = nullptr;
  if (installed) return true;
  auto* files = new SyncScratchFiles(&EngineFiles());  // used until the process ends
  if (!SetEngineFileSystem(files)) {
    delete files;
    return false;
  }
  installed = files;
  return true;
}

// ---- DevicePDB ----

DevicePDB::DevicePDB(SyncTempFolder& temp) : temp_(temp) {}

bool DevicePDB::Setup(SyncSessionLink* session, DeviceWalker* walker, int index, const std::string& desktopFolder) {
  session_ = session;
  walker_ = walker;
  index_ = index;
  desktopFolder_ = desktopFolder;
  modTime_ = 0;
  hold_.reset();
  readPath_.clear();
  facts_ = SyncFileFacts();
  failure_.clear();
  passedOver_ = false;
  if (walker_ && index_ != -1) modTime_ = walker_->List().ModTime(index_);
  if (const DevicePDBEntry* e = Entry()) {
    facts_.nanoseconds = (static_cast<int64_t>(e->fileTime) - kFileTimeUnixEpoch) * 100;
    facts_.size = static_cast<uint64_t>(e->size);
  }
  tempFile_.clear();  // a new name is drawn when one is needed
  cardMode_ = false;
  cardFolder_.clear();
  cardFileName_.clear();
  return true;
}

bool DevicePDB::SetCardFolder(const std::string& folder) {
  if (folder.empty()) return true;
  cardMode_ = true;
  cardFolder_ = folder;
  tempFile_.clear();
  return true;
}

const DevicePDBEntry* DevicePDB::Entry() const {
  return walker_ && index_ >= 0 ? walker_->List().Get(index_) : nullptr;
}

bool DevicePDB::OnCard() const {
  const DevicePDBEntry* e = Entry();
  return e && e->onCard;
}

void DevicePDB::DeferFolderSyncs(std::vector<std::string>* folders) {
  deferredFolders_ = folders;
  if (copier_) copier_->DeferFolderSyncs(folders);
}

rCopy& DevicePDB::Copier() {
  DeviceConnection& device = walker_->Device();
  if (!copier_ || copierDevice_ != &device) {
    SyncSessionLink* session = session_;
    copier_ = std::make_unique<rCopy>(device, walker_->Files(), [session](const std::string& why) {
      if (session) session->DebugLine(why);
    });
    copier_->ShareTemporaryListings(&walker_->TemporaryListings());
    copier_->DeferFolderSyncs(deferredFolders_);
    copierDevice_ = &device;
  }
  return *copier_;
}

void DevicePDB::DatabaseError(const std::string& text) {
  if (session_) session_->LogDatabaseError(text);
}

std::string DevicePDB::DevicePath() const {
  const DevicePDBEntry* e = Entry();
  if (!e) return std::string();
  return e->onCard ? e->path : walker_->List().FullPath(e->path);
}

bool DevicePDB::GetName(std::string& name) {
  const DevicePDBEntry* e = Entry();
  name.clear();
  if (!e) return false;
  name = DeviceFileName(e->path);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  return true;
}

const std::string& DevicePDB::TemporaryFile() {
  if (tempFile_.empty()) tempFile_ = temp_.NewFileName();
  return tempFile_;
}

DeviceError DevicePDB::HoldFile(int waitMs) {
  hold_.reset();
  if (!Entry()) return DeviceError::NotFound;
  const DeviceError error = walker_->Device().HoldForChange(DevicePath(), waitMs, &hold_);
  if (error != DeviceError::None) failure_ = DeviceCause(error, DevicePath(), 0);
  return error;
}

std::string DevicePDB::DeviceCause(DeviceError error, const std::string& path, int64_t needed) {
  DeviceConnection& device = walker_->Device();
  const std::string shown = Cp1252ToUtf8(path);
  switch (error) {
    case DeviceError::NotFound: {
      const std::string folder = DeviceFolderOf(path);
      if (!folder.empty() && device.Attributes(folder) == kDeviceNoAttributes)
        return "the device folder '" + Cp1252ToUtf8(folder) + "' is gone (the device was disconnected or the folder removed)";
      return "the device file '" + shown + "' is gone";
    }
    case DeviceError::DiskFull: {
      uint64_t free = 0;
      const std::string freeText =
          device.FreeBytes(&free) ? SyncFormat("%llu bytes are free", static_cast<unsigned long long>(free))
                                  : std::string("the free space cannot be asked");
      return needed > 0 ? SyncFormat("the device is full: '%s' needs %lld bytes, %s", shown.c_str(),
                                     static_cast<long long>(needed), freeText.c_str())
                        : "the device is full writing '" + shown + "': " + freeText;
    }
    case DeviceError::AccessDenied: return "the device refused to write '" + shown + "' (read-only)";
    case DeviceError::InvalidName: return "the device refused the name '" + shown + "': it cannot name a file there";
    case DeviceError::Busy:
      return "another program is writing the device file '" + shown + "' and kept it for the whole wait";
    case DeviceError::NotConnected: return "the device is not connected any more";
    default: break;
  }
  const std::string copied = copier_ ? copier_->LastFailure() : std::string();
  return copied.empty() ? "the device call on '" + shown + "' failed" : copied;
}

std::string DevicePDB::JudgeHeader(bool* notOurs) {
  *notOurs = false;
  const std::string path = DevicePath();
  std::unique_ptr<DeviceFile> file;
  if (const DeviceError error = walker_->Device().Open(path, DeviceOpenMode::Read, &file); error != DeviceError::None)
    return DeviceCause(error, path, 0);
  uint64_t size = 0;
  if (const DeviceError error = file->Size(&size); error != DeviceError::None) {
    file->Close();
    return DeviceCause(error, path, 0);
  }
  // The engine's judging of a database file from its header and record list: a bounded read, in file
  // order, never the whole file.
  DeviceFileInOrder reading(*file, size);
  const DatabaseFileJudgement judged = JudgeDatabaseFile(reading);
  file->Close();
  if (reading.deviceError != DeviceError::None) return DeviceCause(reading.deviceError, path, 0);
  return JudgedCause(judged, notOurs);
}

std::string DevicePDB::JudgedCause(const DatabaseFileJudgement& judged, bool* notOurs) {
  *notOurs = false;
  if (judged.error) return judged.cause;
  if (judged.notOurs && judged.header.creator == kCreatorCVFM) {
    *notOurs = true;
    return std::string();  // a forms data file: not a database to merge
  }
  if (!judged.cause.empty()) {
    // Not one of ours, or one that cannot be read as a database: passed over with the cause.
    *notOurs = true;
    return "it " + judged.cause;
  }
  facts_.size = judged.size;
  return std::string();
}

namespace {

// The device's word for a local device file that could not be opened, as the folder device gives it.
DeviceError LocalOpenError(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return DeviceError::NotFound;
    case EACCES: case EPERM: case EISDIR: case EINVAL: return DeviceError::AccessDenied;
    default: return DeviceError::Failed;
  }
}

}  // namespace

bool DevicePDB::Refused(const std::string& why, bool notOurs) {
  passedOver_ = notOurs;
  failure_ = why.empty() || !notOurs ? why : "the device file '" + Cp1252ToUtf8(DevicePath()) + "' was passed over: " + why;
  return false;
}

bool DevicePDB::OpenLocal(const std::string& local) {
  const std::string path = DevicePath();
  std::unique_ptr<ReadableFile> file;
  if (const int error = walker_->Files().OpenForReading(local, &file)) {
    failure_ = DeviceCause(LocalOpenError(error), path, 0);
    return false;
  }
  bool notOurs = false;
  if (const std::string why = JudgedCause(JudgeDatabaseFile(*file), &notOurs); !why.empty() || notOurs)
    return Refused(why, notOurs);
  FileInfo info;
  if (file->Facts(&info) == 0) {
    facts_.nanoseconds = info.modifiedNs - info.modifiedNs % 100;  // as a device time gives it (100 ns)
    facts_.size = info.size;
    modTime_ = info.modified;
  }
  readPath_ = local;
  return true;
}

bool DevicePDB::OpenDatabase() {
  failure_.clear();
  passedOver_ = false;
  if (!Entry()) return false;
  // A device that is a local folder is read where it lies: the file is held, and replaced only whole
  // (no copy of it, so no name for one in the run's private folder).
  if (const std::string local = walker_->Device().LocalFile(DevicePath()); !local.empty()) return OpenLocal(local);
  if (TemporaryFile().empty()) {
    failure_ = "no private folder for the copy of the device file";
    return false;
  }
  bool notOurs = false;
  if (const std::string why = JudgeHeader(&notOurs); !why.empty() || notOurs) return Refused(why, notOurs);
  uint64_t fileTime = 0;
  readPath_ = tempFile_;
  if (!Copier().copy(DevicePath(), tempFile_, &fileTime)) {
    failure_ = DeviceCause(Copier().LastDeviceError(), DevicePath(), 0);
    return false;
  }
  facts_.nanoseconds = (static_cast<int64_t>(fileTime) - kFileTimeUnixEpoch) * 100;
  modTime_ = FileTimeToUnix(fileTime);
  return true;
}

bool DevicePDB::ReadIntoPDB(CorvalinPDB& db) {
  const std::string& path = readPath_.empty() ? TemporaryFile() : readPath_;
  if (path.empty()) return false;
  db.SetFilePath(path.c_str());
  warnings_.clear();
  const DatabaseResult opened = db.Open(1);
  if (opened.ok) {
    // The engine names the file it read (the private copy): the sentences name the device file.
    const std::string shown = "The database " + ShownPath(path) + " ";
    for (const std::string& warning : opened.warnings)
      warnings_.push_back("The device file '" + Cp1252ToUtf8(DevicePath()) + "' " +
                          (warning.compare(0, shown.size(), shown) == 0 ? warning.substr(shown.size()) : warning));
    return true;
  }
  // The engine names the file it read (the private copy); the message names the device file.
  const std::string cause = opened.cause.empty() ? opened.message : "it " + opened.cause;
  failure_ = "the device file '" + Cp1252ToUtf8(DevicePath()) + "' could not be read: " + cause;
  return false;
}

namespace {

// The time and size of the device file at `devicePath` into *facts (and its time in *modTime); nothing
// changes when it cannot be asked.
void ReadBackFacts(DeviceConnection& device, const std::string& devicePath, int64_t* modTime, SyncFileFacts* facts) {
  std::unique_ptr<DeviceFile> file;
  if (device.Open(devicePath, DeviceOpenMode::Read, &file) != DeviceError::None || !file) return;
  uint64_t fileTime = 0, size = 0;
  if (file->GetWriteTime(&fileTime) == DeviceError::None && file->Size(&size) == DeviceError::None) {
    *modTime = FileTimeToUnix(fileTime);
    facts->nanoseconds = (static_cast<int64_t>(fileTime) - kFileTimeUnixEpoch) * 100;
    facts->size = size;
  }
  file->Close();
}

// A device copy in its temporary file, waiting for Commit.
class PreparedDeviceCopy : public PreparedDeviceWrite {
 public:
  PreparedDeviceCopy(DevicePDB& owner, rCopy& copier, DeviceConnection& device, std::unique_ptr<PreparedSend> send,
                     std::string destination, int64_t newSize)
      : owner_(owner),
        copier_(copier),
        device_(device),
        send_(std::move(send)),
        destination_(std::move(destination)),
        newSize_(newSize) {}
  void StartForce() override { send_->StartForce(); }
  bool Commit(SyncFileFacts* facts, std::string* why) override {
    SentFileFacts sent;
    if (!send_->Commit(nullptr, &sent)) {
      *why = owner_.DeviceCause(copier_.LastDeviceError(), destination_, newSize_);
      return false;
    }
    if (sent.known) {
      facts->nanoseconds = (static_cast<int64_t>(sent.fileTime) - kFileTimeUnixEpoch) * 100;
      facts->size = sent.size;
    } else {
      int64_t seconds = 0;
      ReadBackFacts(device_, destination_, &seconds, facts);
    }
    return true;
  }

 private:
  DevicePDB& owner_;
  rCopy& copier_;
  DeviceConnection& device_;
  std::unique_ptr<PreparedSend> send_;
  std::string destination_;
  int64_t newSize_;
};

}  // namespace

void DevicePDB::ReadBackTime(const std::string& devicePath) {
  ReadBackFacts(walker_->Device(), devicePath, &modTime_, &facts_);
}

bool DevicePDB::RoomForNewCopy(CorvalinPDB& db, int64_t newSize) {
  const DevicePDBEntry* e = Entry();
  if (!e) return false;
  return !e->onCard || CheckDeviceFreeSpace(walker_->Device(), db.GetName(), e->size, newSize,
                                            [this](const std::string& text) { DatabaseError(text); });
}

bool DevicePDB::PrepareWriteFromPDB(CorvalinPDB& db, int64_t newSize, std::unique_ptr<PreparedDeviceWrite>* prepared) {
  prepared->reset();
  if (!RoomForNewCopy(db, newSize)) return false;
  const std::string destination = DevicePath();
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::unique_ptr<PreparedSend> send;
  if (!Copier().sendWritten([&db](WritableFile& out) { return db.SaveInto(out).error; }, static_cast<int64_t>(now.tv_sec),
                            destination, nullptr, nullptr, &send) ||
      !send) {
    failure_ = DeviceCause(Copier().LastDeviceError(), destination, newSize);
    return false;
  }
  *prepared = std::make_unique<PreparedDeviceCopy>(*this, Copier(), walker_->Device(), std::move(send), destination,
                                                   newSize);
  return true;
}

bool DevicePDB::WriteFromPDB(CorvalinPDB& db, int64_t newSize) {
  if (!RoomForNewCopy(db, newSize)) return false;
  const std::string destination = DevicePath();
  std::unique_ptr<FileLock> held;
  // The new copy is written straight into the device's temporary file (no copy of it in the run folder
  // first), with the time of now as the file system would have given such a copy.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  SentFileFacts sent;
  if (!Copier().sendWritten([&db](WritableFile& out) { return db.SaveInto(out).error; }, static_cast<int64_t>(now.tv_sec),
                            destination, hold_ ? &held : nullptr, &sent)) {
    failure_ = DeviceCause(Copier().LastDeviceError(), destination, newSize);
    return false;
  }
  if (held) hold_ = std::move(held);  // the new file, held before it took the name
  if (sent.known) {
    modTime_ = FileTimeToUnix(sent.fileTime);
    facts_.nanoseconds = (static_cast<int64_t>(sent.fileTime) - kFileTimeUnixEpoch) * 100;
    facts_.size = sent.size;
  } else {
    ReadBackTime(destination);
  }
  return true;
}

bool DevicePDB::CloseDatabase() {
  if (!tempFile_.empty()) (walker_ ? walker_->Files() : EngineFiles()).Remove(tempFile_);
  hold_.reset();
  return true;
}

bool DevicePDB::GetDefaultDesktopFile(std::string& path) {
  path.clear();
  const DevicePDBEntry* e = Entry();
  std::string name;
  if (!e || !GetName(name) || desktopFolder_.empty()) return false;
  const std::string plain = Cp1252ToUtf8(name) + ".pdb";
  if (!IsSafeFolderName(plain)) return false;
  std::string folder = desktopFolder_;
  if (e->onCard) {
    const std::string card = Cp1252ToUtf8(e->cardId);
    if (!IsSafeFolderName(card)) return false;
    folder += "/" + std::string(kStorageCardFolderPrefix) + card;
  }
  // One file, never two: a desktop file whose name differs only in letter case is the database's.
  path = folder + "/" + (walker_ ? walker_->DesktopNames().NameOf(walker_->Files(), folder, plain)
                                  : NameInFolder(EngineFiles(), folder, plain));
  return true;
}

bool DevicePDB::GetDeviceID(std::string& id) {
  id = desktopFolder_;
  return true;
}

bool DevicePDB::GetDBID(std::string& id) {
  const DevicePDBEntry* e = Entry();
  id = e ? Cp1252ToUtf8(e->path) : std::string();
  return e != nullptr;
}

bool DevicePDB::IsInMainMemory() { return !OnCard(); }

void DevicePDB::SetCardFileName(const std::string& name) {
  if (cardMode_) cardFileName_ = name;
}

bool DevicePDB::InstallFromPDB(CorvalinPDB& db, int64_t newSize) {
  if (!walker_) return false;
  const std::string source = db.GetFilePath();
  std::string fileName = source;
  if (const size_t slash = fileName.rfind('/'); slash != std::string::npos) fileName.erase(0, slash + 1);
  std::string destination;
  if (cardMode_) {
    const std::string deviceName = Utf8ToCp1252(cardFileName_);
    if (cardFileName_.empty() || Cp1252ToUtf8(deviceName) != cardFileName_) return false;
    destination = cardFolder_ + "\\" + deviceName;
  } else {
    const std::string deviceName = Utf8ToCp1252(fileName);
    if (fileName.empty() || Cp1252ToUtf8(deviceName) != fileName) return false;
    const DevicePDBEntry* e = Entry();
    if (e && e->onCard) {
      if (!CheckDeviceFreeSpace(walker_->Device(), db.GetName(), 0, newSize,
                                [this](const std::string& text) { DatabaseError(text); }))
        return false;
      destination = e->path;
    } else {
      destination = walker_->List().FullPath(deviceName);
    }
  }
  if (!Copier().send(source, destination)) {
    failure_ = DeviceCause(Copier().LastDeviceError(), destination, newSize);
    return false;
  }
  ReadBackTime(destination);
  return true;
}

bool DevicePDB::CopyNewerFormsFile() {
  const DevicePDBEntry* e = Entry();
  if (!e || LowerText(e->path).find("_cvf.pdb") == std::string::npos) return false;
  std::string desktop;
  if (!GetDefaultDesktopFile(desktop)) return false;
  FileInfo info;
  const bool present = walker_->Files().Stat(desktop, &info) == 0 && info.regular;
  if (present && info.modified >= modTime_) return false;
  // Judged by its header first: only a forms data file is copied whole.
  bool notOurs = false;
  if (!JudgeHeader(&notOurs).empty() || !notOurs) return false;
  return Copier().copy(DevicePath(), desktop);
}

}  // namespace corvalin
