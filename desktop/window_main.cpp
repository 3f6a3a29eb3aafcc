// The window part of CorvalinDesktop (libcorvalin_desktop_window.so): the main window, its dialogs and
// every conversion that needs Qt Gui or a window, loaded by the program (main.cpp, window_part.h) when the
// command line asks for more than a conversion run with Qt Core alone. Its entry points:
//   CorvalinDesktopWindowMain(argc, argv)   the program's start with its own command line:
//     [DATABASE.PDB | command-line conversion keywords]
//     --describe-and-exit   prints what the main window shows once it is up, then closes it (for runs
//                           without a screen, e.g. QT_QPA_PLATFORM=offscreen)
//     --quit-after-start    runs the start-up step of the welcome timer at once, and ends once the window
//                           has been painted (for timing the start); with CORVALIN_STOP_AT_REST set it
//                           stops itself (SIGSTOP) once it has settled after the paint, so that a
//                           benchmark can read what it holds at rest, and ends when continued
//   CorvalinDesktopLoadPicture(path, value)  a picture file as an Image value (a CSV import's pictures)
//   CorvalinDesktopDrawPicture(value, picture, problem)  an Image value as a PNG picture (the pictures of
//                                                       the HTML and document conversions)
// A conversion that shows no window runs without any, whatever the session (windowless_conversion.h);
// with CORVALIN_CONVERSION_WINDOWS set it runs in the main window as one that asks does (to compare the
// two ways).
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "command_line_runner.h"
#include "corvalin_export.h"
#include "csv_import_dialogs.h"
#include "db_list_view.h"
#include "desktop_composition.h"
#include "display_check.h"
#include "file_checks.h"
#include "main_window.h"
#include "resident_memory.h"
#include "unattended_run.h"
#include "windowless_conversion.h"

namespace {

// The grid of a database window as text: status panels, header and the first rows.
void DescribeListWindow(corvalin::TDBListView& list) {
  QStringList panels;
  for (int i = 0; i < 5; ++i) panels << list.StatusText(i);
  std::printf("    status: %s\n", qPrintable(panels.join(QStringLiteral(" | "))));
  const QAbstractItemModel* model = list.ListModel();
  QStringList header;
  for (int c = 0; c < model->columnCount(); ++c) header << model->headerData(c, Qt::Horizontal).toString();
  std::printf("    columns: %s\n", qPrintable(header.join(QStringLiteral(" | "))));
  for (int r = 0; r < model->rowCount() && r < 20; ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) {
      const QModelIndex index = model->index(r, c);
      const QVariant check = model->data(index, Qt::CheckStateRole);
      cells << (check.isValid() ? (check.toInt() == Qt::Checked ? QStringLiteral("[x]") : QStringLiteral("[ ]"))
                                : model->data(index).toString().replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    std::printf("    %d: %s\n", r + 1, qPrintable(cells.join(QStringLiteral(" | "))));
  }
}

void Describe(corvalin::TDatabaseListView& main) {
  std::printf("Shown: main window \"%s\" (%dx%d)\n", qPrintable(main.windowTitle()), main.width(), main.height());
  QStringList menus;
  for (QAction* a : main.menuBar()->actions()) {
    if (a->isVisible() && a->menu()) menus << a->text().remove(QLatin1Char('&'));
  }
  std::printf("  menus: %s\n", qPrintable(menus.join(QStringLiteral(", "))));
  QStringList enabled;
  for (QToolButton* b : main.findChildren<QToolButton*>()) {
    if (main.ToolButton(b->objectName()) == b && b->isEnabled()) enabled << b->objectName();
  }
  std::printf("  enabled tool buttons: %s\n", qPrintable(enabled.join(QStringLiteral(", "))));
  const QList<QMdiSubWindow*> windows = main.MdiArea()->subWindowList();
  std::printf("  status bar: \"%s\" | \"%s\"\n", qPrintable(main.StatusPanel(0)->text()),
              qPrintable(main.StatusPanel(1)->text()));
  std::printf("  database windows: %d\n", static_cast<int>(windows.size()));
  for (QMdiSubWindow* w : windows) {
    std::printf("  window \"%s\"\n", qPrintable(w->windowTitle()));
    if (auto* list = qobject_cast<corvalin::TDBListView*>(w->widget())) DescribeListWindow(*list);
  }
  std::fflush(stdout);
}

// Runs `then` once the main window has painted for the first time (queued, after the whole window has
// been painted and shown).
class FirstPaintWatch : public QObject {
 public:
  FirstPaintWatch(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QTimer::singleShot(0, parent(), then_);
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> then_;
};

// Whether the X display the session names answers, asked of the X library itself before Qt starts (so
// that a conversion that would ask in a window is answered as with no display when none answers). True
// when it cannot be told here: another platform chosen, no X display named, or no X library.
bool NamedDisplayAnswers() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return true;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return true;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  if (!connect || !hasError || !disconnect) return true;
  void* connection = connect(display, nullptr);
  const bool answers = connection && hasError(connection) == 0;
  if (connection) disconnect(connection);
  return answers;
}

}  // namespace

extern "C" CORVALIN_EXPORT bool CorvalinDesktopLoadPicture(const char* path, uint8_t* value) {
  return corvalin::LoadPictureValue(path, value);
}

extern "C" CORVALIN_EXPORT bool CorvalinDesktopDrawPicture(const uint8_t* value, corvalin::OutputPicture* picture,
                                                           QString* problem) {
  return corvalin::PictureOfImageValue(value, picture, problem);
}

// The program (main.cpp) has refused names it could not carry and answered --help before it calls this.
extern "C" CORVALIN_EXPORT int CorvalinDesktopWindowMain(int argc, char** argv) {
  bool describe = false;
  bool quitAfterStart = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--describe-and-exit") == 0) describe = true;
    else if (i > 0 && std::strcmp(argv[i], "--quit-after-start") == 0) quitAfterStart = true;
    else args.push_back(argv[i]);
  }
  // A conversion asked for on the command line runs without a screen when there is none.
  QStringList early;
  for (size_t i = 1; i < args.size(); ++i) early << QString::fromLocal8Bit(args[i]);
  const bool conversion = corvalin::AsksForConversion(early);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const bool screen = corvalin::SessionHasScreen();
  if (conversion && !screen && !(platform && *platform)) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = static_cast<int>(args.size());
  args.push_back(nullptr);
  // A conversion that shows no window runs without any, whatever the session: no window system, style or
  // fonts are started for it (windowless_conversion.h). Only one that asks something a person at the
  // screen answers keeps its windows where there is a screen.
  if (conversion && !std::getenv("CORVALIN_CONVERSION_WINDOWS")) {
    const corvalin::CommandLineOptions options = corvalin::ParseCommandLine(early);
    // One that would ask in a window, with a display named that cannot be reached, is answered as with
    // no display at all: No, and the run fails (exit code 1).
    const char* unreachable = "";
    if (corvalin::ConversionRunsWithoutWindows(options, screen) ||
        (corvalin::RunsWithoutWindows(options) &&
         (!corvalin::DisplayAvailable(&unreachable) || !NamedDisplayAnswers()))) {
      return corvalin::RunConversionWithoutWindows(qtArgc, args.data(),
                                                   {corvalin::LoadPictureValue, corvalin::PictureOfImageValue});
    }
  }
  const char* reason = "";
  if (!corvalin::DisplayAvailable(&reason)) {
    corvalin::ReportNoDisplay("CorvalinDesktop", reason);
    return corvalin::kNoDisplayExitCode;
  }
  corvalin::InstallNoDisplayHandler("CorvalinDesktop");
  QApplication app(qtArgc, args.data());
  corvalin::NameDesktopApplication();
  // Without a screen nobody answers a box: its text goes to standard error and the run fails. A
  // conversion's boxes and dialogs are answered by its batch services (below), which say the same.
  if (!conversion) corvalin::StartAttendance("CorvalinDesktop");

