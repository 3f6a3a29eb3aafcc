// Field type change: the conversion table (old type, stored value, new type, answer -> new value), the
// Unique counter, records without the field, and what the conversion leaves alone.
#include "type_change.h"

#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "field_values.h"
#include "long_texts.h"
#include "record_image.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

constexpr int kBefore = 0;  // a Text field before the converted one
constexpr int kField = 1;   // the converted field
constexpr int kAfter = 2;   // an Integer field after it

class TypeChangeTest : public EngineTest {
 protected:
  void Layout(CorvalinPDB& db, int type, int length) {
    db.Layout().SetFieldType(kBefore, kFieldText);
    db.Layout().SetFieldLength(kBefore, 20);
    db.Layout().SetFieldType(kField, type);
    db.Layout().SetFieldLength(kField, length);
    db.Layout().SetFieldType(kAfter, kFieldInteger);
  }
  // Appends a record with the given value bytes in the converted field (slot-sized copy).
  void AddRecord(CorvalinPDB& db, const Bytes& value, int n) {
    RecordBuffer buffer = NewRecordBuffer(db);
    Bytes slot(static_cast<size_t>(FieldDataLength(kField, db)) + 8, 0);
    std::memcpy(slot.data(), value.data(), std::min(value.size(), slot.size()));
    SetFieldValue(kField, slot.data(), buffer.get(), db);
    Bytes before = TextValue("keep " + std::to_string(n));
    SetFieldValue(kBefore, before.data(), buffer.get(), db);
    Bytes after = Le32(static_cast<uint32_t>(1000 + n));
    SetFieldValue(kAfter, after.data(), buffer.get(), db);
    ASSERT_EQ(db.AddRecord(buffer.get()), 1);
  }
  // The stored bytes of field j of record i.
  Bytes Stored(const CorvalinPDB& db, uint32_t i, int field) {
    bool found = false;
    Bytes value = StoredValue(db, i, field, &found);
    return found ? value : Bytes{0xEE};
  }
};

