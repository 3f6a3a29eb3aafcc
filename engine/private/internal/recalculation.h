// The recalculation's steps below its entry points (CorvalinPDB::Recalculate, RecalculateAfterChange,
// SortAndRecalculate, RecalculateRecordFields and the changed-field marks): the formulas of one field,
// one record recalculated and stored back, the previous-record calculations and the walk that asks
// whether a field follows from a changed one.
#pragma once

#include "engine_internal.h"

#include <cstdint>

#include "corvalin_pdb.h"

namespace corvalin {

class Recalculation {
 public:
  // Results 0, or -1 on failure. `layout` gives the field definitions of the buffer (null: the database).
  // Field j of a full-size buffer from its formula (Calculated) or its condition (Conditional); a value
  // that changes marks the field changed (CorvalinPDB::MarkFieldChanged).
  static int EvaluateCalculatedField(CorvalinPDB& db, int field, CorvalinPDB* layout, uint8_t* buffer,
                                     uint32_t position);
  static int EvaluateConditionalField(CorvalinPDB& db, int field, CorvalinPDB* layout, uint8_t* buffer,
                                      uint32_t position);
  // Record *position recalculated and stored back (resorted with the flag); a record whose values did
  // not change is left alone, its stamp too.
  static int RecalculateRecord(CorvalinPDB& db, uint32_t* position, int resort);
  // Only the Calculated fields of record `position` that use the previous record's value.
  static int RecalculatePreviousRecordFields(CorvalinPDB& db, uint32_t position);
  // Numeric value of field j of the visible record before `position`; 0 when there is none.
  static double PreviousRecordValue(CorvalinPDB& db, int field, uint32_t position);

  // 1 when Calculated field j takes an operand from the previous record (directly), when such an operand
  // is a changed field, and when field j's value follows from the previous record through the fields
  // its formula or condition reads.
  static int UsesPreviousRecord(const CorvalinPDB& db, int field);
  static int PreviousRecordOperandChanged(const CorvalinPDB& db, int field);
  static int FieldUsesPreviousRecord(const CorvalinPDB& db, int field);

  // The fields a walk over the formulas has visited (each is followed once).
  struct DependencyWalk {
    bool visited[kFieldCount] = {};
  };
  // Whether field j's value follows from a changed field; 0 for a field the walk already visited.
  static int FieldDependsOnChanges(const CorvalinPDB& db, int field, DependencyWalk& walk);
  // Whether any field's value follows from a changed field (a walk of its own).
  static int CalculationsDependOnChanges(const CorvalinPDB& db);
  // Clears every changed-field mark.
  static void ClearChangedFields(CorvalinPDB& db);
};

}  // namespace corvalin
