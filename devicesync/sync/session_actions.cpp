// The session's commands, backups and archive.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "file_replace.h"
#include "file_system.h"
#include "file_utils.h"
#include "sync_format.h"
#include "sync_session.h"
#include "walkers.h"

namespace corvalin {

namespace {

// Folds every byte through ToLower1252, so backup and archive names compare without regard to
// case.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(ToLower1252(static_cast<uint8_t>(c)));
  return text;
}

// Copies a file to a name that must not exist yet, through a temporary file renamed into place: 0, or
// an errno value (EEXIST when it exists). An interrupted copy leaves no file of that name.
int CopyToNewFileWhole(FileSystem& files, const std::string& from, const std::string& to) {
  FileInfo info;
  // Any answer but ENOENT (the file found, or a failed look) is reported as EEXIST, so the copy
  // goes ahead only when the name is known to be free.
  if (files.Stat(to, &info) != ENOENT) return EEXIST;
  std::unique_ptr<ReadableFile> in;
  if (const int error = files.OpenForReading(from, &in)) return error;
  // The callback's return value is the copy's result: 0 once a read returns no bytes, otherwise
  // the first read or append error.
  return ReplaceFileWith(files, to, [&](WritableFile& out) {
    std::vector<char> buffer(1 << 16);
    // Reads by explicit offset, which advances by what each read returned, so a short read just
    // leads to another read further on.
    for (uint64_t offset = 0;;) {
      size_t got = 0;
      if (const int error = in->Read(offset, buffer.data(), buffer.size(), &got); error || got == 0) return error;
      if (const int error = out.Append(buffer.data(), got)) return error;
      offset += got;
    }
  });
}

// Removes what backups that a killed run was writing left in the backup folder ("<backup>.<pid>-<n>.tmp"
// of processes that have ended).
void RemoveStaleBackupTemporaries(FileSystem& files, const std::string& folder) {
  std::vector<FolderEntry> entries;
  if (files.ListFolder(folder, &entries) != 0) return;
  for (const FolderEntry& e : entries) {
    const std::string& name = e.name;
    // Only names ending in ".tmp" with at least one character before it are considered.
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
    // Searches backwards from the last character before ".tmp". For "x.PDB.12-3.tmp" that
    // character is index 9, the dot found is at 5, and the base passed on is "x.PDB". A dot at 0
    // would leave an empty base, so such a name is skipped.
    const size_t dot = name.rfind('.', name.size() - 5);
    if (dot == std::string::npos || dot == 0) continue;
    RemoveStaleTemporaries(files, folder + "/" + name.substr(0, dot), entries);
  }
}

// Keeps the trailing slash, so a caller appends a name directly; a path with no slash gives "",
// and the name then stays relative.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// ---- Commands ----

bool ConduitSession::PerformBeforeActions() {
  DebugLine("PerformBeforeActions");
  // Value 1 runs the command once for the whole session; value 2 is handled per database by
  // PerformAction.
  if (options_.cmdOptionBefore != 1) return false;
  processes_.RunShellCommand(options_.cmdBefore);
  return true;
}

bool ConduitSession::PerformAfterActions() {
  DebugLine("PerformAfterActions");
  if (options_.cmdOptionAfter != 1) return false;
  processes_.RunShellCommand(options_.cmdAfter);
  return true;
}

void ConduitSession::PerformDbActions(bool before, const std::string& path, const std::string& name,
                                      const MultiSyncEntry* entry) {
  const std::string* own = nullptr;
  // A non-empty command in the database's own entry takes the place of the session-wide
  // per-database command.
  if (entry) own = before ? &entry->CommandBefore() : &entry->CommandAfter();
  if (own && !own->empty())
    RunCommand(*own, path, name);
  else
    PerformAction(before, path, name);
}

void ConduitSession::PerformAction(bool before, const std::string& path, const std::string& name) {
  DebugLine(SyncFormat("PerformAction. filename=%s. hh_name=%s", path.c_str(), name.c_str()));
  if ((before ? options_.cmdOptionBefore : options_.cmdOptionAfter) == 2)
    RunCommand(before ? options_.cmdBefore : options_.cmdAfter, path, name);
}

void ConduitSession::RunCommand(const std::string& command, const std::string& path, const std::string& name) {
  // An empty or all-blank command runs nothing; leading blanks and tabs are cut before
  // CommandLineFor fills in the path, name and user.
  const size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return;
  DebugLine("ReplaceCmdLine");
  processes_.RunShellCommand(CommandLineFor(command.substr(start), path, name, user_));
}

// ---- Backups ----

void ConduitSession::RemoveStaleTemporariesOf(const std::string& path) {
  FileSystem& files = EngineFiles();
  // The file a save replaces, as Save finds it (through a symbolic link, the file it names).
  const std::string target = ReplaceTarget(files, path);
  const std::string folder = FolderOfPath(target);
  // The ".tmp" entries of each folder are listed once and cached in folderTemporaries_, so several
  // saves into one folder share one listing.
  auto listed = folderTemporaries_.find(folder);
  if (listed == folderTemporaries_.end()) {
    std::vector<FolderEntry> entries;
    // When the folder cannot be listed, the overload without a listing is used instead, and
    // nothing is cached.
    if (files.ListFolder(folder, &entries) != 0) {
      RemoveStaleTemporaries(files, target);
      return;
    }
    std::erase_if(entries, [](const FolderEntry& e) {
      return e.name.size() < 4 || e.name.compare(e.name.size() - 4, 4, ".tmp") != 0;
    });
    listed = folderTemporaries_.emplace(folder, std::move(entries)).first;
  }
  RemoveStaleTemporaries(files, target, listed->second);
}

bool ConduitSession::BackupPDB(const std::string& path, CorvalinPDB* handheld) {
  DebugLine(SyncFormat("BackupPDB. filename=%s", path.c_str()));
  // With backups turned off, the call reports success without writing anything.
  if (!options_.saveBackups) return true;
  const bool desktop = BackupFile(path, nullptr);
  // The desktop backup comes first; the handheld one is attempted only when that succeeded and a
  // handheld copy was given.
  if (!desktop || !handheld) return desktop;
  return BackupFile(path, handheld);
}

bool ConduitSession::BackupFile(const std::string& path, CorvalinPDB* handheld) {
  // The side word, with its spaces, becomes part of the backup name "<base> <side> #
  // <year>-<month>-<day> <hour>-<minute>-<second>.PDB", so each side rotates on its own.
  const char* side = handheld ? " handheld " : " desktop ";
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    LogError(SyncFormat("Invalid backup filename '%s'", path.c_str()));
    return false;
  }
  std::string base = path.substr(slash + 1);
  // "Contacts.pdb" becomes "Contacts"; a name without a dot is kept whole.
  if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  const std::string folder = path.substr(0, slash + 1) + "backup";
  if (!MakeDesktopFolder(folder)) {
    LogError(SyncFormat("Could not create backup directory '%s'", folder.c_str()));
    return false;
  }
  const LocalTime t = Engine().clock->LocalNow();
  const std::string name = base + side +
                           SyncFormat("# %4d-%02d-%02d %02d-%02d-%02d%s", t.year, t.month, t.day, t.hour, t.minute,
                                      t.second, ".PDB");
  const std::string backup = folder + "/" + name;
  FileSystem& files = EngineFiles();
  RemoveStaleBackupTemporaries(files, folder);
  if (handheld) {
    // The object keeps its own path: a later save must not write to the backup.
    const std::string previous = handheld->GetFilePath();
    FileInfo info;
    bool saved = false;
    // Only a free name is written. When the name is taken (two backups within one second) or the
    // save fails, the call returns true without rotating.
    if (files.Stat(backup, &info) == ENOENT) {
      handheld->SetFilePath(backup.c_str());
      saved = handheld->Save().ok;
      // The previous path is restored whether or not the save succeeded.
      handheld->SetFilePath(previous.c_str());
    }
    if (!saved) return true;
  } else if (CopyToNewFileWhole(files, path, backup) != 0) {
    return true;
  }
  // Rotation of this side's backups.
  const std::string prefix = Lower(base + side + "# ");
  std::vector<std::string> matching;
  for (const std::string& file : RegularFilesOfFolder(folder)) {
    const std::string lower = Lower(file);
    if (lower.size() >= prefix.size() + 4 && lower.compare(0, prefix.size(), prefix) == 0 &&
        lower.compare(lower.size() - 4, 4, ".pdb") == 0)
      matching.push_back(file);
  }
  // A count of 0 or below keeps no backups of this side.
  const size_t keep = options_.numBackups > 0 ? static_cast<size_t>(options_.numBackups) : 0;
  if (matching.size() <= keep) return true;
  // The time fields are zero-padded, so sorting the names in descending order puts the newest
  // first. The loop then removes from the back, oldest first; with keep 2 and three matches, one
  // file goes.
  std::sort(matching.begin(), matching.end(),
            [](const std::string& a, const std::string& b) { return Lower(a) > Lower(b); });
  while (matching.size() > keep) {
    const std::string victim = folder + "/" + matching.back();
    // The first removal that fails ends the rotation, and the call returns false.
    if (files.Remove(victim) != 0) {
      LogError(SyncFormat("Could not delete older backup file '%s'", victim.c_str()));
      return false;
    }
    matching.pop_back();
  }
  return true;
}

