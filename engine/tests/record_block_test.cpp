// Where a record's image lives: the records Open reads point into the one block the file was read into
// (their entries made in one pool), and a record stored, replaced or appended afterwards has an image of
// its own. Changing, deleting, compacting and sorting records of both kinds, then saving, must give the
// file the records say, and the block and the pool must go when nothing uses them any more.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/record_access.h"
#include "bytes.h"
#include "corvalin_pdb.h"
#include "display_text.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "pdb_file.h"
#include "record_image.h"
#include "internal/database_state.h"
#include "internal/file_io.h"
#include "layout_fixtures.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;

class RecordBlockTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir = NewScratchFolder("corvalin_record_block_test");
  }
  void TearDown() override {
    RemoveScratchFolder(dir);
    EngineTest::TearDown();
  }
  std::string Path(const std::string& name) { return (dir / name).string(); }

  // The full-size buffer of a record with a name, a number and a note of `noteLength` characters.
  static Bytes Buffer(CorvalinPDB& db, const std::string& name, int32_t number, size_t noteLength) {
    Bytes b(db.FullRecordSize());
    InitRecordBuffer(b.data(), db, static_cast<uint32_t>(b.size()));
    SetFieldValue(0, name.c_str(), b.data(), db);
    SetFieldValue(1, &number, b.data(), db);
    const std::string note(noteLength, static_cast<char>('a' + number % 26));
    SetFieldValue(2, note.c_str(), b.data(), db);
    return b;
  }

  // A saved database of n records (with headers, so that deletions are logged).
  std::string MakeFile(const std::string& name, int n) {
    CorvalinPDB db;
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldType(1, kFieldInteger);
    db.Layout().SetFieldType(2, kFieldNote);
    for (int k = 0; k < n; ++k) {
      Bytes b = Buffer(db, "name " + std::to_string((k * 7) % n), k, static_cast<size_t>(k * 13 % 400));
      EXPECT_EQ(db.AddRecord(b.data()), 1);
    }
    const std::string path = Path(name);
    db.SetFilePath(path.c_str());
    EXPECT_TRUE(db.Save().ok);
    return path;
  }

  static void Open(CorvalinPDB& db, const std::string& path) {
    db.SetFilePath(path.c_str());
    const DatabaseResult opening = db.Open(0);
    ASSERT_TRUE(opening.ok) << opening.message;
  }

  // Each record's image, in table order.
  static std::vector<Bytes> Images(const CorvalinPDB& db) {
    std::vector<Bytes> images;
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(i, &size);
      images.emplace_back(image, image + size);
    }
    return images;
  }

  static bool InBlock(const CorvalinPDB& db, const RecordEntry* e, size_t blockSize) {
    const uint8_t* block = db.State().records.Block();
    return block && e->image.get() >= block && e->image.get() + e->size <= block + blockSize;
  }

  std::filesystem::path dir;
};

TEST_F(RecordBlockTest, OpenedRecordsLieInTheBlockAndSaveWritesTheSameFile) {
  const std::string path = MakeFile("a.pdb", 60);
  const Bytes file = ReadFileBytes(path);
  CorvalinPDB db;
  Open(db, path);
  ASSERT_EQ(db.GetRecordCount(), 60u);
  ASSERT_NE(db.State().records.Block(), nullptr);
  const auto* pool = db.State().records.Pool();
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    const RecordEntry* e = db.GetRecordEntry(i);
    EXPECT_FALSE(e->OwnsImage()) << i;
    EXPECT_TRUE(InBlock(db, e, file.size())) << i;
    EXPECT_EQ(e, pool + i) << i;  // entries in one pool, in file order
    // The image is the record's bytes where the file has them.
    const uint32_t offset = DecodeBE32(file.data() + 78 + 8 * (kFirstDataRecord + i));
    EXPECT_EQ(e->image.get(), db.State().records.Block() + offset) << i;
  }

  // Saved again at the same time, the file is the same, byte for byte.
  const std::string again = Path("again.pdb");
  db.SetFilePath(again.c_str());
  ASSERT_TRUE(db.Save().ok);
  EXPECT_TRUE(ReadFileBytes(again) == file);
}

