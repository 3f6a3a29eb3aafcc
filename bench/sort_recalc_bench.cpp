// Speed of sorting, recalculation, record expansion and packing, and searching on a full table of 64,999
// records, each beside a plain standard-library version over the same data in the same run: std::sort
// for the sorts, a loop over an array for the recalculation, copies of the stored images for expansion
// and packing, and a substring scan for the search. The sorts also run beside SQLite's ORDER BY over the
// same rows, interleaved in one benchmark that reports both medians and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "engine_context.h"
#include "formulas.h"
#include "layout_fixtures.h"
#include "record_image.h"
#include "search.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

constexpr uint32_t kRecords = 64999;

// The records of the benchmark database: a name, an amount, a city, a price and a running total
// (the previous record's amount plus this one's).
struct Data {
  std::vector<std::string> names, cities, prices;
  std::vector<int32_t> amounts;
};

struct Fixture {
  CorvalinPDB db;
  Data data;
  std::vector<const RecordEntry*> original;  // table order as built
  sqlite3* sql = nullptr;  // kept open for the whole run

  Fixture() {
    db.SetQuiet(1);
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldType(1, kFieldInteger);
    db.Layout().SetFieldType(2, kFieldText);
    db.Layout().SetFieldType(3, kFieldFloat);
    db.Layout().SetFieldType(4, kFieldCalculated);
    Formula formula;
    formula.count = 3;
    formula.tokens[0] = {kTokenField, -2};  // previous record's field 1
    formula.tokens[1] = {kTokenField, 2};   // this record's field 1
    formula.tokens[2] = {kTokenOperator, 2};
    db.Layout().SetFormula(4, formula);
    EditLayout(db, [](auto& layout) { layout.fields[4].setResultType(kResultInteger); });

    std::mt19937 random(7);
    const char* cities[] = {"Oslo", "Bergen", "Lyon", "Porto", "Graz", "Turku", "Cork", "Brno"};
    auto word = [&](int length) {
      std::string w;
      for (int i = 0; i < length; ++i) w.push_back(static_cast<char>((i == 0 ? 'A' : 'a') + random() % 26));
      return w;
    };
    const uint32_t size = db.FullRecordSize();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    for (uint32_t i = 0; i < kRecords; ++i) {
      data.names.push_back(word(6 + random() % 10) + " " + word(5 + random() % 8));
      data.amounts.push_back(static_cast<int32_t>(random() % 2000) - 1000);
      data.cities.push_back(cities[random() % 8]);
      char price[32];
      auto r = std::to_chars(price, price + 31, (random() % 100000) / 100.0, std::chars_format::fixed, 2);
      *r.ptr = '\0';
      data.prices.push_back(price);
      InitRecordBuffer(buffer.get(), db, size);
      SetFieldValue(0, data.names.back().c_str(), buffer.get(), db);
      uint8_t amount[4];
      std::memcpy(amount, &data.amounts.back(), 4);  // little-endian host
      SetFieldValue(1, amount, buffer.get(), db);
      SetFieldValue(2, data.cities.back().c_str(), buffer.get(), db);
      SetFieldValue(3, price, buffer.get(), db);
      uint32_t index = kAppendIndex;
      PutRecordKeepingValues(db, &index, buffer.get(), 0, 0);
    }
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) original.push_back(db.GetRecordEntry(i));
    LoadSqlite();
  }

  // The same rows in an SQLite table held in memory, as the engine holds its records (price as a REAL,
  // parsed once as the engine's sort reads each key value once).
  void LoadSqlite() {
    if (sqlite3_open(":memory:", &sql) != SQLITE_OK) return;
    sqlite3_exec(sql,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                 "CREATE TABLE records(id INTEGER PRIMARY KEY, name TEXT, amount INTEGER, city TEXT, price REAL);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sql, "INSERT INTO records VALUES(?,?,?,?,?)", -1, &insert, nullptr);
    for (uint32_t i = 0; i < kRecords; ++i) {
      sqlite3_bind_int(insert, 1, static_cast<int>(i));
      sqlite3_bind_text(insert, 2, data.names[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 3, data.amounts[i]);
      sqlite3_bind_text(insert, 4, data.cities[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_double(insert, 5, std::strtod(data.prices[i].c_str(), nullptr));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(sql, "COMMIT;", nullptr, nullptr, nullptr);
  }

  // Puts the table back into the order it was built in.
  void Restore() {
    const uint32_t n = db.GetRecordCount();
    std::unordered_map<const RecordEntry*, uint32_t> at;  // where each entry is now
    for (uint32_t i = 0; i < n; ++i) at[db.GetRecordEntry(i)] = i;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t from = at[original[i]];
      if (from == i) continue;
      at[db.GetRecordEntry(i)] = from;
      db.SwapRecords(i, from);
    }
  }
};

Fixture& Shared() {
  static Fixture* fixture = new Fixture();  // kept for the whole run
  return *fixture;
}

int FoldedCompare(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void SetKeys(CorvalinPDB& db, int k1, int d1, int k2, int d2, int k3, int d3) {
  const SortKey keys[kSortKeyCount] = {{static_cast<uint8_t>(k1), static_cast<uint8_t>(d1)},
                                       {static_cast<uint8_t>(k2), static_cast<uint8_t>(d2)},
                                       {static_cast<uint8_t>(k3), static_cast<uint8_t>(d3)}};
  db.Layout().SetSortKeys(keys);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs the query and steps through every row it gives.
long StepAll(sqlite3* sql, const char* query) {
  sqlite3_stmt* select = nullptr;
  long rows = 0;
  if (sqlite3_prepare_v2(sql, query, -1, &select, nullptr) != SQLITE_OK) return -1;
  while (sqlite3_step(select) == SQLITE_ROW) rows += sqlite3_column_int(select, 0) >= 0;
  sqlite3_finalize(select);
  return rows;
}

// Times CorvalinPDB::Sort on the given keys, each run from the records' first order, beside SQLite
// sorting the same rows by the same keys (the time reported is the engine's).
void TimeSort(benchmark::State& state, const char* orderBy, int k1, int d1, int k2, int d2, int k3, int d3) {
  using Clock = std::chrono::steady_clock;
  Fixture& fx = Shared();
  SetKeys(fx.db, k1, d1, k2, d2, k3, d3);
  std::vector<double> sorts, queries;
  for (auto _ : state) {
    fx.Restore();
    auto start = Clock::now();
    if (StepAll(fx.sql, orderBy) != static_cast<long>(kRecords)) state.SkipWithError("ORDER BY failed");
    queries.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    fx.db.Sort(0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sorts.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  fx.Restore();
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["sort_ms"] = Median(sorts) * 1e3;
  state.counters["orderby_ms"] = Median(queries) * 1e3;
  state.counters["sort_per_orderby"] = Median(sorts) / Median(queries);
}

void BM_SortOneTextKey(benchmark::State& state) {
  TimeSort(state, "SELECT id FROM records ORDER BY name COLLATE NOCASE", 0, 1, 255, 1, 255, 1);
}
BENCHMARK(BM_SortOneTextKey)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_StdSortOneTextKey(benchmark::State& state) {
  Fixture& fx = Shared();
  std::vector<const std::string*> items;
  for (const std::string& s : fx.data.names) items.push_back(&s);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<const std::string*> v = items;
    state.ResumeTiming();
    std::sort(v.begin(), v.end(),
              [](const std::string* a, const std::string* b) { return FoldedCompare(*a, *b) < 0; });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_StdSortOneTextKey)->Unit(benchmark::kMillisecond);

// City, amount descending, price.
void BM_SortThreeKeys(benchmark::State& state) {
  TimeSort(state, "SELECT id FROM records ORDER BY city COLLATE NOCASE, amount DESC, price", 2, 1, 1, 0, 3, 1);
}
BENCHMARK(BM_SortThreeKeys)->Unit(benchmark::kMillisecond)->UseManualTime();

// The prices are parsed once per record before the sort, as the engine reads each key value once.
void BM_StdSortThreeKeys(benchmark::State& state) {
  Fixture& fx = Shared();
  struct Item {
    uint32_t index;
    double price;
  };
  const Data& d = fx.data;
  for (auto _ : state) {
    std::vector<Item> v(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) v[i] = {i, std::strtod(d.prices[i].c_str(), nullptr)};
    std::sort(v.begin(), v.end(), [&](const Item& a, const Item& b) {
      int r = FoldedCompare(d.cities[a.index], d.cities[b.index]);
      if (r) return r < 0;
      if (d.amounts[a.index] != d.amounts[b.index]) return d.amounts[a.index] > d.amounts[b.index];
      return a.price < b.price;
    });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_StdSortThreeKeys)->Unit(benchmark::kMillisecond);

void BM_FullRecalculation(benchmark::State& state) {
  Fixture& fx = Shared();
  SetKeys(fx.db, 255, 1, 255, 1, 255, 1);
  for (auto _ : state) fx.db.Recalculate(0);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FullRecalculation)->Unit(benchmark::kMillisecond);

// The same values computed over a plain array and written as texts.
void BM_PlainRecalculationScan(benchmark::State& state) {
  Fixture& fx = Shared();
  std::vector<std::string> totals(kRecords);
  for (auto _ : state) {
    int32_t previous = 0;
    for (uint32_t i = 0; i < kRecords; ++i) {
      char text[16];
      auto r = std::to_chars(text, text + sizeof text, previous + fx.data.amounts[i]);
      totals[i].assign(text, r.ptr);
      previous = fx.data.amounts[i];
    }
    benchmark::DoNotOptimize(totals.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainRecalculationScan)->Unit(benchmark::kMillisecond);

// Every record expanded into a full-size buffer and packed back, as recalculation, import and merge do
// for each record they touch; beside it, each stored image copied out and back.
void BM_ExpandAndPackEveryRecord(benchmark::State& state) {
  Fixture& fx = Shared();
  std::vector<uint8_t> buffer(fx.db.FullRecordSize()), image(kMaxRecordSize);
  for (auto _ : state) {
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < fx.db.GetRecordCount(); ++i) {
      fx.db.ExpandRecord(i, buffer.data());
      bytes += PackedRecordSize(buffer.data(), fx.db);
      PackRecordImage(image.data(), buffer.data(), fx.db);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ExpandAndPackEveryRecord)->Unit(benchmark::kMillisecond);

void BM_PlainCopyEveryRecord(benchmark::State& state) {
  Fixture& fx = Shared();
  std::vector<uint8_t> buffer(kMaxRecordSize), image(kMaxRecordSize);
  for (auto _ : state) {
    for (uint32_t i = 0; i < fx.db.GetRecordCount(); ++i) {
      uint32_t size = 0;
      const uint8_t* stored = fx.db.GetRecordImage(i, &size);
      std::memcpy(buffer.data(), stored, size);
      std::memcpy(image.data(), buffer.data(), size);
    }
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainCopyEveryRecord)->Unit(benchmark::kMillisecond);

void BM_SearchAllFieldsNoMatch(benchmark::State& state) {
  Fixture& fx = Shared();
  fx.db.Layout().SetSearchField(255);
  EditLayout(fx.db, [&](auto& layout) {
    layout.caseSensitive = 0;
    layout.beginsWith = 0;
  });
  int position = 0, column = 0;
  for (auto _ : state) {
    int found = FindText(fx.db, 0, 0, &position, &column, nullptr, "zzqqxj", StoredSearch(fx.db));
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SearchAllFieldsNoMatch)->Unit(benchmark::kMillisecond);

// A case-blind substring scan over the same texts.
void BM_PlainSearchScan(benchmark::State& state) {
  Fixture& fx = Shared();
  const Data& d = fx.data;
  const std::string_view needle = "zzqqxj";
  auto contains = [&](std::string_view text) {
    if (text.size() < needle.size()) return false;
    for (size_t s = 0; s + needle.size() <= text.size(); ++s) {
      size_t k = 0;
      while (k < needle.size() && (text[s + k] | 0x20) == needle[k]) ++k;
      if (k == needle.size()) return true;
    }
    return false;
  };
  for (auto _ : state) {
    int found = -1;
    for (uint32_t i = 0; i < kRecords && found < 0; ++i) {
      char amount[16];
      auto r = std::to_chars(amount, amount + sizeof amount, d.amounts[i]);
      if (contains(d.names[i]) || contains(std::string_view(amount, r.ptr - amount)) ||
          contains(d.cities[i]) || contains(d.prices[i]))
        found = static_cast<int>(i);
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PlainSearchScan)->Unit(benchmark::kMillisecond);

}  // namespace
