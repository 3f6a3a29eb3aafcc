// CorvalinSP's two waits at its start: the database list over 200 database files (100 in the documents
// folder, 100 on the storage card) beside reading the same files' 78-byte headers alone; and opening a
// database of 64,999 records until the record list has drawn its first page, beside the engine's Open
// alone. Aims: the list within 2x of the headers, the open within 1.3x of Open.
// The record list on the same 64,999 records (the benchmarks' mixed layout of ten fields), each beside
// the engine calls it makes without the screen: jumping to the last row and drawing it, ten type-ahead
// keys (the last five matching nothing), a Find that finds nothing, and sorting by a Text key with the
// list rebuilt. Aims: within 1.3x of the engine, each key under 50 ms.
// Run offscreen, interleaved: QT_QPA_PLATFORM=offscreen handheld_screens_qbench
//   --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <QApplication>

#include <filesystem>

#include "bench_datasets.h"
#include "database_list.h"
#include "pdb_file.h"
#include "record_list.h"
#include "sample_database.h"
#include "scripted_services.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;

namespace {

fs::path Scratch() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("cvsp-bench-" + std::to_string(::getpid()));
    fs::create_directories(p);
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("cvsp-bench-" + std::to_string(::getpid()))); });
    return p;
  }();
  return path;
}

fs::path Device() { return Scratch() / "device"; }
fs::path Docs() { return Device() / "My Documents" / "Corvalin"; }
fs::path Card() { return Device() / "Storage Card" / "My Documents" / "Corvalin"; }

// 200 database files: the sample under 200 names in five categories.
void MakeListFiles() {
  static bool made = false;
  if (made) return;
  made = true;
  fs::create_directories(Docs());
  fs::create_directories(Card());
  const fs::path first = Scratch() / "first.pdb";
  CreateSampleDatabase(first.c_str());
  for (int k = 0; k < 200; ++k) {
    const fs::path target = (k < 100 ? Docs() : Card()) / ("Db" + std::to_string(k) + ".pdb");
    CorvalinPDB db;
    db.OpenPath(first.c_str(), 0);
    db.SetName(("Database " + std::to_string(k)).c_str());
    db.SetCategory(("Category " + std::to_string(k % 5)).c_str());
    db.SetFilePath(target.c_str());
    db.SetModified(1);
    db.Save();
  }
}

fs::path BigDatabase() {
  static const fs::path path = [] {
    const fs::path p = Scratch() / "big.pdb";
    CorvalinPDB db;
    corvalin_bench::BuildMixedDatabase(db, corvalin_bench::MixedRows(64999));
    db.SetName("Big");
    db.SetFilePath(p.c_str());
    db.SetModified(1);
    db.Save();
    return p;
  }();
  return path;
}

struct Program {
  ScriptedServices services;
  HandheldApp app{services, DeviceFolders(Device().string()), RegistryStore((Scratch() / "registry").string())};
  Program() {
    app.InitEngineSettings();
    app.Settings().SetSamplesOffered(true);
  }
};

void BM_DatabaseList_Fill(benchmark::State& state) {
  MakeListFiles();
  Program program;
  DatabaseListScreen list(program.app);
  for (auto _ : state) {
    list.FillDatabaseList();
    benchmark::DoNotOptimize(list.ListView()->topLevelItemCount());
  }
  if (list.ListView()->topLevelItemCount() != 200) state.SkipWithError("the list does not show 200 databases");
}

void BM_DatabaseList_HeadersOnly(benchmark::State& state) {
  MakeListFiles();
  for (auto _ : state) {
    int n = 0;
    for (const fs::path& folder : {Docs(), Card()}) {
      for (const std::string& file : DeviceFolders::FilesWithExtension(folder.string(), ".pdb")) {
        PdbHeader header;
        n += ReadPdbHeader(file.c_str(), &header) == 1;
      }
    }
    benchmark::DoNotOptimize(n);
  }
}

void BM_Open_RecordListFirstPage(benchmark::State& state) {
  const fs::path path = BigDatabase();
  Program program;
  for (auto _ : state) {
    RecordListDialog dialog(program.app);
    dialog.resize(240, 300);
    dialog.SetPath(path.string());
    dialog.InitDialog();
    const QPixmap page = dialog.grab();  // the first page drawn
    benchmark::DoNotOptimize(page.cacheKey());
    state.PauseTiming();
    if (dialog.Model()->rowCount() != 64999) state.SkipWithError("the record list does not show every record");
    program.app.CurrentDatabase()->Clear();
    state.ResumeTiming();
  }
}

void BM_Open_EngineOpenAlone(benchmark::State& state) {
  const fs::path path = BigDatabase();
  Program program;
  for (auto _ : state) {
    CorvalinPDB db;
    db.OpenPath(path.c_str(), 1);
    benchmark::DoNotOptimize(db.GetRecordCount());
    state.PauseTiming();
    db.Clear();
    state.ResumeTiming();
  }
}

