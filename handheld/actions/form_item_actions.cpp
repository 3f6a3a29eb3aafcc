// The form item actions.
#include "form_item_actions.h"

#include <cstring>
#include <string>
#include <vector>

#include "beam_screens.h"
#include "bytes.h"
#include "copy_records.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "database_slots.h"
#include "dates.h"
#include "db_info.h"
#include "encryption.h"
#include "external_fields.h"
#include "filters.h"
#include "form_action_dispatch.h"
#include "form_view_rules.h"
#include "given_values.h"
#include "identity.h"
#include "links.h"
#include "pdb_format.h"
#include "record_image.h"
#include "record_list.h"
#include "security.h"
#include "text_export.h"
#include "type_change.h"
#include "engine_context.h"

namespace corvalin::handheld {

namespace {

// The text room of an Integer value being appended to (its edit's text buffer).
constexpr size_t kIntegerTextRoom = 12;

// The record screen a field is followed from, as the form view is one.
class FormFollowSource : public LinkFollowSource {
 public:
  // Holds only the host, so the follow code reaches the form view's database, record buffer and
  // save through it. The source is built on the stack for one follow and must not outlive the
  // host.
  explicit FormFollowSource(FormActionHost& host) : host_(host) {}
  CorvalinPDB* Database() override { return host_.Database(); }
  const uint8_t* RecordBuffer() override { return host_.RecordBuffer(); }
  // Writes the form's record with SaveFormRecord. The callers that follow a field have already
  // stored the item values (StoreAndSaveRecord or StoreItemValues) before building the source.
  void SaveRecord() override { host_.SaveFormRecord(); }

 private:
  FormActionHost& host_;
};

// The value slot of field j in a full-size buffer; null when the buffer has none.
uint8_t* Slot(CorvalinPDB& db, uint8_t* buffer, int field, int* length) {
  // A null buffer gives null before the offset lookup reads it. The full record size bounds the
  // lookup, and a negative offset means the field has no slot in this buffer.
  if (!buffer) return nullptr;
  const int at = FieldOffsetAndLength(field, buffer, db.FullRecordSize(), length);
  return at < 0 ? nullptr : buffer + at;
}

// Reads the first 4 bytes of the slot as a little-endian 32-bit value. A missing slot, or one
// shorter than 4 bytes, reads as 0, so appending "7" to such a field builds "07".
int32_t IntegerValue(CorvalinPDB& db, uint8_t* buffer, int field) {
  int length = 0;
  const uint8_t* value = Slot(db, buffer, field, &length);
  return value && length >= 4 ? static_cast<int32_t>(DecodeLE32(value)) : 0;
}

// The text stops at the first zero byte within the slot's length. A slot without a zero byte gives
// all `length` bytes; a missing or empty slot gives "".
std::string TextValue(CorvalinPDB& db, uint8_t* buffer, int field) {
  int length = 0;
  const uint8_t* value = Slot(db, buffer, field, &length);
  if (!value || length <= 0) return {};
  return std::string(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), static_cast<size_t>(length)));
}

// `text` after `current`, cut to the room left (`room` bytes with the terminator); nothing when only the
// terminator's byte is left.
bool AppendWithinRoom(const std::string& current, const std::string& text, size_t room, std::string* out) {
  // Example: room 12 and current "123" (3 bytes) give 3 + 1 < 12, so at most 12 - 1 - 3 = 8 bytes
  // of `text` follow. An 11-byte current gives 11 + 1 >= 12, returns false, and the caller stores
  // nothing.
  if (room == 0 || current.size() + 1 >= room) return false;
  *out = current + text.substr(0, room - 1 - current.size());
  return true;
}

// These are the types SetOrAppendCaption accepts besides Integer. Float and DB Popup count here
// too, though ShowFieldPopupList treats both differently.
bool IsTextLike(int type) { return type == kFieldText || type == kFieldFloat || type == kFieldNote || type == kFieldDbPopup; }

}  // namespace

// ---- Dispatch ----

// The form view's side of the shared action table: each action's work on the device.
class FormActionRunner::ActionHost final : public ItemActionHost {
 public:
  // Built on the stack for one dispatch, in OnFormItemAction or RunAction. It lives only while one
  // item's actions run.
  explicit ActionHost(FormActionRunner& runner) : r_(runner), host_(runner.host_) {}

