// Test data for the driver: a folder of database files written by the engine, with the files a
// listing must pass over (a text file named *.pdb, a database of another creator, a folder named
// *.pdb, a file of another extension).
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "db_info.h"
#include "driver_engine.h"
#include "pdb_format.h"
#include "record_image.h"
#include "layout_fixtures.h"

namespace corvalin::odbc::testing {

struct SampleField {
  int index;
  int type;
  const char* name;
};

// Writes a database of the given fields (all others not used) to `path`; true when saved.
inline bool WriteSampleDatabase(const std::filesystem::path& path, const char* name,
                                const std::vector<SampleField>& fields) {
  EnsureDriverEngine();
  auto db = std::make_unique<CorvalinPDB>();
  db->SetName(name);
  for (int j = 0; j < kFieldCount; ++j) db->Layout().SetFieldType(j, kFieldNotUsed);
  for (const SampleField& f : fields) {
    db->Layout().SetFieldType(f.index, f.type);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[f.index].name, sizeof layout.fields[f.index].name, "%s", f.name); });
  }
  db->SetFilePath(path.c_str());
  return db->Save() == 1;
}

// The layout of "Contacts": names that differ only in case, an unnamed field, blanks and punctuation,
// and the field types SQLColumns leaves out (heading, relationship, external).
inline std::vector<SampleField> ContactsFields() {
  return {{0, kFieldText, "Name"},         {1, kFieldText, "name"},
          {2, kFieldInteger, "Age"},       {3, kFieldFloat, "Weight"},
          {4, kFieldDate, "Born"},         {5, kFieldText, ""},
          {6, kFieldHeading, "Head"},      {7, kFieldNote, "Notes & more"},
          {8, kFieldText, "First Name"},   {9, kFieldCheckBox, "Done"},
          {10, kFieldRelationship, "Rel"}, {11, kFieldExternal, "Ext"}};
}

// Fills `folder` with: Contacts.pdb, Animals.PDB (upper-case extension) and Cars.pdb (database files of
// this system), notes.pdb (a text file), other.pdb (a database of another creator), dir.pdb (a folder)
// and readme.txt. True when everything was written.
inline bool WriteSampleFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  bool ok = WriteSampleDatabase(folder / "Contacts.pdb", "Contacts", ContactsFields());
  ok = ok && WriteSampleDatabase(folder / "Animals.PDB", "Animals",
                                 {{0, kFieldText, "Kind"}, {1, kFieldInteger, "Legs"}});
  ok = ok && WriteSampleDatabase(folder / "Cars.pdb", "Cars", {{0, kFieldText, "Model"}});
  ok = ok && WriteSampleDatabase(folder / "other.pdb", "Other", {{0, kFieldText, "X"}});
  if (!ok) return false;
  {
    // Another program's database: the same file with another creator.
    std::fstream f(folder / "other.pdb", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(64);
    f.write("Zzzz", 4);
    if (!f) return false;
  }
  std::ofstream(folder / "notes.pdb") << "not a database, only a text\n";
  std::ofstream(folder / "readme.txt") << "read me\n";
  fs::create_directories(folder / "dir.pdb");
  return true;
}

// One record of the "Records" database: texts as stored, numbers, a date (year 0: the empty date)
// and a time (hour 255: no time).
struct SampleRecord {
  const char* name;
  int32_t count;
  const char* price;  // the Float field's stored text
  int status;         // popup item index, -1 for none
  uint8_t done;
  int year, month, day;
  int hour, minute, second;
  const char* notes;
  uint32_t link;
};

// The layout of "Records": one field of every type (physical order = field number).
inline std::vector<SampleField> RecordsFields() {
  return {{0, kFieldText, "Name"},      {1, kFieldInteger, "Count"},  {2, kFieldFloat, "Price"},
          {3, kFieldPopup, "Status"},   {4, kFieldCheckBox, "Done"},  {5, kFieldUnique, "Id"},
          {6, kFieldImage, "Picture"},  {7, kFieldDate, "Born"},      {8, kFieldTime, "At"},
          {9, kFieldLink, "Link"},      {10, kFieldLinked, "Linked"}, {11, kFieldNote, "Notes"},
          {12, kFieldHeading, "Head"},  {13, kFieldDbPopup, "Pick"},  {14, kFieldCalculated, "Calc"},
          {15, kFieldRelationship, "Rel"}, {16, kFieldConditional, "Cond"}, {17, kFieldExternal, "Ext"}};
}

