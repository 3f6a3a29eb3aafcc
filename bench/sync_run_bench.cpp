// Whole headless synchronisation runs of CVLSync's worker over the folder device, beside the plain file
// work of the same run, interleaved in each iteration:
//   (a) first run: every device database is new to the desktop   vs  (a') copying the device files over;
//   (b) unchanged second run                                      vs  (b') listing both folders (stat);
//   (c) run after 10% of the device databases changed (one record)  vs  (c') copying those files both ways;
//   (d) the unchanged run again with a 50 MB "ActiveSyncLog.txt"    (one copy of the log per run).
// The device holds CVLSYNC_BENCH_SMALL databases of 1,000 records (default 200) and CVLSYNC_BENCH_LARGE of
// 64,999 (default 5). Backups are off (the run's file traffic alone). Counters: medians in ms, ratios,
// and the peak resident memory in MB of the unchanged run with the large log (VmHWM, reset before it).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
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
#include "engine_context.h"
#include "folder_device.h"
#include "install_folder.h"
#include "record_image.h"
#include "registry_store.h"
#include "sync_options.h"
#include "sync_session.h"
#include "device_pdb.h"
#include "sync_bench_world.h"
#include "sync_worker.h"
#include "database_messages.h"
#include "internal/field_bytes.h"

using namespace corvalin;
namespace fs = std::filesystem;

namespace {

class QuietReporter : public SyncReporter {
 public:
  void SetStatus(const std::string&) override {}
  void SetDetail(const std::string&) override {}
  void SetProgressRange(int) override {}
  void StepProgress() override {}
  void RunStarted() override {}
  void SetLogPane(const std::string&) override {}
  void StopAnimation() override {}
  void OpenLogPane() override {}
  void RunEnded(bool) override {}
  void CloseWhenDone() override {}
};

int EnvCount(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

struct World : SyncBenchFolders {
  std::string copyTarget;
  std::vector<std::string> names;
};

void ChangeOneRecord(const std::string& path, int round) {
  CorvalinPDB db;
  if (!OpenPath(db, path.c_str(), 1).ok) std::abort();
  RecordBuffer b = db.GetRecordCopy(0);
  char text[48];
  std::snprintf(text, sizeof text, "changed %d", round);
  SetFieldValue(0, text, b.get(), db);
  uint32_t index = 0;
  PutRecordKeepingValues(db, &index, b.get(), 0, 1);
  db.SetModified(1);
  if (!db.Save()) std::abort();
  // Newer than the last run's record of it.
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = 1800000000 + round;
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

World* g_world = nullptr;

// The scratch folder of the world; "" when none was made.
std::string TheWorldRoot() { return g_world ? g_world->root : std::string(); }

World& TheWorld() {
  World*& w = g_world;
  if (w) return *w;
  w = new World;
  static_cast<SyncBenchFolders&>(*w) = MakeSyncBenchFolders("cvlsync-runbench");
  w->copyTarget = w->root + "/copies";
  PairSyncBenchDevice();
  InstallSyncScratchFiles();  // as CVLSync does at its start
  const int small = EnvCount("CVLSYNC_BENCH_SMALL", 200), large = EnvCount("CVLSYNC_BENCH_LARGE", 5);
  for (int i = 0; i < small + large; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i < small ? "Small%03d" : "Large%d", i);
    w->names.push_back(name);
    MakeSyncBenchDatabase(w->deviceFolder + "/" + name + ".pdb", name, i < small ? 1000 : 64999);
  }
  return *w;
}

void Run() {
  FolderDevice device(TheWorld().device);
  QuietReporter reporter;
  SyncRunEnvironment env;
  env.device = &device;
  SyncWorker worker(env, reporter);
  worker.Run();
  if (!worker.Succeeded()) std::abort();
}

void CopyFolder(const std::string& from, const std::string& to, const std::vector<std::string>* only) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string stem = entry.path().stem().string();
    if (only && std::find(only->begin(), only->end(), stem) == only->end()) continue;
    fs::copy_file(entry.path(), to + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
  }
}

size_t ListFolder(const std::string& folder) {
  size_t n = 0;
  struct stat st;
  for (const auto& entry : fs::directory_iterator(folder)) n += ::stat(entry.path().c_str(), &st) == 0 ? 1 : 0;
  return n;
}

long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }


