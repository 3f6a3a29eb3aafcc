// Nothing the user has is lost by a key pressed by habit, shown over the whole program. Every action of
// the main window (menus and tool bar), every button of the list window, its views list and every entry
// of its two popups has a row in the inventory of destroying actions (tests/destroying_actions.h), so
// that a new action cannot come without saying how it is guarded; so does every control of the dialogs
// and windows the commands bring up (found in their widget trees, tests/window_controls.h) whose name or
// caption says it removes or overwrites, and every row of a dialog names a control the dialog has. Then
// the walk: each of them is run on
// the sample database (with a forms data file beside it) in a program of its own, with every question and
// dialog answered by Return (the default button) and then by Escape, file dialogs taking what they
// propose (Return) or nothing (Escape), and the database saved afterwards: the file keeps every record,
// value, field, popup item and view it had, and the forms file stays as it was.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <map>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "db_list_view.h"
#include "desktop_composition.h"
#include "destroying_actions.h"
#include "display_text.h"
#include "edit_popup_list.h"
#include "edit_record.h"
#include "handheld_user_dialogs.h"
#include "progress_form.h"
#include "window_controls.h"
#include "form_fixtures.h"
#include "forms_file.h"
#include "main_window.h"
#include "sample_database.h"
#include "walk_holdings.h"
#include "scripted_services.h"

using namespace corvalin;
namespace inventory = corvalin::destroying_actions;
using corvalin::destroying_actions::Holdings;
using corvalin::destroying_actions::Lost;
using corvalin::destroying_actions::Read;

