// The record editor of CorvalinSP driven headless: rows and widths, every field type loaded, edited,
// stored, saved and read back from the file, the commands (new, delete, back, cancel, widths,
// encryption), the Float check, the popup chooser and the Field Popup dialog (checked in the saved
// file), the text editor, View Image and Detail with a recording alarm double.
#include <QApplication>
#include <QtTest>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "internal/field_bytes.h"
#include "alarm_service.h"
#include "alarms.h"
#include "bytes.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "kept_values.h"
#include "database_messages.h"
#include "crossing_texts.h"
#include "dates.h"
#include "drawn_records.h"
#include "display_text.h"
#include "edit_record_dialog.h"
#include "editor_fixture.h"
#include "encryption.h"
#include "handheld_composition.h"
#include "handheld_dialogs.h"
#include "handheld_test_case.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "popup_chooser.h"
#include "popup_dialogs.h"
#include "qtest_sets.h"
#include "record_image.h"
#include "record_list.h"
#include "scripted_handheld_services.h"
#include "security.h"
#include "small_dialogs.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;

namespace {

// Records the alarms the editor sets and clears.
class RecordingAlarms : public EditorAlarms {
 public:
  // Appends the alarm time and record index to sets and the byHand flag to byHandFlags, then
  // passes the call on to ScheduleAlarm with a null second argument. Because the call still goes
  // through, later checks on the record's sync header see the alarm. The result is true only when
  // ScheduleAlarm returns non-zero.
  bool Set(CorvalinPDB& db, uint32_t time, uint32_t record, uint8_t* image, bool byHand) override {
    sets.push_back({time, record});
    byHandFlags.push_back(byHand);
    return ScheduleAlarm(db, nullptr, time, record, image) != 0;
  }
  // Counts the call before anything can fail, so clears also counts a Clear whose header cannot be
  // decoded. On a decoded header it zeroes the alarm and writes the header back into the same
  // image. The image is read with the database's FullRecordSize as its length.
  bool Clear(CorvalinPDB& db, uint32_t, uint8_t* image, bool) override {
    ++clears;
    RecordSyncHeader header;
    if (!DecodeImageSyncHeader(image, db.FullRecordSize(), &header)) return false;
    header.alarm = 0;
    PutRecordSyncHeader(header, image);
    return true;
  }
  // One (time, record) pair for each Set call, in call order.
  std::vector<std::pair<uint32_t, uint32_t>> sets;
  // Parallel to sets: entry k is the byHand argument of the k-th Set.
  std::vector<bool> byHandFlags;
  // Number of Clear calls, successful or not.
  int clears = 0;
};

// The stored bytes of field j of record i of a database file read afresh.
std::vector<uint8_t> StoredValue(const fs::path& file, uint32_t i, int field) {
  // A separate CorvalinPDB reads the file again, so the result shows what was saved rather than
  // the app's copy in memory. A file that will not open, or a record index past the end, gives an
  // empty vector.
  CorvalinPDB db;
  if (!OpenPath(db, file.c_str(), 0).ok) return {};
  RecordBuffer buffer = db.GetRecordCopy(i);
  if (!buffer) return {};
  // The slot runs from FieldSlotOffset for FieldDataLength bytes. For the fixture's Name (a Text
  // of 30) that is 31 bytes, which is why the tests compare it against 31-byte vectors.
  const int offset = FieldSlotOffset(field, db.GetInfo());
  const int size = FieldDataLength(field, db);
  return std::vector<uint8_t>(buffer.get() + offset, buffer.get() + offset + size);
}

// Builds a zero-filled vector of `size` bytes whose leading bytes are the listed values. For
// example, Bytes({0xD6, 0xFF, 0xFF, 0xFF}, 4) is -42 stored little-endian. The list must not be
// longer than `size`.
std::vector<uint8_t> Bytes(std::initializer_list<int> bytes, size_t size) {
  std::vector<uint8_t> v(size, 0);
  size_t k = 0;
  for (int b : bytes) v[k++] = static_cast<uint8_t>(b);
  return v;
}

// Copies at most `size` characters of `text` and adds no terminator beyond the zero fill. A text
// as long as the slot therefore fills it completely, and a longer text is cut.
std::vector<uint8_t> TextBytes(const char* text, size_t size) {
  std::vector<uint8_t> v(size, 0);
  std::memcpy(v.data(), text, std::min(size, std::strlen(text)));
  return v;
}

// Picks menu entries by their texts, in turn; an empty text dismisses.
struct MenuScript {
  // Texts to pick, taken from the front, one per menu shown.
  QStringList picks;
  // The action texts of every menu shown, one list per menu, recorded even when the menu is
  // dismissed.
  std::vector<QStringList> shown;
  // Stands in for the services' menu call and returns the chosen action's data as an int; 0 means
  // dismissed. A pick also matches an action text with its ampersands doubled, so "A&B" finds an
  // entry stored as "A&&B".
  int operator()(QWidget*, QMenu& menu, QPoint) {
    QStringList texts;
    for (QAction* a : menu.actions()) texts << a->text();
    shown.push_back(texts);
    // With no picks left the menu is dismissed. An empty pick also dismisses, because no action
    // text matches it.
    if (picks.isEmpty()) return 0;
    const QString pick = picks.takeFirst();
    for (QAction* a : menu.actions())
      if (a->text() == pick || a->text() == QString(pick).replace('&', "&&")) return a->data().toInt();
    return 0;
  }
};

}  // namespace

// The editor's test fixture. app_, services_, Docs and the scratch-folder helpers come from
// HandheldTestCase; init rebuilds them for every test.
class HandheldEditorTest : public HandheldTestCase<> {
  Q_OBJECT

 private:
  // Shared so that every EditorSeams built by Seams() hands the editor the same recorder, which
  // the test reads afterwards.
  std::shared_ptr<RecordingAlarms> alarms_;
  // Held by pointer because the lambda installed in init reaches the script through `this`. A test
  // can then refill picks between menus.
  std::unique_ptr<MenuScript> menus_;
  // Calls of the beamRecord seam.
  int beams_ = 0;
  // Fields the editor handed to the followField seam, in order.
  std::vector<int> followed_;

  // The path MakeEditorTestDatabase writes and Open() loads; SaveAndClose writes it back there.
  fs::path File() const { return Docs() / "Test.pdb"; }

  // Each call builds a fresh EditorSeams, but all of them record into this test's alarms_, beams_
  // and followed_.
  EditorSeams Seams() {
    EditorSeams seams;
    seams.alarms = alarms_;
    seams.beamRecord = [this](HandheldApp&) { ++beams_; };
    seams.followField = [this](EditRecordDialog&, int field) { followed_.push_back(field); };
    return seams;
  }

  // The test database (editor_fixture.h) in the device's documents folder.
  void MakeDatabase(const std::function<void(CorvalinPDB&)>& adjust = nullptr) {
    QVERIFY(MakeEditorTestDatabase(File(), adjust));
  }

  // OpenDatabaseFile reports success as 1; any other value fails the test.
  void Open() { QVERIFY(app_->OpenDatabaseFile(File().string()) == 1); }
  // Precondition: a database is open. CurrentDatabase is dereferenced without a check.
  CorvalinPDB& Db() { return *app_->CurrentDatabase(); }

  // Runs the editor on a record with a script for the dialog; its result.
  int RunEditor(int32_t record, bool isNew, std::function<void(EditRecordDialog&)> script) {
    // The editor reads the record to load and the new-record flag from the app state, so both must
    // be set before RunRecordEditor.
    app_->State().CurrentRecord = record;
    app_->State().EditingNewRecord = isNew ? 1 : 0;
    // The script is queued under dialog 109, the editor's own dialog. When RunRecordEditor shows
    // the dialog modally, the scripted services hand it to the script; whatever the script leaves
    // decides the result returned here.
    services_->Queue(109, [script](HandheldDialog& d) { script(static_cast<EditRecordDialog&>(d)); });
    return RunRecordEditor(*app_, nullptr, Seams());
  }

  // Saves the database and forgets it, so that what follows reads the file.
  void SaveAndClose() {
    // Marking the database modified makes SaveDatabase write even when the edit itself marked
    // nothing. Clear then drops the copy in memory, so the next Open and StoredValue read the
    // file.
    Db().SetModified(1);
    QVERIFY(app_->SaveDatabase(&Db()));
    Db().Clear();
  }

  // Shows and activates the dialog before setting focus, since focus does not move into an
  // inactive window. processEvents delivers the focus events, so the editor's focus handlers, such
  // as the jump sound, run before the test goes on.
  static void Focus(EditRecordDialog& d, QWidget* w) {
    d.show();
    d.activateWindow();
    QApplication::setActiveWindow(&d);
    w->setFocus();
    QCoreApplication::processEvents();
  }

  // Writes a value into the database file's first record as another program would (the editor closed).
  void WriteValueOfFirstRecord(int field, const void* value) {
    // Works on its own CorvalinPDB, so it must run while the app does not hold the file open;
    // every caller uses it before Open().
    CorvalinPDB db;
    QVERIFY(OpenPath(db, File().c_str(), 0).ok);
    RecordBuffer b = db.GetRecordCopy(0);
    SetFieldValue(field, value, b.get(), db);
    // Stored as that program leaves it ("1.5" in a Float of 2): the fixtures' raw writer.
    std::vector<uint8_t> image(PackedRecordSize(b.get(), db));
    PackRecordImage(image.data(), b.get(), db);
    QVERIFY(TakeRecordImageAsStored(db, 0, image.data(), static_cast<uint32_t>(image.size())));
    // Both the dirty mark and the modified flag are set, so Save writes the changed record.
    QVERIFY(db.MarkRecordDirty(0) == 1);
    db.SetModified(1);
    QVERIFY(db.Save().ok);
  }

  // Matches a whole "title|text" message exactly, not a part of one.
  bool Said(const QString& text) const {
    return std::find(services_->messages.begin(), services_->messages.end(), text) != services_->messages.end();
  }

  // Types a password into the password dialog.
  static ScriptedServices::Script TypePassword(const QString& text) {
    // Meant for dialog 112: it fills the password edit and sends command 40029. Each queued script
    // serves one password dialog, in queue order.
    return [text](HandheldDialog& d) {
      static_cast<PasswordDialog&>(d).Edit()->setText(text);
      d.OnCommand(40029);
    };
  }

 private slots:
  // Every test starts from a new scratch folder, a new app and empty recorders, so queued scripts,
  // messages and counters do not carry over between tests.
  void init() {
    MakeScratch("cvsp-editor");
    NewApp();
    alarms_ = std::make_shared<RecordingAlarms>();
    menus_ = std::make_unique<MenuScript>();
    // The services' menu call goes through menus_. The MenuScript a test fills is the one asked
    // for every popup chooser or menu bar menu.
    services_->menus = [this](QWidget* o, QMenu& m, QPoint p) { return (*menus_)(o, m, p); };
    beams_ = 0;
    followed_.clear();
  }
  void cleanup() { RemoveScratch(); }

  // ---- Rows ----

