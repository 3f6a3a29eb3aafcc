// Column names of database fields.
#include "column_names.h"

#include <cstring>

#include <algorithm>

#include "field_column_names.h"
#include "given_values.h"
#include "sql_value.h"

namespace corvalin::odbc {

// Reads at most maxLength bytes and stops at an earlier NUL, so a full 20-byte name with no NUL is
// still read safely. A null name gives the empty text. For example, "Due Date!" becomes
// "Due_Date".
std::string CleanColumnName(const char* fieldName, size_t maxLength) {
  std::string name;
  if (!fieldName) return name;
  size_t length = strnlen(fieldName, maxLength);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(fieldName[i]);
    // Space and the control bytes tab through carriage return count as white space. Since c is
    // unsigned, bytes above 127 fail every test below and are dropped.
    if (c == ' ' || (c >= '\t' && c <= '\r'))
      name += '_';
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
      name += static_cast<char>(c);
  }
  return name;
}

// A not-used field is never cleaned and keeps the empty name. FieldColumnNames then settles empty
// and duplicate names across all 100 fields.
std::vector<std::string> ColumnNamesOfLayout(const FieldDefinition (&fields)[kFieldCount]) {
  std::vector<std::string> cleaned(kFieldCount);
  for (int i = 0; i < kFieldCount; ++i)
    if (fields[i].type != kFieldNotUsed) cleaned[i] = CleanColumnName(fields[i].name);
  return FieldColumnNames(fields, cleaned);
}

// Text kinds take TextRoomOf. Other kinds take the type table's precision, or its column size when
// the precision is 0. A type missing from the table gives 0.
int32_t ColumnSizeOfField(const FieldDefinition& field) {
  switch (field.type) {
    case kFieldText:
    case kFieldDbPopup:
    case kFieldNote:
      // The characters the engine's rule keeps of a text (TextRoomOf).
      return static_cast<int32_t>(TextRoomOf(field));
    default: {
      const FieldTypeInfo* info = FieldTypeInfoOf(field.type);
      return info ? (info->precision != 0 ? info->precision : info->columnSize) : 0;
    }
  }
}

// For example, a Text field described as 30 whose longest stored text is 45 gives 45. A non-text
// field ignores longestText.
int32_t ColumnSizeOfValues(const FieldDefinition& field, int32_t longestText) {
  const int32_t size = ColumnSizeOfField(field);
  const bool text = field.type == kFieldText || field.type == kFieldDbPopup || field.type == kFieldNote;
  return text ? std::max(size, longestText) : size;
}

}  // namespace corvalin::odbc
