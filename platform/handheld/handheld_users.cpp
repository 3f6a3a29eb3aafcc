/*
 * Builds the directory of handheld users from a registry store and the Palm Desktop's user file,
 * and answers which user a path belongs to. LoadUsers fills AllUserData's fixed slots in one order
 * (Palm OS, Pocket PC, Smartphone, BlackBerry outside the designer build, then numbered custom
 * users), with database, install and user folders where found; Append drops users past kMaxUsers.
 * The process-wide HandheldSetup picks the registry file, file system, documents folder and
 * designer behaviour for the loaders. SharedUserData builds one directory on first use;
 * CurrentUserData rebuilds whenever a stamp of the setup, registry file or Palm user file changes.
 */
#include "handheld_users.h"

#include <cstdio>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "codepage.h"
#include "file_system.h"
#include "file_utils.h"
#include "registry_store.h"

namespace corvalin {

namespace {

const char kPalmRoboticsKey[] = "Software\\U.S. Robotics";
const char kPalmComputingKey[] = "Software\\Palm Computing";
const char kPartnersKey[] = "Software\\Microsoft\\Windows CE Services\\Partners";
const char kProductKey[] = "\\Software\\Brevik Software\\Corvalin4";
const char kConduitKey[] = "\\Software\\Brevik Software\\Corvalin4\\Conduit";
const char kActiveSyncKey[] = "Software\\Brevik Software\\Corvalin4\\ActiveSync";
const char kSmartphoneConduitKey[] = "\\Software\\Brevik Software\\Corvalin4\\ActiveSync\\WMSPConduit";
const char kBlackBerryKey[] = "Software\\Brevik Software\\Corvalin4\\BlackBerry";
const char kBlackBerryUsersKey[] = "Software\\Brevik Software\\Corvalin4\\BlackBerry\\Users";
// A printf pattern: ReadCustomUsers fills %d with 1, 2, 3 and so on into a 128-byte buffer.
const char kCustomUserKey[] = "\\Software\\Brevik Software\\Corvalin4\\Users\\CustomUser%d";

// Limits of the texts read by the loaders (characters without the terminator).
constexpr size_t kRegistryTextLimit = 259;
constexpr size_t kPalmPathLimit = 260;

// Counts LoadUsers calls over every AllUserData in the process; LoadCount reports it.
std::atomic<long> g_loads{0};
// Guards g_current and g_currentStamp together in CurrentUserData and ResetSharedUserData.
std::mutex g_currentMutex;
std::mutex g_setupMutex;
HandheldSetup g_setup;
// Built lazily by SharedUserData and kept until ResetSharedUserData; it is not reloaded when the
// registry changes.
std::unique_ptr<AllUserData> g_shared;
std::shared_ptr<const AllUserData> g_current;  // CurrentUserData's directory

// The setup's file system, or the engine's own when none is set; the reads, stats and listings
// here go through it, while CreateFolderLevel uses std::filesystem directly.
FileSystem& Files() {
  const HandheldSetup& setup = CurrentHandheldSetup();
  return setup.files ? *setup.files : EngineFiles();
}

// A registry string as UTF-8, cut to the loaders' buffer; empty when missing.
std::string RegistryText(const RegistryStore& store, const std::string& key, const char* name,
                         size_t limit = kRegistryTextLimit) {
  std::string value;
  if (!store.ReadString(key, name, value)) return std::string();
  // The cut is made on the Windows-1252 bytes before conversion, so a 300-byte value keeps its
  // first 259 bytes and may grow again as UTF-8.
  if (value.size() > limit) value.resize(limit);
  return Cp1252ToUtf8(value);
}

// Byte-for-byte comparison after Windows-1252 lower-casing, lengths first: "smartphone" equals
// "SmartPhone", "SmartPhone2" does not.
bool EqualsNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (ToLower1252(static_cast<uint8_t>(a[i])) != ToLower1252(static_cast<uint8_t>(b[i]))) return false;
  }
  return true;
}

// Letters folded for path comparisons: the Windows-1252 form of the text in lower case.
std::string Fold(const std::string& utf8) {
  // Converting to Windows-1252 first lets ToLower1252, which works one byte at a time, fold that
  // code page's accented letters too.
  std::string text = Utf8ToCp1252(utf8);
  for (char& c : text) c = static_cast<char>(ToLower1252(static_cast<uint8_t>(c)));
  return text;
}

