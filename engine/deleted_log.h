// The deleted-record log, record 101 of a database file: one 16-byte entry (DeletedEntry) for each
// deleted record that had a sync header, newest first, so that another copy of the database (the
// handheld's, a merge partner) learns which records went. Past kMaxDeletedEntries entries the oldest
// goes; a log read from a file that holds more keeps its length. With the entries the object keeps what
// the record itself carries: its sync header, list attributes and unique id, and its place in the file
// being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdb_format.h"
#include "record_io.h"

namespace corvalin {

constexpr uint32_t kMaxDeletedEntries = 4087;
constexpr uint32_t kDeletedLogFixedSize = 28;  // header byte, sync header, count, three zero bytes

class DeletedRecordLog {
 public:
  // The entries held, and entry k (0 the newest, below Count()).
  uint32_t Count() const { return static_cast<uint32_t>(entries_.size() / kDeletedEntrySize); }
  const uint8_t* EntryBytes(uint32_t k) const {
    return entries_.data() + static_cast<size_t>(k) * kDeletedEntrySize;
  }
  // True once an entry was logged or the record read since the last Reset.
  bool Present() const { return present_; }
  // The record's size in the file: a damaged log read and not changed since is written back as it was.
  uint32_t RecordSize() const {
    return damaged_.empty() ? kDeletedLogFixedSize + kDeletedEntrySize * Count() : static_cast<uint32_t>(damaged_.size());
  }
  // Why the log last read is damaged, as words after a file's name; "" when it was sound (or nothing was
  // read). A damaged log is read as empty, or as the entries it really holds when only its count is too
  // large, and its bytes are kept: Write puts them back as they were, so that a save or a copy never
  // replaces deletions it could not read with an empty log. Any change to the log (a deletion logged or
  // taken back) makes it a new log of the entries held.
  const std::string& DamageCause() const { return damage_; }
  // Where the record lies in the file being laid out (ComputeLayout), its list attributes and unique id.
  uint32_t FileOffset() const { return offset_; }
  void SetFileOffset(uint32_t offset) { offset_ = offset; }
  uint8_t Attributes() const { return attributes_; }
  const uint8_t* UniqueId() const { return uniqueId_; }

  // The entry of a record whose sync header is h.
  static void EntryOf(const RecordSyncHeader& h, uint8_t out[kDeletedEntrySize]);
  // Puts the entry of a record with sync header h at the front.
  void Add(const RecordSyncHeader& h);
  // Puts the entries of one deletion pass at the front, as deleting them one at a time would have (the
  // last logged newest). The pass kept its `logged` entries in a ring of ringSize entries, entry k at
  // k % ringSize: only the newest ringSize of them are there, and no more can stay in the log.
  void AddPass(const uint8_t* ring, size_t ringSize, size_t logged);
  // 1 with the entry of the record with the key (decoded into *out when given), else 0.
  int Find(const RecordKey& key, DeletedEntry* out) const;
  // 1 when the record's entry was there and is gone, else 0.
  int Remove(const RecordKey& key);
  // Drops every entry; the record's header, place and marks stay.
  void FreeEntries();
  // As in a new database: no entries, never logged, a default header, no place, attributes or id.
  void Reset();
  // Reads the next record as the log: 1, or 0 when it is damaged (it does not start with a 22-byte sync
  // header and its count, or its count claims more entries than it holds: see DamageCause). Only the
  // entries the record really holds are taken.
  int Read(RecordIO& io);
  // Puts and flushes the record; 1 when it was written.
  int Write(RecordIO& io) const;

 private:
  // A change to the log: a damaged one read is replaced by the entries held.
  void Changed() {
    damaged_.clear();
    damaged_.shrink_to_fit();
  }
  std::vector<uint8_t> entries_;  // kDeletedEntrySize bytes each, newest first
  std::vector<uint8_t> damaged_;  // the bytes of a damaged log as read, while unchanged
  std::string damage_;
  bool present_ = false;
  RecordSyncHeader header_;
  uint32_t offset_ = 0;
  uint8_t attributes_ = 0;
  uint8_t uniqueId_[3] = {};
};

}  // namespace corvalin
