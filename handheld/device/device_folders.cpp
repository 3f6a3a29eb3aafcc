// Device paths mapped into the device root folder.
#include "device_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "file_checks.h"
#include "file_replace.h"
#include "file_utils.h"
#include "text_utils.h"

namespace fs = std::filesystem;

namespace corvalin::handheld {

namespace {

// Maps device paths, written with backslashes or slashes, onto a host folder tree under one root,
// and maps host paths back. HostPath splits a path into parts, drops a leading "Storage" part, and
// walks the existing entries, matching each part exactly or else without case; once a part is
// missing, the remaining parts are appended as given. EnsureRoot should succeed first so that the
// root and its standard folders exist; the documents and card folders then make sure of a
// "Corvalin" folder inside. Free functions read file times and lengths, copy through a temporary
// name and word write refusals.
std::vector<std::string> SplitDevicePath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Folds case byte by byte with std::tolower, so only single-byte letters compare equal across
// case; a length mismatch returns false before any scan.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    const unsigned char x = static_cast<unsigned char>(a[k]);
    const unsigned char y = static_cast<unsigned char>(b[k]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// The name of `name` as listed in `folder` (any kind of entry): exact first, else the first in sorted
// order equal without case; empty when there is none.
std::string ListedEntry(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (fs::exists(folder / name, ec)) return name;
  std::vector<std::string> names;
  // A listing error ends the loop quietly, leaving whatever names were read; sorting makes the
  // pick stable, and in byte order "CORVALIN" comes before "corvalin".
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& n : names)
    if (EqualNoCase(n, name)) return n;
  return "";
}

// Makes sure of "<folder>\Corvalin", turning an older "Corvalin3" into it.
std::string ProductFolder(const fs::path& documents) {
  std::error_code ec;
  // An empty result means no product folder; callers treat it as absent.
  if (!fs::is_directory(documents, ec)) return "";
  const std::string listed = ListedEntry(documents, "Corvalin");
  if (!listed.empty() && fs::is_directory(documents / listed, ec)) return (documents / listed).string();
  const std::string old = ListedEntry(documents, "Corvalin3");
  if (!old.empty() && fs::is_directory(documents / old, ec)) {
    // A failed rename falls through to creating a fresh "Corvalin", leaving the old folder where
    // it was.
    fs::rename(documents / old, documents / "Corvalin", ec);
    if (!ec) return (documents / "Corvalin").string();
  }
  // Cleared so that the outcome is judged by is_directory alone, which also accepts a folder that
  // already existed.
  ec.clear();
  fs::create_directory(documents / "Corvalin", ec);
  if (fs::is_directory(documents / "Corvalin", ec)) return (documents / "Corvalin").string();
  return "";
}

}  // namespace

std::string DefaultDeviceRoot() {
  // Order: CORVALIN_DEVICE_ROOT, then XDG_DATA_HOME/corvalin/device, then
  // HOME/.local/share/corvalin/device, with the working folder standing in for an unset or empty
  // HOME.
  const char* root = std::getenv("CORVALIN_DEVICE_ROOT");
  if (root && *root) return root;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return (fs::path(data) / "corvalin" / "device").string();
  const char* home = std::getenv("HOME");
  return (fs::path(home && *home ? home : ".") / ".local" / "share" / "corvalin" / "device").string();
}

DeviceFolders::DeviceFolders(std::string root) : root_(std::move(root)) {}

bool DeviceFolders::EnsureRoot(std::string* error) {
  std::error_code ec;
  fs::create_directories(root_, ec);
  // Errors from create_directories are ignored; only whether the root is now a directory decides
  // the result.
  if (!fs::is_directory(root_, ec)) {
    if (error) *error = "The device folder " + root_ + " cannot be made";
    return false;
  }
  // Failures making these folders are not reported; the return value speaks only for the root.
  for (const char* folder : {"\\My Documents", "\\Windows", "\\Program Files"}) {
    fs::create_directories(HostPath(folder), ec);
  }
  return true;
}

std::string DeviceFolders::HostPath(const std::string& devicePath) const {
  std::vector<std::string> parts = SplitDevicePath(devicePath);
  // "\Storage\..." is the main store itself, except for the card.
  if (parts.size() >= 2 && EqualNoCase(parts[0], "Storage")) parts.erase(parts.begin());
  fs::path host(root_);
  // Stays true while every part so far was found, e.g. "\My Documents\corvalin\New.pdb" with
  // "Corvalin" present gives root/My Documents/Corvalin/New.pdb.
  bool exists = true;
  for (const std::string& part : parts) {
    if (part == "." ) continue;
    // A ".." part never climbs; it yields a path inside the root that names no listed entry.
    if (part == "..") return (fs::path(root_) / "invalid:..").string();
    if (exists) {
      const std::string listed = ListedEntry(host, part);
      if (!listed.empty()) {
        host /= listed;
        continue;
      }
      exists = false;
    }
    host /= part;
  }
  return host.string();
}

std::string DeviceFolders::DevicePath(const std::string& hostPath) const {
  // Both paths are normalized so that "." parts and trailing separators do not upset the relative
  // path.
  const fs::path host = fs::path(hostPath).lexically_normal();
  const fs::path root = fs::path(root_).lexically_normal();
  const fs::path inside = host.lexically_relative(root);
  // A host path outside the root, or on another root, comes back unchanged.
  if (inside.empty() || *inside.begin() == "..") return hostPath;
  std::string device;
  for (const fs::path& part : inside) {
    if (part.empty() || part == ".") continue;
    device += "\\" + part.string();
  }
  // The root itself gives the relative path ".", which is skipped, so the result is "\".
  return device.empty() ? "\\" : device;
}

bool DeviceFolders::HasStorageCard() const {
  std::error_code ec;
  return fs::is_directory(HostPath("\\Storage Card"), ec);
}

std::string DeviceFolders::DocumentsFolder() const { return ProductFolder(MyDocuments()); }

std::string DeviceFolders::StorageCardFolder() const {
  if (!HasStorageCard()) return "";
  std::error_code ec;
  const std::string documents = HostPath("\\Storage Card\\My Documents");
  // The card's My Documents is made first because ProductFolder returns empty for a folder that
  // does not exist.
  fs::create_directories(documents, ec);
  return ProductFolder(documents);
}

std::string DeviceFolders::MyDocuments() const { return HostPath("\\My Documents"); }

std::string DeviceFolders::SampleFolder() const {
  return HostPath("\\Storage\\Program Files\\Corvalin4\\SampleDBs");
}

std::vector<std::string> DeviceFolders::FilesWithExtension(const std::string& folder, const std::string& extension) {
  std::vector<std::string> out;
  for (const std::string& name : RegularFilesOfFolder(folder)) {
    const std::string ext = fs::path(name).extension().string();
    // The extension includes its dot and matches without case, so ".pdb" finds "X.PDB".
    if (EqualNoCase(ext, extension)) out.push_back((fs::path(folder) / name).string());
  }
  return out;
}

std::string DeviceFolders::UntitledDatabaseName() const {
  const std::string folder = HostPath("\\My Documents\\Corvalin");
  // The first free number wins: with Untitled1.PDB and Untitled2.PDB present, the result is
  // Untitled3.PDB. The loop has no bound.
  for (int n = 1;; ++n) {
    const std::string path = (fs::path(folder) / ("Untitled" + std::to_string(n) + ".PDB")).string();
    std::error_code ec;
    if (!fs::exists(path, ec) && FileNameInFolder(folder, fs::path(path).filename().string()).empty())
      return path;
  }
}

bool FileTimeOfPath(const std::string& path, bool creation, DeviceFileTime* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // st_ctim is the status-change time; it serves as the creation time only when no birth time is
  // available.
  const struct timespec ts = creation ? st.st_ctim : st.st_mtim;
#ifdef STATX_BTIME
  if (creation) {
    struct statx sx {};
    // A birth time is used only when the kernel marks it as present in stx_mask.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
      struct timespec birth{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
      struct tm t {};
      // UTC fields with a full year and 1-based month; milliseconds truncate, e.g. 123456789 ns
      // gives 123.
      gmtime_r(&birth.tv_sec, &t);
      *out = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
              static_cast<int>(birth.tv_nsec / 1000000)};
      return true;
    }
  }
#endif
  struct tm t {};
  gmtime_r(&ts.tv_sec, &t);
  *out = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
          static_cast<int>(ts.tv_nsec / 1000000)};
  return true;
}

