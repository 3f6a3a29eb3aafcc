/*
 * Builds dialog 157 over a ChooseDateState that the caller owns. The constructor makes both a
 * month calendar and a time picker, hidden. InitChooseDateControls shows the one that
 * ChooseDateMode asks for and loads it from the state. StoreChosenDate writes the chosen value
 * back only when OnCommand gets Done (1), which then ends the dialog with 1. The state is held by
 * reference, so the caller reads the result in place after RunChooseDate. Opening a date on the
 * no-date value already writes today's date into that state before anything is chosen.
 */
#include "choose_date_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "dates.h"

namespace corvalin::handheld {

ChooseDateDialog::ChooseDateDialog(HandheldApp& app, ChooseDateState& state)
    : HandheldDialog(157, "Choose Date"), app_(app), state_(state) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  calendar_ = new QCalendarWidget(Body());
  calendar_->setObjectName("1048");
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // The calendar cannot say "no date", and 1 January 1904 means exactly that: the first day it offers
  // is the day after.
  calendar_->setDateRange(QDate(1904, 1, 2), QDate(9999, 12, 31));
  // Both controls start hidden; InitChooseDateControls shows the one the mode needs, so they can
  // share the body's layout.
  calendar_->hide();
  picker_ = new CheckDateTimeEdit(CheckDateTimeEdit::Kind::Time, Body());
  picker_->setObjectName("1047");
  picker_->hide();
  picker_->setFixedHeight(28);
  layout->addWidget(calendar_, 1);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(8, 12, 8, 0);
  row->addWidget(picker_);
  layout->addLayout(row);
  layout->addStretch(0);
  // The left key is Done with command 1, the only command OnCommand acts on; the right key carries
  // no command.
  Bar()->SetKeys({"Done", 1, false}, {"", 0, false});
  WatchKeys(calendar_);
  WatchKeys(picker_);
}

void ChooseDateDialog::InitDialog() { InitChooseDateControls(); }

void ChooseDateDialog::InitChooseDateControls() {
  if (state_.ChooseDateMode == 1) {
    calendar_->show();
    picker_->hide();
    // The no-date value opens the calendar on today: Today writes into the caller's state, so the
    // state changes even if the dialog ends without Done.
    if (state_.ChosenMonth == 1 && state_.ChosenDay == 1 && state_.ChosenYear == 1904)
      Today(&state_.ChosenMonth, &state_.ChosenDay, &state_.ChosenYear);
    calendar_->setSelectedDate(QDate(state_.ChosenYear, state_.ChosenMonth, state_.ChosenDay));
    calendar_->setFocus();
  } else {
    calendar_->hide();
    picker_->show();
    // Hour 255 marks no time: the picker shows unchecked and its time is left as built.
    if (state_.ChosenHour == 255) {
      picker_->SetChecked(false);
    } else {
      // The modulo keeps stored parts inside QTime's valid range, e.g. hour 25, minute 70 shows as
      // 1:10.
      picker_->SetTime(QTime(state_.ChosenHour % 24, state_.ChosenMinute % 60, state_.ChosenSecond % 60));
      picker_->SetChecked(true);
    }
    picker_->setFocus();
  }
}

void ChooseDateDialog::StoreChosenDate() {
  if (state_.ChooseDateMode == 1) {
    const QDate date = calendar_->selectedDate();
    state_.ChosenMonth = date.month();
    state_.ChosenDay = date.day();
    state_.ChosenYear = date.year();
  } else if (!picker_->IsChecked()) {
    // An unchecked picker stores the no-time mark, hour 255, with minute and second zeroed
    // whatever the picker shows.
    state_.ChosenHour = 255;
    state_.ChosenMinute = 0;
    state_.ChosenSecond = 0;
  } else {
    const QTime time = picker_->Time();
    state_.ChosenHour = time.hour();
    state_.ChosenMinute = time.minute();
    state_.ChosenSecond = time.second();
  }
}

void ChooseDateDialog::OnCommand(int command) {
  // Any other command is ignored and the dialog stays open; only Done stores and ends with 1.
  if (command != 1) return;
  StoreChosenDate();
  EndDialog(1);
}

int RunChooseDate(HandheldApp& app, TimerTarget* parent, ChooseDateState& state) {
  // The dialog lives on the stack for the modal run; the result is RunModalDialog's, 1 after Done.
  ChooseDateDialog dialog(app, state);
  return app.RunModalDialog(parent, dialog);
}

}  // namespace corvalin::handheld
