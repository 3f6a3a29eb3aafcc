// The filter editor: conditions of every field type stored into the database's filter rows, saved,
// read back and shown again; the relative date presets; Not, parentheses and AND/OR with the caption;
// Disable Filters; the popup value menu; and the database window filtering its list after OK.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "database_files.h"
#include "dates.h"
#include "db_list_view.h"
#include "filters_form.h"
#include "identity.h"
#include "main_window.h"
#include "sample_database.h"
#include "scripted_services.h"
#include "stub_neighbours.h"
#include "layout_fixtures.h"

using namespace corvalin;

namespace {

// Fields of the test database, one per kind of condition.
enum TestField {
  // Each enumerator is used both as the field's index when the database is built and as the index
  // chosen in a row's field list (see Pick). The check after storing expects the stored field to
  // equal that index, so the order here has to follow the database's field order.
  kName,        // Text
  kCount,       // Integer
  kPrice,       // Float
  kColour,      // Pop-Up, items at levels 0, 1, 1, 0: Warm > (Red, Orange), Blue
  kDone,        // Check-Box
  kSerial,      // Unique
  kDue,         // Date
  kAt,          // Time
  kMemo,        // Note
  kTotal,       // Calculated, integer result
  kWhen,        // Calculated, date result
  kPick,        // Conditional
  kPhoto,       // Image
  kTag,         // Text whose popups append, items Red, Blue
  kFieldsMade
};

// Chooses menu items by their captions, a path through the submenus; remembers the menu's shape.
class ChoosingMenus : public PopupMenuService {
 public:
  // Counts each call and records the menu's shape before choosing anything. It then follows
  // `choose` one caption per level and steps into a submenu whenever the matched action has one.
  // For example, {"Warm", "Orange"} finds Warm, descends into its submenu and returns the Orange
  // action. {"Warm"} alone returns the parent action itself. An empty list, or any caption that is
  // not found, returns nullptr, as a dismissed menu would.
  QAction* Exec(QMenu& menu, const QPoint&) override {
    ++shown;
    shape = Describe(menu);
    QMenu* current = &menu;
    QAction* found = nullptr;
    for (const QString& caption : choose) {
      found = nullptr;
      for (QAction* a : current->actions()) {
        // There is no break, so if two actions share a caption the last one wins.
        if (a->text() == caption) found = a;
      }
      if (!found) return nullptr;
      if (found->menu()) current = found->menu();
    }
    return found;
  }
  // Recursive: a submenu is written as its caption followed by its own description in brackets,
  // giving for example "Warm[Red,Orange],Blue,No Value".
  static QString Describe(QMenu& menu) {
    QStringList parts;
    for (QAction* a : menu.actions()) {
      parts << (a->menu() ? a->text() + QLatin1Char('[') + Describe(*a->menu()) + QLatin1Char(']') : a->text());
    }
    return parts.join(QLatin1Char(','));
  }
  QStringList choose;
  QString shape;
  int shown = 0;
};

// Uses isHidden rather than isVisible so that it also answers for a dialog that was never shown.
// isVisible is false for every child of an unshown window, while isHidden reflects only whether
// the widget itself was hidden.
bool Shown(const QWidget* w) { return !w->isHidden(); }

// Day number counted from 1 January 1904, so that date gives 0 and 2 January 1904 gives 1. The
// test compares it with the day numbers the editor stores in a row's text buffers.
int32_t DayOf(const QDate& date) { return static_cast<int32_t>(QDate(1904, 1, 1).daysTo(date)); }

// Reads the first four bytes as a little-endian unsigned number. Bytes 01 02 00 00 give 1 + 2·256
// = 513. relativeDatePresets writes its days in the same byte order.
uint32_t Day(const char* bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Starts from the field's current definition so that its other members are kept, and changes only
// the type and the name. snprintf cuts the name to fit the buffer and always ends it with a NUL.
void Define(CorvalinPDB& db, int j, int type, const char* name) {
  FieldDefinition f = db.GetInfo().fields[j];
  f.type = type;
  std::snprintf(f.name, sizeof f.name, "%s", name);
  db.Layout().SetFieldDefinition(j, f);
}

// Builds the shared database once and returns its path, or an empty string if saving failed;
// initTestCase checks for that case. Result types and the append flag are set through EditLayout
// right after the matching Define.
QString MakeTestDatabase(const QTemporaryDir& dir) {
  CorvalinPDB db;
  db.SetName("Filter Cases");
  Define(db, kName, kFieldText, "Name");
  Define(db, kCount, kFieldInteger, "Count");
  Define(db, kPrice, kFieldFloat, "Price");
  Define(db, kColour, kFieldPopup, "Colour");
  Define(db, kDone, kFieldCheckBox, "Done");
  Define(db, kSerial, kFieldUnique, "Serial");
  Define(db, kDue, kFieldDate, "Due");
  Define(db, kAt, kFieldTime, "At");
  Define(db, kMemo, kFieldNote, "Memo");
  Define(db, kTotal, kFieldCalculated, "Total");
  EditLayout(db, [&](auto& layout) { layout.fields[kTotal].setResultType(1); });
  Define(db, kWhen, kFieldCalculated, "When");
  EditLayout(db, [&](auto& layout) { layout.fields[kWhen].setResultType(3); });
  Define(db, kPick, kFieldConditional, "Pick");
  Define(db, kPhoto, kFieldImage, "Photo");
  Define(db, kTag, kFieldText, "Tag");
  EditLayout(db, [&](auto& layout) { layout.fields[kTag].appendPopups = 1; });
  const int levels[] = {0, 1, 1, 0};
  const char* colours[] = {"Warm", "Red", "Orange", "Blue"};
  // Item i is added and then given its level straight away, by its index in the popup table. This
  // relies on each added item landing at the next index, so Warm is at 0, Red at 1, Orange at 2
  // and Blue at 3.
  for (int i = 0; i < 4; ++i) {
    db.Popups().AddPopupItem(colours[i], kColour);
    db.Popups().GetPopupTable(kColour)->items[i]->level = static_cast<uint8_t>(levels[i]);
  }
  for (const char* item : {"Red", "Blue"}) db.Popups().AddPopupItem(item, kTag);
  // The only item for the Float field; valueMenus uses it to fill an upper bound from the menu.
  db.Popups().AddPopupItem("9.5", kPrice);
  const QString path = dir.filePath(QStringLiteral("Cases.PDB"));
  db.SetFilePath(QFile::encodeName(path).constData());
  return db.Save().ok ? path : QString();
}

// Returns nullptr when the file cannot be opened. Most callers check with QVERIFY before using the
// result.
std::unique_ptr<CorvalinPDB> OpenDb(const QString& path) {
  auto db = std::make_unique<CorvalinPDB>();
  if (!OpenPath(*db, QFile::encodeName(path).constData(), 0).ok) return nullptr;
  return db;
}

// Turns row r on and picks its field as a user would.
void Pick(TFiltersForm& form, int r, int field) {
  // The order copies a user's: the row is turned on and FilterEnabledClick shows its controls,
  // then the field is chosen and SelectFieldListChange lays the row out for that field's type.
  // Each handler is called explicitly after its programmatic change.
  TFiltersForm::Row& c = form.RowControls[r];
  c.Enabled->setChecked(true);
  form.FilterEnabledClick(r);
  c.SelectFieldList->setCurrentIndex(field);
  form.SelectFieldListChange(r);
}

// The text buffers are compared over all 40 bytes, so bytes after the terminating NUL must match
// too. A failed QCOMPARE here returns only from this helper, which is why callers check
// currentTestFailed afterwards.
void CompareRows(const FilterRow& a, const FilterRow& b) {
  QCOMPARE(a.enabled, b.enabled);
  QCOMPARE(a.field, b.field);
  QCOMPARE(QByteArray(a.text1, 40), QByteArray(b.text1, 40));
  QCOMPARE(QByteArray(a.text2, 40), QByteArray(b.text2, 40));
  QCOMPARE(a.low, b.low);
  QCOMPARE(a.high, b.high);
  QCOMPARE(a.flags, b.flags);
  QCOMPARE(a.group, b.group);
}

// Encodes the key into its 14 bytes so it can be compared with the first 14 bytes of a row's
// text1, where Pop-Up rows keep their key.
QByteArray KeyBytes(const RecordKey& key) {
  uint8_t bytes[14];
  EncodeRecordKey(key, bytes);
  return QByteArray(reinterpret_cast<const char*>(bytes), 14);
}

}  // namespace

class FiltersFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Every test opens this one file. Tests that save work on a copy in their own scratch directory,
  // so path_ keeps the database as built here.
  void initTestCase() {
    path_ = MakeTestDatabase(dir_);
    QVERIFY(!path_.isEmpty());
  }

