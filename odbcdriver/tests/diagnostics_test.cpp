// Diagnostics of the driver's handles: the queue, SQLError's order and its text rules, returned texts,
// SQLTransact and which calls clear diagnostics first.
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "connection.h"
#include "environment.h"
#include "odbc_test_support.h"
#include "statement.h"
#include "string_table.h"

using namespace corvalin::odbc;

namespace {

// Every message the tests take begins with this text; DriverString(6) returns the same text
// (checked at the end of the file), so expectations are written as kPrefix plus the message's own
// text.
const std::string kPrefix = "[Corvalin][Corvalin ODBC Driver] ";

// Each test gets a fresh statement allocated on the fixture's connection, so diagnostics can be
// posted and taken at the environment, connection, statement and result-set levels.
class OdbcDiagnosticsTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // ASSERT stops the test when no statement could be allocated; TearDown then sees a null stmt_
    // and skips the drop.
    ASSERT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
  }
  void TearDown() override {
    // The statement is dropped before DriverFixture::TearDown runs, while the connection it was
    // allocated on still exists.
    if (stmt_) SQLFreeStmt(stmt_, SQL_DROP);
    DriverFixture::TearDown();
  }
  // These casts reach the driver's objects behind the opaque handles, so tests can post, count and
  // clear diagnostics directly instead of through the ODBC entry points.
  CODBCStatement* Stmt() { return static_cast<CODBCStatement*>(stmt_); }
  CODBCConnection* Dbc() { return static_cast<CODBCConnection*>(dbc_); }
  CODBCEnvironment* Env() { return static_cast<CODBCEnvironment*>(env_); }

  SQLHSTMT stmt_ = nullptr;
};

// PostError's return follows the state it posts: an error state such as HYC00 gives SQL_ERROR, a
// 01 warning gives SQL_SUCCESS_WITH_INFO. Taking a diagnostic succeeds with SQL_SUCCESS whatever
// its state, and the queue hands out the oldest first.
TEST_F(OdbcDiagnosticsTest, SqlErrorHandsOutOldestFirstThenReportsAnEmptyQueue) {
  EXPECT_EQ(Stmt()->PostError("HYC00", kMsgNotImplemented), SQL_ERROR);
  EXPECT_EQ(Stmt()->PostError("01S02", kMsgOptionValueChanged), SQL_SUCCESS_WITH_INFO);

  TakenError first = TakeError(nullptr, nullptr, stmt_);
  EXPECT_EQ(first.rc, SQL_SUCCESS);
  EXPECT_EQ(first.state, "HYC00");
  EXPECT_EQ(first.native, 0);
  EXPECT_EQ(first.message, kPrefix + "Optional feature not implemented.");
  EXPECT_EQ(first.length, static_cast<SQLSMALLINT>(first.message.size()));

  TakenError second = TakeError(nullptr, nullptr, stmt_);
  EXPECT_EQ(second.state, "01S02");
  EXPECT_EQ(second.message, kPrefix + "Option value changed.");

  // With the queue empty, even with all three handles passed, the call answers SQL_NO_DATA_FOUND
  // with an empty message and length 0, and writes neither the state nor the native code.
  TakenError none = TakeError(env_, dbc_, stmt_);
  EXPECT_EQ(none.rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(none.message, "");
  EXPECT_EQ(none.length, 0);
  EXPECT_EQ(none.state, "?????");  // left untouched
  EXPECT_EQ(none.native, -1);
}

// One diagnostic per level is posted in the opposite order to the one expected, so the result
// shows the search order of the levels rather than posting order: the result set first, then
// statement, connection and environment.
TEST_F(OdbcDiagnosticsTest, ResultSetThenStatementThenConnectionThenEnvironment) {
  Stmt()->SetResultSet(std::make_unique<ResultSet>());
  Env()->PostError("HY000", kMsgCannotOpenFile, "env");
  Dbc()->PostError("HY000", kMsgCannotOpenFile, "dbc");
  Stmt()->PostError("HY000", kMsgCannotOpenFile, "stmt");
  Stmt()->CurrentResultSet()->PostError("HY000", kMsgCannotOpenFile, "results");

  std::vector<std::string> order;
  for (TakenError e = TakeError(env_, dbc_, stmt_); e.rc != SQL_NO_DATA_FOUND;
       e = TakeError(env_, dbc_, stmt_)) {
    // Each message ends in the argument given to PostError after its last blank, so the last word
    // names the queue it came from.
    order.push_back(e.message.substr(e.message.rfind(' ') + 1));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"results", "stmt", "dbc", "env"}));
}

