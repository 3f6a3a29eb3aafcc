// The list of merged pairs ("Tidewell.dat") and the merge snapshots (tidewell_list.h).
#include "tidewell_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "engine_context.h"
#include "file_replace.h"
#include "install_folder.h"
#include "text_case.h"

namespace corvalin::exchange {

namespace {

// The name of the list file in the Tidewell folder. The lock file is this name plus ".lock".
constexpr const char* kListName = "Tidewell.dat";
constexpr const char* kFirstWord = "tidewell_1";
// Passed to HoldFileForChange as the wait for a lock held by another run.
constexpr int kLockWaitMs = 30000;

// The quoted texts of a line: each is what stands between a double quote and the next one.
std::vector<std::string> QuotedTexts(const std::string& line) {
  // Pairs quotes from left to right and ignores what stands between the pairs. For `"a", "b"` the
  // result is {"a", "b"}; `""` gives one empty text; an unpaired last quote is dropped.
  std::vector<std::string> texts;
  size_t p = 0;
  for (;;) {
    const size_t open = line.find('"', p);
    if (open == std::string::npos) break;
    const size_t close = line.find('"', open + 1);
    if (close == std::string::npos) break;
    texts.push_back(line.substr(open + 1, close - open - 1));
    p = close + 1;
  }
  return texts;
}

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace

bool ReadInstallDir(std::string* folder, RegistryStore& store, std::string* error) {
  *folder = InstallFolder(store, error);
  // True exactly when InstallFolder gave a non-empty folder. InstallFolder fills *error.
  return !folder->empty();
}

// Uses the process-wide user registry, without any error text.
bool ReadInstallDir(std::string* folder) { return ReadInstallDir(folder, UserRegistry()); }

std::string TidewellFolder(RegistryStore& store, std::string* error) {
  std::string install;
  if (!ReadInstallDir(&install, store, error)) return {};
  // The folder is known to be non-empty here, so back() is valid. A separator is added only when
  // the folder lacks one.
  std::string folder = install + (install.back() == '/' ? "" : "/") + "Tidewell";
  // An existing folder is accepted, so each Load can call this again.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    if (error) *error = folder + ": " + ErrnoText(errno);
    return {};
  }
  return folder;
}

TidewellTableList::TidewellTableList() : TidewellTableList(UserRegistry(), EngineFiles()) {}

TidewellTableList::TidewellTableList(RegistryStore& store, FileSystem& files) : store_(store), files_(files) {}

TidewellTableList::~TidewellTableList() = default;

// Keeps the reason for LastError and returns false, so callers can write `return Fail(...)`.
bool TidewellTableList::Fail(const std::string& error) {
  error_ = error;
  return false;
}

bool TidewellTableList::Load() {
  // Cleared first, so a failed Load leaves no entries from an earlier one.
  entries_.clear();
  error_.clear();
  std::string why;
  folder_ = TidewellFolder(store_, &why);
  if (folder_.empty()) return Fail(std::string(kTidewellSettingsText) + "\n" + why);
  listPath_ = folder_ + "/" + kListName;

  // The lock file beside the list: made when missing, held until the list goes.
  if (!lock_) {
    // CreateNew leaves an existing lock file untouched. Its failure is ignored, and only the hold
    // that follows decides.
    const std::string lockPath = listPath_ + ".lock";
    std::unique_ptr<WritableFile> made;
    if (files_.OpenForWriting(lockPath, WriteMode::CreateNew, &made) == 0) made->Close();
    const int held = HoldFileForChange(files_, lockPath, kLockWaitMs, &lock_);
    if (held != 0) return Fail(std::string(kTidewellSettingsText) + "\n" + lockPath + ": " + ErrnoText(held));
  }

  // lock_ is set only once per list object, so a second Load on the same list does not try to take
  // the lock again.
  FileBlock block;
  const int read = ReadWholeFile(files_, listPath_, &block);
  // A missing list is written as an empty one with count 0, so the file exists from then on.
  if (read == ENOENT) {
    entries_.clear();
    if (!Save()) return false;
    return true;
  }
  if (read != 0) return Fail(std::string(kTidewellSettingsText) + "\n" + listPath_ + ": " + ErrnoText(read));

  // Splits the text at '\n' and drops a trailing '\r', so CRLF files read the same. A final
  // newline adds no empty line: "a\nb\n" gives {"a", "b"}.
  const std::string text(reinterpret_cast<const char*>(block.data.get()), block.size);
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < text.size()) {
    size_t end = text.find('\n', p);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string line = text.substr(p, end - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    p = last ? text.size() : end + 1;
  }
  const std::string malformed = std::string(kTidewellSettingsText) + "\n" + listPath_ + " is damaged";
  if (lines.empty()) return Fail(malformed);
  const std::vector<std::string> first = QuotedTexts(lines[0]);
  if (first.size() < 2 || !EqualsIgnoringCase(first[0], kFirstWord)) return Fail(malformed);
  char* numberEnd = nullptr;
  // strtoul stops at the first non-digit, so "12x" leaves numberEnd on 'x' and is refused. An
  // empty count is checked separately.
  const unsigned long count = std::strtoul(first[1].c_str(), &numberEnd, 10);
  if (first[1].empty() || *numberEnd != '\0') return Fail(malformed);
  std::vector<Entry> read_entries;
  for (size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> texts = QuotedTexts(lines[k]);
    // Fewer entry lines than the count are accepted, but more are not. A blank line has no quoted
    // texts and is refused.
    if (read_entries.size() >= count || texts.size() < 3) return Fail(malformed);
    // The file stores only the snapshot's file name, so the folder is put in front. Quoted texts
    // beyond the third are ignored.
    read_entries.push_back({texts[0], texts[1], folder_ + "/" + texts[2]});
  }
  // entries_ changes only after every line has passed.
  entries_ = std::move(read_entries);
  return true;
}

bool TidewellTableList::Save() {
  // Without a successful Load there is no list path to write to.
  if (listPath_.empty()) return Fail(kTidewellSettingsText);
  // The count comes from the entries written, so a list saved here passes Load's count check.
  std::string text = "\"" + std::string(kFirstWord) + "\", \"" + std::to_string(entries_.size()) + "\"\n";
  for (const Entry& e : entries_)
    text += "\"" + e.sourceKey + "\", \"" + e.databasePath + "\", \"" + FileNameOfPath(e.snapshotPath) + "\"\n";
  const int error = ReplaceFileWith(files_, listPath_, [&](WritableFile& file) {
    return file.Append(text.data(), text.size());
  });
  if (error != 0) return Fail(listPath_ + " could not be written: " + ErrnoText(error));
  return true;
}

std::optional<std::string> TidewellTableList::Find(const std::string& sourceKey,
                                                   const std::string& databasePath) const {
  // The key is compared with Windows-1252 case folding, and the database path byte for byte.
  for (const Entry& e : entries_)
    if (EqualsIgnoringCase(e.sourceKey, sourceKey) && e.databasePath == databasePath) return e.snapshotPath;
  return std::nullopt;
}

std::string MergePairProblem(const std::string& sourceKey, const std::string& databasePath) {
  // A quote or line break would break the one-line, quote-delimited format that QuotedTexts reads
  // back.
  if (sourceKey.find_first_of("\"\r\n") == std::string::npos &&
      databasePath.find_first_of("\"\r\n") == std::string::npos)
    return {};
  return "The data source, table or database path holds a double quote or a line break, which the list of "
         "merged tables cannot keep: " + sourceKey + ", " + databasePath;
}

std::optional<std::string> TidewellTableList::FindOrAdd(const std::string& sourceKey,
                                                        const std::string& databasePath) {
  if (auto found = Find(sourceKey, databasePath)) return found;
  if (std::string why = MergePairProblem(sourceKey, databasePath); !why.empty()) {
    error_ = std::move(why);
    return std::nullopt;
  }
  // folder_ stays empty until a Load has found or made the folder.
  if (folder_.empty()) {
    error_ = kTidewellSettingsText;
    return std::nullopt;
  }
  // "tdx" + four hexadecimal digits + ".tmp", made exclusively; a taken name is skipped.
  std::random_device random;
  // Starts at a random name and wraps within 0x10000. With start 0xFFFE, k = 3 gives
  // "tdx0001.tmp". The 11 characters and their terminator fit in name[16].
  const unsigned start = random() & 0xFFFFu;
  for (unsigned k = 0; k < 0x10000u; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "tdx%04X.tmp", (start + k) & 0xFFFFu);
    const std::string path = folder_ + "/" + name;
    std::unique_ptr<WritableFile> file;
    const int error = files_.OpenForWriting(path, WriteMode::CreateNew, &file);
    if (error == EEXIST) continue;
    if (error != 0) {
      error_ = path + " could not be made: " + ErrnoText(error);
      return std::nullopt;
    }
    // The new file stays empty. The entry exists only in memory until Save writes the list.
    file->Close();
    entries_.push_back({sourceKey, databasePath, path});
    return path;
  }
  // All 65536 names are taken.
  error_ = "No snapshot file name is free in " + folder_;
  return std::nullopt;
}