  // A closed form view (Save and Close, Cancel, a deletion, a move) runs nothing more.
  bool ActionsAllowed() override { return r_.actionsEnabled_ && host_.Database() && !host_.FormViewEnded(); }
  // The record is stored before the form changes, so the values edited on this form are kept. The
  // previous id is set before the current one changes, so ReturnToForm can come back here.
  void JumpToForm(int formId) override {
    host_.StoreAndSaveRecord();
    host_.SetPreviousFormId(host_.CurrentFormId());
    host_.SetCurrentFormId(formId);
    host_.JumpToForm(formId);
  }
  // Swaps current and previous. Example: current 3, previous 1 shows form 1 and leaves previous 3,
  // so a second Return goes back to form 3.
  void ReturnToForm() override {
    host_.StoreAndSaveRecord();
    const int previous = host_.PreviousFormId();
    host_.SetPreviousFormId(host_.CurrentFormId());
    host_.SetCurrentFormId(previous);
    host_.JumpToForm(previous);
  }
  // The store happens here before CreateRecordInForm checks the access level, so the record is
  // saved even when adding records is refused.
  void CreateRecord() override {
    host_.StoreAndSaveRecord();
    r_.CreateRecordInForm();
  }
  // Runs without storing first, because the record is either deleted or, when new, dropped by
  // CloseWithoutSaving.
  void DeleteRecord() override { r_.DeleteRecordFromForm(); }
  // Maps the step code to StepRecord's `how`: First gives 0, Last gives 2, Previous gives -1, and
  // any other code gives 1 (next).
  void StepRecord(FormActionCode step) override {
    r_.StepRecord(step == kActionFirstRecord ? 0 : step == kActionLastRecord ? 2 : step == kActionPreviousRecord ? -1 : 1);
  }
  // `j` indexes the field table directly. Link, Linked, DB Popup and Relationship store the record
  // first, since a follow may close the form view. External stores inside RunExternalFieldAction.
  // Any other type does nothing.
  void FollowField(int j) override {
    switch (Db().GetInfo().fields[j].type) {
      case kFieldLink: host_.StoreAndSaveRecord(); r_.FollowLinkField(j); break;
      case kFieldLinked: host_.StoreAndSaveRecord(); r_.FollowLinkedField(j); break;
      case kFieldDbPopup: host_.StoreAndSaveRecord(); r_.FollowFromEditor(j, static_cast<int>(FollowKind::kDbPopup)); break;
      case kFieldRelationship:
        host_.StoreAndSaveRecord();
        r_.FollowFromEditor(j, static_cast<int>(FollowKind::kRelationship));
        break;
      case kFieldExternal: r_.RunExternalFieldAction(j); break;
      default: break;
    }
  }
  // A data field of -1 clears every field from 0 to kFieldCount - 1, each one marked and
  // refreshed. Otherwise only a field that FieldOfItem accepts is cleared; an unaccepted one
  // changes nothing.
  void ClearValue(const FormItem& item) override {
    int field = -1;
    if (item.dataField == -1) {
      for (int j = 0; j < kFieldCount; ++j) ClearAndRefresh(j);
    } else if (r_.FieldOfItem(item, &field)) {
      ClearAndRefresh(field);
    }
  }
  void CaptionToValue(const FormItem& item, bool append) override { r_.SetOrAppendCaption(item, append); }
  void SaveAndClose() override { host_.SaveAndCloseForm(); }
  void ShowDetails() override { r_.ShowRecordDetails(); }
  // The record is saved and leaves new-record editing before PrintRecords runs.
  void PrintRecord() override {
    host_.SaveFormRecord();
    host_.SetEditingNewRecord(false);
    PrintRecords(r_.app_, false);
  }
  // Both the item values and the form record are written before the export reads the database.
  void ExportRecord() override {
    host_.StoreAndSaveRecord();
    host_.SaveFormRecord();
    host_.SetEditingNewRecord(false);
    // The inactivity close of the Save As dialog closes the form view as well.
    if (ExportRecordsToFile(r_.app_, host_.Window(), false) == 10) host_.EndFormView(10);
  }
  void BeamRecord() override {
    // Only a stored record is beamed: the record in work is stored first.
    host_.StoreAndSaveRecord();
    host_.SetEditingNewRecord(false);
    BeamRecords(r_.app_, 0);
  }
  // The access check comes before any store, so a refusal writes nothing. CopyFormRecordToNew
  // stores the copy and ends new-record editing; the view is then put back into new-record editing
  // and shows its start form.
  void CopyRecordToNew() override {
    if (CheckAccessLevel(&Db(), kOpAddRecords, 1) != 1) return;
    host_.StoreAndSaveRecord();
    r_.CopyFormRecordToNew();
    host_.SetEditingNewRecord(true);
    host_.SwitchControlSet();
    host_.ShowStartForm();
  }
  // Only a stored record (0 to count - 1) is copied; -1 or a new record copies nothing. The count
  // taken before the copy tells whether a move removed the record. A plain copy that returns 1
  // marks the slot's filter dirty.
  void CopyRecordToDatabase(bool move) override {
    CorvalinPDB* db = host_.Database();
    host_.StoreAndSaveRecord();
    host_.SetEditingNewRecord(false);
    const int32_t record = host_.CurrentRecord();
    if (record < 0 || static_cast<uint32_t>(record) >= db->GetRecordCount()) return;
    const uint32_t before = db->GetRecordCount();
    const int same = CopyRecordsToDatabase(r_.app_, host_.Window(), move, static_cast<uint32_t>(record), db);
    if (!move && same == 1) host_.SetSlotFilterDirty();
    // The record moved away: the form must not write its buffer over the record that took its place.
    if (move && db->GetRecordCount() < before) {
      host_.SetRecordAlreadySaved(true);
      host_.CloseWithoutSaving();
    }
  }
  // A date pick acts only on a Date field and a time pick only on a Time field; any other type
  // ignores the action.
  void SelectDateOrTime(int field, bool date) override {
    if (Db().GetInfo().fields[field].type == (date ? kFieldDate : kFieldTime)) r_.PickDateOrTime(field, date);
  }
  // Steps by exactly 1 in the direction of `step`'s sign. A step of 0 counts as down, because
  // `step > 0` is false and the amount becomes -1.
  void StepValue(const FormItem& item, int step) override {
    int field = -1;
    if (!r_.FieldOfItem(item, &field)) return;
    r_.StepFieldValue(field, step > 0, 1);
    r_.AfterValueChange(field);
  }
  void JumpToFormInOtherDatabase(const FormItem& item, const FormItemAction& action) override {
    r_.JumpToFormInOtherDb(item, action);
  }
  void CancelForm() override { host_.CloseWithoutSaving(); }
  // Only an access result of 0 refuses here, whereas CopyRecordToNew requires exactly 1. The
  // record is saved after the dialog closes.
  void EditPopupList(int field) override {
    if (CheckAccessLevel(&Db(), kOpEditPopups, 1) == 0) return;
    host_.RunFieldPopupDialog(field);
    host_.SaveFormRecord();
  }
  void ShowPopupList(const FormItem& item) override { r_.ShowFieldPopupList(item); }
  // The item is not used; only the command reaches the last text entry.
  void EditText(const FormItem&, FormActionCode command) override { host_.EditLastTextEntry(command); }
  // Writes the item values into the buffer, saves the record and ends new-record editing. No text
  // is copied by this code.
  void CopyRecordText() override {
    host_.StoreItemValues();
    host_.SaveFormRecord();
    host_.SetEditingNewRecord(false);
  }
  // Backspace does nothing on the device.
  void SetFocusToControl(int target) override {
    // A target that is no longer on the form: nothing happens.
    host_.SetFocusToItem(static_cast<uint16_t>(target));
  }

