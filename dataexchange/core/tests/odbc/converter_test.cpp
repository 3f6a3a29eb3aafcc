// The converter's connection strings, DBMS kinds, quoting, field columns and schema comparison, and its
// connections and catalogue reads against SQLite, PostgreSQL and odbccvl.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "encryption.h"
#include "exchange_odbc_support.h"
#include "layout_fixtures.h"

namespace exchange_test {
namespace {

using corvalin::kFieldCount;

// ---- Connection strings ----

struct ConnectionCase {
  const char* source;
  const char* userId;
  const char* password;
  const char* expected;
};

// Each case uses a fresh converter, so no parts harvested in an earlier case can be reused. The
// expected strings give the order: DSN= (or Driver= with DBQ= for an .mdb or .accdb path), then
// UID=, then PWD=. Each pair ends in ';' and an empty value is left out. Inside braces a '}' is
// doubled, so "x}y" becomes "{x}}y}".
TEST(ConverterConnectionString, BuiltFromSourceAndOptions) {
  const ConnectionCase cases[] = {
      {"Shop", "", "", "DSN=Shop;"},
      {"/data/Stock.MDB", "", "", "Driver={Microsoft Access Driver (*.mdb)};DBQ=/data/Stock.MDB;"},
      {"/data/Stock.accdb", "", "", "Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=/data/Stock.accdb;"},
      // Both extensions in one path: ".mdb" is tested first.
      {"/data/old.mdb.copy/Stock.accdb", "", "",
       "Driver={Microsoft Access Driver (*.mdb)};DBQ=/data/old.mdb.copy/Stock.accdb;"},
      {"Shop", "anna", "s3cret", "DSN=Shop;UID=anna;PWD=s3cret;"},
      {"Shop", "", "s3cret", "DSN=Shop;PWD=s3cret;"},
      {"", "anna", "", "UID=anna;"},
      // A value that would end the pair, or start another one, goes between braces.
      {"Shop", "anna", "a;DSN=other", "DSN=Shop;UID=anna;PWD={a;DSN=other};"},
      {"Sh;op", "", "x}y", "DSN={Sh;op};PWD={x}}y};"},
  };
  for (const ConnectionCase& c : cases) {
    OdbcConverter converter;
    converter.SetOptions(c.userId, c.password, "", true);
    EXPECT_EQ(converter.BuildConnectionString(c.source), c.expected) << c.source;
  }
}

TEST(ConverterConnectionString, HarvestedPartsAreReusedForTheSameSourceOnly) {
  OdbcConverter converter;
  EXPECT_EQ(converter.BuildConnectionString("Shop"), "DSN=Shop;");
  // Harvesting keeps only DSN, Driver and DBQ as connection info, so SERVER=x is dropped. UID and
  // PWD go into the options instead, so the kept info and the credentials are appended separately
  // on the next build.
  converter.HarvestConnectionString("DSN=Shop;Driver=/usr/lib/psqlodbca.so;SERVER=x;DBQ=/d/a.db;UID=anna;PWD=last");
  EXPECT_EQ(converter.ConnectionInfo(), "DSN=Shop;Driver=/usr/lib/psqlodbca.so;DBQ=/d/a.db;");
  std::string userId, password;
  converter.GetOptions(&userId, &password, nullptr, nullptr);
  EXPECT_EQ(userId, "anna");
  EXPECT_EQ(password, "last");  // the final part has no ';'
  // The harvested pairs go right after DSN= and before the credentials, which come from the
  // options.
  EXPECT_EQ(converter.BuildConnectionString("Shop"),
            "DSN=Shop;Driver=/usr/lib/psqlodbca.so;DBQ=/d/a.db;UID=anna;PWD=last;");
  // Another source forgets them.
  EXPECT_EQ(converter.BuildConnectionString("Other"), "DSN=Other;UID=anna;PWD=last;");
  // Building for a different source also clears the stored info, not only the parts added to that
  // one string.
  EXPECT_EQ(converter.ConnectionInfo(), "");
}

TEST(ConverterConnectionString, OracleAddsDbaToLaterConnectionsOnly) {
  OdbcConverter converter;
  EXPECT_EQ(converter.BuildConnectionString("Ora"), "DSN=Ora;");
  // The kind is set directly, as a first connection would record it. Only strings built after that
  // end with DBA=W.
  converter.SetDbmsKind(kDbmsOracle);  // as the first connection found it
  EXPECT_EQ(converter.BuildConnectionString("Ora"), "DSN=Ora;DBA=W;");
}

TEST(ConverterConnectionString, KindsByDbmsName) {
  struct Case {
    const char* name;
    bool read;
    const char* info;
    int32_t kind;
  } cases[] = {
      {"Microsoft SQL Server", true, "DSN=a;", kDbmsSqlServer},
      {"ACCESS", true, "DSN=a;", kDbmsAccess},
      {"MySQL", true, "", kDbmsMySql},
      {"Sybase SQL Anywhere", true, "", kDbmsSybase},
      {"FileMaker Pro", true, "", kDbmsFileMaker},
      {"Oracle", true, "", kDbmsOracle},
      {"SQLite", true, "DSN=lite;", kDbmsOther},
      {"PostgreSQL", true, "DSN=pg;", kDbmsOther},
      {"Corvalin", true, "DSN=cvl;", kDbmsOther},
      // The order of the table: "sql server" before "access".
      {"Access to SQL Server", true, "", kDbmsSqlServer},
      // No name, but an Access file in "DBQ=".
      {"", false, "Driver={MDBTools};DBQ=/d/Stock.MDB;", kDbmsAccess},
      {"MDBTools", true, "Driver={MDBTools};DBQ=/d/Stock.mdb;", kDbmsAccess},
      {"", false, "DSN=x;", kDbmsOther},
      {"", false, "DSN=x.mdb;", kDbmsOther},  // ".mdb" counts only with "DBQ="
  };
  // The message carries both name and info, because several cases share an empty name.
  for (const Case& c : cases) EXPECT_EQ(DbmsKindOf(c.name, c.read, c.info), c.kind) << c.name << " " << c.info;
}

// A new converter quotes with '"'. Passing false as the last SetOptions argument switches to '`',
// and true switches back.
TEST(ConverterQuoting, QuoteCharacterAndDoubledQuotes) {
  OdbcConverter converter;
  std::string s = "select * from ";
  converter.AppendQuoted(s, "Stock");
  EXPECT_EQ(s, "select * from \"Stock\"");
  converter.SetOptions("", "", "", false);
  s.clear();
  converter.AppendQuoted(s, "Stock");
  EXPECT_EQ(s, "`Stock`");
  // A quote character inside a name is doubled; the other one stays.
  s.clear();
  // Worked through: a`b"c becomes `a``b"c`, where only the backtick, now the quote character, is
  // doubled.
  converter.AppendQuoted(s, "a`b\"c");
  EXPECT_EQ(s, "`a``b\"c`");
  converter.SetOptions("", "", "", true);
  s.clear();
  // The '"' inside is doubled, so the whole text, including the semicolon and the dashes, stays
  // one quoted identifier.
  converter.AppendQuoted(s, "x\"); drop table t; --");
  EXPECT_EQ(s, "\"x\"\"); drop table t; --\"");
}

// ColumnNumberOfText skips leading blanks and tabs and a sign, accepts ',' or '.' as the decimal
// mark and an exponent, and stops at the first non-numeric character. So "-2,25" gives -2.25,
// "12.5kg" gives 12.5, and text with no leading digits, including "", gives 0.
TEST(ConverterNumbers, NumericColumnsTakeTheLeadingNumberWithEitherMark) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"12.5", 12.5},  {"12,5", 12.5}, {"12.5kg", 12.5}, {" \t+7", 7},  {"-2,25", -2.25},
      {"", 0},         {"kg", 0},      {"1e3", 1000},    {"0,0625", 0.0625},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ColumnNumberOfText(c.text), c.value) << c.text;
}

