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
#include "odbc_converter.h"
#include "odbc_handles.h"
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

// Texts longer than their fields say (a field shortened after they were stored) go whole into the row,
// and a Note whole into its parameter, so that only a column narrower than a text cuts it, and the run
// says so.
void MakeRoomForLongTexts(const CorvalinPDB& db, RowTexts& row, ColumnList& columns) {
  int32_t longest[kFieldCount];
  LongestStoredTexts(db, longest);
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
        // Texts go as wide characters, so that every source stores the true characters.
        const size_t size = static_cast<size_t>(std::max<int32_t>(c.size, 1));
        const size_t unit = wide_ ? 2 : narrowUtf8_ ? 3 : 1;  // bytes of one character at most
        cType = wide_ ? SQL_C_WCHAR : SQL_C_CHAR;
        sqlType = SQL_CHAR;
        columnSize = size <= 255 ? size : (kind_ == kDbmsAccess ? 255 : size);
        bytes = unit * size + (wide_ ? 2 : 1);
        bufferLength = size <= 255 ? static_cast<SQLLEN>(unit * size) : 0;
        break;
      }
      case SQL_LONGVARCHAR: {
        // A Note goes whole: a carriage return before each of up to 2,001 line feeds.
        const size_t size = static_cast<size_t>(std::clamp<int32_t>(c.size, 2001, 65535));
        const size_t unit = wide_ ? 2 : narrowUtf8_ ? 3 : 1;
        cType = wide_ ? SQL_C_WCHAR : SQL_C_CHAR;
        sqlType = SQL_LONGVARCHAR;
        columnSize = 2 * size;
        bytes = unit * (2 * size) + (wide_ ? 2 : 1);
        bufferLength = static_cast<SQLLEN>(bytes);
        break;
      }
      case SQL_BIT: cType = SQL_C_BIT; sqlType = SQL_BIT; columnSize = 1; bytes = 1; break;
      default:
        parameters->push_back(std::move(p));  // no parameter for a column of another type
        if (pair) ++i;
        continue;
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