TEST_F(RecordBlockTest, ChangedDeletedCompactedAndSortedRecordsSaveAsTheTableHoldsThem) {
  const std::string path = MakeFile("b.pdb", 40);
  CorvalinPDB db;
  Open(db, path);
  std::vector<Bytes> model = Images(db);

  // Stored from a buffer: an image of its own.
  uint32_t index = 3;
  Bytes b = Buffer(db, "changed", 1000, 900);
  ASSERT_EQ(RecordAccess::Put(db, &index, b.data(), 0, 0), 1);
  EXPECT_TRUE(db.GetRecordEntry(3)->OwnsImage());
  model[3] = Images(db)[3];
  // Replaced by given bytes: an image of its own.
  ASSERT_TRUE(RecordAccess::ReplaceImage(db, 5, model[9].data(), static_cast<uint32_t>(model[9].size())));
  EXPECT_TRUE(db.GetRecordEntry(5)->OwnsImage());
  model[5] = model[9];
  // Changed in place: the image stays in the block.
  RecordSyncHeader h;
  ASSERT_EQ(db.GetRecordHeader(7, &h), 1);
  h.flags = 0x01;
  h.modified = 0x123456;
  ASSERT_EQ(db.SetRecordHeader(7, h), 1);
  EXPECT_FALSE(db.GetRecordEntry(7)->OwnsImage());
  model[7] = Images(db)[7];
  EXPECT_NE(model[7][12], 0);  // the flags byte of the header
  // Deleted at once, and deleted keeping the slot, then compacted.
  db.DeleteRecord(10, 0);
  model.erase(model.begin() + 10);
  db.DeleteRecord(12, 1);
  db.DeleteRecord(0, 1);
  db.CompactRecords();
  model.erase(model.begin() + 12);
  model.erase(model.begin());
  // Appended as raw bytes.
  ASSERT_GE(db.AppendRecordImage(model[1].data(), static_cast<uint32_t>(model[1].size()), 0, nullptr), 0);
  model.push_back(model[1]);
  ASSERT_EQ(Images(db), model);

  // Sorted by name, descending: the same records in another order.
  EditLayout(db, [&](auto& layout) { layout.sortKeys[0] = {0, 0}; });
  ASSERT_EQ(db.Sort(0), 1);
  std::vector<Bytes> sorted = Images(db);
  std::vector<Bytes> a = sorted, b2 = model;
  std::sort(a.begin(), a.end());
  std::sort(b2.begin(), b2.end());
  ASSERT_EQ(a, b2);
  for (uint32_t i = 1; i < db.GetRecordCount(); ++i) {
    char x[64], y[64];
    GetFieldText(db, i - 1, 0, x, sizeof x, 0);
    GetFieldText(db, i, 0, y, sizeof y, 0);
    EXPECT_GE(std::strcmp(x, y), 0) << i;
  }

  const std::string saved = Path("saved.pdb");
  db.SetFilePath(saved.c_str());
  ASSERT_TRUE(db.Save().ok);
  CorvalinPDB reopened;
  Open(reopened, saved);
  EXPECT_EQ(Images(reopened), sorted);
  EXPECT_EQ(reopened.DeletedLog().Count(), 3u);
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    EXPECT_EQ(reopened.GetRecordEntry(i)->attributes, db.GetRecordEntry(i)->attributes) << i;
    EXPECT_EQ(std::memcmp(reopened.GetRecordEntry(i)->uniqueId, db.GetRecordEntry(i)->uniqueId, 3), 0) << i;
  }
}

