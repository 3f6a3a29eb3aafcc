// The data exchange tool's two-way merge of a database of 64,999 records with its table after 10% of the
// records changed (5% in the database, 5% in the table by another program), beside an export of the
// same database into a table (the table made anew), on SQLite and on PostgreSQL. Each round changes both
// sides, merges, and exports; the steps and the sources are interleaved, the output gives the medians
// and the ratio merge / export (aim: within 1.5), and the medians of the CPU time this process spent on
// each (steadier than the elapsed time on a busy machine; SQLite works in the process, a PostgreSQL
// server's work is not in it).
//
//   build/bench/odbc_merge_changes_bench [rounds] [lite|pg]   (one source alone, e.g. under a profiler)
//
// With "processes" it times whole quiet runs of cvxodbc instead, on SQLite: the merge after 10% changed
// beside the export of the same database, for the narrow database above and a wide one (20 fields, a
// Note of 500 characters), interleaved; medians of the elapsed time, the CPU time (user and system, from
// wait4), the peak resident memory, the minor page faults and the host's load during the run.
//
//   build/bench/odbc_merge_changes_bench [rounds] processes [records]
//
// CORVALIN_BENCH_TOOL, when set, names a program the merges and exports of the rounds run under (a heap
// profiler, say "heaptrack"), to see what a run's peak is made of; the figures then are that program's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstring>
#include <fstream>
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
  if (!db.Open(0).ok) return false;
  const std::string text = "Database round " + std::to_string(round);
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    if (i % 20 != static_cast<uint32_t>(round % 10)) continue;
    auto buffer = LoadRecordBuffer(db, i, nullptr, 0);
    SetFieldFromText(db, 1, text.c_str(), nullptr, buffer.get());
    uint32_t index = i;
    PutRecordKeepingValues(db, &index, buffer.get(), 0, 1);
  }
  return db.Save().ok;
}

// Another 5% changed in the table.
bool ChangeTable(const std::string& source, const std::string& table, int round) {
  return Execute(source, {"update \"" + table + "\" set \"City\" = 'Table round " + std::to_string(round) +
                              "' where \"Qty\" % 20 = " + std::to_string(10 + round % 10)});
}

// The wide database: 20 fields, one of them a Note of 500 characters.
bool MakeWideDatabase(const std::string& path, int n) {
  CorvalinPDB db;
  db.SetQuiet(1);
  db.SetSqlTextForm(true);
  struct Field {
    int type, length;
    std::string name;
  };
  std::vector<Field> fields = {{corvalin::kFieldText, 30, "Name"}, {corvalin::kFieldText, 40, "City"},
                               {corvalin::kFieldInteger, 0, "Qty"}, {corvalin::kFieldFloat, 2, "Price"},
                               {corvalin::kFieldDate, 0, "Day"},   {corvalin::kFieldNote, 4000, "Note"}};
  for (int k = 0; k < 8; ++k) fields.push_back({corvalin::kFieldText, 20, "Text" + std::to_string(k)});
  for (int k = 0; k < 4; ++k) fields.push_back({corvalin::kFieldInteger, 0, "Count" + std::to_string(k)});
  for (int k = 0; k < 2; ++k) fields.push_back({corvalin::kFieldFloat, 2, "Amount" + std::to_string(k)});
  for (int j = 0; j < corvalin::kFieldCount; ++j) db.Layout().SetFieldType(j, corvalin::kFieldNotUsed);
  for (size_t j = 0; j < fields.size(); ++j) {
    db.Layout().SetFieldType(static_cast<int>(j), fields[j].type);
    db.Layout().SetFieldLength(static_cast<int>(j), fields[j].length);
    EditLayout(db, [&](auto& layout) {
      std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", fields[j].name.c_str());
    });
  }
  for (int k = 1; k <= n; ++k) {
    corvalin::RowTexts row = RecordRow(k);
    for (size_t j = 6; j < fields.size(); ++j) row.Allocate(static_cast<int>(j), 64);
    row.Allocate(5, 600);  // the narrow database's row takes a shorter Note
    std::string note = "Note of record " + std::to_string(k) + ": ";
    while (note.size() < 500) note += "the quick brown fox jumps over the lazy dog ";
    note.resize(500);
    row.SetText(5, note.c_str());
    for (int t = 0; t < 8; ++t) row.SetText(6 + t, ("T" + std::to_string(t) + " " + std::to_string(k % 997)).c_str());
    for (int c = 0; c < 4; ++c) row.SetText(14 + c, std::to_string(k * (c + 1)).c_str());
    for (int a = 0; a < 2; ++a) row.SetText(18 + a, (std::to_string(k % 1000) + ".5").c_str());
    if (AddRowFromTexts(db, row) != 1) return false;
  }
  db.SetFilePath(path.c_str());
  return db.Save().ok;
}

// One whole process: elapsed and CPU seconds, peak resident megabytes, minor page faults, and the host's
// one-minute load average after it.
struct ProcessRun {
  double wall = 0, cpu = 0, peakMb = 0, minorFaults = 0, load = 0;
  int status = -1;
};

double LoadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

ProcessRun RunProcess(const std::vector<std::string>& prefix, const std::vector<std::string>& rest = {}) {
  std::vector<std::string> args = prefix;
  args.insert(args.end(), rest.begin(), rest.end());
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The reports go to the error file; the run's own lines would only interleave with the table.
    if (FILE* quiet = std::freopen("/dev/null", "w", stderr)) (void)quiet;
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  rusage usage{};
  int status = 0;
  if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
    run.peakMb = usage.ru_maxrss / 1024.0;
    run.minorFaults = static_cast<double>(usage.ru_minflt);
    run.load = LoadAverage();
  }
  return run;
}

