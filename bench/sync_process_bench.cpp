// Whole CVLSync processes (`CVLSync --headless`, process start included) over the folder device, beside
// plain tools doing the file work of the same run, interleaved in each iteration:
//   (a) a changed run: every one of the databases has 1% of its records changed on each side (different
//       records), so every database is merged            vs  (a') `cp -r` of both folders;
//   (b) the unchanged run that follows                    vs  (b') `find` over both folders, stating every
//                                                               file (a stat walk), also a process.
// The device and the desktop hold CVLSYNC_BENCH_DATABASES databases (default 100) of CVLSYNC_BENCH_RECORDS
// records each (default 1,000; many small databases: CVLSYNC_BENCH_DATABASES=1000 CVLSYNC_BENCH_RECORDS=100,
// where 1% changed is one record a side).
// Backups are off (the run's file traffic alone). Counters: medians in ms of the iterations and the
// ratios of the medians; for the changed run and `cp -r` also the medians of their CPU time (user and
// system) and page faults (changed_cpu_ms, cp_r_cpu_ms, changed_vs_cp_r_cpu, changed_minflt, cp_r_minflt).
// BM_SyncNewDatabases times the first run over databases the desktop does not have yet beside `cp -r`.
// CVLSYNC_BENCH_BEFORE=<another CVLSync> adds to each iteration a changed run of that program (another
// round of changes first) in the same folders, before or after the program's own in turn, so that two
// builds are compared run beside run on one file system in one state: before_changed_cpu_ms,
// before_changed_ms, before_changed_minflt and changed_vs_before_cpu.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "field_values.h"
#include "record_image.h"
#include "sync_bench_world.h"
#include "database_messages.h"
#include "internal/field_bytes.h"

extern char** environ;

using namespace corvalin;
namespace fs = std::filesystem;

namespace {

uint32_t Records() {
  const char* records = std::getenv("CVLSYNC_BENCH_RECORDS");
  const int n = records && *records ? std::atoi(records) : 0;
  return n > 0 ? static_cast<uint32_t>(n) : 1000;
}

struct World : SyncBenchFolders {
  std::string copyTarget;
  std::vector<std::string> names;
};

// Changes 1% of the records of the database file: every hundredth, from `first` on.
void ChangeRecords(const std::string& path, uint32_t first, int round) {
  CorvalinPDB db;
  if (!OpenPath(db, path.c_str(), 1).ok) std::abort();
  for (uint32_t i = first; i < db.GetRecordCount(); i += 100) {
    RecordBuffer b = db.GetRecordCopy(i);
    char text[48];
    std::snprintf(text, sizeof text, "changed %d", round);
    SetFieldValue(0, text, b.get(), db);
    uint32_t index = i;
    PutRecordKeepingValues(db, &index, b.get(), 0, 1);
  }
  db.SetModified(1);
  if (!db.Save()) std::abort();
}

// What a child process used: CPU seconds (user and system) and page faults (served from memory).
struct Usage {
  double cpu = 0;
  double minorFaults = 0;
};

// Runs a program with its arguments and waits for it; its exit code, and what it used in *usage.
int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, Usage* usage = nullptr) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage used{};
  ::wait4(pid, &status, 0, &used);
  if (usage) {
    usage->cpu = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                 static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    usage->minorFaults = static_cast<double>(used.ru_minflt);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

World& TheWorld() {
  static World* w = nullptr;
  if (w) return *w;
  w = new World;
  static_cast<SyncBenchFolders&>(*w) = MakeSyncBenchFolders("cvlsync-procbench");
  w->copyTarget = w->root + "/copies";
  fs::create_directories(w->root + "/home");
  PairSyncBenchDevice();
  const char* count = std::getenv("CVLSYNC_BENCH_DATABASES");
  const int n = count && *count ? std::atoi(count) : 100;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Data%03d", i);
    w->names.push_back(name);
    MakeSyncBenchDatabase(w->deviceFolder + "/" + name + ".pdb", name, Records());
  }
  return *w;
}

