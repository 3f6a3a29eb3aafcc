// The filter table and deletion by filter over the mixed data set (bench_datasets.h), as Open leaves a
// database in memory:
// - six enabled filter rows, (Name contains "ka" OR Amount in a range) AND Price in a range AND NOT
//   Done AND Day in a range AND Time from 06:00 to 20:00, building the filter table, beside SQLite
//   running the same WHERE over the same rows (its pages all in its cache) and collecting the ids; the
//   two interleaved in one run, with the medians of both and their ratio (engine / SQLite) as counters,
//   and the passing counts checked to be equal;
// - deletion of every record by filter, and freeing a whole database, at 1,000, 10,000 and 64,999
//   records, with the cost per record as a counter (it should not grow with the count).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_datasets.h"
#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "filters.h"

using namespace corvalin;
using namespace corvalin_bench;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Records(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

// The bounds of the six rows, shared by the filter table and the SQL text.
constexpr const char* kNamePart = "ka";
constexpr int32_t kAmountLow = -20000, kAmountHigh = 50000;
constexpr const char* kPriceLow = "100";
constexpr const char* kPriceHigh = "5000";
constexpr int kHourFrom = 6, kHourTo = 20;
int32_t FirstDay() { return DayNumber(1, 1, 2003); }
int32_t LastDay() { return DayNumber(12, 31, 2012); }

std::unique_ptr<CorvalinPDB> OpenMixed(int n) {
  auto db = std::make_unique<CorvalinPDB>();
  db->SetFilePath(Datasets::Get().MixedDatabase(n).c_str());
  if (!db->Open(0)) return nullptr;
  return db;
}

void SetSixRows(CorvalinPDB& db) {
  FilterRow rows[kFilterRowCount];
  std::copy(std::begin(db.GetInfo().filterRows), std::end(db.GetInfo().filterRows), rows);
  for (int r = 0; r < kFilterRowCount; ++r) rows[r] = FilterRow{};
  for (int r = 0; r < kFilterRowCount; ++r) rows[r].enabled = 1;
  rows[0].field = kMixedName;
  std::strcpy(rows[0].text1, kNamePart);
  rows[0].group = 0x01;  // "("
  rows[1].field = kMixedAmount;
  rows[1].low = kAmountLow;
  rows[1].high = kAmountHigh;
  rows[1].flags = 0x02;  // OR
  rows[1].group = 0x02;  // ")"
  rows[2].field = kMixedPrice;
  std::strcpy(rows[2].text1, kPriceLow);
  std::strcpy(rows[2].text2, kPriceHigh);
  rows[3].field = kMixedDone;
  rows[3].low = 1;
  rows[3].flags = 0x01;  // NOT
  rows[4].field = kMixedDay;
  rows[4].low = 0;  // custom range
  EncodeLE32(reinterpret_cast<uint8_t*>(rows[4].text1), static_cast<uint32_t>(FirstDay()));
  EncodeLE32(reinterpret_cast<uint8_t*>(rows[4].text2), static_cast<uint32_t>(LastDay()));
  rows[5].field = kMixedTime;
  const uint8_t from[4] = {0, 0, kHourFrom, 0}, to[4] = {0, 0, kHourTo, 0};
  std::memcpy(rows[5].text1, from, 4);
  std::memcpy(rows[5].text2, to, 4);
  db.Layout().SetFilterRows(rows);
}

// The same condition in SQL over the table of bench_datasets.h (minutes = hour x 60 + minute; the data
// set's times have no seconds, so 20:00 is the last time that passes on both sides).
std::string SixRowsWhere() {
  return std::string("SELECT id FROM records WHERE (name LIKE '%") + kNamePart + "%' OR amount BETWEEN " +
         std::to_string(kAmountLow) + " AND " + std::to_string(kAmountHigh) + ") AND price BETWEEN " + kPriceLow +
         " AND " + kPriceHigh + " AND NOT done = 1 AND day BETWEEN " + std::to_string(FirstDay()) + " AND " +
         std::to_string(LastDay()) + " AND minutes BETWEEN " + std::to_string(kHourFrom * 60) + " AND " +
         std::to_string(kHourTo * 60);
}

// An SQLite connection to the data set with the statement prepared and every page in its cache.
class SqliteWhere {
 public:
  SqliteWhere(const std::string& path, const std::string& sql) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
    sqlite3_exec(db_, "PRAGMA cache_size=-1000000;", nullptr, nullptr, nullptr);  // 1 GB: all pages stay
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &select_, nullptr) != SQLITE_OK) return;
    ids_.reserve(65000);
    ok_ = Run();
    sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr);  // one read transaction: no re-checks per run
  }
  ~SqliteWhere() {
    if (db_) sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }
  bool ok() const { return ok_; }
  // Runs the statement, keeping the ids of the rows, as the filter table keeps record positions.
  bool Run() {
    ids_.clear();
    int rc;
    while ((rc = sqlite3_step(select_)) == SQLITE_ROW) ids_.push_back(static_cast<uint32_t>(sqlite3_column_int(select_, 0)));
    sqlite3_reset(select_);
    return rc == SQLITE_DONE;
  }
  const std::vector<uint32_t>& ids() const { return ids_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  std::vector<uint32_t> ids_;
  bool ok_ = false;
};

