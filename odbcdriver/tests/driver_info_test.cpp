// SQLGetInfo's answers and the connection options, called driver-direct.
#include <cctype>
#include <cstring>

#include "connection.h"
#include "odbc_test_support.h"

namespace {

// Every test runs on a connection to DSN infods whose DefaultPath, /data/pdb, becomes both
// SQL_DATABASE_NAME and the current qualifier.
class OdbcDriverInfoTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, Text("DSN=infods;DefaultPath=/data/pdb"), SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS_WITH_INFO);  // no output buffer: the text is not delivered
  }

  // The buffer is filled with '#' and not NUL-terminated, so the driver must write the NUL itself,
  // and the reported length must equal the text actually written.
  std::string TextInfo(SQLUSMALLINT type) {
    char buffer[300];
    std::memset(buffer, '#', sizeof buffer);
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetInfo(dbc_, type, buffer, sizeof buffer, &length), SQL_SUCCESS) << type;
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(buffer))) << type;
    return buffer;
  }
};

// An info type paired with the exact text SQLGetInfo must return for it.
struct TextAnswer {
  SQLUSMALLINT type;
  const char* text;
};

TEST_F(OdbcDriverInfoTest, TextAnswers) {
  const TextAnswer cases[] = {
      {SQL_DATA_SOURCE_NAME, "infods"},
      {SQL_DRIVER_NAME, "libodbccvl.so"},
      {SQL_DATABASE_NAME, "/data/pdb"},
      {SQL_DBMS_NAME, "Corvalin"},
      {SQL_DBMS_VER, "01.00"},
      {SQL_DRIVER_ODBC_VER, "02.10"},
      {SQL_ACCESSIBLE_TABLES, "Y"},
      {SQL_DATA_SOURCE_READ_ONLY, "N"},
      {SQL_ROW_UPDATES, "N"},
      {SQL_ACCESSIBLE_PROCEDURES, "N"},
      {SQL_PROCEDURES, "N"},
      {SQL_EXPRESSIONS_IN_ORDERBY, "N"},
      {SQL_MULT_RESULT_SETS, "N"},
      {SQL_MULTIPLE_ACTIVE_TXN, "N"},
      {SQL_OUTER_JOINS, "N"},
      {SQL_COLUMN_ALIAS, "N"},
      {SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"},
      {SQL_NEED_LONG_DATA_LEN, "N"},
      {SQL_LIKE_ESCAPE_CLAUSE, "N"},
      {SQL_SERVER_NAME, ""},
      {SQL_PROCEDURE_TERM, ""},
      {SQL_KEYWORDS, ""},
      {SQL_SEARCH_PATTERN_ESCAPE, "\\"},
      {SQL_QUALIFIER_NAME_SEPARATOR, "\\"},
      {SQL_IDENTIFIER_QUOTE_CHAR, "\""},
      {SQL_QUALIFIER_TERM, "directory"},
      {SQL_TABLE_TERM, "file"},
  };
  for (const TextAnswer& c : cases) EXPECT_EQ(TextInfo(c.type), c.text) << c.type;
}

// The expected text is the blank followed by the ASCII punctuation from 0x21 to 0x7E in ascending
// order. In the C locale there are 32 such characters, so the ASSERT on 33 checks that the
// expectation was built as intended.
TEST_F(OdbcDriverInfoTest, SpecialCharactersAreTheBlankAndAllPunctuationInCodeOrder) {
  std::string expected = " ";
  for (int c = 0x21; c < 0x7F; ++c)
    if (std::ispunct(c)) expected += static_cast<char>(c);
  ASSERT_EQ(expected.size(), 33u);
  EXPECT_EQ(TextInfo(SQL_SPECIAL_CHARACTERS), expected);
}

struct NumberAnswer {
  SQLUSMALLINT type;
  int size;  // 2 or 4
  // Compared after reading exactly `size` bytes, as SQLUSMALLINT or SQLUINTEGER.
  SQLUINTEGER value;
};

// Types 115 and 65003, named only by number, are answered like the others as a 4-byte zero.
TEST_F(OdbcDriverInfoTest, NumericAnswersWithTheirSizes) {
  std::vector<NumberAnswer> cases = {
      {SQL_ACTIVE_CONNECTIONS, 2, 0},      {SQL_ACTIVE_STATEMENTS, 2, 0},
      {SQL_ODBC_SQL_CONFORMANCE, 2, 0},    {SQL_CONCAT_NULL_BEHAVIOR, 2, 0},
      {SQL_MAX_COLUMN_NAME_LEN, 2, 0},     {SQL_MAX_CURSOR_NAME_LEN, 2, 0},
      {SQL_MAX_OWNER_NAME_LEN, 2, 0},      {SQL_MAX_PROCEDURE_NAME_LEN, 2, 0},
      {SQL_MAX_TABLE_NAME_LEN, 2, 0},      {SQL_TXN_CAPABLE, 2, 0},
      {SQL_GROUP_BY, 2, 0},                {SQL_MAX_COLUMNS_IN_GROUP_BY, 2, 0},
      {SQL_MAX_COLUMNS_IN_INDEX, 2, 0},    {SQL_MAX_COLUMNS_IN_ORDER_BY, 2, 0},
      {SQL_MAX_COLUMNS_IN_SELECT, 2, 0},   {SQL_MAX_COLUMNS_IN_TABLE, 2, 0},
      {SQL_MAX_TABLES_IN_SELECT, 2, 0},    {SQL_MAX_USER_NAME_LEN, 2, 0},
      {SQL_ODBC_API_CONFORMANCE, 2, 1},    {SQL_CURSOR_COMMIT_BEHAVIOR, 2, 1},
      {SQL_CURSOR_ROLLBACK_BEHAVIOR, 2, 1}, {SQL_NON_NULLABLE_COLUMNS, 2, 1},
      {SQL_FILE_USAGE, 2, 1},              {SQL_NULL_COLLATION, 2, 1},
      {SQL_QUALIFIER_LOCATION, 2, 1},      {SQL_CORRELATION_NAME, 2, 2},
      {SQL_IDENTIFIER_CASE, 2, 4},         {SQL_QUOTED_IDENTIFIER_CASE, 2, 4},
      {SQL_FETCH_DIRECTION, 4, 0},         {SQL_DEFAULT_TXN_ISOLATION, 4, 0},
      {SQL_SCROLL_CONCURRENCY, 4, 0},      {SQL_SCROLL_OPTIONS, 4, 0},
      {SQL_LOCK_TYPES, 4, 0},              {SQL_POS_OPERATIONS, 4, 0},
      {SQL_POSITIONED_STATEMENTS, 4, 0},   {SQL_BOOKMARK_PERSISTENCE, 4, 0},
      {SQL_STATIC_SENSITIVITY, 4, 0},      {SQL_ALTER_TABLE, 4, 0},
      {SQL_SUBQUERIES, 4, 0},              {SQL_MAX_INDEX_SIZE, 4, 0},
      {SQL_MAX_ROW_SIZE, 4, 0},            {SQL_MAX_STATEMENT_LEN, 4, 0},
      {SQL_MAX_CHAR_LITERAL_LEN, 4, 0},    {SQL_TIMEDATE_ADD_INTERVALS, 4, 0},
      {SQL_TIMEDATE_DIFF_INTERVALS, 4, 0}, {SQL_MAX_BINARY_LITERAL_LEN, 4, 0},
      {115, 4, 0},                         {65003, 4, 0},
      {SQL_QUALIFIER_USAGE, 4, 1},         {SQL_ODBC_INTERFACE_CONFORMANCE, 4, 2},
      {SQL_GETDATA_EXTENSIONS, 4, 11},     {SQL_OWNER_USAGE, 4, 0},
  };
  // Each type from 48 to 71, 24 in all, is also expected to give a 4-byte zero.
  for (SQLUSMALLINT type = 48; type <= 71; ++type) cases.push_back({type, 4, 0});
  for (const NumberAnswer& c : cases) {
    SCOPED_TRACE(c.type);
    unsigned char buffer[8];
    // The 0xAB fill is what the check after the value relies on.
    std::memset(buffer, 0xAB, sizeof buffer);
    SQLSMALLINT length = -1;
    ASSERT_EQ(SQLGetInfo(dbc_, c.type, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_EQ(length, c.size);
    if (c.size == 2) {
      SQLUSMALLINT v;
      // memcpy reads the value at the width the driver reported, without depending on the buffer's
      // alignment.
      std::memcpy(&v, buffer, 2);
      EXPECT_EQ(v, c.value);
    } else {
      SQLUINTEGER v;
      std::memcpy(&v, buffer, 4);
      EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(buffer[c.size], 0xAB);  // nothing written past the value
  }
}

// Every refused type, named or numbered, leaves both the buffer and the length variable as they
// were, and queues HYC00 on the connection.
TEST_F(OdbcDriverInfoTest, OtherTypesAreRefusedWithHYC00) {
  std::vector<SQLUSMALLINT> refused = {SQL_DRIVER_HDBC, SQL_DRIVER_HENV, SQL_DRIVER_HSTMT, SQL_DRIVER_VER,
                                       SQL_ODBC_VER, 12, 34, 39, 47, 72, 73, 76, 96, 103, 116, 151,
                                       153, 10000, 65535};
  for (SQLUSMALLINT type : refused) {
    SCOPED_TRACE(type);
    char buffer[32] = "untouched";
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetInfo(dbc_, type, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(length, -1);
    TakenError e = ConnectionError();
    EXPECT_EQ(e.state, "HYC00");
    EXPECT_NE(e.message.find("Optional feature not implemented."), std::string::npos);
  }
}

// "directory" (9 characters) into 5 bytes gives "dire" and a NUL, reports the full length 9, and
// queues 01004.
TEST_F(OdbcDriverInfoTest, TruncatedTextsAndMissingBuffers) {
  char small[5];
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_QUALIFIER_TERM, small, sizeof small, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(small, "dire");
  EXPECT_EQ(length, 9);
  EXPECT_EQ(ConnectionError().state, "01004");

  // Numbers: the size only with a length variable, the value only with a buffer.
  length = -1;
  // For numbers the length variable alone gets the size, and a buffer gets the value even when its
  // stated length is 0.
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_GETDATA_EXTENSIONS, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 4);
  SQLUSMALLINT value = 0;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_IDENTIFIER_CASE, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, 4);
}

// SQL_ACCESS_MODE starts at 0; only SQL_MODE_READ_ONLY (1) turns SQL_DATA_SOURCE_READ_ONLY to "Y",
// and setting 7 turns it back to "N".
TEST_F(OdbcDriverInfoTest, AccessModeAndReadOnly) {
  SQLUINTEGER mode = 99;
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_ACCESS_MODE, &mode), SQL_SUCCESS);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS);
  EXPECT_EQ(TextInfo(SQL_DATA_SOURCE_READ_ONLY), "Y");
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_ACCESS_MODE, &mode), SQL_SUCCESS);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_ACCESS_MODE, 7), SQL_SUCCESS);
  EXPECT_EQ(TextInfo(SQL_DATA_SOURCE_READ_ONLY), "N");

  // A connection text's ReadOnly=N is overwritten by a later read-only option.
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLDriverConnect(dbc_, nullptr, Text("DSN=infods;ReadOnly=N"), SQL_NTS, nullptr, 0, nullptr, 0)));
  EXPECT_EQ(TextInfo(SQL_DATA_SOURCE_READ_ONLY), "N");
  SQLSetConnectOption(dbc_, SQL_ACCESS_MODE, SQL_MODE_READ_ONLY);
  EXPECT_EQ(TextInfo(SQL_DATA_SOURCE_READ_ONLY), "Y");
  // Only exactly "Y" counts as read-only.
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLDriverConnect(dbc_, nullptr, Text("DSN=infods;ReadOnly=y"), SQL_NTS, nullptr, 0, nullptr, 0)));
  EXPECT_EQ(TextInfo(SQL_DATA_SOURCE_READ_ONLY), "N");
}

