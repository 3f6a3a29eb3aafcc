/*
 * Implements an infrared link over a folder of the user's own. The folder (DefaultInfraredFolder)
 * holds one subfolder per device, with an "IAS" line naming its OBEX selector, an optional "root"
 * line, a socket "LSAP-SEL<n>" and a "lock" file that a listening receiver holds. Discover lists
 * the devices whose entries all check out, leaving out the one of this program's own root. Connect
 * reaches a device's socket over the stream socket that Open makes, after which Send and Receive
 * move bytes until Close. Each entry is looked at without following a link and must belong to the
 * user.
 */
#include "socket_link.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace corvalin::handheld {

namespace fs = std::filesystem;

namespace {

// A peer that stops answering ends the transfer after this long.
constexpr int kReceiveTimeoutSeconds = 30;
// IAS and root hold one short line.
constexpr size_t kLineLimit = 4096;

// A folder entry of the user's own of the wanted kind, looked at without following a link.
bool IsOwn(int dirFd, const char* name, mode_t kind) {
  // AT_SYMLINK_NOFOLLOW makes a link be judged as a link, so a link to a folder or socket never
  // passes as one; `kind` is a file type such as S_IFDIR or S_IFSOCK.
  struct stat st {};
  return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && (st.st_mode & S_IFMT) == kind &&
         st.st_uid == ::getuid();
}

// Whether a receiver listens for the device of this folder: it holds the device's lock while it runs (the
// system lets go of it when the receiver ends, however it ends). A socket left by a receiver that was
// killed is not a device in range.
bool Listening(int deviceFd) {
  // O_NONBLOCK keeps a FIFO named "lock" from blocking the open, and O_NOFOLLOW refuses a link.
  const int fd = ::openat(deviceFd, "lock", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool held = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
    // A shared lock tried without waiting fails with EWOULDBLOCK only while another descriptor
    // holds an exclusive lock; any other failure, or success, counts as nobody listening.
    held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  }
  ::close(fd);  // a lock taken here goes with it
  return held;
}

}  // namespace

// The first that is set wins: CORVALIN_INFRARED_FOLDER, XDG_RUNTIME_DIR, an absolute
// XDG_CACHE_HOME, then the home folder's ".cache". With no home at all the result is the relative
// ".cache/corvalin-infrared".
std::string DefaultInfraredFolder() {
  if (const char* folder = std::getenv("CORVALIN_INFRARED_FOLDER"); folder && *folder) return folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return (fs::path(runtime) / "corvalin-infrared").string();
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && cache[0] == '/')
    return (fs::path(cache) / "corvalin-infrared").string();
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  return (fs::path(home) / ".cache" / "corvalin-infrared").string();
}

// The descriptor, which the caller closes, or -1 with "<path>: <reason>" in *why when `why` is
// given.
int OpenPrivateFolder(const std::string& path, bool create, std::string* why) {
  auto failed = [&](const std::string& reason) {
    if (why) *why = path + ": " + reason;
    return -1;
  };
  if (path.empty()) return failed("no folder");
  if (create) {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    // Parent folders are made with the default mode and their failure is left to the checks below;
    // an existing folder (EEXIST) is checked like a new one.
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return failed(std::strerror(errno));
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // With O_NOFOLLOW and O_DIRECTORY, a link fails with ELOOP and a plain file with ENOTDIR.
  if (fd < 0) return failed(errno == ELOOP || errno == ENOTDIR ? "not a folder (a link or a file)" : std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
    ::close(fd);
    return failed("the folder is not the user's own");
  }
  // Read and search bits for others are allowed; only group or other write is refused.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    ::close(fd);
    return failed("others may write in the folder");
  }
  return fd;
}

// One read of at most kLineLimit bytes: what follows the first newline is dropped, a file without
// a newline gives everything read, and an empty file gives false.
bool ReadOwnLine(int dirFd, const char* name, std::string* line) {
  line->clear();
  // Opened without blocking and without following a link: a FIFO opens at once and is then refused.
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    return false;
  }
  char buffer[kLineLimit];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return false;
  line->assign(buffer, static_cast<size_t>(got));
  const size_t end = line->find('\n');
  if (end != std::string::npos) line->resize(end);
  return true;
}

// The last folder name, cut to 24 bytes with slashes and control characters made '_', plus "-" and
// the FNV-1a hash of the normalized absolute root in eight hex digits, so two roots ending in the
// same folder name get distinct names. A root ending in "/" has an empty file name and becomes
// "device-…".
std::string InfraredDeviceName(const std::string& deviceRoot) {
  const std::string absolute = fs::absolute(deviceRoot).lexically_normal().string();
  uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : absolute) hash = (hash ^ c) * 16777619u;
  std::string base = fs::path(absolute).filename().string();
  if (base.empty()) base = "device";
  if (base.size() > 24) base.resize(24);
  for (char& c : base)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "-%08x", hash);
  return base + suffix;
}

// The own root is normalized as InfraredDeviceName does, and Discover compares it byte for byte
// with a device's "root" line; empty skips no device.
FolderInfraredLink::FolderInfraredLink(std::string folder, std::string ownDeviceRoot)
    : folder_(std::move(folder)),
      ownRoot_(ownDeviceRoot.empty() ? "" : fs::absolute(ownDeviceRoot).lexically_normal().string()) {}

