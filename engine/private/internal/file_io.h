// The file reader and writer's steps below Open and Save: record 0 and the deleted-record log read from
// and written to a record stream, record 0's own place in the file's record list, and the unique-id map of
// the last Open.
#pragma once

#include "engine_internal.h"

#include <cstdint>

#include "database_state.h"

namespace corvalin {

class FileIO {
 public:
  // Record 0 from the stream into the database (its views may stay in the stream's file block); 0 when
  // it cannot be decoded. Written back whole.
  static int ReadDbInfo(CorvalinPDB& db, RecordIO& io);
  static bool WriteDbInfo(CorvalinPDB& db, RecordIO& io);
  // The next record as record 101 (the deleted-record log): 1, or 0 (log unchanged) when it does not
  // start with 22. Written back: 1 when it was put and flushed.
  static int ReadDeletedRecords(CorvalinPDB& db, RecordIO& io);
  static int WriteDeletedRecords(CorvalinPDB& db, RecordIO& io);

  // Record 0's place in the file's record list: its attributes and unique id, as read and written (the
  // file's bookkeeping, not a change of the database).
  static uint8_t RecordZeroAttributes(const CorvalinPDB& db) { return db.State().infoPlace.attributes; }
  static const uint8_t (&RecordZeroUniqueId(const CorvalinPDB& db))[3] { return db.State().infoPlace.uniqueId; }
  static void SetRecordZeroEntry(CorvalinPDB& db, uint8_t attributes, const uint8_t (&uniqueId)[3]);

  // The pairs of unique id and record of record 0, the popup records and the data records as they stand.
  static void BuildUIDMap(const CorvalinPDB& db, UIDMap& map);
  // The unique-id map of the last Open: BuildUIDMap's pairs right after Open. While the records are in
  // the order of the file's record list, Open only notes the list, which lies in the file block, and the
  // map is made from it when it is first asked for (or before the block goes).
  static const UIDMap& UniqueIdMap(CorvalinPDB& db);

  // The time (seconds) noted of the file last read or written (0 when unreadable).
  static uint32_t SeenFileTime(const CorvalinPDB& db) { return db.State().file.time; }
};

}  // namespace corvalin
