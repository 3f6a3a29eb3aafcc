// Pairing a device folder with the desktop.
#include "device_pairing.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codepage.h"
#include "file_replace.h"
#include "file_system.h"
#include "file_utils.h"
#include "folder_device.h"

namespace corvalin {

std::string DeviceFolderSetting(const RegistryStore& store) {
  // A non-empty CVLSYNC_DEVICE wins over the registry. An empty variable counts as unset, so the
  // stored "DeviceFolder" is read. ReadString's result is not checked, and `folder` starts empty.
  if (const char* env = std::getenv("CVLSYNC_DEVICE"); env && *env) return env;
  std::string folder;
  store.ReadString(kSyncSettingsKey, "DeviceFolder", folder);
  return folder;
}

namespace {

bool MakeFolder(const std::string& path, std::string* error) {
  // EEXIST is accepted only after stat shows a directory, so a regular file with that name fails.
  // When errno is 0 here, the message reports ENOTDIR.
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  }
  *error = "cannot create the folder " + path + ": " + std::strerror(errno ? errno : ENOTDIR);
  return false;
}

}  // namespace

bool PairDevice(RegistryStore& store, const std::string& folderGiven, const std::string& displayName,
                std::string* error, int32_t* pairedId) {
  std::string ignored;
  // A null `error` is sent to a local sink, so each failure path below can assign to *error
  // without a check.
  if (!error) error = &ignored;
  if (folderGiven.empty() || displayName.empty()) {
    *error = "a device folder and a display name are needed";
    return false;
  }
  FileSystem& files = *FileSystem::Default();
  if (!MakeFolder(folderGiven, error)) return false;
  std::string folder;
  // The absolute path is stored as "DeviceFolder". When RealPath fails, the path as given is kept.
  if (files.RealPath(folderGiven, &folder) != 0) folder = folderGiven;
  if (!MakeFolder(folder + "/fs", error)) return false;

  const std::string confPath = folder + "/device.conf";
  FolderDeviceConfig config;
  FileBlock block;
  // device.conf is read up to 1 MiB. ENOENT means a fresh device; any other read error stops the
  // pairing before anything is written.
  const int readError = ReadWholeFile(files, confPath, &block, 1 << 20);
  if (readError && readError != ENOENT) {
    *error = confPath + ": " + std::strerror(readError);
    return false;
  }
  std::string line;
  if (!readError &&
      !ParseFolderDeviceConfig(std::string(reinterpret_cast<const char*>(block.data.get()), block.size), &config,
                               &line)) {
    *error = confPath + ": cannot read the line \"" + line + "\"";
    return false;
  }
  // A new id is drawn when there is no device.conf, or when one exists without an id line. Only a
  // fresh file also gets the personal folder "\My Documents".
  if (readError || !config.hasId) {
    if (readError) {
      config.hasPersonal = true;
      config.personal = "\\My Documents";
    }
    uint32_t id = 0;
    // The loop runs at least once because id starts at 0. Masking to 31 bits leaves only 0 to
    // retry (kInvalidDeviceId); a draw of 0x80000000 masks to 0 and is drawn again. The other two
    // conditions can no longer hold after the mask.
    while (id == 0 || id == 0xFFFFFFFFu || id > 0x7FFFFFFFu) {
      if (files.RandomBytes(&id, sizeof id) != 0) {
        *error = "no random bytes for a device id";
        return false;
      }
      id &= 0x7FFFFFFFu;
    }
    config.hasId = true;
    config.id = static_cast<int32_t>(id);
    const std::string text = FolderDeviceConfigText(config);
    // ReplaceFileWith gets the whole text at once. Any nonzero errno it returns ends the pairing.
    if (const int writeError = ReplaceFileWith(files, confPath, [&](WritableFile& out) {
          return out.Append(text.data(), text.size());
        })) {
      *error = confPath + ": " + std::strerror(writeError);
      return false;
    }
  }
  // An existing device.conf may carry id 0 or -1 (guest), and neither can name a partner key.
  if (config.id == kInvalidDeviceId || config.id == kGuestDeviceId) {
    *error = confPath + ": the device id names no partner";
    return false;
  }
  char hex[16];
  // The hex is lower case without leading zeros, so id 0x1A2B gives the partner key
  // "...\Partners\1a2b". Sixteen bytes hold the eight digits at most.
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(static_cast<uint32_t>(config.id)));
  const std::string partner = std::string(kCePartnersKey) + "\\" + hex;
  // The writes run in this order and stop at the first failure; values written before it stay in
  // the store.
  if (!store.WriteString(partner, "DisplayName", displayName) ||
      !store.WriteString(kCeServicesKey, "Last Device", hex) ||
      !store.WriteString(kSyncSettingsKey, "DeviceFolder", folder) ||
      // The partnership's synchronisation key: the desktop's handheld users list the partner by it.
      !(store.KeyExists(partner + "\\Services\\Synchronization") ||
        store.CreateKey(partner + "\\Services\\Synchronization"))) {
    *error = "cannot write the registry store: " + store.LastError();
    return false;
  }
  if (pairedId) *pairedId = config.id;
  return true;
}

bool IsSafeFolderName(const std::string& name) {
  // This check adds to IsPlainFileName by refusing "." and bytes below 0x20 and 0x7F. Bytes above
  // 0x7F pass.
  if (!IsPlainFileName(name) || name == ".") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

int RunPairCommand(RegistryStore& store, const std::vector<std::string>& args, std::string* message) {
  if (args.size() != 2 || args[0].empty() || args[1].empty()) {
    *message = "usage: CVLSync --pair <device folder> <display name>";
    return 2;
  }
  // Round-tripping catches characters outside Windows-1252. For example, a name with "€" survives,
  // but one with a CJK character comes back changed and is refused.
  const std::string name = Utf8ToCp1252(args[1]);
  if (Cp1252ToUtf8(name) != args[1]) {
    *message = "the display name must be Windows-1252 text: " + args[1];
    return 2;
  }
  // The UTF-8 argument is checked here, not the converted `name`. The message quotes the same
  // text.
  if (!IsSafeFolderName(args[1])) {
    *message = "the display name must be usable as a folder name (not \".\" or \"..\", no \"/\", \"\\\" or "
               "control characters): " + args[1];
    return 2;
  }
  std::string error;
  int32_t paired = 0;
  if (!PairDevice(store, args[0], name, &error, &paired)) {
    *message = "The device could not be paired: " + error;
    return 1;
  }
  char id[16];
  std::snprintf(id, sizeof id, "%x", static_cast<unsigned>(static_cast<uint32_t>(paired)));
  *message = "Paired " + args[0] + " as \"" + args[1] + "\" (device " + id + ")";
  return 0;
}

}  // namespace corvalin
