/*
 * The Details panel of the forms designer: a tab widget of four pages (General, Layout,
 * Attributes, Actions) that shows and edits either a whole form or one item of a form. ShowDetails
 * takes a form record, an item index, a design window and the form's index in the forms file. It
 * hides every control, and then ShowForm or ShowItem shows the controls that apply and loads their
 * values while loading_ is set, so the handlers wired by the Connect methods do not write back
 * what is being loaded. Each handler writes its control's value straight into the FormRecord or
 * FormItem, marks the form dirty through Modified, and asks the design window to redraw the item
 * or apply the form. ClearPanel drops every reference and leaves only the empty General page.
 */
#include "details_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstring>
#include <memory>

#include "db_info.h"
#include "desktop_services.h"
#include "edit_form.h"
#include "file_checks.h"
#include "forms_form.h"
#include "designer_forms_file.h"
#include "handheld_user_dialogs.h"
#include "item_description.h"
#include "panel_rules.h"
#include "cp1252_text.h"

#undef slots
#include "forms_file.h"

namespace corvalin {
namespace designer {

namespace {

// Wide enough for the four tab captions side by side.
constexpr int kPanelWidth = 300;
// This is only the panel's starting height. Build gives a minimum for the width, but none for the
// height.
constexpr int kPanelHeight = 623;
// The most Windows-1252 bytes that Store keeps for the long texts: form titles, captions, image
// paths and other database names. The edits for these texts get the same number as their maximum
// length.
constexpr int kLongText = 127;
constexpr uint32_t kCreatorCrvl = 0x4372766C;  // 'Crvl'
// The captions of item types 1 to 11, indexed by FormItem::itemType. A null entry, at 0 and 7,
// marks a type that ShowDetails does not detail, so an item of that type falls back to the form's
// details.
const char* const kTypeCaptions[12] = {nullptr,   "Button", "Popup", "CheckBox", "Text Entry", "Label", "List",
                                       nullptr,   "Shape",  "Tab",   "Image",    "Picture Button"};
// The filter of the picture browse dialog: descriptions and patterns joined by '|'. It goes
// unchanged to the files service's OpenFile.
const QString kPictureFilter = QStringLiteral(
    "All (*.jpg;*.jpeg;*.bmp)|*.jpg;*.jpeg;*.bmp|JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps "
    "(*.bmp)|*.bmp");

// A text into a fixed field: Windows-1252 bytes, at most `limit` of them, the rest of the field zero.
void Store(char* field, size_t fieldSize, const QString& text, int limit) {
  // Example: "Name" with limit 3 copies 'N', 'a', 'm'. The memset before the copy leaves every
  // byte after them zero, up to fieldSize.
  const std::string bytes = ToCp1252(text);
  std::memset(field, 0, fieldSize);
  std::memcpy(field, bytes.data(), std::min<size_t>(bytes.size(), static_cast<size_t>(limit)));
}

// The reverse of Store: a fixed field of `size` bytes read back as text.
QString Field(const char* text, size_t size) { return FromCp1252Bounded(text, size); }

// A decimal number of an edit: text that is no number gives 0.
int Number(const QLineEdit* edit) {
  bool ok = false;
  // Empty text, which the edit holds while the user clears it, fails toInt and so reads as 0, not
  // as an error.
  const int value = edit->text().trimmed().toInt(&ok);
  return ok ? value : 0;
}

// Clamps to the 16-bit range of form units: -5 gives 0 and 70000 gives 65535.
uint16_t Unit(int value) { return static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF)); }

// Each Make helper gives its control the object name it is passed, which is the name of the member
// the control is kept in.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& entries = {}) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->addItems(entries);
  // The list sizes to at least 12 characters, not to its longest entry, so long field names do not
  // set the column's width.
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list->setMinimumContentsLength(12);
  return list;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int maxLength) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // maxLength limits the characters typed. Store still cuts the stored bytes to its own limit.
  edit->setMaxLength(maxLength);
  return edit;
}

// A number edit: digits only, 1 to 9999.
QLineEdit* MakeNumber(QWidget* parent, const char* name) {
  // At most four digits, with the validator's range of 1 to 9999. The validator still lets an edit
  // stand empty while the user types, and Number reads that as 0.
  QLineEdit* edit = MakeEdit(parent, name, 4);
  edit->setValidator(new QIntValidator(1, 9999, edit));
  edit->setMaximumWidth(70);
  return edit;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text) {
  auto* check = new QCheckBox(text, parent);
  check->setObjectName(QString::fromLatin1(name));
  return check;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// Reads `n` entries from the array, so n must not be more than the array's length.
QStringList Names(const char* const* names, int n) {
  QStringList list;
  for (int i = 0; i < n; ++i) list << QString::fromLatin1(names[i]);
  return list;
}

}  // namespace

// ---- Building ----

TDetailsForm::TDetailsForm(TFormsForm& main, QWidget* parent) : QWidget(parent), main_(main) {
  setObjectName(QStringLiteral("DetailsForm"));
  setWindowTitle(QStringLiteral("Details"));
  // Build must run before ClearPanel, which hides the controls that Build made and sets the empty
  // state.
  Build();
  ClearPanel();
}

TDetailsForm::~TDetailsForm() = default;

namespace {

// A page of PageControl1: a scroll box (kept in `box`) around the page's content, whose controls stand in
// a column.
struct PanelPage {
  // The widget inside the scroll box. Every control of the page is a child of it.
  QWidget* content;
  // The column that Stack fills with the page's controls.
  QVBoxLayout* layout;
};

// The scroll box is handed back through `box` so that the caller's member (ScrollBox1 to
// ScrollBox4) is set. HideAll, Shown and ShowPage find the pages through those members. With the
// horizontal bar off and a resizable widget, the content follows the box's width and only scrolls
// down.
PanelPage AddPage(QTabWidget* pages, const char* name, const QString& title, QScrollArea*& box) {
  box = new QScrollArea(pages);
  box->setObjectName(QString::fromLatin1(name));
  box->setWidgetResizable(true);
  box->setFrameShape(QFrame::NoFrame);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(box);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(3);
  box->setWidget(content);
  // Tabs take the order of the AddPage calls, so Build's order fixes the indexes: 0 General, 1
  // Layout, 2 Attributes, 3 Actions. ClearPanel, ShowForm, ShowItem and RefreshAction use these
  // numbers.
  pages->addTab(box, title);
  return {content, layout};
}

// The names of one "Start Form on ..." group and of its controls.
struct StartGroupNames {
  // The object names of the group box and of its three controls. `title` is the group's visible
  // caption.
  const char* group;
  QString title;
  const char* newCheck;
  const char* editCheck;
  const char* scale;
};

// A "Start Form on ..." group: the New Record and Edit Record checks and the scale factor.
void MakeStartGroup(QWidget* parent, const StartGroupNames& names, QGroupBox*& group, QCheckBox*& newCheck,
                    QCheckBox*& editCheck, QLineEdit*& scale) {
  // The group and its controls come back through references, so one call sets all four members of
  // a device. The grid puts the two checks in column 0 and the scale label above its edit in
  // column 1.
  group = new QGroupBox(names.title, parent);
  group->setObjectName(QString::fromLatin1(names.group));
  auto* box = new QGridLayout(group);
  box->setContentsMargins(6, 2, 6, 2);
  box->setVerticalSpacing(1);
  newCheck = MakeCheck(group, names.newCheck, QStringLiteral("New Record"));
  editCheck = MakeCheck(group, names.editCheck, QStringLiteral("Edit Record"));
  // Four characters, the same limit that ScaleFactorChange passes to Store.
  scale = MakeEdit(group, names.scale, 4);
  scale->setMaximumWidth(50);
  box->addWidget(newCheck, 0, 0);
  box->addWidget(editCheck, 1, 0);
  box->addWidget(new QLabel(QStringLiteral("Scale Factor"), group), 0, 1);
  box->addWidget(scale, 1, 1);
}

// Puts the controls in the page's column, in the order given, with the room left below them.
void Stack(const PanelPage& page, std::initializer_list<QWidget*> controls) {
  // The list given here is the page's top-to-bottom order. The stretch keeps the shown controls at
  // the top when many of them are hidden.
  for (QWidget* w : controls) page.layout->addWidget(w);
  page.layout->addStretch(1);
}

}  // namespace

// The four pages in tab order, then the handlers.
void TDetailsForm::Build() {
  // The pages are built in tab order, so their indexes are 0 to 3. The handlers are connected only
  // after every control of all four pages exists.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  outer->addWidget(PageControl1);
  BuildGeneralPage();
  BuildLayoutPage();
  BuildAttributesPage();
  BuildActionsPage();
  ConnectGeneralPage();
  ConnectLayoutPage();
  ConnectAttributesPage();
  ConnectActionsPage();
  // The width is a minimum, so the four tab captions stay side by side. The height may shrink, and
  // the scroll boxes take up what no longer fits.
  setMinimumWidth(kPanelWidth);
  resize(kPanelWidth, kPanelHeight);
}

