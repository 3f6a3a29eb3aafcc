// The sync settings dialogs on the offscreen platform: CVLSync's settings dialog over a scratch
// registry and user folders, the database list (20000), the sync options of one database (104) and
// its users (20001), with message boxes, file dialogs and nested dialogs answered by script, and the
// data exchange tool's start through a stand-in program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "active_sync_settings_dialog.h"
#include "file_checks.h"
#include "handheld_setup.h"
#include "palm_desktop.h"
#include "select_users_dialog.h"
#include "sync_dialog_services.h"
#include "sync_options.h"
#include "sync_options_dialog.h"
#include "sync_settings.h"
#include "sync_settings_fixture.h"
#include "tidewell_options_dialog.h"

namespace {

// The folder of the stand-in data exchange tool, which the build copies beside this test program.
std::string StandInToolFolder() {
  // canonical resolves /proc/self/exe to the real path of the running binary, so the tools folder
  // is found next to it from any working folder.
  return (std::filesystem::canonical("/proc/self/exe").parent_path() / "sync_test_tools").string();
}

const std::string kKey = kActiveSyncOptionsKey;

// Message boxes and file dialogs answered by script; nested dialogs handed to a handler (default:
// cancelled); programs recorded, or started for real when `realPrograms` is set.
class ScriptedServices : public SyncDialogServices {
 public:
  // Each message is recorded as a caption and text pair; nothing is shown, and the call returns at
  // once.
  void ShowError(QWidget*, const QString& text, const QString& caption) override {
    errors.emplace_back(caption.toStdString(), text.toStdString());
  }
  // Destroying questions, kept with their caption; answered by `yes`.
  bool ConfirmDestroying(QWidget*, const QString& text, const QString& caption) override {
    questions.emplace_back(caption.toStdString(), text.toStdString());
    // yes starts true, so a test that does not set it answers every destroying question with Yes.
    return yes;
  }
  std::vector<std::pair<std::string, std::string>> questions;
  bool yes = true;
  QString OpenFile(QWidget*, const QString& title, const QString& filter, const QString& suffix) override {
    lastOpenTitle = title;
    lastOpenFilter = filter;
    lastOpenSuffix = suffix;
    // Each call takes the next scripted file in order. An empty queue answers like a cancelled
    // dialog, returning the empty string.
    if (files.empty()) return QString();
    QString answer = files.front();
    files.pop_front();
    return answer;
  }
  int RunDialog(QDialog& dialog) override {
    dialogs.push_back(dialog.windowTitle().toStdString());
    // The title is recorded before the handler runs. Without a handler the dialog counts as
    // cancelled, as it does when Cancel is pressed.
    return onDialog ? onDialog(dialog) : QDialog::Rejected;
  }
  bool RunProgramAndWait(const QString& program, const QStringList& arguments, QString* error) override {
    started.emplace_back(program, arguments);
    // The call is recorded first, so started also lists programs that really run. The real start
    // goes through a temporary Qt services object.
    if (realPrograms) return QtSyncDialogServices().RunProgramAndWait(program, arguments, error);
    return true;
  }
  std::vector<std::pair<std::string, std::string>> errors;  // caption, text
  std::deque<QString> files;
  QString lastOpenTitle, lastOpenFilter, lastOpenSuffix;
  std::vector<std::string> dialogs;
  std::function<int(QDialog&)> onDialog;
  std::vector<std::pair<QString, QStringList>> started;
  bool realPrograms = false;
};

template <class T>
T* Control(QWidget& dialog, int id) {
  // Controls are looked up by the same "ctl<id>" object name that ControlName gives. A missing
  // control is reported together with its id.
  T* control = dialog.findChild<T*>(QStringLiteral("ctl%1").arg(id));
  EXPECT_NE(control, nullptr) << id;
  return control;
}

class SyncDialogsTest : public SyncSettingsTest {
 protected:
  void TearDown() override {
    // Clears any desktop libraries a test installed before the fixture's own teardown runs.
    SetPalmDesktopLibraries(nullptr);
    SyncSettingsTest::TearDown();
  }
  // "DesktopDatabaseDir" with the given sub-folders.
  std::string UserFolders(std::initializer_list<const char*> names) {
    const std::string folder = (root / "desk").string();
    std::filesystem::create_directories(folder);
    for (const char* name : names) std::filesystem::create_directories(folder + "/" + name);
    // The folder is written as DesktopDatabaseDir, which the settings dialog reads its user names
    // from.
    EXPECT_TRUE(Store().WriteString(kKey, "DesktopDatabaseDir", folder));
    return folder;
  }
  void Setup(const std::string& description) {
    std::string error;
    // An ASSERT here leaves only this helper, so callers go on after a failed set-up. The write is
    // expected to return exactly 1.
    ASSERT_EQ(WriteHandheldSetUp((root / "registry").string(), root.string(), description, &error), 1) << error;
  }
  // A settings list with entries for the given databases (name, file name), saved and loaded.
  void SettingsWith(MultiSyncSettings& settings, std::initializer_list<std::pair<const char*, const char*>> dbs) {
    ASSERT_TRUE(settings.Load());
    for (const auto& [name, file] : dbs) {
      std::string refusal;
      // On failure, AddEntry's refusal text is printed with the assertion.
      ASSERT_NE(settings.AddEntry(MakeDatabase(file, name), nullptr, &refusal), nullptr) << refusal;
    }
  }
  QStringList Rows(QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
  }

