// One device database synchronised with its desktop copy (SlowSyncDB over the folder device) beside the
// work it is made of, interleaved in one run: (a) the file traffic alone, the two files copied both ways
// with their times kept (as "cp -p" does); (b) the engine alone: both files opened, MultiSync, both
// saved; (c) SlowSyncDB with the default options (backups on); (d) the second, unchanged run; (e)
// listing the device as a run does. The pair: two copies of one database of 64,999 records and 20 text
// fields (about 30 MB each), each side with 1% of the records changed (disjoint), 0.5% deleted and 0.5%
// added. Each iteration starts from the same two files; (c) runs once more with backups off. The counters are medians in milliseconds, their
// ratios, and the peak resident memory of each step in MB (VmHWM, reset before each step).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "device_pdb.h"
#include "engine_context.h"
#include "folder_device.h"
#include "install_folder.h"
#include "merge.h"
#include "record_pairing.h"
#include "record_image.h"
#include "registry_store.h"
#include "sync_session.h"
#include "walkers.h"
#include "database_messages.h"
#include "internal/field_bytes.h"

using namespace corvalin;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRecords = 64999;
constexpr int kFields = 20;

// A clock that the fixture moves on, so that each side's changes are newer than the base.
class BenchClock : public Clock {
 public:
  std::time_t now = 1700000000;
  std::time_t Now() override { return now; }
  LocalTime Local(std::time_t t) override { return system.Local(t); }
  SystemClock system;
};

struct World {
  std::string root, device, deviceFile, desktopBase, partner, desktopFile, pristineDevice, pristineDesktop;
  BenchClock clock;
};

void FillRecord(CorvalinPDB& db, std::vector<uint8_t>& b, uint32_t k, const char* tag) {
  InitRecordBuffer(b.data(), db, b.size());
  for (int f = 0; f < kFields; ++f) {
    char text[40];
    std::snprintf(text, sizeof text, "%s r%06u f%02d value", tag, k, f);
    SetFieldValue(f, text, b.data(), db);
  }
}

// Changes, deletes and adds on one side: records with k % 100 == change, k % 200 == remove.
void EditSide(const std::string& path, uint32_t change, uint32_t remove, const char* tag) {
  CorvalinPDB db;
  if (!OpenPath(db, path.c_str(), 1).ok) std::abort();
  std::vector<uint32_t> gone;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    if (i % 100 == change) {
      RecordBuffer b = db.GetRecordCopy(i);
      char text[40];
      std::snprintf(text, sizeof text, "%s changed %06u", tag, i);
      SetFieldValue(0, text, b.get(), db);
      uint32_t index = i;
      PutRecordKeepingValues(db, &index, b.get(), 0, 1);
    } else if (i % 200 == remove) {
      gone.push_back(i);
    }
  }
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) db.DeleteRecord(*it, 0);
  std::vector<uint8_t> b(db.FullRecordSize());
  for (uint32_t k = 0; k < gone.size(); ++k) {
    FillRecord(db, b, 100000 + k, tag);
    db.AddRecord(b.data());
  }
  db.SetModified(1);
  if (!db.Save()) std::abort();
}

World* g_world = nullptr;

World& TheWorld() {
  World*& w = g_world;
  if (w) return *w;
  w = new World;
  const char* tmp = std::getenv("TMPDIR");
  std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/cvlsync-bench.XXXXXX";
  if (!::mkdtemp(made.data())) std::abort();
  w->root = made;
  w->device = w->root + "/device";
  w->deviceFile = w->device + "/fs/My Documents/Corvalin/Orders.pdb";
  w->desktopBase = w->root + "/desktop";
  w->partner = w->desktopBase + "/Bob";
  w->desktopFile = w->partner + "/Orders.pdb";
  w->pristineDevice = w->root + "/pristine-device.pdb";
  w->pristineDesktop = w->root + "/pristine-desktop.pdb";
  fs::create_directories(fs::path(w->deviceFile).parent_path());
  fs::create_directories(w->partner);
  fs::create_directories(w->root + "/install");
  std::ofstream(w->device + "/device.conf") << "id=0x1A2B\npersonal=\\My Documents\n";
  SetRegistryPath(w->root + "/registry");
  UserRegistry().WriteString(kInstallDirKey, kInstallDirValue, w->root + "/install");
  UserRegistry().WriteString(kActiveSyncOptionsKey, kDesktopDatabaseDirValue, w->desktopBase);
  SetEngineProfile(DeviceSyncProfile());
  InstallSyncScratchFiles();  // as CVLSync does at its start
  SetEngineClock(&w->clock);

  {
    CorvalinPDB db;
    db.SetName("Orders");
    for (int f = 0; f < kFields; ++f) db.Layout().SetFieldType(f, kFieldText);
    std::vector<uint8_t> b(db.FullRecordSize());
    for (uint32_t k = 0; k < kRecords; ++k) {
      FillRecord(db, b, k, "base");
      db.AddRecord(b.data());
    }
    db.SetFilePath(w->pristineDevice.c_str());
    if (!db.Save()) std::abort();
  }
  fs::copy_file(w->pristineDevice, w->pristineDesktop);
  w->clock.now += 3600;
  EditSide(w->pristineDevice, 0, 1, "hh");
  EditSide(w->pristineDesktop, 50, 101, "dk");
  w->clock.now += 3600;
  return *w;
}

