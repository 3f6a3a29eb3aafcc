// The two small dialogs behind the database window's Sorting and Find buttons. TSortingForm ("Sorting")
// edits three sort keys, the database's own or one view's; TFindForm ("Search Database") edits the
// stored search settings (text, field or all fields, case, begins-with). Neither sorts nor searches:
// the caller does that after OK / Go. Both borrow the database they are given.
#pragma once

#include <QDialog>
#include <QFont>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corvalin {

class CorvalinPDB;
struct DbInfoRecord;
struct SortKey;

class TSortingForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSortingForm(const QFont& displayFont, QWidget* parent = nullptr);

  // Fills the three field lists ("No Field" and the 100 field names, list index = field + 1) and shows
  // the record's keys, or those of view `view`.
  void LoadFromDatabase(const DbInfoRecord& info, const CorvalinPDB* database);
  void LoadFromView(const DbInfoRecord& info, int view, const CorvalinPDB* database);
  // The chosen keys (field = index - 1, -1 stored as 255; direction 1 Forward, 0 Reverse), as the
  // database's keys or as those of view `view` of the database or of a record 0 edited aside.
  void StoreKeys(SortKey (&keys)[3]) const;
  void StoreToDatabase(CorvalinPDB* database) const;
  void StoreToView(CorvalinPDB* database, int view) const;
  void StoreToView(DbInfoRecord& info, int view) const;

  // OK: each chosen field must pass the database's sortability check (its message shown); the first
  // refusal keeps the dialog open. Else the result is 1.
  void OKClick();
  void CancelClick() { done(2); }

  // Key i (0-2): the list's field (-1 none) and its direction (1 forward, 0 reverse).
  int KeyField(int key) const;
  int KeyDirection(int key) const;
  void SetKey(int key, int field, int direction);

  QComboBox* SortField[3] = {};         // PrimarySortField, SecondarySortField, TertiarySortField
  QGroupBox* ForwardBackward[3] = {};   // PrimaryForwardBackward, ...
  QRadioButton* Forward[3] = {};
  QRadioButton* Reverse[3] = {};
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;

 private:
  void Load(const uint8_t* fields, const uint8_t* directions, const DbInfoRecord& info, const CorvalinPDB* database);

  const CorvalinPDB* database_ = nullptr;
};

class TFindForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kSearchTextLimit = 34;

  explicit TFindForm(const QFont& displayFont, QWidget* parent = nullptr);

  // Fills the field list (the 100 field names, index = field number) and shows the stored settings.
  void LoadSettings(CorvalinPDB* database);
  // Writes text (at most 34 characters), field (-1 for all fields), case and begins-with flags.
  void StoreSettings();
  // The field list and its label are visible exactly when "Search All Fields" is unchecked.
  void UpdateFieldControls();
  void SearchAllFieldsClick() { UpdateFieldControls(); }
  void GoButtonClick() { done(1); }
  void CancelButtonClick() { done(2); }

  QLineEdit* SearchForString = nullptr;
  QCheckBox* SearchAllFields = nullptr;
  QLabel* SearchFieldLabel = nullptr;
  QComboBox* SearchField = nullptr;
  QCheckBox* CaseSensitive = nullptr;
  QCheckBox* FieldBeginsWith = nullptr;
  QPushButton* GoButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CorvalinPDB* database_ = nullptr;
};

}  // namespace corvalin
