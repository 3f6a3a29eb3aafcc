// The database exports of File > Export and the command line over 64,999 records of 20 fields (ten
// texts, five integers, five decimal numbers): the XML file and the spreadsheet workbook (libxlsxwriter in
// constant-memory mode), beside the CSV export of the same database in the same run and regime, as the
// command line's TOCSV calls it (field-name line, physical order, no progress window). Aims: XML within
// 1.5 times the CSV time, the workbook within 4 times. The counter "rss_growth_mb" is how much the
// process's peak resident memory grew during the benchmark (0 when the writer's memory stays flat below
// what the database itself and the benchmarks before it took); "x_csv" is the benchmark's mean process CPU
// time over the CSV export's of the same run, "x_csv_wall" the same for wall time, which also holds the
// waits for the disk (the CSV export is registered first, so it has run by then).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "csv_export.h"
#include "db_info.h"
#include "export_writers.h"
#include "field_values.h"
#include "record_image.h"

using namespace corvalin;

namespace {

constexpr uint32_t kRecords = 64999;
constexpr int kFields = 20;

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class Fixture {
 public:
  Fixture() {
    db_.SetName("Export bench");
    for (int j = 0; j < kFields; ++j) {
      FieldDefinition f = db_.GetInfo().fields[j];
      f.type = j < 10 ? kFieldText : j < 15 ? kFieldInteger : kFieldFloat;
      std::snprintf(f.name, sizeof f.name, "Field %d", j + 1);
      if (f.type == kFieldFloat) f.length = 2;
      db_.Layout().SetFieldDefinition(j, f);
    }
    std::vector<uint8_t> buffer(db_.FullRecordSize());
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (uint32_t k = 0; k < kRecords; ++k) {
      InitRecordBuffer(buffer.data(), db_, static_cast<uint32_t>(buffer.size()));
      for (int j = 0; j < kFields; ++j) {
        std::string text;
        if (j < 10) {
          const int length = 10 + static_cast<int>(next() % 31);
          for (int c = 0; c < length; ++c) text += static_cast<char>('a' + next() % 26);
          if (j == 3) text += " & <more>";
        } else if (j < 15) {
          text = std::to_string(static_cast<int>(next() % 200001) - 100000);
        } else {
          text = std::to_string(next() % 10000) + "." + std::to_string(10 + next() % 90);
        }
        SetFieldFromText(db_, j, text.c_str(), nullptr, buffer.data());
      }
      db_.AddRecordEx(buffer.data(), 0);
    }
    std::string folder = (std::filesystem::temp_directory_path() / "export_bench_XXXXXX").string();
    if (mkdtemp(folder.data())) folder_ = folder;
  }
  ~Fixture() {
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  CorvalinPDB& db() { return db_; }
  std::string Path(const char* name) const { return folder_ + "/" + name; }
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }

 private:
  CorvalinPDB db_;
  std::string folder_;
};

// Mean seconds of one run.
struct Seconds {
  double cpu = 0;
  double wall = 0;
};

// The CSV export's in this run (zero until BM_ExportCsv has run).
Seconds g_csv;

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs `body` once per iteration; the mean times of one run.
template <typename Body>
Seconds TimeEach(benchmark::State& state, Body body) {
  Seconds total;
  for (auto _ : state) {
    const double cpu = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    body();
    total.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total.cpu += ProcessCpuSeconds() - cpu;
  }
  const double n = state.iterations() ? static_cast<double>(state.iterations()) : 1;
  return Seconds{total.cpu / n, total.wall / n};
}

void Report(benchmark::State& state, long rssBefore, Seconds seconds, const std::string& file) {
  state.counters["rss_growth_mb"] = static_cast<double>(PeakRssKb() - rssBefore) / 1024.0;
  state.counters["records"] = kRecords;
  std::error_code error;
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(file, error)) / 1e6;
  if (g_csv.cpu > 0) state.counters["x_csv"] = seconds.cpu / g_csv.cpu;
  if (g_csv.wall > 0) state.counters["x_csv_wall"] = seconds.wall / g_csv.wall;
}

void BM_ExportCsv(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  const long before = PeakRssKb();
  const std::string out = f.Path("out.csv");
  g_csv = TimeEach(state, [&] {
    const CsvExportOptions options{.fieldNames = true, .physicalOrder = true, .quiet = true};
    if (ExportCsv(f.db(), out.c_str(), options) != 1) state.SkipWithError("CSV not written");
  });
  Report(state, before, g_csv, out);
}

void BM_ExportXml(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  const long before = PeakRssKb();
  const std::string out = f.Path("out.xml");
  const Seconds seconds = TimeEach(state, [&] {
    if (ExportXml(out, f.db(), 0) != 1) state.SkipWithError("XML not written");
  });
  Report(state, before, seconds, out);
}

void BM_ExportXlsx(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  const long before = PeakRssKb();
  const std::string out = f.Path("out.xlsx");
  const Seconds seconds = TimeEach(state, [&] {
    std::string message;
    std::remove(out.c_str());
    if (ExportXlsx(out, f.db(), 0, &message) != 1) state.SkipWithError(message.c_str());
  });
  Report(state, before, seconds, out);
}

}  // namespace

// The CSV export first: the others report their time as a multiple of its.
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond);
