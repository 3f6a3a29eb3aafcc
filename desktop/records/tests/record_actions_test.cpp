// The main window's record actions on small databases in a scratch folder: the records as text (file,
// clipboard, Link fields walked, cycles ended), copy and move into another database with their
// refusals, cascading deletion of linked records, the field report's figures and its New Report loop,
// the explorer toggle, install to handheld and opening by path.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <deque>
#include <vector>

#include "internal/field_bytes.h"
#include "corvalin_pdb.h"
#include "kept_values.h"
#include "database_messages.h"
#include "database_files.h"
#include "db_cache.h"
#include "db_list_view.h"
#include "display_text.h"
#include "engine_context.h"
#include "field_report.h"
#include "field_values.h"
#include "filters.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "long_texts.h"
#include "main_window.h"
#include "password_form.h"
#include "record_actions.h"
#include "record_image.h"
#include "registry_store.h"
#include "scripted_services.h"
#include "security.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

// The exact text of an access refusal. The tests expect it with the caption "ACCESS DENIED" when a
// target refuses adding records or when the source refuses deleting them.
const QString kDenied = QStringLiteral("Sorry, You do Not have Security Access to Perform this Operation!");

// The delete scope, report field and report results dialogs answered by script.
class ScriptedDesign : public StubDesignDialogs {
 public:
  // Hands back the scripted scope through the out-parameter and returns the scripted answer. With
  // the defaults, every delete is confirmed with scope 0.
  int RunDeleteRecords(TDatabaseListView&, int& scope) override {
    scope = deleteScope;
    return deleteAnswer;
  }
  // Gives one queued field number per call. Once the queue is empty it answers kModalCancel, which
  // ends a report loop. For example, with {2, 2, 2} queued and two reports run, one 2 is left
  // over.
  int RunSelectReportField(TDatabaseListView&, const DbInfoRecord&, int& field) override {
    if (fields.empty()) return kModalCancel;
    field = fields.front();
    fields.pop_front();
    return kModalOk;
  }
  // Each shown report is recorded as its label, a newline and its results, before the answer is
  // taken from the queue. The last report is therefore kept too. An empty queue answers kModalOk.
  int RunReportResults(TDatabaseListView&, const QString& label, const QString& results) override {
    reports << label + QLatin1Char('\n') + results;
    if (results_.empty()) return kModalOk;
    const int r = results_.front();
    results_.pop_front();
    return r;
  }
  // Scripted answer and scope for the delete dialog. Tests change them before running Delete
  // Records.
  int deleteAnswer = kModalOk;
  int deleteScope = 0;
  // Field numbers the report field picker hands out in order.
  std::deque<int> fields;
  // Answers to the report results dialog in order. The test uses kModalThird to ask for a new
  // report and kModalOk to stop.
  std::deque<int> results_;
  // Every report shown, as label plus newline plus results.
  QStringList reports;
};

// Save dialogs that note the proposed file name.
class RecordingFiles : public NullFiles {
 public:
  // Records the proposed path first and then defers to the base class, so the inherited saveAnswer
  // still decides what the dialog returns. An empty answer acts as a cancel.
  QString SaveFile(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                   const QString& extension) override {
    proposals << path;
    return NullFiles::SaveFile(parent, caption, path, filter, extension);
  }
  // Proposed file names in the order asked. The install test expects exactly one, the database
  // name with ".PDB".
  QStringList proposals;
};

// One field of a database built by Define. An entry's position in the vector is its field number.
struct FieldSpec {
  int type;
  const char* name;
  const char* other = nullptr;  // Link: the linked database's name
  // The byte Define stores in formulaHeader2. Only the low 8 bits survive the cast.
  int otherField = 0;
};

// A value of a record: a text, or raw bytes for a Link or Linked field.
struct Value {
  // Field number the value goes into.
  int field;
  // Text parsed by the field's type, or the raw bytes of a Link or Linked slot.
  QByteArray text;
  // When true, the bytes in text are copied into the slot unparsed instead of being read as typed
  // text.
  bool raw = false;
};

// Little-endian 32-bit encoding, least significant byte first. For example, 1 becomes bytes 01 00
// 00 00. It is used as a Link number and as the first four bytes of a Linked value.
QByteArray Le32(uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

// A Linked value: the link number, the parent's first 20 header bytes and the parent's text.
QByteArray LinkedTo(uint32_t number, const CorvalinPDB& parent, uint32_t record, const char* text) {
  // Builds the four number bytes, then the 20 bytes starting one past the start of the parent's
  // record image, then the text and a NUL. LinkedTo(1, parents, 0, "Ann") is 4 + 20 + 3 + 1 = 28
  // bytes. The parent record must already be added, since its image is read here.
  const uint8_t* image = parent.GetRecordImage(record);
  QByteArray b = Le32(number);
  b += QByteArray(reinterpret_cast<const char*>(image + 1), 20);
  b += text;
  b += '\0';
  return b;
}

// Names the database and rewrites the first fields.size() definitions in order. Each starts from
// the database's current definition, so attributes not set here keep their defaults. A Float gets
// length 2, the decimals it keeps. For a field with a linked database, numberTexts is zeroed
// before the name goes in, so no old bytes follow its terminator.
void Define(CorvalinPDB& db, const char* name, const std::vector<FieldSpec>& fields) {
  db.SetName(name);
  for (size_t j = 0; j < fields.size(); ++j) {
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = fields[j].type;
    std::snprintf(f.name, sizeof f.name, "%s", fields[j].name);
    if (fields[j].type == kFieldFloat) f.length = 2;
    if (fields[j].other) {
      std::memset(f.numberTexts, 0, sizeof f.numberTexts);
      std::snprintf(f.numberTexts, sizeof f.numberTexts, "%s", fields[j].other);
      f.formulaHeader2 = static_cast<uint8_t>(fields[j].otherField);
    }
    db.Layout().SetFieldDefinition(j, f);
  }
}

// Builds one record in a buffer of the database's full record size, started by InitRecordBuffer so
// unset fields keep their initial values. It then fills each listed value and adds the record.
// QCOMPARE in this helper returns only from Add, so a failed add is reported while the calling
// test goes on.
void Add(CorvalinPDB& db, const std::vector<Value>& values) {
  std::vector<uint8_t> buffer(db.FullRecordSize());
  InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
  for (const Value& v : values) {
    if (v.raw) {
      // The slot is the field's data length plus 4 bytes, all zero. Bytes past the given value
      // stay zero, and a value longer than the slot is cut to the slot's size.
      QByteArray slot(FieldDataLength(v.field, db) + 4, '\0');
      std::memcpy(slot.data(), v.text.constData(), std::min<size_t>(v.text.size(), slot.size()));
      SetFieldValue(v.field, slot.constData(), buffer.data(), db);
    } else {
      SetFieldFromText(db, v.field, v.text.constData(), nullptr, buffer.data());
    }
  }
  // AddRecordEx is asked to add one record and must report 1.
  QCOMPARE(db.AddRecordEx(buffer.data(), 1), 1);
}

// Points the database at the path in local file name encoding and saves it. A failed save is
// reported and returns from SaveAs.
void SaveAs(CorvalinPDB& db, const QString& path) {
  db.SetFilePath(QFile::encodeName(path).constData());
  QVERIFY(db.Save().ok);
}

// Reopens the file from disk, so it shows what was saved rather than a window's copy. It lists one
// field's text per record in stored order. Each text is cut to 199 characters by the buffer. An
// unreadable file gives the single entry "<unreadable>", so it never equals an empty list.
QStringList Names(const QString& path, int field = 0) {
  CorvalinPDB db;
  // The marker keeps a missing or broken file from passing as a database with no records.
  if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) return {QStringLiteral("<unreadable>")};
  QStringList names;
  for (uint32_t k = 0; k < db.GetRecordCount(); ++k) {
    char text[200] = {};
    GetFieldText(db, k, field, text, sizeof text, 0);
    names << QString::fromLatin1(text);
  }
  return names;
}

