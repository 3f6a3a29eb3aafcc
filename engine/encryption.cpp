// Encrypted fields: enciphering and deciphering the marked fields of full-size record buffers, the
// record check byte, record 0's password check block, and the record-by-record and whole-database
// operations, interactive (through the host's password prompt) and with a given password.
//
// A wrong password never changes a record: the check byte is compared on a deciphered copy first. An
// enciphered value always fits its slot whole; a record with a marked value that could not be enciphered
// whole (one its slot cannot hold once framed, or a stored text longer than its slot) stays plain, every
// value as it was, and the refusal names the record and the field.
// Typed passwords and keys live in buffers that are cleared when they go.
#include "encryption.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "internal/field_cipher.h"
#include "internal/record_access.h"
#include "engine_context.h"
#include "given_values.h"
#include "file_system.h"
#include "identity.h"
#include "kept_values.h"
#include "pdb_format.h"
#include "record_image.h"

namespace corvalin {

namespace {

// 1 for a type whose values the cipher changes: every type but those that store no value (Not Used,
// Heading, Relationship), whose stored bytes stay as they are.
bool EnciphersType(int type) {
  return type != kFieldRelationship && type != kFieldNotUsed && type != kFieldHeading;
}

// The fields marked to be enciphered: the values an encryption or a decryption changes.
FieldMask MarkedFields(const DbInfoRecord& info) {
  FieldMask marked;
  for (int j = 0; j < kFieldCount; ++j)
    if (info.fields[j].encrypted && EnciphersType(info.fields[j].type)) marked.set(static_cast<size_t>(j));
  return marked;
}

const char kQuestionCaption[] = "QUESTION";
const char kPasswordMismatchQuestion[] =
    "Password entered does not seem to match last password given to a record in this database.  Continue "
    "anyway?";
const char kAccessDeniedCaption[] = "ACCESS DENIED";
const char kWrongDecryptPassword[] =
    "ERROR: Password does not properly decrypt this data.  Please Try again.";
const char kUpdateCaption[] = "Update";
const char kPartlyDecrypted[] =
    "WARNING: Some, but not all records were decrypted properly with this Password.";

constexpr int kImageCipherBytes = 2000;  // picture bytes after the image's first byte
constexpr int kImageCheckBytes = 2000;   // value bytes 0-1,999 count for the check byte

// Length of a text in a slot of n bytes, at most n - 1 (the text and its terminator fit).
size_t SlotTextLength(const uint8_t* slot, size_t n) {
  if (n == 0) return 0;
  const void* nul = std::memchr(slot, 0, n - 1);
  return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - slot) : n - 1;
}

uint8_t ByteSum(const uint8_t* p, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return static_cast<uint8_t>(sum);
}

int PrefixSize(int type) {
  if (type == kFieldNote) return 2;
  if (type == kFieldLinked) return kLinkedKeySize + 1;
  return 1;
}

// The plain bytes of a framed type's value in its slot: the text without its NUL (Linked: the 24 key
// bytes and the text). 0 for a Linked slot too small for its key.
size_t PlainLength(int type, const uint8_t* slot, size_t slotSize) {
  if (type == kFieldLinked) {
    if (slotSize < static_cast<size_t>(kLinkedKeySize) + 1) return 0;
    return kLinkedKeySize + SlotTextLength(slot + kLinkedKeySize, slotSize - kLinkedKeySize);
  }
  return SlotTextLength(slot, slotSize);
}

// 1 when n plain bytes of a framed type fit the slot once framed.
bool FramedFits(int type, size_t n, size_t slotSize) {
  if (type == kFieldLinked) return n >= static_cast<size_t>(kLinkedKeySize) && n + 1 <= slotSize;
  return n + static_cast<size_t>(PrefixSize(type)) <= slotSize;
}

// A scratch buffer for one field value; cleared when it goes, since it holds plain values.
class Scratch {
 public:
  explicit Scratch(size_t n) : size_(n), data_(n > sizeof small_ ? n : 0) {}
  ~Scratch() { SecureZero(Data(), size_); }
  uint8_t* Data() { return data_.empty() ? small_ : data_.data(); }

