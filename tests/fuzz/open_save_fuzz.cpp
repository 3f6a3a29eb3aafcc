// Fuzz target: any bytes as a database file. Opening must fail cleanly or give a database whose every
// record expands and packs within bounds, which saves and opens again with the same records; the raw
// record reader and the header check must stay within the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "engine_context.h"
#include "pdb_file.h"
#include "record_image.h"

using namespace corvalin;

namespace {

const std::string& Scratch(const char* suffix) {
  static std::string base = "/tmp/corvalin_fuzz_" + std::to_string(::getpid());
  static std::string in = base + ".pdb", out = base + "_saved.pdb";
  return suffix[0] == 'i' ? in : out;
}

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    __builtin_trap();
  }
}

}  // namespace

// A smaller record table than the desktop's keeps each run quick; larger files are refused as such.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EngineProfile profile = DesktopProfile();
  profile.recordSlots = 4096;
  SetEngineProfile(profile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& in = Scratch("in");
  const std::string& out = Scratch("out");
  std::FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  PdbHeader header;
  const int kind = ReadPdbHeader(in.c_str(), &header);
  for (int i = 0; i < 4 && kind != 0; ++i) {
    uint32_t length = 0;
    uint8_t* raw = ReadRawRecord(in.c_str(), i * 37, nullptr, &length, header.numRecords);
    delete[] raw;
  }

  auto db = std::make_unique<CorvalinPDB>();
  db->SetFilePath(in.c_str());
  char message[1500];
  if (!db->Open(message, sizeof message, 1)) return 0;

  const uint32_t full = db->FullRecordSize();
  std::vector<uint8_t> buffer(full);
  for (uint32_t i = 0; i < db->count; ++i) {
    Check(db->GetRecordEntry(i) != nullptr, "record table has a hole");
    Check(db->ExpandRecord(i, buffer.data()) == 1, "expand");
    const uint32_t packed = PackedRecordSize(buffer.data(), *db);
    std::vector<uint8_t> image(packed + 1, 0xA5);
    PackRecordImage(image.data(), buffer.data(), *db);
    Check(image[packed] == 0xA5, "packer wrote past its measured size");
    RecordSyncHeader h;
    db->GetRecordHeader(i, &h);
    char text[128];
    db->RecordInfoText(i, text, sizeof text);
  }
  if (db->count > 0) {
    uint32_t index = 0;
    db->PutRecord(&index, buffer.data(), 0, 1);
    db->DeleteRecord(db->count - 1, 0);
  }

  db->SetFilePath(out.c_str());
  if (!db->Save()) return 0;
  CorvalinPDB again;
  again.SetFilePath(out.c_str());
  Check(again.Open(message, sizeof message, 0) == 1, "a saved database opens again");
  Check(again.count == db->count, "same record count after save");
  for (uint32_t i = 0; i < again.count; ++i) {
    const RecordEntry* a = db->GetRecordEntry(i);
    const RecordEntry* b = again.GetRecordEntry(i);
    Check(a->size == b->size && std::memcmp(a->image.get(), b->image.get(), a->size) == 0, "same records");
  }
  return 0;
}
