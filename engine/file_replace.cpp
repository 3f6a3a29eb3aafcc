// Replacing a file whole through a temporary file beside it, and the temporary files of saves.
#include "file_replace.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "codepage.h"

namespace corvalin {

namespace {

// The temporary names this process is writing now.
std::mutex g_savingMutex;
std::set<std::string>& SavingNow() {
  static std::set<std::string>* names = new std::set<std::string>;  // used until the process ends
  return *names;
}

// The process id of a temporary name of `fileName` written by Save; 0 when `name` is not one.
long TemporaryWriter(const std::string& name, const std::string& fileName) {
  if (name.size() <= fileName.size() + 1 || name.compare(0, fileName.size(), fileName) != 0 ||
      name[fileName.size()] != '.')
    return 0;
  const char* rest = name.c_str() + fileName.size() + 1;
  long pid = 0;
  const char* p = rest;
  for (; *p >= '0' && *p <= '9' && pid < 100000000; ++p) pid = pid * 10 + (*p - '0');
  if (p == rest || *p != '-' || pid <= 0) return 0;
  const char* q = ++p;
  while (*q >= '0' && *q <= '9') ++q;
  return q != p && std::strcmp(q, ".tmp") == 0 ? pid : 0;
}

bool ProcessAlive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// A sync's result, where a file system that cannot sync (a folder on some network or FUSE file systems)
// counts as having nothing to force.
int SyncError(int error) { return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP ? 0 : error; }

}  // namespace

std::string ReplaceTarget(FileSystem& files, const std::string& path) {
  std::string resolved;
  return files.RealPath(path, &resolved) == 0 ? resolved : path;
}

std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", static_cast<long>(::getpid()), counter++);
  return target + suffix;
}

int RemoveStaleTemporaries(FileSystem& files, const std::string& target) {
  if (target.empty() || FileNameOfPath(target).empty()) return -1;
  // Temporary names start with the file's name: only those are kept from the listing.
  std::vector<FolderEntry> entries;
  FileInfo facts;
  if (files.ListFolderStartingWith(FolderOfPath(target), FileNameOfPath(target), &facts, &entries) != 0) return -1;
  return RemoveStaleTemporaries(files, target, entries);
}