 private:
  // Dereferences the host's database. Used by the actions that read its field table or check
  // access.
  CorvalinPDB& Db() { return *host_.Database(); }
  // Clearing alone changes only the buffer. AfterValueChange then marks the field, recalculates
  // the fields that use it and refreshes its controls.
  void ClearAndRefresh(int field) {
    r_.ClearFieldValue(field);
    r_.AfterValueChange(field);
  }

  FormActionRunner& r_;
  FormActionHost& host_;
};

// A CheckBox marks its field changed only when the field is in 0 to kFieldCount - 1 and a database
// is open. Its value is not written to the buffer here.
void FormActionRunner::OnItemCommand(const FormItem& item) {
  switch (item.itemType) {
    case kItemPopup: ShowFieldPopupList(item); break;
    case kItemCheckBox:
      if (item.dataField >= 0 && item.dataField < kFieldCount && host_.Database())
        host_.Database()->MarkFieldChanged(item.dataField);
      break;
    case kItemButton:
    case kItemTab:
    case kItemPictureButton: OnFormItemAction(item); break;
    default: break;
  }
}

// RunFormItemActions runs the item's pair through a fresh ActionHost.
void FormActionRunner::OnFormItemAction(const FormItem& item) {
  ActionHost actions(*this);
  RunFormItemActions(actions, item, FormActionProgram::kHandheld);
}

