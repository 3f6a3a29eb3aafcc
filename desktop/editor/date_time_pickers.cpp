/*
 * Provides the date and time picker dialogs and the two functions that open them. PickDate and
 * PickTime each convert a field value into the picker's starting value and run the form through
 * the main window's dialog runner. They then write back the chosen value, or the "no date" / "no
 * time" value, according to which button closed the form. The buttons close the form through
 * done() with the PickerResult values, and that result is passed back to the caller unchanged.
 */
#include "date_time_pickers.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QTimeEdit>

#include "dates.h"
#include "desktop_services.h"
#include "main_window.h"

namespace corvalin {

namespace {

// Every picker button has the same fixed 75 by 25 size; only its position differs. The dialog is
// the parent, so it owns the button and deletes it.
QPushButton* MakeButton(QDialog* dialog, const char* name, const QString& caption, int x, int y) {
  auto* b = new QPushButton(caption, dialog);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(x, y, 75, 25);
  return b;
}

}  // namespace

TPopupCalendarForm::TPopupCalendarForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TPopupCalendarForm"));
  setWindowTitle(QStringLiteral("Select Date"));
  setFixedSize(289, 251);
  DatePicker = new QCalendarWidget(this);
  DatePicker->setObjectName(QStringLiteral("DatePicker"));
  DatePicker->setGeometry(8, 8, 273, 196);
  // The calendar is limited to the same range as Date values, so a selected date is always one the
  // field can hold.
  DatePicker->setDateRange(QDate(1904, 1, 1), QDate(2031, 12, 31));
  DatePicker->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  OKButton = MakeButton(this, "OKButton", QStringLiteral("&OK"), 16, 216);
  NoDateButton = MakeButton(this, "NoDateButton", QStringLiteral("&No Date"), 107, 216);
  CancelButton = MakeButton(this, "CancelButton", QStringLiteral("&Cancel"), 198, 216);
  // As the default button, OK answers Return, so Return accepts the shown value.
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(NoDateButton, &QPushButton::clicked, this, [this] { NoDateButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

// The time form shows seconds as well, because a field's time carries seconds.
TPopupTimeForm::TPopupTimeForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TPopupTimeForm"));
  setWindowTitle(QStringLiteral("Select Time"));
  setFixedSize(307, 128);
  TimePicker = new QTimeEdit(this);
  TimePicker->setObjectName(QStringLiteral("TimePicker"));
  TimePicker->setDisplayFormat(QStringLiteral("hh:mm:ss"));
  TimePicker->setGeometry(16, 20, 275, 28);
  OKButton = MakeButton(this, "OKButton", QStringLiteral("&OK"), 16, 80);
  NoTimeButton = MakeButton(this, "NoTimeButton", QStringLiteral("&No Time"), 116, 80);
  CancelButton = MakeButton(this, "CancelButton", QStringLiteral("&Cancel"), 216, 80);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(NoTimeButton, &QPushButton::clicked, this, [this] { NoTimeButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

int PickDate(TDatabaseListView& main, QWidget* parent, int* month, int* day, int* year) {
  int m = *month, d = *day, y = *year;
  // 1/1/1904 means "no date", so the calendar opens on today rather than on that placeholder.
  if (m == 1 && d == 1 && y == 1904) Today(&m, &d, &y);
  TPopupCalendarForm form(parent);
  // Day numbers from 1904 on the calendar's count from 30 December 1899.
  form.DatePicker->setSelectedDate(QDate(1899, 12, 30).addDays(DayNumber(m, d, y) + 1462));
  // Cancel, or any result other than OK and No Date, leaves all three arguments exactly as they
  // came in.
  const int result = main.Services().dialogs->Run(form);
  if (result == kPickerOk) {
    const QDate chosen = form.DatePicker->selectedDate();
    *month = chosen.month();
    *day = chosen.day();
    *year = chosen.year();
  } else if (result == kPickerNone) {
    *month = 1;
    *day = 1;
    *year = 1904;
  }
  return result;
}

int PickTime(TDatabaseListView& main, QWidget* parent, int* hour, int* minute, int* second) {
  int h = *hour, m = *minute, s = *second;
  // The 255 test comes before the range checks. Otherwise an hour of 255 would also exceed 23 and
  // be written back as 0, and a cancelled pick would turn "no time" into midnight.
  if (h == 255) {
    h = m = s = 0;
  } else {
    // Out-of-range parts are reset in the caller's variables as well as in the form. For example,
    // 30:05:70 opens as 00:05:00 and stays that way even if the user cancels.
    if (h > 23) *hour = h = 0;
    if (m > 59) *minute = m = 0;
    if (s > 59) *second = s = 0;
  }
  TPopupTimeForm form(parent);
  form.TimePicker->setTime(QTime(h, m, s));
  const int result = main.Services().dialogs->Run(form);
  if (result == kPickerOk) {
    const QTime chosen = form.TimePicker->time();
    *hour = chosen.hour();
    *minute = chosen.minute();
    *second = chosen.second();
  } else if (result == kPickerNone) {
    *hour = 255;
    *minute = 0;
    *second = 0;
  }
  return result;
}

}  // namespace corvalin
