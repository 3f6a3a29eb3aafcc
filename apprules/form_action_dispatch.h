// The one dispatch of a designed form's item actions, for every program that shows forms: the table of
// the 36 action codes (what each asks of the window, and whether it ends the pair so that the item's
// second action does not run) and the run of an item's two actions. The window that shows the form
// implements ItemActionHost: each operation there is one action's work in that window.
#pragma once

#include "form_action_rules.h"

namespace corvalin {

struct FormItem;
struct FormItemAction;

// The programs that run form actions. They end the pair alike except for Print Record, Export Record,
// Copy Record to.., Move Record to.., Cancel and Copy Record Text to Clipboard: the desktop's record
// window stops after these (they hand the record to the main window or close the window), while the
// handheld's form view lets the second action run (its form view stays up for print, export, copy and
// the clipboard; a closed form view runs nothing more, see ItemActionHost::ActionsAllowed).
enum class FormActionProgram { kDesktop, kHandheld };

// What the actions ask of the window that shows the form. Each call is made only for its own codes; the
// field-taking calls get a field 0-99. An action a window does not offer keeps the empty default (the
// desktop has no Details, Beam Record or Backspace here; the handheld form view without its actions
// library offers the record steps, Save and Close and Cancel only).
class ItemActionHost {
 public:
  virtual ~ItemActionHost() = default;

  // False while the window runs no action (no database, closing or closed, a question of an action still
  // open): the run ends before the next action.
  virtual bool ActionsAllowed() = 0;

  // The operations of the action codes, each with its code; an item's field, where one is given, is 0-99.
  virtual void JumpToForm(int /*formId*/) {}                                   // 1
  virtual void ReturnToForm() {}                                               // 2
  virtual void CreateRecord() {}                                               // 3
  virtual void DeleteRecord() {}                                               // 4
  virtual void StepRecord(FormActionCode /*step: the code, 5-8*/) {}           // 5-8
  virtual void FollowField(int /*field*/) {}                                   // 9
  virtual void ClearValue(const FormItem& /*item; no field: every field*/) {}  // 10
  virtual void CaptionToValue(const FormItem& /*item*/, bool /*append*/) {}    // 11, 12
  virtual void SaveAndClose() {}                                               // 13
  virtual void ShowDetails() {}                                                // 14
  virtual void PrintRecord() {}                                                // 15
  virtual void ExportRecord() {}                                               // 16
  virtual void BeamRecord() {}                                                 // 17
  virtual void CopyRecordToNew() {}                                            // 18
  virtual void CopyRecordToDatabase(bool /*move*/) {}                          // 19, 20
  virtual void SelectDateOrTime(int /*field*/, bool /*date*/) {}               // 21, 22
  virtual void StepValue(const FormItem& /*item*/, int /*step: 1 or -1*/) {}   // 23, 24
  virtual void JumpToFormInOtherDatabase(const FormItem& /*item*/, const FormItemAction& /*action*/) {}  // 25
  virtual void CancelForm() {}                                                 // 26
  virtual void EditPopupList(int /*field*/) {}                                 // 27
  virtual void ShowPopupList(const FormItem& /*item*/) {}                      // 28
  virtual void EditText(const FormItem& /*item*/, FormActionCode /*command: 29-32*/) {}  // 29-32
  virtual void CopyRecordText() {}                                             // 33
  virtual void Backspace(const FormItem& /*item*/) {}                          // 34
  virtual void SetFocusToControl(int /*target: the action's target*/) {}       // 35
};

// The number of action codes (0-35); other codes do nothing and let the second action run.
constexpr int kFormActionCount = 36;

// True when the action ends the pair in that program.
bool FormActionEndsPair(int code, FormActionProgram program);

// One action of the item; true when the run ends after it (the action ends the pair, or the window no
// longer runs actions, in which case nothing was done).
bool RunFormItemAction(ItemActionHost& host, const FormItem& item, const FormItemAction& action,
                       FormActionProgram program);

// The item's action 1, then its action 2 unless the first ended the pair or the window stopped running
// actions. The item is copied first: an action may switch forms or reload while the run goes on.
void RunFormItemActions(ItemActionHost& host, const FormItem& item, FormActionProgram program);

}  // namespace corvalin
