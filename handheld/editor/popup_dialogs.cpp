// The Field Popup dialog, popup value entry and the decimal key of Float edits.
#include "popup_dialogs.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <charconv>
#include <cstring>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "edit_record_dialog.h"
#include "field_codec.h"
#include "formulas.h"
#include "identity.h"
#include "record_image.h"
#include "security.h"

namespace corvalin::handheld {

namespace {


// Returns 0 in place of a type when no database is open or the field lies outside
// 0..kFieldCount-1, so callers comparing against the kField constants then match none of them.
int FieldType(HandheldApp& app, int field) {
  const CorvalinPDB* db = app.CurrentDatabase();
  return db && field >= 0 && field < kFieldCount ? db->GetInfo().fields[field].type : 0;
}

// The dialog's caption: the name of CurrentField as it is at construction, or "Popup" when there
// is no database or the field is out of range.
QString FieldName(HandheldApp& app) {
  const CorvalinPDB* db = app.CurrentDatabase();
  const int field = app.State().CurrentField;
  return db && field >= 0 && field < kFieldCount ? FromCp1252Field(db->GetInfo().fields[field].name) : QString("Popup");
}

}  // namespace

// ---- DecimalKeyFilter ----

bool DecimalKeyFilter::TypeDecimal(QLineEdit* edit) {
  // Only the first 300 characters are searched for a point. An empty edit is refused, so a number
  // never starts with "."; for example "12" becomes "12.", while "" and "1.5" return false and
  // leave the key to the edit.
  const QString text = edit->text().left(300);
  if (text.isEmpty() || text.contains('.')) return false;
  edit->insert(".");
  return true;
}

// Returns true, consuming the key, only when a "." was inserted; every other case returns false so
// the watched widget handles the key itself.
bool DecimalKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool decimalKey =
      key->key() == Qt::Key_F8 || (key->key() == Qt::Key_Period && (key->modifiers() & Qt::KeypadModifier));
  if (!decimalKey) return false;
  if (auto* edit = qobject_cast<QLineEdit*>(watched)) return TypeDecimal(edit);
  // Plain text editors follow the same rule as TypeDecimal, applied to their whole text.
  if (auto* text = qobject_cast<QPlainTextEdit*>(watched)) {
    const QString content = text->toPlainText().left(300);
    if (content.isEmpty() || content.contains('.')) return false;
    text->insertPlainText(".");
    return true;
  }
  return false;
}

// ---- PopupValueDialog (125) ----

PopupValueDialog::PopupValueDialog(HandheldApp& app, const QString& prompt, const QString& text)
    : HandheldDialog(125, "Popup Value"), app_(app), text_(text) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(4, 6, 4, 4);
  // Both the prompt and the starting text are cut to 79 characters, the same limit setMaxLength
  // puts on typing.
  prompt_ = new QLabel(prompt.left(79), Body());
  prompt_->setObjectName("1007");
  prompt_->setWordWrap(true);
  edit_ = new QLineEdit(text.left(79), Body());
  edit_->setObjectName("1033");
  edit_->setMaxLength(79);
  layout->addWidget(prompt_);
  layout->addWidget(edit_);
  layout->addStretch(1);
  // Done sends 40028 and Finish sends 40035, both handled in OnCommand.
  Bar()->SetKeys({"Done", 40028, false}, {"Finish", 40035, false});
  WatchKeys(edit_);
}

// The validator follows the type of CurrentField when the dialog opens. Integer accepts an
// optional leading minus and digits; Float also accepts one optional point, for example "-3.25" or
// "7.".
void PopupValueDialog::InitDialog() {
  const int type = FieldType(app_, app_.State().CurrentField);
  if (type == kFieldInteger) {
    edit_->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]*"), edit_));
  } else if (type == kFieldFloat) {
    edit_->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]*\\.?[0-9]*"), edit_));
    // The filter is parented to the edit, so it is deleted along with it.
    edit_->installEventFilter(new DecimalKeyFilter(edit_));
  }
  edit_->setFocus();
  edit_->selectAll();
  app_.RestartInactivityTimer(this);
}

