// Records of other databases: the provider through which every other database file is borrowed and given
// back (the desktop's database cache, the handheld's slots, a plain open in the tools), the lookups of
// Relationship values, the DB Popup groups, the database behind a Link field with the cascade that
// deletes linked records, and copying a record into another database of the same layout.
//
// Relationship matching itself (LookupLinkedValue, MatchRelationship) is declared in relationships.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db_info.h"
#include "field_values.h"

namespace corvalin {

class CorvalinPDB;
class DBCache;
struct LinkFilter;

// Borrows the database of another file for one operation and takes it back. Every successful Borrow is
// matched by one GiveBack; a borrowed object may be shared with other users of the same file.
class DatabaseProvider {
 public:
  virtual ~DatabaseProvider() = default;
  // The database of the file at `path`; null when it cannot be opened.
  virtual CorvalinPDB* Borrow(const char* path) = 0;
  // Gives a borrowed database back; a database changed by the borrower is saved when nobody else uses it.
  virtual void GiveBack(CorvalinPDB* db) = 0;
  // The file of the database named `name` beside the file at `referencePath`: 1 with the path in out,
  // 0 when there is none. The default is FindDatabaseFile.
  virtual int Locate(const char* name, const char* referencePath, char* out, size_t outSize);
};

// The desktop: databases come from the program's DBCache and go back to it.
class DBCacheProvider : public DatabaseProvider {
 public:
  explicit DBCacheProvider(DBCache& cache) : cache_(cache) {}
  CorvalinPDB* Borrow(const char* path) override;
  // Saves a modified database when this borrower is its last user, then releases it.
  void GiveBack(CorvalinPDB* db) override;

 private:
  DBCache& cache_;
};

// The tools: each file is opened once and shared by nested borrowers; the last GiveBack saves a modified
// database. Up to four unchanged databases stay open between operations and are read again when their
// file changed. A caller that already holds a database of its own shares it with Share, so that
// borrowers of that file work on the caller's object (which the provider never saves or frees).
class FileDatabaseProvider : public DatabaseProvider {
 public:
  FileDatabaseProvider() = default;
  ~FileDatabaseProvider() override;
  FileDatabaseProvider(const FileDatabaseProvider&) = delete;
  FileDatabaseProvider& operator=(const FileDatabaseProvider&) = delete;

  CorvalinPDB* Borrow(const char* path) override;
  void GiveBack(CorvalinPDB* db) override;
  void Share(CorvalinPDB* db);
  void Unshare(CorvalinPDB* db);
  // Frees the databases that nobody borrows.
  void CloseIdle();

