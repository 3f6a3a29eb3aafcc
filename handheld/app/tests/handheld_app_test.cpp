// The handheld program's frame, database list and small dialogs, driven headless through scripted
// services: listing by category, opening with passwords, closing and saving (also when saving fails),
// the inactivity close, auto save, received files, sample databases and the single-instance rule.
#include <QApplication>
#include <QtTest>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "internal/field_bytes.h"
#include "bytes.h"
#include "cafe_database.h"
#include "corvalin_pdb.h"
#include "kept_values.h"
#include "database_messages.h"
#include "database_list.h"
#include "dates.h"
#include "engine_context.h"
#include "display_text.h"
#include "encryption.h"
#include "field_report_dialogs.h"
#include "field_values.h"
#include "file_replace.h"
#include "file_system.h"
#include "filters.h"
#include "handheld_dialogs.h"
#include "handheld_test_case.h"
#include "handheld_test_databases.h"
#include "hostile_files.h"
#include "layout_fixtures.h"
#include "phone_screen.h"
#include "qtest_sets.h"
#include "record_image.h"
#include "record_list.h"
#include "sample_database.h"
#include "scripted_handheld_services.h"
#include "security.h"
#include "single_instance.h"
#include "sort_search_dialogs.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;

// A wait for an event that has not come after this long is a hang: a busy machine stays far below it.
constexpr int kHangMs = 60000;

namespace {

// A database file made from the sample with its own name, category and protections.
void MakeDatabase(const fs::path& path, const char* name, const char* category, const char* accessPassword = "",
                  const char* encipherWith = "") {
  fs::create_directories(path.parent_path());
  QVERIFY(CreateSampleDatabase(path.c_str()) == 1);
  CorvalinPDB db;
  db.SetFilePath(path.c_str());
  QVERIFY(db.Open(0).ok);
  db.SetName(name);
  db.SetCategory(category);
  if (*accessPassword) {
    EditLayout(db, [&](auto& layout) {
      SetAccessLevel(&layout, kOpOpenDatabase, kAccessPasswordRequired);
      std::snprintf(layout.accessPassword, sizeof layout.accessPassword, "%s", accessPassword);
    });
  }
  if (*encipherWith) {
    EditLayout(db, [&](auto& layout) {
      layout.encryptionMode = kEncryptOnDatabaseClose;
      layout.fields[0].encrypted = 1;
    });
    QVERIFY(EncryptAllRecordsWithPassword(db, encipherWith) == 1);
  }
  db.SetModified(1);
  QVERIFY(db.Save().ok);
}

std::string FirstFieldText(CorvalinPDB& db) {
  char text[256] = {};
  GetFieldText(db, 0, 0, text, sizeof text, 0);
  return text;
}

// Types a password into the password dialog and presses a key (OK 40029 or Cancel 40035).
ScriptedServices::Script TypePassword(const QString& text, int key = 40029) {
  return [text, key](HandheldDialog& d) {
    static_cast<PasswordDialog&>(d).Edit()->setText(text);
    d.OnCommand(key);
  };
}

// Another program's change of a database file: the first field of record 0 set to `text` and saved.
void ChangeElsewhere(const std::string& path, const char* text) {
  CorvalinPDB other;
  QVERIFY(OpenPath(other, path.c_str(), 0).ok);
  RecordBuffer buffer = other.GetRecordCopy(0);
  QVERIFY(buffer);
  QVERIFY(SetFieldFromText(other, 0, text, nullptr, buffer.get()) != 0);
  uint32_t index = 0;
  QCOMPARE(PutRecordKeepingValues(other, &index, buffer.get(), 0, 1), 1);
  QVERIFY(other.Save().ok);
}

std::string FirstFieldOfFile(const std::string& path) {
  CorvalinPDB db;
  if (!OpenPath(db, path.c_str(), 0).ok) return "(unreadable)";
  return FirstFieldText(db);
}

}  // namespace

class HandheldAppTest : public HandheldTestCase<> {
  Q_OBJECT

 private:
  std::unique_ptr<DatabaseListScreen> list_;

  // A program on a fresh device; the databases are made before Start by the test.
  void NewProgram() {
    list_.reset();
    NewApp();
    list_ = std::make_unique<DatabaseListScreen>(*app_);
    list_->openRecordList = [this](const QString& name, const QString& path) { OpenRecordList(*app_, name, path); };
  }

  QStringList Items() const {
    QStringList items;
    for (int k = 0; k < list_->ListView()->topLevelItemCount(); ++k) items << list_->ListView()->topLevelItem(k)->text(0);
    return items;
  }
  QStringList Categories() const {
    QStringList items;
    for (QAction* a : list_->Bar()->LeftMenu()->actions()) items << a->text();
    return items;
  }
  void Select(const QString& text, int nth = 0) {
    for (int k = 0; k < list_->ListView()->topLevelItemCount(); ++k) {
      QTreeWidgetItem* item = list_->ListView()->topLevelItem(k);
      if (item->text(0) == text && nth-- == 0) {
        list_->ListView()->setCurrentItem(item);
        item->setSelected(true);
        return;
      }
    }
    QFAIL("no such item");
  }
  bool Said(const QString& text) const {
    for (const QString& m : services_->messages)
      if (m == text) return true;
    return false;
  }

 private slots:
  void init() {
    MakeScratch("cvsp-app");
    NewProgram();
  }
  void cleanup() {
    list_.reset();
    RemoveScratch();
  }

  void listsDatabasesByCategoryInBothFolders() {
    MakeDatabase(Docs() / "Books.pdb", "Books", "Home");
    MakeDatabase(Docs() / "Tasks.PDB", "Tasks", "Work");
    MakeDatabase(Card() / "Books.pdb", "Books", "Home");
    MakeDatabase(Card() / "Plain.pdb", "Plain", "");
    // Foreign files are passed over; a database of this system cut short is left out and named once,
    // with its cause, its name as the file system spells it.
    std::ofstream(Docs() / "Broken.pdb") << "not a database";
    fs::copy_file(Docs() / "Tasks.PDB", Docs() / "Caf\xC3\xA9 \xE2\x82\xAC.pdb");
    fs::resize_file(Docs() / "Caf\xC3\xA9 \xE2\x82\xAC.pdb", 100);
    std::ofstream(Docs() / "notes.txt") << "x";
    list_->Start();
    // Databases of one name are told apart by their files.
    QCOMPARE(Items(), (QStringList{"Books (Books.pdb)", "Books (Storage Card\\Books.pdb)", "Plain", "Tasks"}));
    QCOMPARE(Categories(), (QStringList{"All", "Home", "Work", "Unfiled"}));
    QCOMPARE(list_->Bar()->LeftButton()->text(), QString("All"));
    QCOMPARE(services_->messages.size(), size_t{1});
    const QString leftOut = services_->messages[0];
    QVERIFY2(leftOut.startsWith(QString::fromUtf8("Databases|A database was left out of the list:\nThe database ") +
                                QString::fromStdString((Docs() / "Caf\xC3\xA9 \xE2\x82\xAC.pdb").string()) +
                                QString::fromUtf8(" is damaged: ")),
             qPrintable(leftOut));
    QVERIFY2(leftOut.contains(QString::fromUtf8("Caf\u00e9 \u20ac.pdb")), qPrintable(leftOut));
    QVERIFY2(!leftOut.contains(QStringLiteral("Broken")), qPrintable(leftOut));
    list_->FillDatabaseList();
    QCOMPARE(services_->messages.size(), size_t{1});  // told once
    services_->messages.clear();
    QVERIFY(services_->questions.empty());  // files were found: no sample offer
    QCOMPARE(services_->waitDepth, 0);

    // A category shows exactly its databases and becomes the soft key's text.
    QAction* work = nullptr;
    for (QAction* a : list_->Bar()->LeftMenu()->actions())
      if (a->text() == "Work") work = a;
    QVERIFY(work);
    work->trigger();
    QCOMPARE(Items(), (QStringList{"Tasks"}));
    QCOMPARE(list_->Bar()->LeftButton()->text(), QString("Work"));
    list_->OnMainCommand(40100);  // "All"
    QCOMPARE(Items().size(), 4);
    QCOMPARE(list_->FindMenuCommandText(40102), QString("Work"));
    QVERIFY(list_->FindMenuCommandText(40199).isNull());
  }

