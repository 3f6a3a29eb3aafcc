// CorvalinSP, the handheld program, in a phone-sized window on the desktop.
//   CorvalinSP [--screen 240x320|176x220|320x240] [command line of the device]
// The device's files live under $CORVALIN_DEVICE_ROOT (default $XDG_DATA_HOME/corvalin/device); the
// settings in the shared registry store under "Software\Corvalin3" ("ScreenSize" keeps a screen size).
//   CorvalinSP --help   prints the usage and ends
#include <QApplication>
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "command_line_usage.h"
#include "display_check.h"
#include "handheld_program.h"
#include "handheld_settings.h"
#include "single_instance.h"

namespace {

constexpr const char kUsage[] =
    "Usage: CorvalinSP [--screen 240x320|176x220|320x240] [command line of the device]\n"
    "The handheld program in a phone-sized window. Its device's files live under $CORVALIN_DEVICE_ROOT\n"
    "(default $XDG_DATA_HOME/corvalin/device); the screen size given is kept for later starts. A second\n"
    "start hands its command line to the program already running and ends.\n"
    "  --help   print this text and end\n"
    "Without a display the program says so in one line and ends with exit code 3.\n";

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

  SettingsStore settings;
  QString screenText;
  std::string stored;
  if (settings.Read("ScreenSize", stored)) screenText = QString::fromStdString(stored);
  QStringList rest;
  const QStringList args = QApplication::arguments();
  for (int k = 1; k < args.size(); ++k) {
    if (args[k] == "--screen" && k + 1 < args.size()) {
      screenText = args[++k];
      settings.Write("ScreenSize", screenText.toStdString());
    } else {
      rest << args[k];
    }
  }
  bool known = false;
  const QSize screen = ScreenSizeFromText(screenText.isEmpty() ? QString("240x320") : screenText, &known);
  if (!screenText.isEmpty() && !known)
    std::fprintf(stderr, "CorvalinSP: unknown screen size %s, using 240x320\n", qPrintable(screenText));

  const QString commandLine = rest.join(' ');
  SingleInstance instance(SingleInstance::DefaultFolder());
  const SingleInstance::Outcome outcome = instance.Activate(commandLine);
  if (outcome != SingleInstance::Outcome::First) return 0;

  // The whole program, its parts joined once by its composition root (HandheldComposition).
  HandheldProgram program(screen, DefaultDeviceRoot());
  instance.onCommandLine = [&program](const QString& line) { program.OnCopyData(line); };
  std::string error;
  const QString samples = QDir(QApplication::applicationDirPath()).filePath("SampleDBs");
  if (!program.Start(samples.toStdString(), &error)) {
    std::fprintf(stderr, "CorvalinSP: %s\n", error.c_str());
    return 1;
  }
  program.OnCopyData(commandLine);
  return QApplication::exec();
}
