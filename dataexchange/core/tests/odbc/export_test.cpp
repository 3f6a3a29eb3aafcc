// Export of database files into tables of SQLite, PostgreSQL and odbccvl: the statements, the values as
// the sources store them, the transaction that a failure rolls back, the stop, and round trips through
// both servers back into a database.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "exchange_odbc_support.h"
#include "exchange_options.h"
#include "install_folder.h"
#include "long_texts.h"
#include "registry_store.h"
#include "tidewell_list.h"
#include "written_columns.h"

namespace exchange_test {
namespace {

using corvalin::kFieldCount;
namespace F = corvalin;

ColumnInfo Field(const std::string& name, int16_t sqlType, int32_t size, int32_t index, const char* typeName = "") {
  ColumnInfo c;
  c.name = name;
  c.sqlType = sqlType;
  c.size = size;
  c.fieldIndex = index;
  c.typeName = typeName;
  return c;
}

TEST(ExportStatements, CreateTableOfASourceThatNamesNoTypes) {
  OdbcConverter converter;
  const ColumnList basic = {Field("Name", 12, 20, 0), Field("Qty", 4, 0, 1), Field("Price", 8, 0, 2)};
  EXPECT_EQ(converter.CreateTableStatement(nullptr, "T", basic),
            "create table \"T\" (\"Name\" varchar(20),\"Qty\" int,\"Price\" float);");
  const ColumnList notes = {Field("Memo", -1, 2001, 0), Field("Day", 9, 0, 1), Field("At", 10, 0, 2),
                            Field("When", 11, 0, 3), Field("Big", 12, 300, 4), Field("Done", -7, 0, 5)};
  const struct {
    int32_t kind;
    const char* expected;
  } kinds[] = {
      {kDbmsOther, "create table \"T\" (\"Memo\" long varchar,\"Day\" date,\"At\" time,\"When\" timestamp,\"Big\" long "
                   "varchar,\"Done\" bit);"},
      {kDbmsAccess, "create table \"T\" (\"Memo\" longchar,\"Day\" date,\"At\" time,\"When\" timestamp,\"Big\" "
                    "varchar(255),\"Done\" bit);"},
      {kDbmsSqlServer, "create table \"T\" (\"Memo\" text,\"Day\" datetime,\"At\" datetime,\"When\" datetime,\"Big\" "
                       "long varchar,\"Done\" bit);"},
  };
  for (const auto& k : kinds) {
    converter.SetDbmsKind(k.kind);
    EXPECT_EQ(converter.CreateTableStatement(nullptr, "T", notes), k.expected) << k.kind;
  }
  // A timestamp pair is one column and one "?".
  converter.SetDbmsKind(kDbmsOther);
  const ColumnList pair = {Field("Ship_Date", 11, 0, 0), Field("Ship_Time", 11, 0, 1), Field("Qty", 4, 0, 2)};
  EXPECT_EQ(converter.CreateTableStatement(nullptr, "T", pair), "create table \"T\" (\"Ship\" timestamp,\"Qty\" int);");
  EXPECT_EQ(converter.BuildInsertStatement("T", pair), "insert into \"T\" (\"Ship\",\"Qty\") values (?,?)");
  // Several rows at a time: one list of markers for each.
  EXPECT_EQ(converter.BuildInsertStatement("T", pair, 3),
            "insert into \"T\" (\"Ship\",\"Qty\") values (?,?),(?,?),(?,?)");
  // Names with the quote character inside stay one name.
  EXPECT_EQ(converter.BuildInsertStatement("a\"b", {Field("c\"d", 4, 0, 0)}),
            "insert into \"a\"\"b\" (\"c\"\"d\") values (?)");
}

TEST(ExportStatements, AccessAdjustmentText) {
  OdbcConverter converter;
  converter.HarvestConnectionString("Driver={Microsoft Access Driver (*.mdb)};DBQ=/data/Shop.mdb;UID=admin");
  EXPECT_EQ(converter.AdjustAccessTable("T"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/Shop.mdb;User Id=Admin;");
  converter.HarvestConnectionString("DSN=Shop;");
  EXPECT_EQ(converter.AdjustAccessTable("T"), "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=;User Id=Admin;");
}

// The parameter values of a row, without a source: a statement of no connection binds nothing, so the
// buffers are made by hand as BindInsertParameters makes them.
TEST(ExportStatements, ParameterValues) {
  OdbcConverter converter;
  DbInfoRecord layout;
  // Field 1 is a Text field mapped to a bit column: its texts can be "FALSE".
  const int types[] = {F::kFieldText, F::kFieldText, F::kFieldPopup, F::kFieldDate, F::kFieldTime, F::kFieldNote,
                       F::kFieldFloat};
  for (int j = 0; j < kFieldCount; ++j) layout.fields[j].type = F::kFieldNotUsed;
  for (int j = 0; j < 7; ++j) layout.fields[j].type = types[j];
  layout.fields[0].length = 6;
  layout.fields[1].length = 10;
  RowTexts row;
  AllocateRowBuffers(layout, row);
  const ColumnList columns = {Field("T", 12, 6, 0), Field("C", -7, 0, 1), Field("P", 12, 255, 2, "Pop-Up"),
                              Field("S_Date", 11, 0, 3), Field("S_Time", 11, 0, 4), Field("N", -1, 2001, 5),
                              Field("F", 8, 0, 6)};
  InsertParameterList parameters(columns.size());
  const size_t sizes[] = {7, 1, 256, sizeof(TIMESTAMP_STRUCT), 0, 4003, 8};
  for (size_t k = 0; k < columns.size(); ++k) {
    if (!sizes[k]) continue;
    parameters[k].buffer = std::make_unique<char[]>(sizes[k]);
    parameters[k].bufferSize = sizes[k];
  }
  const std::string feeds(2000, '\n');
  struct Case {
    const char* texts[7];
    std::string text, popup, note;
    int check;
    SQLLEN indicator;
    int year, hour;
    double number;
  } cases[] = {
      {{"a\nbcdef", "1", "Red", "2024-03-05", "No Time", feeds.c_str(), "2,75"}, "a\r\nbcd", "Red",
       std::string(2000, '\r') + "", 1, 19, 2024, 0, 2.75},
      {{"", "FALSE", "No Value", "NO DATE", "09:05:03", "x", "-3.5e1kg"}, "", "", "x", 0, 19, 1899, 9, -35},
      {{"x", "0", "", "NO DATE", "No Time", "", ""}, "x", "", "", 0, SQL_NULL_DATA, 0, 0, 0},
  };
  for (Case& c : cases) {
    row.ClearTexts();
    for (int k = 0; k < 7; ++k) row.SetText(k, c.texts[k]);
    ASSERT_EQ(converter.FillInsertParameters(columns, parameters, row, layout), 0);
    EXPECT_EQ(std::string(parameters[0].buffer.get()), c.text);
    EXPECT_EQ(parameters[1].buffer[0], c.check) << c.texts[1];
    EXPECT_EQ(std::string(parameters[2].buffer.get()), c.popup);
    EXPECT_EQ(parameters[3].indicator, c.indicator) << c.texts[3];
    TIMESTAMP_STRUCT ts;
    std::memcpy(&ts, parameters[3].buffer.get(), sizeof ts);
    if (c.indicator != SQL_NULL_DATA) {
      EXPECT_EQ(ts.year, c.year);
      EXPECT_EQ(ts.hour, c.hour);
    }
    double number;
    std::memcpy(&number, parameters[6].buffer.get(), sizeof number);
    EXPECT_DOUBLE_EQ(number, c.number) << c.texts[6];
  }
  // A Note of 2,000 line feeds goes whole: 4,000 characters.
  row.ClearTexts();
  row.SetText(5, std::string(2000, '\n').c_str());
  converter.FillInsertParameters(columns, parameters, row, layout);
  const std::string note = parameters[5].buffer.get();
  ASSERT_EQ(note.size(), 4000u);
  EXPECT_EQ(note.substr(0, 4), "\r\n\r\n");
}

class ExportTest : public ExchangeOdbcTest {
 protected:
  static std::string Exec(const std::string& source, const std::vector<std::string>& statements) {
    return OdbcTestSources::Execute(source, statements);
  }
  static std::vector<std::vector<std::string>> Rows(const std::string& source, const std::string& sql) {
    return OdbcTestSources::Query(source, sql);
  }
};

class ExportSourceTest : public ExportTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    if (OdbcTestSources::SkipWithout(GetParam())) GTEST_SKIP();
  }
  // What the tool keeps goes into this test's folder, apart from other runs of the same test.
  void UseOwnInstallFolder() {
    corvalin::RegistryStore(registry_).WriteString(corvalin::kInstallDirKey, corvalin::kInstallDirValue,
                                                   PathOf("install"));
  }
};

// A Date field's stored day number reaches the table as the date every program reads from it: before
// 1904 (1850-03-30, a leap day and the day after it in a year before 1904 divisible by 4) as after it;
// 1 January 1904 is no date (NULL).
TEST_P(ExportSourceTest, DatesBeforeAndAfter1904AsTheyAreStored) {
  const std::string source = GetParam();
  if (source == OdbcTestSources::kCorvalin) GTEST_SKIP() << "odbccvl creates no tables (RoundTripThroughOurDriver)";
  const std::string path = PathOf("dates.pdb");
  const std::vector<std::pair<const char*, const char*>> dates = {
      {"a", "1850-03-30"}, {"b", "1852-02-29"}, {"c", "1852-03-01"}, {"d", "1903-12-31"},
      {"e", "NO DATE"},    {"f", "1904-01-02"}, {"g", "2076-07-04"}, {"h", "0001-01-01"}};
  std::vector<std::vector<std::string>> rows;
  for (const auto& [name, date] : dates) rows.push_back({name, date});
  MakeDatabase(path, {{F::kFieldText, 6, "Name"}, {F::kFieldDate, 0, "Day"}}, rows);
  OdbcConverter converter;
  ASSERT_EQ(converter.ExportAllColumns(path, source, "Dates", 0, false), kResultDone) << converter.LastError();
  const bool pg = source == OdbcTestSources::kPostgres;
  const auto table = Rows(source, pg ? "select \"Name\", to_char(\"Day\", 'YYYY-MM-DD') from \"Dates\" order by 1"
                                     : "select \"Name\", \"Day\" from \"Dates\" order by 1");
  ASSERT_EQ(table.size(), dates.size());
  for (size_t k = 0; k < dates.size(); ++k) {
    SCOPED_TRACE(dates[k].first);
    EXPECT_EQ(table[k][0], dates[k].first);
    const std::string expected = std::string(dates[k].second) == "NO DATE" ? "<NULL>" : dates[k].second;
    EXPECT_EQ(table[k][1].substr(0, 10), expected);
  }
}

// The values as the source stores them.
TEST_P(ExportSourceTest, ValuesAsTheSourceKeepsThem) {
  const std::string source = GetParam();
  if (source == OdbcTestSources::kCorvalin) GTEST_SKIP() << "odbccvl creates no tables (RoundTripThroughOurDriver)";
  const std::string path = PathOf("values.pdb");
  MakeDatabase(path,
               {{F::kFieldText, 6, "Name"},
                {F::kFieldInteger, 0, "Qty"},
                {F::kFieldCheckBox, 0, "Done"},
                {F::kFieldPopup, 0, "Colour"},
                {F::kFieldDate, 0, "Ship_Date"},
                {F::kFieldTime, 0, "Ship_Time"},
                {F::kFieldDate, 0, "Day"}},
               {{"a\nbcdef", "-3", "1", "Red", "2024-03-05", "No Time", "2020-02-29"},
                {"O'Hara", "7", "0", "No Value", "NO DATE", "09:05:03", "NO DATE"},
                {"x", "0", "0", "", "NO DATE", "No Time", "1904-01-02"}});
  OdbcConverter converter;
  // The first Name takes a carriage return before its line feed, which makes it longer than its column:
  // cut to it, and said so.
  const std::string cutName = "Texts longer than their column takes were cut to its size: \"Name\" (6 characters): 1 value.";
  ASSERT_EQ(converter.ExportAllColumns(path, source, "Values", 0, false), kResultWarning) << converter.LastError();
  EXPECT_EQ(converter.LastWarning(), cutName);

  // The source's own type names.
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(converter.Connect(&env, &dbc, source), 0);
  ColumnList columns;
  converter.ReadColumns(&columns, "Values", env, dbc);
  const std::string integer = converter.TypeNameOf(SQL_INTEGER, dbc);
  converter.Disconnect(&env, &dbc);
  ASSERT_EQ(columns.size(), 6u);  // Ship_Date and Ship_Time are one column
  EXPECT_EQ(columns[1].name, "Qty");
  EXPECT_EQ(LowerAscii(columns[1].typeName), LowerAscii(integer));
  EXPECT_EQ(columns[4].name, "Ship");

  const bool pg = source == OdbcTestSources::kPostgres;
  const auto rows = Rows(source, pg ? "select \"Name\", \"Qty\", \"Done\"::int, \"Colour\", "
                                      "to_char(\"Ship\", 'YYYY-MM-DD HH24:MI:SS'), to_char(\"Day\", 'YYYY-MM-DD') "
                                      "from \"Values\""
                                    : "select \"Name\", \"Qty\", \"Done\", \"Colour\", \"Ship\", \"Day\" from \"Values\"");
  ASSERT_EQ(rows.size(), 3u) << rows[0][0];
  EXPECT_EQ(rows[0][0], "a\r\nbcd");  // line feeds as CR LF, cut to the column's size
  EXPECT_EQ(rows[0][1], "-3");
  EXPECT_EQ(rows[0][2], "1");
  EXPECT_EQ(rows[0][3], "Red");
  EXPECT_EQ(rows[0][4].substr(0, 19), "2024-03-05 00:00:00");  // a date alone
  EXPECT_EQ(rows[0][5].substr(0, 10), "2020-02-29");
  EXPECT_EQ(rows[1][0], "O'Hara");
  EXPECT_EQ(rows[1][2], "0");
  EXPECT_EQ(rows[1][3], "");                                   // "No Value" as an empty text, not NULL
  EXPECT_EQ(rows[1][4].substr(0, 19), "1899-12-30 09:05:03");  // a time alone
  EXPECT_EQ(rows[1][5], "<NULL>");
  EXPECT_EQ(rows[2][4], "<NULL>");  // neither
  EXPECT_EQ(rows[2][3], "");

  // Modes 1 and 2 against a table of other columns: 10 with the mismatch text, the table unchanged.
  ASSERT_EQ(Exec(source, {"create table \"Other\" (\"Name\" varchar(6), \"Count\" integer)",
                          "insert into \"Other\" values ('kept', 1)"}),
            "");
  for (int mode : {1, 2}) {
    EXPECT_EQ(converter.ExportAllColumns(path, source, "Other", mode, false), kResultSchemaMismatch);
    EXPECT_EQ(converter.LastError(), kNameMismatchText);
  }
  EXPECT_EQ(Rows(source, "select count(*) from \"Other\"")[0][0], "1");

  // A table whose names differ as the matching allows ("ORDER_DATE" for "order date"): the rows go into
  // its columns.
  const std::string spaced = PathOf("spaced.pdb");
  MakeDatabase(spaced, {{F::kFieldText, 10, "order no"}, {F::kFieldInteger, 0, "qty"}}, {{"A-1", "5"}});
  ASSERT_EQ(Exec(source, {"create table \"Spaced\" (\"ORDER_NO\" varchar(10), \"QTY\" integer)"}), "");
  EXPECT_EQ(converter.ExportAllColumns(spaced, source, "Spaced", 1, false), 0) << converter.LastError();
  const auto spacedRows = Rows(source, "select \"ORDER_NO\", \"QTY\" from \"Spaced\"");
  ASSERT_EQ(spacedRows.size(), 1u);
  EXPECT_EQ(spacedRows[0][0], "A-1");

  // Mode 1 appends, mode 2 replaces, mode 0 drops and makes the table again; with use-filters only the
  // records the database's filter passes.
  EXPECT_EQ(converter.ExportAllColumns(path, source, "Values", 1, false), kResultWarning) << converter.LastError();
  EXPECT_EQ(converter.LastWarning(), cutName);
  EXPECT_EQ(Rows(source, "select count(*) from \"Values\"")[0][0], "6");
  EXPECT_EQ(converter.ExportAllColumns(path, source, "Values", 2, false), kResultWarning) << converter.LastError();
  EXPECT_EQ(Rows(source, "select count(*) from \"Values\"")[0][0], "3");
  {
    auto db = OpenDatabase(path);
    ASSERT_NE(db, nullptr);
    corvalin::FilterRow f = db->GetInfo().filterRows[0];
    f.enabled = 1;
    f.field = 1;  // Qty
    f.low = 1;
    f.high = 100;
    std::snprintf(f.text1, sizeof f.text1, "%s", "1");
    std::snprintf(f.text2, sizeof f.text2, "%s", "100");
    db->Layout().SetFilterRow(0, f);
    ASSERT_TRUE(db->Save().ok);
  }
  EXPECT_EQ(converter.ExportAllColumns(path, source, "Values", 0, true), 0) << converter.LastError();
  const auto filtered = Rows(source, "select \"Name\" from \"Values\"");
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0][0], "O'Hara");
}


