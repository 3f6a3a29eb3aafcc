// The sync session of one run. SyncPPC binds the run to the partner (user name, device id) and its
// desktop folders; ConduitSession does the work that is not tied to one device file: the user's sync
// options, syncdb.dat and the settings file, the sharing plug-in, the run log and the debug log, the
// commands before and after the run and each database, backups, the archive of desktop databases that no
// device copy matched, the settings entries whose databases are not on the device, the install folder,
// and the synchronisation of each device database (slow_sync.cpp).
//
// Texts: the user name and desktop paths are UTF-8 (desktop paths joined with "/"); log lines are UTF-8
// in memory and written as they are. Log files end their lines with CR LF.
//
// One thread runs the session (the sync worker); only RequestStop comes from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine_context.h"
#include "file_replace.h"
#include "file_system.h"
#include "registry_store.h"
#include "sync_db_list.h"
#include "sync_options.h"
#include "sync_process.h"
#include "sync_session_link.h"
#include "sync_settings.h"

namespace corvalin {

class CorvalinPDB;
class DeviceConnection;
class HandheldPDB;
class SyncPPC;

// What the run keeps of a database it synchronised: its two files' facts for syncdb.dat, and the digests
// of the records both copies hold (SyncedRecords), or none (forgotten).
struct DatabaseEnd {
  std::string name;  // as the log names the database
  std::string deviceId, desktopPath, dbId;
  SyncFileFacts desktopFacts, deviceFacts;
  bool digestsKnown = false;
  std::vector<uint8_t> digests;  // SyncedRecords::Encode
};

class FileLock;
class PreparedDeviceWrite;

// A database of the run whose new copies are written but not yet in place (ConduitSession's group
// commit): its files stay held until the group is committed.
struct GroupedDatabase {
  std::string name;  // as the log names the database
  std::string deviceId, desktopPath, dbId;
  std::unique_ptr<FileLock> desktopHold, deviceHold;
  std::unique_ptr<PreparedReplacement> desktopCopy;
  std::unique_ptr<PreparedDeviceWrite> deviceCopy;  // null when the device copy stays as it is
  SyncFileFacts deviceFacts;                        // as read; the new copy's time and size at the commit
  bool digestsKnown = false;
  std::vector<uint8_t> digests;  // SyncedRecords::Encode
  GroupedDatabase();
  ~GroupedDatabase();
};

inline constexpr const char* kCorvalinKey = "Software\\Brevik Software\\Corvalin4";
inline constexpr const char* kVeltraneInstalledKey = "Software\\Brevik Software\\Corvalin4\\Installed\\Veltrane";
inline constexpr const char* kDesktopDatabaseDirValue = "DesktopDatabaseDir";
inline constexpr const char* kRunLogFileName = "ActiveSyncLog.txt";
inline constexpr const char* kDebugLogFileName = "cvldbg.log";
inline constexpr const char* kVeltraneLibraryName = "libVeltraneSync.so";
inline constexpr const char* kSyncVersionText = "4.02";
inline constexpr const char* kNoUserDetected = "<no user detected>";
// A run-log line holds at most this many characters.
inline constexpr size_t kLogLineLimit = 1999;
// How long a data exchange may run, in minutes, when "ExchangeTimeoutMinutes" does not say.
inline constexpr int kDefaultExchangeTimeoutMinutes = 30;

// The command text of a user's command with the macro words "CURRENTFILENAME", "DATABASENAMEONLY",
// "PALMUSERNAME" and "HANDHELDUSERNAME" replaced in that order (letter case significant; each
// replacement scans the result of the one before). Each run of substituted text is quoted for the shell
// when it holds anything but letters, digits and "_./,:@%+=-", so that it reaches the command as
// literal text; the user's own command text stays as typed.
std::string CommandLineFor(const std::string& command, const std::string& path, const std::string& name,
                           const std::string& user);

// The folder of the synchronized databases and of the run log: "DesktopDatabaseDir" under the sync
// options key (without a trailing "/"), else $XDG_DATA_HOME/corvalin/sync, made and stored there
// (*fallbackTaken set). "" when neither can be used.
std::string SyncDesktopFolder(RegistryStore& store, bool* fallbackTaken = nullptr);

// The time text of the run log's start and end lines: "Thu Mar 15 02:25:01 PM" (12-hour clock, hour 0
// as 12).
std::string RunLogTimeText(const LocalTime& t);

// The engine's log sink in the sync build: a time-stamped debug line of the current session; false when
// no session is current.
bool SyncDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The engine host of the sync: the registry store, and trace lines to SyncDebugLog.
class SyncEngineHost : public RegistryHostAdapter<EngineHost> {
 public:
  void Trace(const char* line) override;
};

class ConduitSession {
 public:
  ConduitSession(SyncPPC& owner, RegistryStore& store, SyncProcesses& processes);
  ~ConduitSession();
  ConduitSession(const ConduitSession&) = delete;
  ConduitSession& operator=(const ConduitSession&) = delete;

