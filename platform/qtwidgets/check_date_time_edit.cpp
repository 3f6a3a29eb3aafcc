/*
 * A check box and a date or time edit side by side in one widget: the box switches the edit on and
 * off, and a user's change to either raises Changed. The setters raise setting_ around their
 * writes, so the handlers connected in the constructor keep Changed silent for changes made by
 * code and emit it only for the user's.
 */
#include "check_date_time_edit.h"

#include <QCheckBox>
#include <QDateTimeEdit>

namespace corvalin {

namespace {
constexpr int kCheckWidth = 18;
}

CheckDateTimeEdit::CheckDateTimeEdit(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  check_ = new QCheckBox(this);
  check_->setObjectName(QStringLiteral("Check"));
  if (kind == Kind::Date) {
    auto* edit = new QDateEdit(this);
    edit->setDateRange(QDate(1904, 1, 1), QDate(2031, 12, 31));
    edit->setDisplayFormat(QStringLiteral("M/d/yyyy"));
    edit->setCalendarPopup(true);
    edit_ = edit;
  } else {
    auto* edit = new QTimeEdit(this);
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    edit_ = edit;
  }
  edit_->setObjectName(QStringLiteral("Edit"));
  // The edit starts greyed because the check box starts clear; from then on the toggled handler
  // keeps the two in step.
  edit_->setEnabled(false);
  connect(check_, &QCheckBox::toggled, this, [this](bool on) {
    edit_->setEnabled(on);
    if (!setting_) emit Changed();
  });
  connect(edit_, &QDateTimeEdit::dateTimeChanged, this, [this] {
    if (!setting_) emit Changed();
  });
}

bool CheckDateTimeEdit::IsChecked() const { return check_->isChecked(); }

void CheckDateTimeEdit::SetChecked(bool checked) {
  // The edit is enabled here as well because toggled is not emitted when the box already has that
  // state, so the handler would not run.
  setting_ = true;
  check_->setChecked(checked);
  edit_->setEnabled(checked);
  setting_ = false;
}

QDate CheckDateTimeEdit::Date() const { return edit_->date(); }

void CheckDateTimeEdit::SetDate(const QDate& date) {
  setting_ = true;
  edit_->setDate(date);
  setting_ = false;
}

QTime CheckDateTimeEdit::Time() const { return edit_->time(); }

void CheckDateTimeEdit::SetTime(const QTime& time) {
  setting_ = true;
  edit_->setTime(time);
  setting_ = false;
}

void CheckDateTimeEdit::SetReadOnly(bool readOnly) {
  check_->setEnabled(!readOnly);
  edit_->setReadOnly(readOnly);
}


void CheckDateTimeEdit::AdvancePart(int parts) {
  // Zero or negative parts, or an edit with no sections, do nothing. Otherwise the index is
  // clamped to the last section: with 3 sections, current index 1 and parts 5, min(6, 2) = 2.
  if (parts <= 0 || edit_->sectionCount() == 0) return;
  const int last = edit_->sectionCount() - 1;
  edit_->setCurrentSectionIndex(qMin(edit_->currentSectionIndex() + parts, last));
}

void CheckDateTimeEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The check box keeps a fixed 18-pixel strip at the left and the edit fills the rest; qMax keeps
  // the edit's width at 0 or more when the widget is narrower than the strip.
  check_->setGeometry(0, 0, kCheckWidth, height());
  edit_->setGeometry(kCheckWidth, 0, qMax(0, width() - kCheckWidth), height());
}

}  // namespace corvalin
