// Sorting and searching. Placeholder until the sort keys are implemented: keeps table order.
#include "corvalin_pdb.h"

uint32_t CorvalinPDB::FindSortedPosition(uint32_t i) { return i; }
int CorvalinPDB::Sort(FilterTable*) { return 0; }
