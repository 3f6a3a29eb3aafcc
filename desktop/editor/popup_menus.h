// The popup value menus of a field: the field's popup list as a tree by level (only leaves can be
// chosen), with "No Value" and "Edit Popup List" after it, as the record editor's arrow buttons and the
// Set Value To dialog open it; and what choosing an entry puts into the field.
//
// The tree is built without Qt so that every menu that shows a popup list (the editor's, the Set Value
// menu, later the field dialog's default menu and the designed form's lists) has the same shape.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "edit_record.h"

class QMenu;
class QPoint;

namespace corvalin {

class CorvalinPDB;
class PopupMenuService;
struct PopupTable;

// Tags of the entries that are not values.
constexpr int kNoValueTag = -1;
constexpr int kEditPopupListTag = -2;

// One entry of a popup menu: a value (its index in the popup table) with the values nested below it,
// or an extra entry (tag -1 or -2).
struct PopupMenuNode {
  std::string text;  // Windows-1252 bytes as the engine keeps them
  int tag = 0;
  std::vector<PopupMenuNode> children;
};

// The values of the table as a tree by their levels: a value one or more levels deeper than the one
// before it goes one submenu below that value; a shallower one climbs back (previous level - its level)
// submenus. A first value deeper than 0 stays at the top.
std::vector<PopupMenuNode> PopupMenuTree(const PopupTable& table);
// The tree with the extra entries of the field's type: Text, Integer, Float, Note "Edit Popup List";
// Pop-Up "No Value" and "Edit Popup List"; none for other types (`editEntry` false leaves out "Edit
// Popup List"). Empty when the field has no popup table.
std::vector<PopupMenuNode> FieldPopupMenu(const CorvalinPDB& db, int field, bool editEntry = true);

// Fills a menu from a tree (previous entries and submenus removed). Value actions carry their tag as
// data; an entry with children is a submenu and cannot be chosen itself.
void FillPopupMenu(QMenu& menu, const std::vector<PopupMenuNode>& tree);

// The text a Text, Integer, Float or Note control holds after choosing value `tag`: the control's text
// followed by the value when the field appends popup values, else the value, cut to `limit` characters.
QString PopupChoiceText(const CorvalinPDB& db, int field, int tag, const QString& current, int limit);

// Runs the access check for "Edit Popups" (showing the refusal) and, when granted, the popup list
// editor for the field through the dialog runner, applying its changes whenever it returns non-zero.
// false when refused.
bool RunPopupListEditor(TDatabaseListView& main, QWidget* parent, CorvalinPDB& db, int field);

// The record editor's commands: its popup list menus (the arrow buttons of Text, Integer, Float, Note
// and Pop-Up rows and the value label of Pop-Up rows) and the field, date, time and drawing commands of
// record_editor_commands.h. Installs itself as the editor's commands and the list windows' "&Set Value
// To.." (TSetAllValuesTo) in the neighbours for as long as it lives.
class EditorPopupCommands : public EditorCommands {
 public:
  explicit EditorPopupCommands(DesktopNeighbours& neighbours);
  ~EditorPopupCommands() override;
  EditorPopupCommands(const EditorPopupCommands&) = delete;
  EditorPopupCommands& operator=(const EditorPopupCommands&) = delete;

  void PopupListClick(TEditRecord& editor, int row) override;
  void FieldButtonClick(TEditRecord& editor, int row) override;
  void DateMenuClick(TEditRecord& editor, int row) override;
  void TimeMenuClick(TEditRecord& editor, int row) override;
  void ImageMouse(TEditRecord& editor, int row, QMouseEvent* event, bool pressed) override;

  // TEditRecord::ShowPopupListMenu: builds the menu of row `row` and pops it up at `position`.
  static void ShowPopupListMenu(TEditRecord& editor, int row, const QPoint& position);
  // TEditRecord::PopupListItemClick: applies entry `tag` of the menu to row `row`.
  static void PopupListItemClick(TEditRecord& editor, int row, int tag);

 private:
  DesktopNeighbours& neighbours_;
};

// The popup list editor behind the design dialogs seam (DesignDialogs::RunEditPopupList): the dialog for
// the field, its changes applied whenever it returns non-zero; its callers check "Edit Popups" first.
// The other dialogs go to the seam that was there before, which it gives back when destroyed.
class PopupListDesignDialogs : public DesignDialogs {
 public:
  explicit PopupListDesignDialogs(DesktopNeighbours& neighbours);
  ~PopupListDesignDialogs() override;
  PopupListDesignDialogs(const PopupListDesignDialogs&) = delete;
  PopupListDesignDialogs& operator=(const PopupListDesignDialogs&) = delete;

  int RunEditPopupList(TDatabaseListView& main, CorvalinPDB* database, int field) override;

  int RunDBProperties(TDatabaseListView& m, CorvalinPDB* db, DbInfoRecord& info, bool untitled) override {
    return previous_->RunDBProperties(m, db, info, untitled);
  }
  int RunDeleteRecords(TDatabaseListView& m, int& scope) override { return previous_->RunDeleteRecords(m, scope); }
  int RunEditField(TDatabaseListView& m, CorvalinPDB* db, int field) override {
    return previous_->RunEditField(m, db, field);
  }
  int RunSelectReportField(TDatabaseListView& m, const DbInfoRecord& info, int& field) override {
    return previous_->RunSelectReportField(m, info, field);
  }
  int RunReportResults(TDatabaseListView& m, const QString& label, const QString& results) override {
    return previous_->RunReportResults(m, label, results);
  }
  int RunPrintOutputFormat(TDatabaseListView& m, int& format) override {
    return previous_->RunPrintOutputFormat(m, format);
  }

 private:
  DesktopNeighbours& neighbours_;
  DesignDialogs* previous_;
};

}  // namespace corvalin
