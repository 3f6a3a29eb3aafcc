/*
 * Runs the date, time and image menus of the record windows through the shell's menu seam and
 * turns the chosen entry into a value, a picture change or a saved file; it also draws on Image
 * controls. ExecMenu numbers the entries from 1 in the order given. That is the order of the
 * DateMenuEntry and TimeMenuEntry values, so the chosen number casts straight to the enum.
 */
#include "record_menus.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "dates.h"
#include "desktop_services.h"
#include "image_control.h"
#include "main_window.h"

namespace corvalin {

namespace {

// The filter is a list of label and pattern pairs, separated by vertical bars.
const char kPictureFilter[] =
    "Pictures (*.bmp *.png *.jpg *.jpeg *.gif)|*.bmp;*.png;*.jpg;*.jpeg;*.gif|Bitmaps (*.bmp)|*.bmp|All files (*.*)|*.*";

// Runs a menu of the entries through the menu seam: the number of the chosen entry (from 1), 0 for none.
int ExecMenu(TDatabaseListView& main, QWidget* parent, const QPoint& at, const char* name,
             std::initializer_list<const char*> entries) {
  QMenu menu(parent);
  menu.setObjectName(QString::fromLatin1(name));
  int n = 0;
  // The third date entry "One &Week" carries data 3 and casts to DateMenuEntry::kOneWeek; a
  // dismissed menu gives 0, which is kNone.
  for (const char* entry : entries) menu.addAction(QString::fromLatin1(entry))->setData(++n);
  QAction* chosen = main.Services().menus->Exec(menu, at);
  return chosen ? chosen->data().toInt() : 0;
}

QImage ImageOf(const QLabel* image) {
  const QPixmap pixmap = image->pixmap();
  // A label without a picture reads as a new blank canvas, so copying, saving and drawing always
  // have an image.
  return pixmap.isNull() ? NewImageCanvas() : pixmap.toImage();
}

}  // namespace

PictureClipboard& ImageClipboard() {
  // The clipboard is built once on first use; a test may replace set and get, and every later
  // caller sees its functions.
  static PictureClipboard clipboard{[](const QImage& image) { QGuiApplication::clipboard()->setImage(image); },
                                    [] { return QGuiApplication::clipboard()->image(); }};
  return clipboard;
}

DateMenuEntry ExecDateMenu(TDatabaseListView& main, QWidget* parent, const QPoint& at) {
  const int n = ExecMenu(main, parent, at, "DatePopupMenu",
                         {"&Today", "To&morrow", "One &Week", "&No Date", "&Choose Date"});
  return static_cast<DateMenuEntry>(n);
}

TimeMenuEntry ExecTimeMenu(TDatabaseListView& main, QWidget* parent, const QPoint& at) {
  const int n = ExecMenu(main, parent, at, "TimePopupMenu", {"&Current Time", "&No Time", "C&hoose Time"});
  return static_cast<TimeMenuEntry>(n);
}

// The starting date stays for every entry the switch does not name, including kNone and
// kChooseDate.
void DateOfEntry(DateMenuEntry entry, int* month, int* day, int* year) {
  *month = 1;
  *day = 1;
  *year = 1904;
  switch (entry) {
    case DateMenuEntry::kToday: Today(month, day, year); break;
    case DateMenuEntry::kTomorrow: TomorrowDate(month, day, year); break;
    case DateMenuEntry::kOneWeek: NextWeekDate(month, day, year); break;
    default: break;
  }
}

void TimeOfEntry(TimeMenuEntry entry, int* hour, int* minute, int* second) {
  *hour = 255;
  *minute = 0;
  *second = 0;
  // Every entry but Current Time keeps hour 255 with zero minutes and seconds.
  if (entry == TimeMenuEntry::kCurrentTime) Now(hour, minute, second);
}

bool ExecImageMenu(TDatabaseListView& main, QWidget* parent, const QPoint& at, QLabel* image) {
  if (!image) return false;
  const int n = ExecMenu(main, parent, at, "PopupMenu2",
                         {"&Copy To Clipboard", "&Paste From Clipboard", "&Save To File", "&Load from File",
                          "Cl&ear Image"});
  DesktopServices& services = main.Services();
  switch (n) {
    case 1:
      // Copying leaves the control unchanged, so it reports false.
      ImageClipboard().set(ImageOf(image));
      return false;
    case 2: {
      const QImage picture = ImageClipboard().get();
      if (picture.isNull()) return false;
      // Pasted and loaded pictures are fitted to the control before they replace its picture.
      image->setPixmap(QPixmap::fromImage(FitToControl(picture)));
      return true;
    }
    case 3: {
      const QString path = services.files->SaveFile(parent, QStringLiteral("Save Picture"), QString(),
                                                    QString::fromLatin1(kPictureFilter), QStringLiteral("bmp"));
      if (path.isEmpty()) return false;
      // A failed save only shows a message; either way the picture is unchanged.
      if (!ImageOf(image).save(path)) {
        services.messages->Show(QStringLiteral("The picture could not be saved to %1.").arg(path),
                                QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
      }
      return false;
    }
    case 4: {
      const QString path = services.files->OpenFile(parent, QStringLiteral("Load Picture"), QString(),
                                                    QString::fromLatin1(kPictureFilter));
      if (path.isEmpty()) return false;
      QImage picture;
      if (!picture.load(path)) {
        services.messages->Show(QStringLiteral("The file %1 is not a picture that can be read.")
                                    .arg(QFileInfo(path).fileName()),
                                QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
        return false;
      }
      image->setPixmap(QPixmap::fromImage(FitToControl(picture)));
      return true;
    }
    case 5:
      image->setPixmap(QPixmap::fromImage(NewImageCanvas()));
      return true;
    default:
      return false;
  }
}

bool ImageMouse(QLabel* image, QMouseEvent* event, bool pressed, QPoint* pen) {
  if (!image || !event) return false;
  const QPoint point = event->position().toPoint();
  if (pressed) {
    // A press with any other button leaves the pen where it was.
    if (event->button() != Qt::LeftButton) return false;
    *pen = point;
    return true;
  }
  if (!(event->buttons() & Qt::LeftButton)) return false;
  // Each move paints a 1-pixel black segment onto a copy of the picture and moves the pen to its
  // end, so moves chain into one stroke; for example, a press at (2, 2) followed by moves to (5,
  // 2) and (5, 6) draws two joined lines.
  QImage canvas = ImageOf(image);
  QPainter p(&canvas);
  p.setPen(QPen(Qt::black, 1));
  p.drawLine(*pen, point);
  p.end();
  *pen = point;
  image->setPixmap(QPixmap::fromImage(canvas));
  return false;
}

}  // namespace corvalin
