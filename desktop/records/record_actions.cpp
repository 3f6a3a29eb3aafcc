/*
 * Carries out the record commands of the active database window: deleting, copying or moving
 * records to another database, exporting them as text to a file or the clipboard, moving to the
 * top or bottom, field reports, the DB Browser toggle and installing to a handheld user. The
 * constructor registers each command by name in the neighbours' command table and registers the
 * object itself; Attach then routes the host's linked-record deletion here. Several commands first
 * commit open record windows of the same file through OKClick, then bind the list window before
 * calling the engine. Other databases come from the main window's cache and go back through
 * ReleaseLinkedDatabase, which saves one whose only user was the action, encrypting marked fields
 * first, or else marks that file's windows for refresh.
 */
#include "record_actions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "cp1252_text.h"
#include "database_files.h"
#include "db_cache.h"
#include "db_list_view.h"
#include "desktop_host.h"
#include "desktop_user_dialogs.h"
#include "display_text.h"
#include "encryption.h"
#include "engine_context.h"
#include "field_report.h"
#include "file_utils.h"
#include "filters.h"
#include "handheld_users.h"
#include "identity.h"
#include "links.h"
#include "main_window.h"
#include "progress_form.h"
#include "record_image.h"
#include "registry_store.h"
#include "security.h"
#include "type_change.h"

namespace corvalin {

namespace {

// Clipboard exports are written to this file in the system temp folder, then read back into the
// clipboard.
const char* const kTempClipboardFile = "tempcvclip.txt";

void Warn(TDatabaseListView& main, const QString& text, const QString& caption) {
  main.Services().messages->Show(text, caption, DesktopIcon::Warning, DesktopButtons::Ok);
}

// Engine paths are 8-bit strings; PathOf and LocalPath convert with Qt's file-name encoding in
// both directions.
QString PathOf(const CorvalinPDB* db) { return QFile::decodeName(db->GetFilePath()); }
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Paths compare without regard to case: "A.PDB" and "a.pdb" count as the same file.
bool SamePath(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }


// The listed records of the bound window, in physical order.
std::vector<uint32_t> ListedRecords(const CorvalinPDB& db) {
  // Physical record numbers in ascending order, each tested with IsRecordShown.
  std::vector<uint32_t> listed;
  for (uint32_t k = 0; k < db.GetRecordCount(); ++k) {
    if (IsRecordShown(db, k)) listed.push_back(k);
  }
  return listed;
}

// The databases of the engine's cascade come from the program's cache and go back through
// ReleaseLinkedDatabase, for as long as the object lives.
class CascadeProvider : public DatabaseProvider {
 public:
  // Installs itself as the engine's database provider and puts the previous one back when
  // destroyed, so it lives only as long as the engine call that needs it.
  CascadeProvider(RecordActions& actions, TDatabaseListView& main)
      : actions_(actions), main_(main), previous_(&CurrentDatabaseProvider()) {
    SetDatabaseProvider(this);
  }
  ~CascadeProvider() override { SetDatabaseProvider(previous_); }
  CorvalinPDB* Borrow(const char* path) override { return main_.Cache().Open(path); }
  // Given back through ReleaseLinkedDatabase, so a database the cascade changed is saved when
  // nothing else uses it.
  void GiveBack(CorvalinPDB* db) override { actions_.ReleaseLinkedDatabase(main_, db); }

 private:
  RecordActions& actions_;
  TDatabaseListView& main_;
  DatabaseProvider* previous_;
};

// The identity of a record for the walks: its header id and stamps, else its place.
std::string RecordIdentity(const CorvalinPDB& db, uint32_t record) {
  uint32_t size = 0;
  // Without a decodable sync header the identity is the record number, for example "#12".
  const uint8_t* image = db.GetRecordImage(record, &size);
  RecordSyncHeader header;
  if (image && DecodeImageSyncHeader(image, size, &header)) {
    RecordKey key;
    RecordKeyOfHeader(header, &key);
    // Sixteen hex digits, three dashes and three numbers of at most ten digits each make at most
    // 49 characters, within the 64.
    char text[64];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x%02x%02x-%u-%u-%u", key.id[0], key.id[1], key.id[2],
                  key.id[3], key.id[4], key.id[5], key.id[6], key.id[7], key.created, key.flags, key.serial);
    return text;
  }
  return "#" + std::to_string(record);
}

}  // namespace

