// The record editors' field values: what a row's control shows for each type, and what a control's content
// stores (refusals, values left as stored, change marks), as a table of cases per direction.
#include "field_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "crossing_texts.h"
#include "dates.h"
#include "engine_test_support.h"
#include "identity.h"
#include "record_image.h"
#include "layout_fixtures.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

// Field indexes of the test layout, passed both to Define and to the codec. kShortText is a second
// text field that keeps only three characters, so cutting can be shown.
enum : int {
  kText = 0,
  kNote = 1,
  kInteger = 2,
  kUnique = 3,
  kFloat = 4,
  kCheck = 5,
  kDate = 6,
  kTime = 7,
  kPopup = 8,
  kLinked = 9,
  kHeading = 10,
  kShortText = 11,
};

// Gives each field index a type and length, then sizes and initialises one record buffer. Every
// test reads and writes the slots of that single buffer.
class FieldCodecTest : public EngineTest {
 protected:
  // The layout must be defined before FullRecordSize and InitRecordBuffer, because the buffer's
  // size and each slot's offset follow from the defined types and lengths.
  void SetUp() override {
    EngineTest::SetUp();
    Define(kText, kFieldText, 30);
    Define(kNote, kFieldNote, 0);
    Define(kInteger, kFieldInteger, 4);
    Define(kUnique, kFieldUnique, 4);
    Define(kFloat, kFieldFloat, 2);  // two decimal places
    Define(kCheck, kFieldCheckBox, 0);
    Define(kDate, kFieldDate, 0);
    Define(kTime, kFieldTime, 0);
    Define(kPopup, kFieldPopup, 0);
    Define(kLinked, kFieldLinked, 0);
    Define(kHeading, kFieldHeading, 0);
    Define(kShortText, kFieldText, 3);
    // Naming the Float field makes the number refusal message read "Price".
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[kFloat].name, sizeof layout.fields[kFloat].name, "Price"); });
    buffer.resize(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
  }
  void Define(int field, int type, int length) {
    db.Layout().SetFieldType(field, type);
    db.Layout().SetFieldLength(field, length);
  }
  // FieldValueOffset finds, from the layout and this buffer, where the field's value begins.
  uint8_t* Slot(int field) { return buffer.data() + FieldValueOffset(db, field, buffer.data()); }
  // Pads with NULs to the field's data length plus one, so SetFieldValue always gets a terminated
  // text the full size of the slot. For example, "3.5" in a 30-character field becomes 3
  // characters followed by 28 NULs.
  void SetText(int field, const std::string& text) {
    std::vector<char> padded(text.begin(), text.end());
    padded.resize(static_cast<size_t>(FieldDataLength(field, db)) + 1, '\0');
    SetFieldValue(field, padded.data(), buffer.data(), db);
  }
  // The number is passed as four little-endian bytes, the form DecodeLE32 reads back later.
  void SetNumber(int field, uint32_t v) {
    uint8_t bytes[4];
    EncodeLE32(bytes, v);
    SetFieldValue(field, bytes, buffer.data(), db);
  }
  // Reads the slot as a NUL-terminated string, so it only makes sense for slots that hold text.
  std::string Text(int field) { return reinterpret_cast<const char*>(Slot(field)); }

  CorvalinPDB db;
  std::vector<uint8_t> buffer;
};

