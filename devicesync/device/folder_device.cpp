// The folder device: device paths resolved name by name without letter case inside <folder>/fs.
#include "folder_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "codepage.h"
#include "file_replace.h"
#include "file_system.h"

namespace corvalin {

namespace {

// This is the attribute returned when a path has none of the others, so Attributes and FindAll
// never report 0 for an entry.
constexpr uint32_t kDeviceNormal = 0x80;  // a file with no other attribute

// Trailing '\r' is stripped so that a device.conf with CRLF line ends parses the same as one with
// LF.
std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return text.substr(begin, end - begin);
}

// Lowering goes byte by byte through ToLower1252, so it is meant for Windows-1252 names, not for
// raw UTF-8 names from the disk.
std::string Lower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(ToLower1252(static_cast<uint8_t>(c)));
  return out;
}

// The Windows-1252 form of a UTF-8 name; false when it has none.
bool NameAs1252(const std::string& utf8, std::string* name) {
  *name = Utf8ToCp1252(utf8);
  // A UTF-8 name has a device form only if converting back gives the same bytes. Invalid UTF-8
  // fails too.
  return Cp1252ToUtf8(*name) == utf8;
}

// A local name as a message shows it: valid UTF-8 as it is, any other byte as \xNN; with the reason it has
// no device name.
std::pair<std::string, std::string> UnlistedName(const std::string& raw) {
  std::string shown;
  bool valid = true;
  for (size_t i = 0; i < raw.size();) {
    const auto b = static_cast<uint8_t>(raw[i]);
    // The sequence length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3,
    // 11110xxx 4. A continuation byte or 0xF8 and above gives 0 and is shown as hex. For example,
    // "a\xFFb" is shown as a\xFFb with the reason "not valid UTF-8".
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= raw.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<uint8_t>(raw[i + k]) & 0xC0) == 0x80;
    if (ok) {
      shown.append(raw, i, n);
      i += n;
    } else {
      valid = false;
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      shown += hex;
      ++i;
    }
  }
  return {shown, valid ? "its name has characters that a device name (Windows-1252) cannot hold"
                       : "its name is not valid UTF-8"};
}

// The names of a device path ("\" separated; a leading "\" is the root, which is also where a path
// without one starts). False for a name the folder cannot hold.
bool SplitDevicePath(const std::string& path, std::vector<std::string>* names) {
  // Empty names are skipped, so "\a\\b", "a\b" and "\a\b\" all give {a, b}, and "\" or "" gives no
  // names (the root). Refusing "/", "." and ".." keeps a device name from stepping out of or
  // across local folders.
  names->clear();
  size_t start = 0;
  // Using `<=` lets the last segment be taken. Setting start to end + 1 past the size then ends
  // the loop.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (!name.empty()) {
      if (name == "." || name == ".." || name.find('/') != std::string::npos ||
          name.find('\0') != std::string::npos)
        return false;
      names->push_back(std::move(name));
    }
    start = end + 1;
  }
  return true;
}

// A device path in one form for comparisons: "\a\b" in lower case.
std::string NormalPath(const std::string& path) {
  // The result is not checked: a rejected path still normalises from the names split before the
  // rejected one. For example, "My Documents\X" becomes "\my documents\x", and "" becomes "\".
  std::vector<std::string> names;
  SplitDevicePath(path, &names);
  std::string out;
  for (const std::string& n : names) out += "\\" + Lower(n);
  return out.empty() ? "\\" : out;
}

DeviceError FromErrno(int error) {
  switch (error) {
    case 0: return DeviceError::None;
    case ENOENT: case ENOTDIR: return DeviceError::NotFound;
    case EEXIST: return DeviceError::AlreadyExists;
    case EACCES: case EPERM: case EROFS: case EISDIR: return DeviceError::AccessDenied;
    case ENOSPC: case EDQUOT: return DeviceError::DiskFull;
    case ENAMETOOLONG: case EILSEQ: return DeviceError::InvalidName;
    case ENODEV: case ENXIO: case ENOTCONN: return DeviceError::NotConnected;
    default: return DeviceError::Failed;
  }
}

