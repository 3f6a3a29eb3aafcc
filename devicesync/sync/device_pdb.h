// One handheld database as the per-database synchronisation sees it (HandheldPDB), and DevicePDB, which
// serves a database listed by the DeviceWalker: the device file is read where it lies when the device is
// a local folder, else copied into a private temporary file and read there; the new copy is written
// straight into a temporary file on the device and renamed over the device file. In card-folder mode the
// same object sends desktop databases to the first storage card.
//
// Temporary files live in a folder private to the run (SyncTempFolder); every binding draws a fresh name
// and CloseDatabase deletes the file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_system.h"
#include "remote_copy.h"
#include "sync_db_list.h"
#include "sync_session_link.h"
#include "walkers.h"

namespace corvalin {

class CorvalinPDB;

// The private folder of one run for the temporary copies of device databases: made with mkdtemp as
// "cvlsync-<process id>-XXXXXX" when it is first needed, removed with its files when the object ends.
// Making it first removes the folders that runs which were killed left there. The folders are made in
// the user's own folder "cvlsync-runs-<user id>" (mode 0700) under $XDG_RUNTIME_DIR (else $TMPDIR, else
// /tmp), so that looking for what killed runs left reads a folder of a few names, not a shared /tmp.
class SyncTempFolder {
 public:
  SyncTempFolder() = default;
  ~SyncTempFolder();
  SyncTempFolder(const SyncTempFolder&) = delete;
  SyncTempFolder& operator=(const SyncTempFolder&) = delete;

  // The folder, made now when it was not yet; "" when it cannot be made.
  const std::string& Path();
  // Whether the folder was made.
  bool Made() const { return !path_.empty(); }
  // A file name in the folder that no other binding of this run uses.
  std::string NewFileName();
  // Removes the folders of ended runs from `parent`; the number removed.
  static int RemoveLeftovers(const std::string& parent);
  // Where the folders are made: the user's own folder under the base folder above, made now when it is
  // missing (and the base folder then cleared of run folders that the runs of older versions left in it
  // directly); the base folder itself when the user's folder cannot be made or a name there is anything
  // but a folder of this user that no one else may enter.
  static std::string Parent();

 private:
  std::string path_;
  bool tried_ = false;
  unsigned next_ = 0;
};

// The engine's files for a sync run: every call goes to the file system it wraps, except that files and
// folders inside this process's private run folders (SyncTempFolder) are not forced onto the disk. They
// are scratch copies: the device copy sent from one is made durable on the device, and the folder of a run
// that was killed or whose machine went down is removed by the next run, so a sync of them only costs
// time. Files anywhere else are synced as the wrapped file system syncs them.
class SyncScratchFiles : public FileSystemWrapper {
 public:
  // Run folders are recognised under `parent` (SyncTempFolder::Parent() when empty).
  explicit SyncScratchFiles(FileSystem* target, std::string parent = std::string());

  // Whether `path` is one of this process's run folders or lies inside one.
  bool IsScratch(const std::string& path) const;

  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override;
  int SyncFolder(const std::string& folder) override;
  int ListFolderWithFacts(const std::string& folder, FileInfo* facts, std::vector<FolderEntry>* entries) override {
    return target()->ListFolderWithFacts(folder, facts, entries);
  }
  int ListFolderStartingWith(const std::string& folder, const std::string& prefix, FileInfo* facts,
                             std::vector<FolderEntry>* entries) override {
    return target()->ListFolderStartingWith(folder, prefix, facts, entries);
  }