void TDetailsForm::BuildGeneralPage() {
  const PanelPage general = AddPage(PageControl1, "ScrollBox2", QStringLiteral("General"), ScrollBox2);
  BuildSourceControls(general.content);
  BuildTitleControls(general.content);
  BuildStartGroups(general.content);
  BuildButtonAndShapeControls(general.content);
  BuildImageLocation(general.content);
  // The order in this list differs from the build order: the width pair stands above the height
  // pair, although BuildButtonAndShapeControls makes the height first.
  Stack(general, {DataSourceLabel, DataSourceList, CaptionSource, SpecifyCaptionLabel, CaptionText, FormNameLabel,
                  FormName, ShowTitleLabel, ShowTitleList, FormTitleLabel, FormTitle, PalmGroup, PPCGroup,
                  DesktopGroup, SmartphoneGroup, FormColorButton, ShowButtonsLabel, ShowButtonsList, OKButtonCheck,
                  CancelButtonCheck, DetailsButtonCheck, NewButtonCheck, FormWidthLabel, FormWidth, FormHeightLabel,
                  FormHeight, ShapeTypeLabel, ShapeType, ImageLocation});
}

// The data source, and the caption's source and text.
void TDetailsForm::BuildSourceControls(QWidget* general) {
  DataSourceLabel = MakeLabel(general, "DataSourceLabel", QStringLiteral("Data Source:"));
  DataSourceList = MakeList(general, "DataSourceList");
  CaptionSource = new QGroupBox(QStringLiteral("Caption Source"), general);
  CaptionSource->setObjectName(QStringLiteral("CaptionSource"));
  CaptionSourceGroup = new QButtonGroup(CaptionSource);
  auto* box = new QVBoxLayout(CaptionSource);
  box->setContentsMargins(6, 2, 6, 2);
  // The ids 0, 1 and 2 are the FormItem::captionSource values that CaptionSourceClick stores. Id 2
  // ("Other..") is the one that shows the caption text.
  int id = 0;
  for (const QString& text : {QStringLiteral("Field Name"), QStringLiteral("Field Value"), QStringLiteral("Other..")}) {
    auto* radio = new QRadioButton(text, CaptionSource);
    CaptionSourceGroup->addButton(radio, id++);
    box->addWidget(radio);
  }
  SpecifyCaptionLabel = MakeLabel(general, "SpecifyCaptionLabel", QStringLiteral("Specify Caption:"));
  CaptionText = new QPlainTextEdit(general);
  CaptionText->setObjectName(QStringLiteral("CaptionText"));
  // The caption memo is the one multi-line text of the page. CaptionTextChange refuses any edit
  // past kLongText bytes.
  CaptionText->setFixedHeight(60);
}

// The form's name, and its title.
void TDetailsForm::BuildTitleControls(QWidget* general) {
  FormNameLabel = MakeLabel(general, "FormNameLabel", QStringLiteral("Form Name:"));
  // kFormNameLength is also the limit FormNameChange passes to Store.
  FormName = MakeEdit(general, "FormName", kFormNameLength);
  ShowTitleLabel = MakeLabel(general, "ShowTitleLabel", QStringLiteral("Title:"));
  // The list's index is the form's title mode. Only index 4, "Other", shows the Form Title edit.
  ShowTitleList = MakeList(general, "ShowTitleList",
                           {QStringLiteral("No Title"), QStringLiteral("Form Name"), QStringLiteral("Corvalin"),
                            QStringLiteral("Record Y of X"), QStringLiteral("Other")});
  FormTitleLabel = MakeLabel(general, "FormTitleLabel", QStringLiteral("Form Title:"));
  FormTitle = MakeEdit(general, "FormTitle", kLongText);
}

// Where the form starts, one group for each kind of device.
void TDetailsForm::BuildStartGroups(QWidget* general) {
  // There are four groups, one per kind of device. Each has its own New and Edit checks and its
  // own scale text in the form record.
  MakeStartGroup(general,
                 {"PalmGroup", QStringLiteral("Start Form on Palm OS handhelds:"), "PalmNewRecordCheck",
                  "PalmEditRecordCheck", "PalmScaleFactor"},
                 PalmGroup, PalmNewRecordCheck, PalmEditRecordCheck, PalmScaleFactor);
  MakeStartGroup(general,
                 {"PPCGroup", QStringLiteral("Start Form on Pocket PC handhelds:"), "PPCNewRecordCheck",
                  "PPCEditRecordCheck", "PocketPCScaleFactor"},
                 PPCGroup, PPCNewRecordCheck, PPCEditRecordCheck, PocketPCScaleFactor);
  MakeStartGroup(general,
                 {"DesktopGroup", QStringLiteral("Start Form on Desktop PCs:"), "DesktopNewRecordCheck",
                  "DesktopEditRecordCheck", "DesktopScaleFactor"},
                 DesktopGroup, DesktopNewRecordCheck, DesktopEditRecordCheck, DesktopScaleFactor);
  MakeStartGroup(general,
                 {"SmartphoneGroup", QStringLiteral("Start Form on Smartphones:"), "SmartphoneNewRecordCheck",
                  "SmartphoneEditRecordCheck", "SmartphoneScaleFactor"},
                 SmartphoneGroup, SmartphoneNewRecordCheck, SmartphoneEditRecordCheck, SmartphoneScaleFactor);
}

// The form's colour, its buttons and size, and an item's shape.
void TDetailsForm::BuildButtonAndShapeControls(QWidget* general) {
  FormColorButton = MakeButton(general, "FormColorButton", QStringLiteral("Form Color"));
  ShowButtonsLabel = MakeLabel(general, "ShowButtonsLabel", QStringLiteral("Show Buttons:"));
  // The index is the form's buttonStyle, 0 or 1.
  ShowButtonsList = MakeList(general, "ShowButtonsList", {QStringLiteral("Text Buttons"), QStringLiteral("Graphic Buttons")});
  OKButtonCheck = MakeCheck(general, "OKButtonCheck", QStringLiteral("OK Button"));
  CancelButtonCheck = MakeCheck(general, "CancelButtonCheck", QStringLiteral("Cancel Button"));
  DetailsButtonCheck = MakeCheck(general, "DetailsButtonCheck", QStringLiteral("Details Button"));
  NewButtonCheck = MakeCheck(general, "NewButtonCheck", QStringLiteral("New Button"));
  FormHeightLabel = MakeLabel(general, "FormHeightLabel", QStringLiteral("Form Height"));
  FormHeight = MakeNumber(general, "FormHeight");
  FormWidthLabel = MakeLabel(general, "FormWidthLabel", QStringLiteral("Form Width"));
  FormWidth = MakeNumber(general, "FormWidth");
  ShapeTypeLabel = MakeLabel(general, "ShapeTypeLabel", QStringLiteral("Shape:"));
  // The index is stored in a shape item's captionSource: 0 for a line, 1 for a rectangle.
  ShapeType = MakeList(general, "ShapeType", {QStringLiteral("Line"), QStringLiteral("Rectangle")});
}

// Where an image item's picture comes from: the field's value or a file.
void TDetailsForm::BuildImageLocation(QWidget* general) {
  ImageLocation = new QGroupBox(QStringLiteral("Image Location"), general);
  ImageLocation->setObjectName(QStringLiteral("ImageLocation"));
  // The ids are 1 and 2, not 0 and 1, because they are stored as an image item's captionSource.
  // With 1 the picture comes from the field's value; with 2 captionText holds a file path.
  ImageLocationGroup = new QButtonGroup(ImageLocation);
  auto* box = new QVBoxLayout(ImageLocation);
  box->setContentsMargins(6, 2, 6, 2);
  auto* value = new QRadioButton(QStringLiteral("Field Value"), ImageLocation);
  auto* other = new QRadioButton(QStringLiteral("Other"), ImageLocation);
  ImageLocationGroup->addButton(value, 1);
  ImageLocationGroup->addButton(other, 2);
  box->addWidget(value);
  box->addWidget(other);
  // The path edit and the Browse button sit inside the group box. HideAll only reaches the group,
  // so LoadItemValues and ImageLocationClick set these two controls themselves.
  ImageLocationText = MakeEdit(ImageLocation, "ImageLocationText", kLongText);
  BrowseImageButton = MakeButton(ImageLocation, "BrowseImageButton", QStringLiteral("Browse"));
  box->addWidget(ImageLocationText);
  box->addWidget(BrowseImageButton);
}

