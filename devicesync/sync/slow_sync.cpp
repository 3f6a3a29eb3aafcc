// One device database brought into step with its desktop copy.
#include "slow_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "save_options.h"
#include "deleted_log.h"
#include "dates.h"
#include "db_info.h"
#include "device_pdb.h"
#include "file_checks.h"
#include "file_replace.h"
#include "file_system.h"
#include "record_pairing.h"
#include "file_utils.h"
#include "identity.h"
#include "merge.h"
#include "pdb_file.h"
#include "settings_text.h"
#include "sync_format.h"
#include "sync_session.h"
#include "synced_records.h"
#include "database_messages.h"

namespace corvalin {

namespace {

constexpr size_t kExchangeLineLimit = 20000;

// Whether a file that the engine refused is a database of this system (and so worth an error line):
// a file of another creator is passed by.
bool IsProductFile(const std::string& path) {
  PdbHeader header;
  return path.empty() || ReadPdbHeader(path.c_str(), &header) != -1;
}

// The text with the file named in "pdbFile:{...}" replaced.
std::string WithPdbFile(const std::string& line, const std::string& path) {
  const std::string tag = "pdbfile:{";
  std::string lower = line;
  for (char& c : lower) c = static_cast<char>(ToLower1252(static_cast<uint8_t>(c)));
  const size_t at = lower.find(tag);
  if (at == std::string::npos) return line;
  const size_t start = at + tag.size();
  const size_t end = line.find('}', start);
  if (end == std::string::npos) return line;
  return line.substr(0, start) + path + line.substr(end);
}

// Writes the options file with mode 0600 (an existing one is cut and given that mode); false when it
// cannot be written.
bool WritePrivateFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace

std::string DesktopSaveCause(const std::string& path, int error, uint64_t needed) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "the folder '" + folder + "' is gone";
  if (error == ENOSPC || error == EDQUOT) {
    struct statvfs vfs;
    const std::string free = ::statvfs(folder.c_str(), &vfs) == 0
                                 ? std::to_string(static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize) + " bytes are free"
                                 : std::string("the free space cannot be asked");
    return "the disk is full: the database needs about " + std::to_string(needed) + " bytes, " + free;
  }
  if (error == EACCES || error == EPERM || error == EROFS)
    return std::string("the file or its folder may not be written: ") + std::strerror(error);
  return std::strerror(error);
}

uint64_t BytesASaveWrites(const CorvalinPDB& db) {
  // The file's lead: the header, the list with its two bytes of padding and the application block.
  constexpr uint64_t kListPadding = 2, kApplicationBlock = 40;
  uint64_t records = 0, bytes = 0;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    if (const RecordEntry* e = db.GetRecordEntry(i)) {
      ++records;
      bytes += e->size;
    }
  }
  bytes += kPdbHeaderSize + kRecordListEntrySize * (kFirstDataRecord + records) + kListPadding + kApplicationBlock +
           kDbInfoRecordSize + db.DeletedLog().RecordSize();
  for (int j = 0; j < kFieldCount; ++j) bytes += db.Popups().PopupRecordSize(j);
  return bytes;
}

bool SameStructure(const CorvalinPDB& a, const CorvalinPDB& b) { return CheckMergeCompatible(a, b) == 1; }

void ClearChangeFlags(CorvalinPDB& db, bool database, bool popups, bool records) {
  if (database) db.SetModified(0);
  if (popups)
    db.Popups().ClearPopupChangeMarks();
  if (records)
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i)
      db.ClearRecordDirty(i);
}

// ---- The data exchange ----

bool ConduitSession::RunDataExchange(MultiSyncEntry& entry) { return RunDataExchangeOn(entry, std::string()); }

bool ConduitSession::RunDataExchangeOn(MultiSyncEntry& entry, const std::string& pdbFile) {
  if (entry.sharing && !pluginInitialized_) return true;
  std::string program, save;
  if (!entry.PrepareExchangeFiles(program, save, true, entry.sharing)) return true;
  const std::string options = save + ".opt";
  const std::string errors = save + ".err";
  FileSystem& files = EngineFiles();

  std::vector<std::string> lines;
  std::string readError;
  if (ReadTextLines(save, lines, readError) != TextFileRead::kRead) lines.clear();
  std::string text = "errorfile:{" + Utf8ToCp1252(errors) + "} ";
  for (std::string& line : lines) {
    if (line.size() > kExchangeLineLimit) line.resize(kExchangeLineLimit);
    text += (pdbFile.empty() ? line : WithPdbFile(line, Utf8ToCp1252(pdbFile))) + "\r\n";
  }
  files.Remove(errors);
  int code = -1;
  bool timedOut = false;
  if (WritePrivateFile(options, text)) {
    const std::string command = "saveFile:{" + options + "} autorun:{true} ";
    DebugLine("About to call Data Exchange");
    store_.WriteString(kCorvalinKey, "TerminateSync", "no");
    code = processes_.RunProgram(program, {command}, ExchangeTimeoutSeconds(), &timedOut);
  }
  if (code == 11) {
    LogWarning("The sync occured successfully, but Data Exchange generated the following warning: ");
  } else if (code != 0) {
    DebugLine("Call to Data Exchange failed");
    LogDatabaseError("Tidewell failed to execute properly on this database");
    if (timedOut)
      LogMessage(false, SyncFormat("    - Data Exchange did not finish within %d minutes and was stopped",
                                   (ExchangeTimeoutSeconds() + 59) / 60));
  }
  if (code != 0) {
    std::vector<std::string> errorLines;
    if (ReadTextLines(errors, errorLines, readError) == TextFileRead::kRead)
      for (std::string& line : errorLines) {
        if (line.size() > kExchangeLineLimit) line.resize(kExchangeLineLimit);
        LogMessage(false, "    - " + Cp1252ToUtf8(line));
      }
  }
  files.Remove(errors);
  files.Remove(options);
  return true;
}

