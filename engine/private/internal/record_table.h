// The record table a database owns: slot i holds data record i (its entry, RecordEntry, and through it
// the packed image), up to a limit of records. Records read by Open keep their images in the file block
// they were read into, their entries in one pool made for them all; a record appended whole
// (AppendWithImage) has its entry and image side by side in the table's append blocks, filled one after
// the other; every other image stored later is an allocation of its own. The table keeps the file block
// as long as one of its images is still in it, the pool and the append blocks until it is freed.
//
// Invariant: slots 0 .. Count()-1 hold the records (a slot deleted with its place kept may be empty until
// the table is compacted), slots from Count() on are empty; Count() is at most Limit(). The table knows
// nothing of record 0 or of what a record means: orders, unique numbers and headers are its owner's.
#pragma once

#include "engine_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "file_system.h"
#include "record_entry.h"

namespace corvalin {

// The table's slots: an array that grows, in storage of its own or, for the records read from a file,
// placed in the pool beside their entries (Place), until it must grow.
class SlotArray {
 public:
  SlotArray() = default;
  ~SlotArray() { Clear(); }
  SlotArray(const SlotArray&) = delete;
  SlotArray& operator=(const SlotArray&) = delete;

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  RecordSlot* data() { return data_; }
  RecordSlot* begin() { return data_; }
  RecordSlot& operator[](size_t i) { return data_[i]; }
  const RecordSlot& operator[](size_t i) const { return data_[i]; }
  // Room for n slots, the slots kept (moved to storage of its own). Throws std::bad_alloc.
  void reserve(size_t n);
  // n slots: the new ones empty (room made as reserve makes it), those past n destroyed.
  void resize(size_t n);
  // n empty slots in `storage` (room for at least n, owned by the caller, alive while the slots are
  // there); the slots before are destroyed.
  void Place(void* storage, size_t n);
  // Destroys every slot and gives back the storage of its own.
  void Clear();
  // Clear for slots whose entries need no destroying (entries of a pool, their images in a block):
  // the slots are let go without a walk over them.
  void LetGo();

 private:
  RecordSlot* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool owned_ = false;
};

class RecordTable {
 public:
  RecordTable() = default;
  ~RecordTable() {
    beforeChange_ = nullptr;  // a table going away changes nothing anyone notes
    Free();
  }
  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;

  // ---- Size ----
  uint32_t Count() const { return count_; }
  // The most records the table takes (the profile's record slots); a table of more stays as it is.
  uint32_t Limit() const { return limit_; }
  void SetLimit(uint32_t limit) { limit_ = limit; }
  bool Full() const { return count_ >= limit_; }
  // The records that have entries (Count() less its empty slots): at once while the table is as a file
  // read made it, every slot holding its record.
  uint32_t StoredCount() const {
    if (asTaken_) return count_;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count_; ++i) n += slots_[i] != nullptr;
    return n;
  }
  // The slots (at least Count(); the slots past it are empty), and the slots there is room for without
  // growing.
  uint32_t SlotCount() const { return static_cast<uint32_t>(slots_.size()); }
  size_t SlotCapacity() const { return slots_.capacity(); }
  // Makes the table at least n slots long (n at most the limit, or n when that is more); the room grows
  // in steps that double it. Throws std::bad_alloc when memory runs out (callers run it inside
  // GuardMemory).
  void GrowSlots(uint32_t n);

  // ---- Entries ----
  // Record i's entry (null when i >= Count() or its slot is empty).
  const RecordEntry* Entry(uint32_t i) const { return i < count_ ? slots_[i].get() : nullptr; }
  RecordEntry* MutableEntry(uint32_t i) {
    BeforeChange();
    return i < count_ ? slots_[i].get() : nullptr;
  }
  // The entry in slot i, past the count too (null: an empty slot or none).
  const RecordEntry* SlotAt(uint32_t i) const { return i < slots_.size() ? slots_[i].get() : nullptr; }
  // Record i's entry, made empty first when its slot is empty (i < Count()). Throws std::bad_alloc.
  RecordEntry& EnsureEntry(uint32_t i);
  // Asks for the entries and images of the records a few places after record i while a walk over
  // records i .. end - 1 reads record i: they lie scattered over the heap, and a walk over the table would
  // otherwise wait on memory at every record.
  void PrefetchAhead(uint32_t i, uint32_t end) const;

