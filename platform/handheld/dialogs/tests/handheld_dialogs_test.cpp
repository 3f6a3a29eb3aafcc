// The handheld dialogs driven through their handlers with scripted services: the install dialog and
// its reminder, the database picker (listing, record counts, sorting, categories, choosing), the open
// dialog without users, the category editor saving through the engine, and the custom users editor.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <cstdio>
#include <fstream>

#include "desktop_state.h"
#include "handheld_user_dialogs.h"
#include "handheld_fixture.h"
#include "registry_store.h"
#include "scripted_services.h"
#include "security.h"

using namespace corvalin;

namespace {

// Manage Custom Users' Delete: the question names the user shown.
QString DeleteUserQuestion(const QString& user) {
  return QStringLiteral("Are you sure you want to delete the current user settings (the user \"%1\")?  Please note: "
                        "this will not delete any files stored in the user's path")
      .arg(user);
}

// Scripted services, a handheld set-up on the same registry store, and the engine's registry calls
// through that store.
struct Scene {
  // The constructor hands the fixture the scripted desktop's registry file, so users and
  // categories written through the fixture are what the dialogs read. It also points the engine's
  // registry calls at this scene's host. The destructor resets that host to null, so the host is
  // in use only while the scene exists.
  Scene() : handheld(scripted.registryFile) { SetEngineHost(&host); }
  ~Scene() { SetEngineHost(nullptr); }
  DesktopServices& Services() { return scripted.services; }
  // Members are initialised in declaration order, so scripted must stay above handheld: the
  // handheld constructor reads scripted.registryFile, which would not yet exist if the two were
  // swapped.
  ScriptedDesktop scripted;
  HandheldFixture handheld;
  RegistryEngineHost host;
  // Each scene gets its own default DesktopState; the tests read back its selectedFileRow,
  // selectedFilePath and prefs.remindOnInstall after the handlers have run.
  DesktopState state;
};

// Collects the text of every list line in order, so a whole list can be compared with one
// QStringList.
QStringList Lines(QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

// Same as the list-widget version, but for a combo box's item texts.
QStringList Lines(QComboBox* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->itemText(i);
  return lines;
}

// Grid row 0 is the header, so data starts at row 1, and GridRowCount counts the header too; with
// three databases GridRowCount is 4 and rows 1 to 3 are read.
QStringList Column(const TPDBSelectForm& picker, int column) {
  QStringList cells;
  for (int row = 1; row < picker.GridRowCount(); ++row) cells << picker.Cell(row, column);
  return cells;
}

}  // namespace

// QTest runs each private slot below as a separate test, in declaration order. SharedPickerState()
// outlives every scene, so its sort and user choices carry from one picker test to the next unless
// a test resets it.
class HandheldDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void installDialog();
  void installToUserByName();
  void picker();
  void pickerCategoriesAndChoice();
  void lastModifiedOrder();
  void openDialogWithoutUsers();
  void editCategories();
  void customUsers();
  void designerPicker();
  void designerPickerTimesAndUsers();
};

