// The library's exported functions: the ODBC 2.x calls the driver manager makes, ConfigDSN for the
// installer, and the two registration functions. Each entry point is one operation of a handle class;
// the handle is the address of the driver object. No exception leaves the library: one that escapes an
// operation becomes SQL_ERROR (HY001 on the handle when memory ran out).
#include <new>
#include <utility>

#include "config_dsn.h"
#include "connection.h"
#include "environment.h"
#include "odbc_api.h"
#include "statement.h"
#include "string_table.h"

using corvalin::odbc::CODBCConnection;
using corvalin::odbc::CODBCEnvironment;
using corvalin::odbc::CODBCObject;
using corvalin::odbc::CODBCStatement;

namespace {

template <typename Operation>
SQLRETURN Guarded(CODBCObject* object, Operation&& operation) noexcept {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    try {
      if (object) object->PostError("HY001", corvalin::odbc::kMsgOutOfMemory);
    } catch (...) {
    }
    return SQL_ERROR;
  } catch (...) {
    return SQL_ERROR;
  }
}

// An operation on a handle the caller must pass: a null handle is answered with SQL_INVALID_HANDLE
// before anything is touched.
template <typename Operation>
SQLRETURN OnHandle(CODBCObject* object, Operation&& operation) noexcept {
  if (!object) return SQL_INVALID_HANDLE;
  return Guarded(object, std::forward<Operation>(operation));
}

CODBCEnvironment* Env(SQLHENV h) { return static_cast<CODBCEnvironment*>(h); }
CODBCConnection* Dbc(SQLHDBC h) { return static_cast<CODBCConnection*>(h); }
CODBCStatement* Stmt(SQLHSTMT h) { return static_cast<CODBCStatement*>(h); }

}  // namespace