// An errno of 0 is reported as EIO, so a failed call never maps to DeviceError::None.
DeviceError LastError() { return FromErrno(errno ? errno : EIO); }

uint64_t FileTimeOf(const struct timespec& t) {
  // For example, tv_sec 0 gives exactly kFileTimeUnixEpoch. Nanoseconds are cut down to whole 100
  // ns units.
  return static_cast<uint64_t>(kFileTimeUnixEpoch + static_cast<int64_t>(t.tv_sec) * 10000000LL + t.tv_nsec / 100);
}

struct timespec TimespecOf(uint64_t fileTime) {
  // The remainder is pulled into [0, 1e7) so that times before 1970 still give a non-negative
  // tv_nsec. For example, units -1 becomes seconds -1 and tv_nsec 999999900.
  const int64_t units = static_cast<int64_t>(fileTime) - kFileTimeUnixEpoch;
  int64_t seconds = units / 10000000LL;
  int64_t rest = units % 10000000LL;
  if (rest < 0) {
    rest += 10000000LL;
    --seconds;
  }
  struct timespec t;
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>(rest * 100);
  return t;
}

// Symbolic links below fs/ are not part of the device: a link on a mounted card must not lead writes
// of the sync to the desktop's own files.
bool IsLink(int folderFd, const struct dirent* e) {
  // d_type answers without a system call. Only DT_UNKNOWN (file systems that do not fill it) falls
  // back to an lstat-like fstatat.
  if (e->d_type == DT_LNK) return true;
  if (e->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return ::fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A hold that is an open descriptor (its lock, or the flock of a run): it ends when the descriptor is
// closed, also when the process dies.
class DescriptorHold : public FileLock {
 public:
  // The hold owns the descriptor; destroying it closes the descriptor and so releases the lock or
  // flock taken on it.
  explicit DescriptorHold(int fd) : fd_(fd) {}
  ~DescriptorHold() override { ::close(fd_); }

 private:
  int fd_;
};

class FolderDeviceFile : public DeviceFile {
 public:
  // `writing` fixes the direction for the file's life. Reads on a written file, and writes or time
  // changes on a read file, are refused with AccessDenied.
  FolderDeviceFile(int fd, bool writing) : fd_(fd), writing_(writing) {}
  ~FolderDeviceFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  DeviceError Read(void* dest, size_t n, size_t* got) override {
    *got = 0;
    if (writing_) return DeviceError::AccessDenied;
    for (;;) {
      // A single read may return fewer than n bytes. Only EINTR is retried, and *got 0 means the
      // end of the file.
      const ssize_t r = ::read(fd_, dest, n);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return LastError();
      *got = static_cast<size_t>(r);
      return DeviceError::None;
    }
  }
  DeviceError Write(const void* data, size_t n) override {
    if (!writing_) return DeviceError::AccessDenied;
    // wrote_ is set before the first byte goes out, so even a failed Write makes Close force the
    // file.
    wrote_ = true;
    const auto* in = static_cast<const uint8_t*>(data);
    while (n > 0) {
      const ssize_t w = ::write(fd_, in, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return LastError();
      in += w;
      n -= static_cast<size_t>(w);
    }
    return DeviceError::None;
  }
  DeviceError Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return LastError();
    *size = static_cast<uint64_t>(st.st_size);
    return DeviceError::None;
  }
  DeviceError GetWriteTime(uint64_t* fileTime) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return LastError();
    *fileTime = FileTimeOf(st.st_mtim);
    return DeviceError::None;
  }
  DeviceError SetWriteTime(uint64_t fileTime) override {
    if (!writing_) return DeviceError::AccessDenied;
    const struct timespec t = TimespecOf(fileTime);
    // Both the access and the modification time get the same value.
    const struct timespec times[2] = {t, t};
    return ::futimens(fd_, times) == 0 ? DeviceError::None : LastError();
  }
  DeviceError StartForce() override {
    // An offset and length of 0 cover the whole file; SYNC_FILE_RANGE_WRITE starts writeback
    // without waiting. Files only opened to set times skip it.
    if (!wrote_ || fd_ < 0 || ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) == 0) return DeviceError::None;
    // Platforms or files that cannot take the hint (ENOSYS, EINVAL, ESPIPE) count as success,
    // since Close decides anyway.
    return errno == ENOSYS || errno == EINVAL || errno == ESPIPE ? DeviceError::None : LastError();
  }
  DeviceError Close() override {
    const int fd = fd_;
    // fd_ is cleared before closing, so the destructor cannot close the descriptor a second time.
    // A forcing error takes precedence over a close error.
    fd_ = -1;
    DeviceError error = Force(fd);
    if (::close(fd) != 0 && error == DeviceError::None) error = LastError();
    return error;
  }
  // The engine's lock (an open file description lock over the whole file) taken on the descriptor that
  // wrote the file, which then stays open as the hold: no second opening of the file, no second look
  // at its name. A file system without such locks gives no hold, as HoldForChange gives none there.
  DeviceError CloseHeld(std::unique_ptr<FileLock>* hold) override {
    hold->reset();
    // A file opened for reading, or one already closed, has nothing to hold and is simply closed.
    if (!writing_ || fd_ < 0) return Close();
    const int fd = fd_;
    fd_ = -1;
    DeviceError error = Force(fd);
    if (error == DeviceError::None) {
      struct flock range = {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = 0;
      range.l_len = 0;  // the whole file, however long
      // F_OFD_SETLK does not wait. If another holder has the lock, or the file system lacks such
      // locks, the descriptor is closed and Force's result returned, normally None with no hold.
      if (::fcntl(fd, F_OFD_SETLK, &range) == 0) {
        *hold = std::make_unique<DescriptorHold>(fd);
        return DeviceError::None;
      }
    }
    if (::close(fd) != 0 && error == DeviceError::None) error = LastError();
    return error;
  }

 private:
  // What was written reaches the card before the caller renames it into place (a file whose times alone
  // were set has nothing of its own to force there).
  DeviceError Force(int fd) const {
    // EINVAL and ENOTSUP mean the file system cannot sync this descriptor, and are taken as
    // nothing to force.
    if (wrote_ && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) return LastError();
    return DeviceError::None;
  }

  int fd_;
  bool writing_;
  // This is set only by Write, so a WriteExisting file that only had its times set skips fsync.
  bool wrote_ = false;
};

}  // namespace

