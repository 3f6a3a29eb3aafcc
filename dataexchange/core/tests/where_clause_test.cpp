// The where clause: read with the tool's grammar for one condition, written again by the tool.
#include <gtest/gtest.h>

#include "where_clause.h"

using corvalin::exchange::kWhereDepthLimit;
using corvalin::exchange::WhereClauseProblem;
using corvalin::exchange::WhereCondition;
using corvalin::exchange::WhereDialect;
using corvalin::exchange::WrittenCondition;

namespace {

// The table's columns that a written condition is checked against. It includes a name holding a
// double quote, a name outside ASCII, "user" and a name with a blank, so the cases below exercise
// quoting and the matching of bare names in any letter case: "amount" is written as "Amount".
const std::vector<std::string> kColumns = {"Amount", "Region", "Name", "date_field", "time_field", "odd\"name",
                                           "Größe", "user", "a b"};

// Reads the clause, then writes it for the dialect and the columns; either step failing fails the
// test with the clause and its reason. The default dialect, as the cases show, quotes names with
// double quotes and keeps IN and LIKE.
WrittenCondition Written(const std::string& clause, const WhereDialect& dialect = {},
                         const std::vector<std::string>& columns = kColumns) {
  WhereCondition condition;
  std::string why;
  EXPECT_TRUE(condition.Read(clause, &why)) << clause << "\n" << why;
  WrittenCondition written;
  EXPECT_TRUE(condition.Write(dialect, columns, &written, &why)) << clause << "\n" << why;
  return written;
}

}  // namespace

// What users write reads, and comes out with the table's names in quotes and every text a parameter.
TEST(WhereClause, PlainConditionsAreWrittenAgainWithTextsAsParameters) {
  // The clause as typed, the statement text expected after writing, and the parameters in the
  // order of their "?" marks.
  struct Case {
    const char* clause;
    const char* text;
    std::vector<std::string> texts;
  };
  // Writing normalises what it reads. "!=" becomes "<>". Numbers lose signs and zeros they do not
  // need: "-0.50" becomes -0.5, ".5" becomes 0.5 and "+007.250" becomes 7.25, while "1e3" stays as
  // typed. Each NOT form becomes NOT around the positive form. Parentheses go unless grouping
  // needs them. A number inside IN stays in the text; only texts become parameters.
  const Case cases[] = {
      {"", "", {}},
      {"   ", "", {}},
      {"\"Amount\" > 100 AND \"Region\" = 'West'", "\"Amount\" > 100 AND \"Region\" = ?", {"West"}},
      {"\"Amount\"  = 123", "\"Amount\" = 123", {}},
      {"\"Amount\" <> 123.45", "\"Amount\" <> 123.45", {}},
      {"\"Amount\" != -0.50", "\"Amount\" <> -0.5", {}},
      {"\"Name\" = 'abc'", "\"Name\" = ?", {"abc"}},
      {"\"date_field\" >= '2001-01-01'", "\"date_field\" >= ?", {"2001-01-01"}},
      {"\"time_field\" < '13:00:00'", "\"time_field\" < ?", {"13:00:00"}},
      // Bare names are the table's columns in any letter case; keywords in any case.
      {"amount between 1 and 1e3 or NAME like 'A%'", "\"Amount\" BETWEEN 1 AND 1e3 OR \"Name\" LIKE ?", {"A%"}},
      {"region in ('West', 'East', 3) And Not (amount < 0 Or name Is Null)",
       "\"Region\" IN (?, ?, 3) AND NOT (\"Amount\" < 0 OR \"Name\" IS NULL)", {"West", "East"}},
      {"name is not null and region not in ('x') and amount not between 1 and 2 and name not like '%a'",
       "NOT (\"Name\" IS NULL) AND NOT (\"Region\" IN (?)) AND NOT (\"Amount\" BETWEEN 1 AND 2) AND NOT (\"Name\" LIKE ?)",
       {"x", "%a"}},
      // Texts with quotes, separators and comment marks are values; names with quotes stay names.
      {"\"Name\" = 'it''s; -- /* x */ C:\\dir\\' or name = ''", "\"Name\" = ? OR \"Name\" = ?",
       {"it's; -- /* x */ C:\\dir\\", ""}},
      {"\"odd\"\"name\" = 1", "\"odd\"\"name\" = 1", {}},
      {"\"a b\" = 1 and Größe > 2", "\"a b\" = 1 AND \"Größe\" > 2", {}},
      {"user = 'x'", "\"user\" = ?", {"x"}},  // a column, not the keyword some sources read as a function
      {"((amount = 1))", "\"Amount\" = 1", {}},
      {"(amount = 1 or amount = 2) and (name = 'a' or name = 'b')",
       "(\"Amount\" = 1 OR \"Amount\" = 2) AND (\"Name\" = ? OR \"Name\" = ?)", {"a", "b"}},
      {"1 = 1", "1 = 1", {}},
      {"amount >= .5 and amount <= +007.250", "\"Amount\" >= 0.5 AND \"Amount\" <= 7.25", {}},
  };
  // An empty WhereClauseProblem means the clause alone, read without any columns, is accepted too.
  for (const Case& c : cases) {
    const WrittenCondition w = Written(c.clause);
    EXPECT_EQ(w.text, c.text) << c.clause;
    EXPECT_EQ(w.texts, c.texts) << c.clause;
    EXPECT_EQ(WhereClauseProblem(c.clause), "") << c.clause;
  }
}

