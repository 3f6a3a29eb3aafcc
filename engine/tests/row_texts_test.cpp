// Row-header mode, records as rows of texts and the exchange form of typed text, as the data exchange
// tool uses them: its profile, the SQL text form on, a fixed clock and a scripted random source.
#include "row_texts.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "dates.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "field_values.h"
#include "formulas.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "database_messages.h"
#include "internal/database_state.h"
#include "internal/record_upkeep.h"
#include "record_image.h"
#include "internal/record_access.h"
#include "internal/field_bytes.h"

namespace {

// A host whose user locale is set by the test.
class LocaleHost : public RecordingHost {
 public:
  LocaleFormats formats;
  void GetLocaleFormats(LocaleFormats& out) override { out = formats; }
};

class RowTextsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetEngineProfile(DataExchangeProfile());
    folder = NewScratchFolder("row_texts");
  }
  void TearDown() override {
    RemoveScratchFolder(folder);
    EngineTest::TearDown();
  }
  std::string PathOf(const std::string& name) const { return (folder / name).string(); }

  // Saves the database under the name; the path it was saved to.
  std::string SaveAs(CorvalinPDB& db, const std::string& name) {
    const std::string path = PathOf(name);
    db.SetFilePath(path.c_str());
    EXPECT_TRUE(db.Save().ok) << path;
    return path;
  }
  // A database object of the exchange tool opened from the file, optionally in row-header mode.
  std::unique_ptr<CorvalinPDB> OpenExchange(const std::string& path, bool rowHeaders) {
    auto db = std::make_unique<CorvalinPDB>(path.c_str());
    db->SetQuiet(1);
    db->SetSqlTextForm(true);
    if (rowHeaders) db->SetRowHeaderMode(true);
    EXPECT_TRUE(OpenPath(*db, path.c_str(), 1).ok) << path;
    return db;
  }

  std::filesystem::path folder;
};

// The bytes of field j's slot in a full-size buffer.
Bytes SlotBytes(const uint8_t* buffer, const DbInfoRecord& info, int field) {
  const uint8_t* slot = buffer + FieldSlotOffset(field, info);
  return Bytes(slot, slot + FieldDataLength(field, info));
}

// The first n bytes of a value as stored in a slot of the given size (the rest zero).
Bytes InSlot(const Bytes& value, int slotSize) {
  Bytes b(static_cast<size_t>(slotSize), 0);
  std::copy(value.begin(), value.begin() + std::min<size_t>(value.size(), b.size()), b.begin());
  return b;
}

Bytes DateBytes(int month, int day, int year) {
  Bytes b(4);
  PackDate(month, day, year, b.data());
  return b;
}

Bytes TimeBytes(int hour, int minute, int second) {
  Bytes b(4);
  PackTime(hour, minute, second, b.data());
  return b;
}

std::string IdText(const RecordSyncHeader& h) {
  char text[64];
  FormatRecordInfo(h, text, sizeof text, 1);
  return text;
}

// ---- Typed text in the exchange form ----

TEST_F(RowTextsTest, ExchangeFormOfTypedText) {
  struct Case {
    int type;
    int length;
    const char* text;
    Bytes value;
  };
  const std::string longNote(2001, 'n'), fullNote(2000, 'f');
  const Case cases[] = {
      // Check-Box: as every writer reads one, true or false in any case, 0 or 1; no text is an empty box,
      // any other text is refused (an empty value is kept).
      {kFieldCheckBox, 0, "true", {1}},
      {kFieldCheckBox, 0, "TRUE", {1}},
      {kFieldCheckBox, 0, "1", {1}},
      {kFieldCheckBox, 0, "", {0}},
      {kFieldCheckBox, 0, "0", {0}},
      {kFieldCheckBox, 0, "0.0", {0}},
      {kFieldCheckBox, 0, "false", {0}},
      {kFieldCheckBox, 0, "2.5", {}},
      {kFieldCheckBox, 0, "-1", {}},
      {kFieldCheckBox, 0, "yes", {}},
      // Dates in the form our programs write: year-month-day, "NO DATE" or nothing for no date; any other
      // text is no date and refused.
      {kFieldDate, 0, "2007-1-5", DateBytes(1, 5, 2007)},
      {kFieldDate, 0, "2008-03-05", DateBytes(3, 5, 2008)},
      {kFieldDate, 0, " 2008 - 03 - 05 ", DateBytes(3, 5, 2008)},
      {kFieldDate, 0, "NO DATE", DateBytes(1, 1, 1904)},
      {kFieldDate, 0, "", DateBytes(1, 1, 1904)},
      {kFieldDate, 0, "30.01.2007", {}},
      {kFieldDate, 0, "abc", {}},
      {kFieldDate, 0, "2007-01", {}},
      {kFieldDate, 0, "2007-01-05-06", {}},
      {kFieldDate, 0, "2007-1x-05", {}},
      {kFieldDate, 0, "2007-13-05", {}},
      {kFieldDate, 0, "2007-01-32", {}},
      {kFieldDate, 0, "1904-01-01", {}},
      // Times in the SQL form; "No Time" and an empty text are no time; another text is no time of day
      // and refused (an empty value is kept).
      {kFieldTime, 0, "13:45:30", TimeBytes(13, 45, 30)},
      {kFieldTime, 0, "7:05", {}},
      {kFieldTime, 0, "24:00:00", {}},
      {kFieldTime, 0, "10:20:30:40", {}},
      {kFieldTime, 0, "10:20:30 pm", {}},
      {kFieldTime, 0, "10:20:30 ", TimeBytes(10, 20, 30)},
      {kFieldTime, 0, "No Time", TimeBytes(255, 0, 0)},
      {kFieldTime, 0, "", TimeBytes(255, 0, 0)},
      // Dates by the rule of a date: one the calendar has not, and the day that means no date, refused.
      {kFieldDate, 0, "2007-02-30", {}},
      {kFieldDate, 0, "1896-12-31", {}},
      {kFieldDate, 0, "1850-06-15", DateBytes(6, 15, 1850)},
      // Integers by the rule of a given value: a whole number, or refused.
      {kFieldInteger, 0, "42abc", {}},
      {kFieldInteger, 0, "-7", Le32(static_cast<uint32_t>(-7))},
      {kFieldInteger, 0, "x", {}},
      {kFieldInteger, 0, "", Le32(0)},
      // A Link's number counts only in the "number, id" form.
      {kFieldLink, 0, "17, 7064626c62000102, 5, 7", Le32(17)},
      {kFieldLink, 0, "17", Le32(0)},
      // Texts are cut to the field's length; a Note keeps 2,000 characters and a longer one is refused.
      {kFieldText, 5, "abcdefgh", TextValue("abcde")},
      {kFieldDbPopup, 3, "abcdefgh", TextValue("abc")},
      // A Float by the rule of a given value: its decimals, or refused when the field cannot hold it.
      {kFieldFloat, 2, "12345678901234567890", {}},
      {kFieldFloat, 2, "1.005", TextValue("1.00")},
      {kFieldFloat, 2, "abc", {}},
      {kFieldNote, 0, longNote.c_str(), {}},
      {kFieldNote, 0, fullNote.c_str(), TextValue(fullNote)},
  };
  for (const Case& c : cases) {
    CorvalinPDB db;
    db.SetSqlTextForm(true);
    SetField(db, 0, c.type).length = c.length;
    RecordBuffer buffer = NewRecordBuffer(db);
    const Bytes before = SlotBytes(buffer.get(), db.GetInfo(), 0);
    // No bytes: refused, the slot as it was.
    ASSERT_EQ(SetFieldFromText(db, 0, c.text, nullptr, buffer.get()), c.value.empty() ? 0 : 1) << c.type << " " << c.text;
    EXPECT_EQ(SlotBytes(buffer.get(), db.GetInfo(), 0),
              c.value.empty() ? before : InSlot(c.value, FieldDataLength(0, db.GetInfo())))
        << "type " << c.type << " text \"" << std::string(c.text).substr(0, 30) << "\"";
  }
}

