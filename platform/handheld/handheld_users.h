// The directory of handheld users (AllUserData): Palm OS users of the Palm Desktop, Pocket PC and
// Smartphone partnerships, BlackBerry users and custom users, each with the desktop folders that hold
// its synchronised databases, its install folder and its own folder. It also answers the path-to-user
// questions of opening, saving and installing, the conduit tests and the two registry string helpers.
//
// Where the users come from (everything below HKEY_CURRENT_USER of the registry store, texts in
// Windows-1252):
//   Palm OS     "Software\U.S. Robotics" (else "Software\Palm Computing") "\Pilot Desktop\Core" value
//               "Path" names the Palm Desktop folder P. P/users.dat lists the users:
//                 byte 0        number of users (0-255)
//                 byte 13 on    one record per user: u16 little-endian id, 2 bytes skipped, u8 name
//                               length L, L name bytes, u8 folder length M, M folder bytes (the user's
//                               folder F below P), 1 byte not read
//                 between two records: the next record starts right after the first byte pair
//                               0x01 0x80 found from the second byte after the folder name on.
//               With the Palm conduit (key "...\Corvalin4\Conduit"): databases in P/F/Corvalin,
//               installs in P/F/Corvalin/Install; without it P/F/Backup and P/F/Install.
//   Pocket PC   keys "Software\Microsoft\Windows CE Services\Partners\<id>" with "DeviceType",
//   Smartphone  "DisplayName" and "\Services\Synchronization" ("Briefcase Path", "\Objects\File"
//               DWORD "Disabled"); with the conduits the folders are DesktopDatabaseDir/<name>.
//   BlackBerry  "Software\Brevik Software\Corvalin4\BlackBerry\Users\<any>" ("UserName", "UserPath").
//   custom      "Software\Brevik Software\Corvalin4\Users\CustomUser1", 2, ... ("UserName", "UserPath",
//               "UserType"), numbered without gaps.
// Paths are joined with "/". users.dat is untrusted: every count and length is checked against the
// file, a damaged file gives the users read before the damage, and a folder name that is not a plain
// name leaves that user's folders empty. Path comparisons ignore letter case.
//
// Texts held here are UTF-8 (converted from the Windows-1252 bytes of the registry and users.dat).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvalin {

class FileSystem;
class RegistryStore;

// HandheldKind.
enum HandheldKind : int32_t {
  kPalmOsUser = 0,
  kPocketPcUser = 1,
  kSmartphoneUser = 2,
  kCustomUser = 3,
  kBlackBerryUser = 4,
};

// One user of the directory.
struct AllHandheldUsers {
  int32_t UserId = 0;  // Palm OS users: the id from users.dat; 0 for the other kinds
  std::string UserName;
  std::string DatabaseFolder;
  std::string InstallFolder;
  std::string UserFolder;
  int32_t Kind = kPalmOsUser;
  std::string PlatformText;  // custom users: "UserType"
  int32_t FileSyncFlag = 0;
};

// What the directory reads and writes outside the program: the registry store, the documents folder
// and the file system. The program keeps the defaults (the process-wide store, the user's documents
// folder, the engine's file system); tests point them at a scratch folder.
struct HandheldSetup {
  std::string registryPath;     // empty: the process-wide registry store file
  std::string documentsFolder;  // empty: the user's documents folder
  FileSystem* files = nullptr;  // null: the engine's file system
  // The forms designer's build of the handheld services: no BlackBerry users; with the Palm conduit a
  // Palm user's install folder is P/F/Install, made by the install rather than by loading; the Pocket
  // PC conduit counts as installed when its settings key exists; installs keep the file's own name,
  // copy only into the install folder and always leave the HotSync request for Palm users; a user's
  // folder does not take in its sub-folders; the picker ("Select a Database...") searches no
  // sub-folders, has no categories, shows the users of the directory made at the program's first use
  // and writes its times in the fixed format; the install dialog keeps the directory it was made with.
  bool designerBuild = false;
};
// The process-wide setup (the defaults until SetHandheldSetup is called).
const HandheldSetup& CurrentHandheldSetup();
void SetHandheldSetup(const HandheldSetup& setup);
// The registry store of the current setup.
RegistryStore HandheldRegistry();

class AllUserData {
 public:
  static constexpr int kSlots = 256;
  // The count is one byte: users beyond 255 are not loaded.
  static constexpr int kMaxUsers = 255;

  // Loads every source at once (LoadUsers).
  AllUserData();
  ~AllUserData();
  AllUserData(const AllUserData&) = delete;
  AllUserData& operator=(const AllUserData&) = delete;

  // A directory holding the same users as this one (nothing is read).
  std::unique_ptr<AllUserData> Copy() const;

  void LoadUsers();
  void Reload();
  void FreeUsers();

  // Accessors by user index; an index below 0, at or above the count, or an empty slot gives the empty
  // text or 0.
  int GetNumUsers() const { return NumUsers; }
  std::string GetUserName(int i) const;
  std::string GetDatabaseFolder(int i) const;
  std::string GetBackupFolder(int i) const { return GetDatabaseFolder(i); }
  std::string GetInstallFolder(int i) const;
  std::string GetUserFolder(int i) const;
  int32_t GetUserKind(int i) const;
  std::string GetPlatformText(int i) const;
  int32_t GetUserId(int i) const;
  int32_t GetFileSyncFlag(int i) const;
  const AllHandheldUsers* User(int i) const;
  const std::string& GetPalmDesktopPath() const { return PalmDesktopPath; }

