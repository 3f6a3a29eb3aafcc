// Recalculation of Calculated and Conditional fields: the status texts of the shared progress window
// that whole-database recalculation shows. Its entry points are members of CorvalinPDB (corvalin_pdb.h:
// Recalculate, RecalculateAfterChange, SortAndRecalculate, RecalculateRecordFields and the changed-field
// marks), its steps the engine's own (internal/recalculation.h); formulas and their evaluator are in
// formulas.h.
#pragma once

namespace corvalin {

constexpr const char* kRecalculatingText = "Recalculating Fields...";
constexpr const char* kResortingText = "Resorting...";
constexpr const char* kPreviousRecordText = "Recalculating Previous Record Calculations...";
// The progress bar moves at every tenth record position.
constexpr unsigned kProgressInterval = 10;

}  // namespace corvalin
