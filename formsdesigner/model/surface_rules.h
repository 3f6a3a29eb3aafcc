// The rules of the form design surface that need no window: the defaults of a new item, item ids, adding,
// deleting and pasting items (with the "Set Focus to Control" targets kept in step), snapping to the
// grid, hit tests of a pointer position, the sizing handles and what a handle drag makes of a rectangle,
// and the standard buttons and device bars of each preview platform.
//
// Items are stored in form units (pixels at scale 1, starting at 1); a pixel position p at design scale s
// is the form unit trunc(p / s). Every product is truncated toward zero.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace corvalin {

struct FormItem;
struct FormRecord;

namespace designer {

// The grid size used when the stored one is not a positive number.
constexpr int kDefaultGridSize = 5;
// The item type codes the surface builds (Shape 8; 7 is no type).
constexpr int kItemTypeCodes[10] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11};
// "Set Focus to Control": the action whose target is an item index of the same form.
constexpr uint16_t kActionSetFocus = 35;

// Preview platforms of a design window.
enum PreviewPlatform { kPreviewDesktop = 0, kPreviewPalm = 1, kPreviewPocketPC = 2, kPreviewSmartphone = 3 };

// trunc(value), toward zero.
int Trunc(double value);
// A form unit as pixels at the scale, and a pixel position as form units.
int ToPixels(double units, float scale);
int ToUnits(double pixels, float scale);

// The grid size the painter and snapping use: the stored size, or 5 when it is 0 or less.
int EffectiveGridSize(int gridSize);
// A value snapped to the grid: candidates e = (v div g) x g + 1 and e + g; the nearer wins, a tie goes to
// e + g.
int SnapValue(int value, int gridSize);
// Snaps an item's left and top; a Shape's end point moves by the same amounts.
void SnapItem(FormItem& item, int gridSize);

// The id for a new item of the form: the largest item id + 10 (2000 for an empty form), so that a
// reordered form never repeats an id. Where that passes 0xFFFF, the lowest free id from 2000 in steps of
// 10 (then from 10).
uint16_t NextItemId(const FormRecord& form);

// The defaults of a new item of the type placed at (x, y) in form units.
void InitNewItem(FormItem& item, int itemType, int x, int y, uint16_t itemId);
// Adds a new item at the end of the form: its index, or -1 when the form holds 100 items already.
int AddNewItem(FormRecord& form, int itemType, int x, int y);
// Removes item n: the later items move up one place and the freed last slot is cleared. Code-35 targets
// of the remaining items that name a later item move down one; those naming item n become none. False
// for n outside the items.
bool RemoveItem(FormRecord& form, int n);
// Appends a copy of the clipboard item with a new id; its code-35 targets that name no item of the form
// become none. The new index, or -1 when the form holds 100 items already.
int PasteItemInto(FormRecord& form, const FormItem& clipboard);

// ---- Pixels ----

struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The proxy control's rectangle: trunc((left - 1) s), trunc((top - 1) s), trunc(width s), trunc(height s).
PixelRect ProxyRect(const FormItem& item, float scale);

// Hit tests of a window pixel (x, y) at the scale, bounds included (Shapes: the form unit between start
// and end point; Images: the paper with its line, the pixels of ProxyRect, or 162 x 102 from its corner
// for an item stored without a size; others: left..left + width, top..top + height). Any type
// dispatches by the item's type.
bool HitShape(const FormItem& item, int x, int y, float scale);
bool HitImage(const FormItem& item, int x, int y, float scale);
bool HitItem(const FormItem& item, int x, int y, float scale);
bool HitAny(const FormItem& item, int x, int y, float scale);

// The rectangle the handles surround for a Shape (no control): line shapes from trunc(left s),
// trunc(top s) with size trunc(width s - left s) x trunc(height s - top s); rectangle shapes the size
// trunc(width s) - x by trunc(height s) - y.
PixelRect ShapeHandleRect(const FormItem& item, float scale);
// The top-left corners of the eight 5 x 5 handles around a rectangle: 0 top-left, 1 top-middle, 2 top-
// right, 3 right-middle, 4 bottom-right, 5 bottom-middle, 6 bottom-left, 7 left-middle.
struct PixelPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPoint&) const = default;
};
std::array<PixelPoint, 8> HandlePositions(const PixelRect& around);

// A handle drag: the edges of (left, top, right, bottom) the handle moves take the pointer's coordinate
// (0 left and top, 1 top, 2 right and top, 3 right, 4 right and bottom, 5 bottom, 6 left and bottom, 7
// left).
struct PixelEdges {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const PixelEdges&) const = default;
};
PixelEdges DragHandle(int handle, PixelEdges edges, int x, int y);
// Stores a handle drag's result: a Shape keeps its end point trunc(right / s), trunc(bottom / s) (and a
// moved start edge its start point); every other item its size trunc((right - left) / s) x
// trunc((bottom - top) / s) and, where a left or top edge moved, the position trunc(edge / s) + 1 of that
// edge, so that the item stays where it is shown. Sizes never drop below 1.
void StoreHandleDrag(FormItem& item, int handle, const PixelEdges& edges, float scale);

// ---- Standard buttons and device bars ----

struct StandardButtonsLayout {
  bool topBar = false;
  bool bottomBar = false;
  PixelRect topBarRect;
  PixelRect bottomBarRect;
  std::string bottomCaption;
  // OK, Cancel, Details, New: shown and where (the height 0 keeps the buttons' own height).
  std::array<bool, 4> shown{};
  std::array<PixelRect, 4> buttons{};
  bool changed = true;  // false for an unknown platform: nothing changes
};
// The top bar's caption on the Pocket PC and the Smartphone.
extern const char kDeviceTopBarCaption[];  // "       Corvalin"
// The bottom bar's caption: " OK  " or " ", then "Cancel  ", "Details  ", "New  " for each shown button.
std::string DeviceBottomBarCaption(const FormRecord& form);
// The layout for the platform, the form at the scale, the preview size in pixels and the standard
// buttons' own height (25).
StandardButtonsLayout LayoutStandardButtons(const FormRecord& form, int platform, float scale, int previewWidth,
                                            int previewHeight, int buttonHeight);

// The window caption by title mode: 0 empty, 1 the form name, 2 "Corvalin", 3 "Record X of Y", 4 the
// title text; false (the caption stays) for any other mode. Windows-1252 bytes.
bool DesignTitle(const FormRecord& form, std::string* out);

}  // namespace designer
}  // namespace corvalin
