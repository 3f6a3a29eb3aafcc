// The converter's connections, diagnostics, catalogue reads, identifier quoting and database-file checks.
#include "odbc_converter.h"

#include "codepage.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "corvalin_pdb.h"
#include "encryption.h"
#include "exchange_options.h"
#include "file_checks.h"
#include "odbc_handles.h"
#include "record_stream.h"
#include "text_case.h"

namespace corvalin::exchange {

namespace {

SQLCHAR* Text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A value of a connection string: as it is, unless it holds what would end it or start another pair
// (';', braces, blanks at its ends); then between braces, a closing brace doubled.
std::string ConnectionValue(const std::string& value) {
  const bool plain = value.find_first_of(";{}") == std::string::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

// The value after `key` (case-sensitive) in a completed connection string, up to the next ';' or the
// end; a braced value runs to its closing brace (a doubled one is part of it). False when absent.
bool ConnectionPart(std::string_view completed, std::string_view key, std::string* value, size_t* start,
                    size_t* end) {
  size_t at = completed.find(key);
  if (at == std::string_view::npos) return false;
  size_t p = at + key.size();
  std::string v;
  if (p < completed.size() && completed[p] == '{') {
    size_t q = p + 1;
    for (; q < completed.size(); ++q) {
      if (completed[q] == '}') {
        if (q + 1 < completed.size() && completed[q + 1] == '}') {
          v += '}';
          ++q;
          continue;
        }
        break;
      }
      v += completed[q];
    }
    p = std::min(q + 1, completed.size());
  } else {
    size_t q = completed.find(';', p);
    if (q == std::string_view::npos) q = completed.size();
    v.assign(completed.substr(p, q - p));
    p = q;
  }
  if (value) *value = v;
  if (start) *start = at;
  if (end) *end = p;
  return true;
}

// A fetched character column: its text cut to the returned length.
std::string FetchedText(const char* buffer, SQLLEN length, size_t size) {
  if (length == SQL_NULL_DATA || length < 0) return {};
  return std::string(buffer, std::min(static_cast<size_t>(length), strnlen(buffer, size)));
}

}  // namespace

int32_t DbmsKindOf(std::string_view dbmsName, bool nameRead, std::string_view connectionInfo) {
  int32_t kind = kDbmsOther;
  if (nameRead) {
    const std::string name = Lowered(dbmsName);
    static const std::pair<const char*, int32_t> kNames[] = {
        {"sql server", kDbmsSqlServer}, {"mysql", kDbmsMySql},          {"access", kDbmsAccess},
        {"sybase sql anywhere", kDbmsSybase}, {"filemaker pro", kDbmsFileMaker}, {"oracle", kDbmsOracle}};
    for (const auto& [text, k] : kNames)
      if (name.find(text) != std::string::npos) {
        kind = k;
        break;
      }
  }
  if (kind == kDbmsOther && connectionInfo.find("DBQ=") != std::string_view::npos &&
      ContainsIgnoringCase(connectionInfo, ".mdb"))
    kind = kDbmsAccess;
  return kind;
}

DatabaseResult OpenJudged(CorvalinPDB& db) {
  RecordStream stream;
  DatabaseResult result = stream.Open(db);
  if (!result.ok) return result;
  if (db.GetInfo().passwordCheckPresent) return db.Open(0);
  if (!stream.Walk([](uint32_t, const uint8_t*, uint32_t, uint8_t, const uint8_t*) { return true; })) {
    db.Clear();
    return stream.Refused();
  }
  for (std::string& sentence : stream.LeftOutWarnings()) result.warnings.push_back(std::move(sentence));
  return result;
}

bool DatabaseFileOpens(const std::string& path) {
  CorvalinPDB db(path.c_str());
  db.SetQuiet(1);
  const bool opened = OpenJudged(db).ok;
  db.Clear();
  return opened;
}

std::string NewDatabaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = LowerAscii(slash == std::string::npos ? path : path.substr(slash + 1));
  const size_t at = name.find(".pdb");
  if (at != std::string::npos) name.erase(at, 4);
  return name;
}

// ---- State ----

void OdbcConverter::SetOptions(const std::string& userId, const std::string& password,
                               const std::string& decryptPassword, bool doubleQuotes) {
  userId_ = userId;
  password_ = password;
  decryptPassword_ = decryptPassword;
  quote_ = doubleQuotes ? '"' : '`';
}

void OdbcConverter::GetOptions(std::string* userId, std::string* password, std::string* decryptPassword,
                               bool* doubleQuotes) const {
  if (userId) *userId = userId_;
  if (password) *password = password_;
  if (decryptPassword) *decryptPassword = decryptPassword_;
  if (doubleQuotes) *doubleQuotes = quote_ == '"';
}

// ---- Connections ----

std::string OdbcConverter::BuildConnectionString(const std::string& source) {
  if (source != source_) {
    connectionInfo_.clear();
    source_ = source;
  }
  std::string text;
  if (!connectionInfo_.empty()) {
    text = connectionInfo_;
  } else if (!source_.empty()) {
    if (ContainsIgnoringCase(source_, ".mdb"))
      text = "Driver={Microsoft Access Driver (*.mdb)};DBQ=" + ConnectionValue(source_) + ";";
    else if (ContainsIgnoringCase(source_, ".accdb"))
      text = "Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=" + ConnectionValue(source_) + ";";
    else
      text = "DSN=" + ConnectionValue(source_) + ";";
  }
  if (!userId_.empty()) text += "UID=" + ConnectionValue(userId_) + ";";
  if (!password_.empty()) text += "PWD=" + ConnectionValue(password_) + ";";
  if (kind_ == kDbmsOracle) text += "DBA=W;";
  return text;
}

void OdbcConverter::HarvestConnectionString(std::string_view completed) {
  connectionInfo_.clear();
  for (const char* key : {"DSN=", "Driver=", "DBQ="}) {
    size_t start = 0, end = 0;
    if (ConnectionPart(completed, key, nullptr, &start, &end)) {
      connectionInfo_.append(completed.substr(start, end - start));
      connectionInfo_ += ';';
    }
  }
  std::string value;
  if (ConnectionPart(completed, "UID=", &value, nullptr, nullptr)) userId_ = value;
  if (ConnectionPart(completed, "PWD=", &value, nullptr, nullptr)) password_ = value;
}

int OdbcConverter::Connect(SQLHENV* env, SQLHDBC* dbc, const std::string& source) {
  *env = nullptr;
  *dbc = nullptr;
  if (source.size() > SQL_MAX_DSN_LENGTH) {
    error_ = "The data source name \"" + source + "\" is longer than " + std::to_string(SQL_MAX_DSN_LENGTH) +
             " characters; unixODBC connects only to shorter names. Rename the data source (odbc.ini or odbcinst).";
    return kResultNoConnection;
  }
  const std::string text = BuildConnectionString(source);
  if (!SQL_SUCCEEDED(SQLAllocEnv(env))) {
    *env = nullptr;
    error_ = "The ODBC driver manager could not make an environment.";
    return kResultNoConnection;
  }
  if (!SQL_SUCCEEDED(SQLAllocConnect(*env, dbc))) {
    RecordDiagnostics(*env, SQL_HANDLE_ENV);
    SQLFreeEnv(*env);
    *env = nullptr;
    *dbc = nullptr;
    return kResultNoConnection;
  }
  // Never a prompt: a quiet run has nobody to answer it, and a missing value fails with the driver's text.
  std::vector<SQLCHAR> completed(8192);
  SQLSMALLINT completedLength = 0;
  const SQLRETURN rc = SQLDriverConnect(*dbc, nullptr, Text(text), SQL_NTS, completed.data(),
                                        static_cast<SQLSMALLINT>(completed.size()), &completedLength,
                                        SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    RecordDiagnostics(*dbc, SQL_HANDLE_DBC);
    if (error_.empty()) error_ = "No connection to the data source \"" + source + "\".";
    SQLFreeConnect(*dbc);
    SQLFreeEnv(*env);
    *env = nullptr;
    *dbc = nullptr;
    return kResultNoConnection;
  }

  // The kind of DBMS, from its name.
  kind_ = kDbmsOther;
  SQLSMALLINT nameLength = 0;
  SQLGetInfo(*dbc, SQL_DBMS_NAME, nullptr, 0, &nameLength);
  std::vector<char> name(nameLength > 0 ? static_cast<size_t>(nameLength) + 1 : 512, '\0');
  const bool nameRead = SQLGetInfo(*dbc, SQL_DBMS_NAME, name.data(), static_cast<SQLSMALLINT>(name.size()),
                                   &nameLength) == SQL_SUCCESS;
  const std::string completedText(reinterpret_cast<char*>(completed.data()),
                                  strnlen(reinterpret_cast<char*>(completed.data()), completed.size()));
  HarvestConnectionString(completedText);
  kind_ = DbmsKindOf(nameRead ? std::string_view(name.data(), strnlen(name.data(), name.size())) : std::string_view(),
                     nameRead, connectionInfo_);
  if (forcedKind_ >= 0) kind_ = forcedKind_;
  SQLSetConnectOption(*dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
  ProbeSourceTexts(*dbc);
  // SQLite's driver names its switch in the completed text; a value it reads as on begins with one of
  // "Yy123456789Tt".
  std::string dayNumbers;
  datesAsText_ = readsStoredBytes_ && ConnectionPart(completedText, "JDConv=", &dayNumbers, nullptr, nullptr) &&
                 (dayNumbers.empty() || !std::strchr("Yy123456789Tt", dayNumbers[0]));
  return kResultDone;
}

void OdbcConverter::ProbeSourceTexts(SQLHDBC dbc) {
  // Wide texts: a type name of the source's type list read as SQL_C_WCHAR.
  wide_ = false;
  {
    Statement stmt(dbc);
    SQLWCHAR name[130] = {};
    SQLLEN length = 0;
    wide_ = stmt && SQL_SUCCEEDED(SQLGetTypeInfo(stmt.get(), SQL_ALL_TYPES)) && SQL_SUCCEEDED(SQLFetch(stmt.get())) &&
            SQL_SUCCEEDED(SQLGetData(stmt.get(), 1, SQL_C_WCHAR, name, sizeof name, &length));
  }
  narrowUtf8_ = wide_;
  narrowLatin1_ = false;
  char dbms[64] = {};
  SQLSMALLINT dbmsLength = 0;
  SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength);
  readsStoredBytes_ = Lowered(dbms) == "sqlite";
  guidsAsValues_ = Lowered(dbms) == "postgresql";
  typelessColumns_ = readsStoredBytes_;
  if (readsStoredBytes_) narrowUtf8_ = true;  // what a UTF-8 program wrote; other bytes are read as Windows-1252
  if (!wide_ && Lowered(dbms) == "postgresql") {
    // A narrow-only PostgreSQL driver speaks the connection's client_encoding.
    Statement stmt(dbc);
    char encoding[64] = {};
    SQLLEN length = 0;
    if (stmt && SQL_SUCCEEDED(SQLExecDirect(stmt.get(), Text("SHOW client_encoding"), SQL_NTS)) &&
        SQL_SUCCEEDED(SQLFetch(stmt.get())) &&
        SQL_SUCCEEDED(SQLGetData(stmt.get(), 1, SQL_C_CHAR, encoding, sizeof encoding, &length)))
    {
      const std::string name = Lowered(FetchedText(encoding, length, sizeof encoding));
      narrowUtf8_ = name == "utf8";
      narrowLatin1_ = name == "latin1" || name == "iso_8859_1" || name == "iso88591";
    }
  }
}

std::string OdbcConverter::SourceName(std::string_view bytes) {
  if (IsAscii(bytes) || IsValidUtf8(bytes)) return std::string(bytes);
  return Cp1252ToUtf8(bytes);
}

std::string OdbcConverter::NarrowSourceText(std::string_view bytes, const std::string& column,
                                            ReadTextLosses* noted) {
  if (narrowLatin1_) {
    // ISO 8859-1: the characters of 0xA0-0xFF are Windows-1252's; the controls of 0x80-0x9F are none
    // of its characters (it has others at most of those bytes).
    std::string text(bytes);
    Cp1252Losses losses;
    for (size_t k = 0; k < text.size(); ++k) {
      const auto b = static_cast<uint8_t>(text[k]);
      if (b < 0x80 || b > 0x9F || Cp1252ToUnicode(b) == b) continue;
      if (losses.count++ == 0) {
        losses.first = b;
        losses.firstIndex = k;
      }
      text[k] = kReplacementCharacter;
    }
    if (losses.count > 0 && noted) noted->Note(column, losses);
    return text;
  }
  if (IsAscii(bytes) || !IsValidUtf8(bytes)) return std::string(bytes);
  Cp1252Losses losses;
  std::string text = Utf8ToCp1252(bytes, kReplacementCharacter, &losses);
  if (losses.count > 0 && noted) noted->Note(column, losses);
  return text;
}

std::string OdbcConverter::WideSourceText(std::u16string_view text, const std::string& column,
                                          ReadTextLosses* noted) {
  Cp1252Losses losses;
  std::string out = Utf16ToCp1252(text, kReplacementCharacter, &losses);
  if (losses.count > 0 && noted) noted->Note(column, losses);
  return out;
}

std::string OdbcConverter::NarrowForSource(std::string_view cp1252) const {
  return narrowUtf8_ ? Cp1252ToUtf8(cp1252) : std::string(cp1252);
}

std::string OdbcConverter::NarrowNameForSource(std::string_view utf8) const {
  return narrowUtf8_ || IsAscii(utf8) ? std::string(utf8) : Utf8ToCp1252(utf8);
}

SQLRETURN OdbcConverter::SendStatementText(SQLHSTMT stmt, std::string_view sql, bool prepare) const {
  if (wide_) {
    std::u16string wide = Utf8ToUtf16(sql);
    auto* text = reinterpret_cast<SQLWCHAR*>(wide.data());
    const auto length = static_cast<SQLINTEGER>(wide.size());
    return prepare ? SQLPrepareW(stmt, text, length) : SQLExecDirectW(stmt, text, length);
  }
  std::string narrow = NarrowNameForSource(sql);
  auto* text = reinterpret_cast<SQLCHAR*>(narrow.data());
  const auto length = static_cast<SQLINTEGER>(narrow.size());
  return prepare ? SQLPrepare(stmt, text, length) : SQLExecDirect(stmt, text, length);
}

int OdbcConverter::Disconnect(SQLHENV* env, SQLHDBC* dbc) {
  int result = 0;
  if (*dbc) {
    SQLDisconnect(*dbc);
    SQLFreeConnect(*dbc);
  }
  if (*env) result = SQLFreeEnv(*env);
  *env = nullptr;
  *dbc = nullptr;
  return result;
}

void OdbcConverter::RecordDiagnostics(SQLHANDLE handle, SQLSMALLINT handleType) {
  error_.clear();
  if (!handle) return;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof message, &length)))
      break;
    error_.assign(reinterpret_cast<char*>(message), strnlen(reinterpret_cast<char*>(message), sizeof message));
  }
}

