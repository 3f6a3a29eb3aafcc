// The database file container: the 78-byte file header, record list entries, the 22-byte record sync
// header, record keys, popup item headers and deleted entries, with their byte codecs, and the walk
// that finds a field's value inside a record image.
//
// In memory the minute stamps are plain numbers (24 bits used); on file they are three bytes, low byte
// first. Serials are big-endian on file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bytes.h"

namespace corvalin {

class RecordIO;

constexpr uint32_t kCreatorCrvl = 0x4372766C;  // 'Crvl'
constexpr uint32_t kTypeDATA = 0x44415441;     // 'DATA'
constexpr int kPdbHeaderSize = 78;
constexpr int kRecordListEntrySize = 8;
constexpr int kSyncHeaderSize = 22;
constexpr int kRecordKeySize = 14;
constexpr int kPopupItemHeaderSize = 20;
constexpr int kDeletedEntrySize = 16;
// The record list attribute bit of a record its writer marked deleted (kept for a synchronisation).
constexpr uint8_t kRecordDeletedAttribute = 0x80;
constexpr int kMaxRecordSize = 65535;
constexpr int kFirstDataRecord = 102;   // PDB record number of data record 0
constexpr int kDeletedLogRecord = 101;  // PDB record number of the deleted-record log
constexpr int kFieldCount = 100;

// The 78-byte file header (big-endian on file).
struct PdbHeader {
  char name[32] = {};
  uint16_t attributes = 0;
  uint16_t version = 0;
  uint32_t creationDate = 0;
  uint32_t modificationDate = 0;
  uint32_t lastBackupDate = 0;
  uint32_t modificationNumber = 0;
  uint32_t appInfoID = 0;
  uint32_t sortInfoID = 0;
  uint32_t type = 0;     // four characters as a big-endian number
  uint32_t creator = 0;  // four characters as a big-endian number
  uint32_t uniqueIDSeed = 0;
  uint32_t nextRecordListID = 0;
  uint16_t numRecords = 0;
};

// One 8-byte record list entry. The unique id is low byte first in memory (high byte first on file).
struct RecordListEntry {
  uint32_t offset = 0;
  uint8_t attributes = 0;
  uint8_t uniqueId[3] = {};
};

// The 22-byte header that follows header byte 22 of a record image.
struct RecordSyncHeader {
  uint8_t id[8] = {};     // 5-byte origin tag and 3 random bytes
  uint32_t created = 0;   // minute stamp since 2000
  uint8_t flags = 0;      // 0x20 encrypted field values; record 0: 0x10 password-encrypted database
  uint16_t serial = 0;
  uint32_t modified = 0;  // minute stamp
  uint32_t alarm = 0;     // minute stamp, 0 = no alarm
  uint8_t checkByte = 0;  // check byte of the plain values of an encrypted record
  uint8_t lastByte = 0;   // written back as read
};

// The 14-byte identity of a record or popup item.
struct RecordKey {
  uint8_t id[8] = {};
  uint32_t created = 0;
  uint8_t flags = 0;
  uint16_t serial = 0;
};

// A popup item header (20 bytes on file); its first four members form the item's RecordKey.
struct PopupItem {
  uint8_t id[8] = {};
  uint32_t created = 0;
  uint8_t flags = 0;
  uint16_t serial = 0;
  uint32_t modified = 0;
  uint8_t level = 0;
  uint16_t textOffset = 0;
};

// A 16-byte entry of the deleted-record log and of the deleted-item logs.
struct DeletedEntry {
  uint8_t id[8] = {};
  uint32_t created = 0;
  uint32_t stamp = 0;  // modification stamp when deleted
  uint16_t serial = 0;
};

// The unique id of a record list entry on file (its last three bytes, high byte first), low byte first
// as it is held in memory.
inline void ListEntryUniqueId(const uint8_t* entry, uint8_t uniqueId[3]) {
  uniqueId[0] = entry[7];
  uniqueId[1] = entry[6];
  uniqueId[2] = entry[5];
}

// The 14-byte record key (id, created, flags, serial) that also opens the sync header and the popup
// item header: the three share this layout.
template <typename T>
void DecodeKeyPart(T* to, const uint8_t* bytes) {
  std::memcpy(to->id, bytes, 8);
  to->created = DecodeLE24(bytes + 8);
  to->flags = bytes[11];
  to->serial = DecodeBE16(bytes + 12);
}

// Header codecs. Decode/Encode work on bytes at the given place.
// Returns 22. Inline: Open decodes one per record.
inline int DecodeRecordSyncHeader(RecordSyncHeader* header, const uint8_t* bytes) {
  // Decoded from a copy (the header's byte stores could otherwise be taken to change the bytes, which
  // would then be read one at a time), each 3-byte stamp after the key as the low part of a 4-byte read
  // inside it.
  uint8_t b[kSyncHeaderSize];
  std::memcpy(b, bytes, sizeof b);
  DecodeKeyPart(header, b);
  header->modified = DecodeLE32(b + 14) & 0xFFFFFF;
  header->alarm = DecodeLE32(b + 17) & 0xFFFFFF;
  header->checkByte = b[20];
  header->lastByte = b[21];
  return kSyncHeaderSize;
}
int EncodeRecordSyncHeader(const RecordSyncHeader& header, uint8_t* bytes);  // returns 22
void WriteRecordSyncHeader(const RecordSyncHeader& header, RecordIO& io);
int DecodeRecordKey(RecordKey* key, const uint8_t* bytes);  // returns 14
int EncodeRecordKey(const RecordKey& key, uint8_t* bytes);  // returns 14
int DecodePopupItemHeader(PopupItem* item, const uint8_t* bytes);  // returns 20
int EncodePopupItemHeader(const PopupItem& item, uint8_t* bytes);  // returns 20
int EncodeDeletedEntry(const DeletedEntry& entry, uint8_t* bytes);  // returns 16
int DecodeDeletedEntry(DeletedEntry* entry, const uint8_t* bytes);  // returns 16

// The 78-byte file header. Both directions move a creation date later than the modification date back
// to the modification date; the decoder also ends the name at its 32nd byte.
int DecodePdbHeader(PdbHeader* header, const uint8_t* bytes);  // returns 78
int EncodePdbHeader(const PdbHeader& header, uint8_t* bytes);  // returns 78
// One 8-byte record list entry (the unique id is reversed between file and memory order).
int DecodeRecordListEntry(RecordListEntry* entry, const uint8_t* bytes);  // returns 8
int EncodeRecordListEntry(const RecordListEntry& entry, uint8_t* bytes);  // returns 8

// The header of a new database with the given name (type "DATA", or the creator in the tool builds).
void InitPdbHeader(const char* name, PdbHeader* header);
// The creation date of that header (30 April 1998): a database's first save replaces it with its time.
inline constexpr uint32_t kNewDatabaseCreationDate = 893970430;

// Field lookup in a record image (packed or full-size: both chain 16-bit low-byte-first lengths).
// These walks are bounded by imageSize: a length that runs past the image means "does not exist", as
// does a field number outside 0-99.
// Image size argument meaning "not given": the walk ends at the end mark or after field 99.
inline constexpr uint32_t kImageSizeNotGiven = 0xFFFFFFFF;
int FieldOffsetInRecord(int field, const uint8_t* image, uint32_t imageSize);
int FieldOffsetAndLength(int field, const uint8_t* image, uint32_t imageSize, int* length);
int FieldLengthInRecord(const uint8_t* image, uint32_t imageSize, int field);
// FieldOffsetAndLength of fields 0 to count - 1 in one walk: offsets[j] -1 (and lengths[j] 0) for a field
// the image does not hold.
void FieldOffsetsAndLengths(const uint8_t* image, uint32_t imageSize, int count, int* offsets, int* lengths);
// Where the field list of an image starts, by its header byte (0, 1 or 22); the image holds at least
// one byte.
int FieldListStart(const uint8_t* image);

}  // namespace corvalin
