// The handheld filter dialog and the views dialogs, driven headless through scripted services: filter
// cases per field type set through the dialog against the same rows set on the engine directly,
// reopening, the limits and messages, row visibility, Disable, Cancel and the inactivity close, where
// the rows go (database, current view, edited view); Edit Views, Edit View and Fields Setup on the views
// of record 0; and the record list's Filter and Edit Views commands.
#include <QApplication>
#include <QScrollBar>
#include <QtTest>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>

#include "corvalin_pdb.h"
#include "dates.h"
#include "display_text.h"
#include "field_values.h"
#include "filter_dialog.h"
#include "filter_rows.h"
#include "handheld_composition.h"
#include "handheld_test_case.h"
#include "layout_fixtures.h"
#include "pdb_format.h"
#include "popup_dialogs.h"
#include "qtest_sets.h"
#include "record_image.h"
#include "record_list.h"
#include "scripted_handheld_services.h"
#include "small_dialogs.h"
#include "sort_search_dialogs.h"
#include "view_dialogs.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;

namespace {

// Field positions in the order MakeContacts defines them; kUsed is the number of defined fields
// (10) and bounds every loop over fields. The same values index the per-row text array in
// MakeContacts, so the two must stay in the same order.
enum Field { kName, kGroup, kVisits, kBalance, kActive, kSerial, kPhoto, kBirthday, kCallAt, kNotes, kUsed };

// Starts from the definition the database already holds for field j and overwrites only type,
// length, width and name, so every other member keeps its value. snprintf cuts a long name to the
// size of f.name and always ends it with a terminator. The change is written back through the
// layout.
void DefineField(CorvalinPDB& db, int j, int type, const char* name, int length, int width) {
  FieldDefinition f = db.GetInfo().fields[j];
  f.type = type;
  f.length = length;
  f.width = width;
  std::snprintf(f.name, sizeof f.name, "%s", name);
  db.Layout().SetFieldDefinition(j, f);
}

// Six contacts with a field of each type a filter row handles, and an Image field that no row offers.
void MakeContacts(const fs::path& path, const char* name = "Contacts") {
  // The scratch documents folder may not exist yet, and Save would fail without it.
  fs::create_directories(path.parent_path());
  CorvalinPDB db;
  db.SetName(name);
  DefineField(db, kName, kFieldText, "Name", 30, 80);
  DefineField(db, kGroup, kFieldPopup, "Group", 20, 50);
  DefineField(db, kVisits, kFieldInteger, "Visits", 4, 30);
  DefineField(db, kBalance, kFieldFloat, "Balance", 2, 40);
  DefineField(db, kActive, kFieldCheckBox, "Active", 1, 30);
  DefineField(db, kSerial, kFieldUnique, "Serial", 4, 30);
  DefineField(db, kPhoto, kFieldImage, "Photo", 4, 30);
  DefineField(db, kBirthday, kFieldDate, "Birthday", 4, 50);
  DefineField(db, kCallAt, kFieldTime, "Call At", 4, 40);
  DefineField(db, kNotes, kFieldNote, "Notes", 200, 60);
  // The four Group items the records' group texts are matched against; Olek Nowicki's empty group
  // gives the one record with no pop-up value.
  for (const char* item : {"Family", "Friends", "Work", "Club"}) db.Popups().AddPopupItem(item, kGroup);
  // One text per field in Field order, leaving out Serial and Photo; Serial is set per record
  // below and Photo stays at its initial value.
  struct Row {
    const char *name, *group, *visits, *balance, *active, *birthday, *callAt, *notes;
  };
  // The filter cases below name their expected records in this order, and each expected list is
  // worked out from these values, so changing a row changes those lists.
  const Row rows[] = {
      {"Ada Brenner", "Work", "12", "250.75", "TRUE", "03/14/1985", "9:30 am", "Prefers mornings"},
      {"Jonas Ekdahl", "Friends", "3", "-12.50", "FALSE", "11/02/1990", "6:15 pm", "Owes a book"},
      {"Mila Horvat", "Family", "27", "0.00", "TRUE", "07/21/1978", "12:00 pm", ""},
      {"Tomas Varga", "Club", "8", "1020.40", "TRUE", "01/30/1969", "8:45 pm", "Club treasurer"},
      {"Ines Sandoval", "Work", "1", "75.00", "FALSE", "06/10/2026", "2:10 pm", "New contact"},
      {"Olek Nowicki", "", "15", "33.33", "TRUE", "12/24/1982", "8:05 am", "Call on Sundays, a book"},
  };
  for (const Row& r : rows) {
    // Each record starts from a full-size buffer with its initial values, so a field left out
    // keeps that value.
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    // Indexed by Field: the nulls sit at kSerial and kPhoto. A null or empty text is skipped,
    // which leaves Mila Horvat's notes and Olek Nowicki's group unset.
    const char* texts[] = {r.name, r.group, r.visits, r.balance, r.active, nullptr, nullptr, r.birthday, r.callAt, r.notes};
    for (int j = 0; j < kUsed; ++j)
      if (texts[j] && *texts[j]) SetFieldFromText(db, j, texts[j], nullptr, buffer.data());
    // The pointer difference is the row's index, so the six records get Serial texts 101 to 106.
    SetFieldFromText(db, kSerial, std::to_string(101 + (&r - rows)).c_str(), nullptr, buffer.data());
    // QVERIFY here ends only this helper on failure; the calling test goes on with a partly built
    // file.
    QVERIFY(db.AddRecordEx(buffer.data(), 1) == 1);
  }
  // The path must be set before Save, which writes to it.
  db.SetFilePath(path.c_str());
  QVERIFY(db.Save().ok);
}

// The day number of a calendar date, as the engine counts.
int32_t Day(int year, int month, int day) { return DayNumber(month, day, year); }

// Clears all 40 bytes, then writes value low byte first into the first four. For example
// 0x00012345 gives 45 23 01 00 followed by zeros. The custom date range cases use it to put day
// numbers into text1 and text2.
void PutBytes(char (&member)[40], uint32_t value) {
  std::memset(member, 0, sizeof member);
  for (int k = 0; k < 4; ++k) member[k] = static_cast<char>(value >> (8 * k));
}

// One filter row as the engine keeps it.
FilterRow EngineRow(int field) {
  // Every member other than enabled and field keeps its default, so a case sets only the values it
  // needs.
  FilterRow row;
  row.enabled = 1;
  row.field = field;
  return row;
}

}  // namespace

// Each test builds a fresh application and Contacts file in init and removes the scratch folder in
// cleanup. Dialogs run without an event loop: a test calls OnCommand on them directly. Nested
// dialogs are answered by handlers queued on services_ under a dialog number, before the command
// that opens that dialog.
class HandheldFilterTest : public HandheldTestCase<> {
  Q_OBJECT

 private:
  // The database the application has open; the tests call it only after Open or after the record
  // list has opened a file.
  CorvalinPDB* Db() { return app_->CurrentDatabase(); }

  // A failed open is recorded by QCOMPARE, which then returns only from this helper.
  void Open(const fs::path& path) { QCOMPARE(app_->OpenDatabaseFile(path.string()), 1); }

  // The names of the records the filter table holds, in order.
  QStringList Shown() {
    // The entries of the filter table are record indices. Each one's Name text is read into a
    // 64-byte buffer, and a missing table gives an empty list.
    QStringList names;
    FilterTable* table = app_->CurrentFilterTable();
    for (uint32_t k = 0; table && k < table->Count(); ++k) {
      char text[64] = {};
      GetFieldText(*Db(), table->entries[k], kName, text, sizeof text, 0);
      names << QString::fromLatin1(text);
    }
    return names;
  }
  QStringList Filtered() {
    // Rows changed straight in the layout do not rebuild the filter table, so it is rebuilt here
    // before it is read.
    Db()->CreateFilterTable();
    return Shown();
  }
  void ClearRows(FilterRow* rows) {
    // Resets all kFilterRowCount rows, both the enabled ones and the off ones, so no row of an
    // earlier case is left behind.
    for (int r = 0; r < kFilterRowCount; ++r) rows[r] = FilterRow();
  }