  void valueColumnFollowsTheWidthAdjustment() {
    // A 176-pixel screen: W = 168.
    QCOMPARE(ValueColumnWidthFor(168, 0), 84);
    // The adjustment's limits, 78 and -70, give value columns of 165 and 10 on the 168-pixel
    // usable width. An adjustment of 0 gives half the usable width: 84 of 168, 116 of 232.
    QCOMPARE(ValueColumnWidthFor(168, 78), 165);
    QCOMPARE(ValueColumnWidthFor(168, -70), 10);
    QCOMPARE(ValueColumnWidthFor(232, 0), 116);
    MakeDatabase();
    Open();
    app_->State().CurrentRecord = 0;
    EditRecordDialog d(*app_, Seams());
    // A 176-pixel-wide screen leaves 168 usable pixels, the width the four worked values above
    // assume.
    d.SetScreenSize(QSize(176, 220));
    d.InitDialog();
    QCOMPARE(d.UsableWidth(), 168);
    QCOMPARE(d.ValueWidth(), 84);
    const FieldRow* name = d.RowOfField(kName);
    // With a value column of 84, the Name edit starts at x = 168 - 84 = 84. Its label starts at 9
    // and is 168 - 84 - 12 = 72 wide, two pixels lower than the edit and 16 high.
    QCOMPARE(name->edit->geometry(), QRect(168 - 84, 5, 84, 22));
    QCOMPARE(name->label->geometry(), QRect(9, 7, 168 - 84 - 12, 16));
    // Row heights: 24 for edits, 26 for buttons and pickers, 22 for the heading.
    QCOMPARE(d.RowOfField(kCount)->top, 5 + 24);
    // Name and Count are edit rows of 24 each, so Price starts at 5 + 48. Done comes after Price
    // (24) and the Status button row (26): 5 + 72 + 26.
    QCOMPARE(d.RowOfField(kPrice)->top, 5 + 48);
    QCOMPARE(d.RowOfField(kDone)->top, 5 + 72 + 26);
    int sum = 0;
    // Rebuilds the form height from the rows. Headings count 22, the listed type codes 26 and
    // every other row 24; the form is that sum plus 15. A lone heading therefore gives 37, as
    // aHeadingOnlyLayoutHasNoEditRow expects.
    for (const FieldRow& row : d.Rows()) sum += row.type == kFieldHeading ? 22 : (row.type == 4 || row.type == 5 || row.type == 7 || row.type == 8 || row.type == 9 || row.type == 10 || row.type == 11 || row.type == 16 || row.type == 18) ? 26 : 24;
    QCOMPARE(d.FormHeight(), sum + 15);
    QCOMPARE(static_cast<int>(d.Rows().size()), static_cast<int>(kTestFields));
    // Name, the first row, is an editable row, so it is the first edit row.
    QCOMPARE(d.FirstEditRow(), 0);
    // The width steps stop at 78 and -70.
    SetEditorWidthAdjust(Db(), 74);
    d.OnCommand(EditRecordDialog::kIncreaseWidth);
    QCOMPARE(EditorWidthAdjust(Db()), 78);
    QCOMPARE(d.ValueWidth(), 165);
    QCOMPARE(d.RowOfField(kName)->edit->width(), 165);
    d.OnCommand(EditRecordDialog::kIncreaseWidth);
    QCOMPARE(EditorWidthAdjust(Db()), 78);
    SetEditorWidthAdjust(Db(), -66);
    d.OnCommand(EditRecordDialog::kDecreaseWidth);
    QCOMPARE(EditorWidthAdjust(Db()), -70);
    QCOMPARE(d.ValueWidth(), 10);
  }

  // The width lives in record 0: widened alone, the database is changed and closing saves the width
  // (it was lost at close when nothing else had changed).
  void aWidthChangedAloneIsSavedAtClose() {
    MakeDatabase();
    Open();
    app_->State().CurrentRecord = 0;
    // A freshly opened database is unmodified, so the IsModified check below can only come from
    // the width change.
    QVERIFY(!Db().IsModified());
    {
      EditRecordDialog d(*app_, Seams());
      d.SetScreenSize(QSize(176, 220));
      d.InitDialog();
      d.OnCommand(EditRecordDialog::kIncreaseWidth);
      QVERIFY(Db().IsModified());
      // kCancel leaves the editor without storing the record, yet the database stays modified
      // because of the width.
      d.OnCommand(EditRecordDialog::kCancel);
    }
    // Answering the single Save question with Yes makes CloseAllDatabases write the file. The
    // reread adjustment of 8 is one increase from the fixture's width.
    services_->questions.clear();
    services_->answers = {true};
    QCOMPARE(app_->CloseAllDatabases(false), 1);
    QCOMPARE(services_->questions,
             std::vector<QString>({"Save?|The current database has been modified, save changes?"}));
    CorvalinPDB reread;
    QVERIFY(OpenPath(reread, File().string().c_str(), 0).ok);
    QCOMPARE(EditorWidthAdjust(reread), 8);
  }

  void rowsFollowTheFieldOrderAndVisibility() {
    MakeDatabase([](CorvalinPDB& db) {
      // Price first, Name hidden.
      EditLayout(db, [&](auto& layout) {
        // Swapping the order entries puts Price in the first place; editorVisible 0 gives Name no
        // row, so RowOfField returns null for it.
        std::swap(layout.fieldOrder[0], layout.fieldOrder[kPrice]);
        layout.fields[kName].editorVisible = 0;
      });
    });
    Open();
    app_->State().CurrentRecord = 0;
    EditRecordDialog d(*app_, Seams());
    d.InitDialog();
    QCOMPARE(d.Rows().front().field, static_cast<int>(kPrice));
    QCOMPARE(d.Rows().front().edit->objectName(), QString("2600"));
    QVERIFY(d.RowOfField(kName) == nullptr);
  }

  void aHeadingOnlyLayoutHasNoEditRow() {
    CorvalinPDB db;
    db.SetName("Heading");
    Define(db, 0, kFieldHeading, "Only");
    fs::create_directories(File().parent_path());
    db.SetFilePath(File().c_str());
    QVERIFY(db.Save().ok);
    Open();
    // The heading-only database has no records, so the editor runs on the append index as a new
    // record.
    app_->State().CurrentRecord = static_cast<int32_t>(kAppendIndex);
    app_->State().EditingNewRecord = 1;
    EditRecordDialog d(*app_, Seams());
    d.InitDialog();
    // 22 for the heading row plus 15. With no editable field, FirstEditRow reports -1.
    QCOMPARE(d.FormHeight(), 37);
    QCOMPARE(d.FirstEditRow(), -1);
    QCOMPARE(d.Rows().front().label->text(), QString("Only"));
  }

  // ---- Values ----

