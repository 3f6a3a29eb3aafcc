// Running SELECT statements over a database file the engine writes ("Records": one field of every type):
// which records a WHERE condition keeps, ORDER BY, the values of every field type, parameters bound,
// sent at execution and refused, and sorted statements on several threads at once.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pdb_statement.h"
#include "result_test_support.h"

namespace {

using corvalin::odbc::PdbStatement;
using corvalin::odbc::SqlValue;

class ExecuteTest : public SampleFolderFixture {
 protected:
  void SetUp() override {
    SampleFolderFixture::SetUp();
    ASSERT_TRUE(corvalin::odbc::testing::WriteRecordsDatabase(folder_ / "Records.pdb"));
  }

  // The first diagnostic as "SQLSTATE message" without the driver's prefix.
  std::string Diagnostic() {
    TakenError e = StatementError();
    const std::string prefix = "[Corvalin][Corvalin ODBC Driver] ";
    if (e.message.compare(0, prefix.size(), prefix) == 0) e.message.erase(0, prefix.size());
    return e.state + " " + e.message;
  }

  // The bookmarks (record indexes) of the rows, space-separated; a failed call gives its diagnostic.
  std::string Bookmarks(SQLRETURN executed) {
    if (executed != SQL_SUCCESS) return Diagnostic();
    std::string out;
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      SQLINTEGER bookmark = -1;
      SQLGetData(stmt_, 0, SQL_C_LONG, &bookmark, 0, nullptr);
      out += (out.empty() ? "" : " ") + std::to_string(bookmark);
    }
    return out;
  }
  std::string Run(const std::string& text) {
    return Bookmarks(SQLExecDirect(stmt_, Text(text.c_str()), static_cast<SQLINTEGER>(text.size())));
  }
  // One column of every row as text.
  std::vector<std::string> Column(const std::string& text, size_t column = 0) {
    if (SQLExecDirect(stmt_, Text(text.c_str()), SQL_NTS) != SQL_SUCCESS) return {Diagnostic()};
    return ColumnOf(FetchAllAsText(stmt_), column);
  }
};