TEST_F(TypeChangeTest, ConversionTable) {
  uint8_t date[4];
  PackDate(3, 4, 2021, date);
  char dateText[kDateTextSize];
  FormatDateField(date, dateText);
  uint8_t time[4];
  PackTime(14, 30, 0, time);

  struct Case {
    const char* name;
    int oldType;
    Bytes value;
    int newType;
    int answer;  // 1 yes, 0 no, -1 no question expected
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"text with digits then letters to Integer", kFieldText, TextValue("42abc"), kFieldInteger, -1,
       Le32(42)},
      {"letters to Integer", kFieldText, TextValue("abc"), kFieldInteger, -1, Le32(0)},
      {"negative float text to Integer", kFieldFloat, TextValue(" -7.9"), kFieldInteger, -1,
       Le32(static_cast<uint32_t>(-7))},
      {"text to Check-Box", kFieldText, TextValue("3 apples"), kFieldCheckBox, -1, Bytes{1}},
      {"zero text to Check-Box", kFieldDbPopup, TextValue("0"), kFieldCheckBox, -1, Bytes{0}},
      {"text to Date", kFieldText, TextValue("3/4/2021"), kFieldDate, -1, Bytes(date, date + 4)},
      {"text to Time", kFieldText, TextValue("2:30 pm"), kFieldTime, -1, Bytes(time, time + 4)},
      {"text to Linked, existing data", kFieldText, TextValue("12"), kFieldLinked, 1,
       [] {
         Bytes b = Le32(12);
         b.resize(25, 0);
         return b;
       }()},
      {"text to Linked, fresh", kFieldText, TextValue("12"), kFieldLinked, 0, Bytes(25, 0)},
      {"Integer to Text", kFieldInteger, Le32(static_cast<uint32_t>(-15)), kFieldText, -1, TextValue("-15")},
      {"Unique to Text", kFieldUnique, Le32(100000003), kFieldText, -1, TextValue("100000003")},
      {"Link to Float", kFieldLink, Le32(100000003), kFieldFloat, -1, TextValue("100000003")},
      {"Linked to Text takes its number", kFieldLinked,
       [] {
         Bytes b = Le32(77);
         b.resize(24, 9);
         b.push_back('x');
         b.push_back(0);
         return b;
       }(),
       kFieldText, -1, TextValue("77")},
      {"Check-Box to Text", kFieldCheckBox, Bytes{1}, kFieldText, -1, TextValue("1")},
      {"unchecked Check-Box to Text", kFieldCheckBox, Bytes{0}, kFieldText, -1, TextValue("0")},
      {"Date to Text", kFieldDate, Bytes(date, date + 4), kFieldText, -1, TextValue(dateText)},
      {"Image to Text starts empty", kFieldImage, Bytes{1, 2, 3}, kFieldText, -1, TextValue("")},
      {"Text to Float has no rule", kFieldText, TextValue("1.5"), kFieldFloat, -1, TextValue("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.questions.clear();
    host.yesNoAnswers.clear();
    if (c.answer >= 0) host.yesNoAnswers.push_back(c.answer == 1);
    CorvalinPDB db;
    Layout(db, c.oldType, 20);
    AddRecord(db, c.value, 0);
    AddRecord(db, c.value, 1);
    RecordSyncHeader before;
    ASSERT_EQ(db.GetRecordHeader(1, &before), 1);

    EXPECT_EQ(ChangeFieldType(&db, kField, c.newType, 30), 0);
    EXPECT_EQ(db.GetInfo().fields[kField].type, c.newType);
    EXPECT_EQ(host.questions.size(), c.answer >= 0 ? 1u : 0u);
    for (uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(Stored(db, i, kField), c.expected);
      EXPECT_EQ(Stored(db, i, kBefore), TextValue("keep " + std::to_string(i)));
      EXPECT_EQ(Stored(db, i, kAfter), Le32(1000 + i));
    }
    RecordSyncHeader after;
    ASSERT_EQ(db.GetRecordHeader(1, &after), 1);
    EXPECT_EQ(std::memcmp(before.id, after.id, 8), 0);
    EXPECT_EQ(before.modified, after.modified);
    EXPECT_EQ(db.GetRecordCount(), 2u);
  }
}

TEST_F(TypeChangeTest, PopupItemsBecomeTheirTexts) {
  CorvalinPDB db;
  Layout(db, kFieldPopup, 20);
  db.Popups().SetPopupItem("Red", kField, 0, 0);
  RecordKey red;
  db.Popups().GetPopupItemKey(&red, kField, 0);
  Bytes key(kRecordKeySize);
  EncodeRecordKey(red, key.data());
  AddRecord(db, key, 0);
  RecordKey other = red;
  other.serial += 100;
  EncodeRecordKey(other, key.data());
  AddRecord(db, key, 1);

  ChangeFieldType(&db, kField, kFieldText, 10);
  EXPECT_EQ(Stored(db, 0, kField), TextValue("Red"));
  EXPECT_EQ(Stored(db, 1, kField), TextValue("No Value"));
  EXPECT_EQ(db.GetInfo().fields[kField].length, 10);
}

// The question for Unique: its exact text, and what each answer does to the values and the counter.
TEST_F(TypeChangeTest, UniqueNumbersAndTheSharedCounter) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool yes;
    uint32_t counterBefore;
    std::vector<uint32_t> values;
    uint32_t counterAfter;
  };
  const std::vector<Case> cases = {
      {"existing numbers, the largest sets the counter", {"100000007", "5"}, true, 3, {100000007, 5}, 8},
      {"existing numbers never lower the counter", {"100000007", "5"}, true, 50, {100000007, 5}, 50},
      {"small numbers count as they are", {"12", "abc"}, true, 1, {12, 0}, 13},
      {"fresh numbers in record order", {"7", "7"}, false, 20, {100000020, 100000021}, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.questions.clear();
    host.yesNoAnswers = {c.yes};
    CorvalinPDB db;
    Layout(db, kFieldText, 20);
    db.Layout().SetNextUniqueValue(c.counterBefore);
    for (size_t i = 0; i < c.texts.size(); ++i) AddRecord(db, TextValue(c.texts[i]), static_cast<int>(i));
    ChangeFieldType(&db, kField, kFieldUnique, 0);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0],
              "QUESTION|Use the existing data in this field for the unique values? (Note: The values must be "
              "unique numbers for this to convert properly.) ");
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(Stored(db, i, kField), Le32(c.values[i]));
    EXPECT_EQ(db.GetInfo().nextUniqueValue, c.counterAfter);
  }

  // Link asks its own question; Linked has its own note.
  host.questions.clear();
  host.yesNoAnswers = {true, true};
  CorvalinPDB db;
  Layout(db, kFieldText, 20);
  AddRecord(db, TextValue("4"), 0);
  ChangeFieldType(&db, kField, kFieldLink, 0);
  db.Layout().SetFieldType(kField, kFieldText);
  ChangeFieldType(&db, kField, kFieldLinked, 0);
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(
      host.questions[0].find("QUESTION|Use the existing data in this field for the link values? (Note: The "
                             "values must be unique numbers"),
      0u);
  EXPECT_EQ(
      host.questions[1],
      "QUESTION|Use the existing data in this field for the linked values? (Note: The values must be numbers "
      "that relate to the link field for this to convert properly.) ");
}

