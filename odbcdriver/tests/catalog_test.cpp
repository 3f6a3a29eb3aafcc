// The catalog calls driver-direct over a folder of engine-written database files, a text file named
// *.pdb, a database of another creator, an upper-case ".PDB", a folder named *.pdb and a .txt file.
#include <string>
#include <thread>
#include <vector>

#include "catalog_result_sets.h"
#include "result_test_support.h"

using namespace corvalin::odbc;

namespace {

// Fixture for the catalog tests; the two helpers below wrap SQLTables and SQLColumns so each test
// can name only the arguments it varies.
class OdbcCatalogTest : public SampleFolderFixture {
 protected:
  // Calls SQLTables with owner and table name always NULL, which the listings test below shows to
  // mean any. A NULL qualifier or type goes with length 0 and a given one with SQL_NTS, so
  // Tables() alone lists every table of the connection's folder.
  SQLRETURN Tables(const char* qualifier = nullptr, const char* type = nullptr) {
    return SQLTables(stmt_, Text(qualifier), qualifier ? SQL_NTS : 0, nullptr, 0, nullptr, 0, Text(type),
                     type ? SQL_NTS : 0);
  }
  // Same convention for SQLColumns: owner and column name stay NULL (any), so a call lists every
  // column of the tables whose names match the table pattern, and Columns(nullptr) covers every
  // table.
  SQLRETURN Columns(const char* table, const char* qualifier = nullptr) {
    return SQLColumns(stmt_, Text(qualifier), qualifier ? SQL_NTS : 0, nullptr, 0, Text(table),
                      table ? SQL_NTS : 0, nullptr, 0);
  }
};

// Of the folder's mixed entries only the three databases written by the engine appear, sorted by
// name. Each has the folder plus a trailing slash as qualifier, NULL owner and remarks, and type
// TABLE.
TEST_F(OdbcCatalogTest, TablesListsOnlyThisSystemsDatabaseFilesInNameOrder) {
  ASSERT_EQ(Tables(), SQL_SUCCESS);
  Table rows = FetchAllAsText(stmt_);
  const std::string qualifier = Folder() + "/";
  const Table expected = {
      {qualifier, kNullText, "Animals", "TABLE", kNullText},
      {qualifier, kNullText, "Cars", "TABLE", kNullText},
      {qualifier, kNullText, "Contacts", "TABLE", kNullText},
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(OdbcCatalogTest, TablesQualifierArgumentAndBackslashSeparators) {
  // With the default pointing at a folder that does not exist, any rows prove the qualifier
  // argument was used.
  Dbc()->Attributes().Set("DefaultPath", "/nonexistent");
  // The call's qualifier wins over DefaultPath; with or without its separator.
  for (std::string q : {Folder(), Folder() + "/", Folder() + "\\"}) {
    SCOPED_TRACE(q);
    ASSERT_EQ(Tables(q.c_str()), SQL_SUCCESS);
    Table rows = FetchAllAsText(stmt_);
    ASSERT_EQ(rows.size(), 3u);
    // Whichever separator ends the argument, or none, the qualifier is reported as the folder plus
    // one forward slash.
    EXPECT_EQ(rows[0][0], Folder() + "/");
  }
  // A folder written with backslashes.
  std::string backslashed = Folder();
  // Turns every forward slash into a backslash, e.g. a/b/c becomes a\b\c, and the same three files
  // must still be found.
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  ASSERT_EQ(Tables(backslashed.c_str()), SQL_SUCCESS);
  EXPECT_EQ(FetchAllAsText(stmt_).size(), 3u);
  // No folder at all: no rows, success.
  ASSERT_EQ(Tables(), SQL_SUCCESS);
  // With no qualifier the missing DefaultPath folder is searched, and an absent folder gives an
  // empty result, not an error.
  EXPECT_TRUE(FetchAllAsText(stmt_).empty());
}

TEST_F(OdbcCatalogTest, TablesFiltersByTheTableTypeList) {
  // Each type list with the row count it should give. Quotes and spaces around names are optional,
  // and '%' and an empty list match everything. Names keep their letter case, so table matches
  // nothing. An unbalanced quote, a list of empty names or any type other than TABLE also matches
  // nothing.
  const struct {
    const char* type;
    size_t rows;
  } cases[] = {
      {"TABLE", 3},          {"'TABLE'", 3},       {"'VIEW','TABLE'", 3}, {"'TABLE', 'VIEW'", 3}, {" TABLE , VIEW", 3},
      {"'%'", 3},            {"TABLE,%", 3},       {"", 3},               {"VIEW", 0},            {"table", 0},
      {"SYSTEM TABLE", 0},   {"'VIEW','SYSTEM TABLE'", 0}, {"TABLES", 0},  {"'TABLE", 0},          {",", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Owner and table stay NULL, so only the type list decides the count.
    ASSERT_EQ(Tables(nullptr, c.type), SQL_SUCCESS);
    EXPECT_EQ(FetchAllAsText(stmt_).size(), c.rows);
  }
}

// The listings of SQLTables: "%" in one argument with the other names given as empty strings ("" with the
// length 0 or SQL_NTS) asks for the table types, the qualifiers or the owners. A missing argument (NULL)
// means any: with one missing, or with a name pattern in place of an empty string, the tables are listed
// (pyodbc's tables(tableType="%") and LibreOffice's table list send NULLs).
TEST_F(OdbcCatalogTest, TablesListingsOfTypesQualifiersAndOwnersNeedEmptyStrings) {
  // An argument: missing (NULL), "" with the length 0, "" with SQL_NTS, or a text with SQL_NTS.
  struct Argument {
    // Passed as the name pointer; nullptr is a missing argument.
    const char* text;
    // Passed as the length, 0 or SQL_NTS; the cases show both read as an empty string when the
    // text is "".
    SQLSMALLINT length;
  };
  const Argument none{nullptr, 0}, empty{"", 0}, emptyNts{"", SQL_NTS}, all{"%", SQL_NTS};
  const std::string folder = Folder() + "/";
  const Table tables = {
      {folder, kNullText, "Animals", "TABLE", kNullText},
      {folder, kNullText, "Cars", "TABLE", kNullText},
      {folder, kNullText, "Contacts", "TABLE", kNullText},
  };
  // The type listing is one row with only TABLE_TYPE filled, since TABLE is the only type
  // reported.
  const Table typeList = {{kNullText, kNullText, kNullText, "TABLE", kNullText}};
  // The qualifier listing is one row holding just the folder with its trailing slash.
  const Table qualifierList = {{folder, kNullText, kNullText, kNullText, kNullText}};
  // Asking for owners succeeds with no rows.
  const Table noRows;
  const struct {
    const char* what;
    Argument qualifier, owner, table, type;
    // Refers to one of the tables above, which outlive the array.
    const Table& expected;
  } cases[] = {
      {"types, empty strings", empty, empty, empty, all, typeList},
      {"types, empty NTS strings", emptyNts, emptyNts, emptyNts, all, typeList},
      {"types, mixed empty strings", empty, emptyNts, empty, all, typeList},
      {"type %, all missing", none, none, none, all, tables},
      {"type %, qualifier missing", none, empty, empty, all, tables},
      {"type %, owner missing", empty, none, empty, all, tables},
      {"type %, table missing", empty, empty, none, all, tables},
      {"type %, table %", none, none, all, all, tables},
      {"type '%', table %", none, none, all, {"'%'", SQL_NTS}, tables},
      {"qualifiers", all, empty, empty, none, qualifierList},
      {"qualifiers, NTS and a type", all, emptyNts, emptyNts, {"TABLE", SQL_NTS}, qualifierList},
      {"owners", empty, all, empty, none, noRows},
      {"owners, NTS", emptyNts, all, emptyNts, all, noRows},
      {"owner % with missing names", none, all, none, none, tables},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Lengths go through exactly as given. E.g. "type %, table missing" differs from "types, empty
    // strings" only by a NULL table name, and that alone turns the type listing into the full
    // table list.
    ASSERT_EQ(SQLTables(stmt_, Text(c.qualifier.text), c.qualifier.length, Text(c.owner.text), c.owner.length,
                        Text(c.table.text), c.table.length, Text(c.type.text), c.type.length),
              SQL_SUCCESS);
    EXPECT_EQ(FetchAllAsText(stmt_), c.expected);
  }
}

TEST_F(OdbcCatalogTest, TablesWithADefaultFileListsOnlyThatFile) {
  // The name is compared with the folder's files without regard to letter case, and the list
  // narrows to that one table.
  Dbc()->Attributes().Set("DefaultFile", "cars.pdb");  // letter case does not matter
  ASSERT_EQ(Tables(), SQL_SUCCESS);
  Table rows = FetchAllAsText(stmt_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2], "Cars");
  // A default file with its own folder is used as it stands.
  Dbc()->Attributes().Set("DefaultPath", "/nonexistent");
  // A path with its own folder bypasses DefaultPath, which is set to a missing folder first so
  // that a row proves it. The reported qualifier is that folder with a slash.
  Dbc()->Attributes().Set("DefaultFile", Folder() + "/Animals.PDB");
  ASSERT_EQ(Tables(), SQL_SUCCESS);
  rows = FetchAllAsText(stmt_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Folder() + "/");
  EXPECT_EQ(rows[0][2], "Animals");
  // A default file that is not a database of this system: nothing.
  Dbc()->Attributes().Set("DefaultFile", Folder() + "/notes.pdb");
  ASSERT_EQ(Tables(), SQL_SUCCESS);
  EXPECT_TRUE(FetchAllAsText(stmt_).empty());
}

TEST_F(OdbcCatalogTest, ColumnsNamesTypesAndSizes) {
  ASSERT_EQ(Columns("Contacts"), SQL_SUCCESS);
  Table rows = FetchAllAsText(stmt_);
  // Unlike SQLTables, this qualifier is the folder without a trailing slash.
  const std::string q = Folder();
  // qualifier, owner, table, column, data type, type name, size, buffer length, decimals, radix,
  // nullable, remarks. A text's size is what its field keeps: a Text field's declared length (40
  // here), 2,000 characters of a Note.
  const Table expected = {
      {q, kNullText, "Contacts", "Name", "12", "STRING", "40", "40", kNullText, kNullText, "0", kNullText},
      {q, kNullText, "Contacts", "name_1", "12", "STRING", "40", "40", kNullText, kNullText, "0", kNullText},
      {q, kNullText, "Contacts", "Age", "4", "DECIMAL", "10", "4", kNullText, "10", "0", kNullText},
      // A Float and a Date may hold no value (fetched as no data, selected by IS NULL): nullable.
      {q, kNullText, "Contacts", "Weight", "8", "FLOAT", "15", "8", kNullText, "10", "1", kNullText},
      {q, kNullText, "Contacts", "Born", "11", "DATE", "19", "1", kNullText, "10", "1", kNullText},
      {q, kNullText, "Contacts", "PDBField5", "12", "STRING", "40", "40", kNullText, kNullText, "0", kNullText},
      {q, kNullText, "Contacts", "Notes__more", "-1", "NOTE", "2000", "2000", kNullText, kNullText, "0",
       kNullText},
      {q, kNullText, "Contacts", "First_Name", "12", "STRING", "40", "40", kNullText, kNullText, "0",
       kNullText},
      {q, kNullText, "Contacts", "Done", "-7", "CHECKBOX", "1", "1", kNullText, "10", "0", kNullText},
  };
  // A whole-table comparison, so column order is pinned. So are the ODBC DATA_TYPE codes (12
  // SQL_VARCHAR, 4 SQL_INTEGER, 8 SQL_DOUBLE, 11 SQL_TIMESTAMP, -1 SQL_LONGVARCHAR, -7 SQL_BIT)
  // and buffer lengths, e.g. 4 for the integer, 8 for the float and 1 for the date.
  EXPECT_EQ(rows, expected);
}

TEST_F(OdbcCatalogTest, ColumnsTablePatternsTranslateToFilePatterns) {
  // SQL search patterns on table names, matched against file names without regard to letter case.
  // % is any run and _ one character; a backslash makes the next character literal, and a lone
  // trailing backslash is dropped. So Ca\_s needs a literal underscore and matches no file.
  const struct {
    const char* pattern;
    std::vector<std::string> tables;  // distinct table names in row order
  } cases[] = {
      {"C%", {"Cars", "Contacts"}},
      {"c%", {"Cars", "Contacts"}},
      {"Ca_s", {"Cars"}},
      {"Anim%", {"Animals"}},  // the upper-case ".PDB"
      {"Zebra%", {}},
      {"Ca\\_s", {}},  // "_" taken literally
      {"Cars\\", {"Cars"}},  // a final escape is dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    ASSERT_EQ(Columns(c.pattern), SQL_SUCCESS);
    std::vector<std::string> tables;
    // Column 2 is TABLE_NAME. A table's rows come together, so dropping a name equal to the
    // previous one leaves each table once, e.g. Cars, Contacts for C%.
    for (const std::string& t : ColumnOf(FetchAllAsText(stmt_), 2))
      if (tables.empty() || tables.back() != t) tables.push_back(t);
    EXPECT_EQ(tables, c.tables);
  }
}

TEST_F(OdbcCatalogTest, ColumnsStopsAtAFileThatDoesNotOpenAndKeepsEarlierRows) {
  // "%" meets Animals, Cars, Contacts, then notes.pdb (a text) which stops the listing.
  EXPECT_EQ(Columns(nullptr), SQL_ERROR);
  TakenError e = StatementError();
  EXPECT_EQ(e.state, "HY000");
  EXPECT_EQ(e.message, "[Corvalin][Corvalin ODBC Driver] The database " + Folder() +
                           "/notes.pdb is 28 bytes long, too short for a Corvalin database (its header alone is 78 "
                           "bytes).");
  SQLLEN count = -1;
  ASSERT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
  // The rows gathered before the failure stay: 2 columns of Animals, 1 of Cars and 9 of Contacts,
  // 12 in all. SQLRowCount reports them and the fetch below still returns them.
  EXPECT_EQ(count, 2 + 1 + 9);
  Table rows = FetchAllAsText(stmt_);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows.front()[2], "Animals");
  EXPECT_EQ(rows.back()[2], "Contacts");
}

TEST_F(OdbcCatalogTest, TypeInfoBySqlType) {
  // With one SQL type, SQLGetTypeInfo returns the engine type names that map to it, in the listed
  // order. SQL_CHAR maps to none and gives an empty, successful result.
  const struct {
    SQLSMALLINT type;
    std::vector<std::string> names;
  } cases[] = {
      {SQL_VARCHAR,
       {"STRING", "POPUP", "LINK", "LINKED", "LINKLIST", "CALCULATED", "RELATIONSHIP", "IFTHEN", "EXTERNAL"}},
      {SQL_INTEGER, {"DECIMAL", "UNIQUE"}},
      {SQL_TIMESTAMP, {"DATE", "TIME"}},
      {SQL_LONGVARCHAR, {"NOTE"}},
      {SQL_CHAR, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(SQLGetTypeInfo(stmt_, c.type), SQL_SUCCESS);
    // Column 0 of each row is TYPE_NAME.
    EXPECT_EQ(ColumnOf(FetchAllAsText(stmt_), 0), c.names);
  }
}

TEST_F(OdbcCatalogTest, TypeInfoRowsForAllTypes) {
  ASSERT_EQ(SQLGetTypeInfo(stmt_, SQL_ALL_TYPES), SQL_SUCCESS);
  Table rows = FetchAllAsText(stmt_);
  // SQL_ALL_TYPES gives 18 rows; the indices below pick rows by their place in that order.
  ASSERT_EQ(rows.size(), 18u);
  const std::string n = kNullText;
  // STRING in column order: DATA_TYPE 12, size 254, single-quote prefix and suffix, NULLABLE 2
  // (SQL_NULLABLE_UNKNOWN), case sensitive, SEARCHABLE 2 (SQL_ALL_EXCEPT_LIKE), FIXED_PREC_SCALE
  // 1.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"STRING", "12", "254", "'", "'", n, "2", "1", "2", n, "1", n, n, n,
                                               n}));
  // UNIQUE differs from STRING by DATA_TYPE 4, size 10, no literal quotes and AUTO_UNIQUE_VALUE 1.
  EXPECT_EQ(rows[5], (std::vector<std::string>{"UNIQUE", "4", "10", n, n, n, "2", "1", "2", n, "1", "1", n, n, n}));
  // IMAGE is SQL_LONGVARBINARY (-4), size 2000, with a 0x prefix and no suffix.
  EXPECT_EQ(rows[6][0], "IMAGE");
  EXPECT_EQ(rows[6][1], "-4");
  EXPECT_EQ(rows[6][2], "2000");
  EXPECT_EQ(rows[6][3], "0x");
  EXPECT_EQ(rows[6][4], n);
  EXPECT_EQ(rows[7][0], "DATE");
  EXPECT_EQ(rows[7][2], "19");
  // A date literal is opened with a backquote.
  EXPECT_EQ(rows[7][3], "`");
  EXPECT_EQ(rows[9][0], "LINK");
  EXPECT_EQ(rows[9][2], "254");
  EXPECT_EQ(rows[9][3], n);
  EXPECT_EQ(rows[12][0], "HEADING");
  // HEADING is SQL_VARBINARY (-3).
  EXPECT_EQ(rows[12][1], "-3");
}

