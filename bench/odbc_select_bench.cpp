// Statements through unixODBC's driver manager: this system's driver (libodbccvl.so of the build) over a
// database file of 64,999 records and 20 used fields, beside the SQLite ODBC driver (libsqliteodbc, found
// through odbcinst as the registered "SQLite3" driver) over the same rows in an SQLite file. Both drivers
// are entered in one scratch odbcinst.ini. Each benchmark runs one statement, fetches every row and reads
// every column with SQLGetData as SQL_C_CHAR:
//   SelectAll      SELECT * of every record;
//   WhereText      a text column equal to one record's value (no index on either side);
//   WhereDateRange a date range that holds a few thousand records;
//   Update1000     an UPDATE of one column in about 1,000 records (the row count says how many), which
//                  writes the file;
//   Insert1000, Insert64998
//                  an INSERT of one row into a table of 1,000 or 64,998 rows (the inserted row is
//                  deleted again outside the timing);
//   InsertAfterRead64998
//                  the same INSERT right after a SELECT * of that table on the same connection (the read
//                  outside the timing).
// Counters: rows per second (items), bytes the process read per statement (/proc/self/io rchar), that
// over the file's size (whole-file reads per statement) and the peak resident size so far.
// Unless told otherwise on the command line, every benchmark runs 5 times, the runs of all benchmarks
// interleaved in random order, and the end of the output gives the medians and this driver's median
// over SQLite's (no best-of-N).
// odbc_select_bench.py runs the SELECT statements through pyodbc (execute and fetchall).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_datasets.h"
#include "corvalin_pdb.h"
#include "layout_fixtures.h"
#include "internal/field_bytes.h"

namespace {

using namespace corvalin_bench;

constexpr int kRecords = 64999;
constexpr const char* kSqliteDriverName = "SQLite3";

// The library of a registered ODBC driver, as odbcinst reports it ("Driver=" of its entry); empty when
// the driver is not registered.
std::string RegisteredDriverLibrary(const std::string& name) {
  const std::string command = "odbcinst -q -d -n '" + name + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string library;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.rfind("Driver=", 0) == 0) library = text.substr(7);
  }
  ::pclose(pipe);
  return library;
}

// The 20 fields: the mixed data set's ten and four more texts and six more integers.
constexpr int kExtraTexts = 4, kExtraIntegers = 6;

std::string DateText(int32_t day) {
  int year = 0, month = 0, dayOfMonth = 0;
  corvalin::DayNumberToDate(day, &year, &month, &dayOfMonth);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, dayOfMonth);
  return text;
}

// Row k's note: about 500 characters.
std::string NoteOf(const MixedRow& r) {
  std::string note;
  while (note.size() < 480) note += r.comment + " " + r.city + " ";
  note.resize(500);
  return note;
}
std::string ExtraText(const MixedRow& r, int j) { return (j % 2 ? r.city : r.comment).substr(0, 20 + j); }
int32_t ExtraInteger(const MixedRow& r, int j) { return r.amount * (j + 2) + j; }

bool WriteDatabase(const std::string& path, const std::vector<MixedRow>& rows) {
  using namespace corvalin;
  auto db = std::make_unique<CorvalinPDB>();
  DefineMixedLayout(*db);
  db->Layout().SetFieldLength(kMixedName, 40);
  EditLayout(db, [&](auto& layout) {
    std::snprintf(layout.fields[kMixedName].name, sizeof layout.fields[0].name, "Name");
    std::snprintf(layout.fields[kMixedDay].name, sizeof layout.fields[0].name, "Day");
  });
  for (int j = 0; j < kExtraTexts; ++j) {
    FieldDefinition f = db->GetInfo().fields[kMixedFieldCount + j];
    f.type = kFieldText;
    f.length = 40;
    std::snprintf(f.name, sizeof f.name, "Text%d", j + 1);
    db->Layout().SetFieldDefinition(kMixedFieldCount + j, f);
  }
  for (int j = 0; j < kExtraIntegers; ++j) {
    FieldDefinition f = db->GetInfo().fields[kMixedFieldCount + kExtraTexts + j];
    f.type = kFieldInteger;
    std::snprintf(f.name, sizeof f.name, "Number%d", j + 1);
    db->Layout().SetFieldDefinition(kMixedFieldCount + kExtraTexts + j, f);
  }
  std::vector<uint8_t> buffer(db->FullRecordSize());
  for (const MixedRow& r : rows) {
    MixedRow withNote = r;
    withNote.note = NoteOf(r);
    FillMixedRecord(*db, withNote, buffer.data());
    for (int j = 0; j < kExtraTexts; ++j)
      SetFieldValue(kMixedFieldCount + j, ExtraText(r, j).c_str(), buffer.data(), *db);
    for (int j = 0; j < kExtraIntegers; ++j) {
      uint8_t four[4];
      EncodeLE32(four, static_cast<uint32_t>(ExtraInteger(r, j)));
      SetFieldValue(kMixedFieldCount + kExtraTexts + j, four, buffer.data(), *db);
    }
    db->AddRecord(buffer.data());
  }
  db->SetFilePath(path.c_str());
  return db->Save().ok;
}