int OdbcConverter::FillInsertParameters(const ColumnList& columns, InsertParameterList& parameters,
                                        const RowTexts& row, const DbInfoRecord& layout, size_t slot) {
  for (size_t i = 0; i < columns.size() && i < parameters.size(); ++i) {
    const ColumnInfo& c = columns[i];
    InsertParameter& p = parameters[i];
    const bool pair = IsInsertPair(columns, i);
    if (!p.buffer) {
      if (pair) ++i;
      continue;
    }
    // The value goes into the row's slot of the arrays, or into the one-row buffer.
    const bool inArray = slot != kNoSlot && p.array && p.indicators;
    char* const out = inArray ? p.array.get() + slot * p.bufferSize : p.buffer.get();
    SQLLEN& indicator = inArray ? p.indicators[slot] : p.indicator;
    const int field = c.fieldIndex;
    const std::string_view text = field >= 0 && field < kFieldCount ? row.Text(field) : "";
    const int fieldType = field >= 0 && field < kFieldCount ? layout.fields[field].type : kFieldNotUsed;
    switch (c.sqlType) {
      case SQL_NUMERIC: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: {
        const double value = ColumnNumberOfText(std::string(text));
        std::memcpy(out, &value, sizeof value);
        indicator = text.empty() ? SQL_NULL_DATA : static_cast<SQLLEN>(sizeof value);
        break;
      }
      case SQL_INTEGER: {
        const int32_t value = LeadingInteger(text.data());
        std::memcpy(out, &value, sizeof value);
        if (inArray) indicator = 0;
        break;
      }
      case SQL_DATE: {
        // An empty text is no date either (a zero date is no value a source takes).
        if (text.empty() || EqualsIgnoringCase(text, "no date")) {
          indicator = SQL_NULL_DATA;
          break;
        }
        DATE_STRUCT d{};
        ParseSqlDate(text.data(), &d.year, &d.month, &d.day);
        std::memcpy(out, &d, sizeof d);
        indicator = 10;
        break;
      }
      case SQL_TIME: {
        if (text.empty() || EqualsIgnoringCase(text, "No Time")) {
          indicator = SQL_NULL_DATA;
          break;
        }
        TIME_STRUCT t{};
        ParseSqlTime(text.data(), &t.hour, &t.minute, &t.second);
        std::memcpy(out, &t, sizeof t);
        indicator = 8;
        break;
      }
      case SQL_TIMESTAMP: {
        TIMESTAMP_STRUCT ts{};
        bool hasDate = false, hasTime = false;
        if (fieldType == kFieldDate && !text.empty() && !EqualsIgnoringCase(text, "no date")) {
          ParseSqlDate(text.data(), &ts.year, &ts.month, &ts.day);
          hasDate = true;
        }
        std::string_view timeText;
        bool timeField = false;
        if (pair) {
          const int timeIndex = columns[i + 1].fieldIndex;
          timeText = timeIndex >= 0 && timeIndex < kFieldCount ? row.Text(timeIndex) : "";
          timeField = true;
        } else if (fieldType == kFieldTime) {
          timeText = text;
          timeField = true;
        }
        if (timeField && !timeText.empty() && !EqualsIgnoringCase(timeText, "No Time")) {
          ParseSqlTime(timeText.data(), &ts.hour, &ts.minute, &ts.second);
          hasTime = true;
        }
        if (hasTime && !hasDate) {
          ts.year = 1899;
          ts.month = 12;
          ts.day = 30;
        }
        std::memcpy(out, &ts, sizeof ts);
        indicator = hasDate || hasTime ? 19 : SQL_NULL_DATA;
        break;
      }
      case SQL_VARCHAR:
      case SQL_LONGVARCHAR: {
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
        size_t limit = wide_ ? p.bufferSize / 2 - 1 : narrowUtf8_ ? (p.bufferSize - 1) / 3 : p.bufferSize - 1;
        if (c.sqlType == SQL_VARCHAR) {
          if (kind_ == kDbmsAccess) limit = std::min<size_t>(limit, 255);
          const int largest = row.Largest(field);
          if (largest > 0) limit = std::min<size_t>(limit, static_cast<size_t>(largest));
        }
        if (value.size() > limit) {
          value.resize(limit);
          auto cut = std::find_if(cutColumns_.begin(), cutColumns_.end(),
                                  [&](const CutColumn& k) { return k.name == c.name; });
          if (cut == cutColumns_.end()) cut = cutColumns_.insert(cutColumns_.end(), CutColumn{c.name, limit, 0});
          ++cut->values;
        }
        if (wide_) {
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
          std::memcpy(out, value.c_str(), value.size() + 1);
        }
        if (inArray) indicator = SQL_NTS;
        break;
      }
      case SQL_BIT: {
        const bool off = text == "0" || EqualsIgnoringCase(text, "false");
        out[0] = off ? 0 : 1;
        if (inArray) indicator = 0;
        break;
      }
      default: break;
    }
    if (pair) ++i;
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
  // The most parameters one statement takes. PostgreSQL's protocol counts them in 16 bits, but the
  // client library under its driver loses the connection on a description of the parameters longer than
  // 30,000 bytes (4 bytes each): 7,498 at most. SQLite takes 32,766 since 3.32.0 and 999 before.
  const std::string name = DbmsName(dbc);
  size_t most = 0;
  if (EqualsIgnoringCase(name, "PostgreSQL")) {
    most = 7498;
  } else if (EqualsIgnoringCase(name, "SQLite")) {
    char version[64] = {};
    SQLSMALLINT length = 0;
    int major = 0, minor = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_VER, version, sizeof version, &length)) &&
        std::sscanf(version, "%d.%d", &major, &minor) == 2)
      most = major > 3 || (major == 3 && minor >= 32) ? 32766 : 999;
  }
  return std::clamp<size_t>(std::min(most / perRow, RowsInBuffers(columns)), 1, kMostStatementRows);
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
  return ExportTable(databasePath, source, table, mode, useFilters, {}, {}, false);
}

int OdbcConverter::ExportSelectedColumns(const std::string& databasePath, const std::string& source,
                                         const std::string& table, int mode, bool useFilters,
                                         const ColumnList& selected) {
  return ExportTable(databasePath, source, table, mode, useFilters, selected, {}, false);
}

int OdbcConverter::ExportMappedColumns(const std::string& databasePath, const std::string& source,
                                       const std::string& table, int mode, bool useFilters,
                                       const ColumnPairList& pairs) {
  return ExportTable(databasePath, source, table, mode, useFilters, {}, pairs, false);
}

