// The row-level merge handler (merge_handler.h): one UPDATE, INSERT, DELETE or SELECT per call, every
// record value a bound parameter.
#include "merge_handler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>

#include "corvalin_pdb.h"
#include "dates.h"
#include "exchange_settings.h"
#include "odbc_handles.h"
#include "row_texts.h"
#include "text_case.h"

namespace corvalin::exchange {

namespace {

enum UseCode { kUseUpdate = 0, kUseWrite = 1, kUseFind = 2 };

template <typename T>
void Put(MergeParameter& p, const T& value) {
  p.buffer.resize(sizeof value);
  std::memcpy(p.buffer.data(), &value, sizeof value);
}

void PutText(MergeParameter& p, const std::string& text) {
  p.buffer.assign(text.begin(), text.end());
  p.buffer.push_back('\0');
  p.indicator = SQL_NTS;
}

bool ReadDate(const std::string& text, SQLSMALLINT* year, SQLUSMALLINT* month, SQLUSMALLINT* day) {
  int m = 1, d = 1, y = 1904;
  const bool read = ParseDate(text.c_str(), &m, &d, &y, true) >= 0;
  if (!read) {
    m = 1;
    d = 1;
    y = 1904;
  }
  *year = static_cast<SQLSMALLINT>(y);
  *month = static_cast<SQLUSMALLINT>(m);
  *day = static_cast<SQLUSMALLINT>(d);
  return read;
}

void ReadTime(const std::string& text, SQLUSMALLINT* hour, SQLUSMALLINT* minute, SQLUSMALLINT* second) {
  short h = 0, m = 0, s = 0;
  std::sscanf(text.c_str(), "%hd:%hd:%hd", &h, &m, &s);
  *hour = static_cast<SQLUSMALLINT>(h);
  *minute = static_cast<SQLUSMALLINT>(m);
  *second = static_cast<SQLUSMALLINT>(s);
}

bool NoDate(const std::string& text) { return text.empty() || ContainsIgnoringCase(text, "no date"); }
bool NoTime(const std::string& text) { return text.empty() || ContainsIgnoringCase(text, "no time"); }

std::string ParameterText(const MergeParameter& p) {
  if (p.indicator == SQL_NULL_DATA) return "NULL";
  char text[64] = {};
  switch (p.cType) {
    case SQL_C_CHAR: return std::string(p.buffer.data());
    case SQL_C_SLONG: {
      int32_t v;
      std::memcpy(&v, p.buffer.data(), sizeof v);
      return std::to_string(v);
    }
    case SQL_C_DOUBLE: {
      double v;
      std::memcpy(&v, p.buffer.data(), sizeof v);
      std::snprintf(text, sizeof text, "%.15g", v);
      return text;
    }
    case SQL_C_BIT:
    case SQL_C_STINYINT: return std::to_string(static_cast<int>(static_cast<signed char>(p.buffer[0])));
    case SQL_C_DATE: {
      DATE_STRUCT d;
      std::memcpy(&d, p.buffer.data(), sizeof d);
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
      return text;
    }
    case SQL_C_TIME: {
      TIME_STRUCT t;
      std::memcpy(&t, p.buffer.data(), sizeof t);
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
      return text;
    }
    case SQL_C_TIMESTAMP: {
      TIMESTAMP_STRUCT t;
      std::memcpy(&t, p.buffer.data(), sizeof t);
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
      return text;
    }
    default: return "?";
  }
}

}  // namespace

namespace {

// Parameter arrays where the driver takes them whole (both run each set in the open transaction, which
// a failed set ends): SQLite and PostgreSQL.
bool SendsParameterArrays(const std::string& dbms) {
  return EqualsIgnoringCase(dbms, "SQLite") || EqualsIgnoringCase(dbms, "PostgreSQL");
}

// Whether the SQLite library under the driver runs UPDATE ... FROM (3.33.0 and later), as it answers
// itself: then a group of UPDATEs or INSERTs goes as one statement of many rows (the driver prepares a
// statement again for every set of a parameter array).
bool SqliteTakesUpdateFrom(SQLHDBC dbc, const std::string& dbms) {
  if (!EqualsIgnoringCase(dbms, "SQLite")) return false;
  SQLHSTMT stmt = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) return false;
  char version[64] = {};
  SQLLEN length = 0;
  const bool read =
      SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("select sqlite_version()")), SQL_NTS)) &&
      SQL_SUCCEEDED(SQLFetch(stmt)) &&
      SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, version, sizeof version, &length)) && length > 0;
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  int major = 0, minor = 0;
  return read && std::sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 33));
}

