// The database properties hub and its dialogs on a database written by the engine into a scratch
// folder: the hints of the picture buttons, author and general settings (with the forms data file that
// follows a new name once the database is saved), the forms designer's start, the field list and the
// field order, the security and access dialogs with their refusals, the alarm settings with their
// visibility rules and snooze arithmetic, and the design seam's RunDBProperties. Record 0 is checked in
// the saved and reread file.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QGroupBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "database_properties.h"
#include "database_settings.h"
#include "design_dialogs.h"
#include "edit_field_form.h"
#include "encryption.h"
#include "field_list_forms.h"
#include "field_values.h"
#include "identity.h"
#include "main_window.h"
#include "password_form.h"
#include "record_image.h"
#include "registry_store.h"
#include "sample_database.h"
#include "scripted_services.h"
#include "security.h"
#include "security_settings.h"
#include "view_forms.h"
#include "stub_neighbours.h"

// The forms file's slot table shares its name with Qt's keyword macro.
#undef slots
#include "forms_file.h"
#include "layout_fixtures.h"

using namespace corvalin;

namespace {

// Field numbers of the five fields Desktop defines, in its order. kCount is the Integer field
// "Count", number 4, not a count of fields.
enum TestField { kName, kDue, kAt, kTotal, kCount };

// A launcher that records each Start's program and arguments and returns succeed, so a test can
// make a launch fail. Open answers false at once.
class RecordingLauncher : public LauncherService {
 public:
  bool Start(const QString& program, const QStringList& arguments, const QString&) override {
    programs << program;
    args << arguments;
    return succeed;
  }
  void Open(const QString&, QObject*, OpenAnswer answered) override {
    if (answered) answered(false);
  }
  QStringList programs;
  QList<QStringList> args;
  bool succeed = true;
};

// Builds Shop.PDB in the scratch folder through the engine, with five typed, named fields and one
// record whose Name is "Ada". It then reopens the file, so every test begins from what was written
// to disk.
struct Desktop {
  // stubs is declared before design, so it is built first and its neighbours exist when design
  // takes them. The launcher is put into the services before the main window is made from them.
  explicit Desktop(bool encrypted = false, bool forms = false) : design(stubs.Neighbours()) {
    scripted.services.launcher = &launcher;
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    path = QDir(scripted.dir.path()).filePath(QStringLiteral("Shop.PDB"));
    CorvalinPDB db;
    db.SetName("Shop");
    const struct {
      int type;
      const char* name;
    } defs[] = {{kFieldText, "Name"}, {kFieldDate, "Due"}, {kFieldTime, "At"}, {kFieldCalculated, "Total"},
                {kFieldInteger, "Count"}};
    // Each field gets its type and then its name. The name is cut to the layout's name size by
    // snprintf.
    for (int j = 0; j < 5; ++j) {
      db.Layout().SetFieldType(j, defs[j].type);
      EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", defs[j].name); });
    }
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, uint32_t(buffer.size()));
    RecordSyncHeader header;
    db.NewRecordSyncHeader(&header);
    PutRecordSyncHeader(header, buffer.data());
    SetFieldFromText(db, kName, "Ada", nullptr, buffer.data());
    // encrypted enciphers the one record with "pw" before it is added. A fixture that cannot be
    // built aborts the whole run.
    if (encrypted && !EncryptRecord(db, buffer.data(), "pw")) qFatal("the test record could not be enciphered");
    db.AddRecordEx(buffer.data(), 0);
    db.SetFilePath(QFile::encodeName(path).constData());
    if (!db.Save().ok) qFatal("the test database could not be written");
    // Writes an empty forms file named Shop_CVF beside the database, which the rename tests expect
    // to find.
    if (forms) {
      FormPDB file;
      file.SetDatabaseName("Shop_CVF");
      file.SetFilePath(QFile::encodeName(FormsPath("Shop_CVF")).constData());
      if (!file.Save().ok) qFatal("the test forms file could not be written");
    }
    Reopen();
  }
  // Destroys the main window before db and info, which as later members would otherwise be
  // destroyed first.
  ~Desktop() { main.reset(); }
  QString FormsPath(const char* name) const { return QDir(scripted.dir.path()).filePath(QString::fromLatin1(name) + ".PDB"); }
  // Replaces db with a fresh object read from the file, so checks after a save see what the file
  // holds.
  void Reopen() {
    db = std::make_unique<CorvalinPDB>();
    OpenPath(*db, QFile::encodeName(path).constData(), 0);
  }
  // The hub on a working copy; OK copies it back, and the database is saved and read again.
  std::unique_ptr<TDBProperties> Hub(bool untitled = false) {
    // The hub edits this copy of record 0. The database itself is unchanged until OkAndSave puts
    // the copy in.
    info = std::make_unique<DbInfoRecord>(db->GetInfo());
    auto hub = std::make_unique<TDBProperties>(*main, stubs.Neighbours());
    hub->SetDatabase(*info, untitled, db.get());
    return hub;
  }
  // Plays the hub's OK: the copy becomes the layout, the file is saved, and any pending forms
  // rename is carried out after that save. The database is then reread from disk.
  void OkAndSave() {
    EditLayout(db, [&](auto& layout) { layout = *info; });
    QVERIFY(db->Save().ok);
    CarryOutFormsRename(db.get());
    Reopen();
  }

