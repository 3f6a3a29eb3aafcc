// The record buffer, the file reader and writer over a record list, and the unique-id map: byte order,
// bounds of the 65,535-byte buffer, and record lists of damaged files.
#include "record_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_test_files.h"
#include "engine_test_support.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BufferBytes(const RecordIO& io, int n) { return Bytes(io.Data(), io.Data() + n); }

// A record list at offset 0 followed by the records; offsets may be overridden to damage the list.
Bytes ListFile(const std::vector<Bytes>& records, const std::vector<uint8_t>& attrs,
               const std::vector<uint32_t>& uids) {
  Bytes file(records.size() * 8);
  uint32_t offset = static_cast<uint32_t>(file.size());
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* e = file.data() + i * 8;
    e[0] = static_cast<uint8_t>(offset >> 24);
    e[1] = static_cast<uint8_t>(offset >> 16);
    e[2] = static_cast<uint8_t>(offset >> 8);
    e[3] = static_cast<uint8_t>(offset);
    e[4] = attrs[i];
    e[5] = static_cast<uint8_t>(uids[i] >> 16);  // high byte first on file
    e[6] = static_cast<uint8_t>(uids[i] >> 8);
    e[7] = static_cast<uint8_t>(uids[i]);
    offset += static_cast<uint32_t>(records[i].size());
  }
  for (const Bytes& r : records) file.insert(file.end(), r.begin(), r.end());
  return file;
}

}  // namespace

TEST(RecordIOTest, WordsAndLongsAreBigEndianBothWays) {
  RecordIOMemory io;
  io.PutWord(0x1234);
  io.PutLong(0xA1B2C3D4);
  EXPECT_EQ(io.PutByte(0x7F), 6);  // the old position
  io.PutBytes("xy", 2);
  EXPECT_EQ(BufferBytes(io, 9), (Bytes{0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4, 0x7F, 'x', 'y'}));

  struct Case {
    Bytes bytes;
    int32_t word;
    uint32_t uword;
  };
  for (const Case& c : {Case{{0xFF, 0xFE}, -2, 65534}, Case{{0x80, 0x00}, -32768, 32768},
                        Case{{0x7F, 0xFF}, 32767, 32767}, Case{{0x00, 0x01}, 1, 1}}) {
    io.AddRecord(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(io.Next(nullptr, nullptr));
    int32_t w = 0;
    uint32_t uw = 0;
    EXPECT_EQ(io.GetWord(&w), 1);
    io.Rewind();
    io.GetUWord(&uw);
    EXPECT_EQ(w, c.word);
    EXPECT_EQ(uw, c.uword);
  }

  const Bytes longBytes{0xFF, 0xFF, 0xFF, 0xFE};
  io.AddRecord(longBytes.data(), longBytes.size());
  ASSERT_TRUE(io.Next(nullptr, nullptr));
  int32_t l = 0;
  uint32_t ul = 0;
  io.GetLong(&l);
  io.Rewind();
  io.GetULong(&ul);
  EXPECT_EQ(l, -2);
  EXPECT_EQ(ul, 0xFFFFFFFEu);
}

TEST(RecordIOTest, GetsPastTheRecordReadZerosAndReportOutOfBounds) {
  RecordIOMemory io;
  const Bytes record{0xAA, 0xBB, 0xCC};
  io.AddRecord(record.data(), record.size());
  ASSERT_TRUE(io.Next(nullptr, nullptr));
  EXPECT_EQ(io.size, 3);
  EXPECT_EQ(io.GetByte(), 0xAA);
  EXPECT_EQ(io.Remaining(), 2);
  int32_t v = 0;
  EXPECT_EQ(io.GetLong(&v), 0);  // needs bytes 1-4, the record has 1-2
  EXPECT_EQ(static_cast<uint32_t>(v), 0xBBCC0000u);
  EXPECT_EQ(io.GetByte(), 0);
  EXPECT_EQ(io.InBounds(), 0);
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(io.GetBytes(out, 4), 0);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 0, 0, 0}));

  // A reader that was never reset gives zeros too.
  RecordIO bare;
  EXPECT_EQ(bare.GetByte(), 0);
  EXPECT_EQ(bare.InBounds(), 0);
}

