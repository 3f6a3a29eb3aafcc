// The plug-in commands: macro words, the configuration dialog, the File menu items and runs that export,
// start a program, save, load and reload databases.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "corvalin_pdb.h"
#include "database_files.h"
#include "db_list_view.h"
#include "fake_windows.h"
#include "main_window.h"
#include "plugin_config.h"
#include "plugin_macros.h"
#include "plugin_runner.h"
#include "preferences_form.h"
#include "record_actions.h"
#include "sample_database.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

// Export writes a small file and notes its options; import notes its call.
class PlugInInterchange : public StubInterchange {
 public:
  // Writes "exported " plus the database name, so a started program has something to copy, and
  // returns 0 when the file cannot be opened. The options are noted in the order quotes,
  // filteredOnly, fieldNames, physicalOrder, recordIdColumn. For example, "q1 f1 o0 p0 u0" means
  // quotes and filtered only.
  int Export(TDatabaseListView&, CorvalinPDB* database, const QString& path, const CsvExportOptions& options) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 0;
    file.write(QByteArray("exported ") + database->GetName());
    calls << QStringLiteral("export %1 q%2 f%3 o%4 p%5 u%6")
                 .arg(path)
                 .arg(options.quotes)
                 .arg(options.filteredOnly)
                 .arg(options.fieldNames)
                 .arg(options.physicalOrder)
                 .arg(options.recordIdColumn);
    return 1;
  }
  // Only the call is noted: path, name, mode and the two flags. The last parameter is ignored.
  int ImportCsvFile(TDatabaseListView&, const QString& path, const QString& name, int mode, bool fieldNames,
                    bool physicalOrder, bool /*converting*/) override {
    calls << QStringLiteral("import %1 %2 m%3 f%4 p%5").arg(path, name).arg(mode).arg(fieldNames).arg(physicalOrder);
    return 1;
  }
  QStringList calls;
};

// An executable shell script in the folder.
QString Script(const QString& path, const QByteArray& body) {
  // On a write failure the script path comes back empty.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return QString();
  file.write("#!/bin/sh\n" + body);
  file.close();
  // The owner-execute bit is needed so the launcher can start the script directly; the #!/bin/sh
  // line names its interpreter.
  file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
  return path;
}

// The sample database written as Sample.PDB in the desktop's folder and opened into slot 0 as the active
// window; null when it could not be.
TDBListView* OpenSample(ScriptedDesktop& desktop, TDatabaseListView& main) {
  const QString db = desktop.Path(QStringLiteral("Sample.PDB"));
  // Both CreateSampleDatabase and OpenDatabaseFile report success as 1; anything else gives null.
  if (CreateSampleDatabase(QFile::encodeName(db).constData()) != 1 || main.OpenDatabaseFile(db, 0) != 1) return nullptr;
  TDBListView* window = DatabaseFiles::DatabaseWindow(main, 0);
  // The sub-window is made active because the runner acts on the active list window.
  if (window) main.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window->parentWidget()));
  return window;
}

// Only the code and the texts are set; the export and import flags keep their defaults.
PlugInAction Action(int code, const QString& file = QString(), const QString& command = QString(),
                    const QString& parameters = QString()) {
  PlugInAction a;
  a.code = code;
  a.file = file;
  a.command = command;
  a.parameters = parameters;
  return a;
}

}  // namespace

class PlugInsTest : public QObject {
  Q_OBJECT