  ScriptedDesktop scripted;
  RecordingLauncher launcher;
  StubNeighbours stubs;
  DesignPartDialogs design;
  std::unique_ptr<TDatabaseListView> main;
  QString path;
  std::unique_ptr<CorvalinPDB> db;
  std::unique_ptr<DbInfoRecord> info;
};

// The texts of all entries of a list, in order.
QStringList Entries(const QComboBox* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
  return out;
}

}  // namespace

class DatabasePropertiesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void hints();
  void authorAndGeneralSettings();
  void newDatabaseOpensSettingsThenFields();
  void formsFileFollowsTheSavedName();
  void formsDesignerStart();
  void formsDesignerProgramStarts();
  void fieldListAndOrder();
  void viewsListTheDatabaseViews();
  void securitySettings();
  void alarmSettings();
  void snoozeArithmetic();
  void seamRunsTheHub();
  void extrasGoIntoTheWorkingCopy();
};

void DatabasePropertiesTest::hints() {
  Desktop d;
  auto hub = d.Hub();
  QCOMPARE(hub->HintLabel->text(), QStringLiteral("Click and Hold a button for hints on using that feature"));
  const QList<std::pair<QToolButton*, QString>> buttons = {
      {hub->GeneralSettingsButton, "General settings include DB Name, Backup and Category settings"},
      {hub->FieldsSetupButton, "This is where you design the fields for this DB, and choose the Quick Search field."},
      {hub->FormsButton, "Lets you create and edit custom forms.  Note that this requires Corvalin Forms."},
      {hub->ViewsButton, "Define Views of your data, naming a set of Filter, Sort, and Field settings."},
      {hub->Alarms, "Allow/Disallow Alarms for this DB, and select fields to use for the alarm time."},
      {hub->AuthorButton, "View or set the Author information, and any comments for this database."},
      {hub->Extras, "Setup the starting mode of this database when opened."},
      {hub->SecurityButton, "Password protection, encryption, and permission settings for users accessing this DB."}};
  // For each button, the press shows its hint and the release brings back the default text.
  for (const auto& [button, hint] : buttons) {
    emit button->pressed();
    QCOMPARE(hub->HintLabel->text(), hint);
    emit button->released();
    QCOMPARE(hub->HintLabel->text(), QStringLiteral("Click and Hold a button for hints on using that feature"));
  }
}

void DatabasePropertiesTest::authorAndGeneralSettings() {
  Desktop d;
  auto hub = d.Hub();
  // Every hub button holds its whole caption, with room to spare at both sides, inside the dialog.
  for (QToolButton* b : {hub->GeneralSettingsButton, hub->FieldsSetupButton, hub->FormsButton, hub->ViewsButton,
                         hub->Alarms, hub->AuthorButton, hub->Extras, hub->SecurityButton}) {
    // The caption without its '&' mnemonic, plus 16 pixels, must fit the button's width, and the
    // button must lie inside the dialog.
    QVERIFY2(b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))) + 16 <= b->width(),
             qPrintable(b->text()));
    QVERIFY(hub->rect().contains(b->geometry()));
  }
  d.scripted.dialogs.Expect(QStringLiteral("TAuthorForm"), [](QDialog& dialog) {
    auto& author = static_cast<TAuthorForm&>(dialog);
    // The author and comments given are longer than the record holds. The checks after saving show
    // the author cut to 39 characters, and the comments editor already stops at 299.
    author.Author->setText(QString(60, QLatin1Char('a')));
    author.Comments->setPlainText(QString(400, QLatin1Char('c')));
    QCOMPARE(author.Comments->toPlainText().size(), 299);
    author.OKButtonClick();
  });
  hub->AuthorButtonClick();
  d.scripted.dialogs.Expect(QStringLiteral("TGeneralSettingsForm"), [&d](QDialog& dialog) {
    auto& settings = static_cast<TGeneralSettingsForm&>(dialog);
    QCOMPARE(settings.DatabaseName->text(), QStringLiteral("Shop"));
    QCOMPARE(settings.CategoryList->currentText(), QStringLiteral("Unfiled"));
    QCOMPARE(settings.CategoryList->itemText(settings.CategoryList->count() - 1), QStringLiteral("Edit Categories.."));
    // An empty name is refused with a message and the dialog stays open, so its result is still
    // kModalNone.
    settings.DatabaseName->clear();
    d.scripted.messages.Expect(QStringLiteral("You must first define a database name for this database"),
                               QStringLiteral("Error"));
    settings.OKButtonClick();
    QCOMPARE(settings.result(), int(kModalNone));
    settings.DatabaseName->setText(QStringLiteral("Corner Shop"));
    settings.GlobalFind->setChecked(false);
    settings.Backup->setChecked(false);
    settings.OKButtonClick();
  });
  hub->GeneralSettingsButtonClick();
  // The new name reaches the database while the hub is still open, before any save.
  QCOMPARE(QByteArray(d.db->GetName()), QByteArray("Corner Shop"));
  d.OkAndSave();
  d.scripted.Verify();
  QCOMPARE(QByteArray(d.db->GetName()), QByteArray("Corner Shop"));
  QCOMPARE(QByteArray(d.db->GetInfo().author), QByteArray(39, 'a'));
  QCOMPARE(QByteArray(d.db->GetInfo().comments), QByteArray(299, 'c'));
  QCOMPARE(int(d.db->GetInfo().globalFind), 0);
  QCOMPARE(int(d.db->GetInfo().backup), 0);
  QCOMPARE(QByteArray(d.db->GetInfo().category), QByteArray("Unfiled"));
}

