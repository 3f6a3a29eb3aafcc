// Recalculation of Calculated and Conditional fields. Placeholder until formulas are implemented.
#include "corvalin_pdb.h"

int CorvalinPDB::Recalculate(uint32_t) { return 0; }
int CorvalinPDB::RecalculateAfterChange(uint32_t) { return 0; }
int CorvalinPDB::HasCalculatedFields() const {
  for (const FieldDefinition& f : info.fields)
    if (f.type == kFieldCalculated || f.type == kFieldConditional) return 1;
  return 0;
}
void CorvalinPDB::MarkFieldChanged(int field) {
  if (field >= 0 && field < kFieldCount) changedFields[field] = 1;
}
