// Test helper: packed record images built field by field (header byte, optional sync header, each value
// with its 16-bit length low byte first, the end mark), and a database whose fields are set up by type.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "pdb_format.h"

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
  ImageBuilder& Text(const std::string& text) {
    std::vector<uint8_t> v(text.begin(), text.end());
    v.push_back(0);
    return Bytes(v);
  }
  ImageBuilder& U32(uint32_t value) {
    std::vector<uint8_t> v(4);
    EncodeLE32(v.data(), value);
    return Bytes(v);
  }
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

// Sets field j's type (and shows it).
inline FieldDefinition& SetField(CorvalinPDB& db, int field, int type) {
  FieldDefinition& f = db.info.fields[field];
  f.type = type;
  return f;
}

// Appends a packed image as the next record.
inline int AddImage(CorvalinPDB& db, const std::vector<uint8_t>& image) {
  return db.AppendRawRecord(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr);
}
