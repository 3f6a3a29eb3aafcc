// CorvalinSP's form view on a form of 100 items, 5 of them Image items (the rest Text Entries, Labels,
// Buttons, CheckBoxes, Popups, Lists and Tabs in turn), over a database of 120 records: opening the form
// view until its first paint, and one Next Record (the next record's controls made in the other control
// set, the old ones destroyed, painted), each beside making, showing, painting and destroying 100 plain
// Qt widgets of the same classes offscreen. Next Record runs 100 times per iteration; the heap in use is
// measured before and after, and its growth per step is reported (aim: none). Aim: within 2x of the
// plain widgets.
// Show100 is the same steps without storing (the screen's own part).
// Run offscreen, interleaved: QT_QPA_PLATFORM=offscreen handheld_form_qbench
//   --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include "form_fixtures.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

#include "filters.h"
#include "form_view.h"
#include "scripted_handheld_services.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;
using namespace corvalin::form_fixtures;

namespace {

constexpr int kRecords = 120;
constexpr int kSteps = 100;

fs::path Scratch() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("cvsp-form-bench-" + std::to_string(::getpid()));
    fs::create_directories(p / "device" / "My Documents" / "Corvalin");
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("cvsp-form-bench-" + std::to_string(::getpid()))); });
    return p;
  }();
  return path;
}

std::string DatabasePath() { return (Scratch() / "device" / "My Documents" / "Corvalin" / "People.pdb").string(); }

// Item k of the form: every 20th an Image, the others in turn over seven control types, in rows of two
// on a tall form.
FormItem BenchItem(int k) {
  const int left = 2 + (k % 2) * 80, top = 16 + (k / 2) * 16;
  const int id = 2000 + 10 * k;
  if (k % 20 == 19) return MakeItem(kItemImage, id, left, top, 160, 100, kSketch);
  switch (k % 7) {
    case 0: return MakeItem(kItemTextEntry, id, left, top, 76, 12, kName);
    case 1: {
      FormItem label = MakeItem(kItemLabel, id, left, top, 76, 12, kName);
      label.captionSource = kCaptionFieldValue;
      return label;
    }
    case 2: {
      FormItem button = MakeItem(kItemButton, id, left, top, 76, 12, kCount);
      button.captionSource = kCaptionFieldValue;
      return button;
    }
    case 3: {
      FormItem box = MakeItem(kItemCheckBox, id, left, top, 76, 12, kDone);
      box.captionSource = kCaptionFieldName;
      return box;
    }
    case 4: {
      FormItem popup = MakeItem(kItemPopup, id, left, top, 76, 12, kGroup);
      popup.captionSource = kCaptionFieldValue;
      return popup;
    }
    case 5: return MakeItem(kItemList, id, left, top, 76, 14, kGroup);
    default: {
      FormItem tab = MakeItem(kItemTab, id, left, top, 76, 12, kName);
      tab.captionSource = kCaptionFieldName;
      return tab;
    }
  }
}

void MakeFixture() {
  static bool made = false;
  if (made) return;
  made = true;
  DatabaseOptions options;
  options.records = kRecords;
  if (!MakeDatabase(DatabasePath(), "People", options)) std::exit(1);
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Bench");
  form.startSmartphoneEdit = 1;
  form.formHeight = 16 + 50 * 16 + 100;
  for (int k = 0; k < 100; ++k) AddItem(form, BenchItem(k));
  if (!SaveForms(forms, DatabasePath(), "People")) std::exit(1);
}

// The heap in use, Qt's pixmap cache emptied first (the style keeps drawn pieces there up to a fixed
// limit; it is no growth of the form view).
long HeapInUse() {
  // Objects Qt deletes later are deleted now, as the program's event loop does between two keys.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QPixmapCache::clear();
  return static_cast<long>(mallinfo2().uordblks);
}

struct Program {
  ScriptedServices services;
  HandheldApp app{services, DeviceFolders((Scratch() / "device").string()),
                  RegistryStore((Scratch() / "registry").string())};
  Program() {
    app.InitEngineSettings();
    app.OpenDatabaseFile(DatabasePath());
  }
};

Program& TheProgram() {
  MakeFixture();
  static Program program;
  return program;
}

void OpenView(FormViewDialog& view) {
  view.resize(240, 320);
  view.show();
  view.InitDialog();
  QApplication::processEvents();
}