// Name (Text), Kids (Link to Children, field 1) and Count (Integer). Archive, Vault and Other
// reuse it so their layout matches Parents, except where a test changes a type on purpose.
const std::vector<FieldSpec> kParentFields = {
    {kFieldText, "Name"}, {kFieldLink, "Kids", "Children", 1}, {kFieldInteger, "Count"}};

// Parents (Ann, Bob, Cy; each with a Link to Children) and Children (Ann's kid, Bob's kid).
void MakeFamily(const QString& folder) {
  // Parents get link numbers 1, 2 and 3. Only 1 and 2 have a child, so Cy's Link finds nothing.
  // Parents are filled before Children because each child's Linked value copies bytes from a
  // parent's record image. Both files are saved only after both are filled.
  CorvalinPDB parents, children;
  Define(parents, "Parents", kParentFields);
  Add(parents, {{0, "Ann"}, {1, Le32(1), true}, {2, "5"}});
  Add(parents, {{0, "Bob"}, {1, Le32(2), true}, {2, "7"}});
  Add(parents, {{0, "Cy"}, {1, Le32(3), true}, {2, "9"}});
  Define(children, "Children", {{kFieldText, "Name"}, {kFieldLinked, "Parent", "Parents", 0}});
  EditLayout(children, [&](auto& layout) { layout.fields[1].setDisplayField(0); });  // a selection of a child shows its Name
  Add(children, {{0, "Ann kid"}, {1, LinkedTo(1, parents, 0, "Ann"), true}});
  Add(children, {{0, "Bob kid"}, {1, LinkedTo(2, parents, 1, "Bob"), true}});
  SaveAs(parents, folder + QStringLiteral("/Parents.PDB"));
  SaveAs(children, folder + QStringLiteral("/Children.PDB"));
}

// A main window with the scripted services, the database files and the record actions.
struct Desktop {
  // Wires the services: the files and actions take the stub neighbours, the scripted design
  // dialogs are installed before the main window is built, and the actions attach once it exists.
  // folder is the scripted temporary directory, so every file a test makes is local to that
  // Desktop.
  Desktop() : files(stubs.Neighbours()), actions(stubs.Neighbours()) {
    stubs.Neighbours().design = &design;
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    actions.Attach(*main);
    folder = scripted.dir.path();
  }
  ~Desktop() {
    // Unsaved changes are dropped first, then the window is destroyed explicitly. This happens
    // while design, files and actions, declared before main, still exist.
    ForgetUnsavedChanges(*main);
    main.reset();
  }
  // Looks up the window held in a database slot of the main window.
  TDBListView* Window(int slot) { return DatabaseFiles::DatabaseWindow(*main, slot); }
  // Opens a file into a new window and makes it the active one.
  TDBListView* Open(const QString& name) {
    // Takes the next free slot. Anything but 1 from OpenDatabaseFile counts as a failed open. The
    // sub-window and then the view are activated, because the main window's commands act on the
    // active window.
    const int slot = main->FindFreeWindowSlot();
    if (main->OpenDatabaseFile(Path(name), slot) != 1) return nullptr;
    TDBListView* w = Window(slot);
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    w->ActivateWindow();
    return w;
  }
  // Joins a bare file name to the Desktop's folder.
  QString Path(const QString& name) const { return folder + QLatin1Char('/') + name; }

  // Scripted services: messages, dialogs, clipboard, file answers and the temporary directory. It
  // is declared first, so it is the last member destroyed.
  ScriptedDesktop scripted;
  StubNeighbours stubs;
  ScriptedDesign design;
  DatabaseFiles files;
  RecordActions actions;
  std::unique_ptr<TDatabaseListView> main;
  QString folder;
};

// The text of one record as the export writes it: each line followed by a newline, then a line of
// 47 dashes. Block({"Name: Cy", "Count: 9"}) is "Name: Cy\nCount: 9\n" followed by 47 dashes and
// "\n". A nested record's own dash line is passed in as one of the lines.
QString Block(const QStringList& lines) {
  QString s;
  for (const QString& l : lines) s += l + QLatin1Char('\n');
  return s + QString(47, QLatin1Char('-')) + QLatin1Char('\n');
}

}  // namespace

// Each slot builds its own Desktop and files, so no slot depends on another's state. The date and
// report slots also put back the engine settings they change.
class RecordActionsTest : public QObject {
  Q_OBJECT

 private slots:
  void RecordTextToClipboardAndFile();
  void RecordTextEndsAtACycle();
  void RecordTextKeepsEveryValueWhole();
  void RecordTextReadsDatesAsTheEngineDoes_data();
  void RecordTextReadsDatesAsTheEngineDoes();
  void CopyAndMoveRefusals_data();
  void CopyAndMoveRefusals();
  void MoveTakesTheListedRecords();
  void MoveWithoutDeleteRightCopiesOnly();
  void MoveIntoFewerDecimalsNamesTheValuesThatChanged();
  void CopyIntoAPasswordProtectedDatabase();
  void CascadingDelete_data();
  void CascadingDelete();
  void ReportFigures_data();
  void ReportFigures();
  void RunReportLoopsOnNewReport();
  void ExplorerToggle();
  void InstallSavesAnUntitledDatabaseFirst();
  void OpenByPathAndBeside();
  void MoveToTopAndBottom();
  void LookUpLinkedValue();
};

