// The waits a user sees, each beside the tool the user would use instead for the same work, over the
// mixed data set of 64,999 records (bench_datasets.h):
// - CSV export: the command line's conversion (CorvalinDesktop CONVERT:TOCSV ... FIELDNAMES PLACEQUOTES)
//   beside the sqlite3 shell writing the same table with `.output`, its query formatting the values as the
//   conversion does, so both write the same bytes (counter same_output = 1);
// - the conversion's start: the CSV export of a one-record database beside the sqlite3 shell writing its
//   one-row table;
// - CSV import: the command line's conversion of that CSV file into a new database (CONVERT:TOPDB ...
//   FIELDNAMES) beside the sqlite3 shell's `.import --csv` of the same file into a new database file;
// - XLSX export: ExportXlsx of the open database beside libxlsxwriter writing the same cells (texts and
//   numbers made beforehand, the same number formats, constant-memory mode as ours);
// - XLSX export as whole programs: the command line's conversion (CONVERT:TOXLS) beside xlsx_peer_export,
//   which writes the same cells from the SQLite table with libxlsxwriter;
// - HTML export: the command line's conversion (CONVERT:TOHTML) beside the sqlite3 shell's `.mode html` of
//   the same rows, its query formatting the values as the conversion does (the pages' markup differs:
//   ours_mb, peer_mb); ours forces its file onto the disk before it takes its name, the shell does not;
// - search: Find over every field and over one Text field of the open database, for a text no record
//   holds (the whole table walked), beside SQLite's LIKE over the same columns (every page in its cache).
// Each benchmark runs both sides in turns (the order swapped every round), and reports the medians of
// wall time and of CPU time (the process's own, or the child's from wait4) of both sides and their
// ratios, ours / peer (x_wall, x_cpu): CPU time counts a loaded machine less than wall time does; and the
// medians of the page faults each side took (ours_minflt, peer_minflt, ours_majflt, peer_majflt: the
// child's from wait4, or this process's for the work in it). The conversions as whole programs also run
// the way they ran before they needed no window (in the main window, CORVALIN_CONVERSION_WINDOWS) in the
// same rotation: windows_ms, windows_cpu_ms, windows_minflt and their ratios to the peer; and how many
// shared libraries each side loads (one run more with the dynamic loader's account, LD_DEBUG=files):
// ours_libraries, windows_libraries, peer_libraries.
// The conversions run as typed at a terminal: the program's environment as the benchmark has it, without
// a platform chosen for it; argument 0 runs them with no display named, 1 with CORVALIN_BENCH_DISPLAY as
// DISPLAY (a terminal in an X session; start an Xvfb for it, e.g. `Xvfb :55 &` and
// CORVALIN_BENCH_DISPLAY=:55), skipped when that is not set. Each benchmark reports the load average
// over its run (load_1m, at its start and end: load_start, load_end).
// Rounds: --benchmark_min_time is not used; CORVALIN_BENCH_ROUNDS sets them (default 9).
// CORVALIN_BENCH_PROGRAM runs the conversions with another build of the desktop program (an earlier one,
// to compare).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_datasets.h"
#include "bench_timing.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "display_text.h"
#include "export_writers.h"
#include "layout_fixtures.h"
#include "search.h"

using namespace corvalin;
using namespace corvalin_bench;