void TDetailsForm::BuildLayoutPage() {
  const PanelPage layout = AddPage(PageControl1, "ScrollBox3", QStringLiteral("Layout"), ScrollBox3);
  QWidget* const page = layout.content;
  // ShowItem changes the four labels to Start X, Start Y, End X and End Y for a shape item.
  LeftLabel = MakeLabel(page, "LeftLabel", QStringLiteral("Left Origin:"));
  LeftValue = MakeNumber(page, "LeftValue");
  TopLabel = MakeLabel(page, "TopLabel", QStringLiteral("Top Origin:"));
  TopValue = MakeNumber(page, "TopValue");
  WidthLabel = MakeLabel(page, "WidthLabel", QStringLiteral("Width:"));
  WidthValue = MakeNumber(page, "WidthValue");
  HeightLabel = MakeLabel(page, "HeightLabel", QStringLiteral("Height:"));
  HeightValue = MakeNumber(page, "HeightValue");
  LinesLabel = MakeLabel(page, "LinesLabel", QStringLiteral("# Lines:"));
  // NumLines and VisibleLinesText hold line counts. Their handlers turn the count into a height
  // through FontLineHeight.
  NumLines = MakeNumber(page, "NumLines");
  VisibleLinesLabel = MakeLabel(page, "VisibleLinesLabel", QStringLiteral("Visible Lines:"));
  VisibleLinesText = MakeNumber(page, "VisibleLinesText");
  ScaleToFit = MakeCheck(page, "ScaleToFit", QStringLiteral("Scale Image To Fit"));
  Stack(layout, {LeftLabel, LeftValue, TopLabel, TopValue, WidthLabel, WidthValue, HeightLabel, HeightValue,
                 LinesLabel, NumLines, VisibleLinesLabel, VisibleLinesText, ScaleToFit});
}

