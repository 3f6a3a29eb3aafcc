// The form item actions of the handheld form view: the dispatch of an item's command, the device's work
// for the 36 actions (run through the shared action table, form_action_dispatch.h, which says when the
// first of an item's two actions ends the pair),
// the record moves, new, copy and delete, the field value operations, and the jumps into other
// databases through the database slots. Everything the form view owns is reached through
// FormActionHost; form_view_actions.h puts the runner into the form view.
#pragma once

#include <cstdint>

#include "form_action_host.h"
#include "form_action_rules.h"
#include "given_values.h"
#include "form_items.h"
#include "handheld_app.h"

namespace corvalin::handheld {

class HandheldApp;

class FormActionRunner {
 public:
  FormActionRunner(HandheldApp& app, FormActionHost& host) : app_(app), host_(host) {}

  // OnItemCommand: a Popup shows its popup list, a CheckBox marks its field changed, a Button, Tab or
  // Picture Button runs its actions; other items do nothing.
  void OnItemCommand(const FormItem& item);
  // OnFormItemAction: action1, then action2 unless the first ended the pair or closed the form view.
  void OnFormItemAction(const FormItem& item);
  // One action; true when it ends the pair (or the form view runs no action).
  bool RunAction(const FormItem& item, const FormItemAction& action);

  // Record operations (also the form view's menu).
  void CreateRecordInForm();
  void NewRecordFromMenu();
  void CopyFormRecordToNew();
  void DeleteRecordFromForm() { DeleteRecord(true); }
  void DeleteRecordFromMenu() { DeleteRecord(false); }
  void UpdateRecordStepButtons();
  void ShowRecordDetails();

  // Jumps into other databases (action 9 on Link and Linked fields, action 25) and the way back.
  void FollowLinkField(int field);
  void FollowLinkedField(int field);
  // True while the current slot was entered by Jump to Form in other DB: the form view's Done (its
  // SaveAndCloseForm, after storing the record) then calls ReturnToParentDatabase instead of ending.
  bool EnteredByJump() const;
  // Closes the other database and shows the parent's record in the form it came from (the parent's
  // start form, or the form noted in its return entry). False when the database could not be closed.
  bool ReturnToParentDatabase();

  // Field operations on the record buffer.
  void ShowFieldPopupList(const FormItem& item);
  void ClearFieldValue(int field);
  void StepFieldValue(int field, bool up, int amount);
  void RunExternalFieldAction(int field);

 private:
  // The runner's side of the shared action table (form_action_dispatch.h).
  class ActionHost;
  // 1 next, -1 previous, 0 first, 2 last.
  void StepRecord(int how);
  void DeleteRecord(bool fromAction);
  void SetOrAppendCaption(const FormItem& item, bool append);
  void PickDateOrTime(int field, bool date);
  bool FieldOfItem(const FormItem& item, int* field);
  // Action 9 on DB Popup and Relationship fields, and the DB Popup item's popup: the record editor's
  // follows from the form view.
  void FollowFromEditor(int field, int kind);
  void JumpToFormInOtherDb(const FormItem& item, const FormItemAction& action);
  void OpenRecordAfterJump(const FormItem& item, const FormItemAction& action, int leftFieldType);
  // Stores a value into field j of the buffer; false without a buffer.
  // Field `field`'s value through the engine's door (StoreGivenValue): false, nothing stored, when refused.
  bool Store(int field, const GivenValue& value);
  void AfterValueChange(int field);
  HandheldApp& app_;
  FormActionHost& host_;
  bool actionsEnabled_ = true;
};

}  // namespace corvalin::handheld
