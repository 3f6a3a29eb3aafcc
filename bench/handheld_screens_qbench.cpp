// CorvalinSP's two waits at its start: the database list over 200 database files (100 in the documents
// folder, 100 on the storage card) beside reading the same files' 78-byte headers alone; and opening a
// database of 64,999 records until the record list has drawn its first page (making the dialog; its
// start: the file's header checked, record 0 read for the access check, Open, the pending checks and the
// filter table; and the first paint of the whole dialog; closing it is not timed), beside the engine's
// Open alone (the file read and its filter table built). Both sides run in one process under the
// handheld's engine profile, so both read the file into the block the last closed database left (the
// handheld keeps it); each side's first, untimed round reads into fresh memory. Aims: the list within
// 2x of the headers, the open within 1.3x of Open.
// The record list on the same 64,999 records (the benchmarks' mixed layout twice over: 20 fields), each
// beside the engine calls it makes without the screen: jumping to the last row and drawing the list's
// page there, beside reading the texts of the cells that page shows (the rows and columns in view at
// the end, one GetFieldText each, as the list's cells do); ten type-ahead keys (the last five matching
// nothing) beside FindInField for each; a Find that finds nothing beside FindAgain; and sorting by a Text
// key with the list rebuilt and drawn, beside the sort and filter table alone. Aims: within 1.3x of the
// engine, each key under 50 ms.
// Text export of 1,000 parent records whose Link field reaches 10,000 child records (ten each), beside
// the same export while the child database is held open in a slot.
// Move Record To.. of the 10,000 records a filter passes (of 20,000) into another database of the same
// layout (the target opened, the records appended, the moved ones deleted, the target saved), beside
// Copy Record To.. of the same records. Aim: the move within 1.5x of the copy.
// Run offscreen, interleaved: QT_QPA_PLATFORM=offscreen handheld_screens_qbench
//   --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <filesystem>

#include "bench_datasets.h"
#include "copy_records.h"
#include "database_list.h"
#include "database_messages.h"
#include "display_text.h"
#include "layout_fixtures.h"
#include "pdb_file.h"
#include "record_image.h"
#include "record_list.h"
#include "sample_database.h"
#include "save_fixture.h"
#include "scripted_handheld_services.h"
#include "search.h"
#include "text_export.h"
#include "internal/field_bytes.h"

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

// The device of the measurements that make files (export, move, copy) and the device of the database list,
// apart: the list measurements count exactly the 200 files they made, whatever ran before them.
fs::path Device() { return Scratch() / "device"; }
fs::path ListDevice() { return Scratch() / "list-device"; }
fs::path Docs(const fs::path& device = Device()) { return device / "My Documents" / "Corvalin"; }
fs::path Card(const fs::path& device = Device()) { return device / "Storage Card" / "My Documents" / "Corvalin"; }

// 200 database files: the sample under 200 names in five categories.
void MakeListFiles() {
  static bool made = false;
  if (made) return;
  made = true;
  fs::create_directories(Docs(ListDevice()));
  fs::create_directories(Card(ListDevice()));
  const fs::path first = Scratch() / "first.pdb";
  CreateSampleDatabase(first.c_str());
  for (int k = 0; k < 200; ++k) {
    const fs::path target = (k < 100 ? Docs(ListDevice()) : Card(ListDevice())) / ("Db" + std::to_string(k) + ".pdb");
    CorvalinPDB db;
    OpenPath(db, first.c_str(), 0);
    db.SetName(("Database " + std::to_string(k)).c_str());
    db.SetCategory(("Category " + std::to_string(k % 5)).c_str());
    db.SetFilePath(target.c_str());
    db.SetModified(1);
    SaveFixture(db);
  }
}

