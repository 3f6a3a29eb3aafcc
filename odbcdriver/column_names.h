// The column names the driver gives the fields of a database file, shared by SQLColumns and by the
// statements that resolve column names, so that both always agree.
#pragma once

#include <string>
#include <vector>

#include "db_info.h"

namespace corvalin::odbc {

// A field name made fit for SQL: every white-space character becomes "_", ASCII letters, digits, "_"
// and "-" stay, everything else (punctuation, bytes above 127) is dropped. Reads at most the 20 bytes
// of a field name up to its NUL.
std::string CleanColumnName(const char* fieldName, size_t maxLength = sizeof(FieldDefinition::name));

// The column names of the 100 fields of a layout, by field index (physical order). A field of type 0
// (not used) gets the empty name. Every other field gets its cleaned name, "PDBField<index>" when that
// is empty, or "<name>_<index>" when an earlier field's name equals it ignoring ASCII letter case;
// every name given is remembered for the fields after it.
std::vector<std::string> ColumnNamesOfLayout(const FieldDefinition (&fields)[kFieldCount]);

}  // namespace corvalin::odbc
