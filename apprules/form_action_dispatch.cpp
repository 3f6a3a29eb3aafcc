#include "form_action_dispatch.h"

#include "forms_file.h"
#include "pdb_format.h"

namespace corvalin {

namespace {

using Run = void (*)(ItemActionHost&, const FormItem&, const FormItemAction&);

struct ActionEntry {
  bool endsOnDesktop;
  bool endsOnHandheld;
  Run run;
};

// The item's field when it has one (0-99); -1 otherwise.
int FieldOf(const FormItem& item) { return item.dataField >= 0 && item.dataField < kFieldCount ? item.dataField : -1; }

void Nothing(ItemActionHost&, const FormItem&, const FormItemAction&) {}

void StepRecord(ItemActionHost& host, const FormItem&, const FormItemAction& action) {
  host.StepRecord(static_cast<FormActionCode>(action.actionCode));
}

void EditText(ItemActionHost& host, const FormItem& item, const FormItemAction& action) {
  host.EditText(item, static_cast<FormActionCode>(action.actionCode));
}

// Indexed by the action code.
const ActionEntry kActions[kFormActionCount] = {
    /* 0 Do Nothing */ {false, false, Nothing},
    /* 1 Jump to Form */
    {true, true, [](ItemActionHost& h, const FormItem&, const FormItemAction& a) { h.JumpToForm(a.actionTarget); }},
    /* 2 Return to Form */ {true, true, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.ReturnToForm(); }},
    /* 3 Create Record */ {false, false, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.CreateRecord(); }},
    /* 4 Delete Record */ {true, true, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.DeleteRecord(); }},
    /* 5 Go to First Record */ {true, true, StepRecord},
    /* 6 Go to Last Record */ {true, true, StepRecord},
    /* 7 Go to Previous Record */ {true, true, StepRecord},
    /* 8 Go to Next Record */ {true, true, StepRecord},
    /* 9 Follow Link/Relationship/External */
    {true, true,
     [](ItemActionHost& h, const FormItem& i, const FormItemAction&) {
       if (FieldOf(i) >= 0) h.FollowField(FieldOf(i));
     }},
    /* 10 Clear */ {false, false, [](ItemActionHost& h, const FormItem& i, const FormItemAction&) { h.ClearValue(i); }},
    /* 11 Set Value to Caption */
    {false, false, [](ItemActionHost& h, const FormItem& i, const FormItemAction&) { h.CaptionToValue(i, false); }},
    /* 12 Append Caption to Value */
    {false, false, [](ItemActionHost& h, const FormItem& i, const FormItemAction&) { h.CaptionToValue(i, true); }},
    /* 13 Save and Close */ {false, false, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.SaveAndClose(); }},
    /* 14 Go to Details */ {false, false, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.ShowDetails(); }},
    /* 15 Print Record */ {true, false, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.PrintRecord(); }},
    /* 16 Export Record */ {true, false, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.ExportRecord(); }},
    /* 17 Beam Record */ {false, false, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.BeamRecord(); }},
    /* 18 Copy Record to New */
    {false, false, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.CopyRecordToNew(); }},
    /* 19 Copy Record to.. */
    {true, false, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.CopyRecordToDatabase(false); }},
    /* 20 Move Record to.. */
    {true, false, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.CopyRecordToDatabase(true); }},
    /* 21 Select Date */
    {false, false,
     [](ItemActionHost& h, const FormItem& i, const FormItemAction&) {
       if (FieldOf(i) >= 0) h.SelectDateOrTime(FieldOf(i), true);
     }},
    /* 22 Select Time */
    {false, false,
     [](ItemActionHost& h, const FormItem& i, const FormItemAction&) {
       if (FieldOf(i) >= 0) h.SelectDateOrTime(FieldOf(i), false);
     }},
    /* 23 Increment Value */ {false, false, [](ItemActionHost& h, const FormItem& i, const FormItemAction&) { h.StepValue(i, 1); }},
    /* 24 Decrement Value */ {false, false, [](ItemActionHost& h, const FormItem& i, const FormItemAction&) { h.StepValue(i, -1); }},
    /* 25 Jump to Form in other DB */
    {true, true,
     [](ItemActionHost& h, const FormItem& i, const FormItemAction& a) { h.JumpToFormInOtherDatabase(i, a); }},
    /* 26 Cancel */ {true, false, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.CancelForm(); }},
    /* 27 Edit Popup List */
    {false, false,
     [](ItemActionHost& h, const FormItem& i, const FormItemAction&) {
       if (FieldOf(i) >= 0) h.EditPopupList(FieldOf(i));
     }},
    /* 28 Show Popup List */ {false, false, [](ItemActionHost& h, const FormItem& i, const FormItemAction&) { h.ShowPopupList(i); }},
    /* 29 Cut */ {false, false, EditText},
    /* 30 Copy */ {false, false, EditText},
    /* 31 Paste */ {false, false, EditText},
    /* 32 Select All */ {false, false, EditText},
    /* 33 Copy Record Text to Clipboard */
    {true, false, [](ItemActionHost& h, const FormItem&, const FormItemAction&) { h.CopyRecordText(); }},
    /* 34 Backspace */ {false, false, [](ItemActionHost& h, const FormItem& i, const FormItemAction&) { h.Backspace(i); }},
    /* 35 Set Focus to Control */
    {false, false, [](ItemActionHost& h, const FormItem&, const FormItemAction& a) { h.SetFocusToControl(a.actionTarget); }},
};

}  // namespace

bool FormActionEndsPair(int code, FormActionProgram program) {
  if (code < 0 || code >= kFormActionCount) return false;
  return program == FormActionProgram::kDesktop ? kActions[code].endsOnDesktop : kActions[code].endsOnHandheld;
}

bool RunFormItemAction(ItemActionHost& host, const FormItem& item, const FormItemAction& action, FormActionProgram program) {
  if (!host.ActionsAllowed()) return true;
  const int code = action.actionCode;
  if (code >= kFormActionCount) return false;
  kActions[code].run(host, item, action);
  return FormActionEndsPair(code, program);
}

void RunFormItemActions(ItemActionHost& host, const FormItem& item, FormActionProgram program) {
  const FormItem copy = item;
  if (RunFormItemAction(host, copy, copy.action1, program)) return;
  RunFormItemAction(host, copy, copy.action2, program);
}

}  // namespace corvalin
