// The SQL parser: accepted statements with what they make (kind, table, result columns, condition list,
// sort keys) and refused statements with their diagnostic and position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_info.h"
#include "sql_test_support.h"

namespace corvalin::odbc::testing {
namespace {

// Every parse case runs against these four fields. A field's number is its place in this layout
// counted from one, so b is 1, a is 2, d is 3 and c is 4; the expected strings below depend on
// that.
std::vector<TestColumn> ParserColumns() {
  // Map order (ascending bytes) is a, b, c, d; column numbers follow the layout.
  return {{"b", kFieldText}, {"a", kFieldInteger}, {"d", kFieldDate}, {"c", kFieldFloat}};
}

// The result columns after the bookmark as "name#number", with "=value" when the column has a value.
std::string ColumnsText(const SqlStatement& statement) {
  std::string out;
  const auto& columns = statement.ColumnList();
  // Starting at 1 skips the bookmark entry at index 0, so an empty select list gives "".
  for (size_t i = 1; i < columns.size(); ++i) {
    if (!out.empty()) out += " ";
    out += std::string(columns[i].name) + "#" + std::to_string(columns[i].columnNumber);
    // Only listed columns carry a value. A column that ORDER BY appends, or one that SELECT *
    // expands, prints as a bare "name#number".
    if (columns[i].value) {
      // The value is wrapped in a value token so that TokenText prints it in the same notation as
      // the condition list. For "SELECT b, a" the result is "b#1=C1 a#2=C2": each value refers to
      // a table column by its field number.
      SqlToken token;
      token.code = kTokValue;
      token.value = *columns[i].value;
      out += "=" + TokenText(token);
    }
  }
  return out;
}

// Joins the sort keys in the parser's order with single spaces. A statement with no ORDER BY, or
// with an empty one, gives "".
std::string KeysText(const SqlStatement& statement) {
  std::string out;
  for (int16_t key : statement.SortKeys()) out += (out.empty() ? "" : " ") + std::to_string(key);
  return out;
}

// One row of the table. The kind, columns, conditions and keys fields are read only when message
// is 0, because Parse returns before checking them on a refusal.
struct ParseCase {
  const char* text;
  int message;   // 0: accepted
  int position;  // of the diagnostic
  int kind;      // accepted statements: the kind, columns, condition list and sort keys
  const char* columns;
  const char* conditions;
  const char* keys;
};

// Leaving conditions and keys at "" states that the statement has no WHERE list and no sort keys.
ParseCase Ok(const char* text, int kind, const char* columns, const char* conditions = "", const char* keys = "") {
  return {text, 0, 0, kind, columns, conditions, keys};
}
// The default position of -1 is passed unchanged to Diagnostic42000. The statements refused with
// 10011 rely on it.
ParseCase Refused(const char* text, int message, int position = -1) {
  return {text, message, position, 0, "", "", ""};
}

class ParserTableTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserTableTest, Parse) {
  const ParseCase& c = GetParam();
  TestSqlStatement statement(ParserColumns());
  // Prepare returns 0 when it accepts and -1 when it refuses.
  const int result = statement.Prepare(c.text);
  // Diagnostics are taken once, so a refusal must leave exactly one and an accepted statement
  // none.
  const std::vector<std::string> diagnostics = TakeDiagnostics(statement);
  if (c.message) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(diagnostics, std::vector<std::string>{Diagnostic42000(c.message, c.position)});
    return;
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(diagnostics, std::vector<std::string>{});
  EXPECT_EQ(statement.Kind(), c.kind);
  // Each accepted row is checked against table "t", so every Ok case must name that table.
  EXPECT_EQ(statement.TableName(), "t");
  EXPECT_EQ(ColumnsText(statement), c.columns);
  // Conditions print in postfix order: operands first, then the operator's code. For "a = 1 AND b
  // = 2 OR c = 3" this gives C2 I1 29, then C1 I2 29 and 16 for AND, then C4 I3 29 and 17 for OR.
  // Parentheses leave no token of their own.
  EXPECT_EQ(TokensText(statement.Conditions()), c.conditions);
  EXPECT_EQ(KeysText(statement), c.keys);
}

// Positions are byte offsets into the text. For example, "SELECT a" is refused with 10023 at 8,
// its full length, which is where FROM was looked for.
const ParseCase kParseCases[] = {
    // SELECT lists.
    Ok("SELECT * FROM t", 0, "a#2 b#1 c#4 d#3"),
    Ok("select * from t;", 0, "a#2 b#1 c#4 d#3"),
    Ok("SELECT FROM t", 0, ""),
    Ok("SELECT b, a FROM t", 0, "b#1=C1 a#2=C2"),
    Ok("SELECT a n FROM t", 0, "n#2=C2"),
    Ok("SELECT a b FROM t", 0, "b#2=C2"),
    Ok("SELECT 5, 'x' FROM t", 0, "5#0=I5 x#0=Sx"),
    // A constant that reads like a column name stays a constant.
    Ok("SELECT 'a' FROM t", 0, "a#0=Sa"),
    Ok("SELECT t.a, \"t\".b FROM t", 0, "a#2=C2 b#1=C1"),
    Ok("SELECT x.a FROM t x", 0, "a#2=C2"),
    Ok("SELECT A FROM t", 0, "a#2=C2"),
    Refused("SELECT y.a FROM t x", 10015, 8),
    Refused("SELECT a AS n FROM t", 10028, 13),
    Refused("SELECT a, FROM t", 10027, 9),
    Refused("SELECT (a) FROM t", 10022, 8),
    Refused("SELECT zz FROM t", 10016, 14),
    Refused("SELECT t.zz FROM t", 10016, 11),
    Refused("SELECT a", 10023, 8),
    Refused("SELECT a FROM 5", 10024, 15),
    Refused("SELECT a FROM", 10024, 13),
    Refused("SELECT a FROM ;", 10024, 14),
    Refused("SELECT a FROM o.t", 10024, 15),
    Refused("SELECT a FROM t x y", 10026, 19),
    Refused("SELECT a FROM t ORDER a", 10026, 23),
    // A byte no token starts with ends the statement with a refusal, wherever it stands.
    Refused("SELECT a\xC2\xA0 FROM t", 10032, 8),
    Refused("SELECT a FROM t\xC2\xA0WHERE a = 1", 10032, 15),
    Refused("SELECT a FROM t WHERE a ! 1", 10014, 25),
    Refused("SELECT 'a FROM t", 10019, 16),
    Refused("SELECT - FROM t", 10018, 7),
    // ORDER BY.
    Ok("SELECT a FROM t ORDER BY b", 0, "a#2=C2 b#1", "", "2"),
    Ok("SELECT a FROM t ORDER BY 1", 0, "a#2=C2", "", "1"),
    Ok("SELECT a, b FROM t ORDER BY b DESC, 1 ASC, t.c", 0, "a#2=C2 b#1=C1 c#4", "", "-3 1 3"),
    Ok("SELECT b a FROM t ORDER BY a", 0, "a#1=C1", "", "1"),
    Ok("SELECT a FROM t ORDER BY", 0, "a#2=C2"),
    Refused("SELECT a FROM t ORDER BY 2", 10029, 26),
    Refused("SELECT a FROM t ORDER BY 0", 10029, 26),
    Refused("SELECT a FROM t ORDER BY ?", 10029, 26),
    Refused("SELECT a FROM t ORDER BY a b", 10029, 28),
    Refused("SELECT a FROM t ORDER BY t a", 10029, 28),
    Refused("SELECT a FROM t ORDER BY a,", 10027, 27),
    // WHERE.
    Ok("SELECT * FROM t WHERE a = 1 AND b = 2 OR c = 3", 0, "a#2 b#1 c#4 d#3",
       "C2 I1 29 C1 I2 29 16 C4 I3 29 17"),
    Ok("SELECT a FROM t WHERE a = 1 AND b = 2 AND c = 3", 0, "a#2=C2", "C2 I1 29 C1 I2 29 C4 I3 29 16 16"),
    Ok("SELECT a FROM t WHERE NOT a IS NULL", 0, "a#2=C2", "C2 28 18"),
    Ok("SELECT a FROM t WHERE a BETWEEN 1 AND 5", 0, "a#2=C2", "C2 I1 I5 27"),
    Ok("SELECT a FROM t WHERE a BETWEEN 1", 0, "a#2=C2", "C2 I1"),
    Ok("SELECT a FROM t WHERE d = {d '2007-03-01'}", 0, "a#2=C2", "C3 S2007-03-01 29"),
    Ok("SELECT a FROM t WHERE (a = 1) OR (b < c)", 0, "a#2=C2", "C2 I1 29 C1 C4 24 17"),
    Ok("SELECT a FROM t WHERE ((a) >= (b))", 0, "a#2=C2", "C2 C1 25"),
    Ok("SELECT a FROM t WHERE t.a <> 1 ORDER BY a", 0, "a#2=C2", "C2 I1 30", "1"),
    Refused("SELECT a FROM t WHERE a IS NOT NULL", 10039, 30),
    Refused("SELECT a FROM t WHERE a IS", 10039, 26),
    Refused("SELECT a FROM t WHERE", 10020, 21),
    Refused("SELECT a FROM t WHERE a =", 10020, 25),
    Refused("SELECT a FROM t WHERE a", 10030, 23),
    Refused("SELECT a FROM t WHERE (a = 1", 10021, 28),
    Refused("SELECT a FROM t WHERE NOT NOT a = 1", 10022, 29),
    Refused("SELECT a FROM t WHERE zz = 1", 10022, 26),
    Refused("SELECT a FROM t WHERE t.zz = 1", 10016, 26),
    Refused("SELECT a FROM t WHERE x.a = 1", 10015, 23),
    Refused("SELECT a FROM t WHERE a = {d SELECT}", 10022, 35),
    // UPDATE.
    Ok("UPDATE t SET a = 1", 2, "a#2=I1"),
    Ok("UPDATE t SET a = 1, b = 'x' WHERE c = 2", 2, "a#2=I1 b#1=Sx", "C4 I2 29"),
    Ok("UPDATE t SET a = b, c = ?", 2, "a#2=C1 c#4=P1"),
    Ok("UPDATE t", 2, ""),
    Ok("UPDATE t SET", 2, ""),
    Refused("UPDATE t SET a = 1 b = 2", 10028, 20),
    Refused("UPDATE t SET a = 1, )", 10027, 21),
    Refused("UPDATE t x", 10035, 10),
    Refused("UPDATE t SET zz = 1", 10034, 15),
    Refused("UPDATE t SET a 1", 10034, 16),
    Refused("UPDATE t SET a = WHERE", 10034, 22),
    Refused("UPDATE t SET a = 1 WHERE a = 2 x", 10032, 32),
    Refused("UPDATE", 10024, 6),
    // DELETE.
    Ok("DELETE t", 3, ""),
    Ok("DELETE FROM t WHERE a = 1", 3, "", "C2 I1 29"),
    Refused("DELETE FROM t x", 10032, 15),
    Refused("DELETE FROM", 10024, 11),
    Refused("DELETE FROM o.t", 10024, 13),
    Refused("DELETE FROM t\xC2\xA0WHERE a = 1", 10032, 13),
    // INSERT.
    Ok("INSERT t VALUES (1, 'two', 3.5, ?)", 4, "a#2=I1 b#1=Stwo c#4=X3.5 d#3=P1"),
    Ok("INSERT INTO t (b, a) VALUES ('x', ?)", 4, "b#1=Sx a#2=P1"),
    Refused("INSERT t VALUES (1)", 10038, 19),
    Refused("INSERT t VALUES (1, 2, 3, 4, 5)", 10021, 30),
    Refused("INSERT INTO t (a) VALUES (b)", 10037, 27),
    Refused("INSERT t (a, b VALUES (1)", 10028, 21),
    Refused("INSERT t (a,) VALUES (1)", 10027, 13),
    Refused("INSERT t (zz) VALUES (1)", 10036, 12),
    Refused("INSERT t (a VALUES (1)", 10028, 18),
    Refused("INSERT t (a) (1)", 10033, 14),
    Refused("INSERT t (a) VALUES 1", 10033, 21),
    Refused("INSERT t (a) VALUES (1) x", 10032, 25),
    Refused("INSERT t (a) VALUES (1 2)", 10028, 24),
    Refused("INSERT t (a, b) VALUES (1,)", 10027, 27),
    Refused("INSERT INTO", 10024, 11),
    // Anything else.
    Refused("GRANT x", 10011),
    Refused("", 10011),
    Refused("(SELECT a FROM t)", 10011),
};

// Each row of kParseCases becomes a test of its own, so one wrong row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Parser, ParserTableTest, ::testing::ValuesIn(kParseCases));

TEST(ParserTest, MarkersKeepTheirTextOrderAfterTheSelectListIsReRead) {
  TestSqlStatement statement(ParserColumns());
  // The marker in the select list is read before those in WHERE, so the numbers follow the text:
  // P1 in the list, then P2 and P3 in the condition.
  ASSERT_EQ(statement.Prepare("SELECT ?, a FROM t WHERE b = ? AND c = ?"), 0);
  // An unnamed marker column prints as "#0": the column number 0 marks a column that is not a
  // table field.
  EXPECT_EQ(ColumnsText(statement), "#0=P1 a#2=C2");
  EXPECT_EQ(TokensText(statement.Conditions()), "C1 P2 29 C4 P3 29 16");
  // The parameter count equals the highest marker number, three here.
  EXPECT_EQ(statement.ParameterCount(), 3);
  // Parsing again restarts the numbering.
  ASSERT_EQ(statement.Prepare("DELETE t WHERE a = ?"), 0);
  EXPECT_EQ(TokensText(statement.Conditions()), "C2 P1 29");
  EXPECT_EQ(statement.ParameterCount(), 1);
}

TEST(ParserTest, ResultColumnsArePublishedWithTypesAndSizes) {
  TestSqlStatement statement(ParserColumns());
  ASSERT_EQ(statement.Prepare("SELECT a, b, 5, 'xyz', ? FROM t ORDER BY d"), 0);
  // The count of six covers the five listed columns plus d, which ORDER BY appends. Columns() also
  // has the bookmark at index 0, so indexes 0 to 6 are valid.
  ASSERT_EQ(statement.ResultColumns(), 6);
  const ResultColumn* columns = statement.Columns();
  EXPECT_STREQ(columns[0].name, "");
  EXPECT_EQ(columns[0].sqlType, SQL_INTEGER);
  EXPECT_EQ(columns[0].nullable, SQL_NO_NULLS);
  // The bookmark entry at index 0 is an unnamed non-null INTEGER of size 4.
  EXPECT_EQ(columns[0].columnSize, 4);
  // Column sizes are precisions: digits for numbers and timestamps, bytes for texts.
  EXPECT_EQ(columns[1].sqlType, SQL_INTEGER);
  // Ten is the number of digits in the largest 32-bit value, 2147483647.
  EXPECT_EQ(columns[1].columnSize, 10);
  EXPECT_EQ(columns[1].nullable, SQL_NO_NULLS);  // an Integer field always holds a number
  EXPECT_EQ(columns[2].sqlType, SQL_VARCHAR);
  // A text field reports 254 bytes whatever its contents.
  EXPECT_EQ(columns[2].columnSize, 254);
  // Expressions: the value's type and length; nullable only when the value has none.
  EXPECT_EQ(columns[3].sqlType, SQL_INTEGER);
  EXPECT_EQ(columns[3].columnNumber, 0);
  EXPECT_EQ(columns[3].columnSize, 10);
  EXPECT_EQ(columns[3].nullable, SQL_NO_NULLS);
  EXPECT_EQ(columns[4].sqlType, SQL_VARCHAR);
  // The literal 'xyz' reports its own length, 3, rather than the field size of 254.
  EXPECT_EQ(columns[4].columnSize, 3);
  // A marker has no value yet, so its type is 0 and the column is nullable.
  EXPECT_EQ(columns[5].sqlType, 0);
  EXPECT_EQ(columns[5].nullable, SQL_NULLABLE);
  // The appended sort column.
  EXPECT_STREQ(columns[6].name, "d");
  EXPECT_EQ(columns[6].sqlType, SQL_TIMESTAMP);
  EXPECT_EQ(columns[6].columnNumber, 3);
  // Nineteen is the length of a timestamp written as yyyy-mm-dd hh:mm:ss. The appended column
  // keeps field number 3 of d.
  EXPECT_EQ(columns[6].columnSize, 19);
}

TEST(ParserTest, TableIsOpenedByTheNameTheTextGives) {
  TestSqlStatement statement(ParserColumns());
  // The quoted name keeps its inner space, and the alias m qualifies a.
  ASSERT_EQ(statement.Prepare("SELECT a FROM \"My Table\" m WHERE m.a = 1"), 0);
  EXPECT_EQ(statement.TableName(), "My Table");
  EXPECT_EQ(statement.TableAlias(), "m");
  // openedTables records each table that Prepare opened, so one entry here means the table was
  // opened once.
  EXPECT_EQ(statement.openedTables, std::vector<std::string>{"My Table"});
  // A refused table name opens nothing.
  TestSqlStatement refused(ParserColumns());
  // The statement is refused at the missing table name, before any table is opened.
  EXPECT_EQ(refused.Prepare("DELETE FROM"), -1);
  EXPECT_TRUE(refused.openedTables.empty());
}

}  // namespace
}  // namespace corvalin::odbc::testing
