// Export of a database file into an ODBC table: the table made (or emptied), one row per record through
// a prepared INSERT with parameters (an INSERT of many rows where the source takes it), all in one
// transaction where the source has transactions.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corvalin_pdb.h"
#include "dates.h"
#include "display_text.h"
#include "engine_context.h"
#include "exchange_settings.h"
#include "codepage.h"
#include "filters.h"
#include "odbc_converter.h"
#include "odbc_handles.h"
#include "record_stream.h"
#include "row_texts.h"
#include "text_case.h"
#include "written_columns.h"

namespace corvalin::exchange {

namespace {

// True when entry i of the column list is the first of a timestamp pair that the INSERT treats as one
// column: its SQL type is TIMESTAMP and the names pair up.
bool IsInsertPair(const ColumnList& columns, size_t i) {
  return columns[i].sqlType == SQL_TIMESTAMP && IsTimestampPair(columns, i);
}

// The name a column has in the table: a timestamp pair's base name.
std::string TableColumnName(const ColumnList& columns, size_t i, bool pair) {
  return pair ? columns[i].name.substr(0, columns[i].name.size() - 5) : columns[i].name;
}

int32_t LeadingInteger(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

// The hours, minutes and seconds of "h:m:s" as "%hd:%hd:%hd" reads them: each number as strtol reads it,
// cut to a short; the numbers after the first one that does not read stay 0.
void ParseSqlTime(const char* text, SQLUSMALLINT* hour, SQLUSMALLINT* minute, SQLUSMALLINT* second) {
  SQLUSMALLINT* const parts[] = {hour, minute, second};
  for (SQLUSMALLINT* part : parts) *part = 0;
  const char* at = text;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (*at != ':') return;
      ++at;
    }
    char* end = nullptr;
    const long value = std::strtol(at, &end, 10);
    if (end == at) return;
    *parts[k] = static_cast<SQLUSMALLINT>(static_cast<short>(value));
    at = end;
  }
}

// Writes `value` as printf's "%0<width>d" does (a minus sign counts in the width); returns the end.
char* PutNumber(char* at, int value, int width) {
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  if (value < 0) {
    *at++ = '-';
    --width;
  }
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  for (int k = n; k < width; ++k) *at++ = '0';
  while (n) *at++ = digits[--n];
  return at;
}

// The texts SQLite keeps of a date ("2024-03-05"), a time ("09:05:03") and a date and time
// ("2024-03-05 09:05:03.000"), terminated; `out` holds kDateTextBytes. Each returns the terminator's place.
constexpr size_t kDateTextBytes = 48;
char* PutDateText(char* out, const DATE_STRUCT& d) {
  char* at = PutNumber(out, d.year, 4);
  *at++ = '-';
  at = PutNumber(at, d.month, 2);
  *at++ = '-';
  at = PutNumber(at, d.day, 2);
  *at = '\0';
  return at;
}
char* PutTimeText(char* out, const TIME_STRUCT& t) {
  char* at = PutNumber(out, t.hour, 2);
  *at++ = ':';
  at = PutNumber(at, t.minute, 2);
  *at++ = ':';
  at = PutNumber(at, t.second, 2);
  *at = '\0';
  return at;
}
char* PutTimestampText(char* out, const TIMESTAMP_STRUCT& ts) {
  char* at = PutDateText(out, DATE_STRUCT{ts.year, ts.month, ts.day});
  *at++ = ' ';
  at = PutTimeText(at, TIME_STRUCT{ts.hour, ts.minute, ts.second});
  constexpr char kNoFraction[] = ".000";  // the export gives no fractions of a second
  std::memcpy(at, kNoFraction, sizeof kNoFraction);
  return at + sizeof kNoFraction - 1;
}

// The date of a text in the SQL form; a text that does not read gives 1 January 1904.
void ParseSqlDate(const char* text, SQLSMALLINT* year, SQLUSMALLINT* month, SQLUSMALLINT* day) {
  int m = 1, d = 1, y = 1904;
  if (ParseDate(text, &m, &d, &y, true) < 0) {
    m = 1;
    d = 1;
    y = 1904;
  }
  *year = static_cast<SQLSMALLINT>(y);
  *month = static_cast<SQLUSMALLINT>(m);
  *day = static_cast<SQLUSMALLINT>(d);
}

// A Date or a Time field alone gets a DATE or a TIME column in a table the export makes, so that an
// import brings it back as that field (a timestamp column stands for a date-and-time pair).
void LoneDatesAndTimes(ColumnList& columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].sqlType != SQL_TIMESTAMP) continue;
    if (IsTimestampPair(columns, i)) {
      ++i;
      continue;
    }
    if (columns[i].typeName == "Date") columns[i].sqlType = SQL_DATE;
    if (columns[i].typeName == "Time") columns[i].sqlType = SQL_TIME;
  }
}

// The DBMS name of the connection ("" when it cannot be read).
// The rows that parameter buffers of `columns` hold at most: the bytes of one row's parameters at most
// (as BindInsertParameters makes them), so that a table of many Notes still takes a few megabytes.
size_t RowsInBuffers(const ColumnList& columns) {
  size_t rowBytes = 64;
  for (const ColumnInfo& c : columns)
    rowBytes += c.sqlType == SQL_LONGVARCHAR ? 3 * 2 * static_cast<size_t>(std::clamp<int32_t>(c.size, 2001, 65535)) + 16
                : c.sqlType == SQL_VARCHAR   ? 3 * static_cast<size_t>(std::max<int32_t>(c.size, 1)) + 16
                                             : sizeof(TIMESTAMP_STRUCT) + sizeof(SQLLEN);
  constexpr size_t kArrayBytes = 4u << 20, kMostRows = 256;
  return std::clamp<size_t>(kArrayBytes / rowBytes, 1, kMostRows);
}

// The most rows of one INSERT of several rows.
constexpr size_t kMostStatementRows = 256;

// What the export wrote to the table: each column that is not half of a timestamp pair, with the SQL
// type family of its column in the table (`tableColumns` where the table was there before) and the field
// behind it. Empty when the pair "<source>+<table>" cannot be kept.
WrittenTable WrittenTableOf(const CorvalinPDB& db, const DbInfoRecord& layout, const std::string& key,
                            const ColumnList& columns, const ColumnList& tableColumns) {
  WrittenTable written;
  written.key = key;
  const int shift = db.RowHeaderMode() ? kRowHeaderColumns : 0;  // the layout's fields before the database's own
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnInfo& c = columns[i];
    if (IsInsertPair(columns, i)) {
      ++i;
      continue;
    }
    const int j = c.fieldIndex;
    if (j < shift || j >= kFieldCount) continue;
    int16_t sqlType = c.sqlType;
    for (const ColumnInfo& t : tableColumns)
      if (t.fieldIndex == j) {
        sqlType = t.sqlType;
        break;
      }
    WrittenColumn column;
    if (WrittenColumnOf(db, j - shift, layout.fields[j], c.name, ColumnFamilyOf(sqlType), &column))
      written.columns.push_back(std::move(column));
  }
  return written;
}

// The name of a table beside `table` that the source does not have yet: where a replacement is built, or
// where the table it replaces waits until the replacement stands.
std::string FreeTableName(OdbcConverter& converter, SQLHENV env, SQLHDBC dbc, const std::string& prefix,
                          const std::string& table) {
  std::string name = prefix + table;
  for (int k = 2; converter.TableExistsOn(env, dbc, name); ++k) name = prefix + std::to_string(k) + "_" + table;
  return name;
}

