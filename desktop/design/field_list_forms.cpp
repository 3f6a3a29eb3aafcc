/*
 * Builds the Edit Fields and Edit Field Order dialogs over a bound record-0 image. SetDatabase
 * stores the image and database pointers and fills both lists; until it runs, every handler
 * returns at once because info_ is null. A click on a field first saves the quick search choice
 * into the image, then runs the field definition dialog on that field and refills the lists. The
 * order dialog copies the image's field order into its own array, moves entries there, and writes
 * the array back only through StoreFieldOrder after OK.
 */
#include "field_list_forms.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <cstring>

#include "database_handle.h"
#include "database_settings.h"
#include "design_dialogs.h"
#include "desktop_services.h"
#include "dialog_buttons.h"
#include "main_window.h"
#include "record_image.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

// Field names are held as Windows-1252 bytes and converted for display.
QString NameOf(const FieldDefinition& f) { return FromCp1252Field(f.name); }

}  // namespace

// ---- TEditFieldsForm ----

TEditFieldsForm::TEditFieldsForm(TDatabaseListView& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TEditFieldsForm"));
  setWindowTitle(QStringLiteral("Edit Fields"));
  setFixedSize(380, 420);
  auto* label = new QLabel(QStringLiteral("Click a field to edit its definition:"), this);
  label->setGeometry(12, 8, 356, 18);
  EditFieldsList = new QListWidget(this);
  EditFieldsList->setObjectName(QStringLiteral("EditFieldsList"));
  EditFieldsList->setGeometry(12, 28, 356, 280);
  EditFieldsList->setFont(main.DisplayFont());
  auto* quick = new QLabel(QStringLiteral("Quick Search Field:"), this);
  quick->setGeometry(12, 318, 150, 24);
  QuickSearchFieldsList = new QComboBox(this);
  QuickSearchFieldsList->setObjectName(QStringLiteral("QuickSearchFieldsList"));
  QuickSearchFieldsList->setGeometry(160, 318, 208, 26);
  QuickSearchFieldsList->setMaxVisibleItems(20);
  EditFieldOrderButton = NamedButton(this, QStringLiteral("EditFieldOrderButton"), QStringLiteral("&Edit Field Order"));
  EditFieldOrderButton->setGeometry(12, 380, 140, 28);
  AddOkButton(this, 292, 380);
  CancelButton = NamedButton(this, QStringLiteral("CancelButton"), QStringLiteral("&Cancel"));
  // Created and connected but hidden, so only OK is offered.
  CancelButton->setVisible(false);
  connect(EditFieldsList, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { EditFieldsListClick(EditFieldsList->row(item)); });
  connect(EditFieldOrderButton, &QPushButton::clicked, this, &TEditFieldsForm::EditFieldOrderClick);
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(kModalCancel); });
}

void TEditFieldsForm::SetDatabase(DbInfoRecord& info, CorvalinPDB* db) {
  info_ = &info;
  db_ = db;
  FillFieldList();
}

void TEditFieldsForm::FillFieldList() {
  if (!info_) return;
  // The selected row is remembered because clear() drops the selection.
  const int current = EditFieldsList->currentRow();
  EditFieldsList->clear();
  QuickSearchFieldsList->clear();
  QuickSearchFieldsList->addItem(QStringLiteral("No Field"));
  for (const FieldDefinition& f : info_->fields) {
    char type[32] = {};
    FieldTypeName(f.type, type, sizeof type);
    EditFieldsList->addItem(QStringLiteral("%1 (%2)").arg(NameOf(f), QString::fromLatin1(type)));
    QuickSearchFieldsList->addItem(NameOf(f));
  }
  // Values not below kFieldCount select "No Field". For example, a stored field 3 selects entry 4,
  // and 255 selects entry 0.
  const int quick = info_->quickSearchField < kFieldCount ? info_->quickSearchField + 1 : 0;
  QuickSearchFieldsList->setCurrentIndex(quick);
  if (current >= 0) EditFieldsList->setCurrentRow(current);
}

void TEditFieldsForm::StoreQuickSearchField() {
  if (!info_) return;
  const int index = QuickSearchFieldsList->currentIndex();
  // Entry 0 ("No Field") and -1 (an empty combo) both store 255. Entry 5 stores field 4.
  info_->quickSearchField = uint8_t(index > 0 ? index - 1 : 255);
}

