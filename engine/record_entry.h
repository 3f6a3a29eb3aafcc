// A data record as the database holds it in memory: its entry in the record table (RecordEntry) and
// the packed image the entry points to. What a reader of records needs without the database object
// itself (the database gives entries out through CorvalinPDB::GetRecordEntry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvalin {

class CorvalinPDB;

// The packed image of a record, as a record entry holds it: read through get() and [] (changed in place
// only through an entry that is not const), given by the entry's SetImage and SetBlockImage. Where the
// bytes live is the entry's business.
class RecordImage {
 public:
  const uint8_t* get() const { return bytes_; }
  uint8_t* get() { return bytes_; }
  explicit operator bool() const { return bytes_ != nullptr; }
  const uint8_t& operator[](size_t k) const { return bytes_[k]; }
  uint8_t& operator[](size_t k) { return bytes_[k]; }

 private:
  friend struct RecordEntry;
  uint8_t* bytes_ = nullptr;
};

// One data record in memory.
//
// Its image lives in one of two places. A record read by Open points into the file block of the
// database's record table (internal/record_table.h), the one block the whole file was read into; its
// entry then sits in the table's entry pool, made for all records of that read at once. Every record stored or replaced
// later (PutRecord, ReplaceRecordData) gets an image of its own in a new allocation, which the entry
// frees; a record appended by AppendRawRecord has its entry and image together in the table's append
// blocks, which the table gives back when it is freed. Changing an image in place (a header, unique values) is allowed in both
// places: the block is the database's private copy of the file, not the file. The pool lives until the
// table is freed (Open, Clear, Init, the destructor, the last record deleted), which destroys every entry
// first, and the block as long as one of its images is still in use; an entry never moves to another database. Record 0's views not yet decoded (ViewTable) share
// the block and keep it until they are decoded or dropped.
struct RecordEntry {
  RecordEntry() = default;
  ~RecordEntry() { FreeImage(); }
  RecordEntry(const RecordEntry&) = delete;
  RecordEntry& operator=(const RecordEntry&) = delete;

  // Takes `owned` (n bytes) as the image, freeing the old one when it was the entry's own.
  void SetImage(std::unique_ptr<uint8_t[]> owned, uint32_t n) {
    FreeImage();
    image.bytes_ = owned.release();
    if (image.bytes_) flags_ |= kOwnsImage;
    size = n;
  }
  // Points the image at n bytes of the file block (which outlives the entry).
  void SetBlockImage(uint8_t* bytes, uint32_t n) {
    FreeImage();
    image.bytes_ = bytes;
    size = n;
  }
  // True when the image is an allocation of its own, false when it lies in the file block (or is none).
  bool OwnsImage() const { return (flags_ & kOwnsImage) != 0; }

  // An entry is 16 bytes, as every record of a database has one: the image's place, then the unique
  // id, the attribute byte, the size and the entry's own flags in the last eight. Where a record
  // lies in a file being written is counted as it is written (Save), not kept here.
  RecordImage image;  // packed image exactly as in the file
  uint8_t uniqueId[3] = {};
  uint8_t attributes = 0;  // 0x40 = dirty
  uint32_t size : 24 = 0;  // bytes of the image (a record has at most 65,535)

 private:
  friend struct RecordEntryDeleter;
  friend class RecordTable;
  // An entry of the table's entry pool whose image is the n bytes at `blockBytes` in the file block.
  // `listBytes` are the last four bytes of the record's list entry: the attribute byte, then the unique
  // id, high byte first (low byte first in memory).
  RecordEntry(uint8_t* blockBytes, uint32_t n, const uint8_t* listBytes)
      : attributes(listBytes[0]), size(n), flags_(kPooled) {
    image.bytes_ = blockBytes;
    uniqueId[0] = listBytes[3];
    uniqueId[1] = listBytes[2];
    uniqueId[2] = listBytes[1];
  }
  // An entry of the table's append blocks whose image is the n bytes at `bytes` behind it.
  struct InAppendBlock {};
  RecordEntry(InAppendBlock, uint8_t* bytes, uint32_t n) : size(n), flags_(kPooled | kAppended) { image.bytes_ = bytes; }
  void FreeImage() {
    if (flags_ & kOwnsImage) delete[] image.bytes_;
    image.bytes_ = nullptr;
    flags_ &= kPooled;
  }
  // The entry's flags, a byte of their own beside the size, so that an entry is made in plain stores
  // (flags sharing the size's word would have to be read first to be set).
  static constexpr uint8_t kOwnsImage = 1;  // the image is an allocation of the entry's own
  // Made in the table's entry pool or its append blocks, whose memory RecordTable::Free gives back.
  static constexpr uint8_t kPooled = 2;
  // The image lies in the table's append blocks, behind the entry (neither its own nor in the file block).
  static constexpr uint8_t kAppended = 4;
  uint8_t flags_ = 0;
};
static_assert(sizeof(RecordEntry) == 16);

// Destroys an entry: one made alone is freed, one of the entry pool only destroyed in place. Converts
// from the default deleter, so an entry made with new may be moved into a slot.
struct RecordEntryDeleter {
  RecordEntryDeleter() = default;
  RecordEntryDeleter(std::default_delete<RecordEntry>) {}  // NOLINT: implicit on purpose
  void operator()(RecordEntry* entry) const {
    if (entry->flags_ & RecordEntry::kPooled)
      entry->~RecordEntry();
    else
      delete entry;
  }
};

// One slot of the record table.
using RecordSlot = std::unique_ptr<RecordEntry, RecordEntryDeleter>;

}  // namespace corvalin
