// The arithmetic of a designed form on the device, free of Qt so that tables of cases test it: the
// form's Smartphone scale, where an item's control goes, the font heights of items, the scroll ranges, the four-way pad's choice of the next item and how far the form scrolls
// to bring an item into view.
//
// The device places an item at (left x scale, top x scale): its coordinates are taken as they stand,
// while the desktop's designed-form window and the forms designer place it one unit up and to the left
// ((left - 1) x scale). Products are truncated toward zero.
#pragma once

#include <cstdint>
#include <vector>

#include "form_items.h"

namespace corvalin {
struct FormItem;
struct FormRecord;
}  // namespace corvalin

namespace corvalin::handheld {

// The form's Smartphone scale: `scaleSmartphone` read as a decimal number ("." or ","); a text that
// holds no number, 0, or a number that is negative or above 20 gives 1.
double DeviceFormScale(const FormRecord& form);
double DeviceScaleFromText(const char* text);
// value x scale, truncated toward zero.
int ScaleCoord(int value, double scale);

struct DeviceRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const DeviceRect&) const = default;
};

// An item's control: (left, top, width, height) x scale. (A Text Entry is one pixel higher.) An Image's
// paper is its rectangle too, the picture fitted into it.
DeviceRect DeviceItemRect(const FormItem& item, double scale);

// Palm OS font heights by the item's `font` (0-7; others as 0) and the control's font height:
// height x 2/3 x scale, truncated.
int PalmFontHeight(int font);
int ScaledFontHeight(int font, double scale);

// The scroll maximum of one direction: the scaled extent beyond the screen, 0 when it fits.
int ScrollMaximum(int scaledExtent, int screenExtent);

// ---- The four-way pad ----

enum FocusDirection { kFocusUp = 1, kFocusDown = 2, kFocusLeft = 3, kFocusRight = 4 };

// An item's designed rectangle (unscaled, as 16-bit signed numbers) and whether the pad may focus it.
struct NavItem {
  int16_t x = 0;
  int16_t y = 0;
  int16_t w = 0;
  int16_t h = 0;
  bool focusable = false;
};
NavItem NavItemOf(const FormItem& item, bool focusable);

// Which direction the candidate (X, Y, W, H) lies in seen from the focused item's corners.
int ClassifyDirection(int x1, int y1, int x2, int y2, const NavItem& candidate);

// The item the focus moves to from item `focused` in the direction; -1 when none qualifies.
int ChooseFocusTarget(const std::vector<NavItem>& items, int focused, int direction);

// ---- Scrolling an item into view ----

struct ScrollPositions {
  int vertical = 0;
  int horizontal = 0;
  bool operator==(const ScrollPositions&) const = default;
};
// The positions after bringing the scaled item rectangle into a client area of clientWidth x
// clientHeight: the top or left edge to the view's edge when it lies before it, the bottom or right edge
// to the view's far edge when it lies beyond, vertically never past formHeightScaled - item height.
ScrollPositions ScrollItemIntoView(const DeviceRect& item, int clientWidth, int clientHeight,
                                   ScrollPositions now, int formHeightScaled);

}  // namespace corvalin::handheld
