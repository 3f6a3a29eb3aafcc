/*
 * Edits the view table of a DbInfoRecord in place, and never touches a record or the file itself.
 * Views are addressed by slot number; a slot counts as listed only when it is below both
 * kViewCount and info.viewCount. The current view and the start view are slot numbers too, so
 * every move of a view must update them.
 */
#include "view_table.h"

#include <cstring>
#include <utility>

namespace corvalin {

namespace {

bool Listed(const DbInfoRecord& info, int n) {
  // Both bounds are needed: viewCount comes from the file and may exceed the table's size.
  return n >= 0 && n < kViewCount && static_cast<uint32_t>(n) < info.viewCount;
}

}  // namespace

void InitViewFromDatabase(DbInfoRecord& info, int n) {
  // Only the table bound is checked, so an unlisted slot can be filled ahead of raising viewCount.
  if (n < 0 || n >= kViewCount) return;
  ViewDefinition& view = info.views[n];
  for (int i = 0; i < kFieldCount; ++i) {
    view.fieldOrder[i] = info.fieldOrder[i];
    view.columns[i].width = info.fields[i].width;
    view.columns[i].exportFlag = info.fields[i].exportFlag;
    view.columns[i].editorVisible = info.fields[i].editorVisible;
  }
  for (int r = 0; r < kFilterRowCount; ++r) view.filterRows[r] = info.filterRows[r];
  view.viewFilterWord = info.filterWord;
  for (int k = 0; k < kSortKeyCount; ++k) view.sortKeys[k] = info.sortKeys[k];
  view.viewWord = 0;
}

bool DeleteView(DbInfoRecord& info, int s) {
  if (!Listed(info, s)) return false;
  // Moves every later slot down one; the last slot keeps its old contents except its name.
  for (int v = s; v + 1 < kViewCount; ++v) info.views[v] = info.views[v + 1];
  std::memset(info.views[kViewCount - 1].name, 0, sizeof info.views[kViewCount - 1].name);
  info.viewCount -= 1;
  auto renumber = [s](uint8_t& number) {
    // A number that is kNoView or out of range is left alone.
    if (number == kNoView || number >= kViewCount) return;
    if (number == s) number = kNoView;
    else if (number > s) number -= 1;
  };
  renumber(info.currentView);
  renumber(info.startView);
  return true;
}

bool SwapViews(DbInfoRecord& info, int a, int b) {
  if (!Listed(info, a) || !Listed(info, b)) return false;
  // Swapping a view with itself succeeds without changing anything.
  if (a == b) return true;
  std::swap(info.views[a], info.views[b]);
  auto follow = [a, b](uint8_t& number) {
    if (number == a) number = static_cast<uint8_t>(b);
    else if (number == b) number = static_cast<uint8_t>(a);
  };
  follow(info.currentView);
  follow(info.startView);
  return true;
}

ViewDefinition* LiveUpdateView(DbInfoRecord& info) {
  // The const_cast only strips the const this wrapper added, because info itself is mutable.
  return const_cast<ViewDefinition*>(LiveUpdateView(static_cast<const DbInfoRecord&>(info)));
}

const ViewDefinition* LiveUpdateView(const DbInfoRecord& info) {
  if (!Listed(info, info.currentView)) return nullptr;
  const ViewDefinition& view = info.views[info.currentView];
  return view.liveUpdate ? &view : nullptr;
}

}  // namespace corvalin
