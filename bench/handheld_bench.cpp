// The handheld user directory and the database picker:
// - a picker refresh (the category list and the search, as TPDBSelectForm::RefreshList runs them) of a
//   user folder with 2,000 databases in 10 sub-folders plus Archive, Backup and Install, cold (nothing
//   read before) and warm (a refresh after another), beside a baseline that reads only the 78-byte
//   header of every listed file; bytes read through the engine's file system per refresh as counters;
// - the lookups of one save (FindUserOfPath, IsFileInUserFolder, FindUserIndexOfFolder with either
//   folder) over 255 users (the directory's limit), beside one directory load; directory loads per
//   save as a counter.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine_context.h"
#include "file_system.h"
#include "file_utils.h"
#include "handheld_users.h"
#include "named_database.h"
#include "picker_search.h"
#include "record_image.h"
#include "registry_store.h"
#include "security.h"

using namespace corvalin;

namespace {

// Counts the bytes read through the engine's file system.
class CountingFiles : public FileSystemWrapper {
 public:
  CountingFiles() : FileSystemWrapper(FileSystem::Default()) {}
  int OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    std::unique_ptr<ReadableFile> inner;
    const int r = FileSystemWrapper::OpenForReading(path, &inner);
    if (r == 0) *file = std::make_unique<Counted>(std::move(inner), bytes);
    return r;
  }
  std::atomic<uint64_t> bytes{0};

 private:
  class Counted : public ReadableFile {
   public:
    Counted(std::unique_ptr<ReadableFile> inner, std::atomic<uint64_t>& bytes)
        : inner_(std::move(inner)), bytes_(bytes) {}
    int Read(uint64_t offset, void* dest, size_t n, size_t* got) override {
      const int r = inner_->Read(offset, dest, n, got);
      if (r == 0) bytes_ += *got;
      return r;
    }
    uint64_t Size() const override { return inner_->Size(); }

   private:
    std::unique_ptr<ReadableFile> inner_;
    std::atomic<uint64_t>& bytes_;
  };
};

CountingFiles& Counter() {
  static CountingFiles* files = [] {
    auto* f = new CountingFiles;
    SetEngineFileSystem(f);
    return f;
  }();
  return *files;
}


// A scratch folder with the registry store and one user's folder of 2,000 databases.
struct PickerSetUp {
  PickerSetUp() {
    root = std::filesystem::temp_directory_path() / ("handheld_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    SetRegistryPath((root / "registry").string());
    HandheldSetup setup;
    setup.registryPath = (root / "registry").string();
    SetHandheldSetup(setup);
    folder = (root / "user").string();
    const char* categories[] = {"Business", "Personal", "Recipes", "Travel"};
    for (int sub = 0; sub < 10; ++sub) {
      const std::string dir = folder + "/Folder" + std::to_string(sub);
      std::filesystem::create_directories(dir);
      for (int k = 0; k < 200; ++k) {
        const std::string name = "Database " + std::to_string(sub * 200 + k);
        WriteNamedDatabase(dir + "/db" + std::to_string(k) + ".pdb", name.c_str(), categories[k % 4], k % 7);
      }
    }
    for (const char* skipped : {"Archive", "Backup", "Install"}) {
      std::filesystem::create_directories(folder + "/" + skipped);
      for (int k = 0; k < 20; ++k) {
        WriteNamedDatabase(folder + "/" + skipped + "/s" + std::to_string(k) + ".pdb", "Skipped", "Business", 1);
      }
    }
  }
  ~PickerSetUp() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::filesystem::path root;
  std::string folder;
};

PickerSetUp& Picker() {
  static PickerSetUp setUp;
  return setUp;
}

// What TPDBSelectForm::RefreshList reads: the category list of the folder, then the search.
size_t Refresh(const std::string& folder) {
  const std::string probe = folder + "/test.pdb";
  const auto lines = ListDatabaseCategories(&probe, true, false, true, true, false, true);
  return SearchDatabaseFolder(folder, "All").size() + lines.size();
}

void BM_PickerRefreshCold(benchmark::State& state) {
  PickerSetUp& setUp = Picker();
  CountingFiles& files = Counter();
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ForgetDatabaseFacts();
    state.ResumeTiming();
    const uint64_t before = files.bytes;
    benchmark::DoNotOptimize(Refresh(setUp.folder));
    bytes += files.bytes - before;
  }
  state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
}
BENCHMARK(BM_PickerRefreshCold)->Unit(benchmark::kMillisecond);

