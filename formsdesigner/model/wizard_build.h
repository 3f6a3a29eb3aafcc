// The build of the form creation wizard, without windows: from the chosen fields, their order and the
// options of the last page it lays out one row of items per field, page after page, and adds the new
// forms to the forms data file ("Edit Record Screen": one form per page; "Tabbed Pages": the pages joined
// by a row of tabs when they do not fit on one). The wizard's pages are thin dialogs over it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace corvalin {

class FormPDB;
struct DbInfoRecord;
struct FormItem;
struct FormRecord;

namespace designer {

constexpr int kWizardFieldCount = 100;

// The fields of a run: the order in which fields are laid out (-1 an empty slot) and which are selected.
struct WizardFields {
  std::array<int, kWizardFieldCount> order{};
  std::array<uint8_t, kWizardFieldCount> selected{};
  // Order j = j, nothing selected (the start of a choice by hand).
  static WizardFields ByHand();
  // From view v of the layout: its field order, and the fields whose view entry has its second flag set.
  static WizardFields FromView(const DbInfoRecord& info, int view);
};

enum WizardStyle { kEditRecordScreen = 0, kTabbedPages = 1 };

struct WizardOptions {
  int style = kTabbedPages;
  int width = 0;   // form units
  int height = 0;  // as typed; 0 when empty
  uint8_t colour[3] = {233, 233, 233};
  std::array<bool, 4> buttons{true, true, true, true};  // OK, Cancel, Details, New
  std::string nameBase;                                 // Windows-1252 bytes
  std::string titleBase;
  std::string tabBase = "Tab";
  bool AnyButton() const { return buttons[0] || buttons[1] || buttons[2] || buttons[3]; }
};

// The longest base texts whose generated names ("<base> <n>") still fit their fields, with up to
// `pages` pages.
int LongestNameBase(int pages);   // 29 minus the width of " <pages>"
int LongestTitleBase(int pages);  // 127 minus the same

// The height of a field's row: 0 for Not Used and codes above 18; Image 100 when the room is 101-115, 116
// from 117, else 0; Note 38; every other code 14.
int FieldItemHeight(int fieldType, int room);

// An item a build adds: its rectangle, type (FormItem::itemType), field (-1 none), caption source and
// text, style choice and the active flag of a tab.
struct NewFormItem {
  int left = 0, top = 0, width = 0, height = 0;
  int itemType = 0;
  int field = -1;
  int captionSource = 0;
  const char* caption = "";
  int styleChoice = 0;
  int active = 0;
};

// Appends one item to a form (nothing, and -1, when it holds 100 items): the new item's index.
int AddFormItem(FormRecord& form, const NewFormItem& item);

// What a build made.
struct WizardResult {
  int firstForm = -1;   // index of the first form made
  int lastForm = -1;    // index of the last form made
  int formToOpen = -1;  // the last (edit style) or first (tabbed) form
  int formsMade = 0;
  int formsDropped = 0;  // pages not added: the forms file is full
  int itemsDropped = 0;  // items not added: their form holds 100 already
  int pages = 0;
  int tabWidth = 0;  // 0 without a tab row
};

// Whether every selected row fits on an empty page of these options. When not, *minimumHeight is the
// smallest form height with which it does (0 when none up to 9999 does).
bool WizardRowsFit(const WizardFields& fields, const WizardOptions& options, const DbInfoRecord& info,
                   int* minimumHeight);

// Builds the forms (see WizardRowsFit: options whose rows do not fit make nothing and give pages 0).
WizardResult BuildWizardForms(FormPDB& forms, const WizardFields& fields, const WizardOptions& options,
                              const DbInfoRecord& info);

}  // namespace designer
}  // namespace corvalin