bool ParseFolderDeviceConfig(const std::string& text, FolderDeviceConfig* config, std::string* error) {
  *config = FolderDeviceConfig();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    // A non-comment line without '=' fails the whole parse and is handed back in *error.
    if (eq == std::string::npos) {
      if (error) *error = line;
      return false;
    }
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (key == "id") {
      errno = 0;
      char* stop = nullptr;
      long long id = 0;
      // A "0x" prefix selects hex, anything else decimal. A bare "0x" is parsed as decimal and
      // fails at 'x'.
      if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
        id = std::strtoll(value.c_str() + 2, &stop, 16);
      else
        id = std::strtoll(value.c_str(), &stop, 10);
      // The accepted range INT32_MIN to UINT32_MAX lets both "-1" and "0xFFFFFFFF" through. The
      // cast then wraps both to -1, the guest id.
      if (value.empty() || errno || *stop || id < INT32_MIN || id > UINT32_MAX) {
        if (error) *error = line;
        return false;
      }
      config->hasId = true;
      config->id = static_cast<int32_t>(static_cast<uint32_t>(id));
    } else if (key == "connect") {
      // Only these four values are accepted; Connect maps fail, efail and timeout to their
      // results.
      if (value != "ok" && value != "fail" && value != "efail" && value != "timeout") {
        if (error) *error = line;
        return false;
      }
      config->connect = value;
    } else if (key == "personal") {
      config->hasPersonal = true;
      config->personal = Utf8ToCp1252(value);
    } else if (key == "free_bytes") {
      if (value == "fail") {
        config->freeBytesFail = true;
        config->hasFreeBytes = false;
      } else {
        char* stop = nullptr;
        errno = 0;
        const unsigned long long bytes = std::strtoull(value.c_str(), &stop, 10);
        // strtoull would wrap a leading '-' into a huge count, so a minus sign is refused here.
        if (value.empty() || value[0] == '-' || errno || *stop) {
          if (error) *error = line;
          return false;
        }
        config->hasFreeBytes = true;
        config->freeBytesFail = false;
        config->freeBytes = bytes;
      }
    } else if (key == "card") {
      config->cards.push_back(Utf8ToCp1252(value));
    } else if (key == "readonly") {
      config->readOnly.push_back(Utf8ToCp1252(value));
    }
  }
  return true;
}

