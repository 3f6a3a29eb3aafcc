// Operations of CorvalinPDB that change record 0 (the layout and settings of the database) as a whole or
// in parts that the engine's tools and the programs change together. Each change marks the database
// changed itself, so that no caller has to remember to (corvalin_pdb.h names the few that do not).
#include <algorithm>
#include <cstring>
#include <memory>

#include "corvalin_pdb.h"
#include "engine_context.h"
#include "identity.h"
#include "view_table.h"

namespace corvalin {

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

bool CorvalinPDB::ReplaceLayout(const DbInfoRecord& layout) {
  if (LayoutFault(layout)) return false;
  if (&layout != &info) info = layout;
  modified = 1;
  return true;
}

bool CorvalinPDB::DefineField(int field, const FieldDefinition& definition) {
  if (field < 0 || field >= kFieldCount) return false;
  if (definition.type < 0 || definition.type > kFieldExternal) return false;
  if (definition.length < 0 || definition.width < 0) return false;
  if (std::memchr(definition.name, 0, sizeof definition.name) == nullptr) return false;
  info.fields[field] = definition;
  if (IsViewDefined(info, info.currentView)) {
    ViewColumn& column = info.views[info.currentView].columns[field];
    column.width = definition.width;
    column.editorVisible = definition.editorVisible;
    column.exportFlag = definition.exportFlag;
  }
  modified = 1;
  return true;
}

int CorvalinPDB::ReadLayoutFromFile(const char* path) {
  std::unique_ptr<DbInfoRecord> read;
  if (!GuardMemory(false, [&] {
        read = std::make_unique<DbInfoRecord>(info);
        return true;
      }))
    return 0;
  if (!path || ReadDbInfoFromFile(read.get(), path) != 1) return 0;
  info = *read;
  return 1;
}

void CorvalinPDB::ResetViewFromLayout(int n) {
  InitViewFromDatabase(info, n);
  modified = 1;
}

bool CorvalinPDB::RemoveView(int n) {
  if (!DeleteView(info, n)) return false;
  modified = 1;
  return true;
}

void CorvalinPDB::SetSearchText(const char* text) {
  std::memset(info.searchText, 0, sizeof info.searchText);
  if (text) std::memcpy(info.searchText, text, std::min(std::strlen(text), sizeof info.searchText - 1));
  modified = 1;
}

void CorvalinPDB::SetSortKeys(const SortKey (&keys)[kSortKeyCount]) {
  for (int k = 0; k < kSortKeyCount; ++k) info.sortKeys[k] = keys[k];
  modified = 1;
}

void CorvalinPDB::NewRecordSyncHeader(RecordSyncHeader* header) { InitRecordSyncHeader(header, &info); }

void CorvalinPDB::NewPopupItemHeader(PopupItem* item) { InitPopupItemHeader(item, &info); }

void CorvalinPDB::SetNextAlarm(uint32_t time, uint32_t record, const RecordSyncHeader& header) {
  info.nextAlarm = time;
  info.alarmRecord = record;
  SetAlarmRecordKey(header, &info);
  modified = 1;
}

void CorvalinPDB::SetPasswordCheck(const uint8_t* check, size_t size, uint8_t sum) {
  info.passwordCheckSum = sum;
  std::memcpy(info.passwordCheck, check, size < sizeof info.passwordCheck ? size : sizeof info.passwordCheck);
  info.passwordCheckPresent = 1;
}

void CorvalinPDB::NoteMerge(const uint8_t (&partnerId)[8], uint32_t time) {
  std::memcpy(info.lastMergePartnerId, partnerId, sizeof info.lastMergePartnerId);
  info.lastMergeTime = time;
  modified = 1;
}

void CorvalinPDB::SetRecordZeroEntry(uint8_t attributes, const uint8_t (&uniqueId)[3]) {
  infoAttributes = attributes;
  std::memcpy(infoUniqueId, uniqueId, sizeof infoUniqueId);
}

}  // namespace corvalin
