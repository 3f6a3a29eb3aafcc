// The names the fields of a layout have as the columns of a table, alike in every program that shows a
// database's fields as columns (the ODBC driver's catalogue and statements, the data exchange tool).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db_info.h"

namespace corvalin {

// The column names of the 100 fields of a layout, by field index (physical order), from each used field's
// name as a program's own rule of the characters a column name keeps made it (`cleaned[i]` for field i;
// a missing entry counts as empty). A field of type 0 (not used) gets the empty name; any other gets its
// cleaned name, "PDBField<index>" when that is empty, and while a field before it already has that name,
// letter case aside (SQL compares names without it), "_<index>" after it. So a layout with two fields of
// one name still gives every column a name of its own ("Name", "Name_1"), the same one each time.
// True when the two names are the same with ASCII letter case aside (as SQL compares names).
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);

std::vector<std::string> FieldColumnNames(const FieldDefinition (&fields)[kFieldCount],
                                          const std::vector<std::string>& cleaned);

}  // namespace corvalin
