/*
 * Edits the token formulas of Calculated fields. PostfixFromFormula and PostfixToInfix turn a
 * stored postfix Formula into a fully parenthesized infix list for editing. InfixToPostfix, a
 * precedence-stack conversion, checks that the list is balanced and evaluable. FormulaFromPostfix
 * then packs the result together with the remaining budgets. FormulaEditor keeps the infix list, a
 * cursor and operand and operator budgets, which Load or Reset set before any typing.
 * ReferenceMakesCycle walks the references of Calculated and Conditional fields to find loops.
 */
#include "formula_editing.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dates.h"

namespace corvalin {

namespace {

// Indexed by token code. TokenDisplayText checks the code against these 8 and 18 entries.
const char* const kFunctionNames[] = {"Sqrt", "Sin", "Cos", "Ln", "Log", "Floor", "Ceil", "NOT"};
const char* const kOperatorNames[] = {"/",  "*",  "+",  "-",  "^",  "Min", "Max", "Avg", "Mod",
                                      "<",  ">",  "<=", ">=", "!=", "==",  "AND", "OR",  "XOR"};

// The text a number is stored with in its slot.
std::string StoredNumberText(const EditToken& t) {
  // Integers keep their code's decimal text. Reals are formatted with 4 decimal places.
  if (t.kind == kTokenInteger) return std::to_string(t.code);
  char text[kNumberTextSize];
  FormatNumber(t.real, 4, text, sizeof text);
  return text;
}

// Edits whose stored text would exceed kFormulaNumberTextRoom are refused by the callers, which
// then leave the token as it was.
bool FitsSlot(const EditToken& t) { return StoredNumberText(t).size() <= size_t(kFormulaNumberTextRoom); }

// The decimal places a real shows (0-4) once its 4-decimal form is stripped of trailing zeros.
uint8_t DecimalsOf(double v) {
  // Scales by 10 until the value is whole, within 1e-7 to absorb binary rounding. For example, 2.5
  // gives 2.5 then 25, so 1 is returned, and 0.125 returns 3.
  double scaled = std::fabs(v);
  for (int k = 0; k < 4; ++k, scaled *= 10)
    if (std::fabs(scaled - std::round(scaled)) < 1e-7) return uint8_t(k);
  return 4;
}

}  // namespace

std::string TokenDisplayText(const EditToken& t) {
  switch (t.kind) {
    case kTokenFunction:
      return t.code >= 0 && t.code < 8 ? kFunctionNames[t.code] : "?";
    case kTokenOperator:
      return t.code >= 0 && t.code < 18 ? kOperatorNames[t.code] : "?";
    case kTokenParenthesis:
      return t.code ? "(" : ")";
    case kTokenInteger:
      return std::to_string(t.code);
    case kTokenReal: {
      std::string text = StoredNumberText(t);
      while (!text.empty() && text.back() == '0') text.pop_back();
      return text;
    }
    case kTokenField:
      if (t.code > 0) return "F" + std::to_string(t.code);
      // A negative code shows with P and its absolute value. A zero code shows F?.
      if (t.code < 0) return "P" + std::to_string(-t.code);
      return "F?";
    default:
      return "?";
  }
}

int TokenPrecedence(const EditToken* t) {
  // An open parenthesis ranks 0, so no operator is popped past it. + and - rank 1, / and * rank 2,
  // functions rank 3, and all other operators rank 4.
  if (!t || (t->kind == kTokenParenthesis && t->code)) return 0;
  if (t->kind == kTokenOperator) {
    if (t->code == kOpPlus || t->code == kOpMinus) return 1;
    if (t->code == kOpDivide || t->code == kOpTimes) return 2;
    return 4;
  }
  if (t->kind == kTokenFunction) return 3;
  return 4;
}

namespace {

// The values a postfix list leaves on the evaluator's stack, or -1 when some token lacks its operands.
int PostfixDepth(const std::vector<EditToken>& postfix) {
  int depth = 0;
  for (const EditToken& t : postfix) {
    if (t.IsOperand()) {
      ++depth;
    } else if (t.kind == kTokenFunction) {
      if (depth < 1) return -1;
    } else if (t.kind == kTokenOperator) {
      if (depth < 2) return -1;
      --depth;
    }
  }
  return depth;
}

}  // namespace

bool InfixToPostfix(const std::vector<EditToken>& infix, std::vector<EditToken>* postfix) {
  std::vector<EditToken> out;
  std::vector<EditToken> stack;
  for (const EditToken& t : infix) {
    if (t.IsOperand()) {
      out.push_back(t);
    } else if (t.kind == kTokenParenthesis && t.code) {
      stack.push_back(t);
    } else if (t.kind == kTokenParenthesis) {
      for (;;) {
        if (stack.empty()) return false;
        EditToken top = stack.back();
        stack.pop_back();
        if (top.kind == kTokenParenthesis) break;
        out.push_back(top);
      }
    } else if (t.IsOperation()) {
      // Popping on equal precedence makes operators left-associative. For example, Sqrt ( 4 ) + 1
      // gives 4 Sqrt 1 +, because + pops the stacked Sqrt.
      while (!stack.empty() && TokenPrecedence(&stack.back()) >= TokenPrecedence(&t)) {
        out.push_back(stack.back());
        stack.pop_back();
      }
      stack.push_back(t);
    }
  }
  while (!stack.empty()) {
    // An open parenthesis still on the stack at the end was never closed.
    if (stack.back().kind == kTokenParenthesis) return false;
    out.push_back(stack.back());
    stack.pop_back();
  }
  // The engine evaluates with a stack: each operator needs two values, each function one, and the
  // formula must leave exactly one.
  if (out.empty() || !out.back().IsOperation() || PostfixDepth(out) != 1) return false;
  if (postfix) *postfix = std::move(out);
  return true;
}

bool PostfixToInfix(const std::vector<EditToken>& postfix, std::vector<EditToken>* infix) {
  std::vector<std::vector<EditToken>> stack;
  for (const EditToken& t : postfix) {
    if (t.IsOperand()) {
      // Each stack entry is the infix sequence of one subexpression.
      stack.push_back({t});
    } else if (t.kind == kTokenFunction) {
      if (stack.empty()) return false;
      std::vector<EditToken> x = std::move(stack.back());
      stack.pop_back();
      std::vector<EditToken> seq{t, EditToken::Open()};
      seq.insert(seq.end(), x.begin(), x.end());
      seq.push_back(EditToken::Close());
      stack.push_back(std::move(seq));
    } else if (t.kind == kTokenOperator) {
      if (stack.size() < 2) return false;
      std::vector<EditToken> b = std::move(stack.back());
      stack.pop_back();
      std::vector<EditToken> a = std::move(stack.back());
      stack.pop_back();
      // Every operation gets its own parentheses. For example, 1 2 3 * + loads as (1+(2*3)).
      std::vector<EditToken> seq{EditToken::Open()};
      seq.insert(seq.end(), a.begin(), a.end());
      seq.push_back(t);
      seq.insert(seq.end(), b.begin(), b.end());
      seq.push_back(EditToken::Close());
      stack.push_back(std::move(seq));
    }
  }
  // Empty postfix gives an empty infix and succeeds. Tokens of other kinds are ignored by the
  // loop.
  if (stack.size() > 1) return false;
  if (infix) *infix = stack.empty() ? std::vector<EditToken>{} : std::move(stack.front());
  return true;
}

Formula FormulaFromPostfix(const std::vector<EditToken>& postfix, int operandsLeft, int operatorsLeft) {
  Formula f;
  // Tokens past kFormulaTokenCount are dropped. header2 and flags carry the operand and operator
  // budgets left.
  f.count = uint8_t(postfix.size() < size_t(kFormulaTokenCount) ? postfix.size() : kFormulaTokenCount);
  f.header2 = uint8_t(operandsLeft);
  f.flags = uint8_t(operatorsLeft);
  for (int i = 0; i < f.count; ++i) {
    const EditToken& t = postfix[size_t(i)];
    f.tokens[i].kind = t.kind;
    f.tokens[i].value = t.kind == kTokenReal ? t.real : double(t.code);
  }
  return f;
}

std::vector<EditToken> PostfixFromFormula(const Formula& formula) {
  std::vector<EditToken> out;
  const int n = formula.count < kFormulaTokenCount ? formula.count : kFormulaTokenCount;
  for (int i = 0; i < n; ++i) {
    const FormulaToken& t = formula.tokens[i];
    switch (t.kind) {
      case kTokenFunction:
      case kTokenOperator:
      case kTokenField:
      case kTokenInteger:
        // Codes are truncated back to int32 from the stored double.
        out.push_back({t.kind, int32_t(t.value), 0, 0});
        break;
      case kTokenReal:
        // The decimal places of a real are recovered from its value alone.
        out.push_back(EditToken::Real(t.value, DecimalsOf(t.value)));
        break;
      default:
        out.push_back(EditToken::Close());  // unknown kinds: skipped by PostfixToInfix
        break;
    }
  }
  return out;
}

namespace {

bool DependsOn(const DbInfoRecord& info, int field, int edited, bool visited[kFieldCount]) {
  if (field < 0 || field >= kFieldCount) return false;
  // Reaching the edited field means `field` depends on it.
  if (field == edited) return true;
  // Each field is expanded only once, so loops among other fields end here.
  if (visited[field]) return false;
  visited[field] = true;
  const FieldDefinition& f = info.fields[field];
  if (f.type == kFieldCalculated) {
    const uint8_t* kinds = f.tokenKinds();
    const int n = f.tokenCount < kFormulaTokenCount ? f.tokenCount : kFormulaTokenCount;
    for (int i = 0; i < n; ++i) {
      // Token values are read as signed bytes. A positive value v refers to field v - 1, and
      // negative values are not followed.
      const int v = int8_t(f.tokenValues[i]);
      if (kinds[i] == kTokenField && v > 0 && DependsOn(info, v - 1, edited, visited)) return true;
    }
  } else if (f.type == kFieldConditional) {
    // All four operand fields are followed. Values outside the field range end at the first check.
    for (int operand : {f.leftField(), f.rightField(), f.trueField(), f.falseField()})
      if (DependsOn(info, operand, edited, visited)) return true;
  }
  return false;
}

}  // namespace

bool ReferenceMakesCycle(const DbInfoRecord& info, int edited, int referenced) {
  // True when `referenced` is `edited` itself or reaches it through formulas or conditionals. For
  // example, editing field 2 while referencing field 5, whose formula holds F3, returns true.
  bool visited[kFieldCount] = {};
  return DependsOn(info, referenced, edited, visited);
}

// ---- FormulaEditor ----

bool FormulaEditor::Load(const Formula& stored) {
  // Reset comes first, so a refused formula leaves an empty editor with full budgets.
  Reset();
  std::vector<EditToken> infix;
  if (!PostfixToInfix(PostfixFromFormula(stored), &infix)) return false;
  int operands = 0, operators = 0;
  for (const EditToken& t : infix) {
    if (t.IsOperand()) ++operands;
    if (t.IsOperation()) ++operators;
  }
  if (operands > kFormulaOperandBudget || operators > kFormulaOperatorBudget) return false;
  infix_ = std::move(infix);
  operandsLeft_ = kFormulaOperandBudget - operands;
  operatorsLeft_ = kFormulaOperatorBudget - operators;
  // The cursor counts the tokens to its left and starts after the last one.
  cursor_ = int(infix_.size());
  return true;
}

void FormulaEditor::Reset() {
  infix_.clear();
  cursor_ = 0;
  operandsLeft_ = kFormulaOperandBudget;
  operatorsLeft_ = kFormulaOperatorBudget;
}

FormulaEditor::Outcome FormulaEditor::InsertToken(const EditToken& token) {
  if (token.IsOperation()) {
    // Parentheses count against neither budget.
    if (operatorsLeft_ <= 0) return kBudgetUsedUp;
    --operatorsLeft_;
  } else if (token.IsOperand()) {
    if (operandsLeft_ <= 0) return kBudgetUsedUp;
    --operandsLeft_;
  }
  infix_.insert(infix_.begin() + cursor_, token);
  ++cursor_;
  return kDone;
}

FormulaEditor::Outcome FormulaEditor::InsertOperatorToken(uint8_t kind, int code) {
  const EditToken token = kind == kTokenFunction ? EditToken::Function(code) : EditToken::Operator(code);
  if (InsertToken(token) != kDone) return kBudgetUsedUp;
  if (kind == kTokenFunction) {
    // These parenthesis inserts cannot fail. The cursor then steps back between them, ready for
    // the argument.
    InsertToken(EditToken::Open());
    InsertToken(EditToken::Close());
    --cursor_;
  }
  return kDone;
}

EditToken* FormulaEditor::TokenAtCursor() {
  // Null at the start of the list.
  return cursor_ > 0 && cursor_ <= int(infix_.size()) ? &infix_[size_t(cursor_ - 1)] : nullptr;
}

FormulaEditor::Outcome FormulaEditor::TypeDigit(int digit) {
  EditToken* t = TokenAtCursor();
  if (t && t->IsNumber()) {
    EditToken changed = *t;
    // A negative digit stands for the decimal point. An integer becomes a real with 0 decimals,
    // and a real is left unchanged.
    if (digit < 0) {
      if (changed.kind == kTokenReal) return kDone;
      changed = EditToken::Real(double(t->code), 0);
    } else if (changed.kind == kTokenInteger) {
      // Digits extend the magnitude. For example, 12 then 3 gives 123, and -12 then 3 gives -123.
      // A result outside int32 leaves the number unchanged.
      const int64_t v = int64_t(changed.code) * 10 + (changed.code < 0 ? -digit : digit);
      if (v > INT32_MAX || v < INT32_MIN) return kDone;
      changed.code = int32_t(v);
    } else {
      if (changed.decimals >= 4) return kDone;
      ++changed.decimals;
      // In units of 1/10,000, so that typed decimals stay exact.
      double units = std::round(std::fabs(changed.real) * 10000) + digit * std::pow(10.0, 4 - changed.decimals);
      changed.real = std::copysign(units / 10000, changed.real);
    }
    if (FitsSlot(changed)) *t = changed;
    return kDone;
  }
  // Away from a number, a new token is inserted, which uses the operand budget.
  return InsertToken(digit < 0 ? EditToken::Real(0, 0) : EditToken::Integer(digit));
}

void FormulaEditor::NegateNumberAtCursor() {
  EditToken* t = TokenAtCursor();
  if (!t || !t->IsNumber()) return;
  EditToken changed = *t;
  if (changed.kind == kTokenInteger) {
    // INT32_MIN has no int32 negation.
    if (changed.code == INT32_MIN) return;
    changed.code = -changed.code;
  } else {
    changed.real = -changed.real;
  }
  if (FitsSlot(changed)) *t = changed;
}

void FormulaEditor::DeleteTokenAtCursor() {
  if (cursor_ == 0 || infix_.empty()) return;
  const EditToken removed = infix_[size_t(cursor_ - 1)];
  const bool last = cursor_ == int(infix_.size());
  infix_.erase(infix_.begin() + (cursor_ - 1));
  if (removed.IsOperation()) ++operatorsLeft_;
  if (removed.IsOperand()) ++operandsLeft_;
  // The cursor steps back only when it was at the end. Otherwise it stays, and the token formerly
  // to its right is now to its left.
  if (last) --cursor_;
}

void FormulaEditor::CursorLeft() {
  if (cursor_ > 0) --cursor_;
}

void FormulaEditor::CursorRight() {
  if (cursor_ < int(infix_.size())) ++cursor_;
}

std::string FormulaEditor::DisplayText() const {
  std::string text;
  // The bar marks the cursor. For example, 1 + 2 with the cursor at 2 shows "1+|2".
  if (cursor_ == 0) text += '|';
  for (size_t i = 0; i < infix_.size(); ++i) {
    text += TokenDisplayText(infix_[i]);
    if (int(i) + 1 == cursor_) text += '|';
  }
  return text;
}

}  // namespace corvalin
