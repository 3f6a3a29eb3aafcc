/*
 * Makes a dialog push button that carries its control name and never becomes the default by taking
 * focus.
 */
#include "dialog_buttons.h"

namespace corvalin {

QPushButton* NamedButton(QWidget* parent, const QString& name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

}  // namespace corvalin
