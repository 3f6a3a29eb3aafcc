// Fuzz target: any bytes as a database file. Opening must fail cleanly or give a database whose every
// record expands and packs within bounds; the raw record reader and the header check stay within the
// file. The save and reopen of what opened is the round-trip target's work.
#include <cstdint>
#include <memory>

#include "corvalin_pdb.h"
#include "database_checks.h"
#include "engine_context.h"
#include "pdb_file.h"

using namespace corvalin;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::UseFuzzProfile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = fuzzing::ScratchPath("in.pdb");
  if (!fuzzing::WriteScratch(in, data, size)) return 0;

  PdbHeader header;
  const int kind = ReadPdbHeader(in.c_str(), &header);
  for (int i = 0; i < 4 && kind != 0; ++i) {
    uint32_t length = 0;
    ReadRawRecord(in.c_str(), i * 37, &length, header.numRecords);
  }

  auto db = std::make_unique<CorvalinPDB>();
  db->SetFilePath(in.c_str());
  if (!db->Open(1)) return 0;
  fuzzing::CheckRecordsExpandAndPack(*db);
  return 0;
}
