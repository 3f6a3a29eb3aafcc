// Every window of the forms designer, walked as the program builds and shows it over the sample database
// with a form of every item type: the main window, the design window, the property panel with each kind
// of item shown, the form browser, the item list, the device preview settings and every dialog the
// commands run (welcome, the wizard's four pages, the form chooser, the copy dialog and the database
// picker behind it, preferences, about, install, the resolution hints). Each button, menu entry and key
// binding found in their widget trees has a row in the inventory of destroying actions
// (tests/destroying_actions.h), and every row of a window names a control it has; F1 opens the help page
// from every one of them (a modal dialog too, pressed on the dialog and on the control with the focus).
// Then the keys a user presses by habit: the form browser's Delete answered by Return, Space and Escape
// keeps the form, and every command of the main window, the tool windows' buttons and the design
// window's Delete key, with every question and dialog answered by Return and then by Escape, leave the
// saved forms file with every form and item it had.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <map>
#include <memory>

#include "corvalin_pdb.h"
#include "designer_dialogs.h"
#include "designer_engine_scope.h"
#include "designer_host.h"
#include "destroying_actions.h"
#include "details_panel.h"
#include "designer_forms_file.h"
#include "edit_form.h"
#include "form_wizard.h"
#include "forms_form.h"
#include "handheld_user_dialogs.h"
#include "handheld_users.h"
#include "registry_store.h"
#include "sample_database.h"
#include "scripted_services.h"
#include "tool_windows.h"
#include "window_controls.h"

#undef slots
#include "forms_file.h"

using namespace corvalin;
using namespace corvalin::designer;
namespace inventory = corvalin::destroying_actions;

namespace {

// Every message kept and answered as a key answers it (the default button for Return and Space, the
// safe answer for Escape).
class KeyMessages : public MessageService {
 public:
  using MessageService::Show;
  int Show(const QString& text, const QString& caption, DesktopIcon, DesktopButtons buttons,
           DesktopQuestion question) override {
    shown << caption + QLatin1Char('|') + text;
    if (question == DesktopQuestion::Destroying) destroying << text;
    return escape ? EscapeAnswer(buttons, question) : DefaultAnswer(buttons, question);
  }
  bool escape = true;
  QStringList shown, destroying;
};

// Every dialog the program runs: its controls noted, shown modal so that F1 is pressed on it as on the
// screen, then given what the script for its class does (else Escape).
class WalkingDialogs : public DialogRunner {
 public:
  int Run(QDialog& dialog) override {
    const QString window = inventory::WindowClass(dialog);
    ran << window;
    controls[window] << inventory::WindowControls(dialog);
    dialog.setResult(kModalNone);
    dialog.setModal(true);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) silentF1 << window + QStringLiteral(" (not shown)");
    else if (pressF1 && !pressF1(dialog)) silentF1 << window;
    if (key != 0 && ++keyRuns > 40) {
      QTest::keyClick(&dialog, Qt::Key_Escape);  // a dialog that leads to itself again ends by Escape
    } else if (key != 0) {
      // The key pressed by habit: Return presses the default button; a dialog it does not end is left by
      // Escape.
      QTest::keyClick(&dialog, static_cast<Qt::Key>(key));
    } else if (auto script = scripts.find(window); script != scripts.end()) {
      script->second(dialog);
    }
    if (dialog.isVisible() && dialog.result() == kModalNone) QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.hide();
    return dialog.result();
  }
  std::map<QString, std::function<void(QDialog&)>> scripts;
  std::function<bool(QWidget&)> pressF1;
  // 0: the scripts (else Escape); Qt::Key_Return or Qt::Key_Escape: that key on every dialog.
  int key = 0;
  int keyRuns = 0;
  std::map<QString, QStringList> controls;
  QStringList ran, silentF1;
};

