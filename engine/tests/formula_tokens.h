// Test helper: formulas built from their tokens (kind and value), as the formula editor hands them over.
#pragma once

#include <cstdint>
#include <vector>

#include "formulas.h"

namespace corvalin {

inline FormulaToken Token(uint8_t kind, double value) {
  FormulaToken t;
  t.kind = kind;
  t.value = value;
  return t;
}

inline Formula FormulaOf(const std::vector<FormulaToken>& tokens, uint8_t header2 = 0, uint8_t flags = 0) {
  Formula f;
  f.count = static_cast<uint8_t>(tokens.size());
  f.header2 = header2;
  f.flags = flags;
  for (size_t i = 0; i < tokens.size() && i < kFormulaTokenCount; ++i) f.tokens[i] = tokens[i];
  return f;
}

}  // namespace corvalin
