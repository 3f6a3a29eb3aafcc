// The form item actions in the form view.
#include "form_view_actions.h"

namespace corvalin::handheld {

FormViewActions::FormViewActions(FormViewDialog& view) : runner_(view.App(), view) {}

void FormViewActions::OnItemCommand(FormViewDialog& view, int item) {
  const FormRecord* form = view.CurrentForm();
  if (!form || item < 0 || item >= form->itemCount || !view.ActionsEnabled()) return;
  const FormItem copy = form->items[item];  // the form may change under the actions
  runner_.OnItemCommand(copy);
}

bool FormViewActions::OnMenuCommand(FormViewDialog& view, int command) {
  switch (command) {
    case 40004: runner_.DeleteRecordFromMenu(); return true;
    case 40010: runner_.ShowRecordDetails(); return true;
    case 40023: {
      FormItem exportItem;
      exportItem.action1.actionCode = kActionExportRecord;
      runner_.RunAction(exportItem, exportItem.action1);
      return true;
    }
    case 40011: {
      const int item = view.FocusedItem();
      const FormRecord* form = view.CurrentForm();
      if (form && item >= 0 && item < form->itemCount) runner_.ShowFieldPopupList(form->items[item]);
      return true;
    }
    default: return false;
  }
}

bool FormViewActions::ReturnToParent(FormViewDialog&) {
  if (!runner_.EnteredByJump()) return false;
  // Not closed (a failed save): the form stays on this database's record.
  runner_.ReturnToParentDatabase();
  return true;
}

}  // namespace corvalin::handheld
