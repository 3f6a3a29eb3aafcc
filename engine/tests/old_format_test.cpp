// Previous-format databases: a small writer in this test lays out files of creator 'Zqlr' (header,
// record list, master record, 30 popup records, data records) and the reader and the conversion are
// checked against what was written: record 0, formulas and their operator map, popup lists cut at
// "No Value", record values by type, Linked values resolved against a current-format parent, and the
// checks that refuse a conversion.
#include "old_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "db_cache.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "field_values.h"
#include "formulas.h"
#include "identity.h"
#include "old_format_files.h"
#include "record_image.h"

using namespace corvalin;

namespace fs = std::filesystem;

namespace {

class OldFormatTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder = NewScratchFolder("corvalin_old");
  }
  void TearDown() override {
    cache.CloseAll();
    RemoveScratchFolder(folder);
    EngineTest::TearDown();
  }

  // A file with a representative layout and three records.
  OldFile Inventory() { return InventoryOldFile(); }

  fs::path folder;
  DBCache cache;
};

TEST_F(OldFormatTest, TheReaderTakesTheMasterRecordPopupListsAndRecords) {
  OldFile f = Inventory();
  f.created = 3000000900u;  // later than the modification date
  fs::path path = folder / "inv.pdb";
  f.Write(path);

  OldCorvalinPDB old;
  ASSERT_EQ(old.OpenPath(path.c_str()), 1);
  EXPECT_EQ(old.loaded, 1);
  EXPECT_STREQ(old.header.name, "Old Inventory");
  EXPECT_EQ(old.header.creationDate, 3000000500u);
  EXPECT_EQ(old.count, 3u);
  EXPECT_EQ(old.master.fields[1].type, kFieldPopup);
  EXPECT_STREQ(old.master.fields[5].name, "Price");
  EXPECT_EQ(old.PopupItemCount(1), 4);
  char text[40];
  old.PopupItemText(1, 3, text, sizeof text);
  EXPECT_STREQ(text, "Blue");
  old.PopupItemText(1, 4, text, sizeof text);
  EXPECT_STREQ(text, "No Value");
  old.PopupItemText(0, 0, text, sizeof text);
  EXPECT_STREQ(text, "No Value");
  ASSERT_NE(old.GetRecordEntry(1), nullptr);
  EXPECT_EQ(old.GetRecordEntry(1)->size, f.records[1].size());
  EXPECT_EQ(std::memcmp(old.GetRecordEntry(1)->image.get(), f.records[1].data(), f.records[1].size()), 0);
  EXPECT_EQ(old.GetRecordEntry(3), nullptr);
  EXPECT_EQ(old.masterAttributes, 0x40);
  EXPECT_TRUE(host.messages.empty());

  // Missing header dates are filled in from the clock.
  f.created = f.modifiedDate = 0;
  f.Write(path);
  ASSERT_EQ(old.OpenPath(path.c_str()), 1);
  EXPECT_NE(old.header.modificationDate, 0u);
  EXPECT_NE(old.header.creationDate, 0u);
}