void CopyFile(const std::string& from, const std::string& to) { WriteFileBytes(to, ReadFileBytes(from)); }

// Exported in mode 0 and imported back in mode 2 into a copy: the same records field by field.
TEST_P(ExportSourceTest, RoundTripLosesNothing) {
  const std::string source = GetParam();
  if (source == OdbcTestSources::kCorvalin) GTEST_SKIP() << "odbccvl creates no tables (RoundTripThroughOurDriver)";
  const std::string path = PathOf("every.pdb"), copy = PathOf("copy.pdb");
  MakeEveryTypeDatabase(path, true);
  CopyFile(path, copy);
  OdbcConverter converter;
  ASSERT_EQ(converter.ExportAllColumns(path, source, "Every", 0, false), 0) << converter.LastError();
  ASSERT_EQ(converter.ImportAllColumns("Every", copy, source, "Every", "", 2), 0) << converter.LastError() << converter.LastWarning();
  const auto original = AllTexts(path), back = AllTexts(copy);
  ASSERT_EQ(back.size(), original.size());
  for (size_t i = 0; i < original.size(); ++i)
    for (size_t j = 0; j < original[i].size(); ++j) EXPECT_EQ(back[i][j], original[i][j]) << "record " << i << " field " << j;

  if (source == OdbcTestSources::kPostgres) {
    // psql shows the same text, which the server keeps as UTF-8.
    const OdbcTestSources& s = OdbcTestSources::Get();
    const std::string command = "PGPASSWORD=" + s.PostgresPassword() + " PGCLIENTENCODING=UTF8 psql -qtA -h " +
                                s.PostgresFolder() + " -U corvalin -d " + s.PostgresDatabase() +
                                " -c 'select \"Name\", length(\"Memo\") from \"Every\" order by \"Serial\" limit 1'";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[512];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      ::pclose(p);
    }
    const size_t lineFeeds = std::count(original[0][10].begin(), original[0][10].end(), '\n');
    EXPECT_EQ(out, "Caf\xc3\xa9 O'Brien \xe2\x80\x93 \xc3\xbc\"q\"|" + std::to_string(2000 + lineFeeds) + "\n");
  }
}

