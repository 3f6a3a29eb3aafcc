// The Field Popup dialog (123): a field's popup list one level at a time, to choose an item and, where
// the access level allows, to edit the list (new, rename, delete, move, demote, promote; kept sorted
// when the field's list is marked sorted). Date and Time fields get fixed presets instead. Every edit is
// written to the database at once (items, item headers and the deleted-item log).
//
// Popup value entry (125, AskPopupValue) asks for the text of a new or renamed item. DecimalKeyFilter
// gives Float entry edits the device's decimal key.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <vector>

#include "handheld_app.h"
#include "phone_screen.h"
#include "popup_list_edit.h"

namespace corvalin::handheld {

// Put on Float entry edits: the decimal keys (F8, the keypad's decimal key) type one "." into a
// non-empty edit that holds none; otherwise the key goes to the edit.
class DecimalKeyFilter : public QObject {
 public:
  explicit DecimalKeyFilter(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The key handling itself, for an edit's text: true when a "." was typed.
  static bool TypeDecimal(QLineEdit* edit);
};

// Dialog 125: one prompt and one edit (digits only for Integer and Float fields of CurrentField).
class PopupValueDialog : public HandheldDialog {
  Q_OBJECT
 public:
  PopupValueDialog(HandheldApp& app, const QString& prompt, const QString& text);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  QLineEdit* Edit() { return edit_; }       // 1033
  QLabel* Prompt() { return prompt_; }      // 1007
  QString Text() const { return text_; }

 private:
  HandheldApp& app_;
  QLabel* prompt_;
  QLineEdit* edit_;
  QString text_;
};

// Runs dialog 125: 1 OK (text replaced, at most 79 characters), 2 cancelled, 10 inactivity.
int AskPopupValue(HandheldApp& app, TimerTarget* parent, const QString& prompt, QString* text);

// Dialog 123 on CurrentField: result 1 chosen (CurrentField = the item index, or the preset index for
// Date and Time fields; WideTextBuffer = its text, "No Value" for none), 2 cancelled (CurrentField -1),
// 10 inactivity.
class FieldPopupDialog : public HandheldDialog {
  Q_OBJECT
 public:
  // Commands of the editing menu.
  enum : int {
    kBackLevel = 40092,
    kMoveUp = 40093,
    kMoveDown = 40094,
    kDemote = 40095,
    kPromote = 40096,
    kNew = 40097,
    kRename = 40098,
    kDelete = 40099,
    kCancel = 40100,
  };
  explicit FieldPopupDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  void OnBack() override;

  QListWidget* List() { return list_; }  // 1029
  bool Editable() const { return editable_; }
  int Parent() const { return parent_; }
  const PopupListCopy& Copy() const { return copy_; }
  // The item index of a list row; -1 for the "No Value" row, a preset row or no row.
  int RowItem(int row) const;
  // Selects a row by its text (tests and keys); false when none shows it.
  bool SelectText(const QString& text);
  // Enables and greys the editing menu as for the selection (on opening the menu).
  void UpdateMenu();

  // The editing steps (also reached through the menu commands).
  void ListLevel();
  void SortCopy();
  void StoreCopy();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Command 1: choose the selected row. True when the dialog ended.
  bool Choose();
  void MoveItem(bool up);
  void ChangeLevel(bool promote);
  void NewItem();
  void RenameItem();
  // True (its message shown) when the typed value holds a character no database file can store.
  bool RefusedCharacter(const QString& text);
  void DeleteItem();
  void SelectRow(int row);
  int SelectedRow() const;
  bool DateOrTime() const;

  HandheldApp& app_;
  QListWidget* list_;
  int field_ = -1;
  bool editable_ = false;
  int parent_ = -1;
  std::vector<int> rowItems_;
  PopupListCopy copy_;  // the editing copy of the list (popup_list_edit.h)
};

// A value chosen in dialog 123 on `field`, for screens that take a chooser (the filter dialog's
// SetPopupValueChooser): 1 with the item's text ("No Value" for none), 2 left, 10 inactivity.
// CurrentField is the field again afterwards.
int ChooseValueInFieldPopup(HandheldApp& app, TimerTarget* parent, int field, QString* text);

}  // namespace corvalin::handheld