// Covers the install dialog with three kinds of user: a Palm desktop user, a Pocket PC partner and
// a custom user. The list shows them in that order whatever order they were created in.
void HandheldDialogsTest::installDialog() {
  Scene scene;
  const std::string card = scene.handheld.Folder("card");
  scene.handheld.CustomUser(1, "Card", card, "Symbian UIQ");
  scene.handheld.Partner("A1", "PocketPC", "Ipaq", scene.handheld.root + "/brief", 1);  // nothing syncs its files
  scene.handheld.PalmDesktop({{12345, "Ada", "AdaB"}});
  const std::string source = scene.handheld.root + "/work/Stock.pdb";
  QCOMPARE(HandheldFixture::MakeDatabase(source, "Stock", "Unfiled", 1), 1);

  TInstallForm form(scene.Services(), scene.state);
  QCOMPARE(form.windowTitle(), QStringLiteral("Install Database To..."));
  QCOMPARE(Lines(form.UsersList),
           (QStringList{"Ada (Palm OS)", "Ipaq (Pocket PC)", "Card (Symbian UIQ)"}));
  // "ALL USERS" is matched without regard to case and gives -2; "CARD" finds the third line, index
  // 2, also ignoring case; an unknown name gives -1.
  QCOMPARE(form.FindUserIndex(QStringLiteral("all users")), -2);
  QCOMPARE(form.FindUserIndex(QStringLiteral("CARD")), 2);
  QCOMPARE(form.FindUserIndex(QStringLiteral("Nobody")), -1);

  // Nothing selected: the message, and the dialog stays open.
  form.ClearFileList();
  form.PendingFiles[0] = QString::fromStdString(source);
  form.PreselectUser.clear();
  form.FormActivate();
  scene.scripted.messages.Expect(QStringLiteral("You did not select any users to install this to."),
                                 QStringLiteral("ERROR"));
  // The result is reset before OK, so finding kModalNone afterwards proves OKClick refused to
  // close the dialog.
  form.setResult(kModalNone);
  form.OKClick();
  QCOMPARE(form.result(), int(kModalNone));
  scene.scripted.Verify();

  // The preselected user (letter case ignored) alone; the reminder's custom text; "Don't Show" turns
  // the reminder off.
  form.PreselectUser = QStringLiteral("card");
  form.FormActivate();
  QCOMPARE(form.UsersList->selectedItems().size(), 1);
  QCOMPARE(form.UsersList->selectedItems()[0]->text(), QStringLiteral("Card (Symbian UIQ)"));
  // The scripted dialog service runs this lambda in place of showing the nested reminder, playing
  // the user's part. ShowCustomUserText is 1 because only a custom user is selected.
  scene.scripted.dialogs.Expect(QStringLiteral("InstallReminder"), [](QDialog& d) {
    auto& reminder = static_cast<TInstallReminder&>(d);
    QCOMPARE(reminder.ShowCustomUserText, 1);
    QVERIFY(!reminder.CustomUserReminder1->isHidden() && reminder.PalmReminderLabel1->isHidden());
    QCOMPARE(reminder.windowTitle(), QStringLiteral("Installation Reminder"));
    reminder.DontRemindAgain->setChecked(true);
    reminder.OKClick();
  });
  form.OKClick();
  QCOMPARE(form.result(), int(kModalOk));
  scene.scripted.Verify();
  // Ticking "Don't Show" before OK writes remindOnInstall back as false into the shared
  // preferences.
  QVERIFY(!scene.state.prefs.remindOnInstall);
  // The copy in the user's folder takes the database's name with an upper-case ".PDB" extension,
  // whatever the case of the source file's extension.
  QVERIFY(std::filesystem::exists(card + "/Stock.PDB"));

  // Palm and Pocket PC users together: the Pocket PC install fails with its message and no reminder.
  scene.state.prefs.remindOnInstall = true;
  form.PreselectUser.clear();
  form.FormActivate();
  form.UsersList->item(0)->setSelected(true);
  form.UsersList->item(1)->setSelected(true);
  scene.scripted.messages.Expect(QStringLiteral("Unable to Install File: ") + QString::fromStdString(source) +
                                     QStringLiteral(" to User: Ipaq (Pocket PC)"),
                                 QStringLiteral("ERROR"));
  // Even with one failed install the dialog closes with kModalOk; only the empty selection above
  // keeps it open.
  form.setResult(kModalNone);
  form.OKClick();
  QCOMPARE(form.result(), int(kModalOk));
  scene.scripted.Verify();
  // A Palm user's copy goes to the Install folder under that user's folder in the Palm tree.
  QVERIFY(std::filesystem::exists(scene.handheld.root + "/Palm/AdaB/Install/Stock.PDB"));

  // A Palm user alone: the synchronisation text of the reminder.
  form.FormActivate();
  form.UsersList->item(0)->setSelected(true);
  scene.scripted.dialogs.Expect(QStringLiteral("InstallReminder"), [](QDialog& d) {
    auto& reminder = static_cast<TInstallReminder&>(d);
    // With only a Palm user selected, ShowCustomUserText is 0 and the Palm labels are shown
    // instead of the custom-user ones.
    QCOMPARE(reminder.ShowCustomUserText, 0);
    QVERIFY(!reminder.PalmReminderLabel1->isHidden() && reminder.CustomUserReminder1->isHidden());
    reminder.OKClick();
  });
  form.OKClick();
  scene.scripted.Verify();
  // Plain OK without ticking "Don't Show" leaves the reminder preference on.
  QVERIFY(scene.state.prefs.remindOnInstall);
}

