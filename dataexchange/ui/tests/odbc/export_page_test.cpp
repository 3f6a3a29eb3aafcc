// The export page against real sources (SQLite, the suite's PostgreSQL server): interactive under the
// offscreen platform with scripted services, and quiet runs of the program as processes.
#include <fstream>

#include "encryption.h"
#include "export_page.h"
#include "layout_fixtures.h"
#include "page_test_support.h"
#include "row_texts.h"

using namespace corvalin;
using namespace corvalin::exchange;
using namespace corvalin::exchange::testing_pages;

namespace {

// Fixture for the export page: Start builds a page from a settings text through PageTest's
// StartPage, MakePeopleDatabase turns a source's people table into a Corvalin database file, and
// Query reads a source back so a test can compare what an export wrote.
class ExportPageTest : public PageTest {
 protected:
  // Returns whatever StartPage gives for the text; every test asserts the page is not null before
  // touching its controls, so a page that fails to start ends the test there.
  ExportPage* Start(const std::string& text) { return StartPage<ExportPage>(text); }

  // A database file "people" (fields name, city, age; two records) made from the source's table.
  std::string MakePeopleDatabase(const std::string& source) {
    // MakePeople fills the source's people table first; the import below reads all its columns
    // into people.pdb in the scratch folder.
    MakePeople(source);
    const std::string path = PathOf("people.pdb");
    OdbcConverter converter;
    // EXPECT rather than ASSERT: a failed import is reported with the converter's LastError, yet
    // the path is still returned, so the test goes on and fails again where it needs the records.
    EXPECT_EQ(converter.ImportAllColumns("people", path, source, "people", "", 0), 0) << converter.LastError();
    return path;
  }
  // Rows come back as text, one vector per row; the tests expect a NULL cell as the text <NULL>
  // and a number such as age as its digits, e.g. "36".
  static std::vector<std::vector<std::string>> Query(const std::string& source, const std::string& sql) {
    return OdbcTestSources::Query(source, sql);
  }
};

using Rows = std::vector<std::vector<std::string>>;

// Runs each TEST_P once per data source name given at the instantiation below, so the same steps
// check both SQLite and PostgreSQL.
class ExportToSource : public ExportPageTest, public ::testing::WithParamInterface<std::string> {};

// A typed new table, then selected fields after deleting its rows, then mapped fields appended; Map
// Columns refuses a table the source lacks.
TEST_P(ExportToSource, NewTableThenSelectedThenMapped) {
  const std::string source = GetParam();
  // A source this machine cannot reach skips the test instead of failing it.
  if (OdbcTestSources::SkipWithout(source)) GTEST_SKIP();
  const std::string db = MakePeopleDatabase(source);
  // The target table is dropped so the first export has to create it; Execute returns an empty
  // string when every statement ran, which the assertion requires.
  ASSERT_EQ(OdbcTestSources::Execute(source, {"DROP TABLE IF EXISTS out_people"}), "");
  ExportPage* page = Start("pdbtoodbc");
  ASSERT_NE(page, nullptr);
  Child<QLineEdit>(page, "1000")->setText(QString::fromStdString(db));
  // The handler is called by hand after setText, as are OnDataSourceChosen and OnTableChanged
  // below; choosing the source is what fills the table list that the next checks read.
  page->OnDatabasePathChanged();
  Choose(Child<QComboBox>(page, "1064"), source);
  page->OnDataSourceChosen();
  auto* tables = Child<QComboBox>(page, "1076");
  EXPECT_GE(tables->findText(QStringLiteral("people")), 0);
  EXPECT_EQ(tables->findText(QStringLiteral("out_people")), -1);
  // A name typed into the editable table box, not one from its list, makes the export target a
  // table the source does not have yet.
  tables->setEditText(QStringLiteral("out_people"));
  page->OnTableChanged();
  // Map Columns needs an existing table.
  Child<QRadioButton>(page, "1083")->click();
  // The expected box is registered before the click that should raise it; the scripted services
  // compare each box shown against what was expected.
  services_.ExpectBox(QStringLiteral("Invalid Table Name"), QStringLiteral("You must enter the name of an existing table."));
  Child<QPushButton>(page, "1085")->click();
  // All columns into the new table.
  Child<QRadioButton>(page, "1081")->click();
  // 1023 is the starting write option (see StartingStatesAndDestinations) and is still checked
  // after choosing all columns.
  EXPECT_TRUE(Child<QRadioButton>(page, "1023")->isChecked());
  services_.ExpectBox(QStringLiteral("Corvalin To ODBC"), QStringLiteral("Export To ODBC Database Completed."));
  EXPECT_EQ(page->OnExport(), 0);
  // Both records arrive whole: the fields name, city and age became columns of out_people, sorted
  // here by name.
  EXPECT_EQ(Query(source, "SELECT name, city, age FROM out_people ORDER BY name"),
            (Rows{{"Ada", "Oslo", "36"}, {"Bo", "Rome", "41"}}));
  // Selected fields, the rows deleted first: the other columns stay empty.
  Child<QRadioButton>(page, "1078")->click();
  Child<QRadioButton>(page, "1082")->click();
  EXPECT_TRUE(Child<QPushButton>(page, "1071")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(page, "1085")->isEnabled());
  // The dialog script picks only the name field in the tree 1011 and confirms, so the next export
  // writes one column.
  services_.ExpectDialog(QStringLiteral("SelectColumnsDialog"), [](QDialog& d) {
    SelectRows(d, "1011", {QStringLiteral("name")});
    static_cast<SelectColumnsDialog&>(d).OnOK();
  });
  Child<QPushButton>(page, "1071")->click();
  services_.ExpectBox(QStringLiteral("Corvalin To ODBC"), QStringLiteral("Export To ODBC Database Completed."));
  EXPECT_EQ(page->OnExport(), 0);
  // After the rows were deleted only name was written, so city is NULL in both new rows.
  EXPECT_EQ(Query(source, "SELECT name, city FROM out_people ORDER BY name"), (Rows{{"Ada", "<NULL>"}, {"Bo", "<NULL>"}}));
  // Mapped: the city field into the name column, appended.
  Child<QRadioButton>(page, "1025")->click();
  Child<QRadioButton>(page, "1083")->click();
  // Maps the database's city field (list 1044) onto the table's name column (list 1045); OnMap
  // records the pair before OnOK closes the dialog.
  services_.ExpectDialog(QStringLiteral("MapColumnsDialog"), [](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Map PDB Columns to ODBC Columns"));
    SelectRows(d, "1044", {QStringLiteral("city")});
    SelectRows(d, "1045", {QStringLiteral("name")});
    auto& map = static_cast<MapColumnsDialog&>(d);
    map.OnMap();
    map.OnOK();
  });
  Child<QPushButton>(page, "1085")->click();
  services_.ExpectBox(QStringLiteral("Corvalin To ODBC"), QStringLiteral("Export To ODBC Database Completed."));
  EXPECT_EQ(page->OnExport(), 0);
  // Appending keeps Ada and Bo and adds the two cities as names, giving four rows: Ada, Bo, Oslo,
  // Rome.
  EXPECT_EQ(Query(source, "SELECT name FROM out_people ORDER BY name"), (Rows{{"Ada"}, {"Bo"}, {"Oslo"}, {"Rome"}}));
}

INSTANTIATE_TEST_SUITE_P(Sources, ExportToSource,
                         ::testing::Values(std::string(OdbcTestSources::kSqlite), std::string(OdbcTestSources::kPostgres)));

// Checks which radios a settings text turns on, how the destination radios enable and empty the
// Access and ODBC controls, and how the Browse buttons fill the path boxes.
TEST_F(ExportPageTest, StartingStatesAndDestinations) {
  // text is the settings line; write, columns and destination are the object names of the radios
  // expected checked; filters is the expected state of the filters box 1087.
  struct Case {
    std::string text;
    const char *write, *columns, *destination;
    bool filters;
  };
  const std::string mdb = PathOf("orders.mdb");
  // Option values match in any letter case (APPENDROWS, Mapped, DeleteRows). An mdbname alongside
  // an odbcsource still starts on the ODBC destination 1002; only mdbname without odbcsource
  // starts on Access 1004 with the stored table shown.
  const Case cases[] = {
      {"pdbtoodbc", "1023", "1081", "1002", false},
      {"pdbtoodbc deletetable:{APPENDROWS} exportcolumns:{Mapped} usefilters:{true}", "1025", "1083", "1002", true},
      {"pdbtoodbc deletetable:{DeleteRows} exportcolumns:{selected}", "1078", "1082", "1002", false},
      {"pdbtoodbc odbcsource:{lite} mdbname:{" + mdb + "}", "1023", "1081", "1002", false},
      {"pdbtoodbc mdbname:{" + mdb + "} table:{typed}", "1023", "1081", "1004", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExportPage* page = Start(c.text);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Child<QRadioButton>(page, c.write)->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(page, c.columns)->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(page, c.destination)->isChecked());
    EXPECT_EQ(Child<QCheckBox>(page, "1087")->isChecked(), c.filters);
    // The Access path box 1005 is usable only in the Access state and the source box 1064 only
    // otherwise; the mdb path shows only when Access is chosen, so the case with both options
    // leaves it empty.
    const bool access = std::string(c.destination) == "1004";
    EXPECT_EQ(Child<QLineEdit>(page, "1005")->isEnabled(), access);
    EXPECT_EQ(Child<QComboBox>(page, "1064")->isEnabled(), !access);
    EXPECT_EQ(Child<QLineEdit>(page, "1005")->text().toStdString(), access ? mdb : "");
    if (access) {
      EXPECT_EQ(Child<QComboBox>(page, "1076")->currentText(), QStringLiteral("typed"));
    }
    // Outside options mode button 2 is hidden and the action button reads &Export Data;
    // OptionsModeSavesIntoItsFile checks the other state.
    EXPECT_TRUE(Child<QPushButton>(page, "2")->isHidden());
    EXPECT_EQ(Child<QPushButton>(page, "1012")->text(), QStringLiteral("&Export Data"));
  }
  // The Access state keeps the table list and box; the ODBC state empties the Access path and the list.
  ExportPage* page = Start("pdbtoodbc");
  auto* tables = Child<QComboBox>(page, "1076");
  // An item added by hand shows whether switching destination clears the table list: Access keeps
  // it, ODBC empties it along with the Access path.
  tables->addItem(QStringLiteral("kept"));
  Child<QRadioButton>(page, "1004")->click();
  EXPECT_EQ(tables->count(), 1);
  EXPECT_EQ(tables->currentText(), QStringLiteral("kept"));
  Child<QLineEdit>(page, "1005")->setText(QString::fromStdString(mdb));
  Child<QRadioButton>(page, "1002")->click();
  EXPECT_EQ(Child<QLineEdit>(page, "1005")->text(), QString());
  EXPECT_EQ(tables->count(), 0);
  // The Access destination without a path, after the database and table checks.
  const std::string db = PathOf("x.pdb");
  WriteAll(db, "");
  // The path is typed without its extension and the message names missing.pdb, so .pdb is added
  // before the file is looked for; the database check reports even though the Access destination
  // has no path.
  Child<QLineEdit>(page, "1000")->setText(QString::fromStdString(PathOf("missing")));
  Child<QRadioButton>(page, "1004")->click();
  services_.ExpectBox(QStringLiteral("Invalid Corvalin PDB"),
                      QString::fromStdString("The database " + PathOf("missing.pdb") + " does not exist."));
  EXPECT_EQ(page->OnExport(), kExitInvalidDatabasePath);
  // Browse: an open dialog for the database (".pdb" added), a save dialog for the Access file.
  services_.openAnswer = QString::fromStdString(PathOf("chosen.pdb"));
  Child<QPushButton>(page, "1001")->click();
  EXPECT_EQ(Child<QLineEdit>(page, "1000")->text().toStdString(), PathOf("chosen.pdb"));
  services_.saveAnswer.clear();
  Child<QLineEdit>(page, "1005")->setText(QStringLiteral("/d/out\\"));
  Child<QPushButton>(page, "1006")->click();
  EXPECT_EQ(Child<QLineEdit>(page, "1005")->text(), QStringLiteral("/d/out"));
}

// A data source the user chooses that does not connect says why (a name over 32 characters, which
// unixODBC lists but does not connect to), rather than leaving an empty table list.
TEST_F(ExportPageTest, ChosenSourceThatDoesNotConnectSaysWhy) {
  const std::string longName = "exchange_source_with_a_name_over_thirty_two_characters";
  // The section is appended to the scratch ODBC system file so the page's source list includes the
  // long name.
  std::ofstream(ScratchOdbcConfig::Get().SystemFile(), std::ios::app)
      << "[" << longName << "]\nDriver=SQLite3\nDatabase=" << PathOf("long.db") << "\n\n";
  ExportPage* page = Start("pdbtoodbc");
  ASSERT_NE(page, nullptr);
  auto* sources = Child<QComboBox>(page, "1064");
  const int at = sources->findText(QString::fromStdString(longName));
  ASSERT_GE(at, 0);
  sources->setCurrentIndex(at);
  // The box must be expected before OnDataSourceChosen tries to connect; the reason follows the
  // first line after a newline.
  services_.ExpectBox(QStringLiteral("No Connection"),
                      QString::fromStdString("The data source " + longName + " does not connect:\nThe data source name \"" +
                                             longName + "\" is longer than 32 characters; unixODBC connects only to "
                                             "shorter names. Rename the data source (odbc.ini or odbcinst)."));
  page->OnDataSourceChosen();
  // The failed connection leaves the table list empty as well as reporting why.
  EXPECT_EQ(Child<QComboBox>(page, "1076")->count(), 0);
}

// Toggling the filters box changes the setting at once; a saved file records it with the page's controls.
TEST_F(ExportPageTest, SavedSettingsFollowTheControls) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::string db = MakePeopleDatabase(OdbcTestSources::kSqlite);
  // Settings with a source in capitals, a table the source lacks and a deletepdb option, which the
  // saved text below does not carry.
  ExportPage* page = Start("pdbtoodbc odbcsource:{LITE} table:{nosuch} pdbfile:{" + db +
                           "} deletetable:{deleterows} exportcolumns:{selected} deletepdb:{appendrows}");
  ASSERT_NE(page, nullptr);
  // The source is shown as listed, lite, whatever case the settings used.
  EXPECT_EQ(Child<QComboBox>(page, "1064")->currentText(), QStringLiteral("lite"));
  // nosuch is not in the list, so no item is current, but the box still shows the stored name as
  // its text.
  EXPECT_EQ(Child<QComboBox>(page, "1076")->currentIndex(), -1);
  EXPECT_EQ(Child<QComboBox>(page, "1076")->currentText(), QStringLiteral("nosuch"));
  Child<QCheckBox>(page, "1087")->click();
  EXPECT_TRUE(page->useFilters);
  // Select Columns needs only the database, and offers its fields.
  services_.ExpectDialog(QStringLiteral("SelectColumnsDialog"), [](QDialog& d) {
    auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("1011"));
    ASSERT_NE(tree, nullptr);
    QStringList offered;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) offered << tree->topLevelItem(i)->text(0);
    EXPECT_TRUE(offered.contains(QStringLiteral("city"))) << offered.join(QLatin1Char(',')).toStdString();
    SelectRows(d, "1011", {QStringLiteral("city")});
    static_cast<SelectColumnsDialog&>(d).OnOK();
  });
  Child<QLineEdit>(page, "1000")->setText(QString::fromStdString(db));
  page->OnSelectColumns();
  services_.saveAnswer = QString::fromStdString(PathOf("export.cvx"));
  // Action 32777 saves through the scripted save dialog into export.cvx.
  main_->Action("32777")->trigger();
  // The saved line has a fixed order (pdbfile, table, odbcsource, exportcolumns, deletetable,
  // usefilters) with values in lower case and CRLF endings; the selected columns follow on their
  // own line.
  EXPECT_EQ(ReadAll(PathOf("export.cvx")),
            "pdbtoodbc pdbfile:{" + db +
                "} table:{nosuch} odbcsource:{lite} exportcolumns:{selected} deletetable:{deleterows} "
                "usefilters:{true}\r\nselectedcolumns:{city}\r\n");
  // A second click clears the setting just as directly.
  Child<QCheckBox>(page, "1087")->click();
  EXPECT_FALSE(page->useFilters);
}