// Whole quiet runs of cvxodbc on SQLite: merge and export, narrow and wide, interleaved.
int ProcessRuns(OdbcBenchSources& sources, int rounds, int records) {
#ifdef CORVALIN_CVXODBC
  const std::string program = CORVALIN_CVXODBC;
#else
  const std::string program;
  std::fprintf(stderr, "this build has no cvxodbc\n");
  return 1;
#endif
  const std::string errors = (sources.folder / "errors.txt").string();
  struct Case {
    const char* name;
    bool wide;
    std::string path;
  };
  std::vector<Case> cases = {{"narrow", false, {}}, {"wide", true, {}}};
  for (Case& c : cases) {
    c.path = (sources.folder / (std::string(c.name) + ".pdb")).string();
    const std::string merged = std::string("M_") + c.name;
    Execute("lite", {"drop table if exists \"" + merged + "\""});
    if (!(c.wide ? MakeWideDatabase(c.path, records) : MakeDatabase(c.path, records))) return 1;
  }
  const char* tool = std::getenv("CORVALIN_BENCH_TOOL");
  auto programUnder = [&](bool underTool) {
    std::vector<std::string> prefix;
    if (underTool && tool && *tool) prefix.push_back(tool);
    prefix.push_back(program);
    return prefix;
  };
  auto merge = [&](const Case& c, bool underTool = false) {
    return RunProcess(programUnder(underTool), {"mergeodbc", "pdbfile:{" + c.path + "}", "odbcsource:{lite}",
                       std::string("table:{M_") + c.name + "}", "exportcolumns:{all}", "autorun:{true}",
                       "errorfile:{" + errors + "}"});
  };
  auto exportRun = [&](const Case& c) {
    return RunProcess(programUnder(true), {"pdbtoodbc", "pdbfile:{" + c.path + "}", "odbcsource:{lite}",
                       std::string("table:{E_") + c.name + "}", "exportcolumns:{all}", "deletetable:{deletetable}",
                       "autorun:{true}", "errorfile:{" + errors + "}"});
  };
  // The first merge makes the table with its row headers.
  for (const Case& c : cases)
    if (const ProcessRun first = merge(c); first.status != 0) {
      std::fprintf(stderr, "first merge %s: exit %d\n", c.name, first.status);
      return 1;
    }
  std::map<std::string, std::vector<ProcessRun>> runs;
  for (int round = 0; round < rounds; ++round)
    for (const Case& c : cases) {
      if (!ChangeDatabase(c.path, round) ||
          !Execute("lite", {std::string("update \"M_") + c.name + "\" set \"City\" = 'Table round " +
                                std::to_string(round) + "' where \"Qty\" % 20 = " + std::to_string(10 + round % 10)}))
        return 1;
      // Merge and export take turns at going first.
      for (int k = 0; k < 2; ++k) {
        const bool mergeNow = (k == 0) == (round % 2 == 0);
        const ProcessRun run = mergeNow ? merge(c, true) : exportRun(c);
        if (run.status != 0) std::fprintf(stderr, "%s %s: exit %d\n", mergeNow ? "merge" : "export", c.name, run.status);
        runs[std::string(mergeNow ? "merge " : "export ") + c.name].push_back(run);
      }
    }
  auto median = [&](const std::string& key, double ProcessRun::*member) {
    std::vector<double> values;
    for (const ProcessRun& r : runs[key]) values.push_back(r.*member);
    return Median(values);
  };
  std::printf("\nwhole cvxodbc runs on SQLite, %d records, 10%% changed, %d rounds, medians:\n", records, rounds);
  std::printf("%-7s %-7s %8s %8s %9s %11s %6s\n", "table", "run", "wall s", "cpu s", "peak MB", "minor flt", "load");
  for (const Case& c : cases) {
    for (const char* what : {"merge", "export"}) {
      const std::string key = std::string(what) + " " + c.name;
      std::printf("%-7s %-7s %8.2f %8.2f %9.1f %11.0f %6.1f\n", c.name, what, median(key, &ProcessRun::wall),
                  median(key, &ProcessRun::cpu), median(key, &ProcessRun::peakMb),
                  median(key, &ProcessRun::minorFaults), median(key, &ProcessRun::load));
    }
    std::printf("%-7s merge/export: wall %.2f, cpu %.2f; database %.1f MB\n", c.name,
                median(std::string("merge ") + c.name, &ProcessRun::wall) /
                    median(std::string("export ") + c.name, &ProcessRun::wall),
                median(std::string("merge ") + c.name, &ProcessRun::cpu) /
                    median(std::string("export ") + c.name, &ProcessRun::cpu),
                static_cast<double>(fs::file_size(c.path)) / (1024 * 1024));
  }
  std::printf("aim: merge/export within 1.5 on either table; merge's peak within the export's plus the database\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (argc > 2 && std::strcmp(argv[2], "processes") == 0) {
    OdbcBenchSources sources("corvalin_merge_changes_bench_");
    corvalin::exchange::ExchangeHost host(corvalin::LocaleFormats{});
    if (!StartMergeSources(sources, host)) return 1;
    return ProcessRuns(sources, rounds, argc > 3 ? std::max(1, std::atoi(argv[3])) : kRecords);
  }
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