// Covers InstallToUser, which installs without the dialog being shown. It checks user names
// matched without regard to case, the all-users case, and which failures produce a message.
void HandheldDialogsTest::installToUserByName() {
  Scene scene;
  const std::string one = scene.handheld.Folder("one");
  const std::string two = scene.handheld.Folder("two");
  scene.handheld.CustomUser(1, "One", one, "UIQ");
  scene.handheld.CustomUser(2, "Two", two, "UIQ");
  // This user has an empty folder; in the all-users case below, its install is the one expected to
  // fail.
  scene.handheld.CustomUser(3, "Gone", "", "UIQ");
  const std::string source = scene.handheld.root + "/work/Stock.pdb";
  QCOMPARE(HandheldFixture::MakeDatabase(source, "Stock", "Unfiled", 1), 1);
  TInstallForm form(scene.Services(), scene.state);
  const QString path = QString::fromStdString(source);
  // An unknown name returns false with no message expected, so Verify passing here shows
  // InstallToUser stays silent about the missing user.
  QVERIFY(!form.InstallToUser(QStringLiteral("Nobody"), path));  // no message: the caller tells
  scene.scripted.Verify();
  QVERIFY(!std::filesystem::exists(one + "/Stock.PDB"));
  // "two" matches the user Two without regard to case, and only that user's folder receives the
  // copy.
  QVERIFY(form.InstallToUser(QStringLiteral("two"), path));
  QVERIFY(std::filesystem::exists(two + "/Stock.PDB") && !std::filesystem::exists(one + "/Stock.PDB"));
  scene.scripted.messages.Expect(QStringLiteral("Unable to Install File: ") + path +
                                     QStringLiteral(" to User: Gone (UIQ)"),
                                 QStringLiteral("ERROR"));
  // The all-users call returns false because one install failed, with that failure's message
  // naming the user's list line. One still receives its copy.
  QVERIFY(!form.InstallToUser(QStringLiteral("aLL uSERS"), path));  // one of them failed
  scene.scripted.Verify();
  QVERIFY(std::filesystem::exists(one + "/Stock.PDB"));
}

// Covers the picker's listing, its record and size columns, sorting by header clicks, and the case
// of a user without databases.
void HandheldDialogsTest::picker() {
  Scene scene;
  const std::string f = scene.handheld.Folder("card");
  scene.handheld.CustomUser(1, "Card", f, "UIQ");
  scene.handheld.CustomUser(2, "Empty", scene.handheld.Folder("empty"), "UIQ");
  HandheldFixture::MakeDatabase(f + "/b.pdb", "Beta", "Business", 2);
  HandheldFixture::MakeDatabase(f + "/a.PDB", "Alpha", "Unfiled", 10);
  HandheldFixture::MakeDatabase(f + "/Work/c.Pdb", "Gamma", "Personal", 0);
  // Files in the Archive, Backup and Install sub-folders, two levels down, or named with a leading
  // dot are all skipped. The grid below lists only the three databases above.
  for (const char* hidden : {"/Archive/x.pdb", "/Backup/x.pdb", "/Install/x.pdb", "/Work/Deep/x.pdb", "/.h.pdb"}) {
    HandheldFixture::MakeDatabase(f + hidden, "Hidden", "Unfiled", 1);
  }
  // A .pdb file that is not one of this program's databases is left out of the grid too.
  std::ofstream(f + "/other.pdb") << "not a database of this product";
  // Sizes differ so that the size column has an order of its own.
  std::filesystem::resize_file(f + "/b.pdb", std::filesystem::file_size(f + "/b.pdb") + 5000);

  TPDBSelectForm picker(scene.Services(), scene.state);
  QCOMPARE(Lines(picker.UsersList), (QStringList{"Card (UIQ)", "Empty (UIQ)"}));
  picker.FormActivate();
  QCOMPARE(picker.UsersList->currentIndex(), 0);
  // The default shared state sorts by column 0 ascending, so names come out Alpha, Beta, Gamma.
  // The record counts and paths follow that row order.
  QCOMPARE(Column(picker, 0), (QStringList{"Alpha", "Beta", "Gamma"}));
  QCOMPARE(Column(picker, 1), (QStringList{"10", "2", "0"}));
  QCOMPARE(Column(picker, 3), (QStringList{QString::fromStdString(f + "/a.PDB"), QString::fromStdString(f + "/b.pdb"),
                                           QString::fromStdString(f + "/Work/c.Pdb")}));
  // The status bar counts the data rows found, here 3.
  QCOMPARE(picker.StatusBar->currentMessage(), QStringLiteral("3 Corvalin databases found"));
  QCOMPARE(picker.Cell(0, 1), QStringLiteral("# Records"));

  // "# Records" twice: ascending, then descending; "File Size" then starts ascending.
  picker.PDBFilesGridClickCell(0, 1);
  QCOMPARE(Column(picker, 1), (QStringList{"0", "2", "10"}));
  picker.PDBFilesGridClickCell(0, 1);
  QCOMPARE(Column(picker, 1), (QStringList{"10", "2", "0"}));
  // Column 4 is the file size. Switching to a new column starts ascending, so Beta, padded by 5000
  // bytes, ends up last.
  picker.PDBFilesGridClickCell(0, 4);
  QCOMPARE(Column(picker, 0).last(), QStringLiteral("Beta"));
  QVERIFY(SharedPickerState().SortAscending);

  // A user without databases: one empty row; Select keeps the picker open.
  picker.UsersList->setCurrentIndex(1);
  QCOMPARE(picker.GridRowCount(), 2);
  QCOMPARE(picker.StatusBar->currentMessage(), QStringLiteral("No Corvalin databases found"));
  picker.setResult(kModalNone);
  // Selecting the empty row and pressing Select neither chooses a file nor closes the picker.
  picker.PDBFilesGridSelectCell(1);
  picker.SelectPDBButtonClick();
  QCOMPARE(scene.state.selectedFileRow, -1);
  QCOMPARE(picker.result(), int(kModalNone));
  // The user just shown, index 1, is remembered in the shared state for the next picker.
  QCOMPARE(SharedPickerState().LastPickerUser, 1);
}