// A record that ends before the converted field: Integer leaves it alone, Date and Time get their
// "missing" values.
TEST_F(TypeChangeTest, RecordsWithoutTheField) {
  uint8_t noDate[4];
  PackDate(1, 1, 1904, noDate);
  uint8_t noTime[4];
  PackTime(255, 0, 0, noTime);
  struct Case {
    int newType;
    Bytes expected;
  };
  for (const Case& c : std::vector<Case>{{kFieldInteger, Bytes{0xEE}},
                                         {kFieldDate, Bytes(noDate, noDate + 4)},
                                         {kFieldTime, Bytes(noTime, noTime + 4)}}) {
    SCOPED_TRACE(c.newType);
    CorvalinPDB db;
    db.Layout().SetFieldType(0, kFieldText);
    RecordBuffer buffer = NewRecordBuffer(db);
    Bytes v = TextValue("only");
    SetFieldValue(0, v.data(), buffer.get(), db);
    ASSERT_EQ(db.AddRecord(buffer.get()), 1);
    db.Layout().SetFieldType(5, kFieldText);  // the stored record ends before field 5
    ASSERT_EQ(Stored(db, 0, 5), Bytes{0xEE});
    ChangeFieldType(&db, 5, c.newType, 0);
    EXPECT_EQ(Stored(db, 0, 5), c.expected);
    EXPECT_EQ(Stored(db, 0, 0), TextValue("only"));
  }
}

// Changing one field's type rewrites every record: the other fields' long values (a 5,000-character
// Title of a Text of 30, a 10,000-character Body) stay whole, for every conversion.
TEST_F(TypeChangeTest, OtherFieldsKeepTheirLongValues) {
  namespace L = long_texts;
  for (const int type : {kFieldText, kFieldFloat, kFieldCheckBox, kFieldDate, kFieldTime, kFieldNote, kFieldNotUsed}) {
    SCOPED_TRACE(type);
    std::unique_ptr<CorvalinPDB> db = L::LongTextsDatabase();
    ASSERT_TRUE(db);
    const Bytes title = Stored(*db, 0, L::kTitle), body = Stored(*db, 0, L::kBody);
    ASSERT_EQ(title.size(), L::kTitleLength + 1);
    ChangeFieldType(db.get(), L::kCount, type, 10);
    EXPECT_EQ(db->GetInfo().fields[L::kCount].type, type);
    EXPECT_EQ(Stored(*db, 0, L::kTitle), title);
    EXPECT_EQ(Stored(*db, 0, L::kBody), body);
  }
  // The Title itself made a Note: the Body stays whole.
  std::unique_ptr<CorvalinPDB> db = L::LongTextsDatabase();
  const Bytes body = Stored(*db, 0, L::kBody);
  ChangeFieldType(db.get(), L::kTitle, kFieldInteger, 0);
  EXPECT_EQ(Stored(*db, 0, L::kBody), body);
}

