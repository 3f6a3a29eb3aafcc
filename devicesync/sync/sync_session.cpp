// The sync session: SyncPPC, ConduitSession's start and end, logs, plug-in, unmatched entries and the
// install folder.
#include "sync_session.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "device_connection.h"
#include "device_pdb.h"
#include "file_replace.h"
#include "file_system.h"
#include "file_utils.h"
#include "install_folder.h"
#include "pdb_file.h"
#include "slow_sync.h"
#include "sync_format.h"
#include "synced_records.h"
#include "walkers.h"
#include "database_messages.h"

namespace corvalin {

namespace {

// The session that SyncDebugLog writes through.
std::mutex g_currentMutex;
// Set by a successful Init and cleared only by the destructor of the session it points to; any
// read or write takes g_currentMutex.
ConduitSession* g_current = nullptr;

// Folds each byte on its own with ToLower1252; the results serve as keys of touched_ and in the
// ".pdb" test.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(ToLower1252(static_cast<uint8_t>(c)));
  return text;
}

// A hash that texts equal without letter case (SameTextIgnoringCase) share: their ASCII characters alone,
// letters folded (every way that comparison sees two texts as the same keeps those, in order).
uint64_t FoldedHash(std::string_view text) {
  // Bytes at or above 0x80 are skipped, so "Notes.PDB" and "notes.pdb" hash the same nine bytes.
  // Names that differ only outside ASCII collide as well, so every lookup by this hash is
  // confirmed with SameTextIgnoringCase.
  uint64_t h = 1469598103934665603ULL;
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x80) continue;
    h ^= b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 32) : b;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string CutLine(std::string text) {
  // Lines longer than kLogLineLimit bytes are cut there. If text[kLogLineLimit] is a UTF-8
  // continuation byte (10xxxxxx), the cut steps back to the start of that character; a two-byte
  // character that begins at limit-1 is therefore dropped whole.
  if (text.size() > kLogLineLimit) {
    size_t cut = kLogLineLimit;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
    text.resize(cut);
  }
  return text;
}

// The extension test ignores case, so "a.PDB" passes, and so does a bare ".pdb".
bool EndsWithPdb(const std::string& name) { return name.size() >= 4 && Lower(name.substr(name.size() - 4)) == ".pdb"; }

// A file that cannot be stat'ed counts as size 0.
int64_t FileSizeOf(const std::string& path) {
  FileInfo info;
  return EngineFiles().Stat(path, &info) == 0 ? static_cast<int64_t>(info.size) : 0;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The sync folder when "DesktopDatabaseDir" names none: $XDG_DATA_HOME/corvalin/sync.
std::string DefaultDesktopFolder() {
  std::string base;
  // XDG_DATA_HOME is used only when it is an absolute path, then $HOME/.local/share. With neither,
  // the result is empty, which callers take to mean that no folder is known.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    return std::string();
  }
  return base + "/corvalin/sync";
}

}  // namespace

// ---- Free functions ----