namespace {

constexpr int kRecords = 64999;

struct Sample {
  double wall = 0;
  double cpu = 0;
  double minorFaults = 0;  // page faults served without reading the disk
  double majorFaults = 0;  // page faults that read the disk
};


double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Work done in this process.
template <typename Body>
Sample InProcess(Body body) {
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const double cpu = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  body();
  Sample s;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.cpu = ProcessCpuSeconds() - cpu;
  getrusage(RUSAGE_SELF, &after);
  s.minorFaults = static_cast<double>(after.ru_minflt - before.ru_minflt);
  s.majorFaults = static_cast<double>(after.ru_majflt - before.ru_majflt);
  return s;
}

// The sides' samples of one benchmark.
struct Pair {
  std::vector<double> oursWall, oursCpu, peerWall, peerCpu, oursMinor, peerMinor, oursMajor, peerMajor;
  void Add(const Sample& ours, const Sample& peer) {
    oursWall.push_back(ours.wall);
    oursCpu.push_back(ours.cpu);
    peerWall.push_back(peer.wall);
    peerCpu.push_back(peer.cpu);
    oursMinor.push_back(ours.minorFaults);
    peerMinor.push_back(peer.minorFaults);
    oursMajor.push_back(ours.majorFaults);
    peerMajor.push_back(peer.majorFaults);
  }
  void Report(benchmark::State& state) const {
    ReportSides(state, "ours", oursWall, oursCpu, "peer", peerWall, peerCpu);
    state.counters["ours_minflt"] = Median(oursMinor);
    state.counters["peer_minflt"] = Median(peerMinor);
    state.counters["ours_majflt"] = Median(oursMajor);
    state.counters["peer_majflt"] = Median(peerMajor);
  }
};

// Runs both sides once per iteration, in turns, and reports the pair. With `windows`, the conversion run
// the earlier way too (in the main window, CORVALIN_CONVERSION_WINDOWS) takes its turn in the rotation:
// windows_ms, windows_cpu_ms, windows_minflt and its ratios to the peer (x_windows_wall, x_windows_cpu).
template <typename Ours, typename Peer>
void Interleave(benchmark::State& state, Ours ours, Peer peer, std::function<Sample()> windows = nullptr) {
  Pair pair;
  std::vector<double> windowsWall, windowsCpu, windowsMinor;
  int turn = 0;
  for (auto _ : state) {
    Sample o, p, w;
    const int sides = windows ? 3 : 2;
    for (int k = 0; k < sides; ++k) {
      switch ((turn + k) % sides) {
        case 0: o = ours(); break;
        case 1: p = peer(); break;
        default: w = windows(); break;
      }
    }
    ++turn;
    pair.Add(o, p);
    if (windows) {
      windowsWall.push_back(w.wall);
      windowsCpu.push_back(w.cpu);
      windowsMinor.push_back(w.minorFaults);
    }
    state.SetIterationTime(o.wall);
  }
  pair.Report(state);
  if (!windows) return;
  state.counters["windows_ms"] = Median(windowsWall) * 1e3;
  state.counters["windows_cpu_ms"] = Median(windowsCpu) * 1e3;
  state.counters["windows_minflt"] = Median(windowsMinor);
  if (Median(pair.peerWall) > 0) state.counters["x_windows_wall"] = Median(windowsWall) / Median(pair.peerWall);
  if (Median(pair.peerCpu) > 0) state.counters["x_windows_cpu"] = Median(windowsCpu) / Median(pair.peerCpu);
}

int Rounds() {
  const char* rounds = std::getenv("CORVALIN_BENCH_ROUNDS");
  const int n = rounds ? std::atoi(rounds) : 0;
  return n > 0 ? n : 9;
}

// ---- Programs run as children ----

// The settings folder, registry store and runtime folder the desktop program runs with.
struct ProgramHome {
  std::string folder, registry;
  ProgramHome() {
    folder = Datasets::Get().Scratch("home");
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    registry = folder + "/registry";
  }
};

const ProgramHome& Home() {
  static const ProgramHome home;
  return home;
}

// The display the conversions of this benchmark run with: none, or the benchmark's X server.
const char* g_display = nullptr;

// Sets the display of a benchmark by its argument (0 none, 1 CORVALIN_BENCH_DISPLAY); false, after
// skipping the benchmark, when it asks for a display and none is given.
bool ChooseDisplay(benchmark::State& state) {
  g_display = nullptr;
  if (state.range(0) == 0) return true;
  const char* display = std::getenv("CORVALIN_BENCH_DISPLAY");
  if (!display || !*display) {
    state.SkipWithError("CORVALIN_BENCH_DISPLAY names no X server (start an Xvfb)");
    return false;
  }
  g_display = display;
  return true;
}

// The load average of the last minute.
double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Runs a program with its arguments, its output thrown away; the child's own wall and CPU time, or a
// negative wall time when it did not end with 0. The desktop program runs as typed: no platform chosen
// for it, the display of the benchmark (g_display) or none.
// With `loaderAccount` the dynamic loader writes its account of the libraries it loads to
// "<loaderAccount>.<pid>" (LD_DEBUG=files).
Sample RunChild(const std::vector<std::string>& arguments, bool windows = false, const char* loaderAccount = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("WAYLAND_DISPLAY");
    if (g_display)
      setenv("DISPLAY", g_display, 1);
    else
      unsetenv("DISPLAY");
    setenv("CORVALIN_REGISTRY", Home().registry.c_str(), 1);
    setenv("CORVALIN_SETTINGS_DIR", Home().folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Home().folder.c_str(), 1);
    if (windows) setenv("CORVALIN_CONVERSION_WINDOWS", "1", 1);
    if (loaderAccount) {
      setenv("LD_DEBUG", "files", 1);
      setenv("LD_DEBUG_OUTPUT", loaderAccount, 1);
    }
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Sample s;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  s.minorFaults = static_cast<double>(usage.ru_minflt);
  s.majorFaults = static_cast<double>(usage.ru_majflt);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) s.wall = -1;
  return s;
}