  void readsNumbersAndCounts() {
    const struct {
      const char* text;
      int32_t value;
    } numbers[] = {{"12abc", 12},       {"abc", 0},         {"  -5", -5},
                   {"+7", 7},           {"", 0},            {"2147483647", std::numeric_limits<int32_t>::max()},
                   {"99999999999", std::numeric_limits<int32_t>::max()},
                   {"-99999999999", std::numeric_limits<int32_t>::min()}};
    // The parse skips leading spaces, accepts a sign, stops at the first non-digit, and gives 0
    // when no digit comes first. Values beyond 32 bits are clamped to the int32 limits rather than
    // wrapping.
    for (const auto& c : numbers) QCOMPARE(ReadDecimalInteger(QString::fromLatin1(c.text)), c.value);

    const struct {
      int code;
      int32_t count, stored;
    } counts[] = {{kLastXDays, 30, 30},      {kLastXDays, 70000, 0},   {kNextXDays, 65700, 65700},
                  {kLastXMonths, 2160, 2160}, {kNextXMonths, 2161, 0},  {kNextXYears, 200, 0},
                  {kNextXYears, 180, 180},    {kLastXYears, -5, -5},    {kToday, 30, 0},
                  {kCustomDateRange, 5, 0}};
    // Counts beyond a unit's limit, and any count given for a preset that has no count, are stored
    // as 0. Negative counts are kept. The accepted values 65700 days, 2160 months and 180 years
    // each equal 180 years, taking 365 days or 12 months to a year.
    for (const auto& c : counts) QCOMPARE(DatePresetCount(c.code, c.count), c.stored);
  }