RecordActions::RecordActions(DesktopNeighbours& neighbours) : neighbours_(neighbours) {
  // The database windows' row popup, field report and switching views act through this object.
  neighbours.recordActions = this;
  // The handheld part's picker, directory and install dialog.
  chooseDatabaseFile = [](TDatabaseListView& m) {
    // An empty path when the picker does not return 1.
    return ChooseDatabaseFile(m) == 1 ? m.State().selectedFilePath : QString();
  };
  findUserOfPath = [](const QString& path) { return QString::fromStdString(FindUserOfPath(LocalPath(path))); };
  isFileInUserFolder = [](const QString& path) { return IsFileInUserFolder(LocalPath(path)) == 1; };
  installToUser = [](TDatabaseListView& m, const QString& user, const QString& path) {
    InstallForm(m).InstallToUser(user, path);
  };
  runInstallDialog = [](TDatabaseListView& m, const QString& path, const QString& user) {
    // The install dialog starts with its list cleared, this one file pending and the user
    // preselected; the dialog's result is returned.
    TInstallForm& form = InstallForm(m);
    form.ClearFileList();
    form.PendingFiles[0] = path;
    form.PreselectUser = user;
    return m.Services().dialogs->Run(form);
  };
  // A name registered twice keeps the later handler.
  auto add = [&neighbours](const char* name, std::function<void(TDatabaseListView&)> handler) {
    neighbours.commands[QLatin1String(name)] = std::move(handler);
  };
  add("ActionsDeleteRecords", [this](TDatabaseListView& m) { ActionsDeleteRecordsExecute(m); });
  add("ActionsCopyRecordsTo", [this](TDatabaseListView& m) { ActionsCopyRecordsToExecute(m); });
  add("ActionsMoveRecordsTo", [this](TDatabaseListView& m) { ActionsMoveRecordsToExecute(m); });
  add("ActionsExportRecords", [this](TDatabaseListView& m) { ActionsExportRecordsExecute(m); });
  add("CopyRecordToClipboard", [this](TDatabaseListView& m) { CopyRecordToClipboardClick(m); });
  add("ActionsCopyRecordToNew", [this](TDatabaseListView& m) { ActionsCopyRecordToNewExecute(m); });
  add("ActionsRunReports", [this](TDatabaseListView& m) { ActionsRunReportsExecute(m); });
  add("MoveToTop", [this](TDatabaseListView& m) { MoveToTopExecute(m); });
  add("MoveToBottom", [this](TDatabaseListView& m) { MoveToBottomExecute(m); });
  add("ShowDBExplorer", [this](TDatabaseListView& m) { ShowDBExplorerClick(m); });
  add("InstallToHandheld", [this](TDatabaseListView& m) { InstallFileClick(m); });
}

RecordActions::~RecordActions() {
  // Cleared only while this object is still the registered one.
  if (neighbours_.recordActions == this) neighbours_.recordActions = nullptr;
  // main_ is set only by Attach, so the host hook is cleared only when it was installed.
  if (main_) main_->Host().deleteLinkedRecords = nullptr;
}

// Remembers the main window and routes its host's linked-record deletion to DeleteLinkedRecords;
// the DB Browser menu text is set to match explorerShown.
void RecordActions::Attach(TDatabaseListView& main) {
  main_ = &main;
  main.Host().deleteLinkedRecords = [this, &main](CorvalinPDB* db, uint32_t record) {
    DeleteLinkedRecords(main, record, db);
  };
  if (QAction* item = main.Action(QStringLiteral("ShowDBExplorer"))) {
    item->setText(main.State().explorerShown ? QStringLiteral("Hide DB Browser") : QStringLiteral("Show DB Browser"));
  }
}

// ---- The current window ----

TDBListView* RecordActions::GetActiveListWindow(TDatabaseListView& main) {
  // The active slot's record window, if any, is committed with OKClick before its list window is
  // returned; nullptr when no window is active.
  RecordWindow* record = nullptr;
  const int slot = main.FindActiveSlot(&record);
  if (slot < 0) return nullptr;
  if (record) record->OKClick();
  return DatabaseFiles::DatabaseWindow(main, slot);
}

void RecordActions::CommitRecordWindows(TDatabaseListView& main, const QString& path) {
  CommitOtherRecordWindows(main, path, nullptr);
}

// Commits every editor and form view open on the file at `path`, except those of `except`: the
// editor first, then the form view of the same list window.
void RecordActions::CommitOtherRecordWindows(TDatabaseListView& main, const QString& path, const ListWindow* except) {
  for (int i = 0; i < TDatabaseListView::kSlots; ++i) {
    ListWindow* w = main.ListWindowSlot(i);
    if (!w || w == except || !w->Database() || !SamePath(PathOf(w->Database()), path)) continue;
    if (RecordWindow* editor = w->Editor()) editor->OKClick();
    // The editor's OK may have closed the list window with it.
    if (main.ListWindowSlot(i) != w) continue;
    if (RecordWindow* form = w->FormView()) form->OKClick();
  }
}

void RecordActions::FocusActiveListWindow(TDatabaseListView& main) {
  RecordWindow* record = nullptr;
  const int slot = main.FindActiveSlot(&record);
  // Nothing is focused while a record window is the active one.
  if (slot < 0 || record) return;
  ListWindow* window = main.ListWindowSlot(slot);
  window->Widget()->setFocus();
  window->FocusGrid();
}

// ---- Opening by path ----