// Refuses an out-of-range field, a missing database, or a field the host says the item does not
// accept. On false `*field` is left untouched, so the callers' -1 stays.
bool FormActionRunner::FieldOfItem(const FormItem& item, int* field) {
  if (item.dataField < 0 || item.dataField >= kFieldCount || !host_.Database()) return false;
  if (!host_.ItemAcceptsField(item, item.dataField)) return false;
  *field = item.dataField;
  return true;
}

bool FormActionRunner::RunAction(const FormItem& item, const FormItemAction& action) {
  ActionHost actions(*this);
  return RunFormItemAction(actions, item, action, FormActionProgram::kHandheld);
}

// ---- Records ----

void FormActionRunner::StepRecord(int how) {
  CorvalinPDB* db = host_.Database();
  // Stepping needs the edit-records access; a result of 0 refuses.
  if (!db || CheckAccessLevel(db, kOpEditRecords, 1) == 0) return;
  // The record being left is stored and saved, and the filter table is rebuilt, so the step sees
  // the current filter including this record's new values.
  host_.StoreAndSaveRecord();
  host_.SaveFormRecord();
  db->CreateFilterTable();
  // Turns `how` back into an action code: 0 is first, 2 is last, a negative value is previous, and
  // any other value (1, or even 5) is next.
  const int code = how == 0   ? kActionFirstRecord
                   : how == 2 ? kActionLastRecord
                   : how < 0  ? kActionPreviousRecord
                              : kActionNextRecord;
  const int32_t found = FilterRecordOfStep(*db, host_.CurrentRecord(), code);
  // No record in that direction: the view stays put and only the step buttons are brought up to
  // date.
  if (found < 0) {
    UpdateRecordStepButtons();
    return;
  }
  host_.SetCurrentRecord(found);
  host_.SetEditingNewRecord(false);
  host_.SwitchControlSet();
  host_.LoadCurrentRecord();
  host_.ShowStartForm();
}

// Each shown item with a nonzero record step is shown or hidden. Previous items follow whether the
// filter has a record before the current one; every other step item follows whether one comes
// after it.
void FormActionRunner::UpdateRecordStepButtons() {
  CorvalinPDB* db = host_.Database();
  if (!db) return;
  const bool previous = FilterHasRecordBeside(*db, host_.CurrentRecord(), true);
  const bool next = FilterHasRecordBeside(*db, host_.CurrentRecord(), false);
  for (const FormItem& item : host_.ShownItems()) {
    if (const int step = ItemRecordStep(item))
      host_.SetItemVisible(item.itemId, step == kActionPreviousRecord ? previous : next);
  }
}

// The current record is stored and saved before the buffer is reloaded as the new record
// kNewRecordNumber.
void FormActionRunner::CreateRecordInForm() {
  CorvalinPDB* db = host_.Database();
  if (!db || CheckAccessLevel(db, kOpAddRecords, 1) == 0) return;
  host_.StoreAndSaveRecord();
  host_.SaveFormRecord();
  host_.SetEditingNewRecord(true);
  host_.SetCurrentRecord(kNewRecordNumber);
  host_.SwitchControlSet();
  host_.LoadCurrentRecord();
  host_.ShowStartForm();
}

// Unlike CreateRecordInForm, this saves nothing, keeps the control set and start form, and loads
// the new record's values straight into the controls.
void FormActionRunner::NewRecordFromMenu() {
  CorvalinPDB* db = host_.Database();
  if (!db || CheckAccessLevel(db, kOpAddRecords, 1) == 0) return;
  host_.SetEditingNewRecord(true);
  host_.SetCurrentRecord(kNewRecordNumber);
  host_.LoadCurrentRecord();
  host_.LoadItemValues();
}

