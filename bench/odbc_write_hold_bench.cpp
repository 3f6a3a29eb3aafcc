// What holding the file costs a single writer: INSERT and UPDATE through the driver (called in-process)
// on a database of 1,000 records of the mixed data set, once with the file system's hold of the file
// and once with a stand-in that grants every hold without taking one, the statements otherwise the
// same (read when changed, write, rename). Beside them the same statements on SQLite (its own file
// locking, default journal) over the same rows. Run with repetitions and random interleaving to
// compare medians:
//   odbc_write_hold_bench --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_datasets.h"
#include "connection.h"
#include "corvalin_pdb.h"
#include "driver_engine.h"
#include "engine_context.h"
#include "file_system.h"

namespace {

using namespace corvalin_bench;
namespace fs = std::filesystem;

constexpr int kRecords = 1000;

// The POSIX file system, whose holds can be switched off: then every hold is granted at once and
// holds nothing.
std::atomic<bool> g_holding{true};
class SwitchableHolds : public corvalin::FileSystemWrapper {
 public:
  SwitchableHolds() : FileSystemWrapper(corvalin::FileSystem::Default()) {}
  int LockForChange(const std::string& path, std::unique_ptr<corvalin::FileLock>* lock) override {
    if (g_holding.load()) return target()->LockForChange(path, lock);
    lock->reset(new corvalin::FileLock());
    return 0;
  }
};

struct Setup {
  fs::path folder;
  std::string sqlitePath;
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT insert = nullptr, update = nullptr;
  sqlite3* sqlite = nullptr;
  sqlite3_stmt* sqliteInsert = nullptr;
  sqlite3_stmt* sqliteUpdate = nullptr;
};

Setup& TheSetup() {
  static Setup* setup = [] {
    auto* s = new Setup;
    // The file system goes in before the driver's first handle seals the engine's context.
    static SwitchableHolds holds;
    corvalin::SetEngineFileSystem(&holds);
    corvalin::odbc::EnsureDriverEngine();
    s->folder = fs::temp_directory_path() / ("corvalin_hold_bench_" + std::to_string(::getpid()));
    fs::create_directories(s->folder);
    const std::vector<MixedRow> rows = MixedRows(kRecords);
    {
      corvalin::CorvalinPDB db;
      BuildMixedDatabase(db, rows);
      db.SetFilePath((s->folder / "Mixed.pdb").c_str());
      if (!db.Save().ok) std::abort();
    }
    s->sqlitePath = (s->folder / "mixed.sqlite").string();
    if (!LoadMixedSqlite(s->sqlitePath, rows)) std::abort();
    if (SQLAllocEnv(&s->env) != SQL_SUCCESS || SQLAllocConnect(s->env, &s->dbc) != SQL_SUCCESS) std::abort();
    static_cast<corvalin::odbc::CODBCConnection*>(s->dbc)->Attributes().Set("DefaultPath", s->folder.string());
    if (SQLAllocStmt(s->dbc, &s->insert) != SQL_SUCCESS || SQLAllocStmt(s->dbc, &s->update) != SQL_SUCCESS)
      std::abort();
    auto text = [](const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); };
    if (SQLPrepare(s->insert, text("INSERT INTO Mixed (Field1, Field4) VALUES ('bench row', 7)"), SQL_NTS) !=
            SQL_SUCCESS ||
        SQLPrepare(s->update, text("UPDATE Mixed SET Field4 = Field4 WHERE Field1 = 'bench row'"), SQL_NTS) !=
            SQL_SUCCESS)
      std::abort();
    if (sqlite3_open(s->sqlitePath.c_str(), &s->sqlite) != SQLITE_OK ||
        sqlite3_prepare_v2(s->sqlite, "INSERT INTO records (name, amount) VALUES ('bench row', 7)", -1, &s->sqliteInsert,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(s->sqlite, "UPDATE records SET amount = amount WHERE name = 'bench row'", -1, &s->sqliteUpdate,
                           nullptr) != SQLITE_OK)
      std::abort();
    std::atexit([] {
      std::error_code error;
      fs::remove_all(TheSetup().folder, error);
    });
    return s;
  }();
  return *setup;
}

void RunStatement(benchmark::State& state, SQLHSTMT statement, bool holding) {
  TheSetup();
  g_holding = holding;
  for (auto _ : state) {
    if (SQLExecute(statement) != SQL_SUCCESS) {
      state.SkipWithError("statement failed");
      break;
    }
    SQLFreeStmt(statement, SQL_CLOSE);
  }
  g_holding = true;
}

void BM_Insert_Held(benchmark::State& state) { RunStatement(state, TheSetup().insert, true); }
void BM_Insert_NotHeld(benchmark::State& state) { RunStatement(state, TheSetup().insert, false); }
void BM_Update_Held(benchmark::State& state) { RunStatement(state, TheSetup().update, true); }
void BM_Update_NotHeld(benchmark::State& state) { RunStatement(state, TheSetup().update, false); }

void RunSqlite(benchmark::State& state, sqlite3_stmt* statement) {
  for (auto _ : state) {
    if (sqlite3_step(statement) != SQLITE_DONE) {
      state.SkipWithError("sqlite statement failed");
      break;
    }
    sqlite3_reset(statement);
  }
}
void BM_Insert_Sqlite(benchmark::State& state) { RunSqlite(state, TheSetup().sqliteInsert); }
void BM_Update_Sqlite(benchmark::State& state) { RunSqlite(state, TheSetup().sqliteUpdate); }

// A fixed number of statements per run, so that every run writes a file of about the same size.
BENCHMARK(BM_Insert_Held)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Insert_NotHeld)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_Held)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_NotHeld)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Insert_Sqlite)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_Sqlite)->Iterations(40)->Unit(benchmark::kMicrosecond);

}  // namespace
