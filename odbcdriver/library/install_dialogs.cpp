// Part of libodbccvl.so only (the driver's unit tests link the driver without it): when the library is
// loaded, ConfigDSN's set-up dialog and stop sound and the connections' password prompt become those of
// the dialog library (dialog_library.h).
#include "config_dsn.h"
#include "connection.h"
#include "dialog_library.h"

namespace corvalin::odbc {
namespace {

struct InstallDialogs {
  InstallDialogs() {
    SetSetupDialogRunner(&RunSetupDialogFromLibrary);
    SetStopSound(&BeepFromLibrary);
    CODBCConnection::SetDefaultPasswordPrompt(&DialogPasswordPrompt::Instance());
  }
};
const InstallDialogs g_installDialogs;

}  // namespace
}  // namespace corvalin::odbc