TEST_F(RecordBlockTest, TheBlockAndThePoolGoWhenNothingUsesThem) {
  const std::string path = MakeFile("c.pdb", 6);
  CorvalinPDB db;
  Open(db, path);
  ASSERT_NE(db.State().records.Block(), nullptr);
  // Every record replaced: the block goes with its last image, the entries stay in the pool.
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    Bytes b = Buffer(db, "new " + std::to_string(i), static_cast<int32_t>(i), 10);
    uint32_t index = i;
    ASSERT_EQ(RecordAccess::Put(db, &index, b.data(), 0, 0), 1);
    EXPECT_EQ(db.State().records.Block() == nullptr, i + 1 == db.GetRecordCount()) << i;
  }
  EXPECT_NE(db.State().records.Pool(), nullptr);
  const std::vector<Bytes> images = Images(db);
  // Every record deleted: the pool goes too.
  while (db.GetRecordCount()) db.DeleteRecord(0, 0);
  EXPECT_EQ(db.State().records.Pool(), nullptr);

  // Every body replaced by one of another length: the same.
  Open(db, path);
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    const uint8_t body[] = {0, 0, 0, 0};
    ASSERT_TRUE(RecordAccess::ReplaceBody(db, i, body, sizeof body));
    EXPECT_EQ(db.State().records.Block() == nullptr, i + 1 == db.GetRecordCount()) << i;
  }

  // Opening again frees what the last open left; so does Clear.
  Open(db, path);
  Open(db, path);
  ASSERT_NE(db.State().records.Block(), nullptr);
  db.Clear();
  EXPECT_EQ(db.State().records.Block(), nullptr);
  EXPECT_EQ(db.State().records.Pool(), nullptr);
  EXPECT_EQ(db.GetRecordCount(), 0u);
  EXPECT_EQ(images.size(), 6u);
}

TEST_F(RecordBlockTest, ViewsAreDecodedWhenUsedWithTheRepairsOfARead) {
  // A file whose views hold what a read repairs: a field number past the fields, a sort key on no
  // field, a filter row on no field and a name without an end.
  const std::string path = MakeFile("v.pdb", 5);
  std::string otherPath;
  {
    CorvalinPDB db;
    Open(db, path);
    db.Layout().SetViewCount(3);
    for (int v = 0; v < 3; ++v) EditLayout(db, [&](auto& layout) { std::snprintf(layout.views[v].name, 32, "view %d", v); });
    EditLayout(db, [&](auto& layout) {
      std::memset(layout.views[1].name, 'N', 32);
      layout.views[1].fieldOrder[4] = 150;
      layout.views[1].sortKeys[0].field = 120;
      layout.views[1].filterRows[2] = {};
      layout.views[1].filterRows[2].enabled = 1;
      layout.views[1].filterRows[2].field = 300;
      layout.views[2].columns[7].width = -5;
    });
    db.SetModified(1);
    ASSERT_TRUE(db.Save().ok);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.views[0].name, 32, "%s", "other file"); });
    otherPath = Path("w.pdb");
    db.SetFilePath(otherPath.c_str());
    ASSERT_TRUE(db.Save().ok);
  }
  const Bytes file = ReadFileBytes(path);

  auto expectRead = [](const DbInfoRecord& info, const char* first) {
    EXPECT_STREQ(info.views[0].name, first);
    EXPECT_EQ(std::string(info.views[1].name), std::string(31, 'N'));
    EXPECT_EQ(info.views[1].fieldOrder[4], 0);
    EXPECT_EQ(info.views[1].fieldOrder[5], 5);
    EXPECT_EQ(info.views[1].sortKeys[0].field, 255);
    EXPECT_EQ(info.views[1].filterRows[2].enabled, 0);
    EXPECT_EQ(info.views[1].filterRows[2].field, 0);
    EXPECT_STREQ(info.views[2].name, "view 2");
    EXPECT_EQ(info.views[2].columns[7].width, -5);
  };

  // The views wait in the block and outlive it there: every record replaced frees the block for the
  // records, and the views still read as the file has them.
  auto db = std::make_unique<CorvalinPDB>();
  Open(*db, path);
  EXPECT_TRUE(db->GetInfo().views.HasUndecoded());
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
    Bytes b = Buffer(*db, "new", static_cast<int32_t>(i), 3);
    uint32_t index = i;
    ASSERT_EQ(RecordAccess::Put(*db, &index, b.data(), 0, 0), 1);
  }
  EXPECT_EQ(db->State().records.Block(), nullptr);
  expectRead(db->GetInfo(), "view 0");

  // A copy holds decoded views of its own, whatever the database does next.
  Open(*db, path);
  const DbInfoRecord copy = db->GetInfo();
  EXPECT_FALSE(copy.views.HasUndecoded());
  // Opening another file after some views were used gives that file's views, used or not.
  EXPECT_STREQ(db->GetInfo().views[2].name, "view 2");
  Open(*db, otherPath);
  expectRead(db->GetInfo(), "other file");
  db.reset();
  expectRead(copy, "view 0");

  // Saved with no view used, the views are written repaired, as a read gives them.
  CorvalinPDB again;
  Open(again, path);
  again.SetModified(1);
  ASSERT_TRUE(again.Save().ok);
  EXPECT_FALSE(ReadFileBytes(path) == file);
  CorvalinPDB third;
  Open(third, path);
  expectRead(third.GetInfo(), "view 0");
}