// A configured documents folder wins; otherwise the platform's personal folder, and empty when
// that lookup fails, in which case ReadActiveSyncPartners keeps the briefcase path as read.
std::string DocumentsFolder() {
  const std::string& configured = CurrentHandheldSetup().documentsFolder;
  if (!configured.empty()) return configured;
  char folder[kPathSize];
  if (GetPersonalFolder(folder, sizeof folder) != 1) return std::string();
  return folder;
}

// A briefcase path in Windows form ("\My Documents\Briefcase") with "/" separators.
std::string SlashPath(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

// Existence is tested by opening for reading through Files(), so an unreadable file counts as
// absent; an empty path is never opened.
bool FileExistsHere(const std::string& path) {
  std::unique_ptr<ReadableFile> file;
  return !path.empty() && Files().OpenForReading(path, &file) == 0;
}

}  // namespace

// ---- Setup ----

const HandheldSetup& CurrentHandheldSetup() { return g_setup; }

// Replaces the whole setup at once; CurrentUserData's stamp holds the setup fields, so its next
// call rebuilds.
void SetHandheldSetup(const HandheldSetup& setup) {
  std::lock_guard<std::mutex> lock(g_setupMutex);
  g_setup = setup;
}

// A new store object on every call, on the setup's registry path at that moment.
RegistryStore HandheldRegistry() { return RegistryStore(CurrentHandheldSetup().registryPath); }

// ---- Registry helpers ----

int ReadUserRegistryString(const std::string& key, const std::string& name, std::string& out) {
  RegistryStore store = HandheldRegistry();
  // A missing key is created; only a key that can be neither found nor created returns 1, while a
  // missing value gives 0 with out emptied.
  if (!store.KeyExists(key) && !store.CreateKey(key)) return 1;
  std::string value;
  if (!store.ReadString(key, name, value)) value.clear();
  out = value;
  return 0;
}

// Null key or name become empty; the value is then cut to capacity - 1 bytes and terminated, so
// capacity 4 and "abcdef" give "abc". A null out or zero capacity copies nothing yet returns 0.
int ReadUserRegistryString(const char* key, const char* name, char* out, size_t capacity) {
  std::string value;
  if (ReadUserRegistryString(std::string(key ? key : ""), std::string(name ? name : ""), value) != 0) return 1;
  if (out && capacity > 0) {
    const size_t n = value.size() < capacity - 1 ? value.size() : capacity - 1;
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
  }
  return 0;
}

// 0 on success, 1 when the store refuses the write; the key is not created first here.
int WriteUserRegistryString(const std::string& key, const std::string& name, const std::string& text) {
  RegistryStore store = HandheldRegistry();
  return store.WriteString(key, name, text) ? 0 : 1;
}

// Removes the whole run of trailing '\' and '/', so "C:\Palm\\" becomes "C:\Palm" and "/" becomes
// empty.
void StripTrailingBackslashes(std::string& text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
}

// ---- Conduit tests ----

int IsPalmConduitInstalled() { return HandheldRegistry().KeyExists(kConduitKey) ? 1 : 0; }

int IsPocketPCConduitInstalled() {
  // The designer takes the conduit's settings key for the conduit.
  if (CurrentHandheldSetup().designerBuild) return HandheldRegistry().KeyExists(kActiveSyncKey) ? 1 : 0;
  char path[300] = {};
  // Otherwise the conduit counts as installed when the product key's PPCCondPath is non-empty; the
  // read creates the product key when it is missing, and a longer path is cut to 299 bytes.
  if (ReadUserRegistryString(kProductKey, "PPCCondPath", path, sizeof path) != 0) return 0;
  return path[0] ? 1 : 0;
}

int IsSmartphoneConduitInstalled() { return HandheldRegistry().KeyExists(kSmartphoneConduitKey) ? 1 : 0; }

// ---- Path helpers ----

bool PathContainsFolder(const std::string& path, const std::string& folder) {
  // An empty folder never matches; otherwise a substring test on folded texts, so the folder may
  // sit anywhere in the path, not only at its start.
  if (folder.empty()) return false;
  return Fold(path).find(Fold(folder)) != std::string::npos;
}

bool PathsEqualNoCase(const std::string& a, const std::string& b) { return Fold(a) == Fold(b); }