// Expected text: with exportLinkedAs set to 1, a Link is written as the linked child's fields,
// indented three spaces and closed by an unindented dash line. Cy's link 3 has no child, so only
// its own fields appear.
void RecordActionsTest::RecordTextToClipboardAndFile() {
  Desktop d;
  MakeFamily(d.folder);
  // Must be set before the command runs. It decides how the Kids value is written.
  d.main->State().prefs.exportLinkedAs = 1;
  TDBListView* w = d.Open(QStringLiteral("Parents.PDB"));
  QVERIFY(w);
  const QString expected =
      Block({"Name: Ann", "   Name: Ann kid", "   Parent: Ann", QString(47, '-'), "Count: 5"}) +
      Block({"Name: Bob", "   Name: Bob kid", "   Parent: Bob", QString(47, '-'), "Count: 7"}) +
      Block({"Name: Cy", "Count: 9"});

  // Copy Records to Clipboard puts the text on the clipboard and also in tempcvclip.txt in the
  // system temporary folder. Both are compared with the same text.
  d.main->RunCommand(QStringLiteral("CopyRecordToClipboard"));
  QCOMPARE(d.scripted.clipboard.text, expected);
  QFile temp(QDir(QDir::tempPath()).filePath(QStringLiteral("tempcvclip.txt")));
  QVERIFY(temp.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromLatin1(temp.readAll()), expected);
  QCOMPARE(w->StatusText(0), QStringLiteral("Exported to Clipboard OK"));

  // The path the scripted save dialog returns for Export Records.
  d.scripted.files.saveAnswer = d.Path(QStringLiteral("out.txt"));
  d.main->ActionsExportRecordsExecute();
  QFile out(d.Path(QStringLiteral("out.txt")));
  QVERIFY(out.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromLatin1(out.readAll()), expected);
  QCOMPARE(w->StatusText(0), QStringLiteral("Exported OK"));

  // A linked database missing from the folder: its message, and the record's other fields still go out.
  QVERIFY(QFile::remove(d.Path(QStringLiteral("Children.PDB"))));
  // One message per parent record, because each of the three records holds a Link into the missing
  // database.
  for (int i = 0; i < 3; ++i) {
    d.scripted.messages.Expect(QStringLiteral("Linked Database is not present in this user's folder!"),
                               QStringLiteral("ERROR"));
  }
  d.main->RunCommand(QStringLiteral("CopyRecordToClipboard"));
  // Without the linked database, each record keeps only its own Name and Count before its dash
  // line.
  QCOMPARE(d.scripted.clipboard.text,
           Block({"Name: Ann", "Count: 5"}) + Block({"Name: Bob", "Count: 7"}) + Block({"Name: Cy", "Count: 9"}));
  d.scripted.Verify();
}

// Texts longer than their fields say (a Text of 30 holding 5,000 characters, a Note of 58,000) leave
// Export Records to Text and Copy Records to Clipboard whole, each to its last character.
void RecordActionsTest::RecordTextKeepsEveryValueWhole() {
  // The database is built and saved in its own scope, so the file is complete and closed before
  // the window opens it.
  Desktop d;
  {
    auto db = long_texts::LongTextsDatabase(58000);
    QVERIFY(db);
    // Sets editorVisible on the first three fields. The expected text lists exactly those three.
    EditLayout(*db, [](DbInfoRecord& layout) {
      for (int j = 0; j < 3; ++j) layout.fields[j].editorVisible = 1;
    });
    db->SetFilePath(QFile::encodeName(d.Path(QStringLiteral("LongTexts.PDB"))).constData());
    QVERIFY(db->Save().ok);
  }
  QVERIFY(d.Open(QStringLiteral("LongTexts.PDB")));
  // The first record carries the long title and the 58,000-character marked body. The second
  // record has short values. Both must come out in full.
  const QString expected =
      Block({QStringLiteral("Title: ") + QString::fromStdString(long_texts::Title()),
             QStringLiteral("Body: ") + QString::fromStdString(long_texts::MarkedText("body", 58000)),
             QStringLiteral("Count: 7")}) +
      Block({"Title: short", "Body: a short note", "Count: 8"});
  d.main->RunCommand(QStringLiteral("CopyRecordToClipboard"));
  QCOMPARE(d.scripted.clipboard.text, expected);
  d.scripted.files.saveAnswer = d.Path(QStringLiteral("long.txt"));
  d.main->ActionsExportRecordsExecute();
  QFile out(d.Path(QStringLiteral("long.txt")));
  QVERIFY(out.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromLatin1(out.readAll()), expected);
  d.scripted.Verify();
}

// A date the user typed is the date the records as text show, before 1904 as after it, in the date
// format of the settings; 1 January 1904 is no date.
void RecordActionsTest::RecordTextReadsDatesAsTheEngineDoes_data() {
  // format is the engine's date format setting, typed is the text parsed into the Date field, and
  // shown is what the records as text give. The rows with format 0 and 1 use month/day/year text;
  // the row with format 6 uses year-month-day.
  QTest::addColumn<int>("format");
  QTest::addColumn<QByteArray>("typed");
  QTest::addColumn<QString>("shown");
  QTest::newRow("before 1904") << 0 << QByteArray("03/30/1850") << QStringLiteral("03/30/1850");
  QTest::newRow("before 1904, year first") << 6 << QByteArray("1850-03-30") << QStringLiteral("1850-03-30");
  QTest::newRow("first of a year before 1904") << 0 << QByteArray("01/01/1850") << QStringLiteral("01/01/1850");
  QTest::newRow("leap day before 1904") << 0 << QByteArray("02/29/1852") << QStringLiteral("02/29/1852");
  QTest::newRow("after the leap day before 1904") << 1 << QByteArray("01/03/1852") << QStringLiteral("01/03/1852");
  QTest::newRow("last day before 1904") << 0 << QByteArray("12/31/1903") << QStringLiteral("12/31/1903");
  // This date is written as "NO DATE", not as a date.
  QTest::newRow("no date") << 0 << QByteArray("01/01/1904") << QStringLiteral("NO DATE");
  QTest::newRow("after 2031") << 0 << QByteArray("07/04/2076") << QStringLiteral("07/04/2076");
}

void RecordActionsTest::RecordTextReadsDatesAsTheEngineDoes() {
  QFETCH(int, format);
  QFETCH(QByteArray, typed);
  QFETCH(QString, shown);
  // The engine settings are shared by every slot. The old format is kept here and put back after
  // the command but before QCOMPARE, so a failing row still leaves the setting as it was. The
  // typed date is parsed while the row's format is in force.
  const int before = Engine().settings.dateFormat;
  Engine().settings.dateFormat = format;
  Desktop d;
  {
    CorvalinPDB db;
    Define(db, "Born", {{kFieldText, "Name"}, {kFieldDate, "Born"}});
    Add(db, {{0, "Ann"}, {1, typed}});
    SaveAs(db, d.Path(QStringLiteral("Born.PDB")));
  }
  QVERIFY(d.Open(QStringLiteral("Born.PDB")));
  d.main->RunCommand(QStringLiteral("CopyRecordToClipboard"));
  Engine().settings.dateFormat = before;
  QCOMPARE(d.scripted.clipboard.text, Block({"Name: Ann", QStringLiteral("Born: ") + shown}));
  d.scripted.Verify();
}

