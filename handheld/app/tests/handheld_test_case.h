// What every Qt test of CorvalinSP stands on: a scratch device for each test function (an empty folder
// "<prefix>-<pid>-<function>" under the system temp folder, the registry file in it, also named by
// CORVALIN_REGISTRY for code that opens the default store, and its infrared folder "ir" in it, named by
// CORVALIN_INFRARED_FOLDER) and the program's app on that device over
// scripted services. A test class derives from HandheldTestCase<Services>, calls MakeScratch(prefix)
// and NewApp() from init() and RemoveScratch() from cleanup().
#pragma once

#include <QObject>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "handheld_app.h"
#include "scripted_handheld_services.h"

namespace corvalin::handheld {

template <typename Services = ScriptedServices>
class HandheldTestCase : public QObject {
 protected:
  std::filesystem::path scratch_;
  std::unique_ptr<Services> services_;
  std::unique_ptr<HandheldApp> app_;

  std::filesystem::path DeviceRoot() const { return scratch_ / "device"; }
  std::filesystem::path Docs() const { return DeviceRoot() / "My Documents" / "Corvalin"; }
  std::filesystem::path Card() const { return DeviceRoot() / "Storage Card" / "My Documents" / "Corvalin"; }
  std::filesystem::path RegistryFile() const { return scratch_ / "registry"; }

  // The scratch folder of the running test function, made empty.
  void MakeScratch(const std::string& prefix) {
    scratch_ = std::filesystem::temp_directory_path() /
               (prefix + "-" + std::to_string(::getpid()) + "-" + QTest::currentTestFunction());
    std::filesystem::remove_all(scratch_);
    std::filesystem::create_directories(scratch_);
    qputenv("CORVALIN_REGISTRY", RegistryFile().string().c_str());
    // The program's receiver listens in the test's own infrared folder.
    qputenv("CORVALIN_INFRARED_FOLDER", (scratch_ / "ir").string().c_str());
  }

  // New services and a new app on the scratch device (its root made, the engine settings put in).
  void NewApp() {
    app_.reset();
    services_ = std::make_unique<Services>();
    app_ = std::make_unique<HandheldApp>(*services_, DeviceFolders(DeviceRoot().string()),
                                         RegistryStore(RegistryFile().string()));
    QVERIFY(app_->Folders().EnsureRoot(nullptr));
    app_->InitEngineSettings();
  }

  // The app and its services gone, the scratch folder removed.
  void RemoveScratch() {
    app_.reset();
    services_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
};

}  // namespace corvalin::handheld