void RecordActions::OpenDatabaseByPath(TDatabaseListView& main, const QString& pathIn) {
  // The slot is checked before the file: with all slots taken the file is not looked for.
  const int slot = main.FindFreeWindowSlot();
  if (slot < 0) {
    Warn(main, QStringLiteral("There are too many databases already open."), QStringLiteral("ERROR"));
    return;
  }
  QString path = pathIn;
  if (FileExists(LocalPath(path).c_str())) {
    if (main.CheckConduitFolder(path)) main.OpenDatabaseFile(path, slot);
  } else {
    Warn(main, QStringLiteral("Cannot locate file: %1").arg(path), QStringLiteral("ERROR"));
  }
}

void RecordActions::OpenDatabaseBeside(TDatabaseListView& main, const QString& name, const CorvalinPDB* database) {
  if (!database) return;
  char found[kPathSize] = {};
  const std::string wanted = ToCp1252(name);
  // The name is looked up starting from the database's own folder.
  const bool located = FindDatabaseFile(wanted.c_str(), database->GetFilePath(), found, sizeof found) == 1;
  // For the message, a name not found is shown as the database's folder plus the name and ".PDB":
  // "Books" beside "dir/Main.PDB" shows "dir/Books.PDB".
  QString path = located ? QFile::decodeName(found)
                         : QFileInfo(PathOf(database)).dir().filePath(name + QStringLiteral(".PDB"));
  if (!located || !FileExists(found)) {
    Warn(main, QStringLiteral("Cannot locate file: ") + path, QStringLiteral("ERROR"));
    return;
  }
  // Unlike OpenDatabaseByPath, the file is located before a free slot is looked for.
  const int slot = main.FindFreeWindowSlot();
  if (slot < 0) {
    Warn(main, QStringLiteral("There are too many databases already open."), QStringLiteral("ERROR"));
    return;
  }
  if (main.CheckConduitFolder(path)) main.OpenDatabaseFile(path, slot);
}

// ---- Small commands ----

void RecordActions::ShowDBExplorerClick(TDatabaseListView& main) {
  // Toggles explorerShown, stores "Hide" or "Show" in the registry (a failed write is reported),
  // renames the menu item and, when the hook is set, shows or hides the panel.
  DesktopState& state = main.State();
  QAction* item = main.Action(QStringLiteral("ShowDBExplorer"));
  if (state.explorerShown) {
    state.explorerShown = false;
    ReportUnsavedSetting(main.Services(), main.Registry().WriteString(kExplorerRegistryKey, "DBExplorer", "Hide"),
                         QStringLiteral("The DB Browser setting"), main.Registry());
    if (item) item->setText(QStringLiteral("Show DB Browser"));
    if (showExplorerPanel) showExplorerPanel(main, false);
  } else {
    state.explorerShown = true;
    ReportUnsavedSetting(main.Services(), main.Registry().WriteString(kExplorerRegistryKey, "DBExplorer", "Show"),
                         QStringLiteral("The DB Browser setting"), main.Registry());
    if (item) item->setText(QStringLiteral("Hide DB Browser"));
    if (showExplorerPanel) showExplorerPanel(main, true);
    // When the panel appears the focus goes back to the active list window.
    FocusActiveListWindow(main);
  }
}

void RecordActions::InstallFileClick(TDatabaseListView& main) {
  RecordWindow* record = nullptr;
  const int slot = main.FindActiveSlot(&record);
  // Designed-form windows are left out; an open editor's record is committed first.
  if (slot < 0 || (record && record->IsDesignedForm())) return;
  if (record) record->CommitRecord();
  TDBListView* window = DatabaseFiles::DatabaseWindow(main, slot);
  CorvalinPDB* db = window ? window->Database() : nullptr;
  if (!db || !db->IsLoaded()) return;

  // An untitled database first needs a file: the chosen path is kept only when shorter than
  // kPathSize, otherwise a message names it as too long.
  if (PathOf(db).startsWith(QStringLiteral("Untitled"))) {
    const QString chosen = main.Services().files->SaveFile(
        &main, QStringLiteral("Save Database"), FromCp1252(db->GetName()) + QStringLiteral(".PDB"),
        QLatin1String(TDatabaseListView::kDatabaseFileFilter), QStringLiteral("PDB"));
    const std::string local = LocalPath(chosen);
    if (!chosen.isEmpty() && local.size() < CorvalinPDB::kPathSize) {
      db->SetFilePath(local.c_str());
      window->ShowStatus(chosen, 4);
    } else if (!chosen.isEmpty()) {
      Warn(main, PathTooLongText(chosen), QStringLiteral("ERROR"));
    }
  }
  // A database still without a file (the save dialog was cancelled) is not written anywhere.
  if (PathOf(db).startsWith(QStringLiteral("Untitled"))) {
    window->ShowStatus(QStringLiteral("Error"), 0);
    return;
  }
  // A changed database with records, encryptionMode 0 and fields marked for encryption has those
  // fields encrypted before saving.
  if (db->IsModified() && db->GetRecordCount() > 0 && db->GetInfo().encryptionMode == 0 && HasEncryptedFields(*db)) {
    if (EncryptAllRecords(*db, *Engine().host, main.State().prefs.cachePassword) != 1) {
      // The marked fields are never written in clear because a prompt was cancelled.
      window->ShowStatus(QStringLiteral("Error"), 0);
      return;
    }
  }
  // A failed save stops here: nothing is installed or added to the reopen list.
  if (const DatabaseResult saved = db->Save(); !saved.ok) {
    window->ShowStatus(QStringLiteral("Error"), 0);
    Warn(main, SaveFailureText(saved), QStringLiteral("ERROR"));
    return;
  }
  window->ShowStatus(QStringLiteral("Saved"), 0);
  const QString path = PathOf(db);
  // The install dialog gets the window's user preselected.
  if (runInstallDialog) runInstallDialog(main, path, window->UserName());
  window->Refresh();
  main.AddToReopenList(path);
}