// A database linked to itself: a record whose Link leads back to itself, and two records that lead to
// each other. The text of each record is written once per chain and the walk ends.
void RecordActionsTest::RecordTextEndsAtACycle() {
  // Up is a Linked field back into Loop's field 0, and Down is a Link into Loop's field 1. Records
  // a and b get link numbers 1 and 2 from their Down values. Their Up values are written
  // afterwards, because each names the other record, which must exist first.
  Desktop d;
  d.main->State().prefs.exportLinkedAs = 1;
  {
    CorvalinPDB db;
    // The database links to itself by name, so following a Link opens Loop again.
    Define(db, "Loop", {{kFieldText, "Name"}, {kFieldLinked, "Up", "Loop", 0}, {kFieldLink, "Down", "Loop", 1}});
    Add(db, {{0, "a"}, {2, Le32(1), true}});
    Add(db, {{0, "b"}, {2, Le32(2), true}});
    // a's Up names b (link 2), b's Up names a (link 1).
    RecordBuffer buffer = LoadRecordBuffer(db, 0, nullptr, 0);
    // Built from record 1 (b), which was already added.
    const QByteArray toB = LinkedTo(2, db, 1, "b");
    QByteArray slot(FieldDataLength(1, db) + 4, '\0');
    std::memcpy(slot.data(), toB.constData(), toB.size());
    SetFieldValue(1, slot.constData(), buffer.get(), db);
    // index names the record to overwrite, here record 0 (a). It is passed by pointer to
    // PutRecordKeepingValues, which must report 1.
    uint32_t index = 0;
    QCOMPARE(PutRecordKeepingValues(db, &index, buffer.get(), 0, 0), 1);
    buffer = LoadRecordBuffer(db, 1, nullptr, 0);
    const QByteArray toA = LinkedTo(1, db, 0, "a");
    // Clears the bytes left from toB so the shorter value for a is not followed by old bytes.
    slot.fill('\0');
    std::memcpy(slot.data(), toA.constData(), toA.size());
    SetFieldValue(1, slot.constData(), buffer.get(), db);
    index = 1;
    QCOMPARE(PutRecordKeepingValues(db, &index, buffer.get(), 0, 0), 1);
    SaveAs(db, d.Path(QStringLiteral("Loop.PDB")));
  }
  // a (link 1) lists b (Up = link 1); b (link 2) lists a (Up = link 2): a -> b -> a ends at a.
  QVERIFY(d.Open(QStringLiteral("Loop.PDB")));
  d.main->RunCommand(QStringLiteral("CopyRecordToClipboard"));
  const QString text = d.scripted.clipboard.text;
  // Each name appears twice: once as its own record and once nested under the other. The walk then
  // stops instead of going around again.
  QCOMPARE(text.count(QStringLiteral("Name: a")), 2);  // a, and a under b
  QCOMPARE(text.count(QStringLiteral("Name: b")), 2);  // b under a, and b
  // a's block starts with its Up (b), then b's fields nested three spaces deep, with b's Up naming
  // a. The nesting ends there.
  QVERIFY(text.startsWith(QStringLiteral("Name: a\nUp: b\n   Name: b\n   Up: a\n")));
  d.scripted.Verify();
}

void RecordActionsTest::CopyAndMoveRefusals_data() {
  // The path the replaced database picker returns. It is joined to the Desktop's folder.
  QTest::addColumn<QString>("target");   // file the picker gives
  QTest::addColumn<int>("kind");         // 0 other layout, 1 same file, 2 no add access, 3 not a database
  QTest::addColumn<QStringList>("messages");
  QTest::addRow("other field type") << "Other.PDB" << 0
                                    << QStringList{"ERROR: Field Types of Database:%1 do not match that of this database!"};
  // The source's own name in lower case. Letter case alone does not make it another database.
  QTest::addRow("same file, other letter case") << "parents.pdb" << 1
                                                << QStringList{"ERROR: Cannot perform this operation to the same database"};
  QTest::addRow("target refuses adding") << "Locked.PDB" << 2 << QStringList{kDenied};
  QTest::addRow("not a database") << "Junk.PDB" << 3 << QStringList{"ERROR: Cannot Open Database"};
}

// Copy and move give the target nothing and leave the source whole when the target cannot take them.
void RecordActionsTest::CopyAndMoveRefusals() {
  QFETCH(QString, target);
  QFETCH(int, kind);
  QFETCH(QStringList, messages);
  Desktop d;
  MakeFamily(d.folder);
  const QString targetPath = d.Path(target);
  // For kinds 0 and 2 a database like Parents is made. Kind 0 changes Count to Float so the field
  // types differ. Kind 2 keeps the types but refuses adding records. Kind 3 writes bytes that are
  // not a database. Kind 1 needs no file, since its path names the source.
  if (kind == 0 || kind == 2) {
    CorvalinPDB other;
    std::vector<FieldSpec> fields = kParentFields;
    if (kind == 0) fields[2].type = kFieldFloat;
    Define(other, "Other", fields);
    if (kind == 2) EditLayout(other, [&](auto& layout) { SetAccessLevel(&layout, kOpAddRecords, kAccessNone); });
    SaveAs(other, targetPath);
  } else if (kind == 3) {
    QFile junk(targetPath);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a database at all");
  }
  QVERIFY(d.Open(QStringLiteral("Parents.PDB")));
  // Replaces the file picker so both actions get the row's target.
  d.actions.chooseDatabaseFile = [&](TDatabaseListView&) { return targetPath; };
  // Copy runs first, then Move, each with the same expected messages. Neither may change anything.
  for (int move = 0; move <= 1; ++move) {
    // Stands for the cache's own open error. Its text is not matched; the failure it leaves is
    // taken off after the action instead.
    if (kind == 3) d.scripted.messages.expected.push_back({QString(), QString(), kAnswerOk});  // the cache's own
    for (const QString& m : messages) {
      d.scripted.messages.Expect(m.contains(QStringLiteral("%1")) ? m.arg(targetPath) : m,
                                 kind == 2 ? QStringLiteral("ACCESS DENIED") : QStringLiteral("ERROR"));
    }
    if (move) d.main->ActionsMoveRecordsToExecute();
    else d.main->ActionsCopyRecordsToExecute();
    if (kind == 3) {
      // The cache's open error is its own text; only that it was shown counts.
      QVERIFY(!d.scripted.messages.failures.isEmpty());
      d.scripted.messages.failures.removeFirst();
    }
  }
  d.scripted.Verify();
  // The open source still holds its three records and the saved file still lists them. For kinds 0
  // and 2 the target file reads back with no records.
  QCOMPARE(d.Window(0)->Database()->GetRecordCount(), 3u);
  if (kind == 0 || kind == 2) QCOMPARE(Names(targetPath), QStringList());
  QCOMPARE(Names(d.Path(QStringLiteral("Parents.PDB"))), (QStringList{"Ann", "Bob", "Cy"}));
}

