// Properties every database the engine accepted must have, shared by the fuzz targets that end with a
// database object: each record expands and packs again within the size the packer measured, and a
// database saved and opened again holds the same records.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "corvalin_pdb.h"
#include "display_text.h"
#include "engine_context.h"
#include "fuzz_scratch.h"
#include "record_image.h"

namespace fuzzing {

// Expands and packs every record; touches the header and record-info readers on the way.
inline void CheckRecordsExpandAndPack(corvalin::CorvalinPDB& db) {
  using namespace corvalin;
  std::vector<uint8_t> buffer(db.FullRecordSize());
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    Check(db.GetRecordEntry(i) != nullptr, "record table has a hole");
    Check(db.ExpandRecord(i, buffer.data()) == 1, "expand");
    const uint32_t packed = PackedRecordSize(buffer.data(), db);
    std::vector<uint8_t> image(packed + 1, 0xA5);
    PackRecordImage(image.data(), buffer.data(), db);
    Check(image[packed] == 0xA5, "packer wrote past its measured size");
    RecordSyncHeader h;
    db.GetRecordHeader(i, &h);
    char text[128];
    RecordInfoText(db, i, text, sizeof text);
  }
}

// Saves `db` to `path` (when the disk lets it) and opens the file again: it must open and hold the same
// record images in the same order. A database the engine read is never one its save refuses for what the
// file would hold (a failed write's cause is the system's words for its errno value).
inline void CheckSaveAndReopen(corvalin::CorvalinPDB& db, const std::string& path) {
  using namespace corvalin;
  db.SetFilePath(path.c_str());
  if (const DatabaseResult saved = db.Save(); !saved) {
    Check(saved.cause == std::strerror(saved.error), "a database read is saved (not refused for what it holds)");
    return;
  }
  CorvalinPDB again;
  again.SetFilePath(path.c_str());
  Check(again.Open(0).ok, "a saved database opens again");
  Check(again.GetRecordCount() == db.GetRecordCount(), "same record count after save");
  for (uint32_t i = 0; i < again.GetRecordCount(); ++i) {
    const RecordEntry* a = db.GetRecordEntry(i);
    const RecordEntry* b = again.GetRecordEntry(i);
    Check(a->size == b->size && std::memcmp(a->image.get(), b->image.get(), a->size) == 0, "same records");
  }
}

// A smaller record table than the desktop's keeps each run quick; larger files are refused as such.
inline void UseFuzzProfile() {
  using namespace corvalin;
  EngineProfile profile = DesktopProfile();
  profile.recordSlots = 4096;
  SetEngineProfile(profile);
}

}  // namespace fuzzing