// One SQLSetConnectOption call with its expected return and the state it should queue.
struct OptionCase {
  SQLUSMALLINT option;
  SQLULEN value;
  SQLRETURN rc;
  const char* state;  // "" for none
};

// Accepted values that are not honoured (autocommit off, an isolation level, a packet size) give
// 01S02. Unsupported options give HYC00. Each call clears the connection's queue first, so
// ConnectionError sees only that call's diagnostic.
TEST_F(OdbcDriverInfoTest, SetConnectOptionResults) {
  const OptionCase cases[] = {
      {SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, SQL_SUCCESS, ""},
      {SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_SUCCESS_WITH_INFO, "01S02"},
      {SQL_LOGIN_TIMEOUT, 30, SQL_SUCCESS, ""},
      {SQL_QUIET_MODE, 0, SQL_SUCCESS, ""},
      {SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, SQL_SUCCESS_WITH_INFO, "01S02"},
      {SQL_PACKET_SIZE, 4096, SQL_SUCCESS_WITH_INFO, "01S02"},
      {SQL_ODBC_CURSORS, 0, SQL_ERROR, "HYC00"},
      {SQL_TRANSLATE_OPTION, 0, SQL_ERROR, "HYC00"},
      {999, 0, SQL_ERROR, "HYC00"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(SQLSetConnectOption(dbc_, c.option, c.value), c.rc);
    TakenError e = ConnectionError();
    if (*c.state) {
      EXPECT_EQ(e.state, c.state);
    } else {
      EXPECT_EQ(e.rc, SQL_NO_DATA_FOUND);
    }
  }
}

// Fixed answers come back whatever was set: autocommit stays 1 and the login timeout 15 after the
// two calls above. Each answer is written as exactly 4 bytes.
TEST_F(OdbcDriverInfoTest, GetConnectOptionAnswers) {
  SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);  // not honoured
  SQLSetConnectOption(dbc_, SQL_LOGIN_TIMEOUT, 60);                // ignored
  const std::pair<SQLUSMALLINT, SQLUINTEGER> cases[] = {
      {SQL_AUTOCOMMIT, 1}, {SQL_LOGIN_TIMEOUT, 15}, {SQL_TXN_ISOLATION, 0},
      {SQL_QUIET_MODE, 0}, {SQL_PACKET_SIZE, 0},    {SQL_ACCESS_MODE, 0},
  };
  for (auto [option, expected] : cases) {
    SCOPED_TRACE(option);
    unsigned char buffer[8];
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(SQLGetConnectOption(dbc_, option, buffer), SQL_SUCCESS);
    SQLUINTEGER value;
    std::memcpy(&value, buffer, 4);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(buffer[4], 0xAB);  // a 32-bit value
  }
  SQLUINTEGER value = 0;
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_ODBC_CURSORS, &value), SQL_ERROR);
  EXPECT_EQ(ConnectionError().state, "HYC00");
}

