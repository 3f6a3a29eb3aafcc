// CVLSync, the device sync utility.
//   CVLSync                                        synchronises the paired device (progress dialog)
//   CVLSync --headless                             the same without a window; also when no display opens
//   CVLSync -options                               the settings dialog (any letter case, nothing else)
//   CVLSync --pair <device folder> <display name>  pairs a device folder with the desktop
// Headless runs print the run's log to standard output and end with 0 (the run succeeded), 1 (it
// failed: a database failed, or the run did not get as far as its databases), 2 (no device answered), 4
// (a stop cut it short) or 5 (another run was synchronizing the device). SIGINT and SIGTERM stop a
// headless run as "Cancel sync" does.
// With CORVALIN_DESCRIBE_AND_EXIT set, the dialogs print what they show and close (for runs without
// anyone at the screen).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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
#include <thread>
#include <vector>

#include "active_sync_settings_dialog.h"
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

namespace {

constexpr const char kProgram[] = "CVLSync";
constexpr int kHeadlessFailed = 1;
constexpr int kHeadlessNoDevice = 2;
constexpr int kHeadlessStopped = 4;
constexpr int kHeadlessAnotherRun = 5;

// The user list of a described dialog.
void DescribeUsers(QDialog& dialog) {
  if (auto* users = dialog.findChild<QComboBox*>(QStringLiteral("ctl8010"))) {
    std::printf("users:");
    for (int i = 0; i < users->count(); ++i) std::printf(" %s", users->itemText(i).toUtf8().constData());
    std::printf("\n");
  }
}

std::string ExecutablePath(const char* argv0) {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  return argv0;
}

// The desktop manager starts "<DesktopDatabaseDir>/CVLSync": that entry is kept a link to this program.
void KeepProgramLink(corvalin::RegistryStore& store, const char* argv0) {
  std::string note;
  if (!corvalin::EnsureSyncProgramLink(store, ExecutablePath(argv0), &note) && !note.empty())
    std::fprintf(stderr, "%s\n", note.c_str());
}

std::unique_ptr<corvalin::DeviceConnection> OpenDevice(const corvalin::RegistryStore& store) {
  const std::string folder = corvalin::DeviceFolderSetting(store);
  if (folder.empty()) return std::make_unique<corvalin::NoDevice>();
  return std::make_unique<corvalin::FolderDevice>(folder);
}

int RunSettings(int argc, char** argv) {
  const char* reason = "";
  if (!corvalin::DisplayAvailable(&reason)) {
    corvalin::ReportNoDisplay(kProgram, reason);
    return corvalin::kNoDisplayExitCode;
  }
  corvalin::InstallNoDisplayHandler(kProgram);
  corvalin::SetEngineProfile(corvalin::DeviceSyncProfile());
  KeepProgramLink(corvalin::UserRegistry(), argv[0]);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvalin ActiveSync Settings"));
  corvalin::QtSyncDialogServices plain;
  corvalin::DescribingSyncDialogServices describing(DescribeUsers);
  corvalin::SyncDialogServices& services =
      corvalin::DescribeAndExitRequested() ? static_cast<corvalin::SyncDialogServices&>(describing) : plain;
  corvalin::SyncMessagesAsBoxes messages(services);
  corvalin::ShowSettingsDialog(services);
  return 0;
}

// ---- Headless runs ----

// The run's reports on the console: nothing while it runs (no pauses), the log at its end.
class ConsoleReporter : public corvalin::SyncReporter {
 public:
  void SetStatus(const std::string&) override {}
  void SetDetail(const std::string&) override {}
  void SetProgressRange(int) override {}
  void StepProgress() override {}
  void RunStarted() override {}
  void SetLogPane(const std::string& text) override {
    std::string shown;
    shown.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) shown += text[i];
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void StopAnimation() override {}
  void OpenLogPane() override {}
  void RunEnded(bool) override {}
  void CloseWhenDone() override {}
};

int g_signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 's';
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

int RunHeadless(corvalin::RegistryStore& store) {
  std::unique_ptr<corvalin::DeviceConnection> device = OpenDevice(store);
  if (!corvalin::DeviceAnswers(*device)) {
    std::fprintf(stderr, "CVLSync: Could not connect to device.\n");
    return kHeadlessNoDevice;
  }
  ConsoleReporter reporter;
  corvalin::SyncRunEnvironment environment;
  environment.store = &store;
  environment.device = device.get();
  corvalin::SyncWorker worker(environment, reporter);

  // A signal asks for the stop through a pipe: the stop itself writes the registry, which a handler
  // must not do.
  std::thread watcher;
  if (::pipe2(g_signalPipe, O_CLOEXEC) == 0) {
    watcher = std::thread([&worker] {
      char byte = 0;
      while (::read(g_signalPipe[0], &byte, 1) == 1 && byte == 's') worker.RequestStop();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }
  std::thread run([&worker] { worker.Run(); });
  run.join();
  if (watcher.joinable()) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    const char end = 'q';
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &end, 1);
    watcher.join();
  }
  if (worker.Succeeded()) return 0;
  if (worker.AnotherRunWasGoing()) {
    std::fprintf(stderr, "CVLSync: %s\n", corvalin::kAnotherRunLine);
    return kHeadlessAnotherRun;
  }
  const std::vector<std::string>& failed = worker.FailedDatabases();
  if (!failed.empty()) {
    std::string names;
    for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
    std::fprintf(stderr, "CVLSync: %zu database%s failed: %s\n", failed.size(), failed.size() == 1 ? "" : "s",
                 names.c_str());
    return kHeadlessFailed;
  }
  if (worker.Stopped()) {
    std::fprintf(stderr, "CVLSync: the run was stopped before every database was synchronized\n");
    return kHeadlessStopped;
  }
  return kHeadlessFailed;
}

// ---- The progress dialog ----

int RunWindowed(int argc, char** argv, corvalin::RegistryStore& store) {
  corvalin::InstallNoDisplayHandler(kProgram);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("CVLSync"));
  QApplication::setQuitOnLastWindowClosed(false);
  corvalin::QtSyncDialogServices plain;
  corvalin::DescribingSyncDialogServices describing(DescribeUsers);
  corvalin::SyncDialogServices& services =
      corvalin::DescribeAndExitRequested() ? static_cast<corvalin::SyncDialogServices&>(describing) : plain;