FolderInfraredLink::~FolderInfraredLink() { Close(); }

// Any earlier socket is closed first. The 30-second timeouts make a silent peer fail Send or
// Receive instead of blocking it; a failed setsockopt is not reported.
bool FolderInfraredLink::Open() {
  Close();
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  timeval timeout{kReceiveTimeoutSeconds, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return true;
}

bool FolderInfraredLink::Discover(std::vector<std::string>* devices) {
  devices->clear();
  // A folder that is missing, or not the user's own private one, has nobody in range.
  const int folderFd = OpenPrivateFolder(folder_, false, nullptr);
  // A missing or unsafe folder is not an error: the answer is simply an empty list.
  if (folderFd < 0) return true;
  DIR* dir = ::fdopendir(folderFd);
  if (!dir) {
    error_ = errno;
    ::close(folderFd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !IsOwn(folderFd, name.c_str(), S_IFDIR)) continue;
    const int deviceFd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (deviceFd < 0) continue;
    struct stat st {};
    std::string root;
    int selector = 0;
    // Listed only when the device folder is private and the user's, it is not this program's own
    // root, its IAS names a selector, the matching socket is the user's, and its lock is held.
    const bool listed = ::fstat(deviceFd, &st) == 0 && st.st_uid == ::getuid() && !(st.st_mode & (S_IWGRP | S_IWOTH)) &&
                        !(ReadOwnLine(deviceFd, "root", &root) && !ownRoot_.empty() && root == ownRoot_) &&
                        SelectorIn(deviceFd, &selector) &&
                        IsOwn(deviceFd, ("LSAP-SEL" + std::to_string(selector)).c_str(), S_IFSOCK) &&
                        Listening(deviceFd);
    ::close(deviceFd);
    if (listed) devices->push_back(name);
  }
  ::closedir(dir);
  // Sorted, so the list does not depend on the order readdir gives.
  std::sort(devices->begin(), devices->end());
  return true;
}

bool FolderInfraredLink::SelectorIn(int deviceFd, int* selector) {
  std::string line;
  const std::string prefix = "OBEX IrDA:TinyTP:LsapSel ";
  if (!ReadOwnLine(deviceFd, "IAS", &line) || line.rfind(prefix, 0) != 0) {
    error_ = ENOENT;
    return false;
  }
  char* end = nullptr;
  const long value = std::strtol(line.c_str() + prefix.size(), &end, 10);
  // "OBEX IrDA:TinyTP:LsapSel 5" gives 5; trailing text ("5x"), no digits, 0 or 128 are refused.
  // strtol skips leading blanks, so "  5" passes.
  if (end == line.c_str() + prefix.size() || *end != '\0' || value < 1 || value > 127) {
    error_ = EINVAL;
    return false;
  }
  *selector = static_cast<int>(value);
  return true;
}

bool FolderInfraredLink::QueryObexSelector(const std::string& device, int* selector) {
  error_ = ENOENT;
  // A name with a slash, "." or ".." would reach outside the folder of devices.
  if (device.empty() || device.find('/') != std::string::npos || device == "." || device == "..") return false;
  const int folderFd = OpenPrivateFolder(folder_, false, nullptr);
  if (folderFd < 0) return false;
  const int deviceFd = ::openat(folderFd, device.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(folderFd);
  if (deviceFd < 0) return false;
  const bool found = SelectorIn(deviceFd, selector);
  ::close(deviceFd);
  return found;
}

bool FolderInfraredLink::Connect(const std::string& device, const std::string& service) {
  if (fd_ < 0 && !Open()) return false;
  const std::string path = (fs::path(folder_) / device / service).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL as well, hence ">=".
  if (path.size() >= sizeof address.sun_path || device.find('/') != std::string::npos ||
      service.find('/') != std::string::npos || device.empty() || device == "." || device == "..") {
    error_ = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Only a socket of the user's own, in the user's own private folders, is connected to.
  struct stat st {};
  // lstat checks the entry itself, so a link to someone else's socket is refused.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
    error_ = ECONNREFUSED;
    return false;
  }
  // The infrared folder must be private and the device folder the user's own real folder before
  // connect is tried.
  const int folderFd = OpenPrivateFolder(folder_, false, nullptr);
  if (folderFd < 0) {
    error_ = EACCES;
    return false;
  }
  const bool ownDevice = IsOwn(folderFd, device.c_str(), S_IFDIR);
  ::close(folderFd);
  if (!ownDevice) {
    error_ = EACCES;
    return false;
  }
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
  error_ = errno;
  // A socket whose connect failed is made anew for the next try.
  const int saved = error_;
  // A socket whose connect failed is not reused; the error is kept across Open so that the caller
  // sees the connect's cause.
  Open();
  error_ = saved;
  return false;
}

// Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than
// SIGPIPE.
bool FolderInfraredLink::Send(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// Bytes read; 0 when the peer closed (error_ ECONNRESET); -1 on an error, which includes the
// receive timeout. EINTR is retried.
int FolderInfraredLink::Receive(uint8_t* data, size_t capacity) {
  for (;;) {
    const ssize_t got = ::recv(fd_, data, capacity, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error_ = errno;
    if (got == 0) error_ = ECONNRESET;
    return static_cast<int>(got);
  }
}

// Closing twice is harmless: the descriptor is -1 after the first.
void FolderInfraredLink::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FolderInfraredLink::Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace corvalin::handheld