  // Takes the user name and clears the log lines.
  void SetSyncInfo(const std::string& user);
  // Reads the options, syncdb.dat and the settings file, starts the plug-in; false when the settings
  // file cannot be read.
  bool Init(int platform);
  // Plug-in end, summary lines, syncdb.dat saved. True.
  bool Done(bool success, bool summary);

  // ---- Logging ----
  void LogMessage(bool timePrefix, const std::string& text);
  void LogVerbose(bool timePrefix, const std::string& text);
  void LogError(const std::string& text);
  void LogDatabaseError(const std::string& text);
  void LogWarning(const std::string& text);
  void LogNote(const std::string& text);
  // A debug line, when debug logging is on ("Debug" = "on", read at every call; while SlowSyncDB works on
  // one database, or while the setting is held, read once at the start).
  void DebugLog(const std::string& text, bool timePrefix);
  void DebugLine(const std::string& text) { DebugLog(text, true); }
  // A debug line formatted only when debug logging is on (a line that is not written costs no text).
  void DebugFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool DebugLoggingOn() const;
  // Reads "Debug" now and keeps that answer for every debug line until HoldDebugSetting(false) (the run
  // holds it over its database loop, so that hundreds of databases cost one look into the store).
  void HoldDebugSetting(bool hold);
  // Line i of the run log; null when out of range.
  const std::string* LogLine(int i) const;
  const std::vector<std::string>& LogLines() const { return lines_; }
  // The time prefix of now: "2007-03-15 14-25-01: ".
  static std::string TimePrefix();

  // ---- Sharing plug-in ----
  bool InitializeVeltrane(const std::string& user);
  bool FinalizeVeltrane(const std::string& user);
  bool PluginInitialized() const { return pluginInitialized_; }

  // ---- Stop ----
  // Sets the stop flag and tells a running data exchange to stop ("TerminateSync" = "yes").
  void RequestStop();
  bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }

  // ---- What the run did ----
  // True when the name (without letter case) was not listed yet and is now.
  bool AddSyncedDB(const std::string& name);
  const std::vector<std::string>& SyncedNames() const { return synced_; }
  void AddTouchedPath(const std::string& path);
  bool WasTouched(const std::string& path) const;
  void SetCurrentDatabaseName(const std::string& name) { currentName_ = name; }
  const std::string& CurrentDatabaseName() const { return currentName_; }
  // The databases for which the run logged an error (LogDatabaseError), each once, in the order met: the
  // run failed for them.
  const std::vector<std::string>& FailedDatabases() const { return failed_; }

  // ---- Entries and files that no device database matched ----
  bool ProcessUnsynced(HandheldPDB& handler, HandheldPDB* cardHandler);
  bool ProcessInstallFiles(HandheldPDB& handler, const std::string& folder);

  // ---- Commands ----
  bool PerformBeforeActions();
  bool PerformAfterActions();
  void PerformDbActions(bool before, const std::string& path, const std::string& name, const MultiSyncEntry* entry);
  void PerformAction(bool before, const std::string& path, const std::string& name);
  void RunCommand(const std::string& command, const std::string& path, const std::string& name);

