// The controls of designed-form items that the desktop's form window and the handheld's form view make
// alike: the Label and the rows of a List. The other item controls differ between the two on purpose
// (the desktop draws Buttons and Popups as panels and keeps its own text entry; the device has push
// buttons, an owner-drawn Tab and its own entry rules), so each window makes those itself.
#pragma once

#include <QString>
#include <Qt>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace corvalin {

struct DbInfoRecord;
class PopupTables;

// A Label item: its caption as plain text (never read as markup), wrapped, at the top left.
QLabel* NewFormLabel(const QString& caption, QWidget* parent);

// Each List row keeps its tag under this role: a popup value's index in the field's popup list, the
// two tags below, or a Date or Time entry's position (form_view_rules.h).
constexpr int kFormListTagRole = Qt::UserRole;
constexpr int kFormListNoValueTag = -1;
constexpr int kFormListEditTag = -2;

enum class FormListRows { kNone, kValues, kEntries };

// Fills the tree of a List item on `field` anew: for Text, Integer, Float, Pop-Up and Note fields the
// field's popup values in order, nested by their level (ValueMenuParents), then "No Value" (Pop-Up only)
// and "Edit Popup List"; for Date and Time fields their choose entries; nothing for other types or a
// number outside 0-99. Says which it filled. `layout` and `popups` are the database's (GetInfo, Popups).
FormListRows FillFormListRows(QTreeWidget& tree, const DbInfoRecord& layout, const PopupTables& popups, int field);

// The row with the tag (first in pre-order), null when none.
QTreeWidgetItem* FormListRowOfTag(QTreeWidget& tree, int tag);

}  // namespace corvalin