// Covers the category filter, refilling after Manage Users, choosing by double-click and by
// Browse, and ChooseDatabaseFile opening the picker.
void HandheldDialogsTest::pickerCategoriesAndChoice() {
  Scene scene;
  const std::string f = scene.handheld.Folder("card");
  scene.handheld.CustomUser(1, "Card", f, "UIQ");
  HandheldFixture::MakeDatabase(f + "/b.pdb", "Beta", "Business", 2);
  HandheldFixture::MakeDatabase(f + "/a.pdb", "Alpha", "Unfiled", 1);
  HandheldFixture::MakeDatabase(f + "/Work/c.pdb", "Gamma", "Personal", 0);
  scene.handheld.Store().WriteString(kCategoriesRegistryKey, "Category0", "Recipes");
  // The shared picker state is reset so sorting and the category filter left by the previous test
  // do not affect this one.
  SharedPickerState() = PickerState();

  TPDBSelectForm picker(scene.Services(), scene.state);
  picker.FormActivate();
  // The picker's list holds the folder's categories only (the stored ones are not loaded).
  QCOMPARE(Lines(picker.CategoryList), (QStringList{"All", "Business", "Personal", "Unfiled"}));
  QCOMPARE(picker.CategoryList->currentText(), QStringLiteral("All"));
  // Changing the category refills the grid through the combo's signal: "Unfiled" leaves only Alpha
  // and "Personal" only Gamma.
  picker.CategoryList->setCurrentIndex(picker.CategoryList->findText(QStringLiteral("Unfiled")));
  QCOMPARE(Column(picker, 0), (QStringList{"Alpha"}));
  QCOMPARE(picker.CategoryList->currentText(), QStringLiteral("Unfiled"));
  picker.CategoryList->setCurrentIndex(picker.CategoryList->findText(QStringLiteral("Personal")));
  QCOMPARE(Column(picker, 0), (QStringList{"Gamma"}));

  // Manage Users: a user made there appears in the refilled list, and the first user is shown again.
  scene.scripted.dialogs.Expect(QStringLiteral("ManageCustomUsers"), [](QDialog& d) {
    auto& manage = static_cast<TManageCustomUsers&>(d);
    manage.NewUserClick();
    manage.UserName->setText(QStringLiteral("Second"));
    manage.OKClick();
  });
  // Button1 opens Manage Custom Users through the dialog service. Afterwards the user list is
  // rebuilt, the first user is selected again and the category filter is back to All.
  picker.Button1Click();
  scene.scripted.Verify();
  // A user saved without choosing a platform is listed with empty parentheses.
  QCOMPARE(Lines(picker.UsersList), (QStringList{"Card (UIQ)", "Second ()"}));
  QCOMPARE(picker.UsersList->currentIndex(), 0);
  QCOMPARE(Column(picker, 0), (QStringList{"Alpha", "Beta", "Gamma"}));
  picker.CategoryList->setCurrentIndex(picker.CategoryList->findText(QStringLiteral("Personal")));

  // Double-click on a data row chooses it.
  picker.setResult(kModalNone);
  // With the "Personal" filter, grid row 1 is Gamma. Double-clicking it closes the picker with OK,
  // stores row 1 and stores the path of Work/c.pdb.
  picker.PDBFilesGridDblClickCell(1);
  QCOMPARE(picker.result(), int(kModalOk));
  QCOMPARE(scene.state.selectedFileRow, 1);
  QCOMPARE(scene.state.selectedFilePath, QString::fromStdString(f + "/Work/c.pdb"));

  // Browse Files: a start name with "*" is emptied; the chosen file is row 0.
  scene.state.selectedFilePath = QStringLiteral("Untitled*");
  scene.scripted.files.openAnswer = QStringLiteral("/somewhere/x.pdb");
  picker.BrowseFileButtonClick();
  QCOMPARE(scene.state.selectedFileRow, 0);
  // A file chosen with Browse is reported as row 0, which sets it apart from grid rows, which
  // start at 1.
  QCOMPARE(scene.state.selectedFilePath, QStringLiteral("/somewhere/x.pdb"));

  // ChooseDatabaseFile shows the picker when there are users; Cancel leaves no choice.
  scene.scripted.dialogs.Expect(QStringLiteral("PDBSelectForm"), [](QDialog& d) {
    auto& p = static_cast<TPDBSelectForm&>(d);
    p.FormActivate();
    p.CancelButtonClick();
  });
  // Cancel in the picker makes ChooseDatabaseFile return kModalCancel and sets selectedFileRow
  // back to -1.
  QCOMPARE(ChooseDatabaseFile(nullptr, scene.Services(), scene.state), int(kModalCancel));
  QCOMPARE(scene.state.selectedFileRow, -1);
  scene.scripted.Verify();
}

