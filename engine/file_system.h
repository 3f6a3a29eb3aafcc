// The file system as the engine sees it. Every file operation of the engine (opening, reading, writing,
// syncing, renaming, removing, file facts, folder listings, loading plug-in libraries and the system's
// random bytes) goes through the FileSystem held by the engine context, so that a program or a test may
// put its own in front of the POSIX one. FileSystemWrapper forwards everything to another file system;
// a test derives from it and overrides the one call it wants to fail.
//
// Every implementation must be safe to call from several threads at once. Results are 0 for success or
// an errno value (ENOENT, EACCES, ENOSPC, ...) for failure.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvalin {

// Facts about a file or folder.
struct FileInfo {
  uint64_t size = 0;
  int64_t modified = 0;    // last change, seconds since 1970 (UTC)
  int64_t modifiedNs = 0;  // the same in nanoseconds, to tell changes within one second apart
  uint32_t mode = 0;      // the permission bits (0777 part)
  bool regular = false;   // a regular file: not a folder, pipe, device or socket
  bool folder = false;
  // A regular file whose contents the caller may replace: the permission bits let someone write it (a
  // file of mode 0444 is write-protected even for the superuser) and the caller's access rights allow
  // it. False for anything that is not a regular file.
  bool writable = false;
  // Why a regular file is not writable, as an errno value: EROFS when its file system is mounted
  // read-only, else EACCES; 0 when it is writable or no regular file.
  int writeRefusal = 0;
  // The file's identity: two paths name the same file when both numbers agree.
  uint64_t device = 0;
  uint64_t fileNumber = 0;
};

// A regular file open for reading. Reads are positional: the file keeps no cursor.
class ReadableFile {
 public:
  ReadableFile() = default;
  virtual ~ReadableFile() = default;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  // Reads up to n bytes at `offset` into dest and sets *got to the number read: fewer than n only at the
  // end of the file (0 there). 0, or an errno value with *got undefined.
  virtual int Read(uint64_t offset, void* dest, size_t n, size_t* got) = 0;
  // The size of the file when it was opened.
  virtual uint64_t Size() const = 0;
  // Facts about the file as it was when opened (size, time, mode, identity; `writable` is left false):
  // 0, or ENOSYS when this file cannot tell them (the caller then asks the file system by path).
  virtual int Facts(FileInfo* info) const {
    (void)info;
    return ENOSYS;
  }
};

// A file open for writing. Bytes are appended; Close ends the file and reports the last error.
class WritableFile {
 public:
  WritableFile() = default;
  // Closes the file if Close was not called (an error is then lost).
  virtual ~WritableFile() = default;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;

  // Appends all n bytes: 0, or an errno value (some bytes may then have been written).
  virtual int Append(const void* data, size_t n) = 0;
  // Forces the bytes appended so far onto the storage device: 0 or an errno value.
  virtual int Sync() = 0;
  // Starts writing the bytes appended so far to the storage device without waiting for them (a writer of
  // many files starts them all, then syncs each: the file system then allocates and commits them
  // together). Only a hint: Sync still decides; 0 or an errno value.
  virtual int StartSync() { return 0; }
  // Closes the file: 0 or an errno value. Nothing may be called after it.
  virtual int Close() = 0;
};


// A file held for a change (FileSystem::LockForChange): the hold ends when the object is destroyed, or
// when the process ends, however it ends.
class FileLock {
 public:
  FileLock() = default;
  virtual ~FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
};

// One name of a folder listing.
struct FolderEntry {
  std::string name;
  bool regular = false;  // see FileInfo
  bool folder = false;
  // The entry's file number (see FileInfo) when the listing itself shows a regular file that is no
  // symbolic link; 0 when it does not tell.
  uint64_t fileNumber = 0;
};

// How a file is opened for writing.
enum class WriteMode {
  CreateNew,  // the file must not exist yet (EEXIST otherwise)
  Replace,    // a new file, or an existing regular file cut to nothing
};

