// The actions of a designed form's Buttons, Tabs and Picture Buttons: the window's side of the shared
// action table (form_action_dispatch.h, which also says when action 2 does not run), the popup list,
// date, time and image menus, and the longer steps of the actions.
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <cstring>
#include <optional>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "date_time_pickers.h"
#include "dates.h"
#include "engine_context.h"
#include "external_fields.h"
#include "given_values.h"
#include "field_codec.h"
#include "form_action_dispatch.h"
#include "form_action_rules.h"
#include "form_layout.h"
#include "form_load_form.h"
#include "identity.h"
#include "main_window.h"
#include "popup_menus.h"
#include "record_image.h"
#include "record_links.h"
#include "record_menus.h"
#include "cp1252_text.h"

#pragma push_macro("slots")
#undef slots
#include "forms_file.h"
#pragma pop_macro("slots")

namespace corvalin {

namespace {

// A number text (a popup item's, a value with its last digit taken off) into an Integer or Float field
// by the engine's rule of a given value: false, and nothing stored, when the field cannot hold it.
bool StoreNumberText(const CorvalinPDB& db, int field, const std::string& text, uint8_t* buffer) {
  // The decimal separator passed follows the engine's decimalComma setting. The result depends
  // only on whether the store was refused, so a caller can tell a field that could not hold the
  // text from one that took it.
  return !StoreGivenValue(db.GetInfo(), field, GivenValue::Text(text), buffer, Engine().settings.decimalComma ? ',' : '.')
              .Refused();
}

// A date or time by the engine's rule of a given value; 1 January 1904 (what the pickers and menus give
// for no date) and an hour of 255 are no value. A date the field cannot keep leaves it as it was.
void StoreDate(const CorvalinPDB& db, int field, int month, int day, int year, uint8_t* buffer) {
  // Exactly 1 January 1904 is stored as no value. Choosing that date in a picker therefore clears
  // the field rather than storing the date.
  const bool none = month == 1 && day == 1 && year == 1904;
  StoreGivenValue(db.GetInfo(), field, none ? GivenValue::None() : GivenValue::Date(year, month, day), buffer);
}
void StoreTime(const CorvalinPDB& db, int field, int hour, int minute, int second, uint8_t* buffer) {
  // An hour of 255 stores no value whatever minute and second hold.
  StoreGivenValue(db.GetInfo(), field, hour == 255 ? GivenValue::None() : GivenValue::Time(hour, minute, second),
                  buffer);
}

// The text in a slot: up to its terminator, never past the slot.
std::string BufferSlotText(const uint8_t* slot, int size) {
  // A negative or zero size yields an empty string. strnlen stops at the first zero byte or at
  // size bytes: a 10-byte slot holding "ab" then zeros gives "ab", and a slot of 10 non-zero bytes
  // gives all 10.
  const char* p = reinterpret_cast<const char*>(slot);
  return std::string(p, strnlen(p, static_cast<size_t>(size > 0 ? size : 0)));
}

// A field of the record in a work buffer that an action may write a plain value into.
struct WritableField {
  CorvalinPDB* db;
  uint8_t* buffer;
  // Found by FieldValueOffset for this buffer; PlainField passes it through without a range check.
  int offset;  // of the field's slot in the buffer
  // A reference into db's info, so a WritableField must not outlive that info.
  const FieldDefinition& def;
};

// Field f of `buffer` when there is a record, the field has a slot and its value is not enciphered (an
// enciphered value is never overwritten with plain bytes); nothing otherwise.
std::optional<WritableField> PlainField(CorvalinPDB* db, uint8_t* buffer, int f) {
  // A null db returns nothing before FieldWritableByAction runs. Only after that check is
  // fields[f] indexed on the next line.
  if (!db || !FieldWritableByAction(*db, buffer, f)) return std::nullopt;
  return WritableField{db, buffer, FieldValueOffset(*db, f, buffer), db->GetInfo().fields[f]};
}

}  // namespace

// The window's side of the shared action table: each action's work in this window.
class TFormLoadForm::ActionHost final : public ItemActionHost {
 public:
  // Each RunActions call makes one on the stack, so it never outlives that call.
  explicit ActionHost(TFormLoadForm& window) : w_(window) {}

