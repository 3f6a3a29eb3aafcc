#include "date_time_picker.h"

#include <QKeyEvent>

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
  Edit()->installEventFilter(this);
  CheckBox()->installEventFilter(this);
  // The shared picker places its parts itself: in a layout it needs the edit's height.
  setMinimumHeight(Edit()->sizeHint().height());
}

bool DateTimePicker::eventFilter(QObject* watched, QEvent* event) {
  QDateTimeEdit* edit = Edit();
  if (watched == edit && event->type() == QEvent::FocusIn) {
    // The part under the cursor is selected, so that typed digits replace it (and go on to the next).
    edit->setSelectedSection(edit->currentSection());
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == CheckBox() && key == Qt::Key_Right && edit->isEnabled() && !edit->isReadOnly()) {
      edit->setFocus(Qt::TabFocusReason);
      edit->setCurrentSectionIndex(0);
      edit->setSelectedSection(edit->sectionAt(0));
      return true;
    }
    if (watched == edit && (key == Qt::Key_Left || key == Qt::Key_Right)) {
      // Left and Right go from part to part (day, month, year; hour, minute, second), each selected for
      // typing; Left from the first part goes back to the "none" box where it is shown.
      const int next = edit->currentSectionIndex() + (key == Qt::Key_Right ? 1 : -1);
      if (next < 0) {
        if (CheckBox()->isVisibleTo(this)) CheckBox()->setFocus(Qt::BacktabFocusReason);
      } else if (next < edit->sectionCount()) {
        edit->setCurrentSectionIndex(next);
        edit->setSelectedSection(edit->sectionAt(next));
      }
      return true;
    }
  }
  return CheckDateTimeEdit::eventFilter(watched, event);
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