void BM_PickerRefreshWarm(benchmark::State& state) {
  PickerSetUp& setUp = Picker();
  CountingFiles& files = Counter();
  Refresh(setUp.folder);
  uint64_t bytes = 0;
  for (auto _ : state) {
    const uint64_t before = files.bytes;
    benchmark::DoNotOptimize(Refresh(setUp.folder));
    bytes += files.bytes - before;
  }
  state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
}
BENCHMARK(BM_PickerRefreshWarm)->Unit(benchmark::kMillisecond);

// Baseline: list the same folders and read the 78-byte header of every database file.
void BM_PickerHeaderBaseline(benchmark::State& state) {
  PickerSetUp& setUp = Picker();
  CountingFiles& files = Counter();
  uint64_t bytes = 0;
  for (auto _ : state) {
    const uint64_t before = files.bytes;
    size_t found = 0;
    std::vector<std::string> folders = {setUp.folder};
    for (int sub = 0; sub < 10; ++sub) folders.push_back(setUp.folder + "/Folder" + std::to_string(sub));
    for (const std::string& dir : folders) {
      for (const std::string& name : RegularFilesOfFolder(dir)) {
        uint8_t header[78];
        found += ReadFileHead((dir + "/" + name).c_str(), header, sizeof header);
      }
    }
    benchmark::DoNotOptimize(found);
    bytes += files.bytes - before;
  }
  state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
}
BENCHMARK(BM_PickerHeaderBaseline)->Unit(benchmark::kMillisecond);

// 200 Palm users and 55 custom users.
struct LookupSetUp {
  LookupSetUp() {
    Picker();  // the scratch folder and the registry
    root = Picker().root / "lookups";
    std::filesystem::create_directories(root / "palm");
    RegistryStore store((Picker().root / "registry").string());
    store.WriteString("Software\\U.S. Robotics\\Pilot Desktop\\Core", "Path", (root / "palm").string());
    std::vector<uint8_t> bytes(13, 0);
    bytes[0] = 200;
    for (int n = 0; n < 200; ++n) {
      const std::string name = "Palm User " + std::to_string(n);
      const std::string folder = "User" + std::to_string(n);
      for (uint8_t b : {uint8_t(n), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(name.size())}) bytes.push_back(b);
      bytes.insert(bytes.end(), name.begin(), name.end());
      bytes.push_back(static_cast<uint8_t>(folder.size()));
      bytes.insert(bytes.end(), folder.begin(), folder.end());
      for (uint8_t b : {0, 0, 0x01, 0x80}) bytes.push_back(b);
    }
    std::FILE* f = std::fopen((root / "palm" / "users.dat").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    for (int n = 1; n <= 55; ++n) {
      const std::string key = "Software\\Brevik Software\\Corvalin4\\Users\\CustomUser" + std::to_string(n);
      store.WriteString(key, "UserName", "Custom " + std::to_string(n));
      store.WriteString(key, "UserPath", (root / ("custom" + std::to_string(n))).string());
      store.WriteString(key, "UserType", "Desktop Only");
    }
    saved = (root / "custom55" / "Saved.PDB").string();
  }
  std::filesystem::path root;
  std::string saved;
};

LookupSetUp& Lookups() {
  static LookupSetUp setUp;
  return setUp;
}

void BM_SaveLookups(benchmark::State& state) {
  LookupSetUp& setUp = Lookups();
  const long before = AllUserData::LoadCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindUserOfPath(setUp.saved));
    benchmark::DoNotOptimize(IsFileInUserFolder(setUp.saved));
    benchmark::DoNotOptimize(FindUserIndexOfFolder(setUp.saved, 2));
  }
  state.counters["loads_per_save"] =
      benchmark::Counter(static_cast<double>(AllUserData::LoadCount() - before) / state.iterations());
  state.counters["users"] = CurrentUserData()->GetNumUsers();
}
BENCHMARK(BM_SaveLookups)->Unit(benchmark::kMicrosecond);

void BM_DirectoryLoad(benchmark::State& state) {
  Lookups();
  int users = 0;
  for (auto _ : state) {
    AllUserData directory;
    users = directory.GetNumUsers();
  }
  state.counters["users"] = users;
}
BENCHMARK(BM_DirectoryLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
