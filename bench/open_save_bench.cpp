// Opening and saving whole databases of the mixed layout (bench_datasets.h) at 1,000, 10,000 and 64,999
// records, each timed beside a baseline doing the same kind of work in the same regime, the two
// interleaved in one run so that both see the same machine. Every figure is a median (never a best
// run), and what is timed is what a user waits for: the database object is made inside Open's clock,
// the way the engine's own readers of other files (the database cache, the link lookups) make and open
// one (OpenDatabaseObject).
// The pairs:
// - BM_OpenTakingTurns: Open (a new database object made, the file opened) beside a plain read of the
//   same file (open, size, one read, close) into memory taken as Open takes its block (TakeLargeBlock:
//   both sides reuse the blocks kept from the rounds before, as a program that opens again does); then
//   Save beside a plain write of the
//   same bytes with the same pattern (a new file beside the target, one write, a sync of the file, a
//   rename over the target, a sync of the folder). The four take turns over four copies of the file,
//   the engine and the baseline going first in alternate rounds, so that nothing runs in a loop on one
//   hot file. Beside them, a second baseline of Open: the plain read and one pass over every byte read
//   (`open_per_read_pass`), what any reader that looks at all of a file's bytes pays, as Open does when
//   it judges every record.
// - BM_MakeOpenFree: making, opening and freeing a database object beside reading its file into fresh
//   memory and freeing that: the whole cost of looking into a file, as a tool that opens many does.
// - BM_OpenFreshProcess: the first Open in a fresh process beside the first plain read in a fresh
//   process, and the first plain read with a pass over its bytes (a child per measurement, the three
//   taking turns going first), in the data set's own
//   folder and in a folder of 5,000 other files. The memory Open leaves is taken there too: resident
//   memory of the process's own (anonymous) pages and heap in use, after the object was made and the
//   file opened, beside the file's size; `*_over_file_110_kB` is what remains above 1.10 times the file.
//   Wall time of a first touch swings with the machine's load; the page faults and the CPU time of the
//   two (getrusage, the process's CPU clock) are given beside it and hold steadier.
// - BM_OpenVsSqlite: Open (object made inside the clock) beside reading every column of every row of the
//   same data from SQLite.
// - BM_DeleteAllByFilter: deleting every record through the filter, per record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_datasets.h"
#include "corvalin_pdb.h"
#include "file_system.h"
#include "pdb_file.h"

