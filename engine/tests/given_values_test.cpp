// The stored form of a given value (StoredFormOf): a table of values given as texts, doubles and whole
// numbers to each field type, and a generated check that a stored form given again is the same form.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "given_values.h"
#include "identity.h"
#include "record_image.h"
#include "internal/field_bytes.h"

namespace corvalin {
namespace {

// Starts from the default layout and changes only field 0: its type, length, encryption flag and
// the name "Amount" that refusal messages quote. The layout's info is returned as a copy.
DbInfoRecord LayoutOf(int type, int length, bool encrypted = false) {
  CorvalinPDB db;
  db.SetDefaultLayout();
  FieldDefinition f = db.GetInfo().fields[0];
  f.type = type;
  f.length = length;
  f.encrypted = encrypted ? 1 : 0;
  std::snprintf(f.name, sizeof f.name, "Amount");
  db.Layout().SetFieldDefinition(0, f);
  return db.GetInfo();
}

// "!cause" for a refusal, else the stored text (Integer and Check-Box: the number).
std::string Outcome(const StoredForm& form, int type) {
  // Each refusal maps to a short "!" text, so one string column can hold both refusals and stored
  // forms.
  switch (form.refusal) {
    case ValueRefusal::kNone: break;
    case ValueRefusal::kNotANumber: return "!no number";
    case ValueRefusal::kOutOfRange: return "!out of range";
    case ValueRefusal::kNotWhole: return "!not whole";
    case ValueRefusal::kNulCharacter: return "!nul";
    case ValueRefusal::kTooLongToEncrypt: return "!too long to encipher";
    case ValueRefusal::kOtherType: return "!other type";
    case ValueRefusal::kNoSuchDate: return "!no such date";
    case ValueRefusal::kDateNotKept: return "!not kept";
    case ValueRefusal::kWrongKind: return "!wrong kind";
  }
  // A date is checked for no value first. Otherwise its day number is decoded to year-month-day
  // without zero padding, e.g. "2024-2-29".
  if (type == kFieldDate) {
    if (form.none) return "no date";
    int y = 0, m = 0, d = 0;
    DayNumberToDate(form.whole, &y, &m, &d);
    return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
  }
  // The time is read from bytes 2, 1 and 0 as hour, minute and second.
  if (type == kFieldTime) return form.none ? "no time" : std::to_string(static_cast<uint8_t>(form.bytes[2])) + ":" +
                                                        std::to_string(static_cast<uint8_t>(form.bytes[1])) + ":" +
                                                        std::to_string(static_cast<uint8_t>(form.bytes[0]));
  // Integer and Check-Box forms are compared by the whole number, not by a text.
  if (type == kFieldInteger || type == kFieldCheckBox) return std::to_string(form.whole);
  return form.text;
}

// Rows pin rounding and limits. 1.005 to two decimals gives 1.00, since its double lies just below
// the half. Negative results that round to zero lose their sign. An exact half with no decimals
// gives 2. A length past 3 keeps 4 decimals. 14 characters is the longest Float form.
TEST(StoredFormOfTest, EachTypeKeepsItsFormOrRefuses) {
  // Infinity is given as a double, to check that it is refused like the too-large text "1e400".
  const double inf = std::numeric_limits<double>::infinity();
  // A 2100-character note is given, and the expected form is its first 2000 characters.
  static const std::string longNote(2100, 'n'), keptNote(2000, 'n');
  const struct Case {
    const char* what;
    int type;
    int length;
    GivenValue value;
    // The decimal mark in use. With ',' both "1,5" and "1.5" are read, and the form is written
    // with a comma. With '.' a comma makes the text no number.
    char mark;
    std::string expected;
  } cases[] = {
      {"float rounded to its decimals", kFieldFloat, 2, GivenValue::Text("1.005"), '.', "1.00"},
      {"float of a double", kFieldFloat, 2, GivenValue::Number(1.005), '.', "1.00"},
      {"float minus zero", kFieldFloat, 2, GivenValue::Text("-0"), '.', "0.00"},
      {"float negative rounding to zero", kFieldFloat, 2, GivenValue::Number(-0.004), '.', "0.00"},
      {"float of a whole number", kFieldFloat, 3, GivenValue::Whole(5000000000), '.', "5000000000.000"},
      {"float length 40 keeps 4", kFieldFloat, 40, GivenValue::Text("0.1"), '.', "0.1000"},
      {"float no decimals", kFieldFloat, 0, GivenValue::Text("2.5"), '.', "2"},
      {"float blanks and exponent", kFieldFloat, 1, GivenValue::Text(" 15e-1 "), '.', "1.5"},
      {"float of 14 characters", kFieldFloat, 2, GivenValue::Text("99999999999.99"), '.', "99999999999.99"},
      {"float longer than 14", kFieldFloat, 2, GivenValue::Text("123456789012.345"), '.', "!out of range"},
      {"float 1e20", kFieldFloat, 2, GivenValue::Text("1e20"), '.', "!out of range"},
      {"float infinite text", kFieldFloat, 2, GivenValue::Text("1e400"), '.', "!out of range"},
      {"float infinity", kFieldFloat, 2, GivenValue::Number(inf), '.', "!out of range"},
      {"float NaN", kFieldFloat, 2, GivenValue::Number(std::nan("")), '.', "!out of range"},
      {"float tiny", kFieldFloat, 2, GivenValue::Text("-1e-400"), '.', "0.00"},
      {"float word", kFieldFloat, 2, GivenValue::Text("abc"), '.', "!no number"},
      {"float empty text", kFieldFloat, 2, GivenValue::Text(""), '.', "!no number"},
      {"float number and unit", kFieldFloat, 2, GivenValue::Text("1.5 kg"), '.', "!no number"},
      {"float comma in a point locale", kFieldFloat, 2, GivenValue::Text("1,5"), '.', "!no number"},
      {"float comma as the mark", kFieldFloat, 2, GivenValue::Text("1,5"), ',', "1,50"},
      {"float point with a comma mark", kFieldFloat, 2, GivenValue::Text("1.5"), ',', "1,50"},
      {"float no value", kFieldFloat, 2, GivenValue::None(), '.', ""},
      {"integer exponent", kFieldInteger, 0, GivenValue::Text("1e3"), '.', "1000"},
      {"integer zeros of a fraction", kFieldInteger, 0, GivenValue::Text("-7.000"), '.', "-7"},
      {"integer fraction", kFieldInteger, 0, GivenValue::Text("1.5"), '.', "!not whole"},
      {"integer small fraction", kFieldInteger, 0, GivenValue::Text("-0.5"), '.', "!not whole"},
      {"integer past 32 bits", kFieldInteger, 0, GivenValue::Text("2147483648"), '.', "!out of range"},
      {"integer lowest", kFieldInteger, 0, GivenValue::Text("-2147483648"), '.', "-2147483648"},
      {"integer whole past 32 bits", kFieldInteger, 0, GivenValue::Whole(5000000000), '.', "!out of range"},
      {"integer double with a fraction", kFieldInteger, 0, GivenValue::Number(2.5), '.', "!not whole"},
      {"integer huge text", kFieldInteger, 0, GivenValue::Text("1e400"), '.', "!out of range"},
      {"integer word", kFieldInteger, 0, GivenValue::Text("12 apples"), '.', "!no number"},
      {"integer no value", kFieldInteger, 0, GivenValue::None(), '.', "0"},
      {"check box word", kFieldCheckBox, 0, GivenValue::Text(" TRUE "), '.', "1"},
      {"check box false", kFieldCheckBox, 0, GivenValue::Text("false"), '.', "0"},
      {"check box one", kFieldCheckBox, 0, GivenValue::Whole(1), '.', "1"},
      {"check box two", kFieldCheckBox, 0, GivenValue::Text("2"), '.', "!out of range"},
      {"check box half", kFieldCheckBox, 0, GivenValue::Text("0.5"), '.', "!not whole"},
      {"check box yes", kFieldCheckBox, 0, GivenValue::Text("yes"), '.', "!no number"},
      {"text cut", kFieldText, 5, GivenValue::Text("abcdefgh"), '.', "abcde"},
      {"text carriage returns", kFieldText, 20, GivenValue::Text("a\r\nb"), '.', "a\nb"},
      {"a carriage return alone is a line break", kFieldNote, 0, GivenValue::Text("a\rb\r\r\nc\r"), '.', "a\nb\n\nc\n"},
      {"text of a double", kFieldText, 20, GivenValue::Number(0.1 + 0.2), '.', "0.30000000000000004"},
      {"text of a double, comma", kFieldText, 20, GivenValue::Number(2.5), ',', "2,5"},
      {"text NUL", kFieldText, 20, GivenValue::Text(std::string_view("a\0b", 3)), '.', "!nul"},
      {"note room", kFieldNote, 0, GivenValue::Text(longNote), '.', keptNote},
      {"date as a text", kFieldDate, 0, GivenValue::Text("2024-01-01"), '.', "!wrong kind"},
      {"date", kFieldDate, 0, GivenValue::Date(2024, 2, 29), '.', "2024-2-29"},
      {"date before 1904", kFieldDate, 0, GivenValue::Date(1850, 6, 15), '.', "1850-6-15"},
      {"leap day before 1904", kFieldDate, 0, GivenValue::Date(1896, 2, 29), '.', "1896-2-29"},
      {"no date", kFieldDate, 0, GivenValue::None(), '.', "no date"},
      {"30 February", kFieldDate, 0, GivenValue::Date(2024, 2, 30), '.', "!no such date"},
      {"29 February of a century", kFieldDate, 0, GivenValue::Date(2100, 2, 29), '.', "!no such date"},
      {"the day of no date", kFieldDate, 0, GivenValue::Date(1904, 1, 1), '.', "!not kept"},
      {"31 December read as 1 January", kFieldDate, 0, GivenValue::Date(1896, 12, 31), '.', "!not kept"},
      {"31 December of 1900", kFieldDate, 0, GivenValue::Date(1900, 12, 31), '.', "!not kept"},
      {"31 December of 1903", kFieldDate, 0, GivenValue::Date(1903, 12, 31), '.', "1903-12-31"},
      {"year 10000", kFieldDate, 0, GivenValue::Date(10000, 1, 1), '.', "!out of range"},
      {"time", kFieldTime, 0, GivenValue::Time(23, 59, 59), '.', "23:59:59"},
      {"no time", kFieldTime, 0, GivenValue::None(), '.', "no time"},
      {"hour 24", kFieldTime, 0, GivenValue::Time(24, 0, 0), '.', "!no such date"},
      {"a number for a date", kFieldDate, 0, GivenValue::Whole(5), '.', "!wrong kind"},
  };
  // SCOPED_TRACE names the row in any failure from this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh layout per row gives field 0 the row's type and length.
    const DbInfoRecord info = LayoutOf(c.type, c.length);
    EXPECT_EQ(Outcome(StoredFormOf(info, 0, c.value, c.mark), c.type), c.expected);
  }
}

// Messages quote the field type and the name "Amount". A word is quoted. A number is not, and is
// followed by what the field can hold: 14 characters with the field's 2 decimals, or the 32-bit
// range for Integer.
TEST(StoredFormOfTest, ARefusalNamesTheFieldAndTheValue) {
  const DbInfoRecord info = LayoutOf(kFieldFloat, 2);
  const StoredForm word = StoredFormOf(info, 0, GivenValue::Text("abc"));
  EXPECT_EQ(word.message, "\"abc\" is no number, and the Float field \"Amount\" holds numbers.");
  const StoredForm large = StoredFormOf(info, 0, GivenValue::Text("1e20"));
  EXPECT_EQ(large.message,
            "1e20 is no number the Float field \"Amount\" can hold (a finite number whose text with 2 decimals has at "
            "most 14 characters).");
  const StoredForm fraction = StoredFormOf(LayoutOf(kFieldInteger, 0), 0, GivenValue::Number(2.5));
  EXPECT_EQ(fraction.message,
            "2.5 is no number the Integer field \"Amount\" can hold (a whole number from -2147483648 to 2147483647).");
  // nulAt is 3 for a NUL at index 2, so it counts positions from 1.
  EXPECT_TRUE(StoredFormOf(LayoutOf(kFieldText, 20), 0, GivenValue::Text(std::string_view("ab\0", 3))).nulAt == 3);
}

TEST(StoredFormOfTest, PutStoredFormWritesTheFieldsBytes) {
  CorvalinPDB db;
  db.SetDefaultLayout();
  // Fields 0 to 2 become Float, Integer and Check-Box, each of length 2.
  for (int j : {0, 1, 2}) {
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = j == 0 ? kFieldFloat : j == 1 ? kFieldInteger : kFieldCheckBox;
    f.length = 2;
    db.Layout().SetFieldDefinition(j, f);
  }
  // The buffer has the full record size and is initialised before any form is put into it.
  std::vector<uint8_t> buffer(db.FullRecordSize());
  InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
  // "3.14159" is rounded to the Float's two decimals, so "3.14" is written.
  PutStoredForm(0, StoredFormOf(db.GetInfo(), 0, GivenValue::Text("3.14159")), buffer.data(), db.GetInfo());
  PutStoredForm(1, StoredFormOf(db.GetInfo(), 1, GivenValue::Text("-3")), buffer.data(), db.GetInfo());
  PutStoredForm(2, StoredFormOf(db.GetInfo(), 2, GivenValue::Text("true")), buffer.data(), db.GetInfo());
  // A refusal writes nothing.
  PutStoredForm(1, StoredFormOf(db.GetInfo(), 1, GivenValue::Text("x")), buffer.data(), db.GetInfo());
  // FieldOffsetInRecord locates each field in the buffer. The Float is a NUL-terminated text, the
  // Integer four little-endian bytes still holding -3 after the refused "x", and the Check-Box one
  // byte.
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + FieldOffsetInRecord(0, buffer.data(), db.FullRecordSize())),
               "3.14");
  EXPECT_EQ(static_cast<int32_t>(DecodeLE32(buffer.data() + FieldOffsetInRecord(1, buffer.data(), db.FullRecordSize()))), -3);
  EXPECT_EQ(buffer[static_cast<size_t>(FieldOffsetInRecord(2, buffer.data(), db.FullRecordSize()))], 1);
}

