// The actions around the record windows on small databases with forms files: the date and time pickers;
// following Link, Linked, DB Popup and Relationship fields from a form and from the record editor (the
// link filter, the pick table and the other list window), their failures; jumps to another database's
// form; stepping, Backspace and clearing per field type; the date, time and image menus; drawing.
#include "internal/field_bytes.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "dates.h"
#include "encryption.h"
#include "form_fixtures.h"
#include "identity.h"
#include "record_image.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimeEdit>
#include <ctime>

#include "bytes.h"
#include "check_date_time_edit.h"
#include "database_files.h"
#include "date_time_pickers.h"
#include "db_list_view.h"
#include "display_text.h"
#include "edit_record.h"
#include "editor_scene.h"
#include "engine_context.h"
#include "field_values.h"
#include "filters.h"
#include "form_load_form.h"
#include "main_window.h"
#include "popup_menus.h"
#include "record_editor_windows.h"
#include "record_menus.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;
using namespace corvalin::form_fixtures;

namespace {

// The engine's clock standing at 31 December 2023, 23:59:30 (UTC as local time).
class FixedClock : public Clock {
 public:
  std::time_t Now() override { return 1704067170; }
  // Local converts with gmtime_r, so the engine's local time equals UTC whatever the machine's
  // time zone is. "Today" therefore reads 31 December 2023 and "Tomorrow" 1 January 2024 on every
  // machine.
  LocalTime Local(std::time_t t) override {
    struct tm v {};
    gmtime_r(&t, &v);
    return LocalTimeFrom(v);
  }
};

// Menus answered by the text of the entry to choose; the names of the menus shown are kept.
class ScriptedMenus : public PopupMenuService {
 public:
  // Each shown menu takes the next queued answer from the front and returns the action whose text
  // matches it exactly, mnemonic ampersand included. With no answer left, or no entry of that
  // text, it returns null, as a dismissed menu would. The menu's name is recorded first, so a
  // dismissed menu still counts as shown.
  QAction* Exec(QMenu& menu, const QPoint&) override {
    shown << menu.objectName();
    const QString text = answers.isEmpty() ? QString() : answers.takeFirst();
    for (QAction* a : menu.actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  // Answers are queued before the click that opens a menu, one per menu, in the order the menus
  // appear.
  QStringList answers;
  // The objectName of every menu passed to Exec, in order; dateAndTimeMenusAndSelect compares the
  // whole list.
  QStringList shown;
};

// The EditorScene with the fixed clock, the scripted menus and an image clipboard kept in memory.
// The constructor swaps these in and the destructor takes them out again in reverse order.
struct Desktop : EditorScene {
  Desktop() {
    // Every popup menu goes through ScriptedMenus, so no real menu waits for a user.
    scripted.services.menus = &menus;
    // Turns the auto-save preference on for every test built on this scene.
    main->State().prefs.autoSaveFiles = 1;
    SetEngineClock(&clock);  // after the main window, which sets the program's clock
    // The image clipboard becomes a pair of lambdas over this scene: the first stores a picture
    // into picture, the second returns it. Because both capture this, the destructor must restore
    // the saved pair before the scene is gone.
    ImageClipboard() = {[this](const QImage& i) { picture = i; }, [this] { return picture; }};
  }
  ~Desktop() {
    // Windows close while the fixed clock and the in-memory clipboard are still installed; only
    // after that are both taken out.
    Close();
    SetEngineClock(nullptr);
    ImageClipboard() = saved;
  }
  // Opens the database file at path in the given list-window slot, converting the path for
  // EditorScene::Open.
  TDBListView* Open(const std::string& path, int slot = 0) { return EditorScene::Open(QString::fromStdString(path), slot); }
  // The full path of a file name inside the scripted services' folder, as a std::string for the
  // fixtures.
  std::string Path(const char* name) { return scripted.Path(QString::fromLatin1(name)).toStdString(); }

  FixedClock clock;
  // Member initialisers run before the constructor body, so this holds the clipboard pair as it
  // was before the constructor replaces it.
  PictureClipboard saved = ImageClipboard();
  QImage picture;  // the clipboard's picture; a text put there takes it away
  ScriptedMenus menus;
  // Built from the stubs' neighbours; the EditorScene base, where stubs lives, is fully made
  // before this member.
  EditorPopupCommands editorCommands{stubs.Neighbours()};
};

QByteArray Value(TDBListView* w, int field) {
  CorvalinPDB* db = w->Database();
  int length = 0;
  // The offset and length are looked up within FullRecordSize bytes of the work record; a negative
  // offset means the field is absent.
  const int offset = FieldOffsetAndLength(field, w->WorkRecord(), db->FullRecordSize(), &length);
  if (offset < 0) return QByteArray("<none>");
  QByteArray value(reinterpret_cast<const char*>(w->WorkRecord() + offset), length);
  const int type = db->GetInfo().fields[field].type;
  if ((type == kFieldText || type == kFieldFloat || type == kFieldNote) && value.contains('\0'))
    value.truncate(value.indexOf('\0'));
  return value;
}

// Expected Date and Time values are packed by the engine's own PackDate and PackTime, so
// comparisons use the exact four bytes the engine writes. Time(255, 0, 0) is the no-time value
// that Clear and No Time leave.
QByteArray Bytes4(const uint8_t b[4]) { return QByteArray(reinterpret_cast<const char*>(b), 4); }
QByteArray Date(int m, int d, int y) {
  uint8_t b[4];
  PackDate(m, d, y, b);
  return Bytes4(b);
}
QByteArray Time(int h, int m, int s) {
  uint8_t b[4];
  PackTime(h, m, s, b);
  return Bytes4(b);
}

// Clicks an item's control at (2, 2), just inside its top-left corner. If the form made no control
// for the item, QVERIFY fails the test and returns from this function before any click.
void Click(TFormLoadForm* form, int itemId) {
  QWidget* control = form->ControlOfItem(itemId);
  QVERIFY(control);
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

// A form with one Button of the two actions on the field (in slot 0 of a database "Main").
struct OneButton {
  // Writes database "Main" at Path("Main.PDB") with the given options. It also writes a forms file
  // with form 1000, started both for editing and for new records, holding Button 2000 at (1, 1),
  // 40 by 12, on field. ok is false if either write fails, and callers check it before opening.
  OneButton(Desktop& d, int field, int first, int second = 0, const char* otherDatabase = nullptr,
            const DatabaseOptions& options = {}) {
    path = d.Path("Main.PDB");
    ok = MakeDatabase(path, "Main", options);
    FormPDB forms;
    FormRecord& form = AddForm(forms, 1000, "Main");
    form.startDesktopEdit = form.startDesktopNew = 1;
    FormItem button = MakeItem(kItemButton, 2000, 1, 1, 40, 12, field);
    SetActions(button, first, second);
    // snprintf cuts a name too long for the buffer and always ends it with a NUL.
    if (otherDatabase) std::snprintf(button.otherDatabase, sizeof button.otherDatabase, "%s", otherDatabase);
    AddItem(form, button);
    // The && keeps a failed database write from being hidden by a successful forms write.
    ok = ok && SaveForms(forms, path, "Main");
  }
  std::string path;
  bool ok = false;
};

}  // namespace

// Each private slot is one Qt Test function. A slot ending in _data fills the rows that its
// partner runs once each, read back with QFETCH.
class FormActionsTest : public QObject {
  Q_OBJECT

 private slots:
  void pickers();
  void stepsBackspaceAndClear_data();
  void stepsBackspaceAndClear();
  void recordHandOversEndTheRun_data();
  void recordHandOversEndTheRun();
  void encipheredValuesAreLeftAlone_data();
  void encipheredValuesAreLeftAlone();
  void dateAndTimeMenusAndSelect();
  void followersFromTheForm_data();
  void followersFromTheForm();
  void followerFailures();
  void editorButtonsAndMenus();
  void jumpToFormInOtherDatabase();
  void imageDrawingAndMenu();
  void pasteOfAnEmptyClipboardKeepsTheSelection();
};

void FormActionsTest::pickers() {
  Desktop d;
  // No date opens on today; "No Date" gives 1/1/1904 and result 3.
  int m = 1, day = 1, y = 1904;
  QDate shown;
  // Expect queues a handler for the next dialog of this class. The handler checks the calendar's
  // range and title, copies out the date it opened on, then presses No Date; the copy is compared
  // after PickDate returns.
  d.scripted.dialogs.Expect(QStringLiteral("TPopupCalendarForm"), [&](QDialog& dialog) {
    auto& form = static_cast<TPopupCalendarForm&>(dialog);
    shown = form.DatePicker->selectedDate();
    QCOMPARE(form.DatePicker->minimumDate(), QDate(1904, 1, 1));
    QCOMPARE(form.DatePicker->maximumDate(), QDate(2031, 12, 31));
    QCOMPARE(form.windowTitle(), QStringLiteral("Select Date"));
    form.NoDateButtonClick();
  });
  // No Date writes back 1/1/1904, the same value as the no-date input, and returns kPickerNone.
  QCOMPARE(PickDate(*d.main, nullptr, &m, &day, &y), int(kPickerNone));
  QCOMPARE(shown, QDate(2023, 12, 31));
  QVERIFY(m == 1 && day == 1 && y == 1904);
  // OK takes the calendar's date; Cancel keeps the arguments.
  m = 3, day = 14, y = 1985;
  d.scripted.dialogs.Expect(QStringLiteral("TPopupCalendarForm"), [](QDialog& dialog) {
    auto& form = static_cast<TPopupCalendarForm&>(dialog);
    QCOMPARE(form.DatePicker->selectedDate(), QDate(1985, 3, 14));
    // A leap day, 29 February 2000, checks that OK carries the calendar's month, day and year back
    // into all three ints.
    form.DatePicker->setSelectedDate(QDate(2000, 2, 29));
    form.OKButtonClick();
  });
  QCOMPARE(PickDate(*d.main, nullptr, &m, &day, &y), int(kPickerOk));
  QVERIFY(m == 2 && day == 29 && y == 2000);
  d.scripted.dialogs.Expect(QStringLiteral("TPopupCalendarForm"), [](QDialog& dialog) {
    static_cast<TPopupCalendarForm&>(dialog).CancelButtonClick();
  });
  // Cancel returns kPickerCancel and leaves the ints as the previous OK set them.
  QCOMPARE(PickDate(*d.main, nullptr, &m, &day, &y), int(kPickerCancel));
  QVERIFY(m == 2 && day == 29 && y == 2000);

  // Times: no time opens on 00:00:00 and OK gives 0:0:0; an hour of 30 becomes 0 even on Cancel, while
  // no time stays no time on Cancel.
  const struct {
    int hour, minute, second;
    int answer;
    QTime start;
    int h, m, s;
  } times[] = {{255, 0, 0, kPickerOk, QTime(0, 0, 0), 0, 0, 0},
               {30, 10, 70, kPickerCancel, QTime(0, 10, 0), 0, 10, 0},
               {255, 0, 0, kPickerCancel, QTime(0, 0, 0), 255, 0, 0},
               {9, 30, 0, kPickerNone, QTime(9, 30, 0), 255, 0, 0}};
  for (const auto& t : times) {
    int h = t.hour, mi = t.minute, s = t.second;
    // The handler holds t by reference; PickTime runs the dialog before it returns, so t is alive
    // whenever the handler runs.
    d.scripted.dialogs.Expect(QStringLiteral("TPopupTimeForm"), [&t](QDialog& dialog) {
      auto& form = static_cast<TPopupTimeForm&>(dialog);
      QCOMPARE(form.TimePicker->time(), t.start);
      // done() ends the dialog with the row's answer code, and PickTime must return that code
      // unchanged.
      form.done(t.answer);
    });
    QCOMPARE(PickTime(*d.main, nullptr, &h, &mi, &s), t.answer);
    QCOMPARE(h, t.h);
    QCOMPARE(mi, t.m);
    QCOMPARE(s, t.s);
  }
  // Fails if any expected dialog was never shown.
  d.scripted.Verify();
}

void FormActionsTest::stepsBackspaceAndClear_data() {
  QTest::addColumn<int>("field");
  QTest::addColumn<QString>("before");  // set with SetFieldFromText; empty: as made
  QTest::addColumn<int>("code");
  QTest::addColumn<QByteArray>("after");
  QTest::addColumn<bool>("changed");
  // Step up is 23, step down 24, Backspace 34 and Clear 10. A Name of "2.5" stepped up gives
  // "3.5", keeping one decimal. "abc" holds no number, so stepping down gives "-1".
  QTest::newRow("text number keeps its decimals") << int(kName) << "2.5" << 23 << QByteArray("3.5") << true;
  QTest::newRow("text without number") << int(kName) << "abc" << 24 << QByteArray("-1") << true;
  // Fields left as made keep the database's values: Price 1.50 steps to 2.50, Count 7 to 6, and
  // Due 14 March 1985 to the 15th.
  QTest::newRow("float keeps its places") << int(kPrice) << "" << 23 << QByteArray("2.50") << true;
  QTest::newRow("integer down") << int(kCount) << "" << 24 << QByteArray("\x06\0\0\0", 4) << true;
  QTest::newRow("date up") << int(kDue) << "" << 23 << Date(3, 15, 1985) << true;
  QTest::newRow("time wraps at midnight") << int(kAt) << "time:23:59:59" << 23 << Time(0, 0, 0) << true;
  QTest::newRow("time wraps backwards") << int(kAt) << "time:00:00:00" << 24 << Time(23, 59, 59) << true;
  // Hour 255 is no time; stepping up starts from midnight, so one second on gives 0:0:1.
  QTest::newRow("no time steps from midnight") << int(kAt) << "time:255:00:00" << 23 << Time(0, 0, 1) << true;
  // Backspace drops the last character: the made Name "Ada" becomes "Ad", and Count 123 becomes
  // 12, stored as 0C 00 00 00.
  QTest::newRow("backspace on text") << int(kName) << "" << 34 << QByteArray("Ad") << true;
  // " " sets the Name to empty text. Backspace then has nothing to remove, and the field is not
  // marked changed.
  QTest::newRow("backspace on empty text") << int(kName) << " " << 34 << QByteArray("") << false;
  QTest::newRow("backspace on integer") << int(kCount) << "123" << 34 << QByteArray("\x0c\0\0\0", 4) << true;
  QTest::newRow("clear text") << int(kName) << "" << 10 << QByteArray("") << true;
  QTest::newRow("clear float") << int(kPrice) << "" << 10 << QByteArray("0.00") << true;
  QTest::newRow("clear date") << int(kDue) << "" << 10 << Date(1, 1, 1904) << true;
  QTest::newRow("clear time") << int(kAt) << "" << 10 << Time(255, 0, 0) << true;
  // Done is made checked (byte 1); the Clear action leaves it as it is and marks nothing.
  QTest::newRow("a button does not clear a check box") << int(kDone) << "" << 10 << QByteArray(1, '\1') << false;
}

void FormActionsTest::stepsBackspaceAndClear() {
  QFETCH(int, field);
  QFETCH(QString, before);
  QFETCH(int, code);
  QFETCH(QByteArray, after);
  QFETCH(bool, changed);
  Desktop d;
  OneButton setup(d, field, code);
  QVERIFY(setup.ok);
  TDBListView* w = d.Open(setup.path);
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  CorvalinPDB* db = w->Database();
  // A "time:" text is packed with PackTime and written as raw bytes, not parsed as text, so an
  // out-of-range hour such as 255 can be set.
  if (before.startsWith(QLatin1String("time:"))) {
    const QStringList parts = before.mid(5).split(QLatin1Char(':'));
    uint8_t bytes[4];
    PackTime(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), bytes);
    SetFieldValue(field, bytes, w->WorkRecord(), *db);
  } else if (before == QLatin1String(" "))
    SetFieldFromText(*db, field, "", nullptr, w->WorkRecord());
  else if (!before.isEmpty())
    SetFieldFromText(*db, field, before.toLatin1().constData(), nullptr, w->WorkRecord());
  // All changed marks are cleared first, so the check below sees only what the button's action
  // marked.
  for (int j = 0; j < kFieldCount; ++j) db->ClearFieldChanged(j);
  // Button 2000 carries the row's action code as its only action.
  Click(f, 2000);
  QCOMPARE(Value(w, field), after);
  // The value and the changed mark are checked separately: Backspace on empty text and Clear on a
  // check box must leave both as they were.
  QCOMPARE(db->IsFieldChanged(field) != 0, changed);
}

// The actions that hand the record to the main window (print, export, copy and move to another database,
// copy the record text) run its command and end the run in this window, as Cancel does: the button's
// second action (Clear) leaves the name as it was.
void FormActionsTest::recordHandOversEndTheRun_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("command");  // empty: none
  QTest::newRow("print") << 15 << "FilePrint";
  QTest::newRow("export") << 16 << "ActionsExportRecords";
  QTest::newRow("copy to") << 19 << "ActionsCopyRecordsTo";
  QTest::newRow("move to") << 20 << "ActionsMoveRecordsTo";
  // Cancel calls no neighbour command; it only ends the run and closes the form.
  QTest::newRow("cancel") << 26 << "";
  QTest::newRow("copy record text") << 33 << "CopyRecordToClipboard";
}

void FormActionsTest::recordHandOversEndTheRun() {
  QFETCH(int, code);
  QFETCH(QString, command);
  QStringList ran;  // outlives the scene's commands
  Desktop d;
  OneButton setup(d, kName, code, 10);
  QVERIFY(setup.ok);
  // Each neighbour command is replaced by a lambda that appends its name to ran, so the comparison
  // below sees exactly which commands ran and how many times.
  for (const char* name :
       {"FilePrint", "ActionsExportRecords", "ActionsCopyRecordsTo", "ActionsMoveRecordsTo", "CopyRecordToClipboard"})
    d.stubs.Neighbours().commands[QLatin1String(name)] = [&ran, name](TDatabaseListView&) { ran << QLatin1String(name); };
  TDBListView* w = d.Open(setup.path);
  // A QPointer reads null once the form is deleted, which the cancel row checks after Settle.
  QPointer<TFormLoadForm> f = d.Show(w, 1);
  QVERIFY(f);
  const QByteArray name = Value(w, kName);
  QVERIFY(!name.isEmpty());
  Click(f, 2000);
  QCOMPARE(ran, command.isEmpty() ? QStringList() : QStringList{command});
  QCOMPARE(Value(w, kName), name);
  // Only Cancel closes the form. Its deletion waits for the event loop, so Settle runs before the
  // check.
  if (code == 26) {
    d.Settle();
    QVERIFY(!f);
  }
}

void FormActionsTest::encipheredValuesAreLeftAlone_data() {
  QTest::addColumn<int>("item");  // the field of the button
  QTest::addColumn<int>("code");
  QTest::newRow("clear") << int(kName) << 10;
  // An item of -1 puts the button on no field, the row whose Clear reaches every field.
  QTest::newRow("clear every field") << -1 << 10;
  QTest::newRow("set value to caption") << int(kName) << 11;
  QTest::newRow("append caption") << int(kName) << 12;
  QTest::newRow("increment") << int(kName) << 23;
  QTest::newRow("decrement") << int(kName) << 24;
  QTest::newRow("backspace") << int(kName) << 34;
}

// The record's enciphered Name is written by no action: its bytes stay as stored (a Clear of every field
// still clears the others).
void FormActionsTest::encipheredValuesAreLeftAlone() {
  QFETCH(int, item);
  QFETCH(int, code);
  Desktop d;
  // The database is built with the Name enciphered and no access levels.
  OneButton setup(d, item, code, 0, nullptr, {.encryptedField = kName, .levels = {}});
  QVERIFY(setup.ok);
  TDBListView* w = d.Open(setup.path);
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  CorvalinPDB* db = w->Database();
  // Confirms the shown record's Name is stored enciphered before any action runs.
  QVERIFY(IsFieldEncrypted(w->WorkRecord(), db->FullRecordSize(), kName, db->GetInfo()));
  const QByteArray before = Value(w, kName);
  for (int j = 0; j < kFieldCount; ++j) db->ClearFieldChanged(j);
  Click(f, 2000);
  QCOMPARE(Value(w, kName), before);
  // For the every-field row, Price reads 0.00, so the Clear did run on the fields it could write.
  if (item == -1) QCOMPARE(Value(w, kPrice), QByteArray("0.00"));
}

void FormActionsTest::dateAndTimeMenusAndSelect() {
  Desktop d;
  const std::string path = d.Path("Menus.PDB");
  QVERIFY(MakeDatabase(path, "Menus"));
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Menus");
  form.startDesktopEdit = 1;
  // Three Pop-Up items. The one on Due, a Date field, shows the date menu; the one on At shows the
  // time menu; the one on Group shows the field's popup list.
  AddItem(form, MakeItem(kItemPopup, 2000, 1, 1, 50, 12, kDue));
  AddItem(form, MakeItem(kItemPopup, 2010, 1, 20, 50, 12, kAt));
  AddItem(form, MakeItem(kItemPopup, 2020, 1, 40, 50, 12, kGroup));
  FormItem select = MakeItem(kItemButton, 2030, 60, 1, 50, 12, kDue);
  SetActions(select, 21, 22);  // the time action does nothing on a Date field
  AddItem(form, select);
  // A Label whose caption is Due's value shows whether a menu choice refreshes other items at
  // once.
  FormItem label = MakeItem(kItemLabel, 2040, 60, 20, 60, 12, kDue);
  label.captionSource = kCaptionFieldValue;
  AddItem(form, label);
  QVERIFY(SaveForms(forms, path, "Menus"));
  TDBListView* w = d.Open(path);
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);