// ---- One database ----

namespace {


SyncFileFacts FactsOf(const FileInfo& info) {
  SyncFileFacts facts;
  facts.nanoseconds = info.modifiedNs;
  facts.size = info.size;
  facts.device = info.device;
  facts.fileNumber = info.fileNumber;
  return facts;
}

// The state of one SlowSyncDB call.
class OneDatabase {
 public:
  OneDatabase(ConduitSession& session, HandheldPDB& handler) : s_(session), h_(handler) {}
  bool Run();

 private:
  bool HandheldToDesktop();
  bool DesktopToHandheld();
  bool TwoWay();
  bool Merge();
  bool StructureChange();
  // The end of a database that was synchronised: the desktop file looked at while it is still held, the
  // holds let go, the command after the database, then Complete. `agreed` is the copy both sides now
  // hold (null when they differ by choice, as in a one-way sync).
  bool Finish(const CorvalinPDB* agreed, const CorvalinPDB* other = nullptr);
  bool Complete(const CorvalinPDB* agreed, const CorvalinPDB* other);
  // Whether this database's new copies join the run's group commit instead of taking their names now.
  bool Grouped() { return !entry_ && s_.GroupCommitOpen() && h_.CanPrepareWrites(); }
  // The grouped end of a database: the desktop copy (and, with `toHandheld`, the device copy) written
  // beside the files, the merge's log line, the database handed to the group with its holds. `agreed`
  // and `other` as Finish takes them. False after a failure (logged, holds let go).
  bool JoinGroup(CorvalinPDB* toHandheld, const CorvalinPDB* agreed, const CorvalinPDB* other,
                 const std::function<void()>& logLine);
  // Ends the call after a failure or a stop: the holds end and the temporary copy goes; the result is
  // true.
  bool End() {
    ReleaseHolds();
    h_.CloseDatabase();
    return true;
  }
  bool Unchanged();
  // Looks at the desktop file now (one stat): whether it is there as a regular file that this process
  // may read (what opening it would tell), and its size, time and identity (0 when it cannot be looked at).
  void TakeStatus();
  // As the last look found it.
  bool DesktopExists() const { return desktopExists_; }
  bool Stopped() const { return s_.StopRequested(); }
  bool SaveDesktop(CorvalinPDB& db);
  // Why a save of the desktop file failed: the folder gone, the space needed and free, the cause.
  std::string SaveCause(const CorvalinPDB& db, const SaveResult& saved) const;
  // Holds the desktop file (when there is one) and then the device file, as every other writer of them
  // does, from before they are read until what is written has taken their names; false, with the
  // database refused in the log, when another program kept either for the whole wait.
  bool HoldFiles();
  bool HoldDesktop();
  void ReleaseHolds() {
    deskHold_.reset();
    h_.ReleaseFile();
  }
  // Copies the device file for reading: false with the reason logged (a file that cannot be a database
  // is passed over with a warning, not as a failure).
  bool OpenHandheld();
  // Why the desktop path can be neither read nor replaced (the engine's sentence), "" when it can: it
  // names no entry, or a regular file this user may read.
  // Judged from the look TakeStatus took (no second look at the path).
  std::string DesktopPathRefusal() const {
    const int error = statusError_;
    if (error == ENOENT || (error == 0 && S_ISREG(statusMode_) && desktopExists_)) return std::string();
    const int cause = error ? error : S_ISDIR(statusMode_) ? EISDIR : S_ISREG(statusMode_) ? EACCES : EINVAL;
    return FileRefusalText("The database", path_, FileErrorCause(cause));
  }
  // Opens the desktop file into Desk(), keeping the engine's sentence of a refusal for the log.
  bool OpenDesktop() {
    Desk().SetFilePath(path_.c_str());
    const DatabaseResult opened = Desk().Open(1);
    deskRefusal_ = opened.message;
    // What was read otherwise than the file stores it, in the engine's sentences naming the file.
    for (const std::string& warning : opened.warnings) s_.LogWarning(warning);
    return opened.ok;
  }
  // Reads the device copy into `db` (HandheldPDB::ReadIntoPDB), saying in the log what was read otherwise
  // than the device file stores it.
  bool ReadHandheld(CorvalinPDB& db) {
    if (!h_.ReadIntoPDB(db)) return false;
    handWarnings_ = h_.ReadWarnings();
    for (const std::string& warning : handWarnings_) s_.LogWarning(warning);
    return true;
  }
  // PairRecordCopies, said in the log: which records were paired otherwise than by their own key, and
  // the keys given. The records given a key.
  int PairRecords(CorvalinPDB& a, CorvalinPDB* b, const KeyAtLastSync* lastSync = nullptr) {
    const RecordPairing paired = PairRecordCopies(a, b, nullptr, lastSync);
    if (const std::string sentence = paired.Sentence(name_); !sentence.empty()) s_.LogNote(sentence);
    return paired.keysGiven;
  }
  // How the device copy was received, for the run log: whole, or with what the warnings said.
  std::string ReceivedWhole() const {
    return handWarnings_.empty() ? "whole" : "as the warnings above say (not whole)";
  }
  void DesktopOpenFailed() {
    s_.LogDatabaseError(deskRefusal_.empty() ? std::string("Could not open database on desktop")
                                             : "Could not open database on desktop: " + deskRefusal_);
  }
  // Logs that the device copy could not be read as a database, naming the file and the cause.
  void ReadFailed() {
    const std::string why = h_.LastFailure();
    s_.LogDatabaseError(why.empty() ? std::string("Could not read handheld database")
                                    : "Could not read handheld database: " + why);
  }
  // The run log's line of what went which way in a merge.
  void LogMerge(const MergeResult& r, int32_t bothChanged, bool toHandheld, bool toDesktop);
  void Warning(const char* format) { s_.LogWarning(SyncFormat(format, name_.c_str())); }
  int Method() const { return entry_ ? entry_->syncMethod : kSynchronize; }

