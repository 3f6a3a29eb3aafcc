// cvlcondcfg, the configuration program of the Palm conduit's per-database settings: dialog 20000
// "Corvalin Tidewell Options" over "MultiSyncSettings.dat", with the sync utility's dialogs. The
// desktop manager starts it from the folder stored as "PalmCondPath", which the program writes at
// every start.
#pragma once

#include <string>

class QWidget;

namespace corvalin {

class MultiSyncSettings;
class SyncDialogServices;

inline constexpr const char* kPalmCondPathKey = "Software\\Brevik Software\\Corvalin4";
inline constexpr const char* kPalmCondPathValue = "PalmCondPath";

// Loads the settings when they are not loaded ("Could not initialize DeDori settings: " with the file
// and line that could not be read, and false, when they do not load; the file stays as it is), runs dialog 20000 and gives true when it ended with OK
// (the file is then written).
bool RunConduitConfiguration(MultiSyncSettings& settings, SyncDialogServices& services, QWidget* owner = nullptr);

// Stores the program's folder as "PalmCondPath"; false when it could not be written.
bool StoreProgramFolder(const std::string& folder);

}  // namespace corvalin
