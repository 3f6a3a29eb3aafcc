// Import of tables of SQLite, PostgreSQL and odbccvl into database files: the layout of a new database,
// the texts of the values, appending and replacing, the stop through TerminateSync, and the failures that
// must leave the database file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "display_text.h"
#include "exchange_odbc_support.h"
#include "faulty_file_system.h"
#include "record_image.h"
#include "registry_store.h"

namespace exchange_test {
namespace {

using corvalin::kFieldCount;

class ImportTest : public ExchangeOdbcTest {
 protected:
  static std::string Exec(const std::string& source, const std::vector<std::string>& statements) {
    return OdbcTestSources::Execute(source, statements);
  }
  // Rows "insert into T values (k)" for k = 1..n in one statement.
  static std::string NumberRows(const std::string& table, int n) {
    return "insert into \"" + table + "\" with recursive c(k) as (select 1 union all select k + 1 from c where k < " +
           std::to_string(n) + ") select k from c";
  }
  std::vector<uint8_t> Bytes(const std::string& path) { return ReadFileBytes(path); }
};

class ImportSourceTest : public ImportTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    if (OdbcTestSources::SkipWithout(GetParam())) GTEST_SKIP();
  }
};

// A new database takes its layout from the columns: texts one longer than the column, a timestamp as a
// Date and a Time field, the other entries unused and named "Field n".
TEST_P(ImportSourceTest, NewDatabaseFromTheColumns) {
  const std::string source = GetParam();
  if (source == OdbcTestSources::kCorvalin) GTEST_SKIP() << "odbccvl creates no tables (ImportTest.FromOurOwnDriver)";
  ASSERT_EQ(Exec(source, {"create table \"Orders\" (\"Name\" varchar(20), \"Shipped\" timestamp, \"Qty\" integer)",
                          "insert into \"Orders\" values ('Caf\xe9 \"Rio\"', '2024-03-05 14:30:15', -3)",
                          "insert into \"Orders\" values (NULL, NULL, NULL)",
                          "insert into \"Orders\" values ('O''Hara', '1999-12-31 00:00:00', 7)"}),
            "");
  const std::string path = PathOf("orders.pdb");
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("Orders", path, source, "Orders", "", 0), 0) << converter.LastError();

  auto db = OpenDatabase(path);
  ASSERT_NE(db, nullptr);
  EXPECT_STREQ(db->GetName(), "Orders");
  const DbInfoRecord& info = db->GetInfo();
  EXPECT_STREQ(info.fields[0].name, "Name");
  EXPECT_EQ(info.fields[0].type, corvalin::kFieldText);
  EXPECT_EQ(info.fields[0].length, 21);
  EXPECT_STREQ(info.fields[1].name, "Shipped_Date");
  EXPECT_EQ(info.fields[1].type, corvalin::kFieldDate);
  EXPECT_STREQ(info.fields[2].name, "Shipped_Time");
  EXPECT_EQ(info.fields[2].type, corvalin::kFieldTime);
  EXPECT_STREQ(info.fields[3].name, "Qty");
  EXPECT_EQ(info.fields[3].type, corvalin::kFieldInteger);
  for (int j = 4; j < kFieldCount; ++j) {
    EXPECT_EQ(info.fields[j].type, corvalin::kFieldNotUsed) << j;
    EXPECT_EQ(std::string(info.fields[j].name), "Field " + std::to_string(j + 1)) << j;
  }
  ASSERT_EQ(db->GetRecordCount(), 3u);
  EXPECT_EQ(FieldText(*db, 0, 0), "Caf\xe9 \"Rio\"");
  EXPECT_EQ(FieldText(*db, 0, 1), "2024-03-05");
  EXPECT_EQ(FieldText(*db, 0, 2), "14:30:15");
  EXPECT_EQ(FieldText(*db, 0, 3), "-3");
  EXPECT_EQ(FieldText(*db, 1, 0), "");
  EXPECT_EQ(FieldText(*db, 1, 2), "No Time");  // NULL into a Time field
  EXPECT_EQ(FieldText(*db, 2, 0), "O'Hara");
  EXPECT_EQ(FieldText(*db, 2, 1), "1999-12-31");
  EXPECT_EQ(FieldText(*db, 2, 2), "No Time");  // a date without a time
  // The desktop recalculates the file at its next open.
  EXPECT_EQ(db->GetInfo().pendingRecalc, corvalin::kFullRecalculationMark);

  // A where clause goes into the statement as it stands.
  const std::string some = PathOf("some.pdb");
  ASSERT_EQ(converter.ImportAllColumns("Some", some, source, "Orders", "\"Qty\" > 0", 0), 0) << converter.LastError();
  auto filtered = OpenDatabase(some);
  ASSERT_NE(filtered, nullptr);
  ASSERT_EQ(filtered->GetRecordCount(), 1u);
  EXPECT_EQ(FieldText(*filtered, 0, 0), "O'Hara");
}

