// The merge page against real sources (SQLite, the suite's PostgreSQL server): interactive under the
// offscreen platform with scripted services, and the quiet starts the sync utility makes, as processes.
#include "layout_fixtures.h"
#include "merge_page.h"
#include "other_program.h"
#include "page_test_support.h"
#include "row_texts.h"

using namespace corvalin;
using namespace corvalin::exchange;
using namespace corvalin::exchange::testing_pages;

namespace {

class MergePageTest : public PageTest {
 protected:
  MergePage* Start(const std::string& text) { return StartPage<MergePage>(text); }
};

// Quiet outcomes in the page's order, and a merge of a database made from the table.
TEST_F(MergePageTest, QuietRunShowsNoBox) {
  // An empty table name ends before any connection: no source is needed.
  services_.codes.clear();
  Start("mergeodbc autorun:{true} odbcsource:{nosuchsource} pdbfile:{" + PathOf("m.pdb") + "}");
  EXPECT_EQ(services_.codes, std::vector<int>{kExitNoTable});
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  MakePeople(OdbcTestSources::kSqlite);
  const std::string db = " pdbfile:{" + PathOf("Merged.PDB") + "}";
  // A path without a file passes the page's checks: selected and mapped columns find no fields.
  const std::pair<std::string, int> cases[] = {
      {"odbcsource:{lite} table:{people}", kExitInvalidDatabasePath},
      {"table:{people}" + db, kExitNoDataSource},
      {"mdbname:{" + PathOf("new.mdb") + "} table:{people}" + db, kExitAccessCreateFailed},
      {"odbcsource:{lite} table:{people} exportcolumns:{selected}" + db, kExitNoColumnsSelected},
      {"odbcsource:{lite} table:{people} exportcolumns:{mapped}" + db, kExitNoColumnsMapped},
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    services_.codes.clear();
    Start("mergeodbc autorun:{true} " + text);
    EXPECT_EQ(services_.codes, std::vector<int>{code});
    EXPECT_EQ(services_.TakeFailures().toStdString(), "");
  }
  // A database imported from the table, whose rows have no row headers: the merge could not tell which
  // row is which record and would double both sides; it is refused and changes nothing.
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("merged", PathOf("Merged.PDB"), OdbcTestSources::kSqlite, "people", "", 0), 0);
  const auto imported = ReadFileBytes(PathOf("Merged.PDB"));
  const auto rows = OdbcTestSources::Query(OdbcTestSources::kSqlite, "SELECT COUNT(*) FROM people");
  ASSERT_EQ(rows.size(), 1u);
  const std::string refusedReport = PathOf("refused.err");
  services_.codes.clear();
  Start("mergeodbc autorun:{true} errorfile:{" + refusedReport + "} odbcsource:{lite} table:{people}" + db);
  EXPECT_EQ(services_.codes, std::vector<int>{kExitFailed});
  EXPECT_NE(ReadAll(refusedReport).find("has no row-header columns"), std::string::npos) << ReadAll(refusedReport);
  EXPECT_EQ(ReadFileBytes(PathOf("Merged.PDB")), imported);
  EXPECT_EQ(OdbcTestSources::Query(OdbcTestSources::kSqlite, "SELECT COUNT(*) FROM people"), rows);

  // A path without a file: the merge builds the database from the table and completes.
  const std::string made = PathOf("Made.pdb"), madeReport = PathOf("made.err");
  services_.codes.clear();
  Start("mergeodbc autorun:{true} errorfile:{" + madeReport + "} odbcsource:{lite} table:{people} pdbfile:{" + made + "}");
  EXPECT_EQ(services_.codes, std::vector<int>{kExitDone});
  EXPECT_EQ(ReadAll(madeReport), "Merge Completed.");
  auto built = Open(made);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(std::to_string(built->GetRecordCount()), rows[0][0]);
  EXPECT_STREQ(built->GetName(), "made");

