// The operations of record 0 that are more than a setting: a whole layout taken in, a field defined as
// the field dialog makes it, the view table's operations, the Find text, the sort keys, the alarm and
// the merge identity. Each marks the database changed when it changes record 0 as Save writes it.
#include "database_layout.h"

#include <algorithm>
#include <cstring>

#include "corvalin_pdb.h"
#include "formulas.h"
#include "identity.h"
#include "view_table.h"
#include "internal/database_state.h"

namespace corvalin {

// Checks run in this order and the first fault found is returned. 255 stands for "none" in a sort
// key, the current view and the starting view. A disabled filter row is not checked, whatever
// field it names.
const char* LayoutFault(const DbInfoRecord& layout) {
  if (!ValidateFieldOrder(layout)) return "the field order does not hold each field exactly once";
  for (const SortKey& key : layout.sortKeys)
    if (key.field >= kFieldCount && key.field != 255) return "a sort key names no field";
  for (const FilterRow& row : layout.filterRows)
    if (row.enabled && (row.field < 0 || row.field >= kFieldCount)) return "a filter row names no field";
  if (layout.viewCount > static_cast<uint32_t>(kViewCount)) return "there are more views than a database holds";
  if (layout.currentView >= kViewCount && layout.currentView != 255) return "the current view is no view";
  if (layout.startView >= kViewCount && layout.startView != 255) return "the starting view is no view";
  return nullptr;
}

bool DatabaseLayout::ReplaceLayout(const DbInfoRecord& layout) {
  return Change([&] {
    // The check runs inside Change, so a refused layout leaves record 0 byte for byte as it was,
    // and the database stays unmarked.
    if (LayoutFault(layout)) return false;
    // The copy is skipped when the caller passes record 0 itself, which makes that call only the
    // check and the mark.
    if (&layout != &layout_) layout_ = layout;
    return true;
  });
}

bool DatabaseLayout::SetFormula(int field, const Formula& formula) {
  // StoreFormula's result is passed on: nonzero means the formula was taken. The database is
  // marked only if the stored image then differs.
  return Change([&] { return StoreFormula(formula, field, &layout_) != 0; });
}

bool DatabaseLayout::DefineField(int field, const FieldDefinition& definition) {
  return Change([&] {
    if (field < 0 || field >= kFieldCount) return false;
    if (definition.type < 0 || definition.type > kFieldExternal) return false;
    if (definition.length < 0 || definition.width < 0) return false;
    // The name must have its terminator within its room. Otherwise later readers of the name would
    // run past the field.
    if (std::memchr(definition.name, 0, sizeof definition.name) == nullptr) return false;
    layout_.fields[field] = definition;
    // Only a current view that IsViewDefined accepts gets the copy. With currentView 255,
    // views[255] is never indexed.
    if (IsViewDefined(layout_, layout_.currentView)) {
      ViewColumn& column = layout_.views[layout_.currentView].columns[field];
      column.width = definition.width;
      column.editorVisible = definition.editorVisible;
      column.exportFlag = definition.exportFlag;
    }
    return true;
  });
}

void DatabaseLayout::ResetViewFromLayout(int n) {
  Change([&] { InitViewFromDatabase(layout_, n); });
}

bool DatabaseLayout::RemoveView(int n) {
  return Change([&] { return DeleteView(layout_, n); });
}

void DatabaseLayout::SetSearchText(const char* text) {
  Change([&] {
    std::memset(layout_.searchText, 0, sizeof layout_.searchText);
    // The memset has already zeroed the whole room, so copying at most room - 1 bytes leaves a
    // terminator. For example, 40 characters keep 34 when the room is 35. A null text leaves the
    // Find text empty.
    if (text) std::memcpy(layout_.searchText, text, std::min(std::strlen(text), sizeof layout_.searchText - 1));
  });
}

template <class Edit>
void RememberedSettings::Remember(Edit edit) {
  // This is read before the edit. A database already modified stays modified, and one that was
  // unmodified is told to take the edited record 0 as held.
  const bool unchanged = owner_ && !owner_->IsModified();
  edit();
  if (unchanged) HoldRecordZeroAsItIs(owner_->State());
}

void RememberedSettings::ShowEveryRecord() {
  Remember([&] {
    for (int r = 0; r < kFilterRowCount; ++r) Unmarked().EnableFilterRow(r, 0);
  });
}

void RememberedSettings::ListDefaultView(const ViewDefinition& view, uint8_t currentView) {
  Remember([&] {
    Unmarked().SetView(0, view);
    Unmarked().SetViewCount(1);
    Unmarked().SetCurrentView(currentView);
  });
}

void DatabaseLayout::SetSortKeys(const SortKey (&keys)[kSortKeyCount]) {
  Change([&] {
    for (int k = 0; k < kSortKeyCount; ++k) layout_.sortKeys[k] = keys[k];
  });
}

void DatabaseLayout::SetNextAlarm(uint32_t time, uint32_t record, const RecordSyncHeader& header) {
  Change([&] {
    layout_.nextAlarm = time;
    layout_.alarmRecord = record;
    SetAlarmRecordKey(header, &layout_);
  });
}

void DatabaseLayout::NoteMerge(const uint8_t (&partnerId)[8], uint32_t time) {
  Change([&] {
    std::memcpy(layout_.lastMergePartnerId, partnerId, sizeof layout_.lastMergePartnerId);
    layout_.lastMergeTime = time;
  });
}

// This is not wrapped in Change, so the modified flag is left alone. Only bit 0x10 is cleared, and
// the other flag bits stay as they are.
void DatabaseLayout::ClearPasswordEncryptedMark() { layout_.syncHeader.flags &= static_cast<uint8_t>(~0x10); }

}  // namespace corvalin
