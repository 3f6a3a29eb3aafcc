// What the form item actions need of the form view that runs them. The form view implements
// FormActionHost; FormActionRunner (form_item_actions.h, in the actions library above the form view)
// carries the 36 actions (their table in form_action_dispatch.h) out through it. Every operation that
// touches the form's controls, its forms file or its dialogs lies behind this interface, so the actions
// run headless in tests against a double.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "form_action_rules.h"
#include "pdb_format.h"

// The forms file names a member `slots`, which Qt's keyword macro would rewrite.
#pragma push_macro("slots")
#undef slots
#include "forms_file.h"
#pragma pop_macro("slots")

namespace corvalin {
class CorvalinPDB;
}

namespace corvalin::handheld {

class TimerTarget;

// The record number of a record being entered (not yet stored).
constexpr int32_t kNewRecordNumber = 65000;

class FormActionHost {
 public:
  virtual ~FormActionHost() = default;

  // ---- Record and database in work ----
  // The database of the current slot; its layout is its own record 0.
  virtual CorvalinPDB* Database() = 0;
  // The full-size buffer of the record in work (FullRecordSize bytes); null when none.
  virtual uint8_t* RecordBuffer() = 0;
  // AppState's CurrentRecord (65,000 while a new record is entered) and the form view's
  // EditingNewRecord flag.
  virtual int32_t CurrentRecord() = 0;
  virtual void SetCurrentRecord(int32_t record) = 0;
  virtual bool EditingNewRecord() = 0;
  virtual void SetEditingNewRecord(bool editing) = 0;
  // RecordAlreadySaved: the next SaveAndCloseForm stores nothing.
  virtual void SetRecordAlreadySaved(bool saved) = 0;
  // RequestedFormId: the form ShowStartForm shows next (-1 none).
  virtual void SetRequestedFormId(int formId) = 0;
  // SlotFilterDirty of the current slot: the record list rebuilds its filter table when it shows again.
  virtual void SetSlotFilterDirty() = 0;

  // ---- Forms ----
  virtual int CurrentFormId() = 0;
  virtual void SetCurrentFormId(int formId) = 0;
  virtual int PreviousFormId() = 0;
  virtual void SetPreviousFormId(int formId) = 0;
  // JumpToForm: shows the form with that id (a form id that no form has leaves the shown form).
  virtual void JumpToForm(int formId) = 0;
  // ShowStartForm: the start form of the mode (new or edit record); RequestedFormId when one is set.
  virtual void ShowStartForm() = 0;
  // The items of the form shown (in item order).
  virtual std::vector<FormItem> ShownItems() = 0;
  // Shows or hides the control of an item of the shown form.
  virtual void SetItemVisible(uint16_t itemId, bool visible) = 0;
  // Whether an item of this type shows field j's value (the item type accepts the field type).
  virtual bool ItemAcceptsField(const FormItem& item, int field) = 0;
  // Focus: the control of item `itemId` in the active control set gets the focus; false (nothing
  // happens) when the form has no such control.
  virtual bool SetFocusToItem(uint16_t itemId) = 0;
  // The focused window's text replaced by `text` (action 11 without a field), or `text` pasted into it
  // through the clipboard (action 12 without a field).
  virtual void SetFocusedText(const std::string& text) = 0;
  virtual void PasteIntoFocused(const std::string& text) = 0;
  // Text entry editing for actions 29-32 (cut, copy, paste, select all) on the text entry that had the
  // focus before the item was activated; false when there is none.
  virtual bool EditLastTextEntry(int actionCode) = 0;

  // ---- Controls and record ----
  // StoreItemValues: the controls' values into the record buffer.
  virtual void StoreItemValues() = 0;
  // StoreAndSaveRecord: StoreItemValues, the record written, the filter table rebuilt.
  virtual void StoreAndSaveRecord() = 0;
  // SaveFormRecord: the record buffer written as CurrentRecord (a new record appended, CurrentRecord
  // then its number).
  virtual void SaveFormRecord() = 0;
  // SaveFormRecord for a copy to a new record: `source` is the stored image of the record copied, whose
  // values the copy keeps whole where the buffer holds them as read (a Text past its length, a Note past
  // the buffer's room).
  virtual void SaveFormRecordCopy(const std::vector<uint8_t>& source) = 0;
  // SwitchControlSet, LoadCurrentRecord (CurrentRecord into the buffer; 65,000: an empty record with its
  // automatic values), LoadItemValues (the buffer into the controls of the shown form).
  virtual void SwitchControlSet() = 0;
  virtual void LoadCurrentRecord() = 0;
  virtual void LoadItemValues() = 0;
  // RefreshFieldControls: the controls showing field j read the buffer again.
  virtual void RefreshFieldControls(int field) = 0;
  // RecalculateIfOperand: the Calculated fields that use field j are computed again into the buffer.
  virtual void RecalculateIfOperand(int field) = 0;

  // ---- Closing the form view ----
  // SaveAndCloseForm (ends with 1; returns to the parent database after a Jump to Form in other DB),
  // CloseWithoutSaving (ends with 2), EndFormView (ends with `result`, e.g. 10).
  virtual void SaveAndCloseForm() = 0;
  virtual void CloseWithoutSaving() = 0;
  virtual void EndFormView(int result) = 0;
  // True once the form view has ended (any of the three above, or its own close): no action runs then.
  virtual bool FormViewEnded() { return false; }

  // ---- Dialogs the form view runs ----
  // The window that owns the action's dialogs (timer 10).
  virtual TimerTarget* Window() = 0;
  // Dialog 130, the record details: its result.
  virtual int ShowRecordDetailsDialog() = 0;
  // Dialog 123, the Field Popup dialog on CurrentField = field: its result.
  virtual int RunFieldPopupDialog(int field) = 0;
  // Dialog 157, Choose Date (dateMode 1) or time (0) on a, b, c = month, day, year or hour, minute,
  // second: its result (0 cancelled), the values changed in place.
  virtual int RunChooseDateDialog(int dateMode, int* a, int* b, int* c) = 0;
  // The popup chooser menu of field j: 0 an item chosen (key and text), -1 cancelled, -2 "No Value",
  // -3 "Edit Popup List".
  virtual int ShowPopupChooserMenu(int field, bool offerNoValue, bool offerEditList, RecordKey* key,
                                   std::string* text) = 0;

  // ---- Other databases ----
  // LoadFormsFileOfDatabase for the current database: true when it has a forms data file (it becomes
  // the current forms file).
  virtual bool LoadFormsFileOfCurrentDatabase() = 0;
  // ShowFormById in the current forms file: true when a form has that id.
  virtual bool ShowFormById(int formId) = 0;
};

}  // namespace corvalin::handheld