TEST_F(OldFormatTest, DamagedFilesAreReportedAndRefused) {
  OldFile good = Inventory();
  OldFile wrongCreator = good;
  wrongCreator.creator = kCreatorCrvl;
  OldFile noRecords = good;
  noRecords.numRecordsOverride = 0;
  OldFile shortList = good;
  shortList.truncateTo = kPdbHeaderSize + kRecordListEntrySize * 32;
  const struct {
    const OldFile* file;
    const char* message;
  } cases[] = {
      {&wrongCreator, "ERROR: Reading header!\nMake sure you are converting a Corvalin data file!\n"},
      {&noRecords, "ERROR: Reading MasterRecord\n"},
      // A file cut inside its record list loses the records behind it, the master record first.
      {&shortList, "ERROR: Reading MasterRecord\n"},
  };
  for (const auto& c : cases) {
    host.messages.clear();
    fs::path path = folder / "bad.pdb";
    c.file->Write(path);
    OldCorvalinPDB old;
    EXPECT_EQ(old.OpenPath(path.c_str()), 0) << c.message;
    ASSERT_EQ(host.messages.size(), 1u) << c.message;
    EXPECT_EQ(host.messages[0].caption, "ERROR!");
    EXPECT_EQ(host.messages[0].text.rfind(c.message, 0), 0u) << c.message << " / " << host.messages[0].text;
    EXPECT_EQ(old.loaded, 0);
  }

  // The last data record runs past the end of the file.
  fs::path path = folder / "cut.pdb";
  good.Write(path);
  fs::resize_file(path, fs::file_size(path) - 3);
  host.messages.clear();
  OldCorvalinPDB old;
  EXPECT_EQ(old.OpenPath(path.c_str()), 1);  // the last record simply ends at the end of the file
  good.records.push_back(Bytes{0});
  good.Write(path);
  std::vector<uint8_t> bytes = ReadFileBytes(path.string());
  // Point the last record before its predecessor.
  size_t lastEntry = kPdbHeaderSize + kRecordListEntrySize * (bytes[77] - 1);
  EncodeBE32(bytes.data() + lastEntry, 100);
  WriteFileBytes(path.string(), bytes);
  EXPECT_EQ(old.OpenPath(path.c_str()), 0);
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().text.rfind("ERROR:Reading Record: 2", 0), 0u) << host.messages.back().text;

  host.messages.clear();
  EXPECT_EQ(old.OpenPath((folder / "missing.pdb").c_str()), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text.rfind("ERROR: Cannot Open File: ", 0), 0u);
}

TEST_F(OldFormatTest, RecordZeroIsConvertedFromTheMasterRecord) {
  OldFile f = Inventory();
  Bytes& m = f.master;
  EncodeBE32(m.data(), 77);
  EncodeBE16(m.data() + 4, 1);  // row 1 enabled
  EncodeBE16(m.data() + 6, 2);  // on field 2
  PutText(m, 8, "low");
  EncodeBE32(m.data() + 4 + 84, 5);
  EncodeBE32(m.data() + 4 + 88, 9);
  EncodeBE16(m.data() + 96, 1);  // row 2 enabled
  EncodeBE16(m.data() + 98, 0);
  m[188] = 2;
  m[189] = 0;
  m[190] = 255;
  m[191] = 1;
  m[194] = 3;
  m[195] = 4;
  EncodeBE16(m.data() + 196, 600);
  EncodeBE16(m.data() + 198, 1);
  m[200] = 1;
  m[201] = 1;
  PutText(m, 202, "secret");
  m[1902] = 5;
  m[1903] = 1;
  PutText(m, 1904, "find me");
  m[1939] = 1;
  EncodeBE16(m.data() + 1942, 321);
  EncodeBE16(m.data() + 1944, 0x0005);  // row 1 negated; row 2 first flag bit
  m[1947] = 1;
  const uint8_t order[] = {6, 5, 4, 3, 2, 1, 0};
  for (int j = 0; j < kOldFieldCount; ++j) m[1948 + j] = j < 7 ? order[j] : static_cast<uint8_t>(j);
  m[1978 + 1] = 1;
  m[2008 + 2] = 9;
  EncodeBE16(m.data() + 2038, 0x1234);
  PutText(m, 2040, "Ann Author");
  PutText(m, 2080, "Old comments");
  EncodeBE16(m.data() + 2150, 0);
  fs::path path = folder / "inv.pdb";
  f.Write(path);

  CorvalinPDB* db = ConvertOldDatabase(cache, path.c_str());
  ASSERT_NE(db, nullptr);
  const DbInfoRecord& info = db->GetInfo();
  EXPECT_EQ(info.nextUniqueValue, 77u);
  EXPECT_EQ(info.filterRows[0].enabled, 1);
  EXPECT_EQ(info.filterRows[0].field, 2);
  EXPECT_STREQ(info.filterRows[0].text1, "low");
  EXPECT_EQ(info.filterRows[0].low, 5);
  EXPECT_EQ(info.filterRows[0].high, 9);
  EXPECT_EQ(info.filterRows[0].flags, 0x01);
  EXPECT_EQ(info.filterRows[1].flags, 0x01);
  EXPECT_EQ(info.filterRows[2].enabled, 0);
  EXPECT_EQ(info.sortKeys[0].field, 2);
  EXPECT_EQ(info.sortKeys[0].direction, 0);
  EXPECT_EQ(info.sortKeys[1].field, 255);
  EXPECT_EQ(info.byte602, 3);
  EXPECT_EQ(info.lastFindField, 4);
  EXPECT_EQ(info.lastPosition, 600u);
  EXPECT_EQ(info.openLastRecord, 1);
  EXPECT_EQ(info.globalFind, 1);
  EXPECT_EQ(info.backup, 1);
  EXPECT_STREQ(info.accessPassword, "secret");
  EXPECT_EQ(info.searchField, 5);
  EXPECT_EQ(info.caseSensitive, 1);
  EXPECT_STREQ(info.searchText, "find me");
  EXPECT_EQ(info.beginsWith, 1);
  EXPECT_EQ(info.word12270, 321);
  EXPECT_EQ(info.filterWord, 5);
  EXPECT_EQ(info.fieldOrder[0], 6);
  EXPECT_EQ(info.fieldOrder[6], 0);
  EXPECT_EQ(info.fieldOrder[50], 50);
  EXPECT_EQ(ValidateFieldOrder(info), 1);
  EXPECT_EQ(info.popupSorted[1], 1);
  EXPECT_EQ(info.fieldTable3[2], 9);
  EXPECT_EQ(info.securityLevels, 0x1234u);
  EXPECT_STREQ(info.author, "Ann Author");
  EXPECT_STREQ(info.comments, "Old comments");
  EXPECT_STREQ(info.fields[0].name, "Item");
  EXPECT_EQ(info.fields[5].length, 2);
  EXPECT_EQ(info.fields[5].width, 44);
  EXPECT_EQ(info.fields[40].type, kFieldNotUsed);
  cache.Release(db);

  // Format level 1 has no security levels, author or comments: the new database's own stay.
  m[1946] = 1;
  f.Write(path);
  CorvalinPDB fresh;
  db = ConvertOldDatabase(cache, path.c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetInfo().securityLevels, fresh.GetInfo().securityLevels);
  EXPECT_STREQ(db->GetInfo().author, fresh.GetInfo().author);
  EXPECT_STREQ(db->GetInfo().comments, fresh.GetInfo().comments);
  cache.Release(db);
}

