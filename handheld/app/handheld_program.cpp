// Start, hand-over and exit of the handheld program.
#include "handheld_program.h"

#include <QApplication>

#include <filesystem>

#include "record_list.h"
#include "text_export.h"

namespace corvalin::handheld {

HandheldProgram::HandheldProgram(QSize screen, const std::string& deviceRoot, HandheldServices* services) {
  phone_ = std::make_unique<PhoneScreen>(screen);
  if (!services) {
    ownServices_ = std::make_unique<QtHandheldServices>(*phone_);
    services = ownServices_.get();
  }
  app_ = std::make_unique<HandheldApp>(*services, DeviceFolders(deviceRoot));
  list_ = new DatabaseListScreen(*app_);
  phone_->SetMainScreen(list_, list_->Bar());
  list_->openRecordList = [this](const QString& name, const QString& path) { OpenRecordList(*app_, name, path); };
  list_->beamFile = [this](const QString&, const QString&) {
    app_->Message("Beam", "Infrared and Bluetooth are not available on this device.", MessageIcon::Information);
  };
  list_->receiveData = [this] {
    app_->Message("Receive Data", "Infrared and Bluetooth are not available on this device.",
                  MessageIcon::Information);
  };
  list_->requestClose = [this] {
    if (Exit()) QApplication::quit();
  };
  QObject::connect(phone_.get(), &PhoneScreen::CloseRequested, [this] {
    if (Exit()) QApplication::quit();
  });
}

HandheldProgram::~HandheldProgram() {
  if (app_) app_->Services().StopAllTimers(list_);
}

bool HandheldProgram::Start(const std::string& programSamples, std::string* error) {
  const bool fresh = !std::filesystem::exists(app_->Folders().Root());
  if (!app_->Folders().EnsureRoot(error)) return false;
  if (fresh && !programSamples.empty()) {
    // The installer's step: the sample databases wait in the program's folder of the device.
    const std::string target = app_->Folders().SampleFolder();
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    for (const std::string& file : DeviceFolders::FilesWithExtension(programSamples, ".pdb"))
      CopyDeviceFile(file, (std::filesystem::path(target) / std::filesystem::path(file).filename()).string(), true);
  }
  app_->InitEngineSettings();
  // The set-up's step: the print program beside this one prints the records (unless one is installed).
  RegisterPrintHelper(app_->Settings().Store(), QCoreApplication::applicationDirPath().toStdString());
  phone_->show();
  list_->Start();
  return true;
}

void HandheldProgram::OnCopyData(const QString& commandLine) {
  phone_->raise();
  phone_->activateWindow();
  // Alarm notifications ("AppRunToHandleNotification") open the alarm's record; without record alarms on
  // this device there is nothing else to do with a command line.
  (void)commandLine;
}

bool HandheldProgram::Exit() {
  if (app_->CloseAllDatabases(true) == 0) return false;
  app_->Services().StopAllTimers(list_);
  return true;
}

}  // namespace corvalin::handheld