// ---- Field columns ----

TEST(FieldColumns, SanitizedNames) {
  // SanitizeColumnName keeps letters, digits, blanks and / # $ - _, and drops other characters.
  // These include parentheses, '*', '%' and the byte above 127 in "Caf\xe9". When nothing is left,
  // the name becomes "PDBField" plus the field number, e.g. "()*%" with field 7 gives "PDBField7".
  const struct {
    const char* name;
    int field;
    const char* expected;
  } cases[] = {
      {"Qty (kg)", 3, "Qty kg"},
      {"Price/unit #2 $-_", 0, "Price/unit #2 $-_"},
      {"()*%", 7, "PDBField7"},
      {"", 12, "PDBField12"},
      {"Caf\xe9", 1, "Caf"},
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    // The name is changed in place; the field number is used only when the result would be empty.
    SanitizeColumnName(name, c.field);
    EXPECT_EQ(name, c.expected) << c.name;
  }
}

TEST(FieldColumns, NameMatches) {
  // The first argument is the table's column name, the second the field's. The comparison ignores
  // case, and a blank in the field's name matches '_' in the column's.
  EXPECT_TRUE(ColumnNameMatches("ORDER_DATE", "order date"));
  EXPECT_TRUE(ColumnNameMatches("Name", "NAME"));
  EXPECT_TRUE(ColumnNameMatches("order date", "Order Date"));
  EXPECT_FALSE(ColumnNameMatches("order date", "order_date"));  // only the field's blanks become '_'
  // The whole name must match: a column name that only starts with the field's name is not a
  // match.
  EXPECT_FALSE(ColumnNameMatches("Names", "Name"));
}

