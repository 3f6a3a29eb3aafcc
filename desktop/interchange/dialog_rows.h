// Pieces the interchange dialogs are built from: a file name box with its Browse button, a group box of
// numbered radio buttons (the row of closing buttons is DialogButtonRow, dialog_buttons.h).
#pragma once

#include <QString>
#include <QStringList>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace corvalin {

// A group box with the caption holding the file name field ("CSVFileName", stretched) and a "Browse"
// button ("BrowseButton"), made in that order.
QGroupBox* FileNameBox(QWidget* dialog, const QString& caption, QLineEdit** fileName, QPushButton** browse);

// A group box named `name` holding one radio button a choice, in order, named name0, name1, ... and
// numbered from 0 in *group (a new button group of the dialog); the first is checked.
QGroupBox* RadioGroupBox(QWidget* dialog, const QString& name, const QString& caption, const QStringList& choices,
                         QButtonGroup** group);

}  // namespace corvalin
