// Numbers an import puts into Float and Integer fields, and what Open says of the file an exchange reads.
// Numbers: each is stored in the form the engine's rule of a given value makes (StoredFormOf, as the ODBC
// driver and every other writer store it): a Float keeps its field's decimals (rounded, with a word where
// that changed the number), an Integer the very number of 32 bits; a number the field cannot hold (its
// text longer than 14 characters, not finite, not whole for an Integer) refuses the run naming the row,
// the column and the field. Never another number: not 1e15 for 1e20, not the low 32 bits of a larger
// integer, not "nan".
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "dates.h"
#include "exchange_odbc_support.h"
#include "hostile_files.h"
#include "named_database.h"
#include "record_image.h"

namespace exchange_test {
namespace {

using corvalin::kFieldCount;
using corvalin::kFieldFloat;
using corvalin::kFieldInteger;

template <typename T>
std::vector<uint8_t> Bytes(const T& value) {
  std::vector<uint8_t> out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}
std::vector<uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }
std::vector<uint8_t> WideBytes(const std::string& ascii) {
  std::vector<uint8_t> out;
  for (char c : ascii) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

// A database of a Float field of 2 decimals (0), one of none (1) and an Integer field (2).
std::unique_ptr<CorvalinPDB> NumberFieldsDatabase() {
  auto db = std::make_unique<CorvalinPDB>();
  db->SetQuiet(1);
  db->SetSqlTextForm(true);
  const int types[] = {kFieldFloat, kFieldFloat, kFieldInteger};
  const int lengths[] = {2, 0, 0};
  for (int j = 0; j < kFieldCount; ++j) db->Layout().SetFieldType(j, corvalin::kFieldNotUsed);
  for (int j = 0; j < 3; ++j) {
    FieldDefinition f = db->GetInfo().fields[j];
    f.type = types[j];
    f.length = lengths[j];
    std::snprintf(f.name, sizeof f.name, "N%d", j);
    db->Layout().SetFieldDefinition(j, f);
  }
  return db;
}

// What became of one fetched value in field `field`: the refusal, or the field's stored text and
// whether it was said to be rounded.
struct Outcome {
  std::string refused;
  std::string stored;
  bool rounded = false;
};

Outcome PutValue(CorvalinPDB& db, int field, int16_t cType, const std::vector<uint8_t>& bytes,
                 bool cutByTheBuffer = false) {
  OdbcConverter converter;
  ColumnBinding binding;
  binding.column.name = "Col";
  binding.column.fieldIndex = field;
  binding.exactNumbers = false;  // an import (a merge keeps the table's numbers for comparing)
  binding.bufferType = cType;
  const size_t size = std::max<size_t>(bytes.size() + 2, 64);
  binding.bufferLength = static_cast<SQLLEN>(cutByTheBuffer ? bytes.size() : size);
  binding.buffer = std::make_unique<uint8_t[]>(size);
  if (!bytes.empty()) std::memcpy(binding.buffer.get(), bytes.data(), bytes.size());
  binding.length = static_cast<SQLLEN>(bytes.size());
  RowTexts row;
  for (int k = 0; k < 3; ++k) row.Allocate(k, 64);
  OdbcConverter::ReadTextLosses losses;
  losses.row = 7;
  converter.ColumnValueText(db.LayoutImage(false), row, binding, true, &losses);
  Outcome out;
  out.refused = losses.refused;
  out.rounded = losses.rounded > 0;
  if (!out.refused.empty()) {
    EXPECT_FALSE(row.HasValue(field));
    EXPECT_STREQ(row.Text(field), "");
    return out;
  }
  EXPECT_EQ(AddRowFromTexts(db, row), 1);
  out.stored = ExchangeOdbcTest::FieldText(db, db.GetRecordCount() - 1, field);
  return out;
}

// ---- The inventory: every C type a number column is read as, into a Float and an Integer field ----

struct NumberCase {
  const char* what;
  int16_t cType;
  std::vector<uint8_t> bytes;
  const char* intoFloat2;   // the Float field of 2 decimals: stored text, "!" refused, "~text" rounded
  const char* intoInteger;  // the Integer field: stored text or "!"
};

const std::vector<NumberCase>& Inventory() {
  static const std::vector<NumberCase> cases = {
      {"long", SQL_C_LONG, Bytes<int32_t>(-2147483647 - 1), "-2147483648.00", "-2147483648"},
      {"signed long", SQL_C_SLONG, Bytes<int32_t>(2147483647), "2147483647.00", "2147483647"},
      {"unsigned long past the Integer", SQL_C_ULONG, Bytes<uint32_t>(3000000000u), "3000000000.00", "!"},
      {"short", SQL_C_SHORT, Bytes<int16_t>(-32768), "-32768.00", "-32768"},
      {"signed short", SQL_C_SSHORT, Bytes<int16_t>(12), "12.00", "12"},
      {"unsigned short", SQL_C_USHORT, Bytes<uint16_t>(65535), "65535.00", "65535"},
      {"tiny", SQL_C_TINYINT, Bytes<int8_t>(-5), "-5.00", "-5"},
      {"signed tiny", SQL_C_STINYINT, Bytes<int8_t>(-128), "-128.00", "-128"},
      {"unsigned tiny", SQL_C_UTINYINT, Bytes<uint8_t>(255), "255.00", "255"},
      {"bit", SQL_C_BIT, Bytes<uint8_t>(1), "1.00", "1"},
      {"big integer", SQL_C_SBIGINT, Bytes<int64_t>(5000000000LL), "5000000000.00", "!"},
      {"big integer past a Float", SQL_C_SBIGINT, Bytes<int64_t>(-123456789012345678LL), "!", "!"},
      {"big integer of 18 digits", SQL_C_SBIGINT, Bytes<int64_t>(100000000000000000LL), "!", "!"},
      {"big integer next to it", SQL_C_SBIGINT, Bytes<int64_t>(100000000000000001LL), "!", "!"},
      {"big integer of 10 digits", SQL_C_SBIGINT, Bytes<int64_t>(-1234567890LL), "-1234567890.00", "-1234567890"},
      {"big integer of 14 digits", SQL_C_SBIGINT, Bytes<int64_t>(-12345678901234LL), "!", "!"},
      {"big integer of 13 digits", SQL_C_SBIGINT, Bytes<int64_t>(-1234567890123LL), "!", "!"},
      {"unsigned big integer", SQL_C_UBIGINT, Bytes<uint64_t>(18446744073709551615ull), "!", "!"},
      {"float", SQL_C_FLOAT, Bytes(0.1f), "0.10", "!"},
      {"float whole", SQL_C_FLOAT, Bytes(-16777216.0f), "-16777216.00", "-16777216"},
      {"float infinity", SQL_C_FLOAT, Bytes(std::numeric_limits<float>::infinity()), "!", "!"},
      {"double", SQL_C_DOUBLE, Bytes(12.25), "12.25", "!"},
      {"double whole", SQL_C_DOUBLE, Bytes(-7.0), "-7.00", "-7"},
      {"double past the Integer", SQL_C_DOUBLE, Bytes(2147483648.0), "2147483648.00", "!"},
      {"double 1e20", SQL_C_DOUBLE, Bytes(1e20), "!", "!"},
      {"double of 17 digits", SQL_C_DOUBLE, Bytes(0.1 + 0.2), "~0.30", "!"},
      {"double too large", SQL_C_DOUBLE, Bytes(-123456789012345678.0), "!", "!"},
      {"double minus zero", SQL_C_DOUBLE, Bytes(-0.0), "0.00", "0"},
      {"double 1.005", SQL_C_DOUBLE, Bytes(1.005), "~1.00", "!"},
      {"double NaN", SQL_C_DOUBLE, Bytes(std::nan("")), "!", "!"},
      {"double infinity", SQL_C_DOUBLE, Bytes(-HUGE_VAL), "!", "!"},
      {"text number", SQL_C_CHAR, TextBytes("  -3.5 "), "-3.50", "!"},
      {"text whole", SQL_C_CHAR, TextBytes("+42"), "42.00", "42"},
      {"text exponent", SQL_C_CHAR, TextBytes("1e3"), "1000.00", "1000"},
      {"text of 19 digits", SQL_C_CHAR, TextBytes("1234567890123456789"), "!", "!"},
      {"text minus zero", SQL_C_CHAR, TextBytes("-0"), "0.00", "0"},
      {"text 1.005", SQL_C_CHAR, TextBytes("1.005"), "~1.00", "!"},
      {"text of 15 digits", SQL_C_CHAR, TextBytes("123456789012.345"), "!", "!"},
      {"text hexadecimal", SQL_C_CHAR, TextBytes("0x10"), "!", "!"},
      {"empty text (no value, as NULL)", SQL_C_CHAR, TextBytes(""), "", "0"},
      {"blank text", SQL_C_WCHAR, WideBytes("  "), "", "0"},
      {"text with a unit", SQL_C_CHAR, TextBytes("1.5 kg"), "!", "!"},
      {"text nan", SQL_C_CHAR, TextBytes("nan"), "!", "!"},
      {"text Infinity", SQL_C_CHAR, TextBytes("-Infinity"), "!", "!"},
      {"text beyond a double", SQL_C_CHAR, TextBytes("1e400"), "!", "!"},
      {"wide text number", SQL_C_WCHAR, WideBytes("2.5"), "2.50", "!"},
      {"wide text whole", SQL_C_WCHAR, WideBytes("-9"), "-9.00", "-9"},
      {"date", SQL_C_TYPE_DATE, Bytes(DATE_STRUCT{2024, 3, 5}), "!", "!"},
      {"time", SQL_C_TYPE_TIME, Bytes(TIME_STRUCT{9, 5, 3}), "!", "!"},
      {"timestamp", SQL_C_TYPE_TIMESTAMP, Bytes(TIMESTAMP_STRUCT{2024, 3, 5, 9, 5, 3, 0}), "!", "!"},
  };
  return cases;
}

TEST(ImportNumbers, EveryReadTypeIntoFloatAndInteger) {
  auto db = NumberFieldsDatabase();
  for (const NumberCase& c : Inventory()) {
    SCOPED_TRACE(c.what);
    const struct {
      int field;
      std::string expected;
    } targets[] = {{0, c.intoFloat2}, {2, c.intoInteger}};
    for (const auto& t : targets) {
      const Outcome out = PutValue(*db, t.field, c.cType, c.bytes);
      if (t.expected == "!") {
        EXPECT_NE(out.refused, "") << "stored " << out.stored;
        // The sentence names the row, the column and the field.
        EXPECT_NE(out.refused.find("Row 7, column \"Col\""), std::string::npos) << out.refused;
        EXPECT_NE(out.refused.find(t.field == 0 ? "Float field \"N0\"" : "Integer field \"N2\""), std::string::npos)
            << out.refused;
        continue;
      }
      ASSERT_EQ(out.refused, "");
      const bool rounded = t.expected[0] == '~';
      EXPECT_EQ(out.rounded, rounded);
      EXPECT_EQ(out.stored, rounded ? t.expected.substr(1) : t.expected);
    }
  }
}

// A number text the buffer cut is none: its digits that came are not the number.
TEST(ImportNumbers, ATextTheBufferCutIsRefused) {
  auto db = NumberFieldsDatabase();
  EXPECT_NE(PutValue(*db, 0, SQL_C_CHAR, TextBytes("1.5000000001"), true).refused, "");
  EXPECT_NE(PutValue(*db, 2, SQL_C_CHAR, TextBytes("12345"), true).refused, "");
}

// Every source column type that becomes a Float or an Integer field of a new database has its read type
// in the inventory above: a new one cannot be added without a row.
TEST(ImportNumbers, EveryNumberColumnTypeHasARow) {
  const std::map<int16_t, int16_t> readAs = {
      {SQL_NUMERIC, SQL_C_CHAR},    {SQL_DECIMAL, SQL_C_CHAR},    {SQL_BIGINT, SQL_C_CHAR},
      {SQL_FLOAT, SQL_C_DOUBLE},    {SQL_REAL, SQL_C_FLOAT},
      {SQL_DOUBLE, SQL_C_DOUBLE},   {SQL_INTEGER, SQL_C_LONG},    {SQL_SMALLINT, SQL_C_SHORT},
      {SQL_TINYINT, SQL_C_TINYINT}, {-15, SQL_C_SSHORT},          {-16, SQL_C_SLONG},
      {-17, SQL_C_USHORT},          {-18, SQL_C_ULONG},           {-25, SQL_C_SBIGINT},
      {-26, SQL_C_STINYINT},        {-27, SQL_C_UBIGINT},         {-28, SQL_C_UTINYINT},
      {SQL_BIT, SQL_C_BIT}};
  std::set<int16_t> covered;
  for (const NumberCase& c : Inventory()) covered.insert(c.cType);
  for (int type = -40; type <= 120; ++type) {
    FieldDescriptionList descriptions;
    ColumnInfo column;
    column.name = "c";
    column.sqlType = static_cast<int16_t>(type);
    column.size = 10;
    column.fieldIndex = 0;
    column.secondFieldIndex = -1;
    ColumnToFieldDescription(descriptions, column, false);
    const int made = descriptions.fields[0].type;
    if (made != kFieldFloat && made != kFieldInteger && made != corvalin::kFieldCheckBox) continue;
    SCOPED_TRACE(type);
    const auto read = readAs.find(static_cast<int16_t>(type));
    ASSERT_NE(read, readAs.end()) << "a number column type without a row";
    EXPECT_TRUE(covered.count(read->second)) << "read as C type " << read->second;
  }
  // A typeless source's numbers come as texts.
  EXPECT_TRUE(covered.count(SQL_C_CHAR));
}

// ---- Generated cases ----

// A double of every kind a table holds: whole and fractional, huge and tiny, of many digits, signed
// zeros, NaN and the infinities.
rc::Gen<double> AnyDouble() {
  return rc::gen::oneOf(
      rc::gen::map(rc::gen::arbitrary<int64_t>(), [](int64_t v) { return static_cast<double>(v); }),
      rc::gen::map(rc::gen::inRange(-100000000, 100000000), [](int v) { return v / 100.0; }),
      rc::gen::map(rc::gen::pair(rc::gen::inRange(-99999, 100000), rc::gen::inRange(-320, 309)),
                   [](std::pair<int, int> p) { return p.first * std::pow(10.0, p.second); }),
      rc::gen::map(rc::gen::arbitrary<uint64_t>(),
                   [](uint64_t bits) {
                     double d;
                     std::memcpy(&d, &bits, sizeof d);
                     return d;
                   }),
      rc::gen::element(0.0, -0.0, 0.1 + 0.2, 1e20, -1e20, 1e-25, 99999999999.99, 123456789012.345,
                       std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                       std::nan(""), HUGE_VAL, -HUGE_VAL));
}

// The model: a Float field of d decimals keeps the number printed with d decimals, zero without a sign;
// said rounded where that text is not the number given; refused where the number is not finite or the
// text has more than 14 characters.
RC_GTEST_PROP(ImportNumbers, AFloatKeepsTheNumberOrSaysSo, ()) {
  const double value = *AnyDouble();
  const bool single = *rc::gen::arbitrary<bool>();
  const double given = single ? static_cast<double>(static_cast<float>(value)) : value;
  const int field = *rc::gen::inRange(0, 2);  // 2 or 0 decimals
  auto db = NumberFieldsDatabase();
  const Outcome out =
      single ? PutValue(*db, field, SQL_C_FLOAT, Bytes(static_cast<float>(value))) : PutValue(*db, field, SQL_C_DOUBLE, Bytes(value));
  if (!std::isfinite(given)) {
    RC_ASSERT(!out.refused.empty());
    return;
  }
  char printed[512];
  std::snprintf(printed, sizeof printed, "%.*f", field == 0 ? 2 : 0, given);
  std::string expected = printed;
  if (expected[0] == '-' && expected.find_first_not_of("0.", 1) == std::string::npos) expected.erase(0, 1);
  if (expected.size() > 14) {
    RC_ASSERT(!out.refused.empty());
    return;
  }
  RC_ASSERT(out.refused.empty());
  RC_ASSERT(out.stored == expected);
  const double back = std::strtod(expected.c_str(), nullptr);
  RC_ASSERT(out.rounded == (single ? static_cast<float>(back) != static_cast<float>(given) : back != given));
}

// Integers of every width into an Integer field: the very number inside the field's 32 bits, else refused.
RC_GTEST_PROP(ImportNumbers, AnIntegerFieldKeepsTheNumberOrRefusesIt, ()) {
  const int64_t value = *rc::gen::oneOf(rc::gen::arbitrary<int64_t>(), rc::gen::map(rc::gen::arbitrary<int32_t>(), [](int32_t v) { return int64_t{v}; }),
                                        rc::gen::element<int64_t>(INT32_MAX, INT32_MIN, int64_t{INT32_MAX} + 1,
                                                                  int64_t{INT32_MIN} - 1, 5000000000LL, 0));
  const int form = *rc::gen::inRange(0, 4);  // 64 bits, a double, a text, a text with an exponent
  auto db = NumberFieldsDatabase();
  Outcome out;
  if (form == 0) out = PutValue(*db, 2, SQL_C_SBIGINT, Bytes(value));
  if (form == 1) out = PutValue(*db, 2, SQL_C_DOUBLE, Bytes(static_cast<double>(value)));
  if (form == 2) out = PutValue(*db, 2, SQL_C_CHAR, TextBytes(std::to_string(value)));
  if (form == 3) out = PutValue(*db, 2, SQL_C_CHAR, TextBytes(std::to_string(value) + "e0"));
  const bool fits = value >= INT32_MIN && value <= INT32_MAX;
  if (!fits) {
    RC_ASSERT(!out.refused.empty());
    return;
  }
  RC_ASSERT(out.refused.empty());
  RC_ASSERT(out.stored == std::to_string(value));
}

// ---- Through real sources ----

class NumberImportTest : public ExchangeOdbcTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ExchangeOdbcTest::SetUp();
    if (OdbcTestSources::SkipWithout(GetParam())) GTEST_SKIP();
  }
  static std::string Exec(const std::vector<std::string>& statements) {
    return OdbcTestSources::Execute(GetParam(), statements);
  }
};

