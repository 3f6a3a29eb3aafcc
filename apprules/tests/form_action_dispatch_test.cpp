// The action table both form windows run their items through, against a scripted window: for every
// action code, what it asks of the window and whether the item's second action then runs, on the desktop
// and on the handheld; the codes that need a field, codes beyond the table, and a window that closes or
// refuses actions while the run goes on.
#include "form_action_dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forms_file.h"

using namespace corvalin;

namespace {

// Logs each call as "Name arguments"; the second action of every case is Set Focus to Control 77.
class ScriptedWindow : public ItemActionHost {
 public:
  std::vector<std::string> calls;
  bool allowed = true;
  // Run after each call: a window that closes (or edits the item) while an action runs.
  std::function<void(const std::string&)> after;

  bool ActionsAllowed() override { return allowed; }
  void JumpToForm(int formId) override { Log("JumpToForm " + std::to_string(formId)); }
  void ReturnToForm() override { Log("ReturnToForm"); }
  void CreateRecord() override { Log("CreateRecord"); }
  void DeleteRecord() override { Log("DeleteRecord"); }
  void StepRecord(FormActionCode step) override { Log("StepRecord " + std::to_string(step)); }
  void FollowField(int field) override { Log("FollowField " + std::to_string(field)); }
  void ClearValue(const FormItem& item) override { Log("ClearValue " + std::to_string(item.dataField)); }
  void CaptionToValue(const FormItem& item, bool append) override {
    Log(std::string(append ? "AppendCaption " : "SetCaption ") + item.captionText);
  }
  void SaveAndClose() override { Log("SaveAndClose"); }
  void ShowDetails() override { Log("ShowDetails"); }
  void PrintRecord() override { Log("PrintRecord"); }
  void ExportRecord() override { Log("ExportRecord"); }
  void BeamRecord() override { Log("BeamRecord"); }
  void CopyRecordToNew() override { Log("CopyRecordToNew"); }
  void CopyRecordToDatabase(bool move) override { Log(move ? "MoveRecordTo" : "CopyRecordTo"); }
  void SelectDateOrTime(int field, bool date) override {
    Log((date ? "SelectDate " : "SelectTime ") + std::to_string(field));
  }
  void StepValue(const FormItem& item, int step) override {
    Log("StepValue " + std::to_string(item.dataField) + " " + std::to_string(step));
  }
  void JumpToFormInOtherDatabase(const FormItem& item, const FormItemAction& action) override {
    Log("JumpToOtherDb " + std::to_string(item.dataField) + " " + std::to_string(action.actionTarget) + " " +
        std::to_string(action.recordMode));
  }
  void CancelForm() override { Log("Cancel"); }
  void EditPopupList(int field) override { Log("EditPopupList " + std::to_string(field)); }
  void ShowPopupList(const FormItem& item) override { Log("ShowPopupList " + std::to_string(item.dataField)); }
  void EditText(const FormItem& item, FormActionCode command) override {
    Log("EditText " + std::to_string(item.dataField) + " " + std::to_string(command));
  }
  void CopyRecordText() override { Log("CopyRecordText"); }
  void Backspace(const FormItem& item) override { Log("Backspace " + std::to_string(item.dataField)); }
  void SetFocusToControl(int target) override { Log("Focus " + std::to_string(target)); }