// The mixed layout in fields 0-9 and again in 10-19, the second half filled from another row.
constexpr int kWideFieldCount = 2 * corvalin_bench::kMixedFieldCount;
void BuildWideDatabase(CorvalinPDB& db, const std::vector<corvalin_bench::MixedRow>& rows) {
  using namespace corvalin_bench;
  DefineMixedLayout(db);
  for (int j = kMixedFieldCount; j < kWideFieldCount; ++j) {
    EditLayout(db, [&](auto& layout) {
      layout.fields[j] = layout.fields[j - kMixedFieldCount];
      std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "Field%d", j + 1);
    });
  }
  const int status = kMixedStatus + kMixedFieldCount;
  for (const char* item : kMixedStatusItems) db.Popups().AddPopupItem(item, status);
  std::vector<uint8_t> buffer(db.FullRecordSize());
  for (size_t k = 0; k < rows.size(); ++k) {
    FillMixedRecord(db, rows[k], buffer.data());
    const MixedRow& r = rows[(k + 7) % rows.size()];
    const int o = kMixedFieldCount;
    SetFieldValue(o + kMixedName, r.name.c_str(), buffer.data(), db);
    SetFieldValue(o + kMixedCity, r.city.c_str(), buffer.data(), db);
    SetFieldValue(o + kMixedComment, r.comment.c_str(), buffer.data(), db);
    uint8_t four[4];
    EncodeLE32(four, static_cast<uint32_t>(r.amount));
    SetFieldValue(o + kMixedAmount, four, buffer.data(), db);
    SetFieldValue(o + kMixedPrice, r.priceText.c_str(), buffer.data(), db);
    EncodeLE32(four, static_cast<uint32_t>(r.day));
    SetFieldValue(o + kMixedDay, four, buffer.data(), db);
    PackTime(r.hour, r.minute, 0, four);
    SetFieldValue(o + kMixedTime, four, buffer.data(), db);
    RecordKey key;
    db.Popups().GetPopupItemKey(&key, status, r.status);
    uint8_t keyBytes[kPopupKeySlotSize];
    EncodeRecordKey(key, keyBytes);
    SetFieldValue(status, keyBytes, buffer.data(), db);
    SetFieldValue(o + kMixedDone, &r.done, buffer.data(), db);
    SetFieldValue(o + kMixedNote, r.note.c_str(), buffer.data(), db);
    db.AddRecord(buffer.data());
  }
}

fs::path BigDatabase() {
  static const fs::path path = [] {
    const fs::path p = Scratch() / "big.pdb";
    CorvalinPDB db;
    BuildWideDatabase(db, corvalin_bench::MixedRows(64999));
    db.SetName("Big");
    db.SetFilePath(p.c_str());
    db.SetModified(1);
    SaveFixture(db);
    return p;
  }();
  return path;
}

struct Program {
  ScriptedServices services;
  HandheldApp app;
  explicit Program(const fs::path& device = Device())
      : app(services, DeviceFolders(device.string()), RegistryStore((Scratch() / "registry").string())) {
    app.InitEngineSettings();
    app.Settings().SetSamplesOffered(true);
  }
};

void BM_DatabaseList_Fill(benchmark::State& state) {
  MakeListFiles();
  Program program(ListDevice());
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
    for (const fs::path& folder : {Docs(ListDevice()), Card(ListDevice())}) {
      for (const std::string& file : DeviceFolders::FilesWithExtension(folder.string(), ".pdb")) {
        PdbHeader header;
        n += ReadPdbHeader(file.c_str(), &header) == 1;
      }
    }
    benchmark::DoNotOptimize(n);
  }
}

// One open of the record list: the dialog made, started (the database opened) and drawn whole.
std::unique_ptr<RecordListDialog> OpenFirstPage(Program& program, const fs::path& path) {
  auto dialog = std::make_unique<RecordListDialog>(program.app);
  dialog->resize(240, 300);
  dialog->SetPath(path.string());
  dialog->InitDialog();
  const QPixmap page = dialog->grab();  // the first page drawn
  benchmark::DoNotOptimize(page.cacheKey());
  return dialog;
}

// Both sides of the pair start warm: one untimed round first (the program has drawn its database list
// before a database is opened, so fonts and styles are loaded; the file is in the page cache for both).
// Closing the list is not part of the wait.
void BM_Open_RecordListFirstPage(benchmark::State& state) {
  const fs::path path = BigDatabase();
  Program program;
  OpenFirstPage(program, path).reset();
  program.app.CurrentDatabase()->Clear();
  for (auto _ : state) {
    std::unique_ptr<RecordListDialog> dialog = OpenFirstPage(program, path);
    state.PauseTiming();
    if (dialog->Model()->rowCount() != 64999) state.SkipWithError("the record list does not show every record");
    program.app.CurrentDatabase()->Clear();
    dialog.reset();
    state.ResumeTiming();
  }
}

void BM_Open_EngineOpenAlone(benchmark::State& state) {
  const fs::path path = BigDatabase();
  Program program;
  {
    CorvalinPDB db;
    OpenPath(db, path.c_str(), 1);
  }
  for (auto _ : state) {
    CorvalinPDB db;
    OpenPath(db, path.c_str(), 1);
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
    Db().Layout().SetQuickSearchField(corvalin_bench::kMixedName);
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
  // The cells the list shows after the jump: the rows and columns in its viewport there.
  RecordListView* view = list.dialog->List();
  RecordListModel* model = list.dialog->Model();
  list.dialog->SelectRecordRow(model->rowCount() - 1);
  const QRect shown = view->viewport()->rect();
  const int firstRow = view->rowAt(shown.top());
  const int lastRow = view->rowAt(shown.bottom()) < 0 ? model->rowCount() - 1 : view->rowAt(shown.bottom());
  const int firstColumn = view->columnAt(shown.left());
  const int lastColumn =
      view->columnAt(shown.right()) < 0 ? model->columnCount() - 1 : view->columnAt(shown.right());
  std::vector<int> fields;
  for (int c = firstColumn; c <= lastColumn; ++c)
    if (db.GetInfo().fields[model->ColumnField(c)].type != kFieldRelationship) fields.push_back(model->ColumnField(c));
  list.dialog->SelectRecordRow(0);
  if (firstRow < 0 || fields.empty()) state.SkipWithError("the list shows no cells");
  state.counters["cells"] = static_cast<double>((lastRow - firstRow + 1) * static_cast<int>(fields.size()));
  char text[2048];
  for (auto _ : state) {
    for (int r = firstRow; r <= lastRow; ++r)
      for (int field : fields) GetFieldText(db, table->entries[r], field, text, sizeof text, 0);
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
      if (FindInField(db, db.GetInfo().quickSearchField, typed.c_str(), 0, nullptr, &record) < 0)
        typed.pop_back();
    }
    benchmark::DoNotOptimize(typed.size());
  }
}

