// SELECT through unixODBC's driver manager: this system's driver (libodbccvl.so) over a database file of
// 64,999 records and 20 used fields, beside the SQLite ODBC driver (libsqliteodbc, "SQLite3") over the
// same rows in an SQLite file. Both drivers are registered in one scratch odbcinst.ini. Each benchmark
// runs one statement, fetches every row and reads every column with SQLGetData as SQL_C_CHAR:
//   SelectAll      SELECT * of every record;
//   WhereText      a text column equal to one record's value (no index on either side);
//   WhereDateRange a date range that holds a few thousand records.
// Counters: rows per second (items), bytes the process read per statement (/proc/self/io rchar), that
// over the file's size (whole-file reads per statement) and the peak resident size so far.
// odbc_select_bench.py runs the same statements through pyodbc (execute and fetchall).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_datasets.h"

namespace {

using namespace corvalin_bench;

constexpr int kRecords = 64999;
// The SQLite ODBC driver's library as unixODBC has it registered: the "Driver" of the [SQLite3] section of
// the odbcinst.ini that `odbcinst -j` names; empty when there is none.
std::string SqliteDriver() {
  std::string iniPath;
  if (FILE* p = ::popen("odbcinst -j 2>/dev/null", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      std::string text(line);
      if (text.rfind("DRIVERS", 0) == 0 && text.find(": ") != std::string::npos) {
        iniPath = text.substr(text.find(": ") + 2);
        while (!iniPath.empty() && (iniPath.back() == '\n' || iniPath.back() == ' ')) iniPath.pop_back();
      }
    }
    ::pclose(p);
  }
  std::ifstream ini(iniPath);
  std::string line;
  bool inSection = false;
  while (std::getline(ini, line)) {
    if (!line.empty() && line[0] == '[') inSection = line.rfind("[SQLite3]", 0) == 0;
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (key == "Driver") return value;
  }
  return std::string();
}
const std::string kSqliteDriver = SqliteDriver();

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
  db->info.fields[kMixedName].length = 40;
  std::snprintf(db->info.fields[kMixedName].name, sizeof db->info.fields[0].name, "Name");
  std::snprintf(db->info.fields[kMixedDay].name, sizeof db->info.fields[0].name, "Day");
  for (int j = 0; j < kExtraTexts; ++j) {
    FieldDefinition& f = db->info.fields[kMixedFieldCount + j];
    f.type = kFieldText;
    f.length = 40;
    std::snprintf(f.name, sizeof f.name, "Text%d", j + 1);
  }
  for (int j = 0; j < kExtraIntegers; ++j) {
    FieldDefinition& f = db->info.fields[kMixedFieldCount + kExtraTexts + j];
    f.type = kFieldInteger;
    std::snprintf(f.name, sizeof f.name, "Number%d", j + 1);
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
  return db->Save() == 1;
}

bool WriteSqlite(const std::string& path, const std::vector<MixedRow>& rows) {
  std::remove(path.c_str());
  sqlite3* sql = nullptr;
  if (sqlite3_open(path.c_str(), &sql) != SQLITE_OK) return false;
  std::string schema =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE t(Name TEXT, Field2 TEXT, Field3 TEXT,"
      " Field4 INTEGER, Field5 REAL, Day TEXT, Field7 TEXT, Field8 TEXT, Field9 INTEGER, Field10 TEXT";
  for (int j = 0; j < kExtraTexts; ++j) schema += ", Text" + std::to_string(j + 1) + " TEXT";
  for (int j = 0; j < kExtraIntegers; ++j) schema += ", Number" + std::to_string(j + 1) + " INTEGER";
  schema += "); BEGIN;";
  bool ok = sqlite3_exec(sql, schema.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(sql, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert,
                                nullptr) == SQLITE_OK;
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
    std::ofstream(sets.Scratch("odbcinst.ini")) << "[Corvalin Bench]\nDriver=" << ODBCCVL_LIBRARY
                                                << "\n[SQLite3 Bench]\nDriver=" << kSqliteDriver << "\n";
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

// Runs the statement, fetches every row and reads every column as text: the number of rows.
long RunAndRead(SQLHDBC dbc, const std::string& text) {
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  long rows = 0;
  if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)text.c_str(), SQL_NTS))) {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    char buffer[4096];
    SQLLEN indicator = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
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

enum Query { kSelectAll, kWhereText, kWhereDateRange };

void RunQuery(benchmark::State& state, bool sqlite, Query query) {
  Peers& peers = Peers::Get();
  if (!peers.ok) {
    state.SkipWithError("the drivers or the data could not be set up");
    return;
  }
  std::string text;
  switch (query) {
    case kSelectAll: text = "SELECT * FROM t"; break;
    case kWhereText: text = "SELECT * FROM t WHERE Name = '" + peers.textValue + "'"; break;
    case kWhereDateRange: text = "SELECT * FROM t WHERE Day BETWEEN '2010-01-01' AND '2010-12-31'"; break;
  }
  SQLHDBC dbc = sqlite ? peers.sqlite : peers.corvalin;
  long rows = 0;
  long long bytes = 0;
  for (auto _ : state) {
    const long long before = BytesRead();
    rows = RunAndRead(dbc, text);
    bytes += BytesRead() - before;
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

void BM_SelectAll_Corvalin(benchmark::State& state) { RunQuery(state, false, kSelectAll); }
void BM_SelectAll_SQLite(benchmark::State& state) { RunQuery(state, true, kSelectAll); }
void BM_WhereText_Corvalin(benchmark::State& state) { RunQuery(state, false, kWhereText); }
void BM_WhereText_SQLite(benchmark::State& state) { RunQuery(state, true, kWhereText); }
void BM_WhereDateRange_Corvalin(benchmark::State& state) { RunQuery(state, false, kWhereDateRange); }
void BM_WhereDateRange_SQLite(benchmark::State& state) { RunQuery(state, true, kWhereDateRange); }

BENCHMARK(BM_SelectAll_Corvalin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhereText_Corvalin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhereText_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhereDateRange_Corvalin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhereDateRange_SQLite)->Unit(benchmark::kMillisecond);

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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