// FieldToColumn returns 0 and adds one column for field types with a column. For types 7, 13, 16
// and 18 it returns 12 and adds none, and type 0 returns 0 but adds none. Text, LinkList,
// Calculated and Conditional take their size from the field's length. Pop-Up, Link and Linked get
// 255, and Note gets 2001. Only Float has decimals, taken from its length; the rest report -1.
TEST(FieldColumns, EveryFieldType) {
  const struct {
    int type;
    int result;
    int16_t sqlType;
    int32_t size;
    int16_t decimals;
    const char* typeName;
  } cases[] = {
      {0, 0, 0, 0, 0, nullptr},
      {1, 0, 12, 30, -1, "Text"},
      {2, 0, 4, 0, -1, "Integer"},
      {3, 0, 8, 0, 3, "Float"},
      {4, 0, 12, 255, -1, "Pop-Up"},
      {5, 0, -7, 0, -1, "Check-Box"},
      {6, 0, 4, 0, -1, "Unique"},
      {7, 12, 0, 0, 0, nullptr},
      {8, 0, 11, 0, -1, "Date"},
      {9, 0, 11, 0, -1, "Time"},
      {10, 0, 12, 255, -1, "Link"},
      {11, 0, 12, 255, -1, "Linked"},
      {12, 0, -1, 2001, -1, "Note"},
      {13, 12, 0, 0, 0, nullptr},
      {14, 0, 12, 30, -1, "LinkList"},
      {15, 0, 12, 30, -1, "Calculated"},
      {16, 12, 0, 0, 0, nullptr},
      {17, 0, 12, 30, -1, "Conditional"},
      {18, 12, 0, 0, 0, nullptr},
  };
  OdbcConverter converter;
  for (const auto& c : cases) {
    FieldDefinition field;
    field.type = c.type;
    // The Float case gets length 3 so its decimals can be told apart from the 30 every other type
    // gets.
    field.length = c.type == 3 ? 3 : 30;
    std::snprintf(field.name, sizeof field.name, "Qty (kg)");
    ColumnList columns;
    EXPECT_EQ(converter.FieldToColumn(&columns, field, 42, c.type == 1), c.result) << c.type;
    if (!c.typeName) {
      EXPECT_TRUE(columns.empty()) << c.type;
      continue;
    }
    ASSERT_EQ(columns.size(), 1u) << c.type;
    EXPECT_EQ(columns[0].name, c.type == 1 ? "Qty kg" : "Qty (kg)");
    EXPECT_EQ(columns[0].typeName, c.typeName);
    EXPECT_EQ(columns[0].sqlType, c.sqlType) << c.type;
    EXPECT_EQ(columns[0].size, c.size) << c.type;
    EXPECT_EQ(columns[0].decimals, c.decimals) << c.type;
    // The column carries the field index passed in. The second index stays -1 because a single
    // field fills only the first.
    EXPECT_EQ(columns[0].fieldIndex, 42);
    EXPECT_EQ(columns[0].secondFieldIndex, -1);
  }
}

ColumnInfo TableColumn(const std::string& name, int16_t sqlType) {
  ColumnInfo c;
  c.name = name;
  c.sqlType = sqlType;
  c.size = 51;
  return c;
}

// A column built from a database field, bound to its field number. Size and decimals stay at their
// defaults, since the comparison here does not depend on them.
ColumnInfo FieldColumn(const std::string& name, int16_t sqlType, int32_t field) {
  ColumnInfo c;
  c.name = name;
  c.sqlType = sqlType;
  c.fieldIndex = field;
  return c;
}

