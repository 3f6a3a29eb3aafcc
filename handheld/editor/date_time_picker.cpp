#include "date_time_picker.h"

namespace corvalin::handheld {

DateTimePicker::DateTimePicker(Kind kind, bool twelveHour, QWidget* parent)
    : CheckDateTimeEdit(kind == kDate ? CheckDateTimeEdit::Kind::Date : CheckDateTimeEdit::Kind::Time, parent) {
  // No arrows and no drop-down: the row is narrow (the action key opens the calendar), and the value
  // takes all of it.
  Edit()->setButtonSymbols(QAbstractSpinBox::NoButtons);
  Edit()->setCalendarPopup(false);
  if (kind == kDate) {
    Edit()->setDate(QDate::currentDate());  // shown greyed while there is no value
  } else if (twelveHour) {
    Edit()->setDisplayFormat("h:mm:ss AP");
  }
  setFocusProxy(CheckBox());
  // The shared picker places its parts itself: in a layout it needs the edit's height.
  setMinimumHeight(Edit()->sizeHint().height());
}

void DateTimePicker::SetDate(const QDate& date) {
  if (!date.isValid() || date < MinimumDate() || date > MaximumDate()) {
    SetNone();
    return;
  }
  CheckDateTimeEdit::SetDate(date);
  SetChecked(true);
}

void DateTimePicker::SetTime(const QTime& time) {
  if (!time.isValid()) {
    SetNone();
    return;
  }
  CheckDateTimeEdit::SetTime(time);
  SetChecked(true);
}

}  // namespace corvalin::handheld