// Values into the fields of an existing database: decimals of the field with the user's decimal mark,
// no time as "No Time", line breaks as line feeds, appended (mode 1) or replacing the records (mode 2).
TEST_P(ImportSourceTest, ValuesIntoAnExistingDatabase) {
  const std::string source = GetParam();
  if (source == OdbcTestSources::kCorvalin) GTEST_SKIP() << "odbccvl creates no tables";
  ASSERT_EQ(Exec(source, {"create table \"Items\" (\"Label\" varchar(12), \"Price\" double precision, \"At\" time, "
                          "\"Memo\" text)",
                          "insert into \"Items\" values ('a', 2.5, NULL, 'x\r\ny\r\nz')",
                          "insert into \"Items\" values ('b', 12345678.9012, '09:05:03', NULL)"}),
            "");
  const std::string path = PathOf("items.pdb");
  MakeDatabase(path,
               {{corvalin::kFieldText, 12, "Label"},
                {corvalin::kFieldFloat, 2, "Price"},
                {corvalin::kFieldTime, 0, "At"},
                {corvalin::kFieldNote, 0, "Memo"}},
               {{"old", "1.00", "10:00:00", "kept"}});
  OdbcConverter converter;
  // 12345678.9012 is kept with the field's two decimals, and the run says so.
  ASSERT_EQ(converter.ImportAllColumns("Items", path, source, "Items", "", 1), kResultWarning) << converter.LastError();
  EXPECT_NE(converter.LastWarning().find("12345678.9012"), std::string::npos) << converter.LastWarning();
  EXPECT_NE(converter.LastWarning().find(" as 12345678.90)"), std::string::npos) << converter.LastWarning();
  auto db = OpenDatabase(path);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->GetRecordCount(), 3u);
  EXPECT_EQ(FieldText(*db, 0, 0), "old");
  EXPECT_EQ(FieldText(*db, 1, 1), "2.50");
  EXPECT_EQ(FieldText(*db, 1, 2), "No Time");
  EXPECT_EQ(FieldText(*db, 1, 3), "x\ny\nz");
  EXPECT_EQ(FieldText(*db, 2, 1), "12345678.90");
  EXPECT_EQ(FieldText(*db, 2, 2), "09:05:03");
  EXPECT_EQ(FieldText(*db, 2, 3), "");

  // Mode 2 with a comma as the decimal mark: the old records go.
  corvalin::LocaleFormats comma;
  comma.decimalSeparator = ',';
  host_->SetLocaleFormats(comma);
  ASSERT_EQ(converter.ImportAllColumns("Items", path, source, "Items", "", 2), kResultWarning) << converter.LastError();
  db = OpenDatabase(path);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->GetRecordCount(), 2u);
  EXPECT_EQ(FieldText(*db, 0, 0), "a");
  EXPECT_EQ(FieldText(*db, 0, 1), "2,50");
}

// ---- Fetched values stored as they are ----

// A fetched value as the driver leaves it in a bound buffer.
struct FetchedValue {
  const char* what;
  int field;            // 0 Integer, 1 Date (with 2, Time, as a timestamp's pair), 2 Time, 3 Float, 4 Text
  int16_t cType;
  std::vector<uint8_t> bytes;  // empty: NULL
  bool stored;          // taken as the field's stored bytes, no text made
};

template <typename T>
std::vector<uint8_t> BytesOf(const T& value) {
  std::vector<uint8_t> out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}
std::vector<uint8_t> DateBytes(int y, int m, int d) {
  DATE_STRUCT v{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d)};
  return BytesOf(v);
}
std::vector<uint8_t> TimeBytes(int h, int m, int s) {
  TIME_STRUCT v{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(s)};
  return BytesOf(v);
}
std::vector<uint8_t> StampBytes(int y, int mo, int d, int h, int mi, int s) {
  TIMESTAMP_STRUCT v{};
  v.year = static_cast<SQLSMALLINT>(y), v.month = static_cast<SQLUSMALLINT>(mo), v.day = static_cast<SQLUSMALLINT>(d);
  v.hour = static_cast<SQLUSMALLINT>(h), v.minute = static_cast<SQLUSMALLINT>(mi), v.second = static_cast<SQLUSMALLINT>(s);
  return BytesOf(v);
}