// An empty folder gives "/name"; "a/" and "a" both give "a/name".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return "/" + name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Splits at the last '/' or '\'; a path with neither is all name, and one ending in a separator
// gives an empty name.
std::string FileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// No separator gives empty and a separator only at the start gives "/", so "/x" yields "/" and "x"
// yields "", both of which CopyFileReplacing refuses.
std::string FolderPart(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return std::string();
  std::string folder = path.substr(0, cut);
  if (folder.empty()) folder = "/";
  return folder;
}

// Creates this one level only, ignoring errors: the parent must exist already, and an existing
// folder is left as it is.
void CreateFolderLevel(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directory(folder, ignored);
}

// ---- The user file of the Palm Desktop ----

std::vector<AllHandheldUsers> ParsePalmUsersFile(const uint8_t* bytes, size_t size, const std::string& palmPath,
                                                 bool palmConduit, size_t limit) {
  const bool designer = CurrentHandheldSetup().designerBuild;
  std::vector<AllHandheldUsers> users;
  if (!bytes || size == 0) return users;
  // The first byte is the record count and records start at byte 13. Example: bytes 0x39 0x30 at
  // 13 give id 0x3039 = 12345, and a name length of 11 at byte 17 puts the name in bytes 18 to 28
  // and the folder length at byte 29.
  const size_t count = bytes[0];
  size_t at = 13;
  // Stops at the count, at limit users, or at the first record that would run past the buffer;
  // users parsed so far are kept.
  for (size_t n = 0; n < count && users.size() < limit; ++n) {
    // One record: id, two skipped bytes, name, folder.
    if (at + 5 > size) break;
    AllHandheldUsers user;
    user.UserId = bytes[at] | (bytes[at + 1] << 8);
    const size_t nameLength = bytes[at + 4];
    size_t p = at + 5;
    // The + 1 covers the folder-length byte after the name.
    if (p + nameLength + 1 > size) break;
    user.UserName = Cp1252ToUtf8(std::string(reinterpret_cast<const char*>(bytes + p), nameLength));
    p += nameLength;
    const size_t folderLength = bytes[p++];
    if (p + folderLength > size) break;
    const std::string folder = Cp1252ToUtf8(std::string(reinterpret_cast<const char*>(bytes + p), folderLength));
    p += folderLength;
    user.Kind = kPalmOsUser;
    // A folder name that would lead outside the Palm Desktop folder gives the user no folders.
    if (IsPlainFileName(folder) && !palmPath.empty()) {
      const std::string base = JoinPath(palmPath, folder);
      // With the Palm conduit both folders lie under a fixed subfolder of the user's Palm folder
      // (the designer build puts Install beside it instead); without it they are the user's Backup
      // and Install folders.
      if (palmConduit) {
        user.DatabaseFolder = base + "/Corvalin";
        user.InstallFolder = designer ? base + "/Install" : base + "/Corvalin/Install";
      } else {
        user.DatabaseFolder = base + "/Backup";
        user.InstallFolder = base + "/Install";
      }
      // The user folder is the Backup folder in either layout.
      user.UserFolder = base + "/Backup";
    }
    users.push_back(std::move(user));
    // No search follows the last record.
    if (n + 1 == count) break;
    // The next record follows the first pair 0x01 0x80, looked for from the second byte after the
    // folder name on.
    size_t scan = p + 1;
    bool found = false;
    while (scan < size) {
      if (bytes[scan] != 0x01) {
        ++scan;
        continue;
      }
      if (scan + 1 >= size) break;
      if (bytes[scan + 1] == 0x80) {
        found = true;
        at = scan + 2;
        break;
      }
      // A 0x01 not followed by 0x80 skips both bytes, so the second of them is not tried as the
      // start of a pair.
      scan += 2;
    }
    // No further pair ends the parse with the users read so far.
    if (!found) break;
  }
  return users;
}

// ---- AllUserData ----

AllUserData::AllUserData() { LoadUsers(); }

// A deep copy: each occupied slot gets its own AllHandheldUsers, so the copy stays valid after the
// original reloads, and it does not count as a load.
AllUserData::AllUserData(const AllUserData& other, CopyTag) {
  for (int i = 0; i < other.NumUsers; ++i) {
    if (other.Users[i]) Users[i] = std::make_unique<AllHandheldUsers>(*other.Users[i]);
  }
  NumUsers = other.NumUsers;
  PalmDesktopPath = other.PalmDesktopPath;
  palmConduit_ = other.palmConduit_;
}

