// The editing copy of one field's popup list, for the popup list editors of every program (the
// desktop's Edit Popup List dialog, the handheld's Field Popup dialog): the values with their item
// headers (level 0 at the top, a deeper value belongs to the shallower one before it) and the log of
// deleted values that synchronisation uses to remove them on the other side. The editors change the
// copy and write it back with StorePopupListCopy.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;

// The longest value (Windows-1252 characters) and the most entries the deleted-value log keeps.
constexpr size_t kPopupValueLength = 79;
constexpr size_t kMaxDeletedPopupValues = 60;

struct PopupListCopy {
  struct Item {
    std::string text;  // Windows-1252, at most kPopupValueLength characters
    PopupItem header;
  };
  std::vector<Item> items;             // in list order, at most kMaxPopupItems
  std::vector<DeletedEntry> deleted;   // newest first
  std::vector<PopupItem> removed;      // headers deleted since the last store: records holding them are
                                       // emptied by StorePopupListCopy, not before
};

// The field's popup list (empty without a table): its values (cut to kPopupValueLength) and the log.
PopupListCopy LoadPopupListCopy(const CorvalinPDB& db, int field);

// Writes the copy back as the field's popup list: the values with the copy's headers (new values got
// theirs when they were made) and the log. A list that differs from the one the table held marks the
// table and the database changed (PopupTables::ChangeTable); the same list changes nothing. Then the
// stored records holding a value deleted from the copy (`removed`, emptied afterwards) get the empty
// value (ClearPopupValueInRecords): the number of records changed.
int StorePopupListCopy(CorvalinPDB& db, int field, PopupListCopy& copy);

// The end of item i's block: the position after i and the deeper items that follow it.
size_t PopupBlockEnd(const PopupListCopy& copy, size_t i);

// Sorts the copy as a sorted list is kept: each level 0-9 in turn, siblings compared as numbers
// (`numeric`, for Integer and Float fields) or by their character codes; a value moves with its block.
void SortPopupListCopy(PopupListCopy& copy, bool numeric);

// Swaps items `upper` and `upper + 1`; each then stands at most one level deeper than the item before it
// (the first at level 0). False when there is no such pair.
bool SwapPopupItems(PopupListCopy& copy, size_t upper);

// Removes item i and logs its deletion, newest first; the log keeps the newest kMaxDeletedPopupValues.
// The records holding it keep it until the copy is stored (`removed`).
void DeletePopupItem(PopupListCopy& copy, size_t i);

// The stored records whose Pop-Up field `field` holds the value of `header` (an enciphered value not
// counted): what deleting the value empties.
int CountRecordsHoldingPopupValue(const CorvalinPDB& db, int field, const PopupItem& header);

// The stored records whose Pop-Up field `field` holds the value of `header` get the empty value (an
// enciphered value is left as it is; every other value keeps its stored bytes, PutRecordKeepingValues);
// the calculations over the field are redone when a record changed. The number of records changed.
int ClearPopupValueInRecords(CorvalinPDB& db, int field, const PopupItem& header);

}  // namespace corvalin
