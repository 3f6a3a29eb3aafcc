// TEditFieldForm, "Edit Field %d": edits one of the 100 field definitions of a record-0 image (name,
// type, the settings of the type, visibility, export, encryption, default value) and, on ApplyChanges,
// carries a change of the type or of a Float's decimals into the records of the database (every value by
// the rule of given values, type_change.h; a change that alters or drops a value is asked first, on OK)
// and recalculates or re-sorts. TDefaultValueForm, "Default Value", edits the
// default of a field: a typed value or "Value From Previous Record".
//
// The dialog edits the image it is given and borrows the database; what the controls hold is kept in
// FieldDialogState (field_definition_state.h), which does the loading and storing.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

#include "desktop_services.h"
#include "field_definition_state.h"
#include "type_change.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;

// A drop-down list that refills itself each time it drops down.
class DropDownList : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> beforeDropDown;
  void showPopup() override {
    if (beforeDropDown) beforeDropDown();
    QComboBox::showPopup();
  }
};

class TDefaultValueForm : public QDialog {
  Q_OBJECT

 public:
  TDefaultValueForm(TDatabaseListView& main, QWidget* parent = nullptr);
  // Fills the controls: the field names of the image, the type's value control, the default block and
  // the previous-record source (255 none).
  void LoadDefault(const DbInfoRecord& info, int type, const char block[30], int previousSource);
  // After OK: the source field (255 none) and, when there is none, the default block.
  void StoreDefault(char block[30], int* previousSource) const;
  // The "Value From Previous Record" box switches between the two sets of controls.
  void PreviousRecordClick();
  void OKButtonClick();
  void CancelButtonClick();

  QCheckBox* ValueFromPreviousRecord = nullptr;
  QComboBox* TakeValueFrom = nullptr;
  QLabel* DefaultValueLabel = nullptr;
  QPlainTextEdit* DefaultValueText = nullptr;
  QCheckBox* DefaultValueCheck = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  void ShowControls();
  TDatabaseListView& main_;
  int type_ = 0;
};

class TEditFieldForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kConstantLength = 8;  // Conditional constants

  TEditFieldForm(TDatabaseListView& main, QWidget* parent = nullptr);

  // Fills the dialog from field `field` of the image; the caller then calls ShowTypeControls.
  void LoadFieldDefinition(DbInfoRecord& info, int field, CorvalinPDB* db);
  // Shows the control groups of the chosen type and hides the others.
  void ShowTypeControls();
  // Writes the dialog into field `field` of the image: the definition alone, which ApplyChanges hands to
  // the database (DatabaseLayout::DefineField).
  void StoreFieldDefinition(int type, DbInfoRecord& info, int field);
  // After OK: carries the values as the change agreed on OK plans them (asked here when OK was not
  // pressed) and stores the definition into the image and the database. 1 when stored; 0 when no type is
  // chosen or the question was answered No (the database as it was).
  int ApplyChanges();

  // Handlers.
  void FieldTypeChange(int index);
  void DefaultButtonClick();
  void DefaultValueClick();  // the Pop-Up default label or its menu button
  void EditPopupsClick();
  void BrowseClick();
  void ConfigureClick();
  void FillOtherDatabaseLists();
  void OtherDBFieldListChoose(int index);
  void ShowFromOtherDBListChoose(int index);
  void OKButtonClick();
  void CancelButtonClick();

  // The control state (the controls read back into the state) and the state itself.
  FieldDialogState& State();
  int Field() const { return field_; }
  // The field number behind each OtherDBFieldList entry.
  const std::vector<int>& OtherFieldOfEntry() const { return otherFieldOfEntry_; }
  // The DefaultValue label's text for the state's Pop-Up default item.
  QString DefaultItemText() const;

  QLineEdit* FieldName = nullptr;
  QComboBox* FieldType = nullptr;
  QLineEdit* MaxCharacters = nullptr;
  QComboBox* DecimalPlaces = nullptr;
  QLineEdit* PixelsShown = nullptr;
  QComboBox* DateBehavior = nullptr;
  QComboBox* TimeBehavior = nullptr;
  QCheckBox* Visible = nullptr;
  QCheckBox* Export = nullptr;
  QCheckBox* Encrypt = nullptr;
  QCheckBox* PopupsAppend = nullptr;
  QPushButton* DefaultButton = nullptr;
  QLabel* DefaultValue = nullptr;
  QToolButton* DefaultMenuButton = nullptr;
  QPushButton* EditPopups = nullptr;
  QLineEdit* OtherDatabase = nullptr;
  QPushButton* BrowseButton = nullptr;
  DropDownList* OtherDBFieldList = nullptr;
  QLineEdit* Group = nullptr;
  QComboBox* ShowValueFrom = nullptr;
  QPushButton* ConfigureButton = nullptr;
  QLineEdit* ApplicationName = nullptr;
  QComboBox* ResultFormat = nullptr;
  QComboBox* RelatedFieldList = nullptr;
  DropDownList* ShowFromOtherDBList = nullptr;
  QComboBox* ShowWhich = nullptr;
  QComboBox* IfFieldList = nullptr;
  QComboBox* IsList = nullptr;
  QComboBox* FieldList = nullptr;
  QComboBox* OutputIsList = nullptr;
  QComboBox* ElseOutputIsList = nullptr;
  QLineEdit* FieldXField = nullptr;
  QLineEdit* ThenOutputValue = nullptr;
  QLineEdit* ElseOutputValue = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReadControls();
  void WriteControls();
  void ShowConstantEdits();
  void RefreshDefaultLabel();
  // Reads a count edit; false after the message when it holds no count.
  bool CheckCount(QLineEdit* edit, const QString& what, int* value);
  void Message(const QString& text, const QString& caption, DesktopIcon icon);
  bool OtherDatabaseInfo(DbInfoRecord* other) const;
  // The plan of carrying the field's values into the dialog's definition, asked about when it alters or
  // drops a value (and, first, whether texts give the Unique, Link or Linked numbers); nothing when the
  // question is answered No.
  std::optional<FieldChangePlan> PlanTheChange();

  TDatabaseListView& main_;
  QFormLayout* form_ = nullptr;
  DbInfoRecord* info_ = nullptr;
  CorvalinPDB* db_ = nullptr;
  int field_ = 0;
  int lastType_ = 0;
  FieldDialogState state_;
  std::vector<int> otherFieldOfEntry_;
  bool loading_ = false;
  std::optional<FieldChangePlan> plan_;  // agreed on OK
};

}  // namespace corvalin