bool WriteSqlite(const std::string& path, const std::vector<MixedRow>& rows, const std::string& table = "t") {
  if (table == "t") std::remove(path.c_str());
  sqlite3* sql = nullptr;
  if (sqlite3_open(path.c_str(), &sql) != SQLITE_OK) return false;
  std::string schema =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE " + table + "(Name TEXT, Field2 TEXT, Field3 TEXT,"
      " Field4 INTEGER, Field5 REAL, Day TEXT, Field7 TEXT, Field8 TEXT, Field9 INTEGER, Field10 TEXT";
  for (int j = 0; j < kExtraTexts; ++j) schema += ", Text" + std::to_string(j + 1) + " TEXT";
  for (int j = 0; j < kExtraIntegers; ++j) schema += ", Number" + std::to_string(j + 1) + " INTEGER";
  schema += "); BEGIN;";
  bool ok = sqlite3_exec(sql, schema.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  const std::string insertText = "INSERT INTO " + table + " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  ok = ok && sqlite3_prepare_v2(sql, insertText.c_str(), -1, &insert, nullptr) == SQLITE_OK;
  for (size_t k = 0; ok && k < rows.size(); ++k) {
    const MixedRow& r = rows[k];
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:00", r.hour, r.minute);
    const std::string day = DateText(r.day), note = NoteOf(r);
    sqlite3_bind_text(insert, 1, r.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, r.city.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, r.comment.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 4, r.amount);
    sqlite3_bind_double(insert, 5, r.price);
    sqlite3_bind_text(insert, 6, day.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 7, time, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 8, kMixedStatusItems[r.status], -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 9, r.done);
    sqlite3_bind_text(insert, 10, note.c_str(), -1, SQLITE_TRANSIENT);
    for (int j = 0; j < kExtraTexts; ++j)
      sqlite3_bind_text(insert, 11 + j, ExtraText(r, j).c_str(), -1, SQLITE_TRANSIENT);
    for (int j = 0; j < kExtraIntegers; ++j) sqlite3_bind_int(insert, 15 + j, ExtraInteger(r, j));
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ok = ok && sqlite3_exec(sql, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(sql);
  return ok;
}

// The scratch configuration, the two files and a connection to each driver, made once.
struct Peers {
  std::string folder, pdbPath, sqlitePath, textValue;
  SQLHENV env = nullptr;
  SQLHDBC corvalin = nullptr, sqlite = nullptr;
  bool ok = false;
  std::string problem = "the drivers or the data could not be set up";

  static Peers& Get() {
    static Peers peers;
    return peers;
  }

 private:
  Peers() {
    Datasets& sets = Datasets::Get();
    folder = sets.Scratch("odbc");
    std::filesystem::create_directories(folder);
    const std::vector<MixedRow>& rows = sets.Rows(kRecords);
    textValue = rows[40000].name;
    pdbPath = folder + "/t.pdb";
    sqlitePath = sets.Scratch("t.sqlite");
    if (!WriteDatabase(pdbPath, rows) || !WriteSqlite(sqlitePath, rows)) return;
    // The tables INSERT writes into: 1,000 and 64,998 rows (the most that still takes one more).
    for (int count : {1000, 64998}) {
      const std::vector<MixedRow> some(rows.begin(), rows.begin() + count);
      const std::string table = "i" + std::to_string(count);
      if (!WriteDatabase(folder + "/" + table + ".pdb", some) || !WriteSqlite(sqlitePath, some, table)) return;
    }
    const std::string sqliteDriver = RegisteredDriverLibrary(kSqliteDriverName);
    if (sqliteDriver.empty()) {
      problem = "the SQLite ODBC driver is not registered (odbcinst -q -d shows no [SQLite3]): install libsqliteodbc";
      return;
    }
    std::ofstream(sets.Scratch("odbcinst.ini")) << "[Corvalin Bench]\nDriver=" << ODBCCVL_LIBRARY
                                                << "\n[SQLite3 Bench]\nDriver=" << sqliteDriver << "\n";
    std::ofstream(sets.Scratch("odbc.ini")).flush();
    ::setenv("ODBCSYSINI", sets.Scratch("").c_str(), 1);
    ::setenv("ODBCINI", sets.Scratch("odbc.ini").c_str(), 1);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ok = Connect("DRIVER={Corvalin Bench};DefaultPath=" + folder, &corvalin) &&
         Connect("DRIVER={SQLite3 Bench};Database=" + sqlitePath, &sqlite);
  }
  bool Connect(const std::string& text, SQLHDBC* dbc) {
    SQLAllocHandle(SQL_HANDLE_DBC, env, dbc);
    const SQLRETURN rc = SQLDriverConnect(*dbc, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) std::fprintf(stderr, "cannot connect: %s\n", text.c_str());
    return SQL_SUCCEEDED(rc);
  }
};

long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// Runs the statement, fetches every row and reads every column as text: the number of rows (of a
// statement without result columns, its row count); -1 when it fails.
long RunAndRead(SQLHDBC dbc, const std::string& text) {
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  long rows = -1;
  if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)text.c_str(), SQL_NTS))) {
    rows = 0;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    if (columns == 0) {
      SQLLEN count = 0;
      SQLRowCount(stmt, &count);
      rows = static_cast<long>(count);
    }
    char buffer[4096];
    SQLLEN indicator = 0;
    while (columns > 0 && SQL_SUCCEEDED(SQLFetch(stmt))) {
      ++rows;
      for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        benchmark::DoNotOptimize(buffer[0]);
      }
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return rows;
}

enum Query { kSelectAll, kWhereText, kWhereDateRange, kUpdate1000 };

void RunQuery(benchmark::State& state, bool sqlite, Query query) {
  Peers& peers = Peers::Get();
  if (!peers.ok) {
    state.SkipWithError(peers.problem.c_str());
    return;
  }
  std::string text;
  switch (query) {
    case kSelectAll: text = "SELECT * FROM t"; break;
    case kWhereText: text = "SELECT * FROM t WHERE Name = '" + peers.textValue + "'"; break;
    case kWhereDateRange: text = "SELECT * FROM t WHERE Day BETWEEN '2010-01-01' AND '2010-12-31'"; break;
    case kUpdate1000: text = "UPDATE t SET Number6 = 12345 WHERE Number1 BETWEEN 0 AND 6150"; break;
  }
  SQLHDBC dbc = sqlite ? peers.sqlite : peers.corvalin;
  long rows = 0;
  long long bytes = 0;
  for (auto _ : state) {
    const long long before = BytesRead();
    rows = RunAndRead(dbc, text);
    bytes += BytesRead() - before;
    if (rows < 0) {
      state.SkipWithError("the statement failed");
      return;
    }
  }
  const double statements = static_cast<double>(state.iterations());
  const double fileSize =
      static_cast<double>(std::filesystem::file_size(sqlite ? peers.sqlitePath : peers.pdbPath));
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["read_bytes_per_stmt"] = static_cast<double>(bytes) / statements;
  state.counters["file_reads_per_stmt"] = static_cast<double>(bytes) / statements / fileSize;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One INSERT of a row into table "i<count>", timed alone: the row is deleted again, and with
// `readFirst` the whole table read, outside the timing.
void RunInsert(benchmark::State& state, bool sqlite, int count, bool readFirst) {
  Peers& peers = Peers::Get();
  if (!peers.ok) {
    state.SkipWithError(peers.problem.c_str());
    return;
  }
  const std::string table = "i" + std::to_string(count);
  const std::string insert = "INSERT INTO " + table +
                             " (Name, Day, Text1, Number1) VALUES ('inserted by the benchmark', '2020-01-02', 'x', 7)";
  const std::string remove = "DELETE FROM " + table + " WHERE Name = 'inserted by the benchmark'";
  SQLHDBC dbc = sqlite ? peers.sqlite : peers.corvalin;
  for (auto _ : state) {
    if (readFirst) {
      state.PauseTiming();
      if (RunAndRead(dbc, "SELECT * FROM " + table) != count) {
        state.SkipWithError("the read failed");
        return;
      }
      state.ResumeTiming();
    }
    if (RunAndRead(dbc, insert) != 1) {
      state.SkipWithError("the INSERT failed");
      return;
    }
    state.PauseTiming();
    const long removed = RunAndRead(dbc, remove);
    state.ResumeTiming();
    if (removed != 1) {
      state.SkipWithError("the DELETE failed");
      return;
    }
  }
}

void BM_Insert1000_Corvalin(benchmark::State& state) { RunInsert(state, false, 1000, false); }
void BM_Insert1000_SQLite(benchmark::State& state) { RunInsert(state, true, 1000, false); }
void BM_Insert64998_Corvalin(benchmark::State& state) { RunInsert(state, false, 64998, false); }
void BM_Insert64998_SQLite(benchmark::State& state) { RunInsert(state, true, 64998, false); }
void BM_InsertAfterRead64998_Corvalin(benchmark::State& state) { RunInsert(state, false, 64998, true); }
void BM_InsertAfterRead64998_SQLite(benchmark::State& state) { RunInsert(state, true, 64998, true); }

BENCHMARK(BM_Insert1000_Corvalin)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Insert1000_SQLite)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Insert64998_Corvalin)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Insert64998_SQLite)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_InsertAfterRead64998_Corvalin)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_InsertAfterRead64998_SQLite)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SelectAll_Corvalin(benchmark::State& state) { RunQuery(state, false, kSelectAll); }
void BM_SelectAll_SQLite(benchmark::State& state) { RunQuery(state, true, kSelectAll); }
void BM_WhereText_Corvalin(benchmark::State& state) { RunQuery(state, false, kWhereText); }
void BM_WhereText_SQLite(benchmark::State& state) { RunQuery(state, true, kWhereText); }
void BM_WhereDateRange_Corvalin(benchmark::State& state) { RunQuery(state, false, kWhereDateRange); }
void BM_WhereDateRange_SQLite(benchmark::State& state) { RunQuery(state, true, kWhereDateRange); }

