// Test helper: the files and folders of the tests. A scratch folder per test, single temporary files,
// whole files as bytes, and commands run on them, such as Palm::PDB (libpalm-perl), the independent
// reader of the database container that checks what the engine writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace corvalin;

// A new, empty folder in the temporary folder, named after the prefix, the process and the running test.
inline std::filesystem::path NewScratchFolder(const std::string& prefix) {
  std::string name = prefix + "_" + std::to_string(::getpid());
  if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
    name += std::string("_") + test->name();
  for (char& c : name)
    if (c == '/') c = '_';  // parameterised tests are named "Case/3"
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder);
  return folder;
}

// Removes a scratch folder with all it holds; a folder that is gone already is no error.
inline void RemoveScratchFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

// The bytes of a whole file; empty when it does not open.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

// The bytes of a whole file as a string; empty when it does not open.
inline std::string ReadFileText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Writes a whole file (replacing it); a file that cannot be written fails the test.
inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) {
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()) << path;
  }
  std::fclose(f);
}

// A file of the given bytes in the temporary folder, removed again with this object.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    path_ = (std::filesystem::temp_directory_path() /
             ("corvalin_test_" + std::to_string(::getpid()) + "_" +
              std::to_string(reinterpret_cast<uintptr_t>(this)) + ".pdb"))
                .string();
    WriteFileBytes(path_, bytes);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// What a shell command printed on its standard output.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// True when perl loads Palm::Raw (libpalm-perl); tests that use it skip themselves without it.
inline bool HavePalmPdb() { return RunCommand("perl -MPalm::Raw -e 'print qq(ok)' 2>/dev/null") == "ok"; }

// Runs a perl script (written without single quotes) with the file as its argument; what it printed,
// error messages included.
inline std::string RunPerlOnFile(const std::string& script, const std::string& path) {
  return RunCommand("perl -e '" + script + "' " + path + " 2>&1");
}
