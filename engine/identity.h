// Record identity: new record ids and sync headers, modification stamps, record keys and their
// comparisons. Records of two copies of a database are matched by these, not by position.
#pragma once

#include <cstdint>

#include "db_info.h"
#include "pdb_format.h"

namespace corvalin {

// Writes the origin tag ("cdwin" on the desktop, "pdblb" in the tool and handheld builds) and three
// random bytes into id[0..7]; byte 6 never exceeds 127.
void NewRecordId(uint8_t id[8]);
void NewRecordId(RecordSyncHeader* header);
// A new header: serial from info->nextSerial (which advances), created = modified = the minute stamp of
// now, alarm 0, flags 0, new id.
void InitRecordSyncHeader(RecordSyncHeader* header, DbInfoRecord* info);
// The same with the minute stamp given (MinuteStampNow read once for many headers made together).
void InitRecordSyncHeaderAt(RecordSyncHeader* header, DbInfoRecord* info, uint32_t stamp);
// The same for n headers made together, in order (serials and random values as n calls would give them).
void InitRecordSyncHeadersAt(RecordSyncHeader* const* headers, size_t n, DbInfoRecord* info, uint32_t stamp);
// The same for a popup item header (level 0, text offset 0).
void InitPopupItemHeader(PopupItem* item, DbInfoRecord* info);
// modified = the minute stamp of now.
void StampModified(RecordSyncHeader* header);
void TouchModifiedStamp(PopupItem* item);
// Writes header byte 22 at image[0] and the 22-byte header from image[1]; the image must hold 23 bytes.
void PutRecordSyncHeader(const RecordSyncHeader& header, uint8_t* image);

void SetEmptyRecordKey(RecordKey* key);
int IsEmptyRecordKey(const RecordKey& key);
// 0 when serial, created and id are equal (flags are not compared), else 1.
int RecordKeysDiffer(const RecordKey& a, const RecordKey& b);
int KeyDiffersFromHeader(const RecordKey& key, const RecordSyncHeader& header);
void CopyRecordKey(const RecordKey& from, RecordKey* to);
void RecordKeyOfHeader(const RecordSyncHeader& header, RecordKey* key);
void RecordKeyOfItem(const PopupItem& item, RecordKey* key);
int RecordKeyFromHeader(RecordKey* key, const uint8_t* bytes);  // returns 14
int EncodeRecordKeyTo(const RecordKey& key, uint8_t* bytes);    // returns 14

// 1 when the record image has a sync header: first byte 22 and at least 23 bytes.
int HasSyncHeader(const uint8_t* image, uint32_t size);
// Decodes the sync header of a record image; 0 ("no header") unless HasSyncHeader.
int DecodeImageSyncHeader(const uint8_t* image, uint32_t size, RecordSyncHeader* header);
// 1 when field j is marked encrypted and the record's sync header has flag 0x20.
int IsFieldEncrypted(const uint8_t* image, uint32_t size, int field, const DbInfoRecord& info);
int HasAlarm(const RecordSyncHeader& header);
void SetAlarmRecordKey(const RecordSyncHeader& header, DbInfoRecord* info);

int GetUInt16BE(uint16_t* value, const uint8_t* bytes);  // returns 2
int GetBigEndian16(int32_t* value, const uint8_t* bytes);  // sign-extended; returns 2
int PutBigEndian16(uint16_t value, uint8_t* bytes);        // returns 2

}  // namespace corvalin
