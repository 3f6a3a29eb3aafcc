// Fuzz target: any bytes as a statement text given to the driver with its length, against a folder
// holding the "Records" database (one field of every type). The text is prepared; a SELECT that
// prepares is also run and every value of every row read as text, so conditions, sorting and value
// reading meet whatever the parser lets through. Statements that would change the file are prepared
// only, so the table stays as written.
#include <cstdint>
#include <string>

#include "../../../tests/fuzz/fuzz_scratch.h"
#include "../sample_databases.h"
#include "connection.h"
#include "odbc_api.h"
#include "sql_statement.h"
#include "statement.h"

namespace {

SQLHENV g_env = nullptr;
SQLHDBC g_dbc = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = fuzzing::ScratchPath("tables");
  std::filesystem::create_directories(folder);
  if (!corvalin::odbc::testing::WriteRecordsDatabase(std::filesystem::path(folder) / "Records.pdb")) {
    std::fprintf(stderr, "cannot write the table\n");
    std::abort();
  }
  if (SQLAllocEnv(&g_env) != SQL_SUCCESS || SQLAllocConnect(g_env, &g_dbc) != SQL_SUCCESS) std::abort();
  static_cast<corvalin::odbc::CODBCConnection*>(g_dbc)->Attributes().Set("DefaultPath", folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SQLHSTMT stmt = nullptr;
  if (SQLAllocStmt(g_dbc, &stmt) != SQL_SUCCESS) return 0;
  auto* text = reinterpret_cast<SQLCHAR*>(const_cast<uint8_t*>(data));
  if (SQLPrepare(stmt, text, static_cast<SQLINTEGER>(size)) == SQL_SUCCESS) {
    auto* handle = static_cast<corvalin::odbc::CODBCStatement*>(stmt);
    auto* statement = dynamic_cast<corvalin::odbc::SqlStatement*>(handle->CurrentResultSet());
    fuzzing::Check(statement != nullptr, "a prepared text makes a table statement");
    if (statement->Kind() == corvalin::odbc::kStatementSelect) {
      // Two markers at most get values; the rest run as NULL.
      char first[] = "abc";
      SQLINTEGER second = 5;
      SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, first, 0, nullptr);
      SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &second, 0, nullptr);
      if (SQLExecute(stmt) == SQL_SUCCESS) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        SQLLEN rows = 0;
        SQLRowCount(stmt, &rows);
        SQLLEN fetched = 0;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
          ++fetched;
          for (SQLUSMALLINT c = 0; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
            char buffer[64];
            SQLLEN indicator = 0;
            while (SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator) == SQL_SUCCESS_WITH_INFO) {
            }
          }
        }
        fuzzing::Check(fetched == rows, "every counted row is fetched");
      }
    }
  }
  SQLFreeStmt(stmt, SQL_DROP);
  return 0;
}