// Needs both a database and a buffer; without either nothing changes.
void FormActionRunner::CopyFormRecordToNew() {
  CorvalinPDB* db = host_.Database();
  uint8_t* buffer = host_.RecordBuffer();
  if (!db || !buffer) return;
  // The copy takes the values of the record copied whole, also those longer than the buffer holds (a
  // Text past its length, a Note past the buffer's room): the stored record is what it is written from.
  std::vector<uint8_t> source;
  const int32_t copiedFrom = host_.CurrentRecord();
  uint32_t copiedSize = 0;
  // A negative or new record has no stored image, so `source` stays empty. The image is copied
  // into `source` before the current record number changes.
  const uint8_t* copied = copiedFrom >= 0 && copiedFrom != kNewRecordNumber
                              ? db->GetRecordImage(static_cast<uint32_t>(copiedFrom), &copiedSize)
                              : nullptr;
  if (copied) source.assign(copied, copied + copiedSize);
  host_.SetEditingNewRecord(true);
  host_.SetCurrentRecord(kNewRecordNumber);
  // The buffer keeps the record's values; the copy is a record of its own (a new header) with the
  // automatic values of a new record, which the store completes (its serial, Unique and Link numbers,
  // dates and times of the change, calculations, enciphering on record close).
  db->ApplyRecordDefaults(1, db, buffer, WindowLinkFilter(*db), 0, kNewRecordNumber, app_.State().CurrentSlot,
                          &app_.State().Links.pick);
  // The copy marks the database when it is stored (SaveFormRecordCopy appends it).
  host_.SaveFormRecordCopy(source);
  host_.SetEditingNewRecord(false);
  // After SaveFormRecordCopy the current record is the copy's number. Only a stored number leads
  // to the recalculation.
  const int32_t copy = host_.CurrentRecord();
  if (copy >= 0 && copy != kNewRecordNumber)
    db->RecalculateAfterChange(kNewRecordNumber, static_cast<uint32_t>(copy));
  host_.LoadCurrentRecord();
}

void FormActionRunner::DeleteRecord(bool fromAction) {
  CorvalinPDB* db = host_.Database();
  if (!db) return;
  // A record not yet stored is discarded by closing without saving; nothing is asked.
  if (host_.EditingNewRecord()) {
    host_.CloseWithoutSaving();
    return;
  }
  (void)fromAction;  // the box's owner and icon differ; the question is the same
  // Keeps ActionsAllowed false while the question boxes are up. It is set back at the end on every
  // path after this point, refusals included.
  actionsEnabled_ = false;
  int32_t record = host_.CurrentRecord();
  const bool stored = record >= 0 && static_cast<uint32_t>(record) < db->GetRecordCount();
  // The question names the record as the record list shows it; a record not stored is not asked about.
  if (stored && app_.AskBeforeDestroying("Confirm Delete", DeleteRecordQuestion(*db, static_cast<uint32_t>(record))) &&
      CheckAccessLevel(db, kOpDeleteRecords, 1) != 0) {
    if (HasLinkField(*db) &&
        app_.AskBeforeDestroying("QUESTION", "Would you like to delete the linked records also? (Y/N)")) {
      // Records before this one may go through a link back into this database.
      const int32_t moved = DeleteLinkedRecordsCascade(static_cast<uint32_t>(record), db);
      // A cascade that returns a number replaces `record` with it; a negative return keeps the old
      // number.
      if (moved >= 0) record = moved;
    }
    db->DeleteRecord(static_cast<uint32_t>(record), 0);
    // Passes record - 1 and record, for example 4 and 5 when record 5 is deleted, and 0 and 0 for
    // record 0.
    db->RecalculateAfterChange(record > 0 ? static_cast<uint32_t>(record - 1) : 0u, static_cast<uint32_t>(record));
    db->CreateFilterTable();
    // The record is marked saved before the close, so the close does not write the buffer over the
    // record that now holds this number.
    host_.SetRecordAlreadySaved(true);
    host_.CloseWithoutSaving();
  }
  actionsEnabled_ = true;
}

void FormActionRunner::ShowRecordDetails() {
  // Only a result of 10 stores the record and ends the form view with 10; any other result leaves
  // the view open.
  if (host_.ShowRecordDetailsDialog() == 10) {
    host_.StoreAndSaveRecord();
    host_.EndFormView(10);
  }
}

// ---- Field values ----

bool FormActionRunner::Store(int field, const GivenValue& value) {
  CorvalinPDB* db = host_.Database();
  uint8_t* buffer = host_.RecordBuffer();
  if (!db || !buffer) return false;
  // The decimal separator is a comma when the engine's settings ask for one, otherwise a point.
  // Without a database or buffer this returns false.
  return !StoreGivenValue(db->GetInfo(), field, value, buffer, Engine().settings.decimalComma ? ',' : '.').Refused();
}

void FormActionRunner::AfterValueChange(int field) {
  // Requires an open database. The order is mark the field, recalculate the fields that use it,
  // then redraw its controls.
  host_.Database()->MarkFieldChanged(field);
  host_.RecalculateIfOperand(field);
  host_.RefreshFieldControls(field);
}

void FormActionRunner::ClearFieldValue(int field) {
  if (CorvalinPDB* db = host_.Database()) ClearFieldByAction(*db, host_.RecordBuffer(), field);
}

