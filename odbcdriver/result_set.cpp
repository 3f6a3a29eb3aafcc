// The shared part of every result set: describing columns, walking rows, handing out values, sorting.
#include "result_set.h"

#include <algorithm>
#include <numeric>

#include "client_text.h"
#include "codepage.h"
#include "string_table.h"

namespace corvalin::odbc {

ResultSet::~ResultSet() = default;

SQLRETURN ResultSet::Execute(const SqlValue* parameters, int count) {
  SetParameters(parameters, count);
  return SQL_SUCCESS;
}

SQLRETURN ResultSet::ExecuteRows(const std::vector<std::vector<SqlValue>>& rows, std::vector<SQLRETURN>* results) {
  results->assign(rows.size(), SQL_NO_DATA);
  return PostError("HYC00", kMsgNotImplemented);
}

const SqlValue* ResultSet::ValueAt(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0) return nullptr;
  const std::vector<SqlValue>& values = rows_[static_cast<size_t>(row)].values;
  return column < static_cast<int>(values.size()) ? &values[static_cast<size_t>(column)] : nullptr;
}

SQLRETURN ResultSet::ColumnAttribute(SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                                     SQLLEN*) {
  return PostError("HYC00", kMsgNotImplemented);
}

SQLRETURN ResultSet::DescribeColumn(SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                                    SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                                    SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  if (column > ClientColumns() || !columns_) return PostError("07009", kMsgColumnOutOfRange);
  const ResultColumn& c = columns_[column];
  if (sqlType) *sqlType = DescribedType(c);
  if (columnSize) *columnSize = static_cast<SQLULEN>(static_cast<uint32_t>(c.columnSize));
  if (decimalDigits) *decimalDigits = 0;
  if (nullable) *nullable = c.nullable;
  return ReturnClientString(c.name ? c.name : "", name, bufferLength, nameLength, true);
}

SQLRETURN ResultSet::NextRow() {
  if (!HasResultColumns()) return PostError("24000", kMsgInvalidCursorState);
  if (currentRow_ + 1 >= static_cast<int>(rows_.size())) {
    currentRow_ = static_cast<int>(rows_.size());  // past the last: no current row
    return SQL_NO_DATA_FOUND;
  }
  ++currentRow_;
  return SQL_SUCCESS;
}

SQLRETURN ResultSet::CloseCursor() {
  rows_.clear();
  rows_.shrink_to_fit();
  currentRow_ = -1;
  return SQL_SUCCESS;
}

SQLRETURN ResultSet::GetData(SQLUSMALLINT column, SQLLEN* delivered, SQLSMALLINT cType, SQLPOINTER buffer,
                             SQLLEN bufferLength, SQLLEN* indicator) {
  if (!HasResultColumns()) return PostError("24000", kMsgInvalidCursorState);
  if (column > ResultColumns() || !columns_) return PostError("07009", kMsgColumnOutOfRange);
  if (currentRow_ < 0 || currentRow_ >= static_cast<int>(rows_.size()))
    return PostError("HY010", kMsgSequenceError);

  if (cType == SQL_C_DEFAULT) cType = columns_[column].sqlType;
  const SQLSMALLINT asked = cType;  // as given: an unsigned type stays unsigned
  cType = NormaliseCType(cType);

  SqlValue bookmark;
  const SqlValue* value;
  if (column == 0) {
    bookmark = SqlValue::Integer(rows_[static_cast<size_t>(currentRow_)].bookmark);
    value = &bookmark;
  } else {
    value = ValueAt(currentRow_, column);
  }
  SqlValue none;
  if (!value) value = &none;

  // A text goes out in the client's character set: wide characters for SQL_C_WCHAR, else UTF-8 unless
  // the connection keeps the raw Windows-1252 bytes (an ASCII text is the same in both).
  int result;
  const bool wide = cType == SQL_C_WCHAR;
  if (value->IsNull() && wide) cType = SQL_C_CHAR;  // NULL: the indicator alone, as for any type
  if (value->IsUtf8Text() && (wide || TypeClassOf(cType) == kClassCharacter)) {
    // A name as the file system spells it: converted from its UTF-8, never through Windows-1252.
    const std::string_view utf8 = value->TextView();
    if (wide) {
      const std::u16string utf16 = Utf8ToUtf16(utf8);
      result = CopyClientText(std::string_view(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2), 2,
                              delivered, buffer, bufferLength, indicator);
    } else if (ClientCharSetOf(Connection()) == ClientCharSet::kUtf8) {
      result = CopyClientText(utf8, 1, delivered, buffer, bufferLength, indicator);
    } else {
      result = CopyClientText(Utf8ToCp1252(utf8), 1, delivered, buffer, bufferLength, indicator);
    }
  } else if (!value->IsNull() &&
      (wide || (TypeClassOf(cType) == kClassCharacter && TypeClassOf(value->Type()) == kClassCharacter &&
                ClientCharSetOf(Connection()) == ClientCharSet::kUtf8 && !IsAscii(value->TextView())))) {
    std::string text;
    result = ApplicationText(*value, &text);
    if (result == 0 && wide && TypeClassOf(value->Type()) != kClassCharacter && buffer && *delivered == 0 &&
        bufferLength / 2 <= 512) {
      // A number or a date as wide text needs room for what it keeps as narrow text (one character is
      // one unit here): asked of the narrow conversion with the characters the wide buffer holds.
      char probe[512];
      SQLLEN start = 0;
      if (value->GetData(&start, SQL_C_CHAR, probe, bufferLength / 2, nullptr, false) == SqlValue::kOutOfRange)
        result = SqlValue::kOutOfRange;
    }
    if (result == 0) {
      if (wide) {
        const std::u16string utf16 = Cp1252ToUtf16(text);
        result = CopyClientText(std::string_view(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2), 2,
                                delivered, buffer, bufferLength, indicator);
      } else {
        result = CopyClientText(Cp1252ToUtf8(text), 1, delivered, buffer, bufferLength, indicator);
      }
    }
  } else {
    // The stored text of a Float field may have a "," for its decimal point.
    const char decimalPoint = TypeClassOf(columns_[column].sqlType) == kClassFloating ? ',' : 0;
    result = value->GetData(delivered, asked, buffer, bufferLength, indicator, false, decimalPoint);
  }
  auto shown = [value] { return ValueTextForMessage(*value); };
  switch (result) {
    case 0:
      return SQL_SUCCESS;
    case 1:
      return PostError("01004", kMsgTruncated);
    case SqlValue::kFractionCut:
      return PostError("01S07", kMsgColumnValueCut, static_cast<int>(column), shown().c_str());
    case SqlValue::kOutOfRange:
      return PostError("22003", kMsgColumnValueOutOfRange, static_cast<int>(column), shown().c_str());
    case SqlValue::kNotOfType:
      return PostError("22018", kMsgColumnNotOfType, static_cast<int>(column), shown().c_str());
    case 100:
      return PostError("22002", kMsgIndicatorRequired);
    default:
      return PostError("07006", kMsgCannotConvert);
  }
}