// The program as it runs: its tool windows and dialogs, the sample database open with a forms file of
// one form holding an item of every type, shown in a design window.
struct Designer {
  Designer() {
    d.paths.programPath = d.Path(QStringLiteral("CVForms"));
    QFile page(d.Path(QStringLiteral("CVLForms.html")));
    if (!page.open(QIODevice::WriteOnly)) qFatal("no help page");
    page.write("<html></html>");
    page.close();
    d.services.messages = &messages;
    d.services.dialogs = &dialogs;
    d.launcher.answer = true;
    dialogs.pressF1 = [this](QWidget& window) { return F1Answers(window); };
    // A handheld user, so that choosing a database goes through the database picker.
    const QString card = d.Path(QStringLiteral("Card"));
    QDir().mkpath(card);
    RegistryStore store;
    const std::string key = "Software\\Brevik Software\\Corvalin4\\Users\\CustomUser1";
    store.WriteString(key, "UserName", "Memory Card");
    store.WriteString(key, "UserPath", QFile::encodeName(card).toStdString());
    store.WriteString(key, "UserType", "Symbian UIQ");
    ResetSharedUserData();
    main = std::make_unique<TFormsForm>(d.services, tools, designerDialogs, QStringList(), MakeEditForm);
    main->Program().chooseColour = [](QWidget*, QColor&) { return false; };
    tools.Attach(*main);
    designerDialogs.Attach(*main);
    main->resize(1200, 900);
    main->show();
    if (!QTest::qWaitForWindowExposed(main.get())) qFatal("the main window is not shown");
    path = d.Path(QStringLiteral("Contacts.PDB"));
    if (!CreateSampleDatabase(QFile::encodeName(path).constData())) qFatal("no sample database");
    main->OpenDatabase(path);
  }
  ~Designer() { main.reset(); }
  TEditForm* Window() { return static_cast<TEditForm*>(main->CurrentWindow()); }
  // A new form with one item of every type of the palette, placed one under the other.
  TEditForm* FormWithEveryItem() {
    main->CreateNewForm();
    TEditForm* window = Window();
    window->show();
    int y = 4;
    for (int type : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11}) {
      main->PaletteClick(type);
      QTest::mouseClick(window->Canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(6, y));
      y += 14;
    }
    return window;
  }
  // F1 pressed on a window and on the control that has its focus: the help page is opened each time.
  bool F1Answers(QWidget& window) {
    // As on the screen: the key goes to the window the user works in.
    window.window()->activateWindow();
    if (!QTest::qWaitForWindowActive(window.window())) return false;
    d.launcher.started.clear();
    QTest::keyClick(&window, Qt::Key_F1);
    int presses = 1;
    if (QWidget* focus = window.focusWidget(); focus && focus != &window) {
      QTest::keyClick(focus, Qt::Key_F1);
      ++presses;
    }
    const QString help = d.Path(QStringLiteral("CVLForms.html"));
    return d.launcher.started.count(help) == presses;
  }

  ScriptedDesktop d;
  KeyMessages messages;
  WalkingDialogs dialogs;
  DesignerEngineHost host;
  DesignerEngineScope engine{&host};
  DesignerToolWindows tools;
  DesignerDialogs designerDialogs;
  std::unique_ptr<TFormsForm> main;
  QString path;
};

QString Joined(const QStringList& list) { return list.join(QStringLiteral(", ")); }

// What the user has in a forms file, as the walk holds it: each form by its id with its name, and each
// item by its form and type (an item cut and pasted back comes with a new id).
QStringList FormsHeld(const QString& path) {
  FormPDB forms;
  if (LoadFormsFile(forms, QFile::encodeName(path).toStdString()) != 1) return {QStringLiteral("unreadable")};
  QStringList held;
  for (int n = 0; n < forms.GetFormCount(); ++n) {
    const FormRecord* form = forms.GetForm(n);
    if (!form) continue;
    held << QStringLiteral("form %1 %2").arg(form->formId).arg(QString::fromLatin1(form->formName));
    for (int k = 0; k < form->itemCount; ++k)
      held << QStringLiteral("item of form %1, type %2").arg(form->formId).arg(form->items[k].itemType);
  }
  return held;
}

}  // namespace

class FormsWindowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyControlOfEveryWindowHasARowAndF1Answers();
  void browserDeleteByHabitKeepsTheForm();
  void walkByHabitKeysKeepsEveryFormAndItem_data();
  void walkByHabitKeysKeepsEveryFormAndItem();
};