// 40028 and 40022 both accept. An empty entry shows a warning and keeps the dialog open, and text_
// changes only on a successful accept. Refused entries and unknown commands fall through to
// restart the inactivity timer.
void PopupValueDialog::OnCommand(int command) {
  if (command == 40028 || command == 40022) {
    const QString text = edit_->text().left(79);
    if (text.isEmpty()) {
      app_.Message("Popup Error", "You must enter a Popup Value", MessageIcon::Warning);
      edit_->setFocus();
    } else {
      text_ = text;
      EndDialog(1);
      return;
    }
  } else if (command == 40035) {
    EndDialog(2);
    return;
  }
  app_.RestartInactivityTimer(this);
}

// Timer 10 is the inactivity timeout; the dialog ends with result 10.
void PopupValueDialog::OnTimer(int id) {
  if (id == 10) EndDialog(10);
}

// The caller's text is replaced only on result 1; after 2 or 10 it keeps its old value.
int AskPopupValue(HandheldApp& app, TimerTarget* parent, const QString& prompt, QString* text) {
  PopupValueDialog dialog(app, prompt, text ? *text : QString());
  const int result = app.RunModalDialog(parent, dialog);
  if (result == 1 && text) *text = dialog.Text();
  return result;
}

// FieldPopupDialog reads its field from CurrentField in InitDialog and overwrites it when choosing
// (item index) or cancelling (-1), so the field is set before the run and restored afterwards.
int ChooseValueInFieldPopup(HandheldApp& app, TimerTarget* parent, int field, QString* text) {
  AppState& state = app.State();
  state.CurrentField = field;
  FieldPopupDialog dialog(app);
  const int result = app.RunModalDialog(parent, dialog);
  // A result of 1 that left neither a valid index in CurrentField nor the "No Value" text is
  // reported to the caller as 2.
  const bool chosen = result == 1 && (state.CurrentField >= 0 || state.WideTextBuffer == "No Value");
  if (chosen && text) *text = state.WideTextBuffer;
  state.CurrentField = field;
  return result == 1 && !chosen ? 2 : result;
}

// ---- FieldPopupDialog (123) ----

FieldPopupDialog::FieldPopupDialog(HandheldApp& app) : HandheldDialog(123, FieldName(app)), app_(app) {
  // Activating a row, by double click or Enter, runs command 1 exactly as Done does. The event
  // filter on the list supplies the key handling in eventFilter.
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  list_ = new QListWidget(Body());
  list_->setObjectName("1029");
  layout->addWidget(list_);
  list_->installEventFilter(this);
  connect(list_, &QListWidget::itemActivated, this, [this] { OnCommand(1); });
}

// Reads field_, which is only set in InitDialog; before that it is -1, FieldType gives 0, and the
// result is false.
bool FieldPopupDialog::DateOrTime() const {
  const int type = FieldType(app_, field_);
  return type == kFieldDate || type == kFieldTime;
}

// Editing is offered only when a database is open, the access check for popup editing passes, and
// the field is neither Date nor Time.
void FieldPopupDialog::InitDialog() {
  field_ = app_.State().CurrentField;
  CorvalinPDB* db = app_.CurrentDatabase();
  editable_ = db && CheckAccessLevel(db, kOpEditPopups, 0) != 0 && !DateOrTime();
  if (editable_) {
    Bar()->SetKeys({"Done", 1, false}, {"Menu", 40091, true});
    QMenu* menu = Bar()->RightMenu();
    AddMenuCommand(menu, "Back Level", kBackLevel);
    AddMenuCommand(menu, "Move Up", kMoveUp);
    AddMenuCommand(menu, "Move Down", kMoveDown);
    AddMenuCommand(menu, "Demote", kDemote);
    AddMenuCommand(menu, "Promote", kPromote);
    AddMenuCommand(menu, "New", kNew);
    AddMenuCommand(menu, "Rename", kRename);
    AddMenuCommand(menu, "Delete", kDelete);
    AddMenuCommand(menu, "Cancel", kCancel);
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
  } else {
    Bar()->SetKeys({"Done", 1, false}, {"Finish", 2, false});
  }
  // Each opening starts at the top level with an empty copy, which stays empty when there is no
  // database or valid field.
  parent_ = -1;
  copy_ = PopupListCopy();
  if (db && field_ >= 0 && field_ < kFieldCount) {
    copy_ = LoadPopupListCopy(*db, field_);
    // Date and Time fields never store their list. Other lists are loaded, re-sorted when the
    // field's sorted flag is set, and written back, so opening the dialog stores the list even
    // when nothing is edited.
    if (!DateOrTime()) {
      if (db->GetInfo().popupSorted[field_]) SortCopy();
      StoreCopy();
    }
  }
  ListLevel();
  list_->setFocus();
  if (!DateOrTime()) app_.RestartInactivityTimer(this);
}