std::vector<std::string> SyncEnvironment(const World& w) {
  return {"CORVALIN_REGISTRY=" + w.registry, "HOME=" + w.root + "/home", "CVLSYNC_DEVICE=" + w.device,
          "XDG_DATA_HOME=" + w.root + "/xdg"};
}

void BM_SyncProcesses(benchmark::State& state) {
  World& w = TheWorld();
  const std::vector<std::string> env = SyncEnvironment(w);
  const std::vector<std::string> sync = {CVLSYNC_PROGRAM, "--headless"};
  // The first run brings every database to the desktop.
  if (!fs::exists(w.partner) && Spawn(sync, env) != 0) std::abort();
  const char* before = std::getenv("CVLSYNC_BENCH_BEFORE");
  const std::vector<std::string> syncBefore = {before ? before : "", "--headless"};
  std::vector<double> changed, copy, unchanged, walk, changedCpu, copyCpu, changedFaults, copyFaults;
  std::vector<double> beforeChanged, beforeCpu, beforeFaults;
  int round = 0;
  const auto changeBoth = [&] {
    ++round;
    for (const std::string& name : w.names) {
      ChangeRecords(w.deviceFolder + "/" + name + ".pdb", 7, round);
      ChangeRecords(w.partner + "/" + name + ".pdb", 53, round);
    }
    ::sync();
  };
  // The other program's changed run, on changes of its own.
  const auto runBefore = [&] {
    changeBoth();
    Usage used;
    beforeChanged.push_back(TimeMs([&] {
      if (Spawn(syncBefore, env, &used) != 0) std::abort();
    }));
    beforeCpu.push_back(used.cpu * 1e3);
    beforeFaults.push_back(used.minorFaults);
  };
  for (auto _ : state) {
    const bool beforeFirst = before && changed.size() % 2 == 1;
    if (beforeFirst) runBefore();
    changeBoth();
    fs::remove_all(w.copyTarget);
    fs::create_directories(w.copyTarget);
    ::sync();
    Usage used;
    changed.push_back(TimeMs([&] {
      if (Spawn(sync, env, &used) != 0) std::abort();
    }));
    changedCpu.push_back(used.cpu * 1e3);
    changedFaults.push_back(used.minorFaults);
    copy.push_back(TimeMs([&] {
      if (Spawn({"cp", "-r", w.deviceFolder, w.partner, w.copyTarget}, {}, &used) != 0) std::abort();
    }));
    copyCpu.push_back(used.cpu * 1e3);
    copyFaults.push_back(used.minorFaults);
    unchanged.push_back(TimeMs([&] {
      if (Spawn(sync, env) != 0) std::abort();
    }));
    walk.push_back(TimeMs([&] {
      if (Spawn({"find", w.deviceFolder, w.partner, "-printf", "%s %T@\\n"}, {}) != 0) std::abort();
    }));
    if (before && !beforeFirst) runBefore();
  }
  if (before) {
    state.counters["before_changed_ms"] = MedianOf(beforeChanged);
    state.counters["before_changed_cpu_ms"] = MedianOf(beforeCpu);
    state.counters["before_changed_minflt"] = MedianOf(beforeFaults);
    state.counters["changed_vs_before_cpu"] = MedianOf(changedCpu) / std::max(0.001, MedianOf(beforeCpu));
  }
  state.counters["changed_ms"] = MedianOf(changed);
  state.counters["cp_r_ms"] = MedianOf(copy);
  state.counters["changed_vs_cp_r"] = MedianOf(changed) / std::max(0.001, MedianOf(copy));
  state.counters["changed_cpu_ms"] = MedianOf(changedCpu);
  state.counters["cp_r_cpu_ms"] = MedianOf(copyCpu);
  state.counters["changed_vs_cp_r_cpu"] = MedianOf(changedCpu) / std::max(0.001, MedianOf(copyCpu));
  state.counters["changed_minflt"] = MedianOf(changedFaults);
  state.counters["cp_r_minflt"] = MedianOf(copyFaults);
  state.counters["unchanged_ms"] = MedianOf(unchanged);
  state.counters["stat_walk_ms"] = MedianOf(walk);
  state.counters["unchanged_vs_stat_walk"] = MedianOf(unchanged) / std::max(0.001, MedianOf(walk));
}
BENCHMARK(BM_SyncProcesses)->Iterations(7)->Unit(benchmark::kMillisecond);