// The filter table of six rows beside SQLite's WHERE over the same rows.
void BM_SixRowFilterVsSqlite(benchmark::State& state) {
  const int n = Records(state);
  std::unique_ptr<CorvalinPDB> db = OpenMixed(n);
  SqliteWhere sql(Datasets::Get().MixedSqlite(n), SixRowsWhere());
  if (!db || !sql.ok()) {
    state.SkipWithError("data set");
    return;
  }
  auto table = std::make_unique<FilterTable>();
  db->BindFilterTable(table.get());
  SetSixRows(*db);
  db->CreateFilterTable();
  if (std::vector<uint32_t>(table->entries, table->entries + table->Count()) != sql.ids()) {
    state.SkipWithError("the filter table and SQLite disagree");
    return;
  }
  std::vector<double> filters, selects;
  for (auto _ : state) {
    auto start = Clock::now();
    sql.Run();
    selects.push_back(Seconds(start, Clock::now()));
    start = Clock::now();
    db->CreateFilterTable();
    const double seconds = Seconds(start, Clock::now());
    filters.push_back(seconds);
    state.SetIterationTime(seconds);
    benchmark::DoNotOptimize(table->Count());
  }
  state.counters["passing"] = table->Count();
  state.counters["filter_us"] = Median(filters) * 1e6;
  state.counters["sqlite_us"] = Median(selects) * 1e6;
  state.counters["filter_per_sqlite"] = Median(filters) / Median(selects);
  state.counters["filter_ns_per_record"] = Median(filters) * 1e9 / n;
}

// Every record deleted by a filter they all pass (no row enabled), as Open left them.
void BM_DeleteAllByFilter(benchmark::State& state) {
  const int n = Records(state);
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CorvalinPDB> db = OpenMixed(n);
    if (!db) {
      state.SkipWithError("data set");
      break;
    }
    state.ResumeTiming();
    const auto start = Clock::now();
    db->DeleteRecordsByFilter(0, 0);
    times.push_back(Seconds(start, Clock::now()));
    state.PauseTiming();
    if (db->GetRecordCount() != 0) state.SkipWithError("records left");
    db.reset();
    state.ResumeTiming();
  }
  state.counters["us_per_record"] = Median(times) * 1e6 / n;
  state.SetItemsProcessed(state.iterations() * n);
}

// A database freed as a whole (its records, log and tables), as Open left it.
void BM_FreeDatabase(benchmark::State& state) {
  const int n = Records(state);
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CorvalinPDB> db = OpenMixed(n);
    if (!db) {
      state.SkipWithError("data set");
      break;
    }
    state.ResumeTiming();
    const auto start = Clock::now();
    db.reset();
    times.push_back(Seconds(start, Clock::now()));
  }
  state.counters["us_per_record"] = Median(times) * 1e6 / n;
  state.SetItemsProcessed(state.iterations() * n);
}

#define SIZES Arg(1000)->Arg(10000)->Arg(64999)
BENCHMARK(BM_SixRowFilterVsSqlite)->SIZES->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteAllByFilter)->SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeDatabase)->SIZES->Unit(benchmark::kMicrosecond);

}  // namespace
