// The POSIX file system: plain descriptors opened without blocking, positional reads, fsync of files and
// folders, dlopen for libraries and getrandom for random bytes.
#include "file_system.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "engine_context.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALIN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(CORVALIN_ASAN)
#define CORVALIN_ASAN 1
#endif
#ifdef CORVALIN_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace corvalin {

namespace {

int LastError() { return errno ? errno : EIO; }

// Fills an info from a stat result; `writable` also needs the caller's access rights, checked apart.
void FillInfo(const struct stat& st, FileInfo* info) {
  info->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  info->modified = static_cast<int64_t>(st.st_mtim.tv_sec);
  info->modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info->mode = static_cast<uint32_t>(st.st_mode & 0777);
  info->regular = S_ISREG(st.st_mode);
  info->folder = S_ISDIR(st.st_mode);
  info->writable = false;
  info->device = static_cast<uint64_t>(st.st_dev);
  info->fileNumber = static_cast<uint64_t>(st.st_ino);
}

// The error for an entry that the engine may not read or write as a file.
int NotAFileError(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : EINVAL; }

// Opens `path` with `flags` (and `mode` for a file it creates) and keeps it only when it is a regular
// file: 0 with the descriptor in `fd` and its facts in `st`, else an errno value and nothing open.
int OpenRegularFile(const std::string& path, int flags, mode_t mode, int* fd, struct stat* st) {
  *fd = ::open(path.c_str(), flags, mode);
  if (*fd < 0) return LastError();
  int error = ::fstat(*fd, st) != 0 ? LastError() : 0;
  if (!error && !S_ISREG(st->st_mode)) error = NotAFileError(*st);
  if (error) {
    ::close(*fd);
    *fd = -1;
  }
  return error;
}

// Opens a folder for listing it.
int OpenFolder(const std::string& folder) {
  return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The names of the folder open as `fd`, read straight from the system many at a time, without "." and "..".
int ReadFolderEntries(int fd, std::vector<FolderEntry>* entries, const std::string& prefix = std::string()) {
  entries->clear();
  alignas(8) char buffer[8192];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (!prefix.empty() && std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
      FolderEntry entry;
      entry.name = e->d_name;
      // The entry's type as a symbolic link leads to it (stat, not lstat), as Stat gives it; the listing's
      // own type saves the stat where it is known and no link.
      if (e->d_type == DT_REG || e->d_type == DT_DIR) {
        entry.regular = e->d_type == DT_REG;
        entry.folder = e->d_type == DT_DIR;
        if (entry.regular) entry.fileNumber = static_cast<uint64_t>(e->d_ino);
      } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, 0) == 0) {
          entry.regular = S_ISREG(st.st_mode);
          entry.folder = S_ISDIR(st.st_mode);
        }
      }
      entries->push_back(std::move(entry));
    }
  }
}

class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(int fd, const struct stat& st) : fd_(fd), size_(static_cast<uint64_t>(st.st_size)) {
    FillInfo(st, &facts_);
  }
  ~PosixReadableFile() override { ::close(fd_); }

  int Read(uint64_t offset, void* dest, size_t n, size_t* got) override {
    size_t total = 0;
    auto* out = static_cast<uint8_t*>(dest);
    while (total < n) {
      const ssize_t r = ::pread(fd_, out + total, n - total, static_cast<off_t>(offset + total));
      if (r < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      if (r == 0) break;
      total += static_cast<size_t>(r);
    }
    *got = total;
    return 0;
  }
  uint64_t Size() const override { return size_; }
  int Facts(FileInfo* info) const override {
    *info = facts_;
    return 0;
  }

 private:
  int fd_;
  uint64_t size_;
  FileInfo facts_;
};

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int Append(const void* data, size_t n) override {
    const auto* in = static_cast<const uint8_t*>(data);
    while (n > 0) {
      const ssize_t w = ::write(fd_, in, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      in += w;
      n -= static_cast<size_t>(w);
    }
    return 0;
  }
  int Sync() override { return ::fsync(fd_) == 0 ? 0 : LastError(); }
  int StartSync() override {
    return ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) == 0 || errno == ENOSYS || errno == EINVAL ||
                   errno == ESPIPE
               ? 0
               : LastError();
  }
  int Close() override {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : LastError();
  }

 private:
  int fd_;
};