  ScriptedServices services;
};

// ---- Dialog 110 -------------------------------------------------------------------------------

TEST_F(SyncDialogsTest, SettingsDialogListsTheUserFoldersButCondInst) {
  // The lower-case condinst folder is left out, as the test name says, and the plain file is left
  // out too. The link to a folder counts as a user. Sorting ignores letter case, so "able" comes
  // before "Ann".
  const std::string folder = UserFolders({"Bob", "Ann", "condinst", "Cy Lee", "able"});
  WriteText(folder + "/notes.txt", "not a user");
  std::filesystem::create_directory_symlink(folder + "/Bob", folder + "/Bobby");
  // Only the first user has its own backup count; the check on control 1010 below shows that this
  // per-user value is used.
  ASSERT_TRUE(Store().WriteString(kKey + "\\able", "NumBackups", "4"));
  ActiveSyncSettingsDialog dialog(services);
  QComboBox* users = dialog.Users();
  QStringList names;
  for (int i = 0; i < users->count(); ++i) names << users->itemText(i);
  EXPECT_EQ(names, (QStringList{"able", "Ann", "Bob", "Bobby", "Cy Lee"}));
  EXPECT_EQ(users->currentIndex(), 0);
  EXPECT_TRUE(users->isEnabled());
  EXPECT_TRUE(Control<QCheckBox>(dialog, 1021)->isEnabled());
  EXPECT_EQ(Control<QLineEdit>(dialog, 1010)->text(), "4");  // the first user's own values
  EXPECT_EQ(dialog.windowTitle(), "Corvalin ActiveSync Settings");
}

TEST_F(SyncDialogsTest, WithoutUsersTheSharedValuesAreShownAndTheUserControlsDisabled) {
  // Runs once with only the CondInst folder present and once with DesktopDatabaseDir pointing at a
  // folder that does not exist. In both runs the user list comes out empty.
  for (bool folderMissing : {false, true}) {
    SCOPED_TRACE(folderMissing);
    if (folderMissing)
      ASSERT_TRUE(Store().WriteString(kKey, "DesktopDatabaseDir", (root / "nowhere").string()));
    else
      UserFolders({"CondInst"});
    // Mode 2: the shared values although "SameCmdsForAllUsers" reads false.
    ASSERT_TRUE(Store().WriteString(kKey, "SameCmdsForAllUsers", "false"));
    ASSERT_TRUE(Store().WriteString(kKey, "NumBackups", "7"));
    ActiveSyncSettingsDialog dialog(services);
    EXPECT_EQ(dialog.Users()->count(), 0);
    EXPECT_FALSE(dialog.Users()->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>(dialog, 1021)->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(dialog, 1010)->text(), "7");
  }
}

TEST_F(SyncDialogsTest, OkStoresEveryOptionsControl) {
  UserFolders({"Ann"});
  struct Case {
    const char* backups;
    bool saveBackupsBox;
    const char* storedBackups;
    const char* storedSave;
  } cases[] = {
      {"25", true, "25", "true"},    {"0", true, "10", "false"},  {"abc", true, "10", "true"},
      {"-3", false, "10", "false"}, {"", true, "10", "true"},     {" 8 ", true, "8", "true"},
      {"1", false, "1", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backups);
    ActiveSyncSettingsDialog dialog(services);
    Control<QLineEdit>(dialog, 1010)->setText(QString::fromLatin1(c.backups));
    Control<QCheckBox>(dialog, 1009)->setChecked(c.saveBackupsBox);
    Control<QCheckBox>(dialog, 1008)->setChecked(true);
    Control<QRadioButton>(dialog, 1018)->click();
    Control<QRadioButton>(dialog, 1029)->click();
    Control<QLineEdit>(dialog, 1019)->setText(QStringLiteral("  backup.sh --all"));
    Control<QLineEdit>(dialog, 1031)->setText(QStringLiteral("tidy é"));
    Control<QCheckBox>(dialog, 1011)->setChecked(true);
    Control<QCheckBox>(dialog, 1040)->setChecked(true);
    Control<QLineEdit>(dialog, 1041)->setText(QString());
    dialog.OkClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::string ann = kKey + "\\Ann";
    EXPECT_EQ(Value(ann, "NumBackups"), c.storedBackups);
    EXPECT_EQ(Value(ann, "SaveBackups"), c.storedSave);
    EXPECT_EQ(Value(kKey, "CloseSyncDlg"), "true");
    EXPECT_EQ(Value(kKey, "SameCmdsForAllUsers"), "false");
    EXPECT_EQ(Value(ann, "CmdOptionBefore"), "2");
    EXPECT_EQ(Value(ann, "CmdOptionAfter"), "1");
    EXPECT_EQ(Value(ann, "CmdBefore"), "  backup.sh --all");
    // The accented letter is stored as the single byte 0xE9, not as its two UTF-8 bytes.
    EXPECT_EQ(Value(ann, "CmdAfter"), "tidy \xE9");  // Windows-1252 in the store
    EXPECT_EQ(Value(ann, "VerboseLogging"), "true");
    EXPECT_EQ(Value(ann, "SkipSync"), "true");
    EXPECT_EQ(Value(ann, "SkipSyncMinutes"), "0");
  }
  // And back into the controls; an option outside 0..2 checks no radio.
  ASSERT_TRUE(Store().WriteString(kKey + "\\Ann", "CmdOptionAfter", "0"));
  ASSERT_TRUE(Store().WriteString(kKey + "\\Ann", "SkipSyncMinutes", "45"));
  ActiveSyncSettingsDialog dialog(services);
  EXPECT_TRUE(Control<QRadioButton>(dialog, 1018)->isChecked());
  EXPECT_TRUE(Control<QRadioButton>(dialog, 1028)->isChecked());
  EXPECT_EQ(Control<QLineEdit>(dialog, 1019)->text(), "  backup.sh --all");
  EXPECT_EQ(Control<QLineEdit>(dialog, 1031)->text(), QStringLiteral("tidy é"));
  EXPECT_EQ(Control<QLineEdit>(dialog, 1041)->text(), "45");
  EXPECT_TRUE(Control<QCheckBox>(dialog, 1008)->isChecked());
  // "minutes ago." takes digits only.
  QLineEdit* minutes = Control<QLineEdit>(dialog, 1041);
  minutes->clear();
  // keyClicks types each character, and the edit drops the letter, so "1a2" leaves "12".
  QTest::keyClicks(minutes, QStringLiteral("1a2"));
  EXPECT_EQ(minutes->text(), "12");
}

TEST_F(SyncDialogsTest, SwitchingUsersSavesThePreviousUserAndCancelStoresNothing) {
  UserFolders({"Ann", "Bob"});
  ASSERT_TRUE(Store().WriteString(kKey + "\\Bob", "CmdBefore", "bob.sh"));
  // The whole registry file is saved as text so Cancel can be checked byte for byte.
  const std::string before = FileText((root / "registry").string());
  {
    ActiveSyncSettingsDialog dialog(services);
    Control<QLineEdit>(dialog, 1019)->setText(QStringLiteral("x"));
    dialog.reject();  // Cancel
  }
  EXPECT_EQ(FileText((root / "registry").string()), before);

  ActiveSyncSettingsDialog dialog(services);
  Control<QLineEdit>(dialog, 1019)->setText(QStringLiteral("ann.sh"));
  // setChecked emits no clicked signal, so the box's save-then-reread step does not run here.
  Control<QCheckBox>(dialog, 1021)->setChecked(true);  // shown as checked, not clicked
  // Changing the combo index saves the values of the user that was shown before the new user's
  // values load.
  dialog.Users()->setCurrentIndex(1);
  EXPECT_EQ(Value(kKey + "\\Ann", "CmdBefore"), "<none>");  // "same for all" was on: the shared key got it
  EXPECT_EQ(Value(kKey, "CmdBefore"), "ann.sh");
  EXPECT_FALSE(Control<QCheckBox>(dialog, 1021)->isChecked());
  EXPECT_EQ(Control<QLineEdit>(dialog, 1019)->text(), "bob.sh");  // Bob's own values
  Control<QLineEdit>(dialog, 1019)->setText(QStringLiteral("bob2.sh"));
  dialog.Users()->setCurrentIndex(0);
  EXPECT_EQ(Value(kKey + "\\Bob", "CmdBefore"), "bob2.sh");
  EXPECT_EQ(Control<QLineEdit>(dialog, 1019)->text(), "");  // Ann per user: nothing stored yet
}

TEST_F(SyncDialogsTest, SameCommandsForAllUsersSavesWhereTheValuesCameFromThenRereads) {
  UserFolders({"Ann"});
  ASSERT_TRUE(Store().WriteString(kKey, "SameCmdsForAllUsers", "false"));
  ASSERT_TRUE(Store().WriteString(kKey, "CmdAfter", "shared.sh"));
  ASSERT_TRUE(Store().WriteString(kKey + "\\Ann", "CmdAfter", "ann.sh"));
  ActiveSyncSettingsDialog dialog(services);
  QLineEdit* after = Control<QLineEdit>(dialog, 1031);
  EXPECT_EQ(after->text(), "ann.sh");
  after->setText(QStringLiteral("ann2.sh"));
  // click(), unlike setChecked, runs the handler, which saves under the mode that was in force
  // before the click.
  Control<QCheckBox>(dialog, 1021)->click();  // now checked: Ann's values saved per user, shared shown
  EXPECT_EQ(Value(kKey + "\\Ann", "CmdAfter"), "ann2.sh");
  EXPECT_EQ(after->text(), "shared.sh");
  EXPECT_TRUE(Control<QCheckBox>(dialog, 1021)->isChecked());
  after->setText(QStringLiteral("shared2.sh"));
  Control<QCheckBox>(dialog, 1021)->click();  // unchecked: the shared values saved, Ann's shown
  EXPECT_EQ(Value(kKey, "CmdAfter"), "shared2.sh");
  EXPECT_EQ(after->text(), "ann2.sh");
  EXPECT_EQ(Value(kKey, "SameCmdsForAllUsers"), "true");  // as the last save wrote it
  dialog.OkClick();
  // OK stores the box's current unchecked state over the value that the last toggle wrote.
  EXPECT_EQ(Value(kKey, "SameCmdsForAllUsers"), "false");
}

TEST_F(SyncDialogsTest, TidewellOpensTheDatabaseListAndSettingsModeIsExactlyOptions) {
  UserFolders({"Ann"});
  ActiveSyncSettingsDialog dialog(services);
  // The handler sees the nested dialog before it would run and only checks who owns it.
  services.onDialog = [&](QDialog& d) {
    EXPECT_EQ(d.parent(), &dialog);  // owned by the dialog that opened it
    return QDialog::Rejected;
  };
  Control<QPushButton>(dialog, 1012)->click();
  EXPECT_EQ(services.dialogs, std::vector<std::string>{"Corvalin Tidewell Options"});

  // Only a single argument equal to "-options", ignoring case, is accepted. A second argument, a
  // missing dash, a trailing blank or no argument at all is refused.
  EXPECT_TRUE(IsSettingsCommandLine({"-options"}));
  EXPECT_TRUE(IsSettingsCommandLine({"-OPTIONS"}));
  EXPECT_TRUE(IsSettingsCommandLine({"-oPtIoNs"}));
  EXPECT_FALSE(IsSettingsCommandLine({"-options", "x"}));
  EXPECT_FALSE(IsSettingsCommandLine({"options"}));
  EXPECT_FALSE(IsSettingsCommandLine({"-options "}));
  EXPECT_FALSE(IsSettingsCommandLine({}));
}

// ---- Dialog 20000 -----------------------------------------------------------------------------

TEST_F(SyncDialogsTest, AddTakesDatabasesAndMissingFilesAndRefusesTheRest) {
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  TidewellOptionsDialog dialog(settings, services);
  const std::string notes = (root / "notes.pdb").string();
  // A 100-byte file of letters is not a database, so it gives the first of the two messages.
  WriteText(notes, std::string(100, 'x'));
  // Five picks, in order: a real database (added), the letter file (refused), a path that does not
  // exist (added), a path containing a comma (refused), and an empty answer (a cancel, with no
  // message).
  services.files = {FromUtf8(MakeDatabase("cars.pdb", "Cars")), FromUtf8(notes),
                    FromUtf8((root / "later.pdb").string()), QStringLiteral("/tmp/a,b.pdb"), QString()};
  for (int i = 0; i < 5; ++i) dialog.AddClick();
  EXPECT_EQ(services.lastOpenTitle, "Select a Corvalin Database PDB file");
  EXPECT_TRUE(services.lastOpenFilter.startsWith("Corvalin files (")) << services.lastOpenFilter.toStdString();
  EXPECT_TRUE(services.lastOpenFilter.contains(";;All files (")) << services.lastOpenFilter.toStdString();
  EXPECT_EQ(services.lastOpenSuffix, "pdb");
  ASSERT_EQ(services.errors.size(), 2u);
  EXPECT_EQ(services.errors[0].first, "Invalid Corvalin file");
  EXPECT_EQ(services.errors[0].second,
            "The file you have selected is not a valid Corvalin\nfile, or was created with a version prior to 3.0.\n\n" +
                DatabaseFileRefusal(notes));
  EXPECT_NE(services.errors[1].second.find("comma"), std::string::npos) << services.errors[1].second;
  EXPECT_EQ(Rows(dialog.Databases()), (QStringList{"Cars", "later"}));
  EXPECT_EQ(settings.Count(), 2);
  // The last entry added becomes the current row and its details are shown; the users field reads
  // "all" because a new entry covers all users.
  EXPECT_EQ(dialog.Databases()->currentRow(), 1);  // the new row selected and shown
  EXPECT_EQ(Control<QLineEdit>(dialog, 1031)->text(), "later");
  EXPECT_EQ(Control<QLineEdit>(dialog, 1028)->text(), FromUtf8((root / "later.pdb").string()));
  EXPECT_EQ(Control<QLineEdit>(dialog, 1029)->text(), "all");
  // The same file twice is two entries.
  services.files = {FromUtf8((root / "cars.pdb").string())};
  dialog.AddClick();
  EXPECT_EQ(settings.Count(), 3);
}

TEST_F(SyncDialogsTest, DeleteSelectsTheRowAtItsPlaceOrTheNewLast) {
  MultiSyncSettings settings;
  SettingsWith(settings, {{"A", "a.pdb"}, {"B", "b.pdb"}, {"C", "c.pdb"}});
  // Entry 0 is set to excluded users, so the users field reads "exclude" while it is selected.
  // Entry 1 is given the data exchange flag, which the check box shows once it becomes current.
  settings.GetEntry(0)->usersMode = kExcludedUsers;
  settings.GetEntry(1)->odbcSync = true;
  TidewellOptionsDialog dialog(settings, services);
  EXPECT_EQ(dialog.Databases()->currentRow(), 0);
  EXPECT_EQ(Control<QLineEdit>(dialog, 1029)->text(), "exclude");
  dialog.SelectEntryAt(2);
  // The question names the database and its file; No keeps the entry.
  services.yes = false;
  dialog.DeleteClick();
  EXPECT_EQ(Rows(dialog.Databases()), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(settings.Count(), 3);
  ASSERT_EQ(services.questions.size(), 1u);
  EXPECT_EQ(services.questions[0].first, "Delete database");
  EXPECT_NE(services.questions[0].second.find("\"C\""), std::string::npos) << services.questions[0].second;
  EXPECT_NE(services.questions[0].second.find((root / "c.pdb").string()), std::string::npos)
      << services.questions[0].second;
  services.yes = true;
  dialog.DeleteClick();
  EXPECT_EQ(Rows(dialog.Databases()), (QStringList{"A", "B"}));
  // Deleting row 2, the last row, moves the selection to the new last row, index 1.
  EXPECT_EQ(dialog.Databases()->currentRow(), 1);
  EXPECT_EQ(Control<QLineEdit>(dialog, 1031)->text(), "B");
  EXPECT_TRUE(dialog.OdbcCheck()->isChecked());
  dialog.SelectEntryAt(0);
  // After row 0 is removed, the former row 1 moves to index 0 and becomes current.
  dialog.DeleteClick();  // the row now at the same place
  EXPECT_EQ(Control<QLineEdit>(dialog, 1031)->text(), "B");
  EXPECT_EQ(settings.Count(), 1);
  EXPECT_EQ(settings.GetEntry(0)->databaseName, "B");
  dialog.DeleteClick();  // the only row: details emptied, the check box keeps its state
  EXPECT_EQ(dialog.Databases()->count(), 0);
  EXPECT_EQ(settings.Count(), 0);
  for (int id : {1031, 1028, 1029}) EXPECT_EQ(Control<QLineEdit>(dialog, id)->text(), "") << id;
  EXPECT_TRUE(dialog.OdbcCheck()->isChecked());
  EXPECT_TRUE(services.errors.empty());
}

TEST_F(SyncDialogsTest, ButtonsWithoutASelectionSayWhatToSelect) {
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  TidewellOptionsDialog dialog(settings, services);
  // Each button is clicked with an empty list. Two of them share the users message, so four
  // messages come from four buttons.
  for (int id : {1027, 1003, 1030, 1002}) Control<QPushButton>(dialog, id)->click();
  dialog.OdbcCheck()->click();  // nothing to store into
  using Message = std::pair<std::string, std::string>;
  EXPECT_EQ(services.errors, (std::vector<Message>{
                                 {"Delete error", "Select a database to delete"},
                                 {"Options error", "Select a database to set options on"},
                                 {"Edit users error", "You must select a database before editing it's users"},
                                 {"Edit users error", "You must select a database before editing it's users"},
                             }));
  EXPECT_TRUE(services.dialogs.empty());
  EXPECT_TRUE(services.started.empty());
}

TEST_F(SyncDialogsTest, OkWritesTheFileCancelWritesNothing) {
  const std::string file = InstallFile(kSettingsFileName);
  {
    MultiSyncSettings settings;
    // Seeds the settings file with one entry, so its text can be compared after a Cancel.
    SettingsWith(settings, {{"A", "a.pdb"}});
    ASSERT_TRUE(settings.Save());
  }
  const std::string before = FileText(file);
  // Cancel after changes: the file stays; OK after changes: it holds them.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    MultiSyncSettings settings;
    services.files = {FromUtf8(MakeDatabase("b.pdb", "B"))};
    // The handler works the nested list dialog: it adds a database, toggles data exchange, then
    // presses OK or Cancel. It returns the result the dialog ended with.
    services.onDialog = [&](QDialog& d) {
      auto& list = dynamic_cast<TidewellOptionsDialog&>(d);
      list.AddClick();
      list.OdbcCheck()->click();
      if (ok)
        list.OkClick();
      else
        list.reject();
      return list.result();
    };
    // RunOptionsDialog is true only when the list dialog was accepted. Only the OK pass adds the
    // second entry that is read back below.
    EXPECT_EQ(RunOptionsDialog(settings, services, nullptr), ok);
    if (!ok) {
      EXPECT_EQ(FileText(file), before);
    }
  }
  MultiSyncSettings back;
  ASSERT_TRUE(back.Load());
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetEntry(1)->databaseName, "B");
  EXPECT_TRUE(back.GetEntry(1)->odbcSync);
  EXPECT_TRUE(services.errors.empty());
}