// Types that take no text are left as they were and still report success.
TEST_F(RowTextsTest, TypesWithoutTextStayEmpty) {
  for (int type : {kFieldImage, kFieldCalculated, kFieldRelationship, kFieldConditional, kFieldExternal}) {
    CorvalinPDB db;
    db.SetSqlTextForm(true);
    SetField(db, 0, type).length = 10;
    RecordBuffer buffer = NewRecordBuffer(db);
    const Bytes before = SlotBytes(buffer.get(), db.GetInfo(), 0);
    EXPECT_EQ(SetFieldFromText(db, 0, "123", nullptr, buffer.get()), 1) << type;
    EXPECT_EQ(SlotBytes(buffer.get(), db.GetInfo(), 0), before) << type;
  }
}

// The counter of Unique values: 0 or an empty text takes the next value; a number read moves the
// counter by the handheld's rules.
TEST_F(RowTextsTest, UniqueValueCounter) {
  const struct {
    const char* text;
    uint32_t next, stored, after;
  } cases[] = {
      {"0", 7, 7, 8},
      {"", 7, 7, 8},
      {"500", 20, 500, 501},
      {"20", 20, 20, 21},
      {"3", 20, 3, 20},
      {"100000000", 5, 100000000, 100000001},
      {"150000000", 10, 150000000, 50000001},
      {"150000000", 60000000, 150000000, 60000000},
      {"100000005", 6, 100000005, 6},
  };
  for (const auto& c : cases) {
    CorvalinPDB db;
    db.SetSqlTextForm(true);
    SetField(db, 0, kFieldUnique);
    db.Layout().SetNextUniqueValue(c.next);
    RecordBuffer buffer = NewRecordBuffer(db);
    ASSERT_EQ(SetFieldFromText(db, 0, c.text, nullptr, buffer.get()), 1);
    EXPECT_EQ(SlotBytes(buffer.get(), db.GetInfo(), 0), Le32(c.stored)) << c.text << " next " << c.next;
    EXPECT_EQ(db.GetInfo().nextUniqueValue, c.after) << c.text << " next " << c.next;
  }
}

TEST_F(RowTextsTest, PopupTextsFindOrAddItems) {
  CorvalinPDB db;
  db.SetSqlTextForm(true);
  SetField(db, 0, kFieldPopup);
  db.Popups().AddPopupItem("Red", 0);
  RecordKey red;
  db.Popups().GetPopupItemKey(&red, 0, 0);
  uint8_t empty[kRecordKeySize];
  CorvalinPDB::SetEmptyRecordKey(empty);
  EXPECT_EQ(Bytes(empty, empty + kRecordKeySize), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));

  auto keyOf = [&](const char* text) {
    RecordBuffer buffer = NewRecordBuffer(db);
    EXPECT_EQ(SetFieldFromText(db, 0, text, nullptr, buffer.get()), 1);
    return SlotBytes(buffer.get(), db.GetInfo(), 0);
  };
  uint8_t redBytes[kRecordKeySize];
  EncodeRecordKey(red, redBytes);
  for (const char* none : {"", "no value", "No Value", "NO VALUE", "(no value)"})
    EXPECT_EQ(keyOf(none), Bytes(empty, empty + kRecordKeySize)) << none;
  EXPECT_EQ(keyOf("Red"), Bytes(redBytes, redBytes + kRecordKeySize));
  EXPECT_EQ(db.Popups().PopupItemCount(0), 1);
  // Case counts: "red" is another item.
  const Bytes lower = keyOf("red");
  EXPECT_NE(lower, Bytes(redBytes, redBytes + kRecordKeySize));
  EXPECT_EQ(db.Popups().PopupItemCount(0), 2);

  // A full list takes no new item; the value is then no item.
  for (int n = db.Popups().PopupItemCount(0); n < 60; ++n)
    db.Popups().AddPopupItem(("Item " + std::to_string(n)).c_str(), 0);
  ASSERT_EQ(db.Popups().PopupItemCount(0), 60);
  EXPECT_EQ(keyOf("One more"), Bytes(empty, empty + kRecordKeySize));
  EXPECT_EQ(db.Popups().PopupItemCount(0), 60);
}

// ---- Rows of texts ----

// A database with a field of every type and two records: one with values, one with empty values.
class RowRoundTrip : public RowTextsTest {
 protected:
  static constexpr int kTypes[] = {kFieldText,     kFieldInteger,    kFieldFloat,       kFieldPopup,
                                   kFieldCheckBox, kFieldUnique,     kFieldImage,       kFieldDate,
                                   kFieldTime,     kFieldLink,       kFieldLinked,      kFieldNote,
                                   kFieldHeading,  kFieldDbPopup,    kFieldCalculated,  kFieldRelationship,
                                   kFieldConditional, kFieldExternal};