// ---- Catalogue ----

int OdbcConverter::ListDataSources(std::vector<std::string>* names) {
  names->clear();
  SQLHENV env = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocEnv(&env))) return 0;
  // Buffers wide enough for any name the driver manager keeps, so that every name is listed whole.
  std::vector<SQLCHAR> name(1025), description(1025);
  SQLRETURN rc;
  for (;;) {
    SQLSMALLINT nameLength = 0, descriptionLength = 0;
    rc = SQLDataSources(env, SQL_FETCH_NEXT, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength,
                        description.data(), static_cast<SQLSMALLINT>(description.size()), &descriptionLength);
    if (rc == SQL_NO_DATA || rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) break;
    const size_t length = std::min(static_cast<size_t>(std::max<SQLSMALLINT>(nameLength, 0)), name.size() - 1);
    names->emplace_back(reinterpret_cast<char*>(name.data()), length);
  }
  if (rc == SQL_ERROR) RecordDiagnostics(env, SQL_HANDLE_ENV);
  SQLFreeEnv(env);
  return 0;
}

int OdbcConverter::ReadTables(TableList* tables, SQLHENV env, SQLHDBC dbc) {
  (void)env;
  tables->clear();
  Statement stmt(dbc);
  if (!stmt) {
    RecordDiagnostics(dbc, SQL_HANDLE_DBC);
    return 0;
  }
  if (!SQL_SUCCEEDED(SQLTables(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0))) {
    RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
    return 0;
  }
  constexpr size_t kSize = 1025;
  std::vector<char> texts[5] = {std::vector<char>(kSize), std::vector<char>(kSize), std::vector<char>(kSize),
                                std::vector<char>(kSize), std::vector<char>(kSize)};
  SQLLEN lengths[5] = {};
  for (SQLUSMALLINT k = 0; k < 5; ++k)
    SQLBindCol(stmt.get(), k + 1, SQL_C_CHAR, texts[k].data(), kSize, &lengths[k]);
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(stmt.get())))
    tables->push_back({SourceName(FetchedText(texts[2].data(), lengths[2], kSize)),
                       FetchedText(texts[3].data(), lengths[3], kSize)});
  if (rc != SQL_NO_DATA) RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
  return 0;
}