// Move takes only the records the filter lists, and the list then shows what is left.
void RecordActionsTest::MoveTakesTheListedRecords() {
  Desktop d;
  MakeFamily(d.folder);
  {
    CorvalinPDB archive;
    Define(archive, "Archive", kParentFields);
    Add(archive, {{0, "Old"}, {2, "1"}});
    SaveAs(archive, d.Path(QStringLiteral("Archive.PDB")));
  }
  TDBListView* w = d.Open(QStringLiteral("Parents.PDB"));
  QVERIFY(w);
  CorvalinPDB* db = w->Database();
  // List only Bob and Cy: Count from 6 to 100.
  FilterRow row = db->GetInfo().filterRows[0];
  row.enabled = 1;
  row.field = 2;
  row.low = 6;
  row.high = 100;
  db->Layout().SetFilterRow(0, row);
  w->ActivateWindow();
  db->CreateFilterTable();
  QCOMPARE(IsRecordShown(*db, 0), 0);
  QVERIFY(IsRecordShown(*db, 1) && IsRecordShown(*db, 2));

  d.actions.chooseDatabaseFile = [&](TDatabaseListView&) { return d.Path(QStringLiteral("Archive.PDB")); };
  d.main->ActionsMoveRecordsToExecute();
  d.scripted.Verify();
  // Only Ann is left. The list shows no rows because the filter still hides her.
  QCOMPARE(db->GetRecordCount(), 1u);
  QCOMPARE(w->ListModel()->rowCount(), 0);
  // Archive now holds its own Old plus the two moved records. The list is sorted first because the
  // order records arrive in is not what is checked.
  QStringList archived = Names(d.Path(QStringLiteral("Archive.PDB")));
  QCOMPARE(archived.size(), 3);
  archived.sort();
  QCOMPARE(archived, (QStringList{"Bob", "Cy", "Old"}));
  // Without the filter the one record left is listed and copied; the source keeps it.
  db->Layout().EnableFilterRow(0, 0);
  w->ActivateWindow();
  db->CreateFilterTable();
  d.main->ActionsCopyRecordsToExecute();
  QCOMPARE(Names(d.Path(QStringLiteral("Archive.PDB"))).count(QStringLiteral("Ann")), 1);
  QCOMPARE(Names(d.Path(QStringLiteral("Archive.PDB")), 2).size(), 4);
  QCOMPARE(db->GetRecordCount(), 1u);
  d.scripted.Verify();
}

// Records moved into a database whose Price keeps 2 decimals (4 here): each value arrives in the target's
// form; the value that became another one is named after the move, and its record stays here too.
void RecordActionsTest::MoveIntoFewerDecimalsNamesTheValuesThatChanged() {
  // Both databases get the same field types, so the move is allowed. Only the decimals differ.
  Desktop d;
  const std::vector<FieldSpec> fields = {{kFieldText, "Name"}, {kFieldFloat, "Price"}};
  {
    CorvalinPDB prices, archive;
    Define(prices, "Prices", fields);
    // Prices keeps 4 decimals after Define set 2. Archive keeps Define's 2.
    EditLayout(prices, [&](auto& layout) { layout.fields[1].length = 4; });
    Add(prices, {{0, "Pen"}, {1, "2.6789"}});
    Add(prices, {{0, "Cup"}, {1, "1.5"}});
    SaveAs(prices, d.Path(QStringLiteral("Prices.PDB")));
    Define(archive, "Archive", fields);
    SaveAs(archive, d.Path(QStringLiteral("Archive.PDB")));
  }
  TDBListView* w = d.Open(QStringLiteral("Prices.PDB"));
  QVERIFY(w);
  d.actions.chooseDatabaseFile = [&](TDatabaseListView&) { return d.Path(QStringLiteral("Archive.PDB")); };
  // Only Pen's "2.6789" is named, as record 1, since rounding to two decimals changes it. Cup's
  // "1.5" arrives as 1.50, the same value, so it is not named.
  d.scripted.messages.Expect(QStringLiteral("Not every value was copied as it is:\n"
                                            "Record 1: \"2.6789\" became \"2.68\" in the Float field \"Price\".\n"
                                            "The records holding them were copied and also kept here."),
                             QStringLiteral("Copy Records"));
  d.main->ActionsMoveRecordsToExecute();
  d.scripted.Verify();
  QStringList archived = Names(d.Path(QStringLiteral("Archive.PDB")), 1);
  archived.sort();
  // Both records arrive in the target's two-decimal form.
  QCOMPARE(archived, (QStringList{"1.50", "2.68"}));
  // Cup moved out. Pen was copied but stays here with its four-decimal value.
  QCOMPARE(w->Database()->GetRecordCount(), 1u);
  char price[40] = {};
  GetFieldText(*w->Database(), 0, 1, price, sizeof price, 0);
  QCOMPARE(QString::fromLatin1(price), QStringLiteral("2.6789"));
}

// A database opened only with its access password takes copied or moved records only once it is typed.
void RecordActionsTest::CopyIntoAPasswordProtectedDatabase() {
  Desktop d;
  MakeFamily(d.folder);
  const QString target = d.Path(QStringLiteral("Vault.PDB"));
  {
    CorvalinPDB vault;
    Define(vault, "Vault", kParentFields);
    EditLayout(vault, [&](auto& layout) {
      // Opening Vault needs the access password "secret".
      SetAccessLevel(&layout, kOpOpenDatabase, kAccessPasswordRequired);
      std::strcpy(layout.accessPassword, "secret");
    });
    SaveAs(vault, target);
  }
  TDBListView* w = d.Open(QStringLiteral("Parents.PDB"));
  QVERIFY(w);
  d.actions.chooseDatabaseFile = [&](TDatabaseListView&) { return target; };
  // Queues one scripted password dialog. An empty text presses Cancel; any other text is typed and
  // OK is pressed.
  auto answer = [&](const QString& text) {
    d.scripted.dialogs.Expect(QStringLiteral("TPasswordForm"), [text](QDialog& dialog) {
      auto& form = static_cast<TPasswordForm&>(dialog);
      if (text.isEmpty()) {
        form.CancelPasswordButtonClick();
        return;
      }
      form.Edit1->setText(text);
      form.OKPasswordButtonClick();
    });
  };
  // Cancelled: nothing moves.
  answer(QString());
  d.main->ActionsMoveRecordsToExecute();
  d.scripted.Verify();
  QCOMPARE(Names(target), QStringList());
  QCOMPARE(w->Database()->GetRecordCount(), 3u);
  // A wrong password is told and asked again; the right one lets the copy in.
  answer(QStringLiteral("guess"));
  d.scripted.messages.Expect(QStringLiteral("Password Incorrect!"), QStringLiteral("ACCESS DENIED"));
  answer(QStringLiteral("secret"));
  d.main->ActionsCopyRecordsToExecute();
  d.scripted.Verify();
  // The copy arrives in full while the source keeps all three records.
  QCOMPARE(Names(target).size(), 3);
  QCOMPARE(w->Database()->GetRecordCount(), 3u);
}