  // Each kind of condition set in the controls, stored, saved, read back from the file, loaded into a
  // new editor and stored again unchanged.
  void storesAndReloadsEachFieldType() {
    // One kind of condition: its case name, the field chosen in row 0, how to set the controls,
    // and what the stored row must then hold.
    struct Case {
      const char* name;
      int field;
      std::function<void(TFiltersForm&, ChoosingMenus&)> set;
      std::function<void(const FilterRow&)> check;
    };
    // A leap day, so that the stored day number is checked for a date that exists only in leap
    // years.
    const QDate leap(2020, 2, 29);
    const Case cases[] = {
        {"text", kName, [](TFiltersForm& f, ChoosingMenus&) { f.RowControls[0].LowerLimitText->setText("Ada"); },
         [](const FilterRow& r) { QCOMPARE(QByteArray(r.text1), QByteArray("Ada")); }},
        {"conditional as text", kPick,
         [](TFiltersForm& f, ChoosingMenus&) {
           QVERIFY(Shown(f.RowControls[0].MustContain));
           f.RowControls[0].LowerLimitText->setText("x y");
         },
         [](const FilterRow& r) { QCOMPARE(QByteArray(r.text1), QByteArray("x y")); }},
        {"integer defaults", kCount, [](TFiltersForm&, ChoosingMenus&) {},
         [](const FilterRow& r) { QCOMPARE(r.low, 0); QCOMPARE(r.high, 65535); }},
        {"integer malformed", kCount,
         [](TFiltersForm& f, ChoosingMenus&) {
           f.RowControls[0].LowerLimitText->setText("12abc");
           f.RowControls[0].UpperLimitText->setText("abc");
         },
         [](const FilterRow& r) { QCOMPARE(r.low, 12); QCOMPARE(r.high, 0); }},
        {"integer beyond 32 bits", kCount,
         [](TFiltersForm& f, ChoosingMenus&) {
           f.RowControls[0].LowerLimitText->setText("-99999999999");
           f.RowControls[0].UpperLimitText->setText("99999999999");
         },
         [](const FilterRow& r) {
           QCOMPARE(r.low, std::numeric_limits<int32_t>::min());
           QCOMPARE(r.high, std::numeric_limits<int32_t>::max());
         }},
        {"unique defaults", kSerial, [](TFiltersForm&, ChoosingMenus&) {},
         [](const FilterRow& r) { QCOMPARE(r.low, 0); QCOMPARE(r.high, 200000); }},
        {"float defaults", kPrice, [](TFiltersForm&, ChoosingMenus&) {},
         [](const FilterRow& r) {
           // Float bounds are stored as text in text1 and text2, not in low and high.
           QCOMPARE(QByteArray(r.text1), QByteArray("0.0"));
           QCOMPARE(QByteArray(r.text2), QByteArray("99999.9999"));
         }},
        {"calculated integer", kTotal,
         [](TFiltersForm& f, ChoosingMenus&) {
           QVERIFY(Shown(f.RowControls[0].LowerLabel));
           QCOMPARE(f.RowControls[0].UpperLimitText->text(), QStringLiteral("65535"));
           f.RowControls[0].LowerLimitText->setText("7");
         },
         [](const FilterRow& r) { QCOMPARE(r.low, 7); QCOMPARE(r.high, 65535); }},
        {"check box", kDone, [](TFiltersForm& f, ChoosingMenus&) { f.RowControls[0].CheckBox->setChecked(true); },
         [](const FilterRow& r) { QCOMPARE(r.low, 1); }},
        {"time", kAt,
         [](TFiltersForm& f, ChoosingMenus&) {
           f.RowControls[0].LowerDateTimePicker->setTime(QTime(8, 30, 15));
           f.RowControls[0].UpperDateTimePicker->setChecked(false);
         },
         [](const FilterRow& r) {
           // The time 8:30:15 set above is stored as 15, 30, 8: seconds first, then minutes, then
           // hours. The unchecked upper picker stores 255 in its hour byte, the value
           // showsStoredValuesWhenOpened reads back as unchecked.
           QCOMPARE(QByteArray(r.text1, 3), QByteArray("\x0f\x1e\x08", 3));
           QCOMPARE(QByteArray(r.text2, 3), QByteArray("\x00\x00\xff", 3));
         }},
        {"time at midnight", kAt,
         [](TFiltersForm& f, ChoosingMenus&) { f.RowControls[0].UpperDateTimePicker->setTime(QTime(0, 0)); },
         [](const FilterRow& r) {
           // Midnight stores zeros, and so does the untouched lower picker. A checked 0:00 is
           // therefore told apart from an unchecked end only by the 255 hour byte.
           QCOMPARE(QByteArray(r.text1, 3), QByteArray("\x00\x00\x00", 3));
           QCOMPARE(QByteArray(r.text2, 3), QByteArray("\x00\x00\x00", 3));
         }},
        {"custom dates", kDue,
         [leap](TFiltersForm& f, ChoosingMenus&) {
           f.RowControls[0].LowerDateTimePicker->setChecked(true);
           f.RowControls[0].LowerDateTimePicker->setDate(leap);
           f.RowControls[0].UpperDateTimePicker->setChecked(false);
         },
         [leap](const FilterRow& r) {
           // The checked lower end stores the leap day's number; the unchecked upper end stores 0.
           // low is 0, the first preset, which showsStoredValuesWhenOpened shows as Custom Date
           // Range.
           QCOMPARE(Day(r.text1), static_cast<uint32_t>(DayOf(leap)));
           QCOMPARE(Day(r.text2), 0u);
           QCOMPARE(r.low, 0);
           QCOMPARE(r.high, 0);
         }},
        {"last x days", kDue,
         [](TFiltersForm& f, ChoosingMenus&) {
           // Choosing a preset needs DateRangeChosen to be called so that the count edit is shown
           // before the count is typed.
           f.RowControls[0].DateRange->setCurrentIndex(kLastXDays);
           f.DateRangeChosen(0);
           f.RowControls[0].LastNextX->setText("30");
         },
         [](const FilterRow& r) { QCOMPARE(r.low, int(kLastXDays)); QCOMPARE(r.high, 30); }},
        {"next x years past the limit", kWhen,
         [](TFiltersForm& f, ChoosingMenus&) {
           f.RowControls[0].DateRange->setCurrentIndex(kNextXYears);
           f.DateRangeChosen(0);
           f.RowControls[0].LastNextX->setText("200");
         },
         [](const FilterRow& r) { QCOMPARE(r.low, int(kNextXYears)); QCOMPARE(r.high, 0); }},
        {"popup value from the menu", kColour,
         [](TFiltersForm& f, ChoosingMenus& menus) {
           menus.choose = QStringList{"Warm", "Orange"};
           f.LowerPopupButtonClick(0);
           QCOMPARE(f.RowControls[0].PopupLabel->text(), QStringLiteral("Orange"));
         },
         [this](const FilterRow& r) {
           auto db = OpenDb(path_);
           RecordKey key;
           db->Popups().GetPopupItemKey(&key, kColour, 2);
           QCOMPARE(QByteArray(r.text1, 14), KeyBytes(key));
         }},
    };
    // Each case runs on a fresh copy of the database, so saved rows never leak into the next case
    // or into path_.
    for (const Case& c : cases) {
      const QByteArray tag(c.name);
      QTemporaryDir scratch;
      const QString copy = scratch.filePath(QStringLiteral("Copy.PDB"));
      QVERIFY(QFile::copy(path_, copy));
      auto db = OpenDb(copy);
      QVERIFY2(db, tag);
      ChoosingMenus menus;
      {
        TFiltersForm form(menus, QFont());
        form.LoadFromDatabase(db.get(), db.get());
        Pick(form, 0, c.field);
        c.set(form, menus);
        // OK only sets the result. Storing the controls into the working rows and copying them
        // into the database are separate calls the caller makes, in that order.
        form.OKButtonClick();
        QVERIFY2(form.result() == kModalOk, tag);
        form.StoreFilterRows();
        form.CopyRowsToDatabase(db.get());
      }
      const FilterRow stored = db->GetInfo().filterRows[0];
      QCOMPARE(stored.enabled, 1);
      QCOMPARE(stored.field, c.field);
      c.check(stored);
      // The check lambdas' QCOMPARE failures return only from the lambda, so the loop checks for a
      // failure and names the case before going on.
      if (QTest::currentTestFailed()) QFAIL(tag);
      QVERIFY(db->Save().ok);

      // The round trip has two steps. The row read back from the saved file must equal the stored
      // one, and a new editor loaded from that file must store it again unchanged.
      auto reread = OpenDb(copy);
      QVERIFY2(reread, tag);
      CompareRows(reread->GetInfo().filterRows[0], stored);
      TFiltersForm again(menus, QFont());
      again.LoadFromDatabase(reread.get(), reread.get());
      again.StoreFilterRows();
      CompareRows(again.WorkingRow(0), stored);
      if (QTest::currentTestFailed()) QFAIL(tag);
    }
  }