// Texts longer than their fields say (a field shortened after they were stored) go whole into the row,
// and a Note whole into its parameter, so that only a column narrower than a text cuts it, and the run
// says so.
void MakeRoomForLongTexts(const CorvalinPDB& db, const int32_t longest[kFieldCount], RowTexts& row,
                          ColumnList& columns) {
  const int shift = db.RowHeaderMode() ? kRowHeaderColumns : 0;  // the layout's fields before the database's own
  for (int j = 0; j + shift < kFieldCount; ++j)
    if (row.HasBuffer(j + shift) && longest[j] > row.Largest(j + shift)) row.Allocate(j + shift, longest[j]);
  for (ColumnInfo& c : columns)
    if (c.sqlType == SQL_LONGVARCHAR && c.fieldIndex >= shift && c.fieldIndex < kFieldCount)
      c.size = std::max(c.size, longest[c.fieldIndex - shift]);
}

}  // namespace

std::string OdbcConverter::CutValuesWarning() const {
  std::string text;
  for (const CutColumn& c : cutColumns_)
    text += (text.empty() ? "" : ", ") + ("\"" + c.name + "\" (" + std::to_string(c.kept) + " characters): ") +
            std::to_string(c.values) + (c.values == 1 ? " value" : " values");
  return text.empty() ? text : "Texts longer than their column takes were cut to its size: " + text + ".";
}

std::string ExportColumnsProblem(const ColumnList& columns, bool creating) {
  if (columns.empty()) return "The database has no field that a column of the table can be made of.";
  std::vector<std::string> names;
  for (size_t i = 0; i < columns.size(); ++i) {
    const bool pair = IsTimestampPair(columns, i);
    const std::string name = TableColumnName(columns, i, pair);
    if (name.empty()) return "A column of the table would have no name.";
    for (const std::string& other : names)
      if (EqualsIgnoringCase(other, name))
        return "Two columns of the table would have one name: \"" + other + "\" and \"" + name + "\".";
    names.push_back(name);
    if (creating) {
      switch (columns[i].sqlType) {
        case SQL_INTEGER: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: case SQL_DATE: case SQL_TIME:
        case SQL_TIMESTAMP: case SQL_VARCHAR: case SQL_BIT: case SQL_LONGVARCHAR: break;
        default:
          return "The column \"" + name + "\" has a type (" + std::to_string(columns[i].sqlType) +
                 ") that the export cannot make a column of.";
      }
    }
    if (pair) ++i;
  }
  return std::string();
}

// ---- Row buffers ----

int MaximumTextLength(const FieldDefinition& field) {
  switch (field.type) {
    case kFieldInteger:
    case kFieldFloat:
    case kFieldUnique: return 15;
    case kFieldPopup:
    case kFieldCalculated:
    case kFieldRelationship:
    case kFieldConditional:
    case kFieldExternal: return 254;
    case kFieldCheckBox: return 2;
    case kFieldDate: return 40;
    case kFieldTime: return 20;
    case kFieldLink:
    case kFieldLinked: return 255;
    case kFieldNote: return 2001;
    case kFieldNotUsed: return 0;
    default: return std::max<int32_t>(field.length, 0);  // Text, Image, Heading, DB Popup
  }
}

void AllocateRowBuffers(const DbInfoRecord& layout, RowTexts& row) {
  for (int j = 0; j < kFieldCount; ++j) {
    if (layout.fields[j].type == kFieldNotUsed)
      row.Free(j);
    else
      row.Allocate(j, MaximumTextLength(layout.fields[j]));
  }
}

// ---- Statements ----

std::string OdbcConverter::CreateTableStatement(SQLHDBC dbc, const std::string& table, const ColumnList& columns) {
  std::string sql = "create table ";
  AppendQuoted(sql, table);
  sql += " (";
  bool first = true;
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnInfo& c = columns[i];
    const bool pair = IsTimestampPair(columns, i);  // CREATE TABLE knows a pair by its names
    if (!first) sql += ",";
    first = false;
    AppendQuoted(sql, TableColumnName(columns, i, pair));
    const std::string named = dbc ? TypeNameOf(c.sqlType, dbc) : std::string();
    const std::string size = std::to_string(c.size);
    switch (c.sqlType) {
      case SQL_INTEGER: sql += named.empty() ? " int" : " " + named; break;
      case SQL_FLOAT:
      case SQL_REAL:
      case SQL_DOUBLE: sql += named.empty() ? " float" : " " + named; break;
      case SQL_DATE:
        sql += !named.empty() ? " " + named : kind_ == kDbmsSqlServer ? " datetime" : " date";
        break;
      case SQL_TIME:
        sql += !named.empty() ? " " + named : kind_ == kDbmsSqlServer ? " datetime" : " time";
        break;
      case SQL_TIMESTAMP:
        sql += !named.empty() ? " " + named : kind_ == kDbmsSqlServer ? " datetime" : " timestamp";
        break;
      case SQL_VARCHAR:
        if (!named.empty() && kind_ != kDbmsMySql)
          sql += " " + named + "(" + size + ")";
        else if (c.size < 255)
          sql += " varchar(" + size + ")";
        else
          sql += kind_ == kDbmsAccess ? " varchar(255)" : " long varchar";
        break;
      case SQL_BIT: sql += named.empty() ? " bit" : " " + named; break;
      case SQL_LONGVARCHAR:
        if (!named.empty())
          sql += " " + named;
        else
          sql += kind_ == kDbmsAccess ? " longchar" : kind_ == kDbmsSqlServer ? " text" : " long varchar";
        break;
      default: break;
    }
    if (pair) ++i;
  }
  sql += ");";
  return sql;
}

int OdbcConverter::CreateTable(SQLHENV env, SQLHDBC dbc, const std::string& table, const ColumnList& columns) {
  (void)env;
  std::string sql = CreateTableStatement(dbc, table, columns);
  int result = kResultDone;
  {
    Statement stmt(dbc);
    if (!stmt) {
      RecordDiagnostics(dbc, SQL_HANDLE_DBC);
      result = kResultCreateTable;
    } else if (!SQL_SUCCEEDED(PrepareText(stmt.get(), sql)) ||
               !SQL_SUCCEEDED(SQLExecute(stmt.get()))) {
      RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
      result = kResultCreateTable;
    }
  }
  if (kind_ == kDbmsAccess) AdjustAccessTable(table);
  return result;
}

int OdbcConverter::ExecuteAndCommit(SQLHENV env, SQLHDBC dbc, const std::string& statement) {
  std::string sql = statement;
  Statement stmt(dbc);
  if (!stmt) {
    RecordDiagnostics(dbc, SQL_HANDLE_DBC);
    return kResultInsert;
  }
  if (!SQL_SUCCEEDED(PrepareText(stmt.get(), sql))) {
    RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
    return kResultInsert;
  }
  const SQLRETURN rc = SQLExecute(stmt.get());
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
    return kResultInsert;
  }
  SQLTransact(env, dbc, SQL_COMMIT);
  return kResultDone;
}

std::string OdbcConverter::BuildInsertStatement(const std::string& table, const ColumnList& columns,
                                                size_t rows) const {
  std::string sql = "insert into ";
  AppendQuoted(sql, table);
  sql += " (";
  std::string marks;
  for (size_t i = 0; i < columns.size(); ++i) {
    const bool pair = IsInsertPair(columns, i);
    if (!marks.empty()) {
      sql += ",";
      marks += ",";
    }
    AppendQuoted(sql, TableColumnName(columns, i, pair));
    marks += "?";
    if (pair) ++i;
  }
  sql += ") values (" + marks + ")";
  if (rows > 1) {
    sql.reserve(sql.size() + (rows - 1) * (marks.size() + 3));
    for (size_t r = 1; r < rows; ++r) sql += ",(" + marks + ")";
  }
  return sql;
}