// The changes of the names in one folder from the moment it was asked for (FileSystem::WatchFolder).
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  struct Change {
    bool added = false;  // came into the folder (made, or renamed into it); else went (removed, renamed out)
    std::string name;
  };
  // Appends the changes since the watch began or since the last call, in their order: true; false when
  // the watch lost track of them (more changes than it could hold, or the folder itself moved or went),
  // when the caller lists the folder again under a new watch.
  virtual bool Changes(std::vector<Change>* changes) = 0;
};

class FileSystem {
 public:
  FileSystem() = default;
  virtual ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // The POSIX file system. It belongs to the engine and must never be deleted.
  static FileSystem* Default();

  // Opens a regular file for reading; never blocks, whatever the path names. A folder gives EISDIR,
  // any other entry that is not a regular file (a named pipe, a device) gives EINVAL.
  virtual int OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;
  // Opens a file for writing (new files get mode 0666 less the umask). An existing entry that is not a
  // regular file gives EINVAL and is not written.
  virtual int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) = 0;
  // Forces the folder's entries (names created, renamed or removed in it) onto the storage device.
  virtual int SyncFolder(const std::string& folder) = 0;
  // Renames a file, replacing `to` in one step when it exists.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Gives the file at `from` a second name `to` (a hard link; EEXIST when `to` exists).
  virtual int Link(const std::string& from, const std::string& to) = 0;
  // Removes a file (not a folder).
  virtual int Remove(const std::string& path) = 0;
  // The absolute path of an existing entry with every symbolic link resolved.
  virtual int RealPath(const std::string& path, std::string* resolved) = 0;
  // Facts about the entry at path (a symbolic link is followed). ENOENT when there is none.
  virtual int Stat(const std::string& path, FileInfo* info) = 0;
  // Sets the permission bits (0777 part) of a file.
  virtual int SetPermissions(const std::string& path, uint32_t mode) = 0;
  // The names in a folder, without "." and "..", in no particular order.
  virtual int ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) = 0;
  // The facts of a folder (as Stat gives them) and its names (as ListFolder gives them): 0, or the errno
  // value of the first that failed. The POSIX file system takes both from one opening of the folder;
  // this default asks Stat and ListFolder, so that a wrapper that changes either changes this too.
  virtual int ListFolderWithFacts(const std::string& folder, FileInfo* facts, std::vector<FolderEntry>* entries) {
    const std::string named = folder.empty() ? std::string(".") : folder;
    const int error = Stat(named, facts);
    return error ? error : ListFolder(named, entries);
  }

  // ListFolderWithFacts, keeping only the names that start with `prefix`: the POSIX file system drops the
  // others as it reads the folder, so that a folder of many names costs no memory for them; this
  // default filters what ListFolderWithFacts gives.
  virtual int ListFolderStartingWith(const std::string& folder, const std::string& prefix, FileInfo* facts,
                                     std::vector<FolderEntry>* entries) {
    const int error = ListFolderWithFacts(folder, facts, entries);
    if (error) return error;
    std::vector<FolderEntry> kept;
    for (FolderEntry& e : *entries)
      if (e.name.compare(0, prefix.size(), prefix) == 0) kept.push_back(std::move(e));
    entries->swap(kept);
    return 0;
  }

  // Holds the file at `path` for a read-check-write step, without waiting: 0 with the hold in *lock;
  // EWOULDBLOCK while another holder (of this process or another) has it; ENOENT when there is no such
  // file; another errno value when the file cannot be held (a file system without such locks, a file
  // the caller may not write). A hold belongs to the file the path named when it was taken; a file
  // renamed over the path while the hold was being taken is held in its place. Holds are advisory: they
  // keep out only the others who ask for one.
  virtual int LockForChange(const std::string& path, std::unique_ptr<FileLock>* lock) {
    (void)path;
    (void)lock;
    return ENOTSUP;
  }

  // Watches the names of a folder: 0 with the watch in *watch; ENOTSUP (this default) or another errno
  // value when they cannot be watched, when a caller that keeps a listing lists the folder anew instead.
  virtual int WatchFolder(const std::string& folder, std::unique_ptr<FolderWatch>* watch) {
    (void)folder;
    (void)watch;
    return ENOTSUP;
  }

  // When a loaded library's calls into other libraries are bound: all at once as it loads (a plug-in:
  // a name missing anywhere refuses it there), or each at its first use, as a program's own are (a
  // library linked to bind its own names at load, "-z now", which brings in many others).
  enum class Binding { AtLoad, AtFirstUse };
  // Loads a shared library from a path holding a '/' (a bare name, which the system would search for
  // along its library path, is refused): the handle, or null with the reason in *error when given.
  virtual void* LoadLibrary(const std::string& path, std::string* error, Binding binding = Binding::AtLoad) = 0;
  // The address of a symbol of a loaded library, or null.
  virtual void* LibrarySymbol(void* library, const char* name) = 0;
  virtual void UnloadLibrary(void* library) = 0;

  // Fills dest with n bytes from the system's cryptographic random source: 0, or an errno value when
  // the source cannot be read (dest is then not to be used).
  virtual int RandomBytes(void* dest, size_t n) = 0;
};

