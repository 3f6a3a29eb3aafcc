// Record bodies: a record's field entries apart from its lead (the header-length byte and the sync
// header), replaced in place or appended as a new record; the judge of every image a writer stores; and
// the access password that opening asks for.
#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "internal/record_upkeep.h"
#include "engine_context.h"
#include "file_checks.h"
#include "security.h"

namespace corvalin {

uint32_t RecordUpkeep::JudgedRecordSize(const CorvalinPDB& db, const uint8_t* image, uint32_t size,
                                        const char* writer) {
  if (!image || size == 0) return 0;
  std::string why;
  const size_t kept = RecordJudge(db.State().info, false).RecordEnd(image, size, &why);
  if (kept == 0) CorvalinPDB::LogError("%s: record refused: %s", writer, why.c_str());
  return static_cast<uint32_t>(kept);
}

uint32_t RecordBodyOffset(const uint8_t* image, uint32_t size) {
  if (!image || size == 0) return 0;
  return std::min<uint32_t>(static_cast<uint32_t>(FieldListStart(image)), size);
}

bool CorvalinPDB::ReplaceRecordBody(uint32_t i, const uint8_t* body, uint32_t length) {
  RecordEntry* entry = EntryAt(i);
  if (!entry || !entry->image || (!body && length > 0)) return false;
  const uint32_t lead = RecordBodyOffset(entry->image.get(), entry->size);
  if (lead == 0) return false;
  uint64_t size = static_cast<uint64_t>(lead) + length;
  if (size > static_cast<uint64_t>(kMaxRecordSize)) return false;
  {
    // The body is judged behind the record's lead, as Open reads the record; bytes after its entries go.
    std::vector<uint8_t> judged;
    if (!GuardMemory(false, [&] {
          judged.reserve(size);
          judged.assign(entry->image.get(), entry->image.get() + lead);
          if (length > 0) judged.insert(judged.end(), body, body + length);
          return true;
        }))
      return false;
    const uint32_t kept = RecordUpkeep::JudgedRecordSize(*this, judged.data(), static_cast<uint32_t>(size),
                                                         "ReplaceRecordValues");
    if (kept < lead) return false;
    length = kept - lead;
    size = kept;
  }
  if (size == entry->size) {
    if (length > 0) std::memcpy(entry->image.get() + lead, body, length);
    state_->modified = 1;
    return true;
  }
  std::unique_ptr<uint8_t[]> image(GuardMemory<uint8_t*>(nullptr, [size] { return new uint8_t[size]; }));
  if (!image) return false;
  std::memcpy(image.get(), entry->image.get(), lead);
  if (length > 0) std::memcpy(image.get() + lead, body, length);
  state_->records.SetImage(i, std::move(image), static_cast<uint32_t>(size));  // the block goes with its last image
  KeepNoteOnlyWithBlock();
  state_->modified = 1;
  return true;
}

int CorvalinPDB::AppendRecordBody(const uint8_t* body, uint32_t length) {
  if (!body && length > 0) return -1;
  // With headers the lead is a header-length byte 22 and room for the header that AppendRawRecord
  // writes; without, a single 0 byte.
  const uint32_t lead = state_->info.recordHeadersOn ? 1 + kSyncHeaderSize : 1;
  if (static_cast<uint64_t>(lead) + length > static_cast<uint64_t>(kMaxRecordSize)) return -1;
  std::unique_ptr<uint8_t[]> image(
      GuardMemory<uint8_t*>(nullptr, [lead, length] { return new uint8_t[lead + length]; }));
  if (!image) return -1;
  std::memset(image.get(), 0, lead);
  image[0] = state_->info.recordHeadersOn ? kSyncHeaderSize : 0;
  if (length > 0) std::memcpy(image.get() + lead, body, length);
  return AppendRawRecord(image.get(), lead + length, 1, nullptr);
}

int CorvalinPDB::OpenPassword(char* buffer, size_t size) const {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (OpenAccessLevel(state_->info) != 1) return 0;
  const size_t n = strnlen(state_->info.accessPassword, sizeof state_->info.accessPassword);
  if (n >= size) return 0;
  std::memcpy(buffer, state_->info.accessPassword, n);
  buffer[n] = '\0';
  return 1;
}

}  // namespace corvalin
