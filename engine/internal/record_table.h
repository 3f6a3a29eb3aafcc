// The record table's upkeep below the database handle: its slots and limit, moving records within it
// for the sort, the unique numbers a stored record is given, and the stored size of a record.
#pragma once

#include "engine_internal.h"

#include <cstddef>
#include <cstdint>

#include "corvalin_pdb.h"

namespace corvalin {

class RecordTable {
 public:
  // The most records the table takes (the profile's record slots).
  static uint32_t RecordLimit(const CorvalinPDB& db) { return db.recordLimit; }
  // The slots of the record table (at least GetRecordCount(); the slots past it are empty), the slots it
  // has room for without growing, and the entry in slot i, past the count too (null: an empty slot or
  // none).
  static uint32_t SlotCount(const CorvalinPDB& db) { return static_cast<uint32_t>(db.records.size()); }
  static size_t SlotCapacity(const CorvalinPDB& db) { return db.records.capacity(); }
  static const RecordEntry* SlotAt(const CorvalinPDB& db, uint32_t i) {
    return i < db.records.size() ? db.records[i].get() : nullptr;
  }
  // The table that a tool build's object makes for itself and binds (null in the desktop's objects).
  static const FilterTable* OwnFilterTable(const CorvalinPDB& db) { return db.ownFilterTable.get(); }

  // Takes the record out of slot `from` and inserts it before slot `to` (`count` = at the end).
  static void MoveRecord(CorvalinPDB& db, uint32_t from, uint32_t to) { db.MoveRecord(from, to); }
  // Moves record p to its place in sort order; its new position (p when key 1 is not set).
  static uint32_t FindSortedPosition(CorvalinPDB& db, uint32_t p) { return db.FindSortedPosition(p); }
  // Gives record i's Unique fields the next numbers of record 0 (in place), and the same on a full-size
  // or packed buffer of `size` bytes.
  static void AssignUniqueIds(CorvalinPDB& db, uint32_t i) { db.AssignUniqueIds(i); }
  static void AssignUniqueIds(CorvalinPDB& db, uint8_t* buffer, uint32_t size) { db.AssignUniqueIds(buffer, size); }
  // The next number a Unique field gives out, taken: the value before it was raised by one. The record
  // that takes it marks the database changed when it is stored (a number not stored is not worth a save).
  static uint32_t TakeNextUniqueValue(CorvalinPDB& db) { return db.info.nextUniqueValue++; }
  // Size of record i's stored image; 0 when the record has no entry.
  static uint32_t StoredRecordSize(const CorvalinPDB& db, uint32_t i) { return db.StoredRecordSize(i); }
};

}  // namespace corvalin