// Each field is given a value through the fixture first; then one shared table checks, per field,
// the action LoadFieldControlValue returns, the text it gives and the check state.
TEST_F(FieldCodecTest, WhatEachTypeShows) {
  SetText(kText, "one\ntwo");
  SetText(kNote, "a\rb");
  // Casting -5 to uint32_t stores its two's-complement bits, and the Integer field shows them
  // signed.
  SetNumber(kInteger, static_cast<uint32_t>(-5));
  // The same top bit set in a Unique field is shown unsigned.
  SetNumber(kUnique, 0x80000000u);
  SetText(kFloat, "3.5");
  // A byte of 2, not only 1, still shows as checked.
  Slot(kCheck)[0] = 2;
  SetNumber(kDate, 1);  // 2 January 1904
  PackTime(13, 45, 10, Slot(kTime));
  // The key bytes are left zero and the text "Acme" is placed after kLinkedKeySize bytes.
  uint8_t linked[kLinkedSlotSize] = {};
  std::memcpy(linked + kLinkedKeySize, "Acme", 4);
  SetFieldValue(kLinked, linked, buffer.data(), db);

  struct Case {
    int field;
    LoadAction action;
    const char* text;
    bool checked;
  } const cases[] = {
      {kText, LoadAction::kShow, "one\r\ntwo", false},  // every line break as CR LF
      {kNote, LoadAction::kShow, "a\r\nb", false},
      {kInteger, LoadAction::kShow, "-5", false},
      {kUnique, LoadAction::kShow, "2147483648", false},  // a Unique number is never negative
      {kFloat, LoadAction::kShow, "3.5", false},         // as stored, not as the field would write it
      {kCheck, LoadAction::kShow, "", true},
      {kPopup, LoadAction::kShow, "No Value", false},
      {kLinked, LoadAction::kShow, "Acme", false},  // the text after the link key
      {kHeading, LoadAction::kNothing, "", false},
  };
  // SCOPED_TRACE attaches the field index to any failure, so the failing row of the table can be
  // found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    FieldControlValue value;
    EXPECT_EQ(LoadFieldControlValue(db, c.field, buffer.data(), &value), c.action);
    EXPECT_EQ(value.text, c.text);
    EXPECT_EQ(value.checked, c.checked);
  }

  // Date and Time are checked apart from the table, since their results sit in pickerDay and in
  // hour, minute and second rather than in text.
  FieldControlValue date;
  ASSERT_EQ(LoadFieldControlValue(db, kDate, buffer.data(), &date), LoadAction::kShow);
  EXPECT_TRUE(date.checked);
  // The stored day number is shown as an offset from kPickerDayBase, so day 1 becomes the base
  // plus one.
  EXPECT_EQ(date.pickerDay, kPickerDayBase + 1);
  FieldControlValue time;
  ASSERT_EQ(LoadFieldControlValue(db, kTime, buffer.data(), &time), LoadAction::kShow);
  // The three parts are folded into one number: 13*10000 + 45*100 + 10 = 134510.
  EXPECT_EQ(time.hour * 10000 + time.minute * 100 + time.second, 134510);
}

// The two empty forms load differently: a Date with day 0 still gives kShow, unchecked at the base
// day, while a Time whose hour byte is 255 gives kUncheck.
TEST_F(FieldCodecTest, EmptyDatesAndTimesShowNoValue) {
  SetNumber(kDate, 0);
  PackTime(255, 0, 0, Slot(kTime));
  FieldControlValue value;
  EXPECT_EQ(LoadFieldControlValue(db, kDate, buffer.data(), &value), LoadAction::kShow);
  EXPECT_FALSE(value.checked);
  EXPECT_EQ(value.pickerDay, kPickerDayBase);
  EXPECT_EQ(LoadFieldControlValue(db, kTime, buffer.data(), &value), LoadAction::kUncheck);
  // An index of -1 names no field, so nothing is loaded.
  EXPECT_EQ(LoadFieldControlValue(db, -1, buffer.data(), &value), LoadAction::kNothing);
}

