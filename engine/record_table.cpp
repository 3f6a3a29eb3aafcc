// The record table: its slots, the entry pool and file block of the records read from a file, and the
// moves the database's operations make on it.
#include "internal/record_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bytes.h"
#include "engine_context.h"
#include "pdb_format.h"

namespace corvalin {

void SlotArray::reserve(size_t n) {
  if (n <= capacity_) return;
  auto* grown = static_cast<RecordSlot*>(::operator new(n * sizeof(RecordSlot)));
  for (size_t i = 0; i < size_; ++i) {
    new (grown + i) RecordSlot(std::move(data_[i]));
    data_[i].~RecordSlot();
  }
  if (owned_) ::operator delete(data_);
  data_ = grown;
  capacity_ = n;
  owned_ = true;
}

void SlotArray::resize(size_t n) {
  reserve(n);
  for (size_t i = size_; i < n; ++i) new (data_ + i) RecordSlot();
  for (size_t i = n; i < size_; ++i) data_[i].~RecordSlot();
  size_ = n;
}

void SlotArray::Place(void* storage, size_t n) {
  Clear();
  data_ = static_cast<RecordSlot*>(storage);
  for (size_t i = 0; i < n; ++i) new (data_ + i) RecordSlot();
  size_ = capacity_ = n;
}

void SlotArray::Clear() {
  for (size_t i = size_; i-- > 0;) data_[i].~RecordSlot();
  LetGo();
}

void SlotArray::LetGo() {
  if (owned_) ::operator delete(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  owned_ = false;
}

void RecordTable::GrowSlots(uint32_t n) {
  BeforeChange();
  if (n <= slots_.size()) return;
  if (n > slots_.capacity()) {
    const size_t room = std::max<size_t>({n, 2 * slots_.capacity(), 64});
    slots_.reserve(std::min<size_t>(room, std::max(limit_, n)));
  }
  slots_.resize(n);
}

RecordEntry& RecordTable::EnsureEntry(uint32_t i) {
  BeforeChange();
  if (!slots_[i]) slots_[i].reset(new RecordEntry());
  return *slots_[i];
}

bool RecordTable::Append(std::unique_ptr<RecordEntry> entry) {
  BeforeChange();
  if (count_ >= limit_ || count_ >= slots_.size()) return false;
  slots_[count_] = std::move(entry);
  count_ += 1;
  return true;
}

RecordEntry* RecordTable::AppendWithImage(uint32_t n) {
  BeforeChange();
  if (count_ >= limit_) return nullptr;
  GrowSlots(count_ + 1);
  // An entry, then its image, rounded up so that the next entry stays aligned. A block holds many
  // records: one allocation for them instead of two for each. The blocks grow eightfold up to a size that
  // takes huge pages (TakeLargeBlock), so that a large import faults in few pages of fresh memory.
  constexpr size_t kAlign = alignof(RecordEntry);
  const size_t need = (sizeof(RecordEntry) + n + kAlign - 1) / kAlign * kAlign;
  if (need > appendLeft_) {
    constexpr size_t kFirstBlock = size_t{64} << 10, kLargestBlock = size_t{16} << 20;
    const size_t grown = std::min(kFirstBlock << std::min<size_t>(3 * appendBlocks_.size(), 8), kLargestBlock);
    const size_t size = std::max(need, grown);
    appendBlocks_.reserve(appendBlocks_.size() + 1);
    appendBlocks_.push_back(TakeLargeBlock(size));
    appendNext_ = appendBlocks_.back().get();
    appendLeft_ = size;
  }
  auto* entry = new (appendNext_) RecordEntry(RecordEntry::InAppendBlock{}, appendNext_ + sizeof(RecordEntry), n);
  appendNext_ += need;
  appendLeft_ -= need;
  slots_[count_].reset(entry);
  count_ += 1;
  return entry;
}

void RecordTable::SetImage(uint32_t i, std::unique_ptr<uint8_t[]> owned, uint32_t n) {
  BeforeChange();
  RecordEntry* entry = slots_[i].get();
  DropBlockImage(entry);
  entry->SetImage(std::move(owned), n);
}

void RecordTable::DropBlockImage(RecordEntry* entry) {
  if (!entry || !entry->image || entry->OwnsImage() || (entry->flags_ & RecordEntry::kAppended) || !block_) return;
  entry->FreeImage();
  if (blockImages_ > 0 && --blockImages_ == 0) block_.reset();
}

void RecordTable::EmptySlot(uint32_t i) {
  BeforeChange();
  if (i >= count_ || !slots_[i]) return;
  DropBlockImage(slots_[i].get());
  slots_[i].reset();
}

void RecordTable::Remove(uint32_t i) {
  BeforeChange();
  if (i >= count_) return;
  EmptySlot(i);
  std::move(slots_.begin() + i + 1, slots_.begin() + count_, slots_.begin() + i);
  count_ -= 1;
  if (count_ == 0) Free();  // gives back the file block and the entry pool
}

void RecordTable::Compact() {
  BeforeChange();
  uint32_t to = 0;
  for (uint32_t from = 0; from < count_; ++from) {
    if (!slots_[from]) continue;
    if (from != to) slots_[to] = std::move(slots_[from]);
    ++to;
  }
  for (uint32_t k = to; k < count_; ++k) slots_[k].reset();
  count_ = to;
  if (count_ == 0) Free();  // gives back the file block and the entry pool
}

void RecordTable::PrefetchAhead(uint32_t i, uint32_t end) const {
  constexpr uint32_t kEntryAhead = 16, kImageAhead = 8;
  if (i + kEntryAhead < end) __builtin_prefetch(slots_[i + kEntryAhead].get());
  if (i + kImageAhead < end) {
    if (const RecordEntry* e = slots_[i + kImageAhead].get()) {
      __builtin_prefetch(e->image.get());
      if (e->size > 64) __builtin_prefetch(e->image.get() + 64);
    }
  }
}

void RecordTable::Move(uint32_t from, uint32_t to) {
  BeforeChange();
  if (from >= count_ || to > count_ || from == to || count_ > slots_.size()) return;
  if (to > from) {
    // Inserting before `to` after taking `from` out: it lands at to - 1.
    std::rotate(slots_.begin() + from, slots_.begin() + from + 1, slots_.begin() + to);
  } else {
    std::rotate(slots_.begin() + to, slots_.begin() + from, slots_.begin() + from + 1);
  }
}

void RecordTable::Swap(uint32_t i, uint32_t j) {
  BeforeChange();
  if (i >= slots_.size() || j >= slots_.size()) return;
  std::swap(slots_[i], slots_[j]);
}

void RecordTable::Free() {
  const bool asTaken = asTaken_;
  BeforeChange();
  // The table is only as long as the slots filled since the last free. Clearing the slots destroys their
  // entries from the last slot back: records stored one by one are mostly allocated in table order, and
  // giving back the newest memory first leaves the heap in fewer scattered pieces for the next
  // allocations. The table's own storage goes too: the next file read or the records added size it anew.
  // A table as a file read made it destroys nothing: its entries hold no image of their own.
  if (asTaken)
    slots_.LetGo();
  else
    slots_.Clear();
  count_ = 0;
  // No entry of the pool or the append blocks and no image in the block is left now.
  pool_.reset();
  std::vector<LargeBlock>().swap(appendBlocks_);
  appendNext_ = nullptr;
  appendLeft_ = 0;
  block_.reset();
  blockImages_ = 0;
}

bool RecordTable::StartTakingFromBlock(uint32_t n, size_t size) {
  BeforeChange();
  Free();
  if (n > limit_) return false;
  if (n == 0) return true;
  // The table gets as many slots as the file holds records, after their entries in the pool. Where
  // rounding the pool up to whole huge pages adds at most a sixteenth of the file's block, it is
  // rounded: fresh memory is dear a page at a time, and a table of tens of thousands of records would
  // otherwise fault in hundreds of 4 KB pages. A small pool comes from the heap's own pages.
  constexpr size_t kPopulateFrom = size_t{128} << 10;
  const size_t poolSize = static_cast<size_t>(n) * sizeof(RecordEntry);
  const size_t need = poolSize + static_cast<size_t>(n) * sizeof(RecordSlot);
  const size_t whole = WholeHugePages(need);
  const bool room = GuardMemory(false, [&] {
    pool_ = TakeLargeBlock(whole - need <= size / 16 ? whole : need);
    if (need >= kPopulateFrom) PopulateForWriting(pool_.get(), need);
    slots_.Place(pool_.get() + poolSize, n);
    return true;
  });
  if (!room) Free();
  return room;
}

void RecordTable::FinishTakingFromBlock(uint32_t n, std::shared_ptr<uint8_t[]> block) {
  BeforeChange();
  count_ = n;
  blockImages_ = n;
  block_ = std::move(block);
  asTaken_ = true;
}

bool RecordTable::TakeFromBlock(std::shared_ptr<uint8_t[]>& block, size_t size, const uint8_t* list, uint32_t n,
                                int32_t* failed) {
  BeforeChange();
  *failed = -1;
  if ((n && !block) || !StartTakingFromBlock(n, size)) {
    Free();
    return false;
  }
  uint8_t* bytes = block.get();
  // Record k runs from its offset to the next record's (the last one to the end of the block), and
  // inside the block, at most a record buffer long.
  auto take = [&](uint32_t k, size_t start, size_t next) {
    const size_t end = std::min(next, size);
    if (start >= end) return false;  // past the end, going backwards, or empty
    TakeFromBlockAt(k, bytes + start, static_cast<uint32_t>(std::min<size_t>(end - start, kMaxRecordSize)),
                    list + static_cast<size_t>(k) * kRecordListEntrySize + 4);
    return true;
  };
  uint32_t made = 0;
  if (n) {
    size_t start = DecodeBE32(list);
    for (; made + 1 < n; ++made) {
      const size_t next = DecodeBE32(list + static_cast<size_t>(made + 1) * kRecordListEntrySize);
      if (!take(made, start, next)) break;
      start = next;
    }
    if (made + 1 == n && take(made, start, size)) made = n;
  }
  if (made < n) {
    *failed = static_cast<int32_t>(made);
    Free();  // the entries made so far are destroyed before the pool goes
    return false;
  }
  FinishTakingFromBlock(n, std::move(block));
  return true;
}

}  // namespace corvalin
