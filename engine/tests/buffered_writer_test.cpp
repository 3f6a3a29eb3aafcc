// The buffered writer: the bytes of the file are the bytes put, in order, whatever mix of copies,
// reserved room and bytes in place; in-place runs that follow one another in memory leave in one write
// from where they lie; a failing write stops everything after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <vector>

#include "buffered_writer.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps every append: its bytes, where they came from and how many.
class RecordingFile : public WritableFile {
 public:
  int Append(const void* data, size_t n) override {
    if (failAt >= 0 && static_cast<int>(appends.size()) == failAt) return ENOSPC;
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    appends.push_back({p, n});
    return 0;
  }
  int Sync() override { return 0; }
  int Close() override { return 0; }
  struct Write {
    const uint8_t* from;
    size_t size;
  };
  Bytes bytes;
  std::vector<Write> appends;
  int failAt = -1;  // the append that fails
};

Bytes Sequence(size_t n, uint8_t start) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), start);
  return b;
}

TEST(BufferedWriterTest, TheFileHoldsThePiecesInOrder) {
  const Bytes block = Sequence(300000, 1);  // "records" lying one after another
  const Bytes other = Sequence(5000, 7);
  RecordingFile file;
  BufferedWriter w(&file, 4096);
  Bytes expected;
  auto copy = [&](const Bytes& b) {
    ASSERT_TRUE(w.Copy(b.data(), b.size()));
    expected.insert(expected.end(), b.begin(), b.end());
  };
  auto inPlace = [&](const Bytes& b, size_t from, size_t n) {
    ASSERT_TRUE(w.PutInPlace(b.data() + from, n));
    expected.insert(expected.end(), b.begin() + from, b.begin() + from + n);
  };
  copy(Sequence(100, 3));
  uint8_t* room = w.Reserve(16);
  ASSERT_NE(room, nullptr);
  std::memset(room, 0xAB, 16);
  expected.insert(expected.end(), 16, 0xAB);
  // Consecutive images join into one run of 250,000 bytes, written where it lies.
  for (size_t at = 0; at < 250000; at += 1000) inPlace(block, at, 1000);
  // Short runs, out of memory order, go through the buffer.
  inPlace(block, 260000, 300);
  inPlace(other, 100, 4000);
  inPlace(block, 250000, 10);
  copy(Sequence(70000, 9));  // long enough to be written straight from the caller's bytes
  copy(Sequence(3, 1));
  ASSERT_TRUE(w.Finish());
  EXPECT_EQ(file.bytes, expected);
  EXPECT_EQ(w.size(), expected.size());
  EXPECT_EQ(w.error(), 0);
  bool runWrittenInPlace = false;
  for (const RecordingFile::Write& a : file.appends) {
    if (a.size > 4096) {  // only the long ones pass the buffer
      EXPECT_TRUE(a.size == 250000 || a.size == 70000) << a.size;
    }
    if (a.from == block.data() && a.size == 250000) runWrittenInPlace = true;
  }
  EXPECT_TRUE(runWrittenInPlace);
}

TEST(BufferedWriterTest, AFailedWriteStopsEverythingAfterIt) {
  const Bytes block = Sequence(200000, 1);
  for (int failAt = 0; failAt < 3; ++failAt) {
    RecordingFile file;
    file.failAt = failAt;
    BufferedWriter w(&file, 1024);
    bool ok = w.Copy(block.data(), 3000) && w.PutInPlace(block.data() + 3000, 100000) &&
              w.Copy(block.data(), 10) && w.Finish();
    EXPECT_FALSE(ok) << failAt;
    EXPECT_EQ(w.error(), ENOSPC) << failAt;
    EXPECT_EQ(w.Reserve(1), nullptr);
    EXPECT_FALSE(w.Finish());
    EXPECT_EQ(static_cast<int>(file.appends.size()), failAt) << failAt;
  }
}

}  // namespace
