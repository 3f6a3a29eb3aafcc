// TDetailsForm, the record details dialog of the record editor ("Details"): who created the shown
// record and when, when it was last modified, and, for databases whose records are encrypted by hand,
// "&Encrypt" / "Decrypt" of the shown record. It works on the caller's record buffer and never writes
// the database; "&Delete" asks the caller to delete the record.
//
// The dialog also holds the controls of a record alarm; the desktop does not offer them (they stay
// hidden), and ApplyAlarm changes nothing while they were not shown, so existing alarms stay.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;

class TDetailsForm : public QDialog {
  Q_OBJECT

 public:
  // Modal results.
  enum Result { kResultOk = 1, kResultCancel = 2, kResultDelete = 3, kResultCiphered = 4 };

  TDetailsForm(TDatabaseListView& main, QWidget* parent = nullptr);

  // Fills the dialog from the buffer's record header; the dialog keeps the database, the buffer and
  // the record index.
  void ShowRecordDetails(CorvalinPDB* database, uint8_t* buffer, uint32_t record);
  // Applies the alarm settings of the alarm section to the buffer's header. The desktop never shows
  // that section, so this leaves the header (and an existing alarm) as it is.
  void ApplyAlarm(CorvalinPDB* database, uint8_t* buffer);
  // The record windows' Details button: shows the dialog for the buffer's record through the dialog
  // seam and applies its alarm section after OK or after enciphering; the modal result tells the
  // window what else to do (redraw after kResultCiphered, delete after kResultDelete).
  static int RunForRecord(TDatabaseListView& main, QWidget* parent, CorvalinPDB* database, uint8_t* buffer,
                          uint32_t record);

  // Handlers.
  void OKButtonClick() { done(kResultOk); }
  void CancelClick() { done(kResultCancel); }
  void DeleteClick() { done(kResultDelete); }
  void EncryptionClick();

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* CreatedByLabel = nullptr;
  QLabel* CreatedOnLabel = nullptr;
  QLabel* LastModifiedLabel = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* Cancel = nullptr;
  QPushButton* Delete = nullptr;
  QPushButton* Encryption = nullptr;
  QCheckBox* SetAlarm = nullptr;
  QLabel* AutoAlarmLabel = nullptr;
  QLabel* OnLabel = nullptr;
  QLabel* AtLabel = nullptr;
  QDateEdit* AlarmDate = nullptr;
  QTimeEdit* AlarmTime = nullptr;
  QCheckBox* AddToDatebook = nullptr;

 private:
  TDatabaseListView& main_;
  CorvalinPDB* database_ = nullptr;
  uint8_t* buffer_ = nullptr;
  uint32_t record_ = 0;
};

}  // namespace corvalin
