// Opening and saving whole databases of the mixed layout (bench_datasets.h) at 1,000, 10,000 and 64,999
// records, each timed beside a baseline doing the same kind of work in the same regime, the two
// interleaved in one run so that both see the same machine:
// - Open beside a plain read of the same file into fresh memory (open, size, one read, close), with a
//   warm heap, and as the first thing a fresh process does (a child process per measurement, the same
//   for both);
// - the memory an opened database holds beside the size of its file (heap in the warm run, resident
//   memory in the fresh process: all of it, and its own anonymous pages alone, without the program code
//   that running Open for the first time maps in; the plain read's figures beside them);
// - Save beside a write of the same bytes with the same pattern: a new file beside the target, one
//   write, a sync of the file, a rename over the target and a sync of the folder;
// - Open beside reading every column of every row of the same data from SQLite.
// Each pair reports the medians of both sides and their ratio (engine / baseline) as counters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_datasets.h"
#include "corvalin_pdb.h"
#include "pdb_file.h"

using namespace corvalin;
using corvalin_bench::Datasets;

extern char** environ;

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

// Bytes of the heap in use.
long HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
}

// Resident bytes of this process.
long ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

// The baseline of Open: the file read whole into fresh memory with the calls Open makes (open, size,
// one read, close). The caller frees the bytes.
std::unique_ptr<uint8_t[]> PlainRead(const std::string& path, size_t* size) {
  *size = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  std::unique_ptr<uint8_t[]> bytes;
  if (::fstat(fd, &st) == 0) {
    bytes.reset(new uint8_t[static_cast<size_t>(st.st_size)]);
    size_t got = 0;
    while (got < static_cast<size_t>(st.st_size)) {
      const ssize_t r = ::pread(fd, bytes.get() + got, static_cast<size_t>(st.st_size) - got, static_cast<off_t>(got));
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    *size = got;
  }
  ::close(fd);
  return bytes;
}

// The baseline of Save: the bytes written as Save writes a database: a new file beside the target, the
// bytes, a sync of the file, a rename over the target and a sync of the folder.
bool PlainWrite(const std::string& target, const uint8_t* bytes, size_t size) {
  const std::string temporary = target + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t w = ::write(fd, bytes + done, size - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  bool ok = done == size && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  const std::string folder = target.substr(0, target.find_last_of('/'));
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = dir >= 0 && ::fsync(dir) == 0 && ok;
  if (dir >= 0) ::close(dir);
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

// Reads every column of every row of the data set's SQLite table: the peer of opening a database.
long SqliteReadAll(const std::string& path) {
  sqlite3* sql = nullptr;
  long bytes = 0;
  if (sqlite3_open_v2(path.c_str(), &sql, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(sql, "SELECT * FROM records", -1, &select, nullptr) == SQLITE_OK) {
      while (sqlite3_step(select) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(select);
        for (int c = 0; c < columns; ++c) {
          switch (sqlite3_column_type(select, c)) {
            case SQLITE_INTEGER: bytes += sqlite3_column_int(select, c) & 1; break;
            case SQLITE_FLOAT: bytes += sqlite3_column_double(select, c) > 0; break;
            case SQLITE_TEXT:
              benchmark::DoNotOptimize(sqlite3_column_text(select, c));
              bytes += sqlite3_column_bytes(select, c);
              break;
            default: break;
          }
        }
      }
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(sql);
  return bytes;
}

// Resident bytes of this process's own memory (anonymous pages: heap and stacks), without the pages of
// program code and libraries that running a piece of code for the first time maps in from the page
// cache, shared with every other process and not held by the data.
long AnonymousResidentBytes() {
  long bytes = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "RssAnon: %ld", &kb) == 1) bytes = kb * 1024;
    std::fclose(f);
  }
  return bytes;
}

// Waits until the folder of `path` has not changed for a second, then opens the file once untimed.
// Open sweeps the folder for temporary files of killed saves and, once the folder has been still for a
// second, only checks that it stays unchanged on later opens; the data sets were just written into it,
// so without this the first second of a run would time full sweeps and the rest not, and the figures
// would depend on how long the run is. Opens of a folder that has been left alone, the usual case, are
// what is timed.
void SettleFolder(const std::string& path) {
  const std::string folder = path.substr(0, path.find_last_of('/'));
  for (;;) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) break;
    const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                 std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    const auto still = std::chrono::system_clock::now() - changed;
    if (still > std::chrono::milliseconds(1100)) break;
    ::usleep(static_cast<useconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::milliseconds(1150) - still)
                                         .count()));
  }
  CorvalinPDB db;
  db.SetFilePath(path.c_str());
  char message[1024];
  db.Open(message, sizeof message, 0);
}

// ---- Fresh processes ----

// What a child reports: the seconds its one operation took and the resident (all, and anonymous only)
// and heap bytes it added.
struct ChildResult {
  double seconds = 0;
  long resident = 0;
  long heap = 0;
  long anonymous = 0;
  bool ok = false;
};