TEST_F(ExecuteTest, WhereKeepsTheRecordsItsConditionHolds) {
  struct Case {
    const char* where;
    const char* records;
  };
  const Case cases[] = {
      {"", "0 1 2 3 4 5"},
      // Texts: byte by byte with case; an empty text is the text '' (as it is fetched), never NULL.
      {"Name = 'abc'", "0"},
      {"Name = 'ABC'", "1"},
      {"'abc' = Name", "0"},
      {"Name > 'abc'", "3 5"},
      {"Name < 'B'", "1 2"},
      {"Name <> `abc`", "1 2 3 4 5"},
      {"Name = `b'q`", "3"},
      {"Name IS NULL", ""},
      {"Name = ''", "2"},
      {"NOT Name IS NULL", "0 1 2 3 4 5"},
      // A field without a value is below every value and equals none: IS NULL and <> both select it.
      {"Name <> 'West'", "0 1 2 3 4 5"},
      {"Status <> 'Open'", "1 2 3 5"},
      // Integers; a text that is a number compares as the number it is, on either side.
      {"Count = 5", "0 3"},
      {"Count <> 5", "1 2 4 5"},
      {"Count >= 3", "0 3 4"},
      {"Count <= 1", "1 2"},
      {"Count < -2", "2"},
      {"Count = '5'", "0 3"},
      {"'5' = Count", "0 3"},
      {"'5.0' = Count", "0 3"},
      {"Count = ' 5 '", "0 3"},
      // A text the field's reader refuses is refused as a store of it is, the field named.
      {"Count = '5abc'", "22018 The value for field 'Count' is no number: '5abc' cannot be stored in a field of its "
                         "type; nothing was written."},
      {"Count BETWEEN 1 AND 3", "1 4 5"},
      {"Count BETWEEN 2 AND 2", "5"},
      {"Count BETWEEN 3 AND 1", ""},
      // Float fields hold texts and compare as numbers; an empty one is no value.
      {"Price > 2", "0 1 3"},
      {"Price = 2.5", "0 3"},
      {"Price = 0.75", "4"},
      {"Price > 2.4999", "0 1 3"},
      {"Price < 2.5000000000000001", "2 4 5"},  // as the doubles they are: 2.5
      {"Price = 10", "1"},
      {"Price = '10.0'", "1"},
      {"Price < 0", "2 5"},  // no value is below every value
      {"Price IS NULL", "2"},
      // Pop-up item texts, check boxes, DB popups, conditional texts, calculated texts.
      {"Status = 'Open'", "0 4"},
      {"Status = 'On hold'", "3"},
      {"Status = 'No Value'", "2"},
      {"Done = 1", "0 3 5"},
      {"Done <> 0", "0 3 5"},
      {"Pick = 'abc'", "0"},
      {"Cond = 'Zed'", "4"},
      {"Calc = '50'", "0 3"},
      // Dates as timestamps: a text is read as the field reads it, on either side.
      {"Born = '2007-03-01'", "0 5"},
      {"Born = {d '2007-03-01'}", "0 5"},
      {"Born = '2007/3/1'", "0 5"},
      {"'2007-03-01' = Born", "0 5"},
      {"Born BETWEEN '2007-03-01' AND '2007-03-02'", "0 1 5"},
      {"Born > '2031-12-31'", "3"},
      {"Born IS NULL", "2"},
      {"Born < '1900-01-01'", "2"},
      // Times on 1899-12-30; hour 255 is no value.
      {"At = '13:45:10'", "0"},
      {"At < '08:00:01'", "1 2 3"},
      {"At IS NULL", "2"},
      // Fields without values.
      {"Head IS NULL", "0 1 2 3 4 5"},
      {"Rel IS NULL AND Ext IS NULL", "0 1 2 3 4 5"},
      {"Picture IS NULL", "0 1 2 4 5"},
      {"Notes IS NULL", ""},
      {"Notes = ''", "1 2 4 5"},
      // Grouping: AND before OR, brackets, NOT.
      {"Count = 5 AND Done = 1", "0 3"},
      {"Count = 1 OR Count = 5 AND Done = 0", "1"},
      {"(Count = 1 OR Count = 5) AND Done = 1", "0 3"},
      {"NOT (Count = 5 OR Count = 1)", "2 4 5"},
      {"NOT Count = 5 AND NOT Name = ''", "1 4 5"},
      {"Count > 2 AND NOT (Name = 'Zed') OR Born IS NULL", "0 2 3"},
      // Qualified columns.
      {"Records.Count = 2", "5"},
      // Structural faults found when the condition runs.
      {"Count BETWEEN 1", "42000 Invalid search condition in WHERE clause"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string text = std::string("SELECT Name FROM Records") + (*c.where ? " WHERE " : "") + c.where;
    EXPECT_EQ(Run(text), c.records);
  }
  EXPECT_EQ(Run("SELECT Name FROM Records r WHERE r.Count = 3"), "4");
  EXPECT_EQ(Run("SELECT Name FROM \"Records\" WHERE \"Count\" = 3"), "4");
}

TEST_F(ExecuteTest, RowCountIsTheNumberOfMatchingRecords) {
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Name FROM Records WHERE Done = 1"), SQL_NTS), SQL_SUCCESS);
  SQLLEN count = -1;
  EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
}

TEST_F(ExecuteTest, OrderBySortsByNameOrdinalAndAppendedColumns) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"SELECT Name FROM Records ORDER BY Name", {"", "ABC", "Zed", "abc", "abcd", "b'q"}},
      {"SELECT Name FROM Records ORDER BY Name DESC", {"b'q", "abcd", "abc", "Zed", "ABC", ""}},
      // Equal keys keep record order.
      {"SELECT Name, Count FROM Records ORDER BY Count", {"", "ABC", "abcd", "Zed", "abc", "b'q"}},
      {"SELECT Name, Count FROM Records ORDER BY 2 DESC, Name", {"abc", "b'q", "Zed", "abcd", "ABC", ""}},
      {"SELECT Name, Count FROM Records ORDER BY Count DESC, 1 DESC", {"b'q", "abc", "Zed", "abcd", "ABC", ""}},
      // Float texts sort as numbers; no value first.
      {"SELECT Name, Price FROM Records ORDER BY Price", {"", "abcd", "Zed", "abc", "b'q", "ABC"}},
      // Appended columns: dates, times, pop-up texts.
      {"SELECT Name FROM Records ORDER BY Born", {"", "Zed", "abc", "abcd", "ABC", "b'q"}},
      {"SELECT Name FROM Records ORDER BY At DESC", {"Zed", "abc", "abcd", "ABC", "b'q", ""}},
      {"SELECT Name FROM Records r ORDER BY r.Status, Name", {"ABC", "abcd", "", "b'q", "Zed", "abc"}},
      {"SELECT Name FROM Records WHERE Done = 1 ORDER BY Born DESC", {"b'q", "abc", "abcd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Column(c.text), c.names);
  }
  // The appended key column is a result column.
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Name FROM Records ORDER BY Born"), SQL_NTS), SQL_SUCCESS);
  const Table rows = FetchAllAsText(stmt_);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Zed", "1999-12-31 00:00:00"}));
}

