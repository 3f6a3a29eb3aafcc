// The data exchange tool's two-way merge of a database of 64,999 records with its table after 10% of the
// records changed (5% in the database, 5% in the table by another program), beside an export of the
// same database into a table (the table made anew), on SQLite and on PostgreSQL. Each round changes both
// sides, merges, and exports; the steps and the sources are interleaved, the output gives the medians
// and the ratio merge / export (aim: within 1.5), and the medians of the CPU time this process spent on
// each (steadier than the elapsed time on a busy machine; SQLite works in the process, a PostgreSQL
// server's work is not in it).
//
//   build/bench/odbc_merge_changes_bench [rounds] [lite|pg]   (one source alone, e.g. under a profiler)
#include <time.h>

#include <cstring>
#include <map>

#include "corvalin_pdb.h"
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
using corvalin::exchange::OdbcConverter;

constexpr int kRecords = 64999;

// The work's elapsed seconds, and the CPU seconds of the process meanwhile into `cpu`.
double TimedWork(const std::function<void()>& work, std::vector<double>& cpu) {
  timespec before{}, after{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  const double elapsed = Seconds(work);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  cpu.push_back(static_cast<double>(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) * 1e-9);
  return elapsed;
}

// 5% of the records changed in the database (a different 5% each round).
bool ChangeDatabase(const std::string& path, int round) {
  CorvalinPDB db(path.c_str());
  db.SetQuiet(1);
  db.SetSqlTextForm(true);
  char message[256] = {};
  if (db.Open(message, sizeof message, 0) != 1) return false;
  const std::string text = "Database round " + std::to_string(round);
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    if (i % 20 != static_cast<uint32_t>(round % 10)) continue;
    auto buffer = LoadRecordBuffer(db, i, nullptr, 0);
    SetFieldFromText(db, 1, text.c_str(), nullptr, buffer.get());
    uint32_t index = i;
    db.PutRecord(&index, buffer.get(), 0, 1);
  }
  return db.Save() == 1;
}

// Another 5% changed in the table.
bool ChangeTable(const std::string& source, const std::string& table, int round) {
  return Execute(source, {"update \"" + table + "\" set \"City\" = 'Table round " + std::to_string(round) +
                              "' where \"Qty\" % 20 = " + std::to_string(10 + round % 10)});
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  OdbcBenchSources sources("corvalin_merge_changes_bench_");
  corvalin::exchange::ExchangeHost host(corvalin::LocaleFormats{});
  if (!StartMergeSources(sources, host)) return 1;
  const fs::path& folder = sources.folder;

  std::vector<const char*> names = {"lite", "pg"};
  if (argc > 2) names = {std::strcmp(argv[2], "pg") == 0 ? "pg" : "lite"};
  std::map<std::string, std::string> paths;
  OdbcConverter converter;
  for (const char* source : names) {
    const std::string path = (folder / (std::string(source) + ".pdb")).string();
    paths[source] = path;
    Execute(source, {"drop table if exists \"Merged\"", "drop table if exists \"Exported\""});
    if (!MakeDatabase(path, kRecords)) return 1;
    // The first merge makes the table with its row headers.
    if (converter.MergeAllColumns("m", path, source, "Merged", false, "") != 0) {
      std::fprintf(stderr, "first merge %s: %s\n", source, converter.LastError().c_str());
      return 1;
    }
  }
  std::map<std::string, std::vector<double>> times;
  for (int round = 0; round < rounds; ++round) {
    for (const char* source : names) {
      const std::string& path = paths[source];
      if (!ChangeDatabase(path, round) || !ChangeTable(source, "Merged", round)) return 1;
      int result = -1;
      times[std::string("merge ") + source].push_back(
          TimedWork([&] { result = converter.MergeAllColumns("m", path, source, "Merged", false, ""); },
                    times[std::string("merge cpu ") + source]));
      if (result != 0) std::fprintf(stderr, "merge %s: %d %s\n", source, result, converter.LastError().c_str());
      times[std::string("export ") + source].push_back(
          TimedWork([&] { result = converter.ExportAllColumns(path, source, "Exported", 0, false); },
                    times[std::string("export cpu ") + source]));
      if (result != 0) std::fprintf(stderr, "export %s: %d %s\n", source, result, converter.LastError().c_str());
    }
  }
  std::printf("\n%d records, 10%% changed, %d rounds, medians (s):\n", kRecords, rounds);
  std::printf("%-8s %10s %10s %14s %10s %10s\n", "source", "merge", "export", "merge/export", "merge cpu",
              "export cpu");
  for (const char* source : names) {
    const double merge = Median(times[std::string("merge ") + source]);
    const double exported = Median(times[std::string("export ") + source]);
    std::printf("%-8s %10.2f %10.2f %14.2f %10.3f %10.3f\n", source, merge, exported, merge / exported,
                Median(times[std::string("merge cpu ") + source]), Median(times[std::string("export cpu ") + source]));
  }
  std::printf("aim: merge/export within 1.5\n");
  return 0;
}
