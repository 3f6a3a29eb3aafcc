// Display text of field values: one table of (field type, stored bytes, flags, settings) -> text, and the
// record-level entry points with their buffer-size rule.
#include "display_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "formulas.h"
#include "identity.h"
#include "long_texts.h"

using namespace corvalin;

namespace {

// One row of the table. Positional initialisers fill the fields in declaration order, so a row
// that needs only `size` must still spell out the zeros before it. "TextCutToBuffer" passes 4 as
// its twelfth value and expects "abc": three characters plus the terminator.
struct DisplayCase {
  const char* name;
  int type;
  std::vector<uint8_t> value;
  std::string expected;
  // Passed as FormatFieldValue's linkText argument. In the rows, 1 gives a Link or Linked value
  // its key form, such as "42, 0102030405060708, 5, 7", and gives an encrypted Text an empty text.
  int linkText = 0;
  // Passed as linkedText. A Linked row sets it to 1 with linkText 0 to get the value's text
  // ("Parent") rather than its key.
  int linkedText = 0;
  uint8_t headerFlags = 0;  // 0x20: the record's marked fields are encrypted
  int encrypted = 0;        // the field is marked encrypted
  int resultType = 0;       // Calculated fields
  int dateFormat = 0;
  int timeFormat = 0;
  // Buffer size handed to the formatter. The test allocates 8 more bytes so that a write past it
  // can be seen.
  size_t size = 256;
};

class DisplayTextTable : public EngineTest, public ::testing::WithParamInterface<DisplayCase> {};

// Each row sets the date and time formats, defines field 0, builds a one-value image and formats
// it into a '#'-filled buffer. The row's settings must be in place before the call, because
// nothing resets them between rows.
TEST_P(DisplayTextTable, FormatsStoredValue) {
  const DisplayCase& c = GetParam();
  Engine().settings.dateFormat = c.dateFormat;
  Engine().settings.timeFormat = c.timeFormat;
  CorvalinPDB db;
  {
    // The braces end f's scope before the image is built and formatted, so the field definition is
    // complete by then.
    FieldChange f(db, 0, c.type);
    f->encrypted = static_cast<uint8_t>(c.encrypted);
    // A result type is set only for Calculated fields, and it picks how their stored text is
    // shown.
    if (c.type == kFieldCalculated) f->setResultType(c.resultType);
  }
  std::vector<uint8_t> image = ImageBuilder(true, c.headerFlags).Bytes(c.value).End();
  // The '#' fill makes buffer[c.size] a sentinel. The terminator must land inside the first c.size
  // bytes.
  std::vector<char> buffer(c.size + 8, '#');
  // Every row expects 1, even rows whose text is empty, such as an unknown type, an image or a
  // short Integer.
  EXPECT_EQ(1, FormatFieldValue(db, image.data(), 0, buffer.data(), c.size, c.linkText, c.linkedText,
                                static_cast<uint32_t>(image.size())));
  EXPECT_EQ(c.expected, std::string(buffer.data()));
  EXPECT_EQ('#', buffer[c.size]) << "wrote past the buffer size";
}

// Shared sync header for the Linked rows. Its bytes appear in the export form after the stored
// number.
const RecordSyncHeader kParent = TestHeader();

// Worked cases from the rows. All 32 bits set read as the signed -1, and any nonzero check-box
// byte shows "1". Stored day 59 shows 02/29/1904, while 0 shows "NO DATE". Day 35064 shows
// 2000-01-01 or 01.01.2000 depending on the format. Time bytes {0,5,0,0} give "12:05 am" or
// "00:05", and an hour byte of 255 gives "No Time". A Calculated time of 3725 seconds shows
// 1:02:05, since 3725 = 3600 + 2·60 + 5.
INSTANTIATE_TEST_SUITE_P(
    ByType, DisplayTextTable,
    ::testing::Values(
        DisplayCase{"Text", kFieldText, TextValue("Hello"), "Hello"},
        DisplayCase{"TextCutToBuffer", kFieldText, TextValue("abcdef"), "abc", 0, 0, 0, 0, 0, 0, 0, 4},
        DisplayCase{"TextWithoutTerminator", kFieldText, TextValue("abc", false), "abc"},
        DisplayCase{"EmptyValue", kFieldText, {}, ""},
        DisplayCase{"Note", kFieldNote, TextValue("line"), "line"},
        DisplayCase{"Float", kFieldFloat, TextValue("3.25"), "3.25"},
        DisplayCase{"DbPopup", kFieldDbPopup, TextValue("Blue"), "Blue"},
        DisplayCase{"Conditional", kFieldConditional, TextValue("yes"), "yes"},
        DisplayCase{"IntegerAllBits", kFieldInteger, Le32(0xFFFFFFFF), "-1"},
        DisplayCase{"Integer", kFieldInteger, Le32(123456), "123456"},
        DisplayCase{"UniqueSigned", kFieldUnique, Le32(0xFFFFFFFE), "-2"},
        DisplayCase{"IntegerShortValue", kFieldInteger, {1, 2}, ""},
        DisplayCase{"CheckBoxTwo", kFieldCheckBox, {2}, "1"},
        DisplayCase{"CheckBoxZero", kFieldCheckBox, {0}, "0"},
        DisplayCase{"PopupEmptyKey",
                    kFieldPopup,
                    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
                    "No Value"},
        DisplayCase{"PopupUnknownKey", kFieldPopup, std::vector<uint8_t>(14, 3), "No Value"},
        DisplayCase{"DateZero", kFieldDate, Le32(0), "NO DATE"},
        DisplayCase{"DateLeapDay", kFieldDate, Le32(59), "02/29/1904"},
        DisplayCase{"DateFormat6", kFieldDate, Le32(35064), "2000-01-01", 0, 0, 0, 0, 0, 6},
        DisplayCase{"DateFormat2", kFieldDate, Le32(35064), "01.01.2000", 0, 0, 0, 0, 0, 2},
        DisplayCase{"TimeMidnightAm", kFieldTime, {0, 5, 0, 0}, "12:05 am"},
        DisplayCase{"Time24Hour", kFieldTime, {0, 5, 0, 0}, "00:05", 0, 0, 0, 0, 0, 0, 1},
        DisplayCase{"TimeNoon", kFieldTime, {0, 0, 12, 0}, "12:00 pm"},
        DisplayCase{"TimeNone", kFieldTime, {0, 0, 255, 0}, "No Time"},
        DisplayCase{"LinkPlain", kFieldLink, Le32(0xFFFFFFFF), ""},
        DisplayCase{"LinkExportForm", kFieldLink, Le32(0xFFFFFFFF), "4294967295, 0102030405060708, 5, 7", 1},
        DisplayCase{"LinkedText", kFieldLinked, LinkedValue(42, kParent, "Parent"), "Parent", 0, 1},
        DisplayCase{"LinkedNumber", kFieldLinked, LinkedValue(42, kParent, "Parent"),
                    "42, 0102030405060708, 5, 7", 1, 0},
        DisplayCase{"LinkedKeyOnly", kFieldLinked, std::vector<uint8_t>(24, 0), "", 0, 1},
        DisplayCase{"EncryptedShowsX", kFieldText, TextValue("12345678"), "XXXXXXXXX", 0, 0, 0x20, 1},
        DisplayCase{"EncryptedCutToBuffer", kFieldText, TextValue("12345678"), "XXXX", 0, 0, 0x20, 1, 0, 0, 0,
                    5},
        DisplayCase{"EncryptedExportFormEmpty", kFieldText, TextValue("12345678"), "", 1, 0, 0x20, 1},
        DisplayCase{"MarkedButRecordPlain", kFieldText, TextValue("plain"), "plain", 0, 0, 0, 1},
        DisplayCase{"CalculatedDuration", kFieldCalculated, TextValue("3725"), "1:02:05", 0, 0, 0, 0,
                    kResultTime},
        DisplayCase{"CalculatedDate", kFieldCalculated, TextValue("35064"), "2000-01-01", 0, 0, 0, 0,
                    kResultDate, 6},
        DisplayCase{"CalculatedNumber", kFieldCalculated, TextValue("12.5000"), "12.5000", 0, 0, 0, 0,
                    kResultNumber4},
        DisplayCase{"CalculatedUnknownResult", kFieldCalculated, TextValue("1"), "Error!", 0, 0, 0, 0, 9},
        DisplayCase{"CalculatedEmpty", kFieldCalculated, {}, "", 0, 0, 0, 0, kResultNumber4},
        DisplayCase{"NotUsed", kFieldNotUsed, TextValue("x"), ""},
        DisplayCase{"Image", kFieldImage, {1, 2, 3}, ""}, DisplayCase{"Heading", kFieldHeading, {}, ""},
        DisplayCase{"External", kFieldExternal, TextValue("abc"), ""},
        DisplayCase{"UnknownType", 40, TextValue("abc"), ""}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

class DisplayTextTest : public EngineTest {};

// The popup value is the encoded key of item 1, so the text comes from the popup list rather than
// from the stored bytes. A 4-byte buffer cuts "Green" to "Gre".
TEST_F(DisplayTextTest, PopupShowsItemText) {
  CorvalinPDB db;
  SetField(db, 0, kFieldPopup);
  db.Popups().AddPopupItem("Red", 0);
  db.Popups().AddPopupItem("Green", 0);
  RecordKey key;
  db.Popups().GetPopupItemKey(&key, 0, 1);
  std::vector<uint8_t> value(kRecordKeySize);
  EncodeRecordKey(key, value.data());
  std::vector<uint8_t> image = ImageBuilder().Bytes(value).End();
  char text[16];
  FormatFieldValue(db, image.data(), 0, text, sizeof text, 0, 0, static_cast<uint32_t>(image.size()));
  EXPECT_STREQ("Green", text);
  FormatFieldValue(db, image.data(), 0, text, 4, 0, 0, static_cast<uint32_t>(image.size()));
  EXPECT_STREQ("Gre", text);
}

// Fields past the image's end, or whose length runs past the image size, give an empty text with a
// result of 1. In both cases the "junk" already in the buffer is overwritten.
TEST_F(DisplayTextTest, FieldsOutsideTheImageGiveEmptyText) {
  CorvalinPDB db;
  SetField(db, 0, kFieldText);
  SetField(db, 1, kFieldText);
  SetField(db, 2, kFieldText);
  std::vector<uint8_t> image = ImageBuilder().Text("a").Text("bb").End();
  const uint32_t size = static_cast<uint32_t>(image.size());
  char text[16] = "junk";
  EXPECT_EQ(1, FormatFieldValue(db, image.data(), 2, text, sizeof text, 0, 0, size));
  EXPECT_STREQ("", text);
  // A length that runs past the image size is no value.
  std::vector<uint8_t> cut = ImageBuilder().Text("a").Text("bbbbbbbb").Open();
  // Removing 4 bytes leaves field 1's length prefix claiming more bytes than the image holds.
  cut.resize(cut.size() - 4);
  std::strcpy(text, "junk");
  EXPECT_EQ(1,
            FormatFieldValue(db, cut.data(), 1, text, sizeof text, 0, 0, static_cast<uint32_t>(cut.size())));
  EXPECT_STREQ("", text);
  // The stored "a" counts 2 bytes. A missing field and a field with a damaged length both count 0.
  EXPECT_EQ(2, FieldStoredLength(image.data(), 0, size));
  EXPECT_EQ(0, FieldStoredLength(image.data(), 2, size));
  EXPECT_EQ(0, FieldStoredLength(cut.data(), 1, static_cast<uint32_t>(cut.size())));
  // Bad arguments.
  EXPECT_EQ(0, FormatFieldValue(db, nullptr, 0, text, sizeof text, 0, 0, size));
  EXPECT_STREQ("", text);
  EXPECT_EQ(0, FormatFieldValue(db, image.data(), 0, nullptr, 16, 0, 0, size));
  EXPECT_EQ(0, FormatFieldValue(db, image.data(), 0, text, 0, 0, 0, size));
  EXPECT_EQ(1, FormatFieldValue(db, image.data(), 100, text, sizeof text, 0, 0, size));
  EXPECT_EQ(1, FormatFieldValue(db, image.data(), -1, text, sizeof text, 0, 0, size));
}

// Record 0 stores an encrypted Integer, an encrypted Text and a Linked value, under header flag
// 0x20.
TEST_F(DisplayTextTest, RecordEntryPoints) {
  CorvalinPDB db;
  SetField(db, 0, kFieldInteger).encrypted = 1;
  SetField(db, 1, kFieldText).encrypted = 1;
  SetField(db, 2, kFieldLinked);
  AddImage(db, ImageBuilder(true, 0x20).U32(7).Text("secret").Bytes(LinkedValue(9, kParent, "Up")).End());
  char text[64];
  // Integer fields always show their X run: the export form is turned off for them.
  EXPECT_EQ(1, GetFieldText(db, 0, 0, text, sizeof text, 1));
  EXPECT_STREQ("XXXX", text);
  // The export form of the encrypted Text is empty. The plain form with a 4-byte buffer shows
  // "XXX", the X run cut to fit.
  EXPECT_EQ(1, GetFieldTextMax(db, 0, 1, text, sizeof text, 1));
  EXPECT_STREQ("", text);
  EXPECT_EQ(1, GetFieldTextMax(db, 0, 1, text, 4, 0));
  EXPECT_STREQ("XXX", text);
  // The plain form shows a Linked value's text, the export form its key.
  GetFieldText(db, 0, 2, text, sizeof text, 0);
  EXPECT_STREQ("Up", text);
  GetFieldText(db, 0, 2, text, sizeof text, 1);
  EXPECT_STREQ("9, 0102030405060708, 5, 7", text);
  // The extra final argument 1 brings back the Linked text even though the export form was asked
  // for.
  GetFieldTextEx(db, 0, 2, text, sizeof text, 1, 1);
  EXPECT_STREQ("Up", text);
  // A record that does not exist.
  std::strcpy(text, "junk");
  // Record 1 does not exist, so the call returns 0 and the buffer is emptied. A field index of 100
  // also returns 0.
  EXPECT_EQ(0, GetFieldText(db, 1, 0, text, sizeof text, 0));
  EXPECT_STREQ("", text);
  EXPECT_EQ(0, GetFieldTextEx(db, 0, 100, text, sizeof text, 0, 0));
  // An image outside the table: Linked values show their text.
  uint32_t size = 0;
  // FormatImageField works on the raw image and size taken from the record table.
  const uint8_t* image = db.GetRecordImage(0, &size);
  FormatImageField(db, image, 2, text, sizeof text, 0, size);
  EXPECT_STREQ("Up", text);
}

// Field 1 is Calculated but the image holds only field 0, so the text is "Error!". With 4 bytes it
// is cut to "Err".
TEST_F(DisplayTextTest, CalculatedTextOfMissingField) {
  CorvalinPDB db;
  SetField(db, 0, kFieldText);
  SetField(db, 1, kFieldCalculated);
  std::vector<uint8_t> image = ImageBuilder().Text("a").End();
  char text[8];
  FormatCalculatedText(db, 1, text, sizeof text, image.data(), static_cast<uint32_t>(image.size()));
  EXPECT_STREQ("Error!", text);
  FormatCalculatedText(db, 1, text, 4, image.data(), static_cast<uint32_t>(image.size()));
  EXPECT_STREQ("Err", text);
  // Asked directly, an empty stored value is an error too (the display shows it as an empty text).
  std::vector<uint8_t> empty = ImageBuilder().Text("a").Empty().End();
  FormatCalculatedText(db, 1, text, sizeof text, empty.data(), static_cast<uint32_t>(empty.size()));
  EXPECT_STREQ("Error!", text);
}

// FillHeaderDates fills both zero dates with the current file time and returns 0. When the dates
// are already set, it keeps them and returns 1.
TEST_F(DisplayTextTest, HeaderDatesAndSmallHelpers) {
  PdbHeader header;
  header.creationDate = 0;
  header.modificationDate = 0;
  EXPECT_EQ(0, FillHeaderDates(&header));
  EXPECT_EQ(CurrentFileTime(), header.modificationDate);
  EXPECT_EQ(CurrentFileTime(), header.creationDate);
  header.creationDate = 5;
  header.modificationDate = 6;
  EXPECT_EQ(1, FillHeaderDates(&header));
  EXPECT_EQ(5u, header.creationDate);
  EXPECT_EQ(3, MinInt(3, 4));
  EXPECT_EQ(-2, MinInt(7, -2));
  char buffer[4];
  // The return value is the count of characters copied: 3 with a 4-byte buffer. A size of 0 copies
  // nothing and returns 0.
  EXPECT_EQ(3u, CopyTextBounded(buffer, sizeof buffer, "abcdef"));
  EXPECT_STREQ("abc", buffer);
  EXPECT_EQ(0u, CopyTextBounded(buffer, 0, "abcdef"));
}

}  // namespace

// The longest stored text of each field: what a reader that gives texts whole makes room for, even where
// a text is longer than its field says; the display text of such a value is the whole value.
TEST_F(DisplayTextTest, LongestStoredTextsOutgrowTheirField) {
  std::unique_ptr<CorvalinPDB> db = long_texts::LongTextsDatabase();
  ASSERT_TRUE(db);
  int32_t longest[kFieldCount];
  // Fills one entry per field with its longest stored text. Non-text fields get 0.
  LongestStoredTexts(*db, longest);
  EXPECT_EQ(static_cast<int32_t>(long_texts::kTitleLength), longest[long_texts::kTitle]);
  EXPECT_EQ(static_cast<int32_t>(long_texts::kBodyLength), longest[long_texts::kBody]);
  EXPECT_EQ(0, longest[long_texts::kCount]);  // no text
  EXPECT_EQ(0, longest[long_texts::kCount + 1]);
  // One byte beyond the body length leaves room for the terminator, so the whole body comes back
  // rather than a value cut to the field's length.
  std::vector<char> text(long_texts::kBodyLength + 1);
  ASSERT_EQ(1, GetFieldText(*db, 0, long_texts::kBody, text.data(), text.size(), 0));
  EXPECT_EQ(long_texts::Body(), text.data());
}