std::string FolderDeviceConfigText(const FolderDeviceConfig& config) {
  std::string text;
  if (config.hasId) {
    char id[32];
    // The guest id is written as "-1" and any other id as upper-case hex, for example "id=0x1A2B".
    // Both forms parse back to the same value.
    if (config.id == kGuestDeviceId)
      std::snprintf(id, sizeof id, "%d", static_cast<int>(config.id));
    else
      std::snprintf(id, sizeof id, "0x%X", static_cast<unsigned>(static_cast<uint32_t>(config.id)));
    text += std::string("id=") + id + "\n";
  }
  // The connect line is always written, with whatever value the config holds.
  text += "connect=" + config.connect + "\n";
  if (config.hasPersonal) text += "personal=" + Cp1252ToUtf8(config.personal) + "\n";
  if (config.freeBytesFail) text += "free_bytes=fail\n";
  if (config.hasFreeBytes) text += "free_bytes=" + std::to_string(config.freeBytes) + "\n";
  for (const std::string& card : config.cards) text += "card=" + Cp1252ToUtf8(card) + "\n";
  for (const std::string& path : config.readOnly) text += "readonly=" + Cp1252ToUtf8(path) + "\n";
  return text;
}

// Trailing slashes are stripped so that folder_ + "/fs" has one separator. A lone "/" is kept.
FolderDevice::FolderDevice(std::string folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

namespace {

int64_t Nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The identity of device.conf as a memo keeps it.
bool SameConfigFile(uint64_t device, uint64_t inode, int64_t size, int64_t modifiedNs, int64_t changedNs,
                    const struct stat& st) {
  // The memo counts as current only while device, inode, size, modification time and change time
  // all match the stat just taken.
  return device == static_cast<uint64_t>(st.st_dev) && inode == static_cast<uint64_t>(st.st_ino) &&
         size == static_cast<int64_t>(st.st_size) && modifiedNs == Nanoseconds(st.st_mtim) &&
         changedNs == Nanoseconds(st.st_ctim);
}

}  // namespace

bool FolderDevice::LoadConfig(FolderDeviceConfig* config) {
  const std::string path = folder_ + "/device.conf";
  struct stat before {};
  // Only a regular file that existed before the read can be served from, or stored into, the memo.
  const bool known = ::stat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode);
  if (known) {
    std::lock_guard<std::mutex> lock(configMutex_);
    const ConfigMemo& m = configMemo_;
    if (m.valid && SameConfigFile(m.device, m.inode, m.size, m.modifiedNs, m.changedNs, before)) {
      *config = m.config;
      return true;
    }
  }
  FileBlock block;
  const int error = ReadWholeFile(*FileSystem::Default(), path, &block, 1 << 20);
  // No device.conf at all is not an error: every setting takes its default.
  if (error == ENOENT) {
    *config = FolderDeviceConfig();
    return true;
  }
  if (error) return false;
  if (!ParseFolderDeviceConfig(std::string(reinterpret_cast<const char*>(block.data.get()), block.size), config,
                               nullptr))
    return false;
  // Kept when the file did not change while it was read and its times lie seconds in the past.
  struct stat after {};
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A file whose times lie less than 2 s in the past is read again on each call. Otherwise a write
  // landing at the same timestamp as the memo could leave matching stat fields over new content.
  const int64_t settled = Nanoseconds(now) - 2000000000;
  if (known && ::stat(path.c_str(), &after) == 0 &&
      SameConfigFile(static_cast<uint64_t>(before.st_dev), static_cast<uint64_t>(before.st_ino),
                     static_cast<int64_t>(before.st_size), Nanoseconds(before.st_mtim), Nanoseconds(before.st_ctim),
                     after) &&
      Nanoseconds(after.st_mtim) < settled && Nanoseconds(after.st_ctim) < settled) {
    std::lock_guard<std::mutex> lock(configMutex_);
    configMemo_.valid = true;
    configMemo_.device = static_cast<uint64_t>(after.st_dev);
    configMemo_.inode = static_cast<uint64_t>(after.st_ino);
    configMemo_.size = static_cast<int64_t>(after.st_size);
    configMemo_.modifiedNs = Nanoseconds(after.st_mtim);
    configMemo_.changedNs = Nanoseconds(after.st_ctim);
    configMemo_.config = *config;
  }
  return true;
}