// An integer, date or time read into an Integer, Date or Time field goes in as the field's stored bytes
// instead of a text made and read back: the record must come out byte for byte as the text way makes it,
// for every kind of value; the others (out of range, NULL, Float, Text) keep the text way.
TEST(ImportValues, StoredValuesMatchTheTextWayByteForByte) {
  CorvalinPDB db;
  db.SetQuiet(1);
  db.SetSqlTextForm(true);
  const struct {
    int type, length;
  } fields[] = {{corvalin::kFieldInteger, 0}, {corvalin::kFieldDate, 0}, {corvalin::kFieldTime, 0},
                {corvalin::kFieldFloat, 2}, {corvalin::kFieldText, 40}};
  for (int j = 0; j < kFieldCount; ++j) db.Layout().SetFieldType(j, corvalin::kFieldNotUsed);
  for (int j = 0; j < 5; ++j) {
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = fields[j].type;
    f.length = fields[j].length;
    db.Layout().SetFieldDefinition(j, f);
  }
  const std::vector<FetchedValue> cases = {
      {"integer", 0, SQL_C_LONG, BytesOf<int32_t>(42), true},
      {"zero", 0, SQL_C_SLONG, BytesOf<int32_t>(0), true},
      {"negative", 0, SQL_C_LONG, BytesOf<int32_t>(-7), true},
      {"largest", 0, SQL_C_LONG, BytesOf<int32_t>(2147483647), true},
      {"smallest", 0, SQL_C_LONG, BytesOf<int32_t>(-2147483647 - 1), true},
      {"short", 0, SQL_C_SHORT, BytesOf<int16_t>(-32768), true},
      {"unsigned short", 0, SQL_C_USHORT, BytesOf<uint16_t>(65535), true},
      {"tiny", 0, SQL_C_STINYINT, BytesOf<int8_t>(-128), true},
      {"big integer", 0, SQL_C_SBIGINT, BytesOf<int64_t>(5000000000LL), false},
      {"unsigned above the largest", 0, SQL_C_ULONG, BytesOf<uint32_t>(3000000000u), false},
      {"double into Integer", 0, SQL_C_DOUBLE, BytesOf(12.75), false},
      {"NULL integer", 0, SQL_C_LONG, {}, false},
      {"date", 1, SQL_C_TYPE_DATE, DateBytes(2024, 2, 29), true},
      {"first date", 1, SQL_C_TYPE_DATE, DateBytes(1904, 1, 1), true},
      {"old date", 1, SQL_C_DATE, DateBytes(1904, 12, 31), true},
      {"far date", 1, SQL_C_TYPE_DATE, DateBytes(2099, 12, 31), true},
      {"date before 1904", 1, SQL_C_TYPE_DATE, DateBytes(1900, 3, 1), false},
      {"date before 1900", 1, SQL_C_TYPE_DATE, DateBytes(1850, 6, 1), false},
      {"day the month lacks", 1, SQL_C_TYPE_DATE, DateBytes(2023, 2, 30), false},
      {"NULL date", 1, SQL_C_TYPE_DATE, {}, false},
      {"timestamp", 1, SQL_C_TYPE_TIMESTAMP, StampBytes(2021, 7, 4, 13, 5, 9), true},
      {"timestamp at midnight", 1, SQL_C_TYPE_TIMESTAMP, StampBytes(2021, 7, 4, 0, 0, 0), true},
      {"timestamp before 1900", 1, SQL_C_TYPE_TIMESTAMP, StampBytes(1899, 12, 31, 6, 30, 0), false},
      {"time", 2, SQL_C_TYPE_TIME, TimeBytes(9, 5, 3), true},
      {"midnight", 2, SQL_C_TYPE_TIME, TimeBytes(0, 0, 0), true},
      {"last second", 2, SQL_C_TIME, TimeBytes(23, 59, 59), true},
      {"hour past the day", 2, SQL_C_TYPE_TIME, TimeBytes(24, 0, 0), false},
      {"NULL time", 2, SQL_C_TYPE_TIME, {}, false},
      {"Float no decimals", 3, SQL_C_DOUBLE, BytesOf(3.0), false},
      {"Float one decimal", 3, SQL_C_DOUBLE, BytesOf(-0.5), false},
      {"Float four decimals", 3, SQL_C_DOUBLE, BytesOf(1234.5678), false},
      {"Float more digits", 3, SQL_C_DOUBLE, BytesOf(12345678.901234), false},
      {"Float integer", 3, SQL_C_LONG, BytesOf<int32_t>(99), false},
      {"Text of an integer", 4, SQL_C_LONG, BytesOf<int32_t>(-15), false},
  };
  OdbcConverter converter;
  const DbInfoRecord& layout = db.LayoutImage(false);
  for (const FetchedValue& c : cases) {
    SCOPED_TRACE(c.what);
    ColumnBinding binding;
    binding.column.name = c.what;
    binding.column.fieldIndex = c.field;
    if (c.field == 1 && (c.cType == SQL_C_TYPE_TIMESTAMP || c.cType == SQL_C_TIMESTAMP))
      binding.column.secondFieldIndex = 2;
    if (c.field == 3) binding.column.decimals = 2;
    binding.exactNumbers = true;
    binding.bufferType = c.cType;
    binding.bufferLength = 32;
    binding.buffer = std::make_unique<uint8_t[]>(32);
    if (!c.bytes.empty()) std::memcpy(binding.buffer.get(), c.bytes.data(), c.bytes.size());
    binding.length = c.bytes.empty() ? SQL_NULL_DATA : static_cast<SQLLEN>(c.bytes.size());
    // The same value into two rows, the text way and the stored way, and each row into a record.
    RowTexts byText, byValue;
    for (int k = 0; k < 5; ++k) {
      byText.Allocate(k, 64);
      byValue.Allocate(k, 64);
    }
    converter.ColumnValueText(layout, byText, binding, false);
    converter.ColumnValueText(layout, byValue, binding, true);
    EXPECT_FALSE(byText.HasValue(c.field));
    EXPECT_EQ(byValue.HasValue(c.field), c.stored);
    // A value its field's rule refuses (a day the month lacks, an hour past the day) refuses the row
    // either way, naming the field, and adds nothing (the import names the row before it gets here).
    const bool refusedValue = std::string(c.what) == "day the month lacks" || std::string(c.what) == "hour past the day";
    const uint32_t before = db.GetRecordCount();
    std::string textRefusal, valueRefusal;
    ASSERT_EQ(AddRowFromTexts(db, byText, &textRefusal), refusedValue ? corvalin::kRowValueRefused : 1);
    ASSERT_EQ(AddRowFromTexts(db, byValue, &valueRefusal), refusedValue ? corvalin::kRowValueRefused : 1);
    if (refusedValue) {
      EXPECT_EQ(db.GetRecordCount(), before);
      EXPECT_EQ(textRefusal, valueRefusal);
      EXPECT_NE(textRefusal.find("field"), std::string::npos) << textRefusal;
      continue;
    }
    const uint32_t last = db.GetRecordCount() - 1;
    std::vector<uint8_t> a(db.FullRecordSize()), b(db.FullRecordSize());
    ASSERT_EQ(db.ExpandRecord(last - 1, a.data()), 1);
    ASSERT_EQ(db.ExpandRecord(last, b.data()), 1);
    for (int j = 0; j < 5; ++j) {
      const int offset = corvalin::FieldSlotOffset(j, db.GetInfo());
      const int size = corvalin::FieldDataLength(j, db.GetInfo());
      ASSERT_GE(offset, 0);
      EXPECT_EQ(std::vector<uint8_t>(a.begin() + offset, a.begin() + offset + size),
                std::vector<uint8_t>(b.begin() + offset, b.begin() + offset + size))
          << "field " << j;
    }
  }
  // Dates before 1904, before 1900 among them, come in as the dates they are and are stored so; only 30
  // December 1899, the day a time alone stands on in the tables, is no date.
  const struct {
    SQLSMALLINT cType;
    std::vector<uint8_t> bytes;
    const char* text;
  } early[] = {{SQL_C_TYPE_DATE, DateBytes(1850, 6, 1), "1850-06-01"},
               {SQL_C_TYPE_DATE, DateBytes(1900, 3, 1), "1900-03-01"},
               {SQL_C_TYPE_DATE, DateBytes(1852, 3, 1), "1852-03-01"},
               {SQL_C_TYPE_TIMESTAMP, StampBytes(1899, 12, 31, 6, 30, 0), "1899-12-31"},
               {SQL_C_TYPE_TIMESTAMP, StampBytes(1899, 12, 30, 6, 30, 0), ""},
               {SQL_C_TYPE_DATE, DateBytes(1899, 12, 30), ""}};
  for (const auto& c : early) {
    SCOPED_TRACE(c.text);
    ColumnBinding binding;
    binding.column.name = "early";
    binding.column.fieldIndex = 1;
    if (c.cType == SQL_C_TYPE_TIMESTAMP) binding.column.secondFieldIndex = 2;
    binding.bufferType = c.cType;
    binding.bufferLength = 32;
    binding.buffer = std::make_unique<uint8_t[]>(32);
    std::memcpy(binding.buffer.get(), c.bytes.data(), c.bytes.size());
    binding.length = static_cast<SQLLEN>(c.bytes.size());
    RowTexts row;
    for (int k = 0; k < 5; ++k) row.Allocate(k, 64);
    converter.ColumnValueText(layout, row, binding, true);
    EXPECT_FALSE(row.HasValue(1));
    EXPECT_STREQ(row.Text(1), c.text);
    ASSERT_EQ(AddRowFromTexts(db, row), 1);
    char shown[64] = {};
    corvalin::GetFieldText(db, db.GetRecordCount() - 1, 1, shown, sizeof shown, 0);
    EXPECT_STREQ(shown, *c.text ? c.text : "NO DATE");
  }
  // A slot's text given after its value replaces it, and cleared rows keep no value.
  RowTexts row;
  row.Allocate(0, 20);
  const uint8_t seven[4] = {7, 0, 0, 0};
  ASSERT_TRUE(row.SetValue(0, seven));
  EXPECT_FALSE(row.SetValue(1, seven));  // no buffer
  ASSERT_TRUE(row.SetText(0, "12"));
  EXPECT_FALSE(row.HasValue(0));
  ASSERT_TRUE(row.SetValue(0, seven));
  row.ClearTexts();
  EXPECT_FALSE(row.HasValue(0));
}

