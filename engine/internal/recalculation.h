// The recalculation's steps below its entry points (CorvalinPDB::Recalculate, RecalculateAfterChange,
// SortAndRecalculate, RecalculateRecordFields and the changed-field marks): the formulas of one field,
// the previous-record calculations and the walk that asks whether a field follows from a changed one.
#pragma once

#include "engine_internal.h"

#include <cstdint>

#include "corvalin_pdb.h"

namespace corvalin {

class Recalculation {
 public:
  // Results 0, or -1 on failure.
  // Numeric value of field j of the visible record before `position`; 0 when there is none.
  static double PreviousRecordValue(CorvalinPDB& db, int field, uint32_t position) {
    return db.PreviousRecordValue(field, position);
  }
  static int EvaluateCalculatedField(CorvalinPDB& db, int field, CorvalinPDB* layout, uint8_t* buffer,
                                     uint32_t position) {
    return db.EvaluateCalculatedField(field, layout, buffer, position);
  }
  static int EvaluateConditionalField(CorvalinPDB& db, int field, CorvalinPDB* layout, uint8_t* buffer,
                                      uint32_t position) {
    return db.EvaluateConditionalField(field, layout, buffer, position);
  }
  // Clears every changed-field mark (MarkFieldChanged).
  static void ClearChangedFields(CorvalinPDB& db) { db.ClearChangedFields(); }
  static int UsesPreviousRecord(const CorvalinPDB& db, int field) { return db.UsesPreviousRecord(field); }
  static int PreviousRecordOperandChanged(const CorvalinPDB& db, int field) {
    return db.PreviousRecordOperandChanged(field);
  }
  static int FieldUsesPreviousRecord(const CorvalinPDB& db, int field) { return db.FieldUsesPreviousRecord(field); }
  // Whether field j's value follows from a changed field. The walk marks the fields it visits and
  // answers 0 for one already visited: ResetDependencyWalk starts a new walk
  // (CalculationsDependOnChanges starts its own).
  static int FieldDependsOnChanges(CorvalinPDB& db, int field) { return db.FieldDependsOnChanges(field); }
  static void ResetDependencyWalk(CorvalinPDB& db) { db.ResetDependencyWalk(); }
  static int CalculationsDependOnChanges(CorvalinPDB& db) { return db.CalculationsDependOnChanges(); }
  static int RecalculateRecord(CorvalinPDB& db, uint32_t* position, int resort) {
    return db.RecalculateRecord(position, resort);
  }
  static int RecalculatePreviousRecordFields(CorvalinPDB& db, uint32_t position) {
    return db.RecalculatePreviousRecordFields(position);
  }
};

}  // namespace corvalin