  // Answers carry the mnemonic ampersands because ScriptedMenus matches an entry's full text.
  d.menus.answers << QStringLiteral("To&morrow");
  Click(f, 2000);
  QCOMPARE(Value(w, kDue), Date(1, 1, 2024));  // across the year end
  QCOMPARE(qobject_cast<QLabel*>(f->ControlOfItem(2040))->text(), QStringLiteral("01/01/2024"));
  d.menus.answers << QStringLiteral("One &Week");
  Click(f, 2000);
  // One Week counts from today, not from the date then in the field: 31 December 2023 plus seven
  // days is 7 January 2024, not the 8th.
  QCOMPARE(Value(w, kDue), Date(1, 7, 2024));
  d.menus.answers << QStringLiteral("&No Date");
  Click(f, 2000);
  QCOMPARE(Value(w, kDue), Date(1, 1, 1904));
  d.menus.answers << QStringLiteral("&Current Time");
  Click(f, 2010);
  // Current Time takes the fixed clock's 23:59:30.
  QCOMPARE(Value(w, kAt), Time(23, 59, 30));
  d.menus.answers << QStringLiteral("&No Time");
  Click(f, 2010);
  QCOMPARE(Value(w, kAt), Time(255, 0, 0));
  // The popup list of a Pop-Up field, then "Choose Date" through the calendar.
  d.menus.answers << QStringLiteral("Away");
  Click(f, 2020);
  QCOMPARE(qobject_cast<QLabel*>(f->ControlOfItem(2020))->text(), QStringLiteral(""));
  // Button 2030 runs action 21 first, which opens the calendar. Due holds no date after the No
  // Date choice above, so the calendar starts on today.
  d.scripted.dialogs.Expect(QStringLiteral("TPopupCalendarForm"), [](QDialog& dialog) {
    auto& calendar = static_cast<TPopupCalendarForm&>(dialog);
    QCOMPARE(calendar.DatePicker->selectedDate(), QDate(2023, 12, 31));  // no date: today
    calendar.DatePicker->setSelectedDate(QDate(2020, 6, 1));
    calendar.OKButtonClick();
  });
  Click(f, 2030);
  QCOMPARE(Value(w, kDue), Date(6, 1, 2020));
  // Six menus in order: three date, two time and one popup list. The Button's calendar is a dialog
  // and adds no menu.
  QCOMPARE(d.menus.shown, (QStringList{QStringLiteral("DatePopupMenu"), QStringLiteral("DatePopupMenu"),
                                       QStringLiteral("DatePopupMenu"), QStringLiteral("TimePopupMenu"),
                                       QStringLiteral("TimePopupMenu"), QStringLiteral("PopupListMenu")}));
  // OK stores the values and closes the form; Settle lets the window go before the record is read.
  f->OKClick();
  d.Settle();
  CorvalinPDB* db = w->Database();
  char text[64];
  // Group is read back as text from record 0 of the database, showing that the popup choice was
  // stored.
  GetFieldText(*db, 0, kGroup, text, sizeof text, 0);
  QCOMPARE(QString::fromLatin1(text), QStringLiteral("Away"));
  d.scripted.Verify();
}

