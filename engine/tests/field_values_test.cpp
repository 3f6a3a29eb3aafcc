// Field values: (type, text) -> stored bytes, numbers read from records, the defaults and automatic values
// of records that record windows open and store, picks from other databases, and the column helpers.
#include "field_values.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "filters.h"
#include "formulas.h"
#include "given_values.h"
#include "identity.h"
#include "record_image.h"
#include "window_links.h"
#include "layout_fixtures.h"
#include "internal/recalculation.h"
#include "internal/record_access.h"

using namespace corvalin;

namespace {

// A full-size buffer of a database's layout.
std::vector<uint8_t> NewBuffer(const CorvalinPDB& db) {
  std::vector<uint8_t> buffer(db.FullRecordSize());
  InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
  return buffer;
}
const uint8_t* Slot(const std::vector<uint8_t>& buffer, const CorvalinPDB& db, int field) {
  return buffer.data() + FieldSlotOffset(field, db.GetInfo());
}
std::string SlotText(const std::vector<uint8_t>& buffer, const CorvalinPDB& db, int field) {
  return std::string(reinterpret_cast<const char*>(Slot(buffer, db, field)));
}
std::vector<uint8_t> SlotBytes(const std::vector<uint8_t>& buffer, const CorvalinPDB& db, int field,
                               size_t n) {
  const uint8_t* s = Slot(buffer, db, field);
  return std::vector<uint8_t>(s, s + n);
}

// ---- (type, text) -> stored bytes ----

struct TextCase {
  const char* name;
  int type;
  const char* text;
  std::vector<uint8_t> stored;  // the first bytes of the slot
  int dateFormat = 0;
  int timeFormat = 0;
};

class SetFromTextTable : public EngineTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(SetFromTextTable, StoresValue) {
  const TextCase& c = GetParam();
  Engine().settings.dateFormat = c.dateFormat;
  Engine().settings.timeFormat = c.timeFormat;
  CorvalinPDB db;
  SetField(db, 0, kFieldText);
  SetField(db, 1, c.type);
  std::vector<uint8_t> buffer = NewBuffer(db);
  EXPECT_EQ(1, SetFieldFromText(db, 1, c.text, nullptr, buffer.data()));
  EXPECT_EQ(c.stored, SlotBytes(buffer, db, 1, c.stored.size()));
  EXPECT_EQ(1, db.IsFieldChanged(1));
  EXPECT_EQ("", SlotText(buffer, db, 0));  // the neighbour is untouched
}

std::vector<uint8_t> LinkedNumber(uint32_t n) {
  std::vector<uint8_t> v(25, 0);
  EncodeLE32(v.data(), n);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    ByType, SetFromTextTable,
    ::testing::Values(TextCase{"Text", kFieldText, "hello", TextValue("hello")},
                      // A Float in its field's form (a new database's length, more than 3: 4 decimals).
                      TextCase{"FloatInItsForm", kFieldFloat, " 42.4 ", TextValue("42.4000")},
                      TextCase{"Note", kFieldNote, "a note", TextValue("a note")},
                      TextCase{"DbPopup", kFieldDbPopup, "Blue", TextValue("Blue")},
                      TextCase{"Integer", kFieldInteger, "42", Le32(42)},
                      TextCase{"IntegerNegative", kFieldInteger, " -7", Le32(0xFFFFFFF9)},
                      TextCase{"IntegerEmpty", kFieldInteger, "", Le32(0)},
                      TextCase{"Unique", kFieldUnique, "12", Le32(12)},
                      TextCase{"Link", kFieldLink, "99", Le32(99)},
                      TextCase{"LinkedNumberOnly", kFieldLinked, "5", LinkedNumber(5)},
                      TextCase{"CheckBoxTrue", kFieldCheckBox, "true", {1}},
                      TextCase{"CheckBoxTRUE", kFieldCheckBox, "TRUE", {1}},
                      // A Check-Box's text as every writer reads it: true or false in any case, 0 or 1.
                      TextCase{"CheckBoxOne", kFieldCheckBox, "1", {1}},
                      TextCase{"CheckBoxZero", kFieldCheckBox, " 0 ", {0}},
                      TextCase{"CheckBoxFalse", kFieldCheckBox, "False", {0}},
                      TextCase{"CheckBoxEmpty", kFieldCheckBox, "", {0}},
                      TextCase{"DateFormat0", kFieldDate, "7/4/99",
                               Le32(static_cast<uint32_t>(DayNumber(7, 4, 1999)))},
                      TextCase{"DateFormat2", kFieldDate, "04.07.2019",
                               Le32(static_cast<uint32_t>(DayNumber(7, 4, 2019))), 2},
                      TextCase{"DateEmpty", kFieldDate, "", Le32(0)},
                      TextCase{"TimePm", kFieldTime, "12:30 pm", {0, 30, 12, 0}},
                      TextCase{"Time24", kFieldTime, "17:45", {0, 45, 17, 0}, 0, 1},
                      TextCase{"TimeNone", kFieldTime, "No Time", {0, 0, 255, 0}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

class FieldValuesTest : public EngineTest {};

// A Float, an Integer, a Check-Box, a Date or a Time text the rule of a given value refuses is refused: the
// buffer as it was, nothing marked changed, the refusal's sentence naming the field.
TEST_F(FieldValuesTest, SetFromTextRefusesWhatTheRuleRefuses) {
  const struct {
    int type;
    int length;
    const char* text;
  } cases[] = {
      {kFieldFloat, 2, "abc"},         {kFieldFloat, 2, "1e20"},       {kFieldFloat, 2, "1e400"},
      {kFieldFloat, 2, "12 kg"},       {kFieldInteger, 0, "42abc"},    {kFieldInteger, 0, "abc"},
      {kFieldInteger, 0, "2147483648"}, {kFieldInteger, 0, "1.5"},     {kFieldDate, 0, "2/30/2024"},
      {kFieldDate, 0, "12/31/1896"},   {kFieldTime, 0, "25:00"},       {kFieldCheckBox, 0, "yes"},
      {kFieldCheckBox, 0, "2"},        {kFieldCheckBox, 0, "-1"},      {kFieldCheckBox, 0, "2.5"},
      {kFieldCheckBox, 0, "checked"},
  };
  Engine().settings.timeFormat = 1;  // a 24-hour clock: 25:00 is no time of day
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.text);
    CorvalinPDB db;
    SetField(db, 1, c.type).length = c.length;
    std::vector<uint8_t> buffer = NewBuffer(db);
    const std::vector<uint8_t> before = buffer;
    std::string refused;
    EXPECT_EQ(0, SetFieldFromText(db, 1, c.text, nullptr, buffer.data(), &refused));
    EXPECT_EQ(before, buffer);
    EXPECT_EQ(0, db.IsFieldChanged(1));
    EXPECT_NE(refused.find("field \"Field 2\""), std::string::npos) << refused;
  }
}

TEST_F(FieldValuesTest, SetFromTextPopupAndOtherTypes) {
  CorvalinPDB db;
  SetField(db, 0, kFieldPopup);
  SetField(db, 1, kFieldImage);
  std::vector<uint8_t> buffer = NewBuffer(db);
  ASSERT_EQ(1, SetFieldFromText(db, 0, "Red", nullptr, buffer.data()));
  ASSERT_EQ(1, db.Popups().PopupItemCount(0));
  RecordKey key;
  db.Popups().GetPopupItemKey(&key, 0, 0);
  uint8_t expected[kRecordKeySize];
  EncodeRecordKey(key, expected);
  EXPECT_EQ(0, std::memcmp(expected, Slot(buffer, db, 0), kRecordKeySize));
  // The same text finds the same item.
  std::vector<uint8_t> again = NewBuffer(db);
  SetFieldFromText(db, 0, "Red", nullptr, again.data());
  EXPECT_EQ(1, db.Popups().PopupItemCount(0));
  EXPECT_EQ(0, std::memcmp(expected, Slot(again, db, 0), kRecordKeySize));
  // An empty text gives the empty key.
  SetFieldFromText(db, 0, "", nullptr, again.data());
  RecordKey stored;
  DecodeRecordKey(&stored, Slot(again, db, 0));
  EXPECT_EQ(1, IsEmptyRecordKey(stored));
  // Image: nothing changes; Not Used: no slot.
  std::vector<uint8_t> before = buffer;
  EXPECT_EQ(1, SetFieldFromText(db, 1, "x", nullptr, buffer.data()));
  EXPECT_EQ(before, buffer);
  EXPECT_EQ(0, SetFieldFromText(db, 2, "x", nullptr, buffer.data()));
  EXPECT_EQ(0, SetFieldFromText(db, 100, "x", nullptr, buffer.data()));
  EXPECT_EQ(0, SetFieldFromText(db, 0, "x", nullptr, nullptr));
}

TEST_F(FieldValuesTest, TextLongerThanSlotIsCut) {
  CorvalinPDB db;
  SetField(db, 0, kFieldText).length = 4;
  SetField(db, 1, kFieldText);
  std::vector<uint8_t> buffer = NewBuffer(db);
  SetFieldFromText(db, 0, "abcdefgh", nullptr, buffer.data());
  EXPECT_EQ("", SlotText(buffer, db, 1));
  EXPECT_EQ(0, std::memcmp("abcd", Slot(buffer, db, 0), 4));
}

// ---- Numbers ----

struct NumberCase {
  const char* name;
  int type;
  std::vector<uint8_t> value;
  double number;
  int32_t integer;
  bool decimalComma = false;
};

class NumericValueTable : public EngineTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumericValueTable, ReadsNumber) {
  const NumberCase& c = GetParam();
  Engine().settings.decimalComma = c.decimalComma;
  CorvalinPDB db;
  SetField(db, 0, c.type);
  std::vector<uint8_t> image = ImageBuilder().Bytes(c.value).End();
  const uint32_t size = static_cast<uint32_t>(image.size());
  EXPECT_DOUBLE_EQ(c.number, FieldNumericValue(db, image.data(), 0, 0, size));
  EXPECT_EQ(c.integer, FieldIntegerValue(db, image.data(), 0, size));
}

std::vector<uint8_t> LinkedWithText(const std::string& text) {
  std::vector<uint8_t> v(24 + text.size() + 1, 0);
  std::memcpy(v.data() + 24, text.data(), text.size());
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    ByType, NumericValueTable,
    ::testing::Values(NumberCase{"FloatPoint", kFieldFloat, TextValue("3.5"), 3.5, 3},
                      NumberCase{"FloatCommaUnderPointSetting", kFieldFloat, TextValue("3,5"), 3.5, 3},
                      NumberCase{"FloatPointUnderCommaSetting", kFieldFloat, TextValue("3.5"), 3.5, 3, true},
                      NumberCase{"FloatCommaUnderCommaSetting", kFieldFloat, TextValue("-2,25"), -2.25, -2,
                                 true},
                      NumberCase{"FloatEmpty", kFieldFloat, {}, 0, 0},
                      NumberCase{"TextLeadingNumber", kFieldText, TextValue("12abc"), 12, 12},
                      NumberCase{"TextNoNumber", kFieldText, TextValue("abc"), 0, 0},
                      NumberCase{"TextWithoutTerminator", kFieldText, {'4', '2'}, 42, 42},
                      NumberCase{"Note", kFieldNote, TextValue("7"), 7, 7},
                      NumberCase{"Calculated", kFieldCalculated, TextValue("1.2500"), 1.25, 1},
                      NumberCase{"Conditional", kFieldConditional, TextValue("9"), 9, 9},
                      NumberCase{"Integer", kFieldInteger, Le32(0xFFFFFFFB), -5, -5},
                      NumberCase{"Unique", kFieldUnique, Le32(77), 77, 77},
                      NumberCase{"Date", kFieldDate, Le32(59), 59, 59},
                      NumberCase{"Time", kFieldTime, {3, 2, 1, 0}, 3723, 3723},
                      NumberCase{"TimeNoneHourCountsZero", kFieldTime, {3, 2, 255, 0}, 123, 123},
                      NumberCase{"CheckBox", kFieldCheckBox, {1}, 1, 1},
                      NumberCase{"LinkedText", kFieldLinked, LinkedWithText("7.25"), 7.25, 7},
                      NumberCase{"LinkedKeyOnly", kFieldLinked, std::vector<uint8_t>(24, 0), 0, 0},
                      NumberCase{"Link", kFieldLink, Le32(8), 0, 0},
                      NumberCase{"Image", kFieldImage, {0}, 0, 0},
                      NumberCase{"Relationship", kFieldRelationship, {}, 0, 0}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST_F(FieldValuesTest, NumbersOfPopupsEncryptedAndMissingFields) {
  CorvalinPDB db;
  SetField(db, 0, kFieldPopup);
  SetField(db, 1, kFieldFloat).encrypted = 1;
  SetField(db, 2, kFieldFloat);
  db.Popups().AddPopupItem("2.5", 0);
  RecordKey key;
  db.Popups().GetPopupItemKey(&key, 0, 0);
  std::vector<uint8_t> keyBytes(kRecordKeySize);
  EncodeRecordKey(key, keyBytes.data());
  std::vector<uint8_t> plain = ImageBuilder().Bytes(keyBytes).Text("4.5").End();
  std::vector<uint8_t> secret = ImageBuilder(true, 0x20).Bytes(keyBytes).Text("4.5").End();
  EXPECT_DOUBLE_EQ(2.5, FieldNumericValue(db, plain.data(), 0, 0, static_cast<uint32_t>(plain.size())));
  EXPECT_EQ(2, FieldIntegerValue(db, plain.data(), 0, static_cast<uint32_t>(plain.size())));
  EXPECT_DOUBLE_EQ(4.5, FieldNumericValue(db, plain.data(), 1, 0, static_cast<uint32_t>(plain.size())));
  EXPECT_DOUBLE_EQ(0, FieldNumericValue(db, secret.data(), 1, 0, static_cast<uint32_t>(secret.size())));
  EXPECT_EQ(0, FieldIntegerValue(db, secret.data(), 1, static_cast<uint32_t>(secret.size())));
  EXPECT_DOUBLE_EQ(0, FieldNumericValue(db, plain.data(), 2, 0, static_cast<uint32_t>(plain.size())));
  EXPECT_DOUBLE_EQ(0, FieldNumericValue(db, nullptr, 0, 0));
  // A full-size buffer reads as well.
  std::vector<uint8_t> buffer = NewBuffer(db);
  db.Layout().SetFieldDefinition(2, [&] {
    FieldDefinition f = db.GetInfo().fields[2];
    f.length = 2;
    return f;
  }());
  buffer = NewBuffer(db);
  ASSERT_EQ(1, SetFieldFromText(db, 2, "6.75", nullptr, buffer.data()));
  EXPECT_DOUBLE_EQ(6.75, FieldNumericValue(db, buffer.data(), 2, 0, static_cast<uint32_t>(buffer.size())));
}

// ---- Defaults of new records ----

class RecordDefaultsTest : public FieldValuesTest {
 protected:
  void SetUp() override {
    FieldValuesTest::SetUp();
    // 14 November 2023, 22:13:20 (the fixed clock).
    SetField(db, 0, kFieldText);
    EditLayout(db, [&](auto& layout) { std::strcpy(layout.fields[0].defaultValue, "abc"); });
    SetField(db, 1, kFieldInteger);
    EditLayout(db, [&](auto& layout) { std::strcpy(layout.fields[1].defaultValue, "12"); });
    SetField(db, 2, kFieldUnique);
    SetField(db, 3, kFieldTime).behavior = 0;
    SetField(db, 4, kFieldDate).behavior = 1;
    SetField(db, 5, kFieldTime).behavior = 1;
    SetField(db, 6, kFieldCheckBox);
    EditLayout(db, [&](auto& layout) { std::strcpy(layout.fields[6].defaultValue, "1"); });
    SetField(db, 7, kFieldPopup);
    EditLayout(db, [&](auto& layout) { std::memset(layout.fields[7].defaultValue, 0x33, kRecordKeySize); });
    SetField(db, 8, kFieldDate).behavior = 0;
    SetField(db, 9, kFieldText).setPreviousRecordField(0);  // takes field 0 of the previous visible record
    SetField(db, 10, kFieldCalculated);
    Formula formula;
    formula.count = 3;
    formula.tokens[0] = {kTokenField, 2};  // field 1
    formula.tokens[1] = {kTokenInteger, 3};
    formula.tokens[2] = {kTokenOperator, 2};  // +
    db.Layout().SetFormula(10, formula);
    EditLayout(db, [&](auto& layout) { layout.fields[10].setResultType(kResultInteger); });
    db.Layout().SetNextUniqueValue(50);
    for (const char* t : {"first", "second", "third"}) {
      std::vector<uint8_t> b = NewBuffer(db);
      SetFieldFromText(db, 0, t, nullptr, b.data());
      uint32_t index = kAppendIndex;
      RecordAccess::Put(db, &index, b.data(), 0, 0);
    }
    Recalculation::ClearChangedFields(db);
    table = std::make_unique<FilterTable>();
    db.BindFilterTable(table.get());
  }
  CorvalinPDB db;
  std::unique_ptr<FilterTable> table;
};

TEST_F(RecordDefaultsTest, NewRecordGetsDefaults) {
  std::vector<uint8_t> buffer = NewBuffer(db);
  db.ApplyRecordDefaults(1, nullptr, buffer.data(), nullptr, 1, kAppendIndex, 0);
  RecordSyncHeader header;
  ASSERT_EQ(1, DecodeImageSyncHeader(buffer.data(), static_cast<uint32_t>(buffer.size()), &header));
  EXPECT_EQ(MinuteStampNow(), header.created);
  EXPECT_EQ("abc", SlotText(buffer, db, 0));
  EXPECT_EQ(Le32(12), SlotBytes(buffer, db, 1, 4));
  EXPECT_EQ(Le32(50), SlotBytes(buffer, db, 2, 4));
  EXPECT_EQ(50u, db.GetInfo().nextUniqueValue);  // named, taken when the record is stored
  EXPECT_EQ(255, Slot(buffer, db, 3)[2]);  // "No Time"
  EXPECT_EQ(Le32(static_cast<uint32_t>(DayNumber(11, 14, 2023))), SlotBytes(buffer, db, 4, 4));
  EXPECT_EQ((std::vector<uint8_t>{20, 13, 22, 0}), SlotBytes(buffer, db, 5, 4));
  EXPECT_EQ(1, Slot(buffer, db, 6)[0]);
  EXPECT_EQ(std::vector<uint8_t>(kRecordKeySize, 0x33), SlotBytes(buffer, db, 7, kRecordKeySize));
  EXPECT_EQ(Le32(0), SlotBytes(buffer, db, 8, 4));
  EXPECT_EQ("third", SlotText(buffer, db, 9));  // the last visible record comes before a new one
  EXPECT_EQ("15", SlotText(buffer, db, 10));
  for (int j : {0, 1, 2, 9, 10}) EXPECT_EQ(1, db.IsFieldChanged(j)) << j;

  // The previous visible record of an existing position, past the filter.
  db.Layout().EnableFilterRow(0, 1);
  EditLayout(db, [&](auto& layout) {
    layout.filterRows[0].field = 0;
    std::strcpy(layout.filterRows[0].text1, "ir");  // "first", "third"
  });
  std::vector<uint8_t> second = NewBuffer(db);
  db.ApplyRecordDefaults(1, nullptr, second.data(), nullptr, 1, 2, 0);
  EXPECT_EQ("first", SlotText(second, db, 9));
}

// A Check-Box's default: the box as the field's definition keeps it (a byte 1 when checked), or a text read
// as every writer reads a Check-Box's text; a text no box holds leaves the box empty. A box that takes the
// previous record's value takes it as that record shows it.
TEST_F(RecordDefaultsTest, CheckBoxDefaultsAreReadAsEveryWriterReadsABox) {
  const struct {
    const char* given;
    uint8_t box;
  } cases[] = {{"\x01", 1}, {"1", 1}, {"TRUE", 1}, {" true ", 1}, {"0", 0}, {"", 0}, {"False", 0},
               {"yes", 0},   {"5", 0}, {"12x", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EditLayout(db, [&](auto& layout) {
      std::memset(layout.fields[6].defaultValue, 0, sizeof layout.fields[6].defaultValue);
      std::strcpy(layout.fields[6].defaultValue, c.given);
    });
    std::vector<uint8_t> buffer = NewBuffer(db);
    db.ApplyRecordDefaults(1, nullptr, buffer.data(), nullptr, 1, kAppendIndex, 0);
    EXPECT_EQ(c.box, Slot(buffer, db, 6)[0]);
  }
  // Field 11 takes field 6 of the previous record: checked there, checked here.
  SetField(db, 11, kFieldCheckBox).setPreviousRecordField(6);
  for (const uint8_t previous : {uint8_t{1}, uint8_t{0}}) {
    std::vector<uint8_t> b = NewBuffer(db);
    StoreGivenValue(db.GetInfo(), 6, GivenValue::Whole(previous), b.data());
    uint32_t index = kAppendIndex;
    ASSERT_EQ(1, RecordAccess::Put(db, &index, b.data(), 0, 0));
    db.CreateFilterTable();
    std::vector<uint8_t> buffer = NewBuffer(db);
    db.ApplyRecordDefaults(1, nullptr, buffer.data(), nullptr, 1, kAppendIndex, 0);
    EXPECT_EQ(previous, Slot(buffer, db, 11)[0]) << int(previous);
  }
}

// A typed default is stored as the value it is, as every writer stores that value in that field; a default
// the field refuses leaves a new record the field's empty value, the sentence naming the field in the trace
// and from RefusedDefaultSentence (which the dialogs that define defaults show).
TEST_F(FieldValuesTest, TypedDefaultsAreStoredAsTheValueTheyAre) {
  const struct {
    int type;
    int length;           // a Float's decimals, a Text's or DB Popup's length
    const char* given;    // the default as defined
    std::string stored;   // the text stored (Float, Text, Note, DB Popup)
    int32_t whole;        // the number stored (Integer, Check-Box)
    bool refused;
  } cases[] = {
      {kFieldFloat, 2, "1.5", "1.50", 0, false},
      {kFieldFloat, 2, " 2 ", "2.00", 0, false},
      {kFieldFloat, 2, "-0", "0.00", 0, false},
      {kFieldFloat, 2, "-0.001", "0.00", 0, false},
      {kFieldFloat, 2, "1e2", "100.00", 0, false},
      {kFieldFloat, 0, "2.6", "3", 0, false},
      {kFieldFloat, 4, "3.14159", "3.1416", 0, false},
      {kFieldFloat, 9, "1.1", "1.1000", 0, false},  // a length past 3 keeps 4 decimals
      {kFieldFloat, 2, "", "", 0, false},
      {kFieldFloat, 2, "   ", "", 0, false},
      {kFieldFloat, 2, "abc", "", 0, true},
      {kFieldFloat, 2, "12 kg", "", 0, true},
      {kFieldFloat, 2, "1e20", "", 0, true},  // 23 characters with its decimals
      {kFieldInteger, 0, "42", "", 42, false},
      {kFieldInteger, 0, " -7 ", "", -7, false},
      {kFieldInteger, 0, "1e3", "", 1000, false},
      {kFieldInteger, 0, "", "", 0, false},
      {kFieldInteger, 0, "42abc", "", 0, true},
      {kFieldInteger, 0, "2.5", "", 0, true},
      {kFieldInteger, 0, "3000000000", "", 0, true},
      {kFieldCheckBox, 0, "\x01", "", 1, false},
      {kFieldCheckBox, 0, "true", "", 1, false},
      {kFieldCheckBox, 0, "", "", 0, false},
      {kFieldCheckBox, 0, "yes", "", 0, true},
      {kFieldText, 5, "abcdefg", "abcde", 0, false},  // cut to the field's length
      {kFieldText, 20, "a\r\nb\rc", "a\nb\nc", 0, false},
      {kFieldText, 20, "  ", "  ", 0, false},
      {kFieldNote, 0, "a note", "a note", 0, false},
      {kFieldDbPopup, 10, "pick", "pick", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", length " + std::to_string(c.length) + ", \"" + c.given + "\"");
    CorvalinPDB db;
    SetField(db, 0, kFieldText);
    {
      FieldChange change(db, 1, c.type);
      change->length = c.length;
      std::snprintf(change->name, sizeof change->name, "%s", "Amount");
      std::snprintf(change->defaultValue, sizeof change->defaultValue, "%s", c.given);
    }
    host.traces.clear();
    std::vector<uint8_t> buffer = NewBuffer(db);
    db.ApplyRecordDefaults(1, nullptr, buffer.data(), nullptr, 1, kAppendIndex, 0);
    if (c.type == kFieldInteger)
      EXPECT_EQ(Le32(static_cast<uint32_t>(c.whole)), SlotBytes(buffer, db, 1, 4));
    else if (c.type == kFieldCheckBox)
      EXPECT_EQ(c.whole, Slot(buffer, db, 1)[0]);
    else
      EXPECT_EQ(c.stored, SlotText(buffer, db, 1));
    EXPECT_EQ(1, db.IsFieldChanged(1));
    const std::string sentence = RefusedDefaultSentence(db.GetInfo(), 1);
    EXPECT_EQ(c.refused, !sentence.empty()) << sentence;
    if (c.refused) {
      EXPECT_NE(sentence.find("\"Amount\""), std::string::npos) << sentence;
      EXPECT_NE(sentence.find(c.given), std::string::npos) << sentence;
      bool traced = false;
      for (const std::string& t : host.traces) traced = traced || t.find(sentence) != std::string::npos;
      EXPECT_TRUE(traced) << sentence;
    }
  }
}

// A default of a field of any of the 19 types, drawn from texts a user types: a new record holds what the
// rule of a given value stores of it, or the field's empty value when the rule refuses it, and only then
// is there a sentence refusing the default, naming the field. The model, written from the rule: a Float
// the number printed with its decimals (zero without a sign, at most 14 characters), an Integer a whole
// number of 32 bits, a Check-Box 0 or 1 or the words true and false, a Text, DB Popup or Note the text
// with its line breaks as LF, cut to the field's length; blanks alone no value for a number field; the
// other types' defaults are no typed values.
RC_GTEST_FIXTURE_PROP(FieldValuesTest, ADefaultOfAnyTypeIsStoredByTheRule, ()) {
  const int type = *rc::gen::element(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18);
  // A Float's decimals, a Text's or DB Popup's length (at least 1, as the field dialog takes it).
  const int length = type == kFieldFloat ? *rc::gen::element(0, 1, 2, 3, 4, 5, 40) : *rc::gen::element(1, 5, 12, 40);
  const std::string given = *rc::gen::element<std::string>(
      "", "  ", "1.5", "-0", "3.14159", "42", "42abc", " -7 ", "1e3", "2.5", "3000000000", "abc", "12 kg", "1e20",
      "true", "FALSE", "yes", "0", "1", "\x01", "a\r\nb\rc", "a default of 29 characters...", "0.005");
  CorvalinPDB db;
  {
    FieldChange change(db, 0, type);
    change->length = length;
    std::snprintf(change->name, sizeof change->name, "%s", "Amount");
    std::memset(change->defaultValue, 0, sizeof change->defaultValue);
    std::memcpy(change->defaultValue, given.data(), std::min(given.size(), sizeof change->defaultValue - 1));
  }
  std::vector<uint8_t> buffer = NewBuffer(db);
  db.ApplyRecordDefaults(1, nullptr, buffer.data(), nullptr, 1, kAppendIndex, 0);
  const std::string sentence = RefusedDefaultSentence(db.GetInfo(), 0);

  static const std::regex number(R"(^[ \t]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?[ \t]*$)");
  const bool blank = given.find_first_not_of(" \t") == std::string::npos;
  const bool isNumber = std::regex_match(given, number);
  const double x = isNumber ? std::strtod(given.c_str(), nullptr) : 0;
  bool refused = false;
  switch (type) {
    case kFieldFloat: {
      std::string expected;
      if (!blank) {
        char printed[400];
        std::snprintf(printed, sizeof printed, "%.*f", length <= 3 ? length : 4, x);
        expected = printed;
        if (expected[0] == '-' && expected.find_first_not_of("0.", 1) == std::string::npos) expected.erase(0, 1);
        refused = !isNumber || expected.size() > 14;
        if (refused) expected.clear();
      }
      RC_ASSERT(SlotText(buffer, db, 0) == expected);
      break;
    }
    case kFieldInteger:
    case kFieldCheckBox: {
      const bool box = type == kFieldCheckBox;
      std::string word;
      for (const char c : given)
        if (c != ' ' && c != '\t') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      int64_t expected = 0;
      if (box && (given == "\x01" || word == "true")) {
        expected = 1;
      } else if (!blank && !(box && word == "false")) {
        const double low = box ? 0 : -2147483648.0, high = box ? 1 : 2147483647.0;
        refused = !isNumber || x < low || x > high || x != std::trunc(x);
        if (!refused) expected = static_cast<int64_t>(x);
      }
      const uint8_t* slot = Slot(buffer, db, 0);
      const int64_t held = box ? slot[0] : static_cast<int32_t>(DecodeLE32(slot));
      RC_ASSERT(held == expected);
      break;
    }
    case kFieldText:
    case kFieldDbPopup:
    case kFieldNote: {
      std::string expected;
      for (size_t i = 0; i < given.size(); ++i) {
        if (given[i] != '\r') expected += given[i];
        else if (i + 1 == given.size() || given[i + 1] != '\n') expected += '\n';
      }
      const size_t room = type == kFieldNote ? 2000 : std::min(length, 253);
      if (expected.size() > room) expected.resize(room);
      RC_ASSERT(SlotText(buffer, db, 0) == expected);
      break;
    }
    default:
      break;  // no typed default
  }
  RC_TAG(refused ? "refused" : "stored");
  RC_ASSERT(sentence.empty() == !refused);
  if (refused) RC_ASSERT(sentence.find("\"Amount\"") != std::string::npos);
}

// The defaults that are no given values keep working, and a field that takes the previous record's value
// has no typed default to refuse; a previous record's value is stored by the same rule.
TEST_F(RecordDefaultsTest, DefaultsThatAreNoTypedValues) {
  // A typed default that would be refused is not judged while the field takes the previous record's value.
  EditLayout(db, [&](auto& layout) { std::strcpy(layout.fields[9].defaultValue, "ignored"); });
  EXPECT_EQ("", RefusedDefaultSentence(db.GetInfo(), 9));
  for (int j : {2, 3, 4, 5, 7, 8, 10}) EXPECT_EQ("", RefusedDefaultSentence(db.GetInfo(), j)) << j;
  // A Float of 2 decimals taking a Text's value of the previous record: the text as a number in its form,
  // or its empty value for a text that is none.
  SetField(db, 11, kFieldFloat).length = 2;
  EditLayout(db, [&](auto& layout) { layout.fields[11].setPreviousRecordField(12); });
  SetField(db, 12, kFieldText);
  for (const auto& [previous, stored] : {std::pair<const char*, const char*>{"2.6789", "2.68"}, {"x1", ""}}) {
    std::vector<uint8_t> b = NewBuffer(db);
    ASSERT_EQ(1, SetFieldFromText(db, 12, previous, nullptr, b.data()));
    uint32_t index = kAppendIndex;
    ASSERT_EQ(1, RecordAccess::Put(db, &index, b.data(), 0, 0));
    db.CreateFilterTable();
    std::vector<uint8_t> buffer = NewBuffer(db);
    db.ApplyRecordDefaults(1, nullptr, buffer.data(), nullptr, 1, kAppendIndex, 0);
    EXPECT_EQ(stored, SlotText(buffer, db, 11)) << previous;
  }
}

TEST_F(RecordDefaultsTest, WithoutApplyingDefaults) {
  std::vector<uint8_t> buffer = NewBuffer(db);
  db.ApplyRecordDefaults(1, nullptr, buffer.data(), nullptr, 0, kAppendIndex, 0);
  EXPECT_EQ("", SlotText(buffer, db, 0));
  EXPECT_EQ(Le32(50), SlotBytes(buffer, db, 2, 4));  // Unique values are given all the same
  EXPECT_EQ(255, Slot(buffer, db, 3)[2]);
  EXPECT_EQ(0, Slot(buffer, db, 6)[0]);
  // An existing record keeps its values; a Date of behaviour 3 becomes today.
  EditLayout(db, [&](auto& layout) { layout.fields[8].behavior = 3; });
  std::vector<uint8_t> existing = NewBuffer(db);
  ASSERT_EQ(1, db.ExpandRecord(0, existing.data()));
  Recalculation::ClearChangedFields(db);
  db.ApplyRecordDefaults(0, nullptr, existing.data(), nullptr, 1, 0, 0);
  EXPECT_EQ("first", SlotText(existing, db, 0));
  EXPECT_EQ(Le32(0), SlotBytes(existing, db, 2, 4));
  EXPECT_EQ(Le32(static_cast<uint32_t>(DayNumber(11, 14, 2023))), SlotBytes(existing, db, 8, 4));
  EXPECT_EQ(1, db.IsFieldChanged(8));
  EXPECT_EQ(0, db.IsFieldChanged(2));
  // Today already stored: not marked again.
  db.ClearFieldChanged(8);
  db.ApplyRecordDefaults(0, nullptr, existing.data(), nullptr, 1, 0, 0);
  EXPECT_EQ(0, db.IsFieldChanged(8));
  // The other name of the operation does the same.
  std::vector<uint8_t> copy = NewBuffer(db);
  db.CopyRecordBetweenLayouts(1, &db, copy.data(), nullptr, 1, kAppendIndex, 0);
  EXPECT_EQ("abc", SlotText(copy, db, 0));
  EXPECT_EQ(Le32(50), SlotBytes(copy, db, 2, 4));  // the new record above was never stored
}

// ---- Linked values, picks and link filters ----

class LinkedDefaultsTest : public FieldValuesTest {
 protected:
  void SetUp() override {
    FieldValuesTest::SetUp();
    SetField(db, 0, kFieldLinked);
    SetField(db, 1, kFieldLinked);
    SetField(db, 2, kFieldDbPopup).length = 10;
    SetField(db, 3, kFieldText);
    link.linkCode = 42;
    link.linkField = 0;
    RecordKeyOfHeader(TestHeader(), &link.parentKey);
    std::strcpy(link.linkText, "Parent");
  }
  std::vector<uint8_t> Expected(int32_t number, const std::string& text) {
    std::vector<uint8_t> v(kLinkedKeySize + text.size() + 1, 0);
    EncodeLE32(v.data(), static_cast<uint32_t>(number));
    EncodeRecordKeyTo(link.parentKey, v.data() + 4);
    std::memcpy(v.data() + kLinkedKeySize, text.data(), text.size());
    return v;
  }
  CorvalinPDB db;
  LinkFilter link;
};

TEST_F(LinkedDefaultsTest, NewChildRecordTakesTheLink) {
  std::vector<uint8_t> buffer = NewBuffer(db);
  db.ApplyRecordDefaults(1, nullptr, buffer.data(), &link, 1, kAppendIndex, 2);
  EXPECT_EQ(Expected(42, "Parent"), SlotBytes(buffer, db, 0, kLinkedKeySize + 7));
  EXPECT_EQ(Expected(-1, ""), SlotBytes(buffer, db, 1, kLinkedKeySize + 1));
  // Window slot 0 gets no text.
  std::vector<uint8_t> first = NewBuffer(db);
  db.ApplyRecordDefaults(1, nullptr, first.data(), &link, 1, kAppendIndex, 0);
  EXPECT_EQ(Expected(42, ""), SlotBytes(first, db, 0, kLinkedKeySize + 1));
}

TEST_F(LinkedDefaultsTest, ExistingRecordFollowsItsLinkFilter) {
  std::vector<uint8_t> buffer = NewBuffer(db);
  db.ApplyRecordDefaults(0, nullptr, buffer.data(), &link, 0, 0, 2);
  EXPECT_EQ(Expected(42, "Parent"), SlotBytes(buffer, db, 0, kLinkedKeySize + 7));
  EXPECT_EQ(1, db.IsFieldChanged(0));
  EXPECT_EQ(std::vector<uint8_t>(kLinkedKeySize, 0), SlotBytes(buffer, db, 1, kLinkedKeySize));
  db.ClearFieldChanged(0);
  db.ApplyRecordDefaults(0, nullptr, buffer.data(), &link, 0, 0, 2);
  EXPECT_EQ(0, db.IsFieldChanged(0));  // already the filter's value
}

TEST_F(LinkedDefaultsTest, LinkedPickIsTakenOver) {
  PendingPick picks;
  picks.linkedPickField[4] = 1;
  std::vector<uint8_t> key = Expected(7, "Chosen");
  picks.entries[0].text[0] = 'A';
  std::memcpy(picks.entries[0].text + 1, key.data(), key.size());
  picks.entries[0].field = 2;  // left over from an earlier DB Popup pick: must not take the link key
  std::vector<uint8_t> buffer = NewBuffer(db);
  db.ApplyRecordDefaults(0, nullptr, buffer.data(), nullptr, 0, 0, 4, &picks);
  EXPECT_EQ(key, SlotBytes(buffer, db, 1, key.size()));
  EXPECT_EQ(1, db.IsFieldChanged(1));
  EXPECT_EQ('\0', picks.entries[0].text[0]);
  EXPECT_EQ("", SlotText(buffer, db, 2));
  // The pick of another window slot is not taken.
  picks.entries[0].text[0] = 'A';
  picks.entries[0].field = -1;
  std::vector<uint8_t> other = NewBuffer(db);
  db.ApplyRecordDefaults(0, nullptr, other.data(), nullptr, 0, 0, 3, &picks);
  EXPECT_EQ(std::vector<uint8_t>(kLinkedKeySize, 0), SlotBytes(other, db, 1, kLinkedKeySize));
  EXPECT_EQ('A', picks.entries[0].text[0]);
  // A record prepared without the windows' work area takes no pick.
  std::vector<uint8_t> outside = NewBuffer(db);
  db.ApplyRecordDefaults(0, nullptr, outside.data(), nullptr, 0, 0, 4);
  EXPECT_EQ(std::vector<uint8_t>(kLinkedKeySize, 0), SlotBytes(outside, db, 1, kLinkedKeySize));
  EXPECT_EQ('A', picks.entries[0].text[0]);
}

TEST_F(LinkedDefaultsTest, DbPopupPicksReplaceOrAppend) {
  PendingPick picks;
  std::strcpy(picks.entries[3].text, "Pick");
  picks.entries[3].field = 2;
  std::vector<uint8_t> buffer = NewBuffer(db);
  SetFieldFromText(db, 2, "Old", nullptr, buffer.data());
  db.ApplyRecordDefaults(0, nullptr, buffer.data(), nullptr, 0, 0, 0, &picks);
  EXPECT_EQ("Pick", SlotText(buffer, db, 2));
  EXPECT_EQ('\0', picks.entries[3].text[0]);

  EditLayout(db, [&](auto& layout) { layout.fields[2].appendPopups = 1; });
  std::strcpy(picks.entries[3].text, "More");
  db.ApplyRecordDefaults(0, nullptr, buffer.data(), nullptr, 0, 0, 0, &picks);
  EXPECT_EQ("PickMore", SlotText(buffer, db, 2));
  // Appending stops at the slot (10 characters); a full slot takes nothing.
  std::strcpy(picks.entries[3].text, "XYZ");
  db.ApplyRecordDefaults(0, nullptr, buffer.data(), nullptr, 0, 0, 0, &picks);
  EXPECT_EQ("PickMoreXY", SlotText(buffer, db, 2));
  std::strcpy(picks.entries[3].text, "Q");
  db.ApplyRecordDefaults(0, nullptr, buffer.data(), nullptr, 0, 0, 0, &picks);
  EXPECT_EQ("PickMoreXY", SlotText(buffer, db, 2));
  EXPECT_EQ('\0', picks.entries[3].text[0]);
}

TEST_F(LinkedDefaultsTest, RelationshipWindowSetsTheKeyField) {
  link.linkCode = kLinkRelationship;
  link.linkField = 3;
  std::strcpy(link.linkText, "Key 12");
  std::vector<uint8_t> buffer = NewBuffer(db);
  db.ApplyRecordDefaults(1, nullptr, buffer.data(), &link, 1, kAppendIndex, 1);
  EXPECT_EQ("Key 12", SlotText(buffer, db, 3));
  EXPECT_EQ(1, db.IsFieldChanged(3));
}

// ---- Automatic values of a save ----

TEST_F(FieldValuesTest, AutomaticValuesOfASave) {
  CorvalinPDB db;
  SetField(db, 0, kFieldDate).behavior = 2;
  SetField(db, 1, kFieldDate).behavior = 1;
  SetField(db, 2, kFieldTime).behavior = 2;
  SetField(db, 3, kFieldDate).behavior = 3;
  EditLayout(db, [&](auto& layout) { layout.fields[3].encrypted = 1; });
  std::vector<uint8_t> buffer = NewBuffer(db);
  RecordSyncHeader header = TestHeader(0x20);
  PutRecordSyncHeader(header, buffer.data());
  db.ApplyAutomaticValues(0, nullptr, buffer.data(), 0);
  RecordSyncHeader after;
  DecodeImageSyncHeader(buffer.data(), static_cast<uint32_t>(buffer.size()), &after);
  EXPECT_EQ(MinuteStampNow(), after.modified);
  EXPECT_EQ(header.created, after.created);
  const uint32_t today = static_cast<uint32_t>(DayNumber(11, 14, 2023));
  EXPECT_EQ(Le32(today), SlotBytes(buffer, db, 0, 4));
  EXPECT_EQ(Le32(0), SlotBytes(buffer, db, 1, 4));
  EXPECT_EQ((std::vector<uint8_t>{20, 13, 22, 0}), SlotBytes(buffer, db, 2, 4));
  EXPECT_EQ(Le32(0), SlotBytes(buffer, db, 3, 4));  // encrypted in this record: left alone
  EXPECT_EQ(1, db.IsFieldChanged(0));
  EXPECT_EQ(0, db.IsFieldChanged(1));
  // A new record keeps its header stamps.
  std::vector<uint8_t> fresh = NewBuffer(db);
  PutRecordSyncHeader(header, fresh.data());
  db.ApplyAutomaticValues(1, nullptr, fresh.data(), kAppendIndex);
  DecodeImageSyncHeader(fresh.data(), static_cast<uint32_t>(fresh.size()), &after);
  EXPECT_EQ(header.modified, after.modified);
}

// ---- Columns, field order and small helpers ----

TEST_F(FieldValuesTest, ColumnsAndFieldOrder) {
  CorvalinPDB db;
  SetField(db, 0, kFieldText);
  SetField(db, 1, kFieldImage).exportFlag = 0;  // counts as a column all the same
  SetField(db, 2, kFieldText).exportFlag = 0;   // no column
  SetField(db, 3, kFieldInteger);
  SetField(db, 4, kFieldLink).width = 70;
  // Field order 3, 2, 1, 0, 4, 5, ...
  const uint8_t order[] = {3, 2, 1, 0};
  EditLayout(db, [&](auto& layout) { std::memcpy(layout.fieldOrder, order, sizeof order); });
  EXPECT_EQ(0, DisplayColumnOfField(3, db));
  EXPECT_EQ(-1, DisplayColumnOfField(2, db));
  EXPECT_EQ(1, DisplayColumnOfField(1, db));
  EXPECT_EQ(2, DisplayColumnOfField(0, db));
  EXPECT_EQ(3, DisplayColumnOfField(4, db));
  EXPECT_EQ(-1, DisplayColumnOfField(5, db));  // Not Used
  EXPECT_EQ(-1, DisplayColumnOfField(100, db));
  EXPECT_EQ(0, PhysicalColumnOfField(0, db));
  EXPECT_EQ(1, PhysicalColumnOfField(1, db));
  EXPECT_EQ(2, PhysicalColumnOfField(3, db));
  EXPECT_EQ(3, PhysicalColumnOfField(4, db));
  EXPECT_EQ(0, FieldOrderPosition(3, db));
  EXPECT_EQ(3, FieldOrderPosition(0, db));
  EXPECT_EQ(-1, FieldOrderPosition(100, db));
  EXPECT_EQ(1, IsFieldShown(0, db));
  EXPECT_EQ(0, IsFieldShown(2, db));
  EXPECT_EQ(0, IsFieldShown(5, db));
  EXPECT_EQ(58, FieldColumnWidth(0, db));
  EXPECT_EQ(0, FieldColumnWidth(4, db));
  EXPECT_EQ(0, FieldColumnWidth(5, db));
  EXPECT_EQ(1, HasUsedFieldInOrderFrom(4, db));
  EXPECT_EQ(0, HasUsedFieldInOrderFrom(5, db));
  EXPECT_EQ(0, HasUsedFieldInOrderFrom(100, db));
}

TEST_F(FieldValuesTest, SmallHelpers) {
  uint8_t a[kLinkedSlotSize] = {}, b[kLinkedSlotSize] = {};
  EncodeLE32(a, 5);
  EncodeLE32(b, 5);
  std::strcpy(reinterpret_cast<char*>(a + kLinkedKeySize), "x");
  std::strcpy(reinterpret_cast<char*>(b + kLinkedKeySize), "x");
  b[kLinkedKeySize + 5] = 9;  // after the text: no difference
  EXPECT_EQ(0, LinkedValuesDiffer(a, b));
  b[20] = 1;
  EXPECT_EQ(1, LinkedValuesDiffer(a, b));
  b[20] = 0;
  b[kLinkedKeySize] = 'y';
  EXPECT_EQ(1, LinkedValuesDiffer(a, b));

  CorvalinPDB db;
  SetField(db, 0, kFieldRelationship);
  SetField(db, 1, kFieldInteger);
  SetField(db, 2, kFieldCalculated);
  SetField(db, 3, kFieldCalculated);
  Formula uses;
  uses.count = 3;
  uses.tokens[0] = {kTokenField, 2};
  uses.tokens[1] = {kTokenField, -1};  // field 0 of the previous record
  uses.tokens[2] = {kTokenOperator, 2};
  db.Layout().SetFormula(2, uses);
  Formula plain;
  plain.count = 1;
  plain.tokens[0] = {kTokenField, 2};
  db.Layout().SetFormula(3, plain);
  EXPECT_EQ(1, UsesRelationshipField(2, db));
  EXPECT_EQ(0, UsesRelationshipField(3, db));
  EXPECT_EQ(0, UsesRelationshipField(0, db));

  DbInfoRecord copy;
  CopyDbInfo(db.GetInfo(), &copy);
  EXPECT_EQ(0, std::memcmp(copy.fields[2].tokenValues, db.GetInfo().fields[2].tokenValues, 12));
  char bytes[] = "abcdef";
  CopyBytes(bytes, 2, bytes, 3);
  EXPECT_STREQ("ababcf", bytes);

  WindowLinks links;
  links.pick.entries[4].field = 3;
  std::strcpy(links.pick.entries[4].text, "x");
  links.pick.linkedPickField[2] = 5;
  links.Entry(2)->linkCode = 9;
  links.Entry(2)->positionRequest[1] = 4;
  links.Reset();
  EXPECT_EQ(-1, links.pick.entries[4].field);
  EXPECT_EQ('\0', links.pick.entries[4].text[0]);
  EXPECT_EQ(-1, links.pick.linkedPickField[2]);
  EXPECT_EQ(kLinkNone, links.Entry(2)->linkCode);
  EXPECT_EQ(-1, links.Entry(2)->positionRequest[1]);
}

}  // namespace
