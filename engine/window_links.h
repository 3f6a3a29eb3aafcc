// The link state of a program's list windows: the link filters of the 20 list-window slots, the pending
// pick, and the binding of a database object to the window that shows it.
//
// The engine keeps none of this itself. A program with list windows owns one WindowLinks for its user
// interface and one WindowBinding per list window, and uses them from its user-interface thread. A
// database object refers to the binding of the window that shows it (CorvalinPDB::BindWindow), as it
// refers to that window's filter table, and its filter operations then apply that window's link filter
// (WindowLinkFilter, filters.h). The operations that take or make picks get the pick passed in
// (CorvalinPDB::ApplyRecordDefaults, CollectDbPopupGroup, FillDbPopupGroup).
#pragma once

#include <cstdint>

#include "field_values.h"
#include "filters.h"

namespace corvalin {

class CorvalinPDB;

struct WindowLinks {
  LinkFilter filters[kWindowSlotCount];
  PendingPick pick;

  // The entry of window slot s (0-19); null for any other number.
  LinkFilter* Entry(int slot);
  // The entry of slot a - 1; null for 0, -1 and numbers past the last slot.
  LinkFilter* Context(int a) { return Entry(a - 1); }
  // Every entry and every pick back to its start state (link number -1, field -1, empty texts,
  // requests -1).
  void Reset() { *this = WindowLinks{}; }
  // The link filter that applies to the database of window slot `slot` whose window links to window
  // slot `linkingSlot`, or null: the linking window's entry, unless it names no field or holds a pick or
  // a mode without filter, or the window's own entry says no link filter applies.
  LinkFilter* FilterFor(int slot, int linkingSlot);
  // The same for the database `shown` in window slot `slot`, with the linking slot of the window it is
  // bound to (null `shown`, or a database bound to no window: null).
  LinkFilter* FilterFor(int slot, const CorvalinPDB* shown);
};

// One list window as the database it shows sees it: the program's link state, the window's slot and
// the slot of the window it links to (-1 none).
struct WindowBinding {
  WindowLinks* links = nullptr;
  int32_t windowSlot = -1;
  int32_t linkingSlot = -1;
};

}  // namespace corvalin