 private slots:
  void MacroWords() {
    // These are the name and path the database macros expand to in the cases below.
    const PlugInMacroDatabase tasks{"Tasks", "D:\\Data\\Tasks.PDB"};
    std::string chosenOpen = "/in/a.csv", chosenSave = "/out/b.csv";
    bool openAnswer = true, saveAnswer = true;
    int openShown = 0, saveShown = 0;
    // Each browser counts its calls, writes its preset choice and returns the preset answer, so a
    // cancel can be simulated.
    const PlugInBrowsers browsers{
        [&](std::string& c) { ++openShown; c = chosenOpen; return openAnswer; },
        [&](std::string& c) { ++saveShown; c = chosenSave; return saveAnswer; }};
    // Each case gives the text, whether a database is present, previous before, the expected
    // output and previous after. Lowercase words are left alone. Without a database, the database
    // words stay as written.
    struct Case {
      const char* text;
      bool withDatabase;
      const char* previousBefore;
      const char* expected;
      const char* previousAfter;
    } cases[] = {
        {"CURRENTFILENAMEONLY|CURRENTFILENAME|DATABASENAME", true, "", "D:\\Data\\Tasks|D:\\Data\\Tasks.PDB|Tasks", ""},
        {"CURRENTFILENAMEONLY|CURRENTFILENAME|DATABASENAME", false, "", "CURRENTFILENAMEONLY|CURRENTFILENAME|DATABASENAME",
         ""},
        {"databasename currentfilename", true, "", "databasename currentfilename", ""},
        {"-x PREVIOUSACTIONFILENAME PREVIOUSACTIONFILENAME", true, "/p.csv", "-x /p.csv /p.csv", "/p.csv"},
        {"BROWSEOPENFILENAME", false, "old", "/in/a.csv", "/in/a.csv"},
        {"BROWSEOPENFILENAME>BROWSESAVEFILENAME", false, "old", "/in/a.csv>/out/b.csv", "/out/b.csv"},
        {"PREVIOUSACTIONFILENAME<BROWSEOPENFILENAME", false, "old", "old</in/a.csv", "/in/a.csv"},
        {"no words", true, "keep", "no words", "keep"},
    };
    // For example, in "PREVIOUSACTIONFILENAME<BROWSEOPENFILENAME" the previous name expands first
    // to "old", and then the browse sets previous to /in/a.csv. With two browses, the later one
    // (/out/b.csv) ends in previous.
    for (const Case& c : cases) {
      std::string previous = c.previousBefore;
      const std::string out = ExpandPlugInMacros(c.text, previous, c.withDatabase ? &tasks : nullptr, browsers);
      QCOMPARE(QString::fromStdString(out), QString::fromLatin1(c.expected));
      QCOMPARE(QString::fromStdString(previous), QString::fromLatin1(c.previousAfter));
    }
    // The open browse appears in three cases and the save browse in one, so each browse is shown
    // once per occurrence.
    QCOMPARE(openShown, 3);
    QCOMPARE(saveShown, 1);
    // A cancelled browse leaves an empty text and the previous file name.
    openAnswer = false;
    std::string previous = "old";
    QCOMPARE(ExpandPlugInMacros("in BROWSEOPENFILENAME", previous, nullptr, browsers), std::string("in "));
    QCOMPARE(previous, std::string("old"));

    // Limits: a replacement past 1,024 characters is not made; longer input is cut.
    const std::string filler(1010, 'x');
    previous = "/a/very/long/previous/file/name.csv";
    // 1010 characters plus "Tasks" make 1015, within 1,024, so the replacement is made.
    QCOMPARE(ExpandPlugInMacros(filler + "DATABASENAME", previous, &tasks, browsers), filler + "Tasks");
    // The 35-character previous name would reach 1045, so it is not substituted. The word itself
    // is cut at 1,024, leaving its first 14 characters.
    QCOMPARE(ExpandPlugInMacros(filler + "PREVIOUSACTIONFILENAME", previous, &tasks, browsers).substr(1010),
             std::string("PREVIOUSACTION"));
    // A 1100-character text comes back cut to 1,024.
    QCOMPARE(Utf8Length(ExpandPlugInMacros(std::string(1100, 'y'), previous, nullptr, browsers)), size_t(1024));
    std::string accents;
    for (int i = 0; i < 1030; ++i) accents += "\xc3\xa9";
    // 1030 two-byte characters (2060 bytes) also come back as 1,024 by Utf8Length.
    QCOMPARE(Utf8Length(ExpandPlugInMacros(accents, previous, nullptr, browsers)), size_t(1024));
  }

