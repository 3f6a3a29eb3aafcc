// The merge page against real sources (SQLite, the suite's PostgreSQL server): interactive under the
// offscreen platform with scripted services, and the quiet starts the sync utility makes, as processes.
#include "merge_page.h"
#include "page_test_support.h"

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
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("merged", PathOf("Merged.PDB"), OdbcTestSources::kSqlite, "people", "", 0), 0);
  services_.codes.clear();
  Start("mergeodbc autorun:{true} odbcsource:{lite} table:{people}" + db);
  EXPECT_EQ(services_.codes, std::vector<int>{kExitDone});
  auto merged = Open(PathOf("Merged.PDB"));
  ASSERT_NE(merged, nullptr);
  // Both sides hold the same rows after a two-way merge.
  const auto rows = OdbcTestSources::Query(OdbcTestSources::kSqlite, "SELECT COUNT(*) FROM people");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::to_string(merged->GetRecordCount()), rows[0][0]);
}

TEST_F(MergePageTest, ListsFilterAndStartingState) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  MakePeople(OdbcTestSources::kSqlite);
  // A database that never took part in a merge.
  const std::string path = PathOf("plain.pdb");
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("plain", path, OdbcTestSources::kSqlite, "people", "", 0), 0);
  MergePage* page = Start("mergeodbc odbcsource:{lite} table:{people} exportcolumns:{whatever} pdbfile:{" + path + "}");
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
  OdbcConverter converter;
  ASSERT_EQ(converter.ImportAllColumns("synced", db, source, "people", "", 0), 0);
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

INSTANTIATE_TEST_SUITE_P(Sources, SyncStart,
                         ::testing::Values(std::string(OdbcTestSources::kSqlite), std::string(OdbcTestSources::kPostgres)));

}  // namespace