// Each device name is matched below <folder>/fs. The exact name is tried first by lstat; otherwise
// the folder is scanned, skipping links and names with no Windows-1252 form. When only the last
// name is missing and lastMayBeMissing is set, *local names it as given, with *exists false. For
// example, "\My Documents\notes.pdb" can resolve to "fs/my documents/Notes.pdb".
DeviceError FolderDevice::Resolve(const std::string& path, bool lastMayBeMissing, std::string* local, bool* exists) {
  *exists = false;
  std::vector<std::string> names;
  if (!SplitDevicePath(path, &names)) return DeviceError::InvalidName;
  std::string at = folder_ + "/fs";
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    // The name as given is the usual case and wins over one that differs in letter case.
    const std::string exact = at + "/" + Cp1252ToUtf8(names[i]);
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      at = exact;
      continue;
    }
    DIR* dir = ::opendir(at.c_str());
    // A file standing where a folder is needed fails here with ENOTDIR, reported as NotFound.
    if (!dir) return LastError();
    std::string found;
    const std::string wanted = Lower(names[i]);
    while (struct dirent* e = ::readdir(dir)) {
      std::string name;
      if (!NameAs1252(e->d_name, &name) || IsLink(::dirfd(dir), e)) continue;
      if (name == names[i]) {  // the exact name wins over one that differs in case
        found = e->d_name;
        break;
      }
      // The first case-insensitive match is kept, but the scan goes on in case the exact spelling
      // follows.
      if (found.empty() && Lower(name) == wanted) found = e->d_name;
    }
    ::closedir(dir);
    if (found.empty()) {
      if (!last || !lastMayBeMissing) return DeviceError::NotFound;
      *local = at + "/" + Cp1252ToUtf8(names[i]);
      return DeviceError::None;
    }
    at += "/" + found;
  }
  *local = at;
  *exists = true;
  return DeviceError::None;
}

std::string FolderDevice::LocalPath(const std::string& devicePath) {
  std::string local;
  bool exists = false;
  // The result may name a last component that does not exist yet; it is "" only when Resolve
  // fails.
  return Resolve(devicePath, true, &local, &exists) == DeviceError::None ? local : std::string();
}

bool FolderDevice::IsReadOnlyPath(const std::string& path, const FolderDeviceConfig& config) {
  // Only the exact listed paths are read-only, compared after normalising; entries inside a listed
  // folder are not covered by this check.
  if (config.readOnly.empty()) return false;
  const std::string normal = NormalPath(path);
  for (const std::string& p : config.readOnly)
    if (NormalPath(p) == normal) return true;
  return false;
}