TEST_F(SyncDialogsTest, ASettingsFileThatDoesNotLoadIsLeftAsItIs) {
  const std::string file = InstallFile(kSettingsFileName);
  const std::string damaged = std::string(kSettingsSignature) + "\r\nnot, an \"entry\r\n";
  WriteText(file, damaged);
  MultiSyncSettings settings;
  // The handler fails the test if any dialog is run, because a settings file that cannot be loaded
  // must end before the list dialog opens.
  services.onDialog = [](QDialog&) -> int {
    ADD_FAILURE() << "no dialog expected";
    return QDialog::Accepted;
  };
  EXPECT_FALSE(RunOptionsDialog(settings, services, nullptr));
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_EQ(services.errors[0].first, "DeDori error");
  // The box names the file and the line that could not be read.
  const std::string text = services.errors[0].second;
  EXPECT_EQ(text.rfind("Could not initialize DeDori settings: ", 0), 0u) << text;
  EXPECT_NE(text.find(kSettingsFileName), std::string::npos) << text;
  EXPECT_NE(text.find("line 2"), std::string::npos) << text;
  EXPECT_EQ(FileText(file), damaged);
  // Nor can the list be saved over it.
  EXPECT_FALSE(settings.Save());
  EXPECT_EQ(FileText(file), damaged);
}