  ConduitSession& s_;
  HandheldPDB& h_;
  std::string deskRefusal_;  // why the desktop file was refused, as the engine says it
  std::vector<std::string> handWarnings_;  // what the device copy was read with otherwise than stored
  std::string name_;
  MultiSyncEntry* entry_ = nullptr;
  bool odbc_ = false;
  std::string path_;
  std::string deviceId_, dbId_;
  // The handheld's and the desktop's copy of the database, made when first needed: a database that has
  // not changed since the last run needs neither.
  CorvalinPDB& Hand() {
    if (!hand_) hand_ = std::make_unique<CorvalinPDB>();
    return *hand_;
  }
  CorvalinPDB& Desk() {
    if (!desk_) desk_ = std::make_unique<CorvalinPDB>();
    return *desk_;
  }
  std::unique_ptr<CorvalinPDB> hand_;
  std::unique_ptr<CorvalinPDB> desk_;
  std::unique_ptr<FileLock> deskHold_;
  std::chrono::steady_clock::time_point heldSince_;
  bool opened_ = false;
  bool statusTaken_ = false;
  bool desktopExists_ = false;
  int statusError_ = 0;      // the errno value of the last look, 0 when it found an entry
  mode_t statusMode_ = 0;    // the entry's type and permissions then
  int64_t desktopSize_ = 0;
  int64_t desktopTime_ = 0;
  SyncFileFacts deskFacts_;
};

void OneDatabase::TakeStatus() {
  struct stat st;
  statusError_ = ::stat(path_.c_str(), &st) == 0 ? 0 : (errno ? errno : EIO);
  statusMode_ = statusError_ ? 0 : st.st_mode;
  if (statusError_ == 0) {
    desktopSize_ = static_cast<int64_t>(st.st_size);
    desktopTime_ = static_cast<int64_t>(st.st_mtim.tv_sec);
    deskFacts_.nanoseconds = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    deskFacts_.size = static_cast<uint64_t>(st.st_size);
    deskFacts_.device = static_cast<uint64_t>(st.st_dev);
    deskFacts_.fileNumber = static_cast<uint64_t>(st.st_ino);
    // Readable as opening it would find: the owner's read bit answers for the owner (the access check
    // takes the owner's permission from those bits too); anyone else asks the system.
    static const uid_t euid = ::geteuid();  // the sync never changes its user
    desktopExists_ = S_ISREG(st.st_mode) &&
                     ((st.st_uid == euid && (st.st_mode & S_IRUSR) != 0) ||
                      ::faccessat(AT_FDCWD, path_.c_str(), R_OK, AT_EACCESS) == 0);
  } else {
    desktopSize_ = desktopTime_ = 0;
    deskFacts_ = SyncFileFacts();
    desktopExists_ = false;
  }
  statusTaken_ = true;
}

// Decided from the look Run took at the desktop file and from syncdb.dat: nothing is opened. Each side is
// compared exactly (time to the nanosecond as the side keeps it, size, and the desktop file's identity).
bool OneDatabase::Unchanged() {
  if (!statusTaken_) TakeStatus();
  SyncDbList& list = s_.SyncDb();
  const bool same = !list.HasChangedFacts(kDesktopRow, deviceId_, path_, deskFacts_) &&
                    !list.HasChangedFacts(s_.Platform(), deviceId_, dbId_, h_.FileFacts());
  if (same) s_.DebugFormat("Sync optimization triggered, database being skipped: %s", path_.c_str());
  return same;
}

bool OneDatabase::HoldDesktop() {
  deskHold_.reset();
  const int error =
      s_.WaitForHold([this](int ms) { return HoldFileForChange(EngineFiles(), path_, ms, &deskHold_); });
  if (error == ECANCELED) {
    s_.LogStoppedDuringWait("'" + path_ + "'");
    return false;
  }
  if (error != ETIMEDOUT) return true;  // held; or no file yet, or one that cannot be held at all
  s_.LogDatabaseError(SyncFormat("The desktop file '%s' is being written by another program, which kept it for "
                                 "more than %d ms; the database was not synchronized this time",
                                 path_.c_str(), s_.HoldWaitMs()));
  return false;
}

bool OneDatabase::HoldFiles() {
  heldSince_ = std::chrono::steady_clock::now();
  if (!HoldDesktop()) return false;
  const int error = s_.WaitForHold([this](int ms) { return h_.HoldFile(ms) == DeviceError::Busy ? ETIMEDOUT : 0; });
  if (error == ECANCELED) {
    deskHold_.reset();
    s_.LogStoppedDuringWait("the device file of '" + name_ + "'");
    return false;
  }
  if (error == ETIMEDOUT) {
    deskHold_.reset();
    s_.LogDatabaseError("The database was not synchronized this time: " + h_.LastFailure());
    return false;
  }
  return true;
}

bool OneDatabase::OpenHandheld() {
  if (h_.OpenDatabase()) {
    opened_ = true;
    return true;
  }
  const std::string why = h_.LastFailure();
  if (h_.PassedOver()) {
    if (!why.empty()) s_.LogWarning(why);  // a forms data file goes its own way, without a word
  } else
    s_.LogDatabaseError(why.empty() ? std::string("Could not Open Database") : "Could not Open Database: " + why);
  return false;
}

std::string OneDatabase::SaveCause(const CorvalinPDB& db, const SaveResult& saved) const {
  const int error = saved.error ? saved.error : EIO;
  // A save the engine refused for what the file would hold (a record Open would refuse) says so in its
  // own words, which name the record and the field; a failed write is told as the disk's.
  if (!saved.cause.empty() && saved.cause != std::strerror(error)) return saved.cause;
  return DesktopSaveCause(path_, error, BytesASaveWrites(db));
}

bool OneDatabase::SaveDesktop(CorvalinPDB& db) {
  db.SetFilePath(path_.c_str());
  statusTaken_ = false;
  // The facts kept for the next run are those of the very file written: a writer that replaces it once
  // it has taken the name makes a file of another identity, which the next run sees as changed.
  SaveOptions options;
  options.keepSavedFile = true;
  s_.RemoveStaleTemporariesOf(path_);
  options.removeStaleTemporaries = false;
  // In the run's database loop the folder is synced once after all its saves (ConduitSession::
  // FinishDatabases), before anything marks this database done.
  options.deferredFolderSyncs = s_.DesktopFolderSyncs();
  const SaveResult saved = db.Save(options);
  const std::unique_ptr<ReadableFile>& written = saved.savedFile;
  if (saved) {
    FileInfo info;
    if (written && written->Facts(&info) == 0) {
      deskFacts_ = FactsOf(info);
      desktopSize_ = static_cast<int64_t>(info.size);
      desktopTime_ = info.modified;
      desktopExists_ = true;
      statusError_ = 0;
      statusMode_ = static_cast<mode_t>(S_IFREG | info.mode);
      statusTaken_ = true;
    }
    return true;
  }
  s_.LogDatabaseError(
      SyncFormat("Could not save Database to desktop destination: %s (%s)", path_.c_str(), SaveCause(db, saved).c_str()));
  return false;
}

void OneDatabase::LogMerge(const MergeResult& r, int32_t bothChanged, bool toHandheld, bool toDesktop) {
  // The handheld copy is A of the merge, the desktop copy B.
  const std::string sent = toHandheld ? SyncFormat("sent to the handheld %d new, %d changed, %d deleted", r.addedToA,
                                                   r.replacedInA, r.deletedFromA)
                                      : std::string("nothing sent to the handheld (one-way sync)");
  const std::string received = toDesktop ? SyncFormat("received from the handheld %d new, %d changed, %d deleted",
                                                      r.addedToB, r.replacedInB, r.deletedFromB)
                                         : std::string("nothing received from the handheld (one-way sync)");
  std::string line = "Corvalin records of '" + name_ + "': " + sent + "; " + received;
  if (bothChanged > 0)
    line += SyncFormat("; %d changed on both sides, decided by the conflict rule (the later change kept, the "
                       "desktop's when both are of the same minute)",
                       bothChanged);
  s_.LogMessage(true, line);
}

bool OneDatabase::Run() {
  std::string name1252;
  h_.GetName(name1252);
  name_ = Cp1252ToUtf8(name1252);
  s_.DebugFormat("SlowSyncDB: new %s", name_.c_str());
  s_.SetCurrentDatabaseName(name_);
  MultiSyncSettings& settings = s_.Settings();
  if (settings.IsLoaded()) {
    entry_ = settings.FindEntryForDatabase(s_.User(), s_.Platform(), name_, true,
                                           h_.IsInMainMemory() ? kMainMemory : kStorageCard);
    if (entry_) {
      if (entry_->syncMethod == kDoNothing) {
        s_.DebugLine("SlowSyncDB: skipping");
        Warning("database '%s' is being skipped since it's Tidewell settings indicate to skip it");
        s_.AddTouchedPath(entry_->Path());
        return true;
      }
      path_ = entry_->Path();
      odbc_ = settings.FindEntryForDatabase(s_.User(), s_.Platform(), name_, false, kAnyLocation) != nullptr;
      s_.DebugFormat("Tidewell found for '%s'. file: %s, odbc_sync: %s", name_.c_str(), path_.c_str(),
                     odbc_ ? "true" : "false");
    }
  }
  s_.DebugLine("SlowSyncDB: Checking sync_db");
  if (entry_) {
    s_.LogNote(SyncFormat("database '%s' is using it's own custom Tidewell entry. Default Palm conduit setting may be "
                          "ignored",
                          name_.c_str()));
  } else {
    s_.DebugLine("SlowSyncDB: about to call GetDefaultDesktopFile");
    if (!h_.GetDefaultDesktopFile(path_)) {
      s_.LogDatabaseError("The handheld database has no name that can stand as a desktop file name");
      return true;
    }
    s_.DebugFormat("SlowSyncDB: GetDefaultDesktopFile returned %s", path_.c_str());
  }
  s_.AddTouchedPath(path_);
  // A desktop file that this run synchronised already is looked at with what that sync left marked.
  if (s_.InGroup(path_)) s_.CommitGroup();
  if (s_.HasPendingEnd(path_)) s_.FinishDatabases(true);
  s_.DebugLine("SlowSyncDB: about to call GetDeviceID");
  h_.GetDeviceID(deviceId_);
  s_.DebugLine("SlowSyncDB: about to call GetDBID");
  h_.GetDBID(dbId_);
  s_.DebugLine("SlowSyncDB: returned from GetDBID");
  TakeStatus();
  // A desktop path that names a folder, a pipe or a device, or a file that may not be read, is no
  // desktop copy to merge or to replace: the database is passed by with the cause, and nothing there is
  // touched.
  if (const std::string refusal = DesktopPathRefusal(); !refusal.empty()) {
    s_.LogDatabaseError(refusal + " The database was not synchronized this time.");
    return true;
  }
  const bool exists = DesktopExists();
  s_.DebugFormat("SlowSyncDB: file exists: %s", exists ? "yes" : "no");
  // The databases waiting in the group are not kept held through work of unknown length: they go in
  // place before a database that will not join the group or a large one, and once the group is due.
  const uint64_t largest = std::max<uint64_t>(deskFacts_.size, h_.FileFacts().size);
  s_.CommitGroupBeforeNext(Grouped() && largest <= ConduitSession::kMostGroupedDatabaseBytes);
  if (!exists || Method() == kHandheldOverwritesDesktop) return HandheldToDesktop();
  if (Method() == kDesktopOverwritesHandheld) return DesktopToHandheld();
  return TwoWay();
}

bool OneDatabase::HandheldToDesktop() {
  s_.DebugLine("SlowSyncDB: HHTODK case");
  if (DesktopExists() && Unchanged()) return true;
  s_.PerformDbActions(true, path_, name_, entry_);
  s_.DebugFormat("PC file not found: %s", path_.c_str());
  if (!HoldFiles()) return End();
  if (!OpenHandheld()) return End();
  if (!ReadHandheld(Desk())) {
    if (IsProductFile(Desk().GetFilePath())) ReadFailed();
    return End();
  }
  if (Stopped()) return End();
  // Records of one record key go to the desktop apart, records without one with one, and back to the
  // device so.
  const int separated = PairRecords(Desk(), nullptr);
  Desk().SetFilePath(path_.c_str());
  if (Grouped())
    return JoinGroup(separated ? &Desk() : nullptr, &Desk(), nullptr, [this] {
      s_.LogMessage(true, SyncFormat("Corvalin records of '%s': received from the handheld %s (%u records)",
                                     name_.c_str(), ReceivedWhole().c_str(), Desk().GetRecordCount()));
    });
  s_.DeleteAfterSync(entry_, Desk(), true);
  if (!SaveDesktop(Desk())) return End();
  const bool exchange = odbc_ && entry_;
  if (exchange) {
    // The exchange tool holds the file itself while it writes it: it is let go meanwhile, and read again.
    deskHold_.reset();
    s_.RunDataExchange(*entry_);
    if (!HoldDesktop()) return End();
    desk_ = std::make_unique<CorvalinPDB>();
    TakeStatus();
    if (!OpenDesktop()) {
      DesktopOpenFailed();
      return End();
    }
  }
  if (Stopped()) return End();
  if (Method() == kHandheldOverwritesDesktop)
    Warning("The desktop database '%s' has been replaced with the corresponding handheld database, since 'handheld "
            "overwrites desktop' is set for this database");
  const bool write = s_.DeleteAfterSync(entry_, Desk(), false) || exchange || separated > 0;
  if (write) {
    if (!statusTaken_) TakeStatus();
    if (!h_.WriteFromPDB(Desk(), desktopSize_)) {
      s_.LogDatabaseError("Could not replace handheld database: " + h_.LastFailure());
      return End();
    }
  }
  s_.LogMessage(true, SyncFormat("Corvalin records of '%s': received from the handheld %s (%u records)%s", name_.c_str(),
                                 ReceivedWhole().c_str(), Desk().GetRecordCount(),
                                 write ? ", and sent back after the changes made to it" : ""));
  return Finish(&Desk());
}

bool OneDatabase::DesktopToHandheld() {
  s_.DebugLine("SlowSyncDB: DKTOHH case");
  if (Unchanged()) return true;
  if (!s_.BackupPDB(path_, nullptr)) {
    s_.DebugLine("SlowSyncDB: backup false");
    return false;
  }
  s_.PerformDbActions(true, path_, name_, entry_);
  if (!HoldFiles()) return End();
  TakeStatus();
  if (!OpenDesktop()) {
    if (IsProductFile(path_)) DesktopOpenFailed();
    return End();
  }
  if (FormatVersion(Desk().GetInfo()) <= 2) {
    s_.LogDatabaseError("The desktop database is not a Corvalin version 3.0 or higher");
    return End();
  }
  if (Stopped()) return End();
  s_.DeleteAfterSync(entry_, Desk(), false);
  if (!h_.WriteFromPDB(Desk(), desktopSize_)) {
    s_.LogDatabaseError("Could not replace handheld database: " + h_.LastFailure());
    return End();
  }
  if (s_.DeleteAfterSync(entry_, Desk(), true) && !SaveDesktop(Desk())) return End();
  Warning("The handheld database '%s' has been replaced with the corresponding desktop database, since 'desktop "
          "overwrites handheld' is set for this database");
  s_.LogMessage(true, SyncFormat("Corvalin records of '%s': sent to the handheld whole (%u records)", name_.c_str(), Desk().GetRecordCount()));
  return Finish(&Desk());
}

bool OneDatabase::TwoWay() {
  s_.DebugFormat("Checking for sync optimization. device = '%s', file='%s', db_id='%s'", deviceId_.c_str(),
                 path_.c_str(), dbId_.c_str());
  if (!statusTaken_) TakeStatus();
  if (!odbc_) {
    if (Unchanged()) return true;
    if (s_.DebugLoggingOn() && !s_.SyncDb().HasChangedFacts(kDesktopRow, deviceId_, path_, deskFacts_))
      s_.DebugFormat("The desktop file '%s' was not modified", path_.c_str());
  }
  s_.DebugLine("Sync optimization failed.");
  if (s_.DebugLoggingOn()) {
    s_.DebugFormat("desktop mod time: %lld, desktop database mod time (0=none): %lld",
                   static_cast<long long>(Engine().clock->Now()),
                   static_cast<long long>(s_.SyncDb().TimeOf(kDesktopRow, deviceId_, path_, 2)));
    s_.DebugFormat("handheld mod time: %lld, handheld database mod time (0=none): %lld",
                   static_cast<long long>(Engine().clock->Now()),
                   static_cast<long long>(s_.SyncDb().TimeOf(s_.Platform(), deviceId_, dbId_, 2)));
  }
  s_.PerformDbActions(true, path_, name_, entry_);
  // From here until both copies are written, no other writer gets between: what is read is current.
  if (!HoldFiles()) return End();
  TakeStatus();
  s_.DebugLine("SlowSyncDB: about to call OpenFile");
  if (!OpenDesktop()) {
    if (IsProductFile(path_)) DesktopOpenFailed();
    return End();
  }
  s_.DebugLine("SlowSyncDB: returned from OpenFile");
  if (Stopped()) return End();
  if (FormatVersion(Desk().GetInfo()) <= 2) {
    s_.LogDatabaseError("The desktop database is not a Corvalin version 3.0 or higher");
    return End();
  }
  if (!OpenHandheld()) return End();
  if (!ReadHandheld(Hand())) {
    if (IsProductFile(Hand().GetFilePath())) ReadFailed();
    return End();
  }
  if (Stopped()) return End();
  if (!Desk().GetInfo().backup && !Hand().GetInfo().backup) {
    Warning("'Backup on hotsync' unset for both the desktop and handheld database. Database '%s' not being "
            "synchronized");
    return End();
  }
  if (!s_.BackupPDB(path_, &Hand())) {
    End();
    return false;
  }
  return SameStructure(Hand(), Desk()) ? Merge() : StructureChange();
}

bool OneDatabase::Merge() {
  s_.DebugFormat("About to call MultiSync for %s", path_.c_str());
  // What each record was at the last sync: a record whose stamp did not move (an edit within the minute
  // of the one before) but whose bytes did is still seen as changed on its side.
  SyncedRecords synced;
  MergeChangeHints hints;
  if (synced.LoadFile(s_.SyncedRecordsFile(deviceId_, path_))) {
    hints.changedInA = [&synced](const RecordSyncHeader& h, const uint8_t* image, uint32_t size) {
      return synced.Changed(h, image, size);
    };
    hints.changedInB = hints.changedInA;
    hints.syncedBefore = [&synced](const uint8_t* image, uint32_t size) { return synced.SyncedBefore(image, size); };
  }
  // Deletions the device's writer marked on records without a record key, and records that share one
  // key, before the merge matches records by their keys.
  const int carried = CarryKeylessDeletions(Hand(), Desk()) + CarryKeylessDeletions(Desk(), Hand());
  if (carried > 0)
    s_.LogNote(SyncFormat("%d record(s) of '%s' marked deleted without a record key were deleted in the other copy "
                          "too (found by their fields)",
                          carried, name_.c_str()));
  KeyAtLastSync lastSync;
  if (synced.Count() > 0)
    lastSync = [&synced](std::string_view fields, uint64_t* keyHash) { return synced.KeyOfFields(fields, keyHash); };
  MergeResult result;
  RecordPairing paired;
  const int merged = MergeCopies(Hand(), Desk(), true, nullptr, &result, &hints, &lastSync, &paired);
  if (const std::string sentence = paired.Sentence(name_); !sentence.empty()) s_.LogNote(sentence);
  if (merged == -1) {
    s_.LogDatabaseError("Could not synchronize handheld and desktop databases");
    return End();
  }
  if (Stopped()) return End();
  ClearChangeFlags(Desk(), true, true, true);
  if (Grouped())
    return JoinGroup(&Hand(), &Hand(), &Desk(), [&] { LogMerge(result, hints.bothChanged, true, true); });
  const bool oneWayToHandheld = Method() == kOneWayDesktopToHandheld;
  if (oneWayToHandheld) {
    Warning("The desktop database '%s' was not updated since the 'one way sync: desktop to handheld' option is set "
            "for this database");
  } else if (!SaveDesktop(Desk())) {
    return End();  // the two copies must not go apart: the device copy is not written
  }
  if (odbc_ && entry_) {
    const std::string handPath = Hand().GetFilePath();
    std::string source = path_;
    std::unique_ptr<SyncTempFolder> scratch;
    // The exchange tool holds the desktop file itself while it writes it: it is let go meanwhile.
    deskHold_.reset();
    if (oneWayToHandheld) {
      // The desktop file stays as it was: the exchange runs on a copy of the merged database, and that
      // copy goes to the device.
      scratch = std::make_unique<SyncTempFolder>();
      source = scratch->Path().empty() ? std::string() : scratch->Path() + "/merged.pdb";
      Desk().SetFilePath(source.c_str());
      if (source.empty()) {
        s_.LogDatabaseError("Could not write out handheld database");
        return End();
      }
      if (const DatabaseResult saved = Desk().Save(); !saved) {
        s_.LogDatabaseError("Could not write out handheld database: " + saved.cause);
        return End();
      }
      s_.RunDataExchangeOn(*entry_, source);
    } else {
      s_.RunDataExchange(*entry_);
      // Read again under the hold: what the exchange and any other writer made of it goes to the device.
      if (!HoldDesktop()) return End();
      TakeStatus();
    }
    auto replaced = std::make_unique<CorvalinPDB>();
    if (OpenPath(*replaced, source.c_str(), 1).ok) {
      replaced->SetFilePath(handPath.c_str());
      hand_ = std::move(replaced);
    } else {
      s_.LogDatabaseError("Could not open database on desktop");
      return End();
    }
  }
  if (Stopped()) return End();
  if (!statusTaken_) TakeStatus();
  const bool handheldCleared = s_.DeleteAfterSync(entry_, Hand(), false);
  const bool oneWayToDesktop = !handheldCleared && Method() == kOneWayHandheldToDesktop;
  if (oneWayToDesktop) {
    Warning("The handheld database '%s' was not updated since the 'one way sync: handheld to desktop' option is set "
            "for this database");
  } else if (!h_.WriteFromPDB(Hand(), desktopSize_)) {
    const std::string why = h_.LastFailure();
    s_.LogDatabaseError(why.empty() ? std::string("Could not write out handheld database")
                                    : "Could not write out handheld database: " + why);
    return End();
  }
  LogMerge(result, hints.bothChanged, !oneWayToDesktop, !oneWayToHandheld);
  // Clearing the desktop file reads it and writes it again: under a hold of the file its path names now
  // (the run's hold was of the file the save replaced), so that another writer's change is not lost.
  if (entry_ && entry_->deleteDesktopRows && !HoldDesktop()) return End();
  if (s_.ClearDesktopAfterSync(entry_, path_)) statusTaken_ = false;
  // The records both copies now hold alike (the exchange, when it ran, made the desktop file the handheld's).
  return Finish(oneWayToHandheld || oneWayToDesktop ? nullptr : &Hand(), odbc_ && entry_ ? nullptr : &Desk());
}

bool OneDatabase::StructureChange() {
  const int64_t handheld = h_.GetModTime();
  if (handheld < desktopTime_) {
    s_.DeleteAfterSync(entry_, Desk(), false);
    if (!h_.WriteFromPDB(Desk(), desktopSize_)) {
      s_.LogDatabaseError("Could not replace handheld database: " + h_.LastFailure());
      return End();
    }
    Warning("The handheld database '%s' has been replaced with the corresponding desktop database, since the "
            "structure of the database has changed");
    if (s_.DeleteAfterSync(entry_, Desk(), true) && !SaveDesktop(Desk())) return End();
  } else {
    if (!OpenHandheld()) return End();
    s_.DebugLine("SlowSyncDB: about to call ReadIntoPDB # 2");
    if (!ReadHandheld(Desk())) {
      ReadFailed();
      return End();
    }
    Desk().SetFilePath(path_.c_str());
    s_.DeleteAfterSync(entry_, Desk(), true);
    if (!SaveDesktop(Desk())) return End();
    Warning("The desktop database '%s' has been replaced with the corresponding handheld database, since the "
            "structure of the database has changed");
    if (s_.DeleteAfterSync(entry_, Desk(), false)) {
      if (!statusTaken_) TakeStatus();
      if (!h_.WriteFromPDB(Desk(), desktopSize_)) {
        s_.LogDatabaseError("Could not replace handheld database: " + h_.LastFailure());
        return End();
      }
    }
  }
  return Finish(&Desk());
}

bool OneDatabase::JoinGroup(CorvalinPDB* toHandheld, const CorvalinPDB* agreed, const CorvalinPDB* other,
                            const std::function<void()>& logLine) {
  auto grouped = std::make_unique<GroupedDatabase>();
  CorvalinPDB& desk = Desk();
  desk.SetFilePath(path_.c_str());
  statusTaken_ = false;
  s_.RemoveStaleTemporariesOf(path_);
  SaveOptions options;
  options.removeStaleTemporaries = false;
  options.prepared = &grouped->desktopCopy;
  const SaveResult saved = desk.Save(options);
  if (!saved || !grouped->desktopCopy) {
    s_.LogDatabaseError(
        SyncFormat("Could not save Database to desktop destination: %s (%s)", path_.c_str(), SaveCause(desk, saved).c_str()));
    return End();
  }
  if (toHandheld &&
      !h_.PrepareWriteFromPDB(*toHandheld,
                              static_cast<int64_t>(grouped->desktopCopy->Size()), &grouped->deviceCopy)) {
    const std::string why = h_.LastFailure();
    s_.LogDatabaseError(why.empty() ? std::string("Could not write out handheld database")
                                    : "Could not write out handheld database: " + why);
    return End();
  }
  logLine();
  grouped->name = name_;
  grouped->deviceId = deviceId_;
  grouped->desktopPath = path_;
  grouped->dbId = dbId_;
  grouped->desktopHold = std::move(deskHold_);
  grouped->deviceHold = h_.TakeFileHold();
  grouped->deviceFacts = h_.FileFacts();
  grouped->digestsKnown = agreed != nullptr;
  if (agreed) grouped->digests = SyncedRecords::Encode(*agreed, other);
  h_.CloseDatabase();
  s_.AddToGroup(std::move(grouped), heldSince_);
  return true;
}

bool OneDatabase::Finish(const CorvalinPDB* agreed, const CorvalinPDB* other) {
  if (!statusTaken_) TakeStatus();
  ReleaseHolds();
  s_.PerformDbActions(false, path_, name_, entry_);
  return Complete(agreed, other);
}

bool OneDatabase::Complete(const CorvalinPDB* agreed, const CorvalinPDB* other) {
  s_.AddSyncedDB(name_);
  if (!statusTaken_) TakeStatus();
  DatabaseEnd end;
  end.name = name_;
  end.deviceId = deviceId_;
  end.desktopPath = path_;
  end.dbId = dbId_;
  end.desktopFacts = deskFacts_;
  end.deviceFacts = h_.FileFacts();
  end.digestsKnown = agreed != nullptr;
  if (agreed) end.digests = SyncedRecords::Encode(*agreed, other);
  s_.AddDatabaseEnd(std::move(end));
  h_.CloseDatabase();
  return true;
}

}  // namespace

bool ConduitSession::SlowSyncDB(HandheldPDB& handler) {
  // "Debug" read once for the database (every line of its sync follows the setting at its start),
  // unless the run holds it for its whole database loop.
  const bool ownHold = heldDebug_.load() < 0;
  if (ownHold) HoldDebugSetting(true);
  struct Release {
    ConduitSession& session;
    bool own;
    ~Release() {
      if (own) session.HoldDebugSetting(false);
    }
  } release{*this, ownHold};
  OneDatabase one(*this, handler);
  return GuardMemory(false, [&] { return one.Run(); });
}

}  // namespace corvalin