// A stored form given again, as a text, a double or a whole number, is the same form: a value read back
// and written again by any program stays as it is. The model: the number printed with the field's
// decimals, zero without a sign.
RC_GTEST_PROP(StoredFormOfTest, AStoredFormGivenAgainStaysAsItIs, ()) {
  // Lengths 4 and 40 both mean four decimals, so the draw covers every decimal count and one large
  // length.
  const int length = *rc::gen::element(0, 1, 2, 3, 4, 40);
  const int decimals = length <= 3 ? length : 4;
  // Numbers come from three sources: thousandths between -100000 and 100000, every 32-bit whole
  // number, and hand-picked halves and large values. Values such as -2147483648 with 4 decimals
  // give 16 characters and so test the refusal.
  const double number = *rc::gen::oneOf(rc::gen::map(rc::gen::inRange(-100000000, 100000000), [](int v) { return v / 1000.0; }),
                                        rc::gen::map(rc::gen::arbitrary<int32_t>(), [](int32_t v) { return v * 1.0; }),
                                        rc::gen::element(-0.0, 0.005, 1.005, 2.675, 1e9, -99999999.995));
  const DbInfoRecord info = LayoutOf(kFieldFloat, length);
  const StoredForm first = StoredFormOf(info, 0, GivenValue::Number(number));
  char printed[64];
  // The model prints the double with the field's decimals.
  std::snprintf(printed, sizeof printed, "%.*f", decimals, number);
  std::string expected = printed;
  // A printed negative zero such as "-0.00" has every character after the sign in "0.", so the
  // sign is dropped.
  if (expected[0] == '-' && expected.find_first_not_of("0.", 1) == std::string::npos) expected.erase(0, 1);
  // Past 14 characters the model expects a refusal and nothing further is checked.
  if (expected.size() > 14) {
    RC_ASSERT(first.refusal == ValueRefusal::kOutOfRange);
    return;
  }
  RC_ASSERT(first.text == expected);
  // Giving the stored text back must give the same text, and so must giving the double parsed from
  // it.
  RC_ASSERT(StoredFormOf(info, 0, GivenValue::Text(first.text)).text == first.text);
  RC_ASSERT(StoredFormOf(info, 0, GivenValue::Number(std::strtod(first.text.c_str(), nullptr))).text == first.text);
}

