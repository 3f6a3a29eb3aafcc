// Fuzz target: open, change, save, reopen. Whatever opens is changed a little (the first record
// rewritten from its expanded buffer, the last deleted), saved, and must open again with the same
// records in the same order.
#include <cstdint>
#include <memory>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "database_checks.h"
#include "engine_context.h"

using namespace corvalin;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::UseFuzzProfile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzzing::ScratchPath("in.pdb");
  static const std::string out = fuzzing::ScratchPath("saved.pdb");
  if (!fuzzing::WriteScratch(in, data, size)) return 0;

  auto db = std::make_unique<CorvalinPDB>();
  db->SetFilePath(in.c_str());
  if (!db->Open(1)) return 0;
  if (db->GetRecordCount() > 0) {
    std::vector<uint8_t> buffer(db->FullRecordSize());
    fuzzing::Check(db->ExpandRecord(0, buffer.data()) == 1, "expand");
    uint32_t index = 0;
    PutRecordKeepingValues(*db, &index, buffer.data(), 0, 1);
    db->DeleteRecord(db->GetRecordCount() - 1, 0);
  }
  fuzzing::CheckSaveAndReopen(*db, out);
  return 0;
}
