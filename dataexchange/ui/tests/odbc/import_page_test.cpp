// The import page against real sources (SQLite, the suite's PostgreSQL server): interactive under the
// offscreen platform with scripted services, and quiet runs of the program as processes.
#include "import_page.h"
#include "page_test_support.h"
#include "layout_fixtures.h"

using namespace corvalin;
using namespace corvalin::exchange;
using namespace corvalin::exchange::testing_pages;

namespace {

// Fixture for the import page; Start builds a page from a settings text through PageTest's
// StartPage and may return null, which each test asserts against.
class ImportPageTest : public PageTest {
 protected:
  ImportPage* Start(const std::string& text) { return StartPage<ImportPage>(text); }
};

// Parameterized by data source name, instantiated below for SQLite and PostgreSQL.
class ImportFromSource : public ImportPageTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ImportFromSource, SelectedThenMappedColumns) {
  const std::string source = GetParam();
  if (OdbcTestSources::SkipWithout(source)) GTEST_SKIP();
  // MakePeople gives the source a people table with the two records Ada and Bo that the checks
  // below read back.
  MakePeople(source);
  ImportPage* page = Start("odbctopdb");
  ASSERT_NE(page, nullptr);
  // Choosing the source and calling its handler fills the table box 1062, from which people is
  // then chosen.
  Choose(Child<QComboBox>(page, "1061"), source);
  page->OnDataSourceChosen();
  Choose(Child<QComboBox>(page, "1062"), "people");
  page->OnTableChanged();
  // The file name is in mixed case; the database made from it is named people in lower case, as
  // NewDatabaseName gives.
  const std::string path = PathOf("People.PDB");
  Child<QLineEdit>(page, "1000")->setText(QString::fromStdString(path));
  page->OnDatabasePathChanged();
  // 1056 is selected columns: it enables Select Columns 1071 and disables Map 1049.
  Child<QRadioButton>(page, "1056")->click();
  EXPECT_TRUE(Child<QPushButton>(page, "1071")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(page, "1049")->isEnabled());
  services_.ExpectDialog(QStringLiteral("SelectColumnsDialog"), [](QDialog& d) {
    // Only name and age are picked, so the new database has two fields, name then age.
    SelectRows(d, "1011", {QStringLiteral("name"), QStringLiteral("age")});
    static_cast<SelectColumnsDialog&>(d).OnOK();
  });
  Child<QPushButton>(page, "1071")->click();
  services_.ExpectBox(QStringLiteral("ODBC To Corvalin"), QStringLiteral("Import From ODBC Database Completed."));
  EXPECT_EQ(page->OnImport(), 0);
  {
    auto db = Open(path);
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(db->GetName(), "people");
    ASSERT_EQ(db->GetRecordCount(), 2u);
    EXPECT_EQ(Text(*db, 0, 0), "Ada");
    // Text takes record then field: record 1, field 1 is Bo's age, 41, because age is the second
    // imported field.
    EXPECT_EQ(Text(*db, 1, 1), "41");
  }
  // Mapped: the city column into the database's first field, appended.
  Child<QRadioButton>(page, "1025")->click();
  Child<QRadioButton>(page, "1057")->click();
  services_.ExpectDialog(QStringLiteral("MapColumnsDialog"), [](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Map ODBC Columns to Corvalin Columns"));
    SelectRows(d, "1044", {QStringLiteral("city")});
    SelectRows(d, "1045", {QStringLiteral("name")});
    auto& map = static_cast<MapColumnsDialog&>(d);
    map.OnMap();
    map.OnOK();
  });
  Child<QPushButton>(page, "1049")->click();
  services_.ExpectBox(QStringLiteral("ODBC To Corvalin"), QStringLiteral("Import From ODBC Database Completed."));
  EXPECT_EQ(page->OnImport(), 0);
  auto db = Open(path);
  ASSERT_NE(db, nullptr);
  // Appending keeps the two earlier records and adds two whose first field holds the cities:
  // records 2 and 3 are Oslo and Rome.
  ASSERT_EQ(db->GetRecordCount(), 4u);
  EXPECT_EQ(Text(*db, 2, 0), "Oslo");
  EXPECT_EQ(Text(*db, 3, 0), "Rome");
}