// The rows run in order on one buffer, so each row meets whatever the previous row of the same
// field left behind. For example, after "2,5" the Float slot holds "2,50", which the next four
// refused rows must leave in place.
TEST_F(FieldCodecTest, WhatAControlStores) {
  SetText(kFloat, "1.5");  // written by another program with fewer places than the field has
  SetNumber(kInteger, 7);
  struct Case {
    const char* name;
    int field;
    const char* typed;
    int numericFormat;
    StoreResult result;
    const char* stored;  // the slot's text afterwards (text types) or its number (Integer)
    const char* shown;
  } const cases[] = {
      {"text breaks become LF", kText, "a\r\nb\rc", 0, kStoreChanged, "a\nb\nc", "a\r\nb\r\nc"},
      {"text as loaded left alone", kText, "a\r\nb\r\nc", 0, kStoreSame, "a\nb\nc", "a\r\nb\r\nc"},
      {"text cut to its field, said", kShortText, "abcdef", 0, kStoreCut, "abc", "abc"},
      {"float left as stored", kFloat, "1.5", 0, kStoreSame, "1.5", "1.5"},
      {"float with the field's places", kFloat, "2.3456", 0, kStoreChanged, "2.35", "2.35"},
      {"float with a decimal comma", kFloat, "2,5", 1, kStoreChanged, "2,50", "2,50"},
      {"float too long refused", kFloat, "123456789012345", 0, kStoreRefused, "2,50", "2,50"},
      {"float no number refused", kFloat, "abc", 0, kStoreRefused, "2,50", "2,50"},
      {"float infinite refused", kFloat, "1e400", 0, kStoreRefused, "2,50", "2,50"},
      {"float beside a number refused", kFloat, "3 kg", 0, kStoreRefused, "2,50", "2,50"},
      {"float minus zero", kFloat, "-0", 0, kStoreChanged, "0.00", "0.00"},
      {"float rounded to its places", kFloat, "1.005", 0, kStoreChanged, "1.00", "1.00"},
      {"integer beside a word refused", kInteger, "42 boxes", 0, kStoreRefused, "7", "7"},
      {"integer with a fraction refused", kInteger, "1.5", 0, kStoreRefused, "7", "7"},
      {"integer", kInteger, "42", 0, kStoreChanged, "42", "42"},
      {"integer unchanged", kInteger, "42", 0, kStoreSame, "42", "42"},
      {"integer exponent", kInteger, "4.2e1", 0, kStoreSame, "42", "42"},
      {"integer beyond range refused", kInteger, "99999999999", 0, kStoreRefused, "42", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldControlValue value;
    value.text = c.typed;
    std::string shown;
    // numericFormat 1 selects the decimal comma, as the "2,5" row shows.
    EXPECT_EQ(StoreFieldControlValue(db, c.field, value, buffer.data(), c.numericFormat, &shown), c.result);
    // Integer slots are read back as signed 32-bit little-endian numbers and written out as
    // decimal text; every other field is read as its slot's text.
    const std::string stored = c.field == kInteger ? std::to_string(static_cast<int32_t>(DecodeLE32(Slot(kInteger))))
                                                   : Text(c.field);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(shown, c.shown);
    // Only kStoreChanged and kStoreCut mark the field as changed. Clearing the mark after each row
    // keeps every row's check independent of the rows before it.
    EXPECT_EQ(db.IsFieldChanged(c.field), c.result == kStoreChanged || c.result == kStoreCut);
    db.ClearFieldChanged(c.field);
  }
  // The rename makes the cut message below name the field "Code".
  EditLayout(db, [&](auto& layout) {
    std::snprintf(layout.fields[kShortText].name, sizeof layout.fields[kShortText].name, "Code");
  });
  // The eight bytes "abc\r\ndef" are counted as 7 characters, so the CR LF pair counts as one
  // character, matching its stored LF form.
  EXPECT_EQ(CutValueText(db, kShortText, "abc\r\ndef"),
            "The value for field Code holds 7 characters; the field keeps 3: the value was cut to its first 3 "
            "characters.");
}

// Stores checked, unchecked and too-early values into Check, Date and Time fields, then reads back
// the byte or day number each slot keeps.
TEST_F(FieldCodecTest, ChecksDatesAndTimesStoreTheirEmptyValues) {
  FieldControlValue on;
  on.checked = true;
  on.pickerDay = kPickerDayBase + 10;
  on.hour = 8;
  const FieldControlValue off;  // unchecked: no value
  FieldControlValue early = on;  // a picker day before the first day stores the first day
  early.pickerDay = 5;
  // The stored byte of a Check-Box, the day number of a Date, the hour byte of a Time (255: none).
  auto stored = [this](int field) -> uint32_t {
    // A Time's hour is read from byte 2 of its slot, a Check's value from byte 0, and a Date's
    // value as its whole four-byte day number.
    return field == kDate ? DecodeLE32(Slot(kDate)) : Slot(field)[field == kTime ? 2 : 0];
  };
  struct Case {
    int field;
    const FieldControlValue& value;
    StoreResult result;
    uint32_t stored;
  } const cases[] = {
      {kCheck, on, kStoreChanged, 1},  {kDate, on, kStoreChanged, 10},    {kTime, on, kStoreChanged, 8},
      {kCheck, off, kStoreChanged, 0}, {kDate, off, kStoreChanged, 0},    {kTime, off, kStoreChanged, 255},
      {kTime, off, kStoreSame, 255},   {kDate, early, kStoreSame, 0},     {kUnique, on, kStoreNotStored, 0},
  };
  // Order matters here. The second unchecked Time finds 255 already stored, so it gives
  // kStoreSame. The early Date stores the first day, 0, which the unchecked Date had already left,
  // so it also gives kStoreSame. A Unique field takes nothing from a control.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(StoreFieldControlValue(db, c.field, c.value, buffer.data(), 0, nullptr), c.result);
    EXPECT_EQ(stored(c.field), c.stored);
  }
}

