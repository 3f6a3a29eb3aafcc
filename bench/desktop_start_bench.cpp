// The desktop program's start, up to its first paint with the start-up step of the welcome timer done
// (CorvalinDesktop --quit-after-start; on the X display of $DISPLAY when it is set, e.g. under
// `xvfb-run -a`, else on the offscreen platform), in a scratch settings folder and registry:
// - Empty: no reopen history, no handheld users, the DB Browser hidden;
// - Full: 20 history lines in the settings file, 256 custom handheld users (the directory keeps 255)
//   and the DB Browser shown, listing the first user's 50 databases.
// - Sample: the Empty set-up opening the sample database given on the command line;
// - Mixed64999: the same with the benchmarks' mixed database of 64,999 records (bench_datasets.h).
// Aim: Full within 1.5x of Empty; the sample database's start within 0.15 s of CPU time and 30 MB. Whole-
// program runs, so each iteration includes the process start. Counters: the medians of the program's
// CPU time (user and system, from wait4), of its peak resident memory (the most it held at once), of what
// it holds at rest once the window is painted and the program has settled (rest_mb, the resident set,
// and rest_pss_mb, its proportional share, which divides pages shared with other processes, such as the
// window's buffer shared with the X server, among them; read from /proc/PID/smaps_rollup while the
// program stops itself there: CORVALIN_STOP_AT_REST), and of its page faults (minflt, majflt).
// CORVALIN_BENCH_PROGRAM runs another build of the program (an earlier one, to compare).
// SampleBesideQtFloor runs, in turns with the Sample start, the floor beside it: a plain Qt Widgets main window
// showing the sample's records as a table with the desktop's menus, tool bar and status bar
// (qt_window_peer, fed the CSV the desktop's own conversion writes of the sample database), so that the
// desktop's memory at rest reads beside what any Qt Widgets window of that kind holds.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_datasets.h"
#include "sample_database.h"
#include "registry_store.h"

using namespace corvalin;
namespace fs = std::filesystem;

