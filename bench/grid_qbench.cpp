// The database window's grid on large databases: 1,000 / 10,000 / 64,999 records of 20 listed fields
// (Text 40, Integer, Float, Date, Time, Check-Box and a Note of 500 characters), and the same with an
// Image field. Timed for each: opening the file into a window until the grid is painted
// (OpenDatabaseFile), a refill after sorting (Sort Forward on a column), paging the grid from top to
// bottom (per page), and the peak memory of the open. Side by side in the same run:
//   (a) the engine alone: open, CreateFilterTable and the display texts of one screen of cells;
//   (b) a QTableWidget filled cell by cell with every listed record (texts, check boxes, pictures).
// Aims: open-to-shown within 1.5x of (a) at every size; a page costing the same at 64,999 records as
// at 1,000; memory with the Image field bounded by the picture cache, not growing with the records.
// The database window's commands on the same sets, each beside the engine calls it makes:
//   ten quick-search keystrokes, the last five matching nothing (each taken back): the worst key, beside
//   FindInField for the same texts; Sort Forward on a column with the refill, beside Sort and
//   CreateFilterTable; Filters OK with three enabled rows (a text, a number range and a date preset)
//   and a link filter, end to end, beside the recalculation and CreateFilterTable; and Sort Forward on a
//   Text and on an Integer column interleaved with the engine's sort of the same file by the same key
//   (SortTextBesideEngine, SortIntegerBesideEngine: medians of wall and CPU time and their ratios).
// Aims: each within 1.3x of the engine alone (the grid adds only the rows shown), a keystroke under
// 50 ms.
// Run offscreen: QT_QPA_PLATFORM=offscreen grid_qbench [--benchmark_filter=...]
// GRID_SIZES=1000,10000 limits the sizes; the QTableWidget with pictures runs up to 10,000 records
// (64,999 pictures of 160 x 100 would need some 4 GB).
#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_datasets.h"
#include "bench_timing.h"
#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "database_files.h"
#include "database_messages.h"
#include "dates.h"
#include "db_cache.h"
#include "db_list_view.h"
#include "display_text.h"
#include "field_values.h"
#include "filters.h"
#include "filters_form.h"
#include "image_bits.h"
#include "image_control.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "record_image.h"
#include "scripted_services.h"
#include "search.h"
#include "sort_find_forms.h"
#include "stub_neighbours.h"
#include "window_links.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

constexpr int kListedFields = 20;
constexpr int kImageField = 20;
constexpr int kLinkedField = 21;  // not listed (width 0): the link filter's field
constexpr int kLinkingSlot = 5;   // the slot whose link-filter entry restricts window 0
constexpr int32_t kParentLink = 7;
constexpr int kScreenRows = 30;  // rows of one screen of cells for the engine-alone column
constexpr int kTableWidgetImageLimit = 10000;

// Types of the 20 listed fields.
const int kTypes[kListedFields] = {kFieldText,    kFieldInteger, kFieldFloat, kFieldDate,     kFieldTime,
                                   kFieldCheckBox, kFieldNote,    kFieldText,  kFieldInteger,  kFieldFloat,
                                   kFieldDate,    kFieldTime,    kFieldCheckBox, kFieldText,   kFieldText,
                                   kFieldInteger, kFieldFloat,   kFieldDate,  kFieldTime,     kFieldText};

// ---- Memory ----

long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
  }
  return 0;
}

// Starts a peak measurement: memory given back to the system first, the peak reset to the present.
long BeginPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKb("VmRSS:");
}
double PeakMegabytes(long baseKb) { return (StatusKb("VmHWM:") - baseKb) / 1024.0; }

// ---- Data sets ----

QTemporaryDir& Folder() {
  static QTemporaryDir dir;
  return dir;
}

