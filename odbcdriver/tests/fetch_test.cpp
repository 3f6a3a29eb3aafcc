// Fetching driver-direct: bound and unbound columns, truncation, NULL without an indicator, the
// GetData position, sequence errors, SQLMoreResults, SQLCancel, the statement options, sorting, and a
// large shuffled table read sorted and unsorted in every way a client reads a result.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "long_texts.h"
#include "result_test_support.h"

using namespace corvalin::odbc;

namespace {

// Calls the driver's statement functions directly on the fixture's stmt_ and checks each return
// code, each byte written into client buffers, and each diagnostic that StatementError takes back.
// Most tests fetch from the table catalog that ListTables opens over the sample folder. Others run
// SQL against databases that a fixture's SetUp writes into folder_. Stmt() exposes the statement's
// bindings, current result set and error posting. Later fixtures add a Records database for
// conversions into C types and a shuffled numbers table for sorted and unsorted reads, and
// ResultSet::Sort is also tested on its own with hand-made rows.
class OdbcFetchTest : public SampleFolderFixture {
 protected:
  // Passes no pattern in any of the four argument pairs, so every table in the folder is listed;
  // the tests below rely on this giving three rows, Animals, Cars and Contacts, in five columns.
  SQLRETURN ListTables() { return SQLTables(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }
};

TEST_F(OdbcFetchTest, CallsThatNeedAResultSetAnswerHY010WithoutOne) {
  char buffer[16];
  SQLLEN indicator = 0;
  SQLSMALLINT count = 0;
  SQLLEN rows = 0;
  SQLUINTEGER value = 0;
  // Each lambda captures the local buffers by reference, so one loop can run every call with the
  // same arguments; SCOPED_TRACE labels a failure with the call's name.
  const std::pair<const char*, std::function<SQLRETURN()>> calls[] = {
      {"SQLFetch", [&] { return SQLFetch(stmt_); }},
      {"SQLGetData", [&] { return SQLGetData(stmt_, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator); }},
      {"SQLNumResultCols", [&] { return SQLNumResultCols(stmt_, &count); }},
      {"SQLDescribeCol",
       [&] { return SQLDescribeCol(stmt_, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"SQLColAttributes", [&] { return SQLColAttributes(stmt_, 1, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &rows); }},
      {"SQLRowCount", [&] { return SQLRowCount(stmt_, &rows); }},
      {"SQLMoreResults", [&] { return SQLMoreResults(stmt_); }},
      {"SQLGetStmtOption(SQL_ROW_NUMBER)", [&] { return SQLGetStmtOption(stmt_, SQL_ROW_NUMBER, &value); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // Posting an older HY000 first shows that the failing call discards earlier diagnostics: after
    // HY010 is taken, a second StatementError finds nothing.
    Stmt()->PostError("HY000", 10010, "older");
    EXPECT_EQ(call(), SQL_ERROR);
    TakenError e = StatementError();
    EXPECT_EQ(e.state, "HY010");
    EXPECT_EQ(e.message, "[Corvalin][Corvalin ODBC Driver] Function sequence error.");
    EXPECT_EQ(StatementError().rc, SQL_NO_DATA_FOUND);  // the older one was cleared
  }
  // Cancelling and binding need no result set; binding column 7 succeeds even though there is no
  // result whose column count it could be checked against.
  EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);
  EXPECT_EQ(SQLBindCol(stmt_, 7, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS);
}

TEST_F(OdbcFetchTest, BoundColumnsAreFilledByEachFetchAndUnboundOnesReadWithGetData) {
  char name[32] = {};
  SQLLEN nameLength = 0, bookmarkLength = 0;
  SQLINTEGER bookmark = -1;
  // Column 3 of the catalog is the table name and column 0 is the bookmark; both are bound before
  // the result exists.
  ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_LONG, &bookmark, 4, &bookmarkLength), SQL_SUCCESS);
  ASSERT_EQ(ListTables(), SQL_SUCCESS);  // bindings live across catalog calls
  SQLLEN rows = 0;
  // The row count is known before the first fetch: 3, one row per table.
  ASSERT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 3);
  const char* expected[] = {"Animals", "Cars", "Contacts"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    EXPECT_STREQ(name, expected[i]);
    EXPECT_EQ(nameLength, static_cast<SQLLEN>(std::strlen(expected[i])));
    // Bookmarks count from 0 in fetch order, and their length is the four bytes of SQL_C_LONG.
    EXPECT_EQ(bookmark, i);
    EXPECT_EQ(bookmarkLength, 4);
    char type[16];
    SQLLEN typeLength = 0;
    // Column 4 is not bound, so it is read with GetData after the fetch has already filled the
    // bound columns.
    ASSERT_EQ(SQLGetData(stmt_, 4, SQL_C_CHAR, type, sizeof type, &typeLength), SQL_SUCCESS);
    EXPECT_STREQ(type, "TABLE");
    SQLUINTEGER rowNumber = 99;
    // The sentinel 99 shows that the option call writes the row number, which counts from zero
    // like the bookmark.
    ASSERT_EQ(SQLGetStmtOption(stmt_, SQL_ROW_NUMBER, &rowNumber), SQL_SUCCESS);
    EXPECT_EQ(rowNumber, static_cast<SQLUINTEGER>(i));
  }
  // A sentinel placed in the bound buffer shows whether a fetch past the end writes anything.
  std::strcpy(name, "kept");
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA_FOUND);
  // A second fetch past the end still answers SQL_NO_DATA_FOUND rather than a sequence error.
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA_FOUND);
  EXPECT_STREQ(name, "kept");  // nothing transferred after the last row

