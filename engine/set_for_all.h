// Setting one field in all records (CorvalinPDB::SetFieldForAll, declared with the database object) and
// the sorting of the editors' text lists: pick lists of texts or of numbers shown in ascending order.
#pragma once

namespace corvalin {

// Sort an array of text pointers in place, ascending: strings byte by byte (strcmp), numbers by the
// value of each text (ParseNumberOf). Shell sort with the gaps (5 x gap - 1) / 11 down to 1; fewer than
// two entries are left alone.
void ShellSortStrings(const char** texts, int count);
void ShellSortStrings(char** texts, int count);
void ShellSortNumbers(const char** texts, int count);
void ShellSortNumbers(char** texts, int count);

}  // namespace corvalin
