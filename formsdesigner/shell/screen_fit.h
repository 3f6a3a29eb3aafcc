// Every window of the forms designer fits the screen it opens on: its frame (the title bar and borders a
// window manager adds) lies within the screen's available area, which under a window manager leaves out
// its panels. A window larger than that area is made smaller, down to the least size its content takes
// (what is larger than the window then scrolls: the design windows in the main window's work area, the
// tool windows and the panel in their own scroll areas), and moved so that its title bar is on the area.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace corvalin {
namespace designer {

// The frame a window manager put around a shown window (frameGeometry less geometry); none before it
// framed it, or without one.
QMargins FrameMargins(const QWidget& window);

// The geometry (without the frame) that a window of `geometry` with `frame` around it takes to fit
// `room`: no larger than the room less the frame (and no smaller than `minimum`), moved as little as it
// takes to put the framed window within the room, or at the room's top left where it is larger still.
QRect FittedGeometry(const QRect& geometry, const QMargins& frame, const QSize& minimum, const QRect& room);

// Fits a top-level window to the available area of its screen, as above. A maximised or full-screen
// window is the window manager's to place.
void FitToScreen(QWidget& window);

// Fits every top-level window of the program as it is shown, as its state changes back to normal, and
// once more when the window manager's frame around it appears or changes (its size is known only then).
// Installed on the application.
class ScreenFit : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace designer
}  // namespace corvalin