// Rows of one array or many-row statement at most, and statements gathered before they are sent
// whatever comes.
constexpr size_t kArrayRows = 256;
constexpr size_t kMostGathered = 4096;
// Rows gathered before they are sent on another thread while the merge goes on.
constexpr size_t kRowsSentAside = 1024;
// The parameters a many-row statement takes at most: what every SQLite build takes (3.32.0 and later
// take 32,766 unless built with less; the driver tells a refused text only when it runs it).
constexpr size_t kMostSqliteParameters = 999;

}  // namespace

MergeParameter MergeParameterOf(const std::string& original, const std::string* timeText, int32_t fieldType,
                                const ColumnInfo& column, int use, bool* isNull) {
  MergeParameter p;
  *isNull = false;
  SQLSMALLINT type = column.sqlType;
  if (type == SQL_TYPE_DATE) type = SQL_DATE;
  if (type == SQL_TYPE_TIME) type = SQL_TIME;
  if (type == SQL_TYPE_TIMESTAMP) type = SQL_TIMESTAMP;
  const bool dateOrTimeField = fieldType == kFieldDate || fieldType == kFieldTime;
  std::string text = original;
  // A Date or Time field without a value has no value in the table either.
  if (use != kUseFind && (dateOrTimeField || type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP) &&
      (ContainsIgnoringCase(text, "no date") || ContainsIgnoringCase(text, "no time")))
    text.clear();
  const bool empty = text.empty() && !(type == SQL_TIMESTAMP && timeText && !NoTime(*timeText));
  if (use != kUseFind && empty) {
    *isNull = true;
    p.indicator = SQL_NULL_DATA;
    return p;
  }
  auto bitValue = [&]() -> char {
    if (use == kUseUpdate) return ContainsIgnoringCase(text, "true") || text.find('1') != std::string::npos;
    if (use == kUseWrite) return ContainsIgnoringCase(text, "true") || text == "1";
    return !(text == "0" || EqualsIgnoringCase(text, "false"));
  };
  switch (type) {
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      p.cType = SQL_C_DOUBLE;
      p.sqlType = SQL_DOUBLE;
      p.size = 15;
      Put(p, ColumnNumberOfText(text));
      break;
    case SQL_INTEGER: case SQL_SMALLINT:
      p.cType = SQL_C_SLONG;
      p.sqlType = SQL_INTEGER;
      p.size = 10;
      Put(p, static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)));
      break;
    case SQL_BIT:
      p.cType = SQL_C_BIT;
      p.sqlType = SQL_BIT;
      p.size = 1;
      Put(p, bitValue());
      break;
    case SQL_TINYINT: case -26:
      p.cType = SQL_C_STINYINT;
      p.sqlType = SQL_TINYINT;
      p.size = 3;
      Put(p, use == kUseUpdate ? static_cast<char>(std::strtol(text.c_str(), nullptr, 10)) : bitValue());
      break;
    case SQL_DATE: case SQL_TIME: case SQL_TIMESTAMP: {
      // A date column takes the date text, a time column the time text; a timestamp column either, or
      // both (a date and a time in one text, or a Date field and its paired Time field).
      TIMESTAMP_STRUCT ts{};
      bool hasDate = false, hasTime = false;
      if (type == SQL_TIME || (type == SQL_TIMESTAMP && fieldType == kFieldTime)) {
        if (!NoTime(text)) {
          ReadTime(text, &ts.hour, &ts.minute, &ts.second);
          hasTime = true;
        }
      } else if (!NoDate(text)) {
        ReadDate(text, &ts.year, &ts.month, &ts.day);
        hasDate = true;
        if (const size_t blank = text.find(' ');
            type == SQL_TIMESTAMP && blank != std::string::npos && !timeText) {
          ReadTime(text.substr(blank + 1), &ts.hour, &ts.minute, &ts.second);
          hasTime = true;
        }
      }
      if (type == SQL_TIMESTAMP && timeText && !NoTime(*timeText)) {
        ReadTime(*timeText, &ts.hour, &ts.minute, &ts.second);
        hasTime = true;
      }
      p.sqlType = type;
      if (type == SQL_DATE) {
        p.cType = SQL_C_DATE;
        p.size = 10;
        Put(p, DATE_STRUCT{ts.year, ts.month, ts.day});
      } else if (type == SQL_TIME) {
        p.cType = SQL_C_TIME;
        p.size = 8;
        Put(p, TIME_STRUCT{ts.hour, ts.minute, ts.second});
      } else {
        // A time alone stands on the day before the first (30 December 1899), as the sources keep it.
        if (hasTime && !hasDate) {
          ts.year = 1899;
          ts.month = 12;
          ts.day = 30;
        }
        p.cType = SQL_C_TIMESTAMP;
        p.size = 19;
        Put(p, ts);
      }
      p.indicator = hasDate || hasTime ? static_cast<SQLLEN>(p.buffer.size()) : SQL_NULL_DATA;
      if (!hasDate && !hasTime) *isNull = use != kUseFind;
      break;
    }
    default: {
      // Texts (and any type the driver takes from a text): line feeds become CR LF.
      std::string value;
      // A Pop-Up without a value is an empty text, as the export writes it (not the words, not NULL).
      const bool noValue = fieldType == kFieldPopup && text == "No Value";
      if (!text.empty() && !noValue) ConvertLineBreaks(value, text, false);
      const bool character = type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR ||
                             type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
      p.cType = SQL_C_CHAR;
      const SQLULEN columnSize = column.size > 1 ? static_cast<SQLULEN>(column.size - 1) : 0;
      p.size = std::max<SQLULEN>({columnSize, value.size(), 1});
      if (character)
        p.sqlType = (type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || p.size > 255) ? SQL_LONGVARCHAR
                                                                                         : SQL_VARCHAR;
      else
        p.sqlType = type;
      PutText(p, value);
      break;
    }
  }
  return p;
}

