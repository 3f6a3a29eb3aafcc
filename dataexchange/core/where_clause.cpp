#include "where_clause.h"

namespace corvalin::exchange {

namespace {

std::string Problem(std::string_view clause, bool backslashEscapes) {
  int depth = 0;
  for (size_t i = 0; i < clause.size(); ++i) {
    const char c = clause[i];
    if (c == '\'' || c == '"' || c == '`') {
      // A quoted literal (or name) runs to its closing quote; a doubled quote stands for itself.
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= clause.size()) return "a quoted text or name that starts with " + std::string(1, c) + " is not closed";
        if (backslashEscapes && c == '\'' && clause[j] == '\\') {
          ++j;
          continue;
        }
        if (clause[j] == c) {
          if (j + 1 < clause.size() && clause[j + 1] == c) {
            ++j;
            continue;
          }
          break;
        }
      }
      i = j;
      continue;
    }
    if (c == ';') return "it holds a statement separator (;)";
    if (c == '-' && i + 1 < clause.size() && clause[i + 1] == '-') return "it holds a comment (--)";
    if (c == '/' && i + 1 < clause.size() && clause[i + 1] == '*') return "it holds a comment (/*)";
    if (c == '#') return "it holds a comment (#)";
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return "it closes a parenthesis it did not open";
  }
  if (depth != 0) return "it leaves a parenthesis open";
  return {};
}

}  // namespace

std::string WhereClauseProblem(std::string_view clause) {
  std::string why = Problem(clause, false);
  if (why.empty()) why = Problem(clause, true);
  if (why.empty()) return {};
  return "The where clause must be one condition, but " + why +
         ". Nothing was run.\nWhere clause: " + std::string(clause);
}

}  // namespace corvalin::exchange