TEST_F(ExecuteTest, FieldValuesReadByType) {
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT * FROM Records WHERE Count = 5 ORDER BY Name"), SQL_NTS),
            SQL_SUCCESS);
  const Table rows = FetchAllAsText(stmt_);
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::string>& row = rows[0];
  // Columns in byte order of their names.
  const std::vector<std::string> names = {"At",     "Born", "Calc",  "Cond", "Count",   "Done",  "Ext",
                                          "Head",   "Id",   "Link",  "Linked", "Name",  "Notes", "Pick",
                                          "Picture", "Price", "Rel", "Status"};
  ASSERT_EQ(row.size(), names.size());
  auto value = [&](const std::vector<std::string>& r, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return r[i];
    return std::string("<no column>");
  };
  EXPECT_EQ(value(row, "At"), "1899-12-30 13:45:10");
  EXPECT_EQ(value(row, "Born"), "2007-03-01 00:00:00");
  EXPECT_EQ(value(row, "Calc"), "50");
  EXPECT_EQ(value(row, "Cond"), "abc");
  EXPECT_EQ(value(row, "Count"), "5");
  EXPECT_EQ(value(row, "Done"), "1");
  EXPECT_EQ(value(row, "Ext"), kNullText);
  EXPECT_EQ(value(row, "Head"), kNullText);
  EXPECT_EQ(value(row, "Rel"), kNullText);
  EXPECT_EQ(value(row, "Picture"), kNullText);
  EXPECT_EQ(value(row, "Name"), "abc");
  EXPECT_EQ(value(row, "Notes"), "first line\r\nsecond line");
  EXPECT_EQ(value(row, "Pick"), "abc");
  EXPECT_EQ(value(row, "Price"), "2.50");
  EXPECT_EQ(value(row, "Status"), "Open");
  EXPECT_TRUE(std::regex_match(value(row, "Link"), std::regex("7, [0-9a-f]{16}, [0-9]+, [0-9]+")))
      << value(row, "Link");
  EXPECT_EQ(value(row, "Linked"), "7, 0000000000000000, 0, 0");
  EXPECT_EQ(value(row, "Id"), "100");
  // A date after 2031 keeps its year.
  EXPECT_EQ(value(rows[1], "Born"), "2040-06-15 00:00:00");
  EXPECT_EQ(value(rows[1], "At"), "1899-12-30 00:00:00");

  // Typed transfers: a date as SQL_C_TIMESTAMP, a float text as a double, a check box as a bit.
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Born, Price, Done FROM Records WHERE Name = `b'q`"), SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  SQL_TIMESTAMP_STRUCT born{};
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_DEFAULT, &born, sizeof born, &indicator), SQL_SUCCESS);
  EXPECT_EQ(born.year, 2040);
  EXPECT_EQ(born.month, 6);
  EXPECT_EQ(born.day, 15);
  double price = 0;
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_DOUBLE, &price, 0, &indicator), SQL_SUCCESS);
  EXPECT_DOUBLE_EQ(price, 2.5);
  unsigned char done = 9;
  ASSERT_EQ(SQLGetData(stmt_, 3, SQL_C_BIT, &done, 0, &indicator), SQL_SUCCESS);
  EXPECT_EQ(done, 1);

  // An image: the slot's bytes.
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Picture FROM Records WHERE Picture IS NOT NULL"), SQL_NTS), SQL_ERROR);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Picture FROM Records WHERE NOT Picture IS NULL"), SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  std::vector<unsigned char> image(3000);
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_BINARY, image.data(), static_cast<SQLLEN>(image.size()), &indicator),
            SQL_SUCCESS);
  EXPECT_EQ(indicator, 2001);
  EXPECT_EQ(std::memcmp(image.data(), "\x01PIC\0\x01\xff", 7), 0);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA_FOUND);
}