DeviceConnectResult FolderDevice::Connect() {
  struct stat st;
  FolderDeviceConfig config;
  // A missing fs/ folder or an unreadable device.conf fails the connection before the connect
  // setting is looked at.
  if (::stat((folder_ + "/fs").c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !LoadConfig(&config))
    return DeviceConnectResult::Failed;
  if (config.connect == "fail") return DeviceConnectResult::Failed;
  if (config.connect == "efail") return DeviceConnectResult::DeviceFailed;
  if (config.connect == "timeout") return DeviceConnectResult::TimedOut;
  // The default connect value, and "ok", give Connected.
  return DeviceConnectResult::Connected;
}

int32_t FolderDevice::DeviceId() {
  FolderDeviceConfig config;
  if (!LoadConfig(&config) || !config.hasId) return kInvalidDeviceId;
  return config.id;
}

bool FolderDevice::PersonalFolder(std::string* path) {
  FolderDeviceConfig config;
  if (!LoadConfig(&config) || !config.hasPersonal || config.personal.empty()) return false;
  *path = config.personal;
  return true;
}

uint32_t FolderDevice::Attributes(const std::string& path) {
  FolderDeviceConfig config;
  if (!LoadConfig(&config)) return kDeviceNoAttributes;
  std::string local;
  bool exists = false;
  if (Resolve(path, false, &local, &exists) != DeviceError::None) return kDeviceNoAttributes;
  struct stat st;
  // Unlike FindAll, stat follows a link at the last component, which the lstat in Resolve passed
  // over.
  if (::stat(local.c_str(), &st) != 0) return kDeviceNoAttributes;
  uint32_t attributes = 0;
  std::vector<std::string> names;
  SplitDevicePath(path, &names);
  if (S_ISDIR(st.st_mode)) {
    attributes |= kDeviceDirectory;
    // Only a folder directly under the root can be a card, matched without letter case against the
    // card lines. For example, "\Storage Card" with card=Storage Card gives 0x110.
    if (names.size() == 1)
      for (const std::string& card : config.cards)
        if (Lower(card) == Lower(names[0])) attributes |= kDeviceTemporary;
  }
  if (IsReadOnlyPath(path, config) || (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0))
    attributes |= kDeviceReadOnly;
  return attributes ? attributes : kDeviceNormal;
}

bool FolderDevice::FindAll(const std::string& pattern, bool foldersOnly, std::vector<DeviceFindEntry>* entries) {
  entries->clear();
  // unlisted_ is cleared at the start, so TakeUnlistedNames reports only this search.
  unlisted_.clear();
  FolderDeviceConfig config;
  if (!LoadConfig(&config)) return false;
  const std::string folder = DeviceFolderOf(pattern);
  const std::string namePattern = DeviceFileName(pattern);
  std::string local;
  bool exists = false;
  // The folder part must exist; the last part of the pattern is only matched against names, never
  // resolved.
  if (Resolve(folder, false, &local, &exists) != DeviceError::None) return false;
  DIR* dir = ::opendir(local.c_str());
  if (!dir) return false;
  std::vector<std::string> folderNames;
  SplitDevicePath(folder, &folderNames);
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // A search for folders passes over what the listing itself shows to be no folder, without a stat.
    if (foldersOnly && e->d_type != DT_UNKNOWN && e->d_type != DT_DIR) continue;
    std::string name;
    if (!NameAs1252(e->d_name, &name)) {
      // A name with no Windows-1252 form is reported only in a full search, and only when its raw
      // UTF-8 name matches the pattern.
      if (!foldersOnly && DeviceNameMatches(namePattern, e->d_name)) unlisted_.push_back(UnlistedName(e->d_name));
      continue;
    }
    if (!DeviceNameMatches(namePattern, name)) continue;
    struct stat st;
    // Without following links, a link is seen as itself. It is then silently skipped in a
    // folders-only search and reported as unlisted otherwise.
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (foldersOnly && !S_ISDIR(st.st_mode)) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      // A device holds files and folders: anything else in its folder is named with the reason it is left.
      unlisted_.emplace_back(name, S_ISLNK(st.st_mode) ? "it is a link, which a device does not hold"
                                                       : "it is not a regular file (a device or a pipe)");
      continue;
    }
    DeviceFindEntry entry;
    entry.name = name;
    if (S_ISDIR(st.st_mode)) {
      entry.attributes |= kDeviceDirectory;
      // A card attribute is given only when listing the root.
      if (folderNames.empty())
        for (const std::string& card : config.cards)
          if (Lower(card) == Lower(name)) entry.attributes |= kDeviceTemporary;
    }
    if (IsReadOnlyPath(folder + "\\" + name, config) || (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0))
      entry.attributes |= kDeviceReadOnly;
    if (!entry.attributes) entry.attributes = kDeviceNormal;
    // Facts are filled for regular files alone, so folders leave hasFacts false.
    if (S_ISREG(st.st_mode)) {
      entry.hasFacts = true;
      entry.size = static_cast<uint64_t>(st.st_size);
      entry.writeTime = FileTimeOf(st.st_mtim);
    }
    entries->push_back(std::move(entry));
  }
  ::closedir(dir);
  return true;
}