INSTANTIATE_TEST_SUITE_P(Sources, ImportFromSource,
                         ::testing::Values(std::string(OdbcTestSources::kSqlite), std::string(OdbcTestSources::kPostgres)));

// Settings reloaded from a saved file must reproduce every control and the page's stored where
// clause and selected columns.
TEST_F(ImportPageTest, SavedSettingsRestoreEveryControl) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  MakePeople(OdbcTestSources::kSqlite);
  ImportPage* page = Start("odbctopdb odbcsource:{lite} table:{people} pdbfile:{" + PathOf("a.pdb") +
                           "} deletepdb:{DeleteRows} importcolumns:{SELECTED}");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Child<QComboBox>(page, "1061")->currentText(), QStringLiteral("lite"));
  EXPECT_EQ(Child<QComboBox>(page, "1062")->currentText(), QStringLiteral("people"));
  // Option values match in any case: DeleteRows checks 1078 and SELECTED checks 1056.
  EXPECT_TRUE(Child<QRadioButton>(page, "1078")->isChecked());
  EXPECT_TRUE(Child<QRadioButton>(page, "1056")->isChecked());
  services_.ExpectDialog(QStringLiteral("SelectColumnsDialog"), [](QDialog& d) {
    SelectRows(d, "1011", {QStringLiteral("city")});
    static_cast<SelectColumnsDialog&>(d).OnOK();
  });
  page->OnSelectColumns();
  services_.ExpectDialog(QStringLiteral("FilterDialog"), [](QDialog& d) {
    // The filter dialog's text 1089 becomes the where clause written into the saved file.
    d.findChild<QLineEdit*>(QStringLiteral("1089"))->setText(QStringLiteral("\"age\" > 40"));
    static_cast<FilterDialog&>(d).OnOK();
  });
  page->OnFilter();
  services_.saveAnswer = QString::fromStdString(PathOf("import.cvx"));
  main_->Action("32777")->trigger();
  // The saved line: pdbfile, table, odbcsource, deletepdb, importcolumns, then whereclause with
  // its quotes kept; values lowered, CRLF endings, selected columns on a line of their own.
  EXPECT_EQ(ReadAll(PathOf("import.cvx")),
            "odbctopdb pdbfile:{" + PathOf("a.pdb") +
                "} table:{people} odbcsource:{lite} deletepdb:{deleterows} importcolumns:{selected} "
                "whereclause:{\"age\" > 40}\r\nselectedcolumns:{city}\r\n");
  // Another mode, then the file again.
  main_->Action("32780")->trigger();
  services_.openAnswer = QString::fromStdString(PathOf("import.cvx"));
  main_->Action("32775")->trigger();
  page = qobject_cast<ImportPage*>(main_->Page());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Child<QComboBox>(page, "1061")->currentText(), QStringLiteral("lite"));
  EXPECT_EQ(Child<QComboBox>(page, "1062")->currentText(), QStringLiteral("people"));
  EXPECT_EQ(Child<QLineEdit>(page, "1000")->text(), QString::fromStdString(PathOf("a.pdb")));
  EXPECT_TRUE(Child<QRadioButton>(page, "1078")->isChecked());
  EXPECT_TRUE(Child<QRadioButton>(page, "1056")->isChecked());
  EXPECT_EQ(page->whereClause, "\"age\" > 40");
  EXPECT_EQ(page->selectedColumnNames, std::vector<std::string>{"city"});
  // The Select Columns dialog must open with the restored city already selected.
  services_.ExpectDialog(QStringLiteral("SelectColumnsDialog"), [](QDialog& d) {
    auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("1011"));
    QStringList chosen;
    for (QTreeWidgetItem* item : tree->selectedItems()) chosen << item->text(0);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("city")});
    static_cast<SelectColumnsDialog&>(d).OnOK();
  });
  page->OnSelectColumns();
  // Processes the posted deferred deletions so objects released with deleteLater are destroyed
  // within the test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Starting radios for a settings text, the Access and ODBC source states, and the Browse for the