 private:
  size_t size_;
  uint8_t small_[4096];
  std::vector<uint8_t> data_;
};

const char kNoRandomSource[] =
    "ERROR: The system's random source could not be read.  Nothing was encrypted.";

// The nine random bytes of a new password check block, drawn before anything is enciphered. Without
// the system's cryptographic random source nothing weaker stands in: false after the message.
bool DrawCheckBytes(uint8_t (&check)[kPasswordCheckBytes]) {
  if (EngineFiles().RandomBytes(check, sizeof check) == 0) return true;
  SecureZero(check, sizeof check);
  ReportError("%s", kNoRandomSource);
  return false;
}

// Stores a check block made of drawn bytes: their sum, the bytes enciphered with the password's key.
void StoreCheckBytes(CorvalinPDB& db, const char* password, uint8_t (&check)[kPasswordCheckBytes]) {
  const uint8_t sum = ByteSum(check, sizeof check);
  CipherKey key(password);
  CfbEncrypt(check, sizeof check, key.expanded);
  FieldCipher::SetPasswordCheck(db, check, sizeof check, sum);
  SecureZero(check, sizeof check);
}

// Asks the host for a password; false when cancelled. The text is always terminated.
bool AskPassword(EngineHost& host, int mode, PasswordBuffer& pw) {
  pw.Clear();
  bool ok = host.PromptPassword(mode, pw.text, sizeof pw.text);
  pw.text[sizeof pw.text - 1] = '\0';
  if (!ok) pw.Clear();
  return ok;
}
bool AskPassword(int mode, PasswordBuffer& pw) { return AskPassword(*Engine().host, mode, pw); }

const char kLeftPlainCaption[] = "WARNING";
constexpr size_t kLeftPlainListed = 20;  // record numbers named in the message

}  // namespace

void CipherKey::Set(const char* password) {
  uint8_t user[kSaferUserKeySize];
  SaferKeyFromPassword(user, password);
  SaferExpandKey(user, expanded);
  SecureZero(user, sizeof user);
}

int IsFramedEncryptedType(int type) {
  switch (type) {
    case kFieldText:
    case kFieldFloat:
    case kFieldDbPopup:
    case kFieldCalculated:
    case kFieldConditional:
    case kFieldNote:
    case kFieldLinked:
      return 1;
    default:
      return 0;
  }
}

int PackEncryptedValue(int type, const uint8_t* cipher, size_t n, uint8_t* slot, size_t slotSize) {
  if (!IsFramedEncryptedType(type)) return 0;
  size_t framed;
  if (type == kFieldLinked) {
    if (n < static_cast<size_t>(kLinkedKeySize)) return 0;
    size_t textLength = n - kLinkedKeySize;
    if (textLength > 255) return 0;
    framed = n + 1;
    if (framed > slotSize) return 0;
    std::memmove(slot, cipher, kLinkedKeySize);
    std::memmove(slot + kLinkedKeySize + 1, cipher + kLinkedKeySize, textLength);
    slot[kLinkedKeySize] = static_cast<uint8_t>(textLength);
  } else {
    const size_t prefix = static_cast<size_t>(PrefixSize(type));
    if (n > (prefix == 1 ? 255u : 65535u)) return 0;
    framed = prefix + n;
    if (framed > slotSize) return 0;
    std::memmove(slot + prefix, cipher, n);
    slot[0] = static_cast<uint8_t>(n);
    if (prefix == 2) slot[1] = static_cast<uint8_t>(n >> 8);
  }
  if (framed < slotSize) std::memset(slot + framed, 0, slotSize - framed);  // the NUL and the rest
  return 1;
}

int EncryptedTextFits(int field, size_t length, const DbInfoRecord& info) {
  if (field < 0 || field >= kFieldCount) return 1;
  const FieldDefinition& f = info.fields[field];
  if (!f.encrypted || !IsFramedEncryptedType(f.type)) return 1;
  const size_t slotSize = static_cast<size_t>(FieldDataLength(field, info));
  if (slotSize == 0) return 1;
  // A longer text is cut to what the slot holds when it is stored; that much must fit once framed.
  const size_t room = f.type == kFieldLinked ? slotSize - kLinkedKeySize - 1 : slotSize - 1;
  if (length > room) length = room;
  if (f.type == kFieldLinked) return FramedFits(f.type, kLinkedKeySize + length, slotSize) ? 1 : 0;
  return FramedFits(f.type, length, slotSize) ? 1 : 0;
}

int UnpackEncryptedValue(int type, const uint8_t* slot, size_t slotSize, uint8_t* cipher) {
  if (!IsFramedEncryptedType(type)) return -1;
  const size_t prefix = static_cast<size_t>(PrefixSize(type));
  if (slotSize < prefix) return -1;
  if (type == kFieldLinked) {
    size_t textLength = slot[kLinkedKeySize];
    if (prefix + textLength > slotSize) return -1;
    std::memcpy(cipher, slot, kLinkedKeySize);
    std::memcpy(cipher + kLinkedKeySize, slot + prefix, textLength);
    return static_cast<int>(kLinkedKeySize + textLength);
  }
  size_t n = prefix == 2 ? static_cast<size_t>(slot[0] | (slot[1] << 8)) : slot[0];
  if (prefix + n > slotSize) return -1;
  std::memcpy(cipher, slot + prefix, n);
  return static_cast<int>(n);
}

