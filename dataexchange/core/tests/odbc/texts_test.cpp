// One table of texts through the exchange tool, both ways, with SQLite and PostgreSQL as they come: no
// encoding setting ("lite", "pgutf8"), the wide driver ("pgwide"), and a source told Windows-1252 through
// ConnSettings ("pg"). Each row says what must arrive: the database keeps Windows-1252, so a character it
// has no form for becomes "?", counted and listed (row and column) in the run's warning, and the import
// goes on; the source keeps the true characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "crossing_texts.h"
#include "exchange_odbc_support.h"

namespace exchange_test {
namespace {

const std::vector<CrossingText>& Texts() { return CrossingTexts(); }

class TextsTest : public ExchangeOdbcTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ExchangeOdbcTest::SetUp();
    if (OdbcTestSources::SkipWithout(GetParam())) GTEST_SKIP();
  }
  // The source's statements run through a source that takes UTF-8 (the test's own, not the tool's).
  std::string UnicodeSource() const {
    return GetParam() == OdbcTestSources::kSqlite ? GetParam() : std::string(OdbcTestSources::kPostgresUtf8);
  }
  static std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }
};

// A table that another program wrote in UTF-8 imports with the true characters, in its values and its
// column names; the ones Windows-1252 has none for become "?", and the run says how many and where.
TEST_P(TextsTest, AUtf8TableImports) {
  const std::string text = GetParam() == OdbcTestSources::kSqlite ? "text" : "varchar(2000)";
  // The text column's name is one of the texts too.
  std::vector<std::string> statements = {"create table \"Texts\" (\"Row\" integer, \"Gr\xc3\xb6\xc3\x9f" "e\" " + text + ")"};
  for (size_t k = 0; k < Texts().size(); ++k)
    statements.push_back("insert into \"Texts\" values (" + std::to_string(k + 1) + ", " + Quoted(Texts()[k].utf8) + ")");
  ASSERT_EQ(OdbcTestSources::Execute(UnicodeSource(), statements), "");

  const std::string path = PathOf("texts.pdb");
  OdbcConverter converter;
  const int result = converter.ImportAllColumns("Texts", path, GetParam(), "Texts", "", 0);
  if (GetParam() == OdbcTestSources::kPostgres) {
    // Told Windows-1252, the server itself refuses the characters that code page lacks.
    EXPECT_EQ(result, kResultFailed) << converter.LastError();
    return;
  }
  ASSERT_EQ(result, kResultWarning) << converter.LastError();
  auto db = OpenDatabase(path);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->GetRecordCount(), Texts().size());
  EXPECT_STREQ(db->GetInfo().fields[1].name, "Gr\xf6\xdf" "e");
  size_t replaced = 0;
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
    const size_t k = static_cast<size_t>(std::stoi(FieldText(*db, i, 0))) - 1;
    SCOPED_TRACE(Texts()[k].label);
    const std::string body = FieldText(*db, i, 1);
    // The long text goes into a Note, which keeps the most it holds (a run's warning says it was cut).
    if (Texts()[k].cp1252.size() > 1000) {
      EXPECT_GE(body.size(), 1990u);
      EXPECT_TRUE(body == Texts()[k].cp1252.substr(0, body.size()));
    } else {
      EXPECT_EQ(body, Texts()[k].cp1252);
    }
    replaced += Texts()[k].replaced;
    if (Texts()[k].replaced) {
      EXPECT_NE(converter.LastWarning().find("row " + std::to_string(i + 1) + ", column \"Gr\xc3\xb6\xc3\x9f" "e\""),
                std::string::npos)
          << converter.LastWarning();
    }
  }
  EXPECT_NE(converter.LastWarning().find(std::to_string(replaced) + " characters have no Windows-1252 form"),
            std::string::npos)
      << converter.LastWarning();
}

// An export stores the true characters: the source gives back UTF-8, and an import of the table gives
// back the database's texts.
TEST_P(TextsTest, AnExportStoresTheTrueCharacters) {
  std::vector<std::vector<std::string>> rows;
  for (size_t k = 0; k < Texts().size(); ++k)
    if (Texts()[k].replaced == 0) rows.push_back({std::to_string(k + 1), Texts()[k].cp1252.substr(0, 1999)});
  const std::string path = PathOf("out.pdb"), copy = PathOf("back.pdb");
  MakeDatabase(path, {{corvalin::kFieldInteger, 0, "Row"}, {corvalin::kFieldNote, 0, "Body"}}, rows);
  MakeDatabase(copy, {{corvalin::kFieldInteger, 0, "Row"}, {corvalin::kFieldNote, 0, "Body"}});
  OdbcConverter converter;
  ASSERT_EQ(converter.ExportAllColumns(path, GetParam(), "Out", 0, false), 0) << converter.LastError();

  const auto stored = OdbcTestSources::Query(UnicodeSource(), "select \"Row\", \"Body\" from \"Out\" order by \"Row\"");
  ASSERT_EQ(stored.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    const size_t k = static_cast<size_t>(std::stoi(stored[r][0])) - 1;
    SCOPED_TRACE(Texts()[k].label);
    const std::string expected = Texts()[k].utf8.empty() ? "" : corvalin::Cp1252ToUtf8(Texts()[k].cp1252.substr(0, 1999));
    EXPECT_TRUE(stored[r][1] == expected || (expected.empty() && stored[r][1] == "<NULL>")) << stored[r][1];
  }

  ASSERT_EQ(converter.ImportAllColumns("Out", copy, GetParam(), "Out", "", 2), 0) << converter.LastError();
  EXPECT_EQ(AllTexts(copy), AllTexts(path));
}

