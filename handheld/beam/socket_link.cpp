#include "socket_link.h"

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
#include <fstream>
#include <thread>

namespace corvalin::handheld {

namespace fs = std::filesystem;

namespace {

// A peer that stops answering ends the transfer after this long.
constexpr int kReceiveTimeoutSeconds = 30;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  std::getline(in, text);
  return text;
}

bool IsSocket(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::string DefaultInfraredFolder() {
  if (const char* folder = std::getenv("CORVALIN_INFRARED_FOLDER"); folder && *folder) return folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return (fs::path(runtime) / "corvalin-infrared").string();
  return "/tmp/corvalin-infrared-" + std::to_string(::getuid());
}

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

FolderInfraredLink::FolderInfraredLink(std::string folder, std::string ownDeviceRoot)
    : folder_(std::move(folder)),
      ownRoot_(ownDeviceRoot.empty() ? "" : fs::absolute(ownDeviceRoot).lexically_normal().string()) {}

FolderInfraredLink::~FolderInfraredLink() { Close(); }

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
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return true;  // nobody in range
  fs::directory_iterator it(folder_, ec);
  if (ec) {
    error_ = ec.value();
    return false;
  }
  for (const fs::directory_entry& entry : it) {
    const fs::path device = entry.path();
    if (!entry.is_directory(ec)) continue;
    if (!ownRoot_.empty() && FileText(device / "root") == ownRoot_) continue;
    int selector = 0;
    if (!QueryObexSelector(device.filename().string(), &selector)) continue;
    if (!IsSocket(device / ("LSAP-SEL" + std::to_string(selector)))) continue;
    devices->push_back(device.filename().string());
  }
  std::sort(devices->begin(), devices->end());
  return true;
}

bool FolderInfraredLink::QueryObexSelector(const std::string& device, int* selector) {
  const std::string line = FileText(fs::path(folder_) / device / "IAS");
  const std::string prefix = "OBEX IrDA:TinyTP:LsapSel ";
  if (line.rfind(prefix, 0) != 0) {
    error_ = ENOENT;
    return false;
  }
  char* end = nullptr;
  const long value = std::strtol(line.c_str() + prefix.size(), &end, 10);
  if (end == line.c_str() + prefix.size() || *end != '\0' || value < 1 || value > 127) {
    error_ = EINVAL;
    return false;
  }
  *selector = static_cast<int>(value);
  return true;
}

bool FolderInfraredLink::Connect(const std::string& device, const std::string& service) {
  if (fd_ < 0 && !Open()) return false;
  const std::string path = (fs::path(folder_) / device / service).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path || device.find('/') != std::string::npos ||
      service.find('/') != std::string::npos) {
    error_ = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
  error_ = errno;
  // A socket whose connect failed is made anew for the next try.
  const int saved = error_;
  Open();
  error_ = saved;
  return false;
}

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

int FolderInfraredLink::Receive(uint8_t* data, size_t capacity) {
  for (;;) {
    const ssize_t got = ::recv(fd_, data, capacity, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error_ = errno;
    if (got == 0) error_ = ECONNRESET;
    return static_cast<int>(got);
  }
}

void FolderInfraredLink::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FolderInfraredLink::Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace corvalin::handheld