OdbcMergeHandler::OdbcMergeHandler(OdbcConverter& converter, const std::string& source, const std::string& table,
                                   const ColumnList& columns, const std::string& whereClause)
    : converter_(converter), source_(source), table_(table), columns_(columns), where_(whereClause) {
  converter_.Connect(&env_, &dbc_, source_);
  transaction_ = dbc_ && converter_.BeginTransaction(dbc_);
  Prepare();
}

OdbcMergeHandler::OdbcMergeHandler(OdbcConverter& converter, const std::string& source, const std::string& table,
                                   const ColumnBindingList& bindings, const std::string& whereClause)
    : converter_(converter), source_(source), table_(table), where_(whereClause) {
  for (const ColumnBinding& b : bindings) columns_.push_back(b.column);
  converter_.Connect(&env_, &dbc_, source_);
  transaction_ = dbc_ && converter_.BeginTransaction(dbc_);
  Prepare();
}

OdbcMergeHandler::OdbcMergeHandler(OdbcConverter& converter, SQLHENV env, SQLHDBC dbc, const std::string& table,
                                   const ColumnBindingList& bindings, const std::string& whereClause)
    : converter_(converter), table_(table), where_(whereClause), env_(env), dbc_(dbc), ownsConnection_(false) {
  for (const ColumnBinding& b : bindings) columns_.push_back(b.column);
  transaction_ = dbc_ && converter_.BeginTransaction(dbc_);
  Prepare();
}

void OdbcMergeHandler::Prepare() {
  if (!dbc_) return;
  const std::string dbms = DbmsName(dbc_);
  arrays_ = transaction_ && SendsParameterArrays(dbms);
  // SQLite's page cache keeps its own size (2 MB unless the database says otherwise): the changed pages
  // that do not fit go to the file before the commit, so that a merge holds no second copy of a large
  // table in memory beside the database's.
  manyRows_ = arrays_ && SqliteTakesUpdateFrom(dbc_, dbms);
  // The name the rows of a many-row UPDATE go by, other than the table's.
  rowsAlias_ = EqualsIgnoringCase(table_, "merged_rows_") ? "merged_rows_2" : "merged_rows_";
}

OdbcMergeHandler::~OdbcMergeHandler() {
  SentAside();
  // What is still gathered belongs to a merge that failed: it goes with the rollback.
  for (auto& [text, stmt] : prepared_) SQLFreeStmt(stmt, SQL_DROP);
  if (transaction_) SQLTransact(env_, dbc_, SQL_ROLLBACK);
  if (ownsConnection_)
    converter_.Disconnect(&env_, &dbc_);
  else if (transaction_)
    SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
}

bool OdbcMergeHandler::CommitRows() {
  if (!SendGathered()) {
    if (transaction_) SQLTransact(env_, dbc_, SQL_ROLLBACK);
    return false;
  }
  if (!transaction_) return true;
  if (SQL_SUCCEEDED(SQLTransact(env_, dbc_, SQL_COMMIT))) return true;
  converter_.RecordDiagnostics(dbc_, SQL_HANDLE_DBC);
  SQLTransact(env_, dbc_, SQL_ROLLBACK);
  return false;
}

