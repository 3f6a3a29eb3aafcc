// The data exchange tool's export as a user runs it: whole quiet runs of cvxodbc (pdbtoodbc, a new
// table of 64,999 rows of 12 columns) into SQLite and PostgreSQL, beside the peers doing the same work in
// the same rounds: the sqlite3 shell's `.import` and psql's `\copy from` of a CSV file of the same
// values into a new table (the tool's into a new table too: a new SQLite file, a dropped PostgreSQL
// table, outside the time). Rounds interleave the four runs; the output gives each run's median wall
// time, the ratio of the medians, each run's largest peak resident memory (the child's ru_maxrss) beside
// the database file's and the CSV file's size, and the load average.
//
//   build/bench/exchange_export_process_bench [rounds] [rows] [memo characters]
//
// With a memo length the Memo of each row holds that many characters (2,000: a database of some 130 MB),
// to show the tool's peak memory beside the database's size.
//
// CORVALIN_BENCH_PROGRAM names another build of cvxodbc (an earlier one, to compare): its export to SQLite
// runs in the same rounds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine_context.h"
#include "exchange_host.h"
#include "odbc_bench_support.h"
#include "odbc_converter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ProcessRun {
  int status = -1;
  double wall = 0;
  double peakMb = 0;
};

// Runs argv (no shell) with standard output and error appended to `log`; its wall time and peak memory.
// The peak is the one /usr/bin/time reads of its own child (a child of this process would count this
// process's pages, which it shares until it runs the program, in its peak).
ProcessRun RunProcess(std::vector<std::string> argv, const std::string& log) {
  ProcessRun run;
  const std::string peakFile = log + ".peak";
  argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  if (spawned == 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double kb = 0;
    std::ifstream(peakFile) >> kb;
    run.peakMb = kb / 1024.0;
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef CORVALIN_CVXODBC
  std::fprintf(stderr, "this build has no cvxodbc\n");
  return 1;
#else
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int rows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64999;
  const int memoChars = argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 2000) : 0;
  OdbcBenchSources sources("corvalin_export_process_bench_");
  const bool postgres = sources.Start();
  if (!postgres) std::fprintf(stderr, "no PostgreSQL server: SQLite only\n");
  const fs::path& folder = sources.folder;
  // The rows, made in SQLite and imported into the database the runs export.
  const std::string create =
      "create table \"Bench\" (\"Name\" varchar(30), \"City\" varchar(40), \"Qty\" integer, \"Stock\" integer, "
      "\"Price\" double precision, \"Weight\" double precision, \"Day\" date, \"At\" time, \"Shipped\" timestamp, "
      "\"Memo\" varchar(" + std::to_string(std::max(1000, memoChars)) + "), \"Code\" integer, \"Tag\" varchar(10))";
  const std::string liteRows =
      "insert into \"Bench\" with recursive c(k) as (select 1 union all select k + 1 from c where k < " +
      std::to_string(rows) +
      ") select 'Name ' || k, 'City number ' || (k % 500), k, -k, k * 0.25, k / 8.0, "
      "date('2000-01-01', '+' || (k % 9000) || ' days'), time('00:00:00', '+' || (k % 86400) || ' seconds'), "
      "datetime('2001-01-01 08:00:00', '+' || k || ' minutes'), " +
      (memoChars ? "substr('A long text of row ' || k || ' ' || hex(randomblob(" + std::to_string(memoChars) + ")), 1, " +
                       std::to_string(memoChars) + ")"
                 : std::string("'A long text of row ' || k || ' ' || substr(hex(randomblob(60)), 1, 120)")) +
      ", k % 97, 'tag' || (k % 13) from c";
  if (!Execute("lite", {"drop table if exists \"Bench\"", create, liteRows})) return 1;
  const std::string database = (folder / "bench.pdb").string();
  {
    corvalin::exchange::ExchangeHost host(corvalin::LocaleFormats{});
    corvalin::exchange::StartExchangeEngine(&host);
    corvalin::exchange::OdbcConverter converter;
    if (converter.ImportAllColumns("Bench", database, "lite", "Bench", "", 0) != 0) {
      std::fprintf(stderr, "import: %s\n", converter.LastError().c_str());
      return 1;
    }
    corvalin::SetEngineHost(nullptr);
  }
  // The same values as the export sends them, as a CSV file for the peers.
  const std::string csv = (folder / "bench.csv").string();
  Run("sqlite3 -csv " + sources.liteFile +
      " 'select \"Name\", \"City\", \"Qty\", \"Stock\", \"Price\", \"Weight\", \"Day\" || \" 00:00:00\", "
      "\"1899-12-30 \" || \"At\", \"Shipped\", \"Memo\", \"Code\", \"Tag\" from \"Bench\"' > " + csv);
  const std::string columns =
      "(\"Name\" varchar(30), \"City\" varchar(40), \"Qty\" integer, \"Stock\" integer, \"Price\" float, "
      "\"Weight\" float, \"Day\" timestamp, \"At\" timestamp, \"Shipped\" timestamp, \"Memo\" text, "
      "\"Code\" integer, \"Tag\" varchar(10))";
  const std::string peerDb = (folder / "peer.db").string();
  const std::string log = (folder / "runs.log").string();
  const std::string errors = (folder / "errors.txt").string();
  ::setenv("PGPASSWORD", sources.password.c_str(), 1);

  std::map<std::string, std::vector<double>> times;
  std::map<std::string, double> peaks;
  auto note = [&](const std::string& name, const ProcessRun& run) {
    if (run.status != 0) {
      std::ifstream in(log);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::fprintf(stderr, "%s ended with %d: %s\n", name.c_str(), run.status,
                   text.substr(text.size() > 400 ? text.size() - 400 : 0).c_str());
    }
    times[name].push_back(run.wall);
    peaks[name] = std::max(peaks[name], run.peakMb);
  };
  // The tool writes into a new table of a new file, as the shell does (a data source of its own).
  const std::string toolDb = (folder / "tool.db").string();
  std::ofstream(folder / "odbc.ini", std::ios::app) << "[fresh]\nDriver=SQLite3\nDatabase=" << toolDb << "\n\n";
  for (int round = 0; round < rounds; ++round) {
    fs::remove(toolDb);
    note("cvxodbc export to SQLite",
         RunProcess({CORVALIN_CVXODBC, "pdbtoodbc", "pdbfile:{" + database + "}", "odbcsource:{fresh}", "table:{Out}",
                     "exportcolumns:{all}", "autorun:{true}", "errorfile:{" + errors + "}"},
                    log));
    if (const char* other = std::getenv("CORVALIN_BENCH_PROGRAM"); other && *other) {
      fs::remove(toolDb);
      note("other cvxodbc export to SQLite",
           RunProcess({other, "pdbtoodbc", "pdbfile:{" + database + "}", "odbcsource:{fresh}", "table:{Out}",
                       "exportcolumns:{all}", "autorun:{true}", "errorfile:{" + errors + "}"},
                      log));
    }
    fs::remove(peerDb);
    note("sqlite3 .import",
         RunProcess({"sqlite3", peerDb, "create table \"Out\" " + columns, ".import --csv " + csv + " Out"}, log));
    if (!postgres) continue;
    Execute("pg", {"drop table if exists \"Out\""});
    note("cvxodbc export to PostgreSQL",
         RunProcess({CORVALIN_CVXODBC, "pdbtoodbc", "pdbfile:{" + database + "}", "odbcsource:{pg}", "table:{Out}",
                     "exportcolumns:{all}", "autorun:{true}", "errorfile:{" + errors + "}"},
                    log));
    Execute("pg", {"drop table if exists \"CopyOut\"", "create table \"CopyOut\" " + columns});
    note("psql \\copy from",
         RunProcess({"psql", "-q", "-h", sources.pgFolder, "-U", "corvalin", "-d", "postgres", "-c",
                     "\\copy \"CopyOut\" from " + csv + " csv"},
                    log));
  }
  double load[3] = {};
  ::getloadavg(load, 3);
  std::printf("%d rows, %d interleaved rounds; database file %.1f MiB, CSV file %.1f MiB; load %.2f %.2f %.2f\n",
              rows, rounds, fs::file_size(database) / 1048576.0, fs::file_size(csv) / 1048576.0, load[0], load[1],
              load[2]);
  for (const auto& [name, values] : times)
    std::printf("  %-30s median %7.3f s   peak %6.1f MiB\n", name.c_str(), Median(values), peaks[name]);
  auto ratio = [&](const char* ours, const char* peer) {
    if (times.count(ours) && times.count(peer))
      std::printf("  %s / %s: time %.2fx, peak memory %.2fx\n", ours, peer, Median(times[ours]) / Median(times[peer]),
                  peaks[ours] / std::max(peaks[peer], 0.1));
  };
  ratio("cvxodbc export to SQLite", "sqlite3 .import");
  ratio("other cvxodbc export to SQLite", "sqlite3 .import");
  ratio("cvxodbc export to PostgreSQL", "psql \\copy from");
  return 0;
#endif
}