int CopyIntoSnapshot(FileSystem& files, ReadableFile& from, const std::string& snapshot) {
  // The saved file goes through one piece of memory at a time: no block of its whole size to fill.
  const uint64_t size = from.Size();
  // Files larger than UINT32_MAX bytes are refused with EFBIG.
  if (size > UINT32_MAX) return EFBIG;
  constexpr size_t kPiece = 1u << 20;
  std::unique_ptr<uint8_t[]> piece, kept;
  // Two 1 MiB buffers are used: one for the source and one for the old snapshot. A failed
  // allocation is reported as ENOMEM.
  try {
    piece.reset(new uint8_t[kPiece]);
    kept.reset(new uint8_t[kPiece]);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  // A snapshot that holds these very bytes stays: compared piece by piece up to the first difference (a
  // saved database differs from the last snapshot in its header already).
  std::unique_ptr<ReadableFile> last;
  // Only a snapshot of equal size is compared. A new empty snapshot and an empty source count as
  // the same, with nothing copied.
  if (files.OpenForReading(snapshot, &last) == 0 && last->Size() == size) {
    bool same = true;
    for (uint64_t at = 0; same && at < size; at += kPiece) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, size - at));
      if (const int error = ReadExactly(from, at, piece.get(), n)) return error;
      // A failed read of the old snapshot counts as a difference, not as an error, so the snapshot
      // is rewritten.
      same = ReadExactly(*last, at, kept.get(), n) == 0 && std::memcmp(piece.get(), kept.get(), n) == 0;
    }
    if (same) return 0;
  }
  // Closes the old snapshot before the file at its path is replaced.
  last.reset();
  // A saved file that ends early (EIO) is no whole copy: the snapshot is then left as it was.
  return ReplaceFileWith(files, snapshot, [&](WritableFile& file) {
    for (uint64_t at = 0; at < size; at += kPiece) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, size - at));
      // The first read or append error ends the callback, and ReplaceFileWith returns it.
      if (const int error = ReadExactly(from, at, piece.get(), n)) return error;
      if (const int error = file.Append(piece.get(), n)) return error;
    }
    return 0;
  });
}