void RecordActionsTest::MoveWithoutDeleteRightCopiesOnly() {
  Desktop d;
  MakeFamily(d.folder);
  {
    CorvalinPDB parents;
    // The saved Parents file is changed to refuse deleting records before any window opens it.
    QVERIFY(OpenPath(parents, QFile::encodeName(d.Path(QStringLiteral("Parents.PDB"))).constData(), 0).ok);
    EditLayout(parents, [&](auto& layout) { SetAccessLevel(&layout, kOpDeleteRecords, kAccessNone); });
    QVERIFY(parents.Save().ok);
    CorvalinPDB archive;
    Define(archive, "Archive", kParentFields);
    SaveAs(archive, d.Path(QStringLiteral("Archive.PDB")));
  }
  TDBListView* w = d.Open(QStringLiteral("Parents.PDB"));
  QVERIFY(w);
  d.actions.chooseDatabaseFile = [&](TDatabaseListView&) { return d.Path(QStringLiteral("Archive.PDB")); };
  d.scripted.messages.Expect(kDenied, QStringLiteral("ACCESS DENIED"));  // asked once for the action
  d.main->ActionsMoveRecordsToExecute();
  d.scripted.Verify();
  // The move is refused once and the records are copied only. The source keeps its three and the
  // archive gets three.
  QCOMPARE(w->Database()->GetRecordCount(), 3u);
  QCOMPARE(Names(d.Path(QStringLiteral("Archive.PDB"))).size(), 3);
}

void RecordActionsTest::CascadingDelete_data() {
  // kPressReturn and kPressEscape are the two keys pressed on the question instead of an answer.
  QTest::addColumn<int>("answer");        // to "delete the linked records also?"
  // Filter rows from index 2 up to kFilterRowCount are turned on for Children.
  QTest::addColumn<bool>("childRowsOn");  // rows 3-6 of Children enabled and hiding every child
  QTest::addColumn<QStringList>("children");
  // Return (the default button) and Escape keep the children, the same as No. Only Yes deletes
  // Ann's child.
  QTest::addRow("no") << int(kAnswerNo) << false << QStringList{"Ann kid", "Bob kid"};
  QTest::addRow("Return (the default button)") << kPressReturn << false << QStringList{"Ann kid", "Bob kid"};
  QTest::addRow("Escape") << kPressEscape << false << QStringList{"Ann kid", "Bob kid"};
  QTest::addRow("yes") << int(kAnswerYes) << false << QStringList{"Bob kid"};
  QTest::addRow("yes, child rows 3-6 on") << int(kAnswerYes) << true << QStringList{"Bob kid"};
}

void RecordActionsTest::CascadingDelete() {
  QFETCH(int, answer);
  QFETCH(bool, childRowsOn);
  QFETCH(QStringList, children);
  Desktop d;
  MakeFamily(d.folder);
  // Each row tests Name against "x" and "y". IsRecordInFilter confirms that record 0 (Ann kid)
  // fails them before the file is saved.
  if (childRowsOn) {
    CorvalinPDB kids;
    QVERIFY(OpenPath(kids, QFile::encodeName(d.Path(QStringLiteral("Children.PDB"))).constData(), 0).ok);
    for (int r = 2; r < kFilterRowCount; ++r) {
      FilterRow row = kids.GetInfo().filterRows[r];
      row.enabled = 1;
      row.field = 0;
      std::snprintf(row.text1, sizeof row.text1, "x");
      std::snprintf(row.text2, sizeof row.text2, "y");
      kids.Layout().SetFilterRow(r, row);
    }
    QCOMPARE(IsRecordInFilter(kids, 0, nullptr), 0);
    QVERIFY(kids.Save().ok);
  }
  TDBListView* w = d.Open(QStringLiteral("Parents.PDB"));
  QVERIFY(w);
  CorvalinPDB* db = w->Database();
  // Count from 1 to 5 lists only Ann, so deleting the listed records takes her alone.
  FilterRow row = db->GetInfo().filterRows[0];  // Ann only
  row.enabled = 1;
  row.field = 2;
  row.low = 1;
  row.high = 5;
  db->Layout().SetFilterRow(0, row);
  w->ActivateWindow();
  db->CreateFilterTable();
  // Scope 0 is the scripted choice in the delete dialog.
  d.design.deleteScope = 0;
  d.scripted.messages.Expect(QStringLiteral("Would you like to delete the linked records also? (Y/N)"),
                             QStringLiteral("QUESTION"), answer);
  d.main->ActionsDeleteRecordsExecute();
  d.scripted.Verify();
  // Ann is gone from Parents in every row. Children lose Ann kid only after Yes, even when their
  // own filter hides every child.
  QCOMPARE(db->GetRecordCount(), 2u);
  QCOMPARE(Names(d.Path(QStringLiteral("Children.PDB"))), children);
  // The delete leaves Children's filter rows on.
  if (childRowsOn) {
    CorvalinPDB kids;
    QVERIFY(OpenPath(kids, QFile::encodeName(d.Path(QStringLiteral("Children.PDB"))).constData(), 0).ok);
    for (int r = 2; r < kFilterRowCount; ++r) QCOMPARE(kids.GetInfo().filterRows[r].enabled, 1);
  }
}