void RecordActions::ActionsCopyRecordToNewExecute(TDatabaseListView& main) {
  RecordWindow* record = nullptr;
  if (main.FindActiveSlot(&record) >= 0 && record) record->CopyRecordToNew();
}

// ---- Delete ----

void RecordActions::ActionsDeleteRecordsExecute(TDatabaseListView& main) {
  // A record window active on the database deletes its own record, after the file's other record
  // windows are committed.
  const auto [slot, record, window, db] = DatabaseFiles::FindActiveWindow(main);
  if (!db) return;
  const QString path = PathOf(db);
  if (record) {
    CommitOtherRecordWindows(main, path, window);
    record->DeleteRecord();
    return;
  }
  if (!db->IsLoaded() || CheckAccessLevel(db, kOpDeleteRecords, 1) == 0) return;
  // The scope starts from the last one chosen and is remembered only after OK with a value from 0
  // to 2.
  int scope = main.State().deleteScope;
  if (neighbours_.design->RunDeleteRecords(main, scope) != kModalOk) return;
  if (scope < 0 || scope > 2) return;
  main.State().deleteScope = scope;
  CommitOtherRecordWindows(main, path, window);
  bool withLinks = false;
  if (HasLinkField(*db)) {
    withLinks = ConfirmDestroying(*main.Services().messages,
                                  QStringLiteral("Would you like to delete the linked records also? (Y/N)"),
                                  QStringLiteral("QUESTION"));
  }
  // Bound before the deletion and again before the filter table is rebuilt; all windows of the
  // file are then marked, and this one refilled at once with its pending flags cleared.
  window->Bind();
  db->DeleteRecordsByFilter(scope, withLinks ? 1 : 0);
  window->Bind();
  db->CreateFilterTable();
  db->RecalculateAfterChange(0, 1);
  main.MarkWindowsOfPath(path, true, true);
  window->SetRefillPending(false);
  window->SetRefilterPending(false);
  window->FillGrid();
  window->update();
  window->UpdateStatusBar();
}

// ---- Copy and move ----

void RecordActions::CopyOrMove(TDatabaseListView& main, int move) {
  const auto [slot, record, window, db] = DatabaseFiles::FindActiveWindow(main);
  if (!db || !db->IsLoaded()) return;
  // Without a record window every listed record is copied.
  uint32_t which = kListedRecords;
  if (record) {
    which = record->RecordShown();
    record->OKClick();
    // A new record was appended by its OK: the window's current record is where it went.
    if (which >= TDBListView::kNewRecord) which = window->CurrentRecord();
  }
  CopyRecordsToDatabase(main, move, which, window, db);
}