  std::string MakeSource() {
    CorvalinPDB db;
    db.SetName("Every type");
    int j = 0;
    for (int type : kTypes) {
      FieldChange f_change(db, j++, type);
      FieldDefinition& f = f_change;
      f.length = type == kFieldFloat ? 2 : 30;
    }
    db.Popups().AddPopupItem("Red", 3);
    db.Popups().AddPopupItem("Blue", 3);
    db.Layout().SetNextUniqueValue(50);

    RecordSyncHeader parent = TestHeader();
    parent.created = 4321;
    parent.serial = 99;
    // Record 0: a value in every field.
    {
      RecordBuffer b = NewRecordBuffer(db);
      const DbInfoRecord& li = db.GetInfo();
      SetFieldValue(0, TextValue("Hello, world").data(), b.get(), li);
      SetFieldValue(1, Le32(static_cast<uint32_t>(-123456)).data(), b.get(), li);
      SetFieldValue(2, TextValue("3.25").data(), b.get(), li);
      RecordKey blue;
      db.Popups().GetPopupItemKey(&blue, 3, 1);
      uint8_t key[kRecordKeySize];
      EncodeRecordKey(blue, key);
      SetFieldValue(3, key, b.get(), li);
      const uint8_t checked = 1;
      SetFieldValue(4, &checked, b.get(), li);
      SetFieldValue(5, Le32(100000007).data(), b.get(), li);
      SetFieldValue(7, DateBytes(3, 5, 2008).data(), b.get(), li);
      SetFieldValue(8, TimeBytes(23, 59, 58).data(), b.get(), li);
      SetFieldValue(9, Le32(100000003).data(), b.get(), li);
      Bytes linked = LinkedValue(100000002, RecordSyncHeader{}, "");
      uint8_t h[kSyncHeaderSize];
      EncodeRecordSyncHeader(parent, h);
      std::memcpy(linked.data() + 4, h, 14);  // the parent's key; the other header bytes 0
      SetFieldValue(10, linked.data(), b.get(), li);
      SetFieldValue(11, TextValue("Line 1\r\nLine 2").data(), b.get(), li);
      SetFieldValue(13, TextValue("Pick").data(), b.get(), li);
      SetFieldValue(16, TextValue("conditional").data(), b.get(), li);
      RecordSyncHeader header = TestHeader(0x02);
      header.modified = 777;
      header.alarm = 888;
      header.checkByte = 3;
      header.lastByte = 4;
      PutRecordSyncHeader(header, b.get());
      uint32_t index = kAppendIndex;
      EXPECT_EQ(RecordAccess::Put(db, &index, b.get(), 0, 0), 1);
    }
    // Record 1: empty values (no date, no time, no item).
    {
      RecordBuffer b = NewRecordBuffer(db);
      const DbInfoRecord& li = db.GetInfo();
      SetFieldValue(5, Le32(100000008).data(), b.get(), li);
      SetFieldValue(7, DateBytes(1, 1, 1904).data(), b.get(), li);
      SetFieldValue(8, TimeBytes(255, 0, 0).data(), b.get(), li);
      uint8_t none[kRecordKeySize];
      CorvalinPDB::SetEmptyRecordKey(none);
      SetFieldValue(3, none, b.get(), li);
      RecordSyncHeader header = TestHeader();
      header.id[7] = 9;
      header.serial = 8;
      header.modified = 1000;
      PutRecordSyncHeader(header, b.get());
      uint32_t index = kAppendIndex;
      EXPECT_EQ(RecordAccess::Put(db, &index, b.get(), 0, 0), 1);
    }
    return SaveAs(db, "source.pdb");
  }

  // A row with a buffer for every used position of the database's exposed layout.
  static void AllocateRow(const CorvalinPDB& db, RowTexts& row) {
    const DbInfoRecord& layout = db.LayoutImage(false);
    for (int k = 0; k < kFieldCount; ++k)
      if (layout.fields[k].type != kFieldNotUsed) row.Allocate(k, std::max(FieldTextBufferSize(k, layout), 300));
  }
};

TEST_F(RowRoundTrip, RowsGiveBackTheRecords) {
  const std::string path = MakeSource();
  auto source = OpenExchange(path, true);
  auto copy = OpenExchange(path, true);
  copy->FreeRecords();
  ASSERT_EQ(source->GetRecordCount(), 2u);
  const uint32_t serial = copy->GetInfo().nextSerial;

  for (uint32_t i = 0; i < source->GetRecordCount(); ++i) {
    RowTexts row;
    AllocateRow(*source, row);
    row.record = i;
    GetRowTexts(*source, row);
    ASSERT_EQ(AddRowFromTexts(*copy, row), 1);
    ASSERT_EQ(copy->GetRecordCount(), i + 1);

    RecordSyncHeader from, to;
    ASSERT_TRUE(source->GetRecordHeader(i, &from));
    ASSERT_TRUE(copy->GetRecordHeader(i, &to));
    uint8_t a[kSyncHeaderSize], b[kSyncHeaderSize];
    EncodeRecordSyncHeader(from, a);
    EncodeRecordSyncHeader(to, b);
    EXPECT_EQ(Bytes(a, a + kSyncHeaderSize), Bytes(b, b + kSyncHeaderSize)) << "record " << i;
    EXPECT_TRUE(copy->GetRecordEntry(i)->attributes & 0x40);

    int j = 0;
    for (int type : kTypes) {
      const int field = j++;
      switch (type) {
        case kFieldImage:
        case kFieldHeading:
        case kFieldRelationship:
        case kFieldExternal:
        case kFieldCalculated:
        case kFieldConditional:  // computed and picture values take no text
          continue;
        case kFieldLinked: {
          const Bytes x = StoredValue(*source, i, field), y = StoredValue(*copy, i, field);
          ASSERT_GE(x.size(), 24u);
          ASSERT_GE(y.size(), 24u);
          EXPECT_EQ(Bytes(x.begin(), x.begin() + 18), Bytes(y.begin(), y.begin() + 18)) << "record " << i;
          continue;
        }
        default:
          EXPECT_EQ(StoredValue(*source, i, field), StoredValue(*copy, i, field))
              << "record " << i << " field " << field << " type " << type;
      }
    }
  }
  // Rows that carry their headers use up no serial of the copy.
  EXPECT_EQ(copy->GetInfo().nextSerial, serial);
  // The copy is a database the desktop reads as well.
  const std::string saved = SaveAs(*copy, "copy.pdb");
  SetEngineProfile(DesktopProfile());
  CorvalinPDB desktop;
  ASSERT_TRUE(OpenPath(desktop, saved.c_str(), 1).ok);
  EXPECT_EQ(desktop.GetRecordCount(), 2u);
  EXPECT_EQ(FieldText(desktop, 0, 0), "Hello, world");
}