// CompareSchema(table, fields, assign) returns 0 when every field column finds a table column of
// the same name and a compatible type. Otherwise it returns 10 with LastError set to the name or
// type mismatch text. A Date field "X_Date" and a Time field "X_Time" pair up against one column
// "X" of type 11 or 9 but not against separate columns. Table names are cut to 19 characters
// before matching, and extra table columns are ignored.
TEST(SchemaComparison, NamesTypesAndTimestampPairs) {
  struct Case {
    const char* what;
    ColumnList table;
    ColumnList fields;
    int result;
    const char* error;
  } cases[] = {
      {"blank to underscore, case ignored", {TableColumn("ORDER_DATE", 11)}, {FieldColumn("order date", 11, 0)}, 0, ""},
      {"Date/Time pair against a timestamp", {TableColumn("Ship", 11)},
       {FieldColumn("Ship_Date", 11, 4), FieldColumn("Ship_Time", 11, 7)}, 0, ""},
      {"pair against a date column", {TableColumn("Ship", 9)},
       {FieldColumn("Ship_Date", 11, 0), FieldColumn("Ship_Time", 11, 1)}, 0, ""},
      {"pair without its base column", {TableColumn("Ship_Date", 11), TableColumn("Ship_Time", 11)},
       {FieldColumn("Ship_Date", 11, 0), FieldColumn("Ship_Time", 11, 1)}, 10, kNameMismatchText},
      {"Float against REAL", {TableColumn("Price", 7)}, {FieldColumn("Price", 8, 0)}, 0, ""},
      {"Integer against DOUBLE", {TableColumn("Qty", 8)}, {FieldColumn("Qty", 4, 0)}, 10, kTypeMismatchText},
      // A 64-bit column's values outside the Integer's 32 bits are refused one by one as they are read.
      {"Integer against BIGINT", {TableColumn("Qty", -5)}, {FieldColumn("Qty", 4, 0)}, 0, ""},
      {"Float against DECIMAL", {TableColumn("Price", 3)}, {FieldColumn("Price", 8, 0)}, 0, ""},
      // A Float's fractions would be rounded away by the column (an export); its numbers are read exactly
      // or refused (an import, below).
      {"Float against BIGINT", {TableColumn("Price", -5)}, {FieldColumn("Price", 8, 0)}, 10, kTypeMismatchText},
      {"Integer against an unsigned type", {TableColumn("Qty", -18)}, {FieldColumn("Qty", 4, 0)}, 0, ""},
      {"Note against VARCHAR", {TableColumn("Memo", 12)}, {FieldColumn("Memo", -1, 0)}, 0, ""},
      {"Check-Box against TINYINT", {TableColumn("Done", -6)}, {FieldColumn("Done", -7, 0)}, 0, ""},
      {"missing column", {TableColumn("Name", 12)}, {FieldColumn("Name", 12, 0), FieldColumn("Qty", 4, 1)}, 10,
       kNameMismatchText},
      {"long table name cut to 19", {TableColumn("abcdefghijklmnopqrsXYZ", 12)},
       {FieldColumn("abcdefghijklmnopqrs", 12, 0)}, 0, ""},
      {"extra table columns ignored", {TableColumn("A", 12), TableColumn("B", 4)}, {FieldColumn("b", 4, 0)}, 0, ""},
  };
  for (Case& c : cases) {
    OdbcConverter converter;
    // A fresh converter per case keeps an earlier case's error or warning out of the next one.
    EXPECT_EQ(converter.CompareSchema(c.table, c.fields, true), c.result) << c.what;
    if (c.result != 0) {
      // The error text is checked only on failure; after a match LastError is not expected to be
      // anything in particular.
      EXPECT_EQ(converter.LastError(), c.error) << c.what;
    }
  }
}

TEST(SchemaComparison, AnImportTakesA64BitColumnIntoAFloat) {
  // The fourth CompareSchema argument marks an import. With it, each of these 64-bit types is
  // accepted for a Float; without it, the same pair is refused with 10, as the export case above
  // showed for -5.
  for (int type : {-5, -25, -27}) {
    SCOPED_TRACE(type);
    ColumnList table = {TableColumn("Price", static_cast<int16_t>(type))};
    ColumnList fields = {FieldColumn("Price", 8, 0)};
    OdbcConverter converter;
    EXPECT_EQ(converter.CompareSchema(table, fields, true, true), 0) << converter.LastError();
    EXPECT_EQ(converter.CompareSchema(table, fields, true, false), 10);
  }
}

