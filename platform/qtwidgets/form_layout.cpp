/*
 * Turns designed form units into desktop pixels. The scale is read from the form's scaleDesktop
 * text, and every size or place goes through Scaled, so all of them share one truncation. The
 * image paper is built on ItemRect, and the standard buttons sit on the bottom edge of the scaled
 * client height.
 */
#include "form_layout.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "db_info.h"
#include "form_view_rules.h"
#include "forms_file.h"

namespace corvalin {

namespace {

constexpr float kDefaultScale = 2.0f;

}  // namespace

// kDefaultScale is the fallback value handed to ParseFormScaleText.
float ParseScaleText(const char* text) { return static_cast<float>(ParseFormScaleText(text, kDefaultScale)); }

float FormScale(const FormRecord& form) { return ParseScaleText(form.scaleDesktop); }

int Scaled(double value, float scale) {
  // Single precision as the scale is held; truncated toward zero.
  return static_cast<int>(static_cast<float>(value) * scale);
}

FormRect FormClientRect(const FormRecord& form, float scale) {
  return {0, 0, Scaled(form.formWidth, scale), Scaled(form.formHeight, scale)};
}

FormRect ItemRect(const FormItem& item, float scale) {
  // Subtracting 1 first maps designed coordinate 1 to pixel 0; left 11 at scale 2 gives 20.
  return {Scaled(static_cast<int>(item.left) - 1, scale), Scaled(static_cast<int>(item.top) - 1, scale),
          Scaled(item.width, scale), Scaled(item.height, scale)};
}

FormRect ImagePaperRect(const FormItem& item, float scale) {
  const FormRect r = ItemRect(item, scale);
  const ItemBox paper = ImageItemPaper({r.x, r.y, r.width, r.height});
  return {paper.x, paper.y, paper.width, paper.height};
}

std::array<StandardButtonPlace, 4> StandardButtonPlaces(const FormRecord& form, float scale) {
  const bool shown[4] = {form.showOkButton != 0, form.showCancelButton != 0, form.showDetailsButton != 0,
                         form.showNewButton != 0};
  const double widths[4] = {24.5, 30, 30, 25};
  // The buttons sit 26 pixels above the client bottom; formHeight 160 at scale 2 gives a top of
  // 320 - 26 = 294.
  const int top = Scaled(form.formHeight, scale) - (kStandardButtonHeight + 1);
  std::array<StandardButtonPlace, 4> places;
  // x moves on only for shown buttons. With OK and Cancel at scale 2, OK is at 8 and 49 wide, and
  // Cancel is at 65 and 60 wide.
  int x = 8;
  for (int b = 0; b < 4; ++b) {
    if (!shown[b]) continue;
    places[b].shown = true;
    places[b].rect = {x, top, Scaled(widths[b], scale), kStandardButtonHeight};
    x += places[b].rect.width + 8;
  }
  return places;
}

int FontPixelHeight(int font, float scale) {
  static const double kValues[8] = {5.5, 5.5, 8, 5, 5.5, 5, 9.5, 7.5};
  // A font outside 0-7 takes 5.5, the same value as font 0; font 6 at scale 2 gives 19.
  const double value = font >= 0 && font < 8 ? kValues[font] : 5.5;
  return Scaled(value, scale);
}

bool FontIsBold(int font) { return font == 1 || font == 7; }

}  // namespace corvalin
