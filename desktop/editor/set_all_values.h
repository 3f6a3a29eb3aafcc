// TSetAllValuesTo, "Set Value To": sets one field of every record, or of every record the list window's
// filter shows, to one value. The value controls follow the field's type (a text, a check box, the date
// and time pickers with their menus, or a popup value chosen from the field's popup list menu); OK asks
// the "Edit Records" access level, then asks whether to write over the values of the records in range
// (No, the default, keeps them), then lets the engine write the value (SetFieldForAll).
#pragma once

#include <QDialog>

#include "pdb_format.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QTimeEdit;

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;
class TDBListView;

class TSetAllValuesTo : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxText = 80;
  explicit TSetAllValuesTo(TDatabaseListView& main, QWidget* parent = nullptr);

  // Prepares the controls for field `field` of the database, which the dialog borrows.
  void SetField(CorvalinPDB* database, int field);

  void PopupButtonClick();
  void ValueLabelClick();
  void NoDateTimeLabelClick();
  // The date menu's entries (0 "Today", 1 "Tomorrow", 2 "One Week", 3 "No Date", 4 "Choose Date..") and
  // the time menu's (0 "Current Time", 1 "No Time", 2 "Choose Time..").
  void DateMenuClick(int entry);
  void TimeMenuClick(int entry);
  // TSetAllValuesTo::ShowPopupListMenu and TSetAllValuesTo::PopupListItemClick.
  void ShowPopupListMenu();
  void PopupListItemClick(int tag);
  void ShowDefaultPopupValue();
  void OKClick();
  void CancelClick();

  // The value OK passes to the engine (bytes; a Check-Box value is one byte).
  std::string ValueText() const;
  bool AllRecords() const;
  // How many records OK writes over (all of them, or those the list's filter shows), and the question
  // OK asks before it does: the field, the value as the dialog shows it and the count.
  int RecordsInRange() const;
  QString OverwriteQuestion(int count) const;

  QLabel* SetValueLabel = nullptr;
  QPlainTextEdit* SetValueTo = nullptr;
  QCheckBox* SetValueCheck = nullptr;
  QPushButton* PopupButton = nullptr;
  QLabel* valuelabel = nullptr;
  QDateEdit* DatePicker = nullptr;
  QTimeEdit* TimePicker = nullptr;
  QLabel* NoDateTimeLabel = nullptr;
  QGroupBox* SetValueFor = nullptr;
  QRadioButton* AllRecordsButton = nullptr;
  QRadioButton* FilterRangeButton = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  QMenu* SetDateValuePopup = nullptr;
  QMenu* SetTimeValuePopup = nullptr;
  QMenu* PopupListMenu = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPoint MenuPosition() const;
  QString ValueShown() const;
  void SetDateDays(int pickerDay);  // days since 30 December 1899

  TDatabaseListView& main_;
  CorvalinPDB* db_ = nullptr;
  int field_ = -1;
  int type_ = 0;
  RecordKey chosen_;
};

// The list window's "&Set Value To.." for field `field`: the record window of the list commits its record,
// the dialog runs for the field and the grid is refilled after OK. The dialog's modal result.
int SetValueToForField(TDatabaseListView& main, TDBListView& list, int field);

}  // namespace corvalin