  // A database, an owning list view and a window that is not closing.
  bool ActionsAllowed() override { return w_.Database() && w_.owner_ && !w_.closing_; }
  void JumpToForm(int formId) override {
    // Values typed into the current form's controls are stored first, so switching forms does not
    // lose them.
    w_.StoreControlValues();
    const int from = w_.shownFormId_;
    // previousFormId_ changes only when the switch succeeds; a failed jump keeps the old return
    // target.
    if (w_.SwitchToForm(formId)) w_.previousFormId_ = from;
  }
  void ReturnToForm() override {
    w_.StoreControlValues();
    const int from = w_.shownFormId_;
    // Returning swaps the two forms. From form 3, jump to 5 (previous 3), return to 3 (previous
    // 5), and a second return goes to 5 again.
    if (w_.previousFormId_ != -1 && w_.SwitchToForm(w_.previousFormId_)) w_.previousFormId_ = from;
  }
  void CreateRecord() override {
    w_.StoreControlValues();
    w_.NewRecord();
  }
  void DeleteRecord() override { w_.DeleteRecord(); }
  void StepRecord(FormActionCode step) override {
    // The index relies on the four step codes being consecutive from kActionFirstRecord in exactly
    // this order.
    static const Step kSteps[] = {kFirstRecord, kLastRecord, kPreviousRecord, kNextRecord};
    w_.Navigate(kSteps[step - kActionFirstRecord]);
  }
  void FollowField(int field) override {
    if (w_.Buffer()) w_.FollowItemField(field);
  }
  void ClearValue(const FormItem& item) override {
    // ClearItemField treats a dataField of -1 as every field and then ignores the usable flag.
    if (w_.Buffer() && !w_.readOnly_) w_.ClearItemField(item.dataField, w_.ItemTakesPart(item));
  }
  // Writable also refuses an enciphered value, so CaptionToValue never writes plain bytes over
  // one.
  void CaptionToValue(const FormItem& item, bool append) override { w_.CaptionToValue(item, append, Writable(item)); }
  void SaveAndClose() override { w_.OKClick(); }
  // RunShellCommand activates this window first, because the shell's record commands act on the
  // active record window.
  void PrintRecord() override { w_.RunShellCommand("FilePrint"); }
  void ExportRecord() override { w_.RunShellCommand("ActionsExportRecords"); }
  void CopyRecordToNew() override { w_.CopyRecordToNew(); }
  void CopyRecordToDatabase(bool move) override {
    w_.RunShellCommand(move ? "ActionsMoveRecordsTo" : "ActionsCopyRecordsTo");
  }
  void SelectDateOrTime(int field, bool date) override {
    if (!w_.Buffer() || w_.readOnly_) return;
    // Only a date action on a Date field or a time action on a Time field does anything; any other
    // pairing is ignored.
    const int type = w_.Database()->GetInfo().fields[field].type;
    if (date && type == kFieldDate) w_.SelectDate(field);
    if (!date && type == kFieldTime) w_.SelectTime(field);
  }
  void StepValue(const FormItem& item, int step) override {
    const int f = item.dataField;
    // StepValue runs only after the three checks pass, and FieldValueChanged only when it reports
    // a change.
    if (w_.ItemTakesPart(item) && w_.Buffer() && !w_.readOnly_ && w_.StepValue(f, step)) w_.FieldValueChanged(f);
  }
  void JumpToFormInOtherDatabase(const FormItem& item, const FormItemAction& action) override {
    w_.JumpToFormInOtherDatabase(item, action);
  }
  void CancelForm() override { w_.CancelClick(); }
  void EditPopupList(int field) override {
    if (w_.Buffer()) w_.EditPopupList(field);
  }
  void ShowPopupList(const FormItem& item) override { w_.ShowPopupList(item); }
  void EditText(const FormItem& item, FormActionCode command) override { w_.EditItemText(item.dataField, command); }
  void CopyRecordText() override { w_.RunShellCommand("CopyRecordToClipboard"); }
  void Backspace(const FormItem& item) override { w_.Backspace(item.dataField, Writable(item)); }
  void SetFocusToControl(int target) override {
    const std::vector<QWidget*>& page = w_.ActivePage();
    // An out-of-range target or a null control on the active page does nothing.
    if (target >= 0 && static_cast<size_t>(target) < page.size() && page[target]) page[target]->setFocus();
  }
  // Details and Beam Record do nothing in this window.

