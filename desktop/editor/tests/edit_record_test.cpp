// The record editor on small databases made with the engine in a scratch folder: the bytes each field
// type stores after OK (read back from the saved file) and what the controls show when the record is
// opened again; row geometry and height fitting; OK, Cancel, New, Copy To New, Delete and the steps with
// the list window refreshed; access refusals; encrypted values (placeholder, Details, mode 1 saving);
// the details dialog; the Edit menu on the focused edit.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QFrame>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <optional>
#include <vector>

#include "bytes.h"
#include "check_date_time_edit.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "crossing_texts.h"
#include "database_files.h"
#include "dates.h"
#include "db_list_view.h"
#include "desktop_host.h"
#include "details_form.h"
#include "display_text.h"
#include "edit_record.h"
#include "editor_scene.h"
#include "encryption.h"
#include "field_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "password_form.h"
#include "record_editor_windows.h"
#include "record_image.h"
#include "scripted_services.h"
#include "security.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

enum TestField { kName, kCount, kPrice, kGroup, kDone, kDue, kAt, kNotes, kId, kDouble, kSection, kSketch, kUsed };

struct Layout {
  int encryptionMode = kEncryptionDisabled;
  int encryptedField = -1;     // marked encrypted
  bool encryptFirst = false;   // record 0 stored enciphered with "pw"
  int fields = kUsed;          // fields 0 .. fields-1 are used
  bool allInvisible = false;
  bool linkField = false;      // field 12 is a Link field
  std::vector<std::pair<int, int>> levels;  // operation, level
  const char* accessPassword = nullptr;     // the database's access password
  int priceDecimals = 2;                    // the Float field's decimal places
  const char* price = "1.50";               // its stored text in every record
};

void DefineField(CorvalinPDB& db, int j, int type, const char* name, int length) {
  FieldDefinition f = db.GetInfo().fields[j];
  f.type = type;
  f.length = length;
  std::snprintf(f.name, sizeof f.name, "%s", name);
  db.Layout().SetFieldDefinition(j, f);
}

// A database of up to 12 fields (one of each kind the editor shows) and three records.
QString MakeDatabase(const QString& path, const Layout& layout = Layout()) {
  CorvalinPDB db;
  db.SetName("Editor Test");
  const struct {
    int type;
    const char* name;
    int length;
  } defs[kUsed] = {{kFieldText, "Name", 30},     {kFieldInteger, "Count", 4},   {kFieldFloat, "Price", layout.priceDecimals},
                   {kFieldPopup, "Group", 20},   {kFieldCheckBox, "Done", 1},   {kFieldDate, "Due", 4},
                   {kFieldTime, "At", 4},        {kFieldNote, "Notes", 200},    {kFieldUnique, "Id", 4},
                   {kFieldCalculated, "Double", 4}, {kFieldHeading, "Section", 0}, {kFieldImage, "Sketch", 0}};
  for (int j = 0; j < layout.fields; ++j) DefineField(db, j, defs[j].type, defs[j].name, defs[j].length);
  if (layout.fields > kDouble) {
    MakeTwiceOf(db, kDouble, kCount);
  }
  if (layout.linkField) DefineField(db, kUsed, kFieldLink, "Parent", 4);
  if (layout.allInvisible)
    EditLayout(db, [&](auto& info) {
      for (int j = 0; j < layout.fields; ++j) info.fields[j].editorVisible = 0;
    });
  for (const char* item : {"Home", "Work"}) db.Popups().AddPopupItem(item, kGroup);
  EditLayout(db, [&](auto& info) {
    info.encryptionMode = static_cast<uint8_t>(layout.encryptionMode);
    if (layout.encryptedField >= 0) info.fields[layout.encryptedField].encrypted = 1;
    for (auto [op, level] : layout.levels) SetAccessLevel(&info, op, level);
  });
  const char* names[] = {"Ada", "Ben", "Cy"};
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    RecordSyncHeader header;
    db.NewRecordSyncHeader(&header);
    PutRecordSyncHeader(header, buffer.data());
    auto set = [&](int j, const char* text) {
      if (j < layout.fields) SetFieldFromText(db, j, text, nullptr, buffer.data());
    };
    set(kName, names[i]);
    set(kCount, "7");
    set(kPrice, layout.price);
    set(kGroup, "Work");
    set(kDone, "TRUE");
    set(kDue, "03/14/1985");
    set(kAt, "9:30 am");
    set(kNotes, "line1\nline2");
    if (i == 0 && layout.encryptFirst && !EncryptRecord(db, buffer.data(), "pw")) return QString();
    if (db.AddRecordEx(buffer.data(), 0) != 1) return QString();
  }
  if (layout.accessPassword)
    EditLayout(db, [&](auto& info) { std::snprintf(info.accessPassword, sizeof info.accessPassword, "%s", layout.accessPassword); });
  db.SetFilePath(QFile::encodeName(path).constData());
  return db.Save().ok ? path : QString();
}

// A main window with the scripted services, the database windows and the record editor.
struct Desktop : EditorScene {
  Desktop() {
    main->activateWindow();
    active = QTest::qWaitForWindowActive(main.get());
  }
  // Answers the next password prompt (an empty optional: Cancel).
  void AnswerPassword(const std::optional<QString>& text) {
    scripted.dialogs.Expect(QStringLiteral("TPasswordForm"), [text](QDialog& d) {
      auto& form = static_cast<TPasswordForm&>(d);
      if (!text) {
        form.CancelPasswordButtonClick();
        return;
      }
      form.Edit1->setText(*text);
      form.Edit2->setText(*text);
      form.OKPasswordButtonClick();
    });
  }
  QString Path(const QString& name) { return scripted.Path(name); }

  bool active = false;  // the main window became active (focus tests need it)
};

// The value bytes of field j of record i in the saved file (texts up to their terminator).
QByteArray StoredValue(const QString& path, uint32_t i, int field) {
  CorvalinPDB db;
  if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) return QByteArray("<unreadable>");
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  int length = 0;
  const int offset = image ? FieldOffsetAndLength(field, image, size, &length) : -1;
  if (offset < 0) return QByteArray("<none>");
  QByteArray value(reinterpret_cast<const char*>(image + offset), length);
  if (IsTextValueType(db.GetInfo().fields[field].type) && value.contains('\0')) value.truncate(value.indexOf('\0'));
  return value;
}

QString GridText(TDBListView* w, int row, int column) {
  return w->ListModel()->data(w->ListModel()->index(row, column), Qt::DisplayRole).toString();
}