// ---- The database object's encryption operations ----

namespace {

// The first marked framed field of a full-size buffer whose value does not fit its slot once
// enciphered; -1 when every one fits.
int MarkedValueTooLong(const DbInfoRecord& info, const uint8_t* record, uint32_t full) {
  for (int j = 0; j < kFieldCount; ++j) {
    if (!info.fields[j].encrypted || !IsFramedEncryptedType(info.fields[j].type)) continue;
    int slotSize = 0;
    const int offset = FieldOffsetAndLength(j, record, full, &slotSize);
    if (offset < 0) continue;
    const int type = info.fields[j].type;
    const size_t size = static_cast<size_t>(slotSize);
    if (!FramedFits(type, PlainLength(type, record + offset, size), size)) return j;
  }
  return -1;
}

// The plain bytes of a framed type's value as a record image stores it (`n` bytes): the text up to its
// terminator (Linked: the 24 key bytes and the text after them).
size_t StoredPlainLength(int type, const uint8_t* value, size_t n) {
  if (type == kFieldLinked) {
    if (n <= static_cast<size_t>(kLinkedKeySize)) return n;
    const uint8_t* text = value + kLinkedKeySize;
    const void* nul = std::memchr(text, 0, n - kLinkedKeySize);
    return kLinkedKeySize + (nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - text) : n - kLinkedKeySize);
  }
  const void* nul = std::memchr(value, 0, n);
  return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - value) : n;
}

// The first marked field whose value in the stored image `stored` (`storedSize` bytes) is longer than
// the buffer read from it holds (a Text past its length, a Note past its slot, an External value past
// its slot): enciphering the buffer would cut it. -1 when the buffer holds every marked value whole (or
// there is no stored image, or it is enciphered).
int MarkedValueCutInBuffer(const DbInfoRecord& info, const uint8_t* stored, uint32_t storedSize,
                           const uint8_t* record, uint32_t full) {
  if (!stored || storedSize == 0) return -1;
  // An enciphered record's marked values are framed in their slots: a buffer holds them whole.
  RecordSyncHeader header;
  if (DecodeImageSyncHeader(stored, storedSize, &header) && (header.flags & kRecordEncryptedFlag)) return -1;
  int offset[kFieldCount], length[kFieldCount];
  FieldOffsetsAndLengths(stored, storedSize, kFieldCount, offset, length);
  for (int j = 0; j < kFieldCount && offset[j] >= 0; ++j) {
    const int type = info.fields[j].type;
    if (!info.fields[j].encrypted || !EnciphersType(type)) continue;
    int slotSize = 0;
    const int at = FieldOffsetAndLength(j, record, full, &slotSize);
    const size_t n = static_cast<size_t>(length[j]);
    if (!IsFramedEncryptedType(type)) {
      if (n > static_cast<size_t>(at < 0 ? 0 : slotSize)) return j;  // enciphered in place: the slot's bytes
      continue;
    }
    const size_t held = at < 0 ? 0 : PlainLength(type, record + at, static_cast<size_t>(slotSize));
    if (StoredPlainLength(type, stored + offset[j], n) > held) return j;
  }
  return -1;
}

// Why a record was left plain: the rule's sentence for the field whose value cannot be enciphered whole.
std::string LeftPlainReason(const DbInfoRecord& info, int field) {
  return TooLongToEncipherSentence(info.fields[field]);
}

}  // namespace

int HasEncryptedFields(const CorvalinPDB& db) {
  for (const FieldDefinition& f : db.State().info.fields)
    if (f.encrypted) return 1;
  return 0;
}

int AnyRecordEncrypted(const CorvalinPDB& db) {
  for (uint32_t i = 0; i < db.State().records.Count(); ++i) {
    RecordSyncHeader h;
    if (db.GetRecordHeader(i, &h) && (h.flags & kRecordEncryptedFlag)) return 1;
  }
  return 0;
}

int HasEncryptionFlag(const CorvalinPDB& db) {
  return (db.State().info.syncHeader.flags & kDatabaseEncryptedFlag) ? 1 : 0;
}

