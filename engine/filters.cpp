// Filters and the filter table. Placeholder until the filter rows are implemented: every record passes.
#include "corvalin_pdb.h"

int CorvalinPDB::CreateFilterTable() {
  if (!filterTable) return 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) filterTable->entries[n++] = i;
  filterTable->Count() = n;
  return 1;
}
int CorvalinPDB::IsRecordInFilter(uint32_t) { return 1; }