QString Shown(const FieldRow& row) {
  if (row.memo) return row.memo->toPlainText();
  if (row.edit) return row.edit->text();
  if (row.checkBox) return row.checkBox->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
  if (row.picker) {
    if (!row.picker->IsChecked()) return QStringLiteral("unchecked");
    return row.picker->PickerKind() == CheckDateTimeEdit::Kind::Date
               ? row.picker->Date().toString(Qt::ISODate)
               : row.picker->Time().toString(QStringLiteral("HH:mm:ss"));
  }
  if (row.valueLabel) return row.valueLabel->text();
  return QStringLiteral("<no control>");
}

void SetControl(const FieldRow& row, const QString& action) {
  const QString arg = action.section(QLatin1Char(':'), 1);
  if (action.startsWith(QLatin1String("text:"))) {
    if (row.memo) row.memo->setPlainText(arg);
    else if (row.edit) row.edit->setText(arg);
  } else if (action == QLatin1String("check") || action == QLatin1String("uncheck")) {
    row.checkBox->setChecked(action == QLatin1String("check"));
  } else if (action.startsWith(QLatin1String("date:"))) {
    row.picker->SetDate(QDate::fromString(arg, Qt::ISODate));
    row.picker->SetChecked(true);
  } else if (action.startsWith(QLatin1String("time:"))) {
    row.picker->SetTime(QTime::fromString(action.mid(5), QStringLiteral("HH:mm:ss")));
    row.picker->SetChecked(true);
  } else if (action == QLatin1String("nodate") || action == QLatin1String("notime")) {
    row.picker->SetChecked(false);
  }
}

}  // namespace

class EditRecordTest : public QObject {
  Q_OBJECT

 private slots:
  void storesEachType_data();
  void storesEachType();
  void showsStoredValues();
  void untouchedValuesAreNeverRefused();
  void typedTextsAreStoredWholeOrRefused();
  void rowGeometryAndFitting();
  void commitCancelAndRefresh();
  void newCopyDeleteAndSteps();
  void newRecordCancelledChangesNothing();
  void accessRefusals();
  void encryptedRecords();
  void modeOneSavesCalculatedValuesBeforeEnciphering();
  void deleteOffersLinkedRecords();
  void detailsDialog();
  void editMenuOnFocusedEdit();
  void doubleClickOnARowLeavesTheEditorInFront();
  void opensWhereTheDbBrowserLeavesRoom();
};

void EditRecordTest::storesEachType_data() {
  QTest::addColumn<int>("field");
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("numericFormat");
  QTest::addColumn<QByteArray>("stored");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("message");

  const QString none;
  QTest::newRow("text with a line break") << int(kName) << "text:two\nlines" << 0 << QByteArray("two\nlines")
                                          << "two\nlines" << none;
  QTest::newRow("integer beside a word is refused")
      << int(kCount) << "text:12abc" << 0 << Le32(7) << "7" << "12abc is no number the field Count holds; the field keeps 7.";
  QTest::newRow("integer empty") << int(kCount) << "text:" << 0 << Le32(0) << "0" << none;
  QTest::newRow("integer negative") << int(kCount) << "text:-5" << 0 << Le32(static_cast<uint32_t>(-5)) << "-5"
                                    << none;
  QTest::newRow("integer beyond 32 bits is refused")
      << int(kCount) << "text:99999999999" << 0 << Le32(7) << "7"
      << "The number 99999999999 does not fit the field Count; the field keeps 7.";
  QTest::newRow("integer at the range's ends") << int(kCount) << "text:-2147483648" << 0 << Le32(0x80000000u)
                                               << "-2147483648" << none;
  QTest::newRow("float rounded to its places") << int(kPrice) << "text:3.14159" << 0 << QByteArray("3.14") << "3.14"
                                               << none;
  QTest::newRow("float with decimal comma") << int(kPrice) << "text:3,5" << 1 << QByteArray("3,50") << "3,50" << none;
  QTest::newRow("float not a number is refused")
      << int(kPrice) << "text:abc" << 0 << QByteArray("1.50") << "1.50" << "abc is no number the field Price holds; the field keeps 1.50.";
  QTest::newRow("float too long is refused")
      << int(kPrice) << "text:1e300" << 0 << QByteArray("1.50") << "1.50"
      << "The number 1e300 does not fit the field Price; the field keeps 1.50.";
  QTest::newRow("check box cleared") << int(kDone) << "uncheck" << 0 << QByteArray(1, '\0') << "unchecked" << none;
  QTest::newRow("check box set") << int(kDone) << "check" << 0 << QByteArray(1, '\1') << "checked" << none;
  QTest::newRow("date") << int(kDue) << "date:2024-02-29" << 0 << Le32(static_cast<uint32_t>(DayNumber(2, 29, 2024)))
                        << "2024-02-29" << none;
  QTest::newRow("no date") << int(kDue) << "nodate" << 0 << Le32(0) << "unchecked" << none;
  QTest::newRow("time") << int(kAt) << "time:13:45:30" << 0 << QByteArray("\x1e\x2d\x0d\x00", 4) << "13:45:30"
                        << none;
  QTest::newRow("midnight") << int(kAt) << "time:00:00:00" << 0 << QByteArray(4, '\0') << "00:00:00" << none;
  QTest::newRow("no time") << int(kAt) << "notime" << 0 << QByteArray("\x00\x00\xff\x00", 4) << "unchecked" << none;
  QTest::newRow("note") << int(kNotes) << "text:n1\n\nn2" << 0 << QByteArray("n1\n\nn2") << "n1\n\nn2" << none;
}

void EditRecordTest::storesEachType() {
  QFETCH(int, field);
  QFETCH(QString, action);
  QFETCH(int, numericFormat);
  QFETCH(QByteArray, stored);
  QFETCH(QString, shown);
  QFETCH(QString, message);

  Desktop d;
  const QString path = MakeDatabase(d.Path(QStringLiteral("Types.PDB")));
  QVERIFY(!path.isEmpty());
  d.main->State().prefs.numericFormat = numericFormat;
  TDBListView* w = d.Open(path);
  QVERIFY(w);
  TEditRecord* editor = d.Edit(w, 1);
  QVERIFY(editor);
  SetControl(editor->Row(field), action);
  if (!message.isEmpty()) d.scripted.messages.Expect(message, QStringLiteral("ERROR"));
  editor->OKButtonClick();
  d.Settle();
  QVERIFY(w->Editor() == nullptr);
  QCOMPARE(w->GridClicksEnabled(), 1);
  QVERIFY(w->Database()->Save().ok);
  QCOMPARE(StoredValue(path, 0, field), stored);

  editor = d.Edit(w, 1);
  QVERIFY(editor);
  QCOMPARE(Shown(editor->Row(field)), shown);
  d.scripted.Verify();
}

