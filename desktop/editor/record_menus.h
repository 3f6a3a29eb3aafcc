// The date, time and image menus of the record windows, and drawing into an Image value's control. Each
// menu is one implementation; the window says where the chosen value goes (the record editor's pickers,
// the designed form's record buffer). Menus open through the shell's menu seam, the clipboard and
// picture files through its clipboard and file-dialog seams; today and now come from the engine clock.
#pragma once

#include <QImage>
#include <QPoint>
#include <cstdint>
#include <functional>

class QLabel;
class QMouseEvent;
class QWidget;

namespace corvalin {

class TDatabaseListView;

// DatePopupMenu: "&Today", "To&morrow", "One &Week", "&No Date", "&Choose Date".
enum class DateMenuEntry { kNone, kToday, kTomorrow, kOneWeek, kNoDate, kChooseDate };
// TimePopupMenu: "&Current Time", "&No Time", "C&hoose Time".
enum class TimeMenuEntry { kNone, kCurrentTime, kNoTime, kChooseTime };

DateMenuEntry ExecDateMenu(TDatabaseListView& main, QWidget* parent, const QPoint& at);
TimeMenuEntry ExecTimeMenu(TDatabaseListView& main, QWidget* parent, const QPoint& at);
// The date an entry from Today to No Date gives, as month, day, year (1/1/1904 for no date).
void DateOfEntry(DateMenuEntry entry, int* month, int* day, int* year);
// The time Current Time (now) or No Time (hour 255) gives.
void TimeOfEntry(TimeMenuEntry entry, int* hour, int* minute, int* second);

// Pictures on the clipboard (the shell's clipboard seam carries texts): the system clipboard unless a
// caller (a test) puts other functions in; `get` gives a null image when the clipboard holds none.
struct PictureClipboard {
  std::function<void(const QImage&)> set;
  std::function<QImage()> get;
};
PictureClipboard& ImageClipboard();

// PopupMenu2 on an image control: "&Copy To Clipboard", "&Paste From Clipboard" (only a picture),
// "&Save To File", "&Load from File", "Cl&ear Image". True when the control's picture changed (the caller
// marks the field changed; the record receives the pixels at the next store).
bool ExecImageMenu(TDatabaseListView& main, QWidget* parent, const QPoint& at, QLabel* image);

// Drawing on an image control: a left press moves the pen there (true: the caller marks the field
// changed); a move with the left button held draws a black line from the pen. Other buttons draw nothing.
bool ImageMouse(QLabel* image, QMouseEvent* event, bool pressed, QPoint* pen);

}  // namespace corvalin