TEST_F(SyncDialogsTest, AFailedSaveOnOkIsReportedAndTheDialogStaysOpen) {
  MultiSyncSettings settings;
  SettingsWith(settings, {{"A", "a.pdb"}});
  TidewellOptionsDialog dialog(settings, services);
  // The install folder turns into a file: nothing can be written there.
  std::filesystem::rename(install, install + ".away");
  WriteText(install, "in the way");
  dialog.OkClick();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_EQ(services.errors[0].first, "Save error");
  EXPECT_NE(services.errors[0].second.find("not stored"), std::string::npos);
  std::filesystem::remove(install);
  std::filesystem::rename(install + ".away", install);
  dialog.OkClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  MultiSyncSettings back;
  ASSERT_TRUE(back.Load());
  EXPECT_EQ(back.Count(), 1);
}

// ---- Dialog 104 -------------------------------------------------------------------------------

TEST_F(SyncDialogsTest, SyncOptionsMethodClicksClearTheDeleteBoxes) {
  MultiSyncEntry entry;
  entry.SetPath("/data/a.pdb");
  // The method is the handheld-overwrites-desktop one, index 2, so radio 1006 starts checked.
  entry.syncMethod = kHandheldOverwritesDesktop;
  entry.deleteDesktopRows = true;
  entry.deleteHandheldRows = true;
  ASSERT_EQ(entry.SetCommandBefore("pre.sh"), SettingsValueCheck::kOk);
  {
    SyncOptionsDialog dialog(entry, services);
    EXPECT_EQ(dialog.windowTitle(), "Corvalin Sync options");
    EXPECT_TRUE(Control<QRadioButton>(dialog, 1006)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(dialog, 1012)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(dialog, 1010)->text(), "pre.sh");
    // Clicking 1015 checks it alone and clears both delete boxes, even though both started ticked.
    Control<QRadioButton>(dialog, 1015)->click();
    for (int id : {1004, 1005, 1006, 1007, 1014})
      EXPECT_FALSE(Control<QRadioButton>(dialog, id)->isChecked()) << id;
    EXPECT_TRUE(Control<QRadioButton>(dialog, 1015)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(dialog, 1012)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(dialog, 1013)->isChecked());
    Control<QRadioButton>(dialog, 1015)->click();  // clicking the checked one keeps it
    EXPECT_TRUE(Control<QRadioButton>(dialog, 1015)->isChecked());
    // A box ticked after the method click stays ticked, because only method clicks clear the
    // boxes.
    Control<QCheckBox>(dialog, 1013)->click();  // set after the method: kept
    Control<QLineEdit>(dialog, 1010)->setText(QStringLiteral(" \t before.sh"));
    Control<QLineEdit>(dialog, 1011)->setText(QStringLiteral("   after.sh x"));
    dialog.reject();
  }
  EXPECT_EQ(entry.syncMethod, kHandheldOverwritesDesktop);  // Cancel changed nothing
  EXPECT_TRUE(entry.deleteDesktopRows);
  EXPECT_EQ(entry.CommandBefore(), "pre.sh");

  SyncOptionsDialog dialog(entry, services);
  Control<QRadioButton>(dialog, 1015)->click();
  Control<QCheckBox>(dialog, 1013)->click();
  Control<QLineEdit>(dialog, 1010)->setText(QStringLiteral(" \t before.sh"));
  Control<QLineEdit>(dialog, 1011)->setText(QStringLiteral("   after.sh x"));
  dialog.OkClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(entry.syncMethod, kOneWayHandheldToDesktop);
  EXPECT_FALSE(entry.deleteDesktopRows);
  EXPECT_TRUE(entry.deleteHandheldRows);
  // Leading blanks and tabs are dropped from the stored command; inner blanks stay.
  EXPECT_EQ(entry.CommandBefore(), "before.sh");
  EXPECT_EQ(entry.CommandAfter(), "after.sh x");

  // A method outside 0..5 checks no radio and OK keeps it.
  entry.syncMethod = 9;
  SyncOptionsDialog none(entry, services);
  for (int id : {1004, 1005, 1006, 1007, 1014, 1015})
    EXPECT_FALSE(Control<QRadioButton>(none, id)->isChecked()) << id;
  none.OkClick();
  EXPECT_EQ(entry.syncMethod, 9);
}

