// The state behind a database handle (CorvalinPDB): what the handle's operations and the engine's layers
// below it work on, in the parts that own it. The handle owns one and gives it to the engine's own code
// through State(); a program sees only the handle's operations.
#pragma once

#include "engine_internal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "db_info.h"
#include "deleted_log.h"
#include "database_handle.h"
#include "pdb_format.h"
#include "popups.h"
#include "record_io.h"
#include "record_table.h"

namespace corvalin {

class FormPDB;
struct WindowBinding;

// Record 0's own place in the file's record list: its offset as laid out for writing, and its attributes
// and unique id as read and written (the file's bookkeeping, not a change of the database).
struct RecordZeroPlace {
  uint32_t offset = 0;
  uint8_t uniqueId[3] = {};
  uint8_t attributes = 0;
};

// The file the database is read from and written to, and what was noted of it when last read or
// written, so that a change by another program is noticed.
struct FileIdentity {
  char path[CorvalinPDB::kPathSize] = {};
  // A path given that is too long for `path` (which then stays empty), so that opening it names it.
  std::string tooLongPath;
  uint32_t time = 0;  // seconds; 0 when unreadable
  // Finer: modification time in nanoseconds and size, so that a change within the same second is
  // noticed; -1 when unknown.
  int64_t timeNs = -1;
  int64_t size = -1;
};

// Settings of the run that uses the object, never saved and kept by a refused Open or Init: row-header
// mode and its exposed layout (made on first need, rebuilt by HandleRowHeader), the SQL text form, and
// the quiet setting (which Init clears).
struct RunSettings {
  bool rowHeaderMode = false;
  std::unique_ptr<DbInfoRecord> exposedLayout;
  bool sqlTextForm = false;
  int32_t quiet = 0;
};

// What the database is bound to: the list window's filter table (or the tool builds' own), the window
// itself (borrowed), and the forms of its forms data file (owned).
struct Bindings {
  FilterTable* filterTable = nullptr;
  std::unique_ptr<FilterTable> ownFilterTable;
  const WindowBinding* window = nullptr;
  FormPDB* forms = nullptr;
};

// The unique-id map of the last Open, and the record list it is still to be made from (the entries of
// record 0, the popup records and the log, then `records` data records) with the block the list lies
// in: while the records are in the order of the file's list, Open only notes the list.
struct UniqueIdNote {
  // Makes the map from the noted list, if one is noted, and drops the note; the map stays empty when
  // memory runs out.
  void MakeMap();
  // Empties the map and drops a noted list.
  void Forget();