TEST(RecordIOTest, PutsPastTheBufferAreRefusedAtFlush) {
  RecordIOMemory io;
  // Exactly 65,535 bytes is a record.
  Bytes full(kMaxRecordSize, 0x5A);
  io.PutBytes(full.data(), kMaxRecordSize);
  EXPECT_FALSE(io.Overflowed());
  EXPECT_TRUE(io.Flush(0, nullptr));
  ASSERT_EQ(io.records.size(), 1u);
  EXPECT_EQ(io.records[0].bytes.size(), static_cast<size_t>(kMaxRecordSize));

  // One byte more, by a single put or a block put, is dropped and the record refused.
  io.PutBytes(full.data(), kMaxRecordSize);
  io.PutByte(1);
  EXPECT_TRUE(io.Overflowed());
  EXPECT_FALSE(io.Flush(0, nullptr));
  io.PutBytes(full.data(), 100);
  io.PutBytes(full.data(), kMaxRecordSize);
  io.PutWord(7);
  io.PutLong(7);
  EXPECT_FALSE(io.Flush(0, nullptr));
  EXPECT_EQ(io.records.size(), 1u);

  // The next record starts clean.
  io.PutWord(0xBEEF);
  EXPECT_TRUE(io.Flush(0x40, nullptr));
  ASSERT_EQ(io.records.size(), 2u);
  EXPECT_EQ(io.records[1].bytes, (Bytes{0xBE, 0xEF}));
  EXPECT_EQ(io.records[1].attributes, 0x40);
}

TEST(RecordIOTest, TheBaseBufferMovesNoRecords) {
  RecordIO io;
  io.Reset();
  io.PutByte(1);
  uint8_t uid[3] = {};
  EXPECT_FALSE(io.Flush(0, uid));
  EXPECT_EQ(io.position, 0);
  EXPECT_FALSE(io.Next(nullptr, nullptr));
  EXPECT_EQ(io.recordCount, 0);
}

TEST(UIDMapTest, GrowsByAHundredAndKeepsItsPairs) {
  UIDMap map;
  EXPECT_EQ(map.count, 0);
  EXPECT_EQ(map.capacity, 0);
  for (uint32_t i = 0; i < 100; ++i) map.Push(1000 + i, i);
  EXPECT_EQ(map.capacity, 100);
  map.sorted = 1;
  const uint8_t uid[3] = {0x01, 0x02, 0x03};
  map.AddRecord(uid, 100);
  EXPECT_EQ(map.count, 101);
  EXPECT_EQ(map.capacity, 200);
  EXPECT_EQ(map.sorted, 0);
  for (uint32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(map.entries[i].uniqueId, 1000 + i);
    EXPECT_EQ(map.entries[i].position, i);
  }
  EXPECT_EQ(map.entries[100].uniqueId, 0x030201u);
  map.Clear();
  EXPECT_EQ(map.count, 0);
  EXPECT_EQ(map.capacity, 0);
  EXPECT_TRUE(map.entries.empty());
}

TEST(UIDMapTest, UniqueIdBytesAreLowByteFirst) {
  const uint8_t a[3] = {0x01, 0x02, 0x03};
  const uint8_t b[3] = {0xFF, 0x00, 0x80};
  EXPECT_EQ(UniqueIdFromBytes(a), 0x030201u);
  EXPECT_EQ(UniqueIdFromBytes(b), 0x8000FFu);
}

TEST(RecordIOFileTest, ReadsRecordsByTheListAndTheLastOneToTheEndOfTheFile) {
  const std::vector<Bytes> records{{1, 2, 3}, {}, {4, 5}, {6}};
  Bytes file = ListFile(records, {0x40, 0x00, 0x10, 0x60}, {0x010203, 0, 0xABCDEF, 7});
  file.push_back(0xEE);  // trailing bytes become part of the last record
  TempFile tmp(file);

  RecordIOFile io;
  UIDMap map;
  io.uidMap = &map;
  ASSERT_TRUE(io.ReadRecordList(tmp.path(), 4, 0));
  EXPECT_EQ(io.listCount, 4);
  EXPECT_EQ(io.list[0].offset, 32u);
  EXPECT_EQ(io.list[0].uniqueId[0], 0x03);  // low byte first in memory
  EXPECT_EQ(io.list[0].uniqueId[2], 0x01);

  const std::vector<Bytes> expected{{1, 2, 3}, {}, {4, 5}, {6, 0xEE}};
  const uint8_t attrs[4] = {0x40, 0x00, 0x10, 0x60};
  for (int i = 0; i < 4; ++i) {
    uint8_t attr = 0xFF;
    uint8_t uid[3] = {};
    ASSERT_TRUE(io.Next(&attr, uid)) << i;
    EXPECT_EQ(attr, attrs[i]);
    EXPECT_EQ(io.lastAttributes, attrs[i]);
    EXPECT_EQ(BufferBytes(io, io.size), expected[i]) << i;
    uint8_t last[3];
    io.GetUniqueId(last);
    EXPECT_EQ(UniqueIdFromBytes(last), UniqueIdFromBytes(uid));
  }
  EXPECT_FALSE(io.Next(nullptr, nullptr));
  EXPECT_EQ(io.size, 0);
  ASSERT_EQ(map.count, 4);
  EXPECT_EQ(map.entries[0].uniqueId, 0x010203u);
  EXPECT_EQ(map.entries[2].uniqueId, 0xABCDEFu);
  EXPECT_EQ(map.entries[3].position, 3u);
}

