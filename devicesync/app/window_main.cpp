// CVLSyncWindow, the window program of CVLSync: started by CVLSync (which keeps its name and process)
// for the settings dialog ("-options", any letter case, nothing else) and for a synchronisation with the
// progress dialog (any other arguments). With CORVALIN_DESCRIBE_AND_EXIT set, the dialogs print what they
// show and close (for runs without anyone at the screen). "--help" prints the usage and ends.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "active_sync_settings_dialog.h"
#include "command_line_usage.h"
#include "device_pairing.h"
#include "device_pdb.h"
#include "display_check.h"
#include "engine_context.h"
#include "folder_device.h"
#include "registry_store.h"
#include "sync_dialog_services.h"
#include "sync_progress_dialog.h"
#include "sync_session.h"
#include "sync_worker.h"
#include "unattended_run.h"

namespace {

constexpr const char kProgram[] = "CVLSync";

constexpr const char kUsage[] =
    "Usage: CVLSyncWindow -options   the synchronisation settings dialog\n"
    "       CVLSyncWindow            a synchronisation with its progress dialog\n"
    "       CVLSyncWindow --help     print this text and end\n"
    "The window program of CVLSync, which starts it; start CVLSync rather than this program.\n";

// The user list of a described dialog.
void DescribeUsers(QDialog& dialog) {
  if (auto* users = dialog.findChild<QComboBox*>(QStringLiteral("ctl8010"))) {
    std::printf("users:");
    for (int i = 0; i < users->count(); ++i) std::printf(" %s", users->itemText(i).toUtf8().constData());
    std::printf("\n");
  }
}

// A registry store that cannot be used is told once, before the dialog; the program goes on with the
// defaults.
void TellStoreProblem(corvalin::SyncDialogServices& services) {
  const std::string problem = corvalin::UserRegistry().CheckFile();
  if (!problem.empty())
    services.ShowError(nullptr, QString::fromLocal8Bit(problem.c_str()), QApplication::applicationName());
}

int RunSettings(int argc, char** argv) {
  const char* reason = "";
  if (!corvalin::DisplayAvailable(&reason)) {
    corvalin::ReportNoDisplay(kProgram, reason);
    return corvalin::kNoDisplayExitCode;
  }
  corvalin::InstallNoDisplayHandler(kProgram);
  corvalin::SetEngineProfile(corvalin::DeviceSyncProfile());
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvalin ActiveSync Settings"));
  // Without a screen nobody answers the dialog: it is cancelled, said on standard error, and the run fails.
  // A described run answers its dialogs itself (DescribingSyncDialogServices).
  if (!corvalin::DescribeAndExitRequested()) corvalin::StartAttendance(kProgram);
  corvalin::QtSyncDialogServices plain;
  corvalin::DescribingSyncDialogServices describing(DescribeUsers);
  corvalin::SyncDialogServices& services =
      corvalin::DescribeAndExitRequested() ? static_cast<corvalin::SyncDialogServices&>(describing) : plain;
  corvalin::SyncMessagesAsBoxes messages(services);
  TellStoreProblem(services);
  corvalin::ShowSettingsDialog(services);
  return corvalin::UnattendedExitCode(0);
}

// ---- The progress dialog ----

int RunWindowed(int argc, char** argv, corvalin::RegistryStore& store) {
  corvalin::InstallNoDisplayHandler(kProgram);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("CVLSync"));
  QApplication::setQuitOnLastWindowClosed(false);
  // A described run answers its dialogs itself (DescribingSyncDialogServices).
  if (!corvalin::DescribeAndExitRequested()) corvalin::StartAttendance(kProgram);
  corvalin::QtSyncDialogServices plain;
  corvalin::DescribingSyncDialogServices describing(DescribeUsers);
  corvalin::SyncDialogServices& services =
      corvalin::DescribeAndExitRequested() ? static_cast<corvalin::SyncDialogServices&>(describing) : plain;
  TellStoreProblem(services);

  std::unique_ptr<corvalin::DeviceConnection> device = corvalin::OpenPairedDevice(store);
  if (!corvalin::DeviceAnswers(*device)) {
    services.ShowError(nullptr, QStringLiteral("Could not connect to device."), QStringLiteral("Sync Error"));
    return corvalin::UnattendedExitCode(0);
  }
  corvalin::SyncRunEnvironment environment;
  environment.store = &store;
  environment.device = device.get();
  corvalin::SyncProgressDialog dialog(services, environment, corvalin::DescribeAndExitRequested() ? 0 : 100);
  QObject::connect(&dialog, &corvalin::SyncProgressDialog::closed, &app, &QApplication::quit);
  if (corvalin::DescribeAndExitRequested()) {
    // Prints the final status and the log pane, then closes the dialog.
    QObject::connect(&dialog, &corvalin::SyncProgressDialog::runEnded, &dialog, [&dialog] {
      const auto* status = dialog.findChild<QLabel*>(QStringLiteral("ctl1001"));
      const auto* pane = dialog.findChild<QPlainTextEdit*>(QStringLiteral("ctl1009"));
      std::printf("status: %s\nlog pane %s\n%s\n", status->text().toUtf8().constData(),
                  dialog.LogPaneShown() ? "shown" : "hidden", pane->toPlainText().toUtf8().constData());
      std::fflush(stdout);
      QTimer::singleShot(0, &dialog, [&dialog] { dialog.CloseProgressDialog(); });
    });
  }
  dialog.Start();
  return corvalin::UnattendedExitCode(app.exec());
}

}  // namespace

int main(int argc, char** argv) {
  if (corvalin::AsksForUsage(argc, argv)) return corvalin::PrintUsage(kUsage);
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (corvalin::IsSettingsCommandLine(arguments)) return RunSettings(argc, argv);
  const char* reason = "";
  if (!corvalin::DisplayAvailable(&reason)) {
    corvalin::ReportNoDisplay(kProgram, reason);
    return corvalin::kNoDisplayExitCode;
  }
  corvalin::SetEngineProfile(corvalin::DeviceSyncProfile());
  corvalin::InstallSyncScratchFiles();
  corvalin::SyncEngineHost engineHost;
  corvalin::SetEngineHost(&engineHost);
  const int code = RunWindowed(argc, argv, corvalin::UserRegistry());
  corvalin::SetEngineHost(nullptr);
  return code;
}
