// Running out of memory: every operation that takes memory by the size of its data gives its failure
// result when an allocation fails, leaves its objects as they were, and lets no exception out. The
// test program's own operator new fails every allocation of at least a chosen size while a case runs.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "internal/record_access.h"
#include "calc_test_support.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "db_cache.h"
#include "db_info.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "field_values.h"
#include "layout_fixtures.h"
#include "internal/merge_by_keys.h"
#include "record_image.h"
#include "set_for_all.h"
#include "text_utils.h"
#include "database_messages.h"
#include "internal/recalculation.h"
#include "internal/database_state.h"
#include "internal/record_upkeep.h"
#include "layout_fixtures.h"

namespace {

std::atomic<size_t> g_failFrom{std::numeric_limits<size_t>::max()};
std::atomic<int> g_failed{0};

// Allocations of at least `bytes` fail while this object lives; Failed() counts them.
class FailAllocationsFrom {
 public:
  explicit FailAllocationsFrom(size_t bytes) {
    g_failed = 0;
    g_failFrom = bytes;
  }
  ~FailAllocationsFrom() { g_failFrom = std::numeric_limits<size_t>::max(); }
  FailAllocationsFrom(const FailAllocationsFrom&) = delete;
  FailAllocationsFrom& operator=(const FailAllocationsFrom&) = delete;
  int Failed() const { return g_failed; }
};

}  // namespace

// The program's allocation functions (kept out of line, so that the compiler pairs malloc with free).
// The array and nothrow forms are replaced too: a sanitizer's runtime does not route them through the
// plain ones.
__attribute__((noinline)) void* operator new(size_t n) {
  if (n >= g_failFrom.load(std::memory_order_relaxed)) {
    g_failed += 1;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](size_t n) { return operator new(n); }
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, size_t) noexcept { std::free(p); }
__attribute__((noinline)) void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
__attribute__((noinline)) void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return operator new(n, std::nothrow);
}
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Field 0 Text, 1 Integer, 2 Note; records "r<k>" with amount k and a note of 1,500 characters.
class OutOfMemoryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Fill(db, 40);
  }
  static void Fill(CorvalinPDB& d, int records) {
    d.Layout().SetFieldType(0, kFieldText);
    d.Layout().SetFieldType(1, kFieldInteger);
    d.Layout().SetFieldType(2, kFieldNote);
    for (int k = 0; k < records; ++k)
      AddTextRecord(d, {{0, "r" + std::to_string(k)}, {1, std::to_string(k)}, {2, std::string(1500, 'n')}});
  }
  // The stored images, byte for byte.
  static std::vector<Bytes> Images(const CorvalinPDB& d) {
    std::vector<Bytes> images;
    for (uint32_t i = 0; i < d.GetRecordCount(); ++i) {
      uint32_t size = 0;
      const uint8_t* image = d.GetRecordImage(i, &size);
      images.emplace_back(image, image + size);
    }
    return images;
  }
  CorvalinPDB db;
};

TEST_F(OutOfMemoryTest, RecordStorageGivesItsFailureResultAndKeepsTheRecords) {
  const std::vector<Bytes> before = Images(db);
  const uint32_t imageSize = RecordUpkeep::StoredRecordSize(db, 0);
  FullBuffer buffer(db);
  ASSERT_EQ(db.ExpandRecord(1, buffer.data.get()), 1);
  const Bytes raw = before[2];
  {
    FailAllocationsFrom fail(imageSize);
    uint32_t index = 0;
    EXPECT_EQ(RecordAccess::Put(db, &index, buffer.data.get(), 0, 1), 0);
    index = kAppendIndex;
    EXPECT_EQ(RecordAccess::Put(db, &index, buffer.data.get(), 1, 1), 0);
    EXPECT_EQ(db.AppendRecordImage(raw.data(), static_cast<uint32_t>(raw.size()), 0, nullptr), -1);
    EXPECT_FALSE(RecordAccess::ReplaceImage(db, 3, raw.data(), static_cast<uint32_t>(raw.size())));
    EXPECT_EQ(fail.Failed(), 4);
  }
  EXPECT_TRUE(Images(db) == before);
  EXPECT_EQ(db.GetRecordCount(), before.size());
}

