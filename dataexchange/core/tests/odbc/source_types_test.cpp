// Every column type a source describes comes into a database as the values it holds, or the import says
// which column it cannot take and why. The SQL types are the ones the ODBC headers define (and the codes
// older drivers give); the sources are SQLite (whose driver describes a column of a type it does not know
// as a text of size 0) and the suite's PostgreSQL server.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <cinttypes>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "exchange_odbc_support.h"

namespace exchange_test {
namespace {

using corvalin::kFieldCheckBox;
using corvalin::kFieldDate;
using corvalin::kFieldFloat;
using corvalin::kFieldInteger;
using corvalin::kFieldNote;
using corvalin::kFieldNotUsed;
using corvalin::kFieldText;
using corvalin::kFieldTime;

// ---- Every SQL type code ----

// What a new database makes of a column of each SQL type the headers define: the field type (with the
// decimals of a Float), or "refused" with the import's result.
struct TypeCase {
  int16_t sqlType;
  const char* name;
  int fieldType;  // kFieldNotUsed: refused
  int fieldSize;  // a Float's decimals; a Text's length (the column's size 20 + 1 given below)
  int refusal;    // the result of a refused column
};

const std::vector<TypeCase>& HeaderTypes() {
  static const std::vector<TypeCase> cases = {
      {SQL_UNKNOWN_TYPE, "SQL_UNKNOWN_TYPE", kFieldNotUsed, 0, kResultUnsupportedColumn},
      {SQL_CHAR, "SQL_CHAR", kFieldText, 21, 0},
      {SQL_NUMERIC, "SQL_NUMERIC", kFieldFloat, 4, 0},
      {SQL_DECIMAL, "SQL_DECIMAL", kFieldFloat, 4, 0},
      {SQL_INTEGER, "SQL_INTEGER", kFieldInteger, 0, 0},
      {SQL_SMALLINT, "SQL_SMALLINT", kFieldInteger, 0, 0},
      {SQL_FLOAT, "SQL_FLOAT", kFieldFloat, 4, 0},
      {SQL_REAL, "SQL_REAL", kFieldFloat, 4, 0},
      {SQL_DOUBLE, "SQL_DOUBLE", kFieldFloat, 4, 0},
      {SQL_DATE, "SQL_DATE (SQL_DATETIME)", kFieldDate, 0, 0},
      {SQL_TIME, "SQL_TIME (SQL_INTERVAL)", kFieldTime, 0, 0},
      {SQL_TIMESTAMP, "SQL_TIMESTAMP", kFieldDate, 0, 0},
      {SQL_VARCHAR, "SQL_VARCHAR", kFieldText, 21, 0},
      {SQL_TYPE_DATE, "SQL_TYPE_DATE", kFieldDate, 0, 0},
      {SQL_TYPE_TIME, "SQL_TYPE_TIME", kFieldTime, 0, 0},
      {SQL_TYPE_TIMESTAMP, "SQL_TYPE_TIMESTAMP", kFieldDate, 0, 0},
      {SQL_LONGVARCHAR, "SQL_LONGVARCHAR", kFieldNote, 0, 0},
      {SQL_BINARY, "SQL_BINARY", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_VARBINARY, "SQL_VARBINARY", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_LONGVARBINARY, "SQL_LONGVARBINARY", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_BIGINT, "SQL_BIGINT", kFieldFloat, 0, 0},
      {SQL_TINYINT, "SQL_TINYINT", kFieldInteger, 0, 0},
      {SQL_BIT, "SQL_BIT", kFieldCheckBox, 0, 0},
      {SQL_WCHAR, "SQL_WCHAR", kFieldText, 21, 0},
      {SQL_WVARCHAR, "SQL_WVARCHAR", kFieldText, 21, 0},
      {SQL_WLONGVARCHAR, "SQL_WLONGVARCHAR", kFieldNote, 0, 0},
      {SQL_GUID, "SQL_GUID", kFieldText, 36, 0},
      {SQL_INTERVAL_YEAR, "SQL_INTERVAL_YEAR", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_MONTH, "SQL_INTERVAL_MONTH", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_DAY, "SQL_INTERVAL_DAY", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_HOUR, "SQL_INTERVAL_HOUR", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_MINUTE, "SQL_INTERVAL_MINUTE", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_SECOND, "SQL_INTERVAL_SECOND", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_YEAR_TO_MONTH, "SQL_INTERVAL_YEAR_TO_MONTH", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_DAY_TO_HOUR, "SQL_INTERVAL_DAY_TO_HOUR", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_DAY_TO_MINUTE, "SQL_INTERVAL_DAY_TO_MINUTE", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_DAY_TO_SECOND, "SQL_INTERVAL_DAY_TO_SECOND", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_HOUR_TO_MINUTE, "SQL_INTERVAL_HOUR_TO_MINUTE", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_HOUR_TO_SECOND, "SQL_INTERVAL_HOUR_TO_SECOND", kFieldNotUsed, 0, kResultNoColumn},
      {SQL_INTERVAL_MINUTE_TO_SECOND, "SQL_INTERVAL_MINUTE_TO_SECOND", kFieldNotUsed, 0, kResultNoColumn},
      // The codes of ODBC 2 drivers: intervals (-80 to -92) and wide texts (-95 to -97).
      {-80, "ODBC 2 interval year", kFieldNotUsed, 0, kResultNoColumn},
      {-92, "ODBC 2 interval minute to second", kFieldNotUsed, 0, kResultNoColumn},
      {-95, "ODBC 2 SQL_UNICODE", kFieldText, 21, 0},
      {-96, "ODBC 2 SQL_UNICODE_VARCHAR", kFieldText, 21, 0},
      {-97, "ODBC 2 SQL_UNICODE_LONGVARCHAR", kFieldNote, 0, 0},
      // The C type codes some drivers give integers of other widths as.
      {SQL_C_SSHORT, "SQL_C_SSHORT", kFieldInteger, 0, 0},
      {SQL_C_SLONG, "SQL_C_SLONG", kFieldInteger, 0, 0},
      {SQL_C_USHORT, "SQL_C_USHORT", kFieldInteger, 0, 0},
      {SQL_C_ULONG, "SQL_C_ULONG", kFieldInteger, 0, 0},
      {SQL_C_SBIGINT, "SQL_C_SBIGINT", kFieldFloat, 0, 0},
      {SQL_C_STINYINT, "SQL_C_STINYINT", kFieldInteger, 0, 0},
      {SQL_C_UBIGINT, "SQL_C_UBIGINT", kFieldFloat, 0, 0},
      {SQL_C_UTINYINT, "SQL_C_UTINYINT", kFieldInteger, 0, 0},
      // Types of later ODBC versions and of single drivers: times with a zone, SQL Server's own.
      {94, "time with time zone", kFieldNotUsed, 0, kResultUnsupportedColumn},
      {95, "timestamp with time zone", kFieldNotUsed, 0, kResultUnsupportedColumn},
      {-150, "SQL Server sql_variant", kFieldNotUsed, 0, kResultUnsupportedColumn},
      {-152, "SQL Server xml", kFieldNotUsed, 0, kResultUnsupportedColumn},
      {-154, "SQL Server time", kFieldNotUsed, 0, kResultUnsupportedColumn},
      {-155, "SQL Server datetimeoffset", kFieldNotUsed, 0, kResultUnsupportedColumn},
  };
  return cases;
}

struct Described {
  int result = 0;
  std::string error;
  int16_t readAs = 0;
  int fieldType = kFieldNotUsed;
  int fieldSize = 0;
};

// What the import makes of a column "V" of the type: its binding, its field in a new database.
Described Describe(int16_t sqlType) {
  OdbcConverter converter;
  ColumnBinding binding;
  binding.column.name = "V";
  binding.column.typeName = "vtype";
  binding.column.sqlType = sqlType;
  binding.column.size = 21;
  binding.column.fieldIndex = 0;
  SQLUSMALLINT number = 1;
  Described d;
  d.result = converter.BindColumnBuffer(SQL_NULL_HSTMT, &number, binding);
  d.error = converter.LastError();
  d.readAs = binding.bufferType;
  FieldDescriptionList descriptions;
  ColumnToFieldDescription(descriptions, binding.column, false);
  d.fieldType = descriptions.fields[0].type;
  d.fieldSize = descriptions.fields[0].size;
  return d;
}

// The C types the import reads a value as (ColumnValueText, ReadFetchedNumber).
bool ReadType(int16_t cType) {
  switch (cType) {
    case SQL_C_CHAR: case SQL_C_WCHAR: case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_SHORT:
    case SQL_C_SSHORT: case SQL_C_USHORT: case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_TINYINT:
    case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_BIT: case SQL_C_FLOAT: case SQL_C_DOUBLE:
    case SQL_C_DATE: case SQL_C_TYPE_DATE: case SQL_C_TIME: case SQL_C_TYPE_TIME: case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

TEST(SourceColumnTypes, EveryTypeOfTheHeadersIsReadOrRefusedByName) {
  for (const TypeCase& c : HeaderTypes()) {
    SCOPED_TRACE(c.name);
    const Described d = Describe(c.sqlType);
    if (c.fieldType == kFieldNotUsed) {
      EXPECT_EQ(d.result, c.refusal);
      EXPECT_EQ(d.fieldType, kFieldNotUsed);
      EXPECT_NE(d.error.find("The column \"V\""), std::string::npos) << d.error;
      EXPECT_NE(d.error.find("SQL type " + std::to_string(c.sqlType)), std::string::npos) << d.error;
      continue;
    }
    EXPECT_EQ(d.result, 0) << d.error;
    EXPECT_TRUE(ReadType(d.readAs)) << d.readAs;
    EXPECT_EQ(d.fieldType, c.fieldType);
    if (c.fieldType == kFieldFloat || c.fieldType == kFieldText) EXPECT_EQ(d.fieldSize, c.fieldSize);
  }
}

// Every other code, whatever a driver gives: a column is read into a field it makes, or refused with a
// sentence naming it and its type, never bound without a field or given a field it is not read into.
TEST(SourceColumnTypes, EveryCodeIsReadIntoItsFieldOrRefused) {
  for (int type = -200; type <= 200; ++type) {
    SCOPED_TRACE(type);
    const Described d = Describe(static_cast<int16_t>(type));
    if (d.result == 0) {
      EXPECT_NE(d.fieldType, kFieldNotUsed);
      EXPECT_TRUE(ReadType(d.readAs)) << d.readAs;
    } else {
      EXPECT_TRUE(d.result == kResultNoColumn || d.result == kResultUnsupportedColumn) << d.result;
      EXPECT_EQ(d.fieldType, kFieldNotUsed);
      EXPECT_NE(d.error.find("The column \"V\""), std::string::npos) << d.error;
      EXPECT_NE(d.error.find(std::to_string(type)), std::string::npos) << d.error;
    }
  }
}

// ---- Through the real sources ----

class SourceTypesTest : public ExchangeOdbcTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ExchangeOdbcTest::SetUp();
    if (OdbcTestSources::SkipWithout(GetParam())) GTEST_SKIP();
  }
  bool Lite() const { return GetParam() == OdbcTestSources::kSqlite; }
};

// One column of a declared type holding one value, imported into a new database.
struct ColumnCase {
  const char* liteType;  // nullptr: not on SQLite
  const char* pgType;    // nullptr: not on PostgreSQL
  const char* value;     // the SQL literal
  const char* stored;    // the field's text; "!" refused naming row 1 and column "V"; "#" refused as binary
                         // data, "%" as a text holding a NUL, naming the column
};

struct Imported {
  int result = 0;
  std::string error, warning;
  std::vector<std::vector<std::string>> texts;
  int fieldType = kFieldNotUsed;
  int fieldLength = 0;
};

// A table "Typed" of one column "V" of the type, holding a row of each value (SQL literals), imported
// into a new database.
Imported ImportRows(const std::string& source, const std::string& type, const std::vector<std::string>& values,
                    const std::string& path) {
  Imported out;
  std::vector<std::string> statements = {"drop table if exists \"Typed\"",
                                         "create table \"Typed\" (\"V\" " + type + ")"};
  for (const std::string& value : values) statements.push_back("insert into \"Typed\" values (" + value + ")");
  const std::string made = OdbcTestSources::Execute(source, statements);
  if (!made.empty()) {
    out.error = made;
    out.result = -1;
    return out;
  }
  std::filesystem::remove(path);
  OdbcConverter converter;
  out.result = converter.ImportAllColumns("Typed", path, source, "Typed", "", 0);
  out.error = converter.LastError();
  out.warning = converter.LastWarning();
  if (std::filesystem::exists(path)) {
    out.texts = AllTexts(path);
    auto db = ExchangeOdbcTest::OpenDatabase(path);
    if (db) {
      out.fieldType = db->GetInfo().fields[0].type;
      out.fieldLength = db->GetInfo().fields[0].length;
    }
  }
  return out;
}

Imported ImportOne(const std::string& source, const std::string& type, const std::string& value,
                   const std::string& path) {
  return ImportRows(source, type, {value}, path);
}

TEST_P(SourceTypesTest, EachColumnTypeArrivesAsItsValueOrIsRefused) {
  const std::vector<ColumnCase> cases = {
      // 64-bit integers: the number as it is where its text has at most 14 characters.
      {"bigint", "bigint", "5000000000", "5000000000"},
      {"bigint", "bigint", "-5000000000", "-5000000000"},
      {"bigint", "bigint", "99999999999999", "99999999999999"},
      {"bigint", "bigint", "-9999999999999", "-9999999999999"},
      {"bigint", "bigint", "0", "0"},
      {"bigint", "bigint", "123456789012345", "!"},
      {"bigint", "bigint", "-12345678901234", "!"},
      // A longer number is refused even where a shorter text with an exponent would be the very number:
      // that is no form a Float field stores.
      {"bigint", "bigint", "100000000000000", "!"},
      {"bigint", "bigint", "-4200000000000000000", "!"},
      {"bigint", "bigint", "9223372036854775807", "!"},
      {"bigint", "bigint", "-9223372036854775808", "!"},
      {"int8", "int8", "4294967296", "4294967296"},
      {"unsigned big int", nullptr, "12345678901234", "12345678901234"},
      {nullptr, "bigserial", "default", "1"},
      // Decimal numbers, with the column's places (up to 4).
      {"decimal(10,2)", "decimal(10,2)", "12345678.90", "12345678.90"},
      {"decimal(10,2)", "decimal(10,2)", "-0.05", "-0.05"},
      {"numeric(10,2)", "numeric(10,2)", "99999999.99", "99999999.99"},
      {"numeric(12,6)", "numeric(12,6)", "123.456789", "~123.4568"},
      {"numeric(20,0)", "numeric(20,0)", "-42", "-42"},
      // Without declared places, the places the values need (up to 4), as few as let them fit.
      {"numeric", "numeric", "1.005", "1.005"},
      {"numeric", "numeric", "123456789012.5", "123456789012.5"},
      {"numeric", "numeric", "-1234567890123", "-1234567890123"},
      {nullptr, "numeric", "0.000000000000000000000000000001", "~0.0000"},
      {nullptr, "numeric(30,0)", "123456789012345678901234567890", "!"},
      {nullptr, "numeric(20,0)", "12345678901234", "12345678901234"},
      // SQLite's columns of no declared type, or a type its driver does not know: sized by what they hold.
      {"", nullptr, "'hello world'", "hello world"},
      {"", nullptr, "1.005", "1.005"},
      {"", nullptr, "5000000000", "5000000000"},
      {"varchar", nullptr, "'a text longer than one character'", "a text longer than one character"},
      {"clob", nullptr, "'note'", "note"},
      {"money", nullptr, "'12.50 EUR'", "12.50 EUR"},
      {"uuid", nullptr, "'4b0c1e7e-3a4f-4c6b-9a4e-0d2f1c3b5a69'", "4b0c1e7e-3a4f-4c6b-9a4e-0d2f1c3b5a69"},
      // SQLite keeps any text in a date or time column: the dates and times it writes arrive, an empty
      // text is no value, any other text is refused naming it.
      {"date", nullptr, "'2024-02-29'", "2024-02-29"},
      {"date", nullptr, "' 2001-01-01 '", "2001-01-01"},
      {"date", nullptr, "''", "NO DATE"},
      {"date", nullptr, "'2024-02-30'", "!"},
      {"date", nullptr, "'2023-02-29'", "!"},
      {"date", nullptr, "'garbage'", "!"},
      {"date", nullptr, "'2024-02-29T10:00:00+02:00'", "!"},
      {"date", nullptr, "20240229", "!"},
      {"time", nullptr, "'12:30:45'", "12:30:45"},
      {"time", nullptr, "'07:05'", "07:05:00"},
      {"time", nullptr, "''", "No Time"},
      {"time", nullptr, "'25:00:00'", "!"},
      {"time", nullptr, "'12:00:00.5'", "~12:00:00"},
      {"time", nullptr, "'noon'", "!"},
      // A time's fraction of a second is left out with a word; a time of 24:00 is none of the day.
      {nullptr, "time", "'23:59:59.999'", "~23:59:59"},
      {nullptr, "time", "'12:30:45'", "12:30:45"},
      {nullptr, "time(0)", "'08:00:00'", "08:00:00"},
      {nullptr, "time", "NULL", "No Time"},
      {nullptr, "time", "'24:00:00'", "!"},
      // A truth value: 0 or 1, true or false; any other value is refused, as the driver refuses it.
      {"boolean", nullptr, "1", "1"},
      {"boolean", nullptr, "0", "0"},
      {nullptr, "boolean", "false", "0"},
      {"boolean", "boolean", "'true'", "1"},
      {"boolean", nullptr, "'FALSE'", "0"},
      {"boolean", nullptr, "''", "0"},
      {"boolean", "boolean", "NULL", "0"},
      {"boolean", nullptr, "'yes'", "!"},
      {"boolean", nullptr, "2", "!"},
      {"boolean", nullptr, "0.5", "!"},
      {"bit", nullptr, "'abc'", "!"},
      // A text holding a NUL, which ends a text in a database file: refused, never cut at it.
      {"text", nullptr, "'a' || char(0) || 'b'", "%"},
      {"varchar(20)", nullptr, "'a' || char(0) || 'b'", "%"},
      {"", nullptr, "'a' || char(0) || 'b'", "%"},
      {nullptr, "text", "'a' || chr(1) || 'b'", "a\x01" "b"},
      // A blob, which SQLite keeps in a column of any type: binary data, refused naming the column.
      {"", nullptr, "x'41'", "#"},
      {"text", nullptr, "x'00ff'", "#"},
      {"varchar(10)", nullptr, "x'41'", "#"},
      // A text of a declared length is that long, in a Text field of one more character. SQLite keeps
      // longer texts in such a column too: read whole, one the field keeps arrives whole, a longer one is
      // cut to the field with a word naming the row.
      {"varchar(5)", "varchar(5)", "'abcde'", "abcde"},
      {"varchar(5)", nullptr, "'abcdef'", "abcdef"},
      {"varchar(5)", nullptr, "'abcdefghijkl'", "~abcdef"},
      // A GUID as PostgreSQL writes it, in small letters whatever the letters it was given in (its
      // driver's text is in capitals).
      {nullptr, "uuid", "'4b0c1e7e-3a4f-4c6b-9a4e-0d2f1c3b5a69'", "4b0c1e7e-3a4f-4c6b-9a4e-0d2f1c3b5a69"},
      {nullptr, "uuid", "'{4B0C1E7E-3A4F-4C6B-9A4E-0D2F1C3B5A69}'", "4b0c1e7e-3a4f-4c6b-9a4e-0d2f1c3b5a69"},
      {nullptr, "uuid", "'00000000-0000-0000-0000-000000000000'", "00000000-0000-0000-0000-000000000000"},
      {nullptr, "uuid", "'ffffffff-ffff-ffff-ffff-ffffffffffff'", "ffffffff-ffff-ffff-ffff-ffffffffffff"},
      {nullptr, "uuid", "NULL", ""},
  };
  const std::string path = PathOf("typed.pdb");
  for (const ColumnCase& c : cases) {
    const char* type = Lite() ? c.liteType : c.pgType;
    if (!type) continue;
    SCOPED_TRACE(std::string(type) + " holding " + c.value);
    const Imported got = ImportOne(GetParam(), type, c.value, path);
    ASSERT_NE(got.result, -1) << got.error;
    if (std::string(c.stored) == "%") {
      EXPECT_EQ(got.result, kResultFailed);
      EXPECT_NE(got.error.find("The column \"V\" holds a text with a NUL character"), std::string::npos) << got.error;
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    if (std::string(c.stored) == "#") {
      EXPECT_EQ(got.result, kResultFailed);
      EXPECT_NE(got.error.find("The column \"V\" holds binary data"), std::string::npos) << got.error;
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    if (std::string(c.stored) == "!") {
      EXPECT_EQ(got.result, kResultFailed);
      EXPECT_NE(got.error.find("Row 1, column \"V\""), std::string::npos) << got.error;
      EXPECT_NE(got.error.find("Nothing was saved."), std::string::npos) << got.error;
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    // "~": more places (or characters) than the field keeps, stored rounded (or cut) to them with a word
    // naming row and column.
    const bool rounded = c.stored[0] == '~';
    EXPECT_EQ(got.result, rounded ? kResultWarning : kResultDone) << got.error << got.warning;
    if (rounded) EXPECT_NE(got.warning.find("row 1, column \"V\""), std::string::npos) << got.warning;
    EXPECT_EQ(got.texts, (std::vector<std::vector<std::string>>{{std::string(c.stored + (rounded ? 1 : 0))}}));
  }
}

// The database made of a table with a 64-bit column takes the table's rows again (added, mode 1): the
// numbers that fit its Float field as they are, a longer one refused with nothing saved.
TEST_P(SourceTypesTest, ADatabaseMadeOfABigintTableTakesItsRowsAgain) {
  const std::string path = PathOf("again.pdb");
  ASSERT_EQ(ImportOne(GetParam(), "bigint", "5000000000", path).result, kResultDone);
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("Typed", path, GetParam(), "Typed", "", 1), kResultDone) << converter.LastError();
  EXPECT_EQ(AllTexts(path), (std::vector<std::vector<std::string>>{{"5000000000"}, {"5000000000"}}));
  const std::vector<uint8_t> before = ReadFileBytes(path);
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"insert into \"Typed\" values (123456789012345)"}), "");
  EXPECT_EQ(converter.ImportAllColumns("Typed", path, GetParam(), "Typed", "", 1), kResultFailed);
  EXPECT_NE(converter.LastError().find("Row 2, column \"V\": 123456789012345"), std::string::npos)
      << converter.LastError();
  EXPECT_EQ(ReadFileBytes(path), before);
}

// A text column without a length holds texts of any length: a long one arrives whole (in a Note), with its
// line breaks as line feeds alone.
TEST_P(SourceTypesTest, ATextColumnWithoutALengthKeepsItsLongTexts) {
  const std::string path = PathOf("long.pdb");
  const std::string long_(1500, 'y');
  for (const char* type : {"varchar", "text"}) {
    SCOPED_TRACE(type);
    const Imported got = ImportOne(GetParam(), type, "'" + long_ + "'", path);
    ASSERT_EQ(got.result, kResultDone) << got.error << got.warning;
    EXPECT_EQ(got.fieldType, kFieldNote);
    EXPECT_EQ(got.texts, (std::vector<std::vector<std::string>>{{long_}}));
  }
  // Line breaks are kept as line feeds alone: 1,000 of them with a letter each fit the Note whole.
  std::string lines;
  for (int k = 0; k < 999; ++k) lines += "a\n";
  lines += 'a';
  const Imported got = ImportOne(GetParam(), "text", Lite() ? "replace(printf('%.999c', 'x'), 'x', 'a' || char(13, 10)) || 'a'"
                                                               : "repeat('a' || chr(13) || chr(10), 999) || 'a'", path);
  ASSERT_EQ(got.result, kResultDone) << got.error << got.warning;
  EXPECT_EQ(got.texts, (std::vector<std::vector<std::string>>{{lines}}));
}

// SQLite keeps texts longer than a column's declared length: each is read whole, whatever the length its
// driver gives, and where the field keeps fewer characters the rule cuts it, the run naming each such row,
// its column and the field. Characters outside ASCII count as one each.
TEST_P(SourceTypesTest, ATextLongerThanItsFieldIsCutNamingTheRow) {
  if (!Lite()) GTEST_SKIP() << "SQLite's own: PostgreSQL refuses a text longer than its column";
  const std::string path = PathOf("cut.pdb");
  const std::string accented = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // eight e-acute
  // (Row 5 is longer than the buffer the declared length makes: the driver hands it out cut.)
  const Imported got = ImportRows(GetParam(), "varchar(5)",
                                  {"'abc'", "'abcdefghijkl'", "'abcdef'", "'" + accented + "'",
                                   "'" + std::string(5000, 'y') + "'", "NULL"},
                                  path);
  ASSERT_EQ(got.result, kResultWarning) << got.error << got.warning;
  EXPECT_EQ(got.fieldLength, 6);
  EXPECT_EQ(got.texts, (std::vector<std::vector<std::string>>{
                           {"abc"}, {"abcdef"}, {"abcdef"}, {std::string(6, '\xe9')}, {"yyyyyy"}, {""}}));
  EXPECT_EQ(got.warning,
            "3 texts are longer than their fields keep and were stored cut to them: row 2, column \"V\" (12 "
            "characters into the field \"V\", which keeps 6); row 4, column \"V\" (8 characters into the field "
            "\"V\", which keeps 6); row 5, column \"V\" (5000 characters into the field \"V\", which keeps 6).");
}

// What a typeless SQLite column becomes: a Text as long as its longest value, a Note past 254 characters;
// a 64-bit column a Float without decimals.
TEST_P(SourceTypesTest, FieldsAreSizedByWhatTheColumnsHold) {
  if (!Lite()) GTEST_SKIP() << "SQLite's own";
  const std::string path = PathOf("sized.pdb");
  Imported got = ImportOne(GetParam(), "", "'caf\xc3\xa9 and more'", path);
  ASSERT_EQ(got.result, kResultDone) << got.error;
  EXPECT_EQ(got.fieldType, kFieldText);
  EXPECT_GE(got.fieldLength, 14);
  EXPECT_EQ(got.texts, (std::vector<std::vector<std::string>>{{"caf\xe9 and more"}}));
  const std::string long_(600, 'x');
  got = ImportOne(GetParam(), "", "'" + long_ + "'", path);
  ASSERT_EQ(got.result, kResultDone) << got.error;
  EXPECT_EQ(got.fieldType, kFieldNote);
  EXPECT_EQ(got.texts, (std::vector<std::vector<std::string>>{{long_}}));
  got = ImportOne(GetParam(), "bigint", "7", path);
  ASSERT_EQ(got.result, kResultDone) << got.error;
  EXPECT_EQ(got.fieldType, kFieldFloat);
  EXPECT_EQ(got.fieldLength, 0);
}

// A column of floating-point numbers makes a Float field with the decimals its values need (up to 4), as
// few as let every value keep its whole part in the field's 14 characters: each value arrives as it is, or
// rounded to those decimals with a word naming row and column, or (no decimals fit) refused naming them.
struct FloatColumnCase {
  const char* liteType;  // nullptr: not on SQLite
  const char* pgType;
  std::vector<std::string> values;
  int decimals;                     // the new field's; -1: refused
  std::vector<std::string> stored;  // "~" first: rounded, said; refused: the row named
};

TEST_P(SourceTypesTest, AFloatingPointColumnGetsTheDecimalsItsValuesNeed) {
  const std::vector<FloatColumnCase> cases = {
      {"double", "double precision", {"1000000000"}, 0, {"1000000000"}},
      {"double", "double precision", {"1000000000.5", "2.25"}, 2, {"1000000000.50", "2.25"}},
      {"double", "float8", {"12345678901234"}, 0, {"12345678901234"}},
      {"double", "float8", {"-1234567890123"}, 0, {"-1234567890123"}},
      {"double", "double precision", {"1.5", "0.125", "-3"}, 3, {"1.500", "0.125", "-3.000"}},
      {"float", "float", {"0.1"}, 1, {"0.1"}},
      {"real", "real", {"0.1", "2.5"}, 1, {"0.1", "2.5"}},
      {nullptr, "real", {"16777216"}, 0, {"16777216"}},
      {"double", "double precision", {"-0.0", "7"}, 0, {"0", "7"}},
      {"double", "double precision", {"NULL", "2.5", "NULL"}, 1, {"", "2.5", ""}},
      // Nothing to judge by: the field keeps 4 decimals.
      {"double", "double precision", {"NULL"}, 4, {""}},
      // More places than a field keeps, or than the longest value leaves room for: rounded, with a word.
      {"double", "double precision", {"0.3333333333333333"}, 4, {"~0.3333"}},
      {"double", "double precision", {"12345678901.12345", "1.5"}, 2, {"~12345678901.12", "1.50"}},
      // No decimals fit: the row is named and nothing is saved.
      {"double", "double precision", {"1", "1e15"}, -1, {"Row 2"}},
      {"double", "double precision", {"-99999999999999"}, -1, {"Row 1"}},
      {nullptr, "double precision", {"'NaN'"}, -1, {"Row 1"}},
      {nullptr, "double precision", {"2", "'-Infinity'"}, -1, {"Row 2"}},
  };
  const std::string path = PathOf("floating.pdb");
  for (const FloatColumnCase& c : cases) {
    const char* type = Lite() ? c.liteType : c.pgType;
    if (!type) continue;
    std::string shown;
    for (const std::string& v : c.values) shown += " " + v;
    SCOPED_TRACE(std::string(type) + " holding" + shown);
    const Imported got = ImportRows(GetParam(), type, c.values, path);
    ASSERT_NE(got.result, -1) << got.error;
    if (c.decimals < 0) {
      EXPECT_EQ(got.result, kResultFailed) << got.warning;
      EXPECT_NE(got.error.find(c.stored[0] + ", column \"V\""), std::string::npos) << got.error;
      EXPECT_NE(got.error.find("Nothing was saved."), std::string::npos) << got.error;
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    EXPECT_EQ(got.fieldType, kFieldFloat);
    EXPECT_EQ(got.fieldLength, c.decimals);
    std::vector<std::vector<std::string>> expected;
    bool rounded = false;
    for (size_t row = 0; row < c.stored.size(); ++row) {
      const bool cut = c.stored[row][0] == '~';
      rounded = rounded || cut;
      expected.push_back({c.stored[row].substr(cut ? 1 : 0)});
      if (cut)
        EXPECT_NE(got.warning.find("row " + std::to_string(row + 1) + ", column \"V\""), std::string::npos) << got.warning;
    }
    EXPECT_EQ(got.result, rounded ? kResultWarning : kResultDone) << got.error << got.warning;
    EXPECT_EQ(got.texts, expected);
  }
}

// A timestamp's Time field keeps whole seconds: a fraction is left out and the run says so, naming the row
// and the column; a timestamp without one is no cause for a word.
TEST_P(SourceTypesTest, AFractionOfASecondIsLeftOutWithAWord) {
  const std::string path = PathOf("fraction.pdb");
  const Imported got = ImportRows(GetParam(), "timestamp", {"'2024-03-01 08:00:00'", "'2024-02-29 12:30:45.678'"}, path);
  ASSERT_EQ(got.result, kResultWarning) << got.error << got.warning;
  EXPECT_NE(got.warning.find("row 2, column \"V\" (12:30:45.678 as 12:30:45)"), std::string::npos) << got.warning;
  EXPECT_EQ(got.warning.find("row 1"), std::string::npos) << got.warning;
  EXPECT_EQ(got.texts, (std::vector<std::vector<std::string>>{{"2024-03-01", "08:00:00"}, {"2024-02-29", "12:30:45"}}));
  const Imported whole = ImportRows(GetParam(), "timestamp", {"'2024-03-01 08:00:00'"}, path);
  EXPECT_EQ(whole.result, kResultDone) << whole.error << whole.warning;
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceTypesTest,
                         ::testing::Values(OdbcTestSources::kSqlite, OdbcTestSources::kPostgres),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// ---- Generated cases ----

// A decimal number as (negative, significant digits, exponent): "-120.50" is (true, "1205", -1), any
// zero (0, -0, 0.000) is (false, "", 0). "1.2e+14" reads too.
struct Exact {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  bool operator==(const Exact& o) const { return negative == o.negative && digits == o.digits && exponent == o.exponent; }
};

Exact ExactOf(const std::string& text) {
  Exact e;
  size_t k = 0;
  if (k < text.size() && (text[k] == '-' || text[k] == '+')) e.negative = text[k++] == '-';
  int pointShift = 0;
  bool afterPoint = false;
  for (; k < text.size() && text[k] != 'e' && text[k] != 'E'; ++k) {
    if (text[k] == '.') {
      afterPoint = true;
      continue;
    }
    e.digits += text[k];
    if (afterPoint) --pointShift;
  }
  const int written = k < text.size() ? std::atoi(text.c_str() + k + 1) : 0;
  e.exponent = pointShift + written;
  e.digits.erase(0, std::min(e.digits.find_first_not_of('0'), e.digits.size()));
  while (!e.digits.empty() && e.digits.back() == '0') {
    e.digits.pop_back();
    ++e.exponent;
  }
  if (e.digits.empty()) e = Exact{};
  return e;
}

// The model, from the rule of a Float field: its value is the number written with the field's decimals
// (none for a column of whole numbers, the column's places up to 4 for a decimal one, where the column
// names none those of its value, as few as fit), no sign on zero, and that text has at most 14 characters; a number whose text is longer
// is refused naming row 1 and column "V". (The drawn decimals have at most 4 places, so none is rounded.)
struct Expected {
  bool refused = false;
  std::string text;
};

// A column's places where it declares them; a column without them takes the places of its value (up to
// 4), as few as let the value's whole part and point keep within 14 characters.
int DecimalsOf(const std::string& type, const std::string& literal) {
  if (type.find(",4)") != std::string::npos) return 4;
  if (type != "numeric") return 0;
  const size_t point = literal.find('.');
  std::string fraction = point == std::string::npos ? std::string() : literal.substr(point + 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string whole = literal.substr(0, point);
  const bool negative = !whole.empty() && whole[0] == '-';
  if (negative) whole.erase(0, 1);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  const bool zero = whole == "0" && fraction.empty();
  const int wholeLength = static_cast<int>(whole.size()) + (negative && !zero ? 1 : 0);
  return std::min({static_cast<int>(fraction.size()), 4, std::max(0, 14 - wholeLength - 1)});
}

Expected ModelOf(const std::string& literal, int decimals) {
  size_t k = 0;
  const bool negative = !literal.empty() && literal[0] == '-';
  if (negative) ++k;
  const size_t point = literal.find('.');
  std::string whole = literal.substr(k, point == std::string::npos ? std::string::npos : point - k);
  std::string fraction = point == std::string::npos ? std::string() : literal.substr(point + 1);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  fraction.resize(static_cast<size_t>(decimals), '0');
  const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
  Expected e;
  e.text = (negative && !zero ? "-" : "") + whole + (decimals > 0 ? "." + fraction : "");
  e.refused = e.text.size() > 14;
  return e;
}

TEST_P(SourceTypesTest, GeneratedNumbersOfEveryNumberTypeArriveAsTheyAre) {
  const bool lite = Lite();
  const std::string source = GetParam();
  const std::string path = PathOf("drawn.pdb");
  const auto property = [&] {
    std::string type, literal;
    bool whole = false;
    const int kind = *rc::gen::inRange(0, 4);
    if (kind < 3) {
      // A 64-bit integer: near the 14 characters, small, anywhere, or with many zeros at its end.
      int64_t v = *rc::gen::oneOf(rc::gen::arbitrary<int64_t>(),
                                  rc::gen::inRange<int64_t>(-99999999999999LL, 999999999999999LL),
                                  rc::gen::inRange<int64_t>(-100000, 100000));
      if (*rc::gen::arbitrary<bool>()) {
        int64_t unit = 1;
        for (int zeros = *rc::gen::inRange(1, 17); zeros > 0; --zeros) unit *= 10;
        v = v / unit * unit;
      }
      literal = std::to_string(v);
      whole = true;
      const char* liteTypes[] = {"bigint", "int8", "unsigned big int"};
      const char* pgTypes[] = {"bigint", "int8", "numeric(19,0)"};
      type = lite ? liteTypes[kind] : pgTypes[kind];
    } else {
      // A decimal of up to 4 places and up to 16 digits before the point.
      const int places = *rc::gen::inRange(0, 5);
      const int digits = *rc::gen::inRange(1, 17);
      literal = *rc::gen::element<std::string>("", "-");
      literal += std::to_string(*rc::gen::inRange(1, 10));
      for (int k = 1; k < digits; ++k) literal += static_cast<char>('0' + *rc::gen::inRange(0, 10));
      if (*rc::gen::arbitrary<bool>()) literal = literal.substr(0, literal[0] == '-' ? 1 : 0) + "0";
      if (places > 0) {
        literal += '.';
        for (int k = 0; k < places; ++k) literal += static_cast<char>('0' + *rc::gen::inRange(0, 10));
      }
      type = *rc::gen::element<std::string>("decimal(20,4)", "numeric(20,4)", "numeric");
    }
    const Imported got = ImportOne(source, type, literal, path);
    RC_ASSERT(got.result != -1);
    const Exact value = ExactOf(literal);
    // Past 15 significant digits a decimal has no double of its own: such a one is left to the
    // rounding's own tests.
    if (!whole && value.digits.size() > 15) return;
    const int decimals = DecimalsOf(type, literal);
    const Expected expected = ModelOf(literal, decimals);
    if (expected.refused) {
      RC_ASSERT(got.result == kResultFailed);
      RC_ASSERT(got.error.find("Row 1, column \"V\"") != std::string::npos);
      RC_ASSERT(!std::filesystem::exists(path));
      return;
    }
    // A long whole part leaves a column without places fewer decimals than its value has: rounded to
    // them, within half a unit, and said.
    const size_t point = literal.find('.');
    std::string places = point == std::string::npos ? std::string() : literal.substr(point + 1);
    while (!places.empty() && places.back() == '0') places.pop_back();
    if (static_cast<int>(places.size()) > decimals) {
      RC_ASSERT(got.result == kResultWarning);
      RC_ASSERT(got.warning.find("row 1, column \"V\"") != std::string::npos);
      RC_ASSERT(got.texts.size() == 1u);
      const std::string& text = got.texts[0][0];
      const size_t kept = text.find('.');
      RC_ASSERT((kept == std::string::npos ? 0 : text.size() - kept - 1) == static_cast<size_t>(decimals));
      const double given = std::strtod(literal.c_str(), nullptr);
      RC_ASSERT(std::fabs(std::strtod(text.c_str(), nullptr) - given) <=
                0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + std::fabs(given) * 1e-15);
      return;
    }
    RC_ASSERT(got.result == kResultDone);
    RC_ASSERT(got.texts.size() == 1u);
    RC_ASSERT(got.texts[0][0] == expected.text);
  };
  // A failure prints its seed; RC_PARAMS="seed=N" draws the same cases again.
  EXPECT_TRUE(rc::check("every number type of " + source + " arrives as the number or is refused", property));
}

// A column of floating-point numbers holding one to four drawn decimals (up to 15 significant digits, so
// that each is a double of its own, and no whole part of nines, whose rounding would carry a digit). The
// model, from the rule: the field's decimals are the most places a value has (4 at most), less where the
// longest whole part leaves no room for them in 14 characters; a value whose whole part alone is longer
// is refused naming its row; a value with more places than the field keeps is rounded to them with a word.
TEST_P(SourceTypesTest, GeneratedFloatingPointColumnsKeepEveryValue) {
  const bool lite = Lite();
  const std::string source = GetParam();
  const std::string path = PathOf("drawn_double.pdb");
  const auto property = [&] {
    const int rows = *rc::gen::inRange(1, 5);
    std::vector<std::string> literals;
    struct Drawn {
      bool negative;
      std::string whole, fraction;  // the fraction without trailing zeros
    };
    std::vector<Drawn> drawn;
    for (int r = 0; r < rows; ++r) {
      Drawn d;
      d.negative = *rc::gen::arbitrary<bool>();
      const int wholeDigits = *rc::gen::inRange(0, 16);
      const int places = *rc::gen::inRange(0, std::min(6, 15 - wholeDigits) + 1);
      d.whole = wholeDigits == 0 ? "0" : std::to_string(*rc::gen::inRange(1, 9));
      for (int k = 1; k < wholeDigits; ++k) d.whole += static_cast<char>('0' + *rc::gen::inRange(0, 10));
      for (int k = 0; k < places; ++k) d.fraction += static_cast<char>('0' + *rc::gen::inRange(0, 10));
      while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
      if (d.whole == "0" && d.fraction.empty()) d.negative = false;
      literals.push_back((d.negative ? "-" : "") + d.whole + (d.fraction.empty() ? "" : "." + d.fraction));
      drawn.push_back(d);
    }
    const std::string type = lite ? *rc::gen::element<std::string>("double", "real", "float")
                                  : *rc::gen::element<std::string>("double precision", "float8", "float");
    const Imported got = ImportRows(source, type, literals, path);
    RC_ASSERT(got.result != -1);
    int refusedRow = 0, wanted = 0, room = 4;
    for (size_t r = 0; r < drawn.size(); ++r) {
      const int wholeLength = static_cast<int>(drawn[r].whole.size()) + (drawn[r].negative ? 1 : 0);
      if (wholeLength > 14) {
        if (refusedRow == 0) refusedRow = static_cast<int>(r + 1);
        continue;
      }
      wanted = std::max(wanted, std::min(4, static_cast<int>(drawn[r].fraction.size())));
      room = std::min(room, std::max(0, 14 - wholeLength - 1));
    }
    if (refusedRow > 0) {
      RC_ASSERT(got.result == kResultFailed);
      RC_ASSERT(got.error.find("Row " + std::to_string(refusedRow) + ", column \"V\"") != std::string::npos);
      RC_ASSERT(!std::filesystem::exists(path));
      return;
    }
    const int decimals = std::min(wanted, room);
    RC_ASSERT(got.fieldType == kFieldFloat);
    RC_ASSERT(got.fieldLength == decimals);
    RC_ASSERT(got.texts.size() == drawn.size());
    bool rounded = false;
    for (size_t r = 0; r < drawn.size(); ++r) {
      const Drawn& d = drawn[r];
      if (static_cast<int>(d.fraction.size()) <= decimals) {
        std::string fraction = d.fraction;
        fraction.resize(static_cast<size_t>(decimals), '0');
        RC_ASSERT(got.texts[r][0] == (d.negative ? "-" : "") + d.whole + (decimals > 0 ? "." + fraction : ""));
        continue;
      }
      // Rounded to the field's decimals: within half a unit of them, and said.
      rounded = true;
      RC_ASSERT(got.warning.find("row " + std::to_string(r + 1) + ", column \"V\"") != std::string::npos);
      const std::string& text = got.texts[r][0];
      const size_t point = text.find('.');
      RC_ASSERT((point == std::string::npos ? 0 : text.size() - point - 1) == static_cast<size_t>(decimals));
      const double kept = std::strtod(text.c_str(), nullptr), value = std::strtod(literals[r].c_str(), nullptr);
      RC_ASSERT(std::fabs(kept - value) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + std::fabs(value) * 1e-15);
    }
    RC_ASSERT(got.result == (rounded ? kResultWarning : kResultDone));
  };
  EXPECT_TRUE(rc::check("floating-point columns of " + source + " keep every value or name its row", property));
}

// SQLite keeps any text in a date or time column. Drawn texts near a date or a time: the model, from the
// calendar (std::chrono) and the clock, says which are a date "YYYY-MM-DD" or a time "HH:MM[:SS]" of the
// day; those arrive as that date or time, an empty text as no value, and any other is refused naming row
// 1 and column "V" with nothing saved.
TEST_P(SourceTypesTest, GeneratedDateAndTimeTextsArriveOrAreRefused) {
  if (!Lite()) GTEST_SKIP() << "SQLite's own";
  const std::string path = PathOf("drawn_dates.pdb");
  const auto property = [&] {
    const bool time = *rc::gen::arbitrary<bool>();
    char text[64];
    std::string expected;
    bool valid = false;
    if (!time) {
      const int year = *rc::gen::inRange(1905, 10000), month = *rc::gen::inRange(0, 14), day = *rc::gen::inRange(0, 33);
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
      valid = std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day)))
                  .ok();
      expected = text;
    } else {
      const int hour = *rc::gen::inRange(0, 26), minute = *rc::gen::inRange(0, 62), second = *rc::gen::inRange(0, 62);
      const bool seconds = *rc::gen::arbitrary<bool>();
      if (seconds)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
      else
        std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
      valid = hour < 24 && minute < 60 && (!seconds || second < 60);
      char shown[16];
      std::snprintf(shown, sizeof shown, "%02d:%02d:%02d", hour, minute, seconds ? second : 0);
      expected = shown;
    }
    std::string literal = text;
    // Sometimes a text that only looks like one: another separator, a word after it, or nothing at all.
    switch (*rc::gen::inRange(0, 6)) {
      case 0: literal[time ? 2 : 4] = '/'; valid = false; break;
      case 1: literal += " x"; valid = false; break;
      case 2: literal.clear(); break;
      default: break;
    }
    const Imported got = ImportOne(OdbcTestSources::kSqlite, time ? "time" : "date", "'" + literal + "'", path);
    RC_ASSERT(got.result != -1);
    if (literal.empty()) {
      RC_ASSERT(got.result == kResultDone);
      RC_ASSERT(got.texts == (std::vector<std::vector<std::string>>{{time ? "No Time" : "NO DATE"}}));
      return;
    }
    if (!valid) {
      RC_ASSERT(got.result == kResultFailed);
      RC_ASSERT(got.error.find("Row 1, column \"V\": \"" + literal + "\"") != std::string::npos);
      RC_ASSERT(!std::filesystem::exists(path));
      return;
    }
    RC_ASSERT(got.result == kResultDone);
    RC_ASSERT(got.texts == (std::vector<std::vector<std::string>>{{expected}}));
  };
  EXPECT_TRUE(rc::check("SQLite's date and time texts arrive or are refused", property));
}

// Generated texts in a SQLite column of a declared length, which SQLite does not hold them to (also ones
// longer than the buffer that length makes): each arrives whole where its field (one character longer than
// the declared length) keeps it, else cut to the field, and the warning names exactly the rows cut.
TEST_P(SourceTypesTest, GeneratedTextsOfADeclaredLengthArriveWholeOrCutNamingTheRow) {
  if (!Lite()) GTEST_SKIP() << "SQLite's own";
  const std::string path = PathOf("drawn_texts.pdb");
  const auto property = [&] {
    const int declared = *rc::gen::inRange(1, 30);
    const size_t room = static_cast<size_t>(declared) + 1;
    const int rows = *rc::gen::inRange(1, 6);
    std::vector<std::string> literals;
    std::vector<std::vector<std::string>> expected;
    std::vector<size_t> lengths;
    for (int k = 0; k < rows; ++k) {
      const size_t length = static_cast<size_t>(*rc::gen::inRange(0, 300));
      const bool accented = *rc::gen::arbitrary<bool>();  // every third character an e-acute (two UTF-8 bytes)
      std::string utf8, cp1252;
      for (size_t i = 0; i < length; ++i) {
        const bool e = accented && i % 3 == 0;
        utf8 += e ? std::string("\xc3\xa9") : std::string(1, static_cast<char>('a' + i % 26));
        cp1252 += e ? '\xe9' : static_cast<char>('a' + i % 26);
      }
      literals.push_back("'" + utf8 + "'");
      expected.push_back({cp1252.substr(0, room)});
      lengths.push_back(length);
    }
    const Imported got = ImportRows(OdbcTestSources::kSqlite, "varchar(" + std::to_string(declared) + ")", literals, path);
    RC_ASSERT(got.result != -1);
    const size_t cut = static_cast<size_t>(std::count_if(lengths.begin(), lengths.end(), [&](size_t n) { return n > room; }));
    RC_ASSERT(got.result == (cut ? kResultWarning : kResultDone));
    RC_ASSERT(got.texts == expected);
    if (cut) RC_ASSERT(got.warning.rfind(std::to_string(cut) + (cut == 1 ? " text is" : " texts are"), 0) == 0);
    for (size_t k = 0; k < lengths.size(); ++k) {
      const std::string place = "row " + std::to_string(k + 1) + ", column \"V\"";
      if (lengths[k] > room)
        RC_ASSERT(got.warning.find(place + " (" + std::to_string(lengths[k]) + " characters into the field \"V\", which keeps " +
                                   std::to_string(room) + ")") != std::string::npos);
      else
        RC_ASSERT(got.warning.find(place) == std::string::npos);
    }
  };
  EXPECT_TRUE(rc::check("SQLite's texts of a declared length arrive whole or cut naming the row", property));
}

}  // namespace
}  // namespace exchange_test