int64_t FileLength(const std::string& path) {
  std::error_code ec;
  // -1 covers a missing path, a non-regular file and a failed size read.
  if (!fs::is_regular_file(path, ec)) return -1;
  const auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

bool CopyDeviceFile(const std::string& from, const std::string& to, bool failIfExists, int* error) {
  const auto fail = [error](int code) {
    // A zero code becomes EIO, so a failure never reports 0.
    if (error) *error = code ? code : EIO;
    return false;
  };
  std::error_code ec;
  // ENOENT when the source is missing, EINVAL when it exists but is not a regular file.
  if (!fs::is_regular_file(from, ec)) return fail(ec ? ec.value() : (fs::exists(from, ec) ? EINVAL : ENOENT));
  if (failIfExists && fs::exists(to, ec)) return fail(EEXIST);
  // The copy is written under a temporary name first, so the target's name never holds a
  // half-written copy.
  const std::string temporary = TemporaryName(to);
  SavingMark mark(temporary);
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    const int code = ec.value();
    fs::remove(temporary, ec);
    return fail(code);
  }
  if (failIfExists) {
    // A hard link never replaces a file that appeared meanwhile.
    const bool linked = ::link(temporary.c_str(), to.c_str()) == 0;
    // errno is read straight after link, before remove can change it.
    const int code = errno;
    fs::remove(temporary, ec);
    return linked || fail(code);
  }
  // rename replaces an existing target in one step.
  fs::rename(temporary, to, ec);
  if (ec) {
    const int code = ec.value();
    fs::remove(temporary, ec);
    return fail(code);
  }
  return true;
}

std::string FileWriteRefusalText(const std::string& what, const std::string& file, const std::string& done, int error) {
  // An error of 0 is worded as EIO.
  return FileRefusalText(what, file, done + " (" + std::strerror(error ? error : EIO) + ")");
}

}  // namespace corvalin::handheld
