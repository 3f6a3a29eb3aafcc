// What each record of a database was when the sync last brought its two copies into step: one digest of
// the record's image per record identity, kept per (device key, desktop file) beside syncdb.dat, in the
// install folder's "syncdb_records" (one small binary file per database, named by a hash of the two keys,
// ending in a check sum of its bytes).
// The merge asks it whether a record whose modification stamp did not move (stamps count in minutes) was
// changed since on either side. A missing or damaged file knows nothing: the stamps alone decide, as they
// did before the file existed. The database files themselves are not touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;

inline constexpr const char* kSyncedRecordsFolder = "syncdb_records";

class SyncedRecords {
 public:
  // Reads the digests of the database; false (and none known) when there are none or they cannot be read.
  bool Load(const std::string& deviceKey, const std::string& desktopPath);
  // Keeps the digests of the data records of `db` (the copy both sides now hold), with `other` given only
  // of those records that `other` holds alike; false when the file cannot be written (the next sync then
  // knows nothing, as before).
  bool Save(const std::string& deviceKey, const std::string& desktopPath, const CorvalinPDB& db,
            const CorvalinPDB* other = nullptr);
  // Save in two steps, for a writer that keeps them until its files are on the disk: the file's bytes,
  // and their writing.
  static std::vector<uint8_t> Encode(const CorvalinPDB& db, const CorvalinPDB* other = nullptr);
  static bool Write(const std::string& deviceKey, const std::string& desktopPath, const std::vector<uint8_t>& bytes);
  // Whether the record differs from what it was at the last sync; false when that is not known.
  bool Changed(const RecordSyncHeader& header, const uint8_t* image, uint32_t size) const;
  // Whether both copies held a record of this image without a sync header at the last sync (such records
  // are kept by their image alone).
  bool SyncedBefore(const uint8_t* image, uint32_t size) const;
  // The key (SyncKeyHash) that the record of these fields (its image after the lead) held at the last
  // sync; false when none is known.
  bool KeyOfFields(std::string_view fields, uint64_t* keyHash) const;
  size_t Count() const { return digests_.size(); }

  static uint64_t Digest(const uint8_t* image, uint32_t size);
  // The file of the database's digests; "" when the install folder is unknown.
  static std::string FileOf(const std::string& deviceKey, const std::string& desktopPath);
  // The same in two steps, for a writer of many databases that asks for the folder once (each ask looks
  // at the install folder): the folder of the digest files ("" when the install folder is unknown), and
  // a database's file in it ("" for no folder).
  static std::string Folder();
  static std::string FileIn(const std::string& folder, const std::string& deviceKey, const std::string& desktopPath);
  // Load and Write of a file named already ("" fails); WriteFile makes the file's folder first unless
  // `folderMade` says it was made (or found) before.
  bool LoadFile(const std::string& file);
  static bool WriteFile(const std::string& file, const std::vector<uint8_t>& bytes, bool folderMade = false);

 private:
  struct Identity {
    uint64_t id = 0, rest = 0;
    bool operator==(const Identity& o) const { return id == o.id && rest == o.rest; }
    bool operator<(const Identity& o) const { return id != o.id ? id < o.id : rest < o.rest; }
  };
  // A record's digest under its identity. A database's digests are kept in one array ordered by identity
  // (a hundred records make one allocation, not a hundred), the first of an identity given twice kept.
  struct Known {
    Identity identity;
    uint64_t digest = 0;
  };
  static Identity IdentityOf(const RecordSyncHeader& header);
  // Orders `known` by identity and drops each identity's later entries.
  static void Index(std::vector<Known>& known);
  // The digest kept of `identity` in an indexed array; null when none is.
  static const uint64_t* Find(const std::vector<Known>& known, const Identity& identity);

  std::vector<Known> digests_;
};

}  // namespace corvalin