  // A database that uses field 99: the first 98 fields merge, and the warning ends the run with 11.
  const std::string wide = PathOf("wide.pdb"), wideReport = PathOf("wide.err");
  {
    CorvalinPDB db;
    db.SetQuiet(1);
    RowTexts row;
    for (int j = 0; j < 99; ++j) {
      db.Layout().SetFieldType(j, kFieldText);
      db.Layout().SetFieldLength(j, 10);
      EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "F%d", j + 1); });
      row.Allocate(j, 20);
      row.SetText(j, ("v" + std::to_string(j + 1)).c_str());
    }
    ASSERT_EQ(AddRowFromTexts(db, row), 1);
    db.SetFilePath(wide.c_str());
    ASSERT_TRUE(db.Save().ok);
  }
  services_.codes.clear();
  Start("mergeodbc autorun:{true} errorfile:{" + wideReport + "} odbcsource:{lite} table:{wide} pdbfile:{" + wide + "}");
  EXPECT_EQ(services_.codes, std::vector<int>{kExitWarning});
  EXPECT_NE(ReadAll(wideReport).find("more than 98 fields"), std::string::npos) << ReadAll(wideReport);
  const auto wideRows = OdbcTestSources::Query(OdbcTestSources::kSqlite, "SELECT * FROM wide");
  ASSERT_EQ(wideRows.size(), 1u);
  EXPECT_EQ(wideRows[0].size(), 100u);  // the row headers and fields 1-98
  EXPECT_EQ(wideRows[0][99], "v98");
  OdbcTestSources::Execute(OdbcTestSources::kSqlite, {"DROP TABLE wide"});
}

TEST_F(MergePageTest, ListsFilterAndStartingState) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  MakePeople(OdbcTestSources::kSqlite);
  // A database that never took part in a merge.
  const std::string path = PathOf("plain.pdb");
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("plain", path, OdbcTestSources::kSqlite, "people", "", 0), 0);
  MergePage* page = Start("mergeodbc odbcsource:{lite} table:{people} pdbfile:{" + path + "}");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(Child<QRadioButton>(page, "1102")->isChecked());
  EXPECT_FALSE(Child<QPushButton>(page, "1071")->isEnabled());
  EXPECT_EQ(Child<QPushButton>(page, "1100")->text(), QStringLiteral("&Merge"));
  // Filter with a source and a table only; the page's lists stay empty.
  services_.ExpectDialog(QStringLiteral("FilterDialog"), [](QDialog& d) {
    d.findChild<QLineEdit*>(QStringLiteral("1089"))->setText(QStringLiteral("age > 40"));
    static_cast<FilterDialog&>(d).OnOK();
  });
  page->OnFilter();
  EXPECT_EQ(page->whereClause, "age > 40");
  EXPECT_TRUE(page->columnList.empty());
  EXPECT_TRUE(page->toList.empty());
  // Select Columns lists the row-header fields first.
  Child<QRadioButton>(page, "1103")->click();
  services_.ExpectDialog(QStringLiteral("SelectColumnsDialog"), [](QDialog& d) {
    static_cast<SelectColumnsDialog&>(d).OnOK();
  });
  Child<QPushButton>(page, "1071")->click();
  ASSERT_GE(page->columnList.size(), 3u);
  EXPECT_EQ(page->columnList[0]->name, "rhdrid_");
  EXPECT_EQ(page->columnList[1]->name, "rhdrinfo_");
  EXPECT_EQ(page->columnList[2]->name, "name");
  // Filter without a table.
  Child<QComboBox>(page, "1076")->setEditText(QString());
  services_.ExpectBox(QStringLiteral("No Table Selected"), QStringLiteral("Please select a table."));
  page->OnFilter();
}

class SyncStart : public MergePageTest, public ::testing::WithParamInterface<std::string> {};

