// Two-way merges of two copies of one database: 10,000 records per side, and copies that hold the
// 64,999 records a database can keep once merged (59,090 per side), with B's table in the same order as
// A's or reversed. A tenth of each side is its own; of the shared records a third is newer in A, a third
// newer in B. The counters are checked against what the data must give. The six 10 ms pauses of a merge
// are in the real time, not in the CPU time: the counters give both (the process's CPU time, so work on
// any thread counts) and the wall time less the pauses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "field_values.h"
#include "identity.h"
#include "merge.h"
#include "record_pairing.h"
#include "record_image.h"
#include "layout_fixtures.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

using Image = std::vector<uint8_t>;

struct Copies {
  std::vector<Image> a, b;
  int32_t shared = 0, own = 0, newerInA = 0, newerInB = 0;
};

Image MakeImage(CorvalinPDB& db, uint32_t k, uint32_t stamp) {
  std::vector<uint8_t> buffer(db.FullRecordSize());
  InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
  char text[64];
  std::snprintf(text, sizeof text, "Record %06u version %u", k, stamp);
  SetFieldValue(0, text, buffer.data(), db);
  const int32_t number = static_cast<int32_t>(k);
  SetFieldValue(1, &number, buffer.data(), db);
  RecordSyncHeader h;
  std::memcpy(h.id, "bench", 5);
  h.id[5] = static_cast<uint8_t>(k >> 16);
  h.id[6] = static_cast<uint8_t>(k >> 8);
  h.id[7] = static_cast<uint8_t>(k);
  h.created = 1000;
  h.serial = static_cast<uint16_t>(k);
  h.modified = stamp;
  PutRecordSyncHeader(h, buffer.data());
  Image image(PackedRecordSize(buffer.data(), db));
  PackRecordImage(image.data(), buffer.data(), db);
  return image;
}

CorvalinPDB& Layout() {
  static CorvalinPDB db;
  static bool ready = false;
  if (!ready) {
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldType(1, kFieldInteger);
    ready = true;
  }
  return db;
}

const Copies& MakeCopies(uint32_t perSide, bool reversed) {
  static std::vector<std::pair<uint64_t, std::unique_ptr<Copies>>> made;
  const uint64_t key = (static_cast<uint64_t>(perSide) << 1) | (reversed ? 1 : 0);
  for (auto& m : made)
    if (m.first == key) return *m.second;
  auto c = std::make_unique<Copies>();
  CorvalinPDB& db = Layout();
  c->own = static_cast<int32_t>(perSide / 10);
  c->shared = static_cast<int32_t>(perSide) - c->own;
  for (int32_t k = 0; k < c->shared; ++k) {
    const uint32_t stampA = k % 3 == 1 ? 2000 : 1000;
    const uint32_t stampB = k % 3 == 2 ? 2000 : 1000;
    c->newerInA += k % 3 == 1;
    c->newerInB += k % 3 == 2;
    c->a.push_back(MakeImage(db, static_cast<uint32_t>(k), stampA));
    c->b.push_back(MakeImage(db, static_cast<uint32_t>(k), stampB));
  }
  for (int32_t k = 0; k < c->own; ++k) {
    c->a.push_back(MakeImage(db, static_cast<uint32_t>(c->shared + k), 1000));
    c->b.push_back(MakeImage(db, static_cast<uint32_t>(c->shared + c->own + k), 1000));
  }
  if (reversed) std::reverse(c->b.begin(), c->b.end());
  made.emplace_back(key, std::move(c));
  return *made.back().second;
}

void Fill(CorvalinPDB& db, const std::vector<Image>& images) {
  db.Layout().ReplaceLayout(Layout().GetInfo());
  for (const Image& image : images)
    db.AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr);
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

constexpr double kPauseSeconds = 6 * 0.010;  // the merge's six pauses

void BM_MultiSync(benchmark::State& state) {
  const uint32_t perSide = static_cast<uint32_t>(state.range(0));
  const Copies& copies = MakeCopies(perSide, state.range(1) != 0);
  MergeResult r;
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto a = std::make_unique<CorvalinPDB>();
    auto b = std::make_unique<CorvalinPDB>();
    Fill(*a, copies.a);
    Fill(*b, copies.b);
    state.ResumeTiming();
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    benchmark::DoNotOptimize(MergeCopies(*a, *b, true, nullptr, &r));
    cpu += ProcessCpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    state.PauseTiming();
    a.reset();
    b.reset();
    state.ResumeTiming();
  }
  const int32_t total = copies.shared + 2 * copies.own;
  if (r.addedToA != copies.own || r.addedToB != copies.own || r.replacedInA != copies.newerInB ||
      r.replacedInB != copies.newerInA || r.countAAfter != total || r.countBAfter != total ||
      r.deletedFromA != 0 || r.deletedFromB != 0)
    state.SkipWithError("unexpected merge counters");
  state.counters["addedToA"] = r.addedToA;
  state.counters["replacedInA"] = r.replacedInA;
  state.counters["recordsAfter"] = r.countAAfter;
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wall / n * 1e3;
  state.counters["cpu_ms"] = cpu / n * 1e3;
  state.counters["wall_less_pauses_ms"] = (wall / n - kPauseSeconds) * 1e3;
}

BENCHMARK(BM_MultiSync)
    ->ArgNames({"perSide", "reversed"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({59090, 0})
    ->Args({59090, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