const ColumnInfo* OdbcMergeHandler::ColumnAt(int p) const {
  for (const ColumnInfo& c : columns_)
    if (c.fieldIndex == p) return &c;
  return nullptr;
}

std::vector<OdbcMergeHandler::Assignment> OdbcMergeHandler::Values(CorvalinPDB* db, uint32_t record, int from,
                                                                   int to, Use use, std::string* id,
                                                                   std::string* info) {
  const DbInfoRecord& layout = db->LayoutImage(false);
  // The positions that give values (a timestamp column takes its pair's Time field too), first, so that
  // only their texts and the row header's are made.
  struct Pick {
    int position;
    int timePosition;
    const ColumnInfo* column;
  };
  std::vector<Pick> picks;
  std::set<int> taken;  // Time fields taken into a timestamp column
  for (int p = from; p <= to && p < kFieldCount; ++p) {
    if (taken.count(p)) continue;
    const ColumnInfo* c = ColumnAt(p);
    if (!c || layout.fields[p].type == kFieldNotUsed) continue;
    int timePosition = -1;
    const bool timestamp = c->sqlType == SQL_TIMESTAMP || c->sqlType == SQL_TYPE_TIMESTAMP;
    if (timestamp && c->secondFieldIndex > p) {
      timePosition = c->secondFieldIndex;
    } else if (timestamp && p + 1 < kFieldCount) {
      const std::string name = layout.fields[p].name;
      const size_t at = name.find("_Date");
      if (at != std::string::npos && at + 5 == name.size() && name.substr(0, at) + "_Time" == layout.fields[p + 1].name)
        timePosition = p + 1;
    }
    // UpdateColumns: a timestamp column of a pair is set when either of its two fields is named.
    if (onlyPositions_ && p >= kRowHeaderColumns && !onlyPositions_->count(p) &&
        !(timePosition >= 0 && onlyPositions_->count(timePosition)))
      continue;
    if (skipPositions_ && (skipPositions_->count(p) || (timePosition >= 0 && skipPositions_->count(timePosition))))
      continue;
    if (timePosition >= 0) taken.insert(timePosition);
    picks.push_back({p, timePosition, c});
  }
  RowTexts row;
  auto allocate = [&](int k) {
    if (k >= 0 && k < kFieldCount && layout.fields[k].type != kFieldNotUsed && !row.HasBuffer(k))
      row.Allocate(k, MaximumTextLength(layout.fields[k]));
  };
  allocate(0);
  allocate(1);
  for (const Pick& pick : picks) {
    allocate(pick.position);
    allocate(pick.timePosition);
  }
  row.record = record;
  GetRowTexts(*db, row);
  if (id) *id = row.Text(0);
  if (info) *info = row.Text(1);
  std::vector<Assignment> values;
  const int code = use == Use::Update ? kUseUpdate : use == Use::Write ? kUseWrite : kUseFind;
  for (const Pick& pick : picks) {
    std::string timeText;
    if (pick.timePosition >= 0) timeText = row.Text(pick.timePosition);
    Assignment a;
    converter_.AppendQuoted(a.column, pick.column->name);
    a.value = MergeParameterOf(row.Text(pick.position), pick.timePosition >= 0 ? &timeText : nullptr,
                               layout.fields[pick.position].type, *pick.column, code, &a.isNull);
    // Looking for a row: a value the record does not hold (an empty text, a Pop-Up without a value), a
    // number of 0 (what a row's NULL reads as in a number field), or one the record makes itself where the
    // row gave none (a Unique number, a Link's or a Linked field's value) may be a NULL of the row.
    const char* text = row.Text(pick.position);
    const int32_t type = layout.fields[pick.position].type;
    const bool number = a.value.cType == SQL_C_DOUBLE || a.value.cType == SQL_C_SLONG ||
                        a.value.cType == SQL_C_STINYINT || a.value.cType == SQL_C_BIT;
    a.orNull = use == Use::Find &&
               (text[0] == 0 || a.value.indicator == SQL_NULL_DATA || (number && std::strtod(text, nullptr) == 0) ||
                (a.value.cType == SQL_C_CHAR && ParameterText(a.value).empty()) || type == kFieldUnique ||
                type == kFieldLink || type == kFieldLinked);
    values.push_back(std::move(a));
  }
  return values;
}

void OdbcMergeHandler::Log(const std::string& text, const std::vector<MergeParameter>& parameters) {
  if (!log_) return;
  RecordedStatement r{text, {}};
  for (const MergeParameter& p : parameters) r.parameters.push_back(ParameterText(p));
  log_->push_back(std::move(r));
}