namespace {

// Enciphers field j of a full-size buffer of `full` bytes in place and adds its plain bytes to *sum. 1 done
// (also for a type with nothing to encipher); 0 when the buffer has no slot for j or its framed value
// would not fit.
int EncipherFieldAt(const DbInfoRecord& info, int field, uint8_t* record, uint32_t full, const CipherKey& key,
                    uint8_t* sum) {
  if (field < 0 || field >= kFieldCount || !record) return 0;
  int slotSize = 0;
  const int offset = FieldOffsetAndLength(field, record, full, &slotSize);
  if (offset < 0) return 1;  // the buffer holds no value for the field: nothing to do
  uint8_t* slot = record + offset;
  const int type = info.fields[field].type;
  uint8_t added = 0;
  if (IsFramedEncryptedType(type)) {
    const size_t n = PlainLength(type, slot, static_cast<size_t>(slotSize));
    if (!FramedFits(type, n, static_cast<size_t>(slotSize))) return 0;
    Scratch work(static_cast<size_t>(slotSize));
    uint8_t* plain = work.Data();
    std::memcpy(plain, slot, n);
    added = ByteSum(plain, n);
    CfbEncrypt(plain, n, key.expanded);
    if (!PackEncryptedValue(type, plain, n, slot, static_cast<size_t>(slotSize))) return 0;
  } else if (type == kFieldImage) {
    if (slotSize >= 1 + kImageCipherBytes && slot[0] != 0) {
      added = ByteSum(slot, kImageCheckBytes);
      CfbEncrypt(slot + 1, kImageCipherBytes, key.expanded);
    }
  } else if (type != kFieldRelationship && type != kFieldNotUsed && type != kFieldHeading) {
    added = ByteSum(slot, static_cast<size_t>(slotSize));
    CfbEncrypt(slot, static_cast<size_t>(slotSize), key.expanded);
  }
  if (sum) *sum = static_cast<uint8_t>(*sum + added);
  return 1;
}

}  // namespace

namespace {

// Deciphers the value of a slot into `plain` (slotSize bytes of room): for framed types the plain bytes
// (Linked: key and text), for the others the whole slot with its plain bytes. Gives the count of bytes
// written and in *checked the range of them that the check byte sums; -1 for a damaged stored length.
int DecipherSlot(int type, const uint8_t* slot, size_t slotSize, const CipherKey& key, uint8_t* plain,
                 size_t* checkedFrom, size_t* checkedCount) {
  *checkedFrom = 0;
  if (IsFramedEncryptedType(type)) {
    int n = UnpackEncryptedValue(type, slot, slotSize, plain);
    if (n < 0) return -1;
    CfbDecrypt(plain, static_cast<size_t>(n), key.expanded);
    *checkedCount = static_cast<size_t>(n);
    return n;
  }
  std::memcpy(plain, slot, slotSize);
  *checkedCount = 0;
  if (type == kFieldImage) {
    if (slotSize >= 1 + kImageCipherBytes && slot[0] != 0) {
      CfbDecrypt(plain + 1, kImageCipherBytes, key.expanded);
      *checkedCount = kImageCheckBytes;
    }
  } else if (type != kFieldRelationship && type != kFieldNotUsed && type != kFieldHeading) {
    CfbDecrypt(plain, slotSize, key.expanded);
    *checkedCount = slotSize;
  }
  return static_cast<int>(slotSize);
}

}  // namespace

namespace {

// Deciphers field j of `record` into the same place of `out` (a buffer of the same layout, or the record
// itself) and adds the plain bytes to *sum. 0 and nothing written for a damaged stored length.
int DecipherFieldInto(const DbInfoRecord& info, int field, const uint8_t* record, uint32_t full, uint8_t* out,
                      const CipherKey& key, uint8_t* sum) {
  if (field < 0 || field >= kFieldCount || !record || !out) return 0;
  int slotSize = 0;
  const int offset = FieldOffsetAndLength(field, record, full, &slotSize);
  if (offset < 0) return 1;
  const int type = info.fields[field].type;
  const size_t size = static_cast<size_t>(slotSize);
  Scratch work(size);
  size_t from = 0, checked = 0;
  const int n = DecipherSlot(type, record + offset, size, key, work.Data(), &from, &checked);
  if (n < 0) return 0;
  if (sum) *sum = static_cast<uint8_t>(*sum + ByteSum(work.Data() + from, checked));
  uint8_t* slot = out + offset;
  if (IsFramedEncryptedType(type)) {
    // The plain text and its NUL; it always fits, since the framed form was longer by its prefix.
    std::memcpy(slot, work.Data(), static_cast<size_t>(n));
    std::memset(slot + n, 0, size - static_cast<size_t>(n));
  } else {
    std::memcpy(slot, work.Data(), size);
  }
  return 1;
}

}  // namespace

void FieldCipher::SetPasswordEncryptedMark(CorvalinPDB& db) { db.State().info.syncHeader.flags |= 0x10; }

void FieldCipher::SetPasswordCheck(CorvalinPDB& db, const uint8_t* check, size_t size, uint8_t sum) {
  DbInfoRecord& info = db.State().info;
  info.passwordCheckSum = sum;
  std::memcpy(info.passwordCheck, check, size < sizeof info.passwordCheck ? size : sizeof info.passwordCheck);
  info.passwordCheckPresent = 1;
}

