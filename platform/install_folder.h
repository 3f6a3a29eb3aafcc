// The product's install folder: the folder where the sync utility, the data exchange tool and the
// conduit tools keep the files they share ("MultiSyncSettings.dat", "syncdb.dat", "ODBCSync", ...).
//
// The value "InstallDir" under "Software\Brevik Software\Corvalin4" names it. Linux has no installer
// that writes the value, so the first program that asks makes the default folder and stores it there;
// every program then finds the same folder.
#pragma once

#include <string>

#include "registry_store.h"

namespace corvalin {

// The key and value that name the install folder.
inline constexpr const char* kInstallDirKey = "Software\\Brevik Software\\Corvalin4";
inline constexpr const char* kInstallDirValue = "InstallDir";

// The folder for the install folder when the store names none: $XDG_DATA_HOME/corvalin when that
// variable holds an absolute path, else ~/.local/share/corvalin. Empty when no home folder is known.
std::string DefaultInstallFolder();

// The install folder, without a trailing separator: the value "InstallDir" when it is set (the folder is
// made when missing), else DefaultInstallFolder(), made and written into the store. Empty when the
// folder cannot be made or the value cannot be stored; `error` (when given) then says why.
std::string InstallFolder(RegistryStore& store, std::string* error = nullptr);
// The same on the process-wide store.
std::string InstallFolder();

}  // namespace corvalin