// A value another program stored that the field's rule would not make (more decimals than the field
// has, a text too long for an edit to give) is kept as it is when the user does not touch it; a value
// the user types is checked against the field's rule.
void EditRecordTest::untouchedValuesAreNeverRefused() {
  const struct {
    int decimals;
    const char* price;
  } cases[] = {{0, "2.5"}, {3, "1.5"}, {2, "123456789012345"}, {2, "-0.000000000001"}};
  for (const auto& c : cases) {
    Desktop d;
    Layout layout;
    layout.priceDecimals = c.decimals;
    layout.price = c.price;
    const QString path = MakeDatabase(d.Path(QStringLiteral("Other.PDB")), layout);
    QVERIFY(!path.isEmpty());
    TDBListView* w = d.Open(path);
    TEditRecord* editor = d.Edit(w, 1);
    QVERIFY(editor);
    const QByteArray before = StoredValue(path, 0, kPrice);
    SetControl(editor->Row(kName), QStringLiteral("text:Renamed"));
    editor->OKButtonClick();  // no message expected
    d.Settle();
    QVERIFY(w->Editor() == nullptr);
    QVERIFY(w->Database()->Save().ok);
    QCOMPARE(StoredValue(path, 0, kName), QByteArray("Renamed"));
    QCOMPARE(StoredValue(path, 0, kPrice), before);
    d.scripted.Verify();
  }
}

// The table of texts typed into a Note memo: each text Windows-1252 holds is stored whole on OK; one with
// a character it has no form for is refused with a message naming the character and the field, the editor
// stays on the record with the text as typed and nothing is written until the user changes it.
void EditRecordTest::typedTextsAreStoredWholeOrRefused() {
  std::vector<CrossingText> texts = CrossingTexts();
  texts.push_back({"tab and line break", "a\tb\nc", "a\tb\nc", 0});
  texts.push_back({"quote and comma", "say \"hi\", then", "say \"hi\", then", 0});
  for (const CrossingText& t : texts) {
    Desktop d;
    Layout layout;
    const QString path = MakeDatabase(d.Path(QStringLiteral("Texts.PDB")), layout);
    QVERIFY(!path.isEmpty());
    TDBListView* w = d.Open(path);
    TEditRecord* editor = d.Edit(w, 1);
    QVERIFY(editor);
    const QString typed = QString::fromUtf8(t.utf8);
    editor->Row(kNotes).memo->setPlainText(typed);
    if (t.replaced > 0) {
      Cp1252Losses losses;
      Utf8ToCp1252(t.utf8, '?', &losses);
      d.scripted.messages.Expect(QStringLiteral("The value for field Notes holds the character %1, which a database "
                                                "file cannot store (its texts are Windows-1252): nothing was stored. "
                                                "Change the text and store it again.")
                                     .arg(QString::fromStdString(CodePointName(losses.first))),
                                 QStringLiteral("ERROR"));
      editor->OKButtonClick();
      d.Settle();
      QVERIFY2(w->Editor() == editor, t.label);
      QCOMPARE(editor->Row(kNotes).memo->toPlainText(), typed);
      QCOMPARE(w->Database()->IsModified(), 0);
      // Changed by the user, it is stored.
      editor->Row(kNotes).memo->setPlainText(QStringLiteral("ohm"));
      editor->OKButtonClick();
      d.Settle();
      QVERIFY2(w->Editor() == nullptr, t.label);
      QVERIFY(w->Database()->Save().ok);
      QCOMPARE(StoredValue(path, 0, kNotes), QByteArray("ohm"));
    } else {
      editor->OKButtonClick();
      d.Settle();
      QVERIFY2(w->Editor() == nullptr, t.label);
      QVERIFY(w->Database()->Save().ok);
      QCOMPARE(StoredValue(path, 0, kNotes), QByteArray::fromStdString(t.cp1252));
    }
    d.scripted.Verify();
  }
}

void EditRecordTest::showsStoredValues() {
  Desktop d;
  const QString path = MakeDatabase(d.Path(QStringLiteral("Show.PDB")));
  TDBListView* w = d.Open(path);
  TEditRecord* editor = d.Edit(w, 2);
  QVERIFY(editor);
  QCOMPARE(editor->windowTitle(), QStringLiteral("Edit Record"));
  QCOMPARE(editor->RecordShown(), 1u);
  QCOMPARE(Shown(editor->Row(kName)), QStringLiteral("Ben"));
  QCOMPARE(Shown(editor->Row(kCount)), QStringLiteral("7"));
  QCOMPARE(Shown(editor->Row(kPrice)), QStringLiteral("1.50"));
  QCOMPARE(Shown(editor->Row(kGroup)), QStringLiteral("Work"));
  QCOMPARE(Shown(editor->Row(kDone)), QStringLiteral("checked"));
  QCOMPARE(Shown(editor->Row(kDue)), QStringLiteral("1985-03-14"));
  QCOMPARE(Shown(editor->Row(kAt)), QStringLiteral("09:30:00"));
  QCOMPARE(Shown(editor->Row(kNotes)), QStringLiteral("line1\nline2"));
  QCOMPARE(Shown(editor->Row(kDouble)), QStringLiteral("14"));
  QVERIFY(!Shown(editor->Row(kId)).isEmpty());
  QCOMPARE(editor->Row(kSection).nameLabel->text(), QStringLiteral("Section"));

  // Leaving an edit stores it at once: the Integer shows the stored number and the Calculated field
  // over it is refreshed; leaving the Note memo stores nothing until the record is saved.
  CorvalinPDB* db = w->Database();
  editor->Row(kCount).edit->setText(QStringLiteral("21"));
  editor->FieldControlChanged(kCount);
  QCOMPARE(Shown(editor->Row(kCount)), QStringLiteral("21"));
  QCOMPARE(Shown(editor->Row(kDouble)), QStringLiteral("42"));
  QCOMPARE(db->IsFieldChanged(kCount), 1);
  editor->Row(kNotes).memo->setFocus();
  editor->Row(kNotes).memo->setPlainText(QStringLiteral("later"));
  editor->Row(kName).memo->setFocus();
  QCOMPARE(db->IsFieldChanged(kNotes), 0);

  // A new record: "No Value" for the Pop-Up.
  editor->NewButtonClick();
  QCOMPARE(Shown(editor->Row(kGroup)), QStringLiteral("No Value"));
  QCOMPARE(Shown(editor->Row(kCount)), QStringLiteral("0"));
  editor->CancelButtonClick();
  d.Settle();
  d.scripted.Verify();
}