void TEditFieldsForm::EditFieldsListClick(int row) {
  if (!info_ || row < 0 || row >= kFieldCount) return;
  // The quick search choice made so far stays across the field dialog.
  StoreQuickSearchField();
  EditFieldDefinition(main_, this, *info_, db_, row);
  // The list is refilled so that a changed name or type shows, then the edited row is selected
  // again.
  FillFieldList();
  EditFieldsList->setCurrentRow(row);
}

void TEditFieldsForm::EditFieldOrderClick() {
  if (!info_) return;
  // The order dialog works on its own copy, so Cancel leaves the image as it was.
  TEditFieldOrderForm order(main_, this);
  order.LoadFieldOrder(*info_);
  if (main_.Services().dialogs->Run(order) == kModalOk) order.StoreFieldOrder(*info_);
}

void TEditFieldsForm::OKButtonClick() { done(kModalOk); }

// ---- TEditFieldOrderForm ----

TEditFieldOrderForm::TEditFieldOrderForm(TDatabaseListView& main, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TEditFieldOrderForm"));
  setWindowTitle(QStringLiteral("Edit Field Order"));
  setFixedSize(340, 400);
  FieldOrderList = new QListWidget(this);
  FieldOrderList->setObjectName(QStringLiteral("FieldOrderList"));
  FieldOrderList->setGeometry(12, 12, 210, 376);
  FieldOrderList->setFont(main.DisplayFont());
  MoveUp = NamedButton(this, QStringLiteral("MoveUp"), QStringLiteral("Move &Up"));
  MoveUp->setGeometry(236, 12, 92, 28);
  MoveDown = NamedButton(this, QStringLiteral("MoveDown"), QStringLiteral("Move &Down"));
  MoveDown->setGeometry(236, 48, 92, 28);
  OKButton = NamedButton(this, QStringLiteral("OKButton"), QStringLiteral("&OK"));
  OKButton->setGeometry(236, 324, 92, 28);
  OKButton->setDefault(true);
  CancelButton = NamedButton(this, QStringLiteral("CancelButton"), QStringLiteral("&Cancel"));
  CancelButton->setGeometry(236, 360, 92, 28);
  connect(MoveUp, &QPushButton::clicked, this, &TEditFieldOrderForm::MoveUpClick);
  connect(MoveDown, &QPushButton::clicked, this, &TEditFieldOrderForm::MoveDownClick);
  connect(FieldOrderList, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { FieldOrderListClick(FieldOrderList->row(item)); });
  connect(OKButton, &QPushButton::clicked, this, &TEditFieldOrderForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TEditFieldOrderForm::CancelButtonClick);
}

void TEditFieldOrderForm::LoadFieldOrder(const DbInfoRecord& info) {
  info_ = &info;
  // Working copy of the order. Rows hold field numbers in display order.
  std::memcpy(order_, info.fieldOrder, sizeof order_);
  selected_ = 0;
  ShowOrder();
}

void TEditFieldOrderForm::ShowOrder() {
  FieldOrderList->clear();
  // An entry that is not a field number, or any entry when no image is bound, shows as an empty
  // row.
  for (uint8_t j : order_) FieldOrderList->addItem(j < kFieldCount && info_ ? NameOf(info_->fields[j]) : QString());
  FieldOrderList->setCurrentRow(selected_);
  MoveUp->setEnabled(selected_ > 0);
}

void TEditFieldOrderForm::StoreFieldOrder(DbInfoRecord& info) const {
  std::memcpy(info.fieldOrder, order_, sizeof order_);
  // The current view gets the same order only when it is defined. Otherwise only the image's own
  // order changes.
  if (IsViewDefined(info, info.currentView))
    std::memcpy(info.views[info.currentView].fieldOrder, order_, sizeof order_);
}

void TEditFieldOrderForm::MoveUpClick() {
  // The selection becomes the index MoveFieldUp returns, and the list is rebuilt from the array.
  selected_ = MoveFieldUp(order_, selected_);
  ShowOrder();
}

void TEditFieldOrderForm::MoveDownClick() {
  selected_ = MoveFieldDown(order_, selected_);
  ShowOrder();
}

void TEditFieldOrderForm::FieldOrderListClick(int row) {
  // A click only moves the selection and updates Move Up. The list is not rebuilt.
  if (row < 0 || row >= kFieldCount) return;
  selected_ = row;
  MoveUp->setEnabled(selected_ > 0);
}

void TEditFieldOrderForm::OKButtonClick() { done(kModalOk); }
void TEditFieldOrderForm::CancelButtonClick() { done(kModalCancel); }

}  // namespace corvalin
