// Scratch files of a fuzz target: one folder per process below the temporary folder, removed with
// everything in it when the process exits, so that long runs and crashes in CI leave nothing behind
// but the folder of a process that was killed.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzing {

// The folder's name lives until the very end of the process (it is never destroyed), so the exit
// handler that removes the folder can still read it after the static objects are gone.
inline const std::string& ScratchFolder() {
  static const std::string* folder = [] {
    auto* f = new std::string((std::filesystem::temp_directory_path() /
                               ("corvalin_fuzz_" + std::to_string(::getpid()))).string());
    std::error_code ec;
    std::filesystem::create_directories(*f, ec);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return f;
  }();
  return *folder;
}

// The path of scratch file `name` in the process's folder.
inline std::string ScratchPath(const char* name) { return ScratchFolder() + "/" + name; }

// Writes the fuzzer's bytes to a scratch file; false when the file cannot be written.
inline bool WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// Stops the run with a crash the fuzzer records when a property does not hold.
inline void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    __builtin_trap();
  }
}

}  // namespace fuzzing
