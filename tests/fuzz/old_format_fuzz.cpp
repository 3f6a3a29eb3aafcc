// Fuzz target: any bytes as a previous-format database file. The reader and the conversion must fail
// cleanly or give a database whose records expand and pack within bounds and which saves and opens
// again with the same records.
#include <cstdint>

#include "corvalin_pdb.h"
#include "database_checks.h"
#include "db_cache.h"
#include "engine_context.h"
#include "old_format.h"

using namespace corvalin;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::UseFuzzProfile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzzing::ScratchPath("old.pdb");
  static const std::string out = fuzzing::ScratchPath("converted.pdb");
  if (!fuzzing::WriteScratch(in, data, size)) return 0;

  char name[64];
  CheckOldDatabase(in.c_str(), name, sizeof name);

  DBCache cache;
  CorvalinPDB* db = ConvertOldDatabase(cache, in.c_str());
  if (db) {
    fuzzing::CheckRecordsExpandAndPack(*db);
    fuzzing::CheckSaveAndReopen(*db, out);
    cache.Release(db);
  }
  cache.CloseAll();
  return 0;
}