  void valuesLoadByFieldType() {
    MakeDatabase();
    {
      CorvalinPDB db;
      QVERIFY(OpenPath(db, File().c_str(), 0).ok);
      RecordBuffer b = db.GetRecordCopy(1);
      uint8_t four[4];
      // The record is written with values the fixture never stores: a leap day, a packed time of
      // 13:05:09, a ticked check box, a Pop-Up key no item has, and a Linked slot whose text
      // follows the key bytes.
      EncodeLE32(four, static_cast<uint32_t>(DayNumber(2, 29, 2024)));
      SetFieldValue(kDue, four, b.get(), db);
      PackTime(13, 5, 9, four);
      SetFieldValue(kAt, four, b.get(), db);
      const uint8_t yes = 1;
      SetFieldValue(kDone, &yes, b.get(), db);
      // A key no item has.
      uint8_t key[kPopupKeySlotSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
      SetFieldValue(kStatus, key, b.get(), db);
      uint8_t linked[kLinkedSlotSize] = {};
      std::memcpy(linked + kLinkedKeySize, "Parent text", 11);
      SetFieldValue(kParentLink, linked, b.get(), db);
      uint32_t one = 1;
      // Stores the changed buffer back as record 1.
      QVERIFY(PutRecordKeepingValues(db, &one, b.get(), 0, 1) == 1);
      db.SetModified(1);
      QVERIFY(db.Save().ok);
    }
    Open();
    struct Case {
      int record;
      int field;
      QString text;
    };
    // Expected shown texts per field type. Stored line breaks appear as "\r\n" in the edit, and a
    // key with no matching item shows "No Value".
    const Case cases[] = {
        {0, kName, "First"},
        {0, kCount, "-5"},
        {1, kCount, "7"},
        {0, kPrice, "3.14"},
        {0, kStatus, "Closed"},
        {1, kStatus, "No Value"},  // unknown key
        {0, kNotes, "line one\r\nline two"},
        {0, kPick, ""},  // an empty DB Popup replaces "caps"
        {1, kParentLink, "Parent text"},
    };
    for (const Case& c : cases) {
      RunEditor(c.record, false, [&](EditRecordDialog& d) {
        const FieldRow* row = d.RowOfField(c.field);
        QVERIFY(row);
        // Whichever widget the row has gives the shown text: the edit, the popup button, the
        // read-only edit, or else the read-only label.
        QString shown = row->edit           ? row->edit->text()
                        : row->popup        ? row->popup->text()
                        : row->readOnlyEdit ? row->readOnlyEdit->text()
                                            : row->readOnlyLabel->text();
        QCOMPARE(shown, c.text);
        // Cancel ends each case without storing, so every case sees the file as written above.
        d.OnCommand(EditRecordDialog::kCancel);
      });
    }
    RunEditor(1, false, [&](EditRecordDialog& d) {
      QVERIFY(d.RowOfField(kDone)->check->isChecked());
      QCOMPARE(d.RowOfField(kDue)->picker->Date(), QDate(2024, 2, 29));
      QVERIFY(d.RowOfField(kDue)->picker->HasValue());
      QCOMPARE(d.RowOfField(kAt)->picker->Time(), QTime(13, 5, 9));
      d.OnCommand(EditRecordDialog::kCancel);
    });
    RunEditor(0, false, [&](EditRecordDialog& d) {
      QVERIFY(!d.RowOfField(kDone)->check->isChecked());
      // Record 0 has day number 0 for Due and hour 255 for At ("No Time" in the fixture); both
      // show as a picker with no value.
      QVERIFY(!d.RowOfField(kDue)->picker->HasValue());  // day number 0
      QVERIFY(!d.RowOfField(kAt)->picker->HasValue());   // hour 255
      QCOMPARE(d.RowOfField(kPhoto)->button->text(), QString("View"));
      QCOMPARE(d.RowOfField(kChildren)->button->text(), QString("Children"));
      QCOMPARE(d.RowOfField(kSection)->label->text(), QString("Section"));
      char calculated[64] = {};
      // Calculated rows are compared against FormatCalculatedText over the same record in edit,
      // not against a fixed text.
      FormatCalculatedText(Db(), kTotal, calculated, sizeof calculated, RecordInEdit(app_->State()),
                           Db().FullRecordSize());
      QCOMPARE(d.RowOfField(kTotal)->readOnlyEdit->text(), QString(calculated));
      d.OnCommand(EditRecordDialog::kCancel);
    });
  }

  void editedValuesSurviveSaveAndReopenByteForByte() {
    MakeDatabase();
    // Name's slot is 31 bytes for a Text of 30.
    const size_t textSize = 31, noteSize = kNoteSlotSize;
    struct Case {
      int field;
      std::function<void(FieldRow&)> edit;
      std::vector<uint8_t> stored;
      std::function<void(FieldRow&)> check;  // the row after a reopen
    };
    auto text = [](const QString& t) { return [t](FieldRow& r) { r.edit->setText(t); }; };
    auto shows = [](const QString& t) { return [t](FieldRow& r) { QCOMPARE(r.edit->text(), t); }; };
    uint8_t due[4];
    EncodeLE32(due, static_cast<uint32_t>(DayNumber(2, 29, 2024)));
    // Each case gives an edit, the bytes expected in the file and a check after reopening. "\r\n"
    // and "\r" are stored as "\n"; é is stored as the single Windows-1252 byte 0xE9; -42 as D6 FF
    // FF FF; 1234567 (0x0012D687) as 87 D6 12 00; 3.14159 is cut to two places; -2.5 is padded to
    // -2.50; a time is stored as seconds, minutes, hour; "no time" is stored with hour 255.
    const std::vector<Case> cases = {
        {kName, text("Hello\r\nWorld"), TextBytes("Hello\nWorld", textSize), shows("Hello\r\nWorld")},
        {kName, text(QString::fromUtf8("Caf\u00e9")), Bytes({'C', 'a', 'f', 0xE9}, textSize), shows(QString::fromUtf8("Caf\u00e9"))},
        {kCount, text("-42"), Bytes({0xD6, 0xFF, 0xFF, 0xFF}, 4), shows("-42")},
        // A text that is no whole number is refused with a word: the field keeps its value.
        {kCount, text("abc"), Bytes({0xD6, 0xFF, 0xFF, 0xFF}, 4), shows("-42")},
        {kCount, text("1234567"), Bytes({0x87, 0xD6, 0x12, 0x00}, 4), shows("1234567")},  // more than 3 digits
        {kPrice, text("3.14159"), TextBytes("3.14", kFloatSlotSize), shows("3.14")},
        {kPrice, text("-2.5"), TextBytes("-2.50", kFloatSlotSize), shows("-2.50")},
        {kNotes, text("a\rb"), TextBytes("a\nb", noteSize), shows("a\r\nb")},
        {kDone, [](FieldRow& r) { r.check->setChecked(true); }, Bytes({1}, 1),
         [](FieldRow& r) { QVERIFY(r.check->isChecked()); }},
        {kDue, [](FieldRow& r) { r.picker->SetDate(QDate(2024, 2, 29)); }, Bytes({due[0], due[1], due[2], due[3]}, 4),
         [](FieldRow& r) { QCOMPARE(r.picker->Date(), QDate(2024, 2, 29)); }},
        {kAt, [](FieldRow& r) { r.picker->SetTime(QTime(13, 5, 9)); }, Bytes({9, 5, 13, 0}, 4),
         [](FieldRow& r) { QCOMPARE(r.picker->Time(), QTime(13, 5, 9)); }},
        {kAt, [](FieldRow& r) { r.picker->SetNone(); }, Bytes({0, 0, 255, 0}, 4),
         [](FieldRow& r) { QVERIFY(!r.picker->HasValue()); }},
        {kPick, text("picked"), TextBytes("picked", 21), shows("picked")},
    };
    // The cases share one file in order, so a refused value ("abc") is compared against what the
    // case before it stored.
    for (const Case& c : cases) {
      Open();
      QCOMPARE(RunEditor(0, false, [&](EditRecordDialog& d) {
                 c.edit(*d.RowOfField(c.field));
                 d.OnCommand(1);
               }),
               1);
      SaveAndClose();
      QCOMPARE(StoredValue(File(), 0, c.field), c.stored);
      Open();
      RunEditor(0, false, [&](EditRecordDialog& d) {
        c.check(*d.RowOfField(c.field));
        d.OnCommand(EditRecordDialog::kCancel);
      });
      Db().Clear();
    }
  }

  // A Float another program wrote with fewer places than the field has stays as it is while it is only
  // looked at; a number whose text would not fit the field is refused and the field keeps its value.
  void aFloatIsKeptUntilEditedAndANumberTooLongIsRefused() {
    MakeDatabase();
    const char price[kFloatSlotSize + 1] = "1.5";
    // "1.5" has fewer places than the field's two, and is written into the file before the editor
    // ever sees it.
    WriteValueOfFirstRecord(kPrice, price);
    Open();
    RunEditor(0, false, [](EditRecordDialog& d) {
      QCOMPARE(d.RowOfField(kPrice)->edit->text(), QString("1.5"));
      // Done without an edit leaves the Price slot as written; it is not padded to "1.50".
      d.OnCommand(1);
    });
    SaveAndClose();
    QCOMPARE(StoredValue(File(), 0, kPrice), TextBytes("1.5", kFloatSlotSize));
    Open();
    services_->messages.clear();
    RunEditor(0, false, [](EditRecordDialog& d) {
      // Fifteen digits plus a point and two places do not fit the Float slot, so the value is
      // refused and the earlier 1.5 stays.
      d.RowOfField(kPrice)->edit->setText("123456789012345");  // with two places longer than the field
      d.OnCommand(1);
    });
    SaveAndClose();
    QCOMPARE(StoredValue(File(), 0, kPrice), TextBytes("1.5", kFloatSlotSize));
    QVERIFY(Said("ERROR|The number 123456789012345 does not fit the field Price; the field keeps 1.5."));
  }

  // The table of texts typed into the Notes edit: each text Windows-1252 holds is stored whole on Done;
  // one with a character it has no form for is refused with a message naming the character and the
  // field, the editor stays on the record with the text as typed, and the record keeps its value until
  // the user changes the text.
  void typedTextsAreStoredWholeOrRefused() {
    MakeDatabase();
    // CrossingTexts gives texts with their Windows-1252 form. A `replaced` of 0 marks a text
    // Windows-1252 holds completely.
    std::vector<CrossingText> texts = CrossingTexts();
    // A tab, and "\r\n" stored as "\n".
    texts.push_back({"tab and line break", "a\tb\r\nc", "a\tb\nc", 0});
    texts.push_back({"quote and comma", "say \"hi\", then", "say \"hi\", then", 0});
    for (const CrossingText& t : texts) {
      Open();
      services_->messages.clear();
      const QString typed = QString::fromUtf8(t.utf8);
      bool stayed = false;
      QString kept;
      const int result = RunEditor(0, false, [&](EditRecordDialog& d) {
        d.RowOfField(kNotes)->edit->setText(typed);
        d.OnCommand(1);
        // A text that can be stored ends the editor on the first Done, so nothing more is
        // scripted.
        if (t.replaced == 0) return;
        // After a refused Done, the dialog must still be open with the text as typed. A storable
        // replacement ("ohm") then ends it, which is why the result is 1 in both branches.
        stayed = !d.Ended();
        kept = d.RowOfField(kNotes)->edit->text();
        d.RowOfField(kNotes)->edit->setText("ohm");
        d.OnCommand(1);
      });
      QCOMPARE(result, 1);
      SaveAndClose();
      if (t.replaced == 0) {
        QVERIFY2(services_->messages.empty(), t.label);
        QCOMPARE(StoredValue(File(), 0, kNotes), TextBytes(t.cp1252.c_str(), kNoteSlotSize));
        continue;
      }
      QVERIFY2(stayed, t.label);
      QCOMPARE(kept, typed);
      Cp1252Losses losses;
      // Converting the same text again gives the first character Windows-1252 cannot hold; its
      // CodePointName completes the message the editor is expected to show, once.
      Utf8ToCp1252(t.utf8, '?', &losses);
      QVERIFY2(Said(QStringLiteral("ERROR|The value for field Notes holds the character %1, which a database file "
                                   "cannot store (its texts are Windows-1252): nothing was stored. Change the text "
                                   "and store it again.")
                        .arg(QString::fromStdString(CodePointName(losses.first)))),
               t.label);
      QCOMPARE(services_->messages.size(), size_t(1));
      QCOMPARE(StoredValue(File(), 0, kNotes), TextBytes("ohm", kNoteSlotSize));
    }
  }

  void aDateThePickerCannotShowIsKept() {
    MakeDatabase();
    uint8_t day[4];
    // A date the picker cannot show, written by another program.
    EncodeLE32(day, static_cast<uint32_t>(DayNumber(1, 1, 2040)));
    WriteValueOfFirstRecord(kDue, day);
    Open();
    RunEditor(0, false, [](EditRecordDialog& d) {
      // The picker shows no value, yet storing another field's edit must leave the Due bytes as
      // they were.
      QVERIFY(!d.RowOfField(kDue)->picker->HasValue());
      d.RowOfField(kName)->edit->setText("Other change");
      d.OnCommand(1);
    });
    SaveAndClose();
    uint8_t four[4];
    EncodeLE32(four, static_cast<uint32_t>(DayNumber(1, 1, 2040)));
    QCOMPARE(StoredValue(File(), 0, kDue), std::vector<uint8_t>(four, four + 4));
  }

  void popupChoiceIsStoredAsTheItemKey() {
    MakeDatabase();
    Open();
    // "No Value" stores the empty key and shows "No Value".
    menus_->picks = {"No Value"};
    RunEditor(0, false, [&](EditRecordDialog& d) {
      FieldRow* row = d.RowOfField(kStatus);
      row->popup->click();
      QCOMPARE(row->popup->text(), QString("No Value"));
      d.OnCommand(1);
    });
    SaveAndClose();
    uint8_t empty[kRecordKeySize];
    RecordKey none;
    SetEmptyRecordKey(&none);
    EncodeRecordKey(none, empty);
    QCOMPARE(StoredValue(File(), 0, kStatus), std::vector<uint8_t>(empty, empty + kRecordKeySize));
    // An item below "Area": its level opens with "<- Back" first.
    Open();
    // Two menus are scripted: "Area" opens its level and "South" is picked there. The second menu
    // starts with "<- Back", and both end with "No Value" and "Edit Popup List".
    menus_->picks = {"Area", "South"};
    menus_->shown.clear();
    RunEditor(0, false, [&](EditRecordDialog& d) {
      d.RowOfField(kStatus)->popup->click();
      QCOMPARE(d.RowOfField(kStatus)->popup->text(), QString("South"));
      d.OnCommand(1);
    });
    QCOMPARE(menus_->shown.size(), size_t(2));
    QCOMPARE(menus_->shown[0], (QStringList{"Open", "Closed", "Area", "No Value", "Edit Popup List"}));
    QCOMPARE(menus_->shown[1], (QStringList{"<- Back", "North", "South", "No Value", "Edit Popup List"}));
    RecordKey south;
    // South is table item 4 in the fixture's order (Open, Closed, Area, North, South). Its key is
    // read before SaveAndClose clears the database.
    Db().Popups().GetPopupItemKey(&south, kStatus, 4);
    uint8_t southBytes[kRecordKeySize];
    EncodeRecordKey(south, southBytes);
    SaveAndClose();
    QCOMPARE(StoredValue(File(), 0, kStatus), std::vector<uint8_t>(southBytes, southBytes + kRecordKeySize));
    // The chooser starts at the stored item's level; a text field appends when its list appends.
    Open();
    // The layout is changed only in memory, so the Name edit's popup appends its choice to the
    // text.
    EditLayout(Db(), [&](auto& layout) { layout.fields[kName].appendPopups = 1; });
    menus_->picks = {"<- Back", "Open"};
    menus_->shown.clear();
    RunEditor(0, false, [&](EditRecordDialog& d) {
      d.RowOfField(kStatus)->popup->click();
      // The stored South is on Area's level, so the chooser opens there and "<- Back" is needed to
      // reach "Open".
      QCOMPARE(menus_->shown[0].first(), QString("<- Back"));
      QCOMPARE(d.RowOfField(kStatus)->popup->text(), QString("Open"));
      menus_->picks = {"beta"};
      Focus(d, d.RowOfField(kName)->edit);
      // kPopup acts on the focused row. With Name focused, it shows Name's own list (alpha, beta),
      // and the chosen "beta" is appended to "First". That menu offers no "No Value".
      d.OnCommand(EditRecordDialog::kPopup);
      QCOMPARE(d.RowOfField(kName)->edit->text(), QString("Firstbeta"));
      QVERIFY(!menus_->shown.back().contains("No Value"));
      d.OnCommand(1);
    });
  }

  void chooserOnAnEmptyList() {
    MakeDatabase();
    Open();
    RecordKey key;
    QString text;
    menus_->picks = {};
    // Price has no popup items, so only the optional entries can appear; y is the menu's vertical
    // position.
    const PopupChooserOptions both{.noValue = true, .editList = true, .y = 20};
    // Dismissing the two-entry menu gives kChooserDismissed.
    QCOMPARE(ShowPopupChooserMenu(*services_, nullptr, Db(), kPrice, both, &key, &text), kChooserDismissed);
    QCOMPARE(menus_->shown.back(), (QStringList{"No Value", "Edit Popup List"}));
    menus_->picks = {"Edit Popup List"};
    QCOMPARE(ShowPopupChooserMenu(*services_, nullptr, Db(), kPrice, {.editList = true, .y = 20}, &key, &text),
             kChosenEditList);
    QCOMPARE(menus_->shown.back(), (QStringList{"Edit Popup List"}));
    // Nothing to offer at all: no menu, nothing chosen.
    const size_t shown = menus_->shown.size();
    // With neither option set there is nothing to show: no menu is recorded, the result is
    // kChosenItem and the text stays empty.
    QCOMPARE(ShowPopupChooserMenu(*services_, nullptr, Db(), kPrice, {.y = 20}, &key, &text), kChosenItem);
    QCOMPARE(menus_->shown.size(), shown);
    QVERIFY(text.isEmpty());
  }

  // ---- Popup list editing, read back from the saved file ----

  void fieldPopupEditingKeepsItemsAndDeletedLog() {
    MakeDatabase();
    Open();
    app_->State().CurrentField = kStatus;
    // New "Pending" after "Open", rename "Closed", promote "Pending" below "Open", delete "Open".
    FieldPopupDialog d(*app_);
    d.InitDialog();
    // Only the top level is listed: "Area >" marks an item with a level below it, and "No Value"
    // follows the three top items.
    QCOMPARE(d.List()->item(2)->text(), QString("Area >"));
    QCOMPARE(d.List()->item(3)->text(), QString("No Value"));
    QVERIFY(d.SelectText("Open"));
    // Dialog 125 gets the new item's text and is accepted with 40028. The new item goes in after
    // the selected "Open".
    services_->Queue(125, [](HandheldDialog& v) {
      static_cast<PopupValueDialog&>(v).Edit()->setText("Pending");
      v.OnCommand(40028);
    });
    d.OnCommand(FieldPopupDialog::kNew);
    QVERIFY(d.SelectText("Closed"));
    // An empty value is refused with a message and the dialog stays open; the second accept
    // renames "Closed" to "Shut".
    services_->Queue(125, [](HandheldDialog& v) {
      static_cast<PopupValueDialog&>(v).Edit()->setText("");
      v.OnCommand(40028);  // refused: stays
      QVERIFY(!v.Ended());
      static_cast<PopupValueDialog&>(v).Edit()->setText("Shut");
      v.OnCommand(40028);
    });
    d.OnCommand(FieldPopupDialog::kRename);
    QVERIFY(Said("Popup Error|You must enter a Popup Value"));
    // A value with a character no database file can store is refused, naming it; nothing is renamed.
    QVERIFY(d.SelectText("Shut"));
    services_->Queue(125, [](HandheldDialog& v) {
      // The text holds a character Windows-1252 cannot store, so the rename is refused with a
      // message naming it, and "Shut" keeps its text.
      static_cast<PopupValueDialog&>(v).Edit()->setText(QString::fromUtf8("\xce\xa9 room"));
      v.OnCommand(40028);
    });
    d.OnCommand(FieldPopupDialog::kRename);
    QVERIFY(Said("ERROR|The value for field Status holds the character U+03A9, which a database file cannot store "
                 "(its texts are Windows-1252): nothing was stored. Change the text and store it again."));
    QVERIFY(d.SelectText("Shut"));
    QVERIFY(d.SelectText("Pending"));
    // Promoting "Pending", which follows "Open", puts it one level down, so "Open" is shown with
    // ">".
    d.OnCommand(FieldPopupDialog::kPromote);
    // "Open" now has a level below it.
    QCOMPARE(d.List()->item(0)->text(), QString("Open >"));
    // Record 0 holds "Closed" (now "Shut"): deleting it asks first, No by default, and a No keeps it.
    QVERIFY(d.SelectText("Shut"));
    RecordKey shut;
    // After the insert, the table reads Open, Pending, Shut, so Shut is item 2. Its key is kept to
    // find it in the deleted log later.
    Db().Popups().GetPopupItemKey(&shut, kStatus, 2);
    const size_t asked = services_->questions.size();
    // Both fixture records hold Shut, so the question says 2 records and defaults to No. With no
    // answer queued, Shut stays.
    d.OnCommand(FieldPopupDialog::kDelete);
    QCOMPARE(services_->questions.size(), asked + 1);
    QCOMPARE(services_->questions.back(),
             QString("Delete Popup|Delete the popup value \"Shut\"? 2 records hold it and will hold no value."));
    QCOMPARE(services_->defaults.back(), QuestionDefault::No);
    QVERIFY(d.SelectText("Shut"));
    // Yes deletes it and empties the records' keys.
    services_->answers.push_back(true);
    // The queued Yes deletes the item and empties the key in both records.
    d.OnCommand(FieldPopupDialog::kDelete);
    QVERIFY(!d.SelectText("Shut"));
    d.OnCommand(FieldPopupDialog::kCancel);
    // Cancel leaves CurrentField at -1.
    QCOMPARE(app_->State().CurrentField, -1);
    QVERIFY(Db().IsModified());
    SaveAndClose();
    CorvalinPDB db;
    QVERIFY(OpenPath(db, File().c_str(), 0).ok);
    const PopupTable* t = db.Popups().GetPopupTable(kStatus);
    // The saved table has 5 items, with Pending on level 1. The one deleted-log entry carries
    // Shut's id and serial, and both records hold the empty key.
    QCOMPARE(t->itemCount, 5);
    QStringList texts;
    QList<int> levels;
    for (int i = 0; i < t->itemCount; ++i) {
      texts << t->texts[static_cast<size_t>(i)].get();
      levels << t->items[static_cast<size_t>(i)]->level;
    }
    QCOMPARE(texts, (QStringList{"Open", "Pending", "Area", "North", "South"}));
    QCOMPARE(levels, (QList<int>{0, 1, 0, 1, 1}));
    QCOMPARE(t->deletedCount, 1);
    DeletedEntry entry;
    DecodeDeletedEntry(&entry, t->deletedItems.data());
    QVERIFY(std::memcmp(entry.id, shut.id, 8) == 0);
    QCOMPARE(entry.serial, shut.serial);
    RecordKey none;
    SetEmptyRecordKey(&none);
    uint8_t empty[kRecordKeySize];
    EncodeRecordKey(none, empty);
    for (uint32_t r : {0u, 1u}) QCOMPARE(StoredValue(File(), r, kStatus), std::vector<uint8_t>(empty, empty + 14));
  }

  void deletedLogKeepsTheNewestSixty() {
    MakeDatabase([](CorvalinPDB& db) {
      // Price is filled up to 60 items.
      for (int k = 0; k < 60; ++k) db.Popups().AddPopupItem(("x" + std::to_string(k)).c_str(), kPrice);
    });
    Open();
    app_->State().CurrentField = kPrice;
    FieldPopupDialog d(*app_);
    d.InitDialog();
    // The 61st item is refused.
    d.List()->setCurrentRow(0);
    d.OnCommand(FieldPopupDialog::kNew);
    // At 60 items, New is refused with a message, so 60 is the limit.
    QVERIFY(Said("Sorry!|You have reached the maximum number of popups allowed!"));
    RecordKey first;
    Db().Popups().GetPopupItemKey(&first, kPrice, 0);
    // Each delete needs its own Yes because every item asks first. Row 0 is deleted 60 times, so
    // the log fills with 60 entries, x0's first.
    for (int k = 0; k < 60; ++k) {
      d.List()->setCurrentRow(0);
      services_->answers.push_back(true);
      d.OnCommand(FieldPopupDialog::kDelete);
    }
    // One more item, deleted: the oldest entry (x0) drops off.
    services_->Queue(125, [](HandheldDialog& v) {
      static_cast<PopupValueDialog&>(v).Edit()->setText("61");
      v.OnCommand(40028);
    });
    d.List()->setCurrentRow(0);
    // A 61st deletion pushes the oldest log entry out. The log keeps 60, and none of them is x0's
    // key, read before the deletes.
    d.OnCommand(FieldPopupDialog::kNew);
    d.List()->setCurrentRow(0);
    services_->answers.push_back(true);
    d.OnCommand(FieldPopupDialog::kDelete);
    SaveAndClose();
    CorvalinPDB db;
    QVERIFY(OpenPath(db, File().c_str(), 0).ok);
    const PopupTable* t = db.Popups().GetPopupTable(kPrice);
    QCOMPARE(t->itemCount, 0);
    QCOMPARE(t->deletedCount, 60);
    for (int k = 0; k < 60; ++k) {
      DeletedEntry entry;
      DecodeDeletedEntry(&entry, t->deletedItems.data() + k * kDeletedEntrySize);
      QVERIFY(!(std::memcmp(entry.id, first.id, 8) == 0 && entry.serial == first.serial));
    }
  }

  void sortedListsAndMoves() {
    // Move: the first row does not move up; an item moved below a shallower one is limited.
    MakeDatabase();
    Open();
    // Sorted, the list shows Area (with North and South below it), Closed, Open, whatever order
    // the table has.
    Db().Layout().SetPopupSorted(kStatus, 1);
    app_->State().CurrentField = kStatus;
    FieldPopupDialog d(*app_);
    d.InitDialog();
    // Sorted at the start: Area (North, South), Closed, Open.
    QCOMPARE(d.List()->item(0)->text(), QString("Area >"));
    d.List()->setCurrentRow(0);
    // Row 0 cannot move up; the list is unchanged.
    d.OnCommand(FieldPopupDialog::kMoveUp);
    QCOMPARE(d.List()->item(0)->text(), QString("Area >"));
    // Command 1 on an item with a level enters that level; Parent reports Area's index 0, and
    // BackLevel returns to -1.
    d.OnCommand(1);  // into Area's level
    QCOMPARE(d.Parent(), 0);
    QCOMPARE(d.List()->item(0)->text(), QString("North"));
    d.OnCommand(FieldPopupDialog::kBackLevel);
    QCOMPARE(d.Parent(), -1);
    QVERIFY(d.SelectText("Area"));
    // Moving Area down changes the table order by hand, which turns sorting off. North becomes the
    // table's first item and is put on level 0, because a first item cannot sit below another.
    d.OnCommand(FieldPopupDialog::kMoveDown);  // North (level 1) becomes the first item: level 0
    QCOMPARE(Db().GetInfo().popupSorted[kStatus], uint8_t(0));
    const PopupTable* t = Db().Popups().GetPopupTable(kStatus);
    QCOMPARE(QString(t->texts[0].get()), QString("North"));
    QCOMPARE(int(t->items[0]->level), 0);
    QCOMPARE(QString(t->texts[1].get()), QString("Area"));
    QCOMPARE(int(t->items[1]->level), 0);
    QCOMPARE(d.List()->currentItem()->text(), QString("Area >"));
    // Choosing returns the item index and text.
    QVERIFY(d.SelectText("Open"));
    // Choosing ends with 1, the text in WideTextBuffer and the item's table index in CurrentField:
    // Open is at 4 after the move.
    d.OnCommand(1);
    QCOMPARE(d.Result(), 1);
    QCOMPARE(app_->State().WideTextBuffer, QString("Open"));
    QCOMPARE(app_->State().CurrentField, 4);
  }

  void dateAndTimePresets() {
    MakeDatabase();
    Open();
    app_->State().CurrentField = kDue;
    {
      FieldPopupDialog d(*app_);
      d.InitDialog();
      // A Date field's dialog lists presets only. Its right key reads "Finish", and command 2
      // leaves it open.
      QVERIFY(!d.Editable());
      QCOMPARE(d.Bar()->Right().text, QString("Finish"));
      d.OnCommand(2);  // "Finish" does nothing
      QVERIFY(!d.Ended());
      QVERIFY(d.SelectText("One Week"));
      d.OnCommand(1);
      // "One Week" is preset 3, returned in CurrentField like a list index.
      QCOMPARE(app_->State().CurrentField, 3);
    }
    int month = 0, day = 0, year = 0;
    Today(&month, &day, &year);
    const QDate today(year, month, day);
    // Two scripts for dialog 123, one for each kPopup below: the date picker's "Tomorrow", then
    // the time picker's "No Time".
    services_->Queue(123, [](HandheldDialog& p) {
      static_cast<FieldPopupDialog&>(p).SelectText("Tomorrow");
      p.OnCommand(1);
    });
    services_->Queue(123, [](HandheldDialog& p) {
      static_cast<FieldPopupDialog&>(p).SelectText("No Time");
      p.OnCommand(1);
    });
    RunEditor(0, false, [&](EditRecordDialog& d) {
      Focus(d, d.RowOfField(kDue)->picker);
      d.OnCommand(EditRecordDialog::kPopup);
      QCOMPARE(d.RowOfField(kDue)->picker->Date(), today.addDays(1));
      // After the preset dialog, CurrentField is back on the row's field.
      QCOMPARE(app_->State().CurrentField, static_cast<int>(kDue));
      d.RowOfField(kAt)->picker->SetTime(QTime(8, 0));
      Focus(d, d.RowOfField(kAt)->picker);
      d.OnCommand(EditRecordDialog::kPopup);
      QVERIFY(!d.RowOfField(kAt)->picker->HasValue());
      // The action key on a Time picker saves and closes.
      d.OnActionKey();
      QCOMPARE(d.Result(), 1);
    });
    SaveAndClose();
    uint8_t four[4];
    EncodeLE32(four, static_cast<uint32_t>(DayNumber(today.addDays(1).month(), today.addDays(1).day(), today.addDays(1).year())));
    QCOMPARE(StoredValue(File(), 0, kDue), std::vector<uint8_t>(four, four + 4));
  }

  // ---- Commands and saving ----

  void viewingDoesNotTouchTheRecord() {
    MakeDatabase();
    Open();
    uint32_t size = 0;
    // The record image is copied before the editor runs, because the returned pointer refers to
    // the database's own storage.
    const uint8_t* before = Db().GetRecordImage(0, &size);
    const std::vector<uint8_t> stored(before, before + size);
    QCOMPARE(RunEditor(0, false, [](EditRecordDialog& d) { d.OnCommand(1); }), 1);
    const uint8_t* after = Db().GetRecordImage(0, &size);
    // Done with nothing edited writes nothing: the image is byte for byte the same and the
    // database stays unmodified.
    QCOMPARE(std::vector<uint8_t>(after, after + size), stored);
    QVERIFY(!Db().IsModified());
    // An edit does store (and stamps).
    RunEditor(0, false, [](EditRecordDialog& d) {
      d.RowOfField(kName)->edit->setText("Changed");
      d.OnCommand(1);
    });
    QVERIFY(Db().IsModified());
    char text[64] = {};
    GetFieldText(Db(), 0, kName, text, sizeof text, 0);
    QCOMPARE(QString(text), QString("Changed"));
  }

  // Delete's question names the record as the list shows it, cut to a line or two: a long value ends in
  // "...", and a record whose list shows no text (no field listed) is named by its place.
  void deleteQuestionNamesTheRecordAsListed() {
    MakeDatabase();
    Open();
    const uint32_t records = Db().GetRecordCount();
    RunEditor(0, false, [&](EditRecordDialog& d) {
      d.RowOfField(kName)->edit->setText("x");
      // 200 characters of Notes make the record's list text longer than the question allows.
      d.RowOfField(kNotes)->edit->setText(QString(200, 'y'));
      d.OnCommand(1);
    });
    const QString sure = "Confirm Delete|Are you sure you want to delete this record?\n\n";
    // The text before Notes is 42 characters, so the question gets 117 - 42 = 75 y's, then "...".
    const QString shown = "x, -5, 3.14, Closed, 0, NO DATE, No Time, ";  // the columns before Notes
    const struct {
      const char* name;
      bool listNothing;
      QString named;
    } cases[] = {
        {"a long value", false, shown + QString(117 - shown.size(), 'y') + "..."},
        {"no field listed", true, QString("record 1 of %1").arg(records)},
    };
    // The cases run in this order because the second one sets every list width to 0, and that
    // change stays in the open database.
    for (const auto& c : cases) {
      if (c.listNothing)
        EditLayout(Db(), [](auto& layout) {
          for (auto& field : layout.fields) field.width = 0;
        });
      services_->questions.clear();
      // The answer is No: the dialog stays open, Back then leaves with 2, and the record count is
      // unchanged.
      services_->answers = {false};
      QCOMPARE(RunEditor(0, false, [](EditRecordDialog& d) {
                 d.OnCommand(EditRecordDialog::kDeleteRecord);
                 QVERIFY(!d.Ended());
                 d.OnBack();
               }),
               2);
      QCOMPARE(services_->questions, std::vector<QString>{sure + c.named});
      QCOMPARE(Db().GetRecordCount(), records);
    }
  }

  void newRecordDeleteBackAndCancel() {
    MakeDatabase();
    Open();
    const uint32_t records = Db().GetRecordCount();
    // New from the editor: the shown record is saved, a new one is appended on Done, once.
    RunEditor(0, false, [&](EditRecordDialog& d) {
      d.RowOfField(kName)->edit->setText("Edited");
      // kNewRecord stores the shown record first ("Edited" survives), then shows an empty new
      // record; Done appends it, once.
      d.OnCommand(EditRecordDialog::kNewRecord);
      QVERIFY(app_->State().EditingNewRecord);
      QCOMPARE(d.RowOfField(kName)->edit->text(), QString(""));
      d.RowOfField(kName)->edit->setText("Third");
      d.OnCommand(1);
    });
    QCOMPARE(Db().GetRecordCount(), records + 1);
    // Delete of a new record closes without a question.
    services_->questions.clear();
    // A new record that was never stored is dropped without a question; the editor ends with 2.
    QCOMPARE(RunEditor(static_cast<int32_t>(kAppendIndex), true, [](EditRecordDialog& d) {
               d.OnCommand(EditRecordDialog::kDeleteRecord);
             }),
             2);
    QVERIFY(services_->questions.empty());
    QCOMPARE(Db().GetRecordCount(), records + 1);
    // Delete asks; No keeps the dialog, Yes deletes.
    services_->answers = {false, true};
    RunEditor(0, false, [&](EditRecordDialog& d) {
      d.OnCommand(EditRecordDialog::kDeleteRecord);
      QVERIFY(!d.Ended());
      d.OnCommand(EditRecordDialog::kDeleteRecord);
      QCOMPARE(d.Result(), 2);
    });
    QCOMPARE(Db().GetRecordCount(), records);
    // The question names the record by the texts its list row shows.
    QCOMPARE(services_->questions.front(),
             QString("Confirm Delete|Are you sure you want to delete this record?\n\nEdited, -5, 3.14, Closed, 0, NO DATE, "
                     "No Time, line one, 0.0000, Edited"));
    QCOMPARE(services_->questions.back(), QString("QUESTION|Would you like to delete the linked records also? (Y/N)"));
    // Both questions default to No.
    QVERIFY(services_->defaults.front() == QuestionDefault::No && services_->defaults.back() == QuestionDefault::No);
    // Back leaves without saving from a text row as from any other, and changes no value: the Name,
    // edited and then left with Back, keeps its stored text.
    char stored[64] = {};
    // Read after the delete, so `stored` is the Name of whatever record is now at index 0.
    GetFieldText(Db(), 0, kName, stored, sizeof stored, 0);
    // Back must leave with 2 from a focused text edit as from a check box: the edit keeps the
    // typed text, and the stored Name is unchanged.
    for (bool inText : {true, false}) {
      RunEditor(0, false, [&](EditRecordDialog& d) {
        FieldRow* row = d.RowOfField(kName);
        const QString before = row->edit->text();
        row->edit->setText(before + " Brenner");
        Focus(d, inText ? static_cast<QWidget*>(row->edit) : d.RowOfField(kDone)->check);
        row->edit->end(false);
        d.OnBack();
        QCOMPARE(row->edit->text(), before + " Brenner");
        QCOMPARE(d.Result(), 2);
      });
    }
    char text[64] = {};
    GetFieldText(Db(), 0, kName, text, sizeof text, 0);
    QCOMPARE(QString(text), QString(stored));
    // Beam goes through its seam.
    RunEditor(0, false, [](EditRecordDialog& d) { d.OnCommand(EditRecordDialog::kBeamRecord); });
    QCOMPARE(beams_, 1);
  }

  void viewOnlyLevelStoresNothing() {
    // With the edit-records level set to view only, the edits are read-only.
    MakeDatabase([](CorvalinPDB& db) { EditLayout(db, [](auto& layout) { SetAccessLevel(&layout, kOpEditRecords, kAccessViewOnly); }); });
    Open();
    RunEditor(0, false, [](EditRecordDialog& d) {
      QVERIFY(d.RowOfField(kName)->edit->isReadOnly());
      // setText still changes the edit from code, but Done stores nothing: Name stays "First".
      d.RowOfField(kName)->edit->setText("Nope");
      d.OnCommand(1);
    });
    char text[64] = {};
    GetFieldText(Db(), 0, kName, text, sizeof text, 0);
    QCOMPARE(QString(text), QString("First"));
  }

  void floatCheckKeepsTheSignAndTheLocaleSeparator() {
    MakeDatabase();
    Open();
    struct Case {
      const char* typed;
      char separator;
      QString after;
      bool warned;
    };
    // Cases show the check's results: a wrong separator is replaced and warned ("1,5" becomes
    // "1.5"), a second point keeps the first part padded ("1.2.3" becomes "1.200"), a trailing
    // letter is dropped ("-7x" becomes "-7.0", "12a" becomes "12."). A sign and the locale's own
    // separator pass.
    const Case cases[] = {
        {"-1.5", '.', "-1.5", false}, {"+2", '.', "+2", false},  {"1,5", '.', "1.5", true},
        {"1.2.3", '.', "1.200", true},  {"-1,5", ',', "-1,5", false}, {"-7x", '.', "-7.0", true},
        {"12a", '.', "12.", true},
    };
    for (const Case& c : cases) {
      LocaleFormats formats;
      formats.decimalSeparator = c.separator;
      // The locale is set on the host before each run, and the editor's check reads its separator.
      app_->Host().SetLocale(formats);
      services_->messages.clear();
      RunEditor(0, false, [&](EditRecordDialog& d) {
        FieldRow* row = d.RowOfField(kPrice);
        row->edit->setText(c.typed);
        // The row index comes from the row's distance to the first row, which relies on Rows()
        // keeping rows next to each other.
        const int k = static_cast<int>(row - &d.Rows().front());
        // CheckFloatRow returns false when it warned, and a warning is exactly one message.
        QCOMPARE(d.CheckFloatRow(k), !c.warned);
        QCOMPARE(row->edit->text(), c.after);
        QCOMPARE(services_->messages.size(), size_t(c.warned ? 1 : 0));
        if (c.warned) QCOMPARE(services_->messages[0], QString("ACCESS DENIED|Wrong Float Value Entered. "));
        d.OnCommand(EditRecordDialog::kCancel);
      });
    }
    // The host's locale outlives this test's loop, so it is reset before the storing part.
    app_->Host().SetLocale(LocaleFormats());
    // A negative value is stored with its sign.
    RunEditor(0, false, [](EditRecordDialog& d) {
      d.RowOfField(kPrice)->edit->setText("-0.25");
      d.OnCommand(1);
    });
    char text[64] = {};
    GetFieldText(Db(), 0, kPrice, text, sizeof text, 0);
    QCOMPARE(QString(text), QString("-0.25"));
  }

  void encryptionByHandAndOnRecordClose() {
    MakeDatabase([](CorvalinPDB& db) {
      EditLayout(db, [&](auto& layout) {
        layout.encryptionMode = kEncryptManually;
        layout.fields[kName].encrypted = 1;
        layout.fields[kChildren].encrypted = 1;
      });
    });
    Open();
    // Scripts for dialog 112 are used in order: "secret" for Encrypt, "wrong" for the Decrypt
    // attempt.
    services_->Queue(112, TypePassword("secret"));
    services_->Queue(112, TypePassword("wrong"));
    RunEditor(0, false, [&](EditRecordDialog& d) {
      d.UpdateMenu();
      QCOMPARE(FindMenuCommand(d.Menu(), EditRecordDialog::kEncryptRecord)->text(), QString("Encrypt Record"));
      d.OnCommand(EditRecordDialog::kEncryptRecord);
      QVERIFY(d.RowOfField(kName)->masked);
      // Once encrypted, Name is masked and the Children link button is replaced by its masked
      // name.
      QVERIFY(d.RowOfField(kChildren)->button->isHidden());
      QVERIFY(!d.RowOfField(kChildren)->maskedName->isHidden());
      d.UpdateMenu();
      QCOMPARE(FindMenuCommand(d.Menu(), EditRecordDialog::kEncryptRecord)->text(), QString("Decrypt Record"));
      d.OnCommand(EditRecordDialog::kEncryptRecord);  // wrong password
      // The wrong password leaves the record masked, and Done stores it encrypted.
      QVERIFY(Said("Error|Error: Supplied Password does not properly Decrypt Record!"));
      QVERIFY(d.RowOfField(kName)->masked);
      d.OnCommand(1);
    });
    QVERIFY(IsRecordEncryptedAt(Db(), 0));
    // The mask button deciphers after the password.
    services_->Queue(112, TypePassword("secret"));
    RunEditor(0, false, [&](EditRecordDialog& d) {
      QVERIFY(d.RowOfField(kName)->masked);
      // The mask button asks for the password and deciphers in the editor only; Cancel leaves the
      // file's record encrypted.
      d.RowOfField(kName)->mask->click();
      QVERIFY(!d.RowOfField(kName)->masked);
      QCOMPARE(d.RowOfField(kName)->edit->text(), QString("First"));
      d.OnCommand(EditRecordDialog::kCancel);
    });
    QVERIFY(IsRecordEncryptedAt(Db(), 0));
    // Encryption on record close: a save asks for the password; cancelling stores the record plain.
    EditLayout(Db(), [&](auto& layout) { layout.encryptionMode = kEncryptOnRecordClose; });
    // In the record-close mode, loading asks for the password to decipher. Storing asks again, and
    // 40035 cancels that, so the record is stored plain.
    services_->Queue(112, TypePassword("secret"));  // deciphering on load
    services_->Queue(112, [](HandheldDialog& p) { p.OnCommand(40035); });  // cancels the encryption
    RunEditor(0, false, [](EditRecordDialog& d) {
      QVERIFY(!d.RowOfField(kName)->masked);
      d.RowOfField(kName)->edit->setText("Plain");
      d.OnCommand(1);
    });
    QVERIFY(!IsRecordEncryptedAt(Db(), 0));
    char text[64] = {};
    GetFieldText(Db(), 0, kName, text, sizeof text, 0);
    QCOMPARE(QString(text), QString("Plain"));
  }

  // ---- Text editor, View Image, Detail ----

  void textEditorResults() {
    MakeDatabase();
    Open();
    // Enter in a value edit opens the text editor on it; Done brings the text back, cut to the field.
    services_->Queue(140, [](HandheldDialog& t) {
      auto& editor = static_cast<TextEditDialog&>(t);
      QCOMPARE(editor.Edit()->toPlainText(), QString("First"));
      editor.Edit()->setPlainText(QString(40, 'z'));
      t.OnCommand(40028);
    });
    // "Popup" in the editor of a DB Popup field ends with 5 without the list.
    services_->Queue(140, [this](HandheldDialog& t) {
      t.OnCommand(40027);
      QCOMPARE(t.Result(), 5);
      QVERIFY(std::find(services_->runs.begin(), services_->runs.end(), 123) == services_->runs.end());
    });
    RunEditor(0, false, [&](EditRecordDialog& d) {
      Focus(d, d.RowOfField(kName)->edit);
      QTest::keyClick(d.RowOfField(kName)->edit, Qt::Key_Return);
      QCOMPARE(d.RowOfField(kName)->edit->text(), QString(29, 'z'));  // 31 - 2
      Focus(d, d.RowOfField(kPick)->edit);
      d.OnActionKey();
      QCOMPARE(followed_, (std::vector<int>{kPick}));
      QCOMPARE(app_->State().ReopenTextEditor, 1);
      d.OnCommand(EditRecordDialog::kCancel);
    });
    // The decimal key types one "." into a Float text.
    app_->State().CurrentField = kPrice;
    QString text = "12";
    TextEditDialog editor(*app_, &text);
    editor.InitDialog();
    // F8 types the decimal point only once, and a letter is refused in a Float's text, so "12"
    // becomes "12.5".
    QTest::keyClick(editor.Edit(), Qt::Key_F8);
    QTest::keyClick(editor.Edit(), Qt::Key_F8);
    QTest::keyClick(editor.Edit(), Qt::Key_A);  // not a digit: refused
    QTest::keyClick(editor.Edit(), Qt::Key_5);
    editor.OnCommand(40028);
    QCOMPARE(text, QString("12.5"));
  }

  void viewImageDrawsTheBitsInTheFrame() {
    MakeDatabase();
    Open();
    // View Image reads the record in edit, so it is loaded first.
    LoadEditRecord(*app_, 0, false);
    app_->State().CurrentField = kPhoto;
    {
      ViewImageDialog empty(*app_);
      empty.InitDialog();
      const QImage& s = empty.Surface();
      // 161 x 102 with a blue frame at the corners and white inside when the Image field has no
      // bits set.
      QCOMPARE(s.size(), QSize(161, 102));
      QCOMPARE(s.pixelColor(0, 0), QColor(0, 0, 255));
      QCOMPARE(s.pixelColor(1, 1), QColor(0, 0, 255));
      QCOMPARE(s.pixelColor(160, 101), QColor(0, 0, 255));
      QCOMPARE(s.pixelColor(80, 50), QColor(Qt::white));
    }
    uint8_t value[kImageSlotSize] = {1};
    // Rows are 20 bytes (160 bits) after the first byte, and the high bit is the leftmost pixel.
    value[1] = 0x80;                 // pixel (0, 0)
    value[1 + 99 * 20 + 19] = 0x01;  // pixel (159, 99)
    SetFieldValue(kPhoto, value, RecordInEdit(app_->State()), Db().GetInfo());
    ViewImageDialog view(*app_);
    view.InitDialog();
    const QImage& s = view.Surface();
    // The bits land one pixel in from the surface's corner: picture (0, 0) at (1, 1), and (159,
    // 99) at (160, 100).
    QCOMPARE(s.pixelColor(1, 1), QColor(Qt::black));
    QCOMPARE(s.pixelColor(160, 100), QColor(Qt::black));
    QCOMPARE(s.pixelColor(3, 3), QColor(Qt::white));
    QCOMPARE(s.pixelColor(2, 1), QColor(0, 0, 255));
    // Command 1 ends the dialog with 1.
    view.OnCommand(1);
    QCOMPARE(view.Result(), 1);
  }

  // Detail shows the file's dates on the base every program writes them: a save on 12/15/2026 shows
  // 12/15/2026 (not 66 years later); a date that an earlier handheld save wrote as seconds since 1904
  // shows its day too.
  void detailShowsTheSaveDateOfToday() {
    MakeDatabase();
    Open();
    const QDateTime saved(QDate(2026, 12, 15), QTime(10, 20, 0));
    // The app's clock is fixed at the save time, so the file's modification date is known; Release
    // at the end hands the clock back.
    app_->Clock().SetNow(static_cast<std::time_t>(saved.toSecsSinceEpoch()));
    SaveAndClose();
    Open();
    QVERIFY(Db().Header().modificationDate < 0x80000000u);
    LoadEditRecord(*app_, 0, false);
    EditorSeams seams = Seams();
    // Builds a new dialog on each call, so it reads the header as it is at that moment.
    auto shown = [&] {
      RecordDetailDialog d(*app_, seams);
      d.InitDialog();
      return d.Modified()->text();
    };
    QVERIFY2(shown().startsWith("12/15/2026  10:20"), qPrintable(shown()));
    // A date set by SecondsFromDateTime shows its own day and time as well.
    Db().SetModificationDate(SecondsFromDateTime(3, 4, 2025, 5, 6, 7));
    QVERIFY2(shown().startsWith("3/4/2025  5:06"), qPrintable(shown()));
    app_->Clock().Release();
  }

  void detailSetsAndClearsTheAlarm() {
    // Alarms are allowed, but not taken from fields, so Detail shows the box and "Finish".
    MakeDatabase([](CorvalinPDB& db) { EditLayout(db, [](auto& layout) { layout.alarmSettings[kAlarmsAllowed] = 1; }); });
    Open();
    LoadEditRecord(*app_, 1, false);
    EditorSeams seams = Seams();
    {
      RecordDetailDialog d(*app_, seams);
      d.InitDialog();
      QCOMPARE(d.Bar()->Right().text, QString("Finish"));
      QVERIFY(!d.AlarmBox()->isHidden());
      QVERIFY(!d.AlarmBox()->isChecked());
      QVERIFY(d.CreatedBy()->text().startsWith("Created By: "));
      QVERIFY(!d.Created()->text().isEmpty());
      d.AlarmBox()->setChecked(true);
      d.DatePicker()->SetDate(QDate(2030, 5, 6));
      d.TimePicker()->SetTime(QTime(7, 8, 9));
      // Storing by hand calls Set once with record 1, the picked time in seconds and byHand true,
      // and the header in edit then has an alarm.
      d.OnCommand(1);
      QCOMPARE(d.Result(), 1);
    }
    QCOMPARE(alarms_->sets.size(), size_t(1));
    QCOMPARE(alarms_->sets[0].first, SecondsFromDateTime(5, 6, 2030, 7, 8, 9));
    QCOMPARE(alarms_->sets[0].second, 1u);
    QCOMPARE(alarms_->byHandFlags, (std::vector<bool>{true}));
    RecordSyncHeader header;
    QVERIFY(DecodeImageSyncHeader(RecordInEdit(app_->State()), Db().FullRecordSize(), &header));
    QVERIFY(HasAlarm(header));
    // Shown again ticked; unticking clears it.
    {
      RecordDetailDialog d(*app_, seams);
      d.InitDialog();
      QVERIFY(d.AlarmBox()->isChecked());
      QCOMPARE(d.DatePicker()->Date(), QDate(2030, 5, 6));
      // The alarm is kept to the minute, so the 9 seconds come back as 0.
      QCOMPARE(d.TimePicker()->Time(), QTime(7, 8, 0));  // minute stamps
      d.AlarmBox()->setChecked(false);
      d.OnCommand(1);
    }
    // Unticking a stored alarm calls Clear once.
    QCOMPARE(alarms_->clears, 1);
    // Past the stamp's range: refused with a message.
    Db().SetModified(0);
    {
      RecordDetailDialog d(*app_, seams);
      d.InitDialog();
      d.AlarmBox()->setChecked(true);
      d.DatePicker()->SetDate(QDate(2031, 12, 1));
      // A date past the stamp's range is refused with a message. Set is not called and the
      // database stays unmodified.
      d.OnCommand(1);
    }
    QCOMPARE(alarms_->sets.size(), size_t(1));
    QVERIFY(Said("ERROR|An alarm cannot be set later than 11/24/2031 8:16 PM."));
    QVERIFY(!Db().IsModified());
    // Unticking a record without an alarm stores nothing and leaves the database unchanged (auto save
    // then has nothing to write).
    Db().SetModified(0);
    {
      RecordDetailDialog d(*app_, seams);
      d.InitDialog();
      // The box is unticked and there is no alarm, so Done neither clears nor marks the database.
      d.OnCommand(1);
    }
    QCOMPARE(alarms_->clears, 1);
    QVERIFY(!Db().IsModified());
    // Finish stores nothing.
    {
      RecordDetailDialog d(*app_, seams);
      d.InitDialog();
      d.AlarmBox()->setChecked(true);
      // "Finish" (2) ends with 2 and stores nothing, even with the box ticked.
      d.OnCommand(2);
      QCOMPARE(d.Result(), 2);
    }
    QCOMPARE(alarms_->sets.size(), size_t(1));
  }

  void detailThroughTheDevicesAlarms() {
    MakeDatabase([](CorvalinPDB& db) { EditLayout(db, [](auto& layout) { layout.alarmSettings[kAlarmsAllowed] = 1; }); });
    Open();
    LoadEditRecord(*app_, 1, false);
    // The device's own seams write a real alarm entry, which the app's alarm list then enumerates.
    EditorSeams seams = DeviceEditorSeams(*app_);
    {
      RecordDetailDialog d(*app_, seams);
      d.InitDialog();
      d.AlarmBox()->setChecked(true);
      d.DatePicker()->SetDate(QDate(2030, 5, 6));
      d.TimePicker()->SetTime(QTime(7, 8, 0));
      d.OnCommand(1);
    }
    RecordSyncHeader header;
    QVERIFY(DecodeImageSyncHeader(RecordInEdit(app_->State()), Db().FullRecordSize(), &header));
    QVERIFY(HasAlarm(header));
    AlarmEntry entry;
    QCOMPARE(app_->Alarms().Entries().EnumerateAlarmEntries(header, Db().GetFilePath(), &entry), 1);
    QCOMPARE(entry.time, SecondsFromDateTime(5, 6, 2030, 7, 8, 0));
    {
      RecordDetailDialog d(*app_, seams);
      d.InitDialog();
      d.AlarmBox()->setChecked(false);
      d.OnCommand(1);
    }
    QVERIFY(DecodeImageSyncHeader(RecordInEdit(app_->State()), Db().FullRecordSize(), &header));
    QVERIFY(!HasAlarm(header));
    // Unticking removes both the header's alarm and the listed entry.
    QCOMPARE(app_->Alarms().Entries().EnumerateAlarmEntries(header, Db().GetFilePath(), &entry), 0);
  }

  void alarmFromFieldsFollowsTheFields() {
    MakeDatabase([](CorvalinPDB& db) {
      EditLayout(db, [&](auto& layout) {
        layout.alarmSettings[kAlarmsAllowed] = 1;
        // The alarm comes from Due and At, so storing the record sets or clears it.
        layout.alarmSettings[kAlarmsAutomatic] = 1;
        layout.alarmSettings[kAlarmDateField] = kDue;
        layout.alarmSettings[kAlarmTimeField] = kAt;
      });
    });
    Open();
    // A future date and time: the alarm is set on save.
    RunEditor(0, false, [](EditRecordDialog& d) {
      d.RowOfField(kDue)->picker->SetDate(QDate(2030, 1, 2));
      d.RowOfField(kAt)->picker->SetTime(QTime(10, 0));
      d.OnCommand(1);
    });
    QCOMPARE(alarms_->sets.size(), size_t(1));
    QCOMPARE(alarms_->sets[0].first, SecondsFromDateTime(1, 2, 2030, 10, 0, 0));
    // A field alarm is set with byHand false.
    QCOMPARE(alarms_->byHandFlags, (std::vector<bool>{false}));
    RecordSyncHeader header;
    QVERIFY(Db().GetRecordHeader(0, &header));
    QVERIFY(HasAlarm(header));
    // Detail offers no "Finish" and never changes the alarm.
    LoadEditRecord(*app_, 0, false);
    EditorSeams seams = Seams();
    {
      RecordDetailDialog d(*app_, seams);
      d.InitDialog();
      // Detail has no "Finish" and hides the box, showing the fields' date in the On label
      // instead; Done there clears nothing.
      QCOMPARE(d.Bar()->Right().text, QString(""));
      QVERIFY(d.AlarmBox()->isHidden());
      QVERIFY(d.OnLabel()->text().startsWith("On: 1/2/2030"));
      d.OnCommand(1);
    }
    QCOMPARE(alarms_->clears, 0);
    // The date moved into the past: the alarm goes.
    RunEditor(0, false, [](EditRecordDialog& d) {
      // A date in the past clears the alarm when the record is stored.
      d.RowOfField(kDue)->picker->SetDate(QDate(2001, 1, 2));
      d.OnCommand(1);
    });
    QCOMPARE(alarms_->clears, 1);
    QVERIFY(Db().GetRecordHeader(0, &header));
    QVERIFY(!HasAlarm(header));
    // Past the stamp's range: refused.
    RunEditor(0, false, [](EditRecordDialog& d) {
      // A field date past the stamp's range is refused with the same message as by hand; no second
      // Set.
      d.RowOfField(kDue)->picker->SetDate(QDate(2031, 12, 30));
      d.OnCommand(1);
    });
    QCOMPARE(alarms_->sets.size(), size_t(1));
    QVERIFY(Said("ERROR|An alarm cannot be set later than 11/24/2031 8:16 PM."));
  }

  void editListFromTheRowReopenedTextEditorAndFocusJumps() {
    MakeDatabase();
    Open();
    // "Edit Popup List" in the chooser, then a choice in the Field Popup dialog.
    menus_->picks = {"Edit Popup List"};
    // "Edit Popup List" from the Status chooser opens dialog 123 editable, and choosing "Open"
    // there sets the row's value.
    services_->Queue(123, [](HandheldDialog& p) {
      auto& popup = static_cast<FieldPopupDialog&>(p);
      QVERIFY(popup.Editable());
      QVERIFY(popup.SelectText("Open"));
      p.OnCommand(1);
    });
    // The text editor reopened on the DB Popup field after a pick.
    app_->State().ReopenTextEditor = 1;
    app_->State().CurrentField = kPick;
    services_->Queue(140, [](HandheldDialog& t) {
      static_cast<TextEditDialog&>(t).Edit()->setPlainText("picked value");
      t.OnCommand(40028);
    });
    RunEditor(0, false, [&](EditRecordDialog& d) {
      QCOMPARE(app_->State().ReopenTextEditor, 0);
      QCOMPARE(d.RowOfField(kPick)->edit->text(), QString("picked value"));
      d.RowOfField(kStatus)->popup->click();
      QCOMPARE(d.RowOfField(kStatus)->popup->text(), QString("Open"));
      // A jump of two rows or more sounds; a step of one does not.
      services_->sounds.clear();
      // Moving focus one row (Name to Count) is silent; skipping rows (Count to Notes) plays
      // "Exclamation".
      Focus(d, d.RowOfField(kName)->edit);
      Focus(d, d.RowOfField(kCount)->edit);
      QVERIFY(services_->sounds.empty());
      Focus(d, d.RowOfField(kNotes)->edit);
      QCOMPARE(services_->sounds, (std::vector<QString>{"Exclamation"}));
      d.OnCommand(1);
    });
    char text[64] = {};
    GetFieldText(Db(), 0, kStatus, text, sizeof text, 0);
    QCOMPARE(QString(text), QString("Open"));
    GetFieldText(Db(), 0, kPick, text, sizeof text, 0);
    QCOMPARE(QString(text), QString("picked value"));
    // Without the access level for popup lists the dialog only chooses.
    EditLayout(Db(), [&](auto& layout) { SetAccessLevel(&layout, kOpEditPopups, kAccessNone); });
    app_->State().CurrentField = kStatus;
    FieldPopupDialog readOnly(*app_);
    readOnly.InitDialog();
    QVERIFY(!readOnly.Editable());
    QVERIFY(readOnly.SelectText("Open"));
    // Without the popup-list access level, Delete does nothing: all 5 items stay.
    readOnly.OnCommand(FieldPopupDialog::kDelete);
    QCOMPARE(Db().Popups().PopupItemCount(kStatus), 5);
  }

  void choosersForOtherScreens() {
    MakeDatabase();
    Open();
    QString text;
    services_->Queue(123, [](HandheldDialog& p) {
      static_cast<FieldPopupDialog&>(p).SelectText("Closed");
      p.OnCommand(1);
    });
    // Returns 1 with the chosen text and leaves CurrentField on the field.
    QCOMPARE(ChooseValueInFieldPopup(*app_, nullptr, kStatus, &text), 1);
    QCOMPARE(text, QString("Closed"));
    QCOMPARE(app_->State().CurrentField, static_cast<int>(kStatus));
    services_->Queue(123, [](HandheldDialog& p) {
      static_cast<FieldPopupDialog&>(p).SelectText("No Value");
      p.OnCommand(1);
    });
    QCOMPARE(ChooseValueInFieldPopup(*app_, nullptr, kStatus, &text), 1);
    QCOMPARE(text, QString("No Value"));
    services_->Queue(123, [](HandheldDialog& p) { p.OnCommand(FieldPopupDialog::kCancel); });
    // Cancel gives 2.
    QCOMPARE(ChooseValueInFieldPopup(*app_, nullptr, kStatus, &text), 2);
    text = "abc";
    services_->Queue(140, [](HandheldDialog& t) {
      static_cast<TextEditDialog&>(t).Edit()->setPlainText("abcd");
      t.OnCommand(40028);
    });
    QCOMPARE(EditTextInTextEditor(*app_, nullptr, kName, &text), 1);
    QCOMPARE(text, QString("abcd"));
    services_->Queue(140, [](HandheldDialog& t) { t.OnCommand(40027); });
    // For a DB Popup field "Popup" gives 2 here, and the text keeps its value.
    QCOMPARE(EditTextInTextEditor(*app_, nullptr, kPick, &text), 2);
    QCOMPARE(text, QString("abcd"));
  }

  void inactivityClosesSaving() {
    MakeDatabase();
    Open();
    // Auto close is switched on in the settings, and LoadSettings makes the app read it.
    app_->Settings().Write("AutoCloseOption", "1");
    app_->LoadSettings();
    QCOMPARE(RunEditor(0, false, [&](EditRecordDialog& d) {
               d.RowOfField(kName)->edit->setText("Timed");
               // Firing timer 10 on the editor ends it with 10, storing the typed Name.
               QVERIFY(services_->Fire(&d, 10));
             }),
             10);
    char text[64] = {};
    GetFieldText(Db(), 0, kName, text, sizeof text, 0);
    QCOMPARE(QString(text), QString("Timed"));
  }

  void recordListOpensTheEditor() {
    MakeDatabase();
    HandheldComposition root(*app_, QSize(240, 320));
    int opened = 0;
    std::vector<int> newFlags;
    // Replaces the screen the record list opens, counting each opening and its new-record flag
    // before running the real editor.
    app_->Screens().editRecord = [&](TimerTarget* parent) -> int {
      ++opened;
      newFlags.push_back(app_->State().EditingNewRecord);
      return RunRecordEditor(*app_, parent, Seams());
    };
    // The first editor (Return on row 0) is cancelled. The second (40002, a new record) stores
    // "From list" as record 2, so the list then has 3 rows.
    services_->Queue(109, [](HandheldDialog& d) { d.OnCommand(EditRecordDialog::kCancel); });
    services_->Queue(109, [](HandheldDialog& d) {
      static_cast<EditRecordDialog&>(d).RowOfField(kName)->edit->setText("From list");
      d.OnCommand(1);
    });
    services_->Queue(106, [&](HandheldDialog& d) {
      auto& list = static_cast<RecordListDialog&>(d);
      list.SelectRecordRow(0);
      d.OnCommand(1);
      d.OnCommand(40002);
      QCOMPARE(list.Model()->rowCount(), 3);
      // One Yes for the question raised by leaving the list with 2.
      services_->answers = {true};
      d.OnCommand(2);
    });
    OpenRecordList(*app_, "Test", QString::fromStdString(File().string()));
    QCOMPARE(opened, 2);
    QCOMPARE(newFlags, (std::vector<int>{0, 1}));
    QCOMPARE(StoredValue(File(), 2, kName), TextBytes("From list", 31));
  }

  // ---- Writing the record back (generated databases and edits) ----

  // Edit Record on a drawn layout and records (tests/drawn_records.h: texts past their field, Notes
  // past 2,000 characters, long Float texts, odd dates, times, check boxes, Pop-Up keys of two items of
  // one text, Images of one byte), some rows typed into or none, Done, saved, read back: a value the
  // user left alone keeps its bytes; an edited text is stored, or cut to its field with a word.
  void writerKeepsWhatTheUserLeftAlone() {
    using namespace drawn_records;
    // setenv's last argument 0 keeps any RC_PARAMS already set; otherwise 25 runs.
    setenv("RC_PARAMS", "max_success=25", 0);  // a few seconds; RC_PARAMS given outside wins
    const bool held = rc::check("CorvalinSP's Edit Record keeps what the user left alone", [this] {
      NewApp();
      drawn_records::Fixture x;
      DrawDatabase(x);
      std::error_code ignored;
      // Each run writes its own drawn database over the previous file.
      fs::remove(File(), ignored);
      fs::create_directories(File().parent_path(), ignored);
      x.db.SetName("Test");
      x.db.SetFilePath(File().c_str());
      RC_ASSERT(x.db.Save().ok);
      auto saved = [&] {
        CorvalinPDB db;
        std::vector<std::vector<std::vector<uint8_t>>> records;
        if (OpenPath(db, File().c_str(), 0).ok)
          for (uint32_t i = 0; i < db.GetRecordCount(); ++i) records.push_back(StoredRecord(db, i, x.fields.size()));
        return records;
      };
      // Every field of every record as stored before the edit, to compare with after.
      const auto before = saved();
      const int record = *rc::gen::inRange<int>(0, static_cast<int>(before.size()));
      // The edits: a text of letters at, under and past its field, a number, a tick.
      std::map<int, std::string> typed;
      std::set<int> toggled;
      for (size_t j = 0; j < x.fields.size(); ++j) {
        const int type = x.fields[j].type;
        if (!*rc::gen::arbitrary<bool>()) continue;
        const size_t limit = type == kFieldNote ? size_t(kNoteMemoLength) : size_t(x.fields[j].length);
        if (type == kFieldText || type == kFieldNote) {
          // A text of q's at 0 (for a field of length 0), one under the limit, at it, one past it,
          // or 50 past it. For a Text of 30 that is 29, 30, 31 or 80 characters.
          std::string t(*rc::gen::element<size_t>(0, limit > 0 ? limit - 1 : 0, limit, limit + 1, limit + 50), 'q');
          typed[static_cast<int>(j)] = t;
        } else if (type == kFieldInteger) {
          typed[static_cast<int>(j)] = std::to_string(*rc::gen::inRange(-100000, 100000));
        } else if (type == kFieldCheckBox) {
          toggled.insert(static_cast<int>(j));
        }
      }
      RC_ASSERT(app_->OpenDatabaseFile(File().string()) == 1);
      std::map<int, std::string> shownBefore;
      std::map<int, int> controlLimit;
      RunEditor(record, false, [&](EditRecordDialog& d) {
        for (size_t j = 0; j < x.fields.size(); ++j) {
          const int f = static_cast<int>(j);
          FieldRow* row = d.RowOfField(f);
          if (!row) continue;
          if (row->edit) {
            // The shown text and the edit's maxLength, read before typing; setText cuts the typed
            // text to that length.
            shownBefore[f] = ToCp1252(row->edit->text());
            controlLimit[f] = row->edit->maxLength();
          }
          if (typed.count(f) && row->edit) row->edit->setText(FromCp1252(typed[f]));
          if (toggled.count(f) && row->check) row->check->setChecked(!row->check->isChecked());
        }
        d.OnCommand(1);
      });
      Db().SetModified(1);
      RC_ASSERT(app_->SaveDatabase(&Db()));
      Db().Clear();
      const auto after = saved();
      RC_ASSERT(after.size() == before.size());
      size_t cuts = 0;
      for (size_t i = 0; i < before.size(); ++i) {
        for (size_t j = 0; j < x.fields.size(); ++j) {
          const int f = static_cast<int>(j);
          // Any field of another record, or one the run left alone, must keep its exact bytes.
          const bool edited = static_cast<int>(i) == record && (typed.count(f) || toggled.count(f));
          if (!edited) {
            RC_ASSERT(after[i][j] == before[i][j]);
            continue;
          }
          const int type = x.fields[j].type;
          // Only the results of Text and Note edits are checked; numbers and ticks only take part
          // in the check that other fields keep their bytes.
          if (type != kFieldText && type != kFieldNote) continue;
          const std::string inControl = typed[f].substr(0, static_cast<size_t>(controlLimit[f]));
          // If the cut text equals what was shown, the editor sees no change, so the bytes must
          // stay as they were.
          if (inControl == shownBefore[f]) {
            RC_ASSERT(after[i][j] == before[i][j]);
            continue;
          }
          const size_t fieldLimit = type == kFieldNote ? size_t(kNoteMemoLength) : size_t(x.fields[j].length);
          RC_ASSERT(StoredText(after[i][j]) == inControl.substr(0, fieldLimit));
          // A text longer than its field is stored cut, and each cut must come with exactly one
          // "Value Cut|" message.
          if (inControl.size() > fieldLimit) ++cuts;
        }
      }
      size_t cutMessages = 0;
      for (const QString& m : services_->messages) cutMessages += m.startsWith("Value Cut|") ? 1 : 0;
      RC_ASSERT(cutMessages == cuts);
    });
    QVERIFY(held);
  }
};

CORVALIN_QTEST_SET(HandheldEditorTest, "handheld_editor_test")
#include "handheld_editor_test.moc"
#include "database_messages.h"
