// Dialog 104 "Corvalin Sync options": the sync method, the two delete flags and the two commands of one
// database entry of the synchronisation settings. The entry changes only on OK; a command the settings
// file could not hold is refused there with a message, and the dialog stays open.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace corvalin {

class MultiSyncEntry;
class SyncDialogServices;

class SyncOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  SyncOptionsDialog(MultiSyncEntry& entry, SyncDialogServices& services, QWidget* parent = nullptr);

  // Checks the radio of a method (0-5); none for another value.
  void CheckSyncMethodButton(int method);
  // A click on a method radio: it alone is checked, and so is no other button from 1004 to 1015 (the
  // two delete boxes are cleared).
  void SyncMethodClick(QRadioButton* radio);
  // OK: stores method, delete flags and commands into the entry and accepts; refused commands leave the
  // entry as it was.
  void OkClick();


 private:
  MultiSyncEntry& entry_;
  SyncDialogServices& services_;
  QRadioButton* methods_[6];
  QCheckBox* deleteDesktop_;
  QCheckBox* deleteHandheld_;
  QLineEdit* commandBefore_;
  QLineEdit* commandAfter_;
};

}  // namespace corvalin
