// Comparisons of texts without regard to letter case, folded as Windows-1252 (the engine's folding).
#pragma once

#include <cstdint>
#include <string_view>

#include "codepage.h"

namespace corvalin::exchange {

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (ToLower1252(static_cast<uint8_t>(a[k])) != ToLower1252(static_cast<uint8_t>(b[k]))) return false;
  return true;
}

// True when `part` stands somewhere in `text` (an empty part always does).
inline bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  for (size_t k = 0; k + part.size() <= text.size(); ++k)
    if (EqualsIgnoringCase(text.substr(k, part.size()), part)) return true;
  return false;
}

}  // namespace corvalin::exchange