void DatabasePropertiesTest::newDatabaseOpensSettingsThenFields() {
  Desktop d;
  auto hub = d.Hub(true);
  // An untitled database: the first activation opens General Settings and then the field list,
  // even after General Settings is cancelled.
  d.scripted.dialogs.Expect(QStringLiteral("TGeneralSettingsForm"), [](QDialog& dialog) { dialog.done(kModalCancel); });
  d.scripted.dialogs.Expect(QStringLiteral("TEditFieldsForm"), [](QDialog& dialog) { dialog.done(kModalOk); });
  hub->FormActivate();
  d.scripted.Verify();
  // With no dialog expected, Verify passing shows the second activation opened nothing.
  hub->FormActivate();  // once only
  d.scripted.Verify();
}

void DatabasePropertiesTest::formsFileFollowsTheSavedName() {
  // Renames Shop to Store. An answer of 0 means no question is expected; otherwise the forms
  // question is expected and answered with it.
  const auto rename = [](Desktop& d, int answer) {
    auto hub = d.Hub();
    d.scripted.dialogs.Expect(QStringLiteral("TGeneralSettingsForm"), [](QDialog& dialog) {
      auto& settings = static_cast<TGeneralSettingsForm&>(dialog);
      settings.DatabaseName->setText(QStringLiteral("Store"));
      settings.OKButtonClick();
    });
    if (answer)
      d.scripted.messages.Expect(QStringLiteral("You have Forms associated with this database.  Would you like to "
                                                "rename the Forms database as well?"),
                                 QStringLiteral("QUESTION"), answer);
    hub->GeneralSettingsButtonClick();
    d.scripted.Verify();
  };
  {
    // Yes: nothing moves until the database is saved under its new name.
    Desktop d(false, true);
    rename(d, kAnswerYes);
    // After Yes the forms file is still in place, only marked to move.
    QVERIFY(QFile::exists(d.FormsPath("Shop_CVF")));
    QVERIFY(FormsRenamePending(d.db.get()));
    d.OkAndSave();
    QVERIFY(!QFile::exists(d.FormsPath("Shop_CVF")));
    QVERIFY(QFile::exists(d.FormsPath("Store_CVF")));
    PdbHeader header;
    // The moved file's header carries the new name too; ReadFormsPdbHeader gives 1 when it read
    // the header.
    QCOMPARE(ReadFormsPdbHeader(QFile::encodeName(d.FormsPath("Store_CVF")).constData(), &header), 1);
    QCOMPARE(QByteArray(header.name), QByteArray("Store_CVF"));
    QCOMPARE(QByteArray(d.db->GetName()), QByteArray("Store"));
  }
  {
    // Yes, but the database is closed without a save: both files stay as they were.
    Desktop d(false, true);
    rename(d, kAnswerYes);
    // Dropping the pending rename and rereading the unsaved file leaves both the forms file and
    // the name "Shop".
    ForgetFormsRename(d.db.get());
    d.Reopen();
    QVERIFY(QFile::exists(d.FormsPath("Shop_CVF")));
    QCOMPARE(QByteArray(d.db->GetName()), QByteArray("Shop"));
  }
  {
    // No: the database takes the name, the forms file keeps its own.
    Desktop d(false, true);
    rename(d, kAnswerNo);
    d.OkAndSave();
    QVERIFY(QFile::exists(d.FormsPath("Shop_CVF")));
    QCOMPARE(QByteArray(d.db->GetName()), QByteArray("Store"));
  }
  {
    // No forms file: no question.
    Desktop d;
    rename(d, 0);
    QVERIFY(!FormsRenamePending(d.db.get()));
  }
}

