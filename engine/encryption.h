// Encrypted fields: the key of a password, the framing of enciphered values inside a full-size record
// buffer, and the cipher's operations on a database (its record-0 marks are the engine's own:
// internal/field_cipher.h).
//
// Marked fields are enciphered with SAFER SK-128 (10 rounds) in 64-bit cipher feedback mode; a record
// whose marked fields are enciphered carries flag 0x20 and a check byte of its plain values in its sync
// header, and record 0 keeps a check block of the password last used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "safer.h"

namespace corvalin {

class CorvalinPDB;
class EngineHost;
struct DbInfoRecord;

constexpr uint8_t kRecordEncryptedFlag = 0x20;    // record header: marked fields are enciphered
constexpr uint8_t kDatabaseEncryptedFlag = 0x10;  // record 0 header: records enciphered with a password
constexpr int kPasswordCheckBytes = 9;
// The longest Note an encrypted field holds: once enciphered, its two length bytes take the rest of the
// 2,002-byte slot.
constexpr size_t kMaxEncryptedNoteLength = 2000;

// Encryption modes of record 0.
enum EncryptionMode : uint8_t {
  kEncryptOnDatabaseClose = 0,
  kEncryptOnRecordClose = 1,
  kEncryptManually = 2,
  kEncryptionDisabled = 3,
};

// Password prompt modes of the host (EngineHost::PromptPassword).
constexpr int kPromptAccess = 0;
constexpr int kPromptNewAccess = 1;
constexpr int kPromptDecrypt = 3;
constexpr int kPromptEncrypt = 4;

// Size of the buffers that receive a typed password.
constexpr size_t kPasswordBufferSize = 64;

// The expanded field-cipher key of a password. It clears itself when it goes.
struct CipherKey {
  uint8_t expanded[kSaferExpandedKeySize] = {};
  CipherKey() = default;
  explicit CipherKey(const char* password) { Set(password); }
  ~CipherKey() { SecureZero(expanded, sizeof expanded); }
  CipherKey(const CipherKey&) = delete;
  CipherKey& operator=(const CipherKey&) = delete;
  void Set(const char* password);
};

// A password buffer that is cleared when it goes.
struct PasswordBuffer {
  char text[kPasswordBufferSize] = {};
  ~PasswordBuffer() { SecureZero(text, sizeof text); }
  void Clear() { SecureZero(text, sizeof text); }
};

// The framing of an enciphered text-like value (Text, Float, DB Popup, Calculated, Conditional: one
// length byte; Note: two length bytes, low byte first; Linked: the 24 enciphered key bytes, one length
// byte, the enciphered text) in a slot of slotSize bytes. Other types are enciphered in place.
// 1 for the types framed this way.
int IsFramedEncryptedType(int type);
// Writes the stored form of n enciphered bytes (Linked: the key bytes and the text) into the slot: the
// prefix, the bytes, a NUL when there is room and zeros after it. 0 (slot unchanged) when the framed
// value would not fit the slot or the type is not framed; else 1.
int PackEncryptedValue(int type, const uint8_t* cipher, size_t n, uint8_t* slot, size_t slotSize);
// 1 when a text of `length` characters can be stored as field j's value and still be enciphered whole
// later: always for a field that is not marked encrypted or not framed; for a marked framed field when
// the framed form fits the slot (a Note: at most kMaxEncryptedNoteLength characters). Else 0: the
// value is to be refused where it is stored.
int EncryptedTextFits(int field, size_t length, const DbInfoRecord& info);
// Copies the enciphered bytes of a stored form out of the slot into `cipher` (slotSize bytes of room)
// and gives their count; -1 when the stored length runs past the slot or the type is not framed.
int UnpackEncryptedValue(int type, const uint8_t* slot, size_t slotSize, uint8_t* cipher);

// Deciphers the whole database with one password asked for (mode 3), again after a wrong one, in every
// encryption mode (records enciphered by hand included); a partial success (records enciphered with
// other passwords) is reported. In mode 0 it drops the check block when everything deciphered, remembers the password
// when the caching preference is on and clears record 0's flag 0x10. 1 done, 0 cancelled.
// ---- The cipher on a database ----
// Records are full-size buffers of the database's FullRecordSize() bytes. Results: 1 done, 0 refused or
// nothing to do.
// 1 when some field definition is marked encrypted.
int HasEncryptedFields(const CorvalinPDB& db);
// 1 when some stored record carries flag 0x20 (AnyRecordEncrypted), and when record 0 carries the mark
// that the records are enciphered with a password, flag 0x10 (HasEncryptionFlag).
int AnyRecordEncrypted(const CorvalinPDB& db);
int HasEncryptionFlag(const CorvalinPDB& db);
// EncryptRecordFields (internal/field_cipher.h) with the password's key, then a new password check block.
// 0 and nothing changed when the buffer has no sync header, is already enciphered, a value would not fit
// or the random source cannot be read (the message has been reported).
int EncryptRecord(CorvalinPDB& db, uint8_t* record, const char* password);
// 1 when the check byte matched and the marked fields were deciphered (flag 0x20 cleared); 0 and the
// buffer untouched otherwise (wrong key, no header, not enciphered, damaged lengths).
int DecryptRecord(const CorvalinPDB& db, uint8_t* record, const CipherKey& key);
// 1 when no check block is present or the password deciphers it; else 0.
int VerifyPassword(const CorvalinPDB& db, const char* password);
// A new check block: 9 random bytes (from the system's cryptographic source), their sum, enciphered.
// 1 stored; 0 when the random source cannot be read (message reported, the old block kept).
int StorePasswordCheck(CorvalinPDB& db, const char* password);
// 1 when record i exists, its stored image is longer than 23 bytes and its header has flag 0x20.
int IsRecordEncryptedAt(const CorvalinPDB& db, uint32_t i);
// Enciphers record i and stores it back, the values of fields not marked whole; 0 when it is missing, already
// enciphered or refused. A marked value that cannot be enciphered whole (one longer than its slot holds
// once framed, a stored Text past its length, a Note past its slot) refuses the record: it stays as it
// was. Deciphering (below) likewise changes the marked fields only, and gives every enciphered value
// back byte for byte.
int EncryptRecordAt(CorvalinPDB& db, uint32_t i, const CipherKey& key);
// Deciphers every enciphered record it can (0 at once in mode 2 unless forced): 0 when all enciphered
// records (or none) were deciphered, 1 when some were and some not, -1 when none of them was.
int DecryptAllWithKey(CorvalinPDB& db, const CipherKey& key, int force);
// Deciphers the records held enciphered with the key, for reading, as a program reads a file whose save
// enciphers them again with the same password (the tools' save password, WriteEnciphered): memory then
// holds in plain what the file holds enciphered. That is no change of the database: the records keep
// their attributes and stamps and the database its changed mark; when every enciphered record was
// deciphered, record 0's mark that the records are enciphered (flag 0x10) goes, as they are plain now.
// 0 when all enciphered records (or none) were deciphered, 1 when some were and some not, -1 when none.
int DecipherForReading(CorvalinPDB& db, const CipherKey& key);
// Enciphers every record with the password, without asking (as the tools' save runs it; the asking
// form is EncryptAllRecords): nothing (0) in mode 3 or without a password (the handheld build then
// asks, EncryptAllRecordsWithPrompt); flag 0x10 only in mode 0 and only when no record was left plain.
// 1 done; -1 when the random source cannot be read (message reported, nothing changed).
int EncryptAllRecordsWithPassword(CorvalinPDB& db, const char* password);
// Writes the database enciphered with the password while memory keeps it plain: every record
// enciphered as EncryptAllRecordsWithPassword does (a change, marked), `write` run (1 written, 0 failed,
// -1 not written), the records deciphered again for reading (DecipherForReading, no change). After a
// write that saved, memory holds what the file holds, deciphered, and the save's cleared mark stays;
// otherwise the enciphering's mark does. -1 (nothing written, nothing changed) when the
// records were not enciphered (a mode that enciphers nothing, no random source), else what `write` gave.
int WriteEnciphered(CorvalinPDB& db, const char* password, const std::function<int()>& write);

// Asks for the password and deciphers every enciphered record with it (asking again after a wrong one):
// 1 done (a partial success said through the host), 0 cancelled. In mode 4 the check block goes and, with
// `cachePassword` (the desktop's "CACHE PASSWORD"), the database keeps the password for the next
// whole-database encryption.
int DecryptAllRecords(CorvalinPDB* db, bool cachePassword);
// The tools' form, without asking: 0 when no check block is present (any password passes; nothing is
// changed), -1 when an enciphered record does not decipher with the password, 1 when every enciphered
// record was deciphered (record 0's flag 0x10 is then cleared). Only memory changes.
int DecryptAllRecordsWithPassword(CorvalinPDB* db, const char* password);
// The handheld's whole-database encryption with a password asked for on the device (mode 4): every
// record not yet enciphered, record 0's flag 0x10, modified, a new check block. 1 done, 0 cancelled, -1
// when the random source cannot be read (message reported, nothing changed).
//
// Every whole-database encryption leaves a record plain, every value whole, when one of its marked values
// cannot be enciphered whole: it does not fit its field once enciphered, or it is stored longer than its
// slot (a value that arrived before such values were refused, e.g. from a file or another tool). Such
// records are reported through the host (one message with their count, and each record's number with
// the rule's sentence naming the field), and record 0's flag 0x10 is then not set, so that the file never
// claims an encryption it does not have.
int EncryptAllRecordsWithPrompt(CorvalinPDB* db);

// The interactive forms, asking and telling through the caller's host. Records are full-size buffers of
// the database's FullRecordSize() bytes.
// Asks for a password (mode 4) and enciphers the buffer: 1 done; 0 cancelled, no marked field, no sync
// header or already enciphered, or a marked value that would not fit once enciphered or that the stored
// record `stored` (`storedSize` bytes; the record the buffer was read from, null for a new one) holds
// longer than the buffer (told through the host before anything is asked, naming the field). A
// password that the check block rejects asks whether to continue.
int EncryptRecordInteractive(CorvalinPDB& db, uint8_t* record, EngineHost& host, const uint8_t* stored = nullptr,
                             uint32_t storedSize = 0);
// Asks once for a password (mode 3): 1 deciphered, 0 the password does not decipher it, -1 cancelled or
// the buffer has no header or is not enciphered.
int DecryptRecordInteractive(CorvalinPDB& db, uint8_t* record, EngineHost& host);
// Enciphers every record with the remembered password (with `cachedPassword`, the desktop's "CACHE
// PASSWORD", when the database keeps one) or one asked for (mode 4); sets
// record 0's flag 0x10, marks the database modified and stores a new check block. 1 done, 0 cancelled,
// -1 when the random source cannot be read (message reported, nothing changed). Records left plain
// because a value cannot be enciphered whole are reported through the host (each record and field
// named), and flag 0x10 is then not set.
int EncryptAllRecords(CorvalinPDB& db, EngineHost& host, bool cachedPassword);

}  // namespace corvalin