  // A row switched on with a field chosen in its list, as the user does.
  static void ChooseField(FilterDialog& d, int r, int field, const DbInfoRecord& info) {
    // The row is switched on first, as in the dialog. The list index is the field's position among
    // the filterable fields, not its field number: Birthday is field 7 but sits at position 6
    // because Photo is skipped. FieldChosen then applies that field's controls and defaults.
    d.Controls(r).enabled->setChecked(true);
    d.Controls(r).field->setCurrentIndex(FilterableFieldPosition(info, field));
    d.FieldChosen(r);
  }

 private slots:
  void init() {
    // Each test gets its own scratch folder and a new application, so no state carries over
    // between tests.
    MakeScratch("hhfilter");
    NewApp();
    // Noon of 15 June 2026: the relative date presets count from here.
    std::tm noon{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 5 mean 2026 and June. With tm_isdst
    // at -1, mktime works out daylight saving itself.
    noon.tm_year = 126;
    noon.tm_mon = 5;
    noon.tm_mday = 15;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    app_->Clock().SetNow(std::mktime(&noon));
    // The file is rebuilt for every test, so a test may change its layout freely.
    MakeContacts(Docs() / "Contacts.pdb");
  }
  void cleanup() { RemoveScratch(); }

  void fieldListsOfferFilterableFieldsOnly() {
    Open(Docs() / "Contacts.pdb");
    const DbInfoRecord& info = Db()->GetInfo();
    QCOMPARE(FilterableFieldCount(info), 9);  // not the Image field
    // Fields 0 to 5 are filterable and field 6 (Photo) is not, so field 7 (Birthday) is the
    // seventh entry, at position 6.
    QCOMPARE(NthFilterableField(info, 6), int(kBirthday));
    QCOMPARE(FilterableFieldPosition(info, kBirthday), 6);
    QCOMPARE(NthFilterableField(info, -1), int(kName));  // no selection: the first field
    FilterDialog d(*app_);
    d.InitDialog();
    QCOMPARE(d.Controls(0).field->count(), 9);
    QCOMPARE(d.Controls(0).field->itemText(6), QString("Birthday"));
    // Position 0 is Custom Date Range and position 22 is No Date. The other positions are the
    // preset codes used below, such as kLastXDays.
    QCOMPARE(d.Controls(5).dateRange->count(), 23);
    QCOMPARE(d.Controls(5).dateRange->itemText(0), QString("Custom Date Range"));
    QCOMPARE(d.Controls(5).dateRange->itemText(22), QString("No Date"));
    // The Done command and the two menu entries are looked up by command number, the way the
    // dialog's bar holds them.
    QCOMPARE(d.Bar()->Left().text, QString("Done"));
    QCOMPARE(d.Bar()->Left().command, 40022);
    QVERIFY(FindMenuCommand(d.Bar()->RightMenu(), 40108)->text() == "Disable");
    QVERIFY(FindMenuCommand(d.Bar()->RightMenu(), 40026)->text() == "Cancel");
    // A database without filterable fields gives empty lists.
    Db()->Layout().SetFieldType(kName, kFieldNotUsed);
    for (int j = 1; j < kUsed; ++j) Db()->Layout().SetFieldType(j, kFieldHeading);
    FilterDialog empty(*app_);
    empty.InitDialog();
    QCOMPARE(empty.Controls(0).field->count(), 0);
    QCOMPARE(NthFilterableField(Db()->GetInfo(), -1), 0);
  }

  // Each case sets rows through the dialog, then the same rows straight into record 0: both give the
  // same records, and those are the ones named.
  void filterCasesPerFieldTypeMatchTheEngine() {
    Open(Docs() / "Contacts.pdb");
    CorvalinPDB* db = Db();
    RecordKey work;
    // The key of the "Work" item is found by its text, not assumed. Its encoded bytes are what the
    // engine row keeps in text1.
    for (int n = 0; n < db->Popups().PopupItemCount(kGroup); ++n) {
      char text[32] = {};
      db->Popups().PopupItemTextAt(text, sizeof text, kGroup, n);
      if (QString(text) == "Work") db->Popups().GetPopupItemKey(&work, kGroup, n);
    }
    uint8_t workKey[kRecordKeySize] = {};
    EncodeRecordKey(work, workKey);
    uint8_t nine30[4], one[4], six30[4], nine[4];
    // PackTime fills four bytes from an hour, minute and second. The engine rows copy these bytes
    // straight into text1 and text2.
    PackTime(9, 30, 0, nine30);
    PackTime(13, 0, 0, one);
    PackTime(18, 0, 0, six30);
    PackTime(21, 0, 0, nine);
    uint32_t serial[6] = {};
    // The Serial values are read back from records 0 to 5 and not assumed to be 101 to 106, so the
    // unique case holds whatever values the records keep.
    for (uint32_t i = 0; i < 6; ++i) {
      char text[32] = {};
      GetFieldText(*db, i, kSerial, text, sizeof text, 0);
      serial[i] = static_cast<uint32_t>(std::atol(text));
    }

    // set drives the dialog like a user, rows writes the engine rows that set should produce, and
    // expected lists the names in record order.
    struct Case {
      const char* what;
      std::function<void(FilterDialog&)> set;  // through the dialog
      std::function<void(FilterRow*)> rows;    // the same on the engine
      QStringList expected;
    };
    const DbInfoRecord& info = db->GetInfo();
    const std::vector<Case> cases = {
        {"text contains, any case",
         [&](FilterDialog& d) {
           ChooseField(d, 0, kName, info);
           d.Controls(0).edit1->setText("AN");
         },
         [](FilterRow* r) {
           // The match ignores case: "AN" is found only in "Sandoval". "Jonas" holds "na", not
           // "an".
           r[0] = EngineRow(kName);
           std::strcpy(r[0].text1, "AN");
         },
         {"Ines Sandoval"}},
        {"note contains",
         [&](FilterDialog& d) {
           ChooseField(d, 0, kNotes, info);
           d.Controls(0).edit1->setText("book");
         },
         [](FilterRow* r) {
           // Jonas Ekdahl ("Owes a book") and Olek Nowicki ("…, a book") are the two notes that
           // hold "book".
           r[0] = EngineRow(kNotes);
           std::strcpy(r[0].text1, "book");
         },
         {"Jonas Ekdahl", "Olek Nowicki"}},
        {"integer range",
         [&](FilterDialog& d) {
           ChooseField(d, 0, kVisits, info);
           d.Controls(0).edit1->setText("5");
           d.Controls(0).edit2->setText("15");
         },
         [](FilterRow* r) {
           // Both limits count: Visits 12, 8 and 15 pass. The 15 shows that the upper limit is
           // included, and 3, 27 and 1 fall outside.
           r[0] = EngineRow(kVisits);
           r[0].low = 5;
           r[0].high = 15;
         },
         {"Ada Brenner", "Tomas Varga", "Olek Nowicki"}},
        {"float range",
         [&](FilterDialog& d) {
           ChooseField(d, 0, kBalance, info);
           d.Controls(0).edit1->setText("-20");
           d.Controls(0).edit2->setText("75.0");
         },
         [](FilterRow* r) {
           // Float limits are kept as text. Balances -12.50, 0.00, 75.00 and 33.33 lie within -20
           // to 75.0, and 75.00 shows that the upper limit is included.
           r[0] = EngineRow(kBalance);
           std::strcpy(r[0].text1, "-20");
           std::strcpy(r[0].text2, "75.0");
         },
         {"Jonas Ekdahl", "Mila Horvat", "Ines Sandoval", "Olek Nowicki"}},
        {"pop-up value chosen from the list",
         [&](FilterDialog& d) {
           ChooseField(d, 0, kGroup, info);
           // Handler for the pop-up list dialog that PopupButton opens: it selects "Work" and ends
           // that dialog with command 1, after which the row's button shows the chosen text.
           services_->Queue(123, [](HandheldDialog& p) {
             QVERIFY(static_cast<FieldPopupDialog&>(p).SelectText("Work"));
             p.OnCommand(1);
           });
           d.PopupButton(0);
           QCOMPARE(d.Controls(0).popup->text(), QString("Work"));
         },
         [&](FilterRow* r) {
           r[0] = EngineRow(kGroup);
           std::memcpy(r[0].text1, workKey, sizeof workKey);
         },
         {"Ada Brenner", "Ines Sandoval"}},
        {"pop-up No Value matches records without a value",
         [&](FilterDialog& d) {
           ChooseField(d, 0, kGroup, info);
           services_->Queue(123, [](HandheldDialog& p) {
             QVERIFY(static_cast<FieldPopupDialog&>(p).SelectText("No Value"));
             p.OnCommand(1);
           });
           d.PopupButton(0);
           QCOMPARE(d.Controls(0).popup->text(), QString("No Value"));
         },
         [](FilterRow* r) { r[0] = EngineRow(kGroup); },
         {"Olek Nowicki"}},
        {"check box checked",
         [&](FilterDialog& d) {
           // The check box state becomes low: 1 matches Active TRUE (Ada, Mila, Tomas, Olek). The
           // next case leaves the box unchecked, which gives 0 (Jonas, Ines).
           ChooseField(d, 0, kActive, info);
           d.Controls(0).check->setChecked(true);
         },
         [](FilterRow* r) {
           r[0] = EngineRow(kActive);
           r[0].low = 1;
         },
         {"Ada Brenner", "Mila Horvat", "Tomas Varga", "Olek Nowicki"}},
        {"check box clear",
         [&](FilterDialog& d) { ChooseField(d, 0, kActive, info); },
         [](FilterRow* r) {
           r[0] = EngineRow(kActive);
           r[0].low = 0;
         },
         {"Jonas Ekdahl", "Ines Sandoval"}},
        {"unique range",
         [&](FilterDialog& d) {
           ChooseField(d, 0, kSerial, info);
           // From the second to the fourth Serial, both included: records 1 to 3.
           d.Controls(0).edit1->setText(QString::number(serial[1]));
           d.Controls(0).edit2->setText(QString::number(serial[3]));
         },
         [&](FilterRow* r) {
           r[0] = EngineRow(kSerial);
           r[0].low = static_cast<int32_t>(serial[1]);
           r[0].high = static_cast<int32_t>(serial[3]);
         },
         {"Jonas Ekdahl", "Mila Horvat", "Tomas Varga"}},
        {"custom date range",
         [&](FilterDialog& d) {
           // Birthdays 1985-03-14, 1990-11-02 and 1982-12-24 fall within the range. The engine row
           // keeps the two limits as day numbers in the first four bytes of text1 and text2.
           ChooseField(d, 0, kBirthday, info);
           d.Controls(0).from->setDate(QDate(1980, 1, 1));
           d.Controls(0).to->setDate(QDate(1990, 12, 31));
         },
         [](FilterRow* r) {
           r[0] = EngineRow(kBirthday);
           PutBytes(r[0].text1, static_cast<uint32_t>(Day(1980, 1, 1)));
           PutBytes(r[0].text2, static_cast<uint32_t>(Day(1990, 12, 31)));
         },
         {"Ada Brenner", "Jonas Ekdahl", "Olek Nowicki"}},
        {"last X days",
         [&](FilterDialog& d) {
           ChooseField(d, 0, kBirthday, info);
           // The preset code goes into low and the count into high. With the clock at 15 June
           // 2026, only Ines Sandoval's birthday (10 June 2026) is within the last 30 days.
           d.Controls(0).dateRange->setCurrentIndex(kLastXDays);
           d.Controls(0).count->setText("30");
         },
         [](FilterRow* r) {
           r[0] = EngineRow(kBirthday);
           r[0].low = kLastXDays;
           r[0].high = 30;
         },
         {"Ines Sandoval"}},
        {"this year to date",
         [&](FilterDialog& d) {
           // Year to date means 1 January to 15 June 2026 on the set clock, and only the 2026
           // birthday falls in it.
           ChooseField(d, 0, kBirthday, info);
           d.Controls(0).dateRange->setCurrentIndex(kThisYearToDate);
         },
         [](FilterRow* r) {
           r[0] = EngineRow(kBirthday);
           r[0].low = kThisYearToDate;
         },
         {"Ines Sandoval"}},
        {"time range",
         [&](FilterDialog& d) {
           ChooseField(d, 0, kCallAt, info);
           // From 9:30 to 13:00, both included: Ada's 9:30 am and Mila's 12:00 pm. Olek's 8:05 am
           // is just outside.
           d.Controls(0).timeFrom->setTime(QTime(9, 30));
           d.Controls(0).timeTo->setTime(QTime(13, 0));
         },
         [&](FilterRow* r) {
           r[0] = EngineRow(kCallAt);
           std::memcpy(r[0].text1, nine30, 4);
           std::memcpy(r[0].text2, one, 4);
         },
         {"Ada Brenner", "Mila Horvat"}},
        {"NOT",
         [&](FilterDialog& d) {
           ChooseField(d, 0, kName, info);
           d.Controls(0).edit1->setText("a");
           // Flag 0x01 negates the row. Every name except "Olek Nowicki" holds an "a" in some
           // case.
           d.Controls(0).negate->setChecked(true);
         },
         [](FilterRow* r) {
           r[0] = EngineRow(kName);
           std::strcpy(r[0].text1, "a");
           r[0].flags = 0x01;
         },
         {"Olek Nowicki"}},
        {"OR between rows 1 and 3",
         [&](FilterDialog& d) {
           // Rows 0 and 2 are used and row 1 stays off, so the OR join belongs to row 2. Flag 0x02
           // joins a row to the rows before it with OR. Visits 20–99 gives Mila (27), and "club"
           // matches "Club treasurer" of Tomas regardless of case.
           ChooseField(d, 0, kVisits, info);
           d.Controls(0).edit1->setText("20");
           d.Controls(0).edit2->setText("99");
           ChooseField(d, 2, kNotes, info);
           d.Controls(2).edit1->setText("club");
           d.SetJoinOr(2, true);
         },
         [](FilterRow* r) {
           r[0] = EngineRow(kVisits);
           r[0].low = 20;
           r[0].high = 99;
           r[2] = EngineRow(kNotes);
           std::strcpy(r[2].text1, "club");
           r[2].flags = 0x02;
         },
         {"Mila Horvat", "Tomas Varga"}},
        {"(A OR B) AND C",
         [&](FilterDialog& d) {
           // Group 0x01 opens a bracket on row 0 and 0x02 closes it on row 1. The close box shows
           // on row 1 only because row 0 has its open box checked. A (18:00–21:00) matches Jonas
           // and Tomas, B (Visits 20–30) matches Mila, and C (Active) leaves out Jonas.
           ChooseField(d, 0, kCallAt, info);
           d.Controls(0).open->setChecked(true);
           d.Controls(0).timeFrom->setTime(QTime(18, 0));
           d.Controls(0).timeTo->setTime(QTime(21, 0));
           ChooseField(d, 1, kVisits, info);
           d.Controls(1).edit1->setText("20");
           d.Controls(1).edit2->setText("30");
           d.SetJoinOr(1, true);
           QVERIFY(d.Controls(1).close->isVisibleTo(&d));
           d.Controls(1).close->setChecked(true);
           ChooseField(d, 2, kActive, info);
           d.Controls(2).check->setChecked(true);
         },
         [&](FilterRow* r) {
           r[0] = EngineRow(kCallAt);
           r[0].group = 0x01;
           std::memcpy(r[0].text1, six30, 4);
           std::memcpy(r[0].text2, nine, 4);
           r[1] = EngineRow(kVisits);
           r[1].low = 20;
           r[1].high = 30;
           r[1].flags = 0x02;
           r[1].group = 0x02;
           r[2] = EngineRow(kActive);
           r[2].low = 1;
         },
         {"Mila Horvat", "Tomas Varga"}},
    };
    for (const Case& c : cases) {
      // Rows are cleared before each pass, so each case starts from no rows, whichever case ran
      // before.
      EditLayout(db, [&](auto& layout) { ClearRows(layout.filterRows); });
      FilterDialog d(*app_);
      d.InitDialog();
      c.set(d);
      // Done stores the rows, and Result 1 shows that the dialog took them.
      d.OnCommand(FilterDialog::kDone);
      QVERIFY2(d.Result() == 1, c.what);
      const QStringList throughDialog = Filtered();
      // The same case written straight into the layout. The filter table rebuilt from these rows
      // must equal the one the dialog produced.
      EditLayout(db, [&](auto& layout) {
        ClearRows(layout.filterRows);
        c.rows(layout.filterRows);
      });
      const QStringList direct = Filtered();
      QVERIFY2(throughDialog == direct, qPrintable(QString(c.what) + ": " + throughDialog.join(",") + " / " + direct.join(",")));
      QVERIFY2(direct == c.expected, qPrintable(QString(c.what) + ": " + direct.join(",")));
    }
  }

  void reopeningShowsWhatWasStored() {
    Open(Docs() / "Contacts.pdb");
    const DbInfoRecord& info = Db()->GetInfo();
    {
      FilterDialog d(*app_);
      d.InitDialog();
      ChooseField(d, 0, kName, info);
      // Fifty characters are typed, and the stored text below keeps 39: text1 is 40 bytes,
      // including its terminator.
      d.Controls(0).edit1->setText(QString(50, 'x'));
      d.Controls(0).open->setChecked(true);
      ChooseField(d, 1, kBalance, info);
      d.Controls(1).edit1->setText("1.5");
      d.Controls(1).edit2->setText("2.25");
      d.SetJoinOr(1, true);
      d.Controls(1).close->setChecked(true);
      ChooseField(d, 2, kBirthday, info);
      d.Controls(2).dateRange->setCurrentIndex(kLastXMonths);
      // 2160 is the largest month count kept, as limitsDefaultsAndCounts shows.
      d.Controls(2).count->setText("2160");
      d.Controls(2).negate->setChecked(true);
      ChooseField(d, 3, kCallAt, info);
      // Only the start time is set, so the reopened row shows the default end, 23:59:59.
      d.Controls(3).timeFrom->setTime(QTime(7, 5, 9));
      ChooseField(d, 4, kBirthday, info);
      d.Controls(4).from->setDate(QDate(1999, 2, 3));
      d.Controls(4).to->setDate(QDate(2000, 4, 5));
      // Done stores the rows in record 0 on closing; the block then ends the dialog's life.
      d.OnCommand(FilterDialog::kDone);
    }
    const FilterRow* rows = info.filterRows;
    QCOMPARE(std::string(rows[0].text1), std::string(39, 'x'));  // 39 characters kept
    QCOMPARE(int(rows[1].flags), 0x02);
    // Row 2's join is off, so only the NOT flag is set.
    QCOMPARE(int(rows[2].flags), 0x01);  // NOT, AND with the rows before
    QCOMPARE(int(rows[2].low), int(kLastXMonths));
    QCOMPARE(int(rows[2].high), 2160);
    QCOMPARE(int(rows[0].group), 0x01);
    QCOMPARE(int(rows[1].group), 0x02);
    // A new dialog reads the stored rows back, so each control should show what was entered,
    // trimmed to the stored limits.
    FilterDialog again(*app_);
    again.InitDialog();
    QCOMPARE(again.Controls(0).enabled->isChecked(), true);
    QCOMPARE(again.Controls(0).edit1->text(), QString(39, 'x'));
    QCOMPARE(again.Controls(0).open->isChecked(), true);
    QCOMPARE(again.Controls(1).field->currentText(), QString("Balance"));
    QCOMPARE(again.Controls(1).edit1->text(), QString("1.5"));
    QCOMPARE(again.Controls(1).edit2->text(), QString("2.25"));
    QCOMPARE(again.JoinIsOr(1), true);
    QCOMPARE(again.JoinIsOr(2), false);
    QCOMPARE(again.Controls(1).close->isChecked(), true);
    QCOMPARE(again.Controls(2).negate->isChecked(), true);
    QCOMPARE(again.Controls(2).dateRange->currentIndex(), int(kLastXMonths));
    QCOMPARE(again.Controls(2).count->text(), QString("2160"));
    // For a count preset, the count edit shows and the date pickers do not.
    QVERIFY(again.Controls(2).count->isVisibleTo(&again));
    QVERIFY(!again.Controls(2).from->isVisibleTo(&again));
    QCOMPARE(again.Controls(3).timeFrom->time(), QTime(7, 5, 9));
    QCOMPARE(again.Controls(3).timeTo->time(), QTime(23, 59, 59));
    QCOMPARE(again.Controls(4).from->date(), QDate(1999, 2, 3));
    QCOMPARE(again.Controls(4).to->date(), QDate(2000, 4, 5));
    // Row 4 uses the custom range, the only preset that enables the date pickers.
    QVERIFY(again.Controls(4).from->isEnabled());
    QVERIFY(!again.Controls(5).enabled->isChecked());
    again.OnCommand(FilterDialog::kCancel);
    // Result 2 is what Cancel gives; Done gives 1.
    QCOMPARE(again.Result(), 2);
  }

  void limitsDefaultsAndCounts() {
    Open(Docs() / "Contacts.pdb");
    const DbInfoRecord& info = Db()->GetInfo();
    FilterDialog d(*app_);
    d.InitDialog();
    FilterDialog::Row& c = d.Controls(0);
    ChooseField(d, 0, kName, info);
    // Text edits take at most 39 characters, what text1 can hold. A text row has a "Must Contain"
    // label and a single edit.
    QCOMPARE(c.edit1->maxLength(), 39);
    QVERIFY(c.mustContain->isVisibleTo(&d));
    QVERIFY(!c.edit2->isVisibleTo(&d));
    struct Numbers {
      int field;
      const char *low, *high;
      int length;
    };
    // Each numeric type gets its own default limits and edit length. Balance allows 16 characters,
    // enough for "99999.9999" and a sign.
    for (const Numbers& n : {Numbers{kVisits, "0", "65535", 11}, Numbers{kSerial, "0", "200000", 11},
                             Numbers{kBalance, "0.0", "99999.9999", 16}}) {
      ChooseField(d, 0, n.field, info);
      QCOMPARE(c.edit1->text(), QString(n.low));
      QCOMPARE(c.edit2->text(), QString(n.high));
      QCOMPARE(c.edit1->maxLength(), n.length);
      QCOMPARE(c.edit2->maxLength(), n.length);
      QVERIFY(c.lowerLabel->isVisibleTo(&d) && c.upperLabel->isVisibleTo(&d));
    }
    // Integer edits take digits and a sign only; the Unique ones any characters.
    ChooseField(d, 0, kVisits, info);
    // The keys are added after the existing "0", and the Integer edit keeps neither of them. The
    // Unique edit keeps "7a" as typed.
    QTest::keyClicks(c.edit1, "x-");
    QCOMPARE(c.edit1->text(), QString("0"));
    ChooseField(d, 0, kSerial, info);
    c.edit1->clear();
    QTest::keyClicks(c.edit1, "7a");
    QCOMPARE(c.edit1->text(), QString("7a"));
    // From a Date field to an Integer field: the Integer limits.
    ChooseField(d, 0, kBirthday, info);
    QCOMPARE(c.from->date(), QDate(1904, 1, 1));
    QCOMPARE(c.to->date(), QDate(2031, 12, 31));
    QCOMPARE(c.from->minimumDate(), QDate(1904, 1, 1));
    QCOMPARE(c.to->maximumDate(), QDate(2031, 12, 31));
    ChooseField(d, 0, kVisits, info);
    QCOMPARE(c.edit1->text(), QString("0"));
    QCOMPARE(c.edit2->text(), QString("65535"));
    ChooseField(d, 0, kCallAt, info);
    QCOMPARE(c.timeFrom->time(), QTime(0, 0, 0));
    QCOMPARE(c.timeTo->time(), QTime(23, 59, 59));
    ChooseField(d, 0, kGroup, info);
    // A pop-up row starts with no value chosen, under its "Value Must Be" label.
    QCOMPARE(c.popup->text(), QString("No Value"));
    QVERIFY(c.valueMustBe->isVisibleTo(&d));

    // The presets: which controls show, and the counts kept.
    ChooseField(d, 0, kBirthday, info);
    // The count edit takes at most five digits, the width of the largest count kept (65700).
    QCOMPARE(c.count->maxLength(), 5);
    struct Preset {
      int code;
      bool pickers, count;
      const char* lastNext;
      const char* unit;
    };
    // Codes 0 and 4 show the date pickers, but only code 0 enables them. Codes 11 and 22 show
    // neither pickers nor a count. The count presets show one "Last" or "Next" label and one unit
    // label, checked here by joining the texts of the visible labels.
    for (const Preset& p : {Preset{0, true, false, "", ""}, Preset{4, true, false, "", ""},
                            Preset{11, false, false, "", ""}, Preset{22, false, false, "", ""},
                            Preset{16, false, true, "Last", "Days"}, Preset{20, false, true, "Next", "Months"},
                            Preset{21, false, true, "Next", "Years"}}) {
      c.dateRange->setCurrentIndex(p.code);
      QCOMPARE(c.from->isVisibleTo(&d), p.pickers);
      QCOMPARE(c.to->isVisibleTo(&d), p.pickers);
      QCOMPARE(c.from->isEnabled(), p.code == 0);
      QCOMPARE(c.count->isVisibleTo(&d), p.count);
      QString shown;
      for (QLabel* l : {c.last, c.next, c.units[0], c.units[1], c.units[2]})
        if (l->isVisibleTo(&d)) shown += l->text();
      QCOMPARE(shown, QString(p.lastNext) + p.unit);
    }
    // The pickers show the range the preset stands for, taken from the clock's year 2026.
    c.dateRange->setCurrentIndex(kLastYear);
    QCOMPARE(c.from->date(), QDate(2025, 1, 1));
    QCOMPARE(c.to->date(), QDate(2025, 12, 31));
    struct Count {
      int code;
      const char* x;
      int stored;
    };
    // Each count preset has a largest count it keeps: 2160 months, 65700 days or 180 years. One
    // more is stored as 0. Last Week takes no count, so 5 is stored as 0 too. low always keeps the
    // preset code.
    for (const Count& n : {Count{kLastXMonths, "2161", 0}, Count{kLastXMonths, "2160", 2160},
                           Count{kNextXDays, "65700", 65700}, Count{kNextXDays, "65701", 0},
                           Count{kLastXYears, "181", 0}, Count{kNextXYears, "180", 180}, Count{kLastWeek, "5", 0}}) {
      // A new dialog for each count, so every Done starts from the same rows.
      FilterDialog e(*app_);
      e.InitDialog();
      ChooseField(e, 0, kBirthday, info);
      e.Controls(0).dateRange->setCurrentIndex(n.code);
      e.Controls(0).count->setText(n.x);
      e.OnCommand(FilterDialog::kDone);
      QCOMPARE(int(info.filterRows[0].low), n.code);
      QCOMPARE(int(info.filterRows[0].high), n.stored);
    }
  }

  void rowVisibilityFollowsTheBoxes() {
    // The rule alone, then the controls.
    FilterRowMarks marks;
    // Only row 2 is on, and nothing enabled comes before it, so no join is offered.
    marks.enabled = {false, false, true, false, false, false};
    FilterRowVisibility v = ComputeRowVisibility(marks);
    for (int k = 0; k < kFilterRowCount; ++k) QVERIFY(!v.joinShown[k]);
    // With row 0 on, row 2 is the next enabled row and gets the join. Row 1 is off and gets none.
    marks.enabled[0] = true;
    v = ComputeRowVisibility(marks);
    QVERIFY(v.joinShown[2]);
    QVERIFY(!v.joinShown[1]);
    QVERIFY(!v.closeShown[0] && !v.closeShown[2]);
    // An open bracket on row 0 lets row 0 itself and row 2 offer a close.
    marks.open[0] = true;
    v = ComputeRowVisibility(marks);
    QVERIFY(v.closeShown[0] && v.closeShown[2]);
    marks.close[0] = true;  // closed at once: row 3 has nothing left to close
    v = ComputeRowVisibility(marks);
    QVERIFY(v.closeShown[0] && !v.closeShown[2]);

    Open(Docs() / "Contacts.pdb");
    FilterDialog d(*app_);
    d.InitDialog();
    auto shown = [&d](QWidget* w) { return w->isVisibleTo(&d); };
    // An off row shows only its enable box.
    QVERIFY(shown(d.Controls(0).enabled));
    QVERIFY(!shown(d.Controls(0).field) && !shown(d.Controls(0).negate) && !shown(d.Controls(0).open));
    QVERIFY(!shown(d.Controls(0).edit1));
    // Switching on row 2 alone shows its field, negate, open and value controls, but no join and
    // no close, since no earlier row is on.
    d.Controls(2).enabled->setChecked(true);
    for (int k = 1; k < kFilterRowCount; ++k) QVERIFY(!shown(d.JoinLine(k)));
    QVERIFY(shown(d.Controls(2).field) && shown(d.Controls(2).negate) && shown(d.Controls(2).open));
    QVERIFY(shown(d.Controls(2).edit1));  // Name: "Must Contain"
    QVERIFY(!shown(d.Controls(2).close));
    d.Controls(0).enabled->setChecked(true);
    QVERIFY(shown(d.JoinLine(2)));
    QVERIFY(!shown(d.JoinLine(1)));
    // Unchecking open takes the close boxes away again on both rows.
    d.Controls(0).open->setChecked(true);
    QVERIFY(shown(d.Controls(0).close) && shown(d.Controls(2).close));
    d.Controls(0).open->setChecked(false);
    QVERIFY(!shown(d.Controls(0).close) && !shown(d.Controls(2).close));
  }

  void switchingARowKeepsOrResetsItsValues() {
    Open(Docs() / "Contacts.pdb");
    CorvalinPDB* db = Db();
    EditLayout(db, [&](auto& layout) { ClearRows(layout.filterRows); });
    // Row 1 holds Visits 4–9 but is switched off, so the dialog must bring back its field and
    // values when it is switched on.
    db->Layout().SetFilterRow(1, EngineRow(kVisits));
    db->Layout().EnableFilterRow(1, 0);  // off, with its values
    EditLayout(db, [&](auto& layout) {
      layout.filterRows[1].low = 4;
      layout.filterRows[1].high = 9;
    });
    FilterDialog d(*app_);
    d.InitDialog();
    d.Controls(1).enabled->setChecked(true);
    QCOMPARE(d.Controls(1).field->currentText(), QString("Visits"));
    QCOMPARE(d.Controls(1).edit1->text(), QString("4"));
    QCOMPARE(d.Controls(1).edit2->text(), QString("9"));
    // Off, another field in the list, on again: the defaults of that field.
    d.Controls(1).enabled->setChecked(false);
    d.Controls(1).field->setCurrentIndex(FilterableFieldPosition(db->GetInfo(), kSerial));
    d.Controls(1).enabled->setChecked(true);
    QCOMPARE(d.Controls(1).edit2->text(), QString("200000"));
  }

  void disableCancelAndInactivity() {
    Open(Docs() / "Contacts.pdb");
    CorvalinPDB* db = Db();
    EditLayout(db, [&](auto& layout) { ClearRows(layout.filterRows); });
    // Rows 0 (Visits 10–20) and 3 (Name contains "ada") are joined by AND, which leaves Ada
    // Brenner with 12 visits.
    db->Layout().SetFilterRow(0, EngineRow(kVisits));
    EditLayout(db, [&](auto& layout) {
      layout.filterRows[0].low = 10;
      layout.filterRows[0].high = 20;
    });
    db->Layout().SetFilterRow(3, EngineRow(kName));
    EditLayout(db, [&](auto& layout) { std::strcpy(layout.filterRows[3].text1, "ada"); });
    QCOMPARE(Filtered(), QStringList{"Ada Brenner"});
    // Cancel and Back leave the rows.
    {
      FilterDialog d(*app_);
      d.InitDialog();
      // Both dialogs uncheck row 0 before leaving. The stored row is still on afterwards, so
      // neither Cancel nor Back wrote anything.
      d.Controls(0).enabled->setChecked(false);
      d.OnCommand(FilterDialog::kCancel);
      QCOMPARE(d.Result(), 2);
      FilterDialog back(*app_);
      back.InitDialog();
      back.Controls(0).enabled->setChecked(false);
      back.OnBack();
      QCOMPARE(back.Result(), 2);
      QCOMPARE(db->GetInfo().filterRows[0].enabled, 1);
    }
    // The inactivity close applies first.
    {
      // The period value is passed as it stands. Fire runs the dialog's inactivity close, whose
      // result is 10. The edited upper limit is stored even so, as Done would store it.
      app_->Prefs().autoCloseOn = 1;
      app_->Prefs().autoClosePeriod = 60000;
      FilterDialog d(*app_);
      d.InitDialog();
      d.Controls(0).edit2->setText("30");
      QVERIFY(services_->Fire(&d, 10));
      QCOMPARE(d.Result(), 10);
      QCOMPARE(db->GetInfo().filterRows[0].high, 30);
      app_->Prefs().autoCloseOn = 0;
    }
    // Disable: every row off, fields and values kept.
    db->SetModified(0);
    FilterDialog d(*app_);
    d.InitDialog();
    d.OnCommand(FilterDialog::kDisable);
    QCOMPARE(d.Result(), 1);
    QVERIFY(db->IsModified());
    // Every row is switched off, but field, limits and text are kept. With no row on, the filter
    // table holds all six records.
    for (int r = 0; r < kFilterRowCount; ++r) QCOMPARE(db->GetInfo().filterRows[r].enabled, 0);
    QCOMPARE(db->GetInfo().filterRows[0].field, int(kVisits));
    QCOMPARE(db->GetInfo().filterRows[0].low, 10);
    QCOMPARE(db->GetInfo().filterRows[0].high, 30);
    QCOMPARE(std::string(db->GetInfo().filterRows[3].text1), std::string("ada"));
    QCOMPARE(Filtered().size(), 6);
  }

  void rowsGoToTheDatabaseAndViews() {
    Open(Docs() / "Contacts.pdb");
    CorvalinPDB* db = Db();
    const DbInfoRecord& info = db->GetInfo();
    EditLayout(db, [&](auto& layout) {
      // Two views are set up so that the rows can be checked in the view that gets them and in the
      // one that does not.
      layout.viewCount = 2;
      std::strcpy(layout.views[0].name, "Default View");
      std::strcpy(layout.views[1].name, "Second");
    });
    auto setVisits = [&](int low) {
      FilterDialog d(*app_);
      d.InitDialog();
      ChooseField(d, 0, kVisits, info);
      d.Controls(0).edit1->setText(QString::number(low));
      d.OnCommand(FilterDialog::kDone);
    };
    // No current view: record 0 only.
    EditLayout(db, [&](auto& layout) { layout.currentView = 255; });
    app_->State().EditingViewSettings = 0;
    setVisits(3);
    QCOMPARE(info.filterRows[0].low, 3);
    QCOMPARE(info.views[0].filterRows[0].enabled, 0);
    QCOMPARE(info.views[1].filterRows[0].enabled, 0);
    // A current view: record 0 and that view.
    EditLayout(db, [&](auto& layout) { layout.currentView = 1; });
    setVisits(4);
    QCOMPARE(info.filterRows[0].low, 4);
    QCOMPARE(info.views[1].filterRows[0].low, 4);
    QCOMPARE(info.views[0].filterRows[0].enabled, 0);
    QCOMPARE(app_->State().EditedViewIndex, 1);
    // Editing a view's settings: that view only, and the dialog opens on its rows.
    app_->State().EditingViewSettings = 1;
    app_->State().EditedViewIndex = 0;
    setVisits(5);
    QCOMPARE(info.views[0].filterRows[0].low, 5);
    QCOMPARE(info.filterRows[0].low, 4);
    QCOMPARE(info.views[1].filterRows[0].low, 4);
    FilterDialog d(*app_);
    d.InitDialog();
    QCOMPARE(d.Controls(0).edit1->text(), QString("5"));
  }

  void padScrollsTheTallDialog() {
    Open(Docs() / "Contacts.pdb");
    // The dialog is placed below a 20-pixel strip of a 240×320 screen, and the window must be
    // active for the focus checks below.
    PhoneScreen phone(QSize(240, 320));
    FilterDialog d(*app_);
    phone.show();
    phone.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&phone));
    // Shown the way the program shows it, without its event loop.
    d.setParent(&phone);
    d.setGeometry(0, 20, 240, 300);
    d.InitDialog();
    // Six Birthday rows make the form taller than its 300-pixel area, so its scroll bar has a
    // range.
    for (int r = 0; r < kFilterRowCount; ++r) ChooseField(d, r, kBirthday, Db()->GetInfo());
    d.show();
    QApplication::processEvents();
    QScrollBar* bar = d.Scroll()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);  // taller than the screen
    QCOMPARE(bar->value(), 0);
    // A control of the last row: the form scrolls to its end.
    auto inSight = [&d](QWidget* w) {
      const QRect at(w->mapTo(d.Scroll()->viewport(), QPoint(0, 0)), w->size());
      return d.Scroll()->viewport()->rect().contains(at.center());
    };
    QVERIFY(!inSight(d.Controls(5).to));
    // ShowControl scrolls the form until the control is in sight. For the last row that is past
    // half the scroll range.
    d.ShowControl(d.Controls(5).to);
    QApplication::processEvents();
    QVERIFY(inSight(d.Controls(5).to));
    QVERIFY(bar->value() > bar->maximum() / 2);
    // The focus moves and the form follows.
    bar->setValue(0);
    // Moving focus scrolls the form to the focused control. Focus on row 0 takes it back to the
    // top.
    d.Controls(5).negate->setFocus();
    QApplication::processEvents();
    QVERIFY(inSight(d.Controls(5).negate));
    QVERIFY(bar->value() > 0);
    d.Controls(0).open->setFocus();
    QApplication::processEvents();
    QCOMPARE(bar->value(), 0);
    // Down from the open box goes to the enable box, and Left from there comes back.
    QTest::keyClick(d.Controls(0).open, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.Controls(0).enabled));
    QTest::keyClick(d.Controls(0).enabled, Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.Controls(0).open));
    // Left and Right step a spin list.
    QTest::keyClick(d.Controls(0).dateRange, Qt::Key_Right);
    QCOMPARE(d.Controls(0).dateRange->currentIndex(), 1);
    // The action key in a value edit opens the text editor on its text.
    ChooseField(d, 1, kName, Db()->GetInfo());
    d.Controls(1).edit1->setText("ab");
    d.Controls(1).edit1->setFocus();
    // Handler for the text editor that the action key opens. It must get the edit's text, and
    // command 40028 returns its new text to the edit.
    services_->Queue(140, [](HandheldDialog& t) {
      auto& editor = static_cast<TextEditDialog&>(t);
      QCOMPARE(editor.Edit()->toPlainText(), QString("ab"));
      editor.Edit()->setPlainText("abc def");
      t.OnCommand(40028);
    });
    QTest::keyClick(d.Controls(1).edit1, Qt::Key_Return);
    QCOMPARE(d.Controls(1).edit1->text(), QString("abc def"));
    // Rows of every kind of value line (their labels differ in width) start their controls at one place.
    const int kinds[kFilterRowCount] = {kName, kVisits, kActive, kGroup, kBirthday, kCallAt};
    for (int r = 0; r < kFilterRowCount; ++r) ChooseField(d, r, kinds[r], Db()->GetInfo());
    QApplication::processEvents();
    for (int r = 1; r < kFilterRowCount; ++r) {
      QCOMPARE(d.Controls(r).field->mapTo(&d, QPoint(0, 0)).x(), d.Controls(0).field->mapTo(&d, QPoint(0, 0)).x());
      QCOMPARE(d.Controls(r).field->width(), d.Controls(0).field->width());
    }
  }

  // ---- Views ----

  void editViewsCreatesCopiesRenamesAndDeletes() {
    Open(Docs() / "Contacts.pdb");
    CorvalinPDB* db = Db();
    const DbInfoRecord& info = db->GetInfo();
    // The layout gets a filter row, a sort key and a hidden Notes column, so the check below can
    // see that a new view copies all three.
    EditLayout(db, [&](auto& layout) {
      layout.viewCount = 1;
      layout.views[0] = ViewDefinition();
      std::strcpy(layout.views[0].name, "Default View");
      layout.filterRows[0] = EngineRow(kVisits);
      layout.filterRows[0].low = 10;
      layout.sortKeys[0] = {kVisits, 0};
      layout.fields[kNotes].width = 0;
    });
    EditViewsDialog d(*app_);
    d.InitDialog();
    QCOMPARE(d.List()->count(), 1);
    // New: "New View" from the current layout, then Edit View renames it.
    services_->Queue(121, [](HandheldDialog& e) {
      auto& edit = static_cast<EditViewDialog&>(e);
      QCOMPARE(edit.NameEdit()->text(), QString("New View"));
      QCOMPARE(edit.ActionList()->currentText(), QString("Adjust View"));
      QVERIFY(!edit.DatabaseList()->isVisibleTo(&edit));
      edit.NameEdit()->setText("Busy");
      e.OnCommand(EditViewDialog::kDone);
    });
    d.OnCommand(EditViewsDialog::kNew);
    QCOMPARE(info.viewCount, 2u);
    QCOMPARE(QString(info.views[1].name), QString("Busy"));
    QCOMPARE(info.views[1].filterRows[0].low, 10);
    QCOMPARE(int(info.views[1].sortKeys[0].field), int(kVisits));
    // Column widths come from the field widths set in MakeContacts (Name 80) and from the layout
    // (Notes 0).
    QCOMPARE(info.views[1].columns[kName].width, 80);
    QCOMPARE(info.views[1].columns[kNotes].width, 0);
    QCOMPARE(info.views[1].viewWord, 0u);
    QCOMPARE(d.List()->count(), 2);
    QVERIFY(db->IsModified());
    // A cancelled new view stays as made.
    services_->Queue(121, [](HandheldDialog& e) { e.OnCommand(EditViewDialog::kCancel); });
    d.OnCommand(EditViewsDialog::kNew);
    QCOMPARE(info.viewCount, 3u);
    QCOMPARE(QString(info.views[2].name), QString("New View"));
    // Copy of "Busy" renamed to a name taken: refused with the message, then renamed.
    d.List()->setCurrentRow(1);
    // A name used by another view is refused with a message, and an empty name is refused too.
    // Neither ends the dialog, so the handler can try again until "Busy copy" is taken.
    services_->Queue(121, [this](HandheldDialog& e) {
      auto& edit = static_cast<EditViewDialog&>(e);
      QCOMPARE(edit.NameEdit()->text(), QString("Busy"));
      edit.NameEdit()->setText("New View");  // a later view's name
      e.OnCommand(EditViewDialog::kDone);
      QVERIFY(!e.Ended());
      QCOMPARE(services_->messages.back(), QString("Message|The view with the same name already exists in the list"));
      edit.NameEdit()->clear();
      e.OnCommand(EditViewDialog::kDone);
      QVERIFY(!e.Ended());
      edit.NameEdit()->setText("Busy copy");
      e.OnCommand(EditViewDialog::kDone);
    });
    d.OnCommand(EditViewsDialog::kCopy);
    QCOMPARE(info.viewCount, 4u);
    QCOMPARE(QString(info.views[3].name), QString("Busy copy"));
    QCOMPARE(info.views[3].filterRows[0].low, 10);
    // Edit renames in place; keeping its own name is no duplicate.
    d.List()->setCurrentRow(2);
    // The view keeps its own name, which is not counted as a duplicate; the live update choice at
    // index 0 is stored as 0.
    services_->Queue(121, [](HandheldDialog& e) {
      static_cast<EditViewDialog&>(e).LiveUpdateList()->setCurrentIndex(0);
      e.OnCommand(EditViewDialog::kDone);
    });
    d.OnCommand(EditViewsDialog::kEdit);
    QCOMPARE(QString(info.views[2].name), QString("New View"));
    QCOMPARE(int(info.views[2].liveUpdate), 0);
    // "Default View" is not deleted; deleting view 0 of 3 moves the others up.
    d.List()->setCurrentRow(0);
    d.OnCommand(EditViewsDialog::kDelete);
    QCOMPARE(info.viewCount, 4u);
    // The views are changed behind the dialog: view 0 is renamed and the count cut to 3.
    // FillViewList refreshes the list before the deletes.
    EditLayout(db, [&](auto& layout) {
      std::strcpy(layout.views[0].name, "First");
      layout.viewCount = 3;
      layout.currentView = 2;
    });
    d.FillViewList();
    d.List()->setCurrentRow(0);
    // Delete asks, naming the view, with No the answer of the keys; No keeps it.
    services_->answers = {false};
    d.OnCommand(EditViewsDialog::kDelete);
    QCOMPARE(services_->questions.back(),
             QString("Delete View|Delete the view \"First\"?  Its columns, sort and filter are removed with it."));
    QVERIFY(services_->defaults.back() == QuestionDefault::No);
    QCOMPARE(info.viewCount, 3u);
    services_->answers = {true};
    // Deleting view 0 moves the others up one place. currentView drops from 2 to 1, so it still
    // names the same view.
    d.OnCommand(EditViewsDialog::kDelete);
    QCOMPARE(info.viewCount, 2u);
    QCOMPARE(QString(info.views[0].name), QString("Busy"));
    QCOMPARE(QString(info.views[1].name), QString("New View"));
    QCOMPARE(int(info.currentView), 1);  // still the same view
    QCOMPARE(d.List()->count(), 2);
    QCOMPARE(d.List()->item(0)->text(), QString("Busy"));
    // Command 2 closes the list with Result 2.
    d.OnCommand(2);
    QCOMPARE(d.Result(), 2);
  }

  void twentyViewsAtMost() {
    Open(Docs() / "Contacts.pdb");
    const DbInfoRecord& info = Db()->GetInfo();
    EditLayout(Db(), [&](auto& layout) {
      // Twenty views is the most a database may have, so New refuses with a message and leaves the
      // count as it is.
      layout.viewCount = 20;
      for (int v = 0; v < 20; ++v) std::snprintf(layout.views[v].name, sizeof layout.views[v].name, "View %d", v);
    });
    EditViewsDialog d(*app_);
    d.InitDialog();
    d.OnCommand(EditViewsDialog::kNew);
    QCOMPARE(info.viewCount, 20u);
    QCOMPARE(services_->messages.back(),
             QString("New View|Sorry, you have reached the maximum number of Views for this database."));
    const size_t said = services_->messages.size();
    // Copy at the limit shows no message and opens no dialog: runs stays empty.
    d.OnCommand(EditViewsDialog::kCopy);  // silently nothing
    QCOMPARE(info.viewCount, 20u);
    QCOMPARE(services_->messages.size(), said);
    QVERIFY(services_->runs.empty());
  }

  void editViewSwitchesDatabasesAndOpensItsDialogs() {
    // A second database gives the jump list a second entry and a name to pick.
    MakeContacts(Docs() / "Other.pdb", "Other Contacts");
    Open(Docs() / "Contacts.pdb");
    const DbInfoRecord& info = Db()->GetInfo();
    EditLayout(Db(), [&](auto& layout) {
      layout.viewCount = 1;
      std::strcpy(layout.views[0].name, "Jump");
    });
    app_->State().EditedViewIndex = 0;
    EditViewDialog d(*app_);
    d.InitDialog();
    QCOMPARE(d.DatabaseList()->count(), 2);
    // Action 1 makes the view jump to another database: the database list and its label show, live
    // update hides, and Filter is disabled.
    d.ActionList()->setCurrentIndex(1);
    QVERIFY(d.DatabaseList()->isVisibleTo(&d) && d.DatabaseLabel()->isVisibleTo(&d));
    QVERIFY(!d.LiveUpdateList()->isVisibleTo(&d));
    // The menu updates its entries when it is about to show, so the signal is emitted before any
    // isEnabled check.
    emit d.Bar()->RightMenu()->aboutToShow();
    QVERIFY(!FindMenuCommand(d.Bar()->RightMenu(), EditViewDialog::kFilter)->isEnabled());
    d.DatabaseList()->setCurrentIndex(d.DatabaseList()->findText("Other Contacts"));
    // Done stores the action and the chosen database's name in view 0.
    d.OnCommand(EditViewDialog::kDone);
    QCOMPARE(d.Result(), 1);
    QCOMPARE(int(info.views[0].viewAction), 1);
    QCOMPARE(QString(info.views[0].jumpDatabase), QString("Other Contacts"));
    // Reopened: the target is selected; a target no longer found is not.
    EditViewDialog again(*app_);
    again.InitDialog();
    QCOMPARE(again.DatabaseList()->currentText(), QString("Other Contacts"));
    // A stored name that is no longer among the databases is not selected.
    EditLayout(Db(), [&](auto& layout) { std::strcpy(layout.views[0].jumpDatabase, "Gone"); });
    EditViewDialog gone(*app_);
    gone.InitDialog();
    QVERIFY(gone.DatabaseList()->currentText() != QString("Gone"));

    // An adjusting view: Sort and Filter work on the view.
    EditLayout(Db(), [&](auto& layout) {
      layout.views[0].viewAction = 0;
      ClearRows(layout.filterRows);
    });
    EditViewDialog adjust(*app_);
    adjust.InitDialog();
    emit adjust.Bar()->RightMenu()->aboutToShow();
    QVERIFY(FindMenuCommand(adjust.Bar()->RightMenu(), EditViewDialog::kFilter)->isEnabled());
    services_->Queue(113, [&info](HandheldDialog& f) {
      ChooseField(static_cast<FilterDialog&>(f), 0, kActive, info);
      f.OnCommand(FilterDialog::kDone);
    });
    adjust.OnCommand(EditViewDialog::kFilter);
    QCOMPARE(info.views[0].filterRows[0].enabled, 1);
    QCOMPARE(info.views[0].filterRows[0].field, int(kActive));
    QCOMPARE(info.filterRows[0].enabled, 0);
    services_->Queue(114, [](HandheldDialog& s) {
      // Handler for the Sort dialog: it picks the third entry of the first key list and ends with
      // command 1.
      static_cast<SortDialog&>(s).FieldList(0)->setCurrentIndex(2);
      s.OnCommand(1);
    });
    adjust.OnCommand(EditViewDialog::kSort);
    QVERIFY(info.views[0].sortKeys[0].field != 255);
    QCOMPARE(int(info.sortKeys[0].field), 255);
  }

  void fieldsSetupListsUsedFieldsAndReorders() {
    Open(Docs() / "Contacts.pdb");
    CorvalinPDB* db = Db();
    const DbInfoRecord& info = db->GetInfo();
    // Three fields in use.
    EditLayout(db, [&](auto& layout) {
      // Fields 3 to 9 become unused, which leaves Name, Group and Visits. CopyLayoutToView then
      // builds view 0's order and columns from this layout.
      for (int j = 3; j < kUsed; ++j) layout.fields[j].type = kFieldNotUsed;
      layout.viewCount = 1;
      std::strcpy(layout.views[0].name, "Default View");
    });
    CopyLayoutToView(0, *db);
    const ViewDefinition& view = info.views[0];
    // An unused field ahead of a used one in the view's order.
    EditLayout(db, [](auto& layout) { std::swap(layout.views[0].fieldOrder[1], layout.views[0].fieldOrder[5]); });
    app_->State().EditedViewIndex = 0;
    FieldsSetupDialog d(*app_);
    d.InitDialog();
    QCOMPARE(d.FieldList()->count(), 3);
    QCOMPARE(d.FieldList()->item(0)->text(), QString("Name"));
    QCOMPARE(d.FieldList()->item(1)->text(), QString("Visits"));
    QCOMPARE(d.FieldList()->item(2)->text(), QString("Group"));
    QCOMPARE(d.ListViewList()->currentText(), QString("Visible"));
    QCOMPARE(d.WidthEdit()->text(), QString("80"));
    QVERIFY(d.PixelsLabel()->isVisibleTo(&d));
    // Width typed as 12345 keeps 1234; another row stores the shown one first.
    d.WidthEdit()->setText("12345");
    d.RecordViewList()->setCurrentIndex(0);
    d.FieldList()->setCurrentRow(1);
    QCOMPARE(view.columns[kName].width, 1234);
    QCOMPARE(int(view.columns[kName].editorVisible), 0);
    // Not Visible hides the width and stores 0.
    d.ListViewList()->setCurrentIndex(0);
    QVERIFY(!d.WidthEdit()->isVisibleTo(&d));
    d.ExportList()->setCurrentIndex(0);
    // Move Up: Visits before Name, with what it was given.
    d.OnCommand(FieldsSetupDialog::kMoveUp);
    QCOMPARE(d.FieldList()->item(0)->text(), QString("Visits"));
    QCOMPARE(d.FieldList()->currentRow(), 0);
    QCOMPARE(int(view.fieldOrder[0]), int(kVisits));
    QCOMPARE(view.columns[kVisits].width, 0);
    QCOMPARE(int(view.columns[kVisits].exportFlag), 0);
    d.OnCommand(FieldsSetupDialog::kMoveUp);  // the first row stays
    QCOMPARE(int(view.fieldOrder[0]), int(kVisits));
    d.FieldList()->setCurrentRow(1);
    // Moving Name down from row 1 puts it last. ValidateFieldOrder then checks that the reordered
    // view is still valid.
    d.OnCommand(FieldsSetupDialog::kMoveDown);
    QCOMPARE(d.FieldList()->item(2)->text(), QString("Name"));
    QCOMPARE(d.FieldList()->currentRow(), 2);
    QVERIFY(ValidateFieldOrder(view.fieldOrder));
    // Cancel keeps the shown field's edits out; Done stores them.
    d.WidthEdit()->setText("99");
    d.ListViewList()->setCurrentIndex(1);
    d.WidthEdit()->setText("77");
    d.OnCommand(1);
    QCOMPARE(d.Result(), 1);
    QCOMPARE(view.columns[kName].width, 77);
  }

  // The record list opens the dialogs (as the program's composition puts them in); the records shown
  // follow the chosen view.
  void recordListFilterAndViews() {
    QVERIFY(app_->Folders().EnsureRoot(nullptr));
    // The composition sets up how the record list opens its dialogs, and it must outlive the list.
    HandheldComposition root(*app_, QSize(240, 320));
    RecordListDialog list(*app_);
    list.SetPath((Docs() / "Contacts.pdb").string());
    QCOMPARE(list.StartRecordList(), 1);
    QCOMPARE(list.Model()->rowCount(), 6);
    CorvalinPDB* db = Db();
    QVERIFY(FindMenuCommand(list.Bar()->RightMenu(), 40015) != nullptr);
    // Handler for the Filter dialog that menu command 40015 opens. Active checked leaves the four
    // active records.
    services_->Queue(113, [db](HandheldDialog& f) {
      auto& d = static_cast<FilterDialog&>(f);
      ChooseField(d, 0, kActive, db->GetInfo());
      d.Controls(0).check->setChecked(true);
      f.OnCommand(FilterDialog::kDone);
    });
    list.OnCommand(40015);
    QCOMPARE(list.Model()->rowCount(), 4);
    // The Views popup makes "Default View" (the database's layout, with this filter); a new view
    // without the filter and with two columns.
    list.FillViewsMenu();
    QVERIFY(FindMenuCommand(list.ViewsMenu(), 40100)->isEnabled());
    // The handlers are nested: each is queued just before the command that opens its dialog,
    // inside the handler of the dialog that issues it. The new view's filter is disabled, and
    // every field from row 2 on is made Not Visible, which leaves two columns.
    services_->Queue(124, [this](HandheldDialog& e) {
      services_->Queue(121, [this](HandheldDialog& v) {
        static_cast<EditViewDialog&>(v).NameEdit()->setText("All, short");
        services_->Queue(113, [](HandheldDialog& f) { f.OnCommand(FilterDialog::kDisable); });
        v.OnCommand(EditViewDialog::kFilter);
        services_->Queue(122, [](HandheldDialog& s) {
          auto& fields = static_cast<FieldsSetupDialog&>(s);
          for (int row = 2; row < fields.FieldList()->count(); ++row) {
            fields.FieldList()->setCurrentRow(row);
            fields.ListViewList()->setCurrentIndex(0);
          }
          s.OnCommand(1);
        });
        v.OnCommand(EditViewDialog::kFields);
        v.OnCommand(EditViewDialog::kDone);
      });
      e.OnCommand(EditViewsDialog::kNew);
      // Command 2 closes Edit Views; the list then holds "Default View", made from the database's
      // layout with its filter, and the new view.
      e.OnCommand(2);
    });
    list.OnCommand(40100);
    QCOMPARE(db->GetInfo().viewCount, 2u);
    // Adding a view does not switch to it, so the list still shows four records.
    QCOMPARE(list.Model()->rowCount(), 4);  // the current view is not the new one
    list.FillViewsMenu();
    // The views menu entry carries its command in its data, and that command switches the list to
    // the new view: all six records in two columns.
    list.OnCommand(FindMenuCommand(list.ViewsMenu(), 40102)->data().toInt());
    QCOMPARE(list.ViewLabel()->text(), QString("All, short"));
    QCOMPARE(list.Model()->rowCount(), 6);
    QCOMPARE(list.Model()->columnCount(), 2);
    // Command 40101 goes back to "Default View", with its filter (four records) and all its
    // columns.
    list.OnCommand(40101);
    QCOMPARE(list.ViewLabel()->text(), QString("Default View"));
    QCOMPARE(list.Model()->rowCount(), 4);
    QVERIFY(list.Model()->columnCount() > 2);
  }
};

// Registers the test class under this name; the included moc file holds the generated code for the
// Q_OBJECT class declared in this file.
CORVALIN_QTEST_SET(HandheldFilterTest, "handheld_filter_test")
#include "handheld_filter_test.moc"
