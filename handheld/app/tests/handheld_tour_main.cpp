// handheld_tour TOUR ARGS...: runs one of CorvalinSP's screen tours (handheld_tours.h).
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include "handheld_tours.h"
#include "phone_screen.h"

int main(int argc, char** argv) {
  using namespace corvalin::handheld;
  // Each tour name is paired with its function; the first argument must match a name exactly, and
  // a missing or unknown name falls through to the usage line and exit code 2.
  const struct {
    const char* name;
    int (*run)(const TourSetup&);
  } tours[] = {{"screens", ScreensTour}, {"alarm-beam", AlarmBeamTour}, {"editor", EditorTour}, {"form", FormTour}};
  QApplication application(argc, argv);
  const QStringList args = QApplication::arguments();
  for (const auto& tour : tours) {
    if (args.size() < 2 || args[1] != tour.name) continue;
    // QTemporaryDir deletes its folder when it goes out of scope, which happens only after
    // tour.run returns, so the device and registry outlast the whole tour.
    QTemporaryDir scratch;
    qputenv("CORVALIN_REGISTRY", QDir(scratch.path()).filePath("registry").toLocal8Bit());
    TourSetup setup;
    setup.args = args.mid(2);
    bool known = false;
    // setup.args starts after the tour name, so Arg(1) is the second argument after it, e.g.
    // "handheld_tour screens list 320x240" reads "320x240"; without one, "240x320" is parsed.
    setup.size = ScreenSizeFromText(setup.Arg(1, "240x320"), &known);
    setup.device = std::filesystem::path(scratch.path().toStdString()) / "device";
    return tour.run(setup);
  }
  std::fprintf(stderr, "usage: %s screens|alarm-beam|editor|form ARGS...\n", argv[0]);
  return 2;
}