using namespace corvalin;
using corvalin_bench::Datasets;

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// CPU seconds of the calling thread (or of the process) so far.
double CpuSeconds(clockid_t which = CLOCK_THREAD_CPUTIME_ID) {
  struct timespec t;
  ::clock_gettime(which, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Page faults of this process so far (first touches of pages, the dear part of a first run here).
long PageFaults() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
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
// one read, close), the memory taken as Open takes its block (TakeLargeBlock: a block of a huge page or
// more starts on a huge page's boundary and offers its whole 2 MB stretches as huge pages). The caller
// frees the bytes.
LargeBlock PlainRead(const std::string& path, size_t* size) {
  *size = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  LargeBlock bytes;
  if (::fstat(fd, &st) == 0) {
    bytes = TakeLargeBlock(static_cast<size_t>(st.st_size));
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

// One pass over the bytes of a block read: a byte of every 64 (a cache line) read, what the memory
// must give any look at all of them, with nothing worked out of them: the second baseline of Open,
// which judges every record it reads and so reads all of its bytes.
uint64_t PassOver(const uint8_t* bytes, size_t size) {
  uint64_t sum = 0;
  for (size_t k = 0; k < size; k += 64) sum += bytes[k];
  return sum;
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

// A line of /proc/self/status in bytes ("VmHWM:", the peak resident memory so far; "VmRSS:", now).
long StatusBytes(const char* key) {
  long bytes = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, key, n) == 0) bytes = std::atol(line + n) * 1024;
    std::fclose(f);
  }
  return bytes;
}

// A database above the size Open's block starts at: the mixed data set's rows of n records, each with a
// Note of `noteChars` characters (64,999 records of 2,000 characters make a file of 140 MB).
const std::string& LargeNoteDatabase(int n, int noteChars) {
  static std::map<std::pair<int, int>, std::string> made;
  auto it = made.find({n, noteChars});
  if (it != made.end()) return it->second;
  Datasets& sets = Datasets::Get();
  std::vector<corvalin_bench::MixedRow> rows = corvalin_bench::MixedRows(n);
  for (size_t k = 0; k < rows.size(); ++k) {
    std::string note(static_cast<size_t>(noteChars), ' ');
    for (size_t c = 0; c < note.size(); ++c) note[c] = static_cast<char>('a' + (k * 7 + c * 13) % 26);
    rows[k].note = std::move(note);
  }
  CorvalinPDB db;
  corvalin_bench::BuildMixedDatabase(db, rows);
  const std::string folder = sets.Scratch("large" + std::to_string(n) + "-" + std::to_string(noteChars));
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/notes.pdb";
  db.SetFilePath(path.c_str());
  if (!db.Save()) std::fprintf(stderr, "could not write %s\n", path.c_str());
  return made[{n, noteChars}] = path;
}

// Four copies of the data set's file of n records in one folder of their own, which the turns go
// through; and the folder the saves go to, beside it.
struct TurnFiles {
  std::vector<std::string> copies;
  std::string saveFolder;
};

const TurnFiles& FilesForTurns(int n) {
  static std::map<int, TurnFiles> made;
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  Datasets& sets = Datasets::Get();
  const std::string& source = sets.MixedDatabase(n);
  TurnFiles files;
  const std::string folder = sets.Scratch("turns" + std::to_string(n));
  files.saveFolder = sets.Scratch("saves" + std::to_string(n));
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(files.saveFolder);
  for (int k = 0; k < 4; ++k) {
    const std::string copy = folder + "/copy" + std::to_string(k) + ".pdb";
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    files.copies.push_back(copy);
  }
  return made[n] = files;
}

// The data set's file of n records, alone in its folder or in a folder with 5,000 other files.
const std::string& FileInFolder(int n, bool crowded) {
  static std::map<std::pair<int, bool>, std::string> made;
  auto it = made.find({n, crowded});
  if (it != made.end()) return it->second;
  Datasets& sets = Datasets::Get();
  const std::string folder = sets.Scratch((crowded ? "crowded" : "alone") + std::to_string(n));
  std::filesystem::create_directories(folder);
  if (crowded) {
    for (int k = 0; k < 5000; ++k) {
      char name[64];
      std::snprintf(name, sizeof name, "/other%04d.dat", k);
      std::FILE* f = std::fopen((folder + name).c_str(), "wb");
      if (f) std::fclose(f);
    }
  }
  const std::string path = folder + "/data.pdb";
  std::filesystem::copy_file(sets.MixedDatabase(n), path, std::filesystem::copy_options::overwrite_existing);
  return made[{n, crowded}] = path;
}

// A database object made and the file opened in it; null (with the message) when it failed.
std::unique_ptr<CorvalinPDB> MakeAndOpen(const std::string& path, std::string* message) {
  OpenedDatabase opened = OpenDatabaseObject(path.c_str(), 0);
  if (!opened.db || !opened.result.ok) {
    *message = opened.result.message;
    return nullptr;
  }
  return std::move(opened.db);
}

// ---- Fresh processes ----

// What a child reports: the seconds (wall and CPU) and page faults its one operation took and the memory
// it added: resident (all, and anonymous only) and heap bytes.
struct ChildResult {
  double seconds = 0;
  double cpuSeconds = 0;
  long faults = 0;
  long resident = 0;
  long heap = 0;
  long anonymous = 0;
  long peak = 0;  // growth of the process's peak resident memory (VmHWM) over its memory before
  bool ok = false;
};

// The child's side: one Open ("open": the object made and the file opened), plain read ("read") or
// plain read and one pass over its bytes ("pass") of the file, measured, the figures printed on standard
// output.
int RunChild(const char* mode, const char* path) {
  const bool open = std::strcmp(mode, "open") == 0;
  const bool pass = std::strcmp(mode, "pass") == 0;
  const long anonymous = AnonymousResidentBytes();
  const long resident = ResidentBytes(), heap = HeapInUse();
  const long residentBefore = StatusBytes("VmRSS:");
  const long faults = PageFaults();
  const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = Clock::now();
  bool ok = false;
  std::unique_ptr<CorvalinPDB> db;
  LargeBlock bytes;
  if (open) {
    std::string message;
    db = MakeAndOpen(path, &message);
    ok = db != nullptr;
  } else {
    size_t size = 0;
    bytes = PlainRead(path, &size);
    ok = bytes != nullptr;
    if (ok && pass) benchmark::DoNotOptimize(PassOver(bytes.get(), size));
  }
  const double seconds = Seconds(start, Clock::now());
  const double cpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
  const long faultsTaken = PageFaults() - faults;
  const long residentAfter = ResidentBytes(), heapAfter = HeapInUse();
  std::printf("%d %.9f %ld %ld %ld %.9f %ld %ld\n", ok ? 1 : 0, seconds, residentAfter - resident, heapAfter - heap,
              AnonymousResidentBytes() - anonymous, cpuSeconds, faultsTaken, StatusBytes("VmHWM:") - residentBefore);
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
  if (std::sscanf(text.c_str(), "%d %lf %ld %ld %ld %lf %ld %ld", &ok, &result.seconds, &result.resident,
                  &result.heap, &result.anonymous, &result.cpuSeconds, &result.faults, &result.peak) == 8)
    result.ok = ok == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// ---- Benchmarks ----

int Records(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_OpenTakingTurns(benchmark::State& state) {
  const TurnFiles& files = FilesForTurns(Records(state));
  const double fileSize = static_cast<double>(FileSize(files.copies[0].c_str()));
  const std::string saved = files.saveFolder + "/saved.pdb";
  const std::string written = files.saveFolder + "/written.pdb";
  // The bytes Save writes, for the plain write.
  LargeBlock savedBytes;
  size_t savedSize = 0;
  {
    std::string message;
    auto db = MakeAndOpen(files.copies[0], &message);
    if (!db) {
      state.SkipWithError(message.c_str());
      return;
    }
    db->SetFilePath(saved.c_str());
    if (!db->Save()) {
      state.SkipWithError("save failed");
      return;
    }
    savedBytes = PlainRead(saved, &savedSize);
  }
  std::vector<double> opens, reads, passes, saves, writes, openCpu, readCpu, passCpu, openFaults, readFaults;
  size_t round = 0;
  for (auto _ : state) {
    const std::string& path = files.copies[round % files.copies.size()];
    const bool engineFirst = round % 2 == 0;
    // The read with a pass over its bytes comes before the other two in half of the rounds, after them
    // in the other half.
    const bool passFirst = round % 4 < 2;
    ++round;
    // The database and the bytes read live to the end of the round, so that they take and give back
    // their memory alike and the heap serves them the same way.
    std::unique_ptr<CorvalinPDB> db;
    LargeBlock bytes, passed;
    std::string message;
    auto open = [&] {
      const long faults = PageFaults();
      const double cpu = CpuSeconds();
      const auto start = Clock::now();
      db = MakeAndOpen(path, &message);
      opens.push_back(Seconds(start, Clock::now()));
      openCpu.push_back(CpuSeconds() - cpu);
      openFaults.push_back(static_cast<double>(PageFaults() - faults));
    };
    auto read = [&] {
      size_t size = 0;
      const long faults = PageFaults();
      const double cpu = CpuSeconds();
      const auto start = Clock::now();
      bytes = PlainRead(path, &size);
      reads.push_back(Seconds(start, Clock::now()));
      readCpu.push_back(CpuSeconds() - cpu);
      readFaults.push_back(static_cast<double>(PageFaults() - faults));
      benchmark::DoNotOptimize(bytes.get());
    };
    auto readAndPass = [&] {
      size_t size = 0;
      const double cpu = CpuSeconds();
      const auto start = Clock::now();
      passed = PlainRead(path, &size);
      benchmark::DoNotOptimize(PassOver(passed.get(), size));
      passes.push_back(Seconds(start, Clock::now()));
      passCpu.push_back(CpuSeconds() - cpu);
    };
    bool savedOk = true, writtenOk = true;
    auto save = [&] {
      const auto start = Clock::now();
      savedOk = db->Save().ok;
      saves.push_back(Seconds(start, Clock::now()));
    };
    auto write = [&] {
      const auto start = Clock::now();
      writtenOk = PlainWrite(written, savedBytes.get(), savedSize);
      writes.push_back(Seconds(start, Clock::now()));
    };
    if (passFirst) readAndPass();
    if (engineFirst) {
      open();
      read();
    } else {
      read();
      open();
    }
    if (!passFirst) readAndPass();
    if (!db) {
      state.SkipWithError(message.c_str());
      break;
    }
    db->SetFilePath(saved.c_str());
    if (engineFirst) {
      save();
      write();
    } else {
      write();
      save();
    }
    if (!savedOk || !writtenOk) {
      state.SkipWithError("write failed");
      break;
    }
    state.SetIterationTime(opens.back());
    if (engineFirst) {
      db.reset();
      bytes.reset();
    } else {
      bytes.reset();
      db.reset();
    }
    passed.reset();
  }
  state.counters["open_us"] = Median(opens) * 1e6;
  state.counters["read_us"] = Median(reads) * 1e6;
  state.counters["open_per_read"] = Median(opens) / Median(reads);
  state.counters["open_cpu_per_read"] = Median(openCpu) / Median(readCpu);
  state.counters["read_pass_us"] = Median(passes) * 1e6;
  state.counters["open_per_read_pass"] = Median(opens) / Median(passes);
  state.counters["open_cpu_per_read_pass"] = Median(openCpu) / Median(passCpu);
  state.counters["open_faults"] = Median(openFaults);
  state.counters["read_faults"] = Median(readFaults);
  state.counters["save_us"] = Median(saves) * 1e6;
  state.counters["write_us"] = Median(writes) * 1e6;
  state.counters["save_per_write"] = Median(saves) / Median(writes);
  state.counters["file_MB"] = fileSize / 1e6;
}

void BM_MakeOpenFree(benchmark::State& state) {
  const TurnFiles& files = FilesForTurns(Records(state));
  std::vector<double> cycles, reads;
  long held = 0;
  size_t round = 0;
  for (auto _ : state) {
    const std::string& path = files.copies[round % files.copies.size()];
    const bool engineFirst = round % 2 == 0;
    ++round;
    bool ok = true;
    std::string message;
    auto cycle = [&] {
      const long before = HeapInUse();
      const auto start = Clock::now();
      std::unique_ptr<CorvalinPDB> db = MakeAndOpen(path, &message);
      const long after = HeapInUse();
      ok = db != nullptr;
      db.reset();
      cycles.push_back(Seconds(start, Clock::now()));
      held = after - before;
    };
    auto read = [&] {
      size_t size = 0;
      const auto start = Clock::now();
      LargeBlock bytes = PlainRead(path, &size);
      benchmark::DoNotOptimize(bytes.get());
      bytes.reset();
      reads.push_back(Seconds(start, Clock::now()));
    };
    if (engineFirst) {
      cycle();
      read();
    } else {
      read();
      cycle();
    }
    if (!ok) {
      state.SkipWithError(message.c_str());
      break;
    }
    state.SetIterationTime(cycles.back());
  }
  const double fileSize = static_cast<double>(FileSize(files.copies[0].c_str()));
  state.counters["cycle_us"] = Median(cycles) * 1e6;
  state.counters["read_us"] = Median(reads) * 1e6;
  state.counters["cycle_per_read"] = Median(cycles) / Median(reads);
  state.counters["heap_per_file"] = held / fileSize;
  state.counters["heap_over_file_110_kB"] = (held - 1.10 * fileSize) / 1024;
}

// Argument 1: 0 the file alone in its folder, 1 in a folder of 5,000 other files.
void BM_OpenFreshProcess(benchmark::State& state) {
  const std::string& path = FileInFolder(Records(state), state.range(1) != 0);
  const double fileSize = static_cast<double>(FileSize(path.c_str()));
  std::vector<double> opens, reads, passes, anonymous, heap, readAnonymous, openCpu, readCpu, passCpu, openFaults,
      readFaults;
  size_t round = 0;
  for (auto _ : state) {
    // The three take turns going first, second and last.
    ChildResult read, open, pass;
    const char* modes[] = {"open", "read", "pass"};
    ChildResult* results[] = {&open, &read, &pass};
    for (int k = 0; k < 3; ++k) {
      const int which = static_cast<int>((round + static_cast<size_t>(k)) % 3);
      *results[which] = SpawnChild(modes[which], path);
    }
    ++round;
    if (!read.ok || !open.ok || !pass.ok) {
      state.SkipWithError("child failed");
      break;
    }
    reads.push_back(read.seconds);
    opens.push_back(open.seconds);
    passes.push_back(pass.seconds);
    passCpu.push_back(pass.cpuSeconds);
    anonymous.push_back(static_cast<double>(open.anonymous));
    heap.push_back(static_cast<double>(open.heap));
    readAnonymous.push_back(static_cast<double>(read.anonymous));
    openCpu.push_back(open.cpuSeconds);
    readCpu.push_back(read.cpuSeconds);
    openFaults.push_back(static_cast<double>(open.faults));
    readFaults.push_back(static_cast<double>(read.faults));
    state.SetIterationTime(open.seconds);
  }
  state.counters["open_us"] = Median(opens) * 1e6;
  state.counters["read_us"] = Median(reads) * 1e6;
  state.counters["open_per_read"] = Median(opens) / Median(reads);
  state.counters["anon_rss_per_file"] = Median(anonymous) / fileSize;
  state.counters["anon_rss_over_file_110_kB"] = (Median(anonymous) - 1.10 * fileSize) / 1024;
  state.counters["heap_per_file"] = Median(heap) / fileSize;
  state.counters["heap_over_file_110_kB"] = (Median(heap) - 1.10 * fileSize) / 1024;
  state.counters["read_anon_rss_per_file"] = Median(readAnonymous) / fileSize;
  state.counters["open_cpu_per_read"] = Median(openCpu) / Median(readCpu);
  state.counters["read_pass_us"] = Median(passes) * 1e6;
  state.counters["open_per_read_pass"] = Median(opens) / Median(passes);
  state.counters["open_cpu_per_read_pass"] = Median(openCpu) / Median(passCpu);
  state.counters["open_faults"] = Median(openFaults);
  state.counters["read_faults"] = Median(readFaults);
  state.counters["file_MB"] = fileSize / 1e6;
}

// Opens repeated in one process, as the desktop's database cache and link lookups, the sync and the
// driver open file after file: each round makes the object, opens the file (timed) and frees it, beside a
// read of the same file into a buffer already in memory (made and written once, before the rounds): what
// reading the bytes costs where no fresh memory is taken. The two take turns going first; four copies
// of the file are gone through in turn. The processor time is the process's (`open_cpu_us`, beside
// the warm read's `warm_read_cpu_us`).
void BM_OpenRepeated(benchmark::State& state) {
  const TurnFiles& files = FilesForTurns(Records(state));
  const size_t fileSize = static_cast<size_t>(FileSize(files.copies[0].c_str()));
  std::vector<uint8_t> buffer(fileSize + 1, 1);
  std::vector<double> opens, reads, openCpu, readCpu, openFaults, readFaults;
  size_t round = 0;
  for (auto _ : state) {
    const std::string& path = files.copies[round % files.copies.size()];
    const bool engineFirst = round % 2 == 0;
    ++round;
    std::string message;
    bool ok = true;
    auto open = [&] {
      const long faults = PageFaults();
      const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
      const auto start = Clock::now();
      std::unique_ptr<CorvalinPDB> db = MakeAndOpen(path, &message);
      opens.push_back(Seconds(start, Clock::now()));
      openCpu.push_back(CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu);
      openFaults.push_back(static_cast<double>(PageFaults() - faults));
      ok = db != nullptr;
      db.reset();
    };
    auto read = [&] {
      const long faults = PageFaults();
      const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
      const auto start = Clock::now();
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st;
      size_t got = 0;
      if (fd >= 0 && ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) <= fileSize) {
        while (got < static_cast<size_t>(st.st_size)) {
          const ssize_t r = ::pread(fd, buffer.data() + got, static_cast<size_t>(st.st_size) - got, static_cast<off_t>(got));
          if (r <= 0) break;
          got += static_cast<size_t>(r);
        }
      }
      if (fd >= 0) ::close(fd);
      reads.push_back(Seconds(start, Clock::now()));
      readCpu.push_back(CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu);
      readFaults.push_back(static_cast<double>(PageFaults() - faults));
      benchmark::DoNotOptimize(buffer.data());
      if (got != fileSize) ok = false;
    };
    if (engineFirst) {
      open();
      read();
    } else {
      read();
      open();
    }
    if (!ok) {
      state.SkipWithError(message.empty() ? "read failed" : message.c_str());
      break;
    }
    state.SetIterationTime(opens.back());
  }
  state.counters["open_us"] = Median(opens) * 1e6;
  state.counters["warm_read_us"] = Median(reads) * 1e6;
  state.counters["open_per_warm_read"] = Median(opens) / Median(reads);
  state.counters["open_cpu_per_warm_read"] = Median(openCpu) / Median(readCpu);
  state.counters["open_cpu_us"] = Median(openCpu) * 1e6;
  state.counters["warm_read_cpu_us"] = Median(readCpu) * 1e6;
  state.counters["open_faults"] = Median(openFaults);
  state.counters["warm_read_faults"] = Median(readFaults);
  state.counters["file_MB"] = static_cast<double>(fileSize) / 1e6;
}

// A database above the size Open's block starts at (64,999 records, each with a Note of argument 0
// characters: 500 make 41 MB, 2,000 make 140 MB): the first Open in a fresh process beside the first
// plain read in a fresh process (a child each, taking turns going first), with the growth of each
// child's peak resident memory (VmHWM) over what it held before, beside the file's size
// (`open_peak_per_file`, aim 1.15; `read_peak_per_file`, the read's own).
void BM_OpenLargeFile(benchmark::State& state) {
  const std::string& path = LargeNoteDatabase(64999, static_cast<int>(state.range(0)));
  const double fileSize = static_cast<double>(FileSize(path.c_str()));
  std::vector<double> opens, reads, openCpu, readCpu, openPeak, readPeak, openFaults, readFaults;
  size_t round = 0;
  for (auto _ : state) {
    ChildResult open, read;
    if (round++ % 2 == 0) {
      open = SpawnChild("open", path);
      read = SpawnChild("read", path);
    } else {
      read = SpawnChild("read", path);
      open = SpawnChild("open", path);
    }
    if (!read.ok || !open.ok) {
      state.SkipWithError("child failed");
      break;
    }
    opens.push_back(open.seconds);
    reads.push_back(read.seconds);
    openCpu.push_back(open.cpuSeconds);
    readCpu.push_back(read.cpuSeconds);
    openPeak.push_back(static_cast<double>(open.peak));
    readPeak.push_back(static_cast<double>(read.peak));
    openFaults.push_back(static_cast<double>(open.faults));
    readFaults.push_back(static_cast<double>(read.faults));
    state.SetIterationTime(open.seconds);
  }
  state.counters["open_ms"] = Median(opens) * 1e3;
  state.counters["read_ms"] = Median(reads) * 1e3;
  state.counters["open_per_read"] = Median(opens) / Median(reads);
  state.counters["open_cpu_per_read"] = Median(openCpu) / Median(readCpu);
  state.counters["open_peak_per_file"] = Median(openPeak) / fileSize;
  state.counters["read_peak_per_file"] = Median(readPeak) / fileSize;
  state.counters["open_faults"] = Median(openFaults);
  state.counters["read_faults"] = Median(readFaults);
  state.counters["file_MB"] = fileSize / 1e6;
}

void BM_OpenVsSqlite(benchmark::State& state) {
  const TurnFiles& files = FilesForTurns(Records(state));
  const std::string& sqlitePath = Datasets::Get().MixedSqlite(Records(state));
  std::vector<double> opens, selects;
  size_t round = 0;
  for (auto _ : state) {
    const std::string& path = files.copies[round++ % files.copies.size()];
    auto start = Clock::now();
    benchmark::DoNotOptimize(SqliteReadAll(sqlitePath));
    selects.push_back(Seconds(start, Clock::now()));

    std::string message;
    start = Clock::now();
    std::unique_ptr<CorvalinPDB> db = MakeAndOpen(path, &message);
    const double seconds = Seconds(start, Clock::now());
    if (!db) state.SkipWithError(message.c_str());
    opens.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["open_us"] = Median(opens) * 1e6;
  state.counters["sqlite_us"] = Median(selects) * 1e6;
  state.counters["open_per_sqlite"] = Median(opens) / Median(selects);
}

void BM_DeleteAllByFilter(benchmark::State& state) {
  const std::string& path = Datasets::Get().MixedDatabase(Records(state));
  CorvalinPDB db;
  db.SetFilePath(path.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    if (const DatabaseResult opened = db.Open(0); !opened.ok) state.SkipWithError(opened.message.c_str());
    state.ResumeTiming();
    db.DeleteRecordsByFilter(0, 0);  // no filter row: every record passes
    benchmark::DoNotOptimize(db.GetRecordCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define SIZES Arg(1000)->Arg(10000)->Arg(64999)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_OpenTakingTurns)->SIZES->UseManualTime()->Iterations(101);
BENCHMARK(BM_MakeOpenFree)->SIZES->UseManualTime();
BENCHMARK(BM_OpenFreshProcess)
    ->ArgsProduct({{1000, 10000, 64999}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(41);
BENCHMARK(BM_OpenRepeated)->SIZES->UseManualTime()->Iterations(101);
BENCHMARK(BM_OpenLargeFile)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
BENCHMARK(BM_OpenVsSqlite)->SIZES->UseManualTime();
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