// StorePopupChoice writes the key into the Pop-Up slot and returns the text of the item holding
// that key, or "No Value" when none does. Given a Text field, it returns "" and changes nothing.
TEST_F(FieldCodecTest, APopupChoiceStoresItsKeyAndTellsItsText) {
  db.Popups().SetPopupItem("Open", kPopup, 0, 1);
  RecordKey open, none, other;
  db.Popups().GetPopupItemKey(&open, kPopup, 0);
  SetEmptyRecordKey(&none);
  other = open;
  // Raising the serial by one gives a key that no item has.
  other.serial = static_cast<uint16_t>(open.serial + 1);  // a key no item has
  struct Case {
    int field;
    const RecordKey& key;
    const char* text;
  } const cases[] = {{kPopup, open, "Open"}, {kPopup, other, "No Value"}, {kPopup, none, "No Value"}, {kText, open, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Clearing the mark before each store makes the mark show this store alone.
    db.ClearFieldChanged(c.field);
    EXPECT_EQ(StorePopupChoice(db, c.field, c.key, buffer.data()), c.text);
    // A key that no item has, and the empty key, still mark the Pop-Up field as changed.
    EXPECT_EQ(db.IsFieldChanged(c.field), c.field == kPopup);
    if (c.field != kPopup) continue;
    RecordKey stored;
    DecodeRecordKey(&stored, Slot(kPopup));
    // The slot holds the key exactly as it was passed, whether or not any item matched it.
    EXPECT_FALSE(RecordKeysDiffer(stored, c.key));
  }
  EXPECT_EQ(Text(kText), "");
}

// The table of texts typed into a Note memo, converted as the editors convert what is typed: each text
// Windows-1252 holds is stored whole; a text with a character it has no form for is refused, the value
// before kept and nothing marked changed, and the message names the character and the field.
TEST_F(FieldCodecTest, TypedTextsAreStoredWholeOrRefused) {
  // Naming the Note field makes the refusal message name "Memo".
  EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[kNote].name, sizeof layout.fields[kNote].name, "Memo"); });
  // Each entry gives a label, a UTF-8 text, its Windows-1252 form and a count of characters that
  // form lacks. The two entries added here have no lost characters.
  std::vector<CrossingText> texts = CrossingTexts();
  texts.push_back({"tab and line break", "a\tb\r\nc", "a\tb\nc", 0});
  texts.push_back({"quote and comma", "say \"hi\", then", "say \"hi\", then", 0});
  // Starting from "before" means the first whole text counts as a change.
  SetText(kNote, "before");
  for (const CrossingText& t : texts) {
    SCOPED_TRACE(t.label);
    // Read on each pass, since every text that is stored becomes the next row's starting value.
    const std::string before = Text(kNote);
    FieldControlValue value;
    Cp1252Losses losses;
    // Characters with no Windows-1252 form become '?'. The conversion also counts them and keeps
    // the first such code point, which goes into unstorable; unstorable is 0 when there are none.
    value.text = Utf8ToCp1252(t.utf8, '?', &losses);
    value.unstorable = losses.count ? losses.first : 0;
    // Preset so the refusal branch can check that the shown text was left as it was.
    std::string shown = "untouched";
    const StoreResult result = StoreFieldControlValue(db, kNote, value, buffer.data(), 0, &shown);
    if (t.replaced == 0) {
      // A text equal to the one already stored gives kStoreSame instead of kStoreChanged.
      EXPECT_EQ(result, before == t.cp1252 ? kStoreSame : kStoreChanged);
      EXPECT_EQ(Text(kNote), t.cp1252);
    } else {
      // A single lost character refuses the whole text, even though the converted text holds '?'
      // in its place.
      EXPECT_EQ(result, kStoreRefused);
      EXPECT_EQ(Text(kNote), before);
      EXPECT_FALSE(db.IsFieldChanged(kNote));
      EXPECT_EQ(shown, "untouched");
      EXPECT_EQ(CharacterRefusalText(db, kNote, value.unstorable),
                "The value for field Memo holds the character " + CodePointName(losses.first) +
                    ", which a database file cannot store (its texts are Windows-1252): nothing was stored. Change "
                    "the text and store it again.");
    }
    db.ClearFieldChanged(kNote);
  }
}

// The message joins the typed number, the field's name and the text the field keeps.
TEST_F(FieldCodecTest, TheRefusalNamesTheNumberTheFieldAndTheValueKept) {
  EXPECT_EQ(NumberRefusalText(db, kFloat, "1e99", "2.50"),
            "The number 1e99 does not fit the field Price; the field keeps 2.50.");
}

// Rounds to the given number of places and picks '.' or ',' from numericFormat alone, with no
// thousands separator. A negative place count gives no fraction at all, so 7 shows as "7".
TEST(FormatDecimalTest, PlacesAndMarksIndependentOfTheLocale) {
  struct Case {
    double value;
    int decimals, numericFormat;
    const char* text;
  } const cases[] = {
      {2.3456, 2, 0, "2.35"}, {-1.26, 1, 0, "-1.3"}, {1234.5, 3, 1, "1234,500"}, {7, -3, 0, "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDecimal(c.value, c.decimals, c.numericFormat), c.text);
}

}  // namespace
