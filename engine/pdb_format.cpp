// Byte codecs of the database file container: the file header, record list entries, record sync
// headers, record keys, popup item headers and deleted entries, the header of a new database, and the
// bounded walk along the chained field lengths of a record image.
#include "pdb_format.h"

#include <cstring>

#include "bytes.h"
#include "engine_context.h"
#include "record_io.h"

namespace corvalin {

namespace {

// The encoding of the record key that opens the sync header and the popup item header (DecodeKeyPart).
template <typename T>
void EncodeKeyPart(const T& from, uint8_t* bytes) {
  // Layout shared by the record key, sync header and popup item header: id in bytes 0-7, created
  // as three low-byte-first bytes at 8-10, flags at 11 and a big-endian serial at 12-13, 14 bytes
  // in all.
  std::memcpy(bytes, from.id, 8);
  EncodeLE24(bytes + 8, from.created);
  bytes[11] = from.flags;
  EncodeBE16(bytes + 12, from.serial);
}

}  // namespace

int DecodePdbHeader(PdbHeader* header, const uint8_t* bytes) {
  std::memcpy(header->name, bytes, 32);
  // Forces a terminator even when all 32 name bytes on file are non-zero, so the name is at most
  // 31 characters in memory.
  header->name[31] = '\0';
  header->attributes = DecodeBE16(bytes + 32);
  header->version = DecodeBE16(bytes + 34);
  header->creationDate = DecodeBE32(bytes + 36);
  header->modificationDate = DecodeBE32(bytes + 40);
  header->lastBackupDate = DecodeBE32(bytes + 44);
  header->modificationNumber = DecodeBE32(bytes + 48);
  header->appInfoID = DecodeBE32(bytes + 52);
  header->sortInfoID = DecodeBE32(bytes + 56);
  header->type = DecodeBE32(bytes + 60);
  header->creator = DecodeBE32(bytes + 64);
  header->uniqueIDSeed = DecodeBE32(bytes + 68);
  header->nextRecordListID = DecodeBE32(bytes + 72);
  header->numRecords = DecodeBE16(bytes + 76);
  if (header->modificationDate < header->creationDate) header->creationDate = header->modificationDate;
  return kPdbHeaderSize;
}

int EncodePdbHeader(const PdbHeader& header, uint8_t* bytes) {
  std::memcpy(bytes, header.name, 32);
  // The clamp works on a local copy, so the caller's header keeps its own creation date while the
  // bytes get the earlier of the two dates.
  uint32_t created = header.creationDate;
  if (header.modificationDate < created) created = header.modificationDate;
  EncodeBE16(bytes + 32, header.attributes);
  EncodeBE16(bytes + 34, header.version);
  EncodeBE32(bytes + 36, created);
  EncodeBE32(bytes + 40, header.modificationDate);
  EncodeBE32(bytes + 44, header.lastBackupDate);
  EncodeBE32(bytes + 48, header.modificationNumber);
  EncodeBE32(bytes + 52, header.appInfoID);
  EncodeBE32(bytes + 56, header.sortInfoID);
  EncodeBE32(bytes + 60, header.type);
  EncodeBE32(bytes + 64, header.creator);
  EncodeBE32(bytes + 68, header.uniqueIDSeed);
  EncodeBE32(bytes + 72, header.nextRecordListID);
  EncodeBE16(bytes + 76, header.numRecords);
  return kPdbHeaderSize;
}

int DecodeRecordListEntry(RecordListEntry* entry, const uint8_t* bytes) {
  entry->offset = DecodeBE32(bytes);
  entry->attributes = bytes[4];
  ListEntryUniqueId(bytes, entry->uniqueId);
  return kRecordListEntrySize;
}

int EncodeRecordListEntry(const RecordListEntry& entry, uint8_t* bytes) {
  EncodeBE32(bytes, entry.offset);
  bytes[4] = entry.attributes;
  // Reverses memory order back to file order, the inverse of ListEntryUniqueId: uniqueId[0] lands
  // in byte 7.
  bytes[5] = entry.uniqueId[2];
  bytes[6] = entry.uniqueId[1];
  bytes[7] = entry.uniqueId[0];
  return kRecordListEntrySize;
}

int EncodeRecordSyncHeader(const RecordSyncHeader& header, uint8_t* bytes) {
  EncodeKeyPart(header, bytes);
  // The two minute stamps follow the 14-byte key at bytes 14-16 and 17-19, then the check byte and
  // the last byte fill the 22 bytes.
  EncodeLE24(bytes + 14, header.modified);
  EncodeLE24(bytes + 17, header.alarm);
  bytes[20] = header.checkByte;
  bytes[21] = header.lastByte;
  return kSyncHeaderSize;
}

// Encodes into a stack buffer so the whole header goes to the record stream in one PutBytes call.
void WriteRecordSyncHeader(const RecordSyncHeader& header, RecordIO& io) {
  uint8_t b[kSyncHeaderSize];
  EncodeRecordSyncHeader(header, b);
  io.PutBytes(b, kSyncHeaderSize);
}

int DecodeRecordKey(RecordKey* key, const uint8_t* bytes) {
  DecodeKeyPart(key, bytes);
  return kRecordKeySize;
}

int EncodeRecordKey(const RecordKey& key, uint8_t* bytes) {
  EncodeKeyPart(key, bytes);
  return kRecordKeySize;
}

int DecodePopupItemHeader(PopupItem* item, const uint8_t* bytes) {
  DecodeKeyPart(item, bytes);
  // After the key come the modification stamp at 14-16, the level byte at 17 and a big-endian text
  // offset at 18-19.
  item->modified = DecodeLE24(bytes + 14);
  item->level = bytes[17];
  item->textOffset = DecodeBE16(bytes + 18);
  return kPopupItemHeaderSize;
}

int EncodePopupItemHeader(const PopupItem& item, uint8_t* bytes) {
  EncodeKeyPart(item, bytes);
  EncodeLE24(bytes + 14, item.modified);
  bytes[17] = item.level;
  EncodeBE16(bytes + 18, item.textOffset);
  return kPopupItemHeaderSize;
}

int EncodeDeletedEntry(const DeletedEntry& entry, uint8_t* bytes) {
  // Unlike the key layout, byte 11 is not a flags byte: the deletion stamp takes bytes 11-13, and
  // the serial still sits at 14-15.
  std::memcpy(bytes, entry.id, 8);
  EncodeLE24(bytes + 8, entry.created);
  EncodeLE24(bytes + 11, entry.stamp);
  EncodeBE16(bytes + 14, entry.serial);
  return kDeletedEntrySize;
}

int DecodeDeletedEntry(DeletedEntry* entry, const uint8_t* bytes) {
  std::memcpy(entry->id, bytes, 8);
  entry->created = DecodeLE24(bytes + 8);
  entry->stamp = DecodeLE24(bytes + 11);
  entry->serial = DecodeBE16(bytes + 14);
  return kDeletedEntrySize;
}

void InitPdbHeader(const char* name, PdbHeader* header) {
  *header = PdbHeader{};
  if (name) {
    size_t n = std::strlen(name);
    // Keeps at most 31 bytes, so the zero byte left by the reset at the start stays as the
    // terminator.
    if (n > sizeof header->name - 1) n = sizeof header->name - 1;
    std::memcpy(header->name, name, n);
  }
  header->attributes = 8;
  header->version = 0;
  header->creationDate = kNewDatabaseCreationDate;
  header->modificationDate = 893970435;
  header->lastBackupDate = 0;
  header->modificationNumber = 86;
  header->appInfoID = 416;
  header->sortInfoID = 0;
  // The type follows the engine profile, while the creator is the same in both cases.
  header->type = Engine().profile.typeIsCreator ? kCreatorCrvl : kTypeDATA;
  header->creator = kCreatorCrvl;
  header->uniqueIDSeed = 0;
  header->nextRecordListID = 0;
  header->numRecords = 0;
}

int FieldListStart(const uint8_t* image) {
  if (image[0] == 0) return 1;
  if (image[0] == 1) return Engine().profile.headerByte1FieldStart;
  // Any other header byte counts as the length of a header that follows it: with 22 the field list
  // starts at byte 23.
  return image[0] + 1;
}

int FieldOffsetAndLength(int field, const uint8_t* image, uint32_t imageSize, int* length) {
  *length = 0;
  // The length is zeroed first, so every -1 return also reports length 0.
  if (!image || imageSize == 0 || field < 0 || field >= kFieldCount) return -1;
  // Positions are 64-bit so that pos + len cannot wrap, even when imageSize is kImageSizeNotGiven.
  uint64_t pos = static_cast<uint64_t>(FieldListStart(image));
  for (int k = 0;; ++k) {
    if (pos + 2 > imageSize) return -1;
    uint16_t len = DecodeLE16(image + pos);
    if (len == 0xFFFF) return -1;
    // Trace with image {0, 3,0, a,b,c, 2,0, x,y} and size 10: field 0 has value 3 and length 3,
    // pos moves to 6, and field 1 gives value 8 and length 2, since 8 + 2 does not exceed 10.
    uint64_t value = pos + 2;
    if (value + len > imageSize) return -1;
    if (k == field) {
      *length = len;
      return static_cast<int>(value);
    }
    pos = value + len;
  }
}

void FieldOffsetsAndLengths(const uint8_t* image, uint32_t imageSize, int count, int* offsets, int* lengths) {
  // Entries at index 100 and beyond are left untouched. The caller's arrays must hold count
  // entries.
  if (count > kFieldCount) count = kFieldCount;
  int k = 0;
  if (image && imageSize > 0) {
    uint64_t pos = static_cast<uint64_t>(FieldListStart(image));
    for (; k < count; ++k) {
      if (pos + 2 > imageSize) break;
      const uint16_t len = DecodeLE16(image + pos);
      const uint64_t value = pos + 2;
      if (len == 0xFFFF || value + len > imageSize) break;
      offsets[k] = static_cast<int>(value);
      lengths[k] = len;
      pos = value + len;
    }
  }
  // Fills every slot the walk did not reach, which is every slot when the image is null or empty.
  for (; k < count; ++k) {
    offsets[k] = -1;
    lengths[k] = 0;
  }
}

int FieldOffsetInRecord(int field, const uint8_t* image, uint32_t imageSize) {
  int length = 0;
  return FieldOffsetAndLength(field, image, imageSize, &length);
}

int FieldLengthInRecord(const uint8_t* image, uint32_t imageSize, int field) {
  int length = 0;
  // The offset is discarded, so a missing field and an empty field both give 0.
  FieldOffsetAndLength(field, image, imageSize, &length);
  return length;
}

}  // namespace corvalin