TEST_F(RowRoundTrip, TextsOfTheRow) {
  const std::string path = MakeSource();
  auto source = OpenExchange(path, true);
  RowTexts row;
  AllocateRow(*source, row);
  row.record = 0;
  GetRowTexts(*source, row);
  EXPECT_STREQ(row.Text(0), "0102030405060708, 5, 7");
  EXPECT_STREQ(row.Text(1), "2, 777, 888, 3, 4");
  const struct {
    int field;
    const char* text;
  } expected[] = {
      {0, "Hello, world"}, {1, "-123456"},   {2, "3.25"},        {3, "Blue"},
      {4, "1"},            {5, "100000007"}, {6, ""},            {7, "2008-03-05"},
      {8, "23:59:58"},     {11, "Line 1\r\nLine 2"}, {12, ""},   {13, "Pick"},
      {15, ""},            {16, "conditional"},      {17, ""},
  };
  for (const auto& e : expected) EXPECT_STREQ(row.Text(e.field + 2), e.text) << "field " << e.field;
  // Link: its number and the record's own id; Linked: its number and the parent's id.
  EXPECT_EQ(std::string(row.Text(9 + 2)), "100000003, " + std::string(row.Text(0)));
  RecordSyncHeader parent = TestHeader();
  parent.created = 4321;
  parent.serial = 99;
  EXPECT_EQ(std::string(row.Text(10 + 2)), "100000002, " + IdText(parent));

  // The empty record: no date, no time, no item, and texts of fields without a value are empty.
  row.record = 1;
  row.ClearTexts();
  GetRowTexts(*source, row);
  EXPECT_STREQ(row.Text(7 + 2), "NO DATE");
  EXPECT_STREQ(row.Text(8 + 2), "No Time");
  EXPECT_STREQ(row.Text(3 + 2), "No Value");
  EXPECT_STREQ(row.Text(0 + 2), "");

  // Every text is cut to its slot, the header texts too; slots without a buffer are left alone.
  RowTexts narrow;
  narrow.Allocate(0, 10);
  narrow.Allocate(2, 5);
  narrow.record = 0;
  GetRowTexts(*source, narrow);
  EXPECT_STREQ(narrow.Text(0), "0102030405");
  EXPECT_STREQ(narrow.Text(2), "Hello");
  EXPECT_FALSE(narrow.HasBuffer(1));
  EXPECT_FALSE(narrow.SetText(1, "x"));

  // A record that does not exist leaves the row as it was.
  narrow.record = 5;
  GetRowTexts(*source, narrow);
  EXPECT_STREQ(narrow.Text(2), "Hello");
}

TEST_F(RowRoundTrip, RowWithoutUsableHeaderGetsANewOne) {
  const std::string path = MakeSource();
  auto copy = OpenExchange(path, true);
  copy->FreeRecords();
  const uint32_t serial = copy->GetInfo().nextSerial;
  random.script = {0x1234, 0x0056};
  for (const char* idText : {"", "not an id", "0102030405060708 5 7"}) {
    RowTexts row;
    AllocateRow(*copy, row);
    row.SetText(0, idText);
    row.SetText(1, "2, 777, 888, 3, 4");
    row.SetText(2, "Text");
    ASSERT_EQ(AddRowFromTexts(*copy, row), 1) << idText;
  }
  ASSERT_EQ(copy->GetRecordCount(), 3u);
  RecordSyncHeader h;
  ASSERT_TRUE(copy->GetRecordHeader(0, &h));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.id), 5), "pdblb");
  EXPECT_EQ(h.flags, kRowWithoutHeaderFlag);
  EXPECT_EQ(h.modified, MinuteStampNow());
  EXPECT_EQ(h.created, MinuteStampNow());
  // Each record took two serials: one for the record, one for the header that replaced it.
  EXPECT_EQ(h.serial, serial + 1);
  EXPECT_EQ(copy->GetInfo().nextSerial, serial + 6);
  for (uint32_t i = 1; i < 3; ++i) {
    ASSERT_TRUE(copy->GetRecordHeader(i, &h));
    EXPECT_EQ(h.flags, kRowWithoutHeaderFlag) << i;
  }
  EXPECT_EQ(FieldText(*copy, 0, 0), "Text");
}

TEST_F(RowTextsTest, EncryptedValuesGiveNoTexts) {
  CorvalinPDB db;
  SetField(db, 0, kFieldInteger).encrypted = 1;
  SetField(db, 1, kFieldText).encrypted = 1;
  SetField(db, 2, kFieldText);
  AddImage(db, ImageBuilder(true, 0x20).U32(5).Text("secret").Text("plain").End());
  AddImage(db, ImageBuilder(true, 0).U32(5).Text("open").Text("plain").End());
  db.SetSqlTextForm(true);
  RowTexts row;
  for (int k = 0; k < 3; ++k) row.Allocate(k, 40);
  row.record = 0;
  GetRowTexts(db, row);
  EXPECT_STREQ(row.Text(0), "XXXX");
  EXPECT_STREQ(row.Text(1), "");
  EXPECT_STREQ(row.Text(2), "plain");
  row.record = 1;
  GetRowTexts(db, row);
  EXPECT_STREQ(row.Text(0), "5");
  EXPECT_STREQ(row.Text(1), "open");
}

// Texts of dates: the SQL form for Date fields, the user's locale form for Calculated dates.
TEST_F(RowTextsTest, DateTexts) {
  LocaleHost locale;
  SetEngineHost(&locale);
  CorvalinPDB db;
  db.SetSqlTextForm(true);
  SetField(db, 0, kFieldDate);
  SetField(db, 1, kFieldCalculated).setResultType(kResultDate);
  const struct {
    Bytes date;
    const char* sql;
  } dates[] = {{Le32(0), "NO DATE"}, {DateBytes(1, 1, 1904), "NO DATE"}, {DateBytes(1, 2, 1904), "1904-01-02"},
               {DateBytes(12, 31, 2030), "2030-12-31"}};
  for (const auto& d : dates) AddImage(db, ImageBuilder().Bytes(d.date).Text("0").End());
  RowTexts row;
  row.Allocate(0, 20);
  for (uint32_t i = 0; i < 4; ++i) {
    row.record = i;
    GetRowTexts(db, row);
    EXPECT_STREQ(row.Text(0), dates[i].sql) << i;
  }

  const std::string day = std::to_string(DayNumber(3, 5, 2008));
  AddImage(db, ImageBuilder().Bytes(DateBytes(3, 5, 2008)).Text(day).End());
  const struct {
    const char* pattern;
    char separator;
    const char* text;
  } locales[] = {{"dd.MM.yyyy", '.', "05.03.2008"}, {"M/d/yy", '/', "3/5/08"}, {"yyyy-MM-dd", '-', "2008-03-05"}};
  row.Allocate(1, 20);
  row.record = 4;
  for (const auto& l : locales) {
    std::snprintf(locale.formats.shortDate, sizeof locale.formats.shortDate, "%s", l.pattern);
    locale.formats.dateSeparator = l.separator;
    GetRowTexts(db, row);
    EXPECT_STREQ(row.Text(1), l.text) << l.pattern;
    EXPECT_STREQ(row.Text(0), "2008-03-05");
  }
  // Without the SQL text form the object shows dates as the desktop does.
  db.SetSqlTextForm(false);
  GetRowTexts(db, row);
  EXPECT_STREQ(row.Text(0), "03/05/2008");
}