TEST_F(RecordBlockTest, RecordsOfEveryShapeTheListAllowsAreReadAsBefore) {
  // The list's offsets decide where a record ends: the next one's start, the end of the file for the
  // last. Bytes a record's fields do not take (a gap after it) are left out, once said; an empty record
  // cannot be read.
  const Bytes good = ReadFileBytes(MakeFile("d.pdb", 4));
  const uint32_t numRecords = DecodeBE16(good.data() + 76);
  auto offset = [&](const Bytes& f, uint32_t r) { return DecodeBE32(f.data() + 78 + 8 * r); };

  Bytes gap = good;  // 10 bytes more after the second data record's fields
  const uint32_t third = offset(good, kFirstDataRecord + 2);
  gap.insert(gap.begin() + third, 10, 0xEE);
  for (uint32_t r = kFirstDataRecord + 2; r < numRecords; ++r)
    EncodeBE32(gap.data() + 78 + 8 * r, offset(gap, r) + 10);
  WriteFileBytes(Path("gap.pdb"), gap);
  {
    CorvalinPDB db;
    db.SetFilePath(Path("gap.pdb").c_str());
    host.messages.clear();
    const DatabaseResult opened = db.Open(0);
    ASSERT_TRUE(opened.ok) << opened.message;
    const std::string said = "The database " + Path("gap.pdb") + " has 10 bytes after the fields of record " +
                             std::to_string(kFirstDataRecord + 1) + ", which were left out.";
    EXPECT_EQ(opened.warnings, std::vector<std::string>{said});
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, said);
    EXPECT_EQ(host.messages[0].caption, "WARNING");
    // Every record as the good file holds it: the records after the gap moved down over it.
    ASSERT_EQ(db.GetRecordCount(), numRecords - kFirstDataRecord);
    for (uint32_t r = kFirstDataRecord; r < numRecords; ++r) {
      const uint32_t end = r + 1 < numRecords ? offset(good, r + 1) : static_cast<uint32_t>(good.size());
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(r - kFirstDataRecord, &size);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(Bytes(image, image + size), Bytes(good.begin() + offset(good, r), good.begin() + end)) << r;
    }
    // A save writes the records without the gap.
    db.SetFilePath(Path("saved.pdb").c_str());
    db.SetModified(1);
    ASSERT_TRUE(db.Save().ok);
    CorvalinPDB again;
    again.SetFilePath(Path("saved.pdb").c_str());
    const DatabaseResult reopened = again.Open(0);
    EXPECT_TRUE(reopened.ok && reopened.warnings.empty()) << reopened.message;
  }

  Bytes empty = good;  // the third data record starts where the fourth does: the second takes its bytes
  EncodeBE32(empty.data() + 78 + 8 * (kFirstDataRecord + 2), offset(good, kFirstDataRecord + 3));
  WriteFileBytes(Path("empty.pdb"), empty);
  CorvalinPDB bad;
  bad.SetFilePath(Path("empty.pdb").c_str());
  host.messages.clear();
  const DatabaseResult refused = bad.Open(0);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "The database " + Path("empty.pdb") + " is damaged: record " +
                                      std::to_string(kFirstDataRecord + 2) + ": an empty record.");
  EXPECT_EQ(bad.GetRecordCount(), 0u);
  EXPECT_EQ(bad.State().records.Block(), nullptr);
}


