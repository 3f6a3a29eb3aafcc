// The data exchange tool's two-way merge of a database file with a table of SQLite and of PostgreSQL, at
// 1,000, 10,000 and 64,999 records: the first merge (which makes the table), a merge with nothing changed,
// and a merge after another program and the database each changed 1% of their rows, deleted 0.5% and
// added 0.5%. Beside them, in the same rounds: the naive way to bring both sides in step (a full export of
// the database plus an import of the table) and the import of the table alone (the floor). A pyodbc loop
// issuing one UPDATE per changed row (by "rhdrid_", in autocommit, as the merge does) gives the statement
// rate a plain ODBC program reaches on the same table.
//
// Each round runs every step once, sizes and sources interleaved; the output gives the medians and the
// ratios of the medians. The benchmark starts its own PostgreSQL server and unixODBC configuration.
//
//   build/bench/odbc_merge_bench [rounds]
#include <map>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "exchange_host.h"
#include "field_values.h"
#include "install_folder.h"
#include "merge_bench_data.h"
#include "odbc_bench_support.h"
#include "odbc_converter.h"
#include "registry_store.h"
#include "row_texts.h"

namespace {

namespace fs = std::filesystem;
using corvalin::CorvalinPDB;
using corvalin::RowTexts;
using corvalin::exchange::OdbcConverter;

constexpr int kSizes[] = {1000, 10000, 64999};

// The database's side of the changes: 1% of the records changed, 0.5% deleted, 0.5% added.
bool ChangeDatabase(const std::string& path, int n) {
  CorvalinPDB db(path.c_str());
  db.SetQuiet(1);
  db.SetSqlTextForm(true);
  if (!db.Open(0).ok) return false;
  const uint32_t count = db.GetRecordCount();
  for (uint32_t i = 0; i < count; ++i) {
    if (i % 100 != 7) continue;
    auto buffer = LoadRecordBuffer(db, i, nullptr, 0);
    SetFieldFromText(db, 1, "Changed in the database", nullptr, buffer.get());
    uint32_t index = i;
    PutRecordKeepingValues(db, &index, buffer.get(), 0, 1);
  }
  for (uint32_t i = count; i-- > 0;)
    if (i % 200 == 3) db.DeleteRecord(i, 1);
  for (int k = 0; k < n / 200; ++k) AddRowFromTexts(db, RecordRow(1000000 + k));
  db.CompactRecords();
  return db.Save().ok;
}

// The table's side of the same changes, as another program makes them.
bool ChangeTable(const std::string& source, const std::string& table, int n) {
  const std::string q = "\"" + table + "\"";
  std::vector<std::string> statements = {
      "update " + q + " set \"City\" = 'Changed in the table' where \"Qty\" % 100 = 11",
      "delete from " + q + " where \"Qty\" % 200 = 5"};
  for (int k = 0; k < n / 200; ++k)
    statements.push_back("insert into " + q + " (\"Name\", \"City\", \"Qty\") values ('Row " + std::to_string(k) +
                         "', 'New in the table', " + std::to_string(2000000 + k) + ")");
  return Execute(source, statements);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  OdbcBenchSources sources("corvalin_merge_bench_");
  corvalin::exchange::ExchangeHost host(corvalin::LocaleFormats{});
  if (!StartMergeSources(sources, host)) return 1;
  const fs::path& folder = sources.folder;

  const std::string pyUpdates =
      std::string(CORVALIN_PYTHON) + " -c \"import pyodbc,sys,time; c=pyodbc.connect('DSN='+sys.argv[1], autocommit=True); "
      "c.setdecoding(pyodbc.SQL_CHAR, encoding='cp1252'); c.setdecoding(pyodbc.SQL_WCHAR, encoding='cp1252'); "
      "c.setencoding(encoding='cp1252'); "
      "t=sys.argv[2]; k=int(sys.argv[3]); "
      "ids=[r[0] for r in c.cursor().execute('select \\\"rhdrid_\\\" from \\\"'+t+'\\\"').fetchall()][:k]; "
      "u=c.cursor(); s=time.perf_counter(); "
      "[u.execute('update \\\"'+t+'\\\" set \\\"City\\\" = ? where \\\"rhdrid_\\\" = ?', ('x', i)) for i in ids]; "
      "print(time.perf_counter()-s)\" ";

  std::map<std::string, std::vector<double>> times;
  for (int round = 0; round < rounds; ++round) {
    for (const int n : kSizes) {
      for (const char* source : {"lite", "pg"}) {
        const std::string tag = std::string(source) + " " + std::to_string(n);
        const std::string table = "M" + std::to_string(n), naive = "Naive" + std::to_string(n);
        const std::string path = (folder / ("m" + tag.substr(0, 2) + std::to_string(n) + ".pdb")).string();
        const std::string copy = (folder / "copy.pdb").string();
        fs::remove(path);
        fs::remove(copy);
        Execute(source, {"drop table if exists \"" + table + "\"", "drop table if exists \"" + naive + "\""});
        if (!MakeDatabase(path, n)) return 1;
        OdbcConverter converter;
        auto merge = [&](const char* step) {
          int result = -1;
          times[std::string(step) + " " + tag].push_back(
              Seconds([&] { result = converter.MergeAllColumns("m", path, source, table, false, ""); }));
          if (result != 0) std::fprintf(stderr, "%s %s: %d %s\n", step, tag.c_str(), result, converter.LastError().c_str());
        };
        merge("first merge");
        merge("unchanged merge");
        if (!ChangeDatabase(path, n) || !ChangeTable(source, table, n)) return 1;
        merge("changed merge");
        times["import alone " + tag].push_back(
            Seconds([&] { converter.ImportAllColumns("copy", copy, source, table, "", 0); }));
        fs::remove(copy);
        times["export+import " + tag].push_back(Seconds([&] {
          converter.ExportAllColumns(path, source, naive, 0, false);
          converter.ImportAllColumns("copy", copy, source, naive, "", 0);
        }));
        // As many UPDATEs as the changed merge had changed rows.
        const int changed = n / 100 * 2 + n / 200 * 4;
        const std::string out = Capture(pyUpdates + source + " " + table + " " + std::to_string(changed));
        times["pyodbc updates " + tag].push_back(std::atof(out.c_str()));
      }
    }
  }

  std::printf("\n%d rounds, medians (s):\n", rounds);
  for (const auto& [name, list] : times) std::printf("  %-28s %8.3f\n", name.c_str(), Median(list));
  std::printf("\n%-10s %7s %12s %12s %12s %14s %14s\n", "source", "records", "unchanged/", "changed/", "ms/record",
              "changed rows/s", "pyodbc UPDATE/s");
  std::printf("%-10s %7s %12s %12s %12s %14s %14s\n", "", "", "import", "export+imp.", "(changed)", "(merge)", "");
  for (const char* source : {"lite", "pg"})
    for (const int n : kSizes) {
      const std::string tag = std::string(source) + " " + std::to_string(n);
      const double importAlone = Median(times["import alone " + tag]);
      const double unchanged = Median(times["unchanged merge " + tag]);
      const double changedMerge = Median(times["changed merge " + tag]);
      const double naive = Median(times["export+import " + tag]);
      const int changed = n / 100 * 2 + n / 200 * 4;
      std::printf("%-10s %7d %12.2f %12.2f %12.4f %14.0f %14.0f\n", source, n, unchanged / importAlone,
                  changedMerge / naive, 1000 * changedMerge / n, changed / changedMerge,
                  changed / Median(times["pyodbc updates " + tag]));
    }
  std::printf("aims: unchanged merge within 2x of the import alone; ms/record at 64,999 within 2x of that at 1,000\n");
  return 0;
}
