// The binding to the Palm Desktop: the HotSync folder, the HotSync users with their backup folders and
// ids, file installs for a user, and the partners of ActiveSync as a second user list.
//
// The operations the Palm Desktop's libraries gave are the interface PalmDesktopLibraries. Its
// implementation over the handheld user directory (platform/handheld) stands for the libraries on
// Linux: the "CondInst" folder stands for the conduit manager (missing folder: -1201), the Palm Desktop
// folder's "users.dat" for the user library (not readable: -1206), and the HotSync program is
// "<Palm Desktop folder>/HotSync.exe". Tests put a double of the interface in its place. The binding
// is module-wide state used on one thread: bind, work and unbind within one call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvalin {

// Result codes of the binding (0 success; -1000 .. -1017 are the conduit manager's own).
enum PalmInstallerCode {
  kPalmOk = 0,
  kCondMgrBufferTooSmall = -1010,
  kCondMgrNotLoaded = -1201,
  kCondMgrInvalid = -1202,
  kUserDataNotLoaded = -1206,
  kInstaideNotLoaded = -1211,
};

class PalmDesktopLibraries {
 public:
  virtual ~PalmDesktopLibraries() = default;
  // Loading the three libraries from the folder: 0, or -1201, -1206, -1211.
  virtual int LoadCondMgr(const std::string& folder) = 0;
  virtual int LoadUserData(const std::string& folder) = 0;
  virtual int LoadInstaide(const std::string& folder) = 0;
  // Whether the conduit manager has CmGetHotSyncExecPath.
  virtual bool HasHotSyncExecPath() = 0;
  // The HotSync program's path into `buffer` of *size bytes: 0, -1010 with the size needed in *size
  // when the buffer is too small, or another conduit manager code.
  virtual int CmGetHotSyncExecPath(char* buffer, int* size) = 0;
  // Whether the four user and install functions were found.
  virtual bool ResolveUserFunctions() = 0;
  // The id of user `index`: 0 while users remain, else non-zero.
  virtual int UmGetUserID(int index, uint32_t* id) = 0;
  // The user's folder name (below the HotSync folder) and name into `buffer` of *size bytes: the
  // number of characters (> 0), or 0 or less on failure.
  virtual int UmGetUserDirectory(uint32_t id, char* buffer, int* size) = 0;
  virtual int UmGetUserName(uint32_t id, char* buffer, int* size) = 0;
  // Installs a file for the HotSync user of that name: 0 done, else failed.
  virtual int PltInstallFile(const std::string& userName, const std::string& path) = 0;
  // Releases what the loads took.
  virtual void Unload() = 0;
};

// Sets the libraries the binding uses (not owned); null restores the implementation over the handheld
// user directory.
void SetPalmDesktopLibraries(PalmDesktopLibraries* libraries);
PalmDesktopLibraries& CurrentPalmDesktopLibraries();

int LoadCondMgr(const std::string& folder);
int LoadUserData(const std::string& folder);
int LoadInstaide(const std::string& folder);
// The folder of the HotSync program (its path cut at the last separator when it names an ".exe"): 0,
// -1202 without CmGetHotSyncExecPath, or the call's code. A buffer too small is retried once with the
// size asked for plus 10; a second -1010, or a size asked for that is not larger, gives -1010.
int GetHotSyncFolder(std::string& folder);
// The message of a code (nothing for 0), caption "Palm Installer", to the message sink.
void PalmInstallerErrorText(int code);
// The text of a code ("" for 0).
const char* PalmInstallerMessage(int code);
// Binds: the "CondInst" folder of the Conduit (else ActiveSync) options key, then the three loads and
// the HotSync folder; a failed load's message is shown. False when anything is missing.
bool BindPalmDesktop();
void UnbindPalmDesktop();
// The HotSync folder found by the last BindPalmDesktop.
const std::string& BoundHotSyncFolder();

// The HotSync users: names, their "<HotSync folder>/<user folder>/Backup" folders and (when given)
// ids, index-aligned. False when the binding fails (lists untouched) or a user's folder or name cannot
// be read or its folder is not a plain name (the users before stay).
bool LoadPalmUsers(std::vector<std::string>& names, std::vector<std::string>& folders,
                   std::vector<uint32_t>* ids = nullptr);
// The display names of the ActiveSync partners. False when there is no partners key, or a partner has
// no "DisplayName" (the names before it stay).
bool LoadPocketPCUsers(std::vector<std::string>& names);

}  // namespace corvalin