void FormsWindowsTest::everyControlOfEveryWindowHasARowAndF1Answers() {
  Designer run;
  std::map<QString, QStringList> found;
  QStringList silent;
  // The windows that live with the main window: the main window itself (its rows carry no window name),
  // a design window, the panel with the form and then each item shown, and the tool windows.
  {
    QStringList own;
    for (const QString& name : inventory::WindowControls(*run.main, QStringLiteral("TFormsForm")))
      own << name.mid(int(std::strlen("TFormsForm.")));
    found[QString()] = own;
  }
  TEditForm* window = run.FormWithEveryItem();
  QVERIFY(window);
  QCOMPARE(int(run.main->Program().forms->GetForm(window->FormIndex())->itemCount), 10);
  TDetailsForm& panel = *run.tools.Panel();
  run.main->ShowDetailsPanelClick();
  run.main->ShowFormBrowserClick();
  run.main->SelectItem1Click();
  run.main->ShowPreviewSettingsClick();
  const std::vector<QWidget*> toolWindows = {window, &panel, run.tools.Browser(), run.tools.ItemList(),
                                             run.tools.Preview()};
  for (int item = -1; item < 10; ++item) {
    window->SelectItem(item);
    found[inventory::WindowClass(panel)] << inventory::WindowControls(panel);
  }
  for (QWidget* w : toolWindows) {
    found[inventory::WindowClass(*w)] << inventory::WindowControls(*w);
    if (!run.F1Answers(*w)) silent << inventory::WindowClass(*w);
  }
  if (!run.F1Answers(*run.main)) silent << QStringLiteral("TFormsForm");

  // Every dialog a command runs, reached as the user reaches it.
  auto& scripts = run.dialogs.scripts;
  scripts[QStringLiteral("TFormWizardBegin")] = [](QDialog& d) {
    auto& page = static_cast<TFormWizardBegin&>(d);
    page.ByHandButton->click();  // the fields chosen by hand: every page
    page.NextClick();
  };
  scripts[QStringLiteral("TCreateFormWizardSelectFields")] = [](QDialog& d) {
    auto& page = static_cast<TCreateFormWizardSelectFields&>(d);
    page.SelectAllClick();
    page.NextClick();
  };
  scripts[QStringLiteral("TCreateFormWizardFieldOrder")] = [](QDialog& d) { static_cast<WizardPage&>(d).NextClick(); };
  scripts[QStringLiteral("TCreateFormWizardOptions")] = [](QDialog& d) { static_cast<WizardPage&>(d).CancelClick(); };
  scripts[QStringLiteral("TCopyNameForm")] = [](QDialog& d) {
    auto& copy = static_cast<TCopyNameForm&>(d);
    copy.SelectDB->buttons().last()->click();  // another database: its picker
    copy.SelectClick();
    copy.reject();
  };
  scripts[QStringLiteral("TPDBSelectForm")] = [](QDialog& d) { static_cast<TPDBSelectForm&>(d).Button1Click(); };
  run.designerDialogs.RunWelcome();
  run.main->FormCreationWizard1Click();
  run.main->OpenFormClick();
  run.main->CreateCopyClick();
  run.main->PreferencesMenuItemClick();
  run.main->About1Click();
  run.main->Save1Click();
  run.tools.Preview()->HintsClick();
  for (const auto& [name, controls] : run.dialogs.controls) found[name] << controls;
  silent << run.dialogs.silentF1;
  for (const char* dialog : {"TEditStart", "TFormWizardBegin", "TCreateFormWizardSelectFields",
                             "TCreateFormWizardFieldOrder", "TCreateFormWizardOptions", "TSelectForm",
                             "TCopyNameForm", "TPDBSelectForm", "TManageCustomUsers", "TPreferencesForm", "TAboutBox", "TInstallForm",
                             "TDeviceResolutionHints"})
    QVERIFY2(run.dialogs.ran.contains(QLatin1String(dialog)), dialog);

  QStringList names, missing;
  for (const auto& [window, controls] : found) names << controls;
  names.removeDuplicates();
  for (const QString& name : names)
    if (!inventory::Find(inventory::kForms, name.toStdString())) missing << name;
  for (const QString& name : missing) qWarning("without a row: %s", qPrintable(name));
  QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("controls without a row: ") + Joined(missing)));
  // Every row names a control of a window walked here; a key its window handles itself (" key", not a
  // binding of the widget tree) has its own test.
  QStringList stale;
  for (const inventory::Action& a : inventory::kInventory) {
    const QString name = QLatin1String(a.name);
    if (a.program == inventory::kForms && !name.endsWith(QLatin1String(" key")) && !names.contains(name)) stale << name;
  }
  QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("rows without a control: ") + Joined(stale)));
  QVERIFY2(silent.isEmpty(), qPrintable(QStringLiteral("F1 silent in: ") + Joined(silent)));
}

// The form browser's Delete removes a whole form: it asks, naming the form, with No the default, and the
// focus leaves the button, so that Return, Space or Escape pressed by habit (on the question and then on
// the browser) never removes it, nor the next one.
void FormsWindowsTest::browserDeleteByHabitKeepsTheForm() {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
    Designer run;
    run.main->CreateNewForm();
    run.main->CreateNewForm();
    FormPDB& forms = *run.main->Program().forms;
    QCOMPARE(forms.GetFormCount(), 2);
    run.main->ShowFormBrowserClick();
    TFormBrowser& browser = *run.tools.Browser();
    browser.RefreshList();
    browser.FormsList->setCurrentRow(0);
    run.messages.escape = key == Qt::Key_Escape;
    run.messages.destroying.clear();
    browser.DeleteButton->setFocus();
    QTest::keyClick(browser.DeleteButton, Qt::Key_Space);  // the button pressed from the keyboard
    QCOMPARE(run.messages.destroying.size(), 1);
    QVERIFY2(run.messages.destroying[0].contains(QLatin1String("New Form")), qPrintable(run.messages.destroying[0]));
    QCOMPARE(forms.GetFormCount(), 2);
    // The same key once more, where the focus went.
    QWidget* focus = QApplication::focusWidget();
    if (focus) QTest::keyClick(focus, key);
    QCOMPARE(forms.GetFormCount(), 2);
  }
}

