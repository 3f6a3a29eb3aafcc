/*
 * Shows one password prompt that callers reuse. Ask stores the mode, then FormShow empties the
 * fields and the password buffer, and FormActivate sets the title, the length limit and whether
 * the verify row shows; after that the dialog runs through the given DialogRunner. In modes 1 and
 * 4, OK needs both fields to match; a mismatch warns through the MessageService, clears both
 * fields and keeps the dialog open. An accepted text is cut to 19 characters into the buffer,
 * while Cancel, Escape and closing the window empty it, and Ask reports every result other than OK
 * as Cancel.
 */
#include "password_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop_services.h"

namespace corvalin {

TPasswordForm::TPasswordForm(MessageService& messages, QWidget* parent) : QDialog(parent), messages_(messages) {
  setObjectName(QStringLiteral("TPasswordForm"));
  setWindowTitle(QStringLiteral("Password Required"));
  const QString hint = QStringLiteral("Enter the Password for this database Here.");
  Label1 = new QLabel(QStringLiteral("Enter Password:"), this);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setEchoMode(QLineEdit::Password);
  // Both fields start at the general limit; FormActivate may lower Edit1's limit for mode 4.
  Edit1->setMaxLength(kPasswordLimit);
  Edit1->setToolTip(hint);
  Label2 = new QLabel(QStringLiteral("Verify Password:"), this);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setEchoMode(QLineEdit::Password);
  Edit2->setMaxLength(kPasswordLimit);
  Edit2->setToolTip(hint);
  Label1->setBuddy(Edit1);
  Label2->setBuddy(Edit2);
  // The verify row starts hidden, and FormActivate shows it only in modes 1 and 4.
  Label2->hide();
  Edit2->hide();
  OKPasswordButton = new QPushButton(QStringLiteral("&OK"), this);
  OKPasswordButton->setObjectName(QStringLiteral("OKPasswordButton"));
  OKPasswordButton->setToolTip(QStringLiteral("Press OK to apply your password to the security system."));
  OKPasswordButton->setDefault(true);
  CancelPasswordButton = new QPushButton(QStringLiteral("&Cancel"), this);
  CancelPasswordButton->setObjectName(QStringLiteral("CancelPasswordButton"));
  CancelPasswordButton->setToolTip(QStringLiteral("Press Cancel to abort the security access screen."));

  auto* fields = new QGridLayout;
  fields->addWidget(Label1, 0, 0);
  fields->addWidget(Edit1, 0, 1);
  fields->addWidget(Label2, 1, 0);
  fields->addWidget(Edit2, 1, 1);
  fields->setColumnMinimumWidth(1, 180);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKPasswordButton);
  buttons->addWidget(CancelPasswordButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  // A fixed-size layout lets the dialog shrink and grow as the verify row is hidden or shown.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(OKPasswordButton, &QPushButton::clicked, this, &TPasswordForm::OKPasswordButtonClick);
  connect(CancelPasswordButton, &QPushButton::clicked, this, &TPasswordForm::CancelPasswordButtonClick);
}

int TPasswordForm::Ask(DialogRunner& runner, int mode) {
  mode_ = mode;
  FormShow();
  FormActivate();
  if (parentWidget()) {
    // The size is fixed first so that rect() matches the rows now visible; moving by the
    // difference of the two centres puts this dialog's centre on the parent's.
    adjustSize();
    move(parentWidget()->geometry().center() - rect().center());
  }
  const int result = runner.Run(*this);
  // Any runner result other than kModalOk, however the dialog ended, is reported as cancel.
  return result == kModalOk ? kModalOk : kModalCancel;
}

void TPasswordForm::FormShow() {
  password_.clear();
  Edit1->clear();
  Edit2->clear();
  Edit1->setFocus();
}

void TPasswordForm::FormActivate() {
  // Reset on every activation, because the form is reused and an earlier mode 4 left the limit at
  // 8.
  Edit1->setMaxLength(kPasswordLimit);
  if (mode_ < 0 || mode_ > 4) return;  // other modes change nothing further
  setWindowTitle(TitleOf(mode_));
  if (mode_ == 4) Edit1->setMaxLength(kEncryptLimit);
  // Modes 1 and 4 show the second field and the others hide it, undoing whatever an earlier call
  // set.
  const bool verify = mode_ == 1 || mode_ == 4;
  Label2->setVisible(verify);
  Edit2->setVisible(verify);
}

void TPasswordForm::OKPasswordButtonClick() {
  if ((mode_ == 1 || mode_ == 4) && Edit1->text() != Edit2->text()) {
    messages_.Show(QStringLiteral("Passwords entered do not match one another, please enter them again."),
                   QStringLiteral("Error"), DesktopIcon::Warning, DesktopButtons::Ok);
    Edit1->clear();
    Edit2->clear();
    Edit1->setFocus();
    return;
  }
  // Cut to the same 19-character limit SetPassword keeps, so the buffer never holds more, whatever
  // text the field was given.
  password_ = Edit1->text().left(kPasswordLimit);
  done(kModalOk);
}

void TPasswordForm::CancelPasswordButtonClick() {
  password_.clear();
  done(kModalCancel);
}

// Escape and the window's close button come here, so they clear the buffer and end with
// kModalCancel just as the Cancel button does.
void TPasswordForm::reject() { CancelPasswordButtonClick(); }

}  // namespace corvalin