// database file.
TEST_F(ImportPageTest, StartingStates) {
  struct Case {
    std::string text;
    const char *write, *columns, *sourceRadio;
  };
  const std::string mdb = PathOf("orders.mdb");
  // The defaults are 1038, 1055 and the ODBC radio 1065; an mdbname with an odbcsource stays on
  // ODBC, and only mdbname alone picks Access 1066.
  const Case cases[] = {
      {"odbctopdb", "1038", "1055", "1065"},
      {"odbctopdb deletepdb:{APPENDROWS} importcolumns:{Mapped}", "1025", "1057", "1065"},
      {"odbctopdb odbcsource:{lite} mdbname:{" + mdb + "}", "1038", "1055", "1065"},
      {"odbctopdb mdbname:{" + mdb + "}", "1038", "1055", "1066"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ImportPage* page = Start(c.text);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Child<QRadioButton>(page, c.write)->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(page, c.columns)->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(page, c.sourceRadio)->isChecked());
    // The Access path box 1067 is usable only with the Access radio and the source box 1061 only
    // without it; the mdb path shows only in the Access state.
    const bool access = std::string(c.sourceRadio) == "1066";
    EXPECT_EQ(Child<QLineEdit>(page, "1067")->isEnabled(), access);
    EXPECT_EQ(Child<QComboBox>(page, "1061")->isEnabled(), !access);
    EXPECT_EQ(Child<QLineEdit>(page, "1067")->text().toStdString(), access ? mdb : "");
    // Outside options mode button 2 is hidden and the action button reads &Import.
    EXPECT_TRUE(Child<QPushButton>(page, "2")->isHidden());
    EXPECT_EQ(Child<QPushButton>(page, "1054")->text(), QStringLiteral("&Import"));
  }
  // The ODBC radio after an Access file empties the path and the table list.
  ImportPage* page = Start("odbctopdb mdbname:{" + mdb + "}");
  // A left-over item shows that clicking ODBC after Access empties the table list along with the
  // path.
  Child<QComboBox>(page, "1062")->addItem(QStringLiteral("left over"));
  Child<QRadioButton>(page, "1065")->click();
  EXPECT_EQ(Child<QLineEdit>(page, "1067")->text(), QString());
  EXPECT_EQ(Child<QComboBox>(page, "1062")->count(), 0);
  // The Access source without a path.
  Child<QRadioButton>(page, "1066")->click();
  // With Access chosen and no path, import stops with this box and kExitNoDataSource.
  services_.ExpectBox(QStringLiteral("No Data Source"), QStringLiteral("Please enter a path to valid Access Database."));
  EXPECT_EQ(page->OnImport(), kExitNoDataSource);
  // A cancelled Browse leaves the text less one trailing separator.
  Child<QLineEdit>(page, "1000")->setText(QStringLiteral("/d/orders\\"));
  services_.saveAnswer.clear();
  // Browse 1016 takes the save dialog's answer; an empty answer leaves the text without its
  // trailing backslash, and a real one replaces it.
  Child<QPushButton>(page, "1016")->click();
  EXPECT_EQ(Child<QLineEdit>(page, "1000")->text(), QStringLiteral("/d/orders"));
  services_.saveAnswer = QString::fromStdString(PathOf("chosen.pdb"));
  Child<QPushButton>(page, "1016")->click();
  EXPECT_EQ(Child<QLineEdit>(page, "1000")->text().toStdString(), PathOf("chosen.pdb"));
  // NewDatabaseName drops one final .pdb in any case and lowers the rest: Orders.PDB gives orders,
  // x.pdb.PDB gives x.pdb.
  EXPECT_EQ(NewDatabaseName("/d/Orders.PDB"), "orders");
  EXPECT_EQ(NewDatabaseName("/d/x.pdb.PDB"), "x.pdb");
}

TEST_F(ImportPageTest, StoredTableTheSourceLacks) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  MakePeople(OdbcTestSources::kSqlite);
  ImportPage* page = Start("odbctopdb odbcsource:{LITE} table:{nosuch} pdbfile:{" + PathOf("t.pdb") + "}");
  ASSERT_NE(page, nullptr);
  // LITE in the settings matches the listed lite; the stored table nosuch is not listed, so no
  // table is current even though people is offered.
  EXPECT_EQ(Child<QComboBox>(page, "1061")->currentText(), QStringLiteral("lite"));
  EXPECT_GE(Child<QComboBox>(page, "1062")->findText(QStringLiteral("people")), 0);
  EXPECT_EQ(Child<QComboBox>(page, "1062")->currentIndex(), -1);
  services_.ExpectBox(QStringLiteral("No Table Selected"), QStringLiteral("Please select a table."));
  // Import then refuses with the no-table box and kExitNoTable.
  EXPECT_EQ(page->OnImport(), kExitNoTable);
}