  void ConfigurationDialog() {
    TPlugInConfig config;
    PlugInEntry a;
    a.name = QStringLiteral("Backup");
    a.actions[0] = Action(1, QStringLiteral("BROWSESAVEFILENAME"));
    a.actions[0].quotes = true;
    a.actions[0].showUniqueId = true;
    a.actions[1] = Action(3, QString(), QStringLiteral("/usr/bin/prog"), QStringLiteral("PREVIOUSACTIONFILENAME"));
    a.actions[2] = Action(2, QStringLiteral("in.csv"));
    a.actions[2].importMode = 2;
    config.workingEntries[0] = a;
    // The entry is stored unchanged before LoadEntry copies it into the rows.
    QCOMPARE(config.workingEntries[0], a);
    config.LoadEntry(0);
    QCOMPARE(config.PlugInName->text(), QStringLiteral("Backup"));
    // The visible options follow each row's action.
    const auto& r = config.Rows;
    // Row 0 is an export, row 1 runs a program and row 2 is an import; each row shows only the
    // controls its action uses.
    QVERIFY(!r[0].fieldNames->isHidden() && !r[0].filtered->isHidden() && !r[0].showUid->isHidden());
    QVERIFY(r[0].importOptions->isHidden() && r[0].commandLine->isHidden() && !r[0].fileName->isHidden());
    QVERIFY(r[1].fieldNames->isHidden() && !r[1].commandLine->isHidden() && !r[1].parameters->isHidden());
    QVERIFY(r[1].fileName->isHidden());
    QVERIFY(!r[2].importOptions->isHidden() && r[2].filtered->isHidden() && !r[2].physicalOrder->isHidden());
    QCOMPARE(r[2].importOptions->currentIndex(), 2);
    // This maps each combo index to the controls it shows. Index 0 shows nothing, 1 is export, 2
    // import, 3 run program, 4 save, 5 load, and 6 and 7 (reload, close) show nothing.
    const struct {
      int action;
      bool fieldNames, filtered, importOptions, command, file;
    } table[] = {
        {0, false, false, false, false, false}, {1, true, true, false, false, true},
        {2, true, false, true, false, true},    {3, false, false, false, true, false},
        {4, false, false, false, false, true},  {5, false, false, false, false, true},
        {6, false, false, false, false, false}, {7, false, false, false, false, false},
    };
    // The same row is switched through every action, so hiding and showing must follow each
    // change.
    for (const auto& t : table) {
      r[0].action->setCurrentIndex(t.action);
      QCOMPARE(!r[0].fieldNames->isHidden(), t.fieldNames);
      QCOMPARE(!r[0].filtered->isHidden(), t.filtered);
      QCOMPARE(!r[0].importOptions->isHidden(), t.importOptions);
      QCOMPARE(!r[0].commandLine->isHidden(), t.command);
      QCOMPARE(!r[0].fileName->isHidden(), t.file);
    }
    // Another entry stores the one shown; a row without a choice is stored outside 0-7.
    r[0].action->setCurrentIndex(5);
    r[0].fileName->setText(QStringLiteral("load.pdb"));
    // Changing the entry combo stores the rows into entry 0 before loading entry 2, which is
    // empty, so its name is blank.
    config.PlugIn->setCurrentIndex(2);
    QCOMPARE(config.currentEntry, 2);
    QCOMPARE(config.workingEntries[0].actions[0].code, 5);
    QCOMPARE(config.workingEntries[0].actions[0].file, QStringLiteral("load.pdb"));
    QCOMPARE(config.PlugInName->text(), QString());
    config.PlugInName->setText(QStringLiteral("Third"));
    config.Rows[1].action->setCurrentIndex(-1);
    // OK stores the shown entry, entry 2, with the unchosen row as code -1.
    config.OKClick();
    QCOMPARE(config.result(), int(kModalOk));
    QCOMPARE(config.workingEntries[2].name, QStringLiteral("Third"));
    QCOMPARE(config.workingEntries[2].actions[1].code, -1);
    config.CancelClick();
    QCOMPARE(config.result(), int(kModalCancel));
  }