int OdbcConverter::ListTables(TableList* tables, const std::string& source) {
  tables->clear();
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  if (Connect(&env, &dbc, source) != kResultDone) return kResultNoConnection;
  ReadTables(tables, env, dbc);
  Disconnect(&env, &dbc);
  return 0;
}

bool OdbcConverter::TableExistsOn(SQLHENV env, SQLHDBC dbc, const std::string& table) {
  TableList tables;
  ReadTables(&tables, env, dbc);
  const std::string wanted = Lowered(table);
  return std::any_of(tables.begin(), tables.end(), [&](const TableEntry& t) { return Lowered(t.name) == wanted; });
}

bool OdbcConverter::TableExists(const std::string& source, const std::string& table) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  if (Connect(&env, &dbc, source) != kResultDone) return false;
  const bool exists = TableExistsOn(env, dbc, table);
  Disconnect(&env, &dbc);
  return exists;
}

std::string OdbcConverter::TypeNameOf(SQLSMALLINT sqlType, SQLHDBC dbc) {
  Statement stmt(dbc);
  if (!stmt) return {};
  if (!SQL_SUCCEEDED(SQLGetTypeInfo(stmt.get(), sqlType))) {
    RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
    return {};
  }
  char name[129] = {};
  SQLLEN length = 0;
  SQLBindCol(stmt.get(), 1, SQL_C_CHAR, name, sizeof name, &length);
  if (!SQL_SUCCEEDED(SQLFetch(stmt.get()))) return {};
  return FetchedText(name, length, sizeof name);
}

