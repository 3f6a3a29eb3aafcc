// SQLExecute, SQLExecDirect's run, parameters and data at execution.
#include <cstdio>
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
    case SQL_C_SBIGINT: name = "SQL_C_SBIGINT"; instead = "bind the number as SQL_C_LONG or as SQL_C_CHAR text"; break;
    case SQL_C_UBIGINT: name = "SQL_C_UBIGINT"; instead = "bind the number as SQL_C_LONG or as SQL_C_CHAR text"; break;
    case SQL_C_FLOAT: name = "SQL_C_FLOAT"; instead = "bind the number as SQL_C_DOUBLE"; break;
    case SQL_C_GUID: name = "SQL_C_GUID"; break;
    default: break;
  }
  std::string text = name ? name : "code " + std::to_string(cType);
  if (name) text += " (" + std::to_string(cType) + ")";
  return {text, instead};
}

// Gathers the application's bytes of a parameter into `value` (wide texts as bytes until they are whole).
int SetClientData(SqlValue& value, SQLSMALLINT cType, const void* data, SQLLEN length) {
  if (IsWideCType(cType) && length == SQL_NTS) {
    const auto* text = static_cast<const SQLWCHAR*>(data);
    length = 0;
    while (text && text[length] != 0) ++length;
    length *= 2;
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
  if (value && !value->IsNull() && converted == SqlValue::kOutOfRange)
    return PostError("22003", kMsgParameterOutOfRange, static_cast<int>(index + 1), ValueTextForMessage(*value).c_str());
  if (value && !value->IsNull() && converted == SqlValue::kNotWhole)
    return PostError("22018", kMsgParameterNotWhole, static_cast<int>(index + 1), ValueTextForMessage(*value).c_str());
  if (value && TypeClassOf(value->Type()) == kClassCharacter && !value->IsNull() &&
      (SqlValue::IsNumberTarget(binding.sqlType) || binding.sqlType == SQL_NUMERIC ||
       binding.sqlType == SQL_DECIMAL || binding.sqlType == SQL_BIGINT || binding.sqlType == SQL_REAL)) {
    // A text bound as a number that is none: say so, with the text.
    return PostError("22018", kMsgParameterNotANumber, static_cast<int>(index + 1), ValueTextForMessage(*value).c_str());
  }
  return PostError("07006", kMsgParameterNotConvertible, static_cast<int>(index + 1));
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
  return CollectAndRun(nullptr);
}

SQLRETURN CODBCStatement::ParamData(SQLPOINTER* token) {
  if (!resultSet_ || exchangeAbandoned_) return PostError("HY010", kMsgSequenceError);
  return CollectAndRun(token);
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
    SQLLEN length = binding.indicator ? *binding.indicator : SQL_NTS;
    if (binding.indicator && IsDataAtExecution(length)) {
      needingData_ = true;
      if (token) {
        *token = binding.buffer;
        parameterValues_.emplace_back();  // filled by SQLPutData
      }
      return SQL_NEED_DATA;
    }
    length = ImpliedLength(binding, length);
    SqlValue value;
    if (!IsParameterCType(binding.cType) || SetClientData(value, binding.cType, binding.buffer, length) != 0 ||
        TakeClientText(value, binding.cType) != 0)
      return RefuseParameter(binding, index);
    if (const int converted = value.ConvertWhole(binding.sqlType); converted != 0)
      return RefuseParameter(binding, index, &value, converted);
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
  if (!IsParameterCType(binding.cType) || SetClientData(parameterValues_.back(), binding.cType, data, length) != 0)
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