// What the issue showed: 1e20 arriving as 1e15, -123456789012345678 as -123456789012346, NaN and the
// infinities as texts, from a double, a real and an integer column. Each refuses the run naming the
// row, the column and the field; neither a new nor an existing file changes.
TEST_P(NumberImportTest, ValuesTheFieldCannotHoldRefuseTheRun) {
  const bool lite = GetParam() == OdbcTestSources::kSqlite;
  const std::string doubleType = lite ? "double" : "double precision";
  struct Bad {
    const char* column;
    std::string value;
  };
  std::vector<Bad> bads = {{"D", "-123456789012345678"}, {"D", "123456789012345.6"}};
  if (lite) {
    bads.push_back({"D", "1e999"});          // SQLite's infinity
    bads.push_back({"R", "-1e999"});
    bads.push_back({"I", "5000000000"});     // an integer column holding more than 32 bits
    bads.push_back({"I", "1.5"});            // ... and a fraction
    bads.push_back({"I", "'0x10'"});         // ... and a text
    bads.push_back({"D", "'abc'"});
  } else {
    bads.push_back({"D", "'NaN'"});
    bads.push_back({"D", "'Infinity'"});
    bads.push_back({"D", "'-Infinity'"});
    bads.push_back({"R", "'NaN'"});
    bads.push_back({"N", "12345678901234567890.5"});
  }
  const std::string existing = PathOf("kept.pdb");
  MakeDatabase(existing, {{kFieldFloat, 2, "D"}, {kFieldFloat, 2, "R"}, {kFieldInteger, 0, "I"}, {kFieldFloat, 2, "N"}},
               {{"1.00", "2.00", "3", "4.00"}});
  const std::vector<uint8_t> before = ReadFileBytes(existing);
  for (const Bad& bad : bads) {
    SCOPED_TRACE(std::string(bad.column) + " = " + bad.value);
    ASSERT_EQ(Exec({"drop table if exists \"Nums\"",
                    "create table \"Nums\" (\"D\" " + doubleType + ", \"R\" real, \"I\" integer, \"N\" numeric(30,4))",
                    "insert into \"Nums\" values (1, 2, 3, 4)",
                    std::string("insert into \"Nums\" (\"") + bad.column + "\") values (" + bad.value + ")"}),
              "");
    const std::string fresh = PathOf("fresh.pdb");
    OdbcConverter converter;
    EXPECT_EQ(converter.ImportAllColumns("Nums", fresh, GetParam(), "Nums", "", 0), kResultFailed);
    EXPECT_NE(converter.LastError().find(std::string("Row 2, column \"") + bad.column + "\""), std::string::npos)
        << converter.LastError();
    EXPECT_NE(converter.LastError().find("Nothing was saved."), std::string::npos) << converter.LastError();
    struct stat facts {};
    EXPECT_NE(::stat(fresh.c_str(), &facts), 0);
    EXPECT_EQ(converter.ImportAllColumns("Nums", existing, GetParam(), "Nums", "", 2), kResultFailed);
    EXPECT_EQ(ReadFileBytes(existing), before);
  }
}

