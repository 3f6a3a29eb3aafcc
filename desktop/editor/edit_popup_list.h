// TEditPopupList, "Edit Popup List": edits the popup value list of one field on a copy of its popup
// table (PopupListCopy, popup_list_edit.h: values, item headers with their levels 0-4 here, and the log
// of deleted values that synchronisation uses to remove them on the handheld), and TEditPopupItem, "Edit Popup", which asks
// for one value. Only ApplyChanges (the caller's, on OK) writes the copy back, except "Sort Popups",
// which sets the field's sorted flag at once. Delete asks first (ConfirmDestroying, telling how many
// records hold the value) and removes the value from the copy only: the records holding it are emptied
// when the copy is stored, so Escape undoes a deletion like any other change; the focus then goes to the
// list, never staying on Delete for a key pressed by habit.
//
// Values keep up to 79 characters at every level; the indentation (three spaces per level) is only in
// the list display.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "pdb_format.h"
#include "popup_list_edit.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;

class TEditPopupItem : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxText = static_cast<int>(kPopupValueLength);
  TEditPopupItem(TDatabaseListView& main, const QString& text, QWidget* parent = nullptr);
  void OKButtonClick();
  void CancelButtonClick();

  QLineEdit* ItemText = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  TDatabaseListView& main_;
};

class TEditPopupList : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxItems = 60;
  static constexpr int kMaxLevel = 4;
  static constexpr int kMaxDeleted = static_cast<int>(kMaxDeletedPopupValues);

  using Item = PopupListCopy::Item;  // the text without indentation

  // The field's types and name come from `db`, which the dialog borrows.
  TEditPopupList(TDatabaseListView& main, CorvalinPDB& db, int field, QWidget* parent = nullptr);

  // Copies the field's popup table (LoadItems runs in the constructor).
  void LoadItems();
  void ShowItems();
  void UpdateArrowButtons();
  // Sorted flag := the box; StoreItems (records holding a deleted value emptied then); the database
  // marked modified.
  void ApplyChanges();
  void StoreItems();

  void NewButtonClick();
  void RenameButtonClick();
  void DeleteButtonClick();
  void SortPopupsClick();
  void RightButtonClick();
  void LeftButtonClick();
  void UpButtonClick();
  void DownButtonClick();
  void DoneButtonClick();

  void SwapItems(int upper, int lower);
  void DeleteItem(int position);
  void SortItems();

  int Selected() const;
  void Select(int position);
  const std::vector<Item>& Items() const { return copy_.items; }
  const std::vector<DeletedEntry>& DeletedLog() const { return copy_.deleted; }
  // The list line of a value: three spaces per level, then the value.
  static QString DisplayText(const Item& item);

  QListWidget* PopupList = nullptr;
  QPushButton* NewButton = nullptr;
  QPushButton* RenameButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QCheckBox* SortPopups = nullptr;
  QToolButton* LeftButton = nullptr;
  QToolButton* RightButton = nullptr;
  QToolButton* UpButton = nullptr;
  QToolButton* DownButton = nullptr;
  QPushButton* DoneButton = nullptr;

 private:
  // Asks for a value in TEditPopupItem; false on Cancel.
  bool AskValue(QString* text);
  int PositionOfHeader(const PopupItem& header) const;
  void Touch(int position);

  TDatabaseListView& main_;
  CorvalinPDB& db_;
  int field_;
  bool numeric_ = false;
  PopupListCopy copy_;
};

}  // namespace corvalin