// ---- Copies of a value from one layout into another (CopyStoredValue) ----

// A layout whose field 0 is of `type` and `length`, named `name`.
DbInfoRecord LayoutNamed(int type, int length, const char* name) {
  // Built like LayoutOf, then renamed, so copy tests can tell the source "Amount" from the target
  // "Price" in sentences.
  DbInfoRecord info = LayoutOf(type, length);
  std::snprintf(info.fields[0].name, sizeof info.fields[0].name, "%s", name);
  return info;
}

std::vector<uint8_t> BufferOf(const DbInfoRecord& info) {
  // Sized from the info alone, for layouts that have no database object.
  std::vector<uint8_t> buffer(FullRecordSizeOf(info));
  InitRecordBuffer(buffer.data(), info, static_cast<uint32_t>(buffer.size()));
  return buffer;
}

// Field 0's slot of a full-size buffer.
std::vector<uint8_t> Slot0(const std::vector<uint8_t>& buffer, const DbInfoRecord& info) {
  // A field with no slot gives a non-positive length; max keeps the vector empty then.
  const int length = FieldDataLength(0, info);
  const uint8_t* at = buffer.data() + FieldSlotOffset(0, info);
  return std::vector<uint8_t>(at, at + std::max(length, 0));
}
// strnlen stops at the first NUL or at the slot's end, so a full slot without a terminator is
// still read within bounds.
std::string SlotText0(const std::vector<uint8_t>& buffer, const DbInfoRecord& info) {
  const std::vector<uint8_t> slot = Slot0(buffer, info);
  return std::string(reinterpret_cast<const char*>(slot.data()), strnlen(reinterpret_cast<const char*>(slot.data()), slot.size()));
}

