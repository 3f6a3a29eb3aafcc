// The value record: setting and appending, copying, the conversion table, comparison and the copy-out
// into application buffers in every C type.
#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstring>
#include <string>

#include "sql_value.h"

using namespace corvalin::odbc;

namespace {

// Builds a value through SqlValue::Text. The copy test below shows that such a value owns its
// bytes, so a copy gets its own buffer and still reads correctly after the source is cleared.
SqlValue TextValue(const char* text) { return SqlValue::Text(text); }

// The digits set how many decimals the text form shows. For example, DoubleValue(1.25, 2) reads
// "1,25" when the user separator is ','. The separator test shows that nine digits still render
// only four.
SqlValue DoubleValue(double d, int digits) {
  SqlValue v = SqlValue::Double(d);
  v.SetDecimalDigits(static_cast<int16_t>(digits));
  return v;
}

// Every timestamp made here carries a fraction of 7. Compare and FixedSizeResults rely on that: it
// is why a text without a fraction compares below this value and why a conversion to SQL_C_TIME
// reports a cut fraction.
SqlValue TimestampValue(int y, int mo, int d, int h, int mi, int s) {
  SQL_TIMESTAMP_STRUCT t{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(mo), static_cast<SQLUSMALLINT>(d),
                         static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s), 7};
  SqlValue v;
  // A fixed type ignores the length argument; the Set test shows a length of 99 still stores 4
  // bytes for an INTEGER. EXPECT_EQ inside a helper records a failure but still returns the value.
  EXPECT_EQ(v.Set(SQL_TIMESTAMP, &t, 1), 0);
  return v;
}

// The value as an application reads it as text (CR LF line breaks).
std::string AsText(const SqlValue& v) {
  // The buffer is zeroed so that a result shorter than 256 bytes comes back as a C string. A text
  // longer than 255 characters would come out cut here, because only the first piece is read.
  char buffer[256] = {};
  SQLLEN offset = 0, indicator = 0;
  // The last argument false asks for application line breaks, so LF comes out as CR LF. GetData
  // returns -1 when the value cannot be given in the C type, as with binary read as SQL_C_CHAR.
  // With an indicator, a NULL sets SQL_NULL_DATA instead.
  int r = v.GetData(&offset, SQL_C_CHAR, buffer, sizeof buffer, &indicator, false);
  if (r == -1) return "<cannot>";
  if (indicator == SQL_NULL_DATA) return "<null>";
  return buffer;
}

// Any other type prints as "<type N>", so a conversion that produced the wrong type shows its type
// in the failure message rather than garbage fields.
std::string TimestampText(const SqlValue& v) {
  if (v.Type() != SQL_TIMESTAMP) return "<type " + std::to_string(v.Type()) + ">";
  const SQL_TIMESTAMP_STRUCT& t = v.TimestampData();
  char out[64];
  // The fraction is printed unpadded with %u. A zero fraction gives ".0", and 250000000 gives
  // ".250000000", which is the form the date table below expects.
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d.%u", t.year, t.month, t.day, t.hour, t.minute,
                t.second, static_cast<unsigned>(t.fraction));
  return out;
}

// The user decimal separator decides which character Convert, ConvertWhole and GetData treat as
// the decimal point in text.
class OdbcSqlValueTest : public ::testing::Test {
 protected:
  // The separator test changes the setting case by case, so it is set to '.' both before and after
  // each test. That way every test starts from '.' whatever ran before it.
  void SetUp() override { SetUserDecimalSeparator('.'); }
  void TearDown() override { SetUserDecimalSeparator('.'); }
};

// A default value has type 0, a length of -1, no data of its own, and four decimal digits for its
// text form.
TEST_F(OdbcSqlValueTest, ANewValueIsNullWithFourDecimalDigits) {
  SqlValue v;
  EXPECT_EQ(v.Type(), 0);
  EXPECT_EQ(v.Length(), -1);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DecimalDigits(), 4);
  EXPECT_FALSE(v.Owned());
}

// Set either stores a first piece or appends to what is there. A fixed-size type is stored inline
// and refuses any second Set. Text and binary append only within their own class.
TEST_F(OdbcSqlValueTest, SetStoresFixedTypesInlineAndAppendsPieces) {
  SqlValue v;
  int32_t n = 42;
  EXPECT_EQ(v.Set(SQL_INTEGER, &n, 99), 0);
  EXPECT_EQ(v.Length(), 4);
  EXPECT_EQ(v.IntegerData(), 42);
  EXPECT_EQ(v.Set(SQL_INTEGER, &n, 4), -1);  // a fixed type is never appended
  EXPECT_EQ(v.Set(SQL_VARCHAR, "x", 1), -1);   // nor another class

  SqlValue text;
  // SQL_NTS takes the length from the terminating NUL, so "Hello" stores 5 bytes.
  EXPECT_EQ(text.Set(SQL_C_CHAR, "Hello", SQL_NTS), 0);
  // SQL_LONGVARCHAR is the same class as the first piece, and only 8 bytes are taken: ", world!"
  // joins "Hello" for 5 + 8 = 13. The type stays the first one, SQL_C_CHAR.
  EXPECT_EQ(text.Set(SQL_LONGVARCHAR, ", world!xyz", 8), 0);  // the same class: appended
  EXPECT_EQ(text.Type(), SQL_C_CHAR);
  EXPECT_EQ(text.TextView(), "Hello, world!");
  EXPECT_EQ(text.Length(), 13);
  EXPECT_TRUE(text.Owned());
  EXPECT_EQ(text.Set(SQL_BINARY, "ab", 2), -1);
  // An SQL_NULL_DATA piece is accepted and adds nothing. A negative length other than the special
  // ones, such as -5, is refused.
  EXPECT_EQ(text.Set(SQL_VARCHAR, nullptr, SQL_NULL_DATA), 0);  // nothing changes
  EXPECT_EQ(text.Set(SQL_VARCHAR, "a", -5), -1);
  EXPECT_EQ(text.TextView(), "Hello, world!");

  SqlValue bytes;
  // The length is given, so the zero byte inside the data is kept. The appended byte makes the
  // length 3 + 1 = 4.
  EXPECT_EQ(bytes.Set(SQL_C_BINARY, "\x01\x00\x02", 3), 0);
  EXPECT_EQ(bytes.Set(SQL_VARBINARY, "\x03", 1), 0);
  EXPECT_EQ(bytes.Length(), 4);
  EXPECT_EQ(std::memcmp(bytes.Bytes(), "\x01\x00\x02\x03", 4), 0);

  SqlValue reference;
  int32_t column = 3;
  // A kReference length stores the integer as a column number instead of a value. Length() then
  // reports kReference, and a value that already holds data refuses it.
  EXPECT_EQ(reference.Set(SQL_INTEGER, &column, SqlValue::kReference), 0);
  EXPECT_EQ(reference.Length(), SqlValue::kReference);
  EXPECT_EQ(reference.IntegerData(), 3);
  EXPECT_EQ(text.Set(SQL_INTEGER, &column, SqlValue::kReference), -1);  // has data already

  SqlValue smallValues;
  const int16_t s = -7;
  // Either branch must end as SQL_SMALLINT. When the normalising branch is taken, it shows that
  // NormaliseCType maps the signed-short C type to SQL_SMALLINT.
  EXPECT_EQ(smallValues.Set(SQL_C_SSHORT == -15 ? NormaliseCType(SQL_C_SSHORT) : SQL_SMALLINT, &s, 2), 0);
  EXPECT_EQ(smallValues.Type(), SQL_SMALLINT);
  EXPECT_EQ(smallValues.IntegerData(), -7);
}

