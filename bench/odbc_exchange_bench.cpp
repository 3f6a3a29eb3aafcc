// The data exchange tool's import of a 64,999-row table of 12 columns (texts, integers, doubles, a date,
// a time, a timestamp, a long text) into a new database file, from SQLite and from PostgreSQL, beside the
// peers on the same data in the same run: pyodbc's fetchall over the same data source (the ODBC peer),
// and `sqlite3 -csv` / `psql \copy (select ...) to` as the floor. The benchmark starts its own PostgreSQL
// server (tests/postgres_server.sh) and its own unixODBC configuration in a temporary folder.
//
// Then the export of the imported database (the same 64,999 rows, 12 columns: the timestamp's two fields
// go back as one column) into a new table of each source, beside `sqlite3 .import` and `psql \copy from`
// of a CSV file with the same values and pyodbc's executemany in one transaction (the ODBC peer).
//
// Each round runs every step once, in the same order; the output gives the median of each step over the
// rounds and the ratios of the medians. It also gives the share of the TerminateSync polls (the registry
// read every tenth row) and the peak memory of an import.
//
//   build/bench/odbc_exchange_bench [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "engine_context.h"
#include "exchange_host.h"
#include "odbc_converter.h"
#include "odbc_bench_support.h"
#include "row_texts.h"

namespace {

namespace fs = std::filesystem;
using corvalin::exchange::OdbcConverter;

constexpr int kRows = 64999;
constexpr const char* kColumns =
    "\"Name\", \"City\", \"Qty\", \"Stock\", \"Price\", \"Weight\", \"Day\", \"At\", \"Shipped\", \"Memo\", \"Code\", "
    "\"Tag\"";

// The peak resident memory of this process since the last reset, in kB (VmHWM).
long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  OdbcBenchSources sources("corvalin_exchange_bench_");
  if (!sources.Start()) return 1;
  const fs::path& folder = sources.folder;
  const std::string& pgFolder = sources.pgFolder;
  const std::string& password = sources.password;
  const std::string& liteFile = sources.liteFile;
  // The same 64,999 rows in both sources.
  const std::string create =
      "create table \"Bench\" (\"Name\" varchar(30), \"City\" varchar(40), \"Qty\" integer, \"Stock\" integer, "
      "\"Price\" double precision, \"Weight\" double precision, \"Day\" date, \"At\" time, \"Shipped\" timestamp, "
      "\"Memo\" varchar(1000), \"Code\" integer, \"Tag\" varchar(10))";
  const std::string liteRows =
      "insert into \"Bench\" with recursive c(k) as (select 1 union all select k + 1 from c where k < 64999) "
      "select 'Name ' || k, 'City number ' || (k % 500), k, -k, k * 0.25, k / 7.0, "
      "date('2000-01-01', '+' || (k % 9000) || ' days'), time('00:00:00', '+' || (k % 86400) || ' seconds'), "
      "datetime('2001-01-01 08:00:00', '+' || k || ' minutes'), "
      "'A long text of row ' || k || ' ' || substr(hex(randomblob(60)), 1, 120), k % 97, 'tag' || (k % 13) from c";
  const std::string pgRows =
      "insert into \"Bench\" select 'Name ' || k, 'City number ' || (k % 500), k, -k, k * 0.25, k / 7.0, "
      "date '2000-01-01' + (k % 9000), time '00:00:00' + (k % 86400) * interval '1 second', "
      "timestamp '2001-01-01 08:00:00' + k * interval '1 minute', "
      "'A long text of row ' || k || ' ' || substr(md5(k::text) || md5((k+1)::text) || md5((k+2)::text) || "
      "md5((k+3)::text), 1, 120), k % 97, 'tag' || (k % 13) from generate_series(1, 64999) k";
  if (!Execute("lite", {create, liteRows}) || !Execute("pg", {create, pgRows})) return 1;

  corvalin::exchange::ExchangeHost host(corvalin::LocaleFormats{});
  corvalin::exchange::StartExchangeEngine(&host);

  // The shell sees the column list inside double quotes: escape them.
  std::string columnsForShell;
  for (char c : std::string(kColumns)) {
    if (c == '"') columnsForShell += "\\\"";
    else columnsForShell += c;
  }
  const std::string pyCommand =
      std::string(CORVALIN_PYTHON) + " -c \"import pyodbc,sys,time; c=pyodbc.connect('DSN='+sys.argv[1]); "
      "c.setdecoding(pyodbc.SQL_CHAR, encoding='cp1252'); t=time.perf_counter(); "
      "r=c.cursor().execute('select " + columnsForShell + " from \\\"Bench\\\"').fetchall(); "
      "print(time.perf_counter()-t, len(r))\" ";

