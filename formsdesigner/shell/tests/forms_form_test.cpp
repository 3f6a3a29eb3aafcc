// The forms designer's main window over databases written by the engine into a scratch folder, every
// outside interaction answered by script: the command line, opening (with its failures), the new-form
// records on file byte for byte, copies here and into another database, the window limit, deleting with
// the windows following their forms, saving (also when the folder cannot be written), the close
// question, the View toggles, help and about, the registry values, and the start by the desktop's
// Database Properties > Forms of the real program.
#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QMdiArea>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "destroying_actions.h"
#include "hostile_files.h"
#include "about_box.h"
#include "corvalin_pdb.h"
#include "database_handle.h"
#include "database_messages.h"
#include "faulty_file_system.h"
#include "designer_engine_scope.h"
#include "designer_host.h"
#include "forms_form.h"
#include "handheld_user_dialogs.h"
#include "handheld_users.h"
#include "pdb_file.h"
#include "registry_store.h"
#include "sample_database.h"
#include "scripted_services.h"

// The forms file's slot table shares its name with Qt's keyword macro.
#undef slots
#include "forms_file.h"

using namespace corvalin;
using namespace corvalin::designer;

namespace {

const QString kCloseQuestion =
    QStringLiteral("Changes have been made to these forms.  Would you like to first save these changes?");
// Form > Delete on a new form: the question names it and how many items go with it.
const QString kDeleteForm = QStringLiteral(
    "Are you sure you want to delete this entire form?\n\n\"New Form\", with its 0 items, is removed from the forms "
    "file.");
const QString kLimit = QStringLiteral(
    "You have reached the maximum number of forms that can be open at once.  Please close a few more forms and try "
    "again.");

// One run of the designer: scripted services, placeholder tool windows and dialogs, the main window.
struct Designer {
  explicit Designer(const QStringList& parameters = {}) {
    d.paths.programPath = QStringLiteral("/opt/corvalin/bin/CVForms");
    Start(parameters);
  }
  ~Designer() { main.reset(); }
  void Start(const QStringList& parameters) {
    main.reset();
    main = std::make_unique<TFormsForm>(d.services, tools, dialogs, parameters);
  }
  // A sample database (header name "Sample Contacts") at name in folder (made when missing).
  QString Database(const QString& name, const QString& folder = QString()) {
    const QString dir = folder.isEmpty() ? d.dir.path() : folder;
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    if (!CreateSampleDatabase(QFile::encodeName(path).constData())) qFatal("no sample database");
    return path;
  }
  // Every save runs the install dialog; it is closed without installing.
  void ExpectInstall(QString* pending = nullptr, QString* user = nullptr) {
    d.dialogs.Expect(QStringLiteral("InstallForm"), [pending, user](QDialog& dialog) {
      auto& install = static_cast<TInstallForm&>(dialog);
      if (pending) *pending = install.PendingFiles[0];
      if (user) *user = install.PreselectUser;
      dialog.setResult(kModalCancel);
    });
  }
  FormPDB& Forms() { return *main->Program().forms; }
  bool Enabled(const char* action) { return main->Action(QString::fromLatin1(action))->isEnabled(); }
  QString Text(const char* action) { return main->Action(QString::fromLatin1(action))->text(); }
  QString Status() { return main->StatusPanel(0)->text(); }
  int Windows() { return static_cast<int>(main->Program().windows.size()); }

  ScriptedDesktop d;
  DesignerEngineHost host;
  DesignerEngineScope engine{&host};
  PlaceholderToolWindows tools;
  PlaceholderDialogs dialogs;
  std::unique_ptr<TFormsForm> main;
};

std::string RegistryText(const char* key, const char* name) {
  std::string value;
  RegistryStore().ReadString(key, name, value);
  return value;
}

// The bytes of a form record as written: the 198-byte header and the 224-byte extension of a form
// without items, laid out field by field.
QByteArray FormBytes(uint16_t id, bool start, const char* name) {
  QByteArray b(422, '\0');
  auto put = [&b](int at, uint8_t v) { b[at] = static_cast<char>(v); };
  put(0, 1);
  put(1, start);
  put(2, start);
  put(3, 0);
  for (int i = 4; i < 8; ++i) put(i, 1);
  std::memcpy(b.data() + 8, name, std::strlen(name));
  put(40, id >> 8);
  put(41, id & 0xFF);
  put(43, start);  // Pocket PC new
  put(44, 0);      // title mode 1 (big-endian word)
  put(45, 1);
  put(184, 0xFF);
  put(185, 0xFF);
  put(186, 255);
  put(187, 255);
  put(188, 255);
  put(189, start);  // Pocket PC edit
  put(191, 160);    // width
  put(193, 160);    // height
  put(194, start);  // desktop new
  put(195, start);  // desktop edit
  put(198, 4);
  put(199, 0);
  put(200, start);  // Smartphone new
  put(201, start);  // Smartphone edit
  std::memcpy(b.data() + 202, "1.5", 3);
  std::memcpy(b.data() + 207, "1", 1);
  std::memcpy(b.data() + 212, "1.5", 3);
  std::memcpy(b.data() + 217, "2", 1);
  return b;
}

QByteArray RecordOnFile(const QString& path, int i, int count) {
  uint32_t length = 0;
  std::unique_ptr<uint8_t[]> raw = ReadRawRecord(QFile::encodeName(path).constData(), i, &length, count);
  return raw ? QByteArray(reinterpret_cast<const char*>(raw.get()), static_cast<int>(length)) : QByteArray();
}

}  // namespace

class FormsFormTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void commandLine();
  void registryValues();
  void openFailures();
  void oddDatabasesWarnAsEveryProgram();
  void hostileDatabases();
  void openThroughFileDialog();
  void newFormsOnFile();
  void copies();
  void windowLimit();
  void deleteKeepsWindowsInStep();
  void damagedFormsFile();
  void unusableFormsFile();
  void namesWithSeparators();
  void failedSaveKeepsEverything();
  void closeQuestion();
  void savingOverAnotherProgramsFormsAsks();
  void commandStateAndPalette();
  void viewToggles();
  void helpAndAbout();
  void everyActionHasARowOfTheInventory();
  void installPreselectsOwner();
};