INSTANTIATE_TEST_SUITE_P(Sources, ImportSourceTest, ::testing::ValuesIn(AllSources()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(ImportTest, FromOurOwnDriver) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kCorvalin)) GTEST_SKIP();
  const std::string table = (OdbcTestSources::Get().CorvalinFolder() / "Stock.pdb").string();
  MakeDatabase(table,
               {{corvalin::kFieldText, 30, "Name"}, {corvalin::kFieldInteger, 0, "Qty"}, {corvalin::kFieldFloat, 2, "Price"}},
               {{"Caf\xe9", "3", "2.50"}, {"Tea", "-4", "0.75"}});
  const std::string path = PathOf("copy.pdb");
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("Copy", path, OdbcTestSources::kCorvalin, "Stock", "", 0), 0)
      << converter.LastError();
  auto db = OpenDatabase(path);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->GetRecordCount(), 2u);
  EXPECT_STREQ(db->GetInfo().fields[0].name, "Name");
  EXPECT_EQ(FieldText(*db, 0, 0), "Caf\xe9");
  EXPECT_EQ(FieldText(*db, 1, 1), "-4");
  EXPECT_EQ(FieldText(*db, 1, 2), "0.75");  // a new Float field has the decimals its column's values need

  // Into an existing database of the same fields, which our driver answers with its own column types.
  const std::string same = PathOf("same.pdb");
  MakeDatabase(same,
               {{corvalin::kFieldText, 30, "Name"}, {corvalin::kFieldInteger, 0, "Qty"}, {corvalin::kFieldFloat, 2, "Price"}});
  ASSERT_EQ(converter.ImportAllColumns("Same", same, OdbcTestSources::kCorvalin, "Stock", "", 1), 0)
      << converter.LastError();
  db = OpenDatabase(same);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->GetRecordCount(), 2u);
  EXPECT_EQ(FieldText(*db, 0, 2), "2.50");

  // Our driver adds no columns: the row-header preparation fails with its message.
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(converter.Connect(&env, &dbc, OdbcTestSources::kCorvalin), 0);
  EXPECT_EQ(converter.AddRowInfoColumn(env, dbc, "Stock"), kResultAddRowInfo);
  EXPECT_FALSE(converter.LastError().empty());
  converter.Disconnect(&env, &dbc);
}