// The numbers a Float field holds arrive in its form, the ones with more decimals rounded with a word
// (the exit of a run with cuts), never as "Completed"; one its field cannot hold refuses the run.
TEST_P(NumberImportTest, NumbersArriveWholeOrRoundedWithAWord) {
  const bool lite = GetParam() == OdbcTestSources::kSqlite;
  ASSERT_EQ(Exec({"drop table if exists \"Nums\"",
                  std::string("create table \"Nums\" (\"D\" ") + (lite ? "double" : "double precision") +
                      ", \"I\" integer)",
                  "insert into \"Nums\" values (-0.125, -2147483648)",
                  "insert into \"Nums\" values (999999999.99, 0)", "insert into \"Nums\" values (0.5, 7)"}),
            "");
  const std::string path = PathOf("whole.pdb");
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("Nums", path, GetParam(), "Nums", "", 0), kResultDone) << converter.LastError();
  // A Float of a double column has the decimals its values need (-0.125: 3).
  EXPECT_EQ(AllTexts(path), (std::vector<std::vector<std::string>>{{"-0.125", "-2147483648"},
                                                                   {"999999999.990", "0"},
                                                                   {"0.500", "7"}}))
      << converter.LastWarning();
  ASSERT_EQ(Exec({"insert into \"Nums\" values (1234567.123456789, 1)"}), "");
  ASSERT_EQ(converter.ImportAllColumns("Nums", path, GetParam(), "Nums", "", 0), kResultWarning);
  EXPECT_NE(converter.LastWarning().find("more decimals than its Float field keeps and"), std::string::npos)
      << converter.LastWarning();
  EXPECT_NE(converter.LastWarning().find("row 4, column \"D\" ("), std::string::npos) << converter.LastWarning();
  EXPECT_NE(converter.LastWarning().find(" as 1234567.1235)"), std::string::npos) << converter.LastWarning();
  EXPECT_EQ(AllTexts(path).back(), (std::vector<std::string>{"1234567.1235", "1"}));
  // A number whose text with the field's decimals is longer than 14 characters refuses the run.
  ASSERT_EQ(Exec({"insert into \"Nums\" values (1e20, 1)"}), "");
  EXPECT_EQ(converter.ImportAllColumns("Nums", path, GetParam(), "Nums", "", 0), kResultFailed);
  EXPECT_NE(converter.LastError().find("Row 5, column \"D\""), std::string::npos) << converter.LastError();
  ASSERT_EQ(Exec({"delete from \"Nums\" where \"I\" = 1"}), "");
  if (!lite) return;
  // The empty texts a CSV file's empty cells become in SQLite are no value, as NULL is.
  ASSERT_EQ(Exec({"delete from \"Nums\"", "insert into \"Nums\" values ('', '')", "insert into \"Nums\" values (NULL, NULL)"}),
            "");
  ASSERT_EQ(converter.ImportAllColumns("Nums", path, GetParam(), "Nums", "", 0), kResultDone) << converter.LastError();
  EXPECT_EQ(AllTexts(path), (std::vector<std::vector<std::string>>{{"", "0"}, {"", "0"}}));
}

