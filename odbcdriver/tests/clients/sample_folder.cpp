// Writes the driver's sample databases for the client checks: sample_folder FOLDER writes the sample
// folder of database files (and files a listing passes over); sample_folder --records FOLDER writes the
// "Records" database (one field of every type, six records) into FOLDER.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "../sample_databases.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--records") == 0) {
    std::filesystem::create_directories(argv[2]);
    return corvalin::odbc::testing::WriteRecordsDatabase(std::filesystem::path(argv[2]) / "Records.pdb") ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [--records] FOLDER\n", argv[0]);
    return 2;
  }
  return corvalin::odbc::testing::WriteSampleFolder(argv[1]) ? 0 : 1;
}
