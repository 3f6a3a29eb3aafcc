// A date or time picker with its own check box, as the record editors' Date and Time rows use it: the
// check box says whether the field holds a date (a time) at all; the edit beside it holds the value and
// is greyed while the box is clear.
#pragma once

#include <QDate>
#include <QTime>
#include <QWidget>

class QCheckBox;
class QDateTimeEdit;

namespace corvalin {

// The date of a picker day (days from 30 December 1899, field_codec.h) and the picker day of a date.
inline QDate DateOfPickerDay(qint64 day) { return QDate(1899, 12, 30).addDays(day); }
inline int PickerDayOf(const QDate& date) { return static_cast<int>(QDate(1899, 12, 30).daysTo(date)); }

class CheckDateTimeEdit : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { Date, Time };
  // Dates are kept between 1 January 1904 and 31 December 2031.
  CheckDateTimeEdit(Kind kind, QWidget* parent = nullptr);

  Kind PickerKind() const { return kind_; }
  bool IsChecked() const;
  void SetChecked(bool checked);
  QDate Date() const;
  void SetDate(const QDate& date);
  QTime Time() const;
  void SetTime(const QTime& time);
  void SetReadOnly(bool readOnly);
  // Moves the input on by `parts` parts of the time (hour, minute, second).
  void AdvancePart(int parts);
  QCheckBox* CheckBox() const { return check_; }
  QDateTimeEdit* Edit() const { return edit_; }

 signals:
  // The user changed the check box, the date or the time.
  void Changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  Kind kind_;
  QCheckBox* check_;
  QDateTimeEdit* edit_;
  bool setting_ = false;
};

}  // namespace corvalin
