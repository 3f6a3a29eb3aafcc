// Writes the sample database: make_sample_database PATH [ACCESS_PASSWORD]. With a password, opening the
// sample asks for it; the password is stored as the desktop stores a typed one (its Windows-1252 bytes).
// "--help" prints the usage and ends.
#include <cstdio>

#include "codepage.h"
#include "command_line_usage.h"

#include "corvalin_pdb.h"
#include "engine_context.h"
#include "sample_database.h"
#include "security.h"

namespace {

// Makes opening the database at `path` require `password`; 1 done.
int RequirePassword(const char* path, const char* password) {
  corvalin::CorvalinPDB db;
  db.SetFilePath(path);
  if (!db.Open(0).ok) return 0;
  corvalin::DbInfoRecord layout = db.GetInfo();
  corvalin::SetAccessLevel(&layout, corvalin::kOpOpenDatabase, corvalin::kAccessPasswordRequired);
  std::snprintf(layout.accessPassword, sizeof layout.accessPassword, "%s", corvalin::PasswordToCp1252(password).c_str());
  db.Layout().ReplaceLayout(layout);
  return db.Save().ok ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (corvalin::AsksForUsage(argc, argv))
    return corvalin::PrintUsage(
        "Usage: make_sample_database PATH [ACCESS_PASSWORD]\n"
        "Writes the sample database of the main job to PATH; with a password, opening it asks for that.\n");
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_sample_database PATH [ACCESS_PASSWORD]\n");
    return 2;
  }
  corvalin::SetEngineProfile(corvalin::DesktopProfile());
  if (!corvalin::CreateSampleDatabase(argv[1]) || (argc == 3 && RequirePassword(argv[1], argv[2]) != 1)) {
    std::fprintf(stderr, "make_sample_database: could not write %s\n", argv[1]);
    return 1;
  }
  std::printf("Sample database written to %s\n", argv[1]);
  return 0;
}