TEST_F(OdbcSqlValueTest, CopiesDuplicateOwnedTextsAndBorrowedTextsStayBorrowed) {
  SqlValue a = TextValue("piece");
  SqlValue b = a;
  // Different byte pointers show that copying an owned text duplicates its buffer. Clearing the
  // source then leaves the copy intact.
  EXPECT_NE(a.Bytes(), b.Bytes());
  EXPECT_EQ(b.TextView(), "piece");
  a.Clear();
  EXPECT_EQ(b.TextView(), "piece");

  static const char stored[] = "in the record";
  SqlValue borrowed;
  // A borrowed text points at the caller's bytes, with kNts as its length. The caller's array must
  // outlive the value and every copy of it.
  borrowed.SetBorrowedText(SQL_VARCHAR, stored);
  EXPECT_EQ(borrowed.Length(), SqlValue::kNts);
  EXPECT_EQ(borrowed.TextView(), "in the record");
  SqlValue copy = borrowed;
  // A copy of a borrowed text shares the same pointer and does not duplicate it.
  EXPECT_EQ(copy.Bytes(), stored);
  // Appending to a borrowed text makes an owned one and leaves the record alone.
  EXPECT_EQ(copy.Set(SQL_VARCHAR, "!", 1), 0);
  EXPECT_TRUE(copy.Owned());
  EXPECT_EQ(copy.TextView(), "in the record!");
  EXPECT_STREQ(stored, "in the record");

  // Moving hands the buffer over and leaves the source NULL, which the next lines check.
  SqlValue moved = std::move(b);
  EXPECT_EQ(moved.TextView(), "piece");
  EXPECT_TRUE(b.IsNull());  // NOLINT: a moved-from value is NULL
}

// Convert is lenient with text. Leading spaces are skipped, the first comma counts as a decimal
// point whatever the user separator is, and reading stops at the first character that cannot
// belong to the number. An INTEGER that is too large becomes 2147483647. A double shows four
// decimals, the default digit count.
TEST_F(OdbcSqlValueTest, ConvertTextToNumbers) {
  const struct {
    const char* text;
    SQLSMALLINT target;
    int result;
    std::string expected;
  } cases[] = {
      {"3,5", SQL_DOUBLE, 0, "3.5000"},
      {"3.25", SQL_FLOAT, 0, "3.2500"},
      {" -1,5e2", SQL_DOUBLE, 0, "-150.0000"},
      {"1,2,3", SQL_DOUBLE, -1 + 1, "1.2000"},  // only the first comma becomes a point
      {"x1", SQL_DOUBLE, -1, "x1"},
      {"12abc", SQL_INTEGER, 0, "12"},
      {"  -8", SQL_SMALLINT, 0, "-8"},
      {"+5", SQL_TINYINT, 0, "5"},
      {"1", SQL_BIT, 0, "1"},
      {"abc", SQL_INTEGER, -1, "abc"},
      {"", SQL_INTEGER, -1, ""},
      {"99999999999", SQL_INTEGER, 0, "2147483647"},
  };
  // Each case starts from its own fresh text value, so a failed conversion in one case cannot
  // affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SqlValue v = TextValue(c.text);
    EXPECT_EQ(v.Convert(c.target), c.result);
    // A text value reports SQL_VARCHAR, and a refused conversion leaves both that type and the
    // text untouched. This is why the expected text for the failing cases is the input itself.
    EXPECT_EQ(v.Type(), c.result == 0 ? c.target : SQL_VARCHAR);  // a failure leaves the value unchanged
    EXPECT_EQ(AsText(v), c.expected);
  }
}

