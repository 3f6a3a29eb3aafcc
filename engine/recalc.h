// Recalculation of Calculated and Conditional fields: the status texts of the shared progress window
// that whole-database recalculation shows, and the evaluator of formulas (the formulas themselves are in
// formulas.h). Its entry points are members of CorvalinPDB (corvalin_pdb.h: Recalculate,
// RecalculateAfterChange, SortAndRecalculate, RecalculateRecordFields and the changed-field marks), its
// steps the engine's own (internal/recalculation.h).
#pragma once

#include <cstdint>

namespace corvalin {

class CorvalinPDB;
struct Formula;       // formulas.h
struct FormulaToken;  // formulas.h

constexpr const char* kRecalculatingText = "Recalculating Fields...";
constexpr const char* kResortingText = "Resorting...";
constexpr const char* kPreviousRecordText = "Recalculating Previous Record Calculations...";
// The progress bar moves at every tenth record position.
constexpr unsigned kProgressInterval = 10;

// The value of one operand token: numbers as stored, field operands through the record (full-size
// buffer or packed image of `size` bytes) or the previous visible record; other kinds 0.
double FormulaOperandValue(const FormulaToken& token, uint32_t position, const uint8_t* image, uint32_t size,
                           CorvalinPDB* db);
// Runs the tokens with a stack of doubles and gives the value at the bottom of the stack (0 for an empty
// formula). An operator or function without enough operands shows "Formula is invalid or corrupt,
// please verify" and gives -1.
double EvaluateFormula(const Formula& formula, uint32_t position, const uint8_t* image, uint32_t size,
                       CorvalinPDB* db);

}  // namespace corvalin
