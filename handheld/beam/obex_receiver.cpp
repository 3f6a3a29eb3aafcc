#include "obex_receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "socket_link.h"

namespace corvalin::handheld {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kConnect = 0x80, kDisconnect = 0x81, kPut = 0x02, kPutFinal = 0x82;
constexpr uint8_t kNameHeader = 0x01, kBodyHeader = 0x48, kEndOfBodyHeader = 0x49;
constexpr uint8_t kSuccess = 0xA0, kContinue = 0x90, kBadRequest = 0xC0;
constexpr int kSessionTimeoutSeconds = 30;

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

std::string Utf8OfUtf16Big(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint32_t c = static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < size) {
      const uint32_t low = static_cast<uint32_t>(data[i + 2] << 8 | data[i + 3]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The object being received: its name and its bytes in a hidden file beside its place. The bytes are
// kept in blocks of 64 KB and written a block at a time.
struct Incoming {
  static constexpr size_t kBlock = 64 * 1024;
  std::string name;
  std::string partPath;
  int fd = -1;
  std::vector<uint8_t> pending;
  bool Begin(const std::string& folder) {
    if (fd >= 0) return true;
    partPath = (fs::path(folder) / (".tobex-" + std::to_string(::getpid()) + ".part")).string();
    fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pending.reserve(kBlock);
    return fd >= 0;
  }
  bool Write(const uint8_t* data, size_t size) {
    if (pending.size() + size > kBlock && !Flush()) return false;
    pending.insert(pending.end(), data, data + size);
    return true;
  }
  bool Flush() {
    const uint8_t* data = pending.data();
    size_t size = pending.size();
    pending.clear();
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool Finish(const std::string& folder) {
    const bool written = Flush();
    const bool synced = written && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    fd = -1;
    if (!synced || !closed) return false;
    const std::string target = (fs::path(folder) / ReceivedFileName(name)).string();
    return ::rename(partPath.c_str(), target.c_str()) == 0;
  }
  void Drop() {
    pending.clear();
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!partPath.empty()) ::unlink(partPath.c_str());
    name.clear();
  }
  ~Incoming() { Drop(); }
};

}  // namespace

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

int ServeObexSession(int fd, const std::string& folder, std::string* why) {
  int stored = 0;
  bool connected = false;
  Incoming object;
  SessionReader reader(fd);
  std::vector<uint8_t> packet;  // the packet's bytes after its 3-byte head
  auto refuse = [&](const std::string& reason) {
    *why = reason;
    object.Drop();
    Answer(fd, kBadRequest);
    return -1;
  };
  for (;;) {
    uint8_t head[3];
    if (!reader.Read(head, 1)) {
      object.Drop();
      return stored;  // the peer closed the session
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
    bool endOfBody = false;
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
        object.name = Utf8OfUtf16Big(data, dataSize);
      } else if (id == kBodyHeader || id == kEndOfBodyHeader) {
        if (!object.Begin(folder) || !object.Write(data, dataSize)) return refuse("the object could not be written");
        endOfBody |= id == kEndOfBodyHeader;
      }
      at += size;
    }
    if (opcode == kPut) {
      if (!Answer(fd, kContinue)) return stored;
      continue;
    }
    // The final PUT: the object is complete.
    if (!object.Begin(folder) || !object.Finish(folder)) return refuse("the object could not be stored");
    object.name.clear();
    object.partPath.clear();
    ++stored;
    (void)endOfBody;
    if (!Answer(fd, kSuccess)) return stored;
  }
}

ObexService::~ObexService() { Close(); }

bool ObexService::Open(const std::string& infraredFolder, const std::string& deviceRoot, std::string* why) {
  Close();
  std::error_code ec;
  const fs::path device = fs::path(infraredFolder) / InfraredDeviceName(deviceRoot);
  // A folder made here is the user's own; one that exists keeps its permissions.
  const bool made = !fs::exists(infraredFolder, ec);
  fs::create_directories(device, ec);
  if (ec) {
    *why = device.string() + ": " + ec.message();
    return false;
  }
  if (made) ::chmod(infraredFolder.c_str(), 0700);
  deviceFolder_ = device.string();
  lockFd_ = ::open((device / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    *why = "another receiver listens for this device already";
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    return false;
  }
  socketPath_ = (device / ("LSAP-SEL" + std::to_string(kObexSelector))).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath_.size() >= sizeof address.sun_path) {
    *why = socketPath_ + ": the path is too long for a socket";
    Close();
    return false;
  }
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  ::unlink(socketPath_.c_str());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 4) != 0) {
    *why = socketPath_ + ": " + std::strerror(errno);
    Close();
    return false;
  }
  std::ofstream(device / "root", std::ios::trunc) << fs::absolute(deviceRoot).lexically_normal().string() << "\n";
  std::ofstream(device / "IAS", std::ios::trunc) << "OBEX IrDA:TinyTP:LsapSel " << kObexSelector << "\n";
  return true;
}

int ObexService::ServeOne(const std::string& documents, int waitMs, std::string* why) {
  pollfd ready{listenFd_, POLLIN, 0};
  const int polled = ::poll(&ready, 1, waitMs);
  if (polled <= 0) return -2;
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -2;
  timeval timeout{kSessionTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  const int result = ServeObexSession(fd, documents, why);
  ::close(fd);
  return result;
}

int ObexService::Run(const std::string& documents, const std::atomic<bool>& stop, int idleMs) {
  int stored = 0;
  auto last = std::chrono::steady_clock::now();
  while (!stop) {
    std::string why;
    const int result = ServeOne(documents, 250, &why);
    if (result == -2) {
      if (idleMs > 0 && std::chrono::steady_clock::now() - last > std::chrono::milliseconds(idleMs)) break;
      continue;
    }
    last = std::chrono::steady_clock::now();
    if (result > 0) stored += result;
  }
  return stored;
}

void ObexService::Close() {
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(socketPath_.c_str());
    const fs::path device(deviceFolder_);
    ::unlink((device / "IAS").c_str());
    ::unlink((device / "root").c_str());
  }
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

}  // namespace corvalin::handheld
