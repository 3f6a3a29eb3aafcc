/*
 * Builds the sample database files the driver tests open, using the engine's own CorvalinPDB
 * objects and saving each with Save. NewSampleDatabase makes an empty layout in which only the
 * listed fields are used. The writers then either save it as it is, or fill each record field by
 * field in one reused buffer and add it with AddRecordAsStored. WriteSampleFolder also places
 * non-database files beside the databases. Each writer returns false as soon as a save or add
 * fails, leaving files already written on disk.
 */
#include "sample_databases.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "driver_engine.h"
#include "layout_fixtures.h"
#include "pdb_format.h"
#include "record_image.h"
#include "internal/field_bytes.h"

namespace corvalin::odbc::testing {

namespace {

// A database of the given fields, all others not used, without records.
std::unique_ptr<CorvalinPDB> NewSampleDatabase(const char* name, const std::vector<SampleField>& fields) {
  EnsureDriverEngine();
  auto db = std::make_unique<CorvalinPDB>();
  db->SetName(name);
  // Every field is first marked unused, so only the listed indexes become columns. snprintf cuts a
  // name longer than its slot and always ends it with a NUL.
  for (int j = 0; j < kFieldCount; ++j) db->Layout().SetFieldType(j, kFieldNotUsed);
  for (const SampleField& f : fields) {
    db->Layout().SetFieldType(f.index, f.type);
    EditLayout(db, [&](auto& layout) {
      std::snprintf(layout.fields[f.index].name, sizeof layout.fields[f.index].name, "%s", f.name);
    });
  }
  return db;
}

}  // namespace

bool WriteSampleDatabase(const std::filesystem::path& path, const char* name,
                         const std::vector<SampleField>& fields) {
  auto db = NewSampleDatabase(name, fields);
  db->SetFilePath(path.c_str());
  return db->Save().ok;
}

bool WriteSampleFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  // Because of the && chain, once one write fails the remaining databases are not attempted.
  bool ok = WriteSampleDatabase(folder / "Contacts.pdb", "Contacts", ContactsFields());
  ok = ok && WriteSampleDatabase(folder / "Animals.PDB", "Animals",
                                 {{0, kFieldText, "Kind"}, {1, kFieldInteger, "Legs"}});
  ok = ok && WriteSampleDatabase(folder / "Cars.pdb", "Cars", {{0, kFieldText, "Model"}});
  ok = ok && WriteSampleDatabase(folder / "other.pdb", "Other", {{0, kFieldText, "X"}});
  if (!ok) return false;
  {
    // Another program's database: the same file with another creator.
    std::fstream f(folder / "other.pdb", std::ios::in | std::ios::out | std::ios::binary);
    // The stream is opened for both reading and writing, so the rest of other.pdb is kept while
    // four bytes are overwritten; a failed open or write shows in !f.
    f.seekp(64);
    f.write("Zzzz", 4);
    if (!f) return false;
  }
  // notes.pdb is 28 bytes of text, which prepare_test expects to be refused as too short.
  std::ofstream(folder / "notes.pdb") << "not a database, only a text\n";
  std::ofstream(folder / "readme.txt") << "read me\n";
  fs::create_directories(folder / "dir.pdb");
  return true;
}

bool WriteRecordsDatabase(const std::filesystem::path& path) {
  auto db = NewSampleDatabase("Records", RecordsFields());
  // Name's length is set before the buffer below is sized.
  db->Layout().SetFieldLength(0, 60);
  for (const char* item : kRecordsStatusItems) db->Popups().AddPopupItem(item, 3);
  // One buffer serves every row. InitRecordBuffer resets it at the start of each iteration, so the
  // image written only for "b'q" and a status set only when it is 0 or more do not carry over to
  // later rows.
  std::vector<uint8_t> buffer(db->FullRecordSize());
  uint32_t unique = 100;
  for (const SampleRecord& r : RecordsRows()) {
    InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
    SetFieldValue(0, r.name, buffer.data(), *db);
    uint8_t four[4];
    // Integers are stored as four little-endian bytes; -3 is cast to uint32_t and keeps its
    // two's-complement bits.
    EncodeLE32(four, static_cast<uint32_t>(r.count));
    SetFieldValue(1, four, buffer.data(), *db);
    SetFieldValue(2, r.price, buffer.data(), *db);
    if (r.status >= 0) {
      RecordKey key;
      // The popup key of item r.status in field 3 is looked up and encoded into the key slot's
      // bytes.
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
    // Id values run 100, 101, ... in row order, so "abc" gets 100 and "abcd" gets 105.
    EncodeLE32(four, unique++);
    SetFieldValue(5, four, buffer.data(), *db);
    // Year 0 stores four zero bytes instead of a packed date.
    if (r.year != 0) {
      PackDate(r.month, r.day, r.year, four);
    } else {
      EncodeLE32(four, 0);
    }
    SetFieldValue(7, four, buffer.data(), *db);
    // The time is always packed, including hour 255.
    PackTime(r.hour, r.minute, r.second, four);
    SetFieldValue(8, four, buffer.data(), *db);
    EncodeLE32(four, r.link);
    SetFieldValue(9, four, buffer.data(), *db);
    // The Linked slot is zeroed and given the link number in its first four bytes.
    uint8_t linked[kLinkedKeySize + 8] = {};
    EncodeLE32(linked, r.link);
    SetFieldValue(10, linked, buffer.data(), *db);
    SetFieldValue(11, r.notes, buffer.data(), *db);
    SetFieldValue(13, r.name, buffer.data(), *db);
    // The Calculated text is the count times ten: 5 gives "50", -3 gives "-30". Fields 12, 15 and
    // 17 get no value.
    const std::string calculated = std::to_string(r.count * 10);
    SetFieldValue(14, calculated.c_str(), buffer.data(), *db);
    SetFieldValue(16, r.name, buffer.data(), *db);
    // A failed add returns false before the file is saved.
    if (!AddRecordAsStored(*db, buffer.data(), 1)) return false;
  }
  db->SetFilePath(path.c_str());
  return db->Save().ok;
}

bool WriteNumbersDatabase(const std::filesystem::path& path, const char* name, const std::vector<int32_t>& numbers) {
  auto db = NewSampleDatabase(name, {{0, kFieldInteger, "N"}, {1, kFieldText, "T"}});
  std::vector<uint8_t> buffer(db->FullRecordSize());
  for (const int32_t n : numbers) {
    InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
    uint8_t four[4];
    EncodeLE32(four, static_cast<uint32_t>(n));
    SetFieldValue(0, four, buffer.data(), *db);
    // For example, -4 stores N -4 and T "t-4".
    const std::string text = "t" + std::to_string(n);
    SetFieldValue(1, text.c_str(), buffer.data(), *db);
    if (!AddRecordAsStored(*db, buffer.data(), 1)) return false;
  }
  db->SetFilePath(path.c_str());
  return db->Save().ok;
}

}  // namespace corvalin::odbc::testing
