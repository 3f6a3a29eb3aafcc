/*
 * Two dialogs that edit stored settings without acting on them. TSortingForm shows three sort
 * keys, each a field list headed by "No Field" plus a Forward/Reverse pair. Its Load methods turn
 * stored bytes (a field number or 255, and a direction flag) into list indexes and radio buttons.
 * Its Store methods turn them back, writing to the database layout, to one of its views, or to a
 * separate info record. TFindForm does the same for the search text, the field or all fields, and
 * the case and begins-with flags. Each form keeps the database it was loaded with, so loading must
 * come before OKClick or StoreSettings uses it.
 */
#include "sort_find_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>

#include "corvalin_pdb.h"
#include "db_info.h"
#include "cp1252_text.h"
#include "database_messages.h"

namespace corvalin {

namespace {

// Indexed by key 0-2: the prefix for the widgets' object names, the caption above each list, and
// each list's tooltip.
const char* const kKeyNames[3] = {"Primary", "Secondary", "Tertiary"};
const char* const kKeyLabels[3] = {"Primary Sort", "Secondary Sort", "Tertiary Sort"};
const char* const kKeyHints[3] = {
    "Select the primary sort field, if any.  This is the first consideration when deciding where a record will go.",
    "Select the secondary sort field, if any.  This is the second consideration when deciding where a record will "
    "go.",
    "Select the tertiary sort field, if any.  This is the third consideration when deciding where a record will go.",
};

}  // namespace

// ---- TSortingForm ----

TSortingForm::TSortingForm(const QFont& displayFont, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TSortingForm"));
  setWindowTitle(QStringLiteral("Sorting"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->setSpacing(6);
  // One block per key: a caption, the field list inside its holder, and a group box holding
  // Forward and Reverse.
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(QLatin1String(kKeyLabels[i]), this);
    label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    // The list takes the display font from a holder made with it: a font set on a made combo box has it
    // build its drop-down list at once (some 0.7 million instructions a list), where it is otherwise built
    // when the list is first opened.
    auto* fieldHolder = new QWidget(this);
    fieldHolder->setFont(displayFont);
    auto* holderLayout = new QVBoxLayout(fieldHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    SortField[i] = new QComboBox(fieldHolder);
    holderLayout->addWidget(SortField[i]);
    // The holder takes the combo box's size policy, so the layout sizes it as it would size the
    // bare list.
    fieldHolder->setSizePolicy(SortField[i]->sizePolicy());
    SortField[i]->setObjectName(QLatin1String(kKeyNames[i]) + QStringLiteral("SortField"));
    SortField[i]->setToolTip(QLatin1String(kKeyHints[i]));
    SortField[i]->setMaxVisibleItems(20);
    ForwardBackward[i] = new QGroupBox(this);
    ForwardBackward[i]->setObjectName(QLatin1String(kKeyNames[i]) + QStringLiteral("ForwardBackward"));
    ForwardBackward[i]->setToolTip(
        QStringLiteral("Selecting 'Forward' will sort in an ascending order.  'Reverse' will sort in a decending order "
                       "based on this field."));
    auto* radios = new QHBoxLayout(ForwardBackward[i]);
    radios->setContentsMargins(8, 4, 8, 4);
    Forward[i] = new QRadioButton(QStringLiteral("Forward"), ForwardBackward[i]);
    Forward[i]->setObjectName(QLatin1String(kKeyNames[i]) + QStringLiteral("Forward"));
    Reverse[i] = new QRadioButton(QStringLiteral("Reverse"), ForwardBackward[i]);
    Reverse[i]->setObjectName(QLatin1String(kKeyNames[i]) + QStringLiteral("Reverse"));
    radios->addWidget(Forward[i], 1);
    radios->addWidget(Reverse[i], 1);
    // Forward stays the default until Load sets the stored direction.
    Forward[i]->setChecked(true);
    layout->addWidget(label);
    layout->addWidget(fieldHolder);
    layout->addWidget(ForwardBackward[i]);
    // Adds spacing only between blocks, with none after the third.
    if (i < 2) layout->addSpacing(10);
  }
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout;
  OK = new QPushButton(QStringLiteral("&OK"), this);
  OK->setObjectName(QStringLiteral("OK"));
  OK->setToolTip(QStringLiteral("Press OK to begin the sort based on the settings above."));
  OK->setDefault(true);
  Cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  Cancel->setObjectName(QStringLiteral("Cancel"));
  Cancel->setToolTip(QStringLiteral("Press cancel if you do not wish to sort at this time."));
  buttons->addStretch(1);
  buttons->addWidget(OK);
  buttons->addWidget(Cancel);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  resize(494, 394);
}

void TSortingForm::Load(const uint8_t* fields, const uint8_t* directions, const DbInfoRecord& info,
                        const CorvalinPDB* database) {
  // Kept for OKClick's sortability check; the form borrows the pointer and does not own it.
  database_ = database;
  // The three lists hold the same names, given to each in one step.
  QStringList names;
  names.reserve(kFieldCount + 1);
  names << QStringLiteral("No Field");
  for (int j = 0; j < kFieldCount; ++j) names << FromCp1252Field(info.fields[j].name);
  for (int i = 0; i < 3; ++i) {
    SortField[i]->clear();
    SortField[i]->addItems(names);
    // The field byte is read as a signed number: 255 (-1) selects "No Field".
    const int field = static_cast<int8_t>(fields[i]);
    // The list index is field + 1. A stored 4 shows entry 5, while 255 (read as -1), or any byte
    // at or above kFieldCount, shows "No Field".
    SortField[i]->setCurrentIndex(field >= 0 && field < kFieldCount ? field + 1 : 0);
    (directions[i] != 0 ? Forward[i] : Reverse[i])->setChecked(true);
  }
}

// Copies the database's three keys into the byte arrays that Load reads.
void TSortingForm::LoadFromDatabase(const DbInfoRecord& info, const CorvalinPDB* database) {
  uint8_t fields[3], directions[3];
  for (int i = 0; i < 3; ++i) {
    fields[i] = info.sortKeys[i].field;
    directions[i] = info.sortKeys[i].direction;
  }
  Load(fields, directions, info, database);
}

void TSortingForm::LoadFromView(const DbInfoRecord& info, int view, const CorvalinPDB* database) {
  // An out-of-range view returns at once, leaving the lists, the radio buttons and database_ as
  // they were.
  if (view < 0 || view >= kViewCount) return;
  uint8_t fields[3], directions[3];
  for (int i = 0; i < 3; ++i) {
    fields[i] = info.views[view].sortKeys[i].field;
    directions[i] = info.views[view].sortKeys[i].direction;
  }
  Load(fields, directions, info, database);
}

int TSortingForm::KeyField(int key) const {
  // Index 0 ("No Field") gives -1, and so does a key outside 0-2. For example, index 3 gives field
  // 2.
  return key >= 0 && key < 3 ? SortField[key]->currentIndex() - 1 : -1;
}

// Gives 1 only when Forward is checked; Reverse and an out-of-range key both give 0.
int TSortingForm::KeyDirection(int key) const { return key >= 0 && key < 3 && Forward[key]->isChecked() ? 1 : 0; }

void TSortingForm::SetKey(int key, int field, int direction) {
  if (key < 0 || key >= 3) return;
  // field + 1 uses the same mapping as Load, so field -1 selects "No Field".
  SortField[key]->setCurrentIndex(field + 1);
  (direction ? Forward[key] : Reverse[key])->setChecked(true);
}

void TSortingForm::StoreKeys(SortKey (&keys)[3]) const {
  for (int i = 0; i < 3; ++i) {
    // No field becomes the byte 255, which Load reads back as -1. For example, list index 0 stores
    // 255 and index 3 stores 2.
    keys[i].field = static_cast<uint8_t>(KeyField(i) < 0 ? 255 : KeyField(i));
    keys[i].direction = static_cast<uint8_t>(KeyDirection(i));
  }
}

void TSortingForm::StoreToDatabase(CorvalinPDB* database) const {
  if (!database) return;
  SortKey keys[3];
  StoreKeys(keys);
  // The keys are written through the layout rather than straight into the info record.
  database->Layout().SetSortKeys(keys);
}

void TSortingForm::StoreToView(CorvalinPDB* database, int view) const {
  if (!database || view < 0 || view >= kViewCount) return;
  // Copies the whole view so that only its sort keys change; SetView writes the other view
  // settings back unchanged.
  ViewDefinition v = database->GetInfo().views[view];
  StoreKeys(v.sortKeys);
  database->Layout().SetView(view, v);
}

void TSortingForm::StoreToView(DbInfoRecord& info, int view) const {
  if (view < 0 || view >= kViewCount) return;
  // Edits the caller's record in place; nothing reaches a database.
  StoreKeys(info.views[view].sortKeys);
}

void TSortingForm::OKClick() {
  for (int i = 0; i < 3; ++i) {
    const int field = KeyField(i);
    // A key with a field is checked only when a database was loaded. The first zero from
    // CanSortByField returns with the dialog still open, so the keys after it are not checked.
    if (field >= 0 && database_ && CanSortByField(*database_, field, 1) == 0) return;
  }
  // All chosen keys passed, or none was chosen: the dialog closes with 1.
  done(1);
}

// ---- TFindForm ----

TFindForm::TFindForm(const QFont& displayFont, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TFindForm"));
  setWindowTitle(QStringLiteral("Search Database"));
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setHorizontalSpacing(12);
  layout->setVerticalSpacing(10);
  auto* label1 = new QLabel(QStringLiteral("Search For:"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  SearchForString = new QLineEdit(this);
  SearchForString->setObjectName(QStringLiteral("SearchForString"));
  SearchForString->setMaxLength(kSearchTextLimit);
  SearchForString->setToolTip(QStringLiteral("Enter the text to search for."));
  SearchForString->setFont(displayFont);
  SearchAllFields = new QCheckBox(QStringLiteral("Search All Fields"), this);
  SearchAllFields->setObjectName(QStringLiteral("SearchAllFields"));
  SearchAllFields->setToolTip(QStringLiteral("If checked, search all fields in the database."));
  SearchFieldLabel = new QLabel(QStringLiteral("Search Field:"), this);
  SearchFieldLabel->setObjectName(QStringLiteral("SearchFieldLabel"));
  SearchField = new QComboBox(this);
  SearchField->setObjectName(QStringLiteral("SearchField"));
  SearchField->setToolTip(QStringLiteral("Select the field to search."));
  SearchField->setFont(displayFont);
  SearchField->setMaxVisibleItems(20);
  CaseSensitive = new QCheckBox(QStringLiteral("Case Sensitive"), this);
  CaseSensitive->setObjectName(QStringLiteral("CaseSensitive"));
  CaseSensitive->setToolTip(
      QStringLiteral("If checked, the search is case sensitive.  That is, it will not find matches that only differ by "
                     "having uppercase where the other has lowercase, or vice versa."));
  FieldBeginsWith = new QCheckBox(QStringLiteral("Field Begins With..."), this);
  FieldBeginsWith->setObjectName(QStringLiteral("FieldBeginsWith"));
  FieldBeginsWith->setToolTip(
      QStringLiteral("If checked, field must begin with this 'Search For' string in order to be considered a match."));
  GoButton = new QPushButton(QStringLiteral("&Go"), this);
  GoButton->setObjectName(QStringLiteral("GoButton"));
  GoButton->setToolTip(QStringLiteral("Press Go to begin your search."));
  GoButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setToolTip(QStringLiteral("Press Cancel to abort the search."));

  layout->addWidget(label1, 0, 0);
  layout->addWidget(SearchForString, 0, 1);
  layout->addWidget(SearchAllFields, 1, 1);
  layout->addWidget(SearchFieldLabel, 2, 0);
  layout->addWidget(SearchField, 2, 1);
  layout->addWidget(CaseSensitive, 3, 1);
  layout->addWidget(FieldBeginsWith, 4, 1);
  // Row 5 stays empty and takes the spare height, which keeps the buttons at the bottom.
  layout->setRowStretch(5, 1);
  layout->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(GoButton);
  buttons->addWidget(CancelButton);
  buttons->addStretch(1);
  // The button row spans both columns.
  layout->addLayout(buttons, 6, 0, 1, 2);
  // The label column keeps its width while the field list is hidden, so the boxes do not jump.
  QSizePolicy keep = SearchFieldLabel->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  SearchFieldLabel->setSizePolicy(keep);
  // Stays hidden until LoadSettings decides from the stored field.
  SearchFieldLabel->hide();
  SearchField->hide();

  // clicked is not emitted by setChecked, so LoadSettings has to call UpdateFieldControls itself.
  connect(SearchAllFields, &QCheckBox::clicked, this, [this] { SearchAllFieldsClick(); });
  // Enter in the text box acts as Go (SearchForStringKeyPress).
  connect(SearchForString, &QLineEdit::returnPressed, this, [this] { GoButtonClick(); });
  connect(GoButton, &QPushButton::clicked, this, [this] { GoButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  resize(513, 306);
}

void TFindForm::LoadSettings(CorvalinPDB* database) {
  // Stored even when null, so StoreSettings after a null load writes nothing.
  database_ = database;
  if (!database) return;
  const DbInfoRecord& info = database->GetInfo();
  SearchField->clear();
  // This list has no "No Field" entry, so the list index is the field number itself.
  for (int j = 0; j < kFieldCount; ++j) SearchField->addItem(FromCp1252Field(info.fields[j].name));
  // The stored text is at most 34 characters, whatever the record holds.
  SearchForString->setText(FromCp1252Bounded(info.searchText, kSearchTextLimit));
  // Read as signed, so 255 becomes -1. That value, or any other outside the field range, means all
  // fields, and the hidden list is left on field 0.
  const int field = static_cast<int8_t>(info.searchField);
  if (field < 0 || field >= kFieldCount) {
    SearchAllFields->setChecked(true);
    SearchField->setCurrentIndex(0);
  } else {
    SearchAllFields->setChecked(false);
    SearchField->setCurrentIndex(field);
  }
  // Needed because the setChecked calls above do not emit clicked.
  UpdateFieldControls();
  CaseSensitive->setChecked(info.caseSensitive != 0);
  FieldBeginsWith->setChecked(info.beginsWith != 0);
}

void TFindForm::UpdateFieldControls() {
  const bool visible = !SearchAllFields->isChecked();
  SearchField->setVisible(visible);
  SearchFieldLabel->setVisible(visible);
}

void TFindForm::StoreSettings() {
  if (!database_) return;
  // The text is encoded to CP1252, then cut to kSearchTextLimit bytes.
  const std::string text = ToCp1252(SearchForString->text()).substr(0, kSearchTextLimit);
  database_->Layout().SetSearchText(text.c_str());
  // All fields, or an empty list whose currentIndex is -1, stores 255.
  const int field = SearchAllFields->isChecked() ? -1 : SearchField->currentIndex();
  database_->Layout().SetSearchOptions(static_cast<uint8_t>(field < 0 ? 255 : field),
                                       CaseSensitive->isChecked() ? 1 : 0, FieldBeginsWith->isChecked() ? 1 : 0);
}

void TFindForm::showEvent(QShowEvent* event) {
  // The base handler runs first. Selecting the whole text means that typing replaces the previous
  // search.
  QDialog::showEvent(event);
  // FormActivate: the whole text selected, the box focused.
  SearchForString->selectAll();
  SearchForString->setFocus();
}

}  // namespace corvalin
