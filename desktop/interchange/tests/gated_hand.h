// The test's hand on the progress window while the file layer holds a step of the disk (GatedDisk).
#pragma once

#include <QString>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <vector>

#include "gated_disk.h"
#include "progress_form.h"

namespace corvalin {

// The test's hand on the progress window while a step of the disk is held: a timer that lets the loop
// turn a few times, clicks Cancel (through the window system) when the case says so, notes what the
// window showed, and lets the step go.
struct Hand {
  Hand(GatedDisk& disk, TProgressForm& progress) {
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this, &disk, &progress] {
      const GatedDisk::Step step = disk.Held();
      if (step == GatedDisk::kNone) return;
      if (++fires < 3) return;
      if (step == cancelAt) {
        liveWhenHeld = progress.CancelButton->isVisible() && progress.CancelButton->isEnabled();
        statusWhenHeld = progress.StatusText();
        QTest::mouseClick(progress.windowHandle(), Qt::LeftButton, {},
                          progress.CancelButton->mapTo(&progress, progress.CancelButton->rect().center()));
        cancelTaken = progress.CancelRequested();
      }
      released.push_back(step);
      fires = 0;
      disk.Release();
    });
    timer.start();
  }
  void Reset(GatedDisk::Step at) {
    cancelAt = at;
    released.clear();
    liveWhenHeld = cancelTaken = false;
    statusWhenHeld.clear();
  }
  QTimer timer;
  GatedDisk::Step cancelAt = GatedDisk::kNone;
  std::vector<GatedDisk::Step> released;
  int fires = 0;
  bool liveWhenHeld = false, cancelTaken = false;
  QString statusWhenHeld;
};

}  // namespace corvalin