// The two starts of the sync utility: quiet with an ".opt" copy of the save file, and the settings dialog.
TEST_P(SyncStart, QuietAndSettingsDialog) {
  const std::string source = GetParam();
  if (OdbcTestSources::SkipWithout(source)) GTEST_SKIP();
  MakePeople(source);
  const std::string db = PathOf("synced.pdb");
  const std::string save = PathOf("sync.cvx");
  const std::string lines = "mergeodbc pdbfile:{" + db + "} odbcsource:{" + source + "} table:{people}\r\n";
  WriteAll(save, lines);
  // No database yet: the merge builds it from the table.
  WriteAll(save + ".opt", "errorfile:{" + save + ".err} " + lines);
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 120 '" +
                              std::string(CVXODBC_PROGRAM) + "' 'saveFile:{" + save +
                              ".opt} autorun:{true} ' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  EXPECT_EQ(ReadAll(save + ".err"), "Merge Completed.");
  auto merged = Open(db);
  ASSERT_NE(merged, nullptr);
  // Both sides hold the same rows after a two-way merge.
  const auto rows = OdbcTestSources::Query(source, "SELECT COUNT(*) FROM people");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::to_string(merged->GetRecordCount()), rows[0][0]);
  merged.reset();
  // The settings dialog: the merge page with that database; Save writes the settings back and ends.
  MergePage* page = Start("saveFile:{" + save + "}  optionsDialog:{true}");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Child<QLineEdit>(page, "1000")->text().toStdString(), db);
  EXPECT_EQ(Child<QPushButton>(page, "1100")->text(), QStringLiteral("&Save"));
  Child<QRadioButton>(page, "1104")->click();
  page->OnMerge();
  EXPECT_EQ(ReadAll(save), "mergeodbc pdbfile:{" + db +
                               "} table:{people} odbcsource:{" + source + "} exportcolumns:{mapped} usefilters:{false}\r\n");
  EXPECT_FALSE(main_->isVisible());
}

// The sync utility's quiet start while another program asks for a stop (the server signals it at row 11
// of the table and waits until the value is written): exit 5, the stopped text in the error file, the
// database file as it was.
TEST_F(MergePageTest, SyncStartStoppedByAnotherProgram) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kPostgres)) GTEST_SKIP();
  const std::string pg = OdbcTestSources::kPostgres;
  const std::string db = PathOf("stopped.pdb");
  const std::string table = "kept" + std::to_string(::getpid()), view = "watch" + std::to_string(::getpid());
  std::vector<std::string> statements = {"DROP TABLE IF EXISTS " + table, "CREATE TABLE " + table + " (k INTEGER, v INTEGER)"};
  for (int k = 1; k <= 30; ++k)
    statements.push_back("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " + std::to_string(k) + ")");
  ASSERT_EQ(OdbcTestSources::Execute(pg, statements), "");
  OdbcConverter converter;
  ASSERT_EQ(converter.MergeAllColumns("stopped", db, pg, table, false, ""), 0) << converter.LastError();
  const std::string registry = (folder_ / "registry").string();
  exchange_test::OtherProgram other(folder_, registry, STOP_HELPER_PROGRAM);
  ASSERT_EQ(OdbcTestSources::Execute(pg, {other.SignalFunction(11),
                                          "CREATE VIEW " + view + " AS SELECT rhdrid_, rhdrinfo_, k, other_program(k) AS v "
                                          "FROM " + table + " ORDER BY k"}),
            "");
  const std::string save = PathOf("stop.cvx");
  const std::string lines = "mergeodbc pdbfile:{" + db + "} odbcsource:{pgcursor} table:{" + view + "}\r\n";
  WriteAll(save, lines);
  WriteAll(save + ".opt", "errorfile:{" + save + ".err} " + lines);
  const auto before = ReadAll(db);
  other.Start("yes");
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 120 '" +
                              std::string(CVXODBC_PROGRAM) + "' 'saveFile:{" + save +
                              ".opt} autorun:{true} ' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(other.Finish(), 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, kExitFailed);
  EXPECT_NE(ReadAll(save + ".err").find(kStoppedText), std::string::npos) << ReadAll(save + ".err");
  EXPECT_EQ(ReadAll(db), before);
  OdbcTestSources::Execute(pg, {"DROP VIEW " + view, "DROP TABLE " + table});
}

INSTANTIATE_TEST_SUITE_P(Sources, SyncStart,
                         ::testing::Values(std::string(OdbcTestSources::kSqlite), std::string(OdbcTestSources::kPostgres)));

}  // namespace