// Large blocks kept for reuse (every program keeps them): a block comes back only to a later open, never
// while a database still uses it, and a database read into a kept block has the records of its own file,
// also when the block held a larger file before.
TEST_F(RecordBlockTest, AKeptBlockServesTheNextOpenAndIsNeverShared) {
  ReleaseKeptBlocks();
  const std::string big = MakeFile("big.pdb", 1600);
  const std::string small = MakeFile("small.pdb", 1200);
  const size_t bigSize = ReadFileBytes(big).size();
  const size_t smallSize = ReadFileBytes(small).size();
  ASSERT_GE(smallSize, size_t{256} << 10);
  ASSERT_GE(2 * smallSize, bigSize);
  // What each file holds, read with nothing kept.
  std::vector<Bytes> bigImages, smallImages;
  {
    CorvalinPDB db;
    Open(db, big);
    bigImages = Images(db);
    Open(db, small);
    smallImages = Images(db);
    db.Clear();
  }
  ReleaseKeptBlocks();

  auto first = std::make_unique<CorvalinPDB>();
  Open(*first, big);
  const uint8_t* bigBlock = first->State().records.Block();
  // A second database open at the same time gets memory of its own.
  auto second = std::make_unique<CorvalinPDB>();
  Open(*second, small);
  EXPECT_NE(second->State().records.Block(), bigBlock);
  EXPECT_TRUE(Images(*second) == smallImages);
  EXPECT_TRUE(Images(*first) == bigImages);

  // Closed, the big file's block is kept and the same file opened again is read into it. (A database
  // object keeps its block until it is destroyed or reads a file again: record 0's views not yet
  // decoded lie in it.)
  first.reset();
  const std::vector<size_t> kept = KeptBlockSizes();
  EXPECT_NE(std::find(kept.begin(), kept.end(), bigSize), kept.end());
  first = std::make_unique<CorvalinPDB>();
  Open(*first, big);
  EXPECT_EQ(first->State().records.Block(), bigBlock);
  EXPECT_TRUE(Images(*first) == bigImages);
  EXPECT_TRUE(Images(*second) == smallImages);
  // Opened again in the same object: the block it gives up is the one it reads into.
  Open(*first, big);
  EXPECT_EQ(first->State().records.Block(), bigBlock);
  EXPECT_TRUE(Images(*first) == bigImages);

  // The smaller file read into the big file's block (the only one kept): its own records, none of the
  // bytes after them.
  second.reset();
  ReleaseKeptBlocks();
  first.reset();
  second = std::make_unique<CorvalinPDB>();
  Open(*second, small);
  EXPECT_EQ(second->State().records.Block(), bigBlock);
  EXPECT_EQ(second->GetRecordCount(), 1200u);
  EXPECT_TRUE(Images(*second) == smallImages);
  second.reset();
  first.reset();
  ReleaseKeptBlocks();
  EXPECT_TRUE(KeptBlockSizes().empty());
}