// The number of shared libraries a run of the program loads (itself not counted), or -1: the dynamic
// loader's account of one run more, outside the timed ones.
double LibrariesLoaded(const std::vector<std::string>& arguments, bool windows = false) {
  const std::string folder = Datasets::Get().Scratch("loader");
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder);
  if (RunChild(arguments, windows, (folder + "/account").c_str()).wall < 0) return -1;
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find("file=");
      if (at == std::string::npos) continue;
      const std::string path = line.substr(at + 5, line.find_first_of(" \t", at + 5) - at - 5);
      files.insert(path.substr(path.rfind('/') + 1));
    }
  }
  return static_cast<double>(files.size());
}

// The desktop program the conversions run.
std::string Desktop() {
  const char* other = std::getenv("CORVALIN_BENCH_PROGRAM");
  return other && *other ? other : CORVALIN_DESKTOP_PROGRAM;
}

// The sqlite3 shell's query that writes the CSV file the conversion writes, byte for byte: the field names
// as the header, every value in double quotes (inner quotes doubled), the Float with two decimals, the day
// number (days since 1904) and the minutes of the day in the database's date and time formats (mm/dd/yyyy,
// hh:mm am/pm), an empty text for a missing note, lines ended by CR LF.
const char* const kSqliteCsvQuery =
    "SELECT '\"' || replace(name, '\"', '\"\"') || '\"' AS Field1,"
    " '\"' || replace(city, '\"', '\"\"') || '\"' AS Field2,"
    " '\"' || replace(comment, '\"', '\"\"') || '\"' AS Field3,"
    " '\"' || amount || '\"' AS Field4,"
    " printf('\"%.2f\"', price) AS Field5,"
    " strftime('\"%m/%d/%Y\"', '1904-01-01', day || ' days') AS Field6,"
    " printf('\"%02d:%02d %s\"', (minutes / 60 + 11) % 12 + 1, minutes % 60,"
    "        CASE WHEN minutes < 720 THEN 'am' ELSE 'pm' END) AS Field7,"
    " '\"' || status || '\"' AS Field8,"
    " '\"' || done || '\"' AS Field9,"
    " '\"' || replace(coalesce(note, ''), '\"', '\"\"') || '\"' AS Field10"
    " FROM records ORDER BY id";

