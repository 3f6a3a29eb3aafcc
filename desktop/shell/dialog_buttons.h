// The push buttons the desktop's dialogs make alike: a button with its control name, and the OK / Cancel
// row of a dialog laid out at fixed places (76 x 28 pixels each, Cancel 8 pixels to the right of OK, OK
// the dialog's default button). Buttons never become the default by taking the focus. They are made
// where the dialog calls these, so the tab order stays the order of creation.
#pragma once

#include <QObject>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace corvalin {

constexpr int kDialogButtonWidth = 76;
constexpr int kDialogButtonHeight = 28;
constexpr int kDialogButtonGap = 8;

// A push button on `parent` with the control name (objectName) and the caption.
QPushButton* NamedButton(QWidget* parent, const QString& name, const QString& caption);

// The dialog's OKButton: "&OK", the default button, its top left corner at (x, y); a click calls the
// dialog's OKButtonClick.
template <class Dialog>
void AddOkButton(Dialog* dialog, int x, int y) {
  QPushButton* ok = NamedButton(dialog, QStringLiteral("OKButton"), QStringLiteral("&OK"));
  ok->setGeometry(x, y, kDialogButtonWidth, kDialogButtonHeight);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, &Dialog::OKButtonClick);
  dialog->OKButton = ok;
}

// AddOkButton at (x, y) and the dialog's CancelButton, "&Cancel", beside it; a click calls the dialog's
// CancelButtonClick.
template <class Dialog>
void AddOkCancelRow(Dialog* dialog, int x, int y) {
  AddOkButton(dialog, x, y);
  QPushButton* cancel = NamedButton(dialog, QStringLiteral("CancelButton"), QStringLiteral("&Cancel"));
  cancel->setGeometry(x + kDialogButtonWidth + kDialogButtonGap, y, kDialogButtonWidth, kDialogButtonHeight);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &Dialog::CancelButtonClick);
  dialog->CancelButton = cancel;
}

}  // namespace corvalin