void TDetailsForm::BuildAttributesPage() {
  const PanelPage attributes = AddPage(PageControl1, "ScrollBox4", QStringLiteral("Attributes"), ScrollBox4);
  QWidget* const page = attributes.content;
  FontLabel = MakeLabel(page, "FontLabel", QStringLiteral("Font:"));
  // The first eight font names. The list's index is the item's font number, and LoadItemValues
  // shows no selection for font 8 or above.
  FontSelect = MakeList(page, "FontSelect", Names(kFontNames, 8));
  TextColorButton = MakeButton(page, "TextColorButton", QStringLiteral("Text Color"));
  ActiveCheckbox = MakeCheck(page, "ActiveCheckbox", QStringLiteral("Active Tab"));
  BackgroundColorButton = MakeButton(page, "BackgroundColorButton", QStringLiteral("Background Color"));
  DirectionLabel = MakeLabel(page, "DirectionLabel", QStringLiteral("Direction:"));
  // DirectionList, JustifyList and FrameList all write the same styleChoice field. ShowItem shows
  // at most one of them for an item type.
  DirectionList = MakeList(page, "DirectionList",
                           {QStringLiteral("North"), QStringLiteral("South"), QStringLiteral("East"), QStringLiteral("West")});
  Editable = MakeCheck(page, "Editable", QStringLiteral("Editable"));
  JustifyLabel = MakeLabel(page, "JustifyLabel", QStringLiteral("Justify:"));
  JustifyList = MakeList(page, "JustifyList", {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
  UnderlineCheck = MakeCheck(page, "UnderlineCheck", QStringLiteral("Underline/Border"));
  AutoShiftCheck = MakeCheck(page, "AutoShiftCheck", QStringLiteral("Auto Shift"));
  ScrollBarCheck = MakeCheck(page, "ScrollBarCheck", QStringLiteral("Scroll Bar"));
  FrameLabel = MakeLabel(page, "FrameLabel", QStringLiteral("Frame:"));
  FrameList = MakeList(page, "FrameList",
                       {QStringLiteral("None"), QStringLiteral("Standard"), QStringLiteral("Bold"), QStringLiteral("Rectangle")});
  VisibleLabel = MakeLabel(page, "VisibleLabel", QStringLiteral("Visible"));
  VisibleList = MakeList(page, "VisibleList", {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Conditionally")});
  NonZeroFieldLabel = MakeLabel(page, "NonZeroFieldLabel", QStringLiteral("If Field has non-zero value:"));
  NonZeroFieldLabel->setWordWrap(true);
  NonZeroFieldList = MakeList(page, "NonZeroFieldList");
  Stack(attributes, {FontLabel, FontSelect, TextColorButton, ActiveCheckbox, BackgroundColorButton, DirectionLabel,
                     DirectionList, Editable, JustifyLabel, JustifyList, UnderlineCheck, AutoShiftCheck,
                     ScrollBarCheck, FrameLabel, FrameList, VisibleLabel, VisibleList, NonZeroFieldLabel,
                     NonZeroFieldList});
}

void TDetailsForm::BuildActionsPage() {
  const PanelPage actions = AddPage(PageControl1, "ScrollBox1", QStringLiteral("Actions"), ScrollBox1);
  QWidget* const page = actions.content;
  // Each action list's index is an actionCode, and each record list's index is a recordMode from 0
  // to 4.
  const QStringList actionNames = Names(kActionNames, kActionCount);
  const QStringList modes = Names(kRecordModeNames, 5);
  Action1Label = MakeLabel(page, "Action1Label", QStringLiteral("Action 1:"));
  Action1List = MakeList(page, "Action1List", actionNames);
  FormLabel1 = MakeLabel(page, "FormLabel1", QStringLiteral("Form:"));
  // RefreshAction fills the target lists, anew for each item and action code.
  JumpToFormList = MakeList(page, "JumpToFormList");
  DatabaseLabel1 = MakeLabel(page, "DatabaseLabel1", QStringLiteral("Database:"));
  Database1 = MakeEdit(page, "Database1", kLongText);
  BrowseDatabase1 = MakeButton(page, "BrowseDatabase1", QStringLiteral("Browse"));
  RecordLabel1 = MakeLabel(page, "RecordLabel1", QStringLiteral("Record:"));
  RecordList1 = MakeList(page, "RecordList1", modes);
  Action2Label = MakeLabel(page, "Action2Label", QStringLiteral("Action 2:"));
  Action2List = MakeList(page, "Action2List", actionNames);
  FormLabel2 = MakeLabel(page, "FormLabel2", QStringLiteral("Form:"));
  JumpToFormList2 = MakeList(page, "JumpToFormList2");
  DatabaseLabel2 = MakeLabel(page, "DatabaseLabel2", QStringLiteral("Database:"));
  Database2 = MakeEdit(page, "Database2", kLongText);
  BrowseDatabase2 = MakeButton(page, "BrowseDatabase2", QStringLiteral("Browse"));
  RecordLabel2 = MakeLabel(page, "RecordLabel2", QStringLiteral("Record:"));
  RecordList2 = MakeList(page, "RecordList2", modes);
  Stack(actions, {Action1Label, Action1List, FormLabel1, JumpToFormList, DatabaseLabel1, Database1, BrowseDatabase1,
                  RecordLabel1, RecordList1, Action2Label, Action2List, FormLabel2, JumpToFormList2, DatabaseLabel2,
                  Database2, BrowseDatabase2, RecordLabel2, RecordList2});
}

// ---- The handlers' connections ----

void TDetailsForm::ConnectGeneralPage() {
  // textChanged and currentIndexChanged also fire when the load methods set values. For this
  // reason every handler first returns while loading_ is set.
  connect(FormName, &QLineEdit::textChanged, this, &TDetailsForm::FormNameChange);
  connect(FormTitle, &QLineEdit::textChanged, this, &TDetailsForm::FormTitleChange);
  connect(ShowTitleList, &QComboBox::currentIndexChanged, this, &TDetailsForm::ShowTitleListChange);
  connect(ShowButtonsList, &QComboBox::currentIndexChanged, this, &TDetailsForm::ShowButtonsListChange);
  for (QCheckBox* check : {OKButtonCheck, CancelButtonCheck, DetailsButtonCheck, NewButtonCheck})
    connect(check, &QCheckBox::clicked, this, [this, check] { ButtonCheckClick(check); });
  for (QCheckBox* check : {PalmNewRecordCheck, PalmEditRecordCheck, PPCNewRecordCheck, PPCEditRecordCheck,
                           DesktopNewRecordCheck, DesktopEditRecordCheck, SmartphoneNewRecordCheck,
                           SmartphoneEditRecordCheck})
    connect(check, &QCheckBox::clicked, this, [this, check] { StartCheckClick(check); });
  for (QLineEdit* edit : {PalmScaleFactor, PocketPCScaleFactor, DesktopScaleFactor, SmartphoneScaleFactor})
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { ScaleFactorChange(edit); });
  connect(FormColorButton, &QPushButton::clicked, this, &TDetailsForm::FormColorButtonClick);
  connect(FormWidth, &QLineEdit::textChanged, this, &TDetailsForm::FormWidthChange);
  connect(FormHeight, &QLineEdit::textChanged, this, &TDetailsForm::FormHeightChange);
  connect(DataSourceList, &QComboBox::currentIndexChanged, this, &TDetailsForm::DataSourceListChange);
  // idClicked fires only on a click, not on setChecked. Loading a value into a radio button
  // therefore reaches no handler.
  connect(CaptionSourceGroup, &QButtonGroup::idClicked, this, &TDetailsForm::CaptionSourceClick);
  connect(CaptionText, &QPlainTextEdit::textChanged, this, &TDetailsForm::CaptionTextChange);
  connect(ShapeType, &QComboBox::currentIndexChanged, this, &TDetailsForm::ShapeTypeChange);
  connect(ImageLocationGroup, &QButtonGroup::idClicked, this, &TDetailsForm::ImageLocationClick);
  connect(ImageLocationText, &QLineEdit::textChanged, this, &TDetailsForm::ImageLocationTextChange);
  connect(BrowseImageButton, &QPushButton::clicked, this, &TDetailsForm::BrowseImageButtonClick);
}

void TDetailsForm::ConnectLayoutPage() {
  // clicked, unlike toggled, does not fire on setChecked, so loading the check writes nothing
  // back.
  connect(ScaleToFit, &QCheckBox::clicked, this, &TDetailsForm::ScaleToFitClick);
  connect(LeftValue, &QLineEdit::textChanged, this, &TDetailsForm::LeftValueChange);
  connect(TopValue, &QLineEdit::textChanged, this, &TDetailsForm::TopValueChange);
  connect(WidthValue, &QLineEdit::textChanged, this, &TDetailsForm::WidthValueChange);
  connect(HeightValue, &QLineEdit::textChanged, this, &TDetailsForm::HeightValueChange);
  connect(NumLines, &QLineEdit::textChanged, this, &TDetailsForm::NumLinesChange);
  connect(VisibleLinesText, &QLineEdit::textChanged, this, &TDetailsForm::VisibleLinesTextChange);
}

void TDetailsForm::ConnectAttributesPage() {
  connect(FontSelect, &QComboBox::currentIndexChanged, this, &TDetailsForm::FontSelectChange);
  connect(Editable, &QCheckBox::clicked, this, &TDetailsForm::EditableClick);
  connect(ActiveCheckbox, &QCheckBox::clicked, this, &TDetailsForm::ActiveCheckboxClick);
  for (QComboBox* list : {DirectionList, JustifyList, FrameList})
    connect(list, &QComboBox::currentIndexChanged, this, [this, list] { StyleListChange(list); });
  for (QCheckBox* check : {UnderlineCheck, AutoShiftCheck, ScrollBarCheck})
    connect(check, &QCheckBox::clicked, this, [this, check] { AttributeCheckClick(check); });
  connect(TextColorButton, &QPushButton::clicked, this, &TDetailsForm::TextColorButtonClick);
  connect(BackgroundColorButton, &QPushButton::clicked, this, &TDetailsForm::BackgroundColorButtonClick);
  connect(VisibleList, &QComboBox::currentIndexChanged, this, &TDetailsForm::VisibleListChange);
  connect(NonZeroFieldList, &QComboBox::currentIndexChanged, this, &TDetailsForm::NonZeroFieldListChange);
}

void TDetailsForm::ConnectActionsPage() {
  // The slot number, 1 or 2, selects action1 or action2 in Action, and targetIds_[0] or
  // targetIds_[1].
  connect(Action1List, &QComboBox::currentIndexChanged, this, [this] { ActionListChange(1); });
  connect(Action2List, &QComboBox::currentIndexChanged, this, [this] { ActionListChange(2); });
  connect(JumpToFormList, &QComboBox::currentIndexChanged, this, [this] { JumpToFormListChange(1); });
  connect(JumpToFormList2, &QComboBox::currentIndexChanged, this, [this] { JumpToFormListChange(2); });
  connect(RecordList1, &QComboBox::currentIndexChanged, this, [this] { RecordListChange(1); });
  connect(RecordList2, &QComboBox::currentIndexChanged, this, [this] { RecordListChange(2); });
  connect(Database1, &QLineEdit::textChanged, this, [this] { DatabaseChange(1); });
  connect(Database2, &QLineEdit::textChanged, this, [this] { DatabaseChange(2); });
  connect(BrowseDatabase1, &QPushButton::clicked, this, [this] { BrowseDatabaseClick(1); });
  connect(BrowseDatabase2, &QPushButton::clicked, this, [this] { BrowseDatabaseClick(2); });
}

// ---- Helpers ----

TEditForm* TDetailsForm::Window() const {
  DesignWindow* window = window_.data();
  // The window counts only while the program's window list still holds it and it is a TEditForm;
  // otherwise this gives null. Every caller checks for null before using it.
  return window && main_.Program().windows.contains(window) ? dynamic_cast<TEditForm*>(window) : nullptr;
}

FormItem* TDetailsForm::CurrentItem() const {
  // Null when there is no form or when item_ is -1, which is how the form's own details are
  // marked, and also when the index is outside the form's items.
  if (!form_ || item_ < 0 || item_ >= form_->itemCount) return nullptr;
  return &form_->items[item_];
}

FormItemAction& TDetailsForm::Action(int slot) const {
  FormItem* item = CurrentItem();
  // There is no check here, so every caller first makes sure that CurrentItem is not null.
  return slot == 1 ? item->action1 : item->action2;
}

QString TDetailsForm::FieldName(int field) const {
  // A field out of range gives empty text. A field with an empty name gives one space, so its row
  // in a list is not empty.
  if (field < 0 || field >= kFieldCount) return QString();
  const FieldDefinition& def = main_.Program().layout->fields[field];
  const QString name = Field(def.name, sizeof def.name);
  return name.isEmpty() ? QStringLiteral(" ") : name;
}

void TDetailsForm::Modified() {
  // Only a form with an index in the forms file is marked dirty. With -1 the change stays in the
  // record, and nothing is marked.
  if (formIndex_ >= 0) main_.Program().forms->MarkFormDirty(formIndex_);
}

void TDetailsForm::ItemRedrawn() {
  // Only the current item is redrawn in the design window. Then the item list is refreshed for
  // texts it may show.
  if (TEditForm* window = Window()) window->RefreshItem(item_);
  RefreshItemList();
}

void TDetailsForm::FormApplied() {
  // Used after changes that concern the whole form (name, title, buttons, colour, size) and after
  // image changes.
  if (TEditForm* window = Window()) window->ApplyFormChanges();
  RefreshItemList();
}

void TDetailsForm::RefreshItemList() {
  // The item list shows the new texts when it lists this window's items; it keeps listing whatever
  // window it follows.
  FormsToolWindows& tools = main_.Tools();
  if (tools.ItemListVisible() && Window() && tools.ItemListWindow() == Window()) tools.SetItemListWindow(Window());
}

void TDetailsForm::SetShown(std::initializer_list<QWidget*> controls, bool shown) {
  // Shows or hides each control given, whatever page it is on.
  for (QWidget* w : controls) w->setVisible(shown);
}

bool TDetailsForm::Shown(const QWidget* control) const {
  // Shown on its page: every widget up to the page is not hidden, and the page's tab is shown.
  for (const QWidget* w = control; w; w = w->parentWidget()) {
    // The walk stops at the page's scroll box, whose own hidden state belongs to the tab widget,
    // so the tab's visibility gives the answer there. A control outside the four pages gives
    // false.
    for (QScrollArea* box : {ScrollBox1, ScrollBox2, ScrollBox3, ScrollBox4})
      if (w == box) return PageControl1->isTabVisible(PageControl1->indexOf(box));
    if (w->isHidden()) return false;
  }
  return false;
}

void TDetailsForm::SetButtonColour(QPushButton* button, const uint8_t rgb[3]) {
  const QColor colour(rgb[0], rgb[1], rgb[2]);
  // Dark colours get white text: navy (0,0,128) has a lightness below 128 and gets white, while
  // the default (233,233,233) gets black.
  const QColor text = colour.lightness() < 128 ? Qt::white : Qt::black;
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; }").arg(colour.name(), text.name()));
  // The colour is also kept as a property of the button, apart from its style sheet.
  button->setProperty("colour", colour);
}

bool TDetailsForm::ChooseColour(uint8_t rgb[3], QPushButton* button) {
  QColor colour(rgb[0], rgb[1], rgb[2]);
  const QColor before = colour;
  const ColourChooser& chooseColour = main_.Program().chooseColour;
  // Returns false, changing nothing, when the program has no chooser, the user cancels, or the
  // same colour comes back. Callers therefore redraw only on true.
  if (!chooseColour || !chooseColour(this, colour) || colour == before) return false;
  rgb[0] = static_cast<uint8_t>(colour.red());
  rgb[1] = static_cast<uint8_t>(colour.green());
  rgb[2] = static_cast<uint8_t>(colour.blue());
  SetButtonColour(button, rgb);
  Modified();
  return true;
}

// ---- Showing ----

void TDetailsForm::HideAll() {
  const QList<QWidget*> pages = {ScrollBox1->widget(), ScrollBox2->widget(), ScrollBox3->widget(), ScrollBox4->widget()};
  // Only the direct children of each page's content are hidden. The controls inside group boxes
  // keep their own state and disappear with their group.
  for (QWidget* page : pages)
    for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->hide();
}

void TDetailsForm::ClearPanel() {
  // Set while the panel is emptied, so that the handlers do not act on the controls it touches.
  loading_ = true;
  form_ = nullptr;
  item_ = -1;
  window_ = nullptr;
  formIndex_ = -1;
  HideAll();
  // Tabs 1 to 3 are hidden, leaving only General. The class never hides tab 0.
  PageControl1->setTabVisible(1, false);
  PageControl1->setTabVisible(2, false);
  PageControl1->setTabVisible(3, false);
  ShowPage(0);
  setWindowTitle(QStringLiteral("Details"));
  loading_ = false;
}

void TDetailsForm::ShowPage(int page) {
  // Tabs hidden and shown again can leave the tab bar, the page stack and the pages' own visibility
  // apart (a tab showing another tab's page, or an empty page): all three are set together here.
  if (page < 0 || page >= PageControl1->count() || !PageControl1->isTabVisible(page)) page = 0;
  PageControl1->setCurrentIndex(page);
  // The tab widget's own page stack, found as its direct child.
  if (auto* stack = PageControl1->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly))
    stack->setCurrentIndex(page);
  for (int k = 0; k < PageControl1->count(); ++k) PageControl1->widget(k)->setVisible(k == page);
}

void TDetailsForm::ShowDetails(FormRecord* form, int item, DesignWindow* window, int formIndex) {
  form_ = form;
  // An item index outside the form becomes -1, which selects the form's details.
  item_ = form && item >= 0 && item < form->itemCount ? item : -1;
  window_ = window;
  formIndex_ = formIndex;
  // Set after the new state is assigned and kept until both the showing and the loading are done.
  loading_ = true;
  HideAll();
  const FormItem* it = CurrentItem();
  const int type = it ? it->itemType : 0;
  // With no item, or with an item whose type has no caption (0, 7 or above 11), the form's details
  // are shown.
  if (!form_ || !it || type < 1 || type > 11 || !kTypeCaptions[type]) {
    item_ = -1;
    ShowForm();
  } else {
    ShowItem();
  }
  loading_ = false;
}

void TDetailsForm::ShowForm() {
  setWindowTitle(QStringLiteral("Form Details"));
  PageControl1->setTabVisible(1, false);
  PageControl1->setTabVisible(2, false);
  PageControl1->setTabVisible(3, false);
  ShowPage(0);
  // Without a form, only the empty General page stays.
  if (!form_) return;
  SetShown({FormNameLabel, FormName, ShowTitleLabel, ShowTitleList, PalmGroup, PPCGroup, DesktopGroup, SmartphoneGroup,
            FormColorButton, ShowButtonsLabel, ShowButtonsList, OKButtonCheck, CancelButtonCheck, DetailsButtonCheck,
            NewButtonCheck, FormWidthLabel, FormWidth, FormHeightLabel, FormHeight},
           true);
  LoadFormValues();
}

void TDetailsForm::LoadFormValues() {
  FormRecord& f = *form_;
  // Each setter may fire its handler, which returns because loading_ is set.
  FormName->setText(Field(f.formName, kFormNameSize));
  PalmNewRecordCheck->setChecked(f.startPalmNew);
  PalmEditRecordCheck->setChecked(f.startPalmEdit);
  PPCNewRecordCheck->setChecked(f.startPocketPCNew);
  PPCEditRecordCheck->setChecked(f.startPocketPCEdit);
  DesktopNewRecordCheck->setChecked(f.startDesktopNew);
  DesktopEditRecordCheck->setChecked(f.startDesktopEdit);
  SmartphoneNewRecordCheck->setChecked(f.startSmartphoneNew);
  SmartphoneEditRecordCheck->setChecked(f.startSmartphoneEdit);
  PalmScaleFactor->setText(Field(f.scalePalm, kScaleTextSize));
  PocketPCScaleFactor->setText(Field(f.scalePocketPC, kScaleTextSize));
  DesktopScaleFactor->setText(Field(f.scaleDesktop, kScaleTextSize));
  SmartphoneScaleFactor->setText(Field(f.scaleSmartphone, kScaleTextSize));
  OKButtonCheck->setChecked(f.showOkButton);
  CancelButtonCheck->setChecked(f.showCancelButton);
  DetailsButtonCheck->setChecked(f.showDetailsButton);
  NewButtonCheck->setChecked(f.showNewButton);
  const int mode = f.titleMode();
  // A title mode outside 0 to 4 shows no selection. ShowTitleListChange ignores index -1.
  ShowTitleList->setCurrentIndex(mode >= 0 && mode <= 4 ? mode : -1);
  FormTitle->setText(Field(f.titleText(), kCaptionTextSize));
  // The title text is loaded even when it stays hidden, so choosing "Other" shows it at once.
  SetShown({FormTitleLabel, FormTitle}, mode == 4);
  // A buttonStyle above 1 shows no selection.
  ShowButtonsList->setCurrentIndex(f.buttonStyle <= 1 ? f.buttonStyle : -1);
  SetButtonColour(FormColorButton, f.formColor);
  FormWidth->setText(QString::number(f.formWidth));
  FormHeight->setText(QString::number(f.formHeight));
}

void TDetailsForm::ShowItem() {
  const FormItem& it = *CurrentItem();
  const int t = it.itemType;
  // For example, type 2 gives "Popup Details".
  setWindowTitle(QStringLiteral("%1 Details").arg(QLatin1String(kTypeCaptions[t])));
  // True when the item's type is one of those listed.
  auto in = [t](std::initializer_list<int> types) { return std::find(types.begin(), types.end(), t) != types.end(); };
  // The page chosen stays when this item has it too; else the General page (hiding a tab chooses a
  // neighbour of its own accord, so the choice is taken first).
  const int chosenPage = PageControl1->currentIndex();
  // Layout and Attributes are shown for every item. Actions is shown only for Button (1), Tab (9)
  // and Picture Button (11).
  PageControl1->setTabVisible(1, true);
  PageControl1->setTabVisible(2, true);
  PageControl1->setTabVisible(3, in({1, 9, 11}));
  // The data source is shown for every detailed type except Shape (8).
  SetShown({DataSourceLabel, DataSourceList}, in({1, 2, 3, 4, 5, 6, 9, 10, 11}));
  SetShown({CaptionSource}, in({1, 2, 3, 5, 9}));
  // The caption memo appears only when the caption comes from "Other..", captionSource 2.
  SetShown({SpecifyCaptionLabel, CaptionText}, in({1, 2, 3, 5, 9}) && it.captionSource == 2);
  SetShown({LeftLabel, LeftValue, TopLabel, TopValue}, true);
  // Width is hidden for Image (10). Height shows only for types that do not measure in lines: Text
  // Entry and Label use # Lines, and List uses Visible Lines.
  SetShown({WidthLabel, WidthValue}, t != 10);
  SetShown({HeightLabel, HeightValue}, in({1, 2, 3, 8, 9, 11}));
  SetShown({LinesLabel, NumLines}, in({4, 5}));
  SetShown({VisibleLinesLabel, VisibleLinesText}, t == 6);
  SetShown({FontLabel, FontSelect, TextColorButton}, in({1, 2, 3, 4, 5, 6, 9}));
  SetShown({BackgroundColorButton}, in({1, 4, 6, 8, 9}));
  SetShown({Editable}, in({2, 3, 4, 6}));
  SetShown({FrameLabel, FrameList}, t == 1);
  SetShown({JustifyLabel, JustifyList, UnderlineCheck, AutoShiftCheck, ScrollBarCheck}, t == 4);
  SetShown({DirectionLabel, DirectionList, ActiveCheckbox}, t == 9);
  SetShown({ShapeTypeLabel, ShapeType}, t == 8);
  SetShown({ImageLocation, ScaleToFit}, t == 11);
  SetShown({VisibleLabel, VisibleList}, true);
  SetShown({Action1Label, Action1List, Action2Label, Action2List}, in({1, 9, 11}));
  // A shape is stored as two points, so the same four fields are shown as start and end
  // coordinates.
  const bool shape = t == 8;
  LeftLabel->setText(shape ? QStringLiteral("Start X:") : QStringLiteral("Left Origin:"));
  TopLabel->setText(shape ? QStringLiteral("Start Y:") : QStringLiteral("Top Origin:"));
  WidthLabel->setText(shape ? QStringLiteral("End X:") : QStringLiteral("Width:"));
  HeightLabel->setText(shape ? QStringLiteral("End Y:") : QStringLiteral("Height:"));
  // ShowPage runs after the tabs are set, so the chosen page is kept only if its tab is still
  // visible.
  ShowPage(chosenPage);
  // The values are loaded last, after ShowItem has set which controls are shown.
  LoadItemValues();
}

void TDetailsForm::LoadItemValues() {
  FormItem& it = *CurrentItem();
  const int t = it.itemType;
  const DbInfoRecord& info = *main_.Program().layout;
  // 1. The data source list for the item's type.
  DataSourceList->clear();
  // Row 0 is "None". Row i+1 is field dataSourceMap_[i]. Example: with fields 2 and 5 offered and
  // dataField 5, the selected row is 2.
  dataSourceMap_.clear();
  DataSourceList->addItem(QStringLiteral("None"));
  int selected = 0;
  for (int field = 0; field < kFieldCount; ++field) {
    if (!DataSourceOffered(t, info.fields[field].type)) continue;
    dataSourceMap_.push_back(field);
    DataSourceList->addItem(FieldName(field));
    if (field == it.dataField) selected = static_cast<int>(dataSourceMap_.size());
  }
  DataSourceList->setCurrentIndex(selected);
  // 2. Captions, shapes and pictures.
  if (QAbstractButton* radio = CaptionSourceGroup->button(it.captionSource)) radio->setChecked(true);
  else if (QAbstractButton* checked = CaptionSourceGroup->checkedButton()) {
    CaptionSourceGroup->setExclusive(false);
    checked->setChecked(false);
    CaptionSourceGroup->setExclusive(true);
  }
  // The memo holds text only for "Other..". Otherwise it is cleared.
  if (it.captionSource == 2) CaptionText->setPlainText(Field(it.captionText, kCaptionTextSize));
  else CaptionText->clear();
  // The text that CaptionTextChange restores when an edit goes past kLongText.
  lastCaption_ = CaptionText->toPlainText();
  // A shape reuses captionSource for its kind (0 line, 1 rectangle). Any other value shows no
  // selection.
  ShapeType->setCurrentIndex(it.captionSource == 0 ? 0 : it.captionSource == 1 ? 1 : -1);
  // Every captionSource other than 1 checks "Other" (id 2) for an image.
  ImageLocationGroup->button(it.captionSource == 1 ? 1 : 2)->setChecked(true);
  ImageLocationText->setText(Field(it.captionText, kCaptionTextSize));
  SetShown({ImageLocationText, BrowseImageButton}, t == 11 && it.captionSource != 1);
  ScaleToFit->setChecked(it.scaleToFit);
  // 3. Sizes.
  NumLines->setText(QString::number(LinesOf(it.height, it.font)));
  // Both line edits get the same count. ShowItem shows only the one that fits the item's type.
  VisibleLinesText->setText(QString::number(LinesOf(it.height, it.font)));
  HeightValue->setText(QString::number(it.height));
  LeftValue->setText(QString::number(it.left));
  TopValue->setText(QString::number(it.top));
  WidthValue->setText(QString::number(it.width));
  // 4. Attributes.
  FontSelect->setCurrentIndex(it.font < 8 ? it.font : -1);
  // The three lists read the same styleChoice with their own ranges. Example: styleChoice 3 shows
  // Rectangle in Frame and West in Direction, and no selection in Justify.
  FrameList->setCurrentIndex(it.styleChoice < 4 ? it.styleChoice : -1);
  JustifyList->setCurrentIndex(it.styleChoice < 3 ? it.styleChoice : -1);
  DirectionList->setCurrentIndex(it.styleChoice < 4 ? it.styleChoice : -1);
  Editable->setChecked(it.editable);
  UnderlineCheck->setChecked(it.underline);
  AutoShiftCheck->setChecked(it.autoShift);
  ScrollBarCheck->setChecked(it.scrollBar);
  ActiveCheckbox->setChecked(it.activeTab());
  SetButtonColour(BackgroundColorButton, it.backgroundColor);
  SetButtonColour(TextColorButton, it.textColor);
  // 5. Actions.
  Action1List->setCurrentIndex(it.action1.actionCode < kActionCount ? it.action1.actionCode : -1);
  Action2List->setCurrentIndex(it.action2.actionCode < kActionCount ? it.action2.actionCode : -1);
  // 6. Visibility and its condition field.
  NonZeroFieldList->clear();
  conditionMap_.clear();
  NonZeroFieldList->addItem(QStringLiteral("None"));
  // Stays -1, no selection, when the item's condition field is not offered in this list.
  int condition = -1;
  for (int field = 0; field < kFieldCount; ++field) {
    if (!ConditionFieldOffered(info.fields[field].type)) continue;
    conditionMap_.push_back(field);
    NonZeroFieldList->addItem(FieldName(field));
    if (field == it.conditionField) condition = static_cast<int>(conditionMap_.size());
  }
  // A conditionField above 100, like the 255 that NonZeroFieldListChange stores for none, shows
  // "None".
  NonZeroFieldList->setCurrentIndex(it.conditionField > 100 ? 0 : condition);
  VisibleList->setCurrentIndex(it.visibility <= 2 ? it.visibility : -1);
  // The condition list shows only for visibility 2, "Conditionally".
  SetShown({NonZeroFieldLabel, NonZeroFieldList}, it.visibility == 2);
  // 7. The action controls.
  RefreshActionControls();
}

void TDetailsForm::RefreshLayoutValues() {
  const FormItem* it = CurrentItem();
  if (!it) return;
  // The earlier value is kept and restored, so a call made during a load does not clear loading_
  // early.
  const bool was = loading_;
  loading_ = true;
  // The height appears in the edit that fits the type: # Lines for types 4 and 5, Visible Lines
  // for 6, Height for the rest, and none for Image (10).
  if (it->itemType == 4 || it->itemType == 5) NumLines->setText(QString::number(LinesOf(it->height, it->font)));
  else if (it->itemType == 6) VisibleLinesText->setText(QString::number(LinesOf(it->height, it->font)));
  else if (it->itemType != 10) HeightValue->setText(QString::number(it->height));
  LeftValue->setText(QString::number(it->left));
  TopValue->setText(QString::number(it->top));
  WidthValue->setText(QString::number(it->width));
  loading_ = was;
}

// ---- The action controls ----

void TDetailsForm::RefreshActionControls() {
  // Does nothing without an item; the form's details have no actions.
  if (!CurrentItem()) return;
  const bool was = loading_;
  loading_ = true;
  RefreshAction(1);
  RefreshAction(2);
  const FormItem& it = *CurrentItem();
  // RefreshAction(2) may already have shown the second target's controls. Hiding them after it
  // makes the first action's code win when it offers no second action.
  if (!SecondActionOffered(it.action1.actionCode)) SetShown({Action2Label, Action2List, FormLabel2, JumpToFormList2}, false);
  else if (PageControl1->isTabVisible(3)) SetShown({Action2Label, Action2List}, true);
  loading_ = was;
}

void TDetailsForm::RefreshAction(int slot) {
  FormItem& it = *CurrentItem();
  const FormItemAction& action = Action(slot);
  QLabel* targetLabel = slot == 1 ? FormLabel1 : FormLabel2;
  QComboBox* target = slot == 1 ? JumpToFormList : JumpToFormList2;
  QLabel* databaseLabel = slot == 1 ? DatabaseLabel1 : DatabaseLabel2;
  QLineEdit* database = slot == 1 ? Database1 : Database2;
  QPushButton* browse = slot == 1 ? BrowseDatabase1 : BrowseDatabase2;
  QLabel* recordLabel = slot == 1 ? RecordLabel1 : RecordLabel2;
  QComboBox* record = slot == 1 ? RecordList1 : RecordList2;
  // The target identity of each row in `target`, kept for JumpToFormListChange to read.
  std::vector<uint16_t>& ids = targetIds_[slot - 1];
  const bool actionsShown = PageControl1->isTabVisible(3);
  // Every target control is hidden first, and only the case for the action's code shows its own.
  // While hidden, a list keeps whatever rows it last had.
  SetShown({targetLabel, target, databaseLabel, database, browse, recordLabel, record}, false);
  if (!actionsShown) return;
  const FormPDB& forms = *main_.Program().forms;
  // The last row whose id matches the action's target is selected. kNoActionTarget never matches,
  // and no match clears the selection.
  auto selectId = [&] {
    int index = -1;
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == action.actionTarget && action.actionTarget != kNoActionTarget) index = static_cast<int>(i);
    target->setCurrentIndex(index);
  };
  switch (action.actionCode) {
    case kActionJumpToForm: {
      targetLabel->setText(QStringLiteral("Form:"));
      target->clear();
      ids.clear();
      // One row per form of this forms file. A form that GetForm does not return gives an empty
      // row with kNoActionTarget.
      for (int n = 0; n < forms.GetFormCount(); ++n) {
        const FormRecord* f = forms.GetForm(n);
        target->addItem(f ? Field(f->formName, kFormNameSize) : QString());
        ids.push_back(f ? f->formId : kNoActionTarget);
      }
      selectId();
      SetShown({targetLabel, target}, true);
      break;
    }
    case kActionJumpToOtherDatabase: {
      targetLabel->setText(QStringLiteral("Form:"));
      SetShown({targetLabel, target, recordLabel, record}, true);
      record->setCurrentIndex(action.recordMode < 5 ? action.recordMode : -1);
      const DbInfoRecord& info = *main_.Program().layout;
      std::string name;
      const int field = it.dataField;
      const int fieldType = field >= 0 && field < kFieldCount ? info.fields[field].type : 0;
      // Link, DbPopup and Relationship fields take the other database's name from the field's
      // numberTexts. Other items take it from the item's otherDatabase, which is shown for
      // editing.
      if (fieldType == kFieldLink || fieldType == kFieldDbPopup || fieldType == kFieldRelationship) {
        const FieldDefinition& def = info.fields[field];
        name.assign(def.numberTexts, strnlen(def.numberTexts, sizeof def.numberTexts));
      } else {
        name.assign(it.otherDatabase, strnlen(it.otherDatabase, kCaptionTextSize));
        database->setText(FromCp1252(name));
        SetShown({databaseLabel, database, browse}, true);
      }
      // The other database's forms file, read for this refresh only.
      std::string path;
      // The list and ids are refilled only when the forms file is found and loads (both calls
      // return 1). Otherwise they keep the rows they held before.
      if (!name.empty() &&
          FindFormsFile(name, QFile::encodeName(main_.Program().databasePath).toStdString(), path) == 1) {
        // The other file's forms live only until the end of this block.
        auto other = std::make_unique<FormPDB>();
        if (LoadFormsFile(*other, path) == 1) {
          target->clear();
          ids.clear();
          for (int n = 0; n < other->GetFormCount(); ++n) {
            const FormRecord* f = other->GetForm(n);
            target->addItem(f ? Field(f->formName, kFormNameSize) : QString());
            ids.push_back(f ? f->formId : kNoActionTarget);
          }
        }
      }
      selectId();
      break;
    }
    case kActionSetFocusToControl: {
      targetLabel->setText(QStringLiteral("Control:"));
      target->clear();
      ids.clear();
      const DbInfoRecord& info = *main_.Program().layout;
      // The rows are the form's items, at most kMaxFormItems. For this code actionTarget is an
      // item's index, not a form id.
      for (int k = 0; k < form_->itemCount && k < kMaxFormItems; ++k)
        target->addItem(FromCp1252(DescribeFormItem(k, *form_, info, true)));
      target->setCurrentIndex(action.actionTarget < form_->itemCount ? action.actionTarget : -1);
      SetShown({targetLabel, target}, true);
      break;
    }
    default:
      break;
  }
}

