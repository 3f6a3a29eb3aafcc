// Texts exported through a narrow driver in a character set other than the database's Windows-1252:
// a PostgreSQL database in LATIN1 with client_encoding LATIN1. ISO 8859-1 has every Windows-1252
// character but those of 0x80-0x9F (the euro sign, the curly quotes, ...): such a text is refused naming
// the record, the column and the character, and the table stays as it was; the others arrive as the
// characters they are. An import reads the texts as ISO 8859-1.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "exchange_odbc_support.h"
#include "scratch_odbc.h"

namespace exchange_test {
namespace {

class Latin1ExportTest : public ExchangeOdbcTest {
 protected:
  static constexpr const char* kSource = "pglatin1";

  void SetUp() override {
    ExchangeOdbcTest::SetUp();
    if (OdbcTestSources::SkipWithout(OdbcTestSources::kPostgres)) GTEST_SKIP();
    const OdbcTestSources& sources = OdbcTestSources::Get();
    database_ = sources.PostgresDatabase() + "_latin1";
    ASSERT_EQ(OdbcTestSources::Execute(sources.PostgresAdminConnection(),
                                       {"DROP DATABASE IF EXISTS \"" + database_ + "\"",
                                        "CREATE DATABASE \"" + database_ +
                                            "\" ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"}),
              "");
    made_ = true;
    std::ofstream(ScratchOdbcConfig::Get().SystemFile(), std::ios::app)
        << "[" << kSource << "]\nDriver=PostgreSQL ANSI\nServername=" << sources.PostgresFolder()
        << "\nPort=5432\nDatabase=" << database_ << "\nUsername=" << sources.PostgresUser()
        << "\nPassword=" << sources.PostgresPassword()
        << "\nBoolsAsChar=0\nConnSettings=SET client_encoding TO 'LATIN1'\n\n";
  }
  void TearDown() override {
    if (made_)
      OdbcTestSources::Execute(OdbcTestSources::Get().PostgresAdminConnection(),
                               {"DROP DATABASE IF EXISTS \"" + database_ + "\" WITH (FORCE)"});
    ExchangeOdbcTest::TearDown();
  }
  // How many rows of "Names" pass the condition (texts in it as the server's Unicode escapes).
  static std::string Count(const std::string& where) {
    const auto rows = OdbcTestSources::Query(kSource, "select count(*) from \"Names\" where " + where);
    return rows.empty() || rows[0].empty() ? "none" : rows[0][0];
  }

  std::string database_;
  bool made_ = false;
};

TEST_F(Latin1ExportTest, ACharacterLatin1LacksIsRefusedNamingTheRecordAndColumn) {
  // Windows-1252 texts: "Café ½ ×" has its ISO 8859-1 form; "5 €", "„quoted“" and "dash –" have none.
  const std::string path = PathOf("names.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 40, "Name"}}, {{"Caf\xe9 \xbd \xd7"}});
  OdbcConverter converter;
  ASSERT_EQ(converter.ExportAllColumns(path, kSource, "Names", 0, false), kResultDone) << converter.LastError();
  EXPECT_EQ(Count("\"Name\" = U&'Caf\\00E9 \\00BD \\00D7'"), "1");

  struct Case {
    std::string text;
    std::string shown;  // the character named, UTF-8
    std::string code;
  } cases[] = {
      {"5 \x80", "\xe2\x82\xac", "U+20AC"},
      {"\x84quoted\x93", "\xe2\x80\x9e", "U+201E"},
      {"dash \x96", "\xe2\x80\x93", "U+2013"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string refused = PathOf("refused.pdb");
    MakeDatabase(refused, {{corvalin::kFieldText, 40, "Name"}}, {{"plain"}, {"Caf\xe9"}, {c.text}});
    // Rows added to the table, and a new table: neither is written.
    for (int mode : {1, 0}) {
      SCOPED_TRACE(mode);
      const int result = converter.ExportAllColumns(refused, kSource, mode == 1 ? "Names" : "Fresh", mode, false);
      EXPECT_EQ(result, kResultInsert) << converter.LastError();
      EXPECT_NE(converter.LastError().find("Record 3, column \"Name\": the text holds the character " + c.shown +
                                           " (" + c.code + ")"),
                std::string::npos)
          << converter.LastError();
    }
    EXPECT_EQ(Count("true"), "1");
    EXPECT_EQ(Count("\"Name\" like U&'%\\0080%' or \"Name\" like U&'%\\0084%' or \"Name\" like U&'%\\0096%'"), "0");
    const auto fresh = OdbcTestSources::Query(kSource, "select count(*) from \"Fresh\"");
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0][0].rfind("ERROR: ", 0), 0u) << fresh[0][0];  // no such table
  }
}

// Read back: an ISO 8859-1 text is the characters it is ("Café" whole, never read as UTF-8 where its bytes
// happen to form some: "Ã©" stays two characters); a control character of 0x80-0x9F, which Windows-1252
// has no form for, becomes "?" with the warning that names the row and column.
TEST_F(Latin1ExportTest, AnImportReadsTheTextsAsTheirCharacters) {
  ASSERT_EQ(OdbcTestSources::Execute(kSource, {"create table \"Read\" (\"V\" varchar(20))",
                                               "insert into \"Read\" values (U&'Caf\\00E9')",
                                               "insert into \"Read\" values (U&'\\00C3\\00A9')",
                                               "insert into \"Read\" values (U&'a\\0080b')"}),
            "");
  const std::string path = PathOf("read.pdb");
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("Read", path, kSource, "Read", "", 0), kResultWarning) << converter.LastError();
  EXPECT_NE(converter.LastWarning().find("row 3, column \"V\""), std::string::npos) << converter.LastWarning();
  EXPECT_EQ(AllTexts(path), (std::vector<std::vector<std::string>>{{"Caf\xe9"}, {"\xc3\xa9"}, {"a?b"}}));
}

}  // namespace
}  // namespace exchange_test
