// The database's own upkeep of its records on top of the record table (internal/record_table.h): the
// place a record takes in sort order, the unique numbers a stored record is given, and the stored size
// of a record.
#pragma once

#include "engine_internal.h"

#include <cstddef>
#include <cstdint>

#include "database_state.h"

namespace corvalin {

class RecordUpkeep {
 public:
  // The table that a tool build's object makes for itself and binds (null in the desktop's objects).
  static const FilterTable* OwnFilterTable(const CorvalinPDB& db) { return db.State().bindings.ownFilterTable.get(); }
  // Moves record p to its place in sort order; its new position (p when key 1 is not set).
  static uint32_t FindSortedPosition(CorvalinPDB& db, uint32_t p);
  // Gives record i's Unique fields the next numbers of record 0 (in place), and the same on a full-size
  // or packed buffer of `size` bytes.
  static void AssignUniqueIds(CorvalinPDB& db, uint32_t i);
  static void AssignUniqueIds(CorvalinPDB& db, uint8_t* buffer, uint32_t size);
  // The next number a Unique field gives out, taken: the value before it was raised by one. The record
  // that takes it marks the database changed when it is stored (a number not stored is not worth a save).
  static uint32_t TakeNextUniqueValue(CorvalinPDB& db) { return db.State().info.nextUniqueValue++; }
  // Size of record i's stored image; 0 when the record has no entry.
  static uint32_t StoredRecordSize(const CorvalinPDB& db, uint32_t i);
  // The bytes of a record image a writer stores: the record as Open reads it back from a file, judged by
  // Open's judge of the layout (RecordJudge): its entries, without bytes after them. 0 when Open would
  // refuse a file holding it; the cause then goes to the trace as "<writer>: record refused: <cause>".
  static uint32_t JudgedRecordSize(const CorvalinPDB& db, const uint8_t* image, uint32_t size, const char* writer);
};

}  // namespace corvalin