SQLHSTMT OdbcMergeHandler::Prepared(const std::string& text) {
  // A statement is prepared once and run again with the next row's parameters: a merge of many changed
  // rows sends few texts of its own.
  if (auto kept = prepared_.find(text); kept != prepared_.end()) {
    SQLFreeStmt(kept->second, SQL_CLOSE);
    SQLFreeStmt(kept->second, SQL_RESET_PARAMS);
    return kept->second;
  }
  SQLHSTMT stmt = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocStmt(dbc_, &stmt))) {
    converter_.RecordDiagnostics(dbc_, SQL_HANDLE_DBC);
    return nullptr;
  }
  if (!SQL_SUCCEEDED(converter_.PrepareText(stmt, text))) {
    converter_.RecordDiagnostics(stmt, SQL_HANDLE_STMT);
    SQLFreeStmt(stmt, SQL_DROP);
    return nullptr;
  }
  prepared_.emplace(text, stmt);
  return stmt;
}

namespace {

// A text parameter in the source's narrow character set where the source takes UTF-8.
void NarrowForSource(const OdbcConverter& converter, MergeParameter& p) {
  if (p.buffer.empty()) p.buffer.resize(1);
  if (p.cType != SQL_C_CHAR || !converter.NarrowUtf8() || p.indicator == SQL_NULL_DATA || p.narrowed) return;
  p.narrowed = true;
  const std::string narrow =
      converter.NarrowForSource(std::string_view(p.buffer.data(), strnlen(p.buffer.data(), p.buffer.size())));
  p.buffer.assign(narrow.begin(), narrow.end());
  p.buffer.push_back('\0');
  p.size = std::max<SQLULEN>(p.size, narrow.size());
}

}  // namespace

bool OdbcMergeHandler::Execute(SQLHSTMT stmt, std::vector<MergeParameter>& parameters, int32_t* count) {
  bool ok = true;
  for (size_t k = 0; ok && k < parameters.size(); ++k) {
    MergeParameter& p = parameters[k];
    NarrowForSource(converter_, p);
    ok = SQL_SUCCEEDED(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, p.cType, p.sqlType,
                                        p.size, 0, p.buffer.data(), static_cast<SQLLEN>(p.buffer.size()),
                                        &p.indicator));
  }
  if (ok) {
    const SQLRETURN r = SQLExecute(stmt);
    ok = SQL_SUCCEEDED(r) || (r == SQL_NO_DATA && !count);
  }
  if (ok && count) {
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    ok = SQL_SUCCEEDED(SQLFetch(stmt)) && SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &indicator));
    *count = ok && indicator != SQL_NULL_DATA ? value : 0;
  }
  if (!ok) converter_.RecordDiagnostics(stmt, SQL_HANDLE_STMT);
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  return ok;
}

bool OdbcMergeHandler::Run(const std::string& text, std::vector<MergeParameter>& parameters, int32_t* count) {
  Log(text, parameters);
  if (!dbc_) return false;  // the connection failed: its message is the converter's error
  if (!SendGathered()) return false;
  SQLHSTMT stmt = Prepared(text);
  return stmt && Execute(stmt, parameters, count);
}

bool OdbcMergeHandler::Gather(const std::string& text, std::vector<MergeParameter>& parameters, const std::string& id,
                              const ManyRows& many) {
  if (!arrays_ || id.empty()) return Run(text, parameters);
  Log(text, parameters);
  // A second change of a row waits until the first went in, so that the row's changes keep their order.
  if (gatheredIds_.count(id) && !SendGathered()) return false;
  auto [at, added] = gatheredAt_.emplace(text, gathered_.size());
  if (added) gathered_.push_back(Gathered{text, many, {}});
  gathered_[at->second].rows.push_back(std::move(parameters));
  gatheredIds_.insert(id);
  ++gatheredRows_;
  if (gatheredRows_ >= kRowsSentAside) return SendAside();
  return gatheredRows_ < kMostGathered || SendGathered();
}

std::vector<OdbcMergeHandler::Gathered> OdbcMergeHandler::TakeGathered() {
  std::vector<Gathered> all = std::move(gathered_);
  gathered_.clear();
  gatheredAt_.clear();
  gatheredIds_.clear();
  gatheredRows_ = 0;
  return all;
}

bool OdbcMergeHandler::SendGathered() {
  std::vector<Gathered> all = TakeGathered();
  return SentAside() && SendGroups(all);
}

bool OdbcMergeHandler::SentAside() {
  if (sending_.joinable()) sending_.join();
  aside_.clear();
  return !asideFailed_;
}

