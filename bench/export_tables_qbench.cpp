// The HTML and word-processor exports of a database window with an Image field in every record (5,000
// and 20,000 records of a name, a number and a picture): the grid filled for output and the file written
// row by row, pictures drawn through the grid's bounded picture cache and embedded as PNG. The counter
// "peak_growth_mb" is how much the process's peak resident memory grew over the export (bounded: it does
// not grow with the records).
// Run offscreen: QT_QPA_PLATFORM=offscreen export_tables_qbench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_files.h"
#include "db_list_view.h"
#include "export_tables.h"
#include "image_bits.h"
#include "main_window.h"
#include "scripted_services.h"
#include "stub_neighbours.h"
#include "layout_fixtures.h"

using namespace corvalin;

namespace {

long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

void Put(std::vector<uint8_t>& image, const uint8_t* value, size_t n) {
  uint8_t length[2];
  EncodeLE16(length, static_cast<uint16_t>(n));
  image.insert(image.end(), length, length + 2);
  image.insert(image.end(), value, value + n);
}

// Name, Number and Picture (every record with its own picture) in `path`.
bool MakeDatabase(const QString& path, int records) {
  CorvalinPDB db;
  db.SetName("Pictures");
  const int types[] = {kFieldText, kFieldInteger, kFieldImage};
  const char* names[] = {"Name", "Number", "Picture"};
  for (int j = 0; j < 3; ++j) {
    db.Layout().SetFieldType(j, types[j]);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", names[j]); });
  }
  std::vector<uint8_t> picture(kImageValueSize);
  for (int k = 0; k < records; ++k) {
    std::vector<uint8_t> image{0};
    const std::string name = "Record number " + std::to_string(k);
    Put(image, reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
    uint8_t number[4];
    EncodeLE32(number, static_cast<uint32_t>(k));
    Put(image, number, 4);
    picture[0] = 1;
    for (int b = 1; b < kImageValueSize; ++b) picture[b] = static_cast<uint8_t>((b * 7 + k) & 0xFF);
    Put(image, picture.data(), picture.size());
    image.push_back(0xFF);
    image.push_back(0xFF);
    if (db.AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr) < 0) return false;
  }
  db.SetFilePath(QFile::encodeName(path).constData());
  return db.Save().ok;
}

void Export(benchmark::State& state, int kind) {
  QTemporaryDir dir;
  const int records = static_cast<int>(state.range(0));
  const QString path = dir.filePath(QStringLiteral("Pictures.PDB"));
  if (!MakeDatabase(path, records)) {
    state.SkipWithError("database not written");
    return;
  }
  ScriptedDesktop scripted;
  StubNeighbours stubs;
  DatabaseFiles files(stubs.Neighbours());
  TDatabaseListView main(scripted.services, stubs.Neighbours());
  const int slot = main.FindFreeWindowSlot();
  if (main.OpenDatabaseFile(path, slot) != 1) {
    state.SkipWithError("database not opened");
    return;
  }
  TDBListView* window = DatabaseFiles::DatabaseWindow(main, slot);
  const long before = PeakKb();
  const QString out = dir.filePath(kind == 4 ? QStringLiteral("out.htm") : QStringLiteral("out.doc"));
  for (auto _ : state) {
    window->FillGridForOutput(kind);
    QString message;
    const bool written = kind == 4 ? ExportHtmlTable(out, *window->ListModel(), QStringLiteral("Pictures"), &message)
                                   : ExportRtfTable(out, *window->ListModel(), &message);
    window->FillGrid();
    if (!written) state.SkipWithError("not written");
  }
  state.counters["peak_growth_mb"] = static_cast<double>(PeakKb() - before) / 1024.0;
  state.counters["file_mb"] = static_cast<double>(QFileInfo(out).size()) / (1024.0 * 1024.0);
  window->Database()->SetModified(0);
}

void BM_HtmlWithPictures(benchmark::State& state) { Export(state, 4); }
void BM_DocWithPictures(benchmark::State& state) { Export(state, 5); }

}  // namespace

BENCHMARK(BM_HtmlWithPictures)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DocWithPictures)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