// In options mode the page edits a settings file instead of exporting: the action button saves the
// controls into that file and hides the main window.
TEST_F(ExportPageTest, OptionsModeSavesIntoItsFile) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::string db = MakePeopleDatabase(OdbcTestSources::kSqlite);
  const std::string settings = PathOf("sync.cvx");
  WriteAll(settings, "pdbtoodbc odbcsource:{lite} table:{saved_out} pdbfile:{" + db + "}\r\n");
  // saveFile names the file the page loads from and writes back; optionsDialog turns the page into
  // this editing mode.
  ExportPage* page = Start("saveFile:{" + settings + "}  optionsDialog:{true}");
  ASSERT_NE(page, nullptr);
  // The action button reads &Save and button 2 is shown, the reverse of normal mode.
  EXPECT_EQ(Child<QPushButton>(page, "1012")->text(), QStringLiteral("&Save"));
  EXPECT_FALSE(Child<QPushButton>(page, "2")->isHidden());
  Child<QRadioButton>(page, "1025")->click();
  page->OnExport();
  // The rewrite keeps the loaded path, table and source, records the append radio clicked just
  // before, and writes exportcolumns all and usefilters false.
  EXPECT_EQ(ReadAll(settings), "pdbtoodbc pdbfile:{" + db +
                                   "} table:{saved_out} odbcsource:{lite} exportcolumns:{all} deletetable:{appendrows} "
                                   "usefilters:{false}\r\n");
  EXPECT_FALSE(main_->isVisible());
  // No saved_out table exists afterwards, so saving ran no export.
  EXPECT_TRUE(Query(OdbcTestSources::kSqlite, "SELECT name FROM sqlite_master WHERE name = 'saved_out'").empty());
}

