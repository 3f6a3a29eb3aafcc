#include "database_files.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <memory>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "cp1252_text.h"
#include "db_cache.h"
#include "db_info.h"
#include "db_list_view.h"
#include "desktop_host.h"
#include "desktop_user_dialogs.h"
#include "disk_off_window_thread.h"
#include "display_env.h"
#include "encryption.h"
#include "engine_context.h"
#include "file_checks.h"
#include "file_replace.h"
#include "file_system.h"
#include "filters.h"
#include "handheld_users.h"
#include "main_window.h"
#include "old_format.h"
#include "pdb_file.h"
#include "progress_form.h"
#include "search.h"
#include "security.h"

namespace corvalin {

namespace {

const QString kUntitledPath = QStringLiteral("Untitled*");

int Ask(TDatabaseListView& main, const QString& text, const QString& caption, DesktopButtons buttons) {
  return main.Services().messages->Show(text, caption, DesktopIcon::Question, buttons);
}

void Warn(TDatabaseListView& main, const QString& text, const QString& caption) {
  main.Services().messages->Show(text, caption, DesktopIcon::Warning, DesktopButtons::Ok);
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString DatabasePath(const CorvalinPDB* db) { return QFile::decodeName(db->GetFilePath()); }

QMdiSubWindow* SubWindowOf(QWidget* widget) { return widget ? qobject_cast<QMdiSubWindow*>(widget->parentWidget()) : nullptr; }

// The progress window "Saving <file>..." over the disk steps of a save (making the new file, its writes,
// forcing it, the rename that gives it its name, the folder's sync): as in every export, the window's
// thread handles its events meanwhile (DiskOffWindowThread), so that a slow disk never leaves a dead
// window, while the progress window drops the user's input, so that nothing changes the database being
// written. The database stays with the window's thread: only the file calls, each with bytes of its own,
// run on the other. No window on a silent or windowless run; inside a run that already shows the window,
// its text stays and only the file layer is added.
class SaveProgress {
 public:
  SaveProgress(TDatabaseListView& main, const QString& path) {
    if (main.State().commandLine.silentMode || main.State().commandLine.windowless) return;
    TProgressForm& form = main.ProgressForm();
    if (!form.Running()) {
      form.Begin(QStringLiteral("Saving %1...").arg(path), 0);
      shown_ = &form;
    }
    disk_ = std::make_unique<DiskOffWindowThread>(form);
  }
  // Ends before the result is told, so that a message never shows under the progress window.
  ~SaveProgress() {
    disk_.reset();
    if (shown_) shown_->End();
  }
  SaveProgress(const SaveProgress&) = delete;
  SaveProgress& operator=(const SaveProgress&) = delete;

 private:
  TProgressForm* shown_ = nullptr;
  std::unique_ptr<DiskOffWindowThread> disk_;
};

DatabaseResult SaveWithProgress(TDatabaseListView& main, CorvalinPDB& db) {
  SaveProgress progress(main, DatabasePath(&db));
  return db.Save();
}

}  // namespace

QString SaveFailureText(const DatabaseResult& result) {
  if (!result.message.empty()) return QString::fromLocal8Bit(result.message);
  // Every failed save carries its sentence; this stands only for a result made without one.
  return QStringLiteral("Cannot Save File: %1").arg(QString::fromLocal8Bit(result.cause));
}

QString PathTooLongText(const QString& path) {
  return QStringLiteral("Cannot Save File: %1 (the path is longer than %2 bytes)")
      .arg(path)
      .arg(CorvalinPDB::kPathSize - 1);
}

DatabaseFiles::DatabaseFiles(DesktopNeighbours& neighbours) : neighbours_(neighbours) {
  neighbours.opener = this;
  neighbours.commands[QStringLiteral("FileNew")] = [this](TDatabaseListView& m) { FileNewExecute(m); };
  neighbours.commands[QStringLiteral("FileOpen")] = [this](TDatabaseListView& m) { FileOpenExecute(m); };
  neighbours.commands[QStringLiteral("FileSave")] = [this](TDatabaseListView& m) { FileSaveExecute(m); };
  neighbours.commands[QStringLiteral("FileSaveAs")] = [this](TDatabaseListView& m) { FileSaveAsExecute(m); };
  neighbours.commands[QStringLiteral("FileClose")] = [this](TDatabaseListView& m) { FileCloseExecute(m); };
  neighbours.commands[QStringLiteral("FileDBProperties")] = [this](TDatabaseListView& m) { FileDBPropertiesExecute(m); };
  findUserOfPath = [](const QString& path) { return QString::fromStdString(FindUserOfPath(LocalPath(path))); };
  isFileInUserFolder = [](const QString& path) { return IsFileInUserFolder(LocalPath(path)) == 1; };
}

void DatabaseFiles::SetGridOutputTitles(TDatabaseListView& main, int slot) {
  TDBListView* window = DatabaseWindow(main, slot);
  if (window && window->Database()) window->SetOutputTitle(FromCp1252(window->Database()->GetName()));
}

TDBListView* DatabaseFiles::DatabaseWindow(TDatabaseListView& main, int slot) {
  ListWindow* window = main.ListWindowSlot(slot);
  return window ? dynamic_cast<TDBListView*>(window) : nullptr;
}

DatabaseFiles::ActiveWindow DatabaseFiles::FindActiveWindow(TDatabaseListView& main) {
  ActiveWindow active;
  active.slot = main.FindActiveSlot(&active.record);
  active.window = active.slot >= 0 ? DatabaseWindow(main, active.slot) : nullptr;
  active.db = active.window ? active.window->Database() : nullptr;
  return active;
}

bool DatabaseFiles::CheckConduitFolder(TDatabaseListView& main, QString& path) {
  // A file in a Pocket PC or Smartphone install folder has its synchronised copy in the user's database
  // folder; the user is offered that copy.
  if (IsFileInDeviceInstallFolder(LocalPath(path)) != 1) return true;
  std::string copy = LocalPath(path);
  if (FindDatabaseFolderCopy(copy) != 1) return true;
  const QString copyPath = QFile::decodeName(QByteArray::fromStdString(copy));
  const int answer =
      Ask(main,
          QStringLiteral("Since you are using the Corvalin Pocket PC Conduit, you should be pointing to the equivalent "
                         "file from the folder: %1, which will allow for the changes to synchronize back to the "
                         "handheld properly.  Would you like to change to the correct path instead?")
              .arg(copyPath),
          QStringLiteral("QUESTION"), DesktopButtons::YesNoCancel);
  if (answer == kAnswerCancel) return false;
  if (answer == kAnswerYes) path = copyPath;
  return true;
}

int DatabaseFiles::AccessLoop(TDatabaseListView& main, const DbInfoRecord& info, bool commandLinePassword) {
  return AccessLoop(main.State(), *main.Services().messages, main.Host(), info, commandLinePassword);
}

TDBListView* DatabaseFiles::NewWindow(TDatabaseListView& main, DesktopNeighbours& neighbours, int slot) {
  auto* window = new TDBListView(main, neighbours);
  window->ApplyGridFont(main.DisplayFont());
  window->SetWindowSlot(slot);
  QMdiSubWindow* sub = main.PlaceListWindow(slot, window);
  if (!sub) {
    delete window;
    return nullptr;
  }
  sub->resize(window->size() + QSize(8, 30));
  PlaceNewWindow(main, *sub);
  window->WatchSubWindow(sub);
  return window;
}

void DatabaseFiles::PlaceNewWindow(TDatabaseListView& main, QMdiSubWindow& sub) {
  constexpr int kCascadeStep = 24;
  QMdiArea* area = main.MdiArea();
  QWidget* viewport = area->viewport();
  const QRect space(QPoint(0, 0), viewport->size());
  if (space.width() < 40 || space.height() < 40) return;  // not laid out yet: the area places it

  // The DB Browser panel floats over the work area: windows start right of it while it is shown.
  const int left = main.FreeWorkArea().left();

  int others = 0;
  for (int i = 0; i < TDatabaseListView::kSlots; ++i) {
    ListWindow* window = main.ListWindowSlot(i);
    if (window && window->Widget()->parentWidget() != &sub) ++others;
  }

  QSize size = sub.size();
  // Too narrow beside the panel for the window's buttons: it goes to the right edge, where the panel
  // covers as little of it as can be.
  const bool beside = space.width() - left >= sub.minimumSizeHint().width();
  size.setWidth(std::min(size.width(), space.width() - (beside ? left : 0)));
  size.setHeight(std::min(size.height(), space.height()));
  const int x = beside ? left : space.width() - size.width();
  // Cascade while the step keeps the window inside; then start again at the top.
  const int roomX = beside ? space.width() - left - size.width() : INT_MAX;
  const int roomY = space.height() - size.height();
  const int steps = std::max(1, std::min(roomX, roomY) / kCascadeStep + 1);
  const int k = others % steps;
  sub.resize(size);
  sub.move(x + (beside ? k * kCascadeStep : 0), k * kCascadeStep);
}

int DatabaseFiles::OpenDatabaseFile(TDatabaseListView& main, const QString& pathIn, int slot) {
  const QString path = pathIn;
  main.AddToReopenList(path);
  const std::string local = LocalPath(path);
  int result = 0;
  CorvalinPDB* converted = nullptr;
  // The file is read once: the cache judges it before it reads anything of it (a regular file, a size a
  // database can have, a sound record list) and then reads it whole; the access is checked on the
  // opened object's record 0, which is given back when the access is refused. Only a file the cache
  // refused is looked at again: one of another creator may still be one of the previous format.
  std::string refusal;
  CorvalinPDB* opened = main.Cache().Open(local.c_str(), &refusal);
  if (opened) {
    result = AccessLoop(main, opened->GetInfo(), true);
    // With nobody to give the password (display_env.h), the prompt was refused: said naming the file.
    if (result == kOpenCancelled && NobodyToAnswer())
      TellUnseen("Password Required",
                 FileRefusalText("The database", local, "was not opened: it asks for its access password, and nobody "
                                                        "is there to give it").c_str());
    if (result != kOpenDone) {
      main.Cache().Release(opened);
      opened = nullptr;
    }
  } else if (const DatabaseFileJudgement judged = JudgeDatabaseFile(local);
             !judged.cause.empty() && !(judged.notOurs && CheckOldDatabaseFile(local.c_str()) == 1)) {
    Warn(main, QString::fromLocal8Bit(FileRefusalText("The database", local, judged.cause)), QStringLiteral("ERROR"));
    result = kOpenNotDatabase;
  } else if (judged.cause.empty()) {
    // A database file whose content cannot be read (a damaged layout or records, too many records, no
    // memory, no free entry): the reason the read gave.
    Warn(main,
         refusal.empty() ? QStringLiteral("ERROR: Could not read the database information of %1").arg(path)
                         : QString::fromLocal8Bit(refusal.c_str()),
         QStringLiteral("ERROR"));
    result = kOpenNotDatabase;
  } else if (Ask(main,
                 QStringLiteral("This database file is not in the current Corvalin database format.  Would you "
                                "like to update the database to the latest format? (Y/N)"),
                 QStringLiteral("QUESTION"), DesktopButtons::YesNo) != kAnswerYes) {
    result = kOpenNotDatabase;
  } else {
    char name[1024] = {};
    if (CheckOldDatabase(local.c_str(), name, sizeof name) != 1) {
      if (name[0]) {
        main.Services().messages->Show(
            QStringLiteral("This database file cannot be converted until the file %1 is converted to 3.0, as the "
                           "relationship between them requires the Parent database to be converted first.")
                .arg(QFile::decodeName(name)),
            QStringLiteral("Error"), DesktopIcon::Error, DesktopButtons::Ok);
      } else {
        Warn(main, QStringLiteral("ERROR: File selected is not a Corvalin 3.0 Database!"), QStringLiteral("Update"));
      }
      result = kOpenNotDatabase;
    } else {
      converted = ConvertOldDatabase(main.Cache(), local.c_str());
      if (!converted) {
        result = kOpenNotDatabase;
      } else {
        result = AccessLoop(main, converted->GetInfo(), true);
        if (result != kOpenDone) {
          // The converted object belongs to the cache: give it back there, never free it behind it.
          main.Cache().Release(converted);
          converted = nullptr;
        }
      }
    }
  }

  if (result == kOpenDone) {
    TDBListView* window = NewWindow(main, neighbours_, slot);
    if (!window) {
      if (converted) main.Cache().Release(converted);
      if (opened) main.Cache().Release(opened);
      return kOpenNotDatabase;
    }
    CorvalinPDB* db = nullptr;
    if (converted) {
      db = converted;
      window->ShowDatabase(db, slot);
      db->CreateFilterTable();
    } else {
      db = opened;
      window->ShowDatabase(db, slot);
      window->SetRefilterPending(true);
      if (HasEncryptionFlag(*db)) DecryptAllRecords(db, main.State().prefs.cachePassword);
    }
    if (db) {
      // The list is built now so that the first fill shows the records; activation refilters again.
      db->CreateFilterTable();
      window->ActivateWindow();
      window->FillGrid();
      window->ShowStatus(QStringLiteral("OK"), 0);
      window->ShowStatus(window->FilePath(), 4);
      window->EnableToolButtons();
      window->setWindowTitle(FromCp1252(db->GetName()));
      SetGridOutputTitles(main, slot);
    }
    main.EnableDatabaseActions(true);
    main.EnableSaveAction(db && db->IsModified());
    main.UpdateWindowMenu();
    if (db) ApplyStartView(*window);
    if (QMdiSubWindow* sub = SubWindowOf(window)) {
      sub->show();
      main.MdiArea()->setActiveSubWindow(sub);
    }
    main.SetRecordActionCaptions(0);
    if (db) ApplyStartupOption(*window);
  }
  if (result != kOpenDone && result != kOpenNotDatabase) {
    main.ShowStatus(QStringLiteral("Action Not Allowed"), 0);
  }
  return result;
}

void DatabaseFiles::ApplyStartView(TDBListView& window) {
  CorvalinPDB* db = window.Database();
  if (!db) return;
  const uint8_t view = db->GetInfo().startView;
  if (view >= db->GetInfo().viewCount) return;  // 255: the last view selected stays as saved
  // The start view is applied even when it is the current one, so that its sort, filter and columns are
  // what the window shows. A database saved in its start view opens unchanged; one saved in another view
  // is changed by it (its current view and order are saved with the file) and marked so.
  window.SelectView(view);
  window.FillViewsList();
  window.UpdateStatusBar();
}

void DatabaseFiles::ApplyStartupOption(TDBListView& window) {
  CorvalinPDB* db = window.Database();
  if (!db) return;
  const int option = static_cast<int8_t>(db->GetInfo().startupOption);
  const uint32_t n = window.RecordList()->Count();
  auto first = [&] { return n ? window.RecordList()->entries[0] : 0u; };
  auto last = [&] { return n ? window.RecordList()->entries[n - 1] : 0u; };
  auto openRow = [&] {
    const int row = window.CurrentRow();
    if (row > 0) window.GridClickCell(row, 0);
  };
  const uint32_t remembered = window.CurrentRecord();
  switch (option) {
    case 1: if (n) window.GoToRecord(first()); break;
    case 2: if (n) window.GoToRecord(last()); break;
    case 3: window.GoToRecord(remembered); break;
    case 4: window.NewRecordClick(); break;
    case 5: case 8:
      if (n) { window.GoToRecord(first()); openRow(); }
      else if (option == 8) window.NewRecordClick();
      break;
    case 6: case 9:
      if (n) { window.GoToRecord(last()); openRow(); }
      else if (option == 9) window.NewRecordClick();
      break;
    case 7: case 10:
      if (n) { window.GoToRecord(remembered); openRow(); }
      else if (option == 10) window.NewRecordClick();
      break;
    default:
      window.GoToRecord(remembered);
      if (db->GetInfo().openLastRecord != 0) openRow();
      break;
  }
}

void DatabaseFiles::FileOpenExecute(TDatabaseListView& main) {
  const int slot = main.FindFreeWindowSlot();
  if (slot < 0) {
    Warn(main, QStringLiteral("There are too many databases already open."), QStringLiteral("ERROR"));
    return;
  }
  if (ChooseDatabaseFile(main) != kModalOk) {
    main.ShowStatus(QStringLiteral("Cancelled"), 0);
    return;
  }
  if (main.State().selectedFileRow == -1) {
    main.ShowStatus(QStringLiteral("File Not Selected"), 0);
    return;
  }
  QString path = main.State().selectedFilePath;
  if (!CheckConduitFolder(main, path)) return;
  OpenDatabaseFile(main, path, slot);
}

void DatabaseFiles::FileNewExecute(TDatabaseListView& main) {
  const int slot = main.FindFreeWindowSlot();
  main.State().selectedFilePath = kUntitledPath;
  if (slot < 0) return;
  CorvalinPDB* db = main.Cache().NewDatabase();
  if (!db) {
    Warn(main, QStringLiteral("There are too many databases already open."), QStringLiteral("ERROR"));
    return;
  }
  TDBListView* window = NewWindow(main, neighbours_, slot);
  if (!window) {
    main.Cache().Release(db);
    return;
  }
  db->SetFilePath("Untitled*");
  window->ShowDatabase(db, slot);
  db->SetName("Untitled");
  db->SetDefaultLayout();
  db->CreateFilterTable();
  window->FillGrid();
  window->ShowStatus(QStringLiteral("OK"), 0);
  window->ShowStatus(kUntitledPath, 4);
  window->EnableToolButtons();
  window->setWindowTitle(QStringLiteral("Untitled"));
  db->SetLoaded(1);
  main.EnableDatabaseActions(true);
  main.EnableSaveAction(true);
  main.UpdateWindowMenu();
  if (QMdiSubWindow* sub = SubWindowOf(window)) {
    sub->show();
    main.MdiArea()->setActiveSubWindow(sub);
  }
  main.FileDBPropertiesExecute();
}

TDBListView* DatabaseFiles::CurrentSaveWindow(TDatabaseListView& main) {
  RecordWindow* record = nullptr;
  const int slot = main.FindActiveSlot(&record);
  if (slot < 0) return nullptr;
  if (record) {
    if (record->IsDesignedForm()) return nullptr;
    record->CommitRecord();
  }
  TDBListView* window = DatabaseWindow(main, slot);
  if (!window || !window->Database() || !window->Database()->IsLoaded()) return nullptr;
  return window;
}

void DatabaseFiles::InstallAfterSave(TDatabaseListView& main, TDBListView& window, bool inUserFolder) {
  // A file in a folder that a conduit synchronises directly needs no install.
  if (inUserFolder) return;
  corvalin::InstallAfterSave(main, DatabasePath(window.Database()), window.UserName());
}

bool DatabaseFiles::HoldForSave(TDatabaseListView& main, CorvalinPDB* db, std::unique_ptr<FileLock>* hold) {
  hold->reset();
  const int error = HoldFileForChange(EngineFiles(), db->GetFilePath(), kDefaultHoldWaitMs, hold);
  if (error != ETIMEDOUT) return true;  // held; or a new file, or one that cannot be held
  Warn(main,
       QStringLiteral("The file %1 is being written by another program; the database was not saved. Try again.")
           .arg(DatabasePath(db)),
       QStringLiteral("ERROR"));
  return false;
}

int DatabaseFiles::SaveWindowDatabase(TDatabaseListView& main, TDBListView& window, bool askPath) {
  CorvalinPDB* db = window.Database();
  if (!db) return 0;
  const bool untitled = DatabasePath(db) == kUntitledPath;
  if (untitled || askPath) {
    const QString proposal = untitled ? FromCp1252(db->GetName()) + QStringLiteral(".PDB") : window.FilePath();
    const QString chosen = main.Services().files->SaveFile(&main, QStringLiteral("Save Database"), proposal,
                                                           QLatin1String(TDatabaseListView::kDatabaseFileFilter),
                                                           QStringLiteral("PDB"));
    if (chosen.isEmpty()) return 0;
    const std::string local = LocalPath(chosen);
    if (local.size() >= CorvalinPDB::kPathSize) {
      Warn(main, PathTooLongText(chosen), QStringLiteral("ERROR"));
      return 0;
    }
    db->SetFilePath(local.c_str());
    window.ShowStatus(chosen, 4);
  }
  QString path = DatabasePath(db);
  if (!CheckConduitFolder(main, path)) return 0;
  const bool inUserFolder = isFileInUserFolder ? isFileInUserFolder(path) : false;
  if (db->IsModified() && db->GetRecordCount() > 0 && db->GetInfo().encryptionMode == 0 && HasEncryptedFields(*db)) {
    if (!EncryptAllRecords(*db, *Engine().host, main.State().prefs.cachePassword)) {
      // Writing the marked fields in clear is never the answer to a cancelled prompt.
      Warn(main, QStringLiteral("The database was not saved: its marked fields must be encrypted first."),
           QStringLiteral("ERROR"));
      window.ShowStatus(QStringLiteral("Error"), 0);
      return kSaveNotEncrypted;
    }
  }
  // The file is held from the check that nobody changed it until the new one is in its place, so that
  // a change another program makes meanwhile is never written over unasked. The question is asked
  // without the hold, which is taken again for the save.
  std::unique_ptr<FileLock> hold;
  if (!HoldForSave(main, db, &hold)) {
    window.ShowStatus(QStringLiteral("Error"), 0);
    return kSaveFailed;
  }
  if (!untitled && !askPath && hold && db->FileChangedOnDisk()) {
    hold.reset();
    const int answer = main.Services().messages->Show(
        QStringLiteral("The file %1 was changed by another program since this window read it.\n\n"
                       "Yes: save anyway (the other program's changes are lost).\n"
                       "No: save the database under another name (Save As).\n"
                       "Cancel: do not save.")
            .arg(path),
        QStringLiteral("File Changed"), DesktopIcon::Question, DesktopButtons::YesNoCancel, DesktopQuestion::Destroying);
    if (answer == kAnswerNo) return SaveWindowDatabase(main, window, true);
    if (answer != kAnswerYes) return 0;
    if (!HoldForSave(main, db, &hold)) {
      window.ShowStatus(QStringLiteral("Error"), 0);
      return kSaveFailed;
    }
  }
  const DatabaseResult saved = SaveWithProgress(main, *db);
  hold.reset();
  if (!saved.ok) {
    window.ShowStatus(QStringLiteral("Error"), 0);
    Warn(main, SaveFailureText(saved), QStringLiteral("ERROR"));
    return kSaveFailed;
  }
  if (neighbours_.databaseSaved) neighbours_.databaseSaved(main, db);
  InstallAfterSave(main, window, inUserFolder);
  window.Refresh();
  window.ShowStatus(window.FilePath(), 4);
  // After the refill, so that the word stays visible.
  window.ShowStatus(QStringLiteral("Saved"), 0);
  main.AddToReopenList(window.FilePath());
  return 1;
}

void DatabaseFiles::FileSaveExecute(TDatabaseListView& main) {
  if (TDBListView* window = CurrentSaveWindow(main)) SaveWindowDatabase(main, *window, false);
}

void DatabaseFiles::FileSaveAsExecute(TDatabaseListView& main) {
  if (TDBListView* window = CurrentSaveWindow(main)) SaveWindowDatabase(main, *window, true);
}

void DatabaseFiles::FileCloseExecute(TDatabaseListView& main) {
  RecordWindow* record = nullptr;
  const int slot = main.FindActiveSlot(&record);
  if (slot >= 0) {
    ListWindow* window = main.ListWindowSlot(slot);
    if (record) {
      if (record->IsDesignedForm()) record->OKClick();
      else record->CommitRecord();
    }
    // The slot is emptied when the window is destroyed; a refused close keeps it.
    if (QMdiSubWindow* sub = SubWindowOf(window->Widget())) sub->close();
    else window->Widget()->close();
  }
  main.UpdateDatabaseActions();
}

void DatabaseFiles::FileDBPropertiesExecute(TDatabaseListView& main) {
  RecordWindow* record = nullptr;
  const int slot = main.FindActiveSlot(&record);
  if (slot < 0) return;
  if (record) {
    if (record->IsDesignedForm()) record->OKClick();
    else record->CommitRecord();
  }
  TDBListView* window = DatabaseWindow(main, slot);
  CorvalinPDB* db = window ? window->Database() : nullptr;
  if (!db || !db->IsLoaded()) return;
  db->FreeForms();
  if (CheckAccessLevel(db, 4, 1) == 0) return;
  auto info = std::make_unique<DbInfoRecord>(db->GetInfo());
  const bool untitled = std::strcmp(db->GetName(), "Untitled") == 0;
  if (neighbours_.design->RunDBProperties(main, db, *info, untitled) == kModalOk) {
    db->Layout().ReplaceLayout(*info);
    db->CreateFilterTable();
    window->Refresh();
  }
}

int DatabaseFiles::OpenLinkedDatabase(TDatabaseListView& main, const QString& path, int show,
                                      const LinkRequest& request, int linkingSlot) {
  const int slot = main.FindFreeWindowSlot();
  if (slot < 0) return -1;
  const std::string local = LocalPath(path);
  if (const DatabaseFileJudgement judged = JudgeDatabaseFile(local); !judged.cause.empty()) {
    Warn(main, QString::fromLocal8Bit(FileRefusalText("The database", local, judged.cause)), QStringLiteral("ERROR"));
    return -1;
  }
  auto info = std::make_unique<DbInfoRecord>();
  if (ReadDbInfoFromFile(info.get(), local.c_str()) != 1) return -1;
  if (AccessLoop(main, *info, false) != kOpenDone) return -1;
  TDBListView* window = NewWindow(main, neighbours_, slot);
  if (!window) return -1;
  window->TakeDbPopupGroup();
  CorvalinPDB* shared = main.DatabaseOfPath(path);
  CorvalinPDB* db = nullptr;
  if (shared) {
    // The other window keeps its use; this one takes its own so each gives one back.
    db = main.Cache().Open(local.c_str());
    if (db != shared && db) {
      main.Cache().Release(db);
      db = nullptr;
    }
    if (db) {
      window->ShowDatabase(db, slot, linkingSlot);
      db->CreateFilterTable();
    }
  } else {
    db = main.Cache().Open(local.c_str());
    if (db) {
      window->ShowDatabase(db, slot, linkingSlot);
      window->SetRefilterPending(true);
      if (HasEncryptionFlag(*db)) DecryptAllRecords(db, main.State().prefs.cachePassword);
      db->CreateFilterTable();
      window->ActivateWindow();
    }
  }
  if (db) {
    window->FillGrid();
    window->ShowStatus(QStringLiteral("OK"), 0);
    window->ShowStatus(path, 4);
    window->EnableToolButtons();
    window->setWindowTitle(FromCp1252(db->GetName()));
  } else {
    window->ShowStatus(QStringLiteral("ERROR!"), 0);
  }
  if (QMdiSubWindow* sub = SubWindowOf(window)) {
    if (show == 0) sub->showMinimized();
    else sub->show();
  }
  if (db && request.kind == 1) {
    uint32_t position = 0;
    RecordKey key = request.recordKey;
    if (FindRecordByLinkNumber(*db, &position, request.linkNumber, request.field, &key, 1))
      window->GoToRecord(position);
  } else if (db && request.kind == 2) {
    // The text is looked for in the request's field, with the database's letter case and begins-with
    // settings; the Find dialog's own settings stay as they are.
    int found = -1, column = 0;
    const std::string text = ToCp1252(request.text.left(34));
    SearchOptions options = StoredSearch(*db);
    options.field = request.field;
    if (FindText(*db, 0, 0, &found, &column, nullptr, text.c_str(), options) >= 0 && found >= 0) {
      window->GoToRecord(static_cast<uint32_t>(found));
    }
  }
  // A record window that asked for a record of the new window (first, last or new, and a form) left the
  // request in its own slot's link-filter entry.
  if (db) {
    const LinkFilter* context = main.Links().Context(linkingSlot + 1);
    if (context && context->positionRequest[0] != -1) {
      window->OpenFirstOrLastRecord(context->positionRequest[0], context->positionRequest[1]);
    }
  }
  return 0;
}

int DatabaseFiles::CheckOverwrite(TDatabaseListView& main, QString& path, int kind) {
  return CheckOverwrite(main.State(), main.Services(), &main, path, kind);
}

// ---- The closing step of a database window ----

int TDBListView::SaveDatabase(const CloseOptions& options) {
  if (!Database_) return 1;
  if (recordEditor_) {
    recordEditor_->CommitRecord(options);
    recordEditor_ = nullptr;
  }
  if (formWindow_) {
    formWindow_->CommitRecord(options);
    formWindow_ = nullptr;
  }
  if (!Database_->IsLoaded()) return 1;
  if (main_.IsOnlyWindowOf(Database_, WindowSlot_) == 0) {
    // Another window keeps the database: this window gives back its own use only.
    Unbind();
    main_.Cache().Release(Database_);
    Database_ = nullptr;
    return 1;
  }
  auto* files = dynamic_cast<DatabaseFiles*>(neighbours_.opener);
  bool release = true;
  if (Database_->IsModified()) {
    int answer = kAnswerYes;
    if (!options.unattended && !main_.State().prefs.autoSaveFiles) {
      answer = main_.Services().messages->Show(
          QStringLiteral("This Database (%1) has either been modified, recalculated, resorted, or navigated.  "
                         "Would you like to save these changes?")
              .arg(FromCp1252(Database_->GetName())),
          QStringLiteral("QUESTION"), DesktopIcon::Question, DesktopButtons::YesNoCancel);
    }
    if (answer == kAnswerCancel) return 0;
    if (answer == kAnswerYes) {
      // A cancelled file dialog keeps the window quietly; a failed write keeps it after saying which file
      // and why (the save's own message).
      int saved = 0;
      if (files) {
        saved = files->SaveWindowDatabase(main_, *this, false);
      } else if (const DatabaseResult result = SaveWithProgress(main_, *Database_); result.ok) {
        saved = 1;
      } else {
        main_.Services().messages->Show(SaveFailureText(result), QStringLiteral("ERROR"), DesktopIcon::Warning,
                                        DesktopButtons::Ok);
      }
      if (saved != 1) return 0;
    }
  }
  if (release) {
    Unbind();
    main_.Cache().Release(Database_);
    ShowStatus(QString(), 0);
    ShowStatus(QString(), 4);
    DisableToolButtons();
    Database_ = nullptr;
  }
  return 1;
}

}  // namespace corvalin
