// The main window: action tables, window slots, dropped files, the explorer flag, the close sequence,
// the reopen history, the Window menu, the batch exit, File > Preferences and the record-window seams.
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QProgressBar>
#include <QWindow>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "corvalin_pdb.h"
#include "desktop_host.h"
#include "field_values.h"
#include "main_window.h"
#include "preferences_form.h"
#include "progress_form.h"
#include "registry_store.h"
#include "scripted_services.h"
#include "fake_windows.h"
#include "stub_neighbours.h"

using namespace corvalin;

// A wait for an event that has not come after this long is a hang: a busy machine stays far below it.
constexpr int kHangMs = 60000;


// The fixture is used with RecordingInterchange, so dropped CSV files leave import strings to
// compare. init and cleanup give every test function a fresh ScriptedDesktop and fresh fakes.
class MainWindowTest : public QObject, private FakeDesktopFixture<RecordingInterchange> {
  Q_OBJECT

 private:
  // Opens straight through the fake opener into the first free slot, with no dialog involved. It
  // returns null once all slots are taken, and the window just opened otherwise.
  FakeListWindow* Open(TDatabaseListView& main, const QString& path) {
    const int slot = main.FindFreeWindowSlot();
    if (slot < 0) return nullptr;
    opener.OpenDatabaseFile(main, path, slot);
    return opener.windows.back();
  }
  // Reads a value under kDesktopRegistryKey from the scripted desktop's registry file; the test's
  // checks treat an empty string as "not written".
  std::string Registry(const char* name) {
    std::string value;
    RegistryStore(desktop->registryFile).ReadString(kDesktopRegistryKey, name, value);
    return value;
  }

 private slots:
  // StartDesktop does not touch the interchange, so its recorded imports are cleared here to keep
  // tests apart.
  void init() {
    StartDesktop();
    interchange.imports.clear();
  }
  // The script is checked after every test function, so an unmet expectation fails the test that
  // set it.
  void cleanup() { FinishDesktop(); }