  // Removing a binding: no buffer and no length variable.
  ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
  // ColumnBindings is keyed by column number; unbinding column 3 erases its entry while the
  // bookmark binding on 0 stays.
  EXPECT_EQ(Stmt()->ColumnBindings().count(3), 0u);
  EXPECT_EQ(Stmt()->ColumnBindings().count(0), 1u);
}

TEST_F(OdbcFetchTest, ATooSmallBoundBufferTruncatesWithInfo) {
  // Four bytes hold three characters and the NUL, so "Animals" arrives as "Ani".
  char name[4];
  SQLLEN length = 0;
  ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS);
  ASSERT_EQ(ListTables(), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(name, "Ani");
  // The length variable holds the full length of the value, 7, not the 3 characters that fitted.
  EXPECT_EQ(length, 7);
  TakenError e = StatementError();
  EXPECT_EQ(e.state, "01004");
  EXPECT_EQ(e.message,
            "[Corvalin][Corvalin ODBC Driver] Not all of the data for the specified column could be retrieved in a "
            "single call to the function.");
  // Every fetch hands a bound column out from its beginning.
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO);
  // The second row, "Cars", is cut to "Car" in the same way.
  EXPECT_STREQ(name, "Car");
}

// Texts longer than their fields say (a field shortened after they were stored): the columns are
// described by their longest values, so that a client that makes room for the described size reads every
// value whole in one call; the column catalog gives the field's own size, what a written text keeps.
TEST_F(OdbcFetchTest, TextsLongerThanTheirFieldFitTheDescribedColumns) {
  // The database is built in memory and saved under the folder, so the SQL below finds the
  // LongTexts table by its file name.
  std::unique_ptr<corvalin::CorvalinPDB> db = corvalin::long_texts::LongTextsDatabase();
  ASSERT_TRUE(db);
  db->SetFilePath((folder_ / "LongTexts.pdb").c_str());
  ASSERT_TRUE(db->Save().ok);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT Title, Body, Count FROM LongTexts", SQL_NTS), SQL_SUCCESS);
  const std::string wanted[] = {corvalin::long_texts::Title(), corvalin::long_texts::Body()};
  // The sizes reported by DescribeCol are used below to size the GetData buffers; one extra byte
  // for the NUL must be enough to read each value in a single SQL_SUCCESS call.
  SQLULEN sizes[2] = {};
  for (SQLUSMALLINT c = 1; c <= 2; ++c) {
    SQLCHAR name[32];
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(stmt_, c, name, sizeof name, nullptr, &type, &sizes[c - 1], nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(sizes[c - 1], wanted[c - 1].size()) << "column " << c;
    SQLLEN display = 0;
    ASSERT_EQ(SQLColAttributes(stmt_, c, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS);
    // A display size smaller than the described size would give a client that sizes by display
    // width too little room.
    EXPECT_GE(static_cast<SQLULEN>(display), sizes[c - 1]) << "column " << c;
  }
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  for (SQLUSMALLINT c = 1; c <= 2; ++c) {
    std::vector<char> buffer(sizes[c - 1] + 1);
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt_, c, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()), &length),
              SQL_SUCCESS) << "column " << c;
    EXPECT_EQ(static_cast<size_t>(length), wanted[c - 1].size());
    EXPECT_EQ(std::string(buffer.data()), wanted[c - 1]) << "column " << c;
  }
  // The SELECT's result is closed before the catalog call reuses the statement; the return code is
  // not checked.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"LongTexts", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  const Table columns = FetchAllAsText(stmt_);
  ASSERT_EQ(columns.size(), 3u);
  // Index 6 is the seventh catalog column, the one DefaultCTypeFollowsTheColumnsSqlType reads as
  // the declared length; for the first row it must be the field's own length, not the longer
  // described size.
  EXPECT_EQ(columns[0][6], std::to_string(corvalin::long_texts::kTitleFieldLength));
}

TEST_F(OdbcFetchTest, ANullWithoutAnIndicatorStopsTheLaterBoundColumns) {
  // Owner and table start as "untouched" so the test can see which of the bound buffers the
  // failing fetch wrote.
  char qualifier[256] = {}, owner[16] = "untouched", table[16] = "untouched";
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, qualifier, sizeof qualifier, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, owner, sizeof owner, nullptr), SQL_SUCCESS);  // NULL
  ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, table, sizeof table, nullptr), SQL_SUCCESS);
  ASSERT_EQ(ListTables(), SQL_SUCCESS);
  // Column 1 is transferred first, then the NULL in column 2 with no indicator fails the row with
  // 22002, and column 3 is never reached.
  EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "22002");
  // The qualifier is the folder's path with a trailing slash.
  EXPECT_EQ(qualifier, Folder() + "/");
  EXPECT_STREQ(owner, "untouched");
  EXPECT_STREQ(table, "untouched");

  // With a length variable the NULL arrives as SQL_NULL_DATA.
  SQLLEN ownerLength = 0;
  // Rebinding column 2 with a length variable replaces the binding; the failed fetch had already
  // used up the Animals row, so this fetch returns Cars.
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, owner, sizeof owner, &ownerLength), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(ownerLength, SQL_NULL_DATA);
  EXPECT_STREQ(table, "Cars");
}

TEST_F(OdbcFetchTest, AFailingColumnStopsTheFetchWithItsDiagnostic) {
  char past[8];
  SQLLEN length = 0;
  SQLINTEGER date = 0;
  // Column 9 lies past the catalog's five columns; the binding is accepted and the error comes
  // only when a fetch tries to fill it.
  ASSERT_EQ(SQLBindCol(stmt_, 9, SQL_C_CHAR, past, sizeof past, &length), SQL_SUCCESS);
  ASSERT_EQ(ListTables(), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "07009");
  // SQL_UNBIND drops every binding but keeps the result open, so the next fetch runs against the
  // same result.
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS);
  // A table's name is no date: 22018, as ODBC has it for a text that is none.
  ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_DATE, &date, sizeof date, &length), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
  TakenError e = StatementError();
  EXPECT_EQ(e.state, "22018");
}

