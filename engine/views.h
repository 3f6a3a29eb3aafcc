// Views of a database and the small layout questions of record lists: the stored views of record 0
// become current through CorvalinPDB::ApplyView (declared with the database object); the functions here
// answer what a list shows of a field and whether the layout sorts at all, and find a database file by
// its database name the way the handheld program does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dates.h"

namespace corvalin {

class CorvalinPDB;

// List width of field j in the layout: 0 for Not-Used, Image, Link, Heading and External fields (they
// get no list column), otherwise the field's width (0 = not shown). 0 for j outside 0-99.
int FieldListWidth(int field, const CorvalinPDB& layout);
// Decimals shown for field j: the same as FieldPrecision, under the handheld program's name.
inline int FieldDecimalPlaces(int field, const CorvalinPDB& layout) { return FieldPrecision(field, layout); }
// 1 when the first or the second sort key of the layout names a field (a field byte below 255); the
// third key is not looked at.
int HasSortKeys(const CorvalinPDB& layout);
// 1 when view n of the layout would change the sort keys or the filter rows if it were applied.
int ViewChangesSort(const CorvalinPDB& layout, int n);
int ViewChangesFilter(const CorvalinPDB& layout, int n);

// The handheld program's lookup of a database by its database name (the header name, compared exactly):
// "<name>.PDB" in the folder of referencePath, then the name with blanks and slashes as '_', then every
// "*.PDB" of that folder in sorted order, or, when referencePath holds '*', of the documents folder's
// "Corvalin" folder. 1 with the path in out; 0 with out empty. FindDatabaseFile with the device rules
// (file_utils.h).
int FindDeviceDatabaseFile(const char* name, const char* referencePath, char* out, size_t outSize);

}  // namespace corvalin
