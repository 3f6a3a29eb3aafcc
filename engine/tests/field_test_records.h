// Test helper: the stored bytes of field values (texts with their NUL, 4-byte numbers and times low byte
// first, Linked values), packed record images built field by field (header byte, optional sync header,
// each value with its 16-bit length low byte first, the end mark), and a database whose fields are set up
// by type.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "display_text.h"
#include "pdb_format.h"
#include "internal/field_bytes.h"

using namespace corvalin;

using Bytes = std::vector<uint8_t>;

// A text value, with its terminator unless told otherwise.
inline Bytes TextValue(const std::string& s, bool withNul = true) {
  Bytes b(s.begin(), s.end());
  if (withNul) b.push_back(0);
  return b;
}
// A 4-byte value, low byte first.
inline Bytes Le32(uint32_t v) {
  Bytes b(4);
  EncodeLE32(b.data(), v);
  return b;
}
// A Time value: seconds, minutes, hours, 0.
inline Bytes TimeValue(int hour, int minute, int second) {
  return Bytes{static_cast<uint8_t>(second), static_cast<uint8_t>(minute), static_cast<uint8_t>(hour), 0};
}
// A Linked value: 24 key bytes (link number first, the rest 0) and, when given, a text.
inline Bytes LinkedValue(uint32_t link, const char* text) {
  Bytes b(24, 0);
  EncodeLE32(b.data(), link);
  if (text) {
    Bytes t = TextValue(text);
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}
// A Linked value pointing at a parent record: link number, the first 20 bytes of its header, the text.
inline Bytes LinkedValue(uint32_t number, const RecordSyncHeader& parent, const std::string& text) {
  Bytes v = LinkedValue(number, nullptr);
  uint8_t h[kSyncHeaderSize];
  EncodeRecordSyncHeader(parent, h);
  std::memcpy(v.data() + 4, h, 20);
  Bytes t = TextValue(text);
  v.insert(v.end(), t.begin(), t.end());
  return v;
}

// The sync header every test record carries unless told otherwise: id 01..08, created 5, serial 7.
inline RecordSyncHeader TestHeader(uint8_t flags = 0) {
  RecordSyncHeader h;
  for (int i = 0; i < 8; ++i) h.id[i] = static_cast<uint8_t>(i + 1);
  h.created = 5;
  h.serial = 7;
  h.flags = flags;
  h.modified = 9;
  return h;
}

class ImageBuilder {
 public:
  explicit ImageBuilder(bool withHeader = true, uint8_t flags = 0)
      : ImageBuilder(withHeader, TestHeader(flags)) {}
  ImageBuilder(bool withHeader, const RecordSyncHeader& header) {
    if (withHeader) {
      bytes_.push_back(22);
      uint8_t h[kSyncHeaderSize];
      EncodeRecordSyncHeader(header, h);
      bytes_.insert(bytes_.end(), h, h + kSyncHeaderSize);
    } else {
      bytes_.push_back(0);
    }
  }
  ImageBuilder& Bytes(const std::vector<uint8_t>& value) {
    uint8_t len[2];
    EncodeLE16(len, static_cast<uint16_t>(value.size()));
    bytes_.insert(bytes_.end(), len, len + 2);
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  ImageBuilder& Text(const std::string& text) { return Bytes(TextValue(text)); }
  ImageBuilder& U32(uint32_t value) { return Bytes(Le32(value)); }
  ImageBuilder& Empty() { return Bytes({}); }
  std::vector<uint8_t> End() const {
    std::vector<uint8_t> out = bytes_;
    out.push_back(0xFF);
    out.push_back(0xFF);
    return out;
  }
  // Without the end mark (a record that uses all 100 fields, or a cut one).
  std::vector<uint8_t> Open() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A change of field j's definition: a copy that the caller edits, installed in the database when the
// change ends (for a named one, at the end of its scope).
class FieldChange {
 public:
  FieldChange() = default;
  FieldChange(CorvalinPDB& db, int field, int type) { Start(db, field, type); }
  FieldChange(const FieldChange&) = delete;
  FieldChange& operator=(const FieldChange&) = delete;
  ~FieldChange() {
    if (db_) db_->Layout().SetFieldDefinition(field_, definition_);
  }
  FieldDefinition& Start(CorvalinPDB& db, int field, int type) {
    db_ = &db;
    field_ = field;
    definition_ = db.GetInfo().fields[field];
    definition_.type = type;
    return definition_;
  }
  FieldDefinition* operator->() { return &definition_; }
  operator FieldDefinition&() { return definition_; }

 private:
  CorvalinPDB* db_ = nullptr;
  int field_ = 0;
  FieldDefinition definition_;
};

// Sets field j's type; the rest of its definition can be changed on the result within the statement
// (the change goes in at its end). A definition edited over several statements is a named FieldChange.
inline FieldDefinition& SetField(CorvalinPDB& db, int field, int type, FieldChange&& change = FieldChange()) {
  return change.Start(db, field, type);
}

// Appends a packed image as the next record, its values as they are built (the fixtures' raw writer: a
// form other programs leave, "1.50" in a Float of 4 decimals, included).
inline int AddImage(CorvalinPDB& db, const std::vector<uint8_t>& image) {
  return AppendRecordImageAsStored(db, image.data(), static_cast<uint32_t>(image.size()), 0, nullptr);
}

// The stored bytes of field j of record i; empty, with `found` false, when the record or the field is
// missing.
inline Bytes StoredValue(const CorvalinPDB& db, uint32_t i, int field, bool* found = nullptr) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  int length = 0;
  const int at = FieldOffsetAndLength(field, image, size, &length);
  if (found) *found = at >= 0;
  if (at < 0) return {};
  return Bytes(image + at, image + at + length);
}

// The display text of field j of record i.
inline std::string FieldText(const CorvalinPDB& db, uint32_t i, int field) {
  char text[300] = {};
  GetFieldText(db, i, field, text, sizeof text, 0);
  return text;
}