void DatabasePropertiesTest::formsDesignerStart() {
  Desktop d;
  auto hub = d.Hub();
  RegistryStore store;
  // The registered designer path is started with the database's path as its only argument.
  QVERIFY(store.WriteString(kProductRegistryKey, kFormsCurrentPathValue, "/opt/corvalin/bin/CVForms"));
  hub->FormsButtonClick();
  QCOMPARE(d.launcher.programs, QStringList{"/opt/corvalin/bin/CVForms"});
  QCOMPARE(d.launcher.args.value(0), QStringList{d.path});
  d.launcher.succeed = false;
  // A launch that fails shows "Could Not Launch Command".
  d.scripted.messages.Expect(QStringLiteral("Could Not Launch Command"), QStringLiteral("Error"));
  hub->FormsButtonClick();
  d.scripted.Verify();
  // Not installed: the information dialog.
  QVERIFY(store.WriteString(kProductRegistryKey, kFormsCurrentPathValue, ""));
  bool shown = false;
  d.stubs.Neighbours().showFormsAd = [&shown](TDatabaseListView&, QWidget*) { shown = true; };
  hub->FormsButtonClick();
  QVERIFY(shown);
  QCOMPARE(d.launcher.programs.size(), 2);
  // Never registered (it has not run yet), or registered at a place it left: CVForms beside this
  // program, in its folder or in the build's folder beside it, starts, and the note about the designer
  // being missing never shows.
  const QDir root(d.scripted.dir.path());
  // "installed" puts CVForms in the same folder as CorvalinDesktop. "built" puts the program in
  // desktop/ and the designer in the sibling formsdesigner/.
  for (const char* layout : {"installed", "built"}) {
    const bool built = QByteArray(layout) == "built";
    const QString folder = root.filePath(QLatin1String(layout));
    QVERIFY(QDir().mkpath(folder + (built ? QStringLiteral("/desktop") : QString())));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/formsdesigner")));
    // Sets where the running program is taken to be, which is where the search for CVForms starts.
    d.scripted.paths.programPath = folder + (built ? QStringLiteral("/desktop/CorvalinDesktop") : QStringLiteral("/CorvalinDesktop"));
    const QString designer = folder + (built ? QStringLiteral("/formsdesigner/CVForms") : QStringLiteral("/CVForms"));
    QFile program(designer);
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.close();
    // A file that cannot run is not the designer.
    QVERIFY(store.WriteString(kProductRegistryKey, kFormsCurrentPathValue, ""));
    shown = false;
    hub->FormsButtonClick();
    QVERIFY2(shown, layout);
    // With the owner execute bit set, both an empty and a stale registered path lead to this file.
    QVERIFY(program.setPermissions(program.permissions() | QFile::ExeOwner));
    for (const char* registered : {"", "/gone/CVForms"}) {
      QVERIFY(store.WriteString(kProductRegistryKey, kFormsCurrentPathValue, registered));
      shown = false;
      d.launcher.programs.clear();
      d.launcher.succeed = true;
      hub->FormsButtonClick();
      QVERIFY2(!shown, layout);
      QCOMPARE(d.launcher.programs, QStringList{designer});
      QCOMPARE(d.launcher.args.value(0), QStringList{d.path});
    }
    QVERIFY(program.remove());
  }
  // The hook captures the local shown by reference, so it is cleared before this function returns.
  d.stubs.Neighbours().showFormsAd = nullptr;
}

// CVForms as built: the start it registers is the one Database Properties > Forms makes.
void DatabasePropertiesTest::formsDesignerProgramStarts() {
  const QString program = QString::fromLocal8Bit(qgetenv("CVFORMS_PROGRAM"));
  // Runs only when the environment names a built CVForms program.
  if (program.isEmpty()) QSKIP("CVFORMS_PROGRAM is not set");
  ScriptedDesktop d;
  const QString db = d.Path(QStringLiteral("Shop.PDB"));
  QVERIFY(CreateSampleDatabase(QFile::encodeName(db).constData()));
  // The child gets the scratch registry file, the offscreen platform, and home and config folders
  // in the scratch folder. What it registers therefore lands where this test reads.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("CORVALIN_REGISTRY"), QString::fromStdString(d.registryFile));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), d.dir.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), d.dir.path());
  // One start of CVForms writes where it is.
  QProcess first;
  first.setProcessEnvironment(env);
  // --describe-and-exit makes the run end by itself; it gets up to 30 seconds.
  first.start(program, {QStringLiteral("--describe-and-exit")});
  QVERIFY(first.waitForFinished(30000));
  QCOMPARE(first.exitCode(), 0);
  std::string registered;
  QVERIFY(RegistryStore().ReadString(kProductRegistryKey, kFormsCurrentPathValue, registered));
  // The registered path is the program's canonical path.
  QCOMPARE(QString::fromStdString(registered), QFileInfo(program).canonicalFilePath());
  // The desktop's Database Properties > Forms starts it with the database as the one argument.
  StubNeighbours stubs;
  TDatabaseListView desktop(d.services, stubs.Neighbours());
  StartFormsDesigner(desktop, stubs.Neighbours(), nullptr, db);
  QCOMPARE(d.launcher.started, QStringList{QFileInfo(program).canonicalFilePath()});
  QCOMPARE(d.launcher.arguments.value(0), QStringList{db});
  // That start opens the database.
  QProcess second;
  second.setProcessEnvironment(env);
  // Reruns exactly what the desktop launched, plus --describe-and-exit. The output must name the
  // sample database and the forms status.
  second.start(d.launcher.started[0], d.launcher.arguments[0] + QStringList{QStringLiteral("--describe-and-exit")});
  QVERIFY(second.waitForFinished(30000));
  const QString out = QString::fromLocal8Bit(second.readAllStandardOutput());
  QCOMPARE(second.exitCode(), 0);
  QVERIFY2(out.contains(QStringLiteral("\"Corvalin Forms Desktop - Sample Contacts\"")), qPrintable(out));
  QVERIFY2(out.contains(QStringLiteral("status bar: \"Forms Opened OK\"")), qPrintable(out));
  d.Verify();
}

