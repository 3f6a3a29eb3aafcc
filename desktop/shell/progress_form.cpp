#include "progress_form.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "desktop_services.h"

namespace corvalin {

namespace {
// How often a long run lets the window repaint.
constexpr qint64 kPumpIntervalMs = 40;
}  // namespace

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TProgressForm"));
  setWindowTitle(QStringLiteral("Processing..."));
  setModal(false);
  // The window goes away when the work ends, not before: no close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 0);
  layout->addWidget(ProgressBar1);
  layout->addWidget(StatusBar1);
  setFixedSize(420, 78);
  processEvents = [](QEventLoop::ProcessEventsFlags flags) { QCoreApplication::processEvents(flags); };
}

void TProgressForm::Begin(const QString& text, long maximum) {
  if (!running_) {
    running_ = true;
    qApp->installEventFilter(this);
  }
  ProgressBar1->setRange(0, static_cast<int>(std::clamp<long>(maximum, 0, INT_MAX)));
  ProgressBar1->setValue(0);
  StatusBar1->showMessage(text);
  show();
  Pump(true);
}

void TProgressForm::Step(long position) {
  ProgressBar1->setValue(static_cast<int>(std::clamp<long>(position, 0, ProgressBar1->maximum())));
  Pump(false);
}

void TProgressForm::SetStatusText(const QString& text) {
  StatusBar1->showMessage(text);
  Pump(false);
}

QString TProgressForm::StatusText() const { return StatusBar1->currentMessage(); }

void TProgressForm::End() {
  if (running_) {
    // Input that arrived during the run and still waits in the queue reaches the filter now and is
    // dropped there, instead of being handled once the work is over.
    {
      NestedLoopScope scope;
      processEvents(QEventLoop::AllEvents);
    }
    qApp->removeEventFilter(this);
    running_ = false;
  }
  hide();
}

bool TProgressForm::eventFilter(QObject* watched, QEvent* event) {
  // A question asked during the run (a modal message box) takes its answer as usual; the modality keeps
  // input away from every other window meanwhile.
  if (!running_ || !event->spontaneous() || QApplication::activeModalWidget())
    return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return QDialog::eventFilter(watched, event);
  }
}

void TProgressForm::Pump(bool force) {
  if (!force && sincePump_.isValid() && sincePump_.elapsed() < kPumpIntervalMs) return;
  sincePump_.start();
  NestedLoopScope scope;
  processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace corvalin
