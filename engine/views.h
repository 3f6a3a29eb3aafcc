// Views of a database and the small layout questions of record lists: the stored views of record 0
// become current through CorvalinPDB::ApplyView (declared with the database object), which takes the
// view into the layout here and redoes what the change needs; the functions here answer what a list
// shows of a field and whether the layout sorts at all, and find a database file by its database name
// the way the handheld program does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dates.h"

namespace corvalin {

struct DbInfoRecord;

// List width of field j in the layout: 0 for Not-Used, Image, Link, Heading and External fields (they
// get no list column), otherwise the field's width (0 = not shown). 0 for j outside 0-99.
int FieldListWidth(int field, const DbInfoRecord& layout);
// Decimals shown for field j: the same as FieldPrecision, under the handheld program's name.
inline int FieldDecimalPlaces(int field, const DbInfoRecord& layout) { return FieldPrecision(field, layout); }
// 1 when the first or the second sort key of the layout names a field (a field byte below 255); the
// third key is not looked at.
int HasSortKeys(const DbInfoRecord& layout);
// 1 when view n of the layout would change the sort keys or the filter rows if it were applied.
int ViewChangesSort(const DbInfoRecord& layout, int n);
int ViewChangesFilter(const DbInfoRecord& layout, int n);

// What taking view n into a layout did (TakeViewIntoLayout).
struct ViewLayoutChange {
  bool valid = false;          // n is below the layout's view count
  bool taken = false;          // the view was taken (a view with a view action is left to the list window)
  bool sortChanged = false;    // a sort key differed
  bool filterChanged = false;  // a filter row differed
};
// Makes view n of the layout its current sort keys, filter rows, field order (unless the view's order is
// damaged) and column settings; nothing for a view that is not valid or has a view action. The caller
// sorts, recalculates and refilters as the change needs and sets the current view.
ViewLayoutChange TakeViewIntoLayout(DbInfoRecord& layout, int n);

// The handheld program's lookup of a database by its database name (the header name, compared exactly):
// "<name>.PDB" in the folder of referencePath, then the name with blanks and slashes as '_', then every
// "*.PDB" of that folder in sorted order, or, when referencePath holds '*', of the documents folder's
// "Corvalin" folder. 1 with the path in out; 0 with out empty. FindDatabaseFile with the device rules
// (file_utils.h).
int FindDeviceDatabaseFile(const char* name, const char* referencePath, char* out, size_t outSize);

}  // namespace corvalin
