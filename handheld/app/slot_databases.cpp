/*
 * Lends databases by path: a loaded slot database whose path matches, ignoring case, is lent as it
 * is, else the file provider lends one. GiveBack hands only non-slot databases back to that
 * provider, so slot databases stay open.
 */
#include "slot_databases.h"

#include <strings.h>

#include "corvalin_pdb.h"
#include "views.h"

namespace corvalin::handheld {

namespace {

bool SamePathIgnoringCase(const char* a, const std::string& b) { return a && strcasecmp(a, b.c_str()) == 0; }

}  // namespace

// Returns the first slot, in slot order, whose loaded database matches; -1 when none does.
int FindOpenDatabaseSlot(AppState& state, const std::string& path) {
  for (int k = 0; k < AppState::kSlots; ++k) {
    CorvalinPDB* db = state.DatabaseSlots[k];
    if (db && db->IsLoaded() && SamePathIgnoringCase(db->GetFilePath(), path)) return k;
  }
  return -1;
}

CorvalinPDB* FindOpenDatabaseByPath(AppState& state, const std::string& path) {
  const int slot = FindOpenDatabaseSlot(state, path);
  return slot < 0 ? nullptr : state.DatabaseSlots[slot];
}

CorvalinPDB* SlotDatabaseProvider::Borrow(const char* path) {
  // A null or empty path lends nothing.
  if (!path || !*path) return nullptr;
  if (CorvalinPDB* open = FindOpenDatabaseByPath(state_, path)) return open;
  return files_.Borrow(path);
}

void SlotDatabaseProvider::GiveBack(CorvalinPDB* db) {
  if (!db) return;
  for (CorvalinPDB* slot : state_.DatabaseSlots)
    if (slot == db) return;  // a slot's database stays as it is
  files_.GiveBack(db);
}

int SlotDatabaseProvider::Locate(const char* name, const char* referencePath, char* out, size_t outSize) {
  return FindDeviceDatabaseFile(name, referencePath, out, outSize);
}

}  // namespace corvalin::handheld