// A hold of a file: an open file description lock over the whole file, on a descriptor of its own, so
// that it keeps out other descriptors of this process as well as other processes, and ends with the
// descriptor (also when the process dies).
class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }

 private:
  int fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  int OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    file->reset();
    // O_NONBLOCK: opening a named pipe must not wait for a writer; only regular files are kept.
    int fd = -1;
    struct stat st;
    if (const int error = OpenRegularFile(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0, &fd, &st)) return error;
    file->reset(new PosixReadableFile(fd, st));
    return 0;
  }

  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    file->reset();
    // Opened without truncation first, so that an entry that is not a regular file is left as it is.
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    if (mode == WriteMode::CreateNew) flags |= O_EXCL;
    int fd = -1;
    struct stat st;
    if (const int error = OpenRegularFile(path, flags, 0666, &fd, &st)) return error;
    if (mode == WriteMode::Replace && ::ftruncate(fd, 0) != 0) {
      const int error = LastError();
      ::close(fd);
      return error;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    file->reset(new PosixWritableFile(fd));
    return 0;
  }

  int LockForChange(const std::string& path, std::unique_ptr<FileLock>* lock) override {
    // A file replaced by a rename while its lock was being taken is locked anew: the hold must belong to
    // the file the path names once it is held. Every replacement is a finished save, so this ends.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      int fd = -1;
      struct stat held;
      if (const int error = OpenRegularFile(path, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0, &fd, &held))
        return error;
      struct flock range = {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = 0;
      range.l_len = 0;  // the whole file, however long
      if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        const int error = errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : LastError();
        ::close(fd);
        return error;
      }
      struct stat named;
      if (::stat(path.c_str(), &named) != 0) {
        const int error = LastError();
        ::close(fd);
        return error;
      }
      if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        lock->reset(new PosixFileLock(fd));
        return 0;
      }
      ::close(fd);
    }
    return EWOULDBLOCK;
  }

  int SyncFolder(const std::string& folder) override {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    const int error = ::fsync(fd) == 0 ? 0 : LastError();
    ::close(fd);
    return error;
  }

  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
  }

  int Link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
  }

  int Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : LastError(); }

  int RealPath(const std::string& path, std::string* resolved) override {
    char* full = ::realpath(path.c_str(), nullptr);
    if (!full) return LastError();
    *resolved = full;
    std::free(full);
    return 0;
  }

  int Stat(const std::string& path, FileInfo* info) override {
    *info = FileInfo();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return LastError();
    FillInfo(st, info);
    // access() answers yes for the superuser whatever the bits say; a file nobody may write is
    // write-protected for every caller. Only a file's contents are replaced, so a folder is not asked.
    if (S_ISREG(st.st_mode)) {
      if ((st.st_mode & 0222) == 0) info->writeRefusal = EACCES;
      else if (::access(path.c_str(), W_OK) != 0) info->writeRefusal = errno == EROFS ? EROFS : EACCES;
    }
    info->writable = S_ISREG(st.st_mode) && info->writeRefusal == 0;
    return 0;
  }

  int SetPermissions(const std::string& path, uint32_t mode) override {
    return ::chmod(path.c_str(), static_cast<mode_t>(mode & 0777)) == 0 ? 0 : LastError();
  }

  int ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) override {
    entries->clear();
    const int fd = OpenFolder(folder);
    if (fd < 0) return LastError();
    const int error = ReadFolderEntries(fd, entries);
    ::close(fd);
    return error;
  }

  // One opening of the folder gives both: its facts from the open folder, then its names.
  int ListFolderWithFacts(const std::string& folder, FileInfo* facts, std::vector<FolderEntry>* entries) override {
    return ListFolderStartingWith(folder, std::string(), facts, entries);  // every name starts with ""
  }

  int ListFolderStartingWith(const std::string& folder, const std::string& prefix, FileInfo* facts,
                             std::vector<FolderEntry>* entries) override {
    *facts = FileInfo();
    entries->clear();
    const int fd = OpenFolder(folder);
    if (fd < 0) return LastError();
    struct stat st;
    int error = ::fstat(fd, &st) != 0 ? LastError() : 0;
    if (!error) {
      FillInfo(st, facts);
      error = ReadFolderEntries(fd, entries, prefix);
    }
    ::close(fd);
    return error;
  }

  int WatchFolder(const std::string& folder, std::unique_ptr<FolderWatch>* watch) override;

  void* LoadLibrary(const std::string& path, std::string* error, Binding binding = Binding::AtLoad) override {
    // dlopen searches the system's library path for a name without a slash: such names are refused.
    if (path.find('/') == std::string::npos) {
      if (error) *error = "not a path to a library: " + path;
      return nullptr;
    }
    void* library = ::dlopen(path.c_str(), (binding == Binding::AtLoad ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL);
    if (!library && error) {
      const char* reason = ::dlerror();
      *error = reason ? reason : "the library could not be loaded";
    }
    return library;
  }

  void* LibrarySymbol(void* library, const char* name) override {
    return library && name ? ::dlsym(library, name) : nullptr;
  }

  void UnloadLibrary(void* library) override {
    if (library) ::dlclose(library);
  }

  int RandomBytes(void* dest, size_t n) override {
    auto* out = static_cast<uint8_t*>(dest);
    while (n > 0) {
      const ssize_t r = ::getrandom(out, n, 0);
      if (r < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      out += r;
      n -= static_cast<size_t>(r);
    }
    return 0;
  }
};

// A folder's names watched through the kernel's notices (inotify): each change is one notice read.
class NoticedFolder : public FolderWatch {
 public:
  explicit NoticedFolder(int fd) : fd_(fd) {}
  ~NoticedFolder() override { ::close(fd_); }

  bool Changes(std::vector<Change>* changes) override {
    if (lost_) return false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // nothing more for now
      if (n <= 0) {
        lost_ = true;
        return false;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
          lost_ = true;
          return false;
        }
        if (!e->len) continue;
        Change c;
        c.added = (e->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
        c.name = e->name;  // the kernel ends it with zeros
        changes->push_back(std::move(c));
      }
    }
  }

 private:
  int fd_;
  bool lost_ = false;
};

