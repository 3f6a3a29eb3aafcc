// Searching a database's records (search.cpp): the Find dialog's search stored in record 0, a given
// text in every field or one, over the records that pass the filter with the given link filter.
#pragma once

#include <cstdint>

namespace corvalin {

class CorvalinPDB;
struct LinkFilter;  // filters.h

// How a text is looked for: in one field or in all, with or without regard to letter case, anywhere in a
// value or at its start. Given with each search; the Find dialog's settings are kept in record 0 and read
// by StoredSearch.
struct SearchOptions {
  int field = -1;  // a field number 0-99, or -1 (any other number) for every field
  bool caseSensitive = false;
  bool beginsWith = false;
};

// The options of the search stored in record 0 (its field, letter case and begins-with settings).
SearchOptions StoredSearch(const CorvalinPDB& db);

// The search stored in record 0 (text lower-cased unless case-sensitive, StoredSearch's options); as
// FindText.
int FindAgain(CorvalinPDB& db, int first, int firstField, int* outPosition, int* outColumn,
              const LinkFilter* link);
// Position of the first matching record from `first` (fields from `firstField` in the first record
// when all fields are searched), also written to outPosition; -1 when none (FindAgainShowing,
// database_messages.h, then says "Not Found in Database!"). outColumn receives the field-order position
// of the matching field. The text is looked for as `options` say (lower-case unless case-sensitive);
// the database is not changed.
int FindText(CorvalinPDB& db, int first, int firstField, int* outPosition, int* outColumn,
             const LinkFilter* link, const char* text, const SearchOptions& options);
// First visible record from `first` whose field j begins with the (lower-case) text; -1 when none.
int FindInField(CorvalinPDB& db, int field, const char* text, int first, const LinkFilter* link,
                int* outPosition);
// 1 when field j of the image matches the text by the search rules.
int FieldMatchesText(const CorvalinPDB& db, const uint8_t* image, uint32_t size, int field, const char* text,
                     int caseSensitive, int beginsWith);

}  // namespace corvalin