TEST_F(OdbcFetchTest, GetDataPositionRestartsPerColumnAndPerFetch) {
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, Text("Cars"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  const std::string qualifier = Folder();  // TABLE_QUALIFIER, longer than the buffer
  ASSERT_GT(qualifier.size(), 18u);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  char piece[10];
  SQLLEN length = 0;
  // Each call writes at most nine characters and a NUL into piece; the pair holds the return code
  // and what was written.
  auto read = [&](SQLUSMALLINT column) {
    SQLRETURN rc = SQLGetData(stmt_, column, SQL_C_CHAR, piece, sizeof piece, &length);
    return std::make_pair(rc, std::string(piece));
  };
  // The length variable reports what was left before the call: for a 25-character qualifier, 25 on
  // the first piece and 16 on the second.
  EXPECT_EQ(read(1), std::make_pair(SQLRETURN{SQL_SUCCESS_WITH_INFO}, qualifier.substr(0, 9)));
  EXPECT_EQ(length, static_cast<SQLLEN>(qualifier.size()));
  EXPECT_EQ(read(1), std::make_pair(SQLRETURN{SQL_SUCCESS_WITH_INFO}, qualifier.substr(9, 9)));
  EXPECT_EQ(length, static_cast<SQLLEN>(qualifier.size() - 9));
  // Reading another column resets column 1's position, so its next read starts from its first
  // character again.
  EXPECT_EQ(read(3).second, "Cars");
  EXPECT_EQ(read(1).second, qualifier.substr(0, 9));  // back to the start
  ASSERT_EQ(SQLFetch(stmt_), SQL_NO_DATA_FOUND);       // Cars has one column
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, Text("Contacts"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  // Only a part of column 1 is read before the next fetch.
  read(1);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(read(1).second, qualifier.substr(0, 9));  // a fetch restarts every column
  // Reading a piece at a time until the end.
  std::string whole = piece;
  SQLRETURN rc;
  // Every 01004 call appends nine characters; the call that returns SQL_SUCCESS holds the tail,
  // which is appended after the loop ends.
  while ((rc = SQLGetData(stmt_, 1, SQL_C_CHAR, piece, sizeof piece, &length)) == SQL_SUCCESS_WITH_INFO)
    whole += piece;
  EXPECT_EQ(rc, SQL_SUCCESS);
  whole += piece;
  EXPECT_EQ(whole, qualifier);
  // After the last piece the column has no more data, so a loop that reads until SQL_NO_DATA ends; the
  // same holds for a value handed out whole at once.
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_NO_DATA);
  // Asking again still gives SQL_NO_DATA; a call that finds nothing does not reset the position.
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_NO_DATA);
  SQLSMALLINT dataType = 0;
  // Column 5 is a fixed-size short, handed out whole in one call, so the second call finds no
  // data.
  EXPECT_EQ(SQLGetData(stmt_, 5, SQL_C_SHORT, &dataType, sizeof dataType, &length), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(stmt_, 5, SQL_C_SHORT, &dataType, sizeof dataType, &length), SQL_NO_DATA);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  std::string next;
  while (SQL_SUCCEEDED(rc = SQLGetData(stmt_, 1, SQL_C_CHAR, piece, sizeof piece, &length))) next += piece;
  EXPECT_EQ(rc, SQL_NO_DATA);
  EXPECT_EQ(next, qualifier);
}