int PosixFileSystem::WatchFolder(const std::string& folder, std::unique_ptr<FolderWatch>* watch) {
  watch->reset();
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return LastError();
  if (::inotify_add_watch(fd, folder.empty() ? "." : folder.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR) < 0) {
    const int error = LastError();
    ::close(fd);
    return error;
  }
  *watch = std::make_unique<NoticedFolder>(fd);
  return 0;
}

}  // namespace

FileSystem* FileSystem::Default() {
  static PosixFileSystem* files = new PosixFileSystem;  // never destroyed: used until the process ends
  return files;
}

FileSystem& EngineFiles() { return *Engine().files; }

std::string ProgramFolder() {
  std::string program;
  if (EngineFiles().RealPath("/proc/self/exe", &program) != 0) return std::string();
  const size_t slash = program.find_last_of('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

int ReadWholeAt(ReadableFile& file, uint64_t from, void* into, size_t n) {
  // A read gives fewer bytes than asked for only at the file's end.
  size_t got = 0;
  if (const int error = file.Read(from, into, n, &got)) return error;
  return got == n ? 0 : -1;
}

int ReadExactly(ReadableFile& file, uint64_t offset, void* dest, size_t n) {
  const int result = ReadWholeAt(file, offset, dest, n);
  return result < 0 ? EIO : result;
}


// ---- Large blocks ----

namespace {

// Blocks smaller than this come and go through the allocator as they are; from this size on they are
// mappings of their own (given back to the system whole when freed, grown without copying) and may be
// kept for the next open. It is the allocator's own first threshold for mappings: a block above it
// taken from the heap moves the heap's top, which the allocator then gives back and takes again (page
// faults) at every open and close, depending on what else the heap holds.
constexpr size_t kKeptBlockMin = size_t{128} << 10;
// A block of a huge page or more starts on a huge page's boundary (see AskForHugePages).
constexpr size_t kHugePage = size_t{2} << 20;
// What is kept: at most this many blocks (two databases' file blocks and entry pools: a program that
// opens file after file, or one beside another), together at most kKeptBytesMax bytes; a block larger
// than that is never kept, so that closing a very large file gives its memory back.
constexpr size_t kKeptBlockCount = 4;
constexpr size_t kKeptBytesMax = size_t{64} << 20;
// The newest kept blocks, together up to this many bytes, keep their pages as they are (see
// LargeBlockRelease).
constexpr size_t kUnmarkedBytesMax = size_t{32} << 20;

size_t PageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

size_t WholePages(size_t size) { return (size + PageSize() - 1) / PageSize() * PageSize(); }

// A mapping of `size` bytes (whole pages), on a huge page's boundary from a huge page on; null when the
// system has none.
uint8_t* MapBlock(size_t size) {
  const size_t length = WholePages(size);
  const size_t slack = length >= kHugePage ? kHugePage : 0;
  void* mapped = ::mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* base = static_cast<uint8_t*>(mapped);
  if (!slack) return base;
  // The mapping is trimmed to the boundary: what lies before it and after the block goes back.
  auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1));
  if (aligned != base) ::munmap(base, static_cast<size_t>(aligned - base));
  const size_t after = static_cast<size_t>(base + length + slack - (aligned + length));
  if (after) ::munmap(aligned + length, after);
  return aligned;
}

// Under AddressSanitizer a mapped block is held to what its owner asked for, as a block of the heap is:
// its bytes past `usable` (up to its whole pages) are marked unusable, so that a read or write past them is
// reported; a kept block is unusable whole until it is taken again, and a block is usable whole again
// before its pages go back to the system (the addresses may serve another mapping next).
void MarkUsable(uint8_t* bytes, size_t usable, size_t capacity) {
#ifdef CORVALIN_ASAN
  const size_t length = WholePages(capacity);
  ASAN_UNPOISON_MEMORY_REGION(bytes, std::min(usable, length));
  if (length > usable) ASAN_POISON_MEMORY_REGION(bytes + usable, length - usable);
#else
  (void)bytes;
  (void)usable;
  (void)capacity;
#endif
}

uint8_t* NewBlock(size_t size) {
  if (size < kKeptBlockMin) return new uint8_t[size];
  uint8_t* bytes = MapBlock(size);
  if (!bytes) throw std::bad_alloc();
  return bytes;
}

void DeleteBlock(uint8_t* bytes, size_t capacity) {
  if (!bytes) return;
  if (capacity < kKeptBlockMin) {
    delete[] bytes;
  } else {
    MarkUsable(bytes, WholePages(capacity), capacity);
    ::munmap(bytes, WholePages(capacity));
  }
}

// Gives the system `advice` for the whole pages of `unit` bytes (a power of two) inside [bytes, bytes +
// size); nothing when none lies there.
void AdviseWholePages(uint8_t* bytes, size_t size, uintptr_t unit, int advice) {
  const uintptr_t start = (reinterpret_cast<uintptr_t>(bytes) + unit - 1) & ~(unit - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + size) & ~(unit - 1);
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, advice);
}