void FieldCipher::ForgetPasswordCheck(CorvalinPDB& db) { db.State().info.passwordCheckPresent = 0; }

int FieldCipher::EncryptRecordFields(const CorvalinPDB& db, uint8_t* record, const CipherKey& key) {
  if (!record) return 0;
  const DbInfoRecord& info = db.State().info;
  const uint32_t full = db.FullRecordSize();
  RecordSyncHeader h;
  if (!DecodeImageSyncHeader(record, full, &h) || (h.flags & kRecordEncryptedFlag)) return 0;
  if (MarkedValueTooLong(info, record, full) >= 0) return 0;  // checked before anything changes
  uint8_t sum = 0;
  for (int j = 0; j < kFieldCount; ++j)
    if (info.fields[j].encrypted) EncipherFieldAt(info, j, record, full, key, &sum);
  h.flags |= kRecordEncryptedFlag;
  h.checkByte = sum;
  PutRecordSyncHeader(h, record);
  return 1;
}

int EncryptRecord(CorvalinPDB& db, uint8_t* record, const char* password) {
  uint8_t check[kPasswordCheckBytes];
  if (!DrawCheckBytes(check)) return 0;
  CipherKey key(password);
  if (!FieldCipher::EncryptRecordFields(db, record, key)) {
    SecureZero(check, sizeof check);
    return 0;
  }
  StoreCheckBytes(db, password, check);
  return 1;
}

int DecryptRecord(const CorvalinPDB& db, uint8_t* record, const CipherKey& key) {
  if (!record) return 0;
  const DbInfoRecord& info = db.State().info;
  const uint32_t full = db.FullRecordSize();
  RecordSyncHeader h;
  if (!DecodeImageSyncHeader(record, full, &h) || !(h.flags & kRecordEncryptedFlag)) return 0;
  // Every value is deciphered once, into a copy; the record changes only when the check byte matches.
  Scratch copy(full);
  std::memcpy(copy.Data(), record, full);
  uint8_t sum = 0;
  for (int j = 0; j < kFieldCount; ++j)
    if (info.fields[j].encrypted && !DecipherFieldInto(info, j, record, full, copy.Data(), key, &sum))
      return 0;
  if (sum != h.checkByte) return 0;
  std::memcpy(record, copy.Data(), full);
  h.flags &= static_cast<uint8_t>(~kRecordEncryptedFlag);
  PutRecordSyncHeader(h, record);
  return 1;
}

int VerifyPassword(const CorvalinPDB& db, const char* password) {
  const DbInfoRecord& info = db.State().info;
  if (!info.passwordCheckPresent) return 1;
  CipherKey key(password);
  uint8_t check[kPasswordCheckBytes];
  std::memcpy(check, info.passwordCheck, sizeof check);
  CfbDecrypt(check, sizeof check, key.expanded);
  const bool ok = ByteSum(check, sizeof check) == info.passwordCheckSum;
  SecureZero(check, sizeof check);
  return ok ? 1 : 0;
}

int StorePasswordCheck(CorvalinPDB& db, const char* password) {
  uint8_t check[kPasswordCheckBytes];
  if (!DrawCheckBytes(check)) return 0;
  StoreCheckBytes(db, password, check);
  db.State().modified = 1;  // the check block is saved in record 0
  return 1;
}

int IsRecordEncryptedAt(const CorvalinPDB& db, uint32_t i) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  RecordSyncHeader h;
  if (!image || size <= 1u + kSyncHeaderSize || !DecodeImageSyncHeader(image, size, &h)) return 0;
  return (h.flags & kRecordEncryptedFlag) ? 1 : 0;
}

namespace {

// EncryptRecordAt, naming in *refused the marked field whose value kept the record plain (-1 when none
// did): a value the buffer holds cut (a Text past its length, a Note past its slot), or one too long
// for its slot once enciphered. Such a record is left as it was, every value whole.
int EncryptStoredRecord(CorvalinPDB& db, uint32_t i, const CipherKey& key, int* refused) {
  *refused = -1;
  RecordBuffer buffer = db.GetRecordCopy(i);
  if (!buffer) return 0;
  const DbInfoRecord& info = db.State().info;
  const uint32_t full = db.FullRecordSize();
  int result = 0;
  uint32_t storedSize = 0;
  const uint8_t* stored = db.GetRecordImage(i, &storedSize);
  *refused = MarkedValueCutInBuffer(info, stored, storedSize, buffer.get(), full);
  if (*refused < 0) *refused = MarkedValueTooLong(info, buffer.get(), full);
  if (*refused < 0 && FieldCipher::EncryptRecordFields(db, buffer.get(), key)) {  // refuses a record already enciphered
    // Only the marked fields take the buffer's (enciphered) values: a long text of a field not marked
    // keeps its stored bytes whole.
    uint32_t index = i;
    result = PutRecordKeepingValues(db, &index, buffer.get(), 0, 0, MarkedFields(info));
  }
  SecureZero(buffer.get(), full);
  return result;
}

}  // namespace