TEST_F(OdbcFetchTest, GetDataBeforeTheFirstFetchAndAfterTheLastIsASequenceError) {
  ASSERT_EQ(ListTables(), SQL_SUCCESS);
  char buffer[32];
  SQLLEN length = 0;
  // The result is open but no row is current yet.
  EXPECT_EQ(SQLGetData(stmt_, 3, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY010");
  // The loop stops at the first return code other than SQL_SUCCESS, which here is the end of the
  // three rows.
  while (SQLFetch(stmt_) == SQL_SUCCESS) {
  }
  EXPECT_EQ(SQLGetData(stmt_, 3, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY010");
  // A column past the last is 07009 first.
  EXPECT_EQ(SQLGetData(stmt_, 6, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "07009");
}

TEST_F(OdbcFetchTest, TheBookmarkComesInTheAskedCType) {
  ASSERT_EQ(ListTables(), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  // After two fetches the current row is Animals' successor, whose bookmark is 1.
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);  // bookmark 1
  unsigned char bytes[8];
  // Filling with 0xEE shows exactly which bytes each call writes.
  std::memset(bytes, 0xEE, sizeof bytes);
  SQLLEN length = 0;
  // Each reading of the bookmark starts anew after a reading of another column: a value once handed out
  // whole has no more data for the same column (SQL_NO_DATA).
  char other[64];
  SQLLEN otherLength = 0;
  // An ASSERT failure inside the lambda ends only the lambda, not the test.
  auto readAnotherColumn = [&] { ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 3, SQL_C_CHAR, other, sizeof other, &otherLength))); };
  ASSERT_EQ(SQLGetData(stmt_, 0, SQL_C_TINYINT, bytes, 1, &length), SQL_SUCCESS);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0xEE);  // a one-byte buffer gets one byte
  EXPECT_EQ(length, 1);
  EXPECT_EQ(SQLGetData(stmt_, 0, SQL_C_TINYINT, bytes, 1, &length), SQL_NO_DATA);
  readAnotherColumn();
  // SQL_C_SHORT writes two bytes, so the third byte keeps its 0xEE.
  ASSERT_EQ(SQLGetData(stmt_, 0, SQL_C_SHORT, bytes, 2, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(bytes[2], 0xEE);
  char text[8];
  readAnotherColumn();
  // As text, the bookmark is its decimal digits with a NUL.
  ASSERT_EQ(SQLGetData(stmt_, 0, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "1");
  SQLINTEGER whole = 0;
  readAnotherColumn();
  // SQL_C_DEFAULT hands out the bookmark as a four-byte integer.
  ASSERT_EQ(SQLGetData(stmt_, 0, SQL_C_DEFAULT, &whole, 4, &length), SQL_SUCCESS);
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(length, 4);
}

TEST_F(OdbcFetchTest, DefaultCTypeFollowsTheColumnsSqlType) {
  // Each catalog row describes one field of Animals: column 5 is its SQL type as a SMALLINT, and
  // column 7 is its size as an INTEGER.
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, Text("Animals"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  SQLSMALLINT dataType = 0;  // SMALLINT column: two bytes
  SQLINTEGER size = 0;       // INTEGER column: four bytes
  SQLLEN dataTypeLength = 0, sizeLength = 0;
  // With SQL_C_DEFAULT each binding takes the C type that matches its column's SQL type, so the
  // buffers must be two and four bytes wide.
  ASSERT_EQ(SQLBindCol(stmt_, 5, SQL_C_DEFAULT, &dataType, 2, &dataTypeLength), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 7, SQL_C_DEFAULT, &size, 4, &sizeLength), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(dataType, SQL_VARCHAR);
  EXPECT_EQ(dataTypeLength, 2);
  EXPECT_EQ(size, 40);  // the declared length of the Text field
  EXPECT_EQ(sizeLength, 4);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  // The second field is an integer with a size of 10.
  EXPECT_EQ(dataType, SQL_INTEGER);
  EXPECT_EQ(size, 10);
}

TEST_F(OdbcFetchTest, MoreResultsFreesTheRowsAndKeepsTheSet) {
  ASSERT_EQ(ListTables(), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  // The catalog is the only result set, so SQLMoreResults answers SQL_NO_DATA_FOUND and drops the
  // rows that were not yet fetched.
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA_FOUND);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA_FOUND);
  SQLLEN rows = -1;
  ASSERT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS);
  // The row count falls to 0, but the five column descriptions remain readable.
  EXPECT_EQ(rows, 0);
  SQLSMALLINT columns = 0;
  ASSERT_EQ(SQLNumResultCols(stmt_, &columns), SQL_SUCCESS);
  EXPECT_EQ(columns, 5);
  EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);
  // Even SQLCancel leaves the current result set in place; only its rows are gone.
  EXPECT_NE(Stmt()->CurrentResultSet(), nullptr);
  // SQLFreeStmt(SQL_CLOSE) does the same.
  ASSERT_EQ(ListTables(), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  // A closed result answers SQL_NO_DATA_FOUND, not the HY010 of a statement that never had a
  // result.
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA_FOUND);
}

TEST_F(OdbcFetchTest, StatementOptionsHaveFixedValues) {
  // Each option paired with the value that SQLGetStmtOption reports no matter what was set.
  const struct {
    SQLUSMALLINT option;
    SQLUINTEGER value;
  } fixed[] = {
      {SQL_QUERY_TIMEOUT, 0}, {SQL_MAX_ROWS, 0},       {SQL_NOSCAN, 0},         {SQL_MAX_LENGTH, 32000},
      {SQL_ASYNC_ENABLE, 0},  {SQL_BIND_TYPE, 0},      {SQL_CURSOR_TYPE, 0},    {SQL_CONCURRENCY, 1},
      {SQL_KEYSET_SIZE, 0},   {SQL_ROWSET_SIZE, 0},    {SQL_SIMULATE_CURSOR, 2}, {SQL_RETRIEVE_DATA, 1},
      {SQL_USE_BOOKMARKS, SQL_UB_OFF},
  };
  for (const auto& f : fixed) {
    SCOPED_TRACE(f.option);
    // The asked value 10 is refused with 01S02 and SQL_SUCCESS_WITH_INFO, and the reported value
    // below stays the fixed one.
    EXPECT_EQ(SQLSetStmtOption(stmt_, f.option, 10), SQL_SUCCESS_WITH_INFO);
    TakenError e = StatementError();
    EXPECT_EQ(e.state, "01S02");
    EXPECT_EQ(e.message, "[Corvalin][Corvalin ODBC Driver] Option value changed.");
    // The sentinel 12345 shows that the get call writes the value.
    SQLUINTEGER value = 12345;
    EXPECT_EQ(SQLGetStmtOption(stmt_, f.option, &value), SQL_SUCCESS);
    EXPECT_EQ(value, f.value);
  }
  SQLUINTEGER value = 0;
  // SQL_GET_BOOKMARK and SQL_ROW_NUMBER can only be read, and options 15 and 1000 are refused in
  // the same way with HYC00.
  for (SQLUSMALLINT option : {SQL_GET_BOOKMARK, SQL_ROW_NUMBER, 15, 1000}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(SQLSetStmtOption(stmt_, option, 1), SQL_ERROR);
    EXPECT_EQ(StatementError().state, "HYC00");
  }
  // Reading option 15 is refused as well.
  EXPECT_EQ(SQLGetStmtOption(stmt_, 15, &value), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HYC00");
  ASSERT_EQ(ListTables(), SQL_SUCCESS);
  EXPECT_EQ(SQLGetStmtOption(stmt_, SQL_GET_BOOKMARK, &value), SQL_ERROR);  // no current row
  EXPECT_EQ(StatementError().state, "HY010");
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  value = 77;
  // The first row's bookmark is 0; the sentinel 77 shows that it was written.
  EXPECT_EQ(SQLGetStmtOption(stmt_, SQL_GET_BOOKMARK, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 0u);
}

// A result set of hand-made rows: (text, integer) columns, for sorting.
const ResultColumn kSortColumns[] = {
    kBookmarkColumn,
    {"name", SQL_VARCHAR, 20, SQL_NULLABLE, 1, nullptr},
    {"count", SQL_INTEGER, 4, SQL_NULLABLE, 2, nullptr},
};

// Bookmarks are numbered from 0 in the input order, so reading them back after a sort shows the
// permutation that was applied. A null name leaves column 1 unset, and every count is stored as
// text, with -1 becoming "not a number", so that the sort has to convert the values itself.
std::unique_ptr<ResultSet> MakeSortSet(const std::vector<std::pair<const char*, int>>& rows) {
  auto set = std::make_unique<ResultSet>();
  set->SetColumns(kSortColumns, 3);
  int bookmark = 0;
  for (const auto& [name, count] : rows) {
    ResultRow row;
    row.bookmark = bookmark++;
    row.values.resize(3);
    row.values[0] = SqlValue::Integer(row.bookmark);
    if (name) row.values[1] = SqlValue::Text(name);
    row.values[2] = count == -1 ? SqlValue::Text("not a number") : SqlValue::Text(std::to_string(count));
    set->Rows().push_back(std::move(row));
  }
  return set;
}

// Lists each row's bookmark in the set's current order.
std::vector<int> Bookmarks(const ResultSet& set) {
  std::vector<int> out;
  for (const ResultRow& row : set.Rows()) out.push_back(row.bookmark);
  return out;
}

// A key is a column number for ascending order, or its bitwise complement for descending order: ~1
// is -2 and means name descending.
TEST(OdbcResultSetSort, KeysInOrderDescendingByComplement) {
  const std::vector<std::pair<const char*, int>> rows = {
      {"b", 2}, {"a", 10}, {"b", 1}, {nullptr, 5}, {"a", 9}, {"B", 3}};
  // Trace for name ascending over the rows b, a, b, NULL, a, B: the NULL (3) comes first, "B" (5)
  // sorts before lowercase, the two a's keep their input order 1, 4, and so do the b's 0, 2,
  // giving {3, 5, 1, 4, 0, 2}.
  const struct {
    const char* name;
    std::vector<SQLSMALLINT> keys;
    std::vector<int> order;
  } cases[] = {
      {"no keys", {}, {0, 1, 2, 3, 4, 5}},
      {"name ascending, NULL first, case matters", {1}, {3, 5, 1, 4, 0, 2}},
      {"name descending, then count ascending", {static_cast<SQLSMALLINT>(~1), 2}, {2, 0, 4, 1, 5, 3}},
      // the text counts are converted to INTEGER first: 10 after 9
      {"count ascending", {2}, {2, 0, 5, 3, 4, 1}},
      {"count descending", {static_cast<SQLSMALLINT>(~2)}, {1, 4, 3, 5, 0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = MakeSortSet(rows);
    EXPECT_EQ(set->Sort(c.keys.data(), static_cast<int>(c.keys.size())), SQL_SUCCESS);
    EXPECT_EQ(Bookmarks(*set), c.order);
  }
}

TEST(OdbcResultSetSort, ManyRowsWithUnconvertibleValuesSortSafely) {
  std::vector<std::pair<const char*, int>> rows;
  // Every seventh row has a null name and every eleventh a count that does not convert; the other
  // counts, (i*37)%101, lie in 0..100.
  for (int i = 0; i < 500; ++i) rows.push_back({i % 7 == 0 ? nullptr : "x", i % 11 == 0 ? -1 : (i * 37) % 101});
  auto set = MakeSortSet(rows);
  // Sorted by count ascending, then by name descending.
  const SQLSMALLINT keys[] = {2, static_cast<SQLSMALLINT>(~1)};
  ASSERT_EQ(set->Sort(keys, 2), SQL_SUCCESS);
  ASSERT_EQ(set->Rows().size(), 500u);
  // The numbers that convert come in ascending order.
  int last = -1;
  for (const ResultRow& row : set->Rows()) {
    // v is a copy, so converting it leaves the sorted row unchanged.
    SqlValue v = row.values[2];
    // A nonzero result from Convert marks a count that did not convert; such rows are skipped, so
    // their position is not checked.
    if (v.Convert(SQL_INTEGER) != 0) continue;
    EXPECT_GE(v.IntegerData(), last);
    last = v.IntegerData();
  }
}

// A table of 3,000 records whose numbers stand in shuffled order, so that a sorted result hands its rows
// out in an order far from the one in which the sort first read them.
// Values of the "Records" database read into each C type: what arrives and with which SQLSTATE.
class OdbcFetchConversionTest : public SampleFolderFixture {
 protected:
  void SetUp() override {
    SampleFolderFixture::SetUp();
    // The decimal texts in the cases below, such as 5.75, are read with '.' as their separator.
    SetUserDecimalSeparator('.');
    ASSERT_TRUE(corvalin::odbc::testing::WriteRecordsDatabase(folder_ / "Records.pdb"));
  }
  // Makes `value` the only record's `column` and selects the column.
  void SelectStored(const std::string& column, const std::string& value) {
    // Each statement is closed before the next runs; the return codes of these closes are not
    // checked.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(stmt_, Text("DELETE FROM Records"), SQL_NTS), SQL_SUCCESS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    // The value is pasted in as written, so text cases carry their own quotes, as in 'abc'; the
    // table is left with one record in which only `column` is set.
    const std::string insert = "INSERT INTO Records (" + column + ") VALUES (" + value + ")";
    ASSERT_EQ(SQLExecDirect(stmt_, Text(insert.c_str()), SQL_NTS), SQL_SUCCESS) << insert;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(stmt_, Text(("SELECT " + column + " FROM Records").c_str()), SQL_NTS), SQL_SUCCESS);
  }
};

// Gives two lowercase hex digits per byte in buffer order, so the bytes {0x01, 0xAB} become
// "01ab"; two holds both digits and snprintf's NUL.
std::string HexOf(const unsigned char* bytes, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) std::snprintf(two, sizeof two, "%02x", bytes[i]), out += two;
  return out;
}

TEST_F(OdbcFetchConversionTest, EachValueArrivesWholeInItsCTypeOrIsRefused) {
  struct Case {
    const char* column;
    const char* stored;  // as the INSERT writes it
    SQLSMALLINT cType;
    SQLLEN bufferLength;
    // Its length halved is the number of bytes expected to be written.
    const char* bytes;  // hex of what arrives (the indicator is its length); "" for nothing written
    const char* state;  // "" for SQL_SUCCESS
  };
  const Case cases[] = {
      // An Integer field into every integer C type: in range, or 22003 and nothing written.
      {"Count", "300", SQL_C_STINYINT, 1, "", "22003"},
      {"Count", "300", SQL_C_UTINYINT, 1, "", "22003"},
      {"Count", "200", SQL_C_UTINYINT, 1, "c8", ""},
      {"Count", "200", SQL_C_TINYINT, 1, "", "22003"},
      {"Count", "-1", SQL_C_STINYINT, 1, "ff", ""},
      {"Count", "-1", SQL_C_UTINYINT, 1, "", "22003"},
      {"Count", "300", SQL_C_SHORT, 2, "2c01", ""},
      {"Count", "70000", SQL_C_SSHORT, 2, "", "22003"},
      {"Count", "40000", SQL_C_USHORT, 2, "409c", ""},
      {"Count", "70000", SQL_C_USHORT, 2, "", "22003"},
      {"Count", "-1", SQL_C_USHORT, 2, "", "22003"},
      {"Count", "-2147483648", SQL_C_SLONG, 4, "00000080", ""},
      {"Count", "2147483647", SQL_C_ULONG, 4, "ffffff7f", ""},
      {"Count", "-1", SQL_C_ULONG, 4, "", "22003"},
      {"Count", "-1", SQL_C_SBIGINT, 8, "ffffffffffffffff", ""},
      {"Count", "-1", SQL_C_UBIGINT, 8, "", "22003"},
      {"Count", "300", SQL_C_UBIGINT, 8, "2c01000000000000", ""},
      {"Count", "1", SQL_C_BIT, 1, "01", ""},
      {"Count", "2", SQL_C_BIT, 1, "", "22003"},
      {"Count", "-1", SQL_C_BIT, 1, "", "22003"},
      {"Count", "2147483647", SQL_C_FLOAT, 4, "0000004f", ""},
      // As text: its digits whole, or 22003; a Check-Box as a bit.
      {"Count", "300", SQL_C_CHAR, 4, "33303000", ""},
      {"Count", "300", SQL_C_CHAR, 3, "", "22003"},
      {"Count", "300", SQL_C_WCHAR, 6, "", "22003"},  // room for two characters and the NUL
      {"Done", "1", SQL_C_BIT, 1, "01", ""},
      {"Done", "1", SQL_C_UTINYINT, 1, "01", ""},
      // A Float field: its fraction cut with 01S07; its whole part out of range 22003.
      {"Price", "5.75", SQL_C_SLONG, 4, "05000000", "01S07"},
      {"Price", "5.75", SQL_C_UBIGINT, 8, "0500000000000000", "01S07"},
      {"Price", "5.75", SQL_C_DOUBLE, 8, "0000000000001740", ""},
      {"Price", "-0.5", SQL_C_UTINYINT, 1, "00", "01S07"},
      {"Price", "-0.5", SQL_C_BIT, 1, "", "22003"},
      {"Price", "0.5", SQL_C_BIT, 1, "00", "01S07"},
      {"Price", "1.5", SQL_C_BIT, 1, "01", "01S07"},
      {"Price", "70000.25", SQL_C_SHORT, 2, "", "22003"},
      {"Price", "70000.25", SQL_C_ULONG, 4, "70110100", "01S07"},
      // A Text field: a number whole (22018 for any other text), or a date or time that exists.
      {"Name", "' 42 '", SQL_C_SLONG, 4, "2a000000", ""},
      {"Name", "'1e3'", SQL_C_SSHORT, 2, "e803", ""},
      {"Name", "'12.7'", SQL_C_SLONG, 4, "0c000000", "01S07"},
      {"Name", "'12abc'", SQL_C_SLONG, 4, "", "22018"},
      {"Name", "'abc'", SQL_C_DOUBLE, 8, "", "22018"},
      {"Name", "'1,000'", SQL_C_SLONG, 4, "", "22018"},
      {"Name", "'5000000000'", SQL_C_SLONG, 4, "", "22003"},
      {"Name", "'5000000000'", SQL_C_SBIGINT, 8, "00f2052a01000000", ""},
      {"Name", "'18446744073709551615'", SQL_C_UBIGINT, 8, "ffffffffffffffff", ""},
      {"Name", "'18446744073709551615'", SQL_C_SBIGINT, 8, "", "22003"},
      {"Name", "'1e400'", SQL_C_DOUBLE, 8, "", "22003"},
      {"Name", "'2024-02-29 10:00:00'", SQL_C_TYPE_DATE, 6, "e80702001d00", "01S07"},
      {"Name", "'2024-02-29 10:00:00'", SQL_C_TYPE_TIME, 6, "0a0000000000", ""},
      {"Name", "'2024-02-29'", SQL_C_TYPE_TIME, 6, "", "22018"},
      {"Name", "'2024-02-30'", SQL_C_TYPE_DATE, 6, "", "22018"},
      {"Name", "'25:00'", SQL_C_TYPE_TIME, 6, "", "22018"},
      {"Name", "'hello world'", SQL_C_CHAR, 6, "68656c6c6f00", "01004"},
      // Date and Time fields: a time of day left out of a date with 01S07.
      {"Born", "'2007-03-01'", SQL_C_TYPE_DATE, 6, "d70703000100", ""},
      {"At", "'13:45:10'", SQL_C_TYPE_DATE, 6, "6b070c001e00", "01S07"},
      {"At", "'13:45:10'", SQL_C_TYPE_TIME, 6, "0d002d000a00", ""},
      // As text a Date field is its timestamp, 2007-03-01 00:00:00: 20 bytes with the NUL, or nothing.
      {"Born", "'2007-03-01'", SQL_C_CHAR, 19, "", "22003"},
      {"Born", "'2007-03-01'", SQL_C_WCHAR, 38, "", "22003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.stored + " as C type " + std::to_string(c.cType) + " in " +
                 std::to_string(c.bufferLength) + " bytes");
    SelectStored(c.column, c.stored);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    // The buffer is 24 bytes filled with 0x5A, but only c.bufferLength is passed, so a byte
    // written past that limit would show up.
    unsigned char buffer[24];
    std::memset(buffer, 0x5A, sizeof buffer);
    SQLLEN indicator = -99;
    const SQLRETURN rc = SQLGetData(stmt_, 1, c.cType, buffer, c.bufferLength, &indicator);
    // A state is taken only when the call did not return plain success.
    const std::string state = rc == SQL_SUCCESS ? "" : StatementError().state;
    EXPECT_EQ(state, c.state);
    // A state of class 01 is a warning and must come with SQL_SUCCESS_WITH_INFO; any other
    // non-empty state means SQL_ERROR.
    const bool warning = c.state[0] == '0' && c.state[1] == '1';
    EXPECT_EQ(rc, *c.state == 0 ? SQL_SUCCESS : warning ? SQL_SUCCESS_WITH_INFO : SQL_ERROR);
    const size_t given = std::strlen(c.bytes) / 2;
    EXPECT_EQ(HexOf(buffer, given), c.bytes);
    EXPECT_EQ(buffer[given], 0x5A);  // nothing past what is given, nothing at all on an error
    // The indicator keeps -99 when nothing was written. For other types it equals the bytes
    // written. For SQL_C_CHAR it is the full text length without quotes: "300" gives 3, and 'hello
    // world' gives 11 although only five characters were written.
    if (given == 0) EXPECT_EQ(indicator, -99);
    else if (c.cType != SQL_C_CHAR) EXPECT_EQ(indicator, static_cast<SQLLEN>(given));
    else EXPECT_EQ(indicator, static_cast<SQLLEN>(std::strlen(c.stored) - (*c.stored == '\'' ? 2 : 0)));  // all of it
  }
}

TEST_F(OdbcFetchConversionTest, ABoundColumnThatDoesNotFitFailsItsRow) {
  // The stored -1 cannot be held by an unsigned short.
  SelectStored("Count", "-1");
  SQLUSMALLINT small = 0x5A5A;
  SQLLEN length = -99;
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_USHORT, &small, sizeof small, &length), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
  const TakenError e = StatementError();
  EXPECT_EQ(e.state, "22003");
  EXPECT_EQ(e.message, "[Corvalin][Corvalin ODBC Driver] Column 1, '-1', lies outside what its C type or buffer can "
                       "hold: nothing was written.");
  // The 0x5A5A and -99 sentinels show that the failing fetch wrote neither the buffer nor the
  // length.
  EXPECT_EQ(small, 0x5A5A);
  EXPECT_EQ(length, -99);

  SelectStored("Price", "2.75");
  SQLINTEGER whole = 0;
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &whole, sizeof whole, &length), SQL_SUCCESS);
  // Cutting the fraction of 2.75 is only a warning, so the row is still delivered.
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(StatementError().state, "01S07");
  EXPECT_EQ(whole, 2);
  EXPECT_EQ(length, 4);
}

class OdbcShuffledFetchTest : public OdbcFetchTest {
 protected:
  static constexpr int kRecords = 3000;
  // Record i holds N = shuffled_[i]; a constant seed gives the same order on every run.
  void SetUp() override {
    OdbcFetchTest::SetUp();
    for (int n = 0; n < kRecords; ++n) shuffled_.push_back(n);
    std::shuffle(shuffled_.begin(), shuffled_.end(), std::mt19937(113));
    ASSERT_TRUE(corvalin::odbc::testing::WriteNumbersDatabase(folder_ / "w.pdb", "w", shuffled_));
  }

  // The ways a client reads the rows of a result.
  enum class Reading {
    kGetDataInColumnOrder,
    kGetDataLastColumnFirst,
    kBoundColumns,
    // N is bound with the bookmark, T is read with GetData, and the bookmark must be the record
    // whose N arrived.
    kBoundBookmarkAndGetData,
    // Every row is fetched, but only rows 0, 3, 6 and so on are read and counted.
    kEveryThirdRowOnly,
    // Closes the result halfway through and runs the query again, reading it in column order from
    // the start.
    kHalfThenClosedAndRunAgain,
  };

  // Runs `text` (result columns N, T) and reads it the way `reading` says: the N of every row read, and
  // a failure text for a row whose T is not "t" followed by its N or whose bookmark is not its record.
  std::vector<int> Read(const char* text, Reading reading, std::string* failure) {
    // A later problem overwrites `*failure`, so only the last one is reported.
    std::vector<int> numbers;
    if (SQLExecDirect(stmt_, Text(text), SQL_NTS) != SQL_SUCCESS) {
      *failure = "execute failed";
      return numbers;
    }
    SQLINTEGER n = -1, bookmark = -1;
    char t[32] = {};
    SQLLEN nLength = 0, tLength = 0, bookmarkLength = 0;
    // Column 1 is bound in both bound readings; the second column bound is T in one and the
    // bookmark in the other.
    if (reading == Reading::kBoundColumns || reading == Reading::kBoundBookmarkAndGetData) {
      SQLBindCol(stmt_, 1, SQL_C_LONG, &n, 4, &nLength);
      if (reading == Reading::kBoundColumns) SQLBindCol(stmt_, 2, SQL_C_CHAR, t, sizeof t, &tLength);
      else SQLBindCol(stmt_, 0, SQL_C_LONG, &bookmark, 4, &bookmarkLength);
    }
    // The return codes of these reads are ignored; a wrong or missing value shows up in the T
    // check below.
    auto getN = [&] { return SQLGetData(stmt_, 1, SQL_C_LONG, &n, 4, &nLength); };
    auto getT = [&] { return SQLGetData(stmt_, 2, SQL_C_CHAR, t, sizeof t, &tLength); };
    for (int row = 0;; ++row) {
      // The numbers from the first half are dropped, so only the complete second run is returned.
      if (reading == Reading::kHalfThenClosedAndRunAgain && row == kRecords / 2) {
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return Read(text, Reading::kGetDataInColumnOrder, failure);
      }
      const SQLRETURN fetched = SQLFetch(stmt_);
      if (fetched == SQL_NO_DATA_FOUND) break;
      // Any return code other than plain success counts as a failure, including a warning.
      if (fetched != SQL_SUCCESS) {
        *failure = "fetch failed at row " + std::to_string(row);
        break;
      }
      switch (reading) {
        case Reading::kGetDataInColumnOrder:
        case Reading::kHalfThenClosedAndRunAgain:
          getN();
          getT();
          break;
        case Reading::kGetDataLastColumnFirst:
          getT();
          getN();
          break;
        case Reading::kBoundColumns:
          break;
        case Reading::kBoundBookmarkAndGetData:
          getT();
          if (bookmark < 0 || bookmark >= kRecords || shuffled_[static_cast<size_t>(bookmark)] != n)
            *failure = "bookmark " + std::to_string(bookmark) + " is not the record of " + std::to_string(n);
          break;
        case Reading::kEveryThirdRowOnly:
          // Skipped rows are neither checked nor counted, so t still holds the last row that was
          // read.
          if (row % 3 != 0) continue;
          getT();
          getN();
          break;
      }
      // In the bound readings, n and t are the buffers that the fetch itself filled.
      if (std::string(t) != "t" + std::to_string(n)) *failure = std::string(t) + " beside " + std::to_string(n);
      numbers.push_back(n);
    }
    // Unbinding before closing ensures the next Read starts with no bindings left from this one.
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return numbers;
  }

  std::vector<int> shuffled_;
};

TEST_F(OdbcShuffledFetchTest, SortedAndUnsortedResultsReadInEveryWayAClientReadsThem) {
  std::vector<int> ascending(kRecords);
  std::iota(ascending.begin(), ascending.end(), 0);
  std::vector<int> descending(ascending.rbegin(), ascending.rend());
  // Sorted as text, "t10" sorts before "t2", so the expected order comes from comparing the texts
  // themselves.
  std::vector<int> byText = ascending;  // "t10" comes before "t2"
  std::sort(byText.begin(), byText.end(),
            [](int a, int b) { return "t" + std::to_string(a) < "t" + std::to_string(b); });
  // Dropping the last 1000 values of the descending list leaves 2999 down to 1000, which are the
  // rows with N >= 1000.
  std::vector<int> fromThousandDown(descending.begin(), descending.end() - 1000);
  struct Case {
    const char* text;
    const std::vector<int>& expected;
  };
  const Case cases[] = {
      {"SELECT N, T FROM w ORDER BY N", ascending},
      {"SELECT N, T FROM w ORDER BY N DESC", descending},
      {"SELECT N, T FROM w ORDER BY T, N", byText},
      {"SELECT N, T FROM w WHERE N >= 1000 ORDER BY 1 DESC", fromThousandDown},
      {"SELECT N, T FROM w", shuffled_},
  };
  const Reading readings[] = {Reading::kGetDataInColumnOrder, Reading::kGetDataLastColumnFirst,
                              Reading::kBoundColumns,         Reading::kBoundBookmarkAndGetData,
                              Reading::kEveryThirdRowOnly,    Reading::kHalfThenClosedAndRunAgain};
  // Five queries times six readings give thirty runs, each labeled by SCOPED_TRACE.
  for (const Case& c : cases) {
    for (const Reading reading : readings) {
      SCOPED_TRACE(std::string(c.text) + ", reading " + std::to_string(static_cast<int>(reading)));
      std::string failure;
      const std::vector<int> numbers = Read(c.text, reading, &failure);
      EXPECT_EQ(failure, "");
      if (reading == Reading::kEveryThirdRowOnly) {
        std::vector<int> everyThird;
        // Starting at index 0 and stepping by three matches the rows kEveryThirdRowOnly counts.
        for (size_t i = 0; i < c.expected.size(); i += 3) everyThird.push_back(c.expected[i]);
        EXPECT_EQ(numbers, everyThird);
      } else {
        EXPECT_EQ(numbers, c.expected);
      }
    }
  }
}

TEST_F(OdbcShuffledFetchTest, AChangeOfManyRowsAndTheSortedReadAfterIt) {
  // The change reads every row it changes once more after the rows were taken.
  ASSERT_EQ(SQLExecDirect(stmt_, Text("UPDATE w SET T = 'u' WHERE N < 1500"), SQL_NTS), SQL_SUCCESS);
  SQLLEN changed = 0;
  ASSERT_EQ(SQLRowCount(stmt_, &changed), SQL_SUCCESS);
  // The rows with N from 0 to 1499 are changed: 1500 of them.
  EXPECT_EQ(changed, 1500);
  // 'u' sorts after every text that begins with "t", so the changed rows come first, ordered among
  // themselves by N ascending.
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT N, T FROM w ORDER BY T DESC, N"), SQL_NTS), SQL_SUCCESS);
  const Table rows = FetchAllAsText(stmt_);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRecords));
  EXPECT_EQ(rows.front(), (std::vector<std::string>{"0", "u"}));
  EXPECT_EQ(rows[1499], (std::vector<std::string>{"1499", "u"}));
  // Row 1500 is the first unchanged row, whose text still begins with "t".
  EXPECT_EQ(rows[1500][1].substr(0, 1), "t");
  ASSERT_EQ(SQLExecDirect(stmt_, Text("DELETE FROM w WHERE T = 'u'"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT N FROM w ORDER BY N"), SQL_NTS), SQL_SUCCESS);
  const std::vector<std::string> left = ColumnOf(FetchAllAsText(stmt_), 0);
  ASSERT_EQ(left.size(), 1500u);
  // Only the unchanged records, 1500 through 2999, remain after the delete.
  EXPECT_EQ(left.front(), "1500");
  EXPECT_EQ(left.back(), "2999");
}

}  // namespace
