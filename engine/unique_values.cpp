// Unique field values. Placeholder until set-for-all and Unique numbering are implemented.
#include "corvalin_pdb.h"

void CorvalinPDB::AssignUniqueIds(uint32_t) {}
