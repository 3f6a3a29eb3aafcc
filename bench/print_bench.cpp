// The record-view print layout into a PDF file: records with a 4,000-character Note and two Link
// children each, printed with the line cut found by cutting the candidate at its last blank until it
// fits (CutAtLastBlank) and by a search over the same word-boundary candidates (BinarySearch), which
// gives the same lines (print_test compares them). Counters: records per second and text widths
// measured per record. Runs on the offscreen platform:
//   QT_QPA_PLATFORM=offscreen print_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "corvalin_pdb.h"
#include "field_test_records.h"
#include "filters.h"
#include "links.h"
#include "print_surface.h"
#include "qprinter_device.h"
#include "record_view_print.h"

using namespace corvalin;

namespace {

RecordSyncHeader HeaderOf(uint32_t id) {
  RecordSyncHeader h = TestHeader();
  EncodeBE32(h.id + 4, id);
  return h;
}

void NameField(CorvalinPDB& db, int field, int type, const char* name) {
  FieldChange f_change(db, field, type);
  FieldDefinition& f = f_change;
  std::snprintf(f.name, sizeof f.name, "%s", name);
}

// Parents: Title, Note (4,000 characters of words of 1-12 letters), Items (Link to Children); children:
// Item, Parent (Linked), two per parent.
struct Dataset {
  explicit Dataset(int records) {
    parents.SetName("Parents");
    NameField(parents, 0, kFieldText, "Title");
    NameField(parents, 1, kFieldNote, "Note");
    NameField(parents, 2, kFieldLink, "Items");
    FieldDefinition link = parents.GetInfo().fields[2];
    std::memset(link.numberTexts, 0, sizeof link.numberTexts);
    std::snprintf(link.numberTexts, sizeof link.numberTexts, "%s", "Children");
    link.formulaHeader2 = 1;
    parents.Layout().SetFieldDefinition(2, link);
    children.SetName("Children");
    NameField(children, 0, kFieldText, "Item");
    NameField(children, 1, kFieldLinked, "Parent");
    std::mt19937 random(2107);
    for (int i = 0; i < records; ++i) {
      std::string note;
      while (note.size() < 4000) {
        if (!note.empty()) note += ' ';
        note.append(1 + random() % 12, static_cast<char>('a' + random() % 26));
      }
      note.resize(4000);
      const std::string title = "Record " + std::to_string(i);
      AddImage(parents, ImageBuilder(true, HeaderOf(i + 1)).Text(title).Text(note).U32(i + 1).End());
      for (int c = 0; c < 2; ++c) {
        const std::string item = title + " child " + std::to_string(c);
        AddImage(children, ImageBuilder(true, HeaderOf(100000 + 2 * i + c))
                               .Text(item)
                               .Bytes(LinkedValue(i + 1, HeaderOf(i + 1), title))
                               .End());
      }
    }
  }
  CorvalinPDB parents, children;
};

Dataset& Data() {
  static Dataset data(1000);
  return data;
}

void RecordViewToPdf(benchmark::State& state, RecordViewPrinter::Fit fit) {
  Dataset& data = Data();
  const int records = static_cast<int>(state.range(0));
  QTemporaryDir dir;
  long long measured = 0;
  for (auto _ : state) {
    QtPrintSurface qt(std::make_unique<QPrinterDevice>(dir.filePath(QStringLiteral("bench.pdf"))));
    // Counts the measured widths on the way.
    struct Counting : PrintSurfaceWrapper {
      using PrintSurfaceWrapper::PrintSurfaceWrapper;
      int TextWidth(const QString& t) override {
        ++widths;
        return PrintSurfaceWrapper::TextWidth(t);
      }
      long long widths = 0;
    } surface(qt);
    RecordViewPrinter print(
        surface,
        [&data](int field, CorvalinPDB* source, LinkFilter* filter, uint32_t record) -> CorvalinPDB* {
          return LinkFilterOfRecord(field, source, record, filter) ? &data.children : nullptr;
        },
        [](CorvalinPDB*) {});
    print.fit = fit;
    print.BeginCopy(QStringLiteral("Parents: All Records Within Filter Range"));
    for (int i = 0; i < records; ++i) print.PrintRecordView(&data.parents, static_cast<uint32_t>(i), 0);
    print.EndCopy();
    measured += surface.widths;
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(records) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["widths/record"] = static_cast<double>(measured) / (records * state.iterations());
}

void CutAtLastBlank(benchmark::State& state) { RecordViewToPdf(state, RecordViewPrinter::Fit::kCutAtLastBlank); }
void BinarySearch(benchmark::State& state) { RecordViewToPdf(state, RecordViewPrinter::Fit::kBinarySearch); }

}  // namespace

// The last-blank loop measures every word-bounded start of the rest of a Note from the longest down, so
// its time grows with the square of the Note's length: its 1,000-record run takes minutes.
BENCHMARK(CutAtLastBlank)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BinarySearch)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