// A table this tool made imports back into a new database value for value: numbers in their fields'
// forms as every writer stores them (an empty one empty), a Date and a Time alone as those fields (midnight a time), a pair
// as its pair.
TEST_P(ExportSourceTest, NewDatabaseFromAnExportedTableHoldsItsValues) {
  const std::string source = GetParam();
  if (source == OdbcTestSources::kCorvalin) GTEST_SKIP() << "odbccvl creates no tables";
  const std::string path = PathOf("kinds.pdb"), back = PathOf("back.pdb");
  const std::vector<TestField> fields = {{corvalin::kFieldText, 20, "Name"},     {corvalin::kFieldFloat, 4, "Rate"},
                                         {corvalin::kFieldFloat, 2, "Pi"},       {corvalin::kFieldDate, 0, "Day"},
                                         {corvalin::kFieldTime, 0, "At"},        {corvalin::kFieldCheckBox, 0, "Done"},
                                         {corvalin::kFieldDate, 0, "Ship_Date"}, {corvalin::kFieldTime, 0, "Ship_Time"}};
  MakeDatabase(path, fields,
               {{"Ann", "-0.0001", "3.14", "2024-02-29", "00:00:00", "1", "2023-12-31", "23:59:59"},
                {"Bob", "", "-0.50", "NO DATE", "No Time", "0", "2001-01-01", "No Time"},
                {"Cy", "0.0010", "0.00", "1904-01-02", "12:30:00", "1", "NO DATE", "00:00:00"}});
  OdbcConverter converter;
  ASSERT_EQ(converter.ExportAllColumns(path, source, "Kinds", 0, false), 0) << converter.LastError();
  ASSERT_EQ(converter.ImportAllColumns("Kinds", back, source, "Kinds", "", 0), 0) << converter.LastError();
  auto db = OpenDatabase(back);
  ASSERT_TRUE(db);
  for (size_t j = 0; j < fields.size(); ++j) {
    EXPECT_EQ(db->GetInfo().fields[j].type, fields[j].type) << j;
    EXPECT_STREQ(db->GetInfo().fields[j].name, fields[j].name) << j;
  }
  EXPECT_EQ(db->GetInfo().fields[fields.size()].type, corvalin::kFieldNotUsed);
  auto numbers = [](std::vector<std::vector<std::string>> texts) {
    for (auto& row : texts)
      for (int j : {1, 2})
        if (!row[j].empty()) row[j] = std::to_string(std::stod(row[j]));  // the field's decimals may differ
    return texts;
  };
  EXPECT_EQ(numbers(AllTexts(back)), numbers(AllTexts(path)));
  EXPECT_EQ(FieldText(*db, 0, 1), "-0.0001");
  EXPECT_EQ(FieldText(*db, 0, 2), "3.14");
  EXPECT_EQ(FieldText(*db, 1, 1), "");
  EXPECT_EQ(FieldText(*db, 0, 4), "00:00:00");
}

// A database whose fields carry what no column type says: a Pop-Up's list (nested, with an unused item,
// Windows-1252 characters and a default), Floats of 0, 2 and 4 decimals, defaults,
// a Date and a Time alone with their behaviours, a Note of line breaks, a field name the column cannot
// carry.
void MakeFieldsDatabase(const std::string& path) {
  const std::vector<TestField> fields = {
      {F::kFieldText, 20, "Name"}, {F::kFieldPopup, 0, "Colour"}, {F::kFieldFloat, 0, "Whole"},
      {F::kFieldFloat, 2, "Price"}, {F::kFieldFloat, 4, "Rate"},    {F::kFieldDate, 0, "Day"},
      {F::kFieldTime, 0, "At"},     {F::kFieldNote, 0, "Memo"},     {F::kFieldCheckBox, 0, "Done"},
      {F::kFieldInteger, 0, "Qty (kg)"}};
  ExchangeOdbcTest::MakeDatabase(path, fields);
  auto db = ExchangeOdbcTest::OpenDatabase(path);
  ASSERT_TRUE(db);
  const struct {
    const char* text;
    int level;
  } items[] = {{"Red", 0}, {"Gr\xfcn", 1}, {"Blue \x80", 0}, {"Unused", 0}};
  for (const auto& item : items) {
    const int n = db->Popups().AddPopupItem(item.text, 1);
    ASSERT_GE(n, 0);
    db->Popups().GetPopupTable(1)->items[n]->level = static_cast<uint8_t>(item.level);
  }
  auto define = [&](int j, auto change) {
    FieldDefinition f = db->GetInfo().fields[j];
    change(f);
    db->Layout().SetFieldDefinition(j, f);
  };
  define(0, [](FieldDefinition& f) { std::snprintf(f.defaultValue, sizeof f.defaultValue, "anon"); });
  define(1, [&](FieldDefinition& f) {
    corvalin::RecordKey key;
    db->Popups().GetPopupItemKey(&key, 1, 1);
    corvalin::EncodeRecordKey(key, reinterpret_cast<uint8_t*>(f.defaultValue));
    f.appendPopups = 1;
  });
  define(3, [](FieldDefinition& f) { std::snprintf(f.defaultValue, sizeof f.defaultValue, "9.99"); });
  define(5, [](FieldDefinition& f) { f.behavior = 1; });
  define(6, [](FieldDefinition& f) { f.behavior = 0; });
  define(8, [](FieldDefinition& f) { std::snprintf(f.defaultValue, sizeof f.defaultValue, "1"); });
  define(9, [](FieldDefinition& f) { std::snprintf(f.defaultValue, sizeof f.defaultValue, "5"); });
  const std::vector<std::vector<std::string>> rows = {
      {"Ann", "Red", "3", "3.14", "-0.0001", "2024-02-29", "00:00:00", "one\ntwo\n\nthree", "1", "12"},
      {"", "No Value", "", "-0.50", "0.0001", "NO DATE", "No Time", "", "0", "0"},
      {"Cy", "Gr\xfcn", "-7", "12.50", "1234.5679", "1904-01-02", "23:59:59", "x", "1", "-3"},
      {"Dee", "Blue \x80", "0", "0.00", "", "NO DATE", "12:30:00", "last line\n", "0", "7"}};
  for (const auto& texts : rows) {
    RowTexts row;
    for (size_t k = 0; k < texts.size(); ++k) {
      row.Allocate(static_cast<int>(k), 4000);
      row.SetText(static_cast<int>(k), texts[k].c_str());
    }
    ASSERT_EQ(AddRowFromTexts(*db, row), 1);
  }
  ASSERT_TRUE(db->Save().ok);
}

// The popup list of field j: each item's level and text.
std::vector<std::pair<int, std::string>> PopupList(const CorvalinPDB& db, int j) {
  std::vector<std::pair<int, std::string>> list;
  const corvalin::PopupTable* t = db.Popups().GetPopupTable(j);
  for (int i = 0; t && i < t->itemCount; ++i)
    if (t->items[i]) list.emplace_back(t->items[i]->level, t->texts[i] ? t->texts[i].get() : "");
  return list;
}

// The text of the default item of Pop-Up field j ("" for none).
std::string DefaultItem(const CorvalinPDB& db, int j) {
  corvalin::RecordKey key;
  corvalin::DecodeRecordKey(&key, reinterpret_cast<const uint8_t*>(db.GetInfo().fields[j].defaultValue));
  const int n = db.Popups().FindPopupItem(j, key);
  return n < 0 ? "" : PopupList(db, j)[static_cast<size_t>(n)].second;
}