 private:
  std::string prefix_;  // "<parent>/cvlsync-<process id>-"
};

// A file system that writes as the one it wraps but forces nothing onto the disk: files and folders are
// never synced, and a replacement keeps no second name of the old file (that name only serves to put the
// old file back when a folder sync fails, and none can). For files that a crash may set back to an older
// version, or leave empty, without loss: diagnostics such as the run log. A replacement written through it
// is still atomic for every reader and against a killed process (temporary file and rename).
class UnforcedFiles : public FileSystemWrapper {
 public:
  explicit UnforcedFiles(FileSystem* target) : FileSystemWrapper(target) {}
  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override;
  int SyncFolder(const std::string&) override { return 0; }
  int Link(const std::string&, const std::string&) override { return ENOTSUP; }
  int ListFolderWithFacts(const std::string& folder, FileInfo* facts, std::vector<FolderEntry>* entries) override {
    return target()->ListFolderWithFacts(folder, facts, entries);
  }
  int ListFolderStartingWith(const std::string& folder, const std::string& prefix, FileInfo* facts,
                             std::vector<FolderEntry>* entries) override {
    return target()->ListFolderStartingWith(folder, prefix, facts, entries);
  }
};

// Puts a SyncScratchFiles in front of the engine's file system, once per process (CVLSync does it at its
// start, before any thread runs engine work); false when the engine context refused it.
bool InstallSyncScratchFiles();

// A device copy written but not yet in place (HandheldPDB::PrepareWriteFromPDB): the device file is as
// it was until Commit; destroyed without Commit, what was written goes.
class PreparedDeviceWrite {
 public:
  virtual ~PreparedDeviceWrite() = default;
  // Starts the written bytes towards the store without waiting.
  virtual void StartForce() = 0;
  // Puts the copy in place: true with *facts updated to the new file's time and size; false with the
  // cause (naming the device file) in *why, the device file then as it was. Called once.
  virtual bool Commit(SyncFileFacts* facts, std::string* why) = 0;
};

class HandheldPDB {
 public:
  virtual ~HandheldPDB() = default;
  // Unix seconds of the device file.
  virtual int64_t GetModTime() = 0;
  // The file name without folder and extension (Windows-1252).
  virtual bool GetName(std::string& name) = 0;
  // Makes the database readable.
  virtual bool OpenDatabase() = 0;
  virtual bool ReadIntoPDB(CorvalinPDB& db) = 0;
  // Writes the database to the device; `newSize` is the size it will have there.
  virtual bool WriteFromPDB(CorvalinPDB& db, int64_t newSize) = 0;
  // Releases what OpenDatabase made; true.
  virtual bool CloseDatabase() = 0;
  // The desktop path of the counterpart (UTF-8); false when there is none.
  virtual bool GetDefaultDesktopFile(std::string& path) = 0;
  // The device key and the database key of syncdb.dat.
  virtual bool GetDeviceID(std::string& id) = 0;
  virtual bool GetDBID(std::string& id) = 0;
  // Sends a desktop database that has no device copy.
  virtual bool InstallFromPDB(CorvalinPDB& db, int64_t newSize) = 0;
  virtual bool IsInMainMemory() = 0;
  // The file name (UTF-8) to use on the storage card in card-folder mode.
  virtual void SetCardFileName(const std::string& name) = 0;

  // Holds the device file, as every other writer of it does, from before it is read until what is
  // written has taken its name (DeviceConnection::HoldForChange), waiting up to `waitMs`: None (also
  // when the device needs no hold), Busy when the wait ran out, or why it cannot be had. The hold ends
  // with ReleaseFile, CloseDatabase or the next binding.
  virtual DeviceError HoldFile(int waitMs) {
    (void)waitMs;
    return DeviceError::None;
  }
  virtual void ReleaseFile() {}
  // What the device file was as last listed, read or written by this binding.
  virtual SyncFileFacts FileFacts() {
    SyncFileFacts facts;
    facts.nanoseconds = GetModTime() * 1000000000LL;
    return facts;
  }
  // Why the last OpenDatabase, WriteFromPDB or InstallFromPDB failed, naming the device file and the
  // cause ("" when unknown).
  virtual std::string LastFailure() { return std::string(); }
  // What the last ReadIntoPDB read otherwise than the device file stores it (slack after records'
  // fields, records marked deleted, a damaged deleted-record log): the engine's sentences, each naming
  // the device file; empty when it read the file as stored.
  virtual std::vector<std::string> ReadWarnings() { return {}; }
  // Whether the last OpenDatabase passed the file over as one that cannot be a database (LastFailure
  // says why); that is not a failed synchronisation.
  virtual bool PassedOver() { return false; }
  // Whether WriteFromPDB can be split (PrepareWriteFromPDB, then the copy's Commit).
  virtual bool CanPrepareWrites() { return false; }
  // WriteFromPDB's first half: the copy is written but not put in place; false with LastFailure set.
  virtual bool PrepareWriteFromPDB(CorvalinPDB& db, int64_t newSize, std::unique_ptr<PreparedDeviceWrite>* prepared) {
    (void)db;
    (void)newSize;
    prepared->reset();
    return false;
  }
  // Hands over the hold HoldFile took (null when none): it then ends with the returned object.
  virtual std::unique_ptr<FileLock> TakeFileHold() { return nullptr; }
};

class DevicePDB : public HandheldPDB {
 public:
  explicit DevicePDB(SyncTempFolder& temp);

