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
  connect(PopupList, &QListWidget::itemDoubleClicked, this, [this] { RenameButtonClick(); });
  LoadItems();
}

QString TEditPopupList::DisplayText(const Item& item) {
  return QString(3 * item.header.level, QLatin1Char(' ')) + FromCp1252(item.text);
}

void TEditPopupList::LoadItems() {
  items_.clear();
  deleted_.clear();
  const bool valid = field_ >= 0 && field_ < kFieldCount;
  const int type = valid ? db_.info.fields[field_].type : 0;
  numeric_ = type == kFieldInteger || type == kFieldFloat;
  if (valid) setWindowTitle(FromCp1252(db_.info.fields[field_].name));
  const PopupTable* table = valid ? db_.GetPopupTable(field_) : nullptr;
  if (table) {
    for (int i = 0; i < table->itemCount && i < kMaxPopupItems; ++i) {
      if (!table->items[i]) continue;
      Item item;
      item.text = table->texts[i] ? std::string(table->texts[i].get()).substr(0, TEditPopupItem::kMaxText) : "";
      item.header = *table->items[i];
      if (item.header.level > kMaxLevel) item.header.level = kMaxLevel;
      items_.push_back(item);
    }
    // The whole log is kept: only new deletions push the oldest entries out.
    for (int i = 0; i < table->deletedCount && size_t(i + 1) * 16 <= table->deletedItems.size(); ++i) {
      DeletedEntry e;
      DecodeDeletedEntry(&e, table->deletedItems.data() + 16 * i);
      deleted_.push_back(e);
    }
  }
  SortPopups->setChecked(valid && db_.info.popupSorted[field_] != 0);
  ShowItems();
  Select(items_.empty() ? -1 : 0);
}

bool TEditPopupList::Later(const Item& earlier, const Item& later) const {
  if (numeric_) return ParseNumberOf(later.text.c_str()) < ParseNumberOf(earlier.text.c_str());
  return std::strcmp(earlier.text.c_str(), later.text.c_str()) > 0;
}

void TEditPopupList::MoveSubtreeBefore(int from, int before) {
  int end = from + 1;
  while (end < int(items_.size()) && items_[end].header.level > items_[from].header.level) ++end;
  std::vector<Item> moved(items_.begin() + from, items_.begin() + end);
  items_.erase(items_.begin() + from, items_.begin() + end);
  items_.insert(items_.begin() + before, moved.begin(), moved.end());
}

void TEditPopupList::SortItems() {
  for (int level = 0; level < 10; ++level) {
    bool changed = true;
    while (changed) {
      changed = false;
      for (int i = 1; i < int(items_.size()) && !changed; ++i) {
        if (items_[i].header.level != level) continue;
        int j = i - 1;
        while (j >= 0 && items_[j].header.level > level) --j;
        if (j < 0 || items_[j].header.level != level) continue;  // first of its group
        if (Later(items_[j], items_[i])) {
          MoveSubtreeBefore(i, j);
          changed = true;
        }
      }
    }
  }
}

void TEditPopupList::ShowItems() {
  if (SortPopups->isChecked()) SortItems();
  const int keep = PopupList->currentRow();
  PopupList->blockSignals(true);
  PopupList->clear();
  for (const Item& item : items_) PopupList->addItem(DisplayText(item));
  PopupList->blockSignals(false);
  if (keep >= 0 && keep < PopupList->count()) PopupList->setCurrentRow(keep);
  UpdateArrowButtons();
}

int TEditPopupList::Selected() const { return PopupList->currentRow(); }

void TEditPopupList::Select(int position) {
  PopupList->setCurrentRow(position);
  UpdateArrowButtons();
}

int TEditPopupList::PositionOfHeader(const PopupItem& header) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    const PopupItem& h = items_[i].header;
    if (h.serial == header.serial && h.created == header.created && std::memcmp(h.id, header.id, 8) == 0)
      return int(i);
  }
  return -1;
}

