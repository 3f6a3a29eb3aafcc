/*
 * Builds a set of forms from a chosen list of database fields. LayoutFor picks a form height and,
 * through Plan, splits the selected fields into pages of rows that fit the usable height, planning
 * again with room for a tab row when the first plan does not give exactly one page.
 * BuildWizardForms makes one FormRecord per page with WizardForm, fills its rows through
 * AddFieldItems and AddFormItem, and stores it in the FormPDB. When tabs are used, each stored
 * form then gets a tab item per page and three frame lines. WizardRowsFit checks the same layout
 * beforehand and can search for the smallest height that works.
 */
#include "wizard_build.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "db_info.h"
#include "forms_file.h"
#include "surface_rules.h"

namespace corvalin {
namespace designer {

namespace {

// Top of the first row on every page; Plan and BuildWizardForms both start here, so planned and
// drawn rows line up.
constexpr int kRowTop = 18;
// Height taken off the form for the button row when any button is shown.
constexpr int kButtonRoom = 20;
// Extra height taken off when the pages need a tab row.
constexpr int kTabRowRoom = 14;
// Top of the tab items and lower end of the side frame lines.
constexpr int kTabTop = 128;
constexpr int kFrameTop = 15;
// Upper bound of the height search in WizardRowsFit.
constexpr int kLargestHeight = 9999;

// Decimal digit count of n, e.g. 123 gives 3; any n below 10, including 0 and negatives, gives 1.
int Digits(int n) {
  int digits = 1;
  while (n >= 10) n /= 10, ++digits;
  return digits;
}

// Out-of-range indexes such as the -1 order entries give type 0, for which FieldItemHeight and
// AddFieldItems both give height 0.
int TypeOf(const DbInfoRecord& info, int field) {
  return field >= 0 && field < kFieldCount ? info.fields[field].type : 0;
}

// A slot is a position in order; it counts only when it maps to a valid field whose selected flag
// is set.
bool Selected(const WizardFields& fields, int slot) {
  const int f = fields.order[static_cast<size_t>(slot)];
  return f >= 0 && f < kWizardFieldCount && fields.selected[static_cast<size_t>(f)];
}

// The fields of each page when rows start at 18 on pages of usable height u (rows that would end below u
// go to the next page). A page after the first starts only while a selected field remains. False when a
// row does not fit even on an empty page.
bool Plan(const WizardFields& fields, const DbInfoRecord& info, int u, std::vector<std::vector<int>>* pages) {
  pages->clear();
  int slot = 0;
  // Each pass builds one page.
  do {
    // Later pages skip unselected slots first, so no empty trailing page is made.
    if (!pages->empty()) {
      while (slot < kWizardFieldCount && !Selected(fields, slot)) ++slot;
      if (slot >= kWizardFieldCount) break;
    }
    pages->emplace_back();
    bool placed = false;
    int y = kRowTop;
    while (y < u && slot < kWizardFieldCount) {
      if (Selected(fields, slot)) {
        const int f = fields.order[static_cast<size_t>(slot)];
        // The room u - 18 is the same room BuildWizardForms passes to AddFieldItems, so image rows
        // get the same height when drawn.
        const int h = FieldItemHeight(TypeOf(info, f), u - kRowTop);
        // The slot is not advanced, so the row that does not fit starts the next page; e.g. u =
        // 100, y = 88, a 14-high row ends at 102 and moves on.
        if (u < y + h) break;
        pages->back().push_back(f);
        placed = true;
        y += h;
      }
      ++slot;
    }
    // A page that takes no field while a selected one is waiting would repeat for ever.
    if (!placed) {
      while (slot < kWizardFieldCount && !Selected(fields, slot)) ++slot;
      if (slot < kWizardFieldCount) return false;
    }
  } while (slot < kWizardFieldCount);
  return true;
}

// The page height and whether a tab row is needed, for the options at height h (0 pages: rows do not fit).
struct Layout {
  // Height rows may fill once button and tab room are taken off.
  int usable = 0;
  bool tabs = false;
  // Height written into every form of the set.
  int formHeight = 0;
  // Field indexes per page; empty when the rows do not fit.
  std::vector<std::vector<int>> pages;
};

Layout LayoutFor(const WizardFields& fields, const WizardOptions& options, const DbInfoRecord& info, int typedHeight) {
  Layout layout;
  const int buttons = options.AnyButton() ? kButtonRoom : 0;
  // This style grows the form to 34 plus every selected field's row height, with room 1000 so an
  // image counts 116, and never gets a tab row.
  if (options.style == kEditRecordScreen) {
    int h0 = 34;
    for (int f = 0; f < kWizardFieldCount; ++f)
      if (fields.selected[static_cast<size_t>(f)]) h0 += FieldItemHeight(TypeOf(info, f), 1000);
    layout.formHeight = std::max(h0, typedHeight);
    layout.usable = layout.formHeight - buttons;
    if (!Plan(fields, info, layout.usable, &layout.pages)) layout.pages.clear();
    return layout;
  }
  layout.formHeight = typedHeight;
  layout.usable = typedHeight - buttons;
  if (!Plan(fields, info, layout.usable, &layout.pages)) layout.pages.clear();
  // Exactly one page needs no tabs; zero or several pages are planned again with the tab row's
  // room taken off, e.g. height 160 with buttons gives usable 140, then 126.
  if (layout.pages.size() == 1) return layout;
  layout.tabs = true;
  layout.usable = typedHeight - kTabRowRoom - buttons;
  if (!Plan(fields, info, layout.usable, &layout.pages)) layout.pages.clear();
  return layout;
}

// ("Page", 2) gives "Page 2".
std::string Numbered(const std::string& base, int n) { return base + " " + std::to_string(n); }

// Zero-fills the whole field and copies at most size - 1 bytes, so the text is always terminated
// and cut if too long.
void SetText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::unique_ptr<FormRecord> WizardForm(uint16_t id, const WizardOptions& options, int formHeight,
                                       const std::string& name, const std::string& title) {
  auto form = std::make_unique<FormRecord>();
  // The record starts all zero, so every field not set below stays 0.
  std::memset(static_cast<void*>(form.get()), 0, sizeof(FormRecord));
  form->formInUse = 1;
  form->formId = id;
  // Only form id 1000 gets its start flags set.
  const uint8_t start = id == 1000 ? 1 : 0;
  form->startPalmNew = form->startPalmEdit = form->startPocketPCNew = form->startPocketPCEdit = start;
  form->startDesktopNew = form->startDesktopEdit = form->startSmartphoneNew = form->startSmartphoneEdit = start;
  std::memcpy(form->formColor, options.colour, 3);
  form->buttonStyle = 0;
  form->showOkButton = options.buttons[0];
  form->showCancelButton = options.buttons[1];
  form->showDetailsButton = options.buttons[2];
  form->showNewButton = options.buttons[3];
  // Sizes are clamped into the 16-bit range before narrowing.
  form->formWidth = static_cast<uint16_t>(std::clamp(options.width, 0, 0xFFFF));
  form->formHeight = static_cast<uint16_t>(std::clamp(formHeight, 0, 0xFFFF));
  SetText(form->scalePocketPC, sizeof form->scalePocketPC, "1.5");
  SetText(form->scalePalm, sizeof form->scalePalm, "1");
  SetText(form->scaleSmartphone, sizeof form->scaleSmartphone, "1.5");
  SetText(form->scaleDesktop, sizeof form->scaleDesktop, "2");
  form->extensionByte0 = 4;
  form->extensionByte1 = 0;
  SetText(form->formName, sizeof form->formName, name);
  form->titleMode() = 4;
  SetText(form->titleText(), sizeof form->title.blockText, title);
  form->headerWord184 = static_cast<int16_t>(0xFFFF);
  form->itemCount = 0;
  return form;
}

// One field's row at row top y; the row's height.
int AddFieldItems(FormRecord& form, int field, int fieldType, bool tabbed, int room, int y, int w, int* dropped) {
  // l is the left margin, one more when tabbed; t, a third of the width, is the label width. For w
  // = 160: t = 53, and the value sits at l + 55 with width 98 untabbed.
  const int l = tabbed ? 3 : 2;
  const int t = w / 3;
  auto add = [&](int left, int top, int width, int height, int type, int source) {
    const NewFormItem item{.left = left,
                           .top = top,
                           .width = width,
                           .height = height,
                           .itemType = type,
                           .field = field,
                           .captionSource = source};
    // A failed add is only counted; the row height is still returned, so later rows keep their
    // planned positions.
    if (AddFormItem(form, item) < 0) ++*dropped;
  };
  switch (fieldType) {
    case kFieldText:
    case kFieldInteger:
    case kFieldFloat:
      add(l, y, t, 12, 2, 0);
      add(l + t + 2, y, tabbed ? 2 * t - 10 : 2 * t - 8, 12, 4, 0);
      return 14;
    case kFieldPopup:
      add(3, y, t, 12, 2, 0);
      add(5 + t, y, tabbed ? 2 * t - 10 : 2 * t - 8, 12, 5, 1);
      return 14;
    case kFieldCheckBox:
      add(3, y, w - 5, 12, 3, 0);
      return 14;
    case kFieldUnique:
    case kFieldCalculated:
    case kFieldRelationship:
    case kFieldConditional:
      add(l, y, t, 12, 5, 0);
      add(l + t + 2, y, tabbed ? 2 * t - 8 : 2 * t - 6, 12, 5, 1);
      return 14;
    case kFieldImage:
      // Matches FieldItemHeight: room 101 to 115 fits the image alone, 117 or more also fits a
      // caption above it, and any other room adds nothing.
      if (room >= 101 && room <= 115) {
        add(l, y, 160, 100, 10, 0);
        return 100;
      }
      if (room >= 117) {
        add(l, y, tabbed ? w - 6 : w - 4, 12, 5, 0);
        add(l, y + 14, 160, 100, 10, 0);
        return 116;
      }
      return 0;
    case kFieldDate:
    case kFieldTime:
      add(l, y, t, 12, 2, 0);
      add(l + t + 2, y, 2 * t - 6, 12, 5, 1);
      return 14;
    case kFieldLink:
    case kFieldExternal:
      add(w / 4, y, w / 2, 12, 1, 0);
      return 14;
    case kFieldLinked:
      add(l, y, t, 12, 1, 0);
      add(l + t + 2, y, tabbed ? 2 * t - 8 : 2 * t - 6, 12, 5, 1);
      return 14;
    case kFieldNote:
      add(l, y, t, 12, 2, 0);
      add(l + t + 2, y, tabbed ? 2 * t - 10 : 2 * t - 8, 36, 4, 0);
      return 38;
    case kFieldHeading:
      add(w / 4, y, w / 2, 12, 5, 0);
      return 14;
    case kFieldDbPopup:
      add(l, y, t, 12, 2, 0);
      add(l + t + 2, y, tabbed ? 2 * t - 10 : 2 * t - 8, 12, 4, 0);
      return 14;
    // Unknown types add no items and take no height.
    default:
      return 0;
  }
}

}  // namespace

// Order is the identity and nothing is selected.
WizardFields WizardFields::ByHand() {
  WizardFields fields;
  for (int j = 0; j < kWizardFieldCount; ++j) {
    fields.order[static_cast<size_t>(j)] = j;
    fields.selected[static_cast<size_t>(j)] = 0;
  }
  return fields;
}

// The view index is used as given, without a range check.
WizardFields WizardFields::FromView(const DbInfoRecord& info, int view) {
  WizardFields fields;
  const ViewDefinition& v = info.views[static_cast<size_t>(view)];
  for (int j = 0; j < kWizardFieldCount; ++j) {
    const int f = v.fieldOrder[j];
    // Field numbers at or beyond kWizardFieldCount become -1, which Selected always skips.
    fields.order[static_cast<size_t>(j)] = f < kWizardFieldCount ? f : -1;
    fields.selected[static_cast<size_t>(j)] = v.columns[j].editorVisible != 0 ? 1 : 0;
  }
  return fields;
}

// Longest base that still fits a space, the page number and the terminator; with 12 pages the
// number has 2 digits, so the base may be kFormNameSize - 4 long.
int LongestNameBase(int pages) { return kFormNameSize - 1 - 1 - Digits(std::max(1, pages)); }
int LongestTitleBase(int pages) { return kCaptionTextSize - 1 - 1 - Digits(std::max(1, pages)); }

// Only types 1 to 18 take height; the image and note heights match what AddFieldItems adds.
int FieldItemHeight(int fieldType, int room) {
  if (fieldType <= 0 || fieldType > 18) return 0;
  if (fieldType == kFieldImage) return room >= 101 && room <= 115 ? 100 : room >= 117 ? 116 : 0;
  if (fieldType == kFieldNote) return 38;
  return 14;
}

// Returns the new item's index, or -1 without change when the form already holds kMaxFormItems
// items.
int AddFormItem(FormRecord& form, const NewFormItem& item) {
  const int itemType = item.itemType, field = item.field, captionSource = item.captionSource;
  const char* const caption = item.caption;
  if (form.itemCount >= kMaxFormItems) return -1;
  // The id is taken before itemCount changes.
  const uint16_t id = NextItemId(form);
  const int n = form.itemCount;
  FormItem& it = form.items[n];
  std::memset(static_cast<void*>(&it), 0, sizeof it);
  it.itemId = id;
  it.itemInUse = 0;
  it.itemType = static_cast<int16_t>(itemType);
  it.dataSourceIndex = static_cast<int16_t>(field);
  it.dataField = static_cast<int16_t>(field);
  it.captionByte10 = 0;
  it.left = static_cast<uint16_t>(std::clamp(item.left, 0, 0xFFFF));
  it.top = static_cast<uint16_t>(std::clamp(item.top, 0, 0xFFFF));
  it.width = static_cast<uint16_t>(std::clamp(item.width, 0, 0xFFFF));
  it.height = static_cast<uint16_t>(std::clamp(item.height, 0, 0xFFFF));
  // A null caption is written as empty text.
  auto text = [&it, caption] { SetText(it.captionText, sizeof it.captionText, caption ? caption : ""); };
  auto white = [&it] { it.backgroundColor[0] = it.backgroundColor[1] = it.backgroundColor[2] = 255; };
  auto noActions = [&it] {
    it.action1 = {0, kNoActionTarget, 0};
    it.action2 = {0, kNoActionTarget, 0};
  };
  switch (itemType) {
    case 1:
      text();
      it.captionSource = static_cast<int16_t>(captionSource);
      it.styleChoice = 1;
      white();
      noActions();
      break;
    case 2:
      text();
      it.editable = 1;
      break;
    case 3:
      text();
      it.captionSource = static_cast<int16_t>(captionSource);
      it.editable = 1;
      break;
    case 4:
      it.editable = 1;
      it.attrLong12 = 32;
      it.underline = 1;
      it.autoShift = 1;
      white();
      break;
    case 5:
      text();
      it.captionSource = static_cast<int16_t>(captionSource);
      it.font = 1;
      break;
    case 6:
      it.editable = 1;
      white();
      break;
    case 8:
      it.captionSource = 0;
      break;
    case 9:
      text();
      it.captionSource = 2;
      it.activeTab() = static_cast<uint8_t>(item.active ? 1 : 0);
      it.styleChoice = static_cast<uint16_t>(item.styleChoice);
      white();
      noActions();
      break;
    case 10:
      // Type 10 items always get 160 by 100, whatever size was asked for.
      it.width = 160;
      it.height = 100;
      it.editable = 1;
      break;
    default:
      break;
  }
  // The count grows only after the item is filled.
  form.itemCount = static_cast<uint16_t>(n + 1);
  return n;
}

bool WizardRowsFit(const WizardFields& fields, const WizardOptions& options, const DbInfoRecord& info,
                   int* minimumHeight) {
  if (minimumHeight) *minimumHeight = 0;
  if (!LayoutFor(fields, options, info, options.height).pages.empty()) return true;
  if (minimumHeight) {
    // Linear search upward from one above the typed height, running a full layout per step;
    // minimumHeight stays 0 if nothing up to 9999 fits.
    for (int h = std::max(1, options.height + 1); h <= kLargestHeight; ++h) {
      if (!LayoutFor(fields, options, info, h).pages.empty()) {
        *minimumHeight = h;
        break;
      }
    }
  }
  return false;
}

WizardResult BuildWizardForms(FormPDB& forms, const WizardFields& fields, const WizardOptions& options,
                              const DbInfoRecord& info) {
  WizardResult result;
  const Layout layout = LayoutFor(fields, options, info, options.height);
  const int n = static_cast<int>(layout.pages.size());
  // No layout means an empty result and nothing added to forms.
  if (n == 0) return result;
  const bool tabbed = options.style == kTabbedPages;
  result.pages = n;
  // Tabs share the width less the margins, e.g. width 160 and 3 pages give 52 each.
  result.tabWidth = layout.tabs ? (options.width - 4) / n : 0;
  // Index in forms of each page's stored form, or -1 when AddForm failed.
  std::vector<int> made(static_cast<size_t>(n), -1);
  for (int p = 0; p < n; ++p) {
    std::unique_ptr<FormRecord> form =
        WizardForm(forms.NextFormId(), options, layout.formHeight, Numbered(options.nameBase, p + 1),
                   Numbered(options.titleBase, p + 1));
    int y = kRowTop;
    for (int f : layout.pages[static_cast<size_t>(p)])
      y += AddFieldItems(*form, f, TypeOf(info, f), tabbed, layout.usable - kRowTop, y, options.width,
                         &result.itemsDropped);
    // Any result other than 1 drops the form; that page keeps -1 and later gets no tabs.
    if (forms.AddForm(*form) != 1) {
      ++result.formsDropped;
      continue;
    }
    // The stored form is taken to be the last one in the file.
    made[static_cast<size_t>(p)] = forms.GetFormCount() - 1;
    if (result.firstForm < 0) result.firstForm = made[static_cast<size_t>(p)];
    result.lastForm = made[static_cast<size_t>(p)];
    ++result.formsMade;
  }
  if (layout.tabs) {
    // The tab row and the frame of every page; each tab jumps to its page's form.
    const int tw = result.tabWidth;
    for (int p = 0; p < n; ++p) {
      // Tabs are added only after every page is stored, because each tab needs its target's
      // formId; the stored record is edited, not the local copy.
      FormRecord* form = made[static_cast<size_t>(p)] >= 0 ? forms.GetForm(made[static_cast<size_t>(p)]) : nullptr;
      if (!form) continue;
      for (int j = 0; j < n; ++j) {
        // Tab captions are numbered from 0, while names and titles start at 1.
        const std::string caption = Numbered(options.tabBase, j);
        const int k = AddFormItem(*form, {.left = j * tw + 2,
                                          .top = kTabTop,
                                          .width = tw,
                                          .height = 12,
                                          .itemType = 9,
                                          .captionSource = 2,
                                          .caption = caption.c_str(),
                                          .styleChoice = 1,
                                          .active = j == p ? 1 : 0});
        if (k < 0) {
          ++result.itemsDropped;
          continue;
        }
        const FormRecord* target = made[static_cast<size_t>(j)] >= 0 ? forms.GetForm(made[static_cast<size_t>(j)]) : nullptr;
        form->items[k].action1.actionCode = 1;
        // A tab whose page was dropped gets kNoActionTarget.
        form->items[k].action1.actionTarget = target ? target->formId : kNoActionTarget;
      }
      const int w = options.width;
      // Left side, right side and top line of the frame; the second pair is the line's end point,
      // carried in the width and height fields.
      for (const std::array<int, 4>& line : {std::array<int, 4>{2, kFrameTop, 2, kTabTop},
                                             std::array<int, 4>{w - 2, kFrameTop, w - 2, kTabTop},
                                             std::array<int, 4>{2, kFrameTop, w - 2, kFrameTop}}) {
        const NewFormItem shape{.left = line[0], .top = line[1], .width = line[2], .height = line[3], .itemType = 8};
        if (AddFormItem(*form, shape) < 0) ++result.itemsDropped;
      }
    }
  }
  // The tabbed style opens its first stored page; the others open the last.
  result.formToOpen = tabbed ? result.firstForm : result.lastForm;
  return result;
}

}  // namespace designer
}  // namespace corvalin
