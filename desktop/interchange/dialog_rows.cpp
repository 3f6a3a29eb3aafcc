/*
 * Builds two parts that the interchange dialogs repeat. Each function creates its widgets under
 * the given dialog or box and hands them back through its out parameters. The caller keeps direct
 * pointers to the controls, while Qt's parent ownership deletes them with the dialog.
 */
#include "dialog_rows.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace corvalin {

QGroupBox* FileNameBox(QWidget* dialog, const QString& caption, QLineEdit** fileName, QPushButton** browse) {
  auto* box = new QGroupBox(caption, dialog);
  *fileName = new QLineEdit(box);
  (*fileName)->setObjectName(QStringLiteral("CSVFileName"));
  *browse = new QPushButton(QStringLiteral("Browse"), box);
  (*browse)->setObjectName(QStringLiteral("BrowseButton"));
  auto* row = new QHBoxLayout(box);
  // Stretch factor 1 gives the name field all spare width of the row; the Browse button keeps its
  // natural size.
  row->addWidget(*fileName, 1);
  row->addWidget(*browse);
  return box;
}

QGroupBox* RadioGroupBox(QWidget* dialog, const QString& name, const QString& caption, const QStringList& choices,
                         QButtonGroup** group) {
  auto* box = new QGroupBox(caption, dialog);
  box->setObjectName(name);
  *group = new QButtonGroup(dialog);
  auto* layout = new QVBoxLayout(box);
  for (int i = 0; i < choices.size(); ++i) {
    auto* radio = new QRadioButton(choices[i], box);
    // For name "ImportUsing" the buttons are ImportUsing0, ImportUsing1 and so on. Each button's
    // id equals its index in `choices`, so the group's checkedId() is the chosen index.
    radio->setObjectName(QStringLiteral("%1%2").arg(name).arg(i));
    (*group)->addButton(radio, i);
    layout->addWidget(radio);
  }
  (*group)->button(0)->setChecked(true);
  return box;
}

}  // namespace corvalin
