// The cache of open databases: up to 20 database objects shared by file, reread when idle and stale,
// the idle one released longest ago evicted for a new file.
#include "db_cache.h"

#include <cstring>

#include "corvalin_pdb.h"
#include "dates.h"
#include "file_system.h"
#include "database_messages.h"

namespace corvalin {

int SameDatabaseFile(const char* a, const char* b) {
  if (!a || !b) return 0;
  FileSystem& files = EngineFiles();
  FileInfo first, second;
  if (files.Stat(a, &first) == 0 && files.Stat(b, &second) == 0)
    return first.device == second.device && first.fileNumber == second.fileNumber ? 1 : 0;
  return std::strcmp(a, b) == 0 ? 1 : 0;
}

DBCache::DBCache() = default;

DBCache::~DBCache() { CloseAll(); }

void DBCache::CloseAll() {
  for (Entry& e : entries_) {
    if (e.database) e.database->Clear();
    e.database.reset();
    e.useCount = 0;
    e.lastUse = 0;
  }
}

int DBCache::TakeEntry() {
  for (int k = 0; k < kEntries; ++k)
    if (!entries_[k].database) return k;
  int chosen = -1;
  for (int k = 0; k < kEntries; ++k) {
    const Entry& e = entries_[k];
    if (e.useCount == 0 && (chosen < 0 || e.lastUse < entries_[chosen].lastUse)) chosen = k;
  }
  if (chosen >= 0) {
    Entry& e = entries_[chosen];
    e.database->Clear();  // dropped without saving: the last user saved what it wanted kept
    e.database.reset();
    e.lastUse = 0;
  }
  return chosen;
}

CorvalinPDB* DBCache::Open(const char* path, std::string* refusal) {
  if (refusal) refusal->clear();
  if (!path || !*path) return nullptr;
  for (Entry& e : entries_) {
    if (!e.database || !SameDatabaseFile(e.database->GetFilePath(), path)) continue;
    e.lastUse = SecondsSince1904();
    CorvalinPDB* db = e.database.get();
    // An idle object is served only when it still is the file: not changed on disk, no changes the
    // last user declined to save, and not left empty by a failed read.
    if (e.useCount == 0 && (db->FileChangedOnDisk() || db->IsModified() || !db->IsLoaded())) {
      const DatabaseResult read = refusal ? db->Open(0) : OpenPath(*db, db->GetFilePath(), 0);
      if (!read.ok) {
        if (refusal) *refusal = read.message;
        return nullptr;
      }
    }
    e.useCount += 1;
    return db;
  }

  const int k = TakeEntry();
  if (k < 0) return nullptr;
  OpenedDatabase opened = OpenDatabaseObject(path, 0);
  // Without a place for the refusal it is shown.
  if (!refusal && opened.db) ShowOpenRefusal(opened.result);
  std::unique_ptr<CorvalinPDB> made = std::move(opened.db);
  if (!made) return nullptr;
  Entry& e = entries_[k];
  e.database = std::move(made);
  e.useCount = 0;
  if (!opened.result.ok) {
    if (refusal) *refusal = opened.result.message;
    return nullptr;  // stays idle; a later request reads it again
  }
  e.lastUse = SecondsSince1904();
  e.useCount = 1;
  return e.database.get();
}

int DBCache::Release(const CorvalinPDB* database) {
  if (!database) return 0;
  for (Entry& e : entries_) {
    if (e.database.get() != database) continue;
    if (e.useCount > 0) e.useCount -= 1;
    e.lastUse = SecondsSince1904();
    return 1;
  }
  return 0;
}

int DBCache::UseCount(const CorvalinPDB* database) const {
  if (!database) return 0;
  for (const Entry& e : entries_)
    if (e.database.get() == database) return e.useCount;
  return 0;
}

CorvalinPDB* DBCache::NewDatabase() {
  std::unique_ptr<CorvalinPDB> made = NewDatabaseObject();
  if (!made) return nullptr;
  const int k = TakeEntry();
  if (k < 0) return nullptr;
  Entry& e = entries_[k];
  e.database = std::move(made);
  e.useCount = 1;
  e.lastUse = SecondsSince1904();
  return e.database.get();
}

}  // namespace corvalin
