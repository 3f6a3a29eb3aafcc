/*
 * Keeps the geometry and editing rules of the design surface: unit and pixel conversion by a
 * scale, snapping, hit tests, selection handles, and adding, pasting and removing items in a
 * form's fixed item array. Stored left and top sit one unit past the drawn position, which
 * ProxyRect, SnapValue and StoreHandleDrag all respect. A Shape keeps its far end point in width
 * and height instead of a size, so snapping, hit tests and handle drags treat type 8 on its own.
 * Set Focus actions target item indexes, so removing or pasting items renumbers or clears them.
 */
#include "surface_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "forms_file.h"

namespace corvalin {
namespace designer {

const char kDeviceTopBarCaption[] = "       Corvalin";

namespace {

constexpr int kItemShape = 8;
constexpr int kItemImage = 10;
constexpr int kImageWidth = 160;
constexpr int kImageHeight = 100;
constexpr uint16_t kFirstItemId = 2000;
constexpr uint16_t kItemIdStep = 10;

void SetCaption(FormItem& item, const char* text) {
  std::memset(item.captionText, 0, sizeof item.captionText);
  std::snprintf(item.captionText, sizeof item.captionText, "%s", text);
}

void SetColour(uint8_t colour[3], uint8_t r, uint8_t g, uint8_t b) {
  colour[0] = r;
  colour[1] = g;
  colour[2] = b;
}

void NoActions(FormItem& item) {
  item.action1.actionCode = 0;
  item.action1.actionTarget = kNoActionTarget;
  item.action2.actionCode = 0;
  item.action2.actionTarget = kNoActionTarget;
}

int ClampUnit(long value) { return value < 0 ? 0 : value > 0xFFFF ? 0xFFFF : static_cast<int>(value); }

}  // namespace

int Trunc(double value) { return static_cast<int>(std::trunc(value)); }

int ToPixels(double units, float scale) { return Trunc(units * static_cast<double>(scale)); }

// A scale of 0 gives 0 rather than dividing by zero.
int ToUnits(double pixels, float scale) {
  return scale == 0.0f ? 0 : Trunc(pixels / static_cast<double>(scale));
}

int EffectiveGridSize(int gridSize) { return gridSize > 0 ? gridSize : kDefaultGridSize; }

// Picks the nearer of the grid points e and e + g, which sit one past a multiple of g; a tie goes
// to e + g. With g 10: 14 stays at 11, 17 is 6 from 11 and 4 from 21 and goes to 21, 10 goes to
// 11.
int SnapValue(int value, int gridSize) {
  const int g = EffectiveGridSize(gridSize);
  const int e = (value / g) * g + 1;
  return value - e < e + g - value ? e : e + g;
}

// A Shape's end point moves by the same amount as its start, so a snapped line keeps its length
// and direction; other items keep their size. Results are clamped to the 16-bit range.
void SnapItem(FormItem& item, int gridSize) {
  const int left = SnapValue(item.left, gridSize);
  const int top = SnapValue(item.top, gridSize);
  if (item.itemType == kItemShape) {
    item.width = static_cast<uint16_t>(ClampUnit(static_cast<long>(item.width) + left - item.left));
    item.height = static_cast<uint16_t>(ClampUnit(static_cast<long>(item.height) + top - item.top));
  }
  item.left = static_cast<uint16_t>(ClampUnit(left));
  item.top = static_cast<uint16_t>(ClampUnit(top));
}

// Ids go up in steps of 10 from 2000: an empty form gets 2000, one holding 2000 and 2040 gets
// 2050. When the largest plus 10 would pass 65535, the first free id from 2000 upward is taken,
// then from 10 up to 1990.
uint16_t NextItemId(const FormRecord& form) {
  const int n = form.itemCount < kMaxFormItems ? form.itemCount : kMaxFormItems;
  if (n == 0) return kFirstItemId;
  int largest = 0;
  std::set<int> used;
  for (int k = 0; k < n; ++k) {
    largest = std::max<int>(largest, form.items[k].itemId);
    used.insert(form.items[k].itemId);
  }
  if (largest + kItemIdStep <= 0xFFFF) return static_cast<uint16_t>(largest + kItemIdStep);
  for (int id = kFirstItemId; id <= 0xFFFF; id += kItemIdStep)
    if (!used.count(id)) return static_cast<uint16_t>(id);
  for (int id = kItemIdStep; id < kFirstItemId; id += kItemIdStep)
    if (!used.count(id)) return static_cast<uint16_t>(id);
  return kFirstItemId;  // unreachable: a form keeps at most 100 items
}

// Zeroes the whole item first, so every field a case does not set starts at 0; type codes are
// those of DescribeFormItem, and an unknown type gets only the common fields.
void InitNewItem(FormItem& item, int itemType, int x, int y, uint16_t itemId) {
  std::memset(static_cast<void*>(&item), 0, sizeof item);
  item.itemInUse = 1;
  item.itemId = itemId;
  item.itemType = static_cast<int16_t>(itemType);
  item.dataSourceIndex = -1;
  item.dataField = -1;
  item.captionByte10 = 0;
  SetColour(item.textColor, 0, 0, 0);
  item.left = static_cast<uint16_t>(ClampUnit(x));
  item.top = static_cast<uint16_t>(ClampUnit(y));
  auto size = [&item](int w, int h) {
    item.width = static_cast<uint16_t>(w);
    item.height = static_cast<uint16_t>(h);
  };
  switch (itemType) {
    case 1:   // Button
    case 11:  // Picture Button
      SetCaption(item, itemType == 1 ? "Button" : "");
      item.captionSource = 2;
      size(45, 12);
      item.styleChoice = 1;
      item.attrByte4 = 0;
      SetColour(item.backgroundColor, 255, 255, 255);
      NoActions(item);
      item.scaleToFit = 0;
      break;
    case 2:  // Popup
      SetCaption(item, "Popup");
      item.captionSource = 0;
      size(60, 12);
      item.styleChoice = 0;
      item.editable = 1;
      break;
    case 3:  // CheckBox
      SetCaption(item, "Checkbox");
      item.captionSource = 2;
      size(60, 12);
      item.styleChoice = 0;
      item.editable = 1;
      SetColour(item.backgroundColor, 0, 0, 0);
      break;
    case 4:  // Text Entry
      item.captionSource = 0;
      size(60, 12);
      item.styleChoice = 0;
      item.editable = 1;
      item.underline = 1;
      item.autoShift = 1;
      item.attrLong12 = 32;
      item.scrollBar = 0;
      item.scaleToFit = 0;
      item.attrFlag8 = 0;
      item.attrFlag18 = 0;
      item.attrFlag22 = 0;
      item.attrByte4 = 0;
      SetColour(item.backgroundColor, 255, 255, 255);
      break;
    case 5:  // Label
      SetCaption(item, "Label:");
      item.captionSource = 2;
      size(45, 12);
      item.font = 1;
      SetColour(item.backgroundColor, 0, 0, 0);
      break;
    case 6:  // List
      item.captionSource = 0;
      size(60, 36);
      item.editable = 1;
      item.attrByte4 = 0;
      SetColour(item.backgroundColor, 255, 255, 255);
      break;
    case 8:  // Shape: a line 30 units to the right
      item.captionSource = 0;
      // Width and height hold the line's end point: it starts at the item's left and top and ends
      // 30 units to the right on the same row.
      size(ClampUnit(static_cast<long>(item.left) + 30), item.top);
      item.attrByte4 = 0;
      SetColour(item.backgroundColor, 0, 0, 0);
      break;
    case 9:  // Tab
      SetCaption(item, "Tab");
      item.captionSource = 2;
      size(45, 12);
      item.activeTab() = 0;
      item.attrByte5 = 0;
      item.styleChoice = 0;
      item.attrByte4 = 0;
      SetColour(item.backgroundColor, 255, 255, 255);
      NoActions(item);
      break;
    case 10:  // Image
      item.captionSource = 0;
      size(kImageWidth, kImageHeight);
      item.styleChoice = 0;
      item.editable = 1;
      break;
    default:
      break;
  }
}

// Appends after the last item and returns its index, or -1 when the form already holds
// kMaxFormItems items.
int AddNewItem(FormRecord& form, int itemType, int x, int y) {
  if (form.itemCount >= kMaxFormItems) return -1;
  const uint16_t id = NextItemId(form);
  const int n = form.itemCount;
  InitNewItem(form.items[n], itemType, x, y, id);
  form.itemCount = static_cast<uint16_t>(n + 1);
  return n;
}

bool RemoveItem(FormRecord& form, int n) {
  const int count = form.itemCount < kMaxFormItems ? form.itemCount : kMaxFormItems;
  if (n < 0 || n >= count) return false;
  for (int k = n; k + 1 < count; ++k) form.items[k] = form.items[k + 1];
  std::memset(static_cast<void*>(&form.items[count - 1]), 0, sizeof(FormItem));
  form.itemCount = static_cast<uint16_t>(count - 1);
  // Set Focus actions name an item by its index: a target of n is cleared and later targets shift
  // down, so removing item 3 turns a target of 5 into 4.
  for (int k = 0; k < count - 1; ++k) {
    for (FormItemAction* action : {&form.items[k].action1, &form.items[k].action2}) {
      if (action->actionCode != kActionSetFocus || action->actionTarget == kNoActionTarget) continue;
      if (action->actionTarget == n) action->actionTarget = kNoActionTarget;
      else if (action->actionTarget > n) --action->actionTarget;
    }
  }
  return true;
}

int PasteItemInto(FormRecord& form, const FormItem& clipboard) {
  if (form.itemCount >= kMaxFormItems) return -1;
  const uint16_t id = NextItemId(form);
  const int n = form.itemCount;
  form.items[n] = clipboard;
  form.items[n].itemId = id;
  form.itemCount = static_cast<uint16_t>(n + 1);
  // The pasted item keeps its clipboard actions; a Set Focus target past the last item of this
  // form is cleared, while one within range is kept as it stands.
  for (FormItemAction* action : {&form.items[n].action1, &form.items[n].action2}) {
    if (action->actionCode == kActionSetFocus && action->actionTarget != kNoActionTarget &&
        action->actionTarget >= form.itemCount)
      action->actionTarget = kNoActionTarget;
  }
  return n;
}

// Left and top go back one unit before scaling, undoing the +1 kept in stored positions; at scale
// 2, left 11 is drawn from pixel 20.
PixelRect ProxyRect(const FormItem& item, float scale) {
  return {ToPixels(static_cast<int>(item.left) - 1, scale), ToPixels(static_cast<int>(item.top) - 1, scale),
          ToPixels(item.width, scale), ToPixels(item.height, scale)};
}

// A Shape is hit anywhere in the box from its start (left, top) to its end point (width, height),
// edges included, in units.
bool HitShape(const FormItem& item, int x, int y, float scale) {
  const int ux = ToUnits(x, scale), uy = ToUnits(y, scale);
  return ux >= item.left && ux <= item.width && uy >= item.top && uy <= item.height;
}

bool HitImage(const FormItem& item, int x, int y, float scale) {
  // The paper and the line round it: the item's rectangle, as every program draws it (an item stored
  // without a size has the picture's 160 x 100 within its line there).
  PixelRect r = ProxyRect(item, scale);
  if (r.width <= 0 || r.height <= 0) {
    r.width = kImageWidth + 2;
    r.height = kImageHeight + 2;
  }
  return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
}

bool HitItem(const FormItem& item, int x, int y, float scale) {
  const int ux = ToUnits(x, scale), uy = ToUnits(y, scale);
  return ux >= item.left && ux <= item.left + item.width && uy >= item.top && uy <= item.top + item.height;
}

bool HitAny(const FormItem& item, int x, int y, float scale) {
  if (item.itemType == kItemShape) return HitShape(item, x, y, scale);
  if (item.itemType == kItemImage) return HitImage(item, x, y, scale);
  return HitItem(item, x, y, scale);
}

// A line (caption source 0) takes its size from the two scaled ends before truncating, a rectangle
// subtracts the truncated left and top; the size is negative when the end lies left of or above
// the start.
PixelRect ShapeHandleRect(const FormItem& item, float scale) {
  const double s = scale;
  PixelRect r;
  r.left = Trunc(item.left * s);
  r.top = Trunc(item.top * s);
  if (item.captionSource == 0) {
    r.width = Trunc(item.width * s - item.left * s);
    r.height = Trunc(item.height * s - item.top * s);
  } else {
    r.width = Trunc(item.width * s - r.left);
    r.height = Trunc(item.height * s - r.top);
  }
  return r;
}

// The eight handles go clockwise from the top-left corner, each point 2 pixels up and left of its
// corner or edge middle; this order is the handle number DragHandle and StoreHandleDrag take.
std::array<PixelPoint, 8> HandlePositions(const PixelRect& r) {
  const int x0 = r.left - 2, x1 = r.left + r.width / 2 - 2, x2 = r.left + r.width - 2;
  const int y0 = r.top - 2, y1 = r.top + r.height / 2 - 2, y2 = r.top + r.height - 2;
  return {{{x0, y0}, {x1, y0}, {x2, y0}, {x2, y1}, {x2, y2}, {x1, y2}, {x0, y2}, {x0, y1}}};
}

// Corner handles move two edges, middle handles one; an unknown handle number leaves the edges as
// they were.
PixelEdges DragHandle(int handle, PixelEdges e, int x, int y) {
  switch (handle) {
    case 0: e.left = x, e.top = y; break;
    case 1: e.top = y; break;
    case 2: e.right = x, e.top = y; break;
    case 3: e.right = x; break;
    case 4: e.right = x, e.bottom = y; break;
    case 5: e.bottom = y; break;
    case 6: e.left = x, e.bottom = y; break;
    case 7: e.left = x; break;
    default: break;
  }
  return e;
}

// For a Shape the right and bottom edges are stored as its end point, without the +1. Other items
// take the span as size, at least 1, and a moved left or top gets the stored +1, at least 1.
void StoreHandleDrag(FormItem& item, int handle, const PixelEdges& e, float scale) {
  const bool movesLeft = handle == 0 || handle == 6 || handle == 7;
  const bool movesTop = handle == 0 || handle == 1 || handle == 2;
  if (item.itemType == kItemShape) {
    item.width = static_cast<uint16_t>(ClampUnit(ToUnits(e.right, scale)));
    item.height = static_cast<uint16_t>(ClampUnit(ToUnits(e.bottom, scale)));
    if (movesLeft) item.left = static_cast<uint16_t>(ClampUnit(ToUnits(e.left, scale)));
    if (movesTop) item.top = static_cast<uint16_t>(ClampUnit(ToUnits(e.top, scale)));
    return;
  }
  item.width = static_cast<uint16_t>(std::max(1, ClampUnit(ToUnits(e.right - e.left, scale))));
  item.height = static_cast<uint16_t>(std::max(1, ClampUnit(ToUnits(e.bottom - e.top, scale))));
  if (movesLeft) item.left = static_cast<uint16_t>(std::max(1, ClampUnit(ToUnits(e.left, scale) + 1)));
  if (movesTop) item.top = static_cast<uint16_t>(std::max(1, ClampUnit(ToUnits(e.top, scale) + 1)));
}

// With OK and Details shown the text is " OK  Details  "; without OK it opens with one space.
std::string DeviceBottomBarCaption(const FormRecord& form) {
  std::string text = form.showOkButton ? " OK  " : " ";
  if (form.showCancelButton) text += "Cancel  ";
  if (form.showDetailsButton) text += "Details  ";
  if (form.showNewButton) text += "New  ";
  return text;
}

// Desktop widths scale with the preview, Palm buttons are fixed at 20, 35, 35 and 30 and 12 high.
// Pocket PC and Smartphone get top and bottom bars with a caption instead of buttons, and any
// other platform returns with changed false.
StandardButtonsLayout LayoutStandardButtons(const FormRecord& form, int platform, float scale, int previewWidth,
                                            int previewHeight, int buttonHeight) {
  StandardButtonsLayout layout;
  const std::array<bool, 4> wanted = {form.showOkButton != 0, form.showCancelButton != 0,
                                      form.showDetailsButton != 0, form.showNewButton != 0};
  const double s = scale;
  int first = 0, gap = 0, height = buttonHeight;
  std::array<int, 4> widths{};
  switch (platform) {
    case kPreviewDesktop:
      first = 8, gap = 8;
      widths = {Trunc(24.5 * s), Trunc(30 * s), Trunc(30 * s), Trunc(25 * s)};
      break;
    case kPreviewPalm:
      first = 2, gap = 3, height = 12;
      widths = {20, 35, 35, 30};
      break;
    case kPreviewPocketPC:
    case kPreviewSmartphone:
      layout.topBar = layout.bottomBar = true;
      layout.topBarRect = {0, 0, previewWidth, 26};
      layout.bottomBarRect = {0, previewHeight - (platform == kPreviewPocketPC ? 26 : 27), previewWidth, 26};
      layout.bottomCaption = DeviceBottomBarCaption(form);
      return layout;
    default:
      layout.changed = false;
      return layout;
  }
  // Shown buttons run left to right, gap pixels apart; on Palm at scale 1 with form height 160,
  // top is 147, OK sits at x 2 and a New next to it at x 25.
  const int top = Trunc(form.formHeight * s - (height + 1));
  int x = first;
  for (int b = 0; b < 4; ++b) {
    layout.shown[b] = wanted[b];
    if (!wanted[b]) continue;
    layout.buttons[b] = {x, top, widths[b], height};
    x += widths[b] + gap;
  }
  return layout;
}

// Title modes 0 to 4 set out and return true; any other mode returns false and leaves out
// unchanged. Stored names and texts are cut at their array size.
bool DesignTitle(const FormRecord& form, std::string* out) {
  switch (form.titleMode()) {
    case 0: out->clear(); return true;
    case 1: *out = std::string(form.formName, strnlen(form.formName, kFormNameSize)); return true;
    case 2: *out = "Corvalin"; return true;
    case 3: *out = "Record X of Y"; return true;
    case 4: *out = std::string(form.titleText(), strnlen(form.titleText(), kCaptionTextSize)); return true;
    default: return false;
  }
}

}  // namespace designer
}  // namespace corvalin
