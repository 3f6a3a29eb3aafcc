// Test support of CVLSync's worker: a paired folder device in a scratch world (own registry, install
// folder, desktop folder, pinned clock), a reporter that keeps every report, and a command before each
// database that holds the third one until "TerminateSync" reads "yes", as a data exchange tool does.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device_pairing.h"
#include "sync_options.h"
#include "sync_session.h"
#include "sync_test_support.h"
#include "sync_worker.h"

namespace corvalin {

namespace fs = std::filesystem;

// Keeps every report, as the console does.
class RecordingReporter : public SyncReporter {
 public:
  void SetStatus(const std::string& t) override { events.push_back("status:" + t); }
  void SetDetail(const std::string& t) override { events.push_back("detail:" + t); }
  void SetProgressRange(int n) override { events.push_back("range:" + std::to_string(n)); }
  void StepProgress() override { events.push_back("step"); }
  void RunStarted() override { events.push_back("started"); }
  void SetLogPane(const std::string& t) override { pane = t; events.push_back("pane"); }
  void StopAnimation() override { events.push_back("stopanimation"); }
  void OpenLogPane() override { events.push_back("openpane"); }
  void RunEnded(bool ok) override { events.push_back(ok ? "ended:ok" : "ended:failed"); }
  void CloseWhenDone() override { events.push_back("close"); }
  std::vector<std::string> events;
  std::string pane;
};

class CVLSyncTest : public SyncWorldTest {
 protected:
  void SetUp() override {
    SyncWorldTest::SetUp();
    ASSERT_TRUE(UserRegistry().WriteString(kActiveSyncOptionsKey, kDesktopDatabaseDirValue, desktopBase));
    std::string error;
    ASSERT_TRUE(PairDevice(UserRegistry(), device->folder(), "Bob", &error)) << error;
    clock.Set(At(2007, 3, 15, 14, 25, 1));
  }
  // Five device databases A..E, each new to the desktop.
  void FiveDatabases() {
    for (const char* name : {"A", "B", "C", "D", "E"})
      device->File(std::string("\\My Documents\\Corvalin\\") + name + ".pdb", DatabaseBytes(name, {name}), 1000);
  }
  // A command before each database: the third one waits until "TerminateSync" reads "yes", as a data
  // exchange tool does; every call is counted in `count`.
  void BlockingThirdDatabase() {
    const std::string script = root + "/before.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "n=$(cat '" << root << "/count' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" << root
                          << "/count'\n"
                          << "if [ $n -eq 3 ]; then touch '" << root << "/started'\n"
                          << "  until grep -q '\"TerminateSync\"=sz:\"yes\"' '" << root
                          << "/registry'; do sleep 0.02; done\nfi\n";
    ::chmod(script.c_str(), 0755);
    SyncOptions options;
    options.cmdOptionBefore = 2;
    options.cmdBefore = script;
    ASSERT_TRUE(WriteSyncOptions(options, "Bob"));
  }
  // How many of A..E have a desktop copy.
  int DesktopCopies() {
    int n = 0;
    for (const char* name : {"A", "B", "C", "D", "E"}) n += fs::exists(partner + "/" + name + ".pdb") ? 1 : 0;
    return n;
  }
  std::string RunLog() { return ReadFileText(desktopBase + "/ActiveSyncLog.txt"); }
  std::string Registry(const char* key, const char* value) {
    std::string text;
    UserRegistry().ReadString(key, value, text);
    return text;
  }
  SyncRunEnvironment Environment() {
    SyncRunEnvironment env;
    env.device = folderDevice.get();
    env.sleeper = [this](int) { ++sleeps; };
    return env;
  }
  int sleeps = 0;
};

}  // namespace corvalin
