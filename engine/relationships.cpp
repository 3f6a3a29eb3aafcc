// Relationship lookups: the key a Relationship field takes from its record, the test whether a record of
// the other database matches it, and the lookup of the shown value through the database provider.
//
// Keys compare by stored bytes, except that record identities (of Link and Linked values) compare like
// every record identity of the system: by id, creation stamp and serial, not by the header's flags.
#include "relationships.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "db_info.h"
#include "display_text.h"
#include "file_utils.h"
#include "identity.h"
#include "links.h"
#include "record_image.h"

namespace corvalin {

namespace {

constexpr size_t kMaxKeySize = 254;
constexpr int kLinkKeySize = 4 + kRecordKeySize;  // link number and record key
// Relationships shown through relationships end here, so that two databases that show each other's
// Relationship fields cannot recurse without end.
constexpr int kMaxLookupDepth = 8;

thread_local int t_lookupDepth = 0;

bool IsTextType(int type) {
  return type == kFieldText || type == kFieldFloat || type == kFieldNote || type == kFieldDbPopup ||
         type == kFieldCalculated || type == kFieldConditional;
}

size_t TextLength(const uint8_t* bytes, size_t n) {
  const void* end = std::memchr(bytes, 0, n);
  return end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) : n;
}

void SetText(char* out, size_t size, const char* text) {
  if (out && size) CopyTextBounded(out, size, text);
}

// The key of field k's value (bytes at value, `length` stored or slot bytes) as the lookup compares it:
// a text up to its terminator, an image by its first byte, a Link value by its number and the record's
// own key. Returns the key's length (at most 254).
size_t BuildKey(const DbInfoRecord& layout, int k, const uint8_t* value, size_t length, const uint8_t* record,
                uint32_t recordSize, uint8_t* key) {
  const int type = layout.fields[k].type;
  size_t n = length;
  if (type == kFieldLink) {
    std::memcpy(key, value, std::min<size_t>(length, 4));
    if (HasSyncHeader(record, recordSize)) std::memcpy(key + 4, record + 1, kRecordKeySize);
    return kLinkKeySize;
  }
  if (IsTextType(type)) {
    size_t text = TextLength(value, length);
    n = text < length ? text + 1 : length;
  } else if (type == kFieldLinked && length > kLinkedKeySize) {
    size_t text = TextLength(value + kLinkedKeySize, length - kLinkedKeySize);
    n = kLinkedKeySize + (text < length - kLinkedKeySize ? text + 1 : text);
  } else if (type == kFieldImage && length >= 1 && value[0] == 0) {
    n = 1;
  }
  n = std::min(n, kMaxKeySize);
  std::memcpy(key, value, n);
  return n;
}

}  // namespace

int LookupLinkedValue(const DbInfoRecord* layout, const char* databasePath, const uint8_t* record,
                      uint32_t recordSize, int field, char* out, size_t size) {
  SetText(out, size, "");
  if (!layout || !record || field < 0 || field >= kFieldCount) {
    SetText(out, size, kCalculatedErrorText);
    return 0;
  }
  const FieldDefinition& def = layout->fields[field];
  const int shown = def.shownField();
  if (shown < 0) return 1;

  const int keyField = def.keyField();
  int length = 0;
  const int at = keyField >= 0 ? FieldOffsetAndLength(keyField, record, recordSize, &length) : -1;
  if (at < 0) {
    SetText(out, size, kCalculatedErrorText);
    return 0;
  }
  uint8_t key[kMaxKeySize + 2] = {};
  const size_t keySize =
      BuildKey(*layout, keyField, record + at, static_cast<size_t>(length), record, recordSize, key);

  char name[sizeof def.numberTexts + 1] = {};
  std::memcpy(name, def.numberTexts, sizeof def.numberTexts);
  char path[kPathSize] = {};
  if (!CurrentDatabaseProvider().Locate(name, databasePath ? databasePath : "", path, sizeof path) ||
      t_lookupDepth >= kMaxLookupDepth) {
    SetText(out, size, kCalculatedErrorText);
    return 0;
  }
  ++t_lookupDepth;
  const int found =
      LookupInDatabase(path, shown, out, size, def.formulaHeader2, key, keySize, def.searchFromLast());
  --t_lookupDepth;
  if (found < 0) {
    SetText(out, size, kCalculatedErrorText);
    return 0;
  }
  return found;
}

int MatchRelationship(const uint8_t* image, uint32_t imageSize, int matchField, const uint8_t* key,
                      size_t keySize, const DbInfoRecord* layout) {
  if (!image || !key || !layout || matchField < 0 || matchField >= kFieldCount) return 0;
  int stored = 0;
  const int at = FieldOffsetAndLength(matchField, image, imageSize, &stored);
  if (at < 0) return 0;
  const uint8_t* value = image + at;
  const size_t length = static_cast<size_t>(stored);
  const int type = layout->fields[matchField].type;

  if (IsTextType(type)) {
    size_t text = TextLength(key, keySize);
    size_t keyLength = text < keySize ? text + 1 : keySize;
    return length == keyLength && std::memcmp(value, key, length) == 0 ? 1 : 0;
  }
  switch (type) {
    case kFieldImage:
      if (length < 1 || keySize < 1) return 0;
      if (value[0] == 0 && key[0] == 0) return 1;
      return value[0] == key[0] && length <= keySize && std::memcmp(value, key, length) == 0 ? 1 : 0;
    case kFieldLink: {
      if (length < 4 || keySize < static_cast<size_t>(kLinkKeySize) || std::memcmp(value, key, 4) != 0)
        return 0;
      RecordSyncHeader header;
      if (DecodeImageSyncHeader(image, imageSize, &header)) {
        RecordKey wanted;
        DecodeRecordKey(&wanted, key + 4);
        return KeyDiffersFromHeader(wanted, header) == 0 ? 1 : 0;
      }
      for (int b = 4; b < kLinkKeySize; ++b)
        if (key[b] != 0) return 0;
      return 1;
    }
    case kFieldLinked: {
      if (length < static_cast<size_t>(kLinkKeySize) || keySize < static_cast<size_t>(kLinkKeySize) ||
          std::memcmp(value, key, 4) != 0)
        return 0;
      RecordKey a, b;
      DecodeRecordKey(&a, value + 4);
      DecodeRecordKey(&b, key + 4);
      return RecordKeysDiffer(a, b) == 0 ? 1 : 0;
    }
    default:
      return length <= keySize && std::memcmp(value, key, length) == 0 ? 1 : 0;
  }
}

}  // namespace corvalin