void BM_FormView_Open(benchmark::State& state) {
  Program& program = TheProgram();
  for (auto _ : state) {
    program.app.State().CurrentRecord = 0;
    program.app.State().EditingNewRecord = 0;
    auto view = std::make_unique<FormViewDialog>(program.app, QSize(240, 320));
    OpenView(*view);
    benchmark::DoNotOptimize(view->CurrentForm());
    state.PauseTiming();
    view.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}

// One iteration: 100 Next Record steps (the record in work stored first, as the action does); the time
// per step is the iteration's time / 100.
void BM_FormView_Next100(benchmark::State& state) {
  Program& program = TheProgram();
  program.app.State().CurrentRecord = 0;
  program.app.State().EditingNewRecord = 0;
  FormViewDialog view(program.app, QSize(240, 320));
  OpenView(view);
  double growth = 0;
  int rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    view.ShowRecord(0, false);
    QApplication::processEvents();
    const long before = HeapInUse();
    state.ResumeTiming();
    CorvalinPDB* db = program.app.CurrentDatabase();
    for (int step = 0; step < kSteps; ++step) {
      view.StoreAndSaveRecord();
      int32_t position = program.app.State().CurrentRecord;
      const int32_t next = FindNextInFilter(*db, &position, 1, 0);
      view.ShowRecord(next, false);
      QApplication::processEvents();
    }
    state.PauseTiming();
    growth += static_cast<double>(HeapInUse() - before) / kSteps;
    ++rounds;
    state.ResumeTiming();
  }
  state.counters["heap_growth_bytes_per_step"] = rounds ? growth / rounds : 0;
}

// The same 100 steps without storing the record in work: what the screen alone costs.
void BM_FormView_Show100(benchmark::State& state) {
  Program& program = TheProgram();
  program.app.State().CurrentRecord = 0;
  program.app.State().EditingNewRecord = 0;
  FormViewDialog view(program.app, QSize(240, 320));
  OpenView(view);
  for (auto _ : state) {
    for (int step = 0; step < kSteps; ++step) {
      view.ShowRecord(step + 1, false);
      QApplication::processEvents();
    }
  }
}

// 100 plain widgets of the form's classes (the same mix), made, shown, painted and destroyed: what one
// Next Record asks of Qt at the least.
void BM_Qt_100PlainWidgets(benchmark::State& state) {
  MakeFixture();
  QWidget parent;
  parent.resize(240, 320);
  parent.show();
  QApplication::processEvents();
  double growth = 0;
  int rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long before = HeapInUse();
    state.ResumeTiming();
    {
      QWidget page(&parent);
      page.setGeometry(0, 0, 240, 1400);
      for (int k = 0; k < 100; ++k) {
        if (k % 20 == 19) continue;  // Images are drawings, not widgets
        QWidget* w = nullptr;
        switch (k % 7) {
          case 0: w = new QPlainTextEdit("Ada", &page); break;
          case 1: w = new QLabel("Ada", &page); break;
          case 2: w = new QPushButton("7", &page); break;
          case 3: w = new QCheckBox("Done", &page); break;
          case 4: w = new QPushButton("Work", &page); break;
          case 5: {
            auto* tree = new QTreeWidget(&page);
            tree->setHeaderHidden(true);
            new QTreeWidgetItem(tree, QStringList{"Home"});
            w = tree;
            break;
          }
          default: w = new QPushButton("Name", &page); break;
        }
        w->setGeometry(3 + (k % 2) * 120, 24 + (k / 2) * 24, 114, 18);
        // The form's controls carry their item's colours.
        QPalette palette = w->palette();
        palette.setColor(QPalette::Button, QColor(0xE0, 0xE0, 0xF0));
        palette.setColor(QPalette::ButtonText, Qt::black);
        w->setPalette(palette);
      }
      page.show();
      QApplication::processEvents();
    }
    QApplication::processEvents();
    state.PauseTiming();
    growth += static_cast<double>(HeapInUse() - before);
    ++rounds;
    state.ResumeTiming();
  }
  state.counters["heap_growth_bytes_per_step"] = rounds ? growth / rounds : 0;
}

BENCHMARK(BM_FormView_Open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormView_Next100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormView_Show100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qt_100PlainWidgets)->Unit(benchmark::kMillisecond);

}  // namespace
