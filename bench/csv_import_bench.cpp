// CSV import of 64,999 records of 20 and 100 columns (written by the CSV export of mixed databases with
// the record id column): into a new database (layout from the file, then every record), and appended to
// the exported database with every record matched by its "rhdrid_" id; beside in the same run the SQLite
// shell's `.import --csv` of the same file into an in-memory database and Python's csv reader over it,
// both timed as whole processes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "csv_import.h"
#include "dates.h"
#include "pdb_format.h"
#include "record_image.h"
#include "layout_fixtures.h"
#include "csv_export.h"
#include "internal/field_bytes.h"

namespace {

using namespace corvalin;

const int kTypeCycle[] = {kFieldText, kFieldInteger, kFieldFloat,  kFieldDate,
                          kFieldTime, kFieldCheckBox, kFieldPopup, kFieldNote};

// Unlike the export benchmark's database, record headers are on and every field gets length 30;
// integers are non-negative.
std::unique_ptr<CorvalinPDB> MakeDatabase(int fields, int n) {
  auto db = std::make_unique<CorvalinPDB>();
  db->SetDefaultLayout();
  db->Layout().SetRecordHeadersOn(1);
  for (int j = 0; j < fields; ++j) {
    FieldDefinition f = db->GetInfo().fields[j];
    f.type = kTypeCycle[j % 8];
    f.length = 30;
    std::snprintf(f.name, sizeof f.name, "Field %d", j + 1);
    db->Layout().SetFieldDefinition(j, f);
    if (f.type == kFieldPopup)
      for (int k = 0; k < 60; ++k) db->Popups().AddPopupItem(("Item " + std::to_string(k)).c_str(), j);
  }
  std::vector<uint8_t> buffer(db->FullRecordSize());
  for (int r = 0; r < n; ++r) {
    std::mt19937 random(static_cast<uint32_t>(r) * 2654435761u + static_cast<uint32_t>(fields));
    InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
    for (int j = 0; j < fields; ++j) {
      uint8_t four[4];
      std::string text;
      switch (kTypeCycle[j % 8]) {
        case kFieldText:
        case kFieldNote:
          // Length is 1..30 for text and 1..500 for notes, from a 19-character table that holds a
          // space, a comma and a double quote.
          for (size_t k = 0, len = 1 + random() % (kTypeCycle[j % 8] == kFieldNote ? 500 : 30); k < len; ++k)
            text.push_back("abcdefgh ij,\"klmnop"[random() % 19]);
          SetFieldValue(j, text.c_str(), buffer.data(), *db);
          break;
        case kFieldInteger:
          // random() % 1000000 gives 0..999999.
          EncodeLE32(four, random() % 1000000);
          SetFieldValue(j, four, buffer.data(), *db);
          break;
        case kFieldFloat:
          text = std::to_string(random() % 10000) + "." + std::to_string(random() % 100);
          SetFieldValue(j, text.c_str(), buffer.data(), *db);
          break;
        case kFieldDate:
          EncodeLE32(four, static_cast<uint32_t>(DayNumber(1, 1, 1990) + static_cast<int32_t>(random() % 12000)));
          SetFieldValue(j, four, buffer.data(), *db);
          break;
        case kFieldTime:
          PackTime(static_cast<int>(random() % 24), static_cast<int>(random() % 60), 0, four);
          SetFieldValue(j, four, buffer.data(), *db);
          break;
        case kFieldCheckBox: {
          const uint8_t v = static_cast<uint8_t>(random() % 2);
          SetFieldValue(j, &v, buffer.data(), *db);
          break;
        }
        case kFieldPopup: {
          RecordKey key;
          db->Popups().GetPopupItemKey(&key, j, static_cast<int>(random() % 60));
          uint8_t bytes[kPopupKeySlotSize];
          EncodeRecordKey(key, bytes);
          SetFieldValue(j, bytes, buffer.data(), *db);
          break;
        }
      }
    }
    db->AddRecordEx(buffer.data(), 1);
  }
  return db;
}

// The database of one column count and the path of its CSV export, which every import benchmark of
// that count reads.
struct Data {
  std::unique_ptr<CorvalinPDB> db;
  std::string csv;
};

class Scratch {
 public:
  static Scratch& Get() {
    static Scratch s;
    return s;
  }
  // Built once per column count with 64,999 records and exported in physical order with the record
  // id column, before any timing; the file is in20.csv or in100.csv.
  Data& For(int fields) {
    Data& d = data_[fields];
    if (!d.db) {
      d.db = MakeDatabase(fields, 64999);
      d.csv = (dir_ / ("in" + std::to_string(fields) + ".csv")).string();
      ExportCsv(*d.db, d.csv.c_str(),
                {.fieldNames = true, .physicalOrder = true, .recordIdColumn = true, .quiet = true});
    }
    return d;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  ~Scratch() { std::filesystem::remove_all(dir_); }

 private:
  Scratch() {
    dir_ = std::filesystem::temp_directory_path() / ("csv_import_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  std::filesystem::path dir_;
  std::map<int, Data> data_;
};

// The header line is read first so it is not imported as a record; the id column is searched for
// only when idColumnWanted is set, and -1 means none. The one index serves every line of this
// file.
void ImportAll(CorvalinPDB& db, const std::string& path, int idColumnWanted) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  CsvItemList items;
  ReadCsvLine(f, ',', &items);  // names
  const int idColumn = idColumnWanted ? FindRecordIdColumn(items) : -1;
  CsvRecordIndex index;
  const CsvLineOptions options{.order = kCsvPhysicalOrder, .idColumn = idColumn, .index = &index};
  while (ReadCsvLine(f, ',', &items)) ImportCsvLine(db, items, options);
  std::fclose(f);
}

void BM_ImportIntoNewDatabase(benchmark::State& state) {
  Data& d = Scratch::Get().For(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto db = std::make_unique<CorvalinPDB>();
    std::FILE* f = std::fopen(d.csv.c_str(), "rb");
    // CreateLayoutFromCsv reads its own handle, and ImportAll opens the file again from the start,
    // so each timed iteration reads the file twice.
    CreateLayoutFromCsv(*db, f, ',', 1);
    std::fclose(f);
    ImportAll(*db, d.csv, 0);
    if (db->GetRecordCount() != 64999) state.SkipWithError("records missing");
  }
}

// Replace mode: the records deleted, then every line imported with its id (a new record each).
void BM_ImportReplaceWithIds(benchmark::State& state) {
  Data& d = Scratch::Get().For(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The new database and the copy of the source layout are made with timing paused, so only the
    // import is measured.
    state.PauseTiming();
    auto db = std::make_unique<CorvalinPDB>();
    db->Layout().ReplaceLayout(d.db->GetInfo());
    state.ResumeTiming();
    ImportAll(*db, d.csv, 1);
    if (db->GetRecordCount() != 64999) state.SkipWithError("records missing");
  }
}

// Append mode: every line matches a record by its id and replaces it.
void BM_ImportAppendMatchingIds(benchmark::State& state) {
  Data& d = Scratch::Get().For(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Imports into the shared database in place, so each iteration starts from what the one before
    // left; a changed record count means lines were added instead of matched.
    ImportAll(*d.db, d.csv, 1);
    if (d.db->GetRecordCount() != 64999) state.SkipWithError("records added");
  }
}

// Wall time of the whole shell command, shell and process start included; a non-zero status gives
// -1, which the callers report as an error.
double TimeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Sqlite3Import(benchmark::State& state) {
  Data& d = Scratch::Get().For(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Imports into table t of an in-memory database; all output is discarded.
    const double s = TimeCommand("sqlite3 :memory: '.import --csv " + d.csv + " t' >/dev/null 2>&1");
    if (s < 0) state.SkipWithError("sqlite3 failed");
    // With UseManualTime the reported time is the child's wall time, not the loop's own.
    state.SetIterationTime(s);
  }
}

void BM_PythonCsvReader(benchmark::State& state) {
  Data& d = Scratch::Get().For(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The script counts rows, reading with newline='' as the csv module needs and with the cp1252
    // encoding; its lines are split by real newlines inside the double-quoted argument.
    const double s = TimeCommand(std::string(CORVALIN_PYTHON) +
                                 " -c \"import csv,sys\nn=0\nfor r in csv.reader(open(sys.argv[1], "
                                 "newline='', encoding='cp1252')): n+=1\" " +
                                 d.csv);
    if (s < 0) state.SkipWithError("python failed");
    state.SetIterationTime(s);
  }
}

// Each benchmark runs with 20 and with 100 columns.
BENCHMARK(BM_ImportIntoNewDatabase)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportReplaceWithIds)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportAppendMatchingIds)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3Import)->Arg(20)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonCsvReader)->Arg(20)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
