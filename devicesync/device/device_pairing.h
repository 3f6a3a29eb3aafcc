// Which folder is the device, and pairing a folder with this desktop as an ActiveSync partner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registry_store.h"

namespace corvalin {

constexpr char kSyncSettingsKey[] = "Software\\Brevik Software\\Corvalin4\\ActiveSync";
constexpr char kCeServicesKey[] = "Software\\Microsoft\\Windows CE Services";
constexpr char kCePartnersKey[] = "Software\\Microsoft\\Windows CE Services\\Partners";

// The device folder: $CVLSYNC_DEVICE when set, else "DeviceFolder" under the sync settings key; "" when
// neither names one.
std::string DeviceFolderSetting(const RegistryStore& store);

// Pairs the folder `folder` (a local path) with this desktop under `displayName` (Windows-1252): makes
// the folder and its fs/ when missing, writes device.conf with a new id when it has none (a
// device.conf that exists keeps its values), and writes the partner key "<Partners>\<id in hex>" with
// "DisplayName" and its "Services\Synchronization" sub-key, "Last Device" and "DeviceFolder" (the
// folder's absolute path). False with the reason in
// *error.
bool PairDevice(RegistryStore& store, const std::string& folder, const std::string& displayName, std::string* error,
                int32_t* id = nullptr);

// Whether a text taken from outside (a card id, a partner name) can stand as one folder name inside the
// partner's folders: not empty, no "/" or "\", no "..", not "." and no control character.
bool IsSafeFolderName(const std::string& name);

// The command "--pair <folder> <display name>" of CVLSync: `args` are the texts after "--pair" (UTF-8).
// Gives the exit code (0 paired, 1 the pairing failed, 2 wrong arguments) and the line to show in
// *message. A display name that cannot name the partner's desktop folder is refused (2).
int RunPairCommand(RegistryStore& store, const std::vector<std::string>& args, std::string* message);

}  // namespace corvalin