namespace {

enum class Key { kReturn, kEscape };

const char* KeyName(Key key) { return key == Key::kReturn ? "Return" : "Escape"; }

// Every message box answered as the key answers it; what was asked is kept.
class KeyMessages : public MessageService {
 public:
  using MessageService::Show;
  int Show(const QString& text, const QString& caption, DesktopIcon, DesktopButtons buttons,
           DesktopQuestion question) override {
    shown << caption + QLatin1Char('|') + text;
    if (question == DesktopQuestion::Destroying) destroying << text;
    return key == Key::kReturn ? DefaultAnswer(buttons, question) : EscapeAnswer(buttons, question);
  }
  Key key = Key::kReturn;
  QStringList shown, destroying;
};

// Every dialog shown and given the key: Return presses its default button (QDialog's own handling), and a
// dialog that Return does not close (no default button, or one that refuses) is then left by Escape.
class KeyDialogs : public DialogRunner {
 public:
  int Run(QDialog& dialog) override {
    ran << dialog.objectName();
    Note(dialog, DialogName(dialog));
    dialog.setResult(kModalNone);
    // A dialog that leads to itself again (or a long chain) ends by Escape after a while.
    const bool enough = ++runs > 40 || depth > 6;
    ++depth;
    dialog.show();
    if (key == Key::kReturn && !enough) {
      QTest::keyClick(&dialog, Qt::Key_Return);
      if (dialog.isVisible() && dialog.result() == kModalNone) {
        notClosedByReturn << dialog.objectName();
        QTest::keyClick(&dialog, Qt::Key_Escape);
      }
    } else {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    }
    if (dialog.isVisible()) dialog.hide();
    --depth;
    return dialog.result();
  }
  // A dialog's name in the inventory: its object name, else its class.
  static QString DialogName(const QWidget& dialog) {
    return dialog.objectName().isEmpty() ? inventory::WindowClass(dialog) : dialog.objectName();
  }
  // The controls of a window as its widget tree has them (tests/window_controls.h), and of those the ones
  // whose name or caption says they remove or overwrite something; the names of all its named parts
  // besides (a row may name a control that is no button, such as a drop-down that changes a field's type).
  void Note(const QWidget& window, const QString& name) {
    static const QRegularExpression kDestroying(
        QStringLiteral("delete|remove|clear|erase|replace|overwrite|purge|import|cut\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QString at = name + QLatin1Char('.');
    controls[name] << inventory::WindowControls(window, name);
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
      if (!inventory::detail::OwnControl(b, window)) continue;
      const QString own = inventory::detail::ControlName(*b, b->text());
      if (kDestroying.match(own).hasMatch() || kDestroying.match(b->text()).hasMatch()) destroying << at + own;
    }
    for (QAction* a : window.findChildren<QAction*>()) {
      if (a->isSeparator() || a->menu() || !inventory::detail::OwnControl(a, window)) continue;
      const QString own = inventory::detail::ControlName(*a, a->text());
      if (kDestroying.match(own).hasMatch() || kDestroying.match(a->text()).hasMatch()) destroying << at + own;
    }
    for (QObject* o : window.findChildren<QObject*>())
      if (!o->objectName().isEmpty()) parts << at + o->objectName();
  }
  Key key = Key::kReturn;
  QStringList ran, notClosedByReturn;
  int runs = 0, depth = 0;
  std::map<QString, QStringList> controls;
  QStringList destroying, parts;
};

// File dialogs: Return takes the name proposed (in the scratch folder when it names none), Escape none;
// nothing is opened (an open dialog proposes no file).
class KeyFiles : public FileDialogService {
 public:
  QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
  QString SaveFile(QWidget*, const QString&, const QString& path, const QString&, const QString&) override {
    if (key == Key::kEscape || path.isEmpty()) return QString();
    const QString chosen = QFileInfo(path).isAbsolute() ? path : folder.filePath(path);
    saved << chosen;
    return chosen;
  }
  QString ChooseFolder(QWidget*, const QString&, const QString&) override { return QString(); }
  bool ChooseFont(QWidget*, QFont&) override { return false; }
  Key key = Key::kReturn;
  QDir folder;
  QStringList saved;
};

// A popup menu answered with the entry of a given name (none: the menu is left by Escape); the entries
// of every menu shown are kept.
class ChoosingMenus : public PopupMenuService {
 public:
  QAction* Exec(QMenu& menu, const QPoint&) override {
    QAction* chosen = nullptr;
    for (QAction* a : menu.actions()) {
      entries[menu.objectName()] << a->objectName();
      if (!choose.isEmpty() && a->objectName() == choose && a->isEnabled()) chosen = a;
    }
    return chosen;
  }
  QString choose;
  std::map<QString, QStringList> entries;
};

// One run of the program: the sample database with a forms file, its list window open and active.
struct Program {
  explicit Program(Key key) {
    desktop.services.messages = &messages;
    desktop.services.dialogs = &dialogs;
    desktop.services.files = &files;
    desktop.services.menus = &menus;
    messages.key = dialogs.key = files.key = key;
    files.folder = QDir(desktop.dir.path());
    path = desktop.Path(QStringLiteral("Sample.PDB"));
    CreateSampleDatabase(QFile::encodeName(path).constData());
    FormPDB forms;
    form_fixtures::AddForm(forms, 1, "Card");
    form_fixtures::SaveForms(forms, QFile::encodeName(path).toStdString(), "Sample Contacts");
    char found[1024] = {};
    FindFormsFile("Sample Contacts", QFile::encodeName(path).constData(), found, sizeof found, 1);
    formsPath = QFile::decodeName(found);
    main = std::make_unique<TDatabaseListView>(desktop.services, parts.Neighbours());
    parts.Attach(*main);
    main->show();
    main->OpenDatabaseFile(path, main->FindFreeWindowSlot());
  }
  ~Program() {
    // Closed without questions: the walk saved what it keeps.
    if (main) main->hide();
    main.reset();
  }
  TDBListView* List() { return dynamic_cast<TDBListView*>(main->ListWindowSlot(0)); }
  // Saves the database of the list window when it still has one that changed, as the user would after
  // the command.
  void SaveWhatIsOpen() {
    for (int slot = 0; slot < 10; ++slot) {
      auto* list = dynamic_cast<TDBListView*>(main->ListWindowSlot(slot));
      CorvalinPDB* db = list ? list->Database() : nullptr;
      if (db && db->IsModified() && QFile::decodeName(db->GetFilePath()) == path) QVERIFY(db->Save().ok);
    }
  }

