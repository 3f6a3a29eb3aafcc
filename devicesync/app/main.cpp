// CVLSync, the device sync utility.
//   CVLSync -options                              the settings dialog (any letter case, nothing else)
//   CVLSync --pair <device folder> <display name>  pairs a device folder with the desktop
// With CORVALIN_DESCRIBE_AND_EXIT set, the settings dialog prints its caption, users and controls and
// closes at once (for runs without anyone at the screen).
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "active_sync_settings_dialog.h"
#include "device_pairing.h"
#include "display_check.h"
#include "engine_context.h"
#include "registry_store.h"
#include "sync_dialog_services.h"

namespace {

constexpr const char kProgram[] = "CVLSync";

// Prints the dialog's caption and user list, then closes it; prints messages instead of showing them.
class DescribingServices : public corvalin::QtSyncDialogServices {
 public:
  void ShowError(QWidget*, const QString& text, const QString& caption) override {
    std::printf("%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stdout);
  }
  int RunDialog(QDialog& dialog) override {
    QTimer::singleShot(0, &dialog, [&dialog] {
      std::printf("%s\n", dialog.windowTitle().toUtf8().constData());
      if (auto* users = dialog.findChild<QComboBox*>(QStringLiteral("ctl8010"))) {
        std::printf("users:");
        for (int i = 0; i < users->count(); ++i) std::printf(" %s", users->itemText(i).toUtf8().constData());
        std::printf("\n");
      }
      std::fflush(stdout);
      dialog.reject();
    });
    return dialog.exec();
  }
};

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
  const char* describe = std::getenv("CORVALIN_DESCRIBE_AND_EXIT");
  corvalin::QtSyncDialogServices plain;
  DescribingServices describing;
  corvalin::SyncDialogServices& services =
      describe && *describe ? static_cast<corvalin::SyncDialogServices&>(describing) : plain;
  corvalin::SyncMessagesAsBoxes messages(services);
  corvalin::ShowSettingsDialog(services);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (corvalin::IsSettingsCommandLine(arguments)) return RunSettings(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--pair") == 0) {
    corvalin::RegistryStore store;
    std::string message;
    const int code = corvalin::RunPairCommand(store, std::vector<std::string>(argv + 2, argv + argc), &message);
    std::fprintf(code == 0 ? stdout : stderr, "%s\n", message.c_str());
    return code;
  }
  std::fprintf(stderr, "CVLSync: synchronisation is not part of this build yet; usage: CVLSync -options, or "
                       "CVLSync --pair <device folder> <display name>\n");
  return 2;
}