void FormActionRunner::StepFieldValue(int field, bool up, int amount) {
  // A downward step negates the amount, so `up` false with amount 1 steps by -1.
  if (CorvalinPDB* db = host_.Database()) StepFieldByAction(*db, host_.RecordBuffer(), field, up ? amount : -amount);
}

void FormActionRunner::SetOrAppendCaption(const FormItem& item, bool append) {
  // The caption runs to the first zero byte, or fills the whole array when it has none.
  const std::string caption(item.captionText, strnlen(item.captionText, sizeof item.captionText));
  // A data field of -1 sends the caption to the focused control, pasted in or replacing its text.
  if (item.dataField == -1) {
    if (append)
      host_.PasteIntoFocused(caption);
    else
      host_.SetFocusedText(caption);
    return;
  }
  int field = -1;
  if (!FieldOfItem(item, &field)) return;
  CorvalinPDB* db = host_.Database();
  const int type = db->GetInfo().fields[field].type;
  if (type != kFieldInteger && !IsTextLike(type)) return;
  // The item values are stored first, so the caption lands on the record as currently edited. If
  // CaptionToFieldByAction refuses, those values stay stored but nothing is saved.
  host_.StoreItemValues();
  if (!CaptionToFieldByAction(*db, host_.RecordBuffer(), field, caption, append)) return;
  db->MarkFieldChanged(field);
  host_.RecalculateIfOperand(field);
  // After a change the record is saved, the filter rebuilt and the record reloaded onto the start
  // form.
  host_.SaveFormRecord();
  db->CreateFilterTable();
  host_.SwitchControlSet();
  host_.LoadCurrentRecord();
  host_.ShowStartForm();
  host_.RefreshFieldControls(field);
}

void FormActionRunner::PickDateOrTime(int field, bool date) {
  CorvalinPDB* db = host_.Database();
  uint8_t* buffer = host_.RecordBuffer();
  if (!db || !buffer) return;
  int length = 0;
  const uint8_t* slot = Slot(*db, buffer, field, &length);
  uint8_t stored[4] = {};
  // A missing or short slot reads as four zero bytes.
  if (slot && length >= 4) std::memcpy(stored, slot, 4);
  int a = 0, b = 0, c = 0;
  if (date)
    DateFromField(stored, &a, &b, &c);
  else
    TimeFromField(stored, &a, &b, &c);
  // A dialog result of 0 cancels and leaves the field unchanged.
  if (host_.RunChooseDateDialog(date ? 1 : 0, &a, &b, &c) == 0) return;
  // By the engine's rule of a date or a time; 1 January 1904 and the hour 255 are no value, and a value
  // the field cannot keep leaves it as it was.
  GivenValue given = GivenValue::None();
  if (date && !(a == 1 && b == 1 && c == 1904)) given = GivenValue::Date(c, a, b);
  if (!date && a != 255) given = GivenValue::Time(a, b, c);
  const StoredForm form = StoredFormOf(db->GetInfo(), field, given);
  if (form.Refused()) return;
  // The field is marked changed only when its stored form is 4 bytes and differs, so picking the
  // value it already holds marks nothing.
  if (form.bytes.size() == 4 && std::memcmp(form.bytes.data(), stored, 4) != 0) db->MarkFieldChanged(field);
  Store(field, given);
  host_.StoreAndSaveRecord();
  // The items that show the field (the button's own caption among them) show the new value at once.
  host_.RefreshFieldControls(field);
}