TEST(RecordIOFileTest, DamagedRecordListsFailCleanly) {
  const std::vector<Bytes> records{{1, 2, 3}, {4, 5}, {6}};
  const Bytes good = ListFile(records, {0, 0, 0}, {0, 0, 0});
  RecordIOFile io;

  EXPECT_FALSE(io.ReadRecordList("/nonexistent/folder/none.pdb", 1, 0));
  {
    TempFile tmp(good);
    EXPECT_FALSE(io.ReadRecordList(tmp.path(), -1, 0));
    EXPECT_FALSE(io.ReadRecordList(tmp.path(), 1, -8));
    // A list that runs past the end of the file.
    EXPECT_FALSE(io.ReadRecordList(tmp.path(), 4, 0));
    EXPECT_FALSE(io.ReadRecordList(tmp.path(), 1, static_cast<long>(good.size()) - 4));
    EXPECT_FALSE(io.ReadRecordList(tmp.path(), 60000, 0));
    EXPECT_FALSE(io.Next(nullptr, nullptr));
    // An empty list is read.
    EXPECT_TRUE(io.ReadRecordList(tmp.path(), 0, static_cast<long>(good.size())));
    EXPECT_FALSE(io.Next(nullptr, nullptr));
  }
  {
    // Offsets that go backwards: the record before the step cannot be read.
    Bytes bad = good;
    bad[11] = 0x00;  // entry 1 offset -> 0, before entry 0 at 24
    TempFile tmp(bad);
    ASSERT_TRUE(io.ReadRecordList(tmp.path(), 3, 0));
    EXPECT_FALSE(io.Next(nullptr, nullptr));
    EXPECT_EQ(io.size, 0);
  }
  {
    // An entry beyond the end of the file.
    Bytes bad = good;
    bad[16] = 0x7F;  // entry 2 offset -> 0x7F000000 + ...
    TempFile tmp(bad);
    ASSERT_TRUE(io.ReadRecordList(tmp.path(), 3, 0));
    EXPECT_TRUE(io.Next(nullptr, nullptr));
    EXPECT_EQ(io.size, 3);
    EXPECT_TRUE(io.Next(nullptr, nullptr));  // ends where entry 2 claims to start: cut at the end
    EXPECT_EQ(io.size, 3);
    EXPECT_FALSE(io.Next(nullptr, nullptr));
  }
}

TEST(RecordIOFileTest, WritesFlushedRecordsToTheAttachedStream) {
  TempFile tmp({});
  std::FILE* f = std::fopen(tmp.path(), "wb");
  ASSERT_NE(f, nullptr);
  {
    RecordIOFile io;
    io.AttachForWrite(f);
    io.PutWord(0x0102);
    EXPECT_TRUE(io.Flush(0, nullptr));
    Bytes big(kMaxRecordSize + 1, 1);
    io.PutBytes(big.data(), static_cast<int>(big.size()));
    EXPECT_FALSE(io.Flush(0, nullptr));  // refused, nothing written
    io.PutByte(0x03);
    EXPECT_TRUE(io.Flush(0, nullptr));
    EXPECT_TRUE(io.Flush(0, nullptr));  // an empty record writes nothing
  }
  std::fclose(f);  // the stream stayed the caller's
  EXPECT_EQ(std::filesystem::file_size(tmp.path()), 3u);

  RecordIOFile unattached;
  unattached.Reset();
  unattached.PutByte(1);
  EXPECT_FALSE(unattached.Flush(0, nullptr));
}