int EncryptRecordAt(CorvalinPDB& db, uint32_t i, const CipherKey& key) {
  int refused = -1;
  return EncryptStoredRecord(db, i, key, &refused);
}

namespace {

// Enciphers every record not yet enciphered, sets the database's flag 0x10 when asked and no record
// stayed plain, marks it modified and stores a new check block. Records that stay plain because a marked
// value could not be enciphered whole (EncryptStoredRecord) are reported through the host in one message
// naming each record and field. The check bytes are drawn first: -1 and nothing changed when they cannot
// be, else 1.
int EncryptEveryRecord(CorvalinPDB* db, const char* password, bool setDatabaseFlag) {
  uint8_t check[kPasswordCheckBytes];
  if (!DrawCheckBytes(check)) return -1;
  std::vector<std::pair<uint32_t, int>> plain;  // the records a value kept plain, and that field
  bool anyPlain = false;
  {
    CipherKey key(password);
    for (uint32_t i = 0; i < db->State().records.Count(); ++i) {
      if (IsRecordEncryptedAt(*db, i)) continue;
      int refused = -1;
      if (EncryptStoredRecord(*db, i, key, &refused) || !db->GetRecordImage(i)) continue;
      anyPlain = true;
      if (refused >= 0) plain.emplace_back(i, refused);
    }
  }
  if (!plain.empty()) {
    std::string text = std::to_string(plain.size()) +
                       (plain.size() == 1 ? " record was" : " records were") +
                       " left unencrypted; the database is not marked encrypted.";
    for (size_t k = 0; k < plain.size() && k < kLeftPlainListed; ++k)
      text += "\nRecord " + std::to_string(plain[k].first + 1) + ": " +
              LeftPlainReason(db->State().info, plain[k].second);
    if (plain.size() > kLeftPlainListed) text += "\n...";
    EngineMessage(kLeftPlainCaption, text.c_str(), MessageIcon::Warning);
  }
  if (setDatabaseFlag && !anyPlain) FieldCipher::SetPasswordEncryptedMark(*db);
  db->SetModified(1);
  StoreCheckBytes(*db, password, check);
  return 1;
}

}  // namespace

namespace {

// Deciphers every enciphered record with `key` and hands its plain buffer to store(i, buffer), which says
// whether it kept it: 0 when every one was kept, 1 when some were, -1 when none.
template <class Store>
int DecipherEach(CorvalinPDB& db, const CipherKey& key, Store&& store) {
  const uint32_t full = db.FullRecordSize();
  uint32_t enciphered = 0, deciphered = 0;
  for (uint32_t i = 0; i < db.State().records.Count(); ++i) {
    if (!IsRecordEncryptedAt(db, i)) continue;
    ++enciphered;
    RecordBuffer buffer = db.GetRecordCopy(i);
    if (!buffer) continue;
    if (DecryptRecord(db, buffer.get(), key) && store(i, buffer.get())) ++deciphered;
    SecureZero(buffer.get(), full);
  }
  if (deciphered == enciphered) return 0;
  return deciphered > 0 ? 1 : -1;
}

}  // namespace

namespace {

// Stores the deciphered buffer of record i as PutRecordKeepingValues stores a buffer (the marked fields
// take the buffer's values, every other value keeps its stored bytes, the record is marked changed), but
// without weighing the deciphered values as values given anew: they are the values the record held
// before it was enciphered, byte for byte, whatever form another tool left them in. False (the record as
// it was) for a record the file cannot hold or memory running out.
bool StoreDeciphered(CorvalinPDB& db, uint32_t i, const uint8_t* buffer, const FieldMask& marked) {
  uint32_t storedSize = 0;
  const uint8_t* image = db.GetRecordImage(i, &storedSize);
  if (!image || storedSize == 0) return false;
  std::vector<uint8_t> stored, body;
  bool kept = false;
  if (!GuardMemory(false, [&] {
        stored.assign(image, image + storedSize);
        kept = KeptRecordBody(db, buffer, stored.data(), storedSize, marked, &body);
        return true;
      }))
    return false;
  uint32_t position = i;
  if (!kept) return RecordAccess::Put(db, &position, buffer, 0, 0) == 1;
  const uint32_t packedSize = PackedRecordSize(buffer, db.State().info);
  std::vector<uint8_t> lead;
  if (!GuardMemory(false, [&] {
        lead.resize(packedSize);
        PackRecordImage(lead.data(), buffer, db.State().info);
        return true;
      }))
    return false;
  if (static_cast<uint64_t>(RecordBodyOffset(lead.data(), packedSize)) + body.size() >
      static_cast<uint64_t>(kMaxRecordSize))
    return false;
  if (RecordAccess::Put(db, &position, buffer, 0, 0) != 1) return false;
  if (!RecordAccess::ReplaceBody(db, position, body.data(), static_cast<uint32_t>(body.size()))) {
    RecordAccess::ReplaceImage(db, position, stored.data(), storedSize);  // out of memory: as it was
    db.MarkRecordDirty(position);
    return false;
  }
  return true;
}

}  // namespace