TEST_F(OldFormatTest, CalculatedFieldsBecomeThreeTokenFormulasWithTheOperatorMap) {
  const struct {
    uint8_t oldOperator, newOperator;
  } map[] = {{0, 2}, {1, 3}, {2, 1}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {9, 0}};
  OldFile f;
  for (int k = 0; k < 8; ++k) {
    f.Field(k, kFieldCalculated, "calc" + std::to_string(k));
    uint8_t* d = f.Definition(k);
    d[11] = map[k].oldOperator;
    d[12] = 20;   // first operand: field 20 (previous record when bit 0 is set)
    d[13] = 255;  // second operand: a number
    d[10] = k == 1 ? 0x01 : 0x00;
  }
  // A number first and a previous-record field second.
  uint8_t* d = f.Definition(8);
  f.Field(8, kFieldCalculated, "mixed");
  d[10] = 0x02;
  d[12] = 255;
  d[13] = 7;
  fs::path path = folder / "calc.pdb";
  f.Write(path);

  CorvalinPDB* db = ConvertOldDatabase(cache, path.c_str());
  ASSERT_NE(db, nullptr);
  for (int k = 0; k < 8; ++k) {
    const FieldDefinition& def = db->GetInfo().fields[k];
    const uint8_t* kinds = def.tokenKinds();
    EXPECT_EQ(def.behavior, 1);
    EXPECT_EQ(def.tokenCount, 3);
    EXPECT_EQ(def.formulaHeader2, 4);
    EXPECT_EQ(def.formulaFlags, 4);
    EXPECT_EQ(kinds[0], kTokenField);
    EXPECT_EQ(def.tokenValues[0], k == 1 ? static_cast<uint8_t>(~20) : 21) << k;
    EXPECT_EQ(kinds[1], kTokenReal);
    EXPECT_EQ(def.tokenValues[1], 2);
    EXPECT_EQ(kinds[2], kTokenOperator);
    EXPECT_EQ(def.tokenValues[2], map[k].newOperator) << "old operator " << int(map[k].oldOperator);
  }
  const FieldDefinition& mixed = db->GetInfo().fields[8];
  EXPECT_EQ(mixed.tokenKinds()[0], kTokenReal);
  EXPECT_EQ(mixed.tokenValues[0], 1);
  EXPECT_EQ(mixed.tokenKinds()[1], kTokenField);
  EXPECT_EQ(static_cast<int8_t>(mixed.tokenValues[1]), -8);  // field 7 of the previous record
  Formula formula;
  ASSERT_EQ(LoadFormula(&formula, 8, db->GetInfo()), 1);
  EXPECT_EQ(formula.count, 3);
  EXPECT_EQ(formula.tokens[1].value, -8);
  cache.Release(db);
}