namespace {

// The name of a declared type without its sizes: "decimal" of "DECIMAL(10,2)".
std::string BaseTypeName(const std::string& typeName) {
  std::string base = Lowered(typeName.substr(0, typeName.find('(')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return base;
}

// Sets the size of columns[k] for each k of `sized` to the longest value the table holds in it (the
// aggregate `before` <column> `after`; at least 1). Where the table cannot be read so, each takes the
// size of a long text (a Note's, with a carriage return before each line feed): never one that would
// cut its values short of what a field keeps.
void SizeByLongestValues(const OdbcConverter& converter, SQLHDBC dbc, const std::string& table, ColumnList& columns,
                         const std::vector<size_t>& sized, const char* before, const char* after) {
  if (sized.empty()) return;
  std::string select = "select ";
  for (size_t n = 0; n < sized.size(); ++n) {
    if (n) select += ", ";
    select += before;
    converter.AppendQuoted(select, columns[sized[n]].name);
    select += after;
  }
  select += " from ";
  converter.AppendQuoted(select, table);
  Statement stmt(dbc);
  const bool read = stmt && SQL_SUCCEEDED(converter.ExecDirectText(stmt.get(), select)) && SQL_SUCCEEDED(SQLFetch(stmt.get()));
  for (size_t n = 0; n < sized.size(); ++n) {
    ColumnInfo& c = columns[sized[n]];
    SQLBIGINT longest = 0;
    SQLLEN length = SQL_NULL_DATA;
    if (!read || !SQL_SUCCEEDED(SQLGetData(stmt.get(), static_cast<SQLUSMALLINT>(n + 1), SQL_C_SBIGINT, &longest, 0,
                                           &length))) {
      c.size = 4001;
      continue;
    }
    if (length == SQL_NULL_DATA) longest = 0;
    // COLUMN_SIZE + 1, as the other columns carry it.
    c.size = static_cast<int32_t>(std::clamp<SQLBIGINT>(longest, 1, INT32_MAX - 1)) + 1;
  }
}

// SQLite keeps a blob in a column of any type, and its driver hands one to a text buffer as a text of its
// own ("X'41'"): a text column that holds one is taken as binary data, which the import refuses naming it.
// It keeps a NUL character inside a text too, where its driver ends the text: such a column is marked.
void TakeSqliteBlobColumns(const OdbcConverter& converter, SQLHDBC dbc, const std::string& table, ColumnList& columns) {
  std::vector<size_t> texts;
  for (size_t k = 0; k < columns.size(); ++k)
    if (columns[k].sqlType == SQL_VARCHAR || columns[k].sqlType == SQL_LONGVARCHAR) texts.push_back(k);
  if (texts.empty()) return;
  std::string select = "select ";
  for (size_t n = 0; n < texts.size(); ++n) {
    if (n) select += ", ";
    select += "max(typeof(";
    converter.AppendQuoted(select, columns[texts[n]].name);
    select += ") = 'blob'), max(instr(cast(";
    converter.AppendQuoted(select, columns[texts[n]].name);
    select += " as blob), x'00') > 0)";
  }
  select += " from ";
  converter.AppendQuoted(select, table);
  Statement stmt(dbc);
  if (!stmt || !SQL_SUCCEEDED(converter.ExecDirectText(stmt.get(), select)) || !SQL_SUCCEEDED(SQLFetch(stmt.get())))
    return;
  const auto holds = [&stmt](SQLUSMALLINT column) {
    SQLINTEGER found = 0;
    SQLLEN length = SQL_NULL_DATA;
    return SQL_SUCCEEDED(SQLGetData(stmt.get(), column, SQL_C_SLONG, &found, 0, &length)) && length != SQL_NULL_DATA &&
           found == 1;
  };
  for (size_t n = 0; n < texts.size(); ++n) {
    if (holds(static_cast<SQLUSMALLINT>(2 * n + 1)))
      columns[texts[n]].sqlType = SQL_LONGVARBINARY;
    else if (holds(static_cast<SQLUSMALLINT>(2 * n + 2)))
      columns[texts[n]].holdsNul = true;
  }
}

// SQLite's driver describes the columns whose declared type it does not know (none at all, "decimal(10,2)",
// "unsigned big int", "clob", "varchar" without a length) as VARCHAR, of the last size in the declaration
// or of size 0. SQLite keeps any value in any column: such a column is taken as what its declared type
// says it holds (a decimal number, a 64-bit integer), else as a text sized by the longest value it holds.
// A text column of a declared length keeps that length, though SQLite keeps longer texts in it too: the
// import reads each value whole (ReadWhole), for the field's rule to cut it where the field keeps less.
void TakeSqliteColumnTypes(const OdbcConverter& converter, SQLHDBC dbc, const std::string& table,
                           ColumnList& columns) {
  std::vector<size_t> sized;
  for (size_t k = 0; k < columns.size(); ++k) {
    ColumnInfo& c = columns[k];
    const std::string base = BaseTypeName(c.typeName);
    if (c.sqlType == SQL_VARCHAR || c.sqlType == SQL_INTEGER) {
      if (base == "bigint" || base == "int8" || base == "unsigned big int") {
        c.sqlType = SQL_BIGINT;
        continue;
      }
    }
    c.scale = -1;  // SQLite's driver gives every column 10
    if (base == "decimal" || base == "numeric") {
      // (Described as a text or as a double.) The places are the declaration's second number.
      c.sqlType = base == "decimal" ? SQL_DECIMAL : SQL_NUMERIC;
      const size_t comma = c.typeName.find(',');
      c.scale = comma == std::string::npos ? -1 : static_cast<int16_t>(std::atoi(c.typeName.c_str() + comma + 1));
      continue;
    }
    if (c.sqlType != SQL_VARCHAR) continue;
    const bool declaredLength = c.typeName.find('(') != std::string::npos && c.size > 1 &&
                                (base.find("char") != std::string::npos || base.find("text") != std::string::npos);
    if (!declaredLength) sized.push_back(k);
  }
  // The longest value in bytes (at least its characters): a text of that size is never cut.
  SizeByLongestValues(converter, dbc, table, columns, sized, "max(length(cast(", " as blob)))");
  TakeSqliteBlobColumns(converter, dbc, table, columns);
}

// A PostgreSQL text column of no declared length (varchar, char or bpchar without one) holds texts as long
// as they are, while its driver describes it with a size of the driver's own setting (255): such a column
// is a long text. Its declared length is in the catalogue (atttypmod -1: none).
void TakePostgresTextSizes(const OdbcConverter& converter, SQLHDBC dbc, const std::string& table,
                           ColumnList& columns) {
  bool texts = false;
  for (const ColumnInfo& c : columns) texts = texts || c.sqlType == SQL_VARCHAR;
  if (!texts) return;
  std::string relation;
  converter.AppendQuoted(relation, table);
  std::string select = "select a.attname from pg_catalog.pg_attribute a where a.attrelid = to_regclass(";
  select += "'";
  for (char ch : relation) select += ch == '\'' ? std::string("''") : std::string(1, ch);
  select += "') and a.attnum > 0 and not a.attisdropped and a.atttypmod < 0 and a.atttypid in "
            "('pg_catalog.varchar'::regtype, 'pg_catalog.bpchar'::regtype)";
  Statement stmt(dbc);
  if (!stmt || !SQL_SUCCEEDED(converter.ExecDirectText(stmt.get(), select))) return;
  char name[1025];
  SQLLEN length = 0;
  while (SQL_SUCCEEDED(SQLFetch(stmt.get())))
    if (SQL_SUCCEEDED(SQLGetData(stmt.get(), 1, SQL_C_CHAR, name, sizeof name, &length)) && length >= 0) {
      const std::string unbounded = OdbcConverter::SourceName(FetchedText(name, length, sizeof name));
      for (ColumnInfo& c : columns)
        if (c.sqlType == SQL_VARCHAR && c.name == unbounded) c.sqlType = SQL_LONGVARCHAR;
    }
}

}  // namespace

int OdbcConverter::ReadColumns(ColumnList* columns, const std::string& table, SQLHENV env, SQLHDBC dbc) {
  (void)env;
  columns->clear();
  Statement stmt(dbc);
  if (!stmt) {
    RecordDiagnostics(dbc, SQL_HANDLE_DBC);
    return 0;
  }
  const std::string sourceTable = NarrowNameForSource(table);
  if (!SQL_SUCCEEDED(SQLColumns(stmt.get(), nullptr, 0, nullptr, 0, Text(sourceTable), SQL_NTS, nullptr, 0))) {
    RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
    return 0;
  }
  constexpr size_t kSize = 1025;
  std::vector<char> tableName(kSize), columnName(kSize), typeName(kSize);
  SQLSMALLINT dataType = 0, decimals = 0;
  SQLINTEGER columnSize = 0;
  SQLLEN tableLength = 0, columnLength = 0, typeLength = 0, dataTypeLength = 0, sizeLength = 0, decimalsLength = 0;
  SQLBindCol(stmt.get(), 3, SQL_C_CHAR, tableName.data(), kSize, &tableLength);
  SQLBindCol(stmt.get(), 4, SQL_C_CHAR, columnName.data(), kSize, &columnLength);
  SQLBindCol(stmt.get(), 5, SQL_C_SSHORT, &dataType, 0, &dataTypeLength);
  SQLBindCol(stmt.get(), 6, SQL_C_CHAR, typeName.data(), kSize, &typeLength);
  SQLBindCol(stmt.get(), 7, SQL_C_SLONG, &columnSize, 0, &sizeLength);
  SQLBindCol(stmt.get(), 9, SQL_C_SSHORT, &decimals, 0, &decimalsLength);
  // The table name is a search pattern ('_' and '%' match any character): rows of other tables that the
  // pattern matched are left out, unless no row names the table itself.
  ColumnList others;
  const std::string wanted = Lowered(table);
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(stmt.get()))) {
    ColumnInfo column;
    column.name = SourceName(FetchedText(columnName.data(), columnLength, kSize));
    column.typeName = FetchedText(typeName.data(), typeLength, kSize);
    column.sqlType = dataTypeLength == SQL_NULL_DATA ? 0 : dataType;
    // Texts are texts, wide or narrow: the source hands them out as the tool asks.
    // (-95 and -96, -97: the wide text types of ODBC 2 drivers.)
    if (column.sqlType == SQL_CHAR || column.sqlType == SQL_WCHAR || column.sqlType == SQL_WVARCHAR ||
        column.sqlType == -95 || column.sqlType == -96)
      column.sqlType = SQL_VARCHAR;
    if (column.sqlType == SQL_WLONGVARCHAR || column.sqlType == -97) column.sqlType = SQL_LONGVARCHAR;
    column.scale = decimalsLength == SQL_NULL_DATA ? -1 : decimals;
    const SQLINTEGER size = sizeLength == SQL_NULL_DATA ? 0 : columnSize;
    column.size = size < INT32_MAX ? size + 1 : size;
    if (tableLength == SQL_NULL_DATA ||
        Lowered(SourceName(FetchedText(tableName.data(), tableLength, kSize))) == wanted)
      columns->push_back(std::move(column));
    else
      others.push_back(std::move(column));
  }
  if (columns->empty()) *columns = std::move(others);
  if (rc != SQL_NO_DATA) RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
  if (readsStoredBytes_ && !columns->empty()) TakeSqliteColumnTypes(*this, dbc, table, *columns);
  if (!readsStoredBytes_ && !columns->empty() && EqualsIgnoringCase(DbmsName(dbc), "PostgreSQL"))
    TakePostgresTextSizes(*this, dbc, table, *columns);
  return 0;
}