// With assign true, each matched table column is bound to its field's number, not to the field's
// position in the list. The Date/Time pair binds the Date field as the first index and the Time
// field as the second.
TEST(SchemaComparison, AssignsFieldsAndSanitisesNames) {
  OdbcConverter converter;
  ColumnList table = {TableColumn("Name", 12), TableColumn("Ship", 11), TableColumn("Qty kg", 4)};
  ColumnList fields = {FieldColumn("Ship_Date", 11, 3), FieldColumn("Ship_Time", 11, 5),
                       FieldColumn("Qty (kg)", 4, 6), FieldColumn("Name", 12, 9)};
  ASSERT_EQ(converter.CompareSchema(table, fields, true), 0) << converter.LastError();
  EXPECT_EQ(table[0].fieldIndex, 9);
  EXPECT_EQ(table[1].fieldIndex, 3);
  EXPECT_EQ(table[1].secondFieldIndex, 5);  // the Time field's own number
  EXPECT_EQ(table[2].fieldIndex, 6);
  // The field list is changed as well: the field's name is sanitized in place, which is how "Qty
  // (kg)" met the table column "Qty kg". The "_Date" and "_Time" names are left as they are.
  EXPECT_EQ(fields[2].name, "Qty kg");
  EXPECT_EQ(fields[0].name, "Ship_Date");

  // Without the assign flag the table columns stay unbound.
  ColumnList again = {TableColumn("Name", 12)};
  ColumnList one = {FieldColumn("Name", 12, 9)};
  ASSERT_EQ(converter.CompareSchema(again, one, false), 0);
  // Without assign, the comparison still succeeds but leaves the table column at the unbound index
  // -1.
  EXPECT_EQ(again[0].fieldIndex, -1);
}

// With 99 fields and a full match the result is kResultWarning, not 0, and the text goes to
// LastWarning. The warning does not block a later mismatch from returning kResultSchemaMismatch.
TEST(SchemaComparison, MoreThan98FieldsWarns) {
  OdbcConverter converter;
  ColumnList table, fields;
  for (int j = 0; j < 99; ++j) {
    table.push_back(TableColumn("c" + std::to_string(j), 12));
    fields.push_back(FieldColumn("c" + std::to_string(j), 12, j));
  }
  EXPECT_EQ(converter.CompareSchema(table, fields, true), kResultWarning);
  EXPECT_EQ(converter.LastWarning(),
            "This Corvalin database contains more than 98 fields. If you merge this database, the last two fields "
            "will not be synchronized at all");
  // A mismatch after the warning still fails, and the warning stays.
  fields.back().sqlType = 4;
  EXPECT_EQ(converter.CompareSchema(table, fields, true), kResultSchemaMismatch);
  EXPECT_FALSE(converter.LastWarning().empty());
  fields.pop_back();
  table.pop_back();
  // A fresh converter is needed because the warning from the earlier calls stays on the first one.
  // With 98 columns and fields the limit is not passed and the result is plain 0.
  OdbcConverter fresh;
  EXPECT_EQ(fresh.CompareSchema(table, fields, true), 0);
}

// ---- Database files ----

TEST_F(ExchangeOdbcTest, DatabaseFieldsAndPasswords) {
  // Each test field is {type, length, name}; the record below gives one value per field, with an
  // empty value for the Photo field.
  const std::string path = PathOf("fields.pdb");
  MakeDatabase(path, {{1, 20, "Name"}, {7, 0, "Photo"}, {2, 0, "Qty"}, {3, 2, "Price"}, {12, 0, "Memo"}},
               {{"Anna", "", "3", "2.50", "line"}});
  OdbcConverter converter;
  ColumnList fields;
  // The returned columns are in field order, but type 7 (Photo) is skipped, as FieldToColumn gives
  // it no column. So the second entry is Qty with field index 2, Price has decimals 2 from its
  // length, and the Note field Memo has sqlType -1.
  ASSERT_EQ(converter.ListDatabaseFields(&fields, path, false), 0);
  ASSERT_EQ(fields.size(), 4u);  // the Image field has no column
  EXPECT_EQ(fields[0].name, "Name");
  EXPECT_EQ(fields[0].size, 20);
  EXPECT_EQ(fields[1].fieldIndex, 2);
  EXPECT_EQ(fields[2].decimals, 2);
  EXPECT_EQ(fields[3].sqlType, -1);

  // Row-header mode: the two row-header columns come first, then field j as j + 2.
  ColumnList exposed;
  converter.ListDatabaseFields(&exposed, path, true);
  // Six columns: the two row-header columns plus the four field columns.
  ASSERT_EQ(exposed.size(), 6u);
  EXPECT_EQ(exposed[0].name, "rhdrid_");
  EXPECT_EQ(exposed[1].name, "rhdrinfo_");
  EXPECT_EQ(exposed[2].fieldIndex, 2);

  // DatabaseFileOpens is false both for a missing path and for a file whose bytes are not a
  // database. ListDatabaseFields then leaves the list empty; its return value is not checked here.
  EXPECT_TRUE(DatabaseFileOpens(path));
  EXPECT_FALSE(DatabaseFileOpens(PathOf("missing.pdb")));
  const std::string text = PathOf("text.pdb");
  WriteFileBytes(text, {'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'});
  EXPECT_FALSE(DatabaseFileOpens(text));
  ColumnList none;
  converter.ListDatabaseFields(&none, text, false);
  EXPECT_TRUE(none.empty());

  // A database with enciphered records takes only its password.
  {
    // The database is edited, enciphered and saved inside this block, and db goes out of scope at
    // its end, before the converter reads the file.
    auto db = OpenDatabase(path);
    ASSERT_NE(db, nullptr);
    EditLayout(db, [&](auto& layout) {
      layout.fields[0].encrypted = 1;
      layout.encryptionMode = 0  /* enciphered when saved */;
    });
    ASSERT_EQ(EncryptAllRecordsWithPassword(*db, "kiwi"), 1);
    ASSERT_TRUE(db->Save().ok);
  }
  // VerifyDecryptPassword succeeds only with the password the records were enciphered with. The
  // converter keeps the last password tried, so the field listing that follows runs with "apple"
  // and comes back empty.
  EXPECT_TRUE(converter.VerifyDecryptPassword(path, "kiwi"));
  EXPECT_FALSE(converter.VerifyDecryptPassword(path, "apple"));
  ColumnList refused;
  converter.ListDatabaseFields(&refused, path, false);  // with the refused password kept
  EXPECT_TRUE(refused.empty());
  // A missing file gives false, the same as a wrong password.
  EXPECT_FALSE(converter.VerifyDecryptPassword(PathOf("missing.pdb"), "kiwi"));
}

