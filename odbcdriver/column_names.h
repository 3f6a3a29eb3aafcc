// The column names the driver gives the fields of a database file, shared by SQLColumns and by the
// statements that resolve column names, so that both always agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db_info.h"

namespace corvalin::odbc {

// A field name made fit for SQL: every white-space character becomes "_", ASCII letters, digits, "_"
// and "-" stay, everything else (punctuation, bytes above 127) is dropped. Reads at most the 20 bytes
// of a field name up to its NUL.
std::string CleanColumnName(const char* fieldName, size_t maxLength = sizeof(FieldDefinition::name));

// The column names of the 100 fields of a layout, by field index (physical order): the engine's
// FieldColumnNames of the cleaned names (field_column_names.h: "PDBField<index>" for a name
// that cleans to nothing, "<name>_<index>" for one an earlier field has, letter case aside).
std::vector<std::string> ColumnNamesOfLayout(const FieldDefinition (&fields)[kFieldCount]);

// The most characters the driver writes into a text of each kind (each stored with its NUL).
constexpr int32_t kMaxTextCharacters = 253;
constexpr int32_t kMaxNoteCharacters = 2000;

// The size that describes a field's column (SQLColumns, SQLDescribeCol, SQLColAttribute): for Text and
// DB Popup fields the characters a written text keeps (the declared length, at most 253), for Notes
// 2,000; otherwise the field type's (its precision where it has one). 0 for a type outside the table.
int32_t ColumnSizeOfField(const FieldDefinition& field);
// The size that describes a field's column among the values of a table whose longest text in that field
// is `longestText` characters: ColumnSizeOfField, or for a Text, DB Popup or Note field the longest text
// where that is longer (a field shortened after its texts were stored keeps the longer ones), so that a
// client that makes room for the described size gets every value whole.
int32_t ColumnSizeOfValues(const FieldDefinition& field, int32_t longestText);

}  // namespace corvalin::odbc