 private:
  // The item takes part and its value is not enciphered.
  bool Writable(const FormItem& item) const {
    const CorvalinPDB* db = w_.Database();
    const int f = item.dataField;
    // The range check comes before IsFieldEncrypted; with no buffer the value counts as not
    // enciphered.
    const bool encrypted = f >= 0 && f < kFieldCount && w_.Buffer() &&
                           IsFieldEncrypted(w_.Buffer(), db->FullRecordSize(), f, db->GetInfo());
    return w_.ItemTakesPart(item) && !encrypted;
  }

  TFormLoadForm& w_;
};

void TFormLoadForm::RunActions(const FormItem& item) {
  ActionHost host(*this);
  // The kDesktop program selects the desktop's set of actions in the shared dispatch.
  RunFormItemActions(host, item, FormActionProgram::kDesktop);
}

void TFormLoadForm::ClearFieldValue(int f) {
  if (Database()) ClearFieldByAction(*Database(), Buffer(), f);
}

bool TFormLoadForm::StepValue(int f, int direction) {
  return Database() && StepFieldByAction(*Database(), Buffer(), f, direction);
}

// The lambdas capture this and read recordIndex_ when called, not when the context is built. A
// context must not be used after the window is gone.
FollowContext TFormLoadForm::FollowFrom(int recordMode, int formId, int show) {
  FollowContext context;
  context.main = &main_;
  context.owner = owner_;
  context.opener = neighbours_.opener;
  context.writeRecord = [this] { return WriteRecord(); };
  context.recordIndex = [this] { return recordIndex_; };
  context.recordMode = recordMode;
  context.formId = formId;
  context.show = show;
  return context;
}

void TFormLoadForm::RunShellCommand(const char* name) {
  // The shell's record commands act on the active record window.
  if (QMdiSubWindow* sub = SubWindow()) main_.MdiArea()->setActiveSubWindow(sub);
  main_.RunCommand(QString::fromLatin1(name));
}

// room is the most characters the result may have. For a Pop-Up field the item's key is stored, or
// an empty key for kNoValueTag; other types store the item's text. Returns false when nothing was
// stored.
bool TFormLoadForm::StorePopupChoice(int f, int tag, int room) {
  const std::optional<WritableField> field = PlainField(Database(), Buffer(), f);
  if (!field) return false;
  auto [db, buffer, offset, def] = *field;
  if (def.type == kFieldPopup) {
    RecordKey key;
    if (tag == kNoValueTag) SetEmptyRecordKey(&key);
    else db->Popups().GetPopupItemKey(&key, f, tag);
    return !StoreGivenValue(db->GetInfo(), f, GivenValue::ListItem(key), buffer).Refused();
  }
  // Every type but Pop-Up needs a real item; negative tags, including any special tag, store
  // nothing.
  if (tag < 0) return false;
  char itemText[256] = {};
  db->Popups().PopupItemTextAt(itemText, sizeof itemText, f, tag);
  // The last byte is forced to zero so the text always ends inside the array, whatever
  // PopupItemTextAt wrote.
  itemText[sizeof itemText - 1] = '\0';
  room = qMax(room, 0);
  if (def.type == kFieldInteger) {
    std::string text = itemText;
    if (def.appendPopups) {
      // With appendPopups the item's text joins the decimal form of the current value. For example
      // 42 with item "7" gives "427", which is then stored as a number.
      const std::string before = std::to_string(static_cast<int32_t>(DecodeLE32(buffer + offset)));
      // A current value already as long as room leaves no space for the item, so nothing is
      // stored.
      if (static_cast<int>(before.size()) >= room) return false;
      text = (before + itemText).substr(0, static_cast<size_t>(room));
    }
    return StoreNumberText(*db, f, text, buffer);
  }
  std::string text = itemText;
  if (def.appendPopups) {
    const std::string before = BufferSlotText(buffer + offset, FieldDataLength(f, *db));
    if (static_cast<int>(before.size()) >= room) return false;
    // Text slots append the same way, cut at room: slot "ab", item "cd" and room 3 give "abc".
    text = (before + itemText).substr(0, static_cast<size_t>(room));
  }
  // Float text goes through the number rule; Text, Note and the remaining types take it as edited
  // text.
  if (def.type == kFieldFloat) return StoreNumberText(*db, f, text, buffer);
  return !StoreGivenValue(db->GetInfo(), f, GivenValue::EditedText(text), buffer).Refused();
}

void TFormLoadForm::EditPopupList(int f) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  if (!db || !buffer || f < 0 || f >= kFieldCount) return;
  const bool popup = db->GetInfo().fields[f].type == kFieldPopup;
  const int offset = FieldValueOffset(*db, f, buffer);
  const bool encrypted = IsFieldEncrypted(buffer, db->FullRecordSize(), f, db->GetInfo());
  RecordKey key;
  SetEmptyRecordKey(&key);
  // The chosen key is read before the editor runs so the same item can be chosen again after its
  // edits.
  if (popup && offset >= 0) DecodeRecordKey(&key, buffer + offset);
  // The controls' values reach the buffer before the editor runs; SwitchToForm later reloads the
  // controls from it.
  StoreControlValues();
  // When RunPopupListEditor returns false, the field and the shown form are left untouched.
  if (!RunPopupListEditor(main_, this, *db, f)) return;
  // An enciphered value is never rewritten with a plain key.
  if (popup && offset >= 0 && !encrypted) {
    // The item's text may have changed; a deleted item leaves no value.
    if (!IsEmptyRecordKey(key) && db->Popups().FindPopupItem(f, key) < 0) SetEmptyRecordKey(&key);
    StoreGivenValue(db->GetInfo(), f, GivenValue::ListItem(key), buffer);
  }
  // Lists and captions show the edited items.
  SwitchToForm(shownFormId_);
}