  void deleteAndInfoActOnTheChosenFileOnly() {
    MakeDatabase(Docs() / "Books.pdb", "Books", "Home");
    MakeDatabase(Card() / "Books.pdb", "Books", "Home");
    MakeDatabase(Docs() / "Books2.pdb", "Books", "Home");
    list_->Start();
    QCOMPARE(Items(), (QStringList{"Books (Books.pdb)", "Books (Books2.pdb)", "Books (Storage Card\\Books.pdb)"}));
    Select("Books (Storage Card\\Books.pdb)");
    QCOMPARE(list_->SelectedPath().toStdString(), (Card() / "Books.pdb").string());
    QCOMPARE(list_->SelectedName(), QString("Books"));
    services_->Queue(135, [](HandheldDialog& d) {
      auto& info = static_cast<DatabaseInfoDialog&>(d);
      QCOMPARE(info.Text("1007"), QString("Author :Pocket PC Corvalin"));
      QCOMPARE(info.Text("1008"), QString("Database Name :Books"));
      QVERIFY(info.Text("1044").startsWith("No.of Records : "));
      QVERIFY(info.Text("1079").contains("\t "));
      QVERIFY(info.Text("1009").startsWith("Database Size :"));
      QVERIFY(info.Text("1009").endsWith(" Kb"));
      d.OnCommand(1);
    });
    list_->OnMainCommand(40007);
    QCOMPARE(services_->runs.back(), 135);
    services_->answers = {false};
    list_->OnMainCommand(40004);
    QCOMPARE(services_->questions.back(), QString("Delete?|Books (Storage Card\\Books.pdb)"));
    QVERIFY(services_->defaults.back() == QuestionDefault::No);  // the action key and Back keep it
    QVERIFY(fs::exists(Card() / "Books.pdb"));
    services_->answers = {true};
    Select("Books (Storage Card\\Books.pdb)");
    list_->OnMainCommand(40004);
    QVERIFY(!fs::exists(Card() / "Books.pdb"));
    QVERIFY(fs::exists(Docs() / "Books.pdb"));
    QCOMPARE(Items(), (QStringList{"Books (Books.pdb)", "Books (Books2.pdb)"}));
    fs::remove(Docs() / "Books2.pdb");
    list_->FillDatabaseList();
    QCOMPARE(Items(), (QStringList{"Books"}));  // alone again: its name only
  }

  void samplesAreOfferedOnceOnAnEmptyDevice() {
    MakeDatabase(scratch_ / "device" / "Program Files" / "Corvalin4" / "SampleDBs" / "Sample.PDB", "Sample Contacts",
                 "Personal");
    services_->answers = {true};
    list_->Start();
    QCOMPARE(services_->questions, (std::vector<QString>{"QUESTION|Install Sample Database? (Y/N)"}));
    QCOMPARE(Items(), (QStringList{"Sample Contacts"}));  // the second fill shows the copy
    QVERIFY(!fs::exists(scratch_ / "device" / "Program Files" / "Corvalin4" / "SampleDBs" / "Sample.PDB"));
    std::string value;
    QVERIFY(app_->Settings().Read("SampleDBs", value));
    QCOMPARE(value, std::string("0"));

    // Declined: never offered again.
    fs::remove(Docs() / "Sample.PDB");
    NewProgram();
    services_->answers = {false};
    list_->Start();
    QCOMPARE(services_->questions.size(), size_t(1));
    QVERIFY(app_->Settings().Read("SampleDBs", value));
    QCOMPARE(value, std::string("1"));
    NewProgram();
    list_->Start();
    QVERIFY(services_->questions.empty());
  }

