// Dialog 157, "Choose Date": a month calendar (date mode) or a time picker with a check box for "no
// time" (time mode), for the "Select Date" and "Select Time" actions of a designed form. The caller
// fills a ChooseDateState before and reads it after a result of 1; the dialog touches no record.
#pragma once

#include <QCalendarWidget>

#include "check_date_time_edit.h"
#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

struct ChooseDateState {
  int ChooseDateMode = 1;  // 1 a date, 0 a time
  // Month 1, day 1, year 1904: no date.
  int ChosenMonth = 1;
  int ChosenDay = 1;
  int ChosenYear = 1904;
  // Hour 255: no time.
  int ChosenHour = 255;
  int ChosenMinute = 0;
  int ChosenSecond = 0;
};

class ChooseDateDialog : public HandheldDialog {
  Q_OBJECT
 public:
  ChooseDateDialog(HandheldApp& app, ChooseDateState& state);
  void InitDialog() override;
  void OnCommand(int command) override;
  // The dialog keeps no inactivity timer of its own.
  void OnTimer(int) override {}

  void InitChooseDateControls();
  void StoreChosenDate();
  QCalendarWidget* Calendar() { return calendar_; }      // 1048
  CheckDateTimeEdit* TimePicker() { return picker_; }    // 1047

 private:
  HandheldApp& app_;
  ChooseDateState& state_;
  QCalendarWidget* calendar_;
  CheckDateTimeEdit* picker_;
};

// Runs Choose Date over the state: 1 when "Done" stored a value.
int RunChooseDate(HandheldApp& app, TimerTarget* parent, ChooseDateState& state);

}  // namespace corvalin::handheld