void RecordActionsTest::ReportFigures_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QStringList>("values");
  QTest::addColumn<bool>("comma");
  QTest::addColumn<QStringList>("lines");
  // Totals are running sums in record order. 5, -3, 10 give 5, 2, 12, so the smallest total is 2
  // and the largest 12. The average is 12 / 3 = 4.
  QTest::addRow("integers") << int(kFieldInteger) << QStringList{"5", "-3", "10"} << false
                            << QStringList{"Report for F", "Number of Entries:  3", "Minimum Value:      -3",
                                           "Maximum Value:      10", "Sum:                12",
                                           "Minimum Total:      2", "Maximum Total:      12",
                                           "Average:            4"};
  // 1 and 2 average 1.5, which is shown as 2.
  QTest::addRow("half goes up") << int(kFieldInteger) << QStringList{"1", "2"} << false
                                << QStringList{"Report for F", "Number of Entries:  2", "Minimum Value:      1",
                                               "Maximum Value:      2", "Sum:                3",
                                               "Minimum Total:      1", "Maximum Total:      3",
                                               "Average:            2"};
  // -1 and -2 average -1.5, which is shown as -1: a half goes up here too. The running totals are
  // -1 and -3.
  QTest::addRow("negative half") << int(kFieldInteger) << QStringList{"-1", "-2"} << false
                                 << QStringList{"Report for F", "Number of Entries:  2", "Minimum Value:      -2",
                                                "Maximum Value:      -1", "Sum:                -3",
                                                "Minimum Total:      -3", "Maximum Total:      -1",
                                                "Average:            -1"};
  // The sum 4100000000 is larger than a signed 32-bit integer holds. It must appear in full, as
  // must the average 2050000000.
  QTest::addRow("large, 64-bit sum") << int(kFieldInteger) << QStringList{"2000000000", "2100000000"} << false
                                     << QStringList{"Report for F", "Number of Entries:  2",
                                                    "Minimum Value:      2000000000", "Maximum Value:      2100000000",
                                                    "Sum:                4100000000", "Minimum Total:      2000000000",
                                                    "Maximum Total:      4100000000", "Average:            2050000000"};
  // With no records, every figure is 0 and Average is 0.
  QTest::addRow("no records") << int(kFieldInteger) << QStringList{} << false
                              << QStringList{"Report for F", "Number of Entries:  0", "Minimum Value:      0",
                                             "Maximum Value:      0", "Sum:                0",
                                             "Minimum Total:      0", "Maximum Total:      0",
                                             "Average:            0"};
  // Float figures keep two decimals, and their labels are padded one space wider than the integer
  // rows. 2.5 and -1 give totals 2.50 and 1.50 and an average of 0.75.
  QTest::addRow("floats") << int(kFieldFloat) << QStringList{"2.5", "-1"} << false
                          << QStringList{"Report for F", "Number of Entries:   2", "Minimum Value:       -1.00",
                                         "Maximum Value:       2.50", "Sum:                 1.50",
                                         "Minimum Total:       1.50", "Maximum Total:       2.50",
                                         "Average:             0.75"};
  // One checked box out of three gives 33.33 and 66.67 percent.
  QTest::addRow("check boxes") << int(kFieldCheckBox) << QStringList{"TRUE", "FALSE", "FALSE"} << false
                               << QStringList{"Report for F", "Number of Entries:      3", "Items Checked:          1",
                                              "Items Not-Checked:      2", "Percentage Checked:     33.33",
                                              "Percentage Not-Checked: 66.67"};
  // The same figures written with a decimal comma.
  QTest::addRow("check boxes, decimal comma") << int(kFieldCheckBox) << QStringList{"TRUE", "FALSE", "FALSE"} << true
                                              << QStringList{"Report for F", "Number of Entries:      3",
                                                             "Items Checked:          1", "Items Not-Checked:      2",
                                                             "Percentage Checked:     33,33",
                                                             "Percentage Not-Checked: 66,67"};
  // 8:00 pm and 10:00 am are 20:00:00 and 10:00:00. They average 15:00:00 and total 30 hours,
  // written as 1 Day(s), 6:00:00.
  QTest::addRow("times over a day") << int(kFieldTime) << QStringList{"8:00 pm", "10:00 am"} << false
                                    << QStringList{"Report for F", "Number of Entries:  2", "Minimum Value:      10:00:00",
                                                   "Maximum Value:      20:00:00", "Average Time:       15:00:00",
                                                   "Total Time:         1 Day(s), 6:00:00"};
  // The empty date still counts as an entry, but minimum and maximum come from the two dates. From
  // 1 February to 1 March 2020 is 29 days, because 2020 has a leap day.
  QTest::addRow("dates") << int(kFieldDate) << QStringList{"03/01/2020", "02/01/2020", ""} << false
                         << QStringList{"Report for F", "Number of Entries:  3", "Minimum Value:      02/01/2020",
                                        "Maximum Value:      03/01/2020", "Days Spanned:       29"};
}

void RecordActionsTest::ReportFigures() {
  QFETCH(int, type);
  QFETCH(QStringList, values);
  QFETCH(bool, comma);
  QFETCH(QStringList, lines);
  CorvalinPDB db;
  Define(db, "Figures", {{type, "F"}});
  for (const QString& v : values) Add(db, {{0, v.toLatin1()}});
  // The setting is changed and also passed in, then put back before any compare. A failing row
  // therefore leaves the shared engine as it was.
  const bool oldComma = Engine().settings.decimalComma;
  Engine().settings.decimalComma = comma;
  // Computed straight from the database, with no window or dialog.
  const FieldReport report = ComputeFieldReport(db, 0, comma);
  Engine().settings.decimalComma = oldComma;
  QCOMPARE(report.label, QStringLiteral("Report Results for Field: F"));
  QCOMPARE(report.lines, lines);
}

// Run Report shows the field list again after New Report and stops after OK; the report counts only
// the listed records.
void RecordActionsTest::RunReportLoopsOnNewReport() {
  Desktop d;
  MakeFamily(d.folder);
  TDBListView* w = d.Open(QStringLiteral("Parents.PDB"));
  QVERIFY(w);
  // Count from 6 to 100 lists Bob and Cy, so the report counts 2 entries summing 7 + 9 = 16.
  FilterRow row = w->Database()->GetInfo().filterRows[0];
  row.enabled = 1;
  row.field = 2;
  row.low = 6;
  row.high = 100;
  w->Database()->Layout().SetFilterRow(0, row);
  w->ActivateWindow();
  w->Database()->CreateFilterTable();
  // The first result is answered kModalThird, which shows the field list again, and the second
  // with kModalOk, which stops. Two reports are shown and one queued field is left.
  d.design.fields = {2, 2, 2};
  d.design.results_ = {kModalThird, kModalOk};
  d.main->ActionsRunReportsExecute();
  QCOMPARE(d.design.reports.size(), 2);
  QCOMPARE(d.design.fields.size(), size_t(1));
  QVERIFY(d.design.reports[0].startsWith(QStringLiteral("Report Results for Field: Count\nReport for Count\n")));
  QVERIFY(d.design.reports[0].contains(QStringLiteral("Number of Entries:  2\n")));
  QVERIFY(d.design.reports[0].contains(QStringLiteral("Sum:                16\n")));
  d.scripted.Verify();
}

void RecordActionsTest::ExplorerToggle() {
  Desktop d;
  // The menu label names the opposite of the current state: "Hide DB Browser" while the browser is
  // shown.
  QAction* item = d.main->Action(QStringLiteral("ShowDBExplorer"));
  QVERIFY(item);
  const bool startShown = d.main->State().explorerShown;
  QCOMPARE(item->text(), startShown ? QStringLiteral("Hide DB Browser") : QStringLiteral("Show DB Browser"));
  QStringList panel;
  // Records each change the panel is asked for.
  d.actions.showExplorerPanel = [&](TDatabaseListView&, bool on) { panel << (on ? "shown" : "hidden"); };
  // Forced to shown, so the first click hides the panel. The registry holds "Hide" and the label
  // offers "Show DB Browser". The second click undoes both.
  d.main->State().explorerShown = true;
  d.main->ShowDBExplorerClick();
  std::string value;
  QVERIFY(d.main->Registry().ReadString(kExplorerRegistryKey, "DBExplorer", value));
  QCOMPARE(value, std::string("Hide"));
  QCOMPARE(item->text(), QStringLiteral("Show DB Browser"));
  d.main->ShowDBExplorerClick();
  QVERIFY(d.main->Registry().ReadString(kExplorerRegistryKey, "DBExplorer", value));
  QCOMPARE(value, std::string("Show"));
  QCOMPARE(item->text(), QStringLiteral("Hide DB Browser"));
  QCOMPARE(panel, (QStringList{"hidden", "shown"}));
}