// A buffer exactly as long as the message leaves no room for the terminating NUL, so the last
// character is cut. The call answers SQL_SUCCESS_WITH_INFO and reports the full length, but queues
// no 01004, so the queue is empty afterwards.
TEST_F(OdbcDiagnosticsTest, BufferOfTheFullLengthCutsOneCharacterWithoutANewDiagnostic) {
  Dbc()->PostError("HYC00", kMsgOnlyCommit);
  const std::string full = kPrefix + "Transaction methods other than COMMIT not supported.";
  std::vector<SQLCHAR> buffer(full.size(), 'x');
  SQLCHAR state[6];
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLError(nullptr, dbc_, nullptr, state, nullptr, buffer.data(),
                          static_cast<SQLSMALLINT>(buffer.size()), &length);
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(full.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data())), full.substr(0, full.size() - 1));
  EXPECT_EQ(Dbc()->PendingErrorCount(), 0u);
  EXPECT_EQ(TakeError(env_, dbc_, stmt_).rc, SQL_NO_DATA_FOUND);
}

// The 255-character limit applies to the posted text alone; the prefix is added outside it. A
// 400-character path therefore gives the prefix plus the path's first 255 characters.
TEST_F(OdbcDiagnosticsTest, MessagesAreCutTo255CharactersWhenPosted) {
  std::string path(400, 'p');
  Stmt()->PostError("HY000", kMsgCannotOpenFile, path.c_str());
  TakenError e = TakeError(nullptr, nullptr, stmt_);
  ASSERT_EQ(e.rc, SQL_SUCCESS);
  EXPECT_EQ(e.message.size(), kPrefix.size() + 255);
  EXPECT_EQ(e.message.substr(kPrefix.size()), path.substr(0, 255));
}

// This overload takes a message number and a position; 10023 with 17 becomes "FROM clause expected
// at position 17".
TEST_F(OdbcDiagnosticsTest, PositionsAreFormattedIntoParserMessages) {
  Stmt()->PostError("42000", 10023, 17);
  EXPECT_EQ(TakeError(nullptr, nullptr, stmt_).message, kPrefix + "FROM clause expected at position 17");
}

// ReturnString: buffer length, buffer presence and text against result, delivered text and length.
struct ReturnCase {
  const char* text;
  // This counts the terminating NUL; zero or a negative value leaves no room to write anything.
  SQLLEN bufferLength;
  bool withBuffer;
  SQLRETURN rc;
  const char* delivered;  // null: the buffer is left alone
};