// Field j of two databases made the same: type, length, name, behaviours, default and popup list.
void ExpectSameField(const CorvalinPDB& back, const CorvalinPDB& original, int j) {
  const FieldDefinition& b = back.GetInfo().fields[j];
  const FieldDefinition& o = original.GetInfo().fields[j];
  EXPECT_EQ(b.type, o.type) << o.name;
  EXPECT_STREQ(b.name, o.name) << o.name;
  if (o.type == F::kFieldText || o.type == F::kFieldFloat) {
    EXPECT_EQ(b.length, o.length) << o.name;
  }
  EXPECT_EQ(b.behavior, o.behavior) << o.name;
  EXPECT_EQ(b.appendPopups, o.appendPopups) << o.name;
  if (o.type == F::kFieldPopup) {
    EXPECT_EQ(PopupList(back, j), PopupList(original, j)) << o.name;
    EXPECT_EQ(DefaultItem(back, j), DefaultItem(original, j)) << o.name;
  } else if (o.type != F::kFieldDate && o.type != F::kFieldTime) {
    EXPECT_EQ(std::string(b.defaultValue, sizeof b.defaultValue), std::string(o.defaultValue, sizeof o.defaultValue))
        << o.name;
  }
}

// A table this tool exported imports into a new database field for field: types, decimals, lengths,
// names, defaults and popup lists as they were, every value as it was ("No Value" and each item the
// same item, every digit of a Float, a Date and a Time alone, the Note's line breaks, which the table
// holds as CR LF).
TEST_P(ExportSourceTest, NewDatabaseFromAnExportedTableHasItsFields) {
  const std::string source = GetParam();
  if (source == OdbcTestSources::kCorvalin) GTEST_SKIP() << "odbccvl creates no tables";
  const std::string path = PathOf("fields.pdb"), back = PathOf("back.pdb");
  UseOwnInstallFolder();
  MakeFieldsDatabase(path);
  OdbcConverter converter;
  ASSERT_EQ(converter.ExportAllColumns(path, source, "Fields", 0, false), 0) << converter.LastError();
  const auto memo = Rows(source, "select \"Memo\" from \"Fields\" where \"Name\" = 'Ann'");
  ASSERT_EQ(memo.size(), 1u);
  EXPECT_EQ(memo[0][0], "one\r\ntwo\r\n\r\nthree");
  ASSERT_EQ(converter.ImportAllColumns("Fields", back, source, "Fields", "", 0), 0)
      << converter.LastError() << converter.LastWarning();
  auto original = OpenDatabase(path), made = OpenDatabase(back);
  ASSERT_TRUE(original && made);
  for (int j = 0; j < 10; ++j) ExpectSameField(*made, *original, j);
  EXPECT_EQ(made->GetInfo().fields[10].type, F::kFieldNotUsed);
  // Floats as numbers: a value goes to a Float field in the form of its decimals where that is the
  // very number ("12.50" for 12.5), in more digits where it is not.
  auto numbers = [](std::vector<std::vector<std::string>> texts) {
    for (auto& row : texts)
      for (int j : {2, 3, 4})
        if (!row[j].empty()) row[j] = std::to_string(std::stod(row[j]));
    return texts;
  };
  EXPECT_EQ(numbers(AllTexts(back)), numbers(AllTexts(path)));
  EXPECT_EQ(FieldText(*made, 1, 1), "No Value");
  EXPECT_EQ(FieldText(*made, 1, 3), "-0.50");
  EXPECT_EQ(FieldText(*made, 0, 4), "-0.0001");
  EXPECT_EQ(FieldText(*made, 0, 3), "3.14");
  EXPECT_EQ(FieldText(*made, 3, 4), "");

  // The same table appended to an existing database keeps that database's fields.
  const std::string plain = PathOf("plain.pdb");
  MakeDatabase(plain, {{F::kFieldText, 20, "Name"}, {F::kFieldText, 30, "Colour"}, {F::kFieldFloat, 1, "Price"}});
  // (Its Price keeps one decimal: 3.14 and 12.50 arrive rounded to it, and the run says so.)
  ASSERT_EQ(converter.ImportAllColumns("Plain", plain, source, "Fields", "", 1), kResultWarning) << converter.LastError();
  auto appended = OpenDatabase(plain);
  ASSERT_TRUE(appended);
  EXPECT_EQ(appended->GetInfo().fields[1].type, F::kFieldText);
  EXPECT_EQ(appended->GetInfo().fields[2].length, 1);
  EXPECT_EQ(PopupList(*appended, 1).size(), 0u);
  EXPECT_EQ(FieldText(*appended, 2, 1), "Gr\xfcn");
}

// Columns that changed since the export take the import's rules, the others the fields written: a
// Pop-Up column dropped and added again as an integer, a Pop-Up value the list can take as a new item
// (kept) and one it cannot (the column read again as a Note); a damaged record of the fields written is
// not used, and the import says so.
TEST_P(ExportSourceTest, ChangedColumnsAndADamagedRecordTakeTheImportRules) {
  const std::string source = GetParam();
  if (source == OdbcTestSources::kCorvalin) GTEST_SKIP() << "odbccvl creates no tables";
  const std::string path = PathOf("fields.pdb"), back = PathOf("back.pdb");
  UseOwnInstallFolder();
  MakeFieldsDatabase(path);
  OdbcConverter converter;
  auto import = [&](int expected) {
    EXPECT_EQ(converter.ImportAllColumns("Changed", back, source, "Changed", "", 0), expected)
        << converter.LastError() << converter.LastWarning();
    return OpenDatabase(back);
  };
  // The record of a name (a server may give the rows in another order after an update).
  auto text = [](const CorvalinPDB& db, const char* name, int j) {
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i)
      if (FieldText(db, i, 0) == name) return FieldText(db, i, j);
    return std::string("no record ") + name;
  };
  auto field = [](const CorvalinPDB& db, const char* name) {
    for (int j = 0; j < kFieldCount; ++j)
      if (std::strcmp(db.GetInfo().fields[j].name, name) == 0) return j;
    return -1;
  };

  // A new item, and one that no list can hold.
  ASSERT_EQ(converter.ExportAllColumns(path, source, "Changed", 0, false), 0) << converter.LastError();
  ASSERT_EQ(Exec(source, {"update \"Changed\" set \"Colour\" = 'Purple' where \"Name\" = 'Cy'"}), "");
  auto db = import(0);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->GetInfo().fields[1].type, F::kFieldPopup);
  EXPECT_EQ(PopupList(*db, 1).size(), 5u);
  EXPECT_EQ(text(*db, "Cy", 1), "Purple");
  ASSERT_EQ(Exec(source, {"update \"Changed\" set \"Colour\" = 'has no value yet' where \"Name\" = 'Ann'"}), "");
  db = import(0);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->GetInfo().fields[1].type, F::kFieldNote);
  EXPECT_STREQ(db->GetInfo().fields[1].name, "Colour");
  EXPECT_EQ(text(*db, "Ann", 1), "has no value yet");
  EXPECT_EQ(text(*db, "", 1), "");
  EXPECT_EQ(text(*db, "Cy", 1), "Purple");
  EXPECT_EQ(db->GetInfo().fields[3].length, 2);  // the other columns as written
  EXPECT_STREQ(db->GetInfo().fields[9].name, "Qty (kg)");

  // The Pop-Up column dropped and added again as an integer: the last field, an Integer.
  ASSERT_EQ(Exec(source, {"alter table \"Changed\" drop column \"Colour\"",
                          "alter table \"Changed\" add column \"Colour\" integer",
                          "update \"Changed\" set \"Colour\" = 4 where \"Name\" = 'Cy'"}),
            "");
  db = import(0);
  ASSERT_TRUE(db);
  const int colour = field(*db, "Colour");
  ASSERT_EQ(colour, 9);
  EXPECT_EQ(db->GetInfo().fields[colour].type, F::kFieldInteger);
  EXPECT_EQ(PopupList(*db, colour).size(), 0u);
  EXPECT_EQ(text(*db, "Cy", colour), "4");
  EXPECT_EQ(db->GetInfo().fields[1].length, 0);  // Whole and Price as written
  EXPECT_EQ(db->GetInfo().fields[2].length, 2);
  EXPECT_STREQ(db->GetInfo().fields[8].name, "Qty (kg)");

  // A damaged record: not used, and named in the warning; the table imports as one exported elsewhere.
  ASSERT_EQ(converter.ExportAllColumns(path, source, "Changed", 0, false), 0) << converter.LastError();
  const std::string folder = TidewellFolder(corvalin::UserRegistry());
  ASSERT_EQ(folder, PathOf("install") + "/Tidewell");
  const std::string kept = WrittenColumnsPath(folder, MergeKeyOf(source, "Changed"));
  std::string content;
  {
    std::ifstream in(kept, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_NE(content.find("\nend 10\n"), std::string::npos) << content;
  std::ofstream(kept, std::ios::binary | std::ios::trunc) << content.substr(0, content.size() / 2);
  db = import(kResultWarning);
  ASSERT_TRUE(db);
  EXPECT_NE(converter.LastWarning().find(kept), std::string::npos) << converter.LastWarning();
  EXPECT_NE(converter.LastWarning().find("is damaged"), std::string::npos) << converter.LastWarning();
  EXPECT_EQ(db->GetInfo().fields[1].type, F::kFieldNote);
  // The decimals the import gives a column of floating-point numbers: as many as its values need.
  EXPECT_EQ(db->GetInfo().fields[3].length, 2);
  EXPECT_STREQ(db->GetInfo().fields[9].name, "Qty kg");
  EXPECT_EQ(text(*db, "Cy", 1), "Gr\xfcn");
  EXPECT_EQ(text(*db, "Ann", 3), "3.14");
}

// Rows go in parameter arrays of up to a few hundred rows: 1,000 rows of different lengths, empty and
// missing values arrive each in its own row (several full arrays and a part), with a filter and without.
TEST_P(ExportSourceTest, ManyRowsArriveEachInItsRow) {
  const std::string source = GetParam();
  if (source == OdbcTestSources::kCorvalin) GTEST_SKIP() << "odbccvl creates no tables";
  std::vector<std::vector<std::string>> records, expected;
  for (int k = 1; k <= 1000; ++k) {
    const std::string name = k % 7 == 0 ? "" : "row " + std::to_string(k) + std::string(static_cast<size_t>(k % 13), 'x');
    const std::string day = k % 3 == 0 ? "NO DATE" : "2024-01-" + std::string(k % 28 + 1 < 10 ? "0" : "") + std::to_string(k % 28 + 1);
    const std::string note = k % 5 == 0 ? "" : std::string(static_cast<size_t>(k % 40), 'n') + "\nend " + std::to_string(k);
    records.push_back({std::to_string(k), name, day, note});
    expected.push_back({std::to_string(k), name.empty() ? "<NULL>" : name, k % 3 == 0 ? "<NULL>" : day,
                        note.empty() ? "<NULL>" : std::string(static_cast<size_t>(k % 40), 'n') + "\r\nend " + std::to_string(k)});
  }
  const std::string path = PathOf("many.pdb");
  MakeDatabase(path, {{F::kFieldInteger, 0, "K"}, {F::kFieldText, 30, "Name"}, {F::kFieldDate, 0, "Day"},
                      {F::kFieldNote, 0, "Memo"}},
               records);
  OdbcConverter converter;
  ASSERT_EQ(converter.ExportAllColumns(path, source, "Many", 0, false), 0) << converter.LastError();
  const bool pg = source == OdbcTestSources::kPostgres;
  auto rows = Rows(source, pg ? "select \"K\", \"Name\", \"Day\"::text, \"Memo\" from \"Many\" order by \"K\""
                              : "select \"K\", \"Name\", \"Day\", \"Memo\" from \"Many\" order by \"K\"");
  ASSERT_EQ(rows.size(), expected.size());
  for (auto& row : rows) {
    // Empty texts are kept as empty or as NULL, as the source does.
    for (std::string& value : row)
      if (value.empty()) value = "<NULL>";
    if (row[2].size() > 10 && row[2] != "<NULL>") row[2].resize(10);  // a date shown with a time of day
  }
  for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r], expected[r]) << r;
}

