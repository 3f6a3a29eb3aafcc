// Statement calls whose work the driver does not do yet: executing SQL and parameters. Each exported entry point exists so that
// the driver manager sees the driver's whole interface; each clears the statement's diagnostics (all but
// SQLParamData, which never does) and answers HYC00 "Optional feature not implemented." with SQL_ERROR. A call moves out of this file when
// it gets its real operation on CODBCStatement.
#include "odbc_api.h"
#include "statement.h"
#include "string_table.h"

using corvalin::odbc::CODBCStatement;

namespace {

SQLRETURN NotAvailable(SQLHSTMT statement, bool clearErrors = true) noexcept {
  try {
    auto* stmt = static_cast<CODBCStatement*>(statement);
    if (clearErrors) stmt->ClearErrors();
    return stmt->PostError("HYC00", corvalin::odbc::kMsgNotImplemented);
  } catch (...) {
    return SQL_ERROR;
  }
}

}  // namespace

extern "C" {

ODBCCVL_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT statement) { return NotAvailable(statement); }

ODBCCVL_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT, SQLSMALLINT,
                                                  SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                                                  SQLPOINTER, SQLLEN, SQLLEN*) {
  return NotAvailable(statement);
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT statement, SQLPOINTER*) {
  return NotAvailable(statement, false);
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT statement, SQLPOINTER, SQLLEN) {
  return NotAvailable(statement);
}

}  // extern "C"
