// The deleted-record log (deleted_log.h).
#include "deleted_log.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"

namespace corvalin {

namespace {

// Two keys match on serial, the low 24 bits of the creation stamp and every id byte; the entry's
// stamp is not compared.
bool EntryMatchesKey(const uint8_t* bytes, const RecordKey& key) {
  DeletedEntry e;
  DecodeDeletedEntry(&e, bytes);
  return e.serial == key.serial && (e.created & 0xFFFFFF) == (key.created & 0xFFFFFF) &&
         std::memcmp(e.id, key.id, sizeof e.id) == 0;
}

}  // namespace

void DeletedRecordLog::EntryOf(const RecordSyncHeader& h, uint8_t out[kDeletedEntrySize]) {
  DeletedEntry e;
  std::memcpy(e.id, h.id, sizeof e.id);
  e.created = h.created;
  e.stamp = h.modified;
  e.serial = h.serial;
  EncodeDeletedEntry(e, out);
}

// The log is kept newest first. Below the limit the entry is inserted at the front; at the limit
// every entry moves one place back over the last one, so the oldest is dropped and the count stays
// the same.
void DeletedRecordLog::Add(const RecordSyncHeader& h) {
  uint8_t bytes[kDeletedEntrySize];
  EntryOf(h, bytes);
  const uint32_t n = Count();
  if (n < kMaxDeletedEntries) {
    entries_.insert(entries_.begin(), bytes, bytes + kDeletedEntrySize);
  } else {
    std::memmove(entries_.data() + kDeletedEntrySize, entries_.data(),
                 (static_cast<size_t>(n) - 1) * kDeletedEntrySize);
    std::memcpy(entries_.data(), bytes, kDeletedEntrySize);
  }
  present_ = true;
  Changed();
}

void DeletedRecordLog::AddPass(const uint8_t* ring, size_t ringSize, size_t logged) {
  if (!logged) return;
  const size_t old = Count();
  // A log already at or over the limit keeps its length. Otherwise it grows by the pass's entries,
  // up to the limit.
  const size_t kept = old >= kMaxDeletedEntries ? old : std::min<size_t>(kMaxDeletedEntries, old + logged);
  const size_t fromPass = std::min(logged, kept);
  std::vector<uint8_t> log(kept * kDeletedEntrySize);
  for (size_t k = 0; k < fromPass; ++k) {  // newest first
    // The ring holds the pass's entries in logging order, wrapping at ringSize, so the newest is
    // at slot (logged-1) % ringSize. For example, with ringSize 4 and logged 6, k = 0, 1, 2 and 3
    // read slots 1, 0, 3 and 2.
    const size_t from = ((logged - 1 - k) % ringSize) * kDeletedEntrySize;
    std::memcpy(log.data() + k * kDeletedEntrySize, ring + from, kDeletedEntrySize);
  }
  // The places left after the pass's entries take the old entries, newest first, so the oldest old
  // entries are the ones cut off.
  if (kept > fromPass)
    std::memcpy(log.data() + fromPass * kDeletedEntrySize, entries_.data(), (kept - fromPass) * kDeletedEntrySize);
  entries_ = std::move(log);
  present_ = true;
  Changed();
}

int DeletedRecordLog::Find(const RecordKey& key, DeletedEntry* out) const {
  const uint32_t n = Count();
  // Entries are searched newest first, so the newest of several matching entries is the one
  // returned.
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* bytes = EntryBytes(k);
    if (EntryMatchesKey(bytes, key)) {
      if (out) DecodeDeletedEntry(out, bytes);
      return 1;
    }
  }
  return 0;
}

int DeletedRecordLog::Remove(const RecordKey& key) {
  const uint32_t n = Count();
  for (uint32_t k = 0; k < n; ++k) {
    auto at = entries_.begin() + static_cast<std::ptrdiff_t>(k) * kDeletedEntrySize;
    // Only the first matching entry is removed; later duplicates stay.
    if (EntryMatchesKey(&*at, key)) {
      entries_.erase(at, at + kDeletedEntrySize);
      Changed();
      return 1;
    }
  }
  return 0;
}

void DeletedRecordLog::FreeEntries() {
  entries_.clear();
  entries_.shrink_to_fit();
  Changed();
}

void DeletedRecordLog::Reset() {
  FreeEntries();
  damage_.clear();
  present_ = false;
  header_ = RecordSyncHeader();
  offset_ = 0;
  attributes_ = 0;
  std::memset(uniqueId_, 0, sizeof uniqueId_);
}

int DeletedRecordLog::Read(RecordIO& io) {
  uint8_t attributes = 0, uid[3] = {};
  if (!io.Next(&attributes, uid)) return 0;
  attributes_ = attributes;
  std::memcpy(uniqueId_, uid, 3);
  entries_.clear();
  damaged_.clear();
  damage_.clear();
  const size_t size = io.size > 0 ? static_cast<size_t>(io.size) : 0;
  const uint8_t* bytes = io.Data();
  constexpr size_t kEntriesAt = 1 + kSyncHeaderSize + 2;
  // The record's first byte must equal the sync header size. A record too short for the header and
  // the count, or with another first byte, is read as an empty log with a new header.
  if (size < kEntriesAt || bytes[0] != kSyncHeaderSize) {
    header_ = RecordSyncHeader();
    damage_ = "has a damaged deleted-record log (record 101, " + std::to_string(size) +
              (size == 1 ? " byte" : " bytes") + " without its header), read as empty";
  } else {
    DecodeRecordSyncHeader(&header_, bytes + 1);
    const uint32_t claimed = DecodeLE16(bytes + 23);
    const uint32_t present = static_cast<uint32_t>((size - kEntriesAt) / kDeletedEntrySize);
    // The little-endian count is trusted only as far as the record holds whole entries. Bytes
    // after the last whole entry are ignored.
    const uint32_t n = std::min(claimed, present);
    entries_.assign(bytes + kEntriesAt, bytes + kEntriesAt + static_cast<size_t>(n) * kDeletedEntrySize);
    if (claimed > present)
      damage_ = "has a damaged deleted-record log (record 101 lists " + std::to_string(claimed) +
                " deleted records and holds " + std::to_string(present) + "), read as those it holds";
  }
  if (damage_.empty()) {
    present_ = true;
    return 1;
  }
  // A damaged record's bytes are kept as read, so Write can put them back unchanged. Reading still
  // returns 0 but marks the log present.
  damaged_.assign(bytes, bytes + size);
  if (size) damage_ += "; it is written back as it was until a deletion changes it";
  present_ = true;
  return 0;
}

int DeletedRecordLog::Write(RecordIO& io) const {
  if (!damaged_.empty()) {
    io.PutBytes(damaged_.data(), static_cast<int>(damaged_.size()));
    return io.Flush(attributes_, uniqueId_) ? 1 : 0;
  }
  const uint32_t n = Count();
  io.PutByte(kSyncHeaderSize);
  WriteRecordSyncHeader(header_, io);
  // The count is written as two little-endian bytes, matching DecodeLE16 in Read. Three zero bytes
  // follow the entries.
  io.PutByte(static_cast<uint8_t>(n & 0xFF));
  io.PutByte(static_cast<uint8_t>(n >> 8));
  io.PutBytes(entries_.data(), static_cast<int>(n * kDeletedEntrySize));
  io.PutByte(0);
  io.PutByte(0);
  io.PutByte(0);
  return io.Flush(attributes_, uniqueId_) ? 1 : 0;
}

}  // namespace corvalin