void BM_List_FindAgainNothing(benchmark::State& state) {
  OpenList& list = List();
  CorvalinPDB& db = list.Db();
  EditLayout(db, [&](auto& layout) { std::snprintf(layout.searchText, sizeof layout.searchText, "%s", "no such text anywhere"); });
  db.Layout().SetSearchField(255);
  EditLayout(db, [&](auto& layout) { layout.lastPosition = 0; });
  for (auto _ : state) list.dialog->FindAgainCommand();
}

void BM_Engine_FindAgainNothing(benchmark::State& state) {
  OpenList& list = List();
  CorvalinPDB& db = list.Db();
  EditLayout(db, [&](auto& layout) { std::snprintf(layout.searchText, sizeof layout.searchText, "%s", "no such text anywhere"); });
  db.Layout().SetSearchField(255);
  for (auto _ : state) {
    int record = -1, column = 0;
    benchmark::DoNotOptimize(FindAgain(db, 1, 0, &record, &column, nullptr));
  }
}

void SortKeys(CorvalinPDB& db, uint8_t direction) {
  SortKey keys[kSortKeyCount];
  std::copy(std::begin(db.GetInfo().sortKeys), std::end(db.GetInfo().sortKeys), keys);
  keys[0] = {static_cast<uint8_t>(corvalin_bench::kMixedCity), direction};
  keys[1] = {255, 1};
  db.Layout().SetSortKeys(keys);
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

// Parents (1,000: a name, a Link into Children by its field 1, an amount) and Children (10,000: the
// mixed layout with the parent's link number in field 10, a Linked field; ten per parent, spread).
struct ExportFiles {
  fs::path parents = Docs() / "Parents.pdb";
  fs::path children = Docs() / "Children.pdb";
  ExportFiles() {
    fs::create_directories(Docs());
    CorvalinPDB kids;
    corvalin_bench::BuildMixedDatabase(kids, {});
    kids.Layout().SetRecordHeadersOn(0);
    FieldDefinition linked = kids.GetInfo().fields[corvalin_bench::kMixedFieldCount];
    linked.type = kFieldLinked;
    std::snprintf(linked.name, sizeof linked.name, "Parent");
    kids.Layout().SetFieldDefinition(corvalin_bench::kMixedFieldCount, linked);
    std::vector<uint8_t> buffer(kids.FullRecordSize());
    const auto rows = corvalin_bench::MixedRows(10000);
    for (size_t k = 0; k < rows.size(); ++k) {
      corvalin_bench::FillMixedRecord(kids, rows[k], buffer.data());
      uint8_t value[32] = {};
      EncodeLE32(value, static_cast<uint32_t>(k % 1000 + 1));
      SetFieldValue(corvalin_bench::kMixedFieldCount, value, buffer.data(), kids);
      kids.AddRecord(buffer.data());
    }
    kids.SetName("Children");
    kids.SetFilePath(children.c_str());
    kids.SetModified(1);
    SaveFixture(kids);

    CorvalinPDB parents;
    parents.Layout().SetRecordHeadersOn(0);
    parents.Layout().SetFieldType(0, kFieldText);
    EditLayout(parents, [&](auto& layout) { std::snprintf(layout.fields[0].name, sizeof layout.fields[0].name, "Name"); });
    FieldDefinition link = parents.GetInfo().fields[1];
    link.type = kFieldLink;
    std::snprintf(link.name, sizeof link.name, "Children");
    std::snprintf(link.numberTexts, sizeof link.numberTexts, "Children");
    link.formulaHeader2 = corvalin_bench::kMixedFieldCount;
    parents.Layout().SetFieldDefinition(1, link);
    parents.Layout().SetFieldType(2, kFieldInteger);
    EditLayout(parents, [&](auto& layout) { std::snprintf(layout.fields[2].name, sizeof layout.fields[2].name, "Amount"); });
    std::vector<uint8_t> row(parents.FullRecordSize());
    for (uint32_t k = 1; k <= 1000; ++k) {
      InitRecordBuffer(row.data(), parents, parents.FullRecordSize());
      const std::string name = "Parent " + std::to_string(k);
      SetFieldValue(0, name.c_str(), row.data(), parents);
      uint8_t four[4];
      EncodeLE32(four, k);
      SetFieldValue(1, four, row.data(), parents);
      SetFieldValue(2, four, row.data(), parents);
      parents.AddRecord(row.data());
    }
    parents.SetName("Parents");
    parents.SetFilePath(this->parents.c_str());
    parents.SetModified(1);
    SaveFixture(parents);
  }
};

struct ExportProgram {
  Program program;
  std::unique_ptr<CorvalinPDB> held;
  explicit ExportProgram(bool holdChildren) {
    static ExportFiles files;
    program.app.OpenDatabaseFile(files.parents.string());
    program.app.CurrentDatabase()->CreateFilterTable();
    if (holdChildren) {
      held = std::make_unique<CorvalinPDB>();
      OpenPath(*held, files.children.c_str(), 0);
      program.app.State().DatabaseSlots[1] = held.get();
    }
  }
  ~ExportProgram() { program.app.State().DatabaseSlots[1] = nullptr; }
};

void RunExport(benchmark::State& state, bool holdChildren) {
  ExportProgram run(holdChildren);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = RecordsText(run.program.app, true).size();
    benchmark::DoNotOptimize(bytes);
  }
  // 1,000 parent blocks and 10,000 child blocks.
  if (bytes < 11000 * 41) state.SkipWithError("the export misses records");
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Export_ParentsWithLinkedChildren(benchmark::State& state) { RunExport(state, false); }
void BM_Export_ChildrenHeldOpen(benchmark::State& state) { RunExport(state, true); }

// The move's files: a source of 20,000 records and an empty target of the same layout, made once; each
// run works on fresh copies.
struct MoveFiles {
  fs::path source = Scratch() / "move-source.pdb";
  fs::path target = Scratch() / "move-target.pdb";
  MoveFiles() {
    CorvalinPDB db;
    corvalin_bench::BuildMixedDatabase(db, corvalin_bench::MixedRows(20000));
    db.SetName("Move Source");
    db.SetFilePath(source.c_str());
    db.SetModified(1);
    SaveFixture(db);
    CorvalinPDB empty;
    corvalin_bench::BuildMixedDatabase(empty, {});
    empty.SetName("Move Target");
    empty.SetFilePath(target.c_str());
    empty.SetModified(1);
    SaveFixture(empty);
  }
};

void RunCopyOrMove(benchmark::State& state, bool move) {
  static MoveFiles files;
  fs::create_directories(Docs());
  const fs::path source = Docs() / "Source.pdb";
  const fs::path target = Docs() / "Target.pdb";
  uint32_t passed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Program program;
    fs::copy_file(files.source, source, fs::copy_options::overwrite_existing);
    fs::copy_file(files.target, target, fs::copy_options::overwrite_existing);
    program.app.OpenDatabaseFile(source.string());
    CorvalinPDB* db = program.app.CurrentDatabase();
    FilterRow row = db->GetInfo().filterRows[0];
    row.enabled = 1;
    row.field = corvalin_bench::kMixedAmount;
    row.low = 0;
    row.high = 100000;
    db->Layout().SetFilterRow(0, row);
    db->CreateFilterTable();
    passed = program.app.CurrentFilterTable()->Count();
    program.services.Queue(159, [](HandheldDialog& d) {
      auto& select = static_cast<SelectDatabaseDialog&>(d);
      for (int k = 0; k < select.List()->count(); ++k)
        if (select.List()->item(k)->text() == "Move Target") select.List()->setCurrentRow(k);
      select.OnCommand(1);
    });
    state.ResumeTiming();
    CopyRecordsToDatabase(program.app, nullptr, move, kAllFilteredRecords, db);
    state.PauseTiming();
    const uint32_t left = db->GetRecordCount();
    db->SetModified(0);
    db->Clear();
    CorvalinPDB written;
    OpenPath(written, target.c_str(), 0);
    if (written.GetRecordCount() != passed || (move && left != 20000 - passed))
      state.SkipWithError("the records did not all go over");
    state.ResumeTiming();
  }
  state.counters["records"] = passed;
}

void BM_Move_FilteredRecordsTo(benchmark::State& state) { RunCopyOrMove(state, true); }
void BM_Copy_FilteredRecordsTo(benchmark::State& state) { RunCopyOrMove(state, false); }

BENCHMARK(BM_Move_FilteredRecordsTo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_FilteredRecordsTo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export_ParentsWithLinkedChildren)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export_ChildrenHeldOpen)->Unit(benchmark::kMillisecond);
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
