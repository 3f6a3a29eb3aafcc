// "syncdb.dat": for every database synchronised, the modification times its desktop file and its
// handheld file had after the last synchronisation, so that a database neither side changed since can
// be passed over. A row is (kind, device key, file key, time); keys compare without letter case.
//
// Texts are UTF-8 in memory and Windows-1252 in the file; lines end in CR LF and the reader takes rows
// of at most kSyncDbLineLimit characters. A key holding a double quote or a line break, or a row too
// long to read back, is never stored: its database is then not passed over, which costs time, not data.
// Used on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvalin {

inline constexpr const char* kSyncDbFileName = "syncdb.dat";
inline constexpr const char* kSyncDbSignature = "corvalin_syncdb_2_0";
// The longest row the reader takes, line end not counted.
inline constexpr size_t kSyncDbLineLimit = 519;

enum SyncDbKind { kPalmRow = 0, kPocketPCRow = 1, kDesktopRow = 2 };

// 3,600 while daylight saving time is in force now (the engine's clock), else 0.
int DaylightSavingOffset();

// What a file was exactly when its row was stored: its modification time in nanoseconds since 1970, its
// size and, where the side can tell it, its identity (file system and file number; 0 and 0 when not).
// A row carries them after its time as ", <nanoseconds>, <size>, <device>:<file number>"; a reader that
// takes the time alone stops before them.
struct SyncFileFacts {
  int64_t nanoseconds = 0;
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t fileNumber = 0;
  bool operator==(const SyncFileFacts& o) const {
    return nanoseconds == o.nanoseconds && size == o.size && device == o.device && fileNumber == o.fileNumber;
  }
  // The whole seconds of the time (rounded down), as the row's time holds them.
  int32_t Seconds() const;
};

class SyncDbEntry {
 public:
  SyncDbEntry() = default;
  SyncDbEntry(int kind, std::string deviceKey, std::string fileKey, int32_t time)
      : kind(kind), deviceKey(std::move(deviceKey)), fileKey(std::move(fileKey)), time(time) {}
  virtual ~SyncDbEntry() = default;

  // "Palm", "PocketPC" or "Desktop" ("" for another kind).
  const char* KindName() const;
  // The time as another side sees it: mode 0 adds the daylight-saving offset to Pocket PC and desktop
  // times, mode 1 takes it from Palm times, mode 2 (and any other) gives the stored time.
  int64_t AdjustedTime(int mode) const;
  // The row's line in the file (no line end).
  std::string Line() const;
  // Whether the row can be written and read back as it is.
  bool Storable() const;

  int kind = kDesktopRow;
  std::string deviceKey;
  std::string fileKey;
  int32_t time = 0;  // seconds since 1 January 1970
  // The exact facts, when the row was stored with them.
  bool hasFacts = false;
  SyncFileFacts facts;
};

class SyncDbList {
 public:
  SyncDbList() = default;
  SyncDbList(const SyncDbList&) = delete;
  SyncDbList& operator=(const SyncDbList&) = delete;
  virtual ~SyncDbList() = default;

  // Reads "syncdb.dat" of the install folder. False (list untouched) when the install folder is
  // unknown; else the list is emptied first, and false when the file cannot be read (empty list) or a
  // row is malformed (the rows before it stay). A first line other than the signature gives an empty
  // list and true.
  bool Load();
  // Writes the signature and every storable row through a temporary file renamed over the old one;
  // false when the install folder is unknown or the file cannot be written (the old one is kept).
  bool Save();
  bool LoadFile(const std::string& path);
  bool SaveFile(const std::string& path);
  void Clear() {
    rows_.clear();
    index_.clear();
    nextOfHash_.clear();
    indexed_ = 0;
  }
  // Why the last Load or Save failed.
  const std::string& LastError() const { return lastError_; }

  int Count() const { return static_cast<int>(rows_.size()); }
  // Row i, owned by the list; null when out of range. Its keys stay as they are (a lookup index holds
  // them); its time may be changed.
  SyncDbEntry* Get(int i) const;
  // The first row of the kind whose keys equal these without letter case; null when none. Found
  // through an index, not by reading every row.
  SyncDbEntry* Find(int kind, const std::string& deviceKey, const std::string& fileKey) const;
  // Stores the time in the row found, else appends a row. False (nothing stored) when the row could not
  // be written and read back (a key with a double quote or a line break, a line too long).
  bool Set(int kind, const std::string& deviceKey, const std::string& fileKey, int32_t time);
  // Stores the facts (and their whole seconds as the time) in the row found, else appends a row. False as
  // for Set.
  bool SetFacts(int kind, const std::string& deviceKey, const std::string& fileKey, const SyncFileFacts& facts);
  // False only when the row exists with exactly this stored time.
  bool HasChanged(int kind, const std::string& deviceKey, const std::string& fileKey, int32_t time) const;
  // False only when the row exists with exactly these facts (a row stored with a time alone has changed:
  // a whole second cannot tell two writes within it apart).
  bool HasChangedFacts(int kind, const std::string& deviceKey, const std::string& fileKey,
                       const SyncFileFacts& facts) const;
  // The adjusted time of the row found, 0 when there is none.
  int64_t TimeOf(int kind, const std::string& deviceKey, const std::string& fileKey, int mode) const;

 private:
  // Brings the index up to the rows appended since it was last used.
  void IndexNewRows() const;

  std::vector<std::unique_ptr<SyncDbEntry>> rows_;
  std::string lastError_;
  // The rows of a hash of (kind, keys) that rows equal without letter case share, chained in row order:
  // the index gives the first and last row of each hash, nextOfHash_ the row after each row of its
  // hash (kNoRow after the last). The first `indexed_` rows are chained.
  static constexpr uint32_t kNoRow = UINT32_MAX;
  struct Chain {
    uint32_t first, last;
  };
  mutable std::unordered_map<uint64_t, Chain> index_;
  mutable std::vector<uint32_t> nextOfHash_;
  mutable size_t indexed_ = 0;
};

}  // namespace corvalin