// Covers the Last Modified ordering, which compares times in minutes instead of comparing the
// text.
void HandheldDialogsTest::lastModifiedOrder() {
  // Month/day/year: December 2005 sorts before February 2006 although its text sorts after it.
  PDBFileEntry december, february, laterSameDay;
  december.cells[2] = "12/20/2005 10:00 am";
  february.cells[2] = "02/01/2006 09:00 am";
  laterSameDay.cells[2] = "12/20/2005 01:30 pm";
  std::vector<PDBFileEntry> rows = {february, laterSameDay, december};
  SortPickerRows(rows, 0, 2, 2, true);
  QCOMPARE(rows[0].cells[2], december.cells[2]);
  QCOMPARE(rows[1].cells[2], laterSameDay.cells[2]);
  QCOMPARE(rows[2].cells[2], february.cells[2]);
  SortPickerRows(rows, 0, 2, 2, false);
  QCOMPARE(rows[0].cells[2], february.cells[2]);
  // 01:30 pm is 13 hours 30 minutes past midnight, 810 minutes. A date given without a time counts
  // as midnight, so the difference is exactly 810.
  QCOMPARE(LastModifiedMinutes("12/20/2005 01:30 pm") - LastModifiedMinutes("12/20/2005"), 13 * 60 + 30);
  // Empty text gives 0 minutes.
  QCOMPARE(LastModifiedMinutes(""), 0L);
}

// With no handheld users, ChooseDatabaseFile goes straight to the open-file dialog.
void HandheldDialogsTest::openDialogWithoutUsers() {
  Scene scene;
  QCOMPARE(SharedUserData().GetNumUsers(), 0);
  scene.state.selectedFilePath = QStringLiteral("Untitled*");
  scene.scripted.files.openAnswer.clear();
  // An empty answer counts as Cancel. The "Untitled*" start name ends up emptied, and the row is
  // left at -1.
  QCOMPARE(ChooseDatabaseFile(nullptr, scene.Services(), scene.state), int(kModalCancel));
  QCOMPARE(scene.state.selectedFileRow, -1);
  QVERIFY(scene.state.selectedFilePath.isEmpty());
  scene.scripted.files.openAnswer = QStringLiteral("/data/Stock.PDB");
  // A chosen path counts as OK and is reported as row 0, like the picker's Browse.
  QCOMPARE(ChooseDatabaseFile(nullptr, scene.Services(), scene.state), int(kModalOk));
  QCOMPARE(scene.state.selectedFileRow, 0);
  QCOMPARE(scene.state.selectedFilePath, QStringLiteral("/data/Stock.PDB"));
}