namespace {

const char* const kProductKey = "\\Software\\Brevik Software\\Corvalin4";

struct Setup {
  fs::path folder;
  std::string registry;
  bool floor = false;  // run the plain Qt window instead of the desktop
};

Setup MakeSetup(const std::string& tag, bool full) {
  Setup s;
  s.folder = fs::temp_directory_path() / ("corvalin_start_bench_" + tag + "_" + std::to_string(getpid()));
  fs::remove_all(s.folder);
  fs::create_directories(s.folder);
  s.registry = (s.folder / "registry").string();
  RegistryStore store(s.registry);
  // No start-up checks: both intervals "never".
  store.WriteString(kProductKey, "UpdateCheckDays", "-1");
  store.WriteString(kProductKey, "NewsCheckDays", "-1");
  store.WriteString("SOFTWARE\\Brevik Software\\Corvalin4\\Desktop", "DBExplorer", full ? "Show" : "Hide");
  std::ofstream ini(s.folder / "CD.INI", std::ios::binary);
  ini << "SHOW WELCOME SCREEN=0\r\n";
  if (full) {
    for (int i = 1; i <= 20; ++i) ini << "HISTORY FILE #" << i << "=" << (s.folder / ("h" + std::to_string(i) + ".pdb")).string() << "\r\n";
    for (int u = 1; u <= 256; ++u) {
      const fs::path userFolder = s.folder / ("user" + std::to_string(u));
      fs::create_directories(userFolder);
      const std::string key = std::string(kProductKey) + "\\Users\\CustomUser" + std::to_string(u);
      store.WriteString(key, "UserName", "User " + std::to_string(u));
      store.WriteString(key, "UserType", "Tablet");
      store.WriteString(key, "UserPath", userFolder.string());
    }
    const fs::path first = s.folder / "user1" / "db0.pdb";
    CreateSampleDatabase(first.c_str());
    for (int d = 1; d < 50; ++d) fs::copy_file(first, s.folder / "user1" / ("db" + std::to_string(d) + ".pdb"));
  }
  return s;
}

struct Run {
  bool ok = false;
  double cpu = 0;      // seconds
  double peakMb = 0;   // the child's peak resident memory
  double restMb = 0, restPssMb = 0;  // what it holds at rest: resident set, proportional share
  double minorFaults = 0, majorFaults = 0;  // the child's page faults (served from memory, from the disk)
};

// Rss and Pss of the stopped program, from /proc/PID/smaps_rollup.
void ReadRest(pid_t child, Run* run) {
  std::ifstream rollup("/proc/" + std::to_string(child) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    double kb = 0;
    if (std::sscanf(line.c_str(), "Rss: %lf kB", &kb) == 1) run->restMb = kb / 1024.0;
    if (std::sscanf(line.c_str(), "Pss: %lf kB", &kb) == 1) run->restPssMb = kb / 1024.0;
  }
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// One run of the program with a database to open (none when empty); ok when it ended with 0.
Run RunProgram(const Setup& s, const std::string& database) {
  const pid_t child = fork();
  if (child == 0) {
    const char* display = std::getenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", display && *display ? "xcb" : "offscreen", 1);
    setenv("CORVALIN_REGISTRY", s.registry.c_str(), 1);
    setenv("CORVALIN_SETTINGS_DIR", s.folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", s.folder.c_str(), 1);
    setenv("CORVALIN_STOP_AT_REST", "1", 1);
    if (!std::freopen("/dev/null", "w", stderr)) _exit(126);
    const char* other = std::getenv("CORVALIN_BENCH_PROGRAM");
    const char* program = other && *other ? other : CORVALIN_DESKTOP_PROGRAM;
    if (s.floor) execl(CORVALIN_QT_PEER_PROGRAM, CORVALIN_QT_PEER_PROGRAM, database.c_str(), static_cast<char*>(nullptr));
    else if (database.empty())
      execl(program, program, "--quit-after-start", static_cast<char*>(nullptr));
    else
      execl(program, program, "--quit-after-start", database.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  Run run;
  // The program stops itself at rest: read what it holds there, then let it end (an earlier build that
  // does not stop leaves the rest counters at 0).
  if (wait4(child, &status, WUNTRACED, &usage) == child && WIFSTOPPED(status)) {
    ReadRest(child, &run);
    kill(child, SIGCONT);
    wait4(child, &status, 0, &usage);
  }
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.minorFaults = static_cast<double>(usage.ru_minflt);
  run.majorFaults = static_cast<double>(usage.ru_majflt);
  return run;
}

double Median(std::vector<double> v);

// The runs of one side of a benchmark, given as the medians of its counters (names after `prefix`).
struct Runs {
  std::vector<double> cpu, peak, rest, restPss, minor, major;

  void Add(const Run& run) {
    cpu.push_back(run.cpu);
    peak.push_back(run.peakMb);
    rest.push_back(run.restMb);
    restPss.push_back(run.restPssMb);
    minor.push_back(run.minorFaults);
    major.push_back(run.majorFaults);
  }

  void Report(benchmark::State& state, const std::string& prefix) const {
    state.counters[prefix + "cpu_ms"] = Median(cpu) * 1e3;
    state.counters[prefix + "peak_mb"] = Median(peak);
    state.counters[prefix + "rest_mb"] = Median(rest);
    state.counters[prefix + "rest_pss_mb"] = Median(restPss);
    state.counters[prefix + "minflt"] = Median(minor);
    state.counters[prefix + "majflt"] = Median(major);
  }
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Start(benchmark::State& state, bool full, const std::string& database = std::string(), bool floor = false) {
  Setup s = MakeSetup(full ? "full" : "empty", full);
  s.floor = floor;
  Runs runs;
  for (auto _ : state) {
    const Run run = RunProgram(s, database);
    if (!run.ok) {
      state.SkipWithError("the program did not end with 0");
      break;
    }
    runs.Add(run);
  }
  runs.Report(state, "");
  // CORVALIN_BENCH_KEEP=1 keeps the set-up for a look (its folder goes to stderr).
  if (std::getenv("CORVALIN_BENCH_KEEP")) std::fprintf(stderr, "set-up kept in %s\n", s.folder.c_str());
  else fs::remove_all(s.folder);
}

void BM_StartEmpty(benchmark::State& state) { Start(state, false); }
void BM_StartFull(benchmark::State& state) { Start(state, true); }
void BM_StartSample(benchmark::State& state) {
  const std::string path = corvalin_bench::Datasets::Get().Scratch("Sample.pdb");
  if (!fs::exists(path)) CreateSampleDatabase(path.c_str());
  Start(state, false, path);
}
// The Sample start and the plain Qt window in turns, each iteration one run of each: the medians of both
// and their ratio ours / floor (x_rest, x_cpu).
void BM_StartSampleBesideQtFloor(benchmark::State& state) {
  const std::string path = corvalin_bench::Datasets::Get().Scratch("Sample.pdb");
  if (!fs::exists(path)) CreateSampleDatabase(path.c_str());
  const std::string csv = corvalin_bench::Datasets::Get().Scratch("Sample.csv");
  if (!fs::exists(csv)) {
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen '") + CORVALIN_DESKTOP_PROGRAM +
                                "' CONVERT:TOCSV 'INFILE:{" + path + "}' 'OUTFILE:{" + csv + "}' FIELDNAMES >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !fs::exists(csv)) {
      state.SkipWithError("the desktop did not write the sample's CSV file");
      return;
    }
  }
  Setup ours = MakeSetup("ours", false);
  Setup floor = MakeSetup("floor", false);
  floor.floor = true;
  Runs a, b;
  for (auto _ : state) {
    const Run one = RunProgram(ours, path);
    const Run other = RunProgram(floor, csv);
    if (!one.ok || !other.ok) {
      state.SkipWithError(one.ok ? "the Qt window did not end with 0" : "the program did not end with 0");
      break;
    }
    a.Add(one);
    b.Add(other);
  }
  a.Report(state, "");
  b.Report(state, "floor_");
  if (Median(b.rest) > 0) state.counters["x_rest"] = Median(a.rest) / Median(b.rest);
  if (Median(b.cpu) > 0) state.counters["x_cpu"] = Median(a.cpu) / Median(b.cpu);
  fs::remove_all(ours.folder);
  fs::remove_all(floor.folder);
}
void BM_StartMixed64999(benchmark::State& state) {
  Start(state, false, corvalin_bench::Datasets::Get().MixedDatabase(64999));
}

BENCHMARK(BM_StartEmpty)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_StartFull)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_StartSample)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_StartSampleBesideQtFloor)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_StartMixed64999)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
