/*
 * Installs the design part into the shell's neighbours. The constructor sets itself as
 * neighbours.design, remembering the seam that was there, and sets databaseSaved so that a noted
 * forms rename follows each save; the destructor undoes both. RunEditField edits one field on a
 * heap copy of record 0 through EditFieldDefinition. RunDBProperties runs the properties hub on
 * the caller's working copy.
 */
#include "design_dialogs.h"

#include <memory>

#include "corvalin_pdb.h"
#include "database_properties.h"
#include "database_settings.h"
#include "desktop_services.h"
#include "edit_field_form.h"
#include "main_window.h"

namespace corvalin {

DesignPartDialogs::DesignPartDialogs(DesktopNeighbours& neighbours)
    : neighbours_(neighbours), previous_(neighbours.design) {
  neighbours.design = this;
  // A forms data file noted for a new database name follows the database's save under that name.
  neighbours.databaseSaved = [](TDatabaseListView& main, CorvalinPDB* db) {
    // Only a failed rename (-1) is reported. A result of 0 (no note, or the database's name or
    // path no longer match) and 1 pass silently.
    if (CarryOutFormsRename(db) < 0)
      main.Services().messages->Show(QStringLiteral("The Forms database could not be renamed; it keeps its old name."),
                                     QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
  };
}

DesignPartDialogs::~DesignPartDialogs() {
  // The previous seam is restored only while this object is still the installed one; databaseSaved
  // is cleared in every case.
  if (neighbours_.design == this) neighbours_.design = previous_;
  neighbours_.databaseSaved = nullptr;
}

int EditFieldDefinition(TDatabaseListView& main, QWidget* parent, DbInfoRecord& info, CorvalinPDB* db, int field) {
  // A missing database or a field outside 0 to kFieldCount - 1 returns 0 without showing the
  // dialog.
  if (!db || field < 0 || field >= kFieldCount) return 0;
  TEditFieldForm dialog(main, parent);
  dialog.LoadFieldDefinition(info, field, db);
  dialog.ShowTypeControls();
  if (main.Services().dialogs->Run(dialog) != kModalOk) return 0;
  // Cancel gives 0. After OK, the result is whatever ApplyChanges reports: 1 only when the
  // definition reached the database.
  return dialog.ApplyChanges();
}

int DesignPartDialogs::RunEditField(TDatabaseListView& main, CorvalinPDB* database, int field) {
  if (!database) return kModalCancel;
  // The dialog edits this copy; the database itself changes only inside ApplyChanges, which writes
  // the image into the database's layout.
  auto image = std::make_unique<DbInfoRecord>(database->GetInfo());
  return EditFieldDefinition(main, &main, *image, database, field) == 1 ? kModalOk : kModalCancel;
}

int DesignPartDialogs::RunDBProperties(TDatabaseListView& main, CorvalinPDB* database, DbInfoRecord& info,
                                       bool untitled) {
  if (!database) return kModalCancel;
  TDBProperties hub(main, neighbours_, &main);
  hub.SetDatabase(info, untitled, database);
  // The hub's modal result is passed straight back; copying `info` into the database after OK is
  // left to the caller.
  return main.Services().dialogs->Run(hub);
}

}  // namespace corvalin
