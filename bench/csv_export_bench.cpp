// CSV export of mixed databases (Text of up to 30 characters, Integer, Float, Date, Time, Check-Box, a
// Pop-Up of 60 items and a Note of up to 500 characters, repeated over 20 or 100 fields) at 10,000,
// 30,000 and 64,999 records, beside two bounds of the same run: writing the finished bytes with one
// plain fwrite, and the display text of every cell (GetFieldTextEx) without writing anything.
// The export's heap peak (bytes allocated at once during the export) is reported as a counter.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "csv_export.h"
#include "dates.h"
#include "display_text.h"
#include "engine_context.h"
#include "pdb_format.h"
#include "record_image.h"
#include "internal/field_bytes.h"

// ---- Heap accounting: the bytes held at once, and their peak since the last reset ----
namespace {
// Live heap bytes as counted by the replaced operators below, measured with malloc_usable_size and
// not the requested size, so a block may count a few bytes more than asked for; allocations made
// with plain malloc are not counted.
std::atomic<long long> g_heapNow{0};
std::atomic<long long> g_heapPeak{0};
void CountAlloc(void* p) {
  if (!p) return;
  // The new total comes from the atomic add itself, so each thread compares its own result and not
  // a value another thread has already changed.
  const long long now = g_heapNow += static_cast<long long>(malloc_usable_size(p));
  long long peak = g_heapPeak.load();
  // Raises the peak only while this total is higher; on failure compare_exchange_weak reloads
  // peak, and the loop ends once the store succeeds or another thread has stored a higher peak.
  while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
  }
}
// Counts and frees a block of the operators below (not inlined, so that the compiler does not take the
// free for one of a block that operator new made).
[[gnu::noinline]] void CountAndFree(void* p) {
  // The usable size is read before the block is freed, because it cannot be read afterwards; using
  // the same measure as CountAlloc keeps g_heapNow balanced.
  if (p) g_heapNow -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

// Replacing the global operator new counts every new in the process, the library's and the
// benchmark framework's included; a zero-byte request asks malloc for 1 byte, so each call gets a
// distinct block.
void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  CountAlloc(p);
  return p;
}
// The array and nothrow forms delegate or repeat the same path, so every kind of allocation is
// counted the same way.
void* operator new[](size_t n) { return operator new(n); }
// The nothrow form returns null on failure instead of throwing; CountAlloc ignores null.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  CountAlloc(p);
  return p;
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Every delete form, sized or not, ends in CountAndFree, so the size argument is ignored and the
// usable size is subtracted instead.
void operator delete(void* p) noexcept { CountAndFree(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

using namespace corvalin;

constexpr int kPopupItems = 60;
// Field j gets type kTypeCycle[j % 8]: with 20 fields the first four types appear three times and
// the rest twice, and with 100 fields the first four appear 13 times and the rest 12.
const int kTypeCycle[] = {kFieldText, kFieldInteger, kFieldFloat,  kFieldDate,
                          kFieldTime, kFieldCheckBox, kFieldPopup, kFieldNote};

// Each character is drawn uniformly from the table; sizeof - 1 leaves out the terminating NUL. The
// table holds spaces, commas and double quotes, which CSV treats specially.
std::string Text(std::mt19937& random, size_t length) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz      ,\"ABCDE";
  std::string s;
  for (size_t i = 0; i < length; ++i) s.push_back(kLetters[random() % (sizeof kLetters - 1)]);
  return s;
}

// A database of n records over `fields` fields of the type cycle, the same for the same arguments.
std::unique_ptr<CorvalinPDB> MakeDatabase(int fields, int n) {
  // Starts from the default layout and overwrites the first `fields` definitions, each copied from
  // the default first, so members not set here keep their default values.
  auto db = std::make_unique<CorvalinPDB>();
  db->SetDefaultLayout();
  for (int j = 0; j < fields; ++j) {
    FieldDefinition f = db->GetInfo().fields[j];
    f.type = kTypeCycle[j % 8];
    f.length = f.type == kFieldNote ? 500 : 30;
    std::snprintf(f.name, sizeof f.name, "Field %d", j + 1);
    db->Layout().SetFieldDefinition(j, f);
  }
  // Popup items are added after every definition is in place, 60 to each popup field, under that
  // field's index.
  for (int j = 0; j < fields; ++j) {
    if (db->GetInfo().fields[j].type != kFieldPopup) continue;
    for (int k = 0; k < kPopupItems; ++k) db->Popups().AddPopupItem(("Item " + std::to_string(k)).c_str(), j);
  }
  std::vector<uint8_t> buffer(db->FullRecordSize());
  for (int r = 0; r < n; ++r) {
    // Each record's generator is seeded only from r and fields, so record r is identical for
    // 10,000, 30,000 and 64,999 records with the same field count.
    std::mt19937 random(static_cast<uint32_t>(r) * 2654435761u + static_cast<uint32_t>(fields));
    // The one buffer is reset before every record, so no value carries over from the record
    // before.
    InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
    for (int j = 0; j < fields; ++j) {
      uint8_t four[4];
      std::string text;
      switch (kTypeCycle[j % 8]) {
        case kFieldText:
          text = Text(random, 1 + random() % 30);
          SetFieldValue(j, text.c_str(), buffer.data(), *db);
          break;
        case kFieldInteger:
          // random() % 2000001 is 0..2000000; minus 1,000,000 gives -1,000,000..1,000,000, stored
          // as a 32-bit little-endian value.
          EncodeLE32(four, static_cast<uint32_t>(static_cast<int32_t>(random() % 2000001) - 1000000));
          SetFieldValue(j, four, buffer.data(), *db);
          break;
        case kFieldFloat:
          // The fraction is not zero-padded: 12345 and 7 give "12345.7", so one or two digits
          // follow the point.
          text = std::to_string(random() % 100000) + "." + std::to_string(random() % 100);
          SetFieldValue(j, text.c_str(), buffer.data(), *db);
          break;
        case kFieldDate:
          EncodeLE32(four, static_cast<uint32_t>(DayNumber(1, 1, 1990) + static_cast<int32_t>(random() % 12000)));
          SetFieldValue(j, four, buffer.data(), *db);
          break;
        case kFieldTime:
          PackTime(static_cast<int>(random() % 24), static_cast<int>(random() % 60), 0, four);
          SetFieldValue(j, four, buffer.data(), *db);
          break;
        case kFieldCheckBox: {
          const uint8_t done = static_cast<uint8_t>(random() % 2);
          SetFieldValue(j, &done, buffer.data(), *db);
          break;
        }
        case kFieldPopup: {
          RecordKey key;
          db->Popups().GetPopupItemKey(&key, j, static_cast<int>(random() % kPopupItems));
          uint8_t bytes[kPopupKeySlotSize];
          EncodeRecordKey(key, bytes);
          SetFieldValue(j, bytes, buffer.data(), *db);
          break;
        }
        case kFieldNote:
          // Note length is 0..500, so empty notes occur; notes longer than 100 characters get a
          // newline at index 60 and so span two lines.
          text = Text(random, random() % 501);
          if (text.size() > 100) text[60] = '\n';
          SetFieldValue(j, text.c_str(), buffer.data(), *db);
          break;
      }
    }
    db->AddRecord(buffer.data());
  }
  return db;
}

// Lives for the whole run: a scratch folder per process id, removed by the destructor at exit, and
// one database per (fields, n), built on first use and outside every timed loop.
class Scratch {
 public:
  static Scratch& Get() {
    static Scratch s;
    return s;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  CorvalinPDB& Database(int fields, int n) {
    // operator[] inserts an empty pointer the first time a pair is asked for, which triggers the
    // build.
    auto& slot = databases_[{fields, n}];
    if (!slot) slot = MakeDatabase(fields, n);
    return *slot;
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }

 private:
  Scratch() {
    dir_ = std::filesystem::temp_directory_path() / ("csv_export_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  std::filesystem::path dir_;
  std::map<std::pair<int, int>, std::unique_ptr<CorvalinPDB>> databases_;
};

// Six argument pairs: range(0) is the field count and range(1) the record count.
void Args(benchmark::internal::Benchmark* b) {
  for (int fields : {20, 100})
    for (int n : {10000, 30000, 64999}) b->Args({fields, n});
  b->Unit(benchmark::kMillisecond);
}

void BM_ExportCsv(benchmark::State& state) {
  CorvalinPDB& db = Scratch::Get().Database(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string out = Scratch::Get().Path("export.csv");
  long long peak = 0;
  for (auto _ : state) {
    // Resetting the peak to the current total before each export, and subtracting `before`, leaves
    // out the cached databases: with 50 MB held before and a 53 MB high point, 3 MB is counted.
    // The counter keeps the largest of all iterations.
    g_heapPeak = g_heapNow.load();
    const long long before = g_heapNow.load();
    const CsvExportOptions options{.fieldNames = true, .recordIdColumn = true, .quiet = true};
    if (ExportCsv(db, out.c_str(), options) != 1) state.SkipWithError("export failed");
    peak = std::max(peak, g_heapPeak.load() - before);
  }
  state.counters["heap_peak_kb"] = static_cast<double>(peak) / 1024.0;
  // Size of the file the last iteration wrote; bytes processed uses the same size, so throughput
  // reads beside BM_FwriteSameBytes.
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(out)));
}

// (a) The finished bytes of the same export written by one fwrite.
void BM_FwriteSameBytes(benchmark::State& state) {
  CorvalinPDB& db = Scratch::Get().Database(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string in = Scratch::Get().Path("export_for_fwrite.csv");
  // One untimed export produces the bytes, which are read back into memory so that only the
  // writing is timed.
  ExportCsv(db, in.c_str(), {.fieldNames = true, .recordIdColumn = true, .quiet = true});
  std::string bytes(std::filesystem::file_size(in), '\0');
  if (std::FILE* f = std::fopen(in.c_str(), "rb")) {
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("read failed");
    std::fclose(f);
  }
  const std::string out = Scratch::Get().Path("fwrite.csv");
  for (auto _ : state) {
    // Each iteration opens, writes and closes the file, so open and close are inside the time.
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("fwrite failed");
    if (f) std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// (b) The export form of every cell, nothing written.
void BM_FieldTextOfEveryCell(benchmark::State& state) {
  const int fields = static_cast<int>(state.range(0));
  CorvalinPDB& db = Scratch::Get().Database(fields, static_cast<int>(state.range(1)));
  // 4096 characters per cell, more than the longest note of 500.
  std::vector<char> value(4096);
  for (auto _ : state) {
    size_t total = 0;
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i)
      for (int j = 0; j < fields; ++j) {
        GetFieldTextEx(db, i, j, value.data(), value.size(), 1, 0);
        // Summing the first byte of each cell and passing the total to DoNotOptimize keeps the
        // calls from being dropped as unused.
        total += static_cast<unsigned char>(value[0]);
      }
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_ExportCsv)->Apply(Args);
BENCHMARK(BM_FwriteSameBytes)->Apply(Args);
BENCHMARK(BM_FieldTextOfEveryCell)->Apply(Args);

}  // namespace
