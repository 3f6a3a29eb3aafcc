// Texts between the driver and its clients, through the entry points in-process: narrow texts in UTF-8
// (read whole and in pieces), wide ones in UTF-16, the raw Windows-1252 bytes with CharSet=Windows-1252,
// and a written value with a character the database cannot store refused with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codepage.h"
#include "result_test_support.h"
#include "sample_databases.h"

namespace {

const std::string kText = "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d \xe2\x84\xa2";  // UTF-8
const std::string kStored = "caf\xe9 \x80 \x93q\x94 \x99";                                      // Windows-1252

class ClientTextTest : public SampleFolderFixture {
 protected:
  SQLRETURN Exec(const std::string& sql) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return SQLExecDirect(stmt_, Text(sql.c_str()), SQL_NTS);
  }
  std::string FileBytes() {
    std::ifstream in(folder_ / "Animals.PDB", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Column 1 of the first row of `sql`, read in pieces of `piece` bytes of C type `cType`, joined.
  std::string ReadInPieces(const std::string& sql, SQLSMALLINT cType, SQLLEN piece) {
    EXPECT_EQ(Exec(sql), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    std::string joined;
    std::string buffer(static_cast<size_t>(piece), '\0');
    const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN rc = SQLGetData(stmt_, 1, cType, buffer.data(), piece, &indicator);
      if (rc == SQL_NO_DATA) break;
      EXPECT_TRUE(SQL_SUCCEEDED(rc));
      if (!SQL_SUCCEEDED(rc)) break;
      const size_t room = static_cast<size_t>(piece) / unit * unit - unit;
      joined.append(buffer.data(), rc == SQL_SUCCESS_WITH_INFO ? room : static_cast<size_t>(indicator));
      if (rc == SQL_SUCCESS) break;
    }
    return joined;
  }
};

TEST_F(ClientTextTest, NarrowTextsAreUtf8WholeAndInPieces) {
  ASSERT_EQ(Exec("INSERT INTO Animals (Kind, Legs) VALUES ('" + kText + "', 77)"), SQL_SUCCESS);
  ASSERT_EQ(Exec("INSERT INTO Animals (Kind, Legs) VALUES ('caf\xe9', 78)"), SQL_SUCCESS);  // not UTF-8
  EXPECT_NE(FileBytes().find(kStored), std::string::npos);
  for (SQLLEN piece : {4096, 5, 2}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(ReadInPieces("SELECT Kind FROM Animals WHERE Legs = 77", SQL_C_CHAR, piece), kText);
    // Wide pieces of whole UTF-16 units, joined.
    const std::u16string wide = corvalin::Utf8ToUtf16(kText);
    EXPECT_EQ(ReadInPieces("SELECT Kind FROM Animals WHERE Legs = 77", SQL_C_WCHAR, piece * 2),
              std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
  }
  EXPECT_EQ(ReadInPieces("SELECT Kind FROM Animals WHERE Legs = 78", SQL_C_CHAR, 64), "caf\xc3\xa9");
  // A search in UTF-8 finds the record.
  EXPECT_EQ(ReadInPieces("SELECT Legs FROM Animals WHERE Kind = '" + kText + "'", SQL_C_CHAR, 64), "77");
}

TEST_F(ClientTextTest, ParametersNarrowAndWide) {
  ASSERT_EQ(SQLPrepare(stmt_, Text("INSERT INTO Animals (Kind, Legs) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
  const std::u16string wide = corvalin::Utf8ToUtf16(kText);
  SQLINTEGER legs = 80;
  SQLLEN wideLength = static_cast<SQLLEN>(wide.size() * 2), legsLength = 4;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0,
                             const_cast<char16_t*>(wide.data()), wideLength, &wideLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &legs, 0, &legsLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  std::string narrow = kText;
  SQLLEN narrowLength = SQL_NTS;
  legs = 81;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, narrow.data(), 0,
                             &narrowLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  EXPECT_EQ(ReadInPieces("SELECT Kind FROM Animals WHERE Legs = 80", SQL_C_CHAR, 64), kText);
  EXPECT_EQ(ReadInPieces("SELECT Kind FROM Animals WHERE Legs = 81", SQL_C_CHAR, 64), kText);
}

// Ω, 日本語 and an emoji have no Windows-1252 form: as a literal or a parameter the statement is refused
// naming the field, and the file stays as it was.
TEST_F(ClientTextTest, AnUnstorableCharacterIsRefusedNamingTheField) {
  ASSERT_EQ(Exec("INSERT INTO Animals (Kind, Legs) VALUES ('cat', 4)"), SQL_SUCCESS);  // a record to update
  const std::string before = FileBytes();
  for (const std::string& text : {std::string("\xce\xa9"), std::string("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"),
                                  std::string("smile \xf0\x9f\x98\x80")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Exec("INSERT INTO Animals (Kind, Legs) VALUES ('" + text + "', 90)"), SQL_ERROR);
    TakenError error = StatementError();
    EXPECT_EQ(error.state, "22018");
    EXPECT_NE(error.message.find("'Kind'"), std::string::npos) << error.message;
    EXPECT_EQ(Exec("UPDATE Animals SET Kind = '" + text + "'"), SQL_ERROR);
    EXPECT_EQ(StatementError().state, "22018");
    ASSERT_EQ(SQLPrepare(stmt_, Text("UPDATE Animals SET Kind = ?"), SQL_NTS), SQL_SUCCESS);
    std::string value = text;
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, value.data(), 0, &length),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(StatementError().state, "22018");
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
  EXPECT_EQ(FileBytes(), before);
  // In a condition such a text matches nothing and is no error.
  ASSERT_EQ(Exec("SELECT Kind FROM Animals WHERE Kind = '\xce\xa9'"), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA_FOUND);
}

TEST_F(ClientTextTest, TheRawKeyKeepsWindows1252Bytes) {
  const std::string raw = "DefaultPath=" + Folder() + ";CharSet=Windows-1252";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, Text(raw.c_str()), SQL_NTS, nullptr, 0, nullptr, 0)));
  ASSERT_EQ(Exec("INSERT INTO Animals (Kind, Legs) VALUES ('" + kStored + "', 79)"), SQL_SUCCESS);
  EXPECT_EQ(ReadInPieces("SELECT Kind FROM Animals WHERE Legs = 79", SQL_C_CHAR, 64), kStored);
  const std::u16string wide = corvalin::Cp1252ToUtf16(kStored);
  EXPECT_EQ(ReadInPieces("SELECT Kind FROM Animals WHERE Legs = 79", SQL_C_WCHAR, 128),
            std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
}

// A database file named with characters Windows-1252 has no form for ("日本.pdb") is listed as the file
// system spells it, through the narrow calls (UTF-8) and the wide ones, and a statement that names it
// (a quoted name) reads and writes it.
TEST_F(ClientTextTest, AFileNamedBeyondWindows1252IsListedAndQueriedByItsName) {
  const std::string name = "\xe6\x97\xa5\xe6\x9c\xac";  // 日本
  const std::u16string wideName = corvalin::Utf8ToUtf16(name);
  ASSERT_TRUE(corvalin::odbc::testing::WriteSampleDatabase(folder_ / (name + ".pdb"), "Nihon",
                                                             {{0, corvalin::kFieldText, "Kind"},
                                                              {1, corvalin::kFieldInteger, "Legs"}}));
  // The table names of SQLTables, column 3, narrow and wide.
  auto tableNames = [&](bool wide) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    const SQLRETURN listed = wide ? SQLTablesW(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)
                                  : SQLTables(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(listed, SQL_SUCCESS);
    std::vector<std::string> names;
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      char buffer[256] = {};
      SQLLEN indicator = 0;
      EXPECT_EQ(SQLGetData(stmt_, 3, wide ? SQL_C_WCHAR : SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS);
      names.emplace_back(buffer, static_cast<size_t>(indicator));
    }
    return names;
  };
  const std::vector<std::string> narrow = tableNames(false);
  EXPECT_NE(std::find(narrow.begin(), narrow.end(), name), narrow.end()) << ::testing::PrintToString(narrow);
  const std::vector<std::string> wide = tableNames(true);
  const std::string wideBytes(reinterpret_cast<const char*>(wideName.data()), wideName.size() * 2);
  EXPECT_NE(std::find(wide.begin(), wide.end(), wideBytes), wide.end());

  // Queried by its name: narrow, and wide.
  ASSERT_EQ(Exec("INSERT INTO \"" + name + "\" (Kind, Legs) VALUES ('cat', 4)"), SQL_SUCCESS);
  EXPECT_EQ(ReadInPieces("SELECT Legs FROM \"" + name + "\" WHERE Kind = 'cat'", SQL_C_CHAR, 64), "4");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  std::u16string select = u"SELECT Kind FROM \"" + wideName + u"\"";
  ASSERT_EQ(SQLExecDirectW(stmt_, reinterpret_cast<SQLWCHAR*>(select.data()), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  char kind[16] = {};
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, kind, sizeof kind, &indicator), SQL_SUCCESS);
  EXPECT_STREQ(kind, "cat");
  // The column attribute of the table is the file's path as it is spelled.
  char table[512] = {};
  SQLSMALLINT tableLength = 0;
  ASSERT_EQ(SQLColAttributes(stmt_, 1, SQL_COLUMN_TABLE_NAME, table, sizeof table, &tableLength, nullptr), SQL_SUCCESS);
  EXPECT_EQ(std::string(table), (folder_ / (name + ".pdb")).string());
  // SQLColumns of the name lists its columns under it.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  std::string pattern = name;
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, Text(pattern.c_str()), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  int columns = 0;
  while (SQLFetch(stmt_) == SQL_SUCCESS) {
    char buffer[64] = {};
    ASSERT_EQ(SQLGetData(stmt_, 3, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS);
    EXPECT_EQ(std::string(buffer), name);
    ++columns;
  }
  EXPECT_EQ(columns, 2);
  // A name that is no file's is still refused as one.
  EXPECT_EQ(Exec("SELECT * FROM \"\xe6\x97\xa5\""), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY000");
}

}  // namespace
