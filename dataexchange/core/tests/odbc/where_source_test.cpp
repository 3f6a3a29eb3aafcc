// Where clauses against the real sources: what is no condition is refused before any connection, and a
// condition gives the same rows on every source, whatever its texts hold.
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "exchange_odbc_support.h"

namespace exchange_test {
namespace {

class WhereSourceTest : public ExchangeOdbcTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ExchangeOdbcTest::SetUp();
    if (OdbcTestSources::SkipWithout(GetParam())) GTEST_SKIP();
    table_ = "Where" + std::to_string(::getpid());
    // Name, Amount, Price, Region, Day, At; Cy has no region.
    const std::vector<std::vector<std::string>> rows = {
        {"Ann", "150", "12.50", "West", "2001-02-03", "09:30:00"},
        {"Bob", "50", "3.25", "East", "2000-12-31", "13:15:00"},
        {"O'Hara", "100", "100.00", "West", "2001-01-01", "13:00:00"},
        {"Back\\slash", "-5", "0.50", "North", "1999-06-30", "23:59:59"},
        {"Cy", "7", "7.00", "", "2002-02-02", "00:00:01"},
    };
    if (Cvl()) {
      MakeDatabase((OdbcTestSources::Get().CorvalinFolder() / (table_ + ".pdb")).string(),
                   {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldInteger, 0, "Amount"},
                    {corvalin::kFieldFloat, 2, "Price"}, {corvalin::kFieldText, 10, "Region"},
                    {corvalin::kFieldDate, 0, "Day"}, {corvalin::kFieldTime, 0, "At"}},
                   rows);
      return;
    }
    std::vector<std::string> statements = {
        "drop table if exists " + Q(table_),
        "create table " + Q(table_) +
            " (\"Name\" varchar(20), \"Amount\" integer, \"Price\" numeric(10,2), \"Region\" varchar(10), \"Day\" date, "
            "\"At\" time)"};
    for (const auto& r : rows) {
      std::string name;
      for (char c : r[0]) name += c == '\'' ? std::string("''") : std::string(1, c);
      // The texts as every setting of the server reads them (a backslash doubled where it escapes).
      const std::string literal = GetParam() == OdbcTestSources::kPostgresOldStrings ? "E'" : "'";
      std::string escaped;
      for (char c : name) escaped += c == '\\' && literal == "E'" ? std::string("\\\\") : std::string(1, c);
      statements.push_back("insert into " + Q(table_) + " values (" + literal + escaped + "', " + r[1] + ", " + r[2] +
                           ", " + (r[3].empty() ? std::string("NULL") : "'" + r[3] + "'") + ", '" + r[4] + "', '" +
                           r[5] + "')");
    }
    ASSERT_EQ(OdbcTestSources::Execute(GetParam(), statements), "");
    if (GetParam() == OdbcTestSources::kPostgresOldStrings)
      ASSERT_EQ(OdbcTestSources::Query(GetParam(), "show standard_conforming_strings"),
                (std::vector<std::vector<std::string>>{{"off"}}));
  }
  void TearDown() override {
    if (!table_.empty() && !Cvl()) OdbcTestSources::Execute(GetParam(), {"drop table if exists " + Q(table_)});
    ExchangeOdbcTest::TearDown();
  }

  bool Cvl() const { return GetParam() == OdbcTestSources::kCorvalin; }
  static std::string Q(const std::string& name) { return "\"" + name + "\""; }

  // The names of the records an import with the clause made, sorted.
  std::vector<std::string> ImportedNames(OdbcConverter& converter, const std::string& clause, int* result) {
    const std::string path = PathOf("imported.pdb");
    std::filesystem::remove(path);
    *result = converter.ImportAllColumns("imported", path, GetParam(), table_, clause, 0);
    std::vector<std::string> names;
    auto db = OpenDatabase(path);
    if (!db) return names;
    int field = -1;
    for (int j = 0; j < corvalin::kFieldCount; ++j)
      if (std::string(db->GetInfo().fields[j].name) == "Name") field = j;
    for (uint32_t i = 0; i < db->GetRecordCount() && field >= 0; ++i) names.push_back(FieldText(*db, i, field));
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string table_;
};

