// The form item actions in the form view.
#include "form_view_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "choose_date_dialog.h"
#include "database_slots.h"
#include "form_geometry.h"

namespace corvalin::handheld {

namespace {

FormActionDialogs& Dialogs() {
  static FormActionDialogs dialogs;
  return dialogs;
}

bool IsTextEntry(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

}  // namespace

void SetFormActionDialogs(FormActionDialogs dialogs) { Dialogs() = std::move(dialogs); }

void InstallFormItemActions() {
  SetFormItemActionsFactory([](FormViewDialog& view) -> std::unique_ptr<FormItemActions> {
    return std::make_unique<FormViewActions>(view);
  });
}

FormViewActions::FormViewActions(FormViewDialog& view) : view_(view), runner_(view.App(), *this) {
  focusWatch_ = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget*, QWidget* now) {
    if (now && IsTextEntry(now) && view_.isAncestorOf(now)) lastTextEntry_ = now;
  });
}

FormViewActions::~FormViewActions() { QObject::disconnect(focusWatch_); }

// ---- FormItemActions ----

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

// ---- FormActionHost ----

CorvalinPDB* FormViewActions::Database() { return view_.Database(); }
uint8_t* FormViewActions::RecordBuffer() { return view_.Buffer(); }
int32_t FormViewActions::CurrentRecord() { return view_.App().State().CurrentRecord; }
void FormViewActions::SetCurrentRecord(int32_t record) { view_.App().State().CurrentRecord = record; }
bool FormViewActions::EditingNewRecord() { return view_.App().State().EditingNewRecord != 0; }
void FormViewActions::SetEditingNewRecord(bool editing) { view_.App().State().EditingNewRecord = editing ? 1 : 0; }
void FormViewActions::SetRecordAlreadySaved(bool saved) { view_.App().State().RecordAlreadySaved = saved ? 1 : 0; }
void FormViewActions::SetRequestedFormId(int formId) { view_.App().State().RequestedFormId = formId; }
void FormViewActions::SetSlotFilterDirty() {
  AppState& state = view_.App().State();
  state.SlotFilterDirty[state.CurrentSlot] = 1;
}
int FormViewActions::CurrentFormId() { return view_.CurrentFormId(); }
void FormViewActions::SetCurrentFormId(int formId) { view_.SetCurrentFormId(formId); }
int FormViewActions::PreviousFormId() { return view_.PreviousFormId(); }
void FormViewActions::SetPreviousFormId(int formId) { view_.SetPreviousFormId(formId); }
void FormViewActions::JumpToForm(int formId) { view_.JumpToForm(formId); }
void FormViewActions::ShowStartForm() { view_.ShowStartForm(); }

std::vector<FormItem> FormViewActions::ShownItems() {
  std::vector<FormItem> items;
  if (const FormRecord* form = view_.CurrentForm())
    items.assign(form->items, form->items + std::min<int>(form->itemCount, kMaxFormItems));
  return items;
}

void FormViewActions::SetItemVisible(uint16_t itemId, bool visible) {
  if (QWidget* control = view_.FindItemControl(static_cast<uint16_t>(itemId + kControlIdBase)))
    control->setVisible(visible);
}

bool FormViewActions::ItemAcceptsField(const FormItem& item, int field) {
  CorvalinPDB* db = Database();
  return db && field >= 0 && field < kFieldCount && ItemAcceptsFieldType(item.itemType, db->info.fields[field].type);
}

bool FormViewActions::SetFocusToItem(uint16_t itemId) {
  QWidget* control = view_.FindItemControl(static_cast<uint16_t>(itemId + kControlIdBase));
  if (!control) return false;  // a control no longer on the form
  control->setFocus();
  return true;
}

void FormViewActions::SetFocusedText(const std::string& text) {
  QWidget* focus = QApplication::focusWidget();
  const QString value = FromAnsi(text);
  if (auto* line = qobject_cast<QLineEdit*>(focus)) line->setText(value);
  else if (auto* edit = qobject_cast<QTextEdit*>(focus)) edit->setPlainText(value);
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) plain->setPlainText(value);
}