  // ---- Backups ----
  // Backups of the desktop file and, when given, of the handheld object; true also when backups are off.
  bool BackupPDB(const std::string& path, CorvalinPDB* handheld);
  bool BackupFile(const std::string& path, CorvalinPDB* handheld);

  // ---- Desktop saves ----
  // Removes what interrupted saves left of the desktop file's temporaries, from one listing of its folder
  // taken at the run's first save there (a run over hundreds of databases of one folder lists it once),
  // before a Save that is told not to look itself (SaveOptions::removeStaleTemporaries).
  void RemoveStaleTemporariesOf(const std::string& path);

  // ---- The durable end of the run's databases ----
  // While deferring (the run's database loop), a database's new desktop and device files take their
  // names without their folders being synced each time: each folder written into is synced once, at
  // FinishDatabases, and what the run keeps of each database (DatabaseEnd) waits until then, so that
  // nothing marks a database done while the disk may still hold its old names. A stop, a kill or a
  // crash before leaves each database as before or as after (every new file was forced onto the disk
  // before it took its name) and unmarked: the next run looks at it again.
  // `device` syncs the device folders.
  void DeferFolderSyncs(DeviceConnection* device);
  bool DeferringFolderSyncs() const { return deferDevice_ != nullptr; }
  // The lists a desktop save and a device send leave their folder syncs to; null when not deferring.
  PendingFolderSyncs* DesktopFolderSyncs() { return deferDevice_ ? &desktopSyncs_ : nullptr; }
  std::vector<std::string>* DeviceFolderSyncs() { return deferDevice_ ? &deviceSyncs_ : nullptr; }
  // Records the end of a database: at once when not deferring, else at FinishDatabases, which runs early
  // (and deferring goes on) once the waiting ends hold more than kMostWaitingDigestBytes of digests, so
  // that a run over many large databases keeps a bounded amount of them in memory.
  static constexpr size_t kMostWaitingDigestBytes = size_t{1} << 20;
  void AddDatabaseEnd(DatabaseEnd end);
  // Whether the end of a database with this desktop file waits for FinishDatabases.
  bool HasPendingEnd(const std::string& desktopPath) const;
  // Syncs every folder written into, then records the waiting ends; when a folder cannot be synced, the
  // waiting databases are logged as failed and left unrecorded. `keepDeferring` false ends deferring.
  // False on a failure.
  bool FinishDatabases(bool keepDeferring = false);

  // ---- Group commit ----
  // While deferring, a database synchronised the plain way (no settings entry of its own, no command
  // before or after each database) does not put its new copies in place one by one: it writes them,
  // keeps its files held and joins the group (AddToGroup). Once the group is due it is passed on
  // (PassGroupOn): its copies are started towards the disk and its desktop copies forced onto it on the
  // sync threads while the next group gathers; the group passed on before is placed first
  // (PlaceForcedGroup: the forces waited for, the device copies forced, each copy renamed over its file
  // and its files let go, a database at a time in the order they joined). The group is due once it holds
  // kMostGrouped databases or kMostGroupedBytes of desktop copies, or once its first database has held
  // its files for kMostGroupHoldMs (looked at as a database joins and before the next one's work). A
  // group passed on is placed once the next is passed on, or kMostGroupHoldMs after it was passed on
  // (looked at before a database's work), so that no file stays held much past two holds. Both groups are
  // placed (CommitGroup) before the work of a database that will not join or that is larger than
  // kMostGroupedDatabaseBytes, before a wait for a file that another program holds, before a database
  // whose desktop file is in either, and before FinishDatabases.
  static constexpr size_t kMostGrouped = 32;
  static constexpr uint64_t kMostGroupedBytes = uint64_t{8} << 20;
  static constexpr int kMostGroupHoldMs = 25;
  // A database with a file larger than this is not synchronised while others wait in the group: its
  // merge alone may take longer than the group's hold.
  static constexpr uint64_t kMostGroupedDatabaseBytes = uint64_t{256} << 10;
  bool GroupCommitOpen() const;
  // Called before a database's work: places the group passed on when it is due or the database will not
  // join, and commits the gathering group unless the database will join it (`nextJoins`); a due group
  // that the database joins is passed on.
  void CommitGroupBeforeNext(bool nextJoins);
  // `heldSince` is when the database took its first hold (steady clock).
  void AddToGroup(std::unique_ptr<GroupedDatabase> database, std::chrono::steady_clock::time_point heldSince);
  // Whether a database of the gathering group or of the one passed on has this desktop file.
  bool InGroup(const std::string& desktopPath) const;
  // Whether databases wait in either group.
  bool GroupWaiting() const { return !group_.empty() || !forcing_.empty(); }
  // Puts both groups' copies in place; a database whose copy fails is logged as failed and its files
  // stay as they were, the others go on. False when one failed.
  bool CommitGroup();

