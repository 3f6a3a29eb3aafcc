// Replacing a file whole without ever losing the old one: the new contents are written under a temporary
// name beside the file, forced onto the disk, renamed over the old name, and the folder is synced. The
// database Save and the forms data file's Save both write this way.
//
// Temporary names are "<file name>.<process id>-<number>.tmp". A save that was killed leaves its file
// behind; the next Open or Save of the same file removes such files when the process that wrote them has
// ended (or is this one and no longer writing it).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "file_system.h"

namespace corvalin {

// A new temporary name for a file that replaces `target`.
std::string TemporaryName(const std::string& target);

// Removes the temporary files that interrupted saves of `target` left beside it. Gives the number of
// temporary files of `target` it left in place (being written by a living process), -1 when the folder
// could not be listed.
int RemoveStaleTemporaries(FileSystem& files, const std::string& target);
// The same over `entries`, a listing of the folder of `target` made already.
int RemoveStaleTemporaries(FileSystem& files, const std::string& target, const std::vector<FolderEntry>& entries);
// The same for every file of `folder`, with one listing: the temporary files that interrupted saves of
// any file there left (for a program that shows or walks the folder's databases). The number of
// temporary files left in place, -1 when the folder could not be listed.
int RemoveStaleTemporariesInFolder(FileSystem& files, const std::string& folder);

// Marks a temporary name as being written by this process for as long as the object lives, so that
// RemoveStaleTemporaries leaves it alone.
class SavingMark {
 public:
  explicit SavingMark(std::string name);
  ~SavingMark();
  SavingMark(const SavingMark&) = delete;
  SavingMark& operator=(const SavingMark&) = delete;

 private:
  std::string name_;
};

// The default of how long a writer waits for another writer's hold on a file to end.
constexpr int kDefaultHoldWaitMs = 5000;

// Holds the file at `path` for a read-check-write step (FileSystem::LockForChange), waiting while another
// holder has it: trying again at short, growing intervals for up to `waitMs` milliseconds (0 tries once).
// 0 with the hold in *lock; ETIMEDOUT when the other holder kept it all that time; else the file
// system's errno value (ENOENT for no file, another value when the file cannot be held at all).
int HoldFileForChange(FileSystem& files, const std::string& path, int waitMs, std::unique_ptr<FileLock>* lock);

// The file a replacement of `path` writes: the file a symbolic link names, else the path itself.
std::string ReplaceTarget(FileSystem& files, const std::string& path);

// Replaces the file at `path` (the file a symbolic link names) with what `write` appends to a new file;
// `write` gives 0 or an errno value. A file that is no regular file gives EINVAL, a write-protected one
// EACCES (EROFS on a read-only file system), before anything is written or `write` is called. The new file takes the old one's permissions.
// 0 when the new file is in place and on the disk; else an errno value, and the old file (or no file,
// when there was none) is as it was and no temporary file is left.
// Temporary files that interrupted replacements of the file left are removed first, unless
// `removeStale` is false (for a writer of many files that clears them itself with one folder listing).
[[nodiscard]] int ReplaceFileWith(FileSystem& files, const std::string& path, const std::function<int(WritableFile&)>& write,
                    bool removeStale = true);

// The folders whose new names a writer of many files forces onto the disk together: a replacement
// given one (ReplaceTargetWith's `deferred`) writes and syncs its new file and renames it over the old
// one, but leaves the folder's sync to SyncAll, once per folder however many files took new names there.
// Until SyncAll succeeds, the new names may not have reached the disk: a machine that goes down before
// may come back with the old file (whole) under the name, so the writer claims nothing of the new files
// until then. One object belongs to one writer (one thread).
class PendingFolderSyncs {
 public:
  void Add(const std::string& folder);
  bool Empty() const { return folders_.empty(); }
  const std::vector<std::string>& Folders() const { return folders_; }
  // Syncs every folder added, each once, and forgets them: 0, or the errno value of the first folder
  // that failed (*failed, when given, gets every folder that failed).
  int SyncAll(FileSystem& files, std::vector<std::string>* failed = nullptr);
  // Forgets the folders without syncing them.
  void Clear() { folders_.clear(); }

 private:
  std::vector<std::string> folders_;
};

// The names of folders without regard to letter case (Windows-1252 letters), for a run that places many
// files in a few folders (the sync's new desktop databases): one file, never two, whatever the case of a
// name. Each folder is listed once and then followed through the file system's notices of names that
// come and go (FileSystem::WatchFolder), its own new files and every other program's alike, so that a
// question costs a look-up instead of a listing of the folder (a listing per file made a run over n new
// files cost n times the folder). A folder whose watch loses track is listed again. Where a folder cannot
// be watched at all, its names are listed once too and kept for the run: a name given for a file that is
// not there yet is kept as the run's own (the run makes its file next), and a kept name is given only
// while its file is still there; a file of another program that comes in meanwhile is not seen. One
// object belongs to one thread.
class FolderNamesIgnoringCase {
 public:
  // The name of the file in `folder` that is `name` without regard to letter case: `name` when a file of
  // that very name is there, else the first that matches, else `name` itself.
  std::string NameOf(FileSystem& files, const std::string& folder, const std::string& name);
  // How many listings were made (for tests).
  int Listings() const { return listings_; }