// record is a physical record number or kListedRecords for all records the window lists; a nonzero
// move deletes from the source what was copied.
void RecordActions::CopyRecordsToDatabase(TDatabaseListView& main, int move, uint32_t record, TDBListView* window,
                                          CorvalinPDB* source) {
  if (!source) return;
  // The target comes from the chooseDatabaseFile hook when set, else from an open-file dialog; an
  // empty path cancels.
  const QString targetPath =
      chooseDatabaseFile ? chooseDatabaseFile(main)
                         : main.Services().files->OpenFile(&main, QStringLiteral("Open"), QString(),
                                                           QLatin1String(TDatabaseListView::kDatabaseFileFilter));
  if (targetPath.isEmpty()) return;
  const QString sourcePath = PathOf(source);
  const std::string targetLocal = LocalPath(targetPath);
  // The same file is refused by name, by SameDatabaseFile, and below by the cache handing back the
  // source object itself.
  if (SamePath(targetPath, sourcePath) || SameDatabaseFile(targetLocal.c_str(), source->GetFilePath()) == 1) {
    Warn(main, QStringLiteral("ERROR: Cannot perform this operation to the same database"), QStringLiteral("ERROR"));
    return;
  }
  CorvalinPDB* target = main.Cache().Open(targetLocal.c_str());
  if (!target) {
    Warn(main, QStringLiteral("ERROR: Cannot Open Database"), QStringLiteral("ERROR"));
    return;
  }
  if (target == source) {  // another name of the same file
    main.Cache().Release(target);
    Warn(main, QStringLiteral("ERROR: Cannot perform this operation to the same database"), QStringLiteral("ERROR"));
    return;
  }

  // A database that is opened only with its access password takes records only with it, as a merge does.
  bool ready = DatabaseFiles::AccessLoop(main, target->GetInfo(), false) == kOpenDone;
  // Records the target holds encrypted are decrypted first; a failed decryption stops the copy.
  if (ready && AnyRecordEncrypted(*target) && DecryptAllRecords(target, main.State().prefs.cachePassword) != 1)
    ready = false;
  if (ready && !SameFieldTypes(*source, *target)) {
    Warn(main, QStringLiteral("ERROR: Field Types of Database:%1 do not match that of this database!").arg(targetPath),
         QStringLiteral("ERROR"));
    ready = false;
  }
  // The target must let records be added (its password asked once) before anything is written.
  if (ready && CheckAccessLevel(target, kOpAddRecords, 1) == 0) ready = false;

  // The values the copies hold in the target's form as other values, or without them (a Float of fewer
  // decimals there): named after the copy.
  std::vector<CopiedValueNote> notes;
  if (ready) {
    // Deleting from the source is asked for once per action, at the first record that was copied.
    int mayDelete = -1;
    // The source's Delete Records access is asked on the first call only: mayDelete goes from -1
    // to 1 or 0, and later calls reuse it.
    auto deleteAllowed = [&] {
      if (mayDelete < 0) mayDelete = CheckAccessLevel(source, kOpDeleteRecords, 1) != 0 ? 1 : 0;
      return mayDelete == 1;
    };
    if (record == kListedRecords) {
      CommitOtherRecordWindows(main, sourcePath, window);
      if (window) window->Bind();
      // From the last listed record down, as the list is walked; the deletions follow the copies.
      std::vector<uint32_t> listed = ListedRecords(*source);
      std::reverse(listed.begin(), listed.end());
      // Without captures the lambda can be passed as a plain callback; the std::function reaches
      // it through the context pointer.
      auto ask = [](CorvalinPDB* db, void* context) {
        auto* allowed = static_cast<std::function<bool()>*>(context);
        (void)db;
        return (*allowed)() ? 1 : 0;
      };
      std::function<bool()> allowed = deleteAllowed;
      CopyRecordListToDatabase(source, target, listed, move, ask, &allowed, nullptr, &notes);
      // After a move the source has fewer records: this window is rebuilt now and the file's other
      // windows are marked.
      if (move) {
        if (window) window->Bind();
        source->CreateFilterTable();
        main.MarkWindowsOfPath(sourcePath, true, true);
        if (window) {
          window->SetRefillPending(false);
          window->SetRefilterPending(false);
          window->FillGrid();
          window->update();
          window->UpdateStatusBar();
        }
      }
    } else if (CopyRecordListToDatabase(source, target, {record}, 0, nullptr, nullptr, nullptr, &notes) == 1 &&
               move && deleteAllowed()) {
      CommitOtherRecordWindows(main, sourcePath, window);
      source->DeleteRecord(record, 0);
      main.MarkWindowsOfPath(sourcePath, true, true);
      if (window) {
        window->Bind();
        source->CreateFilterTable();
        window->SetRefillPending(false);
        window->SetRefilterPending(false);
        window->FillGrid();
        window->UpdateStatusBar();
      }
    }
  }

  if (!notes.empty()) Warn(main, FromCp1252(CopiedValueNotesText(notes, move != 0)), QStringLiteral("Copy Records"));

  // The target goes back: saved when this action was its only user, else its windows pick it up.
  if (main.Cache().UseCount(target) < 2) {
    if (target->IsModified()) SaveForRelease(main, target);
    main.Cache().Release(target);
  } else {
    main.Cache().Release(target);
    main.MarkWindowsOfPath(targetPath, true, true);
  }
}

// Saves a database being given back. Marked fields are encrypted first; when that fails the
// database is not saved and stays modified.
void RecordActions::SaveForRelease(TDatabaseListView& main, CorvalinPDB* database) {
  if (database->GetRecordCount() > 0 && database->GetInfo().encryptionMode == 0 && HasEncryptedFields(*database)) {
    if (EncryptAllRecords(*database, *Engine().host, main.State().prefs.cachePassword) != 1) {
      Warn(main,
           QStringLiteral("The database %1 was not saved: its marked fields must be encrypted first.").arg(PathOf(database)),
           QStringLiteral("ERROR"));
      return;
    }
  }
  if (const DatabaseResult saved = database->Save(); !saved.ok) Warn(main, SaveFailureText(saved), QStringLiteral("ERROR"));
}

// ---- Records as text ----