// Generated: every Date (any day of the years 1 to 9999, and no date), Time (any time of day, and no
// time) and Check-Box (checked, empty) a record may hold, written as the exchange form writes it and read
// back as a new row: the copy holds the very value. A failure prints the seed (RC_PARAMS="seed=N").
TEST_F(RowTextsTest, EveryDateTimeAndBoxTheExchangeFormWritesReadsBackAsItself) {
  const bool held = rc::check("exchange texts of stored values read back as the values", [] {
    CorvalinPDB source, copy;
    for (CorvalinPDB* db : {&source, &copy}) {
      db->SetSqlTextForm(true);
      SetField(*db, 0, kFieldDate);
      SetField(*db, 1, kFieldTime);
      SetField(*db, 2, kFieldCheckBox);
    }
    const int32_t day = *rc::gen::oneOf(rc::gen::just(int32_t{0}),
                                        rc::gen::inRange(DayNumber(1, 1, 1), DayNumber(12, 31, 9999) + 1));
    const Bytes date = Le32(static_cast<uint32_t>(day));
    const Bytes time = *rc::gen::arbitrary<bool>() ? TimeBytes(255, 0, 0)
                                                   : TimeBytes(*rc::gen::inRange(0, 24), *rc::gen::inRange(0, 60),
                                                               *rc::gen::inRange(0, 60));
    const Bytes box{static_cast<uint8_t>(*rc::gen::inRange(0, 2))};
    AddImage(source, ImageBuilder().Bytes(date).Bytes(time).Bytes(box).End());
    RowTexts row;
    for (int k = 0; k < 3; ++k) row.Allocate(k, 40);
    row.record = 0;
    GetRowTexts(source, row);
    std::string refused;
    RC_ASSERT(AddRowFromTexts(copy, row, &refused) == 1);
    for (int field = 0; field < 3; ++field) {
      RC_ASSERT(StoredValue(copy, 0, field) == StoredValue(source, 0, field));
    }
  });
  EXPECT_TRUE(held);
}

// ---- Row-header mode ----

// A database of 100 Text fields named "F1" to "F100" with one record holding "v1" to "v100".
std::string MakeFullDatabase(const std::string& path, bool reverseOrder) {
  CorvalinPDB db;
  db.SetName("Full");
  ImageBuilder image;
  for (int j = 0; j < kFieldCount; ++j) {
    FieldChange f_change(db, j, kFieldText);
    FieldDefinition& f = f_change;
    f.length = 10;
    std::snprintf(f.name, sizeof f.name, "F%d", j + 1);
    image.Text("v" + std::to_string(j + 1));
  }
  if (reverseOrder)
    EditLayout(db, [&](auto& layout) {
      for (int j = 0; j < kFieldCount; ++j) layout.fieldOrder[j] = static_cast<uint8_t>(kFieldCount - 1 - j);
    });
  AddImage(db, image.Open());
  db.SetFilePath(path.c_str());
  EXPECT_TRUE(db.Save().ok);
  return path;
}

bool IsWholeOrder(const uint8_t (&order)[kFieldCount]) {
  bool seen[kFieldCount] = {};
  for (uint8_t f : order) {
    if (f >= kFieldCount || seen[f]) return false;
    seen[f] = true;
  }
  return true;
}

TEST_F(RowTextsTest, FullDatabaseInRowHeaderMode) {
  const std::string path = MakeFullDatabase(PathOf("full.pdb"), false);
  auto db = OpenExchange(path, true);
  ASSERT_TRUE(db->RowHeaderMode());
  const DbInfoRecord& exposed = db->LayoutImage(false);
  ASSERT_NE(&exposed, &db->GetInfo());
  EXPECT_EQ(&db->LayoutImage(true), &db->GetInfo());
  EXPECT_STREQ(exposed.fields[0].name, "rhdrid_");
  EXPECT_STREQ(exposed.fields[1].name, "rhdrinfo_");
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(exposed.fields[k].type, kFieldText);
    EXPECT_EQ(exposed.fields[k].length, 150);
    EXPECT_EQ(exposed.fields[k].exportFlag, 0);
    EXPECT_EQ(exposed.fields[k].editorVisible, 1);
    EXPECT_EQ(exposed.fields[k].encrypted, 0);
  }
  for (int j = 0; j < 98; ++j) EXPECT_EQ(std::string(exposed.fields[j + 2].name), "F" + std::to_string(j + 1));
  for (int p = 0; p < kFieldCount; ++p) EXPECT_EQ(exposed.fieldOrder[p], p);
  // The object keeps the database's own 100 fields.
  EXPECT_STREQ(db->GetInfo().fields[99].name, "F100");

  // Fields 99 and 100 appear in no row.
  RowTexts row;
  for (int k = 0; k < kFieldCount; ++k) row.Allocate(k, 150);
  GetRowTexts(*db, row);
  EXPECT_STREQ(row.Text(2), "v1");
  EXPECT_STREQ(row.Text(99), "v98");

  // Saving writes the database's own layout: the same bytes as a save of the file opened plainly.
  const std::string inMode = SaveAs(*db, "in_mode.pdb");
  auto plain = OpenExchange(path, false);
  const std::string plainPath = SaveAs(*plain, "plain.pdb");
  EXPECT_EQ(ReadFileBytes(inMode), ReadFileBytes(plainPath));
  CorvalinPDB back;
  ASSERT_TRUE(OpenPath(back, inMode.c_str(), 1).ok);
  for (int j = 0; j < kFieldCount; ++j) {
    EXPECT_EQ(std::string(back.GetInfo().fields[j].name), "F" + std::to_string(j + 1));
    EXPECT_EQ(back.GetInfo().fieldOrder[j], j);
  }
  EXPECT_EQ(FieldText(back, 0, 99), "v100");

  if (!HavePalmPdb()) GTEST_SKIP() << "no Palm::PDB";
  const std::string out = RunPerlOnFile(
      "use Palm::PDB; use Palm::Raw; my $p = Palm::PDB->new; $p->Load($ARGV[0]); "
      "print $p->{name}, \"|\", $p->{creator}, \"|\", scalar(@{$p->{records}}), \"\\n\";",
      inMode);
  EXPECT_EQ(out, "Full|Crvl|103\n");
}