TEST_F(ImportPageTest, AdministratorAddsASource) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::filesystem::path bin = folder_ / "bin";
  std::filesystem::create_directories(bin);
  // The stub takes the first name in kOdbcAdministratorPrograms and, when run, appends an [added]
  // section pointing at the SQLite test file to the file $ODBCINI names.
  const std::string stub = (bin / kOdbcAdministratorPrograms[0]).string();
  WriteAll(stub, "#!/bin/sh\nprintf '\\n[added]\\nDriver=SQLite3\\nDatabase=%s\\n' \"" +
                     OdbcTestSources::Get().SqliteFile().string() + "\" >> \"$ODBCINI\"\n");
  // owner_all makes the script executable; bin goes first on PATH so the page finds the stub
  // before any installed administrator.
  std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  ImportPage* page = Start("odbctopdb odbcsource:{lite}");
  ASSERT_NE(page, nullptr);
  auto* sources = Child<QComboBox>(page, "1061");
  EXPECT_EQ(sources->findText(QStringLiteral("added")), -1);
  // The click runs the stub and the source list is reloaded; PATH is restored only after, and the
  // checks show the new source listed, lite still chosen and the main window enabled.
  Child<QPushButton>(page, "1039")->click();
  ::setenv("PATH", oldPath.c_str(), 1);
  EXPECT_GE(sources->findText(QStringLiteral("added")), 0);
  EXPECT_EQ(sources->currentText(), QStringLiteral("lite"));
  EXPECT_TRUE(main_->isEnabled());
}

// Without unixODBC's administrator on the PATH the button says so, and how to add a data source; a data
// source added by hand then shows up in the list, the one chosen stays chosen.
TEST_F(ImportPageTest, AdministratorMissingIsSaid) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  // An empty folder as the whole PATH means no administrator can be found.
  const std::filesystem::path bin = folder_ / "empty-bin";
  std::filesystem::create_directories(bin);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ImportPage* page = Start("odbctopdb odbcsource:{lite}");
  ASSERT_NE(page, nullptr);
  auto* sources = Child<QComboBox>(page, "1061");
  EXPECT_EQ(sources->findText(QStringLiteral("by hand")), -1);
  // The by hand section is written into the $ODBCINI file before the click, so the list reload
  // that follows the missing-administrator box picks it up.
  WriteAll(std::getenv("ODBCINI"), ReadAll(std::getenv("ODBCINI")) + "\n[by hand]\nDriver=SQLite3\nDatabase=" +
                                        OdbcTestSources::Get().SqliteFile().string() + "\n");
  ::setenv("PATH", bin.string().c_str(), 1);
  services_.ExpectBox(QString::fromLatin1(kOdbcAdministratorCaption), QString::fromLatin1(kOdbcAdministratorMissing));
  Child<QPushButton>(page, "1039")->click();
  ::setenv("PATH", oldPath.c_str(), 1);
  // The message must give the odbcinst -i -s command for adding a data source by hand.
  EXPECT_TRUE(QString::fromLatin1(kOdbcAdministratorMissing).contains(QStringLiteral("odbcinst -i -s")));
  EXPECT_GE(sources->findText(QStringLiteral("by hand")), 0);
  EXPECT_EQ(sources->currentText(), QStringLiteral("lite"));
  EXPECT_TRUE(main_->isEnabled());
}