// The first run over databases the desktop does not have yet (each run starts from an empty desktop
// folder: every database is new and copied whole) beside `cp -r` of the device folder, the two taking
// turns going first: the sync's cost per database must stay flat however many there are (with
// CVLSYNC_BENCH_DATABASES=1000 CVLSYNC_BENCH_RECORDS=100, 1,000 new small databases).
// CVLSYNC_BENCH_PROGRAM=<another CVLSync> runs that program instead.
void BM_SyncNewDatabases(benchmark::State& state) {
  World& w = TheWorld();
  const std::vector<std::string> env = SyncEnvironment(w);
  // CVLSYNC_BENCH_PROGRAM=<another CVLSync> times that build instead (a build before a change).
  const char* other = std::getenv("CVLSYNC_BENCH_PROGRAM");
  const std::vector<std::string> sync = {other && *other ? other : CVLSYNC_PROGRAM, "--headless"};
  std::vector<double> runs, copies, runCpu, copyCpu, runFaults;
  size_t round = 0;
  for (auto _ : state) {
    fs::remove_all(w.partner);
    fs::remove_all(w.copyTarget);
    fs::create_directories(w.copyTarget);
    ::sync();
    const auto run = [&] {
      Usage used;
      runs.push_back(TimeMs([&] {
        if (Spawn(sync, env, &used) != 0) std::abort();
      }));
      runCpu.push_back(used.cpu * 1e3);
      runFaults.push_back(used.minorFaults);
    };
    const auto copy = [&] {
      Usage used;
      copies.push_back(TimeMs([&] {
        if (Spawn({"cp", "-r", w.deviceFolder, w.copyTarget}, {}, &used) != 0) std::abort();
      }));
      copyCpu.push_back(used.cpu * 1e3);
    };
    if (round++ % 2 == 0) {
      run();
      copy();
    } else {
      copy();
      run();
    }
  }
  state.counters["databases"] = static_cast<double>(w.names.size());
  state.counters["new_ms"] = MedianOf(runs);
  state.counters["cp_r_ms"] = MedianOf(copies);
  state.counters["new_vs_cp_r"] = MedianOf(runs) / std::max(0.001, MedianOf(copies));
  state.counters["new_cpu_ms"] = MedianOf(runCpu);
  state.counters["cp_r_cpu_ms"] = MedianOf(copyCpu);
  state.counters["new_vs_cp_r_cpu"] = MedianOf(runCpu) / std::max(0.001, MedianOf(copyCpu));
  state.counters["new_minflt"] = MedianOf(runFaults);
}
BENCHMARK(BM_SyncNewDatabases)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // CVLSYNC_BENCH_KEEP keeps the world (its folder is printed) for a profile of single runs, with one more
  // round of changes on both sides: the next run there is a changed run.
  if (std::getenv("CVLSYNC_BENCH_KEEP")) {
    World& w = TheWorld();
    for (const std::string& name : w.names) {
      ChangeRecords(w.deviceFolder + "/" + name + ".pdb", 7, 1000);
      ChangeRecords(w.partner + "/" + name + ".pdb", 53, 1000);
    }
    std::fprintf(stderr, "world kept in %s (changed on both sides)\n", w.root.c_str());
    return 0;
  }
  std::error_code ignored;
  fs::remove_all(TheWorld().root, ignored);
  return 0;
}
