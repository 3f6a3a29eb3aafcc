// The File commands of the main window with handheld users present: Open through the picker, the hint
// towards the synchronised copy of a file opened from a Pocket PC install folder, and the install after
// a save (the dialog, the automatic install to the user whose folder holds the file, none for a file
// in a directly synchronised folder).
#include <QFile>
#include <QListWidget>
#include <QTest>
#include <filesystem>

#include "database_files.h"
#include "db_list_view.h"
#include "desktop_state.h"
#include "desktop_user_dialogs.h"
#include "handheld_fixture.h"
#include "main_window.h"
#include "sample_database.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

struct Desktop {
  Desktop() : handheld(scripted.registryFile), files(stubs.Neighbours()) {
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
  }
  ~Desktop() {
    ForgetUnsavedChanges(*main);
    main.reset();
  }
  std::string Sample(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CreateSampleDatabase(path.c_str());
    return path;
  }
  ScriptedDesktop scripted;
  HandheldFixture handheld;
  StubNeighbours stubs;
  DatabaseFiles files;
  std::unique_ptr<TDatabaseListView> main;
};

const QString kReminder = QStringLiteral("InstallReminder");

}  // namespace

class HandheldFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void openThroughPickerAndSaveWithInstallDialog();
  void automaticInstallAfterSave();
  void conduitFolderHint();
};

void HandheldFilesTest::openThroughPickerAndSaveWithInstallDialog() {
  Desktop d;
  const std::string card = d.handheld.Folder("card");
  d.handheld.CustomUser(1, "Card", card, "UIQ");
  const std::string path = d.Sample(d.handheld.root + "/work/Contacts.PDB");
  d.handheld.PalmDesktop({{12345, "Ada", "AdaB"}});
  d.handheld.HotSyncManager();

  d.scripted.dialogs.Expect(QStringLiteral("PDBSelectForm"), [&](QDialog& dialog) {
    auto& picker = static_cast<TPDBSelectForm&>(dialog);
    picker.FormActivate();
    d.scripted.files.openAnswer = QString::fromStdString(path);
    picker.BrowseFileButtonClick();
  });
  d.main->FileOpenExecute();
  d.scripted.Verify();
  TDBListView* window = DatabaseFiles::DatabaseWindow(*d.main, 0);
  QVERIFY(window);
  QCOMPARE(window->FilePath(), QString::fromStdString(path));
  QVERIFY(window->UserName().isEmpty());

  // The saved file lies in no user's folder: the install dialog, the Palm user chosen, the reminder.
  d.scripted.dialogs.Expect(QStringLiteral("InstallForm"), [](QDialog& dialog) {
    auto& form = static_cast<TInstallForm&>(dialog);
    form.FormActivate();
    QCOMPARE(form.UsersList->count(), 2);
    QCOMPARE(form.UsersList->selectedItems().size(), 0);
    form.UsersList->item(0)->setSelected(true);
    form.OKClick();
  });
  d.scripted.dialogs.Expect(kReminder, [](QDialog& dialog) { static_cast<TInstallReminder&>(dialog).OKClick(); });
  d.main->FileSaveExecute();
  d.scripted.Verify();
  QVERIFY(std::filesystem::exists(d.handheld.root + "/Palm/AdaB/Install/Sample_Contacts.PDB"));
  uint32_t request = 0;
  QVERIFY(d.handheld.Store().ReadDword("Software\\U.S. Robotics\\Pilot Desktop\\HotSync Manager", "Install12345",
                                       request));
  QCOMPARE(request, 1u);

  // Saved as a new file into the custom user's folder: the file did not exist when the folder was
  // tested, so the dialog comes with the user preselected; declined.
  d.scripted.files.saveAnswer = QString::fromStdString(card + "/Contacts.PDB");
  d.scripted.dialogs.Expect(QStringLiteral("InstallForm"), [](QDialog& dialog) {
    auto& form = static_cast<TInstallForm&>(dialog);
    form.FormActivate();
    QCOMPARE(form.UsersList->selectedItems().size(), 1);
    QCOMPARE(form.UsersList->selectedItems()[0]->text(), QStringLiteral("Card (UIQ)"));
    form.CancelClick();
  });
  d.main->FileSaveAsExecute();
  d.scripted.Verify();
  QCOMPARE(window->UserName(), QStringLiteral("Card"));
  QVERIFY(std::filesystem::exists(card + "/Contacts.PDB"));
  QVERIFY(!std::filesystem::exists(card + "/Sample_Contacts.PDB"));
  // Saved again: the file lies in a directly synchronised folder, so there is no install step.
  d.main->FileSaveExecute();
  d.scripted.Verify();
}

void HandheldFilesTest::automaticInstallAfterSave() {
  Desktop d;
  d.handheld.PalmDesktop({{12345, "Ada", "AdaB"}});
  d.handheld.HotSyncManager();
  // Without the Palm conduit the Palm user's database folder is its Backup folder, which nothing
  // synchronises directly; with the automatic install the file goes to that user without a dialog.
  const std::string path = d.Sample(d.handheld.root + "/Palm/AdaB/Backup/Contacts.PDB");
  d.main->State().prefs.autoInstallToUser = true;
  QCOMPARE(d.files.OpenDatabaseFile(*d.main, QString::fromStdString(path), 0), 1);
  QCOMPARE(DatabaseFiles::DatabaseWindow(*d.main, 0)->UserName(), QStringLiteral("Ada"));
  d.main->FileSaveExecute();
  d.scripted.Verify();
  QVERIFY(std::filesystem::exists(d.handheld.root + "/Palm/AdaB/Install/Sample_Contacts.PDB"));
}

void HandheldFilesTest::conduitFolderHint() {
  Desktop d;
  const std::string folder = d.handheld.PocketPcConduit();
  d.handheld.Partner("A1", "PocketPC", "Ipaq", "", 0);
  const std::string installed = d.Sample(folder + "/Ipaq/Install/Contacts.PDB");
  const std::string synchronised = d.Sample(folder + "/Ipaq/Contacts.PDB");
  const QString question =
      QStringLiteral("Since you are using the Corvalin Pocket PC Conduit, you should be pointing to the equivalent file "
                     "from the folder: %1, which will allow for the changes to synchronize back to the handheld "
                     "properly.  Would you like to change to the correct path instead?")
          .arg(QString::fromStdString(synchronised));
  struct Case {
    int answer;
    bool kept;       // the path stays (No)
    bool cancelled;  // Cancel
  };
  for (const Case c : {Case{kAnswerYes, false, false}, Case{kAnswerNo, true, false}, Case{kAnswerCancel, true, true}}) {
    QString path = QString::fromStdString(installed);
    d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), c.answer);
    QCOMPARE(d.files.CheckConduitFolder(*d.main, path), !c.cancelled);
    d.scripted.Verify();
    QCOMPARE(path, QString::fromStdString(c.kept ? installed : synchronised));
  }
  // A file outside the install folders is kept without a question.
  QString other = QString::fromStdString(synchronised);
  QVERIFY(d.files.CheckConduitFolder(*d.main, other));
  d.scripted.Verify();
}

QTEST_MAIN(HandheldFilesTest)
#include "handheld_files_test.moc"