// The child's side: one open ("open") or plain read ("read") of the file, measured, the figures
// printed on standard output. A database object is made before the clock starts on both sides, as in
// the warm benchmark, so that both time the reading alone and start from the same state of the caches
// (making the object writes more than the file's size); the plain read leaves its object unused.
int RunChild(const char* mode, const char* path) {
  auto object = std::make_unique<CorvalinPDB>();
  object->SetFilePath(path);
  std::unique_ptr<CorvalinPDB> db;
  if (std::strcmp(mode, "open") == 0) db = std::move(object);
  const long anonymous = AnonymousResidentBytes();
  const long resident = ResidentBytes(), heap = HeapInUse();
  const auto start = Clock::now();
  bool ok = false;
  std::unique_ptr<uint8_t[]> bytes;
  if (db) {
    char message[1024];
    ok = db->Open(message, sizeof message, 0) == 1;
  } else {
    size_t size = 0;
    bytes = PlainRead(path, &size);
    ok = bytes != nullptr;
  }
  const double seconds = Seconds(start, Clock::now());
  const long residentAfter = ResidentBytes(), heapAfter = HeapInUse();
  std::printf("%d %.9f %ld %ld %ld\n", ok ? 1 : 0, seconds, residentAfter - resident, heapAfter - heap,
              AnonymousResidentBytes() - anonymous);
  return ok ? 0 : 1;
}

// Runs this program as a child doing one operation and reads its report.
ChildResult SpawnChild(const char* mode, const std::string& path) {
  ChildResult result;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const char* argv[] = {"open_save_bench", "--child", mode, path.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string text;
  char chunk[256];
  ssize_t n;
  while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  if (spawned != 0) return result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  int ok = 0;
  if (std::sscanf(text.c_str(), "%d %lf %ld %ld %ld", &ok, &result.seconds, &result.resident, &result.heap,
                  &result.anonymous) == 5)
    result.ok = ok == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// ---- Benchmarks ----

int Records(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

// Open with a warm heap beside the plain read, each into fresh memory; the time reported is Open's.
// The read comes first, so that both allocate the same size one after the other and the heap serves
// both alike (with the database object made in between, a read after Open would often find the heap
// trimmed and fault in fresh pages). Each side starts right after a database object is made (the
// read's is made and left unused), so that both start from the same state of the caches: making the
// object writes more than the file's size, and a read just after it runs measurably slower.
void BM_OpenWarm(benchmark::State& state) {
  const std::string& path = Datasets::Get().MixedDatabase(Records(state));
  SettleFolder(path);
  const double fileSize = static_cast<double>(FileSize(path.c_str()));
  std::vector<double> opens, reads;
  long held = 0;
  for (auto _ : state) {
    {
      auto unused = std::make_unique<CorvalinPDB>();
      unused->SetFilePath(path.c_str());
      benchmark::DoNotOptimize(unused.get());
      size_t size = 0;
      const auto start = Clock::now();
      std::unique_ptr<uint8_t[]> bytes = PlainRead(path, &size);
      reads.push_back(Seconds(start, Clock::now()));
      benchmark::DoNotOptimize(bytes.get());
    }

    auto db = std::make_unique<CorvalinPDB>();
    db->SetFilePath(path.c_str());
    const long before = HeapInUse();
    char message[1024];
    const auto start = Clock::now();
    const int opened = db->Open(message, sizeof message, 0);
    const double seconds = Seconds(start, Clock::now());
    held = HeapInUse() - before;
    if (!opened) state.SkipWithError(message);
    opens.push_back(seconds);
    state.SetIterationTime(seconds);
    db.reset();
  }
  state.counters["open_us"] = Median(opens) * 1e6;
  state.counters["read_us"] = Median(reads) * 1e6;
  state.counters["open_per_read"] = Median(opens) / Median(reads);
  state.counters["heap_per_file"] = held / fileSize;
  state.counters["file_MB"] = fileSize / 1e6;
}

// The first open in a fresh process beside the first plain read in a fresh process.
void BM_OpenFreshProcess(benchmark::State& state) {
  const std::string& path = Datasets::Get().MixedDatabase(Records(state));
  const double fileSize = static_cast<double>(FileSize(path.c_str()));
  std::vector<double> opens, reads, resident, readResident, anonymous, readAnonymous;
  for (auto _ : state) {
    const ChildResult read = SpawnChild("read", path);
    const ChildResult open = SpawnChild("open", path);
    if (!read.ok || !open.ok) {
      state.SkipWithError("child failed");
      break;
    }
    reads.push_back(read.seconds);
    opens.push_back(open.seconds);
    resident.push_back(static_cast<double>(open.resident));
    readResident.push_back(static_cast<double>(read.resident));
    anonymous.push_back(static_cast<double>(open.anonymous));
    readAnonymous.push_back(static_cast<double>(read.anonymous));
    state.SetIterationTime(open.seconds);
  }
  state.counters["open_us"] = Median(opens) * 1e6;
  state.counters["read_us"] = Median(reads) * 1e6;
  state.counters["open_per_read"] = Median(opens) / Median(reads);
  state.counters["rss_per_file"] = Median(resident) / fileSize;
  state.counters["read_rss_per_file"] = Median(readResident) / fileSize;
  state.counters["anon_rss_per_file"] = Median(anonymous) / fileSize;
  state.counters["read_anon_rss_per_file"] = Median(readAnonymous) / fileSize;
  state.counters["file_MB"] = fileSize / 1e6;
}

// The first open in a fresh process of a database in a folder of 5,000 other files, beside the first
// plain read of it in a fresh process: Open's look for temporary files left by killed saves must not
// grow with the folder.
void BM_OpenFreshProcessCrowdedFolder(benchmark::State& state) {
  static const std::string path = [] {
    const std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                               "/corvalin_crowded_" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0777);
    for (int k = 0; k < 5000; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "/other%04d.pdb", k);
      const int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd >= 0) ::close(fd);
    }
    const std::string target = folder + "/Crowded.pdb";
    size_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = PlainRead(Datasets::Get().MixedDatabase(1000), &size);
    PlainWrite(target, bytes.get(), size);
    static std::string* removal = new std::string("rm -rf '" + folder + "'");  // used at exit
    std::atexit([] {
      if (std::system(removal->c_str()) != 0) std::fprintf(stderr, "could not run %s\n", removal->c_str());
    });
    return target;
  }();
  std::vector<double> opens, reads;
  for (auto _ : state) {
    const ChildResult read = SpawnChild("read", path);
    const ChildResult open = SpawnChild("open", path);
    if (!read.ok || !open.ok) {
      state.SkipWithError("child failed");
      break;
    }
    reads.push_back(read.seconds);
    opens.push_back(open.seconds);
    state.SetIterationTime(open.seconds);
  }
  state.counters["open_us"] = Median(opens) * 1e6;
  state.counters["read_us"] = Median(reads) * 1e6;
  state.counters["open_per_read"] = Median(opens) / Median(reads);
}