void EditRecordTest::rowGeometryAndFitting() {
  Desktop d;
  TDBListView* w = d.Open(MakeDatabase(d.Path(QStringLiteral("Rows.PDB"))));
  TEditRecord* editor = d.Edit(w, 1);
  QVERIFY(editor);
  const int W = editor->width() - 180;
  QCOMPARE(editor->SubWindow()->size(), QSize(634, 466));
  QCOMPARE(editor->Row(kName).nameLabel->pos(), QPoint(20, 10));
  QCOMPARE(editor->Row(kName).memo->geometry(), QRect(150, 10, W, 40));
  QCOMPARE(editor->Row(kName).button->geometry(), QRect(2, 10, 17, 14));
  QCOMPARE(editor->Row(kName).memoLimit, 30);
  QCOMPARE(editor->Row(kCount).edit->geometry().topLeft(), QPoint(150, 60));
  QCOMPARE(editor->Row(kCount).edit->width(), 125);
  QCOMPARE(editor->Row(kCount).edit->maxLength(), 11);
  QCOMPARE(editor->Row(kPrice).edit->maxLength(), 14);
  QCOMPARE(editor->Row(kGroup).valueLabel->geometry().topLeft(), QPoint(150, 120));
  QCOMPARE(editor->Row(kDone).checkBox->geometry().topLeft(), QPoint(150, 150));
  QCOMPARE(editor->Row(kDue).picker->geometry().topLeft(), QPoint(150, 180));
  QCOMPARE(editor->Row(kDue).picker->width(), 110);
  QCOMPARE(editor->Row(kNotes).memo->geometry(), QRect(150, 240, W, 100));
  QCOMPARE(editor->Row(kNotes).memoLimit, 2000);
  QCOMPARE(editor->Row(kSection).nameLabel->geometry().topLeft(), QPoint(40, 410));
  QCOMPARE(editor->Row(kSection).nameLabel->width(), editor->width() - 80);
  QVERIFY(editor->Row(kSection).nameLabel->font().bold());
  QCOMPARE(editor->Row(kSketch).image->geometry(), QRect(150, 440, 160, 100));
  QCOMPARE(editor->FirstEditRow(), int(kName));
  QVERIFY(d.active);
  QCOMPARE(QApplication::focusWidget(), editor->Row(kName).memo);
  // 550 pixels of rows do not fit: the window keeps its height and scrolls.
  QCOMPARE(editor->FittedHeight(), -1);
  QCOMPARE(editor->ScrollBox1->widget()->height(), 550);
  // Every control stays inside the value column's width.
  for (int r = 0; r < kUsed; ++r) {
    for (QWidget* c : {static_cast<QWidget*>(editor->Row(r).memo), static_cast<QWidget*>(editor->Row(r).valueLabel)})
      if (c) QVERIFY2(c->geometry().right() < editor->ScrollBox1->viewport()->width(), qPrintable(c->objectName()));
  }

  // Widening rebuilds the rows to the new width.
  editor->SubWindow()->resize(editor->SubWindow()->width() + 100, editor->SubWindow()->height());
  QCOMPARE(editor->Row(kName).memo->width(), editor->width() - 180);
  editor->CancelButtonClick();
  d.Settle();
  // Reopening restores the size it had when it was closed.
  editor = d.Edit(w, 1);
  QCOMPARE(editor->SubWindow()->width(), 734);
  editor->CancelButtonClick();
  d.Settle();
  d.main.reset();

  // Two fields: the window shrinks until the scroll box holds the rows exactly.
  Desktop small;
  Layout two;
  two.fields = 2;
  w = small.Open(MakeDatabase(small.Path(QStringLiteral("Two.PDB")), two));
  editor = small.Edit(w, 1);
  QCOMPARE(editor->ScrollBox1->height(), 90);
  QCOMPARE(editor->FittedHeight(), editor->height());
  editor->CancelButtonClick();
  small.Settle();
  small.main.reset();

  Desktop hidden;
  Layout invisible;
  invisible.allInvisible = true;
  w = hidden.Open(MakeDatabase(hidden.Path(QStringLiteral("Hidden.PDB")), invisible));
  editor = hidden.Edit(w, 1);
  QCOMPARE(editor->ScrollBox1->height(), 10);
  QCOMPARE(editor->FirstEditRow(), -1);
}

void EditRecordTest::commitCancelAndRefresh() {
  Desktop d;
  const QString path = MakeDatabase(d.Path(QStringLiteral("Commit.PDB")));
  TDBListView* w = d.Open(path);
  TEditRecord* editor = d.Edit(w, 1);
  QCOMPARE(w->GridClicksEnabled(), 0);
  editor->Row(kName).memo->setPlainText(QStringLiteral("Changed"));
  editor->CancelButtonClick();
  d.Settle();
  QVERIFY(w->Editor() == nullptr);
  QCOMPARE(w->GridClicksEnabled(), 1);
  QCOMPARE(GridText(w, 0, 0), QStringLiteral("Ada"));
  QCOMPARE(w->Database()->IsModified(), 0);

  // The main window's commit (Save, Close) presses OK: the list shows the new value at once.
  editor = d.Edit(w, 1);
  editor->Row(kName).memo->setPlainText(QStringLiteral("Adele"));
  editor->CommitRecord();
  d.Settle();
  QVERIFY(w->Editor() == nullptr);
  QCOMPARE(GridText(w, 0, 0), QStringLiteral("Adele"));
  QCOMPARE(w->StatusText(1), QStringLiteral("Modified"));

  // Closing the database with the editor open commits the editor first; the save keeps the typed value.
  editor = d.Edit(w, 2);
  editor->Row(kName).memo->setPlainText(QStringLiteral("Benedict"));
  d.scripted.messages.Expect(QStringLiteral("This Database (Editor Test) has either been modified, recalculated, "
                                            "resorted, or navigated.  Would you like to save these changes?"),
                             QStringLiteral("QUESTION"), kAnswerYes);
  d.main->FileCloseExecute();
  d.Settle();
  QVERIFY(DatabaseFiles::DatabaseWindow(*d.main, 0) == nullptr);
  QVERIFY(d.main->MdiArea()->subWindowList().isEmpty());
  QCOMPARE(StoredValue(path, 1, kName), QByteArray("Benedict"));
  QCOMPARE(StoredValue(path, 0, kName), QByteArray("Adele"));
  d.scripted.Verify();
}

