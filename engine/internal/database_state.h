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
  int32_t modified = 0;  // changes not yet saved
  uint8_t changedFields[kFieldCount] = {};  // MarkFieldChanged
  char password[CorvalinPDB::kPasswordSize] = {};  // SetPassword
  // The 100 fields' popup tables; new items take their headers from record 0, and a change through a
  // text marks the database changed.
  PopupTables popups{info, modified};
};

}  // namespace corvalin
