// The library's exported functions: the ODBC 2.x calls the driver manager makes (narrow, and wide for
// the applications that use the ...W functions), ConfigDSN for the
// installer, and the two registration functions. Each entry point is one operation of a handle class;
// the handle is the address of the driver object. No exception leaves the library: one that escapes an
// operation becomes SQL_ERROR (HY001 on the handle when memory ran out).
#include <new>
#include <string>
#include <utility>

#include "client_text.h"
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

// Runs one operation and turns any exception into SQL_ERROR, so none crosses the C boundary.
// Running out of memory also posts HY001 on `object` when one is given. The allocating entry
// points pass nullptr because no handle exists yet to carry that diagnostic.
template <typename Operation>
SQLRETURN Guarded(CODBCObject* object, Operation&& operation) noexcept {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    // Posting the diagnostic can itself allocate and throw. The inner catch swallows that, so the
    // function keeps its noexcept promise and still returns SQL_ERROR.
    try {
      if (object) object->PostError("HY001", corvalin::odbc::kMsgOutOfMemory);
    } catch (...) {
    }
    return SQL_ERROR;
  } catch (...) {
    // Any other exception gives SQL_ERROR and posts nothing on the handle.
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

// Each cast assumes the handle came from the matching Alloc as the address of an object of that
// class. The casts do no conversion of their own.
CODBCEnvironment* Env(SQLHENV h) { return static_cast<CODBCEnvironment*>(h); }
CODBCConnection* Dbc(SQLHDBC h) { return static_cast<CODBCConnection*>(h); }
CODBCStatement* Stmt(SQLHSTMT h) { return static_cast<CODBCStatement*>(h); }

}  // namespace

extern "C" {

ODBCCVL_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV* environment) {
  // No handle exists before allocation, so an out-of-memory failure here returns SQL_ERROR without
  // a diagnostic.
  return Guarded(nullptr, [&] { return CODBCEnvironment::Alloc(environment); });
}