 private:
  void Log(const std::string& call) {
    calls.push_back(call);
    if (after) after(call);
  }
};

FormItem Button(int code, int field, int target = 1100, int mode = 3) {
  FormItem item;
  item.itemType = 1;
  item.dataField = static_cast<int16_t>(field);
  item.action1 = {static_cast<uint16_t>(code), static_cast<uint16_t>(target), static_cast<uint16_t>(mode)};
  item.action2 = {kActionSetFocus, 77, 0};
  std::snprintf(item.captionText, sizeof item.captionText, "%s", "42");
  return item;
}

const std::string kSecond = "Focus 77";

struct CodeCase {
  int code;
  int field;
  const char* call;  // what action 1 asks of the window
  bool endsOnDesktop;
  bool endsOnHandheld;
};

// Every code, in code order. The two programs differ on 15, 16, 19, 20, 26 and 33 only.
const CodeCase kCodes[] = {
    {kActionDoNothing, 4, nullptr, false, false},
    {kActionJumpToForm, -1, "JumpToForm 1100", true, true},
    {kActionReturnToForm, -1, "ReturnToForm", true, true},
    {kActionCreateRecord, -1, "CreateRecord", false, false},
    {kActionDeleteRecord, -1, "DeleteRecord", true, true},
    {kActionFirstRecord, -1, "StepRecord 5", true, true},
    {kActionLastRecord, -1, "StepRecord 6", true, true},
    {kActionPreviousRecord, -1, "StepRecord 7", true, true},
    {kActionNextRecord, -1, "StepRecord 8", true, true},
    {kActionFollowLink, 4, "FollowField 4", true, true},
    {kActionClear, -1, "ClearValue -1", false, false},
    {kActionSetValueToCaption, 4, "SetCaption 42", false, false},
    {kActionAppendCaption, 4, "AppendCaption 42", false, false},
    {kActionSaveAndClose, -1, "SaveAndClose", false, false},
    {kActionDetails, -1, "ShowDetails", false, false},
    {kActionPrintRecord, -1, "PrintRecord", true, false},
    {kActionExportRecord, -1, "ExportRecord", true, false},
    {kActionBeamRecord, -1, "BeamRecord", false, false},
    {kActionCopyRecordToNew, -1, "CopyRecordToNew", false, false},
    {kActionCopyRecordTo, -1, "CopyRecordTo", true, false},
    {kActionMoveRecordTo, -1, "MoveRecordTo", true, false},
    {kActionSelectDate, 3, "SelectDate 3", false, false},
    {kActionSelectTime, 99, "SelectTime 99", false, false},
    {kActionIncrement, 2, "StepValue 2 1", false, false},
    {kActionDecrement, 2, "StepValue 2 -1", false, false},
    {kActionJumpToFormInOtherDb, 5, "JumpToOtherDb 5 1100 3", true, true},
    {kActionCancel, -1, "Cancel", true, false},
    {kActionEditPopupList, 0, "EditPopupList 0", false, false},
    {kActionShowPopupList, 6, "ShowPopupList 6", false, false},
    {kActionCut, -1, "EditText -1 29", false, false},
    {kActionCopy, 1, "EditText 1 30", false, false},
    {kActionPaste, 1, "EditText 1 31", false, false},
    {kActionSelectAll, 1, "EditText 1 32", false, false},
    {kActionCopyRecordText, -1, "CopyRecordText", true, false},
    {kActionBackspace, 7, "Backspace 7", false, false},
    {kActionSetFocus, -1, "Focus 1100", false, false},
};

TEST(FormActionDispatchTest, EveryCodeOnBothPrograms) {
  ASSERT_EQ(std::size(kCodes), static_cast<size_t>(kFormActionCount));
  for (const CodeCase& c : kCodes) {
    for (const FormActionProgram program : {FormActionProgram::kDesktop, FormActionProgram::kHandheld}) {
      const bool desktop = program == FormActionProgram::kDesktop;
      SCOPED_TRACE("code " + std::to_string(c.code) + (desktop ? " on the desktop" : " on the handheld"));
      ScriptedWindow window;
      RunFormItemActions(window, Button(c.code, c.field), program);
      std::vector<std::string> expected;
      if (c.call) expected.push_back(c.call);
      if (!(desktop ? c.endsOnDesktop : c.endsOnHandheld)) expected.push_back(kSecond);
      EXPECT_EQ(window.calls, expected);
      EXPECT_EQ(FormActionEndsPair(c.code, program), desktop ? c.endsOnDesktop : c.endsOnHandheld);
    }
  }
}

// Follow, Select Date, Select Time and Edit Popup List need the item's field: without one (or with a
// number past the last field) they ask nothing and the second action runs; Follow still ends the pair.
TEST(FormActionDispatchTest, FieldActionsWithoutAField) {
  const struct {
    int code;
    bool ends;
  } cases[] = {{kActionFollowLink, true}, {kActionSelectDate, false}, {kActionSelectTime, false}, {kActionEditPopupList, false}};
  for (const auto& c : cases) {
    for (const int field : {-1, 100, 300}) {
      SCOPED_TRACE("code " + std::to_string(c.code) + " field " + std::to_string(field));
      for (const FormActionProgram program : {FormActionProgram::kDesktop, FormActionProgram::kHandheld}) {
        ScriptedWindow window;
        RunFormItemActions(window, Button(c.code, field), program);
        EXPECT_EQ(window.calls, c.ends ? std::vector<std::string>{} : std::vector<std::string>{kSecond});
      }
    }
  }
}

// Codes beyond 35 (a damaged or newer forms file) do nothing and leave the second action to run.
TEST(FormActionDispatchTest, CodesBeyondTheTableDoNothing) {
  for (const int code : {36, 99, 0xFFFF}) {
    ScriptedWindow window;
    RunFormItemActions(window, Button(code, 4), FormActionProgram::kDesktop);
    EXPECT_EQ(window.calls, std::vector<std::string>{kSecond});
    EXPECT_FALSE(FormActionEndsPair(code, FormActionProgram::kHandheld));
  }
}

// A window that runs no action runs neither; one that closes during action 1 does not run action 2, even
// where the action lets it (the handheld's Save and Close, Cancel, and a move that took the record away):
// a closed form must not save, delete or change the record after the user left it.
TEST(FormActionDispatchTest, AWindowThatStopsRunsNoSecondAction) {
  ScriptedWindow refusing;
  refusing.allowed = false;
  RunFormItemActions(refusing, Button(kActionClear, 4), FormActionProgram::kHandheld);
  EXPECT_TRUE(refusing.calls.empty());

  for (const int code : {kActionSaveAndClose, kActionCancel, kActionMoveRecordTo}) {
    SCOPED_TRACE("code " + std::to_string(code));
    ScriptedWindow closing;
    closing.after = [&closing](const std::string&) { closing.allowed = false; };
    FormItem item = Button(code, -1);
    item.action2 = {kActionSaveAndClose, 0, 0};
    RunFormItemActions(closing, item, FormActionProgram::kHandheld);
    EXPECT_EQ(closing.calls.size(), 1u);
  }
}

// The run works on a copy of the item: an action that reloads the form (and so the item it came from)
// does not change what the second action does.
TEST(FormActionDispatchTest, TheSecondActionIsTheOneTheItemHadWhenClicked) {
  FormItem item = Button(kActionIncrement, 2);
  ScriptedWindow window;
  window.after = [&item](const std::string&) {
    item.action2 = {kActionDeleteRecord, 0, 0};
    item.dataField = 9;
  };
  RunFormItemActions(window, item, FormActionProgram::kDesktop);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"StepValue 2 1", kSecond}));
}

}  // namespace
