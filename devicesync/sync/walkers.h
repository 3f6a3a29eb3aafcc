// The two sides of one synchronisation run. DesktopWalker checks that a valid device answers and starts
// the sync session for the partner; DeviceWalker keeps the run's connection, chooses the device's
// database folder, lists every database of that folder and of each storage card with its device time and
// size, prepares the storage cards (identity file, desktop folder, first installation) and installs the
// files waiting in the partner's "Install" folder.
//
// Device paths are Windows-1252 with "\"; desktop paths are UTF-8, joined with "/" inside the
// per-partner folder. A storage card's id comes from a file on the device and becomes part of a desktop
// folder name, so an id that could name anything but one plain folder is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device_connection.h"
#include "device_pairing.h"
#include "file_checks.h"
#include "file_replace.h"
#include "file_system.h"
#include "registry_store.h"
#include "remote_copy.h"
#include "sync_session_link.h"

namespace corvalin {

// Device and desktop names of the walkers.
inline constexpr const char* kDeviceDatabaseFolderName = "Corvalin";
inline constexpr const char* kCardDatabaseFolder = "\\My Documents\\Corvalin";
inline constexpr const char* kCardIdFileName = "corvalin_id.txt";
inline constexpr const char* kStorageCardFolderPrefix = "StorageCard_";
inline constexpr const char* kMemCardInstallFolder = "MemCardInstall";
inline constexpr const char* kInstallFolderName = "Install";
// An identity file longer than this is not an identity file.
inline constexpr size_t kCardIdFileLimit = 64;

// The partner's display name (Windows-1252, as the partner key holds it) of the connected device; false
// when there is none. *notProperlyIdentified is set when the partner was found only through
// "Last Device".
bool GetPartnerName(DeviceConnection& device, const RegistryStore& store, std::string* name,
                    bool* notProperlyIdentified);


// The databases found on the device: for each, the listed path (relative to the root for the device
// database folder, the full device path on a storage card), the card id (none for main memory), the
// device file's time (Unix seconds) and its size.
struct DevicePDBEntry {
  std::string path;
  bool onCard = false;
  std::string cardId;  // Windows-1252, as the identity file holds it
  int64_t modTime = 0;
  uint64_t fileTime = 0;  // the same as the device gave it (a Windows file time, 100 ns units)
  int64_t size = 0;
};

class PDBList {
 public:
  virtual ~PDBList() = default;
  void SetRoot(const std::string& root) { root_ = root; }
  const std::string& Root() const { return root_; }
  // root + "\" + path.
  std::string FullPath(const std::string& path) const { return root_ + "\\" + path; }

 protected:
  std::string root_;
};

class DevicePDBList : public PDBList {
 public:
  // Lists a device file with its time and size: those the folder search gave with `found` (no opening
  // of the file), else read from the device. An empty path, or a file whose time or size cannot be read,
  // is not listed (false), so that no database is synchronised with a made-up time.
  bool Add(DeviceConnection& device, const std::string& path, const std::string* cardId,
           const DeviceFindEntry* found = nullptr);
  int Count() const { return static_cast<int>(entries_.size()); }
  // Entry i; null when out of range.
  const DevicePDBEntry* Get(int i) const;
  int64_t ModTime(int i) const { return Get(i) ? Get(i)->modTime : 0; }
  int64_t FileSize(int i) const { return Get(i) ? Get(i)->size : 0; }
  // The device path of entry i: the listed path on a card, else FullPath of it; "" when out of range.
  std::string DevicePath(int i) const;
  void Clear() { entries_.clear(); }

 private:
  std::vector<DevicePDBEntry> entries_;
};

// Why a device file of this name (the name alone, Windows-1252) and size cannot be a database to list:
// "" when it can. A name holding "\", "/" or a control character, or "." or "..", names no one file of
// the folder; a file larger than kLargestDatabaseFile (file_checks.h) cannot be a database.
std::string DeviceFileRefusal(const std::string& name, uint64_t size);

// Waits the given number of milliseconds; tests replace it so that nothing waits.
using SyncSleeper = std::function<void(int milliseconds)>;

class DesktopWalker {
 public:
  // `session` may be null (the start check of the program only).
  DesktopWalker(DeviceConnection& device, SyncSessionLink* session);

  // 1 when a valid device answers and, with a user, the session started; 0 otherwise.
  int Init(const std::string* user);
  bool SessionStarted() const { return sessionStarted_; }
  SyncSessionLink* Session() const { return session_; }
  int32_t DeviceId() const { return deviceId_; }
  // The session's Done with the summary when it was started; else false.
  bool Done(bool summary);

