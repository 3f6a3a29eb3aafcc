// Synchronising one device database with its desktop copy: ConduitSession::SlowSyncDB and the data
// exchange run (sync_session.h), and the two checks on database objects that it needs.
#pragma once

#include <cstdint>
#include <string>

namespace corvalin {

class CorvalinPDB;

// True exactly when the two databases are copies of one database that can be merged record by record
// (CheckMergeCompatible gives 1).
bool SameStructure(const CorvalinPDB& a, const CorvalinPDB& b);
// Clears, as asked, the database's modified flag, the change flag of each of the 100 popup lists and the
// change flag of every data record.
void ClearChangeFlags(CorvalinPDB& db, bool database, bool popups, bool records);
// Why a desktop database file could not be written in place (`error` an errno value): its folder gone,
// the disk full (`needed` bytes and the space free), writing refused, or the system's words.
std::string DesktopSaveCause(const std::string& path, int error, uint64_t needed);
// The bytes a save of the database writes: the header, the record list (the layout's records and every
// data record), the application block, the layout record, the 100 popup records, the deleted-record log
// and the data records.
uint64_t BytesASaveWrites(const CorvalinPDB& db);

}  // namespace corvalin