INSTANTIATE_TEST_SUITE_P(Sources, NumberImportTest,
                         ::testing::Values(OdbcTestSources::kSqlite, OdbcTestSources::kPostgres),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Generated doubles and integers through SQLite's own table into a new database: each arrives as the
// number SQLite's driver hands over (its texts carry 15 significant digits), or the run is refused.
RC_GTEST_PROP(ImportNumbersThroughSqlite, EachArrivesOrIsRefused, ()) {
  if (!OdbcTestSources::Get().HasSqlite()) return;
  const double value = *AnyDouble();
  const int64_t integer = *rc::gen::oneOf(rc::gen::arbitrary<int64_t>(),
                                          rc::gen::map(rc::gen::arbitrary<int32_t>(), [](int32_t v) { return int64_t{v}; }));
  // SQLite's own text of the double (the shortest that reads back), and what its driver carries of it.
  char literal[64];
  std::snprintf(literal, sizeof literal, "%.17g", value);
  std::string valueSql = std::isnan(value) ? "NULL" : std::isinf(value) ? (value > 0 ? "1e999" : "-1e999") : literal;
  ExchangeOdbcCase fixture;
  RC_ASSERT(OdbcTestSources::Execute(OdbcTestSources::kSqlite,
                                     {"drop table if exists \"Gen\"", "create table \"Gen\" (\"D\" double, \"I\" integer)",
                                      "insert into \"Gen\" values (" + valueSql + ", " + std::to_string(integer) + ")"}) ==
            "");
  const std::string path = (std::filesystem::temp_directory_path() / ("gen_" + std::to_string(::getpid()) + ".pdb")).string();
  std::filesystem::remove(path);
  OdbcConverter converter;
  const int result = converter.ImportAllColumns("Gen", path, OdbcTestSources::kSqlite, "Gen", "", 0);
  const bool integerFits = integer >= INT32_MIN && integer <= INT32_MAX;
  if (!integerFits || std::isinf(value)) {
    RC_ASSERT(result == kResultFailed);
    RC_ASSERT(!std::filesystem::exists(path));
    return;
  }
  // The new field's decimals: the most (up to 4) that leave the number's text within 14 characters; none
  // fit where its whole part alone is longer.
  char whole[400];
  std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
  const int wholeLength = static_cast<int>(std::strlen(whole)) + (value < 0 ? 1 : 0);
  if (result == kResultFailed) {
    RC_ASSERT(converter.LastError().find("column \"D\"") != std::string::npos);
    RC_ASSERT(wholeLength >= 14);
    RC_ASSERT(!std::filesystem::exists(path));
    return;
  }
  RC_ASSERT(wholeLength <= 14);
  RC_ASSERT(result == kResultDone || result == kResultWarning);
  const auto texts = AllTexts(path);
  std::filesystem::remove(path);
  RC_ASSERT(texts.size() == 1u);
  RC_ASSERT(texts[0][1] == std::to_string(integer));
  if (std::isnan(value)) {
    RC_ASSERT(texts[0][0] == "");  // SQLite keeps NaN as NULL: no value
    return;
  }
  const double back = corvalin::ParseNumber(texts[0][0].c_str());
  const int room = std::clamp(14 - wholeLength - 1, 0, 4);
  // The number to those decimals (of the 15 digits the source's driver carries), said when rounded.
  RC_ASSERT(std::fabs(back - value) <= 0.5 * std::pow(10.0, -room) + std::fabs(value) * 1e-14);
  if (result == kResultDone) RC_ASSERT(std::fabs(back - value) <= std::fabs(value) * 1e-14);
}

}  // namespace
}  // namespace exchange_test