  // The editor fits what its rows show, within the screen: a row's lines stand one under the other
  // with no empty band between them or between the rows, the buttons right under the rows, and the
  // rows scroll only when the screen has no room for them all.
  void dialogFitsItsRows() {
    // Height of the primary screen's available area. The editor must fit it and may scroll only
    // when near it.
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().height();
    // Collects the vertical spans of the visible direct children of the scroll content, sorts them
    // by top, and sweeps down keeping the lowest bottom so far. For spans (0,20), (25,40) and
    // (60,70), the gap 25−20 = 5 passes, but 60−40 = 20 is an empty band over 12 pixels and fails.
    auto fits = [screen](TFiltersForm& form, const char* tag) {
      QWidget* box = form.Scrollbox1->widget();
      std::vector<std::pair<int, int>> spans;
      for (QWidget* w : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isHidden()) spans.emplace_back(w->geometry().top(), w->geometry().bottom());
      std::sort(spans.begin(), spans.end());
      int covered = 0;
      for (const auto& [top, bottom] : spans) {
        QVERIFY2(top - covered <= 12, qPrintable(QStringLiteral("%1: an empty band from %2 to %3").arg(tag).arg(covered).arg(top)));
        covered = std::max(covered, bottom);
      }
      // The content may end at most 12 pixels below its last visible child.
      QVERIFY2(box->height() - covered <= 12, tag);
      // The button panel must sit within 8 pixels below the rows and reach the dialog's last pixel
      // row.
      QVERIFY2(form.Panel1->geometry().top() - form.Scrollbox1->geometry().bottom() <= 8, tag);
      QCOMPARE(form.Panel1->geometry().bottom(), form.height() - 1);
      QVERIFY2(form.height() <= screen, tag);
      // The content is taller than the scroll area's visible part only when the screen is short of
      // room, so scrolling is allowed only if the dialog already stands within 100 pixels of the
      // screen's height.
      const bool scrolls = box->height() > form.Scrollbox1->contentsRect().height();
      QVERIFY2(!scrolls || form.height() >= screen - 100, tag);
    };
    ChoosingMenus menus;
    {
      TFiltersForm form(menus, QFont());
      fits(form, "no database");
      // With no database every row is off, so the dialog is short.
      QVERIFY(form.height() < 320);
    }
    auto db = OpenDb(path_);
    FilterRow rows[kFilterRowCount];
    // SetFilterRows takes all rows at once, so the current ones are copied first and only the
    // changed ones replaced. Each initializer lists enabled, field, text1, text2, low, high, flags
    // and group, in that order.
    std::copy(std::begin(db->GetInfo().filterRows), std::end(db->GetInfo().filterRows), rows);
    rows[0] = FilterRow{1, kName, "Ada", {}, 0, 0, 0, 0};
    db->Layout().SetFilterRows(rows);
    TFiltersForm one(menus, QFont());
    one.LoadFromDatabase(db.get(), db.get());
    fits(one, "one text row");
    QVERIFY(one.height() < 400);
    // Rows of every shape: a popup, a date range, a time range, numeric bounds, a relative date range.
    rows[1] = FilterRow{1, kColour, {}, {}, 0, 0, 0x02, 0};
    rows[2] = FilterRow{1, kDue, {}, {}, kCustomDateRange, 0, 0, 0};
    // A time row with the lower end at 8:30:00 and the upper at 17:00:00, in the
    // seconds-minutes-hours layout checked in storesAndReloadsEachFieldType.
    rows[3] = FilterRow{1, kAt, {0, 30, 8}, {0, 0, 17}, 0, 0, 0, 0};
    rows[4] = FilterRow{1, kCount, "", "", 5, 40, 0, 0};
    rows[5] = FilterRow{1, kDue, "", "", kLastXDays, 30, 0, 0};
    db->Layout().SetFilterRows(rows);
    TFiltersForm all(menus, QFont());
    all.LoadFromDatabase(db.get(), db.get());
    fits(all, "six rows");
    QVERIFY(all.height() > one.height());
    // A row turned off gives its room back; shown, the dialog keeps its size while rows come and go.
    all.show();
    const int shownHeight = all.height();
    all.RowControls[5].Enabled->setChecked(false);
    all.FilterEnabledClick(5);
    fits(all, "five rows");
    QCOMPARE(all.height(), shownHeight);
    one.show();
    one.RowControls[1].Enabled->setChecked(true);
    one.FilterEnabledClick(1);
    one.RowControls[1].SelectFieldList->setCurrentIndex(kCount);
    one.SelectFieldListChange(1);
    fits(one, "a row turned on");
  }