void EditRecordTest::newCopyDeleteAndSteps() {
  Desktop d;
  const QString path = MakeDatabase(d.Path(QStringLiteral("Steps.PDB")));
  TDBListView* w = d.Open(path);
  CorvalinPDB* db = w->Database();

  // Next on the last record hides "+"; the first record has no "-".
  TEditRecord* editor = d.Edit(w, 1);
  QVERIFY(!editor->PrevRecordButton->isVisibleTo(editor));
  QVERIFY(editor->NextRecordButton->isVisibleTo(editor));
  editor->NextRecordButtonClick();
  editor->NextRecordButtonClick();
  QCOMPARE(editor->RecordShown(), 2u);
  QCOMPARE(Shown(editor->Row(kName)), QStringLiteral("Cy"));
  QVERIFY(!editor->NextRecordButton->isVisibleTo(editor));
  QVERIFY(editor->PrevRecordButton->isVisibleTo(editor));
  editor->PrevRecordButtonClick();
  QCOMPARE(Shown(editor->Row(kName)), QStringLiteral("Ben"));

  // Copy To New: a fourth record with the values and a record id of its own.
  editor->CopyRecordToNew();
  QCOMPARE(db->GetRecordCount(), 4u);
  QCOMPARE(editor->RecordShown(), 3u);
  QCOMPARE(w->NewRecordMode(), 0);
  QCOMPARE(Shown(editor->Row(kName)), QStringLiteral("Ben"));
  RecordSyncHeader a, b;
  QVERIFY(db->GetRecordHeader(1, &a) && db->GetRecordHeader(3, &b));
  QVERIFY(std::memcmp(a.id, b.id, 8) != 0);

  // New, typed, OK: appended and listed.
  editor->NewButtonClick();
  QCOMPARE(w->CurrentRecord(), TEditRecord::kNewRecordIndex);
  editor->Row(kName).memo->setPlainText(QStringLiteral("Dee"));
  editor->OKButtonClick();
  d.Settle();
  QCOMPARE(db->GetRecordCount(), 5u);
  QCOMPARE(w->ListModel()->rowCount(), 5);

  // Delete asks; No keeps the window and the record, Yes deletes and refreshes the list.
  editor = d.Edit(w, 1);
  d.scripted.messages.Expect(QStringLiteral("Are you sure you want to delete this record?"), QStringLiteral("QUESTION"),
                             kAnswerNo);
  editor->DeleteRecord();
  QCOMPARE(db->GetRecordCount(), 5u);
  QVERIFY(w->Editor() == editor);
  d.scripted.messages.Expect(QStringLiteral("Are you sure you want to delete this record?"), QStringLiteral("QUESTION"),
                             kAnswerYes);
  editor->DeleteRecord();
  d.Settle();
  QCOMPARE(db->GetRecordCount(), 4u);
  QVERIFY(w->Editor() == nullptr);
  QCOMPARE(w->ListModel()->rowCount(), 4);
  QCOMPARE(GridText(w, 0, 0), QStringLiteral("Ben"));

  // New, then Delete: nothing to delete, the window closes.
  w->NewRecordClick();
  editor = dynamic_cast<TEditRecord*>(w->Editor());
  QVERIFY(editor);
  editor->DeleteRecord();
  d.Settle();
  QCOMPARE(db->GetRecordCount(), 4u);
  QVERIFY(w->Editor() == nullptr);
  d.scripted.Verify();
}

// A new record given up (Cancel, or Delete before it was stored) changes nothing a save writes: the
// database is not "Modified" and record 0 keeps its next serial. Stored, each new record takes a serial
// of its own from record 0.
void EditRecordTest::newRecordCancelledChangesNothing() {
  Desktop d;
  const QString path = MakeDatabase(d.Path(QStringLiteral("Cancelled.PDB")));
  TDBListView* w = d.Open(path);
  CorvalinPDB* db = w->Database();
  const uint32_t nextSerial = db->GetInfo().nextSerial;
  const QString status = w->StatusText(1);
  QCOMPARE(db->IsModified(), 0);
  w->NewRecordClick();
  TEditRecord* editor = dynamic_cast<TEditRecord*>(w->Editor());
  QVERIFY(editor);
  editor->Row(kName).memo->setPlainText(QStringLiteral("Never stored"));
  editor->CancelButtonClick();
  d.Settle();
  QVERIFY(w->Editor() == nullptr);
  QCOMPARE(db->GetRecordCount(), 3u);
  QCOMPARE(db->IsModified(), 0);
  QCOMPARE(w->StatusText(1), status);
  QCOMPARE(db->GetInfo().nextSerial, nextSerial);

  // Two new records stored: two serials, the two record 0 gave out next.
  w->NewRecordClick();
  editor = dynamic_cast<TEditRecord*>(w->Editor());
  QVERIFY(editor);
  editor->Row(kName).memo->setPlainText(QStringLiteral("Eve"));
  editor->OKButtonClick();
  d.Settle();
  w->NewRecordClick();
  editor = dynamic_cast<TEditRecord*>(w->Editor());
  QVERIFY(editor);
  editor->Row(kName).memo->setPlainText(QStringLiteral("Fay"));
  editor->OKButtonClick();
  d.Settle();
  QCOMPARE(db->GetRecordCount(), 5u);
  QCOMPARE(db->GetInfo().nextSerial, nextSerial + 2);
  std::vector<uint16_t> serials;
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
    RecordSyncHeader header;
    QVERIFY(db->GetRecordHeader(i, &header));
    serials.push_back(header.serial);
  }
  std::sort(serials.begin(), serials.end());
  QVERIFY(std::adjacent_find(serials.begin(), serials.end()) == serials.end());
  QVERIFY(std::count(serials.begin(), serials.end(), static_cast<uint16_t>(nextSerial)) == 1);
  QVERIFY(std::count(serials.begin(), serials.end(), static_cast<uint16_t>(nextSerial + 1)) == 1);
  QCOMPARE(db->IsModified(), 1);
  d.scripted.Verify();
}