int DecryptAllWithKey(CorvalinPDB& db, const CipherKey& key, int force) {
  if (db.State().info.encryptionMode == kEncryptManually && !force) return 0;
  const FieldMask marked = MarkedFields(db.State().info);
  return DecipherEach(db, key, [&db, &marked](uint32_t i, uint8_t* buffer) {
    return StoreDeciphered(db, i, buffer, marked);
  });
}

namespace {

// Record i's image made the packed buffer, its attributes and stamps and every changed mark left as they
// are. False (the record as it was) for a record the file cannot hold or memory running out.
// The values of fields not marked keep their stored bytes (KeptRecordBody): a buffer holds a long
// text cut.
bool HoldPlainImage(CorvalinPDB& db, uint32_t i, const uint8_t* buffer) {
  DatabaseState& state = db.State();
  RecordTable& table = state.records;
  if (i >= table.Count()) return false;
  const uint32_t packedSize = PackedRecordSize(buffer, state.info);
  if (packedSize == 0 || packedSize > static_cast<uint32_t>(kMaxRecordSize)) return false;
  uint32_t storedSize = 0;
  const uint8_t* stored = db.GetRecordImage(i, &storedSize);
  std::vector<uint8_t> packed, body;
  const bool made = GuardMemory(false, [&] {
    packed.resize(packedSize);
    PackRecordImage(packed.data(), buffer, state.info);
    if (KeptRecordBody(db, buffer, stored, storedSize, MarkedFields(state.info), &body)) {
      packed.resize(RecordBodyOffset(packed.data(), packedSize));
      packed.insert(packed.end(), body.begin(), body.end());
    }
    return true;
  });
  if (!made || packed.size() > static_cast<size_t>(kMaxRecordSize)) return false;
  const uint32_t size = static_cast<uint32_t>(packed.size());
  std::unique_ptr<uint8_t[]> image;
  if (!GuardMemory(false, [&] {
        table.EnsureEntry(i);
        image = std::make_unique_for_overwrite<uint8_t[]>(size);
        return true;
      }))
    return false;
  std::memcpy(image.get(), packed.data(), size);
  table.SetImage(i, std::move(image), size);
  // The noted record list keeps the file block it lies in: once no image is left there, the map is made.
  if (state.uidNote.list && !table.Block()) state.uidNote.MakeMap();
  return true;
}

}  // namespace

int DecipherForReading(CorvalinPDB& db, const CipherKey& key) {
  const int kept =
      DecipherEach(db, key, [&db](uint32_t i, const uint8_t* buffer) { return HoldPlainImage(db, i, buffer); });
  if (kept != 0) return kept;
  // Every record is plain in memory: the mark that they are enciphered goes with them (a save that
  // enciphers them again sets it again).
  db.Layout().ClearPasswordEncryptedMark();
  return 0;
}

int EncryptRecordInteractive(CorvalinPDB& db, uint8_t* record, EngineHost& host, const uint8_t* stored,
                             uint32_t storedSize) {
  if (!record || !HasEncryptedFields(db)) return 0;
  const uint32_t full = db.FullRecordSize();
  RecordSyncHeader h;
  if (!DecodeImageSyncHeader(record, full, &h) || (h.flags & kRecordEncryptedFlag)) return 0;
  int field = MarkedValueCutInBuffer(db.State().info, stored, storedSize, record, full);
  if (field < 0) field = MarkedValueTooLong(db.State().info, record, full);
  if (field >= 0) {
    const std::string text = "The record was left unencrypted. " + LeftPlainReason(db.State().info, field);
    TellHost(host, kLeftPlainCaption, text.c_str(), MessageIcon::Warning);
    return 0;
  }
  PasswordBuffer pw;
  for (;;) {
    if (!AskPassword(host, kPromptEncrypt, pw)) return 0;
    if (VerifyPassword(db, pw.text)) break;
    if (host.AskYesNo(kQuestionCaption, kPasswordMismatchQuestion)) break;
  }
  return EncryptRecord(db, record, pw.text);
}

