// cvlcondcfg, the configuration program of the Palm conduit's per-database settings. The command line
// is not read. At every start the program stores its folder as "PalmCondPath"; then it shows
// "Corvalin Tidewell Options" and ends with 0. With CORVALIN_DESCRIBE_AND_EXIT set, the dialog prints
// its caption and databases and closes at once (for runs without anyone at the screen).
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "conduit_configuration.h"
#include "display_check.h"
#include "engine_context.h"
#include "sync_dialog_services.h"
#include "sync_settings.h"

namespace {

constexpr const char kProgram[] = "cvlcondcfg";

// Prints the dialog's caption and rows, then closes it; prints messages instead of showing them.
class DescribingServices : public corvalin::QtSyncDialogServices {
 public:
  void ShowError(QWidget*, const QString& text, const QString& caption) override {
    std::printf("%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stdout);
  }
  int RunDialog(QDialog& dialog) override {
    QTimer::singleShot(0, &dialog, [&dialog] {
      std::printf("%s\n", dialog.windowTitle().toUtf8().constData());
      if (auto* rows = dialog.findChild<QListWidget*>(QStringLiteral("ctl1025")))
        for (int i = 0; i < rows->count(); ++i) std::printf("row: %s\n", rows->item(i)->text().toUtf8().constData());
      std::fflush(stdout);
      dialog.reject();
    });
    return dialog.exec();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* reason = "";
  if (!corvalin::DisplayAvailable(&reason)) {
    corvalin::ReportNoDisplay(kProgram, reason);
    return corvalin::kNoDisplayExitCode;
  }
  corvalin::InstallNoDisplayHandler(kProgram);
  corvalin::SetEngineProfile(corvalin::ConduitProfile());
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvalin Tidewell Options"));
  if (!corvalin::StoreProgramFolder(QCoreApplication::applicationDirPath().toStdString()))
    std::fprintf(stderr, "%s: the program's folder could not be stored as PalmCondPath\n", kProgram);
  const char* describe = std::getenv("CORVALIN_DESCRIBE_AND_EXIT");
  corvalin::QtSyncDialogServices plain;
  DescribingServices describing;
  corvalin::SyncDialogServices& services =
      describe && *describe ? static_cast<corvalin::SyncDialogServices&>(describing) : plain;
  corvalin::SyncMessagesAsBoxes messages(services);
  corvalin::MultiSyncSettings settings;
  corvalin::RunConduitConfiguration(settings, services);
  return 0;
}