int OdbcConverter::BindInsertParameters(SQLHSTMT stmt, const ColumnList& columns, InsertParameterList* parameters,
                                        const DbInfoRecord& layout, size_t rows) {
  (void)layout;
  const bool array = rows > 1;
  const bool wide = WideParameters();
  parameters->clear();
  // The driver keeps the address of each entry's indicator: the list must never move its entries (at most
  // one entry per column).
  parameters->reserve(columns.size());
  SQLUSMALLINT number = 1;
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnInfo& c = columns[i];
    const bool pair = IsInsertPair(columns, i);
    InsertParameter p;
    SQLSMALLINT cType = 0, sqlType = 0;
    SQLULEN columnSize = 0;
    SQLLEN bufferLength = 0;
    size_t bytes = 0;
    const bool dateText =
        datesAsText_ && (c.sqlType == SQL_DATE || c.sqlType == SQL_TIME || c.sqlType == SQL_TIMESTAMP);
    switch (c.sqlType) {
      case SQL_NUMERIC: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
        cType = SQL_C_DOUBLE; sqlType = SQL_DOUBLE; columnSize = 15; bytes = 8;
        p.hasIndicator = true; break;  // an empty Float is no number: null
      case SQL_INTEGER: cType = SQL_C_LONG; sqlType = SQL_INTEGER; columnSize = 10; bytes = 4; break;
      case SQL_DATE: cType = SQL_C_DATE; sqlType = SQL_DATE; columnSize = 10; bytes = sizeof(DATE_STRUCT);
        p.hasIndicator = true; break;
      case SQL_TIME: cType = SQL_C_TIME; sqlType = SQL_TIME; columnSize = 8; bytes = sizeof(TIME_STRUCT);
        p.hasIndicator = true; break;
      case SQL_TIMESTAMP: cType = SQL_C_TIMESTAMP; sqlType = SQL_TIMESTAMP; columnSize = 19;
        bytes = sizeof(TIMESTAMP_STRUCT); p.hasIndicator = true; break;
      case SQL_VARCHAR: {
        // The text goes cut to its column after its line feeds got their carriage returns: the buffer
        // holds the column's characters and the terminator.
        // Texts go as wide characters, so that every source stores the true characters (as UTF-8 into
        // SQLite: WideParameters).
        const size_t size = static_cast<size_t>(std::max<int32_t>(c.size, 1));
        const size_t unit = wide ? 2 : narrowUtf8_ ? 3 : 1;  // bytes of one character at most
        cType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
        sqlType = SQL_CHAR;
        columnSize = size <= 255 ? size : (kind_ == kDbmsAccess ? 255 : size);
        bytes = unit * size + (wide ? 2 : 1);
        bufferLength = size <= 255 ? static_cast<SQLLEN>(unit * size) : 0;
        break;
      }
      case SQL_LONGVARCHAR: {
        // A Note goes whole: a carriage return before each of up to 2,001 line feeds.
        const size_t size = static_cast<size_t>(std::clamp<int32_t>(c.size, 2001, 65535));
        const size_t unit = wide ? 2 : narrowUtf8_ ? 3 : 1;
        cType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
        sqlType = SQL_LONGVARCHAR;
        columnSize = 2 * size;
        bytes = unit * (2 * size) + (wide ? 2 : 1);
        bufferLength = static_cast<SQLLEN>(bytes);
        break;
      }
      case SQL_BIT: cType = SQL_C_BIT; sqlType = SQL_BIT; columnSize = 1; bytes = 1; break;
      default:
        parameters->push_back(std::move(p));  // no parameter for a column of another type
        if (pair) ++i;
        continue;
    }
    if (dateText) {
      cType = SQL_C_CHAR;
      bytes = kDateTextBytes;
      bufferLength = static_cast<SQLLEN>(bytes);
    }
    p.buffer = std::make_unique<char[]>(bytes);
    p.bufferSize = bytes;
    p.cType = cType;
    p.sqlType = sqlType;
    p.columnSize = columnSize;
    p.indicator = p.hasIndicator ? SQL_NULL_DATA : 0;
    if (array) {
      // The rows' values one after the other (the array steps by the buffer length), each with its
      // indicator; FillInsertParameters writes a row into its slot.
      p.array = std::make_unique<char[]>(bytes * rows);
      p.indicators = std::make_unique<SQLLEN[]>(rows);
      if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) bufferLength = static_cast<SQLLEN>(bytes);
    }
    p.bufferLength = bufferLength;
    parameters->push_back(std::move(p));
    InsertParameter& bound = parameters->back();
    SQLLEN* indicator = array ? bound.indicators.get() : bound.hasIndicator ? &bound.indicator : nullptr;
    if (!SQL_SUCCEEDED(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, cType, sqlType, columnSize, 0,
                                        array ? bound.array.get() : bound.buffer.get(), bufferLength, indicator))) {
      RecordDiagnostics(stmt, SQL_HANDLE_STMT);
      return kResultBindParameter;
    }
    ++number;
    if (pair) {
      parameters->emplace_back();  // the pair's Time entry shares the parameter
      ++i;
    }
  }
  return kResultDone;
}

namespace {

// Where a row's value of one parameter goes: the row's slot of the arrays, or the one-row buffer.
struct ValueSlot {
  char* out;
  SQLLEN& indicator;
  bool inArray;
};

void PutNumber(std::string_view text, const ValueSlot& to) {
  const double value = ColumnNumberOfText(std::string(text));
  std::memcpy(to.out, &value, sizeof value);
  to.indicator = text.empty() ? SQL_NULL_DATA : static_cast<SQLLEN>(sizeof value);
}

void PutInteger(std::string_view text, const ValueSlot& to) {
  const int32_t value = LeadingInteger(text.data());
  std::memcpy(to.out, &value, sizeof value);
  if (to.inArray) to.indicator = 0;
}

// An empty text is no date either (a zero date is no value a source takes).
void PutDate(std::string_view text, SQLSMALLINT cType, const ValueSlot& to) {
  if (text.empty() || EqualsIgnoringCase(text, "no date")) {
    to.indicator = SQL_NULL_DATA;
    return;
  }
  DATE_STRUCT d{};
  ParseSqlDate(text.data(), &d.year, &d.month, &d.day);
  if (cType == SQL_C_CHAR) {
    PutDateText(to.out, d);
    to.indicator = SQL_NTS;
    return;
  }
  std::memcpy(to.out, &d, sizeof d);
  to.indicator = 10;
}

void PutTime(std::string_view text, SQLSMALLINT cType, const ValueSlot& to) {
  if (text.empty() || EqualsIgnoringCase(text, "No Time")) {
    to.indicator = SQL_NULL_DATA;
    return;
  }
  TIME_STRUCT t{};
  ParseSqlTime(text.data(), &t.hour, &t.minute, &t.second);
  if (cType == SQL_C_CHAR) {
    PutTimeText(to.out, t);
    to.indicator = SQL_NTS;
    return;
  }
  std::memcpy(to.out, &t, sizeof t);
  to.indicator = 8;
}

// A timestamp of a Date field's text and a Time field's (either empty when the column has none); a time
// without a date stands on the day 1899-12-30.
void PutTimestamp(std::string_view dateText, std::string_view timeText, SQLSMALLINT cType, const ValueSlot& to) {
  TIMESTAMP_STRUCT ts{};
  const bool hasDate = !dateText.empty() && !EqualsIgnoringCase(dateText, "no date");
  const bool hasTime = !timeText.empty() && !EqualsIgnoringCase(timeText, "No Time");
  if (hasDate) ParseSqlDate(dateText.data(), &ts.year, &ts.month, &ts.day);
  if (hasTime) ParseSqlTime(timeText.data(), &ts.hour, &ts.minute, &ts.second);
  if (hasTime && !hasDate) {
    ts.year = 1899;
    ts.month = 12;
    ts.day = 30;
  }
  if (cType == SQL_C_CHAR && (hasDate || hasTime)) {
    PutTimestampText(to.out, ts);
    to.indicator = SQL_NTS;
    return;
  }
  std::memcpy(to.out, &ts, sizeof ts);
  to.indicator = hasDate || hasTime ? 19 : SQL_NULL_DATA;
}

void PutBit(std::string_view text, const ValueSlot& to) {
  const bool off = text == "0" || EqualsIgnoringCase(text, "false");
  to.out[0] = off ? 0 : 1;
  if (to.inArray) to.indicator = 0;
}

}  // namespace