// ---- Form handlers ----

void TDetailsForm::FormNameChange() {
  if (loading_ || !form_) return;
  // The name is cut to kFormNameLength bytes. The forms browser is refreshed as well as the
  // window.
  Store(form_->formName, sizeof form_->formName, FormName->text(), kFormNameLength);
  Modified();
  FormApplied();
  main_.Tools().RefreshBrowser();
}

void TDetailsForm::FormTitleChange() {
  if (loading_ || !form_) return;
  // The title text is cut to kLongText bytes and stored in the title block.
  Store(form_->titleText(), sizeof form_->title.blockText, FormTitle->text(), kLongText);
  Modified();
  FormApplied();
}

void TDetailsForm::ShowTitleListChange() {
  if (loading_ || !form_ || ShowTitleList->currentIndex() < 0) return;
  // titleMode gives a reference into the record, so this assignment writes the form.
  form_->titleMode() = static_cast<int16_t>(ShowTitleList->currentIndex());
  SetShown({FormTitleLabel, FormTitle}, form_->titleMode() == 4);
  Modified();
  FormApplied();
}

void TDetailsForm::ShowButtonsListChange() {
  if (loading_ || !form_ || ShowButtonsList->currentIndex() < 0) return;
  form_->buttonStyle = static_cast<uint8_t>(ShowButtonsList->currentIndex());
  // Only marked modified. The window is not asked to apply it.
  Modified();
}

