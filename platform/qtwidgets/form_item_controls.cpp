/*
 * Builds the form item controls the two programs share: a plain-text Label and the rows of a List
 * tree. FillFormListRows picks the rows by the field's type and stores each row's tag under
 * kFormListTagRole. FormListRowOfTag finds a row again by that tag, so a caller can map a chosen
 * row back to a popup slot or an entry position.
 */
#include "form_item_controls.h"

#include <QLabel>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <vector>

#include "cp1252_text.h"
#include "db_info.h"
#include "form_view_rules.h"
#include "pdb_format.h"
#include "popups.h"

namespace corvalin {

QLabel* NewFormLabel(const QString& caption, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

FormListRows FillFormListRows(QTreeWidget& tree, const DbInfoRecord& layout, const PopupTables& popups, int field) {
  tree.clear();
  // For a field number out of range the tree stays cleared.
  if (field < 0 || field >= kFieldCount) return FormListRows::kNone;
  // A row goes at the top level when parent is null and under parent otherwise.
  auto add = [&tree](QTreeWidgetItem* parent, const QString& text, int tag) {
    auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&tree);
    row->setText(0, text);
    row->setData(0, kFormListTagRole, tag);
    return row;
  };
  const int type = layout.fields[field].type;
  switch (type) {
    case kFieldDate:
      for (int e = 0; e < kDateListEntryCount; ++e) add(nullptr, QString::fromLatin1(kDateListEntries[e]), e);
      return FormListRows::kEntries;
    case kFieldTime:
      for (int e = 0; e < kTimeListEntryCount; ++e) add(nullptr, QString::fromLatin1(kTimeListEntries[e]), e);
      return FormListRows::kEntries;
    case kFieldText:
    case kFieldInteger:
    case kFieldFloat:
    case kFieldPopup:
    case kFieldNote:
      break;
    default:
      return FormListRows::kNone;
  }
  // The values present, in order (an empty slot of the list has no row).
  const PopupTable* table = popups.GetPopupTable(field);
  std::vector<int> levels, tags;
  // The loop stops at both itemCount and kMaxPopupItems, and a null table gives no values. Tags
  // are slot indexes, so if slot 1 is empty the values keep tags 0 and 2.
  for (int i = 0; table && i < table->itemCount && i < kMaxPopupItems; ++i) {
    if (!table->items[i]) continue;
    levels.push_back(table->items[i]->level);
    tags.push_back(i);
  }
  // parents counts present values, not slots, which matches rows being filled in the same order as
  // tags.
  const std::vector<int> parents = ValueMenuParents(levels);
  std::vector<QTreeWidgetItem*> rows;
  for (size_t n = 0; n < tags.size(); ++n) {
    // A value with a null text shows as an empty row.
    const char* text = table->texts[tags[n]] ? table->texts[tags[n]].get() : "";
    const int parent = parents[n];
    rows.push_back(add(parent >= 0 ? rows[static_cast<size_t>(parent)] : nullptr, FromCp1252(text), tags[n]));
  }
  // The two closing rows take negative tags, so they never clash with slot indexes, which start at
  // 0.
  if (type == kFieldPopup) add(nullptr, QStringLiteral("No Value"), kFormListNoValueTag);
  add(nullptr, QStringLiteral("Edit Popup List"), kFormListEditTag);
  return FormListRows::kValues;
}

QTreeWidgetItem* FormListRowOfTag(QTreeWidget& tree, int tag) {
  for (QTreeWidgetItemIterator it(&tree); *it; ++it)
    if ((*it)->data(0, kFormListTagRole).toInt() == tag) return *it;
  return nullptr;
}

}  // namespace corvalin
