// SQLExecute, SQLExecDirect's run, parameters and data at execution.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "client_text.h"
#include "connection.h"
#include "statement.h"
#include "string_table.h"

namespace corvalin::odbc {

namespace {

bool IsCharacterCType(SQLSMALLINT cType) {
  return cType == SQL_C_CHAR || cType == SQL_VARCHAR || cType == SQL_LONGVARCHAR;
}

bool IsWideCType(SQLSMALLINT cType) { return cType == SQL_C_WCHAR; }

// The SQL type the driver knows for a wide one (its texts are all of the narrow types) and for the
// ODBC 3 date and time codes.
SQLSMALLINT NarrowSqlType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_TYPE_DATE: return SQL_DATE;
    case SQL_TYPE_TIME: return SQL_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_TIMESTAMP;
    case SQL_WCHAR: return SQL_CHAR;
    case SQL_WVARCHAR: return SQL_VARCHAR;
    case SQL_WLONGVARCHAR: return SQL_LONGVARCHAR;
    default: return sqlType;
  }
}

bool IsBinaryCType(SQLSMALLINT cType) {
  return cType == SQL_C_BINARY || cType == SQL_VARBINARY || cType == SQL_LONGVARBINARY;
}

bool IsDataAtExecution(SQLLEN length) {
  return length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// The byte length of a binding's value when it has no length variable, or the length variable says
// SQL_NTS for a text: character data end at their NUL, but never past a buffer length that the
// application gave; binary data are the buffer's length; fixed-size types need none.
SQLLEN ImpliedLength(const ParameterBinding& binding, SQLLEN given) {
  if (IsCharacterCType(binding.cType)) {
    if (given != SQL_NTS) return given;
    if (!binding.buffer) return SQL_NTS;
    const auto* text = static_cast<const char*>(binding.buffer);
    if (binding.bufferLength > 0) return static_cast<SQLLEN>(strnlen(text, static_cast<size_t>(binding.bufferLength)));
    return static_cast<SQLLEN>(std::strlen(text));
  }
  if (IsWideCType(binding.cType)) {
    if (given != SQL_NTS) return given;
    if (!binding.buffer) return SQL_NTS;
    const auto* text = static_cast<const SQLWCHAR*>(binding.buffer);
    const SQLLEN limit = binding.bufferLength > 0 ? binding.bufferLength / 2 : -1;
    SQLLEN count = 0;
    while ((limit < 0 || count < limit) && text[count] != 0) ++count;
    return count * 2;
  }
  if (given != SQL_NTS) return given;
  if (IsBinaryCType(binding.cType)) return binding.bufferLength > 0 ? binding.bufferLength : 0;
  return 0;  // fixed-size data: the length is not read
}

// The C types a parameter value can be given in (normalised codes): character and binary data, the
// integers up to 32 bits, DOUBLE (and FLOAT, 8 bytes), DATE, TIME and TIMESTAMP.
bool IsParameterCType(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_C_WCHAR:
    case SQL_C_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
    case SQL_INTEGER: case SQL_SMALLINT: case SQL_BIT: case SQL_TINYINT:
    case SQL_FLOAT: case SQL_DOUBLE:
    case SQL_DATE: case SQL_TIME: case SQL_TIMESTAMP:
    case SQL_C_SBIGINT: case SQL_C_UBIGINT:
      return true;
    default:
      return false;
  }
}

// The name of a C type the driver does not take (first), and what to bind instead (second).
std::pair<std::string, std::string> UnsupportedCType(SQLSMALLINT cType) {
  const char* name = nullptr;
  const char* instead = "bind the value as SQL_C_CHAR text";
  switch (cType) {
    case SQL_C_NUMERIC: name = "SQL_C_NUMERIC"; instead = "bind the number as SQL_C_CHAR text or SQL_C_DOUBLE"; break;
    case SQL_C_FLOAT: name = "SQL_C_FLOAT"; instead = "bind the number as SQL_C_DOUBLE"; break;
    case SQL_C_GUID: name = "SQL_C_GUID"; break;
    default: break;
  }
  std::string text = name ? name : "code " + std::to_string(cType);
  if (name) text += " (" + std::to_string(cType) + ")";
  return {text, instead};
}