  ScriptedDesktop desktop;
  KeyMessages messages;
  KeyDialogs dialogs;
  KeyFiles files;
  ChoosingMenus menus;
  DesktopComposition parts;
  std::unique_ptr<TDatabaseListView> main;
  QString path, formsPath;
};

// The commands of the walk, each as a name of the inventory and a way to start it in a program.
struct Command {
  QString name;
  std::function<void(Program&)> run;
};

// The list window's own controls and popup entries, started as the user starts them.
std::vector<Command> ListCommands() {
  std::vector<Command> commands;
  for (const char* button : {"DoneGraphicButton", "NewButton", "FiltersImageButton", "SortingGraphicButton",
                             "FindGraphicButton", "FindAgainGraphicButton", "NewRecord", "FiltersButton",
                             "SortingButton", "FindButton", "FindAgainButton"}) {
    commands.push_back({QLatin1String(button), [name = QLatin1String(button)](Program& p) {
                          if (TDBListView* list = p.List())
                            if (auto* b = list->findChild<QAbstractButton*>(name)) b->click();
                        }});
  }
  commands.push_back({QStringLiteral("ViewsList"), [](Program& p) {
                        TDBListView* list = p.List();
                        auto* views = list ? list->findChild<QComboBox*>(QStringLiteral("ViewsList")) : nullptr;
                        if (views) {  // "Edit Views...", chosen as the user chooses it
                          views->setCurrentIndex(views->count() - 1);
                          emit views->activated(views->count() - 1);
                        }
                      }});
  for (const char* entry : {"CopyRecordTo", "MoveRecordTo", "CopyRecordToNew", "DeleteRecord", "PrintRecord",
                            "ExportRecord", "EditRecord"}) {
    commands.push_back({QLatin1String(entry), [name = QLatin1String(entry)](Program& p) {
                          p.menus.choose = name;
                          if (TDBListView* list = p.List()) list->GridRightClickCell(1, 0, QPoint());
                        }});
  }
  for (const char* entry : {"SortForward", "SortReverse", "FieldProperties", "RunReport", "SetValueTo", "HideField"}) {
    commands.push_back({QLatin1String(entry), [name = QLatin1String(entry)](Program& p) {
                          p.menus.choose = name;
                          if (TDBListView* list = p.List()) list->HeaderPopupMenu(0, QPoint());
                        }});
  }
  return commands;
}

// The main window's actions by name: every QAction it owns that has a name.
QStringList MainActions(TDatabaseListView& main) {
  QStringList names;
  for (QAction* a : main.findChildren<QAction*>()) {
    if (!a->objectName().isEmpty() && !a->isSeparator() && !a->menu()) names << a->objectName();
  }
  names.removeDuplicates();
  names.sort();
  return names;
}

// What the dialogs and windows of the program offer, as found in their widget trees.
struct DialogsFound {
  QStringList controls, destroying, parts, reached;
  void Add(const KeyDialogs& d) {
    for (const auto& [dialog, list] : d.controls) {
      controls << list;
      reached << dialog;
    }
    destroying << d.destroying;
    parts << d.parts;
  }
};

// Every dialog the commands run, each command started in a program of its own and every dialog answered
// by Return (which goes on to the dialogs an OK leads to); then the windows no command of the menus
// brings up as a dialog: the record window with its Details dialog, the progress window, the popup list
// editor of a Pop-Up field and the category editor of Database Properties.
DialogsFound EveryDialog() {
  DialogsFound found;
  QStringList names;
  {
    Program p(Key::kEscape);
    names = MainActions(*p.main);
  }
  const std::vector<Command> list = ListCommands();
  for (const Command& c : list) names << c.name;
  for (const QString& command : names) {
    Program p(Key::kReturn);
    const auto own = std::find_if(list.begin(), list.end(), [&](const Command& c) { return c.name == command; });
    if (own != list.end()) {
      own->run(p);
    } else if (p.main) {
      for (QAction* a : p.main->findChildren<QAction*>())
        if (a->objectName() == command && a->isEnabled() && a->isVisible()) {
          a->trigger();
          break;
        }
    }
    found.Add(p.dialogs);
  }
  Program p(Key::kEscape);
  p.menus.choose = QStringLiteral("EditRecord");
  p.List()->GridRightClickCell(1, 0, QPoint());
  if (auto* record = p.main->findChild<TEditRecord*>()) {
    p.dialogs.Note(*record, inventory::WindowClass(*record));
    if (auto* details = record->findChild<QAbstractButton*>(QStringLiteral("Details"))) details->click();
  }
  p.dialogs.Note(p.main->ProgressForm(), inventory::WindowClass(p.main->ProgressForm()));
  CorvalinPDB* db = p.List()->Database();
  for (int field = 0; field < kFieldCount; ++field) {
    if (db->GetInfo().fields[field].type != kFieldPopup) continue;
    TEditPopupList popups(*p.main, *db, field, p.main.get());
    p.desktop.services.dialogs->Run(popups);
    break;
  }
  RunEditCategories(p.desktop.services, p.main.get());
  found.Add(p.dialogs);
  found.reached.removeDuplicates();
  return found;
}

}  // namespace

class DestroyingActionsTest : public QObject {
  Q_OBJECT