void TFormLoadForm::ShowPopupList(const FormItem& item) {
  CorvalinPDB* db = Database();
  if (!db || !Buffer() || readOnly_ || !ItemTakesPart(item)) return;
  const int f = item.dataField;
  if (IsFieldEncrypted(Buffer(), db->FullRecordSize(), f, db->GetInfo())) return;
  // The menu opens at the item's scaled left edge, 20 pixels below its scaled top.
  const QPoint at = mapToGlobal(QPoint(Scaled(item.left, scale_), 20 + Scaled(item.top, scale_)));
  switch (db->GetInfo().fields[f].type) {
    case kFieldText:
    case kFieldInteger:
    case kFieldFloat:
    case kFieldNote:
    case kFieldPopup: {
      const std::vector<PopupMenuNode> tree = FieldPopupMenu(*db, f);
      // A field with no popup items shows no menu at all.
      if (tree.empty()) return;
      QMenu menu(this);
      menu.setObjectName(QStringLiteral("PopupListMenu"));
      FillPopupMenu(menu, tree);
      QAction* chosen = main_.Services().menus->Exec(menu, at);
      // Submenu headers and actions without data are ignored; the action's data is the item's tag.
      if (chosen && !chosen->menu() && chosen->data().isValid()) PopupListItemClick(f, chosen->data().toInt());
      return;
    }
    case kFieldDate:
      DateMenuItemClick(f, static_cast<int>(ExecDateMenu(main_, this, at)));
      return;
    case kFieldTime:
      TimeMenuItemClick(f, static_cast<int>(ExecTimeMenu(main_, this, at)));
      return;
    case kFieldDbPopup:
      StoreControlValues();
      // A DB Popup field follows its link instead of showing a menu, after storing the controls'
      // values.
      FollowDbPopup(FollowFrom(-1, -1, 1), f);
      return;
    default:
      return;
  }
}

void TFormLoadForm::PopupListItemClick(int f, int tag) {
  CorvalinPDB* db = Database();
  if (!db || !Buffer() || f < 0 || f >= kFieldCount) return;
  if (tag == kEditPopupListTag) {
    EditPopupList(f);
    return;
  }
  // One byte of the field's text buffer is kept back from room for the terminator.
  if (StorePopupChoice(f, tag, FieldTextBufferSize(f, *db) - 1)) FieldValueChanged(f);
}

void TFormLoadForm::DateMenuItemClick(int f, int entry) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  const auto chosen = static_cast<DateMenuEntry>(entry);
  // Dismissing the menu (kNone) changes nothing.
  if (!db || !buffer || chosen == DateMenuEntry::kNone) return;
  if (chosen == DateMenuEntry::kChooseDate) {
    SelectDate(f);
    return;
  }
  int month, day, year;
  DateOfEntry(chosen, &month, &day, &year);
  StoreDate(*db, f, month, day, year, buffer);
  FieldValueChanged(f);
}

void TFormLoadForm::TimeMenuItemClick(int f, int entry) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  const auto chosen = static_cast<TimeMenuEntry>(entry);
  if (!db || !buffer || chosen == TimeMenuEntry::kNone) return;
  if (chosen == TimeMenuEntry::kChooseTime) {
    SelectTime(f);
    return;
  }
  int hour, minute, second;
  TimeOfEntry(chosen, &hour, &minute, &second);
  StoreTime(*db, f, hour, minute, second, buffer);
  FieldValueChanged(f);
}

