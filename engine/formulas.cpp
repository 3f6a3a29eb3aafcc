// Formula storage inside the field definition, with the operator and function tables and the comparison
// rule of Conditional fields.
#include "formulas.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "dates.h"
#include "engine_context.h"
#include "field_values.h"

namespace corvalin {

namespace {

// Only the six whitespace characters of the C locale count, and the test needs no locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// Any value outside 0 to kFieldCount-1, kFieldCount itself included, becomes -1 (none).
int FieldNumberOrNone(int value) { return value >= 0 && value < kFieldCount ? value : -1; }

// Gives the number of decimals a result type shows; any type other than the four numbered ones
// gives 0.
int ResultDecimals(int resultType) {
  switch (resultType) {
    case kResultNumber4:
      return 4;
    case kResultNumber3:
      return 3;
    case kResultNumber2:
      return 2;
    case kResultNumber1:
      return 1;
    default:
      return 0;
  }
}

// A slot that is full need not end in NUL, so its length is bounded by the slot's size. The text
// is then cut to fit `out` with room for the terminator. A null slot gives "".
void ConditionConstantText(const FieldDefinition& f, int n, char* out, size_t size) {
  if (!out || size == 0) return;
  const char* slot = f.numberText(n);
  size_t length = slot ? strnlen(slot, static_cast<size_t>(FieldDefinition::numberTextSize(n))) : 0;
  if (length >= size) length = size - 1;
  if (length) std::memcpy(out, slot, length);
  out[length] = '\0';
}

// Copies at most `length` and at most 511 characters, stopping at a NUL, so the parser always gets
// a terminated text. A parse that is not finite gives 0.
double ReadNumberText(const char* text, size_t length) {
  if (!text) return 0;
  char copy[512];
  size_t n = 0;
  while (n < length && n < sizeof copy - 1 && text[n]) {
    copy[n] = text[n];
    ++n;
  }
  copy[n] = '\0';
  double value = ParseNumber(copy);
  return std::isfinite(value) ? value : 0;
}

// Skips leading whitespace, takes one sign, then reads digits up to the first non-digit; no digits
// gives 0. The magnitude is held at 2^31 so that "-9999999999" gives INT32_MIN, while
// "+9999999999" is then cut to INT32_MAX.
int32_t ReadLeadingInteger(const char* text, size_t length) {
  if (!text) return 0;
  size_t i = 0;
  while (i < length && text[i] && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL) value = 2147483648LL;  // saturate instead of overflowing
    ++i;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

// Works in two passes. The first builds the text of every integer or real token into slots
// numbered from 1 in token order; each token is checked, not just the first `count`. Only when all
// fit is the definition rewritten; a refusal returns 0.
int StoreFormula(const Formula& formula, int field, DbInfoRecord* info) {
  if (!info || field < 0 || field >= kFieldCount) return 0;
  if (formula.count > kFormulaTokenCount) return 0;

  // Build every number text first, so that a refused formula leaves the definition as it was.
  char texts[kFormulaNumberSlots][16] = {};
  int slotOfToken[kFormulaTokenCount] = {};
  int slots = 0;
  for (int i = 0; i < kFormulaTokenCount; ++i) {
    const FormulaToken& t = formula.tokens[i];
    if (t.kind != kTokenInteger && t.kind != kTokenReal) continue;
    if (slots == kFormulaNumberSlots) return 0;
    char text[400];
    if (t.kind == kTokenInteger) {
      double v = std::trunc(t.value);
      // Keeps the value inside long long's range (about 9.22e18) before the cast; a value beyond
      // it refuses the formula.
      if (!std::isfinite(v) || v > 9.2e18 || v < -9.2e18) return 0;
      auto r = std::to_chars(text, text + sizeof text - 1, static_cast<long long>(v));
      *r.ptr = '\0';
    } else {
      if (!std::isfinite(t.value)) return 0;
      FormatNumber(t.value, 4, text, sizeof text);
    }
    size_t length = std::strlen(text);
    // One byte of the slot is kept back, so that the text copied into the zeroed slot still ends
    // in NUL.
    int room = FieldDefinition::numberTextSize(slots + 1) - 1;
    if (length > static_cast<size_t>(room)) return 0;
    std::memcpy(texts[slots], text, length + 1);
    // Slot numbers are 1-based; a token that is not a number keeps 0 here.
    slotOfToken[i] = ++slots;
  }

  FieldDefinition& f = info->fields[field];
  f.behavior = 1;
  f.tokenCount = formula.count;
  f.formulaHeader2 = formula.header2;
  f.formulaFlags = formula.flags;
  // Every old slot is zeroed, so no number text of an earlier formula survives and each new text
  // gets its terminator.
  std::memset(f.numberTexts, 0, sizeof f.numberTexts);
  std::memset(f.defaultValue, 0, sizeof f.defaultValue);
  uint8_t* kinds = f.tokenKinds();
  for (int i = 0; i < kFormulaTokenCount; ++i) {
    const FormulaToken& t = formula.tokens[i];
    switch (t.kind) {
      case kTokenFunction:
      case kTokenOperator:
      case kTokenField:
        // Each value is kept in one byte; a field value of -1 is stored as 255, and LoadFormula
        // reads it back as -1 through int8_t.
        f.tokenValues[i] = static_cast<uint8_t>(static_cast<int>(t.value));
        break;
      case kTokenInteger:
      case kTokenReal: {
        int n = slotOfToken[i];
        f.tokenValues[i] = static_cast<uint8_t>(n);
        std::memcpy(f.numberText(n), texts[n - 1], std::strlen(texts[n - 1]));
        break;
      }
      default:
        break;
    }
    // Kinds are written for every token position, unused ones included, so that LoadFormula reads
    // back what was stored.
    kinds[i] = t.kind;
  }
  return 1;
}

// Does the reverse of StoreFormula. The formula is reset first, so a field out of range leaves it
// empty with result 0. A number token's byte names its text slot, read as an integer or a real by
// its kind; unknown kinds get 0.
int LoadFormula(Formula* formula, int field, const DbInfoRecord& info) {
  if (!formula) return 0;
  *formula = Formula{};
  if (field < 0 || field >= kFieldCount) return 0;
  const FieldDefinition& f = info.fields[field];
  formula->count = f.tokenCount;
  formula->header2 = f.formulaHeader2;
  formula->flags = f.formulaFlags;
  const uint8_t* kinds = f.tokenKinds();
  for (int i = 0; i < kFormulaTokenCount; ++i) {
    FormulaToken& t = formula->tokens[i];
    t.kind = kinds[i];
    uint8_t v = f.tokenValues[i];
    switch (t.kind) {
      case kTokenFunction:
      case kTokenOperator:
        t.value = v;
        break;
      case kTokenField:
        t.value = static_cast<int8_t>(v);
        break;
      case kTokenInteger:
      case kTokenReal: {
        const char* slot = f.numberText(v);
        size_t size = static_cast<size_t>(FieldDefinition::numberTextSize(v));
        if (!slot)
          t.value = 0;
        else if (t.kind == kTokenInteger)
          t.value = ReadLeadingInteger(slot, size);
        else
          t.value = ReadNumberText(slot, size);
        break;
      }
      default:
        t.value = 0;
        break;
    }
  }
  return 1;
}

// Returns the stored value byte of token 0-11 of the field, or null for a token or field out of
// range or no info.
uint8_t* FormulaTokenKind(int token, int field, DbInfoRecord* info) {
  if (!info || token < 0 || token > 11 || field < 0 || field >= kFieldCount) return nullptr;
  return &info->fields[field].tokenValues[token];
}

char* FormulaTokenText(int slot, int field, DbInfoRecord* info) {
  if (!info || field < 0 || field >= kFieldCount) return nullptr;
  return info->fields[field].numberText(slot);
}

// Division and remainder by zero give 0. Code 8 is a floored remainder taking b's sign: -7 and 3
// give -7 - 3*floor(-2.33) = 2. Codes 9-17 give 1 or 0; 17 is true when exactly one side is
// nonzero. An unknown code gives 0.
double ApplyBinaryOperator(int code, double a, double b) {
  switch (code) {
    case 0:
      return b == 0 ? 0 : a / b;
    case 1:
      return a * b;
    case 2:
      return a + b;
    case 3:
      return a - b;
    case 4:
      return std::pow(a, b);
    case 5:
      return a < b ? a : b;
    case 6:
      return a > b ? a : b;
    case 7:
      return (a + b) / 2;
    case 8:
      return b == 0 ? 0 : a - b * std::floor(a / b);
    case 9:
      return a < b ? 1 : 0;
    case 10:
      return a > b ? 1 : 0;
    case 11:
      return a <= b ? 1 : 0;
    case 12:
      return a >= b ? 1 : 0;
    case 13:
      return a != b ? 1 : 0;
    case 14:
      return a == b ? 1 : 0;
    case 15:
      return (a != 0 && b != 0) ? 1 : 0;
    case 16:
      return (a != 0 || b != 0) ? 1 : 0;
    case 17:
      return ((a != 0) != (b != 0)) ? 1 : 0;
    default:
      return 0;
  }
}

// The root and logarithms of zero or a negative give 0 instead of NaN or -infinity; code 7 gives 1
// only for 0.
double ApplyFunction(int code, double x) {
  switch (code) {
    case 0:
      return x > 0 ? std::sqrt(x) : 0;
    case 1:
      return std::sin(x);
    case 2:
      return std::cos(x);
    case 3:
      return x > 0 ? std::log(x) : 0;
    case 4:
      return x > 0 ? std::log10(x) : 0;
    case 5:
      return std::floor(x);
    case 6:
      return std::ceil(x);
    case 7:
      return x == 0 ? 1 : 0;
    default:
      return 0;
  }
}

// An unknown operator gives 0; a NaN makes every test false except NotEqual.
int CompareNumbers(int op, double a, double b) {
  switch (op) {
    case kConditionEqual:
      return a == b;
    case kConditionNotEqual:
      return a != b;
    case kConditionLess:
      return a < b;
    case kConditionLessEqual:
      return a <= b;
    case kConditionGreater:
      return a > b;
    case kConditionGreaterEqual:
      return a >= b;
    default:
      return 0;
  }
}

// Gives 1 when a Calculated field's formula or a Conditional field's two compared fields name
// `field`. Formula field tokens are 1-based, so token value 5 names field 4; values below 1 name
// none. At most kFormulaTokenCount tokens are checked.
int FieldUsedInCalculations(int field, const DbInfoRecord& info) {
  if (field < 0 || field >= kFieldCount) return 0;
  for (int k = 0; k < kFieldCount; ++k) {
    const FieldDefinition& f = info.fields[k];
    if (f.type == kFieldCalculated) {
      const uint8_t* kinds = f.tokenKinds();
      int count = f.tokenCount > kFormulaTokenCount ? kFormulaTokenCount : f.tokenCount;
      for (int i = 0; i < count; ++i) {
        if (kinds[i] != kTokenField) continue;
        int v = static_cast<int8_t>(f.tokenValues[i]);
        if (v >= 1 && v - 1 == field) return 1;
      }
    } else if (f.type == kFieldConditional) {
      if (f.leftField() == field || f.rightField() == field) return 1;
    }
  }
  return 0;
}

}  // namespace corvalin
