// The designed-form window on small databases with a forms data file written by the engine's FormPDB:
// the layout arithmetic (scale, buttons, fonts, titles, usable fields, conditions) as tables; the window's
// client size, buttons and caption; values loaded and stored per item and field type (read back from the
// saved file); conditional items; List trees; encrypted values; OK, New, Copy To New, Delete, navigation
// and jumps through Button actions, with the controls of a switched-away form freed only later; access
// refusals; a jump-opened window closing its list window.
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "dates.h"
#include "form_fixtures.h"
#include "form_layout.h"
#include "form_tab_picture.h"
#include "identity.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "bytes.h"
#include "database_files.h"
#include "db_list_view.h"
#include "editor_scene.h"
#include "filters.h"
#include "form_layout.h"
#include "form_load_form.h"
#include "main_window.h"
#include "record_editor_windows.h"
#include "scripted_services.h"
#include "security.h"
#include "stub_neighbours.h"

using namespace corvalin;
using namespace corvalin::form_fixtures;

namespace {

// The refusal text, titled ACCESS DENIED, expected wherever these tests are refused an operation.
const QString kRefusal = QStringLiteral("Sorry, You do Not have Security Access to Perform this Operation!");

// Adds only Path to EditorScene; unlike the form actions tests, no clock or menus are swapped in.
struct Desktop : EditorScene {
  std::string Path(const char* name) { return scripted.Path(QString::fromLatin1(name)).toStdString(); }
};

QByteArray StoredValue(const std::string& path, uint32_t i, int field) {
  CorvalinPDB db;
  if (!OpenPath(db, path.c_str(), 0).ok) return QByteArray("<unreadable>");
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  int length = 0;
  // A null record image is treated as a missing field.
  const int offset = image ? FieldOffsetAndLength(field, image, size, &length) : -1;
  if (offset < 0) return QByteArray("<none>");
  QByteArray value(reinterpret_cast<const char*>(image + offset), length);
  const int type = db.GetInfo().fields[field].type;
  if ((type == kFieldText || type == kFieldFloat || type == kFieldNote) && value.contains('\0'))
    value.truncate(value.indexOf('\0'));
  return value;
}

// qobject_cast gives null when the item has no control or the control is of another class, so
// callers check before use.
template <typename T>
T* Control(TFormLoadForm* form, int itemId) {
  return qobject_cast<T*>(form->ControlOfItem(itemId));
}

// Clicks a panel, tab or picture control as the user would.
void Click(TFormLoadForm* form, int itemId) {
  QWidget* control = form->ControlOfItem(itemId);
  QVERIFY(control);
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

// Clicks a check box item on its box.
void ClickCheckBox(TFormLoadForm* form, int itemId) {
  auto* box = Control<QCheckBox>(form, itemId);
  QVERIFY(box);
  // The click lands 6 pixels in from the left, at half the box's height.
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

// The encoded bytes of an empty record key, which a popup field stores for "No Value".
QByteArray EmptyKey() {
  RecordKey key;
  SetEmptyRecordKey(&key);
  uint8_t bytes[kRecordKeySize];
  EncodeRecordKey(key, bytes);
  return QByteArray(reinterpret_cast<const char*>(bytes), kRecordKeySize);
}

// The saved database's record count.
uint32_t RecordCount(const std::string& path) {
  CorvalinPDB db;
  // Gives 0 when the file cannot be opened.
  return OpenPath(db, path.c_str(), 0).ok ? db.GetRecordCount() : 0;
}

}  // namespace

class FormLoadFormTest : public QObject {
  Q_OBJECT

 private slots:
  void layoutArithmetic();
  void usableFieldsAndConditionTexts();
  void windowGeometryAndTitles_data();
  void windowGeometryAndTitles();
  void storesTextEntries_data();
  void storesTextEntries();
  void loadsCaptionsChecksAndImages();
  void conditionalItemsFollowTheirField();
  void linkConditionsLookInTheOtherDatabase();
  void listTreesAndChoices();
  void encryptedValuesAreMasked();
  void buttonActionsRunTillAStop();
  void copyFromAButtonSwitchesFormsSafely();
  void newCopyDeleteAndNavigation();
  void refusedEditsKeepTheWindow();
  void jumpOpenedWindowFinishesOnce();
};

void FormLoadFormTest::layoutArithmetic() {
  // Scale texts, including ones that hold no usable number.
  const struct {
    const char* text;
    float scale;
  } scales[] = {{"2", 2.0f}, {"1.5", 1.5f}, {"1,5", 1.5f}, {"", 2.0f}, {"abc", 2.0f}, {"0", 2.0f}, {"-1", 2.0f},
                {"99", 2.0f}};
  for (const auto& c : scales) QCOMPARE(ParseScaleText(c.text), c.scale);
  // Truncation toward zero.
  QCOMPARE(Scaled(24.5, 1.5f), 36);
  QCOMPARE(Scaled(5.5, 1.5f), 8);
  QCOMPARE(Scaled(-1, 1.5f), -1);

  FormRecord form;
  std::strcpy(form.scaleDesktop, "1.5");
  form.formWidth = 160;
  form.formHeight = 160;
  form.showOkButton = form.showCancelButton = form.showDetailsButton = form.showNewButton = 1;
  const float scale = FormScale(form);
  // A 160 by 160 form at scale 1.5 is 240 by 240.
  QCOMPARE(FormClientRect(form, scale), (FormRect{0, 0, 240, 240}));
  auto places = StandardButtonPlaces(form, scale);
  // The buttons share y 214 and height 25, ending one pixel above the bottom at 240, and step
  // along with 8-pixel gaps. OK sits at 8 with width 36, Cancel at 8 + 36 + 8 = 52, Details at 52
  // + 45 + 8 = 105 and New at 105 + 45 + 8 = 158.
  QCOMPARE(places[kButtonOk].rect, (FormRect{8, 214, 36, 25}));
  QCOMPARE(places[kButtonCancel].rect, (FormRect{52, 214, 45, 25}));
  QCOMPARE(places[kButtonDetails].rect, (FormRect{105, 214, 45, 25}));
  QCOMPARE(places[kButtonNew].rect, (FormRect{158, 214, 37, 25}));
  form.showCancelButton = 0;
  places = StandardButtonPlaces(form, scale);
  QVERIFY(!places[kButtonCancel].shown);
  // A hidden Cancel takes no place, so Details moves to Cancel's 52.
  QCOMPARE(places[kButtonDetails].rect.x, 52);

  // Items: designed coordinates start at 1. An Image's paper lies within its rectangle, the line along
  // the rectangle's edge (one stored without a size has the picture's 160 x 100 there).
  FormItem item = MakeItem(kItemLabel, 2000, 11, 21, 40, 12);
  // Designed coordinates are 1-based: (11 − 1) × 1.5 = 15, (21 − 1) × 1.5 = 30, 40 × 1.5 = 60 and
  // 12 × 1.5 = 18.
  QCOMPARE(ItemRect(item, 1.5f), (FormRect{15, 30, 60, 18}));
  item.itemType = kItemImage;
  QCOMPARE(ItemRect(item, 1.5f), (FormRect{15, 30, 60, 18}));
  // The paper is the rectangle less one pixel on every side: 15 + 1, 30 + 1, 60 − 2, 18 − 2.
  QCOMPARE(ImagePaperRect(item, 1.5f), (FormRect{16, 31, 58, 16}));
  item.width = 0;
  // With width 0, the paper keeps the corner plus one but is 160 by 100, unscaled.
  QCOMPARE(ImagePaperRect(item, 1.5f), (FormRect{16, 31, 160, 100}));

  // Fonts by number at scale 2.
  const int heights[] = {11, 11, 16, 10, 11, 10, 19, 15, 11};
  // Pixel heights of font numbers 0 to 8 at scale 2.
  for (int font = 0; font < 9; ++font) QCOMPARE(FontPixelHeight(font, 2.0f), heights[font]);
  QVERIFY(FontIsBold(1) && FontIsBold(7) && !FontIsBold(0) && !FontIsBold(2));
  const uint8_t rgb[3] = {1, 2, 3};
  // ColourValue packs red, green and blue as r + 256g + 65536b: 1 + 512 + 196608.
  QCOMPARE(ColourValue(rgb), 1u + 512u + 196608u);

  // Titles by mode.
  FormRecord titled;
  std::strcpy(titled.formName, "Main");
  std::strcpy(titled.titleText(), "Own title");
  // Mode 0 gives empty text, 1 the form name, 2 a fixed program name, 3 "Record n of m", 4 the own
  // title, and 5 nothing. A new record shows count + 1 of count + 1 whatever its index (11 of 11);
  // a stored one shows index + 1 (5 of 10).
  const struct {
    int mode;
    bool isNew;
    uint32_t index;
    const char* text;  // null: the caption stays
  } titles[] = {{0, false, 0, ""},
                {1, false, 0, "Main"},
                {2, false, 0, "Corvalin"},
                {3, true, 65000, "Record 11 of 11"},
                {3, false, 4, "Record 5 of 10"},
                {4, false, 0, "Own title"},
                {5, false, 0, nullptr}};
  for (const auto& t : titles) {
    titled.titleMode() = static_cast<int16_t>(t.mode);
    std::string out = "before";
    // The result tells whether a title was written; mode 5 returns false and leaves "before" in
    // out.
    QCOMPARE(FormTitleText(titled, t.isNew, t.index, 10, &out), t.text != nullptr);
    QCOMPARE(QString::fromStdString(out), t.text ? QString::fromLatin1(t.text) : QStringLiteral("before"));
  }
}

void FormLoadFormTest::usableFieldsAndConditionTexts() {
  // Which field types each item type shows, as a set of type numbers 0-19.
  const struct {
    int itemType;
    const char* usable;  // one character per field type 0-19
  } usable[] = {
      {kItemButton, "01111011111100111110"},       {kItemPopup, "01111000110010100000"},
      {kItemCheckBox, "00000100000000000000"},     {kItemTextEntry, "01110000000010100000"},
      {kItemLabel, "01111111111111111110"},        {kItemList, "01111000110010000000"},
      {kItemTab, "01111010111101111110"},          {kItemImage, "00000001000000000000"},
      {kItemPictureButton, "01001000000010101000"}, {kItemShape, "00000000000000000000"},
      {7, "00000000000000000000"}};
  for (const auto& u : usable) {
    for (int t = 0; t < 20; ++t)
      QVERIFY2(ItemShowsFieldType(u.itemType, t, FormShownOn::kDesktop) == (u.usable[t] == '1'),
               qPrintable(QStringLiteral("item %1, field type %2").arg(u.itemType).arg(t)));
  }

  // An Integer or Float holds when non-zero, and 1e-50 hides as 0.00 does. Calculated holds only
  // when positive, so -2 hides. Pop-Up fails on "No Value", and Date and Time on their no-value
  // texts in any case. Empty Text, Note, Linked and Relationship values hide. Unique, Heading,
  // External, type 0 and unknown type 25 show even when empty.
  const struct {
    int type;
    const char* text;
    bool shown;
  } conditions[] = {
      {kFieldInteger, "0", false},       {kFieldInteger, "-3", true},    {kFieldConditional, "0", false},
      {kFieldFloat, "0.00", false},      {kFieldFloat, "0.01", true},    {kFieldFloat, "1e-50", false},
      {kFieldPopup, "No Value", false},  {kFieldPopup, "Work", true},    {kFieldCheckBox, "1", true},
      {kFieldCheckBox, "0", false},      {kFieldDate, "no date", false}, {kFieldDate, "03/14/1985", true},
      {kFieldTime, "NO TIME", false},    {kFieldTime, "9:30 am", true},  {kFieldCalculated, "0", false},
      {kFieldCalculated, "-2", false},   {kFieldCalculated, "2", true},  {kFieldText, "", false},
      {kFieldText, "x", true},           {kFieldNote, "", false},        {kFieldLinked, "", false},
      {kFieldDbPopup, "a", true},        {kFieldRelationship, "", false}, {kFieldUnique, "", true},
      {kFieldHeading, "", true},         {kFieldExternal, "", true},     {0, "", true},
      {25, "", true}};
  for (const auto& c : conditions)
    QVERIFY2(ConditionHoldsForText(c.type, c.text) == c.shown,
             qPrintable(QStringLiteral("type %1, text '%2'").arg(c.type).arg(QLatin1String(c.text))));
}

void FormLoadFormTest::windowGeometryAndTitles_data() {
  QTest::addColumn<QString>("scale");
  QTest::addColumn<int>("titleMode");
  QTest::addColumn<int>("row");  // 0: a new record
  QTest::addColumn<QSize>("client");
  QTest::addColumn<int>("okWidth");
  QTest::addColumn<int>("fontHeight");
  QTest::addColumn<QString>("title");
  // At scale 1.5 the client is 160 × 1.5 = 240, and record 2 of 3 is index 1 plus one. A new
  // record at scale 2 counts as record 4 of 4. An empty scale text falls back to 2, as the
  // arithmetic table shows.
  QTest::newRow("scale 1.5, record y of x") << "1.5" << 3 << 2 << QSize(240, 240) << 36 << 8 << "Record 2 of 3";
  QTest::newRow("scale 2, new record") << "2" << 3 << 0 << QSize(320, 320) << 49 << 11 << "Record 4 of 4";
  QTest::newRow("scale 1, form name") << "1" << 1 << 1 << QSize(160, 160) << 24 << 5 << "Main";
  QTest::newRow("no scale text") << "" << 2 << 1 << QSize(320, 320) << 49 << 11 << "Corvalin";
}

void FormLoadFormTest::windowGeometryAndTitles() {
  QFETCH(QString, scale);
  QFETCH(int, titleMode);
  QFETCH(int, row);
  QFETCH(QSize, client);
  QFETCH(int, okWidth);
  QFETCH(int, fontHeight);
  QFETCH(QString, title);

  Desktop d;
  const std::string path = d.Path("Geo.PDB");
  QVERIFY(MakeDatabase(path, "Geo"));
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Main");
  std::snprintf(form.scaleDesktop, sizeof form.scaleDesktop, "%s", qPrintable(scale));
  form.titleMode() = static_cast<int16_t>(titleMode);
  form.startDesktopEdit = form.startDesktopNew = 1;
  form.showDetailsButton = 1;
  // Only the first colour channel is set; the window shows (200, 255, 255), with the other two
  // channels as AddForm leaves them.
  form.formColor[0] = 200;
  FormItem label = MakeItem(kItemLabel, 2000, 11, 21, 60, 12);
  SetCaption(label, "Designed");
  label.font = 2;
  AddItem(form, label);
  FormItem hidden = MakeItem(kItemLabel, 2010, 11, 41, 60, 12);
  hidden.visibility = kVisibleNo;
  AddItem(form, hidden);
  QVERIFY(SaveForms(forms, path, "Geo"));

  TDBListView* w = d.Open(QString::fromStdString(path));
  QVERIFY(w);
  TFormLoadForm* f = nullptr;
  // Row 0 opens a new record through New Record; the other rows show a stored one.
  if (row == 0) {
    w->NewRecordClick();
    f = dynamic_cast<TFormLoadForm*>(w->FormView());
  } else {
    f = d.Show(w, row);
  }
  QVERIFY(f);
  QCOMPARE(f->size(), client);
  QCOMPARE(f->windowTitle(), title);
  QCOMPARE(f->SubWindow()->windowTitle(), title);
  // OK, Cancel and Details show; New stays hidden because showNewButton is not set here.
  QVERIFY(f->OK->isVisible() && f->Cancel->isVisible() && f->Details->isVisible() && !f->New->isVisible());
  QCOMPARE(f->OK->width(), okWidth);
  QCOMPARE(f->OK->x(), 8);
  // OK ends one pixel above the client's bottom, as in the layout arithmetic.
  QCOMPARE(f->OK->y() + f->OK->height() + 1, client.height());
  // Cancel follows OK after an 8-pixel gap.
  QCOMPARE(f->Cancel->x(), 8 + okWidth + 8);
  QCOMPARE(f->palette().color(QPalette::Window), QColor(200, 255, 255));
  auto* shown = Control<QLabel>(f, 2000);
  QVERIFY(shown);
  QCOMPARE(shown->text(), QStringLiteral("Designed"));
  const float s = f->Scale();
  // The label designed at (11, 21) sits at (10, 20) scaled. Font 2 is 8 pixels scaled, 16 at scale
  // 2 as in the font table.
  QCOMPARE(shown->geometry(), QRect(Scaled(10, s), Scaled(20, s), Scaled(60, s), Scaled(12, s)));
  QCOMPARE(shown->font().pixelSize(), Scaled(8, s));
  QCOMPARE(f->OK->font().pixelSize(), fontHeight);
  // An item with visibility No gets no control at all.
  QVERIFY(!f->ControlOfItem(2010));
  // The active page lists one entry, because the hidden label is not counted.
  QCOMPARE(f->ActivePage().size(), size_t(1));
}

void FormLoadFormTest::storesTextEntries_data() {
  QTest::addColumn<int>("field");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QByteArray>("stored");
  QTest::addColumn<QString>("shownAgain");
  QTest::addColumn<QString>("message");
  const QString none;
  // "12abc" and a number beyond the field's range are refused with a message, and Count keeps 7;
  // an empty entry stores 0. Price keeps two places, so 3.14159 becomes 3.14, and 14 digits are
  // refused, keeping 1.50. A Note stores the first 2,000 of 2,100 characters.
  QTest::newRow("text with line breaks") << int(kName) << "a\nb" << QByteArray("a\nb") << "a\nb" << none;
  QTest::newRow("integer beside a word is refused")
      << int(kCount) << "12abc" << Le32(7) << "7" << "12abc is no number the field Count holds; the field keeps 7.";
  QTest::newRow("integer empty") << int(kCount) << "" << Le32(0) << "0" << none;
  QTest::newRow("integer beyond its range is refused")
      << int(kCount) << "99999999999" << Le32(7) << "7"
      << "The number 99999999999 does not fit the field Count; the field keeps 7.";
  QTest::newRow("float to its places") << int(kPrice) << "3.14159" << QByteArray("3.14") << "3.14" << none;
  QTest::newRow("float that does not fit is refused")
      << int(kPrice) << "99999999999999" << QByteArray("1.50") << "1.50"
      << "The number 99999999999999 does not fit the field Price; the field keeps 1.50.";
  QTest::newRow("note keeps 2,000 characters") << int(kNotes) << QString(2100, QLatin1Char('n'))
                                               << QByteArray(2000, 'n') << QString(2000, QLatin1Char('n')) << none;
}

void FormLoadFormTest::storesTextEntries() {
  QFETCH(int, field);
  QFETCH(QString, typed);
  QFETCH(QByteArray, stored);
  QFETCH(QString, shownAgain);
  QFETCH(QString, message);

  Desktop d;
  const std::string path = d.Path("Entries.PDB");
  QVERIFY(MakeDatabase(path, "Entries"));
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Entries");
  form.startDesktopEdit = 1;
  AddItem(form, MakeItem(kItemTextEntry, 2000, 1, 1, 150, 60, field));
  // A text entry on a field it cannot show keeps its text and never writes.
  AddItem(form, MakeItem(kItemTextEntry, 2010, 1, 70, 150, 12, kDue));
  QVERIFY(SaveForms(forms, path, "Entries"));

  TDBListView* w = d.Open(QString::fromStdString(path));
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  auto* entry = Control<QPlainTextEdit>(f, 2000);
  QVERIFY(entry);
  // Notes is made with two lines and shows with the line break.
  if (field == kNotes) {
    QCOMPARE(entry->toPlainText(), QStringLiteral("line1\nline2"));
  }
  // The Float entry takes no more than its stored value keeps.
  if (field == kPrice) {
    // The Float entry caps its text at 14 characters, so 20 nines show as 14.
    entry->setPlainText(QString(20, QLatin1Char('9')));
    QCOMPARE(entry->toPlainText().size(), 14);
  }
  entry->setPlainText(typed);
  // A date typed into the entry on Due is dropped, and Due keeps the day number of 14 March 1985,
  // checked below.
  Control<QPlainTextEdit>(f, 2010)->setPlainText(QStringLiteral("1/1/2000"));
  // A refused row must show exactly this message, titled ERROR.
  if (!message.isEmpty()) d.scripted.messages.Expect(message, QStringLiteral("ERROR"));
  f->OKClick();
  d.Settle();
  // OK closed the form and gave the grid its clicks back.
  QVERIFY(!w->FormView());
  QCOMPARE(w->GridClicksEnabled(), 1);
  // Saved so that StoredValue reads the file.
  QVERIFY(w->Database()->Save().ok);
  QCOMPARE(StoredValue(path, 0, field), stored);
  QCOMPARE(StoredValue(path, 0, kDue), Le32(static_cast<uint32_t>(DayNumber(3, 14, 1985))));
  // Opening the record again shows how the stored value reads back.
  f = d.Show(w, 1);
  QVERIFY(f);
  QCOMPARE(Control<QPlainTextEdit>(f, 2000)->toPlainText(), shownAgain);
  d.scripted.Verify();
}

void FormLoadFormTest::loadsCaptionsChecksAndImages() {
  Desktop d;
  const std::string path = d.Path("Captions.PDB");
  QVERIFY(MakeDatabase(path, "Captions"));
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Captions");
  form.startDesktopEdit = 1;
  FormItem byName = MakeItem(kItemButton, 2000, 1, 1, 60, 12, kCount);
  // A caption from the field's name: the Button reads "Count".
  byName.captionSource = kCaptionFieldName;
  AddItem(form, byName);
  FormItem byValue = MakeItem(kItemLabel, 2010, 1, 15, 60, 12, kDue);
  byValue.captionSource = kCaptionFieldValue;
  AddItem(form, byValue);
  FormItem check = MakeItem(kItemCheckBox, 2020, 1, 30, 60, 12, kDone);
  SetCaption(check, "Done?");
  AddItem(form, check);
  // A Check Box on the Name, a Text field, shows its caption but never writes.
  FormItem wrongCheck = MakeItem(kItemCheckBox, 2030, 1, 45, 60, 12, kName);
  SetCaption(wrongCheck, "Not a check box");
  AddItem(form, wrongCheck);
  // A Label with kDouble's value: Count 7 gives 14, and 21 later gives 42.
  FormItem calculated = MakeItem(kItemLabel, 2040, 70, 1, 60, 12, kDouble);
  calculated.captionSource = kCaptionFieldValue;
  AddItem(form, calculated);
  FormItem count = MakeItem(kItemTextEntry, 2050, 70, 15, 60, 12, kCount);
  AddItem(form, count);
  AddItem(form, MakeItem(kItemImage, 2060, 1, 60, 0, 0, kSketch));
  FormItem picture = MakeItem(kItemPictureButton, 2070, 100, 60, 20, 20);
  const std::string picturePath = d.Path("dot.png");
  // A 4 by 4 red picture is saved into the folder, and the Picture Button's caption names it.
  QImage dot(4, 4, QImage::Format_RGB32);
  dot.fill(Qt::red);
  QVERIFY(dot.save(QString::fromStdString(picturePath)));
  SetCaption(picture, picturePath.c_str());
  // Scale to fit makes the label scale its pixmap.
  picture.scaleToFit = 1;
  AddItem(form, picture);
  // Picture Buttons whose picture is missing or not named.
  FormItem missing = MakeItem(kItemPictureButton, 2080, 130, 60, 40, 40);
  SetCaption(missing, "/nowhere/missing.png");
  AddItem(form, missing);
  AddItem(form, MakeItem(kItemPictureButton, 2090, 180, 60, 40, 40));
  QVERIFY(SaveForms(forms, path, "Captions"));

  TDBListView* w = d.Open(QString::fromStdString(path));
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  QCOMPARE(Control<QLabel>(f, 2000)->text(), QStringLiteral("Count"));
  QCOMPARE(Control<QLabel>(f, 2010)->text(), QStringLiteral("03/14/1985"));
  QVERIFY(Control<QCheckBox>(f, 2020)->isChecked());
  QCOMPARE(Control<QCheckBox>(f, 2020)->text(), QStringLiteral("Done?"));
  QCOMPARE(Control<QCheckBox>(f, 2030)->text(), QStringLiteral("Not a check box"));
  QCOMPARE(Control<QLabel>(f, 2040)->text(), QStringLiteral("14"));
  QCOMPARE(Control<QLabel>(f, 2060)->size(), QSize(160, 100));
  {
    // The Image item's paper lies beneath the other controls, with a black line round it, as the
    // designer and the handheld draw it.
    QWidget* paper = Control<QLabel>(f, 2060);
    const QRect g = paper->geometry();
    const QImage shot = f->grab().toImage();
    // The pixel just outside the middle of each edge must be black, which is the frame.
    for (const QPoint& at : {QPoint(g.left() - 1, g.center().y()), QPoint(g.right() + 1, g.center().y()),
                             QPoint(g.center().x(), g.top() - 1), QPoint(g.center().x(), g.bottom() + 1)})
      QCOMPARE(QColor(shot.pixel(at)), QColor(Qt::black));
    // Among siblings, an earlier child is painted beneath later ones; the paper comes before entry
    // 2050.
    const QObjectList order = paper->parentWidget()->children();
    QVERIFY(order.indexOf(paper) < order.indexOf(Control<QPlainTextEdit>(f, 2050)));
  }
  QVERIFY(Control<QLabel>(f, 2070)->hasScaledContents());
  QVERIFY(!Control<QLabel>(f, 2070)->pixmap().isNull());
  // Without its picture a Picture Button shows the stand-in the designer and the handheld show too.
  for (int id : {2080, 2090}) {
    const QImage face = Control<QLabel>(f, id)->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(face, MissingPictureFace().convertToFormat(QImage::Format_RGB32));
  }
  // The in-memory form keeps the texts last shown.
  QCOMPARE(QString::fromLatin1(f->ShownForm()->items[1].captionText), QStringLiteral("03/14/1985"));

  // Leaving the Count entry stores it and refreshes the calculated value.
  auto* entry = Control<QPlainTextEdit>(f, 2050);
  entry->setPlainText(QStringLiteral("21"));
  // The entry gets and loses the focus as the window system would tell it, whether or not the offscreen
  // platform moves the keyboard focus.
  QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(entry, &focusIn);
  QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(entry, &focusOut);
  QCOMPARE(Control<QLabel>(f, 2040)->text(), QStringLiteral("42"));
  // Clicking the check box item stores its byte; the wrong one never writes.
  ClickCheckBox(f, 2020);
  QVERIFY(!Control<QCheckBox>(f, 2020)->isChecked());
  // setChecked changes only the box on the Name, and the Name stays "Ada".
  Control<QCheckBox>(f, 2030)->setChecked(true);
  f->OKClick();
  d.Settle();
  QVERIFY(w->Database()->Save().ok);
  // The unchecked Done is stored as byte 0.
  QCOMPARE(StoredValue(path, 0, kDone), QByteArray(1, '\0'));
  QCOMPARE(StoredValue(path, 0, kName), QByteArray("Ada"));
  QCOMPARE(StoredValue(path, 0, kCount), Le32(21));
}

void FormLoadFormTest::conditionalItemsFollowTheirField() {
  Desktop d;
  const std::string path = d.Path("Cond.PDB");
  QVERIFY(MakeDatabase(path, "Cond"));
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Cond");
  form.startDesktopEdit = 1;
  AddItem(form, MakeItem(kItemCheckBox, 2000, 1, 1, 60, 12, kDone));
  FormItem onDone = MakeItem(kItemLabel, 2010, 1, 20, 60, 12);
  SetCaption(onDone, "Done!");
  onDone.visibility = kVisibleConditional;
  onDone.conditionField = kDone;
  AddItem(form, onDone);
  FormItem onCount = MakeItem(kItemButton, 2020, 1, 40, 60, 12);
  onCount.visibility = kVisibleConditional;
  onCount.conditionField = kCount;
  AddItem(form, onCount);
  FormItem onName = MakeItem(kItemShape, 2030, 1, 60, 100, 60);
  onName.visibility = kVisibleConditional;
  onName.conditionField = kName;
  onName.captionSource = 1;
  // Two colour channels are zeroed; the shape is drawn as (0, 0, 255), checked below.
  onName.backgroundColor[0] = onName.backgroundColor[1] = 0;
  AddItem(form, onName);
  FormItem onImage = MakeItem(kItemLabel, 2040, 1, 80, 60, 12);
  onImage.visibility = kVisibleConditional;
  onImage.conditionField = kSketch;
  AddItem(form, onImage);
  FormItem onGroup = MakeItem(kItemLabel, 2050, 1, 100, 60, 12);
  onGroup.visibility = kVisibleConditional;
  onGroup.conditionField = kGroup;
  AddItem(form, onGroup);
  AddItem(form, MakeItem(kItemTextEntry, 2060, 70, 1, 60, 12, kName));
  QVERIFY(SaveForms(forms, path, "Cond"));

  TDBListView* w = d.Open(QString::fromStdString(path));
  TFormLoadForm* f = d.Show(w, 2);  // Done is not checked in record 1
  QVERIFY(f);
  QVERIFY(f->ControlOfItem(2010) && f->ControlOfItem(2010)->isHidden());
  QVERIFY(!f->ControlOfItem(2020)->isHidden());  // Count 7
  // The Shape is item index 3, and its condition is read through ConditionShown.
  QVERIFY(f->ConditionShown(3));                 // Name "Ben"
  QVERIFY(f->ControlOfItem(2040)->isHidden());  // an empty image
  QVERIFY(!f->ControlOfItem(2050)->isHidden());  // Work
  // Checking the check box item shows the item conditioned on it at once.
  ClickCheckBox(f, 2000);
  QVERIFY(!f->ControlOfItem(2010)->isHidden());
  // Emptying the name hides the shape when the entry is left.
  Control<QPlainTextEdit>(f, 2060)->setPlainText(QString());
  // Storing and then refreshing Name stands for leaving the entry.
  f->StoreControlValues();
  f->RefreshFieldControls(kName);
  QVERIFY(!f->ConditionShown(3));
  // The shape is drawn only while its condition holds.
  const QImage hidden = f->grab().toImage();
  // Designed (51, 60), 1-based, lies on the shape's top row midway across its 100 width; it is
  // white while the condition fails.
  QCOMPARE(hidden.pixelColor(Scaled(50, f->Scale()), Scaled(59, f->Scale())), QColor(Qt::white));
  Control<QPlainTextEdit>(f, 2060)->setPlainText(QStringLiteral("Back"));
  f->StoreControlValues();
  f->RefreshFieldControls(kName);
  const QImage shown = f->grab().toImage();
  QCOMPARE(shown.pixelColor(Scaled(50, f->Scale()), Scaled(59, f->Scale())), QColor(0, 0, 255));
}

void FormLoadFormTest::linkConditionsLookInTheOtherDatabase() {
  Desktop d;
  const std::string path = d.Path("Parents.PDB");
  QVERIFY(MakeDatabase(path, "Parents"));
  QVERIFY(MakeChildDatabase(d.Path("Orders.PDB"), path, {1}));
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Parents");
  form.startDesktopEdit = 1;
  FormItem onLink = MakeItem(kItemLabel, 2000, 1, 1, 60, 12);
  SetCaption(onLink, "Has orders");
  onLink.visibility = kVisibleConditional;
  onLink.conditionField = kParent;
  AddItem(form, onLink);
  // The Shape copies the Label, including its condition on the Link field kParent.
  FormItem shape = onLink;
  shape.itemType = kItemShape;
  shape.itemId = 2010;
  AddItem(form, shape);
  QVERIFY(SaveForms(forms, path, "Parents"));

  TDBListView* w = d.Open(QString::fromStdString(path));
  TFormLoadForm* f = d.Show(w, 2);
  QVERIFY(f);
  QVERIFY(!f->ControlOfItem(2000)->isHidden());
  const int lookups = f->LinkLookups();
  // Two items are conditioned on the Link, and two lookups are counted on opening.
  QCOMPARE(lookups, 2);
  // Painting looks nothing up again.
  for (int i = 0; i < 5; ++i) f->grab();
  QCOMPARE(f->LinkLookups(), lookups);
  f->CancelClick();
  d.Settle();
  f = d.Show(w, 1);
  QVERIFY(f);
  QVERIFY(f->ControlOfItem(2000)->isHidden());
  // Item index 1 is the Shape.
  QVERIFY(!f->ConditionShown(1));
  f->CancelClick();
  d.Settle();
  // Without the other database the item is hidden.
  QVERIFY(QFile::remove(QString::fromStdString(d.Path("Orders.PDB"))));
  f = d.Show(w, 2);
  QVERIFY(f);
  QVERIFY(f->ControlOfItem(2000)->isHidden());
}

void FormLoadFormTest::listTreesAndChoices() {
  Desktop d;
  const std::string path = d.Path("Lists.PDB");
  // Editing popup lists is given no access.
  QVERIFY(MakeDatabase(path, "Lists", {.levels = {{kOpEditPopups, kAccessNone}}}));
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Lists");
  form.startDesktopEdit = 1;
  AddItem(form, MakeItem(kItemList, 2000, 1, 1, 70, 70, kGroup));
  AddItem(form, MakeItem(kItemList, 2010, 80, 1, 70, 70, kDue));
  AddItem(form, MakeItem(kItemList, 2020, 80, 80, 70, 50, kName));
  QVERIFY(SaveForms(forms, path, "Lists"));

  TDBListView* w = d.Open(QString::fromStdString(path));
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  auto* tree = Control<QTreeWidget>(f, 2000);
  QVERIFY(tree);
  // Levels 0, 2, 2, 1: the two deeper items under Home, Away back at the top; then the extra entries.
  QCOMPARE(tree->topLevelItemCount(), 4);
  QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Home"));
  QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
  QCOMPARE(tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("Shop"));
  QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Away"));
  QCOMPARE(tree->topLevelItem(2)->text(0), QStringLiteral("No Value"));
  QCOMPARE(tree->topLevelItem(3)->text(0), QStringLiteral("Edit Popup List"));
  // The stored value is selected.
  QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Work"));
  auto* dates = Control<QTreeWidget>(f, 2010);
  // Due's list has five entries, the fifth being "Choose Date..".
  QCOMPARE(dates->topLevelItemCount(), 5);
  QCOMPARE(dates->topLevelItem(4)->text(0), QStringLiteral("Choose Date.."));
  // A flat list draws no tree decoration.
  QVERIFY(!dates->rootIsDecorated());
  QCOMPARE(Control<QTreeWidget>(f, 2020)->topLevelItemCount(), 1);  // Text without popup items

  // "No Value" stores the empty key; "Edit Popup List" without the right shows the refusal only.
  tree->setCurrentItem(tree->topLevelItem(2));
  // The refusal is expected as soon as "Edit Popup List" is selected.
  d.scripted.messages.Expect(kRefusal, QStringLiteral("ACCESS DENIED"));
  tree->setCurrentItem(tree->topLevelItem(3));
  // "No Date" stores day 0.
  dates->setCurrentItem(dates->topLevelItem(3));
  f->OKClick();
  d.Settle();
  QVERIFY(w->Database()->Save().ok);
  QCOMPARE(StoredValue(path, 0, kGroup), EmptyKey());
  QCOMPARE(StoredValue(path, 0, kDue), Le32(0));
  d.scripted.Verify();
  // "No Value" is selected for the empty key.
  f = d.Show(w, 1);
  QCOMPARE(Control<QTreeWidget>(f, 2000)->currentItem()->text(0), QStringLiteral("No Value"));
}

void FormLoadFormTest::encryptedValuesAreMasked() {
  Desktop d;
  const std::string path = d.Path("Secret.PDB");
  QVERIFY(MakeDatabase(path, "Secret", {.encryptedField = kName}));
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Secret");
  form.startDesktopEdit = 1;
  AddItem(form, MakeItem(kItemTextEntry, 2000, 1, 1, 60, 12, kName));
  FormItem caption = MakeItem(kItemLabel, 2010, 1, 20, 60, 12, kName);
  caption.captionSource = kCaptionFieldValue;
  AddItem(form, caption);
  FormItem onName = MakeItem(kItemLabel, 2020, 1, 40, 60, 12);
  onName.visibility = kVisibleConditional;
  onName.conditionField = kName;
  AddItem(form, onName);
  QVERIFY(SaveForms(forms, path, "Secret"));

  TDBListView* w = d.Open(QString::fromStdString(path));
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  auto* entry = Control<QPlainTextEdit>(f, 2000);
  // The entry and the label both show masks instead of the enciphered Name.
  QCOMPARE(entry->toPlainText(), QStringLiteral("XXXXXXX"));
  QVERIFY(entry->isReadOnly());
  QCOMPARE(Control<QLabel>(f, 2010)->text(), QStringLiteral("XXXXXXXX"));
  // The item conditioned on the enciphered Name stays hidden.
  QVERIFY(f->ControlOfItem(2020)->isHidden());
  const QByteArray before = StoredValue(path, 0, kName);
  f->OKClick();
  d.Settle();
  QVERIFY(w->Database()->Save().ok);
  // OK leaves the stored bytes as they were.
  QCOMPARE(StoredValue(path, 0, kName), before);
  // Record 1 is plain.
  f = d.Show(w, 2);
  QCOMPARE(Control<QPlainTextEdit>(f, 2000)->toPlainText(), QStringLiteral("Ben"));
  QVERIFY(!f->ControlOfItem(2020)->isHidden());
}

void FormLoadFormTest::buttonActionsRunTillAStop() {
  Desktop d;
  const std::string path = d.Path("Actions.PDB");
  QVERIFY(MakeDatabase(path, "Actions"));
  FormPDB forms;
  FormRecord& first = AddForm(forms, 1000, "First");
  first.startDesktopEdit = 1;
  FormItem jumpThenClear = MakeItem(kItemButton, 2000, 1, 1, 40, 12, kName);
  // Action 1 jumps to form 1100, then Clear (10) would follow.
  SetActions(jumpThenClear, 1, 10, 1100);
  AddItem(first, jumpThenClear);
  FormItem clearThenNext = MakeItem(kItemButton, 2010, 1, 20, 40, 12, kCount);
  // Clear on Count, then Next (8).
  SetActions(clearThenNext, 10, 8);
  AddItem(first, clearThenNext);
  FormItem detailsBeam = MakeItem(kItemButton, 2020, 1, 40, 40, 12, kPrice);
  // Action 14, then a step up (23) on Price.
  SetActions(detailsBeam, 14, 23);
  AddItem(first, detailsBeam);
  FormItem previous = MakeItem(kItemButton, 2030, 1, 60, 40, 12);
  SetActions(previous, 7, 0);
  AddItem(first, previous);
  FormItem backAndPrevious = MakeItem(kItemTab, 2040, 1, 80, 40, 12);
  SetActions(backAndPrevious, 10, 7);
  AddItem(first, backAndPrevious);
  FormItem setCaption = MakeItem(kItemButton, 2050, 50, 1, 40, 12, kName);
  SetCaption(setCaption, "Zed");
  SetActions(setCaption, 11, 12);
  AddItem(first, setCaption);
  FormItem focus = MakeItem(kItemButton, 2060, 50, 20, 40, 12);
  // A focus target of 99, counted from 0, is item 100. First has eight items, and this button is
  // item 7, as the warning below names.
  SetActions(focus, 35, 0, 99);
  AddItem(first, focus);
  AddItem(first, MakeItem(kItemTextEntry, 2070, 50, 40, 60, 12, kName));
  FormRecord& second = AddForm(forms, 1100, "Second");
  FormItem back = MakeItem(kItemButton, 3000, 1, 1, 40, 12);
  SetActions(back, 2, 0);
  AddItem(second, back);
  QVERIFY(SaveForms(forms, path, "Actions"));

  // The focus target beyond the controls points outside the form: the file is read with it left out, and
  // said so.
  d.scripted.messages.Expect(QStringLiteral("The forms data file %1 has actions that point outside, left out: form "
                                            "record 1 (\"First\"): item 7 sets the focus to item 100 of a form of "
                                            "8 items.")
                                 .arg(QString::fromLocal8Bit(forms.GetFilePath())),
                             QStringLiteral("WARNING"));
  TDBListView* w = d.Open(QString::fromStdString(path));
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  // On the first record a Button with actions 7 and 0 stays, one with 10 and 7 is hidden.
  QVERIFY(!f->ControlOfItem(2030)->isHidden());
  QVERIFY(f->ControlOfItem(2040)->isHidden());
  // Caption into value: replaced, then appended.
  Click(f, 2050);
  // Action 11 sets the Name to the caption "Zed", and 12 appends it again: "ZedZed".
  QCOMPARE(Control<QPlainTextEdit>(f, 2070)->toPlainText(), QStringLiteral("ZedZed"));
  // "Go to Details" lets the second action run: Price steps up.
  Click(f, 2020);
  // The focus action left out does nothing.
  Click(f, 2060);
  // Jump, then Clear: the jump stops the run, so the name is kept.
  Click(f, 2000);
  QCOMPARE(f->ShownFormId(), 1100);
  QCOMPARE(f->PreviousFormId(), 1000);
  QCOMPARE(f->windowTitle(), QStringLiteral("Second"));
  // Action 2 goes back to the previous form, 1000.
  Click(f, 3000);
  QCOMPARE(f->ShownFormId(), 1000);
  QCOMPARE(Control<QPlainTextEdit>(f, 2070)->toPlainText(), QStringLiteral("ZedZed"));
  // Clear, then Next: the cleared value is written before moving on.
  Click(f, 2010);
  // Next moved to record index 1; its Count keeps 7, while record 0's cleared Count is stored as
  // 0.
  QCOMPARE(f->RecordShown(), 1u);
  QCOMPARE(Control<QPlainTextEdit>(f, 2070)->toPlainText(), QStringLiteral("Ben"));
  QVERIFY(!f->ControlOfItem(2040)->isHidden());
  f->CancelClick();
  d.Settle();
  QVERIFY(w->Database()->Save().ok);
  QCOMPARE(StoredValue(path, 0, kName), QByteArray("ZedZed"));
  QCOMPARE(StoredValue(path, 0, kCount), Le32(0));
  // Price 1.50 stepped up once gives 2.50.
  QCOMPARE(StoredValue(path, 0, kPrice), QByteArray("2.50"));
  QCOMPARE(StoredValue(path, 1, kCount), Le32(7));
}

void FormLoadFormTest::copyFromAButtonSwitchesFormsSafely() {
  Desktop d;
  const std::string path = d.Path("Copies.PDB");
  QVERIFY(MakeDatabase(path, "Copies"));
  FormPDB forms;
  FormRecord& first = AddForm(forms, 1000, "First");
  first.startDesktopEdit = 1;
  first.startDesktopNew = 1;
  FormItem copyThenJump = MakeItem(kItemButton, 2000, 1, 1, 40, 12);
  // Copy To New (18), then a jump (1) to form 1100.
  SetActions(copyThenJump, 18, 1, 0, 1100);
  AddItem(first, copyThenJump);
  FormItem newThenJump = MakeItem(kItemTab, 2010, 1, 20, 40, 12);
  // New (3), then a jump to form 1100.
  SetActions(newThenJump, 3, 1, 0, 1100);
  AddItem(first, newThenJump);
  AddItem(first, MakeItem(kItemTextEntry, 2020, 1, 40, 60, 12, kName));
  FormRecord& second = AddForm(forms, 1100, "Second");
  FormItem copyAgain = MakeItem(kItemPictureButton, 3000, 1, 1, 40, 12);
  // Copy (18), then back (2).
  SetActions(copyAgain, 18, 2);
  AddItem(second, copyAgain);
  QVERIFY(SaveForms(forms, path, "Copies"));

  TDBListView* w = d.Open(QString::fromStdString(path));
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  // The QPointer shows when the clicked control is deleted.
  QPointer<QWidget> clicked = f->ControlOfItem(2000);
  Control<QPlainTextEdit>(f, 2020)->setPlainText(QStringLiteral("Copied"));
  // Copy (a reload and a clear) then a jump (another clear), all inside the button's own click.
  Click(f, 2000);
  QCOMPARE(f->ShownFormId(), 1100);
  // Three records plus the copy, which is shown as index 3.
  QCOMPARE(w->Database()->GetRecordCount(), 4u);
  QCOMPARE(f->RecordShown(), 3u);
  QVERIFY(clicked);  // still alive until the event loop deletes it
  QVERIFY(clicked->isHidden());
  d.Settle();
  QVERIFY(!clicked);
  // From the second form: copy, then back.
  QPointer<QWidget> picture = f->ControlOfItem(3000);
  Click(f, 3000);
  QCOMPARE(f->ShownFormId(), 1000);
  // A second copy makes five records.
  QCOMPARE(w->Database()->GetRecordCount(), 5u);
  d.Settle();
  QVERIFY(!picture);
  // New then jump from a Tab.
  Click(f, 2010);
  QVERIFY(f->IsNewRecord());
  QCOMPARE(f->ShownFormId(), 1100);
  d.Settle();
  f->CancelClick();
  d.Settle();
  QVERIFY(w->Database()->Save().ok);
  QCOMPARE(RecordCount(path), 5u);
  QCOMPARE(StoredValue(path, 3, kName), QByteArray("Copied"));
  QCOMPARE(StoredValue(path, 0, kName), QByteArray("Copied"));
}

void FormLoadFormTest::newCopyDeleteAndNavigation() {
  Desktop d;
  const std::string path = d.Path("Records.PDB");
  QVERIFY(MakeDatabase(path, "Records"));
  FormPDB forms;
  FormRecord& edit = AddForm(forms, 1000, "Edit");
  edit.startDesktopEdit = 1;
  edit.showNewButton = 1;
  edit.showDetailsButton = 1;
  AddItem(edit, MakeItem(kItemTextEntry, 2000, 1, 1, 60, 12, kName));
  FormItem last = MakeItem(kItemButton, 2010, 70, 1, 40, 12);
  // Last record (6).
  SetActions(last, 6, 0);
  AddItem(edit, last);
  FormItem firstRecord = MakeItem(kItemButton, 2020, 70, 20, 40, 12);
  // First record (5).
  SetActions(firstRecord, 5, 0);
  AddItem(edit, firstRecord);
  FormItem del = MakeItem(kItemButton, 2030, 70, 40, 40, 12);
  // Delete (4), then Clear.
  SetActions(del, 4, 10);
  AddItem(edit, del);
  FormRecord& fresh = AddForm(forms, 1100, "Fresh");
  fresh.startDesktopNew = 1;
  AddItem(fresh, MakeItem(kItemTextEntry, 3000, 1, 1, 60, 12, kName));
  QVERIFY(SaveForms(forms, path, "Records"));

  TDBListView* w = d.Open(QString::fromStdString(path));
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  Click(f, 2010);
  // The last record is index 2, "Cy".
  QCOMPARE(f->RecordShown(), 2u);
  QCOMPARE(Control<QPlainTextEdit>(f, 2000)->toPlainText(), QStringLiteral("Cy"));
  Click(f, 2020);
  QCOMPARE(f->RecordShown(), 0u);
  // New opens the start form for new records; OK appends.
  f->NewClick();
  QVERIFY(f->IsNewRecord());
  // New switches to form 1100, the start form for new records.
  QCOMPARE(f->ShownFormId(), 1100);
  Control<QPlainTextEdit>(f, 3000)->setPlainText(QStringLiteral("Dot"));
  QPointer<TFormLoadForm> guard = f;
  f->OKClick();
  d.Settle();
  QVERIFY(!guard);
  // The new record was appended on OK.
  QCOMPARE(w->Database()->GetRecordCount(), 4u);
  // Delete from a button: asked, the record goes, the run stops, the window closes.
  f = d.Show(w, 2);
  // Two questions, answered Yes and then No.
  d.scripted.messages.Expect(QStringLiteral("Are you sure you want to delete this record?"),
                             QStringLiteral("QUESTION"), kAnswerYes);
  d.scripted.messages.Expect(QStringLiteral("Would you like to delete the linked records also? (Y/N)"),
                             QStringLiteral("QUESTION"), kAnswerNo);
  guard = f;
  Click(f, 2030);
  d.Settle();
  QVERIFY(!guard);
  QVERIFY(!w->FormView());
  QCOMPARE(w->Database()->GetRecordCount(), 3u);
  QVERIFY(w->Database()->Save().ok);
  // After index 1 goes, Cy moves to index 1 and Dot to index 2.
  QCOMPARE(StoredValue(path, 1, kName), QByteArray("Cy"));
  QCOMPARE(StoredValue(path, 2, kName), QByteArray("Dot"));
  d.scripted.Verify();
}

void FormLoadFormTest::refusedEditsKeepTheWindow() {
  Desktop d;
  // "Edit Records" under a password nobody gives: refused; "Add Records" with no access.
  const std::string path = d.Path("Locked.PDB");
  // Adding records is given no access, so New is refused.
  QVERIFY(MakeDatabase(path, "Locked", {.levels = {{kOpAddRecords, kAccessNone}}}));
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Locked");
  form.startDesktopEdit = 1;
  form.showNewButton = 1;
  AddItem(form, MakeItem(kItemTextEntry, 2000, 1, 1, 60, 12, kName));
  QVERIFY(SaveForms(forms, path, "Locked"));
  TDBListView* w = d.Open(QString::fromStdString(path));
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  // New without the right: the message, the shown record and form stay.
  d.scripted.messages.Expect(kRefusal, QStringLiteral("ACCESS DENIED"));
  f->NewClick();
  QVERIFY(!f->IsNewRecord());
  QCOMPARE(f->ShownFormId(), 1000);
  QCOMPARE(f->RecordShown(), 0u);
  d.scripted.Verify();
  f->CancelClick();
  d.Settle();
  // Marks the database unmodified after the refused New.
  w->Database()->SetModified(0);

  // View Records Only: the values are read-only and OK closes without writing.
  const std::string viewPath = d.Path("View.PDB");
  // Editing records is view-only here.
  QVERIFY(MakeDatabase(viewPath, "View", {.levels = {{kOpEditRecords, kAccessViewOnly}}}));
  FormPDB viewForms;
  FormRecord& viewForm = AddForm(viewForms, 1000, "View");
  viewForm.startDesktopEdit = 1;
  AddItem(viewForm, MakeItem(kItemTextEntry, 2000, 1, 1, 60, 12, kName));
  AddItem(viewForm, MakeItem(kItemCheckBox, 2010, 1, 20, 60, 12, kDone));
  QVERIFY(SaveForms(viewForms, viewPath, "View"));
  TDBListView* v = d.Open(QString::fromStdString(viewPath), 1);
  QVERIFY(v);
  f = d.Show(v, 1);
  QVERIFY(f);
  QVERIFY(f->ReadOnlyValues());
  QVERIFY(Control<QPlainTextEdit>(f, 2000)->isReadOnly());
  QVERIFY(!Control<QCheckBox>(f, 2010)->isEnabled());
  QPointer<TFormLoadForm> guard = f;
  f->OKClick();
  d.Settle();
  QVERIFY(!guard);

  // Edit Records with a password: a refusal is shown and the window keeps what was typed.
  const std::string passPath = d.Path("Pass.PDB");
  QVERIFY(MakeDatabase(passPath, "Pass", {.levels = {{kOpEditRecords, kAccessNone}}}));
  FormPDB passForms;
  FormRecord& passForm = AddForm(passForms, 1000, "Pass");
  passForm.startDesktopEdit = 1;
  AddItem(passForm, MakeItem(kItemTextEntry, 2000, 1, 1, 60, 12, kName));
  QVERIFY(SaveForms(passForms, passPath, "Pass"));
  TDBListView* p = d.Open(QString::fromStdString(passPath), 2);
  QVERIFY(p);
  // The list window itself refuses opening a record without the right; open the window directly.
  p->SetCurrentRecord(0, false);
  p->SetNewRecordMode(0);
  // The form is built directly, opened, and handed to the list window as its form.
  auto* direct = new TFormLoadForm(*d.main, p, d.stubs.Neighbours());
  direct->Open();
  p->AdoptFormView(direct);
  Control<QPlainTextEdit>(direct, 2000)->setPlainText(QStringLiteral("Typed"));
  d.scripted.messages.Expect(kRefusal, QStringLiteral("ACCESS DENIED"));
  direct->OKClick();
  d.Settle();
  // After the refused OK, the form is still the list window's form.
  QVERIFY(p->FormView() == direct);
  QCOMPARE(Control<QPlainTextEdit>(direct, 2000)->toPlainText(), QStringLiteral("Typed"));
  d.scripted.Verify();
  direct->CancelClick();
  d.Settle();
  QVERIFY(!p->FormView());
}

void FormLoadFormTest::jumpOpenedWindowFinishesOnce() {
  Desktop d;
  const std::string path = d.Path("Target.PDB");
  QVERIFY(MakeDatabase(path, "Target"));
  FormPDB forms;
  FormRecord& start = AddForm(forms, 1000, "Start");
  start.startDesktopEdit = 1;
  FormRecord& requested = AddForm(forms, 1100, "Requested");
  AddItem(requested, MakeItem(kItemTextEntry, 2000, 1, 1, 60, 12, kName));
  QVERIFY(SaveForms(forms, path, "Target"));

  // A list window opened by another window (slot 0) with a position request for the last record and form
  // 1100.
  TDBListView* w = d.Open(QString::fromStdString(path), 1);
  QVERIFY(w);
  // Slot 0 is set as the linking window before Bind, which gives this window a link context.
  w->SetLinkingSlot(0);
  w->Bind();
  LinkFilter* context = w->Main().Links().Context(1);
  QVERIFY(context);
  // 1 asks for the last record and 1100 names the form.
  context->positionRequest[0] = 1;
  context->positionRequest[1] = 1100;
  QPointer<TDBListView> list = w;
  w->OpenFirstOrLastRecord(1, 1100);
  auto* f = dynamic_cast<TFormLoadForm*>(w->FormView());
  QVERIFY(f);
  QCOMPARE(f->ShownFormId(), 1100);
  // The last of three records is index 2.
  QCOMPARE(f->RecordShown(), 2u);
  // The request is consumed and reads -1.
  QCOMPARE(w->RequestedFormId(), -1);
  // A jump-opened window is flagged to close its list window too.
  QVERIFY(f->closeListWindow);
  // Printing clears the flag: the list window stays.
  f->SetCloseListWindowFlag(false);
  f->OKClick();
  QVERIFY(!f->IsActive());
  f->OKClick();  // a second OK does nothing
  d.Settle();
  QVERIFY(list);

  // With the flag kept, OK closes the jump-opened list window too (saving its database).
  d.main->State().prefs.autoSaveFiles = 1;
  w->OpenFirstOrLastRecord(0, 1100);
  f = dynamic_cast<TFormLoadForm*>(w->FormView());
  QVERIFY(f);
  // 0 asks for the first record.
  QCOMPARE(f->RecordShown(), 0u);
  f->OKClick();
  d.Settle();
  QVERIFY(!list);
  // The request is reset so later code sees none.
  context->positionRequest[0] = context->positionRequest[1] = -1;
  d.scripted.Verify();
}

QTEST_MAIN(FormLoadFormTest)
#include "form_load_form_test.moc"
#include "database_messages.h"