int OdbcConverter::ListColumns(ColumnList* columns, const std::string& source, const std::string& table) {
  columns->clear();
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  if (Connect(&env, &dbc, source) != kResultDone) return kResultNoConnection;
  ReadColumns(columns, table, env, dbc);
  Disconnect(&env, &dbc);
  return 0;
}

void OdbcConverter::AppendQuoted(std::string& statement, std::string_view name) const {
  statement += quote_;
  for (char c : name) {
    statement += c;
    if (c == quote_) statement += quote_;
  }
  statement += quote_;
}

double ColumnNumberOfText(std::string text) {
  if (const size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  if (p < text.size() && text[p] == '+') ++p;
  double value = 0;
  std::from_chars(text.data() + p, text.data() + text.size(), value);
  return value;
}

// ---- Database files ----

bool OdbcConverter::CheckDecryptPassword(CorvalinPDB* db) {
  return DecryptAllRecordsWithPassword(db, PasswordToCp1252(decryptPassword_).c_str()) != -1;
}

std::unique_ptr<CorvalinPDB> OdbcConverter::OpenTransferDatabase(const std::string& path, bool rowHeader,
                                                                const std::string& afterFailure) {
  auto db = std::make_unique<CorvalinPDB>(path.c_str());
  if (rowHeader) db->SetRowHeaderMode(true);
  db->SetQuiet(1);
  db->SetSqlTextForm(true);
  const DatabaseResult opened = db->Open(0);
  if (!opened.ok) {
    // The engine's sentence names the file and the cause.
    error_ = opened.message + afterFailure;
    return nullptr;
  }
  if (!CheckDecryptPassword(db.get())) {
    error_ = "The decryption password does not open the records of the Corvalin database \"" + path + "\"." +
             afterFailure;
    return nullptr;
  }
  // What was read otherwise than the file stores it (slack after a record, a damaged deleted-record
  // log, records marked deleted) goes into the run's report.
  for (const std::string& sentence : opened.warnings) {
    if (!warning_.empty()) warning_ += "\n";
    warning_ += sentence;
  }
  return db;
}

bool OdbcConverter::VerifyDecryptPassword(const std::string& path, const std::string& password,
                                          std::string* openFailure) {
  decryptPassword_ = password;
  CorvalinPDB db(path.c_str());
  db.SetQuiet(1);
  if (const DatabaseResult opened = OpenJudged(db); !opened.ok) {
    if (openFailure) *openFailure = opened.message;
    return false;
  }
  const bool accepted = CheckDecryptPassword(&db);
  db.Clear();
  return accepted;
}

}  // namespace corvalin::exchange