bool MakeDatabase(const QString& path, int records, bool image) {
  CorvalinPDB db;
  db.SetName(image ? "Grid Pictures" : "Grid Records");
  for (int j = 0; j < kListedFields; ++j) {
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = kTypes[j];
    f.length = kTypes[j] == kFieldText ? 40 : kTypes[j] == kFieldNote ? 500 : kTypes[j] == kFieldFloat ? 2 : 4;
    f.width = kTypes[j] == kFieldNote ? 120 : 50;
    std::snprintf(f.name, sizeof f.name, "Field %d", j + 1);
    db.Layout().SetFieldDefinition(j, f);
  }
  if (image) {
    FieldDefinition f = db.GetInfo().fields[kImageField];
    f.type = kFieldImage;
    f.width = 0;
    std::snprintf(f.name, sizeof f.name, "Picture");
    db.Layout().SetFieldDefinition(kImageField, f);
  }
  {
    FieldDefinition f = db.GetInfo().fields[kLinkedField];
    f.type = kFieldLinked;
    f.width = 0;
    std::snprintf(f.name, sizeof f.name, "Parent");
    db.Layout().SetFieldDefinition(kLinkedField, f);
  }
  db.Layout().SetQuickSearchField(0);
  std::vector<uint8_t> buffer(db.FullRecordSize());
  std::vector<uint32_t> pixels(kImageWidth * kImageHeight, kImageWhite);
  const std::string note(500, 'n');
  for (int i = 0; i < records; ++i) {
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    const std::string number = std::to_string((i * 7919) % 100000);
    for (int j = 0; j < kListedFields; ++j) {
      std::string text;
      switch (kTypes[j]) {
        case kFieldText: text = "Name " + number + std::string(40 - 5 - number.size(), 'x'); break;
        case kFieldInteger: text = number; break;
        case kFieldFloat: text = number + ".25"; break;
        case kFieldDate: text = "03/" + std::to_string(1 + i % 28) + "/2001"; break;
        case kFieldTime: text = std::to_string(1 + i % 12) + ":15 pm"; break;
        case kFieldCheckBox: text = i % 2 ? "TRUE" : "FALSE"; break;
        case kFieldNote: text = note; break;
      }
      SetFieldFromText(db, j, text.c_str(), nullptr, buffer.data());
    }
    if (image) {
      // A different picture per record: a line at a height of its own.
      std::fill(pixels.begin(), pixels.end(), kImageWhite);
      for (int x = 10; x < 150; ++x) pixels[(i % kImageHeight) * kImageWidth + x] = 0;
      ImageFromPixels(pixels.data(), buffer.data() + FieldSlotOffset(kImageField, db.GetInfo()));
    }
    // Every other record belongs to parent 7: its link number, a parent header of zeros and a text.
    std::vector<char> linked(FieldDataLength(kLinkedField, db) + 4, '\0');
    const uint32_t parent = i % 2 ? kParentLink : kParentLink + 1;
    for (int b = 0; b < 4; ++b) linked[b] = static_cast<char>((parent >> (8 * b)) & 0xFF);
    std::memcpy(linked.data() + 24, "Parent", 6);
    SetFieldValue(kLinkedField, linked.data(), buffer.data(), db);
    if (db.AddRecordEx(buffer.data(), 1) != 1) return false;
  }
  db.SetFilePath(QFile::encodeName(path).constData());
  return db.Save().ok;
}

QString DatabasePath(int records, bool image) {
  static std::map<std::pair<int, bool>, QString> made;
  auto it = made.find({records, image});
  if (it != made.end()) return it->second;
  const QString path = Folder().filePath(QStringLiteral("grid_%1%2.PDB").arg(records).arg(image ? "_image" : ""));
  if (!MakeDatabase(path, records, image)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    std::exit(1);
  }
  made[{records, image}] = path;
  return path;
}

// ---- Painting ----

// Counts the paint events of one widget.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

void PaintOnce(QWidget* viewport) {
  PaintCounter counter;
  viewport->installEventFilter(&counter);
  QCoreApplication::processEvents();
  if (counter.paints == 0) viewport->repaint();
  viewport->removeEventFilter(&counter);
}

// ---- The desktop ----