std::unique_ptr<AllUserData> AllUserData::Copy() const {
  return std::unique_ptr<AllUserData>(new AllUserData(*this, CopyTag{}));
}

AllUserData::~AllUserData() { FreeUsers(); }

void AllUserData::FreeUsers() {
  for (auto& slot : Users) slot.reset();
  NumUsers = 0;
}

void AllUserData::Reload() {
  FreeUsers();
  LoadUsers();
}

bool AllUserData::Append(std::unique_ptr<AllHandheldUsers> user) {
  // Refuses past kMaxUsers; the registry readers stop their scan on false, so later users of that
  // source are dropped.
  if (NumUsers >= kMaxUsers) return false;
  Users[NumUsers] = std::move(user);
  ++NumUsers;
  return true;
}

long AllUserData::LoadCount() { return g_loads.load(); }

void AllUserData::LoadUsers() {
  FreeUsers();
  PalmDesktopPath.clear();
  // Counted before anything is read, so a load that finds no users still counts.
  ++g_loads;
  // The conduit state is fixed here for this directory; ReadPalmUsers lays out folders by it and
  // later registry changes do not alter it.
  palmConduit_ = IsPalmConduitInstalled() == 1;
  RegistryStore store = HandheldRegistry();
  // Palm OS users.
  std::string palmKey;
  // The first of the two Palm keys present is used, as RequestHotSyncInstall chooses it too.
  if (store.KeyExists(kPalmRoboticsKey)) {
    palmKey = kPalmRoboticsKey;
  } else if (store.KeyExists(kPalmComputingKey)) {
    palmKey = kPalmComputingKey;
  }
  if (!palmKey.empty()) {
    std::string path;
    // Without the Core Path value no Palm users are read, even when the key exists.
    if (store.ReadString(palmKey + "\\Pilot Desktop\\Core", "Path", path)) {
      if (path.size() > kPalmPathLimit) path.resize(kPalmPathLimit);
      PalmDesktopPath = Cp1252ToUtf8(path);
      ReadPalmUsers();
    }
  }
  // Pocket PC and Smartphone partnerships.
  if (!store.SubKeyNames(kPartnersKey).empty()) {
    ReadActiveSyncPartners();
    LoadPartners();
  }
  // BlackBerry users.
  if (!CurrentHandheldSetup().designerBuild && !store.SubKeyNames(kBlackBerryKey).empty()) ReadBlackBerryUsers();
  ReadCustomUsers();
}

void AllUserData::ReadPalmUsers() {
  const bool conduit = palmConduit_;
  std::string palm = PalmDesktopPath;
  StripTrailingBackslashes(palm);
  // The file name is looked up without case, as the Palm Desktop's own file system ignored it.
  std::string listed = FileNameInFolder(palm, "users.dat");
  FileBlock block;
  // A missing file, or one over 16 MiB (1u << 24), adds no Palm users.
  if (listed.empty() || ReadWholeFile(Files(), JoinPath(palm, listed), &block, 1u << 24) != 0) return;
  // The parser stops at the slots left, so Append never refuses here.
  const size_t room = kMaxUsers - NumUsers;
  for (AllHandheldUsers& user : ParsePalmUsersFile(block.data.get(), block.size, palm, conduit, room)) {
    // Install folders are created up front only for the conduit layout outside the designer build.
    if (conduit && !CurrentHandheldSetup().designerBuild) CreateFolderLevel(user.InstallFolder);
    Append(std::make_unique<AllHandheldUsers>(std::move(user)));
  }
}

