// The where clause a user gives an import or a merge is one condition that the tool puts after
// "where" (and inside "( ... )" in the merge's own statements). It is checked before anything runs.
#pragma once

#include <string>
#include <string_view>

namespace corvalin::exchange {

// Empty when `clause` is one condition; else why it is not: a statement separator (";") or a comment
// ("--", "/*") outside quoted literals and names, a literal or name left open, or parentheses that do
// not pair. Sources read quotes differently (backslash escapes, PostgreSQL's E'' texts and $tag$
// dollar quotes): the clause is read in each of those ways and must be one condition in every one.
std::string WhereClauseProblem(std::string_view clause);

}  // namespace corvalin::exchange
