// The handheld form view, driven headless: forms written by the desktop tests' forms-file writer (and a
// few files written byte by byte) shown with every item type at its scaled place with its caption and
// value, the four-way pad's choice of the next item, scrolling, saving and closing, the menu, the record
// list opening records through the form, Choose Date, and the forms data file lookup.
#include "internal/field_bytes.h"
#include "corvalin_pdb.h"
#include "kept_values.h"
#include "database_messages.h"
#include "form_fixtures.h"
#include "record_image.h"
#include "security.h"

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QLabel>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "beam_screens.h"
#include "bytes.h"
#include "choose_date_dialog.h"
#include "dates.h"
#include "display_text.h"
#include "cp1252_text.h"
#include "drawn_records.h"
#include "edit_record_dialog.h"
#include "form_geometry.h"
#include "form_item_actions.h"
#include "form_item_widgets.h"
#include "form_view.h"
#include "form_view_actions.h"
#include "forms_lookup.h"
#include "handheld_composition.h"
#include "handheld_test_case.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "popup_chooser.h"
#include "qtest_sets.h"
#include "record_list.h"
#include "scripted_handheld_services.h"
#include "scripted_link.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;
using namespace corvalin::form_fixtures;

namespace {

// Item ids of the form with every item type.
enum : int {
  kIdName = 2000, kIdPrice = 2010, kIdCount = 2020, kIdGroupPopup = 2030, kIdDone = 2040, kIdNameLabel = 2050,
  kIdGroupList = 2060, kIdShape = 2070, kIdTab = 2080, kIdImage = 2090, kIdPicture = 2100, kIdNext = 2110,
  kIdHidden = 2120, kIdDueLabel = 2130, kIdNotes = 2140, kIdDateList = 2150,
};

QString ControlName(int itemId) { return QString::number(itemId + 5321); }

// The form of every item type (scale "1.5", 160 x 200, both Smartphone start flags).
FormRecord& AddEveryItemForm(FormPDB& forms, const char* scale = "1.5") {
  FormRecord& form = AddDeviceForm(forms, 1000, "Every Item", scale, 200, 0xF0, 0xF0, 0xE0);
  AddItem(form, MakeItem(kItemTextEntry, kIdName, 40, 20, 80, 12, kName));
  AddItem(form, MakeItem(kItemTextEntry, kIdPrice, 40, 34, 40, 12, kPrice));
  AddItem(form, MakeItem(kItemTextEntry, kIdCount, 90, 34, 30, 12, kCount));
  FormItem popup = MakeItem(kItemPopup, kIdGroupPopup, 4, 50, 60, 12, kGroup);
  popup.captionSource = kCaptionFieldValue;
  AddItem(form, popup);
  FormItem done = MakeItem(kItemCheckBox, kIdDone, 80, 50, 60, 12, kDone);
  done.captionSource = kCaptionFieldName;
  AddItem(form, done);
  FormItem label = MakeItem(kItemLabel, kIdNameLabel, 4, 20, 34, 12, kName);
  label.captionSource = kCaptionFieldName;
  label.font = 1;
  AddItem(form, label);
  AddItem(form, MakeItem(kItemList, kIdGroupList, 4, 66, 70, 30, kGroup));
  FormItem shape = MakeItem(kItemShape, kIdShape, 2, 64, 150, 64);
  shape.captionSource = 0;  // a line from (2, 64) to (150, 64)
  AddItem(form, shape);
  FormItem tab = MakeItem(kItemTab, kIdTab, 80, 66, 40, 14, kName);
  tab.captionSource = kCaptionFieldName;
  SetActions(tab, 0, 0);
  AddItem(form, tab);
  AddItem(form, MakeItem(kItemImage, kIdImage, 40, 100, 160, 100, kSketch));
  FormItem picture = MakeItem(kItemPictureButton, kIdPicture, 124, 66, 30, 30);
  SetCaption(picture, "missing.bmp");
  AddItem(form, picture);  // no actions: never focused by the pad
  FormItem next = MakeItem(kItemButton, kIdNext, 124, 20, 30, 12);
  SetCaption(next, "Next");
  SetActions(next, 8, 0);
  AddItem(form, next);
  FormItem hidden = MakeItem(kItemButton, kIdHidden, 124, 34, 30, 12);
  hidden.visibility = kVisibleNo;
  AddItem(form, hidden);
  FormItem due = MakeItem(kItemLabel, kIdDueLabel, 80, 82, 40, 12, kDue);
  due.captionSource = kCaptionFieldValue;
  due.visibility = kVisibleConditional;
  due.conditionField = kDue;
  AddItem(form, due);
  FormItem notes = MakeItem(kItemTextEntry, kIdNotes, 4, 180, 100, 16, kNotes);
  notes.underline = 1;
  AddItem(form, notes);
  AddItem(form, MakeItem(kItemList, kIdDateList, 110, 180, 40, 16, kDue));
  return form;
}

// Writes big-endian numbers into a byte buffer.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// A Palm database file written byte by byte: header name, type and creator, and one record of the
// given bytes.
void WritePdbByHand(const fs::path& path, const std::string& name, const char* typeCreator,
                    const std::vector<uint8_t>& record) {
  std::vector<uint8_t> bytes(78 + 8 + 2, 0);
  std::memcpy(bytes.data(), name.data(), std::min<size_t>(name.size(), 31));
  Put16(bytes, 32, 8);  // attributes
  Put16(bytes, 34, 1);  // version
  std::memcpy(bytes.data() + 60, typeCreator, 8);
  Put16(bytes, 76, 1);  // one record
  Put32(bytes, 78, static_cast<uint32_t>(bytes.size()));
  bytes.insert(bytes.end(), record.begin(), record.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

class HandheldFormTest : public HandheldTestCase<> {
  Q_OBJECT

 private:
  std::string DbPath() const { return (Docs() / "People.pdb").string(); }

  // What RunView gives the form view: none (its own BasicFormItemActions) unless a test puts some in.
  FormViewSeams formSeams_;

  // The database "People" (form_fixtures' fields, `records` records) with the forms given.
  void MakePeople(FormPDB& forms, int records = 3) {
    DatabaseOptions options;
    options.records = records;
    QVERIFY(MakeDatabase(DbPath(), "People", options));
    QVERIFY(SaveForms(forms, DbPath(), "People"));
  }
  void Open() { QCOMPARE(app_->OpenDatabaseFile(DbPath()), 1); }
  // Stores the picture value into the Image field of record 0 of the database file.
  void StorePicture(const std::vector<uint8_t>& picture) {
    CorvalinPDB db;
    QVERIFY(OpenPath(db, DbPath().c_str(), 0).ok);
    std::vector<uint8_t> buffer(db.FullRecordSize());
    QVERIFY(db.ExpandRecord(0, buffer.data()));
    SetFieldValue(kSketch, picture.data(), buffer.data(), db);
    uint32_t index = 0;
    QVERIFY(PutRecordKeepingValues(db, &index, buffer.data(), 0, 0) == 1);
    QVERIFY(db.Save().ok);
  }

  // Runs the form view on record `record` (65000 and isNew for a new one); the script looks at it.
  int RunView(int32_t record, bool isNew, std::function<void(FormViewDialog&)> script, QSize screen = {240, 320}) {
    app_->State().CurrentRecord = record;
    app_->State().EditingNewRecord = isNew ? 1 : 0;
    services_->Queue(156, [&](HandheldDialog& d) {
      auto& view = static_cast<FormViewDialog&>(d);
      script(view);
    });
    return RunFormView(*app_, nullptr, screen, formSeams_);
  }

  std::string StoredText(int record, int field) {
    char text[256] = {};
    GetFieldText(*app_->CurrentDatabase(), static_cast<uint32_t>(record), field, text, sizeof text, 0);
    return text;
  }

  template <typename T>
  T* Control(FormViewDialog& view, int itemId) {
    return view.findChild<T*>(ControlName(itemId));
  }

 private slots:
  void initTestCase() { qputenv("CORVALIN_REGISTRY", QByteArray()); }
  void init() {
    MakeScratch("cvsp-form");
    formSeams_ = FormViewSeams();
    NewApp();
    fs::create_directories(Docs());
  }
  void cleanup() { RemoveScratch(); }

  // ---- Form arithmetic ----

  void scaleTextsAndPlaces() {
    const struct {
      const char* text;
      double scale;
    } scales[] = {{"1.5", 1.5}, {"2", 2.0}, {"0", 1.0}, {"abc", 1.0}, {"", 1.0}, {"1,25", 1.25}, {"-2", 1.0}};
    for (const auto& c : scales) QCOMPARE(DeviceScaleFromText(c.text), c.scale);
    // The device places an item at left x scale; the desktop one unit up and to the left.
    FormItem image = MakeItem(kItemImage, 2000, 40, 10, 20, 20, kSketch);
    QCOMPARE(DeviceItemRect(image, 1.5), (DeviceRect{60, 15, 30, 30}));  // its own rectangle, as every item
    FormItem button = MakeItem(kItemButton, 2010, 41, 21, 31, 11);
    QCOMPARE(DeviceItemRect(button, 1.5), (DeviceRect{61, 31, 46, 16}));
    QCOMPARE(DeviceItemRect(button, 1.0), (DeviceRect{41, 21, 31, 11}));
    FormItem entry = MakeItem(kItemTextEntry, 2020, 10, 10, 50, 12);
    QCOMPARE(DeviceItemRect(entry, 2.0), (DeviceRect{20, 20, 100, 25}));  // one pixel higher
    // Font heights: Palm height x 2/3 x scale, truncated.
    const int heights[][3] = {{0, 7, 11}, {2, 9, 14}, {3, 6, 10}, {5, 4, 7}, {6, 12, 19}, {7, 10, 15}, {9, 7, 11}};
    for (const auto& h : heights) {
      QCOMPARE(ScaledFontHeight(h[0], 1.0), h[1]);
      QCOMPARE(ScaledFontHeight(h[0], 1.5), h[2]);
    }
    QVERIFY(ItemShowsFieldType(kItemButton, kFieldDate, FormShownOn::kDevice));
    QVERIFY(!ItemShowsFieldType(kItemButton, kFieldImage, FormShownOn::kDevice));  // the desktop's Button shows Image fields
    QVERIFY(!ItemShowsFieldType(kItemPictureButton, kFieldText, FormShownOn::kDevice));
    QVERIFY(ItemShowsFieldType(kItemTab, kFieldHeading, FormShownOn::kDevice));
    QVERIFY(!ItemShowsFieldType(kItemTextEntry, kFieldDate, FormShownOn::kDevice));
    // Where the device differs from the desktop, every field type 0-19.
    const struct {
      int itemType;
      const char* shown;  // one character per field type 0-19
    } deviceRows[] = {{kItemButton, "01111010111100111110"}, {kItemPictureButton, "00000000000000000000"}};
    for (const auto& row : deviceRows) {
      for (int t = 0; t < 20; ++t)
        QVERIFY2(ItemShowsFieldType(row.itemType, t, FormShownOn::kDevice) == (row.shown[t] == '1'),
                 qPrintable(QStringLiteral("item %1, field type %2").arg(row.itemType).arg(t)));
    }
    QCOMPARE(ScrollMaximum(320, 320), 0);
    QCOMPARE(ScrollMaximum(321, 320), 1);
  }

  void padChoosesTheNextItem() {
    const struct {
      const char* name;
      std::vector<NavItem> items;
      int from;
      int direction;
      int expected;
    } cases[] = {
        // Beside each other with overlapping heights: reached to the right though the slope says down.
        {"side by side", {{10, 10, 20, 40, true}, {30, 0, 4, 200, true}}, 0, kFocusRight, 1},
        {"side by side back", {{10, 10, 20, 40, true}, {30, 0, 4, 200, true}}, 1, kFocusLeft, 0},
        // Up reaches only items whose top lies above the focused top.
        {"same top not above", {{50, 50, 20, 20, true}, {100, 50, 10, 10, true}}, 0, kFocusUp, -1},
        {"above", {{50, 50, 20, 20, true}, {55, 30, 10, 10, true}}, 0, kFocusUp, 1},
        // Directly above (overlapping across) wins over a nearer item further to the side, in either order.
        {"above over side", {{50, 100, 20, 20, true}, {80, 60, 10, 10, true}, {0, 80, 70, 10, true}}, 0, kFocusUp, 2},
        {"above over side, other order", {{50, 100, 20, 20, true}, {0, 80, 70, 10, true}, {80, 60, 10, 10, true}}, 0,
         kFocusUp, 1},
        {"down to the nearest row", {{10, 10, 50, 10, true}, {10, 80, 50, 10, true}, {10, 40, 50, 10, true}}, 0,
         kFocusDown, 2},
        {"up from the bottom row", {{10, 10, 50, 10, true}, {10, 80, 50, 10, true}, {10, 40, 50, 10, true}}, 1,
         kFocusUp, 2},
        {"not focusable skipped", {{10, 10, 50, 10, true}, {10, 40, 50, 10, false}, {10, 80, 50, 10, true}}, 0,
         kFocusDown, 2},
        {"nothing below", {{10, 10, 50, 10, true}, {10, 0, 50, 5, true}}, 0, kFocusDown, -1},
        {"left on a row", {{100, 10, 20, 10, true}, {10, 10, 20, 10, true}, {200, 10, 20, 10, true}}, 0, kFocusLeft, 1},
        {"right on a row", {{100, 10, 20, 10, true}, {10, 10, 20, 10, true}, {200, 10, 20, 10, true}}, 0, kFocusRight, 2},
    };
    for (const auto& c : cases) {
      const int got = ChooseFocusTarget(c.items, c.from, c.direction);
      if (got != c.expected) QFAIL(qPrintable(QString("%1: got %2").arg(c.name).arg(got)));
    }
    // The first case's slope alone says down.
    const NavItem tall{30, 0, 4, 200, true};
    QCOMPARE(ClassifyDirection(10, 10, 30, 50, tall), int(kFocusDown));
  }

  void scrollingBringsAnItemIntoView() {
    // Below the view: the bottom edge meets the view's bottom.
    QCOMPARE(ScrollItemIntoView({0, 400, 50, 20}, 240, 300, {0, 0}, 600), (ScrollPositions{120, 0}));
    // Above the view: the top edge meets the view's top.
    QCOMPARE(ScrollItemIntoView({0, 50, 50, 20}, 240, 300, {100, 0}, 600), (ScrollPositions{50, 0}));
    // Not past the form's scaled height less the item's height.
    QCOMPARE(ScrollItemIntoView({0, 590, 50, 20}, 240, 20, {0, 0}, 600), (ScrollPositions{580, 0}));
    // In view: nothing; to the right: the horizontal position.
    QCOMPARE(ScrollItemIntoView({10, 10, 50, 20}, 240, 300, {0, 0}, 600), (ScrollPositions{0, 0}));
    QCOMPARE(ScrollItemIntoView({230, 10, 50, 20}, 240, 300, {0, 0}, 600), (ScrollPositions{0, 40}));
  }

  // ---- The form view ----

  void everyItemTypeAtItsPlaceWithItsValue() {
    FormPDB forms;
    AddEveryItemForm(forms);
    MakePeople(forms);
    // Record 0 gets a picture: a black top row.
    std::vector<uint8_t> picture(kImageSlotSize, 0);
    picture[0] = 1;
    for (int k = 1; k <= 20; ++k) picture[static_cast<size_t>(k)] = 0xFF;
    StorePicture(picture);
    Open();
    const int result = RunView(1, false, [&](FormViewDialog& view) {
      QVERIFY(view.CurrentForm());
      QCOMPARE(view.Scale(), 1.5);
      // Geometry: left, top, width, height x 1.5, a text entry one pixel higher.
      auto* name = Control<FormTextEntry>(view, kIdName);
      QVERIFY(name);
      QCOMPARE(name->geometry(), QRect(60, 30, 120, 19));
      QCOMPARE(name->toPlainText(), QString("Ben"));
      QCOMPARE(Control<FormTextEntry>(view, kIdPrice)->toPlainText(), QString("1.50"));
      QCOMPARE(Control<FormTextEntry>(view, kIdCount)->toPlainText(), QString("7"));
      QCOMPARE(Control<FormTextEntry>(view, kIdCount)->TextLimit(), 12);
      QCOMPARE(Control<FormTextEntry>(view, kIdPrice)->TextLimit(), 17);
      QCOMPARE(Control<FormTextEntry>(view, kIdNotes)->toPlainText(), QString("line1\nline2"));
      QCOMPARE(Control<FormTextEntry>(view, kIdNotes)->frameShape(), QFrame::Box);
      auto* popup = Control<QPushButton>(view, kIdGroupPopup);
      QCOMPARE(popup->text(), QString("Work"));
      QCOMPARE(popup->geometry(), QRect(6, 75, 90, 18));
      auto* done = Control<QCheckBox>(view, kIdDone);
      QCOMPARE(done->text(), QString("Done"));
      QCOMPARE(done->checkState(), Qt::Unchecked);  // record 1 is not done
      auto* label = Control<QLabel>(view, kIdNameLabel);
      QCOMPARE(label->text(), QString("Name"));
      QCOMPARE(label->font().pixelSize(), 11);  // font 1: 11 x 2/3 x 1.5
      QVERIFY(label->font().bold());            // font 1 is bold, as on the desktop and in the designer
      auto* list = Control<QTreeWidget>(view, kIdGroupList);
      QVERIFY(list->currentItem());
      QCOMPARE(list->currentItem()->text(0), QString("Work"));
      // Home (level 0) with Work and Shop (level 2) beneath it, Away (level 1) one parent up: at the root.
      QCOMPARE(list->topLevelItemCount(), 4);
      QCOMPARE(list->topLevelItem(0)->child(0)->text(0), QString("Work"));
      QCOMPARE(list->topLevelItem(0)->child(1)->text(0), QString("Shop"));
      QCOMPARE(list->topLevelItem(1)->text(0), QString("Away"));
      QCOMPARE(list->topLevelItem(2)->text(0), QString("No Value"));
      auto* dates = Control<QTreeWidget>(view, kIdDateList);
      QCOMPARE(dates->topLevelItemCount(), 5);
      QCOMPARE(dates->topLevelItem(4)->text(0), QString("Choose Date.."));
      QVERIFY(!dates->currentItem() || !dates->currentItem()->isSelected());
      auto* tab = Control<FormOwnerDrawButton>(view, kIdTab);
      QCOMPARE(tab->geometry(), QRect(120, 99, 60, 21));
      QVERIFY(Control<FormOwnerDrawButton>(view, kIdPicture));
      QCOMPARE(Control<QPushButton>(view, kIdNext)->text(), QString("Next"));
      // The conditional label shows: record 1 has a date.
      QCOMPARE(Control<QLabel>(view, kIdDueLabel)->text(), QString("3/14/1985"));
      // Hidden items, Shapes and Images have empty slots.
      QVERIFY(!Control<QWidget>(view, kIdHidden));
      QCOMPARE(view.ControlSlotId(12), uint16_t(65535));
      QCOMPARE(view.ControlSlotId(7), uint16_t(65535));
      QCOMPARE(view.ControlSlotId(9), uint16_t(65535));
      QCOMPARE(view.ControlSlotId(0), uint16_t(kIdName + 5321));
      QCOMPARE(view.ControlSetCount(view.ActiveControlSet()), 16);
      // The Image item (160 x 100 at 1.5: 240 x 150 at (60, 150)): white paper in the off-screen image
      // with a black line round it along the item's edge, as the desktop and the designer draw it;
      // record 1 has no picture.
      QVERIFY(view.FormBitmapReady());
      QCOMPARE(QColor(view.FormBitmap().pixel(60, 150 + 50)), QColor(Qt::black));
      QCOMPARE(QColor(view.FormBitmap().pixel(60 + 239, 150 + 50)), QColor(Qt::black));
      QCOMPARE(QColor(view.FormBitmap().pixel(100, 150)), QColor(Qt::black));
      QCOMPARE(QColor(view.FormBitmap().pixel(61, 150 + 50)), QColor(Qt::white));
      QCOMPARE(QColor(view.FormBitmap().pixel(100, 151)), QColor(Qt::white));
      // Title mode 3 on record 1 of 3; the first text entry has the focus in edit mode.
      QCOMPARE(view.TitleText(), QString("Record 2 of 3"));
      QCOMPARE(view.Caption(), QString("Record 2 of 3"));  // the screen's caption shows it
      QCOMPARE(view.FocusedItem(), 0);
      QCOMPARE(view.EditMode(), 1);
      // Moving to record 0 shows its picture's black top row and its ticked box.
      const int before = view.ActiveControlSet();
      view.ShowRecord(0, false);
      QCOMPARE(view.ActiveControlSet(), 1 - before);
      QCOMPARE(Control<QCheckBox>(view, kIdDone)->checkState(), Qt::Checked);
      // The picture fitted to the paper (x 1.48): its top row just below the line.
      QCOMPARE(QColor(view.FormBitmap().pixel(70, 151)), QColor(Qt::black));
      QCOMPARE(QColor(view.FormBitmap().pixel(70, 153)), QColor(Qt::white));
      QCOMPARE(view.TitleText(), QString("Record 1 of 3"));
      view.OnCommand(40028);
    });
    QCOMPARE(result, 2);
  }

  // At the handheld's scale each item is painted within its own rectangle: the title is the screen's
  // caption instead of text over the items at the form's top, an Image's paper and picture fit the
  // item's rectangle instead of a fixed 160 x 100 that covers the Line and List below it, and a Text
  // Entry has its box. The form page's own painting (papers, lines, title, focus frame) is rendered
  // alone: every pixel of it that is not the form's colour lies in the Image's rectangle, on the Line,
  // or on the one-pixel focus frame round a control.
  void itemsArePaintedInTheirOwnRectangles() {
    FormPDB forms;
    FormRecord& form = AddDeviceForm(forms, 1000, "Close Items", "1", 150, 0xF0, 0xF0, 0xE0);
    // At the top, where the title was drawn: the Text Entry (which has the focus, at the left, so that
    // the form does not scroll) and a Label beside it.
    AddItem(form, MakeItem(kItemTextEntry, kIdName, 2, 1, 60, 12, kName));
    FormItem label = MakeItem(kItemLabel, kIdNameLabel, 64, 1, 60, 12, kName);
    label.captionSource = kCaptionFieldName;
    AddItem(form, label);
    AddItem(form, MakeItem(kItemImage, kIdImage, 2, 16, 80, 50, kSketch));
    FormItem line = MakeItem(kItemShape, kIdShape, 2, 70, 150, 70);
    line.captionSource = 0;
    AddItem(form, line);
    AddItem(form, MakeItem(kItemList, kIdGroupList, 2, 74, 80, 40, kGroup));
    MakePeople(forms);
    // Record 0's picture is ink all over: drawn at 160 x 100 it would reach into the List.
    std::vector<uint8_t> picture(kImageSlotSize, 0xFF);
    picture[0] = 1;
    StorePicture(picture);
    Open();
    const int result = RunView(0, false, [&](FormViewDialog& view) {
      QCOMPARE(view.Scale(), 1.0);
      QCOMPARE(view.Caption(), view.TitleText());
      QCOMPARE(view.Caption(), QString("Record 1 of 3"));
      FormPage* page = view.ActivePage();
      QVERIFY(page);
      const DeviceRect ri = DeviceItemRect(view.CurrentForm()->items[2], view.Scale());
      const QRect imageRect(ri.x, ri.y, ri.width, ri.height);
      QCOMPARE(imageRect, QRect(2, 16, 80, 50));
      QList<QRect> controls;
      for (const int id : {kIdNameLabel, kIdName, kIdGroupList}) {
        QWidget* control = Control<QWidget>(view, id);
        QVERIFY(control);
        QVERIFY2(!control->geometry().intersects(imageRect), qPrintable(ControlName(id)));
        controls << control->geometry();
      }
      QImage own(page->size(), QImage::Format_RGB32);
      own.fill(Qt::magenta);
      page->render(&own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
      const QRgb formColour = qRgb(0xF0, 0xF0, 0xE0);
      int inked = 0;
      QStringList strays;
      for (int y = 0; y < own.height(); ++y) {
        for (int x = 0; x < own.width(); ++x) {
          const QPoint at(x, y);
          if (own.pixel(at) == formColour) continue;
          if (imageRect.contains(at)) {
            ++inked;
            continue;
          }
          if (y == 70 && x >= 2 && x <= 150) continue;  // the Line
          bool ring = false;
          for (const QRect& c : controls) ring = ring || (c.adjusted(-1, -1, 1, 1).contains(at) && !c.contains(at));
          if (!ring && strays.size() < 5) strays << QString("(%1, %2)").arg(x).arg(y);
        }
      }
      QVERIFY2(strays.isEmpty(), qPrintable("painted outside the items' own places: " + strays.join(" ")));
      QVERIFY(inked > imageRect.width() * imageRect.height() / 2);  // the picture is there, fitted
      // The Text Entry's box: its edge stands out darker than both the entry's inside and the form.
      const QImage shot = page->grab().toImage();
      const QRect entry = Control<QWidget>(view, kIdName)->geometry();
      const int inside = QColor(shot.pixel(entry.left() + 2, entry.top() + 2)).lightness();
      const int outside = QColor(shot.pixel(entry.right() + 2, entry.bottom() + 2)).lightness();
      for (const QPoint edge : {QPoint(entry.left(), entry.center().y()), QPoint(entry.center().x(), entry.top())}) {
        const int line = QColor(shot.pixel(edge)).lightness();
        QVERIFY2(line + 20 < inside && line + 20 < outside,
                 qPrintable(QString("box %1, inside %2, form %3").arg(line).arg(inside).arg(outside)));
      }
      view.OnCommand(40028);
    });
    QCOMPARE(result, 2);
  }

  void newRecordShowsEmptyValuesAndNoDateHidesTheDateLabel() {
    FormPDB forms;
    AddEveryItemForm(forms, "1");
    forms.GetForm(0)->startSmartphoneNew = 0;
    FormRecord& second = AddForm(forms, 1100, "New One");
    second.startSmartphoneNew = 1;
    second.titleMode() = 3;
    std::snprintf(second.scaleSmartphone, sizeof second.scaleSmartphone, "0");
    AddItem(second, MakeItem(kItemTextEntry, 2010, 10, 40, 40, 12, kName));
    MakePeople(forms, 12);
    {
      // Record 4 has no date.
      CorvalinPDB db;
      QVERIFY(OpenPath(db, DbPath().c_str(), 0).ok);
      std::vector<uint8_t> buffer(db.FullRecordSize());
      QVERIFY(db.ExpandRecord(4, buffer.data()));
      uint8_t none[4];
      PackDate(1, 1, 1904, none);
      SetFieldValue(kDue, none, buffer.data(), db);
      uint32_t index = 4;
      QVERIFY(PutRecordKeepingValues(db, &index, buffer.data(), 0, 0) == 1);
      QVERIFY(db.Save().ok);
    }
    Open();
    RunView(static_cast<int32_t>(kAppendIndex), true, [&](FormViewDialog& view) {
      QCOMPARE(view.CurrentFormId(), 1100);  // the start form for new records
      QCOMPARE(view.Scale(), 1.0);            // scale "0"
      QCOMPARE(view.TitleText(), QString("Record 13 of 13"));
      QCOMPARE(Control<FormTextEntry>(view, 2010)->toPlainText(), QString());
      view.ShowRecord(4, false);
      QCOMPARE(view.CurrentFormId(), 1000);
      QCOMPARE(view.TitleText(), QString("Record 5 of 12"));
      QVERIFY(!Control<QLabel>(view, kIdDueLabel));  // no date: hidden
      view.ShowRecord(3, false);
      QVERIFY(Control<QLabel>(view, kIdDueLabel));
      view.OnCommand(40028);
    });
  }

  void doneOnAnItemActsAndSavingWritesTheRecord() {
    FormPDB forms;
    AddEveryItemForm(forms);
    MakePeople(forms);
    Open();
    const int result = RunView(0, false, [&](FormViewDialog& view) {
      auto* name = Control<FormTextEntry>(view, kIdName);
      name->setPlainText("Zed");
      auto* count = Control<FormTextEntry>(view, kIdCount);
      count->setPlainText("42");
      auto* price = Control<FormTextEntry>(view, kIdPrice);
      price->setPlainText("2.346");
      Control<QCheckBox>(view, kIdDone)->setCheckState(Qt::Unchecked);
      // Done with the Next button focused runs its action (Go to Next Record): the record is stored
      // first, the form stays open on record 1.
      Control<QPushButton>(view, kIdNext)->setFocus();
      view.OnCommand(1);
      QVERIFY(!view.Ended());
      QCOMPARE(app_->State().CurrentRecord, 1);
      QCOMPARE(StoredText(0, kName), std::string("Zed"));
      QCOMPARE(StoredText(0, kCount), std::string("42"));
      QCOMPARE(StoredText(0, kPrice), std::string("2.35"));
      QCOMPARE(StoredText(0, kDone), std::string("0"));
      QCOMPARE(Control<FormTextEntry>(view, kIdName)->toPlainText(), QString("Ben"));
      Control<FormTextEntry>(view, kIdNotes)->setPlainText("one\ntwo");
      view.SetEditMode(0);
      view.ItemControl(0)->setFocus();
      view.OnCommand(1);  // Done with a text entry focused: nothing
      QVERIFY(!view.Ended());
      view.ItemControl(0)->clearFocus();
      view.SaveAndCloseForm();
    });
    QCOMPARE(result, 1);
    QCOMPARE(StoredText(1, kNotes), std::string("one\ntwo"));
    QVERIFY(app_->CurrentDatabase()->IsModified());
  }

  // An action that closes the form view ends the run even where the action lets the second one run: a
  // Cancel button whose (hidden) second action is Save and Close, or Delete Record, leaves the record as
  // it was stored; with the form view's own actions and with the program's.
  void aClosedFormViewRunsNoSecondAction() {
    for (const int second : {13, 4})
    for (const bool program : {false, true}) {
      if (program) formSeams_.makeActions = [](FormViewDialog& view) { return std::make_unique<FormViewActions>(view); };
      FormPDB forms;
      FormRecord& form = AddEveryItemForm(forms);
      FormItem cancel = MakeItem(kItemButton, 2300, 4, 110, 30, 12);
      SetCaption(cancel, "Cancel");
      SetActions(cancel, 26, second);
      AddItem(form, cancel);
      MakePeople(forms);
      Open();
      const std::string before = StoredText(0, kName);
      const uint32_t records = app_->CurrentDatabase()->GetRecordCount();
      const int result = RunView(0, false, [&](FormViewDialog& view) {
        Control<FormTextEntry>(view, kIdName)->setPlainText("Changed");
        Control<QPushButton>(view, 2300)->setFocus();
        view.OnCommand(1);
        QVERIFY(view.Ended());
      });
      QCOMPARE(result, 2);
      QCOMPARE(StoredText(0, kName), before);
      QCOMPARE(app_->CurrentDatabase()->GetRecordCount(), records);
      QVERIFY(services_->questions.empty());
      RemoveScratch();
      MakeScratch("cvsp-form");
      formSeams_ = FormViewSeams();
      NewApp();
      fs::create_directories(Docs());
    }
  }

  // A record only looked at in the form keeps its bytes and its modification stamp, through Done and
  // through stepping to the next record; a changed one gets the stamp of now.
  void viewingARecordKeepsItsStamp() {
    FormPDB forms;
    AddEveryItemForm(forms);
    MakePeople(forms);
    Open();
    CorvalinPDB& db = *app_->CurrentDatabase();
    app_->Clock().SetNow(std::time(nullptr) + 7200);  // two hours on: a new stamp would differ
    auto image = [&](uint32_t i) {
      uint32_t size = 0;
      const uint8_t* bytes = db.GetRecordImage(i, &size);
      return std::vector<uint8_t>(bytes, bytes + size);
    };
    const std::vector<uint8_t> first = image(0), second = image(1);
    RunView(0, false, [&](FormViewDialog& view) {
      Control<QPushButton>(view, kIdNext)->setFocus();
      view.OnCommand(1);  // Go to Next Record
      QCOMPARE(app_->State().CurrentRecord, 1);
      view.SaveAndCloseForm();
    });
    QCOMPARE(image(0), first);
    QCOMPARE(image(1), second);
    QVERIFY(!db.IsModified());

    RunView(1, false, [&](FormViewDialog& view) {
      Control<FormTextEntry>(view, kIdName)->setPlainText("Changed");
      view.SaveAndCloseForm();
    });
    QVERIFY(db.IsModified());
    RecordSyncHeader before, after;
    QVERIFY(DecodeImageSyncHeader(second.data(), static_cast<uint32_t>(second.size()), &before));
    const std::vector<uint8_t> stored = image(1);
    QVERIFY(DecodeImageSyncHeader(stored.data(), static_cast<uint32_t>(stored.size()), &after));
    QCOMPARE(after.modified, MinuteStampNow());
    QVERIFY(after.modified != before.modified);
    app_->Clock().Release();
  }

  void cancelStoresNothingAndBackTypesABackspace() {
    FormPDB forms;
    AddEveryItemForm(forms);
    MakePeople(forms);
    Open();
    const int result = RunView(0, false, [&](FormViewDialog& view) {
      auto* name = Control<FormTextEntry>(view, kIdName);
      name->setPlainText("Adam");
      QTextCursor cursor = name->textCursor();
      cursor.movePosition(QTextCursor::End);
      name->setTextCursor(cursor);
      name->setFocus();
      view.OnBack();
      QCOMPARE(name->toPlainText(), QString("Ada"));
      QVERIFY(!view.Ended());
      Control<QPushButton>(view, kIdNext)->setFocus();
      view.OnBack();  // elsewhere Back does nothing
      QVERIFY(!view.Ended());
      name->setPlainText("Changed");
      view.Menu()->aboutToShow();
      view.OnCommand(40028);
    });
    QCOMPARE(result, 2);
    QCOMPARE(StoredText(0, kName), std::string("Ada"));
  }

  void inactivityCloseKeepsTheRecordInWork() {
    FormPDB forms;
    AddEveryItemForm(forms);
    MakePeople(forms);
    Open();
    app_->Prefs().autoCloseOn = 1;
    app_->Prefs().autoClosePeriod = 60000;
    const int result = RunView(2, false, [&](FormViewDialog& view) {
      Control<FormTextEntry>(view, kIdName)->setPlainText("Kept");
      QVERIFY(services_->Fire(&view, 10));
    });
    QCOMPARE(result, 10);
    QCOMPARE(StoredText(2, kName), std::string("Kept"));
  }

  void newRecordFromTheMenuStoresTheRecordInWorkFirst() {
    FormPDB forms;
    AddEveryItemForm(forms);
    MakePeople(forms);
    Open();
    RunView(1, false, [&](FormViewDialog& view) {
      Control<FormTextEntry>(view, kIdName)->setPlainText("Benedict");
      view.OnCommand(40002);
      QCOMPARE(StoredText(1, kName), std::string("Benedict"));
      QCOMPARE(app_->State().EditingNewRecord, 1);
      QCOMPARE(app_->State().CurrentRecord, int32_t(kAppendIndex));
      QCOMPARE(Control<FormTextEntry>(view, kIdName)->toPlainText(), QString());
      Control<FormTextEntry>(view, kIdName)->setPlainText("Fay");
      view.SaveAndCloseForm();
    });
    QCOMPARE(app_->CurrentDatabase()->GetRecordCount(), 4u);
    QCOMPARE(StoredText(3, kName), std::string("Fay"));
  }

  void menuIsAdjustedOnce() {
    FormPDB forms;
    AddEveryItemForm(forms);
    MakePeople(forms);
    Open();
    RunView(0, false, [&](FormViewDialog& view) {
      emit view.Menu()->aboutToShow();
      emit view.Menu()->aboutToShow();
      QStringList texts;
      for (QAction* a : view.Menu()->actions()) texts << (a->isSeparator() ? "-" : a->text());
      QCOMPARE(texts, (QStringList{"Popup", "-", "New Record", "Delete Record", "Encrypt Record", "-", "Beam Record",
                                   "Record Details", "-", "Cancel", "Export Record"}));
      QVERIFY(!FindMenuCommand(view.Menu(), 40040)->isEnabled());  // encryption mode is not 2
      EditLayout(app_->CurrentDatabase(), [&](auto& layout) { layout.encryptionMode = 2; });
      emit view.Menu()->aboutToShow();
      QVERIFY(FindMenuCommand(view.Menu(), 40040)->isEnabled());
      view.OnCommand(40040);  // no handler: nothing happens
      QVERIFY(!view.Ended());
      view.OnCommand(40028);
    });
  }

  void scrollRangesAndFocusScrolling() {
    FormPDB forms;
    FormRecord& form = AddForm(forms, 1000, "Tall");
    form.startSmartphoneEdit = 1;
    std::snprintf(form.scaleSmartphone, sizeof form.scaleSmartphone, "1");
    form.formHeight = 321;  // one pixel higher than the screen
    FormItem top = MakeItem(kItemButton, 2000, 10, 10, 40, 12);
    SetCaption(top, "Top");
    AddItem(form, top);
    FormItem low = MakeItem(kItemButton, 2010, 10, 300, 40, 12);
    SetCaption(low, "Low");
    AddItem(form, low);
    FormItem side = MakeItem(kItemButton, 2020, 100, 10, 40, 12);
    SetCaption(side, "Side");
    AddItem(form, side);
    FormRecord& exact = AddForm(forms, 1100, "Exact");
    exact.formHeight = 320;
    std::snprintf(exact.scaleSmartphone, sizeof exact.scaleSmartphone, "1");
    MakePeople(forms);
    Open();
    RunView(0, false, [&](FormViewDialog& view) {
      view.resize(240, 320);
      QCOMPARE(view.VerticalMaximum(), 1);
      QCOMPARE(view.HorizontalMaximum(), 0);
      QCOMPARE(view.FocusedItem(), 0);  // no text entry: the first button
      QCOMPARE(view.Scroll(), (ScrollPositions{0, 0}));
      QCOMPARE(view.FocusItemRight(), 1);
      QCOMPARE(view.FocusedItem(), 2);
      QCOMPARE(view.FocusItemLeft(), 1);
      QCOMPARE(view.FocusItemBelow(), 1);
      QCOMPARE(view.FocusedItem(), 1);
      // The low button's bottom (312) meets the bottom of the form page's view.
      const int viewHeight = view.ActivePage()->parentWidget()->height();
      QVERIFY(viewHeight < 312);
      QCOMPARE(view.Scroll().vertical, 312 - viewHeight);
      QCOMPARE(view.ActivePage()->y(), -(312 - viewHeight));
      QCOMPARE(view.FocusItemBelow(), 0);
      QCOMPARE(view.FocusItemAbove(), 1);
      QCOMPARE(view.Scroll().vertical, 10);
      QCOMPARE(view.ShowFormWithId(1100), 1);
      QCOMPARE(view.VerticalMaximum(), 0);
      QCOMPARE(view.ShowFormWithId(4242), 0);
      QCOMPARE(view.CurrentFormId(), 1100);
      view.OnCommand(40028);
    });
  }

  void firstTextEntryHiddenMeansNoFocus() {
    FormPDB forms;
    FormRecord& form = AddForm(forms, 1000, "Hidden Entry");
    form.startSmartphoneEdit = 1;
    FormItem entry = MakeItem(kItemTextEntry, 2000, 10, 10, 40, 12, kName);
    entry.visibility = kVisibleNo;
    AddItem(form, entry);
    FormItem button = MakeItem(kItemButton, 2010, 10, 40, 40, 12);
    SetCaption(button, "Go");
    AddItem(form, button);
    MakePeople(forms);
    Open();
    RunView(0, false, [&](FormViewDialog& view) {
      QVERIFY(Control<QPushButton>(view, 2010));
      QCOMPARE(view.FocusedItem(), -1);
      view.OnCommand(1);  // nothing focused: Done saves and closes
      QCOMPARE(view.Result(), 1);
    });
  }

  void requestedFormIsShownOnceForAStoredRecord() {
    FormPDB forms;
    AddEveryItemForm(forms);
    FormRecord& other = AddForm(forms, 1100, "Other");
    AddItem(other, MakeItem(kItemTextEntry, 2000, 10, 10, 40, 12, kName));
    MakePeople(forms);
    Open();
    app_->State().RequestedFormId = 1100;
    RunView(0, false, [&](FormViewDialog& view) { QCOMPARE(view.CurrentFormId(), 1100); });
    QCOMPARE(app_->State().RequestedFormId, -1);
    RunView(0, false, [&](FormViewDialog& view) { QCOMPARE(view.CurrentFormId(), 1000); });
  }

  void editLockedRecordsStoreNothing() {
    FormPDB forms;
    AddEveryItemForm(forms);
    QVERIFY(MakeDatabase(DbPath(), "People", {.records = 2, .levels = {{kOpEditRecords, 3}}}));
    QVERIFY(SaveForms(forms, DbPath(), "People"));
    Open();
    RunView(0, false, [&](FormViewDialog& view) {
      Control<FormTextEntry>(view, kIdName)->setPlainText("Lost");
      view.SaveAndCloseForm();
    });
    QCOMPARE(StoredText(0, kName), std::string("Ada"));
  }

  void recordListOpensRecordsThroughTheForm() {
    FormPDB forms;
    AddEveryItemForm(forms);
    MakePeople(forms);
    HandheldComposition root(*app_, QSize(240, 320));
    int edits = 0;
    app_->Screens().editRecord = [&](TimerTarget*) { return ++edits, 2; };
    services_->Queue(106, [&](HandheldDialog& d) {
      auto& list = static_cast<RecordListDialog&>(d);
      list.SelectRecordRow(1);
      services_->Queue(156, [&](HandheldDialog& f) {
        QCOMPARE(app_->State().CurrentRecord, 1);
        QCOMPARE(static_cast<FormViewDialog&>(f).CurrentFormId(), 1000);
        f.OnCommand(40028);
      });
      d.OnCommand(1);
      services_->Queue(156, [&](HandheldDialog& f) {
        QCOMPARE(app_->State().EditingNewRecord, 1);
        f.OnCommand(40028);
      });
      d.OnCommand(40002);
      services_->answers = {false};
      d.OnCommand(2);
    });
    OpenRecordList(*app_, "People", QString::fromStdString(DbPath()));
    QCOMPARE(services_->runs, (std::vector<int>{106, 156, 156}));
    QCOMPARE(edits, 0);
    // Without a form for the Smartphone the Edit Record dialog opens.
    fs::remove(Docs() / "People_CVF.PDB");
    services_->Queue(106, [&](HandheldDialog& d) {
      d.OnCommand(1);
      services_->answers = {false};
      d.OnCommand(2);
    });
    OpenRecordList(*app_, "People", QString::fromStdString(DbPath()));
    QCOMPARE(edits, 1);
  }

  void itemCommandsAndTheActionsHost() {
    FormPDB forms;
    AddEveryItemForm(forms);
    MakePeople(forms);
    Open();
    // The program's item commands replace the form view's own: "Done" on a focused item and the menu
    // commands reach them.
    struct Recorder : FormItemActions {
      std::vector<int> items, menus;
      void OnItemCommand(FormViewDialog&, int item) override { items.push_back(item); }
      bool OnMenuCommand(FormViewDialog&, int command) override {
        menus.push_back(command);
        return true;
      }
    };
    Recorder* recorder = nullptr;
    formSeams_.makeActions = [&](FormViewDialog&) {
      auto commands = std::make_unique<Recorder>();
      recorder = commands.get();
      return commands;
    };
    RunView(0, false, [&](FormViewDialog& view) {
      FormActionHost& host = view;
      QVERIFY(recorder);
      Control<QPushButton>(view, kIdNext)->setFocus();
      view.OnCommand(1);
      Control<QPushButton>(view, kIdNext)->click();
      Control<FormOwnerDrawButton>(view, kIdTab)->click();  // Tabs act only through "Done"
      QCOMPARE(recorder->items, (std::vector<int>{11, 11}));
      view.OnCommand(40004);
      view.OnCommand(40010);
      QCOMPARE(recorder->menus, (std::vector<int>{40004, 40010}));
      // What the actions reach.
      QCOMPARE(host.ShownItems().size(), size_t(16));
      QCOMPARE(host.CurrentRecord(), 0);
      QVERIFY(host.RecordBuffer());
      QVERIFY(host.ItemAcceptsField(host.ShownItems()[0], kName));
      QVERIFY(!host.ItemAcceptsField(host.ShownItems()[0], kDue));
      host.SetItemVisible(kIdNext, false);
      QVERIFY(Control<QPushButton>(view, kIdNext)->isHidden());
      QVERIFY(host.SetFocusToItem(kIdPrice));
      QCOMPARE(view.FocusedItem(), 1);
      QVERIFY(!host.SetFocusToItem(kIdHidden));
      // Select All and Cut on the text entry that had the focus last.
      QVERIFY(host.EditLastTextEntry(32));
      QCOMPARE(Control<FormTextEntry>(view, kIdPrice)->textCursor().selectedText(), QString("1.50"));
      QVERIFY(host.EditLastTextEntry(29));
      QCOMPARE(Control<FormTextEntry>(view, kIdPrice)->toPlainText(), QString());
      // A caption into the focused entry; Copy takes all of it, Paste replaces all of it.
      QVERIFY(host.SetFocusToItem(kIdPrice));
      host.SetFocusedText("2.25");
      QCOMPARE(Control<FormTextEntry>(view, kIdPrice)->toPlainText(), QString("2.25"));
      QVERIFY(host.EditLastTextEntry(30));
      QCOMPARE(QApplication::clipboard()->text(), QString("2.25"));
      QApplication::clipboard()->setText("9.75");
      QVERIFY(host.EditLastTextEntry(31));
      QCOMPARE(Control<FormTextEntry>(view, kIdPrice)->toPlainText(), QString("9.75"));
      // Choose Date through the host: the values come back changed in place.
      services_->Queue(157, [](HandheldDialog& d) {
        static_cast<ChooseDateDialog&>(d).Calendar()->setSelectedDate(QDate(2001, 2, 3));
        d.OnCommand(1);
      });
      int month = 3, day = 14, year = 1985;
      QCOMPARE(host.RunChooseDateDialog(1, &month, &day, &year), 1);
      QCOMPARE((std::vector<int>{month, day, year}), (std::vector<int>{2, 3, 2001}));
      // The Edit Record dialog's screens are not put in: nothing happens.
      RecordKey key;
      std::string text;
      QCOMPARE(host.ShowPopupChooserMenu(kGroup, true, true, &key, &text), -1);
      QVERIFY(host.ShowFormById(1000));
      QVERIFY(!host.ShowFormById(77));
      host.EndFormView(2);
    });
    // Choose Date closed for inactivity closes the form view too; the values stay.
    const int closed = RunView(0, false, [&](FormViewDialog& view) {
      FormActionHost& host = view;
      services_->Queue(157, [](HandheldDialog& d) { d.EndDialog(10); });
      int hour = 9, minute = 30, second = 0;
      QCOMPARE(host.RunChooseDateDialog(0, &hour, &minute, &second), 0);
      QCOMPARE((std::vector<int>{hour, minute, second}), (std::vector<int>{9, 30, 0}));
      QVERIFY(view.Ended());
    });
    QCOMPARE(closed, 10);
  }

  // The program's composition (form view, item actions, record editor): from the record list into the
  // form view, "Record Details" opens the editor's Detail dialog, "Popup" on a popup item opens its
  // chooser and "Edit Popup List" there the Field Popup dialog; "Beam Record" (menu and action 17) beams
  // the record after storing it, a new record too.
  void formViewReachesTheEditorsDialogsAndBeaming() {
    FormPDB forms;
    FormRecord& form = AddEveryItemForm(forms);
    FormItem beam = MakeItem(kItemButton, 2200, 124, 48, 30, 12);
    SetCaption(beam, "Beam");
    SetActions(beam, 17, 0);
    AddItem(form, beam);
    MakePeople(forms);
    HandheldComposition root(*app_, QSize(240, 320));
    // The infrared link refuses to start: each beam that got as far as sending is counted with the
    // record it was for and the record count at that moment.
    std::vector<std::pair<int, uint32_t>> beamed;
    app_->Beaming().makeLink = [&](HandheldApp& app) {
      beamed.push_back({app.State().CurrentRecord, app.CurrentDatabase()->GetRecordCount()});
      return std::unique_ptr<InfraredLink>(std::make_unique<RefusingLink>());
    };
    QStringList chooserEntries;
    services_->menus = [&](QWidget*, QMenu& menu, QPoint) {
      int editList = 0;
      for (QAction* action : menu.actions()) {
        chooserEntries << action->text();
        if (action->text() == "Edit Popup List") editList = action->data().toInt();
      }
      return editList;
    };
    services_->Queue(106, [&](HandheldDialog& d) {
      auto& list = static_cast<RecordListDialog&>(d);
      list.SelectRecordRow(1);
      services_->Queue(156, [&](HandheldDialog& f) {
        auto& view = static_cast<FormViewDialog&>(f);
        view.OnCommand(40010);
        QCOMPARE(services_->runs.back(), 130);
        Control<QWidget>(view, kIdGroupPopup)->setFocus();
        view.OnCommand(40011);
        // The editor's chooser: the top level of the Group list, "No Value", "Edit Popup List".
        QCOMPARE(chooserEntries, (QStringList{"Home", "No Value", "Edit Popup List"}));
        QCOMPARE(services_->runs.back(), 123);
        QCOMPARE(app_->State().CurrentField, int(kGroup));  // dialog 123 on the Group field
        Control<QPushButton>(view, 2200)->click();
        view.OnCommand(40134);
        f.OnCommand(40028);
      });
      d.OnCommand(1);
      services_->Queue(156, [&](HandheldDialog& f) {
        auto& view = static_cast<FormViewDialog&>(f);
        Control<FormTextEntry>(view, kIdName)->setPlainText("Beamed");
        view.OnCommand(40134);
        f.OnCommand(40028);
      });
      d.OnCommand(40002);
      QCOMPARE(StoredText(3, kName), std::string("Beamed"));
      services_->answers = {false};
      d.OnCommand(2);
    });
    OpenRecordList(*app_, "People", QString::fromStdString(DbPath()));
    QCOMPARE(services_->runs, (std::vector<int>{106, 156, 130, 123, 156}));
    // Record 1 twice; the new record stored as record 3 before it was beamed.
    QCOMPARE(beamed, (std::vector<std::pair<int, uint32_t>>{{1, 3}, {1, 3}, {3, 4}}));
  }

  // Stepping through records keeps the heap flat: each record's new controls share their colours'
  // palettes (a palette per control made new keys for the style's pixmap cache on every record, ~3 kB
  // a step on a form of 100 items). A form of coloured Buttons, Popups and Lists, shown and painted;
  // 200 steps after 120 that warm Qt's caches up (its lists settle after some hundred) must stay well
  // under what one palette per control cost (about 1.8 MB here).
  void steppingRecordsKeepsTheHeapFlat() {
    FormPDB forms;
    FormRecord& form = AddForm(forms, 1000, "Colours");
    form.startSmartphoneEdit = 1;
    form.formHeight = 16 + 12 * 16;
    for (int k = 0; k < 24; ++k) {
      const int left = 2 + (k % 2) * 80, top = 16 + (k / 2) * 16, id = 2000 + 10 * k;
      FormItem item = k % 3 == 0   ? MakeItem(kItemButton, id, left, top, 76, 12, kCount)
                      : k % 3 == 1 ? MakeItem(kItemPopup, id, left, top, 76, 12, kGroup)
                                   : MakeItem(kItemList, id, left, top, 76, 14, kGroup);
      if (item.itemType != kItemList) item.captionSource = kCaptionFieldValue;
      item.textColor[0] = static_cast<uint8_t>(40 * (k % 4));
      item.backgroundColor[2] = static_cast<uint8_t>(200 + k % 2);
      AddItem(form, item);
    }
    constexpr int kRecords = 20;
    MakePeople(forms, kRecords);
    Open();
    long growth = -1;
    RunView(0, false, [&](FormViewDialog& view) {
      view.resize(240, 320);
      view.show();
      // The items' colours reach the controls.
      auto* button = Control<FormPushButton>(view, 2000 + 10 * 3);
      auto* list = Control<FormList>(view, 2000 + 10 * 2);
      QVERIFY(button && list);
      QCOMPARE(button->FacePalette().color(QPalette::ButtonText), QColor(40 * 3, 0, 0));
      QCOMPARE(button->FacePalette().color(QPalette::Button), QColor(255, 255, 201));
      QCOMPARE(list->FacePalette().color(QPalette::Text), QColor(40 * 2, 0, 0));
      QCOMPARE(list->FacePalette().color(QPalette::Base), QColor(255, 255, 200));
      auto step = [&](int k) {
        view.StoreAndSaveRecord();
        view.ShowRecord((k + 1) % kRecords, false);
        QApplication::processEvents();
      };
      // The heap in use; objects deleted later are deleted now, and the style's cache of drawn pieces
      // (kept up to its own limit) is emptied.
      auto heap = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QPixmapCache::clear();
        return static_cast<long>(mallinfo2().uordblks);
      };
      for (int k = 0; k < 120; ++k) step(k);
      const long before = heap();
      for (int k = 0; k < 200; ++k) step(k);
      growth = heap() - before;
      view.EndDialog(2);
    });
    QVERIFY2(growth < 256 * 1024, qPrintable(QString("heap grew %1 bytes in 200 steps").arg(growth)));
  }

  // ---- Forms data file lookup ----

  void formsFileLookupOnTheDevice() {
    // "My Data": the file name with '_' for the blank, the header name with the blank.
    QVERIFY(MakeDatabase((Docs() / "My Data.pdb").string(), "My Data"));
    {
      FormPDB forms;
      AddEveryItemForm(forms);
      forms.SetDatabaseName("My Data_CVF");
      forms.SetFilePath((Docs() / "My_Data_CVF.PDB").c_str());
      QVERIFY(forms.Save().ok);
    }
    char out[1024] = {};
    QCOMPARE(FindDeviceFormsFile("My Data", (Docs() / "My Data.pdb").c_str(), out, sizeof out), 1);
    QCOMPARE(std::string(out), (Docs() / "My_Data_CVF.PDB").string());
    // Any other file name of the folder is found by its header name.
    fs::rename(Docs() / "My_Data_CVF.PDB", Docs() / "forms copy.pdb");
    QCOMPARE(FindDeviceFormsFile("My Data", (Docs() / "My Data.pdb").c_str(), out, sizeof out), 1);
    QCOMPARE(std::string(out), (Docs() / "forms copy.pdb").string());
    fs::remove(Docs() / "forms copy.pdb");
    // The expected file name whose header names another database, or which is no forms file (written by
    // hand), is not taken; the path comes back empty.
    {
      FormPDB forms;
      AddEveryItemForm(forms);
      forms.SetDatabaseName("Other_CVF");
      forms.SetFilePath((Docs() / "My Data_CVF.PDB").c_str());
      QVERIFY(forms.Save().ok);
    }
    WritePdbByHand(Docs() / "My_Data_CVF.PDB", "My Data_CVF", "DATACrvl", std::vector<uint8_t>(10, 0));
    std::strcpy(out, "junk");
    QCOMPARE(FindDeviceFormsFile("My Data", (Docs() / "My Data.pdb").c_str(), out, sizeof out), 0);
    QCOMPARE(std::string(out), std::string());
  }

  void aDamagedFormsFileIsKeptAndShowsNothing() {
    QVERIFY(MakeDatabase(DbPath(), "People"));
    // A forms file by hand: the right header, one record too short to hold a form.
    WritePdbByHand(Docs() / "People_CVF.PDB", "People_CVF", "CVFMCVFM", std::vector<uint8_t>(40, 1));
    Open();
    CorvalinPDB* db = app_->CurrentDatabase();
    FormPDB* forms = LoadFormsFileOfDatabase(db);
    QVERIFY(forms);
    QCOMPARE(forms->GetForm(0), static_cast<FormRecord*>(nullptr));
    QCOMPARE(LoadFormsFileOfDatabase(db), forms);  // read once
    QCOMPARE(FormApplies(db, 0), 0);
    RunView(0, false, [&](FormViewDialog& view) {
      QVERIFY(!view.CurrentForm());
      QCOMPARE(view.TitleText(), QString("Error"));
      QCOMPARE(view.ControlSetCount(0), 0);
      view.OnCommand(40028);
    });
  }

  // A number entry the field cannot hold is refused with a word naming the text and the field; the field
  // keeps its value.
  void aNumberTheFieldCannotHoldIsRefused() {
    FormPDB forms;
    AddEveryItemForm(forms);
    MakePeople(forms);
    Open();
    const std::string before = StoredText(0, kCount);
    services_->messages.clear();
    RunView(0, false, [&](FormViewDialog& view) {
      Control<FormTextEntry>(view, kIdCount)->setPlainText("42abc");
      view.SaveAndCloseForm();
    });
    QCOMPARE(StoredText(0, kCount), before);
    QCOMPARE(services_->messages.size(), size_t{1});
    QVERIFY2(services_->messages.front().contains("42abc is no number the field"), qPrintable(services_->messages.front()));
  }

  // A forms file whose items point outside (an item bound to field 150 of a 100-field database) is
  // refused as a damaged one, said once naming the file; it is kept and holds no forms.
  void formsWhoseItemsPointOutsideAreRefusedOnce() {
    QVERIFY(MakeDatabase(DbPath(), "People"));
    FormPDB forms;
    AddEveryItemForm(forms).items[2].dataField = 149;
    QVERIFY(SaveForms(forms, DbPath(), "People"));
    Open();
    CorvalinPDB* db = app_->CurrentDatabase();
    services_->messages.clear();
    FormPDB* kept = LoadFormsFileOfDatabase(db);
    QVERIFY(kept);
    QCOMPARE(kept->GetFormCount(), 0);
    QCOMPARE(LoadFormsFileOfDatabase(db), kept);  // read once
    QCOMPARE(FormApplies(db, 0), 0);
    QCOMPARE(services_->messages.size(), size_t{1});
    QVERIFY2(services_->messages.front().contains(
                 "is damaged: form record 1 (\"Every Item\"): item 3 is bound to field 150; a database has fields "
                 "1-100"),
             qPrintable(services_->messages.front()));
  }

  void aLookupThatFoundNothingIsRepeated() {
    QVERIFY(MakeDatabase(DbPath(), "People"));
    Open();
    CorvalinPDB* db = app_->CurrentDatabase();
    QVERIFY(!LoadFormsFileOfDatabase(db));
    FormPDB forms;
    AddEveryItemForm(forms);
    QVERIFY(SaveForms(forms, DbPath(), "People"));
    QVERIFY(LoadFormsFileOfDatabase(db));
    QCOMPARE(FormApplies(db, 0), 1);
  }

  // ---- Choose Date ----

  void chooseDateStoresPerCase() {
    int month = 0, day = 0, year = 0;
    Today(&month, &day, &year);
    const QDate today(year, month, day);
    const struct {
      const char* name;
      ChooseDateState in;
      std::function<void(ChooseDateDialog&)> act;
      ChooseDateState out;
    } cases[] = {
        {"no date shows today", {1, 1, 1, 1904, 255, 0, 0},
         [&](ChooseDateDialog& d) { QCOMPARE(d.Calendar()->selectedDate(), today); },
         {1, month, day, year, 255, 0, 0}},
        {"a date is shown and a new one stored", {1, 3, 14, 1985, 255, 0, 0},
         [](ChooseDateDialog& d) {
           QCOMPARE(d.Calendar()->selectedDate(), QDate(1985, 3, 14));
           d.Calendar()->setSelectedDate(QDate(2000, 4, 1));
         },
         {1, 4, 1, 2000, 255, 0, 0}},
        {"the calendar cannot choose no date", {1, 3, 14, 1985, 255, 0, 0},
         [](ChooseDateDialog& d) { d.Calendar()->setSelectedDate(QDate(1904, 1, 1)); },
         {1, 1, 2, 1904, 255, 0, 0}},
        {"no time stays no time", {0, 1, 1, 1904, 255, 17, 3},
         [](ChooseDateDialog& d) {
           QVERIFY(!d.TimePicker()->IsChecked());
           QVERIFY(d.TimePicker()->isVisibleTo(&d) || !d.Calendar()->isVisibleTo(&d));
         },
         {0, 1, 1, 1904, 255, 0, 0}},
        {"a time is shown and kept", {0, 1, 1, 1904, 9, 30, 15},
         [](ChooseDateDialog& d) {
           QVERIFY(d.TimePicker()->IsChecked());
           QCOMPARE(d.TimePicker()->Time(), QTime(9, 30, 15));
         },
         {0, 1, 1, 1904, 9, 30, 15}},
        {"ticking the box stores the time", {0, 1, 1, 1904, 255, 0, 0},
         [](ChooseDateDialog& d) {
           d.TimePicker()->SetChecked(true);
           d.TimePicker()->SetTime(QTime(10, 5, 0));
         },
         {0, 1, 1, 1904, 10, 5, 0}},
        {"clearing the box stores no time", {0, 1, 1, 1904, 8, 0, 0},
         [](ChooseDateDialog& d) { d.TimePicker()->SetChecked(false); },
         {0, 1, 1, 1904, 255, 0, 0}},
    };
    for (const auto& c : cases) {
      ChooseDateState state = c.in;
      services_->Queue(157, [&](HandheldDialog& d) {
        auto& dialog = static_cast<ChooseDateDialog&>(d);
        QCOMPARE(dialog.Calendar()->isHidden(), state.ChooseDateMode == 0);
        QCOMPARE(dialog.TimePicker()->isHidden(), state.ChooseDateMode == 1);
        c.act(dialog);
        d.OnCommand(2);  // other commands are not handled
        QVERIFY(!d.Ended());
        d.OnCommand(1);
      });
      QCOMPARE(RunChooseDate(*app_, nullptr, state), 1);
      const int got[] = {state.ChooseDateMode, state.ChosenMonth, state.ChosenDay, state.ChosenYear,
                         state.ChosenHour, state.ChosenMinute, state.ChosenSecond};
      const int want[] = {c.out.ChooseDateMode, c.out.ChosenMonth, c.out.ChosenDay, c.out.ChosenYear,
                          c.out.ChosenHour, c.out.ChosenMinute, c.out.ChosenSecond};
      for (int k = 0; k < 7; ++k)
        if (got[k] != want[k]) QFAIL(qPrintable(QString("%1: value %2 is %3, not %4").arg(c.name).arg(k).arg(got[k]).arg(want[k])));
    }
  }
  // ---- Writing the record back (generated databases and edits) ----

  // The form view on a drawn layout and records (tests/drawn_records.h), a form with an entry or a check
  // box for each field, some typed into or none, saved and read back: a value the user left alone keeps
  // its bytes; an edited text is stored, or cut to its field with a word.
  // Copy Record To New (a form's button) keeps every value of the record copied whole, as the desktop's
  // Copy To New does: a 5,004-character Name of a Text of 30 and a 65,000-character Note (as other tools
  // leave them); the copy takes Unique and Link numbers of its own, one each, none skipped.
  void copyToNewKeepsEveryValueWhole() {
    FormPDB forms;
    AddEveryItemForm(forms);
    MakePeople(forms, 2);
    const std::string name = std::string("name:") + std::string(4995, 'n') + "|END";  // 5,004
    const std::string notes = std::string("notes:") + std::string(64990, 'o') + "|END";  // 65,000
    std::vector<uint8_t> before[2];
    uint32_t next = 0;
    {
      CorvalinPDB db;
      QVERIFY(OpenPath(db, DbPath().c_str(), 0).ok);
      db.Layout().SetFieldLength(kName, 30);
      for (const auto& [record, field, text] : {std::tuple{0, int(kName), name}, {1, int(kNotes), notes}}) {
        uint32_t size = 0;
        const uint8_t* image = db.GetRecordImage(static_cast<uint32_t>(record), &size);
        int at[kFieldCount], length[kFieldCount];
        FieldOffsetsAndLengths(image, size, kFieldCount, at, length);
        std::vector<uint8_t> made(image, image + RecordBodyOffset(image, size));
        for (int j = 0; j < kFieldCount && at[j] >= 0; ++j) {
          std::vector<uint8_t> value(image + at[j], image + at[j] + length[j]);
          if (j == field) value.assign(text.c_str(), text.c_str() + text.size() + 1);
          made.push_back(static_cast<uint8_t>(value.size()));
          made.push_back(static_cast<uint8_t>(value.size() >> 8));
          made.insert(made.end(), value.begin(), value.end());
        }
        made.insert(made.end(), {0xFF, 0xFF});
        std::string refusal;
        QVERIFY2(db.TakeRecordImage(static_cast<uint32_t>(record), made.data(), static_cast<uint32_t>(made.size()),
                                    &refusal),
                 refusal.c_str());
        before[record] = made;
      }
      next = db.GetInfo().nextUniqueValue;
      QVERIFY(db.Save().ok);
    }
    Open();
    for (int record = 0; record < 2; ++record) {
      RunView(record, false, [&](FormViewDialog& view) {
        FormActionRunner runner(*app_, view);
        FormItem copy = MakeItem(kItemButton, 2300, 124, 48, 30, 12);
        SetActions(copy, kActionCopyRecordToNew, 0);
        runner.OnFormItemAction(copy);
        view.SaveAndCloseForm();
      });
    }
    CorvalinPDB* db = app_->CurrentDatabase();
    QVERIFY(db);
    QVERIFY(app_->SaveDatabase(db));
    CorvalinPDB saved;
    QVERIFY(OpenPath(saved, DbPath().c_str(), 0).ok);
    QCOMPARE(saved.GetRecordCount(), 4u);
    auto value = [&](uint32_t i, int field) {
      uint32_t size = 0;
      const uint8_t* image = saved.GetRecordImage(i, &size);
      int length = 0;
      const int at = FieldOffsetAndLength(field, image, size, &length);
      return at < 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(image + at, image + at + length);
    };
    auto valueIn = [](const std::vector<uint8_t>& image, int field) {
      int length = 0;
      const int at = FieldOffsetAndLength(field, image.data(), static_cast<uint32_t>(image.size()), &length);
      return at < 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(image.begin() + at, image.begin() + at + length);
    };
    // The records copied from and their copies (2 of record 0, 3 of record 1) hold every value the
    // copy does not give anew byte for byte; a copy's Id and Orders are numbers of its own, its Due and
    // At today and now (the fields' behaviour for a new record), its Double computed.
    for (uint32_t i = 0; i < 4; ++i) {
      for (int j = 0; j < kFieldsUsed; ++j) {
        if (i >= 2 && (j == kId || j == kParent || j == kDue || j == kAt)) continue;  // a new record's own
        if (j == kDouble) continue;  // computed as the record is stored
        QVERIFY2(value(i, j) == valueIn(before[i % 2], j),
                 qPrintable(QString("record %1, field %2").arg(i).arg(j)));
      }
    }
    QCOMPARE(value(2, kDouble), std::vector<uint8_t>({'1', '4', 0}));  // twice Count 7
    QCOMPARE(value(0, kName).size(), name.size() + 1);
    QCOMPARE(value(2, kName).size(), name.size() + 1);
    QCOMPARE(value(3, kNotes).size(), notes.size() + 1);
    const std::set<uint32_t> numbers = {DecodeLE32(value(2, kId).data()), DecodeLE32(value(2, kParent).data()),
                                        DecodeLE32(value(3, kId).data()), DecodeLE32(value(3, kParent).data())};
    QCOMPARE(numbers, (std::set<uint32_t>{next, next + 1, next + 2, next + 3}));
    QCOMPARE(saved.GetInfo().nextUniqueValue, next + 4);
  }

  void writerKeepsWhatTheUserLeftAlone() {
    setenv("RC_PARAMS", "max_success=25", 0);  // a few seconds; RC_PARAMS given outside wins
    const bool held = rc::check("CorvalinSP's form view keeps what the user left alone", [this] {
      NewApp();
      drawn_records::Fixture x;
      drawn_records::DrawDatabase(x);
      std::error_code ignored;
      fs::remove(DbPath(), ignored);
      x.db.SetName("People");
      x.db.SetFilePath(DbPath().c_str());
      RC_ASSERT(x.db.Save().ok);
      FormPDB forms;
      FormRecord& form = AddDeviceForm(forms, 1000, "Drawn", "1", 200, 0xFF, 0xFF, 0xFF);
      std::map<int, int> itemOfField;
      for (size_t j = 0; j < x.fields.size(); ++j) {
        const int type = x.fields[j].type;
        const int id = 2000 + 10 * static_cast<int>(j);
        const int top = 2 + 14 * static_cast<int>(j);
        if (type == kFieldText || type == kFieldNote || type == kFieldInteger || type == kFieldFloat)
          AddItem(form, MakeItem(kItemTextEntry, id, 4, top, 120, 12, static_cast<int>(j)));
        else if (type == kFieldCheckBox)
          AddItem(form, MakeItem(kItemCheckBox, id, 4, top, 120, 12, static_cast<int>(j)));
        else
          continue;
        itemOfField[static_cast<int>(j)] = id;
      }
      RC_ASSERT(SaveForms(forms, DbPath(), "People"));
      auto saved = [&] {
        CorvalinPDB db;
        std::vector<std::vector<std::vector<uint8_t>>> records;
        if (OpenPath(db, DbPath().c_str(), 0).ok)
          for (uint32_t i = 0; i < db.GetRecordCount(); ++i)
            records.push_back(drawn_records::StoredRecord(db, i, x.fields.size()));
        return records;
      };
      const auto before = saved();
      const int record = *rc::gen::inRange<int>(0, static_cast<int>(before.size()));
      std::map<int, std::string> typed;
      std::set<int> toggled;
      for (const auto& [field, id] : itemOfField) {
        const int type = x.fields[static_cast<size_t>(field)].type;
        if (!*rc::gen::arbitrary<bool>()) continue;
        const size_t limit = type == kFieldNote ? size_t(kNoteMemoLength) : size_t(x.fields[size_t(field)].length);
        if (type == kFieldText || type == kFieldNote)
          typed[field] = std::string(*rc::gen::element<size_t>(0, limit > 0 ? limit - 1 : 0, limit, limit + 1, limit + 50), 'q');
        else if (type == kFieldInteger)
          typed[field] = std::to_string(*rc::gen::inRange(-100000, 100000));
        else if (type == kFieldCheckBox)
          toggled.insert(field);
      }
      RC_ASSERT(app_->OpenDatabaseFile(DbPath()) == 1);
      std::map<int, std::string> shownBefore;
      RunView(record, false, [&](FormViewDialog& view) {
        for (const auto& [field, id] : itemOfField) {
          if (auto* entry = Control<FormTextEntry>(view, id)) {
            shownBefore[field] = ToCp1252(entry->toPlainText());
            if (typed.count(field)) entry->setPlainText(FromCp1252(typed[field]));
          } else if (auto* box = Control<QCheckBox>(view, id); box && toggled.count(field)) {
            box->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
          }
        }
        view.SaveAndCloseForm();
      });
      CorvalinPDB* db = app_->CurrentDatabase();
      RC_ASSERT(db != nullptr);
      db->SetModified(1);
      RC_ASSERT(app_->SaveDatabase(db));
      db->Clear();
      const auto after = saved();
      RC_ASSERT(after.size() == before.size());
      size_t cuts = 0;
      for (size_t i = 0; i < before.size(); ++i) {
        for (size_t j = 0; j < x.fields.size(); ++j) {
          const int f = static_cast<int>(j);
          const bool edited = static_cast<int>(i) == record && (typed.count(f) || toggled.count(f));
          if (!edited) {
            RC_ASSERT(after[i][j] == before[i][j]);
            continue;
          }
          const int type = x.fields[j].type;
          if (type != kFieldText && type != kFieldNote) continue;
          if (typed[f] == shownBefore[f]) {
            RC_ASSERT(after[i][j] == before[i][j]);
            continue;
          }
          const size_t fieldLimit = type == kFieldNote ? size_t(kNoteMemoLength) : size_t(x.fields[j].length);
          RC_ASSERT(drawn_records::StoredText(after[i][j]) == typed[f].substr(0, fieldLimit));
          if (typed[f].size() > fieldLimit) ++cuts;
        }
      }
      size_t cutMessages = 0;
      for (const QString& m : services_->messages) cutMessages += m.startsWith("Value Cut|") ? 1 : 0;
      RC_ASSERT(cutMessages == cuts);
    });
    QVERIFY(held);
  }
};

CORVALIN_QTEST_SET(HandheldFormTest, "handheld_form_test")
#include "database_messages.h"
#include "handheld_form_test.moc"
