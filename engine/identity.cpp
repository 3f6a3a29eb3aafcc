// Record identity: new record ids and sync headers, modification stamps, record keys and their
// comparisons. A record keeps its key (id, creation stamp, flags, serial) for all time, so two copies of a
// database can be matched record by record whatever order their records are in.
#include "identity.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "dates.h"
#include "engine_context.h"

namespace corvalin {

namespace {

// Offsets inside the 22-byte sync header (after the header-length byte of an image).
constexpr int kHeaderFlagsOffset = 11;

template <typename T>
void CopyKeyPart(const T& from, RecordKey* key) {
  std::memcpy(key->id, from.id, sizeof key->id);
  key->created = from.created;
  key->flags = from.flags;
  key->serial = from.serial;
}

template <typename A, typename B>
int KeyPartsDiffer(const A& a, const B& b) {
  if (a.serial != b.serial) return 1;
  if ((a.created & 0xFFFFFF) != (b.created & 0xFFFFFF)) return 1;
  return std::memcmp(a.id, b.id, sizeof a.id) != 0 ? 1 : 0;
}

const char* RecordIdTag() {
  const char* tag = Engine().profile.recordIdTag;
  return tag && std::strlen(tag) >= 5 ? tag : "cdwin";
}

// An id of the tag and two 15-bit random values: bytes 5 and 6 are the low and the high byte of the
// first, byte 7 the low byte of the second.
void PutRecordId(uint8_t id[8], const char* tag, int first, int second) {
  std::memcpy(id, tag, 5);
  first &= 0x7FFF;
  id[5] = static_cast<uint8_t>(first & 0xFF);
  id[6] = static_cast<uint8_t>(first >> 8);
  id[7] = static_cast<uint8_t>(second & 0xFF);
}

}  // namespace

void NewRecordId(uint8_t id[8]) {
  const int first = Engine().random->Next15();
  const int second = Engine().random->Next15();
  PutRecordId(id, RecordIdTag(), first, second);
}

void NewRecordId(RecordSyncHeader* header) { NewRecordId(header->id); }

void InitRecordSyncHeader(RecordSyncHeader* header, DbInfoRecord* info) {
  InitRecordSyncHeaderAt(header, info, MinuteStampNow());  // read once: created == modified
}

void InitRecordSyncHeaderAt(RecordSyncHeader* header, DbInfoRecord* info, uint32_t now) {
  *header = RecordSyncHeader{};
  header->serial = static_cast<uint16_t>(info->nextSerial);
  info->nextSerial++;
  header->created = now;
  header->modified = now;
  header->alarm = 0;
  header->flags = 0;
  NewRecordId(header->id);
}

void InitRecordSyncHeadersAt(RecordSyncHeader* const* headers, size_t n, DbInfoRecord* info, uint32_t now) {
  constexpr size_t kChunk = 128;  // headers per draw of random values
  int values[2 * kChunk];
  const char* tag = RecordIdTag();
  for (size_t done = 0; done < n;) {
    const size_t part = std::min(kChunk, n - done);
    Engine().random->Next15s(values, 2 * part);
    for (size_t k = 0; k < part; ++k) {
      RecordSyncHeader* header = headers[done + k];
      *header = RecordSyncHeader{};
      header->serial = static_cast<uint16_t>(info->nextSerial);
      info->nextSerial++;
      header->created = now;
      header->modified = now;
      PutRecordId(header->id, tag, values[2 * k], values[2 * k + 1]);
    }
    done += part;
  }
}

void InitPopupItemHeader(PopupItem* item, DbInfoRecord* info) {
  *item = PopupItem{};
  item->serial = static_cast<uint16_t>(info->nextSerial);
  info->nextSerial++;
  const uint32_t now = MinuteStampNow();
  item->created = now;
  item->modified = now;
  item->flags = 0;
  item->level = 0;
  item->textOffset = 0;
  NewRecordId(item->id);
}

void StampModified(RecordSyncHeader* header) { header->modified = MinuteStampNow(); }

void TouchModifiedStamp(PopupItem* item) { item->modified = MinuteStampNow(); }

void PutRecordSyncHeader(const RecordSyncHeader& header, uint8_t* image) {
  image[0] = kSyncHeaderSize;
  EncodeRecordSyncHeader(header, image + 1);
}

void SetEmptyRecordKey(RecordKey* key) {
  std::memset(key->id, 0xFF, sizeof key->id);
  key->created = 0;
  key->flags = 0;
  key->serial = 0;
}

int IsEmptyRecordKey(const RecordKey& key) {
  for (uint8_t b : key.id)
    if (b != 0xFF) return 0;
  return 1;
}

int RecordKeysDiffer(const RecordKey& a, const RecordKey& b) { return KeyPartsDiffer(a, b); }

int KeyDiffersFromHeader(const RecordKey& key, const RecordSyncHeader& header) {
  return KeyPartsDiffer(key, header);
}

void CopyRecordKey(const RecordKey& from, RecordKey* to) { CopyKeyPart(from, to); }

void RecordKeyOfHeader(const RecordSyncHeader& header, RecordKey* key) { CopyKeyPart(header, key); }

void RecordKeyOfItem(const PopupItem& item, RecordKey* key) { CopyKeyPart(item, key); }

// The key on file is the one DecodeRecordKey/EncodeRecordKey read and write: the first 14 bytes of an
// encoded sync header have the same layout.
int RecordKeyFromHeader(RecordKey* key, const uint8_t* bytes) { return DecodeRecordKey(key, bytes); }

int EncodeRecordKeyTo(const RecordKey& key, uint8_t* bytes) { return EncodeRecordKey(key, bytes); }

int HasSyncHeader(const uint8_t* image, uint32_t size) {
  return image && size >= 1u + kSyncHeaderSize && image[0] == kSyncHeaderSize ? 1 : 0;
}

int DecodeImageSyncHeader(const uint8_t* image, uint32_t size, RecordSyncHeader* header) {
  if (!HasSyncHeader(image, size)) return 0;
  DecodeRecordSyncHeader(header, image + 1);
  return 1;
}

int IsFieldEncrypted(const uint8_t* image, uint32_t size, int field, const DbInfoRecord& info) {
  if (field < 0 || field >= kFieldCount || !info.fields[field].encrypted) return 0;
  if (!HasSyncHeader(image, size)) return 0;
  return (image[1 + kHeaderFlagsOffset] & 0x20) ? 1 : 0;
}

int HasAlarm(const RecordSyncHeader& header) { return (header.alarm & 0xFFFFFF) != 0 ? 1 : 0; }

void SetAlarmRecordKey(const RecordSyncHeader& header, DbInfoRecord* info) {
  RecordKeyOfHeader(header, &info->alarmRecordKey);
}

int GetUInt16BE(uint16_t* value, const uint8_t* bytes) {
  *value = DecodeBE16(bytes);
  return 2;
}

int GetBigEndian16(int32_t* value, const uint8_t* bytes) {
  *value = static_cast<int16_t>(DecodeBE16(bytes));
  return 2;
}

int PutBigEndian16(uint16_t value, uint8_t* bytes) {
  EncodeBE16(bytes, value);
  return 2;
}

}  // namespace corvalin