// Each source gets the form it reads: its own name quote, IN as equalities where there is no IN,
// and a refusal where a name or LIKE cannot be written for it.
TEST(WhereClause, EachSourceGetsItsOwnForm) {
  // A quote inside a name is doubled, as "x`y" gives `x``y`. A backquote inside a text does not
  // matter, because the text travels as a parameter.
  WhereDialect backquote;
  backquote.quote = '`';
  EXPECT_EQ(Written("\"Amount\" = 1 and name = 'a`b'", backquote).text, "`Amount` = 1 AND `Name` = ?");
  EXPECT_EQ(Written("\"x`y\" = 1", backquote, {"x`y"}).text, "`x``y` = 1");

  // Without IN, a list becomes equalities joined by OR in parentheses, and NOT IN (1) becomes NOT
  // ((...)). Without a doubled quote, a name holding the quote cannot be written and is refused.
  // sourceName is the name the LIKE refusal quotes.
  WhereDialect cvl;
  cvl.hasIn = false;
  cvl.hasLike = false;
  cvl.doubledQuote = false;
  cvl.sourceName = "cvl";
  EXPECT_EQ(Written("region in ('a', 'b') or region not in (1)", cvl).text,
            "(\"Region\" = ? OR \"Region\" = ?) OR NOT ((\"Region\" = 1))");
  EXPECT_EQ(Written("name is not null", cvl).text, "NOT (\"Name\" IS NULL)");

  // A blank quote writes names bare, so a name holding a blank has no form here and is refused.
  WhereDialect none;
  none.quote = ' ';
  EXPECT_EQ(Written("\"Amount\" = 1", none).text, "Amount = 1");

  struct Refused {
    const char* clause;
    WhereDialect dialect;
    const char* why;
  };
  // Each clause reads but cannot be written. A name in double quotes must match a column's case
  // exactly, so "amount" finds no "Amount", unlike the bare amount. Every reason ends with
  // "Nothing was run".
  const Refused refused[] = {
      {"name like 'a%'", cvl, "\"cvl\" cannot compare with LIKE"},
      {"\"odd\"\"name\" = 1", cvl, "holds its quote"},
      {"\"a b\" = 1", none, "has no quotes for names"},
      {"nosuch = 1", {}, "\"nosuch\" is no column of the table"},
      {"\"amount\" = 1", {}, "\"amount\" is no column of the table (a name in double quotes"},
  };
  for (const Refused& r : refused) {
    WhereCondition condition;
    std::string why;
    ASSERT_TRUE(condition.Read(r.clause, &why)) << why;
    WrittenCondition written;
    EXPECT_FALSE(condition.Write(r.dialect, kColumns, &written, &why)) << r.clause;
    EXPECT_NE(why.find(r.why), std::string::npos) << r.clause << "\n" << why;
    EXPECT_NE(why.find("Nothing was run"), std::string::npos) << why;
  }
  // Two columns that differ only in case: a bare name must say which.
  WhereCondition twins;
  std::string why;
  // With "Amount" and "AMOUNT" both present, the bare amount matches both and is refused. The
  // quoted "AMOUNT" picks one. With no columns given, names are not checked and bare names are
  // quoted as typed.
  ASSERT_TRUE(twins.Read("amount = 1", &why));
  WrittenCondition written;
  EXPECT_FALSE(twins.Write({}, {"Amount", "AMOUNT"}, &written, &why));
  EXPECT_NE(why.find("double quotes"), std::string::npos) << why;
  EXPECT_EQ(Written("\"AMOUNT\" = 1", {}, {"Amount", "AMOUNT"}).text, "\"AMOUNT\" = 1");
  // Without the table's columns the names go as given.
  EXPECT_EQ(Written("\"Any\" = 1 and other = 2", {}, {}).text, "\"Any\" = 1 AND \"other\" = 2");
}

