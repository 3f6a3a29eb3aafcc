// Dialog 110 "Corvalin ActiveSync Settings", CVLSync's settings mode: the ActiveSync user (a sub-folder
// of "DesktopDatabaseDir") and that user's sync options in the registry (commands before and after,
// backups, logging, skipping a recent sync, closing the progress dialog), once for all users or per
// user; "&Tidewell" opens the per-database settings (dialog 20000).
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace corvalin {

struct SyncOptions;
class SyncDialogServices;

class ActiveSyncSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  ActiveSyncSettingsDialog(SyncDialogServices& services, QWidget* parent = nullptr);

  // The users of the combo: the sub-folders of "DesktopDatabaseDir" but "CondInst" (any letter case),
  // by name without regard to letter case; the first selected. Then the options of the selected user, or the shared ones without a
  // user (the combo and "Run same commands for all users" disabled).
  void FillActiveSyncUserList();
  // The selected user ("" without one); remembers its index for the next change of selection.
  QString SelectedActiveSyncUser();
  void FillSyncOptionsControls(const SyncOptions& options);
  // Fills `options` (a temporary when null) from the controls and writes them for the user.
  void SaveSyncOptionsControls(const QString& user, bool sameForAll, SyncOptions* options = nullptr);

  void OkClick();
  void TidewellClick();
  // "Run same commands for all users" clicked: the shown values go where they were read from, then the
  // values of the new state are shown.
  void SameForAllClick();
  // Another user chosen: the previous user's values are saved first.
  void UserChanged(int index);

  QComboBox* Users() const { return users_; }

 private:
  SyncDialogServices& services_;
  QComboBox* users_;
  int userIndex_ = -1;
  QCheckBox* sameForAll_;
  QCheckBox* closeDialog_;
  QCheckBox* saveBackups_;
  QLineEdit* numBackups_;
  QRadioButton* before_[3];
  QRadioButton* after_[3];
  QLineEdit* commandBefore_;
  QLineEdit* commandAfter_;
  QCheckBox* verbose_;
  QCheckBox* skipSync_;
  QLineEdit* skipMinutes_;
};

// Runs dialog 110 modally; true when it ended with OK.
bool ShowSettingsDialog(SyncDialogServices& services, QWidget* owner = nullptr);

// Whether a program's arguments (without the program name) ask for the settings mode: exactly one,
// "-options" in any letter case.
bool IsSettingsCommandLine(const QStringList& arguments);

}  // namespace corvalin
