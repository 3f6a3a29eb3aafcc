// Views of a database and the small layout questions of record lists: the stored views of record 0
// become current through CorvalinPDB::ApplyView (declared with the database object); the functions here
// answer what a list shows of a field and whether the layout sorts at all.
#pragma once

#include <cstdint>

#include "dates.h"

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