 private:
  struct Held {
    CorvalinPDB* db = nullptr;
    int users = 0;
    bool owned = true;
  };
  Held* Find(const char* path);
  std::vector<Held> held_;
};

// The provider the engine uses, set at start-up like the context (engine_context.h); null restores the
// default: a FileDatabaseProvider of the calling thread's own.
void SetDatabaseProvider(DatabaseProvider* provider);
DatabaseProvider& CurrentDatabaseProvider();

// Looks through the database of the file at `path` (forwards, or backwards with fromLast) for the first
// record whose field matchField matches the key (MatchRelationship; keySize bytes readable at key) and
// writes the display text of its field shownField. 1 found; 0 none matches (empty text); -1 the file
// cannot be opened or its access level refuses opening (empty text).
int LookupInDatabase(const char* path, int shownField, char* out, size_t size, int matchField,
                     const uint8_t* key, size_t keySize, int fromLast);

// DB Popup groups, in the lookup work area `picks` (the list windows' PendingPick, field_values.h).
// Entries 1-9 get the other DB Popup fields (field order 0-99) of field j's group: field number, slot
// size, the field of the other database it takes its value from, empty text; the entries left over are
// cleared (field -1). A field without a group clears entries 1-9. Entry 0 belongs to field j and is
// set by the caller.
void CollectDbPopupGroup(PendingPick& picks, int field, const CorvalinPDB& db);
void BuildDbPopupGroup(PendingPick& picks, int field, const CorvalinPDB& layout);  // the same operation
// Fills the text of every entry 0-9 that names a field with the display text of its source field in
// record n of the other database.
void FillDbPopupGroup(PendingPick& picks, uint32_t record, const CorvalinPDB& other);

// 1 when all 100 field types are equal.
int SameFieldTypes(const DbInfoRecord& a, const DbInfoRecord& b);
int SameFieldTypes(const CorvalinPDB& a, const CorvalinPDB& b);

// A value that a copy of a record did not carry as it was: the target field's form of it is another value
// ("2.6789" became "2.68" in a Float of fewer decimals, a text cut) or the target refused it (its field
// left empty in the copy). `record` is the source record, `sentence` names the value and the field
// (Windows-1252, CopyStoredValue's).
struct CopiedValueNote {
  uint32_t record = 0;
  int field = -1;
  std::string sentence;
};

// Copies stored record i of the source into the target, laid out by the target's layout: the value of a
// field that defines its value alike in both layouts (SameValueDefinition, given_values.h: the same type,
// a Float's decimals) arrives whole, byte for byte as stored (a Text longer than the target's length, a
// long Note, a Float text another program left); the value of any other field is carried by
// CopyStoredValue: read as the value it is by the source field and stored in the target field's form (a
// field whose type is outside that rule is read by the target's type). Unless noNewHeader, the copy gets a
// header made by the target when the target keeps record headers. 1 when the record was appended whole
// and every carried value is the value it was; 0 when record i does not exist, the target refuses adding
// records (CheckAccessLevel of "Add Records", with its messages), the append failed (the record with its
// values whole would be longer than 65,535 bytes in the target), a value did not arrive whole, or a
// carried value changed or was refused (the copy is then in the target, that field as its form or empty).
// A caller that moves records deletes the source record only after a 1. `notes` (may be null) gets what
// changed or was refused.
int CopyRecordToDatabase(uint32_t record, CorvalinPDB* source, CorvalinPDB* target, int noNewHeader,
                         std::vector<CopiedValueNote>* notes = nullptr);

// Appends copies of the source's records `records` (record numbers, each once) to the target, in the
// given order, as CopyRecordToDatabase does but without its access check (the caller checks the target
// once for the whole list). With move, the records whose copy was appended whole (CopyRecordToDatabase's
// 1) are then deleted from the source in one pass, those for which mayDelete (asked at the first
// deletion, may be null) allows it; they are logged in ascending record order, as a deletion by filter
// logs them. A record whose copy changed or lost a value stays in the source. Source and target may be
// the same database when copying (the copies are taken before any is appended), not when moving (0).
// Returns the number of records appended whole; *deleted (may be null) gets the number deleted; `notes`
// (may be null) gets, record by record in the order copied, each value that changed or was refused.
uint32_t CopyRecordListToDatabase(CorvalinPDB* source, CorvalinPDB* target, const std::vector<uint32_t>& records,
                                  int move, int (*mayDelete)(CorvalinPDB* source, void* context), void* context,
                                  uint32_t* deleted, std::vector<CopiedValueNote>* notes = nullptr);

// The notes of a copy as a message: one line for each value (at most `lines`, then how many more), and
// whether the records that hold them stayed in the source. Empty when there is none.
std::string CopiedValueNotesText(const std::vector<CopiedValueNote>& notes, bool moved, size_t lines = 10);

// Sets `filter` to select the records linked to record i of db by its Link field j: link number, the
// field's other-database field, i and record i's key. 0 (filter unchanged) when there is no record i.
int LinkFilterOfRecord(int field, const CorvalinPDB* db, uint32_t record, LinkFilter* filter);

// The database named by Link field j of db, borrowed for `operation` (a SecurityOperation whose access
// level it must grant), with `filter` set to select the records linked to record i: link number, the
// field's other-database field, i and record i's key. Null after "Linked Database is not present in this
// folder!" or "Unable to open Linked Database in this user's folder!" (caption "ERROR"), or a refused
// access check. The result goes back with GiveBackDatabase.
CorvalinPDB* OpenLinkedDatabaseInFolder(int field, CorvalinPDB* db, uint32_t record, int operation,
                                        LinkFilter* filter);
void GiveBackDatabase(CorvalinPDB* db);

// Deletes the records that the Link fields of record i point to (in field order), and theirs in turn.
// A record that is being deleted further up the chain is never deleted or entered again, so a cycle of
// links ends. Returns where record i stands afterwards (records of db before it may have been deleted
// through a link back into db); -1 when i is not a record of db.
int32_t DeleteLinkedRecordsCascade(uint32_t record, CorvalinPDB* db);

}  // namespace corvalin