std::atomic<uint64_t> g_blockBytesAsked{0}, g_blockBytesMade{0};

struct KeptBlock {
  uint8_t* bytes;
  size_t capacity;
  bool marked;  // nothing left to mark: its pages given back lazily (FreeLazily), or under a huge page
};

struct KeptBlocks {
  std::mutex lock;
  // Newest first.
  std::vector<KeptBlock> blocks;
  size_t bytes = 0;
  size_t unmarkedBytes = 0;  // of the blocks not marked
};

// Gives the pages of a kept block back lazily: they stay with the process while the system has memory
// to spare, taken again at no cost unless the system needed them meanwhile, when the next owner gets
// fresh zeroed pages as new memory does.
void FreeLazily(KeptBlock& block) {
#ifdef MADV_FREE
  (void)::madvise(block.bytes, WholePages(block.capacity), MADV_FREE);
#endif
  block.marked = true;
}

// Never destroyed: blocks of objects that outlive main's end (statics) still come back to it.
KeptBlocks& Kept() {
  static KeptBlocks* kept = [] {
    auto* made = new KeptBlocks;
    made->blocks.reserve(kKeptBlockCount + 1);
    return made;
  }();
  return *kept;
}

}  // namespace

void LargeBlockRelease::operator()(uint8_t* bytes) const noexcept {
  if (!bytes || moved) return;
  if (capacity < kKeptBlockMin || capacity > kKeptBytesMax || !Engine().profile.keepLargeBlocks) {
    DeleteBlock(bytes, capacity);
    return;
  }
  // A kept block's pages stay with the process. The newest blocks' up to kUnmarkedBytesMax stay as they
  // are, for the next Open of a program that opens file after file (the desktop's cache and link
  // look-ups, the sync, a driver connection per statement): the system's marking of pages it may take back
  // (MADV_FREE) splits a block's huge pages and has the next owner take every page again, which cost it
  // several times reading its file. Older blocks are marked, as a block larger than that bound is at
  // once, so that what is kept beyond the open databases and that bound is memory the system can take
  // back when it runs short. A block under a huge page is never marked: marking its pages costs the next
  // Open more than they are worth to the system.
  MarkUsable(bytes, 0, capacity);
  KeptBlock block{bytes, capacity, capacity < kHugePage};
  if (!block.marked && capacity > kUnmarkedBytesMax) FreeLazily(block);
  std::vector<KeptBlock> dropped;
  {
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.lock);
    // The vector was made with room for one more than it keeps: inserting allocates nothing.
    kept.blocks.insert(kept.blocks.begin(), block);
    kept.bytes += capacity;
    if (!block.marked) kept.unmarkedBytes += capacity;
    // The oldest go while there are too many or they hold too much.
    while (kept.blocks.size() > kKeptBlockCount || kept.bytes > kKeptBytesMax) {
      kept.bytes -= kept.blocks.back().capacity;
      if (!kept.blocks.back().marked) kept.unmarkedBytes -= kept.blocks.back().capacity;
      dropped.push_back(kept.blocks.back());
      kept.blocks.pop_back();
    }
    // The oldest of the others are marked while the unmarked hold too much (here, under the lock:
    // nobody has taken them meanwhile).
    for (auto it = kept.blocks.rbegin(); it != kept.blocks.rend() && kept.unmarkedBytes > kUnmarkedBytesMax; ++it) {
      if (it->marked) continue;
      kept.unmarkedBytes -= it->capacity;
      FreeLazily(*it);
    }
  }
  for (const KeptBlock& gone : dropped) DeleteBlock(gone.bytes, gone.capacity);
}