// A file system that forwards every call to another one. Derive from it to change a few calls.
class FileSystemWrapper : public FileSystem {
 public:
  // The target must outlive the wrapper.
  explicit FileSystemWrapper(FileSystem* target) : target_(target) {}
  FileSystem* target() const { return target_; }

  int OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    return target_->OpenForReading(path, file);
  }
  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    return target_->OpenForWriting(path, mode, file);
  }
  int SyncFolder(const std::string& folder) override { return target_->SyncFolder(folder); }
  int Rename(const std::string& from, const std::string& to) override { return target_->Rename(from, to); }
  int Link(const std::string& from, const std::string& to) override { return target_->Link(from, to); }
  int Remove(const std::string& path) override { return target_->Remove(path); }
  int RealPath(const std::string& path, std::string* resolved) override {
    return target_->RealPath(path, resolved);
  }
  int Stat(const std::string& path, FileInfo* info) override { return target_->Stat(path, info); }
  int SetPermissions(const std::string& path, uint32_t mode) override {
    return target_->SetPermissions(path, mode);
  }
  int ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override {
    return target_->ListFolder(folder, entries);
  }
  // ListFolderWithFacts and ListFolderStartingWith are the base class's: Stat and ListFolder of this wrapper.
  int LockForChange(const std::string& path, std::unique_ptr<FileLock>* lock) override {
    return target_->LockForChange(path, lock);
  }
  int WatchFolder(const std::string& folder, std::unique_ptr<FolderWatch>* watch) override {
    return target_->WatchFolder(folder, watch);
  }
  void* LoadLibrary(const std::string& path, std::string* error, Binding binding = Binding::AtLoad) override {
    return target_->LoadLibrary(path, error, binding);
  }
  void* LibrarySymbol(void* library, const char* name) override { return target_->LibrarySymbol(library, name); }
  void UnloadLibrary(void* library) override { target_->UnloadLibrary(library); }
  int RandomBytes(void* dest, size_t n) override { return target_->RandomBytes(dest, n); }

 private:
  FileSystem* target_;
};

// The file system of the engine context (never null).
FileSystem& EngineFiles();

// The folder of the running program (its real path), with a trailing '/'; empty when it cannot be told.
std::string ProgramFolder();