  // ---- Changes ----
  // Puts `entry` after the last record (a slot for it made by GrowSlots before); false (the entry
  // destroyed) when the table is full or there is no slot.
  bool Append(std::unique_ptr<RecordEntry> entry);
  // Puts a new record of n image bytes after the last record, its entry and image made in the append
  // blocks: an empty entry whose image (not yet written) the caller fills. Null when the table is full.
  // Throws std::bad_alloc (callers run it inside GuardMemory).
  RecordEntry* AppendWithImage(uint32_t n);
  // Gives record i (which has an entry) the image `owned` of n bytes; its old image goes, the file block
  // with its last image.
  void SetImage(uint32_t i, std::unique_ptr<uint8_t[]> owned, uint32_t n);
  // Empties slot i (i < Count()), destroying its entry; the count stays, so that Compact or Remove
  // closes the gap.
  void EmptySlot(uint32_t i);
  // Empties slot i and closes the gap behind it (the records after it move one place down).
  void Remove(uint32_t i);
  // Moves the records that have entries down over the empty slots, keeping their order.
  void Compact();
  // Takes the record out of slot `from` and inserts it before slot `to` (Count() = at the end); nothing
  // for a place outside the table.
  void Move(uint32_t from, uint32_t to);
  void Swap(uint32_t i, uint32_t j);
  // Puts the entries of slots first .. first + n - 1 in a new order: slot first + k gets entryOf(k).
  // The entries given are those of the range, each once.
  template <class EntryOf>
  void Reorder(uint32_t first, uint32_t n, EntryOf entryOf) {
    BeforeChange();
    for (uint32_t k = 0; k < n; ++k) (void)slots_[first + k].release();
    for (uint32_t k = 0; k < n; ++k) slots_[first + k].reset(entryOf(k));
  }
  // Destroys every entry and gives back the slots, the entry pool and the file block: an empty table of
  // the same limit.
  void Free();

  // ---- The file block ----
  // Makes the table the n records whose list entries (8 bytes each, as on file) start at `list`, their
  // entries made in one pool and their images left where they lie in `block` (the whole file, `size`
  // bytes), which the table takes over. A record ends where the next one starts (the last at the end of
  // the block), at most a record's largest size on. True, or false with *failed = the first record that
  // cannot be read (an offset past the end or going backwards, or no bytes; -1 when memory runs out or n
  // is over the limit), the table then empty and the block not taken.
  bool TakeFromBlock(std::shared_ptr<uint8_t[]>& block, size_t size, const uint8_t* list, uint32_t n,
                     int32_t* failed);
  // The same in steps, for a reader that makes the entries as it goes over the records (Open, as it
  // judges them): the table emptied and made ready for n records of a block of `size` bytes (false when
  // n is over the limit or memory ran out, the table then empty); record k made with its image at
  // `image` (in the block) and the last four bytes of its list entry; and, every record made, the block
  // taken over. Until then the table holds no records (Free destroys the entries made).
  bool StartTakingFromBlock(uint32_t n, size_t size);
  void TakeFromBlockAt(uint32_t k, uint8_t* image, uint32_t n, const uint8_t* listBytes) {
    // The entry is made whole in one go from values at hand, so that it is written in a few stores: the
    // list bytes are copied out first (the entry's byte stores could otherwise be taken to change them).
    // Every slot was made empty, so a slot is not reset, which would look at its old entry: a new slot
    // pointer is made in its place (an empty slot's destruction does nothing, so none is owed).
    uint8_t bytes[4];
    std::memcpy(bytes, listBytes, sizeof bytes);
    RecordEntry* entry = new (reinterpret_cast<RecordEntry*>(pool_.get()) + k) RecordEntry(image, n, bytes);
    new (slots_.data() + k) RecordSlot(entry);
  }
  void FinishTakingFromBlock(uint32_t n, std::shared_ptr<uint8_t[]> block);
  // The file block (null once every image in it went), the number of images still in it, and the pool
  // the entries of its records were made in (null once the table was freed).
  const uint8_t* Block() const { return block_.get(); }
  const std::shared_ptr<uint8_t[]>& SharedBlock() const { return block_; }
  uint32_t BlockImages() const { return blockImages_; }
  const RecordEntry* Pool() const { return reinterpret_cast<const RecordEntry*>(pool_.get()); }

  // ---- Before the first change ----
  // `call` runs once, just before the table's first change from now on (any of the changes above, an
  // entry given out to be changed, the table freed or made anew), and is then forgotten: Open's note of
  // the records a save would write is made from the records as they were read only when they are about
  // to change. Forgotten without running where the note goes too (the object destroyed, another file
  // read); the table's destructor forgets it.
  void CallBeforeFirstChange(std::function<void()> call) { beforeChange_ = std::move(call); }
  void ForgetBeforeFirstChange() { beforeChange_ = nullptr; }

 private:
  // Drops the entry's image when it lies in the block, freeing the block with its last image.
  void DropBlockImage(RecordEntry* entry);
  void BeforeChange() {
    asTaken_ = false;
    if (__builtin_expect(static_cast<bool>(beforeChange_), 0)) {
      const std::function<void()> call = std::move(beforeChange_);
      beforeChange_ = nullptr;
      call();
    }
  }

  SlotArray slots_;
  uint32_t count_ = 0;
  uint32_t limit_ = 0;
  std::shared_ptr<uint8_t[]> block_;
  uint32_t blockImages_ = 0;
  // The entries of the records read from a file, and their slots after them until the slots grow.
  LargeBlock pool_;
  // The append blocks and the room left in the last one.
  std::vector<LargeBlock> appendBlocks_;
  uint8_t* appendNext_ = nullptr;
  size_t appendLeft_ = 0;
  std::function<void()> beforeChange_;
  // No change since the records were taken from the block (FinishTakingFromBlock): every entry is one
  // of the pool, its image in the block.
  bool asTaken_ = false;
};

}  // namespace corvalin