bool OdbcConverter::PutText(const ColumnInfo& c, SQLSMALLINT cType, size_t bufferSize, std::string_view text,
                            int largest, char* out) {
  // The text is made in buffers kept from value to value (no allocation for each).
  std::string& value = exportText_;
  value.clear();
  const bool noValue = c.sqlType == SQL_VARCHAR && c.typeName == "Pop-Up" && text == "No Value";
  // A carriage return before each line feed that has none (a text without line feeds as it is).
  if (!text.empty() && !noValue) {
    if (std::memchr(text.data(), '\n', text.size()))
      ConvertLineBreaks(value, text, false);
    else
      value.assign(text);
  }
  // The limit counts characters: one byte each in Windows-1252.
  const bool wide = cType == SQL_C_WCHAR;
  size_t limit = wide ? bufferSize / 2 - 1 : narrowUtf8_ ? (bufferSize - 1) / 3 : bufferSize - 1;
  if (c.sqlType == SQL_VARCHAR) {
    if (kind_ == kDbmsAccess) limit = std::min<size_t>(limit, 255);
    if (largest > 0) limit = std::min<size_t>(limit, static_cast<size_t>(largest));
  }
  if (value.size() > limit) {
    value.resize(limit);
    auto cut = std::find_if(cutColumns_.begin(), cutColumns_.end(), [&](const CutColumn& k) { return k.name == c.name; });
    if (cut == cutColumns_.end()) cut = cutColumns_.insert(cutColumns_.end(), CutColumn{c.name, limit, 0});
    ++cut->values;
  }
  if (wide) {
    // One character for each byte.
    for (size_t k = 0; k < value.size(); ++k) {
      const char16_t unit = Cp1252ToUnicode(static_cast<uint8_t>(value[k]));
      std::memcpy(out + 2 * k, &unit, 2);
    }
    std::memset(out + 2 * value.size(), 0, 2);
  } else if (narrowUtf8_) {
    exportUtf8_.clear();
    AppendCp1252AsUtf8(exportUtf8_, value);
    std::memcpy(out, exportUtf8_.c_str(), exportUtf8_.size() + 1);
  } else {
    // ISO 8859-1 has the Windows-1252 characters but those of 0x80-0x9F: such a text is refused, never
    // sent as the control character of its byte.
    if (narrowLatin1_)
      for (const char byte : value) {
        const auto b = static_cast<uint8_t>(byte);
        const char32_t character = Cp1252ToUnicode(b);
        if (b < 0x80 || b > 0x9F || character == b) continue;
        std::string shown;
        AppendCp1252AsUtf8(shown, std::string_view(&byte, 1));
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
        error_ = "column \"" + c.name + "\": the text holds the character " + shown + " (" + code +
                 "), which the data source " + source_ +
                 " cannot take (its texts are ISO 8859-1, client_encoding LATIN1). The export stopped.";
        return false;
      }
    std::memcpy(out, value.c_str(), value.size() + 1);
  }
  return true;
}

int OdbcConverter::FillInsertParameters(const ColumnList& columns, InsertParameterList& parameters,
                                        const RowTexts& row, const DbInfoRecord& layout, size_t slot) {
  const auto textOf = [&row](int field) { return field >= 0 && field < kFieldCount ? row.Text(field) : ""; };
  for (size_t i = 0; i < columns.size() && i < parameters.size(); ++i) {
    const ColumnInfo& c = columns[i];
    InsertParameter& p = parameters[i];
    const bool pair = IsInsertPair(columns, i);
    if (pair) ++i;  // the pair's Time column shares this parameter
    if (!p.buffer) continue;
    const bool inArray = slot != kNoSlot && p.array && p.indicators;
    const ValueSlot to{inArray ? p.array.get() + slot * p.bufferSize : p.buffer.get(),
                       inArray ? p.indicators[slot] : p.indicator, inArray};
    const int field = c.fieldIndex;
    const std::string_view text = textOf(field);
    const int fieldType = field >= 0 && field < kFieldCount ? layout.fields[field].type : kFieldNotUsed;
    switch (c.sqlType) {
      case SQL_NUMERIC: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: PutNumber(text, to); break;
      case SQL_INTEGER: PutInteger(text, to); break;
      case SQL_DATE: PutDate(text, p.cType, to); break;
      case SQL_TIME: PutTime(text, p.cType, to); break;
      case SQL_TIMESTAMP:
        PutTimestamp(fieldType == kFieldDate ? text : std::string_view(),
                     pair ? textOf(columns[i].fieldIndex) : fieldType == kFieldTime ? text : std::string_view(),
                     p.cType, to);
        break;
      case SQL_VARCHAR: case SQL_LONGVARCHAR:
        if (!PutText(c, p.cType, p.bufferSize, text, row.Largest(field), to.out)) return kResultInsert;
        if (inArray) to.indicator = SQL_NTS;
        break;
      case SQL_BIT: PutBit(text, to); break;
      default: break;
    }
  }
  return kResultDone;
}

size_t OdbcConverter::ParameterArrayRows(SQLHDBC dbc, SQLHSTMT stmt, const ColumnList& columns, bool transaction) {
  // Without a transaction a failed array could not tell which of its rows went in.
  if (!transaction) return 1;
  const std::string name = DbmsName(dbc);
  if (!EqualsIgnoringCase(name, "PostgreSQL") && !EqualsIgnoringCase(name, "SQLite")) return 1;
  const size_t rows = RowsInBuffers(columns);
  if (rows < 2) return 1;
  SQLULEN taken = 0;
  if (!SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0)) ||
      !SQL_SUCCEEDED(SQLGetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, &taken, 0, nullptr)) || taken != rows) {
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    return 1;
  }
  return rows;
}