extern "C" {

ODBCCVL_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV* environment) {
  return Guarded(nullptr, [&] { return CODBCEnvironment::Alloc(environment); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV environment) {
  return environment ? Env(environment)->Free() : SQL_INVALID_HANDLE;
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV environment, SQLHDBC* connection) {
  if (!environment) return SQL_INVALID_HANDLE;
  return Guarded(nullptr, [&] { return CODBCConnection::Alloc(environment, connection); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC connection) {
  return connection ? Dbc(connection)->Free() : SQL_INVALID_HANDLE;
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC connection, SQLCHAR* name, SQLSMALLINT nameLength,
                                            SQLCHAR* user, SQLSMALLINT userLength,
                                            SQLCHAR* authentication, SQLSMALLINT authenticationLength) {
  return OnHandle(Dbc(connection), [&] {
    return Dbc(connection)->Connect(name, nameLength, user, userLength, authentication,
                                    authenticationLength);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC connection, SQLHWND window, SQLCHAR* text,
                                                  SQLSMALLINT textLength, SQLCHAR* out,
                                                  SQLSMALLINT outLength, SQLSMALLINT* outTextLength,
                                                  SQLUSMALLINT completion) {
  return OnHandle(Dbc(connection), [&] {
    return Dbc(connection)->DriverConnect(window, text, textLength, out, outLength, outTextLength,
                                          completion);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC connection) {
  return OnHandle(Dbc(connection), [&] { return Dbc(connection)->Disconnect(); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC connection, SQLUSMALLINT option,
                                                     SQLULEN value) {
  return OnHandle(Dbc(connection), [&] { return Dbc(connection)->SetOption(option, value); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC connection, SQLUSMALLINT option,
                                                     SQLPOINTER value) {
  return OnHandle(Dbc(connection), [&] { return Dbc(connection)->GetOption(option, value); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER buffer,
                                            SQLSMALLINT bufferLength, SQLSMALLINT* length) {
  return OnHandle(Dbc(connection),
                 [&] { return Dbc(connection)->GetInfo(type, buffer, bufferLength, length); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLError(SQLHENV environment, SQLHDBC connection, SQLHSTMT statement,
                                          SQLCHAR* sqlState, SQLINTEGER* nativeError, SQLCHAR* message,
                                          SQLSMALLINT bufferLength, SQLSMALLINT* messageLength) {
  if (!environment && !connection && !statement) return SQL_INVALID_HANDLE;
  return Guarded(nullptr, [&] {
    return CODBCObject::Error(environment, connection, statement, sqlState, nativeError, message,
                              bufferLength, messageLength);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV environment, SQLHDBC connection,
                                             SQLUSMALLINT type) {
  return Guarded(nullptr, [&] { return CODBCObject::Transact(environment, connection, type); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC connection, SQLHSTMT* statement) {
  if (!connection) return SQL_INVALID_HANDLE;
  return Guarded(nullptr, [&] { return CODBCStatement::Alloc(connection, statement); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->Free(option); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType,
                                            SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator) {
  return OnHandle(Stmt(statement),
                 [&] { return Stmt(statement)->BindColumn(column, cType, buffer, bufferLength, indicator); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT statement) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->Fetch(); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType,
                                            SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator) {
  return OnHandle(Stmt(statement),
                 [&] { return Stmt(statement)->GetData(column, cType, buffer, bufferLength, indicator); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->Prepare(text, length); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->ExecDirect(text, length); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT statement) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->Execute(); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT parameterType,
                                                  SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                                  SQLSMALLINT decimalDigits, SQLPOINTER buffer, SQLLEN bufferLength,
                                                  SQLLEN* indicator) {
  return OnHandle(Stmt(statement), [&] {
    return Stmt(statement)->BindParameter(number, parameterType, cType, sqlType, columnSize, decimalDigits, buffer,
                                          bufferLength, indicator);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT statement, SQLPOINTER* token) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->ParamData(token); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT statement, SQLPOINTER data, SQLLEN length) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->PutData(data, length); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT statement, SQLSMALLINT* count) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->NumParams(count); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT* count) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->NumResultCols(count); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT statement, SQLUSMALLINT column, SQLCHAR* name,
                                                SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                                                SQLSMALLINT* sqlType, SQLULEN* columnSize,
                                                SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  return OnHandle(Stmt(statement), [&] {
    return Stmt(statement)->DescribeColumn(column, name, bufferLength, nameLength, sqlType, columnSize,
                                           decimalDigits, nullable);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLColAttributes(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT type,
                                                  SQLPOINTER text, SQLSMALLINT textBufferLength,
                                                  SQLSMALLINT* textLength, SQLLEN* number) {
  return OnHandle(Stmt(statement), [&] {
    return Stmt(statement)->ColumnAttributes(column, type, text, textBufferLength, textLength, number);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT statement, SQLLEN* count) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->RowCount(count); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT statement) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->Cancel(); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT statement) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->MoreResults(); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT statement, SQLUSMALLINT option, SQLPOINTER value) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->GetOption(option, value); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT statement, SQLUSMALLINT option, SQLULEN value) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->SetOption(option, value); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT statement, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                                           SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                                           SQLSMALLINT tableLength, SQLCHAR* type, SQLSMALLINT typeLength) {
  return OnHandle(Stmt(statement), [&] {
    return Stmt(statement)->Tables(qualifier, qualifierLength, owner, ownerLength, table, tableLength, type,
                                   typeLength);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT statement, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                                            SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                                            SQLSMALLINT tableLength, SQLCHAR* column, SQLSMALLINT columnLength) {
  return OnHandle(Stmt(statement), [&] {
    return Stmt(statement)->Columns(qualifier, qualifierLength, owner, ownerLength, table, tableLength, column,
                                    columnLength);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT statement, SQLUSMALLINT identifierType,
                                                   SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                                                   SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                                                   SQLSMALLINT tableLength, SQLUSMALLINT scope,
                                                   SQLUSMALLINT nullable) {
  return OnHandle(Stmt(statement), [&] {
    return Stmt(statement)->SpecialColumns(identifierType, qualifier, qualifierLength, owner, ownerLength, table,
                                           tableLength, scope, nullable);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT statement, SQLCHAR* qualifier,
                                               SQLSMALLINT qualifierLength, SQLCHAR* owner,
                                               SQLSMALLINT ownerLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                               SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
  return OnHandle(Stmt(statement), [&] {
    return Stmt(statement)->Statistics(qualifier, qualifierLength, owner, ownerLength, table, tableLength,
                                       unique, accuracy);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT statement, SQLSMALLINT sqlType) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->GetTypeInfo(sqlType); });
}

ODBCCVL_EXPORT BOOL INSTAPI ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
  try {
    return corvalin::odbc::ConfigDataSource(parent, request, driver, attributes);
  } catch (...) {
    return FALSE;
  }
}

ODBCCVL_EXPORT corvalin::odbc::RegistrationResult DllRegisterServer(void) {
  try {
    return corvalin::odbc::RegisterDriver(corvalin::odbc::DriverLibraryPath());
  } catch (...) {
    return corvalin::odbc::kRegistrationFailed;
  }
}

ODBCCVL_EXPORT corvalin::odbc::RegistrationResult DllUnregisterServer(void) {
  try {
    return corvalin::odbc::UnregisterDriver();
  } catch (...) {
    return corvalin::odbc::kRegistrationFailed;
  }
}

}  // extern "C"
