// "--help" as every program takes it: a command line whose first argument is "--help" prints the
// program's usage on standard output and ends with exit code 0, before the program opens a window,
// reads a file, writes a setting or starts any work.
#pragma once

#include <cstdio>
#include <cstring>

namespace corvalin {

// Whether the command line asks for the program's usage.
inline bool AsksForUsage(int argc, char* const* argv) {
  return argc >= 2 && argv[1] && std::strcmp(argv[1], "--help") == 0;
}

// Prints the usage text on standard output; 0, the exit code of a usage run.
inline int PrintUsage(const char* usage) {
  std::fputs(usage, stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace corvalin