// The rows are the items directly below parent_. The walk starts after parent_, skips deeper items
// and stops at the first item not deeper than the parent. An item followed by a deeper item gets a
// " >" marker. With levels [0,1,1,2,0] and parent_ 0, rows are items 1 and 2 (with " >"), and the
// walk stops at item 4. A "No Value" row, mapped to -1, always ends the list.
void FieldPopupDialog::ListLevel() {
  list_->clear();
  rowItems_.clear();
  if (DateOrTime()) {
    const QStringList presets = FieldType(app_, field_) == kFieldDate
                                    ? QStringList{"Today", "No Date", "Tomorrow", "One Week"}
                                    : QStringList{"Current Time", "No Time"};
    for (const QString& p : presets) {
      list_->addItem(p);
      rowItems_.push_back(-1);
    }
    SelectRow(0);
    return;
  }
  const auto& items = copy_.items;
  const int parentLevel = parent_ < 0 ? -1 : items[static_cast<size_t>(parent_)].header.level;
  const int level = parentLevel + 1;
  for (size_t i = static_cast<size_t>(parent_ + 1); i < items.size(); ++i) {
    const int itemLevel = items[i].header.level;
    if (itemLevel <= parentLevel) break;
    if (itemLevel != level) continue;
    const bool deeper = i + 1 < items.size() && items[i + 1].header.level > itemLevel;
    list_->addItem(FromCp1252(items[i].text) + (deeper ? " >" : ""));
    rowItems_.push_back(static_cast<int>(i));
  }
  list_->addItem("No Value");
  rowItems_.push_back(-1);
  SelectRow(0);
}

int FieldPopupDialog::RowItem(int row) const {
  return row >= 0 && row < static_cast<int>(rowItems_.size()) ? rowItems_[static_cast<size_t>(row)] : -1;
}

int FieldPopupDialog::SelectedRow() const { return list_->currentRow(); }

// An out-of-range row falls back to row 0, or to -1 when the list is empty.
void FieldPopupDialog::SelectRow(int row) {
  if (row < 0 || row >= list_->count()) row = list_->count() > 0 ? 0 : -1;
  list_->setCurrentRow(row);
}

// A row matches with or without its " >" marker; the first match wins.
bool FieldPopupDialog::SelectText(const QString& text) {
  for (int r = 0; r < list_->count(); ++r)
    if (list_->item(r)->text() == text || list_->item(r)->text() == text + " >") {
      list_->setCurrentRow(r);
      return true;
    }
  return false;
}

// Integer and Float fields ask SortPopupListCopy for a numeric sort.
void FieldPopupDialog::SortCopy() {
  const int type = FieldType(app_, field_);
  SortPopupListCopy(copy_, type == kFieldInteger || type == kFieldFloat);
}

void FieldPopupDialog::StoreCopy() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || field_ < 0 || field_ >= kFieldCount) return;
  // An edited list is part of the database: it is saved with it, also when the dialog is cancelled (the
  // store marks the database when the list changed).
  StorePopupListCopy(*db, field_, copy_);
}