bool RecordActions::CopyFileToClipboard(TDatabaseListView& main, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // The file's bytes are read as CP1252 text.
  main.Services().clipboard->SetText(FromCp1252(file.readAll().toStdString()));
  return true;
}

void RecordActions::RecordsAsText(TDatabaseListView& main, bool clipboard) {
  const auto [slot, record, window, db] = DatabaseFiles::FindActiveWindow(main);
  if (!db) return;
  bool closeListWindow = false;
  // closeListWindow is set only for a file export whose bound window has a link filter with
  // positionRequest[0] other than -1; that list window then closes after the export, and a
  // designed form's own close flag is cleared.
  if (!clipboard) {
    const WindowBinding* shown = db->BoundWindow();
    const LinkFilter* link = main.LinkFilterOfSlot(shown ? shown->windowSlot : -1);
    if (link && link->positionRequest[0] != -1) {
      closeListWindow = true;
      if (record && record->IsDesignedForm()) record->SetCloseListWindowFlag(false);
    }
  }
  uint32_t which = kListedRecords;
  if (record) {
    which = record->RecordShown();
    record->OKClick();
    if (which >= TDBListView::kNewRecord) which = window->CurrentRecord();
  }
  if (db->IsLoaded()) {
    QString path;
    if (clipboard) {
      path = QDir(QDir::tempPath()).filePath(QLatin1String(kTempClipboardFile));
    } else {
      QString proposal = window->FilePath();
      const QFileInfo info(proposal);
      // The proposal swaps the extension: "dir/Main.PDB" becomes "dir/Main.TXT".
      if (!proposal.isEmpty()) proposal = info.dir().filePath(info.completeBaseName() + QStringLiteral(".TXT"));
      path = main.Services().files->SaveFile(&main, QStringLiteral("Export Records"), proposal,
                                             QStringLiteral("Text files (*.TXT)|*.TXT|All files (*.*)|*.*"),
                                             QStringLiteral("TXT"));
    }
    // A cancelled dialog or a failed write shows no status.
    if (!path.isEmpty() && WriteRecordsToFile(main, path, which, db)) {
      if (clipboard) {
        if (CopyFileToClipboard(main, path)) window->ShowStatus(QStringLiteral("Exported to Clipboard OK"), 0);
      } else {
        window->ShowStatus(QStringLiteral("Exported OK"), 0);
      }
    }
  }
  // The window is closed only if it still holds the same slot after the export.
  if (closeListWindow && main.ListWindowSlot(slot) == window) window->DoneClick();
}

void RecordActions::ExportRecordToText(TDatabaseListView& main, uint32_t record, CorvalinPDB* database) {
  if (!database || !database->IsLoaded()) return;
  const QFileInfo info(PathOf(database));
  const QString path = main.Services().files->SaveFile(
      &main, QStringLiteral("Export Record"), info.dir().filePath(info.completeBaseName() + QStringLiteral(".TXT")),
      QStringLiteral("Text files (*.TXT)|*.TXT|All files (*.*)|*.*"), QStringLiteral("TXT"));
  if (!path.isEmpty()) WriteRecordsToFile(main, path, record, database);
}

bool RecordActions::WriteRecordsToFile(TDatabaseListView& main, const QString& path, uint32_t record,
                                       CorvalinPDB* database) {
  QByteArray text;
  // walked_ is emptied per export; during a walk it holds only the records on the current chain of
  // links.
  walked_.clear();
  if (record == kListedRecords) {
    for (uint32_t k : ListedRecords(*database)) WriteRecordText(main, k, database, 0, text);
  } else {
    WriteRecordText(main, record, database, 0, text);
  }
  return WriteFileWhole(path, text);
}

// Appends a record as "Name: value" lines in field order, indented three spaces per depth, for the
// fields shown in the editor, then a line of 47 dashes. A link field writes no line of its own:
// each record its filter selects follows, one level deeper, as in "   Name: value" at depth 1.
void RecordActions::WriteRecordText(TDatabaseListView& main, uint32_t record, CorvalinPDB* database, int depth,
                                    QByteArray& out) {
  if (!database || record >= database->GetRecordCount()) return;
  // A record met again further down its own chain of links ends the walk there.
  const auto identity = std::make_pair(std::string(database->GetFilePath()), RecordIdentity(*database, record));
  // The identity is erased on return, so the same record can be written again under another
  // branch; only a loop back into the current chain is cut.
  if (!walked_.insert(identity).second) return;
  const QByteArray indent(3 * depth, ' ');
  const DbInfoRecord& info = database->GetInfo();
  const int exportLinkedAs = main.State().prefs.exportLinkedAs;
  for (int p = 0; p < kFieldCount; ++p) {
    // fieldOrder gives the field at each place; a value of kFieldCount or above marks an empty
    // place.
    const int field = info.fieldOrder[p];
    if (field >= kFieldCount) continue;
    const FieldDefinition& def = info.fields[field];
    if (def.type == kFieldNotUsed || !def.editorVisible) continue;
    if (def.type == kFieldLink) {
      LinkFilter filter;
      // A link target that cannot be opened, or on which the operation is refused, is skipped
      // without a line.
      CorvalinPDB* linked = OpenLinkTargetOfRecord(main, field, database, &filter, kOpOpenDatabase, record);
      if (!linked) continue;
      int32_t position = -1;
      // From -1, StepInLinkFilter moves position to each record of the filter in turn until it
      // reports a negative result.
      while (StepInLinkFilter(*linked, &position, 1, 0, filter) >= 0)
        WriteRecordText(main, static_cast<uint32_t>(position), linked, depth + 1, out);
      ReleaseLinkedDatabase(main, linked);
      continue;
    }
    // Every value whole, however long its text (a text may be longer than its field says).
    const std::string value =
        WholeFieldText(*database, record, field, exportLinkedAs == 0 ? 1 : 0, exportLinkedAs == 0 ? 0 : 1);
    out += indent;
    // A name may fill its array with no terminator, so its length is bounded by the array size.
    out += QByteArray(def.name, static_cast<int>(strnlen(def.name, sizeof def.name)));
    out += ": ";
    out += QByteArray(value.data(), static_cast<qsizetype>(value.size()));
    out += '\n';
  }
  out += QByteArray(47, '-');
  out += '\n';
  walked_.erase(identity);
}