// A block of megabytes (a whole database file read at its opening) is filled page by page, each first
// touch a page fault: its whole 2 MB stretches (from its start, where it is a huge page or more) are
// offered to the kernel as huge pages, one fault each instead of 512, where the system allows them for
// memory that asks (transparent huge pages on "madvise" or "always"). Only the block's memory is
// concerned; where the kernel declines, nothing changes.
static void AskForHugePages(uint8_t* bytes, size_t size) { AdviseWholePages(bytes, size, kHugePage, MADV_HUGEPAGE); }

void PopulateForWriting(uint8_t* bytes, size_t size) {
#ifdef MADV_POPULATE_WRITE
  AdviseWholePages(bytes, size, static_cast<uintptr_t>(PageSize()), MADV_POPULATE_WRITE);
#else
  (void)bytes;
  (void)size;
#endif
}

size_t WholeHugePages(size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

LargeBlock TakeLargeBlock(size_t size) { return TakeLargeBlock(size, size); }

LargeBlock TakeLargeBlock(size_t size, size_t upTo) {
  const size_t want = size ? size : 1;
  const size_t most = std::max(want, upTo);
  g_blockBytesAsked.fetch_add(want, std::memory_order_relaxed);
  if (most >= kKeptBlockMin && Engine().profile.keepLargeBlocks) {
    std::pair<uint8_t*, size_t> found{nullptr, 0};
    {
      KeptBlocks& kept = Kept();
      std::lock_guard<std::mutex> hold(kept.lock);
      // The smallest kept block it fits, if that wastes at most half of it (of the most it may grow to).
      auto best = kept.blocks.end();
      for (auto it = kept.blocks.begin(); it != kept.blocks.end(); ++it)
        if (it->capacity >= want && it->capacity / 2 <= most &&
            (best == kept.blocks.end() || it->capacity < best->capacity))
          best = it;
      if (best != kept.blocks.end()) {
        found = {best->bytes, best->capacity};
        kept.bytes -= best->capacity;
        if (!best->marked) kept.unmarkedBytes -= best->capacity;
        kept.blocks.erase(best);
      }
    }
    if (found.first) {
      // What the new owner will not use goes back to the system now (whole huge pages past its size where
      // the block has them, else whole pages), so that a block taken again holds no more memory than a
      // new one would.
      const size_t unit = found.second >= kHugePage ? kHugePage : PageSize();
      const size_t keep = (std::min(most, found.second) + unit - 1) / unit * unit, length = WholePages(found.second);
      if (keep < length) (void)::madvise(found.first + keep, length - keep, MADV_DONTNEED);
      MarkUsable(found.first, want, found.second);
      return LargeBlock(found.first, LargeBlockRelease{found.second});
    }
  }
  auto* bytes = NewBlock(want);
  if (want >= kKeptBlockMin) {
    g_blockBytesMade.fetch_add(want, std::memory_order_relaxed);
    MarkUsable(bytes, want, want);
  }
  AskForHugePages(bytes, want);
  return LargeBlock(bytes, LargeBlockRelease{want});
}

std::shared_ptr<uint8_t[]> GrowLargeBlock(std::shared_ptr<uint8_t[]>&& block, size_t used, size_t size) {
  LargeBlockRelease* release = block ? std::get_deleter<LargeBlockRelease>(block) : nullptr;
  if (release && !release->moved && release->capacity >= size) {
#ifdef CORVALIN_ASAN
    if (release->capacity >= kKeptBlockMin) ASAN_UNPOISON_MEMORY_REGION(block.get(), size);
#endif
    return std::move(block);
  }
  if (release && !release->moved && release->capacity >= kKeptBlockMin && size >= kKeptBlockMin &&
      block.use_count() == 1) {
    // A mapping of its own that no one else holds: its pages move to the larger one (in place where the
    // addresses after it are free), never copied. The whole mapping first takes the huge page advice, so that it is one mapping
    // the system can move at once.
    uint8_t* const from = block.get();
    const size_t length = WholePages(release->capacity);
    const size_t grown = size >= kHugePage ? WholeHugePages(size) : WholePages(size);
    if (grown >= kHugePage) (void)::madvise(from, length, MADV_HUGEPAGE);
    MarkUsable(from, length, length);  // its pages leave these addresses
    void* moved = ::mremap(from, length, grown, 0);
    if (moved == MAP_FAILED) {
      // Elsewhere: onto a place of its size reserved on a huge page's boundary.
      if (uint8_t* place = MapBlock(grown)) {
        moved = ::mremap(from, length, grown, MREMAP_MAYMOVE | MREMAP_FIXED, place);
        if (moved == MAP_FAILED) ::munmap(place, grown);
      }
    }
    if (moved != MAP_FAILED) {
      g_blockBytesAsked.fetch_add(grown, std::memory_order_relaxed);
      g_blockBytesMade.fetch_add(grown - length, std::memory_order_relaxed);
      release->moved = true;  // the old address holds nothing any more: its owners free nothing
      auto* bytes = static_cast<uint8_t*>(moved);
      MarkUsable(bytes, size, grown);
      AskForHugePages(bytes, grown);
      block.reset();  // frees nothing: its pages are the larger block's
      return std::shared_ptr<uint8_t[]>(LargeBlock(bytes, LargeBlockRelease{grown}));
    }
  }
  // Else new memory, the bytes in use copied; the old block stays whole with its other owners.
  LargeBlock larger = TakeLargeBlock(size);
  if (used) std::memcpy(larger.get(), block.get(), used);
  block.reset();
  return std::shared_ptr<uint8_t[]>(std::move(larger));
}

void ReleaseKeptBlocks() {
  std::vector<KeptBlock> blocks;
  {
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.lock);
    blocks = kept.blocks;
    kept.blocks.clear();  // keeps its room, so that a block given back later allocates nothing
    kept.bytes = 0;
    kept.unmarkedBytes = 0;
  }
  for (const KeptBlock& block : blocks) DeleteBlock(block.bytes, block.capacity);
}