// Options mode for import: the action button writes the controls into the saveFile and hides the
// window; a failed check shows its box and leaves the file and the window as they were.
TEST_F(ImportPageTest, OptionsModeSavesIntoItsFile) {
  const std::string settings = PathOf("sync.cvx");
  WriteAll(settings, "odbctopdb odbcsource:{lite} table:{people} pdbfile:{" + PathOf("o.pdb") + "}\r\n");
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  MakePeople(OdbcTestSources::kSqlite);
  ImportPage* page = Start("saveFile:{" + settings + "}  optionsDialog:{true}");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Child<QPushButton>(page, "1054")->text(), QStringLiteral("&Save"));
  EXPECT_FALSE(Child<QPushButton>(page, "2")->isHidden());
  // Options mode takes the mode menu off the menu bar.
  EXPECT_FALSE(main_->menuBar()->actions().contains(main_->ModeMenu()->menuAction()));
  Child<QRadioButton>(page, "1025")->click();
  page->OnImport();
  // The rewrite keeps the loaded path, table and source, adds deletepdb appendrows from the
  // clicked radio and importcolumns all.
  EXPECT_EQ(ReadAll(settings), "odbctopdb pdbfile:{" + PathOf("o.pdb") +
                                   "} table:{people} odbcsource:{lite} deletepdb:{appendrows} importcolumns:{all}\r\n");
  EXPECT_FALSE(main_->isVisible());
  // No o.pdb exists afterwards, so saving imported nothing.
  EXPECT_FALSE(std::filesystem::exists(PathOf("o.pdb")));  // nothing imported

  // Without a table: the report, and the file stays.
  WriteAll(settings, "odbctopdb odbcsource:{lite} pdbfile:{" + PathOf("o.pdb") + "}\r\n");
  page = Start("saveFile:{" + settings + "}  optionsDialog:{true}");
  services_.ExpectBox(QStringLiteral("No Table Selected"), QStringLiteral("Please select a table."));
  page->OnImport();
  EXPECT_EQ(ReadAll(settings), "odbctopdb odbcsource:{lite} pdbfile:{" + PathOf("o.pdb") + "}\r\n");
  EXPECT_TRUE(main_->isVisible());
}

// A quiet page shows no box on any path: each ends with its code (the double fails on any box).
TEST_F(ImportPageTest, QuietRunShowsNoBox) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  MakePeople(OdbcTestSources::kSqlite);
  const std::string db = " pdbfile:{" + PathOf("quiet.pdb") + "}";
  // Each settings line must end with exactly its code and show no box; whereclause nosuch = 1
  // passes every check and fails in the query with kExitFailed.
  const std::pair<std::string, int> cases[] = {
      {"table:{people}" + db, kExitNoDataSource},
      {"odbcsource:{lite}" + db, kExitNoTable},
      {"odbcsource:{lite} table:{people} importcolumns:{selected}" + db, kExitNoColumnsSelected},
      {"odbcsource:{lite} table:{people} importcolumns:{mapped}" + db, kExitNoColumnsMapped},
      {"odbcsource:{lite} table:{people}", kExitInvalidDatabasePath},
      {"odbcsource:{lite} table:{people} whereclause:{nosuch = 1}" + db, kExitFailed},
      {"odbcsource:{lite} table:{people}" + db, kExitDone},
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    services_.codes.clear();
    Start("odbctopdb autorun:{true} " + text);
    EXPECT_EQ(services_.codes, std::vector<int>{code});
    EXPECT_EQ(services_.TakeFailures().toStdString(), "");
  }
}

// Quiet runs of the program, from the command line and from a settings file.
class QuietImportTest : public ImportPageTest {
 protected:
  // Runs the program quietly on `options` (with the error file added); the exit code and the error file.
  std::pair<int, std::string> Run(const std::string& options, bool fromFile, const std::string& second = "") {
    const std::string err = PathOf("run.err");
    // The error file is removed first so a run that writes none cannot pass on the previous run's
    // text.
    std::filesystem::remove(err);
    std::string arguments;
    const std::string text = "odbctopdb errorfile:{" + err + "} " + options;
    if (fromFile) {
      // In the file form the settings are the first line and second, if given, the next; on the
      // command line second is dropped, which is why some cases expect a different error from the
      // file run.
      WriteAll(PathOf("run.cvx"), text + "\r\n" + (second.empty() ? "" : second + "\r\n"));
      arguments = "'saveFile:{" + PathOf("run.cvx") + "}' 'autorun:{true}'";
    } else {
      arguments = "'autorun:{true}' '" + text + "'";
    }
    // env removes the display variables so the program runs without a display; timeout stops a run
    // that hangs; output is discarded, leaving the exit status and the error file.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 120 '" +
                                std::string(CVXODBC_PROGRAM) + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A run that did not exit normally gives -1, which no case expects.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(err)};
  }
};