void FormViewActions::PasteIntoFocused(const std::string& text) {
  QApplication::clipboard()->setText(FromAnsi(text));
  QWidget* focus = QApplication::focusWidget();
  if (auto* line = qobject_cast<QLineEdit*>(focus)) line->paste();
  else if (auto* edit = qobject_cast<QTextEdit*>(focus)) edit->paste();
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) plain->paste();
}

bool FormViewActions::EditLastTextEntry(int actionCode) {
  QWidget* target = lastTextEntry_.data();
  if (!target || !view_.isAncestorOf(target)) return false;
  target->setFocus();
  auto run = [actionCode](auto* edit) {
    edit->selectAll();
    switch (actionCode) {
      case kActionCut: edit->cut(); break;
      case kActionCopy: edit->copy(); break;
      case kActionPaste: edit->paste(); break;
      default: break;  // Select All leaves the text selected
    }
  };
  if (auto* line = qobject_cast<QLineEdit*>(target)) {
    run(line);
    if (actionCode == kActionCopy) line->deselect();
  } else if (auto* edit = qobject_cast<QTextEdit*>(target)) {
    run(edit);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
    run(plain);
  }
  return true;
}

void FormViewActions::StoreItemValues() { view_.StoreItemValues(); }
void FormViewActions::StoreAndSaveRecord() { view_.StoreAndSaveRecord(); }
void FormViewActions::SaveFormRecord() { view_.SaveFormRecord(); }
void FormViewActions::SwitchControlSet() { view_.SwitchControlSet(); }
void FormViewActions::LoadCurrentRecord() { view_.LoadCurrentRecord(); }
void FormViewActions::LoadItemValues() { view_.LoadItemValues(); }
void FormViewActions::RefreshFieldControls(int field) { view_.RefreshFieldControls(field); }
void FormViewActions::RecalculateIfOperand(int field) { view_.RecalculateIfOperand(field); }
void FormViewActions::SaveAndCloseForm() { view_.SaveAndCloseForm(); }
void FormViewActions::CloseWithoutSaving() { view_.CloseWithoutSaving(); }
void FormViewActions::EndFormView(int result) { view_.EndDialog(result); }

int FormViewActions::ShowRecordDetailsDialog() {
  return Dialogs().recordDetails ? Dialogs().recordDetails(view_) : 2;
}

int FormViewActions::RunFieldPopupDialog(int field) {
  return Dialogs().fieldPopup ? Dialogs().fieldPopup(view_, field) : 2;
}

int FormViewActions::RunChooseDateDialog(int dateMode, int* a, int* b, int* c) {
  ChooseDateState state;
  state.ChooseDateMode = dateMode;
  if (dateMode == 1) {
    state.ChosenMonth = *a;
    state.ChosenDay = *b;
    state.ChosenYear = *c;
  } else {
    state.ChosenHour = *a;
    state.ChosenMinute = *b;
    state.ChosenSecond = *c;
  }
  const int result = RunChooseDate(view_.App(), &view_, state);
  if (result == 10) {
    view_.EndDialog(10);  // the inactivity close
    return 0;
  }
  if (result != 1) return 0;
  if (dateMode == 1) {
    *a = state.ChosenMonth;
    *b = state.ChosenDay;
    *c = state.ChosenYear;
  } else {
    *a = state.ChosenHour;
    *b = state.ChosenMinute;
    *c = state.ChosenSecond;
  }
  return 1;
}

int FormViewActions::ShowPopupChooserMenu(int field, bool offerNoValue, bool offerEditList, RecordKey* key,
                                          std::string* text) {
  return Dialogs().popupChooser ? Dialogs().popupChooser(view_, field, offerNoValue, offerEditList, key, text) : -1;
}

bool FormViewActions::LoadFormsFileOfCurrentDatabase() { return view_.ReloadFormsFile(); }

bool FormViewActions::ShowFormById(int formId) {
  const int shown = view_.ShowFormWithId(formId);
  view_.App().State().RequestedFormId = -1;
  if (shown) runner_.UpdateRecordStepButtons();
  return shown == 1;
}

}  // namespace corvalin::handheld
