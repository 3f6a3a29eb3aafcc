#include "unattended_run.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "display_env.h"

namespace corvalin {

namespace {

// Says on standard error that a window was shown with nobody to answer it (its title, and a message
// box's text): "<program>: <title>: shown with nobody to answer it, cancelled (nobody to ask)".
void DescribeUnansweredWindow(QWidget& window) {
  const QString title = window.windowTitle().isEmpty() ? window.objectName() : window.windowTitle();
  if (auto* box = qobject_cast<QMessageBox*>(&window)) TellUnseen(qPrintable(title), qPrintable(box->text()));
  AnswerUnasked(qPrintable(title), "shown with nobody to answer it, cancelled");
}

// Cancels every modal window that is shown while nobody can answer (queued: a dialog's own event loop
// has started by then, and reject() ends it with the answer that changes nothing).
class UnansweredWindowWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow() || !widget->isModal()) return false;
    DescribeUnansweredWindow(*widget);
    const QPointer<QWidget> guard(widget);
    QTimer::singleShot(0, this, [guard] {
      if (!guard) return;
      if (auto* dialog = qobject_cast<QDialog*>(guard.data()))
        dialog->reject();
      else
        guard->close();
    });
    return false;
  }
};

}  // namespace

void StartAttendance(const char* program, bool nobody) {
  const QByteArray platform = QGuiApplication::platformName().toUtf8();
  const char* reason = "";
  nobody = nobody || PlatformShowsNothing(platform.constData()) ||
           (platform.isEmpty() && !DisplayAvailable(&reason));
  SetNobodyToAnswer(program, nobody);
  if (nobody && qApp) qApp->installEventFilter(new UnansweredWindowWatch(qApp));
}

}  // namespace corvalin