// The one ODBC 3 call of the driver: unixODBC takes a driver that has it for one that knows the wide C
// type, and then hands SQL_C_WCHAR requests of SQLGetData to the driver instead of narrowing them itself
// (which miscounts every character of more than one byte). The driver still answers as an ODBC 2.x
// driver everywhere else (it has no SQLSetEnvAttr, so unixODBC keeps the 2.x calls).
ODBCCVL_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT handleType, SQLHANDLE input, SQLHANDLE* output) {
  // Each case uses the same Alloc as the matching ODBC 2.x call. SQL_HANDLE_ENV ignores `input`,
  // while the connection and statement cases take their parent from it.
  switch (handleType) {
    case SQL_HANDLE_ENV:
      return Guarded(nullptr, [&] { return CODBCEnvironment::Alloc(output); });
    case SQL_HANDLE_DBC:
      // A missing parent is answered with SQL_INVALID_HANDLE before anything is allocated, as
      // SQLAllocConnect and SQLAllocStmt do.
      if (!input) return SQL_INVALID_HANDLE;
      return Guarded(nullptr, [&] { return CODBCConnection::Alloc(input, output); });
    case SQL_HANDLE_STMT:
      if (!input) return SQL_INVALID_HANDLE;
      return Guarded(nullptr, [&] { return CODBCStatement::Alloc(input, output); });
    default:
      // For an unknown handle type the caller still gets SQL_NULL_HANDLE in *output along with
      // SQL_ERROR, when an output pointer was given.
      if (output) *output = SQL_NULL_HANDLE;
      return SQL_ERROR;
  }
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV environment) {
  // Free deletes the object, so the handle must not be used after this call. It runs outside
  // Guarded.
  return environment ? Env(environment)->Free() : SQL_INVALID_HANDLE;
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV environment, SQLHDBC* connection) {
  if (!environment) return SQL_INVALID_HANDLE;
  // Only null is checked here. CODBCConnection::Alloc receives the environment as the new
  // connection's parent.
  return Guarded(nullptr, [&] { return CODBCConnection::Alloc(environment, connection); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC connection) {
  // As with SQLFreeEnv, the handle is gone after Free returns.
  return connection ? Dbc(connection)->Free() : SQL_INVALID_HANDLE;
}

// The lengths are passed as given, either byte counts or SQL_NTS. The wide form passes explicit
// byte counts instead.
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
  // `window` and `completion` reach DriverConnect unchanged. The completed connection string is
  // written into `out` in narrow bytes.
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
  // `value` carries an integer or a pointer, depending on the option. The narrow call passes it
  // unchanged; SQLSetConnectOptionW converts the one text option first.
  return OnHandle(Dbc(connection), [&] { return Dbc(connection)->SetOption(option, value); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC connection, SQLUSMALLINT option,
                                                     SQLPOINTER value) {
  // GetOption receives no buffer length, so `value` must already be large enough for the option's
  // result.
  return OnHandle(Dbc(connection), [&] { return Dbc(connection)->GetOption(option, value); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER buffer,
                                            SQLSMALLINT bufferLength, SQLSMALLINT* length) {
  // `bufferLength` counts bytes here. The wide form halves it for the text info types.
  return OnHandle(Dbc(connection),
                 [&] { return Dbc(connection)->GetInfo(type, buffer, bufferLength, length); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLError(SQLHENV environment, SQLHDBC connection, SQLHSTMT statement,
                                          SQLCHAR* sqlState, SQLINTEGER* nativeError, SQLCHAR* message,
                                          SQLSMALLINT bufferLength, SQLSMALLINT* messageLength) {
  // Error picks the handle to read from among the three, so at least one must be given. With all
  // three null there is no diagnostics store to read.
  if (!environment && !connection && !statement) return SQL_INVALID_HANDLE;
  // No handle is given to Guarded, so an out-of-memory failure while reading diagnostics posts
  // nothing new.
  return Guarded(nullptr, [&] {
    return CODBCObject::Error(environment, connection, statement, sqlState, nativeError, message,
                              bufferLength, messageLength);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV environment, SQLHDBC connection,
                                             SQLUSMALLINT type) {
  // No handle is checked for null before Transact receives both the environment and the
  // connection.
  return Guarded(nullptr, [&] { return CODBCObject::Transact(environment, connection, type); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC connection, SQLHSTMT* statement) {
  // The parent connection is checked for null here, as in SQLAllocHandle's SQL_HANDLE_STMT case.
  if (!connection) return SQL_INVALID_HANDLE;
  return Guarded(nullptr, [&] { return CODBCStatement::Alloc(connection, statement); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option) {
  // The SQLFreeStmt option is passed to Free unchanged. Unlike SQLFreeEnv and SQLFreeConnect, this
  // runs inside OnHandle's exception guard.
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->Free(option); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType,
                                            SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator) {
  // ODBC has SQLFetch write bound columns into `buffer` and `indicator`, so both must stay valid
  // for as long as the binding lasts.
  return OnHandle(Stmt(statement),
                 [&] { return Stmt(statement)->BindColumn(column, cType, buffer, bufferLength, indicator); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT statement) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->Fetch(); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType,
                                            SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator) {
  // `bufferLength` is in bytes. SQL_C_WCHAR requests also arrive here with no wide entry point in
  // between.
  return OnHandle(Stmt(statement),
                 [&] { return Stmt(statement)->GetData(column, cType, buffer, bufferLength, indicator); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  // The narrow text and its length, in bytes or SQL_NTS, go to Prepare as given.
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->Prepare(text, length); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length) {
  // The narrow path hands the whole text to ExecDirect. SQLExecDirectW instead calls Prepare and
  // then Execute.
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->ExecDirect(text, length); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT statement) {
  // Runs the statement last prepared on this handle.
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->Execute(); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT parameterType,
                                                  SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                                  SQLSMALLINT decimalDigits, SQLPOINTER buffer, SQLLEN bufferLength,
                                                  SQLLEN* indicator) {
  return OnHandle(Stmt(statement), [&] {
    // ODBC reads bound parameter buffers when the statement executes, so `buffer` and `indicator`
    // must stay valid until then.
    return Stmt(statement)->BindParameter(number, parameterType, cType, sqlType, columnSize, decimalDigits, buffer,
                                          bufferLength, indicator);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT statement, SQLPOINTER* token) {
  // In ODBC's data-at-execution sequence, ParamData reports through `token` the parameter that
  // still needs data, and PutData supplies pieces of it.
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->ParamData(token); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT statement, SQLPOINTER data, SQLLEN length) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->PutData(data, length); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT statement, SQLSMALLINT* count) {
  // Counts the parameter markers of the prepared text.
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
    // `name` and `bufferLength` are narrow bytes here. SQLDescribeColW counts wide characters
    // instead.
    return Stmt(statement)->DescribeColumn(column, name, bufferLength, nameLength, sqlType, columnSize,
                                           decimalDigits, nullable);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLColAttributes(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT type,
                                                  SQLPOINTER text, SQLSMALLINT textBufferLength,
                                                  SQLSMALLINT* textLength, SQLLEN* number) {
  return OnHandle(Stmt(statement), [&] {
    // Text attributes come back as narrow bytes in `text`, and numeric ones in `number`.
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
  // No wide form of the statement options is exported here, so narrow and wide applications both
  // reach these two calls.
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->GetOption(option, value); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT statement, SQLUSMALLINT option, SQLULEN value) {
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->SetOption(option, value); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER length) {
  // `value` and `length` reach SetAttribute as given; how `value` is read depends on the
  // attribute.
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->SetAttribute(attribute, value, length); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER bufferLength, SQLINTEGER* length) {
  return OnHandle(Stmt(statement),
                  [&] { return Stmt(statement)->GetAttribute(attribute, value, bufferLength, length); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLParamOptions(SQLHSTMT statement, SQLULEN rows, SQLULEN* processed) {
  // `rows` is the number of parameter sets, and `processed` is where the count of sets done is
  // written, as in ODBC 2.x.
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->ParamOptions(rows, processed); });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT statement, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                                           SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* table,
                                           SQLSMALLINT tableLength, SQLCHAR* type, SQLSMALLINT typeLength) {
  return OnHandle(Stmt(statement), [&] {
    // The catalog patterns arrive as narrow texts with byte lengths or SQL_NTS and are passed
    // unchanged.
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
    // `identifierType`, `scope` and `nullable` are numeric codes passed through with the three
    // name texts.
    return Stmt(statement)->SpecialColumns(identifierType, qualifier, qualifierLength, owner, ownerLength, table,
                                           tableLength, scope, nullable);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT statement, SQLCHAR* qualifier,
                                               SQLSMALLINT qualifierLength, SQLCHAR* owner,
                                               SQLSMALLINT ownerLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                               SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
  return OnHandle(Stmt(statement), [&] {
    // `unique` and `accuracy` are passed through as numbers alongside the name texts.
    return Stmt(statement)->Statistics(qualifier, qualifierLength, owner, ownerLength, table, tableLength,
                                       unique, accuracy);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT statement, SQLSMALLINT sqlType) {
  // The type code is a number, so this call has nothing to convert.
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->GetTypeInfo(sqlType); });
}

// ConfigDSN has no handle to post on, so any exception simply gives FALSE to the installer.
ODBCCVL_EXPORT BOOL INSTAPI ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
  try {
    return corvalin::odbc::ConfigDataSource(parent, request, driver, attributes);
  } catch (...) {
    return FALSE;
  }
}

ODBCCVL_EXPORT corvalin::odbc::RegistrationResult DllRegisterServer(void) {
  try {
    // RegisterDriver receives the path that DriverLibraryPath gives for this library. An exception
    // from either call becomes kRegistrationFailed.
    return corvalin::odbc::RegisterDriver(corvalin::odbc::DriverLibraryPath());
  } catch (...) {
    return corvalin::odbc::kRegistrationFailed;
  }
}

ODBCCVL_EXPORT corvalin::odbc::RegistrationResult DllUnregisterServer(void) {
  try {
    // Unregistering takes no path. Exceptions map to the same failure code as registering.
    return corvalin::odbc::UnregisterDriver();
  } catch (...) {
    return corvalin::odbc::kRegistrationFailed;
  }
}

}  // extern "C"

// ---- The wide entry points ----
// unixODBC calls these for applications that use the ...W functions. Each runs the narrow operation with
// the connection's narrow texts taken as UTF-8 for this thread (ScopedWideCall): wide arguments arrive as
// UTF-8, and texts handed out come back through a scratch buffer and are widened here. Wide lengths count
// characters, except where ODBC counts the bytes of a SQLPOINTER buffer (SQLColAttributesW, SQLGetInfoW).

namespace {

using corvalin::odbc::ReturnWide;
using corvalin::odbc::ScopedWideCall;
using corvalin::odbc::WideArgumentUtf8;

// A wide argument for a narrow operation: the text as UTF-8 (a null pointer stays null) and its length.
class NarrowArgument {
 public:
  // `given_` is kept apart from the text because a null pointer and an empty text both leave
  // `text_` empty. Only the first must turn back into a null pointer.
  NarrowArgument(const SQLWCHAR* text, SQLINTEGER length)
      : given_(text != nullptr), text_(text ? WideArgumentUtf8(text, length) : std::string()) {}
  // `std::string::data()` is writable, so the narrow operations receive a plain SQLCHAR* into this
  // object's own storage. It stays valid while the object lives.
  SQLCHAR* data() { return given_ ? reinterpret_cast<SQLCHAR*>(text_.data()) : nullptr; }
  // Both counts are UTF-8 bytes, not characters. `size()` serves the connect and catalog calls,
  // and `length()` the statement texts, so the narrow operations always get explicit lengths and
  // never SQL_NTS.
  SQLSMALLINT size() const { return static_cast<SQLSMALLINT>(text_.size()); }
  SQLINTEGER length() const { return static_cast<SQLINTEGER>(text_.size()); }

 private:
  bool given_;
  std::string text_;
};

// Widens a narrow result held in `scratch` into a wide buffer; `result` is the narrow operation's. A cut
// of a given buffer adds 01004 on `object` when `postTruncation` is set.
SQLRETURN Widen(CODBCObject* object, SQLRETURN result, const char* scratch, SQLWCHAR* buffer, SQLLEN characters,
                SQLLEN* fullCharacters, bool postTruncation) {
  // Errors and SQL_NO_DATA pass through unchanged. `fullCharacters` and the caller's buffer are
  // written only when the narrow call produced a text.
  if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) return result;
  const bool cut = ReturnWide(scratch, buffer, characters, fullCharacters);
  if (!cut || !buffer) return result;  // nothing was asked for, nothing was cut
  // Only the callers that pass an object and `true` get a 01004 record on that handle.
  if (postTruncation && object) object->PostError("01004", corvalin::odbc::kMsgTruncated);
  // A cut always makes the result SQL_SUCCESS_WITH_INFO, even when no record is posted.
  return SQL_SUCCESS_WITH_INFO;
}

template <typename Length>
void StoreLength(Length* out, SQLLEN value) {
  // Null length pointers are allowed and skipped. The cast narrows SQLLEN to the caller's type,
  // usually SQLSMALLINT.
  if (out) *out = static_cast<Length>(value);
}

// Narrow results are written into buffers of this many bytes. Widening reads only the scratch
// text, so the full length it reports never goes beyond what fit here.
constexpr size_t kScratch = 8192;

}  // namespace

extern "C" {

ODBCCVL_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC connection, SQLWCHAR* name, SQLSMALLINT nameLength,
                                             SQLWCHAR* user, SQLSMALLINT userLength, SQLWCHAR* authentication,
                                             SQLSMALLINT authenticationLength) {
  return OnHandle(Dbc(connection), [&] {
    // Declared first, so its lifetime covers converting the arguments and the whole Connect call.
    ScopedWideCall wide;
    // Each wide length, whether a count or SQL_NTS, becomes an explicit UTF-8 byte count. A null
    // argument stays null.
    NarrowArgument n(name, nameLength), u(user, userLength), a(authentication, authenticationLength);
    return Dbc(connection)->Connect(n.data(), n.size(), u.data(), u.size(), a.data(), a.size());
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC connection, SQLHWND window, SQLWCHAR* text,
                                                   SQLSMALLINT textLength, SQLWCHAR* out, SQLSMALLINT outLength,
                                                   SQLSMALLINT* outTextLength, SQLUSMALLINT completion) {
  return OnHandle(Dbc(connection), [&] {
    ScopedWideCall wide;
    NarrowArgument input(text, textLength);
    // The caller's `outLength` counts wide characters and cannot size a narrow buffer, so the
    // narrow connection string is written here first.
    std::string scratch(kScratch, '\0');
    SQLSMALLINT narrowLength = 0;
    const SQLRETURN result =
        Dbc(connection)->DriverConnect(window, input.data(), input.size(),
                                       reinterpret_cast<SQLCHAR*>(scratch.data()),
                                       static_cast<SQLSMALLINT>(kScratch), &narrowLength, completion);
    SQLLEN full = 0;
    // A cut output posts 01004 on the connection. `full` is the completed string's length in wide
    // characters.
    const SQLRETURN widened = Widen(Dbc(connection), result, scratch.c_str(), out, outLength, &full, true);
    // Unlike SQLDescribeColW, the length is stored whatever the result. After a failure it is the
    // initial 0.
    StoreLength(outTextLength, full);
    return widened;
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLErrorW(SQLHENV environment, SQLHDBC connection, SQLHSTMT statement,
                                           SQLWCHAR* sqlState, SQLINTEGER* nativeError, SQLWCHAR* message,
                                           SQLSMALLINT bufferLength, SQLSMALLINT* messageLength) {
  if (!environment && !connection && !statement) return SQL_INVALID_HANDLE;
  return Guarded(nullptr, [&] {
    ScopedWideCall wide;
    // Five SQLSTATE characters plus the terminator, zero-filled before Error writes them.
    SQLCHAR state[6] = {};
    std::string scratch(kScratch, '\0');
    SQLSMALLINT narrowLength = 0;
    const SQLRETURN result =
        CODBCObject::Error(environment, connection, statement, state, nativeError,
                           reinterpret_cast<SQLCHAR*>(scratch.data()), static_cast<SQLSMALLINT>(kScratch),
                           &narrowLength);
    // When no record is left, the message and its length are cleared and `sqlState` is left as it
    // was.
    if (result == SQL_NO_DATA_FOUND) {
      StoreLength(messageLength, 0);
      if (message && bufferLength > 0) message[0] = 0;
      return result;
    }
    // The state is widened into six wide characters, five plus the terminator, and no length is
    // reported for it.
    if (sqlState) ReturnWide(reinterpret_cast<const char*>(state), sqlState, 6, nullptr);
    SQLLEN full = 0;
    // No object is given, so a cut message returns SQL_SUCCESS_WITH_INFO without adding a 01004
    // record to the diagnostics being read.
    const SQLRETURN widened = Widen(nullptr, result, scratch.c_str(), message, bufferLength, &full, false);
    StoreLength(messageLength, full);
    return widened;
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length) {
  return OnHandle(Stmt(statement), [&] {
    ScopedWideCall wide;
    NarrowArgument narrow(text, length);
    // The text goes to Prepare as UTF-8 with its byte length.
    return Stmt(statement)->Prepare(narrow.data(), narrow.length());
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length) {
  return OnHandle(Stmt(statement), [&] {
    // Unlike SQLExecDirect, this runs Prepare and then Execute, so the wide scope can cover the
    // text alone.
    NarrowArgument narrow(text, length);
    SQLRETURN prepared;
    {
      ScopedWideCall wide;  // the statement's text only: its run hands out nothing
      prepared = Stmt(statement)->Prepare(narrow.data(), narrow.length());
    }
    // Any result other than SQL_SUCCESS stops here, SQL_SUCCESS_WITH_INFO included, and is
    // returned without executing.
    if (prepared != SQL_SUCCESS) return prepared;
    return Stmt(statement)->Execute();
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT statement, SQLUSMALLINT column, SQLWCHAR* name,
                                                 SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                                                 SQLSMALLINT* sqlType, SQLULEN* columnSize,
                                                 SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  return OnHandle(Stmt(statement), [&] {
    ScopedWideCall wide;
    std::string scratch(kScratch, '\0');
    SQLSMALLINT narrowLength = 0;
    // `sqlType`, `columnSize`, `decimalDigits` and `nullable` are written directly by the narrow
    // call; only the name goes through scratch.
    const SQLRETURN result = Stmt(statement)->DescribeColumn(column, reinterpret_cast<SQLCHAR*>(scratch.data()),
                                                             static_cast<SQLSMALLINT>(kScratch), &narrowLength,
                                                             sqlType, columnSize, decimalDigits, nullable);
    SQLLEN full = 0;
    const SQLRETURN widened = Widen(Stmt(statement), result, scratch.c_str(), name, bufferLength, &full, true);
    // On failure `nameLength` is left untouched. On success it is the full name's length in wide
    // characters, even when the name was cut.
    if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) StoreLength(nameLength, full);
    return widened;
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT type,
                                                   SQLPOINTER text, SQLSMALLINT textBufferLength,
                                                   SQLSMALLINT* textLength, SQLLEN* number) {
  return OnHandle(Stmt(statement), [&] {
    ScopedWideCall wide;
    // Only these six attribute types are converted. Every other type goes to the narrow call with
    // the caller's own buffer.
    const bool isText = type == SQL_COLUMN_NAME || type == SQL_COLUMN_TYPE_NAME || type == SQL_COLUMN_TABLE_NAME ||
                        type == SQL_COLUMN_OWNER_NAME || type == SQL_COLUMN_QUALIFIER_NAME ||
                        type == SQL_COLUMN_LABEL;
    if (!isText) return Stmt(statement)->ColumnAttributes(column, type, text, textBufferLength, textLength, number);
    std::string scratch(kScratch, '\0');
    SQLSMALLINT narrowLength = 0;
    const SQLRETURN result = Stmt(statement)->ColumnAttributes(column, type, scratch.data(),
                                                               static_cast<SQLSMALLINT>(kScratch), &narrowLength,
                                                               number);
    SQLLEN full = 0;
    const SQLRETURN widened = Widen(Stmt(statement), result, scratch.c_str(), static_cast<SQLWCHAR*>(text),
                                    textBufferLength / 2, &full, true);
    // The full length goes back in bytes: a 12-character name reports 24.
    if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) StoreLength(textLength, full * 2);
    return widened;
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER buffer,
                                             SQLSMALLINT bufferLength, SQLSMALLINT* length) {
  return OnHandle(Dbc(connection), [&] {
    ScopedWideCall wide;
    // IsTextInfo picks the info types that are converted. The others reach GetInfo with the
    // caller's buffer and byte length untouched.
    if (!CODBCConnection::IsTextInfo(type)) return Dbc(connection)->GetInfo(type, buffer, bufferLength, length);
    std::string scratch(kScratch, '\0');
    SQLSMALLINT narrowLength = 0;
    const SQLRETURN result =
        Dbc(connection)->GetInfo(type, scratch.data(), static_cast<SQLSMALLINT>(kScratch), &narrowLength);
    SQLLEN full = 0;
    // As in SQLColAttributesW, the byte length is halved into wide characters, and the full length
    // is doubled back into bytes below.
    const SQLRETURN widened = Widen(Dbc(connection), result, scratch.c_str(), static_cast<SQLWCHAR*>(buffer),
                                    bufferLength / 2, &full, true);
    if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) StoreLength(length, full * 2);
    return widened;
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT statement, SQLWCHAR* qualifier, SQLSMALLINT qualifierLength,
                                            SQLWCHAR* owner, SQLSMALLINT ownerLength, SQLWCHAR* table,
                                            SQLSMALLINT tableLength, SQLWCHAR* type, SQLSMALLINT typeLength) {
  return OnHandle(Stmt(statement), [&] {
    ScopedWideCall wide;
    // A null pattern stays null, so the catalog call can tell an omitted argument from an empty
    // one.
    NarrowArgument q(qualifier, qualifierLength), o(owner, ownerLength), t(table, tableLength), k(type, typeLength);
    return Stmt(statement)->Tables(q.data(), q.size(), o.data(), o.size(), t.data(), t.size(), k.data(), k.size());
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT statement, SQLWCHAR* qualifier, SQLSMALLINT qualifierLength,
                                             SQLWCHAR* owner, SQLSMALLINT ownerLength, SQLWCHAR* table,
                                             SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
  return OnHandle(Stmt(statement), [&] {
    ScopedWideCall wide;
    NarrowArgument q(qualifier, qualifierLength), o(owner, ownerLength), t(table, tableLength),
        c(column, columnLength);
    return Stmt(statement)->Columns(q.data(), q.size(), o.data(), o.size(), t.data(), t.size(), c.data(), c.size());
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT statement, SQLUSMALLINT identifierType,
                                                    SQLWCHAR* qualifier, SQLSMALLINT qualifierLength,
                                                    SQLWCHAR* owner, SQLSMALLINT ownerLength, SQLWCHAR* table,
                                                    SQLSMALLINT tableLength, SQLUSMALLINT scope,
                                                    SQLUSMALLINT nullable) {
  return OnHandle(Stmt(statement), [&] {
    ScopedWideCall wide;
    // The three name texts are converted; the numeric codes pass through.
    NarrowArgument q(qualifier, qualifierLength), o(owner, ownerLength), t(table, tableLength);
    return Stmt(statement)->SpecialColumns(identifierType, q.data(), q.size(), o.data(), o.size(), t.data(), t.size(),
                                           scope, nullable);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT statement, SQLWCHAR* qualifier,
                                                SQLSMALLINT qualifierLength, SQLWCHAR* owner,
                                                SQLSMALLINT ownerLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                                                SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
  return OnHandle(Stmt(statement), [&] {
    ScopedWideCall wide;
    NarrowArgument q(qualifier, qualifierLength), o(owner, ownerLength), t(table, tableLength);
    // Converted as in SQLSpecialColumnsW. `unique` and `accuracy` are passed unchanged.
    return Stmt(statement)->Statistics(q.data(), q.size(), o.data(), o.size(), t.data(), t.size(), unique, accuracy);
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC connection, SQLUSMALLINT option, SQLULEN value) {
  return OnHandle(Dbc(connection), [&] {
    // Only SQL_CURRENT_QUALIFIER is read as a text pointer. Every other option passes through
    // unconverted.
    if (option != SQL_CURRENT_QUALIFIER) return Dbc(connection)->SetOption(option, value);
    ScopedWideCall wide;
    // `value` is read as a null-terminated wide text. `path` outlives the SetOption call, so the
    // pointer it hands over stays valid throughout.
    NarrowArgument path(reinterpret_cast<const SQLWCHAR*>(value), SQL_NTS);
    // A zero `value` makes `path.data()` null, so SetOption then receives 0.
    return Dbc(connection)->SetOption(option, reinterpret_cast<SQLULEN>(path.data()));
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC connection, SQLUSMALLINT option, SQLPOINTER value) {
  return OnHandle(Dbc(connection), [&] {
    if (option != SQL_CURRENT_QUALIFIER) return Dbc(connection)->GetOption(option, value);
    ScopedWideCall wide;
    // Room for the longest narrow text GetOption gives for this option, plus its terminator.
    std::string scratch(CODBCConnection::kMaxOptionText + 1, '\0');
    const SQLRETURN result = Dbc(connection)->GetOption(option, scratch.data());
    if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO)
      ReturnWide(scratch.c_str(), static_cast<SQLWCHAR*>(value), CODBCConnection::kMaxOptionText + 1, nullptr);
    return result;
  });
}

ODBCCVL_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT statement, SQLSMALLINT sqlType) {
  // The type code is a number, so no ScopedWideCall is needed.
  return OnHandle(Stmt(statement), [&] { return Stmt(statement)->GetTypeInfo(sqlType); });
}

}  // extern "C"