  // Whether the Palm conduit was installed when the users were loaded.
  bool PalmConduitAtLoad() const { return palmConduit_; }
  // The number of loads made in this process (for measurements).
  static long LoadCount();

  // The user's name followed by the suffix of its kind (" (Palm OS)", " (%s)" of a custom user's
  // platform text, ...), as every user list shows it.
  std::string GetUserListText(int i) const;

 private:
  struct CopyTag {};
  AllUserData(const AllUserData& other, CopyTag);
  void ReadPalmUsers();
  void ReadActiveSyncPartners();
  void LoadPartners();
  void ReadBlackBerryUsers();
  void ReadCustomUsers();
  // Puts a user into the next slot; false (and the user dropped) when the table is full.
  bool Append(std::unique_ptr<AllHandheldUsers> user);

  uint8_t NumUsers = 0;
  std::array<std::unique_ptr<AllHandheldUsers>, kSlots> Users;
  std::string PalmDesktopPath;
  bool palmConduit_ = false;
};

// A directory as the sources stand now, for the folder lookups: the last one loaded is handed out again
// while the registry store's file, the Palm Desktop folder and its user file are unchanged (same size,
// time and file), so the lookups of one save load the users once. Safe across threads.
std::shared_ptr<const AllUserData> CurrentUserData();

// The directory made at first use and kept for the whole run (it does not see users added later).
AllUserData& SharedUserData();
// Drops the shared directory; the next SharedUserData() loads a new one (after a change of setup).
void ResetSharedUserData();

// The users of one Palm Desktop user file image (the layout above), with the conduit flag deciding the
// folders and P the Palm Desktop folder. Stops at the first damaged record, and after `limit` users.
std::vector<AllHandheldUsers> ParsePalmUsersFile(const uint8_t* bytes, size_t size, const std::string& palmPath,
                                                 bool palmConduit, size_t limit = AllUserData::kMaxUsers);

// Conduit tests: 1 or 0. The designer's build takes the Pocket PC conduit for installed when its key
// "Software\Brevik Software\Corvalin4\ActiveSync" exists; the desktop when its path is registered.
int IsPalmConduitInstalled();
int IsPocketPCConduitInstalled();
int IsSmartphoneConduitInstalled();

// String values below HKEY_CURRENT_USER (a key beginning with "\" counts from its root).
// Read: opens the key, creating it when missing, and copies the value (the empty text when missing) into
// out, at most capacity - 1 characters and a terminator; 0 when the key was opened, 1 when it could not
// be (out unchanged).
int ReadUserRegistryString(const char* key, const char* name, char* out, size_t capacity);
int ReadUserRegistryString(const std::string& key, const std::string& name, std::string& out);
// Write: 0 when written, 1 when the key could not be opened or the value not stored.
int WriteUserRegistryString(const std::string& key, const std::string& name, const std::string& text);

// Removes every "\" and "/" at the end of the text.
void StripTrailingBackslashes(std::string& text);

// ---- Folder lookups (each sees the users as they are now, through CurrentUserData) ----
// The name of the first user whose database folder the path contains; empty when none.
std::string FindUserOfPath(const std::string& path);
// The index of the first user whose folder the path contains: kind 0 install folder, 1 database
// folder, 2 database folder then install folder of each user; -1 when none.
int FindUserIndexOfFolder(const std::string& path, int folderKind);
// The same in a given directory (an index into it).
int FindUserIndexOfFolder(const AllUserData& users, const std::string& path, int folderKind);
// 1 when the path lies in a folder that a conduit synchronises directly and, with mustExist, the file
// exists. A Palm OS user's folder counts only with the Palm conduit and only as the path's own folder;
// another user's wherever the path contains it; on the desktop also a direct sub-folder of either.
int IsPathInUserFolder(const std::string& path, int mustExist);
int IsFileInUserFolder(const std::string& path);
// 1 when directory is folder + "/" + one of the folder's entries that IsScannedSubfolder accepts.
int IsDirectSubfolder(const std::string& folder, const std::string& directory);
// 0 for ".", "..", "Archive", "Backup" and "Install"; 1 otherwise.
int IsScannedSubfolder(const std::string& name);
// For a user index of SharedUserData: whether the conduit of its kind is installed.
int IsUserConduitInstalled(int userIndex);
// 1 and path replaced by the file of the same name in the database folder of the user whose install
// folder holds the path, when that file exists; else 0 with path unchanged.
int FindDatabaseFolderCopy(std::string& path);
// 1 when the Pocket PC conduit is installed, the path lies in the install folder of a Pocket PC or
// Smartphone user and the file exists.
int IsFileInDeviceInstallFolder(const std::string& path);
// The own folder of the user whose directly synchronised folder holds the database (where its forms
// data file may lie); false when none.
bool UserFolderOfDatabase(const std::string& databasePath, std::string& userFolder);

// ---- Small path helpers shared by the handheld dialogs ----
// Whether `path` contains `folder` (letters compared without case); an empty folder matches nothing.
bool PathContainsFolder(const std::string& path, const std::string& folder);
bool PathsEqualNoCase(const std::string& a, const std::string& b);
std::string JoinPath(const std::string& folder, const std::string& name);
// The file name part of a path ("/" or "\" separate).
std::string FileNamePart(const std::string& path);
// The folder part of a path without its trailing separator.
std::string FolderPart(const std::string& path);
// Creates one folder level; failure is ignored.
void CreateFolderLevel(const std::string& folder);

}  // namespace corvalin