  void MenuItemsFollowTheNames() {
    ScriptedDesktop desktop;
    StubNeighbours stubs;
    TDatabaseListView main(desktop.services, stubs.Neighbours());
    main.State().prefs.plugIns[0].name = QStringLiteral("Download FREE Applets");
    main.State().prefs.plugIns[2].name = QStringLiteral("Back && Up");
    UpdatePlugInMenu(main);
    QCOMPARE(main.Action(QStringLiteral("PlugIn1Run"))->text(), QStringLiteral("Download FREE Applets"));
    QVERIFY(main.Action(QStringLiteral("PlugIn1Run"))->isEnabled());
    // An unnamed entry is shown as a disabled "..." item.
    QCOMPARE(main.Action(QStringLiteral("PlugIn2Run"))->text(), QStringLiteral("..."));
    QVERIFY(!main.Action(QStringLiteral("PlugIn2Run"))->isEnabled());
    QVERIFY(main.Action(QStringLiteral("PlugIn3Run"))->isEnabled());
    // Only the named entries are shown in the File menu; the others would be disabled "..." items.
    for (const auto& [name, visible] : {std::pair{"PlugIn1Run", true}, {"PlugIn2Run", false}, {"PlugIn3Run", true},
                                        {"PlugIn4Run", false}})
      QCOMPARE(main.Action(QLatin1String(name))->isVisible(), visible);
    main.State().prefs.plugIns[3].name = QStringLiteral("Four");
    UpdatePlugInMenu(main);
    QVERIFY(main.Action(QStringLiteral("PlugIn4Run"))->isVisible());

    // Advanced: the dialog's entries come back on OK and Cancel of Preferences is gone.
    TPreferences& preferences = main.PreferencesForm();
    // The handler runs when Advanced opens the PlugInConfig dialog, and edits entry 1 before
    // clicking OK.
    desktop.dialogs.Expect(QStringLiteral("PlugInConfig"), [](QDialog& d) {
      auto& config = static_cast<TPlugInConfig&>(d);
      QCOMPARE(config.PlugInName->text(), QStringLiteral("Download FREE Applets"));
      config.PlugIn->setCurrentIndex(1);
      config.PlugInName->setText(QStringLiteral("Second"));
      config.OKClick();
    });
    preferences.AdvancedClick();
    QVERIFY(!preferences.CancelButton->isEnabled());
    QCOMPARE(main.State().prefs.plugIns[1].name, QStringLiteral("Second"));
    // This time the dialog is cancelled, so the name set by the first OK stays.
    desktop.dialogs.Expect(QStringLiteral("PlugInConfig"), [](QDialog& d) { static_cast<TPlugInConfig&>(d).CancelClick(); });
    preferences.AdvancedClick();
    QCOMPARE(main.State().prefs.plugIns[1].name, QStringLiteral("Second"));
    desktop.Verify();
    // FormClose returns true when the main window closes.
    QVERIFY(main.FormClose());
  }

  void ExportRunAndReload() {
    ScriptedDesktop desktop;
    QtDesktopServices qt;
    desktop.services.launcher = qt.Services().launcher;  // programs really run, and are waited for
    StubNeighbours stubs;
    PlugInInterchange interchange;
    stubs.Neighbours().interchange = &interchange;
    DatabaseFiles files(stubs.Neighbours());
    RecordActions actions(stubs.Neighbours());
    PlugInRunner runner(stubs.Neighbours(), files);
    // The stub's export replaces the engine's, so the run writes a small known file.
    runner.exportCsv = [&interchange](TDatabaseListView& m, CorvalinPDB* d, const QString& p, const CsvExportOptions& o) {
      return interchange.Export(m, d, p, o);
    };
    TDatabaseListView main(desktop.services, stubs.Neighbours());
    actions.Attach(main);
    const QString db = desktop.Path(QStringLiteral("Sample.PDB"));
    TDBListView* window = OpenSample(desktop, main);
    QVERIFY(window);

    const QString out = desktop.Path(QStringLiteral("out.csv"));
    // The script sleeps before copying. Its .done copy therefore exists right after the run only
    // if the runner waited for it.
    const QString script = Script(desktop.Path(QStringLiteral("after.sh")), "sleep 0.3\ncp \"$1\" \"$1.done\"\n");
    PlugInEntry& entry = main.State().prefs.plugIns[1];
    entry.name = QStringLiteral("Export and process");
    entry.actions[0] = Action(1, QStringLiteral("BROWSESAVEFILENAME"));
    entry.actions[0].quotes = true;
    entry.actions[0].filtered = true;
    entry.actions[1] = Action(3, QString(), script, QStringLiteral("PREVIOUSACTIONFILENAME"));
    // Export to the browsed save path, run the script on that path, then reload the current file.
    entry.actions[2] = Action(6);
    // This is the answer the save browse gives for BROWSESAVEFILENAME.
    desktop.files.saveAnswer = out;
    UpdatePlugInMenu(main);
    main.Action(QStringLiteral("PlugIn2Run"))->trigger();
    // Only quotes and filtered are set on the action, so only q and f are 1.
    QCOMPARE(interchange.calls, QStringList{QStringLiteral("export %1 q1 f1 o0 p0 u0").arg(out)});
    // The program had ended before the reload: its copy of the export is there.
    QFile done(out + QStringLiteral(".done"));
    QVERIFY(done.open(QIODevice::ReadOnly));
    QVERIFY(done.readAll().startsWith("exported "));
    // Reloaded into a new window (the closed one deleted first).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TDBListView* reloaded = nullptr;
    // Every slot is scanned and the last window found is kept; only the reloaded database is open.
    for (int i = 0; i < TDatabaseListView::kSlots; ++i) {
      if (TDBListView* w = DatabaseFiles::DatabaseWindow(main, i)) reloaded = w;
    }
    QVERIFY(reloaded);
    // A new window object on the same path shows that the file was closed and opened again.
    QVERIFY(reloaded != window);
    QCOMPARE(reloaded->FilePath(), db);
    desktop.Verify();
    QVERIFY(main.FormClose());
  }