// ---- Real sources ----

class SourceTest : public ExchangeOdbcTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ExchangeOdbcTest::SetUp();
    // A source not available in this environment skips the test instead of failing it.
    if (OdbcTestSources::SkipWithout(GetParam())) GTEST_SKIP();
  }
  bool IsCorvalin() const { return GetParam() == OdbcTestSources::kCorvalin; }
  // A table of the source with the given columns (odbccvl: a database file of the same fields).
  void MakeTable(const std::string& name, const std::string& columnsSql, const std::vector<TestField>& fields) {
    // For odbccvl a table is a .pdb file in its folder, so columnsSql goes unused. The other
    // sources run a create table with the quoted name, and Execute returns empty text on success.
    if (IsCorvalin()) {
      MakeDatabase((OdbcTestSources::Get().CorvalinFolder() / (name + ".pdb")).string(), fields);
      return;
    }
    ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"create table \"" + name + "\" (" + columnsSql + ")"}), "");
  }
};

// The test sequence: create Stock, connect, check the connection state, read the catalogue on the
// open handles, disconnect, then repeat the reads through the operations that open their own
// connection.
TEST_P(SourceTest, ConnectsAndReadsItsCatalogue) {
  const std::string source = GetParam();
  MakeTable("Stock", "\"Name\" varchar(50), \"Code\" char(10), \"Qty\" integer, \"Price\" double precision",
            {{1, 49, "Name"}, {1, 9, "Code"}, {2, 0, "Qty"}, {3, 2, "Price"}});

  OdbcConverter converter;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(converter.Connect(&env, &dbc, source), 0) << converter.LastError();
  EXPECT_NE(env, nullptr);
  EXPECT_NE(dbc, nullptr);
  EXPECT_EQ(converter.DbmsKind(), kDbmsOther);
  // rfind from position 0 tests that the info starts with "DSN=<source>;"; any harvested pairs may
  // follow.
  EXPECT_EQ(converter.ConnectionInfo().rfind("DSN=" + source + ";", 0), 0u) << converter.ConnectionInfo();
  // Auto-commit is on.
  SQLULEN autocommit = 0;
  SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, &autocommit);
  EXPECT_EQ(autocommit, SQL_AUTOCOMMIT_ON);

  TableList tables;
  converter.ReadTables(&tables, env, dbc);
  // Other tables may exist in the source, so Stock is looked up by name instead of by position.
  auto stock = std::find_if(tables.begin(), tables.end(), [](const TableEntry& t) { return t.name == "Stock"; });
  ASSERT_NE(stock, tables.end());
  EXPECT_EQ(stock->type, "TABLE");
  // TableExistsOn ignores case ("STOCK" finds Stock) but needs the whole name ("Stocks" does not).
  EXPECT_TRUE(converter.TableExistsOn(env, dbc, "STOCK"));
  EXPECT_FALSE(converter.TableExistsOn(env, dbc, "Stocks"));

  ColumnList columns;
  converter.ReadColumns(&columns, "Stock", env, dbc);
  ASSERT_EQ(columns.size(), 4u) << converter.LastError();
  EXPECT_EQ(columns[0].name, "Name");
  EXPECT_EQ(columns[0].sqlType, SQL_VARCHAR);
  if (!IsCorvalin()) {
    EXPECT_EQ(columns[0].size, 51);
  }  // COLUMN_SIZE + 1 (odbccvl reports its own sizes)
  EXPECT_EQ(columns[1].sqlType, SQL_VARCHAR);          // CHAR is kept as VARCHAR
  EXPECT_EQ(columns[2].sqlType, SQL_INTEGER);
  // Either type code is accepted for double precision, because the sources report it differently.
  EXPECT_TRUE(columns[3].sqlType == SQL_DOUBLE || columns[3].sqlType == SQL_FLOAT) << columns[3].sqlType;
  for (const ColumnInfo& c : columns) {
    // Columns read from a catalogue are not yet bound to fields and carry no decimals until a
    // schema comparison assigns them.
    EXPECT_EQ(c.fieldIndex, -1);
    EXPECT_EQ(c.decimals, -1);
    EXPECT_FALSE(c.typeName.empty());
  }
  // Disconnect returns the ODBC result and sets both handles back to null.
  EXPECT_EQ(converter.Disconnect(&env, &dbc), SQL_SUCCESS);
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(dbc, nullptr);

  // The same through the operations that connect by themselves, and the names of the source's types.
  ColumnList listed;
  EXPECT_EQ(converter.ListColumns(&listed, source, "Stock"), 0);
  EXPECT_EQ(listed.size(), 4u);
  EXPECT_TRUE(converter.TableExists(source, "stock"));
  TableList listedTables;
  EXPECT_EQ(converter.ListTables(&listedTables, source), 0);
  // The self-connecting listing finds as many tables as the read on the explicit connection did.
  EXPECT_EQ(listedTables.size(), tables.size());
}

