// Dialog 20001 "Select users for synchronization": which handheld users synchronise one database entry
// (all, only the selected, all but the selected) and whether the database lies on a storage card. The
// users are the Palm Desktop's and the ActiveSync partners'; rows read "Palm: Ann" or "PocketPC: Bob".
// The entry changes only on OK; a user name the settings file could not hold is refused there.
#pragma once

#include <QDialog>

class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QRadioButton;

namespace corvalin {

class MultiSyncEntry;
class SyncDialogServices;

class SelectUsersDialog : public QDialog {
  Q_OBJECT
 public:
  SelectUsersDialog(MultiSyncEntry& entry, SyncDialogServices& services, QWidget* parent = nullptr);

  // Loads the user lists and fills the dialog; false after the message when a list cannot be loaded
  // (the dialog then ends as cancelled without being shown).
  bool LoadUsers();
  // Enables and checks "On storage card" by the users mode and the selected row.
  void UpdateStorageCardCheck();
  void StorageCardClick();
  void AddClick();
  void RemoveClick();
  void OkClick();

  QListWidget* Available() const { return available_; }
  QListWidget* Selected() const { return selected_; }
  QCheckBox* StorageCard() const { return storageCard_; }
  QRadioButton* ModeRadio(int mode) const { return modes_[mode]; }
  // The in-memory flag of the "all users" case.
  bool AllUsersInMemory() const { return allInMemory_; }

 private:
  // Moves the selected row of `from` to `to`; the row at the same position (or the last) of `from`
  // becomes selected.
  void MoveRow(QListWidget* from, QListWidget* to);
  void AddRow(QListWidget* list, const QString& text, bool inMemory);
  int CheckedMode() const;

  MultiSyncEntry& entry_;
  SyncDialogServices& services_;
  QRadioButton* modes_[3];
  QListWidget* available_;
  QListWidget* selected_;
  QCheckBox* storageCard_;
  bool allInMemory_;
};

}  // namespace corvalin