inline const char* const kRecordsStatusItems[] = {"Open", "Closed", "On hold"};

// The records of "Records", in record order.
inline std::vector<SampleRecord> RecordsRows() {
  return {
      {"abc", 5, "2.50", 0, 1, 2007, 3, 1, 13, 45, 10, "first line\nsecond line", 7},
      {"ABC", 1, "10", 1, 0, 2007, 3, 2, 8, 0, 0, "", 0},
      {"", -3, "", -1, 0, 0, 0, 0, 255, 0, 0, "", 0},
      {"b'q", 5, "2.5", 2, 1, 2040, 6, 15, 0, 0, 0, "x", 0},
      {"Zed", 3, "0.75", 0, 0, 1999, 12, 31, 23, 59, 59, "", 0},
      {"abcd", 2, "-1", 1, 1, 2007, 3, 1, 12, 0, 0, "", 0},
  };
}

// Writes the "Records" database to `path`: the layout of RecordsFields, the popup items and the rows
// of RecordsRows (the record of "b'q" with an image, the Unique field numbered from 100, the Calculated field holds the count times ten as its stored text, the DB Popup and
// Conditional fields the name). True when saved.
inline bool WriteRecordsDatabase(const std::filesystem::path& path) {
  EnsureDriverEngine();
  auto db = std::make_unique<CorvalinPDB>();
  db->SetName("Records");
  for (int j = 0; j < kFieldCount; ++j) db->Layout().SetFieldType(j, kFieldNotUsed);
  for (const SampleField& f : RecordsFields()) {
    db->Layout().SetFieldType(f.index, f.type);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[f.index].name, sizeof layout.fields[f.index].name, "%s", f.name); });
  }
  db->Layout().SetFieldLength(0, 60);
  for (const char* item : kRecordsStatusItems) db->Popups().AddPopupItem(item, 3);
  std::vector<uint8_t> buffer(db->FullRecordSize());
  uint32_t unique = 100;
  for (const SampleRecord& r : RecordsRows()) {
    InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
    SetFieldValue(0, r.name, buffer.data(), *db);
    uint8_t four[4];
    EncodeLE32(four, static_cast<uint32_t>(r.count));
    SetFieldValue(1, four, buffer.data(), *db);
    SetFieldValue(2, r.price, buffer.data(), *db);
    if (r.status >= 0) {
      RecordKey key;
      db->Popups().GetPopupItemKey(&key, 3, r.status);
      uint8_t keyBytes[kPopupKeySlotSize];
      EncodeRecordKey(key, keyBytes);
      SetFieldValue(3, keyBytes, buffer.data(), *db);
    }
    SetFieldValue(4, &r.done, buffer.data(), *db);
    if (std::strcmp(r.name, "b'q") == 0) {
      // An image slot: the first byte 1 (an image is there), then its bytes.
      std::vector<uint8_t> image(2001, 0);
      image[0] = 1;
      std::memcpy(image.data() + 1, "PIC\0\x01\xff", 6);
      SetFieldValue(6, image.data(), buffer.data(), *db);
    }
    EncodeLE32(four, unique++);
    SetFieldValue(5, four, buffer.data(), *db);
    if (r.year != 0) {
      PackDate(r.month, r.day, r.year, four);
    } else {
      EncodeLE32(four, 0);
    }
    SetFieldValue(7, four, buffer.data(), *db);
    PackTime(r.hour, r.minute, r.second, four);
    SetFieldValue(8, four, buffer.data(), *db);
    EncodeLE32(four, r.link);
    SetFieldValue(9, four, buffer.data(), *db);
    uint8_t linked[kLinkedKeySize + 8] = {};
    EncodeLE32(linked, r.link);
    SetFieldValue(10, linked, buffer.data(), *db);
    SetFieldValue(11, r.notes, buffer.data(), *db);
    SetFieldValue(13, r.name, buffer.data(), *db);
    const std::string calculated = std::to_string(r.count * 10);
    SetFieldValue(14, calculated.c_str(), buffer.data(), *db);
    SetFieldValue(16, r.name, buffer.data(), *db);
    if (!db->AddRecord(buffer.data())) return false;
  }
  db->SetFilePath(path.c_str());
  return db->Save() == 1;
}

}  // namespace corvalin::odbc::testing