namespace exchange_test {
namespace {

// Every odd file Open takes with a warning (slack after a record, a damaged deleted-record log, records
// marked deleted, ...): an export of it and an import into it end with that sentence as the run's warning
// (the exit of a run that has something to say), never as a bare success; a file without one as a success.
TEST_F(ExchangeOdbcTest, WhatOpenSaysOfAnOddFileIsTheRunsWarning) {
  if (!OdbcTestSources::Get().HasSqlite()) GTEST_SKIP() << "no SQLite driver";
  const std::string good = PathOf("good.pdb");
  ASSERT_EQ(WriteNamedDatabase(good, "Good", "Unfiled", 6), 1);
  std::string goodBytes;
  {
    const std::vector<uint8_t> bytes = ReadFileBytes(good);
    goodBytes.assign(bytes.begin(), bytes.end());
  }
  int tried = 0;
  for (const hostile::OddFile& c : hostile::MakeOddFiles(PathOf("odd"), goodBytes)) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.skip, "");
    OdbcConverter converter;
    ASSERT_EQ(OdbcTestSources::Execute(OdbcTestSources::kSqlite, {"drop table if exists \"Odd\""}), "");
    const int exported = converter.ExportAllColumns(c.path, OdbcTestSources::kSqlite, "Odd", 0, false);
    if (c.warning.empty()) {
      EXPECT_EQ(exported, kResultDone) << converter.LastError() << converter.LastWarning();
      continue;
    }
    ++tried;
    EXPECT_EQ(exported, kResultWarning) << converter.LastError();
    EXPECT_NE(converter.LastWarning().find("The database " + c.path + " " + c.warning), std::string::npos)
        << converter.LastWarning();
    EXPECT_EQ(OdbcTestSources::Query(OdbcTestSources::kSqlite, "select count(*) from \"Odd\"").size(), 1u);
    // The table back into the odd file (appended): the same sentence.
    const int imported = converter.ImportAllColumns("Good", c.path, OdbcTestSources::kSqlite, "Odd", "", 1);
    EXPECT_EQ(imported, kResultWarning) << converter.LastError();
    EXPECT_NE(converter.LastWarning().find("The database " + c.path + " " + c.warning), std::string::npos)
        << converter.LastWarning();
  }
  EXPECT_GT(tried, 3);
}

}  // namespace
}  // namespace exchange_test
