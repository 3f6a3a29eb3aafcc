// Moving the records a filter lists into another database: 10,000 of 64,999 records (an Integer range)
// copied into an empty database of the same layout and deleted from the source, beside the deletion by
// filter of the same records, which leaves the source the same. Once per run, both sources are saved
// under a fixed clock and their files compared byte for byte ("identical" = 1); a difference ends the
// benchmark with an error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_datasets.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "engine_context.h"
#include "filters.h"
#include "links.h"

using namespace corvalin;
using corvalin_bench::Datasets;

namespace {

constexpr int kRecords = 64999;

// Always the same second, so that two saves write the same header dates.
class FixedClock : public Clock {
 public:
  std::time_t Now() override { return 1700000000; }
  LocalTime Local(std::time_t) override { return LocalTime{2023, 11, 14, 22, 13, 20, 2, 317, false}; }
};

// The source with its filter row on Amount set so that about 10,000 records pass.
std::unique_ptr<CorvalinPDB> OpenSource() {
  auto db = std::make_unique<CorvalinPDB>();
  if (!OpenPath(*db, Datasets::Get().MixedDatabase(kRecords).c_str(), 0).ok) return nullptr;
  FilterRow row = db->GetInfo().filterRows[0];
  row.enabled = 1;
  row.field = corvalin_bench::kMixedAmount;
  row.low = -100000;
  row.high = -69230;
  db->Layout().SetFilterRow(0, row);
  return db;
}

std::vector<uint32_t> Listed(const CorvalinPDB& db) {
  std::vector<uint32_t> listed;
  for (uint32_t k = 0; k < db.GetRecordCount(); ++k)
    if (IsRecordShown(db, k)) listed.push_back(k);
  return listed;
}

std::unique_ptr<CorvalinPDB> EmptyTarget() {
  auto db = std::make_unique<CorvalinPDB>();
  corvalin_bench::DefineMixedLayout(*db);
  return db;
}

// The walk of the move: from the last listed record down.
uint32_t Move(CorvalinPDB& source, CorvalinPDB& target) {
  std::vector<uint32_t> listed = Listed(source);
  std::reverse(listed.begin(), listed.end());
  uint32_t deleted = 0;
  CopyRecordListToDatabase(&source, &target, listed, 1, nullptr, nullptr, &deleted);
  return deleted;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 1 when the moved source and the source after the deletion by filter are the same file.
bool SameResult(uint32_t* moved) {
  FixedClock clock;
  SetEngineClock(&clock);
  auto a = OpenSource();
  auto b = OpenSource();
  auto target = EmptyTarget();
  bool same = false;
  if (a && b) {
    *moved = Move(*a, *target);
    b->DeleteRecordsByFilter(0, 0);
    const std::string pa = Datasets::Get().Scratch("moved.pdb");
    const std::string pb = Datasets::Get().Scratch("deleted.pdb");
    a->SetFilePath(pa.c_str());
    b->SetFilePath(pb.c_str());
    same = a->Save().ok && b->Save().ok && FileBytes(pa) == FileBytes(pb) &&
           target->GetRecordCount() == *moved;
  }
  SetEngineClock(nullptr);
  return same;
}

void BM_MoveListedRecords(benchmark::State& state) {
  uint32_t moved = 0;
  if (!SameResult(&moved)) {
    state.SkipWithError("the moved source differs from the source after the deletion by filter");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto source = OpenSource();
    auto target = EmptyTarget();
    state.ResumeTiming();
    benchmark::DoNotOptimize(Move(*source, *target));
    state.PauseTiming();
    source.reset();
    target.reset();
    state.ResumeTiming();
  }
  state.counters["moved"] = moved;
  state.counters["identical"] = 1;
}

void BM_DeleteByFilter(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto source = OpenSource();
    state.ResumeTiming();
    source->DeleteRecordsByFilter(0, 0);
    state.PauseTiming();
    source.reset();
    state.ResumeTiming();
  }
}

// The copies alone, the part of the move that the deletion by filter has no counterpart for.
void BM_CopyListedRecordsOnly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto source = OpenSource();
    auto target = EmptyTarget();
    std::vector<uint32_t> listed = Listed(*source);
    state.ResumeTiming();
    CopyRecordListToDatabase(source.get(), target.get(), listed, 0, nullptr, nullptr, nullptr);
    state.PauseTiming();
    source.reset();
    target.reset();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_MoveListedRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteByFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyListedRecordsOnly)->Unit(benchmark::kMillisecond);