// kNotCopied and any other value fall to the default, "not copied".
const char* OutcomeName(CopiedValue::Outcome o) {
  switch (o) {
    case CopiedValue::Outcome::kKept: return "kept";
    case CopiedValue::Outcome::kCarried: return "carried";
    case CopiedValue::Outcome::kChanged: return "changed";
    case CopiedValue::Outcome::kRefused: return "refused";
    default: return "not copied";
  }
}

// A value copied between layouts: the stored bytes where the field defines its value alike in both (a
// form another program left stays as it is); else the value, in the target field's form, or refused
// naming the target field.
TEST(CopyStoredValueTest, SameDefinitionKeepsTheBytesAnotherCarriesTheValue) {
  const struct {
    int fromType, fromLength;
    const char* stored;  // the source's text (Float, Text) or whole number (Integer, Check-Box)
    int toType, toLength;
    const char* outcome;
    std::string held;  // the target's text, or its number
  } cases[] = {
      {kFieldFloat, 4, "1.1", kFieldFloat, 9, "kept", "1.1"},  // 4 decimals in both
      {kFieldFloat, 2, "3.14159", kFieldFloat, 2, "kept", "3.14159"},
      {kFieldFloat, 4, "-0", kFieldFloat, 4, "kept", "-0"},
      {kFieldFloat, 4, "2.6789", kFieldFloat, 2, "changed", "2.68"},
      {kFieldFloat, 4, "1.1", kFieldFloat, 2, "carried", "1.10"},
      {kFieldFloat, 4, "-0", kFieldFloat, 2, "carried", "0.00"},
      {kFieldFloat, 2, "3.14159", kFieldFloat, 3, "changed", "3.142"},
      {kFieldFloat, 2, "1,26", kFieldFloat, 1, "changed", "1.3"},  // a comma for its mark
      {kFieldFloat, 4, "", kFieldFloat, 2, "carried", ""},
      {kFieldFloat, 4, "abc", kFieldFloat, 2, "refused", ""},
      {kFieldFloat, 0, "12345678901234", kFieldFloat, 2, "refused", ""},  // 17 characters with 2 decimals
      {kFieldFloat, 2, "2.50", kFieldInteger, 0, "refused", "0"},
      {kFieldFloat, 2, "7.00", kFieldInteger, 0, "carried", "7"},
      {kFieldFloat, 2, "2.6789", kFieldText, 40, "carried", "2.6789"},
      {kFieldText, 40, "42", kFieldInteger, 0, "carried", "42"},
      {kFieldText, 40, "42abc", kFieldInteger, 0, "refused", "0"},
      {kFieldText, 40, "  ", kFieldInteger, 0, "carried", "0"},
      {kFieldText, 40, "TRUE", kFieldCheckBox, 0, "carried", "1"},
      {kFieldText, 40, "a long title", kFieldDbPopup, 6, "changed", "a long"},
      {kFieldNote, 0, "a note", kFieldText, 40, "carried", "a note"},
      {kFieldInteger, 0, "7", kFieldFloat, 2, "carried", "7.00"},
      {kFieldInteger, 0, "2147483647", kFieldFloat, 4, "refused", ""},
      {kFieldInteger, 0, "-3", kFieldText, 40, "carried", "-3"},
      {kFieldInteger, 0, "5", kFieldCheckBox, 0, "refused", "0"},
      {kFieldCheckBox, 0, "1", kFieldInteger, 0, "carried", "1"},
      {kFieldInteger, 0, "5", kFieldCalculated, 0, "not copied", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fromType) + "/" + std::to_string(c.fromLength) + " \"" + c.stored + "\" -> " +
                 std::to_string(c.toType) + "/" + std::to_string(c.toLength));
    const DbInfoRecord from = LayoutNamed(c.fromType, c.fromLength, "Amount");
    const DbInfoRecord to = LayoutNamed(c.toType, c.toLength, "Price");
    std::vector<uint8_t> source = BufferOf(from), target = BufferOf(to);
    // Integer sources are written as four little-endian bytes, and Check-Box sources as their low
    // byte alone. Text sources are written with their terminator.
    if (c.fromType == kFieldInteger || c.fromType == kFieldCheckBox) {
      uint8_t four[4];
      EncodeLE32(four, static_cast<uint32_t>(std::atoi(c.stored)));
      StoreFieldBytes(0, four, c.fromType == kFieldCheckBox ? 1 : 4, source.data(), from);
    } else {
      StoreFieldBytes(0, c.stored, std::strlen(c.stored) + 1, source.data(), from);
    }
    CopiedValue what;
    // The outcome and sentence come back through `what`, and the result says whether the target
    // was written.
    const bool stored = CopyStoredValue(0, source.data(), from, target.data(), to, &what);
    EXPECT_STREQ(OutcomeName(what.outcome), c.outcome);
    // The target is written exactly for kept, carried and changed outcomes.
    EXPECT_EQ(stored, what.outcome != CopiedValue::Outcome::kRefused && what.outcome != CopiedValue::Outcome::kNotCopied);
    // A Check-Box target is read as its first byte, and an Integer target as four little-endian
    // bytes.
    if (c.toType == kFieldInteger || c.toType == kFieldCheckBox) {
      const std::vector<uint8_t> slot = Slot0(target, to);
      const int32_t n = c.toType == kFieldCheckBox ? slot[0] : static_cast<int32_t>(DecodeLE32(slot.data()));
      EXPECT_EQ(std::to_string(n), c.held);
    } else if (c.toType != kFieldCalculated) {
      EXPECT_EQ(SlotText0(target, to), c.held);
    }
    // Only changed and refused outcomes carry a sentence, and it names the target field "Price",
    // not the source.
    if (what.outcome == CopiedValue::Outcome::kChanged || what.outcome == CopiedValue::Outcome::kRefused)
      EXPECT_NE(what.sentence.find("\"Price\""), std::string::npos) << what.sentence;
    else
      EXPECT_EQ(what.sentence, "");
  }
  // The sentence of a changed value names the value before and after.
  const DbInfoRecord four = LayoutNamed(kFieldFloat, 4, "Price"), two = LayoutNamed(kFieldFloat, 2, "Price");
  std::vector<uint8_t> source = BufferOf(four), target = BufferOf(two);
  StoreFieldBytes(0, "2.6789", 7, source.data(), four);
  CopiedValue what;
  EXPECT_TRUE(CopyStoredValue(0, source.data(), four, target.data(), two, &what));
  EXPECT_EQ(what.sentence, "\"2.6789\" became \"2.68\" in the Float field \"Price\".");
}