int RemoveStaleTemporaries(FileSystem& files, const std::string& target, const std::vector<FolderEntry>& entries) {
  const std::string fileName = FileNameOfPath(target);
  if (target.empty() || fileName.empty()) return -1;
  const std::string folder = FolderOfPath(target);
  long self = 0;  // this process's id, asked for once a temporary name turns up
  int left = 0;
  for (const FolderEntry& e : entries) {
    const long writer = e.regular ? TemporaryWriter(e.name, fileName) : 0;
    if (!writer) continue;
    const std::string temporary = folder + "/" + e.name;
    if (!self) self = static_cast<long>(::getpid());
    bool living = false;
    if (writer == self) {
      std::lock_guard<std::mutex> lock(g_savingMutex);
      living = SavingNow().count(temporary) != 0;
    } else {
      living = ProcessAlive(writer);
    }
    if (living || files.Remove(temporary) != 0) ++left;
  }
  return left;
}
int RemoveStaleTemporariesInFolder(FileSystem& files, const std::string& folder) {
  std::vector<FolderEntry> entries;
  if (files.ListFolder(folder, &entries) != 0) return -1;
  // "<file>.<pid>-<n>.tmp": each such name gives the file whose temporaries are looked at, once.
  std::set<std::string> targets;
  for (const FolderEntry& e : entries) {
    const std::string& name = e.name;
    if (!e.regular || name.size() < 5 || name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
    const size_t dot = name.rfind('.', name.size() - 5);
    if (dot == std::string::npos || dot == 0) continue;
    targets.insert(name.substr(0, dot));
  }
  int left = 0;
  for (const std::string& target : targets) left += RemoveStaleTemporaries(files, folder + "/" + target, entries);
  return left;
}

namespace {

// A name's lower-case form for comparing without regard to letter case; false when the name has a
// character outside Windows-1252 (no desktop file of such a name is a database's).
bool CaseFreeForm(const std::string& name, std::string* form) {
  *form = Utf8ToCp1252(name);
  if (Cp1252ToUtf8(*form) != name) return false;
  for (char& c : *form) c = static_cast<char>(ToLower1252(static_cast<uint8_t>(c)));
  return true;
}

}  // namespace

std::string FolderNamesIgnoringCase::NameOf(FileSystem& files, const std::string& folder, const std::string& name) {
  FileInfo info;
  if (files.Stat(folder + "/" + name, &info) == 0) return name;
  std::string form;
  auto note = [&form](Folder& f, const std::string& added) {
    if (!CaseFreeForm(added, &form)) return;
    std::vector<std::string>& same = f.names[form];
    if (std::find(same.begin(), same.end(), added) == same.end()) same.push_back(added);
  };
  Folder& f = folders_[folder];
  std::vector<FolderWatch::Change> changes;
  if (!f.unwatchable && (!f.watch || !f.watch->Changes(&changes))) {
    // Listed anew, under a watch begun first so that no change after the listing is missed (one seen in
    // both is taken once).
    f.names.clear();
    changes.clear();
    if (files.WatchFolder(folder, &f.watch) != 0) f.watch.reset();
    std::vector<FolderEntry> entries;
    ++listings_;
    if (files.ListFolder(folder, &entries) != 0) {
      f.watch.reset();
      return name;
    }
    f.unwatchable = !f.watch;
    for (const FolderEntry& e : entries) note(f, e.name);
  }
  for (const FolderWatch::Change& c : changes) {
    if (c.added) {
      note(f, c.name);
    } else if (CaseFreeForm(c.name, &form)) {
      auto same = f.names.find(form);
      if (same != f.names.end()) std::erase(same->second, c.name);
    }
  }
  form = Utf8ToCp1252(name);
  for (char& c : form) c = static_cast<char>(ToLower1252(static_cast<uint8_t>(c)));
  const auto same = f.names.find(form);
  if (!f.unwatchable) return same != f.names.end() && !same->second.empty() ? same->second.front() : name;
  // Kept without a watch: a kept name that went is forgotten; a new name is the run's own from now on.
  if (same != f.names.end()) {
    std::erase_if(same->second, [&](const std::string& kept) { return files.Stat(folder + "/" + kept, &info) != 0; });
    if (!same->second.empty()) return same->second.front();
  }
  note(f, name);
  return name;
}

int HoldFileForChange(FileSystem& files, const std::string& path, int waitMs, std::unique_ptr<FileLock>* lock) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
  // A pause that starts short, since a hold lasts one read and one save, and grows to a few
  // milliseconds; a little chance in it keeps waiters from waking in step.
  thread_local std::minstd_rand jitter(static_cast<unsigned>(
      std::hash<std::thread::id>()(std::this_thread::get_id()) ^ static_cast<unsigned>(::getpid())));
  std::chrono::microseconds pause(50);
  for (;;) {
    const int error = files.LockForChange(path, lock);
    if (error != EWOULDBLOCK && error != EAGAIN) return error;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return ETIMEDOUT;
    const auto spread = std::chrono::microseconds(jitter() % (pause.count() + 1));
    const auto sleep = std::min<Clock::duration>(pause / 2 + spread, deadline - now);
    std::this_thread::sleep_for(sleep);
    pause = std::min(pause * 2, std::chrono::microseconds(4000));
  }
}

SavingMark::SavingMark(std::string name) : name_(std::move(name)) {
  std::lock_guard<std::mutex> lock(g_savingMutex);
  if (!name_.empty()) SavingNow().insert(name_);
}

SavingMark::~SavingMark() {
  std::lock_guard<std::mutex> lock(g_savingMutex);
  if (!name_.empty()) SavingNow().erase(name_);
}

int ReplaceFileWith(FileSystem& files, const std::string& path, const std::function<int(WritableFile&)>& write,
                    bool removeStale) {
  return ReplaceTargetWith(files, ReplaceTarget(files, path), write, removeStale);
}

void PendingFolderSyncs::Add(const std::string& folder) {
  // A writer of many files writes into a few folders: a look along a short list.
  if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);
}

int PendingFolderSyncs::SyncAll(FileSystem& files, std::vector<std::string>* failed) {
  int first = 0;
  for (const std::string& folder : folders_) {
    const int error = SyncError(files.SyncFolder(folder));
    if (!error) continue;
    if (!first) first = error;
    if (failed) failed->push_back(folder);
  }
  folders_.clear();
  return first;
}

