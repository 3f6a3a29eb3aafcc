// Storing a buffer over its record with the stored bytes of every value the buffer did not change.
#include "kept_values.h"

#include <cstring>
#include <memory>
#include <new>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "identity.h"
#include "internal/record_access.h"
#include "record_image.h"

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
                           const FieldMask& fromBuffer, const uint8_t* source, uint32_t sourceSize) {
  if (!index || !buffer) return 0;
  uint32_t storedSize = sourceSize;
  const uint8_t* image = source;
  if (!image) image = *index < db.GetRecordCount() ? db.GetRecordImage(*index, &storedSize) : nullptr;
  if (!image || storedSize == 0) return RecordAccess::Put(db, index, buffer, resort, stamp);
  // Most records hold nothing a buffer cannot: they take PutRecord's own way.
  if (!MayHoldMoreThanABuffer(image, storedSize, db.GetInfo())) return RecordAccess::Put(db, index, buffer, resort, stamp);
  // The stored image goes when PutRecord replaces it: the body is made first.
  const std::vector<uint8_t> stored(image, image + storedSize);
  std::vector<uint8_t> body;
  if (!KeptRecordBody(db, buffer, stored.data(), storedSize, fromBuffer, &body))
    return RecordAccess::Put(db, index, buffer, resort, stamp);
  const std::vector<uint8_t> fresh = Packed(buffer, db.GetInfo());
  const uint64_t lead = RecordBodyOffset(fresh.data(), static_cast<uint32_t>(fresh.size()));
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

}  // namespace corvalin
