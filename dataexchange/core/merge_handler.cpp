// The row-level merge handler (merge_handler.h): one UPDATE, INSERT, DELETE or SELECT per call, every
// record value a bound parameter.
#include "merge_handler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "corvalin_pdb.h"
#include "dates.h"
#include "exchange_settings.h"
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
    case SQL_DATE: {
      p.cType = SQL_C_DATE;
      p.sqlType = SQL_DATE;
      p.size = 10;
      if (NoDate(text)) {
        p.indicator = SQL_NULL_DATA;
        *isNull = use != kUseFind;
        break;
      }
      DATE_STRUCT d{};
      ReadDate(text, &d.year, &d.month, &d.day);
      Put(p, d);
      p.indicator = sizeof d;
      break;
    }
    case SQL_TIME: {
      p.cType = SQL_C_TIME;
      p.sqlType = SQL_TIME;
      p.size = 8;
      if (NoTime(text)) {
        p.indicator = SQL_NULL_DATA;
        *isNull = use != kUseFind;
        break;
      }
      TIME_STRUCT t{};
      ReadTime(text, &t.hour, &t.minute, &t.second);
      Put(p, t);
      p.indicator = sizeof t;
      break;
    }
    case SQL_TIMESTAMP: {
      p.cType = SQL_C_TIMESTAMP;
      p.sqlType = SQL_TIMESTAMP;
      p.size = 19;
      TIMESTAMP_STRUCT ts{};
      bool hasDate = false, hasTime = false;
      if (fieldType == kFieldTime) {
        if (!NoTime(text)) {
          ReadTime(text, &ts.hour, &ts.minute, &ts.second);
          hasTime = true;
        }
      } else if (!NoDate(text)) {
        // A date text, or a date and a time in one text ("2024-03-01 10:30:00").
        ReadDate(text, &ts.year, &ts.month, &ts.day);
        hasDate = true;
        if (const size_t blank = text.find(' '); blank != std::string::npos && !timeText) {
          ReadTime(text.substr(blank + 1), &ts.hour, &ts.minute, &ts.second);
          hasTime = true;
        }
      }
      if (timeText && !NoTime(*timeText)) {
        ReadTime(*timeText, &ts.hour, &ts.minute, &ts.second);
        hasTime = true;
      }
      if (hasTime && !hasDate) {
        ts.year = 1899;
        ts.month = 12;
        ts.day = 30;
      }
      Put(p, ts);
      p.indicator = hasDate || hasTime ? static_cast<SQLLEN>(sizeof ts) : SQL_NULL_DATA;
      if (!hasDate && !hasTime) *isNull = use != kUseFind;
      break;
    }
    default: {
      // Texts (and any type the driver takes from a text): line feeds become CR LF.
      std::string value;
      const bool noValue = use == kUseFind && column.typeName == "Pop-Up" && EqualsIgnoringCase(text, "No Value");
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
}

OdbcMergeHandler::OdbcMergeHandler(OdbcConverter& converter, const std::string& source, const std::string& table,
                                   const ColumnBindingList& bindings, const std::string& whereClause)
    : converter_(converter), source_(source), table_(table), where_(whereClause) {
  for (const ColumnBinding& b : bindings) columns_.push_back(b.column);
  converter_.Connect(&env_, &dbc_, source_);
  transaction_ = dbc_ && converter_.BeginTransaction(dbc_);
}

OdbcMergeHandler::~OdbcMergeHandler() {
  for (auto& [text, stmt] : prepared_) SQLFreeStmt(stmt, SQL_DROP);
  if (transaction_) SQLTransact(env_, dbc_, SQL_ROLLBACK);
  converter_.Disconnect(&env_, &dbc_);
}