void EditRecordTest::accessRefusals() {
  const QString refusal = QStringLiteral("Sorry, You do Not have Security Access to Perform this Operation!");
  const QString denied = QStringLiteral("ACCESS DENIED");
  {
    // "View Records Only": read-only values; OK writes nothing and closes.
    Desktop d;
    Layout layout;
    layout.levels = {{kOpEditRecords, kAccessViewOnly}, {kOpAddRecords, kAccessNone}, {kOpDeleteRecords, kAccessNone}};
    TDBListView* w = d.Open(MakeDatabase(d.Path(QStringLiteral("View.PDB")), layout));
    TEditRecord* editor = d.Edit(w, 1);
    QVERIFY(editor);
    QVERIFY(editor->ReadOnlyValues());
    QVERIFY(editor->Row(kName).memo->isReadOnly());
    QVERIFY(editor->Row(kCount).edit->isReadOnly());
    QVERIFY(!editor->Row(kDone).checkBox->isEnabled());
    // New and Copy To New need "Add Records", Delete needs "Delete Records".
    d.scripted.messages.Expect(refusal, denied);
    editor->NewButtonClick();
    QCOMPARE(editor->RecordShown(), 0u);
    d.scripted.messages.Expect(refusal, denied);
    editor->CopyRecordToNew();
    QCOMPARE(w->Database()->GetRecordCount(), 3u);
    d.scripted.messages.Expect(refusal, denied);
    editor->DeleteRecord();
    QCOMPARE(editor->DeleteResult(), -1);
    QCOMPARE(w->Database()->GetRecordCount(), 3u);
    editor->OKButtonClick();
    d.Settle();
    QVERIFY(w->Editor() == nullptr);
    QCOMPARE(w->Database()->IsModified(), 0);
    QCOMPARE(w->Database()->IsFieldChanged(kCount), 0);
    d.scripted.Verify();
  }
  {
    // "Password Required" for editing: a cancelled password on OK is refused aloud and keeps the window.
    Desktop d;
    Layout layout;
    layout.levels = {{kOpEditRecords, kAccessPasswordRequired}};
    layout.accessPassword = "key";
    TDBListView* w = d.Open(MakeDatabase(d.Path(QStringLiteral("Password.PDB")), layout));
    d.AnswerPassword(QStringLiteral("key"));
    TEditRecord* editor = d.Edit(w, 1);
    QVERIFY(editor);
    editor->Row(kName).memo->setPlainText(QStringLiteral("Typed"));
    d.AnswerPassword(std::nullopt);
    d.scripted.messages.Expect(refusal, denied);
    editor->OKButtonClick();
    d.Settle();
    QVERIFY(w->Editor() == editor);
    QCOMPARE(editor->Row(kName).memo->toPlainText(), QStringLiteral("Typed"));
    // With the password it is written.
    d.AnswerPassword(QStringLiteral("key"));
    editor->OKButtonClick();
    d.Settle();
    QVERIFY(w->Editor() == nullptr);
    char text[40] = {};
    GetFieldText(*w->Database(), 0, kName, text, sizeof text, 0);
    QCOMPARE(QString::fromLatin1(text), QStringLiteral("Typed"));

    // A database closed while its editor keeps a refused record takes the editor with it.
    d.AnswerPassword(QStringLiteral("key"));
    editor = d.Edit(w, 2);
    editor->Row(kName).memo->setPlainText(QStringLiteral("Kept"));
    // The close command and the window's own closing step each commit the editor.
    for (int i = 0; i < 2; ++i) {
      d.AnswerPassword(std::nullopt);
      d.scripted.messages.Expect(refusal, denied);
    }
    d.scripted.messages.Expect(QStringLiteral("This Database (Editor Test) has either been modified, recalculated, "
                                              "resorted, or navigated.  Would you like to save these changes?"),
                               QStringLiteral("QUESTION"), kAnswerNo);
    d.main->FileCloseExecute();
    d.Settle();
    QVERIFY(DatabaseFiles::DatabaseWindow(*d.main, 0) == nullptr);
    d.Settle();  // the editor goes after its list window
    QVERIFY(d.main->MdiArea()->subWindowList().isEmpty());
    d.scripted.Verify();
  }
  {
    // Closed after a time without use, nobody is there to answer: the open editor's write asks for no
    // password and is refused aloud, and the changed database is saved without the question.
    Desktop d;
    d.main->State().prefs.autoSaveFiles = false;
    Layout layout;
    layout.levels = {{kOpEditRecords, kAccessPasswordRequired}};
    layout.accessPassword = "key";
    const QString path = MakeDatabase(d.Path(QStringLiteral("Unattended.PDB")), layout);
    TDBListView* w = d.Open(path);
    d.AnswerPassword(QStringLiteral("key"));
    TEditRecord* editor = d.Edit(w, 1);
    editor->Row(kName).memo->setPlainText(QStringLiteral("Typed"));
    d.AnswerPassword(QStringLiteral("key"));
    editor->OKButtonClick();
    d.Settle();
    d.AnswerPassword(QStringLiteral("key"));
    editor = d.Edit(w, 2);
    editor->Row(kName).memo->setPlainText(QStringLiteral("Kept"));
    d.scripted.Verify();
    d.scripted.messages.Expect(refusal, denied);
    d.main->State().prefs.closeAfterMinutes = 1;
    for (int tick = 1; tick <= 61; ++tick) d.main->InactivityTimerTimer();
    d.Settle();
    QVERIFY(DatabaseFiles::DatabaseWindow(*d.main, 0) == nullptr);
    d.Settle();  // the editor goes after its list window
    QVERIFY(d.main->MdiArea()->subWindowList().isEmpty());
    QCOMPARE(StoredValue(path, 0, kName), QByteArray("Typed"));
    QVERIFY(StoredValue(path, 1, kName) != QByteArray("Kept"));
    QVERIFY(!d.main->State().prefs.autoSaveFiles);
    d.scripted.Verify();
  }
  {
    // "Password Required" for adding: a Copy To New whose copy is refused at its write (the password
    // cancelled there) adds nothing and leaves the record copied from in work, so OK updates that record.
    Desktop d;
    Layout layout;
    layout.levels = {{kOpAddRecords, kAccessPasswordRequired}};
    layout.accessPassword = "key";
    TDBListView* w = d.Open(MakeDatabase(d.Path(QStringLiteral("AddPassword.PDB")), layout));
    TEditRecord* editor = d.Edit(w, 1);
    QVERIFY(editor);
    editor->Row(kName).memo->setPlainText(QStringLiteral("Copied"));
    d.AnswerPassword(QStringLiteral("key"));  // the command's own check
    d.AnswerPassword(std::nullopt);           // the copy's write
    d.scripted.messages.Expect(refusal, denied);
    editor->CopyRecordToNew();
    QCOMPARE(w->Database()->GetRecordCount(), 3u);
    QCOMPARE(editor->RecordShown(), 0u);
    QVERIFY(!editor->IsNewRecord());
    QCOMPARE(w->NewRecordMode(), 0);
    QCOMPARE(w->CurrentRecord(), 0u);
    editor->Row(kName).memo->setPlainText(QStringLiteral("Again"));
    editor->OKButtonClick();  // an edit: no password asked
    d.Settle();
    QVERIFY(w->Editor() == nullptr);
    QCOMPARE(w->Database()->GetRecordCount(), 3u);
    char text[40] = {};
    GetFieldText(*w->Database(), 0, kName, text, sizeof text, 0);
    QCOMPARE(QString::fromLatin1(text), QStringLiteral("Again"));
    d.scripted.Verify();
  }
}

