// Opening and saving whole databases beside a plain read and write of the same bytes, at 1,000, 10,000
// and 64,999 records of a mixed layout (texts, numbers, dates, times, popups, check boxes, Unique
// values, notes of a few hundred characters, Linked values, pictures in some records), and deletion of
// every record by filter. Counters: file size and the heap an opened database holds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "pdb_file.h"
#include "record_image.h"

using namespace corvalin;

namespace {

namespace fs = std::filesystem;

void FillRecord(CorvalinPDB& db, std::vector<uint8_t>& b, int k) {
  InitRecordBuffer(b.data(), db, static_cast<uint32_t>(b.size()));
  char text[64];
  std::snprintf(text, sizeof text, "Customer %06d", k);
  SetFieldValue(0, text, b.data(), db);
  const int32_t number = k * 7;
  SetFieldValue(1, &number, b.data(), db);
  std::snprintf(text, sizeof text, "%d.%02d", k % 1000, k % 100);
  SetFieldValue(2, text, b.data(), db);
  const int32_t day = 40000 + k % 3000;
  SetFieldValue(3, &day, b.data(), db);
  const uint8_t time[4] = {0, static_cast<uint8_t>(k % 60), static_cast<uint8_t>(k % 24), 0};
  SetFieldValue(4, time, b.data(), db);
  RecordKey key;
  db.GetPopupItemKey(&key, 5, k % 3);
  uint8_t keyBytes[14];
  EncodeRecordKey(key, keyBytes);
  SetFieldValue(5, keyBytes, b.data(), db);
  const uint8_t check = k & 1;
  SetFieldValue(6, &check, b.data(), db);
  const int32_t unique = k + 1;
  SetFieldValue(7, &unique, b.data(), db);
  std::string note(200 + k % 200, 'a' + k % 26);
  SetFieldValue(8, note.c_str(), b.data(), db);
  uint8_t linked[280] = {};
  std::memcpy(linked, &number, 4);
  std::snprintf(reinterpret_cast<char*>(linked + 24), 256, "Parent %d", k % 500);
  SetFieldValue(9, linked, b.data(), db);
  if (k % 50 == 0) {
    uint8_t picture[2001];
    std::memset(picture, 0x55 ^ (k & 0xFF), sizeof picture);
    picture[0] = 1;
    SetFieldValue(10, picture, b.data(), db);
  }
}

// The benchmark's database files, one per size, made on first use in a folder of this process that is
// removed at exit. The folder and the list of files are one object, so its clean-up at exit reads
// nothing but its own members and does not depend on the order in which other statics are destroyed.
class BenchFiles {
 public:
  static BenchFiles& Get() {
    static BenchFiles files;
    return files;
  }

  // The database file of n records.
  const std::string& Database(int n) {
    auto it = paths_.find(n);
    if (it != paths_.end()) return it->second;
    CorvalinPDB db;
    const int types[] = {kFieldText,     kFieldInteger, kFieldFloat, kFieldDate,   kFieldTime, kFieldPopup,
                         kFieldCheckBox, kFieldUnique,  kFieldNote,  kFieldLinked, kFieldImage};
    for (int j = 0; j < 11; ++j) db.info.fields[j].type = types[j];
    db.info.fields[0].length = 30;
    for (const char* item : {"Open", "Closed", "Pending"}) db.AddPopupItem(item, 5);
    std::vector<uint8_t> b(db.FullRecordSize());
    for (int k = 0; k < n; ++k) {
      FillRecord(db, b, k);
      uint32_t index = kAppendIndex;
      db.PutRecord(&index, b.data(), 0, 0);
    }
    const std::string path = (dir_ / ("db" + std::to_string(n) + ".pdb")).string();
    db.SetFilePath(path.c_str());
    if (!db.Save()) std::fprintf(stderr, "could not write %s\n", path.c_str());
    return paths_[n] = path;
  }

 private:
  BenchFiles() : dir_(fs::temp_directory_path() / ("corvalin_open_save_bench_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~BenchFiles() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  std::map<int, std::string> paths_;
};

const std::string& DatabaseFile(int n) { return BenchFiles::Get().Database(n); }

// Bytes of the heap in use (the memory an opened database holds, without what earlier work freed).
long HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
}

// The file read whole into fresh memory, as opening reads it into fresh record images.
void BM_PlainRead(benchmark::State& state) {
  const std::string& path = DatabaseFile(static_cast<int>(state.range(0)));
  const long size = FileSize(path.c_str());
  for (auto _ : state) {
    std::unique_ptr<char[]> bytes(new char[static_cast<size_t>(size)]);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(bytes.get(), 1, static_cast<size_t>(size), f));
    std::fclose(f);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_MB"] = size / 1e6;
}

void BM_Open(benchmark::State& state) {
  const std::string& path = DatabaseFile(static_cast<int>(state.range(0)));
  const long size = FileSize(path.c_str());
  long held = 0;
  for (auto _ : state) {
    // A fresh object per open, as a window opening a file gets; making and freeing it is not timed.
    state.PauseTiming();
    auto db = std::make_unique<CorvalinPDB>();
    db->SetFilePath(path.c_str());
    const long before = HeapInUse();
    state.ResumeTiming();
    char message[1024];
    if (!db->Open(message, sizeof message, 0)) state.SkipWithError(message);
    benchmark::DoNotOptimize(db->count);
    state.PauseTiming();
    held = HeapInUse() - before;
    db.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_MB"] = size / 1e6;
  state.counters["heap_held_MB"] = held / 1e6;
}

void BM_PlainWrite(benchmark::State& state) {
  const std::string& path = DatabaseFile(static_cast<int>(state.range(0)));
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  const std::string target = path + ".plain";
  for (auto _ : state) {
    std::FILE* f = std::fopen(target.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(bytes.size()));
}

void BM_Save(benchmark::State& state) {
  const std::string& path = DatabaseFile(static_cast<int>(state.range(0)));
  CorvalinPDB db;
  db.SetFilePath(path.c_str());
  char message[1024];
  if (!db.Open(message, sizeof message, 0)) state.SkipWithError(message);
  const std::string target = path + ".saved";
  db.SetFilePath(target.c_str());
  for (auto _ : state) {
    if (!db.Save()) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * FileSize(target.c_str()));
}

void BM_DeleteAllByFilter(benchmark::State& state) {
  const std::string& path = DatabaseFile(static_cast<int>(state.range(0)));
  CorvalinPDB db;
  db.SetFilePath(path.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    char message[1024];
    if (!db.Open(message, sizeof message, 0)) state.SkipWithError(message);
    state.ResumeTiming();
    db.DeleteRecordsByFilter(0, 0);  // no filter row: every record passes
    benchmark::DoNotOptimize(db.count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define SIZES Arg(1000)->Arg(10000)->Arg(64999)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_PlainRead)->SIZES;
BENCHMARK(BM_Open)->SIZES;
BENCHMARK(BM_PlainWrite)->SIZES;
BENCHMARK(BM_Save)->SIZES;
BENCHMARK(BM_DeleteAllByFilter)->SIZES;

}  // namespace