void FormsFormTest::commandLine() {
  Designer probe;
  const QString db = probe.Database(QStringLiteral("Contacts.PDB"));
  const QString lower = probe.Database(QStringLiteral("lower.pdb"));
  const QString noExtension = probe.Database(QStringLiteral("Contacts"));
  const struct {
    QStringList parameters;
    bool opened;
  } cases[] = {
      {{db}, true},
      {{lower}, true},
      {{db, lower}, false},
      {{noExtension}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    Designer run(c.parameters);
    QCOMPARE(run.main->windowTitle(), QStringLiteral("Corvalin Forms"));
    QCOMPARE(run.main->OpenFromCommandLine(), c.opened ? 1 : 0);
    QCOMPARE(run.main->windowTitle(),
             c.opened ? QStringLiteral("Corvalin Forms Desktop - Sample Contacts") : QStringLiteral("Corvalin Forms"));
    QCOMPARE(run.Status(), c.opened ? QStringLiteral("Forms Opened OK") : QString());
    QCOMPARE(run.Forms().IsLoaded(), c.opened ? 1 : 0);
    run.d.Verify();
  }
  // ".pdb" anywhere in the one parameter counts; a missing file is then named as missing.
  Designer missing({QStringLiteral("/nowhere/old.PDB.bak")});
  missing.d.messages.Expect(QStringLiteral("The database /nowhere/old.PDB.bak does not exist."), QStringLiteral("Error"));
  QCOMPARE(missing.main->OpenFromCommandLine(), 1);
  QCOMPARE(missing.Status(), QStringLiteral("Error Reading File"));
  missing.d.Verify();
  // The first show opens it once; later shows do nothing.
  Designer shown({db});
  shown.main->FormShow();
  QCOMPARE(shown.Forms().IsLoaded(), 1);
  shown.main->CloseDatabase();
  shown.main->FormShow();
  QCOMPARE(shown.Forms().IsLoaded(), 0);
}

void FormsFormTest::registryValues() {
  Designer run;
  QCOMPARE(RegistryText(kFormsRegistryKey, "FormsCurrentPath"), std::string("/opt/corvalin/bin/CVForms"));
  QCOMPARE(run.main->Program().shared.prefs.remindOnInstall, true);
  QCOMPARE(run.main->Program().grid.showGridLines, true);
  QCOMPARE(run.main->Program().grid.gridSize, 5);
  QCOMPARE(run.main->Program().grid.snapToGrid, false);
  QCOMPARE(run.main->Program().designScale, 2.0f);
  QCOMPARE(run.main->Program().shared.selectedFileRow, -1);

  RegistryStore store;
  const struct {
    const char* remind;
    const char* show;
    const char* size;
    const char* snap;
    bool remindValue, showValue;
    int sizeValue;
    bool snapValue;
  } cases[] = {
      {"0", "0", "12", "1", false, false, 12, true},
      {"", "", "", "", true, true, 5, false},     // empty counts as missing
      {"7x", "abc", "8 px", "2", true, false, 8, true},  // a leading number; no digits gives 0
  };
  for (const auto& c : cases) {
    store.WriteString(kFormsRegistryKey, "FormsRemindOnInstall", c.remind);
    store.WriteString(kFormsGridRegistryKey, "ShowGridLines", c.show);
    store.WriteString(kFormsGridRegistryKey, "GridSize", c.size);
    store.WriteString(kFormsGridRegistryKey, "SnapToGrid", c.snap);
    run.Start({});
    QCOMPARE(run.main->Program().shared.prefs.remindOnInstall, c.remindValue);
    QCOMPARE(run.main->Program().grid.showGridLines, c.showValue);
    QCOMPARE(run.main->Program().grid.gridSize, c.sizeValue);
    QCOMPARE(run.main->Program().grid.snapToGrid, c.snapValue);
  }
  // Closing writes the reminder flag as "%d" and where the tool windows stand; after a run with a
  // database, the program's keys hold exactly the values it writes.
  store.DeleteKey(kFormsGridRegistryKey);
  store.WriteString(kFormsRegistryKey, "FormsRemindOnInstall", "0");
  run.Start({run.Database(QStringLiteral("Shop.PDB"))});
  run.main->FormShow();
  QVERIFY(run.main->close());
  QCOMPARE(RegistryText(kFormsRegistryKey, "FormsRemindOnInstall"), std::string("0"));
  std::vector<std::string> names = store.ValueNames(kFormsRegistryKey);
  std::sort(names.begin(), names.end());
  QCOMPARE(names, (std::vector<std::string>{"FormsCurrentPath", "FormsRemindOnInstall"}));
  QCOMPARE(store.ValueNames(kFormsGridRegistryKey), std::vector<std::string>{kToolWindowPlaces});
  // "FormsSkipWelcome" set: no welcome after opening; missing: the welcome, and its wizard choice.
  run.dialogs.calls.clear();
  run.dialogs.welcomeWizard = true;
  run.main->OpenDatabase(run.d.Path(QStringLiteral("Shop.PDB")));
  QCOMPARE(run.dialogs.calls, (QStringList{"welcome", "wizard"}));
  run.main->CloseDatabase();
  store.WriteString(kFormsRegistryKey, "FormsSkipWelcome", "1");
  run.dialogs.calls.clear();
  run.main->OpenDatabase(run.d.Path(QStringLiteral("Shop.PDB")));
  QCOMPARE(run.dialogs.calls, QStringList());
  run.d.Verify();
}

// The table of hostile database files: each refused with the engine's sentence naming it, quickly and
// without reading it whole, nothing of it taken (no layout, no title) and nothing written beside it.
void FormsFormTest::hostileDatabases() {
  Designer run;
  const QString good = run.Database(QStringLiteral("Good.PDB"));
  QFile file(good);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const std::string folder = QFile::encodeName(run.d.Path(QStringLiteral("hostile"))).toStdString();
  const std::vector<hostile::HostileFile> cases =
      hostile::MakeHostileFiles(folder, std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
  const auto before = hostile::FolderState(folder);
  const long peak = hostile::PeakMemoryKb();
  for (const hostile::HostileFile& c : cases) {
    // The designer judges the records too (the engine's Open, as every program): a file refused for
    // what its records hold is refused here with the same sentence.
    if (!c.skip.empty()) continue;
    const QString path = QFile::decodeName(QByteArray::fromStdString(c.path));
    const QString expected = QString::fromStdString("The database " + c.Shown() + " ");
    // The one message is taken as it comes (the cause's words are checked below), not as expected text.
    const size_t messages = run.d.messages.shown.size();
    const double start = hostile::ProcessorSeconds();
    run.main->OpenDatabase(path);
    QVERIFY2(hostile::ProcessorSeconds() - start < hostile::kSecondsLimit, qPrintable(QString::fromStdString(c.label)));
    QCOMPARE(run.d.messages.shown.size(), messages + 1);
    QCOMPARE(run.d.messages.shown.back().caption, QStringLiteral("Error"));
    const QString shown = run.d.messages.shown.back().text;
    run.d.messages.failures.removeLast();
    QVERIFY2(shown.startsWith(expected) && shown.contains(QString::fromStdString(c.cause)), qPrintable(shown));
    QCOMPARE(run.Status(), QStringLiteral("Error Reading File"));
    QCOMPARE(run.main->windowTitle(), QStringLiteral("Corvalin Forms"));
    QVERIFY(!run.Enabled("NewForm"));
    run.d.Verify();
  }
  QVERIFY(hostile::PeakMemoryKb() - peak < hostile::kMemoryLimitKb);
  QVERIFY(hostile::FolderState(folder) == before);
  hostile::ReleaseHostileFiles(cases);
}

// The odd files every program opens: CVForms opens them too, with the one warning Open gives naming the
// file (as the other programs say it), and its forms.
void FormsFormTest::oddDatabasesWarnAsEveryProgram() {
  Designer run;
  const QString good = run.Database(QStringLiteral("Good.PDB"));
  QFile file(good);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const std::string folder = QFile::encodeName(run.d.Path(QStringLiteral("odd"))).toStdString();
  for (const hostile::OddFile& c :
       hostile::MakeOddFiles(folder, std::string(bytes.constData(), static_cast<size_t>(bytes.size())))) {
    QVERIFY2(c.skip.empty(), c.skip.c_str());
    const size_t said = run.d.messages.shown.size();
    run.main->OpenDatabase(QFile::decodeName(QByteArray::fromStdString(c.path)));
    run.d.messages.failures.clear();  // the warning is taken as it comes and checked below
    QCOMPARE(run.d.messages.shown.size(), said + (c.warning.empty() ? 0 : 1));
    if (!c.warning.empty()) {
      const ShownMessage& m = run.d.messages.shown.back();
      QCOMPARE(m.caption, QStringLiteral("WARNING"));
      QVERIFY2(m.text.startsWith(QString::fromStdString("The database " + c.path + " " + c.warning)),
               qPrintable(m.text));
    }
    QCOMPARE(run.Status(), QStringLiteral("Forms Opened OK"));
    QCOMPARE(run.main->windowTitle(), QStringLiteral("Corvalin Forms Desktop - Sample Contacts"));
    run.d.Verify();
  }
}

void FormsFormTest::openFailures() {
  Designer run;
  // Not a database.
  const QString text = run.d.Path(QStringLiteral("notes.pdb"));
  {
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("just some text, long enough to fill a database header of seventy-eight bytes........");
  }
  run.d.messages.Expect(QStringLiteral("The database %1 is not a Corvalin database.").arg(text), QStringLiteral("Error"));
  run.main->OpenDatabase(text);
  QCOMPARE(run.Status(), QStringLiteral("Error Reading File"));
  QCOMPARE(run.main->windowTitle(), QStringLiteral("Corvalin Forms"));
  QVERIFY(!run.Enabled("NewForm"));
  // The tool windows are shown in every case, the item list and preview following no window.
  QVERIFY(run.tools.browser && run.tools.itemList && run.tools.preview);
  QCOMPARE(run.Text("SelectItem1"), QStringLiteral("Hide Select Item"));
  QCOMPARE(run.Text("ShowPreviewSettings"), QStringLiteral("Hide Device Preview Settings"));
  QCOMPARE(run.Text("ShowFormBrowser"), QStringLiteral("Hide Form Browser"));
  run.d.Verify();
  // A folder is there but is no database; a file that is not there is missing, not damaged.
  const QString gone = run.d.Path(QStringLiteral("gone.PDB"));
  const struct {
    QString path;
    QString message;
  } unreadable[] = {
      {run.d.Path(QStringLiteral("folder.pdb")),
       QStringLiteral("The database %1 is a folder, not a file.").arg(run.d.Path(QStringLiteral("folder.pdb")))},
      {gone, QStringLiteral("The database %1 does not exist.").arg(gone)},
  };
  QVERIFY(QDir().mkpath(unreadable[0].path));
  for (const auto& c : unreadable) {
    run.d.messages.Expect(c.message, QStringLiteral("Error"));
    run.main->OpenDatabase(c.path);
    QCOMPARE(run.Status(), QStringLiteral("Error Reading File"));
    run.d.Verify();
  }

  // Cut off in its record list: refused before anything of it is taken (not even its name).
  const QString cut = run.Database(QStringLiteral("Cut.PDB"));
  QVERIFY(QFile::resize(cut, 90));
  run.d.messages.Expect(QStringLiteral("The database %1 is damaged: the header claims 108 records, but the file of 90 "
                                       "bytes holds a record list of only 1.")
                            .arg(cut),
                        QStringLiteral("Error"));
  run.main->OpenDatabase(cut);
  QCOMPARE(run.Status(), QStringLiteral("Error Reading File"));
  QCOMPARE(run.main->windowTitle(), QStringLiteral("Corvalin Forms"));
  QVERIFY(!run.Enabled("Save1"));
  run.d.Verify();

  // The forms file's name taken by a database: named, and never moved aside.
  const QString folder = run.d.Path(QStringLiteral("taken"));
  const QString db = run.Database(QStringLiteral("Contacts.PDB"), folder);
  const QString taken = run.Database(QStringLiteral("Sample_Contacts_CVF.PDB"), folder);
  const QByteArray takenBytes = [&taken] {
    QFile f(taken);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  run.d.messages.Expect(QStringLiteral("Error: The forms data file %1 cannot be used: it is a database file, not a "
                                       "forms data file.  Move or rename it to keep forms for this database.")
                            .arg(taken),
                        QStringLiteral("Error"));
  run.main->OpenDatabase(db);
  QCOMPARE(run.Status(), QStringLiteral("Forms Not Opened"));  // not "File Opened OK" under the message
  {
    QFile f(taken);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), takenBytes);
  }
  for (const char* command : {"NewForm", "OpenForm", "CreateCopy", "DeleteFormMenu", "Save1", "Close1",
                              "FormCreationWizard1"}) {
    QVERIFY2(!run.Enabled(command), command);
  }
  run.d.Verify();
  // The forms file's name taken by a named pipe: named and left, without waiting on the pipe.
  const QString piped = run.d.Path(QStringLiteral("piped"));
  const QString db3 = run.Database(QStringLiteral("Contacts.PDB"), piped);
  const QString pipe = QDir(piped).filePath(QStringLiteral("Sample_Contacts_CVF.PDB"));
  QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  run.d.messages.Expect(QStringLiteral("Error: The forms data file %1 cannot be used: it is not a regular file (a "
                                       "device, pipe or socket).  Move or rename it to keep forms for this database.")
                            .arg(pipe),
                        QStringLiteral("Error"));
  run.main->OpenDatabase(db3);
  QCOMPARE(run.Status(), QStringLiteral("Forms Not Opened"));
  run.d.Verify();
  QVERIFY(QFileInfo(pipe).exists() && !QFileInfo::exists(pipe + QStringLiteral(".damaged")));

  // A forms file that cannot be read: no message, the Form commands stay disabled.
  const QString broken = run.d.Path(QStringLiteral("broken"));
  const QString db2 = run.Database(QStringLiteral("Contacts.PDB"), broken);
  {
    FormPDB forms;
    forms.SetFilePath(QFile::encodeName(QDir(broken).filePath(QStringLiteral("Sample_Contacts_CVF.PDB"))).constData());
    forms.SetDatabaseName("Sample Contacts_CVF");
    FormRecord form;
    form.formId = 1000;
    form.itemCount = 0;
    QCOMPARE(forms.AddForm(form), 1);
    QVERIFY(forms.Save().ok);
  }
  const QString brokenForms = QDir(broken).filePath(QStringLiteral("Sample_Contacts_CVF.PDB"));
  QVERIFY(QFile::resize(brokenForms, 100));
  // No form reads: the user is told what is wrong and asked before anything else; No opens nothing and
  // leaves the file alone.
  const QString noFormQuestion =
      QStringLiteral("The forms data file %1 is damaged:\n- form record 1 is 12 bytes long (the file ends there); "
                     "a form needs at least 198\n\nNo form could be read.\n\nStart a new, empty forms file?  The "
                     "damaged file is kept as \"Sample_Contacts_CVF.PDB.damaged\".")
          .arg(brokenForms);
  run.d.messages.Expect(noFormQuestion, QStringLiteral("Question"), kAnswerNo);
  run.main->OpenDatabase(db2);
  QCOMPARE(run.Status(), QStringLiteral("Forms Not Opened"));
  QVERIFY(!run.Enabled("NewForm"));
  QCOMPARE(QFileInfo(brokenForms).size(), 100);
  run.d.Verify();
  // Yes: a new forms file, the damaged one kept beside it under another name.
  run.d.messages.Expect(noFormQuestion, QStringLiteral("Question"), kAnswerYes);
  run.main->OpenDatabase(db2);
  run.d.Verify();
  QCOMPARE(run.Status(), QStringLiteral("Forms Opened OK"));
  QVERIFY(run.Enabled("NewForm"));
  QCOMPARE(run.Forms().GetFormCount(), 0);
  QCOMPARE(QFileInfo(brokenForms + QStringLiteral(".damaged")).size(), 100);
  QVERIFY(!QFileInfo::exists(brokenForms));
}

void FormsFormTest::damagedFormsFile() {
  Designer run;
  const QString folder = run.d.Path(QStringLiteral("damaged"));
  const QString db = run.Database(QStringLiteral("Contacts.PDB"), folder);
  const QString formsPath = QDir(folder).filePath(QStringLiteral("Sample_Contacts_CVF.PDB"));
  {
    FormPDB forms;
    forms.SetFilePath(QFile::encodeName(formsPath).constData());
    forms.SetDatabaseName("Sample Contacts_CVF");
    for (const char* name : {"Kept", "Broken", "Also Kept"}) {
      FormRecord form;
      std::strcpy(form.formName, name);
      form.formInUse = 1;
      QCOMPARE(forms.AddForm(form), 1);
    }
    QVERIFY(forms.Save().ok);
  }
  // The second form claims 60,000 items (its item count, bytes 196-197 of the record at 526 - 422).
  QByteArray bytes;
  {
    QFile f(formsPath);
    QVERIFY(f.open(QIODevice::ReadWrite));
    bytes = f.readAll();
    bytes[104 + 422 + 196] = char(0xEA);
    bytes[104 + 422 + 197] = char(0x60);
    f.seek(0);
    f.write(bytes);
  }
  const QString question =
      QStringLiteral("The forms data file %1 is damaged:\n- form record 2 (\"Broken\") claims 60,000 items; a form "
                     "holds at most 100\n\n2 of 3 forms read well.\n\nYes: open the forms that read well.  The "
                     "damaged file stays as it is; when you save, it is first kept beside the new one as "
                     "\"Sample_Contacts_CVF.PDB.damaged\".\nNo: start a new, empty forms file; the damaged file is "
                     "kept as \"Sample_Contacts_CVF.PDB.damaged\".\nCancel: open no forms.")
          .arg(formsPath);
  auto onDisk = [&formsPath] {
    QFile f(formsPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  // Cancel: no forms, the file as it was.
  run.d.messages.Expect(question, QStringLiteral("Question"), kAnswerCancel);
  run.main->OpenDatabase(db);
  run.d.Verify();
  QVERIFY(!run.Enabled("NewForm") && !run.Enabled("Save1"));
  QCOMPARE(onDisk(), bytes);
  // Yes: the forms that read well; closing without a change writes nothing.
  run.d.messages.Expect(question, QStringLiteral("Question"), kAnswerYes);
  run.main->OpenDatabase(db);
  run.d.Verify();
  QCOMPARE(run.Status(), QStringLiteral("Forms Opened OK"));
  QCOMPARE(run.Forms().GetFormCount(), 2);
  QCOMPARE(QString::fromLatin1(run.Forms().GetForm(1)->formName), QStringLiteral("Also Kept"));
  QVERIFY(run.Enabled("NewForm") && run.Enabled("Save1"));
  QVERIFY(run.main->CloseDatabase());
  QCOMPARE(onDisk(), bytes);
  // A save over the damaged file asks first: No saves nothing; Yes keeps the damaged file beside it and
  // writes the forms open here.
  run.d.messages.Expect(question, QStringLiteral("Question"), kAnswerYes);
  run.main->OpenDatabase(db);
  run.main->CreateNewForm();
  const QString saveQuestion =
      QStringLiteral("The forms data file %1 was damaged when it was opened.  Saving replaces it with the 3 forms open "
                     "here; the damaged file is kept beside it as \"Sample_Contacts_CVF.PDB.damaged\".  Save?")
          .arg(formsPath);
  run.d.messages.Expect(saveQuestion, QStringLiteral("Question"), kAnswerNo);
  QCOMPARE(run.main->SaveForms(), 0);
  run.d.Verify();
  QCOMPARE(onDisk(), bytes);
  QCOMPARE(run.Forms().IsModified(), 1);
  run.d.messages.Expect(saveQuestion, QStringLiteral("Question"), kAnswerYes);
  run.ExpectInstall();
  QCOMPARE(run.main->SaveForms(), 1);
  run.d.Verify();
  {
    QFile kept(formsPath + QStringLiteral(".damaged"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);
  }
  FormPDB written;
  QVERIFY(written.Load(QFile::encodeName(formsPath).constData()).ok);
  QCOMPARE(written.GetFormCount(), 3);
  // The next save is an ordinary one.
  run.main->CreateNewForm();
  run.ExpectInstall();
  QCOMPARE(run.main->SaveForms(), 1);
  run.d.Verify();

  // No: a new, empty forms file; the damaged one is kept under the next free name.
  QFile::remove(formsPath);
  {
    QFile f(formsPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QVERIFY(run.main->CloseDatabase());
  run.d.messages.Expect(QString(question).replace(QStringLiteral(".damaged\""), QStringLiteral(".damaged-2\"")),
                        QStringLiteral("Question"), kAnswerNo);
  run.main->OpenDatabase(db);
  run.d.Verify();
  QCOMPARE(run.Forms().GetFormCount(), 0);
  QVERIFY(run.Enabled("NewForm"));
  QVERIFY(!QFileInfo::exists(formsPath));
  QFile kept(formsPath + QStringLiteral(".damaged-2"));
  QVERIFY(kept.open(QIODevice::ReadOnly));
  QCOMPARE(kept.readAll(), bytes);
}

// A file in the forms file's place that cannot be used at all is named with what is wrong; No leaves it
// byte for byte, Yes starts a new forms file and keeps the old one beside it, byte for byte.
void FormsFormTest::unusableFormsFile() {
  enum Kind { kEmpty, kShort, kFolder, kUnreadable, kGarbledName, kOtherCreator };
  const struct {
    const char* name;
    Kind kind;
    QString problem;
  } cases[] = {
      {"empty", kEmpty, QStringLiteral("it is empty (0 bytes)")},
      {"short", kShort, QStringLiteral("it is 40 bytes long, shorter than the header of a forms data file (78 bytes)")},
      {"folder", kFolder, QStringLiteral("it is a folder, not a file")},
      {"unreadable", kUnreadable, QStringLiteral("it cannot be read (Permission denied)")},
      {"garbled name", kGarbledName,
       QStringLiteral("its header names \"Sample Con\\x01acts_CVF\" instead of \"Sample Contacts_CVF\"")},
      {"other creator", kOtherCreator,
       QStringLiteral("its header is not that of a forms data file (its creator is not CVFM)")},
  };
  // The bytes of a file, or of every file in a folder, by name.
  const auto contents = [](const QString& path) {
    QMap<QString, QByteArray> bytes;
    const QFileInfo info(path);
    const QStringList files = info.isDir() ? QDir(path).entryList(QDir::Files) : QStringList{QString()};
    for (const QString& name : files) {
      QFile f(name.isEmpty() ? path : QDir(path).filePath(name));
      bytes[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }
    return bytes;
  };
  for (const auto& c : cases) {
    for (const bool yes : {false, true}) {
      Designer run;
      const QString folder = run.d.Path(QStringLiteral("%1-%2").arg(QLatin1String(c.name)).arg(yes));
      const QString db = run.Database(QStringLiteral("Contacts.PDB"), folder);
      const QString formsPath = QDir(folder).filePath(QStringLiteral("Sample_Contacts_CVF.PDB"));
      if (c.kind == kFolder) {
        QVERIFY(QDir().mkpath(formsPath));
        QFile inside(QDir(formsPath).filePath(QStringLiteral("notes.txt")));
        QVERIFY(inside.open(QIODevice::WriteOnly) && inside.write("kept") == 4);
      } else {
        {
          FormPDB forms;
          forms.SetFilePath(QFile::encodeName(formsPath).constData());
          forms.SetDatabaseName("Sample Contacts_CVF");
          FormRecord form;
          std::strcpy(form.formName, "Main");
          QCOMPARE(forms.AddForm(form), 1);
          QVERIFY(forms.Save().ok);
        }
        QFile f(formsPath);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        if (c.kind == kGarbledName) bytes[10] = '\x01';  // "Sample Con?acts_CVF"
        if (c.kind == kOtherCreator) bytes.replace(64, 4, "ABCD");
        if (c.kind == kEmpty) bytes.clear();
        if (c.kind == kShort) bytes.truncate(40);
        QVERIFY(f.resize(0) && f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
      }
      const auto before = contents(formsPath);
      FaultyFileSystem faulty;
      if (c.kind == kUnreadable) faulty.Plan({FileFault::OpenForReading, 0, EACCES, "_CVF.PDB"});
      ScopedFileSystem scoped(&faulty);
      run.d.messages.Expect(QStringLiteral("The forms data file %1 cannot be used: %2.\n\nStart a new, empty forms "
                                           "file?  The old one is kept as \"Sample_Contacts_CVF.PDB.damaged\".")
                                .arg(formsPath, c.problem),
                            QStringLiteral("Question"), yes ? kAnswerYes : kAnswerNo);
      run.main->OpenDatabase(db);
      run.d.Verify();
      const QByteArray what = QByteArray(c.name) + (yes ? " yes" : " no");
      if (!yes) {
        QCOMPARE(run.Status(), QStringLiteral("Forms Not Opened"));
        QVERIFY2(!run.Enabled("NewForm"), what);
        QVERIFY2(contents(formsPath) == before, what);
        QVERIFY2(!QFileInfo::exists(formsPath + QStringLiteral(".damaged")), what);
        continue;
      }
      QCOMPARE(run.Status(), QStringLiteral("Forms Opened OK"));
      QVERIFY2(run.Enabled("NewForm"), what);
      QCOMPARE(run.Forms().GetFormCount(), 0);
      QCOMPARE(run.main->Program().formsPath, formsPath);
      QVERIFY2(!QFileInfo::exists(formsPath), what);  // nothing written before a save
      QVERIFY2(contents(formsPath + QStringLiteral(".damaged")) == before, what);
    }
  }
}

// A database whose internal name holds a folder separator gets a forms file in its own folder, the
// separator as '_'; one whose name gives no file name at all is refused with the cause.
void FormsFormTest::namesWithSeparators() {
  Designer run;
  auto named = [&](const QString& file, const char* name) {
    const QString path = run.Database(file);
    CorvalinPDB db;
    if (!OpenPath(db, QFile::encodeName(path).constData(), 1).ok) qFatal("the sample does not open");
    db.SetName(name);
    if (!db.Save().ok) qFatal("the sample is not saved");
    return path;
  };
  run.main->OpenDatabase(named(QStringLiteral("Parts.PDB"), "Parts/2024"));
  run.d.Verify();
  QCOMPARE(run.Status(), QStringLiteral("Forms Opened OK"));
  QCOMPARE(run.main->Program().formsPath, run.d.Path(QStringLiteral("Parts_2024_CVF.PDB")));

  run.d.messages.Expect(QStringLiteral("Error: Could not locate Forms Data File or create a new one. The database's "
                                       "name \"..\" gives no file name for its forms data file (\".._CVF.PDB\" cannot "
                                       "stand as one)."),
                        QStringLiteral("Error"));
  run.main->OpenDatabase(named(QStringLiteral("Dots.PDB"), ".."));
  run.d.Verify();
  QCOMPARE(run.Status(), QStringLiteral("Forms Not Opened"));
}

void FormsFormTest::openThroughFileDialog() {
  Designer run;
  const QString db = run.Database(QStringLiteral("Contacts.PDB"));
  run.main->Open1Click();
  QCOMPARE(run.Status(), QStringLiteral("Cancelled"));
  run.d.files.openAnswer = db;
  run.main->Open1Click();
  QCOMPARE(run.Status(), QStringLiteral("Forms Opened OK"));
  QCOMPARE(run.main->Program().databasePath, db);
  QCOMPARE(run.main->Program().formsPath, run.d.Path(QStringLiteral("Sample_Contacts_CVF.PDB")));
  QVERIFY(!QFile::exists(run.main->Program().formsPath));  // nothing written before a save
  QVERIFY(run.Enabled("NewForm"));
  // A new open with unsaved changes asks first; Cancel keeps the database open.
  run.main->CreateNewForm();
  run.d.messages.Expect(kCloseQuestion, QStringLiteral("Question"), kAnswerCancel);
  run.main->Open1Click();
  QCOMPARE(run.Windows(), 1);
  QCOMPARE(run.Forms().IsModified(), 1);
  run.d.Verify();
}

void FormsFormTest::newFormsOnFile() {
  Designer run;
  run.main->OpenDatabase(run.Database(QStringLiteral("Contacts.PDB")));
  run.main->CreateNewForm();
  run.main->CreateNewForm();
  QCOMPARE(run.Windows(), 2);
  QCOMPARE(run.main->Program().chosenForm, 1);
  QCOMPARE(run.main->CurrentWindow()->FormIndex(), 1);
  QCOMPARE(run.main->CurrentWindow()->SelectedItem(), -1);
  QVERIFY(run.tools.calls.contains(QStringLiteral("details -1 of form 1")));
  QCOMPARE(run.tools.itemListWindow, run.main->CurrentWindow());
  QCOMPARE(run.tools.previewWindow, run.main->CurrentWindow());
  QString pending;
  run.ExpectInstall(&pending);
  run.main->Save1Click();
  run.d.Verify();
  const QString path = run.main->Program().formsPath;
  QCOMPARE(pending, path);
  QCOMPARE(run.Forms().IsModified(), 0);
  PdbHeader header;
  QCOMPARE(ReadFormsPdbHeader(QFile::encodeName(path).constData(), &header), 1);
  QCOMPARE(QByteArray(header.name), QByteArray("Sample Contacts_CVF"));
  QCOMPARE(header.numRecords, uint16_t(2));
  QCOMPARE(RecordOnFile(path, 0, 2), FormBytes(1000, true, "New Form"));
  QCOMPARE(RecordOnFile(path, 1, 2), FormBytes(1100, false, "New Form"));
  // An independent reader of Palm files sees the same.
  QProcess perl;
  perl.start(QStringLiteral("perl"),
             {QStringLiteral("-MPalm::PDB"), QStringLiteral("-MPalm::Raw"), QStringLiteral("-e"),
              QStringLiteral("my $p = Palm::PDB->new; $p->Load($ARGV[0]); printf '%s|%s|%s|%d|%s', $p->{name}, "
                             "$p->{type}, $p->{creator}, scalar @{$p->{records}}, "
                             "join(',', map { length $_->{data} } @{$p->{records}});"),
              path});
  if (!perl.waitForFinished(30000) || perl.exitCode() != 0) QSKIP("perl with Palm::PDB is not available");
  QCOMPARE(QString::fromLatin1(perl.readAllStandardOutput()), QStringLiteral("Sample Contacts_CVF|CVFM|CVFM|2|422,422"));
}

void FormsFormTest::copies() {
  Designer run;
  run.main->OpenDatabase(run.Database(QStringLiteral("Contacts.PDB")));
  run.main->CreateNewForm();  // 1000, the start form
  run.main->CopyFormHere(QStringLiteral("Copy of start"));
  QCOMPARE(run.Forms().GetFormCount(), 2);
  const FormRecord* copy = run.Forms().GetForm(1);
  QCOMPARE(copy->formId, uint16_t(1100));
  QCOMPARE(QByteArray(copy->formName), QByteArray("Copy of start"));
  for (uint8_t flag : {copy->startPalmNew, copy->startPalmEdit, copy->startPocketPCNew, copy->startPocketPCEdit,
                       copy->startDesktopNew, copy->startDesktopEdit, copy->startSmartphoneNew,
                       copy->startSmartphoneEdit}) {
    QCOMPARE(flag, uint8_t(0));
  }
  QCOMPARE(run.main->CurrentWindow()->FormIndex(), 1);
  // A name past 29 characters is cut there, and the user is told once.
  run.d.messages.Expect(
      QStringLiteral("A form name holds at most 29 characters; the form is named \"A very long form name that go\"."),
      QStringLiteral("Update"));
  run.main->CopyFormHere(QStringLiteral("A very long form name that goes on and on"));
  QCOMPARE(QByteArray(run.Forms().GetForm(2)->formName), QByteArray("A very long form name that go"));
  run.d.Verify();

  // Into another database: its forms file is made and saved at once; this file is untouched.
  run.main->DesignWindowActivated(run.main->Program().windows[0]);
  const QString otherFolder = run.d.Path(QStringLiteral("other"));
  const QString other = run.Database(QStringLiteral("Other.PDB"), otherFolder);
  run.d.messages.Expect(QStringLiteral("Form Copied OK."), QStringLiteral("Update"));
  run.main->CopyFormToDatabase(other, "Sample Contacts", QStringLiteral("Elsewhere"));
  run.d.Verify();
  QCOMPARE(run.Forms().GetFormCount(), 3);
  QCOMPARE(run.Forms().IsModified(), 1);
  FormPDB written;
  QVERIFY(written.Load(QFile::encodeName(QDir(otherFolder).filePath(QStringLiteral("Sample_Contacts_CVF.PDB")))
                           .constData())
              .ok);
  QCOMPARE(written.GetFormCount(), 1);
  QCOMPARE(written.GetForm(0)->formId, uint16_t(1000));
  QCOMPARE(QByteArray(written.GetForm(0)->formName), QByteArray("Elsewhere"));
  QCOMPARE(written.GetForm(0)->startDesktopNew, uint8_t(0));
  // A second copy goes after it with the next id.
  run.d.messages.Expect(QStringLiteral("Form Copied OK."), QStringLiteral("Update"));
  run.main->CopyFormToDatabase(other, "Sample Contacts", QStringLiteral("Again"));
  const std::string writtenPath = written.GetFilePath();
  QVERIFY(written.Load(writtenPath.c_str()).ok);
  QCOMPARE(written.GetFormCount(), 2);
  QCOMPARE(written.GetForm(1)->formId, uint16_t(1100));
  run.d.Verify();
  // An empty file in that database's forms file's place is named with what is wrong and left alone.
  const QString emptyFolder = run.d.Path(QStringLiteral("empty"));
  const QString third = run.Database(QStringLiteral("Third.PDB"), emptyFolder);
  const QString emptyForms = QDir(emptyFolder).filePath(QStringLiteral("Sample_Contacts_CVF.PDB"));
  {
    QFile f(emptyForms);
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  run.d.messages.Expect(QStringLiteral("Error: The form could not be copied: the forms data file %1 cannot be used: it "
                                       "is empty (0 bytes).  It is left as it is; open that database's forms to start "
                                       "a new one.")
                            .arg(emptyForms),
                        QStringLiteral("Error"));
  run.main->CopyFormToDatabase(third, "Sample Contacts", QStringLiteral("Nowhere"));
  run.d.Verify();
  QCOMPARE(QFileInfo(emptyForms).size(), 0);
  QCOMPARE(QDir(emptyFolder).entryList(QDir::Files).size(), 2);

  // Through the copy dialog; the browser is refreshed either way.
  run.dialogs.copyAnswer = [](CopyChoice& choice) {
    choice.formName = QStringLiteral("From dialog");
    return true;
  };
  run.tools.calls.clear();
  run.main->CreateCopyClick();
  QCOMPARE(QByteArray(run.Forms().GetForm(3)->formName), QByteArray("From dialog"));
  QVERIFY(run.tools.calls.contains(QStringLiteral("refresh browser")));
  run.dialogs.copyAnswer = nullptr;
  run.main->CreateCopyClick();  // cancelled: nothing copied
  QCOMPARE(run.Forms().GetFormCount(), 4);
  run.d.Verify();
}

void FormsFormTest::windowLimit() {
  Designer run;
  run.main->OpenDatabase(run.Database(QStringLiteral("Contacts.PDB")));
  run.main->CreateNewForm();
  for (int i = 1; i < 100; ++i) run.main->OpenDesignWindow(0);
  QCOMPARE(run.Windows(), 100);
  run.d.messages.Expect(kLimit, QStringLiteral("Error"));
  run.main->OpenDesignWindow(0);
  QCOMPARE(run.Windows(), 100);
  QCOMPARE(run.main->MdiArea()->subWindowList().size(), 100);
  run.d.Verify();
  run.main->Program().windows[5]->close();
  QCOMPARE(run.Windows(), 99);
  run.main->OpenDesignWindow(0);
  QCOMPARE(run.Windows(), 100);
  run.d.Verify();
  // Closing the database closes every window.
  run.d.messages.Expect(kCloseQuestion, QStringLiteral("Question"), kAnswerNo);
  QCOMPARE(run.main->CloseDatabase(), 1);
  QCOMPARE(run.Windows(), 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCOMPARE(run.main->MdiArea()->subWindowList().size(), 0);
  QCOMPARE(run.main->windowTitle(), QStringLiteral("Corvalin Forms Desktop"));
  QCOMPARE(run.Forms().IsLoaded(), 0);
  run.d.Verify();
}

void FormsFormTest::deleteKeepsWindowsInStep() {
  Designer run;
  run.main->OpenDatabase(run.Database(QStringLiteral("Contacts.PDB")));
  for (int i = 0; i < 4; ++i) run.main->CreateNewForm();  // ids 1000 .. 1300, one window each
  QList<DesignWindow*> windows = run.main->Program().windows;
  // Return (the default button, which has the focus: Space too), Escape and No delete nothing.
  run.main->DesignWindowActivated(windows[1]);
  for (const int key : {kPressReturn, kPressEscape, int(kAnswerNo)}) {
    run.d.messages.Expect(kDeleteForm,
                          QStringLiteral("Question"), key);
    run.main->DeleteFormMenuClick();
    QCOMPARE(run.Forms().GetFormCount(), 4);
    QCOMPARE(run.Windows(), 4);
    QVERIFY(run.d.messages.shown.back().question == DesktopQuestion::Destroying);
    run.d.Verify();
  }
  // Yes on form 1: its window closes, the windows of forms 2 and 3 follow their forms.
  run.d.messages.Expect(kDeleteForm, QStringLiteral("Question"),
                        kAnswerYes);
  run.main->DeleteFormMenuClick();
  run.d.Verify();
  QCOMPARE(run.Forms().GetFormCount(), 3);
  QCOMPARE(run.Windows(), 3);
  for (DesignWindow* window : run.main->Program().windows) {
    const FormRecord* form = run.Forms().GetForm(window->FormIndex());
    QVERIFY(form);
    QVERIFY(form->formId != 1100);
  }
  QCOMPARE(windows[3]->FormIndex(), 2);
  QCOMPARE(run.Forms().GetForm(windows[3]->FormIndex())->formId, uint16_t(1300));
  // From the browser: form 0 has a window; form 1 (id 1200) after closing its window gets one first.
  windows[2]->close();
  run.d.messages.Expect(kDeleteForm, QStringLiteral("Question"),
                        kAnswerYes);
  run.main->DeleteFormAt(1);
  run.d.Verify();
  QCOMPARE(run.Forms().GetFormCount(), 2);
  QCOMPARE(run.Forms().GetForm(0)->formId, uint16_t(1000));
  QCOMPARE(run.Forms().GetForm(1)->formId, uint16_t(1300));
  QCOMPARE(windows[3]->FormIndex(), 1);
  // A move swaps the two forms; their windows swap with them.
  run.main->OpenDesignWindow(0);
  DesignWindow* ofFirst = run.main->CurrentWindow();
  QVERIFY(run.Forms().MoveFormDown(0));
  run.main->FormsSwapped(0, 1);
  QCOMPARE(run.Forms().GetForm(ofFirst->FormIndex())->formId, uint16_t(1000));
  QCOMPARE(run.Forms().GetForm(windows[3]->FormIndex())->formId, uint16_t(1300));
  QVERIFY(run.Forms().MoveFormUp(1));
  run.main->FormsSwapped(1, 0);
  QCOMPARE(windows[3]->FormIndex(), 1);
  run.tools.calls.clear();
  run.main->DeleteFormAt(-1);
  QCOMPARE(run.tools.calls, QStringList{"refresh browser"});
  // The chooser brings an open window of the chosen form forward instead of opening another.
  run.dialogs.chooseResult = FormsDialogs::kChooseOk;
  run.dialogs.chooseIndex = 1;
  const int before = run.Windows();
  run.main->ChooseForm();
  QCOMPARE(run.Windows(), before);
  QCOMPARE(run.main->CurrentWindow(), windows[3]);
  run.dialogs.chooseResult = FormsDialogs::kChooseNew;
  run.main->ChooseForm();
  QCOMPARE(run.Forms().GetFormCount(), 3);
  run.d.Verify();
}

void FormsFormTest::failedSaveKeepsEverything() {
  Designer run;
  const QString folder = run.d.Path(QStringLiteral("locked"));
  run.main->OpenDatabase(run.Database(QStringLiteral("Contacts.PDB"), folder));
  run.main->CreateNewForm();
  run.main->CreateNewForm();
  const QString formsPath = run.main->Program().formsPath;
  // The folder made read-only; where that does not stop writing (the super-user), the folder is moved away.
  const QByteArray local = QFile::encodeName(folder);
  QVERIFY(chmod(local.constData(), 0555) == 0);
  const QString away = folder + QStringLiteral(".away");
  const bool readOnlyHolds = access(local.constData(), W_OK) != 0;
  if (!readOnlyHolds) {
    chmod(local.constData(), 0755);
    QVERIFY(QDir().rename(folder, away));
  }
  const QString reason =
      readOnlyHolds ? QStringLiteral("Permission denied") : QStringLiteral("No such file or directory");
  const QString failure = QStringLiteral(
                              "Error: The forms could not be saved to %1 (%2).  Your changes are kept; save again "
                              "once the file can be written.")
                              .arg(formsPath, reason);
  run.d.messages.Expect(failure, QStringLiteral("Error"));
  run.main->Save1Click();  // no install dialog follows
  run.d.Verify();
  QCOMPARE(run.Forms().IsModified(), 1);
  QCOMPARE(run.Forms().GetFormCount(), 2);
  // The close question's Yes with a failing save closes nothing.
  run.d.messages.Expect(kCloseQuestion, QStringLiteral("Question"), kAnswerYes);
  run.d.messages.Expect(failure, QStringLiteral("Error"));
  QVERIFY(!run.main->close());
  run.d.Verify();
  QCOMPARE(run.Windows(), 2);
  QCOMPARE(run.Forms().IsLoaded(), 1);
  // Writable again: the next save writes every change.
  if (readOnlyHolds) QVERIFY(chmod(local.constData(), 0755) == 0);
  else QVERIFY(QDir().rename(away, folder));
  run.ExpectInstall();
  run.main->Save1Click();
  run.d.Verify();
  QCOMPARE(run.Forms().IsModified(), 0);
  FormPDB written;
  QVERIFY(written.Load(QFile::encodeName(formsPath).constData()).ok);
  QCOMPARE(written.GetFormCount(), 2);
  QCOMPARE(written.GetForm(1)->formId, uint16_t(1100));

  // A full disk: the message names the cause and the room the file needs; the file on the disk stays as
  // it was and the changes stay in the window.
  run.main->CreateNewForm();
  const QByteArray onDisk = [&formsPath] {
    QFile f(formsPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  {
    FaultyFileSystem faulty;
    faulty.Plan({FileFault::NoSpace, 100, 0, ""});
    ScopedFileSystem scoped(&faulty);
    const QString needed = QLocale(QLocale::English).toString(78 + 2 + 3 * (8 + 422));
    run.d.messages.Expect(QStringLiteral("Error: The forms could not be saved to %1 (there is no space left on its "
                                         "disk: the forms data file needs %2 bytes).  Your changes are kept; save "
                                         "again once the file can be written.")
                              .arg(formsPath, needed),
                          QStringLiteral("Error"));
    QCOMPARE(run.main->SaveForms(), 0);
    run.d.Verify();
    QVERIFY(faulty.FaultsInjected() >= 1);
  }
  {
    QFile f(formsPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), onDisk);
  }
  QCOMPARE(run.Forms().IsModified(), 1);
  QCOMPARE(run.Forms().GetFormCount(), 3);
  QCOMPARE(run.Windows(), 3);
  QCOMPARE(QDir(QFileInfo(formsPath).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 2);

  // A copy into a database whose folder cannot be written reports it instead of "Form Copied OK.".
  const QString otherFolder = run.d.Path(QStringLiteral("other"));
  const QString other = run.Database(QStringLiteral("Other.PDB"), otherFolder);
  const QString otherForms = QDir(otherFolder).filePath(QStringLiteral("Sample_Contacts_CVF.PDB"));
  QVERIFY(QFile::remove(other) && QDir().rmdir(otherFolder));
  run.d.messages.Expect(QStringLiteral("Error: The form could not be copied: the forms data file %1 could not be "
                                       "written (No such file or directory).")
                            .arg(otherForms),
                        QStringLiteral("Error"));
  run.main->CopyFormToDatabase(other, "Sample Contacts", QStringLiteral("Lost"));
  run.d.Verify();
}

void FormsFormTest::closeQuestion() {
  Designer run;
  run.main->OpenDatabase(run.Database(QStringLiteral("Contacts.PDB")));
  run.main->show();
  run.main->CreateNewForm();
  run.main->CreateNewForm();
  // Cancel on Exit: the program goes on with its windows.
  run.d.messages.Expect(kCloseQuestion, QStringLiteral("Question"), kAnswerCancel);
  run.main->Exit1Click();
  run.d.Verify();
  QVERIFY(run.main->isVisible());
  QCOMPARE(run.Windows(), 2);
  QCOMPARE(run.Forms().IsModified(), 1);
  // Yes: saved (with the install dialog), then everything closes.
  run.d.messages.Expect(kCloseQuestion, QStringLiteral("Question"), kAnswerYes);
  run.ExpectInstall();
  QCOMPARE(run.main->CloseDatabase(), 1);
  run.d.Verify();
  QCOMPARE(run.Windows(), 0);
  QVERIFY(QFile::exists(run.d.Path(QStringLiteral("Sample_Contacts_CVF.PDB"))));
  QVERIFY(run.tools.calls.contains(QStringLiteral("clear panel")));
  // Nothing changed: no question at all.
  run.main->OpenDatabase(run.d.Path(QStringLiteral("Contacts.PDB")));
  QCOMPARE(run.Forms().GetFormCount(), 2);
  QVERIFY(run.main->close());
  run.d.Verify();
}

// A forms file another program saved since it was read here is never written over unasked: the save asks
// "File Changed" the way every destroying question asks (Return and Escape keep the other program's
// forms); Yes saves over it. A file this designer itself wrote last, or none at all, saves without a word.
void FormsFormTest::savingOverAnotherProgramsFormsAsks() {
  Designer run;
  run.main->OpenDatabase(run.Database(QStringLiteral("Contacts.PDB")));
  run.main->CreateNewForm();
  run.ExpectInstall();
  run.main->Save1Click();  // a new file: nothing to ask
  run.d.Verify();
  const QString formsPath = run.main->Program().formsPath;
  const std::string local = QFile::encodeName(formsPath).toStdString();
  // Another program adds its own form to the file.
  auto theirs = [&local] {
    FormPDB other;
    QVERIFY(other.Load(local.c_str()).ok);
    FormRecord form = *other.GetForm(0);
    std::snprintf(form.formName, sizeof form.formName, "%s", "Theirs");
    form.formId = other.NextFormId();
    QCOMPARE(other.AddForm(form), 1);
    QVERIFY(other.Save().ok);
  };
  auto formNames = [&local] {
    FormPDB onDisk;
    QStringList names;
    if (onDisk.Load(local.c_str()))
      for (int n = 0; n < onDisk.GetFormCount(); ++n) names << QString::fromLatin1(onDisk.GetForm(n)->formName);
    return names;
  };
  theirs();
  const QString question = QStringLiteral("The forms data file %1 was changed by another program since it was "
                                          "opened here.\n\nSave over it?  The forms that program saved are lost.")
                               .arg(formsPath);
  run.main->CreateNewForm();
  for (const int answer : std::vector<int>{kPressReturn, kPressEscape, kAnswerNo}) {
    run.d.messages.Expect(question, QStringLiteral("File Changed"), answer);
    run.main->Save1Click();  // no install dialog follows
    run.d.Verify();
    QCOMPARE(run.d.messages.shown.back().question, DesktopQuestion::Destroying);
    QCOMPARE(formNames(), (QStringList{"New Form", "Theirs"}));
    QCOMPARE(run.Forms().IsModified(), 1);
    QCOMPARE(run.Status(), QStringLiteral("Not Saved"));
  }
  // The close question's Yes goes through the same question: kept, nothing closed.
  run.d.messages.Expect(kCloseQuestion, QStringLiteral("Question"), kAnswerYes);
  run.d.messages.Expect(question, QStringLiteral("File Changed"), kPressReturn);
  QCOMPARE(run.main->CloseDatabase(), 0);
  run.d.Verify();
  QCOMPARE(run.Windows(), 2);
  QCOMPARE(formNames(), (QStringList{"New Form", "Theirs"}));
  // Yes: saved over it; the next save asks nothing.
  run.d.messages.Expect(question, QStringLiteral("File Changed"), kAnswerYes);
  run.ExpectInstall();
  run.main->Save1Click();
  run.d.Verify();
  QCOMPARE(formNames(), (QStringList{"New Form", "New Form"}));
  run.main->CreateNewForm();
  run.ExpectInstall();
  run.main->Save1Click();
  run.d.Verify();
  QCOMPARE(formNames().size(), 3);
  // Opened afresh, the file read is the one saved over later: the same question.
  run.main->CloseDatabase();
  run.main->OpenDatabase(run.d.Path(QStringLiteral("Contacts.PDB")));
  run.main->CreateNewForm();
  theirs();
  run.d.messages.Expect(question, QStringLiteral("File Changed"), kPressEscape);
  run.main->Save1Click();
  run.d.Verify();
  QCOMPARE(formNames().size(), 4);
  QVERIFY(run.main->Program().forms->Save().ok);  // nothing left to ask about at the close
}

void FormsFormTest::commandStateAndPalette() {
  Designer run;
  auto button = [&run](const char* name) { return run.main->ToolButton(QString::fromLatin1(name)); };
  const char* palette[] = {"ButtonButton", "CheckboxButton", "FieldButton", "ImageButton", "LabelButton",
                           "ListButton", "PopupButton", "TabButton", "ShapeButton", "PictureButton"};
  for (const char* name : palette) {
    QVERIFY2(button(name) && !button(name)->isEnabled(), name);
    QCOMPARE(button(name)->size(), QSize(35, 29));
  }
  QCOMPARE(button("FieldButton")->toolTip(), QStringLiteral("Add a Text/Numeric Entry Field control to the Form"));
  QCOMPARE(button("DeleteButton")->toolTip(), QStringLiteral("Delete the Current Item"));
  QCOMPARE(run.main->Action(QStringLiteral("Open1"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  QCOMPARE(run.main->Action(QStringLiteral("Save1"))->text(), QStringLiteral("&Save.."));
  QVERIFY(!run.Enabled("Save1") && !run.Enabled("Cut1") && !run.Enabled("Paste1") && !run.Enabled("SelectItem1"));
  QVERIFY(run.Enabled("Open1") && run.Enabled("Exit1") && run.Enabled("About1"));
  QCOMPARE(run.main->StatusPanel(0)->width(), 200);

  run.main->OpenDatabase(run.Database(QStringLiteral("Contacts.PDB")));
  QVERIFY(run.Enabled("NewForm") && run.Enabled("Save1") && !run.Enabled("SelectItem1"));
  run.main->CreateNewForm();
  for (const char* name : palette) QVERIFY2(button(name)->isEnabled(), name);
  QVERIFY(!button("DeleteButton")->isEnabled() && !run.Enabled("Cut1") && !run.Enabled("Paste1"));
  QVERIFY(run.Enabled("SelectItem1"));
  run.main->Program().itemClipboard = std::make_unique<FormItem>();
  run.main->UpdateCommandState();
  QVERIFY(run.Enabled("Paste1"));
  // The palette and the edit commands go to the current window.
  button("TabButton")->click();
  button("PictureButton")->click();
  run.main->Paste1Click();
  QCOMPARE(run.main->CurrentWindow()->calls, (QStringList{"place 9", "place 11", "paste"}));
}

void FormsFormTest::viewToggles() {
  Designer run;
  // Without a database: the browser toggles; the item list and preview show only with a window.
  run.main->ShowFormBrowserClick();
  QVERIFY(run.tools.browser);
  QCOMPARE(run.Text("ShowFormBrowser"), QStringLiteral("Hide Form Browser"));
  run.main->ShowFormBrowserClick();
  QVERIFY(!run.tools.browser);
  QCOMPARE(run.Text("ShowFormBrowser"), QStringLiteral("Show Form Browser"));
  run.main->SelectItem1Click();
  run.main->ShowPreviewSettingsClick();
  QVERIFY(!run.tools.itemList && !run.tools.preview);
  QCOMPARE(run.Text("ShowPreviewSettings"), QStringLiteral("Show Device Preview Settings"));

  run.main->OpenDatabase(run.Database(QStringLiteral("Contacts.PDB")));
  run.main->CreateNewForm();
  run.main->CreateNewForm();
  DesignWindow* first = run.main->Program().windows[0];
  DesignWindow* second = run.main->Program().windows[1];
  run.main->SelectItem1Click();
  run.main->ShowPreviewSettingsClick();
  QVERIFY(!run.tools.itemList && !run.tools.preview);
  QCOMPARE(run.Text("SelectItem1"), QStringLiteral("Show Select Item"));
  // Hidden tool windows are not moved to an activated window.
  run.main->DesignWindowActivated(first);
  QCOMPARE(run.tools.itemListWindow, second);
  run.tools.calls.clear();
  run.main->SelectItem1Click();
  run.main->ShowPreviewSettingsClick();
  QCOMPARE(run.tools.calls, (QStringList{"item list of form 0", "show item list", "preview of form 0", "show preview"}));
  QCOMPARE(run.Text("SelectItem1"), QStringLiteral("Hide Select Item"));
  QCOMPARE(run.Text("ShowPreviewSettings"), QStringLiteral("Hide Device Preview Settings"));
  // Shown ones follow the activated window, and a window just opened, which is current before it is
  // activated.
  run.main->DesignWindowActivated(second);
  QCOMPARE(run.tools.itemListWindow, second);
  QCOMPARE(run.tools.previewWindow, second);
  run.main->DesignWindowActivated(first);
  run.main->OpenDesignWindow(1);
  DesignWindow* third = run.main->CurrentWindow();
  QVERIFY(third != first && third != second);
  QCOMPARE(run.tools.itemListWindow, third);
  QCOMPARE(run.tools.previewWindow, third);
  QCOMPARE(run.tools.PanelWindow(), third);
  // A closed window leaves no tool window on it.
  third->close();
  QVERIFY(run.tools.itemListWindow != third && run.tools.previewWindow != third && run.tools.PanelWindow() != third);
}

// Every menu entry and tool bar button of the main window has a row in the inventory of destroying
// actions, found in the widget tree as the program builds it: a new command fails here until the
// inventory says what it removes and how it is guarded. Every row of the main window's names a command
// it has (rows of controls inside windows carry the window's name and a dot).
void FormsFormTest::everyActionHasARowOfTheInventory() {
  namespace inventory = corvalin::destroying_actions;
  Designer run;
  QStringList names;
  for (QAction* a : run.main->findChildren<QAction*>())
    if (!a->objectName().isEmpty() && !a->isSeparator() && !a->menu()) names << a->objectName();
  for (QAbstractButton* b : run.main->findChildren<QAbstractButton*>())
    if (!b->objectName().isEmpty() && !b->objectName().startsWith(QLatin1String("qt_")) && b->parent() &&
        b->parent()->objectName() == QLatin1String("ToolBar1"))
      names << b->objectName();
  names.removeDuplicates();
  QVERIFY(names.size() > 20);
  QStringList missing;
  for (const QString& name : names)
    if (!inventory::Find(inventory::kForms, name.toStdString())) missing << name;
  QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("commands without a row: ") + missing.join(QStringLiteral(", "))));
  QStringList stale;
  for (const inventory::Action& a : inventory::kInventory) {
    const QString name = QLatin1String(a.name);
    if (a.program == inventory::kForms && !name.contains(QLatin1Char('.')) && !names.contains(name)) stale << name;
  }
  QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("rows without a command: ") + stale.join(QStringLiteral(", "))));
}

void FormsFormTest::helpAndAbout() {
  Designer run;
  // Help > Index (F1): the help page beside the program; every outcome answers. The opener's own answer
  // is taken whenever it comes: at once, or late (held while the designer runs on, as an xdg-open that
  // looks for a browser for seconds); a failure names the page, a missing page the folder.
  run.d.paths.programPath = run.d.Path(QStringLiteral("CVForms"));
  const QString page = run.d.Path(QStringLiteral("CVLForms.html"));
  const QString noViewer = QStringLiteral(
                               "Could Not Launch Document.  Make sure you have the proper viewer installed (eg, Adobe "
                               "Reader).\n\nThe manual is at %1")
                               .arg(QDir::toNativeSeparators(page));
  run.d.messages.Expect(QStringLiteral("The manual CVLForms.html was not found in the program's folder %1.")
                            .arg(QFileInfo(page).absolutePath()),
                        QStringLiteral("Help"));
  run.main->HelpItemClick();
  run.d.Verify();
  QVERIFY(run.d.launcher.started.isEmpty());
  QFile file(page);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  const struct {
    const char* name;
    bool late;
    bool opened;
  } helpCases[] = {{"opened at once", false, true},
                   {"failed at once", false, false},
                   {"opened late", true, true},
                   {"failed late", true, false}};
  for (const auto& c : helpCases) {
    run.d.launcher.started.clear();
    run.d.launcher.holdAnswers = c.late;
    run.d.launcher.answer = c.opened;
    if (!c.opened && !c.late) run.d.messages.Expect(noViewer, QStringLiteral("Error"));
    const size_t said = run.d.messages.shown.size();
    run.main->HelpItemClick();  // returns while the opener looks
    QCOMPARE(run.d.launcher.started, QStringList{page});
    if (c.late) {
      QCoreApplication::processEvents();
      QVERIFY2(run.d.messages.shown.size() == said, c.name);  // nothing while the opener looks
      if (!c.opened) run.d.messages.Expect(noViewer, QStringLiteral("Error"));
      QVERIFY(run.d.launcher.AnswerOpen(c.opened));
    }
    run.d.Verify();
    run.d.messages.shown.clear();
  }
  run.d.launcher.holdAnswers = false;
  run.d.launcher.answer = true;
  // F1 opens the same page, pressed on the main window and on a design window.
  run.main->show();
  QVERIFY(QTest::qWaitForWindowExposed(run.main.get()));
  for (const bool inDesignWindow : {false, true}) {
    run.d.launcher.started.clear();
    if (inDesignWindow) {
      run.main->OpenDatabase(run.Database(QStringLiteral("Contacts.PDB")));
      run.main->CreateNewForm();
      QVERIFY(run.main->CurrentWindow());
    }
    QWidget* target = inDesignWindow ? static_cast<QWidget*>(run.main->CurrentWindow()) : run.main.get();
    QTest::keyClick(target, Qt::Key_F1);
    QCOMPARE(run.d.launcher.started, QStringList{page});
  }
  // And in a modal dialog (Preferences, the wizard), whose modality blocks the main window's shortcut:
  // pressed on the dialog and on a control in it.
  {
    QDialog modal(run.main.get());
    modal.setObjectName(QStringLiteral("PreferencesForm"));
    auto* edit = new QLineEdit(&modal);
    modal.setModal(true);
    modal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&modal));
    QCOMPARE(QApplication::activeModalWidget(), &modal);
    for (QWidget* target : {static_cast<QWidget*>(&modal), static_cast<QWidget*>(edit)}) {
      run.d.launcher.started.clear();
      QTest::keyClick(target, Qt::Key_F1);
      QCOMPARE(run.d.launcher.started, QStringList{page});
    }
    modal.hide();
  }
  QVERIFY(run.main->Program().forms->Save().ok);  // nothing left to ask about at the close
  run.d.Verify();
  run.d.launcher.started.clear();
  run.d.dialogs.Expect(QStringLiteral("AboutBox"), [&run](QDialog& dialog) {
    auto& about = static_cast<TAboutBox&>(dialog);
    QCOMPARE(about.ProductName->text(), QStringLiteral("Corvalin Forms Desktop"));
    QCOMPARE(about.Version->text(), QStringLiteral("V4.00 Build 5"));
    about.WebSiteClick();
    about.AppletsClick();
    run.d.launcher.answer = false;
    run.d.messages.Expect(QStringLiteral("Could Not Launch Command"), QStringLiteral("Error"));
    about.WebSiteClick();
    about.OKButtonClick();
  });
  run.main->About1Click();
  run.d.Verify();
  QCOMPARE(run.d.launcher.started, (QStringList{QString::fromLatin1(kFormsWebSite),
                                                AppletGalleryUrl(),
                                                QString::fromLatin1(kFormsWebSite)}));
  // Preferences: OK re-reads the grid settings and repaints the current window.
  RegistryStore().WriteString(kFormsGridRegistryKey, "GridSize", "9");
  run.main->PreferencesMenuItemClick();  // cancelled
  QCOMPARE(run.main->Program().grid.gridSize, 5);
  run.dialogs.preferencesOk = true;
  run.main->PreferencesMenuItemClick();
  QCOMPARE(run.main->Program().grid.gridSize, 9);
}

void FormsFormTest::installPreselectsOwner() {
  Designer run;
  const QString card = run.d.Path(QStringLiteral("Card"));
  QDir().mkpath(card);
  RegistryStore store;
  const std::string key = "Software\\Brevik Software\\Corvalin4\\Users\\CustomUser1";
  store.WriteString(key, "UserName", "Memory Card");
  store.WriteString(key, "UserPath", QFile::encodeName(card).toStdString());
  store.WriteString(key, "UserType", "Symbian UIQ");
  ResetSharedUserData();
  run.Start({});
  run.main->OpenDatabase(run.Database(QStringLiteral("Contacts.PDB"), card));
  run.main->CreateNewForm();
  QString pending, user;
  run.ExpectInstall(&pending, &user);
  run.main->Save1Click();
  run.d.Verify();
  QVERIFY(pending.endsWith(QStringLiteral("Sample_Contacts_CVF.PDB")));
  QVERIFY(QFile::exists(pending));
  QCOMPARE(user, QStringLiteral("Memory Card"));
}

QTEST_MAIN(FormsFormTest)
#include "forms_form_test.moc"
