// The plug-in runner.
#include "plugin_runner.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "corvalin_pdb.h"
#include "csv_export_dialog.h"
#include "database_files.h"
#include "db_list_view.h"
#include "desktop_seams.h"
#include "launching.h"
#include "main_window.h"
#include "plugin_macros.h"
#include "record_actions.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

// The engine keeps the path as bytes; decodeName turns them back into a QString, the reverse of
// the encodeName used in SaveCurrentFile.
QString DatabasePathOf(const CorvalinPDB* db) { return QFile::decodeName(db->GetFilePath()); }

// A closed window (its sub-window hidden, deleted later) is not used again: true when it was closed.
bool ForgetIfClosed(QPointer<TDBListView>& window) {
  // A window that is already deleted has a cleared QPointer, so it counts as closed.
  if (!window) return true;
  auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
  // A database window sits inside a QMdiSubWindow, and a close hides that sub-window. So the
  // sub-window's hidden state tells whether the close went through, or the window's own state when
  // it has no sub-window.
  const bool closed = sub ? sub->isHidden() : window->isHidden();
  if (closed) window = nullptr;
  return closed;
}

}  // namespace

PlugInRunner::PlugInRunner(DesktopNeighbours& neighbours, DatabaseFiles& files)
    : neighbours_(neighbours), files_(files) {
  // The engine's CSV export with the program's separator and its progress window.
  exportCsv = [](TDatabaseListView& main, CorvalinPDB* db, const QString& path, const CsvExportOptions& o) {
    return WriteCsvFile(main, *db, o, path);
  };
  // Each entry gets a command named from 1: i = 0 gives "PlugIn1Run" and i = 3 gives "PlugIn4Run".
  // The lambdas capture this, so the runner must stay alive as long as the command table can call
  // them.
  for (int i = 0; i < kPlugInCount; ++i) {
    neighbours.commands[QStringLiteral("PlugIn%1Run").arg(i + 1)] = [this, i](TDatabaseListView& main) {
      RunPlugIn(main, i);
    };
  }
}

