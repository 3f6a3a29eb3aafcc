// cvxodbc: the data exchange tool. Imports ODBC tables into database files, exports database files to
// ODBC tables and merges the two, interactively or, with "autorun:{true}", as a quiet run that ends
// with an exit code (see exchange_report.h).
//   cvxodbc [OPTIONS]        options as "key:{value}", e.g. odbctopdb pdbfile:{/d/a.pdb} table:{orders}
//   cvxodbc /?               the option list (a dialog; on standard output without a display)
//   cvxodbc --help | -h      the option list on standard output
// A quiet run needs no display: without one it runs on Qt's offscreen platform. An interactive start
// without a display says so in one line and ends with code 2.
#include <QApplication>
#include <QDialog>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "display_check.h"
#include "exchange_dialogs.h"
#include "exchange_host.h"
#include "exchange_main_dialog.h"
#include "exchange_options.h"
#include "exchange_report.h"
#include "exchange_services.h"
#include "file_checks.h"
#include "process_locale.h"
#include "registry_store.h"
#include "unattended_run.h"

namespace {

constexpr const char* kProgram = "cvxodbc";

QtMessageHandler g_displayHandler = nullptr;

// A quiet run's standard error holds its own reports only: Qt's notes and warnings (a missing
// XDG_RUNTIME_DIR, fonts of the offscreen platform) are dropped; what ends the process still goes on.
void QuietMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && g_displayHandler) g_displayHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvalin::exchange;
  // A name the program could not carry is refused with its cause before anything starts.
  if (const std::string notUtf8 = corvalin::ArgumentNotUtf8Text(argc, argv); !notUtf8.empty()) {
    std::fprintf(stderr, "%s\n", notUtf8.c_str());
    return kExitCannotStart;
  }
  const std::string text = JoinArguments(argc, argv);
  const bool help = AsksForCommandLineHelp(text);
  const bool quiet = !help && IsQuietStartText(text);

  if (AsksForHelpOnStandardOutput(text)) {
    std::fputs(CommandLineHelpText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  const char* reason = "";
  if (!corvalin::DisplayAvailable(&reason)) {
    if (help) {
      // Without a window to show it in, the option list goes to standard output.
      std::fputs(CommandLineHelpText().toLocal8Bit().constData(), stdout);
      return 0;
    }
    if (!quiet) {
      corvalin::ReportNoDisplay(kProgram, reason);
      return kExitCannotStart;
    }
    // A quiet run shows no window: the sync utility starts it without a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  corvalin::InstallNoDisplayHandler(kProgram, kExitCannotStart);
  if (quiet) g_displayHandler = qInstallMessageHandler(QuietMessageHandler);
  UseUtf8Characters();
  try {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvalin Data Exchange for ODBC"));
    QApplication::setWindowIcon(ExchangeIcon());
    // Without a screen, or in a quiet run, nobody answers a box: its text goes to standard error, the
    // safe answer is taken, and the run fails.
    corvalin::StartAttendance(kProgram, quiet);
    if (help && corvalin::NobodyToAnswer()) {
      // The option list goes to standard output, as without a display.
      std::fputs(CommandLineHelpText().toLocal8Bit().constData(), stdout);
      return 0;
    }
    std::unique_ptr<ExchangeServices> services = NewQtExchangeServices();
    ExchangeHost host;
    if (!help) {
      // A registry store that cannot be used is told once; the run goes on with the defaults.
      if (const std::string problem = corvalin::UserRegistry().CheckFile(); !problem.empty()) {
        if (quiet)
          std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
        else
          services->ShowMessage(nullptr, QApplication::applicationName(), QString::fromLocal8Bit(problem.c_str()),
                                BoxIcon::Error);
      }
      StartExchangeEngine(&host);
      RegisterExchangeFolder(ToLocal(GetProgramFolder()));
    }
    std::unique_ptr<ExchangePageFactory> pages = NewExchangePageFactory();
    ExchangeApp program(*services, *pages);
    // The process ends when the dialog it shows closes; no exit code of its own then.
    program.InitInstance(text);
    return corvalin::UnattendedExitCode(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return quiet ? kExitFailed : 1;
  }
}