bool OdbcMergeHandler::SendAside() {
  std::vector<Gathered> all = TakeGathered();
  if (!SentAside()) return false;
  aside_ = std::move(all);
  try {
    // The thread uses the connection, its prepared statements and the group alone; a failure's
    // diagnostics become the converter's error, which nothing else sets until the thread is joined.
    sending_ = std::jthread([this] { asideFailed_ = !SendGroups(aside_); });
  } catch (const std::system_error&) {
    return SendGroups(aside_);
  }
  return true;
}

bool OdbcMergeHandler::SendGroups(std::vector<Gathered>& all) {
  for (Gathered& g : all) {
    SQLHSTMT stmt = Prepared(g.text);
    if (!stmt) return false;
    // As many rows a statement as its parameters allow (every row of a text has the same ones).
    const size_t perRow = std::max<size_t>(g.rows.front().size(), 1);
    const bool many = manyRows_ && !g.many.tuple.empty();
    const size_t step = many ? std::clamp<size_t>(kMostSqliteParameters / perRow, 1, kArrayRows) : kArrayRows;
    for (size_t from = 0; from < g.rows.size(); from += step) {
      const size_t to = std::min(g.rows.size(), from + step);
      if (!(many && to - from > 1 ? SendManyRows(g, from, to) : SendArray(stmt, g.rows, from, to)))
        return false;
    }
  }
  return true;
}

bool OdbcMergeHandler::SendManyRows(Gathered& g, size_t from, size_t to) {
  std::string text = g.many.head;
  for (size_t r = from; r < to; ++r) {
    if (r > from) text += ", ";
    text += g.many.tuple;
  }
  text += g.many.tail;
  SQLHSTMT stmt = Prepared(text);
  if (!stmt) return false;
  std::vector<MergeParameter> parameters;
  parameters.reserve((to - from) * g.rows[from].size());
  for (size_t r = from; r < to; ++r)
    for (MergeParameter& p : g.rows[r]) parameters.push_back(std::move(p));
  return Execute(stmt, parameters, nullptr);
}

bool OdbcMergeHandler::SendArray(SQLHSTMT stmt, std::vector<std::vector<MergeParameter>>& rows, size_t from,
                                 size_t to) {
  const size_t n = to - from;
  const size_t columns = rows[from].size();
  // One array per parameter, as wide as its widest value. Rows whose parameters are not of one kind
  // (which one statement text does not make) go one by one.
  bool alike = n > 1;
  std::vector<SQLULEN> widths(columns, 1), sizes(columns, 1);
  std::vector<SQLSMALLINT> sqlTypes(columns);
  for (size_t r = from; alike && r < to; ++r) {
    if (rows[r].size() != columns) alike = false;
    for (size_t k = 0; alike && k < columns; ++k) {
      MergeParameter& p = rows[r][k];
      NarrowForSource(converter_, p);
      const MergeParameter& first = rows[from][k];
      if (p.cType != first.cType) alike = false;
      // A long text takes the long text type; other types are the column's own.
      if (r == from || p.sqlType == SQL_LONGVARCHAR) sqlTypes[k] = p.sqlType;
      else if (p.sqlType != sqlTypes[k] && !(sqlTypes[k] == SQL_LONGVARCHAR && p.sqlType == SQL_VARCHAR)) alike = false;
      widths[k] = std::max<SQLULEN>(widths[k], p.buffer.size());
      sizes[k] = std::max<SQLULEN>(sizes[k], p.size);
    }
  }
  SQLULEN taken = 0;
  if (alike && (!SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0)) ||
                !SQL_SUCCEEDED(SQLGetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, &taken, 0, nullptr)) || taken != n))
    alike = false;
  if (!alike) {
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    for (size_t r = from; r < to; ++r)
      if (!Execute(stmt, rows[r], nullptr)) return false;
    return true;
  }
  std::vector<std::vector<char>> values(columns);
  std::vector<std::vector<SQLLEN>> indicators(columns, std::vector<SQLLEN>(n));
  bool ok = true;
  for (size_t k = 0; ok && k < columns; ++k) {
    values[k].assign(n * widths[k], '\0');
    for (size_t r = 0; r < n; ++r) {
      const MergeParameter& p = rows[from + r][k];
      std::memcpy(values[k].data() + r * widths[k], p.buffer.data(), p.buffer.size());
      indicators[k][r] = p.indicator;
    }
    const MergeParameter& first = rows[from][k];
    ok = SQL_SUCCEEDED(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, first.cType,
                                        sqlTypes[k], sizes[k], 0, values[k].data(), static_cast<SQLLEN>(widths[k]),
                                        indicators[k].data()));
  }
  // Every set is checked: a set the driver reports failed, or one it did not run, fails the array.
  std::vector<SQLUSMALLINT> status(n, SQL_PARAM_DIAG_UNAVAILABLE);
  SQLULEN processed = 0;
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  if (ok) {
    const SQLRETURN r = SQLExecute(stmt);
    ok = SQL_SUCCEEDED(r) || r == SQL_NO_DATA;
    if (!ok) converter_.RecordDiagnostics(stmt, SQL_HANDLE_STMT);
  } else {
    converter_.RecordDiagnostics(stmt, SQL_HANDLE_STMT);
  }
  if (ok && processed != n) {
    converter_.RecordDiagnostics(stmt, SQL_HANDLE_STMT);
    ok = false;
  }
  for (size_t r = 0; ok && r < n; ++r)
    if (status[r] == SQL_PARAM_ERROR) {
      converter_.RecordDiagnostics(stmt, SQL_HANDLE_STMT);
      ok = false;
    }
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
  return ok;
}