void BM_Update1000_Corvalin(benchmark::State& state) { RunQuery(state, false, kUpdate1000); }
void BM_Update1000_SQLite(benchmark::State& state) { RunQuery(state, true, kUpdate1000); }

BENCHMARK(BM_SelectAll_Corvalin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhereText_Corvalin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhereText_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhereDateRange_Corvalin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhereDateRange_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update1000_Corvalin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update1000_SQLite)->Unit(benchmark::kMillisecond);

// The console output, then the median time of each benchmark and each Corvalin median over the SQLite
// median of the same statement.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (medians_.empty()) return;
    std::printf("\nmedians (ms) and Corvalin/SQLite ratio of the medians:\n");
    for (const auto& [name, time] : medians_) {
      const std::string suffix = "_Corvalin";
      if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string base = name.substr(0, name.size() - suffix.size());
      const auto sqlite = medians_.find(base + "_SQLite");
      if (sqlite == medians_.end() || sqlite->second <= 0) continue;
      std::printf("  %-22s corvalin %9.2f  sqlite %9.2f  ratio %6.2f\n", base.c_str() + 3, time, sqlite->second,
                  time / sqlite->second);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

// With CORVALIN_ODBC_BENCH_DATA set to a folder, the process only writes the two files there (t.pdb and
// t.sqlite), prints the name the text match looks for and exits: odbc_select_bench.py times pyodbc over
// them.
int WriteDataOnly(const char* folder) {
  std::filesystem::create_directories(folder);
  const std::vector<MixedRow> rows = MixedRows(kRecords);
  const bool ok =
      WriteDatabase(std::string(folder) + "/t.pdb", rows) && WriteSqlite(std::string(folder) + "/t.sqlite", rows);
  std::printf("%s\n", rows[40000].name.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* folder = std::getenv("CORVALIN_ODBC_BENCH_DATA")) return WriteDataOnly(folder);
  // Five interleaved runs of every benchmark, reported as their aggregates, unless the command line
  // says otherwise.
  std::vector<char*> arguments(argv, argv + argc);
  auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]).rfind(flag, 0) == 0) return true;
    return false;
  };
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  if (!given("--benchmark_repetitions")) arguments.push_back(repetitions);
  if (!given("--benchmark_enable_random_interleaving")) arguments.push_back(interleaving);
  if (!given("--benchmark_report_aggregates_only")) arguments.push_back(aggregatesOnly);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