// ---- The property: every field type into every field type ----

// The value a source slot holds in the model: a text, a whole number, a date, a time, none, or a value the
// slot alone does not tell.
struct ModelValue {
  // A date keeps year, month and day in a, b and c; a time keeps hour, minute and second there.
  // kUnreadable stands for a popup item key or image-like bytes that the copy cannot turn into
  // another type.
  enum Kind { kNone, kText, kWhole, kDate, kTime, kUnreadable } kind = kNone;
  std::string text;
  int64_t whole = 0;
  int a = 0, b = 0, c = 0;  // year, month, day or hour, minute, second
};

// An empty text counts as blank, since find gives npos.
bool IsBlankText(const std::string& t) { return t.find_first_not_of(" \t\n\v\f\r") == std::string::npos; }

// A whole text as a number: blanks around, a sign, digits with a point, an exponent.
bool ModelNumber(const std::string& text, double* out) {
  // The whole text must match. "1.5 kg", "1," and a lone "." fail, while "5." and ".5" pass.
  static const std::regex number(R"(^[ \t\n\v\f\r]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?[ \t\n\v\f\r]*$)");
  if (!std::regex_match(text, number)) return false;
  *out = std::strtod(text.c_str(), nullptr);
  return true;
}

// Pads a date or time member to two digits, e.g. 9 gives "09".
std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// What the target holds in the model: "!" for a refusal, "-" for a type outside the rule, else the stored
// text ("#n" for a number, "@" and the bytes' digits for a key, a date or a time); `changed` when the form
// is another value than the one given.
std::string ModelCopy(const ModelValue& v, bool fromFloat, const FieldDefinition& to, bool* changed) {
  *changed = false;
  switch (to.type) {
    case kFieldFloat: {
      // A length from 0 to 3 is the decimal count; any other length means 4.
      const int decimals = to.length >= 0 && to.length <= 3 ? to.length : 4;
      double x = 0;
      if (v.kind == ModelValue::kNone) return "";
      if (v.kind == ModelValue::kWhole) {
        x = static_cast<double>(v.whole);
      } else if (v.kind == ModelValue::kText) {
        std::string t = v.text;
        // A Float source that holds a comma and no point, such as "1,25", is read with the comma
        // as its decimal mark.
        if (fromFloat && t.find('.') == std::string::npos && t.find(',') != std::string::npos) t[t.find(',')] = '.';
        // A blank text carries as an empty Float rather than being refused.
        if (IsBlankText(t)) return "";
        if (!ModelNumber(t, &x)) return "!";
      } else {
        // Dates, times and unreadable values cannot become a Float.
        return "!";
      }
      // 400 bytes holds the fixed-point print of any finite double, e.g. 1e308 prints with 309
      // digits before the point.
      char printed[400];
      std::snprintf(printed, sizeof printed, "%.*f", decimals, x);
      std::string form = printed;
      if (form[0] == '-' && form.find_first_not_of("0.", 1) == std::string::npos) form.erase(0, 1);
      if (form.size() > 14) return "!";
      *changed = std::strtod(form.c_str(), nullptr) != x;
      return form;
    }
    case kFieldInteger:
    case kFieldCheckBox: {
      const bool box = to.type == kFieldCheckBox;
      double x = 0;
      // No value gives 0, written as "#0".
      if (v.kind == ModelValue::kNone) return "#0";
      if (v.kind == ModelValue::kWhole) {
        x = static_cast<double>(v.whole);
      } else if (v.kind == ModelValue::kText) {
        std::string t = v.text;
        if (fromFloat && t.find('.') == std::string::npos && t.find(',') != std::string::npos) t[t.find(',')] = '.';
        // The word drops every blank and is lower-cased, so " TRUE " and "FALSE" count for a
        // Check-Box.
        std::string word;
        for (char ch : t)
          if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\v' && ch != '\f') word += static_cast<char>(std::tolower(ch));
        if (box && word == "true") return "#1";
        if (box && word == "false") return "#0";
        if (IsBlankText(t)) return "#0";
        if (!ModelNumber(t, &x)) return "!";
      } else {
        return "!";
      }
      // The range checks run on the double before the cast, so "2147483648" and 3.5 are refused.
      // "1e2" gives "#100".
      const double low = box ? 0 : -2147483648.0, high = box ? 1 : 2147483647.0;
      if (x < low || x > high || x != std::trunc(x)) return "!";
      return "#" + std::to_string(static_cast<int64_t>(x));
    }
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup: {
      std::string t;
      switch (v.kind) {
        case ModelValue::kText: t = v.text; break;
        // A whole number is printed in decimal. A date is printed as YYYY-MM-DD with the year
        // padded to four digits, and a time as HH:MM:SS.
        case ModelValue::kWhole: t = std::to_string(v.whole); break;
        case ModelValue::kDate: {
          std::string y = std::to_string(v.a);
          t = std::string(4 - std::min<size_t>(4, y.size()), '0') + y + "-" + Two(v.b) + "-" + Two(v.c);
          break;
        }
        case ModelValue::kTime: t = Two(v.a) + ":" + Two(v.b) + ":" + Two(v.c); break;
        case ModelValue::kUnreadable: return "!";
        default: break;
      }
      // Note fields hold 2000 characters. Other text fields hold their length, at most 253, and
      // 253 when the length is not positive.
      const size_t room = to.type == kFieldNote ? 2000 : to.length > 0 ? std::min(to.length, 253) : 253;
      // An over-long text is cut and reported as changed, e.g. the 25-character source into length
      // 12.
      if (t.size() > room) {
        t.resize(room);
        *changed = true;
      }
      return t;
    }
    case kFieldDate:
    case kFieldTime:
      // No text the property gives is a date or a time (the texts given to these types are words).
      if (v.kind == ModelValue::kNone || (v.kind == ModelValue::kText && IsBlankText(v.text)))
        return to.type == kFieldDate ? "@0" : "@255";
      // Only no value or a blank text goes into a date or time. No date is day 0, and no time has
      // hour byte 255, as the no-time source packs it.
      return "!";
    case kFieldPopup:
      // A popup takes only the empty key; any other value is refused.
      if (v.kind == ModelValue::kNone || (v.kind == ModelValue::kText && IsBlankText(v.text))) return "@empty";
      return "!";
    case kFieldImage:
      // An image takes only no value, read as first byte 0.
      return v.kind == ModelValue::kNone || (v.kind == ModelValue::kText && IsBlankText(v.text)) ? "@0" : "!";
    default:
      // "-" marks a target type the copy rule does not cover, so nothing must be written.
      return "-";
  }
}