DeviceError FolderDevice::CreateFolder(const std::string& path) {
  FolderDeviceConfig config;
  if (!LoadConfig(&config)) return DeviceError::Failed;
  std::string local;
  bool exists = false;
  std::vector<std::string> names;
  // The root itself cannot be created and gives InvalidName.
  if (!SplitDevicePath(path, &names) || names.empty()) return DeviceError::InvalidName;
  // Only the last name may be missing, so a missing parent gives NotFound; the parent must be
  // created first.
  if (const DeviceError error = Resolve(path, true, &local, &exists); error != DeviceError::None) return error;
  if (exists) return DeviceError::AlreadyExists;
  // The read-only check covers the parent listed in the config, not the new path.
  if (IsReadOnlyPath(DeviceFolderOf(path), config)) return DeviceError::AccessDenied;
  // Mode 0777 is reduced by the process umask.
  return ::mkdir(local.c_str(), 0777) == 0 ? DeviceError::None : LastError();
}

DeviceError FolderDevice::Open(const std::string& path, DeviceOpenMode mode, std::unique_ptr<DeviceFile>* file) {
  file->reset();
  FolderDeviceConfig config;
  if (!LoadConfig(&config)) return DeviceError::Failed;
  std::string local;
  bool exists = false;
  const bool create = mode == DeviceOpenMode::CreateAlways || mode == DeviceOpenMode::CreateUnique;
  if (mode == DeviceOpenMode::CreateUnique) {
    // Only the file's folder is looked up: the name is the caller's own (listing a folder of a thousand
    // databases for every temporary would cost more than the copy).
    std::string folder;
    // The folder must exist. The new file's name is used as given, with no case-insensitive lookup
    // of existing names.
    if (const DeviceError error = Resolve(DeviceFolderOf(path), false, &folder, &exists); error != DeviceError::None)
      return error;
    std::vector<std::string> names;
    if (!SplitDevicePath(path, &names) || names.empty()) return DeviceError::InvalidName;
    local = folder + "/" + Cp1252ToUtf8(names.back());
  } else if (const DeviceError error = Resolve(path, create, &local, &exists); error != DeviceError::None) {
    return error;
  }
  // Paths listed as read-only can still be opened for reading, but any writing mode is refused.
  if (mode != DeviceOpenMode::Read && IsReadOnlyPath(path, config)) return DeviceError::AccessDenied;
  // O_NOFOLLOW refuses a link at the last name. O_NONBLOCK keeps a FIFO there from blocking the
  // open until the fstat below refuses it; the flag is cleared afterwards.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  if (mode == DeviceOpenMode::Read) flags |= O_RDONLY;
  if (mode == DeviceOpenMode::WriteExisting) flags |= O_WRONLY;
  // There is no O_TRUNC: a create mode truncates only an existing non-empty file, as below.
  if (create) flags |= O_WRONLY | O_CREAT;
  const int fd = ::open(local.c_str(), flags, 0666);
  if (fd < 0) return LastError();
  struct stat st;
  // Anything that is not a regular file, such as a folder or a pipe, is closed again and reported
  // as AccessDenied.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return DeviceError::AccessDenied;
  }
  // A file just made is empty already (no truncation to do, nor the file system's work for one).
  if (create && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    const DeviceError error = LastError();
    ::close(fd);
    return error;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  file->reset(new FolderDeviceFile(fd, mode != DeviceOpenMode::Read));
  return DeviceError::None;
}