// Views lists the database's views, as the database window's Choose View does.
void DatabasePropertiesTest::viewsListTheDatabaseViews() {
  Desktop d;
  // Two named views and a view count of 2, listed in that order.
  EditLayout(d.db, [&](auto& layout) {
    std::snprintf(layout.views[0].name, sizeof layout.views[0].name, "%s", "By Name");
    std::snprintf(layout.views[1].name, sizeof layout.views[1].name, "%s", "By Due");
    layout.viewCount = 2;
  });
  auto hub = d.Hub();
  QStringList listed;
  d.scripted.dialogs.Expect(QStringLiteral("TSelectView"), [&listed](QDialog& dialog) {
    auto& views = static_cast<TSelectView&>(dialog);
    for (int k = 0; k < views.ViewList->count(); ++k) listed << views.ViewList->item(k)->text();
    // Closes without choosing a view.
    dialog.reject();
  });
  hub->ViewsButtonClick();
  d.scripted.Verify();
  QCOMPARE(listed, (QStringList{QStringLiteral("By Name"), QStringLiteral("By Due")}));
}

void DatabasePropertiesTest::fieldListAndOrder() {
  Desktop d;
  // 255 has no quick search field, so the list shows "No Field".
  d.db->Layout().SetQuickSearchField(255);
  EditLayout(d.db, [&](auto& layout) { std::snprintf(layout.views[0].name, sizeof layout.views[0].name, "%s", "Main"); });
  d.db->Layout().SetCurrentView(0);
  auto hub = d.Hub();
  d.scripted.dialogs.Expect(QStringLiteral("TEditFieldsForm"), [&d](QDialog& dialog) {
    auto& fields = static_cast<TEditFieldsForm&>(dialog);
    // One entry per field slot, 100 in all; unused slots say "(Not-Used)".
    QCOMPARE(fields.EditFieldsList->count(), 100);
    QCOMPARE(fields.EditFieldsList->item(0)->text(), QStringLiteral("Name (Text)"));
    QCOMPARE(fields.EditFieldsList->item(99)->text(), QStringLiteral("Field 100 (Not-Used)"));
    QCOMPARE(fields.QuickSearchFieldsList->currentText(), QStringLiteral("No Field"));
    // Entry kCount + 1 is field Count, since entry 0 is "No Field".
    fields.QuickSearchFieldsList->setCurrentIndex(kCount + 1);
    // A field edited from the list: renamed; the quick search choice stays.
    d.scripted.dialogs.Expect(QStringLiteral("TEditFieldForm"), [](QDialog& dialog) {
      auto& field = static_cast<TEditFieldForm&>(dialog);
      // The title counts fields from 1, so field kDue (1) is "Edit Field 2".
      QCOMPARE(field.windowTitle(), QStringLiteral("Edit Field 2"));
      field.FieldName->setText(QStringLiteral("Due Date"));
      field.OKButtonClick();
    });
    fields.EditFieldsListClick(kDue);
    QCOMPARE(fields.EditFieldsList->item(kDue)->text(), QStringLiteral("Due Date (Date)"));
    QCOMPARE(fields.EditFieldsList->currentRow(), int(kDue));
    QCOMPARE(fields.QuickSearchFieldsList->currentText(), QStringLiteral("Count"));
    // The field order: the first up and the last down change nothing; Cancel keeps the order.
    d.scripted.dialogs.Expect(QStringLiteral("TEditFieldOrderForm"), [](QDialog& dialog) {
      auto& order = static_cast<TEditFieldOrderForm&>(dialog);
      // The first row cannot move up, and pressing Up anyway changes nothing. Two presses of Down
      // move Name from row 0 to row 2, and Cancel throws that away.
      QVERIFY(!order.MoveUp->isEnabled());
      order.MoveUpClick();
      order.MoveDownClick();
      order.MoveDownClick();
      QCOMPARE(order.FieldOrderList->item(2)->text(), QStringLiteral("Name"));
      order.CancelButtonClick();
    });
    fields.EditFieldOrderClick();
    d.scripted.dialogs.Expect(QStringLiteral("TEditFieldOrderForm"), [](QDialog& dialog) {
      auto& order = static_cast<TEditFieldOrderForm&>(dialog);
      order.FieldOrderListClick(99);
      // Row 99 is the last, so Down leaves it there. Count then rises from row 4 to row 2.
      order.MoveDownClick();
      QCOMPARE(order.Selected(), 99);
      order.FieldOrderListClick(kCount);
      order.MoveUpClick();
      order.MoveUpClick();
      QCOMPARE(order.Selected(), kCount - 2);
      QVERIFY(order.MoveUp->isEnabled());
      order.OKButtonClick();
    });
    fields.EditFieldOrderClick();
    fields.OKButtonClick();
  });
  hub->FieldsSetupButtonClick();
  d.OkAndSave();
  d.scripted.Verify();
  QCOMPARE(int(d.db->GetInfo().quickSearchField), int(kCount));
  QCOMPARE(QByteArray(d.db->GetInfo().fields[kDue].name), QByteArray("Due Date"));
  // Count now sits at position 2, pushing At and Total down by one, while field 5 keeps position
  // 5. View 0's order is the same.
  const uint8_t expected[] = {kName, kDue, kCount, kAt, kTotal, 5};
  for (int p = 0; p < 6; ++p) {
    QCOMPARE(int(d.db->GetInfo().fieldOrder[p]), int(expected[p]));
    QCOMPARE(int(d.db->GetInfo().views[0].fieldOrder[p]), int(expected[p]));
  }
}