namespace {

// Counts what passes through it into another file.
class CountingFile : public WritableFile {
 public:
  explicit CountingFile(WritableFile& out) : out_(out) {}
  int Append(const void* data, size_t n) override {
    const int error = out_.Append(data, n);
    if (!error) size_ += n;
    return error;
  }
  int Sync() override { return out_.Sync(); }
  int StartSync() override { return out_.StartSync(); }
  int Close() override { return out_.Close(); }
  uint64_t Size() const { return size_; }

 private:
  WritableFile& out_;
  uint64_t size_ = 0;
};

}  // namespace

namespace {

// The threads that force files for every writer of the process (kMostSyncThreads). A force waits for
// the disk, not for the processor: the writer hands it over and goes on writing the next file.
class SyncThreads {
 public:
  // Never destroyed: its threads wait for work until the process ends.
  static SyncThreads& Get() {
    static SyncThreads* threads = new SyncThreads;
    return *threads;
  }

  // Runs `task` on one of the threads; false when there is none and none can be made (the caller then
  // does the work itself). A process forked from the one that made the threads has none of them (and its
  // copy of the lock may be held by one): it is told false without the lock being touched.
  bool Run(std::function<void()> task) {
    const pid_t maker = maker_.load(std::memory_order_acquire);
    if (maker != 0 && maker != ::getpid()) return false;
    std::unique_lock<std::mutex> hold(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ < tasks_.size() && made_ < kMostSyncThreads) {
      try {
        maker_.store(::getpid(), std::memory_order_release);
        std::thread(&SyncThreads::Work, this).detach();
        ++made_;
      } catch (const std::system_error&) {
        // No more threads: those there take it in turn, else the caller does it.
        if (made_ == 0) {
          tasks_.pop_back();
          return false;
        }
      }
    }
    hold.unlock();
    ready_.notify_one();
    return true;
  }