bool OdbcMergeHandler::CommitRows() {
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
  RowTexts row;
  AllocateRowBuffers(layout, row);
  row.record = record;
  GetRowTexts(*db, row);
  if (id) *id = row.Text(0);
  if (info) *info = row.Text(1);
  std::vector<Assignment> values;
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
    std::string timeText;
    if (timePosition >= 0) {
      taken.insert(timePosition);
      timeText = row.Text(timePosition);
    }
    Assignment a;
    converter_.AppendQuoted(a.column, c->name);
    const int code = use == Use::Update ? kUseUpdate : use == Use::Write ? kUseWrite : kUseFind;
    a.value = MergeParameterOf(row.Text(p), timePosition >= 0 ? &timeText : nullptr, layout.fields[p].type, *c,
                               code, &a.isNull);
    values.push_back(std::move(a));
  }
  return values;
}

bool OdbcMergeHandler::Run(const std::string& text, std::vector<MergeParameter>& parameters, int32_t* count) {
  if (log_) {
    RecordedStatement r{text, {}};
    for (const MergeParameter& p : parameters) r.parameters.push_back(ParameterText(p));
    log_->push_back(std::move(r));
  }
  if (!dbc_) return false;  // the connection failed: its message is the converter's error
  // A statement is prepared once and run again with the next row's parameters: a merge of many changed
  // rows sends few texts of its own.
  SQLHSTMT stmt = nullptr;
  bool ok = true;
  if (auto kept = prepared_.find(text); kept != prepared_.end()) {
    stmt = kept->second;
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  } else {
    if (!SQL_SUCCEEDED(SQLAllocStmt(dbc_, &stmt))) {
      converter_.RecordDiagnostics(dbc_, SQL_HANDLE_DBC);
      return false;
    }
    ok = SQL_SUCCEEDED(converter_.PrepareText(stmt, text));
    if (ok) {
      prepared_.emplace(text, stmt);
    } else {
      converter_.RecordDiagnostics(stmt, SQL_HANDLE_STMT);
      SQLFreeStmt(stmt, SQL_DROP);
      return false;
    }
  }
  for (size_t k = 0; ok && k < parameters.size(); ++k) {
    MergeParameter& p = parameters[k];
    if (p.buffer.empty()) p.buffer.resize(1);
    if (p.cType == SQL_C_CHAR && converter_.NarrowUtf8()) {
      // The record's Windows-1252 text in the source's narrow character set.
      const std::string narrow = converter_.NarrowForSource(std::string_view(p.buffer.data(), strnlen(p.buffer.data(), p.buffer.size())));
      p.buffer.assign(narrow.begin(), narrow.end());
      p.buffer.push_back('\0');
      p.size = std::max<SQLULEN>(p.size, narrow.size());
    }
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
  std::string text = "update ";
  converter_.AppendQuoted(text, table_);
  text += " set ";
  std::vector<MergeParameter> parameters;
  for (size_t k = 0; k < values.size(); ++k) {
    if (k) text += ", ";
    text += values[k].column;
    if (values[k].isNull) {
      text += " = null";
    } else {
      text += " = ?";
      parameters.push_back(std::move(values[k].value));
    }
  }
  text += " where ";
  converter_.AppendQuoted(text, kRowIdColumnName);
  text += " = ?";
  parameters.push_back(TextParameter(id));
  return Run(text, parameters);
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
  std::vector<Assignment> values = Values(db, record, 0, kFieldCount - 1, Use::Write, nullptr, nullptr);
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
  return Run(text, parameters);
}

bool OdbcMergeHandler::FindRow(CorvalinPDB* db, uint32_t record, bool* found) {
  *found = false;
  std::string id, info;
  std::vector<Assignment> values = Values(db, record, kRowHeaderColumns, kFieldCount - 1, Use::Find, &id, &info);
  std::string condition;
  std::vector<MergeParameter> conditionParameters;
  for (size_t k = 0; k < values.size(); ++k) {
    if (k) condition += " AND ";
    condition += values[k].column + " = ?";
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
  if (onlyWithoutId) {
    text += " where (";
    converter_.AppendQuoted(text, kRowIdColumnName);
    text += " = '' or ";
    converter_.AppendQuoted(text, kRowIdColumnName);
    text += " is null)";
    if (!where_.empty()) text += " AND (" + where_ + ")";
  }
  std::vector<MergeParameter> none;
  return Run(text, none);
}

}  // namespace corvalin::exchange
