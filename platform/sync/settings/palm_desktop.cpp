/*
 * Binds to the Palm Desktop through a replaceable PalmDesktopLibraries object and reads the
 * HotSync and ActiveSync user lists. Every entry point goes through CurrentPalmDesktopLibraries,
 * which uses the DirectoryLibraries instance over the handheld user directory unless
 * SetPalmDesktopLibraries installed another. BindPalmDesktop reads the CondInst folder from the
 * registry, runs the loads and the HotSync folder lookup in order, and keeps that folder in module
 * state. LoadPalmUsers then uses that folder to build backup paths. LoadPalmUsers binds, walks
 * user positions from 0 until the libraries report no more, and unbinds before it returns.
 */
#include "palm_desktop.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codepage.h"
#include "file_system.h"
#include "file_utils.h"
#include "handheld_install.h"
#include "handheld_users.h"
#include "registry_store.h"
#include "sync_messages.h"
#include "sync_options.h"

namespace corvalin {

namespace {

constexpr const char* kPartnersKey = "Software\\Microsoft\\Windows CE Services\\Partners";
// The first buffer of CmGetHotSyncExecPath, and the largest one asked for that is believed.
constexpr int kExecPathBuffer = 260;
constexpr int kExecPathLimit = 1 << 16;
// The buffers of the user texts.
constexpr int kUserTextBuffer = 2000;
// More users than this are no user list.
constexpr int kUserLimit = 65536;
constexpr size_t kCondInstLimit = 520;

// The libraries over the handheld user directory: loaded users are the Palm OS users of a directory
// read at LoadUserData.
class DirectoryLibraries : public PalmDesktopLibraries {
 public:
  // An empty path fails without asking the file system; any other path loads only when it names an
  // existing folder.
  int LoadCondMgr(const std::string& folder) override {
    FileInfo facts;
    return !folder.empty() && EngineFiles().Stat(folder, &facts) == 0 && facts.folder ? 0 : kCondMgrNotLoaded;
  }
  // Keeps the user directory only when the Palm Desktop folder lists users.dat and its first byte
  // can be read. Otherwise the directory is dropped again, so ResolveUserFunctions and the user
  // lookups fail.
  int LoadUserData(const std::string&) override {
    users_ = std::make_unique<AllUserData>();
    std::string palm = users_->GetPalmDesktopPath();
    StripTrailingBackslashes(palm);
    const std::string listed = palm.empty() ? std::string() : FileNameInFolder(palm, "users.dat");
    char byte;
    if (listed.empty() || ReadFileHead((palm + "/" + listed).c_str(), &byte, 1) != 1) {
      users_.reset();
      return kUserDataNotLoaded;
    }
    return 0;
  }
  int LoadInstaide(const std::string&) override { return 0; }
  bool HasHotSyncExecPath() override { return true; }
  // Reads its own user directory instead of users_, so it works before LoadUserData. A null buffer
  // or a too small *size gets -1010 with the size needed, terminator included: a 40-character path
  // asks for 41.
  int CmGetHotSyncExecPath(char* buffer, int* size) override {
    AllUserData users;
    std::string palm = users.GetPalmDesktopPath();
    StripTrailingBackslashes(palm);
    if (palm.empty()) return -1011;  // the conduit manager's "value not found"
    const std::string path = palm + "/HotSync.exe";
    const int needed = static_cast<int>(path.size()) + 1;
    if (!buffer || !size || *size < needed) {
      if (size) *size = needed;
      return kCondMgrBufferTooSmall;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    *size = needed;
    return 0;
  }
  // The user functions count as found only between a successful LoadUserData and Unload.
  bool ResolveUserFunctions() override { return users_ != nullptr; }
  // Positions count Palm OS users alone, so ids come from positions 0..n-1 without gaps even when
  // other kinds sit between them. The -1 past the last one ends the caller's walk.
  int UmGetUserID(int index, uint32_t* id) override {
    const AllHandheldUsers* user = PalmUser(index);
    if (!user) return -1;
    *id = static_cast<uint32_t>(user->UserId);
    return 0;
  }
  // An unknown id or an empty folder gives 0, which the caller takes as failure.
  int UmGetUserDirectory(uint32_t id, char* buffer, int* size) override {
    const AllHandheldUsers* user = PalmUserById(id);
    if (!user || user->UserFolder.empty()) return 0;
    // The user folder is "<Palm Desktop folder>/<user directory>/Backup".
    std::string folder = user->UserFolder.substr(0, user->UserFolder.find_last_of('/'));
    // Drops the last component and keeps the one before it: "/p/Alice/Backup" gives "Alice".
    return CopyText(folder.substr(folder.find_last_of('/') + 1), buffer, size);
  }
  int UmGetUserName(uint32_t id, char* buffer, int* size) override {
    const AllHandheldUsers* user = PalmUserById(id);
    return user ? CopyText(user->UserName, buffer, size) : 0;
  }
  // Uses its own directory read, apart from the binding. The first Palm OS user whose name matches
  // ignoring case gets the file, and InstallFileToUser's 1 maps to 0; no match gives -1.
  int PltInstallFile(const std::string& userName, const std::string& path) override {
    AllUserData users;
    for (int i = 0; i < users.GetNumUsers(); ++i)
      if (users.GetUserKind(i) == kPalmOsUser && PathsEqualNoCase(users.GetUserName(i), userName))
        return InstallFileToUser(users, i, path, 1) == 1 ? 0 : -1;
    return -1;
  }
  void Unload() override { users_.reset(); }

 private:
  // The Palm OS user at a position among the Palm OS users of the directory.
  const AllHandheldUsers* PalmUser(int index) const {
    // n counts the Palm OS users seen so far, so index 2 returns the third Palm OS user whatever
    // kinds come between.
    if (!users_ || index < 0) return nullptr;
    for (int i = 0, n = 0; i < users_->GetNumUsers(); ++i) {
      const AllHandheldUsers* user = users_->User(i);
      if (user && user->Kind == kPalmOsUser && n++ == index) return user;
    }
    return nullptr;
  }
  // The first Palm OS user with the id from users.dat.
  const AllHandheldUsers* PalmUserById(uint32_t id) const {
    // Walks positions until PalmUser gives null, so each lookup is linear in the users, and a
    // duplicated id resolves to its first holder.
    for (int i = 0; const AllHandheldUsers* user = PalmUser(i); ++i)
      if (static_cast<uint32_t>(user->UserId) == id) return user;
    return nullptr;
  }
  static int CopyText(const std::string& text, char* buffer, int* size) {
    // Copies at most *size-1 bytes and terminates them, leaving *size as it was. The count is
    // returned, and 0 means empty text or no room: with *size 4, "Alice" gives "Ali" and 3.
    if (!buffer || !size || *size <= 0 || text.empty()) return 0;
    const size_t n = std::min(text.size(), static_cast<size_t>(*size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
  }

  std::unique_ptr<AllUserData> users_;
};

// Module state of the binding: g_libraries overrides the default when set, g_hotSyncFolder holds
// the folder of the last bind, and g_bound lets Unload run once per bind.
DirectoryLibraries g_directoryLibraries;
PalmDesktopLibraries* g_libraries = nullptr;
std::string g_hotSyncFolder;
bool g_bound = false;

// A text the libraries gave: at most `reported` characters and never past the buffer's end.
std::string TakeText(const char* buffer, size_t capacity, int reported) {
  // Trusts neither the reported length nor the terminator: reading stops at the reported count, at
  // capacity-1 or at the first NUL, whichever comes first.
  const size_t limit = std::min(static_cast<size_t>(reported), capacity - 1);
  return std::string(buffer, strnlen(buffer, limit));
}

}  // namespace

void SetPalmDesktopLibraries(PalmDesktopLibraries* libraries) { g_libraries = libraries; }

PalmDesktopLibraries& CurrentPalmDesktopLibraries() { return g_libraries ? *g_libraries : g_directoryLibraries; }

int LoadCondMgr(const std::string& folder) { return CurrentPalmDesktopLibraries().LoadCondMgr(folder); }
int LoadUserData(const std::string& folder) { return CurrentPalmDesktopLibraries().LoadUserData(folder); }
int LoadInstaide(const std::string& folder) { return CurrentPalmDesktopLibraries().LoadInstaide(folder); }

int GetHotSyncFolder(std::string& folder) {
  PalmDesktopLibraries& libraries = CurrentPalmDesktopLibraries();
  if (!libraries.HasHotSyncExecPath()) return kCondMgrInvalid;
  std::vector<char> buffer(kExecPathBuffer, '\0');
  int size = kExecPathBuffer;
  int result = libraries.CmGetHotSyncExecPath(buffer.data(), &size);
  if (result == kCondMgrBufferTooSmall) {
    if (size <= kExecPathBuffer || size > kExecPathLimit) return kCondMgrBufferTooSmall;
    // The retry buffer is ten bytes larger than asked, and *size says so: 300 gives 310 bytes.
    buffer.assign(static_cast<size_t>(size) + 10, '\0');
    size += 10;
    result = libraries.CmGetHotSyncExecPath(buffer.data(), &size);
  }
  if (result != 0) return result;
  // Forces a terminator at the buffer's end in case the call filled it without one.
  buffer.back() = '\0';
  std::string path(buffer.data());
  if (path.find(".exe") != std::string::npos) {
    const size_t cut = path.find_last_of("/\\");
    if (cut != std::string::npos) path.resize(cut);
  }
  folder = path;
  return 0;
}

const char* PalmInstallerMessage(int code) {
  switch (code) {
    case 0: return "";
    case -1000: return "Error: Unknown Conduit Manager error!\n";
    case -1001: return "Error: Conduit Manager, index out of range!\n";
    case -1002: return "Error: Conduit Manager, unable to delete conduit!\n";
    case -1003: return "Error: Conduit Manager, conduit not previously installed!\n";
    case -1004: return "Error: Conduit Manager, out of memory!\n";
    case -1005: return "Error: Conduit Manager, creator id already in use!\n";
    case -1006: return "Error: Conduit Manager, unable to access registry!\n";
    case -1007: return "Error: Conduit Manager, unable to create conduit!\n";
    case -1008: return "Error: Conduit Manager, unable to set conduit value!\n";
    case -1009: return "Error: Conduit Manager, invalid handle passed!\n";
    case -1010: return "Error: Conduit Manager, buffer too small!\n";
    case -1011: return "Error: Conduit Manager, value not found!\n";
    case -1012: return "Error: Conduit Manager, invalid creator id!\n";
    case -1013: return "Error: Conduit Manager, invalid pointer passed!\n";
    case -1014: return "Error: Conduit Manager, unable to install conduit!\n";
    case -1015: return "Error: Conduit Manager, invalid conduit type!\n";
    case -1016: return "Error: Conduit Manager, invalid COM port type!\n";
    case -1017: return "Error: Conduit Manager, function no longer supported!\n";
    case -1201: return "Error: CondMgr.dll not included with installer!\n";
    case -1202: return "Error: invalid CondMgr.dll!\n";
    case -1203: return "Error: HSAPI.dll not found!\n";
    case -1204: return "Error: conduit dll not found!\n";
    case -1205: return "Error: HotSync in progress!\n";
    case -1206: return "Error: UserData.dll not found!\n";
    case -1207: return "Error: User directory could not be loaded\n";
    case -1208: return "Error: Could not create Corvalin ODBC data source\n";
    case -1209: return "Error: could not register ODBC Driver\n";
    case -1210: return "Error: An installation path for the Palm DLLs must be supplied as the first parameter.\n";
    case -1211: return "Error: Instaide.dll not found!\n";
    // Codes not listed get this text, so the result is never null.
    default: return "Unknown error occurred!\n";
  }
}

void PalmInstallerErrorText(int code) {
  if (code != 0) ShowSyncMessage("Palm Installer", PalmInstallerMessage(code));
}

bool BindPalmDesktop() {
  RegistryStore store = HandheldRegistry();
  std::string key;
  // The Conduit key wins when both keys exist. CondInst is then read from it alone, so if that key
  // lacks the value the bind fails even when the ActiveSync key has one.
  if (store.KeyExists(kConduitOptionsKey))
    key = kConduitOptionsKey;
  else if (store.KeyExists(kActiveSyncOptionsKey))
    key = kActiveSyncOptionsKey;
  else
    return false;
  std::string folder;
  if (!store.ReadString(key, "CondInst", folder)) return false;
  // Bytes beyond 520 are dropped before the Cp1252ToUtf8 conversion.
  if (folder.size() > kCondInstLimit) folder.resize(kCondInstLimit);
  folder = Cp1252ToUtf8(folder);

  PalmDesktopLibraries& libraries = CurrentPalmDesktopLibraries();
  // Set before the loads so that UnbindPalmDesktop releases whatever a partly failed sequence
  // took.
  g_bound = true;
  int code = libraries.LoadCondMgr(folder);
  // Each step runs only after the previous one gave 0, so the code shown is the first failure.
  // With the directory libraries, a missing folder shows -1201 and the HotSync lookup is never
  // made.
  if (code == 0) code = GetHotSyncFolder(g_hotSyncFolder);
  if (code == 0) code = libraries.LoadUserData(folder);
  if (code == 0) code = libraries.LoadInstaide(folder);
  if (code != 0) {
    PalmInstallerErrorText(code);
    UnbindPalmDesktop();
    return false;
  }
  // A failed resolve unbinds without a message.
  if (!libraries.ResolveUserFunctions()) {
    UnbindPalmDesktop();
    return false;
  }
  return true;
}

void UnbindPalmDesktop() {
  // Does nothing when not bound, so extra calls do not unload twice.
  if (!g_bound) return;
  g_bound = false;
  CurrentPalmDesktopLibraries().Unload();
}

const std::string& BoundHotSyncFolder() { return g_hotSyncFolder; }

bool LoadPalmUsers(std::vector<std::string>& names, std::vector<std::string>& folders, std::vector<uint32_t>* ids) {
  // Binding comes before clearing, so a failed bind leaves the lists as they were.
  if (!BindPalmDesktop()) return false;
  names.clear();
  folders.clear();
  if (ids) ids->clear();
  PalmDesktopLibraries& libraries = CurrentPalmDesktopLibraries();
  bool ok = true;
  // kUserLimit ends the walk if the libraries never report an end.
  for (int index = 0; index < kUserLimit; ++index) {
    uint32_t id = 0;
    if (libraries.UmGetUserID(index, &id) != 0) break;
    char directory[kUserTextBuffer];
    char name[kUserTextBuffer];
    // Empty texts in case the calls write nothing.
    directory[0] = name[0] = '\0';
    int size = kUserTextBuffer;
    const int directoryLength = libraries.UmGetUserDirectory(id, directory, &size);
    // A failure in the middle stops the walk with false but keeps the users already added; the
    // unbind below still runs.
    if (directoryLength <= 0) {
      ok = false;
      break;
    }
    size = kUserTextBuffer;
    const int nameLength = libraries.UmGetUserName(id, name, &size);
    if (nameLength <= 0) {
      ok = false;
      break;
    }
    const std::string folder = TakeText(directory, sizeof directory, directoryLength);
    // The user's folder must be a folder of the HotSync folder ("..", "." and paths are not).
    if (!IsPlainFileName(folder) || folder == ".") {
      ok = false;
      break;
    }
    names.push_back(TakeText(name, sizeof name, nameLength));
    // Paths come from the folder of this bind: "/p" and "Alice" give "/p/Alice/Backup".
    folders.push_back(g_hotSyncFolder + "/" + folder + "/Backup");
    if (ids) ids->push_back(id);
  }
  UnbindPalmDesktop();
  return ok;
}

bool LoadPocketPCUsers(std::vector<std::string>& names) {
  names.clear();
  RegistryStore store = HandheldRegistry();
  if (!store.KeyExists(kPartnersKey)) return false;
  for (const std::string& id : store.SubKeyNames(kPartnersKey)) {
    if (id.find_first_not_of('f') == std::string::npos) continue;  // "" and "f", "ff", ...
    std::string name;
    // A partner without DisplayName ends the walk with false; the names added before it remain.
    if (!store.ReadString(std::string(kPartnersKey) + "\\" + id, "DisplayName", name)) return false;
    names.push_back(Cp1252ToUtf8(name));
  }
  return true;
}

}  // namespace corvalin
