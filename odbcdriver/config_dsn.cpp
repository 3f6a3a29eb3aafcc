// Data source set-up and driver registration through the ODBC installer.
#include "config_dsn.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <string>

namespace corvalin::odbc {

namespace {

// Stored as atomics, so a host may install a runner or sound while ConfigDataSource runs on
// another thread. Each call loads the current one.
std::atomic<SetupDialogRunner> g_setupDialog{nullptr};
std::atomic<StopSound> g_stopSound{nullptr};

}  // namespace

void SetSetupDialogRunner(SetupDialogRunner runner) { g_setupDialog.store(runner); }
void SetStopSound(StopSound sound) { g_stopSound.store(sound); }

BOOL ConfigDataSource(HWND parent, WORD request, const char* driver, const char* attributes) {
  DataSourceAttributes values(';');
  values.ParseList(attributes, ';');
  // Read before the dialog runs, so a data source the user renames can still have its old section
  // removed below.
  const std::string formerName = values.Value("DSN");
  if (request == ODBC_CONFIG_DSN && !formerName.empty()) values.ReadFromIni();

  // The dialog runs only for add and configure requests with a parent window. A cancel returns
  // before anything is written or removed.
  if ((request == ODBC_ADD_DSN || request == ODBC_CONFIG_DSN) && parent) {
    SetupDialogRunner runner = g_setupDialog.load();
    if (runner && !runner(parent, values)) return FALSE;
  }

  // Read again because the dialog may have changed the name.
  const std::string name = values.Value("DSN");
  if (name.empty() || !SQLValidDSN(name.c_str())) return FALSE;

  switch (request) {
    case ODBC_REMOVE_DSN:
      return SQLRemoveDSNFromIni(name.c_str()) ? TRUE : FALSE;
    case ODBC_CONFIG_DSN:
      // On a rename the old section goes first. If that fails, nothing is written under the new
      // name.
      if (!formerName.empty() && name != formerName && !SQLRemoveDSNFromIni(formerName.c_str())) {
        return FALSE;
      }
      [[fallthrough]];
    case ODBC_ADD_DSN: {
      SQLRemoveDSNFromIni(name.c_str());  // a fresh section; failing here only means there was none
      // An empty or missing driver argument falls back to the driver's own list name.
      const char* description = driver && *driver ? driver : kDriverDescription;
      if (!SQLWriteDSNToIni(name.c_str(), description)) return FALSE;
      return values.WriteToIni() ? TRUE : FALSE;
    }
    default:
      if (StopSound sound = g_stopSound.load()) sound();
      return FALSE;
  }
}

// dladdr on this function's own address finds the module it was loaded from. realpath makes that
// absolute, falling back to the name as loaded. When dladdr fails the result is empty.
std::string DriverLibraryPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&DriverLibraryPath), &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

RegistrationResult RegisterDriver(const std::string& libraryPath) {
  if (libraryPath.empty()) return kRegistrationFailed;
  // The installer's list: the description, then "key=value" texts, each ended by a NUL, and an empty
  // text at the end.
  std::string entry = kDriverDescription;
  // Appending '\0' to a std::string keeps the NUL inside it. c_str() then hands over the whole
  // list, for example "Corvalin Driver (*.pdb)\0Driver=/p/x.so\0Setup=/p/x.so\0\0".
  entry += '\0';
  entry += "Driver=" + libraryPath;
  entry += '\0';
  entry += "Setup=" + libraryPath;
  entry += '\0';
  entry += '\0';
  // The installer writes its target path here. The result looks only at the success flag.
  char pathOut[PATH_MAX] = {};
  WORD pathLength = 0;
  DWORD usageCount = 0;
  BOOL ok = SQLInstallDriverEx(entry.c_str(), nullptr, pathOut, sizeof pathOut, &pathLength,
                               ODBC_INSTALL_COMPLETE, &usageCount);
  return ok ? kRegistrationOk : kRegistrationFailed;
}

RegistrationResult UnregisterDriver() {
  DWORD usageCount = 0;
  return SQLRemoveDriver(kDriverDescription, TRUE, &usageCount) ? kRegistrationOk : kRegistrationFailed;
}

}  // namespace corvalin::odbc
