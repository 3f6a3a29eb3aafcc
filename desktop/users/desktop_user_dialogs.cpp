/*
 * Connects the handheld install and user dialogs to the main window: the after-save install reuses
 * one install form that lives as a direct child of the main window, and the command table gains a
 * "CustomUsers" entry.
 */
#include "desktop_user_dialogs.h"

#include <QFile>

#include "desktop_seams.h"
#include "desktop_services.h"
#include "desktop_state.h"
#include "handheld_install.h"
#include "main_window.h"

namespace corvalin {

TInstallForm& InstallForm(TDatabaseListView& main) {
  auto* form = main.findChild<TInstallForm*>(QStringLiteral("InstallForm"), Qt::FindDirectChildrenOnly);
  // Parented to main, so main owns it and it lasts beyond this call.
  if (!form) form = new TInstallForm(main.Services(), main.State(), &main);
  return *form;
}

void InstallAfterSave(TDatabaseListView& main, const QString& path, const QString& windowUser) {
  if (main.State().prefs.autoInstallToUser) {
    // The path is converted to the local file-name encoding before looking up its user.
    const QString user = QString::fromStdString(FindUserOfPath(QFile::encodeName(path).toStdString()));
    if (!user.isEmpty()) {
      InstallForm(main).InstallToUser(user, path);
      return;
    }
  }
  // With no handheld users there is nobody to pick, so no dialog opens.
  if (SharedUserData().GetNumUsers() <= 0) return;
  TInstallForm& form = InstallForm(main);
  form.ClearFileList();
  // After the clear, the saved file is the only pending file.
  form.PendingFiles[0] = path;
  form.PreselectUser = windowUser;
  main.Services().dialogs->Run(form);
}

int ChooseDatabaseFile(TDatabaseListView& main) { return ChooseDatabaseFile(&main, main.Services(), main.State()); }

void RegisterHandheldCommands(DesktopNeighbours& neighbours) {
  neighbours.commands[QStringLiteral("CustomUsers")] = [](TDatabaseListView& main) {
    TManageCustomUsers manage(main.Services(), &main);
    main.Services().dialogs->Run(manage);
  };
}

}  // namespace corvalin
