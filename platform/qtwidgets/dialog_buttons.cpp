/*
 * Makes the dialogs' push buttons and closing-button rows. Every button made here has autoDefault
 * off, so Return goes only to a button made default explicitly. AddDialogButton makes the first
 * AcceptRole button the default, and PlaceButtonRow gives the box a fixed geometry worked out from
 * the number of buttons.
 */
#include "dialog_buttons.h"

#include <QLayout>
#include <algorithm>

namespace corvalin {

QPushButton* NamedButton(QWidget* parent, const QString& name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

QDialogButtonBox* DialogButtonBox(QWidget* parent) {
  auto* box = new QDialogButtonBox(Qt::Horizontal, parent);
  box->setObjectName(QStringLiteral("DialogButtons"));
  return box;
}

QPushButton* AddDialogButton(QDialogButtonBox* box, const QString& name, const QString& caption,
                             QDialogButtonBox::ButtonRole role) {
  QPushButton* button = NamedButton(box, name, caption);
  // This is checked before addButton so the new button does not count itself; a later AcceptRole
  // button stays non-default.
  const bool hasDefault = [&] {
    for (QAbstractButton* b : box->buttons()) {
      if (auto* push = qobject_cast<QPushButton*>(b); push && push->isDefault()) return true;
    }
    return false;
  }();
  box->addButton(button, role);
  if (role == QDialogButtonBox::AcceptRole && !hasDefault) button->setDefault(true);
  return button;
}

QDialogButtonBox* DialogButtonRow(QWidget* parent, QPushButton* accept, QPushButton* cancel) {
  QDialogButtonBox* box = DialogButtonBox(parent);
  if (accept) box->addButton(accept, QDialogButtonBox::AcceptRole);
  if (cancel) box->addButton(cancel, QDialogButtonBox::RejectRole);
  return box;
}

void MakeCancelDefault(QPushButton* accept, QPushButton* cancel) {
  // autoDefault is cleared as well, since the accepting button may not come from NamedButton.
  accept->setDefault(false);
  accept->setAutoDefault(false);
  cancel->setDefault(true);
}

void PlaceButtonRow(QDialogButtonBox* box, int x, int y, int buttons) {
  // For example, two buttons give 2 x 76 + 8 = 160. If the box's size hint is 180, the width is
  // 180 and x moves left by 20, so the right edge stays at x + 160.
  const int rowWidth = buttons * kDialogButtonWidth + (buttons - 1) * kDialogButtonGap;
  // The minimum size is set before sizeHint is read, so the hint already includes it.
  for (QAbstractButton* b : box->buttons()) b->setMinimumSize(kDialogButtonWidth, kDialogButtonHeight);
  if (box->layout()) box->layout()->setSpacing(kDialogButtonGap);
  const int width = std::max(rowWidth, box->sizeHint().width());
  box->setGeometry(x + rowWidth - width, y, width, std::max(kDialogButtonHeight, box->sizeHint().height()));
}

}  // namespace corvalin