// A field order that puts fields 99 and 100 early: the table's order still names only its own fields.
TEST_F(RowTextsTest, ExposedOrderOfAReorderedDatabase) {
  const std::string path = MakeFullDatabase(PathOf("reversed.pdb"), true);
  auto db = OpenExchange(path, true);
  const DbInfoRecord& exposed = db->LayoutImage(false);
  EXPECT_TRUE(IsWholeOrder(exposed.fieldOrder));
  EXPECT_EQ(exposed.fieldOrder[0], 0);
  EXPECT_EQ(exposed.fieldOrder[1], 1);
  // Fields 98 .. 1 (exposed 99 .. 2) in the database's order after the row-header fields.
  for (int p = 2; p < kFieldCount; ++p) EXPECT_EQ(exposed.fieldOrder[p], 101 - p) << p;
}

// Row-header mode is turned on before Open: on a database already loaded it is refused and changes
// nothing, so that a save writes the file as it was (turning it on then used to move the fields two places
// down from their values, and the file saved so opened nowhere).
TEST_F(RowTextsTest, RowHeaderModeIsRefusedOnceAFileIsLoaded) {
  const std::string full = MakeFullDatabase(PathOf("full.pdb"), false);
  CorvalinPDB db(full.c_str());
  ASSERT_TRUE(db.Open(1).ok);
  EXPECT_FALSE(db.SetRowHeaderMode(true));
  EXPECT_FALSE(db.RowHeaderMode());
  EXPECT_STREQ(db.LayoutImage(false).fields[0].name, db.LayoutImage(true).fields[0].name);
  db.SetModified(1);
  ASSERT_TRUE(db.Save().ok);
  CorvalinPDB again(full.c_str());
  ASSERT_TRUE(again.Open(1).ok);
  EXPECT_EQ(again.GetRecordCount(), db.GetRecordCount());
  EXPECT_STREQ(again.LayoutImage(true).fields[0].name, db.LayoutImage(true).fields[0].name);
  // Turned on before Open, it holds; turning it off is always taken.
  CorvalinPDB rows(full.c_str());
  EXPECT_TRUE(rows.SetRowHeaderMode(true));
  ASSERT_TRUE(rows.Open(1).ok);
  EXPECT_TRUE(rows.SetRowHeaderMode(true));
  EXPECT_TRUE(rows.SetRowHeaderMode(false));
}

// Opening again, and a refused open, rebuild the exposed layout from what the object then holds.
TEST_F(RowTextsTest, ExposedLayoutFollowsEveryOpen) {
  const std::string full = MakeFullDatabase(PathOf("full.pdb"), false);
  CorvalinPDB small;
  SetField(small, 0, kFieldInteger);
  EditLayout(small, [&](auto& layout) { std::snprintf(layout.fields[0].name, 20, "Count"); });
  const std::string smallPath = SaveAs(small, "small.pdb");

  CorvalinPDB db(full.c_str());
  db.SetRowHeaderMode(true);
  ASSERT_TRUE(db.Open(1).ok);
  EXPECT_STREQ(db.LayoutImage(false).fields[2].name, "F1");
  db.SetFilePath(smallPath.c_str());
  ASSERT_TRUE(db.Open(1).ok);
  EXPECT_STREQ(db.LayoutImage(false).fields[2].name, "Count");
  EXPECT_EQ(db.LayoutImage(false).fields[2].type, kFieldInteger);
  db.SetFilePath(PathOf("missing.pdb").c_str());
  EXPECT_FALSE(db.Open(1).ok);
  EXPECT_TRUE(db.RowHeaderMode());
  EXPECT_STREQ(db.LayoutImage(false).fields[0].name, "rhdrid_");
  EXPECT_STREQ(db.LayoutImage(false).fields[2].name, "Field 1");
}

// A layout made from table columns: "rhdrid_" first (any case) means an exposed layout.
TEST_F(RowTextsTest, NewDatabaseFromColumns) {
  EXPECT_EQ(NewDatabaseFromColumns(nullptr), nullptr);
  FieldDescriptionList list;
  std::snprintf(list.databaseName, sizeof list.databaseName, "orders");
  for (int k = 0; k < kFieldCount; ++k) {
    list.fields[k].type = kFieldText;
    list.fields[k].size = 30;
    std::snprintf(list.fields[k].name, sizeof list.fields[k].name, "col%d", k);
  }
  std::snprintf(list.fields[0].name, 20, "RHDRID_");
  std::snprintf(list.fields[1].name, 20, "rhdrinfo_");
  list.fields[0].size = list.fields[1].size = 150;
  list.fields[2] = {kFieldFloat, 1, 0, 7, "price"};
  list.fields[3] = {kFieldFloat, 1, 1, 0, "whole"};
  list.fields[4] = {kFieldFloat, 1, 1, 3, "three"};
  list.fields[5] = {kFieldInteger, 0, 1, 4, "qty"};

  auto db = NewDatabaseFromColumns(&list);
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(db->RowHeaderMode());
  EXPECT_STREQ(db->GetName(), "orders");
  EXPECT_STREQ(db->GetFilePath(), "");
  const DbInfoRecord& own = db->GetInfo();
  EXPECT_STREQ(own.fields[0].name, "price");
  EXPECT_EQ(own.fields[0].type, kFieldFloat);
  EXPECT_EQ(own.fields[0].length, 2);
  EXPECT_EQ(own.fields[0].exportFlag, 1);
  EXPECT_EQ(own.fields[0].editorVisible, 0);
  EXPECT_EQ(own.fields[1].length, 0);
  EXPECT_EQ(own.fields[2].length, 3);
  EXPECT_EQ(own.fields[3].exportFlag, 0);
  EXPECT_STREQ(own.fields[97].name, "col99");
  // The last two places, left over by the move, are unused fields without names.
  for (int j = 98; j < kFieldCount; ++j) {
    EXPECT_EQ(own.fields[j].type, kFieldNotUsed);
    EXPECT_STREQ(own.fields[j].name, "");
  }
  EXPECT_TRUE(IsWholeOrder(own.fieldOrder));
  for (int p = 0; p < kFieldCount; ++p) EXPECT_EQ(own.fieldOrder[p], p);
  // The exposed layout is the columns' own.
  const DbInfoRecord& exposed = db->LayoutImage(false);
  EXPECT_STREQ(exposed.fields[0].name, "RHDRID_");
  EXPECT_STREQ(exposed.fields[2].name, "price");

  // Rows go in, and the file is one the desktop opens.
  db->SetSqlTextForm(true);
  RowTexts row;
  for (int k = 0; k < kFieldCount; ++k) row.Allocate(k, 150);
  row.SetText(2, "12.5");
  row.SetText(5, "3");
  ASSERT_EQ(AddRowFromTexts(*db, row), 1);
  const std::string path = SaveAs(*db, "orders.pdb");
  SetEngineProfile(DesktopProfile());
  CorvalinPDB desktop;
  ASSERT_TRUE(OpenPath(desktop, path.c_str(), 1).ok);
  EXPECT_STREQ(desktop.GetName(), "orders");
  EXPECT_STREQ(desktop.GetInfo().fields[0].name, "price");
  EXPECT_EQ(desktop.GetInfo().fields[3].type, kFieldInteger);
  EXPECT_EQ(FieldText(desktop, 0, 0), "12.50");  // a Float of 2 decimals
  EXPECT_EQ(FieldText(desktop, 0, 3), "3");
  EXPECT_STREQ(desktop.GetInfo().author, "Other Corvalin");

  // "id" first: a plain layout.
  std::snprintf(list.fields[0].name, 20, "id");
  list.fields[6] = {99, 1, 1, -5, "odd"};
  SetEngineProfile(DataExchangeProfile());
  auto plain = NewDatabaseFromColumns(&list);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->RowHeaderMode());
  EXPECT_STREQ(plain->GetInfo().fields[0].name, "id");
  EXPECT_STREQ(plain->GetInfo().fields[2].name, "price");
  EXPECT_EQ(plain->GetInfo().fields[6].type, kFieldNotUsed);
  EXPECT_EQ(plain->GetInfo().fields[6].length, 0);
  EXPECT_EQ(&plain->LayoutImage(false), &plain->GetInfo());
}