TEST_P(SourceTest, FailedConnectionsGiveTheDriversMessage) {
  OdbcConverter converter;
  // The handles start at non-null values so that the test shows a failed Connect sets both to
  // null.
  SQLHENV env = reinterpret_cast<SQLHENV>(1);
  SQLHDBC dbc = reinterpret_cast<SQLHDBC>(1);
  std::string source;
  std::string expected;
  if (GetParam() == OdbcTestSources::kPostgres) {
    // A wrong password.
    converter.SetOptions("corvalin", "wrong-password", "", true);
    source = OdbcTestSources::kPostgres;
    expected = "password authentication failed";
  } else if (GetParam() == OdbcTestSources::kSqlite) {
    // A database file in a folder that does not exist.
    source = "Driver={SQLite3};Database=" + PathOf("missing/folder/x.db");
    // The drivers' wording differs, so for these sources only a non-empty message is required.
    expected = "";
  } else {
    source = "Driver={Corvalin Driver (*.pdb)};DefaultPath=" + PathOf("missing folder");
    expected = "";
  }
  // A source given as a connection string is a data source name to the converter: it must not be
  // taken for one. Connection strings of the tests go through the data source file instead.
  if (source.find('=') != std::string::npos) {
    std::ofstream(ScratchOdbcConfig::Get().SystemFile(), std::ios::app)
        << "[broken]\n" << source.substr(0, source.find(';')) << "\n"
        << source.substr(source.find(';') + 1) << "\n\n";
    source = "broken";
  }
  EXPECT_EQ(converter.Connect(&env, &dbc, source), kResultNoConnection);
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(dbc, nullptr);
  EXPECT_FALSE(converter.LastError().empty());
  if (!expected.empty()) {
    EXPECT_NE(converter.LastError().find(expected), std::string::npos) << converter.LastError();
  }
  TableList tables;
  // The operations that connect by themselves report the same failure instead of an empty result.
  EXPECT_EQ(converter.ListTables(&tables, source), kResultNoConnection);
  EXPECT_FALSE(converter.TableExists(source, "Stock"));
}