  std::unique_ptr<corvalin::DeviceConnection> device = OpenDevice(store);
  if (!corvalin::DeviceAnswers(*device)) {
    services.ShowError(nullptr, QStringLiteral("Could not connect to device."), QStringLiteral("Sync Error"));
    return 0;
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
  return app.exec();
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
    if (code == 0) {
      KeepProgramLink(store, argv[0]);
      // The partner's desktop folder, so that the desktop can install files before the first run.
      const std::string base = corvalin::SyncDesktopFolder(store);
      if (!base.empty() && corvalin::IsSafeFolderName(argv[3])) corvalin::MakeDesktopFolder(base + "/" + argv[3]);
      // The desktop offers Pocket PC users their install folders once the conduit is known.
      std::string conduit;
      if (!store.ReadString(corvalin::kCorvalinKey, "PPCCondPath", conduit) || conduit.empty())
        store.WriteString(corvalin::kCorvalinKey, "PPCCondPath", corvalin::SyncDesktopFolder(store));
    }
    return code;
  }

  corvalin::SetEngineProfile(corvalin::DeviceSyncProfile());
  corvalin::InstallSyncScratchFiles();
  corvalin::SyncEngineHost engineHost;
  corvalin::SetEngineHost(&engineHost);
  corvalin::RegistryStore& store = corvalin::UserRegistry();
  KeepProgramLink(store, argv[0]);

  bool headless = argc >= 2 && std::strcmp(argv[1], "--headless") == 0;
  const char* reason = "";
  if (!headless && !corvalin::DisplayAvailable(&reason)) headless = true;
  const int code = headless ? RunHeadless(store) : RunWindowed(argc, argv, store);
  corvalin::SetEngineHost(nullptr);
  return code;
}