// Text fits only when bufferLength exceeds its length: "abc" fits into 4, becomes "ab" in 3 and ""
// in 1. Lengths 0 or -5 write nothing yet still answer SQL_SUCCESS_WITH_INFO, while "" into 0 is
// SQL_SUCCESS. Without a buffer the call succeeds, and the length is always the full text length.
TEST_F(OdbcDiagnosticsTest, ReturnStringFollowsTheTruncationRules) {
  const ReturnCase cases[] = {
      {"abc", 10, true, SQL_SUCCESS, "abc"},
      {"abc", 4, true, SQL_SUCCESS, "abc"},
      {"abc", 3, true, SQL_SUCCESS_WITH_INFO, "ab"},
      {"abc", 1, true, SQL_SUCCESS_WITH_INFO, ""},
      {"abc", 0, true, SQL_SUCCESS_WITH_INFO, nullptr},
      {"abc", -5, true, SQL_SUCCESS_WITH_INFO, nullptr},
      {"", 0, true, SQL_SUCCESS, nullptr},
      {"", 1, true, SQL_SUCCESS, ""},
      {"abc", 10, false, SQL_SUCCESS, nullptr},
  };
  for (const ReturnCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.bufferLength));
    char buffer[16];
    // The '#' fill and the NUL at index 15 make an untouched buffer read '#', and keep
    // EXPECT_STREQ inside the array.
    std::memset(buffer, '#', sizeof buffer);
    buffer[15] = 0;
    // Starting at -1 shows that every case writes the length, including those without a buffer.
    SQLSMALLINT length = -1;
    // Each case starts with an empty queue, so the checks below see only that case's diagnostic.
    Stmt()->ClearErrors();
    SQLRETURN rc = Stmt()->ReturnString(c.text, c.withBuffer ? buffer : nullptr, c.bufferLength, &length, true);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(c.text)));
    if (c.delivered)
      EXPECT_STREQ(buffer, c.delivered);
    else
      EXPECT_EQ(buffer[0], '#');
    // With posting on (the last argument true), every cut text queues exactly one 01004; the other
    // cases queue nothing.
    if (rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(TakeError(nullptr, nullptr, stmt_).state, "01004");
    } else {
      EXPECT_EQ(Stmt()->PendingErrorCount(), 0u);
    }
  }
  // Without posting, a cut text still answers SQL_SUCCESS_WITH_INFO but queues nothing.
  char small[2];
  // Two bytes leave room for one character of "abc", so the text is cut.
  EXPECT_EQ(Stmt()->ReturnString("abc", small, sizeof small, nullptr, false), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(Stmt()->PendingErrorCount(), 0u);
}

// Overloads of ReturnString take a 16-bit or a wide length variable. A 40000-character text stores
// 32767 in SQLSMALLINT and the true 40000 in SQLLEN.
TEST_F(OdbcDiagnosticsTest, LengthsTooLargeForTheCallersVariableStoreItsMaximum) {
  std::string big(40000, 'x');
  SQLSMALLINT small = 0;
  SQLLEN wide = 0;
  Stmt()->ReturnString(big, nullptr, 0, &small, false);
  Stmt()->ReturnString(big, nullptr, 0, &wide, false);
  EXPECT_EQ(small, 32767);
  EXPECT_EQ(wide, 40000);
}