DeviceError FolderDevice::Rename(const std::string& from, const std::string& to) {
  FolderDeviceConfig config;
  if (!LoadConfig(&config)) return DeviceError::Failed;
  // Both ends are checked against the read-only list before either is resolved.
  if (IsReadOnlyPath(from, config) || IsReadOnlyPath(to, config)) return DeviceError::AccessDenied;
  std::string localFrom, localTo;
  bool exists = false;
  if (const DeviceError error = Resolve(from, false, &localFrom, &exists); error != DeviceError::None) return error;
  if (const DeviceError error = Resolve(to, true, &localTo, &exists); error != DeviceError::None) return error;
  if (exists) {
    struct stat st;
    // Replacing is allowed only over a writable regular file. A folder, or a file with no write
    // bits, at `to` gives AccessDenied.
    if (::stat(localTo.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0))
      return DeviceError::AccessDenied;
  }
  // rename replaces an existing target in one step, as DeviceConnection::Rename requires.
  return ::rename(localFrom.c_str(), localTo.c_str()) == 0 ? DeviceError::None : LastError();
}

DeviceError FolderDevice::SyncFolder(const std::string& folder) {
  std::string local;
  bool exists = false;
  // An empty path or one of backslashes only is the root, which Resolve would otherwise give as
  // fs/ anyway. device.conf is not read here.
  if (folder.find_first_not_of('\\') == std::string::npos)
    local = folder_ + "/fs";  // the device's root
  else if (const DeviceError error = Resolve(folder, false, &local, &exists); error != DeviceError::None)
    return error;
  const int fd = ::open(local.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  DeviceError error = DeviceError::None;
  // fsync on the folder's descriptor makes the renames into it durable. File systems that cannot
  // do this (EINVAL, ENOTSUP) count as done.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) error = LastError();
  ::close(fd);
  return error;
}

DeviceError FolderDevice::Remove(const std::string& path) {
  FolderDeviceConfig config;
  if (!LoadConfig(&config)) return DeviceError::Failed;
  if (IsReadOnlyPath(path, config)) return DeviceError::AccessDenied;
  std::string local;
  bool exists = false;
  if (const DeviceError error = Resolve(path, false, &local, &exists); error != DeviceError::None) return error;
  // unlink removes files only. On Linux a folder gives EISDIR, reported as AccessDenied.
  return ::unlink(local.c_str()) == 0 ? DeviceError::None : LastError();
}

bool FolderDevice::FreeBytes(uint64_t* bytes) {
  FolderDeviceConfig config;
  if (!LoadConfig(&config) || config.freeBytesFail) return false;
  // A free_bytes line in device.conf overrides the real store, and free_bytes=fail makes the query
  // fail.
  if (config.hasFreeBytes) {
    *bytes = config.freeBytes;
    return true;
  }
  struct statvfs vfs;
  if (::statvfs((folder_ + "/fs").c_str(), &vfs) != 0) return false;
  *bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return true;
}

DeviceError FolderDevice::HoldForChange(const std::string& path, int waitMs, std::unique_ptr<FileLock>* lock) {
  lock->reset();
  std::string local;
  bool exists = false;
  if (const DeviceError error = Resolve(path, false, &local, &exists); error != DeviceError::None) return error;
  // The engine's own lock is used, so another engine process writing the same local file waits for
  // this hold, or this hold waits for it.
  const int error = HoldFileForChange(EngineFiles(), local, waitMs, lock);
  if (error == 0) return DeviceError::None;
  if (error == ETIMEDOUT) return DeviceError::Busy;
  if (error == ENOENT) return DeviceError::NotFound;
  return DeviceError::None;  // a file that cannot be held at all (read-only, no locks there): no hold
}

std::string FolderDevice::LocalFile(const std::string& path) {
  std::string local;
  bool exists = false;
  struct stat st;
  // Only an existing regular file can be read in place; anything else must be copied.
  if (Resolve(path, false, &local, &exists) != DeviceError::None || !exists || ::stat(local.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return std::string();
  return local;
}

// Moving hands over the list. FindAll clears unlisted_ before it fills it again.
std::vector<std::pair<std::string, std::string>> FolderDevice::TakeUnlistedNames() { return std::move(unlisted_); }

bool FolderDevice::HoldForRun(std::unique_ptr<FileLock>* lock) {
  lock->reset();
  // The lock is a flock on the device folder itself, held through the descriptor kept in the
  // returned hold.
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // a folder that is gone: the run finds out and says so
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means another run holds the device. Any other flock failure lets the run go
    // on without a hold.
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
  }
  *lock = std::make_unique<DescriptorHold>(fd);
  return true;
}

}  // namespace corvalin