void EditRecordTest::encryptedRecords() {
  Desktop d;
  Layout layout;
  layout.encryptionMode = kEncryptManually;
  layout.encryptedField = kName;
  layout.encryptFirst = true;
  TDBListView* w = d.Open(MakeDatabase(d.Path(QStringLiteral("Cipher.PDB")), layout));
  QVERIFY(w);
  TEditRecord* editor = d.Edit(w, 1);
  QVERIFY(editor);
  // The placeholder instead of the value and the arrow; the focus goes to the next edit row.
  const FieldRow& name = editor->Row(kName);
  QVERIFY(name.encrypted && name.image && !name.memo && !name.button);
  QCOMPARE(name.image->geometry(), QRect(150, 10, 60, 20));
  QCOMPARE(editor->FirstEditRow(), int(kCount));
  QCOMPARE(QApplication::focusWidget(), editor->Row(kCount).edit);
  QCOMPARE(Shown(editor->Row(kCount)), QStringLiteral("7"));

  // Copy To New is refused while fields are enciphered.
  d.scripted.messages.Expect(
      QStringLiteral("Error: Cannot perform this operation when fields are encrypted.  Please decrypt and try again."),
      QStringLiteral("Error"));
  editor->CopyRecordToNew();
  QCOMPARE(w->Database()->GetRecordCount(), 3u);

  // A wrong password on the placeholder: the message, still enciphered.
  d.AnswerPassword(QStringLiteral("wrong"));
  d.scripted.messages.Expect(QStringLiteral("ERROR: Password does not properly decrypt this data.  Please Try again."),
                             QStringLiteral("ACCESS DENIED"));
  editor->EncryptedFieldMouseDown(kName);
  QVERIFY(editor->Row(kName).encrypted);

  // "Decrypt" in Details with the right password: the rows are rebuilt with the plain value.
  d.scripted.dialogs.Expect(QStringLiteral("TDetailsForm"), [](QDialog& dialog) {
    auto& form = static_cast<TDetailsForm&>(dialog);
    QVERIFY(form.Encryption->isVisibleTo(&form));
    QCOMPARE(form.Encryption->text(), QStringLiteral("Decrypt"));
    form.EncryptionClick();
  });
  d.AnswerPassword(QStringLiteral("pw"));
  editor->DetailsClick();
  QVERIFY(!editor->Row(kName).encrypted);
  QCOMPARE(Shown(editor->Row(kName)), QStringLiteral("Ada"));

  // "&Encrypt" enciphers the shown buffer again: the placeholder comes back; OK stores it enciphered.
  d.scripted.dialogs.Expect(QStringLiteral("TDetailsForm"), [](QDialog& dialog) {
    auto& form = static_cast<TDetailsForm&>(dialog);
    QCOMPARE(form.Encryption->text(), QStringLiteral("&Encrypt"));
    form.EncryptionClick();
  });
  d.AnswerPassword(QStringLiteral("pw"));
  editor->DetailsClick();
  QVERIFY(editor->Row(kName).encrypted);
  editor->OKButtonClick();
  d.Settle();
  QVERIFY(IsRecordEncryptedAt(*w->Database(), 0));
  d.scripted.Verify();
}

void EditRecordTest::modeOneSavesCalculatedValuesBeforeEnciphering() {
  Desktop d;
  Layout layout;
  layout.encryptionMode = kEncryptOnRecordClose;
  layout.encryptedField = kCount;
  const QString path = MakeDatabase(d.Path(QStringLiteral("ModeOne.PDB")), layout);
  TDBListView* w = d.Open(path);
  TEditRecord* editor = d.Edit(w, 1);
  editor->Row(kCount).edit->setText(QStringLiteral("21"));
  d.AnswerPassword(QStringLiteral("pw"));
  editor->OKButtonClick();
  d.Settle();
  QVERIFY(w->Database()->Save().ok);
  // The calculated value comes from the plain 21, and the record is stored enciphered.
  QCOMPARE(StoredValue(path, 0, kDouble), QByteArray("42"));
  QVERIFY(StoredValue(path, 0, kCount) != Le32(21));
  CorvalinPDB db;
  QVERIFY(OpenPath(db, QFile::encodeName(path).constData(), 0).ok);
  QVERIFY(IsRecordEncryptedAt(db, 0));
  d.scripted.Verify();
}

void EditRecordTest::deleteOffersLinkedRecords() {
  Desktop d;
  Layout layout;
  layout.fields = 2;
  layout.linkField = true;
  TDBListView* w = d.Open(MakeDatabase(d.Path(QStringLiteral("Links.PDB")), layout));
  QStringList cascades;
  d.main->Host().deleteLinkedRecords = [&](CorvalinPDB* db, uint32_t record) {
    cascades << QStringLiteral("%1 %2").arg(db == w->Database()).arg(record);
  };
  const QString sure = QStringLiteral("Are you sure you want to delete this record?");
  const QString linked = QStringLiteral("Would you like to delete the linked records also? (Y/N)");
  const QString question = QStringLiteral("QUESTION");
  // The Link row shows its field button in the name's place.
  TEditRecord* editor = d.Edit(w, 2);
  QCOMPARE(editor->Row(kUsed).button->text(), QStringLiteral("Parent"));
  QCOMPARE(editor->Row(kUsed).button->geometry(), QRect(20, 90, 100, 17));
  d.scripted.messages.Expect(sure, question, kAnswerYes);
  d.scripted.messages.Expect(linked, question, kAnswerNo);
  editor->DeleteRecord();
  d.Settle();
  QVERIFY(cascades.isEmpty());
  QCOMPARE(w->Database()->GetRecordCount(), 2u);
  editor = d.Edit(w, 2);
  d.scripted.messages.Expect(sure, question, kAnswerYes);
  d.scripted.messages.Expect(linked, question, kAnswerYes);
  editor->DeleteRecord();
  d.Settle();
  QCOMPARE(cascades, QStringList{QStringLiteral("1 1")});
  QCOMPARE(w->Database()->GetRecordCount(), 1u);
  QCOMPARE(GridText(w, 0, 0), QStringLiteral("Ada"));
  d.scripted.Verify();
}