// Every catalog set: its column count and each column's description through SQLDescribeCol and
// SQLColAttributes.
struct CatalogShape {
  // Label for SCOPED_TRACE.
  const char* name;
  // Runs the catalog function on the given statement.
  std::function<SQLRETURN(SQLHSTMT)> call;
  // Expected column names in order; their count is the expected SQLNumResultCols.
  std::vector<std::string> columns;
  // Expected SQL type of each column, in the same order; it also decides the expected size.
  std::vector<SQLSMALLINT> types;
  // Expected SQL_NULLABLE or SQL_NO_NULLS of each column.
  std::vector<SQLSMALLINT> nullable;
};

TEST_F(OdbcCatalogTest, EveryCatalogSetDescribesItsColumns) {
  const SQLSMALLINT V = SQL_VARCHAR, S = SQL_SMALLINT, I = SQL_INTEGER, N = SQL_NULLABLE, X = SQL_NO_NULLS;
  const CatalogShape shapes[] = {
      {"SQLTables", [](SQLHSTMT s) { return SQLTables(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
       {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"},
       {V, V, V, V, V},
       {N, N, X, X, N}},
      {"SQLColumns",
       [](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, nullptr, 0, Text("Cars"), SQL_NTS, nullptr, 0); },
       {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
        "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREFIX_RADIX", "NULLABLE", "REMARKS"},
       {V, V, V, V, S, V, I, I, I, I, S, V},
       {N, N, X, X, X, X, N, N, N, N, X, N}},
      {"SQLSpecialColumns",
       [](SQLHSTMT s) {
         return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, Text("Cars"), SQL_NTS,
                                  SQL_SCOPE_SESSION, SQL_NULLABLE);
       },
       {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
        "PSEUDO_COLUMN"},
       {S, V, S, V, I, I, S, S},
       {N, X, X, X, N, N, N, N}},
      {"SQLStatistics",
       [](SQLHSTMT s) {
         return SQLStatistics(s, nullptr, 0, nullptr, 0, Text("Cars"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
       },
       {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
        "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"},
       {V, V, V, S, V, V, S, S, V, SQL_CHAR, I, I, I},
       {N, N, X, N, N, N, X, N, N, N, N, N, N}},
      {"SQLGetTypeInfo", [](SQLHSTMT s) { return SQLGetTypeInfo(s, SQL_ALL_TYPES); },
       {"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS", "NULLABLE",
        "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE", "AUTO_UNIQUE_VALUE",
        "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE"},
       {V, S, I, V, V, V, S, S, S, S, S, S, V, S, S},
       {X, X, N, N, N, N, X, X, X, N, X, N, N, N, N}},
  };
  for (const CatalogShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    ASSERT_EQ(shape.call(stmt_), SQL_SUCCESS);
    SQLSMALLINT count = -1;
    ASSERT_EQ(SQLNumResultCols(stmt_, &count), SQL_SUCCESS);
    ASSERT_EQ(count, static_cast<SQLSMALLINT>(shape.columns.size()));
    // Column 0 is included. It must describe as an unnamed, non-nullable SQL_INTEGER of size 4,
    // and columns 1 to count follow the shape.
    for (SQLUSMALLINT c = 0; c <= count; ++c) {
      SCOPED_TRACE(c);
      const std::string name = c == 0 ? "" : shape.columns[c - 1];
      const SQLSMALLINT type = c == 0 ? SQL_INTEGER : shape.types[c - 1];
      const SQLSMALLINT nullable = c == 0 ? SQL_NO_NULLS : shape.nullable[c - 1];
      // Expected size by type: 4 for column 0 or SQL_INTEGER, 2 for SQL_SMALLINT, 1 for SQL_CHAR,
      // otherwise 255. E.g. TABLE_NAME is varchar and expects 255, and ASC_OR_DESC expects 1.
      const SQLULEN size = c == 0 || type == SQL_INTEGER ? 4 : type == SQL_SMALLINT ? 2 : type == SQL_CHAR ? 1 : 255;
      // Pre-filled so that a call writing nothing fails the name comparison, even for column 0's
      // empty name.
      char buffer[64] = "untouched";
      // Sentinels unlike any expected value, so unwritten outputs show.
      SQLSMALLINT length = -1, gotType = 0, digits = -1, gotNullable = -1;
      SQLULEN gotSize = 0;
      ASSERT_EQ(SQLDescribeCol(stmt_, c, Text(buffer), sizeof buffer, &length, &gotType, &gotSize, &digits,
                               &gotNullable),
                SQL_SUCCESS);
      EXPECT_EQ(buffer, name);
      EXPECT_EQ(length, static_cast<SQLSMALLINT>(name.size()));
      EXPECT_EQ(gotType, type);
      EXPECT_EQ(gotSize, size);
      EXPECT_EQ(digits, 0);
      EXPECT_EQ(gotNullable, nullable);

      // SQLColAttributes, every descriptor type.
      auto number = [&](SQLUSMALLINT attribute) {
        SQLLEN value = -99;
        EXPECT_EQ(SQLColAttributes(stmt_, c, attribute, nullptr, 0, nullptr, &value), SQL_SUCCESS) << attribute;
        return value;
      };
      // Reads a text attribute and checks that the returned length matches the text actually
      // written.
      auto text = [&](SQLUSMALLINT attribute) {
        char out[64] = "untouched";
        SQLSMALLINT outLength = -1;
        EXPECT_EQ(SQLColAttributes(stmt_, c, attribute, out, sizeof out, &outLength, nullptr), SQL_SUCCESS)
            << attribute;
        EXPECT_EQ(outLength, static_cast<SQLSMALLINT>(std::strlen(out)));
        return std::string(out);
      };
      EXPECT_EQ(number(SQL_COLUMN_COUNT), count);
      EXPECT_EQ(text(SQL_COLUMN_NAME), name);
      EXPECT_EQ(text(SQL_COLUMN_LABEL), name);
      EXPECT_EQ(number(SQL_COLUMN_TYPE), type);
      // COLUMN_LENGTH and DISPLAY_SIZE both equal the size SQLDescribeCol reported.
      EXPECT_EQ(number(SQL_COLUMN_LENGTH), static_cast<SQLLEN>(size));
      EXPECT_EQ(number(SQL_COLUMN_DISPLAY_SIZE), static_cast<SQLLEN>(size));
      // These attributes are 0 for every catalog column, column 0 included.
      for (SQLUSMALLINT zero : {SQL_COLUMN_PRECISION, SQL_COLUMN_SCALE, SQL_COLUMN_UNSIGNED, SQL_COLUMN_UPDATABLE,
                                SQL_COLUMN_AUTO_INCREMENT, SQL_COLUMN_SEARCHABLE})
        EXPECT_EQ(number(zero), 0) << zero;
      EXPECT_EQ(number(SQL_COLUMN_NULLABLE), nullable);
      // Every column reports case sensitive.
      EXPECT_EQ(number(SQL_COLUMN_CASE_SENSITIVE), 1);
      // Type, table, owner and qualifier names are empty strings for catalog columns.
      for (SQLUSMALLINT empty : {SQL_COLUMN_TYPE_NAME, SQL_COLUMN_TABLE_NAME, SQL_COLUMN_OWNER_NAME,
                                 SQL_COLUMN_QUALIFIER_NAME})
        EXPECT_EQ(text(empty), "") << empty;
      SQLLEN ignored = 0;
      // SQL_COLUMN_MONEY is refused with HYC00, unlike every other attribute tried.
      EXPECT_EQ(SQLColAttributes(stmt_, c, SQL_COLUMN_MONEY, nullptr, 0, nullptr, &ignored), SQL_ERROR);
      EXPECT_EQ(StatementError().state, "HYC00");
    }
    // One past the last column.
    const SQLUSMALLINT past = static_cast<SQLUSMALLINT>(count + 1);
    SQLSMALLINT ignoredType = 0;
    EXPECT_EQ(SQLDescribeCol(stmt_, past, nullptr, 0, nullptr, &ignoredType, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(StatementError().state, "07009");
    SQLLEN value = -1;
    EXPECT_EQ(SQLColAttributes(stmt_, past, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &value), SQL_ERROR);
    EXPECT_EQ(StatementError().state, "07009");
    // The count and the table parts answer for any column.
    EXPECT_EQ(SQLColAttributes(stmt_, past, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &value), SQL_SUCCESS);
    EXPECT_EQ(value, count);
    EXPECT_EQ(SQLColAttributes(stmt_, past, SQL_COLUMN_TABLE_NAME, nullptr, 0, nullptr, nullptr), SQL_SUCCESS);
  }
}

TEST_F(OdbcCatalogTest, ColumnNameTruncationIsAWarning) {
  ASSERT_EQ(Tables(), SQL_SUCCESS);
  // Six bytes hold the first five characters of TABLE_QUALIFIER plus the terminator. length still
  // reports all 15, and the warning carries 01004.
  char buffer[6];
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLDescribeCol(stmt_, 1, Text(buffer), sizeof buffer, &length, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buffer, "TABLE");
  EXPECT_EQ(length, 15);
  EXPECT_EQ(StatementError().state, "01004");
}

// Four threads share the connection dbc_, each with its own statement, and run 40 listings apiece.
// Any failed call or a count other than three is tallied in the atomic, and the total must stay
// zero.
TEST_F(OdbcCatalogTest, TwoThreadsListTablesAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      SQLHSTMT stmt = nullptr;
      // A failed allocation counts once and ends that thread early.
      if (SQLAllocStmt(dbc_, &stmt) != SQL_SUCCESS) {
        ++bad;
        return;
      }
      for (int round = 0; round < 40; ++round) {
        if (SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0) != SQL_SUCCESS ||
            FetchAllAsText(stmt).size() != 3)
          ++bad;
      }
      SQLFreeStmt(stmt, SQL_DROP);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(OdbcFileNamePattern, MatchesWithoutLetterCase) {
  const struct {
    const char* pattern;
    bool wildcards;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.pdb", true, "a.pdb", true},     {"*.pdb", true, "A.PDB", true},     {"*.pdb", true, "a.pdbx", false},
      {"*.pdb", true, ".pdb", true},      {"?.pdb", true, "ab.pdb", false},   {"a*b*c", true, "aXbYbZc", true},
      {"a%", false, "ABC", true},         {"a_c", false, "abc", true},        {"a\\_c", false, "abc", false},
      {"a\\_c", false, "a_c", true},      {"a\\%", false, "a%", true},        {"%", false, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
    FileNamePattern p = c.wildcards ? FileNamePattern::FromWildcards(c.pattern)
                                    : FileNamePattern::FromSearchPattern(c.pattern);
    EXPECT_EQ(p.Matches(c.name), c.matches);
  }
}

}  // namespace