// Covers the category editor's New, Rename and Delete, and the way OK stores the list: cut to
// length, without repeats or "Unfiled".
void HandheldDialogsTest::editCategories() {
  Scene scene;
  RegistryStore store = scene.handheld.Store();
  // Writes Category0 to Category3 in the registry; the editor loads these four on activation.
  for (int n = 0; n < 4; ++n) {
    store.WriteString(kCategoriesRegistryKey, "Category" + std::to_string(n),
                      std::vector<std::string>{"Business", "Personal", "Recipes", "Travel"}[n]);
  }
  TEditCategories editor(scene.Services());
  QCOMPARE(editor.windowTitle(), QStringLiteral("Edit Categories"));
  editor.FormActivate();
  QCOMPARE(Lines(editor.Categories), (QStringList{"Business", "Personal", "Recipes", "Travel"}));
  // New (cut to 19 characters), Rename, Delete, a name already held and "Unfiled".
  auto type = [&](const QString& text) {
    // Each use of type queues one answer for the next nested "Edit Category" dialog, which types
    // the text and presses OK.
    scene.scripted.dialogs.Expect(QStringLiteral("EditCategoryItem"), [text](QDialog& d) {
      auto& item = static_cast<TEditCategoryItem&>(d);
      QCOMPARE(item.windowTitle(), QStringLiteral("Edit Category"));
      item.ItemText->setText(text);
      item.OKClick();
    });
  };
  type(QStringLiteral("A very long category name"));
  editor.NewClick();
  // Row 1 (Personal) is renamed to Family.
  editor.Categories->setCurrentRow(1);
  type(QStringLiteral("Family"));
  editor.RenameClick();
  // Delete asks, naming the category: No (Return's and Escape's answer) keeps it.
  const auto deleting = [&](const char* name, int answer) {
    scene.scripted.messages.Expect(
        QStringLiteral("Delete the category \"%1\" from the list of categories?").arg(QLatin1String(name)),
        QStringLiteral("Delete Category"), answer);
    editor.DeleteClick();
  };
  editor.Categories->setCurrentRow(2);
  deleting("Recipes", kAnswerNo);
  // After No the list still has five lines: the four loaded plus the new long name.
  QCOMPARE(editor.Categories->count(), 5);
  // Row 2 is still Recipes after the rename, so Yes removes it; row 0, Business, goes next.
  deleting("Recipes", kAnswerYes);
  editor.Categories->setCurrentRow(0);
  deleting("Business", kAnswerYes);
  // Travel is already in the list and "Unfiled" is special. The stored result shows that neither
  // new line is kept, leaving three.
  type(QStringLiteral("Travel"));
  editor.NewClick();
  type(QStringLiteral("Unfiled"));
  editor.NewClick();
  // Cancelling the item dialog adds nothing.
  scene.scripted.dialogs.Expect(QStringLiteral("EditCategoryItem"), [](QDialog& d) {
    static_cast<TEditCategoryItem&>(d).CancelClick();
  });
  editor.NewClick();
  scene.scripted.Verify();
  editor.OKClick();
  QCOMPARE(editor.result(), int(kModalOk));
  // The stored list, read back through the engine: the dialog's lines without repeats or "Unfiled".
  QCOMPARE(LoadCategories(), 3);
  QStringList stored;
  for (int n = 0; n < CategoryCount(); ++n) {
    char name[kCategoryNameSize];
    CategoryName(n, name);
    stored << QString::fromLatin1(name);
  }
  // The new long name is stored after the kept lines, cut to its first 19 characters: "A very long
  // categor".
  QCOMPARE(stored, (QStringList{"Family", "Travel", "A very long categor"}));
}

