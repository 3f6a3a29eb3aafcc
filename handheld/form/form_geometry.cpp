/*
 * Implements the device's form arithmetic declared in form_geometry.h: the scale read from text,
 * scaled item rectangles and font heights, scroll limits, the four-way pad's choice of target and
 * the scroll needed to show an item. The pad search runs ChooseFocusTarget over NavItems built by
 * NavItemOf in item order. For each candidate, Passes asks ClassifyDirection on which side of the
 * focused item it lies and measures a corner-to-corner distance. ReplacesNearer and ReplacesAcross
 * then decide whether it displaces the best candidate so far.
 */
#include "form_geometry.h"

#include <cmath>
#include <cstring>

#include "form_view_rules.h"
#include "forms_file.h"

namespace corvalin::handheld {

double DeviceScaleFromText(const char* text) { return ParseFormScaleText(text, 1.0); }

double DeviceFormScale(const FormRecord& form) { return DeviceScaleFromText(form.scaleSmartphone); }

// The cast truncates toward zero: 15 at scale 1.5 is 22.5, giving 22; -3 at 1.5 is -4.5, giving
// -4.
int ScaleCoord(int value, double scale) { return static_cast<int>(value * scale); }

DeviceRect DeviceItemRect(const FormItem& item, double scale) {
  DeviceRect rect{ScaleCoord(item.left, scale), ScaleCoord(item.top, scale), ScaleCoord(item.width, scale),
                  ScaleCoord(item.height, scale)};
  // The extra pixel is added after scaling, so a Text Entry is one pixel taller at any scale.
  if (item.itemType == kItemTextEntry) rect.height += 1;
  return rect;
}

int PalmFontHeight(int font) {
  static const int kHeights[8] = {11, 11, 14, 10, 11, 7, 19, 15};
  // A font outside 0-7 reads as font 0's height, 11.
  return font >= 0 && font < 8 ? kHeights[font] : 11;
}

// E.g. font 2 (14) at scale 1.5: 14 x 2 x 1.5 = 42, / 3 = 14; font 0 (11) at scale 1: 22 / 3 =
// 7.33, giving 7.
int ScaledFontHeight(int font, double scale) {
  // height x 2/3 x scale, with the division last so that whole results stay whole.
  return static_cast<int>(PalmFontHeight(font) * 2 * scale / 3.0);
}

int ScrollMaximum(int scaledExtent, int screenExtent) {
  // E.g. a form 400 pixels high on a 320-pixel screen scrolls up to 80; one of 300 gives 0.
  return scaledExtent > screenExtent ? scaledExtent - screenExtent : 0;
}

NavItem NavItemOf(const FormItem& item, bool focusable) {
  return {static_cast<int16_t>(item.left), static_cast<int16_t>(item.top), static_cast<int16_t>(item.width),
          static_cast<int16_t>(item.height), focusable};
}

int ClassifyDirection(int x1, int y1, int x2, int y2, const NavItem& c) {
  // cx, cy is the focused item's centre and CX, CY the candidate's; m is the slope of the line
  // between them with y counted upward, and a candidate straight above or below gets 65535,
  // steeper than any computed slope.
  const int cx = (x1 + x2) / 2;
  const int cy = (y1 + y2) / 2;
  const int CX = c.x + c.w / 2;
  const int CY = c.y + c.h / 2;
  const float m = CX == cx ? 65535.0f : static_cast<float>(cy - CY) / static_cast<float>(CX - cx);
  // The corner slopes; a focused item of no width has none (its centre is its edge): the candidate then
  // counts as lying beside it when the slope is flatter than any corner, which the infinite slope gives.
  auto slope = [](int dy, int dx) {
    return dx == 0 ? (dy >= 0 ? 65535.0f : -65535.0f) : static_cast<float>(dy) / static_cast<float>(dx);
  };
  // Candidate left of and below the focused centre: it is below when it overlaps horizontally (its
  // right edge past x1); otherwise it is left when the line to it is no steeper than the line to
  // the focused bottom-left corner.
  if (CX < cx && CY > cy) {
    if (x1 < c.x + c.w) return kFocusDown;
    return m <= slope(cy - y2, x1 - cx) ? kFocusLeft : kFocusDown;
  }
  // Left and level or above: above when it overlaps horizontally, else above only when the line is
  // steeper than the one to the top-left corner; a candidate level with the centre gives m 0 and
  // so counts as left.
  if (CX < cx) {
    if (x1 < c.x + c.w) return kFocusUp;
    return m < slope(cy - y1, x1 - cx) ? kFocusUp : kFocusLeft;
  }
  // At or right of the centre and below: a candidate whose left edge starts before x2 overlaps
  // horizontally and is below; otherwise the bottom-right corner's slope decides between right and
  // below.
  if (CY > cy) {
    if (c.x < x2) return kFocusDown;
    return m >= slope(cy - y2, x2 - cx) ? kFocusRight : kFocusDown;
  }
  // The remaining case, at or right of the centre and level or above, mirrors the one above with
  // the top-right corner.
  if (c.x < x2) return kFocusUp;
  return m > slope(cy - y1, x2 - cx) ? kFocusUp : kFocusRight;
}

namespace {

bool Passes(const NavItem& f, const NavItem& c, int direction, int* distance) {
  const int x1 = f.x, y1 = f.y, x2 = f.x + f.w, y2 = f.y + f.h;
  // overlapY lets a candidate that shares rows with the focused item count for left or right even
  // when ClassifyDirection places it up or down.
  const bool overlapY = y1 < c.y + c.h && c.y < y2;
  const int dir = ClassifyDirection(x1, y1, x2, y2, c);
  long dx = 0, dy = 0;
  switch (direction) {
    case kFocusUp:
      // Up needs the candidate's top above the focused top as well as the classified direction;
      // the distance runs from the focused top-left corner to the candidate's bottom-left corner.
      if (!(c.y < y1) || dir != kFocusUp) return false;
      dx = x1 - c.x;
      dy = y1 - (c.y + c.h);
      break;
    case kFocusDown:
      // Down: the candidate's top must lie below the focused top; distance from the focused
      // bottom-left to the candidate's top-left.
      if (!(c.y > y1) || dir != kFocusDown) return false;
      dx = x1 - c.x;
      dy = y2 - c.y;
      break;
    case kFocusLeft:
      // Left: the candidate's left edge must lie before the focused left edge; distance from the
      // focused top-left to the candidate's top-right.
      if (!(c.x < x1) || (dir != kFocusLeft && !overlapY)) return false;
      dx = x1 - (c.x + c.w);
      dy = y1 - c.y;
      break;
    case kFocusRight:
      // Right: distance from the focused top-right to the candidate's top-left.
      if (!(c.x > x1) || (dir != kFocusRight && !overlapY)) return false;
      dx = x2 - c.x;
      dy = y1 - c.y;
      break;
    default:
      return false;
  }
  *distance = static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  return true;
}

// n replaces b at a shorter distance unless b overlaps the focused item across the travel and n lies
// further along it.
bool ReplacesNearer(const NavItem& f, const NavItem& b, const NavItem& n, int direction) {
  const int x1 = f.x, y1 = f.y, x2 = f.x + f.w, y2 = f.y + f.h;
  switch (direction) {
    case kFocusUp: return b.y <= n.y || b.x + b.w <= x1 || x2 <= b.x;
    case kFocusDown: return n.y <= b.y || b.x + b.w <= x1 || x2 <= b.x;
    case kFocusLeft: return b.x + b.w <= n.x + n.w || b.y + b.h <= y1 || y2 <= b.y;
    default: return n.x <= b.x || b.y + b.h <= y1 || y2 <= b.y;
  }
}

// n replaces b at a distance not shorter when it lies closer along the travel and overlaps the focused
// item across it.
bool ReplacesAcross(const NavItem& f, const NavItem& b, const NavItem& n, int direction) {
  const int x1 = f.x, y1 = f.y, x2 = f.x + f.w, y2 = f.y + f.h;
  switch (direction) {
    case kFocusUp: return b.y < n.y && x1 < n.x + n.w && n.x < x2;
    case kFocusDown: return n.y < b.y && x1 < n.x + n.w && n.x < x2;
    case kFocusLeft: return b.x + b.w < n.x + n.w && y1 < n.y + n.h && n.y < y2;
    default: return n.x < b.x && y1 < n.y + n.h && n.y < y2;
  }
}

}  // namespace

int ChooseFocusTarget(const std::vector<NavItem>& items, int focused, int direction) {
  // An index outside the list finds nothing.
  if (focused < 0 || focused >= static_cast<int>(items.size())) return -1;
  const NavItem& f = items[static_cast<size_t>(focused)];
  int best = -1;
  int bestDistance = 0;
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    const NavItem& n = items[static_cast<size_t>(i)];
    // The focused item itself and items the pad may not focus are never candidates.
    if (i == focused || !n.focusable) continue;
    int d = 0;
    if (!Passes(f, n, direction, &d)) continue;
    if (best < 0) {
      best = i;
      bestDistance = d;
      continue;
    }
    const NavItem& b = items[static_cast<size_t>(best)];
    // A nearer candidate wins unless ReplacesNearer keeps the best; one not nearer wins only
    // through ReplacesAcross, and the best distance then becomes 65535, so any later passing
    // candidate is weighed as nearer.
    if (d < bestDistance) {
      if (ReplacesNearer(f, b, n, direction)) {
        best = i;
        bestDistance = d;
      }
    } else if (ReplacesAcross(f, b, n, direction)) {
      best = i;
      bestDistance = 65535;
    }
  }
  return best;
}

ScrollPositions ScrollItemIntoView(const DeviceRect& item, int clientWidth, int clientHeight, ScrollPositions now,
                                   int formHeightScaled) {
  ScrollPositions next = now;
  const int p = now.vertical;
  const int bottom = clientHeight + p;
  // E.g. client height 300 at position 0 and an item at y 280, 40 high: its bottom 320 lies 20
  // past the view's bottom 300, so the position becomes 20.
  if (item.y < p) {
    next.vertical = item.y;
  } else if (item.y + item.height > bottom) {
    next.vertical = p + (item.y + item.height - bottom);
    const int limit = formHeightScaled - item.height;
    // The clamp keeps the position at most formHeightScaled - item height, but never above where
    // it already was: a limit below p leaves p.
    if (next.vertical > limit) next.vertical = limit < p ? p : limit;
  }
  const int q = now.horizontal;
  const int right = clientWidth + q;
  // Horizontally the same rule applies without a clamp.
  if (item.x < q) next.horizontal = item.x;
  else if (item.x + item.width > right) next.horizontal = q + (item.x + item.width - right);
  return next;
}

}  // namespace corvalin::handheld