// A record of 65,535 bytes whose converted value would need more room (a date of 4 bytes becoming a text
// of 11): the field starts empty in that record, and every other value stays whole.
TEST_F(TypeChangeTest, AConvertedValueWithoutRoomLeavesTheFieldEmpty) {
  namespace L = long_texts;
  std::unique_ptr<CorvalinPDB> db = L::LongTextsDatabase();
  ASSERT_TRUE(db);
  db->FreeRecords();
  db->Layout().SetFieldType(L::kCount, kFieldDate);
  for (int j = L::kCount + 1; j < kFieldCount; ++j) db->Layout().SetFieldType(j, kFieldInteger);
  Bytes body;
  auto put = [&body](const Bytes& value) {
    body.push_back(static_cast<uint8_t>(value.size()));
    body.push_back(static_cast<uint8_t>(value.size() >> 8));
    body.insert(body.end(), value.begin(), value.end());
  };
  put(TextValue(L::Title()));
  put(TextValue(L::MarkedText("body", 59918)));
  uint8_t date[4];
  PackDate(3, 30, 1999, date);
  put(Bytes(date, date + 4));
  for (int j = L::kCount + 1; j < kFieldCount; ++j) put(Le32(static_cast<uint32_t>(j)));
  ASSERT_GE(db->AppendRecordValues(body.data(), static_cast<uint32_t>(body.size())), 0);
  uint32_t size = 0;
  ASSERT_NE(db->GetRecordImage(0, &size), nullptr);
  ASSERT_EQ(size, 65535u);
  const Bytes title = Stored(*db, 0, L::kTitle), note = Stored(*db, 0, L::kBody);

  ChangeFieldType(db.get(), L::kCount, kFieldText, 20);
  EXPECT_EQ(Stored(*db, 0, L::kCount), TextValue(""));
  EXPECT_EQ(Stored(*db, 0, L::kTitle), title);
  EXPECT_EQ(Stored(*db, 0, L::kBody), note);
  EXPECT_EQ(Stored(*db, 0, 99), Le32(99));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            "The converted value of field \"Count\" did not fit in 1 record (a record holds at most 65,535 bytes): "
            "the field was left empty there, every other value whole.");
}

TEST_F(TypeChangeTest, ProgressAndBufferHelpers) {
  CorvalinPDB db;
  Layout(db, kFieldText, 20);
  for (int i = 0; i < 12; ++i) AddRecord(db, TextValue(std::to_string(i)), i);
  ConvertFieldToInteger(&db, kField);
  EXPECT_EQ(db.GetInfo().fields[kField].type, kFieldText);  // the converter leaves the caller to store the type
  EXPECT_EQ(host.progress,
            (std::vector<std::string>{"begin:Converting To Integer...:12", "step:0", "step:10", "end"}));
  EXPECT_EQ(Stored(db, 11, kField), Le32(11));

  EXPECT_EQ(HasLinkField(db), 0);
  db.Layout().SetFieldType(40, kFieldLink);
  EXPECT_EQ(HasLinkField(db), 1);

  // LoadRecordBuffer expands by the layout database's layout; leaveEmpty gives the empty buffer.
  CorvalinPDB wide;
  Layout(wide, kFieldText, 50);
  RecordBuffer buffer = LoadRecordBuffer(db, 3, &wide, 0);
  ASSERT_NE(buffer, nullptr);
  int length = 0;
  int at = FieldOffsetAndLength(kAfter, buffer.get(), FullRecordSizeOf(wide.GetInfo()), &length);
  ASSERT_GE(at, 0);
  EXPECT_EQ(DecodeLE32(buffer.get() + at), 1003u);
  buffer = LoadRecordBuffer(db, 3, &wide, 1);
  at = FieldOffsetAndLength(kAfter, buffer.get(), FullRecordSizeOf(wide.GetInfo()), &length);
  EXPECT_EQ(DecodeLE32(buffer.get() + at), 0u);

  EXPECT_EQ(AskQuestion(0, "a", "b", "c"), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "UPDATE");
  EXPECT_EQ(host.messages[0].text, "abc");
  host.yesNoAnswers = {true};
  EXPECT_EQ(AskQuestion(1, "x", "", ""), 0);
  EXPECT_EQ(AskQuestion(1, "x", "", ""), 1);
}

}  // namespace