std::string SyncDesktopFolder(RegistryStore& store, bool* fallbackTaken) {
  // A stored folder is used as it stands. Otherwise the default is created, checked to be a
  // directory and written back to the store so that later runs read it; a failure at any of these
  // steps returns empty.
  if (fallbackTaken) *fallbackTaken = false;
  std::string dir;
  if (!store.ReadString(kActiveSyncOptionsKey, kDesktopDatabaseDirValue, dir) || dir.empty()) {
    dir = DefaultDesktopFolder();
    std::error_code error;
    if (!dir.empty()) std::filesystem::create_directories(dir, error);
    if (dir.empty() || !std::filesystem::is_directory(dir, error) ||
        !store.WriteString(kActiveSyncOptionsKey, kDesktopDatabaseDirValue, dir))
      return std::string();
    if (fallbackTaken) *fallbackTaken = true;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string CommandLineFor(const std::string& command, const std::string& path, const std::string& name,
                           const std::string& user) {
  // The text with a mark per character: true where it came from a value.
  std::string text = command;
  std::vector<bool> fromValue(text.size(), false);
  // Each macro is replaced in turn over the whole text; both user-name macros take the same value.
  const std::pair<const char*, const std::string*> macros[] = {
      {"CURRENTFILENAME", &path}, {"DATABASENAMEONLY", &name}, {"PALMUSERNAME", &user}, {"HANDHELDUSERNAME", &user}};
  for (const auto& [macro, value] : macros) {
    const std::string word = macro;
    std::string out;
    std::vector<bool> outMarks;
    size_t pos = 0;
    // Before each hit, the command text is copied together with its marks; the value is then
    // appended with every mark set, and the scan resumes after the macro word.
    for (size_t hit; (hit = text.find(word, pos)) != std::string::npos; pos = hit + word.size()) {
      out.append(text, pos, hit - pos);
      outMarks.insert(outMarks.end(), fromValue.begin() + static_cast<long>(pos), fromValue.begin() + static_cast<long>(hit));
      out += *value;
      outMarks.insert(outMarks.end(), value->size(), true);
    }
    out.append(text, pos, std::string::npos);
    outMarks.insert(outMarks.end(), fromValue.begin() + static_cast<long>(pos), fromValue.end());
    text.swap(out);
    fromValue.swap(outMarks);
  }
  std::string result;
  // Each run of adjacent value characters is emitted as one unit. It stays bare when every byte is
  // alphanumeric or one of _./,:@%+=-; otherwise it is single-quoted, with each ' written as '\''.
  // "/tmp/My File.pdb" becomes '/tmp/My File.pdb' and O'Hare becomes 'O'\''Hare'. The command's
  // own text is never quoted.
  for (size_t i = 0; i < text.size();) {
    if (!fromValue[i]) {
      result += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && fromValue[end]) ++end;
    const std::string run = text.substr(i, end - i);
    bool plain = true;
    for (unsigned char c : run)
      if (!(std::isalnum(c) || std::strchr("_./,:@%+=-", c))) plain = false;
    if (plain) {
      result += run;
    } else {
      result += '\'';
      for (char c : run) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
      result += '\'';
    }
    i = end;
  }
  return result;
}

std::string RunLogTimeText(const LocalTime& t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Converts to a 12-hour clock: hour 0 gives 12 AM, hour 12 gives 12 PM and hour 13 gives 1 PM.
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  // The double modulo keeps the indexes in range: month 13 gives Jan and weekday -1 gives Sat.
  // %.2d pads to two digits, producing texts such as "Tue Mar  5 09:07:03 AM".
  return SyncFormat("%.3s %.3s%3d %.2d:%.2d:%.2d %s", kDays[(t.weekday % 7 + 7) % 7],
                    kMonths[((t.month - 1) % 12 + 12) % 12], t.day, hour12, t.minute, t.second,
                    t.hour < 12 ? "AM" : "PM");
}

// The mutex is held for the whole write, so the session's destructor, which takes the same mutex,
// cannot run while the session is still in use here. Returns false when no session has been
// initialised.
bool SyncDebugLog(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  if (!g_current) return false;
  va_list args;
  va_start(args, format);
  const std::string text = SyncFormatV(format, args);
  va_end(args);
  g_current->DebugLog(text, true);
  return true;
}

// A null line is logged as an empty one.
void SyncEngineHost::Trace(const char* line) { SyncDebugLog("%s", line ? line : ""); }

// ---- ConduitSession ----

ConduitSession::ConduitSession(SyncPPC& owner, RegistryStore& store, SyncProcesses& processes)
    : owner_(owner), store_(store), processes_(processes) {}

ConduitSession::~ConduitSession() {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  if (g_current == this) g_current = nullptr;
}

// Starts a fresh run's logs: the lines shown to the user and the names of the databases that
// failed.
void ConduitSession::SetSyncInfo(const std::string& user) {
  user_ = user;
  lines_.clear();
  failed_.clear();
}

// The user's options and syncdb are read before settings. g_current is set only when settings
// load, so SyncDebugLog reaches this session only after a successful Init.
bool ConduitSession::Init(int platform) {
  if (DebugLoggingOn())
    LogMessage(false, "Corvalin Debug logging is enabled. Use 'cvldbg.exe' to disable debug logging");
  DebugLine(SyncFormat("Init. user=%s, path=%s", user_.c_str(), ""));
  DebugLine("call to SetSyncInfo");
  DebugLine("SyncRegisterConduit");
  ReadSyncOptionsForUser(options_, user_);
  // A syncdb that is missing, or whose install folder is unknown, is passed over silently; any
  // other load failure only warns, and the run goes on.
  if (!syncDb_.Load() && syncDb_.LastError().find(" does not exist") == std::string::npos &&
      syncDb_.LastError() != "The install folder is unknown")
    LogWarning(syncDb_.LastError() + "; the databases of the rows after it are looked at again");
  InitializeVeltrane(user_);
  if (!settings_.Load()) {
    // Names the file and the line that could not be read.
    LogError("Could not read DeDori settings file: " + settings_.LastError());
    return false;
  }
  platform_ = platform;
  {
    std::lock_guard<std::mutex> lock(g_currentMutex);
    g_current = this;
  }
  // Each Init clears a stop left over from an earlier run.
  stop_.store(false, std::memory_order_relaxed);
  return true;
}

// Deferred ends are finished before the summary because FinishDatabases can remove names from
// synced_, so the count logged covers only databases that are actually kept.
bool ConduitSession::Done(bool success, bool summary) {
  // Nothing is marked done before its files' names are on the disk.
  if (DeferringFolderSyncs() || !pendingEnds_.empty()) FinishDatabases();
  DebugLine(SyncFormat("Done. success=%s", success ? "true" : "false"));
  FinalizeVeltrane(user_);
  DebugLine("call to SyncUnRegisterConduit");
  if (summary) {
    const size_t n = synced_.size();
    LogMessage(true, SyncFormat("%d Corvalin database%s synchronized (%s)", static_cast<int>(n), n == 1 ? "" : "s",
                                kSyncVersionText));
    if (options_.verboseLogging)
      for (const std::string& name : synced_)
        LogMessage(false, SyncFormat("Corvalin database '%s' synchronized", name.c_str()));
  }
  // syncdb is written only when some database end was added; a failed save reaches only the debug
  // log, and Done still returns true.
  if (syncDbChanged_ && !syncDb_.Save()) DebugLine("Could not save syncdb.dat: " + syncDb_.LastError());
  return true;
}

// ---- Logging ----

std::string ConduitSession::TimePrefix() {
  // Gives "YYYY-MM-DD HH-MM-SS: " with hyphens in the time as well.
  const LocalTime t = Engine().clock->LocalNow();
  return SyncFormat("%4d-%02d-%02d %02d-%02d-%02d: ", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

void ConduitSession::AddLine(std::string line) { lines_.push_back(CutLine(std::move(line))); }

// Sends the text to the debug file, which adds its own time prefix, and to the run's lines.
void ConduitSession::LogMessage(bool timePrefix, const std::string& text) {
  DebugLog(text, timePrefix);
  AddLine(timePrefix ? TimePrefix() + text : text);
}

void ConduitSession::LogVerbose(bool timePrefix, const std::string& text) {
  if (options_.verboseLogging) LogMessage(timePrefix, text);
}

void ConduitSession::LogError(const std::string& text) {
  LogMessage(true, "Corvalin error:");
  LogMessage(false, "    - " + CutLine(text));
}

// Records the current database once in failed_ (ignoring case) before logging its two-line error.
void ConduitSession::LogDatabaseError(const std::string& text) {
  if (std::none_of(failed_.begin(), failed_.end(),
                   [this](const std::string& n) { return SameTextIgnoringCase(n, currentName_); }))
    failed_.push_back(currentName_);
  LogMessage(true, SyncFormat("Corvalin error syncing '%s':", currentName_.c_str()));
  LogMessage(false, "    - " + CutLine(text));
}

void ConduitSession::LogWarning(const std::string& text) { LogMessage(true, "Corvalin warning: " + CutLine(text)); }

void ConduitSession::LogNote(const std::string& text) { LogMessage(true, "Corvalin note: " + CutLine(text)); }

// heldDebug_ of -1 means the store is read on every call; 0 or 1 is a value frozen by
// HoldDebugSetting.
bool ConduitSession::DebugLoggingOn() const {
  if (const int held = heldDebug_.load(); held >= 0) return held == 1;
  std::string value;
  return store_.ReadString(kCorvalinKey, "Debug", value) && SameTextIgnoringCase(value, "on");
}

void ConduitSession::HoldDebugSetting(bool hold) {
  // Reset first, so that the DebugLoggingOn call below reads the store and not the previously held
  // value.
  heldDebug_.store(-1);
  if (hold) heldDebug_.store(DebugLoggingOn() ? 1 : 0);
}

void ConduitSession::DebugFormat(const char* format, ...) {
  if (!DebugLoggingOn()) return;
  va_list args;
  va_start(args, format);
  const std::string text = SyncFormatV(format, args);
  va_end(args);
  DebugLog(text, true);
}

// Opens, appends and closes the debug file for every line, so that each line lands even if the
// process dies.
void ConduitSession::DebugLog(const std::string& text, bool timePrefix) {
  if (!DebugLoggingOn()) return;
  std::string path;
  if (!GetInstallFilePath(path, kDebugLogFileName)) return;
  std::string line = (timePrefix ? TimePrefix() : std::string()) + text;
  // Lines are capped at 19999 bytes, followed by CRLF; the cut does not look at character
  // boundaries.
  if (line.size() > 19999) line.resize(19999);
  line += "\r\n";
  // O_NOFOLLOW refuses a symbolic link at the path, and the fstat check below writes only to a
  // regular file; write errors are ignored.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
  }
  ::close(fd);
}

// Gives null for an index outside the collected lines.
const std::string* ConduitSession::LogLine(int i) const {
  return i >= 0 && i < static_cast<int>(lines_.size()) ? &lines_[static_cast<size_t>(i)] : nullptr;
}

// ---- Sharing plug-in ----

int ConduitSession::CallVeltrane(const char* name, const std::string& user) {
  // Gives -1 when the library path is unknown, the library does not load or the symbol is missing;
  // 1 when the call returns 0; and 0 otherwise, after logging the text the plug-in put in the
  // buffer.
  std::string path;
  if (!GetInstallFilePath(path, kVeltraneLibraryName)) return -1;
  FileSystem& files = EngineFiles();
  std::string error;
  void* library = files.LoadLibrary(path, &error);
  if (!library) {
    DebugLine(SyncFormat("Could not load %s: %s", path.c_str(), error.c_str()));
    return -1;
  }
  using SyncCall = int (*)(const char*, int, char*);
  int result = -1;
  if (auto call = reinterpret_cast<SyncCall>(files.LibrarySymbol(library, name))) {
    // The buffer is zero-filled, and its last byte is forced to NUL afterwards, so a plug-in that
    // fills all 2000 bytes still leaves a terminated string. The user name is passed in
    // Windows-1252.
    char buffer[2000] = {};
    const std::string user1252 = Utf8ToCp1252(user);
    const int answer = call(user1252.c_str(), static_cast<int>(sizeof buffer), buffer);
    buffer[sizeof buffer - 1] = '\0';
    if (answer == 0) {
      result = 1;
    } else {
      LogError(Cp1252ToUtf8(buffer));
      result = 0;
    }
  }
  // The library is unloaded after every call, so InitializeSync and FinalizeSync each load it
  // afresh.
  files.UnloadLibrary(library);
  return result;
}

// The plug-in is called only when the store's "Installed" value is "yes" in any case;
// pluginInitialized_ gates FinalizeVeltrane.
bool ConduitSession::InitializeVeltrane(const std::string& user) {
  pluginInitialized_ = false;
  std::string installed;
  if (!store_.ReadString(kVeltraneInstalledKey, "Installed", installed) || !SameTextIgnoringCase(installed, "yes"))
    return false;
  pluginInitialized_ = CallVeltrane("InitializeSync", user) == 1;
  return pluginInitialized_;
}

bool ConduitSession::FinalizeVeltrane(const std::string& user) {
  if (!pluginInitialized_) return false;
  return CallVeltrane("FinalizeSync", user) == 1;
}

// ---- The durable end of the run's databases ----

void ConduitSession::DeferFolderSyncs(DeviceConnection* device) { deferDevice_ = device; }

std::string ConduitSession::SyncedRecordsFile(const std::string& deviceKey, const std::string& desktopPath) {
  // The folder is looked up once per session and kept.
  if (!syncedRecordsFolder_) syncedRecordsFolder_ = SyncedRecords::Folder();
  return SyncedRecords::FileIn(*syncedRecordsFolder_, deviceKey, desktopPath);
}

// Writes the desktop-row and platform-row facts into syncDb_, then the synced-records file for
// this device and path.
void ConduitSession::RecordEnd(const DatabaseEnd& end) {
  syncDb_.SetFacts(kDesktopRow, end.deviceId, end.desktopPath, end.desktopFacts);
  syncDb_.SetFacts(platform_, end.deviceId, end.dbId, end.deviceFacts);
  const std::string file = SyncedRecordsFile(end.deviceId, end.desktopPath);
  if (end.digestsKnown) {
    // The folder is made (or found) by the run's first write there; a write that fails after that looks
    // for it again (it may have been removed meanwhile).
    syncedRecordsFolderMade_ = (syncedRecordsFolderMade_ && SyncedRecords::WriteFile(file, end.digests, true)) ||
                               SyncedRecords::WriteFile(file, end.digests, false);
  } else if (!file.empty()) {
    // With no digests, any earlier file for this pair is removed, so a stale digest list is not
    // read later.
    EngineFiles().Remove(file);
  }
}

// Every end marks syncdb for saving. When deferring, the end waits with its path hashed for
// HasPendingEnd; once the waiting digests pass kMostWaitingDigestBytes, everything is flushed
// while deferral stays on.
void ConduitSession::AddDatabaseEnd(DatabaseEnd end) {
  syncDbChanged_ = true;
  if (!DeferringFolderSyncs()) {
    RecordEnd(end);
    return;
  }
  pendingPaths_.insert(FoldedHash(end.desktopPath));
  pendingDigestBytes_ += end.digests.size();
  pendingEnds_.push_back(std::move(end));
  if (pendingDigestBytes_ > kMostWaitingDigestBytes) FinishDatabases(true);
}

bool ConduitSession::HasPendingEnd(const std::string& desktopPath) const {
  // The hash set answers most misses quickly; on a hit, the list is scanned with the case-blind
  // comparison.
  if (pendingPaths_.count(FoldedHash(desktopPath)) == 0) return false;
  return std::any_of(pendingEnds_.begin(), pendingEnds_.end(),
                     [&](const DatabaseEnd& e) { return SameTextIgnoringCase(e.desktopPath, desktopPath); });
}

GroupedDatabase::GroupedDatabase() = default;
GroupedDatabase::~GroupedDatabase() = default;

// Grouping applies only while folder syncs are deferred and neither the before nor the after
// command option is 2.
bool ConduitSession::GroupCommitOpen() const {
  return DeferringFolderSyncs() && options_.cmdOptionBefore != 2 && options_.cmdOptionAfter != 2;
}

// Looks in both the group being filled and the group being forced.
bool ConduitSession::InGroup(const std::string& desktopPath) const {
  const auto named = [&](const std::unique_ptr<GroupedDatabase>& g) {
    return SameTextIgnoringCase(g->desktopPath, desktopPath);
  };
  return std::any_of(group_.begin(), group_.end(), named) || std::any_of(forcing_.begin(), forcing_.end(), named);
}

void ConduitSession::AddToGroup(std::unique_ptr<GroupedDatabase> database,
                                std::chrono::steady_clock::time_point heldSince) {
  // groupHeldSince_ is the oldest hold among the filling group's members; the first member always
  // resets it.
  if (group_.empty() || heldSince < groupHeldSince_) groupHeldSince_ = heldSince;
  groupBytes_ += database->desktopCopy ? database->desktopCopy->Size() : 0;
  group_.push_back(std::move(database));
  // The group moves to forcing once it reaches kMostGrouped members or kMostGroupedBytes, or once
  // its oldest hold has waited kMostGroupHoldMs.
  if (group_.size() >= kMostGrouped || groupBytes_ >= kMostGroupedBytes || GroupDue(groupHeldSince_)) PassGroupOn();
}

bool ConduitSession::GroupDue(std::chrono::steady_clock::time_point since) const {
  return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(kMostGroupHoldMs);
}

// If the next database will not join, both groups are put in place. If it joins, the forcing group
// is placed only when it is due and the filling group is passed on only when due, so no hold waits
// past the limit.
void ConduitSession::CommitGroupBeforeNext(bool nextJoins) {
  if (!forcing_.empty() && (!nextJoins || GroupDue(forcingSince_))) PlaceForcedGroup();
  if (group_.empty()) return;
  if (!nextJoins)
    CommitGroup();
  else if (GroupDue(groupHeldSince_))
    PassGroupOn();
}

bool ConduitSession::PassGroupOn() {
  // At most one group is forcing at a time: the previous one is placed before this one takes its
  // slot. The result is that placement's.
  const bool ok = PlaceForcedGroup();
  if (group_.empty()) return ok;
  forcing_ = std::move(group_);
  // Leaves the moved-from vector in a known empty state.
  group_.clear();
  groupBytes_ = 0;
  forcingSince_ = std::chrono::steady_clock::now();
  // Every copy started on its way to the disk (the forces that follow then find most of the work done),
  // then the desktop copies forced on the sync threads while the next group is written.
  for (const auto& g : forcing_) {
    if (g->desktopCopy) g->desktopCopy->StartSync();
    if (g->deviceCopy) g->deviceCopy->StartForce();
  }
  for (const auto& g : forcing_)
    if (g->desktopCopy) g->desktopCopy->ForceInBackground();
  return ok;
}

bool ConduitSession::CommitGroup() {
  const bool passed = PassGroupOn();
  // Passes the filling group on, then places it, so that both groups end up in place; false if
  // either placement failed.
  return PlaceForcedGroup() && passed;
}

bool ConduitSession::PlaceForcedGroup() {
  if (forcing_.empty()) return true;
  // Taken out of forcing_ first: AddDatabaseEnd below can flush through FinishDatabases and
  // CommitGroup, which then find forcing_ empty and do not place this group twice.
  std::vector<std::unique_ptr<GroupedDatabase>> group = std::move(forcing_);
  forcing_.clear();
  // The desktop copies' forces ended (most of them by now, together: one wait for the disk serves many).
  std::vector<PreparedReplacement*> desktopCopies;
  for (const auto& g : group)
    if (g->desktopCopy) desktopCopies.push_back(g->desktopCopy.get());
  SyncPreparedTogether(desktopCopies);
  bool ok = true;
  // currentName_ is set per database so that LogDatabaseError names it, and is restored
  // afterwards.
  const std::string current = currentName_;
  for (auto& g : group) {
    currentName_ = g->name;
    // The desktop copy first: the device copy never goes in place without it.
    std::unique_ptr<ReadableFile> written;
    // A nonzero errno-style result drops the device copy uncommitted; the cause is worked out with
    // the copy's size as the bytes needed.
    if (const int error = g->desktopCopy->Commit(&written, DesktopFolderSyncs())) {
      g->deviceCopy.reset();
      LogDatabaseError(SyncFormat("Could not save Database to desktop destination: %s (%s)", g->desktopPath.c_str(),
                                  DesktopSaveCause(g->desktopPath, error, g->desktopCopy->Size()).c_str()));
      ok = false;
      g.reset();  // its holds end, its temporaries go
      continue;
    }
    SyncFileFacts desktopFacts;
    FileInfo info;
    // Facts are taken from the open handle of the written file, else from a stat of the path; if
    // both fail, they stay at their defaults.
    if ((written && written->Facts(&info) == 0) || EngineFiles().Stat(g->desktopPath, &info) == 0) {
      desktopFacts.nanoseconds = info.modifiedNs;
      desktopFacts.size = info.size;
      desktopFacts.device = info.device;
      desktopFacts.fileNumber = info.fileNumber;
    }
    written.reset();
    std::string why;
    // The device copy is committed only after the desktop file is in place, and its commit fills
    // deviceFacts.
    if (g->deviceCopy && !g->deviceCopy->Commit(&g->deviceFacts, &why)) {
      LogDatabaseError(why.empty() ? std::string("Could not write out handheld database")
                                   : "Could not write out handheld database: " + why);
      ok = false;
      g.reset();
      continue;
    }
    // Holds end once both copies are in place, before the database actions run and before the end
    // is recorded.
    g->desktopHold.reset();
    g->deviceHold.reset();
    PerformDbActions(false, g->desktopPath, g->name, nullptr);
    AddSyncedDB(g->name);
    DatabaseEnd end;
    end.name = g->name;
    end.deviceId = std::move(g->deviceId);
    end.desktopPath = std::move(g->desktopPath);
    end.dbId = std::move(g->dbId);
    end.desktopFacts = desktopFacts;
    end.deviceFacts = g->deviceFacts;
    end.digestsKnown = g->digestsKnown;
    end.digests = std::move(g->digests);
    // The group entry is freed before AddDatabaseEnd, which may flush and record the end.
    g.reset();
    AddDatabaseEnd(std::move(end));
  }
  currentName_ = current;
  return ok;
}

// Places the groups, syncs the desktop folders and then each device folder through deferDevice_,
// keeping only the first failure's text. On success, every queued end is recorded.
bool ConduitSession::FinishDatabases(bool keepDeferring) {
  CommitGroup();
  std::vector<std::string> failed;
  const int desktopError = desktopSyncs_.SyncAll(EngineFiles(), &failed);
  std::string why = desktopError ? SyncFormat("the desktop folder '%s' could not be synced: %s",
                                              failed.front().c_str(), std::strerror(desktopError))
                                 : std::string();
  for (const std::string& folder : deviceSyncs_) {
    // With no device set, device folders count as synced.
    const DeviceError error = deferDevice_ ? deferDevice_->SyncFolder(folder) : DeviceError::None;
    if (error != DeviceError::None && why.empty())
      why = SyncFormat("the device folder '%s' could not be synced: %s", Cp1252ToUtf8(folder).c_str(),
                       DeviceErrorText(error));
  }
  deviceSyncs_.clear();
  std::vector<DatabaseEnd> ends = std::move(pendingEnds_);
  pendingEnds_.clear();
  pendingPaths_.clear();
  pendingDigestBytes_ = 0;
  // keepDeferring keeps the device for later flushes, as AddDatabaseEnd's size-triggered flush
  // needs.
  if (!keepDeferring) deferDevice_ = nullptr;
  if (why.empty()) {
    for (const DatabaseEnd& end : ends) RecordEnd(end);
    return true;
  }
  // The new files are in place but the disk may not keep their names: none of these databases is marked
  // done, and the next run synchronises each again.
  const std::string current = currentName_;
  for (const DatabaseEnd& end : ends) {
    currentName_ = end.name;
    LogDatabaseError("The synchronized copies may not be kept by the disk (" + why +
                     "); the next run synchronizes the database again");
    // Removes the name in any case from synced_, so it is neither counted nor reported as
    // synchronised.
    synced_.erase(std::remove_if(synced_.begin(), synced_.end(),
                                 [&](const std::string& n) { return SameTextIgnoringCase(n, end.name); }),
                  synced_.end());
  }
  syncedIndex_.clear();
  // Erasing shifted the positions, so the whole index is rebuilt.
  for (size_t i = 0; i < synced_.size(); ++i) syncedIndex_.emplace(FoldedHash(synced_[i]), i);
  currentName_ = current;
  return false;
}

// ---- Stop ----

void ConduitSession::RequestStop() {
  // A relaxed flag is enough for the worker's polling; the stored "TerminateSync" value also
  // carries the request to whatever reads the store.
  stop_.store(true, std::memory_order_relaxed);
  // Called from the user-interface thread while the worker may use the session's store object: a store
  // of its own on the same file.
  RegistryStore(store_.Path()).WriteString(kCorvalinKey, "TerminateSync", "yes");
}

// ---- What the run did ----

bool ConduitSession::AddSyncedDB(const std::string& name) {
  DebugLine(SyncFormat("AddSyncedDB. db_name=%s", name.c_str()));
  const uint64_t hash = FoldedHash(name);
  // Names are bucketed by folded hash and compared without case; a duplicate gives false and
  // synced_ keeps the first spelling.
  const auto [first, last] = syncedIndex_.equal_range(hash);
  for (auto it = first; it != last; ++it)
    if (SameTextIgnoringCase(synced_[it->second], name)) return false;
  syncedIndex_.emplace(hash, synced_.size());
  synced_.push_back(name);
  return true;
}

// Paths are keyed byte-lowered, so WasTouched ignores case.
void ConduitSession::AddTouchedPath(const std::string& path) { touched_.insert(Lower(path)); }

bool ConduitSession::WasTouched(const std::string& path) const { return touched_.count(Lower(path)) != 0; }

// ---- Unmatched entries and the install folder ----

bool ConduitSession::ProcessUnsynced(HandheldPDB& handler, HandheldPDB* cardHandler) {
  DebugLine("ProcessUnsynced");
  bool ok = true;
  int position = -1;
  bool inMemory = true;
  // Each call advances `position` and sets inMemory for the returned entry; the loop ends on null.
  while (MultiSyncEntry* entry = settings_.NextUnmatchedEntry(position, user_, platform_, &inMemory)) {
    const std::string path = entry->Path();
    // Marked touched even when its method is kDoNothing.
    AddTouchedPath(path);
    if (entry->syncMethod == kDoNothing) continue;
    // The data exchange runs before the file is read, so its output is what is sent.
    if (entry->odbcSync) RunDataExchange(*entry);
    std::string name = entry->databaseName;
    if (FileExists(path.c_str())) {
      DebugLine(SyncFormat("Processing unsynced Tidewell database: %s", path.c_str()));
      PdbHeader header;
      // A header read result of 1 takes the name from the header's fixed-size field, which may
      // lack a terminator, converted from Windows-1252; otherwise the entry's databaseName stays.
      if (ReadPdbHeader(path.c_str(), &header) == 1) {
        name = Cp1252ToUtf8(std::string(header.name, strnlen(header.name, sizeof header.name)));
        PerformDbActions(true, path, name, entry);
      }
      currentName_ = name;
      LogWarning(SyncFormat("database '%s' is being processed by a Tidewell entry. Default Palm conduit setting may "
                            "be ignored",
                            name.c_str()));
    }
    // Held from reading it until a cleared copy has taken its name, as every writer of the file does.
    std::unique_ptr<FileLock> hold;
    // 0 means held; ECANCELED and ETIMEDOUT are handled below; any other result goes on to open
    // the file as if held.
    const int held = WaitForHold([&](int ms) { return HoldFileForChange(EngineFiles(), path, ms, &hold); });
    if (held == ECANCELED) {
      currentName_ = name;
      LogStoppedDuringWait("'" + path + "'");
      break;
    }
    // A timed-out file is logged as failed but is still passed to the after-actions and listed as
    // synchronised.
    if (held == ETIMEDOUT) {
      currentName_ = name;
      LogDatabaseError(SyncFormat("The desktop file '%s' is being written by another program, which kept it for more "
                                  "than %d ms; the database was not sent to the handheld this time",
                                  path.c_str(), holdWaitMs_));
      ok = false;
      PerformDbActions(false, path, name, entry);
      AddSyncedDB(name);
      continue;
    }
    CorvalinPDB db;
    if (OpenPath(db, path.c_str(), 1).ok) {
      const bool handheldCleared = DeleteAfterSync(entry, db, false);
      // A copy cleared for the handheld is sent from a private folder under the same file name, so the
      // device gets it without its records while the desktop file stays until its own clearing.
      std::unique_ptr<SyncTempFolder> clearedFolder;
      std::string sendPath = path;
      std::string writeFailure;  // the save's cause when the cleared copy could not be written
      // The cleared copy is saved into a private folder; a folder without a path or a failed save
      // leaves sendPath empty, and nothing is sent.
      if (handheldCleared) {
        clearedFolder = std::make_unique<SyncTempFolder>();
        sendPath = clearedFolder->Path().empty() ? std::string() : clearedFolder->Path() + "/" + FileNameOf(path);
        db.SetFilePath(sendPath.c_str());
        if (!sendPath.empty())
          if (const DatabaseResult saved = db.Save(); !saved) {
            writeFailure = saved.cause;
            sendPath.clear();
          }
      }
      bool installed = false;
      if (sendPath.empty()) {
        LogDatabaseError(writeFailure.empty() ? std::string("Could not write out handheld database")
                                              : "Could not write out handheld database: " + writeFailure);
      } else if (inMemory) {
        // InstallFromPDB is given the size of the file on disk, which is the cleared copy when the
        // handheld side was cleared.
        installed = handler.InstallFromPDB(db, FileSizeOf(sendPath));
      } else if (cardHandler) {
        cardHandler->SetCardFileName(FileNameOf(path));
        installed = cardHandler->InstallFromPDB(db, FileSizeOf(sendPath));
      } else {
        LogWarning(SyncFormat("database '%s' could not be synchronized to the storage card through Tidewell",
                              path.c_str()));
        // With no card handler the entry is only warned about and counts as installed, so ok stays
        // true.
        installed = true;
      }
      if (!installed) {
        ok = false;
        // A failure reason is logged only when the handler gives one; ok is false either way.
        const std::string why = (inMemory || cardHandler) ? (inMemory ? handler : *cardHandler).LastFailure() : "";
        if (!why.empty()) LogDatabaseError("Could not send the desktop database to the handheld: " + why);
      } else if (!sendPath.empty()) {
        LogMessage(true, SyncFormat("Corvalin records of '%s': sent to the handheld whole (%u records)", name.c_str(),
                                    db.GetRecordCount()));
      }
      // The original path is restored so that desktop-side clearing saves over the desktop file
      // itself.
      db.SetFilePath(path.c_str());
      if (DeleteAfterSync(entry, db, true))
        if (const DatabaseResult saved = db.Save(); !saved)
          LogDatabaseError(
              SyncFormat("Could not save Database to desktop destination: %s (%s)", path.c_str(), saved.cause.c_str()));
    }
    // The hold ends only after any desktop save.
    hold.reset();
    PerformDbActions(false, path, name, entry);
    AddSyncedDB(name);
  }
  return ok;
}

// Sends each .pdb file of the folder, and removes each one that installs; files that do not open
// are skipped without counting as failures, while failed installs stay and give false.
bool ConduitSession::ProcessInstallFiles(HandheldPDB& handler, const std::string& folder) {
  DebugLine("ProcessInstallFiles");
  bool ok = true;
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  for (const std::string& name : RegularFilesOfFolder(dir)) {
    if (!EndsWithPdb(name)) continue;
    const std::string path = dir + "/" + name;
    CorvalinPDB db;
    if (!OpenPath(db, path.c_str(), 1).ok) continue;
    if (handler.InstallFromPDB(db, FileSizeOf(path))) {
      EngineFiles().Remove(path);
      LogWarning(SyncFormat("database '%s' installed from special installation directory", path.c_str()));
    } else {
      ok = false;
    }
  }
  return ok;
}

// Clears only in memory when the entry asks for this side; the caller saves.
bool ConduitSession::DeleteAfterSync(const MultiSyncEntry* entry, CorvalinPDB& db, bool desktopSide) {
  if (!entry || !(desktopSide ? entry->deleteDesktopRows : entry->deleteHandheldRows)) return false;
  const char* side = desktopSide ? "desktop" : "handheld";
  LogWarning(SyncFormat("The %s database '%s' has been cleared of all records, since 'Delete %s records after "
                        "sync' is set for this database",
                        side, Cp1252ToUtf8(db.GetName()).c_str(), side));
  db.FreeRecords();  // marks the database changed
  return true;
}

bool ConduitSession::ClearDesktopAfterSync(const MultiSyncEntry* entry, const std::string& path) {
  if (!entry || !entry->deleteDesktopRows) return false;
  CorvalinPDB db;
  if (!OpenPath(db, path.c_str(), 1).ok) return false;
  const bool cleared = DeleteAfterSync(entry, db, true);
  if (cleared)
    if (const DatabaseResult saved = db.Save(); !saved)
      LogDatabaseError(
          SyncFormat("Could not save Database to desktop destination: %s (%s)", path.c_str(), saved.cause.c_str()));
  // True whenever the records were cleared, even if the save failed and was logged.
  return cleared;
}

int ConduitSession::ExchangeTimeoutSeconds() const {
  if (exchangeTimeoutSeconds_ >= 0) return exchangeTimeoutSeconds_;
  std::string text;
  if (store_.ReadString(kActiveSyncOptionsKey, "ExchangeTimeoutMinutes", text)) {
    char* end = nullptr;
    const long minutes = std::strtol(text.c_str(), &end, 10);
    // The stored text must be a whole decimal number of 1 to 1440 minutes: "30" gives 1800
    // seconds, while "30m", "0" or "2000" fall back to kDefaultExchangeTimeoutMinutes.
    if (end != text.c_str() && *end == '\0' && minutes > 0 && minutes <= 24 * 60) return static_cast<int>(minutes) * 60;
  }
  return kDefaultExchangeTimeoutMinutes * 60;
}

// ---- SyncPPC ----

SyncPPC::SyncPPC(RegistryStore& store, SyncProcesses& processes) : store_(store), processes_(processes) {}

SyncPPC::~SyncPPC() = default;

bool SyncPPC::Init(int32_t deviceId, const std::string& user) {
  // The previous session is destroyed before the new one is built, so at most one session exists.
  session_.reset();
  initialized_ = false;
  session_ = std::make_unique<ConduitSession>(*this, store_, processes_);
  user_ = user;
  session_->SetSyncInfo(user);
  partnerFolder_.clear();
  char cwd[4096];
  // A failed getcwd gives "."; the sync folder replaces this value below.
  baseFolder_ = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  if (baseFolder_.empty() || baseFolder_.back() != '/') baseFolder_ += '/';

  bool fallback = false;
  std::string dir = SyncDesktopFolder(store_, &fallback);
  if (dir.empty()) {
    const std::string tried = DefaultDesktopFolder();
    session_->LogError("No folder for the synchronized databases: \"DesktopDatabaseDir\" is not set and " +
                       (tried.empty() ? std::string("no home folder is known") : "'" + tried + "' cannot be used"));
    return false;
  }
  if (fallback)
    session_->LogNote("The desktop database folder was not set; the synchronized databases are kept in '" + dir + "'");
  baseFolder_ = dir + "/";
  // The name must pass IsSafeFolderName before it becomes a path part.
  if (!IsSafeFolderName(user)) {
    session_->LogError("The partner name '" + user +
                       "' cannot name a desktop folder; no database is synchronized for this device");
    return false;
  }
  partnerFolder_ = baseFolder_ + user;
  MakeDesktopFolder(partnerFolder_);
  // Before-actions run only after a successful session Init.
  initialized_ = session_->Init(kPocketPCPlatform);
  deviceId_ = deviceId;
  if (initialized_) session_->PerformBeforeActions();
  return initialized_;
}

bool SyncPPC::Done(bool summary) { return session_ && session_->Done(initialized_, summary); }

std::string SyncPPC::GetCorvalinDesktopDir() {
  DebugLine(SyncFormat("SyncPPC::GetCorvalinDesktopDir: %s", partnerFolder_.c_str()));
  return partnerFolder_;
}

std::string SyncPPC::GetCorvalinPPCDir() {
  const std::string dir = "My Documents\\Corvalin";
  DebugLine(SyncFormat("SyncPPC::GetCorvalinPPCDir: %s", dir.c_str()));
  return dir;
}

// Before any session exists, lines go to ownLines_, which WriteRunLog uses instead.
void SyncPPC::LogMessage(bool timePrefix, const std::string& text) {
  if (session_)
    session_->LogMessage(timePrefix, text);
  else
    ownLines_.push_back(CutLine(timePrefix ? ConduitSession::TimePrefix() + text : text));
}
void SyncPPC::LogVerbose(bool timePrefix, const std::string& text) {
  if (session_) session_->LogVerbose(timePrefix, text);
}
void SyncPPC::LogDatabaseError(const std::string& text) {
  if (session_) session_->LogDatabaseError(text);
}
void SyncPPC::DebugLine(const std::string& text) {
  if (session_) session_->DebugLine(text);
}
bool SyncPPC::DebugLoggingOn() { return session_ && session_->DebugLoggingOn(); }

// Returns 0, another error from tryHold, ECANCELED on a stop, or ETIMEDOUT after holdWaitMs_.
int ConduitSession::WaitForHold(const std::function<int(int)>& tryHold) {
  using Clock = std::chrono::steady_clock;
  // A stop is looked at this often while another program holds the file.
  constexpr int kTurnMs = 50;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, holdWaitMs_));
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Tries in turns of at most 50 ms, so holdWaitMs_ of 200 gives about four. A negative wait
    // acts as 0: one try, then ETIMEDOUT. With a group waiting, each try waits 0 ms.
    const int error = tryHold(static_cast<int>(std::clamp<long long>(GroupWaiting() ? 0 : left, 0, kTurnMs)));
    if (error != ETIMEDOUT) return error;
    // The databases waiting in the group are not kept held through another program's hold.
    if (GroupWaiting()) {
      CommitGroup();
      continue;
    }
    if (StopRequested()) return ECANCELED;
    if (Clock::now() >= deadline) return ETIMEDOUT;
  }
}

