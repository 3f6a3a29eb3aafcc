// Adding, changing and removing the driver's data sources (ConfigDSN, which the ODBC installer calls for
// SQLConfigDataSource), and registering the driver itself in the installer's driver list
// (DllRegisterServer / DllUnregisterServer).
#pragma once

#include <string>

#include "data_source.h"
#include "odbc_api.h"

namespace corvalin::odbc {

// The driver's name in the installer's driver list.
inline constexpr const char* kDriverDescription = "Corvalin Driver (*.pdb)";

// The set-up dialog over a data source's attributes (DSN, Description, DefaultPath, DefaultFile,
// Password): true when the user confirmed, with the attributes changed; false when cancelled. Hosts that
// can show it install one; while none is installed, ConfigDSN works as if it had no window.
using SetupDialogRunner = bool (*)(HWND parent, DataSourceAttributes& attributes);
void SetSetupDialogRunner(SetupDialogRunner runner);

// The stop sound ConfigDSN gives for a request it does not know; none is silent.
using StopSound = void (*)();
void SetStopSound(StopSound sound);

// ConfigDSN. `attributes` is the installer's list of "key=value" texts ended by an empty text (a pair
// text may also hold several pairs joined by ";"). ODBC_ADD_DSN writes the data source whole (its
// section replaced, the four stored keys written); ODBC_CONFIG_DSN first completes the given attributes
// from the stored ones; ODBC_REMOVE_DSN removes it. FALSE for an invalid or empty name, a cancelled
// dialog, a write that failed, or another request (which also sounds the stop sound).
BOOL ConfigDataSource(HWND parent, WORD request, const char* driver, const char* attributes);

// The absolute path of the loaded driver library (of the executable when the driver is linked in).
std::string DriverLibraryPath();

// Adds the driver's entry to the installer's driver list with Driver= and Setup= both `libraryPath`
// (the installer finds ConfigDSN through Setup=). kRegistrationFailed when the installer failed, e.g.
// without write access to its file.
RegistrationResult RegisterDriver(const std::string& libraryPath);

// Removes the driver's entry (when its usage count drops to zero) and its data sources.
RegistrationResult UnregisterDriver();

}  // namespace corvalin::odbc