namespace corvalin::exchange {

// ---- Where clauses ----

bool OdbcConverter::WriteWhereClause(SQLHENV env, SQLHDBC dbc, const std::string& table, const std::string& clause,
                                     WrittenCondition* written) {
  *written = WrittenCondition{};
  WhereCondition condition;
  std::string why;
  if (!condition.Read(clause, &why)) {
    error_ = std::move(why);
    return false;
  }
  if (condition.Empty()) return true;
  WhereDialect dialect;
  dialect.sourceName = source_;
  char quote[8] = {};
  SQLSMALLINT quoteLength = 0;
  dialect.quote = SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &quoteLength)) &&
                          quoteLength == 1
                      ? quote[0]
                      : quote_;
  char dbms[64] = {};
  SQLSMALLINT dbmsLength = 0;
  SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength);
  if (Lowered(std::string_view(dbms, strnlen(dbms, sizeof dbms))) == "corvalin") {
    // odbccvl reads no IN and no LIKE, and no quote inside a quoted name.
    dialect.hasIn = false;
    dialect.hasLike = false;
    dialect.doubledQuote = false;
  }
  // The names are the table's columns, as the source names them.
  const std::string error = error_;
  ColumnList columns;
  ReadColumns(&columns, table, env, dbc);
  error_ = error;
  std::vector<std::string> names;
  for (const ColumnInfo& c : columns) names.push_back(c.name);
  if (!condition.Write(dialect, names, written, &why)) {
    error_ = std::move(why);
    return false;
  }
  const auto refuse = [&](const std::string& why) {
    error_ = "The where clause cannot be used: " + why + ". Nothing was run.\nWhere clause: " + clause;
    *written = WrittenCondition{};
    return false;
  };
  // Each text is a parameter of the statement: never more than the source takes.
  if (const size_t most = MostStatementParameters(dbc); most > 0 && written->texts.size() > most)
    return refuse("it holds " + std::to_string(written->texts.size()) + " texts, and the data source " + source_ +
                  " takes at most " + std::to_string(most) + " parameters in one statement");
  // A text goes as the source's narrow characters: one that they lack is refused, never sent as another.
  for (std::string& text : written->texts) {
    if (narrowUtf8_ || IsAscii(text)) continue;
    Cp1252Losses losses;
    std::string narrow = Utf8ToCp1252(text, kReplacementCharacter, &losses);
    if (losses.count > 0) {
      // The character as UTF-8 (the text is UTF-8: the clause was read as the tool's text).
      const char32_t c = losses.first;
      std::string shown;
      if (c < 0x800) {
        shown = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
      } else if (c < 0x10000) {
        shown = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (c & 0x3F))};
      } else {
        shown = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
      }
      return refuse("the text '" + text + "' holds \"" + shown + "\" (" + CodePointName(c) +
                    "), a character that the texts sent to the data source " + source_ +
                    " (Windows-1252) cannot carry");
    }
    text = std::move(narrow);
  }
  return true;
}