namespace {

MergeParameter TextParameter(const std::string& text) {
  MergeParameter p;
  p.cType = SQL_C_CHAR;
  p.sqlType = SQL_VARCHAR;
  p.size = std::max<SQLULEN>(text.size(), 1);
  PutText(p, text);
  return p;
}

}  // namespace

bool OdbcMergeHandler::UpdateRow(CorvalinPDB* db, uint32_t record, bool headerOnly) {
  std::string id;
  std::vector<Assignment> values = Values(db, record, 0, headerOnly ? 1 : kFieldCount - 1, Use::Update, &id, nullptr);
  std::string table;
  converter_.AppendQuoted(table, table_);
  std::string text = "update " + table + " set ";
  std::string idColumn;
  converter_.AppendQuoted(idColumn, kRowIdColumnName);
  // The same UPDATE for many rows at once: its values come from the rows of a VALUES list, in the order
  // of the parameters of one row (column1, column2, ...), joined to the table by the row id. The row id
  // it is found by is not set again there (the same value, and no change of its index).
  ManyRows many;
  std::string manySet;
  std::vector<MergeParameter> parameters;
  for (size_t k = 0; k < values.size(); ++k) {
    if (k) text += ", ";
    text += values[k].column;
    std::string value;
    if (values[k].isNull) {
      value = "null";
    } else {
      parameters.push_back(std::move(values[k].value));
      value = rowsAlias_ + ".column" + std::to_string(parameters.size());
      many.tuple += many.tuple.empty() ? "(?" : ", ?";
    }
    text += values[k].isNull ? " = null" : " = ?";
    if (values[k].column == idColumn && !values[k].isNull) continue;
    manySet += (manySet.empty() ? "" : ", ") + values[k].column + " = " + value;
  }
  text += " where " + idColumn + " = ?";
  parameters.push_back(TextParameter(id));
  if (manySet.empty()) {
    many = ManyRows{};
  } else {
    many.head = "update " + table + " set " + manySet + " from (values ";
    many.tuple += many.tuple.empty() ? "(?)" : ", ?)";
    many.tail = ") as " + rowsAlias_ + " where " + table + "." + idColumn + " = " + rowsAlias_ + ".column" +
                std::to_string(parameters.size());
  }
  return Gather(text, parameters, id, many);
}

bool OdbcMergeHandler::UpdateColumns(CorvalinPDB* db, uint32_t record, const std::vector<int>& fields) {
  if (fields.empty()) return UpdateRow(db, record, true);
  std::set<int> positions;
  for (const int f : fields) positions.insert(f + kRowHeaderColumns);
  onlyPositions_ = &positions;
  const bool ran = UpdateRow(db, record, false);
  onlyPositions_ = nullptr;
  return ran;
}

bool OdbcMergeHandler::DeleteRow(CorvalinPDB* db, uint32_t record) {
  std::string id;
  Values(db, record, 0, 0, Use::Update, &id, nullptr);
  std::string text = "delete from ";
  converter_.AppendQuoted(text, table_);
  text += " where ";
  converter_.AppendQuoted(text, kRowIdColumnName);
  text += " = ?";
  std::vector<MergeParameter> parameters;
  parameters.push_back(TextParameter(id));
  return Run(text, parameters);
}