// Gathers the application's bytes of a parameter into `value` (wide texts as bytes until they are whole).
// `givenCType` is the C type as the application gave it, `cType` that type normalised. An unsigned
// integer is read as unsigned and, as a 64-bit one (which no inline type holds), becomes an exact
// DECIMAL: it is then compared and stored as the number it is, or refused as one the field cannot hold.
int SetClientData(SqlValue& value, SQLSMALLINT givenCType, SQLSMALLINT cType, const void* data, SQLLEN length) {
  if (cType == SQL_C_SBIGINT || cType == SQL_C_UBIGINT || givenCType == SQL_C_ULONG ||
      givenCType == SQL_C_USHORT || givenCType == SQL_C_UTINYINT) {
    if (length == SQL_NULL_DATA) return value.Set(SQL_VARCHAR, nullptr, SQL_NULL_DATA);
    if (!data || !value.IsNull()) return -1;  // no pieces of a fixed-size value
    std::string text;
    if (cType == SQL_C_SBIGINT) {
      int64_t n = 0;
      std::memcpy(&n, data, sizeof n);
      text = std::to_string(n);
    } else if (cType == SQL_C_UBIGINT) {
      uint64_t n = 0;
      std::memcpy(&n, data, sizeof n);
      text = std::to_string(n);
    } else if (givenCType == SQL_C_ULONG) {
      uint32_t n = 0;
      std::memcpy(&n, data, sizeof n);
      text = std::to_string(n);
    } else if (givenCType == SQL_C_USHORT) {
      uint16_t n = 0;
      std::memcpy(&n, data, sizeof n);
      text = std::to_string(n);
    } else {
      uint8_t n = 0;
      std::memcpy(&n, data, sizeof n);
      text = std::to_string(n);
    }
    value = SqlValue::Exact(text);
    return 0;
  }
  if (IsWideCType(cType) && length == SQL_NTS) {
    // Read a byte pair at a time: a row of an array bound by rows need not lie on a character's alignment.
    const auto* bytes = static_cast<const unsigned char*>(data);
    length = 0;
    while (bytes && (bytes[length] != 0 || bytes[length + 1] != 0)) length += 2;
  }
  return value.Set(IsWideCType(cType) ? SQL_C_BINARY : cType, data, length);
}

}  // namespace

int CODBCStatement::TakeClientText(SqlValue& value, SQLSMALLINT cType) const {
  if (value.IsNull()) return 0;
  if (IsWideCType(cType)) {
    const size_t bytes = value.ByteLength();
    if (bytes % 2 != 0) return -1;
    std::u16string wide(bytes / 2, u'\0');
    std::memcpy(wide.data(), value.Bytes(), bytes);
    char32_t lost = 0;
    SqlValue text = SqlValue::Text(WideToCp1252(wide, &lost), SQL_VARCHAR);
    text.SetUnstorableCharacter(lost);
    value = std::move(text);
    return 0;
  }
  if (TypeClassOf(cType) != kClassCharacter) return 0;
  const ClientCharSet charSet = ClientCharSetOf(connection_);
  if (charSet == ClientCharSet::kWindows1252 || IsAscii(value.TextView())) return 0;
  char32_t lost = 0;
  SqlValue text = SqlValue::Text(ClientToCp1252(value.TextView(), charSet, &lost), value.Type());
  text.SetUnstorableCharacter(lost);
  value = std::move(text);
  return 0;
}

SQLRETURN CODBCStatement::RefuseParameter(const ParameterBinding& binding, size_t index, const SqlValue* value,
                                          int converted) {
  if (!IsParameterCType(binding.cType)) {
    const auto [name, instead] = UnsupportedCType(binding.cType);
    return PostError("07006", kMsgParameterCType, name.c_str(), instead.c_str());
  }
  // The parameter's own refusal; where its value goes into a field (SET, VALUES), the field is named.
  const std::string field = resultSet_ ? resultSet_->ParameterFieldName(static_cast<int>(index)) : std::string();
  const auto refuse = [&](const char* state, int message, auto... arguments) {
    if (field.empty()) return PostError(state, message, arguments...);
    char own[1024];
    std::snprintf(own, sizeof own, DriverString(message), arguments...);
    return PostError(state, kMsgParameterOfField, field.c_str(), own);
  };
  const int number = static_cast<int>(index + 1);
  if (value && !value->IsNull() && converted == SqlValue::kOutOfRange)
    return refuse("22003", kMsgParameterOutOfRange, number, ValueTextForMessage(*value).c_str());
  // A fraction an integer type would cut is refused as ODBC's conversion of C data to SQL types
  // refuses it (22001), never cut.
  if (value && !value->IsNull() && converted == SqlValue::kNotWhole)
    return refuse("22001", kMsgParameterNotWhole, number, ValueTextForMessage(*value).c_str());
  if (value && TypeClassOf(value->Type()) == kClassCharacter && !value->IsNull() &&
      TypeClassOf(binding.sqlType) == kClassDateTime) {
    // A text bound as a date or a time that is written in no form of one.
    return refuse("22007", kMsgParameterNotADate, number, ValueTextForMessage(*value).c_str());
  }
  if (value && TypeClassOf(value->Type()) == kClassCharacter && !value->IsNull() &&
      (SqlValue::IsNumberTarget(binding.sqlType) || binding.sqlType == SQL_NUMERIC ||
       binding.sqlType == SQL_DECIMAL || binding.sqlType == SQL_BIGINT || binding.sqlType == SQL_REAL)) {
    // A text bound as a number that is none: say so, with the text.
    return refuse("22018", kMsgParameterNotANumber, number, ValueTextForMessage(*value).c_str());
  }
  return refuse("07006", kMsgParameterNotConvertible, number);
}