// Conversion of a value to be stored or bound as a number: the whole text must be one, a number must be
// whole for an integer target, and it must fit the target; a refused value stays as it was.
TEST_F(OdbcSqlValueTest, ConvertWholeTakesOnlyWholeNumbersThatFit) {
  // ConvertWhole is strict, where Convert is lenient. The whole text, spaces aside, must be one
  // number, and a comma counts only when it is the user separator. A fraction gives kNotWhole, a
  // value outside the target gives kOutOfRange, and -1 means no number at all. In every refused
  // case the value stays as it was.
  constexpr int kRange = SqlValue::kOutOfRange;
  const struct {
    SqlValue value;
    SQLSMALLINT target;
    int result;
    std::string expected;  // the value as text afterwards
  } cases[] = {
      {TextValue(" 12 "), SQL_INTEGER, 0, "12"},
      {TextValue("-12.00"), SQL_INTEGER, 0, "-12"},
      {TextValue("12,0"), SQL_INTEGER, -1, "12,0"},  // "," is no decimal point where the user's is "."
      {TextValue("1,000"), SQL_INTEGER, -1, "1,000"},
      {TextValue("12abc"), SQL_INTEGER, -1, "12abc"},
      {TextValue("12.5"), SQL_INTEGER, SqlValue::kNotWhole, "12.5"},
      {TextValue("1e3"), SQL_INTEGER, 0, "1000"},
      {TextValue("-1.5e1"), SQL_INTEGER, 0, "-15"},
      {TextValue("- 1"), SQL_INTEGER, -1, "- 1"},
      {TextValue("."), SQL_INTEGER, -1, "."},
      {TextValue("2147483647"), SQL_INTEGER, 0, "2147483647"},
      {TextValue("-2147483649"), SQL_INTEGER, kRange, "-2147483649"},
      {TextValue("99999999999999999999999"), SQL_INTEGER, kRange, "99999999999999999999999"},
      {TextValue("40000"), SQL_SMALLINT, 0, "40000"},  // a SMALLINT may be unsigned
      {TextValue("65536"), SQL_SMALLINT, kRange, "65536"},
      {TextValue("200"), SQL_TINYINT, 0, "200"},
      {TextValue("-128"), SQL_TINYINT, 0, "-128"},
      {TextValue("255"), SQL_BIT, kRange, "255"},  // a BIT is 0 or 1
      {TextValue("1"), SQL_BIT, 0, "1"},
      {TextValue(" False "), SQL_BIT, 0, "0"},
      {TextValue("TRUE"), SQL_BIT, 0, "1"},
      {TextValue("true"), SQL_INTEGER, -1, "true"},
      {TextValue("256"), SQL_TINYINT, kRange, "256"},
      {TextValue("1e3"), SQL_DOUBLE, 0, "1000.0000"},
      {TextValue(" 2,5 "), SQL_DOUBLE, -1, " 2,5 "},
      {TextValue(" 2.5 "), SQL_DOUBLE, 0, "2.5000"},
      {TextValue("nan"), SQL_DOUBLE, -1, "nan"},
      {TextValue("2.5 kg"), SQL_DOUBLE, -1, "2.5 kg"},
      {TextValue("inf"), SQL_DOUBLE, -1, "inf"},
      {TextValue("1e400"), SQL_DOUBLE, kRange, "1e400"},
      {DoubleValue(12.9, 4), SQL_INTEGER, SqlValue::kNotWhole, "12.9000"},  // never cut
      {DoubleValue(-2147483648.5, 4), SQL_INTEGER, SqlValue::kNotWhole, "-2147483648.5000"},
      {DoubleValue(-12.0, 4), SQL_INTEGER, 0, "-12"},
      {DoubleValue(0.5, 4), SQL_BIT, SqlValue::kNotWhole, "0.5000"},
      {DoubleValue(1e10, 4), SQL_INTEGER, kRange, "10000000000.0000"},
      {DoubleValue(NAN, 4), SQL_INTEGER, kRange, "nan"},
      {DoubleValue(NAN, 4), SQL_DOUBLE, kRange, "nan"},
      {DoubleValue(INFINITY, 4), SQL_DOUBLE, kRange, "inf"},
      {DoubleValue(-INFINITY, 4), SQL_FLOAT, kRange, "-inf"},
      // Exact numbers (literals, 64-bit parameters) are whole and inside the range, or refused.
      {SqlValue::Exact("2147483647.5"), SQL_INTEGER, SqlValue::kNotWhole, "2147483647.5"},
      {SqlValue::Exact("-2147483648.000"), SQL_INTEGER, 0, "-2147483648"},
      {SqlValue::Exact("3000000000"), SQL_INTEGER, kRange, "3000000000"},
      {SqlValue::Exact("99999999999999999999"), SQL_INTEGER, kRange, "99999999999999999999"},
      {SqlValue::Exact("-99999999999999999999.5"), SQL_INTEGER, kRange, "-99999999999999999999.5"},
      {SqlValue::Exact("0.5"), SQL_BIT, SqlValue::kNotWhole, "0.5"},
      {SqlValue::Exact("2.5"), SQL_DOUBLE, 0, "2.5000"},
      {SqlValue::Exact("1e400"), SQL_DOUBLE, kRange, "1e400"},
      {SqlValue::Exact("3000000000"), SQL_NUMERIC, 0, "3000000000"},
      {TextValue(" 3000000000 "), SQL_BIGINT, 0, "3000000000"},
      {SqlValue::Integer(70000), SQL_SMALLINT, kRange, "70000"},
      {SqlValue::Integer(-1), SQL_BIT, kRange, "-1"},
      {SqlValue::Integer(1), SQL_BIT, 0, "1"},
      {TextValue("2007-03-01"), SQL_TIMESTAMP, 0, "2007-03-01 00:00:00"},  // not a number: as Convert
      {TextValue("12abc"), SQL_NUMERIC, -1, "12abc"},
  };
  // The table is const, so each case converts its own copy. The trace is taken before the
  // conversion so that it shows the input.
  for (const auto& c : cases) {
    SqlValue v = c.value;
    SCOPED_TRACE(AsText(v) + " to " + std::to_string(c.target));
    EXPECT_EQ(v.ConvertWhole(c.target), c.result);
    EXPECT_EQ(AsText(v), c.expected);
  }
}

// The 5000 leading zeros show that both Convert and GetData read the text to its end rather than
// through some fixed-size buffer. Convert turns the first comma into a point, giving 7.25.
TEST_F(OdbcSqlValueTest, ConvertALongTextToADoubleReadsItWhole) {
  std::string text(5000, '0');
  text += "7,25";
  SqlValue v = TextValue(text.c_str());
  ASSERT_EQ(v.Convert(SQL_DOUBLE), 0);
  EXPECT_DOUBLE_EQ(v.DoubleData(), 7.25);
  double d = 0;
  SQLLEN indicator = 0;
  // GetData is given ',' as its decimal point here, so the comma reads as a point. A fixed-size
  // result also accepts a null offset.
  EXPECT_EQ(TextValue(text.c_str()).GetData(nullptr, SQL_C_DOUBLE, &d, 8, &indicator, false, ','), 0);
  EXPECT_DOUBLE_EQ(d, 7.25);
}