void AllUserData::ReadActiveSyncPartners() {
  RegistryStore store = HandheldRegistry();
  const bool conduit = IsPocketPCConduitInstalled() == 1;
  for (const std::string& id : store.SubKeyNames(kPartnersKey)) {
    const std::string partner = std::string(kPartnersKey) + "\\" + id;
    // A listed partner that no longer exists is skipped.
    if (!store.KeyExists(partner)) continue;
    std::string type;
    store.ReadString(partner, "DeviceType", type);
    // Smartphone partners are left to LoadPartners.
    if (EqualsNoCase(type, "SmartPhone")) continue;
    auto user = std::make_unique<AllHandheldUsers>();
    user->UserName = RegistryText(store, partner, "DisplayName");
    user->UserId = 0;
    user->Kind = kPocketPcUser;
    const std::string sync = partner + "\\Services\\Synchronization";
    if (store.KeyExists(sync)) {
      std::string briefcase = RegistryText(store, sync, "Briefcase Path");
      StripTrailingBackslashes(briefcase);
      std::string folder = briefcase;
      // A briefcase path starting with '\' is taken relative to the documents folder:
      // "/home/u/Documents" and "\Briefcase\" give "/home/u/Documents/Briefcase"; other paths stay
      // as read.
      if (!briefcase.empty() && briefcase[0] == '\\') {
        const std::string documents = DocumentsFolder();
        if (!documents.empty()) folder = documents + SlashPath(briefcase);
      }
      // With the conduit the folders come from the conduit's DesktopDatabaseDir plus the display
      // name, and stay empty when that settings key is missing; without it one subfolder of the
      // briefcase folder serves all three.
      if (conduit) {
        if (store.KeyExists(kActiveSyncKey)) {
          user->DatabaseFolder = RegistryText(store, kActiveSyncKey, "DesktopDatabaseDir") + "/" + user->UserName;
          user->InstallFolder = user->DatabaseFolder + "/Install";
          CreateFolderLevel(user->InstallFolder);
          user->UserFolder = user->DatabaseFolder;
        }
      } else {
        user->DatabaseFolder = folder + "/Corvalin";
        user->InstallFolder = user->DatabaseFolder;
        user->UserFolder = user->DatabaseFolder;
      }
    }
    user->FileSyncFlag = 0;
    uint32_t disabled = 1;
    // File sync is on only when Disabled is read and is 0; otherwise it stays off, which
    // InstallFileToUser counts as failure when no Pocket PC conduit is installed.
    if (store.ReadDword(sync + "\\Objects\\File", "Disabled", disabled)) user->FileSyncFlag = disabled == 0 ? 1 : 0;
    if (!Append(std::move(user))) return;
  }
}

void AllUserData::LoadPartners() {
  if (IsSmartphoneConduitInstalled() != 1) return;
  RegistryStore store = HandheldRegistry();
  for (const std::string& id : store.SubKeyNames(kPartnersKey)) {
    const std::string partner = std::string(kPartnersKey) + "\\" + id;
    // Unlike ReadActiveSyncPartners, a listed partner that no longer exists ends the whole scan.
    if (!store.KeyExists(partner)) break;
    std::string type;
    store.ReadString(partner, "DeviceType", type);
    if (!EqualsNoCase(type, "SmartPhone")) continue;
    auto user = std::make_unique<AllHandheldUsers>();
    user->UserName = RegistryText(store, partner, "DisplayName");
    user->Kind = kSmartphoneUser;
    if (store.KeyExists(partner + "\\Services\\Synchronization") && store.KeyExists(kActiveSyncKey)) {
      user->DatabaseFolder = RegistryText(store, kActiveSyncKey, "DesktopDatabaseDir") + "/" + user->UserName;
      user->InstallFolder = user->DatabaseFolder + "/Install";
      CreateFolderLevel(user->InstallFolder);
      user->UserFolder = user->DatabaseFolder;
    }
    // Smartphone users always count as synchronising files.
    user->FileSyncFlag = 1;
    if (!Append(std::move(user))) return;
  }
}

void AllUserData::ReadBlackBerryUsers() {
  RegistryStore store = HandheldRegistry();
  for (const std::string& id : store.SubKeyNames(kBlackBerryUsersKey)) {
    const std::string key = std::string(kBlackBerryUsersKey) + "\\" + id;
    if (!store.KeyExists(key)) break;
    auto user = std::make_unique<AllHandheldUsers>();
    user->UserName = RegistryText(store, key, "UserName");
    user->Kind = kBlackBerryUser;
    // An empty UserPath leaves the install folder empty, so InstallFileToUser has nowhere to copy.
    user->DatabaseFolder = RegistryText(store, key, "UserPath");
    if (!user->DatabaseFolder.empty()) {
      user->InstallFolder = user->DatabaseFolder + "/Install";
      CreateFolderLevel(user->InstallFolder);
    }
    user->UserFolder = user->DatabaseFolder;
    user->FileSyncFlag = 1;
    if (!Append(std::move(user))) return;
  }
}

