// The where clause check: one condition, whatever the source's rules for backslashes in literals.
#include <gtest/gtest.h>

#include "where_clause.h"

using corvalin::exchange::WhereClauseProblem;

TEST(WhereClause, OneConditionPassesAndEverythingElseIsRefused) {
  const char* good[] = {
      "", "\"Name\" = 'a;b'", "x = 'it''s -- fine /* too */'", "`a;b` > 1 and (y = 2 or (z = 3))",
      "\"odd;\"\"name\" = 1", "path = 'C:\\dir\\a'", "price$ > 1", "x = $1",
      "x = 'cost: $q$' and y = '$q$'",
  };
  for (const char* clause : good) EXPECT_EQ(WhereClauseProblem(clause), "") << clause;
  const char* bad[] = {
      "1=1; drop table victim2", "1=1 -- rest", "1=1 /* x */", "a = 1 # x", "a = 'open", "\"open = 1",
      "(a = 1", "a = 1) or (1 = 1",
      "path = 'C:\\dir\\'",  // closed only where backslashes escape nothing: the sources differ
      "x = E'\\''; drop table v; --'", "x = '\\\\'; drop table v; --'",
      // PostgreSQL's dollar quotes: one literal there, two texts and a statement elsewhere.
      "1=1 and 'x' <> $q$'$q$; drop table victim; --'", "1=1 and 'x' <> $$'$$; drop table victim; --'",
      "x = $q$open", "x = \"a\\\"; drop table v; --\"",
  };
  for (const char* clause : bad) {
    const std::string why = WhereClauseProblem(clause);
    EXPECT_NE(why.find("one condition"), std::string::npos) << clause;
  }
}
