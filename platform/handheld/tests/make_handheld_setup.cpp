// make_handheld_setup REGISTRY_FILE ROOT [DESCRIPTION_FILE]
// Writes the handheld set-up described in DESCRIPTION_FILE (or on standard input) into the registry
// store file and below ROOT (see handheld_setup.h for the statements). "--help" prints the usage.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "command_line_usage.h"
#include "handheld_setup.h"

int main(int argc, char** argv) {
  if (corvalin::AsksForUsage(argc, argv))
    return corvalin::PrintUsage(
        "Usage: make_handheld_setup REGISTRY_FILE ROOT [DESCRIPTION_FILE]\n"
        "Writes the handheld set-up described in DESCRIPTION_FILE (or on standard input) into the registry\n"
        "store file and below ROOT; the statements are those of platform/handheld/tests/handheld_setup.h.\n");
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: make_handheld_setup REGISTRY_FILE ROOT [DESCRIPTION_FILE]\n");
    return 2;
  }
  std::stringstream text;
  if (argc == 4) {
    std::ifstream in(argv[3]);
    if (!in) {
      std::fprintf(stderr, "make_handheld_setup: cannot read %s\n", argv[3]);
      return 1;
    }
    text << in.rdbuf();
  } else {
    text << std::cin.rdbuf();
  }
  std::string error;
  if (!corvalin::WriteHandheldSetUp(argv[1], argv[2], text.str(), &error)) {
    std::fprintf(stderr, "make_handheld_setup: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