 private:
  struct Folder {
    std::unique_ptr<FolderWatch> watch;
    bool unwatchable = false;  // listed once, without a watch
    // A name's lower-case form (Windows-1252) -> the names of that form there, in the order found.
    std::unordered_map<std::string, std::vector<std::string>> names;
  };
  std::unordered_map<std::string, Folder> folders_;
  int listings_ = 0;
};

// The same for a `target` that ReplaceTarget gave already.
// When `written` is given, a successful replacement leaves the new file in it, opened for reading before
// it took the name (null when it could not be opened).
// When `deferred` is given, the folder is not synced here but added to it (see PendingFolderSyncs); the
// old file then keeps no second name, since nothing here can fail after the rename.
[[nodiscard]] int ReplaceTargetWith(FileSystem& files, const std::string& target,
                      const std::function<int(WritableFile&)>& write, bool removeStale = true,
                      std::unique_ptr<ReadableFile>* written = nullptr, PendingFolderSyncs* deferred = nullptr);

// What an export that the user may stop gets from its caller. `step` is told how far the export has come
// (records or rows written; again with the same count while a long step that cannot be divided runs) and
// gives false to stop it; `beforeName` is asked once the new file is whole and on the disk, just before
// it takes its name, the last point where the export can be stopped: false stops it there, true lets the
// file take its name (the caller shows by then that nothing stops it any more). Either may be empty.
struct ExportControl {
  std::function<bool(long done)> step;
  std::function<bool()> beforeName;
};

// ReplaceTargetWith for an export that may be stopped: `write` fills the new file and gives 0, ECANCELED
// when its caller stopped it, or an errno value; the new file is forced onto the disk, then `beforeName`
// (when given) is asked, and only then does the file take its name. ECANCELED when `beforeName` stopped
// it. Any error leaves no new file and the old file (or none) as it was.
[[nodiscard]] int ReplaceTargetStoppable(FileSystem& files, const std::string& target,
                                         const std::function<int(WritableFile&)>& write,
                                         const std::function<bool()>& beforeName);

class PreparedReplacement;

// The first half of ReplaceTargetWith: the checks of the target, the temporary file made and filled by
// `write`. 0 with the new file in *prepared; else an errno value and nothing is left behind.
[[nodiscard]] int PrepareReplacement(FileSystem& files, const std::string& target,
                                     const std::function<int(WritableFile&)>& write, bool removeStale,
                                     std::unique_ptr<PreparedReplacement>* prepared);

// A replacement written but not yet in place (PrepareReplacement): the new file is complete under its
// temporary name, not yet forced onto the disk, and the old file is untouched. A writer of many files
// prepares a group of them, starts them all towards the disk (StartSync, or ForceInBackground, which
// forces each on the process's sync threads while the writer goes on), then commits each: the file
// system allocates and commits the group together instead of one file at a time. Destroyed without
// Commit, the temporary file is removed (the old file stays as it was), once a force in the background
// has ended. One object belongs to one thread.
class PreparedReplacement {
 public:
  ~PreparedReplacement();
  PreparedReplacement(const PreparedReplacement&) = delete;
  PreparedReplacement& operator=(const PreparedReplacement&) = delete;

  const std::string& Target() const { return target_; }
  // The bytes the new file holds.
  uint64_t Size() const { return size_; }
  // Starts the new file's bytes towards the disk without waiting (WritableFile::StartSync).
  int StartSync();
  // Forces the new file's bytes onto the disk now, ahead of Commit (a writer that may still be stopped
  // after the long wait for the disk, before the name is taken): 0 or an errno value. Once it succeeded,
  // Commit forces nothing again. A force that failed is never tried again (a second one may report
  // success for bytes the first could not write): every later Sync and the Commit give its error.
  [[nodiscard]] int Sync();
  // Hands the force to one of the process's sync threads and returns at once; the next Sync, Commit or
  // the destruction waits for it to end and takes its result as Sync's. Forcing here when no thread can
  // be had. Nothing when a force already ran or is running.
  void ForceInBackground();
  // Forces the new file onto the disk, closes it and renames it over the target; `written` and
  // `deferred` as ReplaceTargetWith takes them. 0 when it is in place; else an errno value, and the old
  // file (or no file) is as it was and no temporary file is left. Called once.
  [[nodiscard]] int Commit(std::unique_ptr<ReadableFile>* written = nullptr, PendingFolderSyncs* deferred = nullptr);

 private:
  friend int PrepareReplacement(FileSystem&, const std::string&, const std::function<int(WritableFile&)>&, bool,
                                std::unique_ptr<PreparedReplacement>*);
  PreparedReplacement(FileSystem& files, std::string target, std::string temporary);
  // Removes the temporary file (once).
  void Abandon();
  // Waits for a force handed to a sync thread and keeps its result.
  void WaitForBackgroundForce();

  FileSystem& files_;
  std::string target_;
  std::string temporary_;
  SavingMark saving_;
  std::unique_ptr<WritableFile> out_;
  bool replacing_ = false;
  bool synced_ = false;
  int syncError_ = 0;  // the error of a force that failed
  struct BackgroundForce;
  std::shared_ptr<BackgroundForce> forcing_;  // a force handed to a sync thread, not yet waited for
  uint32_t oldMode_ = 0;
  uint64_t size_ = 0;
};

// Forces the new files of several prepared replacements onto the disk together (Sync of each, on the
// process's sync threads at once): a file system that ends each force with a flush of the disk's cache
// can then serve several forces with one flush, where one after the other each waits for its own. Each
// replacement is still forced before its Commit renames it; one that failed here keeps its failure,
// which its Commit reports. The replacements belong to the caller's thread, which waits here for all.
void SyncPreparedTogether(const std::vector<PreparedReplacement*>& prepared);

// The process's sync threads: at most kMostSyncThreads, each made when a force finds no idle one and kept
// until the process ends, so that a writer of many files makes no thread per group of files (making and
// ending threads cost the writer more than the forces it spread). How many have been made so far (for
// tests).
constexpr size_t kMostSyncThreads = 7;
size_t SyncThreadsMade();

}  // namespace corvalin