  UIDMap map;
  std::shared_ptr<uint8_t[]> block;
  const uint8_t* list = nullptr;
  uint32_t records = 0;
};

// What a save writes, as the database last held it (the file Open read, the file Save or SaveInto wrote,
// or what SetModified(0) takes for the file): the bytes or a digest of each part, so that the changed
// mark can be worked out from what a save would write now (saved_mark.cpp). What every save writes anew
// is left out: the header's modification date and record 0's changed attribute (0x40, which a save sets
// from the mark itself), and so is what the list window keeps for itself in record 0 without it being a
// change (the record or row it last showed, the column the last search matched in).
struct SavedNote {
  std::vector<uint8_t> header;      // the file header as a save writes it, the modification date zeroed
  std::vector<uint8_t> recordZero;  // record 0 as a save writes it, the list window's place zeroed
  // Open's note leaves record 0's bytes (`recordZero` empty) to be written when first compared, from a
  // copy of record 0 as Open read it, the list window's place zeroed (its views not decoded yet share
  // the file's bytes; ViewTable::CopyForWriting).
  std::shared_ptr<const DbInfoRecord> recordZeroLater;
  uint8_t recordZeroAttributes = 0;  // without 0x40
  uint8_t recordZeroId[3] = {};
  // Each popup record with its list entry's attributes and id: a record without items (most of them)
  // as the header it is written from, any other as a digest.
  struct PopupNote {
    bool empty = false;
    uint64_t digest = 0;
    RecordSyncHeader header;
    uint8_t attributes = 0;
    uint8_t id[3] = {};
  };
  PopupNote popups[kFieldCount];
  uint64_t deletedLog = 0;            // the log record, the same
  std::vector<uint64_t> records;      // each data record's image with its attributes and id, in order
  // Open's note leaves the records out while the table is as Open read it (`records` empty): their count
  // here, and the digests taken just before the table's first change (RecordTable::CallBeforeFirstChange),
  // or for a copy that shares the note. Until then no record can differ from the file's.
  bool recordsLater = false;
  uint32_t recordCount = 0;
};

// The changed mark. `hint` is set by every operation that may change what a save writes (no hint: the
// database holds what its file holds, nothing to work out); IsModified then compares what a save would
// write with `held`, once for each hint: a change that came back clears the hint. `held` is shared with
// a copy made without records (CopyWithoutRecords), which holds the same file. Null: nothing held (a new
// database or one made by Init), so that a hint is a change.
struct ChangedMark {
  int32_t hint = 0;
  // Set by SetModified(1): a caller's word that the database is changed, whatever a save would write,
  // until it is saved or SetModified(0) (the engine's own operations set the hint only).
  bool said = false;
  std::shared_ptr<const SavedNote> held;
  // The part found different last (saved_mark.cpp's Part, and the popup or record number): tried first
  // the next time, so that a change that stays is confirmed without comparing the rest.
  int witnessPart = 0;
  uint32_t witnessIndex = 0;
  // The bytes of the held note's `recordZeroLater`, once written, and which copy they were written from
  // (only its control block is kept: no later copy can be taken for it).
  std::weak_ptr<const DbInfoRecord> recordZeroOf;
  std::vector<uint8_t> recordZeroBytes;
};

// What OpenDatabaseObject makes its object with (CorvalinPDB(const OpeningTag&)).
struct OpeningTag {};

struct DatabaseState {
  // The file header: name, attributes, dates, type and creator, the next unique id.
  PdbHeader header;
  // Record 0, the database's layout and settings, and its place in the file.
  DbInfoRecord info;
  RecordZeroPlace infoPlace;
  // The data records.
  RecordTable records;
  DeletedRecordLog deletedLog;
  // The fields (the image after its lead byte, without slack) of each record the file read last marked
  // deleted without a sync header: deletions no log entry can name (CorvalinPDB::KeylessDeletions).
  std::vector<std::string> keylessDeletions;
  FileIdentity file;
  RunSettings settings;
  Bindings bindings;
  UniqueIdNote uidNote;
  int32_t loaded = 0;
  ChangedMark mark;
  // The hint of the changed mark, under the name the operations set it by (ChangedMark).
  int32_t& modified = mark.hint;
  uint8_t changedFields[kFieldCount] = {};  // MarkFieldChanged
  char password[CorvalinPDB::kPasswordSize] = {};  // SetPassword
  // The 100 fields' popup tables; new items take their headers from record 0, and a change through a
  // text marks the database changed.
  PopupTables popups{info, modified};
};

// The changed mark's work (saved_mark.cpp). What a save would write now, noted and held as what the
// file holds (nothing held when memory ran out), the hint cleared (Save, SaveInto, SetModified(0)); and
// whether a save would write other bytes than those held: false without a hint, true with one when
// nothing is held, else compared (a hint whose change came back is cleared).
void HoldWhatASaveWrites(DatabaseState& state);
// Open's HoldWhatASaveWrites: the records' digests are taken only when the table is about to change
// first (or for a copy), from the records as Open read them; until then they are the file's.
void HoldWhatOpenRead(DatabaseState& state);
// The note held, with its records' digests taken when Open left them for later (for a copy that shares
// it: the copy's records are not the table the note waits on). Null when nothing is held or memory ran out.
std::shared_ptr<const SavedNote> HeldNoteWithRecords(const DatabaseState& state);
bool SaveWouldWriteOtherBytes(DatabaseState& state);
// Record 0 as it is now taken into what is held (nothing when nothing is held): what a window keeps in
// record 0 for itself while the database holds what its file holds, or a layout read from the file.
void HoldRecordZeroAsItIs(DatabaseState& state);

}  // namespace corvalin