TEST_F(OldFormatTest, RecordsPopupsAndTheUntitledResultOfASuccessfulConversion) {
  OldFile f = Inventory();
  fs::path path = folder / "inv.pdb";
  f.Write(path);
  const Bytes before = ReadFileBytes(path.string());
  ASSERT_EQ(CheckOldDatabase(path.c_str(), nullptr, 0), 1);

  CorvalinPDB* db = ConvertOldDatabase(cache, path.c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(cache.UseCount(db), 1);
  EXPECT_STREQ(db->GetName(), "Old Inventory");
  EXPECT_STREQ(db->GetFilePath(), "Untitled*");
  EXPECT_EQ(db->IsModified(), 1);
  EXPECT_EQ(db->IsLoaded(), 1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "Update");
  EXPECT_EQ(host.messages[0].text, "Conversion Successful!");
  EXPECT_EQ(ReadFileBytes(path.string()), before);  // the old file is untouched

  // The popup list ends before the item literally named "No Value".
  ASSERT_EQ(db->Popups().PopupItemCount(1), 2);
  char item[40];
  db->Popups().PopupItemTextAt(item, sizeof item, 1, 1);
  EXPECT_STREQ(item, "Green");

  ASSERT_EQ(db->GetRecordCount(), 3u);
  EXPECT_EQ(FieldText(*db, 0, 0), "bolt");
  EXPECT_EQ(FieldText(*db, 0, 1), "Green");
  EXPECT_EQ(FieldText(*db, 0, 2), "12");
  EXPECT_EQ(FieldText(*db, 0, 4), "1");
  EXPECT_EQ(FieldText(*db, 0, 5), "0.25");
  Engine().settings.dateFormat = 6;
  EXPECT_EQ(FieldText(*db, 0, 6), "2008-01-15");
  EXPECT_EQ(FieldText(*db, 1, 0), "nut");
  EXPECT_EQ(FieldText(*db, 1, 1), "No Value");  // its item was cut from the list
  EXPECT_EQ(FieldText(*db, 1, 2), "7");
  // Fields after the end of an old record are empty, not the previous record's values.
  EXPECT_EQ(FieldText(*db, 1, 5), "");
  EXPECT_EQ(FieldText(*db, 1, 4), "0");
  EXPECT_EQ(FieldText(*db, 2, 0), "washer");
  EXPECT_EQ(FieldText(*db, 2, 1), "No Value");
  EXPECT_EQ(FieldText(*db, 2, 2), "0");
  // Every record has a new header of its own.
  RecordSyncHeader a, b;
  ASSERT_EQ(db->GetRecordHeader(0, &a), 1);
  ASSERT_EQ(db->GetRecordHeader(1, &b), 1);
  EXPECT_NE(a.serial, b.serial);
  EXPECT_NE(std::memcmp(a.id, Bytes(8, 0x11).data(), 8), 0);
  cache.Release(db);
}

// An old record's texts longer than their fields' slots (a Text past its length, a Note past 2,001
// characters) arrive whole, also after a save; a record whose values pass 65,535 bytes cannot be and the
// conversion says so.
TEST_F(OldFormatTest, LongTextsAreConvertedWhole) {
  OldFile f;
  f.Field(0, kFieldText, "Name", 10);
  f.Field(1, kFieldNote, "Notes");
  f.Field(2, kFieldInteger, "Count");
  const std::string name(5000, 'n'), note = std::string(9000, 'o') + "\r\n" + std::string(1000, 'p');
  Bytes r1 = {0};
  AppendValue(r1, TextValue(name));
  AppendValue(r1, TextValue(note));
  AppendValue(r1, Le32(12));
  r1.push_back(0xFF);
  r1.push_back(0xFF);
  Bytes r2 = {0};
  AppendValue(r2, TextValue("short"));
  f.records = {r1, r2};
  const fs::path path = folder / "long.pdb";
  ASSERT_TRUE(f.Write(path));

  CorvalinPDB* db = ConvertOldDatabase(cache, path.c_str());
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->GetRecordCount(), 2u);
  auto stored = [](const CorvalinPDB& d, uint32_t i, int j) {
    uint32_t size = 0;
    const uint8_t* image = d.GetRecordImage(i, &size);
    int length = 0;
    const int at = image ? FieldOffsetAndLength(j, image, size, &length) : -1;
    return at < 0 ? std::string("(none)") : std::string(reinterpret_cast<const char*>(image + at), length);
  };
  EXPECT_EQ(stored(*db, 0, 0), name + '\0');
  EXPECT_EQ(stored(*db, 0, 1), note + '\0');
  EXPECT_EQ(FieldText(*db, 0, 2), "12");
  EXPECT_EQ(stored(*db, 1, 0), std::string("short") + '\0');
  const fs::path saved = folder / "long_saved.pdb";
  db->SetFilePath(saved.c_str());
  ASSERT_TRUE(db->Save().ok);
  cache.Release(db);
  OpenedDatabase back = OpenDatabaseObject(saved.c_str(), 0);
  ASSERT_TRUE(back.result.ok) << back.result.message;
  EXPECT_EQ(stored(*back.db, 0, 0), name + '\0');
  EXPECT_EQ(stored(*back.db, 0, 1), note + '\0');

  // Too much for one record of the new format (a new header of 22 bytes and two texts of 32,760).
  OldFile big;
  big.Field(0, kFieldText, "A", 10);
  big.Field(1, kFieldText, "B", 10);
  Bytes r = {0};
  AppendValue(r, TextValue(std::string(32760, 'a')));
  AppendValue(r, TextValue(std::string(32760, 'b')));
  big.records = {r};
  const fs::path bigPath = folder / "big.pdb";
  ASSERT_TRUE(big.Write(bigPath));
  host.messages.clear();
  CorvalinPDB* none = ConvertOldDatabase(cache, bigPath.c_str());
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetRecordCount(), 0u);
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages[0].text, "Error: Converting old records to new format");
  cache.Release(none);
}