SQLRETURN CODBCStatement::ExecDirect(SQLCHAR* text, SQLINTEGER length) {
  const SQLRETURN prepared = Prepare(text, length);
  if (prepared != SQL_SUCCESS) return prepared;
  return Execute();
}

void CODBCStatement::ResetParameterValues() {
  parameterValues_.clear();
  awaitingConversion_ = false;
  needingData_ = false;
  exchangeAbandoned_ = false;
}

SQLRETURN CODBCStatement::Execute() {
  ClearErrors();
  if (!resultSet_) return PostError("HY010", kMsgSequenceError);
  ResetParameterValues();
  resultSet_->CloseCursor();  // no rows of an earlier run outlive a run that does not happen
  if (paramsetSize_ > 1) return RunParameterArray();
  return NoteSingleRow(CollectAndRun(nullptr));
}

SQLRETURN CODBCStatement::ParamData(SQLPOINTER* token) {
  if (!resultSet_ || exchangeAbandoned_) return PostError("HY010", kMsgSequenceError);
  return NoteSingleRow(CollectAndRun(token));
}

SQLRETURN CODBCStatement::NoteSingleRow(SQLRETURN result) {
  if (result == SQL_NEED_DATA || paramsetSize_ > 1) return result;
  if (paramsProcessed_) *paramsProcessed_ = 1;
  if (paramStatuses_) {
    *paramStatuses_ = result == SQL_SUCCESS ? SQL_PARAM_SUCCESS
                      : result == SQL_SUCCESS_WITH_INFO ? SQL_PARAM_SUCCESS_WITH_INFO
                                                        : SQL_PARAM_ERROR;
  }
  return result;
}

namespace {

// The bytes one row's value of a binding takes in a column-wise array: its buffer length for data of
// varying length, the C type's size otherwise.
SQLLEN ColumnWiseElementSize(const ParameterBinding& binding) {
  switch (binding.cType) {
    case SQL_INTEGER: return 4;
    case SQL_SMALLINT: return 2;
    case SQL_BIT: case SQL_TINYINT: return 1;
    case SQL_FLOAT: case SQL_DOUBLE: case SQL_C_SBIGINT: case SQL_C_UBIGINT: return 8;
    case SQL_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_TIME: return sizeof(SQL_TIME_STRUCT);
    case SQL_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    default: return binding.bufferLength;
  }
}

}  // namespace

// The length or indicator a binding points at. A row of an array bound by rows lies where the
// application's structure puts it, not always on an SQLLEN's alignment, so it is copied out.
static SQLLEN IndicatorOf(const ParameterBinding& binding) {
  SQLLEN value = 0;
  std::memcpy(&value, binding.indicator, sizeof value);
  return value;
}

ParameterBinding CODBCStatement::RowBinding(const ParameterBinding& binding, size_t row) const {
  ParameterBinding placed = binding;
  const SQLULEN offset = paramBindOffset_ ? *paramBindOffset_ : 0;
  const bool byColumn = paramBindType_ == SQL_PARAM_BIND_BY_COLUMN;
  if (binding.buffer) {
    const size_t step = static_cast<size_t>(byColumn ? ColumnWiseElementSize(binding) : static_cast<SQLLEN>(paramBindType_));
    placed.buffer = static_cast<char*>(binding.buffer) + offset + row * step;
  }
  if (binding.indicator) {
    const size_t step = byColumn ? sizeof(SQLLEN) : static_cast<size_t>(paramBindType_);
    placed.indicator = reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(binding.indicator) + offset + row * step);
  }
  return placed;
}