void ConduitSession::LogStoppedDuringWait(const std::string& file) {
  LogMessage(true, SyncFormat("The run was stopped while it waited for %s, which another program was writing; "
                              "the database was not synchronized",
                              file.c_str()));
}

void SyncPPC::RequestStopSync() {
  if (session_) session_->RequestStop();
}

// The skip is decided by ReadLastSync on the session's options; with no session, the run is not
// skipped.
bool SyncPPC::SkipThisSync() { return session_ && ReadLastSync(session_->Options(), user_); }

bool SyncPPC::AfterSync() { return initialized_ && session_->PerformAfterActions(); }

// Returns the pane text whatever happens to the file; the file gets this run first, then the
// earlier runs.
std::string SyncPPC::WriteRunLog(const std::string& userText) {
  const std::vector<std::string>& lines = session_ ? session_->LogLines() : ownLines_;
  // The same time text stands for both the start and the end of the run.
  const std::string when = RunLogTimeText(Engine().clock->LocalNow());
  std::string pane = "ActiveSync for user: " + userText;
  for (const std::string& line : lines) pane += "\r\n" + line;

  std::string text = "ActiveSync for user: " + userText + "\r\n";
  text += "Synchronization started on " + when + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  text += "Synchronization ended ";
  if (StopRequested()) text += "prematurely by user ";
  text += "on " + when + "\r\n\r\n";

  // The run log is a diagnostic file, not user data: its replacement stays atomic (a killed run leaves
  // the old log or the new one, whole) but is not forced onto the disk, neither the file nor its folder.
  // A machine that goes down at that moment may come back with an earlier log, or a damaged one.
  UnforcedFiles files(&EngineFiles());
  if (baseFolder_.empty()) {
    // No session was started (the device went away before it): the log still goes to the sync folder.
    const std::string dir = SyncDesktopFolder(store_);
    if (dir.empty()) return pane;
    baseFolder_ = dir + "/";
  }
  const std::string path = baseFolder_ + kRunLogFileName;
  // The earlier runs are copied behind this one piece by piece: a long log costs one copy, never its
  // size in memory.
  std::unique_ptr<ReadableFile> earlier;
  const int openError = files.OpenForReading(path, &earlier);
  // An open error other than a missing file leaves the log as it was.
  if (openError && openError != ENOENT) return pane;  // the earlier runs stay as they are
  const int written = ReplaceFileWith(files, path, [&](WritableFile& out) {
    int error = out.Append(text.data(), text.size());
    if (error || !earlier) return error;
    // Copies in 64 KiB pieces at advancing offsets until a read gives 0 bytes or an error.
    std::vector<char> piece(1 << 16);
    for (uint64_t offset = 0;;) {
      size_t got = 0;
      if ((error = earlier->Read(offset, piece.data(), piece.size(), &got)) != 0 || got == 0) return error;
      if ((error = out.Append(piece.data(), got)) != 0) return error;
      offset += got;
    }
  });
  (void)written;
  return pane;
}

}  // namespace corvalin
