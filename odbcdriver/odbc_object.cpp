// Diagnostics, returned texts and transactions of every driver object.
#include "odbc_object.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "connection.h"
#include "environment.h"
#include "statement.h"
#include "client_text.h"
#include "string_table.h"

namespace corvalin::odbc {

namespace {

// Saturates rather than wraps: a length of 40000 stored as SQLSMALLINT (maximum 32767) becomes
// 32767, never a negative value.
template <typename T>
T ClampLength(size_t length) {
  constexpr auto kMax = static_cast<size_t>(std::numeric_limits<T>::max());
  return static_cast<T>(std::min(length, kMax));
}

}  // namespace

// Each constructor sets at most one pointer, so at most one of these stores happens; a default or
// null LengthOut stores nothing.
void LengthOut::Store(size_t length) const {
  if (small_) *small_ = ClampLength<SQLSMALLINT>(length);
  if (integer_) *integer_ = ClampLength<SQLINTEGER>(length);
  if (wide_) *wide_ = ClampLength<SQLLEN>(length);
}

std::string TextArgument(const SQLCHAR* text, SQLINTEGER length) {
  // A length of 0 gives the empty text even for a non-null pointer, before the negative
  // (NUL-terminated) case is looked at.
  if (!text || length == 0) return std::string();
  const char* chars = reinterpret_cast<const char*>(text);
  if (length < 0) return std::string(chars);
  return std::string(chars, static_cast<size_t>(length));
}

CODBCObject::~CODBCObject() = default;

SQLRETURN CODBCObject::EndTransaction(SQLUSMALLINT type) {
  // Clearing first means leftover diagnostics of an earlier call are never handed out by SQLError
  // after this one.
  ClearErrors();
  if (type == SQL_COMMIT) return SQL_SUCCESS;
  return PostError("HYC00", kMsgOnlyCommit);
}

SQLRETURN CODBCObject::NextError(SQLCHAR* sqlState, SQLINTEGER* nativeError, SQLCHAR* message,
                                 SQLSMALLINT bufferLength, SQLSMALLINT* messageLength) {
  Diagnostic diagnostic;
  {
    // The diagnostic is moved out under the lock and formatted after it is released, so the lock
    // is never held while the application's buffers are written.
    std::lock_guard<std::mutex> lock(errorsMutex_);
    if (errors_.empty()) return SQL_NO_DATA_FOUND;
    diagnostic = std::move(errors_.front());
    errors_.pop_front();
  }
  // Six bytes: the five state characters and the NUL that PostError's "%.5s" always leaves inside
  // the 6-byte array.
  if (sqlState) std::memcpy(sqlState, diagnostic.sqlState, 6);
  if (nativeError) *nativeError = diagnostic.nativeError;
  std::string full = DriverString(kStrMessagePrefix);
  full += diagnostic.message;
  // Truncation is not posted here: doing so would queue a new diagnostic while the queue is being
  // drained.
  return ReturnClientString(full, message, bufferLength, messageLength, false);
}

void CODBCObject::ClearErrors() {
  std::lock_guard<std::mutex> lock(errorsMutex_);
  errors_.clear();
}

SQLRETURN CODBCObject::PostError(const char* sqlState, int messageNumber, ...) {
  Diagnostic diagnostic;
  std::snprintf(diagnostic.sqlState, sizeof diagnostic.sqlState, "%.5s", sqlState);
  const char* format = DriverString(messageNumber);
  if (format) {
    // vsnprintf keeps at most 999 characters plus a NUL; strnlen then takes at most the first 255
    // of them.
    char text[1000];
    va_list args;
    va_start(args, messageNumber);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    diagnostic.message.assign(text, strnlen(text, Diagnostic::kMaxMessageLength));
  }
  {
    std::lock_guard<std::mutex> lock(errorsMutex_);
    errors_.push_back(std::move(diagnostic));
  }
  // Only class "01" counts as a warning: "01004" gives SQL_SUCCESS_WITH_INFO, "HY000" gives
  // SQL_ERROR.
  return std::strncmp(sqlState, "01", 2) == 0 ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

bool CODBCObject::PrefixLastError(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(errorsMutex_);
  if (errors_.empty()) return false;
  std::string& message = errors_.back().message;
  message = prefix + message;
  // The cut comes after prefixing, so a long prefix pushes the end of the original message off.
  if (message.size() > Diagnostic::kMaxMessageLength) message.resize(Diagnostic::kMaxMessageLength);
  return true;
}

SQLRETURN CODBCObject::ReturnString(std::string_view text, SQLPOINTER buffer, SQLLEN bufferLength,
                                    LengthOut length, bool postTruncation) {
  // The full length is stored before any copy, so the application learns the size it needs even
  // when the text is cut.
  length.Store(text.size());
  if (buffer && bufferLength > 0) {
    // Texts are single-byte (Windows-1252), so a cut never splits a character.
    size_t copied = std::min(text.size(), static_cast<size_t>(bufferLength - 1));
    char* out = static_cast<char*>(buffer);
    std::memcpy(out, text.data(), copied);
    out[copied] = '\0';
  }
  // "abcdef" with bufferLength 4 copies "abc" plus a NUL and counts as cut (4 <= 6); with
  // bufferLength 7 it arrives whole.
  bool cut = bufferLength > 0 ? static_cast<size_t>(bufferLength) <= text.size() : !text.empty();
  if (!cut) return SQL_SUCCESS;
  if (postTruncation) PostError("01004", kMsgTruncated);
  return SQL_SUCCESS_WITH_INFO;
}

SQLRETURN CODBCObject::ReturnClientString(std::string_view cp1252, SQLPOINTER buffer, SQLLEN bufferLength,
                                          LengthOut length, bool postTruncation) {
  // An ASCII text has the same bytes in both character sets, so it needs no conversion.
  if (ClientCharSetOf(TextConnection()) == ClientCharSet::kWindows1252 || IsAscii(cp1252))
    return ReturnString(cp1252, buffer, bufferLength, length, postTruncation);
  return ReturnUtf8ClientString(Cp1252ToUtf8(cp1252), buffer, bufferLength, length, postTruncation);
}

SQLRETURN CODBCObject::ReturnUtf8ClientString(std::string_view text, SQLPOINTER buffer, SQLLEN bufferLength,
                                              LengthOut length, bool postTruncation) {
  if (ClientCharSetOf(TextConnection()) == ClientCharSet::kWindows1252 && !IsAscii(text))
    return ReturnString(Utf8ToCp1252(text), buffer, bufferLength, length, postTruncation);
  const SQLRETURN result = ReturnString(text, buffer, bufferLength, length, postTruncation);
  // SQL_SUCCESS_WITH_INFO here means bufferLength <= text.size(), so index bufferLength - 1 lies
  // inside the text.
  if (result == SQL_SUCCESS_WITH_INFO && buffer && bufferLength > 0) {
    // The cut fell inside a character: end before it.
    auto* out = static_cast<char*>(buffer);
    size_t end = static_cast<size_t>(bufferLength - 1);
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    out[end] = '\0';
  }
  return result;
}

size_t CODBCObject::PendingErrorCount() const {
  std::lock_guard<std::mutex> lock(errorsMutex_);
  return errors_.size();
}

SQLRETURN CODBCObject::Error(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* sqlState,
                             SQLINTEGER* nativeError, SQLCHAR* message, SQLSMALLINT bufferLength,
                             SQLSMALLINT* messageLength) {
  // The statement is asked first, then the connection, then the environment; each handle is cast
  // through its concrete type.
  CODBCObject* sources[] = {
      stmt ? static_cast<CODBCObject*>(static_cast<CODBCStatement*>(stmt)) : nullptr,
      dbc ? static_cast<CODBCObject*>(static_cast<CODBCConnection*>(dbc)) : nullptr,
      env ? static_cast<CODBCObject*>(static_cast<CODBCEnvironment*>(env)) : nullptr,
  };
  for (CODBCObject* source : sources) {
    if (!source) continue;
    // The first source with anything pending answers, so a call returns one diagnostic at most.
    SQLRETURN rc = source->NextError(sqlState, nativeError, message, bufferLength, messageLength);
    if (rc != SQL_NO_DATA_FOUND) return rc;
  }
  if (messageLength) *messageLength = 0;
  if (message && bufferLength > 0) message[0] = '\0';
  return SQL_NO_DATA_FOUND;
}

SQLRETURN CODBCObject::Transact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT type) {
  // With both handles given, only the connection ends its transaction.
  if (dbc) return static_cast<CODBCConnection*>(dbc)->EndTransaction(type);
  if (env) return static_cast<CODBCEnvironment*>(env)->EndTransaction(type);
  return SQL_INVALID_HANDLE;
}

}  // namespace corvalin::odbc