void AllUserData::ReadCustomUsers() {
  RegistryStore store = HandheldRegistry();
  // Numbers run from 1 and the first missing one ends the scan: CustomUser1 and CustomUser3
  // without CustomUser2 yield one user.
  for (int n = 1;; ++n) {
    char key[128];
    std::snprintf(key, sizeof key, kCustomUserKey, n);
    if (!store.KeyExists(key)) break;
    auto user = std::make_unique<AllHandheldUsers>();
    user->UserName = RegistryText(store, key, "UserName");
    user->Kind = kCustomUser;
    user->PlatformText = RegistryText(store, key, "UserType");
    user->DatabaseFolder = RegistryText(store, key, "UserPath");
    // One folder serves all three roles, so InstallFileToUser sees equal paths and makes no second
    // copy.
    user->InstallFolder = user->DatabaseFolder;
    user->UserFolder = user->DatabaseFolder;
    if (!Append(std::move(user))) return;
  }
}

// This bounds check makes every getter below return an empty text or 0 for an index out of range.
const AllHandheldUsers* AllUserData::User(int i) const {
  if (i < 0 || i >= NumUsers) return nullptr;
  return Users[i].get();
}

std::string AllUserData::GetUserName(int i) const {
  const AllHandheldUsers* u = User(i);
  return u ? u->UserName : std::string();
}
std::string AllUserData::GetDatabaseFolder(int i) const {
  const AllHandheldUsers* u = User(i);
  return u ? u->DatabaseFolder : std::string();
}
std::string AllUserData::GetInstallFolder(int i) const {
  const AllHandheldUsers* u = User(i);
  return u ? u->InstallFolder : std::string();
}
std::string AllUserData::GetUserFolder(int i) const {
  const AllHandheldUsers* u = User(i);
  return u ? u->UserFolder : std::string();
}
int32_t AllUserData::GetUserKind(int i) const {
  const AllHandheldUsers* u = User(i);
  return u ? u->Kind : 0;
}
std::string AllUserData::GetPlatformText(int i) const {
  const AllHandheldUsers* u = User(i);
  return u ? u->PlatformText : std::string();
}
int32_t AllUserData::GetUserId(int i) const {
  const AllHandheldUsers* u = User(i);
  return u ? u->UserId : 0;
}
int32_t AllUserData::GetFileSyncFlag(int i) const {
  const AllHandheldUsers* u = User(i);
  return u ? u->FileSyncFlag : 0;
}

// Unknown kinds get the bare name; custom users show their own platform text, such as "Card
// (Symbian UIQ)".
std::string AllUserData::GetUserListText(int i) const {
  const AllHandheldUsers* u = User(i);
  if (!u) return std::string();
  switch (u->Kind) {
    case kPalmOsUser:
      return u->UserName + " (Palm OS)";
    case kPocketPcUser:
      return u->UserName + " (Pocket PC)";
    case kSmartphoneUser:
      return u->UserName + " (Windows Mobile Smartphone)";
    case kCustomUser:
      return u->UserName + " (" + u->PlatformText + ")";
    case kBlackBerryUser:
      return u->UserName + " (BlackBerry)";
  }
  return u->UserName;
}

// Built on the first call and then kept; unlike CurrentUserData it does not notice registry or
// file changes until ResetSharedUserData.
AllUserData& SharedUserData() {
  if (!g_shared) g_shared = std::make_unique<AllUserData>();
  return *g_shared;
}

// Drops both directories; holders of a CurrentUserData pointer keep theirs, and the next calls
// build new ones.
void ResetSharedUserData() {
  g_shared.reset();
  std::lock_guard<std::mutex> lock(g_currentMutex);
  g_current.reset();
}

// ---- The current directory ----

