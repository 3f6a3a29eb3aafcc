// The raw record writers of the database handle, for the engine's own code: storing a full-size buffer
// as it packs (every value cut to its slot), and replacing packed images and field lists.
// Programs change records through the handle's doors and PutRecordKeepingValues (kept_values.h) only.
#pragma once

#include "engine_internal.h"

#include <cstdint>

#include "corvalin_pdb.h"

namespace corvalin {

struct RecordAccess {
  static int Put(CorvalinPDB& db, uint32_t* index, const uint8_t* buffer, int resort, int stamp) {
    return db.PutRecord(index, buffer, resort, stamp);
  }
  static bool ReplaceImage(CorvalinPDB& db, uint32_t i, const uint8_t* image, uint32_t size) {
    return db.ReplaceRecordData(i, image, size);
  }
  static bool ReplaceBody(CorvalinPDB& db, uint32_t i, const uint8_t* body, uint32_t length) {
    return db.ReplaceRecordBody(i, body, length);
  }
};

}  // namespace corvalin