// What the filter dialog's examples and users write gives the same rows on every source; texts with
// quotes and backslashes are values on every source and every setting of it.
TEST_P(WhereSourceTest, PlainConditionsGiveTheSameRowsEverywhere) {
  struct Case {
    std::string clause;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"", {"Ann", "Back\\slash", "Bob", "Cy", "O'Hara"}},
      {"\"Amount\" > 100 AND \"Region\" = 'West'", {"Ann"}},
      {"\"Amount\" = 100", {"O'Hara"}},
      {"\"Price\" <> 12.5", {"Back\\slash", "Bob", "Cy", "O'Hara"}},
      {"\"Price\" >= 100.00 or \"Price\" < .6", {"Back\\slash", "O'Hara"}},
      {"\"Name\" = 'O''Hara'", {"O'Hara"}},
      {"\"Name\" = 'Back\\slash'", {"Back\\slash"}},
      {"\"Day\" >= '2001-01-01'", {"Ann", "Cy", "O'Hara"}},
      {"\"At\" < '13:00:00'", {"Ann", "Cy"}},
      {"amount between 0 and 100 or region is null", {"Bob", "Cy", "O'Hara"}},
      {"region in ('East', 'North')", {"Back\\slash", "Bob"}},
      // A Corvalin Text field holds no NULL: odbccvl reads Cy's empty Region as the text '' (as it fetches
      // it), which IS NOT NULL selects; the other sources keep NULL there.
      {"not (region = 'West') and region is not null",
       GetParam() == OdbcTestSources::kCorvalin ? std::vector<std::string>{"Back\\slash", "Bob", "Cy"}
                                                : std::vector<std::string>{"Back\\slash", "Bob"}},
      {"\"Amount\" < -1", {"Back\\slash"}},
      {"\"Name\" = 'x'' or ''1''=''1'", {}},
  };
  OdbcConverter converter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clause);
    int result = -1;
    EXPECT_EQ(ImportedNames(converter, c.clause, &result), c.names) << converter.LastError();
    EXPECT_EQ(result, 0) << converter.LastError();
  }
  // LIKE where the source has it; our driver has none, and says so before anything is read.
  int result = -1;
  const auto liked = ImportedNames(converter, "\"Name\" like 'A%' or \"Name\" like 'Bo_'", &result);
  if (Cvl()) {
    EXPECT_EQ(result, kResultFailed);
    EXPECT_NE(converter.LastError().find("cannot compare with LIKE"), std::string::npos) << converter.LastError();
  } else {
    EXPECT_EQ(liked, (std::vector<std::string>{"Ann", "Bob"})) << converter.LastError();
  }
  // A name that is no column of the table (also what some sources would read as a value of their own)
  // is refused once the table's columns are known, before any row is read.
  for (const char* clause : {"user = 'corvalin'", "current_date > '2000-01-01'", "rowid > 0", "\"name\" = 'Ann'"}) {
    SCOPED_TRACE(clause);
    EXPECT_TRUE(ImportedNames(converter, clause, &result).empty());
    EXPECT_EQ(result, kResultFailed);
    EXPECT_NE(converter.LastError().find("is no column of the table"), std::string::npos) << converter.LastError();
    EXPECT_FALSE(std::filesystem::exists(PathOf("imported.pdb")));
  }
}

