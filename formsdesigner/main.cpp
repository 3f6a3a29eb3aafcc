// CVForms: the forms designer.
//   CVForms [DATABASE.PDB]
//   --describe-and-exit   prints what the main window shows once the database of the command line is
//                         open, then closes it (for runs without a screen, e.g. QT_QPA_PLATFORM=offscreen)
//   --help                prints the usage and ends
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "command_line_usage.h"
#include "designer_host.h"
#include "desktop_services.h"
#include "details_panel.h"
#include "display_check.h"
#include "edit_form.h"
#include "engine_context.h"
#include "form_wizard.h"
#include "forms_form.h"
#include "handheld_users.h"
#include "screen_fit.h"
#include "tool_windows.h"
#include "unattended_run.h"

namespace {

constexpr const char kUsage[] =
    "Usage: CVForms [DATABASE.PDB]\n"
    "The forms designer: designs the record screens (forms) of a database, kept in its forms data file\n"
    "(<database name>_CVF.PDB). With a database given, it opens that database and its forms.\n"
    "  --describe-and-exit   print what the main window shows once the database is open, then close it\n"
    "  --help                print this text and end\n"
    "Without a display the program says so in one line and ends with exit code 3. The help page is\n"
    "CVLForms.html beside the program (Help).\n";

// An exception that escapes a handler is shown in the exception box and ends the program; nothing is
// saved on that path.
class FormsApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      Fail(QString::fromLocal8Bit(e.what()));
    } catch (...) {
      Fail(QStringLiteral("Unknown error"));
    }
    return false;
  }
  static void Fail(const QString& text) {
    std::fprintf(stderr, "CVForms: %s\n", qPrintable(text));
    if (!corvalin::NobodyToAnswer()) QMessageBox::critical(nullptr, QStringLiteral("Corvalin Forms Desktop"), text);
    std::_Exit(1);
  }
};

void Describe(corvalin::designer::TFormsForm& main) {
  std::printf("Shown: main window \"%s\"\n", qPrintable(main.windowTitle()));
  QStringList menus;
  for (QAction* a : main.menuBar()->actions()) {
    if (a->menu()) menus << a->text().remove(QLatin1Char('&'));
  }
  std::printf("  menus: %s\n", qPrintable(menus.join(QStringLiteral(", "))));
  QStringList enabled;
  for (QAction* a : main.findChildren<QAction*>()) {
    if (!a->objectName().isEmpty() && main.Action(a->objectName()) == a && a->isEnabled()) enabled << a->objectName();
  }
  std::printf("  enabled commands: %s\n", qPrintable(enabled.join(QStringLiteral(", "))));
  std::printf("  status bar: \"%s\" | \"%s\"\n", qPrintable(main.StatusPanel(0)->text()),
              qPrintable(main.StatusPanel(1)->text()));
  std::printf("  forms file: %s\n", qPrintable(main.Program().formsPath));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (corvalin::AsksForUsage(argc, argv)) return corvalin::PrintUsage(kUsage);
  bool describe = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--describe-and-exit") == 0) describe = true;
    else args.push_back(argv[i]);
  }
  const char* reason = "";
  if (!corvalin::DisplayAvailable(&reason)) {
    corvalin::ReportNoDisplay("CVForms", reason);
    return corvalin::kNoDisplayExitCode;
  }
  corvalin::InstallNoDisplayHandler("CVForms");
  try {
    int qtArgc = static_cast<int>(args.size());
    args.push_back(nullptr);
    FormsApplication app(qtArgc, args.data());
    // The application name only: a display name would be appended to every window caption.
    QApplication::setApplicationName(QStringLiteral("Corvalin Forms Desktop"));
    // Without a screen nobody answers a box: its text goes to standard error and the run fails.
    corvalin::StartAttendance("CVForms");

    // The engine and the handheld services as the designer builds them.
    corvalin::SetEngineProfile(corvalin::FormsDesignerProfile());
    corvalin::designer::DesignerEngineHost host;
    corvalin::SetEngineHost(&host);
    corvalin::HandheldSetup setup = corvalin::CurrentHandheldSetup();
    setup.designerBuild = true;
    corvalin::SetHandheldSetup(setup);

    QStringList parameters = QApplication::arguments();
    parameters.removeFirst();
    corvalin::QtDesktopServices services;
    corvalin::designer::DesignerToolWindows tools;
    corvalin::designer::DesignerDialogs dialogs;
    corvalin::designer::TFormsForm main(services.Services(), tools, dialogs, parameters,
                                       corvalin::designer::MakeEditForm);
    tools.Attach(main);
    dialogs.Attach(main);
    dialogs.skipWelcome = describe || corvalin::NobodyToAnswer();
    // Every window fits the free area of its screen, frame and all (a window manager's panels left out).
    app.installEventFilter(new corvalin::designer::ScreenFit(&app));
    // Maximised; without a window manager to do it, the window takes the screen's free area itself (its
    // size when the user restores it is fitted then, once the window manager's frame is known).
    if (QScreen* screen = QGuiApplication::primaryScreen()) main.setGeometry(screen->availableGeometry());
    main.showMaximized();
    if (describe) {
      // Once the first show has opened the command line's database and no step is pumping events.
      auto* poll = new QTimer(&main);
      QObject::connect(poll, &QTimer::timeout, &main, [&main, poll] {
        // No one can answer a box on a run without a screen: its text is printed and it is cancelled
        // (for a question: the answer that changes nothing).
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            std::printf("Message: \"%s\"\n", qPrintable(box->text()));
            std::fflush(stdout);
            box->reject();
          }
        }
        if (main.Program().firstShow || corvalin::NestedLoopDepth() > 0) return;
        poll->stop();
        Describe(main);
        // A close that a question kept open (nobody there to answer it) still ends the run, which then fails.
        if (main.close() || corvalin::NobodyToAnswer()) QApplication::exit(0);
      });
      poll->start(10);
    }
    const int code = app.exec();
    corvalin::SetEngineHost(nullptr);
    return corvalin::UnattendedExitCode(code);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "CVForms: %s\n", e.what());
    return 1;
  }
}
