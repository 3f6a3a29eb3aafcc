// The style's icons that the main window shows from its start (the tool bar's, their actions' and the
// window icon). Where no icon theme would give a picture of its own (none is named, or the one named holds
// none of the names the style asks it for) and the screen has a pixel ratio of 1, each is the style's one
// picture of its size (QStyle::standardPixmap), which the menus and the tool bar show as it is: the
// style's whole icon would decode each of its 16, 32 and 128 pixel pictures when made. Else it is the
// style's icon as it gives it.
#ifndef CORVALIN_DESKTOP_SHOWN_ICONS_H
#define CORVALIN_DESKTOP_SHOWN_ICONS_H

#include <QIcon>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <span>

class QWidget;

namespace corvalin {

// One of the style's icons the start shows: the pixmap and the names the style asks the icon theme for
// (each also tried without its last "-part", as the theme lookup does).
struct StartIcon {
  QStyle::StandardPixmap pixmap;
  std::span<const char* const> themeNames;
};

// Every style icon the main window shows from its start: its tool bar's and the window icon.
std::span<const StartIcon> StartIcons();
// The row of a pixmap, or null when it is none of the start's.
const StartIcon* FindStartIcon(QStyle::StandardPixmap pixmap);

// Whether the style asks the icon theme for its icons: one is named, and the desktop's settings are heeded.
bool StyleAsksIconTheme();

// The names an icon theme lookup of `name` tries: the name, then the name without its last "-part",
// and so on ("go-down", "go").
QStringList ThemeLookupNames(const QString& name);

// Which of the given names the current icon theme might give a picture for (QIcon::themeName(), the
// themes it inherits, the fallback theme and "hicolor", in every theme search path, and the fallback
// search paths). A theme folder is read through its icon cache (icon-theme.cache) when that is as new as
// the folder and every folder it lists, else it is listed whole (up to a thousand files); a
// folder that can be read neither way, or a theme in the resources, might hold every name. Read once,
// when made.
class IconThemeNames {
 public:
  // `names`: the full names that will be asked about.
  explicit IconThemeNames(const QStringList& names);
  // False only when no name of the list (nor a shorter lookup name of one, in a theme) is among those
  // the theme might hold.
  bool MightHoldAny(const QStringList& names) const;

 private:
  bool known_ = true;
  QSet<QString> held_;         // in a theme folder, by any name a lookup tries
  QSet<QString> heldOutside_;  // in a fallback search path, by the full name
};

// The style's icon `pixmap` for `widget` as the start shows it (see above): the style's one picture of
// its size, or where a theme might give its own or the screen is not of a pixel ratio of 1, the style's
// whole icon. `theme` tells which names the icon theme might hold (null: every name, when a theme is named).
QIcon ShownStyleIcon(const QWidget& widget, QStyle::StandardPixmap pixmap, const IconThemeNames* theme);

// The theme names of every start icon (the full names), for one IconThemeNames of them all.
QStringList StartIconThemeNames();

}  // namespace corvalin

#endif  // CORVALIN_DESKTOP_SHOWN_ICONS_H
