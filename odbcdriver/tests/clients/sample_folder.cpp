// Writes the driver's sample folder of database files for the client checks: sample_folder FOLDER.
#include <cstdio>

#include "../sample_databases.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  return corvalin::odbc::testing::WriteSampleFolder(argv[1]) ? 0 : 1;
}
