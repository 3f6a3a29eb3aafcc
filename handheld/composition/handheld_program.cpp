// Start, hand-over and exit of the handheld program.
#include "handheld_program.h"

#include <QApplication>

#include <filesystem>

#include "beam_screens.h"
#include "text_export.h"

namespace corvalin::handheld {

HandheldProgram::HandheldProgram(QSize screen, const std::string& deviceRoot, HandheldServices* services) {
  phone_ = std::make_unique<PhoneScreen>(screen);
  if (!services) {
    ownServices_ = std::make_unique<QtHandheldServices>(*phone_);
    services = ownServices_.get();
  }
  app_ = std::make_unique<HandheldApp>(*services, DeviceFolders(deviceRoot));
  composition_ = std::make_unique<HandheldComposition>(*app_, screen);
  list_ = new DatabaseListScreen(*app_);
  phone_->SetMainScreen(list_, list_->Bar());
  composition_->Attach(*list_);
  scheduler_ = std::make_unique<AlarmScheduler>(*app_);
  list_->requestClose = [this] {
    if (Exit()) QApplication::quit();
  };
  QObject::connect(phone_.get(), &PhoneScreen::CloseRequested, [this] {
    if (Exit()) QApplication::quit();
  });
}

HandheldProgram::~HandheldProgram() {
  composition_->Receiver().Stop();
  scheduler_.reset();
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
  // Receiving runs while the program runs: the device listens for beams from its start on.
  if (app_->Beaming().startReceiver) app_->Beaming().startReceiver(app_->Folders().Root());
  phone_->show();
  phone_->activateWindow();  // the keys go to the phone from its start
  list_->Start();
  scheduler_->Start();
  return true;
}

void HandheldProgram::OnCopyData(const QString& commandLine) {
  phone_->raise();
  phone_->activateWindow();
  // Only an alarm notification matters: its reminder, and on Goto Record the record list of its database
  // on its record.
  if (!commandLine.contains(kNotificationCommand)) return;
  AlarmEntry& pending = app_->State().PendingAlarm;
  if (app_->Alarms().HandleAlarmNotification(commandLine.toStdString(), &pending) != 1) return;
  if (ShowFiredAlarm(*app_, pending) != 2) return;
  if (app_->DialogDepth() > 0) {
    app_->Message("Message",
                  "Cannot Open this record because you are in the midst of edit record. Please Open this record "
                  "manually.",
                  MessageIcon::Information);
    return;
  }
  QTreeWidget* items = list_->ListView();
  for (int k = 0; k < items->topLevelItemCount(); ++k) {
    QTreeWidgetItem* item = items->topLevelItem(k);
    const QString path = item->data(0, Qt::UserRole).toString();
    if (path.toStdString() != pending.path) continue;
    app_->State().CurrentRecord = static_cast<int32_t>(pending.record);
    items->setCurrentItem(item);
    list_->OpenSelected();
    return;
  }
}

void HandheldProgram::EndWithoutSaving() {
  composition_->Receiver().Stop();
  scheduler_->Stop();
  app_->Services().StopAllTimers(list_);
}

bool HandheldProgram::Exit() {
  if (app_->CloseAllDatabases(true) == 0) return false;
  scheduler_->Stop();
  app_->Services().StopAllTimers(list_);
  return true;
}

}  // namespace corvalin::handheld