// A table of 98 columns: many rows go in one INSERT only as far as the source takes the parameters of a
// statement (PostgreSQL's client library not even 7,500), so that 301 rows go in a few INSERTs and a last
// shorter one. Every value arrives in its own row and column: texts, empty ones, numbers, missing numbers
// and dates, and Notes of 2,000 characters.
TEST_P(ExportSourceTest, WideTableRowsArriveInTheirColumns) {
  const std::string source = GetParam();
  if (source == OdbcTestSources::kCorvalin) GTEST_SKIP() << "odbccvl creates no tables";
  constexpr int kColumns = 98, kRecords = 301;
  // Column 0 numbers the rows, column 1 is a Note; then Text, Integer, Float and Date by turns.
  const int kinds[] = {F::kFieldText, F::kFieldInteger, F::kFieldFloat, F::kFieldDate};
  std::vector<std::string> names;
  for (int j = 0; j < kColumns; ++j) names.push_back("C" + std::to_string(j));
  std::vector<TestField> fields = {{F::kFieldInteger, 0, names[0].c_str()}, {F::kFieldNote, 0, names[1].c_str()}};
  for (int j = 2; j < kColumns; ++j) fields.push_back({kinds[j % 4], kinds[j % 4] == F::kFieldText ? 12 : 0, names[j].c_str()});
  std::vector<std::vector<std::string>> records, expected;
  for (int k = 1; k <= kRecords; ++k) {
    std::vector<std::string> texts = {std::to_string(k)}, wanted = {std::to_string(k)};
    if (k % 10 == 0) {
      texts.push_back(std::string(999, 'a' + k % 26) + "\n" + std::string(1000, 'z'));  // 2,000 characters
      wanted.push_back(std::string(999, 'a' + k % 26) + "\r\n" + std::string(1000, 'z'));
    } else {
      texts.push_back(k % 3 == 0 ? "" : "note " + std::to_string(k));
      wanted.push_back(k % 3 == 0 ? "<NULL>" : texts.back());
    }
    for (int j = 2; j < kColumns; ++j) {
      const bool empty = (k + j) % 7 == 0;
      std::string text;
      switch (kinds[j % 4]) {
        case F::kFieldText: text = empty ? "" : "r" + std::to_string(k) + "c" + std::to_string(j); break;
        case F::kFieldInteger: text = std::to_string(k * 100 + j); break;
        case F::kFieldFloat: text = empty ? "" : std::to_string(k - 150) + "." + std::to_string(j % 2 * 5); break;
        default:
          text = empty ? "NO DATE" : "2024-" + std::string(j % 12 < 9 ? "0" : "") + std::to_string(j % 12 + 1) + "-" +
                                         std::string(k % 28 < 9 ? "0" : "") + std::to_string(k % 28 + 1);
      }
      texts.push_back(text);
      wanted.push_back(text.empty() || text == "NO DATE" ? "<NULL>" : text);
    }
    records.push_back(texts);
    expected.push_back(wanted);
  }
  const std::string path = PathOf("wide.pdb");
  MakeDatabase(path, fields, records);
  OdbcConverter converter;
  ASSERT_EQ(converter.ExportAllColumns(path, source, "Wide", 0, false), 0) << converter.LastError();
  std::string select = "select ";
  for (int j = 0; j < kColumns; ++j) {
    const std::string column = "\"" + names[j] + "\"";
    select += (j ? ", " : "") + (kinds[j % 4] == F::kFieldDate && j > 1 && source != OdbcTestSources::kSqlite
                                      ? column + "::text"
                                      : column);
  }
  auto rows = Rows(source, select + " from \"Wide\" order by \"C0\"");
  ASSERT_EQ(rows.size(), expected.size()) << rows[0][0];
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), static_cast<size_t>(kColumns));
    for (int j = 0; j < kColumns; ++j) {
      std::string value = rows[r][j];
      if (value.empty()) value = "<NULL>";  // an empty text kept as empty or as NULL, as the source does
      if (j > 1 && kinds[j % 4] == F::kFieldDate && value != "<NULL>") value.resize(10);  // shown with a time
      if (j > 1 && kinds[j % 4] == F::kFieldFloat && value != "<NULL>") {
        EXPECT_EQ(std::stod(value), std::stod(expected[r][j])) << "row " << r << " column " << j;
        continue;
      }
      EXPECT_EQ(value, expected[r][j]) << "row " << r << " column " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, ExportSourceTest, ::testing::ValuesIn(AllSources()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// odbccvl makes no tables: mode 0 fails at its first statement and changes nothing; modes 1 and 2 into a
// database file of its folder work (statement by statement: the driver keeps auto-commit), and the rows
// come back. The driver gives Unique and Link values of the rows it stores numbers of its own, and a
// timestamp pair is two columns there (so it has none here).
TEST_F(ExportTest, RoundTripThroughOurDriver) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kCorvalin)) GTEST_SKIP();
  const std::string cvl = OdbcTestSources::kCorvalin;
  const std::string path = PathOf("every.pdb"), copy = PathOf("copy.pdb");
  MakeEveryTypeDatabase(path, false);
  CopyFile(path, copy);
  const std::string target = (OdbcTestSources::Get().CorvalinFolder() / "Target.pdb").string();
  CopyFile(path, target);
  const std::vector<uint8_t> before = ReadFileBytes(target);
  OdbcConverter converter;
  EXPECT_EQ(converter.ExportAllColumns(path, cvl, "Fresh", 0, false), kResultCreateTable);
  EXPECT_FALSE(converter.LastError().empty());
  EXPECT_FALSE(std::filesystem::exists(OdbcTestSources::Get().CorvalinFolder() / "Fresh.pdb"));
  EXPECT_EQ(converter.ExportAllColumns(path, cvl, "Target", 0, false), kResultCreateTable);
  EXPECT_EQ(ReadFileBytes(target), before);

  ASSERT_EQ(converter.ExportAllColumns(path, cvl, "Target", 1, false), 0) << converter.LastError();
  EXPECT_EQ(OdbcTestSources::Query(cvl, "select Name from Target").size(), 6u);
  ASSERT_EQ(converter.ExportAllColumns(path, cvl, "Target", 2, false), 0) << converter.LastError();
  EXPECT_EQ(OdbcTestSources::Query(cvl, "select Name from Target").size(), 3u);
  ASSERT_EQ(converter.ImportAllColumns("Copy", copy, cvl, "Target", "", 2), 0) << converter.LastError();
  const auto original = AllTexts(path), back = AllTexts(copy);
  ASSERT_EQ(back.size(), original.size());
  for (size_t i = 0; i < original.size(); ++i)
    for (size_t j = 0; j < original[i].size(); ++j) {
      if (j == 7 || j == 12) continue;  // Serial (Unique) and Ref (Link): numbered by the driver
      EXPECT_EQ(back[i][j], original[i][j]) << "record " << i << " field " << j;
    }
}

