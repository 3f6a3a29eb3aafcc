/*
 * Forwards the configuration run to the options dialog and writes the program's folder into the
 * user registry.
 */
#include "conduit_configuration.h"

#include "registry_store.h"
#include "tidewell_options_dialog.h"

namespace corvalin {

bool RunConduitConfiguration(MultiSyncSettings& settings, SyncDialogServices& services, QWidget* owner) {
  return RunOptionsDialog(settings, services, owner);
}

bool StoreProgramFolder(const std::string& folder) {
  // Gives WriteString's result unchanged; main only reports a false one on standard error and goes
  // on to the dialog.
  return UserRegistry().WriteString(kPalmCondPathKey, kPalmCondPathValue, folder);
}

}  // namespace corvalin