TEST_F(OutOfMemoryTest, NewRecordBuffersAreNull) {
  FailAllocationsFrom fail(db.FullRecordSize());
  EXPECT_EQ(db.GetRecordCopy(0), nullptr);
  EXPECT_EQ(NewRecordBuffer(db), nullptr);
  EXPECT_EQ(LoadRecordBuffer(db, 0, nullptr, 0), nullptr);
  uint32_t position = 0;
  EXPECT_EQ(Recalculation::RecalculateRecord(db, &position, 0), -1);
  EXPECT_EQ(SetFieldForAll(db, 1, 0, "x"), -1);
  EXPECT_EQ(fail.Failed(), 5);
  EXPECT_EQ(FieldText(db, 0, 0), "r0");
}

TEST_F(OutOfMemoryTest, SortGoesOnWithoutItsKeyCache) {
  EditLayout(db, [&](auto& layout) { layout.sortKeys[0] = {1, 0}; });  // amount, descending
  {
    FailAllocationsFrom fail(db.GetRecordCount() * 16);  // the key cache, never a record
    EXPECT_EQ(db.Sort(0), 1);
    EXPECT_EQ(fail.Failed(), 1);
  }
  const uint32_t n = db.GetRecordCount();
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(FieldText(db, i, 0), "r" + std::to_string(n - 1 - i));
}

TEST_F(OutOfMemoryTest, MergeWithoutItsKeyListsChangesNothing) {
  CorvalinPDB copy;
  Fill(copy, 40);
  copy.Layout().ReplaceLayout(db.GetInfo());
  const std::vector<Bytes> a = Images(db), b = Images(copy);
  MergeResult result;
  {
    FailAllocationsFrom fail(db.GetRecordCount() * 16);
    EXPECT_EQ(MultiSync(&db, &copy, 1, nullptr, &result), -1);
    EXPECT_EQ(fail.Failed(), 1);
  }
  EXPECT_TRUE(Images(db) == a);
  EXPECT_TRUE(Images(copy) == b);
  EXPECT_EQ(result.countABefore, 0);
}

TEST_F(OutOfMemoryTest, ObjectsAndFileReadsFailQuietly) {
  const auto dir = NewScratchFolder("out_of_memory_test");
  const std::string path = (dir / "Sample.PDB").string();
  db.SetFilePath(path.c_str());
  ASSERT_TRUE(db.Save().ok);
  DBCache cache;
  DbInfoRecord info;
  info.nextSerial = 77;
  {
    FailAllocationsFrom fail(sizeof(DbInfoRecord));
    EXPECT_EQ(ReadDbInfoFromFile(&info, path.c_str()), 0);
    EXPECT_EQ(NewDatabaseObject(), nullptr);
    EXPECT_EQ(cache.NewDatabase(), nullptr);
    EXPECT_EQ(cache.Open(path.c_str()), nullptr);
    EXPECT_EQ(fail.Failed(), 4);
  }
  EXPECT_EQ(info.nextSerial, 77);
  EXPECT_EQ(ReadDbInfoFromFile(&info, path.c_str()), 1);

  // Opening: no record list, records or images to be had, so the object ends up empty.
  for (size_t from : {size_t{64}, size_t{1000}, size_t{1600}}) {
    SCOPED_TRACE(from);
    CorvalinPDB opened;
    opened.SetFilePath(path.c_str());
    DatabaseResult result;
    result.ok = true;
    {
      FailAllocationsFrom fail(from);
      result = opened.Open(0);
      EXPECT_GT(fail.Failed(), 0);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(opened.GetRecordCount(), 0u);
    EXPECT_TRUE(OpenPath(opened, path.c_str(), 0).ok);
    EXPECT_EQ(opened.GetRecordCount(), db.GetRecordCount());
  }
  RemoveScratchFolder(dir);
}

TEST_F(OutOfMemoryTest, ReplaceTextKeepsTheSourceCut) {
  const std::string source(5000, 'a');
  std::vector<char> dest(6001, 'x');
  {
    FailAllocationsFrom fail(4096);
    EXPECT_EQ(ReplaceText(source.c_str(), dest.data(), 6000, "a", "b", 1), -1);
    EXPECT_EQ(fail.Failed(), 1);
  }
  EXPECT_EQ(std::string(dest.data()), source);
}

}  // namespace