namespace {

// A file version as size, modification time, device and file number; a missing file is all zeros
// with present false, so two missing files compare equal.
struct SourceStamp {
  bool present = false;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  uint64_t device = 0;
  uint64_t fileNumber = 0;
  bool operator==(const SourceStamp& o) const {
    return present == o.present && size == o.size && modifiedNs == o.modifiedNs && device == o.device &&
           fileNumber == o.fileNumber;
  }
};

SourceStamp StampOf(const std::string& path) {
  SourceStamp stamp;
  FileInfo info;
  if (path.empty() || Files().Stat(path, &info) != 0) return stamp;
  stamp.present = true;
  stamp.size = info.size;
  stamp.modifiedNs = info.modifiedNs;
  stamp.device = info.device;
  stamp.fileNumber = info.fileNumber;
  return stamp;
}

// Adds the setup fields to the file stamps, so switching registry path, documents folder, file
// system or designer mode forces a reload even when no file changed.
struct DirectoryStamp {
  std::string registryPath, documents;
  FileSystem* files = nullptr;
  SourceStamp registry, palmFolder, palmUsers;
  bool designer = false;
  bool operator==(const DirectoryStamp& o) const {
    return registryPath == o.registryPath && documents == o.documents && files == o.files && designer == o.designer &&
           registry == o.registry && palmFolder == o.palmFolder && palmUsers == o.palmUsers;
  }
};

// With an empty Palm path only the registry file and setup are stamped, and the Palm stamps stay
// those of a missing file.
DirectoryStamp StampNow(const std::string& palmPath) {
  DirectoryStamp stamp;
  const HandheldSetup& setup = CurrentHandheldSetup();
  stamp.registryPath = HandheldRegistry().Path();
  stamp.documents = setup.documentsFolder;
  stamp.files = setup.files;
  stamp.designer = setup.designerBuild;
  stamp.registry = StampOf(stamp.registryPath);
  if (!palmPath.empty()) {
    std::string palm = palmPath;
    StripTrailingBackslashes(palm);
    stamp.palmFolder = StampOf(palm);
    const std::string listed = FileNameInFolder(palm, "users.dat");
    if (!listed.empty()) stamp.palmUsers = StampOf(JoinPath(palm, listed));
  }
  return stamp;
}

DirectoryStamp g_currentStamp;

}  // namespace

std::shared_ptr<const AllUserData> CurrentUserData() {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  // The kept directory's own Palm path is stamped, so a change to its Palm folder or user file
  // triggers a reload.
  if (g_current && StampNow(g_current->GetPalmDesktopPath()) == g_currentStamp) return g_current;
  // The stamp is taken before loading: a change made while loading makes the next call load again.
  const DirectoryStamp before = StampNow(std::string());
  auto loaded = std::make_shared<AllUserData>();
  // The Palm stamps can be taken only after loading, once the Palm path is known; the registry
  // stamp is then replaced by the earlier one.
  DirectoryStamp stamp = StampNow(loaded->GetPalmDesktopPath());
  stamp.registry = before.registry;
  // Replacing the pointer leaves earlier holders with their old directory.
  g_current = loaded;
  g_currentStamp = stamp;
  return g_current;
}

// ---- Folder lookups ----

int IsScannedSubfolder(const std::string& name) {
  // Names compare exactly, case included, so "backup" is scanned while "Backup" is not.
  for (const char* skipped : {".", "..", "Archive", "Backup", "Install"}) {
    if (name == skipped) return 0;
  }
  return 1;
}

int IsDirectSubfolder(const std::string& folder, const std::string& directory) {
  if (folder.empty()) return 0;
  std::vector<FolderEntry> entries;
  if (Files().ListFolder(folder, &entries) != 0) return 0;
  for (const FolderEntry& entry : entries) {
    if (!IsScannedSubfolder(entry.name)) continue;
    // Only entries one level down count; a folder two levels below the user's folder does not
    // match.
    if (PathsEqualNoCase(JoinPath(folder, entry.name), directory)) return 1;
  }
  return 0;
}

std::string FindUserOfPath(const std::string& path) {
  const std::shared_ptr<const AllUserData> current = CurrentUserData();
  const AllUserData& users = *current;
  // The first user in load order whose database folder occurs in the path wins; empty when none
  // does.
  for (int i = 0; i < users.GetNumUsers(); ++i) {
    if (PathContainsFolder(path, users.GetDatabaseFolder(i))) return users.GetUserName(i);
  }
  return std::string();
}

int FindUserIndexOfFolder(const std::string& path, int folderKind) {
  const std::shared_ptr<const AllUserData> current = CurrentUserData();
  return FindUserIndexOfFolder(*current, path, folderKind);
}

// folderKind 0 tests install folders, 1 database folders, 2 either; any other value finds nothing
// and gives -1.
int FindUserIndexOfFolder(const AllUserData& users, const std::string& path, int folderKind) {
  for (int i = 0; i < users.GetNumUsers(); ++i) {
    if (folderKind == 0 && PathContainsFolder(path, users.GetInstallFolder(i))) return i;
    if (folderKind == 1 && PathContainsFolder(path, users.GetDatabaseFolder(i))) return i;
    if (folderKind == 2 && (PathContainsFolder(path, users.GetDatabaseFolder(i)) ||
                            PathContainsFolder(path, users.GetInstallFolder(i)))) {
      return i;
    }
  }
  return -1;
}