int OdbcConverter::ExportTable(const std::string& databasePath, const std::string& source, const std::string& table,
                               int mode, bool useFilters, const ColumnList& selected, const ColumnPairList& pairs,
                               bool rowHeader) {
  warning_.clear();
  bool warning = false;

  // 1-2: a fresh stop request; the database.
  ResetTerminateSync();
  // The first export of a merge keeps the file it reads open, for the snapshot of exactly what went into
  // the table (another program may replace the file while the rows are written).
  exportedFile_.reset();
  std::unique_ptr<ReadableFile> asRead;
  if (rowHeader && EngineFiles().OpenForReading(databasePath, &asRead) != 0) asRead.reset();
  std::unique_ptr<CorvalinPDB> db = OpenTransferDatabase(databasePath, rowHeader, "");
  if (!db) return kResultDatabaseNotOpened;
  FileInfo read;
  if (asRead && asRead->Facts(&read) == 0 && static_cast<int64_t>(read.size) == db->SeenFileSize() &&
      read.modifiedNs == db->SeenFileTimeNs())
    exportedFile_ = std::move(asRead);
  // The first merge of a database: its records must carry headers, and only fields 1-98 take part.
  if (rowHeader && db->RowHeadersRefused()) {
    error_ = kNoRecordHeadersMessage;
    return kResultMergeFailed;
  }
  if (rowHeader && WarnOfUnmergedFields(db->GetInfo())) warning = true;

  // 3-4: the records, the row and the columns.
  const uint32_t n = db->GetRecordCount();
  const DbInfoRecord& layout = db->LayoutImage(false);
  RowTexts row;
  AllocateRowBuffers(layout, row);
  ColumnList columns;
  if (!pairs.empty()) {
    for (const auto& [field, column] : pairs) {
      columns.push_back(column);
      columns.back().fieldIndex = field.fieldIndex;
    }
  } else if (!selected.empty()) {
    for (const ColumnInfo& s : selected)
      if (s.fieldIndex >= 0 && s.fieldIndex < kFieldCount)
        FieldToColumn(&columns, layout.fields[s.fieldIndex], s.fieldIndex, true);
  } else {
    for (int p = 0; p < kFieldCount; ++p) {
      const int j = layout.fieldOrder[p];
      if (j < 0 || j >= kFieldCount) continue;
      switch (layout.fields[j].type) {
        case kFieldNotUsed: case kFieldImage: case kFieldHeading: case kFieldRelationship: case kFieldExternal:
          continue;
        default: FieldToColumn(&columns, layout.fields[j], j, true);
      }
    }
  }
  MakeRoomForLongTexts(*db, row, columns);
  cutColumns_.clear();
  // Records in the filter, found once (the filter table lists them in display order).
  std::vector<bool> inFilter;
  if (useFilters) {
    inFilter.assign(n, false);
    db->CreateFilterTable();
    if (db->BoundFilterTable()) {
      const uint32_t count = std::min<uint32_t>(db->BoundFilterTable()->Count(), kAppendIndex);
      for (uint32_t k = 0; k < count; ++k)
        if (db->BoundFilterTable()->entries[k] < n) inFilter[db->BoundFilterTable()->entries[k]] = true;
    }
  }

  // 5-6: the connection and the table.
  RunConnection connection(*this);
  if (Connect(&connection.env, &connection.dbc, source) != kResultDone) return kResultNoConnection;
  SQLHENV env = connection.env;
  SQLHDBC dbc = connection.dbc;
  bool deleteRows = false;
  ColumnList tableColumns;  // the columns of a table that was there, matched with the fields
  // A table this run made (new, or made anew in place of one it dropped) is removed again when its rows
  // fail, so that a failed export leaves no table of its own behind.
  bool madeTable = false, droppedTable = false;
  if (TableExistsOn(env, dbc, table)) {
    if (mode == 1 || mode == 2) {
      if (pairs.empty()) {
        ReadColumns(&tableColumns, table, env, dbc);
        const int result = CompareSchema(tableColumns, columns, true);
        if (result == kResultSchemaMismatch) return kResultSchemaMismatch;
        if (result == kResultWarning) warning = true;
        // The rows go into the columns as the table names them ("ORDER_DATE" for a field "order date").
        for (size_t i = 0; i < columns.size(); ++i) {
          const bool pair = IsTimestampPair(columns, i);
          for (const ColumnInfo& t : tableColumns) {
            if (t.fieldIndex != columns[i].fieldIndex || t.fieldIndex < 0) continue;
            if (pair) {
              columns[i].name = t.name + "_Date";
              columns[i + 1].name = t.name + "_Time";
            } else {
              columns[i].name = t.name;
            }
            break;
          }
          if (pair) ++i;
        }
      }
      deleteRows = mode == 2;
    } else {
      std::string drop = "drop table ";
      AppendQuoted(drop, table);
      droppedTable = ExecuteAndCommit(env, dbc, drop) == kResultDone;  // a failure lets CREATE TABLE say why
      LoneDatesAndTimes(columns);
      if (CreateTable(env, dbc, table, columns) != kResultDone) {
        if (droppedTable) ForgetWrittenColumns(MergeKeyOf(source, table), UserRegistry(), EngineFiles());
        if (droppedTable) error_ += " The table \"" + table + "\" had been dropped to be made anew; it is no longer there.";
        return kResultCreateTable;
      }
      madeTable = true;
    }
  } else if (LoneDatesAndTimes(columns); CreateTable(env, dbc, table, columns) != kResultDone) {
    return kResultCreateTable;
  } else {
    madeTable = true;
    if (rowHeader) IndexRowIds(env, dbc, table);  // the table a first merge makes
  }

  // The emptying and the rows go in one transaction where the source has them: a failure leaves the
  // table as it was before this run's rows, and a row costs no journal sync of its own.
  SQLUSMALLINT capable = SQL_TC_NONE;
  SQLGetInfo(dbc, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr);
  bool transaction = false;
  if (capable != SQL_TC_NONE) {
    const SQLRETURN rc = SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    SQLULEN now = SQL_AUTOCOMMIT_ON;
    SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, &now);
    transaction = SQL_SUCCEEDED(rc) && now == SQL_AUTOCOMMIT_OFF;
    if (!transaction) SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
  }
  uint32_t written = 0;
  // Ends a failed run: its rows undone where the source has transactions, a table it made removed, and
  // the error told what was left.
  const std::string key = MergeKeyOf(source, table);
  // What the table holds now is kept for an import of it (a table made with rows that were stopped too).
  auto remember = [&] {
    const std::string why =
        RememberWrittenColumns(WrittenTableOf(*db, layout, key, columns, tableColumns), UserRegistry(), EngineFiles());
    if (why.empty()) return;
    if (!warning_.empty()) warning_ += "\n";
    warning_ += "The fields behind the columns written could not be kept for an import of the table: " + why;
    warning = true;
  };
  auto rollBack = [&] {
    if (transaction) SQLTransact(env, dbc, SQL_ROLLBACK);
    if (madeTable) ForgetWrittenColumns(key, UserRegistry(), EngineFiles());
    if (madeTable) {
      if (transaction) SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
      std::string drop = "drop table ";
      AppendQuoted(drop, table);
      const std::string why = error_;
      const bool removed = ExecuteAndCommit(env, dbc, drop) == kResultDone;
      error_ = why;
      const std::string name = "The table \"" + table + "\"";
      if (droppedTable)
        error_ += removed ? " " + name + " had been dropped to be made anew for this export; it is no longer there."
                          : " " + name + " had been dropped and made anew for this export; it was left without rows.";
      else
        error_ += removed ? " " + name + " that this export made was removed again."
                          : " " + name + " that this export made was left without rows.";
    } else if (transaction) {
      error_ += " The table \"" + table + "\" was left as it was before this export.";
    } else {
      error_ += " " + std::to_string(written) + " rows had been written to the table.";
    }
  };
  if (deleteRows) {
    std::string erase = "delete from ";
    AppendQuoted(erase, table);
    Statement stmt(dbc);
    const SQLRETURN rc = stmt ? ExecDirectText(stmt.get(), erase) : SQL_ERROR;
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      if (stmt) RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
      rollBack();
      return kResultInsert;
    }
    if (!transaction) SQLTransact(env, dbc, SQL_COMMIT);
  }

  // 7: the INSERT and its parameters. Where the source takes them, many rows go in one INSERT of as many
  // lists of parameters (one statement and one round trip for them); else in parameter arrays where the
  // source takes them whole; else a row at a time.
  const size_t statementRows = StatementRows(dbc, columns, transaction);
  std::string insert = BuildInsertStatement(table, columns, statementRows);
  Statement stmt(dbc);
  if (!stmt) {
    RecordDiagnostics(dbc, SQL_HANDLE_DBC);
    rollBack();
    return kResultInsert;
  }
  if (!SQL_SUCCEEDED(PrepareText(stmt.get(), insert))) {
    RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
    rollBack();
    return kResultInsert;
  }
  const size_t arrayRows = statementRows > 1 ? 1 : ParameterArrayRows(dbc, stmt.get(), columns, transaction);
  const size_t batchRows = std::max(statementRows, arrayRows);  // rows filled before they are sent
  InsertParameterList parameters;
  if (BindInsertParameters(stmt.get(), columns, &parameters, layout, batchRows) != kResultDone ||
      (statementRows > 1 && BindStatementRows(stmt.get(), parameters, statementRows) != kResultDone)) {
    rollBack();
    return kResultBindParameter;
  }
  SQLULEN processed = 0;
  if (arrayRows > 1) SQLSetStmtAttr(stmt.get(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  size_t filled = 0;  // rows in the buffers, not sent yet
  // The last rows of a run of INSERTs of several rows, when they are fewer: an INSERT of their own.
  std::unique_ptr<Statement> tail;
  const auto send = [&]() -> bool {
    if (filled == 0) return true;
    SQLHSTMT target = stmt.get();
    if (statementRows > 1 && filled < statementRows) {
      tail = std::make_unique<Statement>(dbc);
      if (!*tail) {
        RecordDiagnostics(dbc, SQL_HANDLE_DBC);
        return false;
      }
      target = tail->get();
      const std::string rest = BuildInsertStatement(table, columns, filled);
      if (!SQL_SUCCEEDED(PrepareText(target, rest))) {
        RecordDiagnostics(target, SQL_HANDLE_STMT);
        return false;
      }
      if (BindStatementRows(target, parameters, filled) != kResultDone) return false;
    }
    if (arrayRows > 1) {
      processed = 0;
      SQLSetStmtAttr(target, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(filled), 0);
    }
    const SQLRETURN rc = SQLExecute(target);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      RecordDiagnostics(target, SQL_HANDLE_STMT);
      return false;
    }
    // An array must have been taken whole (an INSERT of several rows is one statement: all or none).
    if (arrayRows > 1 && processed != filled) {
      error_ = "The data source took " + std::to_string(processed) + " of " + std::to_string(filled) +
               " rows sent together.";
      return false;
    }
    written += static_cast<uint32_t>(filled);
    filled = 0;
    return true;
  };

  // 8-9: one row per record.
  for (uint32_t i = 0; i < n; ++i) {
    if (useFilters && !inFilter[i]) continue;
    row.ClearTexts();
    row.record = i;
    GetRowTexts(*db, row);
    if (i % 10 == 0 && IsTerminateRequested()) {
      SQLTransact(env, dbc, SQL_COMMIT);  // the rows sent so far stay
      remember();
      error_ = "The exchange was stopped before it finished; " + std::to_string(written) +
               " rows were written to the table.";
      return kResultStopped;
    }
    FillInsertParameters(columns, parameters, row, layout, batchRows > 1 ? filled : kNoSlot);
    ++filled;
    if (filled == batchRows && !send()) {
      rollBack();
      return kResultInsert;
    }
  }
  if (!send()) {
    rollBack();
    return kResultInsert;
  }
  if (!SQL_SUCCEEDED(SQLTransact(env, dbc, SQL_COMMIT))) {
    RecordDiagnostics(dbc, SQL_HANDLE_DBC);
    rollBack();
    return kResultInsert;
  }
  remember();
  if (const std::string cut = CutValuesWarning(); !cut.empty()) {
    warning_ += (warning_.empty() ? "" : "\n") + cut;
    warning = true;
  }
  return warning ? kResultWarning : kResultDone;
}

}  // namespace corvalin::exchange