  QStringList parameters = QApplication::arguments();
  parameters.removeFirst();
  corvalin::QtDesktopServices services;
  // A conversion run tells every message on standard error too; with nobody to answer (a platform that
  // shows nothing, or SILENTMODE, which asks nobody) it never waits.
  const QString platformName = QGuiApplication::platformName();
  const bool silent = conversion && corvalin::ParseCommandLine(early).silent;
  corvalin::BatchServices batch(services.Services(), silent || platformName == QLatin1String("offscreen") ||
                                                         platformName == QLatin1String("minimal"));
  corvalin::DesktopServices& desktopServices = conversion ? batch.Services() : services.Services();
  corvalin::DesktopComposition parts;
  corvalin::TDatabaseListView main(desktopServices, parts.Neighbours(), parameters);
  parts.Attach(main);
  // A conversion runs and ends without a window; anything else starts the desktop.
  if (conversion) {
    QTimer::singleShot(0, &main, [&main] { main.RunConversionWithoutWindow(); });
  } else if (!quitAfterStart) {
    // Once the window is up, the program settles at rest (resident_memory.h).
    new FirstPaintWatch(&main, [] { corvalin::SettleAtRest(); });
    main.show();
  } else {
    // The start-up step of the welcome timer at once, and the end once the window has been painted on
    // the screen (on an X display that is after the server has shown it) and the program has settled.
    struct StartSteps {
      bool welcomeDone = false;
      bool painted = false;
    };
    auto steps = std::make_shared<StartSteps>();
    auto finish = [steps] {
      if (!steps->welcomeDone || !steps->painted) return;
      corvalin::SettleAtRest();
      if (std::getenv("CORVALIN_STOP_AT_REST")) std::raise(SIGSTOP);
      QApplication::exit(0);
    };
    new FirstPaintWatch(&main, [steps, finish] {
      steps->painted = true;
      finish();
    });
    main.show();
    QTimer::singleShot(0, &main, [&main, steps, finish] {
      QTimer* welcome = main.Timer(QStringLiteral("WelcomeTimer"));
      if (welcome->isActive()) main.WelcomeTimerTimer();
      main.repaint();
      steps->welcomeDone = true;
      finish();
    });
  }
  if (describe) {
    QTimer::singleShot(1000, &main, [&main] {
      Describe(main);
      // A close that a question kept open (nobody there to answer it) still ends the run, which then fails.
      if (main.close() || corvalin::NobodyToAnswer()) QApplication::exit(0);
    });
  }
  return corvalin::UnattendedExitCode(app.exec());
}