TEST_P(SourceTest, TableNamedWithAQuote) {
  // odbccvl is skipped because it creates no tables, so there is nothing for it to query.
  if (IsCorvalin()) GTEST_SKIP() << "odbccvl creates no tables";
  OdbcConverter converter;
  // Every statement goes through AppendQuoted, so we"ird is written as "we""ird" and the names
  // round-trip through the source unchanged.
  std::string create = "create table ";
  converter.AppendQuoted(create, "we\"ird");
  create += " (";
  converter.AppendQuoted(create, "co\"l");
  create += " integer)";
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {create}), "");
  std::string insert = "insert into ";
  converter.AppendQuoted(insert, "we\"ird");
  insert += " values (7)";
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {insert}), "");
  std::string select = "select ";
  converter.AppendQuoted(select, "co\"l");
  select += " from ";
  converter.AppendQuoted(select, "we\"ird");
  const auto rows = OdbcTestSources::Query(GetParam(), select);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "7");
  // TableExists and ListColumns take the name unquoted and still find the table and its column.
  EXPECT_TRUE(converter.TableExists(GetParam(), "we\"ird"));
  ColumnList columns;
  converter.ListColumns(&columns, GetParam(), "we\"ird");
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].name, "co\"l");
}

// Each parameterized test is named after its source, so a failure shows which source it came from.
INSTANTIATE_TEST_SUITE_P(Sources, SourceTest, ::testing::ValuesIn(AllSources()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// unixODBC lists names of any length but connects only to names of at most 32 characters. A listed
// name is the whole name: a name cut to 32 characters could name another source.
TEST_F(ExchangeOdbcTest, DataSourcesAreListedWhole) {
  const std::string longName = "lite_with_a_name_longer_than_thirty_two_characters";
  // The 32-character prefix is registered as a separate source with its own database file, so
  // reaching it through the long name would be a different source.
  const std::string cut = longName.substr(0, 32);
  std::ofstream(ScratchOdbcConfig::Get().SystemFile(), std::ios::app)
      << "[" << longName << "]\nDriver=SQLite3\nDatabase=" << PathOf("long.db") << "\n\n"
      << "[" << cut << "]\nDriver=SQLite3\nDatabase=" << PathOf("cut.db") << "\n\n";
  OdbcConverter converter;
  std::vector<std::string> names;
  ASSERT_EQ(converter.ListDataSources(&names), 0);
  // Every test source available here must be listed too, next to the two written above.
  for (const std::string& source : AllSources())
    if (!OdbcTestSources::SkipWithout(source)) {
      EXPECT_NE(std::find(names.begin(), names.end(), source), names.end()) << source;
    }
  ASSERT_NE(std::find(names.begin(), names.end(), longName), names.end());
  // The prefix name appears exactly once: the long name is not also listed cut down to it.
  EXPECT_EQ(std::count(names.begin(), names.end(), cut), 1);
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  // The long name fails, saying why, rather than reaching the other source.
  EXPECT_EQ(converter.Connect(&env, &dbc, longName), kResultNoConnection);
  EXPECT_NE(converter.LastError().find("longer than 32 characters"), std::string::npos) << converter.LastError();
  // The prefix itself is within the limit and connects normally.
  ASSERT_EQ(converter.Connect(&env, &dbc, cut), 0) << converter.LastError();
  converter.Disconnect(&env, &dbc);
}

TEST_F(ExchangeOdbcTest, NoSourceFailsInsteadOfPrompting) {
  OdbcConverter converter;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  // An empty source and an unknown name both end in kResultNoConnection with a message; neither
  // opens a prompt.
  EXPECT_EQ(converter.Connect(&env, &dbc, ""), kResultNoConnection);
  EXPECT_FALSE(converter.LastError().empty());
  EXPECT_EQ(converter.Connect(&env, &dbc, "no such source"), kResultNoConnection);
  EXPECT_NE(converter.LastError().find("not found"), std::string::npos) << converter.LastError();
}

TEST_F(ExchangeOdbcTest, PostgresServerStoppedGivesNoConnection) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kPostgres)) GTEST_SKIP();
  // A data source of a server that is not running: its folder holds no socket.
  const OdbcTestSources& sources = OdbcTestSources::Get();
  // Servername is the test's folder path, where the PostgreSQL driver looks for a socket rather
  // than a host.
  std::ofstream(ScratchOdbcConfig::Get().SystemFile(), std::ios::app)
      << "[stopped]\nDriver=PostgreSQL ANSI\nServername=" << folder_.string() << "\nPort=5432\nDatabase=postgres\n"
      << "Username=corvalin\nPassword=" << sources.PostgresPassword() << "\n\n";
  OdbcConverter converter;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  EXPECT_EQ(converter.Connect(&env, &dbc, "stopped"), kResultNoConnection);
  EXPECT_EQ(env, nullptr);
  // The driver's message passes through LastError and names the folder where the socket was
  // sought.
  EXPECT_NE(converter.LastError().find(folder_.string()), std::string::npos) << converter.LastError();
}

}  // namespace
}  // namespace exchange_test