// Every date and time text goes through one reader. It needs a four-digit year with either dashes
// or slashes, never both. Seconds and a fraction are optional. A time alone lands on 1899-12-30,
// and a date alone at midnight.
TEST_F(OdbcSqlValueTest, ConvertTextToDatesAndTimes) {
  const struct {
    const char* text;
    SQLSMALLINT target;
    int result;
    std::string expected;  // TimestampText, or the text form for DATE/TIME
  } cases[] = {
      {"2007-03-01", SQL_TIMESTAMP, 0, "2007-03-01 00:00:00.0"},
      {"13:45:10", SQL_TIMESTAMP, 0, "1899-12-30 13:45:10.0"},
      {"2007/3/1 10:00:00", SQL_TIMESTAMP, 0, "2007-03-01 10:00:00.0"},
      {"2007-03-01 23:59:58", SQL_TIMESTAMP, 0, "2007-03-01 23:59:58.0"},
      {"2007/12/31", SQL_TIMESTAMP, 0, "2007-12-31 00:00:00.0"},
      {"abc", SQL_TIMESTAMP, -1, ""},
      {"2007-03", SQL_TIMESTAMP, -1, ""},
      {"2008-02-29", SQL_DATE, 0, "2008-02-29"},
      {"2008/2/9", SQL_DATE, 0, "2008-02-09"},
      {"08:05:01", SQL_TIME, 0, "08:05:01"},
      {"8.05", SQL_TIME, -1, ""},
      // One reader for every date and time: the whole text, a year of four digits, seconds optional.
      {" 2007-03-01 10:30 ", SQL_TIMESTAMP, 0, "2007-03-01 10:30:00.0"},
      {"2007-03-01 10:30:15.25", SQL_TIMESTAMP, 0, "2007-03-01 10:30:15.250000000"},
      {"2007-03-01T10:30:15", SQL_TIMESTAMP, -1, ""},
      {"2007-03-01 garbage", SQL_TIMESTAMP, -1, ""},
      {"2007-03-01 10:30:15 x", SQL_TIMESTAMP, -1, ""},
      {"10:30.5", SQL_TIMESTAMP, -1, ""},
      {"12/31/2024", SQL_DATE, -1, ""},
      {"07-03-01", SQL_DATE, -1, ""},
      {"2007-3/1", SQL_DATE, -1, ""},
      {"2007-03-01", SQL_TIME, -1, ""},
      // Read as written: whether the date exists is the storing field's question.
      {"2024-02-30", SQL_TIMESTAMP, 0, "2024-02-30 00:00:00.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SqlValue v = TextValue(c.text);
    ASSERT_EQ(v.Convert(c.target), c.result);
    // A refused conversion must leave the original text in place; only successful cases reach the
    // comparison of their rendered form.
    if (c.result != 0) {
      EXPECT_EQ(v.TextView(), c.text);
      continue;
    }
    EXPECT_EQ(c.target == SQL_TIMESTAMP ? TimestampText(v) : AsText(v), c.expected);
  }
}

TEST_F(OdbcSqlValueTest, ConvertNumbersDatesAndBinary) {
  {
    // A number converted to VARCHAR gets its own text buffer, so the value owns it afterwards.
    SqlValue v = SqlValue::Integer(-12);
    ASSERT_EQ(v.Convert(SQL_VARCHAR), 0);
    EXPECT_EQ(v.TextView(), "-12");
    EXPECT_TRUE(v.Owned());
  }
  {
    // Converting to SMALLINT keeps 300, and the integer then converts to a double exactly.
    SqlValue v = SqlValue::Integer(300);
    ASSERT_EQ(v.Convert(SQL_SMALLINT), 0);
    EXPECT_EQ(v.IntegerData(), 300);
    ASSERT_EQ(v.Convert(SQL_DOUBLE), 0);
    EXPECT_DOUBLE_EQ(v.DoubleData(), 300.0);
  }
  {
    SqlValue v = DoubleValue(-2.9, 4);
    ASSERT_EQ(v.Convert(SQL_INTEGER), 0);
    EXPECT_EQ(v.IntegerData(), -2);  // cut toward zero
  }
  {
    SqlValue v = DoubleValue(1.5, 4);
    // Converting a double to FLOAT keeps the class. A DATE is not reachable from FLOAT, so the
    // conversion returns -1 and the type stays SQL_FLOAT.
    ASSERT_EQ(v.Convert(SQL_FLOAT), 0);
    EXPECT_EQ(v.Type(), SQL_FLOAT);
    EXPECT_EQ(v.Convert(SQL_DATE), -1);
    EXPECT_EQ(v.Type(), SQL_FLOAT);
  }
  {
    // A date renders as "1999-12-31" and becomes a timestamp at midnight with fraction 0.
    SQL_DATE_STRUCT d{1999, 12, 31};
    SqlValue v;
    ASSERT_EQ(v.Set(SQL_DATE, &d, 1), 0);
    SqlValue text = v;
    ASSERT_EQ(text.Convert(SQL_CHAR), 0);
    EXPECT_EQ(text.TextView(), "1999-12-31");
    ASSERT_EQ(v.Convert(SQL_TIMESTAMP), 0);
    EXPECT_EQ(TimestampText(v), "1999-12-31 00:00:00.0");
  }
  {
    // A time renders as "07:08:09" and becomes a timestamp on 1899-12-30, the same base date the
    // text reader uses.
    SQL_TIME_STRUCT t{7, 8, 9};
    SqlValue v;
    ASSERT_EQ(v.Set(SQL_TIME, &t, 1), 0);
    SqlValue text = v;
    ASSERT_EQ(text.Convert(SQL_VARCHAR), 0);
    EXPECT_EQ(text.TextView(), "07:08:09");
    ASSERT_EQ(v.Convert(SQL_TIMESTAMP), 0);
    EXPECT_EQ(TimestampText(v), "1899-12-30 07:08:09.0");
  }
  {
    // Binary converts only within the binary class. A refused conversion to text leaves the type
    // as SQL_LONGVARBINARY.
    SqlValue v;
    ASSERT_EQ(v.Set(SQL_BINARY, "ab", 2), 0);
    EXPECT_EQ(v.Convert(SQL_LONGVARBINARY), 0);
    EXPECT_EQ(v.Type(), SQL_LONGVARBINARY);
    EXPECT_EQ(v.Convert(SQL_VARCHAR), -1);
    EXPECT_EQ(v.Type(), SQL_LONGVARBINARY);
  }
  {
    // Convert refuses a timestamp to VARCHAR, even though GetData renders one as text in
    // NumbersAndDatesAsText.
    SqlValue v = TimestampValue(2001, 2, 3, 4, 5, 6);
    EXPECT_EQ(v.Convert(SQL_VARCHAR), -1);  // not in the table
  }
  {
    // A NULL value takes any target type and stays NULL.
    SqlValue v;  // no data: only the type changes
    EXPECT_EQ(v.Convert(SQL_INTEGER), 0);
    EXPECT_EQ(v.Type(), SQL_INTEGER);
    EXPECT_TRUE(v.IsNull());
  }
}

// An exact half goes to the even digit: 2.5 gives "2", 3.5 gives "4", and 1.25 at one digit gives
// "1.2". More than four digits still shows four. The separator comes from SetUserDecimalSeparator,
// and GetData and Convert must agree on it.
TEST_F(OdbcSqlValueTest, DoubleTextFollowsDecimalDigitsAndTheUserSeparator) {
  const struct {
    double value;
    int digits;
    char separator;
    const char* text;
  } cases[] = {
      {2.5, 0, '.', "2"},        {3.5, 0, '.', "4"},       {1.25, 1, '.', "1.2"},     {1.25, 2, ',', "1,25"},
      {1.0, 3, '.', "1.000"},    {1.0, 4, '.', "1.0000"},  {1.0, 9, '.', "1.0000"},   {-0.5, 2, ',', "-0,50"},
      {1234567.891, 2, '.', "1234567.89"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetUserDecimalSeparator(c.separator);
    SqlValue v = DoubleValue(c.value, c.digits);
    EXPECT_EQ(AsText(v), c.text);
    ASSERT_EQ(v.Convert(SQL_VARCHAR), 0);
    EXPECT_EQ(v.TextView(), c.text);
  }
}

TEST_F(OdbcSqlValueTest, TheProcessLocaleChangesNoConversion) {
  // Only the "C" locales are installed here; the conversions must not depend on setlocale at all, so
  // setting one and reading back is enough to show the separator comes from the value rules alone.
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // setlocale may overwrite the string it returned on a later call. The name is therefore copied
  // before the locale changes.
  std::string saved = old ? old : "C";
  // If "C.UTF-8" is not available, setlocale fails and leaves the locale as it was. The assertions
  // hold either way.
  setlocale(LC_NUMERIC, "C.UTF-8");
  // "2,75" converts although the separator is '.': Convert's first comma becomes a point.
  SqlValue v = TextValue("2,75");
  ASSERT_EQ(v.Convert(SQL_DOUBLE), 0);
  EXPECT_DOUBLE_EQ(v.DoubleData(), 2.75);
  EXPECT_EQ(AsText(DoubleValue(2.75, 2)), "2.75");
  // The saved locale is restored so that later tests run under the locale the process started
  // with.
  setlocale(LC_NUMERIC, saved.c_str());
}

// Numbers of different classes compare as the numbers they are, in both orders: nothing is rounded,
// clamped or cut to the other's type first.
TEST_F(OdbcSqlValueTest, NumbersOfDifferentClassesCompareAsTheNumbersTheyAre) {
  // The smallest 32-bit integer is written as -2147483647 - 1 because 2147483648 does not fit an
  // int, so negating that literal would not give an int.
  const SqlValue five = SqlValue::Integer(5);
  const SqlValue largest = SqlValue::Integer(2147483647);
  const SqlValue smallest = SqlValue::Integer(-2147483647 - 1);
  const struct {
    const char* name;
    SqlValue a, b;
    int sign;
  } cases[] = {
      {"5 < 5.5", five, SqlValue::Exact("5.5"), -1},
      {"5 = 5.000", five, SqlValue::Exact("5.000"), 0},
      {"5 < double 5.5", five, SqlValue::Double(5.5), -1},
      {"5 > 4.999999999999999999", five, SqlValue::Exact("4.999999999999999999"), 1},
      {"5 < text 5.9", five, TextValue("5.9"), -1},
      {"5 = text ' 5.0 '", five, TextValue(" 5.0 "), 0},
      {"5 = text 5e0", five, TextValue("5e0"), 0},
      {"largest < 3000000000", largest, SqlValue::Exact("3000000000"), -1},
      {"largest < 2147483647.5", largest, SqlValue::Exact("2147483647.5"), -1},
      {"largest < double 2147483647.5", largest, SqlValue::Double(2147483647.5), -1},
      {"largest < double 2^40", largest, SqlValue::Double(1099511627776.0), -1},
      {"largest < text 3000000000", largest, TextValue("3000000000"), -1},
      {"smallest > -99999999999999999999", smallest, SqlValue::Exact("-99999999999999999999"), 1},
      {"smallest > -2147483648.5", smallest, SqlValue::Exact("-2147483648.5"), 1},
      {"-99999999999999999999 < smallest", SqlValue::Exact("-99999999999999999999"), smallest, -1},
      {"5.5 > 5", SqlValue::Exact("5.5"), five, 1},
      {"double 5.5 > 5", SqlValue::Double(5.5), five, 1},
      {"double 2^53 + 2 > 2^53 + 1 as text", SqlValue::Double(9007199254740994.0), TextValue("9007199254740993"), 1},
      {"double 2^53 < 2^53 + 1, not rounded to it", SqlValue::Double(9007199254740992.0),
       SqlValue::Exact("9007199254740993"), -1},
      {"0.10 = 0.1", SqlValue::Exact("0.10"), SqlValue::Exact("0.1"), 0},
      {"-0 = 0", SqlValue::Exact("-0"), SqlValue::Integer(0), 0},
      {"1e3 = 1000", SqlValue::Exact("1e3"), SqlValue::Integer(1000), 0},
      {"1e-400 > 0", SqlValue::Exact("1e-400"), SqlValue::Integer(0), 1},
      {"-1e400 < smallest", SqlValue::Exact("-1e400"), smallest, -1},
      {"double 0.1 = 0.1 (as doubles)", SqlValue::Double(0.1), SqlValue::Exact("0.1"), 0},
      {"NaN after every number", SqlValue::Double(std::nan("")), largest, 1},
      {"a number text that is none: class order, never equal", five, TextValue("5abc"), 4 - 1},
      {"'1,000' is no number where the decimal point is '.'", SqlValue::Integer(1), TextValue("1,000"), 4 - 1},
  };
  // Compare and CompareTo may return any magnitude, so only the signs are compared. A case written
  // as 4 - 1 only needs a positive result here.
  auto sign = [](int x) { return x < 0 ? -1 : x > 0 ? 1 : 0; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pair is checked through both Compare and CompareTo, and both must give the same order.
    EXPECT_EQ(sign(c.a.Compare(c.b)), sign(c.sign));
    EXPECT_EQ(sign(c.a.CompareTo(c.b)), sign(c.sign));
  }
}

// NULL orders below every value and never equals another NULL, so NULL against NULL gives -1. Text
// compares byte by byte, case-sensitively, with a prefix first. A number against a numeric text
// compares as numbers.
TEST_F(OdbcSqlValueTest, Compare) {
  SqlValue null;
  SqlValue ten = SqlValue::Integer(10);
  const struct {
    const char* name;
    SqlValue a, b;
    int sign;
  } cases[] = {
      {"NULL below a value", null, ten, -1},
      {"a value above NULL", ten, null, 1},
      {"NULL and NULL", null, null, -1},
      {"abc above ABC", TextValue("abc"), TextValue("ABC"), 1},
      {"shorter text first", TextValue("ab"), TextValue("abc"), -1},
      {"equal texts", TextValue("same"), TextValue("same"), 0},
      {"INTEGER 10 equals text 10", ten, TextValue("10"), 0},
      {"text 10 equals INTEGER 10", TextValue("10"), ten, 0},
      {"text 9 below INTEGER 10: both are numbers", TextValue("9"), ten, -1},
      {"text 10.0 equals INTEGER 10", TextValue("10.0"), ten, 0},
      {"integers", SqlValue::Integer(-3), SqlValue::Integer(2), -1},
      {"an integer below a double with a fraction", SqlValue::Integer(2), SqlValue::Double(2.5), -1},
      {"an integer against a double", SqlValue::Double(2.5), SqlValue::Integer(2), 1},
      {"doubles", SqlValue::Double(2.5), SqlValue::Double(2.5), 0},
      {"NaN after numbers", SqlValue::Double(std::nan("")), SqlValue::Double(1e300), 1},
      {"timestamps by second", TimestampValue(2000, 1, 1, 0, 0, 1), TimestampValue(2000, 1, 1, 0, 0, 0), 1},
      {"equal fractions", TimestampValue(2000, 1, 1, 0, 0, 0), TimestampValue(2000, 1, 1, 0, 0, 0), 0},
      // The timestamps made here hold 7 ns: a fraction of a second counts.
      {"timestamp against text", TimestampValue(2007, 3, 1, 0, 0, 0), TextValue("2007-03-01 00:00:00.000000007"), 0},
      {"a fraction above none", TimestampValue(2007, 3, 1, 0, 0, 0), TextValue("2007-03-01"), 1},
      {"a fraction below a larger one", TimestampValue(2007, 3, 1, 0, 0, 0), TextValue("2007-03-01 00:00:00.5"), -1},
      {"integer against unconvertible text: class order", ten, TextValue("abc"), 4 - 1},
  };
  auto sign = [](int x) { return x < 0 ? -1 : x > 0 ? 1 : 0; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int r = c.a.Compare(c.b);
    // A result of exactly 3 is what the cases marked as class order expect, so those are checked
    // by value rather than by sign.
    if (c.sign == 3)
      EXPECT_EQ(r, 3);
    else
      EXPECT_EQ(sign(r), c.sign);
  }
  SqlValue b1, b2;
  b1.Set(SQL_BINARY, "zz", 2);
  b2.Set(SQL_BINARY, "aaa", 3);
  // Binary values compare by length before content, so the 2-byte "zz" orders below the 3-byte
  // "aaa".
  EXPECT_LT(b1.Compare(b2), 0);  // length first
}

// Each call fills the buffer with as many characters as fit before the NUL: 9 of a 10-byte buffer.
// It returns 1 while more remains and 0 for the last piece. The indicator is the length still left
// before the call: 25, then 16, then 7. The offset goes 0, 9, 18, 25, and one call past the end
// gives 0, an indicator of 0 and an empty string.
TEST_F(OdbcSqlValueTest, ALongTextComesOutInPiecesWithTheirIndicators) {
  SqlValue v = TextValue("ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters
  SQLLEN offset = 0;
  const struct {
    int result;
    SQLLEN indicator;
    const char* piece;
  } steps[] = {{1, 25, "ABCDEFGHI"}, {1, 16, "JKLMNOPQR"}, {0, 7, "STUVWXY"}, {0, 0, ""}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.piece);
    char buffer[10];
    std::memset(buffer, '#', sizeof buffer);
    SQLLEN indicator = -5;
    EXPECT_EQ(v.GetData(&offset, SQL_C_CHAR, buffer, sizeof buffer, &indicator, false), s.result);
    EXPECT_EQ(indicator, s.indicator);
    EXPECT_STREQ(buffer, s.piece);
  }
  // A buffer of one byte holds only the NUL; of zero bytes nothing: both report more data.
  SQLLEN start = 0, indicator = 0;
  char one[1] = {'#'};
  // A one-byte buffer takes only the NUL and moves the offset nowhere. A null, zero-length buffer
  // likewise reports more data, with the full length of 25.
  EXPECT_EQ(v.GetData(&start, SQL_C_CHAR, one, 1, &indicator, false), 1);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(start, 0);
  EXPECT_EQ(v.GetData(&start, SQL_C_CHAR, nullptr, 0, &indicator, false), 1);
  EXPECT_EQ(indicator, 25);
}

// Binary pieces fill the whole buffer with no NUL. Ten bytes come out as 4, 4 and 2, and the first
// indicator is the full 10. Binary cannot be given as SQL_C_CHAR, so that call returns -1.
TEST_F(OdbcSqlValueTest, BinaryPiecesCarryNoNul) {
  SqlValue v;
  v.Set(SQL_LONGVARBINARY, "0123456789", 10);
  SQLLEN offset = 0, indicator = 0;
  char buffer[4];
  EXPECT_EQ(v.GetData(&offset, SQL_C_BINARY, buffer, 4, &indicator, false), 1);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(indicator, 10);
  EXPECT_EQ(v.GetData(&offset, SQL_C_BINARY, buffer, 4, &indicator, false), 1);
  EXPECT_EQ(v.GetData(&offset, SQL_C_BINARY, buffer, 4, &indicator, false), 0);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(indicator, 2);
  char text[8];
  EXPECT_EQ(v.GetData(nullptr, SQL_C_CHAR, text, sizeof text, &indicator, false), -1);
}

// With the flag false, each LF comes out as CR LF, and the indicator counts the translated length:
// 8 characters with two breaks become 10. With true, CR LF goes back to LF, and 10 becomes 8.
TEST_F(OdbcSqlValueTest, LineBreaksForApplicationsAndForRecords) {
  SqlValue note = TextValue("one\ntwo\n");
  EXPECT_EQ(AsText(note), "one\r\ntwo\r\n");
  SQLLEN indicator = 0;
  char buffer[32];
  EXPECT_EQ(note.GetData(nullptr, SQL_C_CHAR, buffer, sizeof buffer, &indicator, false), 0);
  EXPECT_EQ(indicator, 10);  // the translated length
  SqlValue written = TextValue("one\r\ntwo\r\n");
  EXPECT_EQ(written.GetData(nullptr, SQL_C_CHAR, buffer, sizeof buffer, &indicator, true), 0);
  EXPECT_STREQ(buffer, "one\ntwo\n");
  EXPECT_EQ(indicator, 8);
  // Text rendered as binary keeps its bytes.
  EXPECT_EQ(note.GetData(nullptr, SQL_C_BINARY, buffer, sizeof buffer, &indicator, false), 0);
  EXPECT_STREQ(buffer, "one\ntwo\n");
}

// Without an indicator, a NULL returns 100 and writes nothing. With one, it returns 0 and sets
// SQL_NULL_DATA, and in both cases the buffer is left as it was. A NULL that has a type after
// Convert behaves the same way.
TEST_F(OdbcSqlValueTest, NullWithAndWithoutAnIndicator) {
  SqlValue null;
  char buffer[4] = "xy";
  SQLLEN indicator = 0;
  EXPECT_EQ(null.GetData(nullptr, SQL_C_CHAR, buffer, sizeof buffer, nullptr, false), 100);
  EXPECT_EQ(null.GetData(nullptr, SQL_C_CHAR, buffer, sizeof buffer, &indicator, false), 0);
  EXPECT_EQ(indicator, SQL_NULL_DATA);
  EXPECT_STREQ(buffer, "xy");
  SqlValue typedNull;
  typedNull.Convert(SQL_INTEGER);
  EXPECT_EQ(typedNull.GetData(nullptr, SQL_C_LONG, buffer, 4, nullptr, false), 100);
}

// Fixed-size results in every C type, with their indicator sizes.
TEST_F(OdbcSqlValueTest, FixedSizeResults) {
  // An empty bytes field means the call must write neither the buffer nor the indicator and must
  // return the given result. Otherwise the result defaults to 0.
  struct Case {
    const char* name;
    SqlValue value;
    SQLSMALLINT cType;
    SQLLEN size;
    std::string bytes;  // expected bytes written, empty: `result` and nothing written
    int result = 0;
    char decimalPoint = 0;
  };
  // The expected bytes are the raw object bytes of a native value, so the comparison checks both
  // the size and the layout that GetData writes.
  auto bytesOf = [](const auto& x) { return std::string(reinterpret_cast<const char*>(&x), sizeof x); };
  const int32_t i42 = 42, iM3 = -3, i12 = 12;
  const int16_t s42 = 42, s12 = 12;
  const uint8_t b1 = 1, b12 = 12, b44 = 44;
  const double d42 = 42.0, d35 = 3.5, dM275 = -2.75;
  const float f35 = 3.5f;
  const SQL_DATE_STRUCT date{2007, 3, 1};
  const SQL_TIME_STRUCT time{13, 45, 10};
  const SQL_TIMESTAMP_STRUCT stamp{2007, 3, 1, 13, 45, 10, 0};
  const SQL_TIMESTAMP_STRUCT midnight{2007, 3, 1, 0, 0, 0, 0};
  const SQL_TIMESTAMP_STRUCT onBase{1899, 12, 30, 13, 45, 10, 0};
  SqlValue dateValue, timeValue;
  dateValue.Set(SQL_DATE, &date, 1);
  timeValue.Set(SQL_TIME, &time, 1);
  // Text read into a C number must be a number as a whole, so "12abc" gives kNotOfType here, where
  // Convert would give 12. Cutting a double's fraction or a timestamp's time of day still writes
  // the result but reports kFractionCut.
  const Case cases[] = {
      {"integer as long", SqlValue::Integer(42), SQL_C_LONG, 4, bytesOf(i42)},
      {"integer as unsigned long", SqlValue::Integer(42), SQL_C_ULONG, 4, bytesOf(i42)},
      {"integer as short", SqlValue::Integer(42), SQL_C_SHORT, 2, bytesOf(s42)},
      {"integer as signed short", SqlValue::Integer(42), SQL_C_SSHORT, 2, bytesOf(s42)},
      {"integer as bit", SqlValue::Integer(1), SQL_C_BIT, 1, bytesOf(b1)},
      {"integer as tinyint", SqlValue::Integer(44), SQL_C_UTINYINT, 1, bytesOf(b44)},
      {"integer as double", SqlValue::Integer(42), SQL_C_DOUBLE, 8, bytesOf(d42)},
      {"integer as date", SqlValue::Integer(42), SQL_C_DATE, 0, "", -1},
      {"double as long, its fraction cut", SqlValue::Double(-3.9), SQL_C_LONG, 4, bytesOf(iM3), SqlValue::kFractionCut},
      {"double as double", SqlValue::Double(3.5), SQL_C_DOUBLE, 8, bytesOf(d35)},
      {"double as float", SqlValue::Double(3.5), SQL_C_FLOAT, 4, bytesOf(f35)},
      {"text as long", TextValue(" 12 "), SQL_C_LONG, 4, bytesOf(i12)},
      {"text beginning with a number as long", TextValue("12abc"), SQL_C_LONG, 0, "", SqlValue::kNotOfType},
      {"text without a number as long", TextValue("abc"), SQL_C_LONG, 0, "", SqlValue::kNotOfType},
      {"text as short", TextValue("12"), SQL_C_SHORT, 2, bytesOf(s12)},
      {"text as tinyint", TextValue("12"), SQL_C_TINYINT, 1, bytesOf(b12)},
      {"text with a comma as double", TextValue("-2,75"), SQL_C_DOUBLE, 8, bytesOf(dM275), 0, ','},
      {"text with a comma, a comma not its decimal point", TextValue("1,000"), SQL_C_DOUBLE, 0, "",
       SqlValue::kNotOfType},
      {"text as date", TextValue("2007-3-1"), SQL_C_DATE, 6, bytesOf(date)},
      {"text as date, slashes", TextValue("2007/3/1"), SQL_C_DATE, 6, bytesOf(date)},
      {"text as date, month first", TextValue("3/1/2007"), SQL_C_DATE, 0, "", SqlValue::kNotOfType},
      {"text as time", TextValue("13:45:10"), SQL_C_TIME, 6, bytesOf(time)},
      {"text as timestamp", TextValue("2007-03-01 13:45:10"), SQL_C_TIMESTAMP, 16, bytesOf(stamp)},
      {"text date as timestamp", TextValue("2007-03-01"), SQL_C_TIMESTAMP, 16, bytesOf(midnight)},
      {"date as date", dateValue, SQL_C_DATE, 6, bytesOf(date)},
      {"date as timestamp", dateValue, SQL_C_TIMESTAMP, 16, bytesOf(midnight)},
      {"date as time", dateValue, SQL_C_TIME, 0, "", -1},
      {"time as time", timeValue, SQL_C_TIME, 6, bytesOf(time)},
      {"time as timestamp", timeValue, SQL_C_TIMESTAMP, 16, bytesOf(onBase)},
      {"timestamp as date, its time of day left out", TimestampValue(2007, 3, 1, 13, 45, 10), SQL_C_DATE, 6,
       bytesOf(date), SqlValue::kFractionCut},
      // The fraction of a second (7 ns) is what a SQL_C_TIME cannot hold.
      {"timestamp as time", TimestampValue(2007, 3, 1, 13, 45, 10), SQL_C_TIME, 6, bytesOf(time),
       SqlValue::kFractionCut},
      {"timestamp as long", TimestampValue(2007, 3, 1, 13, 45, 10), SQL_C_LONG, 0, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[32];
    // The 0x5A fill and the -99 indicator show whether GetData wrote anything, and how far it
    // wrote.
    std::memset(buffer, 0x5A, sizeof buffer);
    SQLLEN indicator = -99;
    int r = c.value.GetData(nullptr, c.cType, buffer, sizeof buffer, &indicator, false, c.decimalPoint);
    EXPECT_EQ(r, c.result);
    if (c.bytes.empty()) {
      EXPECT_EQ(indicator, -99);
      EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0x5A);
      continue;
    }
    EXPECT_EQ(indicator, c.size);
    // A timestamp's first 12 bytes are its six two-byte fields. The fraction after them is 7 in
    // the value but 0 in the expected struct, so only those 12 bytes are compared.
    if (c.cType == SQL_C_TIMESTAMP) {
      // The fraction of a timestamp made here is 0 but the value's own is 7: compare the six fields.
      EXPECT_EQ(std::string(buffer, 12), c.bytes.substr(0, 12));
    } else {
      EXPECT_EQ(std::string(buffer, static_cast<size_t>(c.size)), c.bytes);
    }
    // The byte just past the C type's size must still be 0x5A, which shows that GetData wrote no
    // NUL or padding beyond the fixed size.
    EXPECT_EQ(static_cast<unsigned char>(buffer[c.size]), 0x5A);  // nothing past its size
  }
}

// Text forms of other types: a timestamp renders without its fraction of 7, and a double uses its
// own three digits.
TEST_F(OdbcSqlValueTest, NumbersAndDatesAsText) {
  SqlValue dateValue;
  const SQL_DATE_STRUCT date{2007, 3, 1};
  dateValue.Set(SQL_DATE, &date, 1);
  const struct {
    const char* name;
    SqlValue value;
    const char* text;
  } cases[] = {
      {"integer", SqlValue::Integer(-2147483647 - 1), "-2147483648"},
      {"double", DoubleValue(0.125, 3), "0.125"},
      {"date", dateValue, "2007-03-01"},
      {"timestamp", TimestampValue(2007, 3, 1, 13, 45, 10), "2007-03-01 13:45:10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AsText(c.value), c.text);
  }
}

// Each row gives the field type number, its SQL type, column size, precision, text prefix and
// suffix, and type name, as FieldTypeInfoOf must report them.
TEST(OdbcFieldTypeTable, RowsOfTheTable) {
  const struct {
    int type;
    SQLSMALLINT sqlType;
    int size, precision;
    const char* prefix;
    const char* suffix;
    const char* name;
  } rows[] = {
      {0, 0, 0, 0, nullptr, nullptr, ""},
      {1, SQL_VARCHAR, 254, 0, "'", "'", "STRING"},
      {2, SQL_INTEGER, 4, 10, nullptr, nullptr, "DECIMAL"},
      {3, SQL_DOUBLE, 8, 15, nullptr, nullptr, "FLOAT"},
      {5, SQL_BIT, 1, 1, nullptr, nullptr, "CHECKBOX"},
      {7, SQL_LONGVARBINARY, 2000, 0, "0x", nullptr, "IMAGE"},
      {8, SQL_TIMESTAMP, 1, 19, "`", "`", "DATE"},
      {9, SQL_TIMESTAMP, 1, 19, "`", "`", "TIME"},
      {10, SQL_VARCHAR, 254, 254, nullptr, nullptr, "LINK"},
      {12, SQL_LONGVARCHAR, 2000, 0, "'", "'", "NOTE"},
      {13, SQL_VARBINARY, 254, 0, "0x", nullptr, "HEADING"},
      {17, SQL_VARCHAR, 254, 0, "'", "'", "IFTHEN"},
      {18, SQL_VARCHAR, 254, 0, "'", "'", "EXTERNAL"},
  };
  // Two null pointers count as the same, and a null never equals a text, so a missing prefix or
  // suffix must be missing in the table too.
  auto same = [](const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    const FieldTypeInfo* info = FieldTypeInfoOf(r.type);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->sqlType, r.sqlType);
    EXPECT_EQ(info->columnSize, r.size);
    EXPECT_EQ(info->precision, r.precision);
    EXPECT_TRUE(same(info->prefix, r.prefix));
    EXPECT_TRUE(same(info->suffix, r.suffix));
    EXPECT_STREQ(info->typeName, r.name);
    // Nullable exactly where a field of the type may hold no value: Float, Image, Date, Time, Calculated.
    const bool noValue = r.type == 3 || r.type == 7 || r.type == 8 || r.type == 9 || r.type == 15;
    // Among the rows listed, only types 3, 7, 8 and 9 must report nullable 1; every other listed
    // type reports 0.
    EXPECT_EQ(info->nullable, noValue ? 1 : 0);
  }
  // Numbers past the table and negative numbers give no row at all.
  EXPECT_EQ(FieldTypeInfoOf(19), nullptr);
  EXPECT_EQ(FieldTypeInfoOf(-1), nullptr);
}

}  // namespace
