/*
 * Two dialogs for editing a field's popup list. TEditPopupItem asks for one popup value, and
 * TEditPopupList edits a working copy of the list, copy_, loaded from the database. New, Rename,
 * Delete, the indent arrows and the move arrows change only copy_. Each change then calls
 * ShowItems, which re-sorts the copy when Sort Popups is ticked, rebuilds the list widget and
 * updates the arrow buttons. The copy reaches the database only when ApplyChanges calls
 * StoreItems, but the sorted setting is written to the layout as soon as it changes. DoneButton
 * only closes the dialog with kModalOk, so ApplyChanges has to be called separately.
 */
#include "edit_popup_list.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <cstring>
#include <memory>

#include "corvalin_pdb.h"
#include "dates.h"
#include "desktop_services.h"
#include "formulas.h"
#include "identity.h"
#include "main_window.h"
#include "popups.h"
#include "record_image.h"
#include "cp1252_text.h"
#include "field_codec.h"

namespace corvalin {

// ---- TEditPopupItem ----

TEditPopupItem::TEditPopupItem(TDatabaseListView& main, const QString& text, QWidget* parent)
    : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TEditPopupItem"));
  setWindowTitle(QStringLiteral("Edit Popup"));
  setFixedSize(360, 110);
  auto* label = new QLabel(QStringLiteral("Popup Value:"), this);
  label->setGeometry(16, 12, 320, 18);
  ItemText = new QLineEdit(this);
  ItemText->setObjectName(QStringLiteral("ItemText"));
  ItemText->setGeometry(16, 32, 328, 24);
  // The length limit stops over-long typing. AskValue trims to the same limit again when it reads
  // the text back.
  ItemText->setMaxLength(kMaxText);
  ItemText->setText(text);
  OKButton = new QPushButton(QStringLiteral("&OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(184, 72, 75, 25);
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setGeometry(268, 72, 75, 25);
  connect(OKButton, &QPushButton::clicked, this, &TEditPopupItem::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TEditPopupItem::CancelButtonClick);
  ItemText->setFocus();
}

// An empty value is refused and the dialog stays open with focus back in the edit box, so OK can
// only close it with text present.
void TEditPopupItem::OKButtonClick() {
  if (ItemText->text().isEmpty()) {
    main_.Services().messages->Show(QStringLiteral("You must first define a popup value"), QStringLiteral("Error"),
                                    DesktopIcon::Warning, DesktopButtons::Ok);
    ItemText->setFocus();
    return;
  }
  done(kModalOk);
}

void TEditPopupItem::CancelButtonClick() { done(kModalCancel); }

// ---- TEditPopupList ----

TEditPopupList::TEditPopupList(TDatabaseListView& main, CorvalinPDB& db, int field, QWidget* parent)
    : QDialog(parent), main_(main), db_(db), field_(field) {
  // The title set here is replaced with the field's name in LoadItems when the field index is
  // valid.
  setObjectName(QStringLiteral("TEditPopupList"));
  setWindowTitle(QStringLiteral("Edit Popup List"));
  // The list takes every pixel the button column leaves; OK ends the column level with the list's
  // bottom edge. The dialog can be enlarged for long lists.
  PopupList = new QListWidget(this);
  PopupList->setObjectName(QStringLiteral("PopupList"));
  PopupList->setMinimumWidth(200);
  auto button = [this](const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setMinimumWidth(110);
    return b;
  };
  NewButton = button(QStringLiteral("NewButton"), QStringLiteral("&New"));
  RenameButton = button(QStringLiteral("RenameButton"), QStringLiteral("&Rename"));
  DeleteButton = button(QStringLiteral("DeleteButton"), QStringLiteral("&Delete"));
  auto arrow = [this](const QString& name, Qt::ArrowType type) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setArrowType(type);
    // The arrow buttons have a fixed size, so the 2 by 2 cross keeps its shape whatever the column
    // width.
    b->setFixedSize(28, 28);
    // The arrows come and go with the selection; the others stay where they are.
    QSizePolicy policy = b->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    b->setSizePolicy(policy);
    return b;
  };
  UpButton = arrow(QStringLiteral("UpButton"), Qt::UpArrow);
  LeftButton = arrow(QStringLiteral("LeftButton"), Qt::LeftArrow);
  RightButton = arrow(QStringLiteral("RightButton"), Qt::RightArrow);
  DownButton = arrow(QStringLiteral("DownButton"), Qt::DownArrow);
  SortPopups = new QCheckBox(QStringLiteral("Sort Popups"), this);
  SortPopups->setObjectName(QStringLiteral("SortPopups"));
  DoneButton = button(QStringLiteral("DoneButton"), QStringLiteral("&OK"));
  DoneButton->setDefault(true);

  auto* arrows = new QGridLayout;
  arrows->setSpacing(4);
  arrows->addWidget(UpButton, 0, 1);
  arrows->addWidget(LeftButton, 1, 0);
  arrows->addWidget(RightButton, 1, 2);
  arrows->addWidget(DownButton, 2, 1);
  auto* column = new QVBoxLayout;
  column->setSpacing(7);
  column->addWidget(NewButton);
  column->addWidget(RenameButton);
  column->addWidget(DeleteButton);
  column->addSpacing(12);
  column->addLayout(arrows);
  column->setAlignment(arrows, Qt::AlignHCenter);
  column->addSpacing(12);
  column->addWidget(SortPopups);
  column->addStretch(1);
  column->addWidget(DoneButton);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(20);
  layout->addWidget(PopupList, 1);
  layout->addLayout(column);
  resize(420, 330);

  connect(NewButton, &QPushButton::clicked, this, &TEditPopupList::NewButtonClick);
  connect(RenameButton, &QPushButton::clicked, this, &TEditPopupList::RenameButtonClick);
  connect(DeleteButton, &QPushButton::clicked, this, &TEditPopupList::DeleteButtonClick);
  connect(SortPopups, &QCheckBox::clicked, this, &TEditPopupList::SortPopupsClick);
  connect(RightButton, &QToolButton::clicked, this, &TEditPopupList::RightButtonClick);
  connect(LeftButton, &QToolButton::clicked, this, &TEditPopupList::LeftButtonClick);
  connect(UpButton, &QToolButton::clicked, this, &TEditPopupList::UpButtonClick);
  connect(DownButton, &QToolButton::clicked, this, &TEditPopupList::DownButtonClick);
  connect(DoneButton, &QPushButton::clicked, this, &TEditPopupList::DoneButtonClick);
  connect(PopupList, &QListWidget::currentRowChanged, this, [this] { UpdateArrowButtons(); });
  // A double-click on an item has the same effect as Rename.
  connect(PopupList, &QListWidget::itemDoubleClicked, this, [this] { RenameButtonClick(); });
  // LoadItems must run after every widget exists, because it sets SortPopups and calls ShowItems
  // and Select, which update the arrow buttons.
  LoadItems();
}

// Each level indents by three spaces; an item at level 2, for example, is shown after six spaces.
QString TEditPopupList::DisplayText(const Item& item) {
  return QString(3 * item.header.level, QLatin1Char(' ')) + FromCp1252(item.text);
}

// With an out-of-range field, type falls back to 0, so the list is not numeric, the title stays as
// it was and Sort Popups stays unticked.
void TEditPopupList::LoadItems() {
  const bool valid = field_ >= 0 && field_ < kFieldCount;
  const int type = valid ? db_.GetInfo().fields[field_].type : 0;
  numeric_ = type == kFieldInteger || type == kFieldFloat;
  if (valid) setWindowTitle(FromCp1252(db_.GetInfo().fields[field_].name));
  copy_ = LoadPopupListCopy(db_, field_);
  for (Item& item : copy_.items)
    if (item.header.level > kMaxLevel) item.header.level = kMaxLevel;
  SortPopups->setChecked(valid && db_.GetInfo().popupSorted[field_] != 0);
  ShowItems();
  Select(copy_.items.empty() ? -1 : 0);
}

// numeric_ decides whether the copy is sorted as numbers or as text; it is set in LoadItems for
// integer and float fields.
void TEditPopupList::SortItems() { SortPopupListCopy(copy_, numeric_); }

void TEditPopupList::ShowItems() {
  if (SortPopups->isChecked()) SortItems();
  // The row is kept by position, not by item. Callers whose item may have moved under sorting look
  // it up again with PositionOfHeader.
  const int keep = PopupList->currentRow();
  // Signals are blocked so that clear and addItem do not call UpdateArrowButtons for each row; it
  // is called once at the end instead. When the kept row no longer exists, the list is left with
  // no current row.
  PopupList->blockSignals(true);
  PopupList->clear();
  for (const Item& item : copy_.items) PopupList->addItem(DisplayText(item));
  PopupList->blockSignals(false);
  if (keep >= 0 && keep < PopupList->count()) PopupList->setCurrentRow(keep);
  UpdateArrowButtons();
}

int TEditPopupList::Selected() const { return PopupList->currentRow(); }

void TEditPopupList::Select(int position) {
  PopupList->setCurrentRow(position);
  UpdateArrowButtons();
}

// An item is identified by its serial, created stamp and 8-byte id; its text and level are
// ignored. If nothing matches, the result is -1, and selecting -1 clears the selection.
int TEditPopupList::PositionOfHeader(const PopupItem& header) const {
  for (size_t i = 0; i < copy_.items.size(); ++i) {
    const PopupItem& h = copy_.items[i].header;
    if (h.serial == header.serial && h.created == header.created && std::memcmp(h.id, header.id, 8) == 0)
      return int(i);
  }
  return -1;
}

void TEditPopupList::UpdateArrowButtons() {
  const int n = Selected();
  const bool valid = n >= 0 && n < int(copy_.items.size());
  const int level = valid ? copy_.items[n].header.level : 0;
  LeftButton->setVisible(valid && level > 0);
  // An item can go at most one level deeper than the item above it. With levels 0, 1, 1, the third
  // item may move to level 2, but the second may not, because the item above it is at level 0.
  RightButton->setVisible(valid && n > 0 && copy_.items[n - 1].header.level >= level && level < kMaxLevel);
  UpButton->setVisible(valid && n > 0);
  DownButton->setVisible(valid && n + 1 < int(copy_.items.size()));
  RenameButton->setEnabled(valid);
  DeleteButton->setEnabled(valid);
}

// Returns false on Cancel, on a character that CP1252 cannot encode, or on empty text. The text is
// written back even when the value is refused, so callers use it only after a true result.
bool TEditPopupList::AskValue(QString* text) {
  TEditPopupItem dialog(main_, *text, this);
  if (main_.Services().dialogs->Run(dialog) != kModalOk) return false;
  *text = dialog.ItemText->text().left(TEditPopupItem::kMaxText);
  // A value with a character no database file can store is refused (nothing added or renamed).
  char32_t unstorable = 0;
  ToCp1252(*text, &unstorable);
  if (unstorable != 0) {
    main_.Services().messages->Show(FromCp1252(CharacterRefusalText(db_, field_, unstorable)), QStringLiteral("ERROR"),
                                    DesktopIcon::Warning, DesktopButtons::Ok);
    return false;
  }
  return !text->isEmpty();
}

void TEditPopupList::NewButtonClick() {
  // A new item is refused once the copy already holds kMaxItems, before the value dialog is shown.
  if (int(copy_.items.size()) >= kMaxItems) {
    main_.Services().messages->Show(QStringLiteral("You have reached the maximum number of popups allowed!"),
                                    QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
    return;
  }
  QString text;
  if (!AskValue(&text)) return;
  Item item;
  item.text = ToCp1252(text);
  db_.NewPopupItemHeader(&item.header);
  const int selected = Selected();
  // The new item goes directly below the selected item and takes its level. With nothing selected,
  // it is appended at the level that NewPopupItemHeader sets. It is then found by its header,
  // because sorting may move it.
  if (selected >= 0 && selected < int(copy_.items.size())) {
    item.header.level = copy_.items[selected].header.level;
    copy_.items.insert(copy_.items.begin() + selected + 1, item);
  } else {
    copy_.items.push_back(item);
  }
  ShowItems();
  Select(PositionOfHeader(item.header));
}

void TEditPopupList::RenameButtonClick() {
  const int n = Selected();
  if (n < 0 || n >= int(copy_.items.size())) return;
  QString text = FromCp1252(copy_.items[n].text);
  if (!AskValue(&text)) return;
  // The header is copied before the item changes, so the item can be found again after ShowItems
  // re-sorts the list. The stamp is touched only when the stored bytes actually differ.
  const PopupItem header = copy_.items[n].header;
  const std::string bytes = ToCp1252(text);
  if (bytes != copy_.items[n].text) TouchModifiedStamp(&copy_.items[n].header);
  copy_.items[n].text = bytes;
  ShowItems();
  Select(PositionOfHeader(header));
}

void TEditPopupList::DeleteButtonClick() {
  const int n = Selected();
  if (n < 0 || n >= int(copy_.items.size())) return;
  // Return, Space and Escape after the question go to the list, not to Delete again.
  PopupList->setFocus();
  // The number of records holding the value is added to the question: "1 record" when it is one,
  // the plural with the count when it is more, and nothing when it is zero.
  const int holding = CountRecordsHoldingPopupValue(db_, field_, copy_.items[n].header);
  QString question =
      QStringLiteral("Are you sure you want to delete the popup value \"%1\"?").arg(FromCp1252(copy_.items[n].text));
  if (holding == 1)
    question += QStringLiteral(" 1 record holds it; that record will hold no value once the list is stored with OK.");
  else if (holding > 1)
    question += QStringLiteral(" %1 records hold it; those records will hold no value once the list is stored with OK.")
                    .arg(holding);
  if (!ConfirmDestroying(*main_.Services().messages, question, QStringLiteral("QUESTION"))) return;
  DeleteItem(n);
  ShowItems();
  Select(copy_.items.empty() ? -1 : 0);
}

// The sorted setting is written to the layout immediately, not just when ApplyChanges runs.
void TEditPopupList::SortPopupsClick() {
  if (field_ < 0 || field_ >= kFieldCount) return;
  db_.Layout().SetPopupSorted(field_, SortPopups->isChecked() ? 1 : 0);
  ShowItems();
}

void TEditPopupList::Touch(int position) { TouchModifiedStamp(&copy_.items[position].header); }

void TEditPopupList::RightButtonClick() {
  const int n = Selected();
  if (n <= 0 || n >= int(copy_.items.size())) return;
  PopupItem& h = copy_.items[n].header;
  // The same rule as the Right arrow's visibility: the item must be below kMaxLevel and no deeper
  // than the item above it.
  if (h.level >= kMaxLevel || copy_.items[n - 1].header.level < h.level) return;
  h.level += 1;
  Touch(n);
  ShowItems();
  Select(n);
}

void TEditPopupList::LeftButtonClick() {
  const int n = Selected();
  if (n < 0 || n >= int(copy_.items.size()) || copy_.items[n].header.level == 0) return;
  Touch(n);
  copy_.items[n].header.level -= 1;
  ShowItems();
  Select(n);
}

void TEditPopupList::SwapItems(int upper, int lower) {
  // Only adjacent rows are swapped, with upper directly above lower; any other pair is ignored.
  if (upper < 0 || lower != upper + 1) return;
  SwapPopupItems(copy_, static_cast<size_t>(upper));
}

void TEditPopupList::UpButtonClick() {
  const int n = Selected();
  if (n <= 0 || n >= int(copy_.items.size())) return;
  SwapItems(n - 1, n);
  // Moving an item by hand turns sorting off, both in the checkbox and in the layout. Otherwise
  // ShowItems would re-sort the list and undo the move.
  SortPopups->setChecked(false);
  if (field_ >= 0 && field_ < kFieldCount) db_.Layout().SetPopupSorted(field_, 0);
  ShowItems();
  Select(n - 1);
}

void TEditPopupList::DownButtonClick() {
  const int n = Selected();
  // The last row cannot move down, and with no selection n is -1, so the swap does not run.
  if (n < 0 || n + 1 >= int(copy_.items.size())) return;
  SwapItems(n, n + 1);
  SortPopups->setChecked(false);
  if (field_ >= 0 && field_ < kFieldCount) db_.Layout().SetPopupSorted(field_, 0);
  ShowItems();
  Select(n + 1);
}

void TEditPopupList::DeleteItem(int position) {
  if (position < 0 || position >= int(copy_.items.size())) return;
  // Records holding the deleted value keep it until the copy is stored.
  DeletePopupItem(copy_, static_cast<size_t>(position));
}

// StoreItems writes the copy back to the database. The field is marked changed only when
// StorePopupListCopy returns a positive value.
void TEditPopupList::StoreItems() {
  // Records that held a deleted value hold no value from now on.
  if (StorePopupListCopy(db_, field_, copy_) > 0) db_.MarkFieldChanged(field_);
}

void TEditPopupList::ApplyChanges() {
  // The sorted setting is written again before storing, so the layout matches the checkbox when
  // the list is saved.
  if (field_ >= 0 && field_ < kFieldCount) db_.Layout().SetPopupSorted(field_, SortPopups->isChecked() ? 1 : 0);
  StoreItems();
}

// Done only closes the dialog; it neither stores the copy nor calls ApplyChanges.
void TEditPopupList::DoneButtonClick() { done(kModalOk); }

}  // namespace corvalin
