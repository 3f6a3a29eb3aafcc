// cvlcondcfg, the configuration program of the Palm conduit's per-database settings. The command line
// is not read, but for "--help", which prints the usage and ends. At every start the program stores its folder as "PalmCondPath"; then it shows
// "Corvalin Tidewell Options" and ends with 0. With CORVALIN_DESCRIBE_AND_EXIT set, the dialog prints
// its caption and databases and closes at once (for runs without anyone at the screen).
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <cstdio>

#include "command_line_usage.h"
#include "conduit_configuration.h"
#include "display_check.h"
#include "engine_context.h"
#include "sync_dialog_services.h"
#include "sync_settings.h"
#include "unattended_run.h"

namespace {

constexpr const char kProgram[] = "cvlcondcfg";

constexpr const char kUsage[] =
    "Usage: cvlcondcfg\n"
    "The configuration program of the Palm conduit: edits the list of databases that HotSync\n"
    "synchronises (MultiSyncSettings.dat in the install folder), their users, sync methods, commands and\n"
    "ODBC exchange, in the dialog \"Corvalin Tidewell Options\". It takes no arguments; at every start it\n"
    "stores its folder as \"PalmCondPath\", where the desktop manager finds it.\n"
    "  --help   print this text and end\n"
    "Without a display the program says so in one line and ends with exit code 3.\n";

// The rows of a described dialog.
void DescribeRows(QDialog& dialog) {
  if (auto* rows = dialog.findChild<QListWidget*>(QStringLiteral("ctl1025")))
    for (int i = 0; i < rows->count(); ++i) std::printf("row: %s\n", rows->item(i)->text().toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv) {
  if (corvalin::AsksForUsage(argc, argv)) return corvalin::PrintUsage(kUsage);
  const char* reason = "";
  if (!corvalin::DisplayAvailable(&reason)) {
    corvalin::ReportNoDisplay(kProgram, reason);
    return corvalin::kNoDisplayExitCode;
  }
  corvalin::InstallNoDisplayHandler(kProgram);
  corvalin::SetEngineProfile(corvalin::ConduitProfile());
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvalin Tidewell Options"));
  // Without a screen nobody answers the dialog: it is cancelled, said on standard error, and the run fails.
  // A described run answers its dialogs itself (DescribingSyncDialogServices).
  if (!corvalin::DescribeAndExitRequested()) corvalin::StartAttendance(kProgram);
  if (!corvalin::StoreProgramFolder(QCoreApplication::applicationDirPath().toStdString()))
    std::fprintf(stderr, "%s: the program's folder could not be stored as PalmCondPath\n", kProgram);
  corvalin::QtSyncDialogServices plain;
  corvalin::DescribingSyncDialogServices describing(DescribeRows);
  corvalin::SyncDialogServices& services =
      corvalin::DescribeAndExitRequested() ? static_cast<corvalin::SyncDialogServices&>(describing) : plain;
  corvalin::SyncMessagesAsBoxes messages(services);
  corvalin::MultiSyncSettings settings;
  corvalin::RunConduitConfiguration(settings, services);
  return corvalin::UnattendedExitCode(0);
}