// Chooser results: -1 does nothing, -3 edits the list when access allows, -2 on a Popup stores the
// empty key, and 0 means `text` was chosen. A Popup stores its key for any other result; other
// types act only on 0.
void FormActionRunner::ShowFieldPopupList(const FormItem& item) {
  int field = -1;
  if (!FieldOfItem(item, &field)) return;
  CorvalinPDB* db = host_.Database();
  const FieldDefinition& def = db->GetInfo().fields[field];
  const int type = def.type;
  if (type == kFieldDbPopup) {
    host_.StoreItemValues();
    FollowFromEditor(field, static_cast<int>(FollowKind::kDbPopup));
    return;
  }
  if (type != kFieldInteger && type != kFieldPopup && type != kFieldText && type != kFieldFloat && type != kFieldNote)
    return;
  RecordKey key;
  std::string text;
  const int chosen = host_.ShowPopupChooserMenu(field, type == kFieldPopup, true, &key, &text);
  if (chosen == -1) return;
  if (chosen == -3) {
    if (CheckAccessLevel(db, kOpEditPopups, 1) != 0) host_.RunFieldPopupDialog(field);
    return;
  }
  uint8_t* buffer = host_.RecordBuffer();
  if (!buffer) return;
  if (type == kFieldPopup) {
    if (chosen == -2) CorvalinPDB::SetEmptyRecordKey(&key);
    Store(field, GivenValue::ListItem(key));
  } else if (chosen == 0 && type == kFieldInteger) {
    std::string value = text;
    if (def.appendPopups &&
        !AppendWithinRoom(std::to_string(IntegerValue(*db, buffer, field)), text, kIntegerTextRoom, &value))
      return;
    // The engine's rule of a given value: an item that is no whole number of 32 bits changes nothing.
    const StoredForm form = StoredFormOf(db->GetInfo(), field, GivenValue::Text(value), '.');
    if (form.Refused()) return;
    Store(field, GivenValue::Whole(form.whole));
  } else if (chosen == 0) {
    // The text is cut to room - 1 bytes. Example: room 20 keeps 19 bytes, and room 0 keeps none.
    const size_t room = static_cast<size_t>(FieldDataLength(field, *db));
    std::string value = text.substr(0, room > 0 ? room - 1 : 0);
    if (def.appendPopups && !AppendWithinRoom(TextValue(*db, buffer, field), text, room, &value)) return;
    if (type == kFieldFloat) {
      // A Float takes the item's number in its field's form; an item that is none changes nothing.
      const StoredForm form =
          StoredFormOf(db->GetInfo(), field, GivenValue::Text(value), Engine().settings.decimalComma ? ',' : '.');
      if (form.Refused()) return;
      value = form.text;
    }
    if (!Store(field, GivenValue::EditedText(value))) return;
  } else {
    return;
  }
  // The Integer and text branches return before this line when the engine refuses. The Popup
  // branch reaches it whatever Store returns.
  AfterValueChange(field);
}

void FormActionRunner::RunExternalFieldAction(int field) {
  CorvalinPDB* db = host_.Database();
  // The record is stored before the chooser runs. A result above 0 means a value went into the
  // buffer, so the controls reload and redraw.
  host_.StoreAndSaveRecord();
  uint8_t* buffer = host_.RecordBuffer();
  if (!db || !buffer) return;
  if (SelectExternalValue(field, db, db, host_.CurrentRecord(), buffer) > 0) {
    host_.LoadItemValues();
    host_.RecalculateIfOperand(field);
    host_.RefreshFieldControls(field);
  }
}

// ---- Other databases ----

void FormActionRunner::FollowLinkField(int field) {
  FormFollowSource source(host_);
  const int pushed = FollowFieldIntoSlot(app_, source, field, FollowKind::kLink, -1);
  // A result of 1 means another database slot was entered. The record is marked saved and the form
  // closes without writing it again. A result of 0 only ends new-record editing; any other result
  // changes nothing.
  if (pushed == 1) {
    host_.SetRecordAlreadySaved(true);
    host_.SetCurrentRecord(-1);
    host_.SaveAndCloseForm();
  } else if (pushed == 0) {
    host_.SetEditingNewRecord(false);
  }
}

void FormActionRunner::FollowLinkedField(int field) {
  FormFollowSource source(host_);
  // Unlike the Link and editor follows, which pass -1, this passes the current form id. Only the
  // Link follow also sets the current record to -1.
  const int pushed = FollowFieldIntoSlot(app_, source, field, FollowKind::kLinked, host_.CurrentFormId());
  if (pushed == 1) {
    host_.SetRecordAlreadySaved(true);
    host_.SaveAndCloseForm();
  } else if (pushed == 0) {
    host_.SetEditingNewRecord(false);
  }
}

void FormActionRunner::FollowFromEditor(int field, int kind) {
  FormFollowSource source(host_);
  const int pushed = FollowFieldIntoSlot(app_, source, field, static_cast<FollowKind>(kind), -1);
  if (pushed == 1) {
    host_.SetRecordAlreadySaved(true);
    host_.SaveAndCloseForm();
  } else if (pushed == 0) {
    host_.SetEditingNewRecord(false);
  }
}

