/*
 * Builds the form wizard's four pages and walks the user through them, and runs the designer's
 * other modal dialogs for the main window. Each page is a fixed-size dialog whose derived class
 * lays out its controls on Body(), above a Previous/Next/Cancel row. FormWizard::Run is a state
 * machine over the pages: before each page runs it is loaded from one WizardFields value (selected
 * flags and field order), and after OK the page writes its choices back into it. Page 4 turns its
 * controls into WizardOptions, and BuildWizardForms then creates the forms. The DesignerDialogs
 * methods wrap the chooser, copy, preferences and welcome dialogs and turn their modal results
 * into plain return values.
 */
#include "form_wizard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "designer_dialogs.h"
#include "db_info.h"
#include "desktop_services.h"
#include "forms_form.h"
#include "record_image.h"
#include "cp1252_text.h"

#undef slots
#include "forms_file.h"

namespace corvalin {
namespace designer {

namespace {

// Every wizard page gets this size through setFixedSize, so the pages cannot be resized and share
// one size.
constexpr int kPageWidth = 621;
constexpr int kPageHeight = 462;
// Each list entry keeps its field number under this role. StoreSelection and StoreOrder read the
// number back from it, so the shown "name (type)" text is never used to identify a field.
constexpr int kFieldRole = Qt::UserRole;

// The form sizes of page 4: entry, width, height (the first is typed).
struct FormSize {
  const char* entry;
  int width;
  int height;
};
// Rows match FormSizeList's rows, since they are added in this order. Row 0 is the custom size,
// with zero dimensions. For the other rows FormSizeChange copies height and width into the edits
// as stored here; for example row 1 gives 160 and 160.
constexpr FormSize kFormSizes[] = {
    {"Custom Form Size..", 0, 0},
    {"Standard Palm Screen (160x160)", 160, 160},
    {"Palm Hi Res+ Screen (320x480)", 320, 480},
    {"Standard Pocket PC Screen (320x240)", 240, 320},
    {"Square Pocket PC Screen (240x240)", 240, 240},
    {"Hi Res VGA Pocket PC (640x480)", 480, 640},
};

// Builds the "name (type)" text of field f. The type name is written into a zeroed 64-byte buffer,
// and the name is converted from its CP1252 bytes.
QString FieldEntry(const DbInfoRecord& info, int f) {
  const FieldDefinition& def = info.fields[f];
  char type[64] = {};
  FieldTypeName(def.type, type, sizeof type);
  return QStringLiteral("%1 (%2)").arg(FromCp1252Field(def.name),
                                       QString::fromLatin1(type));
}

// The entry is created with the list as its parent, so it is appended to the list. It carries the
// field number that the Store methods read back.
void AddEntry(QListWidget* list, const QString& text, int field) {
  auto* entry = new QListWidgetItem(text, list);
  entry->setData(kFieldRole, field);
}

// Moves the entries of `from` (all, or the highlighted ones) in list order to the end of `to`.
void MoveEntries(QListWidget* from, QListWidget* to, bool all) {
  // i only advances when the entry stays, because takeItem moves the later rows up by one. With A
  // and B both highlighted, A is taken at row 0, B becomes row 0, and B is taken next.
  for (int i = 0; i < from->count();) {
    QListWidgetItem* entry = from->item(i);
    if (all || entry->isSelected()) {
      from->takeItem(i);
      // Clears the highlight, so the entry arrives unhighlighted in the other list and is not
      // carried back by the next Add or Remove.
      entry->setSelected(false);
      to->addItem(entry);
    } else {
      ++i;
    }
  }
}

// Returns 0 for empty or non-numeric text. Page 4's NextClick treats 0 as a missing size.
int Number(const QLineEdit* edit) {
  bool ok = false;
  const int value = edit->text().trimmed().toInt(&ok);
  return ok ? value : 0;
}

}  // namespace

// ---- WizardPage ----

WizardPage::WizardPage(const char* name, const QString& title, bool previous, QWidget* parent) : QDialog(parent) {
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(title);
  setFixedSize(kPageWidth, kPageHeight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 12);
  // Derived pages put their own layout on this widget. It takes all the stretch, so the button row
  // stays at the bottom.
  body_ = new QWidget(this);
  outer->addWidget(body_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // Page 1 passes false here, so it has no Previous button and PreviousButton stays null on it.
  if (previous) {
    PreviousButton = new QPushButton(QStringLiteral("Previous"), this);
    PreviousButton->setObjectName(QStringLiteral("PreviousButton"));
    buttons->addWidget(PreviousButton);
    connect(PreviousButton, &QPushButton::clicked, this, &WizardPage::PreviousClick);
  }
  NextButton = new QPushButton(QStringLiteral("Next"), this);
  NextButton->setObjectName(QStringLiteral("NextButton"));
  // Makes Next the default button, so Enter triggers it.
  NextButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  buttons->addWidget(NextButton);
  buttons->addWidget(CancelButton);
  outer->addLayout(buttons);
  connect(NextButton, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &WizardPage::CancelClick);
}

// ---- Page 1 ----

TFormWizardBegin::TFormWizardBegin(QWidget* parent)
    : WizardPage("FormWizardBegin", QStringLiteral("Step 1"), false, parent) {
  auto* layout = new QVBoxLayout(Body());
  SelectionGroup = new QGroupBox(QStringLiteral("Decide how you will select the fields to include in these form(s):"), Body());
  SelectionGroup->setObjectName(QStringLiteral("SelectionGroup"));
  // Button ids: 0 is "by view" and 1 is "by hand". FromView tests for id 0.
  Selection = new QButtonGroup(SelectionGroup);
  auto* box = new QVBoxLayout(SelectionGroup);
  auto* byView = new QRadioButton(QStringLiteral("Create Forms based on a defined View in this database"), SelectionGroup);
  auto* byHand = new QRadioButton(QStringLiteral("I'll select Fields and field orders now"), SelectionGroup);
  Selection->addButton(byView, 0);
  Selection->addButton(byHand, 1);
  // "By view" starts checked, so the view row is shown until the user or FillViews changes the
  // choice.
  byView->setChecked(true);
  byView->setObjectName(QStringLiteral("ByViewButton"));
  byHand->setObjectName(QStringLiteral("ByHandButton"));
  ByViewButton = byView;
  ByHandButton = byHand;
  box->addWidget(byView);
  box->addWidget(byHand);
  layout->addWidget(SelectionGroup);
  ViewLabel = new QLabel(QStringLiteral("Forms Based on View"), Body());
  ViewLabel->setObjectName(QStringLiteral("ViewLabel"));
  ViewList = new QComboBox(Body());
  ViewList->setObjectName(QStringLiteral("ViewList"));
  ViewList->setMinimumWidth(260);
  auto* row = new QHBoxLayout;
  row->addWidget(ViewLabel);
  row->addWidget(ViewList);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(1);
  connect(Selection, &QButtonGroup::idClicked, this, &TFormWizardBegin::SelectionClick);
}

// Shows the view label and combo box only when "by view" is checked.
void TFormWizardBegin::SelectionClick() {
  const bool view = FromView();
  ViewLabel->setVisible(view);
  ViewList->setVisible(view);
}

bool TFormWizardBegin::FromView() const { return Selection->checkedId() == 0; }

// Maps the combo row to a view number through views_. It returns -1 when there is no current row,
// and Run then shows page 1 again.
int TFormWizardBegin::ChosenView() const {
  const int i = ViewList->currentIndex();
  return i >= 0 && i < static_cast<int>(views_.size()) ? views_[static_cast<size_t>(i)] : -1;
}

// Called before each run of page 1. It rebuilds the combo from info, with no more than kViewCount
// views. It keeps the row picked earlier if that row still exists, and otherwise picks the first
// row. For example, an earlier row 2 with only 2 views now falls back to row 0.
void TFormWizardBegin::FillViews(const DbInfoRecord& info) {
  // Read before clear(), because clearing the combo resets its current index to -1.
  const int previous = ViewList->currentIndex();
  ViewList->clear();
  views_.clear();
  for (uint32_t v = 0; v < info.viewCount && v < static_cast<uint32_t>(kViewCount); ++v) {
    const ViewDefinition& view = info.views[v];
    ViewList->addItem(FromCp1252Field(view.name));
    views_.push_back(static_cast<int>(v));
  }
  if (ViewList->count() > 0) ViewList->setCurrentIndex(previous >= 0 && previous < ViewList->count() ? previous : 0);
  // Without a view there is nothing to base forms on: the choice is not offered, and says why.
  const bool anyView = !views_.empty();
  ByViewButton->setEnabled(anyView);
  ByViewButton->setToolTip(anyView ? QString() : QStringLiteral("This database has no views."));
  // Forcing "by hand" makes FromView false, so Run goes on to page 2 instead.
  if (!anyView) ByHandButton->setChecked(true);
  SelectionClick();
}

// ---- Page 2 ----

TCreateFormWizardSelectFields::TCreateFormWizardSelectFields(QWidget* parent)
    : WizardPage("CreateFormWizardSelectFields", QStringLiteral("Step 2"), true, parent) {
  auto* layout = new QGridLayout(Body());
  layout->addWidget(new QLabel(QStringLiteral("Select the fields you would like to create form(s) for:"), Body()), 0, 0, 1, 3);
  layout->addWidget(new QLabel(QStringLiteral("Available Fields"), Body()), 1, 0);
  layout->addWidget(new QLabel(QStringLiteral("Selected Fields"), Body()), 1, 2);
  AvailableList = new QListWidget(Body());
  AvailableList->setObjectName(QStringLiteral("AvailableList"));
  SelectedList = new QListWidget(Body());
  SelectedList->setObjectName(QStringLiteral("SelectedList"));
  // Extended selection lets several entries be highlighted, so one Add or Remove moves them all.
  for (QListWidget* list : {AvailableList, SelectedList}) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* buttons = new QVBoxLayout;
  auto button = [this, buttons](const char* name, const QString& text) {
    auto* b = new QPushButton(text, Body());
    b->setObjectName(QString::fromLatin1(name));
    buttons->addWidget(b);
    return b;
  };
  buttons->addStretch(1);
  AddButton = button("AddButton", QStringLiteral("Add >>"));
  RemoveButton = button("RemoveButton", QStringLiteral("<< Remove"));
  buttons->addSpacing(12);
  SelectAllButton = button("SelectAllButton", QStringLiteral("Select All"));
  SelectNoneButton = button("SelectNoneButton", QStringLiteral("Select None"));
  buttons->addStretch(1);
  layout->addWidget(AvailableList, 2, 0);
  layout->addLayout(buttons, 2, 1);
  layout->addWidget(SelectedList, 2, 2);
  connect(AddButton, &QPushButton::clicked, this, &TCreateFormWizardSelectFields::AddClick);
  connect(RemoveButton, &QPushButton::clicked, this, &TCreateFormWizardSelectFields::RemoveClick);
  connect(SelectAllButton, &QPushButton::clicked, this, &TCreateFormWizardSelectFields::SelectAllClick);
  connect(SelectNoneButton, &QPushButton::clicked, this, &TCreateFormWizardSelectFields::SelectNoneClick);
}

// Rebuilds both lists from fields.selected on every visit, so a return from page 3 shows what was
// stored. Entries appear in field-number order, and fields of type kFieldNotUsed get no row.
void TCreateFormWizardSelectFields::LoadFields(const WizardFields& fields, const DbInfoRecord& info) {
  AvailableList->clear();
  SelectedList->clear();
  for (int f = 0; f < kWizardFieldCount; ++f) {
    if (info.fields[f].type == kFieldNotUsed) continue;  // a field that is not used has no row
    AddEntry(fields.selected[static_cast<size_t>(f)] ? SelectedList : AvailableList, FieldEntry(info, f), f);
  }
}

// Clears every flag, then sets one flag for each entry left in SelectedList. The entries' order in
// that list is ignored here, because page 3 sets the order.
void TCreateFormWizardSelectFields::StoreSelection(WizardFields& fields) const {
  fields.selected.fill(0);
  for (int i = 0; i < SelectedList->count(); ++i)
    fields.selected[static_cast<size_t>(SelectedList->item(i)->data(kFieldRole).toInt())] = 1;
}

void TCreateFormWizardSelectFields::AddClick() { MoveEntries(AvailableList, SelectedList, false); }
void TCreateFormWizardSelectFields::RemoveClick() { MoveEntries(SelectedList, AvailableList, false); }
void TCreateFormWizardSelectFields::SelectAllClick() { MoveEntries(AvailableList, SelectedList, true); }
void TCreateFormWizardSelectFields::SelectNoneClick() { MoveEntries(SelectedList, AvailableList, true); }

// ---- Page 3 ----

TCreateFormWizardFieldOrder::TCreateFormWizardFieldOrder(QWidget* parent)
    : WizardPage("CreateFormWizardFieldOrder", QStringLiteral("Choose the Order of Fields"), true, parent) {
  auto* layout = new QHBoxLayout(Body());
  FieldList = new QListWidget(Body());
  FieldList->setObjectName(QStringLiteral("FieldList"));
  layout->addWidget(FieldList, 1);
  auto* arrows = new QVBoxLayout;
  UpButton = new QToolButton(Body());
  UpButton->setObjectName(QStringLiteral("UpButton"));
  UpButton->setArrowType(Qt::UpArrow);
  DownButton = new QToolButton(Body());
  DownButton->setObjectName(QStringLiteral("DownButton"));
  DownButton->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {UpButton, DownButton}) b->setFixedSize(36, 36);
  arrows->addStretch(1);
  arrows->addWidget(UpButton);
  arrows->addWidget(DownButton);
  arrows->addStretch(1);
  layout->addLayout(arrows);
  connect(UpButton, &QToolButton::clicked, this, &TCreateFormWizardFieldOrder::UpClick);
  connect(DownButton, &QToolButton::clicked, this, &TCreateFormWizardFieldOrder::DownClick);
  connect(FieldList, &QListWidget::currentRowChanged, this, &TCreateFormWizardFieldOrder::UpdateArrows);
}

// Lists only the numbers in fields.order that are in range and still selected, in that sequence. A
// field deselected on page 2 therefore drops out, and -1 slots are skipped.
void TCreateFormWizardFieldOrder::LoadFields(const WizardFields& fields, const DbInfoRecord& info) {
  FieldList->clear();
  for (int j = 0; j < kWizardFieldCount; ++j) {
    const int f = fields.order[static_cast<size_t>(j)];
    if (f < 0 || f >= kWizardFieldCount || !fields.selected[static_cast<size_t>(f)]) continue;
    AddEntry(FieldList, FieldEntry(info, f), f);
  }
  // With no current row both arrows are hidden until the user picks an entry.
  FieldList->setCurrentRow(-1);
  UpdateArrows();
}

// Writes the list's order and leaves the remaining slots at -1, which LoadFields skips.
void TCreateFormWizardFieldOrder::StoreOrder(WizardFields& fields) const {
  fields.order.fill(-1);
  for (int i = 0; i < FieldList->count() && i < kWizardFieldCount; ++i)
    fields.order[static_cast<size_t>(i)] = FieldList->item(i)->data(kFieldRole).toInt();
}

// Up is hidden on the first row and Down on the last. With three rows, row 0 shows only Down, row
// 1 shows both, and row 2 shows only Up.
void TCreateFormWizardFieldOrder::UpdateArrows() {
  const int row = FieldList->currentRow();
  UpButton->setVisible(row > 0);
  DownButton->setVisible(row >= 0 && row < FieldList->count() - 1);
}

// Moves the current entry up one row by taking it out and inserting it again. setCurrentRow keeps
// it current, and the currentRowChanged connection refreshes the arrows.
void TCreateFormWizardFieldOrder::UpClick() {
  const int row = FieldList->currentRow();
  if (row <= 0) return;
  QListWidgetItem* entry = FieldList->takeItem(row);
  FieldList->insertItem(row - 1, entry);
  FieldList->setCurrentRow(row - 1);
}

void TCreateFormWizardFieldOrder::DownClick() {
  const int row = FieldList->currentRow();
  if (row < 0 || row >= FieldList->count() - 1) return;
  QListWidgetItem* entry = FieldList->takeItem(row);
  FieldList->insertItem(row + 1, entry);
  FieldList->setCurrentRow(row + 1);
}

// ---- Page 4 ----

TCreateFormWizardOptions::TCreateFormWizardOptions(DesktopServices& services, const ColourChooser& chooseColour,
                                                   QWidget* parent)
    : WizardPage("CreateFormWizardOptions", QStringLiteral("Step 4"), true, parent), services_(services),
      chooseColour_(chooseColour) {
  auto* layout = new QGridLayout(Body());
  layout->setHorizontalSpacing(16);
  StyleGroup = new QGroupBox(QStringLiteral("Choose a Form Style"), Body());
  StyleGroup->setObjectName(QStringLiteral("StyleGroup"));
  // The button ids are the style values themselves, so Options can compare checkedId with them
  // directly.
  Style = new QButtonGroup(StyleGroup);
  {
    auto* box = new QVBoxLayout(StyleGroup);
    auto* edit = new QRadioButton(QStringLiteral("Edit Record Screen"), StyleGroup);
    auto* tabs = new QRadioButton(QStringLiteral("Tabbed Pages"), StyleGroup);
    Style->addButton(edit, kEditRecordScreen);
    Style->addButton(tabs, kTabbedPages);
    // Tabbed pages is the default, which is why TabOptions starts out visible.
    tabs->setChecked(true);
    box->addWidget(edit);
    box->addWidget(tabs);
  }
  TabOptions = new QGroupBox(QStringLiteral("Tab Options"), Body());
  TabOptions->setObjectName(QStringLiteral("TabOptions"));
  {
    auto* box = new QVBoxLayout(TabOptions);
    box->addWidget(new QLabel(QStringLiteral("Tab Base Name"), TabOptions));
    TabBaseName = new QLineEdit(QStringLiteral("Tab"), TabOptions);
    TabBaseName->setObjectName(QStringLiteral("TabBaseName"));
    TabBaseName->setMaxLength(29);
    box->addWidget(TabBaseName);
  }
  FormSizeLabel = new QLabel(QStringLiteral("Form Size: "), Body());
  FormSizeList = new QComboBox(Body());
  FormSizeList->setObjectName(QStringLiteral("FormSizeList"));
  for (const FormSize& size : kFormSizes) FormSizeList->addItem(QString::fromLatin1(size.entry));
  // No size is preselected, so NextClick refuses to continue until the user picks one.
  FormSizeList->setCurrentIndex(-1);
  HeightLabel = new QLabel(QStringLiteral("Height"), Body());
  WidthLabel = new QLabel(QStringLiteral("Width"), Body());
  FormHeightEdit = new QLineEdit(Body());
  FormHeightEdit->setObjectName(QStringLiteral("FormHeightEdit"));
  FormWidthEdit = new QLineEdit(Body());
  FormWidthEdit->setObjectName(QStringLiteral("FormWidthEdit"));
  for (QLineEdit* edit : {FormHeightEdit, FormWidthEdit}) {
    // Accepts 1 to 9999, which fits the four-character limit.
    edit->setValidator(new QIntValidator(1, 9999, edit));
    edit->setMaxLength(4);
    edit->setMaximumWidth(80);
  }
  ColorButton = new QPushButton(QStringLiteral("Form Background Color"), Body());
  ColorButton->setObjectName(QStringLiteral("ColorButton"));
  FormBaseName = new QLineEdit(Body());
  FormBaseName->setObjectName(QStringLiteral("FormBaseName"));
  FormBaseTitle = new QLineEdit(Body());
  FormBaseTitle->setObjectName(QStringLiteral("FormBaseTitle"));
  ButtonsGroup = new QGroupBox(QStringLiteral("Show Buttons On Forms"), Body());
  ButtonsGroup->setObjectName(QStringLiteral("ButtonsGroup"));
  {
    auto* box = new QVBoxLayout(ButtonsGroup);
    auto check = [this, box](const char* name, const QString& text) {
      auto* c = new QCheckBox(text, ButtonsGroup);
      c->setObjectName(QString::fromLatin1(name));
      c->setChecked(true);
      box->addWidget(c);
      return c;
    };
    OKButtonCheck = check("OKButtonCheck", QStringLiteral("OK Button"));
    CancelButtonCheck = check("CancelButtonCheck", QStringLiteral("Cancel Button"));
    DetailsButtonCheck = check("DetailsButtonCheck", QStringLiteral("Details Button"));
    NewButtonCheck = check("NewButtonCheck", QStringLiteral("New Button"));
  }
  auto* size = new QGridLayout;
  size->addWidget(FormSizeLabel, 0, 0);
  size->addWidget(FormSizeList, 0, 1, 1, 3);
  size->addWidget(HeightLabel, 1, 0);
  size->addWidget(FormHeightEdit, 1, 1);
  size->addWidget(WidthLabel, 1, 2);
  size->addWidget(FormWidthEdit, 1, 3);
  auto* names = new QGridLayout;
  names->addWidget(new QLabel(QStringLiteral("Form Base Name"), Body()), 0, 0);
  names->addWidget(FormBaseName, 0, 1);
  names->addWidget(new QLabel(QStringLiteral("Form Base Title"), Body()), 1, 0);
  names->addWidget(FormBaseTitle, 1, 1);
  layout->addWidget(StyleGroup, 0, 0);
  layout->addWidget(TabOptions, 1, 0);
  layout->addWidget(ButtonsGroup, 2, 0, 2, 1);
  layout->addLayout(size, 0, 1);
  layout->addWidget(ColorButton, 1, 1, Qt::AlignLeft | Qt::AlignTop);
  layout->addLayout(names, 2, 1, Qt::AlignTop);
  layout->setRowStretch(3, 1);
  layout->setColumnStretch(1, 1);
  // The size edits stay hidden until the custom row is picked. A preset row still fills them, and
  // Options reads them from there.
  HeightLabel->hide();
  WidthLabel->hide();
  FormHeightEdit->hide();
  FormWidthEdit->hide();
  ShowColour();
  connect(FormSizeList, &QComboBox::currentIndexChanged, this, &TCreateFormWizardOptions::FormSizeChange);
  connect(Style, &QButtonGroup::idClicked, this, &TCreateFormWizardOptions::StyleClick);
  connect(ColorButton, &QPushButton::clicked, this, &TCreateFormWizardOptions::ColorButtonClick);
}

// Keeps pointers to Run's fields and info for NextClick's row check, so they must outlive the
// page's run. The base-name limits count the selected fields and never use fewer than 1. For
// example, 5 selected fields ask LongestNameBase(5), and 0 selected ask LongestNameBase(1).
void TCreateFormWizardOptions::Prepare(const WizardFields& fields, const DbInfoRecord& info) {
  fields_ = &fields;
  info_ = &info;
  // The base texts leave room for " <n>" of the last page (at most one page per selected field).
  int selected = 0;
  for (uint8_t s : fields.selected) selected += s ? 1 : 0;
  FormBaseName->setMaxLength(LongestNameBase(std::max(1, selected)));
  FormBaseTitle->setMaxLength(LongestTitleBase(std::max(1, selected)));
}

// Paints the button with the stored RGB bytes through a style sheet.
void TCreateFormWizardOptions::ShowColour() {
  const QColor colour(colour_[0], colour_[1], colour_[2]);
  ColorButton->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; }").arg(colour.name()));
}

void TCreateFormWizardOptions::StyleClick() { TabOptions->setVisible(Style->checkedId() == kTabbedPages); }

// Row 0 only shows the edits and keeps whatever they hold. A preset row overwrites them; for
// example row 3 writes height 320 and width 240.
void TCreateFormWizardOptions::FormSizeChange() {
  const int i = FormSizeList->currentIndex();
  const bool custom = i == 0;
  for (QWidget* w : std::initializer_list<QWidget*>{HeightLabel, WidthLabel, FormHeightEdit, FormWidthEdit})
    w->setVisible(custom);
  if (i > 0) {
    FormHeightEdit->setText(QString::number(kFormSizes[i].height));
    FormWidthEdit->setText(QString::number(kFormSizes[i].width));
  }
}

// Stores nothing when there is no chooser, when it reports a cancel, or when the colour is
// unchanged. Otherwise it keeps the new RGB bytes and repaints the button.
void TCreateFormWizardOptions::ColorButtonClick() {
  QColor colour(colour_[0], colour_[1], colour_[2]);
  const QColor before = colour;
  if (!chooseColour_ || !chooseColour_(this, colour) || colour == before) return;
  colour_[0] = static_cast<uint8_t>(colour.red());
  colour_[1] = static_cast<uint8_t>(colour.green());
  colour_[2] = static_cast<uint8_t>(colour.blue());
  ShowColour();
}

// Width and height come from the edits and are 0 when blank. Any style id other than
// kEditRecordScreen counts as tabbed. The buttons go in the order OK, Cancel, Details, New, and
// the texts are converted to CP1252.
WizardOptions TCreateFormWizardOptions::Options() const {
  WizardOptions options;
  options.style = Style->checkedId() == kEditRecordScreen ? kEditRecordScreen : kTabbedPages;
  options.width = Number(FormWidthEdit);
  options.height = Number(FormHeightEdit);
  std::memcpy(options.colour, colour_, 3);
  options.buttons = {OKButtonCheck->isChecked(), CancelButtonCheck->isChecked(), DetailsButtonCheck->isChecked(),
                     NewButtonCheck->isChecked()};
  options.nameBase = ToCp1252(FormBaseName->text());
  options.titleBase = ToCp1252(FormBaseTitle->text());
  options.tabBase = ToCp1252(TabBaseName->text());
  return options;
}

void TCreateFormWizardOptions::NextClick() {
  const WizardOptions options = Options();
  // A size counts as missing when no row is picked, or when the custom edits are blank or zero.
  if (FormSizeList->currentIndex() < 0 || options.width <= 0 || options.height <= 0) {
    services_.messages->Show(QStringLiteral("Please choose a form size, or type the height and width of a custom size."),
                             QStringLiteral("Error"), DesktopIcon::Error, DesktopButtons::Ok);
    return;
  }
  int minimum = 0;
  // The row check is skipped when Prepare has not supplied fields and info. When the check fails
  // and reports a positive minimum, the message names that height.
  if (fields_ && info_ && !WizardRowsFit(*fields_, options, *info_, &minimum)) {
    const QString text =
        minimum > 0
            ? QStringLiteral("The tallest selected field row does not fit on a form of this height.  Please choose a "
                             "form height of at least %1.")
                  .arg(minimum)
            : QStringLiteral("The selected fields cannot be laid out on forms of this size.  Please choose a larger "
                             "form size.");
    services_.messages->Show(text, QStringLiteral("Error"), DesktopIcon::Error, DesktopButtons::Ok);
    return;
  }
  // Closes the page with result 1.
  done(1);
}

// ---- The run ----

FormWizard::FormWizard(TFormsForm& main) : main_(main) {
  // The pages have the main window as parent but are deleted in the destructor. Deleting a Qt
  // child removes it from its parent, so the window's own cleanup does not free them a second
  // time.
  Begin = new TFormWizardBegin(&main);
  SelectFields = new TCreateFormWizardSelectFields(&main);
  FieldOrder = new TCreateFormWizardFieldOrder(&main);
  WizardOptionsPage = new TCreateFormWizardOptions(main.Services(), main.Program().chooseColour, &main);
}

FormWizard::~FormWizard() {
  delete Begin;
  delete SelectFields;
  delete FieldOrder;
  delete WizardOptionsPage;
}

// States 0 to 3 are pages 1 to 4, and any other state builds the forms. OK moves forward and
// kModalThird moves one page back. Any other result ends the run with nothing built.
void FormWizard::Run() {
  FormsProgram& program = main_.Program();
  const DbInfoRecord& info = *program.layout;
  DialogRunner& dialogs = *main_.Services().dialogs;
  // Starts with the by-hand defaults, which page 1 then either keeps or replaces.
  WizardFields fields = WizardFields::ByHand();
  bool fromView = false;
  int state = 0;
  for (;;) {
    switch (state) {
      case 0: {
        Begin->FillViews(info);
        if (dialogs.Run(*Begin) != kModalOk) return;
        if (!Begin->FromView()) {
          // Every pass through page 1 with "by hand" resets fields, so choices made earlier on
          // pages 2 and 3 are lost.
          fields = WizardFields::ByHand();
          fromView = false;
          state = 1;
        } else if (Begin->ChosenView() >= 0) {
          // A view fills both selection and order, so pages 2 and 3 are skipped.
          fields = WizardFields::FromView(info, Begin->ChosenView());
          fromView = true;
          state = 3;
        }
        break;
      }
      case 1: {
        SelectFields->LoadFields(fields, info);
        const int r = dialogs.Run(*SelectFields);
        if (r == kModalOk) {
          SelectFields->StoreSelection(fields);
          state = 2;
        } else if (r == kModalThird) {
          state = 0;
        } else {
          return;
        }
        break;
      }
      case 2: {
        FieldOrder->LoadFields(fields, info);
        const int r = dialogs.Run(*FieldOrder);
        if (r == kModalOk) {
          FieldOrder->StoreOrder(fields);
          state = 3;
        } else if (r == kModalThird) {
          state = 1;
        } else {
          return;
        }
        break;
      }
      case 3: {
        WizardOptionsPage->Prepare(fields, info);
        const int r = dialogs.Run(*WizardOptionsPage);
        if (r == kModalOk) state = 4;
        else if (r == kModalThird) state = fromView ? 0 : 2;
        else return;
        break;
      }
      default: {
        // The result is kept in the member. The browser and command state are refreshed whether or
        // not a form opens.
        result = BuildWizardForms(*program.forms, fields, WizardOptionsPage->Options(), info);
        if (result.formToOpen >= 0) {
          program.chosenForm = result.formToOpen;
          main_.OpenDesignWindow(result.formToOpen);
        }
        main_.Tools().RefreshBrowser();
        main_.UpdateCommandState();
        // Reports forms and items that BuildWizardForms left out.
        if (result.formsDropped > 0 || result.itemsDropped > 0) {
          main_.Services().messages->Show(
              QStringLiteral("Not everything could be created: %1 form(s) were left out because the forms file is "
                             "full, and %2 item(s) because a form holds at most 100 items.")
                  .arg(result.formsDropped)
                  .arg(result.itemsDropped),
              QStringLiteral("Update"), DesktopIcon::Information, DesktopButtons::Ok);
        }
        return;
      }
    }
  }
}

// Each wrapper does nothing without a main window.
void DesignerDialogs::RunWizard() {
  if (!main_) return;
  FormWizard wizard(*main_);
  wizard.Run();
}

bool DesignerDialogs::RunWelcome() {
  // skipWelcome suppresses the dialog. True means OK was pressed with the wizard option chosen.
  if (!main_ || skipWelcome) return false;
  TEditStart welcome(main_->Services(), main_);
  return main_->Services().dialogs->Run(welcome) == kModalOk && welcome.WizardChosen();
}

// index must point to valid storage. It stays -1 unless OK is pressed, and the "&New" result
// becomes kChooseNew.
int DesignerDialogs::RunChooseForm(int* index) {
  *index = -1;
  if (!main_) return kChooseCancel;
  TSelectForm chooser(*main_);
  const int r = main_->Services().dialogs->Run(chooser);
  if (r == kModalThird) return kChooseNew;
  if (r != kModalOk) return kChooseCancel;
  *index = chooser.Chosen();
  return kChooseOk;
}

// choice is filled only when the dialog ends with OK.
bool DesignerDialogs::RunCopyForm(CopyChoice& choice) {
  if (!main_) return false;
  TCopyNameForm copy(*main_);
  if (main_->Services().dialogs->Run(copy) != kModalOk) return false;
  choice.otherDatabase = copy.OtherDatabase();
  choice.databasePath = copy.DatabasePath();
  choice.databaseName = copy.DatabaseName();
  choice.formName = copy.FormName->text();
  return true;
}

bool DesignerDialogs::RunPreferences() {
  if (!main_) return false;
  TPreferencesForm preferences(main_->Services(), main_);
  return main_->Services().dialogs->Run(preferences) == kModalOk;
}

}  // namespace designer
}  // namespace corvalin