TEST_F(OldFormatTest, LinkedFieldsAreResolvedAgainstTheirParentDatabase) {
  // The parent: a current-format database named "Parent DB" whose Link field 0 holds 7 and 8.
  fs::path parentPath = folder / "Parent_DB.PDB";
  {
    CorvalinPDB parent;
    parent.SetName("Parent DB");
    parent.Layout().SetFieldType(0, kFieldLink);
    parent.Layout().SetFieldType(1, kFieldText);
    for (int n : {7, 8}) {
      uint32_t size = parent.FullRecordSize();
      Bytes buffer(size);
      InitRecordBuffer(buffer.data(), parent, size);
      SetFieldFromText(parent, 0, std::to_string(n).c_str(), nullptr, buffer.data());
      SetFieldFromText(parent, 1, ("parent " + std::to_string(n)).c_str(), nullptr, buffer.data());
      ASSERT_EQ(parent.AddRecord(buffer.data()), 1);
    }
    parent.SetFilePath(parentPath.c_str());
    ASSERT_TRUE(parent.Save().ok);
  }

  OldFile f;
  f.name = "Child";
  f.Field(0, kFieldLinked, "Owner");
  uint8_t* d = f.Definition(0);
  PutText(f.master, 222 + 14, "Parent DB");
  d[12] = 1;  // the parent's field shown
  d[35] = 0;  // the parent's Link field
  Bytes value = Le32(8);
  value.resize(kLinkedKeySize, 0x5A);
  for (char c : std::string("parent 8")) value.push_back(static_cast<uint8_t>(c));
  value.push_back(0);
  Bytes r = {0};
  AppendValue(r, value);
  r.push_back(0xFF);
  r.push_back(0xFF);
  Bytes unknown = {0};
  Bytes other = Le32(99);
  other.resize(kLinkedKeySize, 0x5A);
  AppendValue(unknown, other);
  unknown.push_back(0xFF);
  unknown.push_back(0xFF);
  f.records = {r, unknown};
  fs::path path = folder / "child.pdb";
  f.Write(path);

  char name[1024] = "junk";
  ASSERT_EQ(CheckOldDatabase(path.c_str(), name, sizeof name), 1);

  CorvalinPDB* db = ConvertOldDatabase(cache, path.c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetInfo().fields[0].displayField(), 1);
  EXPECT_EQ(db->GetInfo().fields[0].formulaHeader2, 0);  // the parent's Link field
  CorvalinPDB* parent = cache.Open(parentPath.c_str());
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(cache.UseCount(parent), 1);  // the conversion gave its use back
  RecordSyncHeader parentHeader;
  ASSERT_EQ(parent->GetRecordHeader(1, &parentHeader), 1);
  uint8_t encoded[kSyncHeaderSize];
  EncodeRecordSyncHeader(parentHeader, encoded);

  uint32_t size = 0;
  const uint8_t* image = db->GetRecordImage(0, &size);
  int length = 0;
  int at = FieldOffsetAndLength(0, image, size, &length);
  ASSERT_GE(at, 0);
  EXPECT_EQ(DecodeLE32(image + at), 8u);
  EXPECT_EQ(std::memcmp(image + at + 4, encoded, kLinkedKeySize - 4), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(image + at + kLinkedKeySize), "parent 8");

  // A link number the parent does not hold keeps the value as it came.
  image = db->GetRecordImage(1, &size);
  at = FieldOffsetAndLength(0, image, size, &length);
  ASSERT_GE(at, 0);
  EXPECT_EQ(DecodeLE32(image + at), 99u);
  EXPECT_EQ(image[at + 4], 0x5A);
  cache.Release(parent);
  cache.Release(db);
}

