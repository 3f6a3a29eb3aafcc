#include "screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace corvalin {
namespace designer {

namespace {

// The frame a window was last fitted with, kept on the window.
const char* const kFittedFrame = "corvalinFittedFrame";
// Set as a window's state changes: its new geometry, and the window manager's frame for it, come after the
// change, in a few steps (the frame of a maximised window may have no borders, the restored one's has);
// the window is fitted again at each of the next few moves or resizes.
const char* const kFitPending = "corvalinFitPending";
constexpr int kFitsAfterStateChange = 3;

QString FrameText(const QMargins& m) {
  return QStringLiteral("%1 %2 %3 %4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
}

}  // namespace

QMargins FrameMargins(const QWidget& window) {
  const QRect inner = window.geometry();
  const QRect outer = window.frameGeometry();
  return QMargins(std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
                  std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom()));
}

QRect FittedGeometry(const QRect& geometry, const QMargins& frame, const QSize& minimum, const QRect& room) {
  const int frameWidth = frame.left() + frame.right();
  const int frameHeight = frame.top() + frame.bottom();
  const int width = std::max(std::min(geometry.width(), room.width() - frameWidth), minimum.width());
  const int height = std::max(std::min(geometry.height(), room.height() - frameHeight), minimum.height());
  // The framed window's top left, within the room; where it is larger than the room, at its top left so
  // that the title bar stays reachable.
  const int left = std::max(room.left(), std::min(geometry.left() - frame.left(), room.right() + 1 - (width + frameWidth)));
  const int top = std::max(room.top(), std::min(geometry.top() - frame.top(), room.bottom() + 1 - (height + frameHeight)));
  return QRect(left + frame.left(), top + frame.top(), width, height);
}

void FitToScreen(QWidget& window) {
  if (!window.isWindow() || window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
    return;
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QMargins frame = FrameMargins(window);
  window.setProperty(kFittedFrame, FrameText(frame));
  const QRect fitted = FittedGeometry(window.geometry(), frame, window.minimumSizeHint().expandedTo(window.minimumSize()),
                                      screen->availableGeometry());
  if (fitted.size() != window.size()) window.resize(fitted.size());
  // A window's position is its frame's.
  const QPoint at = fitted.topLeft() - QPoint(frame.left(), frame.top());
  if (at != window.pos()) window.move(at);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Show || type == QEvent::WindowStateChange || type == QEvent::Move || type == QEvent::Resize) &&
      watched->isWidgetType()) {
    auto* window = static_cast<QWidget*>(watched);
    if (window->isWindow() && window->isVisible() && !(window->windowType() == Qt::Popup) &&
        !(window->windowType() == Qt::ToolTip)) {
      // A move or resize refits only when the frame around the window is not the one it was fitted with
      // (the window manager has just framed it); the user's own moves are left alone.
      const int pending = window->property(kFitPending).toInt();
      const bool refit = type == QEvent::Show || type == QEvent::WindowStateChange || pending > 0 ||
                         window->property(kFittedFrame).toString() != FrameText(FrameMargins(*window));
      if (pending > 0) window->setProperty(kFitPending, pending - 1);
      if (refit) FitToScreen(*window);
      // Back from maximised: the window manager gives the normal geometry and frame after the change.
      if (type == QEvent::WindowStateChange) window->setProperty(kFitPending, kFitsAfterStateChange);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace designer
}  // namespace corvalin