void FormActionRunner::JumpToFormInOtherDb(const FormItem& item, const FormItemAction& action) {
  CorvalinPDB* db = host_.Database();
  // The field is the item's data field, as the desktop and the designer read this action.
  const int j = item.dataField;
  // The type is -1 when the data field is out of range. Unique and Heading fields jump nowhere.
  const int type = j >= 0 && j < kFieldCount ? db->GetInfo().fields[j].type : -1;
  if (type == kFieldUnique || type == kFieldHeading) return;
  int pushed = -1;
  // Link, Relationship and DB Popup follow the field, and only when action1 has a code. Every
  // other type pushes the database named by the item, after the record is saved.
  if (type == kFieldLink || type == kFieldRelationship || type == kFieldDbPopup) {
    if (item.action1.actionCode == 0) return;
    host_.StoreAndSaveRecord();
    FormFollowSource source(host_);
    const FollowKind kind = type == kFieldLink           ? FollowKind::kLink
                            : type == kFieldRelationship ? FollowKind::kRelationship
                                                         : FollowKind::kDbPopup;
    pushed = FollowFieldIntoSlot(app_, source, j, kind, host_.CurrentFormId(), true);
  } else {
    host_.StoreAndSaveRecord();
    host_.SaveFormRecord();
    pushed = PushOtherDatabaseByName(app_, std::string(item.otherDatabase, strnlen(item.otherDatabase, sizeof item.otherDatabase)),
                                     host_.CurrentFormId());
  }
  if (pushed == 0) host_.SetEditingNewRecord(false);
  if (pushed != 1) return;
  host_.SetRecordAlreadySaved(true);
  host_.SetCurrentRecord(-1);
  OpenRecordAfterJump(item, action, type);
}

void FormActionRunner::OpenRecordAfterJump(const FormItem&, const FormItemAction& action, int leftFieldType) {
  // The saved mark of the record left behind is cleared, since the record now shown belongs to the
  // other database.
  host_.SetRecordAlreadySaved(false);
  if (!host_.LoadFormsFileOfCurrentDatabase()) {
    host_.SaveAndCloseForm();  // returns to the parent at once
    return;
  }
  // A field type of kFieldNotUsed, or above External, stops here with the other database's forms
  // loaded.
  if (leftFieldType == kFieldNotUsed || leftFieldType > kFieldExternal) return;
  CorvalinPDB* db = host_.Database();
  const uint32_t n = app_.CurrentFilterTable() ? app_.CurrentFilterTable()->Count() : 0;
  // The first and last records of the filter (not record numbers 0 and n - 1).
  auto first = [&] {
    host_.SetCurrentRecord(FirstInFilter(*db));
    host_.SetEditingNewRecord(false);
  };
  auto last = [&] {
    host_.SetCurrentRecord(LastInFilter(*db));
    host_.SetEditingNewRecord(false);
  };
  auto fresh = [&] { host_.SetEditingNewRecord(true); host_.SetCurrentRecord(kNewRecordNumber); };
  // Record modes: 0 shows the first filtered record and 1 the last, closing when the filter is
  // empty. 2 starts a new record. 3 and 4 show the first or last record, or start a new one when
  // the filter is empty. Any other mode does nothing more.
  switch (action.recordMode) {
    case 0:
    case 1:
      if (n == 0) {
        host_.SaveAndCloseForm();
        return;
      }
      action.recordMode == 0 ? first() : last();
      break;
    case 2: fresh(); break;
    case 3: n == 0 ? fresh() : first(); break;
    case 4: n == 0 ? fresh() : last(); break;
    default: return;
  }
  host_.SwitchControlSet();
  host_.LoadCurrentRecord();
  // If the target form cannot be shown, the view closes.
  if (host_.ShowFormById(action.actionTarget)) UpdateRecordStepButtons();
  else host_.SaveAndCloseForm();
}

bool FormActionRunner::EnteredByJump() const {
  const AppState& state = app_.State();
  // Slot 0 is never entered by a jump. Slot 2, for example, reads the return entry
  // SlotReturnStack[1].
  return state.CurrentSlot > 0 && state.SlotReturnStack[state.CurrentSlot - 1].returnOnDone;
}

bool FormActionRunner::ReturnToParentDatabase() {
  int formId = -1;
  // The free function closes the database and gives the form to return to. The parent's current
  // record is then taken from the app state.
  if (!corvalin::handheld::ReturnToParentDatabase(app_, &formId)) return false;
  host_.SetRequestedFormId(formId);
  host_.SetCurrentRecord(app_.State().CurrentRecord);
  host_.SetEditingNewRecord(false);
  host_.SwitchControlSet();
  host_.LoadCurrentRecord();
  // Still returns true when the parent's forms file fails to load; only the start form is then not
  // shown.
  if (host_.LoadFormsFileOfCurrentDatabase()) host_.ShowStartForm();
  return true;
}

}  // namespace corvalin::handheld