  // ---- Archive ----
  // Told by the run whether its database loop went through every listed database of a complete listing
  // without a stop; only then does ArchiveUnsynced move anything.
  void SetDatabaseLoopComplete(bool complete) { loopComplete_ = complete; }
  // Moves the "*.pdb" files of the folder that this run did not touch into its "archive" sub-folder.
  void ArchiveUnsynced(const std::string& folder);
  bool ArchivePDBFile(const std::string& path);

  // ---- One device database (slow_sync.cpp) ----
  bool SlowSyncDB(HandheldPDB& handler);
  bool RunDataExchange(MultiSyncEntry& entry);
  // The same with the database file named in the exchange settings replaced by `pdbFile` ("" keeps it).
  bool RunDataExchangeOn(MultiSyncEntry& entry, const std::string& pdbFile);
  bool DeleteAfterSync(const MultiSyncEntry* entry, CorvalinPDB& db, bool desktopSide);
  // Clears the desktop file when the entry asks it; the caller holds the file.
  bool ClearDesktopAfterSync(const MultiSyncEntry* entry, const std::string& path);
  // The longest wait for the data exchange tool, in seconds ("ExchangeTimeoutMinutes" under the options
  // key, else 30 minutes); tests set their own.
  int ExchangeTimeoutSeconds() const;
  void SetExchangeTimeoutSeconds(int seconds) { exchangeTimeoutSeconds_ = seconds; }
  // How long a database waits for another program's hold on its desktop or device file (the engine's
  // default for every writer, 5 seconds); tests set their own.
  int HoldWaitMs() const { return holdWaitMs_; }
  void SetHoldWaitMs(int ms) { holdWaitMs_ = ms; }
  // Waits for a hold as HoldFileForChange does, for up to HoldWaitMs, in short turns between which the
  // stop flag is looked at: `tryHold`(waitMs) tries for up to waitMs and gives 0, ETIMEDOUT while another
  // program holds the file, or another errno value, which ends the wait. ECANCELED when a stop came
  // during the wait (the stop then ends the run at once, not after the whole wait).
  int WaitForHold(const std::function<int(int waitMs)>& tryHold);
  // The run-log line of a database whose wait for another program's hold on `file` (its words: "'<path>'",
  // "the device file of 'Sales'") a stop cut short.
  void LogStoppedDuringWait(const std::string& file);

  SyncOptions& Options() { return options_; }
  SyncDbList& SyncDb() { return syncDb_; }
  MultiSyncSettings& Settings() { return settings_; }
  // The file of a database's record digests (SyncedRecords), its folder asked for once in the session;
  // "" when the install folder is unknown.
  std::string SyncedRecordsFile(const std::string& deviceKey, const std::string& desktopPath);
  int Platform() const { return platform_; }
  const std::string& User() const { return user_; }
  SyncPPC& Owner() { return owner_; }
  RegistryStore& Store() { return store_; }

 private:
  void AddLine(std::string line);
  // Calls the plug-in's export `name`; 1 done with 0, 0 done with another value (its text logged),
  // -1 no library or no export.
  int CallVeltrane(const char* name, const std::string& user);
  // Keeps the marks of a database whose files are on the disk: its rows of syncdb.dat, its digests.
  void RecordEnd(const DatabaseEnd& end);
  // Group commit: whether kMostGroupHoldMs passed since `since`; the gathering group passed on (the one
  // passed on before placed first); the group passed on put in place. False when a database failed.
  bool GroupDue(std::chrono::steady_clock::time_point since) const;
  bool PassGroupOn();
  bool PlaceForcedGroup();

