#include "where_clause.h"

namespace corvalin::exchange {

namespace {

// How one kind of source reads quoted texts.
struct Reading {
  bool backslashEscapes;  // a backslash escapes the next character inside '...' and "..." (MySQL, older PostgreSQL)
  bool escapeStrings;     // E'...' escapes with backslashes (PostgreSQL)
  bool dollarQuotes;      // $tag$...$tag$ is a literal (PostgreSQL)
};

bool IsNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// The length of a dollar-quote tag ("$$", "$name$") at `at`, or 0 when none starts there.
size_t DollarTagAt(std::string_view clause, size_t at) {
  if (clause[at] != '$') return 0;
  // A "$" inside a name ("price$") or after a digit starts no literal.
  if (at > 0 && (IsNameChar(static_cast<unsigned char>(clause[at - 1])) || clause[at - 1] == '$')) return 0;
  size_t j = at + 1;
  if (j < clause.size() && clause[j] >= '0' && clause[j] <= '9') return 0;  // "$1" is a parameter
  while (j < clause.size() && IsNameChar(static_cast<unsigned char>(clause[j]))) ++j;
  return j < clause.size() && clause[j] == '$' ? j + 1 - at : 0;
}

std::string Problem(std::string_view clause, const Reading& reading) {
  int depth = 0;
  for (size_t i = 0; i < clause.size(); ++i) {
    const char c = clause[i];
    if (reading.dollarQuotes) {
      if (const size_t tag = DollarTagAt(clause, i)) {
        const size_t end = clause.find(clause.substr(i, tag), i + tag);
        if (end == std::string_view::npos)
          return "a dollar-quoted text that starts with " + std::string(clause.substr(i, tag)) + " is not closed";
        i = end + tag - 1;
        continue;
      }
    }
    if (c == '\'' || c == '"' || c == '`') {
      // A quoted literal (or name) runs to its closing quote; a doubled quote stands for itself.
      const bool escapeString = reading.escapeStrings && c == '\'' && i > 0 && (clause[i - 1] == 'E' || clause[i - 1] == 'e') &&
                                (i < 2 || !IsNameChar(static_cast<unsigned char>(clause[i - 2])));
      const bool backslashes = escapeString || (reading.backslashEscapes && c != '`');
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= clause.size()) return "a quoted text or name that starts with " + std::string(1, c) + " is not closed";
        if (backslashes && clause[j] == '\\') {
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
  // Every way a source may read the quotes: the clause must be one condition in each of them.
  static constexpr Reading kReadings[] = {
      {false, false, false},  // standard SQL (SQLite, SQL Server, Access)
      {true, false, false},   // backslash escapes (MySQL)
      {false, true, true},    // PostgreSQL: E'' strings and dollar quotes
      {true, true, true},     // PostgreSQL with standard_conforming_strings off
  };
  std::string why;
  for (const Reading& reading : kReadings)
    if (why = Problem(clause, reading); !why.empty()) break;
  if (why.empty()) return {};
  return "The where clause must be one condition, but " + why +
         ". Nothing was run.\nWhere clause: " + std::string(clause);
}

}  // namespace corvalin::exchange