// True when both files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
  std::FILE* x = std::fopen(a.c_str(), "rb");
  std::FILE* y = std::fopen(b.c_str(), "rb");
  bool same = x && y;
  std::vector<char> p(1 << 16), q(1 << 16);
  while (same) {
    const size_t n = std::fread(p.data(), 1, p.size(), x), m = std::fread(q.data(), 1, q.size(), y);
    same = n == m && std::equal(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), q.begin());
    if (n == 0) break;
  }
  if (x) std::fclose(x);
  if (y) std::fclose(y);
  return same;
}

// The command line's CSV export of `pdb` to `out` (FIELDNAMES PLACEQUOTES), in the main window with
// `windows`.
Sample ConvertToCsv(benchmark::State& state, const std::string& pdb, const std::string& out, bool windows) {
  std::remove(out.c_str());
  Sample s = RunChild({Desktop(), "CONVERT:TOCSV", "INFILE:{" + pdb + "}", "OUTFILE:{" + out + "}", "FIELDNAMES",
                       "PLACEQUOTES"},
                      windows);
  if (s.wall < 0) state.SkipWithError("the CSV conversion failed");
  return s;
}

// The libraries a conversion (`ours`, also the way it runs in the main window) and its peer load:
// ours_libraries, windows_libraries, peer_libraries.
void CountLibraries(benchmark::State& state, const std::vector<std::string>& ours, const std::vector<std::string>& peer) {
  state.counters["ours_libraries"] = LibrariesLoaded(ours);
  state.counters["windows_libraries"] = LibrariesLoaded(ours, true);
  state.counters["peer_libraries"] = LibrariesLoaded(peer);
}

// The start of a conversion: the CSV export of a one-record database beside the sqlite3 shell writing
// its one-row table, and the same conversion in the main window, as BM_CsvExportVsSqliteShell runs them.
void BM_CsvExportStartVsSqliteShell(benchmark::State& state) {
  if (!ChooseDisplay(state)) return;
  const double loadStart = LoadAverage();
  const std::string pdb = Datasets::Get().MixedDatabase(1);
  const std::string sql = Datasets::Get().MixedSqlite(1);
  const std::string ours = Datasets::Get().Scratch("start.csv"), peer = Datasets::Get().Scratch("start_peer.csv");
  const std::vector<std::string> peerRun = {"sqlite3", sql, ".headers on", ".mode list",
                                            ".separator , \"\\r\\n\"", ".output " + peer, kSqliteCsvQuery};
  Interleave(
      state, [&] { return ConvertToCsv(state, pdb, ours, false); },
      [&] {
        std::remove(peer.c_str());
        Sample s = RunChild(peerRun);
        if (s.wall < 0) state.SkipWithError("sqlite3 failed");
        return s;
      },
      [&] { return ConvertToCsv(state, pdb, ours, true); });
  state.counters["same_output"] = SameBytes(ours, peer) ? 1 : 0;
  CountLibraries(state, {Desktop(), "CONVERT:TOCSV", "INFILE:{" + pdb + "}", "OUTFILE:{" + ours + "}", "FIELDNAMES",
                         "PLACEQUOTES", "OVERWRITE"},
                 peerRun);
  state.counters["load_start"] = loadStart;
  state.counters["load_end"] = LoadAverage();
}