  SyncPPC& owner_;
  RegistryStore& store_;
  SyncProcesses& processes_;
  std::string user_;
  std::vector<std::string> lines_;
  int platform_ = kPocketPCPlatform;
  SyncOptions options_;
  SyncDbList syncDb_;
  MultiSyncSettings settings_;
  std::vector<std::string> synced_;
  // synced_ and the desktop files of pendingEnds_ by a hash that names equal without letter case share
  // (FoldedHash): a run over a thousand databases looks each name up once, not along the whole list.
  std::unordered_multimap<uint64_t, size_t> syncedIndex_;
  std::unordered_multiset<uint64_t> pendingPaths_;
  std::vector<std::string> failed_;
  std::unordered_set<std::string> touched_;  // lower case
  // The temporary files of desktop folders as listed at the run's first save there.
  std::map<std::string, std::vector<FolderEntry>> folderTemporaries_;
  std::string currentName_;
  // "Debug" as held (SlowSyncDB for its database, or HoldDebugSetting): 1 on, 0 off, -1 not held (read at
  // every call).
  std::atomic<int> heldDebug_{-1};
  bool pluginInitialized_ = false;
  std::atomic<bool> stop_{false};
  bool loopComplete_ = false;
  DeviceConnection* deferDevice_ = nullptr;
  PendingFolderSyncs desktopSyncs_;
  std::vector<std::string> deviceSyncs_;
  std::vector<DatabaseEnd> pendingEnds_;
  // The group gathering, and the group passed on whose forces run (PassGroupOn).
  std::vector<std::unique_ptr<GroupedDatabase>> group_, forcing_;
  uint64_t groupBytes_ = 0;
  std::chrono::steady_clock::time_point groupHeldSince_, forcingSince_;
  size_t pendingDigestBytes_ = 0;
  // The folder of the record digests once asked for, and whether a digest file was written there.
  std::optional<std::string> syncedRecordsFolder_;
  bool syncedRecordsFolderMade_ = false;
  bool syncDbChanged_ = false;
  int exchangeTimeoutSeconds_ = -1;
  int holdWaitMs_ = 5000;
};

class SyncPPC : public SyncSessionLink {
 public:
  explicit SyncPPC(RegistryStore& store = UserRegistry(), SyncProcesses& processes = SystemSyncProcesses());
  ~SyncPPC() override;

  // Starts the session: the per-partner folder (made), the session's Init, the before-sync command.
  bool Init(int32_t deviceId, const std::string& user) override;
  bool Done(bool summary) override;
  std::string GetCorvalinDesktopDir() override;
  std::string GetCorvalinPPCDir() override;
  void LogMessage(bool timePrefix, const std::string& text) override;
  void LogVerbose(bool timePrefix, const std::string& text) override;
  void LogDatabaseError(const std::string& text) override;
  void DebugLine(const std::string& text) override;
  bool DebugLoggingOn() override;

  // The session; null before Init.
  ConduitSession* Session() { return session_.get(); }
  bool Initialized() const { return initialized_; }
  int32_t DeviceId() const { return deviceId_; }
  const std::string& UserName() const { return user_; }

  // The Cancel of the progress dialog: the session's stop flag and "TerminateSync".
  void RequestStopSync();
  bool StopRequested() const { return session_ && session_->StopRequested(); }
  // The skip rule of the options; false without a session.
  bool SkipThisSync();
  bool AfterSync();

  // Writes the run log "ActiveSyncLog.txt" in the base folder (this run first, then the earlier runs;
  // the file is replaced whole, never cut) and gives the text of the log pane.
  std::string WriteRunLog(const std::string& userText);

 private:
  RegistryStore& store_;
  SyncProcesses& processes_;
  std::unique_ptr<ConduitSession> session_;
  bool initialized_ = false;
  int32_t deviceId_ = 0;
  std::string partnerFolder_;
  std::string user_;
  std::string baseFolder_;
  // Lines logged while no session exists (the run did not get as far as starting one).
  std::vector<std::string> ownLines_;
};

}  // namespace corvalin