// Code in a where clause is refused before any connection, on imports and merges, naming what was
// refused; the table it would drop and the database stay as they were.
TEST_P(WhereSourceTest, CodeIsRefusedBeforeAnyConnection) {
  const std::string victim = "Victim" + std::to_string(::getpid());
  if (!Cvl()) ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"drop table if exists " + Q(victim),
                                                               "create table " + Q(victim) + " (x int)",
                                                               "insert into " + Q(victim) + " values (1)"}),
                        "");
  const std::string path = PathOf("mine.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}, {corvalin::kFieldText, 10, "Region"}}, {{"Ann", "West"}});
  const auto file = ReadFileBytes(path);
  const std::string v = Q(victim);
  const std::vector<std::string> hostile = {
      "load_extension('/some/path/x.so') is null",
      "1=0 union select 'x', 42",
      "1=1 order by 1 limit 1",
      "pg_terminate_backend(1) = true",
      "pg_sleep(600) is null",
      "\"Region\" IN (SELECT '\\'' AS \"\\\") ; commit ; drop table " + victim + " ; --'\\\"\")",
      "\"Region\" IN (SELECT '\\'' AS \"\\\") ; commit ; drop table " + v + " ; --'\\\"\")",
      "\"Name\" in (with recursive r(n) as (select 1 union all select n + 1 from r) select n from r)",
      "[Name] = 'Ann'",
      "`Name` = 'Ann'",
      "1=1; drop table " + v,
      "1=1 -- x",
      "1=1 /* x */",
      "\"Name\" = 'Ann'\n; drop table " + v,
      "\"Name\" = $q$Ann$q$",
      "\"Name\" = E'\\''; drop table " + v + "; --'",
      "\"Name\" = 'A' || 'nn'",
      "\"Name\" = (select \"x\" from " + v + ")",
      "\"Name\" = ?",
      "exists (select 1)",
      "\"Name\" = 'Ann' collate nocase",
  };
  for (const std::string& clause : hostile) {
    SCOPED_TRACE(clause);
    {
      OdbcConverter converter;
      EXPECT_EQ(converter.ImportAllColumns("imported", PathOf("imported.pdb"), GetParam(), table_, clause, 0),
                kResultFailed);
      EXPECT_EQ(converter.LastError().rfind("The where clause must be one condition", 0), 0u) << converter.LastError();
      EXPECT_NE(converter.LastError().find("). Nothing was run."), std::string::npos) << converter.LastError();
      EXPECT_EQ(converter.Source(), "");  // no connection was made
    }
    {
      OdbcConverter converter;
      EXPECT_EQ(converter.MergeAllColumns("mine", path, GetParam(), table_, false, clause), kResultMergeFailed);
      EXPECT_EQ(converter.LastError().rfind("The where clause must be one condition", 0), 0u) << converter.LastError();
      EXPECT_EQ(converter.Source(), "");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(PathOf("imported.pdb")));
  EXPECT_EQ(ReadFileBytes(path), file);
  if (!Cvl()) {
    EXPECT_EQ(OdbcTestSources::Query(GetParam(), "select x from " + v), (std::vector<std::vector<std::string>>{{"1"}}));
    OdbcTestSources::Execute(GetParam(), {"drop table " + v});
  }
}

// A read that takes longer than the limit is stopped by the source and fails the run, saying so: here a
// view whose rows take a minute, read with a limit of one second (the bound on the run's time is far from
// both: a busy machine does not reach it, a read that is not stopped does).
TEST_P(WhereSourceTest, AReadLongerThanTheLimitFails) {
  if (GetParam() != OdbcTestSources::kPostgres) GTEST_SKIP() << "a slow view is PostgreSQL's here";
  const std::string slow = "Slow" + std::to_string(::getpid());
  ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"create view " + Q(slow) + " as select t.* from " + Q(table_) +
                                                      " t, (select pg_sleep(60)) s"}),
            "");
  OdbcConverter converter;
  converter.SetReadTimeLimit(1);
  for (const char* clause : {"", "\"Amount\" > 0"}) {
    SCOPED_TRACE(clause);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(converter.ImportAllColumns("imported", PathOf("imported.pdb"), GetParam(), slow, clause, 0), kResultFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(50));
    EXPECT_NE(converter.LastError().find("took longer than 1 second"), std::string::npos) << converter.LastError();
    EXPECT_FALSE(std::filesystem::exists(PathOf("imported.pdb")));
  }
  // The server stopped the read: nothing of it runs on.
  EXPECT_EQ(OdbcTestSources::Query(GetParam(), "select count(*) from pg_stat_activity where query like '%pg_sleep(60)%' "
                                               "and state = 'active' and pid <> pg_backend_pid()"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  converter.SetReadTimeLimit(OdbcConverter::kReadTimeLimitSeconds);
  int result = -1;
  EXPECT_EQ(ImportedNames(converter, "\"Amount\" = 100", &result), std::vector<std::string>{"O'Hara"});
  OdbcTestSources::Execute(GetParam(), {"drop view " + Q(slow)});
}

// The texts of a condition are parameters of the statement: an IN list as long as the source takes
// reads its rows; one text more is refused once the source is known, and a list longer than any source
// takes before connecting, in the import and the merge alike (PostgreSQL's driver writes past its array
// of parameters from number 32,768 on, and its client loses the connection beyond 7,498). A clause that
// compares two quoted names is a condition like any other.
TEST_P(WhereSourceTest, InListsWithinWhatTheSourceTakes) {
  if (Cvl()) GTEST_SKIP() << "odbccvl reads no IN";
  const size_t most = GetParam() == OdbcTestSources::kSqlite ? 32766 : 7498;
  const auto list = [](size_t n) {
    std::string clause = "\"Name\" in ('Ann'";
    for (size_t k = 1; k < n; ++k) clause += ", 'x" + std::to_string(k) + "'";
    return clause + ")";
  };
  OdbcConverter converter;
  int result = -1;
  EXPECT_EQ(ImportedNames(converter, list(most), &result), std::vector<std::string>{"Ann"});
  EXPECT_EQ(result, kResultDone) << converter.LastError();
  EXPECT_EQ(ImportedNames(converter, "\"Amount\" = \"Amount\"", &result).size(), 5u);
  const std::string path = PathOf("mine.pdb");
  MakeDatabase(path, {{corvalin::kFieldText, 20, "Name"}}, {{"Ann"}});
  const auto file = ReadFileBytes(path);
  std::filesystem::remove(PathOf("imported.pdb"));
  for (const size_t n : {most + 1, kWhereTextLimit + 1, size_t{65535}}) {
    SCOPED_TRACE(n);
    const bool anySource = n > kWhereTextLimit;
    OdbcConverter importer, merger;
    EXPECT_EQ(importer.ImportAllColumns("imported", PathOf("imported.pdb"), GetParam(), table_, list(n), 0),
              kResultFailed);
    // A merge with a database it builds from the table.
    EXPECT_NE(merger.MergeAllColumns("fresh", PathOf("fresh.pdb"), GetParam(), table_, false, list(n)), kResultDone);
    EXPECT_FALSE(std::filesystem::exists(PathOf("fresh.pdb")));
    for (const OdbcConverter* c : {&importer, &merger}) {
      const std::string& error = c->LastError();
      if (anySource) {
        EXPECT_NE(error.find("it holds more than 32766 texts, more than a data source takes in one statement"),
                  std::string::npos) << error.substr(0, 300);
        EXPECT_EQ(c->Source(), "");  // no connection was made
      } else {
        EXPECT_NE(error.find("it holds " + std::to_string(n) + " texts, and the data source " + GetParam() +
                             " takes at most " + std::to_string(most) + " parameters in one statement. Nothing was run."),
                  std::string::npos) << (c == &merger ? "merge: " : "import: ") << error.substr(0, 300);
      }
    }
    EXPECT_FALSE(std::filesystem::exists(PathOf("imported.pdb")));
    EXPECT_EQ(ReadFileBytes(path), file);
  }
}

// A text whose character the source's texts cannot carry (its client encoding is Windows-1252) is
// refused naming the character, never sent as "?"; a source of UTF-8 texts compares it as it is.
TEST_P(WhereSourceTest, ATextTheSourceCannotCarryIsRefused) {
  if (Cvl()) GTEST_SKIP() << "odbccvl's texts are the database's own";
  if (GetParam() != OdbcTestSources::kSqlite)
    ASSERT_EQ(OdbcTestSources::Execute(GetParam(), {"insert into " + Q(table_) + " (\"Name\") values ('?')"}), "");
  OdbcConverter converter;
  int result = -1;
  const auto names = ImportedNames(converter, "\"Name\" = '\xce\xa9' or \"Name\" = 'Ann'", &result);
  if (GetParam() != OdbcTestSources::kPostgres) {
    EXPECT_EQ(result, kResultDone) << converter.LastError();
    EXPECT_EQ(names, std::vector<std::string>{"Ann"});
    return;
  }
  EXPECT_EQ(result, kResultFailed);
  EXPECT_NE(converter.LastError().find("the text '\xce\xa9' holds \"\xce\xa9\" (U+03A9), a character that the texts "
                                       "sent to the data source " + GetParam() + " (Windows-1252) cannot carry. Nothing was run."),
            std::string::npos)
      << converter.LastError();
  EXPECT_FALSE(std::filesystem::exists(PathOf("imported.pdb")));
}

INSTANTIATE_TEST_SUITE_P(Sources, WhereSourceTest,
                         ::testing::Values(OdbcTestSources::kSqlite, OdbcTestSources::kPostgres,
                                           OdbcTestSources::kPostgresOldStrings, OdbcTestSources::kCorvalin),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace exchange_test