// Covers the custom users editor: creating a user, renumbering after a delete, the answers that
// cancel a delete, and reporting a failed save.
void HandheldDialogsTest::customUsers() {
  Scene scene;
  scene.handheld.CustomUser(1, "One", "/one", "UIQ");
  scene.handheld.CustomUser(2, "Two", "/two", "Symbian Series 60");
  scene.handheld.CustomUser(3, "Three", "/three", "Desktop Only");
  TManageCustomUsers manage(scene.Services());
  QCOMPARE(Lines(manage.UsersList),
           (QStringList{"One (UIQ)", "Two (Symbian Series 60)", "Three (Desktop Only)"}));
  QCOMPARE(manage.UserCount, 3);

  // A new user is CustomUser4; leaving its name field shows the name and empty parentheses.
  manage.NewUserClick();
  QCOMPARE(manage.UserName->text(), QStringLiteral("CustomUser4"));
  QCOMPARE(manage.CurrentIndex, 3);
  manage.UserName->setText(QStringLiteral("Four"));
  manage.PDBPath->setText(QStringLiteral("/four"));
  // Leaving the name field saves the user and updates its combo line. No platform was chosen, so
  // the parentheses are empty.
  manage.UserNameExit();
  QCOMPARE(manage.UsersList->itemText(3), QStringLiteral("Four ()"));

  // Deleting the second renumbers the rest without a gap.
  manage.UsersList->setCurrentIndex(1);
  QCOMPARE(manage.UserName->text(), QStringLiteral("Two"));
  scene.scripted.messages.Expect(
      DeleteUserQuestion(QStringLiteral("Two")),
      QStringLiteral("QUESTION"), kAnswerYes);
  manage.DeleteUserClick();
  scene.scripted.Verify();
  {
    // A fresh AllUserData reads the registry again. Three moves from slot 2 to slot 1 and Four to
    // slot 2, and the key of the old fourth user is removed.
    AllUserData users;
    QCOMPARE(users.GetNumUsers(), 3);
    QCOMPARE(QString::fromStdString(users.GetUserName(1) + users.GetDatabaseFolder(1) + users.GetPlatformText(1)),
             QStringLiteral("Three/threeDesktop Only"));
    QCOMPARE(QString::fromStdString(users.GetUserName(2) + users.GetDatabaseFolder(2)), QStringLiteral("Four/four"));
  }
  QVERIFY(!scene.handheld.Store().KeyExists("Software\\Brevik Software\\Corvalin4\\Users\\CustomUser4"));

  // Deleting every user leaves no key; No, Return (the default button) and Escape change nothing.
  for (int left = 3; left > 0; --left) {
    manage.UsersList->setCurrentIndex(0);
    if (left == 3) {
      for (const int key : {kPressReturn, kPressEscape}) {
        scene.scripted.messages.Expect(
            DeleteUserQuestion(manage.UserName->text()),
            QStringLiteral("QUESTION"), key);
        manage.DeleteUserClick();
        QCOMPARE(manage.UsersList->count(), 3);
      }
    }
    scene.scripted.messages.Expect(
        DeleteUserQuestion(manage.UserName->text()),
        QStringLiteral("QUESTION"), left == 3 ? kAnswerNo : kAnswerYes);
    manage.DeleteUserClick();
    if (left == 3) {
      QCOMPARE(manage.UsersList->count(), 3);
      scene.scripted.messages.Expect(
          DeleteUserQuestion(manage.UserName->text()),
          QStringLiteral("QUESTION"), kAnswerYes);
      manage.DeleteUserClick();
    }
  }
  scene.scripted.Verify();
  // Once the last user is gone, the Users key has no sub-keys left.
  QVERIFY(scene.handheld.Store().SubKeyNames("Software\\Brevik Software\\Corvalin4\\Users").empty());
  QCOMPARE(AllUserData().GetNumUsers(), 0);

  // A user's settings that the registry file does not take are not lost without a word.
  manage.NewUserClick();
  manage.UserName->setText(QStringLiteral("Five"));
  const std::string registry = scene.handheld.Store().Path();
  {
    // The registry file is overwritten with text that is not a registry, so the next save must
    // fail.
    std::FILE* f = std::fopen(registry.c_str(), "wb");
    QVERIFY(f);
    std::fputs("this is no registry file\n", f);
    std::fclose(f);
  }
  RegistryStore probe(registry);
  // A separate store on the same file shows the write failing and supplies the LastError text the
  // dialog's message is expected to quote.
  QVERIFY(!probe.WriteString("Software\\Probe", "x", "y"));
  scene.scripted.messages.Expect(QStringLiteral("The custom user Five could not be saved in %1: %2.")
                                     .arg(QString::fromStdString(registry), QString::fromStdString(probe.LastError())),
                                 QStringLiteral("ERROR"));
  manage.UserNameExit();
  scene.scripted.Verify();
}

// Covers the picker and install dialog in the forms designer build, which is switched on through
// the shared handheld setup.
void HandheldDialogsTest::designerPicker() {
  Scene scene;
  HandheldSetup setup = CurrentHandheldSetup();
  setup.designerBuild = true;
  SetHandheldSetup(setup);
  const std::string f = scene.handheld.Folder("card");
  scene.handheld.CustomUser(1, "Card", f, "UIQ");
  scene.handheld.CustomUser(2, "Other", scene.handheld.Folder("other"), "UIQ");
  HandheldFixture::MakeDatabase(f + "/a.pdb", "Alpha", "Business", 1);
  HandheldFixture::MakeDatabase(f + "/Work/c.pdb", "Gamma", "Personal", 0);
  // The shared state names user 1 as the last one chosen; the designer picker still opens on user
  // 0.
  SharedPickerState().LastPickerUser = 1;
  TPDBSelectForm picker(scene.Services(), scene.state);
  QCOMPARE(picker.windowTitle(), QStringLiteral("Select a Database..."));
  // The designer build hides the category filter and the Manage Users button.
  QVERIFY(picker.CategoryList->isHidden() && picker.Button1->isHidden());
  picker.FormActivate();
  // The first user, not the one chosen last; its folder only, without sub-folders.
  QCOMPARE(picker.UsersList->currentIndex(), 0);
  QCOMPARE(Column(picker, 0), (QStringList{"Alpha"}));
  TInstallForm form(scene.Services(), scene.state);
  QCOMPARE(form.Label3->text(), QStringLiteral("on the handheld will be overwritten."));
}

