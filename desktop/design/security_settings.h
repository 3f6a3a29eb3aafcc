// The security and alarm dialogs of the database properties, on its working copy of record 0:
// TSecuritySettings, "Security Settings" (encryption mode, the access password, the access levels and
// the decryption of all records), its sub-dialog TSecurityForm, "Security Access" (the level of each of
// the eight protected operations), and TAlarmSettings, "Alarm Settings".
#pragma once

#include <QDialog>
#include <vector>

#include "db_info.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;

class TSecurityForm : public QDialog {
  Q_OBJECT

 public:
  TSecurityForm(QWidget* parent = nullptr);
  void LoadLevels(const DbInfoRecord& info);
  // After OK: the eight levels into the image.
  void StoreLevels(DbInfoRecord& info) const;
  void OKButtonClick();
  void CancelButtonClick();

  QComboBox* Level[8] = {};  // OpenDatabase .. BeamDatabase
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

class TSecuritySettings : public QDialog {
  Q_OBJECT

 public:
  TSecuritySettings(TDatabaseListView& main, QWidget* parent = nullptr);
  // The image and, when given, the database whose records may be encrypted.
  void LoadSettings(DbInfoRecord& info, CorvalinPDB* db);
  // The chosen encryption mode into the image (called however the dialog closed).
  void StoreEncryptionMode(DbInfoRecord& info) const;

  void EncryptionClick(int mode);
  void SetAccessPasswordClick();
  void SetAccessParametersClick();
  void DecryptAllRecordsClick();
  void OKButtonClick();

  QGroupBox* Encryption = nullptr;
  QRadioButton* EncryptionMode[4] = {};
  QPushButton* SetAccessPassword = nullptr;
  QPushButton* SetAccessParameters = nullptr;
  QPushButton* DecryptAllRecordsButton = nullptr;
  QPushButton* OKButton = nullptr;

 private:
  void SelectMode(int mode);
  TDatabaseListView& main_;
  QButtonGroup* modes_ = nullptr;
  DbInfoRecord* info_ = nullptr;
  CorvalinPDB* db_ = nullptr;
  int mode_ = 3;
};

class TAlarmSettings : public QDialog {
  Q_OBJECT

 public:
  TAlarmSettings(TDatabaseListView& main, QWidget* parent = nullptr);
  void LoadSettings(const DbInfoRecord& info);
  // The settings into the image (called however the dialog closed).
  void StoreSettings(DbInfoRecord& info) const;
  // Shows the controls that the allowed flag and the manual/automatic choice call for.
  void ShowControls();
  void OKButtonClick();

  // The field number of each entry of AutoDatePopup / AutoTimePopup.

  QCheckBox* AllowAlarms = nullptr;
  QGroupBox* AlarmsAre = nullptr;
  QRadioButton* Manual = nullptr;
  QRadioButton* Automatic = nullptr;
  QLabel* AutoDateLabel = nullptr;
  QComboBox* AutoDatePopup = nullptr;
  QLabel* AutoTimeLabel = nullptr;
  QComboBox* AutoTimePopup = nullptr;
  QGroupBox* ReminderGroup = nullptr;
  QComboBox* Field1 = nullptr;
  QComboBox* Field2 = nullptr;
  QLabel* SnoozeLabel = nullptr;
  QLineEdit* SnoozeAmount = nullptr;
  QComboBox* SnoozeUnits = nullptr;
  QPushButton* OKButton = nullptr;

 private:
  TDatabaseListView& main_;
  std::vector<int> dateFields_, timeFields_;
};

}  // namespace corvalin