// The qualifier's text is passed by pointer inside the SQLULEN value. Setting it also changes
// SQL_DATABASE_NAME.
TEST_F(OdbcDriverInfoTest, CurrentQualifierIsTheDefaultPath) {
  char path[300];
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, path), SQL_SUCCESS);
  EXPECT_STREQ(path, "/data/pdb");
  const char* folder = "/srv/other folder";
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(folder)), SQL_SUCCESS);
  EXPECT_EQ(TextInfo(SQL_DATABASE_NAME), folder);
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, path), SQL_SUCCESS);
  EXPECT_STREQ(path, folder);
}

// The qualifier is 401 characters long. The get call hands out its first 256 characters, writes
// the NUL at index 256 and nothing at index 257, and queues 01004. SQLGetInfo with a 600-byte
// buffer still returns all 401 characters.
TEST_F(OdbcDriverInfoTest, CurrentQualifierHandsOutAtMost256CharactersAndANul) {
  std::string longPath = "/" + std::string(400, 'q');
  SQLSetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(longPath.c_str()));
  char buffer[600];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, buffer), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::strlen(buffer), 256u);
  EXPECT_EQ(std::string(buffer), longPath.substr(0, 256));
  EXPECT_EQ(buffer[257], '#');
  EXPECT_EQ(ConnectionError().state, "01004");
  // The full path stays in force for the connection.
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DATABASE_NAME, buffer, sizeof buffer, &length), SQL_SUCCESS);
  EXPECT_EQ(std::string(buffer), longPath);
}

}  // namespace
