// The display font setting as a QFont (Qt Gui), apart from the rest of the program state, which needs Qt
// Core alone.
#include <QFont>

#include "desktop_state.h"

namespace corvalin {

QFont FontSetting::ToFont() const {
  QFont font(name);
  if (size > 0) font.setPointSize(size);
  font.setBold(bold);
  font.setItalic(italic);
  font.setStrikeOut(strikeOut);
  font.setUnderline(underline);
  return font;
}

FontSetting FontSetting::FromFont(const QFont& font) {
  FontSetting f;
  f.name = font.family();
  f.bold = font.bold();
  f.italic = font.italic();
  f.strikeOut = font.strikeOut();
  f.underline = font.underline();
  f.size = font.pointSize() > 0 ? font.pointSize() : f.size;
  return f;
}

}  // namespace corvalin