bool OdbcMergeHandler::WriteRow(CorvalinPDB* db, uint32_t record) {
  std::string id;
  std::vector<Assignment> values = Values(db, record, 0, kFieldCount - 1, Use::Write, &id, nullptr);
  std::string text = "insert into ";
  converter_.AppendQuoted(text, table_);
  text += " ( ";
  std::string literals;
  std::vector<MergeParameter> parameters;
  for (size_t k = 0; k < values.size(); ++k) {
    if (k) {
      text += ", ";
      literals += ", ";
    }
    text += values[k].column;
    if (values[k].isNull) {
      literals += "null";
    } else {
      literals += "?";
      parameters.push_back(std::move(values[k].value));
    }
  }
  text += " ) values ( " + literals + " )";
  // The same INSERT for many rows at once: one list of values a row.
  ManyRows many;
  many.head = text.substr(0, text.size() - literals.size() - 4);
  many.tuple = "( " + literals + " )";
  return Gather(text, parameters, id, many);
}

bool OdbcMergeHandler::FindRow(CorvalinPDB* db, uint32_t record, bool* found) {
  *found = false;
  std::string id, info;
  std::vector<Assignment> values = Values(db, record, kRowHeaderColumns, kFieldCount - 1, Use::Find, &id, &info);
  std::string condition;
  std::vector<MergeParameter> conditionParameters;
  for (size_t k = 0; k < values.size(); ++k) {
    if (k) condition += " AND ";
    // A value the record does not hold is found as a row's NULL too (a row another program added with
    // only some of its columns).
    if (values[k].orNull && values[k].value.indicator == SQL_NULL_DATA) {
      condition += values[k].column + " IS NULL";
      continue;
    }
    condition += values[k].orNull ? "(" + values[k].column + " = ? OR " + values[k].column + " IS NULL)"
                                  : values[k].column + " = ?";
    conditionParameters.push_back(values[k].value);
  }
  if (values.empty()) return true;  // nothing to compare: no row can be told as this record's
  std::string count = "select count(*) from ";
  converter_.AppendQuoted(count, table_);
  count += " where " + condition;
  std::vector<MergeParameter> parameters = conditionParameters;
  int32_t rows = 0;
  if (!Run(count, parameters, &rows) || rows <= 0) return true;
  std::string update = "update ";
  converter_.AppendQuoted(update, table_);
  update += " set ";
  converter_.AppendQuoted(update, kRowIdColumnName);
  update += " = ?, ";
  converter_.AppendQuoted(update, kRowInfoColumnName);
  update += " = ? where " + condition;
  parameters.clear();
  parameters.push_back(TextParameter(id));
  parameters.push_back(TextParameter(info));
  for (MergeParameter& p : conditionParameters) parameters.push_back(std::move(p));
  *found = Run(update, parameters);
  return true;
}

bool OdbcMergeHandler::FindRowExcept(CorvalinPDB* db, uint32_t record, bool* found, const std::vector<int>& skipped) {
  std::set<int> positions;
  for (const int f : skipped) positions.insert(f + kRowHeaderColumns);
  skipPositions_ = &positions;
  const bool ran = FindRow(db, record, found);
  skipPositions_ = nullptr;
  return ran;
}

bool OdbcMergeHandler::RowExists(CorvalinPDB* db, uint32_t record) {
  if (where_.empty()) return false;
  std::string id;
  Values(db, record, 0, 0, Use::Update, &id, nullptr);
  std::string text = "select count(*) from ";
  converter_.AppendQuoted(text, table_);
  text += " where ";
  converter_.AppendQuoted(text, kRowIdColumnName);
  text += " = ?";
  std::vector<MergeParameter> parameters;
  parameters.push_back(TextParameter(id));
  int32_t count = 0;
  if (!Run(text, parameters, &count)) return true;
  return count > 0;
}

bool OdbcMergeHandler::DeleteUnsyncedRows(bool onlyWithoutId) {
  std::string text = "delete from ";
  converter_.AppendQuoted(text, table_);
  std::vector<MergeParameter> parameters;
  if (onlyWithoutId) {
    text += " where (";
    converter_.AppendQuoted(text, kRowIdColumnName);
    text += " = '' or ";
    converter_.AppendQuoted(text, kRowIdColumnName);
    text += " is null)";
    // The where clause as the tool writes it for the source, its texts as parameters.
    WrittenCondition where;
    if (!converter_.WriteWhereClause(env_, dbc_, table_, where_, &where)) return false;
    if (!where.text.empty()) text += " AND (" + where.text + ")";
    for (const std::string& value : where.texts) {
      parameters.push_back(TextParameter(value));
      parameters.back().narrowed = true;
    }
  }
  return Run(text, parameters);
}

}  // namespace corvalin::exchange