// ---- Linked databases ----

// Borrows the linked database at path from the cache when the operation is granted on it; tells the user
// when it cannot be opened.
static CorvalinPDB* OpenLinkedForOperation(TDatabaseListView& main, const char* path, int operation) {
  // On success the caller holds one use and gives it back through ReleaseLinkedDatabase; a refused
  // operation releases it here.
  CorvalinPDB* other = main.Cache().Open(path);
  if (!other) {
    Warn(main, QStringLiteral("Unable to open Linked Database in this user's folder!"), QStringLiteral("ERROR"));
    return nullptr;
  }
  if (CheckAccessLevel(other, operation, 1) == 0) {
    main.Cache().Release(other);
    return nullptr;
  }
  return other;
}

CorvalinPDB* RecordActions::OpenLinkTargetOfRecord(TDatabaseListView& main, int field, CorvalinPDB* source,
                                                   LinkFilter* filter, int operation, uint32_t record) {
  if (!source || field < 0 || field >= kFieldCount) return nullptr;
  uint32_t size = 0;
  const uint8_t* stored = source->GetRecordImage(record, &size);
  if (!stored) return nullptr;
  const std::vector<uint8_t> image(stored, stored + size);  // the record as it was when the walk began
  const FieldDefinition& def = source->GetInfo().fields[field];
  // The target name is read from numberTexts with one extra zeroed byte, so a full array still
  // ends in a terminator.
  char name[sizeof def.numberTexts + 1] = {};
  std::memcpy(name, def.numberTexts, sizeof def.numberTexts);
  char path[kPathSize] = {};
  if (FindDatabaseFile(name, source->GetFilePath(), path, sizeof path) != 1 || !FileExists(path)) {
    Warn(main, QStringLiteral("Linked Database is not present in this user's folder!"), QStringLiteral("ERROR"));
    return nullptr;
  }
  if (filter) {
    int length = 0;
    const int at = FieldOffsetAndLength(field, image.data(), size, &length);
    // The link code is the field's first four bytes, little-endian; a missing field or one shorter
    // than 4 bytes gives 0.
    filter->linkCode = at >= 0 && length >= 4 ? static_cast<int32_t>(DecodeLE32(image.data() + at)) : 0;
    filter->linkField = def.formulaHeader2;
    filter->parentRecord = static_cast<int32_t>(record);
    RecordSyncHeader header;
    if (DecodeImageSyncHeader(image.data(), size, &header)) {
      // The parent key comes from the sync header, or is the empty key when the image has none.
      RecordKeyOfHeader(header, &filter->parentKey);
    } else {
      filter->parentKey = RecordKey();
    }
  }
  return OpenLinkedForOperation(main, path, operation);
}

CorvalinPDB* RecordActions::OpenLinkTargetDatabase(TDatabaseListView& main, int field, CorvalinPDB* source,
                                                   int32_t* outLinkNumber, int32_t* outLinkedField, int operation,
                                                   int32_t linkNumber) {
  if (!source) return nullptr;
  int32_t linkedField = -1;
  const std::string path = LinkTargetPath(*source, field, &linkedField);
  if (path.empty()) return nullptr;
  // outLinkNumber only receives linkNumber; outLinkedField gets the target field from
  // LinkTargetPath.
  if (outLinkNumber) *outLinkNumber = linkNumber;
  if (outLinkedField) *outLinkedField = linkedField;
  return OpenLinkedForOperation(main, path.c_str(), operation);
}

