// CODBCObject: the base of every handle the driver hands out (environment, connection, statement) and of
// every result set. It keeps the object's queue of pending diagnostics and the two helpers every driver
// call uses to answer an application: PostError queues a diagnostic, ReturnString hands a text to an
// application buffer under the ODBC truncation rules. SQLError and SQLTransact are its static operations.
//
// Threads: one handle and the objects it owns are used by one thread at a time, but an environment is
// shared by the connections of several threads, so the diagnostic queue takes a lock of its own.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "odbc_api.h"

namespace corvalin::odbc {

// One pending diagnostic. The native error is always 0; the message is the formatted text of a string
// table entry, without the prefix of string 6, at most kMaxMessageLength characters.
struct Diagnostic {
  static constexpr size_t kMaxMessageLength = 255;
  SQLINTEGER nativeError = 0;
  char sqlState[6] = {};
  std::string message;
};

// Where a call stores the full length of a text it hands out: the applications' length variables come in
// three widths. A null pointer stores nothing; a length too large for the variable stores its maximum.
class LengthOut {
 public:
  LengthOut() = default;
  LengthOut(std::nullptr_t) {}
  LengthOut(SQLSMALLINT* p) : small_(p) {}
  LengthOut(SQLINTEGER* p) : integer_(p) {}
  LengthOut(SQLLEN* p) : wide_(p) {}

  void Store(size_t length) const;
  bool IsNull() const { return !small_ && !integer_ && !wide_; }

 private:
  SQLSMALLINT* small_ = nullptr;
  SQLINTEGER* integer_ = nullptr;
  SQLLEN* wide_ = nullptr;
};

// A text argument of an ODBC call: a null pointer or a length of 0 gives the empty text, a negative
// length (SQL_NTS) means the text ends at its NUL, any other length counts bytes. The length is taken
// whole at the width the call passes it.
std::string TextArgument(const SQLCHAR* text, SQLINTEGER length);

class CODBCConnection;

class CODBCObject {
 public:
  CODBCObject() = default;
  virtual ~CODBCObject();

  CODBCObject(const CODBCObject&) = delete;
  CODBCObject& operator=(const CODBCObject&) = delete;

  // Ends a transaction of the given type. The driver has none: every change is on disk when its statement
  // returns. Clears the diagnostics, then SQL_SUCCESS for SQL_COMMIT, else HYC00 (10000) and SQL_ERROR.
  virtual SQLRETURN EndTransaction(SQLUSMALLINT type);

  // Hands out the oldest pending diagnostic and removes it: the SQLSTATE (5 characters and a NUL) and the
  // native error when their variables are given, and the message behind the prefix of string 6 through
  // ReturnString without a truncation diagnostic. SQL_NO_DATA_FOUND, touching nothing, when none is
  // pending.
  virtual SQLRETURN NextError(SQLCHAR* sqlState, SQLINTEGER* nativeError, SQLCHAR* message,
                              SQLSMALLINT bufferLength, SQLSMALLINT* messageLength);

  // Drops every pending diagnostic.
  virtual void ClearErrors();

  // Queues a diagnostic: string `messageNumber` of the string table is the printf format for the
  // arguments (const char* for "%s", int for "%d"); the text is cut to 255 characters. Returns the code
  // that goes with the state: SQL_SUCCESS_WITH_INFO for a warning (class "01"), SQL_ERROR otherwise.
  SQLRETURN PostError(const char* sqlState, int messageNumber, ...);
  // Puts `prefix` before the message of the diagnostic posted last (cut to the longest message): false
  // when none is pending.
  bool PrefixLastError(const std::string& prefix);

  // Hands `text` to an application buffer. The full length goes to `length` when given. When `buffer` is
  // given and `bufferLength` is positive, at most bufferLength - 1 bytes of the text arrive, followed by a
  // NUL. SQL_SUCCESS_WITH_INFO when bytes were not delivered (a positive buffer length not greater than
  // the text's length, or a buffer length of 0 or less for a text that is not empty), with 01004 (10009)
  // posted when `postTruncation` is set; SQL_SUCCESS otherwise.
  SQLRETURN ReturnString(std::string_view text, SQLPOINTER buffer, SQLLEN bufferLength, LengthOut length,
                         bool postTruncation);

  // ReturnString of a Windows-1252 text (a name, a message) in the client's character set for this
  // call (ClientCharSetOf the object's connection); a cut never splits a UTF-8 character.
  SQLRETURN ReturnClientString(std::string_view cp1252, SQLPOINTER buffer, SQLLEN bufferLength, LengthOut length,
                               bool postTruncation);
  // The same of a UTF-8 text (a file's path as the file system spells it).
  SQLRETURN ReturnUtf8ClientString(std::string_view utf8, SQLPOINTER buffer, SQLLEN bufferLength, LengthOut length,
                                   bool postTruncation);

  // The connection whose character set the object's texts go out in (null for the environment).
  virtual const CODBCConnection* TextConnection() const { return nullptr; }

  // The number of pending diagnostics of this object alone.
  size_t PendingErrorCount() const;

  // SQLError: one diagnostic from the statement, else the connection, else the environment (null handles
  // skipped). With none pending anywhere: an empty message and length 0 when given, the SQLSTATE and
  // native error untouched, and SQL_NO_DATA_FOUND.
  static SQLRETURN Error(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* sqlState, SQLINTEGER* nativeError,
                         SQLCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* messageLength);

  // SQLTransact: EndTransaction of the connection when given, else of the environment; with neither,
  // SQL_INVALID_HANDLE.
  static SQLRETURN Transact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT type);

 private:
  mutable std::mutex errorsMutex_;
  std::deque<Diagnostic> errors_;  // oldest first
};

}  // namespace corvalin::odbc
