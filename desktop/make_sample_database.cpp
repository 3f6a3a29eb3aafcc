// Writes the sample database: make_sample_database PATH.
#include <cstdio>

#include "engine_context.h"
#include "sample_database.h"

// Exit code 2 means a wrong call, and exit code 1 means the database could not be written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_database PATH\n");
    return 2;
  }
  // The engine profile is set before the database is created, so the sample is written under the
  // desktop's profile.
  corvalin::SetEngineProfile(corvalin::DesktopProfile());
  if (!corvalin::CreateSampleDatabase(argv[1])) {
    std::fprintf(stderr, "make_sample_database: could not write %s\n", argv[1]);
    return 1;
  }
  std::printf("Sample database written to %s\n", argv[1]);
  return 0;
}