struct Desktop {
  Desktop() : files(stubs.Neighbours()) {
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    main->resize(1200, 900);
    main->show();
    QCoreApplication::processEvents();
  }
  TDBListView* Open(const QString& path) {
    if (files.OpenDatabaseFile(*main, path, 0) != 1) return nullptr;
    TDBListView* w = DatabaseFiles::DatabaseWindow(*main, 0);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->showMaximized();
    Paint(w);
    return w;
  }
  // Lets the pending paints happen; a grid that had nothing pending is painted once now.
  static void Paint(TDBListView* w) { PaintOnce(w->GridView()->viewport()); }
  // Closes the window and empties the cache, so that the next open reads the file again.
  void Close() {
    if (TDBListView* w = DatabaseFiles::DatabaseWindow(*main, 0)) {
      if (w->Database()) w->Database()->SetModified(0);
      main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
      main->FileCloseExecute();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    main->Cache().CloseAll();
  }
  ScriptedDesktop scripted;
  StubNeighbours stubs;
  DatabaseFiles files;
  std::unique_ptr<TDatabaseListView> main;
};

Desktop& TheDesktop() {
  static Desktop desktop;
  return desktop;
}

// ---- Results for the summary ----

struct Figures {
  double ms = 0;  // mean milliseconds per iteration
  double peakMb = 0;
};
std::map<std::string, Figures>& Results() {
  static std::map<std::string, Figures> results;
  return results;
}
std::string Key(const char* what, int records, bool image) {
  return std::string(what) + "/" + std::to_string(records) + (image ? "/image" : "/plain");
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void Record(benchmark::State& state, const char* what, int records, bool image, double totalSeconds, double peakMb) {
  Figures& f = Results()[Key(what, records, image)];
  f.ms = 1000.0 * totalSeconds / std::max<int64_t>(1, state.iterations());
  f.peakMb = std::max(f.peakMb, peakMb);
  state.counters["peak_MB"] = peakMb;
}

// ---- Benchmarks ----

// OpenDatabaseFile until the grid is painted.
void OpenToShown(benchmark::State& state, int records, bool image) {
  const QString path = DatabasePath(records, image);
  Desktop& d = TheDesktop();
  double total = 0, peak = 0;
  for (auto _ : state) {
    const long base = BeginPeak();
    const auto start = Clock::now();
    TDBListView* w = d.Open(path);
    const double s = Seconds(start);
    peak = std::max(peak, PeakMegabytes(base));
    if (!w || w->ListModel()->rowCount() != records) state.SkipWithError("open failed");
    state.SetIterationTime(s);
    total += s;
    d.Close();
  }
  Record(state, "open-to-shown", records, image, total, peak);
}

// (a) The engine alone: open, filter table, the display texts of one screen of cells.
void EngineAlone(benchmark::State& state, int records, bool image) {
  const QString path = DatabasePath(records, image);
  double total = 0, peak = 0;
  std::vector<char> text(2001);
  for (auto _ : state) {
    const long base = BeginPeak();
    const auto start = Clock::now();
    {
      CorvalinPDB db;
      if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) state.SkipWithError("open failed");
      FilterTable table;
      db.BindFilterTable(&table);
      db.CreateFilterTable();
      for (uint32_t r = 0; r < kScreenRows && r < table.Count(); ++r) {
        for (int j = 0; j < kListedFields; ++j)
          GetFieldTextEx(db, table.entries[r], j, text.data(), text.size(), 0, 1);
      }
      benchmark::DoNotOptimize(text.data());
      const double s = Seconds(start);
      peak = std::max(peak, PeakMegabytes(base));
      state.SetIterationTime(s);
      total += s;
    }
  }
  Record(state, "engine-alone", records, image, total, peak);
}

// (b) A QTableWidget filled cell by cell: every listed record's display texts, check boxes and pictures.
void TableWidgetFill(benchmark::State& state, int records, bool image) {
  const QString path = DatabasePath(records, image);
  double total = 0, peak = 0;
  std::vector<char> text(2001);
  for (auto _ : state) {
    const long base = BeginPeak();
    const auto start = Clock::now();
    {
      CorvalinPDB db;
      if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) state.SkipWithError("open failed");
      FilterTable table;
      db.BindFilterTable(&table);
      db.CreateFilterTable();
      QTableWidget grid;
      grid.resize(1100, 750);
      const int columns = kListedFields + (image ? 1 : 0);
      grid.setColumnCount(columns);
      grid.setRowCount(static_cast<int>(table.Count()));
      grid.setIconSize(QSize(kImageWidth, kImageHeight));
      for (uint32_t r = 0; r < table.Count(); ++r) {
        const uint32_t record = table.entries[r];
        for (int j = 0; j < kListedFields; ++j) {
          GetFieldTextEx(db, record, j, text.data(), text.size(), 0, 1);
          auto* item = new QTableWidgetItem;
          if (kTypes[j] == kFieldCheckBox) item->setCheckState(text[0] == '1' ? Qt::Checked : Qt::Unchecked);
          else item->setText(FromCp1252(text.data()));
          grid.setItem(static_cast<int>(r), j, item);
        }
        if (image) {
          uint32_t size = 0;
          const uint8_t* packed = db.GetRecordImage(record, &size);
          int length = 0;
          const int offset = packed ? FieldOffsetAndLength(kImageField, packed, size, &length) : -1;
          auto* item = new QTableWidgetItem;
          if (offset >= 0 && length >= kImageValueSize) {
            QImage canvas = NewImageCanvas();
            DrawImageField(&canvas, packed + offset);
            item->setData(Qt::DecorationRole, QPixmap::fromImage(canvas));
          }
          grid.setItem(static_cast<int>(r), kListedFields, item);
        }
      }
      grid.resizeRowsToContents();
      grid.show();
      PaintOnce(grid.viewport());
      const double s = Seconds(start);
      peak = std::max(peak, PeakMegabytes(base));
      state.SetIterationTime(s);
      total += s;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  Record(state, "table-widget", records, image, total, peak);
}

// Sort Forward on the first Integer column and the refill that follows, alternating the direction.
void RefillAfterSort(benchmark::State& state, int records, bool image) {
  Desktop& d = TheDesktop();
  TDBListView* w = d.Open(DatabasePath(records, image));
  if (!w) {
    state.SkipWithError("open failed");
    return;
  }
  double total = 0;
  int direction = 1;
  for (auto _ : state) {
    w->SetPopupField(1);
    const auto start = Clock::now();
    direction ? w->SortForwardClick() : w->SortReverseClick();
    Desktop::Paint(w);
    const double s = Seconds(start);
    direction = 1 - direction;
    state.SetIterationTime(s);
    total += s;
  }
  Record(state, "refill-after-sort", records, image, total, 0);
  d.Close();
}

// Paging from the top to the bottom of the grid, one page at a time, each painted; time per page.
void PageScroll(benchmark::State& state, int records, bool image) {
  Desktop& d = TheDesktop();
  TDBListView* w = d.Open(DatabasePath(records, image));
  if (!w) {
    state.SkipWithError("open failed");
    return;
  }
  QScrollBar* bar = w->GridView()->verticalScrollBar();
  // The engine's reads only for the large sets: a whole walk is thousands of pages.
  const int maxPages = records > 10000 ? 600 : 100000;
  double total = 0, peak = 0;
  int64_t pages = 0;
  for (auto _ : state) {
    bar->setValue(0);
    Desktop::Paint(w);
    const long base = BeginPeak();
    const auto start = Clock::now();
    int n = 0;
    // Pages spread over the whole list: from the top, then jumps to evenly spaced places.
    const int stride = std::max(1, bar->maximum() / maxPages);
    while (bar->value() < bar->maximum() && n < maxPages) {
      if (stride > bar->pageStep()) bar->setValue(std::min(bar->maximum(), bar->value() + stride));
      else bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      Desktop::Paint(w);
      ++n;
    }
    const double s = Seconds(start);
    peak = std::max(peak, PeakMegabytes(base));
    pages += n;
    state.SetIterationTime(s / std::max(1, n));
    total += s / std::max(1, n);
  }
  state.counters["pages"] = static_cast<double>(pages) / std::max<int64_t>(1, state.iterations());
  state.counters["thumbnails"] = w->ListModel()->ThumbnailsCached();
  Record(state, "page", records, image, total, peak);
  d.Close();
}

// ---- The window's commands beside the engine ----

// The quick search field's text of record i (field 0), and the ten keys: the five characters that
// narrow to the last record, then five that match nothing.
std::string LastRecordDigits(int records) { return std::to_string((static_cast<int64_t>(records - 1) * 7919) % 100000); }
std::string QuickKeys(int records) { return LastRecordDigits(records).substr(0, 5) + "qqqqq"; }

void QuickSearchKeys(benchmark::State& state, int records, bool image) {
  Desktop& d = TheDesktop();
  TDBListView* w = d.Open(DatabasePath(records, image));
  if (!w) {
    state.SkipWithError("open failed");
    return;
  }
  const std::string keys = QuickKeys(records);
  double total = 0, worstOverall = 0;
  for (auto _ : state) {
    w->FillGrid();  // empties the box and the typed text
    for (char c : std::string("Name ")) w->FormKeyPress(c);
    double worst = 0;
    for (char c : keys) {
      const auto start = Clock::now();
      w->FormKeyPress(c);
      Desktop::Paint(w);
      worst = std::max(worst, Seconds(start));
    }
    if (w->TypedText().toStdString() != "Name " + keys.substr(0, 5)) state.SkipWithError("quick search went astray");
    state.SetIterationTime(worst);
    total += worst;
    worstOverall = std::max(worstOverall, worst);
  }
  state.counters["worst_key_ms"] = 1000 * worstOverall;
  Record(state, "quick-key", records, image, total, 0);
  d.Close();
}

void EngineQuickSearch(benchmark::State& state, int records, bool image) {
  CorvalinPDB db;
  if (!OpenPath(db, QFile::encodeName(DatabasePath(records, image)).constData(), 0).ok) {
    state.SkipWithError("open failed");
    return;
  }
  FilterTable table;
  db.BindFilterTable(&table);
  db.CreateFilterTable();
  const std::string keys = QuickKeys(records);
  double total = 0;
  for (auto _ : state) {
    std::string typed = "name ";
    double worst = 0;
    for (char c : keys) {
      const auto start = Clock::now();
      const std::string tried = typed + c;
      if (FindInField(db, 0, tried.c_str(), 0, nullptr, nullptr) >= 0)
        typed = tried;
      else
        benchmark::DoNotOptimize(FindInField(db, 0, typed.c_str(), 0, nullptr, nullptr));
      worst = std::max(worst, Seconds(start));
    }
    state.SetIterationTime(worst);
    total += worst;
  }
  Record(state, "engine-quick-key", records, image, total, 0);
}

void EngineSort(benchmark::State& state, int records, bool image) {
  CorvalinPDB db;
  if (!OpenPath(db, QFile::encodeName(DatabasePath(records, image)).constData(), 0).ok) {
    state.SkipWithError("open failed");
    return;
  }
  FilterTable table;
  db.BindFilterTable(&table);
  db.CreateFilterTable();
  double total = 0;
  int direction = 1;
  for (auto _ : state) {
    const auto start = Clock::now();
    SortKey keys[kSortKeyCount];
    std::copy(std::begin(db.GetInfo().sortKeys), std::end(db.GetInfo().sortKeys), keys);
    keys[0] = SortKey{1, static_cast<uint8_t>(direction)};
    keys[1].field = keys[2].field = 255;
    db.Layout().SetSortKeys(keys);
    db.Sort(0);
    db.RecalculateAfterChange(0, 1);
    db.CreateFilterTable();
    const double s = Seconds(start);
    direction = 1 - direction;
    state.SetIterationTime(s);
    total += s;
  }
  Record(state, "engine-sort", records, image, total, 0);
}

// Sort Forward (and Reverse, in turns) on a column as a user clicks it, timed until the grid is drawn,
// beside the engine's sort of the same file by the same key (Sort, the recalculation after it and the
// list), the two run in turns with the first swapped every round: the medians of both, wall and CPU,
// and their ratios window / engine (x_wall, x_cpu). Aim: within 1.3x.
// Both sorts run on the window's own database: of two copies of one file, the one opened second sorts
// some 5% faster here (where their records lie in memory), which is half of what the window adds. Each
// sort takes the order the one before it left and reverses it (the window sorts one way, the engine the
// other).
void SortBesideEngine(benchmark::State& state, int records, bool image, int field) {
  Desktop& d = TheDesktop();
  TDBListView* w = d.Open(DatabasePath(records, image));
  if (!w || !w->Database()) {
    state.SkipWithError("open failed");
    return;
  }
  CorvalinPDB& db = *w->Database();
  std::vector<double> windowWall, windowCpu, engineWall, engineCpu;
  int direction = 1;
  bool windowFirst = true;
  auto timed = [](std::vector<double>& wall, std::vector<double>& cpu, auto body) {
    const double cpuStart = corvalin_bench::ProcessCpuSeconds();
    const auto start = Clock::now();
    body();
    wall.push_back(Seconds(start));
    cpu.push_back(corvalin_bench::ProcessCpuSeconds() - cpuStart);
  };
  auto window = [&] {
    w->SetPopupField(field);
    timed(windowWall, windowCpu, [&] {
      direction ? w->SortForwardClick() : w->SortReverseClick();
      Desktop::Paint(w);
    });
  };
  // What the window's sort asks of the engine: the key, the sort, the recalculation and the list.
  auto engine = [&] {
    timed(engineWall, engineCpu, [&] {
      db.Layout().SortByOneField(static_cast<uint8_t>(field), static_cast<uint8_t>(1 - direction));
      db.Sort(0);
      db.RecalculateAfterChange(0, 1);
      db.CreateFilterTable();
    });
  };
  for (auto _ : state) {
    if (windowFirst) {
      window();
      engine();
    } else {
      engine();
      window();
    }
    windowFirst = !windowFirst;
    direction = 1 - direction;
    state.SetIterationTime(windowWall.back());
  }
  corvalin_bench::ReportSides(state, "window", windowWall, windowCpu, "engine", engineWall, engineCpu);
  d.Close();
}

void SortTextBesideEngine(benchmark::State& state, int records, bool image) {
  SortBesideEngine(state, records, image, 0);
}
// The first sort after Open, as a user meets it: the file opened into a window in its stored order and
// sorted once forward by its first (Text) field until the grid is drawn, through the column's Sort
// Forward or through the Sorting dialog (the field chosen as the only key, OK), beside the engine's sort
// of the same file freshly opened with its list made (the key, the sort, the recalculation and the
// list), in turns with the first swapped every round; the opens are not timed. Medians of wall and CPU
// time and their ratios window / engine (x_wall, x_cpu).
// The timed parts of the first sort, by name for a profiler (--toggle-collect=*ClickFirstSort*).
[[gnu::noinline]] void ClickFirstSort(TDBListView* w, bool throughDialog) {
  throughDialog ? w->SortingButtonClick() : w->SortForwardClick();
  Desktop::Paint(w);
}
[[gnu::noinline]] void EngineFirstSort(CorvalinPDB& db) {
  db.Layout().SortByOneField(0, 1);
  db.Sort(0);
  db.RecalculateAfterChange(0, 1);
  db.CreateFilterTable();
}
void FirstSortBesideEngine(benchmark::State& state, const QString& path, bool throughDialog) {
  Desktop& d = TheDesktop();
  std::vector<double> windowWall, windowCpu, engineWall, engineCpu, windowFaults, engineFaults;
  bool windowFirst = true;
  auto minorFaults = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
  };
  auto timed = [&](std::vector<double>& wall, std::vector<double>& cpu, auto body) {
    std::vector<double>& faults = &wall == &windowWall ? windowFaults : engineFaults;
    const double faultsStart = minorFaults();
    const double cpuStart = corvalin_bench::ProcessCpuSeconds();
    const auto start = Clock::now();
    body();
    wall.push_back(Seconds(start));
    cpu.push_back(corvalin_bench::ProcessCpuSeconds() - cpuStart);
    faults.push_back(minorFaults() - faultsStart);
  };
  auto window = [&] {
    TDBListView* w = d.Open(path);
    if (!w || !w->Database()) {
      state.SkipWithError("open failed");
      return;
    }
    // The window as a user finds it to click on: what the open left to the event loop is done first (the
    // main window's layout deletes its finished helpers later, and the relayout that follows repaints
    // the whole window once, some 3 ms that the first sort would otherwise be charged with).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    w->SetPopupField(0);
    if (throughDialog)
      d.scripted.dialogs.Expect(QStringLiteral("TSortingForm"), [](QDialog& dialog) {
        auto& form = static_cast<TSortingForm&>(dialog);
        form.SetKey(0, 0, 1);
        form.SetKey(1, -1, 1);
        form.SetKey(2, -1, 1);
        form.OKClick();
      });
    timed(windowWall, windowCpu, [&] { ClickFirstSort(w, throughDialog); });
    d.Close();
  };
  auto engine = [&] {
    CorvalinPDB db;
    if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) {
      state.SkipWithError("open failed");
      return;
    }
    FilterTable table;
    db.BindFilterTable(&table);
    db.CreateFilterTable();
    timed(engineWall, engineCpu, [&] { EngineFirstSort(db); });
  };
  for (auto _ : state) {
    if (windowFirst) {
      window();
      engine();
    } else {
      engine();
      window();
    }
    windowFirst = !windowFirst;
    if (!windowWall.empty()) state.SetIterationTime(windowWall.back());
  }
  corvalin_bench::ReportSides(state, "window", windowWall, windowCpu, "engine", engineWall, engineCpu);
  // Minor page faults of each side's sort (median): memory met for the first time.
  state.counters["window_faults"] = corvalin_bench::Median(windowFaults);
  state.counters["engine_faults"] = corvalin_bench::Median(engineFaults);
}
void FirstSortTextBesideEngine(benchmark::State& state, int records, bool image) {
  FirstSortBesideEngine(state, DatabasePath(records, image), false);
}
void FirstSortTextByDialogBesideEngine(benchmark::State& state, int records, bool image) {
  FirstSortBesideEngine(state, DatabasePath(records, image), true);
}
// The same on the benchmarks' mixed database (ten fields with a Pop-Up, a Check-Box and a Note in every
// third record), sorted by its Name.
void FirstSortMixedBesideEngine(benchmark::State& state, int records, bool) {
  FirstSortBesideEngine(state, QString::fromStdString(corvalin_bench::Datasets::Get().MixedDatabase(records)), false);
}
void FirstSortMixedByDialogBesideEngine(benchmark::State& state, int records, bool) {
  FirstSortBesideEngine(state, QString::fromStdString(corvalin_bench::Datasets::Get().MixedDatabase(records)), true);
}
void SortIntegerBesideEngine(benchmark::State& state, int records, bool image) {
  SortBesideEngine(state, records, image, 1);
}

