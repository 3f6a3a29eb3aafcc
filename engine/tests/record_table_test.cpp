// The record table on its own: records taken from a file block keep the block exactly as long as one of
// their images is in it, whichever way the images go; moves, swaps, removals and compaction keep every
// entry (the same entry, not a copy) in the order they say; the slots grow within the limit; records
// appended with their images in the append blocks keep their bytes and never count as the block's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bytes.h"
#include "engine_test_support.h"
#include "internal/record_table.h"
#include "pdb_format.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;

// A file block of n records, record k being k + 1 bytes of value k + 1 after a list of n entries that
// starts the block; entry k's attribute byte is 0x10 + k and its unique id 0x0A0B00 + k.
struct FileBlock {
  std::shared_ptr<uint8_t[]> block;
  size_t size = 0;
  std::vector<size_t> offsets;

  explicit FileBlock(uint32_t n) {
    size = static_cast<size_t>(n) * kRecordListEntrySize;
    for (uint32_t k = 0; k < n; ++k) {
      offsets.push_back(size);
      size += k + 1;
    }
    block.reset(new uint8_t[size]);
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t* e = block.get() + static_cast<size_t>(k) * kRecordListEntrySize;
      EncodeBE32(e, static_cast<uint32_t>(offsets[k]));
      e[4] = static_cast<uint8_t>(0x10 + k);
      e[5] = 0x0A;
      e[6] = 0x0B;
      e[7] = static_cast<uint8_t>(k);
      std::memset(block.get() + offsets[k], static_cast<int>(k + 1), k + 1);
    }
  }
  const uint8_t* List() const { return block.get(); }
};

std::unique_ptr<uint8_t[]> OwnImage(uint8_t value, uint32_t n) {
  auto image = std::make_unique<uint8_t[]>(n);
  std::memset(image.get(), value, n);
  return image;
}

// The entries of records 0 .. Count()-1, as pointers, to follow them through moves.
std::vector<const RecordEntry*> Entries(const RecordTable& table) {
  std::vector<const RecordEntry*> out;
  for (uint32_t i = 0; i < table.Count(); ++i) out.push_back(table.Entry(i));
  return out;
}

class RecordTableTest : public EngineTest {};

TEST_F(RecordTableTest, RecordsTakenFromABlockPointIntoItAndARefusedListLeavesItWithTheCaller) {
  RecordTable table;
  table.SetLimit(10);
  FileBlock file(5);
  const uint8_t* bytes = file.block.get();
  std::shared_ptr<uint8_t[]> block = file.block;
  int32_t failed = 0;
  ASSERT_TRUE(table.TakeFromBlock(block, file.size, file.List(), 5, &failed));
  EXPECT_EQ(block, nullptr);  // taken over
  EXPECT_EQ(table.Block(), bytes);
  EXPECT_EQ(table.Count(), 5u);
  EXPECT_EQ(table.BlockImages(), 5u);
  for (uint32_t k = 0; k < 5; ++k) {
    const RecordEntry* e = table.Entry(k);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, table.Pool() + k) << k;  // one pool, in list order
    EXPECT_FALSE(e->OwnsImage()) << k;
    EXPECT_EQ(e->image.get(), bytes + file.offsets[k]) << k;
    EXPECT_EQ(e->size, k + 1) << k;  // up to the next record, the last to the end of the block
    EXPECT_EQ(e->attributes, 0x10 + k) << k;
    EXPECT_EQ(e->uniqueId[2], 0x0A) << k;  // high byte first on file, low byte first in memory
    EXPECT_EQ(e->uniqueId[0], k) << k;
  }
  EXPECT_EQ(table.Entry(5), nullptr);

  // Lists the table cannot take: the table empty, the block still the caller's.
  struct Case {
    const char* what;
    uint32_t n;
    uint32_t limit;
    size_t wrongEntry;  // list entry given an offset that goes backwards (n: none)
    int32_t failed;
  };
  const Case cases[] = {
      {"more records than the limit", 5, 4, 5, -1},
      {"an offset going backwards", 5, 10, 3, 2},
      {"an offset past the end", 5, 10, 0, 0},
  };
  for (const Case& c : cases) {
    FileBlock bad(c.n);
    if (c.wrongEntry == 3) EncodeBE32(bad.block.get() + 3 * kRecordListEntrySize, static_cast<uint32_t>(bad.offsets[1]));
    if (c.wrongEntry == 0) EncodeBE32(bad.block.get(), static_cast<uint32_t>(bad.size + 1));
    RecordTable t;
    t.SetLimit(c.limit);
    std::shared_ptr<uint8_t[]> given = bad.block;
    int32_t at = 99;
    EXPECT_FALSE(t.TakeFromBlock(given, bad.size, bad.List(), c.n, &at)) << c.what;
    EXPECT_EQ(at, c.failed) << c.what;
    EXPECT_EQ(given, bad.block) << c.what;
    EXPECT_EQ(t.Count(), 0u) << c.what;
    EXPECT_EQ(t.Block(), nullptr) << c.what;
    EXPECT_EQ(t.Pool(), nullptr) << c.what;
  }
}