// With no item selected (the "No Value" row or no row), only New and Cancel stay enabled; Back
// Level needs a parent level to return to.
void FieldPopupDialog::UpdateMenu() {
  QMenu* menu = Bar()->RightMenu();
  const int item = RowItem(SelectedRow());
  const bool none = item < 0;
  for (QAction* action : menu->actions()) {
    const int command = action->data().toInt();
    action->setEnabled(!none || command == kNew || command == kCancel);
  }
  if (DateOrTime())
    for (int command : {kDelete, kNew, kRename, kDemote, kPromote})
      if (QAction* a = FindMenuCommand(menu, command)) a->setEnabled(false);
  if (QAction* back = FindMenuCommand(menu, kBackLevel)) back->setEnabled(parent_ >= 0);
}

// For Date and Time fields, CurrentField becomes the preset's row and the text becomes the
// preset's caption. In a list, the "No Value" row leaves CurrentField as it was. An item with
// deeper items opens its level and keeps the dialog open (false). A leaf stores the copy and
// returns its text, cut to 259 characters.
bool FieldPopupDialog::Choose() {
  AppState& state = app_.State();
  const int row = SelectedRow();
  if (DateOrTime()) {
    if (row < 0) {
      state.WideTextBuffer = "No Value";
    } else {
      state.CurrentField = row;
      state.WideTextBuffer = list_->item(row)->text();
    }
    EndDialog(1);
    return true;
  }
  const int i = RowItem(row);
  if (i < 0) {
    state.WideTextBuffer = "No Value";
    EndDialog(1);
    return true;
  }
  const auto& items = copy_.items;
  if (static_cast<size_t>(i) + 1 < items.size() && items[i + 1].header.level > items[i].header.level) {
    parent_ = i;
    ListLevel();
    return false;
  }
  StoreCopy();
  state.WideTextBuffer = FromCp1252(items[static_cast<size_t>(i)].text).left(259);
  state.CurrentField = i;
  EndDialog(1);
  return true;
}

// The item swaps places with its neighbour by index in the whole copy, not with the neighbouring
// row. Up is refused on the first row, and Down when the next row is "No Value". Clearing the
// sorted flag keeps the hand-made order from being re-sorted.
void FieldPopupDialog::MoveItem(bool up) {
  const int row = SelectedRow();
  const int i = RowItem(row);
  if (i < 0) return;
  auto& items = copy_.items;
  const int other = up ? i - 1 : i + 1;
  if ((up && row <= 0) || other < 0 || other >= static_cast<int>(items.size())) return;
  if (!up && (row + 1 >= static_cast<int>(rowItems_.size()) || RowItem(row + 1) < 0)) return;
  SwapPopupItems(copy_, static_cast<size_t>(std::min(i, other)));
  if (CorvalinPDB* db = app_.CurrentDatabase()) db->Layout().SetPopupSorted(field_, 0);
  StoreCopy();
  ListLevel();
  // The moved item's row when it is listed here.
  for (int r = 0; r < static_cast<int>(rowItems_.size()); ++r)
    if (rowItems_[static_cast<size_t>(r)] == other) {
      SelectRow(r);
      return;
    }
  SelectRow(other);
}

// Promote makes the item one level deeper, capped at 255; demote makes it shallower and is refused
// at level 0. After re-sorting when the list is sorted, the list is stored and relisted.
void FieldPopupDialog::ChangeLevel(bool promote) {
  if (DateOrTime()) return;
  const int i = RowItem(SelectedRow());
  if (i < 0) return;
  PopupItem& header = copy_.items[static_cast<size_t>(i)].header;
  if (promote) {
    header.level = static_cast<uint8_t>(std::min(255, header.level + 1));
  } else {
    if (header.level == 0) return;
    header.level -= 1;
  }
  TouchModifiedStamp(&header);
  if (CorvalinPDB* db = app_.CurrentDatabase(); db && db->GetInfo().popupSorted[field_]) SortCopy();
  StoreCopy();
  ListLevel();
  SelectRow(i);
}