// ---- Archive ----

void ConduitSession::ArchiveUnsynced(const std::string& folder) {
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // A database not seen in an incomplete or stopped loop may still be on the device, so nothing is
  // moved.
  if (!loopComplete_ || StopRequested()) {
    LogNote(SyncFormat("The databases in '%s' that no device database matched were not archived, since this "
                       "synchronization did not go through every database of the device",
                       dir.c_str()));
    return;
  }
  for (const std::string& name : RegularFilesOfFolder(dir)) {
    if (name.size() < 4 || Lower(name.substr(name.size() - 4)) != ".pdb") continue;
    const std::string path = dir + "/" + name;
    // Only .pdb files whose path no device database recorded as touched in this run are moved.
    if (!WasTouched(path)) ArchivePDBFile(path);
  }
}

bool ConduitSession::ArchivePDBFile(const std::string& path) {
  DebugLine(SyncFormat("ArchivePDBFile. filename=%s", path.c_str()));
  // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
  // name.
  std::string base = path.substr(path.rfind('/') + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  LogWarning(SyncFormat("Database '%s' was not found and was moved into an 'archive' subdirectory due to deletion or "
                        "moving to a memory card. If you moved the DB to a Memory Card on your device you will now "
                        "find it syncing to a separate storage card folder on your desktop.",
                        base.c_str()));
  // The "archive" folder sits beside the database.
  const std::string folder = FolderOf(path) + "archive";
  if (!MakeDesktopFolder(folder)) {
    LogError(SyncFormat("Could not create archive directory '%s'", folder.c_str()));
    return false;
  }
  // The rename replaces a file of that name in one step.
  if (EngineFiles().Rename(path, folder + "/" + path.substr(path.rfind('/') + 1)) != 0) {
    LogError(SyncFormat("Could not move '%s', into archive directory", path.c_str()));
    return false;
  }
  return true;
}

}  // namespace corvalin