  size_t Made() {
    std::lock_guard<std::mutex> hold(mutex_);
    return made_;
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(hold, [this] { return !tasks_.empty(); });
      --idle_;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      hold.unlock();
      task();
      hold.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  size_t made_ = 0, idle_ = 0;
  std::atomic<pid_t> maker_{0};  // the process whose threads these are
};

}  // namespace

size_t SyncThreadsMade() { return SyncThreads::Get().Made(); }

// A force on a sync thread: its result once it ended.
struct PreparedReplacement::BackgroundForce {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  int error = 0;
};

PreparedReplacement::PreparedReplacement(FileSystem& files, std::string target, std::string temporary)
    : files_(files), target_(std::move(target)), temporary_(std::move(temporary)), saving_(temporary_) {}

PreparedReplacement::~PreparedReplacement() { Abandon(); }

void PreparedReplacement::Abandon() {
  WaitForBackgroundForce();
  if (temporary_.empty()) return;
  if (out_) out_->Close();
  out_.reset();
  files_.Remove(temporary_);
  temporary_.clear();
}

int PreparedReplacement::StartSync() {
  WaitForBackgroundForce();
  return out_ && !synced_ && !syncError_ ? SyncError(out_->StartSync()) : 0;
}

int PreparedReplacement::Sync() {
  WaitForBackgroundForce();
  if (synced_ || syncError_) return syncError_;
  const int error = out_ ? SyncError(out_->Sync()) : EINVAL;
  synced_ = error == 0;
  if (out_) syncError_ = error;
  return error;
}

void PreparedReplacement::ForceInBackground() {
  if (forcing_ || synced_ || syncError_ || !out_) return;
  auto force = std::make_shared<BackgroundForce>();
  WritableFile* out = out_.get();
  // The file stays with this object, which waits for the force before it touches the file again.
  const bool handed = SyncThreads::Get().Run([force, out] {
    const int error = SyncError(out->Sync());
    std::lock_guard<std::mutex> hold(force->mutex);
    force->error = error;
    force->done = true;
    force->ended.notify_all();
  });
  if (handed)
    forcing_ = std::move(force);
  else
    (void)Sync();
}

void PreparedReplacement::WaitForBackgroundForce() {
  if (!forcing_) return;
  std::unique_lock<std::mutex> hold(forcing_->mutex);
  forcing_->ended.wait(hold, [this] { return forcing_->done; });
  synced_ = forcing_->error == 0;
  syncError_ = forcing_->error;
  hold.unlock();
  forcing_.reset();
}

void SyncPreparedTogether(const std::vector<PreparedReplacement*>& prepared) {
  if (prepared.size() < 2) return;  // Commit forces a single one
  for (PreparedReplacement* p : prepared)
    if (p) p->ForceInBackground();
  for (PreparedReplacement* p : prepared)
    if (p) (void)p->Sync();
}

int PrepareReplacement(FileSystem& files, const std::string& target, const std::function<int(WritableFile&)>& write,
                       bool removeStale, std::unique_ptr<PreparedReplacement>* prepared) {
  prepared->reset();
  if (removeStale) RemoveStaleTemporaries(files, target);
  FileInfo old;
  const bool replacing = files.Stat(target, &old) == 0;
  if (replacing && !old.regular) return EINVAL;
  // A read-only file system is said as such, not as a permission the user could change.
  if (replacing && !old.writable) return old.writeRefusal ? old.writeRefusal : EACCES;

  // The name is marked as this process's before the file exists, so that a sweep on another thread never
  // takes it for a killed save's.
  std::unique_ptr<PreparedReplacement> made;
  int error = EEXIST;
  for (unsigned attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
    made.reset(new PreparedReplacement(files, target, TemporaryName(target)));
    error = files.OpenForWriting(made->temporary_, WriteMode::CreateNew, &made->out_);
    if (error) made->temporary_.clear();  // not made: nothing to remove
  }
  if (error) return error;
  made->replacing_ = replacing;
  made->oldMode_ = old.mode;
  CountingFile counted(*made->out_);
  error = write(counted);
  if (error) return error;  // the temporary file goes with `made`
  made->size_ = counted.Size();
  *prepared = std::move(made);
  return 0;
}

int PreparedReplacement::Commit(std::unique_ptr<ReadableFile>* written, PendingFolderSyncs* deferred) {
  if (temporary_.empty() || !out_) return EINVAL;
  int error = Sync();
  const int closed = out_->Close();
  out_.reset();
  if (!error) error = closed;
  if (!error && replacing_) files_.SetPermissions(temporary_, oldMode_);
  std::unique_ptr<ReadableFile> opened;
  if (!error && written && files_.OpenForReading(temporary_, &opened) != 0) opened.reset();

  // The old file keeps a second name until the new one's name is on the disk, so that a failure there
  // can still put it back (a file system without hard links goes without).
  std::string keep = replacing_ && !deferred ? TemporaryName(target_) : std::string();
  SavingMark keeping(keep);
  if (!error && !keep.empty() && files_.Link(target_, keep) != 0) keep.clear();
  if (!error) error = files_.Rename(temporary_, target_);
  if (error) {
    Abandon();
    if (!keep.empty()) files_.Remove(keep);
    return error;
  }
  temporary_.clear();  // it is the target now
  const std::string folder = FolderOfPath(target_);
  if (deferred) {
    deferred->Add(folder);
    if (written) *written = std::move(opened);
    return 0;
  }
  error = SyncError(files_.SyncFolder(folder));
  if (error) {
    if (!keep.empty())
      files_.Rename(keep, target_);
    else if (!replacing_)
      files_.Remove(target_);
    files_.SyncFolder(folder);
    return error;
  }
  if (!keep.empty()) files_.Remove(keep);
  if (written) *written = std::move(opened);
  return 0;
}

int ReplaceTargetWith(FileSystem& files, const std::string& target,
                      const std::function<int(WritableFile&)>& write, bool removeStale,
                      std::unique_ptr<ReadableFile>* written, PendingFolderSyncs* deferred) {
  std::unique_ptr<PreparedReplacement> prepared;
  const int error = PrepareReplacement(files, target, write, removeStale, &prepared);
  return error ? error : prepared->Commit(written, deferred);
}

int ReplaceTargetStoppable(FileSystem& files, const std::string& target,
                           const std::function<int(WritableFile&)>& write, const std::function<bool()>& beforeName) {
  std::unique_ptr<PreparedReplacement> prepared;
  int error = PrepareReplacement(files, target, write, true, &prepared);
  // The long wait for the disk comes before the last question, so that only the rename follows it.
  if (!error) error = prepared->Sync();
  if (!error && beforeName && !beforeName()) error = ECANCELED;
  return error ? error : prepared->Commit();  // on an error `prepared` takes its temporary file along
}

}  // namespace corvalin
