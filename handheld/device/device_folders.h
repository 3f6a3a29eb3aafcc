// The handheld's device on a Linux desktop: one device root folder stands for the device's file store,
// and device paths ("\My Documents\Corvalin\Books.pdb", "\Storage Card\...") are mapped into it.
//
// "\My Documents" and "\Storage\My Documents" are one folder, "\Program Files" and "\Storage\Program
// Files" another; "\Storage Card" exists while its folder does. Every path component is matched
// without regard to letter case (an exact name first), and listings come sorted by name, so the program
// behaves alike on every file system. The desktop's handheld user folders are not involved: this root
// is the device itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvalin::handheld {

// The device root: $CORVALIN_DEVICE_ROOT, else $XDG_DATA_HOME/corvalin/device, else
// ~/.local/share/corvalin/device.
std::string DefaultDeviceRoot();

// A file's times as the device's file system keeps them, to the millisecond (no time-zone conversion).
struct DeviceFileTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

class DeviceFolders {
 public:
  explicit DeviceFolders(std::string root);

  const std::string& Root() const { return root_; }
  // Creates the root and its standard folders ("My Documents", "Windows", "Program Files"); false with
  // the reason in *error when the root cannot be made.
  bool EnsureRoot(std::string* error);

  // The host path of a device path. Components that exist are taken in the letter case they have on
  // disk; the first one that does not exist and those after it are kept as given. A path that would
  // leave the root ("..") maps to the root's "invalid" name, which never exists.
  std::string HostPath(const std::string& devicePath) const;
  // The device path of a host path inside the root ("\My Documents\Corvalin\Books.pdb", as messages show
  // it); a path outside the root comes back as it is.
  std::string DevicePath(const std::string& hostPath) const;

  // True while the storage card's folder ("Storage Card" in the root) exists.
  bool HasStorageCard() const;

  // The product folders: "\My Documents\Corvalin" and "\Storage Card\My Documents\Corvalin". An older
  // "Corvalin3" folder is renamed to "Corvalin" when there is none yet; the folder exists afterwards.
  // Empty when unavailable (no card, or the folder cannot be made).
  std::string DocumentsFolder() const;
  std::string StorageCardFolder() const;
  // The device's own documents folder ("\My Documents"), where received files land.
  std::string MyDocuments() const;
  // The folder of the sample databases the installer left: "\Storage\Program Files\Corvalin4\SampleDBs".
  std::string SampleFolder() const;

  // The regular files of a folder whose extension equals `extension` without regard to case (".pdb"),
  // sorted by name; full paths.
  static std::vector<std::string> FilesWithExtension(const std::string& folder, const std::string& extension);
  // "<My Documents>\Corvalin\Untitled<n>.PDB" with the first n from 1 whose file does not exist.
  std::string UntitledDatabaseName() const;

 private:
  std::string root_;
};

// The creation time (creation = true; the file's status-change time stands in for it on file systems
// that keep no birth time) or last-write time of a file; false when the file does not exist.
bool FileTimeOfPath(const std::string& path, bool creation, DeviceFileTime* out);
// The file's length in bytes, -1 when it does not exist.
int64_t FileLength(const std::string& path);
// Copies a file; with failIfExists an existing target is left alone and the copy fails. The target is
// written beside and renamed into place, so a failed copy leaves no half file. A failed copy gives the
// system's errno value in *error (EEXIST for a target that is there with failIfExists).
bool CopyDeviceFile(const std::string& from, const std::string& to, bool failIfExists, int* error = nullptr);

// The sentence for a file that could not be written, copied or moved: "<what> <file> <done> (<the
// system's words for `error`>)." (FileRefusalText), e.g. "The file \My Documents\a.txt could not be
// written (Permission denied)."
std::string FileWriteRefusalText(const std::string& what, const std::string& file, const std::string& done, int error);

}  // namespace corvalin::handheld