bool SaveMergeSnapshot(ReadableFile& file, const std::string& databasePath, const std::string& sourceKey,
                       RegistryStore& store, FileSystem& files, std::string* error) {
  // A list of its own, so the lock is taken in Load and held until this call returns.
  TidewellTableList list(store, files);
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!list.Load()) return fail(list.LastError());
  // Whether the pair was listed before, taken ahead of FindOrAdd, so that a failed copy removes
  // only a file made by this call.
  const bool known = list.Find(sourceKey, databasePath).has_value();
  const std::optional<std::string> snapshot = list.FindOrAdd(sourceKey, databasePath);
  if (!snapshot) return fail(list.LastError());
  if (const int copied = CopyIntoSnapshot(files, file, *snapshot)) {
    if (!known) files.Remove(*snapshot);  // the new, empty name is in no list
    return fail("The snapshot of " + databasePath + " could not be made: " + ErrnoText(copied));
  }
  // The list is written only after the copy succeeded.
  if (!list.Save()) return fail(list.LastError());
  return true;
}

bool SaveMergeSnapshot(const std::string& databasePath, const std::string& sourceKey, RegistryStore& store,
                       FileSystem& files, std::string* error) {
  std::unique_ptr<ReadableFile> file;
  // A failure to open is reported in the same words as a failed copy.
  if (const int opened = files.OpenForReading(databasePath, &file)) {
    if (error) *error = "The snapshot of " + databasePath + " could not be made: " + ErrnoText(opened);
    return false;
  }
  return SaveMergeSnapshot(*file, databasePath, sourceKey, store, files, error);
}

}  // namespace corvalin::exchange