TEST_F(SyncDialogsTest, SyncOptionsRefuseCommandsTheFileCannotHold) {
  MultiSyncEntry entry;
  entry.SetPath("/data/a.pdb");
  ASSERT_EQ(entry.SetCommandAfter("keep.sh"), SettingsValueCheck::kOk);
  struct Case {
    const char* before;
    const char* after;
    const char* named;
  } cases[] = {{"ok.sh", "run @@ twice", "@@"}, {"ends with @", "fine.sh", "@"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    services.errors.clear();
    SyncOptionsDialog dialog(entry, services);
    Control<QRadioButton>(dialog, 1007)->click();
    Control<QLineEdit>(dialog, 1010)->setText(QString::fromLatin1(c.before));
    Control<QLineEdit>(dialog, 1011)->setText(QString::fromLatin1(c.after));
    dialog.OkClick();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_NE(services.errors[0].second.find(c.named), std::string::npos) << services.errors[0].second;
    EXPECT_EQ(entry.CommandBefore(), "");
    EXPECT_EQ(entry.CommandAfter(), "keep.sh");
    // Radio 1007 was clicked, yet the method stays kSynchronize, because a refused command stops
    // OK before anything is stored.
    EXPECT_EQ(entry.syncMethod, kSynchronize);
  }
  // A command that makes the line too long names the length.
  services.errors.clear();
  SyncOptionsDialog dialog(entry, services);
  // 9990 characters fit within the edit's 9999-character limit, but the entry's own check refuses
  // the result, and its message names 9999.
  Control<QLineEdit>(dialog, 1010)->setText(QString(9990, QLatin1Char('x')));
  dialog.OkClick();
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_NE(services.errors[0].second.find("9999"), std::string::npos) << services.errors[0].second;
  EXPECT_EQ(entry.CommandBefore(), "");
}

// ---- Dialog 20001 -----------------------------------------------------------------------------

class SelectUsersTest : public SyncDialogsTest {
 protected:
  void SetUp() override {
    SyncDialogsTest::SetUp();
    // The set-up gives Palm users, a Palm conduit, a Pocket PC conduit and two partners. One
    // partner's name differs from a Palm user's name only in letter case.
    Setup("palm-desktop|Palm\npalm-user|7|Ann Lee|LeeA\npalm-user|3|Bo|Bo1\npalm-conduit\n"
          "pocketpc-conduit|desk\npartner|1a2b|PocketPC|Dev: One|brief\npartner|2c3d|PocketPC|bo|brief2\n");
    std::filesystem::create_directories(root / "condinst");
    // CondInst must name an existing folder for the Palm list to load. The last tests delete it to
    // make loading fail.
    ASSERT_TRUE(Store().WriteString(kConduitOptionsKey, "CondInst", (root / "condinst").string()));
    entry.SetPath("/data/a.pdb");
  }
  MultiSyncEntry entry;
};

TEST_F(SelectUsersTest, RowsComeFromBothListsAndTheEntry) {
  // The upper-case name matches a Palm user regardless of case and is shown with the list's
  // spelling. The lower-case Pocket PC user matches the entry's name in the same way, and "Gone"
  // matches nobody, so it disappears on OK.
  ASSERT_EQ(entry.AddUser("ANN LEE", kPalmPlatform, false), SettingsValueCheck::kOk);
  ASSERT_EQ(entry.AddUser("Bo", kPocketPCPlatform, true), SettingsValueCheck::kOk);  // bo is a Pocket PC user too
  ASSERT_EQ(entry.AddUser("Gone", kPalmPlatform, true), SettingsValueCheck::kOk);
  entry.usersMode = kIncludedUsers;
  SelectUsersDialog dialog(entry, services);
  ASSERT_TRUE(dialog.LoadUsers());
  EXPECT_EQ(dialog.windowTitle(), "Select users for synchronization");
  EXPECT_EQ(Rows(dialog.Available()), (QStringList{"Palm: Bo", "PocketPC: Dev: One"}));
  EXPECT_EQ(Rows(dialog.Selected()), (QStringList{"Palm: Ann Lee", "PocketPC: bo"}));
  EXPECT_TRUE(dialog.ModeRadio(kIncludedUsers)->isChecked());
  // In included mode, the storage-card box is enabled only while a row of the selected list is
  // current.
  EXPECT_FALSE(dialog.StorageCard()->isEnabled());  // include, nothing selected in 1037
  dialog.Selected()->setCurrentRow(0);              // Ann Lee, not in memory
  EXPECT_TRUE(dialog.StorageCard()->isEnabled());
  // The box is checked when the row's in-memory flag is false: the first selected row was stored
  // with false, the second with true.
  EXPECT_TRUE(dialog.StorageCard()->isChecked());
  dialog.Selected()->setCurrentRow(1);
  EXPECT_FALSE(dialog.StorageCard()->isChecked());
  // Clicking the box flips that row's flag from in memory to not in memory.
  dialog.StorageCard()->click();  // the row's flag inverted
  EXPECT_TRUE(dialog.StorageCard()->isChecked());

  // OK: the rows split at the first ": ", the unknown user dropped, the mode stored.
  dialog.Available()->setCurrentRow(1);
  dialog.AddClick();  // "PocketPC: Dev: One"
  dialog.ModeRadio(kExcludedUsers)->click();
  EXPECT_FALSE(dialog.StorageCard()->isEnabled());
  dialog.OkClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(entry.usersMode, kExcludedUsers);
  // Each row is split at its first ": ", so "Dev: One" keeps its inner colon. The added row
  // carries the in-memory flag true.
  EXPECT_EQ(entry.Users(), (std::vector<SyncUser>{{"Ann Lee", kPalmPlatform, false},
                                                  {"bo", kPocketPCPlatform, false},
                                                  {"Dev: One", kPocketPCPlatform, true}}));
}

TEST_F(SelectUsersTest, MovesKeepASelectionAndSayWhatToSelect) {
  SelectUsersDialog dialog(entry, services);
  ASSERT_TRUE(dialog.LoadUsers());
  // Sorted without regard to letter case.
  EXPECT_EQ(Rows(dialog.Available()), (QStringList{"Palm: Ann Lee", "Palm: Bo", "PocketPC: bo", "PocketPC: Dev: One"}));
  // With no current row, both buttons say what to select instead of moving a row.
  dialog.Available()->clearSelection();
  dialog.AddClick();
  dialog.RemoveClick();
  using Message = std::pair<std::string, std::string>;
  EXPECT_EQ(services.errors,
            (std::vector<Message>{{"Add error", "Select a user to add"}, {"Remove error", "Select a user to remove"}}));
  // Taking row 3, the last, leaves three rows, and the new last row, index 2, is selected.
  dialog.Available()->setCurrentRow(3);  // the last row: the new last becomes selected
  dialog.AddClick();
  EXPECT_EQ(dialog.Available()->currentRow(), 2);
  EXPECT_EQ(dialog.Available()->currentItem()->text(), "PocketPC: bo");
  EXPECT_TRUE(dialog.Available()->currentItem()->isSelected());
  dialog.Available()->setCurrentRow(0);  // the row at the same place becomes selected
  dialog.AddClick();
  EXPECT_EQ(dialog.Available()->currentItem()->text(), "Palm: Bo");
  EXPECT_EQ(Rows(dialog.Selected()), (QStringList{"Palm: Ann Lee", "PocketPC: Dev: One"}));
  dialog.Selected()->setCurrentRow(0);
  dialog.RemoveClick();
  EXPECT_EQ(Rows(dialog.Selected()), (QStringList{"PocketPC: Dev: One"}));
  EXPECT_EQ(dialog.Selected()->currentItem()->text(), "PocketPC: Dev: One");
  EXPECT_EQ(Rows(dialog.Available()), (QStringList{"Palm: Ann Lee", "Palm: Bo", "PocketPC: bo"}));
  dialog.reject();  // Cancel changes nothing
  EXPECT_EQ(entry.UserCount(), 0);
  EXPECT_EQ(entry.usersMode, kAllUsers);
}

TEST_F(SelectUsersTest, StorageCardFollowsTheModeAndTheAllUsersFlag) {
  entry.inMemory = true;
  SelectUsersDialog dialog(entry, services);
  ASSERT_TRUE(dialog.LoadUsers());
  EXPECT_TRUE(dialog.ModeRadio(kAllUsers)->isChecked());
  EXPECT_TRUE(dialog.StorageCard()->isEnabled());
  EXPECT_FALSE(dialog.StorageCard()->isChecked());
  // In all-users mode the box works on the dialog's own all-users flag, which the click sets to
  // false. The flag survives the switch to included mode and back.
  dialog.StorageCard()->click();
  EXPECT_FALSE(dialog.AllUsersInMemory());
  EXPECT_TRUE(dialog.StorageCard()->isChecked());
  dialog.ModeRadio(kIncludedUsers)->click();
  EXPECT_FALSE(dialog.StorageCard()->isEnabled());
  dialog.ModeRadio(kAllUsers)->click();
  EXPECT_TRUE(dialog.StorageCard()->isChecked());
  dialog.OkClick();
  EXPECT_FALSE(entry.inMemory);
  EXPECT_EQ(entry.usersMode, kAllUsers);
}

TEST_F(SelectUsersTest, ListsThatCannotBeLoadedEndTheDialog) {
  // Without the CondInst value the Palm list cannot load.
  ASSERT_TRUE(Store().DeleteValue(kConduitOptionsKey, "CondInst"));
  SelectUsersDialog palm(entry, services);
  EXPECT_FALSE(palm.LoadUsers());
  ASSERT_FALSE(services.errors.empty());
  EXPECT_EQ(services.errors.back(), (std::pair<std::string, std::string>{"Palm user list inaccessible",
                                                                         "Could not load the Palm user list"}));
  // Without the Palm conduit's key only the partners are asked for; a partner without a name fails.
  ASSERT_TRUE(Store().DeleteKey(kConduitOptionsKey));
  ASSERT_TRUE(Store().CreateKey("Software\\Microsoft\\Windows CE Services\\Partners\\9999"));
  SelectUsersDialog pocket(entry, services);
  EXPECT_FALSE(pocket.LoadUsers());
  EXPECT_EQ(services.errors.back(), (std::pair<std::string, std::string>{"Pocket PC user list inaccessible",
                                                                         "Could not load the Pocket PC user list"}));
  // Opened from the database list, such a dialog is not shown.
  MultiSyncSettings settings;
  SettingsWith(settings, {{"A", "a.pdb"}});
  TidewellOptionsDialog list(settings, services);
  // Button 1030 builds the users dialog, but LoadUsers fails, so RunDialog is never called and no
  // title is recorded.
  Control<QPushButton>(list, 1030)->click();
  EXPECT_TRUE(services.dialogs.empty());
}

TEST_F(SelectUsersTest, UsersFromTheListDialogAndNamesTheFileCannotHold) {
  MultiSyncSettings settings;
  SettingsWith(settings, {{"A", "a.pdb"}});
  TidewellOptionsDialog list(settings, services);
  // The handler works the users dialog the list button opened: it picks included mode, adds the
  // first available row and presses OK.
  services.onDialog = [&](QDialog& d) {
    auto& users = dynamic_cast<SelectUsersDialog&>(d);
    EXPECT_EQ(users.parent(), &list);
    users.ModeRadio(kIncludedUsers)->click();
    users.Available()->setCurrentRow(0);
    users.AddClick();
    users.OkClick();
    return users.result();
  };
  Control<QPushButton>(list, 1030)->click();
  EXPECT_EQ(Control<QLineEdit>(list, 1029)->text(), "include");  // shown again after OK
  EXPECT_EQ(settings.GetEntry(0)->UserCount(), 1);

  // A partner named with "@@" cannot be stored: refused on OK, the entry unchanged.
  ASSERT_TRUE(Store().WriteString("Software\\Microsoft\\Windows CE Services\\Partners\\2c3d", "DisplayName", "x@@y"));
  SelectUsersDialog dialog(entry, services);
  ASSERT_TRUE(dialog.LoadUsers());
  // Rows are taken from last to first, so the current index stays valid as the list shrinks.
  for (int i = dialog.Available()->count() - 1; i >= 0; --i) {
    dialog.Available()->setCurrentRow(i);
    dialog.AddClick();
  }
  dialog.OkClick();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_EQ(services.errors[0].first, "Invalid user name");
  EXPECT_NE(services.errors[0].second.find("@@"), std::string::npos);
  EXPECT_EQ(entry.UserCount(), 0);
}

// ---- The data exchange tool -------------------------------------------------------------------

TEST_F(SyncDialogsTest, ConfigureStartsTheExchangeToolOnTheSaveFileAndWaits) {
  const std::string tools = StandInToolFolder();
  ASSERT_TRUE(std::filesystem::exists(tools + "/cvxodbc")) << "no stand-in " << tools << "/cvxodbc: build sync_dialogs_test";
  ASSERT_TRUE(Store().WriteString(std::string(kInstallDirKey) + "\\DataExchange", "InstallDir", tools));
  const std::string record = (root / "arguments.txt").string();
  qputenv("CVXODBC_STUB_RECORD", QByteArray::fromStdString(record));
  services.realPrograms = true;

  MultiSyncSettings settings;
  SettingsWith(settings, {{"A", "a.pdb"}});
  TidewellOptionsDialog dialog(settings, services);
  ASSERT_FALSE(dialog.OdbcCheck()->isChecked());
  Control<QPushButton>(dialog, 1002)->click();
  MultiSyncEntry* entry = settings.GetEntry(0);
  ASSERT_FALSE(entry->saveFile.empty());
  const std::string saveFile = install + "/ODBCSync/" + entry->saveFile;
  // One argument, two blanks before "optionsDialog"; the stand-in has ended when the call returns.
  EXPECT_EQ(FileText(record), "saveFile:{" + saveFile + "}  optionsDialog:{true}\n");
  ASSERT_EQ(services.started.size(), 1u);
  EXPECT_EQ(services.started[0].first.toStdString(), std::string(tools) + "/cvxodbc");
  EXPECT_EQ(services.started[0].second.size(), 1);
  EXPECT_NE(FileText(saveFile).find("pdbFile:{"), std::string::npos);
  EXPECT_TRUE(dialog.OdbcCheck()->isChecked());
  EXPECT_TRUE(entry->odbcSync);
  EXPECT_TRUE(services.errors.empty());

  // A program that cannot be started is said so; the check box is set all the same.
  ASSERT_TRUE(Store().WriteString(std::string(kInstallDirKey) + "\\DataExchange", "InstallDir",
                                  (root / "no tool here").string()));
  // The box is unchecked by hand to show that the button ticks it again even when the start fails.
  dialog.OdbcCheck()->setChecked(false);
  Control<QPushButton>(dialog, 1002)->click();
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_EQ(services.errors[0].first, "Data exchange error");
  EXPECT_TRUE(dialog.OdbcCheck()->isChecked());

  // No data exchange tool installed: "Corvalin not properly installed".
  ASSERT_TRUE(Store().DeleteKey(std::string(kInstallDirKey) + "\\DataExchange"));
  services.errors.clear();
  EXPECT_FALSE(ConfigureDataExchange(nullptr, *entry, services));
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_EQ(services.errors[0], (std::pair<std::string, std::string>{"Installation Error",
                                                                     "Corvalin not properly installed"}));
  qunsetenv("CVXODBC_STUB_RECORD");
}

}  // namespace

int main(int argc, char** argv) {
  // The dialogs are driven, never shown: run by hand, the test needs no display either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The QApplication is created before any test runs, because the dialogs are widgets and Qt needs
  // the application object before any widget is made.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