  // Checks a freshly built main window: the title, the hidden menu and items, the texts and
  // shortcuts from the action table, the stopped timers, and that the engine's host is this
  // window's host.
  void TitleMenusAndHiddenItems() {
    auto main = NewMain();
    QCOMPARE(main->windowTitle(), QStringLiteral("Corvalin Desktop"));
    QVERIFY(!main->Menu(QStringLiteral("Veltrane"))->menuAction()->isVisible());
    QVERIFY(!main->Action(QStringLiteral("Tips"))->isVisible());
    // DB1 to DB10 are the Window menu's database items; with no database open all of them are
    // hidden.
    for (int i = 1; i <= 10; ++i) QVERIFY(!main->Action(QStringLiteral("DB%1").arg(i))->isVisible());
    QCOMPARE(main->Action(QStringLiteral("ReopenFile1"))->text(), QStringLiteral("..."));
    QCOMPARE(main->Action(QStringLiteral("ReopenFile3"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+F3")));
    QCOMPARE(main->Action(QStringLiteral("CopyRecordToNew1"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+N")));
    QCOMPARE(main->Action(QStringLiteral("DB2"))->shortcut(), QKeySequence(QStringLiteral("Shift+F2")));
    QCOMPARE(main->Action(QStringLiteral("FileOpen"))->statusTip(), QStringLiteral("Open Existing Corvalin Database"));
    // All three timers are built stopped with a 1000 ms interval; none is started by construction
    // alone.
    for (const char* t : {"Timer1", "InactivityTimer", "WelcomeTimer"}) {
      QVERIFY(!main->Timer(QLatin1String(t))->isActive());
      QCOMPARE(main->Timer(QLatin1String(t))->interval(), 1000);
    }
    QVERIFY(main->State().recordInfoBuffer != nullptr);
    QVERIFY(Engine().host == &main->Host());
  }

  // Closing a run that changed nothing writes a settings file byte for byte equal to the defaults
  // formatted with the main form's geometry.
  void ARunWithDefaultsWritesTheDefaultFile() {
    auto main = NewMain();
    main->show();
    QVERIFY(main->FormClose());
    QFile f(desktop->paths.settingsFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    DesktopState defaults;
    InitPreferenceDefaults(defaults);
    QCOMPARE(f.readAll().toStdString(), FormatSettingsFile(defaults, MainFormGeometry()));
  }

  // Every listed action follows the flag both ways, and FileImport stays enabled either way.
  // ActionsCopyRecordToNew is only switched off: enabling leaves it as it was. The outer loop
  // checks this from both starting states.
  void EnableDatabaseActionsFollowsItsTable() {
    auto main = NewMain();
    const char* const listed[] = {"FileSave",     "FileSaveAs",          "FileClose",          "FileExport",
                                  "FilePrint",    "FileDBProperties",    "ActionsDeleteRecords", "ActionsMoveRecordsTo",
                                  "ActionsCopyRecordsTo", "ActionsExportRecords", "ActionsRunReports", "MoveToTop",
                                  "MoveToBottom", "PrintReport",         "MergeDatabase",      "CopyRecordToClipboard"};
    QAction* copyToNew = main->Action(QStringLiteral("ActionsCopyRecordToNew"));
    for (bool before : {false, true}) {
      copyToNew->setEnabled(before);
      main->EnableDatabaseActions(true);
      for (const char* name : listed) QVERIFY2(main->Action(QLatin1String(name))->isEnabled(), name);
      QVERIFY(main->Action(QStringLiteral("FileImport"))->isEnabled());
      QCOMPARE(copyToNew->isEnabled(), before);  // unchanged
      main->EnableDatabaseActions(false);
      for (const char* name : listed) QVERIFY2(!main->Action(QLatin1String(name))->isEnabled(), name);
      QVERIFY(main->Action(QStringLiteral("FileImport"))->isEnabled());
      QVERIFY(!copyToNew->isEnabled());
    }
    // Menu items and tool buttons follow their actions.
    main->EnableDatabaseActions(true);
    // The Move Records menu item and the Delete tool button follow the flag, while the Open button
    // stays enabled with no database.
    QVERIFY(main->Action(QStringLiteral("MoveRecordsTo1"))->isEnabled());
    QVERIFY(main->ToolButton(QStringLiteral("DeleteRecordsAction"))->isEnabled());
    main->EnableDatabaseActions(false);
    QVERIFY(!main->Action(QStringLiteral("MoveRecordsTo1"))->isEnabled());
    QVERIFY(!main->ToolButton(QStringLiteral("DeleteRecordsAction"))->isEnabled());
    QVERIFY(main->ToolButton(QStringLiteral("OpenButton"))->isEnabled());
  }

  // The record actions speak of one record while a record window is active and of the listed records
  // otherwise: each menu text in one form is the other with "Records" for "Record", the hints of the
  // listed form speak of the filter range, and switching back gives the first texts again.
  void SetRecordActionCaptionsFollowsItsTable() {
    auto main = NewMain();
    const QStringList items = {QStringLiteral("MoveRecordsTo1"), QStringLiteral("CopyRecordsTo1"),
                               QStringLiteral("ExportRecords1"), QStringLiteral("DeleteRecords1"),
                               QStringLiteral("CopyRecordToClipboard")};
    const QStringList buttons = {QStringLiteral("MoveRecordsAction"), QStringLiteral("CopyRecordsAction")};
    // Gathers each item's text and hint and each button's tip, so whole caption sets can be
    // compared between passes.
    auto texts = [&] {
      QStringList all;
      for (const QString& item : items) all << main->Action(item)->text() << main->Action(item)->statusTip();
      for (const QString& button : buttons) all << main->ToolButton(button)->toolTip();
      return all;
    };
    QStringList first;
    // The passes 1, 0, 1 record the single-record texts on the first pass and require the third
    // pass to give exactly the same list. ActionsCopyRecordToNew is enabled only in single mode,
    // while MoveToTop and MoveToBottom are enabled only in listed mode.
    for (int single : {1, 0, 1}) {
      main->EnableDatabaseActions(true);
      main->SetRecordActionCaptions(single);
      if (single && !first.isEmpty()) QCOMPARE(texts(), first);
      if (single) first = texts();
      for (const QString& item : items) {
        const QString text = main->Action(item)->text();
        QVERIFY2(text.contains(QLatin1String("Records")) != (single == 1), qPrintable(text));
      }
      for (const QString& button : buttons) {
        const QString tip = main->ToolButton(button)->toolTip();
        QVERIFY2(tip.contains(QLatin1String("filter range")) == (single == 0), qPrintable(tip));
      }
      QCOMPARE(main->Action(QStringLiteral("ActionsCopyRecordToNew"))->isEnabled(), single == 1);
      QCOMPARE(main->Action(QStringLiteral("MoveToTop"))->isEnabled(), single == 0);
      QCOMPARE(main->Action(QStringLiteral("MoveToBottom"))->isEnabled(), single == 0);
    }
    // For each item, the listed text with "Records" turned into "Record" must equal the single
    // text, so the two forms differ in that word only.
    main->SetRecordActionCaptions(0);
    for (const QString& item : items) {
      QString singular = main->Action(item)->text();
      singular.replace(QLatin1String("Records"), QLatin1String("Record"));
      main->SetRecordActionCaptions(1);
      QCOMPARE(main->Action(item)->text(), singular);
      main->SetRecordActionCaptions(0);
    }
  }

  // Twenty drops fill slots 0 to 19 in order. A twenty-first, by drop or by reopen, shows the
  // error and opens nothing. The message is captioned "ERROR", but its icon is Warning.
  void TwentySlotsAndTheTwentyFirstIsRefused() {
    auto main = NewMain();
    for (int i = 0; i < 20; ++i) {
      QCOMPARE(main->FindFreeWindowSlot(), i);
      main->DropFiles({desktop->Path(QStringLiteral("db%1.pdb").arg(i))});
    }
    QCOMPARE(opener.opened.size(), 20);
    QCOMPARE(main->FindFreeWindowSlot(), -1);
    QVERIFY(main->Action(QStringLiteral("FileSave"))->isEnabled());
    desktop->messages.Expect(QStringLiteral("There are too many databases already open."), QStringLiteral("ERROR"));
    main->DropFiles({desktop->Path(QStringLiteral("more.pdb"))});
    desktop->messages.Expect(QStringLiteral("There are too many databases already open."), QStringLiteral("ERROR"));
    main->OpenReopenEntry(0);
    QCOMPARE(opener.opened.size(), 20);
    QCOMPARE(desktop->messages.shown.back().icon, DesktopIcon::Warning);
    // A slot is free again only once its window is gone.
    QMdiSubWindow* sub = main->MdiArea()->subWindowList().at(5);
    ListWindow* inSlot = nullptr;
    int slot = -1;
    for (int i = 0; i < 20; ++i) {
      // The slot is found by matching widgets, so the test does not depend on where the sub-window
      // stands in the list.
      if (main->ListWindowSlot(i)->Widget() == sub->widget()) slot = i, inSlot = main->ListWindowSlot(i);
    }
    QVERIFY(inSlot);
    QVERIFY(sub->close());
    // Deleting at once, rather than through a deferred delete, lets FindFreeWindowSlot see the
    // freed slot right away.
    delete sub;
    QCOMPARE(main->FindFreeWindowSlot(), slot);
    QVERIFY(main->FormClose());
  }

  // A window that refuses to close keeps its slot. Running the posted deferred deletes shows that
  // no deletion was queued behind the refusal. refuseClose is reset before FormClose so the final
  // close can succeed.
  void RefusedCloseKeepsTheSlot() {
    auto main = NewMain();
    FakeListWindow* w = Open(*main, desktop->Path(QStringLiteral("a.pdb")));
    w->refuseClose = true;
    QMdiSubWindow* sub = main->MdiArea()->subWindowList().first();
    QVERIFY(!sub->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(main->ListWindowSlot(0), w);
    QCOMPARE(main->FindFreeWindowSlot(), 1);
    w->refuseClose = false;
    QVERIFY(main->FormClose());
  }

  // Captions are the windows' own texts: the program sets no display name, which the window system would
  // append to every caption (" — Corvalin Desktop 4.0").
  void ApplicationNameAddsNothingToCaptions() {
    // The display name is left unset and follows the application name, as the change to "probe"
    // shows. NameDesktopApplication is called again at the end to restore the name for later
    // tests.
    NameDesktopApplication();
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Corvalin Desktop 4.0"));
    // Without a display name of its own, the display name follows the application name.
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
    NameDesktopApplication();
  }

  void DroppedFiles() {
    auto main = NewMain();
    // Two files in one drop are refused with a message captioned with the application name, and
    // nothing is opened.
    desktop->messages.Expect(QStringLiteral("Can only accept one file at a time"), QStringLiteral("Corvalin Desktop 4.0"));
    QApplication::setApplicationName(QStringLiteral("Corvalin Desktop 4.0"));
    main->DropFiles({desktop->Path(QStringLiteral("a.pdb")), desktop->Path(QStringLiteral("b.pdb"))});
    QVERIFY(opener.opened.isEmpty());

    // A mixed-case ".Pdbx" name is opened as a database.
    main->DropFiles({desktop->Path(QStringLiteral("Mixed.Pdbx"))});
    QCOMPARE(opener.opened, QStringList{desktop->Path(QStringLiteral("Mixed.Pdbx"))});

    // A CSV drop opens the import dialog with the path filled in and the database name shown. The
    // recorded line "path|People|0|1" holds import mode 0 and field names on. No database window
    // is opened for it.
    const QString csv = desktop->Path(QStringLiteral("people.csv"));
    desktop->dialogs.Expect(QStringLiteral("TImportSelectFile"), [&](QDialog& d) {
      QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("CSVFileName"))->text(), csv);
      QVERIFY(!d.findChild<QLineEdit*>(QStringLiteral("DatabaseName"))->isHidden());
      QVERIFY(!d.findChild<QLabel*>(QStringLiteral("DatabaseNameLabel"))->isHidden());
      d.findChild<QLineEdit*>(QStringLiteral("DatabaseName"))->setText(QStringLiteral("People"));
      d.findChild<QCheckBox*>(QStringLiteral("HasFieldNames"))->setChecked(true);
      d.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
    });
    main->DropFiles({csv});
    QCOMPARE(interchange.imports, QStringList{csv + QStringLiteral("|People|0|1")});
    QCOMPARE(opener.opened.size(), 1);

    // Cancel in the import dialog imports nothing.
    desktop->dialogs.Expect(QStringLiteral("TImportSelectFile"),
                            [](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("CancelButton"))->click(); });
    main->DropFiles({csv});
    QCOMPARE(interchange.imports.size(), 1);
    QVERIFY(main->FormClose());
  }

  // "Hide" in any letter case hides the explorer, while any other value, or none, shows it. Each
  // case deletes the value first so an earlier case cannot leak in. Each case builds a new main
  // window because the flag is read at construction.
  void ExplorerFlagFromTheRegistry() {
    const struct {
      const char* value;
      bool shown;
    } cases[] = {{"Hide", false}, {"hide", false}, {"hIDE", false}, {"Show", true}, {nullptr, true}};
    for (const auto& c : cases) {
      RegistryStore store(desktop->registryFile);
      store.DeleteValue(kExplorerRegistryKey, "DBExplorer");
      if (c.value) store.WriteString(kExplorerRegistryKey, "DBExplorer", c.value);
      auto main = NewMain();
      QCOMPARE(main->State().explorerShown, c.shown);
    }
  }

  // This shows the order of FormClose. When each window closes, the settings file already exists,
  // CurrentPath is not yet written and the pick entry still holds 7. Once all have closed,
  // CurrentPath is written, the entry reads -1 and every slot is empty.
  void CloseOrder() {
    auto main = NewMain();
    QVERIFY(!QFile::exists(desktop->paths.settingsFile));
    main->Links().pick.entries[0].field = 7;
    QStringList log;
    for (const char* name : {"a.pdb", "b.pdb", "c.pdb"}) {
      FakeListWindow* w = Open(*main, desktop->Path(QLatin1String(name)));
      // name is captured by value because the loop variable changes; log, main and desktop are
      // captured by reference and outlive the windows.
      w->onClose = [&, name] {
        log << QStringLiteral("%1 settings=%2 path=%3 picks=%4")
                   .arg(QLatin1String(name))
                   .arg(QFile::exists(desktop->paths.settingsFile))
                   .arg(!Registry("CurrentPath").empty())
                   .arg(main->Links().pick.entries[0].field);
      };
    }
    QVERIFY(main->FormClose());
    QCOMPARE(log, (QStringList{"a.pdb settings=1 path=0 picks=7", "b.pdb settings=1 path=0 picks=7",
                               "c.pdb settings=1 path=0 picks=7"}));
    QCOMPARE(Registry("CurrentPath"), std::string("/opt/corvalin/bin/CorvalinDesktop"));
    QCOMPARE(main->Links().pick.entries[0].field, -1);  // freed after the windows
    for (int i = 0; i < 20; ++i) QVERIFY(!main->ListWindowSlot(i));
  }

  // One refusing window cancels the whole close. The windows before it are already closed (slot 0
  // empty), while the refusing one keeps its slot. CurrentPath is not written and the link area
  // keeps its 3. FileSave stays enabled because a database is still open. A second close, once b
  // allows it, is accepted and writes CurrentPath.
  void AWindowThatRefusesCancelsTheClose() {
    auto main = NewMain();
    Open(*main, desktop->Path(QStringLiteral("a.pdb")));
    FakeListWindow* b = Open(*main, desktop->Path(QStringLiteral("b.pdb")));
    b->refuseClose = true;
    main->Links().pick.entries[0].field = 3;
    QCloseEvent event;
    QCoreApplication::sendEvent(main.get(), &event);
    QVERIFY(!event.isAccepted());
    QCOMPARE(main->ListWindowSlot(1), b);
    QVERIFY(!main->ListWindowSlot(0));
    QVERIFY(Registry("CurrentPath").empty());
    QCOMPARE(main->Links().pick.entries[0].field, 3);  // the work area stays while the program runs
    QVERIFY(main->Action(QStringLiteral("FileSave"))->isEnabled());
    b->refuseClose = false;
    QCloseEvent again;
    QCoreApplication::sendEvent(main.get(), &again);
    QVERIFY(again.isAccepted());
    QVERIFY(!Registry("CurrentPath").empty());
  }

  // Path lookups ignore letter case: "alpha.pdb" finds the window opened as "Alpha.PDB".
  void SlotQueriesAndMarks() {
    auto main = NewMain();
    FakeListWindow* a = Open(*main, desktop->Path(QStringLiteral("Alpha.PDB")));
    FakeListWindow* b = Open(*main, desktop->Path(QStringLiteral("beta.pdb")));
    const QString lower = desktop->Path(QStringLiteral("alpha.pdb"));
    QCOMPARE(main->WindowOfPath(lower), a);
    QCOMPARE(main->DatabaseOfPath(lower), a->db.get());
    QVERIFY(!main->WindowOfPath(desktop->Path(QStringLiteral("gamma.pdb"))));
    QCOMPARE(main->IsOnlyWindowOf(a->db.get(), 0), 1);
    QCOMPARE(main->IsOnlyWindowOf(a->db.get(), 1), 0);
    // The binding on b's database (slot 1) makes LinkingWindowOf(1) report 0. Slot 0, a negative
    // slot and slot 7 (no window) all give -1.
    const WindowBinding linked{&main->Links(), 1, 0};
    b->db->BindWindow(&linked);
    QCOMPARE(main->LinkingWindowOf(1), 0);
    QCOMPARE(main->LinkingWindowOf(0), -1);
    QCOMPARE(main->LinkingWindowOf(-1), -1);
    QCOMPARE(main->LinkingWindowOf(7), -1);
    // Only windows of the matching path are marked, and only the flags passed as true are set: a
    // gets refill alone and b refilter alone.
    main->MarkWindowsOfPath(lower, true, false);
    QVERIFY(a->refill && !a->refilter && !b->refill);
    main->MarkWindowsOfPath(desktop->Path(QStringLiteral("BETA.pdb")), false, true);
    QVERIFY(b->refilter && !b->refill);
    // The link filter of a slot is the one its database's window links to.
    LinkFilter& parent = *main->Links().Entry(0);
    // With entry 0 given a link code and field, slot 1, whose database is bound to window 0, finds
    // that entry.
    parent.linkCode = 5;
    parent.linkField = 0;
    QCOMPARE(main->LinkFilterOfSlot(1), &parent);
    QVERIFY(!main->LinkFilterOfSlot(0));  // a database bound to no window
    QVERIFY(!main->LinkFilterOfSlot(2));  // an empty slot
    QVERIFY(main->FormClose());
  }

  // With only a form view, ShowRecordWindow shows the form. Once an editor is set, the editor is
  // shown and the form is not called again. Each call resets newRecordMode to 0, even from 1.
  void ShowRecordWindowAndEditActionsReachTheRecordWindow() {
    auto main = NewMain();
    main->show();
    FakeListWindow* a = Open(*main, desktop->Path(QStringLiteral("a.pdb")));
    FakeRecordWindow form(true), editor(false);
    a->formView = &form;
    main->ShowRecordWindow(0);
    QCOMPARE(form.calls, QStringList{"ShowRecord"});
    QCOMPARE(a->newRecordMode, 0);
    a->editor = &editor;
    a->newRecordMode = 1;
    main->ShowRecordWindow(0);
    QCOMPARE(editor.calls, QStringList{"ShowRecord"});
    QCOMPARE(form.calls.size(), 1);
    QCOMPARE(a->newRecordMode, 0);

    // The editor as an MDI child of its own: Edit acts on it, and its owner is the active slot.
    QMdiSubWindow* sub = main->MdiArea()->addSubWindow(editor.Widget());
    sub->show();
    main->MdiArea()->setActiveSubWindow(sub);
    RecordWindow* found = nullptr;
    // FindActiveSlot reports slot 0 and hands back the editor through its argument. The Edit
    // actions then reach the editor's Copy, Paste and Cut in the order triggered.
    QCOMPARE(main->FindActiveSlot(&found), 0);
    QCOMPARE(found, &editor);
    main->Action(QStringLiteral("EditCopy"))->trigger();
    main->Action(QStringLiteral("EditPaste"))->trigger();
    main->Action(QStringLiteral("EditCut"))->trigger();
    QCOMPARE(editor.calls, (QStringList{"ShowRecord", "Copy", "Paste", "Cut"}));
    // The widget is taken out before the sub-window is deleted, so deleting it does not delete the
    // editor's widget, a member of a stack object.
    sub->setWidget(nullptr);
    delete sub;
    // The fakes are unhooked before FormClose so the closing main window does not reach the stack
    // record windows.
    a->editor = a->formView = nullptr;
    QVERIFY(main->FormClose());
  }

  void ReopenHistory() {
    auto main = NewMain();
    auto& h = main->State().prefs.reopenHistory;
    // Ten distinct paths fill all ten history entries.
    for (int i = 0; i < 10; ++i) main->AddToReopenList(QStringLiteral("/p/%1.pdb").arg(i));
    // Newest first.
    QCOMPARE(h[0], QStringLiteral("/p/9.pdb"));
    QCOMPARE(h[9], QStringLiteral("/p/0.pdb"));
    // Entry 4 moves to the top; 0-3 move down; 5-9 stay.
    const auto before = h;
    main->AddToReopenList(before[4]);
    QCOMPARE(h[0], before[4]);
    for (int i = 1; i <= 4; ++i) QCOMPARE(h[i], before[i - 1]);
    for (int i = 5; i < 10; ++i) QCOMPARE(h[i], before[i]);
    // Another letter case finds the entry and keeps its stored case; no duplicate.
    h[2] = QStringLiteral("/D/A.PDB");
    main->AddToReopenList(QStringLiteral("/d/a.pdb"));
    QCOMPARE(h[0], QStringLiteral("/D/A.PDB"));
    QCOMPARE(std::count(h.begin(), h.end(), QStringLiteral("/D/A.PDB")), 1);
    // A relative path (as a command line gives it) goes in as the absolute path it names.
    main->AddToReopenList(QStringLiteral("sub/../Rel.pdb"));
    QCOMPARE(h[0], QDir::current().absoluteFilePath(QStringLiteral("Rel.pdb")));
    main->AddToReopenList(QDir::current().absoluteFilePath(QStringLiteral("Rel.pdb")));
    QCOMPARE(std::count(h.begin(), h.end(), h[0]), 1);
    // The eleventh distinct path drops the oldest.
    const QString oldest = h[9];
    main->AddToReopenList(QStringLiteral("/p/new.pdb"));
    QCOMPARE(h[0], QStringLiteral("/p/new.pdb"));
    QVERIFY(std::find(h.begin(), h.end(), oldest) == h.end());
    // The first reopen menu item shows the newest entry.
    QCOMPARE(main->Action(QStringLiteral("ReopenFile1"))->text(), QStringLiteral("/p/new.pdb"));
    // Empty entries are disabled items, not shown; without any entry the submenu is disabled.
    h[7].clear();
    main->UpdateReopenMenu();
    QVERIFY(!main->Action(QStringLiteral("ReopenFile8"))->isEnabled());
    QVERIFY(!main->Action(QStringLiteral("ReopenFile8"))->isVisible());
    QVERIFY(main->Action(QStringLiteral("ReopenFile7"))->isEnabled());
    QVERIFY(main->Action(QStringLiteral("ReopenFile7"))->isVisible());
    QMenu* reopen = main->findChild<QMenu*>(QStringLiteral("Reopen"));
    QVERIFY(reopen && reopen->menuAction()->isEnabled());
    // The full history is kept and restored afterwards, so the later steps see the same ten
    // entries.
    const auto kept = h;
    for (QString& entry : h) entry.clear();
    main->UpdateReopenMenu();
    QVERIFY(!reopen->menuAction()->isEnabled());
    h = kept;
    main->UpdateReopenMenu();
    // A missing file is reported and stays in the history.
    desktop->messages.Expect(QStringLiteral("Cannot locate file: /p/new.pdb"), QStringLiteral("ERROR"));
    main->OpenReopenEntry(0);
    QCOMPARE(h[0], QStringLiteral("/p/new.pdb"));
    // An existing file is opened into a free slot.
    const QString real = desktop->Path(QStringLiteral("real.pdb"));
    // An empty file is enough for the existence check. Opening it also adds it to the history,
    // which moves it to entry 0.
    QFile f(real);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    h[3] = real;
    main->OpenReopenEntry(3);
    QCOMPARE(opener.opened, QStringList{real});
    QCOMPARE(h[0], real);
    QVERIFY(main->FormClose());
  }

  // Twelve windows are open, but only DB1 to DB10 exist, captioned with the base names W0 to W9;
  // DB11 is never created. Triggering DB3 restores the minimized window of slot 2 and makes it
  // active.
  void WindowMenuShowsTheFirstTenSlots() {
    auto main = NewMain();
    main->show();
    for (int i = 0; i < 12; ++i) Open(*main, desktop->Path(QStringLiteral("W%1.pdb").arg(i)));
    main->UpdateWindowMenu();
    for (int i = 1; i <= 10; ++i) {
      QVERIFY(main->Action(QStringLiteral("DB%1").arg(i))->isVisible());
      QCOMPARE(main->Action(QStringLiteral("DB%1").arg(i))->text(), QStringLiteral("W%1").arg(i - 1));
    }
    QVERIFY(!main->Action(QStringLiteral("DB11")));
    QMdiSubWindow* third = nullptr;
    for (QMdiSubWindow* s : main->MdiArea()->subWindowList()) {
      if (s->widget() == main->ListWindowSlot(2)->Widget()) third = s;
    }
    third->showMinimized();
    main->Action(QStringLiteral("DB3"))->trigger();
    QVERIFY(!third->isMinimized());
    QCOMPARE(main->MdiArea()->activeSubWindow(), third);
    QVERIFY(main->FormClose());
  }

  // With two windows, tiling vertically gives the first the left half. For an 800x600 area that is
  // (0, 0, 400, 600), with the second starting at x 400. Tiling horizontally splits the area into
  // a top half and a bottom half in the same way.
  void TilingSideBySideAndStacked() {
    auto main = NewMain();
    main->show();
    Open(*main, desktop->Path(QStringLiteral("a.pdb")));
    Open(*main, desktop->Path(QStringLiteral("b.pdb")));
    const QRect area = main->MdiArea()->viewport()->rect();
    auto windows = main->MdiArea()->subWindowList(QMdiArea::CreationOrder);
    main->Action(QStringLiteral("WindowTileVertical"))->trigger();
    QCOMPARE(windows[0]->geometry(), QRect(0, 0, area.width() / 2, area.height()));
    QCOMPARE(windows[1]->geometry().left(), area.width() / 2);
    main->Action(QStringLiteral("WindowTileHorizontal"))->trigger();
    QCOMPARE(windows[0]->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    QCOMPARE(windows[1]->geometry().top(), area.height() / 2);
    main->Action(QStringLiteral("WindowMinimizeAll"))->trigger();
    QVERIFY(windows[0]->isMinimized() && windows[1]->isMinimized());
    QVERIFY(main->FormClose());
  }

  // Each case is kind, succeeded, silent and the expected exit code: success exits with 0 and
  // failure with 1. The exit is queued, so the wait allows up to kHangMs. After a batch run the
  // welcome timer stays stopped.
  void CommandLineConversionEndsTheRun() {
    const struct {
      int kind;
      bool succeeded;
      bool silent;
      int exitCode;
    } cases[] = {{2, true, false, 0}, {2, false, false, 1}, {6, false, true, 1}, {1, true, true, 0}};
    for (const auto& c : cases) {
      desktop->exit.codes.clear();
      commandLine.result = {c.kind, c.succeeded};
      auto main = NewMain({QStringLiteral("CONVERT:TOCSV")});
      main->State().commandLine.silentMode = c.silent;
      main->show();
      QCOMPARE(commandLine.seen, QStringList{"CONVERT:TOCSV"});
      QTRY_VERIFY_WITH_TIMEOUT(!desktop->exit.codes.empty(), kHangMs);
      QCOMPARE(desktop->exit.codes, std::vector<int>{c.exitCode});
      QVERIFY(main->State().batchDone);
      QVERIFY(!main->Timer(QStringLiteral("WelcomeTimer"))->isActive());
      // This passes when the run is not silent or Timer1 is active, so only silent runs must leave
      // Timer1 running.
      QCOMPARE(main->Timer(QStringLiteral("Timer1"))->isActive() || c.silent == false, true);
    }
    // Without a conversion the welcome timer runs and nothing ends.
    desktop->exit.codes.clear();
    commandLine.result = CommandLineResult();
    auto main = NewMain();
    main->show();
    QVERIFY(main->Timer(QStringLiteral("WelcomeTimer"))->isActive());
    // The end of a batch run is queued with a zero-time timer: running what is queued shows that none came.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(desktop->exit.codes.empty());
  }

  // The settings file is written before the window is built and read at its first show. The stored
  // height of 5 comes out as 480 while the width of 900 is kept. Two minutes of inactivity start
  // the timer, and "NUMERIC FORMAT=1" turns on the decimal comma. Engine() outlives the test, so
  // its settings are reset at the end.
  void FirstShowReadsTheSettingsWithThePosition() {
    QFile f(desktop->paths.settingsFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("MAIN FORM TOP {10} LEFT {20} HEIGHT {5} WIDTH {900}\nCLOSE AFTER MINS NO ACTIVITY=2\nDATE FORMAT=4\n"
            "NUMERIC FORMAT=1\nHISTORY FILE #0=/x/y.pdb\n");
    f.close();
    auto main = NewMain();
    main->show();
    QVERIFY(!main->isMaximized());
    QCOMPARE(main->geometry().size(), QSize(900, 480));
    QVERIFY(main->Timer(QStringLiteral("InactivityTimer"))->isActive());
    QCOMPARE(Engine().settings.dateFormat, 4);
    QVERIFY(Engine().settings.decimalComma);
    QCOMPARE(main->Action(QStringLiteral("ReopenFile1"))->text(), QStringLiteral("/x/y.pdb"));
    QVERIFY(main->FormClose());
    Engine().settings = EngineSettings();
  }

  void FilePreferencesOkAndCancel() {
    auto main = NewMain();
    FakeListWindow* w = Open(*main, desktop->Path(QStringLiteral("a.pdb")));
    QFont chosen(QStringLiteral("Courier New"), 12);
    chosen.setBold(true);
    // This is the font the scripted font chooser returns when FontSelectButtonClick asks for one.
    desktop->files.fontAnswer = chosen;
    // OK applies the changes to the state, to the engine's date format, to the grid font of an
    // open window and to the settings file. The update combos, left at indices 2 and 3, store "3"
    // and "7" in the registry.
    desktop->dialogs.Expect(QStringLiteral("TPreferences"), [](QDialog& d) {
      auto& p = static_cast<TPreferences&>(d);
      QVERIFY(p.ShowWelcomeScreenAtStartup->isChecked());
      QCOMPARE(p.ProgramUpdates->currentIndex(), 2);
      QCOMPARE(p.NewsUpdates->currentIndex(), 3);
      p.AutoSaveFiles->setChecked(true);
      p.ShowWelcomeScreenAtStartup->setChecked(false);
      p.DateFormat->setCurrentIndex(2);
      p.AutoCloseAllDBs->setChecked(true);
      p.MinsNoActivity->setEditText(QStringLiteral("15"));
      p.FontSelectButtonClick();
      p.OKClick();
    });
    main->FilePreferencesExecute();
    QVERIFY(main->State().prefs.autoSaveFiles);
    QVERIFY(!main->State().prefs.showWelcomeScreen);
    QCOMPARE(main->State().prefs.dateFormat, 2);
    QCOMPARE(main->State().prefs.closeAfterMinutes, 15);
    QCOMPARE(Engine().settings.dateFormat, 2);
    QCOMPARE(w->gridFont.family(), QStringLiteral("Courier New"));
    QVERIFY(w->gridFont.bold());
    QCOMPARE(Registry("UpdateCheckDays"), std::string("3"));
    QCOMPARE(Registry("NewsCheckDays"), std::string("7"));
    QFile f(desktop->paths.settingsFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("AUTO SAVE FILES\n"));
    QVERIFY(text.contains("SHOW WELCOME SCREEN=0\n"));
    QVERIFY(text.contains("CLOSE AFTER MINS NO ACTIVITY=15\n"));
    QVERIFY(text.contains("FONT NAME=Courier New\nFONT STYLE=BOLD \n"));
    // The plug-in entries that the file keeps are unchanged.
    QCOMPARE(main->State().prefs.plugIns[0].name, QStringLiteral("Download FREE Applets"));
    QCOMPARE(main->State().prefs.plugIns[0].actions[0].code, 3);

    // Cancel leaves the values of the file.
    desktop->dialogs.Expect(QStringLiteral("TPreferences"), [](QDialog& d) {
      auto& p = static_cast<TPreferences&>(d);
      QVERIFY(p.AutoSaveFiles->isChecked());
      p.AutoSaveFiles->setChecked(false);
      p.MinimizeToTray->setChecked(true);
      p.CancelClick();
    });
    main->FilePreferencesExecute();
    QVERIFY(main->State().prefs.autoSaveFiles);
    QVERIFY(!main->State().prefs.minimizeToTray);
    QVERIFY(main->PreferencesForm().AutoSaveFiles->isChecked());
    QVERIFY(main->FormClose());
    Engine().settings = EngineSettings();
  }

  // The CSV separator is a Windows-1252 byte: 0x80 is the euro sign both ways, and a character the code
  // page lacks keeps the default.
  void CsvSeparatorIsAWindows1252Byte() {
    auto main = NewMain();
    TPreferences& p = main->PreferencesForm();
    DesktopState& state = main->State();
    state.prefs.csvSeparator = '\x80';
    p.LoadFrom(state);
    QCOMPARE(p.CSVSeparator->text(), QString(QChar(0x20AC)));
    // The separator is set to ';' first, so reading 0x80 afterwards proves that StoreTo wrote it.
    state.prefs.csvSeparator = ';';
    p.StoreTo(state);
    QCOMPARE(state.prefs.csvSeparator, '\x80');
    p.CSVSeparator->setText(QString(QChar(0x03A9)));  // a Greek letter
    p.StoreTo(state);
    QCOMPARE(state.prefs.csvSeparator, '\0');
    QVERIFY(main->FormClose());
  }

  // A cancelled plug-in configuration changes nothing and leaves Cancel enabled. A configuration
  // that returns true writes into the state at once and disables Cancel, because that change is
  // not undone by the dialog.
  void AdvancedChangesPlugInsAndLocksCancel() {
    auto main = NewMain();
    TPreferences& p = main->PreferencesForm();
    // The plug-in configuration cancelled: nothing changes.
    desktop->dialogs.Expect(QStringLiteral("PlugInConfig"), [](QDialog& d) { d.done(kModalCancel); });
    p.AdvancedClick();
    QVERIFY(p.CancelButton->isEnabled());
    p.configurePlugIns = [](std::array<PlugInEntry, kPlugInCount>& entries) {
      entries[1].name = QStringLiteral("Backup");
      entries[1].actions[0].code = 7;
      return true;
    };
    p.AdvancedClick();
    QVERIFY(!p.CancelButton->isEnabled());
    QCOMPARE(main->State().prefs.plugIns[1].name, QStringLiteral("Backup"));
    p.reject();  // Escape cannot cancel any more
    QCOMPARE(p.result(), 0);
    QVERIFY(main->FormClose());
  }

  // Any key press on the main window, even Shift alone, and any mouse press in the MDI area reset
  // the inactivity count to 0.
  void KeyAndMousePressesRestartTheInactivityCount() {
    auto main = NewMain();
    main->show();
    main->State().inactivityMs = 5000;
    QTest::keyClick(main.get(), Qt::Key_Shift);
    QCOMPARE(main->State().inactivityMs, 0u);
    main->State().inactivityMs = 5000;
    QTest::mouseClick(main->MdiArea()->viewport(), Qt::RightButton);
    QCOMPARE(main->State().inactivityMs, 0u);
    QVERIFY(main->FormClose());
  }

  // The command entries are installed before the window is built. The menu action and the tool
  // button both reach the same FileOpen entry. FileSave has no entry and only puts a notice in
  // status panel 1.
  void CommandsOfOtherPartsRunThroughTheTable() {
    QStringList ran;
    neighbours.commands[QStringLiteral("FileOpen")] = [&](TDatabaseListView&) { ran << "FileOpen"; };
    neighbours.commands[QStringLiteral("MergeDatabase")] = [&](TDatabaseListView&) { ran << "MergeDatabase"; };
    auto main = NewMain();
    main->EnableDatabaseActions(true);
    main->Action(QStringLiteral("FileOpen"))->trigger();
    main->ToolButton(QStringLiteral("OpenButton"))->click();
    main->Action(QStringLiteral("MergeDatabase"))->trigger();
    QCOMPARE(ran, (QStringList{"FileOpen", "FileOpen", "MergeDatabase"}));
    main->Action(QStringLiteral("FileSave"))->trigger();
    QCOMPARE(main->StatusPanel(1)->text(), QStringLiteral("This command is not available in this build."));
    QVERIFY(main->FormClose());
  }

  // Minimizing shows the tray icon only when minimizeToTray is set. In silent mode a restore does
  // nothing. The tray's restore hook hides the icon and shows the window.
  void MinimizeToTrayAndRestore() {
    auto main = NewMain();
    main->show();
    main->ApplicationMinimize();
    QVERIFY(!desktop->tray.visible);
    main->State().prefs.minimizeToTray = true;
    main->ApplicationMinimize();
    QVERIFY(desktop->tray.visible);
    QCOMPARE(desktop->tray.shownTip, QStringLiteral("Click here to restore Corvalin Desktop"));
    main->State().commandLine.silentMode = true;
    main->ApplicationRestore();  // nothing in silent mode
    QVERIFY(desktop->tray.visible);
    main->State().commandLine.silentMode = false;
    desktop->tray.onRestore();
    QVERIFY(!desktop->tray.visible);
    QVERIFY(main->isVisible());
    QVERIFY(main->FormClose());
  }

  // Clicks and keys made while the progress window runs are dropped: nothing happens then, and nothing is
  // replayed once the work ends; afterwards input works again.
  void InputDuringProgressIsDropped() {
    auto main = NewMain();
    main->show();
    QPushButton button(QStringLiteral("Delete"), main.get());
    button.show();
    int clicks = 0;
    connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });
    // The run is started through the engine's host, as engine code does. The click and the key
    // reach the button neither during the run nor after ProgressEnd, once the queued events are
    // processed.
    Engine().host->ProgressBegin("Working", 10);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_Space);
    Engine().host->ProgressStep(5);
    QCOMPARE(clicks, 0);
    Engine().host->ProgressEnd();
    QCoreApplication::processEvents();
    QCOMPARE(clicks, 0);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QVERIFY(main->FormClose());
  }

  // Input as the window system delivers it (first to the top-level window, then to the widget at the
  // pointer or with the focus) in a run that may be cancelled: a click at the Cancel button's place,
  // Escape on the progress window or on the window that kept the keyboard focus, and Space on the
  // button (which has the focus from the start) cancel; other clicks and keys aimed at another window,
  // or at the progress window beside its button, are dropped.
  void WindowSystemInputDuringACancellableRun() {
    auto main = NewMain();
    main->show();
    QPushButton button(QStringLiteral("Delete"), main.get());
    button.setGeometry(10, 10, 80, 24);
    button.show();
    int clicks = 0;
    connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });
    TProgressForm& progress = main->ProgressForm();
    // The click is sent to the top-level window's handle at the widget's place mapped into that
    // window, so it passes through the same routing as a click from the window system.
    const auto clickAt = [](QWidget* widget, QPoint at) {
      QWidget* top = widget->window();
      QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, at));
    };
    const auto center = [](QWidget* widget) { return widget->rect().center(); };
    // Each run first sends the same inputs: a click on the main window's button, Space and Return
    // to the main window, a click on the progress bar and "A" to the progress window. None of them
    // may cancel. Then one of the four ways must cancel, show "Cancelling..." and disable the
    // button.
    for (const char* how : {"click", "escape", "escape elsewhere", "space"}) {
      progress.Begin(QStringLiteral("Working"), 10, true);
      QVERIFY(progress.windowHandle() && main->windowHandle());
      QCOMPARE(progress.focusWidget(), progress.CancelButton);
      clickAt(&button, center(&button));
      QTest::keyClick(main->windowHandle(), Qt::Key_Space);
      QTest::keyClick(main->windowHandle(), Qt::Key_Return);
      clickAt(progress.ProgressBar1, center(progress.ProgressBar1));
      QTest::keyClick(progress.windowHandle(), Qt::Key_A);
      QVERIFY2(!progress.CancelRequested(), how);
      if (QByteArray(how) == "click") {
        clickAt(progress.CancelButton, center(progress.CancelButton));
      } else if (QByteArray(how) == "escape") {
        QTest::keyClick(progress.windowHandle(), Qt::Key_Escape);
      } else if (QByteArray(how) == "escape elsewhere") {
        // The window system kept the keyboard at the main window.
        QTest::keyClick(main->windowHandle(), Qt::Key_Escape);
      } else {
        // The button has the keyboard focus from the start and takes Space.
        QTest::keyClick(progress.windowHandle(), Qt::Key_Space);
      }
      QVERIFY2(progress.CancelRequested(), how);
      QCOMPARE(progress.StatusText(), QStringLiteral("Cancelling..."));
      QVERIFY(!progress.CancelButton->isEnabled());
      progress.End();
      QCOMPARE(clicks, 0);
    }
    // Afterwards the main window takes its clicks again.
    clickAt(&button, center(&button));
    QCOMPARE(clicks, 1);
    QVERIFY(main->FormClose());
  }

  // ReportError reaches the message service with the caption "ERROR!". AskYesNo returns the
  // scripted yes. The host's progress calls show and hide the main window's progress form.
  void EngineMessagesGoToTheMessageService() {
    auto main = NewMain();
    desktop->messages.Expect(QStringLiteral("Something failed"), QStringLiteral("ERROR!"));
    ReportError("Something failed");
    desktop->messages.Expect(QStringLiteral("Continue?"), QStringLiteral("QUESTION"), kAnswerYes);
    QVERIFY(Engine().host->AskYesNo("QUESTION", "Continue?"));
    Engine().host->ProgressBegin("Working", 10);
    QVERIFY(main->ProgressForm().isVisible());
    Engine().host->ProgressStep(4);
    Engine().host->ProgressEnd();
    QVERIFY(!main->ProgressForm().isVisible());
    QVERIFY(main->FormClose());
  }
};

// QTEST_MAIN makes the program's main, which runs each private slot as a test with init and
// cleanup around it.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
