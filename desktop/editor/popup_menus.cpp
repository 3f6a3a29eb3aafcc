/*
 * Builds the menu of a field's popup list and applies the entry chosen from it. PopupMenuTree
 * turns the flat table of levelled items into nested nodes whose tag is the item's table index.
 * FieldPopupMenu adds the No Value and Edit Popup List entries by field type, and FillPopupMenu
 * turns the nodes into QMenu actions carrying the tag as data. EditorPopupCommands registers
 * itself in the shared neighbours and, for the record editor, shows that menu under a row's
 * control and stores the chosen tag in the control or, for a Pop-Up field, in the record buffer.
 * PopupListDesignDialogs registers itself the same way as the design seam.
 */
#include "popup_menus.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "desktop_services.h"
#include "edit_popup_list.h"
#include "field_codec.h"
#include "filters_form.h"
#include "identity.h"
#include "main_window.h"
#include "popups.h"
#include "record_editor_commands.h"
#include "security.h"
#include "set_all_values.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

QString Caption(const std::string& text) {
  QString caption = FromCp1252(text);
  // Doubling '&' makes Qt show a literal ampersand instead of taking the next letter as a
  // shortcut.
  caption.replace(QLatin1Char('&'), QStringLiteral("&&"));  // values have no accelerators
  return caption;
}

// Only leaves get an action with the tag as data; a node with children becomes a submenu, so its
// entry carries no data, which ShowPopupListMenu relies on to ignore it.
void AddNodes(QMenu& menu, const std::vector<PopupMenuNode>& nodes) {
  for (const PopupMenuNode& node : nodes) {
    if (node.children.empty()) {
      menu.addAction(Caption(node.text))->setData(node.tag);
    } else {
      QMenu* sub = menu.addMenu(Caption(node.text));
      AddNodes(*sub, node.children);
    }
  }
}

}  // namespace

std::vector<PopupMenuNode> PopupMenuTree(const PopupTable& table) {
  std::vector<int> levels, tags;
  // Null slots are skipped but the tag keeps the table index, so with items at 0 and 2 and slot 1
  // empty the tags are {0, 2}.
  for (int i = 0; i < table.itemCount && i < kMaxPopupItems; ++i) {
    if (!table.items[i]) continue;
    levels.push_back(table.items[i]->level);
    tags.push_back(i);
  }
  // parents[i] indexes into levels; a negative value marks a top-level value.
  const std::vector<int> parents = ValueMenuParents(levels);
  // Build bottom-up: a node is complete once every later value has been placed, so collect children
  // by parent first and assemble from the last value back.
  const size_t n = levels.size();
  std::vector<std::vector<size_t>> children(n);
  std::vector<size_t> top;
  // Children are collected in ascending i, so siblings keep their table order.
  for (size_t i = 0; i < n; ++i) {
    if (parents[i] < 0) top.push_back(i);
    else children[static_cast<size_t>(parents[i])].push_back(i);
  }
  std::function<PopupMenuNode(size_t)> make = [&](size_t i) {
    PopupMenuNode node;
    // An item without text gets an empty caption.
    node.text = table.texts[tags[i]] ? table.texts[tags[i]].get() : "";
    node.tag = tags[i];
    for (size_t c : children[i]) node.children.push_back(make(c));
    return node;
  };
  std::vector<PopupMenuNode> tree;
  for (size_t i : top) tree.push_back(make(i));
  return tree;
}

std::vector<PopupMenuNode> FieldPopupMenu(const CorvalinPDB& db, int field, bool editEntry) {
  const PopupTable* table = db.Popups().GetPopupTable(field);
  // No table means an empty tree, which callers treat as nothing to show.
  if (!table || field < 0) return {};
  std::vector<PopupMenuNode> tree = PopupMenuTree(*table);
  // A Pop-Up field gets No Value and then falls through to the Edit Popup List entry (when
  // editEntry is set); Text, Integer, Float and Note get only the latter; other types get neither.
  switch (db.GetInfo().fields[field].type) {
    case kFieldPopup:
      tree.push_back({"No Value", kNoValueTag, {}});
      [[fallthrough]];
    case kFieldText:
    case kFieldInteger:
    case kFieldFloat:
    case kFieldNote:
      if (editEntry) tree.push_back({"Edit Popup List", kEditPopupListTag, {}});
      break;
    default:
      break;
  }
  return tree;
}