// A quiet page shows no box on any path: each ends with its code (the double fails on any box).
TEST_F(ExportPageTest, QuietRunShowsNoBox) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::string db = " pdbfile:{" + MakePeopleDatabase(OdbcTestSources::kSqlite) + "}";
  // Each case is one settings line run with autorun and must end with exactly its listed code; the
  // mdbname case fails to create the Access file, and the final check finds none left.
  const std::pair<std::string, int> cases[] = {
      {"odbcsource:{lite} table:{quiet_out}", kExitInvalidDatabasePath},
      {"odbcsource:{lite}" + db, kExitNoTable},
      {"table:{quiet_out}" + db, kExitNoDataSource},
      {"mdbname:{" + PathOf("new.mdb") + "} table:{quiet_out}" + db, kExitAccessCreateFailed},
      {"odbcsource:{lite} table:{quiet_out} exportcolumns:{selected}" + db, kExitNoColumnsSelected},
      {"odbcsource:{lite} table:{quiet_out} exportcolumns:{mapped}" + db, kExitNoColumnsMapped},
      {"odbcsource:{lite} table:{quiet_out}" + db, kExitDone},
      // Appending to a table whose columns do not match the fields.
      {"odbcsource:{lite} table:{quiet_other} deletetable:{appendrows}" + db, kExitFailed},
  };
  // quiet_other has a single BLOB column x, so appending name, city and age to it must fail with
  // kExitFailed.
  ASSERT_EQ(OdbcTestSources::Execute(OdbcTestSources::kSqlite,
                                     {"DROP TABLE IF EXISTS quiet_other", "CREATE TABLE quiet_other (x BLOB)"}),
            "");
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    // Cleared for each case so each run must report exactly one code, and TakeFailures must return
    // no unexpected box.
    services_.codes.clear();
    Start("pdbtoodbc autorun:{true} " + text);
    EXPECT_EQ(services_.codes, std::vector<int>{code});
    EXPECT_EQ(services_.TakeFailures().toStdString(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(PathOf("new.mdb")));
}