LargeBlockTotals LargeBlocksSoFar() {
  LargeBlockTotals totals;
  totals.asked = g_blockBytesAsked.load(std::memory_order_relaxed);
  totals.made = g_blockBytesMade.load(std::memory_order_relaxed);
  return totals;
}

std::vector<size_t> KeptBlockSizes() {
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> hold(kept.lock);
  std::vector<size_t> sizes;
  for (const KeptBlock& block : kept.blocks) sizes.push_back(block.capacity);
  return sizes;
}

int ReadWholeFile(FileSystem& files, const std::string& path, FileBlock* block, uint64_t limit) {
  block->data.reset();
  block->size = 0;
  block->sizeWhenOpened = 0;
  block->hasFacts = false;
  std::unique_ptr<ReadableFile> file;
  if (const int error = files.OpenForReading(path, &file)) return error;
  return ReadWholeFile(*file, block, limit);
}

int ReadWholeFile(ReadableFile& openFile, FileBlock* block, uint64_t limit) {
  ReadableFile* file = &openFile;
  block->data.reset();
  block->size = 0;
  block->sizeWhenOpened = 0;
  block->hasFacts = false;
  const uint64_t size = file->Size();
  if (size > limit || size > SIZE_MAX - 1) return EFBIG;
  LargeBlock data;
  if (!GuardMemory(false, [&] {
        data = TakeLargeBlock(static_cast<size_t>(size));
        return true;
      }))
    return ENOMEM;
  size_t total = 0;
  while (total < size) {
    size_t got = 0;
    if (const int error = file->Read(total, data.get() + total, static_cast<size_t>(size) - total, &got))
      return error;
    if (got == 0) break;  // the file is shorter than it was
    total += got;
  }
  block->data = std::move(data);
  block->size = total;
  block->sizeWhenOpened = size;
  block->hasFacts = file->Facts(&block->facts) == 0;
  return 0;
}

std::string FileNameOfPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace corvalin