// Covers the designer picker's time text and sorting, its user list taken from the first use of
// the user data, and its install dialog.
void HandheldDialogsTest::designerPickerTimesAndUsers() {
  Scene scene;
  HandheldSetup setup = CurrentHandheldSetup();
  setup.designerBuild = true;
  SetHandheldSetup(setup);
  // Whatever the engine's formats, the designer writes month/day/year and a 12-hour clock.
  Engine().settings.dateFormat = 4;
  Engine().settings.timeFormat = 1;
  const std::string f = scene.handheld.Folder("card");
  scene.handheld.CustomUser(1, "Card", f, "UIQ");
  // Sets a file's access and modification time from local time. tm_mon counts from zero, and
  // tm_isdst -1 lets mktime decide whether daylight time applies.
  auto stamp = [](const std::string& path, int hour, int minute) {
    std::tm local = {};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    utimbuf times;
    times.actime = times.modtime = std::mktime(&local);
    QCOMPARE(utime(path.c_str(), &times), 0);
  };
  HandheldFixture::MakeDatabase(f + "/a.pdb", "Alpha", "Unfiled", 0);
  HandheldFixture::MakeDatabase(f + "/b.pdb", "Beta", "Unfiled", 0);
  HandheldFixture::MakeDatabase(f + "/c.pdb", "Gamma", "Unfiled", 0);
  stamp(f + "/a.pdb", 13, 30);
  // 0:05 is written as "12:05 am" and noon as "12:00 pm", so the text order differs from the time
  // order that the sort must produce.
  stamp(f + "/b.pdb", 0, 5);
  stamp(f + "/c.pdb", 12, 0);
  // The picker's directory is the one made at the first use: a user added later is not offered.
  QCOMPARE(SharedUserData().GetNumUsers(), 1);
  scene.handheld.CustomUser(2, "Later", scene.handheld.Folder("later"), "UIQ");
  TPDBSelectForm picker(scene.Services(), scene.state);
  QCOMPARE(Lines(picker.UsersList), (QStringList{"Card (UIQ)"}));
  QCOMPARE(picker.size(), QSize(602, 409));
  picker.FormActivate();
  QCOMPARE(picker.StatusBar->currentMessage(), QStringLiteral("3 Corvalin databases found"));
  // Sorting by a new column starts ascending: Beta, Gamma, Alpha. The second call on the same
  // column reverses the order.
  picker.SortByColumn(2);
  QCOMPARE(Column(picker, 2), (QStringList{"03/04/2021 12:05 am", "03/04/2021 12:00 pm", "03/04/2021 01:30 pm"}));
  QCOMPARE(Column(picker, 0), (QStringList{"Beta", "Gamma", "Alpha"}));
  picker.SortByColumn(2);
  QCOMPARE(Column(picker, 0), (QStringList{"Alpha", "Gamma", "Beta"}));
  // The engine settings are put back to their defaults so later code sees the normal formats.
  Engine().settings = EngineSettings{};

  // The install dialog: the designer's note, the preselected user chosen without regard to case.
  TInstallForm form(scene.Services(), scene.state);
  // The install dialog builds its own user directory when created, so it does list the user added
  // after the picker's first use.
  QCOMPARE(Lines(form.UsersList), (QStringList{"Card (UIQ)", "Later (UIQ)"}));
  QCOMPARE(form.Label1->text() + "|" + form.Label2->text() + "|" + form.Label3->text(),
           QStringLiteral("Note: If you choose to install this file, and this user already|has this database "
                          "installed on their handheld, the database|on the handheld will be overwritten."));
  form.PreselectUser = QStringLiteral("later");
  form.UsersList->item(0)->setSelected(true);
  form.FormActivate();
  QVERIFY(!form.UsersList->item(0)->isSelected());
  QVERIFY(form.UsersList->item(1)->isSelected());
}

// QTEST_MAIN provides main, creates the Qt application and runs every private slot of the test
// class.
QTEST_MAIN(HandheldDialogsTest)
#include "handheld_dialogs_test.moc"
