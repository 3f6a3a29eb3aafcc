// The exchange tool's windows on the offscreen platform, driven by object names through scripted
// services: the main window and its modes, the command-line help, the page base (opening database files
// with their passwords, reports and the error file) and the column, mapping and filter dialogs.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include "column_dialogs.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "db_info.h"
#include "encryption.h"
#include "exchange_dialogs.h"
#include "exchange_host.h"
#include "destroying_actions.h"
#include "exchange_main_dialog.h"
#include "exchange_services.h"
#include "registry_store.h"
#include "row_texts.h"
#include "scripted_exchange_services.h"
#include "security.h"
#include "text_utils.h"
#include "layout_fixtures.h"

using namespace corvalin;
using namespace corvalin::exchange;

namespace {

// Every scripted box and dialog came, and nothing else.
void Verify(ScriptedServices& services) {
  // QVERIFY2 returns only from Verify itself, not from the calling test, so a caller goes on after
  // a failure here; QTest has still marked the test as failed.
  const QString failures = services.TakeFailures();
  QVERIFY2(failures.isEmpty(), qPrintable(failures));
}

// Clicking the button found by its object name goes through the same signal path as a user's
// click; a missing button fails with the id as the message and returns before the click.
void Press(QDialog& dialog, const char* button) {
  QPushButton* b = dialog.findChild<QPushButton*>(QString::fromLatin1(button));
  QVERIFY2(b, button);
  b->click();
}

// A page of a set size per mode that keeps the options it was made with.
class RecordingPage : public ExchangePage {
 public:
  // The page keeps a copy of the options it was made with in `made`, so the tests can check which
  // settings a mode change or a loaded file handed to the new page.
  RecordingPage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options,
                QSize size)
      : ExchangePage(services, main, options), made(options) {
    setObjectName(QStringLiteral("RecordingPage%1").arg(options.mode));
    setMinimumSize(size);
    // Clearing both flags makes the page count as fully built; ForgetPasswords, for one, keeps the
    // passwords while `loading` is still set.
    constructing = loading = false;
  }
  // Counts calls, so the save test can check that Save Configuration asked the page for its
  // settings exactly once.
  void UpdateSettings() override { ++updates; }
  // The hint is the fixed minimum, so the main window's sizing to its page can be checked against
  // known numbers.
  QSize sizeHint() const override { return minimumSize(); }
  ExchangeCommandLine made;
  int updates = 0;
};

class RecordingPages : public ExchangePageFactory {
 public:
  ExchangePage* CreatePage(int mode, ExchangeServices& services, ExchangeMainDialog& main,
                           const ExchangeCommandLine& options) override {
    // Three distinct sizes, export 520x310, import 430x260 and any other mode 480x280, let the
    // mode-switch test tell whose size the main window took.
    const QSize size = mode == kModeExport ? QSize(520, 310) : mode == kModeImport ? QSize(430, 260) : QSize(480, 280);
    return new RecordingPage(services, main, options, size);
  }
};

// A page base alone, as the pages use it.
class BarePage : public ExchangePageBase {
 public:
  using ExchangePageBase::ExchangePageBase;
  // Nothing to save: the tests call the page base's helpers directly on a page without controls.
  void UpdateSettings() override {}
};

// Read in binary so CR LF pairs reach the comparisons unchanged; a file that does not exist gives
// an empty string, as the stream then extracts nothing.
std::string ReadText(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each column is heap-owned so the lists can hand out stable raw pointers for selections and
// mappings.
std::unique_ptr<ColumnInfo> Column(const std::string& name, const std::string& type = "VARCHAR") {
  auto c = std::make_unique<ColumnInfo>();
  c->name = name;
  c->typeName = type;
  return c;
}

OwnedColumnList Columns(std::initializer_list<const char*> names) {
  OwnedColumnList list;
  for (const char* n : names) list.push_back(Column(n));
  return list;
}

// Flattens a selection to names so QCOMPARE can print both sides on a mismatch.
std::vector<std::string> Names(const ColumnRefList& list) {
  std::vector<std::string> names;
  for (const ColumnInfo* c : list) names.push_back(c->name);
  return names;
}

// Each pair becomes "from,to", e.g. Name mapped to name gives "Name,name".
std::vector<std::string> Pairs(const MappingList& list) {
  std::vector<std::string> pairs;
  for (const MappingPair& p : list) pairs.push_back(p.from->name + "," + p.to->name);
  return pairs;
}

// A missing tree gives the single row "no list", which fails the comparison instead of
// dereferencing null.
QStringList Rows(QDialog& dialog, const char* list) {
  auto* tree = dialog.findChild<QTreeWidget*>(QString::fromLatin1(list));
  QStringList rows;
  if (!tree) return {QStringLiteral("no list")};
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QStringList cells;
    for (int c = 0; c < tree->columnCount(); ++c) cells << tree->topLevelItem(i)->text(c);
    rows << cells.join(QLatin1Char('|'));
  }
  return rows;
}

// Adds every row whose first cell matches to the selection without clearing it, so a caller that
// wants one row clears the selection first.
void SelectRow(QDialog& dialog, const char* list, const QString& name) {
  auto* tree = dialog.findChild<QTreeWidget*>(QString::fromLatin1(list));
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (tree->topLevelItem(i)->text(0) == name) tree->topLevelItem(i)->setSelected(true);
}

}  // namespace

class ExchangeUiTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir scratch_;
  // The host lives as long as the test object because the engine is started with its address once
  // for all tests.
  ExchangeHost host_{LocaleFormats()};
  QString Path(const QString& name) const { return scratch_.filePath(name); }

  // A database with one Text field, written through the tool's engine; with an access password when
  // one is given.
  std::string MakeDatabase(const QString& name, const char* accessPassword = nullptr,
                           const char* encryptionPassword = nullptr) {
    // Written with the tool's own engine rather than by hand, so the fixtures match what the
    // program itself reads and writes.
    FieldDescriptionList list;
    std::snprintf(list.databaseName, sizeof list.databaseName, "orders");
    list.fields[0].type = kFieldText;
    std::snprintf(list.fields[0].name, sizeof list.fields[0].name, "Name");
    auto db = NewDatabaseFromColumns(&list);
    // Encrypted fixture: the field is marked encrypted, one row is added and then every record is
    // encrypted with the key; a count other than one only warns, since QVERIFY cannot be used in a
    // function that returns a value.
    if (encryptionPassword) {
      EditLayout(db, [&](auto& layout) {
        layout.fields[0].encrypted = 1;
        layout.encryptionMode = kEncryptOnDatabaseClose;
      });
      db->SetSqlTextForm(true);
      RowTexts row;
      row.Allocate(0, 40);
      row.SetText(0, "Ada");
      const int added = AddRowFromTexts(*db, row);
      const int encrypted = EncryptAllRecordsWithPassword(*db, encryptionPassword);
      if (added != 1 || encrypted != 1) qWarning("fixture not encrypted: %d %d", added, encrypted);
    }
    // The access password is stored in the layout together with the access level that asks for it
    // when the database is opened.
    if (accessPassword) {
      EditLayout(db, [&](auto& layout) {
        SetAccessLevel(&layout, kOpOpenDatabase, kAccessPasswordRequired);
        std::snprintf(layout.accessPassword, sizeof layout.accessPassword, "%s", accessPassword);
      });
    }
    // The path goes through a std::string kept alive until after SetFilePath, since only its c_str
    // is handed over.
    const std::string path = Path(name).toStdString();
    db->SetFilePath(path.c_str());
    db->SetModified(1);
    // A failed save only warns; the test that uses the file then fails on what it finds.
    if (!db->Save().ok) qWarning("fixture not saved: %s", path.c_str());
    return path;
  }

 private slots:
  // The environment variable is set before the engine starts and before any RegistryStore is made
  // by a test.
  void initTestCase() {
    QVERIFY(scratch_.isValid());
    qputenv("CORVALIN_REGISTRY", Path(QStringLiteral("registry")).toLocal8Bit());
    StartExchangeEngine(&host_);
  }

  // Every menu entry of the main window and every button of its pages (the conversion type, export,
  // import and merge pages as the program builds them) has a row in the inventory of destroying
  // actions, so that a new control cannot come without saying what it removes and how it is guarded;
  // every row names a control the program has.
  void everyControlHasARowOfTheInventory() {
    namespace inventory = corvalin::destroying_actions;
    ScriptedServices services;
    const std::unique_ptr<ExchangePageFactory> pages = NewExchangePageFactory();
    QStringList names;
    QMap<QString, QString> captions;  // what each control says, for the message of a missing row
    // kModeNone gives the conversion type page; the other three modes are switched to after Start,
    // each in a fresh main window.
    for (const int mode : {int(kModeNone), int(kModeExport), int(kModeImport), int(kModeMerge)}) {
      ExchangeMainDialog main(services, *pages);
      main.Start("");
      if (mode != kModeNone) main.OnModeRequest(mode);
      QVERIFY(main.Page());
      // Only named actions count; separators and the action of a submenu are left out, the
      // submenu's own items being listed themselves.
      for (QAction* a : main.findChildren<QAction*>())
        if (!a->objectName().isEmpty() && !a->isSeparator() && !a->menu()) {
          names << QStringLiteral("main.") + a->objectName();
          captions[names.last()] = a->text();
        }
      // The page's class name without its namespace, e.g. "a::b::C" gives "C", prefixes each
      // button's name.
      const QString page = QString::fromLatin1(main.Page()->metaObject()->className()).section(QStringLiteral("::"), -1);
      for (QAbstractButton* b : main.Page()->findChildren<QAbstractButton*>()) {
        // A button without an object name is keyed by its text.
        names << page + QLatin1Char('.') + (b->objectName().isEmpty() ? b->text() : b->objectName());
        captions[names.last()] = b->text();
      }
    }
    // The main window's actions appear once per mode; duplicates are removed before the lookups.
    names.removeDuplicates();
    QStringList missing;
    for (const QString& name : names)
      if (!inventory::Find(inventory::kExchange, name.toStdString())) missing << name + QStringLiteral(" (") + captions[name] + QLatin1Char(')');
    // The whole list (a failure's message is cut short).
    if (!missing.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(missing.join(QLatin1Char('\n'))));
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("controls without a row:\n") + missing.join(QLatin1Char('\n'))));
    // The reverse check: every row of this program must name a control found in one of the four
    // windows.
    for (const inventory::Action& a : inventory::kInventory)
      if (a.program == inventory::kExchange) QVERIFY2(names.contains(QLatin1String(a.name)), a.name);
  }

  // The pages' action buttons (each its page's default button, so also Return) ask before a write mode
  // that deletes and before a merge, naming the database file or the table; No runs nothing. Append into
  // a database, or an import into a new file, asks nothing.
  void deletingWriteModesAskFirst() {
    const std::string path = MakeDatabase(QStringLiteral("asked.pdb"));
    const QString file = QString::fromStdString(path);
    const std::unique_ptr<ExchangePageFactory> pages = NewExchangePageFactory();
    struct Case {
      int mode;
      const char* writeMode;  // the radio chosen ("" none)
      const char* action;
      bool asks;
      QString named;
    };
    // Each case gives the mode, the write-mode radio to check, the action button, whether a
    // question is expected and a text it must contain; the import case with asks false expects no
    // question at all.
    const Case cases[] = {
        {kModeImport, "1038", "1054", true, file}, {kModeImport, "1078", "1054", true, file},
        {kModeImport, "1025", "1054", false, QString()}, {kModeExport, "1023", "1012", true, QStringLiteral("\"")},
        {kModeExport, "1078", "1012", true, QStringLiteral("\"")}, {kModeMerge, "", "1100", true, file},
    };
    for (const Case& c : cases) {
      ScriptedServices services;
      // Every question is answered No.
      services.confirm = false;
      ExchangeMainDialog main(services, *pages);
      main.Start("");
      main.OnModeRequest(c.mode);
      QWidget* page = main.Page();
      QVERIFY(page);
      // The database path box gets the fixture file, so the import and merge questions can be
      // checked for its path.
      page->findChild<QLineEdit*>(QStringLiteral("1000"))->setText(file);
      // An empty write mode leaves the radios as the page set them (the merge case).
      if (*c.writeMode) page->findChild<QRadioButton*>(QLatin1String(c.writeMode))->setChecked(true);
      page->findChild<QPushButton*>(QLatin1String(c.action))->click();
      // The action and write-mode ids label each failure.
      const QByteArray label = QByteArray(c.action) + ' ' + c.writeMode;
      if (!c.asks) {
        QVERIFY2(services.questions.isEmpty(), label);
        // With no question the import goes on into the exchange and fails for lack of a source;
        // those reports are discarded.
        services.TakeFailures();  // the import itself ran on (and met no source)
        continue;
      }
      // Exactly one question, starting with "Delete: ": the export cases only check for a double
      // quote, as no table is chosen.
      QCOMPARE(services.questions.size(), 1);
      QVERIFY2(services.questions[0].startsWith(QStringLiteral("Delete: ")), label);
      QVERIFY2(services.questions[0].contains(c.named), qPrintable(services.questions[0]));
      // No ran nothing: no box, no end of the process.
      QVERIFY2(services.TakeFailures().isEmpty(), label);
      // No exit code was recorded, so No ended nothing either.
      QVERIFY2(services.codes.empty(), label);
    }
  }

  // F1 opens the help from the main window and its page, and from a modal dialog over it, whose modality
  // blocks the main window's shortcut.
  void f1OpensTheHelpFromEveryWindow() {
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    main.Start("");
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QTest::keyClick(&main, Qt::Key_F1);
    QCOMPARE(services.helpShown, 1);
    QTest::keyClick(main.Page(), Qt::Key_F1);
    QCOMPARE(services.helpShown, 2);
    // The modal dialog is a child of the main window, so the main window's F1 shortcut is blocked
    // while it is up.
    QDialog modal(&main);
    auto* edit = new QLineEdit(&modal);
    modal.setModal(true);
    modal.show();
    QCOMPARE(QApplication::activeModalWidget(), &modal);
    // A key on the dialog and one on its edit box each add one, taking the count from 2 to 4,
    // which can only come from the dialog's own handling.
    QTest::keyClick(&modal, Qt::Key_F1);
    QTest::keyClick(edit, Qt::Key_F1);
    QCOMPARE(services.helpShown, 4);
    modal.hide();
  }

  void noArgumentsShowTheConversionTypePage() {
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    main.Start("");
    // Mode 0 is the conversion type page: the Mode menu and Save Configuration are greyed, Open
    // stays enabled.
    QCOMPARE(main.Mode(), 0);
    auto* page = qobject_cast<ConversionTypePage*>(main.Page());
    QVERIFY(page);
    QCOMPARE(main.windowTitle(), QStringLiteral("Corvalin Data Exchange for ODBC"));
    QVERIFY(!main.ModeMenu()->menuAction()->isEnabled());
    QVERIFY(!main.Action("32777")->isEnabled());
    QVERIFY(main.Action("32775")->isEnabled());
    QVERIFY(page->findChild<QPushButton*>(QStringLiteral("2"))->isHidden());
    QVERIFY(!page->findChild<QRadioButton*>(QStringLiteral("1096"))->isHidden());  // merge is offered
    QVERIFY(page->findChild<QRadioButton*>(QStringLiteral("1034"))->isChecked());
    QCOMPARE(page->findChild<QPushButton*>(QStringLiteral("1037"))->text(), QStringLiteral("&Next >"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred on the available screen within two pixels, allowing for rounding of odd sizes.
    QVERIFY((main.frameGeometry().center() - screen.center()).manhattanLength() <= 2);
    QVERIFY(main.isVisible());
    QVERIFY(main.FirstLayout());

    // Next with the second choice asks for the import mode.
    page->findChild<QRadioButton*>(QStringLiteral("1035"))->setChecked(true);
    // Next with the second choice switches to mode 2, the import, and the first page's layout is
    // gone.
    page->findChild<QPushButton*>(QStringLiteral("1037"))->click();
    QCOMPARE(main.Mode(), 2);
    QVERIFY(main.PageBase());
    QVERIFY(!main.FirstLayout());
    // Flushes deferred deletions so any object scheduled with deleteLater by the mode change is
    // deleted before the next window is built.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The third choice, and the Mode menu, reach the merge.
    ExchangeMainDialog second(services, pages);
    second.Start("");
    auto* first = qobject_cast<ConversionTypePage*>(second.Page());
    first->findChild<QRadioButton*>(QStringLiteral("1096"))->setChecked(true);
    first->findChild<QPushButton*>(QStringLiteral("1037"))->click();
    // The third choice gives mode 6; the Mode menu's actions then switch to 2 and back to 6.
    QCOMPARE(second.Mode(), 6);
    second.Action("32774")->trigger();
    QCOMPARE(second.Mode(), 2);
    second.Action("32779")->trigger();
    QCOMPARE(second.Mode(), 6);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Verify(services);
  }

  void modeWordsSetTheMenus() {
    struct Case {
      const char* text;
      int mode;
      bool modeMenuShown, modeMenuEnabled, saveEnabled;
      QStringList items;  // Mode menu items, "!" in front of a greyed one
    };
    // Mode words map to export 1, import 2 and merge 6; the current mode's menu item is greyed.
    // With an options-dialog flag the Mode menu is taken out of the menu bar though still enabled.
    // "datasourcewizard" as a later word gives mode 8 on the conversion type page, but as the
    // first word mode 0 with other menu texts.
    const Case cases[] = {
        {"odbctopdb", 2, true, true, true,
         {"!&Import ODBC to Corvalin", "&Export Corvalin to ODBC", "&Merge Corvalin and ODBC data"}},
        {"pdbtoodbc", 1, true, true, true,
         {"&Import ODBC to Corvalin", "!&Export Corvalin to ODBC", "&Merge Corvalin and ODBC data"}},
        {"mergeodbc", 6, true, true, true,
         {"&Import ODBC to Corvalin", "&Export Corvalin to ODBC", "!&Merge Corvalin and ODBC data"}},
        {"mergeodbc optionsdialog:{true}", 6, false, true, true,
         {"&Import ODBC to Corvalin", "&Export Corvalin to ODBC", "!&Merge Corvalin and ODBC data"}},
        {"x datasourcewizard", 8, true, true, true,
         {"&Import ODBC to Corvalin", "&Export Corvalin to ODBC", "!&Merge Corvalin and ODBC data"}},
        {"datasourcewizard", 0, true, false, false, {"To PDB", "From PDB", "Merge"}},
    };
    for (const Case& c : cases) {
      ScriptedServices services;
      RecordingPages pages;
      ExchangeMainDialog main(services, pages);
      main.Start(c.text);
      QCOMPARE(main.Mode(), c.mode);
      QCOMPARE(main.menuBar()->actions().contains(main.ModeMenu()->menuAction()), c.modeMenuShown);
      QCOMPARE(main.ModeMenu()->menuAction()->isEnabled(), c.modeMenuEnabled);
      QCOMPARE(main.Action("32777")->isEnabled(), c.saveEnabled);
      QStringList items;
      // A "!" marks a greyed item, e.g. "!&Export Corvalin to ODBC" while exporting.
      for (QAction* a : main.ModeMenu()->actions()) items << (a->isEnabled() ? QString() : QStringLiteral("!")) + a->text();
      QCOMPARE(items, c.items);
      if (c.mode == 8) QVERIFY(qobject_cast<ConversionTypePage*>(main.Page()));
      Verify(services);
    }
  }

  void modeMenuKeepsTheCornerAndTakesThePageSize() {
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    // The table given on the command line reaches the first page.
    main.Start("odbctopdb table:{orders}");
    QCOMPARE(static_cast<RecordingPage*>(main.PageBase())->made.table, std::string("orders"));
    // The first page with a mode is centred.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY((main.frameGeometry().center() - screen.center()).manhattanLength() <= 2);
    // After a move the mode switch must keep the top-left corner and take the export page's
    // 520x310.
    main.move(37, 41);
    const QPoint corner = main.pos();
    main.Action("32780")->trigger();
    QCOMPARE(main.Mode(), 1);
    QCOMPARE(main.pos(), corner);
    QCOMPARE(main.Page()->size(), QSize(520, 310));
    // The central widget reaches the window's bottom edge and the window is exactly the page's
    // width.
    QCOMPARE(main.centralWidget()->geometry().bottom() + 1, main.height());
    QCOMPARE(main.width(), 520);
    // Default settings: nothing of the first parse is kept.
    QCOMPARE(static_cast<RecordingPage*>(main.PageBase())->made.table, std::string());
    QStringList items;
    for (QAction* a : main.ModeMenu()->actions()) items << (a->isEnabled() ? QString() : QStringLiteral("!")) + a->text();
    QCOMPARE(items, (QStringList{"&Import ODBC to Corvalin", "!&Export Corvalin to ODBC", "&Merge Corvalin and ODBC data"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Verify(services);
  }

  void cancelShownWithAutoExitAndHelpAndAbout() {
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    main.Start("autoexit:{true}");
    // With autoexit Cancel is shown; without it the conversion type page hides it.
    QVERIFY(!main.Page()->findChild<QPushButton*>(QStringLiteral("2"))->isHidden());
    main.Action("32772")->trigger();
    QCOMPARE(services.helpShown, 1);
    services.ExpectDialog(QStringLiteral("AboutDialog"), [](QDialog& d) {
      QCOMPARE(d.windowTitle(), QStringLiteral("Corvalin Data Exchange For ODBC v4.0"));
      QCOMPARE(d.findChild<QLabel*>(QStringLiteral("1030"))->text(), QStringLiteral("For ODBC v4.0"));
      Press(d, "1");
    });
    main.Action("32773")->trigger();
    // Save Configuration in the wizard mode has no page to save.
    ExchangeMainDialog wizard(services, pages);
    wizard.Start("a datasourcewizard");
    services.saveAnswer = Path(QStringLiteral("wizard.cvx"));
    services.ExpectBox(QStringLiteral("Invalid CVX File"),
                       QStringLiteral("There is no exchange page whose settings could be saved."));
    wizard.Action("32777")->trigger();
    QVERIFY(!QFile::exists(Path(QStringLiteral("wizard.cvx"))));
    Verify(services);
  }

  void saveConfigurationWritesThePageSettings() {
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    main.Start("pdbtoodbc pdbfile:{/d/a.pdb} table:{t} odbcsource:{src} exportcolumns:{all} deletetable:{false}");
    // An empty remembered folder makes the first file dialog open in the home folder.
    RegistryStore().WriteString(kExchangeFolderKey, "SettingsFolder", "");  // no folder chosen before
    // The answer has no extension: the file written is "Saved.cvx".
    services.saveAnswer = Path(QStringLiteral("Saved"));
    main.Action("32777")->trigger();
    QCOMPARE(static_cast<RecordingPage*>(main.PageBase())->updates, 1);
    // The saved line is normalised: deletetable:{false} becomes appendrows, usefilters:{false} is
    // added and the line ends with CR LF.
    QCOMPARE(ReadText(Path(QStringLiteral("Saved.cvx"))),
             std::string("pdbtoodbc pdbfile:{/d/a.pdb} table:{t} odbcsource:{src} exportcolumns:{all} "
                         "deletetable:{appendrows} usefilters:{false}\r\n"));
    // The first dialog opens at home, the next in the folder of the file chosen last.
    QCOMPARE(services.folders.value(0), QDir::homePath());
    // Loading it back makes the export page of the file.
    main.Action("32774")->trigger();
    QCOMPARE(main.Mode(), 2);
    services.openAnswer = Path(QStringLiteral("Saved.cvx"));
    main.Action("32775")->trigger();
    // The second file dialog opens in the folder of the file saved before.
    QCOMPARE(services.folders.value(1), QFileInfo(Path(QStringLiteral("Saved.cvx"))).absolutePath());
    QCOMPARE(main.Mode(), 1);
    QCOMPARE(static_cast<RecordingPage*>(main.PageBase())->made.tableReplaceMode, std::string("appendrows"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Verify(services);
  }

  void commandLineHelp() {
    CommandLineHelpDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Command Line Options"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("1030"))->text(), QStringLiteral("For ODBC v4.0"));
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("1030"))->font().bold());
    const QString expected = QStringLiteral(
        "Corvalin Data Exchange for ODBC command line options\n\n"
        "saveFile:{.CVX save file to load}\n\n"
        "pdbtoodbc - start in Corvalin to ODBC mode (export)\nodbctopdb - start in ODBC to Corvalin mode (import)\n"
        "mergeodbc - start in Corvalin and ODBC merge mode\n"
        "(without a mode word the first page asks; the Mode menu changes the mode later)\n\n"
        "pdbfile:{ Corvalin pdb }\npassword:{ Corvalin password }\n"
        "decrypt_password:{ Corvalin decryption password }\n\nodbcsource:{ ODBC data source }\n"
        "mdbname:{ path to Microsoft Access .mdb }\ntable:{ name of ODBC/Access table }\n"
        "ds_userid:{data source user id}\nds_passwd:{data source password}\nuse_double_quotes:{ true | false }\n"
        "deletepdb:{ deletetable | deleterows | appendrows }\nimportcolumns:{ all | selected | mapped }\n"
        "usefilters:{ true | false }\n\nexportcolumns:{ all | selected | mapped }\n"
        "deletetable:{ deletetable | deleterows | appendrows }\nwhereclause:{ where clause filter }\n\n"
        "selectedcolumns: and mappedcolumns: are lines 2 and 3 of a settings file\n\n"
        "autorun:{ true | false }\nautoexit:{ true | false }\nerrorfile:{ error file }\n");
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("1073"))->text(), expected);
    // A "/?" or "-?" anywhere asks for the dialog, even inside a word as in "a-?b", unlike the
    // stricter words checked next.
    for (const char* text : {"/?", "odbctopdb /? table:{x}", "a-?b"}) QVERIFY2(AsksForCommandLineHelp(text), text);
    // --help and -h count as words of their own, not inside a value or another word.
    const struct {
      const char* text;
      bool help;
    } words[] = {
        {"--help", true},          {"-h", true},
        {"odbctopdb -h", true},    {"--help table:{x}", true},
        {"table:{a b} -h", true},  {"pdbfile:{/d/-h}", false},
        {"table:{x -h y}", false}, {"ds_passwd:{--help}", false},
        {"-help", false},          {"--helpme", false},
        {"odbctopdb", false},      {"table:{x -h", false},
    };
    for (const auto& w : words) QVERIFY2(AsksForHelpOnStandardOutput(w.text) == w.help, w.text);
    // Only the help dialog: no main window, nothing else of the text read.
    ScriptedServices services;
    RecordingPages pages;
    services.ExpectDialog(QStringLiteral("CommandLineHelpDialog"), [&](QDialog& d) {
      QCOMPARE(d.findChild<QLabel*>(QStringLiteral("1073"))->text(), expected);
      Press(d, "1");
    });
    ExchangeApp app(services, pages);
    // InitInstance returns false after the help dialog: no exit code, no main window, and the
    // saveFile and autorun words are never acted on.
    QVERIFY(!app.InitInstance("odbctopdb /? saveFile:{/nowhere.cvx} autorun:{true}"));
    QVERIFY(services.codes.empty());
    for (QWidget* w : QApplication::topLevelWidgets())
      QVERIFY2(!qobject_cast<ExchangeMainDialog*>(w), "a main window was made");
    Verify(services);
    QVERIFY(!AsksForCommandLineHelp("odbctopdb table:{x}"));
    QVERIFY(ExchangeHelpHtml().contains(QStringLiteral("name=\"contents\"")));
  }

  void ensureExtension() {
    struct Case {
      const char* path;
      const char* extension;
      const char* result;
    };
    // A missing extension is added in the case given lowercased (".MDB" gives ".mdb"); a dot in a
    // folder name is no extension; an empty path and a path ending in a slash stay as they are; an
    // extension in other letters is kept.
    const Case cases[] = {{"/d/orders", ".pdb", "/d/orders.pdb"}, {"/d.x/orders", ".pdb", "/d.x/orders.pdb"},
                          {"", ".pdb", ""},                       {"/d/a.PDB", ".pdb", "/d/a.PDB"},
                          {"/d/orders", ".MDB", "/d/orders.mdb"}, {"/d/", ".pdb", "/d/"}};
    for (const Case& c : cases) {
      std::string path = c.path;
      EnsureExtension(path, c.extension);
      QCOMPARE(path, std::string(c.result));
    }
    // A file whose extension has other letters is found; the name itself must match as typed.
    const std::string folder = Path(QStringLiteral("cased")).toStdString();
    std::filesystem::create_directories(folder);
    // Files on disk whose extensions differ only in letter case; "both" exists in two spellings.
    for (const char* name : {"Orders.PDB", "Other.Pdb", "both.pdb", "both.PDB"}) std::ofstream(folder + "/" + name) << "x";
    // The existing file's spelling is used, the lowercase one wins when both exist, and "/orders"
    // with only "Orders.PDB" on disk still gets ".pdb", as the name itself must match.
    const Case found[] = {{"/Orders", ".pdb", "/Orders.PDB"}, {"/Other", ".pdb", "/Other.Pdb"},
                          {"/both", ".pdb", "/both.pdb"},     {"/orders", ".pdb", "/orders.pdb"}};
    for (const Case& c : found) {
      std::string path = folder + c.path;
      EnsureExtension(path, c.extension);
      QCOMPARE(path, folder + c.result);
    }
  }

  void reportsGoToTheErrorFile() {
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    const QString err = Path(QStringLiteral("reports.err"));
    ExchangeCommandLine options;
    options.errorFile = err.toStdString();
    {
      // Without autorun the boxes are shown and their texts also written to the error file, with
      // nothing between them.
      BarePage page(services, main, options);
      services.ExpectBox(QStringLiteral("A"), QStringLiteral("first"));
      services.ExpectBox(QStringLiteral("B"), QStringLiteral("second"));
      page.ReportError(nullptr, "A", "first");
      page.ReportInfo(nullptr, "B", "second");
    }
    QCOMPARE(ReadText(err), std::string("firstsecond"));
    {
      // Every page truncates the file; a text ending in "\n" ends its line (CR LF).
      options.autorun = true;
      // With autorun no box is expected; the new page truncated the file, and "\n" at the end of a
      // text became CR LF.
      BarePage page(services, main, options);
      page.ReportError(nullptr, "A", "one\n");
      page.ReportError(nullptr, "B", "two");
    }
    QCOMPARE(ReadText(err), std::string("one\r\ntwo"));
    Verify(services);
  }

  void databasePasswords() {
    const std::string locked = MakeDatabase(QStringLiteral("locked.pdb"), "Secret");
    const QString err = Path(QStringLiteral("open.err"));
    struct Case {
      const char* name;
      bool quiet;
      const char* password;
      int result;
      const char* errorFile;
    };
    // The refusal names the file and why.
    const std::string refused = "Sorry, you do not have permission to access this Corvalin Database: the database " +
                                locked + " opens only with its access password, which was not given or is wrong.";
    // The access password compares with letter case: the lowercase spelling is refused like no
    // password, with 37 and the refusal in the error file.
    const Case cases[] = {
        {"right password", true, "Secret", 0, ""},
        {"no password", true, "", 37, refused.c_str()},
        {"other case", true, "secret", 37, refused.c_str()},
    };
    for (const Case& c : cases) {
      ScriptedServices services;
      RecordingPages pages;
      ExchangeMainDialog main(services, pages);
      ExchangeCommandLine options;
      options.autorun = c.quiet;
      options.errorFile = err.toStdString();
      options.options.password = c.password;
      {
        BarePage page(services, main, options);
        QCOMPARE(page.OpenDatabaseFile(nullptr, locked), c.result);
      }
      // The whole file is compared: the right password must leave it empty.
      QVERIFY2(ReadText(err) == c.errorFile, c.name);
      Verify(services);
    }

    // Interactive: a wrong password is reported and asked again; Cancel then refuses.
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    BarePage page(services, main, ExchangeCommandLine());
    // Builds an answer for one password dialog: checks title, prompt and masked edit box, types
    // the text and calls OnOK directly.
    auto answer = [](const char* text) {
      return [text](QDialog& d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Enter the Corvalin Password"));
        QVERIFY(d.findChild<QLabel*>(QStringLiteral("1074"))->text().startsWith(QStringLiteral("Please Enter the Password for /")));
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("1075"));
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        edit->setText(QString::fromLatin1(text));
        static_cast<ExchangePasswordDialog&>(d).OnOK();
      };
    };
    // Expected in order: wrong password, its box, Cancel on the second prompt, then the refusal
    // box; the call returns 37.
    services.ExpectDialog(QStringLiteral("ExchangePasswordDialog"), answer("wrong"));
    services.ExpectBox(QStringLiteral("Invalid Password"),
                       QStringLiteral("Sorry, you have entered an invalid password.\nPlease try again."));
    services.ExpectDialog(QStringLiteral("ExchangePasswordDialog"), [](QDialog& d) { Press(d, "2"); });
    services.ExpectBox(QStringLiteral("Permission Denied"), QString::fromStdString(refused));
    QCOMPARE(page.OpenDatabaseFile(nullptr, locked), 37);
    Verify(services);
    // An empty password is not taken; the right one opens.
    services.ExpectDialog(QStringLiteral("ExchangePasswordDialog"), [](QDialog& d) {
      // OnOK with an empty edit box shows "Password Required" and leaves the dialog's result at 0;
      // the right password then opens and is kept in the page's options.
      static_cast<ExchangePasswordDialog&>(d).OnOK();
      QCOMPARE(d.result(), 0);
      d.findChild<QLineEdit*>(QStringLiteral("1075"))->setText(QStringLiteral("Secret"));
      static_cast<ExchangePasswordDialog&>(d).OnOK();
    });
    services.ExpectBox(QStringLiteral("Password Required"), QStringLiteral("Please enter a password."));
    QCOMPARE(page.OpenDatabaseFile(nullptr, locked), 0);
    QCOMPARE(page.options.password, std::string("Secret"));
    Verify(services);
  }

  void decryptionPasswords() {
    const std::string sealed = MakeDatabase(QStringLiteral("sealed.pdb"), nullptr, "key-9");
    {
      // The converter's own check accepts only the key the fixture was encrypted with.
      OdbcConverter check;
      QVERIFY(check.VerifyDecryptPassword(sealed, "key-9"));
      QVERIFY(!check.VerifyDecryptPassword(sealed, "wrong"));
    }
    const QString err = Path(QStringLiteral("decrypt.err"));
    struct Case {
      const char* password;
      int result;
      std::string report;  // the error file starts with it
    };
    // Quiet cases: the right key opens with 0 and an empty error file; a wrong key and no key each
    // give 37 and begin the file with their own reason.
    for (const Case& c : {Case{"key-9", 0, ""}, Case{"wrong", 37, "Sorry, the decryption password does not open"},
                          Case{"", 37, "The Corvalin Database " + sealed + " has encrypted fields"}}) {
      ScriptedServices services;
      RecordingPages pages;
      ExchangeMainDialog main(services, pages);
      ExchangeCommandLine options;
      options.autorun = true;
      options.errorFile = err.toStdString();
      options.options.decryptPassword = c.password;
      {
        BarePage page(services, main, options);
        QCOMPARE(page.OpenDatabaseFile(nullptr, sealed), c.result);
      }
      // A quiet run says why in its error file (and on standard error); no box.
      QCOMPARE(ReadText(err).substr(0, c.report.size()), c.report);
      if (c.report.empty()) QCOMPARE(ReadText(err), std::string());
      Verify(services);
    }
    // Interactive: a wrong password is said, and the encryption prompt comes back; the right one opens.
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    BarePage page(services, main, ExchangeCommandLine());
    // Both dialogs are expected before the call: the wrong key brings its box and the encryption
    // prompt again, the right one opens and is kept.
    for (const char* typed : {"wrong", "key-9"}) {
      services.ExpectDialog(QStringLiteral("ExchangePasswordDialog"), [typed](QDialog& d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Enter the Encryption Password"));
        d.findChild<QLineEdit*>(QStringLiteral("1075"))->setText(QString::fromLatin1(typed));
        static_cast<ExchangePasswordDialog&>(d).OnOK();
      });
      if (std::string(typed) == "wrong")
        services.ExpectBox(QStringLiteral("Invalid Decryption Password"),
                           QString::fromStdString("Sorry, the decryption password does not open the encrypted fields of " +
                                                  sealed + "."));
    }
    QCOMPARE(page.OpenDatabaseFile(nullptr, sealed), 0);
    QCOMPARE(page.options.decryptPassword, std::string("key-9"));
    Verify(services);
  }

  // Passwords with accents: the desktop keeps "café€" in Windows-1252 (both the database password and
  // the encryption key); the tool's UTF-8 options and its dialog open the database with it, quiet and
  // interactive; one letter off is still refused.
  void accentedPasswords() {
    const std::string accented = "caf\xc3\xa9\xe2\x82\xac";  // café€ in UTF-8
    // The fixture's access password and key are the single-byte encoding of the same text.
    const std::string sealed = MakeDatabase(QStringLiteral("accents.pdb"), "caf\xe9\x80", "caf\xe9\x80");
    {
      OdbcConverter check;
      QVERIFY(check.VerifyDecryptPassword(sealed, accented));
      // The single-byte form of an older settings file also opens, while a UTF-8 prefix of the
      // text is refused.
      QVERIFY(check.VerifyDecryptPassword(sealed, "caf\xe9\x80"));  // an older settings file's bytes
      QVERIFY(!check.VerifyDecryptPassword(sealed, "caf\xc3\xa9"));
    }
    // Right texts give 0; a wrong access password, or the wrong key with the right access
    // password, gives 37.
    for (const auto& [password, decrypt, result] :
         {std::tuple<std::string, std::string, int>{accented, accented, 0}, {"cafe\xe2\x82\xac", accented, 37},
          {accented, "cafe", 37}}) {
      ScriptedServices services;
      RecordingPages pages;
      ExchangeMainDialog main(services, pages);
      ExchangeCommandLine options;
      options.autorun = true;
      options.options.password = password;
      options.options.decryptPassword = decrypt;
      BarePage page(services, main, options);
      QCOMPARE(page.OpenDatabaseFile(nullptr, sealed), result);
      Verify(services);
    }
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    BarePage page(services, main, ExchangeCommandLine());
    // Two prompts in order, access then encryption, each answered with the same accented text; the
    // key is then kept in UTF-8.
    for (const char* title : {"Enter the Corvalin Password", "Enter the Encryption Password"})
      services.ExpectDialog(QStringLiteral("ExchangePasswordDialog"), [title](QDialog& d) {
        QCOMPARE(d.windowTitle(), QString::fromLatin1(title));
        d.findChild<QLineEdit*>(QStringLiteral("1075"))->setText(QStringLiteral("caf\u00e9\u20ac"));
        static_cast<ExchangePasswordDialog&>(d).OnOK();
      });
    QCOMPARE(page.OpenDatabaseFile(nullptr, sealed), 0);
    QCOMPARE(page.options.decryptPassword, accented);
    Verify(services);
  }

  void filesThatAreNoDatabases() {
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    ExchangeCommandLine options;
    options.autorun = true;
    const QString err = Path(QStringLiteral("invalid.err"));
    options.errorFile = err.toStdString();
    const QString text = Path(QStringLiteral("notes.pdb"));
    {
      QFile f(text);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(200, 'x'));
    }
    BarePage page(services, main, options);
    // An empty path and a file that does not exist both return 0 here.
    QCOMPARE(page.OpenDatabaseFile(nullptr, ""), 0);
    QCOMPARE(page.OpenDatabaseFile(nullptr, Path(QStringLiteral("missing.pdb")).toStdString()), 0);
    // Two hundred bytes of text fail the first look with 52 and a report naming the file.
    QCOMPARE(page.OpenDatabaseFile(nullptr, text.toStdString()), 52);
    QCOMPARE(ReadText(err), "The database " + text.toStdString() + " is not a Corvalin database.");
    // A database of this system with a record list that runs past the end of the file.
    const std::string cut = MakeDatabase(QStringLiteral("cut.pdb"));
    // The intact fixture and the same file cut to 80 bytes give different results from the first
    // look, and the cut one fails to open with 52.
    QCOMPARE(CheckDatabaseAccess(cut, nullptr), 35);
    QFile::resize(QString::fromStdString(cut), 80);
    QCOMPARE(CheckDatabaseAccess(cut, nullptr), 51);
    QCOMPARE(page.OpenDatabaseFile(nullptr, cut), 52);
    QVERIFY2(ReadText(err).find("The database " + cut + " is damaged: the header claims ") != std::string::npos,
             ReadText(err).c_str());
    // Files that pass that first look but that the engine refuses when it reads them say the engine's
    // cause, naming the file (never a version, never a decryption password): a header alone, more records
    // than a database holds (all at one place), popup lists that cannot be decoded.
    auto write = [&](const QString& name, uint16_t records, size_t tail) {
      PdbHeader header;
      std::snprintf(header.name, sizeof header.name, "%s", "made");
      header.creator = kCreatorCrvl;
      header.numRecords = records;
      std::vector<uint8_t> bytes(kPdbHeaderSize + size_t{records} * 8 + tail, 0);
      EncodePdbHeader(header, bytes.data());
      const uint32_t at = static_cast<uint32_t>(kPdbHeaderSize + size_t{records} * 8);
      for (size_t k = 0; k < records; ++k)
        for (int b = 0; b < 4; ++b) bytes[kPdbHeaderSize + k * 8 + b] = static_cast<uint8_t>(at >> (24 - 8 * b));
      const std::string path = Path(name).toStdString();
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
      return path;
    };
    const std::string popups = MakeDatabase(QStringLiteral("popups.pdb"));
    {
      // Reads the second and third record entries, 16 bytes from just after the first entry, and
      // fills the record the second entry points at, up to where the next begins, with 0xFF; size
      // and record list stay as they were.
      std::fstream f(popups, std::ios::in | std::ios::out | std::ios::binary);
      uint8_t entry[16] = {};
      f.seekg(kPdbHeaderSize + 8);
      f.read(reinterpret_cast<char*>(entry), sizeof entry);
      const uint32_t first = uint32_t{entry[0]} << 24 | uint32_t{entry[1]} << 16 | uint32_t{entry[2]} << 8 | entry[3];
      const uint32_t next = uint32_t{entry[8]} << 24 | uint32_t{entry[9]} << 16 | uint32_t{entry[10]} << 8 | entry[11];
      f.seekp(first);
      const std::string damage(next - first, '\xff');
      f.write(damage.data(), static_cast<std::streamsize>(damage.size()));
    }
    // Each refused file is paired with a piece of the cause its report must contain.
    const std::pair<std::string, std::string> refused[] = {
        {write(QStringLiteral("header.pdb"), 0, 0), "fewer than the"},
        {write(QStringLiteral("many.pdb"), 65535, 10), "holds 65,433 records; at most"},
        {popups, "popup lists"},
    };
    // Services of the earlier steps are checked before each case gets its own window and services.
    Verify(services);
    for (const auto& [path, cause] : refused) {
      // Removed so each case reads only its own report.
      QFile::remove(err);
      ScriptedServices quietServices;
      RecordingPages quietPages;
      ExchangeMainDialog quietMain(quietServices, quietPages);
      BarePage quiet(quietServices, quietMain, options);
      QCOMPARE(quiet.OpenDatabaseFile(nullptr, path), 52);
      // rfind at position 0 tests that the report starts with the file's name.
      QVERIFY2(ReadText(err).rfind("The database " + path + " ", 0) == 0, ReadText(err).c_str());
      QVERIFY2(ReadText(err).find(cause) != std::string::npos, ReadText(err).c_str());
      Verify(quietServices);
    }
  }

  void forgetPasswordsAndOptions() {
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    ExchangeCommandLine options;
    options.options = {"db", "dec", "user", "dspw", true};
    BarePage page(services, main, options);
    // While `loading` is set the passwords are kept; once it is cleared both database passwords
    // are forgotten, the data source user id stays.
    page.ForgetPasswords();  // still loading: kept
    QCOMPARE(page.options.password, std::string("db"));
    page.loading = false;
    page.ForgetPasswords();
    QCOMPARE(page.options.password, std::string());
    QCOMPARE(page.options.decryptPassword, std::string());
    QCOMPARE(page.options.dsUserId, std::string("user"));

    // The three password boxes are masked, the user id is shown and the radio matching the last
    // option field is checked; new texts and the other radio are then taken with OnOK.
    services.ExpectDialog(QStringLiteral("ExchangeOptionsDialog"), [](QDialog& d) {
      for (const char* id : {"1105", "1112", "1107"})
        QCOMPARE(d.findChild<QLineEdit*>(QString::fromLatin1(id))->echoMode(), QLineEdit::Password);
      QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("1106"))->text(), QStringLiteral("user"));
      QVERIFY(d.findChild<QRadioButton*>(QStringLiteral("1109"))->isChecked());
      d.findChild<QLineEdit*>(QStringLiteral("1105"))->setText(QStringLiteral("pw"));
      d.findChild<QLineEdit*>(QStringLiteral("1107"))->setText(QStringLiteral("new"));
      d.findChild<QRadioButton*>(QStringLiteral("1108"))->setChecked(true);
      static_cast<ExchangeOptionsDialog&>(d).OnOK();
    });
    page.RunOptionsDialog(nullptr);
    QCOMPARE(page.options.password, std::string("pw"));
    QCOMPARE(page.options.dsPassword, std::string("new"));
    // The other radio makes the converter quote with a backtick, and the new data source password
    // has reached the converter too.
    QCOMPARE(page.converter().QuoteCharacter(), '`');
    std::string dsPassword;
    page.converter().GetOptions(nullptr, &dsPassword, nullptr, nullptr);
    QCOMPARE(dsPassword, std::string("new"));
    Verify(services);
  }

  void restoreColumnsFromSettingsTexts() {
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    ExchangeCommandLine options;
    options.selectedColumns = {"Name", "City", "Name", "Zip"};
    options.mappedColumns = {{"A", "X"}, {"B", "B"}};
    BarePage page(services, main, options);
    // With no columns yet there is nothing to restore and it still succeeds.
    QVERIFY(page.RestoreSelectedColumns());  // no columns yet: nothing
    QVERIFY(page.selectedList.empty());
    page.columnList = Columns({"Name", "City", "Zip"});
    // Saved names are matched exactly and duplicates are kept, so Name appears twice.
    QVERIFY(page.RestoreSelectedColumns());
    QCOMPARE(Names(page.selectedList), (std::vector<std::string>{"Name", "City", "Name", "Zip"}));
    page.fromList = Columns({"A", "B", "C"});
    page.toList = Columns({"X", "B"});
    QVERIFY(page.RestoreMappedColumns());
    QCOMPARE(Pairs(page.mappingList), (std::vector<std::string>{"A,X", "B,B"}));
    const ExchangePageSettings settings = page.Settings();
    QCOMPARE(settings.selectedColumns, (std::vector<std::string>{"Name", "City", "Name", "Zip"}));
    // Clearing the mappings empties the from list as well as the pairs.
    page.ClearMappings();
    page.ClearSelection();
    QVERIFY(page.mappingList.empty() && page.fromList.empty() && page.selectedList.empty());

    // Saved names the lists do not have are refused with their names, never dropped in silence.
    options.selectedColumns = {"Name", "city"};
    options.mappedColumns = {{"A", "X"}, {"C", "Nowhere"}};
    BarePage missing(services, main, options);
    missing.columnList = Columns({"Name", "City"});
    services.ExpectBox(QStringLiteral("Invalid Column Selection"),
                       QStringLiteral("The selected columns name fields that the database does not have: city."));
    // One unknown name refuses the whole list, leaving it empty even for the names that were
    // found.
    QVERIFY(!missing.RestoreSelectedColumns());
    QVERIFY(missing.selectedList.empty());
    missing.fromList = Columns({"A", "C"});
    missing.toList = Columns({"X"});
    services.ExpectBox(QStringLiteral("Invalid Column Mapping"),
                       QStringLiteral("The mapped columns name columns that do not exist: C -> Nowhere."));
    QVERIFY(!missing.RestoreMappedColumns());
    QVERIFY(missing.mappingList.empty());
    Verify(services);
  }

  void selectColumnsDialog() {
    const OwnedColumnList columns = Columns({"rhdrid_", "rhdrinfo_", "Name", "City"});
    ColumnRefList selected;
    // The header fields are not listed, yet OK always puts them first in the selection.
    SelectColumnsDialog none(columns, selected);
    QCOMPARE(Rows(none, "1011"), (QStringList{"Name|VARCHAR", "City|VARCHAR"}));
    QCOMPARE(none.findChild<QTreeWidget*>(QStringLiteral("1011"))->columnWidth(0), 200);
    none.OnOK();
    QCOMPARE(Names(selected), (std::vector<std::string>{"rhdrid_", "rhdrinfo_"}));

    // A stored "name" selects Name.
    const OwnedColumnList stored = Columns({"name"});
    // A selection holding another list's "name" selects Name in the dialog, case-insensitively;
    // the result keeps the list's order, header fields first.
    selected = {stored[0].get()};
    SelectColumnsDialog again(columns, selected);
    SelectRow(again, "1011", QStringLiteral("City"));
    again.OnOK();
    QCOMPARE(Names(selected), (std::vector<std::string>{"rhdrid_", "rhdrinfo_", "Name", "City"}));
    // Cancel keeps the list.
    SelectColumnsDialog cancelled(columns, selected);
    // Cancel leaves the four selected columns as they were.
    Press(cancelled, "2");
    QCOMPARE(selected.size(), size_t(4));
  }

  void mapColumnsDialog() {
    ScriptedServices services;
    const OwnedColumnList from = Columns({"rhdrid_", "rhdrinfo_", "Name", "City"});
    const OwnedColumnList to = Columns({"rhdrid_", "rhdrinfo_", "name", "Town"});
    const OwnedColumnList other = Columns({"name"});
    // A pair from another list maps "name" to Town: Name still shows in the from list, Town leaves
    // the to list.
    MappingList mapping = {{other[0].get(), to[3].get()}};  // a mapped "name" does not hide Name
    MapColumnsDialog dialog(services, from, to, mapping, QStringLiteral("Map Columns for Export"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Map Columns for Export"));
    QCOMPARE(Rows(dialog, "1044"), (QStringList{"Name|VARCHAR", "City|VARCHAR"}));
    QCOMPARE(Rows(dialog, "1045"), (QStringList{"name|VARCHAR"}));
    QCOMPARE(Rows(dialog, "1051"), (QStringList{"name|VARCHAR|Town|VARCHAR"}));
    QCOMPARE(dialog.findChild<QTreeWidget*>(QStringLiteral("1051"))->columnWidth(3), 155);

    services.ExpectBox(QStringLiteral("No \"From\" Column Selected"),
                       QStringLiteral("Please select a column from the From list to map."));
    // Map needs a row in both lists; each missing side gives its own box.
    dialog.OnMap();
    SelectRow(dialog, "1044", QStringLiteral("City"));
    services.ExpectBox(QStringLiteral("No \"To\" Columns Selected"),
                       QStringLiteral("Please select a column from the To list to map."));
    dialog.OnMap();
    SelectRow(dialog, "1045", QStringLiteral("name"));
    // Mapping City to name moves both out of their lists and appends the pair to the mapped list.
    dialog.OnMap();
    QCOMPARE(Rows(dialog, "1044"), (QStringList{"Name|VARCHAR"}));
    QCOMPARE(Rows(dialog, "1045"), QStringList());
    QCOMPARE(Rows(dialog, "1051"), (QStringList{"name|VARCHAR|Town|VARCHAR", "City|VARCHAR|name|VARCHAR"}));
    services.ExpectBox(QStringLiteral("Missing item to delete"),
                       QStringLiteral("Please a column from the Mapped list to delete."));
    // Delete with no mapped row selected only shows a box.
    dialog.OnDeleteMapping();
    dialog.OnOK();
    // OK puts the header fields mapped to themselves first, then the mapped rows in their order.
    QCOMPARE(Pairs(mapping), (std::vector<std::string>{"rhdrid_,rhdrid_", "rhdrinfo_,rhdrinfo_", "name,Town", "City,name"}));
    Verify(services);

    // Deleting the only mapped row gives an empty list.
    MappingList one = {{from[2].get(), to[3].get()}};
    MapColumnsDialog remove(services, from, to, one, QStringLiteral("Map"));
    SelectRow(remove, "1051", QStringLiteral("Name"));
    // Deleting a pair returns both columns to the ends of their lists, City then Name, name then
    // Town.
    remove.OnDeleteMapping();
    QCOMPARE(Rows(remove, "1044"), (QStringList{"City|VARCHAR", "Name|VARCHAR"}));
    QCOMPARE(Rows(remove, "1045"), (QStringList{"name|VARCHAR", "Town|VARCHAR"}));
    remove.OnOK();
    QVERIFY(one.empty());
    // Cancel keeps the list.
    MappingList kept = {{from[2].get(), to[2].get()}};
    MapColumnsDialog cancelled(services, from, to, kept, QStringLiteral("Map"));
    // Cancel leaves the given mapping as it was.
    Press(cancelled, "2");
    QCOMPARE(Pairs(kept), (std::vector<std::string>{"Name,name"}));
    Verify(services);
  }

  void filterDialog() {
    const OwnedColumnList columns = Columns({"rhdrid_", "Name", "rhdrinfo_", "City"});
    FilterDialog dialog(columns, "");
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Filter"));
    // Header fields are hidden wherever they stand in the list.
    QCOMPARE(Rows(dialog, "1088"), (QStringList{"Name|VARCHAR", "City|VARCHAR"}));
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("1088"));
    SelectRow(dialog, "1088", QStringLiteral("City"));
    // Each double click appends the selected column's quoted name, separated by a space.
    dialog.OnListDoubleClick();
    list->clearSelection();
    SelectRow(dialog, "1088", QStringLiteral("Name"));
    dialog.OnListDoubleClick();
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("1089"))->text(), QStringLiteral("\"City\" \"Name\""));
    dialog.OnOK();
    QCOMPARE(dialog.WhereClause(), std::string("\"City\" \"Name\""));
    FilterDialog cancelled(columns, "\"Name\" = 'x'");
    QCOMPARE(cancelled.findChild<QLineEdit*>(QStringLiteral("1089"))->text(), QStringLiteral("\"Name\" = 'x'"));
    cancelled.findChild<QLineEdit*>(QStringLiteral("1089"))->setText(QStringLiteral("changed"));
    // After Cancel the clause is still the one given, not the edited text.
    Press(cancelled, "2");
    QCOMPARE(cancelled.WhereClause(), std::string("\"Name\" = 'x'"));
  }

  // The Filter dialog's clause is taken only when it is one condition.
  void filterClauseIsOneCondition() {
    ScriptedServices services;
    RecordingPages pages;
    ExchangeMainDialog main(services, pages);
    BarePage page(services, main, ExchangeCommandLine());
    // A semicolon inside single quotes is part of a text and accepted.
    page.TakeWhereClause(nullptr, "\"Name\" = 'a;b'");
    QCOMPARE(page.whereClause, std::string("\"Name\" = 'a;b'"));
    services.ExpectBox(QStringLiteral("Invalid Filter"),
                       QStringLiteral("The where clause must be one condition: column names, numbers and texts in "
                                      "single quotes, compared with = <> < <= > >=, BETWEEN, IN, LIKE or IS NULL and "
                                      "joined with AND, OR and NOT, but \";\" is no part of a condition (at character "
                                      "4). Nothing was run.\nWhere clause: 1=1; drop table t"));
    // A semicolon outside quotes is refused with its place, the fourth character of "1=1;", and
    // the earlier clause is kept.
    page.TakeWhereClause(nullptr, "1=1; drop table t");
    QCOMPARE(page.whereClause, std::string("\"Name\" = 'a;b'"));
    Verify(services);
  }

  // The keyboard: Tab through Map Columns as the work goes, the filter's edit box first, Escape closes
  // the help window.
  void keyboard() {
    ScriptedServices services;
    const OwnedColumnList from = Columns({"Name", "City"});
    const OwnedColumnList to = Columns({"name", "Town"});
    MappingList mapping;
    MapColumnsDialog map(services, from, to, mapping, QStringLiteral("Map"));
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    map.findChild<QTreeWidget*>(QStringLiteral("1044"))->setFocus();
    QStringList order;
    // Six Tab presses from the from list record the focus order.
    for (int i = 0; i < 6; ++i) {
      order << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"1044", "1045", "1049", "1051", "1052", "1"}));
    map.reject();

    FilterDialog filter(Columns({"Name"}), "");
    filter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&filter));
    // The filter's edit box has the focus as soon as the dialog shows.
    QCOMPARE(QApplication::focusWidget(), filter.findChild<QLineEdit*>(QStringLiteral("1089")));
    filter.reject();

    QWidget help;
    help.setWindowFlag(Qt::Window);
    // A plain top-level window closes on Escape once CloseOnEscape is applied.
    CloseOnEscape(&help);
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    help.activateWindow();
    QTest::keyClick(&help, Qt::Key_Escape);
    QVERIFY(!help.isVisible());
    Verify(services);
  }

  void programFolderAndNewDatabases() {
    // The tool's folder goes into the registry when the value names no folder with the program.
    QVERIFY(!RegisterExchangeFolder(Path(QStringLiteral("nowhere")).toStdString()));
    RegistryStore store;
    std::string folder;
    QVERIFY(store.ReadString(kExchangeFolderKey, "InstallDir", folder));
    QCOMPARE(folder, Path(QStringLiteral("nowhere")).toStdString());
    // A new database made by the tool carries its author text.
    const std::string path = MakeDatabase(QStringLiteral("author.pdb"));
    CorvalinPDB db;
    QVERIFY(OpenPath(db, path.c_str(), 0).ok);
    // The author text of a new database is checked by opening it with the engine.
    QCOMPARE(std::string(db.GetInfo().author), std::string("Other Corvalin"));
    char author[40] = {};
    DefaultAuthorText(author);
    // The default author text is 14 characters, which with its terminator fits the 40-byte buffer.
    QCOMPARE(std::strlen(author) + 1, size_t(15));
  }
};

// QTEST_MAIN creates the application and runs the private slots in declaration order, initTestCase
// first.
QTEST_MAIN(ExchangeUiTest)
#include "exchange_ui_test.moc"
#include "database_messages.h"
