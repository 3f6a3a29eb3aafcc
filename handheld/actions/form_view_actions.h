// The form item actions in the form view: FormViewActions is the form view's FormItemActions (item
// commands, the menu commands the view leaves to the actions, the return on Done after a jump into
// another database). It runs them through FormActionRunner with the form view itself as the host.
#pragma once

#include "form_item_actions.h"
#include "form_view.h"

namespace corvalin::handheld {

class FormViewActions : public FormItemActions {
 public:
  explicit FormViewActions(FormViewDialog& view);

  void OnItemCommand(FormViewDialog& view, int item) override;
  // "Popup" 40011 (the focused item's popup list), "Delete Record" 40004, "Record Details" 40010,
  // "Export Record" 40023.
  bool OnMenuCommand(FormViewDialog& view, int command) override;
  bool ReturnToParent(FormViewDialog& view) override;


 private:
  FormActionRunner runner_;
};

}  // namespace corvalin::handheld