size_t OdbcConverter::StatementRows(SQLHDBC dbc, const ColumnList& columns, bool transaction) {
  // Without a transaction a failed statement could leave the rows before it in the table.
  if (!transaction) return 1;
  // The parameters of one row: one for each column of the INSERT (a timestamp pair has one); a column
  // of a type that gets no parameter keeps the export at a row per INSERT.
  size_t perRow = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    switch (columns[i].sqlType) {
      case SQL_NUMERIC: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: case SQL_INTEGER: case SQL_DATE:
      case SQL_TIME: case SQL_TIMESTAMP: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_BIT: break;
      default: return 1;
    }
    ++perRow;
    if (IsInsertPair(columns, i)) ++i;
  }
  if (perRow == 0) return 1;
  const size_t most = MostStatementParameters(dbc);
  return std::clamp<size_t>(std::min(most / perRow, RowsInBuffers(columns)), 1, kMostStatementRows);
}

size_t MostStatementParameters(SQLHDBC dbc) {
  // PostgreSQL's protocol counts them in 16 bits, but the client library under its driver loses the
  // connection on a description of the parameters longer than 30,000 bytes (4 bytes each), and the
  // driver keeps its count of bound parameters in a signed 16-bit number (binding number 32,768 writes
  // past its array): 7,498 at most. SQLite takes 32,766 since 3.32.0 and 999 before.
  const std::string name = DbmsName(dbc);
  if (EqualsIgnoringCase(name, "PostgreSQL")) return 7498;
  if (EqualsIgnoringCase(name, "SQLite")) {
    char version[64] = {};
    SQLSMALLINT length = 0;
    int major = 0, minor = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_VER, version, sizeof version, &length)) &&
        std::sscanf(version, "%d.%d", &major, &minor) == 2)
      return major > 3 || (major == 3 && minor >= 32) ? 32766 : 999;
  }
  return 0;
}

int OdbcConverter::BindStatementRows(SQLHSTMT stmt, const InsertParameterList& parameters, size_t rows) {
  // The highest number first: a driver that keeps its parameters in an array sized by the highest number
  // bound (SQLite's) then makes it once, where binding upwards grows and copies it at every number (tens
  // of thousands of them in one statement).
  size_t perRow = 0;
  for (const InsertParameter& p : parameters) {
    if (!p.cType) continue;
    if (!p.array || !p.indicators) return kResultBindParameter;
    ++perRow;
  }
  SQLUSMALLINT number = static_cast<SQLUSMALLINT>(rows * perRow);
  for (size_t r = rows; r-- > 0;)
    for (auto p = parameters.rbegin(); p != parameters.rend(); ++p) {
      if (!p->cType) continue;
      if (!SQL_SUCCEEDED(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, p->cType, p->sqlType, p->columnSize, 0,
                                          p->array.get() + r * p->bufferSize, p->bufferLength,
                                          p->indicators.get() + r))) {
        RecordDiagnostics(stmt, SQL_HANDLE_STMT);
        return kResultBindParameter;
      }
      --number;
    }
  return kResultDone;
}