// COMMIT succeeds with the environment alone or with both handles, and both null gives
// SQL_INVALID_HANDLE. ROLLBACK is refused with HYC00, queued on the connection when one is given
// and on the environment otherwise.
TEST_F(OdbcDiagnosticsTest, TransactCommitsOnlyAndNeedsAHandle) {
  EXPECT_EQ(SQLTransact(env_, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(env_, nullptr, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(nullptr, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);

  EXPECT_EQ(SQLTransact(env_, dbc_, SQL_ROLLBACK), SQL_ERROR);
  TakenError e = TakeError(env_, dbc_, nullptr);
  EXPECT_EQ(e.state, "HYC00");
  EXPECT_EQ(e.message, kPrefix + "Transaction methods other than COMMIT not supported.");
  EXPECT_EQ(Env()->PendingErrorCount(), 0u);  // the connection's, not the environment's

  EXPECT_EQ(SQLTransact(env_, nullptr, SQL_ROLLBACK), SQL_ERROR);
  EXPECT_EQ(Env()->PendingErrorCount(), 1u);
  // A commit clears what an earlier rollback left.
  EXPECT_EQ(SQLTransact(env_, nullptr, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(Env()->PendingErrorCount(), 0u);
}

// SQLConnect and SQLAllocStmt keep an earlier connection diagnostic; the other five calls clear it
// first and, in these cases, leave none of their own.
TEST_F(OdbcDiagnosticsTest, WhichConnectionCallsClearDiagnosticsFirst) {
  SQLUINTEGER value = 0;
  SQLCHAR text[64];
  SQLSMALLINT length = 0;
  struct Case {
    const char* call;
    bool clears;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"SQLConnect", false, [&] { SQLConnect(dbc_, Text("none"), SQL_NTS, nullptr, 0, nullptr, 0); }},
      {"SQLDriverConnect", true,
       [&] { SQLDriverConnect(dbc_, nullptr, Text("DSN=none"), SQL_NTS, text, sizeof text, &length, 0); }},
      {"SQLDisconnect", true, [&] { SQLDisconnect(dbc_); }},
      {"SQLSetConnectOption", true, [&] { SQLSetConnectOption(dbc_, SQL_LOGIN_TIMEOUT, 5); }},
      {"SQLGetConnectOption", true, [&] { SQLGetConnectOption(dbc_, SQL_AUTOCOMMIT, &value); }},
      {"SQLGetInfo", true, [&] { SQLGetInfo(dbc_, SQL_DBMS_NAME, text, sizeof text, &length); }},
      {"SQLAllocStmt", false, [&] {
         // The extra statement is dropped at once so it does not outlive its case.
         SQLHSTMT other = nullptr;
         SQLAllocStmt(dbc_, &other);
         SQLFreeStmt(other, SQL_DROP);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Every case starts from exactly one older diagnostic, so a count of 1 afterwards means the
    // call kept it and added nothing.
    Dbc()->ClearErrors();
    Dbc()->PostError("HY000", kMsgCannotOpenFile, "older");
    c.run();
    EXPECT_EQ(Dbc()->PendingErrorCount(), c.clears ? 0u : 1u);
  }
}

// SQL_UNBIND on the statement clears the current result set's queue as well as the statement's
// own.
TEST_F(OdbcDiagnosticsTest, StatementCallsClearTheirResultSetsDiagnosticsToo) {
  Stmt()->SetResultSet(std::make_unique<ResultSet>());
  Stmt()->CurrentResultSet()->PostError("HY000", kMsgCannotOpenFile, "x");
  Stmt()->PostError("HY000", kMsgCannotOpenFile, "y");
  EXPECT_EQ(SQLFreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_EQ(TakeError(nullptr, nullptr, stmt_).rc, SQL_NO_DATA_FOUND);
}

// Eight threads post 200 each, 1600 in all. Then eight threads take concurrently until the queue
// answers anything but SQL_SUCCESS, and the 1600 taken show that no diagnostic was lost or handed
// out twice.
TEST_F(OdbcDiagnosticsTest, AnEnvironmentSharedByThreadsKeepsEveryDiagnostic) {
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) Env()->PostError("HY000", kMsgCannotOpenFile, "shared");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Env()->PendingErrorCount(), static_cast<size_t>(kThreads * kEach));
  std::vector<std::thread> takers;
  // The counter is atomic because all takers add to it concurrently.
  std::atomic<int> taken{0};
  for (int t = 0; t < kThreads; ++t)
    takers.emplace_back([&] {
      while (TakeError(env_, nullptr, nullptr).rc == SQL_SUCCESS) ++taken;
    });
  for (auto& t : takers) t.join();
  EXPECT_EQ(taken.load(), kThreads * kEach);
}

// DriverString has a text for each number listed first and for 10014 to 10039 except 10017 and
// 10025. The numbers in the third list, which lie next to these ranges, have none.
TEST(OdbcDriverStrings, EveryPostedNumberHasItsTextAndNoOtherNumberHasOne) {
  for (int id : {1, 2, 3, 4, 5, 6, 10000, 10001, 10004, 10005, 10006, 10007, 10008, 10009, 10010, 10011,
                 10013, 10040, 10041, 10043, 10044, 10045, 10046, 10047, 10048, 10049, 10050, 10051,
                 10052, 10053, 10054, 10055, 10056, 10057, 10058, 10059, 10060, 10061, 10062, 10063})
    EXPECT_NE(DriverString(id), nullptr) << id;
  for (int id = 10014; id <= 10039; ++id) {
    bool listed = id != 10017 && id != 10025;
    EXPECT_EQ(DriverString(id) != nullptr, listed) << id;
  }
  for (int id : {0, 7, 9999, 10002, 10003, 10012, 10042, 10064})
    EXPECT_EQ(DriverString(id), nullptr) << id;
  // Message 10013 is fixed word for word; number 6 is the vendor prefix itself.
  EXPECT_STREQ(DriverString(10013), "Parameter types other than \"input\" not supported.");
  EXPECT_STREQ(DriverString(6), "[Corvalin][Corvalin ODBC Driver] ");
}

}  // namespace