void DatabasePropertiesTest::securitySettings() {
  {
    Desktop d;
    auto hub = d.Hub();
    d.scripted.dialogs.Expect(QStringLiteral("TSecuritySettings"), [&d](QDialog& dialog) {
      auto& security = static_cast<TSecuritySettings&>(dialog);
      // The fixture's mode is 3, and with no record encrypted, Decrypt All Records is hidden.
      QVERIFY(security.EncryptionMode[3]->isChecked());
      QVERIFY(!security.DecryptAllRecordsButton->isVisibleTo(&security));
      // No empty band above OK: it stands one row below the access buttons and ends the dialog.
      const QRect ok(security.OKButton->mapTo(&security, QPoint(0, 0)), security.OKButton->size());
      QVERIFY(ok.y() - security.SetAccessPassword->geometry().bottom() <= 20);
      QVERIFY(security.height() - ok.bottom() <= 20);
      // Nothing is encrypted, so the click on mode 1 is accepted, and the saved file shows mode 1.
      security.EncryptionMode[1]->click();
      d.scripted.dialogs.Expect(QStringLiteral("TPasswordForm"), [](QDialog& dialog) {
        auto& password = static_cast<TPasswordForm&>(dialog);
        QCOMPARE(password.windowTitle(), QStringLiteral("Please enter a Password"));
        password.Edit1->setText(QStringLiteral("secret"));
        password.Edit2->setText(QStringLiteral("secret"));
        password.OKPasswordButtonClick();
      });
      security.SetAccessPasswordClick();
      d.scripted.dialogs.Expect(QStringLiteral("TSecurityForm"), [](QDialog& dialog) {
        auto& access = static_cast<TSecurityForm&>(dialog);
        for (int op = 0; op < 8; ++op) {
          QCOMPARE(access.Level[op]->objectName(), QString::fromLatin1(kAccessOperationControls[op]));
          QCOMPARE(access.Level[op]->count(), op == 2 ? 4 : 3);
          // op % 3 gives the levels 0,1,2,0,1,2,0,1. Operation 2 is then set to 3, the fourth
          // choice only it has, so the expected levels are 0,1,3,0,1,2,0,1.
          access.Level[op]->setCurrentIndex((op % 3));
        }
        access.Level[2]->setCurrentIndex(3);
        QCOMPARE(access.Level[2]->currentText(), QStringLiteral("View Records Only"));
        access.OKButtonClick();
      });
      security.SetAccessParametersClick();
      // Cancel in the access dialog stores nothing.
      d.scripted.dialogs.Expect(QStringLiteral("TSecurityForm"), [](QDialog& dialog) {
        // This level change is cancelled, so operation 0 stays at 0.
        static_cast<TSecurityForm&>(dialog).Level[0]->setCurrentIndex(2);
        static_cast<TSecurityForm&>(dialog).CancelButtonClick();
      });
      security.SetAccessParametersClick();
      security.OKButtonClick();
    });
    hub->SecurityButtonClick();
    d.OkAndSave();
    d.scripted.Verify();
    QCOMPARE(int(d.db->GetInfo().encryptionMode), 1);
    QCOMPARE(QByteArray(d.db->GetInfo().accessPassword), QByteArray("secret"));
    const int levels[] = {0, 1, 3, 0, 1, 2, 0, 1};
    for (int op = 0; op < 8; ++op) QCOMPARE(AccessLevelOf(d.db->GetInfo(), op), levels[op]);
  }
  {
    // Encrypted records: the mode cannot change; Decrypt All Records shows.
    Desktop d(true);
    auto hub = d.Hub();
    d.scripted.dialogs.Expect(QStringLiteral("TSecuritySettings"), [&d](QDialog& dialog) {
      auto& security = static_cast<TSecuritySettings&>(dialog);
      QVERIFY(security.DecryptAllRecordsButton->isVisibleTo(&security));
      d.scripted.messages.Expect(QStringLiteral("Error: Cannot Change encryption settings while records are "
                                                "encrypted.  Please decrypt all records and then try again."),
                                 QStringLiteral("Error"));
      // The record is enciphered, so mode 0 is refused with the message and mode 3 stays checked.
      security.EncryptionMode[0]->click();
      QVERIFY(security.EncryptionMode[3]->isChecked());
      // Decrypt All Records says how many records it deciphered.
      d.scripted.dialogs.Expect(QStringLiteral("TPasswordForm"), [](QDialog& asked) {
        auto& form = static_cast<TPasswordForm&>(asked);
        form.Edit1->setText(QStringLiteral("pw"));
        form.Edit2->setText(QStringLiteral("pw"));
        form.OKPasswordButtonClick();
      });
      d.scripted.messages.Expect(QStringLiteral("1 record was deciphered."), QStringLiteral("Decrypt All Records"));
      security.DecryptAllRecordsButton->click();
      QVERIFY(!security.DecryptAllRecordsButton->isVisibleTo(&security));
      dialog.reject();
    });
    hub->SecurityButtonClick();
    d.scripted.Verify();
    // The dialog was rejected after the refusal, and the working copy keeps mode 3.
    QCOMPARE(int(d.info->encryptionMode), 3);
  }
  {
    // A second record enciphered with another password: the one message that some records stay
    // enciphered, and the button stays.
    Desktop d(false);
    // Marks Name as encrypted, then adds one record under "pw" and one under "other", each with
    // its password as the Name text.
    EditLayout(*d.db, [](auto& layout) { layout.fields[kName].encrypted = 1; });
    for (const char* password : {"pw", "other"}) {
      std::vector<uint8_t> buffer(d.db->FullRecordSize());
      InitRecordBuffer(buffer.data(), *d.db, uint32_t(buffer.size()));
      RecordSyncHeader header;
      d.db->NewRecordSyncHeader(&header);
      PutRecordSyncHeader(header, buffer.data());
      SetFieldFromText(*d.db, kName, password, nullptr, buffer.data());
      QVERIFY(EncryptRecord(*d.db, buffer.data(), password));
      QCOMPARE(d.db->AddRecordEx(buffer.data(), 0), 1);
    }
    auto hub = d.Hub();
    d.scripted.dialogs.Expect(QStringLiteral("TSecuritySettings"), [&d](QDialog& dialog) {
      auto& security = static_cast<TSecuritySettings&>(dialog);
      d.scripted.dialogs.Expect(QStringLiteral("TPasswordForm"), [](QDialog& asked) {
        auto& form = static_cast<TPasswordForm&>(asked);
        form.Edit1->setText(QStringLiteral("pw"));
        form.Edit2->setText(QStringLiteral("pw"));
        form.OKPasswordButtonClick();
      });
      // Only the engine's warning is expected. One record stays enciphered, so the dialog's own
      // count message is not shown, and the message count of 1 confirms it.
      d.scripted.messages.Expect(
          QStringLiteral("WARNING: Some, but not all records were decrypted properly with this Password.\n\n"
                         "1 of 2 enciphered records were decrypted; 1 stays enciphered with another password."),
          QStringLiteral("Update"));
      security.DecryptAllRecordsButton->click();
      QVERIFY(security.DecryptAllRecordsButton->isVisibleTo(&security));
      dialog.reject();
    });
    hub->SecurityButtonClick();
    d.scripted.Verify();
    QCOMPARE(d.scripted.messages.shown.size(), size_t(1));
  }
}