// odbccvl's tables are the database files of its folder: an export or a merge into a table it does not
// have ends with that said, not with the driver's bare refusal of CREATE TABLE.
TEST_F(ExportTest, OurDriverMakesNoTablesAndSaysSo) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kCorvalin)) GTEST_SKIP();
  const std::string cvl = OdbcTestSources::kCorvalin;
  const std::string path = PathOf("new.pdb");
  MakeDatabase(path, {{F::kFieldText, 20, "Name"}}, {{"a"}});
  const auto before = ReadFileBytes(path);
  const std::string said = "The table \"NoSuchTable\" could not be made in the data source " + cvl +
                           ": its tables are the database files in its folder, and it makes no new ones";
  OdbcConverter converter;
  EXPECT_EQ(converter.ExportAllColumns(path, cvl, "NoSuchTable", 0, false), kResultCreateTable);
  EXPECT_EQ(converter.LastError().rfind(said, 0), 0u) << converter.LastError();
  EXPECT_NE(converter.MergeAllColumns("new", path, cvl, "NoSuchTable", false, ""), kResultDone);
  EXPECT_EQ(converter.LastError().rfind(said, 0), 0u) << converter.LastError();
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(OdbcTestSources::Get().CorvalinFolder() / "NoSuchTable.pdb"));
}

// Two fields of one name (letter case aside): the export names the columns as the driver's catalogue
// names them ("Name", "NAME_1"), and the table is made, in place of one it replaces too.
TEST_F(ExportTest, FieldsOfOneNameGetTheColumnNamesTheDriverGives) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite) || OdbcTestSources::SkipWithout(OdbcTestSources::kCorvalin))
    GTEST_SKIP();
  const std::string lite = OdbcTestSources::kSqlite, cvl = OdbcTestSources::kCorvalin;
  const std::string table = "Twins" + std::to_string(::getpid());
  const std::string path = (OdbcTestSources::Get().CorvalinFolder() / (table + ".pdb")).string();
  MakeDatabase(path, {{F::kFieldText, 20, "Name"}, {F::kFieldText, 20, "NAME"}, {F::kFieldInteger, 0, "Qty"},
                      {F::kFieldInteger, 0, "Name_1"}},
               {{"a", "b", "1", "2"}});
  OdbcConverter converter;
  ColumnList driver;
  ASSERT_EQ(converter.ListColumns(&driver, cvl, table), 0) << converter.LastError();
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(converter.ExportAllColumns(path, lite, table, 0, false), kResultDone) << converter.LastError();
    ColumnList exported;
    ASSERT_EQ(converter.ListColumns(&exported, lite, table), 0) << converter.LastError();
    std::vector<std::string> names, driverNames;
    for (const ColumnInfo& c : exported) names.push_back(c.name);
    for (const ColumnInfo& c : driver) driverNames.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "NAME_1", "Qty", "Name_1_3"}));
    EXPECT_EQ(names, driverNames);
  }
  EXPECT_EQ(Rows(lite, "select \"Name\", \"NAME_1\", \"Qty\", \"Name_1_3\" from \"" + table + "\""),
            (std::vector<std::vector<std::string>>{{"a", "b", "1", "2"}}));
  Exec(lite, {"drop table \"" + table + "\""});
  std::filesystem::remove(path);
}

class ExportFailureTest : public ExportSourceTest {};

// A DELETE that fails (a trigger refuses it): 28 with the source's message, no row added.
TEST_P(ExportFailureTest, FailingDeleteAddsNothing) {
  const std::string source = GetParam();
  const bool pg = source == OdbcTestSources::kPostgres;
  ASSERT_EQ(Exec(source, {"create table \"Kept\" (\"Name\" varchar(20), \"Qty\" integer)",
                          "insert into \"Kept\" values ('old', 1)",
                          pg ? "create function keep_rows() returns trigger language plpgsql as $$ begin "
                               "raise exception 'rows of this table are kept'; end $$"
                             : "create trigger keep before delete on \"Kept\" begin "
                               "select raise(abort, 'rows of this table are kept'); end",
                          pg ? "create trigger keep before delete on \"Kept\" for each statement execute function "
                               "keep_rows()"
                             : "select 1"}),
            "");
  const std::string path = PathOf("kept.pdb");
  MakeDatabase(path, {{F::kFieldText, 20, "Name"}, {F::kFieldInteger, 0, "Qty"}}, {{"new", "2"}, {"newer", "3"}});
  OdbcConverter converter;
  EXPECT_EQ(converter.ExportAllColumns(path, source, "Kept", 2, false), kResultInsert);
  EXPECT_NE(converter.LastError().find("rows of this table are kept"), std::string::npos) << converter.LastError();
  const auto rows = Rows(source, "select \"Name\" from \"Kept\"");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "old");
}

// A Note of 2,000 line feeds goes whole (4,000 characters) and comes back whole.
TEST_P(ExportFailureTest, NoteOfLineFeeds) {
  const std::string source = GetParam();
  const std::string path = PathOf("feeds.pdb"), copy = PathOf("copy.pdb");
  MakeDatabase(path, {{F::kFieldNote, 0, "Memo"}, {F::kFieldText, 20, "Name"}},
               {{std::string(2000, '\n'), "a\nb"}});
  CopyFile(path, copy);
  OdbcConverter converter;
  ASSERT_EQ(converter.ExportAllColumns(path, source, "Feeds", 0, false), 0) << converter.LastError();
  EXPECT_EQ(Rows(source, "select length(\"Memo\") from \"Feeds\"")[0][0], "4000");
  ASSERT_EQ(converter.ImportAllColumns("Feeds", copy, source, "Feeds", "", 2), 0) << converter.LastError();
  auto db = OpenDatabase(copy);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(FieldText(*db, 0, 0), std::string(2000, '\n'));
  EXPECT_EQ(FieldText(*db, 0, 1), "a\nb");
}