// New items are refused at kMaxPopupItems. A timeout in the value dialog closes this dialog with
// 10 as well; cancelling or typing a refused character leaves the list unchanged.
void FieldPopupDialog::NewItem() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db) return;
  auto& items = copy_.items;
  if (items.size() >= static_cast<size_t>(kMaxPopupItems)) {
    app_.Message("Sorry!", "You have reached the maximum number of popups allowed!", MessageIcon::Warning);
    return;
  }
  const int row = SelectedRow();
  const int s = RowItem(row);
  QString text;
  const int result = AskPopupValue(app_, this, "Enter new popup value:", &text);
  if (result == 10) {
    EndDialog(10);
    return;
  }
  if (result != 1 || RefusedCharacter(text)) return;
  PopupListCopy::Item item;
  item.text = ToCp1252(text.left(kPopupValueLength));
  db->NewPopupItemHeader(&item.header);
  // With an item selected, the new one follows it at the same level. On the "No Value" row inside
  // a level, it becomes the parent's first child. At the top level, it is appended with the level
  // NewPopupItemHeader gives.
  if (s >= 0) {
    item.header.level = items[static_cast<size_t>(s)].header.level;
    items.insert(items.begin() + s + 1, item);
  } else if (parent_ >= 0) {
    item.header.level = static_cast<uint8_t>(items[static_cast<size_t>(parent_)].header.level + 1);
    items.insert(items.begin() + parent_ + 1, item);
  } else {
    items.push_back(item);
  }
  if (db->GetInfo().popupSorted[field_]) SortCopy();
  StoreCopy();
  ListLevel();
  SelectRow(row);
}

// ToCp1252 reports a character it cannot encode through `unstorable`; 0 means the whole text
// encodes. Without a database nothing is refused.
bool FieldPopupDialog::RefusedCharacter(const QString& text) {
  char32_t unstorable = 0;
  ToCp1252(text.left(kPopupValueLength), &unstorable);
  CorvalinPDB* db = app_.CurrentDatabase();
  if (unstorable == 0 || !db) return false;
  app_.Message("ERROR", FromCp1252(CharacterRefusalText(*db, field_, unstorable)), MessageIcon::Warning);
  return true;
}

// A refused character turns the result into 0, so the item keeps its text. The list is still
// re-sorted, stored and relisted. A timeout ends the dialog only after that, so the stored list is
// kept.
void FieldPopupDialog::RenameItem() {
  const int row = SelectedRow();
  const int i = RowItem(row);
  if (i < 0) return;
  auto& item = copy_.items[static_cast<size_t>(i)];
  QString text = FromCp1252(item.text);
  int result = AskPopupValue(app_, this, "Enter new popup value:", &text);
  if (result == 1 && RefusedCharacter(text)) result = 0;
  if (result == 1) {
    item.text = ToCp1252(text.left(kPopupValueLength));
    TouchModifiedStamp(&item.header);
  }
  if (CorvalinPDB* db = app_.CurrentDatabase(); db && db->GetInfo().popupSorted[field_]) SortCopy();
  StoreCopy();
  ListLevel();
  SelectRow(row);
  if (result == 10) EndDialog(10);
}

void FieldPopupDialog::DeleteItem() {
  CorvalinPDB* db = app_.CurrentDatabase();
  const int i = RowItem(SelectedRow());
  if (!db || i < 0) return;
  auto& items = copy_.items;
  // The header is copied because DeletePopupItem removes the item it lives in, and the key is
  // still needed for the record in edit.
  const PopupItem header = items[static_cast<size_t>(i)].header;
  // Asked first, No by default: the list and every record change at once when it is stored.
  const int holding = CountRecordsHoldingPopupValue(*db, field_, header);
  QString question = QString("Delete the popup value \"%1\"?").arg(FromCp1252(items[static_cast<size_t>(i)].text));
  if (holding == 1) question += " 1 record holds it and will hold no value.";
  else if (holding > 1) question += QString(" %1 records hold it and will hold no value.").arg(holding);
  if (!app_.AskBeforeDestroying("Delete Popup", question)) return;
  // Only Popup fields hold item keys in records. The record in edit is matched by comparing its
  // kRecordKeySize encoded bytes at the field's offset; a negative offset means the field was not
  // found, and the record is left alone.
  if (FieldType(app_, field_) == kFieldPopup) {
    // Records that hold the item get the empty key when the list is stored, the record in edit now.
    RecordKey key, empty;
    RecordKeyOfItem(header, &key);
    SetEmptyRecordKey(&empty);
    uint8_t keyBytes[kRecordKeySize] = {};
    EncodeRecordKey(key, keyBytes);
    if (uint8_t* image = RecordInEdit(app_.State())) {
      const int offset = FieldOffsetInRecord(field_, image, db->FullRecordSize());
      if (offset >= 0 && std::memcmp(image + offset, keyBytes, kRecordKeySize) == 0) EncodeRecordKey(empty, image + offset);
    }
  }
  DeletePopupItem(copy_, static_cast<size_t>(i));
  StoreCopy();
  ListLevel();
}