void DatabasePropertiesTest::alarmSettings() {
  Desktop d;
  // Starts with alarms disallowed, so every group depending on them is hidden.
  EditLayout(d.db, [&](auto& layout) { layout.alarmSettings[kAlarmAllowed] = 0; });
  auto hub = d.Hub();
  d.scripted.dialogs.Expect(QStringLiteral("TAlarmSettings"), [](QDialog& dialog) {
    auto& alarms = static_cast<TAlarmSettings&>(dialog);
    QVERIFY(!alarms.SnoozeAmount->isVisibleTo(&alarms));
    QVERIFY(!alarms.AlarmsAre->isVisibleTo(&alarms));
    QVERIFY(!alarms.ReminderGroup->isVisibleTo(&alarms));
    // Allowing alarms shows the snooze and reminder controls. The date and time lists wait for
    // Automatic.
    alarms.AllowAlarms->setChecked(true);
    QVERIFY(alarms.SnoozeAmount->isVisibleTo(&alarms));
    QVERIFY(alarms.ReminderGroup->isVisibleTo(&alarms));
    QVERIFY(!alarms.AutoDatePopup->isVisibleTo(&alarms));
    alarms.Automatic->setChecked(true);
    QVERIFY(alarms.AutoDatePopup->isVisibleTo(&alarms));
    QVERIFY(alarms.AutoTimeLabel->isVisibleTo(&alarms));
    // The lists follow the field order: Due and Total can give the date, At and Total the time.
    // Field1 holds "No Field" plus the 100 field slots.
    QCOMPARE(Entries(alarms.AutoDatePopup), (QStringList{"Due", "Total"}));
    QCOMPARE(Entries(alarms.AutoTimePopup), (QStringList{"At", "Total"}));
    QCOMPARE(alarms.Field1->count(), 101);
    // Entry 1 of the date list is Total. The time list stays on At, and Field1's entry kName + 1
    // is Name.
    alarms.AutoDatePopup->setCurrentIndex(1);
    alarms.Field1->setCurrentIndex(kName + 1);
    alarms.Field2->setCurrentIndex(0);
    alarms.SnoozeUnits->setCurrentIndex(3);
    // 2 weeks is 2 × 7 × 24 × 60 = 20160 minutes.
    alarms.SnoozeAmount->setText(QStringLiteral("2"));
    alarms.OKButtonClick();
  });
  hub->AlarmsClick();
  d.OkAndSave();
  d.scripted.Verify();
  const uint8_t* a = d.db->GetInfo().alarmSettings;
  QCOMPARE(int(a[kAlarmAllowed]), 1);
  QCOMPARE(int(a[kAlarmAutomatic]), 1);
  QCOMPARE(int(a[kAlarmDateField]), int(kTotal));
  QCOMPARE(int(a[kAlarmTimeField]), int(kAt));
  QCOMPARE(int(a[kAlarmReminderField1]), int(kName));
  QCOMPARE(int(a[kAlarmReminderField2]), 255);
  QCOMPARE(int(a[kAlarmSnoozeUnit]), 3);
  QCOMPARE(d.db->GetInfo().snoozeMinutes, 20160u);

  // Without date, time or calculated fields the automatic lists are empty and store no field.
  for (int j : {kDue, kAt, kTotal}) d.db->Layout().SetFieldType(j, kFieldText);
  auto again = d.Hub();
  d.scripted.dialogs.Expect(QStringLiteral("TAlarmSettings"), [](QDialog& dialog) {
    auto& alarms = static_cast<TAlarmSettings&>(dialog);
    QCOMPARE(alarms.AutoDatePopup->count(), 0);
    QCOMPARE(alarms.AutoTimePopup->count(), 0);
    // The 20160 minutes are shown again as 2, because the unit stayed weeks.
    QCOMPARE(alarms.SnoozeAmount->text(), QStringLiteral("2"));
    dialog.reject();  // stored however it closes
  });
  again->AlarmsClick();
  // Stored into the working copy even though the dialog was rejected.
  QCOMPARE(int(d.info->alarmSettings[kAlarmDateField]), 255);
  QCOMPARE(int(d.info->alarmSettings[kAlarmTimeField]), 255);
  d.scripted.Verify();
}