 private slots:
  void EveryActionHasARowOfTheInventory();
  void WalkKeepsEverythingTheUserHas_data();
  void WalkKeepsEverythingTheUserHas();
};

// A new menu item, tool button, list button or popup entry of the desktop fails here until the inventory
// says what it destroys and how it is guarded; a row the program no longer has fails too.
void DestroyingActionsTest::EveryActionHasARowOfTheInventory() {
  Program p(Key::kEscape);
  QVERIFY(p.List());
  QStringList names = MainActions(*p.main);
  QVERIFY(names.size() > 60);
  for (const Command& c : ListCommands()) names << c.name;
  // The popups' entries as the program builds them.
  p.menus.choose.clear();
  p.List()->GridRightClickCell(1, 0, QPoint());
  p.List()->HeaderPopupMenu(0, QPoint());
  QCOMPARE(p.menus.entries.size(), size_t(2));
  for (const auto& [menu, entries] : p.menus.entries) names << entries;
  names.removeDuplicates();
  QStringList missing;
  for (const QString& name : names)
    if (!inventory::Find(inventory::kDesktop, name.toStdString())) missing << name;
  QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("actions without a row: ") + missing.join(QStringLiteral(", "))));
  // The dialogs and windows the commands bring up, found in their widget trees as the program builds
  // them: a control whose name or caption says it removes or overwrites has a row ("<dialog>.<control>").
  const DialogsFound dialogs = EveryDialog();
  QStringList unlisted;
  for (const QString& control : dialogs.destroying)
    if (!inventory::Find(inventory::kDesktop, control.toStdString())) unlisted << control;
  unlisted.removeDuplicates();
  QVERIFY2(unlisted.isEmpty(), qPrintable(QStringLiteral("dialog controls that destroy without a row: ") +
                                          unlisted.join(QStringLiteral(", "))));
  // Every row names a control the program has: one of its main window or list window, or one of a dialog
  // or window the commands brought up (the command line's rows, with a ':', are held by its own tests).
  QStringList stale;
  for (const inventory::Action& a : inventory::kInventory) {
    const QString name = QLatin1String(a.name);
    if (a.program != inventory::kDesktop || name.contains(QLatin1Char(':'))) continue;
    const bool found = name.contains(QLatin1Char('.')) ? dialogs.controls.contains(name) || dialogs.parts.contains(name)
                                                       : names.contains(name);
    if (!found) stale << name;
  }
  QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("rows without an action: ") + stale.join(QStringLiteral(", ")) +
                                       QStringLiteral("; dialogs reached: ") + dialogs.reached.join(QStringLiteral(", "))));
  // A row that destroys something says how it is guarded otherwise than "keeps".
  for (const inventory::Action& a : inventory::kInventory) {
    QVERIFY2(std::strlen(a.destroys) == 0 || a.guard != inventory::kKeeps, a.name);
  }
}

void DestroyingActionsTest::WalkKeepsEverythingTheUserHas_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("changed");
  // The names of a program as built (the actions of its main window, then the list window's).
  QStringList names;
  {
    Program p(Key::kEscape);
    names = MainActions(*p.main);
  }
  for (const Command& c : ListCommands()) names << c.name;
  for (const QString& name : names) {
      for (bool changed : {false, true})
      for (Key key : {Key::kReturn, Key::kEscape})
        QTest::newRow(qPrintable(name + QLatin1Char(' ') + QLatin1String(KeyName(key)) +
                                 (changed ? QStringLiteral(" changed") : QString())))
            << name << int(key) << changed;
  }
}

void DestroyingActionsTest::WalkKeepsEverythingTheUserHas() {
  QFETCH(QString, command);
  QFETCH(int, key);
  QFETCH(bool, changed);
  Program p(static_cast<Key>(key));
  QVERIFY(p.List());
  const Holdings before = Read(p.path, p.formsPath);
  if (changed) {
    // Changed and not saved yet (nothing the walk holds differs): Save is offered and closing asks.
    p.List()->Database()->SetModified(1);
    p.main->EnableSaveAction(true);
  }
  QVERIFY(before.records.size() == 6 && !before.forms.isEmpty() && !before.views.isEmpty());
  const std::vector<Command> list = ListCommands();
  const auto own = std::find_if(list.begin(), list.end(), [&](const Command& c) { return c.name == command; });
  if (own != list.end()) {
    own->run(p);
  } else {
    QAction* action = nullptr;
    for (QAction* a : p.main->findChildren<QAction*>())
      if (a->objectName() == command) action = a;
    QVERIFY(action);
    // An action the program does not offer now (grey or hidden) is not run: the user cannot.
    if (!action->isEnabled() || !action->isVisible()) QSKIP("not offered with a database open");
    action->trigger();
  }
  if (p.main) p.SaveWhatIsOpen();
  const QStringList lost = Lost(before, Read(p.path, p.formsPath));
  QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 by %2 lost: %3; asked: %4")
                                          .arg(command, QLatin1String(KeyName(static_cast<Key>(key))),
                                               lost.join(QStringLiteral("; ")), p.messages.shown.join(QStringLiteral(" / ")))));
}

QTEST_MAIN(DestroyingActionsTest)
#include "destroying_actions_test.moc"