// The commands of the main window (menus and tool bars), the buttons of the form browser and the item
// list and the Delete key of the design window, each run on a forms file of two forms (one with an item
// of every type, shown with its first item selected) with every question and dialog answered by Return
// (the default button) and then by Escape, and the forms saved afterwards, as the user saves: every form
// and every item is still in the file. (Cut keeps its item on the clipboard: Paste puts it back.)
void FormsWindowsTest::walkByHabitKeysKeepsEveryFormAndItem_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<int>("key");
  QStringList commands;
  {
    Designer probe;
    for (const QString& name : inventory::WindowControls(*probe.main, QStringLiteral("TFormsForm")))
      commands << name.mid(int(std::strlen("TFormsForm.")));
  }
  for (const char* more : {"TFormBrowser.OpenButton", "TFormBrowser.NewButton", "TFormBrowser.DeleteButton",
                           "TFormBrowser.MoveFormUp", "TFormBrowser.MoveFormDown", "TSelectItemForm.MoveFormUp",
                           "TSelectItemForm.MoveFormDown", "TEditForm.Delete key"})
    commands << QLatin1String(more);
  for (const QString& command : commands)
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)})
      QTest::newRow(qPrintable(command + (key == Qt::Key_Return ? QStringLiteral(" Return") : QStringLiteral(" Escape"))))
          << command << key;
}

void FormsWindowsTest::walkByHabitKeysKeepsEveryFormAndItem() {
  QFETCH(QString, command);
  QFETCH(int, key);
  Designer run;
  TEditForm* window = run.FormWithEveryItem();
  run.main->CreateNewForm();
  FormPDB& forms = *run.main->Program().forms;
  QVERIFY(forms.Save().ok);
  const QString formsPath = run.main->Program().formsPath;
  const QStringList before = FormsHeld(formsPath);
  QCOMPARE(before.size(), 12);
  run.main->ShowFormBrowserClick();
  run.main->SelectItem1Click();
  run.main->DesignWindowActivated(window);
  window->SelectItem(0);
  run.tools.Browser()->RefreshList();
  run.tools.Browser()->FormsList->setCurrentRow(0);
  run.dialogs.key = key;
  run.messages.escape = key == Qt::Key_Escape;

  if (command == QLatin1String("TEditForm.Delete key")) {
    window->Canvas()->setFocus();
    QTest::keyClick(window->Canvas(), Qt::Key_Delete);
  } else if (command.contains(QLatin1Char('.'))) {
    QWidget* tool = command.startsWith(QLatin1String("TFormBrowser.")) ? static_cast<QWidget*>(run.tools.Browser())
                                                                       : static_cast<QWidget*>(run.tools.ItemList());
    auto* button = tool->findChild<QAbstractButton*>(command.section(QLatin1Char('.'), 1));
    QVERIFY(button);
    if (!button->isEnabled() || !button->isVisibleTo(tool)) QSKIP("not offered now");
    button->click();
  } else {
    QAction* action = run.main->Action(command);
    auto* button = action ? nullptr : run.main->findChild<QAbstractButton*>(command);
    QVERIFY(action || button);
    if (action && (!action->isEnabled() || !action->isVisible())) QSKIP("not offered now");
    if (button && !button->isEnabled()) QSKIP("not offered now");
    if (action) action->trigger();
    else button->click();
    if (command == QLatin1String("Cut1") && run.main->Program().forms->IsLoaded() && run.main->CurrentWindow())
      run.main->Paste1Click();
  }
  if (forms.IsLoaded() && forms.IsModified()) QVERIFY(forms.Save().ok);
  QStringList lost;
  QStringList after = FormsHeld(formsPath);
  for (const QString& held : before)
    if (!after.removeOne(held)) lost << held;
  QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 lost: %2; asked: %3")
                                          .arg(command, Joined(lost), run.messages.shown.join(QStringLiteral(" / ")))));
}

QTEST_MAIN(FormsWindowsTest)
#include "forms_windows_test.moc"