std::string OdbcConverter::AdjustAccessTable(const std::string& table) {
  (void)table;
  // The ADO connection text of the file; no Jet provider exists here, so the table stays as CREATE TABLE
  // made it (what happens when the provider cannot be reached).
  std::string dataSource;
  if (const size_t at = connectionInfo_.find("DBQ="); at != std::string::npos) {
    const size_t start = at + 4;
    const size_t end = connectionInfo_.find(';', start);
    dataSource = connectionInfo_.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dataSource + ";User Id=Admin;";
}

// ---- The run ----

int OdbcConverter::ExportAllColumns(const std::string& databasePath, const std::string& source,
                                    const std::string& table, int mode, bool useFilters) {
  return ExportTable({databasePath, source, table, mode, useFilters, {}, {}});
}

int OdbcConverter::ExportSelectedColumns(const std::string& databasePath, const std::string& source,
                                         const std::string& table, int mode, bool useFilters,
                                         const ColumnList& selected) {
  return ExportTable({databasePath, source, table, mode, useFilters, selected, {}});
}

int OdbcConverter::ExportMappedColumns(const std::string& databasePath, const std::string& source,
                                       const std::string& table, int mode, bool useFilters,
                                       const ColumnPairList& pairs) {
  return ExportTable({databasePath, source, table, mode, useFilters, {}, pairs});
}

// The run of an export, its steps as methods.
class OdbcConverter::ExportRun {
 public:
  ExportRun(OdbcConverter& converter, const ExportRequest& request)
      : c_(converter), q_(request), connection_(converter), target_(request.table),
        key_(MergeKeyOf(request.source, request.table)) {}
  ExportRun(const ExportRun&) = delete;
  ExportRun& operator=(const ExportRun&) = delete;

  int Run() {
    using Step = int (ExportRun::*)();
    static constexpr Step kSteps[] = {&ExportRun::OpenDatabase, &ExportRun::ChooseColumns, &ExportRun::CheckColumns,
                                      &ExportRun::Connect,      &ExportRun::PrepareTable,  &ExportRun::EmptyTable,
                                      &ExportRun::PrepareInsert, &ExportRun::WriteRows,    &ExportRun::PutInPlace};
    for (Step step : kSteps)
      if (const int result = (this->*step)(); result != kGoOn) return result;
    if (q_.rowHeader && streamed_) c_.exportedFile_ = stream_.TakeFile();
    Remember();
    if (const std::string cut = c_.CutValuesWarning(); !cut.empty()) {
      c_.warning_ += (c_.warning_.empty() ? "" : "\n") + cut;
      warned_ = true;
    }
    return warned_ ? kResultWarning : kResultDone;
  }

 private:
  static constexpr int kGoOn = INT32_MIN;

  // A fresh stop request; the database. The first export of a merge keeps the file it reads open, for
  // the snapshot of exactly what went into the table (another program may replace the file while the
  // rows are written): the file the records were streamed from, or one opened beside a whole read.
  int OpenDatabase() {
    c_.warning_.clear();
    ResetTerminateSync();
    c_.exportedFile_.reset();
    if (const int result = c_.exportReadsWhole_ ? OpenWhole() : OpenRecordStream(); result != kGoOn) return result;
    if (!c_.warning_.empty()) warned_ = true;  // what Open read otherwise than stored
    // The first merge of a database: its records must carry headers, and only fields 1-98 take part.
    if (q_.rowHeader && db_->RowHeadersRefused()) {
      c_.error_ = kNoRecordHeadersMessage;
      return kResultMergeFailed;
    }
    if (q_.rowHeader && c_.WarnOfUnmergedFields(db_->GetInfo())) warned_ = true;
    return kGoOn;
  }

  // The database opened whole, its records in memory; what the rows need of all of them noted.
  int OpenWhole() {
    streamed_ = false;
    std::unique_ptr<ReadableFile> asRead;
    if (q_.rowHeader && EngineFiles().OpenForReading(q_.databasePath, &asRead) != 0) asRead.reset();
    db_ = c_.OpenTransferDatabase(q_.databasePath, q_.rowHeader, "");
    if (!db_) return kResultDatabaseNotOpened;
    FileInfo read;
    if (asRead && asRead->Facts(&read) == 0 && static_cast<int64_t>(read.size) == db_->SeenFileSize() &&
        read.modifiedNs == db_->SeenFileTimeNs())
      c_.exportedFile_ = std::move(asRead);
    recordCount_ = db_->GetRecordCount();
    LongestStoredTexts(*db_, longest_);
    if (q_.useFilters) {
      inFilter_.assign(recordCount_, false);
      db_->CreateFilterTable();
      if (db_->BoundFilterTable()) {
        const uint32_t count = std::min<uint32_t>(db_->BoundFilterTable()->Count(), kAppendIndex);
        for (uint32_t k = 0; k < count; ++k)
          if (db_->BoundFilterTable()->entries[k] < recordCount_) inFilter_[db_->BoundFilterTable()->entries[k]] = true;
      }
    }
    return kGoOn;
  }

  // The database without its records, which are read from the file a piece at a time: here once, each
  // judged as Open judges it (a damaged file is refused before anything is asked of the source) and what
  // the rows need of all of them noted (the longest text of each field, the filter), and again as the rows
  // are written. A database whose records a password enciphers is opened whole, to be deciphered.
  int OpenRecordStream() {
    db_ = std::make_unique<CorvalinPDB>(q_.databasePath.c_str());
    if (q_.rowHeader) db_->SetRowHeaderMode(true);
    db_->SetQuiet(1);
    db_->SetSqlTextForm(true);
    const DatabaseResult opened = stream_.Open(*db_);
    if (!opened.ok) {
      c_.error_ = opened.message;
      return kResultDatabaseNotOpened;
    }
    if (db_->GetInfo().passwordCheckPresent) return OpenWhole();
    streamed_ = true;
    std::fill(longest_, longest_ + kFieldCount, 0);
    const FieldDefinition* fields = db_->GetInfo().fields;
    const bool filtering = q_.useFilters && db_->BoundFilterTable();
    const PreparedFilter filter(*db_, WindowLinkFilter(*db_));
    inFilter_.clear();
    const bool walked = stream_.Walk([&](uint32_t i, const uint8_t* image, uint32_t size, uint8_t, const uint8_t*) {
      NoteLongestStoredTexts(fields, image, size, longest_);
      if (q_.useFilters) inFilter_.push_back(filtering && i < kAppendIndex && filter.PassesImage(image, size));
      return true;
    });
    if (!walked) {
      c_.error_ = stream_.Refusal();
      return kResultDatabaseNotOpened;
    }
    recordCount_ = stream_.RecordCount();
    // What Open read otherwise than the file stores it (a damaged deleted-record log, slack after a
    // record, records marked deleted) goes into the run's report, as Open gives it.
    std::vector<std::string> warnings = opened.warnings;
    for (std::string& sentence : stream_.LeftOutWarnings()) warnings.push_back(std::move(sentence));
    for (const std::string& sentence : warnings) {
      if (!c_.warning_.empty()) c_.warning_ += "\n";
      c_.warning_ += sentence;
    }
    return kGoOn;
  }

  // Calls row(i, image, size) for every record in order (the image null for a record the table holds
  // none of): from the database held whole, or read from the file again. False when the walk ended early:
  // row returned false, or the file was refused (the error then says so).
  template <class Row>
  bool EachRecord(Row&& row) {
    if (!streamed_) {
      for (uint32_t i = 0; i < recordCount_; ++i) {
        uint32_t size = 0;
        const uint8_t* image = db_->GetRecordImage(i, &size);
        if (!row(i, image, size)) return false;
      }
      return true;
    }
    if (stream_.Walk([&](uint32_t i, const uint8_t* image, uint32_t size, uint8_t, const uint8_t*) {
          return row(i, image, size);
        }))
      return true;
    if (!stream_.Refusal().empty()) c_.error_ = stream_.Refusal();
    return false;
  }

  // The row, the columns (mapped, selected, or every field that has a column, in the field order) and
  // the records in the filter (found once: the filter table lists them in display order).
  int ChooseColumns() {
    layout_ = &db_->LayoutImage(false);
    const DbInfoRecord& layout = *layout_;
    AllocateRowBuffers(layout, row_);
    const std::vector<std::string> names = FieldColumnNamesOf(layout);
    if (!q_.pairs.empty()) {
      for (const auto& [field, column] : q_.pairs) {
        columns_.push_back(column);
        columns_.back().fieldIndex = field.fieldIndex;
      }
    } else if (!q_.selected.empty()) {
      for (const ColumnInfo& s : q_.selected)
        if (s.fieldIndex >= 0 && s.fieldIndex < kFieldCount)
          c_.FieldToColumn(&columns_, layout.fields[s.fieldIndex], s.fieldIndex, true, &names);
    } else {
      for (int p = 0; p < kFieldCount; ++p) {
        const int j = layout.fieldOrder[p];
        if (j < 0 || j >= kFieldCount) continue;
        switch (layout.fields[j].type) {
          case kFieldNotUsed: case kFieldImage: case kFieldHeading: case kFieldRelationship: case kFieldExternal:
            continue;
          default: c_.FieldToColumn(&columns_, layout.fields[j], j, true, &names);
        }
      }
    }
    MakeRoomForLongTexts(*db_, longest_, row_, columns_);
    c_.cutColumns_.clear();
    return kGoOn;
  }

  // What can be told before connecting: the columns the table will have.
  int CheckColumns() {
    if (const std::string why = ExportColumnsProblem(columns_, q_.mode == 0); !why.empty()) {
      c_.error_ = why + " The table \"" + q_.table + "\" was not touched.";
      return kResultCreateTable;
    }
    return kGoOn;
  }

  int Connect() {
    if (c_.Connect(&connection_.env, &connection_.dbc, q_.source) != kResultDone) return kResultNoConnection;
    env_ = connection_.env;
    dbc_ = connection_.dbc;
    SQLGetInfo(dbc_, SQL_TXN_CAPABLE, &capable_, sizeof capable_, nullptr);
    return kGoOn;
  }

  // The table: a table that was there is matched with the fields (rows added or replaced) or replaced; a
  // new one is made. A table this run made is removed again when its rows fail, so that a failed export
  // leaves no table of its own behind. A table that is replaced stays as it is until its replacement,
  // built beside it under another name (`target_`), is complete; then the replacement takes its place.
  int PrepareTable() {
    const std::string& table = q_.table;
    if (c_.TableExistsOn(env_, dbc_, table)) {
      if (q_.mode == 1 || q_.mode == 2) {
        if (q_.pairs.empty()) {
          c_.ReadColumns(&tableColumns_, table, env_, dbc_);
          const int result = c_.CompareSchema(tableColumns_, columns_, true);
          if (result == kResultSchemaMismatch) return kResultSchemaMismatch;
          if (result == kResultWarning) warned_ = true;
          TakeTableNames();
        }
        deleteRows_ = q_.mode == 2;
        return kGoOn;
      }
      replacing_ = true;
      target_ = FreeTableName(c_, env_, dbc_, "cvxodbc_new_", table);
      // Where the source keeps the making of tables in its transactions, the whole replacement is one.
      if (capable_ == SQL_TC_ALL) BeginTransaction();
      LoneDatesAndTimes(columns_);
      if (c_.CreateTable(env_, dbc_, target_, columns_) != kResultDone) {
        if (transaction_) SQLTransact(env_, dbc_, SQL_ROLLBACK);
        CannotMake();
        c_.error_ += " The table \"" + table + "\" was left as it was before this export.";
        return kResultCreateTable;
      }
      madeTable_ = true;
      return kGoOn;
    }
    LoneDatesAndTimes(columns_);
    if (std::string why = ExportColumnsProblem(columns_, true); !why.empty()) {
      c_.error_ = std::move(why);
      return kResultCreateTable;
    }
    if (c_.CreateTable(env_, dbc_, table, columns_) != kResultDone) {
      CannotMake();
      return kResultCreateTable;
    }
    madeTable_ = true;
    if (q_.rowHeader) c_.IndexRowIds(env_, dbc_, table);  // the table a first merge makes
    return kGoOn;
  }

  // The rows go into the columns as the table names them ("ORDER_DATE" for a field "order date").
  void TakeTableNames() {
    for (size_t i = 0; i < columns_.size(); ++i) {
      const bool pair = IsTimestampPair(columns_, i);
      for (const ColumnInfo& t : tableColumns_) {
        if (t.fieldIndex != columns_[i].fieldIndex || t.fieldIndex < 0) continue;
        if (pair) {
          columns_[i].name = t.name + "_Date";
          columns_[i + 1].name = t.name + "_Time";
        } else {
          columns_[i].name = t.name;
        }
        break;
      }
      if (pair) ++i;
    }
  }

  // The emptying and the rows go in one transaction where the source has them: a failure leaves the
  // table as it was before this run's rows, and a row costs no journal sync of its own.
  int EmptyTable() {
    if (!transaction_) BeginTransaction();
    if (!deleteRows_) return kGoOn;
    std::string erase = "delete from ";
    c_.AppendQuoted(erase, q_.table);
    Statement stmt(dbc_);
    const SQLRETURN rc = stmt ? c_.ExecDirectText(stmt.get(), erase) : SQL_ERROR;
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      if (stmt) c_.RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
      return RollBack(kResultInsert);
    }
    if (!transaction_) SQLTransact(env_, dbc_, SQL_COMMIT);
    return kGoOn;
  }

  // The INSERT and its parameters. Where the source takes them, many rows go in one INSERT of as many
  // lists of parameters (one statement and one round trip for them); else in parameter arrays where the
  // source takes them whole; else a row at a time.
  int PrepareInsert() {
    statementRows_ = c_.StatementRows(dbc_, columns_, transaction_);
    const std::string insert = c_.BuildInsertStatement(target_, columns_, statementRows_);
    stmt_ = std::make_unique<Statement>(dbc_);
    if (!*stmt_) {
      c_.RecordDiagnostics(dbc_, SQL_HANDLE_DBC);
      return RollBack(kResultInsert);
    }
    if (!SQL_SUCCEEDED(c_.PrepareText(stmt_->get(), insert))) {
      c_.RecordDiagnostics(stmt_->get(), SQL_HANDLE_STMT);
      return RollBack(kResultInsert);
    }
    arrayRows_ = statementRows_ > 1 ? 1 : c_.ParameterArrayRows(dbc_, stmt_->get(), columns_, transaction_);
    batchRows_ = std::max(statementRows_, arrayRows_);  // rows filled before they are sent
    if (c_.BindInsertParameters(stmt_->get(), columns_, &parameters_, *layout_, batchRows_) != kResultDone ||
        (statementRows_ > 1 && c_.BindStatementRows(stmt_->get(), parameters_, statementRows_) != kResultDone))
      return RollBack(kResultBindParameter);
    if (arrayRows_ > 1) SQLSetStmtAttr(stmt_->get(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_, 0);
    return kGoOn;
  }

  // One row per record (of the filter), sent as the batches fill, then the last ones; committed.
  int WriteRows() {
    int ended = kGoOn;
    const bool walked = EachRecord([&](uint32_t i, const uint8_t* image, uint32_t size) {
      if (q_.useFilters && !inFilter_[i]) return true;
      row_.ClearTexts();
      row_.record = i;
      if (image) GetRowTextsOfImage(*db_, image, size, row_);
      if (i % 10 == 0 && IsTerminateRequested()) {
        ended = Stopped();
        return false;
      }
      if (c_.FillInsertParameters(columns_, parameters_, row_, *layout_, batchRows_ > 1 ? filled_ : kNoSlot) !=
          kResultDone) {
        c_.error_ = "Record " + std::to_string(i + 1) + ", " + c_.error_;
        ended = RollBack(kResultInsert);
        return false;
      }
      ++filled_;
      if (filled_ == batchRows_ && !Send()) {
        ended = RollBack(kResultInsert);
        return false;
      }
      return true;
    });
    if (ended != kGoOn) return ended;
    // The file could not be read again as it was read first.
    if (!walked) return RollBack(kResultDatabaseNotOpened);
    if (!Send()) return RollBack(kResultInsert);
    // A complete replacement takes the table's place within the transaction where the source keeps the
    // making of tables in it (all or nothing).
    if (replacing_ && WholeInTransaction()) {
      std::string drop = "drop table ";
      c_.AppendQuoted(drop, q_.table);
      Statement dropping(dbc_);
      if (!dropping || !SQL_SUCCEEDED(c_.ExecDirectText(dropping.get(), drop))) {
        if (dropping) c_.RecordDiagnostics(dropping.get(), SQL_HANDLE_STMT);
        return RollBack(kResultCreateTable);
      }
      if (!c_.RenameTable(dbc_, target_, q_.table)) return RollBack(kResultCreateTable);
    }
    if (!SQL_SUCCEEDED(SQLTransact(env_, dbc_, SQL_COMMIT))) {
      c_.RecordDiagnostics(dbc_, SQL_HANDLE_DBC);
      return RollBack(kResultInsert);
    }
    return kGoOn;
  }

  // A stop: an unfinished replacement never takes the place of the table; the rows sent so far into a
  // table this run made or adds to stay.
  int Stopped() {
    if (replacing_) {
      RollBack(kResultStopped);
      c_.error_ = "The exchange was stopped before it finished; the table \"" + q_.table +
                  "\" was left as it was before this export.";
      return kResultStopped;
    }
    SQLTransact(env_, dbc_, SQL_COMMIT);
    Remember();
    c_.error_ = "The exchange was stopped before it finished; " + std::to_string(written_) +
                " rows were written to the table.";
    return kResultStopped;
  }

  // The rows in the buffers to the source: false with the error set.
  bool Send() {
    if (filled_ == 0) return true;
    SQLHSTMT into = stmt_->get();
    // The last rows of a run of INSERTs of several rows, when they are fewer: an INSERT of their own.
    if (statementRows_ > 1 && filled_ < statementRows_) {
      tail_ = std::make_unique<Statement>(dbc_);
      if (!*tail_) {
        c_.RecordDiagnostics(dbc_, SQL_HANDLE_DBC);
        return false;
      }
      into = tail_->get();
      const std::string rest = c_.BuildInsertStatement(target_, columns_, filled_);
      if (!SQL_SUCCEEDED(c_.PrepareText(into, rest))) {
        c_.RecordDiagnostics(into, SQL_HANDLE_STMT);
        return false;
      }
      if (c_.BindStatementRows(into, parameters_, filled_) != kResultDone) return false;
    }
    if (arrayRows_ > 1) {
      processed_ = 0;
      SQLSetStmtAttr(into, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(filled_), 0);
    }
    const SQLRETURN rc = SQLExecute(into);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      c_.RecordDiagnostics(into, SQL_HANDLE_STMT);
      return false;
    }
    // An array must have been taken whole (an INSERT of several rows is one statement: all or none).
    if (arrayRows_ > 1 && processed_ != filled_) {
      c_.error_ = "The data source took " + std::to_string(processed_) + " of " + std::to_string(filled_) +
                  " rows sent together.";
      return false;
    }
    written_ += static_cast<uint32_t>(filled_);
    filled_ = 0;
    return true;
  }

  // Where the source does not keep the making of tables in its transactions, the replacement, complete
  // and committed, takes the table's place in steps that each leave a table of its name: the table is
  // renamed aside, the replacement takes its name (else the table takes it back), the table is dropped.
  int PutInPlace() {
    if (!replacing_ || WholeInTransaction()) return kGoOn;
    if (transaction_) SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
    transaction_ = false;
    const std::string& table = q_.table;
    const std::string old = FreeTableName(c_, env_, dbc_, "cvxodbc_old_", table);
    if (!c_.RenameTable(dbc_, table, old)) return RollBack(kResultCreateTable);
    SQLTransact(env_, dbc_, SQL_COMMIT);
    if (!c_.RenameTable(dbc_, target_, table)) {
      const std::string why = c_.error_;
      const bool back = c_.RenameTable(dbc_, old, table);
      SQLTransact(env_, dbc_, SQL_COMMIT);
      c_.error_ = why;
      if (!back) {
        c_.error_ += " The table \"" + table + "\" was kept as \"" + old + "\"; the new rows are in \"" + target_ + "\".";
        return kResultCreateTable;
      }
      return RollBack(kResultCreateTable);
    }
    SQLTransact(env_, dbc_, SQL_COMMIT);
    std::string drop = "drop table ";
    c_.AppendQuoted(drop, old);
    if (c_.ExecuteAndCommit(env_, dbc_, drop) != kResultDone) {
      if (!c_.warning_.empty()) c_.warning_ += "\n";
      c_.warning_ += "The table that \"" + table + "\" replaced was kept as \"" + old + "\": " + c_.error_;
      c_.error_.clear();
      warned_ = true;
    }
    return kGoOn;
  }

  // ---- What the steps share ----

  bool WholeInTransaction() const { return transaction_ && capable_ == SQL_TC_ALL; }

  // Turns auto-commit off where the source has transactions.
  void BeginTransaction() {
    if (capable_ == SQL_TC_NONE) return;
    const SQLRETURN rc = SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    SQLULEN now = SQL_AUTOCOMMIT_ON;
    SQLGetConnectOption(dbc_, SQL_AUTOCOMMIT, &now);
    transaction_ = SQL_SUCCEEDED(rc) && now == SQL_AUTOCOMMIT_OFF;
    if (!transaction_) SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
  }

  // A table that could not be made: the source's message, with what was to be made where.
  void CannotMake() {
    const std::string why = c_.error_;
    c_.error_ = "The table \"" + q_.table + "\" could not be made in the data source " + c_.source_ + ": ";
    if (EqualsIgnoringCase(DbmsName(dbc_), "Corvalin"))
      c_.error_ += "its tables are the database files in its folder, and it makes no new ones (copy a database file "
                   "into the folder to have a table of its name).";
    else
      c_.error_ += why.empty() ? std::string("the source gave no reason.") : why;
  }

  // What the table holds now is kept for an import of it (a table made with rows that were stopped too).
  void Remember() {
    const std::string why = RememberWrittenColumns(WrittenTableOf(*db_, *layout_, key_, columns_, tableColumns_),
                                                   UserRegistry(), EngineFiles());
    if (why.empty()) return;
    if (!c_.warning_.empty()) c_.warning_ += "\n";
    c_.warning_ += "The fields behind the columns written could not be kept for an import of the table: " + why;
    warned_ = true;
  }

  // Removes the table this run made (the replacement of one it was to replace): false when it stays.
  bool RemoveMade() {
    if (transaction_) SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
    // A replacement made inside the transaction went with its rollback.
    if (replacing_ && WholeInTransaction()) return true;
    std::string drop = "drop table ";
    c_.AppendQuoted(drop, target_);
    const std::string why = c_.error_;
    const bool removed = c_.ExecuteAndCommit(env_, dbc_, drop) == kResultDone;
    c_.error_ = why;
    return removed;
  }

  // Ends a failed run with `result`: its rows undone where the source has transactions, a table it made
  // removed, and the error told what was left.
  int RollBack(int result) {
    if (transaction_) SQLTransact(env_, dbc_, SQL_ROLLBACK);
    if (madeTable_ && !replacing_) ForgetWrittenColumns(key_, UserRegistry(), EngineFiles());
    if (replacing_) {
      const bool removed = RemoveMade();
      c_.error_ += " The table \"" + q_.table + "\" was left as it was before this export.";
      if (!removed) c_.error_ += " Its replacement was left beside it, unfinished, as \"" + target_ + "\".";
    } else if (madeTable_) {
      const bool removed = RemoveMade();
      const std::string name = "The table \"" + q_.table + "\"";
      c_.error_ += removed ? " " + name + " that this export made was removed again."
                           : " " + name + " that this export made was left without rows.";
    } else if (transaction_) {
      c_.error_ += " The table \"" + q_.table + "\" was left as it was before this export.";
    } else {
      c_.error_ += " " + std::to_string(written_) + " rows had been written to the table.";
    }
    return result;
  }

  OdbcConverter& c_;
  const ExportRequest& q_;
  RunConnection connection_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  std::unique_ptr<CorvalinPDB> db_;
  RecordStream stream_;
  bool streamed_ = false;  // the records are read from the file (stream_), not held in db_
  uint32_t recordCount_ = 0;
  int32_t longest_[kFieldCount] = {};  // the longest stored text of each field
  const DbInfoRecord* layout_ = nullptr;
  RowTexts row_;
  ColumnList columns_;
  std::vector<bool> inFilter_;
  ColumnList tableColumns_;  // the columns of a table that was there, matched with the fields
  SQLUSMALLINT capable_ = SQL_TC_NONE;
  bool transaction_ = false;
  bool deleteRows_ = false;
  bool madeTable_ = false, replacing_ = false;
  std::string target_;  // the table the rows go into: the table, or its replacement
  const std::string key_;
  bool warned_ = false;
  std::unique_ptr<Statement> stmt_, tail_;
  InsertParameterList parameters_;
  size_t statementRows_ = 1, arrayRows_ = 1, batchRows_ = 1;
  SQLULEN processed_ = 0;
  size_t filled_ = 0;  // rows in the buffers, not sent yet
  uint32_t written_ = 0;
};