TEST_F(RecordTableTest, TheBlockGoesWithItsLastImageWhicheverWayTheImagesGo) {
  // Each way an image can leave the block, applied to records in turn; the block must stay while any
  // image is left in it and go with the last one, an image of its own never counting.
  enum Way { kReplace, kEmpty, kRemove };
  for (Way way : {kReplace, kEmpty, kRemove}) {
    RecordTable table;
    table.SetLimit(10);
    FileBlock file(4);
    std::shared_ptr<uint8_t[]> block = file.block;
    int32_t failed = 0;
    ASSERT_TRUE(table.TakeFromBlock(block, file.size, file.List(), 4, &failed));
    std::weak_ptr<uint8_t[]> watch = table.SharedBlock();
    file.block.reset();
    // A record appended with an image of its own does not keep the block.
    table.GrowSlots(5);
    auto own = std::make_unique<RecordEntry>();
    own->SetImage(OwnImage(7, 3), 3);
    ASSERT_TRUE(table.Append(std::move(own)));
    // A slot emptied twice, or an own image replaced, leaves the count of block images alone.
    table.SetImage(4, OwnImage(8, 2), 2);
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_FALSE(watch.expired()) << way << " " << k;
      switch (way) {
        case kReplace:
          table.SetImage(k, OwnImage(9, 1), 1);
          break;
        case kEmpty:
          table.EmptySlot(k);
          table.EmptySlot(k);
          break;
        case kRemove:
          table.Remove(0);
          break;
      }
      EXPECT_EQ(table.BlockImages(), 3 - k) << way << " " << k;
    }
    EXPECT_TRUE(watch.expired()) << way;
    EXPECT_EQ(table.Block(), nullptr) << way;
    // The entries still live in the pool until the table is freed, which an emptied table is at once.
    if (way == kEmpty) {
      table.Compact();
      ASSERT_EQ(table.Count(), 1u);
      EXPECT_EQ(table.Entry(0)->image[0], 8);
      EXPECT_NE(table.Pool(), nullptr);
      table.Remove(0);
      EXPECT_EQ(table.Pool(), nullptr);
      EXPECT_EQ(table.SlotCount(), 0u);
    }
  }
}

TEST_F(RecordTableTest, MovesKeepEveryEntryInTheOrderTheySay) {
  RecordTable table;
  table.SetLimit(100);
  table.GrowSlots(6);
  for (uint8_t k = 0; k < 6; ++k) {
    auto e = std::make_unique<RecordEntry>();
    e->SetImage(OwnImage(k, 1), 1);
    ASSERT_TRUE(table.Append(std::move(e)));
  }
  const std::vector<const RecordEntry*> e = Entries(table);
  auto order = [&](std::initializer_list<int> ks) {
    std::vector<const RecordEntry*> out;
    for (int k : ks) out.push_back(e[static_cast<size_t>(k)]);
    return out;
  };

  table.Move(1, 4);  // before slot 4: lands at 3
  EXPECT_EQ(Entries(table), order({0, 2, 3, 1, 4, 5}));
  table.Move(5, 0);
  EXPECT_EQ(Entries(table), order({5, 0, 2, 3, 1, 4}));
  table.Move(0, 6);  // to the end
  EXPECT_EQ(Entries(table), order({0, 2, 3, 1, 4, 5}));
  table.Move(7, 0);  // outside the table: nothing
  table.Move(0, 7);
  EXPECT_EQ(Entries(table), order({0, 2, 3, 1, 4, 5}));
  table.Swap(0, 5);
  EXPECT_EQ(Entries(table), order({5, 2, 3, 1, 4, 0}));
  // A new order of a range: the entries of the range, each once.
  const std::vector<const RecordEntry*> before = Entries(table);
  table.Reorder(1, 3, [&](uint32_t k) { return const_cast<RecordEntry*>(before[3 - k]); });
  EXPECT_EQ(Entries(table), order({5, 1, 3, 2, 4, 0}));

  // Emptied slots closed up by Compact, the rest in order; Remove closes its gap at once.
  table.EmptySlot(1);
  table.EmptySlot(4);
  EXPECT_EQ(table.Count(), 6u);
  EXPECT_EQ(table.Entry(1), nullptr);
  table.Compact();
  EXPECT_EQ(Entries(table), order({5, 3, 2, 0}));
  EXPECT_EQ(table.SlotAt(4), nullptr);
  table.Remove(1);
  EXPECT_EQ(Entries(table), order({5, 2, 0}));
  EXPECT_EQ(table.SlotAt(3), nullptr);
}

