// The arithmetic of a designed form on the desktop, kept free of Qt so that tables of cases can test it:
// the form's scale and the scaled places of its items and standard buttons and item font heights (item
// types, which field types an item shows, colours, captions and conditions: form_items.h).
//
// Designed coordinates start at 1; a scaled product is truncated toward zero.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "form_items.h"

namespace corvalin {

struct FormItem;
struct FormRecord;

// The standard buttons keep this height at every scale.
constexpr int kStandardButtonHeight = 25;

struct FormRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const FormRect&) const = default;
};

// The form's desktop scale (`scaleDesktop` read as a decimal number with "." or ","). A text that holds
// no positive number up to 20 gives 2, the scale of a form written without the extension.
float FormScale(const FormRecord& form);
float ParseScaleText(const char* text);
// value x scale, truncated toward zero.
int Scaled(double value, float scale);
// The client area: formWidth and formHeight scaled.
FormRect FormClientRect(const FormRecord& form, float scale);
// The control of an item: ((left - 1) x scale, (top - 1) x scale), (width x scale, height x scale).
FormRect ItemRect(const FormItem& item, float scale);
// The paper of an Image item within its ItemRect (ImageItemPaper, form_items.h), the one place of it in
// the desktop's form window and the designer.
FormRect ImagePaperRect(const FormItem& item, float scale);

// The four standard buttons in the order OK, Cancel, Details, New.
enum StandardButton { kButtonOk = 0, kButtonCancel = 1, kButtonDetails = 2, kButtonNew = 3 };
struct StandardButtonPlace {
  bool shown = false;
  FormRect rect;
};
// Left to right from x 8 with a gap of 8, each at the bottom of the client area (25 high): OK 24.5,
// Cancel 30, Details 30 and New 25 times the scale wide; a button the form does not ask for is hidden
// and takes no room.
std::array<StandardButtonPlace, 4> StandardButtonPlaces(const FormRecord& form, float scale);

// The pixel height of an item font (`font` 0-7, others as 0) at the scale, and whether it is bold.
int FontPixelHeight(int font, float scale);
bool FontIsBold(int font);

}  // namespace corvalin