  void receivedFilesAreDeletedOnlyAfterACopyOrAnExplicitNo() {
    const fs::path inbox = scratch_ / "device" / "My Documents";
    MakeDatabase(inbox / "Fresh.CVP", "Fresh", "");
    MakeDatabase(inbox / "Again.cvp", "Again", "");
    MakeDatabase(inbox / "Declined.cvp", "Declined", "");
    MakeDatabase(Docs() / "Again.pdb", "Old Again", "");
    std::ofstream(inbox / "Junk.cvp") << "junk";
    // Again: yes, replace: yes. Declined: no. Fresh: yes.
    services_->answers = {true, true, false, true};
    list_->Start();
    QCOMPARE(services_->questions.size(), size_t(4));
    QVERIFY(services_->questions[0].startsWith("Copy?|\"Again\" has been received via Infrared or Bluetooth."));
    QCOMPARE(services_->questions[1],
             QString("Replace?|The file alredy exist in Corvalin Folder. Do you want to replace It?\n\n\"Again.pdb\" "
                     "is replaced by the received \"Again\"; what it holds is lost."));
    QVERIFY(services_->defaults[0] == QuestionDefault::Yes && services_->defaults[1] == QuestionDefault::No);
    QVERIFY(!fs::exists(inbox / "Fresh.CVP") && !fs::exists(inbox / "Again.cvp") && !fs::exists(inbox / "Declined.cvp"));
    // No database: not offered, refused with its cause and deleted (never left there unseen).
    QVERIFY(!fs::exists(inbox / "Junk.cvp"));
    QVERIFY(Said("ERROR|\"Junk.cvp\" was not received: it is not a Corvalin database."));
    QCOMPARE(Items(), (QStringList{"Again", "Fresh"}));

    // A copy that fails keeps the received file for later.
    MakeDatabase(inbox / "Stuck.cvp", "Stuck", "");
    fs::create_directories(Docs() / "Stuck.pdb");  // the target name is taken by a folder
    services_->answers = {true, true};
    list_->FillDatabaseList();
    QVERIFY(fs::exists(inbox / "Stuck.cvp"));
    QVERIFY(Said(QString("Error|The received database Stuck.cvp could not be copied into your Corvalin Folder as %1 "
                         "(%2).")
                     .arg("\\My Documents\\Corvalin\\Stuck.pdb", std::strerror(EISDIR))));

    // The stored database of that name in another letter case is the one asked about (named as it is
    // spelled), and No keeps it: no second file is made beside it.
    const auto bytes = [](const fs::path& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    fs::remove(inbox / "Stuck.cvp");
    MakeDatabase(Docs() / "Upper.PDB", "Old Upper", "");
    const std::string before = bytes(Docs() / "Upper.PDB");
    MakeDatabase(inbox / "Upper.cvp", "Upper", "");
    services_->questions.clear();
    services_->answers = {true, false};
    list_->FillDatabaseList();
    QCOMPARE(services_->questions.size(), size_t(2));
    QCOMPARE(services_->questions[1],
             QString("Replace?|The file alredy exist in Corvalin Folder. Do you want to replace It?\n\n\"Upper.PDB\" "
                     "is replaced by the received \"Upper\"; what it holds is lost."));
    QVERIFY(!fs::exists(Docs() / "Upper.pdb") && !fs::exists(inbox / "Upper.cvp"));
    QCOMPARE(bytes(Docs() / "Upper.PDB"), before);
  }

  void accessPasswordIsAskedUntilRightOrCancelled() {
    MakeDatabase(Docs() / "Safe.pdb", "Safe", "", "secret");
    const std::string path = (Docs() / "Safe.pdb").string();
    services_->Queue(112, TypePassword("wrong"));
    services_->Queue(112, [](HandheldDialog& d) {
      auto& p = static_cast<PasswordDialog&>(d);
      QCOMPARE(p.Prompt()->text(), QString("Enter Access Password:"));
      QCOMPARE(p.Edit()->echoMode(), QLineEdit::Normal);
      p.HideBox()->setChecked(true);
      p.ApplyHidePassword();
      p.Edit()->setText("secret");
      d.OnCommand(40029);
    });
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    QVERIFY(Said("Error|Invalid Password"));
    std::string hide;
    QVERIFY(app_->Settings().Read("HidePassword", hide));
    QCOMPARE(hide, std::string("1"));
    QVERIFY(app_->CurrentDatabase()->IsLoaded());
    app_->CloseAllDatabases(false);

    services_->Queue(112, [](HandheldDialog& d) {
      QCOMPARE(static_cast<PasswordDialog&>(d).Edit()->echoMode(), QLineEdit::Password);
      d.OnCommand(40035);
    });
    QCOMPARE(app_->OpenDatabaseFile(path), 0);
    QVERIFY(!app_->CurrentDatabase()->IsLoaded());

    // Not a database: refused with its message.
    std::ofstream(Docs() / "Text.pdb") << "hello";
    QCOMPARE(app_->OpenDatabaseFile((Docs() / "Text.pdb").string()), 0);
    QVERIFY(Said(QString::fromStdString("Open Database|The database " + (Docs() / "Text.pdb").string() +
                                        " is 5 bytes long, too short for a Corvalin database (its header alone is 78 "
                                        "bytes).")));
  }

  // The table of hostile database files: each is refused with one message naming it and the cause, no
  // database is left open, and nothing in the folder changes.
  void hostileFilesAreRefusedWithTheirCause() {
    MakeDatabase(Docs() / "Good.pdb", "Good", "");
    std::ifstream in(Docs() / "Good.pdb", std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string folder = (DeviceRoot() / "hostile").string();
    const std::vector<hostile::HostileFile> cases = hostile::MakeHostileFiles(folder, good);
    const auto before = hostile::FolderState(folder);
    const long peak = hostile::PeakMemoryKb();
    for (const hostile::HostileFile& c : cases) {
      if (!c.skip.empty()) {
        qInfo("skipped: %s: %s", c.label.c_str(), c.skip.c_str());
        continue;
      }
      services_->messages.clear();
      QCOMPARE(app_->OpenDatabaseFile(c.path), 0);
      QCOMPARE(services_->messages.size(), size_t{1});
      const std::string said = services_->messages[0].toStdString();
      QVERIFY2(said.rfind("Open Database|The database " + c.Shown() + " ", 0) == 0, said.c_str());
      QVERIFY2(said.find(c.cause) != std::string::npos, said.c_str());
      QVERIFY(!app_->CurrentDatabase()->IsLoaded());
    }
    QVERIFY(hostile::PeakMemoryKb() - peak < hostile::kMemoryLimitKb);
    QVERIFY(hostile::FolderState(folder) == before);
    hostile::ReleaseHostileFiles(cases);

    // A refused file's accented name reads as it is spelled, not as Windows-1252 taken from UTF-8.
    const fs::path accented = Docs() / "caf\xC3\xA9 \xE2\x82\xAC.pdb";
    std::ofstream(accented, std::ios::binary) << good.substr(0, 100);
    services_->messages.clear();
    QCOMPARE(app_->OpenDatabaseFile(accented.string()), 0);
    QCOMPARE(services_->messages.size(), size_t{1});
    QVERIFY2(services_->messages[0].contains(QString::fromUtf8("caf\u00e9 \u20ac.pdb is damaged")),
             qPrintable(services_->messages[0]));
  }

  // A registry store that cannot be used is named once, with its cause, when the list starts; the
  // program goes on with its defaults.
  void aDamagedRegistryStoreIsToldOnce() {
    std::ofstream(RegistryFile(), std::ios::binary) << "random\x01\x02 bytes\n";
    NewProgram();
    list_->Start();
    QCOMPARE(services_->messages.size(), size_t{1});
    QVERIFY2(services_->messages[0].startsWith(QStringLiteral("Warning|The registry store ") +
                                               QString::fromStdString(RegistryFile().string()) +
                                               QStringLiteral(" is damaged: not a registry store file (line 1). "
                                                              "It was kept as ")),
             qPrintable(services_->messages[0]));
    QVERIFY(fs::exists(RegistryFile().string() + ".damaged"));
    list_->Start();
    QCOMPARE(services_->messages.size(), size_t{1});
  }

  // A device locale file that is a named pipe never holds the program before its window: the list starts
  // and names the file once, with its cause.
  void aLocaleFileThatIsAPipeIsToldAndPassedOver() {
    const fs::path locale = DeviceRoot() / "locale.ini";
    fs::create_directories(DeviceRoot());
    QCOMPARE(::mkfifo(locale.c_str(), 0600), 0);
    NewProgram();
    list_->Start();
    QCOMPARE(services_->messages.size(), size_t{1});
    QCOMPARE(services_->messages[0], QStringLiteral("Warning|The device's locale file ") +
                                         QString::fromStdString(locale.string()) +
                                         QStringLiteral(" is not a regular file (a device or a pipe). "
                                                        "The system's conventions are used."));
    fs::remove(locale);
  }

  void closingReportsAFailedSaveAndKeepsTheDatabase() {
    MakeDatabase(Docs() / "Books.pdb", "Books", "");
    const std::string path = (Docs() / "Books.pdb").string();
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    CorvalinPDB* db = app_->CurrentDatabase();
    db->SetModified(1);
    ::chmod(path.c_str(), 0444);
    app_->Prefs().autoSaveOn = 1;
    QCOMPARE(app_->CloseCurrentDatabase(false), 0);
    // The message names the file and the cause, as the engine's save gives them.
    const QString failure = QStringLiteral("Update|Cannot Save File: %1 (").arg(QString::fromStdString(app_->Folders().DevicePath(path)));
    auto saidFailure = [&] {
      for (const QString& m : services_->messages)
        if (m.startsWith(failure) && m.endsWith(QLatin1Char(')')) && m.size() > failure.size() + 1) return true;
      return false;
    };
    QVERIFY2(saidFailure(), qPrintable(QStringList(services_->messages.begin(), services_->messages.end()).join('\n')));
    QVERIFY(db->IsLoaded());
    QVERIFY(db->IsModified());
    // Exit does the same, and the program goes on.
    services_->messages.clear();
    QCOMPARE(app_->CloseAllDatabases(true), 0);
    QVERIFY(saidFailure());
    QVERIFY(db->IsLoaded());
    ::chmod(path.c_str(), 0644);
    QCOMPARE(app_->CloseAllDatabases(true), 1);
    QVERIFY(!db->IsLoaded());
    QCOMPARE(app_->Settings().LastFiles()[0], path);

    // Without auto save the user is asked; No keeps the file as it was.
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    app_->Prefs().autoSaveOn = 0;
    app_->CurrentDatabase()->SetModified(1);
    services_->answers = {false};
    QCOMPARE(app_->CloseCurrentDatabase(false), 2);
    QCOMPARE(services_->questions.back(), QString("Save?|The current database has been modified, save changes?"));
    QVERIFY(services_->defaults.back() == QuestionDefault::Yes);  // Yes keeps the changes
  }

  // Save holds the file and asks before it writes over a change another program made since the database
  // was opened: No keeps the other version (and the change made here, in memory), Yes writes over it.
  // Closing asks the same and then whether to close without saving; auto save asks nothing and leaves
  // such a file alone.
  void saveAsksBeforeWritingOverAnotherProgramsChange() {
    MakeDatabase(Docs() / "Books.pdb", "Books", "");
    const std::string path = (Docs() / "Books.pdb").string();
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    CorvalinPDB* db = app_->CurrentDatabase();
    db->SetModified(1);
    ChangeElsewhere(path, "Desktop edit");
    const QString question =
        "File Changed|Another program changed Books after it was opened here.\n\nSave over it? Its changes will be lost.";

    services_->answers = {false};
    QCOMPARE(app_->SaveKeepingOpen(0, true), -1);
    QCOMPARE(services_->questions.back(), question);
    QVERIFY(services_->defaults.back() == QuestionDefault::No);
    QCOMPARE(FirstFieldOfFile(path), std::string("Desktop edit"));
    QVERIFY(db->IsModified());

    // Auto save: no question, nothing written.
    list_->Start();
    app_->Prefs().autoSavePeriod = 1000;
    app_->ApplyAutoSaveTimer();
    services_->questions.clear();
    services_->Queue(104, [&](HandheldDialog&) { QVERIFY(services_->Fire(list_.get(), 1)); });
    AboutDialog about(*app_);
    app_->RunModalDialog(list_.get(), about, true);
    QVERIFY(services_->questions.empty());
    QCOMPARE(FirstFieldOfFile(path), std::string("Desktop edit"));
    QVERIFY(db->IsModified());

    // Close: No to writing over it, then Yes to closing without saving.
    app_->Prefs().autoSaveOn = 1;
    services_->answers = {false, true};
    QCOMPARE(app_->CloseCurrentDatabase(false), 2);
    QCOMPARE(services_->questions.back(), QString("File Changed|Close Books without saving your changes?"));
    QVERIFY(services_->defaults.back() == QuestionDefault::No);
    QCOMPARE(FirstFieldOfFile(path), std::string("Desktop edit"));

    // Yes writes the database over the other version; the next save asks nothing.
    db->Clear();
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    const std::string mine = FirstFieldText(*db);
    ChangeElsewhere(path, "Second edit");
    db->SetModified(1);
    services_->questions.clear();
    services_->answers = {true};
    QCOMPARE(app_->SaveKeepingOpen(0, true), 1);
    QCOMPARE(services_->questions.size(), size_t(1));
    QCOMPARE(FirstFieldOfFile(path), mine);
    db->SetModified(1);
    QCOMPARE(app_->SaveKeepingOpen(0, true), 1);
    QCOMPARE(services_->questions.size(), size_t(1));
  }

  // Another process holding the file (as every writer does from its read to its save) makes Save wait for
  // it; the change that process wrote is then seen and asked about, never overwritten unasked. The other
  // writer keeps its hold until the program has found the file held (told through the file system), so
  // the program is seen waiting however slowly either process runs.
  void saveWaitsForAnotherWritersHold() {
    MakeDatabase(Docs() / "Books.pdb", "Books", "");
    const std::string path = (Docs() / "Books.pdb").string();
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    app_->CurrentDatabase()->SetModified(1);
    int ready[2], refused[2];
    QCOMPARE(::pipe(ready), 0);
    QCOMPARE(::pipe(refused), 0);
    const pid_t writer = ::fork();
    QVERIFY(writer >= 0);
    if (writer == 0) {
      ::close(ready[0]);
      ::close(refused[1]);
      std::unique_ptr<FileLock> hold;
      if (HoldFileForChange(EngineFiles(), path, 0, &hold) != 0) ::_exit(1);
      const char held = 1;
      if (::write(ready[1], &held, 1) != 1) ::_exit(1);
      char seen = 0;
      if (::read(refused[0], &seen, 1) != 1) ::_exit(1);
      CorvalinPDB other;
      if (!OpenPath(other, path.c_str(), 0).ok) ::_exit(1);
      EditLayout(other, [&](auto& layout) { layout.lastPosition = 4242; });  // a change of its own
      other.SetModified(1);
      ::_exit(other.Save().ok ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(refused[0]);
    char held = 0;
    QCOMPARE(::read(ready[0], &held, 1), ssize_t(1));
    ::close(ready[0]);
    // Tells the other writer, once, that this program found the file held.
    struct TellsRefusal : FileSystemWrapper {
      using FileSystemWrapper::FileSystemWrapper;
      int fd = -1;
      int LockForChange(const std::string& file, std::unique_ptr<FileLock>* lock) override {
        const int error = FileSystemWrapper::LockForChange(file, lock);
        if (error == EWOULDBLOCK && fd >= 0) {
          const char seen = 1;
          if (::write(fd, &seen, 1) == 1) {}
          ::close(fd);
          fd = -1;
        }
        return error;
      }
    } files(&EngineFiles());
    files.fd = refused[1];
    QVERIFY(SetEngineFileSystem(&files));
    services_->answers = {false};
    const int saved = app_->SaveKeepingOpen(0, true);
    SetEngineFileSystem(files.target());
    if (files.fd >= 0) ::close(files.fd);
    QCOMPARE(saved, -1);
    int status = 0;
    QCOMPARE(::waitpid(writer, &status, 0), writer);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(services_->questions.size(), size_t(1));
    CorvalinPDB check;
    QVERIFY(OpenPath(check, path.c_str(), 0).ok);
    QCOMPARE(check.GetInfo().lastPosition, 4242u);
  }

  // Auto save writes only a database that changed: an untouched one keeps its file (the same file, not
  // a copy of it); a changed one is written once.
  void autoSaveWritesOnlyAChangedDatabase() {
    MakeDatabase(Docs() / "Books.pdb", "Books", "");
    const std::string path = (Docs() / "Books.pdb").string();
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    list_->Start();
    app_->Prefs().autoSavePeriod = 1000;
    app_->ApplyAutoSaveTimer();
    auto fileIdentity = [&] {
      struct stat st {};
      ::stat(path.c_str(), &st);
      return std::make_pair(st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL);
    };
    auto tick = [&] {
      services_->Queue(104, [&](HandheldDialog&) { QVERIFY(services_->Fire(list_.get(), 1)); });
      AboutDialog about(*app_);
      app_->RunModalDialog(list_.get(), about, true);
    };
    const auto untouched = fileIdentity();
    tick();
    tick();
    QCOMPARE(fileIdentity(), untouched);
    app_->CurrentDatabase()->SetModified(1);
    tick();
    const auto written = fileIdentity();
    QVERIFY(written != untouched);
    QVERIFY(!app_->CurrentDatabase()->IsModified());
    tick();
    QCOMPARE(fileIdentity(), written);
  }

  // What killed saves left beside the databases goes when the list is shown or the database opened:
  // only the temporary files of ended processes.
  void theListAndOpeningSweepKilledSavesTemporaries() {
    MakeDatabase(Docs() / "Big.PDB", "Big", "");
    MakeDatabase(Card() / "Card.pdb", "Card", "");
    const std::vector<fs::path> stale = {Docs() / "Big.PDB.99999999-0.tmp", Card() / "Card.pdb.99999999-2.tmp"};
    const fs::path living = Docs() / "Big.PDB.1-0.tmp";  // process 1 is still writing it
    for (const fs::path& p : stale) std::ofstream(p) << "half a database";
    std::ofstream(living) << "being written";
    list_->Start();
    for (const fs::path& p : stale) QVERIFY2(!fs::exists(p), p.c_str());
    QVERIFY(fs::exists(living));
    std::ofstream(stale[0]) << "half a database";
    QCOMPARE(app_->OpenDatabaseFile((Docs() / "Big.PDB").string()), 1);
    QVERIFY(!fs::exists(stale[0]));
  }

  // A database the desktop locked and enciphered with "café€" (Windows-1252) opens with that password
  // typed on the device, asked for access and then for deciphering; "cafe€" is refused.
  void anAccentedPasswordOpensWhatTheDesktopLocked() {
    const std::string path = (Docs() / "Cafe.pdb").string();
    QCOMPARE(WriteCafeDatabase(path), 1);
    app_->Prefs().autoEncryptionOn = 0;
    const QString typed = QString::fromUtf8(kCafePasswordUtf8);
    services_->Queue(112, TypePassword(QStringLiteral("cafe\u20ac")));
    services_->Queue(112, TypePassword("", 40035));
    QCOMPARE(app_->OpenDatabaseFile(path), 0);
    QVERIFY(Said("Error|Invalid Password"));
    services_->Queue(112, TypePassword(typed));  // access
    services_->Queue(112, TypePassword(typed));  // deciphering
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    CorvalinPDB& db = *app_->CurrentDatabase();
    char secret[64] = {};
    GetFieldText(db, 0, 1, secret, sizeof secret, 0);
    QCOMPARE(QByteArray(secret), QByteArray("\x80 5"));
    QCOMPARE(IsRecordEncryptedAt(db, 0), 0);
    db.Clear();
  }

  // Closing a database kept enciphered asks for its password until it is the one the database was
  // opened with: an empty one or a typo is refused, never used (the owner would be locked out). A database
  // not opened enciphered takes a new password typed twice alike.
  void closeEnciphersOnlyWithTheOpeningPassword() {
    MakeDatabase(Docs() / "Vault.pdb", "Vault", "", "", "pw");
    const std::string path = (Docs() / "Vault.pdb").string();
    app_->Prefs().autoEncryptionOn = 0;
    app_->Prefs().autoSaveOn = 0;
    services_->Queue(112, TypePassword("pw"));
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    const std::string plain = FirstFieldText(*app_->CurrentDatabase());
    app_->CurrentDatabase()->SetModified(1);
    for (const char* typed : {"", "pW", "pw"}) services_->Queue(112, TypePassword(typed));
    services_->answers = {true};  // Save?
    QCOMPARE(app_->CloseCurrentSlot(), 1);
    QVERIFY(Said("Error|Type the password to encrypt the database with."));
    QVERIFY(Said("Error|Wrong password: type the one this database was opened with."));
    CorvalinPDB check;
    QVERIFY(OpenPath(check, path.c_str(), 0).ok);
    QVERIFY(HasEncryptionFlag(check));
    QCOMPARE(DecryptAllRecordsWithPassword(&check, ""), -1);
    QCOMPARE(DecryptAllRecordsWithPassword(&check, "pw"), 1);
    QCOMPARE(FirstFieldText(check), plain);

    // Cancel keeps the changed database open and the file as it was.
    services_->Queue(112, TypePassword("pw"));
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    app_->CurrentDatabase()->SetModified(1);
    services_->Queue(112, TypePassword("", 40035));
    QCOMPARE(app_->CloseCurrentSlot(), 0);
    QVERIFY(app_->CurrentDatabase()->IsLoaded());
    app_->CurrentDatabase()->Clear();

    // A close that stops after enciphering (the file changed by another program meanwhile, neither
    // written over nor left) keeps the database open as it was: deciphered.
    services_->Queue(112, TypePassword("pw"));
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    app_->CurrentDatabase()->SetModified(1);
    {
      CorvalinPDB other;
      QVERIFY(OpenPath(other, path.c_str(), 0).ok);
      EditLayout(other, [&](auto& layout) { layout.lastPosition = 77; });
      other.SetModified(1);
      QVERIFY(other.Save().ok);
    }
    services_->Queue(112, TypePassword("pw"));
    services_->answers = {true, false, false};  // Save? Yes; save over it? No; close without saving? No
    QCOMPARE(app_->CloseCurrentSlot(), 0);
    QVERIFY(app_->CurrentDatabase()->IsLoaded());
    QVERIFY(!HasEncryptionFlag(*app_->CurrentDatabase()));
    QCOMPARE(FirstFieldText(*app_->CurrentDatabase()), plain);
    app_->CurrentDatabase()->Clear();

    // A database that is to be enciphered for the first time: the new password twice, alike.
    MakeDatabase(Docs() / "Fresh.pdb", "Fresh", "");
    {
      CorvalinPDB fresh;
      QVERIFY(OpenPath(fresh, (Docs() / "Fresh.pdb").c_str(), 0).ok);
      EditLayout(fresh, [&](auto& layout) {
        layout.encryptionMode = kEncryptOnDatabaseClose;
        layout.fields[0].encrypted = 1;
      });
      fresh.SetModified(1);
      QVERIFY(fresh.Save().ok);
    }
    QCOMPARE(app_->OpenDatabaseFile((Docs() / "Fresh.pdb").string()), 1);
    app_->CurrentDatabase()->SetModified(1);
    services_->messages.clear();
    for (const char* typed : {"new", "neu", "new", "new"}) services_->Queue(112, TypePassword(typed));
    services_->answers = {true};
    QCOMPARE(app_->CloseCurrentSlot(), 1);
    QVERIFY(Said("Error|The two passwords differ. Type them again."));
    CorvalinPDB fresh;
    QVERIFY(OpenPath(fresh, (Docs() / "Fresh.pdb").c_str(), 0).ok);
    QVERIFY(HasEncryptionFlag(fresh));
    QCOMPARE(DecryptAllRecordsWithPassword(&fresh, "new"), 1);
  }

  void recordListOpensSavesAndCloses() {
    MakeDatabase(Docs() / "Books.pdb", "Books", "");
    list_->Start();
    Select("Books");
    services_->Queue(106, [this](HandheldDialog& d) {
      auto& rl = static_cast<RecordListDialog&>(d);
      QCOMPARE(rl.NameLabel()->text(), QString("Books"));
      QVERIFY(rl.Model()->rowCount() > 0);
      QVERIFY(rl.Model()->columnCount() > 0);
      QCOMPARE(rl.Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Name"));
      QCOMPARE(rl.Model()->ColumnWidth(0), ScaleToScreen(110));
      QCOMPARE(rl.ViewLabel()->text().isEmpty(), false);
      app_->CurrentDatabase()->SetModified(1);
      d.OnCommand(40016);
      QVERIFY(Said("Update|File Saved"));
      services_->answers = {true};
      app_->CurrentDatabase()->SetModified(1);
      d.OnCommand(2);
    });
    list_->OnMainCommand(1);
    QCOMPARE(services_->runs, (std::vector<int>{106}));
    QVERIFY(!app_->CurrentDatabase()->IsLoaded());
    std::string week;
    QVERIFY(app_->Settings().Read("WeekStart", week));
    QVERIFY(app_->Settings().Read("AutoCloseMinutes", week));  // SaveSettings ran
  }

  void inactivityCloseReturnsToTheListSavingOnTheWay() {
    MakeDatabase(Docs() / "Books.pdb", "Books", "");
    app_->Settings().Write("AutoCloseOption", "1");
    app_->Settings().Write("AutoCloseMinutes", "60000");
    app_->Settings().Write("AutoSave", "1");
    list_->Start();
    QCOMPARE(app_->Prefs().autoClosePeriod, 60000);
    Select("Books");
    RecordListDialog* recordList = nullptr;
    services_->Queue(106, [&](HandheldDialog& d) {
      recordList = static_cast<RecordListDialog*>(&d);
      QVERIFY(services_->Running(&d, 10));
      app_->CurrentDatabase()->SetModified(1);
      d.OnCommand(40033);  // Preferences
    });
    services_->Queue(133, [&](HandheldDialog& d) {
      // The parent's timer waits while the child runs; the child's own runs.
      QVERIFY(!services_->Running(recordList, 10));
      QVERIFY(services_->Running(&d, 10));
      QCOMPARE(static_cast<PreferencesDialog&>(d).MinutesEdit()->text(), QString("1"));
      static_cast<PreferencesDialog&>(d).WeekStartList()->setCurrentIndex(1);
      QVERIFY(services_->Fire(&d, 10));
    });
    list_->OnMainCommand(1);
    QCOMPARE(services_->runs, (std::vector<int>{106, 133}));
    QVERIFY(!app_->CurrentDatabase()->IsLoaded());  // closed on the way, saved without asking
    QVERIFY(services_->questions.empty());
    QCOMPARE(app_->Settings().LastFiles()[0], (Docs() / "Books.pdb").string());
    std::string week;
    QVERIFY(app_->Settings().Read("WeekStart", week));
    QCOMPARE(week, std::string("1"));
    QVERIFY(app_->Settings().Read("AutoSave", week));  // SaveSettings on the way out
  }

  void preferencesStoreAndFinish() {
    list_->Start();
    app_->Prefs().autoSavePeriod = 30000;
    app_->ApplyAutoSaveTimer();
    QVERIFY(services_->Running(list_.get(), 1));
    PreferencesDialog prefs(*app_);
    prefs.InitDialog();
    QVERIFY(prefs.AutoSavePeriodBox()->isChecked());
    QCOMPARE(prefs.SecondsEdit()->text(), QString("30"));
    QCOMPARE(prefs.AutoCloseBox()->text(),
             QString("Auto Close All DBs after        ___________ Minute(s)       of no activity"));
    // Seconds "0" turns auto save off and stops timer 1.
    prefs.SecondsEdit()->setText("0");
    prefs.AutoCloseBox()->click();
    QCOMPARE(prefs.AutoCloseBox()->text(), QString("Auto Close All DBs after"));
    struct { int position; const char* minutes; } steps[] = {{1, "1"}, {2, "3"}, {3, "5"}, {4, "10"}, {5, "30"}};
    for (auto s : steps) {
      prefs.OnUpDown(s.position);
      QCOMPARE(prefs.MinutesEdit()->text(), QString(s.minutes));
    }
    prefs.OnCommand(40028);
    QCOMPARE(prefs.Result(), 1);
    QCOMPARE(app_->Prefs().autoSavePeriod, 0);
    QVERIFY(!services_->Running(list_.get(), 1));
    QCOMPARE(app_->Prefs().autoCloseOn, 1);
    QCOMPARE(app_->Prefs().autoClosePeriod, 1800000);
    app_->SaveSettings();
    std::string text;
    QVERIFY(app_->Settings().Read("AutoCloseMinutes", text));
    QCOMPARE(text, std::string("1800000"));
    QVERIFY(app_->Settings().Read("AutoSaveSeconds", text));
    QCOMPARE(text, std::string("0"));

    // Minutes 0 turns the inactivity close off; Finish keeps all but a week start already chosen.
    PreferencesDialog again(*app_);
    again.InitDialog();
    again.MinutesEdit()->setText("0");
    again.AutoSaveBox()->setChecked(true);
    again.WeekStartList()->setCurrentIndex(1);
    again.OnCommand(40035);
    QCOMPARE(again.Result(), 2);
    QCOMPARE(app_->Prefs().autoSaveOn, 0);
    QCOMPARE(app_->Prefs().autoCloseOn, 1);
    QCOMPARE(app_->Prefs().weekStart, 1);
    PreferencesDialog third(*app_);
    third.InitDialog();
    third.MinutesEdit()->setText("0");
    third.OnCommand(40028);
    QCOMPARE(app_->Prefs().autoCloseOn, 0);
  }

  // Checking either period box fills its number box, so that Done keeps the box checked: the seconds
  // with 60, the minutes with those kept from before, else with the up-down's.
  void checkingAPeriodBoxFillsItsNumber() {
    list_->Start();
    const struct {
      int keptPeriod;
      int upDown;
      const char* typed;  // in the minutes box before the click (nullptr: nothing)
      const char* minutes;
      int period;
    } cases[] = {
        {0, 1, nullptr, "1", 60000},
        {0, 4, nullptr, "10", 600000},
        {1200000, 1, nullptr, "20", 1200000},  // turned off before, with its minutes kept
        {0, 1, "7", "7", 420000},              // a number typed before stays
    };
    for (const auto& c : cases) {
      app_->Prefs().autoCloseOn = 0;
      app_->Prefs().autoClosePeriod = c.keptPeriod;
      app_->Prefs().autoSavePeriod = 0;
      PreferencesDialog prefs(*app_);
      prefs.InitDialog();
      QCOMPARE(prefs.MinutesEdit()->text(), QString());
      {
        const QSignalBlocker quiet(prefs.MinutesUpDown());
        prefs.MinutesUpDown()->setValue(c.upDown);
      }
      if (c.typed) prefs.MinutesEdit()->setText(c.typed);
      prefs.AutoSavePeriodBox()->click();
      QCOMPARE(prefs.SecondsEdit()->text(), QString("60"));
      prefs.AutoCloseBox()->click();
      QCOMPARE(prefs.MinutesEdit()->text(), QString(c.minutes));
      prefs.OnCommand(40028);
      QCOMPARE(app_->Prefs().autoCloseOn, 1);
      QCOMPARE(app_->Prefs().autoClosePeriod, c.period);
      QCOMPARE(app_->Prefs().autoSavePeriod, 60000);
    }
  }

  void calendarAndAboutEndAsTheirTimersSay() {
    app_->Prefs().autoCloseOn = 1;
    app_->Prefs().autoClosePeriod = 60000;
    app_->State().CalendarDate = QDate(2024, 2, 29);
    CalendarDialog calendar(*app_);
    calendar.InitDialog();
    QCOMPARE(calendar.Calendar()->selectedDate(), QDate(2024, 2, 29));
    calendar.Calendar()->setSelectedDate(QDate(2024, 3, 5));
    QVERIFY(services_->Fire(&calendar, 10));
    QCOMPARE(calendar.Result(), 10);
    QCOMPARE(app_->State().CalendarDate, QDate(2024, 3, 5));  // the date on screen comes back
    AboutDialog about(*app_);
    about.InitDialog();
    QVERIFY(services_->Fire(&about, 10));
    QCOMPARE(about.Result(), 1);
  }

  void autoSaveAndExitNeverWriteAnEncipheredDatabaseInClear() {
    MakeDatabase(Docs() / "Vault.pdb", "Vault", "", "", "key");
    const std::string path = (Docs() / "Vault.pdb").string();
    app_->Prefs().autoEncryptionOn = 0;
    services_->Queue(112, TypePassword("key"));
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    CorvalinPDB* db = app_->CurrentDatabase();
    QVERIFY(!HasEncryptionFlag(*db));
    const std::string plain = FirstFieldText(*db);
    QVERIFY(!plain.empty());
    db->SetModified(1);
    // Timer 1 while a dialog is open: no kept password, so nothing is written.
    list_->Start();
    app_->Prefs().autoSavePeriod = 1000;
    app_->ApplyAutoSaveTimer();
    const auto before = fs::last_write_time(path);
    services_->Queue(104, [&](HandheldDialog&) { QVERIFY(services_->Fire(list_.get(), 1)); });
    AboutDialog about(*app_);
    app_->RunModalDialog(list_.get(), about, true);
    QCOMPARE(fs::last_write_time(path), before);

    // Exit enciphers first (the password asked for), and the file reads enciphered.
    services_->Queue(112, TypePassword("key"));
    QCOMPARE(app_->CloseAllDatabases(true), 1);
    CorvalinPDB check;
    QVERIFY(OpenPath(check, path.c_str(), 0).ok);
    QVERIFY(HasEncryptionFlag(check));
    QVERIFY(FirstFieldText(check) != plain);

    // With Auto Encryption the kept password serves timer 1: the file is written enciphered and the
    // records stay readable in memory.
    app_->Prefs().autoEncryptionOn = 1;
    services_->Queue(112, TypePassword("key"));
    QCOMPARE(app_->OpenDatabaseFile(path), 1);
    QCOMPARE(std::string(app_->State().SlotEncryptionPasswords[0]), std::string("key"));
    db->SetModified(1);
    services_->Queue(104, [&](HandheldDialog&) { QVERIFY(services_->Fire(list_.get(), 1)); });
    AboutDialog about2(*app_);
    app_->RunModalDialog(list_.get(), about2, true);
    QCOMPARE(FirstFieldText(*db), plain);
    QVERIFY(!db->IsModified());
    CorvalinPDB check2;
    QVERIFY(OpenPath(check2, path.c_str(), 0).ok);
    QVERIFY(HasEncryptionFlag(check2));
    QVERIFY(FirstFieldText(check2) != plain);
  }

  void sortDialogListsSortableFieldsAndStoresKeys() {
    MakeDatabase(Docs() / "Books.pdb", "Books", "");
    QCOMPARE(app_->OpenDatabaseFile((Docs() / "Books.pdb").string()), 1);
    CorvalinPDB* db = app_->CurrentDatabase();
    db->Layout().SetFieldType(0, kFieldImage);  // an Image field before the others is not offered
    EditLayout(db, [&](auto& layout) {
      layout.sortKeys[0] = {1, 0};
      layout.sortKeys[1] = {255, 1};
    });
    SortDialog sort(*app_);
    sort.InitDialog();
    QCOMPARE(sort.FieldList(0)->itemText(0), QString("No Field"));
    QCOMPARE(sort.FieldList(0)->itemText(1), QString("Group"));
    QCOMPARE(sort.FieldList(0)->currentIndex(), 1);
    QCOMPARE(sort.DirectionList(0)->currentText(), QString("Reverse"));
    QCOMPARE(sort.FieldList(1)->currentIndex(), 0);
    QCOMPARE(sort.DirectionList(1)->currentText(), QString("Forward"));
    sort.FieldList(0)->setCurrentIndex(2);  // Visits
    sort.DirectionList(0)->setCurrentIndex(0);
    sort.FieldList(1)->setCurrentIndex(0);
    sort.OnCommand(1);
    QCOMPARE(sort.Result(), 1);
    QCOMPARE(int(db->GetInfo().sortKeys[0].field), 2);
    QCOMPARE(int(db->GetInfo().sortKeys[0].direction), 1);
    QCOMPARE(int(db->GetInfo().sortKeys[1].field), 255);
    // A field that may not be a key keeps the dialog open after the engine's message.
    EditLayout(db, [&](auto& layout) { layout.fields[3].encrypted = 1; });
    SortDialog refused(*app_);
    refused.InitDialog();
    refused.FieldList(0)->setCurrentIndex(3);  // Balance, enciphered
    refused.OnCommand(1);
    QVERIFY(!refused.Ended());
    QVERIFY(!services_->messages.empty());
    refused.OnCommand(2);
    QCOMPARE(int(db->GetInfo().sortKeys[0].field), 2);
  }

  void searchDialogAndFindInTheRecordList() {
    MakeDatabase(Docs() / "Books.pdb", "Books", "");
    list_->Start();
    Select("Books");
    services_->Queue(106, [this](HandheldDialog& d) {
      auto& rl = static_cast<RecordListDialog&>(d);
      CorvalinPDB* db = app_->CurrentDatabase();
      db->Layout().SetSearchField(255);
      services_->Queue(118, [](HandheldDialog& s) {
        auto& search = static_cast<SearchDialog&>(s);
        QCOMPARE(search.Bar()->LeftButton()->text(), QString("Find"));
        QCOMPARE(search.FieldList()->currentIndex(), 0);
        QCOMPARE(search.FieldList()->itemText(0), QString("All Fields"));
        QCOMPARE(search.FieldList()->count(), 101);
        QCOMPARE(search.TextEdit()->maxLength(), 34);
        search.TextEdit()->setText("horvat");
        search.FieldList()->setCurrentIndex(1);  // field 0, Name
        s.OnCommand(40029);
      });
      rl.OnCommand(40017);
      QCOMPARE(int(db->GetInfo().searchField), 0);
      QCOMPARE(QString(db->GetInfo().searchText), QString("horvat"));
      const int found = app_->State().CurrentRecord;
      char name[64] = {};
      GetFieldText(*db, found, 0, name, sizeof name, 0);
      QCOMPARE(QString(name), QString("Mila Horvat"));
      QCOMPARE(rl.List()->currentIndex().row(), int(FilterTablePosition(*db, found)));
      // Find Again from the next record finds nothing and leaves the selection.
      rl.OnCommand(40018);
      QCOMPARE(app_->State().CurrentRecord, found + 0);
      // Type-ahead: each key narrows; an unmatched key is dropped at once.
      rl.TypeAheadFind(Qt::Key_T, "t");
      QCOMPARE(QString::fromStdString(app_->State().TypeAheadText), QString("t"));
      GetFieldText(*db, app_->State().CurrentRecord, 0, name, sizeof name, 0);
      QCOMPARE(QString(name), QString("Tomas Varga"));
      rl.TypeAheadFind(Qt::Key_Z, "z");
      QCOMPARE(QString::fromStdString(app_->State().TypeAheadText), QString("t"));
      rl.TypeAheadFind(Qt::Key_Backspace, "");
      QCOMPARE(QString::fromStdString(app_->State().TypeAheadText), QString(""));
      // A sort keeps the chosen record chosen wherever it goes, not the row it stood in.
      auto chosenName = [&] {
        const FilterTable* table = app_->CurrentFilterTable();
        const int row = rl.List()->currentIndex().row();
        char text[64] = {};
        if (table && row >= 0 && row < static_cast<int>(table->Count()))
          GetFieldText(*db, table->entries[row], 0, text, sizeof text, 0);
        return QString(text);
      };
      rl.TypeAheadFind(Qt::Key_T, "t");
      const int rowBefore = rl.List()->currentIndex().row();
      QCOMPARE(chosenName(), QString("Tomas Varga"));
      for (int direction : {1, 0}) {
        services_->Queue(114, [direction](HandheldDialog& s) {
          auto& sort = static_cast<SortDialog&>(s);
          sort.FieldList(0)->setCurrentIndex(1);  // Name
          sort.DirectionList(0)->setCurrentIndex(direction);
          s.OnCommand(1);
        });
        rl.OnCommand(40019);
        QCOMPARE(chosenName(), QString("Tomas Varga"));
        if (direction == 1) QVERIFY(rl.List()->currentIndex().row() != rowBefore);
      }
      // The Views popup gives a database its views (the sample has "By Name").
      rl.FillViewsMenu();
      QCOMPARE(rl.ViewsMenu()->actions().first()->text(), QString("Edit Views "));
      QVERIFY(rl.ViewsMenu()->actions().size() >= 2);
      // Delete within the filter after the question; No deletes nothing.
      const uint32_t before = db->GetRecordCount();
      services_->answers = {false};
      rl.OnCommand(40014);
      QCOMPARE(db->GetRecordCount(), before);
      QCOMPARE(services_->questions.back(),
               QString("Delete?|Records deletion is an irreversible operation, still continue?\n\n%1 of the %1 records "
                       "are deleted.")
                   .arg(before));
      QVERIFY(services_->defaults.back() == QuestionDefault::No);
      services_->answers = {true};
      rl.OnCommand(40004);
      QCOMPARE(db->GetRecordCount(), 0u);
      QCOMPARE(rl.Model()->rowCount(), 0);
      // A child's inactivity close ends the list too.
      app_->Prefs().autoCloseOn = 1;
      app_->Prefs().autoClosePeriod = 60000;
      app_->Prefs().autoSaveOn = 1;
      services_->Queue(114, [this](HandheldDialog& sd) { QVERIFY(services_->Fire(&sd, 10)); });
      rl.OnCommand(40019);
      QCOMPARE(d.Result(), 10);
    });
    list_->OnMainCommand(1);
    QVERIFY(!app_->CurrentDatabase()->IsLoaded());
  }

  void fieldReportsByFieldType() {
    // Integer, Float, Check-Box, Date and Time values of four records.
    struct Row {
      int32_t integer;
      const char* number;
      uint8_t check;
      int month, day, year;
      int hour, minute;
    } rows[] = {{3000000, "2.50", 1, 1, 10, 2020, 23, 0},
                {-5, "-1.25", 0, 3, 1, 2020, 2, 0},
                {2, "10", 1, 1, 1, 2020, 0, 30},
                {1, "0", 1, 0, 0, 0, 0, 0}};
    CorvalinPDB db;
    const int types[] = {kFieldInteger, kFieldFloat, kFieldCheckBox, kFieldDate, kFieldTime};
    const char* names[] = {"Count", "Price", "Done", "Day", "At"};
    for (int j = 0; j < 5; ++j) {
      db.Layout().SetFieldType(j, types[j]);
      EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", names[j]); });
    }
    db.Layout().SetFieldLength(1, 2);
    std::vector<uint8_t> buffer(db.FullRecordSize());
    for (const Row& r : rows) {
      InitRecordBuffer(buffer.data(), db, db.FullRecordSize());
      uint8_t four[4];
      EncodeLE32(four, static_cast<uint32_t>(r.integer));
      SetFieldValue(0, four, buffer.data(), db);
      SetFieldValue(1, r.number, buffer.data(), db);
      SetFieldValue(2, &r.check, buffer.data(), db);
      EncodeLE32(four, r.year ? static_cast<uint32_t>(DayNumber(r.month, r.day, r.year)) : 0u);
      SetFieldValue(3, four, buffer.data(), db);
      PackTime(r.hour, r.minute, 0, four);
      SetFieldValue(4, four, buffer.data(), db);
      AddRecordAsStored(db, buffer.data(), 1);  // "10" and "0" as a file of another program holds them
    }
    db.SetName("Report");
    const fs::path path = Docs() / "Report.pdb";
    fs::create_directories(Docs());
    db.SetFilePath(path.c_str());
    db.SetModified(1);
    QVERIFY(db.Save().ok);
    QCOMPARE(app_->OpenDatabaseFile(path.string()), 1);
    CorvalinPDB* open = app_->CurrentDatabase();
    open->ReCheckFlags(1);
    const std::string integer = ComputeReport(*open, 0);
    QCOMPARE(QString::fromStdString(integer),
             QString("Report for Count\r\nNumber of Entries:\r\n\t4\r\nMinimum Value:\r\n\t-5\r\n"
                     "Maximum Value:\r\n\t3000000\r\nSum:\r\n\t\t2999998\r\nMinimum Total:\r\n\t2999995\r\n"
                     "Maximum Total:\r\n\t3000000\r\nAverage:\r\n\t\t750000"));
    const QString number = QString::fromStdString(ComputeReport(*open, 1));
    QVERIFY(number.contains("Minimum Value:\r\n\t-1.25\r\n"));
    QVERIFY(number.contains("Sum:\r\n\t11.25\r\n"));
    QVERIFY(number.endsWith("Average:\r\n\t2.81"));
    const QString check = QString::fromStdString(ComputeReport(*open, 2));
    QVERIFY(check.contains("Items Checked:\r\n\t3\r\nItems Not-Checked:\r\n\t1\r\n"));
    QVERIFY(check.contains("Percentage Checked:\r\n\t75.00\r\nPercentage Not-Checked:\r\n\t25.00\r\n"));
    const QString date = QString::fromStdString(ComputeReport(*open, 3));
    QVERIFY(date.contains("Number of Entries:\r\n\t4\r\n"));
    QVERIFY2(date.endsWith("Days Spanned:\r\n\t60"), qPrintable(date));
    const QString time = QString::fromStdString(ComputeReport(*open, 4));
    QVERIFY2(time.contains("Total Time:\r\n\t1 Day(s), "), qPrintable(time));
    // A filter that passes nothing reports 0 throughout.
    open->Layout().EnableFilterRow(0, 1);
    EditLayout(open, [&](auto& layout) {
      layout.filterRows[0].field = 0;
      layout.filterRows[0].low = 10;
      layout.filterRows[0].high = 20;
    });
    open->CreateFilterTable();
    const QString none = QString::fromStdString(ComputeReport(*open, 0));
    QVERIFY2(none.contains("Number of Entries:\r\n\t0\r\nMinimum Value:\r\n\t0\r\nMaximum Value:\r\n\t0\r\n"),
             qPrintable(none));
    QVERIFY(none.endsWith("Average:\r\n\t\t0"));
    // Two values 1 and 2 average 2 (twice the remainder reaches the count).
    EditLayout(open, [&](auto& layout) {
      layout.filterRows[0].low = 1;
      layout.filterRows[0].high = 2;
    });
    open->CreateFilterTable();
    QVERIFY(QString::fromStdString(ComputeReport(*open, 0)).endsWith("Average:\r\n\t\t2"));
    // The choosing dialog lists the reportable fields only, and says so when none is chosen.
    RunReportDialog choose(*app_);
    choose.InitDialog();
    QCOMPARE(choose.FieldList()->count(), 5);
    choose.FieldList()->setCurrentRow(-1);
    choose.OnCommand(1);
    QVERIFY(!choose.Ended());
    QVERIFY(Said("ERROR|You must first select a field to run the report on!"));
    choose.FieldList()->setCurrentRow(3);
    choose.OnCommand(1);
    QCOMPARE(app_->State().ReportField, 3);
  }

  // A screen shown on the phone takes the keys where its dialog put the focus: the record list's
  // grid (so that Return opens the record right away), else its first control.
  void phoneScreenKeepsTheFocusTheDialogChose() {
    struct TwoEdits : HandheldDialog {
      explicit TwoEdits(bool focusSecond) : HandheldDialog(999, "Two"), focusSecond_(focusSecond) {
        auto* layout = new QVBoxLayout(Body());
        first = new QLineEdit(Body());
        second = new QLineEdit(Body());
        layout->addWidget(first);
        layout->addWidget(second);
      }
      void InitDialog() override {
        if (focusSecond_) second->setFocus();
      }
      void OnCommand(int command) override { EndDialog(command); }
      QLineEdit* first;
      QLineEdit* second;
      bool focusSecond_;
    };
    MakeDatabase(Docs() / "Books.pdb", "Books", "");
    PhoneScreen phone(QSize(240, 320));
    phone.SetMainScreen(new QWidget, new SoftKeyBar);
    phone.show();
    struct Case {
      const char* name;
      std::function<std::unique_ptr<HandheldDialog>()> make;
      std::function<QWidget*(HandheldDialog&)> expected;
    };
    const Case cases[] = {
        {"dialog focuses a later control", [] { return std::make_unique<TwoEdits>(true); },
         [](HandheldDialog& d) -> QWidget* { return static_cast<TwoEdits&>(d).second; }},
        {"dialog focuses nothing", [] { return std::make_unique<TwoEdits>(false); },
         [](HandheldDialog& d) -> QWidget* { return static_cast<TwoEdits&>(d).first; }},
        {"record list",
         [this] {
           auto rl = std::make_unique<RecordListDialog>(*app_);
           rl->SetPath((Docs() / "Books.pdb").string());
           return std::unique_ptr<HandheldDialog>(std::move(rl));
         },
         [](HandheldDialog& d) -> QWidget* { return static_cast<RecordListDialog&>(d).List(); }},
    };
    for (const Case& c : cases) {
      std::unique_ptr<HandheldDialog> dialog = c.make();
      QWidget* focused = nullptr;
      QTimer::singleShot(0, dialog.get(), [&] {
        focused = dialog->focusWidget();
        dialog->EndDialog(2);
      });
      phone.Run(*dialog);
      QVERIFY2(focused == c.expected(*dialog), c.name);
    }
  }

  void recordListDrawsEachCellAsTheDeviceDoes() {
    // Name (Text), Link To (Relationship: never drawn), Done (Check-Box), Count (Integer).
    const fs::path path = Docs() / "Cells.pdb";
    MakeDatabase(path, "Cells",
                 {{0, kFieldText, "Name"}, {1, kFieldRelationship, "Link To"}, {2, kFieldCheckBox, "Done"},
                  {3, kFieldInteger, "Count"}},
                 {{"Ada\nsecond line", "0", "1", "7"},
                  {"Bartholomew Fitzwilliam", "0", "0", "12"},
                  {"", "0", "1", "0"}});
    RecordListDialog list(*app_);
    list.resize(240, 300);
    list.SetPath(path.string());
    list.InitDialog();
    RecordListModel& model = *list.Model();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 4);

    struct Case {
      int row, column;
      ListCellKind kind;
      QString text;
      bool checked;
    };
    const Case cases[] = {
        {0, 0, ListCellKind::kText, "Ada", false},  // the first line only
        {1, 0, ListCellKind::kText, "Bartholomew Fitzwilliam", false},
        {2, 0, ListCellKind::kText, "", false},
        {0, 1, ListCellKind::kEmpty, "", false},  // Relationship
        {0, 2, ListCellKind::kCheckBox, "", true},
        {1, 2, ListCellKind::kCheckBox, "", false},
        {1, 3, ListCellKind::kText, "12", false},
        {3, 0, ListCellKind::kEmpty, "", false},  // past the last row
        {0, 4, ListCellKind::kEmpty, "", false},  // past the last column
    };
    for (const Case& c : cases) {
      QString text;
      bool checked = false;
      const ListCellKind kind = model.Cell(c.row, c.column, &text, &checked);
      const QByteArray where = QByteArray::number(c.row) + "," + QByteArray::number(c.column);
      QVERIFY2(kind == c.kind, where);
      QVERIFY2(text == c.text, where);
      QVERIFY2(checked == c.checked, where);
    }
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QString("Ada"));
    QCOMPARE(model.data(model.index(0, 2), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.data(model.index(1, 2), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // While a linked slot closes the rows are not read.
    app_->State().RecordListDirty = 0;
    QCOMPARE(model.Cell(0, 0, nullptr, nullptr), ListCellKind::kEmpty);
    app_->State().RecordListDirty = 1;
    // A filter table shorter than the rows the list was built with (records deleted under it).
    app_->CurrentFilterTable()->Count() = 1;
    QCOMPARE(model.Cell(1, 0, nullptr, nullptr), ListCellKind::kEmpty);
    app_->CurrentDatabase()->CreateFilterTable();

    list.SelectRecordRow(2);
    const QImage image = list.List()->viewport()->grab().toImage();
    RecordListView* view = list.List();
    auto cell = [&](int row, int column) { return view->visualRect(model.index(row, column)); };
    auto colour = [&](const QPoint& p) { return image.pixelColor(p).rgb() & 0xFFFFFF; };
    // Row colours: grey and white by turns from row 0, the selection blue; the empty Relationship
    // cells show nothing but them, in full.
    const QRgb rows[] = {0xE0E0E0, 0xFFFFFF, 0x40BCFF};
    for (int row = 0; row < 3; ++row) {
      const QRect r = cell(row, 1);
      for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
          QVERIFY2(colour(QPoint(x, y)) == rows[row], QByteArray::number(row));
    }
    // The long name is drawn up to its cell's inner edge and cut there.
    const QRect name = cell(1, 0);
    bool inked = false;
    for (int x = name.right() - 10; x < name.right(); ++x)
      for (int y = name.top(); y <= name.bottom(); ++y) inked = inked || colour(QPoint(x, y)) != 0xFFFFFF;
    QVERIFY(inked);
    for (int y = name.top(); y <= name.bottom(); ++y) QCOMPARE(colour(QPoint(name.right(), y)), QRgb(0xFFFFFF));
    // Text starts at the top of its cell: ink in its upper half.
    bool high = false;
    for (int x = name.left(); x < name.left() + 20; ++x)
      for (int y = name.top(); y < name.center().y(); ++y) high = high || colour(QPoint(x, y)) != 0xFFFFFF;
    QVERIFY(high);
    // Check-Box pictures at the top left, one dot in: a frame, ticked or empty inside.
    const QPoint ticked = cell(0, 2).topLeft() + QPoint(1, 0);
    const QPoint empty = cell(1, 2).topLeft() + QPoint(1, 0);
    QCOMPARE(colour(ticked), colour(empty));
    QVERIFY(colour(ticked) != 0xE0E0E0 && colour(ticked) != 0xFFFFFF);
    QCOMPARE(colour(empty + QPoint(12, 12)), colour(empty));
    QCOMPARE(colour(cell(0, 2).topLeft()), QRgb(0xE0E0E0));
    int tickInk = 0, emptyInk = 0;
    for (int x = 2; x < 11; ++x)
      for (int y = 2; y < 11; ++y) {
        tickInk += qGray(colour(ticked + QPoint(x, y))) < 0x80;
        emptyInk += qGray(colour(empty + QPoint(x, y))) < 0x80;
      }
    QVERIFY(tickInk > 5);
    QCOMPARE(emptyInk, 0);
  }

  void recordListMovesTapsAndScrollsByWholeRows() {
    // 40 records of five columns, more than a page and wider than the screen.
    const fs::path path = Docs() / "Rows.pdb";
    std::vector<std::vector<std::string>> records;
    for (int k = 0; k < 40; ++k) {
      const std::string n = std::to_string(k);
      records.push_back({"name " + n, n, "city " + n, "street " + n, "note " + n});
    }
    MakeDatabase(path, "Rows",
                 {{0, kFieldText, "Name"}, {1, kFieldInteger, "Count"}, {2, kFieldText, "City"},
                  {3, kFieldText, "Street"}, {4, kFieldText, "Note"}},
                 records);
    RecordListDialog list(*app_);
    list.resize(240, 300);
    list.SetPath(path.string());
    list.InitDialog();
    list.show();  // a hidden view does not scroll to its current row
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    RecordListView* view = list.List();
    RecordListModel& model = *list.Model();
    QCOMPARE(model.rowCount(), 40);
    // The layout's column widths, scaled to the screen.
    for (int c = 0; c < model.columnCount(); ++c) QCOMPARE(view->columnWidth(c), std::max(8, model.ColumnWidth(c)));
    const int page = view->viewport()->height() / view->RowHeight();
    QVERIFY(page > 2 && page < 40);
    auto inView = [&](int row) {
      const QRect r = view->visualRect(model.index(row, 0));
      return r.top() >= 0 && r.bottom() <= view->viewport()->rect().bottom();
    };

    struct Case {
      int from;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      int to;
    };
    const Case cases[] = {
        {0, Qt::Key_Down, {}, 1},
        {0, Qt::Key_Up, {}, 0},
        {39, Qt::Key_Down, {}, 39},
        {0, Qt::Key_PageDown, {}, page},
        {36, Qt::Key_PageDown, {}, 39},
        {20, Qt::Key_PageUp, {}, 20 - page},
        {2, Qt::Key_PageUp, {}, 0},
        {20, Qt::Key_Home, {}, 0},  // the first and the last record (not the first or last column)
        {5, Qt::Key_End, {}, 39},
        {20, Qt::Key_Home, Qt::ControlModifier, 0},
        {5, Qt::Key_End, Qt::ControlModifier, 39},
    };
    for (const Case& c : cases) {
      list.SelectRecordRow(c.from);
      QVERIFY(inView(c.from));
      QTest::keyClick(view, c.key, c.modifiers);
      const QByteArray what = QByteArray::number(c.from) + " key " + QByteArray::number(c.key, 16);
      QVERIFY2(view->currentIndex().row() == c.to, what);
      const QModelIndexList selected = view->selectionModel()->selectedRows();
      QVERIFY2(selected.size() == 1 && selected.first().row() == c.to, what);
      QVERIFY2(inView(c.to), what);  // scrolled by whole rows to show it
    }

    // At the end the last row is wholly in view at the bottom, and the cells are where the view says.
    list.SelectRecordRow(39);
    QVERIFY(inView(39));
    QCOMPARE(view->rowAt(0), 39 - page + 1);
    QCOMPARE(view->rowAt(view->visualRect(model.index(39, 0)).bottom() + 1), -1);
    QCOMPARE(view->rowAt(view->visualRect(model.index(39, 0)).center().y()), 39);
    for (int row : {39 - page + 1, 39})
      for (int column = 0; column < 2; ++column) {
        const QModelIndex cell = model.index(row, column);
        QCOMPARE(view->indexAt(view->visualRect(cell).center()), cell);
      }

    // A tap selects the row under it; a double tap opens it (the list's command 1).
    const QModelIndex tapped = model.index(39 - 2, 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(tapped).center());
    QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), 37);
    QSignalSpy activated(view, &QAbstractItemView::activated);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(tapped).center());
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.first().first().value<QModelIndex>().row(), 37);

    // Scrolled right by whole columns, the header follows the cells.
    QVERIFY(view->horizontalScrollBar()->maximum() > 0);
    view->horizontalScrollBar()->setValue(1);
    QCOMPARE(view->visualRect(model.index(0, 1)).left(), 0);
    QCOMPARE(view->horizontalHeader()->sectionViewportPosition(1), 0);
    QCOMPARE(view->columnAt(1), 1);
    // Selecting a row shows its first column again.
    list.SelectRecordRow(3);
    QCOMPARE(view->horizontalScrollBar()->value(), 0);
  }

  void aSecondStartHandsItsCommandLineOver() {
    const QString folder = QString::fromStdString((scratch_ / "run").string());
    SingleInstance first(folder);
    QString received;
    first.onCommandLine = [&](const QString& line) { received = line; };
    QCOMPARE(first.Activate("one"), SingleInstance::Outcome::First);
    SingleInstance second(folder);
    QCOMPARE(second.Activate("AppRunToHandleNotification 42", 1), SingleInstance::Outcome::Forwarded);
    QTRY_COMPARE_WITH_TIMEOUT(received, QString("AppRunToHandleNotification 42"), kHangMs);
  }
};

CORVALIN_QTEST_SET(HandheldAppTest, "handheld_app_test")
#include "handheld_app_test.moc"
#include "database_messages.h"
