// Operations of CorvalinPDB that change record 0 (the layout and settings of the database) as a whole or
// in parts that the engine's tools and the programs change together.
#include <algorithm>
#include <cstring>

#include "corvalin_pdb.h"
#include "identity.h"
#include "view_table.h"

namespace corvalin {

void CorvalinPDB::ReplaceLayout(const DbInfoRecord& layout) {
  if (&layout != &info) info = layout;
  modified = 1;
}

void CorvalinPDB::ResetViewFromLayout(int n) { InitViewFromDatabase(info, n); }

bool CorvalinPDB::RemoveView(int n) { return DeleteView(info, n); }

void CorvalinPDB::SetSearchText(const char* text) {
  std::memset(info.searchText, 0, sizeof info.searchText);
  if (text) std::memcpy(info.searchText, text, std::min(std::strlen(text), sizeof info.searchText - 1));
}

void CorvalinPDB::SetSortKeys(const SortKey (&keys)[kSortKeyCount]) {
  for (int k = 0; k < kSortKeyCount; ++k) info.sortKeys[k] = keys[k];
}

void CorvalinPDB::NewRecordSyncHeader(RecordSyncHeader* header) { InitRecordSyncHeader(header, &info); }

void CorvalinPDB::NewPopupItemHeader(PopupItem* item) { InitPopupItemHeader(item, &info); }

void CorvalinPDB::SetNextAlarm(uint32_t time, uint32_t record, const RecordSyncHeader& header) {
  info.nextAlarm = time;
  info.alarmRecord = record;
  SetAlarmRecordKey(header, &info);
}

void CorvalinPDB::SetPasswordCheck(const uint8_t* check, size_t size, uint8_t sum) {
  info.passwordCheckSum = sum;
  std::memcpy(info.passwordCheck, check, size < sizeof info.passwordCheck ? size : sizeof info.passwordCheck);
  info.passwordCheckPresent = 1;
}

void CorvalinPDB::NoteMerge(const uint8_t (&partnerId)[8], uint32_t time) {
  std::memcpy(info.lastMergePartnerId, partnerId, sizeof info.lastMergePartnerId);
  info.lastMergeTime = time;
}

void CorvalinPDB::SetRecordZeroEntry(uint8_t attributes, const uint8_t (&uniqueId)[3]) {
  infoAttributes = attributes;
  std::memcpy(infoUniqueId, uniqueId, sizeof infoUniqueId);
}

}  // namespace corvalin
