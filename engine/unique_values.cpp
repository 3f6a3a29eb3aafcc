// Writing into records in place: fresh Unique numbers for a record appended as new, and the sync header
// of a stored record image. Unique numbers are 100,000,000 plus record 0's counter, which advances by
// one for every number given out.
#include <cstring>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "internal/record_upkeep.h"

namespace corvalin {

namespace {

constexpr uint32_t kUniqueNumberBase = 100000000;

}  // namespace

void RecordUpkeep::AssignUniqueIds(CorvalinPDB& db, uint8_t* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  DbInfoRecord& info = db.State().info;
  for (int position = 0; position < kFieldCount; ++position) {
    int field = info.fieldOrder[position];
    if (field >= kFieldCount || info.fields[field].type != kFieldUnique) continue;
    int length = 0;
    int offset = FieldOffsetAndLength(field, buffer, size, &length);
    if (offset < 0 || length < 4) continue;  // the record holds no room for this value
    EncodeLE32(buffer + offset, kUniqueNumberBase + info.nextUniqueValue);
    info.nextUniqueValue++;
    db.MarkFieldChanged(field);
  }
}

void RecordUpkeep::AssignUniqueIds(CorvalinPDB& db, uint32_t i) {
  RecordEntry* entry = db.State().records.MutableEntry(i);
  if (!entry || !entry->image) return;
  AssignUniqueIds(db, entry->image.get(), entry->size);
}

int CorvalinPDB::SetRecordHeader(uint32_t i, const RecordSyncHeader& header) {
  RecordEntry* entry = EntryAt(i);
  if (!entry || !entry->image) return 0;
  if (entry->size < 1 + static_cast<uint32_t>(kSyncHeaderSize) || entry->image[0] != kSyncHeaderSize)
    return 0;
  uint8_t bytes[kSyncHeaderSize];
  EncodeRecordSyncHeader(header, bytes);
  // The header is saved with the record: the one it holds already is no change.
  if (std::memcmp(bytes, entry->image.get() + 1, sizeof bytes) == 0) return 1;
  std::memcpy(entry->image.get() + 1, bytes, sizeof bytes);
  state_->modified = 1;
  return 1;
}

uint32_t RecordUpkeep::StoredRecordSize(const CorvalinPDB& db, uint32_t i) {
  const RecordEntry* entry = db.State().records.Entry(i);
  return entry ? entry->size : 0;
}

}  // namespace corvalin