// A row's Note keeps the 2,000 characters every writer keeps: a longer one refuses the row, naming the
// field, and nothing is added (it was cut without a word, or kept past what the other writers keep); a
// Text or DB Popup past its length is cut to it, as every writer of a given value cuts it. A Note of
// 2,000 characters is read back so through a save.
TEST_F(RowTextsTest, ANoteLongerThanItKeepsRefusesTheRow) {
  for (const bool headers : {true, false}) {
    SCOPED_TRACE(headers ? "with record headers" : "without record headers");
    CorvalinPDB db;
    db.Layout().SetRecordHeadersOn(headers);
    db.SetSqlTextForm(true);
    SetField(db, 0, kFieldText).length = 10;
    CopyTextBounded(SetField(db, 1, kFieldNote).name, sizeof(FieldDefinition::name), "Remarks");
    SetField(db, 2, kFieldInteger);
    SetField(db, 3, kFieldDbPopup).length = 5;
    SetField(db, 4, kFieldText).length = 10;
    const std::string name(5000, 'n'), note = std::string(1000, 'o') + "\n" + std::string(999, 'p');
    RowTexts row;
    for (int k = 0; k < 5; ++k) row.Allocate(k, 12000);
    row.SetText(0, name.c_str());
    row.SetText(1, note.c_str());
    row.SetText(2, "7");
    row.SetText(3, "popup value");
    row.SetText(4, "fits");
    ASSERT_EQ(AddRowFromTexts(db, row), 1);
    ASSERT_EQ(db.GetRecordCount(), 1u);
    const auto whole = [](const std::string& text) { return TextValue(text); };
    EXPECT_EQ(StoredValue(db, 0, 0), whole(name.substr(0, 10)));
    EXPECT_EQ(StoredValue(db, 0, 1), whole(note));
    EXPECT_EQ(StoredValue(db, 0, 2), Le32(7));
    EXPECT_EQ(StoredValue(db, 0, 3), whole("popup"));
    EXPECT_EQ(StoredValue(db, 0, 4), whole("fits"));
    const std::string path = SaveAs(db, headers ? "long_rows.pdb" : "long_rows_plain.pdb");
    CorvalinPDB back;
    ASSERT_TRUE(OpenPath(back, path.c_str(), 0).ok);
    EXPECT_EQ(StoredValue(back, 0, 0), whole(name.substr(0, 10)));
    EXPECT_EQ(StoredValue(back, 0, 1), whole(note));

    // Past 2,000 characters, up to a Note no record could hold: refused, naming the field; nothing added.
    for (const size_t length : {size_t{2001}, size_t{9000}, size_t{66000}}) {
      RowTexts longer;
      for (int k = 0; k < 5; ++k) longer.Allocate(k, 67000);
      longer.SetText(0, "kept?");
      longer.SetText(1, std::string(length, 'h').c_str());
      std::string refused;
      EXPECT_EQ(AddRowFromTexts(db, longer, &refused), kRowValueRefused) << length;
      EXPECT_NE(refused.find("\"Remarks\""), std::string::npos) << refused;
      EXPECT_NE(refused.find(std::to_string(length)), std::string::npos) << refused;
      EXPECT_EQ(db.GetRecordCount(), 1u);
    }
  }
}

// Generated: rows of texts at and under their fields' lengths (Text and DB Popup fields of drawn
// lengths) and at, under and past what a Note keeps, with line breaks and bytes above 127. Model: a Note
// keeps 2,000 characters; a row with a longer Note is refused and adds nothing; any other row is added
// with every text stored as given. A failure prints the seed (RC_PARAMS="seed=N").
TEST_F(RowTextsTest, EveryTextOfANewRowIsStoredAsGiven) {
  const bool held = rc::check("a row's texts stored whole or the row refused", [] {
    CorvalinPDB db;
    const bool headers = *rc::gen::arbitrary<bool>();
    db.Layout().SetRecordHeadersOn(headers);
    db.SetSqlTextForm(true);
    const int count = *rc::gen::inRange(1, 5);
    for (int j = 0; j < count; ++j) {
      const int type = *rc::gen::element(kFieldText, kFieldNote, kFieldDbPopup);
      FieldChange change;
      FieldDefinition& f = SetField(db, j, type, std::move(change));
      if (type != kFieldNote) f.length = *rc::gen::inRange(1, 60);
    }
    for (int j = count; j < kFieldCount; ++j) db.Layout().SetFieldType(j, kFieldNotUsed);
    RowTexts row;
    std::vector<std::string> texts;
    bool tooLong = false;
    for (int j = 0; j < count; ++j) {
      const int slot = FieldDataLength(j, db.GetInfo());
      const bool note = db.GetInfo().fields[j].type == kFieldNote;
      // A Note at, under and past 2,000 characters; a Text or DB Popup within its length (past it, the
      // field's rule cuts it).
      const size_t n = note ? *rc::gen::element<size_t>(1, 1999, 2000, 2001, 2002, 3000, 30000)
                            : *rc::gen::element<size_t>(1, static_cast<size_t>(slot) - 1);
      std::string text(n, 'a');
      const std::string alphabet = "abz XY09.,\r\n\x80\xe9\xff";
      const uint32_t seed = *rc::gen::arbitrary<uint32_t>();
      for (size_t k = 0; k < n; ++k) text[k] = alphabet[(seed + k * 2654435761u) % alphabet.size()];
      if (text[0] == 0) text[0] = 'a';
      row.Allocate(j, static_cast<int>(n));
      row.SetText(j, text.c_str());
      tooLong = tooLong || (note && n > 2000);
      texts.push_back(text);
    }
    const int added = AddRowFromTexts(db, row);
    if (tooLong) {
      RC_ASSERT(added == kRowValueRefused);
      RC_ASSERT(db.GetRecordCount() == 0u);
      return;
    }
    RC_ASSERT(added == 1);
    for (int j = 0; j < count; ++j) RC_ASSERT(StoredValue(db, 0, j) == TextValue(texts[static_cast<size_t>(j)]));
  });
  EXPECT_TRUE(held);
}