void TDetailsForm::ButtonCheckClick(QCheckBox* check) {
  if (loading_ || !form_) return;
  const uint8_t on = check->isChecked() ? 1 : 0;
  if (check == OKButtonCheck) form_->showOkButton = on;
  else if (check == CancelButtonCheck) form_->showCancelButton = on;
  else if (check == DetailsButtonCheck) form_->showDetailsButton = on;
  else form_->showNewButton = on;
  Modified();
  FormApplied();
}

void TDetailsForm::StartCheckClick(QCheckBox* check) {
  if (loading_ || !form_) return;
  FormPDB& forms = *main_.Program().forms;
  const uint8_t on = check->isChecked() ? 1 : 0;
  // True for any of the four New Record checks, false for the Edit Record ones.
  const bool isNew = check == PalmNewRecordCheck || check == PPCNewRecordCheck || check == DesktopNewRecordCheck ||
                     check == SmartphoneNewRecordCheck;
  if (check == PalmNewRecordCheck || check == PalmEditRecordCheck) {
    (isNew ? form_->startPalmNew : form_->startPalmEdit) = on;
    // Turning a check on calls the forms file's Clear...StartFlags with 1 for New or 0 for Edit,
    // and with this form's index. Turning it off calls nothing.
    if (on) forms.ClearPalmStartFlags(isNew ? 1 : 0, formIndex_);
  } else if (check == PPCNewRecordCheck || check == PPCEditRecordCheck) {
    (isNew ? form_->startPocketPCNew : form_->startPocketPCEdit) = on;
    if (on) forms.ClearPocketPCStartFlags(isNew ? 1 : 0, formIndex_);
  } else if (check == DesktopNewRecordCheck || check == DesktopEditRecordCheck) {
    (isNew ? form_->startDesktopNew : form_->startDesktopEdit) = on;
    if (on) forms.ClearDesktopStartFlags(isNew ? 1 : 0, formIndex_);
  } else {
    (isNew ? form_->startSmartphoneNew : form_->startSmartphoneEdit) = on;
    if (on) forms.ClearSmartphoneStartFlags(isNew ? 1 : 0, formIndex_);
  }
  Modified();
}