void RecordActions::ReleaseLinkedDatabase(TDatabaseListView& main, CorvalinPDB* database) {
  if (!database) return;
  const QString path = PathOf(database);
  // Another holder keeps the database open: it is only released, and the file's windows are marked
  // to reload.
  if (main.Cache().UseCount(database) >= 2) {
    main.Cache().Release(database);
    main.MarkWindowsOfPath(path, true, true);
    return;
  }
  if (database->IsModified()) {
    SaveForRelease(main, database);
    // After a successful save the file is installed to its handheld user when the preference is
    // on, the hook is set and the file is not already in a user folder; no user found means no
    // install.
    if (!database->IsModified() && main.State().prefs.autoInstallToUser && installToUser &&
        !(isFileInUserFolder && isFileInUserFolder(path))) {
      const QString user = findUserOfPath ? findUserOfPath(path) : QString();
      if (!user.isEmpty()) installToUser(main, user, path);
    }
  }
  main.Cache().Release(database);
}

void RecordActions::DeleteLinkedRecords(TDatabaseListView& main, uint32_t record, CorvalinPDB* database) {
  if (!database) return;
  // The provider is in place only for this call: the cascade borrows and gives back its databases
  // through the cache, and the previous provider returns on exit.
  CascadeProvider provider(*this, main);
  DeleteLinkedRecordsCascade(record, database);
}

QByteArray RecordActions::LookUpLinkedValue(TDatabaseListView& main, int field, int32_t linkNumber,
                                            CorvalinPDB* source, const RecordKey& key) {
  int32_t number = 0;
  int32_t linkedField = -1;
  CorvalinPDB* linked = OpenLinkTargetDatabase(main, field, source, &number, &linkedField, kOpOpenDatabase, linkNumber);
  // An empty result when the link target cannot be opened.
  if (!linked) return QByteArray();
  const QByteArray text = LinkedRecordText(*linked, linkedField, number, key);
  ReleaseLinkedDatabase(main, linked);
  return text;
}

// ---- Move to top or bottom ----

void RecordActions::MoveToTopExecute(TDatabaseListView& main) {
  const auto [slot, record, window, db] = DatabaseFiles::FindActiveWindow(main);
  // Only for a list window: with a record window active, or no window, nothing happens.
  if (slot < 0 || record) return;
  if (!db || !db->IsLoaded()) return;
  window->Bind();
  const int32_t first = FirstInFilter(*db);
  db->Layout().RememberPosition(static_cast<uint32_t>(first));
  // The first filtered record becomes current; the grid is refilled and scrolled to the top.
  window->SetCurrentRecord(static_cast<uint32_t>(first), window->NewRecordMode() != 0);
  window->FillGrid();
  window->GridView()->scrollToTop();
  window->update();
}

void RecordActions::MoveToBottomExecute(TDatabaseListView& main) {
  const auto [slot, record, window, db] = DatabaseFiles::FindActiveWindow(main);
  if (slot < 0 || record) return;
  if (!db || !db->IsLoaded()) return;
  window->Bind();
  // The search starts at the record count, one past the last record; when FindNextInFilter reports
  // none, the current record is kept.
  int32_t position = static_cast<int32_t>(db->GetRecordCount());
  if (FindNextInFilter(*db, &position, 1, 1) >= 0) {
    db->Layout().RememberPosition(static_cast<uint32_t>(position));
    window->SetCurrentRecord(static_cast<uint32_t>(position), window->NewRecordMode() != 0);
  }
  window->FillGrid();
  window->GoToRecord(window->CurrentRecord());
  window->update();
}

// ---- Field report ----

void RecordActions::ActionsRunReportsExecute(TDatabaseListView& main) {
  TDBListView* window = GetActiveListWindow(main);
  CorvalinPDB* db = window ? window->Database() : nullptr;
  if (!db || !db->IsLoaded()) return;
  window->Bind();
  // Runs a report per chosen field; only a report dialog ending with kModalThird asks for another
  // field, and a cancel or a field out of range ends the loop.
  for (;;) {
    int field = -1;
    if (neighbours_.design->RunSelectReportField(main, db->GetInfo(), field) != kModalOk) break;
    if (field < 0 || field >= kFieldCount) break;
    if (RunFieldReport(main, field, db) != kModalThird) break;
  }
}

int RecordActions::RunFieldReport(TDatabaseListView& main, int field, CorvalinPDB* database) {
  if (!database || field < 0 || field >= kFieldCount) return 0;
  TProgressForm& progress = main.ProgressForm();
  // The progress form counts up to the record count; processEvents lets it appear before the
  // report is computed.
  progress.Begin(QStringLiteral("Calculating Report..."), static_cast<long>(database->GetRecordCount()));
  QApplication::processEvents();
  const FieldReport report = ComputeFieldReport(*database, field, main.NumericFormat() != 0,
                                                [&progress](uint32_t k) { progress.Step(static_cast<long>(k)); });
  progress.End();
  // Returns the results dialog's modal result, which the callers' loops test for kModalThird.
  return neighbours_.design->RunReportResults(main, report.label, report.lines.join(QLatin1Char('\n')));
}

}  // namespace corvalin
