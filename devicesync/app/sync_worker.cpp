#include "sync_worker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "codepage.h"
#include "device_pairing.h"
#include "device_pdb.h"
#include "folder_device.h"
#include "merge.h"
#include "sync_format.h"
#include "sync_messages.h"
#include "sync_options.h"
#include "sync_session.h"

namespace corvalin {

namespace {

// Messages of the settings code during a run go to the run log.
class RunLogMessages {
 public:
  explicit RunLogMessages(SyncPPC& ppc) {
    SetSyncMessageSink([&ppc](const std::string& caption, const std::string& text) {
      if (ConduitSession* session = ppc.Session())
        session->LogError(caption.empty() ? text : caption + ": " + text);
    });
  }
  ~RunLogMessages() { SetSyncMessageSink(nullptr); }
  RunLogMessages(const RunLogMessages&) = delete;
  RunLogMessages& operator=(const RunLogMessages&) = delete;
};

}  // namespace

std::unique_ptr<DeviceConnection> OpenPairedDevice(const RegistryStore& store) {
  const std::string folder = DeviceFolderSetting(store);
  if (folder.empty()) return std::make_unique<NoDevice>();
  return std::make_unique<FolderDevice>(folder);
}

bool DeviceAnswers(DeviceConnection& device, SyncSleeper sleeper) {
  DesktopWalker walker(device, nullptr);
  if (sleeper) walker.SetSleeper(std::move(sleeper));
  return walker.Init(nullptr) == 1;
}

std::string RunStatusText(bool started, const std::vector<std::string>& failedDatabases, bool stopped) {
  if (!started) return kStatusFailed;
  if (!failedDatabases.empty()) {
    // The first few by name (the log lists them all).
    constexpr size_t kNamed = 3;
    std::string names;
    for (size_t i = 0; i < failedDatabases.size() && i < kNamed; ++i) names += (i ? ", " : "") + failedDatabases[i];
    if (failedDatabases.size() > kNamed) names += SyncFormat(" and %zu more", failedDatabases.size() - kNamed);
    return SyncFormat("** Synchronization failed for %zu database%s: %s - see sync log for details **",
                      failedDatabases.size(), failedDatabases.size() == 1 ? "" : "s", names.c_str());
  }
  return stopped ? kStatusStopped : kStatusComplete;
}

SyncWorker::SyncWorker(SyncRunEnvironment environment, SyncReporter& reporter)
    : env_(std::move(environment)), reporter_(reporter) {}

SyncWorker::~SyncWorker() = default;

void SyncWorker::RequestStop() {
  std::lock_guard<std::mutex> lock(publishMutex_);
  stop_.store(true);
  if (published_) published_->RequestStopSync();
}

void SyncWorker::Publish(SyncPPC* ppc) {
  std::lock_guard<std::mutex> lock(publishMutex_);
  published_ = ppc;
  // A stop asked while the session was starting reaches it now (its start clears its own flag).
  if (ppc && stop_.load()) ppc->RequestStopSync();
}

int SyncWorker::Run() {
  RegistryStore& store = env_.store ? *env_.store : UserRegistry();
  SyncProcesses& processes = env_.processes ? *env_.processes : SystemSyncProcesses();
  DeviceConnection& device = *env_.device;
  // The run reads its settings from the store some forty times: it looks at the file once and takes the
  // settings as they were at its start (a change made meanwhile by another program counts from the next
  // run; what this run writes it reads back at once).
  RegistryReadHold settingsAsAtTheStart;
  // A window that repaints may want the merges to leave it turns; nothing else waits for them.
  SetMergePausesOnThisThread(reporter_.MergePauses());

  // One run per device: a second one started meanwhile ends at once and says why.
  std::unique_ptr<FileLock> runHold;
  if (!device.HoldForRun(&runHold)) {
    anotherRun_ = true;
    pane_ = std::string("ActiveSync for user: ") + kNoUserDetected + "\r\n" + kAnotherRunLine;
    reporter_.SetLogPane(pane_);
    reporter_.StopAnimation();
    reporter_.SetStatus(kAnotherRunLine);
    reporter_.OpenLogPane();
    reporter_.SetDetail(std::string());
    reporter_.RunEnded(false);
    finished_.store(true);
    return 1;
  }

  // 1. The walkers and the two database handlers.
  SyncPPC ppc(store, processes);
  DesktopWalker desktop(device, &ppc);
  if (env_.sleeper) desktop.SetSleeper(env_.sleeper);
  DeviceWalker deviceWalker(device);
  SyncTempFolder temp;
  DevicePDB handler(temp), cardHandler(temp);
  RunLogMessages messages(ppc);
  // What killed runs left is removed even by a run that needs no temporary copy.
  SyncTempFolder::RemoveLeftovers(SyncTempFolder::Parent());

  // 2. The partner.
  reporter_.SetStatus(kStatusInitDesktop);
  std::string partnerName;
  bool notProperlyIdentified = false;
  userText_ = GetPartnerName(device, store, &partnerName, &notProperlyIdentified) ? Cp1252ToUtf8(partnerName)
                                                                                  : std::string(kNoUserDetected);

  // 3. The desktop side: the device check and the session.
  const bool desktopOk = desktop.Init(&userText_) == 1;
  Publish(&ppc);
  ConduitSession* session = ppc.Session();

  // 4, 5. The device side.
  reporter_.SetStatus(kStatusInitDevice);
  const bool deviceOk = deviceWalker.Init(userText_) == 0;
  deviceWalker.FindDatabaseFolders(ppc.GetCorvalinPPCDir());

  // 6.
  reporter_.RunStarted();

  // 7.
  bool success = deviceOk && desktopOk;
  if (!deviceOk) ppc.LogMessage(true, kDeviceFailureLine);
  const std::string partnerFolder = ppc.GetCorvalinDesktopDir();

  // 8. The skip rule.
  const bool skipped = session && ppc.SkipThisSync();
  // Step 12's save of "LastSync" runs on a thread of its own beside steps 13 and 14: the registry store's
  // save waits for the disk (its new file is forced there before it takes the store's name), the run log's
  // does not. The run reports its end (15) only after both.
  std::jthread lastSync;
  if (skipped) {
    ppc.LogMessage(true, kSkipLine);
  } else {
    if (success && session) {
      // 9.1 - 9.3
      InstallFromInstallFolder(desktop, deviceWalker);
      deviceWalker.PrepareStorageCards(desktop);
      deviceWalker.DumpPDBList(desktop);
      for (const std::string& line : deviceWalker.PassedOver()) session->LogWarning(line);
      // 9.4, 9.5
      const int count = deviceWalker.List().Count();
      reporter_.SetProgressRange(count);
      if (notProperlyIdentified) ppc.LogMessage(true, kNotIdentifiedLine);
      // 9.6 The databases, in list order, while no stop is asked; "Debug" read once for the loop.
      session->HoldDebugSetting(true);
      // The folders written into are synced once, after the loop, before any database is marked done.
      session->DeferFolderSyncs(&deviceWalker.Device());
      handler.DeferFolderSyncs(session->DeviceFolderSyncs());
      int done = 0;
      for (int i = 0; i < count && !stop_.load(); ++i) {
        reporter_.SetStatus(kStatusSyncing);
        const DevicePDBEntry* entry = deviceWalker.List().Get(i);
        reporter_.SetDetail(entry ? Cp1252ToUtf8(entry->path) : std::string());
        handler.Setup(&ppc, &deviceWalker, i, partnerFolder);
        SetMergePausesOnThisThread(reporter_.MergePauses());
        if (handler.CopyNewerFormsFile() && entry)
          ppc.LogVerbose(true, SyncFormat("Form database copied to desktop: %s", Cp1252ToUtf8(entry->path).c_str()));
        session->SlowSyncDB(handler);
        reporter_.StepProgress();
        ++done;
      }
      session->HoldDebugSetting(false);
      handler.DeferFolderSyncs(nullptr);
      session->FinishDatabases();
      // Only a loop over a complete listing that no stop cut short lets the archive move anything.
      session->SetDatabaseLoopComplete(done == count && !stop_.load() && !ppc.StopRequested() &&
                                       !deviceWalker.ListingFailed());
      // 9.7 Desktop databases that no device copy matched.
      handler.Setup(&ppc, &deviceWalker, -1, partnerFolder);
      const bool hasCard = !deviceWalker.FirstCardFolder().empty();
      if (hasCard) {
        cardHandler.Setup(&ppc, &deviceWalker, -1, partnerFolder);
        cardHandler.SetCardFolder(deviceWalker.FirstCardFolder());
      }
      session->ProcessUnsynced(handler, hasCard ? &cardHandler : nullptr);
      // 9.8 The archive: the partner folder, then each card's folder.
      session->ArchiveUnsynced(partnerFolder);
      for (const std::string& cardFolder : deviceWalker.CardDesktopFolders()) session->ArchiveUnsynced(cardFolder);
    }
    // 10 - 12 run whether or not the run succeeded.
    if (ppc.Initialized()) ppc.AfterSync();
    if (session && !partnerFolder.empty()) {
      const std::string installFolder = partnerFolder + "/" + kInstallFolderName + "/";
      handler.Setup(&ppc, &deviceWalker, -1, installFolder);
      session->ProcessInstallFiles(handler, installFolder);
    }
    if (session) {
      // A store object of its own on the same file: the worker's goes on being used meanwhile.
      lastSync = std::jthread([path = UserRegistry().Path(), this] {
        RegistryStore own(path);
        WriteLastSync(own, userText_);
      });
    }
  }

  // 13, 14. The session's end and the run log.
  if (desktop.SessionStarted()) desktop.Done(true);
  pane_ = ppc.WriteRunLog(userText_);
  if (lastSync.joinable()) lastSync.join();
  reporter_.SetLogPane(pane_);

  // 15, 16. A run in which a database failed, or that a stop cut short, did not succeed.
  if (session) failed_ = session->FailedDatabases();
  stopped_ = stop_.load() || ppc.StopRequested();
  success_ = success && failed_.empty() && !stopped_;
  reporter_.StopAnimation();
  reporter_.SetStatus(RunStatusText(success, failed_, stopped_));
  if (!success_) reporter_.OpenLogPane();
  reporter_.SetDetail(std::string());
  reporter_.RunEnded(success_);

  // 17, 18.
  deviceWalker.Disconnect();
  Publish(nullptr);
  finished_.store(true);
  if (success_ && ReadCloseSyncDlg()) reporter_.CloseWhenDone();
  return 1;
}

// ---- The program's link in the sync folder ----

bool EnsureSyncProgramLink(RegistryStore& store, const std::string& executable, std::string* note) {
  std::string ignored;
  if (!note) note = &ignored;
  note->clear();
  const std::string folder = SyncDesktopFolder(store);
  if (folder.empty()) {
    *note = "CVLSync: no folder for the synchronized databases; the desktop cannot start CVLSync";
    return false;
  }
  const std::string link = folder + "/CVLSync";
  struct stat st;
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *note = "CVLSync: '" + link + "' is not a symbolic link and is left as it is";
      return false;
    }
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<size_t>(n)) == executable) return true;
    // A link to another program: replaced in one step through a link of a new name.
    const std::string fresh = link + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(executable.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), link.c_str()) != 0) {
      *note = "CVLSync: cannot mend the link '" + link + "': " + std::strerror(errno);
      ::unlink(fresh.c_str());
      return false;
    }
    return true;
  }
  if (::symlink(executable.c_str(), link.c_str()) != 0) {
    *note = "CVLSync: cannot make the link '" + link + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace corvalin