void BM_CsvExportVsSqliteShell(benchmark::State& state) {
  if (!ChooseDisplay(state)) return;
  const double loadStart = LoadAverage();
  const std::string pdb = Datasets::Get().MixedDatabase(kRecords);
  const std::string sql = Datasets::Get().MixedSqlite(kRecords);
  const std::string ours = Datasets::Get().Scratch("ours.csv"), peer = Datasets::Get().Scratch("peer.csv");
  const std::string windowed = Datasets::Get().Scratch("windows.csv");
  Interleave(
      state, [&] { return ConvertToCsv(state, pdb, ours, false); },
      [&] {
        std::remove(peer.c_str());
        Sample s = RunChild({"sqlite3", sql, ".headers on", ".mode list", ".separator , \"\\r\\n\"",
                             ".output " + peer, kSqliteCsvQuery});
        if (s.wall < 0) state.SkipWithError("sqlite3 failed");
        return s;
      },
      [&] { return ConvertToCsv(state, pdb, windowed, true); });
  std::error_code error;
  state.counters["ours_mb"] = static_cast<double>(std::filesystem::file_size(ours, error)) / 1e6;
  state.counters["peer_mb"] = static_cast<double>(std::filesystem::file_size(peer, error)) / 1e6;
  // Both sides (and the run in the main window) wrote the same file: 1, else 0 (the comparison is then
  // not fair).
  state.counters["same_output"] = SameBytes(ours, peer) && SameBytes(ours, windowed) ? 1 : 0;
  CountLibraries(state, {Desktop(), "CONVERT:TOCSV", "INFILE:{" + pdb + "}", "OUTFILE:{" + ours + "}", "FIELDNAMES",
                         "PLACEQUOTES", "OVERWRITE"},
                 {"sqlite3", sql, ".headers on", ".mode list", ".separator , \"\\r\\n\"", ".output " + peer,
                  kSqliteCsvQuery});
  state.counters["load_start"] = loadStart;
  state.counters["load_end"] = LoadAverage();
}

// The sqlite3 shell's query for the HTML page: the values as the conversion writes them (the Float with
// two decimals, the day number and the minutes of the day in the database's formats, an empty text for a
// missing note).
const char* const kSqliteHtmlQuery =
    "SELECT name AS Field1, city AS Field2, comment AS Field3, amount AS Field4,"
    " printf('%.2f', price) AS Field5,"
    " strftime('%m/%d/%Y', '1904-01-01', day || ' days') AS Field6,"
    " printf('%02d:%02d %s', (minutes / 60 + 11) % 12 + 1, minutes % 60,"
    "        CASE WHEN minutes < 720 THEN 'am' ELSE 'pm' END) AS Field7,"
    " status AS Field8, done AS Field9, coalesce(note, '') AS Field10"
    " FROM records ORDER BY id";

void BM_HtmlExportVsSqliteShell(benchmark::State& state) {
  if (!ChooseDisplay(state)) return;
  const double loadStart = LoadAverage();
  const std::string pdb = Datasets::Get().MixedDatabase(kRecords);
  const std::string sql = Datasets::Get().MixedSqlite(kRecords);
  const std::string ours = Datasets::Get().Scratch("ours.html"), peer = Datasets::Get().Scratch("peer.html");
  Interleave(
      state,
      [&] {
        std::remove(ours.c_str());
        Sample s = RunChild({Desktop(), "CONVERT:TOHTML", "INFILE:{" + pdb + "}", "OUTFILE:{" + ours + "}"});
        if (s.wall < 0) state.SkipWithError("the HTML conversion failed");
        return s;
      },
      [&] {
        std::remove(peer.c_str());
        Sample s = RunChild({"sqlite3", sql, ".headers on", ".mode html", ".output " + peer, kSqliteHtmlQuery});
        if (s.wall < 0) state.SkipWithError("sqlite3 failed");
        return s;
      });
  std::error_code error;
  state.counters["ours_mb"] = static_cast<double>(std::filesystem::file_size(ours, error)) / 1e6;
  state.counters["peer_mb"] = static_cast<double>(std::filesystem::file_size(peer, error)) / 1e6;
  state.counters["load_start"] = loadStart;
  state.counters["load_end"] = LoadAverage();
}