void FormActionsTest::followersFromTheForm_data() {
  QTest::addColumn<int>("fieldType");
  QTest::addColumn<int>("linkCode");  // -100: the Link value
  QTest::addColumn<int>("pickField");
  QTest::newRow("link") << int(kFieldLink) << -100 << -1;
  QTest::newRow("linked") << int(kFieldLinked) << int(kLinkLinkedPick) << 12;
  QTest::newRow("db popup") << int(kFieldDbPopup) << int(kLinkDbPopupPick) << -1;
  QTest::newRow("relationship") << int(kFieldRelationship) << int(kLinkRelationship) << -1;
}

void FormActionsTest::followersFromTheForm() {
  QFETCH(int, fieldType);
  QFETCH(int, linkCode);
  QFETCH(int, pickField);
  Desktop d;
  const std::string path = d.Path("Parents.PDB");
  QVERIFY(MakeDatabase(path, "Parents"));
  QVERIFY(MakeChildDatabase(d.Path("Orders.PDB"), path, {0}));
  // Field 12 of the parents follows the Orders database in the way of the row.
  {
    CorvalinPDB db;
    QVERIFY(OpenPath(db, path.c_str(), 0).ok);
    // Field 12 is redefined with the row's type and named Follow.
    DefineField(db, 12, fieldType, "Follow", fieldType == kFieldDbPopup ? 20 : 40);
    FieldDefinition def = db.GetInfo().fields[12];
    // numberTexts names the followed database, Orders.
    std::snprintf(def.numberTexts, sizeof def.numberTexts, "Orders");
    // formulaHeader2 is 0 for a DB Popup and 1 otherwise; the link filter's linkField below must
    // carry the same value.
    def.formulaHeader2 = fieldType == kFieldDbPopup ? 0 : 1;
    def.setDisplayField(kName);
    db.Layout().SetFieldDefinition(12, def);
    // The database is marked modified so Save writes the new definition.
    db.SetModified(1);
    QVERIFY(db.Save().ok);
  }
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Parents");
  form.startDesktopEdit = form.startDesktopNew = 1;
  FormItem follow = MakeItem(kItemButton, 2000, 1, 1, 40, 12, 12);
  SetActions(follow, 9, 10);  // following stops the run: nothing is cleared
  AddItem(form, follow);
  AddItem(form, MakeItem(kItemTextEntry, 2010, 1, 20, 60, 12, kName));
  QVERIFY(SaveForms(forms, path, "Parents"));

  TDBListView* w = d.Open(path);
  QVERIFY(w);
  // From a new record: the record is appended first and counts as stored afterwards.
  w->NewRecordClick();
  auto* f = dynamic_cast<TFormLoadForm*>(w->FormView());
  QVERIFY(f);
  // For a Link field this name is what gets followed: its link text below is "Zoe".
  qobject_cast<QPlainTextEdit*>(f->ControlOfItem(2010))->setPlainText(QStringLiteral("Zoe"));
  Click(f, 2000);
  // The three made records plus the new one, appended before following. The form then shows it as
  // stored record 3, zero-based, which is also the link's parent record.
  QCOMPARE(w->Database()->GetRecordCount(), 4u);
  QVERIFY(!f->IsNewRecord());
  QCOMPARE(f->RecordShown(), 3u);
  const LinkFilter* entry = d.main->Links().Entry(0);
  QCOMPARE(entry->parentRecord, 3);
  QCOMPARE(entry->linkField, fieldType == kFieldDbPopup ? 0 : 1);
  QCOMPARE(entry->positionRequest[0], -1);
  if (linkCode == -100) {
    // A Link's code is only required to be non-negative.
    QVERIFY(entry->linkCode >= 0);
    QCOMPARE(QString::fromLatin1(entry->linkText), QStringLiteral("Zoe"));
  } else {
    QCOMPARE(entry->linkCode, linkCode);
  }
  // A Linked field records its pick field, here field 12.
  if (pickField >= 0) QCOMPARE(d.main->Links().pick.linkedPickField[0], pickField);
  if (fieldType == kFieldDbPopup) {
    // For a DB Popup, the first pick entry names field 12 and source field 0.
    QCOMPARE(d.main->Links().pick.entries[0].field, 12);
    QCOMPARE(d.main->Links().pick.entries[0].sourceField, 0);
  }
  // The other database opened in a window bound to this one.
  TDBListView* other = DatabaseFiles::DatabaseWindow(*d.main, 1);
  QVERIFY(other);
  QCOMPARE(QString::fromLatin1(other->Database()->GetName()), QStringLiteral("Orders"));
  QCOMPARE(d.main->LinkingWindowOf(1), 0);
  d.scripted.Verify();
}

