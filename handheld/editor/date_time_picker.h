// The Date and Time rows' picker: the shared picker with its "none" check box (CheckDateTimeEdit), with
// the device's time format (12-hour when the device's time format has "tt") and setters that tick the
// box for a value and clear it for none. The focus goes to the check box, so that a picker without a
// value is still reached by the pad, the action key and "Popup". Right goes from the box into the value,
// where Left and Right go from part to part, each selected so that typed digits replace it.
#pragma once

#include <QCheckBox>
#include <QDateTimeEdit>

#include "check_date_time_edit.h"

namespace corvalin::handheld {

class DateTimePicker : public CheckDateTimeEdit {
  Q_OBJECT
 public:
  enum Kind { kDate, kTime };
  DateTimePicker(Kind kind, bool twelveHour, QWidget* parent = nullptr);

  bool HasValue() const { return IsChecked(); }
  void SetNone() { SetChecked(false); }
  // A value ticks the box; an invalid date or time, or a date outside 1904-2031, gives none.
  void SetDate(const QDate& date);
  void SetTime(const QTime& time);
  QCheckBox* NoneBox() { return CheckBox(); }

  static QDate MinimumDate() { return QDate(1904, 1, 1); }
  bool eventFilter(QObject* watched, QEvent* event) override;
  static QDate MaximumDate() { return QDate(2031, 12, 31); }
};

}  // namespace corvalin::handheld