void BM_CsvImportVsSqliteShell(benchmark::State& state) {
  if (!ChooseDisplay(state)) return;
  const double loadStart = LoadAverage();
  const std::string pdb = Datasets::Get().MixedDatabase(kRecords);
  const std::string csv = Datasets::Get().Scratch("import.csv");
  // Made anew: a file left by an earlier run would be a question (overwrite?) asked on the display.
  std::remove(csv.c_str());
  if (RunChild({Desktop(), "CONVERT:TOCSV", "INFILE:{" + pdb + "}", "OUTFILE:{" + csv + "}",
                "FIELDNAMES", "PLACEQUOTES"})
          .wall < 0) {
    state.SkipWithError("the CSV file could not be made");
    return;
  }
  const std::string ours = Datasets::Get().Scratch("imported.pdb");
  const std::string peer = Datasets::Get().Scratch("imported.sqlite");
  const std::string windowed = Datasets::Get().Scratch("imported_windows.pdb");
  auto convert = [&](const std::string& out, bool windows) {
    std::remove(out.c_str());
    Sample s = RunChild({Desktop(), "CONVERT:TOPDB", "INFILE:{" + csv + "}", "OUTFILE:{" + out + "}", "FIELDNAMES"},
                        windows);
    if (s.wall < 0) state.SkipWithError("the CSV import failed");
    return s;
  };
  Interleave(
      state, [&] { return convert(ours, false); },
      [&] {
        std::remove(peer.c_str());
        Sample s = RunChild({"sqlite3", peer, ".import --csv " + csv + " records"});
        if (s.wall < 0) state.SkipWithError("sqlite3 failed");
        return s;
      },
      [&] { return convert(windowed, true); });
  std::error_code error;
  state.counters["ours_mb"] = static_cast<double>(std::filesystem::file_size(ours, error)) / 1e6;
  state.counters["windows_mb"] = static_cast<double>(std::filesystem::file_size(windowed, error)) / 1e6;
  CountLibraries(state, {Desktop(), "CONVERT:TOPDB", "INFILE:{" + csv + "}", "OUTFILE:{" + ours + "}", "FIELDNAMES",
                         "OVERWRITE"},
                 {"sqlite3", peer + ".libraries", ".import --csv " + csv + " records"});
  state.counters["load_start"] = loadStart;
  state.counters["load_end"] = LoadAverage();
}

// ---- In this process ----

std::unique_ptr<CorvalinPDB> OpenMixed() {
  auto db = std::make_unique<CorvalinPDB>();
  db->SetQuiet(1);
  db->SetFilePath(Datasets::Get().MixedDatabase(kRecords).c_str());
  if (!db->Open(0)) return nullptr;
  return db;
}

// One cell as the peer writes it: a number with its format, or a UTF-8 text.
struct Cell {
  bool number = false;
  double value = 0;
  int decimals = 0;
  std::string text;
};

// The cells ours writes for the mixed data set: Integer and Float values as numbers (the Float texts
// have two decimals), the others as their display texts; empty values are no cell.
std::vector<std::vector<Cell>> CellsOf(const CorvalinPDB& db) {
  std::vector<std::vector<Cell>> rows(db.GetRecordCount());
  char value[2001];
  for (uint32_t k = 0; k < db.GetRecordCount(); ++k) {
    for (int j = 0; j < kMixedFieldCount; ++j) {
      GetFieldTextEx(db, k, j, value, sizeof value, 0, 0);
      Cell cell;
      if (value[0] && (j == kMixedAmount || j == kMixedPrice)) {
        cell.number = true;
        cell.value = std::strtod(value, nullptr);
        cell.decimals = j == kMixedPrice ? 2 : 0;
      } else {
        cell.text = Cp1252ToUtf8(value);
      }
      rows[k].push_back(std::move(cell));
    }
  }
  return rows;
}