TEST_F(ImportTest, ColumnLimitsAndTextOrNote) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::string lite = OdbcTestSources::kSqlite;
  std::string hundred, ninetyNine;
  for (int k = 0; k < 100; ++k) hundred += (k ? ", c" : "c") + std::to_string(k) + " integer";
  for (int k = 0; k < 99; ++k) ninetyNine += (k ? ", c" : "c") + std::to_string(k) + " integer";
  ASSERT_EQ(Exec(lite, {"create table \"Wide\" (" + hundred + ")", "create table \"Stamped\" (" + ninetyNine +
                                                                       ", t timestamp)",
                        "create table \"Sizes\" (a varchar(253), b varchar(254))",
                        "insert into \"Sizes\" values ('short', 'long')"}),
            "");
  OdbcConverter converter;
  EXPECT_EQ(converter.ImportAllColumns("Wide", PathOf("wide.pdb"), lite, "Wide", "", 0), 0) << converter.LastError();
  EXPECT_EQ(converter.ImportAllColumns("Stamped", PathOf("stamped.pdb"), lite, "Stamped", "", 0), kResultTooManyColumns);
  EXPECT_EQ(converter.LastError(), kTooManyTimestampColumnsText);
  EXPECT_FALSE(std::filesystem::exists(PathOf("stamped.pdb")));

  ASSERT_EQ(converter.ImportAllColumns("Sizes", PathOf("sizes.pdb"), lite, "Sizes", "", 0), 0) << converter.LastError();
  auto db = OpenDatabase(PathOf("sizes.pdb"));
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetInfo().fields[0].type, corvalin::kFieldText);
  EXPECT_EQ(db->GetInfo().fields[0].length, 254);
  EXPECT_EQ(db->GetInfo().fields[1].type, corvalin::kFieldNote);
  EXPECT_EQ(FieldText(*db, 0, 1), "long");

  // More than 100 selected columns.
  ColumnList many(101);
  for (size_t k = 0; k < many.size(); ++k) {
    many[k].name = "c" + std::to_string(k % 100);
    many[k].sqlType = SQL_INTEGER;
  }
  EXPECT_EQ(converter.ImportSelectedColumns("Many", PathOf("many.pdb"), lite, "Wide", many, "", 0),
            kResultTooManyColumns);
  EXPECT_EQ(converter.LastError(), kTooManyColumnsText);
}

// A text longer than the 2,000 characters a Note keeps (as every program keeps them) fails the run naming
// the row and the field, and nothing is saved: it was cut to 2,000 without a word, or kept longer than
// any other program keeps it. A Note of 2,000 characters comes whole.
TEST_F(ImportTest, ANoteLongerThanItKeepsFailsTheRun) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::string lite = OdbcTestSources::kSqlite;
  ASSERT_EQ(Exec(lite, {"create table \"Long\" (k integer, n text)",
                        "insert into \"Long\" values (1, '" + std::string(2000, 'a') + "')",
                        "insert into \"Long\" values (2, '" + std::string(2600, 'b') + "')",
                        "create table \"Fits\" (k integer, n text)",
                        "insert into \"Fits\" values (1, '" + std::string(2000, 'c') + "')"}),
            "");
  const std::string path = PathOf("notes.pdb");
  MakeDatabase(path, {{corvalin::kFieldInteger, 0, "k"}, {corvalin::kFieldNote, 0, "n"}}, {{"7", "kept"}});
  const std::vector<uint8_t> before = Bytes(path);
  OdbcConverter converter;
  for (int mode : {1, 2}) {
    EXPECT_EQ(converter.ImportAllColumns("Notes", path, lite, "Long", "", mode), kResultFailed) << mode;
    EXPECT_NE(converter.LastError().find("Row 2"), std::string::npos) << converter.LastError();
    EXPECT_NE(converter.LastError().find("Note field \"n\" has 2600 characters"), std::string::npos)
        << converter.LastError();
    EXPECT_EQ(Bytes(path), before) << mode;
  }
  EXPECT_EQ(converter.ImportAllColumns("New", PathOf("new_notes.pdb"), lite, "Long", "", 0), kResultFailed);
  EXPECT_FALSE(std::filesystem::exists(PathOf("new_notes.pdb")));

  ASSERT_EQ(converter.ImportAllColumns("Notes", path, lite, "Fits", "", 1), kResultDone) << converter.LastError();
  auto db = OpenDatabase(path);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->GetRecordCount(), 2u);
  EXPECT_EQ(FieldText(*db, 1, 1), std::string(2000, 'c'));
}

