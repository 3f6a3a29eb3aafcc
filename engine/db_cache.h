// The cache of open databases: every database the desktop manager opens comes from here, shared by all
// users of the same file, reread when nobody is using it and it changed on disk, and dropped (the one
// released longest ago) when room is needed. The cache owns the objects; callers borrow them with Open
// or NewDatabase and give each one back with exactly one Release.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "database_handle.h"

namespace corvalin {

class DBCache {
 public:
  static constexpr int kEntries = 20;

  struct Entry {
    std::unique_ptr<CorvalinPDB> database;  // null when the entry is free
    int32_t useCount = 0;                   // users holding it now
    uint32_t lastUse = 0;                   // seconds since 1904 when last handed out or released
  };

  DBCache() = default;
  ~DBCache();
  DBCache(const DBCache&) = delete;
  DBCache& operator=(const DBCache&) = delete;

  // Clears and destroys every cached database, unsaved changes included; every entry becomes free.
  void CloseAll();
  // The database of the file at `path`, shared or opened. An idle entry (use count 0) is read again
  // when its file changed on disk, when it still holds changes nobody saved, or when its last read
  // failed. Null when the file cannot be opened (the open error is shown) or every entry is in use.
  // Paths are compared by file identity, so two names of one file share one object.
  // With `refusal`, a refused read is not shown: its message goes there (empty when nothing was read,
  // as when every entry is in use), for the caller to tell the user in its own words.
  CorvalinPDB* Open(const char* path, std::string* refusal = nullptr);
  // Gives a database back: its use count goes down by one (not below 0) and its last use becomes
  // now. 1 when the database is cached, 0 otherwise (nothing changes).
  int Release(const CorvalinPDB* database);
  // The use count of the entry holding the database, 0 when it is not cached.
  int UseCount(const CorvalinPDB* database) const;
  // A new, empty database in the cache with use count 1; null when every entry is in use.
  CorvalinPDB* NewDatabase();

  const Entry& EntryAt(int k) const { return entries_[k]; }

 private:
  // The first free entry, else the idle entry released longest ago (emptied); -1 when none.
  int TakeEntry();

  Entry entries_[kEntries];
};

// 1 when two paths name the same file (same device and file number); paths of files that do not exist
// are compared as texts.
int SameDatabaseFile(const char* a, const char* b);

}  // namespace corvalin
