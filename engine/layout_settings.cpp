// Operations of CorvalinPDB on record 0 that stay with the database: record 0 read from a file, the
// headers of new records and popup items, the password check and record 0's own entry. The operations
// that change the layout are DatabaseLayout's (database_layout.h).
#include <algorithm>
#include <cstring>
#include <memory>

#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "engine_context.h"
#include "identity.h"
#include "view_table.h"

namespace corvalin {

int CorvalinPDB::ReadLayoutFromFile(const char* path) {
  std::unique_ptr<DbInfoRecord> read;
  if (!GuardMemory(false, [&] {
        read = std::make_unique<DbInfoRecord>(state_->info);
        return true;
      }))
    return 0;
  if (!path || ReadDbInfoFromFile(read.get(), path) != 1) return 0;
  state_->info = *read;
  return 1;
}

void CorvalinPDB::NewRecordSyncHeader(RecordSyncHeader* header) { InitRecordSyncHeader(header, &state_->info); }

void CorvalinPDB::NewPopupItemHeader(PopupItem* item) { InitPopupItemHeader(item, &state_->info); }

void CorvalinPDB::SetPasswordCheck(const uint8_t* check, size_t size, uint8_t sum) {
  state_->info.passwordCheckSum = sum;
  std::memcpy(state_->info.passwordCheck, check, size < sizeof state_->info.passwordCheck ? size : sizeof state_->info.passwordCheck);
  state_->info.passwordCheckPresent = 1;
}

void CorvalinPDB::SetRecordZeroEntry(uint8_t attributes, const uint8_t (&uniqueId)[3]) {
  state_->infoPlace.attributes = attributes;
  std::memcpy(state_->infoPlace.uniqueId, uniqueId, sizeof state_->infoPlace.uniqueId);
}

}  // namespace corvalin