// What the target slot holds, written as ModelCopy writes it.
std::string HeldAs(const std::vector<uint8_t>& buffer, const DbInfoRecord& info) {
  // Each type is shown only as far as the model tells it apart. A time shows its hour byte alone,
  // which is enough to tell 255 from a real hour. A popup shows only whether its key is empty.
  const std::vector<uint8_t> slot = Slot0(buffer, info);
  switch (info.fields[0].type) {
    case kFieldInteger: return "#" + std::to_string(static_cast<int32_t>(DecodeLE32(slot.data())));
    case kFieldCheckBox: return "#" + std::to_string(slot[0]);
    case kFieldDate: return "@" + std::to_string(static_cast<int32_t>(DecodeLE32(slot.data())));
    case kFieldTime: return "@" + std::to_string(slot[2]);
    case kFieldPopup: {
      RecordKey key;
      DecodeRecordKey(&key, slot.data());
      return IsEmptyRecordKey(key) ? "@empty" : "@key";
    }
    // A field without a slot reads as 0.
    case kFieldImage: return "@" + std::to_string(slot.empty() ? 0 : slot[0]);
    default: return SlotText0(buffer, info);
  }
}

// Layouts of every field type, a value stored in the source's field as a program, or another program,
// left it ("1.1" in a Float of 4, "-0", "3.14159" in a Float of 2), copied into the target's field. The
// model: a field of one definition in both (the type, a Float's decimals) keeps the stored bytes; else the
// target holds the rule's form of the value (reported as changed when that is another value), or nothing
// and the refusal names the target field; a target type outside the rule takes nothing.
RC_GTEST_PROP(CopyStoredValueTest, EveryTypeIntoEveryTypeHoldsToTheRule, ()) {
  // Every type alike (gen::element draws evenly; gen::inRange favours the low end of a small size).
  const auto anyType = rc::gen::element(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18);
  // Decimals 4 and 5 both act as 4, so drawing up to 5 covers the case where lengths differ but
  // definitions agree.
  const auto decimals = rc::gen::element(0, 1, 2, 3, 4, 5);
  const int fromType = *anyType;
  // Non-Float lengths include 5 and 12, which are shorter than several drawn texts, so cuts are
  // exercised.
  const int fromLength = fromType == kFieldFloat ? *decimals : *rc::gen::element(5, 12, 40);
  int toType = fromType, toLength = fromLength;
  // Drawing 2 twice makes a freely drawn target type half of all runs.
  switch (*rc::gen::element(0, 1, 2, 2)) {
    case 0: break;  // the same definition
    case 1:  // a Float's decimals drawn anew
      if (fromType == kFieldFloat) toLength = *decimals;
      break;
    default:
      toType = *anyType;
      toLength = toType == kFieldFloat ? *decimals : *rc::gen::element(5, 12, 40);
      // A non-Float type drawn again as itself keeps its length. "Same definition" is judged by
      // type alone there, and the slots must match for the byte comparison.
      if (toType == fromType && toType != kFieldFloat) toLength = fromLength;
  }
  const DbInfoRecord from = LayoutNamed(fromType, fromLength, "Amount");
  const DbInfoRecord to = LayoutNamed(toType, toLength, "Price");
  // Sources for date and time targets draw only blanks and words, so the model's rule that no
  // given text is a date or time holds.
  const bool dateTarget = toType == kFieldDate || toType == kFieldTime;

  // The source's stored value.
  std::vector<uint8_t> source = BufferOf(from);
  ModelValue v;
  const int slot = FieldDataLength(0, from);
  switch (fromType) {
    case kFieldFloat:
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldCalculated:
    case kFieldConditional:
    case kFieldRelationship: {
      // Float texts include forms another program could leave, such as "1,25", "-0" and "3.14159".
      // Other texts include both 32-bit limits and words a Check-Box reads.
      const std::string text =
          dateTarget ? *rc::gen::element<std::string>("", "  ", "hello", "abc")
          : fromType == kFieldFloat
              ? *rc::gen::element<std::string>("2.6789", "1.1", "-0", "3.14159", "", "abc", "12", "1e3", "0.005",
                                               "-2.5", "12345678901.5", "1,25", "7.00", "99999999999.99")
              : *rc::gen::element<std::string>("hello", "42", "", "  ", "3.5", "1e2", "true", "FALSE", "-0", "2.6789",
                                               "a text longer than twelve", "1", "0", "-2147483648", "2147483648");
      StoreFieldBytes(0, text.c_str(), text.size() + 1, source.data(), from);
      v.kind = ModelValue::kText;
      v.text = SlotText0(source, from);  // as the slot keeps it
      break;
    }
    case kFieldInteger:
    case kFieldUnique:
    case kFieldLink: {
      // Unique and Link are filled like Integer, as four little-endian bytes, with both 32-bit
      // extremes among the values.
      const int32_t n = *rc::gen::element<int32_t>(0, 7, -3, 1, 2147483647, -2147483647 - 1, 12345);
      uint8_t four[4];
      EncodeLE32(four, static_cast<uint32_t>(n));
      StoreFieldBytes(0, four, 4, source.data(), from);
      v.kind = ModelValue::kWhole;
      v.whole = n;
      break;
    }
    case kFieldCheckBox: {
      const uint8_t box = *rc::gen::element<uint8_t>(0, 1);
      StoreFieldBytes(0, &box, 1, source.data(), from);
      v.kind = ModelValue::kWhole;
      v.whole = box;
      break;
    }
    case kFieldDate: {
      // One run in three has no date, stored as day 0.
      if (*rc::gen::element(0, 1, 2) == 0) {
        v.kind = ModelValue::kNone;
      } else {
        v.kind = ModelValue::kDate;
        v.a = *rc::gen::element(1904, 1999, 2024, 2100);
        v.b = *rc::gen::element(1, 2, 6, 12);
        v.c = *rc::gen::element(1, 9, 28);
        // 1904-01-01 is the day of no date, so it is moved to the 2nd to keep a drawn date from
        // reading as none.
        if (v.a == 1904 && v.b == 1 && v.c == 1) v.c = 2;
      }
      uint8_t four[4];
      // DayNumber takes month, day and year in that order.
      EncodeLE32(four, v.kind == ModelValue::kNone ? 0u : static_cast<uint32_t>(DayNumber(v.b, v.c, v.a)));
      StoreFieldBytes(0, four, 4, source.data(), from);
      break;
    }
    case kFieldTime: {
      uint8_t four[4];
      if (*rc::gen::element(0, 1, 2) == 0) {
        v.kind = ModelValue::kNone;
        // No time is packed with hour 255.
        PackTime(255, 0, 0, four);
      } else {
        v.kind = ModelValue::kTime;
        v.a = *rc::gen::element(0, 9, 23);
        v.b = *rc::gen::element(0, 5, 59);
        v.c = *rc::gen::element(0, 30, 59);
        PackTime(v.a, v.b, v.c, four);
      }
      StoreFieldBytes(0, four, 4, source.data(), from);
      break;
    }
    case kFieldPopup: {
      uint8_t key[kRecordKeySize];
      // The source holds either the encoded empty key or a key whose bytes are all 0x33, which the
      // model treats as unreadable.
      const bool item = *rc::gen::arbitrary<bool>();
      RecordKey empty;
      SetEmptyRecordKey(&empty);
      EncodeRecordKey(empty, key);
      if (item) std::memset(key, 0x33, sizeof key);
      StoreFieldBytes(0, key, sizeof key, source.data(), from);
      v.kind = item ? ModelValue::kUnreadable : ModelValue::kNone;
      break;
    }
    case kFieldNotUsed:
    case kFieldHeading:
      v.kind = ModelValue::kNone;
      break;
    default: {  // Image, Linked, External: bytes the slot alone does not tell
      // A field without a slot gets no bytes. Otherwise the slot is filled and ends in a
      // terminator.
      if (slot > 0) {
        std::vector<uint8_t> bytes(static_cast<size_t>(slot), 0x41);
        bytes.back() = 0;
        StoreFieldBytes(0, bytes.data(), bytes.size(), source.data(), from);
      }
      v.kind = ModelValue::kUnreadable;
      break;
    }
  }

  std::vector<uint8_t> target = BufferOf(to);
  // A copy of the target's initial state lets refusals and uncovered types prove that they wrote
  // nothing.
  const std::vector<uint8_t> targetBefore = target;
  CopiedValue what;
  const bool stored = CopyStoredValue(0, source.data(), from, target.data(), to, &what);
  // A Float keeps its length as decimals up to 3, 4 from there on.
  const bool same = fromType == toType && (fromType != kFieldFloat || std::min(fromLength, 4) == std::min(toLength, 4));
  RC_TAG(same ? "same definition" : "another definition");
  // Under one definition the stored bytes must pass through unchanged, whatever they hold.
  if (same) {
    RC_ASSERT(stored);
    RC_ASSERT(what.outcome == CopiedValue::Outcome::kKept);
    RC_ASSERT(Slot0(target, to) == Slot0(source, from));
    return;
  }
  bool changed = false;
  // The comma rule applies only to Float sources, so the source type is passed along.
  const std::string expected = ModelCopy(v, fromType == kFieldFloat, to.fields[0], &changed);
  RC_TAG(expected == "!" ? "refused" : expected == "-" ? "outside the rule" : changed ? "changed" : "carried");
  // An uncovered target type reports not copied and leaves the target as it was.
  if (expected == "-") {
    RC_ASSERT(!stored);
    RC_ASSERT(what.outcome == CopiedValue::Outcome::kNotCopied);
    RC_ASSERT(target == targetBefore);
  } else if (expected == "!") {
    RC_ASSERT(!stored);
    RC_ASSERT(what.outcome == CopiedValue::Outcome::kRefused);
    RC_ASSERT(target == targetBefore);
    RC_ASSERT(what.sentence.find("\"Price\"") != std::string::npos);
  } else {
    RC_ASSERT(stored);
    RC_ASSERT(HeldAs(target, to) == expected);
    RC_ASSERT(what.outcome == (changed ? CopiedValue::Outcome::kChanged : CopiedValue::Outcome::kCarried));
    if (changed) RC_ASSERT(what.sentence.find("\"Price\"") != std::string::npos);
  }
}

}  // namespace
}  // namespace corvalin