bool WriteCellsWithLibxlsxwriter(const std::string& path, const std::vector<std::string>& names,
                                 const std::vector<std::vector<Cell>>& rows) {
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  if (!workbook) return false;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Mixed");
  lxw_format* whole = workbook_add_format(workbook);
  format_set_num_format(whole, "0");
  lxw_format* cents = workbook_add_format(workbook);
  format_set_num_format(cents, "0.00");
  for (size_t c = 0; c < names.size(); ++c)
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), names[c].c_str(), nullptr);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const Cell& cell = rows[r][c];
      const lxw_row_t row = static_cast<lxw_row_t>(r + 1);
      if (cell.number)
        worksheet_write_number(sheet, row, static_cast<lxw_col_t>(c), cell.value, cell.decimals ? cents : whole);
      else if (!cell.text.empty())
        worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), cell.text.c_str(), nullptr);
    }
  }
  return workbook_close(workbook) == LXW_NO_ERROR;
}

void BM_XlsxExportVsLibxlsxwriter(benchmark::State& state) {
  std::unique_ptr<CorvalinPDB> db = OpenMixed();
  if (!db) {
    state.SkipWithError("data set");
    return;
  }
  const std::vector<std::vector<Cell>> cells = CellsOf(*db);
  std::vector<std::string> names;
  for (int j = 0; j < kMixedFieldCount; ++j) names.push_back(db->GetInfo().fields[j].name);
  const std::string ours = Datasets::Get().Scratch("ours.xlsx"), peer = Datasets::Get().Scratch("peer.xlsx");
  Interleave(
      state,
      [&] {
        std::remove(ours.c_str());
        return InProcess([&] {
          std::string message;
          if (ExportXlsx(ours, *db, 0, &message) != 1) state.SkipWithError(message.c_str());
        });
      },
      [&] {
        std::remove(peer.c_str());
        return InProcess([&] {
          if (!WriteCellsWithLibxlsxwriter(peer, names, cells)) state.SkipWithError("libxlsxwriter failed");
        });
      });
  std::error_code error;
  state.counters["ours_mb"] = static_cast<double>(std::filesystem::file_size(ours, error)) / 1e6;
  state.counters["peer_mb"] = static_cast<double>(std::filesystem::file_size(peer, error)) / 1e6;
}

// The sheet part of a workbook (its cells) as unzip gives it; empty when it cannot be read.
std::string SheetOf(const std::string& workbook) {
  std::string out;
  const std::string command = "unzip -p '" + workbook + "' xl/worksheets/sheet1.xml";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char block[1 << 16];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) out.append(block, n);
  ::pclose(pipe);
  return out;
}

void BM_XlsxProgramVsLibxlsxwriterProgram(benchmark::State& state) {
  if (!ChooseDisplay(state)) return;
  const double loadStart = LoadAverage();
  const std::string pdb = Datasets::Get().MixedDatabase(kRecords);
  const std::string sql = Datasets::Get().MixedSqlite(kRecords);
  const std::string ours = Datasets::Get().Scratch("ours_program.xlsx");
  const std::string peer = Datasets::Get().Scratch("peer_program.xlsx");
  const std::string windowed = Datasets::Get().Scratch("windows_program.xlsx");
  auto convert = [&](const std::string& out, bool windows) {
    std::remove(out.c_str());
    Sample s = RunChild({Desktop(), "CONVERT:TOXLS", "INFILE:{" + pdb + "}", "OUTFILE:{" + out + "}"}, windows);
    if (s.wall < 0) state.SkipWithError("the spreadsheet conversion failed");
    return s;
  };
  Interleave(
      state, [&] { return convert(ours, false); },
      [&] {
        std::remove(peer.c_str());
        Sample s = RunChild({CORVALIN_XLSX_PEER_PROGRAM, sql, peer});
        if (s.wall < 0) state.SkipWithError("xlsx_peer_export failed");
        return s;
      },
      [&] { return convert(windowed, true); });
  std::error_code error;
  state.counters["ours_mb"] = static_cast<double>(std::filesystem::file_size(ours, error)) / 1e6;
  state.counters["peer_mb"] = static_cast<double>(std::filesystem::file_size(peer, error)) / 1e6;
  // Both sides (and the run in the main window) wrote the same sheet, cell for cell: 1, else 0 (the
  // comparison is then not fair).
  const std::string sheet = SheetOf(ours);
  state.counters["same_sheet"] = !sheet.empty() && sheet == SheetOf(peer) && sheet == SheetOf(windowed) ? 1 : 0;
  state.counters["load_start"] = loadStart;
  state.counters["load_end"] = LoadAverage();
}