TEST_F(RecordTableTest, SlotsGrowByDoublingWithinTheLimitAndAFullTableTakesNoMore) {
  RecordTable table;
  table.SetLimit(100);
  table.GrowSlots(1);
  EXPECT_EQ(table.SlotCount(), 1u);
  EXPECT_EQ(table.SlotCapacity(), 64u);  // a first step of 64
  table.GrowSlots(65);
  EXPECT_EQ(table.SlotCapacity(), 100u);  // doubling stops at the limit
  table.GrowSlots(3);  // never shrinks
  EXPECT_EQ(table.SlotCount(), 65u);

  RecordTable small;
  small.SetLimit(2);
  EXPECT_FALSE(small.Append(std::make_unique<RecordEntry>()));  // no slot made for it
  small.GrowSlots(3);  // a caller may ask for more slots than the limit
  EXPECT_TRUE(small.Append(std::make_unique<RecordEntry>()));
  EXPECT_FALSE(small.Full());
  EXPECT_TRUE(small.Append(std::make_unique<RecordEntry>()));
  EXPECT_TRUE(small.Full());
  EXPECT_FALSE(small.Append(std::make_unique<RecordEntry>()));
  EXPECT_EQ(small.Count(), 2u);
  // An emptied slot below the count gets an empty entry when it is given an image again.
  small.EmptySlot(0);
  RecordEntry& made = small.EnsureEntry(0);
  EXPECT_EQ(small.Entry(0), &made);
  EXPECT_FALSE(made.image);
  small.Free();
  EXPECT_EQ(small.Count(), 0u);
  EXPECT_EQ(small.Limit(), 2u);  // the limit stays
}

TEST_F(RecordTableTest, RecordsAppendedWithTheirImagesInBlocksKeepTheirBytesAndNeverHoldTheFileBlock) {
  // A table read from a file block, then many records appended (more than one append block holds), of
  // sizes up to a record's largest; the file block must go with its last image while the appended
  // records stay whole, whatever happens to their neighbours.
  RecordTable table;
  table.SetLimit(3000);
  FileBlock file(3);
  std::shared_ptr<uint8_t[]> block = file.block;
  int32_t failed = 0;
  ASSERT_TRUE(table.TakeFromBlock(block, file.size, file.List(), 3, &failed));
  std::weak_ptr<uint8_t[]> watch = table.SharedBlock();
  file.block.reset();
  block.reset();
  auto sizeOf = [](uint32_t k) { return k % 97 == 0 ? 65535u : 1 + (k * 37) % 300; };
  constexpr uint32_t kAppended = 2000;
  for (uint32_t k = 0; k < kAppended; ++k) {
    RecordEntry* entry = table.AppendWithImage(sizeOf(k));
    ASSERT_NE(entry, nullptr) << k;
    ASSERT_EQ(entry, table.Entry(3 + k));
    EXPECT_FALSE(entry->OwnsImage());
    std::memset(entry->image.get(), static_cast<int>(k % 251), sizeOf(k));
    entry->uniqueId[0] = static_cast<uint8_t>(k);
  }
  auto appendedWhole = [&](uint32_t at, uint32_t k) {
    const RecordEntry* entry = table.Entry(at);
    if (!entry || entry->size != sizeOf(k) || entry->uniqueId[0] != static_cast<uint8_t>(k)) return false;
    for (uint32_t b = 0; b < sizeOf(k); ++b)
      if (entry->image[b] != k % 251) return false;
    return true;
  };
  // Replacing, emptying and removing appended records leaves the file block's count alone.
  table.SetImage(3, OwnImage(1, 4), 4);
  EXPECT_TRUE(table.Entry(3)->OwnsImage());
  table.EmptySlot(4);
  table.Remove(5);
  EXPECT_EQ(table.BlockImages(), 3u);
  // The file block goes with its own images; the appended records do not keep it.
  for (uint32_t k = 0; k < 3; ++k) table.SetImage(k, OwnImage(2, 1), 1);
  EXPECT_TRUE(watch.expired());
  table.Compact();
  ASSERT_EQ(table.Count(), 3 + kAppended - 2);
  for (uint32_t k = 3; k < kAppended; ++k) EXPECT_TRUE(appendedWhole(k + 1, k)) << k;  // two gone before them
  // Appended records move as entries do.
  const RecordEntry* last = table.Entry(table.Count() - 1);
  table.Move(table.Count() - 1, 0);
  EXPECT_EQ(table.Entry(0), last);

  RecordTable small;
  small.SetLimit(1);
  ASSERT_NE(small.AppendWithImage(10), nullptr);
  EXPECT_EQ(small.AppendWithImage(10), nullptr);  // full
  EXPECT_EQ(small.Count(), 1u);
  small.Remove(0);  // the last record: the table is freed with its append blocks
  EXPECT_EQ(small.SlotCount(), 0u);
  ASSERT_NE(small.AppendWithImage(3), nullptr);  // and takes records again
}

}  // namespace