void FormActionsTest::followerFailures() {
  Desktop d;
  OneButton setup(d, kParent, 9);  // the Link names "Orders", which is missing
  QVERIFY(setup.ok);
  TDBListView* w = d.Open(setup.path);
  // The form shows record 2.
  TFormLoadForm* f = d.Show(w, 2);
  QVERIFY(f);
  // A code set beforehand shows whether the failed follow wrote the link filter.
  d.main->Links().Entry(0)->linkCode = 77;
  // The missing Orders file must bring exactly this error, titled ERROR.
  d.scripted.messages.Expect(QStringLiteral("Linked Database is not present in this user's folder!"),
                             QStringLiteral("ERROR"));
  Click(f, 2000);
  QCOMPARE(d.main->Links().Entry(0)->linkCode, 77);  // untouched
  // No second window was opened.
  QCOMPARE(d.OpenWindows(), 1);
  QVERIFY(!w->Database()->IsModified());  // nothing written
  // A jump to a database that is not there.
  d.scripted.Verify();
}

void FormActionsTest::editorButtonsAndMenus() {
  Desktop d;
  const std::string path = d.Path("Plain.PDB");
  QVERIFY(MakeDatabase(path, "Plain"));
  QVERIFY(MakeChildDatabase(d.Path("Orders.PDB"), path, {1}));
  TDBListView* w = d.Open(path);
  QVERIFY(w);
  // A click on a grid cell opens the record editor, reached below through Editor().
  w->GridClickCell(2, 0);
  auto* editor = dynamic_cast<TEditRecord*>(w->Editor());
  QVERIFY(editor);
  // Date menu on the Due row: Today, then No Date; the values reach the buffer.
  int dueRow = -1, atRow = -1, linkRow = -1, sketchRow = -1;
  // Finds the editor rows of four fields by scanning all kRowCount rows. A field not found leaves
  // -1, which fails the check below.
  for (int r = 0; r < TEditRecord::kRowCount; ++r) {
    if (editor->Row(r).field == kDue) dueRow = r;
    if (editor->Row(r).field == kAt) atRow = r;
    if (editor->Row(r).field == kParent) linkRow = r;
    if (editor->Row(r).field == kSketch) sketchRow = r;
  }
  QVERIFY(dueRow >= 0 && atRow >= 0 && linkRow >= 0 && sketchRow >= 0);
  QVERIFY(editor->Row(dueRow).button->isEnabled());
  d.menus.answers << QStringLiteral("&Today");
  editor->Row(dueRow).button->click();
  // Today is 31 December 2023 by the fixed clock, and the picker turns checked.
  QCOMPARE(editor->Row(dueRow).picker->Date(), QDate(2023, 12, 31));
  QVERIFY(editor->Row(dueRow).picker->IsChecked());
  d.menus.answers << QStringLiteral("&No Time");
  editor->Row(atRow).button->click();
  QVERIFY(!editor->Row(atRow).picker->IsChecked());
  // StoreRecordValues writes the pickers into the work record, which Value reads.
  editor->StoreRecordValues();
  QCOMPARE(Value(w, kDue), Date(12, 31, 2023));
  QCOMPARE(Value(w, kAt), Time(255, 0, 0));
  // The image menu: paste with text on the clipboard changes nothing; clear marks the field.
  QLabel* image = editor->Row(sketchRow).image;
  QVERIFY(image);
  // With text on the clipboard and a null picture, the in-memory clipboard has no image to paste.
  d.scripted.clipboard.SetText(QStringLiteral("text"));
  d.picture = QImage();
  w->Database()->ClearFieldChanged(kSketch);
  d.menus.answers << QStringLiteral("&Paste From Clipboard");
  // A right-button press on the image opens its menu, answered by the queued entry.
  QTest::mousePress(image, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  QVERIFY(!w->Database()->IsFieldChanged(kSketch));
  d.menus.answers << QStringLiteral("Cl&ear Image");
  QTest::mousePress(image, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  QVERIFY(w->Database()->IsFieldChanged(kSketch));
  // The Link button opens the child records of this record.
  editor->Row(linkRow).button->click();
  TDBListView* other = DatabaseFiles::DatabaseWindow(*d.main, 1);
  QVERIFY(other);
  // Only one Orders record belongs to this parent.
  QCOMPARE(other->RecordList()->Count(), 1u);
  QCOMPARE(d.main->Links().Entry(0)->parentRecord, 1);
  QCOMPARE(d.main->Links().Entry(0)->positionRequest[0], -1);
  d.scripted.Verify();
}

void FormActionsTest::jumpToFormInOtherDatabase() {
  Desktop d;
  // A button on no field with action 25, naming Target as the other database.
  OneButton setup(d, -1, 25, 0, "Target");
  QVERIFY(setup.ok);
  // The button asks for a new record on form 1100 of "Target".
  {
    FormPDB forms;
    char path[1024];
    // FindFormsFile writes the path of Main's forms file into path, so the button can be changed
    // in that file.
    FindFormsFile("Main", setup.path.c_str(), path, sizeof path, 1);
    QVERIFY(forms.Load(path).ok);
    // Record mode 2 and target form 1100 are what the position request carries below.
    forms.GetForm(0)->items[0].action1.recordMode = 2;
    forms.GetForm(0)->items[0].action1.actionTarget = 1100;
    QVERIFY(forms.Save().ok);
  }
  const std::string target = d.Path("Target.PDB");
  QVERIFY(MakeDatabase(target, "Target"));
  FormPDB targetForms;
  FormRecord& start = AddForm(targetForms, 1000, "Start");
  start.startDesktopEdit = start.startDesktopNew = 1;
  FormRecord& requested = AddForm(targetForms, 1100, "Requested");
  AddItem(requested, MakeItem(kItemTextEntry, 2000, 1, 1, 60, 12, kName));
  QVERIFY(SaveForms(targetForms, target, "Target"));

  TDBListView* w = d.Open(setup.path);
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  d.main->Links().Entry(0)->linkCode = 5;  // left over from an earlier link
  Click(f, 2000);
  // The jump resets the link code to -1.
  QCOMPARE(d.main->Links().Entry(0)->linkCode, -1);
  // The request hands the record mode, 2, and the form id, 1100, to the Target window.
  QCOMPARE(d.main->Links().Entry(0)->positionRequest[0], 2);
  QCOMPARE(d.main->Links().Entry(0)->positionRequest[1], 1100);
  QPointer<TDBListView> other = DatabaseFiles::DatabaseWindow(*d.main, 1);
  QVERIFY(other);
  auto* jumped = dynamic_cast<TFormLoadForm*>(other->FormView());
  QVERIFY(jumped);
  QCOMPARE(jumped->ShownFormId(), 1100);
  QVERIFY(jumped->IsNewRecord());
  // The new Target record gets this name.
  qobject_cast<QPlainTextEdit*>(jumped->ControlOfItem(2000))->setPlainText(QStringLiteral("From Main"));
  jumped->OKClick();
  d.Settle();
  QVERIFY(!other);  // the jump-opened list window closed with its form
  CorvalinPDB check;
  QVERIFY(OpenPath(check, target.c_str(), 0).ok);
  // Target is read from its file and holds its three made records plus the new one, so closing the
  // window wrote it.
  QCOMPARE(check.GetRecordCount(), 4u);
  d.scripted.Verify();
}

void FormActionsTest::imageDrawingAndMenu() {
  Desktop d;
  // Action 0 on the button; the form only holds the Image item added below.
  OneButton setup(d, -1, 0);
  QVERIFY(setup.ok);
  {
    FormPDB forms;
    char path[1024];
    FindFormsFile("Main", setup.path.c_str(), path, sizeof path, 1);
    QVERIFY(forms.Load(path).ok);
    // An Image of size 0 by 0 gets the picture's 160 by 100.
    AddItem(*forms.GetForm(0), MakeItem(kItemImage, 2010, 1, 20, 0, 0, kSketch));
    QVERIFY(forms.Save().ok);
  }
  TDBListView* w = d.Open(setup.path);
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  auto* image = qobject_cast<QLabel*>(f->ControlOfItem(2010));
  QVERIFY(image);
  CorvalinPDB* db = w->Database();
  db->ClearFieldChanged(kSketch);
  // Moving without the left button draws nothing.
  QMouseEvent hover(QEvent::MouseMove, QPointF(30, 30), QPointF(30, 30), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(image, &hover);
  QVERIFY(!db->IsFieldChanged(kSketch));
  // Press at (10, 10), drag with the left button held to (100, 60), then release: a line between
  // them. (55, 35) is its midpoint, ((10+100)/2, (10+60)/2), so that pixel must be black.
  QTest::mousePress(image, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QMouseEvent move(QEvent::MouseMove, QPointF(100, 60), QPointF(100, 60), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(image, &move);
  QTest::mouseRelease(image, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
  QVERIFY(db->IsFieldChanged(kSketch));
  QCOMPARE(image->pixmap().toImage().pixelColor(55, 35), QColor(Qt::black));
  // Copy to the clipboard, clear, paste back.
  d.menus.answers << QStringLiteral("&Copy To Clipboard") << QStringLiteral("Cl&ear Image")
                  << QStringLiteral("&Paste From Clipboard");
  QTest::mousePress(image, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  // Copy put the drawing into picture through the in-memory clipboard.
  QVERIFY(!d.picture.isNull());
  QTest::mousePress(image, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  // Clear leaves white paper at the midpoint.
  QCOMPARE(image->pixmap().toImage().pixelColor(55, 35), QColor(Qt::white));
  QTest::mousePress(image, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  // Paste brings the copied drawing back from picture.
  QCOMPARE(image->pixmap().toImage().pixelColor(55, 35), QColor(Qt::black));
  f->OKClick();
  d.Settle();
  // The drawing is stored: the value is no longer empty.
  CorvalinPDB check;
  // The database is saved and read again from its file, so the check sees stored bytes.
  QVERIFY(db->Save().ok);
  QVERIFY(OpenPath(check, setup.path.c_str(), 0).ok);
  uint32_t size = 0;
  const uint8_t* stored = check.GetRecordImage(0, &size);
  int length = 0;
  const int offset = FieldOffsetAndLength(kSketch, stored, size, &length);
  // The sketch field has a length and a non-zero first byte.
  QVERIFY(offset >= 0 && length > 0 && stored[offset] != 0);
  d.scripted.Verify();
}

// A Paste button over a text entry whose text is selected: an empty clipboard pastes nothing, so the
// selected text stays; a text on the clipboard takes its place.
void FormActionsTest::pasteOfAnEmptyClipboardKeepsTheSelection() {
  Desktop d;
  const std::string path = d.Path("Paste.PDB");
  QVERIFY(MakeDatabase(path, "Paste"));
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Paste");
  form.startDesktopEdit = 1;
  FormItem paste = MakeItem(kItemButton, 2000, 1, 1, 40, 12, kName);
  // The button is on Name, the same field entry 2010 edits.
  SetActions(paste, 31, 0);  // Paste
  AddItem(form, paste);
  AddItem(form, MakeItem(kItemTextEntry, 2010, 1, 20, 60, 12, kName));
  QVERIFY(SaveForms(forms, path, "Paste"));
  TDBListView* w = d.Open(path);
  QVERIFY(w);
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  auto* entry = qobject_cast<QPlainTextEdit*>(f->ControlOfItem(2010));
  QVERIFY(entry);
  entry->setPlainText(QStringLiteral("Keep me"));
  entry->selectAll();
  // The clipboard holds empty text.
  d.scripted.clipboard.SetText(QString());
  Click(f, 2000);
  QCOMPARE(entry->toPlainText(), QStringLiteral("Keep me"));
  entry->selectAll();
  d.scripted.clipboard.SetText(QStringLiteral("Pasted"));
  Click(f, 2000);
  QCOMPARE(entry->toPlainText(), QStringLiteral("Pasted"));
}

QTEST_MAIN(FormActionsTest)
#include "database_messages.h"
#include "form_actions_test.moc"
