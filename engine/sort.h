// Sort order of records: the per-type comparison of one key and the helpers around the three sort keys
// of record 0. The table itself is sorted by CorvalinPDB::Sort (corvalin_pdb.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "db_info.h"

namespace corvalin {

// The field of a sort key, -1 when the key is not set (255, or any number outside 0-99).
int SortKeyField(const SortKey& key);

// 0 for the field types whose values have no order: Not Used, Image, Link, Heading and External. They can
// be no sort key and get no column in the handheld record list (FieldListWidth). Else 1.
int IsSortableFieldType(int type);

// Text order without regard to case: byte values after folding A-Z onto a-z; a text that is a prefix of
// the other comes first. Texts end at their NUL or after the given length. -1, 0 or 1.
int CompareSortText(const char* a, size_t lengthA, const char* b, size_t lengthB);

}  // namespace corvalin
