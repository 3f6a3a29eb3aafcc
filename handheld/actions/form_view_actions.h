// The form item actions in the form view: FormViewActions is the form view's FormItemActions (item
// commands, the menu commands the view leaves to the actions, the return on Done after a jump into
// another database) and, for the action runner, the FormActionHost over the view.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "form_actions.h"
#include "form_view.h"

namespace corvalin::handheld {

class FormViewActions : public FormItemActions, public FormActionHost {
 public:
  explicit FormViewActions(FormViewDialog& view);
  ~FormViewActions() override;

  // FormItemActions.
  void OnItemCommand(FormViewDialog& view, int item) override;
  // "Popup" 40011 (the focused item's popup list), "Delete Record" 40004, "Record Details" 40010,
  // "Export Record" 40023.
  bool OnMenuCommand(FormViewDialog& view, int command) override;
  bool ReturnToParent(FormViewDialog& view) override;

  FormActionRunner& Runner() { return runner_; }

  // FormActionHost.
  CorvalinPDB* Database() override;
  uint8_t* RecordBuffer() override;
  int32_t CurrentRecord() override;
  void SetCurrentRecord(int32_t record) override;
  bool EditingNewRecord() override;
  void SetEditingNewRecord(bool editing) override;
  void SetRecordAlreadySaved(bool saved) override;
  void SetRequestedFormId(int formId) override;
  void SetSlotFilterDirty() override;
  int CurrentFormId() override;
  void SetCurrentFormId(int formId) override;
  int PreviousFormId() override;
  void SetPreviousFormId(int formId) override;
  void JumpToForm(int formId) override;
  void ShowStartForm() override;
  std::vector<FormItem> ShownItems() override;
  void SetItemVisible(uint16_t itemId, bool visible) override;
  bool ItemAcceptsField(const FormItem& item, int field) override;
  bool SetFocusToItem(uint16_t itemId) override;
  void SetFocusedText(const std::string& text) override;
  void PasteIntoFocused(const std::string& text) override;
  bool EditLastTextEntry(int actionCode) override;
  void StoreItemValues() override;
  void StoreAndSaveRecord() override;
  void SaveFormRecord() override;
  void SwitchControlSet() override;
  void LoadCurrentRecord() override;
  void LoadItemValues() override;
  void RefreshFieldControls(int field) override;
  void RecalculateIfOperand(int field) override;
  void SaveAndCloseForm() override;
  void CloseWithoutSaving() override;
  void EndFormView(int result) override;
  TimerTarget* Window() override { return &view_; }
  int ShowRecordDetailsDialog() override;
  int RunFieldPopupDialog(int field) override;
  int RunChooseDateDialog(int dateMode, int* a, int* b, int* c) override;
  int ShowPopupChooserMenu(int field, bool offerNoValue, bool offerEditList, RecordKey* key,
                           std::string* text) override;
  bool LoadFormsFileOfCurrentDatabase() override;
  bool ShowFormById(int formId) override;

 private:
  FormViewDialog& view_;
  FormActionRunner runner_;
  // The text entry that had the focus last (the target of Cut, Copy, Paste and Select All).
  QPointer<QWidget> lastTextEntry_;
  QMetaObject::Connection focusWatch_;
};

// The dialogs of the record editor that the actions open from the form view: the popup chooser menu of
// a field (0 an item chosen with its key and text, -1 cancelled, -2 "No Value", -3 "Edit Popup List"),
// the record details (dialog 130) and the Field Popup dialog (123): their results. Until the record
// editor puts its own in, the chooser offers nothing (-1) and the two dialogs end at once (2).
struct FormActionDialogs {
  std::function<int(FormViewDialog&, int field, bool offerNoValue, bool offerEditList, RecordKey* key,
                    std::string* text)>
      popupChooser;
  std::function<int(FormViewDialog&)> recordDetails;
  std::function<int(FormViewDialog&, int field)> fieldPopup;
};
void SetFormActionDialogs(FormActionDialogs dialogs);

// Makes every form view the program opens run its items' actions through FormViewActions.
void InstallFormItemActions();

}  // namespace corvalin::handheld