// Large blocks of memory that may be kept for reuse. A block of 128 KB or more given back is kept (the
// four most recent, together at most 64 MB; a larger block is never kept) while the engine profile's
// keepLargeBlocks is set (every program's), and the next TakeLargeBlock whose size it fits gets it again
// instead of new memory: a database closed and opened again, or the next one of a similar size, is read
// into pages the process has already touched, which costs far less than fresh ones. A kept block's pages
// may be taken back by the system while it waits (when memory runs short), but for the newest blocks'
// (together up to 32 MB), which stay whole for the next Open; what its next owner does not use of it is
// given back when it is taken, so that keeping never holds more than the open databases plus that bound. The blocks hold no data of their own: a block taken again has the bytes it had, or
// zeros, like new memory it is filled by its new owner. Safe from several threads at once.
struct LargeBlockRelease {
  size_t capacity = 0;
  // Set when the block's pages moved to a larger block (GrowLargeBlock): nothing is left to free.
  bool moved = false;
  void operator()(uint8_t* bytes) const noexcept;
};
using LargeBlock = std::unique_ptr<uint8_t[], LargeBlockRelease>;
// A block of at least `size` bytes (a kept one that fits, else new memory). Throws std::bad_alloc.
LargeBlock TakeLargeBlock(size_t size);
// The same for a block that may grow up to `upTo` bytes (a file read into a block that starts smaller
// than the file): a kept block that fits anything from `size` to `upTo` serves, so that a file opened
// again is read into the block it grew to before, without new memory.
LargeBlock TakeLargeBlock(size_t size, size_t upTo);
// Takes `block` (a LargeBlock made shared) over and gives back a block of at least `size` bytes with its
// first `used` bytes: the caller hands its share over, `larger = GrowLargeBlock(std::move(block), ...)`,
// and every address it took into the block before is gone (the pages may have moved, or the bytes been
// copied): it reads through the block given back. A block of 128 KB or more that the caller alone owns
// grows without a copy: its pages move to the larger block (in place where they can). A block that has
// other owners, or a smaller one, is copied into new memory, and stays whole for its other owners.
// Throws std::bad_alloc, and then takes nothing: `block` is as it was.
std::shared_ptr<uint8_t[]> GrowLargeBlock(std::shared_ptr<uint8_t[]>&& block, size_t used, size_t size);
// `size` rounded up to whole huge pages (2 MB): a block of that size is all huge pages, each one fault
// where its 4 KB pages would be 512.
size_t WholeHugePages(size_t size);
// Asks the system to give the pages of [bytes, bytes + size) at once, for memory about to be written
// whole: one call instead of a fault a page. Nothing happens where the system cannot.
void PopulateForWriting(uint8_t* bytes, size_t size);
// Frees the kept blocks (the program lets the memory go, or a test starts clean).
void ReleaseKeptBlocks();
// The capacities of the kept blocks, newest first.
std::vector<size_t> KeptBlockSizes();
// What TakeLargeBlock and GrowLargeBlock were asked for in this process so far, in bytes (a growth counts
// the size it grows to), and how much of that was new memory mapped for it rather than a kept block (a
// block under 128 KB comes from the heap, which reuses what was freed, and is not counted there): for
// tests and benchmarks of what an operation asks for.
struct LargeBlockTotals {
  uint64_t asked = 0;
  uint64_t made = 0;
};
LargeBlockTotals LargeBlocksSoFar();

// A whole file in one block of memory.
struct FileBlock {
  LargeBlock data;
  size_t size = 0;
  uint64_t sizeWhenOpened = 0;  // more than `size` when the file ended while it was read
  // The file's facts when it was opened (ReadableFile::Facts), when `hasFacts`.
  FileInfo facts;
  bool hasFacts = false;
};

// Reads the whole regular file at path into one block, through `files`. 0, or an errno value: EFBIG when
// the file is larger than `limit` bytes, ENOMEM when no block of its size can be had. A file that ends
// before the size it had when opened gives the bytes that were there.
int ReadWholeFile(FileSystem& files, const std::string& path, FileBlock* block, uint64_t limit = UINT32_MAX);
// The same for a file already open (read from its start, whatever was read of it before).
int ReadWholeFile(ReadableFile& file, FileBlock* block, uint64_t limit = UINT32_MAX);

// Reads exactly n bytes at offset: 0; EIO when the file ends first; or the read's errno value.
int ReadExactly(ReadableFile& file, uint64_t offset, void* dest, size_t n);
// Reads [from, from + n) of the file whole, however many reads that takes: 0, the read's errno value, or -1
// when the file ends first (it became shorter than what was judged of it).
int ReadWholeAt(ReadableFile& file, uint64_t from, void* into, size_t n);

// The folder part of a path ("." when it has none), as SyncFolder takes it.
std::string FolderOfPath(const std::string& path);
// The part of a path after its last '/' (the whole path when it has none).
std::string FileNameOfPath(const std::string& path);

}  // namespace corvalin