void TDetailsForm::ScaleFactorChange(QLineEdit* edit) {
  if (loading_ || !form_) return;
  char* field = edit == PalmScaleFactor       ? form_->scalePalm
                : edit == PocketPCScaleFactor ? form_->scalePocketPC
                : edit == DesktopScaleFactor  ? form_->scaleDesktop
                                              : form_->scaleSmartphone;
  // Stores at most four bytes, the edit's own length, and then refreshes the window's preview.
  Store(field, kScaleTextSize + 1, edit->text(), 4);
  Modified();
  if (TEditForm* window = Window()) window->ApplyPreview();
}

void TDetailsForm::FormColorButtonClick() {
  if (loading_ || !form_) return;
  if (ChooseColour(form_->formColor, FormColorButton)) FormApplied();
}

void TDetailsForm::FormWidthChange() {
  if (loading_ || !form_) return;
  const int value = Number(FormWidth);
  // Values of 50 and below are ignored. Typing "120" passes through "1" and "12", which are not
  // stored, and the form takes the width once the text reaches 120.
  if (value <= 50) return;
  form_->formWidth = Unit(value);
  Modified();
  FormApplied();
}

void TDetailsForm::FormHeightChange() {
  if (loading_ || !form_) return;
  const int value = Number(FormHeight);
  // The same rule as the width: the height changes only for values above 50.
  if (value <= 50) return;
  form_->formHeight = Unit(value);
  Modified();
  FormApplied();
}

// ---- Item handlers ----

void TDetailsForm::DataSourceListChange() {
  FormItem* it = CurrentItem();
  const int index = DataSourceList->currentIndex();
  if (loading_ || !it || index < 0) return;
  // dataSourceIndex is the list row minus 1, so -1 for "None". dataField is the real field number
  // taken through the map. Example: rows [None, field 2, field 5] and row 2 give dataSourceIndex 1
  // and dataField 5.
  it->dataSourceIndex = static_cast<int16_t>(index - 1);
  it->dataField = static_cast<int16_t>(index == 0 || index > static_cast<int>(dataSourceMap_.size())
                                           ? -1
                                           : dataSourceMap_[static_cast<size_t>(index - 1)]);
  Modified();
  // The actions are refreshed because a jump to another database takes that database's name from
  // some kinds of data field.
  RefreshActionControls();
  ItemRedrawn();
}

void TDetailsForm::CaptionSourceClick() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  // checkedId gives -1 when no button is checked.
  it->captionSource = static_cast<int16_t>(CaptionSourceGroup->checkedId());
  const bool other = it->captionSource == 2;
  SetShown({SpecifyCaptionLabel, CaptionText}, other);
  if (other) {
    // The memo's new text must not reach CaptionTextChange, which would store it again.
    loading_ = true;
    CaptionText->setPlainText(Field(it->captionText, kCaptionTextSize));
    lastCaption_ = CaptionText->toPlainText();
    loading_ = false;
  }
  Modified();
  ItemRedrawn();
}

void TDetailsForm::CaptionTextChange() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  QString text = CaptionText->toPlainText();
  // The length is measured in stored bytes, not characters, because the limit belongs to the fixed
  // field.
  if (ToCp1252(text).size() > static_cast<size_t>(kLongText)) {
    // The memo takes no more than the field holds: the change that went past it is refused.
    loading_ = true;
    // The cursor goes back to where it was, but no further than the end of the restored text.
    const int position = std::min<int>(CaptionText->textCursor().position(), static_cast<int>(lastCaption_.size()));
    CaptionText->setPlainText(lastCaption_);
    QTextCursor cursor = CaptionText->textCursor();
    cursor.setPosition(position);
    CaptionText->setTextCursor(cursor);
    loading_ = false;
    return;
  }
  lastCaption_ = text;
  // Only text within the limit gets this far, so Store cuts nothing here.
  Store(it->captionText, sizeof it->captionText, text, kLongText);
  Modified();
  ItemRedrawn();
}

void TDetailsForm::ShapeTypeChange() {
  FormItem* it = CurrentItem();
  if (loading_ || !it || ShapeType->currentIndex() < 0) return;
  // Row 0 stores a line and row 1 a rectangle, in the field a shape uses for its kind.
  it->captionSource = static_cast<int16_t>(ShapeType->currentIndex());
  Modified();
  ItemRedrawn();
}