  void SetPDBRoot(const std::string& path) { root_ = path; }
  const std::string& GetPDBRoot() const { return root_; }

  void SetSleeper(SyncSleeper sleeper) { sleep_ = std::move(sleeper); }
  // A line of the walkers' trace: to the session's debug log.
  void Trace(const std::string& text) const;
  DeviceConnection& Device() { return device_; }

 private:
  DeviceConnection& device_;
  SyncSessionLink* session_;
  SyncSleeper sleep_;
  std::string root_;
  int32_t deviceId_ = kInvalidDeviceId;
  bool sessionStarted_ = false;
};

class DeviceWalker {
 public:
  // Desktop files go through `files`.
  explicit DeviceWalker(DeviceConnection& device, FileSystem& files = EngineFiles());

  // 0 when the connection is up, 3 on any failure; remembers the user text (UTF-8).
  int Init(const std::string& user);
  // Ends the run's connection.
  void Disconnect() { device_.Disconnect(); }
  // Fixes the device database folder and the list root: the personal folder + "\Corvalin", else
  // "\IPSM\My Documents\Corvalin" or "\Storage\My Documents\Corvalin" when exactly a folder, else
  // `fallback`.
  void FindDatabaseFolders(const std::string& fallback);
  // Lists the device database folder's databases, then prepares and lists each storage card.
  void PrepareStorageCards(DesktopWalker& desktop);
  // Lists the databases below the folder (which ends in "\").
  void FindFirstPDB(const std::string& folder);
  void TraverseDeviceDirectory(const std::string& folder);
  // Lists one file the search of the folder found.
  void AddtoPDBList(const std::string& folder, const DeviceFindEntry& found);
  // Desktop folder of the k-th card prepared in this run; "" when there is none.
  std::string CardDesktopFolder(int k) const;
  // Passes every entry's path and time to the trace.
  void DumpPDBList(const DesktopWalker& desktop) const;

  DeviceConnection& Device() { return device_; }
  FileSystem& Files() { return files_; }
  // The device folders' temporary files as listed once in this run, for the run's copiers.
  DeviceTemporaryListings& TemporaryListings() { return temporaryListings_; }
  // The desktop folders' names without regard to letter case, each folder listed once in this run.
  FolderNamesIgnoringCase& DesktopNames() { return desktopNames_; }
  const std::string& DatabaseFolder() const { return databaseFolder_; }
  DevicePDBList& List() { return list_; }
  const DevicePDBList& List() const { return list_; }
  // The device folder of the first card's databases; "" when there is no card.
  const std::string& FirstCardFolder() const { return firstCardFolder_; }
  // The desktop folders of the cards prepared in this run, in card order.
  const std::vector<std::string>& CardDesktopFolders() const { return cardDesktopFolders_; }
  // True when a device folder search failed while listing, so the list may lack databases.
  bool ListingFailed() const { return listingFailed_; }
  // The device files the listing passed over, each with the reason (UTF-8 lines for the run log).
  const std::vector<std::string>& PassedOver() const { return passedOver_; }
  const std::string& User() const { return user_; }

 private:
  // Reads or writes the card's identity file; false when it cannot be used.
  void NoteUnlistedNames(const std::string& folder);
  bool CardIdentity(const std::string& idFile, std::string* id, const DesktopWalker& desktop);
  void InstallToFirstCard(const std::string& memCardFolder, const std::string& cardFolder, DesktopWalker& desktop);

  DeviceConnection& device_;
  FileSystem& files_;
  DeviceTemporaryListings temporaryListings_;
  FolderNamesIgnoringCase desktopNames_;
  std::string user_;
  std::string databaseFolder_;
  DevicePDBList list_;
  std::vector<std::string> cardFolders_;
  std::string firstCardFolder_;
  std::vector<std::string> cardDesktopFolders_;
  std::vector<std::string> passedOver_;
  bool listingFailed_ = false;
};

// Sends every file of the partner folder's "Install" to the device database folder and deletes it after a
// successful copy; the number installed.
int InstallFromInstallFolder(DesktopWalker& desktop, DeviceWalker& device);

// Makes one desktop folder (an existing one is fine); false when it is not a folder afterwards.
bool MakeDesktopFolder(const std::string& path);

}  // namespace corvalin