// A record list open on the big database, kept for the list benchmarks.
struct OpenList {
  Program program;
  std::unique_ptr<RecordListDialog> dialog;
  OpenList() {
    dialog = std::make_unique<RecordListDialog>(program.app);
    dialog->resize(240, 300);
    dialog->SetPath(BigDatabase().string());
    dialog->InitDialog();
    dialog->grab();
    Db().info.quickSearchField = corvalin_bench::kMixedName;
  }
  CorvalinPDB& Db() { return *program.app.CurrentDatabase(); }
};

OpenList& List() {
  static OpenList list;
  return list;
}

const char* const kTypedKeys = "abcdeqqqqq";

void BM_List_JumpToLastRow(benchmark::State& state) {
  OpenList& list = List();
  const int last = list.dialog->Model()->rowCount() - 1;
  for (auto _ : state) {
    list.dialog->SelectRecordRow(last);
    const QPixmap page = list.dialog->List()->viewport()->grab();
    benchmark::DoNotOptimize(page.cacheKey());
    state.PauseTiming();
    list.dialog->SelectRecordRow(0);
    state.ResumeTiming();
  }
}

void BM_Engine_LastPageTexts(benchmark::State& state) {
  OpenList& list = List();
  CorvalinPDB& db = list.Db();
  FilterTable* table = list.program.app.CurrentFilterTable();
  char text[256];
  for (auto _ : state) {
    for (uint32_t r = table->Count() - 14; r < table->Count(); ++r)
      for (int j = 0; j < corvalin_bench::kMixedFieldCount; ++j) db.GetFieldText(table->entries[r], j, text, sizeof text, 0);
    benchmark::DoNotOptimize(text[0]);
  }
}

void BM_List_TypeAheadTenKeys(benchmark::State& state) {
  OpenList& list = List();
  for (auto _ : state) {
    for (const char* k = kTypedKeys; *k; ++k) list.dialog->TypeAheadFind(0, QString(QChar(*k)));
    state.PauseTiming();
    list.program.app.State().TypeAheadText.clear();
    state.ResumeTiming();
  }
}

void BM_Engine_FindInFieldTenKeys(benchmark::State& state) {
  OpenList& list = List();
  CorvalinPDB& db = list.Db();
  for (auto _ : state) {
    std::string typed;
    for (const char* k = kTypedKeys; *k; ++k) {
      typed += *k;
      int record = -1;
      if (db.FindInField(db.info.quickSearchField, typed.c_str(), 0, nullptr, &record) < 0) typed.pop_back();
    }
    benchmark::DoNotOptimize(typed.size());
  }
}

void BM_List_FindAgainNothing(benchmark::State& state) {
  OpenList& list = List();
  CorvalinPDB& db = list.Db();
  std::snprintf(db.info.searchText, sizeof db.info.searchText, "%s", "no such text anywhere");
  db.info.searchField = 255;
  db.info.lastPosition = 0;
  for (auto _ : state) list.dialog->FindAgainCommand();
}

void BM_Engine_FindAgainNothing(benchmark::State& state) {
  OpenList& list = List();
  CorvalinPDB& db = list.Db();
  std::snprintf(db.info.searchText, sizeof db.info.searchText, "%s", "no such text anywhere");
  db.info.searchField = 255;
  for (auto _ : state) {
    int record = -1, column = 0;
    benchmark::DoNotOptimize(db.FindAgain(1, 0, &record, &column, nullptr, 0));
  }
}

void SortKeys(CorvalinPDB& db, uint8_t direction) {
  db.info.sortKeys[0] = {static_cast<uint8_t>(corvalin_bench::kMixedCity), direction};
  db.info.sortKeys[1] = {255, 1};
}

void BM_List_SortByText(benchmark::State& state) {
  OpenList& list = List();
  CorvalinPDB& db = list.Db();
  uint8_t direction = 0;
  for (auto _ : state) {
    SortKeys(db, direction ^= 1);
    db.Sort(0);
    db.RecalculateAfterChange(0);
    db.CreateFilterTable();
    list.dialog->BuildRecordList();
    const QPixmap page = list.dialog->List()->viewport()->grab();
    benchmark::DoNotOptimize(page.cacheKey());
  }
}

void BM_Engine_SortByText(benchmark::State& state) {
  OpenList& list = List();
  CorvalinPDB& db = list.Db();
  uint8_t direction = 0;
  for (auto _ : state) {
    SortKeys(db, direction ^= 1);
    db.Sort(0);
    db.RecalculateAfterChange(0);
    db.CreateFilterTable();
  }
}

BENCHMARK(BM_List_JumpToLastRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_LastPageTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List_TypeAheadTenKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_FindInFieldTenKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List_FindAgainNothing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_FindAgainNothing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List_SortByText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_SortByText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseList_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatabaseList_HeadersOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_RecordListFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_EngineOpenAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
