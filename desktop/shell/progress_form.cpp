#include "progress_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <climits>

#include "desktop_services.h"

namespace corvalin {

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
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->hide();
  connect(CancelButton, &QPushButton::clicked, this, [this] {
    if (!cancellable_ || cancelRequested_) return;
    cancelRequested_ = true;
    CancelButton->setEnabled(false);
    StatusBar1->showMessage(QStringLiteral("Cancelling..."));
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 0);
  layout->addWidget(ProgressBar1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(StatusBar1, 1);
  bottom->addWidget(CancelButton);
  layout->addLayout(bottom);
  setFixedSize(420, 78);
  processEvents = [](QEventLoop::ProcessEventsFlags flags) { QCoreApplication::processEvents(flags); };
}

void TProgressForm::Begin(const QString& text, long maximum, bool cancellable) {
  if (!running_) {
    running_ = true;
    qApp->installEventFilter(this);
  }
  cancellable_ = cancellable;
  cancelRequested_ = false;
  CancelButton->setEnabled(true);
  CancelButton->setVisible(cancellable);
  setFixedSize(420, cancellable ? 90 : 78);
  ProgressBar1->setRange(0, static_cast<int>(std::clamp<long>(maximum, 0, INT_MAX)));
  ProgressBar1->setValue(0);
  StatusBar1->showMessage(text);
  show();
  if (cancellable) {
    // The Cancel button takes Space and Return at once, without a click on the window first.
    activateWindow();
    CancelButton->setFocus(Qt::OtherFocusReason);
  }
  Pump(true);
}

bool TProgressForm::LastCancelChance(const QString& completeText) {
  if (!running_ || !cancellable_) return cancelRequested_;
  Pump(true);
  if (cancelRequested_) return true;
  cancellable_ = false;
  CancelButton->setEnabled(false);
  // The bar says what the text says: full (a bar that had no end shows one).
  if (ProgressBar1->maximum() == 0) ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(ProgressBar1->maximum());
  StatusBar1->showMessage(completeText);
  // The grey button is drawn now, not when a posted update gets its turn, and reaches the screen before
  // the work goes on (user input stays out from here on).
  CancelButton->repaint();
  Pump(true);
  return false;
}

void TProgressForm::SetMaximum(long maximum) {
  ProgressBar1->setMaximum(static_cast<int>(std::clamp<long>(maximum, 0, INT_MAX)));
  Pump(false);
}

void TProgressForm::Step(long position) {
  ProgressBar1->setValue(static_cast<int>(std::clamp<long>(position, 0, ProgressBar1->maximum())));
  Pump(false);
}

void TProgressForm::WaitForEvents() {
  sincePump_.start();
  NestedLoopScope scope;
  processEvents((cancellable_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents) |
                QEventLoop::WaitForMoreEvents);
}

void TProgressForm::SetStatusText(const QString& text) {
  StatusBar1->showMessage(text);
  Pump(false);
}

QString TProgressForm::StatusText() const { return StatusBar1->currentMessage(); }

void TProgressForm::End() {
  cancellable_ = false;
  // The button goes grey on the screen before the window leaves it: whatever picture of it the screen
  // keeps a moment longer shows no live Cancel.
  if (isVisible() && CancelButton->isVisible() && CancelButton->isEnabled()) {
    CancelButton->setEnabled(false);
    CancelButton->repaint();
  }
  hide();
  if (running_) {
    // The window leaves the screen now: the request goes out to the window system with this pump, not
    // after whatever long work follows the run (a window left showing a live Cancel would take clicks
    // that can no longer be honoured). Input that arrived during the run and still waits in the queue
    // reaches the filter now and is dropped there, instead of being handled once the work is over.
    {
      NestedLoopScope scope;
      processEvents(QEventLoop::AllEvents);
    }
    qApp->removeEventFilter(this);
    running_ = false;
  }
}

bool TProgressForm::eventFilter(QObject* watched, QEvent* event) {
  // A question asked during the run (a modal message box) takes its answer as usual; the modality keeps
  // input away from every other window meanwhile.
  if (!running_ || !event->spontaneous() || QApplication::activeModalWidget())
    return QDialog::eventFilter(watched, event);
  // Input from the window system reaches the top-level window first (its QWindow), and only then, for a
  // mouse event, the widget at the pointer, or, for a key, the focus widget. In a run that may be
  // cancelled, this window lets its own mouse and key input through to that second delivery, where the Cancel
  // button takes its clicks and every other widget's input is dropped. Escape presses Cancel once, at
  // whichever window the keyboard focus was when this one showed (every other key there is dropped).
  if (cancellable_) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      CancelButton->click();
      return true;
    }
    if (watched == CancelButton) return QDialog::eventFilter(watched, event);
    if (watched == windowHandle()) {
      switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
          return QDialog::eventFilter(watched, event);
        default:
          break;
      }
    }
  }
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
  if (!force && sincePump_.isValid() && sincePump_.elapsed() < pumpIntervalMs) return;
  sincePump_.start();
  NestedLoopScope scope;
  // The Cancel button's clicks must get through; the filter drops every other input.
  processEvents(cancellable_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

}  // namespace corvalin