// A SQLite table is read in pages of rows by row id: every row comes once, whatever its row id (the
// lowest and the highest there are, gaps, a page that ends exactly at the end), also under a where
// clause, and a view (rows without row ids) and a column named like the row id still read whole.
TEST_F(ImportTest, ASqliteTableOfManyPagesComesWhole) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::string lite = OdbcTestSources::kSqlite;
  ASSERT_EQ(Exec(lite, {"create table \"Paged\" (k integer)", NumberRows("Paged", 12000),
                        "delete from \"Paged\" where k % 1000 = 7",
                        "insert into \"Paged\" (rowid, k) values (-9223372036854775808, -1)",
                        "insert into \"Paged\" (rowid, k) values (9223372036854775807, -2)",
                        "create table \"Exact\" (k integer)", NumberRows("Exact", 8192),
                        "create view \"PagedView\" as select k from \"Paged\"",
                        "create table \"Named\" (rowid integer, _rowid_ integer, oid integer, k integer)",
                        "insert into \"Named\" select 1, 2, 3, k from \"Exact\""}),
            "");
  struct Case {
    const char* table;
    const char* where;
    uint32_t rows;
    int64_t sum;
  };
  int64_t all = -1 - 2;
  for (int k = 1; k <= 12000; ++k) all += k % 1000 == 7 ? 0 : k;
  const Case cases[] = {{"Paged", "", 12000 - 12 + 2, all},
                        {"Paged", "\"k\" > 5000", 7000 - 7, 0},
                        {"Exact", "", 8192, 8192LL * 8193 / 2},
                        {"PagedView", "", 12000 - 12 + 2, all},
                        {"Named", "", 8192, 8192LL * 8193 / 2}};
  OdbcConverter converter;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.where);
    const std::string path = PathOf(std::string(c.table) + ".pdb");
    ASSERT_EQ(converter.ImportAllColumns("P", path, lite, c.table, c.where, 0), 0) << converter.LastError();
    auto db = OpenDatabase(path);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->GetRecordCount(), c.rows);
    const int field = db->GetInfo().fields[0].name == std::string("k") ? 0 : 3;
    int64_t sum = 0;
    for (uint32_t i = 0; i < c.rows; ++i) sum += std::stoll(FieldText(*db, i, field));
    if (c.sum) EXPECT_EQ(sum, c.sum);
  }
}

