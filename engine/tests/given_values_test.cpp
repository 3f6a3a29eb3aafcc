// The stored form of a given value (StoredFormOf): a table of values given as texts, doubles and whole
// numbers to each field type, and a generated check that a stored form given again is the same form.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "given_values.h"
#include "record_image.h"
#include "internal/field_bytes.h"

namespace corvalin {
namespace {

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
  if (type == kFieldDate) {
    if (form.none) return "no date";
    int y = 0, m = 0, d = 0;
    DayNumberToDate(form.whole, &y, &m, &d);
    return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
  }
  if (type == kFieldTime) return form.none ? "no time" : std::to_string(static_cast<uint8_t>(form.bytes[2])) + ":" +
                                                        std::to_string(static_cast<uint8_t>(form.bytes[1])) + ":" +
                                                        std::to_string(static_cast<uint8_t>(form.bytes[0]));
  if (type == kFieldInteger || type == kFieldCheckBox) return std::to_string(form.whole);
  return form.text;
}

TEST(StoredFormOfTest, EachTypeKeepsItsFormOrRefuses) {
  const double inf = std::numeric_limits<double>::infinity();
  static const std::string longNote(2100, 'n'), keptNote(2000, 'n');
  const struct Case {
    const char* what;
    int type;
    int length;
    GivenValue value;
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DbInfoRecord info = LayoutOf(c.type, c.length);
    EXPECT_EQ(Outcome(StoredFormOf(info, 0, c.value, c.mark), c.type), c.expected);
  }
}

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
  EXPECT_TRUE(StoredFormOf(LayoutOf(kFieldText, 20), 0, GivenValue::Text(std::string_view("ab\0", 3))).nulAt == 3);
}

TEST(StoredFormOfTest, PutStoredFormWritesTheFieldsBytes) {
  CorvalinPDB db;
  db.SetDefaultLayout();
  for (int j : {0, 1, 2}) {
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = j == 0 ? kFieldFloat : j == 1 ? kFieldInteger : kFieldCheckBox;
    f.length = 2;
    db.Layout().SetFieldDefinition(j, f);
  }
  std::vector<uint8_t> buffer(db.FullRecordSize());
  InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
  PutStoredForm(0, StoredFormOf(db.GetInfo(), 0, GivenValue::Text("3.14159")), buffer.data(), db.GetInfo());
  PutStoredForm(1, StoredFormOf(db.GetInfo(), 1, GivenValue::Text("-3")), buffer.data(), db.GetInfo());
  PutStoredForm(2, StoredFormOf(db.GetInfo(), 2, GivenValue::Text("true")), buffer.data(), db.GetInfo());
  // A refusal writes nothing.
  PutStoredForm(1, StoredFormOf(db.GetInfo(), 1, GivenValue::Text("x")), buffer.data(), db.GetInfo());
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + FieldOffsetInRecord(0, buffer.data(), db.FullRecordSize())),
               "3.14");
  EXPECT_EQ(static_cast<int32_t>(DecodeLE32(buffer.data() + FieldOffsetInRecord(1, buffer.data(), db.FullRecordSize()))), -3);
  EXPECT_EQ(buffer[static_cast<size_t>(FieldOffsetInRecord(2, buffer.data(), db.FullRecordSize()))], 1);
}

// A stored form given again, as a text, a double or a whole number, is the same form: a value read back
// and written again by any program stays as it is. The model: the number printed with the field's
// decimals, zero without a sign.
RC_GTEST_PROP(StoredFormOfTest, AStoredFormGivenAgainStaysAsItIs, ()) {
  const int length = *rc::gen::element(0, 1, 2, 3, 4, 40);
  const int decimals = length <= 3 ? length : 4;
  const double number = *rc::gen::oneOf(rc::gen::map(rc::gen::inRange(-100000000, 100000000), [](int v) { return v / 1000.0; }),
                                        rc::gen::map(rc::gen::arbitrary<int32_t>(), [](int32_t v) { return v * 1.0; }),
                                        rc::gen::element(-0.0, 0.005, 1.005, 2.675, 1e9, -99999999.995));
  const DbInfoRecord info = LayoutOf(kFieldFloat, length);
  const StoredForm first = StoredFormOf(info, 0, GivenValue::Number(number));
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.*f", decimals, number);
  std::string expected = printed;
  if (expected[0] == '-' && expected.find_first_not_of("0.", 1) == std::string::npos) expected.erase(0, 1);
  if (expected.size() > 14) {
    RC_ASSERT(first.refusal == ValueRefusal::kOutOfRange);
    return;
  }
  RC_ASSERT(first.text == expected);
  RC_ASSERT(StoredFormOf(info, 0, GivenValue::Text(first.text)).text == first.text);
  RC_ASSERT(StoredFormOf(info, 0, GivenValue::Number(std::strtod(first.text.c_str(), nullptr))).text == first.text);
}

}  // namespace
}  // namespace corvalin