  // Binds the handler to listed database `index` of the walker (-1: none) and to the desktop folder (the
  // partner folder, UTF-8); draws a new temporary name and leaves card-folder mode. True.
  bool Setup(SyncSessionLink* session, DeviceWalker* walker, int index, const std::string& desktopFolder);
  // Enters card-folder mode with that device folder; an empty folder changes nothing. True.
  bool SetCardFolder(const std::string& folder);
  // The device path of the bound database.
  std::string DevicePath() const;
  // For a forms data file ("_CVF.pdb" in any case): copies the device file to the desktop when the desktop
  // copy is missing or older; true when it was copied.
  bool CopyNewerFormsFile();
  // The temporary file of the binding, its name drawn on first use; "" when there is no temporary folder.
  const std::string& TemporaryFile();
  int Index() const { return index_; }
  // Sends to the device leave the sync of the device folder to `folders` (rCopy::DeferFolderSyncs);
  // null: each send syncs it.
  void DeferFolderSyncs(std::vector<std::string>* folders);

  int64_t GetModTime() override { return modTime_; }
  bool GetName(std::string& name) override;
  bool OpenDatabase() override;
  bool ReadIntoPDB(CorvalinPDB& db) override;
  bool WriteFromPDB(CorvalinPDB& db, int64_t newSize) override;
  bool CanPrepareWrites() override { return true; }
  bool PrepareWriteFromPDB(CorvalinPDB& db, int64_t newSize, std::unique_ptr<PreparedDeviceWrite>* prepared) override;
  std::unique_ptr<FileLock> TakeFileHold() override { return std::move(hold_); }
  bool CloseDatabase() override;
  bool GetDefaultDesktopFile(std::string& path) override;
  bool GetDeviceID(std::string& id) override;
  bool GetDBID(std::string& id) override;
  bool InstallFromPDB(CorvalinPDB& db, int64_t newSize) override;
  bool IsInMainMemory() override;
  void SetCardFileName(const std::string& name) override;
  DeviceError HoldFile(int waitMs) override;
  void ReleaseFile() override { hold_.reset(); }
  SyncFileFacts FileFacts() override { return facts_; }
  std::string LastFailure() override { return failure_; }
  std::vector<std::string> ReadWarnings() override { return warnings_; }
  bool PassedOver() override { return passedOver_; }

  // Reads the header of the bound device file (a bounded read, never the whole file): "" when the file
  // can be a database of this system; else why not (too short, not one of ours, larger than a database
  // of its record count can be), and *notOurs set. A file that cannot be read gives the cause with
  // *notOurs clear.
  std::string JudgeHeader(bool* notOurs);
  // The cause of a failed device call on `path` for a message: a folder or file that is gone, the space
  // needed and free, a refused name, a file held by another program.
  std::string DeviceCause(DeviceError error, const std::string& path, int64_t needed);

 private:
  const DevicePDBEntry* Entry() const;
  bool OnCard() const;
  rCopy& Copier();
  void DatabaseError(const std::string& text);
  // Whether the bound database's new copy of `newSize` bytes may be written: false (the cause told) when
  // there is no bound database or a card lacks the room.
  bool RoomForNewCopy(CorvalinPDB& db, int64_t newSize);
  // Reads the destination's new time into the remembered device time.
  void ReadBackTime(const std::string& devicePath);
  // What JudgeHeader answers for a judgement of the file: "" for a database (its size then kept);
  // else why not, with *notOurs set for a file that cannot be one.
  std::string JudgedCause(const DatabaseFileJudgement& judged, bool* notOurs);
  // OpenDatabase's end for a file JudgedCause refused: false, with the failure (a file that cannot be a
  // database passed over, naming it; a forms data file passed over without a word).
  bool Refused(const std::string& why, bool notOurs);
  // OpenDatabase for a device file that lies on this machine at `local`: judged and its facts taken
  // through one opening of it, and read there later.
  bool OpenLocal(const std::string& local);

  SyncTempFolder& temp_;
  SyncSessionLink* session_ = nullptr;
  DeviceWalker* walker_ = nullptr;
  int index_ = -1;
  std::string desktopFolder_;
  std::string tempFile_;
  int64_t modTime_ = 0;
  bool cardMode_ = false;
  std::string cardFolder_;
  std::string cardFileName_;
  std::unique_ptr<rCopy> copier_;
  std::vector<std::string>* deferredFolders_ = nullptr;
  DeviceConnection* copierDevice_ = nullptr;
  std::unique_ptr<FileLock> hold_;
  // The file ReadIntoPDB reads: the device file itself where the device is a local folder, else the
  // temporary copy.
  std::string readPath_;
  SyncFileFacts facts_;
  std::string failure_;
  std::vector<std::string> warnings_;
  bool passedOver_ = false;
};

}  // namespace corvalin
