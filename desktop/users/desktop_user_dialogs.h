// The handheld user dialogs (handheld_user_dialogs.h) as the desktop manager's main window uses them: its
// install dialog, the install after a save, the database picker and the "CustomUsers" command.
#pragma once

#include <QString>

#include "handheld_user_dialogs.h"

namespace corvalin {

class TDatabaseListView;
struct DesktopNeighbours;

// The install dialog of the main window, made at its first use and owned by the main window.
TInstallForm& InstallForm(TDatabaseListView& main);

// The install after a save (when the file is not in a directly synchronised folder): with the automatic
// install preference and a user whose database folder holds the file, the file is installed to that
// user at once; otherwise, when there are handheld users, the install dialog is shown for the file with
// the window's user preselected.
void InstallAfterSave(TDatabaseListView& main, const QString& path, const QString& windowUser);

// The database picker over the main window and its state.
int ChooseDatabaseFile(TDatabaseListView& main);

// Registers the handheld commands of the main window ("CustomUsers") in the command table.
void RegisterHandheldCommands(DesktopNeighbours& neighbours);

}  // namespace corvalin