// Commands 1 and 2 work in both modes; the editing commands are ignored unless editable_.
void FieldPopupDialog::OnCommand(int command) {
  AppState& state = app_.State();
  if (!DateOrTime()) app_.RestartInactivityTimer(this);
  switch (command) {
    case 1: Choose(); return;
    case 2: return;  // "Finish" of the read-only dialog does nothing
    default: break;
  }
  if (!editable_) return;
  switch (command) {
    // The new parent is the nearest earlier item shallower than the current parent, or -1 for the
    // top level. With levels [0,1,2] and parent_ 2, the new parent is 1.
    case kBackLevel:
      if (parent_ >= 0) {
        const int level = copy_.items[static_cast<size_t>(parent_)].header.level;
        int up = -1;
        for (int p = parent_ - 1; p >= 0; --p)
          if (copy_.items[static_cast<size_t>(p)].header.level < level) {
            up = p;
            break;
          }
        parent_ = up;
        ListLevel();
      }
      break;
    case kMoveUp: MoveItem(true); break;
    case kMoveDown: MoveItem(false); break;
    case kDemote: ChangeLevel(false); break;
    case kPromote: ChangeLevel(true); break;
    case kNew: NewItem(); break;
    case kRename: RenameItem(); break;
    case kDelete: DeleteItem(); break;
    // A CurrentField of -1 tells callers that nothing was chosen.
    case kCancel:
      state.CurrentField = -1;
      EndDialog(2);
      break;
    default: break;
  }
}

void FieldPopupDialog::OnBack() {
  app_.State().CurrentField = -1;
  EndDialog(2);
}

// Outside Date and Time fields, the timeout keeps the selected item as "Done" would, but it does
// not open a deeper level. When the dialog has already ended, or the "No Value" row is selected,
// the text and field are left as they are.
void FieldPopupDialog::OnTimer(int id) {
  if (id != 10) return;
  if (!DateOrTime()) {
    // The inactivity close chooses as "Done" would, then ends with 10.
    const int i = RowItem(SelectedRow());
    if (i >= 0 && !Ended()) {
      StoreCopy();
      app_.State().WideTextBuffer = FromCp1252(copy_.items[static_cast<size_t>(i)].text).left(259);
      app_.State().CurrentField = i;
    }
  }
  EndDialog(10);
}

// Left and Right change the selected item's level only when editing is allowed, but are consumed
// either way. Backspace cancels. F1, F2 and Escape go to the dialog's own key handling, so the
// soft keys work while the list has focus.
bool FieldPopupDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: OnCommand(1); return true;
      case Qt::Key_Left:
        if (editable_) ChangeLevel(false);
        return true;
      case Qt::Key_Right:
        if (editable_) ChangeLevel(true);
        return true;
      case Qt::Key_Backspace:
        OnBack();
        return true;
      case Qt::Key_F1:
      case Qt::Key_F2:
      case Qt::Key_Escape: keyPressEvent(key); return true;
      default: break;
    }
  }
  return HandheldDialog::eventFilter(watched, event);
}

}  // namespace corvalin::handheld
