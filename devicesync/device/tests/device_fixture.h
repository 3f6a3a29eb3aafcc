// Test helper: a scratch folder removed at the end of the test, and fixture devices written into it
// (device.conf, files and folders given by their device paths, with chosen times).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "codepage.h"

namespace corvalin {

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it when the object ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "cvlsync") {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }  // "" when it could not be made

 private:
  std::string path_;
};

// A folder device written for a test. Device paths are Windows-1252 with "\"; they are stored as given
// (the letter case of each name is kept).
class DeviceFixture {
 public:
  explicit DeviceFixture(std::string folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_ + "/fs");
  }
  const std::string& folder() const { return folder_; }

  // Writes device.conf.
  void Config(const std::string& text) const { Write(folder_ + "/device.conf", text); }
  // The local path of a device path.
  std::string Local(const std::string& devicePath) const {
    std::string local = folder_ + "/fs";
    std::string name;
    for (char c : devicePath + "\\") {
      if (c != '\\') {
        name += c;
      } else if (!name.empty()) {
        local += "/" + Cp1252ToUtf8(name);
        name.clear();
      }
    }
    return local;
  }
  void Folder(const std::string& devicePath) const { std::filesystem::create_directories(Local(devicePath)); }
  // Writes a device file (its folders made); `seconds` >= 0 sets its modification time.
  void File(const std::string& devicePath, const std::string& bytes, int64_t seconds = -1) const {
    const std::string local = Local(devicePath);
    std::filesystem::create_directories(std::filesystem::path(local).parent_path());
    Write(local, bytes);
    if (seconds >= 0) SetTime(local, seconds);
  }
  std::string Read(const std::string& devicePath) const {
    std::ifstream in(Local(devicePath), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& devicePath) const { return std::filesystem::exists(Local(devicePath)); }

  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static bool SetTime(const std::string& path, int64_t seconds) {
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = static_cast<time_t>(seconds);
    t[0].tv_nsec = t[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path.c_str(), t, 0) == 0;
  }

 private:
  std::string folder_;
};

}  // namespace corvalin
