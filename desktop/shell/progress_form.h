// TProgressForm, the shared progress window of long operations: a bar (ProgressBar1) from 0 to the
// record count and a one-line status text (StatusBar1). Shown without waiting, hidden at the end.
#pragma once

#include <QDialog>

class QProgressBar;
class QStatusBar;

namespace corvalin {

class TProgressForm : public QDialog {
  Q_OBJECT

 public:
  explicit TProgressForm(QWidget* parent = nullptr);
  void Begin(const QString& text, long maximum);
  void Step(long position);
  void End();

  QProgressBar* ProgressBar1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
};

}  // namespace corvalin
