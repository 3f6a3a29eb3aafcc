// A date or time picker with a "none" state: a check box in front of the value, as the device's pickers
// show it. Unticked, the picker holds no value (the edit is greyed); ticking it gives the value back.
// Dates run from 1 January 1904 to 31 December 2031.
#pragma once

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QWidget>

namespace corvalin::handheld {

class DateTimePicker : public QWidget {
  Q_OBJECT
 public:
  enum Kind { kDate, kTime };
  // A time picker shows "h:mm:ss AP" when the device's time format is a 12-hour one, else "HH:mm:ss".
  DateTimePicker(Kind kind, bool twelveHour, QWidget* parent = nullptr);

  Kind PickerKind() const { return kind_; }
  bool HasValue() const { return check_->isChecked(); }
  void SetNone();
  void SetDate(const QDate& date);  // an invalid date or one outside the range: none
  void SetTime(const QTime& time);  // an invalid time: none
  QDate Date() const { return edit_->date(); }
  QTime Time() const { return edit_->time(); }
  QCheckBox* NoneBox() { return check_; }
  QDateTimeEdit* Edit() { return edit_; }

  static QDate MinimumDate() { return QDate(1904, 1, 1); }
  static QDate MaximumDate() { return QDate(2031, 12, 31); }

 signals:
  void Changed();

 private:
  void ShowValue(bool on);
  Kind kind_;
  QCheckBox* check_;
  QDateTimeEdit* edit_;
};

}  // namespace corvalin::handheld