int ResultSet::ApplicationText(const SqlValue& value, std::string* text) {
  // The value as SQL_C_CHAR text (line breaks as CR LF), read whole in pieces.
  char piece[4096];
  SQLLEN offset = 0;
  for (;;) {
    const SQLLEN before = offset;
    SQLLEN indicator = 0;
    const int result = value.GetData(&offset, SQL_C_CHAR, piece, sizeof piece, &indicator, false);
    if (result < 0 || result == 100) return result;
    text->append(piece, static_cast<size_t>(offset - before));
    if (result == 0) return 0;
  }
}

SQLRETURN ResultSet::ResultColumnCount(SQLSMALLINT* count) {
  if (count) *count = static_cast<SQLSMALLINT>(ClientColumns());
  return SQL_SUCCESS;
}

SQLRETURN ResultSet::RowCount(SQLLEN* count) {
  if (count) *count = static_cast<SQLLEN>(rows_.size());
  return SQL_SUCCESS;
}

SQLRETURN ResultSet::Sort(const SQLSMALLINT* keys, int count) {
  if (!keys || count <= 0 || rows_.size() < 2) return SQL_SUCCESS;

  // Each row's key values, copied and converted once.
  const size_t n = rows_.size();
  std::vector<std::vector<SqlValue>> sortValues(n);
  std::vector<int> columns(static_cast<size_t>(count));
  std::vector<bool> descending(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    int key = keys[k];
    descending[static_cast<size_t>(k)] = key < 0;
    columns[static_cast<size_t>(k)] = key < 0 ? -key - 1 : key;
  }
  for (size_t r = 0; r < n; ++r) {
    sortValues[r].reserve(static_cast<size_t>(count));
    for (int c : columns) {
      const SqlValue* value = ValueAt(static_cast<int>(r), c);
      SqlValue copy = value ? *value : SqlValue();
      if (columns_ && c >= 0 && c < columnEntries_) copy.Convert(columns_[c].sqlType);
      sortValues[r].push_back(std::move(copy));
    }
  }
  auto compare = [&](size_t a, size_t b) {
    for (size_t k = 0; k < columns.size(); ++k) {
      const SqlValue& va = sortValues[a][k];
      const SqlValue& vb = sortValues[b][k];
      int result;
      // NULLs equal each other and come first; values whose conversion failed keep their class and
      // order by class code both ways round, so the order stays consistent.
      const int ca = TypeClassOf(va.Type()), cb = TypeClassOf(vb.Type());
      if (va.IsNull() || vb.IsNull())
        result = va.IsNull() == vb.IsNull() ? 0 : va.IsNull() ? -1 : 1;
      else if (ca != cb)
        result = ca < cb ? -1 : 1;
      else
        result = va.Compare(vb);
      if (descending[k]) result = -result;
      if (result != 0) return result < 0;
    }
    return false;
  };
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), compare);

  std::vector<ResultRow> sorted;
  sorted.reserve(n);
  for (size_t i : order) sorted.push_back(std::move(rows_[i]));
  rows_ = std::move(sorted);
  return SQL_SUCCESS;
}

}  // namespace corvalin::odbc