void TDetailsForm::ImageLocationClick() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  const int source = ImageLocationGroup->checkedId();
  SetShown({ImageLocationText, BrowseImageButton}, source == 2);
  // A click on the button already checked ends here. The path controls are still shown or hidden
  // above.
  if (source == it->captionSource) return;
  it->captionSource = static_cast<int16_t>(source);
  Modified();
  ItemRedrawn();
  // An image change is both redrawn and applied to the whole form.
  FormApplied();
}

void TDetailsForm::ImageLocationTextChange() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  Store(it->captionText, sizeof it->captionText, ImageLocationText->text(), kLongText);
  Modified();
  ItemRedrawn();
  FormApplied();
}

void TDetailsForm::BrowseImageButtonClick() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  // The dialog starts from the path the item holds now.
  const QString chosen = main_.Services().files->OpenFile(this, QStringLiteral("Open"),
                                                          Field(it->captionText, kCaptionTextSize), kPictureFilter);
  if (chosen.isEmpty()) return;
  // A path too long for the field is refused, not cut. A shorter one is stored by
  // ImageLocationTextChange when setText fires it.
  if (ToCp1252(chosen).size() > static_cast<size_t>(kLongText)) {
    main_.Services().messages->Show(
        QStringLiteral("The path of the picture is longer than %1 characters; choose a picture in a shorter path.")
            .arg(kLongText),
        QStringLiteral("Error"), DesktopIcon::Error, DesktopButtons::Ok);
    return;
  }
  ImageLocationText->setText(chosen);
}

void TDetailsForm::ScaleToFitClick() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  it->scaleToFit = ScaleToFit->isChecked() ? 1 : 0;
  Modified();
  ItemRedrawn();
  FormApplied();
}

void TDetailsForm::LeftValueChange() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  // An empty edit reads as 0, so the left edge is stored as 0 while the user is typing.
  it->left = Unit(Number(LeftValue));
  Modified();
  ItemRedrawn();
}

void TDetailsForm::TopValueChange() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  it->top = Unit(Number(TopValue));
  Modified();
  ItemRedrawn();
}

void TDetailsForm::WidthValueChange() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  it->width = Unit(Number(WidthValue));
  Modified();
  // A width of 0 is stored but not drawn.
  if (it->width > 0) ItemRedrawn();
}

void TDetailsForm::HeightValueChange() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  it->height = Unit(Number(HeightValue));
  Modified();
  // A height of 0 or 1 is stored but not drawn.
  if (it->height > 1) ItemRedrawn();
}

void TDetailsForm::NumLinesChange() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  // The line count times the font's line height. For example, 3 lines of a font whose line height
  // is 11 gives a height of 33.
  it->height = Unit(Number(NumLines) * FontLineHeight(it->font));
  Modified();
  if (it->height > 0) ItemRedrawn();
}

void TDetailsForm::VisibleLinesTextChange() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  it->height = Unit(Number(VisibleLinesText) * FontLineHeight(it->font));
  Modified();
  if (it->height > 0) ItemRedrawn();
}

void TDetailsForm::FontSelectChange() {
  FormItem* it = CurrentItem();
  const int font = FontSelect->currentIndex();
  if (loading_ || !it || font < 0) return;
  it->font = static_cast<uint8_t>(font);
  if (it->itemType == 4 || it->itemType == 5 || it->itemType == 6) {
    // The font is set first, so the height is recomputed with the new font: its line count times
    // its line height, which gives a whole number of the new font's lines.
    it->height = Unit(LinesOf(it->height, font) * FontLineHeight(font));
    // RefreshLayoutValues shows the new height in the line edits without firing their handlers.
    RefreshLayoutValues();
  }
  Modified();
  ItemRedrawn();
}

void TDetailsForm::EditableClick() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  it->editable = Editable->isChecked() ? 1 : 0;
  Modified();
  ItemRedrawn();
}

void TDetailsForm::ActiveCheckboxClick() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  // activeTab gives a reference into the item, so the assignment writes the item.
  it->activeTab() = ActiveCheckbox->isChecked() ? 1 : 0;
  Modified();
  ItemRedrawn();
}

void TDetailsForm::StyleListChange(QComboBox* list) {
  FormItem* it = CurrentItem();
  if (loading_ || !it || list->currentIndex() < 0) return;
  // The row of whichever list fired is stored, so the row means frame, justify or direction
  // according to the item's type.
  it->styleChoice = static_cast<uint16_t>(list->currentIndex());
  Modified();
  ItemRedrawn();
}

void TDetailsForm::AttributeCheckClick(QCheckBox* check) {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  const uint8_t on = check->isChecked() ? 1 : 0;
  if (check == UnderlineCheck) it->underline = on;
  else if (check == AutoShiftCheck) it->autoShift = on;
  else it->scrollBar = on;
  Modified();
  ItemRedrawn();
}

void TDetailsForm::TextColorButtonClick() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  // Redrawn only when ChooseColour reports a new colour.
  if (ChooseColour(it->textColor, TextColorButton)) ItemRedrawn();
}

void TDetailsForm::BackgroundColorButtonClick() {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  if (ChooseColour(it->backgroundColor, BackgroundColorButton)) ItemRedrawn();
}

void TDetailsForm::VisibleListChange() {
  FormItem* it = CurrentItem();
  if (loading_ || !it || VisibleList->currentIndex() < 0) return;
  it->visibility = static_cast<uint8_t>(VisibleList->currentIndex());
  // Choosing "Conditionally" (2) shows the condition field list.
  SetShown({NonZeroFieldLabel, NonZeroFieldList}, it->visibility == 2);
  Modified();
}

void TDetailsForm::NonZeroFieldListChange() {
  FormItem* it = CurrentItem();
  const int index = NonZeroFieldList->currentIndex();
  if (loading_ || !it || index < 0) return;
  // "None", or a row beyond the map, stores 255. Otherwise the row is turned into its field number
  // through conditionMap_.
  it->conditionField = index == 0 || index > static_cast<int>(conditionMap_.size())
                           ? 255
                           : static_cast<uint8_t>(conditionMap_[static_cast<size_t>(index - 1)]);
  Modified();
}

void TDetailsForm::ActionListChange(int slot) {
  FormItem* it = CurrentItem();
  QComboBox* list = slot == 1 ? Action1List : Action2List;
  if (loading_ || !it || list->currentIndex() < 0) return;
  // The refresh shows the target controls for the new code.
  Action(slot).actionCode = static_cast<uint16_t>(list->currentIndex());
  Modified();
  RefreshActionControls();
  ItemRedrawn();
}

void TDetailsForm::JumpToFormListChange(int slot) {
  FormItem* it = CurrentItem();
  QComboBox* list = slot == 1 ? JumpToFormList : JumpToFormList2;
  const int index = list->currentIndex();
  if (loading_ || !it || index < 0) return;
  FormItemAction& action = Action(slot);
  const std::vector<uint16_t>& ids = targetIds_[slot - 1];
  if (action.actionCode == kActionSetFocusToControl) {
    // For Set Focus the row itself is stored: it is the item's index.
    action.actionTarget = static_cast<uint16_t>(index);
  } else {
    // A slot without a form names none.
    action.actionTarget = index < static_cast<int>(ids.size()) ? ids[static_cast<size_t>(index)] : kNoActionTarget;
  }
  Modified();
  ItemRedrawn();
}

void TDetailsForm::RecordListChange(int slot) {
  FormItem* it = CurrentItem();
  QComboBox* list = slot == 1 ? RecordList1 : RecordList2;
  if (loading_ || !it || list->currentIndex() < 0) return;
  // The row is the record mode, 0 to 4.
  Action(slot).recordMode = static_cast<uint16_t>(list->currentIndex());
  Modified();
}

void TDetailsForm::DatabaseChange(int slot) {
  FormItem* it = CurrentItem();
  if (loading_ || !it) return;
  const QString text = (slot == 1 ? Database1 : Database2)->text();
  // An unchanged name returns here, so nothing is marked modified and the other forms file is not
  // read again.
  if (text == Field(it->otherDatabase, kCaptionTextSize)) return;
  Store(it->otherDatabase, sizeof it->otherDatabase, text, kLongText);
  Modified();
  // The refresh reads the forms of the database now named, for the target list.
  RefreshActionControls();
}

void TDetailsForm::BrowseDatabaseClick(int slot) {
  if (loading_ || !CurrentItem()) return;
  FormsProgram& program = main_.Program();
  // Goes on only when the dialog ends with OK and a file row is chosen.
  if (ChooseDatabaseFile(this, main_.Services(), program.shared) != kModalOk || program.shared.selectedFileRow == -1)
    return;
  const std::string path = QFile::encodeName(program.shared.selectedFilePath).toStdString();
  // The file is judged as every reader judges it; one that is no sound database is refused, named.
  const DatabaseFileJudgement judged = JudgeDatabaseFile(path);
  if (!judged.cause.empty()) {
    main_.Services().messages->Show(QString::fromLocal8Bit(FileRefusalText("The database", path, judged.cause)),
                                    QStringLiteral("Error"), DesktopIcon::Error, DesktopButtons::Ok);
    return;
  }
  (slot == 1 ? Database1 : Database2)->setText(FromCp1252Field(judged.header.name));
}

}  // namespace designer
}  // namespace corvalin
