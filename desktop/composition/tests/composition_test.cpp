// The program's composition root: built with scripted services, every seam of the shell holds the real
// part, every command the main window hands on has a handler, and each dialog family opens the real
// dialog on a real database window.
#include <QtTest>

#include "command_line_runner.h"
#include "corvalin_pdb.h"
#include "csv_interchange.h"
#include "database_properties.h"
#include "database_files.h"
#include "db_list_view.h"
#include "desktop_host.h"
#include "desktop_composition.h"
#include "edit_record.h"
#include "export_output_form.h"
#include "faulty_file_system.h"
#include "main_window.h"
#include "popup_menus.h"
#include "quick_browser.h"
#include "registry_store.h"
#include "record_actions.h"
#include "record_editor_windows.h"
#include "sample_database.h"
#include "scripted_services.h"

using namespace corvalin;

class CompositionTest : public QObject {
  Q_OBJECT

 private slots:
  void EverySeamHoldsTheRealPart();
  void EveryHandedOnCommandHasAHandler();
  void EveryDialogFamilyOpensTheRealDialog();
  void CommandLineOpenReadsTheFileOnce();
  void PartsReachTheNeighboursTheyWereHanded();
  void TheDBBrowserIsMadeWhenFirstShown_data();
  void TheDBBrowserIsMadeWhenFirstShown();
};

void CompositionTest::EverySeamHoldsTheRealPart() {
  ScriptedDesktop d;
  DesktopComposition parts;
  TDatabaseListView main(d.services, parts.Neighbours());
  parts.Attach(main);
  DesktopNeighbours& n = parts.Neighbours();
  QVERIFY(dynamic_cast<DatabaseFiles*>(n.opener));
  QVERIFY(dynamic_cast<CommandLineConversions*>(n.commandLine));
  QVERIFY(dynamic_cast<ExportOutputTypes*>(n.interchange));
  QVERIFY(dynamic_cast<RecordEditorWindows*>(n.recordWindows));
  QVERIFY(dynamic_cast<ProgramDesignDialogs*>(n.design));
  QVERIFY(dynamic_cast<EditorPopupCommands*>(n.editorCommands));
  QCOMPARE(n.recordActions, &parts.Actions());
  QVERIFY(n.databaseSaved);
  QVERIFY(n.setValueTo);
  QVERIFY(n.printRecord);
  QVERIFY(n.runStartupOptions);
  QVERIFY(n.showFormsAd);
  QVERIFY(parts.Browser() && parts.Browser()->parent());
  QVERIFY(main.Host().userFolderOfDatabase);
  QVERIFY(main.Host().deleteLinkedRecords);
}

// The DB Browser panel is made when it is first shown; when the settings show it at start-up it is made
// with the main window (database windows opened before the panel shows keep clear of its place), hidden.
void CompositionTest::TheDBBrowserIsMadeWhenFirstShown_data() {
  QTest::addColumn<QString>("setting");
  QTest::addColumn<bool>("madeAtOnce");
  QTest::newRow("no setting") << QString() << true;
  QTest::newRow("Show") << QStringLiteral("Show") << true;
  QTest::newRow("Hide") << QStringLiteral("Hide") << false;
}

void CompositionTest::TheDBBrowserIsMadeWhenFirstShown() {
  QFETCH(QString, setting);
  QFETCH(bool, madeAtOnce);
  ScriptedDesktop d;
  if (!setting.isEmpty())
    QVERIFY(RegistryStore(d.registryFile).WriteString(kExplorerRegistryKey, "DBExplorer", setting.toStdString()));
  DesktopComposition parts;
  TDatabaseListView main(d.services, parts.Neighbours());
  parts.Attach(main);
  QCOMPARE(parts.Browser() != nullptr, madeAtOnce);
  if (parts.Browser()) QVERIFY(parts.Browser()->isHidden());
  // Shown and hidden again from the View menu: one panel, docked in the main window.
  QAction* item = main.Action(QStringLiteral("ShowDBExplorer"));
  QVERIFY(item);
  for (int turn = 0; turn < 2; ++turn) {
    const bool show = !main.State().explorerShown;
    item->trigger();
    QVERIFY(parts.Browser());
    QCOMPARE(parts.Browser()->parent(), &main);
    QCOMPARE(parts.Browser()->isHidden(), !show);
    QCOMPARE(main.findChildren<TQuickBrowser*>().size(), 1);
  }
}