void EditRecordTest::detailsDialog() {
  Desktop d;
  TDBListView* w = d.Open(MakeDatabase(d.Path(QStringLiteral("Details.PDB"))));
  TEditRecord* editor = d.Edit(w, 1);
  RecordSyncHeader header;
  QVERIFY(w->Database()->GetRecordHeader(0, &header));
  const QString createdBy =
      QString::number(DecodeLE32(header.id)) + QChar::fromLatin1(static_cast<char>(header.id[4]));
  d.scripted.dialogs.Expect(QStringLiteral("TDetailsForm"), [&](QDialog& dialog) {
    auto& form = static_cast<TDetailsForm&>(dialog);
    QCOMPARE(form.windowTitle(), QStringLiteral("Details"));
    // No empty band: the buttons follow the stamps closely and end the dialog.
    QCOMPARE(form.width(), 496);
    const int stampsEnd = form.LastModifiedLabel->geometry().bottom();
    QVERIFY(form.OKButton->y() > stampsEnd && form.OKButton->y() - stampsEnd <= 30);
    QVERIFY(form.height() - form.OKButton->geometry().bottom() <= 30);
    QCOMPARE(form.Label1->text(), QStringLiteral("Created By"));
    QCOMPARE(form.Label2->text(), QStringLiteral("Created On"));
    QCOMPARE(form.Label3->text(), QStringLiteral("Last Modified"));
    QCOMPARE(form.CreatedByLabel->text(), createdBy);
    QVERIFY(form.CreatedByLabel->text().endsWith(QLatin1Char('n')));  // "cdwi" as a number, then 'n'
    QVERIFY(!form.CreatedOnLabel->text().isEmpty());
    QVERIFY(!form.LastModifiedLabel->text().isEmpty());
    QVERIFY(!form.Encryption->isVisibleTo(&form));  // encryption mode is not manual
    QVERIFY(!form.SetAlarm->isVisibleTo(&form));
    form.DeleteClick();
  });
  // "&Delete" asks the editor's question; No leaves the editor on the record.
  d.scripted.messages.Expect(QStringLiteral("Are you sure you want to delete this record?"), QStringLiteral("QUESTION"),
                             kAnswerNo);
  editor->DetailsClick();
  d.Settle();
  QVERIFY(w->Editor() == editor);
  QCOMPARE(w->Database()->GetRecordCount(), 3u);
  d.scripted.Verify();
}

void EditRecordTest::editMenuOnFocusedEdit() {
  Desktop d;
  TDBListView* w = d.Open(MakeDatabase(d.Path(QStringLiteral("Clip.PDB"))));
  TEditRecord* editor = d.Edit(w, 1);
  QPlainTextEdit* memo = editor->Row(kName).memo;
  memo->setFocus();
  QVERIFY(memo->hasFocus());
  memo->selectAll();
  editor->CopyFromFocusedEdit();
  QCOMPARE(d.scripted.clipboard.text, QStringLiteral("Ada"));
  editor->CutFromFocusedEdit();
  QCOMPARE(memo->toPlainText(), QString());
  d.scripted.clipboard.text = QStringLiteral("Zed");
  editor->PasteToFocusedEdit();
  QCOMPARE(memo->toPlainText(), QStringLiteral("Zed"));
  // Through the main window's Edit menu.
  QLineEdit* count = editor->Row(kCount).edit;
  count->setFocus();
  count->selectAll();
  d.main->EditCopy();
  QCOMPARE(d.scripted.clipboard.text, QStringLiteral("7"));
  // Nothing on the clipboard: Paste keeps the selected value (it erased it, and OK stored 0).
  d.scripted.clipboard.text.clear();
  d.main->EditPaste();
  QCOMPARE(count->text(), QStringLiteral("7"));
  d.scripted.Verify();
}


// A double click with the mouse on a grid row opens the editor on that record and leaves it in front of
// the list window (the second click must not bring the list back over it).
void EditRecordTest::doubleClickOnARowLeavesTheEditorInFront() {
  Desktop d;
  const QString path = MakeDatabase(d.Path(QStringLiteral("Double.PDB")));
  QVERIFY(!path.isEmpty());
  TDBListView* w = d.Open(path);
  QVERIFY(w);
  QWidget* viewport = w->GridView()->viewport();
  const QPoint at = w->GridView()->visualRect(w->ListModel()->index(1, 0)).center();
  // As the window system delivers it: press, release (the click opens the editor), press, double click,
  // release.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
  QTest::mousePress(viewport, Qt::LeftButton, {}, at);
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
  auto* editor = dynamic_cast<TEditRecord*>(w->Editor());
  QVERIFY(editor);
  QCOMPARE(w->CurrentRecord(), 1u);
  QMdiSubWindow* active = d.main->MdiArea()->activeSubWindow();
  QVERIFY(active);
  QCOMPARE(active->widget(), static_cast<QWidget*>(editor));
  // Topmost of the work area's windows.
  QCOMPARE(d.main->MdiArea()->subWindowList(QMdiArea::StackingOrder).last(), active);
  editor->CancelButtonClick();
  d.Settle();
}

// The record window opens in the middle of the work area the DB Browser panel leaves free, never under
// it while there is room; in a main window too narrow for that, as far right as it goes. At the main
// window sizes of 1280 x 900 and 1024 x 768 screens and a small one.
void EditRecordTest::opensWhereTheDbBrowserLeavesRoom() {
  const struct {
    QSize mainSize;
    bool beside;
  } cases[] = {{QSize(1270, 840), true}, {QSize(1014, 710), true}, {QSize(760, 560), false}};
  for (const auto& c : cases) {
    Desktop d;
    const QString path = MakeDatabase(d.Path(QStringLiteral("Browse.PDB")));
    d.main->resize(c.mainSize);
    QTest::qWait(0);
    auto* panel = new QFrame(d.main.get());
    panel->setObjectName(QStringLiteral("QuickBrowser"));
    const QWidget* viewport = d.main->MdiArea()->viewport();
    const int top = viewport->mapTo(d.main.get(), QPoint(0, 0)).y();
    panel->setGeometry(2, top, 214, std::min(523, viewport->height()));
    panel->show();
    TDBListView* w = d.Open(path);
    QVERIFY(w);
    TEditRecord* editor = d.Edit(w, 1);
    QVERIFY(editor);
    auto* sub = qobject_cast<QMdiSubWindow*>(editor->parentWidget());
    QVERIFY(sub);
    const QRect frame = sub->geometry();
    const QRect area(QPoint(0, 0), viewport->size());
    const int panelRight = viewport->mapFrom(d.main.get(), panel->geometry().topRight()).x();
    const QString where = QStringLiteral("%1,%2 %3x%4 in %5x%6, panel to %7")
                              .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                              .arg(area.width()).arg(area.height()).arg(panelRight);
    if (c.beside) {
      QVERIFY2(frame.left() > panelRight && area.contains(frame), qPrintable(where));
      // In the middle of the free part.
      QVERIFY2(std::abs((frame.left() - panelRight) - (area.right() - frame.right())) <= 2, qPrintable(where));
    } else {
      QVERIFY2(frame.right() == area.right() || frame.left() == 0, qPrintable(where));
    }
    editor->CancelButtonClick();
    d.Settle();
  }
}

QTEST_MAIN(EditRecordTest)
#include "edit_record_test.moc"
#include "database_messages.h"
