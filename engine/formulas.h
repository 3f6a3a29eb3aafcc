// Formulas of Calculated fields: the postfix token list that the formula editor builds, its storage
// inside the field definition (value bytes, kind bytes and six number slots), the operators and
// functions, and the comparison of Conditional fields. The evaluator, which reads the record and the
// previous one, is the recalculation's (recalc.h).
//
// A field number taken from a formula or from record 0 that is outside 0-99 means "no field".
#pragma once

#include <cstddef>
#include <cstdint>

#include "db_info.h"

namespace corvalin {

constexpr int kFormulaTokenCount = 11;
constexpr int kFormulaNumberSlots = 6;

// Token kinds.
enum FormulaTokenKindCode : uint8_t {
  kTokenFunction = 0,  // function of one operand, value = function code 0-7
  kTokenOperator = 1,  // operator on two operands, value = operator code 0-17
  kTokenIgnored = 2,
  kTokenInteger = 3,  // integer number, kept as decimal text in a number slot
  kTokenReal = 4,     // real number, kept as number text with 4 decimals in a number slot
  kTokenField = 5,    // field operand: v >= 1 field v - 1 of this record, v <= -1 field -v - 1 of the
                      // previous visible record
};

// One token: its kind and its value (the code, the signed operand byte or the number).
struct FormulaToken {
  uint8_t kind = kTokenIgnored;
  double value = 0;
};

// A formula as the editor builds it and as LoadFormula gives it back.
struct Formula {
  uint8_t count = 0;    // tokens in use, at most 11
  uint8_t header2 = 0;  // second header byte, kept as given
  uint8_t flags = 0;    // third header byte (formulaFlags), kept as given
  FormulaToken tokens[kFormulaTokenCount];
};

// Calculated result types (the resultType byte).
enum CalculatedResultType : int {
  kResultNumber4 = 0,  // number with 4 decimals
  kResultInteger = 1,
  kResultTime = 2,  // seconds
  kResultDate = 3,  // day number
  kResultNumber3 = 4,
  kResultNumber2 = 5,
  kResultNumber1 = 6,
};

// Conditional operators (conditionOperator).
enum ConditionOperator : int {
  kConditionEqual = 0,
  kConditionNotEqual = 1,
  kConditionLess = 2,
  kConditionLessEqual = 3,
  kConditionGreater = 4,
  kConditionGreaterEqual = 5,
};

// The formula members of a field definition (resultType, tokenKinds, numberText1-6, the Conditional
// operator and fields) are its named accessors (db_info.h).
// The decimals a Calculated value is written with: 0 gives 4, 4 gives 3, 5 gives 2, 6 gives 1, others 0.
int ResultDecimals(int resultType);
// The text of a Conditional constant (1 = right operand, 2 = true text, 3 = false text), ended at its
// NUL or at the end of its slot; out holds at least 11 bytes.
void ConditionConstantText(const FieldDefinition& f, int n, char* out, size_t size);
// A field number read from a signed byte: the number when it is 0-99, else -1.
int FieldNumberOrNone(int value);

// Writes the formula into field j's definition: behavior 1, the header bytes, cleared number texts
// (resultType included: the caller sets it afterwards), the value bytes of tokens of kinds 0, 1 and 5,
// numbers into slots 1, 2, ... and the 11 kind bytes. Returns 1; 0 (nothing written) when j is outside
// 0-99, the count is above 11, there are more than six number tokens or a number's text does not fit
// its slot.
int StoreFormula(const Formula& formula, int field, DbInfoRecord* info);
// Reads field j's formula back; numbers are read from their slots (integers by their leading digits,
// reals with either decimal mark). Returns 1; 0 with an empty formula when j is outside 0-99.
int LoadFormula(Formula* formula, int field, const DbInfoRecord& info);
// Address of the value byte of token i (0-11) of field j; null for other i or j.
uint8_t* FormulaTokenKind(int token, int field, DbInfoRecord* info);
// Address of number slot n (1-6) of field j; null for other n or j.
char* FormulaTokenText(int slot, int field, DbInfoRecord* info);

// ParseNumber of at most `length` bytes of a text (either decimal mark: stored values do not depend on
// the decimal-comma setting); no number, NaN or infinity give 0.
double ReadNumberText(const char* text, size_t length);
// The leading integer of a text (blanks, sign and digits), as the integer result types are read.
int32_t ReadLeadingInteger(const char* text, size_t length);

// The operator table (a the earlier operand, b the later) and the function table; unknown codes give 0.
double ApplyBinaryOperator(int code, double a, double b);
double ApplyFunction(int code, double x);
// The six conditional comparisons; 1 or 0, and 0 for other codes.
int CompareNumbers(int op, double a, double b);

// 1 when some Calculated field has a same-record operand on field j, or some Conditional field has j as
// its left or right operand.
int FieldUsedInCalculations(int field, const DbInfoRecord& info);

}  // namespace corvalin