// A text no record holds, in any field.
constexpr const char* kMissing = "zqxjv";

// An SQLite connection to the data set with a query prepared and every page in its cache.
class SqliteLike {
 public:
  SqliteLike(const std::string& path, const std::string& query) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
    sqlite3_exec(db_, "PRAGMA cache_size=-1000000;", nullptr, nullptr, nullptr);
    if (sqlite3_prepare_v2(db_, query.c_str(), -1, &select_, nullptr) != SQLITE_OK) return;
    ok_ = Run() == -1;
    sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr);
  }
  ~SqliteLike() {
    if (db_) sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }
  bool ok() const { return ok_; }
  // The id of the first matching row, -1 when none.
  int Run() {
    int id = -1;
    if (sqlite3_step(select_) == SQLITE_ROW) id = sqlite3_column_int(select_, 0);
    sqlite3_reset(select_);
    return id;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  bool ok_ = false;
};

// searchField: 255 for every field.
void Search(benchmark::State& state, int searchField, const std::string& where) {
  std::unique_ptr<CorvalinPDB> db = OpenMixed();
  SqliteLike sql(Datasets::Get().MixedSqlite(kRecords), "SELECT id FROM records WHERE " + where + " LIMIT 1");
  if (!db || !sql.ok()) {
    state.SkipWithError("data set");
    return;
  }
  db->Layout().SetSearchField(static_cast<uint8_t>(searchField));
  EditLayout(db, [&](auto& layout) {
    layout.caseSensitive = 0;
    layout.beginsWith = 0;
  });
  Interleave(
      state,
      [&] {
        return InProcess([&] {
          int position = 0, column = 0;
          if (FindText(*db, 0, 0, &position, &column, nullptr, kMissing, StoredSearch(*db)) != -1) state.SkipWithError("found");
        });
      },
      [&] {
        return InProcess([&] {
          if (sql.Run() != -1) state.SkipWithError("found");
        });
      });
}

std::string LikeEvery() {
  std::string where;
  for (const char* column : {"name", "city", "comment", "amount", "price", "day", "minutes", "status", "done", "note"})
    where += std::string(where.empty() ? "" : " OR ") + column + " LIKE '%" + kMissing + "%'";
  return where;
}

void BM_SearchAllFieldsVsSqliteLike(benchmark::State& state) { Search(state, 255, LikeEvery()); }
void BM_SearchOneFieldVsSqliteLike(benchmark::State& state) {
  Search(state, kMixedComment, std::string("comment LIKE '%") + kMissing + "%'");
}

}  // namespace

BENCHMARK(BM_CsvExportStartVsSqliteShell)->Arg(0)->Arg(1)->Iterations(Rounds() * 3)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvExportVsSqliteShell)->Arg(0)->Arg(1)->Iterations(Rounds())->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlExportVsSqliteShell)->Arg(0)->Iterations(Rounds())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvImportVsSqliteShell)->Arg(0)->Arg(1)->Iterations(Rounds())->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XlsxExportVsLibxlsxwriter)->Iterations(Rounds())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XlsxProgramVsLibxlsxwriterProgram)->Arg(0)->Arg(1)->Iterations(Rounds())->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAllFieldsVsSqliteLike)->Iterations(Rounds() * 5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOneFieldVsSqliteLike)->Iterations(Rounds() * 5)->UseManualTime()->Unit(benchmark::kMillisecond);
