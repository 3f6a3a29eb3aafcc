// The shortcuts taken for speed give what the plain paths give: the cached slot layout follows record 0
// through changes made in place, with several layouts in turn and on several threads at once; the
// unique-id map keeps its 100-pair capacity steps while its storage grows geometrically; Open's map,
// filled from the record list, equals CorvalinPDB::BuildUIDMap's; and a file read in one pass through
// its staging area gives every record exactly as a raw read of that record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/record_access.h"
#include "bytes.h"
#include "corvalin_pdb.h"
#include "engine_test_support.h"
#include "pdb_file.h"
#include "record_image.h"
#include "record_io.h"
#include "layout_fixtures.h"
#include "record_entry_access.h"
#include "internal/file_io.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Offset of field j's slot, summed from the slot sizes of the fields before it (FieldDataLength looks at
// the field definitions alone, not at any cached layout).
uint32_t ExpectedSlotOffset(int field, const DbInfoRecord& info) {
  uint32_t pos = info.recordHeadersOn ? 23 : 1;
  for (int j = 0; j < field; ++j) pos += 2 + static_cast<uint32_t>(FieldDataLength(j, info));
  return pos + 2;
}

uint32_t ExpectedFullSize(const DbInfoRecord& info) { return ExpectedSlotOffset(kFieldCount, info) - 2; }

int LastUsedField(const DbInfoRecord& info) {
  for (int j = kFieldCount - 1; j >= 0; --j)
    if (info.fields[j].type != kFieldNotUsed) return j;
  return -1;
}

// Checks every layout-dependent operation against the sums above: the full size, each slot offset,
// the length words of an empty buffer, a value stored in each sized slot, the packed image (each value
// where the field walk finds it, the end mark after the last used field) and the way back. Returns the
// first mismatch, empty when there is none.
std::string CheckLayout(const DbInfoRecord& info, uint8_t tag) {
  const uint32_t size = FullRecordSizeOf(info);
  if (size != ExpectedFullSize(info)) return "full size " + std::to_string(size);
  Bytes buffer(size + 1, 0xEE);  // one guard byte
  InitRecordBuffer(buffer.data(), info, size);
  if (buffer[size] != 0xEE) return "init wrote past the buffer";
  if (buffer[0] != (info.recordHeadersOn ? 22 : 0)) return "header byte";
  for (int j = 0; j < kFieldCount; ++j) {
    const uint32_t at = ExpectedSlotOffset(j, info);
    if (FieldSlotOffset(j, info) != static_cast<int>(at)) return "slot offset of field " + std::to_string(j);
    if (DecodeLE16(buffer.data() + at - 2) != FieldDataLength(j, info))
      return "length word of field " + std::to_string(j);
  }
  // A one-byte value in every Integer and Check-Box slot, a two-letter text in every Text slot (all of
  // them at least 2 characters long).
  for (int j = 0; j < kFieldCount; ++j) {
    const int type = info.fields[j].type;
    const uint8_t value[4] = {static_cast<uint8_t>(tag + j), 0, 0, 0};
    const char text[3] = {'a', static_cast<char>('a' + j % 26), 0};
    if (type == kFieldInteger || type == kFieldCheckBox) SetFieldValue(j, value, buffer.data(), info);
    if (type == kFieldText) SetFieldValue(j, text, buffer.data(), info);
  }
  const uint32_t packedSize = PackedRecordSize(buffer.data(), info);
  Bytes image(packedSize + 1, 0xA5);
  PackRecordImage(image.data(), buffer.data(), info);
  if (image[packedSize] != 0xA5) return "packer wrote past the measured size";
  image.pop_back();
  const int last = LastUsedField(info);
  for (int j = 0; j <= last; ++j) {
    int length = 0;
    const int at = FieldOffsetAndLength(j, image.data(), packedSize, &length);
    const int type = info.fields[j].type;
    if (at < 0) return "packed image lacks field " + std::to_string(j);
    if ((type == kFieldInteger || type == kFieldCheckBox) && (length != FieldDataLength(j, info) ||
                                                              image[at] != static_cast<uint8_t>(tag + j)))
      return "packed value of field " + std::to_string(j);
    if (type == kFieldText && (length != 3 || image[at + 1] != 'a' + j % 26))
      return "packed text of field " + std::to_string(j);
  }
  if (last + 1 < kFieldCount) {
    int length = 0;
    if (FieldOffsetAndLength(last + 1, image.data(), packedSize, &length) >= 0)
      return "no end mark after field " + std::to_string(last);
  }
  Bytes back(size);
  InitRecordBuffer(back.data(), info, size);
  ExpandRecordImage(image.data(), packedSize, back.data(), info);
  if (Bytes(buffer.begin(), buffer.begin() + size) != back) return "expanded buffer differs";
  Bytes fresh(size, 0x77);
  InitAndExpandRecordImage(image.data(), packedSize, fresh.data(), info);
  if (fresh != back) return "init-and-expand differs";
  return "";
}

class LayoutCacheTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    info = std::make_unique<DbInfoRecord>();
    SetDefaultDbInfo(info.get());
    for (int j = 0; j < kFieldCount; ++j) info->fields[j].type = kFieldNotUsed;
    info->fields[0].type = kFieldText;
    info->fields[0].length = 10;
    info->fields[1].type = kFieldInteger;
    info->fields[3].type = kFieldCheckBox;
  }
  std::unique_ptr<DbInfoRecord> info;
};

TEST_F(LayoutCacheTest, ChangesMadeInPlaceAreSeenAtTheNextCall) {
  struct Change {
    const char* what;
    void (*apply)(DbInfoRecord&);
  };
  const Change changes[] = {
      {"a field comes into use", [](DbInfoRecord& i) { i.fields[7].type = kFieldInteger; }},
      {"a text grows", [](DbInfoRecord& i) { i.fields[0].length = 200; }},
      {"a text shrinks", [](DbInfoRecord& i) { i.fields[0].length = 3; }},
      {"a type changes", [](DbInfoRecord& i) { i.fields[1].type = kFieldText; }},
      {"record headers on", [](DbInfoRecord& i) { i.recordHeadersOn = 1; }},
      {"record headers off", [](DbInfoRecord& i) { i.recordHeadersOn = 0; }},
      {"the last used field goes", [](DbInfoRecord& i) { i.fields[7].type = kFieldNotUsed; }},
      {"an unused field's length", [](DbInfoRecord& i) { i.fields[50].length = 999; }},
      {"field 99 in use", [](DbInfoRecord& i) { i.fields[99].type = kFieldCheckBox; }},
      {"an External block", [](DbInfoRecord& i) {
         i.fields[60].type = kFieldExternal;
         i.fields[60].length = 33;
       }},
      {"every field unused", [](DbInfoRecord& i) {
         for (FieldDefinition& f : i.fields) f.type = kFieldNotUsed;
       }},
  };
  ASSERT_EQ(CheckLayout(*info, 1), "");
  uint8_t tag = 2;
  for (const Change& c : changes) {
    c.apply(*info);  // in place: nobody tells the cache
    EXPECT_EQ(CheckLayout(*info, tag++), "") << c.what;
  }
}

TEST_F(LayoutCacheTest, MoreLayoutsInTurnThanTheCacheHolds) {
  std::vector<std::unique_ptr<DbInfoRecord>> layouts;
  for (int k = 0; k < 4; ++k) {
    auto l = std::make_unique<DbInfoRecord>(*info);
    l->fields[k + 4].type = kFieldText;
    l->fields[k + 4].length = 5 + 10 * k;
    l->recordHeadersOn = k & 1;
    layouts.push_back(std::move(l));
  }
  // Round-robin over four layouts, then back and forth between two, then one copy of another layout.
  for (int round = 0; round < 3; ++round)
    for (size_t k = 0; k < layouts.size(); ++k)
      ASSERT_EQ(CheckLayout(*layouts[k], static_cast<uint8_t>(k)), "") << "round " << round << " layout " << k;
  for (int round = 0; round < 4; ++round) ASSERT_EQ(CheckLayout(*layouts[round & 1], 9), "");
  DbInfoRecord copy = *layouts[2];
  EXPECT_EQ(CheckLayout(copy, 3), "");
  copy.fields[6].length = 77;  // the copy differs now, the original does not
  EXPECT_EQ(CheckLayout(copy, 4), "");
  EXPECT_EQ(CheckLayout(*layouts[2], 5), "");
}

