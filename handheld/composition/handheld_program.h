// The program put together: the phone window, the services, the program state, its parts joined by the
// composition root (HandheldComposition), the database list with its beaming and receiving, the alarm
// scheduler; and what happens at start, on a command line handed over by a second start, and at exit.
#pragma once

#include <QSize>
#include <QString>

#include <memory>

#include "alarm_reminder.h"
#include "database_list.h"
#include "handheld_app.h"
#include "handheld_composition.h"
#include "phone_screen.h"

namespace corvalin::handheld {

class HandheldProgram {
 public:
  // `services` null: the program's own (message screens, real timers); tests pass their double.
  HandheldProgram(QSize screen, const std::string& deviceRoot, HandheldServices* services = nullptr);
  ~HandheldProgram();

  // Start-up: the device root made sure of (first start: the program's sample databases put where the
  // installer leaves them), the engine set up, the window shown with the list. False when the device root
  // cannot be made (the reason in *error).
  bool Start(const std::string& programSamples, std::string* error);
  // A command line handed over (at start and by later starts): only an alarm notification matters.
  void OnCopyData(const QString& commandLine);
  // Exit: every database closed in exit mode (saved without asking); false when one could not be saved,
  // and the program then keeps running.
  bool Exit();
  // The end on a signal: the device leaves the infrared folder (its receiver stops, a beam being received
  // is dropped) and the alarms' timers stop; nothing is saved. The caller then ends the process.
  void EndWithoutSaving();

  PhoneScreen& Phone() { return *phone_; }
  HandheldApp& App() { return *app_; }
  HandheldComposition& Composition() { return *composition_; }
  DatabaseListScreen& List() { return *list_; }
  AlarmScheduler& Scheduler() { return *scheduler_; }

 private:
  std::unique_ptr<PhoneScreen> phone_;
  std::unique_ptr<QtHandheldServices> ownServices_;
  std::unique_ptr<HandheldApp> app_;
  std::unique_ptr<HandheldComposition> composition_;
  DatabaseListScreen* list_ = nullptr;
  std::unique_ptr<AlarmScheduler> scheduler_;
};

}  // namespace corvalin::handheld
