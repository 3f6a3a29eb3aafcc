// Sort order of records: the per-type comparison of one key and the helpers around the three sort keys
// of record 0, and the comparisons of a database's records by them. The table itself is sorted by
// CorvalinPDB::Sort (corvalin_pdb.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "db_info.h"

namespace corvalin {

class CorvalinPDB;

// The field of a sort key, -1 when the key is not set (255, or any number outside 0-99).
int SortKeyField(const SortKey& key);

// 0 for the field types whose values have no order: Not Used, Image, Link, Heading and External. They can
// be no sort key and get no column in the handheld record list (FieldListWidth). Else 1.
int IsSortableFieldType(int type);

// Text order without regard to case: byte values after folding A-Z onto a-z; a text that is a prefix of
// the other comes first. Texts end at their NUL or after the given length. -1, 0 or 1.
int CompareSortText(const char* a, size_t lengthA, const char* b, size_t lengthB);

struct RecordEntry;  // corvalin_pdb.h

// ---- Comparisons by a database's sort keys (CorvalinPDB::Sort orders the table with them) ----
// Order of image a before image b on one key: -1, 0 or 1 (direction 1 ascending, 0 descending).
// Without `popupsByText` Pop-Up values compare by their stored keys instead of their item texts.
int CompareRecords(const CorvalinPDB& db, const uint8_t* a, uint32_t sizeA, const uint8_t* b, uint32_t sizeB,
                   int field, int direction, int popupsByText = 1);
// Records i and j on the three keys; 0 when a slot or image is missing.
int CompareRecordsAt(const CorvalinPDB& db, uint32_t i, uint32_t j);
// Record i against a given record; 0 when i is not below the record count or a record is missing.
int CompareRecordWith(const CorvalinPDB& db, uint32_t i, const RecordEntry* entry);
int IsSortField(const CorvalinPDB& db, int field);
int SortsByCalculatedField(const CorvalinPDB& db);
int SortFieldChanged(const CorvalinPDB& db);
// 1 when field j may be a sort key; else 0 with the reason in the buffer (when one is given).
// CanSortByField (database_messages.h) shows the reason.
int CheckSortField(const CorvalinPDB& db, int field, char* message = nullptr, size_t messageSize = 0);

}  // namespace corvalin