// What must never be saved: a failing read, a stop, a table too large for a database; what must never
// be replaced: an existing file that is not a database; what must be said: a column that cannot be read,
// a value that was cut, a file that could not be written.
TEST_F(ImportTest, FailuresLeaveTheFileAsItWas) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::string lite = OdbcTestSources::kSqlite;
  ASSERT_EQ(Exec(lite, {"create table \"N\" (k integer)", NumberRows("N", 30),
                        "create table \"NV\" (k integer, v varchar(20))", "insert into \"NV\" values (1, 'one')",
                        "create table \"Big\" (k integer)", NumberRows("Big", 65000),
                        "create table \"Wide\" (k blob)", "insert into \"Wide\" values (x'01')",
                        "create table \"Short\" (s varchar(5), k integer)",
                        "insert into \"Short\" values ('abc', 1)", "insert into \"Short\" values ('abcdefgh', 2)",
                        // A row that fails while the rows before it are read.
                        "create view \"Broken\" as select k, case when k = 20 then abs(-9223372036854775807 - 1) "
                        "else k end as v from \"N\""}),
            "");
  const std::string path = PathOf("kept.pdb");
  MakeDatabase(path, {{corvalin::kFieldInteger, 0, "k"}, {corvalin::kFieldText, 20, "v"}}, {{"100", "1"}, {"200", "2"}});
  const std::vector<uint8_t> before = Bytes(path);
  OdbcConverter converter;

  // A read that fails after 19 rows: 5 with the driver's message, in every mode nothing saved.
  for (int mode : {1, 2}) {
    EXPECT_EQ(converter.ImportAllColumns("Kept", path, lite, "Broken", "", mode), kResultFailed) << mode;
    EXPECT_NE(converter.LastError().find("overflow"), std::string::npos) << converter.LastError();
    EXPECT_EQ(Bytes(path), before) << mode;
  }
  EXPECT_EQ(converter.ImportAllColumns("New", PathOf("new.pdb"), lite, "Broken", "", 0), kResultFailed);
  EXPECT_FALSE(std::filesystem::exists(PathOf("new.pdb")));

  // A table that is gone (listed earlier, dropped since) is said to be gone; nothing is saved.
  for (int mode : {0, 1}) {
    EXPECT_EQ(converter.ImportAllColumns("Kept", path, lite, "Vanished", "", mode), kResultFailed) << mode;
    EXPECT_NE(converter.LastError().find("\"Vanished\" is not in the data source"), std::string::npos)
        << converter.LastError();
    EXPECT_EQ(Bytes(path), before) << mode;
  }

  // 65,000 rows: more than a database holds.
  EXPECT_EQ(converter.ImportAllColumns("Big", PathOf("big.pdb"), lite, "Big", "", 0), kResultTooManyRows);
  EXPECT_NE(converter.LastError().find("64,999"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(PathOf("big.pdb")));

  // An existing file that is not a database is never replaced.
  const std::string text = PathOf("notes.txt");
  WriteFileBytes(text, {'k', 'e', 'e', 'p', '\n'});
  for (int mode : {1, 2}) {
    EXPECT_EQ(converter.ImportAllColumns("Notes", text, lite, "N", "", mode), kResultDatabaseNotOpened);
    EXPECT_NE(converter.LastError().find(text), std::string::npos) << converter.LastError();
    EXPECT_EQ(ReadFileText(text), "keep\n");
  }

  // A column type the import cannot read: its name and type are said.
  EXPECT_EQ(converter.ImportAllColumns("Wide", PathOf("wide.pdb"), lite, "Wide", "", 0), kResultFailed);
  EXPECT_NE(converter.LastError().find("\"k\""), std::string::npos) << converter.LastError();
  EXPECT_NE(converter.LastError().find("-2"), std::string::npos) << converter.LastError();

  // A value longer than its column (SQLite keeps it in a varchar(5)) is read whole and saved cut to what
  // its field keeps (6 characters), with a warning that names the row, the column and the field.
  ASSERT_EQ(converter.ImportAllColumns("Short", PathOf("short.pdb"), lite, "Short", "", 0), kResultWarning)
      << converter.LastError();
  EXPECT_NE(converter.LastWarning().find("row 2, column \"s\" (8 characters into the field \"s\", which keeps 6)"),
            std::string::npos)
      << converter.LastWarning();
  auto db = OpenDatabase(PathOf("short.pdb"));
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetRecordCount(), 2u);
  EXPECT_EQ(FieldText(*db, 1, 0), "abcdef");

  // A file that cannot be written: 5 with a text naming it, the file as it was.
  ::chmod(path.c_str(), 0444);
  EXPECT_EQ(converter.ImportAllColumns("Kept", path, lite, "NV", "", 1), kResultFailed);
  EXPECT_NE(converter.LastError().find(path), std::string::npos) << converter.LastError();
  EXPECT_EQ(Bytes(path), before);
  ::chmod(path.c_str(), 0644);
  // A full disk: the engine's sentence with the file and the system's cause.
  {
    corvalin::FaultyFileSystem faulty;
    faulty.Plan({corvalin::FileFault::NoSpace, 10, 0, "kept.pdb"});
    ASSERT_TRUE(corvalin::SetEngineFileSystem(&faulty));
    const int result = converter.ImportAllColumns("Kept", path, lite, "NV", "", 1);
    corvalin::SetEngineFileSystem(nullptr);
    EXPECT_EQ(result, kResultFailed);
    EXPECT_NE(converter.LastError().find("Cannot Save File: " + path + " (" + std::strerror(ENOSPC) + ")"),
              std::string::npos)
        << converter.LastError();
    EXPECT_EQ(Bytes(path), before);
  }
  const std::string missing = PathOf("no folder/new.pdb");
  EXPECT_EQ(converter.ImportAllColumns("New", missing, lite, "N", "", 0), kResultFailed);
  EXPECT_NE(converter.LastError().find(missing), std::string::npos) << converter.LastError();
  // A read-only folder (the super-user writes into any folder, so only for other users).
  if (::geteuid() != 0) {
    const std::filesystem::path locked = folder_ / "locked";
    std::filesystem::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    const std::string inside = (locked / "new.pdb").string();
    EXPECT_EQ(converter.ImportAllColumns("New", inside, lite, "N", "", 0), kResultFailed);
    EXPECT_NE(converter.LastError().find(inside), std::string::npos) << converter.LastError();
    ::chmod(locked.c_str(), 0755);
  }
}

// PostgreSQL read ten rows at a time: a row's value is computed while the import works on the rows
// before it, which lets the server act at a known row.
class PostgresCursorTest : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    if (OdbcTestSources::SkipWithout(OdbcTestSources::kPostgres)) GTEST_SKIP();
    ASSERT_EQ(Exec(OdbcTestSources::kPostgres, {"create table \"N\" (k integer)", NumberRows("N", 30)}), "");
  }
};

// Another program asks for a stop while the rows are read: this test starts it, and it waits until the
// server, computing row 11, signals it through a named pipe; it writes the value into the registry and
// signals back, and only then does the server hand out rows 11-20. The import sees the value at its next
// reading (after row 20) and stops without saving. "NO" (any case) lets it finish.
TEST_F(PostgresCursorTest, StopThroughTerminateSync) {
  OtherProgram other(folder_, registry_);
  ASSERT_EQ(Exec(OdbcTestSources::kPostgres,
                 {other.SignalFunction(11),
                  "create or replace view \"Watched\" as select k, other_program(k) as v from \"N\" order by k"}),
            "");
  const std::string path = PathOf("stop.pdb");
  MakeDatabase(path, {{corvalin::kFieldInteger, 0, "k"}, {corvalin::kFieldInteger, 0, "v"}}, {{"1", "1"}});
  const std::vector<uint8_t> before = Bytes(path);
  OdbcConverter converter;

  other.Start("yes");
  EXPECT_EQ(converter.ImportAllColumns("Stop", path, "pgcursor", "Watched", "", 1), kResultStopped)
      << converter.LastError();
  EXPECT_EQ(converter.LastError(), kStoppedText);
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(other.Finish(), 0);
  std::string value;
  ASSERT_TRUE(corvalin::RegistryStore(registry_).ReadString("Software\\Brevik Software\\Corvalin4", "TerminateSync",
                                                            value));
  EXPECT_EQ(value, "yes");

  other.Start("NO");
  EXPECT_EQ(converter.ImportAllColumns("Stop", path, "pgcursor", "Watched", "", 1), 0) << converter.LastError();
  EXPECT_EQ(other.Finish(), 0);
  auto db = OpenDatabase(path);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetRecordCount(), 31u);
}

