// Storing a buffer over its record with the stored bytes of every value the buffer did not change.
#include "kept_values.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "identity.h"
#include "internal/record_access.h"
#include "record_image.h"
#include "value_judge.h"

namespace corvalin {

namespace {

std::vector<uint8_t> Packed(const uint8_t* buffer, const DbInfoRecord& info) {
  std::vector<uint8_t> image(PackedRecordSize(buffer, info));
  if (!image.empty()) PackRecordImage(image.data(), buffer, info);
  return image;
}

bool SameBytes(const uint8_t* a, int aLength, const uint8_t* b, int bLength) {
  return aLength == bLength && (aLength == 0 || std::memcmp(a, b, static_cast<size_t>(aLength)) == 0);
}

// Whether a stored image may hold a value that its own expansion would not pack back as stored: a
// text longer than its slot or with bytes after its terminator, a fixed-size value of another size, a
// one-byte Image, a value in a field without a slot, a Linked value, an enciphered record. False is
// certain (the store is PutRecord's); true only sends the record through the full comparison.
bool MayHoldMoreThanABuffer(const uint8_t* stored, uint32_t storedSize, const DbInfoRecord& info) {
  if (info.recordHeadersOn && stored[0] == kSyncHeaderSize && storedSize >= 1 + kSyncHeaderSize) {
    RecordSyncHeader header;
    DecodeRecordSyncHeader(&header, stored + 1);
    if (header.flags & 0x20) return true;  // enciphered values
  }
  int offset[kFieldCount], length[kFieldCount];
  FieldOffsetsAndLengths(stored, storedSize, kFieldCount, offset, length);
  for (int j = 0; j < kFieldCount && offset[j] >= 0; ++j) {
    const uint8_t* value = stored + offset[j];
    const int n = length[j];
    const int slot = FieldDataLength(j, info);
    switch (info.fields[j].type) {
      case kFieldText:
      case kFieldDbPopup:
      case kFieldNote:
      case kFieldFloat:
      case kFieldCalculated:
      case kFieldConditional:
        if (n > slot || (n > 0 && std::memchr(value, 0, static_cast<size_t>(n)) != value + n - 1)) return true;
        break;
      case kFieldImage:
        if (n != slot && !(n == 1 && value[0] == 0)) return true;
        if (n == slot && value[0] == 0) return true;
        break;
      case kFieldLinked: return true;
      case kFieldRelationship:  // packed without a value
        if (n != 0) return true;
        break;
      default:
        if (n != slot) return true;
        break;
    }
  }
  return false;
}

}  // namespace

bool KeptRecordBody(const CorvalinPDB& db, const uint8_t* buffer, const uint8_t* stored, uint32_t storedSize,
                    const FieldMask& fromBuffer, std::vector<uint8_t>* body) {
  body->clear();
  if (!buffer) return false;
  const DbInfoRecord& info = db.GetInfo();
  const std::vector<uint8_t> fresh = Packed(buffer, info);
  if (fresh.empty()) return false;
  const uint32_t lead = RecordBodyOffset(fresh.data(), static_cast<uint32_t>(fresh.size()));
  int freshOffset[kFieldCount], freshLength[kFieldCount];
  FieldOffsetsAndLengths(fresh.data(), static_cast<uint32_t>(fresh.size()), kFieldCount, freshOffset, freshLength);
  bool kept = false;
  if (stored && storedSize > 0) {
    // What a store of the stored record's own expansion would write: a field the buffer packs the same
    // way holds the stored value, as far as a buffer can hold it.
    const uint32_t full = db.FullRecordSize();
    std::unique_ptr<uint8_t[]> expanded(new (std::nothrow) uint8_t[full]);
    if (expanded) {
      InitAndExpandRecordImage(stored, storedSize, expanded.get(), info);
      const std::vector<uint8_t> asRead = Packed(expanded.get(), info);
      int readOffset[kFieldCount], readLength[kFieldCount], storedOffset[kFieldCount], storedLength[kFieldCount];
      FieldOffsetsAndLengths(asRead.data(), static_cast<uint32_t>(asRead.size()), kFieldCount, readOffset,
                             readLength);
      FieldOffsetsAndLengths(stored, storedSize, kFieldCount, storedOffset, storedLength);
      uint32_t end = lead;
      for (int j = 0; j < kFieldCount && freshOffset[j] >= 0; ++j) {
        const uint8_t* value = fresh.data() + freshOffset[j];
        int length = freshLength[j];
        if (!fromBuffer[j] && readOffset[j] >= 0 && storedOffset[j] >= 0 &&
            SameBytes(value, length, asRead.data() + readOffset[j], readLength[j]) &&
            !SameBytes(value, length, stored + storedOffset[j], storedLength[j])) {
          value = stored + storedOffset[j];
          length = storedLength[j];
          kept = true;
        }
        uint8_t word[2];
        EncodeLE16(word, static_cast<uint16_t>(length));
        body->insert(body->end(), word, word + 2);
        body->insert(body->end(), value, value + length);
        end = static_cast<uint32_t>(freshOffset[j] + freshLength[j]);
      }
      // The end mark of a list that stops before field 99.
      if (kept) body->insert(body->end(), fresh.begin() + end, fresh.end());
    }
  }
  if (!kept) body->assign(fresh.begin() + lead, fresh.end());
  return kept;
}

int PutRecordKeepingValues(CorvalinPDB& db, uint32_t* index, const uint8_t* buffer, int resort, int stamp,
                           const FieldMask& fromBuffer, const uint8_t* source, uint32_t sourceSize,
                           std::string* refusal) {
  if (refusal) refusal->clear();
  if (!index || !buffer) return 0;
  const DbInfoRecord& info = db.GetInfo();
  // The record as it holds its values now (none when appending): a value stored with its bytes, or with
  // those of `source`, is kept as it is; every other value is judged by the rule.
  uint32_t heldSize = 0;
  const uint8_t* heldImage = *index != kAppendIndex ? db.GetRecordImage(*index, &heldSize) : nullptr;
  uint32_t storedSize = sourceSize;
  const uint8_t* image = source;
  if (!image) image = heldImage, storedSize = heldSize;
  const std::vector<uint8_t> fresh = Packed(buffer, info);
  if (fresh.empty()) return 0;
  // The body kept from the stored image where the buffer could not hold a value whole; most records hold
  // nothing a buffer cannot, and take PutRecord's own way.
  std::vector<uint8_t> stored, body;
  bool kept = false;
  if (image && storedSize > 0 && MayHoldMoreThanABuffer(image, storedSize, info)) {
    // The stored image goes when PutRecord replaces it: the body is made first.
    stored.assign(image, image + storedSize);
    kept = KeptRecordBody(db, buffer, stored.data(), storedSize, fromBuffer, &body);
  }
  const uint64_t lead = RecordBodyOffset(fresh.data(), static_cast<uint32_t>(fresh.size()));
  {
    std::vector<uint8_t> judged;
    if (kept) {
      judged.assign(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(lead));
      judged.insert(judged.end(), body.begin(), body.end());
    }
    const std::vector<uint8_t>& whole = kept ? judged : fresh;
    HeldValues held;
    held.image = heldImage;
    held.size = heldSize;
    held.also = source;
    held.alsoSize = source ? sourceSize : 0;
    const std::string why = JudgeRecordValues(info, whole.data(), static_cast<uint32_t>(whole.size()), held);
    if (!why.empty()) {
      CorvalinPDB::LogError("PutRecordKeepingValues: value refused: %s", why.c_str());
      if (refusal) *refusal = why;
      return 0;
    }
  }
  if (!kept) return RecordAccess::Put(db, index, buffer, resort, stamp);
  if (lead + body.size() > static_cast<uint64_t>(kMaxRecordSize)) return 0;
  uint32_t position = *index;
  if (RecordAccess::Put(db, &position, buffer, resort, stamp) != 1) return 0;
  if (!RecordAccess::ReplaceBody(db, position, body.data(), static_cast<uint32_t>(body.size()))) {
    // Out of memory for the whole record: a stored record comes back as it was, an appended one goes.
    if (*index == kAppendIndex) {
      db.DeleteRecord(position, 0);
    } else {
      RecordAccess::ReplaceImage(db, position, stored.data(), storedSize);
      db.MarkRecordDirty(position);
    }
    return 0;
  }
  *index = position;
  return 1;
}

bool NoteWholeText(const DbInfoRecord& info, int field, const char* text, const uint8_t* buffer,
                   std::vector<WholeText>* whole) {
  if (!text || !buffer || field < 0 || field >= kFieldCount) return false;
  const FieldDefinition& f = info.fields[field];
  if ((f.type != kFieldText && f.type != kFieldNote && f.type != kFieldDbPopup) || f.encrypted) return false;
  const int slot = FieldDataLength(field, info);
  const int at = FieldSlotOffset(field, info);
  if (slot <= 0 || at < 0) return false;
  const size_t length = std::strlen(text);
  const size_t held = strnlen(reinterpret_cast<const char*>(buffer + at), static_cast<size_t>(slot));
  if (held >= length) return false;
  whole->push_back({field, std::string(text, length)});
  return true;
}

int AppendRecordWithWholeTexts(CorvalinPDB& db, uint32_t* index, const uint8_t* buffer, int resort, int stamp,
                               const std::vector<WholeText>& whole) {
  if (!index || !buffer) return 0;
  *index = kAppendIndex;
  if (whole.empty()) return RecordAccess::Put(db, index, buffer, resort, stamp);
  // The record is refused before anything is stored when its whole values would not fit.
  const std::vector<uint8_t> fresh = Packed(buffer, db.GetInfo());
  if (fresh.empty()) return 0;
  int offset[kFieldCount], length[kFieldCount];
  FieldOffsetsAndLengths(fresh.data(), static_cast<uint32_t>(fresh.size()), kFieldCount, offset, length);
  uint64_t size = fresh.size();
  for (const WholeText& w : whole) {
    if (w.field < 0 || w.field >= kFieldCount || offset[w.field] < 0) return 0;
    size = size - static_cast<uint64_t>(length[w.field]) + w.text.size() + 1;
  }
  if (size > static_cast<uint64_t>(kMaxRecordSize)) return 0;
  // Stored as the buffer packs (sorted and stamped), then its field list takes the whole values.
  uint32_t position = kAppendIndex;
  if (RecordAccess::Put(db, &position, buffer, resort, stamp) != 1) return 0;
  uint32_t storedSize = 0;
  const uint8_t* stored = db.GetRecordImage(position, &storedSize);
  const uint32_t lead = RecordBodyOffset(stored, storedSize);
  int at[kFieldCount], n[kFieldCount];
  FieldOffsetsAndLengths(stored, storedSize, kFieldCount, at, n);
  std::vector<uint8_t> body;
  size_t end = lead;
  for (int j = 0; j < kFieldCount && at[j] >= 0; ++j) {
    const uint8_t* value = stored + at[j];
    size_t count = static_cast<size_t>(n[j]);
    for (const WholeText& w : whole)
      if (w.field == j) value = reinterpret_cast<const uint8_t*>(w.text.c_str()), count = w.text.size() + 1;
    uint8_t word[2];
    EncodeLE16(word, static_cast<uint16_t>(count));
    body.insert(body.end(), word, word + 2);
    body.insert(body.end(), value, value + count);
    end = static_cast<size_t>(at[j] + n[j]);
  }
  body.insert(body.end(), stored + end, stored + storedSize);  // the end mark
  if (!RecordAccess::ReplaceBody(db, position, body.data(), static_cast<uint32_t>(body.size()))) {
    db.DeleteRecord(position, 0);  // out of memory for the whole record: the record goes
    return 0;
  }
  *index = position;
  return 1;
}

}  // namespace corvalin