// An export that replaces a table builds the replacement beside it and puts it in place as its last step:
// whatever step fails, the table is there as it was, with its rows, and nothing of the replacement is
// left. What the columns of the table would be is judged before connecting (a source that does not
// exist is never asked). A replacement that succeeds takes the table's place, and a view on the table
// finds it there.
TEST_P(ExportFailureTest, AReplacedTableStaysWholeWhateverStepFails) {
  const std::string source = GetParam();
  const bool pg = source == OdbcTestSources::kPostgres;
  const std::string path = PathOf("kept.pdb"), empty = PathOf("empty.pdb");
  MakeDatabase(path, {{F::kFieldText, 20, "Name"}, {F::kFieldInteger, 0, "Qty"}}, {{"new", "2"}, {"newer", "3"}});
  MakeDatabase(empty, {}, {});
  const auto kept = [&](const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Rows(source, "select \"Name\", \"Qty\" from \"Kept\""),
              (std::vector<std::vector<std::string>>{{"old", "1"}}));
    EXPECT_EQ(Rows(source, pg ? "select count(*) from pg_class where relname like 'cvxodbc%'"
                              : "select count(*) from sqlite_master where name like 'cvxodbc%'")[0][0],
              "0");
  };
  Exec(source, {"drop view if exists \"KeptNames\"", "drop table if exists \"Kept\""});
  ASSERT_EQ(Exec(source, {"create table \"Kept\" (\"Name\" varchar(20), \"Qty\" integer)",
                          "insert into \"Kept\" values ('old', 1)"}),
            "");
  OdbcConverter converter;

  // Before connecting: a layout without fields, two columns of one name (letter case aside).
  for (const std::string& at : {source, std::string("no such source")}) {
    EXPECT_EQ(converter.ExportAllColumns(empty, at, "Kept", 0, false), kResultCreateTable);
    EXPECT_EQ(converter.LastError(), "The database has no field that a column of the table can be made of. The table "
                                     "\"Kept\" was not touched.");
    ColumnInfo name{"Name", "Text", SQL_VARCHAR, 20, -1, 0, -1}, qty{"NAME", "Integer", SQL_INTEGER, 0, -1, 1, -1};
    EXPECT_EQ(converter.ExportMappedColumns(path, at, "Kept", 0, false, {{name, name}, {qty, qty}}),
              kResultCreateTable);
    EXPECT_EQ(converter.LastError(), "Two columns of the table would have one name: \"Name\" and \"NAME\". The table "
                                     "\"Kept\" was not touched.");
  }
  kept("before connecting");

  // The replacement cannot be made: an index holds the name it would have.
  ASSERT_EQ(Exec(source, {"create index \"cvxodbc_new_Kept\" on \"Kept\" (\"Qty\")"}), "");
  EXPECT_EQ(converter.ExportAllColumns(path, source, "Kept", 0, false), kResultCreateTable);
  EXPECT_NE(converter.LastError().find("The table \"Kept\" was left as it was before this export."), std::string::npos)
      << converter.LastError();
  ASSERT_EQ(Exec(source, {"drop index \"cvxodbc_new_Kept\""}), "");
  kept("making the replacement");

  if (pg) {
    const auto failsKeepingIt = [&](const std::string& step, const std::string& cause) {
      EXPECT_NE(converter.ExportAllColumns(path, source, "Kept", 0, false), kResultDone) << step;
      EXPECT_NE(converter.LastError().find(cause), std::string::npos) << step << ": " << converter.LastError();
      EXPECT_NE(converter.LastError().find("The table \"Kept\" was left as it was before this export."),
                std::string::npos)
          << step << ": " << converter.LastError();
      kept(step);
    };
    // Its rows are refused (a trigger on whatever table the export makes).
    ASSERT_EQ(Exec(source, {"create function refuse_row() returns trigger language plpgsql as $$ begin "
                            "raise exception 'no rows today'; end $$",
                            "create function refuse_rows() returns event_trigger language plpgsql as $$ declare c "
                            "record; begin for c in select * from pg_event_trigger_ddl_commands() where object_type = "
                            "'table' loop execute 'create trigger refuse before insert on ' || c.object_identity || "
                            "' for each row execute function refuse_row()'; end loop; end $$",
                            "create event trigger refuse_rows on ddl_command_end when tag in ('CREATE TABLE') "
                            "execute function refuse_rows()"}),
              "");
    failsKeepingIt("the rows", "no rows today");
    ASSERT_EQ(Exec(source, {"drop event trigger refuse_rows"}), "");
    // The table cannot be dropped: a view stands on it.
    ASSERT_EQ(Exec(source, {"create view \"KeptNames\" as select \"Name\" from \"Kept\""}), "");
    failsKeepingIt("dropping the table", "depend");
    ASSERT_EQ(Exec(source, {"drop view \"KeptNames\""}), "");
    // The replacement cannot be renamed.
    ASSERT_EQ(Exec(source, {"create function refuse_rename() returns event_trigger language plpgsql as $$ begin "
                            "raise exception 'no renaming today'; end $$",
                            "create event trigger refuse_rename on ddl_command_start when tag in ('ALTER TABLE') "
                            "execute function refuse_rename()"}),
              "");
    failsKeepingIt("renaming the replacement", "no renaming today");
    ASSERT_EQ(Exec(source, {"drop event trigger refuse_rename"}), "");
  } else {
    // A view on the table finds the replacement in its place.
    ASSERT_EQ(Exec(source, {"create view \"KeptNames\" as select \"Name\" from \"Kept\""}), "");
  }

  ASSERT_EQ(converter.ExportAllColumns(path, source, "Kept", 0, false), kResultDone) << converter.LastError();
  EXPECT_EQ(Rows(source, "select \"Name\", \"Qty\" from \"Kept\" order by \"Qty\""),
            (std::vector<std::vector<std::string>>{{"new", "2"}, {"newer", "3"}}));
  if (!pg)
    EXPECT_EQ(Rows(source, "select \"Name\" from \"KeptNames\" order by \"Name\""),
              (std::vector<std::vector<std::string>>{{"new"}, {"newer"}}));
}

// Texts longer than their fields say (a field shortened after they were stored): a Note goes whole; a
// Text is cut to the column the export made from its field (30 characters), and the run says so rather
// than that it was done.
TEST_P(ExportFailureTest, TextsLongerThanTheirFieldAreCutOnlyByTheColumnAndSaidSo) {
  const std::string source = GetParam();
  const std::string path = PathOf("long.pdb");
  std::unique_ptr<F::CorvalinPDB> db = F::long_texts::LongTextsDatabase();
  ASSERT_TRUE(db);
  db->SetFilePath(path.c_str());
  ASSERT_TRUE(db->Save().ok);
  OdbcConverter converter;
  ASSERT_EQ(converter.ExportAllColumns(path, source, "Long", 0, false), kResultWarning) << converter.LastError();
  EXPECT_EQ(converter.LastWarning(),
            "Texts longer than their column takes were cut to its size: \"Title\" (30 characters): 1 value.");
  const auto rows = Rows(source, "select \"Title\", \"Body\" from \"Long\" order by \"Count\"");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], F::long_texts::Title().substr(0, F::long_texts::kTitleFieldLength));
  EXPECT_TRUE(rows[0][1] == F::long_texts::Body()) << rows[0][1].size() << " characters";
  EXPECT_EQ(rows[1], (std::vector<std::string>{"short", "a short note"}));
}

INSTANTIATE_TEST_SUITE_P(Sources, ExportFailureTest,
                         ::testing::Values(std::string(OdbcTestSources::kSqlite), std::string(OdbcTestSources::kPostgres)),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The server ends the session while rows are inserted (row 25 of 40): the table is back to its rows
// before the run, the emptying of mode 2 included.
TEST_F(ExportTest, ServerGoneWhileWriting) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kPostgres)) GTEST_SKIP();
  const std::string pg = OdbcTestSources::kPostgres;
  ASSERT_EQ(Exec(pg, {"create table \"Lost\" (\"Name\" varchar(20), \"Qty\" int4)",
                      "insert into \"Lost\" values ('old', 1), ('older', 2)",
                      "create function lose_session() returns trigger language plpgsql as $$ begin "
                      "if new.\"Qty\" = 25 then perform pg_terminate_backend(pg_backend_pid()); end if; return new; end $$",
                      "create trigger lose before insert on \"Lost\" for each row execute function lose_session()"}),
            "");
  std::vector<std::vector<std::string>> records;
  for (int k = 1; k <= 40; ++k) records.push_back({"row " + std::to_string(k), std::to_string(k)});
  const std::string path = PathOf("lost.pdb");
  MakeDatabase(path, {{F::kFieldText, 20, "Name"}, {F::kFieldInteger, 0, "Qty"}}, records);
  OdbcConverter converter;
  for (int mode : {1, 2}) {
    EXPECT_EQ(converter.ExportAllColumns(path, pg, "Lost", mode, false), kResultInsert) << mode;
    EXPECT_FALSE(converter.LastError().empty());
    const auto rows = Rows(pg, "select \"Name\" from \"Lost\" order by \"Qty\"");
    ASSERT_EQ(rows.size(), 2u) << mode;
    EXPECT_EQ(rows[0][0], "old");
  }
}