// Which kept block a request gets: the smallest that holds it while wasting at most half of it; blocks
// under 256 KiB are never kept; at most the four newest are, together at most 64 MiB, and a larger block
// never; what the taker does not use of a kept block holds no memory.
TEST_F(RecordBlockTest, LargeBlocksAreKeptAndHandedOutByFit) {
  constexpr size_t kKiB = 1024, kMiB = 1024 * kKiB;
  struct Case {
    size_t kept;
    size_t asked;
    bool reused;
  } const cases[] = {
      {1024 * kKiB, 1024 * kKiB, true},     {1024 * kKiB, 512 * kKiB, true},
      {1024 * kKiB, 511 * kKiB, false},     {1024 * kKiB, 1024 * kKiB + 1, false},
      {300 * kKiB, 256 * kKiB, true},       {255 * kKiB, 255 * kKiB, true},
      {128 * kKiB, 128 * kKiB, true},       {127 * kKiB, 127 * kKiB, false},
      {64 * kMiB, 40 * kMiB, true},         {64 * kMiB + 1, 64 * kMiB, false},
  };
  for (const Case& c : cases) {
    ReleaseKeptBlocks();
    const uint8_t* address = nullptr;
    {
      LargeBlock block = TakeLargeBlock(c.kept);
      address = block.get();
    }
    EXPECT_EQ(KeptBlockSizes().size(), c.kept >= 128 * kKiB && c.kept <= 64 * kMiB ? 1u : 0u) << c.kept;
    LargeBlock again = TakeLargeBlock(c.asked);
    // A block that was not kept went back to the system, which may give the same addresses again.
    if (c.kept < 128 * kKiB || c.kept > 64 * kMiB) continue;
    EXPECT_EQ(again.get() == address, c.reused) << c.kept << " " << c.asked;
    EXPECT_GE(again.get_deleter().capacity, c.asked);
  }

  // Five given back: the four newest are kept; the smallest that fits is taken.
  ReleaseKeptBlocks();
  {
    LargeBlock a = TakeLargeBlock(400 * kKiB);
    LargeBlock b = TakeLargeBlock(900 * kKiB);
    LargeBlock c = TakeLargeBlock(600 * kKiB);
    LargeBlock d = TakeLargeBlock(700 * kKiB);
    LargeBlock e = TakeLargeBlock(800 * kKiB);
  }  // given back e, d, c, b, a: a is newest
  EXPECT_EQ(KeptBlockSizes(), (std::vector<size_t>{400 * kKiB, 900 * kKiB, 600 * kKiB, 700 * kKiB}));
  LargeBlock taken = TakeLargeBlock(650 * kKiB);
  EXPECT_EQ(taken.get_deleter().capacity, 700 * kKiB);
  EXPECT_EQ(KeptBlockSizes(), (std::vector<size_t>{400 * kKiB, 900 * kKiB, 600 * kKiB}));
  taken.reset();

  // Together at most 64 MiB: the oldest go first.
  ReleaseKeptBlocks();
  {
    LargeBlock a = TakeLargeBlock(30 * kMiB);
    LargeBlock b = TakeLargeBlock(20 * kMiB);
    LargeBlock c = TakeLargeBlock(25 * kMiB);
  }  // given back c, b, a
  EXPECT_EQ(KeptBlockSizes(), (std::vector<size_t>{30 * kMiB, 20 * kMiB}));

  // A kept block written whole and taken for less: past what is asked (rounded up to its pages), none of
  // its pages is in memory.
  ReleaseKeptBlocks();
  {
    LargeBlock block = TakeLargeBlock(16 * kMiB);
    std::memset(block.get(), 7, 16 * kMiB);
  }
  LargeBlock smaller = TakeLargeBlock(9 * kMiB);
  ASSERT_EQ(smaller.get_deleter().capacity, 16 * kMiB);
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(16 * kMiB / page);
  ASSERT_EQ(::mincore(smaller.get(), 16 * kMiB, resident.data()), 0);
  const size_t firstUnused = 10 * kMiB / page;  // 9 MiB rounded up to whole huge pages of 2 MiB
  EXPECT_EQ(std::count_if(resident.begin() + static_cast<long>(firstUnused), resident.end(),
                          [](unsigned char r) { return (r & 1) != 0; }),
            0);
  smaller.reset();

  // Without the profile's keeping, nothing is kept and nothing kept is handed out.
  ReleaseKeptBlocks();
  { LargeBlock kept = TakeLargeBlock(900 * kKiB); }
  EngineProfile keepsNothing = DesktopProfile();
  keepsNothing.keepLargeBlocks = false;
  SetEngineProfile(keepsNothing);
  EXPECT_EQ(TakeLargeBlock(900 * kKiB).get_deleter().capacity, 900 * kKiB);
  EXPECT_EQ(KeptBlockSizes(), (std::vector<size_t>{900 * kKiB}));
  { LargeBlock d = TakeLargeBlock(700 * kKiB); }
  EXPECT_EQ(KeptBlockSizes(), (std::vector<size_t>{900 * kKiB}));
  SetEngineProfile(DesktopProfile());
  ReleaseKeptBlocks();
}

}  // namespace