  // Import Records hands the file and the action's import mode, field-name line and physical-order
  // settings to the import.
  void ImportPassesItsSettings() {
    ScriptedDesktop desktop;
    StubNeighbours stubs;
    PlugInInterchange interchange;
    stubs.Neighbours().interchange = &interchange;
    DatabaseFiles files(stubs.Neighbours());
    PlugInRunner runner(stubs.Neighbours(), files);
    TDatabaseListView main(desktop.services, stubs.Neighbours());
    const QString csv = desktop.Path(QStringLiteral("in.csv"));
    const struct {
      int mode;
      bool fieldNames, physicalOrder;
    } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}};
    QStringList expected;
    // The same entry is rewritten and run once per case, with no database open, since an import
    // needs no current window.
    for (const auto& c : cases) {
      PlugInEntry& entry = main.State().prefs.plugIns[0];
      entry.name = QStringLiteral("Import");
      entry.actions[0] = Action(2, csv);
      entry.actions[0].importMode = c.mode;
      entry.actions[0].fieldNames = c.fieldNames;
      entry.actions[0].physicalOrder = c.physicalOrder;
      runner.RunPlugIn(main, 0);
      expected << QStringLiteral("import %1 Untitled m%2 f%3 p%4").arg(csv).arg(c.mode).arg(c.fieldNames).arg(c.physicalOrder);
    }
    QCOMPARE(interchange.calls, expected);
    desktop.Verify();
  }

  void SaveUnderAnotherName() {
    ScriptedDesktop desktop;
    StubNeighbours stubs;
    DatabaseFiles files(stubs.Neighbours());
    RecordActions actions(stubs.Neighbours());
    PlugInRunner runner(stubs.Neighbours(), files);
    TDatabaseListView main(desktop.services, stubs.Neighbours());
    actions.Attach(main);
    TDBListView* window = OpenSample(desktop, main);
    QVERIFY(window);
    PlugInEntry& entry = main.State().prefs.plugIns[0];
    entry.name = QStringLiteral("Copy");
    // CURRENTFILENAMEONLY is the path without its extension, so the save goes to Sample-copy.PDB
    // in the same folder.
    entry.actions[0] = Action(4, QStringLiteral("CURRENTFILENAMEONLY-copy.PDB"));
    // The engine's export, after the save: the file names follow the new path.
    entry.actions[1] = Action(1, QStringLiteral("CURRENTFILENAMEONLY.csv"));
    entry.actions[1].fieldNames = true;
    entry.actions[2] = Action(0);
    runner.RunPlugIn(main, 0);
    const QString copy = desktop.Path(QStringLiteral("Sample-copy.PDB"));
    QFile csv(desktop.Path(QStringLiteral("Sample-copy.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // With field names on, there is at least a header line and one record, each ending in CRLF.
    QVERIFY(csv.readAll().count("\r\n") >= 2);
    QVERIFY(QFile::exists(copy));
    QCOMPARE(window->FilePath(), copy);
    QCOMPARE(window->StatusText(0), QStringLiteral("Saved"));
    QCOMPARE(main.State().prefs.reopenHistory[0], copy);
    desktop.Verify();
    QVERIFY(main.FormClose());
  }

  // A name the database cannot keep (longer than a path may be) saves nothing and says why, naming it.
  void SaveUnderANameTooLong() {
    ScriptedDesktop desktop;
    StubNeighbours stubs;
    DatabaseFiles files(stubs.Neighbours());
    RecordActions actions(stubs.Neighbours());
    PlugInRunner runner(stubs.Neighbours(), files);
    TDatabaseListView main(desktop.services, stubs.Neighbours());
    actions.Attach(main);
    TDBListView* window = OpenSample(desktop, main);
    QVERIFY(window);
    const QString before = window->FilePath();
    // As long as a plug-in's text may be (1,024 characters), one byte past what a path may hold.
    const QString folder = desktop.Path(QString());
    // The folder plus the n's plus ".PDB" make exactly kPathSize characters, one more than the
    // kPathSize - 1 bytes a path may hold.
    const QString name = folder + QString(static_cast<int>(CorvalinPDB::kPathSize) - folder.size() - 4, QLatin1Char('n')) +
                         QStringLiteral(".PDB");
    PlugInEntry& entry = main.State().prefs.plugIns[0];
    entry.name = QStringLiteral("Copy");
    entry.actions[0] = Action(4, name);
    entry.actions[1] = Action(0);
    entry.actions[2] = Action(0);
    desktop.messages.Expect(QStringLiteral("Cannot Save File: %1 (the path is longer than %2 bytes)")
                                .arg(name)
                                .arg(CorvalinPDB::kPathSize - 1),
                            QStringLiteral("ERROR"));
    runner.RunPlugIn(main, 0);
    QCOMPARE(window->StatusText(0), QStringLiteral("Error"));
    // The length check returns before SetFilePath, so the window keeps its old path.
    QCOMPARE(window->FilePath(), before);
    desktop.Verify();
    QVERIFY(main.FormClose());
  }

  void NoFreeSlotAndNoWindow() {
    ScriptedDesktop desktop;
    StubNeighbours stubs;
    FakeOpener opener;
    DatabaseFiles files(stubs.Neighbours());
    stubs.Neighbours().opener = &opener;  // in place of the files' own opener
    PlugInRunner runner(stubs.Neighbours(), files);
    TDatabaseListView main(desktop.services, stubs.Neighbours());
    // Every slot is filled through the fake opener, so Load File finds no free slot and shows the
    // too-many message.
    for (int i = 0; i < TDatabaseListView::kSlots; ++i) opener.OpenDatabaseFile(main, desktop.Path(QStringLiteral("F%1.pdb").arg(i)), i);
    const QString script = Script(desktop.Path(QStringLiteral("run.sh")), "exit 0\n");
    PlugInEntry& entry = main.State().prefs.plugIns[3];
    entry.name = QStringLiteral("Load");
    // No current window (the fakes are no database windows): export and save are skipped silently.
    entry.actions[0] = Action(1, QStringLiteral("x.csv"));
    entry.actions[1] = Action(5, QStringLiteral("y.pdb"));
    // Without a database window, DATABASENAME stays as written and reaches the script literally.
    entry.actions[2] = Action(3, QString(), script, QStringLiteral("DATABASENAME"));
    desktop.messages.Expect(QStringLiteral("There are too many databases already open."), QStringLiteral("ERROR"));
    runner.RunPlugIn(main, 3);
    QCOMPARE(desktop.launcher.waited, QStringList{script});
    QCOMPARE(desktop.launcher.arguments.last(), QStringList{QStringLiteral("DATABASENAME")});
    // The failed Load File opened nothing more than the slots filled above.
    QCOMPARE(opener.opened.size(), TDatabaseListView::kSlots);
    // A program that cannot start is told and the run goes on.
    entry.actions[0] = Action(3, QString(), desktop.Path(QStringLiteral("missing")));
    entry.actions[1] = Action(0);
    desktop.messages.Expect(QStringLiteral("Could Not Launch Command"), QStringLiteral("Error"));
    runner.RunPlugIn(main, 3);
    QCOMPARE(desktop.launcher.waited.size(), 2);
    desktop.Verify();
    QVERIFY(main.FormClose());
  }
};

// QTEST_MAIN creates the application and runs each private slot as a test.
QTEST_MAIN(PlugInsTest)
#include "plugins_test.moc"