// Rows carry headers; a database that keeps none cannot take them, and nothing is written.
TEST_F(RowTextsTest, DatabaseWithoutRecordHeadersIsRefused) {
  CorvalinPDB db;
  db.Layout().SetRecordHeadersOn(0);
  SetField(db, 0, kFieldText);
  AddImage(db, ImageBuilder(false).Text("kept").End());
  const std::string path = SaveAs(db, "no_headers.pdb");
  const std::vector<uint8_t> before = ReadFileBytes(path);

  auto merged = OpenExchange(path, true);
  EXPECT_TRUE(merged->RowHeadersRefused());
  RowTexts row;
  for (int k = 0; k < 3; ++k) row.Allocate(k, 150);
  GetRowTexts(*merged, row);
  EXPECT_STREQ(row.Text(0), "");
  EXPECT_STREQ(row.Text(1), "");
  EXPECT_STREQ(row.Text(2), "kept");
  row.SetText(0, "0102030405060708, 5, 7");
  row.SetText(1, "0, 9, 0, 0, 0");
  EXPECT_EQ(AddRowFromTexts(*merged, row), -1);
  EXPECT_EQ(merged->GetRecordCount(), 1u);
  EXPECT_EQ(merged->GetRecordImage(0)[0], 0);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(std::string(kNoRecordHeadersMessage),
            "This Corvalin database keeps no record headers and cannot be merged with a table.");

  // Without row-header mode the same database takes rows, without headers.
  auto plain = OpenExchange(path, false);
  EXPECT_FALSE(plain->RowHeadersRefused());
  RowTexts one;
  one.Allocate(0, 20);
  one.SetText(0, "new");
  ASSERT_EQ(AddRowFromTexts(*plain, one), 1);
  EXPECT_EQ(plain->GetRecordImage(1)[0], 0);
  EXPECT_EQ(FieldText(*plain, 1, 0), "new");
}

// ---- Record headers, stamps and the small helpers ----

TEST_F(RowTextsTest, NewRowHeaderTexts) {
  CorvalinPDB db;
  EditLayout(db, [&](auto& layout) { layout.nextSerial = 41; });
  random.script = {0x0102, 0x0003};
  char id[151], info[151];
  ASSERT_TRUE(NewRowHeaderTexts(db, id, sizeof id, info, sizeof info));
  EXPECT_EQ(db.GetInfo().nextSerial, 42u);
  const uint32_t now = MinuteStampNow();
  EXPECT_EQ(std::string(id), "7064626c62020103, " + std::to_string(now) + ", 41");
  EXPECT_EQ(std::string(info), "0, " + std::to_string(now) + ", 0, 0, 0");
}

TEST_F(RowTextsTest, MarkRecordDirtyStampsOnRequest) {
  CorvalinPDB db;
  SetField(db, 0, kFieldText);
  RecordSyncHeader h = TestHeader();
  h.modified = 5;
  AddImage(db, ImageBuilder(true, h).Text("a").End());
  AddImage(db, ImageBuilder(false).Text("b").End());
  EXPECT_EQ(db.MarkRecordDirtyEx(0, false), 1);
  RecordSyncHeader read;
  db.GetRecordHeader(0, &read);
  EXPECT_EQ(read.modified, 5u);
  EXPECT_TRUE(db.GetRecordEntry(0)->attributes & 0x40);
  EXPECT_EQ(db.MarkRecordDirtyEx(0, true), 1);
  db.GetRecordHeader(0, &read);
  EXPECT_EQ(read.modified, MinuteStampNow());
  EXPECT_EQ(read.serial, h.serial);
  // A record without a header is only marked.
  const Bytes image(db.GetRecordImage(1), db.GetRecordImage(1) + RecordUpkeep::StoredRecordSize(db, 1));
  EXPECT_EQ(db.MarkRecordDirtyEx(1, true), 1);
  EXPECT_EQ(Bytes(db.GetRecordImage(1), db.GetRecordImage(1) + RecordUpkeep::StoredRecordSize(db, 1)), image);
  EXPECT_TRUE(db.GetRecordEntry(1)->attributes & 0x40);
  // An empty slot.
  db.DeleteRecord(0, 1);
  EXPECT_EQ(db.MarkRecordDirtyEx(0, true), 0);
  EXPECT_EQ(db.MarkRecordDirtyEx(7, true), 0);
}

// The full-recalculation mark survives the tool's open only where there is something to recalculate.
TEST_F(RowTextsTest, FullRecalculationMark) {
  for (bool calculated : {true, false}) {
    CorvalinPDB db;
    SetField(db, 0, calculated ? kFieldCalculated : kFieldText);
    db.RequestFullRecalculation();
    EXPECT_EQ(db.GetInfo().pendingRecalc, 102u);
    const std::string path = SaveAs(db, calculated ? "calc.pdb" : "text.pdb");
    auto back = OpenExchange(path, false);
    EXPECT_EQ(back->GetInfo().pendingRecalc, calculated ? 102u : 0u);
  }
}

TEST_F(RowTextsTest, TwentyFourBitValues) {
  const struct {
    uint32_t value;
    bool highFirst;
    Bytes bytes;
  } cases[] = {{0x123456, true, {0x12, 0x34, 0x56}},
               {0x123456, false, {0x56, 0x34, 0x12}},
               {0xFFFFFF, false, {0xFF, 0xFF, 0xFF}},
               {0x1000001, true, {0x00, 0x00, 0x01}}};
  for (const auto& c : cases) {
    uint8_t b[3];
    PutUInt24(c.value, b, c.highFirst);
    EXPECT_EQ(Bytes(b, b + 3), c.bytes) << c.value;
    EXPECT_EQ(GetUInt24(b, c.highFirst), c.value & 0xFFFFFF);
  }
}

TEST_F(RowTextsTest, LogErrorGoesToTheTraceHook) {
  CorvalinPDB::LogError("ERROR: Cannot Open File: %s for reading", "/x/y.pdb");
  CorvalinPDB::LogError("%s", std::string(400, 'a').c_str());
  ASSERT_EQ(host.traces.size(), 2u);
  EXPECT_EQ(host.traces[0], "PDBLIB: ERROR: Cannot Open File: /x/y.pdb for reading");
  EXPECT_EQ(host.traces[1], "PDBLIB: " + std::string(255, 'a'));
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
