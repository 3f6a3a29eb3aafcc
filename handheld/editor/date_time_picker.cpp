#include "date_time_picker.h"

#include <QHBoxLayout>

namespace corvalin::handheld {

DateTimePicker::DateTimePicker(Kind kind, bool twelveHour, QWidget* parent) : QWidget(parent), kind_(kind) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  check_ = new QCheckBox(this);
  check_->setObjectName("None");
  edit_ = new QDateTimeEdit(this);
  edit_->setObjectName("Value");
  edit_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  if (kind == kDate) {
    // The range in two steps, the minimum first.
    edit_->setMinimumDate(MinimumDate());
    edit_->setMaximumDate(MaximumDate());
    edit_->setDisplayFormat("M/d/yyyy");
    edit_->setDate(QDate::currentDate());  // shown greyed while there is no value
  } else {
    edit_->setDisplayFormat(twelveHour ? "h:mm:ss AP" : "HH:mm:ss");
  }
  layout->addWidget(check_);
  layout->addWidget(edit_, 1);
  setFocusProxy(edit_);
  connect(check_, &QCheckBox::toggled, this, [this](bool on) {
    ShowValue(on);
    emit Changed();
  });
  connect(edit_, &QDateTimeEdit::dateTimeChanged, this, [this] { emit Changed(); });
  SetNone();
}

void DateTimePicker::ShowValue(bool on) {
  // Without a value the edit stays reachable (the focus, the action key, "Popup") but shows greyed.
  edit_->setReadOnly(!on);
  QPalette colours = edit_->palette();
  colours.setColor(QPalette::Text, on ? palette().color(QPalette::Text) : palette().color(QPalette::Disabled, QPalette::Text));
  edit_->setPalette(colours);
}

void DateTimePicker::SetNone() {
  check_->setChecked(false);
  ShowValue(false);
}

void DateTimePicker::SetDate(const QDate& date) {
  if (!date.isValid() || date < MinimumDate() || date > MaximumDate()) {
    SetNone();
    return;
  }
  edit_->setDate(date);
  check_->setChecked(true);
  ShowValue(true);
}

void DateTimePicker::SetTime(const QTime& time) {
  if (!time.isValid()) {
    SetNone();
    return;
  }
  edit_->setTime(time);
  check_->setChecked(true);
  ShowValue(true);
}

}  // namespace corvalin::handheld