// A LATIN1 database refuses "€" (a source that takes UTF-8 sends it as it is): the export fails, leaves
// no table it made, and says what it left. A table that was there keeps its rows when rows were to be
// added; one that the export was to replace is gone, and the message says so.
TEST_F(ExportTest, RefusedRowsLeaveNoTableTheExportMade) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kPostgres)) GTEST_SKIP();
  OdbcTestSources& sources = OdbcTestSources::Get();
  const std::string database = sources.PostgresDatabase() + "_latin1";
  ASSERT_EQ(Exec(sources.PostgresAdminConnection(),
                 {"drop database if exists \"" + database + "\" with (force)",
                  "create database \"" + database + "\" encoding 'LATIN1' lc_collate 'C' lc_ctype 'C' template template0"}),
            "");
  const std::string dsn = "pglatin1";
  {
    std::ofstream sources_ini(ScratchOdbcConfig::Get().SystemFile(), std::ios::app);
    sources_ini << "[" << dsn << "]\nDriver=PostgreSQL ANSI\nServername=" << sources.PostgresFolder()
                << "\nPort=5432\nDatabase=" << database << "\nUsername=corvalin\nPassword="
                << sources.PostgresPassword() << "\nConnSettings=SET client_encoding TO 'UTF8'\n\n";
  }
  const std::string path = PathOf("prices.pdb");
  MakeDatabase(path, {{F::kFieldText, 20, "Name"}, {F::kFieldText, 20, "Price"}},
               {{"caf\xe9", "2"}, {"tea", "3 \x80"}, {"cake", "4"}});
  OdbcConverter converter;

  // A table the export makes is removed again.
  EXPECT_EQ(converter.ExportAllColumns(path, dsn, "Prices", 0, false), kResultInsert);
  std::string error = converter.LastError();
  EXPECT_NE(error.find("LATIN1"), std::string::npos) << error;
  EXPECT_NE(error.find("The table \"Prices\" that this export made was removed again."), std::string::npos) << error;
  EXPECT_EQ(error.find("left as it was"), std::string::npos) << error;
  EXPECT_EQ(error.find(".."), std::string::npos) << error;
  EXPECT_EQ(Rows(dsn, "select count(*) from pg_tables where tablename = 'Prices'")[0][0], "0");

  // A table that was there: rows to be added leave it as it was.
  ASSERT_EQ(Exec(dsn, {"create table \"Prices\" (\"Name\" varchar(20), \"Price\" varchar(20))",
                       "insert into \"Prices\" values ('old', '1')"}),
            "");
  EXPECT_EQ(converter.ExportAllColumns(path, dsn, "Prices", 1, false), kResultInsert);
  error = converter.LastError();
  EXPECT_NE(error.find("The table \"Prices\" was left as it was before this export."), std::string::npos) << error;
  EXPECT_EQ(Rows(dsn, "select \"Name\" from \"Prices\""), (std::vector<std::vector<std::string>>{{"old"}}));

  // Replacing it: the replacement never takes its place; the table stays as it was.
  EXPECT_EQ(converter.ExportAllColumns(path, dsn, "Prices", 0, false), kResultInsert);
  error = converter.LastError();
  EXPECT_NE(error.find("The table \"Prices\" was left as it was before this export."), std::string::npos) << error;
  EXPECT_EQ(Rows(dsn, "select \"Name\" from \"Prices\""), (std::vector<std::vector<std::string>>{{"old"}}));
  EXPECT_EQ(Rows(dsn, "select count(*) from pg_tables where tablename like 'cvxodbc%'")[0][0], "0");

  Exec(sources.PostgresAdminConnection(), {"drop database if exists \"" + database + "\" with (force)"});
}

// A stop requested before record 0 (another program, as the table is made) leaves the table made and
// empty, with the stopped result.
TEST_F(ExportTest, StopBeforeTheFirstRecord) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kPostgres)) GTEST_SKIP();
  const std::string pg = OdbcTestSources::kPostgres;
  OtherProgram other(folder_, registry_);
  ASSERT_EQ(Exec(pg, {other.SignalFunction(1),
                      "create function on_create() returns event_trigger language plpgsql as $$ begin "
                      "if exists (select 1 from pg_event_trigger_ddl_commands() c "
                      "where c.object_identity = 'public.\"Stopped\"') then perform other_program(1); end if; end $$",
                      "create event trigger stop_on_create on ddl_command_end when tag in ('CREATE TABLE') "
                      "execute function on_create()"}),
            "");
  const std::string path = PathOf("stopped.pdb");
  MakeDatabase(path, {{F::kFieldText, 20, "Name"}}, {{"a"}, {"b"}});
  OdbcConverter converter;
  other.Start("yes");
  EXPECT_EQ(converter.ExportAllColumns(path, pg, "Stopped", 0, false), kResultStopped) << converter.LastError();
  EXPECT_EQ(other.Finish(), 0);
  EXPECT_EQ(Rows(pg, "select count(*) from \"Stopped\"")[0][0], "0");
}


// SQLite keeps dates and times as texts: over generated dates and times (a Date and a Time field alone,
// and a pair that makes one timestamp column), the export stores the texts SQLite's driver makes of the
// same values bound as DATE, TIME and TIMESTAMP (the driver's own texts, written by the test, are the
// oracle).
RC_GTEST_PROP(ExportDatesThroughSqlite, StoredAsTheDriverWritesTheBoundValues, ()) {
  struct Moment {
    int year, month, day, hour, minute, second;
    bool hasDate, hasTime;
  };
  // Years from 1905: day 0 (1 January 1904) is no date. Each case is an export and a table written by
  // hand: a dozen of them.
  static int cases = 0;
  if (++cases > 12) return;
  const auto moments = *rc::gen::resize(60, rc::gen::nonEmpty(rc::gen::container<std::vector<Moment>>(
      rc::gen::construct<Moment>(rc::gen::inRange(1905, 2032), rc::gen::inRange(1, 13), rc::gen::inRange(1, 29),
                                 rc::gen::inRange(0, 24), rc::gen::inRange(0, 60), rc::gen::inRange(0, 60),
                                 rc::gen::weightedElement<bool>({{4, true}, {1, false}}),
                                 rc::gen::weightedElement<bool>({{4, true}, {1, false}})))));
  ExchangeOdbcCase fixture;
  RC_ASSERT(OdbcTestSources::Get().HasSqlite());  // the suite's sources have SQLite's driver
  std::vector<std::vector<std::string>> rows;
  for (size_t k = 0; k < moments.size(); ++k) {
    const Moment& m = moments[k];
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", m.year, m.month, m.day);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", m.hour, m.minute, m.second);
    const std::string d = m.hasDate ? date : "NO DATE", t = m.hasTime ? time : "No Time";
    rows.push_back({std::to_string(k), d, t, d, t});
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / ("dates_" + std::to_string(::getpid()) + ".pdb")).string();
  std::filesystem::remove(path);
  ExchangeOdbcTest::MakeDatabase(path,
                                 {{F::kFieldInteger, 0, "Row"}, {F::kFieldDate, 0, "Day"}, {F::kFieldTime, 0, "At"},
                                  {F::kFieldDate, 0, "Ship_Date"}, {F::kFieldTime, 0, "Ship_Time"}},
                                 rows);
  const std::string lite = OdbcTestSources::kSqlite;
  RC_ASSERT(OdbcTestSources::Execute(lite, {"drop table if exists \"Gen\"", "drop table if exists \"Bound\"",
                                            "create table \"Bound\" (\"Row\" integer, \"Day\" date, \"At\" time, "
                                            "\"Ship\" timestamp)"}) == "");
  OdbcConverter converter;
  const int result = converter.ExportAllColumns(path, lite, "Gen", 0, false);
  std::filesystem::remove(path);
  RC_ASSERT(result == kResultDone);

  // The same values bound as the structures the driver turns into its texts.
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const std::string connect = "DSN=" + lite;
  RC_ASSERT(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT)));
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  RC_ASSERT(SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR*)"insert into \"Bound\" values (?, ?, ?, ?)", SQL_NTS)));
  SQLINTEGER row = 0;
  DATE_STRUCT day{};
  TIME_STRUCT at{};
  TIMESTAMP_STRUCT ship{};
  SQLLEN dayLength = 0, atLength = 0, shipLength = 0;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &row, 0, nullptr);
  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DATE, SQL_DATE, 10, 0, &day, 0, &dayLength);
  SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_TIME, SQL_TIME, 8, 0, &at, 0, &atLength);
  SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 19, 0, &ship, 0, &shipLength);
  bool inserted = true;
  for (size_t k = 0; k < moments.size(); ++k) {
    const Moment& m = moments[k];
    row = static_cast<SQLINTEGER>(k);
    day = {static_cast<SQLSMALLINT>(m.year), static_cast<SQLUSMALLINT>(m.month), static_cast<SQLUSMALLINT>(m.day)};
    at = {static_cast<SQLUSMALLINT>(m.hour), static_cast<SQLUSMALLINT>(m.minute), static_cast<SQLUSMALLINT>(m.second)};
    ship = {};
    if (m.hasDate) {
      ship.year = day.year;
      ship.month = day.month;
      ship.day = day.day;
    } else {
      ship.year = 1899;  // a time alone is a time of 30 December 1899
      ship.month = 12;
      ship.day = 30;
    }
    if (m.hasTime) {
      ship.hour = at.hour;
      ship.minute = at.minute;
      ship.second = at.second;
    }
    dayLength = m.hasDate ? 10 : SQL_NULL_DATA;
    atLength = m.hasTime ? 8 : SQL_NULL_DATA;
    shipLength = m.hasDate || m.hasTime ? 19 : SQL_NULL_DATA;
    inserted = inserted && SQL_SUCCEEDED(SQLExecute(stmt));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  RC_ASSERT(inserted);

  // The stored bytes, as SQLite holds them (its driver reads a date or a time column back through its own
  // conversion).
  const std::string select = " hex(\"Day\"), typeof(\"Day\"), hex(\"At\"), typeof(\"At\"), hex(\"Ship\"), "
                             "typeof(\"Ship\") from ";
  const auto exported = OdbcTestSources::Query(lite, "select" + select + "\"Gen\" order by \"Row\"");
  const auto bound = OdbcTestSources::Query(lite, "select" + select + "\"Bound\" order by \"Row\"");
  RC_ASSERT(exported.size() == moments.size());
  RC_ASSERT(exported == bound);
}

}  // namespace
}  // namespace exchange_test
