// The style's icons that the main window shows from its start (the tool bar's, their actions' and the
// window icon), made at the sizes asked for when they are first drawn: a picture of a size that is never
// shown (a menu's before a menu opens, the window icon on a platform that shows none) is never read.
// They hold the same pixels as the style's own icons: where the style would draw them from its own files
// (Fusion, left to right, a pixel ratio of 1, and no icon theme, or a theme that holds none of the names
// the style asks it for), each size is read from the one file the style's icon would draw it from; else
// the style's icon is taken as it is.
#ifndef CORVALIN_DESKTOP_SHOWN_ICONS_H
#define CORVALIN_DESKTOP_SHOWN_ICONS_H

#include <QIcon>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <initializer_list>
#include <span>

class QWidget;

namespace corvalin {

// One of the style's icons the start shows: the pixmap, the stem of the style's own files of it
// (":/qt-project.org/styles/commonstyle/images/<stem>-<side>.png", null where the style draws it from
// an image of its own code) with their sides, and the names the style asks the icon theme for (each also
// tried without its last "-part", as the theme lookup does).
struct StartIcon {
  QStyle::StandardPixmap pixmap;
  const char* stem;
  std::span<const int> sides;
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

// The style's icon `pixmap` for `widget` in the sizes asked for when drawn (see above). Where it would not
// be drawn from the style's files, the style's own icon, kept in the given sizes only (all of its sizes
// when none is given). `theme` tells which names the icon theme might hold (null: every name, when a
// theme is named).
QIcon ShownStyleIcon(const QWidget& widget, QStyle::StandardPixmap pixmap, const IconThemeNames* theme,
                     std::initializer_list<QSize> sizes = {});

// The theme names of every start icon (the full names), for one IconThemeNames of them all.
QStringList StartIconThemeNames();

}  // namespace corvalin

#endif  // CORVALIN_DESKTOP_SHOWN_ICONS_H
