// The formula of a Calculated field as the formula editor edits it: an infix token list with a cursor,
// the budgets of operands and operators (six and five, so that the postfix form fits the eleven stored
// tokens and six number slots), the calculator keys acting at the cursor, and the conversions between
// the infix list and the postfix form that the engine stores (Formula, StoreFormula) and evaluates.
//
// No Qt here: the dialog TCalculationFormula shows what this holds and turns its outcomes into messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db_info.h"
#include "formulas.h"

namespace corvalin {

constexpr int kFormulaOperandBudget = 6;
constexpr int kFormulaOperatorBudget = 5;
// The longest number text any of the six number slots holds (the smallest slot keeps 8 characters and
// its end mark), so a number typed anywhere in a formula can be stored wherever it lands.
constexpr int kFormulaNumberTextRoom = 8;
// Editor token kinds: the engine's kinds and the parenthesis, which appears only in infix form.
constexpr uint8_t kTokenParenthesis = 2;

// Function codes 0-7 and operator codes 0-17 as the engine evaluates them.
enum FormulaFunctionCode : int { kFnSqrt, kFnSin, kFnCos, kFnLn, kFnLog, kFnFloor, kFnCeil, kFnNot };
enum FormulaOperatorCode : int {
  kOpDivide, kOpTimes, kOpPlus, kOpMinus, kOpPower, kOpMin, kOpMax, kOpAvg, kOpMod,
  kOpLess, kOpGreater, kOpLessEqual, kOpGreaterEqual, kOpNotEqual, kOpEqual, kOpAnd, kOpOr, kOpXor
};

// One token of the editor. `code` is the function or operator code, 1 for an open and 0 for a close
// parenthesis, the integer, or the field reference (n > 0 field n counted from 1 of this record, -n the
// same field of the previous record). `real` is the value of a real number, `decimals` the decimal
// places typed into it so far (0-4).
struct EditToken {
  uint8_t kind = kTokenParenthesis;
  int32_t code = 0;
  double real = 0;
  uint8_t decimals = 0;

  static EditToken Function(int code) { return {kTokenFunction, code, 0, 0}; }
  static EditToken Operator(int code) { return {kTokenOperator, code, 0, 0}; }
  static EditToken Open() { return {kTokenParenthesis, 1, 0, 0}; }
  static EditToken Close() { return {kTokenParenthesis, 0, 0, 0}; }
  static EditToken Integer(int32_t v) { return {kTokenInteger, v, 0, 0}; }
  static EditToken Real(double v, int decimals = 4) { return {kTokenReal, 0, v, uint8_t(decimals)}; }
  static EditToken Field(int reference) { return {kTokenField, reference, 0, 0}; }

  bool IsNumber() const { return kind == kTokenInteger || kind == kTokenReal; }
  bool IsOperand() const { return IsNumber() || kind == kTokenField; }
  bool IsOperation() const { return kind == kTokenFunction || kind == kTokenOperator; }
};

// The text of a token in the formula display: function and operator names ("?" for unknown codes),
// "(" and ")", integers in decimal, reals with 4 decimals less their trailing zeros (2 shows "2."),
// "F3" for field 3 of this record, "P3" of the previous record, "F?" for reference 0.
std::string TokenDisplayText(const EditToken& token);
// The binding of a token in InfixToPostfix: none or "(" 0, "+" "-" 1, "/" "*" 2, functions 3, every
// other operator and every operand 4.
int TokenPrecedence(const EditToken* token);

// The postfix form of an infix list (operator-stack pass, equal precedence grouped from the left), or
// false when it is not a formula the engine can evaluate: unbalanced parentheses, an operator without
// two operands, a function without one, more or fewer than exactly one value left at the end.
bool InfixToPostfix(const std::vector<EditToken>& infix, std::vector<EditToken>* postfix);
// The fully parenthesised infix form of a postfix list: false when an operator or function lacks its
// operands or more than one value is left (a corrupt stored formula). An empty list gives an empty one.
bool PostfixToInfix(const std::vector<EditToken>& postfix, std::vector<EditToken>* infix);

// The stored formula of a postfix list: the count, operands left as the second header byte and
// operators left as the flags byte, the tokens in order.
Formula FormulaFromPostfix(const std::vector<EditToken>& postfix, int operandsLeft, int operatorsLeft);
// The tokens of a stored formula (its first `count` tokens; kinds the editor does not know are kept
// as ignored parentheses and dropped by PostfixToInfix).
std::vector<EditToken> PostfixFromFormula(const Formula& formula);

// Whether a same-record reference to field `referenced` from the formula of field `edited` would make
// the field depend on itself: the referenced field is the edited one, or is calculated (through formulas
// or Conditional operands and results, field by field) from it.
bool ReferenceMakesCycle(const DbInfoRecord& info, int edited, int referenced);

// The editor's state and keys (FormulaEditState). Every key acts at the cursor: 0 stands before the
// first token, k right after token k.
class FormulaEditor {
 public:
  enum Outcome { kDone, kBudgetUsedUp };

  // InitCalcField: the infix form of a stored formula, the cursor after its last token. A corrupt
  // formula resets the editor and returns false (the caller shows the message). Budgets are counted
  // from the tokens, so they always match what the formula holds.
  bool Load(const Formula& stored);
  // ResetFormulaState ("CA"): no tokens, cursor 0, the whole budget.
  void Reset();

  // InsertToken: places a token right after the cursor and moves the cursor past it. Functions and
  // operators use an operator, numbers and field references an operand, parentheses nothing.
  Outcome InsertToken(const EditToken& token);
  // InsertOperatorToken: an operator, or a function followed by "(" and ")" with the cursor between them.
  Outcome InsertOperatorToken(uint8_t kind, int code);
  // TypeDigit with 0-9, or -1 for the point. A digit joins the number at the cursor (a real takes it as
  // its next decimal place, at most four); the point makes an integer real. A digit or point whose
  // number would no longer fit a number slot is ignored. Elsewhere a new number is inserted.
  Outcome TypeDigit(int digit);
  // "+ -": the number at the cursor changes sign (not when its text would no longer fit).
  void NegateNumberAtCursor();
  // "C": removes the token at the cursor and gives its budget back.
  void DeleteTokenAtCursor();
  void CursorLeft();
  void CursorRight();

  // The formula display: the token texts without separators, "|" at the cursor.
  std::string DisplayText() const;

  const std::vector<EditToken>& Tokens() const { return infix_; }
  int Cursor() const { return cursor_; }
  int OperandsLeft() const { return operandsLeft_; }
  int OperatorsLeft() const { return operatorsLeft_; }
  bool previous = false;  // the Previous box: field references taken from the previous record

 private:
  EditToken* TokenAtCursor();
  std::vector<EditToken> infix_;
  int cursor_ = 0;
  int operandsLeft_ = kFormulaOperandBudget;
  int operatorsLeft_ = kFormulaOperatorBudget;
};

}  // namespace corvalin
