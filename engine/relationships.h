// Values taken from records of another database: the lookup that shows a Relationship field and the
// test whether a record's field matches a lookup key (also used by relationship link filters).
//
// The other database is reached through the database provider of links.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvalin {

struct DbInfoRecord;

// The display text of Relationship field j of a record (packed image or full-size buffer of
// `recordSize` bytes; 0xFFFFFFFF: not given) of the database with the layout at `layout` and its file at
// `databasePath` (the other database is looked for from there), looked up in the other database. 1 with
// the text; 0 with "Error!" (as for a null layout) or an empty text. At most size - 1 characters and a
// terminator are written.
int LookupLinkedValue(const DbInfoRecord* layout, const char* databasePath, const uint8_t* record,
                      uint32_t recordSize, int field, char* out, size_t size);

// 1 when field `matchField` of a stored record image (of `imageSize` bytes) matches the lookup key, by the
// field's type in `layout`; `keySize` is the number of bytes readable at `key` (a text key ends at its
// NUL). 0 when it does not or the record lacks the field.
int MatchRelationship(const uint8_t* image, uint32_t imageSize, int matchField, const uint8_t* key,
                      size_t keySize, const DbInfoRecord* layout);

}  // namespace corvalin
