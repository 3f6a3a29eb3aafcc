// One synchronisation run of CVLSync, as the worker thread does it: connection, device identification,
// installation of waiting files, the per-database loop, the follow-up steps and the run log. The worker
// touches no window: it reports through SyncReporter, which the progress dialog implements with queued
// calls to the user-interface thread and the headless run with standard output.
//
// Threads: Run is called by one thread (the worker); RequestStop may come from any other thread (Cancel,
// closing the dialog, a signal of a headless run).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "device_connection.h"
#include "registry_store.h"
#include "sync_process.h"
#include "walkers.h"

namespace corvalin {

class SyncPPC;

// Status texts of the run.
inline constexpr const char* kStatusInitDesktop = "Initializing Desktop...";
inline constexpr const char* kStatusInitDevice = "Initializing Device...";
inline constexpr const char* kStatusSyncing = "Syncing...";
inline constexpr const char* kStatusComplete = "Synchronization Complete.";
inline constexpr const char* kStatusFailed = "** Synchronization failed: see sync log for details **";
inline constexpr const char* kStatusStopped = "** Synchronization stopped before every database was synchronized **";
inline constexpr const char* kAnotherRunLine =
    "Another CVLSync run is synchronizing this device now; this run ended without synchronizing anything.";
inline constexpr const char* kDeviceFailureLine = "Unknown failure in Corvalin device connection.";
inline constexpr const char* kSkipLine = "*** Corvalin sync being skipped since the last sync was too recent";
inline constexpr const char* kNotIdentifiedLine =
    "Warning: device not properly identified. Multi-device syncing may be a problem.";

// What the run tells its window (or console). Called on the worker thread, in the order of the steps.
class SyncReporter {
 public:
  virtual ~SyncReporter() = default;
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetDetail(const std::string& text) = 0;
  // The bar runs from 0 to count x 10.
  virtual void SetProgressRange(int count) = 0;
  // One step of 10.
  virtual void StepProgress() = 0;
  // The device is reached: "Sync Progress:" and "Cancel sync" are enabled.
  virtual void RunStarted() = 0;
  // The text of the log pane (lines joined with CR LF), after the run log was written.
  virtual void SetLogPane(const std::string& text) = 0;
  // The status animation ends (before the final status text).
  virtual void StopAnimation() = 0;
  // The run failed: the log pane is opened.
  virtual void OpenLogPane() = 0;
  // The run is over: "Show Log >>", "OK" and "&Options..." enabled, "Cancel sync" disabled.
  virtual void RunEnded(bool success) = 0;
  // The run succeeded and "CloseSyncDlg" is on: the dialog closes and the program ends.
  virtual void CloseWhenDone() = 0;
  // Whether the merges of the run pause between their phases so that a window can repaint (a window
  // that is shown); a run without one does not wait.
  virtual bool MergePauses() const { return false; }
};

// The final status text of a run: complete; failed for these databases (how many and which); stopped;
// or failed (the run did not get as far as its databases).
std::string RunStatusText(bool started, const std::vector<std::string>& failedDatabases, bool stopped);

// What a run works with; tests give their own.
struct SyncRunEnvironment {
  RegistryStore* store = nullptr;          // the user registry when null
  DeviceConnection* device = nullptr;      // must be set
  SyncProcesses* processes = nullptr;      // the real processes when null
  SyncSleeper sleeper;                     // the device-id retry wait; real sleeping when empty
};

class SyncWorker {
 public:
  SyncWorker(SyncRunEnvironment environment, SyncReporter& reporter);
  ~SyncWorker();
  SyncWorker(const SyncWorker&) = delete;
  SyncWorker& operator=(const SyncWorker&) = delete;

  // The whole run; 1.
  int Run();
  // Cancel: the run's stop flag, and the session's stop with "TerminateSync" = "yes" so that a running
  // data exchange stops too. A stop asked before the session started reaches it when it starts.
  void RequestStop();
  bool StopRequested() const { return stop_.load(); }

  // After Run: whether the run succeeded (device answered, desktop side initialised), whether the
  // database loop went through every listed database, and the log pane's text.
  bool Succeeded() const { return success_; }
  // After Run: the databases that failed, whether a stop cut the run short, and whether another run of
  // the same device was going on (this one then did nothing).
  const std::vector<std::string>& FailedDatabases() const { return failed_; }
  bool Stopped() const { return stopped_; }
  bool AnotherRunWasGoing() const { return anotherRun_; }
  bool Finished() const { return finished_.load(); }

 private:
  void Publish(SyncPPC* ppc);

  SyncRunEnvironment env_;
  SyncReporter& reporter_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::mutex publishMutex_;
  SyncPPC* published_ = nullptr;  // under publishMutex_
  bool success_ = false;
  bool stopped_ = false;
  bool anotherRun_ = false;
  std::vector<std::string> failed_;
  std::string pane_;
  std::string userText_;
};

// The paired device: the folder device named by the pairing ("DeviceFolder", or $CVLSYNC_DEVICE), else
// NoDevice.
std::unique_ptr<DeviceConnection> OpenPairedDevice(const RegistryStore& store);

// The start check of the program: whether a valid device answers (DesktopWalker::Init without a user).
bool DeviceAnswers(DeviceConnection& device, SyncSleeper sleeper = nullptr);

// A device connection that never connects: the program's device when none is configured.
class NoDevice : public DeviceConnection {
 public:
  DeviceConnectResult Connect() override { return DeviceConnectResult::Failed; }
  void Disconnect() override {}
  int32_t DeviceId() override { return kInvalidDeviceId; }
  bool PersonalFolder(std::string*) override { return false; }
  uint32_t Attributes(const std::string&) override { return kDeviceNoAttributes; }
  bool FindAll(const std::string&, bool, std::vector<DeviceFindEntry>*) override { return false; }
  DeviceError CreateFolder(const std::string&) override { return DeviceError::NotConnected; }
  DeviceError Open(const std::string&, DeviceOpenMode, std::unique_ptr<DeviceFile>*) override {
    return DeviceError::NotConnected;
  }
  DeviceError Rename(const std::string&, const std::string&) override { return DeviceError::NotConnected; }
  DeviceError Remove(const std::string&) override { return DeviceError::NotConnected; }
  bool FreeBytes(uint64_t*) override { return false; }
};

// Makes sure the sync folder ("DesktopDatabaseDir", else its fallback, stored) holds "CVLSync" as a
// symbolic link to `executable` (made, or mended when it points elsewhere); a file of that name that is
// not a symbolic link is left alone. The line to log in *note when something was not as it should be
// ("" otherwise); false when the link is not in place.
bool EnsureSyncProgramLink(RegistryStore& store, const std::string& executable, std::string* note);

}  // namespace corvalin
