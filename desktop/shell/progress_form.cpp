#include "progress_form.h"

#include <QApplication>
#include <QProgressBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <climits>

namespace corvalin {

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TProgressForm"));
  setWindowTitle(QStringLiteral("Progress"));
  setModal(false);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ProgressBar1);
  layout->addWidget(StatusBar1);
  resize(360, 80);
}

void TProgressForm::Begin(const QString& text, long maximum) {
  ProgressBar1->setRange(0, static_cast<int>(std::min<long>(std::max<long>(maximum, 0), INT_MAX)));
  ProgressBar1->setValue(0);
  StatusBar1->showMessage(text);
  show();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TProgressForm::Step(long position) {
  ProgressBar1->setValue(static_cast<int>(std::min<long>(position, ProgressBar1->maximum())));
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TProgressForm::End() { hide(); }

}  // namespace corvalin
