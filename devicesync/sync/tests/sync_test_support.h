// Test support of the sync run: a scratch world (own registry, install folder, desktop folder, a fixture
// device, a pinned clock), a stand-in session that records what the walkers log, and databases made with
// the engine.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "folder_device.h"
#include "install_folder.h"
#include "named_database.h"
#include "registry_store.h"
#include "sync_messages.h"
#include "sync_session_link.h"

namespace corvalin {

// A session that starts at once and keeps every line.
class StandInSession : public SyncSessionLink {
 public:
  explicit StandInSession(std::string partnerFolder) : partner_(std::move(partnerFolder)) {}
  bool Init(int32_t deviceId, const std::string& user) override {
    started = true;
    this->deviceId = deviceId;
    this->user = user;
    return initResult;
  }
  bool Done(bool) override { return true; }
  std::string GetCorvalinDesktopDir() override { return partner_; }
  std::string GetCorvalinPPCDir() override { return "My Documents\\Corvalin"; }
  void LogMessage(bool, const std::string& text) override { lines.push_back(text); }
  void LogVerbose(bool, const std::string& text) override { lines.push_back("verbose:" + text); }
  void LogDatabaseError(const std::string& text) override { lines.push_back("dberror:" + text); }
  void DebugLine(const std::string& text) override { debug.push_back(text); }

  bool initResult = true;
  bool started = false;
  int32_t deviceId = 0;
  std::string user;
  std::vector<std::string> lines;
  std::vector<std::string> debug;

 private:
  std::string partner_;
};

// Every path below a folder (relative, "/" for folders), sorted.
inline std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::string rel = std::filesystem::relative(it->path(), folder).string();
    if (it->is_directory()) rel += "/";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A scratch world for one test.
class SyncWorldTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetEngineProfile(DeviceSyncProfile());
    root = NewScratchFolder("corvalin_syncrun").string();
    install = root + "/install";
    desktopBase = root + "/desktop";
    partner = desktopBase + "/Bob";
    std::filesystem::create_directories(install);
    std::filesystem::create_directories(partner);
    SetRegistryPath(root + "/registry");
    ASSERT_TRUE(UserRegistry().WriteString(kInstallDirKey, kInstallDirValue, install));
    SetSyncMessageSink([this](const std::string& caption, const std::string& text) {
      messages.push_back(caption + ": " + text);
    });
    device = std::make_unique<DeviceFixture>(root + "/device");
    device->Config("id=0x1A2B\nconnect=ok\npersonal=\\My Documents\n");
    device->Folder("\\My Documents\\Corvalin");
    folderDevice = std::make_unique<FolderDevice>(device->folder());
  }
  void TearDown() override {
    SetSyncMessageSink(nullptr);
    SetRegistryPath(std::string());
    RemoveScratchFolder(root);
    EngineTest::TearDown();
  }
  // Local time = UTC in the fixed clock.
  static std::time_t At(int year, int month, int day, int hour, int minute, int second) {
    struct tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
  }

  // A database of this system holding one text record per value (WriteTextValuesDatabase, made at
  // `scratch`), as its file's bytes.
  static std::string DatabaseBytes(const std::string& name, const std::vector<std::string>& values,
                                   const std::string& scratch) {
    EXPECT_EQ(WriteTextValuesDatabase(scratch, name, values), "");
    const std::string bytes = ReadFileText(scratch);
    std::filesystem::remove(scratch);
    return bytes;
  }
  std::string DatabaseBytes(const std::string& name, const std::vector<std::string>& values) {
    return DatabaseBytes(name, values, root + "/made.pdb");
  }
  // The text values of field 0 of a database file; empty when it does not open.
  static std::vector<std::string> Values(const std::string& path) { return ReadTextValues(path); }

  // Changes a database file: `change` (old value -> new value, "" deletes), `add` appended; record 0
  // changes through `info` (EditTextValues). The file then gets `seconds` as its time when given.
  static void Edit(const std::string& path, const std::map<std::string, std::string>& change,
            const std::vector<std::string>& add, const std::function<void(CorvalinPDB&)>& info = nullptr,
            int64_t seconds = -1) {
    ASSERT_EQ(EditTextValues(path, change, add, info), "") << path;
    if (seconds >= 0) DeviceFixture::SetTime(path, seconds);
  }

  std::string root, install, desktopBase, partner;
  std::unique_ptr<DeviceFixture> device;
  std::unique_ptr<FolderDevice> folderDevice;
  std::vector<std::string> messages;
};

}  // namespace corvalin
