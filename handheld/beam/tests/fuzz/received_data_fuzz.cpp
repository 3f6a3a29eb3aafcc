// What CorvalinSP takes in from a beam never crashes it and never leaves a database that breaks its
// layout: the first byte chooses what the rest is taken as: 0 a record file (".cvl"), 1 a record set
// (".cvm"), each taken into a database of several field types as Receive Data does (read, checked
// against the layout, appended); 2 a received database and 3 a received forms data file, checked as
// Receive Data checks them before they take a name.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "beam_files.h"
#include "corvalin_pdb.h"
#include "engine_context.h"
#include "fuzz_scratch.h"
#include "record_image.h"

using namespace corvalin;
using namespace corvalin::handheld;

namespace {

void MakeLayout(CorvalinPDB& db) {
  db.Layout().SetRecordHeadersOn(true);
  const int types[] = {kFieldText, kFieldInteger, kFieldDate, kFieldNote, kFieldCheckBox, kFieldNotUsed, kFieldFloat};
  for (int f = 0; f < static_cast<int>(sizeof types / sizeof types[0]); ++f) {
    db.Layout().SetFieldType(f, static_cast<uint8_t>(types[f]));
    db.Layout().SetFieldLength(f, 30);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool once = [] {
    EngineProfile profile = HandheldProfile();
    profile.recordSlots = 4096;
    SetEngineProfile(profile);
    return true;
  }();
  (void)once;
  const uint8_t kind = data[0] % 4;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  if (kind < 2) {
    CorvalinPDB db("fuzz.pdb");
    MakeLayout(db);
    std::string why;
    const int first = TakeInReceivedRecords(db, bytes, kind == 1, &why);
    fuzzing::Check(first < 0 ? db.GetRecordCount() == 0 && !why.empty() : first == 0, "all or nothing");
    // Every record taken in fits the layout and expands and packs within the size measured.
    std::vector<uint8_t> buffer(db.FullRecordSize());
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
      uint32_t imageSize = 0;
      const uint8_t* image = db.GetRecordImage(i, &imageSize);
      fuzzing::Check(CheckRecordFitsLayout(db, {image, imageSize}, &why), "a record taken in fits its layout");
      fuzzing::Check(db.ExpandRecord(i, buffer.data()) == 1, "expand");
      const uint32_t packed = PackedRecordSize(buffer.data(), db);
      std::vector<uint8_t> again(packed + 1, 0xA5);
      PackRecordImage(again.data(), buffer.data(), db);
      fuzzing::Check(again[packed] == 0xA5, "packer wrote past its measured size");
    }
    return 0;
  }
  static const std::string database = fuzzing::ScratchPath("Received.cvp");
  static const std::string forms = fuzzing::ScratchPath("Received_CVF.PDB");
  const std::string& path = kind == 2 ? database : forms;
  if (!fuzzing::WriteScratch(path, bytes.data(), bytes.size())) return 0;
  std::string why;
  if (!CheckReceivedDatabase(path, &why)) fuzzing::Check(!why.empty(), "a refusal says why");
  return 0;
}