bool OdbcConverter::BindWhereTexts(SQLHSTMT stmt, SQLUSMALLINT first, WrittenCondition& written) {
  // The last parameter first: a driver that grows its array of parameters to the number bound (SQLite's
  // does, a parameter at a time) grows it once, not once a text.
  for (size_t k = written.texts.size(); k-- > 0;) {
    std::string& text = written.texts[k];
    // No length: the texts end at their NUL (the grammar takes none inside a text).
    if (!SQL_SUCCEEDED(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(first + k), SQL_PARAM_INPUT, SQL_C_CHAR,
                                        SQL_VARCHAR, std::max<SQLULEN>(text.size(), 1), 0, text.data(),
                                        static_cast<SQLLEN>(text.size() + 1), nullptr))) {
      RecordDiagnostics(stmt, SQL_HANDLE_STMT);
      return false;
    }
  }
  return true;
}

void OdbcConverter::LimitReadTime(SQLHSTMT stmt) const {
  SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(readTimeLimit_), 0);
}

std::string OdbcConverter::ReadTimeLimitText(const std::string& table) const {
  const SQLULEN minutes = readTimeLimit_ / 60;
  const std::string limit = minutes > 0 && readTimeLimit_ % 60 == 0
                                ? std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes")
                                : std::to_string(readTimeLimit_) + (readTimeLimit_ == 1 ? " second" : " seconds");
  return "Reading the table \"" + table + "\" took longer than " + limit +
         ", the most a read may take; the source stopped it and nothing was changed.";
}

}  // namespace corvalin::exchange
