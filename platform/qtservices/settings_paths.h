// Where the desktop programs keep their per-user settings file.
#pragma once

#include <QString>

namespace corvalin {

// The folder of the per-user settings: $CORVALIN_SETTINGS_DIR, else $XDG_CONFIG_HOME/corvalin, else
// ~/.config/corvalin (beside the registry store).
QString SettingsFolder();
// The settings file in that folder: an existing file whose name is "CD.INI" in any letter case, else
// the folder and "CD.INI".
QString SettingsFilePath();

}  // namespace corvalin
