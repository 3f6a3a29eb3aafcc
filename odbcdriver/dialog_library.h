// The driver's dialogs, shown by the dialog library libodbccvl_setupui.so (Qt), which the driver loads
// from its own folder when a dialog is first needed and never unloads. The library is not loaded at all
// where no dialog could be seen (no display named and no Qt already in the process); then, and when the
// library is missing or of another version, every dialog answers "cancelled" at once.
#pragma once

#include <string>

#include "connection.h"
#include "data_source.h"
#include "odbc_api.h"

namespace corvalin::odbc {

// The file name of the dialog library, looked for beside the driver library.
inline constexpr const char* kDialogLibraryName = "libodbccvl_setupui.so";

// The set-up dialog over the data source values of `attributes` (DSN, Description, DefaultPath,
// DefaultFile, Password): true after OK with the five values replaced; false when cancelled or shown
// nowhere. Safe on any thread. Fits SetSetupDialogRunner.
bool RunSetupDialogFromLibrary(HWND parent, DataSourceAttributes& attributes);

// The stop sound where a GUI runs; nothing elsewhere.
void BeepFromLibrary();

// The database password prompt of the dialog library.
class DialogPasswordPrompt : public PasswordPrompt {
 public:
  bool AskDatabasePassword(const std::string& path, std::string* answer) override;
  // The one instance the driver library installs for its connections.
  static DialogPasswordPrompt& Instance();
};

}  // namespace corvalin::odbc
