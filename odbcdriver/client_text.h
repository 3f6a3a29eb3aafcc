// How texts cross between the driver and its clients. Database files hold Windows-1252; a client gets
// and gives its narrow texts (SQL_C_CHAR data, statement texts, names, messages) in the connection's
// character set, UTF-8 unless the connection asks for the raw bytes ("CharSet=Windows-1252"), and its
// wide texts (SQL_C_WCHAR data and the ...W entry points) in UTF-16. Every conversion goes through the
// engine's code page (codepage.h).
//
// A wide entry point runs the narrow operation with the connection's character set overridden to UTF-8
// for the current thread (ScopedWideCall) and converts between UTF-8 and UTF-16 at its edge.
#pragma once

#include <string>
#include <string_view>

#include "codepage.h"
#include "odbc_api.h"

namespace corvalin::odbc {

class CODBCConnection;

enum class ClientCharSet { kUtf8, kWindows1252 };

// The character set a "CharSet" value names: "Windows-1252" (also "cp1252", "win1252", "1252", any
// case) keeps the raw bytes; anything else, the empty text included, is UTF-8.
ClientCharSet CharSetOfName(std::string_view name);

// The character set of `connection`'s narrow texts on this thread: UTF-8 inside a wide entry point,
// else the connection's own (UTF-8 without a connection).
ClientCharSet ClientCharSetOf(const CODBCConnection* connection);

// While alive, narrow texts of every connection are UTF-8 on this thread.
class ScopedWideCall {
 public:
  ScopedWideCall();
  ~ScopedWideCall();
  ScopedWideCall(const ScopedWideCall&) = delete;
  ScopedWideCall& operator=(const ScopedWideCall&) = delete;

 private:
  bool previous_;
};

// A text the client sent, as Windows-1252 (a narrow text that is not valid UTF-8 is taken for
// Windows-1252 bytes whatever the character set). A character the code page has no form for becomes a marker
// byte that the text does not otherwise hold (one of the five bytes Windows-1252 leaves undefined), and
// *lost (when given) receives the first such character (0 when there is none); *marker the marker.
std::string ClientToCp1252(std::string_view text, ClientCharSet charSet, char32_t* lost = nullptr,
                           char* marker = nullptr);
std::string WideToCp1252(std::u16string_view text, char32_t* lost = nullptr, char* marker = nullptr);

// A folder or file name the client sent, as the file system's UTF-8.
std::string ClientToFileName(std::string_view text, ClientCharSet charSet);

// A wide text argument: a null pointer or a length of 0 gives the empty text, a negative length
// (SQL_NTS) means up to the NUL character, any other length counts characters.
std::u16string WideArgument(const SQLWCHAR* text, SQLINTEGER length);

// The wide counterpart of TextArgument for the narrow operations: the text as UTF-8.
std::string WideArgumentUtf8(const SQLWCHAR* text, SQLINTEGER length);

// Hands a converted text (UTF-8 when `unit` is 1, UTF-16 bytes when 2) out in pieces as SQLGetData
// does: `offset` counts the bytes already handed out and advances; a piece fills the buffer up to a
// terminating NUL of `unit` bytes (whole units; a character may go out in two pieces, which the client
// joins); the indicator receives the bytes still to come. 0 done, 1 cut (more remain).
int CopyClientText(std::string_view bytes, int unit, SQLLEN* offset, SQLPOINTER buffer, SQLLEN bufferLength,
                   SQLLEN* indicator);

// Hands a UTF-8 text to a wide buffer of `bufferCharacters` characters (NUL included); the full length in
// characters goes to *length. True when it was cut.
bool ReturnWide(std::string_view utf8, SQLWCHAR* buffer, SQLLEN bufferCharacters, SQLLEN* length);

}  // namespace corvalin::odbc
