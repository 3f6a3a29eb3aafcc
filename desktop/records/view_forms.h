// The view dialogs of a database: "Select A View" (TSelectView: the list of up to 20 views with New,
// Copy, Edit, Delete and reordering), "Edit View" (TEditViewForm: name, action, the database a switching
// view opens, live updating, and the field, sort and filter editors of the view) and "Fields Setup"
// (TFieldsSetupForm: per field of the view its list width, record-screen and export/print flags, and
// the field order). They change the view table in memory at once and mark the database modified; only
// editing the current adjusting view applies it to the records.
#pragma once

#include <QDialog>

#include <memory>

#include "db_info.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;
struct DbInfoRecord;

class TSelectView : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectView(TDatabaseListView& main, QWidget* parent = nullptr);

  // The record whose views are edited and the database it belongs to (borrowed): a record 0 edited
  // aside, or (the second form) the database's own, which each change is installed into and whose
  // current view is applied after editing. Both list the views (FillViewList).
  void SetDatabase(DbInfoRecord& info, CorvalinPDB* database);
  void SetDatabase(CorvalinPDB* database);
  // Makes "Default View" from the database when there is no view, then lists the view names.
  void FillViewList();
  void EditView(int n);
  void InitViewFromDatabase(int n);
  void DeleteView(int n);
  void UpdateMoveButtons();

  void OKClick() { done(1); }
  void NewClick();
  void EditClick();
  void DeleteClick();
  void CopyClick();
  void MoveUpClick();
  void MoveDownClick();
  void ViewListClick() { UpdateMoveButtons(); }
  int Selection() const;

  QListWidget* ViewList = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* New = nullptr;
  QPushButton* Edit = nullptr;
  QPushButton* Delete = nullptr;
  QPushButton* Copy = nullptr;
  QPushButton* MoveUp = nullptr;
  QPushButton* MoveDown = nullptr;

 private:
  void Modified();
  // With the database's own record: the edited copy goes into the database, marked changed.
  void Install();

  TDatabaseListView& main_;
  DbInfoRecord* info_ = nullptr;
  CorvalinPDB* database_ = nullptr;
  std::unique_ptr<DbInfoRecord> own_;  // the copy of the database's own record, in the second form
};

class TEditViewForm : public QDialog {
  Q_OBJECT

 public:
  explicit TEditViewForm(TDatabaseListView& main, QWidget* parent = nullptr);

  void LoadView(DbInfoRecord& info, CorvalinPDB* database, int view);
  // Name, action, live-update flag and target database (at most 31 characters each) into the view.
  void StoreView();
  // The target database controls show for a switching view, live updating and the Fields, Sort and
  // Filter buttons for an adjusting one.
  void ShowActionControls(bool adjust);
  void ActionListChange();
  void BrowseClick();
  void FieldsClick();
  void SortClick();
  void FiltersClick();
  void OKClick();

  QGroupBox* ViewName = nullptr;
  QLineEdit* ViewNameField = nullptr;
  QGroupBox* ViewAction = nullptr;
  QComboBox* ActionList = nullptr;
  QLabel* DBNameLabel = nullptr;
  QLineEdit* JumpDatabase = nullptr;
  QPushButton* Browse = nullptr;
  QCheckBox* LiveUpdate = nullptr;
  QPushButton* Fields = nullptr;
  QPushButton* Sort = nullptr;
  QPushButton* Filters = nullptr;
  QPushButton* OK = nullptr;

 private:
  TDatabaseListView& main_;
  DbInfoRecord* info_ = nullptr;
  CorvalinPDB* database_ = nullptr;
  int view_ = -1;
};

class TFieldsSetupForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFieldsSetupForm(QWidget* parent = nullptr);

  void SetView(DbInfoRecord& info, int view);
  // The 100 field names in the view's field order.
  void FillFieldsList();
  void LoadField(int entry);
  void StoreField(int entry);
  void ShowWidthControls(bool visible);
  void UpdateMoveButtons();

  void FieldsListClick();
  void VisibleListViewClick();
  void MoveUpClick();
  void MoveDownClick();
  void OKClick();

  QListWidget* FieldsList = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* MoveUp = nullptr;
  QPushButton* MoveDown = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QCheckBox* VisibleListView = nullptr;
  QLineEdit* PercentOfListView = nullptr;
  QLabel* PercentLabel = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QCheckBox* VisibleEditRecord = nullptr;
  QCheckBox* ExportPrintCheckbox = nullptr;

 private:
  void Move(int step);

  DbInfoRecord* info_ = nullptr;
  int view_ = -1;
  int shown_ = -1;
};

}  // namespace corvalin