void SetMTime(const std::string& path, int64_t seconds) {
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = seconds;
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// The pair as the fixture made it, and no backups, syncdb.dat or run leftovers.
void Reset(World& w) {
  fs::copy_file(w.pristineDevice, w.deviceFile, fs::copy_options::overwrite_existing);
  fs::copy_file(w.pristineDesktop, w.desktopFile, fs::copy_options::overwrite_existing);
  SetMTime(w.deviceFile, 1700001000);
  SetMTime(w.desktopFile, 1700002000);
  fs::remove_all(w.partner + "/backup");
  fs::remove(w.root + "/install/syncdb.dat");
  fs::remove(w.root + "/copy-a.pdb");
  fs::remove(w.device + "/fs/My Documents/Corvalin/copy-b.pdb");
  ::sync();
}

void CopyKeepingTime(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  struct stat st;
  ::stat(from.c_str(), &st);
  SetMTime(to, st.st_mtim.tv_sec);
}

void FileTraffic(World& w) {
  CopyKeepingTime(w.deviceFile, w.root + "/copy-a.pdb");
  CopyKeepingTime(w.desktopFile, w.device + "/fs/My Documents/Corvalin/copy-b.pdb");
}

void EngineAlone(World& w) {
  CorvalinPDB hand, desk;
  if (!OpenPath(hand, w.deviceFile.c_str(), 1).ok || !OpenPath(desk, w.desktopFile.c_str(), 1).ok) std::abort();
  if (MergeCopies(hand, desk, true) == -1) std::abort();
  if (!hand.Save() || !desk.Save()) std::abort();
}

int SyncRun(World& w) {
  FolderDevice device(w.device);
  SyncPPC ppc;
  DesktopWalker desktop(device, &ppc);
  const std::string user = "Bob";
  if (desktop.Init(&user) != 1) std::abort();
  DeviceWalker walker(device);
  walker.Init(user);
  walker.FindDatabaseFolders(ppc.GetCorvalinPPCDir());
  walker.PrepareStorageCards(desktop);
  SyncTempFolder temp;
  DevicePDB handler(temp);
  for (int i = 0; i < walker.List().Count(); ++i) {
    handler.Setup(&ppc, &walker, i, w.partner);
    handler.CopyNewerFormsFile();
    ppc.Session()->SlowSyncDB(handler);
  }
  const int synced = static_cast<int>(ppc.Session()->SyncedNames().size());
  ppc.Done(false);
  return synced;
}

void ListDevice(World& w) {
  FolderDevice device(w.device);
  DeviceWalker walker(device);
  walker.Init("Bob");
  walker.FindDatabaseFolders("My Documents\\Corvalin");
  DesktopWalker desktop(device, nullptr);
  desktop.SetPDBRoot(w.partner);
  walker.PrepareStorageCards(desktop);
  if (walker.List().Count() != 1) std::abort();
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double PeakMB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_SlowSyncDB(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<double> a, b, c, c2, d, e;
  double peakA = 0, peakB = 0, peakC = 0, peakD = 0;
  auto timed = [](const std::function<void()>& step, double* peak) {
    ResetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    step();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (peak) *peak = std::max(*peak, PeakMB());
    return ms;
  };
  for (auto _ : state) {
    Reset(w);
    a.push_back(timed([&] { FileTraffic(w); }, &peakA));
    Reset(w);
    b.push_back(timed([&] { EngineAlone(w); }, &peakB));
    Reset(w);
    int synced = 0;
    c.push_back(timed([&] { synced = SyncRun(w); }, &peakC));
    if (synced != 1) state.SkipWithError("the database was not synchronised");
    d.push_back(timed([&] {
      if (SyncRun(w) != 0) std::abort();  // unchanged: passed by
    }, &peakD));
    e.push_back(timed([&] { ListDevice(w); }, nullptr));
    // (c) again with backups off: the share of the two backup copies.
    Reset(w);
    SyncOptions noBackups;
    noBackups.saveBackups = false;
    WriteSyncOptions(noBackups, "Bob");
    c2.push_back(timed([&] { SyncRun(w); }, nullptr));
    WriteSyncOptions(SyncOptions(), "Bob");
  }
  const double ma = Median(a), mb = Median(b), mc = Median(c), md = Median(d), me = Median(e);
  state.counters["a_files_ms"] = ma;
  state.counters["b_engine_ms"] = mb;
  state.counters["c_slowsync_ms"] = mc;
  state.counters["d_unchanged_ms"] = md;
  state.counters["e_listing_ms"] = me;
  state.counters["c_over_a_plus_b"] = mc / (ma + mb);
  state.counters["c_nobackup_ms"] = Median(c2);
  state.counters["c_nobackup_over_a_plus_b"] = Median(c2) / (ma + mb);
  state.counters["c_over_a"] = mc / ma;
  state.counters["d_over_e"] = md / me;
  state.counters["peak_a_MB"] = peakA;
  state.counters["peak_b_MB"] = peakB;
  state.counters["peak_c_MB"] = peakC;
  state.counters["peak_d_MB"] = peakD;
}

BENCHMARK(BM_SlowSyncDB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The unchanged run alone beside the listing, interleaved, more often: what a run costs when nothing
// changed on either side.
void BM_UnchangedRun(benchmark::State& state) {
  World& w = TheWorld();
  Reset(w);
  if (SyncRun(w) != 1) state.SkipWithError("the first run did not synchronise");
  std::vector<double> d, e;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (SyncRun(w) != 0) state.SkipWithError("the unchanged run synchronised");
    auto t1 = std::chrono::steady_clock::now();
    ListDevice(w);
    auto t2 = std::chrono::steady_clock::now();
    d.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    e.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  state.counters["d_unchanged_ms"] = Median(d);
  state.counters["e_listing_ms"] = Median(e);
  state.counters["d_over_e"] = Median(d) / Median(e);
}

BENCHMARK(BM_UnchangedRun)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The pair and its copies (about 150 MB) go when the benchmarks end.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_world) {
    std::error_code ignored;
    fs::remove_all(g_world->root, ignored);
  }
  return 0;
}