TEST_F(ExecuteTest, EachExecutionReadsTheFileAgain) {
  ASSERT_EQ(SQLPrepare(stmt_, Text("SELECT Name FROM Records WHERE Name = 'Zee' OR Count = 5"), SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(Bookmarks(SQLExecute(stmt_)), "0 3");
  // A change that keeps the file's size is seen too.
  {
    std::fstream file(folder_ / "Records.pdb", std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find(std::string("Zed\0", 4));
    ASSERT_NE(at, std::string::npos);
    file.seekp(static_cast<std::streamoff>(at + 2));
    file.put('e');
    ASSERT_TRUE(file.good());
  }
  EXPECT_EQ(Bookmarks(SQLExecute(stmt_)), "0 3 4");
  ASSERT_TRUE(corvalin::odbc::testing::WriteSampleDatabase(folder_ / "Records.pdb", "Records",
                                                          corvalin::odbc::testing::RecordsFields()));
  EXPECT_EQ(Bookmarks(SQLExecute(stmt_)), "");
  std::filesystem::remove(folder_ / "Records.pdb");
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY000");
}

TEST_F(ExecuteTest, MarkersWithoutValuesCompareAsTheRecordIndex) {
  // Run with fewer values than markers (as a statement of the driver may be), the marker stands for the
  // record index: record 1 holds the count 1.
  auto* statement = dynamic_cast<PdbStatement*>(Stmt()->CurrentResultSet());
  ASSERT_EQ(SQLPrepare(stmt_, Text("SELECT Name FROM Records WHERE Count = ?"), SQL_NTS), SQL_SUCCESS);
  statement = dynamic_cast<PdbStatement*>(Stmt()->CurrentResultSet());
  ASSERT_NE(statement, nullptr);
  ASSERT_EQ(statement->Execute(nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(statement->Rows().size(), 1u);
  EXPECT_EQ(statement->Rows()[0].bookmark, 1);
  const SqlValue five = SqlValue::Integer(5);
  ASSERT_EQ(statement->Execute(&five, 1), SQL_SUCCESS);
  EXPECT_EQ(statement->Rows().size(), 2u);
}

// ---- Parameters ----

TEST_F(ExecuteTest, BoundParametersOfEveryCType) {
  SQLINTEGER number = 5;
  SQLSMALLINT small = 3;
  double price = 2.5;
  SQL_DATE_STRUCT date{2007, 3, 1};
  SQL_TIMESTAMP_STRUCT stamp{2007, 3, 2, 0, 0, 0, 0};
  SQL_TIME_STRUCT time{13, 45, 10};
  char text[16] = "abc";
  unsigned char bit = 1;
  struct Case {
    const char* where;
    SQLSMALLINT cType, sqlType;
    void* buffer;
    const char* records;
  };
  const Case cases[] = {
      {"Count = ?", SQL_C_LONG, SQL_INTEGER, &number, "0 3"},
      {"Count = ?", SQL_C_SLONG, SQL_INTEGER, &number, "0 3"},
      {"Count = ?", SQL_C_DEFAULT, SQL_INTEGER, &number, "0 3"},
      {"Count = ?", SQL_C_SHORT, SQL_SMALLINT, &small, "4"},
      {"Count > ?", SQL_C_DOUBLE, SQL_DOUBLE, &price, "0 3 4"},
      {"Price = ?", SQL_C_DOUBLE, SQL_DOUBLE, &price, "0 3"},
      {"Price = ?", SQL_C_CHAR, SQL_VARCHAR, const_cast<char*>("2.50"), "0 3"},
      {"Born = ?", SQL_C_DATE, SQL_DATE, &date, "0 5"},
      {"Born = ?", SQL_C_TIMESTAMP, SQL_TIMESTAMP, &stamp, "1"},
      {"Born = ?", SQL_C_CHAR, SQL_TIMESTAMP, const_cast<char*>("2007-03-01"), "0 5"},
      {"At = ?", SQL_C_TIME, SQL_TIME, &time, "0"},
      {"Name = ?", SQL_C_CHAR, SQL_VARCHAR, text, "0"},
      {"Name = ?", SQL_C_CHAR, SQL_LONGVARCHAR, text, "0"},
      {"Done = ?", SQL_C_BIT, SQL_BIT, &bit, "0 3 5"},
      {"Count = ?", SQL_C_CHAR, SQL_INTEGER, const_cast<char*>("5"), "0 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + " C type " + std::to_string(c.cType));
    const std::string query = std::string("SELECT Name FROM Records WHERE ") + c.where;
    ASSERT_EQ(SQLPrepare(stmt_, Text(query.c_str()), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 0, 0, c.buffer, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(Bookmarks(SQLExecute(stmt_)), c.records);
  }
}

TEST_F(ExecuteTest, ParameterValuesAreDataNotStatementText) {
  const char* value = "abc' OR Name IS NULL OR Name = '";
  SQLLEN length = SQL_NTS;
  ASSERT_EQ(SQLPrepare(stmt_, Text("SELECT Name FROM Records WHERE Name = ?"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                             const_cast<char*>(value), 0, &length),
            SQL_SUCCESS);
  EXPECT_EQ(Bookmarks(SQLExecute(stmt_)), "");
}

TEST_F(ExecuteTest, MarkersInTheSelectListAndLengths) {
  // A binary value without a length variable is the binding's buffer length; a text stops at its NUL or
  // at the buffer length.
  unsigned char bytes[3] = {1, 0, 2};
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  ASSERT_EQ(SQLPrepare(stmt_, Text("SELECT ?, ? FROM Records WHERE Count = 3"), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT markers = 0;
  EXPECT_EQ(SQLNumParams(stmt_, &markers), SQL_SUCCESS);
  EXPECT_EQ(markers, 2);
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 3, 0, bytes, sizeof bytes,
                             nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, unterminated,
                             sizeof unterminated, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  unsigned char out[16] = {};
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_BINARY, out, sizeof out, &indicator), SQL_SUCCESS);
  EXPECT_EQ(indicator, 3);
  EXPECT_EQ(std::memcmp(out, bytes, 3), 0);
  char text[16] = {};
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS);
  EXPECT_STREQ(text, "abcd");
}

TEST_F(ExecuteTest, DataAtExecutionExchange) {
  SQLINTEGER count = 5;
  char pieces[16] = {};
  SQLLEN atExecution = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLPrepare(stmt_, Text("SELECT Name FROM Records WHERE Count = ? AND Name = ?"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &count, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, pieces, 0, &atExecution),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  EXPECT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, static_cast<SQLPOINTER>(pieces));
  EXPECT_EQ(SQLPutData(stmt_, Text("a"), 1), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(stmt_, Text("bcXYZ"), 2), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(stmt_, Text(""), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Bookmarks(SQLParamData(stmt_, &token)), "0");
  // With nothing waiting, SQLParamData runs the statement again with the collected values.
  EXPECT_EQ(Bookmarks(SQLParamData(stmt_, &token)), "0");

  // SQL_LEN_DATA_AT_EXEC(0) also asks for the data; a following run starts a new exchange.
  atExecution = SQL_LEN_DATA_AT_EXEC(0);
  EXPECT_EQ(SQLExecute(stmt_), SQL_NEED_DATA);
  EXPECT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLPutData(stmt_, Text("b'q"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Bookmarks(SQLParamData(stmt_, &token)), "3");

  // Cancel abandons an exchange: the next SQLParamData and SQLPutData are sequence errors.
  EXPECT_EQ(SQLExecute(stmt_), SQL_NEED_DATA);
  EXPECT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(stmt_, Text("abc"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY010");
  EXPECT_EQ(SQLParamData(stmt_, &token), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY010");
  // Without a pending exchange, SQLCancel changes nothing.
  atExecution = SQL_NTS;
  std::strcpy(pieces, "abc");
  EXPECT_EQ(Bookmarks(SQLExecute(stmt_)), "0");
  EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);
  EXPECT_EQ(Bookmarks(SQLParamData(stmt_, &token)), "0");
}

TEST_F(ExecuteTest, PiecesAreConvertedWhenTheValueIsComplete) {
  char buffer[8] = {};
  SQLLEN atExecution = SQL_DATA_AT_EXEC;
  SQLPOINTER token = nullptr;
  struct Case {
    const char* where;
    SQLSMALLINT sqlType;
    std::vector<const char*> pieces;
    const char* records;
  };
  const Case cases[] = {
      {"Count = ?", SQL_INTEGER, {"-", "3"}, "2"},
      {"Born = ?", SQL_TIMESTAMP, {"2007-03", "-01"}, "0 5"},
      {"Price = ?", SQL_DOUBLE, {"2", ".", "5"}, "0 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string text = std::string("SELECT Name FROM Records WHERE ") + c.where;
    ASSERT_EQ(SQLPrepare(stmt_, Text(text.c_str()), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, c.sqlType, 0, 0, buffer, 0, &atExecution),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_NEED_DATA);
    EXPECT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
    for (const char* piece : c.pieces) EXPECT_EQ(SQLPutData(stmt_, Text(piece), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(Bookmarks(SQLParamData(stmt_, &token)), c.records);
  }
  // A whole value that is no number: 22018, and the marker asks for its data again.
  ASSERT_EQ(SQLPrepare(stmt_, Text("SELECT Name FROM Records WHERE Count = ?"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, buffer, 0, &atExecution),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_NEED_DATA);
  EXPECT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLPutData(stmt_, Text("many"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLParamData(stmt_, &token), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "22018");
  EXPECT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLPutData(stmt_, Text("5"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Bookmarks(SQLParamData(stmt_, &token)), "0 3");
}

TEST_F(ExecuteTest, RefusedStatementsNeverRun) {
  // The parse stopped after "Count = 5": what it built is not run.
  for (const char* text : {"SELECT Name FROM Records WHERE Count = 5 AND", "SELECT Name FROM Records WHERE Count = 5 ORDER"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(SQLPrepare(stmt_, Text(text), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(StatementError().state, "42000");
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(Diagnostic(), "HY010 Function sequence error.");
    SQLLEN rows = -1;
    EXPECT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA_FOUND);
  }
}

TEST_F(ExecuteTest, ParameterRefusalsAndSequenceErrors) {
  SQLPOINTER token = nullptr;
  // Nothing prepared.
  EXPECT_EQ(SQLParamData(stmt_, &token), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY010");
  SQLSMALLINT markers = 0;
  EXPECT_EQ(SQLNumParams(stmt_, &markers), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY010");
  EXPECT_EQ(SQLPutData(stmt_, Text("x"), 1), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY010");

  ASSERT_EQ(SQLPrepare(stmt_, Text("SELECT Name FROM Records WHERE ? IS NULL"), SQL_NTS), SQL_SUCCESS);
  // Nothing collected yet.
  EXPECT_EQ(SQLPutData(stmt_, Text("x"), 1), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY010");
  // An unbound marker is NULL, and SQLPutData has no binding to take its types from.
  EXPECT_EQ(Bookmarks(SQLExecute(stmt_)), "0 1 2 3 4 5");
  EXPECT_EQ(SQLPutData(stmt_, Text("x"), 1), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY010");

  // A text bound as a number that is none: 22018 naming it, nothing runs; for every SQL number type.
  char text[] = "abc";
  for (SQLSMALLINT sqlType : {SQL_INTEGER, SQL_DOUBLE, SQL_NUMERIC, SQL_DECIMAL, SQL_BIGINT}) {
    SCOPED_TRACE(sqlType);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, 10, 2, text, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(Diagnostic(), "22018 The value of parameter 1 is no number: 'abc' cannot be stored as the number it is "
                            "bound as.");
  }
  // A value that does not convert at all: 07006.
  SQL_DATE_STRUCT day{2020, 1, 2};
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DATE, SQL_INTEGER, 0, 0, &day, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_EQ(Diagnostic(), "07006 The value of parameter 1 cannot be converted to the SQL type it is bound as.");
  SQLLEN rows = -1;
  EXPECT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 0);
  // C types the driver does not take are named, with what to bind instead.
  const struct {
    SQLSMALLINT cType;
    const char* named;
    const char* instead;
  } refused[] = {
      {SQL_C_NUMERIC, "SQL_C_NUMERIC (2)", "SQL_C_CHAR text or SQL_C_DOUBLE"},
      {SQL_C_GUID, "SQL_C_GUID (-11)", "SQL_C_CHAR text"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.named);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, r.cType, SQL_VARCHAR, 0, 0, text, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    const std::string diagnostic = Diagnostic();
    EXPECT_EQ(diagnostic.rfind(std::string("07006 Parameters of C type ") + r.named + " are not supported: ", 0), 0u)
        << diagnostic;
    EXPECT_NE(diagnostic.find(r.instead), std::string::npos) << diagnostic;
  }

  // Output parameters are refused and the earlier binding is gone: the marker is NULL again.
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, text, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(Bookmarks(SQLExecute(stmt_)), "");
  EXPECT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, text, 0, nullptr),
            SQL_ERROR);
  EXPECT_EQ(Diagnostic(), "HYC00 Parameter types other than \"input\" not supported.");
  EXPECT_EQ(Bookmarks(SQLExecute(stmt_)), "0 1 2 3 4 5");
  // SQL_RESET_PARAMS removes the bindings.
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, text, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_EQ(Bookmarks(SQLExecute(stmt_)), "0 1 2 3 4 5");
}

TEST_F(ExecuteTest, SortedStatementsOnSeveralThreadsAtOnce) {
  struct Work {
    std::string text;
    std::vector<std::string> expected;
  };
  const Work work[] = {
      {"SELECT Name, Count FROM Records ORDER BY Count DESC, Name", {"abc", "b'q", "Zed", "abcd", "ABC", ""}},
      {"SELECT Name FROM Records ORDER BY Name", {"", "ABC", "Zed", "abc", "abcd", "b'q"}},
      {"SELECT Name FROM Records WHERE Count > 1 ORDER BY Born DESC", {"b'q", "abc", "abcd", "Zed"}},
  };
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const Work& w = work[t % 3];
      SQLHENV env = nullptr;
      SQLHDBC dbc = nullptr;
      SQLHSTMT stmt = nullptr;
      if (SQLAllocEnv(&env) != SQL_SUCCESS || SQLAllocConnect(env, &dbc) != SQL_SUCCESS ||
          SQLAllocStmt(dbc, &stmt) != SQL_SUCCESS) {
        ++bad;
        return;
      }
      static_cast<corvalin::odbc::CODBCConnection*>(dbc)->Attributes().Set("DefaultPath", folder_.string());
      for (int round = 0; round < 40; ++round) {
        if (SQLExecDirect(stmt, Text(w.text.c_str()), SQL_NTS) != SQL_SUCCESS ||
            ColumnOf(FetchAllAsText(stmt), 0) != w.expected)
          ++bad;
      }
      SQLFreeStmt(stmt, SQL_DROP);
      SQLFreeConnect(dbc);
      SQLFreeEnv(env);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
}

// Runs `work` on a thread of its own with a stack of `bytes` (a worker thread of a client program).
void OnSmallStack(size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST_F(ExecuteTest, LongAndDeepConditionsOnASmallStack) {
  // Chains of any length parse in a loop; brackets nest at most 32 deep, and a deeper statement is
  // refused with 42000 rather than running the client's thread out of stack.
  auto nested = [](int depth) {
    return "SELECT Name FROM Records WHERE " + std::string(static_cast<size_t>(depth), '(') + "Count = 5" +
           std::string(static_cast<size_t>(depth), ')');
  };
  auto chain = [](const char* join, int length) {
    std::string text = "SELECT Name FROM Records WHERE Count = 5";
    for (int i = 0; i < length; ++i) text += std::string(" ") + join + " Count <> " + std::to_string(1000 + i);
    return text;
  };
  auto orChain = [](int length) {
    std::string text = "SELECT Name FROM Records WHERE ";
    for (int i = 0; i < length; ++i) text += "Count = " + std::to_string(1000 + i) + " OR ";
    return text + "Count = 5";
  };
  const std::string tooDeep =
      "42000 The statement is too complex: conditions may nest at most 32 levels deep.";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {nested(32), "0 3"},
      {nested(33), tooDeep},
      {nested(8000), tooDeep},
      {"SELECT Name FROM Records WHERE NOT " + std::string(100000, '('), tooDeep},
      {orChain(50000), "0 3"},
      {chain("AND", 50000), "0 3"},
      {"SELECT Name FROM Records WHERE (" + orChain(20000).substr(31) + ") AND NOT Name = 'abc'", "3"},
  };
  // 128 KiB; four times that where a sanitizer makes every stack frame larger (still far less than
  // 8,000 nested brackets would take if each cost a few frames).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr size_t kStack = 512 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  constexpr size_t kStack = 512 * 1024;
#else
  constexpr size_t kStack = 128 * 1024;
#endif
#else
  constexpr size_t kStack = 128 * 1024;
#endif
  OnSmallStack(kStack, [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text.substr(0, 80));
      SQLFreeStmt(stmt_, SQL_CLOSE);
      EXPECT_EQ(Run(c.text), c.expected);
    }
  });
}

// What a reading of the table left out (bytes after a record's fields, records marked deleted) is said
// by the first statement over the table read anew, as a warning (01000) carrying the engine's sentence
// that names the file; the rows are those every program reads. A statement over the table as it was
// read says nothing again.
TEST_F(ExecuteTest, WhatAReadingLeftOutIsSaidByTheFirstStatement) {
  const std::filesystem::path path = folder_ / "Records.pdb";
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << std::string(40, '\x7f');
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Name FROM Records"), SQL_NTS), SQL_SUCCESS_WITH_INFO);
  const std::string warning = Diagnostic();
  EXPECT_EQ(warning.substr(0, 6), "01000 ") << warning;
  EXPECT_NE(warning.find("The database " + path.string()), std::string::npos) << warning;
  EXPECT_NE(warning.find("has 40 bytes after the fields of record"), std::string::npos) << warning;
  EXPECT_EQ(ColumnOf(FetchAllAsText(stmt_), 0).size(), 6u);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(SQLExecDirect(stmt_, Text("SELECT Name FROM Records WHERE Count = 5"), SQL_NTS), SQL_SUCCESS);
  // Another statement handle of the connection takes the table as read: said once.
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocStmt(dbc_, &other), SQL_SUCCESS);
  SQLFreeStmt(stmt_, SQL_DROP);
  stmt_ = nullptr;
  EXPECT_EQ(SQLExecDirect(other, Text("SELECT Name FROM Records"), SQL_NTS), SQL_SUCCESS);
  stmt_ = other;
}

}  // namespace