SQLRETURN CODBCStatement::ReadParameter(const ParameterBinding& binding, SQLUSMALLINT index, SqlValue* value) {
  const SQLLEN length = ImpliedLength(binding, binding.indicator ? IndicatorOf(binding) : SQL_NTS);
  if (!IsParameterCType(binding.cType) ||
      SetClientData(*value, binding.givenCType, binding.cType, binding.buffer, length) != 0 ||
      TakeClientText(*value, binding.cType) != 0)
    return RefuseParameter(binding, index);
  if (const int converted = value->ConvertWhole(binding.sqlType); converted != 0)
    return RefuseParameter(binding, index, value, converted);
  return SQL_SUCCESS;
}

SQLRETURN CODBCStatement::RunParameterArray() {
  const size_t rows = paramsetSize_;
  const int count = resultSet_->ParameterCount();
  if (paramsProcessed_) *paramsProcessed_ = 0;
  if (paramStatuses_) std::fill(paramStatuses_, paramStatuses_ + rows, static_cast<SQLUSMALLINT>(SQL_PARAM_UNUSED));
  // All or nothing: the row that was refused is the one error, every other row stays unused. Its
  // diagnostic names the row (one diagnostic, so that a client showing only the first sees both).
  auto nameRow = [this](CODBCObject* poster, size_t row) {
    char prefix[200];
    std::snprintf(prefix, sizeof prefix, DriverString(kMsgParameterRowPrefix), static_cast<int>(row + 1));
    if (!poster->PrefixLastError(prefix)) PostError("HY000", kMsgParameterRowRefused, static_cast<int>(row + 1));
  };
  auto refuse = [&](size_t row) {
    if (paramsProcessed_) *paramsProcessed_ = row + 1;
    if (paramStatuses_) paramStatuses_[row] = SQL_PARAM_ERROR;
    nameRow(this, row);
    return SQL_ERROR;
  };

  std::vector<std::vector<SqlValue>> values;
  std::vector<size_t> runRows;  // the array row of each collected row
  values.reserve(rows);
  runRows.reserve(rows);
  for (size_t row = 0; row < rows; ++row) {
    if (paramOperations_ && paramOperations_[row] == SQL_PARAM_IGNORE) continue;
    std::vector<SqlValue> collected(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index) {
      const auto found = parameterBindings_.find(static_cast<SQLUSMALLINT>(index));
      if (found == parameterBindings_.end()) continue;  // an unbound marker is NULL
      const ParameterBinding binding = RowBinding(found->second, row);
      if (binding.indicator && IsDataAtExecution(IndicatorOf(binding))) {
        PostError("HYC00", kMsgParameterArrayDataAtExecution);
        return refuse(row);
      }
      if (ReadParameter(binding, static_cast<SQLUSMALLINT>(index), &collected[static_cast<size_t>(index)]) !=
          SQL_SUCCESS)
        return refuse(row);
    }
    values.push_back(std::move(collected));
    runRows.push_back(row);
  }

  getDataPosition_ = GetDataPosition{};
  std::vector<SQLRETURN> results;
  const SQLRETURN result = resultSet_->ExecuteRows(values, &results);
  // One row that failed stopped the statement (a failed write fails them all): it is named.
  const bool oneRowFailed = std::count(results.begin(), results.end(), SQL_ERROR) == 1;
  size_t processed = 0;
  for (size_t k = 0; k < runRows.size() && k < results.size(); ++k) {
    if (results[k] == SQL_NO_DATA) continue;
    processed = runRows[k] + 1;
    if (oneRowFailed && results[k] == SQL_ERROR) nameRow(resultSet_.get(), runRows[k]);
    // Nothing is written unless everything is: only the row that failed is an error.
    if (paramStatuses_) {
      paramStatuses_[runRows[k]] = result == SQL_ERROR ? (results[k] == SQL_ERROR ? SQL_PARAM_ERROR : SQL_PARAM_UNUSED)
                                   : results[k] == SQL_SUCCESS_WITH_INFO ? SQL_PARAM_SUCCESS_WITH_INFO
                                                                          : SQL_PARAM_SUCCESS;
    }
  }
  if (paramsProcessed_) *paramsProcessed_ = result == SQL_ERROR ? processed : runRows.size();
  return result;
}

