// Writing into records in place: fresh Unique numbers for a record appended as new, and the sync header
// of a stored record image. Unique numbers are 100,000,000 plus record 0's counter, which advances by
// one for every number given out.
#include <cstring>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"

namespace corvalin {

namespace {

constexpr uint32_t kUniqueNumberBase = 100000000;

}  // namespace

void CorvalinPDB::AssignUniqueIds(uint8_t* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  for (int position = 0; position < kFieldCount; ++position) {
    int field = state_->info.fieldOrder[position];
    if (field >= kFieldCount || state_->info.fields[field].type != kFieldUnique) continue;
    int length = 0;
    int offset = FieldOffsetAndLength(field, buffer, size, &length);
    if (offset < 0 || length < 4) continue;  // the record holds no room for this value
    EncodeLE32(buffer + offset, kUniqueNumberBase + state_->info.nextUniqueValue);
    state_->info.nextUniqueValue++;
    MarkFieldChanged(field);
  }
}

void CorvalinPDB::AssignUniqueIds(uint32_t i) {
  RecordEntry* entry = EntryAt(i);
  if (!entry || !entry->image) return;
  AssignUniqueIds(entry->image.get(), entry->size);
}

int CorvalinPDB::SetRecordHeader(uint32_t i, const RecordSyncHeader& header) {
  RecordEntry* entry = EntryAt(i);
  if (!entry || !entry->image) return 0;
  if (entry->size < 1 + static_cast<uint32_t>(kSyncHeaderSize) || entry->image[0] != kSyncHeaderSize)
    return 0;
  EncodeRecordSyncHeader(header, entry->image.get() + 1);
  state_->modified = 1;
  return 1;
}

uint32_t CorvalinPDB::StoredRecordSize(uint32_t i) const {
  const RecordEntry* entry = GetRecordEntry(i);
  return entry ? entry->size : 0;
}

}  // namespace corvalin