// Every case runs twice, from the command line and from a settings file, checking the exit code,
// the start of the error file and, on success, the imported database.
TEST_F(QuietImportTest, ExitCodes) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  MakePeople(OdbcTestSources::kSqlite);
  // A database that needs a password nobody gives.
  const std::string locked = PathOf("locked.pdb");
  {
    FieldDescriptionList list;
    list.fields[0].type = kFieldText;
    std::snprintf(list.fields[0].name, sizeof list.fields[0].name, "name");
    auto db = NewDatabaseFromColumns(&list);
    EditLayout(db, [&](auto& layout) {
      SetAccessLevel(&layout, kOpOpenDatabase, kAccessPasswordRequired);
      std::snprintf(layout.accessPassword, sizeof layout.accessPassword, "pw");
    });
    db->SetFilePath(locked.c_str());
    ASSERT_TRUE(db->Save().ok);
  }
  // A database with one field "name", for a saved mapping whose field it lacks.
  const std::string named = PathOf("named.pdb");
  {
    FieldDescriptionList list;
    list.fields[0].type = kFieldText;
    std::snprintf(list.fields[0].name, sizeof list.fields[0].name, "name");
    auto db = NewDatabaseFromColumns(&list);
    db->SetFilePath(named.c_str());
    ASSERT_TRUE(db->Save().ok);
  }
  // good names the source, the table and q.pdb, which each run first deletes.
  const std::string good = "odbcsource:{lite} table:{people} pdbfile:{" + PathOf("q.pdb") + "}";
  struct Case {
    std::string options;
    int code;
    std::string error;  // the error file starts with it
    std::string second = "";
    std::string fileError = "";  // the error file of the settings-file run, where it differs
  };
  // The selected case fails on the command line for having no selected columns and from the file
  // for naming nosuch; the mapped name,name case gives the same message both ways, and the
  // named.pdb case fails on its missing field nofield.
  const Case cases[] = {
      {"odbcsource:{lite} table:{people} pdbfile:{" + locked + "}", 1,
       "Sorry, you do not have permission to access this Corvalin Database"},
      {"table:{people} pdbfile:{" + PathOf("q.pdb") + "}", 9, "Please select a valid ODBC source."},
      {"odbcsource:{lite} pdbfile:{" + PathOf("q.pdb") + "}", 3, "Please select a table."},
      {good + " importcolumns:{selected}", 6, "Please select columns for import.", "selectedcolumns:{nosuch}",
       "The selected columns name fields that the database does not have: nosuch."},
      {good + " importcolumns:{mapped}", 7, "Please map columns for import.", "mappedcolumns:{name,name}"},
      // The mapping's database field is looked for first, before the table's columns are read.
      {"odbcsource:{lite} table:{people} importcolumns:{mapped} pdbfile:{" + named + "}", 7,
       "Please map columns for import.", "mappedcolumns:{name,nofield}",
       "The mapped columns name columns that do not exist: name -> nofield."},
      {"odbcsource:{lite} table:{people}", 4, "Please enter a valid Corvalin pdb file and path.\r\ne.g."},
      {good + " whereclause:{nonsense = 1}", 5, "Import From ODBC Database Failed.\r\nODBC Error was "},
      {good, 0, "Import From ODBC Database Completed."},
  };
  for (bool fromFile : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.options + (fromFile ? " (settings file)" : " (command line)"));
      // q.pdb is deleted before every run so a success must create it anew.
      std::filesystem::remove(PathOf("q.pdb"));
      const auto [code, error] = Run(c.options, fromFile, c.second);
      EXPECT_EQ(code, c.code);
      // fileError replaces error only for the settings-file run, where the second line is read.
      const std::string& want = fromFile && !c.fileError.empty() ? c.fileError : c.error;
      EXPECT_EQ(error.substr(0, want.size()), want) << error;
      // Code 5 comes from the case with a whereclause, so the error file must also mention the
      // filter.
      if (c.code == 5) {
        EXPECT_NE(error.find("Note: You have a filter specified for this import."), std::string::npos) << error;
      }
      if (c.code == 0) {
        // A successful run must leave q.pdb holding the two people records.
        auto db = Open(PathOf("q.pdb"));
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(db->GetRecordCount(), 2u);
      }
    }
  }
}

}  // namespace
