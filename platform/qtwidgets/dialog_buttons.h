// The push buttons the GUI programs' dialogs make alike: a button with its control name, and the row of a
// dialog's closing buttons (OK, Cancel, Import, ...) in a QDialogButtonBox, which puts them in the
// platform's order and leaves Enter to the default button and Escape to the dialog. Buttons never become
// the default by taking the focus. They are made where the dialog calls these, so the tab order stays the
// order of creation.
#pragma once

#include <QDialogButtonBox>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace corvalin {

// The size of one button of a row placed at fixed coordinates, and the room between two.
constexpr int kDialogButtonWidth = 76;
constexpr int kDialogButtonHeight = 28;
constexpr int kDialogButtonGap = 8;

// A push button on `parent` with the control name (objectName) and the caption.
QPushButton* NamedButton(QWidget* parent, const QString& name, const QString& caption);

// A button box on `parent` for a row of closing buttons.
QDialogButtonBox* DialogButtonBox(QWidget* parent);

// A push button with the control name and caption added to `box` in `role`; an AcceptRole button is
// the dialog's default button when the box has none yet.
QPushButton* AddDialogButton(QDialogButtonBox* box, const QString& name, const QString& caption,
                             QDialogButtonBox::ButtonRole role);

// A box holding the dialog's accepting and cancelling buttons (either may be null), for a dialog with
// layouts; the buttons keep their names, captions and default settings.
QDialogButtonBox* DialogButtonRow(QWidget* parent, QPushButton* accept, QPushButton* cancel);

// A dialog whose accepting button destroys (deletes records, ...): the cancelling button is the default
// button, so that Return (as Escape) keeps everything; the accepting one must be pressed deliberately.
void MakeCancelDefault(QPushButton* accept, QPushButton* cancel);

// Places a box holding `buttons` buttons at fixed coordinates: its top left corner at (x, y) when the
// buttons are of the standard size, its right edge kept where such a row would end when they are wider.
void PlaceButtonRow(QDialogButtonBox* box, int x, int y, int buttons);

// The dialog's OKButton: "&OK", the default button, in a button box whose top left corner is at (x, y);
// a click calls the dialog's OKButtonClick. Returns the box.
template <class Dialog>
QDialogButtonBox* AddOkButton(Dialog* dialog, int x, int y, int buttons = 1) {
  QDialogButtonBox* box = DialogButtonBox(dialog);
  QPushButton* ok = AddDialogButton(box, QStringLiteral("OKButton"), QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  QObject::connect(ok, &QPushButton::clicked, dialog, &Dialog::OKButtonClick);
  dialog->OKButton = ok;
  PlaceButtonRow(box, x, y, buttons);
  return box;
}

// AddOkButton at (x, y) with the dialog's CancelButton, "&Cancel", in the same box; a click calls the
// dialog's CancelButtonClick.
template <class Dialog>
QDialogButtonBox* AddOkCancelRow(Dialog* dialog, int x, int y) {
  QDialogButtonBox* box = AddOkButton(dialog, x, y, 2);
  QPushButton* cancel =
      AddDialogButton(box, QStringLiteral("CancelButton"), QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &Dialog::CancelButtonClick);
  dialog->CancelButton = cancel;
  PlaceButtonRow(box, x, y, 2);
  return box;
}

}  // namespace corvalin
