// Test helper: the table of hostile database files that every program opening a database a user names
// is tried with, for the tests that drive a program's logic in process (tests/hostile_files.py holds
// the same table for the tests that run a program): a file cut short in its records, a record list
// pointing into the header, a database grown sparse to 2 GB, a named pipe, a link to /dev/zero, a
// folder, a file that may not be read and a name holding a line break. Each case gives the words the
// message must hold (the engine's cause) and the file's name as messages show it; with the folder's
// state before and after, a test checks that nothing was written, and with the peak memory that
// nothing was read whole.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace hostile {

struct HostileFile {
  std::string label;
  std::string path;
  std::string cause;  // words of the engine's cause the message holds
  std::string skip;   // why the case cannot be tried here; empty when it can

  // The path as messages show it: control characters written as escapes.
  std::string Shown() const {
    std::string shown;
    for (const char c : path) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    return shown;
  }
};

// Memory a program may grow by to refuse a file: far below the 2 GB that reading the sparse file takes.
constexpr long kMemoryLimitKb = 400 * 1024;

inline uint32_t BigEndian32(const std::string& bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) | static_cast<uint8_t>(bytes[at + 3]);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the hostile files into `folder` (made from the bytes of a good database) and gives the cases.
inline std::vector<HostileFile> MakeHostileFiles(const std::string& folder, const std::string& good) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const size_t count = (static_cast<uint8_t>(good[76]) << 8) | static_cast<uint8_t>(good[77]);
  const uint32_t lastOffset = BigEndian32(good, 78 + 8 * (count - 1));
  std::string intoHeader = good;
  intoHeader[78 + 8 * 3] = intoHeader[78 + 8 * 3 + 1] = intoHeader[78 + 8 * 3 + 2] = 0;
  intoHeader[78 + 8 * 3 + 3] = 40;
  std::vector<HostileFile> cases;
  auto at = [&](const char* name) { return folder + "/" + name; };

  WriteBytes(at("truncated.pdb"), good.substr(0, lastOffset - 3));
  cases.push_back({"truncated", at("truncated.pdb"), "past the end of the file", ""});
  WriteBytes(at("intoheader.pdb"), intoHeader);
  cases.push_back({"record list into the header", at("intoheader.pdb"), "inside the header and record list", ""});
  WriteBytes(at("sparse.pdb"), good);
  if (::truncate(at("sparse.pdb").c_str(), 2LL * 1024 * 1024 * 1024) != 0) std::perror("truncate");
  cases.push_back({"2 GB sparse", at("sparse.pdb"), "bytes, larger than a Corvalin database of", ""});
  ::mkfifo(at("fifo.pdb").c_str(), 0600);
  cases.push_back({"FIFO", at("fifo.pdb"), "is not a regular file (a device or a pipe)", ""});
  std::error_code ignored;
  fs::create_symlink("/dev/zero", at("devzero.pdb"), ignored);
  cases.push_back({"link to /dev/zero", at("devzero.pdb"), "is not a regular file (a device or a pipe)", ""});
  fs::create_directories(at("folder.pdb"));
  cases.push_back({"directory", at("folder.pdb"), "is a folder, not a file", ""});
  WriteBytes(at("unreadable.pdb"), good);
  ::chmod(at("unreadable.pdb").c_str(), 0);
  cases.push_back({"unreadable", at("unreadable.pdb"), "may not be read (permission denied)",
                   ::geteuid() == 0 ? "running as root, who reads any file" : ""});
  WriteBytes(at("line\nbreak.pdb"), intoHeader);
  cases.push_back({"name with a line break", at("line\nbreak.pdb"), "inside the header and record list", ""});
  return cases;
}

// What the folder holds: every name with its kind, size and modification time.
inline std::map<std::string, std::tuple<unsigned, long long, long long>> FolderState(const std::string& folder) {
  std::map<std::string, std::tuple<unsigned, long long, long long>> state;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    state[it->path().string()] = {static_cast<unsigned>(st.st_mode), static_cast<long long>(st.st_size),
                                  static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return state;
}

// The peak memory of this process so far, in KB.
inline long PeakMemoryKb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Makes the folder removable again (the unreadable file).
inline void ReleaseHostileFiles(const std::vector<HostileFile>& cases) {
  for (const HostileFile& c : cases)
    if (c.label == "unreadable") ::chmod(c.path.c_str(), 0600);
}

}  // namespace hostile
