// Statement handles: allocation, freeing and diagnostics.
#include "statement.h"

#include <new>

#include "connection.h"
#include "driver_engine.h"
#include "string_table.h"

namespace corvalin::odbc {

CODBCStatement::~CODBCStatement() = default;

SQLRETURN CODBCStatement::Alloc(SQLHDBC connection, SQLHSTMT* statement) {
  // A null output pointer is refused before anything is allocated, so nothing is created that
  // could not be handed back.
  if (!statement) return SQL_ERROR;
  EnsureDriverEngine();
  auto* dbc = static_cast<CODBCConnection*>(connection);
  *statement = static_cast<SQLHSTMT>(new (std::nothrow) CODBCStatement(dbc));
  return *statement ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN CODBCStatement::Free(SQLUSMALLINT option) {
  ClearErrors();
  switch (option) {
    case SQL_CLOSE:
      // Only the cursor closes; the result set object and all bindings stay for a later run, and
      // without a result set there is nothing to close.
      return resultSet_ ? resultSet_->CloseCursor() : SQL_SUCCESS;
    case SQL_DROP:
      // No member may be touched after this, so the result is returned at once.
      delete this;
      return SQL_SUCCESS;
    case SQL_UNBIND:
      columnBindings_.clear();
      return SQL_SUCCESS;
    case SQL_RESET_PARAMS:
      parameterBindings_.clear();
      return SQL_SUCCESS;
    default:
      return PostError("HYC00", kMsgNotImplemented);
  }
}

SQLRETURN CODBCStatement::NextError(SQLCHAR* sqlState, SQLINTEGER* nativeError, SQLCHAR* message,
                                    SQLSMALLINT bufferLength, SQLSMALLINT* messageLength) {
  if (resultSet_) {
    SQLRETURN rc = resultSet_->NextError(sqlState, nativeError, message, bufferLength, messageLength);
    // Any answer but SQL_NO_DATA_FOUND, errors included, goes out unchanged; only an exhausted
    // result set lets the statement's own records follow.
    if (rc != SQL_NO_DATA_FOUND) return rc;
  }
  return CODBCObject::NextError(sqlState, nativeError, message, bufferLength, messageLength);
}

void CODBCStatement::ClearErrors() {
  CODBCObject::ClearErrors();
  if (resultSet_) resultSet_->ClearErrors();
}

}  // namespace corvalin::odbc
