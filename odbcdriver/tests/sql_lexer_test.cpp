// The SQL lexer: token codes and values, the last token text, and its diagnostics with their positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_info.h"
#include "sql_test_support.h"

namespace corvalin::odbc::testing {
namespace {

struct LexCase {
  const char* text;
  const char* alias;      // the table alias in force ("" before a table is known)
  const char* tokens;     // TokenText of every token up to and including the first negative code
  const char* lastText;   // null: not checked
  int message;            // 0: no diagnostic
  int position;
};

std::vector<TestColumn> LexColumns() {
  return {{"a", kFieldInteger},
          {"b", kFieldText},
          {"First Name", kFieldText},
          {"order", kFieldText},
          {"Name", kFieldText}};
}

class LexerTableTest : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTableTest, Tokens) {
  const LexCase& c = GetParam();
  TestSqlStatement statement(LexColumns());
  statement.FillColumnNames();
  statement.SetTableAlias(c.alias);
  statement.StartScan(c.text);
  std::vector<SqlToken> tokens;
  for (int i = 0; i < 100; ++i) {
    tokens.push_back(statement.NextToken());
    if (tokens.back().code < 0) break;
  }
  EXPECT_EQ(TokensText(tokens), c.tokens);
  if (c.lastText) {
    EXPECT_EQ(statement.LastTokenText(), c.lastText);
  }
  std::vector<std::string> expected;
  if (c.message) expected.push_back(Diagnostic42000(c.message, c.position));
  EXPECT_EQ(TakeDiagnostics(statement), expected);
}

const LexCase kLexCases[] = {
    {"SELECT * FROM t;", "", "3 2 4 N -1", "t", 0, 0},
    {"SELECT * FROM t; DELETE x!", "", "3 2 4 N -1", "t", 0, 0},
    {"", "", "-1", "", 0, 0},
    {" \t\r\n\v\f", "", "-1", "", 0, 0},
    {"Select select SELECT sElEcT", "", "3 3 3 3 -1", "", 0, 0},
    {"null NULL from where order by asc desc update set insert into values delete and or not between is", "",
     "0 0 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 27 28 -1", "", 0, 0},
    // A column named like a keyword is reachable only quoted.
    {"order \"order\"", "", "6 C4 -1", "order", 0, 0},
    {"a<>1", "", "C1 30 I1 -1", "1", 0, 0},
    {"a!=1", "", "C1 30 I1 -1", "1", 0, 0},
    {"a <> 1", "", "C1 30 I1 -1", "1", 0, 0},
    {"a ! 1", "", "C1 -2", nullptr, 10014, 3},
    {"> >= < <= = ( ) , . * { }", "", "23 25 24 26 29 31 32 33 34 2 36 37 -1", "", 0, 0},
    // Two quotes in a row are one quote of the text or the name.
    {"'it''s'", "", "Sit's -1", "it's", 0, 0},
    {"'''' ''", "", "S' S -1", "", 0, 0},
    {"`back``tick` 'q`'", "", "Sback`tick Sq` -1", "q`", 0, 0},
    {"\"First \"\"Name\"", "", "N -1", "First \"Name", 0, 0},
    {"'it''s", "", "-2", nullptr, 10019, 6},
    // A whole number of 32 bits is an INTEGER; every other number keeps its text exactly (DECIMAL).
    {"-12.5 1e5 42 -7 +3 1.5e-3 5.", "", "X-12.5 X1e5 I42 I-7 I3 X1.5e-3 X5. -1", "5.", 0, 0},
    {"2147483647 2147483648 -2147483648 -2147483649 99999999999999999999", "",
     "I2147483647 X2147483648 I-2147483648 X-2147483649 X99999999999999999999 -1", "99999999999999999999", 0, 0},
    // An exponent without digits is not read.
    {"1e", "", "I1 N -1", "e", 0, 0},
    {"- 5", "", "-2", nullptr, 10018, 0},
    {"a -", "", "C1 -2", nullptr, 10018, 2},
    // Numbers never start with a dot.
    {".5", "", "34 I5 -1", "5", 0, 0},
    {"? ? ?", "", "P1 P2 P3 -1", "", 0, 0},
    {"x.a \"x\".a", "x", "N 34 C1 N 34 C1 -1", "a", 0, 0},
    {"y.a", "x", "-2", nullptr, 10015, 1},
    {"\"y\".a", "x", "-2", nullptr, 10015, 2},
    {"X.a", "x", "-2", nullptr, 10015, 1},  // the qualifier is compared as written
    {"y.a \"z\".b", "", "N 34 C1 N 34 C2 -1", "b", 0, 0},
    // A keyword directly before a dot is a qualifier.
    {"select.a", "", "N 34 C1 -1", "a", 0, 0},
    {"\"First Name\" \"Nobody\" Nobody", "", "C3 N N -1", "Nobody", 0, 0},
    // Column names: exact, else ignoring ASCII case.
    {"NAME nAmE \"name\" A", "", "C5 C5 C5 C1 -1", "A", 0, 0},
    {"'abc", "", "-2", nullptr, 10019, 4},
    {"\"abc", "", "-2", nullptr, 10019, 4},
    {"{d '2007-03-01'}", "", "36 N S2007-03-01 37 -1", "2007-03-01", 0, 0},
    // Bytes of 0x80 and above: data inside quotes, refused outside.
    {"'caf\xE9' \"\xC3\xA9t\xC3\xA9\"", "", "Scaf\xE9 N -1", "\xC3\xA9t\xC3\xA9", 0, 0},
    {"Name\xC2\xA0WHERE", "", "C5 -2", "Name", 10032, 4},
    {"a # b", "", "C1 -2", nullptr, 10032, 2},
    {"_x1 x_2", "", "N N -1", "x_2", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Lexer, LexerTableTest, ::testing::ValuesIn(kLexCases));

TEST(LexerTest, EndIsSticky) {
  TestSqlStatement statement;
  statement.StartScan("a; b");
  EXPECT_EQ(statement.NextToken().code, kTokName);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(statement.NextToken().code, kTokEnd);
}

TEST(LexerTest, UnexpectedByteDoesNotAdvance) {
  TestSqlStatement statement;
  statement.StartScan("\x80");
  EXPECT_EQ(statement.NextToken().code, kTokError);
  EXPECT_EQ(statement.NextToken().code, kTokError);
}

TEST(LexerTest, TextLengthIsTakenWhole) {
  // A text longer than 65,535 bytes is read to its end.
  std::string text(70000, ' ');
  text += "'tail'";
  TestSqlStatement statement;
  statement.StartScan(text);
  SqlToken token = statement.NextToken();
  ASSERT_EQ(token.code, kTokValue);
  EXPECT_EQ(token.value.TextView(), "tail");
}

}  // namespace
}  // namespace corvalin::odbc::testing