void BM_SyncRuns(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<double> first, copyIn, unchanged, listing, changed, copyBoth, bigLog;
  long peak = 0;
  int round = 0;
  for (auto _ : state) {
    // (a), (a'): from an empty desktop.
    fs::remove_all(w.desktopBase);
    fs::create_directories(w.desktopBase);
    fs::remove(w.install + "/syncdb.dat");
    fs::remove_all(w.copyTarget);
    ::sync();
    first.push_back(TimeMs(Run));
    copyIn.push_back(TimeMs([&] { CopyFolder(w.deviceFolder, w.copyTarget, nullptr); }));
    // (b), (b').
    unchanged.push_back(TimeMs(Run));
    listing.push_back(TimeMs([&] { benchmark::DoNotOptimize(ListFolder(w.deviceFolder) + ListFolder(w.partner)); }));
    // (c), (c'): 10% of the device databases changed.
    std::vector<std::string> touched;
    for (size_t i = static_cast<size_t>(round) % 10; i < w.names.size(); i += 10) {
      touched.push_back(w.names[i]);
      ChangeOneRecord(w.deviceFolder + "/" + w.names[i] + ".pdb", ++round);
    }
    ::sync();
    changed.push_back(TimeMs(Run));
    copyBoth.push_back(TimeMs([&] {
      CopyFolder(w.deviceFolder, w.copyTarget + "/in", &touched);
      CopyFolder(w.partner, w.copyTarget + "/out", &touched);
    }));
    // (d): a 50 MB run log.
    {
      std::ofstream log(w.desktopBase + "/ActiveSyncLog.txt", std::ios::binary | std::ios::trunc);
      const std::string line(98, 'x');
      for (int i = 0; i < 50 * 1024 * 1024 / 100; ++i) log << line << "\r\n";
    }
    ResetPeak();
    const long before = PeakKb();
    bigLog.push_back(TimeMs(Run));
    peak = std::max(peak, PeakKb() - before);
  }
  state.counters["first_ms"] = MedianOf(first);
  state.counters["copy_in_ms"] = MedianOf(copyIn);
  state.counters["first_vs_copy"] = MedianOf(first) / std::max(0.001, MedianOf(copyIn));
  state.counters["unchanged_ms"] = MedianOf(unchanged);
  state.counters["listing_ms"] = MedianOf(listing);
  state.counters["unchanged_vs_listing"] = MedianOf(unchanged) / std::max(0.001, MedianOf(listing));
  state.counters["changed10_ms"] = MedianOf(changed);
  state.counters["copy_both_ms"] = MedianOf(copyBoth);
  state.counters["changed_vs_copy"] = MedianOf(changed) / std::max(0.001, MedianOf(copyBoth));
  state.counters["biglog_ms"] = MedianOf(bigLog);
  state.counters["biglog_peak_growth_mb"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_SyncRuns)->Iterations(5)->Unit(benchmark::kMillisecond);

// The unchanged run alone, taking turns with the listing of both folders, over a desktop that one run
// has filled and a short run log (more samples of (b) and (b'); also what a profile of the unchanged run
// runs).
void BM_UnchangedRuns(benchmark::State& state) {
  World& w = TheWorld();
  if (!fs::exists(w.partner)) {
    fs::create_directories(w.desktopBase);
    Run();
  }
  fs::remove(w.desktopBase + "/ActiveSyncLog.txt");  // the log of a few runs, not the 50 MB one of (d)
  std::vector<double> unchanged, listing;
  for (auto _ : state) {
    unchanged.push_back(TimeMs(Run));
    listing.push_back(TimeMs([&] { benchmark::DoNotOptimize(ListFolder(w.deviceFolder) + ListFolder(w.partner)); }));
  }
  state.counters["unchanged_ms"] = MedianOf(unchanged);
  state.counters["listing_ms"] = MedianOf(listing);
  state.counters["unchanged_vs_listing"] = MedianOf(unchanged) / std::max(0.001, MedianOf(listing));
}
BENCHMARK(BM_UnchangedRuns)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!TheWorldRoot().empty()) {
    std::error_code ignored;
    fs::remove_all(TheWorldRoot(), ignored);
  }
  return 0;
}