// Everything that is not one condition of the grammar is refused, naming what and where.
TEST(WhereClause, AnythingButOneConditionIsRefusedNamingWhat) {
  struct Case {
    std::string clause;
    // A piece of the refusal sentence. The positions it names count characters from 1, not bytes:
    // in "a = 'é' and b € 1" the € is character 15 but byte 16.
    std::string named;  // part of the sentence
  };
  // A backslash is no escape in this grammar. In E'\'' the pair of quotes after the backslash is a
  // doubled quote, so the text opened at character 6 never closes. The depth limit counts NOTs as
  // well as parentheses.
  const std::vector<Case> cases = {
      {"load_extension('/some/path/x.so') is null", "load_extension(...) is a function call"},
      {"1=0 union select 'x', 42", "\"union\" stands where AND, OR or the end was expected (at character 5)"},
      {"1=1 order by 1 limit 1", "\"order\""},
      {"pg_terminate_backend(1234) = true", "pg_terminate_backend(...) is a function call"},
      {"pg_sleep(600) is null", "pg_sleep(...)"},
      {"\"Region\" IN (SELECT '\\'' AS \"\\\") ; commit ; drop table victim ; --'\\\"\")",
       "\"SELECT\" stands where a number or a text was expected"},
      {"exists (with recursive r(n) as (select 1 union all select n+1 from r) select 1 from r)", "exists(...) is a function call"},
      {"\"Name\" in (with recursive r(n) as (select 1) select n from r)", "\"with\""},
      {"[Name] = 1", "\"[\" is no part of a condition (at character 1)"},
      {"`Name` = 1", "\"`\" is no part of a condition"},
      {"1=1; drop table victim", "\";\" is no part of a condition (at character 4)"},
      {"1=1 -- rest", "\"--\" starts a comment"},
      {"1=1 /* x */", "\"/*\" starts a comment"},
      {"a = 1 # x", "\"#\" is no part"},
      {"x = $1", "\"$\""},
      {"x = $q$'$q$", "\"$\""},
      {"x = E'\\''", "the text that starts here is not closed (at character 6)"},
      {"x = ?", "\"?\""},
      {"a = 'open", "the text that starts here is not closed (at character 5)"},
      {"\"open = 1", "the name that starts here is not closed (at character 1)"},
      {"(a = 1", "the end stands where \")\" was expected for the \"(\" at character 1"},
      {"a = 1) or (1 = 1", "\")\" stands where AND, OR or the end"},
      {"a = 1 or", "the end stands where a column name"},
      {"a + 1 = 2", "\"+\" is no part"},
      {"a || 'x' = 'y'", "\"|\" is no part"},
      {"a = b = c", "\"=\" stands where AND, OR"},
      {"a = null", "\"null\" stands where a column name"},
      {"a in (b)", "\"b\" stands where a number or a text"},
      {"a like b", "\"b\" stands where the text of LIKE"},
      {"a is not 1", "\"1\" stands where NULL"},
      {"a between 1 or 2", "the AND of BETWEEN"},
      {"not not", "the end stands where"},
      {"a", "the end stands where an operator"},
      {"a not = 1", "BETWEEN, IN or LIKE was expected after NOT"},
      {"0x10 = 16", "\"0x10\" is no number"},
      {"1.2.3 = 1", "\"1.2.3\" is no number"},
      {"a = 1\x01", "a control character"},
      {std::string("a = 1\0", 6), "a control character"},
      {"a = '\xc3\xa9' and b \xe2\x82\xac 1", "\"\xe2\x82\xac\" stands where an operator (= <> < <= > >=, BETWEEN, IN, LIKE, IS) was expected (at character 15)"},
      {"\"\" = 1", "names no column"},
      {"cast(a as int) = 1", "cast(...)"},
      {"a = 1 collate nocase", "\"collate\""},
      {"(select 1) = 1", "\"1\" stands where an operator"},
      {"a = -(1)", "\"-\" is no part"},
      {"a = - 1", "\"-\" is no part"},
      {std::string(kWhereDepthLimit + 1, '(') + "a = 1" + std::string(kWhereDepthLimit + 1, ')'), "nests deeper than 64"},
      {std::string(" ") + [] {
         // Seventy NOTs in a row, behind a leading blank, pass the limit of 64 without any
         // parenthesis.
         std::string s;
         for (int k = 0; k < 70; ++k) s += "not ";
         return s + "a = 1";
       }(),
       "nests deeper than 64"},
  };
  // Each refusal begins with the fixed sentence, names the offending part, and ends with "Nothing
  // was run." followed by a line holding the clause exactly as given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clause);
    const std::string why = WhereClauseProblem(c.clause);
    EXPECT_EQ(why.rfind("The where clause must be one condition", 0), 0u) << why;
    EXPECT_NE(why.find(c.named), std::string::npos) << why;
    EXPECT_NE(why.find("Nothing was run.\nWhere clause: " + c.clause), std::string::npos) << why;
  }
  // Just within the depth limit reads.
  EXPECT_EQ(WhereClauseProblem(std::string(kWhereDepthLimit, '(') + "a = 1" + std::string(kWhereDepthLimit, ')')), "");
}