void PlugInRunner::RunPlugIn(TDatabaseListView& main, int entryIndex) {
  // An index outside the entries does nothing.
  if (entryIndex < 0 || entryIndex >= kPlugInCount) return;
  // The entry is held by value, so the actions run are the ones stored when the run began.
  const PlugInEntry entry = main.State().prefs.plugIns[static_cast<size_t>(entryIndex)];
  DesktopServices& services = main.Services();
  // This holds the file name of the last action that named one. PREVIOUSACTIONFILENAME in a later
  // text expands to it, and ExpandPlugInMacros also sets it after a browse.
  std::string previous;
  // The current window for all three actions; a window that an action closes is not used again.
  QPointer<TDBListView> window = RecordActions::GetActiveListWindow(main);

  // These back BROWSEOPENFILENAME and BROWSESAVEFILENAME. Each uses the macro file filter and
  // returns false on an empty choice, for example a cancelled dialog.
  const PlugInBrowsers browsers{
      [&main, &services](std::string& chosen) {
        const QString file = services.files->OpenFile(&main, QStringLiteral("Open"), QString(),
                                                      QLatin1String(TDatabaseListView::kMacroFileFilter));
        chosen = file.toStdString();
        return !file.isEmpty();
      },
      [&main, &services](std::string& chosen) {
        const QString file = services.files->SaveFile(&main, QStringLiteral("Save"), QString(),
                                                      QLatin1String(TDatabaseListView::kMacroFileFilter), QString());
        chosen = file.toStdString();
        return !file.isEmpty();
      }};
  // expand reads the current window each time it is called. After a close or reload, the database
  // words name the database open at that moment, or stay as written when there is none.
  auto expand = [&](const QString& text) {
    CorvalinPDB* db = window ? window->Database() : nullptr;
    PlugInMacroDatabase current;
    if (db) current = {FromCp1252(db->GetName()).toStdString(), DatabasePathOf(db).toStdString()};
    return QString::fromStdString(ExpandPlugInMacros(text.toStdString(), previous, db ? &current : nullptr, browsers));
  };
  auto tooMany = [&services] {
    services.messages->Show(QStringLiteral("There are too many databases already open."), QStringLiteral("ERROR"),
                            DesktopIcon::Warning, DesktopButtons::Ok);
  };

  for (const PlugInAction& action : entry.actions) {
    // db is read again for each action because an earlier action may have closed the window.
    CorvalinPDB* db = window ? window->Database() : nullptr;
    switch (action.code) {
      case 1: {  // Export Records
        if (!db) break;
        const QString file = expand(action.file);
        previous = file.toStdString();
        CsvExportOptions options;
        options.quotes = action.quotes;
        options.fieldNames = action.fieldNames;
        options.filteredOnly = action.filtered;
        options.physicalOrder = action.physicalOrder;
        options.recordIdColumn = action.showUniqueId;
        options.showValueFrom = main.State().prefs.exportLinkedAs;
        // The export's result is ignored, and an unset exportCsv exports nothing.
        if (exportCsv) exportCsv(main, db, file, options);
        break;
      }
      case 2: {  // Import Records
        const QString file = expand(action.file);
        previous = file.toStdString();
        // Import needs no current window; "Untitled" is handed over as the name.
        neighbours_.interchange->ImportCsvFile(main, file, QStringLiteral("Untitled"), action.importMode,
                                               action.fieldNames, action.physicalOrder);
        break;
      }
      case 3: {  // Run External Program: waits for a started program
        const QString program = expand(action.command);
        const QString parameters = expand(action.parameters);
        LaunchAndWait(services, program, parameters, false, true);
        break;
      }
      case 4: {  // Save Current File
        if (!db) break;
        const QString file = expand(action.file);
        previous = file.toStdString();
        SaveCurrentFile(main, *window, file);
        break;
      }
      case 5: {  // Load File
        // A negative slot means every window slot is taken.
        const int slot = main.FindFreeWindowSlot();
        if (slot < 0) {
          tooMany();
          break;
        }
        const QString file = expand(action.file);
        previous = file.toStdString();
        main.OpenDatabaseFile(file, slot);
        break;
      }
      case 6: {  // Reload Current File
        if (!db) break;
        // The path is taken before the close, because db no longer belongs to a live window
        // afterwards.
        previous = DatabasePathOf(db).toStdString();
        // The window is made active first, so FileCloseExecute closes this database rather than
        // some other active sub-window.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) main.MdiArea()->setActiveSubWindow(sub);
        main.FileCloseExecute();
        if (!ForgetIfClosed(window)) break;  // the close was refused: the window stays as it is
        const int slot = main.FindFreeWindowSlot();
        if (slot < 0) {
          tooMany();
          break;
        }
        // The database is reopened from the path kept in previous.
        main.OpenDatabaseFile(QString::fromStdString(previous), slot);
        break;
      }
      case 7:  // Close Current File
        main.FileCloseExecute();
        // If the close was refused, window stays current for the next actions.
        ForgetIfClosed(window);
        break;
      default: break;
    }
  }
}

void PlugInRunner::SaveCurrentFile(TDatabaseListView& main, TDBListView& window, const QString& file) {
  CorvalinPDB* db = window.Database();
  const QByteArray local = QFile::encodeName(file);
  // The encoded path plus its terminator must fit in kPathSize bytes. A path of kPathSize bytes is
  // refused, and one of kPathSize - 1 bytes passes.
  if (file.isEmpty() || static_cast<size_t>(local.size()) >= CorvalinPDB::kPathSize) {
    window.ShowStatus(QStringLiteral("Error"), 0);
    // A plug-in that names no file, or a path the database cannot keep, is said with its cause.
    if (!file.isEmpty())
      main.Services().messages->Show(PathTooLongText(file), QStringLiteral("ERROR"), DesktopIcon::Warning,
                                     DesktopButtons::Ok);
    return;
  }
  // The path is set before the save, so the save writes the new file. A failed save leaves the
  // database with the new path.
  db->SetFilePath(local.constData());
  const int saved = files_.SaveWindowDatabase(main, window, false);
  if (saved != 1) {
    // A failed or refused save still shows the path and remembers it.
    if (saved == 0) window.ShowStatus(QStringLiteral("Error"), 0);
    // Status field 4 shows the new path on both of these outcomes.
    window.ShowStatus(file, 4);
    main.AddToReopenList(file);
  }
}

}  // namespace corvalin