void TFormLoadForm::SelectDate(int f) {
  const std::optional<WritableField> field = PlainField(Database(), Buffer(), f);
  if (!field) return;
  auto [db, buffer, offset, def] = *field;
  int month = 1, day = 1, year = 1904;
  // A zero slot is taken as no date, so the picker starts at 1 January 1904. Confirming that date
  // keeps the field empty through StoreDate.
  if (DecodeLE32(buffer + offset) != 0) DateFromField(buffer + offset, &month, &day, &year);
  // Cancel keeps the value as it is.
  const int result = PickDate(main_, this, &month, &day, &year);
  // kPickerNone is stored too, as no value; any other result leaves the field as it was.
  if (result != kPickerOk && result != kPickerNone) return;
  StoreDate(*db, f, month, day, year, buffer);
  FieldValueChanged(f);
}

void TFormLoadForm::SelectTime(int f) {
  const std::optional<WritableField> field = PlainField(Database(), Buffer(), f);
  if (!field) return;
  auto [db, buffer, offset, def] = *field;
  // The defaults mean no time, in case the slot gives none.
  int hour = 255, minute = 0, second = 0;
  TimeFromField(buffer + offset, &hour, &minute, &second);
  const int result = PickTime(main_, this, &hour, &minute, &second);
  if (result != kPickerOk && result != kPickerNone) return;
  StoreTime(*db, f, hour, minute, second, buffer);
  FieldValueChanged(f);
}

void TFormLoadForm::ImageItemMouse(QLabel* image, QMouseEvent* event, int what) {
  const FormItem* item = ItemOfId(image ? image->property("tag").toInt() : 0);
  CorvalinPDB* db = Database();
  if (!item || !db || !Buffer() || readOnly_ || !ItemTakesPart(*item)) return;
  const int f = item->dataField;
  if (IsFieldEncrypted(Buffer(), db->FullRecordSize(), f, db->GetInfo())) return;
  // A right-button press opens the image menu; the field is marked changed only when the menu
  // reports a change.
  if (what == 0 && event->button() == Qt::RightButton) {
    if (ExecImageMenu(main_, this, image->mapToGlobal(event->position().toPoint()), image)) db->MarkFieldChanged(f);
    return;
  }
  // A what of 2 is ignored once the right-button case is done. Other values draw, with what 0
  // passed as a press and imagePen_ kept between calls.
  if (what == 2) return;
  if (ImageMouse(image, event, what == 0, &imagePen_)) db->MarkFieldChanged(f);
}

void TFormLoadForm::FollowItemField(int f) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  // No null checks here: ActionHost::FollowField calls this only when there is a buffer.
  const int type = db->GetInfo().fields[f].type;
  if (type == kFieldExternal) {
    StoreControlValues();
    // The controls are reloaded only when a value was chosen.
    if (SelectExternalValue(f, nullptr, db, recordIndex_, buffer)) LoadControlValues();
  } else if (type == kFieldLink || type == kFieldLinked || type == kFieldDbPopup || type == kFieldRelationship) {
    StoreControlValues();
    FollowField(FollowFrom(-1, -1, 1), f);
  }
}

void TFormLoadForm::JumpToFormInOtherDatabase(const FormItem& item, const FormItemAction& action) {
  StoreControlValues();
  const int f = item.dataField;
  // An out-of-range field gets type -1, which routes the action to the item's other database by
  // name.
  const int type = f >= 0 && f < kFieldCount ? Database()->GetInfo().fields[f].type : -1;
  const FollowContext context = FollowFrom(action.recordMode, action.actionTarget, 0);
  if (type == kFieldLink || type == kFieldLinked || type == kFieldDbPopup || type == kFieldRelationship)
    FollowField(context, f);
  else
    JumpToOtherDatabase(context, FromCp1252Bounded(item.otherDatabase, kCaptionTextSize));
}

void TFormLoadForm::ClearItemField(int f, bool usable) {
  // Every field is cleared and each one is reported changed, so every dependent control is
  // refreshed.
  if (f == -1) {
    for (int j = 0; j < kFieldCount; ++j) {
      ClearFieldValue(j);
      FieldValueChanged(j);
    }
  } else if (usable) {
    ClearFieldValue(f);
    FieldValueChanged(f);
  }
}