// Old SQLite tables hold what earlier exports wrote: Windows-1252 bytes in columns SQLite calls text,
// which are no UTF-8. A value that is no UTF-8 is read as the Windows-1252 bytes it is (never dropped),
// beside values of the same table that are UTF-8; a value that is UTF-8 but holds characters without a
// Windows-1252 form is counted and named as before.
class OldSqliteTexts : public ExchangeOdbcTest {};

TEST_F(OldSqliteTexts, Windows1252BytesArriveAsTheyAre) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::string lite = OdbcTestSources::kSqlite;
  struct Row {
    const char* hex;       // the bytes the table holds
    std::string expected;  // what the database keeps (Windows-1252)
  } rows[] = {
      {"80209371756F7465649420636166E9", "\x80 \x93quoted\x94 caf\xe9"},  // Windows-1252: € “quoted” café
      {"636166C3A920E282AC", "caf\xe9 \x80"},                              // UTF-8: café €
      {"547363686CFCDF2099", "Tschl\xfc\xdf \x99"},                        // Windows-1252: Tschlüß ™
      {"CEA9", "?"},                                                       // UTF-8: Ω, no Windows-1252 form
      {"", ""},
  };
  std::vector<std::string> statements = {"drop table if exists \"Old\"",
                                         "create table \"Old\" (\"Row\" integer, \"Body\" text, \"Memo\" varchar(20))"};
  for (size_t k = 0; k < std::size(rows); ++k)
    statements.push_back("insert into \"Old\" values (" + std::to_string(k + 1) + ", cast(X'" + rows[k].hex +
                         "' as text), cast(X'" + rows[k].hex + "' as text))");
  ASSERT_EQ(OdbcTestSources::Execute(lite, statements), "");

  const std::string path = PathOf("old.pdb");
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("Old", path, lite, "Old", "", 0), kResultWarning) << converter.LastError();
  auto db = OpenDatabase(path);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->GetRecordCount(), std::size(rows));
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
    const size_t k = static_cast<size_t>(std::stoi(FieldText(*db, i, 0))) - 1;
    SCOPED_TRACE(rows[k].hex);
    EXPECT_EQ(FieldText(*db, i, 1), rows[k].expected);
    EXPECT_EQ(FieldText(*db, i, 2), rows[k].expected);
  }
  // The one character without a Windows-1252 form is counted and named; the Windows-1252 rows are not.
  const std::string& warning = converter.LastWarning();
  EXPECT_NE(warning.find("2 characters have no Windows-1252 form"), std::string::npos) << warning;
  EXPECT_NE(warning.find("row 4, column \"Body\""), std::string::npos) << warning;
  EXPECT_EQ(warning.find("row 1,"), std::string::npos) << warning;
  EXPECT_EQ(warning.find("row 3,"), std::string::npos) << warning;
  OdbcTestSources::Execute(lite, {"drop table \"Old\""});
}

// A text longer than the buffer its column's described size makes (three characters beyond U+FFFF in a
// varchar(3), six UTF-16 units, read as wide characters) is read whole, also in a row of a block, and
// arrives as a text of that many characters: none is cut away.
TEST_P(TextsTest, ATextLongerThanItsDescribedSizeArrivesWhole) {
  if (GetParam() == OdbcTestSources::kPostgres) GTEST_SKIP() << "Windows-1252 has none of these characters";
  const std::string smile = "\xf0\x9f\x98\x80";  // U+1F600
  ASSERT_EQ(OdbcTestSources::Execute(UnicodeSource(), {"drop table if exists \"Short\"",
                                                      "create table \"Short\" (\"N\" integer, \"V\" varchar(3))",
                                                      "insert into \"Short\" values (1, 'ab')",
                                                      "insert into \"Short\" values (2, " + Quoted(smile + smile + smile) + ")",
                                                      "insert into \"Short\" values (3, " + Quoted("\xc3\xa9" + smile + "x") + ")",
                                                      "insert into \"Short\" values (4, NULL)"}),
            "");
  const std::string path = PathOf("short.pdb");
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("Short", path, GetParam(), "Short", "", 0), kResultWarning) << converter.LastError();
  EXPECT_EQ(AllTexts(path), (std::vector<std::vector<std::string>>{{"1", "ab"}, {"2", "???"}, {"3", "\xe9?x"}, {"4", ""}}));
  EXPECT_EQ(converter.LastWarning(),
            "4 characters have no Windows-1252 form and became \"?\" in the database: row 2, column \"V\" (U+1F600 "
            "and others); row 3, column \"V\" (U+1F600). The other rows and values were saved.");
}

INSTANTIATE_TEST_SUITE_P(Sources, TextsTest,
                         ::testing::Values(std::string(OdbcTestSources::kSqlite), std::string(OdbcTestSources::kPostgres),
                                           std::string(OdbcTestSources::kPostgresUtf8),
                                           std::string(OdbcTestSources::kPostgresWide)),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace exchange_test