// Quiet runs of the program from the command line: the exit code and the error file of each outcome.
TEST_F(ExportPageTest, ProgramExitCodes) {
  if (OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite)) GTEST_SKIP();
  const std::string good = PathOf("people.pdb");
  MakePeopleDatabase(OdbcTestSources::kSqlite);
  ASSERT_EQ(OdbcTestSources::Execute(OdbcTestSources::kSqlite,
                                     {"DROP TABLE IF EXISTS run_out", "DROP TABLE IF EXISTS run_other",
                                      "DROP TABLE IF EXISTS run_sealed",
                                      "CREATE TABLE run_other (x BLOB)"}),
            "");
  const std::string locked = PathOf("locked.pdb");
  {
    // locked.pdb has one text field and needs the password pw to open; no case gives one, so
    // opening it is refused with code 1.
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
  // Sealed by the desktop with "café€" (Windows-1252): its password and encryption key.
  const std::string sealed = PathOf("sealed.pdb");
  {
    // sealed.pdb encrypts its only field, needs a password to open and holds one record, Ada,
    // enciphered with the same Windows-1252 password bytes.
    FieldDescriptionList list;
    list.fields[0].type = kFieldText;
    std::snprintf(list.fields[0].name, sizeof list.fields[0].name, "name");
    auto db = NewDatabaseFromColumns(&list);
    EditLayout(db, [&](auto& layout) {
      layout.fields[0].encrypted = 1;
      layout.encryptionMode = corvalin::kEncryptOnDatabaseClose;
      SetAccessLevel(&layout, kOpOpenDatabase, kAccessPasswordRequired);
      std::snprintf(layout.accessPassword, sizeof layout.accessPassword, "caf\xe9\x80");
    });
    db->SetSqlTextForm(true);
    RowTexts row;
    row.Allocate(0, 40);
    row.SetText(0, "Ada");
    ASSERT_EQ(AddRowFromTexts(*db, row), 1);
    ASSERT_EQ(EncryptAllRecordsWithPassword(*db, "caf\xe9\x80"), 1);
    db->SetFilePath(sealed.c_str());
    db->SetModified(1);
    ASSERT_TRUE(db->Save().ok);
  }
  // The same password as UTF-8 bytes: the program must match this command-line text against the
  // Windows-1252 form stored in the file, while the case giving only a prefix of it is refused
  // with code 1.
  const std::string accented = "caf\xc3\xa9\xe2\x82\xac";  // as a UTF-8 command line gives it
  const std::string dangling = PathOf("dangling.pdb"), loop = PathOf("loop.pdb");
  // A link to a file that does not exist and a link to itself; each must give code 4 with its own
  // message.
  std::filesystem::create_symlink(PathOf("gone.pdb"), dangling);
  std::filesystem::create_symlink(loop, loop);
  const std::string base = "odbcsource:{lite} table:{run_out} pdbfile:{" + good + "}";
  struct Case {
    std::string options;
    int code;
    std::string error;  // the error file starts with it
  };
  const Case cases[] = {
      {"odbcsource:{lite} table:{run_out} pdbfile:{" + locked + "}", 1,
       "Sorry, you do not have permission to access this Corvalin Database"},
      // A path that names no file says why, naming it: none there, a link to nothing, a loop of links.
      {"odbcsource:{lite} table:{run_out} pdbfile:{" + PathOf("none.pdb") + "}", 4,
       "The database " + PathOf("none.pdb") + " does not exist."},
      {"odbcsource:{lite} table:{run_out} pdbfile:{" + dangling + "}", 4, "The database " + dangling + " does not exist."},
      {"odbcsource:{lite} table:{run_out} pdbfile:{" + loop + "}", 4,
       "The database " + loop + " is a link that leads to itself."},
      {"odbcsource:{lite} pdbfile:{" + good + "}", 3, "Please enter a valid table name."},
      {"table:{run_out} pdbfile:{" + good + "}", 9, "Please select a valid ODBC source."},
      {"mdbname:{" + PathOf("new.mdb") + "} table:{run_out} pdbfile:{" + good + "}", 10, "Could not create MDB."},
      {base + " exportcolumns:{mapped}", 7, "Please map columns for export."},
      {base + " exportcolumns:{selected} selectedcolumns:{nosuch}", 6, "Please select columns for export."},
      {"odbcsource:{lite} table:{run_other} deletetable:{appendrows} pdbfile:{" + good + "}", 5,
       "Export To ODBC Database Failed..\r\nODBC Error was "},
      {"odbcsource:{lite} table:{run_sealed} pdbfile:{" + sealed + "} password:{caf\xc3\xa9} decrypt_password:{" +
           accented + "}",
       1, "Sorry, you do not have permission to access this Corvalin Database"},
      {"odbcsource:{lite} table:{run_sealed} pdbfile:{" + sealed + "} password:{" + accented +
           "} decrypt_password:{" + accented + "}",
       0, "Export To ODBC Database Completed."},
      {base, 0, "Export To ODBC Database Completed."},
  };
  const std::string err = PathOf("run.err");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::filesystem::remove(err);
    // env removes the display variables so the program runs without a display; timeout ends a run
    // that hangs. Output is discarded, leaving the exit status and the error file.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 120 '" +
                                std::string(CVXODBC_PROGRAM) + "' 'autorun:{true}' 'pdbtoodbc errorfile:{" + err +
                                "} " + c.options + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A run that did not exit normally gives -1, which no case expects.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code);
    const std::string error = ReadAll(err);
    // Only the start of the error file is compared, so text added after the fixed message does not
    // matter.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    // For the failed append, the driver's message must follow the fixed prefix.
    if (c.code == 5) {
      EXPECT_GT(error.size(), c.error.size()) << "the driver's message follows";
    }
  }
  // After every case ran, run_out holds exactly the two people records.
  EXPECT_EQ(Query(OdbcTestSources::kSqlite, "SELECT name, age FROM run_out ORDER BY name"),
            (Rows{{"Ada", "36"}, {"Bo", "41"}}));
  // The sealed record arrives as Ada, so decrypt_password deciphered it on export.
  EXPECT_EQ(Query(OdbcTestSources::kSqlite, "SELECT name FROM run_sealed"), (Rows{{"Ada"}}));  // deciphered
}

}  // namespace
