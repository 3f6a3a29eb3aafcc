// SQLGetInfo: what the driver says about itself. It presents itself as an ODBC 2.10 driver of API level 1
// and minimum SQL grammar, without transactions, procedures, outer joins or scrollable cursors; a
// qualifier is a folder ("directory") and a table is a database file ("file").
#include <cstring>

#include "connection.h"
#include "string_table.h"

namespace corvalin::odbc {

namespace {

// The kind of answer one info type gets: FindInfoAnswer picks it, and GetInfo turns it into the
// client's bytes.
enum class InfoKind {
  Refused,          // HYC00
  Text,             // a fixed text
  DataSourceName,   // the connection's DSN
  DatabaseName,     // the connection's DefaultPath
  ReadOnly,         // "Y" when ReadOnly is exactly "Y", else "N"
  Small,            // a 16-bit number
  Integer,          // a 32-bit number
};

// One info type's answer. `text` is used only by Text and `number` only by Small and Integer; the
// default-made value is a Refused answer.
struct InfoAnswer {
  InfoKind kind = InfoKind::Refused;
  const char* text = "";
  SQLUINTEGER number = 0;
};

constexpr SQLUSMALLINT kOuterJoinCapabilities201 = 65003;  // SQL_OJ_CAPABILITIES under ODBC 2.01

// The blank and the 32 ASCII punctuation characters in code order.
constexpr const char* kSpecialCharacters = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

InfoAnswer Text(const char* text) { return {InfoKind::Text, text, 0}; }
InfoAnswer Small(SQLUINTEGER n) { return {InfoKind::Small, "", n}; }
InfoAnswer Integer(SQLUINTEGER n) { return {InfoKind::Integer, "", n}; }

// Maps an info type to its answer. A type that is neither listed nor inside the conversion range
// below gets the default Refused answer, which GetInfo reports as HYC00.
InfoAnswer FindInfoAnswer(SQLUSMALLINT type) {
  switch (type) {
    // These three kinds are read from the connection's attributes when GetInfo runs, so they
    // follow the last connect rather than a fixed text.
    case SQL_DATA_SOURCE_NAME: return {InfoKind::DataSourceName};
    case SQL_DRIVER_NAME: return Text("libodbccvl.so");
    case SQL_DATABASE_NAME: return {InfoKind::DatabaseName};
    case SQL_DBMS_NAME: return Text("Corvalin");
    case SQL_DBMS_VER: return Text("01.00");
    case SQL_DRIVER_ODBC_VER: return Text("02.10");
    case SQL_ACCESSIBLE_TABLES: return Text("Y");
    case SQL_DATA_SOURCE_READ_ONLY: return {InfoKind::ReadOnly};

    // Features the driver lacks answer the text "N".
    case SQL_ROW_UPDATES:
    case SQL_ACCESSIBLE_PROCEDURES:
    case SQL_PROCEDURES:
    case SQL_EXPRESSIONS_IN_ORDERBY:
    case SQL_MULT_RESULT_SETS:
    case SQL_MULTIPLE_ACTIVE_TXN:
    case SQL_OUTER_JOINS:
    case SQL_COLUMN_ALIAS:
    case SQL_ORDER_BY_COLUMNS_IN_SELECT:
    case SQL_NEED_LONG_DATA_LEN:
    case SQL_LIKE_ESCAPE_CLAUSE:
      return Text("N");

    case SQL_SERVER_NAME:
    case SQL_PROCEDURE_TERM:
    case SQL_KEYWORDS:
      return Text("");

    case SQL_SEARCH_PATTERN_ESCAPE:
    case SQL_QUALIFIER_NAME_SEPARATOR:
      return Text("\\");
    case SQL_IDENTIFIER_QUOTE_CHAR: return Text("\"");
    case SQL_QUALIFIER_TERM: return Text("directory");
    case SQL_TABLE_TERM: return Text("file");
    case SQL_SPECIAL_CHARACTERS: return Text(kSpecialCharacters);

    // These types are answered as 16-bit values, here 0.
    case SQL_ACTIVE_CONNECTIONS:
    case SQL_ACTIVE_STATEMENTS:
    case SQL_ODBC_SQL_CONFORMANCE:
    case SQL_CONCAT_NULL_BEHAVIOR:
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN:
    case SQL_MAX_OWNER_NAME_LEN:
    case SQL_MAX_PROCEDURE_NAME_LEN:
    case SQL_MAX_TABLE_NAME_LEN:
    case SQL_TXN_CAPABLE:
    case SQL_GROUP_BY:
    case SQL_MAX_COLUMNS_IN_GROUP_BY:
    case SQL_MAX_COLUMNS_IN_INDEX:
    case SQL_MAX_COLUMNS_IN_ORDER_BY:
    case SQL_MAX_COLUMNS_IN_SELECT:
    case SQL_MAX_COLUMNS_IN_TABLE:
    case SQL_MAX_TABLES_IN_SELECT:
    case SQL_MAX_USER_NAME_LEN:
      return Small(0);

    // The small numbers below are fixed 16-bit answers; each fits SQLUSMALLINT, so the narrowing
    // in GetInfo loses nothing.
    case SQL_ODBC_API_CONFORMANCE:
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
    case SQL_NON_NULLABLE_COLUMNS:
    case SQL_FILE_USAGE:
    case SQL_NULL_COLLATION:
    case SQL_QUALIFIER_LOCATION:
      return Small(1);
    case SQL_CORRELATION_NAME: return Small(2);
    case SQL_IDENTIFIER_CASE:
    case SQL_QUOTED_IDENTIFIER_CASE:
      return Small(4);

    // These types are answered with a 32-bit 0.
    case SQL_FETCH_DIRECTION:
    case SQL_DEFAULT_TXN_ISOLATION:
    case SQL_SCROLL_CONCURRENCY:
    case SQL_SCROLL_OPTIONS:
    case SQL_LOCK_TYPES:
    case SQL_POS_OPERATIONS:
    case SQL_POSITIONED_STATEMENTS:
    case SQL_BOOKMARK_PERSISTENCE:
    case SQL_STATIC_SENSITIVITY:
    case SQL_ALTER_TABLE:
    case SQL_SUBQUERIES:
    case SQL_MAX_INDEX_SIZE:
    case SQL_MAX_ROW_SIZE:
    case SQL_MAX_STATEMENT_LEN:
    case SQL_MAX_CHAR_LITERAL_LEN:
    case SQL_TIMEDATE_ADD_INTERVALS:
    case SQL_TIMEDATE_DIFF_INTERVALS:
    case SQL_MAX_BINARY_LITERAL_LEN:
    case SQL_OJ_CAPABILITIES:
    case kOuterJoinCapabilities201:
    // No statement takes an owner (schema) name; clients that list tables ask (LibreOffice Base).
    case SQL_OWNER_USAGE:
      return Integer(0);
    case SQL_QUALIFIER_USAGE: return Integer(1);
    case SQL_ODBC_INTERFACE_CONFORMANCE: return Integer(2);
    case SQL_GETDATA_EXTENSIONS: return Integer(11);
    default:
      break;
  }
  // SQL_CONVERT_FUNCTIONS through SQL_TIMEDATE_FUNCTIONS (48-52) and every SQL_CONVERT_ type (53-71).
  if (type >= SQL_CONVERT_FUNCTIONS && type <= SQL_CONVERT_LONGVARBINARY) return Integer(0);
  // Every other type is refused.
  return {};
}

}  // namespace

// Exactly the four kinds that GetInfo answers through ReturnString; Small, Integer and Refused are
// not texts.
bool CODBCConnection::IsTextInfo(SQLUSMALLINT type) {
  const InfoKind kind = FindInfoAnswer(type).kind;
  return kind == InfoKind::Text || kind == InfoKind::DataSourceName || kind == InfoKind::DatabaseName ||
         kind == InfoKind::ReadOnly;
}

SQLRETURN CODBCConnection::GetInfo(SQLUSMALLINT type, SQLPOINTER buffer, SQLSMALLINT bufferLength,
                                   SQLSMALLINT* length) {
  // Earlier diagnostics go first, so after this call only its own error, if any, remains.
  ClearErrors();
  InfoAnswer answer = FindInfoAnswer(type);
  switch (answer.kind) {
    case InfoKind::Refused:
      return PostError("HYC00", kMsgNotImplemented);
    case InfoKind::Text:
      return ReturnString(answer.text, buffer, bufferLength, length, true);
    case InfoKind::DataSourceName:
      return ReturnString(attributes_.Value("DSN"), buffer, bufferLength, length, true);
    case InfoKind::DatabaseName:
      return ReturnString(attributes_.Value("DefaultPath"), buffer, bufferLength, length, true);
    case InfoKind::ReadOnly:
      // Only an exact "Y" answers "Y": a ReadOnly of "y" answers "N" here.
      return ReturnString(attributes_.Value("ReadOnly") == "Y" ? "Y" : "N", buffer, bufferLength, length,
                          true);
    case InfoKind::Small: {
      // bufferLength is not consulted for numbers: the client's buffer must hold the 2 bytes. With
      // a null buffer the length is still reported.
      SQLUSMALLINT value = static_cast<SQLUSMALLINT>(answer.number);
      if (buffer) std::memcpy(buffer, &value, sizeof value);
      if (length) *length = sizeof value;
      return SQL_SUCCESS;
    }
    case InfoKind::Integer: {
      // The same as Small but with 4 bytes; *length becomes 4.
      SQLUINTEGER value = answer.number;
      if (buffer) std::memcpy(buffer, &value, sizeof value);
      if (length) *length = sizeof value;
      return SQL_SUCCESS;
    }
  }
  // Reached only for a kind outside the listed ones, which FindInfoAnswer never returns.
  return SQL_ERROR;
}

}  // namespace corvalin::odbc
