// Stored views in a layout: what a list shows of a field, whether a view would change the sort or the
// filter, and taking a view's sort keys, filter rows, field order and column settings into the layout
// (the database redoes what the change needs in CorvalinPDB::ApplyView); and the handheld program's
// lookup of a database file by its database name.
#include "views.h"

#include <cstring>

#include "db_info.h"
#include "file_utils.h"
#include "sort.h"

namespace corvalin {

namespace {

bool ValidView(const DbInfoRecord& info, int n) {
  return n >= 0 && n < kViewCount && static_cast<uint32_t>(n) < info.viewCount;
}

bool SortKeyDiffers(const SortKey& a, const SortKey& b) {
  return a.field != b.field || a.direction != b.direction;
}

bool FilterRowDiffers(const FilterRow& a, const FilterRow& b) {
  return a.enabled != b.enabled || a.field != b.field || std::memcmp(a.text1, b.text1, sizeof a.text1) != 0 ||
         std::memcmp(a.text2, b.text2, sizeof a.text2) != 0 || a.low != b.low || a.high != b.high ||
         a.flags != b.flags || a.group != b.group;
}

// Copies every part of `from` that differs into `to`; true when something differed.
bool CopyFilterRow(const FilterRow& from, FilterRow* to) {
  bool changed = false;
  if (to->enabled != from.enabled) to->enabled = from.enabled, changed = true;
  if (to->field != from.field) to->field = from.field, changed = true;
  if (std::memcmp(to->text1, from.text1, sizeof to->text1) != 0) {
    std::memcpy(to->text1, from.text1, sizeof to->text1);
    changed = true;
  }
  if (std::memcmp(to->text2, from.text2, sizeof to->text2) != 0) {
    std::memcpy(to->text2, from.text2, sizeof to->text2);
    changed = true;
  }
  if (to->low != from.low) to->low = from.low, changed = true;
  if (to->high != from.high) to->high = from.high, changed = true;
  if (to->flags != from.flags) to->flags = from.flags, changed = true;
  if (to->group != from.group) to->group = from.group, changed = true;
  return changed;
}

}  // namespace

int FieldListWidth(int field, const DbInfoRecord& layout) {
  if (field < 0 || field >= kFieldCount) return 0;
  const FieldDefinition& f = layout.fields[field];
  return IsSortableFieldType(f.type) ? f.width : 0;
}

int HasSortKeys(const DbInfoRecord& layout) {
  return (layout.sortKeys[0].field < 255 || layout.sortKeys[1].field < 255) ? 1 : 0;
}

int ViewChangesSort(const DbInfoRecord& layout, int n) {
  if (!ValidView(layout, n)) return 0;
  const ViewDefinition& v = layout.views[n];
  for (int k = 0; k < kSortKeyCount; ++k)
    if (SortKeyDiffers(v.sortKeys[k], layout.sortKeys[k])) return 1;
  return 0;
}

int ViewChangesFilter(const DbInfoRecord& layout, int n) {
  if (!ValidView(layout, n)) return 0;
  const ViewDefinition& v = layout.views[n];
  for (int r = 0; r < kFilterRowCount; ++r)
    if (FilterRowDiffers(v.filterRows[r], layout.filterRows[r])) return 1;
  return 0;
}

ViewLayoutChange TakeViewIntoLayout(DbInfoRecord& info, int n) {
  ViewLayoutChange change;
  if (!ValidView(info, n)) return change;
  change.valid = true;
  const ViewDefinition& view = info.views[n];
  if (view.viewAction != 0) return change;
  change.taken = true;

  for (int k = 0; k < kSortKeyCount; ++k) {
    if (SortKeyDiffers(view.sortKeys[k], info.sortKeys[k])) {
      info.sortKeys[k] = view.sortKeys[k];
      change.sortChanged = true;
    }
  }
  for (int r = 0; r < kFilterRowCount; ++r)
    if (CopyFilterRow(view.filterRows[r], &info.filterRows[r])) change.filterChanged = true;

  // A damaged view order (a number twice or out of range) would break every walk in field order: the
  // current order stays then.
  if (ValidateFieldOrder(view.fieldOrder))
    std::memcpy(info.fieldOrder, view.fieldOrder, sizeof info.fieldOrder);
  for (int j = 0; j < kFieldCount; ++j) {
    info.fields[j].width = view.columns[j].width;
    info.fields[j].exportFlag = view.columns[j].exportFlag;
    info.fields[j].editorVisible = view.columns[j].editorVisible;
  }
  return change;
}

// ---- Finding a database by name (handheld) ----

int FindDeviceDatabaseFile(const char* name, const char* referencePath, char* out, size_t outSize) {
  return FindDatabaseFile(name, referencePath, out, outSize, DatabaseLookup::Device);
}

}  // namespace corvalin
