#include "popup_chooser.h"

#include "corvalin_pdb.h"
#include "handheld_app.h"
#include "identity.h"
#include "phone_screen.h"

namespace corvalin::handheld {

namespace {

int ItemLevel(const PopupTable& t, int i) {
  const auto& item = t.items[static_cast<size_t>(i)];
  return item ? item->level : 0;
}

QString ItemText(const PopupTable& t, int i) {
  const auto& text = t.texts[static_cast<size_t>(i)];
  return text ? FromCp1252(text.get()) : QString();
}

}  // namespace

std::vector<int> ChooserLevelItems(const PopupTable& table, int parent, int depth) {
  std::vector<int> items;
  const int count = std::min(table.itemCount, kMaxPopupItems);
  for (int i = parent + 1, looked = 0; i < count && looked < kMaxPopupItems; ++i, ++looked) {
    const int level = ItemLevel(table, i);
    if (level < depth) break;
    if (level == depth) items.push_back(i);
  }
  return items;
}

int ShowPopupChooserMenu(HandheldServices& services, QWidget* owner, const CorvalinPDB& db, int field,
                         const PopupChooserOptions& options, RecordKey* key, QString* text) {
  const bool noValue = options.noValue, editList = options.editList;
  const int y = options.y;
  const PopupTable* table = db.Popups().GetPopupTable(field);
  if (!table) return kChooserDismissed;
  const int count = std::min(table->itemCount, kMaxPopupItems);
  // Parents of depths 0-4 (depth 0: -1). Deeper levels are reached too; their parents are kept as the
  // walk goes, so "<- Back" always returns to the level it came from.
  std::vector<int> parents{-1};
  // The start depth: the level of the item the key names, with its ancestors as parents.
  if (key) {
    for (int i = 0; i < count; ++i) {
      const auto& candidate = table->items[static_cast<size_t>(i)];
      if (!candidate) continue;
      RecordKey k;
      RecordKeyOfItem(*candidate, &k);
      if (RecordKeysDiffer(k, *key)) continue;
      const int level = candidate->level;
      std::vector<int> chain(static_cast<size_t>(level) + 1, -1);
      int from = i;
      bool whole = true;
      for (int d = level; d >= 1; --d) {
        int found = -1;
        for (int p = from - 1; p >= 0; --p)
          if (ItemLevel(*table, p) == d - 1) {
            found = p;
            break;
          }
        if (found < 0) {
          whole = false;
          break;
        }
        chain[static_cast<size_t>(d)] = found;
        from = found;
      }
      if (whole) parents = chain;
      break;
    }
  }
  if (text) text->clear();
  for (;;) {
    const int depth = static_cast<int>(parents.size()) - 1;
    QMenu menu(owner);
    menu.setObjectName("PopupChooser");
    if (owner) menu.setFont(owner->font());  // the phone's font, not the desktop's
    if (depth > 0) AddMenuCommand(&menu, "<- Back", kChooserBack);
    const std::vector<int> items = ChooserLevelItems(*table, parents.back(), depth);
    for (int i : items) {
      QString caption = ItemText(*table, i).left(79);
      // An ampersand is shown as it is, not taken as a shortcut mark.
      caption.replace('&', "&&");
      AddMenuCommand(&menu, caption, kChooserFirstItem + i);
    }
    if (items.empty()) {
      // A level without items: the item chosen one level up is the result.
      if (depth > 0) return kChosenItem;
      if (!editList) return kChosenItem;
    }
    if (noValue) AddMenuCommand(&menu, "No Value", kChooserNoValue);
    if (editList) AddMenuCommand(&menu, "Edit Popup List", kChooserEditList);
    const QPoint at = owner ? owner->mapToGlobal(QPoint(10, y)) : QPoint(10, y);
    const int command = services.TrackPopupMenu(owner, menu, at);
    if (command == 0) return kChooserDismissed;
    if (command == kChooserNoValue) {
      if (key) SetEmptyRecordKey(key);
      if (text) *text = "No Value";
      return kChosenNoValue;
    }
    if (command == kChooserEditList) return kChosenEditList;
    if (command == kChooserBack) {
      if (parents.size() > 1) parents.pop_back();
      continue;
    }
    const int i = command - kChooserFirstItem;
    if (i < 0 || i >= count || !table->items[static_cast<size_t>(i)]) return kChooserDismissed;
    if (key) RecordKeyOfItem(*table->items[static_cast<size_t>(i)], key);
    if (text) *text = ItemText(*table, i).left(79);
    parents.push_back(i);
  }
}

}  // namespace corvalin::handheld