void DatabasePropertiesTest::snoozeArithmetic() {
  // 90 minutes in hours shows 1, rounding down, and 20160 minutes in weeks shows 2.
  QCOMPARE(SnoozeAmountShown(90, 1), 1u);
  QCOMPARE(SnoozeAmountShown(20160, 3), 2u);
  bool capped = true;
  QCOMPARE(SnoozeMinutesOf("2", 3, &capped), 20160u);
  // capped started true and is cleared, so the call sets it either way.
  QVERIFY(!capped);
  QCOMPARE(SnoozeMinutesOf("abc", 2, &capped), 0u);
  // 45 days is 64800 minutes, which still fits; a year of minutes does not, so it becomes 65535.
  QCOMPARE(SnoozeMinutesOf("45", 2, &capped), 64800u);
  // The file keeps 16 bits: a year is more than that.
  QCOMPARE(SnoozeMinutesOf("1", 4, &capped), 65535u);
  QVERIFY(capped);
  Desktop d;
  auto hub = d.Hub();
  d.scripted.dialogs.Expect(QStringLiteral("TAlarmSettings"), [&d](QDialog& dialog) {
    auto& alarms = static_cast<TAlarmSettings&>(dialog);
    // One year is capped; the message comes before the dialog closes, and the saved value is
    // 65535.
    alarms.SnoozeUnits->setCurrentIndex(4);
    alarms.SnoozeAmount->setText(QStringLiteral("1"));
    d.scripted.messages.Expect(QStringLiteral("The snooze time is kept as at most 65535 minutes (about 45 days)."),
                               QStringLiteral("UPDATE"));
    alarms.OKButtonClick();
  });
  hub->AlarmsClick();
  d.OkAndSave();
  QCOMPARE(d.db->GetInfo().snoozeMinutes, 65535u);
  d.scripted.Verify();
}

void DatabasePropertiesTest::seamRunsTheHub() {
  Desktop d;
  auto info = std::make_unique<DbInfoRecord>(d.db->GetInfo());
  d.scripted.dialogs.Expect(QStringLiteral("TDBProperties"), [&d](QDialog& dialog) {
    auto& hub = static_cast<TDBProperties&>(dialog);
    d.scripted.dialogs.Expect(QStringLiteral("TAuthorForm"), [](QDialog& dialog) {
      static_cast<TAuthorForm&>(dialog).Author->setText(QStringLiteral("Kim"));
      static_cast<TAuthorForm&>(dialog).OKButtonClick();
    });
    hub.AuthorButtonClick();
    hub.OKButtonClick();
  });
  // RunDBProperties edits only the info it was given, and returns the hub's kModalOk.
  QCOMPARE(d.stubs.Neighbours().design->RunDBProperties(*d.main, d.db.get(), *info, false), int(kModalOk));
  QCOMPARE(QByteArray(info->author), QByteArray("Kim"));
  QCOMPARE(QByteArray(d.db->GetInfo().author), QByteArray());  // the caller copies it back
  d.scripted.Verify();
}

// The start-up options change the hub's working copy only: the database changes, marked, when the hub's
// OK puts the copy in (ReplaceLayout), and a cancelled hub leaves it as it was, unmarked.
void DatabasePropertiesTest::extrasGoIntoTheWorkingCopy() {
  Desktop d;
  // Stands in for the start-up options dialog: it sets start view 2 and reports a change.
  d.stubs.Neighbours().runStartupOptions = [](TDatabaseListView&, QWidget*, DbInfoRecord& info, bool* changed) {
    info.startView = 2;
    *changed = true;
    return int(kModalOk);
  };
  const uint8_t before = d.db->GetInfo().startView;
  QVERIFY(before != 2);
  auto hub = d.Hub();
  hub->ExtrasClick();
  QCOMPARE(int(d.info->startView), 2);
  QCOMPARE(int(d.db->GetInfo().startView), int(before));
  // The database is unmarked until ReplaceLayout puts the copy in; afterwards it is marked.
  QCOMPARE(d.db->IsModified(), 0);
  QVERIFY(d.db->Layout().ReplaceLayout(*d.info));
  QCOMPARE(int(d.db->GetInfo().startView), 2);
  QCOMPARE(d.db->IsModified(), 1);
}

QTEST_MAIN(DatabasePropertiesTest)
#include "database_properties_test.moc"
#include "database_messages.h"