void FillPopupMenu(QMenu& menu, const std::vector<PopupMenuNode>& tree) {
  // clear() removes the actions, but submenus made by addMenu are children of the menu, so they
  // are deleted here to keep refills from piling them up.
  for (QMenu* sub : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete sub;
  menu.clear();
  AddNodes(menu, tree);
}

QString PopupChoiceText(const CorvalinPDB& db, int field, int tag, const QString& current, int limit) {
  char buffer[256];
  db.Popups().PopupItemTextAt(buffer, sizeof buffer, field, tag);
  // The last byte is forced to a terminator whatever PopupItemTextAt wrote.
  buffer[sizeof buffer - 1] = '\0';
  const QString value = FromCp1252(buffer);
  // With appendPopups the value is appended to the current text; a limit then cuts the result, so
  // "ab" plus "cd" with limit 3 gives "abc". A negative limit cuts nothing.
  const QString text = db.GetInfo().fields[field].appendPopups ? current + value : value;
  return limit >= 0 ? text.left(limit) : text;
}

bool RunPopupListEditor(TDatabaseListView& main, QWidget* parent, CorvalinPDB& db, int field) {
  // False only when access is refused; a cancelled dialog still returns true but applies nothing.
  if (CheckAccessLevel(&db, kOpEditPopups, 1) != 1) return false;
  TEditPopupList dialog(main, db, field, parent);
  if (main.Services().dialogs->Run(dialog) != 0) dialog.ApplyChanges();
  return true;
}

// ---- The design dialogs seam ----

PopupListDesignDialogs::PopupListDesignDialogs(DesktopNeighbours& neighbours)
    : neighbours_(neighbours), previous_(neighbours.design) {
  // The previous seam is kept so the destructor can restore it.
  neighbours.design = this;
}

PopupListDesignDialogs::~PopupListDesignDialogs() {
  // Restored only while this is still the registered seam, so a later registration is left alone.
  if (neighbours_.design == this) neighbours_.design = previous_;
}

int PopupListDesignDialogs::RunEditPopupList(TDatabaseListView& main, CorvalinPDB* database, int field) {
  // A missing database or an out-of-range field counts as a cancel and opens no dialog.
  if (!database || field < 0 || field >= kFieldCount) return kModalCancel;
  TEditPopupList dialog(main, *database, field, &main);
  const int result = main.Services().dialogs->Run(dialog);
  if (result != 0) dialog.ApplyChanges();
  return result;
}

// ---- The record editor's commands ----

EditorPopupCommands::EditorPopupCommands(DesktopNeighbours& neighbours) : neighbours_(neighbours) {
  neighbours.editorCommands = this;
  neighbours.setValueTo = [](TDatabaseListView& main, TDBListView& list, int field) {
    return SetValueToForField(main, list, field);
  };
}

EditorPopupCommands::~EditorPopupCommands() {
  // Both entries are cleared only if this object is still the registered one.
  if (neighbours_.editorCommands == this) {
    neighbours_.editorCommands = nullptr;
    neighbours_.setValueTo = nullptr;
  }
}

void EditorPopupCommands::PopupListClick(TEditRecord& editor, int row) {
  if (row < 0 || row >= TEditRecord::kRowCount) return;
  const FieldRow& r = editor.Row(row);
  // The menu is anchored to the first control the row has: memo, edit, value label, then button.
  QWidget* control = r.memo ? static_cast<QWidget*>(r.memo)
                     : r.edit ? static_cast<QWidget*>(r.edit)
                     : r.valueLabel ? static_cast<QWidget*>(r.valueLabel)
                                    : static_cast<QWidget*>(r.button);
  if (!control) return;
  // The menu opens at the control's bottom-left corner.
  ShowPopupListMenu(editor, row, control->mapToGlobal(QPoint(0, control->height())));
}

void EditorPopupCommands::FieldButtonClick(TEditRecord& editor, int row) {
  EditorFieldButtonClick(editor, row);
}
void EditorPopupCommands::DateMenuClick(TEditRecord& editor, int row) {
  EditorDateButtonClick(editor, row);
}
void EditorPopupCommands::TimeMenuClick(TEditRecord& editor, int row) {
  EditorTimeButtonClick(editor, row);
}
void EditorPopupCommands::ImageMouse(TEditRecord& editor, int row, QMouseEvent* event, bool pressed) {
  EditorImageMouse(editor, row, event, pressed);
}

void EditorPopupCommands::ShowPopupListMenu(TEditRecord& editor, int row, const QPoint& position) {
  CorvalinPDB* db = editor.Database();
  const int field = editor.Row(row).field;
  if (!db || field < 0 || !db->Popups().GetPopupTable(field)) return;
  const std::vector<PopupMenuNode> tree = FieldPopupMenu(*db, field);
  if (tree.empty()) return;
  QMenu menu(&editor);
  menu.setObjectName(QStringLiteral("PopupListMenu"));
  FillPopupMenu(menu, tree);
  QAction* chosen = editor.Main().Services().menus->Exec(menu, position);
  // Dismissal, a submenu entry or an entry without data stores nothing.
  if (!chosen || chosen->menu() || !chosen->data().isValid()) return;
  PopupListItemClick(editor, row, chosen->data().toInt());
}

void EditorPopupCommands::PopupListItemClick(TEditRecord& editor, int row, int tag) {
  CorvalinPDB* db = editor.Database();
  uint8_t* buffer = editor.Buffer();
  if (!db || !buffer || row < 0 || row >= TEditRecord::kRowCount || editor.ReadOnlyValues()) return;
  const FieldRow& r = editor.Row(row);
  const int field = r.field;
  if (field < 0 || r.encrypted) return;
  const int type = db->GetInfo().fields[field].type;

  if (tag == kEditPopupListTag) {
    // The Pop-Up key is read before the editor runs, so the label and buffer can be redone against
    // the edited list.
    RecordKey key;
    SetEmptyRecordKey(&key);
    const int offset = FieldValueOffset(*db, field, buffer);
    if (type == kFieldPopup && offset >= 0) DecodeRecordKey(&key, buffer + offset);
    if (!RunPopupListEditor(editor.Main(), &editor, *db, field)) return;
    if (type == kFieldPopup && offset >= 0 && r.valueLabel) {
      // A value deleted in the editor no longer names an item: the record holds no value then.
      if (!IsEmptyRecordKey(key) && db->Popups().FindPopupItem(field, key) < 0) SetEmptyRecordKey(&key);
      char text[256];
      db->Popups().PopupItemText(text, sizeof text, field, key);
      text[sizeof text - 1] = '\0';
      r.valueLabel->setText(FromCp1252(text));
      EncodeRecordKey(key, buffer + offset);
    }
    return;
  }

  switch (type) {
    case kFieldText:
    case kFieldNote:
      // A negative tag names no item, so nothing is stored.
      if (!r.memo || tag < 0) return;
      r.memo->setPlainText(PopupChoiceText(*db, field, tag, r.memo->toPlainText(), r.memoLimit));
      editor.FieldControlChanged(row);
      break;
    case kFieldInteger:
    case kFieldFloat:
      if (!r.edit || tag < 0) return;
      // The edit's maxLength caps the text after any appending.
      r.edit->setText(PopupChoiceText(*db, field, tag, r.edit->text(), r.edit->maxLength()));
      editor.FieldControlChanged(row);
      break;
    case kFieldPopup: {
      if (FieldValueOffset(*db, field, buffer) < 0) return;
      RecordKey key;
      // No Value stores the empty key; any other tag stores the key of the item with that index.
      if (tag == kNoValueTag) SetEmptyRecordKey(&key);
      else db->Popups().GetPopupItemKey(&key, field, tag);
      // StorePopupChoice writes the key into the buffer and returns the text to show.
      const std::string text = StorePopupChoice(*db, field, key, buffer);
      if (r.valueLabel) r.valueLabel->setText(FromCp1252(text));
      editor.FieldControlChanged(row);  // Calculated and Conditional rows
      break;
    }
    default:
      break;
  }
}

}  // namespace corvalin
