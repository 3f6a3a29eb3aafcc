// The view table of a database-information record as the view dialogs of the desktop and the handheld
// change it: a view made from the database's current layout, a view removed with the later ones moving
// up, two views swapping places, and the view that live updating writes into. Removing and reordering
// keep the current view and the start view pointing at the same views; a removed current or start view
// leaves none (255).
#pragma once

#include <cstdint>

#include "db_info.h"

namespace corvalin {

// The current-view and start-view number that means "none".
constexpr uint8_t kNoView = 255;
// The most views a database holds.
constexpr int kMaxViews = 20;

// View n made from the record: field order, per-field column width, export/print and record-screen
// flags, the six filter rows, the filter word and the sort keys; viewWord 0. Name and action untouched.
void InitViewFromDatabase(DbInfoRecord& info, int n);
// Removes view s (0 .. count - 1): views s+1 .. 19 move down one place, slot 19's name is emptied, the
// count drops by one. A current or start view after s moves down with its view; when it was s it
// becomes kNoView. False (nothing changed) for s outside the listed views.
bool DeleteView(DbInfoRecord& info, int s);
// Views a and b (both listed) change places; the current and start view follow their views.
bool SwapViews(DbInfoRecord& info, int a, int b);
// The current view when it is listed and has live updating on; null otherwise.
ViewDefinition* LiveUpdateView(DbInfoRecord& info);
const ViewDefinition* LiveUpdateView(const DbInfoRecord& info);

}  // namespace corvalin