// Threads that each work on their own layout, changing it as they go, never see another's.
TEST_F(LayoutCacheTest, ThreadsWithTheirOwnLayoutsDoNotDisturbEachOther) {
  constexpr int kThreads = 4;
  std::atomic<int> failures{0}, ready{0};
  std::vector<std::string> firstFailure(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto own = std::make_unique<DbInfoRecord>(*info);
      own->fields[10 + t].type = kFieldText;
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();  // all start together
      for (int step = 0; step < 2000; ++step) {
        own->fields[10 + t].length = 2 + (step * (t + 3)) % 90;  // room for the two-letter text
        own->recordHeadersOn = (step / 7 + t) & 1;
        const std::string r = CheckLayout(*own, static_cast<uint8_t>(step));
        if (!r.empty() && failures.fetch_add(1) == 0) firstFailure[t] = r;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (const std::string& f : firstFailure) EXPECT_EQ(f, "");
}

TEST(UIDMapGrowthTest, CapacityStepsByAHundredWhileTheStorageDoubles) {
  UIDMap map;
  int moves = 0;
  const UIDMap::Entry* storage = nullptr;
  for (uint32_t i = 0; i < 65101; ++i) {
    map.Push(i * 3, i);
    if (map.entries.data() != storage) {
      storage = map.entries.data();
      ++moves;
    }
    ASSERT_EQ(map.capacity, static_cast<int32_t>((i / 100 + 1) * 100)) << i;
  }
  EXPECT_EQ(map.count, 65101);
  EXPECT_LE(moves, 20);  // about log2(651) moves, not one per 100 pairs
  for (uint32_t i = 0; i < 65101; i += 997) {
    EXPECT_EQ(map.entries[i].uniqueId, i * 3);
    EXPECT_EQ(map.entries[i].position, i);
  }
}

class OpenReadPathTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir = fs::temp_directory_path() / ("corvalin_fast_paths_test_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    EngineTest::TearDown();
  }
  // A database of n records whose Text field 0 counts down (so that sorting by it reverses them), with
  // a Note of `noteLength(k)` characters; unique ids are the record numbers plus one.
  std::string MakeFile(const std::string& name, uint32_t n, size_t (*noteLength)(uint32_t), bool resort) {
    auto db = std::make_unique<CorvalinPDB>();
    db->Layout().SetFieldType(0, kFieldText);
    db->Layout().SetFieldLength(0, 12);
    db->Layout().SetFieldType(1, kFieldNote);
    std::vector<uint8_t> b(db->FullRecordSize());
    for (uint32_t k = 0; k < n; ++k) {
      InitRecordBuffer(b.data(), *db, static_cast<uint32_t>(b.size()));
      char text[16];
      std::snprintf(text, sizeof text, "r%08u", n - k);
      SetFieldValue(0, text, b.data(), *db);
      std::string note(noteLength(k), static_cast<char>('a' + k % 26));
      SetFieldValue(1, note.c_str(), b.data(), *db);
      uint32_t index = kAppendIndex;
      EXPECT_EQ(RecordAccess::Put(*db, &index, b.data(), 0, 0), 1);
      const uint32_t uid = k + 1;
      MutableEntry(*db, index)->uniqueId[0] = static_cast<uint8_t>(uid);
      MutableEntry(*db, index)->uniqueId[1] = static_cast<uint8_t>(uid >> 8);
      MutableEntry(*db, index)->uniqueId[2] = static_cast<uint8_t>(uid >> 16);
    }
    if (resort) {
      EditLayout(db, [&](auto& layout) { layout.sortKeys[0] = {0, 1}; });
      db->Layout().RequestResort();
    }
    const std::string path = (dir / name).string();
    db->SetFilePath(path.c_str());
    EXPECT_TRUE(db->Save().ok);
    return path;
  }
  static void ExpectMapsEqual(const UIDMap& a, const UIDMap& b) {
    ASSERT_EQ(a.count, b.count);
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (size_t k = 0; k < a.entries.size(); ++k) {
      ASSERT_EQ(a.entries[k].uniqueId, b.entries[k].uniqueId) << k;
      ASSERT_EQ(a.entries[k].position, b.entries[k].position) << k;
    }
  }
  fs::path dir;
};

size_t ShortNote(uint32_t k) { return 20 + k % 50; }
size_t LongNote(uint32_t k) { return 300 + (k * 37) % 1700; }  // some records span the 1 MB staging area

TEST_F(OpenReadPathTest, OpensUniqueIdMapEqualsTheOneBuiltFromTheTable) {
  const std::string plain = MakeFile("plain.pdb", 300, ShortNote, false);
  const std::string resorting = MakeFile("resort.pdb", 300, ShortNote, true);
  struct Case {
    const char* what;
    std::string path;
    int recheck;
  };
  for (const Case& c : {Case{"without recheck", plain, 0}, Case{"with recheck", plain, 1},
                        Case{"resorted while opening", resorting, 1}}) {
    auto db = std::make_unique<CorvalinPDB>();
    db->SetFilePath(c.path.c_str());
    const DatabaseResult opening = db->Open(c.recheck);
    ASSERT_TRUE(opening.ok) << c.what << ": " << opening.message;
    ASSERT_EQ(db->GetRecordCount(), 300u);
    UIDMap built;
    FileIO::BuildUIDMap(*db, built);
    ExpectMapsEqual(FileIO::UniqueIdMap(*db), built);
    // Position 101 is the first data record: the file's first one, or the last after the resort.
    EXPECT_EQ(FileIO::UniqueIdMap(*db).entries[101].uniqueId, c.path == resorting ? 300u : 1u) << c.what;
  }

  // A gap of more than a record buffer after the first data record is no record this system writes: the
  // file is refused with the cause before it is read, rather than read with the record cut.
  std::ifstream in(plain, std::ios::binary);
  Bytes f((std::istreambuf_iterator<char>(in)), {});
  const uint32_t numRecords = DecodeBE16(f.data() + 76);
  const uint32_t first = DecodeBE32(f.data() + 78 + 8 * 102);
  const uint32_t second = DecodeBE32(f.data() + 78 + 8 * 103);
  constexpr uint32_t kGap = 70000;
  f.insert(f.begin() + second, kGap, 0x5A);
  for (uint32_t r = 103; r < numRecords; ++r)
    EncodeBE32(f.data() + 78 + 8 * r, DecodeBE32(f.data() + 78 + 8 * r) + kGap);
  const std::string gapped = (dir / "gapped.pdb").string();
  std::ofstream(gapped, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
  auto db = std::make_unique<CorvalinPDB>();
  db->SetFilePath(gapped.c_str());
  const DatabaseResult refused = db->Open(0);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "The database " + gapped + " is damaged: record 102 would be " +
                                      std::to_string((second + kGap - first) / 1000) + "," +
                                      std::to_string((second + kGap - first) % 1000 + 1000).substr(1) +
                                      " bytes long (the next record starts there); a record is at most 65,535 bytes.");
  EXPECT_EQ(db->GetRecordCount(), 0u);
}

TEST_F(OpenReadPathTest, RecordsReadInOnePassEqualRawReadsOfEachRecord) {
  constexpr uint32_t kRecords = 1500;  // about 1.7 MB of records
  const std::string path = MakeFile("large.pdb", kRecords, LongNote, false);
  auto db = std::make_unique<CorvalinPDB>();
  db->SetFilePath(path.c_str());
  const DatabaseResult opening = db->Open(0);
  ASSERT_TRUE(opening.ok) << opening.message;
  ASSERT_EQ(db->GetRecordCount(), kRecords);
  std::unique_ptr<uint8_t[]> raw;
  for (uint32_t k = 0; k < kRecords; ++k) {
    uint32_t length = 0;
    raw = ReadRawRecord(path.c_str(), static_cast<int>(kFirstDataRecord + k), &length,
                        static_cast<int>(kFirstDataRecord + kRecords));
    ASSERT_NE(raw, nullptr) << k;
    const RecordEntry* e = db->GetRecordEntry(k);
    ASSERT_EQ(e->size, length) << k;
    ASSERT_EQ(std::memcmp(e->image.get(), raw.get(), length), 0) << k;
    const uint32_t uid = k + 1;
    ASSERT_EQ(UniqueIdFromBytes(e->uniqueId), uid) << k;
  }

  // The same file read record by record through a reader.
  RecordIOFile reader;
  ASSERT_TRUE(reader.ReadRecordList(path.c_str(), static_cast<int>(kFirstDataRecord + kRecords), 78));
  uint8_t attributes = 0, uid[3] = {};
  for (uint32_t r = 0; r < kFirstDataRecord + kRecords; ++r) {
    ASSERT_TRUE(reader.Next(&attributes, uid)) << r;
    if (r < kFirstDataRecord) continue;
    const RecordEntry* e = db->GetRecordEntry(r - kFirstDataRecord);
    ASSERT_EQ(static_cast<uint32_t>(reader.size), e->size) << r;
    ASSERT_EQ(std::memcmp(reader.Data(), e->image.get(), e->size), 0) << r;
  }
  EXPECT_FALSE(reader.Next(&attributes, uid));
}

}  // namespace
