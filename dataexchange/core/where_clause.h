// The where clause a user gives an import or a merge filters the rows the tool reads. It is read with
// the tool's own grammar for one condition and written again by the tool for each source: nothing of
// the user's text reaches a source as it was typed.
//
// The grammar (keywords in any letter case):
//   condition  := or
//   or         := and { OR and }
//   and        := not { AND not }
//   not        := NOT not | "(" or ")" | predicate
//   predicate  := operand ( ("=" | "<>" | "!=" | "<" | "<=" | ">" | ">=") operand
//                         | [NOT] BETWEEN operand AND operand
//                         | [NOT] IN "(" literal { "," literal } ")"
//                         | [NOT] LIKE text
//                         | IS [NOT] NULL )
//   operand    := name | literal
//   literal    := number | text
// A name is a column of the table, bare (letters, digits, "_") or in double quotes (a doubled quote
// stands for one); a number is digits with an optional sign, decimal point and exponent; a text is in
// single quotes (a doubled quote stands for one). Nothing else is a condition: no functions, no
// sub-selects, no operators of arithmetic, no comments, no second statement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvalin::exchange {

// One operand of a predicate.
struct WhereOperand {
  enum Kind { kName, kNumber, kText };
  Kind kind = kName;
  std::string value;  // a name or a text as meant (quotes taken off); a number in the tool's own form
  bool quoted = false;  // a name written in double quotes (matched exactly); a bare one matches any case
};

// One node of a read condition.
struct WhereNode {
  enum Kind { kOr, kAnd, kNot, kCompare, kBetween, kIn, kLike, kIsNull };
  Kind kind = kCompare;
  std::string op;                      // kCompare: "=", "<>", "<", "<=", ">", ">="
  std::vector<WhereOperand> operands;  // the predicate's operands, the tested one first
  std::vector<WhereNode> children;     // kOr, kAnd: two or more; kNot: one
};

// How a source reads the condition the tool writes.
struct WhereDialect {
  char quote = '"';          // the identifier quote (SQL_IDENTIFIER_QUOTE_CHAR); ' ' when it has none
  bool doubledQuote = true;  // a doubled quote inside a quoted name stands for one
  bool hasIn = true;         // IN (...); written as a chain of OR otherwise
  bool hasLike = true;
  std::string sourceName;    // for the messages
};

// A condition in one source's form: a "?" marker for every text, whose values are `texts` in order.
struct WrittenCondition {
  std::string text;
  std::vector<std::string> texts;
};

class WhereCondition {
 public:
  // Reads `clause`: true with the condition (empty for an empty or blank clause), else false with the
  // sentence that says what was refused and where.
  bool Read(std::string_view clause, std::string* why);
  bool Empty() const { return root_.empty(); }
  // Writes the condition for a source whose table has `columns` (names as the source gives them): a
  // name is the column of that name, else the one column whose name differs only in letter case (bare
  // names only). An empty column list leaves the names as they were given. False with the sentence
  // that says why the condition cannot be written for that source.
  bool Write(const WhereDialect& dialect, const std::vector<std::string>& columns, WrittenCondition* written,
             std::string* why) const;

 private:
  std::vector<WhereNode> root_;  // none or one
  std::string clause_;
};

// Empty when `clause` is one condition of the grammar above (or empty); else the sentence that says
// what was refused, as Read gives it.
std::string WhereClauseProblem(std::string_view clause);

// The deepest nesting of parentheses and NOTs a condition may have.
constexpr int kWhereDepthLimit = 64;
// The most texts a condition may hold: each goes to the source as a parameter, and no source takes more
// parameters in one statement than SQLite's 32,766 (PostgreSQL's driver fewer; see
// MostStatementParameters). Whether the source connected to takes them is judged once it is known.
constexpr size_t kWhereTextLimit = 32766;

}  // namespace corvalin::exchange