void TFormLoadForm::CaptionToValue(const FormItem& item, bool append, bool writable) {
  const int f = item.dataField;
  const QString caption = FromCp1252Bounded(item.captionText, kCaptionTextSize);
  // A field of -1 works on the focused text entry instead of a field.
  if (f == -1) {
    QPlainTextEdit* entry = FocusedTextEntry();
    if (!entry || entry->isReadOnly()) return;
    if (!append) {
      entry->setPlainText(caption);
    } else {
      // Appending goes through the clipboard: the caption replaces its contents, is inserted at
      // the cursor and stays on the clipboard afterwards.
      main_.Services().clipboard->SetText(caption);
      entry->insertPlainText(main_.Services().clipboard->Text());
    }
    return;
  }
  if (!writable || readOnly_ || !Database()) return;
  // Nothing is reported changed when CaptionToFieldByAction stores nothing.
  if (!CaptionToFieldByAction(*Database(), Buffer(), f, ToCp1252(caption), append)) return;
  FieldValueChanged(f);
}

void TFormLoadForm::EditItemText(int f, int code) {
  QPlainTextEdit* entry = nullptr;
  if (f == -1) {
    entry = FocusedTextEntry();
  } else {
    // The first plain-text control on the active page showing field f is used; none found means
    // nothing happens.
    for (QWidget* control : ActivePage()) {
      auto* candidate = qobject_cast<QPlainTextEdit*>(control);
      const FormItem* shown = candidate ? ItemOfId(candidate->property("tag").toInt()) : nullptr;
      if (shown && shown->dataField == f) {
        entry = candidate;
        break;
      }
    }
  }
  if (!entry) return;
  // Code 32 selects all. 29 and 30 put the selection on the clipboard, 29 then removes it from a
  // writable entry, and any other code pastes.
  if (code == 32) {
    entry->selectAll();
    return;
  }
  QTextCursor cursor = entry->textCursor();
  // QTextCursor marks line breaks in selectedText with U+2029, so they become newlines before
  // going to the clipboard.
  const QString selected = cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  if (code == 29 || code == 30) {
    if (selected.isEmpty()) return;
    main_.Services().clipboard->SetText(selected);
    if (code == 29 && !entry->isReadOnly()) {
      cursor.removeSelectedText();
      entry->setTextCursor(cursor);
    }
  } else if (!entry->isReadOnly()) {
    // An empty clipboard pastes nothing: the selected text stays (inserting "" would erase it).
    const QString text = main_.Services().clipboard->Text();
    if (!text.isEmpty()) entry->insertPlainText(text);
  }
}

void TFormLoadForm::Backspace(int f, bool writable) {
  if (f == -1) {
    QPlainTextEdit* entry = FocusedTextEntry();
    if (!entry || entry->isReadOnly()) return;
    QString text = entry->toPlainText();
    if (text.isEmpty()) return;
    // The last character of the whole text is removed, not the one before the cursor, which is
    // then moved to the end.
    text.chop(1);
    entry->setPlainText(text);
    entry->moveCursor(QTextCursor::End);
    return;
  }
  if (!writable || readOnly_) return;
  const std::optional<WritableField> field = PlainField(Database(), Buffer(), f);
  if (!field) return;
  auto [db, buffer, offset, def] = *field;
  const int type = def.type;
  if (type == kFieldText || type == kFieldFloat || type == kFieldNote || type == kFieldDbPopup) {
    // Text-like fields lose their last stored byte; an empty value stays as it is and is not
    // reported changed.
    std::string text = BufferSlotText(buffer + offset, FieldDataLength(f, *db));
    if (text.empty()) return;
    text.pop_back();
    StoreGivenValue(db->GetInfo(), f, GivenValue::EditedText(text), buffer);
  } else if (type == kFieldInteger) {
    // Examples: 42 becomes "4" and stores 4; 7 leaves "" and -5 leaves "-", both stored as 0.
    std::string text = std::to_string(static_cast<int32_t>(DecodeLE32(buffer + offset)));
    text.pop_back();
    // The last digit taken off; "-" or nothing left is no value (0).
    if (text.empty() || text == "-") text = "0";
    StoreNumberText(*db, f, text, buffer);
  } else {
    // Other field types are untouched and not reported changed.
    return;
  }
  FieldValueChanged(f);
}

}  // namespace corvalin
