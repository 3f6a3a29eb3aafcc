// The public record doors (corvalin_pdb.h, "Record writers: the doors"): each judges the values it
// stores new by the rule of given values (value_judge.h), then stores through the raw writer.
#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "engine_context.h"
#include "file_system.h"
#include "given_values.h"
#include "internal/database_state.h"
#include "internal/field_bytes.h"
#include "internal/record_access.h"
#include "record_image.h"
#include "value_judge.h"

namespace corvalin {

namespace {

// True, the sentence traced and given back, when the judge refused a value; false (the refusal emptied)
// when not.
bool Refused(const char* door, const std::string& why, std::string* refusal) {
  // The reason is copied to refusal even when empty, which overwrites any earlier text; only a
  // non-empty reason is logged.
  if (refusal) *refusal = why;
  if (why.empty()) return false;
  CorvalinPDB::LogError("%s: value refused: %s", door, why.c_str());
  return true;
}

// The fields that `source` defines as `target` does (the same type; a Float the same decimals): their
// values come as the source's stored bytes.
std::bitset<kFieldCount> DefinedAlike(const DbInfoRecord& target, const DbInfoRecord& source) {
  // Fields are compared index by index: the same type, and for Float the same decimals, e.g. a
  // Float with 2 decimals against one with 3 is not alike.
  std::bitset<kFieldCount> alike;
  for (int j = 0; j < kFieldCount; ++j) {
    const FieldDefinition& t = target.fields[j];
    const FieldDefinition& s = source.fields[j];
    alike[static_cast<size_t>(j)] =
        t.type == s.type && (t.type != kFieldFloat || FloatDecimalsOf(t) == FloatDecimalsOf(s));
  }
  return alike;
}

// An image of a field list behind `lead` (its first `leadSize` bytes), as the record will hold it.
bool WithLead(const uint8_t* lead, uint32_t leadSize, const uint8_t* body, uint32_t length, std::vector<uint8_t>* image) {
  // A failed allocation during the copy gives false.
  return GuardMemory(false, [&] {
    image->assign(lead, lead + leadSize);
    if (length > 0) image->insert(image->end(), body, body + length);
    return true;
  });
}

}  // namespace

int CorvalinPDB::AddRecordEx(uint8_t* buffer, int newHeader, std::string* refusal) {
  if (refusal) refusal->clear();
  if (!buffer) return 0;
  std::vector<uint8_t> image;
  // The buffer is packed only to judge its values as the stored record would hold them;
  // AddRecordAsGiven then stores from the buffer itself.
  if (!GuardMemory(false, [&] {
        image.resize(PackedRecordSize(buffer, state_->info));
        return true;
      }))
    return 0;
  // A packed size of 0 refuses the add with 0.
  if (image.empty()) return 0;
  PackRecordImage(image.data(), buffer, state_->info);
  if (Refused("AddRecord", JudgeRecordValues(state_->info, image.data(), static_cast<uint32_t>(image.size())), refusal))
    return 0;
  return AddRecordAsGiven(buffer, newHeader);
}

int CorvalinPDB::AppendRecordImage(const uint8_t* image, uint32_t size, int assign, const uint8_t* uniqueId,
                                   std::string* refusal) {
  // Refused assigns refusal itself, so this door needs no clear first.
  if (Refused("AppendRecordImage", JudgeRecordValues(state_->info, image, size), refusal)) return -1;
  return AppendRawRecord(image, size, assign, uniqueId);
}

int CorvalinPDB::AppendRecordValues(const uint8_t* body, uint32_t length, std::string* refusal) {
  if (refusal) refusal->clear();
  if (!body && length > 0) return -1;
  static const uint8_t kNoHeader[1] = {0};  // a new record's header is fresh: nothing of it is enciphered
  std::vector<uint8_t> image;
  // Judged behind a one-byte lead without a header, but stored by AppendRecordBody, which builds
  // its own lead.
  if (!WithLead(kNoHeader, 1, body, length, &image)) return -1;
  if (Refused("AppendRecordValues",
              JudgeRecordValues(state_->info, image.data(), static_cast<uint32_t>(image.size())), refusal))
    return -1;
  return AppendRecordBody(body, length);
}

bool CorvalinPDB::ReplaceRecordValues(uint32_t i, const uint8_t* body, uint32_t length, std::string* refusal) {
  if (refusal) refusal->clear();
  uint32_t size = 0;
  const uint8_t* stored = GetRecordImage(i, &size);
  if (!stored || (!body && length > 0)) return false;
  // The stored lead is kept and only the new body is judged behind it; held passes the stored
  // image to the judge.
  const uint32_t lead = RecordBodyOffset(stored, size);
  std::vector<uint8_t> image;
  if (lead == 0 || !WithLead(stored, lead, body, length, &image)) return false;
  HeldValues held;
  held.image = stored;
  held.size = size;
  if (Refused("ReplaceRecordValues",
              JudgeRecordValues(state_->info, image.data(), static_cast<uint32_t>(image.size()), held), refusal))
    return false;
  return ReplaceRecordBody(i, body, length);
}

bool CorvalinPDB::TakeRecordImage(uint32_t i, const uint8_t* image, uint32_t size, std::string* refusal) {
  HeldValues held;
  held.image = GetRecordImage(i, &held.size);
  if (Refused("TakeRecordImage", JudgeRecordValues(state_->info, image, size, held), refusal)) return false;
  return ReplaceRecordData(i, image, size);
}

int CorvalinPDB::AppendRecordFrom(const CorvalinPDB& source, uint32_t record, int assign, std::string* refusal) {
  if (refusal) refusal->clear();
  uint32_t size = 0;
  const uint8_t* image = source.GetRecordImage(record, &size);
  if (!image) return -1;
  // Fields defined alike in both databases are passed to the judge as carried.
  const std::bitset<kFieldCount> alike = DefinedAlike(state_->info, source.State().info);
  HeldValues held;
  held.carried = &alike;
  if (Refused("AppendRecordImage", JudgeRecordValues(state_->info, image, size, held), refusal)) return -1;
  // An image from another database is appended as it stands.
  if (&source != this) return AppendRawRecord(image, size, assign, nullptr);
  // The source's image moves when its own table grows: a copy is appended.
  std::vector<uint8_t> copy;
  if (!GuardMemory(false, [&] {
        copy.assign(image, image + size);
        return true;
      }))
    return -1;
  return AppendRawRecord(copy.data(), size, assign, nullptr);
}

bool CorvalinPDB::TakeRecordFrom(uint32_t i, const CorvalinPDB& source, uint32_t record, std::string* refusal) {
  if (refusal) refusal->clear();
  uint32_t size = 0;
  const uint8_t* image = source.GetRecordImage(record, &size);
  if (!image) return false;
  const std::bitset<kFieldCount> alike = DefinedAlike(state_->info, source.State().info);
  HeldValues held;
  held.image = GetRecordImage(i, &held.size);
  held.carried = &alike;
  if (Refused("TakeRecordImage", JudgeRecordValues(state_->info, image, size, held), refusal)) return false;
  return ReplaceRecordData(i, image, size);
}

int CorvalinPDB::AppendRecordFromFile(ReadableFile& file, uint64_t offset, uint32_t length) {
  // A length of 0 or above kMaxRecordSize is refused before any read. The image read is appended
  // without judging, and with assign 0.
  if (length == 0 || length > static_cast<uint32_t>(kMaxRecordSize)) return -1;
  std::vector<uint8_t> image;
  if (!GuardMemory(false, [&] {
        image.resize(length);
        return true;
      }))
    return -1;
  // A nonzero result from ReadWholeAt gives -1 and nothing is appended.
  if (ReadWholeAt(file, offset, image.data(), length) != 0) return -1;
  return AppendRawRecord(image.data(), length, 0, nullptr);
}

// The AsStored functions go straight to RecordAccess without judging any value.
int AddRecordAsStored(CorvalinPDB& db, uint8_t* buffer, int newHeader) { return RecordAccess::Add(db, buffer, newHeader); }

int AppendRecordValuesAsStored(CorvalinPDB& db, const uint8_t* body, uint32_t length) {
  if (!body && length > 0) return -1;
  // The lead AppendRecordValues gives a new record: room for the header that the append writes, or a 0.
  const uint32_t lead = db.State().info.recordHeadersOn ? 1 + kSyncHeaderSize : 1;
  std::vector<uint8_t> image;
  if (!GuardMemory(false, [&] {
        image.assign(lead, 0);
        if (length > 0) image.insert(image.end(), body, body + length);
        return true;
      }))
    return -1;
  // The first byte holds lead - 1: kSyncHeaderSize with headers on, 0 without.
  image[0] = static_cast<uint8_t>(lead - 1);
  // Appended with assign 1 and no given unique id.
  return RecordAccess::AppendImage(db, image.data(), static_cast<uint32_t>(image.size()), 1, nullptr);
}

int AppendRecordImageAsStored(CorvalinPDB& db, const uint8_t* image, uint32_t size, int assign, const uint8_t* uniqueId) {
  return RecordAccess::AppendImage(db, image, size, assign, uniqueId);
}

bool TakeRecordImageAsStored(CorvalinPDB& db, uint32_t i, const uint8_t* image, uint32_t size) {
  return RecordAccess::ReplaceImage(db, i, image, size);
}

bool ReplaceRecordValuesAsStored(CorvalinPDB& db, uint32_t i, const uint8_t* body, uint32_t length) {
  return RecordAccess::ReplaceBody(db, i, body, length);
}

}  // namespace corvalin