// The connection breaks at row 25 (the server ends the session, as when it is stopped): 5 with the
// driver's message, nothing saved, in mode 2 the old records still there.
TEST_F(PostgresCursorTest, ServerGoneWhileReading) {
  ASSERT_EQ(Exec(OdbcTestSources::kPostgres,
                 {"create or replace view \"Lost\" as select k, case when k = 25 then "
                  "(case when pg_terminate_backend(pg_backend_pid()) then 0 else 0 end) else k end as v "
                  "from \"N\" order by k"}),
            "");
  const std::string path = PathOf("lost.pdb");
  MakeDatabase(path, {{corvalin::kFieldInteger, 0, "k"}, {corvalin::kFieldInteger, 0, "v"}}, {{"1", "1"}, {"2", "2"}});
  const std::vector<uint8_t> before = Bytes(path);
  OdbcConverter converter;
  for (int mode : {1, 2}) {
    EXPECT_EQ(converter.ImportAllColumns("Lost", path, "pgcursor", "Lost", "", mode), kResultFailed) << mode;
    EXPECT_FALSE(converter.LastError().empty());
    EXPECT_EQ(Bytes(path), before) << mode;
  }
}

// A table without the row-header columns gets both, and every row a header, through SQLSetPos.
TEST_F(ImportTest, RowHeadersOfAPostgresTable) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kPostgres)) GTEST_SKIP();
  const std::string pg = OdbcTestSources::kPostgres;
  ASSERT_EQ(Exec(pg, {"create table \"Plain\" (k integer)", NumberRows("Plain", 7)}), "");
  const std::string path = PathOf("headers.pdb");
  MakeDatabase(path, {{corvalin::kFieldInteger, 0, "k"}});
  OdbcConverter converter;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(converter.Connect(&env, &dbc, pg), 0) << converter.LastError();
  ColumnList columns;
  converter.ReadColumns(&columns, "Plain", env, dbc);
  EXPECT_FALSE(OdbcConverter::HasRowIdColumn(columns));
  EXPECT_EQ(converter.AddRowInfoColumn(env, dbc, "Plain"), 0) << converter.LastError();
  EXPECT_EQ(converter.AddRowIdColumn(env, dbc, "Plain"), 0) << converter.LastError();
  converter.ReadColumns(&columns, "Plain", env, dbc);
  EXPECT_TRUE(OdbcConverter::HasRowIdColumn(columns));
  EXPECT_TRUE(OdbcConverter::HasRowInfoColumn(columns));
  converter.FillRowHeadersBySetPos(env, dbc, "Plain", path);
  converter.Disconnect(&env, &dbc);

  const auto rows = OdbcTestSources::Query(pg, "select count(*), count(distinct rhdrid_), min(length(rhdrinfo_)) "
                                               "from \"Plain\" where rhdrid_ <> ''");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "7");
  EXPECT_EQ(rows[0][1], "7");
  EXPECT_NE(rows[0][2], "0");
  // A second run finds nothing to fill.
  ASSERT_EQ(converter.Connect(&env, &dbc, pg), 0);
  converter.FillRowHeadersBySetPos(env, dbc, "Plain", path);
  converter.Disconnect(&env, &dbc);
  EXPECT_EQ(OdbcTestSources::Query(pg, "select count(distinct rhdrid_) from \"Plain\"")[0][0], "7");
}

// SQLite cannot update through SQLSetPos: the failure is recorded and the rows keep no header.
TEST_F(ImportTest, RowHeadersOfASqliteTableFailBySetPos) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::string lite = OdbcTestSources::kSqlite;
  ASSERT_EQ(Exec(lite, {"create table \"Plain\" (k integer)", NumberRows("Plain", 3)}), "");
  OdbcConverter converter;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(converter.Connect(&env, &dbc, lite), 0);
  EXPECT_EQ(converter.AddRowInfoColumn(env, dbc, "Plain"), 0) << converter.LastError();
  EXPECT_EQ(converter.AddRowIdColumn(env, dbc, "Plain"), 0) << converter.LastError();
  converter.FillRowHeadersBySetPos(env, dbc, "Plain", PathOf("x.pdb"));
  EXPECT_FALSE(converter.LastError().empty());
  converter.Disconnect(&env, &dbc);
  EXPECT_EQ(OdbcTestSources::Query(lite, "select count(*) from \"Plain\" where rhdrid_ is null")[0][0], "3");
}

}  // namespace
}  // namespace exchange_test