// Three enabled rows: field 1 (Text) contains "1", field 2 (Integer) from 1,000 to 90,000, field 4
// (Date) within the last 50 years.
void SetFilterRows(DbInfoRecord& info) {
  for (FilterRow& row : info.filterRows) row = FilterRow{};
  info.filterRows[0] = FilterRow{1, 0, "1", "", 0, 65000, 0, 0};
  info.filterRows[1] = FilterRow{1, 1, "", "", 1000, 90000, 0, 0};
  info.filterRows[2] = FilterRow{1, 3, "", "", kLastXYears, 50, 0, 0};
}

void SetLinkFilter(WindowLinks& links) {
  LinkFilter& entry = *links.Entry(kLinkingSlot);
  entry = LinkFilter{};
  entry.linkCode = kParentLink;
  entry.linkField = kLinkedField;
}

void FiltersOk(benchmark::State& state, int records, bool image) {
  Desktop& d = TheDesktop();
  TDBListView* w = d.Open(DatabasePath(records, image));
  if (!w) {
    state.SkipWithError("open failed");
    return;
  }
  SetLinkFilter(d.main->Links());
  w->SetLinkingSlot(kLinkingSlot);
  w->ActivateWindow();
  EditLayout(w->Database(), [&](auto& layout) { SetFilterRows(layout); });
  double total = 0;
  for (auto _ : state) {
    d.scripted.dialogs.Expect(QStringLiteral("TFiltersForm"), [](QDialog& dialog) {
      static_cast<TFiltersForm&>(dialog).OKButtonClick();
    });
    const auto start = Clock::now();
    w->FiltersButtonClick();
    Desktop::Paint(w);
    const double s = Seconds(start);
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["listed"] = w->RecordList()->Count();
  Record(state, "filters-ok", records, image, total, 0);
  w->SetLinkingSlot(-1);
  *d.main->Links().Entry(kLinkingSlot) = LinkFilter{};
  d.Close();
}

void EngineFilter(benchmark::State& state, int records, bool image) {
  CorvalinPDB db;
  if (!OpenPath(db, QFile::encodeName(DatabasePath(records, image)).constData(), 0).ok) {
    state.SkipWithError("open failed");
    return;
  }
  WindowLinks links;
  SetLinkFilter(links);
  const WindowBinding window{&links, 0, kLinkingSlot};
  FilterTable table;
  db.BindFilterTable(&table);
  db.BindWindow(&window);
  EditLayout(db, [&](auto& layout) { SetFilterRows(layout); });
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    db.RecalculateAfterChange(0, 1);
    db.CreateFilterTable();
    const double s = Seconds(start);
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["listed"] = table.Count();
  Record(state, "engine-filter", records, image, total, 0);
  db.BindFilterTable(nullptr);
  db.BindWindow(nullptr);
}

std::vector<int> Sizes() {
  std::vector<int> sizes = {1000, 10000, 64999};
  const QByteArray wanted = qgetenv("GRID_SIZES");
  if (!wanted.isEmpty()) {
    sizes.clear();
    for (const QByteArray& s : wanted.split(',')) sizes.push_back(s.toInt());
  }
  return sizes;
}

void PrintSummary() {
  std::printf("\nSummary (ms per operation, peak MB of the operation; ratios against the engine alone)\n");
  std::printf("%-7s %-6s %14s %14s %14s %9s %9s %12s %10s\n", "records", "set", "open-to-shown", "engine-alone",
              "table-widget", "grid/(a)", "(b)/(a)", "refill-sort", "page-ms");
  for (int records : Sizes()) {
    for (bool image : {false, true}) {
      auto get = [&](const char* what) { return Results()[Key(what, records, image)]; };
      const Figures open = get("open-to-shown"), engine = get("engine-alone"), table = get("table-widget");
      std::printf("%-7d %-6s %8.1f/%5.0f %8.1f/%5.0f %8.1f/%5.0f %9.2f %9.2f %12.1f %10.3f\n", records,
                  image ? "image" : "plain", open.ms, open.peakMb, engine.ms, engine.peakMb, table.ms, table.peakMb,
                  engine.ms > 0 ? open.ms / engine.ms : 0.0, engine.ms > 0 && table.ms > 0 ? table.ms / engine.ms : 0.0,
                  get("refill-after-sort").ms, get("page").ms);
    }
  }
  std::printf("\nCommands beside the engine (ms; the quick search: the worst of ten keys)\n");
  std::printf("%-7s %10s %10s %7s %12s %12s %7s %11s %11s %7s\n", "records", "quick-key", "engine", "ratio",
              "refill-sort", "engine-sort", "ratio", "filters-ok", "engine", "ratio");
  for (int records : Sizes()) {
    auto get = [&](const char* what) { return Results()[Key(what, records, false)].ms; };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%-7d %10.2f %10.2f %7.2f %12.1f %12.1f %7.2f %11.1f %11.1f %7.2f\n", records, get("quick-key"),
                get("engine-quick-key"), ratio(get("quick-key"), get("engine-quick-key")), get("refill-after-sort"),
                get("engine-sort"), ratio(get("refill-after-sort"), get("engine-sort")), get("filters-ok"),
                get("engine-filter"), ratio(get("filters-ok"), get("engine-filter")));
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  for (int records : Sizes()) {
    const int iterations = records > 10000 ? 2 : records > 1000 ? 3 : 10;
    for (bool image : {false, true}) {
      const std::string suffix = "/" + std::to_string(records) + (image ? "/image" : "/plain");
      auto add = [&](const char* name, void (*fn)(benchmark::State&, int, bool), int n) {
        benchmark::RegisterBenchmark((name + suffix).c_str(), fn, records, image)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(n);
      };
      add("EngineAlone", EngineAlone, iterations);
      add("OpenToShown", OpenToShown, iterations);
      if (!image || records <= kTableWidgetImageLimit) add("TableWidgetFill", TableWidgetFill, records > 10000 ? 1 : iterations);
      add("EngineSort", EngineSort, std::max(iterations, 6));
      add("RefillAfterSort", RefillAfterSort, std::max(iterations, 6));
      add("PageScroll", PageScroll, 1);
      if (!image) {
        const int commandIterations = std::max(iterations, 5);
        add("EngineQuickSearch", EngineQuickSearch, commandIterations);
        add("QuickSearchKeys", QuickSearchKeys, commandIterations);
        add("EngineFilter", EngineFilter, commandIterations);
        add("FiltersOk", FiltersOk, commandIterations);
        add("SortTextBesideEngine", SortTextBesideEngine, std::max(iterations, 9));
        add("FirstSortTextBesideEngine", FirstSortTextBesideEngine, std::max(iterations, 9));
        add("FirstSortTextByDialogBesideEngine", FirstSortTextByDialogBesideEngine, std::max(iterations, 9));
        add("FirstSortMixedBesideEngine", FirstSortMixedBesideEngine, std::max(iterations, 9));
        add("FirstSortMixedByDialogBesideEngine", FirstSortMixedByDialogBesideEngine, std::max(iterations, 9));
        add("SortIntegerBesideEngine", SortIntegerBesideEngine, std::max(iterations, 9));
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  TheDesktop().main.reset();
  return 0;
}
