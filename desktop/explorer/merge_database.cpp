// The Merge Database command.
#include "merge_database.h"

#include <QFile>
#include <string>

#include "corvalin_pdb.h"
#include "db_cache.h"
#include "db_list_view.h"
#include "desktop_seams.h"
#include "desktop_user_dialogs.h"
#include "main_window.h"
#include "record_pairing.h"
#include "record_actions.h"
#include "security.h"

namespace corvalin {

namespace {

void Warn(TDatabaseListView& main, const QString& text, const QString& caption) {
  main.Services().messages->Show(text, caption, DesktopIcon::Warning, DesktopButtons::Ok);
}

// The open check of the chosen database: free, or its access password typed. Silent refusals (the
// password prompt cancelled) say nothing more.
bool MayReadDatabase(TDatabaseListView& main, const CorvalinPDB& database) {
  switch (OpenAccessLevel(database.GetInfo())) {
    case 0: return true;
    case 1: return PromptAccessPassword(database.GetInfo()) == 1;
    default:
      Warn(main, QStringLiteral("Action Not Allowed for this Database!"), QStringLiteral("ACCESS DENIED"));
      return false;
  }
}

}  // namespace

void MergeDatabaseClick(TDatabaseListView& main) {
  TDBListView* window = RecordActions::GetActiveListWindow(main);
  if (window && window->Database()) MergeIntoDatabase(main, window->Database());
}

void MergeIntoDatabase(TDatabaseListView& main, CorvalinPDB* a) {
  if (!a) return;
  DesktopState& state = main.State();
  if (ChooseDatabaseFile(main) != kModalOk || state.selectedFileRow == -1) return;
  const QString path = state.selectedFilePath;
  CorvalinPDB* b = main.Cache().Open(QFile::encodeName(path).constData());
  if (!b) return;
  const bool shownInWindow = main.WindowOfPath(QString::fromLocal8Bit(b->GetFilePath())) != nullptr;
  // A database merged with itself gains nothing and would read the records it writes.
  if (b == a || (!shownInWindow && !MayReadDatabase(main, *b))) {
    main.Cache().Release(b);
    return;
  }
  // One way, B left as it is; the records paired by the one rule of every merge of two copies.
  if (MergeCopyInto(*a, *b) == -1) {
    Warn(main, QStringLiteral("ERROR: Field Types of Database:%1 do not match that of this database!").arg(path),
         QStringLiteral("ERROR"));
  } else {
    a->CreateFilterTable();
    if (auto* window = dynamic_cast<TDBListView*>(main.WindowOfPath(QString::fromLocal8Bit(a->GetFilePath())))) {
      window->FillGrid();
      window->update();
      window->UpdateStatusBar();
    }
  }
  if (main.Cache().UseCount(b) >= 2) main.MarkWindowsOfPath(QString::fromLocal8Bit(b->GetFilePath()), true, true);
  main.Cache().Release(b);
}

void RegisterMergeCommand(DesktopNeighbours& neighbours) {
  neighbours.commands[QStringLiteral("MergeDatabase")] = [](TDatabaseListView& main) { MergeDatabaseClick(main); };
}

}  // namespace corvalin