  // Rows turned on while the editor is shown (where a dialog opens, centred on the screen) grow it, and
  // it stays on the screen with its buttons whatever the rows show.
  void staysOnTheScreenAsRowsTurnOn() {
    ChoosingMenus menus;
    auto db = OpenDb(path_);
    // All rows start zeroed, so every one is off until the loop turns it on.
    FilterRow rows[kFilterRowCount] = {};
    for (FilterRow& row : rows) row.high = 65000;
    db->Layout().SetFilterRows(rows);
    TFiltersForm form(menus, QFont());
    form.LoadFromDatabase(db.get(), db.get());
    form.show();
    const QRect available = form.screen()->availableGeometry();
    // Centres the frame on the available area, as a dialog opens.
    form.move(available.center() - QPoint(form.frameGeometry().width() / 2, form.frameGeometry().height() / 2));
    const int heightAtStart = form.height();
    // Fields whose rows carry date, time, number and Pop-Up controls, one per row.
    const int fields[kFilterRowCount] = {kDue, kAt, kCount, kDue, kColour, kDue};
    for (int r = 0; r < kFilterRowCount; ++r) {
      const QByteArray tag = "row " + QByteArray::number(r + 1);
      form.RowControls[r].Enabled->setChecked(true);
      form.FilterEnabledClick(r);
      form.RowControls[r].SelectFieldList->setCurrentIndex(fields[r]);
      form.SelectFieldListChange(r);
      // After each row is turned on, the whole frame and each of the three buttons must still lie
      // inside the available area.
      QVERIFY2(available.contains(form.frameGeometry()), tag);
      for (QPushButton* button : {form.OKButton, form.CancelButton, form.DisableButton}) {
        QVERIFY2(button->isVisible(), tag);
        QVERIFY2(available.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())), tag);
      }
    }
    QVERIFY(form.height() > heightAtStart);
  }

  void showsStoredValuesWhenOpened() {
    auto db = OpenDb(path_);
    FilterRow rows[kFilterRowCount];
    std::copy(std::begin(db->GetInfo().filterRows), std::end(db->GetInfo().filterRows), rows);
    // Lower end midnight, which shows checked at 0:00. An upper hour byte of 255 shows the upper
    // picker unchecked.
    rows[0] = FilterRow{1, kAt, {0, 0, 0}, {0, 0, static_cast<char>(255)}, 0, 0, 0, 0};
    rows[1] = FilterRow{1, kDue, {}, {}, 0, 0, 0, 0};  // a new database's date row: day 0 at both ends
    // A calculated date field stored with the No Date preset.
    rows[2] = FilterRow{1, kWhen, {}, {}, kNoDate, 0, 0, 0};
    rows[3] = FilterRow{0, kDue, {}, {}, kLastXMonths, 12, 0, 0};  // disabled
    rows[4] = FilterRow{1, kColour, {}, {}, 0, 0, 0, 0};           // a key not in the list
    db->Layout().SetFilterRows(rows);
    ChoosingMenus menus;
    TFiltersForm form(menus, QFont());
    form.LoadFromDatabase(db.get(), db.get());

    TFiltersForm::Row& time = form.RowControls[0];
    // A time row shows both pickers.
    QVERIFY(Shown(time.LowerDateTimePicker) && Shown(time.UpperDateTimePicker));
    QVERIFY(time.LowerDateTimePicker->isChecked());
    QCOMPARE(time.LowerDateTimePicker->time(), QTime(0, 0));
    QVERIFY(!time.UpperDateTimePicker->isChecked());

    TFiltersForm::Row& date = form.RowControls[1];
    QCOMPARE(date.DateRange->currentText(), QStringLiteral("Custom Date Range"));
    QVERIFY(date.LowerDateTimePicker->isEnabled() && date.UpperDateTimePicker->isEnabled());
    QVERIFY(!date.LowerDateTimePicker->isChecked() && !date.UpperDateTimePicker->isChecked());
    // Day 0 appears as the 1904 start date that DayOf counts from, with both pickers left
    // unchecked.
    QCOMPARE(date.LowerDateTimePicker->date(), QDate(1904, 1, 1));
    QVERIFY(Shown(date.DateFromLabel) && !Shown(date.LastNextX));

    TFiltersForm::Row& none = form.RowControls[2];
    QCOMPARE(none.DateRange->currentText(), QStringLiteral("No Date"));
    // No Date hides the pickers, their labels and the count controls, leaving only the preset
    // list.
    for (QWidget* w : {static_cast<QWidget*>(none.LowerDateTimePicker), static_cast<QWidget*>(none.DateFromLabel),
                       static_cast<QWidget*>(none.DateToLabel), static_cast<QWidget*>(none.LastNextX),
                       static_cast<QWidget*>(none.LastNextLabel)}) {
      QVERIFY2(!Shown(w), qPrintable(w->objectName()));
    }
    QVERIFY(Shown(none.DateRange));

    // The disabled row holds its condition without showing it; checking it shows the condition.
    TFiltersForm::Row& off = form.RowControls[3];
    QCOMPARE(off.DateRange->currentIndex(), int(kLastXMonths));
    QCOMPARE(off.LastNextX->text(), QStringLiteral("12"));
    // A disabled row loads its preset and count into its controls but hides them, along with its
    // field list.
    QVERIFY(!Shown(off.DateRange) && !Shown(off.LastNextX) && !Shown(off.SelectFieldList));
    off.Enabled->setChecked(true);
    form.FilterEnabledClick(3);
    QVERIFY(Shown(off.DateRange) && Shown(off.LastNextX));
    // Last X Months is shown as the label "Last", the count, and "Month(s)".
    QCOMPARE(off.LastNextLabel->text(), QStringLiteral("Last"));
    QCOMPARE(off.DaysMonthsYearsLabel->text(), QStringLiteral("Month(s)"));
    QCOMPARE(off.LastNextX->text(), QStringLiteral("12"));

    QCOMPARE(form.RowControls[4].PopupLabel->text(), QStringLiteral("No Value"));
    // Loading leaves the stored key alone.
    QCOMPARE(QByteArray(form.WorkingRow(4).text1, 14), QByteArray(14, '\0'));
  }

  // Every preset chosen from the list: which controls show, and what the row stores.
  void relativeDatePresets() {
    auto db = OpenDb(path_);
    const QDate lowerStored(2001, 5, 6), upperStored(2002, 7, 8);
    FilterRow row = db->GetInfo().filterRows[0];
    // A Custom Date Range row with known days in both text buffers. The loop below writes them
    // little-endian so that Day reads them back.
    row = FilterRow{1, kDue, {}, {}, 0, 0, 0, 0};
    const uint32_t lowDay = DayOf(lowerStored), highDay = DayOf(upperStored);
    for (int i = 0; i < 4; ++i) {
      row.text1[i] = static_cast<char>(lowDay >> (8 * i));
      row.text2[i] = static_cast<char>(highDay >> (8 * i));
    }
    db->Layout().SetFilterRow(0, row);
    ChoosingMenus menus;
    TFiltersForm form(menus, QFont());
    form.LoadFromDatabase(db.get(), db.get());
    TFiltersForm::Row& c = form.RowControls[0];
    // The preset list holds 23 entries; the loop goes through the first kRelativeDatePresetCount
    // of them.
    QCOMPARE(c.DateRange->count(), 23);
    for (int code = 0; code < kRelativeDatePresetCount; ++code) {
      const QByteArray tag = QByteArray("code ") + QByteArray::number(code);
      c.DateRange->setCurrentIndex(code);
      form.DateRangeChosen(0);
      // Codes from kLastXDays to kNextXYears take a count. Their units go days, months, years and
      // repeat, with the Last codes before kNextXDays. Pickers show for every preset except the
      // counted ones and Yesterday, Today, Tomorrow and No Date.
      const bool counted = code >= kLastXDays && code <= kNextXYears;
      const bool pickers = !counted && code != kYesterday && code != kToday && code != kTomorrow && code != kNoDate;
      QVERIFY2(Shown(c.LowerDateTimePicker) == pickers && Shown(c.DateFromLabel) == pickers, tag);
      QVERIFY2(Shown(c.UpperDateTimePicker) == pickers && Shown(c.DateToLabel) == pickers, tag);
      // Only code 0, the custom range, leaves the lower picker editable; every other preset fills
      // it in.
      QVERIFY2(c.LowerDateTimePicker->isEnabled() == (code == 0), tag);
      QVERIFY2(Shown(c.LastNextX) == counted && Shown(c.LastNextLabel) == counted, tag);
      QVERIFY2(Shown(c.DaysMonthsYearsLabel) == counted, tag);
      if (counted) {
        QCOMPARE(c.LastNextLabel->text(), code < kNextXDays ? QStringLiteral("Last") : QStringLiteral("Next"));
        const char* units[] = {"Day(s)", "Month(s)", "Year(s)"};
        QCOMPARE(c.DaysMonthsYearsLabel->text(), QString::fromLatin1(units[(code - kLastXDays) % 3]));
        c.LastNextX->setText(QStringLiteral("3"));
      }
      // Stores row 0 alone, after each preset, into the working row read just below.
      form.StoreFilterRow(0);
      const FilterRow& stored = form.WorkingRow(0);
      QCOMPARE(stored.low, code);
      // low holds the preset code. high holds the typed count of 3 for counted presets and 0 for
      // all others.
      QCOMPARE(stored.high, counted ? 3 : 0);
      int32_t first = 0, last = 0;
      // The count the pickers show is the stored one (0 here), not the text of the count edit.
      if (RelativeDateRange(code, 0, &first, &last)) {
        QVERIFY2(Day(stored.text1) == static_cast<uint32_t>(first), tag);
        QVERIFY2(Day(stored.text2) == static_cast<uint32_t>(last), tag);
      } else {
        // Custom Date Range shows the days the row held when the editor opened.
        QCOMPARE(Day(stored.text1), lowDay);
        QCOMPARE(Day(stored.text2), highDay);
      }
      // Back to the opened row's count, so that every preset starts from the same state.
      form.rows[0].high = 0;
      form.rows[0].low = 0;
      std::memcpy(form.rows[0].text1, row.text1, 4);
      std::memcpy(form.rows[0].text2, row.text2, 4);
    }
    // This Year to Date: 1 January of this year to today, pickers disabled.
    c.DateRange->setCurrentIndex(kThisYearToDate);
    form.DateRangeChosen(0);
    const QDate today = QDate::currentDate();
    // For example, if today were 15 March, the pickers would show 1 January and 15 March of this
    // year.
    QCOMPARE(c.LowerDateTimePicker->date(), QDate(today.year(), 1, 1));
    QCOMPARE(c.UpperDateTimePicker->date(), today);
    // "No Date" gives day 0 at both ends, so both pickers end unchecked and store 0.
    c.DateRange->setCurrentIndex(kNoDate);
    form.DateRangeChosen(0);
    QVERIFY(!c.LowerDateTimePicker->isChecked() && !c.UpperDateTimePicker->isChecked());
    // Choosing a preset again checks them, so the preset's range is stored.
    c.DateRange->setCurrentIndex(kTrailingWeek);
    form.DateRangeChosen(0);
    QVERIFY(c.LowerDateTimePicker->isChecked() && c.UpperDateTimePicker->isChecked());
  }

  // Each case loads six Name rows with given enabled marks, flags and groups. It then checks the
  // title the editor builds and which AND/OR groups show. The groups show between a row and the
  // enabled row before it.
  void captionJoinsAndParentheses() {
    struct Case {
      const char* name;
      // Per row: enabled mark, flags (0x01 gives "!" and 0x02 gives "|" before the row) and group
      // (1 gives "(" before the row, 2 gives ")" after it). joinShown[k] is whether
      // OrAndGroups[k], before row k+1, is expected to show.
      int enabled[6];
      uint8_t flags[6];
      uint8_t group[6];
      const char* caption;
      bool joinShown[5];
    };
    const Case cases[] = {
        {"none", {0, 0, 0, 0, 0, 0}, {}, {}, "Edit Filters - ", {false, false, false, false, false}},
        {"parenthesis, not, or", {1, 1, 0, 0, 0, 0}, {0, 3, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0},
         "Edit Filters - (Filter1|!Filter2)", {true, false, false, false, false}},
        {"a disabled row between", {1, 0, 1, 0, 0, 0}, {0, 2, 0, 0, 0, 0}, {}, "Edit Filters - Filter1&Filter3",
         {false, true, false, false, false}},
        {"one unclosed parenthesis", {1, 1, 0, 0, 0, 0}, {}, {1, 0, 0, 0, 0, 0}, "Edit Filters - (Filter1&Filter2)",
         {true, false, false, false, false}},
        {"unclosed parentheses close once", {1, 1, 1, 0, 0, 0}, {}, {1, 1, 0, 0, 0, 0},
         "Edit Filters - (Filter1&(Filter2&Filter3)", {true, true, false, false, false}},
        {"first row disabled", {0, 1, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 1}, {}, "Edit Filters - Filter2|Filter5&!Filter6",
         {false, false, false, true, true}},
    };
    for (const Case& c : cases) {
      auto db = OpenDb(path_);
      for (int r = 0; r < 6; ++r) {
        db->Layout().SetFilterRow(r, FilterRow{c.enabled[r], kName, {}, {}, 0, 0, c.flags[r], c.group[r]});
      }
      ChoosingMenus menus;
      TFiltersForm form(menus, QFont());
      form.LoadFromDatabase(db.get(), db.get());
      QCOMPARE(form.windowTitle(), QString::fromLatin1(c.caption));
      for (int k = 0; k < 5; ++k) QVERIFY2(Shown(form.OrAndGroups[k]) == c.joinShown[k], c.name);
    }

    // Working the boxes: a ")" hidden by unchecking the "(" before it still counts and is still stored.
    auto db = OpenDb(path_);
    // The first row's OR bit cannot join it to anything, so the title shows "&". It is still kept
    // and stored, as the checks at the end show.
    db->Layout().SetFilterRow(0, FilterRow{1, kName, {}, {}, 0, 0, 0x02, 1});  // row 1 carries an OR bit of its own
    db->Layout().SetFilterRow(1, FilterRow{1, kName, {}, {}, 0, 0, 0, 2});
    ChoosingMenus menus;
    TFiltersForm form(menus, QFont());
    form.LoadFromDatabase(db.get(), db.get());
    QCOMPARE(form.windowTitle(), QStringLiteral("Edit Filters - (Filter1&Filter2)"));
    QVERIFY(Shown(form.RowControls[1].CloseParens));
    // Unchecking the first row's "(" hides the second row's ")" box. The ")" still shows in the
    // title and, as checked below, is still stored as group 2.
    form.RowControls[0].OpenParens->setChecked(false);
    form.OpenParens1Click();
    QVERIFY(!Shown(form.RowControls[1].CloseParens));
    QCOMPARE(form.windowTitle(), QStringLiteral("Edit Filters - Filter1&Filter2)"));
    form.OrButtons[0]->setChecked(true);
    form.RowControls[0].Not->setChecked(true);
    // Called again after setting OR and Not directly, so that the title is rebuilt from the boxes.
    form.OpenParens1Click();
    QCOMPARE(form.windowTitle(), QStringLiteral("Edit Filters - !Filter1|Filter2)"));
    // Turning row 3 on shows the join group before it and adds "&Filter3" outside the dangling
    // ")".
    Pick(form, 2, kCount);
    QCOMPARE(form.windowTitle(), QStringLiteral("Edit Filters - !Filter1|Filter2)&Filter3"));
    QVERIFY(Shown(form.OrAndGroups[1]));
    form.StoreFilterRows();
    // 0x01 from the Not box plus the 0x02 the first row was loaded with; its unchecked "(" stores
    // group 0.
    QCOMPARE(form.WorkingRow(0).flags, uint8_t{0x03});  // Not, and row 1's OR bit as loaded
    QCOMPARE(form.WorkingRow(0).group, uint8_t{0});
    // The OR button between the first two rows is stored as the second row's 0x02 bit.
    QCOMPARE(form.WorkingRow(1).flags, uint8_t{0x02});
    QCOMPARE(form.WorkingRow(1).group, uint8_t{0x02});
    QCOMPARE(form.WorkingRow(2).flags, uint8_t{0});
  }

  // Disable Filters clears every row's enabled mark. It keeps each row's stored condition, flags
  // included, and discards unsaved edits to disabled rows.
  void disableKeepsConditions() {
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("Copy.PDB"));
    QVERIFY(QFile::copy(path_, copy));
    auto db = OpenDb(copy);
    db->Layout().SetFilterRow(0, FilterRow{1, kName, "Ada", {}, 0, 0, 0x02, 0});
    db->Layout().SetFilterRow(1, FilterRow{1, kCount, {}, {}, 5, 9, 0x01, 0});
    ChoosingMenus menus;
    {
      TFiltersForm form(menus, QFont());
      form.LoadFromDatabase(db.get(), db.get());
      form.RowControls[0].LowerLimitText->setText("changed");  // not kept: the row is disabled
      form.DisableButtonClick();
      // Disable gives its own result code, different from OK and Cancel.
      QCOMPARE(form.result(), int(kModalThird));
      form.StoreFilterRows();
      form.CopyRowsToDatabase(db.get());
    }
    // All six rows are off, yet the Name row's "Ada", OR bit and Not bit, and the Integer row's
    // bound, survive exactly as they were loaded.
    for (int r = 0; r < 6; ++r) QCOMPARE(db->GetInfo().filterRows[r].enabled, 0);
    QCOMPARE(QByteArray(db->GetInfo().filterRows[0].text1), QByteArray("Ada"));
    QCOMPARE(db->GetInfo().filterRows[0].flags, uint8_t{0x02});
    QCOMPARE(db->GetInfo().filterRows[1].low, 5);
    QCOMPARE(db->GetInfo().filterRows[1].flags, uint8_t{0x01});
    QVERIFY(db->Save().ok);

    // After saving and reopening, every row loads unchecked, and turning the Integer row back on
    // shows its kept field and bounds.
    auto reread = OpenDb(copy);
    TFiltersForm form(menus, QFont());
    form.LoadFromDatabase(reread.get(), reread.get());
    for (int r = 0; r < 6; ++r) QVERIFY(!form.RowControls[r].Enabled->isChecked());
    form.RowControls[1].Enabled->setChecked(true);
    form.FilterEnabledClick(1);
    QCOMPARE(form.RowControls[1].SelectFieldList->currentIndex(), int(kCount));
    QCOMPARE(form.RowControls[1].LowerLimitText->text(), QStringLiteral("5"));
    QCOMPARE(form.RowControls[1].UpperLimitText->text(), QStringLiteral("9"));

    // Cancel returns 2.
    form.CancelButtonClick();
    QCOMPARE(form.result(), int(kModalCancel));
  }

  // The view editor's use: a view's rows in and out, the database's own rows untouched; Esc is Cancel;
  // the data-entry controls take the display font.
  void viewRowsEscapeAndFont() {
    auto db = OpenDb(path_);
    db->Layout().SetFilterRow(0, FilterRow{1, kName, "own", {}, 0, 0, 0, 0});
    // Only view 3's third row is set, so loading the view must not show the database's own rows.
    EditLayout(db, [&](auto& layout) { layout.views[3].filterRows[2] = FilterRow{1, kCount, {}, {}, 4, 8, 0, 0}; });
    ChoosingMenus menus;
    QFont display(QStringLiteral("Monospace"));
    display.setPixelSize(17);
    TFiltersForm form(menus, display);
    // The display font reaches the field lists, the bound edits and the pickers' inner edits from
    // the constructor, before anything is loaded.
    QCOMPARE(form.RowControls[5].SelectFieldList->font().pixelSize(), 17);
    QCOMPARE(form.RowControls[0].UpperLimitText->font().pixelSize(), 17);
    QCOMPARE(form.RowControls[2].LowerDateTimePicker->Edit->font().pixelSize(), 17);
    form.LoadFromView(db.get(), db.get(), 3);
    QCOMPARE(form.viewIndex, 3);
    // The database's own enabled row 0 does not appear, because the rows come from the view.
    QVERIFY(!form.RowControls[0].Enabled->isChecked());
    QCOMPARE(form.RowControls[2].UpperLimitText->text(), QStringLiteral("8"));
    form.RowControls[2].UpperLimitText->setText("9");
    form.OKButtonClick();
    QCOMPARE(form.result(), int(kModalOk));
    form.StoreFilterRows();
    // The edit reaches the view's row. The database's own rows keep their text and stay disabled.
    form.CopyRowsToView(db.get(), 3);
    QCOMPARE(db->GetInfo().views[3].filterRows[2].high, 9);
    QCOMPARE(QByteArray(db->GetInfo().filterRows[0].text1), QByteArray("own"));
    QCOMPARE(db->GetInfo().filterRows[2].enabled, 0);
    // reject is what Esc triggers on a dialog, and it gives the same result as Cancel.
    form.reject();
    QCOMPARE(form.result(), int(kModalCancel));
  }

  void fieldChangesAndToggles() {
    auto db = OpenDb(path_);
    ChoosingMenus menus;
    TFiltersForm form(menus, QFont());
    form.LoadFromDatabase(db.get(), db.get());
    TFiltersForm::Row& c = form.RowControls[0];
    Pick(form, 0, kName);
    // A Text row shows its must-contain box, a single edit and the value menu button. The upper
    // edit and the check box stay hidden.
    QVERIFY(Shown(c.MustContain) && Shown(c.LowerLimitText) && Shown(c.LowerPopupButton));
    QVERIFY(!Shown(c.UpperLimitText) && !Shown(c.CheckBox));
    c.LowerLimitText->setText("Ada");
    c.Enabled->setChecked(false);
    form.FilterEnabledClick(0);
    // Turning the row off hides all of its controls, and turning it back on keeps the typed text.
    QVERIFY(!Shown(c.LowerLimitText) && !Shown(c.SelectFieldList) && !Shown(c.Not));
    c.Enabled->setChecked(true);
    form.FilterEnabledClick(0);
    QCOMPARE(c.LowerLimitText->text(), QStringLiteral("Ada"));  // kept
    c.SelectFieldList->setCurrentIndex(kTag);
    form.SelectFieldListChange(0);
    // Choosing another field resets the row to that field's defaults, which for a Text field is an
    // empty edit.
    QCOMPARE(c.LowerLimitText->text(), QString());  // another field: its defaults
    c.SelectFieldList->setCurrentIndex(kPhoto);
    form.SelectFieldListChange(0);
    // For an Image field no label control is shown except the field list's own. Labels are found
    // by object names ending in "1Label", skipping those starting with "Select".
    for (QWidget* w : c.LowerLimitText->parentWidget()->findChildren<QWidget*>()) {
      if (w->objectName().endsWith(QLatin1String("1Label")) && !w->objectName().startsWith(QLatin1String("Select"))) {
        QVERIFY2(!Shown(w), qPrintable(w->objectName()));
      }
    }
    QVERIFY(!Shown(c.LowerLimitText) && !Shown(c.LowerDateTimePicker));
    // Switching to a Pop-Up field shows "No Value" and holds the empty key.
    c.SelectFieldList->setCurrentIndex(kColour);
    form.SelectFieldListChange(0);
    QCOMPARE(c.PopupLabel->text(), QStringLiteral("No Value"));
    // The empty key is written into the working row as soon as the Pop-Up field is chosen, before
    // any store.
    RecordKey empty;
    SetEmptyRecordKey(&empty);
    QCOMPARE(QByteArray(form.WorkingRow(0).text1, 14), KeyBytes(empty));
    // A row with its field list cleared is stored with field -1 and nothing else.
    c.SelectFieldList->setCurrentIndex(-1);
    form.StoreFilterRows();
    QCOMPARE(form.WorkingRow(0).field, -1);
    QCOMPARE(QByteArray(form.WorkingRow(0).text1, 14), KeyBytes(empty));
  }

  void valueMenus() {
    auto db = OpenDb(path_);
    ChoosingMenus menus;
    TFiltersForm form(menus, QFont());
    form.LoadFromDatabase(db.get(), db.get());
    TFiltersForm::Row& c = form.RowControls[0];

    Pick(form, 0, kColour);
    // Returns the Warm parent action, which has a submenu. The form leaves the label at "No
    // Value", so a parent item cannot become the value.
    menus.choose = QStringList{"Warm"};  // a parent item cannot be chosen
    form.PopupLabelClick(0);
    // A Pop-Up field's menu keeps the item levels as submenus and ends with "No Value".
    QCOMPARE(menus.shape, QStringLiteral("Warm[Red,Orange],Blue,No Value"));
    QCOMPARE(c.PopupLabel->text(), QStringLiteral("No Value"));
    menus.choose = QStringList{"Blue"};
    form.PopupLabelClick(0);
    QCOMPARE(c.PopupLabel->text(), QStringLiteral("Blue"));
    RecordKey blue;
    db->Popups().GetPopupItemKey(&blue, kColour, 3);
    // Choosing from the menu writes the item's key into the working row at once, before OK or any
    // store call.
    QCOMPARE(QByteArray(form.WorkingRow(0).text1, 14), KeyBytes(blue));  // at once, before OK
    menus.choose = QStringList{"No Value"};
    form.LowerPopupButtonClick(0);
    RecordKey empty;
    SetEmptyRecordKey(&empty);
    QCOMPARE(QByteArray(form.WorkingRow(0).text1, 14), KeyBytes(empty));
    QCOMPARE(c.PopupLabel->text(), QStringLiteral("No Value"));

    // Text fields: appended when the field's popups append, replaced otherwise.
    Pick(form, 1, kTag);
    for (const char* item : {"Red", "Blue"}) {
      menus.choose = QStringList{item};
      form.LowerPopupButtonClick(1);
    }
    QCOMPARE(menus.shape, QStringLiteral("Red,Blue"));  // no "No Value" for a Text field
    QCOMPARE(form.RowControls[1].LowerLimitText->text(), QStringLiteral("RedBlue"));
    // Changes the layout of the same open database the form reads. With appending off, each choice
    // replaces the text, so Blue is left.
    EditLayout(db, [&](auto& layout) { layout.fields[kTag].appendPopups = 0; });
    for (const char* item : {"Red", "Blue"}) {
      menus.choose = QStringList{item};
      form.LowerPopupButtonClick(1);
    }
    QCOMPARE(form.RowControls[1].LowerLimitText->text(), QStringLiteral("Blue"));

    // Number rows: the upper button fills the upper edit.
    Pick(form, 2, kPrice);
    menus.choose = QStringList{"9.5"};
    // A handler for the third row's upper button, separate from the indexed one used for the other
    // rows.
    form.UpperPopupButton3Click();
    QCOMPARE(form.RowControls[2].UpperLimitText->text(), QStringLiteral("9.5"));
    QCOMPARE(form.RowControls[2].LowerLimitText->text(), QStringLiteral("0.0"));
    // A field without items gives no menu.
    form.RowControls[2].SelectFieldList->setCurrentIndex(kCount);
    form.SelectField3ListChange();
    const int before = menus.shown;
    // Count has no items, so no menu is shown and the count of menus shown does not move.
    form.UpperPopupButtonClick(2);
    QCOMPARE(menus.shown, before);
    // A row without a field: nothing.
    form.RowControls[3].Enabled->setChecked(true);
    form.FilterEnabledClick(3);
    form.LowerPopupButtonClick(3);
    QCOMPARE(menus.shown, before);
  }

  // The database window: OK filters the list and refills the grid; Cancel changes nothing; a view with
  // live updating gets the rows too.
  void databaseWindowAppliesTheFilter() {
    // The scripted services stand in for the desktop. dialogs.Expect runs the given function on
    // the dialog of that class name when the window opens it.
    ScriptedDesktop scripted;
    StubNeighbours stubs;
    DatabaseFiles files(stubs.Neighbours());
    ChoosingMenus menus;
    scripted.services.menus = &menus;
    auto main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    const QString path = scripted.Path(QStringLiteral("Sample.PDB"));
    QVERIFY(CreateSampleDatabase(QFile::encodeName(path).constData()) == 1);
    QCOMPARE(files.OpenDatabaseFile(*main, path, 0), 1);
    TDBListView* w = DatabaseFiles::DatabaseWindow(*main, 0);
    QVERIFY(w);
    CorvalinPDB* db = w->Database();
    const int all = w->ListModel()->rowCount();
    // The sample database opens with six records in the list.
    QCOMPARE(all, 6);
    db->Layout().SetCurrentView(0);
    // View 0 is current and updates live, so the filter rows applied on OK are also written into
    // that view's rows.
    EditLayout(db, [&](auto& layout) { layout.views[0].liveUpdate = 1; });
    db->SetModified(0);  // the database the test starts from

    // Changes made and then cancelled: the rows, the list and the modified mark all stay as they
    // were.
    scripted.dialogs.Expect(QStringLiteral("TFiltersForm"), [](QDialog& d) {
      auto& form = static_cast<TFiltersForm&>(d);
      form.RowControls[0].LowerLimitText->setText("x");
      Pick(form, 0, 2);  // Visits, Integer
      form.RowControls[0].LowerLimitText->setText("10");
      form.RowControls[0].UpperLimitText->setText("30");
      form.CancelButtonClick();
    });
    w->FiltersButtonClick();
    scripted.Verify();
    QCOMPARE(db->GetInfo().filterRows[0].enabled, 0);
    QCOMPARE(w->ListModel()->rowCount(), all);
    QCOMPARE(db->IsModified(), 0);

    // OK with Visits from 10 to 30 turns the first row on, copies it into view 0, marks the
    // database modified and refilters the list.
    scripted.dialogs.Expect(QStringLiteral("TFiltersForm"), [](QDialog& d) {
      auto& form = static_cast<TFiltersForm&>(d);
      Pick(form, 0, 2);
      form.RowControls[0].LowerLimitText->setText("10");
      form.RowControls[0].UpperLimitText->setText("30");
      form.OKButtonClick();
    });
    w->FiltersButtonClick();
    scripted.Verify();
    QCOMPARE(db->GetInfo().filterRows[0].enabled, 1);
    QCOMPARE(db->GetInfo().views[0].filterRows[0].low, 10);
    QCOMPARE(db->IsModified(), 1);
    // Visits 12, 27 and 15 lie in 10-30.
    QCOMPARE(w->ListModel()->rowCount(), 3);
    QStringList names;
    for (int r = 0; r < 3; ++r) names << w->ListModel()->index(r, 0).data().toString();
    names.sort();
    QCOMPARE(names, (QStringList{"Ada Brenner", "Mila Horvat", "Olek Nowicki"}));
    // The status bar shows that the list is filtered, and how many of the six records are visible.
    QCOMPARE(w->StatusText(2), QStringLiteral("Filtered"));
    QCOMPARE(w->StatusText(3), QStringLiteral("3/6"));

    // Disable shows all six records again but keeps the bounds in row 0.
    scripted.dialogs.Expect(QStringLiteral("TFiltersForm"), [](QDialog& d) {
      static_cast<TFiltersForm&>(d).DisableButtonClick();
    });
    w->FiltersButtonClick();
    scripted.Verify();
    QCOMPARE(w->ListModel()->rowCount(), all);
    QCOMPARE(db->GetInfo().filterRows[0].low, 10);  // kept for the next time
    // Clears the modified mark left by the OK step before the window is destroyed.
    db->SetModified(0);
    main.reset();
  }

 private:
  // The temporary directory lasts as long as the test object, so Cases.PDB stays in place for
  // every test.
  QTemporaryDir dir_;
  QString path_;
};

QTEST_MAIN(FiltersFormTest)
#include "filters_form_test.moc"
#include "database_messages.h"
