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
  // A reading: while the database holds what its file holds, the layout read is held too.
  const bool unchanged = !IsModified();
  state_->info = *read;
  if (unchanged) HoldRecordZeroAsItIs(*state_);
  return 1;
}

// The serial handed out is used up in record 0, which a save writes.
void CorvalinPDB::NewRecordSyncHeader(RecordSyncHeader* header) {
  InitRecordSyncHeader(header, &state_->info);
  state_->modified = 1;
}

void CorvalinPDB::NewPopupItemHeader(PopupItem* item) {
  InitPopupItemHeader(item, &state_->info);
  state_->modified = 1;
}

}  // namespace corvalin