void RecordActionsTest::InstallSavesAnUntitledDatabaseFirst() {
  // A fresh Desktop for each pass: saving the untitled database, then cancelling its save dialog.
  for (bool cancel : {false, true}) {
    Desktop d;
    MakeFamily(d.folder);
    TDBListView* w = d.Open(QStringLiteral("Parents.PDB"));
    QVERIFY(w);
    CorvalinPDB* db = w->Database();
    // "Untitled*" as the path, with the name Fresh and a modified flag, marks a database that must
    // be saved before it can be installed.
    db->SetFilePath("Untitled*");
    db->SetName("Fresh");
    db->SetModified(1);
    QStringList installs;
    d.actions.runInstallDialog = [&](TDatabaseListView&, const QString& path, const QString&) {
      installs << path;
      return kModalOk;
    };
    RecordingFiles files;
    // Replaces the Desktop's file dialogs, so the proposed name is recorded and saveAnswer decides
    // the outcome.
    d.scripted.services.files = &files;
    files.saveAnswer = cancel ? QString() : d.Path(QStringLiteral("Fresh.PDB"));
    d.main->RunCommand(QStringLiteral("InstallToHandheld"));
    // On cancel, nothing is installed, the status reads "Error", the database stays modified and
    // no file is written.
    if (cancel) {
      QCOMPARE(installs, QStringList());
      QCOMPARE(w->StatusText(0), QStringLiteral("Error"));
      QCOMPARE(db->IsModified(), 1);
      QVERIFY(!QFile::exists(d.Path(QStringLiteral("Fresh.PDB"))));
    } else {
      // On save, the dialog proposed the database name with ".PDB". The install gets the saved
      // path, the file holds the three records, the modified flag clears and the path heads the
      // reopen history.
      QCOMPARE(installs, QStringList{d.Path(QStringLiteral("Fresh.PDB"))});
      QCOMPARE(files.proposals, QStringList{"Fresh.PDB"});
      QCOMPARE(Names(d.Path(QStringLiteral("Fresh.PDB"))), (QStringList{"Ann", "Bob", "Cy"}));
      QCOMPARE(db->IsModified(), 0);
      QCOMPARE(d.main->State().prefs.reopenHistory[0], d.Path(QStringLiteral("Fresh.PDB")));
    }
    d.scripted.Verify();
  }
}

void RecordActionsTest::OpenByPathAndBeside() {
  Desktop d;
  MakeFamily(d.folder);
  // A path with no file behind it gives "Cannot locate file: " followed by the full path.
  const QString missing = d.Path(QStringLiteral("Nowhere.PDB"));
  d.scripted.messages.Expect(QStringLiteral("Cannot locate file: ") + missing, QStringLiteral("ERROR"));
  d.actions.OpenDatabaseByPath(*d.main, missing);
  d.scripted.Verify();
  d.actions.OpenDatabaseByPath(*d.main, d.Path(QStringLiteral("Parents.PDB")));
  QVERIFY(d.Window(0));
  // Opens a database by name in the folder of the given database's file, appending ".PDB", into
  // the next slot.
  d.actions.OpenDatabaseBeside(*d.main, QStringLiteral("Children"), d.Window(0)->Database());
  QVERIFY(d.Window(1));
  QCOMPARE(QString::fromLatin1(d.Window(1)->Database()->GetName()), QStringLiteral("Children"));
  // The message names the path built from the folder and the name.
  d.scripted.messages.Expect(QStringLiteral("Cannot locate file: ") + d.Path(QStringLiteral("Nobody.PDB")),
                             QStringLiteral("ERROR"));
  d.actions.OpenDatabaseBeside(*d.main, QStringLiteral("Nobody"), d.Window(0)->Database());
  d.scripted.Verify();
}

void RecordActionsTest::MoveToTopAndBottom() {
  Desktop d;
  MakeFamily(d.folder);
  TDBListView* w = d.Open(QStringLiteral("Parents.PDB"));
  QVERIFY(w);
  // Bottom is record 2 of three, and it is also stored as the database's lastPosition.
  d.main->MoveToBottomExecute();
  QCOMPARE(w->CurrentRecord(), 2u);
  QCOMPARE(w->Database()->GetInfo().lastPosition, 2u);
  d.main->MoveToTopExecute();
  QCOMPARE(w->CurrentRecord(), 0u);
  // A filter that lists nothing leaves the position at the bottom unchanged.
  w->SetCurrentRecord(1, false);
  // Count from 50 to 60 lists no record. Move to Bottom then leaves the current record at 1.
  FilterRow row = w->Database()->GetInfo().filterRows[0];
  row.enabled = 1;
  row.field = 2;
  row.low = 50;
  row.high = 60;
  w->Database()->Layout().SetFilterRow(0, row);
  w->ActivateWindow();
  w->Database()->CreateFilterTable();
  d.main->MoveToBottomExecute();
  QCOMPARE(w->CurrentRecord(), 1u);
  // Copy Record To New with only the list window active does nothing.
  d.main->ActionsCopyRecordToNewExecute();
  d.scripted.Verify();
}

// The linked record is found by its link number and its own key together; its display text comes back.
void RecordActionsTest::LookUpLinkedValue() {
  Desktop d;
  MakeFamily(d.folder);
  TDBListView* w = d.Open(QStringLiteral("Parents.PDB"));
  QVERIFY(w);
  CorvalinPDB* db = w->Database();
  // A separate open of Children, used only to read each child's own key.
  CorvalinPDB children;
  QVERIFY(OpenPath(children, QFile::encodeName(d.Path(QStringLiteral("Children.PDB"))).constData(), 0).ok);
  // The key is the linked record's own.
  auto keyOf = [&children](uint32_t record) {
    uint32_t size = 0;
    const uint8_t* image = children.GetRecordImage(record, &size);
    RecordSyncHeader header;
    RecordKey key;
    if (image && DecodeImageSyncHeader(image, size, &header)) RecordKeyOfHeader(header, &key);
    return key;
  };
  struct Case {
    int32_t number;
    uint32_t keyOf;
    QByteArray text;
  } cases[] = {{1, 0, "Ann kid"}, {2, 1, "Bob kid"}, {1, 1, ""}, {9, 0, ""}};
  for (const Case& c : cases) {
    // Looks up through field 1 (Kids) of the open Parents database.
    QCOMPARE(d.actions.LookUpLinkedValue(*d.main, 1, c.number, db, keyOf(c.keyOf)), c.text);
  }
  // After all lookups, only one use of the Parents database remains counted in the cache.
  QCOMPARE(d.main->Cache().UseCount(db), 1);  // every borrow went back
  d.scripted.Verify();
}

// Creates the application object and runs every private slot. The moc include after it is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(RecordActionsTest)
#include "record_actions_test.moc"
#include "database_messages.h"
