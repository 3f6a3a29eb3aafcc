// Writes the driver's sample databases for the client checks: sample_folder FOLDER writes the sample
// folder of database files (and files a listing passes over); sample_folder --records FOLDER writes the
// "Records" database (one field of every type, six records) into FOLDER; sample_folder --locked FOLDER
// writes it as "Locked", opened only with the password "open"; sample_folder --cafe FOLDER writes "Cafe",
// opened and deciphered only with the password "café€" (cafe_database.h); sample_folder --numbers FOLDER
// writes "w", without records, of the fields "N" (Integer) and "T" (Text); sample_folder --long-texts FOLDER
// writes "LongTexts", whose texts are longer than their fields say (long_texts.h).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "../sample_databases.h"
#include "cafe_database.h"
#include "corvalin_pdb.h"
#include "driver_engine.h"
#include "security.h"
#include "layout_fixtures.h"
#include "long_texts.h"

namespace {

bool WriteLockedDatabase(const std::filesystem::path& path) {
  if (!corvalin::odbc::testing::WriteRecordsDatabase(path)) return false;
  auto db = std::make_unique<corvalin::CorvalinPDB>(path.c_str());
  if (!db->Open(0).ok) return false;
  EditLayout(db, [&](auto& layout) {
    corvalin::SetAccessLevel(&layout, corvalin::kOpOpenDatabase, corvalin::kAccessPasswordRequired);
    std::snprintf(layout.accessPassword, sizeof layout.accessPassword, "%s", "open");
  });
  return db->Save().ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--cafe") == 0) {
    corvalin::odbc::EnsureDriverEngine();
    return corvalin::WriteCafeDatabase((std::filesystem::path(argv[2]) / "Cafe.pdb").string()) == 1 ? 0 : 1;
  }
  if (argc == 3 && (std::strcmp(argv[1], "--records") == 0 || std::strcmp(argv[1], "--locked") == 0)) {
    std::filesystem::create_directories(argv[2]);
    if (std::strcmp(argv[1], "--locked") == 0) {
      return WriteLockedDatabase(std::filesystem::path(argv[2]) / "Locked.pdb") ? 0 : 1;
    }
    return corvalin::odbc::testing::WriteRecordsDatabase(std::filesystem::path(argv[2]) / "Records.pdb") ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--numbers") == 0) {
    std::filesystem::create_directories(argv[2]);
    return corvalin::odbc::testing::WriteNumbersDatabase(std::filesystem::path(argv[2]) / "w.pdb", "w", {}) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--long-texts") == 0) {
    corvalin::odbc::EnsureDriverEngine();
    std::filesystem::create_directories(argv[2]);
    std::unique_ptr<corvalin::CorvalinPDB> db = corvalin::long_texts::LongTextsDatabase();
    if (!db) return 1;
    db->SetFilePath((std::filesystem::path(argv[2]) / "LongTexts.pdb").c_str());
    return db->Save().ok ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [--records|--locked|--cafe|--numbers] FOLDER\n", argv[0]);
    return 2;
  }
  return corvalin::odbc::testing::WriteSampleFolder(argv[1]) ? 0 : 1;
}