int DecryptRecordInteractive(CorvalinPDB& db, uint8_t* record, EngineHost& host) {
  if (!record) return -1;
  RecordSyncHeader h;
  if (!DecodeImageSyncHeader(record, db.FullRecordSize(), &h) || !(h.flags & kRecordEncryptedFlag)) return -1;
  PasswordBuffer pw;
  if (!AskPassword(host, kPromptDecrypt, pw)) return -1;
  CipherKey key(pw.text);
  return DecryptRecord(db, record, key);
}

int EncryptAllRecords(CorvalinPDB& db, EngineHost& host, bool cachedPassword) {
  PasswordBuffer pw;
  if (db.HasPassword() && cachedPassword) {
    db.GetPassword(pw.text, sizeof pw.text);
  } else if (!AskPassword(host, kPromptEncrypt, pw)) {
    return 0;
  }
  return EncryptEveryRecord(&db, pw.text, true);
}

int EncryptAllRecordsWithPassword(CorvalinPDB& db, const char* password) {
  if (!password || !*password)
    return Engine().profile.build == EngineBuild::Handheld ? EncryptAllRecordsWithPrompt(&db) : 0;
  const DbInfoRecord& info = db.State().info;
  if (info.encryptionMode == kEncryptionDisabled) return 0;
  return EncryptEveryRecord(&db, password, info.encryptionMode == kEncryptOnDatabaseClose);
}

int WriteEnciphered(CorvalinPDB& db, const char* password, const std::function<int()>& write) {
  // Enciphering is a change (marked); a write that saves clears the mark, and going back to plain in
  // memory, as the file holds the records enciphered, is no change.
  if (EncryptAllRecordsWithPassword(db, password) != 1) return -1;
  const int written = write();
  DecipherForReading(db, CipherKey(password));
  return written;
}

// ---- Whole-database operations ----

namespace {

uint32_t EncipheredRecordCount(const CorvalinPDB& db) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < db.State().records.Count(); ++i)
    if (IsRecordEncryptedAt(db, i) == 1) ++count;
  return count;
}

// The warning of a partial success, with the counts the user needs to know what is left.
std::string PartlyDecryptedText(uint32_t before, uint32_t after) {
  const uint32_t done = before > after ? before - after : 0;
  return std::string(kPartlyDecrypted) + "\n\n" + std::to_string(done) + " of " + std::to_string(before) +
         (before == 1 ? " enciphered record was" : " enciphered records were") + " decrypted; " +
         std::to_string(after) + (after == 1 ? " stays" : " stay") + " enciphered with another password.";
}

}  // namespace

int DecryptAllRecords(CorvalinPDB* db, bool cachePassword) {
  if (!db) return 0;
  const uint32_t enciphered = EncipheredRecordCount(*db);
  PasswordBuffer pw;
  for (;;) {
    if (!AskPassword(kPromptDecrypt, pw)) return 0;
    int result;
    {
      // Asked for by the user in every mode: records enciphered by hand are deciphered too.
      CipherKey key(pw.text);
      result = DecryptAllWithKey(*db, key, 1);
    }
    if (result == -1) {
      EngineMessage(kAccessDeniedCaption, kWrongDecryptPassword, MessageIcon::Warning);
      continue;
    }
    // Records enciphered with other passwords stay so: say so rather than end in silence.
    if (result == 1) {
      EngineMessage(kUpdateCaption, PartlyDecryptedText(enciphered, EncipheredRecordCount(*db)).c_str(),
                    MessageIcon::Warning);
    }
    if (db->State().info.encryptionMode != kEncryptOnDatabaseClose) return 1;
    if (result == 0) FieldCipher::ForgetPasswordCheck(*db);
    if (cachePassword) db->SetPassword(pw.text);
    db->Layout().ClearPasswordEncryptedMark();
    return 1;
  }
}

int DecryptAllRecordsWithPassword(CorvalinPDB* db, const char* password) {
  if (!db || !db->State().info.passwordCheckPresent) return 0;
  CipherKey key(password ? password : "");
  if (DecryptAllWithKey(*db, key, 1) != 0) return -1;
  db->Layout().ClearPasswordEncryptedMark();
  return 1;
}

int EncryptAllRecordsWithPrompt(CorvalinPDB* db) {
  if (!db) return 0;
  PasswordBuffer pw;
  if (!AskPassword(kPromptEncrypt, pw)) return 0;
  return EncryptEveryRecord(db, pw.text, true);
}

}  // namespace corvalin
