// Statement handles: allocation, SQLFreeStmt's options and the statement calls that answer HYC00 until
// they get their work (preparing and executing SQL).
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "odbc_test_support.h"
#include "statement.h"

using namespace corvalin::odbc;

namespace {

// A result set that counts how often its cursor was closed.
class CountingResultSet : public ResultSet {
 public:
  // Keeps only the pointer, so the caller's counter must outlive the result set; the tests use a
  // local int that lives for the whole test.
  explicit CountingResultSet(int* closes) : closes_(closes) {}
  // Each SQL_CLOSE that reaches the result set adds one here; it always reports success, so the
  // test sees only the driver's own return code.
  SQLRETURN CloseCursor() override {
    ++*closes_;
    return SQL_SUCCESS;
  }

 private:
  int* closes_;
};

// Each test gets a fresh statement allocated on the fixture's connection dbc_, and TearDown drops
// it unless the test already has.
class OdbcStatementHandleTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    ASSERT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
  }
  void TearDown() override {
    // A test that frees the statement itself sets stmt_ to null, so it is not dropped a second
    // time here.
    if (stmt_) {
      EXPECT_EQ(SQLFreeStmt(stmt_, SQL_DROP), SQL_SUCCESS);
    }
    DriverFixture::TearDown();
  }
  // The cast relies on the handle being the driver's CODBCStatement object, which lets tests read
  // and set its state directly.
  CODBCStatement* Stmt() { return static_cast<CODBCStatement*>(stmt_); }
  // Only the statement handle is passed, so the diagnostic read is the statement's own.
  TakenError StatementError() { return TakeError(nullptr, nullptr, stmt_); }

  SQLHSTMT stmt_ = nullptr;
};

TEST_F(OdbcStatementHandleTest, ANewStatementBelongsToItsConnectionAndHoldsNothing) {
  EXPECT_EQ(Stmt()->Connection(), static_cast<void*>(dbc_));
  EXPECT_EQ(Stmt()->CurrentResultSet(), nullptr);
  EXPECT_TRUE(Stmt()->ColumnBindings().empty());
  EXPECT_TRUE(Stmt()->ParameterBindings().empty());
  // A new statement starts with its data position at column -1.
  EXPECT_EQ(Stmt()->DataPosition().column, -1);
}

TEST_F(OdbcStatementHandleTest, CloseClosesTheCursorAndKeepsTheResultSet) {
  // SQL_CLOSE succeeds even with no result set attached.
  EXPECT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);  // never ran
  int closes = 0;
  Stmt()->SetResultSet(std::make_unique<CountingResultSet>(&closes));
  // Closing calls CloseCursor exactly once and leaves the result set attached, so CurrentResultSet
  // stays non-null.
  EXPECT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(closes, 1);
  EXPECT_NE(Stmt()->CurrentResultSet(), nullptr);
}

TEST_F(OdbcStatementHandleTest, UnbindAndResetParamsRemoveTheirBindingsOnly) {
  // Column bindings are keyed by column number; keys 1 and 3 leave a gap to show SQL_UNBIND
  // removes every key.
  Stmt()->ColumnBindings()[1] = ColumnBinding{1, SQL_C_CHAR, nullptr, 10, nullptr};
  Stmt()->ColumnBindings()[3] = ColumnBinding{3, SQL_C_LONG, nullptr, 4, nullptr};
  Stmt()->ParameterBindings()[0] = ParameterBinding{};
  EXPECT_EQ(SQLFreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_TRUE(Stmt()->ColumnBindings().empty());
  EXPECT_EQ(Stmt()->ParameterBindings().size(), 1u);
  Stmt()->ColumnBindings()[2] = ColumnBinding{};
  // The reverse case: SQL_RESET_PARAMS empties the parameters and leaves the one column binding at
  // key 2.
  EXPECT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_TRUE(Stmt()->ParameterBindings().empty());
  EXPECT_EQ(Stmt()->ColumnBindings().size(), 1u);
}

TEST_F(OdbcStatementHandleTest, OtherOptionsAreRefused) {
  // The ODBC options are 0 to 3 (SQL_CLOSE, SQL_DROP, SQL_UNBIND, SQL_RESET_PARAMS); 4, 5 and 100
  // are none of them.
  for (SQLUSMALLINT option : {4, 5, 100}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(SQLFreeStmt(stmt_, option), SQL_ERROR);
    TakenError e = StatementError();
    EXPECT_EQ(e.state, "HYC00");
    EXPECT_EQ(e.message, "[Corvalin][Corvalin ODBC Driver] Optional feature not implemented.");
  }
}

TEST_F(OdbcStatementHandleTest, DropDestroysTheStatementAndItsResultSet) {
  int closes = 0;
  Stmt()->SetResultSet(std::make_unique<CountingResultSet>(&closes));
  // A pending diagnostic and a result set are attached before the drop, so both must be released
  // with the statement.
  Stmt()->PostError("HY000", 10010, "x");
  EXPECT_EQ(SQLFreeStmt(stmt_, SQL_DROP), SQL_SUCCESS);
  // Cleared so TearDown does not drop the statement again.
  stmt_ = nullptr;  // gone (the sanitizer build checks that nothing leaks)
}

TEST_F(OdbcStatementHandleTest, AStatementOutlivesAFreedEnvironment) {
  // The environment is freed while its connection and statement still exist; the statement must
  // keep working.
  ASSERT_EQ(SQLFreeEnv(env_), SQL_SUCCESS);
  env_ = nullptr;
  EXPECT_EQ(SQLFreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeConnect(nullptr), SQL_INVALID_HANDLE);
}

TEST_F(OdbcStatementHandleTest, ExecuteWithoutAPreparedStatementIsASequenceErrorAndClearsOlderDiagnostics) {
  Stmt()->PostError("HY000", 10010, "older");
  // With nothing prepared, SQLExecute posts HY010 and first discards the older HY000.
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_EQ(StatementError().state, "HY010");
  // A second read finds no further record, which shows the older diagnostic was discarded.
  EXPECT_EQ(StatementError().rc, SQL_NO_DATA_FOUND);
}

TEST_F(OdbcStatementHandleTest, ParamDataKeepsOlderDiagnostics) {
  Stmt()->PostError("HY000", 10010, "older");
  SQLPOINTER token = nullptr;
  // Unlike SQLExecute, SQLParamData adds its error beside the older one: two pending records.
  EXPECT_EQ(SQLParamData(stmt_, &token), SQL_ERROR);
  EXPECT_EQ(Stmt()->PendingErrorCount(), 2u);
}

// Eight threads run 50 rounds each on their own handles; each round writes a qualifier unique to
// thread and round and reads it back, so any state shared between handles shows up as a mismatch.
TEST(OdbcDriverHandles, ThreadsAllocateAndUseTheirOwnHandlesAtOnce) {
  // Called once on the main thread before any thread starts.
  ScratchOdbcConfig::Get();
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&bad, t] {
      for (int round = 0; round < 50; ++round) {
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        SQLHSTMT stmt = nullptr;
        if (SQLAllocEnv(&env) != SQL_SUCCESS || SQLAllocConnect(env, &dbc) != SQL_SUCCESS ||
            SQLAllocStmt(dbc, &stmt) != SQL_SUCCESS) {
          ++bad;
          // The first allocation failure counts once and ends that thread's rounds.
          return;
        }
        std::string path = "/t" + std::to_string(t) + "/" + std::to_string(round);
        // path stays alive until SQLGetInfo has read the value back.
        SQLSetConnectOption(dbc, SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(path.c_str()));
        char name[64];
        SQLSMALLINT length = 0;
        // The longest path, "/t7/49", fits easily in the 64-byte buffer.
        if (SQLGetInfo(dbc, SQL_DATABASE_NAME, name, sizeof name, &length) != SQL_SUCCESS || path != name) ++bad;
        // A rollback on the environment with a null connection must fail every round.
        if (SQLTransact(env, nullptr, SQL_ROLLBACK) != SQL_ERROR) ++bad;
        SQLFreeStmt(stmt, SQL_DROP);
        SQLFreeConnect(dbc);
        SQLFreeEnv(env);
      }
    });
  for (auto& thread : threads) thread.join();
  // bad is atomic because every thread adds to it.
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace

namespace {

TEST(OdbcNullHandles, EveryCallOnANullHandleAnswersInvalidHandle) {
  // A client that calls the driver directly with a null handle gets SQL_INVALID_HANDLE, never a crash.
  SQLHSTMT stmt = nullptr;
  SQLHDBC dbc = nullptr;
  // The same buffer serves as SQL text input and as output space for SQLGetInfo and SQLError.
  SQLCHAR text[32] = "SELECT * FROM t";
  SQLSMALLINT small = 0;
  SQLLEN length = 0;
  SQLPOINTER token = nullptr;
  // Each call is paired with its name so a failing expectation names the function.
  const std::vector<std::pair<const char*, std::function<SQLRETURN()>>> calls = {
      {"SQLFreeEnv", [] { return SQLFreeEnv(nullptr); }},
      {"SQLFreeConnect", [] { return SQLFreeConnect(nullptr); }},
      {"SQLAllocConnect", [&] { return SQLAllocConnect(nullptr, &dbc); }},
      {"SQLAllocStmt", [&] { return SQLAllocStmt(nullptr, &stmt); }},
      {"SQLConnect", [&] { return SQLConnect(nullptr, text, SQL_NTS, nullptr, 0, nullptr, 0); }},
      {"SQLDriverConnect",
       [&] { return SQLDriverConnect(nullptr, nullptr, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT); }},
      {"SQLDisconnect", [] { return SQLDisconnect(nullptr); }},
      {"SQLGetInfo", [&] { return SQLGetInfo(nullptr, SQL_DRIVER_NAME, text, sizeof text, &small); }},
      {"SQLError", [&] { return SQLError(nullptr, nullptr, nullptr, text, nullptr, text, sizeof text, &small); }},
      {"SQLFreeStmt", [] { return SQLFreeStmt(nullptr, SQL_DROP); }},
      {"SQLPrepare", [&] { return SQLPrepare(nullptr, text, SQL_NTS); }},
      {"SQLExecDirect", [&] { return SQLExecDirect(nullptr, text, SQL_NTS); }},
      {"SQLExecute", [] { return SQLExecute(nullptr); }},
      {"SQLFetch", [] { return SQLFetch(nullptr); }},
      {"SQLGetData", [&] { return SQLGetData(nullptr, 1, SQL_C_CHAR, text, sizeof text, &length); }},
      {"SQLNumResultCols", [&] { return SQLNumResultCols(nullptr, &small); }},
      {"SQLRowCount", [&] { return SQLRowCount(nullptr, &length); }},
      {"SQLParamData", [&] { return SQLParamData(nullptr, &token); }},
      {"SQLPutData", [&] { return SQLPutData(nullptr, text, 1); }},
      {"SQLBindParameter",
       [&] { return SQLBindParameter(nullptr, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, text, 0, &length); }},
      {"SQLTables", [] { return SQLTables(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }},
      {"SQLCancel", [] { return SQLCancel(nullptr); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), SQL_INVALID_HANDLE) << name;
}

}  // namespace
