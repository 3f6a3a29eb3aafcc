// CorvalinSP, the handheld program, in a phone-sized window on the desktop.
//   CorvalinSP [--screen 240x320|176x220|320x240] [command line of the device]
// The device's files live under $CORVALIN_DEVICE_ROOT (default $XDG_DATA_HOME/corvalin/device); the
// settings in the shared registry store under "Software\Corvalin3" ("ScreenSize" keeps a screen size).
//   CorvalinSP --help   prints the usage and ends
// SIGTERM and SIGINT end it without saving (the infrared folder and the single-instance lock let go).
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "command_line_usage.h"
#include "display_check.h"
#include "handheld_program.h"
#include "handheld_settings.h"
#include "single_instance.h"
#include "unattended_run.h"

namespace {

constexpr const char kUsage[] =
    "Usage: CorvalinSP [--screen 240x320|176x220|320x240] [command line of the device]\n"
    "The handheld program in a phone-sized window. Its device's files live under $CORVALIN_DEVICE_ROOT\n"
    "(default $XDG_DATA_HOME/corvalin/device); the screen size given is kept for later starts. A second\n"
    "start hands its command line to the program already running and ends.\n"
    "  --help   print this text and end\n"
    "Without a display the program says so in one line and ends with exit code 3.\n";

int endPipe[2] = {-1, -1};

// A signal only writes its number into the pipe; the program ends on its event loop.
extern "C" void OnEndSignal(int signalNumber) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] const ssize_t n = ::write(endPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (corvalin::AsksForUsage(argc, argv)) return corvalin::PrintUsage(kUsage);
  using namespace corvalin::handheld;
  const char* reason = nullptr;
  if (!corvalin::DisplayAvailable(&reason)) {
    corvalin::ReportNoDisplay("CorvalinSP", reason);
    return corvalin::kNoDisplayExitCode;
  }
  corvalin::InstallNoDisplayHandler("CorvalinSP");
  QApplication application(argc, argv);
  QApplication::setApplicationName("CorvalinSP");
  // Without a screen nobody answers a message or a question: its text goes to standard error, the safe
  // answer is taken, and the program ends with a failing status.
  corvalin::StartAttendance("CorvalinSP");

  // The screen size: the switch's, kept for later starts when the program knows it; else the one kept. An
  // unknown size is said once and never kept (one kept by an earlier version is forgotten).
  SettingsStore settings;
  QString asked;
  bool switched = false;
  QStringList rest;
  const QStringList args = QApplication::arguments();
  for (int k = 1; k < args.size(); ++k) {
    if (args[k] == "--screen" && k + 1 < args.size()) {
      asked = args[++k];
      switched = true;
    } else {
      rest << args[k];
    }
  }
  std::string stored;
  const QString screenText =
      switched ? asked : (settings.Read("ScreenSize", stored) ? QString::fromStdString(stored) : QString());
  bool known = false;
  const QSize screen = ScreenSizeFromText(screenText.isEmpty() ? QString("240x320") : screenText, &known);
  if (!screenText.isEmpty() && !known) {
    std::fprintf(stderr, "CorvalinSP: unknown screen size %s, using 240x320\n", qPrintable(screenText));
    if (!switched) settings.Write("ScreenSize", "");
  } else if (switched) {
    settings.Write("ScreenSize", screenText.toStdString());
  }

  const QString commandLine = rest.join(' ');
  SingleInstance instance(SingleInstance::DefaultFolder());
  const SingleInstance::Outcome outcome = instance.Activate(commandLine);
  if (outcome != SingleInstance::Outcome::First) return 0;

  // The whole program, its parts joined once by its composition root (HandheldComposition).
  HandheldProgram program(screen, DefaultDeviceRoot());
  instance.onCommandLine = [&program](const QString& line) { program.OnCopyData(line); };
  // SIGTERM and SIGINT end the program at once, whatever screen is open: the device leaves the infrared
  // folder and the single-instance lock goes, and nothing is saved that the user did not save.
  std::unique_ptr<QSocketNotifier> endNotifier;
  if (::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    endNotifier = std::make_unique<QSocketNotifier>(endPipe[0], QSocketNotifier::Read);
    QObject::connect(endNotifier.get(), &QSocketNotifier::activated, [&program, &instance] {
      unsigned char signalNumber = 0;
      if (::read(endPipe[0], &signalNumber, 1) != 1) return;
      program.EndWithoutSaving();
      instance.Release();
      std::fflush(nullptr);
      // The program ends as the signal ends one, so that its starter sees why.
      ::signal(signalNumber, SIG_DFL);
      ::raise(signalNumber);
      ::_exit(128 + signalNumber);
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }
  std::string error;
  const QString samples = QDir(QApplication::applicationDirPath()).filePath("SampleDBs");
  if (!program.Start(samples.toStdString(), &error)) {
    std::fprintf(stderr, "CorvalinSP: %s\n", error.c_str());
    return 1;
  }
  program.OnCopyData(commandLine);
  return corvalin::UnattendedExitCode(QApplication::exec());
}