// Open beside SQLite reading every column of every row of the same data.
void BM_OpenVsSqlite(benchmark::State& state) {
  const std::string& path = Datasets::Get().MixedDatabase(Records(state));
  const std::string& sqlitePath = Datasets::Get().MixedSqlite(Records(state));
  SettleFolder(path);
  std::vector<double> opens, selects;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(SqliteReadAll(sqlitePath));
    selects.push_back(Seconds(start, Clock::now()));

    auto db = std::make_unique<CorvalinPDB>();
    db->SetFilePath(path.c_str());
    char message[1024];
    start = Clock::now();
    const int opened = db->Open(message, sizeof message, 0);
    const double seconds = Seconds(start, Clock::now());
    if (!opened) state.SkipWithError(message);
    opens.push_back(seconds);
    state.SetIterationTime(seconds);
    db.reset();
  }
  state.counters["open_us"] = Median(opens) * 1e6;
  state.counters["sqlite_us"] = Median(selects) * 1e6;
  state.counters["open_per_sqlite"] = Median(opens) / Median(selects);
}

// Save beside writing the bytes it wrote with the same create, sync and rename pattern.
void BM_SaveVsPlainWrite(benchmark::State& state) {
  Datasets& sets = Datasets::Get();
  const std::string& path = sets.MixedDatabase(Records(state));
  CorvalinPDB db;
  db.SetFilePath(path.c_str());
  char message[1024];
  if (!db.Open(message, sizeof message, 0)) {
    state.SkipWithError(message);
    return;
  }
  const std::string saved = sets.Scratch("saved" + std::to_string(Records(state)) + ".pdb");
  const std::string plain = sets.Scratch("plain" + std::to_string(Records(state)) + ".pdb");
  db.SetFilePath(saved.c_str());
  if (!db.Save()) {
    state.SkipWithError("save failed");
    return;
  }
  size_t size = 0;
  const std::unique_ptr<uint8_t[]> bytes = PlainRead(saved, &size);
  std::vector<double> saves, writes;
  for (auto _ : state) {
    auto start = Clock::now();
    const bool written = PlainWrite(plain, bytes.get(), size);
    writes.push_back(Seconds(start, Clock::now()));
    start = Clock::now();
    const int result = db.Save();
    const double seconds = Seconds(start, Clock::now());
    if (!written || !result) state.SkipWithError("write failed");
    saves.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["save_us"] = Median(saves) * 1e6;
  state.counters["write_us"] = Median(writes) * 1e6;
  state.counters["save_per_write"] = Median(saves) / Median(writes);
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}

void BM_DeleteAllByFilter(benchmark::State& state) {
  const std::string& path = Datasets::Get().MixedDatabase(Records(state));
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

#define SIZES Arg(1000)->Arg(10000)->Arg(64999)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_OpenWarm)->SIZES->UseManualTime();
BENCHMARK(BM_OpenFreshProcess)->SIZES->UseManualTime()->Iterations(40);
BENCHMARK(BM_OpenFreshProcessCrowdedFolder)->UseManualTime()->Iterations(40);
BENCHMARK(BM_OpenVsSqlite)->SIZES->UseManualTime();
BENCHMARK(BM_SaveVsPlainWrite)->SIZES->UseManualTime()->Iterations(20);
BENCHMARK(BM_DeleteAllByFilter)->SIZES;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
