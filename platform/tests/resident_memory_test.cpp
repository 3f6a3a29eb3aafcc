// Settling at rest gives the heap's free pages back and leaves the heap usable.
#include "resident_memory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace corvalin;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The resident kilobytes of the process's heap, from /proc/self/smaps_rollup's neighbour status file.
long ResidentAnonymousKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  return -1;
}

}  // namespace

TEST(ResidentMemory, FreedHeapPagesLeaveAndTheHeapStaysUsable) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in quarantine and does not trim";
  // Many small blocks (below malloc's mapping threshold) touched, then freed: their pages stay with the
  // heap until it is trimmed.
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 4096; ++i) {
    blocks.emplace_back(new char[8192]);
    for (int k = 0; k < 8192; k += 512) blocks.back()[k] = static_cast<char>(k);
  }
  blocks.erase(blocks.begin() + 1, blocks.end());
  const long before = ResidentAnonymousKb();
  ASSERT_GT(before, 0);
  SettleAtRest();
  const long after = ResidentAnonymousKb();
  EXPECT_LT(after, before - 16 * 1024) << "before " << before << " kB, after " << after << " kB";

  // Settling twice is harmless and the heap still gives and takes.
  SettleAtRest();
  std::unique_ptr<char[]> again(new char[1 << 16]);
  again[0] = 'x';
  EXPECT_EQ(again[0], 'x');
  EXPECT_EQ(blocks.front() != nullptr, true);
}
