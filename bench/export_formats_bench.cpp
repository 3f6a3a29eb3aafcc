// The database exports of File > Export and the command line over 64,999 records of 20 fields (ten
// texts, five integers, five decimal numbers): the XML file and the spreadsheet workbook (libxlsxwriter in
// constant-memory mode), beside the CSV export of the same database in the same run. The counter
// "rss_growth_mb" is how much the process's peak resident memory grew during the benchmark (0 when the
// writer's memory stays flat below what the database itself takes).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "db_info.h"
#include "export_writers.h"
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
      FieldDefinition& f = db_.info.fields[j];
      f.type = j < 10 ? kFieldText : j < 15 ? kFieldInteger : kFieldFloat;
      std::snprintf(f.name, sizeof f.name, "Field %d", j + 1);
      if (f.type == kFieldFloat) f.length = 2;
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
        db_.SetFieldFromText(j, text.c_str(), nullptr, buffer.data());
      }
      db_.AddRecordEx(buffer.data(), 0);
    }
    char folder[] = "/tmp/export_bench_XXXXXX";
    if (mkdtemp(folder)) folder_ = folder;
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

void BM_ExportXml(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  const long before = PeakRssKb();
  for (auto _ : state) {
    if (ExportXml(f.Path("out.xml"), f.db(), 0) != 1) state.SkipWithError("XML not written");
  }
  state.counters["rss_growth_mb"] = static_cast<double>(PeakRssKb() - before) / 1024.0;
  state.counters["records"] = kRecords;
}

void BM_ExportXlsx(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  const long before = PeakRssKb();
  for (auto _ : state) {
    std::string message;
    std::remove(f.Path("out.xlsx").c_str());
    if (ExportXlsx(f.Path("out.xlsx"), f.db(), 0, &message) != 1) state.SkipWithError(message.c_str());
  }
  state.counters["rss_growth_mb"] = static_cast<double>(PeakRssKb() - before) / 1024.0;
  state.counters["records"] = kRecords;
}

}  // namespace

BENCHMARK(BM_ExportXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond);