SQLRETURN CODBCStatement::CollectAndRun(SQLPOINTER* token) {
  if (awaitingConversion_) {
    // The value SQLPutData filled is complete.
    awaitingConversion_ = false;
    int converted = 0;
    const auto found = parameterBindings_.find(static_cast<SQLUSMALLINT>(parameterValues_.size() - 1));
    if (found != parameterBindings_.end() &&
        (TakeClientText(parameterValues_.back(), found->second.cType) != 0 ||
         (converted = parameterValues_.back().ConvertWhole(found->second.sqlType)) != 0)) {
      const SqlValue refused = std::move(parameterValues_.back());
      parameterValues_.pop_back();  // asked for again by the next SQLParamData
      return RefuseParameter(found->second, parameterValues_.size(), &refused, converted);
    }
  }
  const int count = resultSet_->ParameterCount();
  while (static_cast<int>(parameterValues_.size()) < count) {
    const auto index = static_cast<SQLUSMALLINT>(parameterValues_.size());
    const auto found = parameterBindings_.find(index);
    if (found == parameterBindings_.end()) {
      parameterValues_.emplace_back();  // an unbound marker is NULL
      continue;
    }
    const ParameterBinding& binding = found->second;
    const ParameterBinding placed = RowBinding(binding, 0);
    if (placed.indicator && IsDataAtExecution(IndicatorOf(placed))) {
      needingData_ = true;
      if (token) {
        *token = binding.buffer;
        parameterValues_.emplace_back();  // filled by SQLPutData
      }
      return SQL_NEED_DATA;
    }
    SqlValue value;
    if (const SQLRETURN read = ReadParameter(RowBinding(binding, 0), index, &value); read != SQL_SUCCESS) return read;
    parameterValues_.push_back(std::move(value));
  }
  needingData_ = false;
  getDataPosition_ = GetDataPosition{};
  return resultSet_->Execute(parameterValues_.data(), count);
}

SQLRETURN CODBCStatement::PutData(SQLPOINTER data, SQLLEN length) {
  ClearErrors();
  if (parameterValues_.empty() || exchangeAbandoned_) return PostError("HY010", kMsgSequenceError);
  const auto index = static_cast<SQLUSMALLINT>(parameterValues_.size() - 1);
  const auto found = parameterBindings_.find(index);
  if (found == parameterBindings_.end()) return PostError("HY010", kMsgSequenceError);
  const ParameterBinding& binding = found->second;
  // The pieces are joined in the binding's C type; the whole value is converted to the SQL type when
  // SQLParamData goes on (a piece of a number or a date need not convert by itself).
  if (!IsParameterCType(binding.cType) ||
      SetClientData(parameterValues_.back(), binding.givenCType, binding.cType, data, length) != 0)
    return RefuseParameter(binding, index);
  awaitingConversion_ = true;
  return SQL_SUCCESS;
}

SQLRETURN CODBCStatement::BindParameter(SQLUSMALLINT number, SQLSMALLINT parameterType, SQLSMALLINT cType,
                                        SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                                        SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator) {
  ClearErrors();
  const auto index = static_cast<SQLUSMALLINT>(number - 1);
  parameterBindings_.erase(index);
  if (parameterType != SQL_PARAM_INPUT) return PostError("HYC00", kMsgInputParametersOnly);
  ParameterBinding binding;
  const bool wideDefault = sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
  binding.cType = cType == SQL_C_DEFAULT ? (wideDefault ? SQL_C_WCHAR : NarrowSqlType(sqlType)) : NormaliseCType(cType);
  binding.givenCType = cType;
  binding.sqlType = NarrowSqlType(sqlType);
  binding.columnSize = columnSize;
  binding.decimalDigits = decimalDigits;
  binding.buffer = buffer;
  binding.bufferLength = bufferLength;
  binding.indicator = indicator;
  parameterBindings_[index] = binding;
  return SQL_SUCCESS;
}

SQLRETURN CODBCStatement::NumParams(SQLSMALLINT* count) {
  ClearErrors();
  if (!resultSet_) return PostError("HY010", kMsgSequenceError);
  if (count) *count = static_cast<SQLSMALLINT>(resultSet_->ParameterCount());
  return SQL_SUCCESS;
}

SQLRETURN CODBCStatement::Cancel() {
  ClearErrors();
  if (needingData_) {
    parameterValues_.clear();
    awaitingConversion_ = false;
    needingData_ = false;
    exchangeAbandoned_ = true;
  }
  return resultSet_ ? resultSet_->Cancel() : SQL_SUCCESS;
}

}  // namespace corvalin::odbc