void TEditPopupList::UpdateArrowButtons() {
  const int n = Selected();
  const bool valid = n >= 0 && n < int(items_.size());
  const int level = valid ? items_[n].header.level : 0;
  LeftButton->setVisible(valid && level > 0);
  RightButton->setVisible(valid && n > 0 && items_[n - 1].header.level >= level && level < kMaxLevel);
  UpButton->setVisible(valid && n > 0);
  DownButton->setVisible(valid && n + 1 < int(items_.size()));
  RenameButton->setEnabled(valid);
  DeleteButton->setEnabled(valid);
}

bool TEditPopupList::AskValue(QString* text) {
  TEditPopupItem dialog(main_, *text, this);
  if (main_.Services().dialogs->Run(dialog) != kModalOk) return false;
  *text = dialog.ItemText->text().left(TEditPopupItem::kMaxText);
  return !text->isEmpty();
}

void TEditPopupList::NewButtonClick() {
  if (int(items_.size()) >= kMaxItems) {
    main_.Services().messages->Show(QStringLiteral("You have reached the maximum number of popups allowed!"),
                                    QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
    return;
  }
  QString text;
  if (!AskValue(&text)) return;
  Item item;
  item.text = ToCp1252(text);
  InitPopupItemHeader(&item.header, &db_.info);
  const int selected = Selected();
  if (selected >= 0 && selected < int(items_.size())) {
    item.header.level = items_[selected].header.level;
    items_.insert(items_.begin() + selected + 1, item);
  } else {
    items_.push_back(item);
  }
  ShowItems();
  Select(PositionOfHeader(item.header));
}

void TEditPopupList::RenameButtonClick() {
  const int n = Selected();
  if (n < 0 || n >= int(items_.size())) return;
  QString text = FromCp1252(items_[n].text);
  if (!AskValue(&text)) return;
  const PopupItem header = items_[n].header;
  const std::string bytes = ToCp1252(text);
  if (bytes != items_[n].text) TouchModifiedStamp(&items_[n].header);
  items_[n].text = bytes;
  ShowItems();
  Select(PositionOfHeader(header));
}

void TEditPopupList::DeleteButtonClick() {
  const int n = Selected();
  if (n < 0 || n >= int(items_.size())) return;
  DeleteItem(n);
  ShowItems();
  Select(items_.empty() ? -1 : 0);
}

void TEditPopupList::SortPopupsClick() {
  if (field_ < 0 || field_ >= kFieldCount) return;
  db_.SetPopupSorted(field_, SortPopups->isChecked() ? 1 : 0);
  db_.SetModified(1);
  ShowItems();
}

void TEditPopupList::Touch(int position) { TouchModifiedStamp(&items_[position].header); }

void TEditPopupList::RightButtonClick() {
  const int n = Selected();
  if (n <= 0 || n >= int(items_.size())) return;
  PopupItem& h = items_[n].header;
  if (h.level >= kMaxLevel || items_[n - 1].header.level < h.level) return;
  h.level += 1;
  Touch(n);
  ShowItems();
  Select(n);
}

void TEditPopupList::LeftButtonClick() {
  const int n = Selected();
  if (n < 0 || n >= int(items_.size()) || items_[n].header.level == 0) return;
  Touch(n);
  items_[n].header.level -= 1;
  ShowItems();
  Select(n);
}

void TEditPopupList::FixLevel(int position) {
  if (position < 0 || position >= int(items_.size())) return;
  uint8_t& level = items_[position].header.level;
  if (position == 0) {
    level = 0;
  } else if (level > items_[position - 1].header.level + 1) {
    level = static_cast<uint8_t>(items_[position - 1].header.level + 1);
  }
}

void TEditPopupList::SwapItems(int upper, int lower) {
  if (upper < 0 || lower >= int(items_.size()) || upper >= lower) return;
  std::swap(items_[upper], items_[lower]);
  FixLevel(upper);
  FixLevel(lower);
}

void TEditPopupList::UpButtonClick() {
  const int n = Selected();
  if (n <= 0 || n >= int(items_.size())) return;
  SwapItems(n - 1, n);
  SortPopups->setChecked(false);
  if (field_ >= 0 && field_ < kFieldCount) db_.SetPopupSorted(field_, 0);
  ShowItems();
  Select(n - 1);
}

void TEditPopupList::DownButtonClick() {
  const int n = Selected();
  if (n < 0 || n + 1 >= int(items_.size())) return;
  SwapItems(n, n + 1);
  SortPopups->setChecked(false);
  if (field_ >= 0 && field_ < kFieldCount) db_.SetPopupSorted(field_, 0);
  ShowItems();
  Select(n + 1);
}

void TEditPopupList::DeleteItem(int position) {
  if (position < 0 || position >= int(items_.size())) return;
  Item& item = items_[position];
  RecordKey key;
  RecordKeyOfItem(item.header, &key);

  // Records holding the deleted value hold no value from now on.
  if (db_.info.fields[field_].type == kFieldPopup) {
    const uint32_t size = db_.FullRecordSize();
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    RecordKey empty;
    SetEmptyRecordKey(&empty);
    bool changed = false;
    for (uint32_t i = 0; buffer && i < db_.GetRecordCount(); ++i) {
      const RecordEntry* entry = db_.GetRecordEntry(i);
      if (!entry || !entry->image) continue;
      if (IsFieldEncrypted(entry->image.get(), entry->size, field_, db_.info)) continue;
      int length = 0;
      const int offset = FieldOffsetAndLength(field_, entry->image.get(), entry->size, &length);
      if (offset < 0 || length < 14) continue;
      RecordKey stored;
      DecodeRecordKey(&stored, entry->image.get() + offset);
      if (RecordKeysDiffer(stored, key)) continue;
      InitRecordBuffer(buffer.get(), db_, size);
      if (!db_.ExpandRecord(i, buffer.get())) continue;
      const int at = FieldOffsetInRecord(field_, buffer.get(), size);
      if (at < 0) continue;
      EncodeRecordKey(empty, buffer.get() + at);
      uint32_t index = i;
      if (db_.PutRecord(&index, buffer.get(), 0, 1)) changed = true;
    }
    if (changed) {
      db_.MarkFieldChanged(field_);
      db_.SetModified(1);
      if (FieldUsedInCalculations(field_, db_)) db_.Recalculate(0);
    }
  }

  item.header.flags |= 0x40;
  DeletedEntry entry;
  std::memcpy(entry.id, item.header.id, 8);
  entry.created = item.header.created;
  entry.stamp = item.header.modified;
  entry.serial = item.header.serial;
  items_.erase(items_.begin() + position);
  // Newest first; a full log drops its oldest entry.
  deleted_.insert(deleted_.begin(), entry);
  if (deleted_.size() > size_t(kMaxDeleted)) deleted_.pop_back();
}

void TEditPopupList::StoreItems() {
  if (field_ < 0 || field_ >= kFieldCount) return;
  PopupTable* table = db_.GetPopupTable(field_);
  if (!table) return;
  db_.FreePopup(field_);
  // The headers are the dialog's (new values got theirs when they were made), so the items are put in
  // place directly rather than through SetPopupItem, which would draw a fresh serial for each.
  for (size_t i = 0; i < items_.size() && i < size_t(kMaxPopupItems); ++i) {
    const std::string& text = items_[i].text;
    table->texts[i].reset(new char[text.size() + 1]);
    std::memcpy(table->texts[i].get(), text.c_str(), text.size() + 1);
    table->items[i] = std::make_unique<PopupItem>(items_[i].header);
    table->items[i]->textOffset = 0;
  }
  std::vector<uint8_t> log(deleted_.size() * 16);
  for (size_t i = 0; i < deleted_.size(); ++i) EncodeDeletedEntry(deleted_[i], log.data() + 16 * i);
  table->deletedItems = std::move(log);
  table->deletedCount = int32_t(deleted_.size());
  table->itemCount = int32_t(std::min<size_t>(items_.size(), kMaxPopupItems));
  db_.MarkPopupDirty(field_);
}

void TEditPopupList::ApplyChanges() {
  if (field_ >= 0 && field_ < kFieldCount) db_.SetPopupSorted(field_, SortPopups->isChecked() ? 1 : 0);
  StoreItems();
  db_.SetModified(1);
}

void TEditPopupList::DoneButtonClick() { done(kModalOk); }

}  // namespace corvalin