TEST_F(OldFormatTest, ConversionsThatCannotRunAreRefused) {
  // A Linked field whose parent database is not in the folder names it.
  OldFile child;
  child.Field(0, kFieldLinked, "Owner");
  PutText(child.master, 222 + 14, "Missing DB");
  fs::path path = folder / "child.pdb";
  child.Write(path);
  char name[1024] = "junk";
  EXPECT_EQ(CheckOldDatabase(path.c_str(), name, sizeof name), 0);
  EXPECT_STREQ(name, "Missing DB");

  // A name ending in "-Old" was converted before.
  OldFile renamed = Inventory();
  renamed.name = "Inventory-Old";
  renamed.Write(path);
  std::strcpy(name, "junk");
  EXPECT_EQ(CheckOldDatabase(path.c_str(), name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  renamed.name = "-Old";  // shorter than five characters: not such a name
  renamed.Write(path);
  EXPECT_EQ(CheckOldDatabase(path.c_str(), name, sizeof name), 1);

  std::strcpy(name, "junk");
  EXPECT_EQ(CheckOldDatabase((folder / "none.pdb").c_str(), name, sizeof name), 0);
  EXPECT_STREQ(name, "");

  // Another creator: no conversion, and the new database goes back to the cache.
  OldFile current = Inventory();
  current.creator = kCreatorCrvl;
  current.Write(path);
  EXPECT_EQ(CheckOldDatabase(path.c_str(), name, sizeof name), 0);
  EXPECT_EQ(CheckOldDatabaseFile(path.c_str()), -1);
  host.messages.clear();
  EXPECT_EQ(ConvertOldDatabase(cache, path.c_str()), nullptr);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "Error");
  EXPECT_EQ(host.messages[0].text, "Error: File is not a Corvalin 2.x file, cannot convert.");
  for (int k = 0; k < DBCache::kEntries; ++k) EXPECT_EQ(cache.EntryAt(k).useCount, 0);

  // A previous-format file that does not read: the open failure is named.
  OldFile broken = Inventory();
  broken.numRecordsOverride = 0;
  broken.Write(path);
  host.messages.clear();
  EXPECT_EQ(ConvertOldDatabase(cache, path.c_str()), nullptr);
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().text, "Error: Cannot open old Corvalin PDB file");
  for (int k = 0; k < DBCache::kEntries; ++k) EXPECT_EQ(cache.EntryAt(k).useCount, 0);
}

}  // namespace
