// Scoped ODBC handles of the converter's operations: a statement dropped and a run's connection closed
// when they go out of scope.
#pragma once

#include <cstring>
#include <string>
#include <utility>

#include <sql.h>
#include <sqlext.h>

#include "odbc_converter.h"

namespace corvalin::exchange {

// The name the source gives for its database system ("SQLite", "PostgreSQL"); empty when it gives none.
inline std::string DbmsName(SQLHDBC dbc) {
  char dbms[64] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &length))) return {};
  return std::string(dbms, strnlen(dbms, sizeof dbms));
}

// A statement of the connection, dropped when it goes out of scope; false when none could be had.
class Statement {
 public:
  explicit Statement(SQLHDBC dbc) {
    if (!dbc || !SQL_SUCCEEDED(SQLAllocStmt(dbc, &stmt_))) stmt_ = nullptr;
  }
  ~Statement() {
    if (stmt_) SQLFreeStmt(stmt_, SQL_DROP);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  // The handle, which the caller frees from now on.
  SQLHSTMT release() { return std::exchange(stmt_, nullptr); }

 private:
  SQLHSTMT stmt_ = nullptr;
};

// The connection of one run, closed through the converter when it goes out of scope.
class RunConnection {
 public:
  explicit RunConnection(OdbcConverter& converter) : converter_(converter) {}
  ~RunConnection() { converter_.Disconnect(&env, &dbc); }
  RunConnection(const RunConnection&) = delete;
  RunConnection& operator=(const RunConnection&) = delete;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;

 private:
  OdbcConverter& converter_;
};

}  // namespace corvalin::exchange