  std::map<std::string, std::vector<double>> times;
  long peakLite = 0, peakPg = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const char* source : {"lite", "pg"}) {
      const std::string path = (folder / (std::string(source) + ".pdb")).string();
      OdbcConverter converter;
      ResetPeak();
      const long before = PeakKilobytes();
      int result = -1;
      times[std::string("import ") + source].push_back(
          Seconds([&] { result = converter.ImportAllColumns("Bench", path, source, "Bench", "", 0); }));
      const long peak = PeakKilobytes() - before;
      if (result != 0) std::fprintf(stderr, "import from %s: %d %s\n", source, result, converter.LastError().c_str());
      long& sourcePeak = std::string(source) == "lite" ? peakLite : peakPg;
      sourcePeak = std::max(sourcePeak, peak);
      // pyodbc's own clock around execute + fetchall (the process start is not counted).
      const std::string out = Capture(pyCommand + source);
      times[std::string("pyodbc fetchall ") + source].push_back(std::atof(out.c_str()));
    }
    times["sqlite3 -csv"].push_back(Seconds([&] {
      Run("sqlite3 -csv " + liteFile + " 'select " + std::string(kColumns) + " from \"Bench\"' > /dev/null");
    }));
    times["psql \\copy"].push_back(Seconds([&] {
      Run("PGPASSWORD=" + password + " psql -q -h " + pgFolder + " -U corvalin -d postgres -c '\\copy (select " +
          std::string(kColumns) + " from \"Bench\") to /dev/null'");
    }));
  }

  // The export of the imported database, and its peers on a CSV file of the same values.
  const std::string csv = (folder / "bench.csv").string();
  // The values as the export sends them: a date with 00:00:00, a time on 1899-12-30.
  Run("sqlite3 -csv " + liteFile +
      " 'select \"Name\", \"City\", \"Qty\", \"Stock\", \"Price\", \"Weight\", \"Day\" || \" 00:00:00\", "
      "\"1899-12-30 \" || \"At\", \"Shipped\", \"Memo\", \"Code\", \"Tag\" from \"Bench\"' > " + csv);
  const std::string outColumns =
      "(\"Name\" varchar(30), \"City\" varchar(40), \"Qty\" integer, \"Stock\" integer, \"Price\" float, "
      "\"Weight\" float, \"Day\" timestamp, \"At\" timestamp, \"Shipped\" timestamp, \"Memo\" text, "
      "\"Code\" integer, \"Tag\" varchar(10))";
  std::string shellColumns;
  for (char c : outColumns) {
    if (c == '"') shellColumns += "\\\"";
    else shellColumns += c;
  }
  const std::string pyInsert =
      std::string(CORVALIN_PYTHON) + " -c \"import pyodbc,sys,csv,time; rows=[r for r in csv.reader(open(sys.argv[2], "
      "encoding='cp1252'))]; c=pyodbc.connect('DSN='+sys.argv[1], autocommit=True); "
      "c.setencoding(encoding='cp1252'); cur=c.cursor(); cur.execute('drop table if exists py_out'); "
      "cur.execute('create table py_out " + shellColumns + "'); c.autocommit=False; t=time.perf_counter(); "
      "cur.executemany('insert into py_out values (?,?,?,?,?,?,?,?,?,?,?,?)', rows); c.commit(); "
      "print(time.perf_counter()-t)\" ";
  for (int round = 0; round < rounds; ++round) {
    for (const char* source : {"lite", "pg"}) {
      const std::string path = (folder / (std::string(source) + ".pdb")).string();
      OdbcConverter converter;
      int result = -1;
      times[std::string("export ") + source].push_back(
          Seconds([&] { result = converter.ExportAllColumns(path, source, "Out", 0, false); }));
      if (result != 0) std::fprintf(stderr, "export to %s: %d %s\n", source, result, converter.LastError().c_str());
      const std::string out = Capture(pyInsert + source + " " + csv);
      times[std::string("pyodbc executemany ") + source].push_back(std::atof(out.c_str()));
    }
    const std::string copyDb = (folder / "import.db").string();
    std::filesystem::remove(copyDb);
    times["sqlite3 .import"].push_back(Seconds([&] {
      Run("sqlite3 " + copyDb + " 'create table \"Out\" " + outColumns + "' '.import --csv " + csv + " Out'");
    }));
    Execute("pg", {"drop table if exists \"CopyOut\"", "create table \"CopyOut\" " + outColumns});
    times["psql \\copy from"].push_back(Seconds([&] {
      Run("PGPASSWORD=" + password + " psql -q -h " + pgFolder + " -U corvalin -d postgres -c '\\copy \"CopyOut\" from " +
          csv + " csv'");
    }));
  }
  // The share of the parameter values: the rows' texts and FillInsertParameters alone, on a prepared
  // statement of the SQLite source, without executing it.
  std::vector<double> fills;
  {
    OdbcConverter converter;
    const std::string path = (folder / "lite.pdb").string();
    auto db = std::make_unique<corvalin::CorvalinPDB>(path.c_str());
    db->SetQuiet(1);
    db->SetSqlTextForm(true);
    db->Open(0);
    const corvalin::DbInfoRecord& layout = db->LayoutImage(false);
    corvalin::exchange::ColumnList columns;
    for (int j = 0; j < corvalin::kFieldCount; ++j) converter.FieldToColumn(&columns, layout.fields[j], j, true);
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    converter.Connect(&env, &dbc, "lite");
    SQLHSTMT stmt = nullptr;
    SQLAllocStmt(dbc, &stmt);
    std::string insert = converter.BuildInsertStatement("Out", columns);
    SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(insert.data()), SQL_NTS);
    corvalin::exchange::InsertParameterList parameters;
    converter.BindInsertParameters(stmt, columns, &parameters, layout);
    corvalin::RowTexts row;
    corvalin::exchange::AllocateRowBuffers(layout, row);
    for (int round = 0; round < rounds; ++round)
      fills.push_back(Seconds([&] {
        for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
          row.ClearTexts();
          row.record = i;
          GetRowTexts(*db, row);
          converter.FillInsertParameters(columns, parameters, row, layout);
        }
      }));
    SQLFreeStmt(stmt, SQL_DROP);
    converter.Disconnect(&env, &dbc);
  }

  // The TerminateSync polls of one import: one registry read every tenth row.
  std::vector<double> polls;
  for (int round = 0; round < rounds; ++round)
    polls.push_back(Seconds([] {
      for (int k = 0; k < kRows / 10; ++k) corvalin::exchange::IsTerminateRequested();
    }));

  std::printf("\n64,999 rows x 12 columns, %d rounds, medians (s):\n", rounds);
  for (const auto& [name, list] : times) std::printf("  %-24s %8.3f\n", name.c_str(), Median(list));
  const double lite = Median(times["import lite"]), pg = Median(times["import pg"]);
  std::printf("import / pyodbc fetchall:  SQLite %.2f  PostgreSQL %.2f (aim: within 2)\n",
              lite / Median(times["pyodbc fetchall lite"]), pg / Median(times["pyodbc fetchall pg"]));
  std::printf("import / floor:            SQLite %.2f (sqlite3 -csv)  PostgreSQL %.2f (psql \\copy)\n",
              lite / Median(times["sqlite3 -csv"]), pg / Median(times["psql \\copy"]));
  std::printf("TerminateSync polls (%d reads): %.3f s, %.1f%% of the SQLite import, %.1f%% of the PostgreSQL one "
              "(aim: under 5%%)\n",
              kRows / 10, Median(polls), 100 * Median(polls) / lite, 100 * Median(polls) / pg);
  std::printf("peak memory of an import above the process before it: SQLite %ld kB, PostgreSQL %ld kB\n", peakLite,
              peakPg);
  const double exLite = Median(times["export lite"]), exPg = Median(times["export pg"]);
  std::printf("export rows per second:    SQLite %.0f  PostgreSQL %.0f\n", kRows / exLite, kRows / exPg);
  std::printf("export / floor:            SQLite %.2f (sqlite3 .import, aim within 2)  PostgreSQL %.2f (psql \\copy "
              "from, aim within 3)\n",
              exLite / Median(times["sqlite3 .import"]), exPg / Median(times["psql \\copy from"]));
  std::printf("export / pyodbc executemany in one transaction: SQLite %.2f  PostgreSQL %.2f\n",
              exLite / Median(times["pyodbc executemany lite"]), exPg / Median(times["pyodbc executemany pg"]));
  std::printf("row texts + FillInsertParameters: %.3f s, %.1f%% of the SQLite export, %.1f%% of the PostgreSQL one\n",
              Median(fills), 100 * Median(fills) / exLite, 100 * Median(fills) / exPg);

  return 0;
}