void CompositionTest::EveryHandedOnCommandHasAHandler() {
  ScriptedDesktop d;
  DesktopComposition parts;
  TDatabaseListView main(d.services, parts.Neighbours());
  parts.Attach(main);
  QVERIFY(main.RoutedCommands().size() > 20);
  // Items the program has without a command: Filters and Sorting of the Actions list, the hidden Tips
  // item and the hidden Veltrane menu.
  const QStringList withoutCommand = {QStringLiteral("ActionsFilters"),
                                      QStringLiteral("ActionsSorting"),
                                      QStringLiteral("Tips"),
                                      QStringLiteral("VeltraneOpenDatabase"),
                                      QStringLiteral("VeltraneGroupManagement"),
                                      QStringLiteral("VeltraneSyncModeManagement"),
                                      QStringLiteral("VeltraneActivityLog"),
                                      QStringLiteral("VeltraneServerSettings")};
  QStringList missing;
  for (const QString& name : main.RoutedCommands()) {
    if (withoutCommand.contains(name)) continue;
    const auto it = parts.Neighbours().commands.find(name);
    if (it == parts.Neighbours().commands.end() || !it->second) missing << name;
  }
  QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

void CompositionTest::EveryDialogFamilyOpensTheRealDialog() {
  ScriptedDesktop d;
  const QString path = d.Path(QStringLiteral("Sample.PDB"));
  QCOMPARE(CreateSampleDatabase(path.toLocal8Bit().constData()), 1);
  DesktopComposition parts;
  TDatabaseListView main(d.services, parts.Neighbours());
  parts.Attach(main);
  const int slot = main.FindFreeWindowSlot();
  QCOMPARE(main.OpenDatabaseFile(path, slot), 1);
  auto* list = dynamic_cast<TDBListView*>(main.ListWindowSlot(slot));
  QVERIFY(list);
  CorvalinPDB* db = list->Database();
  QVERIFY(db);

  // The record editor.
  RecordWindow* editor = parts.Neighbours().recordWindows->CreateEditor(*list);
  QVERIFY(dynamic_cast<TEditRecord*>(editor));
  delete editor->Widget();

  // Each design and report dialog: the script cancels it.
  const auto cancel = [](QDialog& dialog) { dialog.reject(); };
  DesignDialogs& design = *parts.Neighbours().design;
  DbInfoRecord info = db->GetInfo();
  int value = 0;
  const std::vector<std::pair<QString, std::function<void()>>> families = {
      {QStringLiteral("TDBProperties"), [&] { design.RunDBProperties(main, db, info, false); }},
      {QStringLiteral("TEditFieldForm"), [&] { design.RunEditField(main, db, 0); }},
      {QStringLiteral("TDeleteRecords"), [&] { design.RunDeleteRecords(main, value); }},
      {QStringLiteral("TSelectReportFieldForm"), [&] { design.RunSelectReportField(main, info, value); }},
      {QStringLiteral("TReportResultsForm"), [&] { design.RunReportResults(main, QStringLiteral("L"), QString()); }},
      {QStringLiteral("TPrintOutputFormat"), [&] { design.RunPrintOutputFormat(main, value); }},
      {QStringLiteral("TEditPopupList"), [&] { design.RunEditPopupList(main, db, 0); }},
      {QStringLiteral("TExportOutputForm"), [&] { parts.Neighbours().interchange->FileExportExecute(main); }},
      {QStringLiteral("TImportSelectFile"),
       [&] { parts.Neighbours().interchange->ShowImportSelectFile(main, QString(), true); }},
  };
  for (const auto& [dialog, run] : families) {
    d.dialogs.Expect(dialog, cancel);
    run();
    d.Verify();
  }
}

// A database named on the command line is opened by the database files part, which reads the file once
// (its record 0 for the access check comes from the opened database); the window shows its records.
void CompositionTest::CommandLineOpenReadsTheFileOnce() {
  ScriptedDesktop d;
  const QString path = d.Path(QStringLiteral("Sample.PDB"));
  QCOMPARE(CreateSampleDatabase(path.toLocal8Bit().constData()), 1);
  DesktopComposition parts;
  TDatabaseListView main(d.services, parts.Neighbours());
  parts.Attach(main);
  ReadCountingFileSystem reads(QFile::encodeName(path).toStdString());
  {
    ScopedFileSystem counting(&reads);
    parts.Neighbours().commandLine->ProcessCommandLine(main, {path});
  }
  QCOMPARE(reads.Opens(), 1);
  auto* list = dynamic_cast<TDBListView*>(main.ListWindowSlot(0));
  QVERIFY(list);
  QVERIFY(list->Database());
  QVERIFY(list->Database()->GetRecordCount() > 0);
  QCOMPARE(list->FilePath(), path);
  d.Verify();
}

// Parts that open another part's work reach it through the neighbours the composition handed them: the
// database properties hub opens the start-up options, and a plug-in's import runs the CSV import, which
// opens its new database in a list window of its own.
void CompositionTest::PartsReachTheNeighboursTheyWereHanded() {
  ScriptedDesktop d;
  const QString path = d.Path(QStringLiteral("Sample.PDB"));
  QCOMPARE(CreateSampleDatabase(path.toLocal8Bit().constData()), 1);
  DesktopComposition parts;
  TDatabaseListView main(d.services, parts.Neighbours());
  parts.Attach(main);
  QCOMPARE(main.OpenDatabaseFile(path, main.FindFreeWindowSlot()), 1);
  auto* list = dynamic_cast<TDBListView*>(main.ListWindowSlot(0));
  QVERIFY(list && list->Database());

  DbInfoRecord info = list->Database()->GetInfo();
  d.dialogs.Expect(QStringLiteral("TDBProperties"), [&d](QDialog& dialog) {
    d.dialogs.Expect(QStringLiteral("DBStartupOptionsForm"), [](QDialog& options) { options.reject(); });
    static_cast<TDBProperties&>(dialog).ExtrasClick();
    dialog.reject();
  });
  parts.Neighbours().design->RunDBProperties(main, list->Database(), info, false);
  d.Verify();

  const QString csv = d.Path(QStringLiteral("rows.csv"));
  QFile file(csv);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("Name,City\nAda,Oslo\nBea,Bergen\n");
  file.close();
  PlugInEntry& entry = main.State().prefs.plugIns[0];
  entry.name = QStringLiteral("Import rows");
  entry.actions[0].code = 2;  // Import Records
  entry.actions[0].fieldNames = true;
  entry.actions[0].file = csv;
  main.RunCommand(QStringLiteral("PlugIn1Run"));
  auto* imported = dynamic_cast<TDBListView*>(main.ListWindowSlot(1));
  QVERIFY(imported && imported->Database());
  QCOMPARE(imported->Database()->GetRecordCount(), 2u);
  d.Verify();
}

QTEST_MAIN(CompositionTest)
#include "composition_test.moc"
