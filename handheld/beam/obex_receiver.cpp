#include "obex_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <set>
#include <vector>

#include "beam_files.h"
#include "obex_beam.h"
#include "socket_link.h"

namespace corvalin::handheld {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kConnect = 0x80, kDisconnect = 0x81, kPut = 0x02, kPutFinal = 0x82;
constexpr uint8_t kNameHeader = 0x01, kBodyHeader = 0x48, kEndOfBodyHeader = 0x49;
constexpr uint8_t kSuccess = 0xA0, kContinue = 0x90, kBadRequest = 0xC0, kNotAcceptable = 0xC6, kTooLarge = 0xCD,
                  kUnavailable = 0xD3;
// The longest reason sent to a peer: its answer must fit the 256 bytes a sender reads.
constexpr size_t kReasonLimit = 120;

// The first n bytes of a UTF-8 text, cut at a whole character.
std::string Utf8Head(const std::string& text, size_t n) {
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// The session's bytes, read from the socket in large blocks (one packet at a time is in flight, so
// this saves the reads of the packet's parts).
class SessionReader {
 public:
  explicit SessionReader(int fd) : fd_(fd), buffer_(64 * 1024) {}
  bool Read(uint8_t* data, size_t size) {
    while (size > 0) {
      if (at_ == end_) {
        ssize_t got;
        do {
          got = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        at_ = 0;
        end_ = static_cast<size_t>(got);
      }
      const size_t n = std::min(size, end_ - at_);
      std::memcpy(data, buffer_.data() + at_, n);
      at_ += n;
      data += n;
      size -= n;
    }
    return true;
  }

 private:
  int fd_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, end_ = 0;
};

bool SendAll(int fd, const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size) {
    const ssize_t sent = ::send(fd, data + at, size - at, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += static_cast<size_t>(sent);
  }
  return true;
}

bool Answer(int fd, uint8_t code) {
  const uint8_t answer[3] = {code, 0x00, 0x03};
  return SendAll(fd, answer, sizeof answer);
}

// An answer that says why: the code and a Description header.
bool AnswerWithReason(int fd, uint8_t code, std::string reason) {
  reason = ShortenedReason(reason, kReasonLimit);
  const std::vector<uint8_t> answer = ObexTextPacket(code, kObexDescriptionHeader, reason);
  return SendAll(fd, answer.data(), answer.size());
}

// A size as the user reads it: whole MB or KB (the 65,535 bytes of the largest record read as 64 KB).
std::string SizeText(uint64_t bytes) {
  if (bytes >= (1ull << 20)) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= 1024) return std::to_string((bytes + 1) / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

// What the limit of an object of this name is for.
const char* KindText(const std::string& name) {
  switch (BeamFileKind(name)) {
    case 'l': return "record files";
    case 'm': return "record sets";
    default: return "databases and other files";
  }
}

// Opens the folder received objects go to: a real folder (no link followed) of the user's own that
// others may not write.
int OpenDocuments(const std::string& folder, std::string* why) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && !(st.st_mode & S_IWOTH)) return fd;
  if (fd >= 0) ::close(fd);
  *why = folder + ": not a folder of the user's own";
  return -1;
}

std::atomic<unsigned> partNumber{0};

// The object being received: its name and its bytes in a hidden file of its own beside its place (made
// anew, never an existing file or a link). The bytes are kept in blocks of 64 KB and written a block
// at a time.
struct Incoming {
  static constexpr size_t kBlock = 64 * 1024;
  int dirFd = -1;
  std::string name;
  std::string partName;
  int fd = -1;
  uint64_t size = 0;
  std::vector<uint8_t> pending;
  bool Begin() {
    if (fd >= 0) return true;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      partName = ".tobex-" + std::to_string(::getpid()) + "-" + std::to_string(partNumber++) + ".part";
      fd = ::openat(dirFd, partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) partName.clear();
    pending.reserve(kBlock);
    return fd >= 0;
  }
  bool Write(const uint8_t* data, size_t n) {
    if (pending.size() + n > kBlock && !Flush()) return false;
    pending.insert(pending.end(), data, data + n);
    size += n;
    return true;
  }
  bool Flush() {
    const uint8_t* data = pending.data();
    size_t n = pending.size();
    pending.clear();
    while (n > 0) {
      const ssize_t written = ::write(fd, data, n);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data += written;
      n -= static_cast<size_t>(written);
    }
    return true;
  }
  // Writes the rest of the complete object and closes its file (which may then be checked).
  bool Complete() {
    const bool written = Flush();
    const bool synced = written && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    fd = -1;
    return synced && closed;
  }
  // Gives the complete object its name, or the first numbered name that is free: never over a file.
  bool Finish(std::string* stored) {
    const std::string base = ReceivedFileName(name);
    for (int n = 1; n < 1000; ++n) {
      const std::string target = n == 1 ? base : NumberedFileName(base, n);
      int result = ::renameat2(dirFd, partName.c_str(), dirFd, target.c_str(), RENAME_NOREPLACE);
      if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without renaming that never replaces: a second name, then the hidden one goes.
        result = ::linkat(dirFd, partName.c_str(), dirFd, target.c_str(), 0);
        if (result == 0) ::unlinkat(dirFd, partName.c_str(), 0);
      }
      if (result == 0) {
        partName.clear();
        *stored = target;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  void Drop() {
    pending.clear();
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!partName.empty()) ::unlinkat(dirFd, partName.c_str(), 0);
    partName.clear();
    name.clear();
    size = 0;
  }
  ~Incoming() { Drop(); }
};

// The space left on the disk of the folder, or UINT64_MAX when it cannot be had.
uint64_t FreeSpace(int dirFd) {
  struct statvfs vfs {};
  if (::fstatvfs(dirFd, &vfs) != 0) return UINT64_MAX;
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

}  // namespace

ObjectCheck DeviceObjectCheck(std::function<std::vector<std::string>()> databaseFolders) {
  return [folders = std::move(databaseFolders)](const std::string& path, const std::string& name, std::string* why) {
    return CheckReceivedObject(path, name, folders ? folders() : std::vector<std::string>(), why);
  };
}

uint64_t ObjectLimit(const ReceiverLimits& limits, const std::string& name) {
  switch (BeamFileKind(name)) {
    case 'l': return limits.recordFile;
    case 'm': return limits.recordSet;
    default: return limits.database;
  }
}

std::string LimitsText(const ReceiverLimits& limits) {
  return "record files up to " + SizeText(limits.recordFile) + ", record sets up to " + SizeText(limits.recordSet) +
         ", databases up to " + SizeText(limits.database);
}

std::string ObjectLimitText(const ReceiverLimits& limits, const std::string& name) {
  return std::string(KindText(name)) + " up to " + SizeText(ObjectLimit(limits, name));
}

std::string ReceivedFileName(const std::string& name) {
  std::string base = name;
  const size_t slash = base.find_last_of("\\/");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  for (char& c : base)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':') c = '_';
  if (base.empty()) return "received";
  if (base[0] == '.') base[0] = '_';
  return base;
}

std::string NumberedFileName(const std::string& name, int n) {
  const size_t dot = name.rfind('.');
  const std::string number = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

int ServeObexSession(int fd, const std::string& folder, std::string* why) {
  return ServeObexSession(fd, folder, ReceiverLimits(), why);
}

int ServeObexSession(int fd, const std::string& folder, const ReceiverLimits& limits, std::string* why,
                     const ObjectCheck& check) {
  int stored = 0;
  bool connected = false;
  Incoming object;
  object.dirFd = OpenDocuments(folder, why);
  if (object.dirFd < 0) {
    AnswerWithReason(fd, kUnavailable, "This device cannot receive now.");
    return -1;
  }
  struct DirCloser {
    int fd;
    ~DirCloser() { ::close(fd); }
  } closeDir{object.dirFd};
  SessionReader reader(fd);
  std::vector<uint8_t> packet;  // the packet's bytes after its 3-byte head
  auto refuse = [&](const std::string& reason) {
    *why = reason;
    object.Drop();
    Answer(fd, kBadRequest);
    return -1;
  };
  // Refused with the reason told to the sender; nothing of the object stays.
  auto refuseObject = [&](const std::string& reason) {
    *why = reason;
    object.Drop();
    AnswerWithReason(fd, kTooLarge, reason);
    return -1;
  };
  uint64_t roomCheckedAt = 0;
  for (;;) {
    uint8_t head[3];
    if (!reader.Read(head, 1)) {
      // The peer closed the session, or was silent longer than the stall time.
      if (errno == EAGAIN || errno == EWOULDBLOCK) *why = "the sender stalled";
      object.Drop();
      return stored;
    }
    if (!reader.Read(head + 1, 2)) return refuse("a packet cut short");
    const size_t length = static_cast<size_t>(head[1] << 8 | head[2]);
    if (length < 3) return refuse("a packet length below 3");
    const size_t packetSize = length - 3;
    if (packet.size() < packetSize) packet.resize(packetSize);
    if (!reader.Read(packet.data(), packetSize)) return refuse("a packet cut short");
    const uint8_t opcode = head[0];
    if (opcode == kConnect) {
      if (packetSize < 4) return refuse("a CONNECT without its version and packet length");
      connected = true;
      const uint8_t answer[7] = {kSuccess, 0x00, 0x07, 0x10, 0x00, 0x08, 0x00};
      if (!SendAll(fd, answer, sizeof answer)) return stored;
      continue;
    }
    if (opcode == kDisconnect) {
      object.Drop();
      Answer(fd, kSuccess);
      return stored;
    }
    if (opcode != kPut && opcode != kPutFinal) return refuse("an operation this receiver does not know");
    if (!connected) return refuse("a PUT before CONNECT");
    for (size_t at = 0; at < packetSize;) {
      const uint8_t id = packet[at];
      size_t size;
      size_t value;
      switch (id >> 6) {
        case 0:  // text or bytes with a length
        case 1:
          if (at + 3 > packetSize) return refuse("a header cut short");
          size = static_cast<size_t>(packet[at + 1] << 8 | packet[at + 2]);
          if (size < 3 || at + size > packetSize) return refuse("a header longer than its packet");
          value = at + 3;
          break;
        case 2:
          size = 2;
          value = at + 1;
          break;
        default:
          size = 5;
          value = at + 1;
          break;
      }
      if (at + size > packetSize) return refuse("a header cut short");
      const uint8_t* data = packet.data() + value;
      const size_t dataSize = size - (value - at);
      if (id == kNameHeader) {
        object.name = Utf8OfObexText(data, dataSize);
      } else if (id == kBodyHeader || id == kEndOfBodyHeader) {
        const std::string shown = ReceivedFileName(object.name);
        const uint64_t limit = ObjectLimit(limits, object.name);
        if (object.size + dataSize > limit)
          return refuseObject(shown + " is larger than this device takes: " + ObjectLimitText(limits, object.name) +
                              ".");
        // The disk keeps its reserve: looked at when the object starts and after every further megabyte.
        if (object.size == 0 || object.size + dataSize >= roomCheckedAt + (1u << 20)) {
          roomCheckedAt = object.size;
          const uint64_t free = FreeSpace(object.dirFd);
          if (free != UINT64_MAX && (free < limits.keepFree || free - limits.keepFree < dataSize + kObexChunk))
            return refuseObject("This device has no room for " + shown + ".");
        }
        if (!object.Begin() || !object.Write(data, dataSize)) return refuse("the object could not be written");
      }
      at += size;
    }
    if (opcode == kPut) {
      if (!Answer(fd, kContinue)) return stored;
      continue;
    }
    // The final PUT: the object is complete. It is checked before the answer, so that the sender learns
    // of a refusal.
    std::string name;
    if (!object.Begin() || !object.Complete()) return refuse("the object could not be stored");
    if (check) {
      std::string reason;
      if (!check(folder + "/" + object.partName, object.name, &reason)) {
        *why = reason;
        object.Drop();
        AnswerWithReason(fd, kNotAcceptable, reason);
        return -1;
      }
    }
    if (!object.Finish(&name)) return refuse("the object could not be stored");
    object.Drop();
    roomCheckedAt = 0;
    ++stored;
    if (!Answer(fd, kSuccess)) return stored;
  }
}

std::string ShortenedReason(const std::string& reason, size_t limit) {
  if (reason.size() <= limit) return reason;
  const size_t close = reason.size() > 1 && reason[0] == '"' ? reason.find('"', 1) : std::string::npos;
  if (close != std::string::npos) {
    const std::string name = reason.substr(1, close - 1);
    const std::string rest = reason.substr(close + 1);
    const std::string dots = "...";
    // The name keeps as much of its start and its end as leaves room for the rest.
    if (rest.size() + 2 + dots.size() + 2 <= limit) {
      const size_t room = limit - rest.size() - 2 - dots.size();
      const size_t tail = std::min(name.size(), room / 2);
      size_t tailStart = name.size() - tail;
      while (tailStart < name.size() && (static_cast<uint8_t>(name[tailStart]) & 0xC0) == 0x80) ++tailStart;
      const std::string head = Utf8Head(name, room - (name.size() - tailStart));
      return "\"" + head + dots + name.substr(tailStart) + "\"" + rest;
    }
  }
  return Utf8Head(reason, limit - 3) + "...";
}

ObexService::~ObexService() { Close(); }

namespace {

// Writes a small file of the service's into the device folder: made anew under a hidden name, then
// renamed over the old one (a link or FIFO of that name is replaced, never followed or opened).
bool WriteServiceFile(int deviceFd, const char* name, const std::string& text) {
  const std::string temporary = std::string(".") + name + "-" + std::to_string(::getpid());
  ::unlinkat(deviceFd, temporary.c_str(), 0);
  const int fd = ::openat(deviceFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (written && ::renameat(deviceFd, temporary.c_str(), deviceFd, name) == 0) return true;
  ::unlinkat(deviceFd, temporary.c_str(), 0);
  return false;
}

}  // namespace

bool ObexService::Open(const std::string& infraredFolder, const std::string& deviceRoot, std::string* why) {
  Close();
  const int folderFd = OpenPrivateFolder(infraredFolder, true, why);
  if (folderFd < 0) return false;
  deviceName_ = InfraredDeviceName(deviceRoot);
  const std::string device = (fs::path(infraredFolder) / deviceName_).string();
  const int deviceFd = OpenPrivateFolder(device, true, why);
  ::close(folderFd);
  if (deviceFd < 0) return false;
  deviceFolder_ = device;
  lockFd_ = ::openat(deviceFd, "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st {};
  if (lockFd_ < 0 || ::fstat(lockFd_, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    *why = lockFd_ >= 0 && S_ISREG(st.st_mode) ? "another receiver listens for this device already"
                                               : device + ": its lock is not a file of the receiver's";
    ::close(deviceFd);
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    return false;
  }
  socketPath_ = (fs::path(device) / ("LSAP-SEL" + std::to_string(kObexSelector))).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath_.size() >= sizeof address.sun_path) {
    *why = socketPath_ + ": the path is too long for a socket";
    ::close(deviceFd);
    Close();
    return false;
  }
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  ::unlinkat(deviceFd, ("LSAP-SEL" + std::to_string(kObexSelector)).c_str(), 0);
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    *why = socketPath_ + ": " + std::strerror(errno);
    ::close(deviceFd);
    Close();
    return false;
  }
  const bool registered =
      WriteServiceFile(deviceFd, "root", fs::absolute(deviceRoot).lexically_normal().string() + "\n") &&
      WriteServiceFile(deviceFd, "IAS", "OBEX IrDA:TinyTP:LsapSel " + std::to_string(kObexSelector) + "\n");
  ::close(deviceFd);
  if (!registered) {
    *why = device + ": the device could not be registered";
    Close();
    return false;
  }
  return true;
}

int ObexService::Accept(int waitMs) {
  pollfd ready{listenFd_, POLLIN, 0};
  if (::poll(&ready, 1, waitMs) <= 0) return -1;
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  // A sender silent for the stall time is dropped; so is one that does not take its answers.
  timeval timeout{std::max(1, limits_.stallSeconds), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return fd;
}

int ObexService::ServeOne(const std::string& documents, int waitMs, std::string* why) {
  const int fd = Accept(waitMs);
  if (fd < 0) return -2;
  const int result = ServeObexSession(fd, documents, limits_, why, check_);
  ::close(fd);
  return result;
}

int ObexService::Run(const std::string& documents, const std::atomic<bool>& stop, int idleMs) {
  struct Session {
    std::thread thread;
    bool serving = true;  // false: a sender being told that the device is busy
    std::atomic<bool> done{false};
  };
  std::atomic<int> stored{0};
  std::mutex mutex;
  std::set<int> open;  // the sockets of the sessions being served
  std::list<Session> sessions;
  auto reap = [&](bool all) {
    for (auto it = sessions.begin(); it != sessions.end();) {
      if (all || it->done) {
        it->thread.join();
        it = sessions.erase(it);
      } else {
        ++it;
      }
    }
  };
  const int allowed = std::max(1, limits_.sessions);
  auto last = std::chrono::steady_clock::now();
  while (!stop) {
    reap(false);
    const int fd = Accept(250);
    if (fd < 0) {
      if (!sessions.empty()) last = std::chrono::steady_clock::now();
      if (idleMs > 0 && std::chrono::steady_clock::now() - last > std::chrono::milliseconds(idleMs)) break;
      continue;
    }
    last = std::chrono::steady_clock::now();
    int serving = 0;
    for (const Session& s : sessions) serving += s.serving;
    const bool busy = serving >= allowed;
    if (busy && static_cast<int>(sessions.size()) - serving >= allowed) {
      ::close(fd);  // more senders than can even be told
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      open.insert(fd);
    }
    Session& session = sessions.emplace_back();
    session.serving = !busy;
    session.thread = std::thread([&, fd, busy, done = &session.done] {
      if (busy) {
        // The sender's CONNECT is taken (within the stall time) and answered: the device is busy.
        uint8_t connect[7];
        if (::recv(fd, connect, sizeof connect, 0) > 0)
          AnswerWithReason(fd, kUnavailable, "This device is receiving from other devices. Try again shortly.");
      } else {
        std::string why;
        const int result = ServeObexSession(fd, documents, limits_, &why, check_);
        if (result > 0) stored += result;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        open.erase(fd);
      }
      ::close(fd);
      *done = true;
    });
  }
  {
    // Sessions still running end now.
    std::lock_guard<std::mutex> lock(mutex);
    for (int fd : open) ::shutdown(fd, SHUT_RDWR);
  }
  reap(true);
  return stored;
}

void ObexService::Close() {
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    // Only the service's own entries go, found without following a link.
    const int deviceFd = ::open(deviceFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (deviceFd >= 0) {
      for (const char* name : {"IAS", "root"}) ::unlinkat(deviceFd, name, 0);
      ::unlinkat(deviceFd, fs::path(socketPath_).filename().c_str(), 0);
      ::close(deviceFd);
    }
  }
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

bool BackgroundReceiver::Start(const std::string& infraredFolder, const std::string& deviceRoot,
                               const std::string& documents) {
  Stop();
  problem_.clear();
  if (!service_.Open(infraredFolder, deviceRoot, &problem_)) return false;
  stop_ = false;
  ready_ = true;
  thread_ = std::thread([this, documents] { service_.Run(documents, stop_, 0); });
  return true;
}

void BackgroundReceiver::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  if (ready_) service_.Close();
  ready_ = false;
}

std::string BackgroundReceiver::Status() const {
  if (ready_)
    return "Ready to receive as \"" + service_.DeviceName() + "\" (" + LimitsText(service_.Limits()) + ").";
  return "Not ready to receive: " + (problem_.empty() ? std::string("the receiver is not running") : problem_);
}

}  // namespace corvalin::handheld
