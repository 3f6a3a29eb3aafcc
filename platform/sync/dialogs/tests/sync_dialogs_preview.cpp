// sync_dialogs_preview 110|20000|104|20001
// Shows one of the sync settings dialogs over a made-up set-up in a scratch folder (its own registry
// file, two ActiveSync users, three databases, Palm and Pocket PC users), for screenshots.
#include <QApplication>
#include <QTimer>
#include <QListWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "active_sync_settings_dialog.h"
#include "corvalin_pdb.h"
#include "engine_context.h"
#include "handheld_setup.h"
#include "install_folder.h"
#include "registry_store.h"
#include "select_users_dialog.h"
#include "sync_dialog_services.h"
#include "sync_options.h"
#include "sync_options_dialog.h"
#include "sync_settings.h"
#include "tidewell_options_dialog.h"

using namespace corvalin;

namespace {

// An empty database of the name, saved at `path` (a listed database is judged as Open judges it).
bool Database(const std::string& path, const std::string& name) {
  // Writes an empty database with the given name to the path and returns Save's ok flag. On false,
  // main stops with exit code 1 before any dialog opens.
  CorvalinPDB db;
  db.SetName(name.c_str());
  db.SetFilePath(path.c_str());
  return db.Save().ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the value is "110". That value, like any other unknown one, reaches the
  // final else, which shows the settings dialog.
  const std::string which = argc > 1 ? argv[1] : "110";
  SetEngineProfile(DeviceSyncProfile());
  // mkdtemp replaces the XXXXXX in place and creates the folder. That is why the pattern is a
  // writable char array and not a string literal.
  char pattern[] = "/tmp/sync_preview_XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (!made) return 1;
  const std::string root = made;
  // The registry path is set before UserRegistry is asked for, so the writes that follow go to the
  // registry file inside the scratch folder.
  SetRegistryPath(root + "/registry");
  RegistryStore& store = UserRegistry();
  store.WriteString(kInstallDirKey, kInstallDirValue, root + "/install");
  std::filesystem::create_directories(root + "/install");
  for (const char* user : {"Bob's Pocket PC", "Ann Lee", "CondInst"})
    std::filesystem::create_directories(root + "/desk/" + user);
  store.WriteString(kActiveSyncOptionsKey, "DesktopDatabaseDir", root + "/desk");
  store.WriteString(std::string(kActiveSyncOptionsKey) + "\\Ann Lee", "CmdBefore", "/usr/local/bin/before-sync.sh");
  store.WriteString(std::string(kActiveSyncOptionsKey) + "\\Ann Lee", "CmdOptionBefore", "1");
  // Two Palm users of a Palm Desktop folder.
  std::string error;
  WriteHandheldSetUp(root + "/registry", root, "palm-desktop|Palm\npalm-user|7|Carol Diaz|DiazC\npalm-user|9|Dan|Dan\npalm-conduit\n", &error);
  std::filesystem::create_directories(root + "/condinst");
  store.WriteString(kConduitOptionsKey, "CondInst", root + "/condinst");
  // Two partner keys are written, each with a display name that matches one of the user folders
  // made above.
  for (const char* id : {"1a2b", "3c4d"})
    store.WriteString(std::string("Software\\Microsoft\\Windows CE Services\\Partners\\") + id, "DisplayName",
                      id[0] == '1' ? "Bob's Pocket PC" : "Ann Lee");

  // Load runs before the three entries are added. A database that cannot be saved, or an entry
  // that AddEntry refuses, ends the run with exit code 1.
  MultiSyncSettings settings;
  settings.Load();
  const char* names[3] = {"Customers", "Orders 2026", "Inventory"};
  for (const char* name : names) {
    const std::string path = root + "/" + name + ".pdb";
    if (!Database(path, name) || !settings.AddEntry(path)) return 1;
  }
  // The first entry gets two users on different platforms, included-users mode, a before command
  // and the data exchange flag. Dialogs 104 and 20001 therefore open with filled-in values.
  MultiSyncEntry& entry = *settings.GetEntry(0);
  entry.AddUser("Bob's Pocket PC", kPocketPCPlatform, false);
  entry.AddUser("Dan", kPalmPlatform, true);
  entry.usersMode = kIncludedUsers;
  entry.SetCommandBefore("/usr/local/bin/export-customers.sh --quiet");
  entry.odbcSync = true;

  QApplication app(argc, argv);
  QtSyncDialogServices services;
  // For as long as the dialogs run, library messages appear as error boxes through the services.
  SyncMessagesAsBoxes messages(services);
  int result = 0;
  if (which == "20000" || which == "20000-delete") {
    TidewellOptionsDialog dialog(settings, services);
    // "20000-delete": Delete pressed on the first database, its question on the screen.
    if (which == "20000-delete") QTimer::singleShot(300, &dialog, [&dialog] { dialog.DeleteClick(); });
    result = dialog.exec();
  } else if (which == "104") {
    SyncOptionsDialog dialog(entry, services);
    result = dialog.exec();
  } else if (which == "20001") {
    SelectUsersDialog dialog(entry, services);
    // When LoadUsers fails, its message has already been shown and result stays 0
    // (QDialog::Rejected), so the program exits with 1. Row 0 of the selected list is made current
    // so the storage-card box starts enabled.
    if (dialog.LoadUsers()) {
      dialog.Selected()->setCurrentRow(0);
      result = dialog.exec();
    }
  } else {
    // The bool maps to 1 or 0, the values of QDialog::Accepted and QDialog::Rejected, so the exit
    // code below means the same for every dialog.
    result = ShowSettingsDialog(services) ? 1 : 0;
  }
  // The scratch folder is removed before exit; the exit code is 0 only when the dialog was
  // accepted.
  std::filesystem::remove_all(root);
  return result == QDialog::Accepted ? 0 : 1;
}