int IsPathInUserFolder(const std::string& path, int mustExist) {
  std::string directory = FolderPart(path);
  // The path's folder with a trailing separator dropped, unless it is the root "/".
  if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) directory.pop_back();
  const std::shared_ptr<const AllUserData> current = CurrentUserData();
  const AllUserData& users = *current;
  const bool palmConduit = users.PalmConduitAtLoad();
  bool matched = false;
  for (int i = 0; i < users.GetNumUsers() && !matched; ++i) {
    const std::string folder = users.GetDatabaseFolder(i);
    if (folder.empty()) continue;
    // Palm OS users count only when the Palm conduit was present at load, and then only for files
    // directly in the database folder; otherwise they are skipped, sub-folder check included.
    if (users.GetUserKind(i) == kPalmOsUser) {
      if (!palmConduit) continue;
      if (PathsEqualNoCase(folder, directory)) {
        matched = true;
        break;
      }
    } else if (PathContainsFolder(path, folder)) {
      matched = true;
      break;
    }
    // The designer, whose picker lists no sub-folders, takes none for the user's either.
    if (!CurrentHandheldSetup().designerBuild && IsDirectSubfolder(folder, directory)) matched = true;
  }
  if (!matched) return 0;
  // mustExist adds an open test, which IsFileInUserFolder always asks for.
  if (mustExist && !FileExistsHere(path)) return 0;
  return 1;
}

int IsFileInUserFolder(const std::string& path) { return IsPathInUserFolder(path, 1); }

int IsUserConduitInstalled(int userIndex) {
  // Uses SharedUserData, not the current directory, so the index refers to that directory's order.
  const AllUserData& users = SharedUserData();
  if (!users.User(userIndex)) return 0;
  switch (users.GetUserKind(userIndex)) {
    case kPalmOsUser:
      return IsPalmConduitInstalled();
    case kPocketPcUser:
    case kSmartphoneUser:
      return IsPocketPCConduitInstalled();
    default:
      return 0;
  }
}

int FindDatabaseFolderCopy(std::string& path) {
  // The index and the folder come from one directory.
  const std::shared_ptr<const AllUserData> current = CurrentUserData();
  // Only files under some user's install folder are redirected: the same file name in that user's
  // database folder replaces path when it exists, else path is untouched and 0 returned.
  const int user = FindUserIndexOfFolder(*current, path, 0);
  if (user < 0) return 0;
  const std::string folder = current->GetDatabaseFolder(user);
  if (folder.empty()) return 0;
  const std::string candidate = JoinPath(folder, FileNamePart(path));
  if (!FileExistsHere(candidate)) return 0;
  path = candidate;
  return 1;
}

int IsFileInDeviceInstallFolder(const std::string& path) {
  // Without the Pocket PC conduit no file counts as being in a device install folder.
  if (IsPocketPCConduitInstalled() != 1) return 0;
  const std::shared_ptr<const AllUserData> current = CurrentUserData();
  const AllUserData& users = *current;
  for (int i = 0; i < users.GetNumUsers(); ++i) {
    const int kind = users.GetUserKind(i);
    if (kind != kPocketPcUser && kind != kSmartphoneUser) continue;
    // The first Pocket PC or Smartphone user whose install folder occurs in the path decides, and
    // the file must also open.
    if (PathContainsFolder(path, users.GetInstallFolder(i))) return FileExistsHere(path) ? 1 : 0;
  }
  return 0;
}

bool UserFolderOfDatabase(const std::string& databasePath, std::string& userFolder) {
  // The path must first pass IsPathInUserFolder without the existence test; then the first user
  // whose database or install folder occurs gives its user folder, and an empty one counts as not
  // found.
  if (IsPathInUserFolder(databasePath, 0) != 1) return false;
  const std::shared_ptr<const AllUserData> current = CurrentUserData();
  const AllUserData& users = *current;
  for (int i = 0; i < users.GetNumUsers(); ++i) {
    if (PathContainsFolder(databasePath, users.GetDatabaseFolder(i)) ||
        PathContainsFolder(databasePath, users.GetInstallFolder(i))) {
      userFolder = users.GetUserFolder(i);
      return !userFolder.empty();
    }
  }
  return false;
}

}  // namespace corvalin
