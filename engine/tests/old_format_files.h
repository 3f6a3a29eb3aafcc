// A writer of previous-format database files (creator 'Zqlr') for tests and the fuzzer's seeds: header,
// record list, master record, 30 popup records and data records, laid out from the parts a test sets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "field_test_records.h"
#include "old_format.h"
#include "pdb_format.h"

namespace corvalin {

inline void PutText(Bytes& b, size_t at, const std::string& text) {
  std::memcpy(b.data() + at, text.data(), text.size());
}

// One field value of an old record: the 16-bit length low byte first, then the bytes.
inline void AppendValue(Bytes& record, const Bytes& value) {
  uint8_t length[2];
  EncodeLE16(length, static_cast<uint16_t>(value.size()));
  record.insert(record.end(), length, length + 2);
  record.insert(record.end(), value.begin(), value.end());
}

// A previous-format file in the making.
struct OldFile {
  std::string name = "Old Inventory";
  uint32_t created = 3000000000u, modifiedDate = 3000000500u;
  uint32_t creator = kCreatorZqlr;
  Bytes master = Bytes(kOldMasterFullSize, 0);
  std::vector<std::string> popups[kOldFieldCount];
  std::vector<Bytes> records;
  int numRecordsOverride = -1;
  size_t truncateTo = 0;

  OldFile() {
    master[1946] = 2;                               // format level
    master[188] = master[190] = master[192] = 255;  // no sort keys
    for (int j = 0; j < kOldFieldCount; ++j) master[1948 + j] = static_cast<uint8_t>(j);
  }

  void Field(int j, int type, const std::string& fieldName, int length = 20) {
    size_t at = 222 + j * kOldFieldDefinitionSize;
    EncodeBE16(master.data() + at, static_cast<uint16_t>(type));
    EncodeBE16(master.data() + at + 2, static_cast<uint16_t>(length));
    master[at + 5] = 0;                      // behavior
    EncodeBE16(master.data() + at + 6, 44);  // width
    master[at + 8] = 1;                      // export
    master[at + 9] = 1;                      // editor visible
    PutText(master, at + 36, fieldName);
  }
  uint8_t* Definition(int j) { return master.data() + 222 + j * kOldFieldDefinitionSize; }

  // The whole file.
  Bytes Build() const {
    std::vector<Bytes> all;
    all.push_back(master);
    for (int j = 0; j < kOldFieldCount; ++j) {
      Bytes list;
      for (const std::string& t : popups[j]) {
        list.insert(list.end(), t.begin(), t.end());
        list.push_back(0);
      }
      list.push_back(0);  // the empty text that ends the list
      all.push_back(list);
    }
    for (const Bytes& r : records) all.push_back(r);

    Bytes file(kPdbHeaderSize, 0);
    PutText(file, 0, name);
    EncodeBE32(file.data() + 36, created);
    EncodeBE32(file.data() + 40, modifiedDate);
    EncodeBE32(file.data() + 60, kTypeDATA);
    EncodeBE32(file.data() + 64, creator);
    uint16_t n = static_cast<uint16_t>(numRecordsOverride >= 0 ? numRecordsOverride : all.size());
    EncodeBE16(file.data() + 76, n);
    uint32_t offset = kPdbHeaderSize + kRecordListEntrySize * static_cast<uint32_t>(all.size()) + 2;
    for (size_t i = 0; i < all.size(); ++i) {
      uint8_t entry[kRecordListEntrySize] = {};
      EncodeBE32(entry, offset);
      entry[4] = 0x40;
      EncodeBE24(entry + 5, static_cast<uint32_t>(0x100 + i));
      file.insert(file.end(), entry, entry + kRecordListEntrySize);
      offset += static_cast<uint32_t>(all[i].size());
    }
    file.push_back(0);
    file.push_back(0);
    for (const Bytes& r : all) file.insert(file.end(), r.begin(), r.end());
    if (truncateTo) file.resize(truncateTo);
    return file;
  }

  // Writes the file; false when it cannot be written.
  bool Write(const std::filesystem::path& path) const {
    const Bytes file = Build();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
  }
};

// A file with a representative layout (text, popup with a "No Value" item, integer, a calculated field,
// check box, float, date) and three records: full, cut after field 2, and with no popup choice.
inline OldFile InventoryOldFile() {
  OldFile f;
  f.Field(0, kFieldText, "Item", 20);
  f.Field(1, kFieldPopup, "Colour");
  f.popups[1] = {"Red", "Green", "No Value", "Blue"};
  f.Field(2, kFieldInteger, "Count");
  f.Field(3, kFieldCalculated, "Total");
  f.Field(4, kFieldCheckBox, "Sold");
  f.Field(5, kFieldFloat, "Price", 2);
  f.Field(6, kFieldDate, "Bought");
  // Field 3 = Count (previous record) - Price.
  uint8_t* d = f.Definition(3);
  d[10] = 0x01;
  d[11] = 1;
  d[12] = 2;
  d[13] = 5;
  Bytes r1 = {22};
  r1.resize(23, 0x11);
  AppendValue(r1, TextValue("bolt"));
  AppendValue(r1, {1});  // item 1: Green
  AppendValue(r1, Le32(12));
  AppendValue(r1, TextValue("4.5"));
  AppendValue(r1, {1});
  AppendValue(r1, TextValue("0.25"));
  AppendValue(r1, Le32(38000));
  r1.push_back(0xFF);
  r1.push_back(0xFF);
  Bytes r2 = {0};
  AppendValue(r2, TextValue("nut"));
  AppendValue(r2, {3});  // item 3 was cut with "No Value": no item
  AppendValue(r2, Le32(7));
  r2.push_back(0xFF);
  r2.push_back(0xFF);  // the record ends after field 2
  Bytes r3 = {0};
  AppendValue(r3, TextValue("washer"));
  AppendValue(r3, {});  // no choice stored
  r3.push_back(0xFF);
  r3.push_back(0xFF);
  f.records = {r1, r2, r3};
  return f;
}

}  // namespace corvalin
