// The field list and field order dialogs of the database properties: TEditFieldsForm, "Edit Fields",
// lists the 100 fields, opens the field definition dialog for the one clicked and chooses the quick
// search field; TEditFieldOrderForm, "Edit Field Order", moves fields within the field order (the order
// in which fields are shown and calculated). Both work on the properties' working copy of record 0.
#pragma once

#include <QDialog>

#include "db_info.h"

class QComboBox;
class QListWidget;
class QPushButton;

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;

class TEditFieldsForm : public QDialog {
  Q_OBJECT

 public:
  TEditFieldsForm(TDatabaseListView& main, QWidget* parent = nullptr);
  // Binds the image and the database, fills the lists, selects the quick search entry.
  void SetDatabase(DbInfoRecord& info, CorvalinPDB* db);
  void FillFieldList();
  // The quick search field := the QuickSearchFieldsList index - 1 ("No Field" stores 255).
  void StoreQuickSearchField();

  // A click on entry `row`: the field definition dialog for that field.
  void EditFieldsListClick(int row);
  void EditFieldOrderClick();
  void OKButtonClick();

  QListWidget* EditFieldsList = nullptr;
  QComboBox* QuickSearchFieldsList = nullptr;
  QPushButton* EditFieldOrderButton = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;  // hidden

 private:
  TDatabaseListView& main_;
  DbInfoRecord* info_ = nullptr;
  CorvalinPDB* db_ = nullptr;
};

class TEditFieldOrderForm : public QDialog {
  Q_OBJECT

 public:
  TEditFieldOrderForm(TDatabaseListView& main, QWidget* parent = nullptr);
  void LoadFieldOrder(const DbInfoRecord& info);
  // After OK: the order into the image and into the current view when that is defined.
  void StoreFieldOrder(DbInfoRecord& info) const;

  void MoveUpClick();
  void MoveDownClick();
  void FieldOrderListClick(int row);
  void OKButtonClick();
  void CancelButtonClick();

  int Selected() const { return selected_; }
  const uint8_t (&Order() const)[kFieldCount] { return order_; }

  QListWidget* FieldOrderList = nullptr;
  QPushButton* MoveUp = nullptr;
  QPushButton* MoveDown = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  void ShowOrder();
  const DbInfoRecord* info_ = nullptr;
  uint8_t order_[kFieldCount] = {};
  int selected_ = 0;
};

}  // namespace corvalin
