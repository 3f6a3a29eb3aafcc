// The forms designer's design window on a 1024 x 768 form at scale 2 (a 2048 x 1536 client) holding 100
// items of every type: one repaint with grid size 1, grid size 5 and the grid off, and one step of an
// item dragged on the window (the move, then the repaint it asks for), in the same run. Every sample is
// what a user waits for: the event handled and the window painted (update, then the pending events).
// The aims: grid 1 within 3x of the grid off (the dots come from one cached picture), a drag step within
// 2x of a repaint (only the moved item's proxy is refreshed). The four measurements take turns, and the
// summary prints their medians and the ratios. Run offscreen: QT_QPA_PLATFORM=offscreen design_surface_qbench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "designer_host.h"
#include "edit_form.h"
#include "engine_context.h"
#include "forms_form.h"
#include "sample_database.h"
#include "scripted_services.h"

#undef slots
#include "forms_file.h"

using namespace corvalin;
using namespace corvalin::designer;

namespace {

struct Surface {
  Surface() {
    SetEngineProfile(FormsDesignerProfile());
    SetEngineHost(&host);
    d.paths.programPath = QStringLiteral("/opt/corvalin/bin/CVForms");
    main = std::make_unique<TFormsForm>(d.services, tools, dialogs, QStringList(), MakeEditForm);
    main->resize(2300, 1800);
    main->show();
    const QString path = QDir(d.dir.path()).filePath(QStringLiteral("Contacts.PDB"));
    CreateSampleDatabase(QFile::encodeName(path).constData());
    main->OpenDatabase(path);
    main->CreateNewForm();
    window = static_cast<TEditForm*>(main->CurrentWindow());
    FormRecord* form = window->Form();
    form->formWidth = 1024;
    form->formHeight = 768;
    window->BuildForm();
    const int types[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11};
    for (int k = 0; k < kMaxFormItems; ++k) {
      const int type = types[k % 10];
      window->AddItem(type, 1 + (k % 10) * 100, 1 + (k / 10) * 70);
      FormItem& item = form->items[form->itemCount - 1];
      if (type == 4 || type == 6 || type == 2) item.dataField = 0;
    }
    window->BuildForm();
    window->show();
    QApplication::processEvents();
  }
  ~Surface() {
    main.reset();
    SetEngineHost(nullptr);
  }
  void Mouse(QEvent::Type type, QPoint at) {
    QWidget* canvas = window->Canvas();
    QMouseEvent event(type, QPointF(at), QPointF(canvas->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
  }

  ScriptedDesktop d;
  DesignerEngineHost host;
  PlaceholderToolWindows tools;
  PlaceholderDialogs dialogs;
  std::unique_ptr<TFormsForm> main;
  TEditForm* window = nullptr;
  int step = 0;
};

Surface& TheSurface() {
  static Surface surface;
  return surface;
}

std::map<std::string, std::vector<double>> samples;

void Repaint(benchmark::State& state, const char* name, int gridSize) {
  Surface& s = TheSurface();
  s.main->Program().grid.showGridLines = gridSize > 0;
  s.main->Program().grid.gridSize = gridSize > 0 ? gridSize : 5;
  s.window->Canvas()->repaint();  // the grid picture of this size, drawn once
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    s.window->Canvas()->update();
    QApplication::processEvents();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    state.SetIterationTime(seconds);
    samples[name].push_back(seconds);
  }
}

// One step of a drag of the Tab of the first row (it takes no clicks itself: the window drags it).
void DragStep(benchmark::State& state) {
  Surface& s = TheSurface();
  s.main->Program().grid.showGridLines = true;
  s.main->Program().grid.gridSize = 5;
  FormItem& tab = s.window->Form()->items[7];
  tab.left = 701;
  tab.top = 1;
  s.window->RefreshItem(7);
  QPoint at(2 * 701 + 10, 2 * 1 + 6);
  s.Mouse(QEvent::MouseButtonPress, at);
  QApplication::processEvents();
  for (auto _ : state) {
    at += QPoint(1, 1);
    QElapsedTimer timer;
    timer.start();
    s.Mouse(QEvent::MouseMove, at);
    QApplication::processEvents();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    state.SetIterationTime(seconds);
    samples["DragStep"].push_back(seconds);
  }
  s.Mouse(QEvent::MouseButtonRelease, at);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void PrintSummary() {
  auto median = [](const char* name) {
    auto it = samples.find(name);
    return it == samples.end() ? 0.0 : Median(it->second) * 1e3;
  };
  const double off = median("RepaintGridOff"), five = median("RepaintGrid5"), one = median("RepaintGrid1"),
               drag = median("DragStep");
  std::printf("\nmedians (ms): grid off %.3f, grid 5 %.3f, grid 1 %.3f, drag step %.3f\n", off, five, one, drag);
  if (off > 0) std::printf("grid 1 / grid off = %.2f (aim <= 3), drag step / repaint (grid 5) = %.2f (aim <= 2)\n",
                           one / off, five > 0 ? drag / five : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The measurements take turns: ten rounds of each, interleaved, unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=10", interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  auto add = [](const char* name, auto fn) {
    benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
  };
  add("RepaintGridOff", [](benchmark::State& st) { Repaint(st, "RepaintGridOff", 0); });
  add("RepaintGrid5", [](benchmark::State& st) { Repaint(st, "RepaintGrid5", 5); });
  add("RepaintGrid1", [](benchmark::State& st) { Repaint(st, "RepaintGrid1", 1); });
  add("DragStep", DragStep);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  TheSurface().main.reset();
  return 0;
}