int OdbcConverter::ExportTable(const ExportRequest& request) { return ExportRun(*this, request).Run(); }

bool OdbcConverter::RenameTable(SQLHDBC dbc, const std::string& from, const std::string& to) {
  std::string sql;
  if (kind_ == kDbmsSqlServer) {
    // sp_rename takes the names as texts.
    const auto text = [](const std::string& name) {
      std::string quoted = "'";
      for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      return quoted + "'";
    };
    sql = "exec sp_rename " + text(from) + ", " + text(to);
  } else {
    sql = "alter table ";
    AppendQuoted(sql, from);
    sql += " rename to ";
    AppendQuoted(sql, to);
  }
  Statement stmt(dbc);
  if (!stmt) {
    RecordDiagnostics(dbc, SQL_HANDLE_DBC);
    return false;
  }
  // SQLite checks every view and trigger at a rename, and finds those on the table being replaced
  // broken while it is away: in its legacy mode it renames the table alone, and they find the
  // replacement under the table's name.
  const bool sqlite = EqualsIgnoringCase(DbmsName(dbc), "SQLite");
  if (sqlite) ExecDirectText(stmt.get(), "pragma legacy_alter_table = on");
  SQLFreeStmt(stmt.get(), SQL_CLOSE);
  const bool renamed = SQL_SUCCEEDED(ExecDirectText(stmt.get(), sql));
  if (!renamed) RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
  SQLFreeStmt(stmt.get(), SQL_CLOSE);
  if (sqlite) ExecDirectText(stmt.get(), "pragma legacy_alter_table = off");
  return renamed;
}

}  // namespace corvalin::exchange
