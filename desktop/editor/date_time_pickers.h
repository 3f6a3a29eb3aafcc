// The date and time pickers of the record windows: "Select Date" (TPopupCalendarForm) and "Select Time"
// (TPopupTimeForm), each behind one function that takes a field's value in the engine's split form,
// runs the dialog through the main window's dialog runner and hands back the chosen value, the no-date
// or no-time value, or the value unchanged. A date of 1/1/1904 means no date; an hour of 255 no time.
#pragma once

#include <QDialog>

class QCalendarWidget;
class QPushButton;
class QTimeEdit;

namespace corvalin {

class TDatabaseListView;

// Modal results of the pickers.
enum PickerResult { kPickerOk = 1, kPickerCancel = 2, kPickerNone = 3 };

class TPopupCalendarForm : public QDialog {
  Q_OBJECT

 public:
  // Days from 1 January 1904 to 31 December 2031, the range of Date values.
  explicit TPopupCalendarForm(QWidget* parent = nullptr);

  void OKButtonClick() { done(kPickerOk); }
  void NoDateButtonClick() { done(kPickerNone); }
  void CancelButtonClick() { done(kPickerCancel); }

  QCalendarWidget* DatePicker = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* NoDateButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

class TPopupTimeForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPopupTimeForm(QWidget* parent = nullptr);

  void OKButtonClick() { done(kPickerOk); }
  void NoTimeButtonClick() { done(kPickerNone); }
  void CancelButtonClick() { done(kPickerCancel); }

  QTimeEdit* TimePicker = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* NoTimeButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

// Shows "Select Date" on the date (today, by the engine's clock, for no date). OK writes the chosen date,
// "&No Date" 1/1/1904, Cancel leaves the arguments. The modal result.
int PickDate(TDatabaseListView& main, QWidget* parent, int* month, int* day, int* year);
// Shows "Select Time" on the time (00:00:00 for no time; an hour above 23, a minute or second above 59
// is first set to 0 in the arguments too). OK writes the chosen time without milliseconds, "&No Time"
// 255:0:0, Cancel leaves the arguments. The modal result.
int PickTime(TDatabaseListView& main, QWidget* parent, int* hour, int* minute, int* second);

}  // namespace corvalin
