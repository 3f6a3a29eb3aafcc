#include "command_line_runner.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "corvalin_pdb.h"
#include "csv_import.h"
#include "csv_import_dialogs.h"
#include "database_files.h"
#include "disk_off_window_thread.h"
#include "encryption.h"
#include "engine_context.h"
#include "db_list_view.h"
#include "export_output_form.h"
#include "file_checks.h"
#include "file_replace.h"
#include "file_system.h"
#include "desktop_user_dialogs.h"
#include "handheld_users.h"
#include "import_mapping.h"
#include "main_window.h"
#include "old_format.h"
#include "progress_form.h"
#include "save_options.h"
#include "security.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

void Warn(TDatabaseListView& main, const QString& text) {
  main.Services().messages->Show(text, QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
}

// Opens a database file into a free slot; its window, or null after a message.
TDBListView* OpenIntoSlot(TDatabaseListView& main, DatabaseOpener& opener, const QString& path,
                          const QString& noSlotMessage) {
  const int slot = main.FindFreeWindowSlot();
  if (slot < 0) {
    Warn(main, noSlotMessage);
    return nullptr;
  }
  if (path.isEmpty() || opener.OpenDatabaseFile(main, path, slot) != 1) return nullptr;
  TDBListView* window = DatabaseFiles::DatabaseWindow(main, slot);
  return window && window->Database() && window->Database()->IsLoaded() ? window : nullptr;
}

// Opens the database a conversion reads or imports into, as OpenIntoSlot; when it cannot be opened the
// user is told why in words to act on (`keyword` names the parameter that gave the path, `outcome` what
// did not happen): no path given, no such file, the access password missing or wrong, not a database.
TDBListView* OpenConversionDatabase(TDatabaseListView& main, DatabaseOpener& opener, const QString& path,
                                    const QString& noSlotMessage,
                                    const QString& keyword, const QString& outcome) {
  if (path.isEmpty()) {
    Warn(main, NoConversionDatabaseText(keyword, outcome));
    return nullptr;
  }
  const bool freeSlot = main.FindFreeWindowSlot() >= 0;
  if (const QString refusal = freeSlot ? ConversionDatabaseRefusal(path, outcome) : QString(); !refusal.isEmpty()) {
    Warn(main, refusal);
    return nullptr;
  }
  TDBListView* window = OpenIntoSlot(main, opener, path, noSlotMessage);
  if (window || !freeSlot) return window;
  Warn(main, UnopenedConversionDatabaseText(path, outcome));
  return nullptr;
}

}  // namespace

// The steps a run without windows shares are conversion_steps.cpp.

CommandLineConversions::CommandLineConversions(DesktopNeighbours& neighbours, DatabaseOpener& opener)
    : opener_(opener) {
  neighbours.commandLine = this;
  // A new database from the CSV file through the interchange seam; the slot of the window it opens in.
  importCsvNew = [&neighbours](TDatabaseListView& main, const CommandLineOptions& options) {
    std::vector<ListWindow*> before;
    for (int i = 0; i < TDatabaseListView::kSlots; ++i) before.push_back(main.ListWindowSlot(i));
    main.State().importSettings.csvEncoding = options.csvEncoding;
    if (neighbours.interchange->ImportCsvFile(main, options.inFile, options.dbName, 0, options.fieldNames,
                                              options.physicalOrder, true) != 1) {
      return -1;
    }
    for (int i = 0; i < TDatabaseListView::kSlots; ++i) {
      if (main.ListWindowSlot(i) && main.ListWindowSlot(i) != before[i]) return i;
    }
    return -1;
  };
  // Into the opened database: by the mapping file when one is given, else in physical or field order;
  // replacing its records, or appending with "PDB:APPEND".
  importCsvInto = [&neighbours](TDatabaseListView& main, TDBListView& window, const CommandLineOptions& options) {
    ImportMapping mapping;
    mapping.fill(-1);
    if (!options.mapFile.isEmpty()) {
      // A mapping that cannot be used stops the run: imported in another order, the columns would land in
      // the wrong fields and, when replacing, the database's records would be lost for them.
      QString problem;
      if (!ReadMappingFileChecked(options.mapFile, mapping, &problem)) {
        Warn(main, problem);
        return 0;
      }
    }
    main.State().importSettings.csvEncoding = options.csvEncoding;
    const int imported = ImportCsvFileInto(main, neighbours, &window,
                                           CommandLineImportRequest(options, main.State().commandLine, mapping.data()));
    return imported == 1 || imported == kImportCancelled ? imported : 0;
  };
}

CommandLineResult CommandLineConversions::ProcessCommandLine(TDatabaseListView& main, const QStringList& parameters) {
  CommandLineResult result;
  const CommandLineOptions options = ParseCommandLine(parameters);
  if (!options.openPath.isEmpty()) {
    const int slot = main.FindFreeWindowSlot();
    if (slot < 0) {
      Warn(main, QStringLiteral("There are too many databases already open."));
    } else {
      opener_.OpenDatabaseFile(main, options.openPath, slot);
    }
    return result;
  }
  result.kind = options.kind;
  DesktopState& state = main.State();
  ApplyCommandLineOptions(options, state);
  if (options.kind == kConvertNone) return result;
  if (!options.error.isEmpty()) {
    Warn(main, options.error);
    result.succeeded = false;
    return result;
  }
  result.succeeded = options.kind == kConvertToPdb ? RunImport(main, options) : RunExport(main, options);
  return result;
}

bool CommandLineConversions::RunExport(TDatabaseListView& main, const CommandLineOptions& options) {
  TDBListView* window =
      OpenConversionDatabase(main, opener_, options.inFile, QStringLiteral("Database is not part of this Program."),
                             QStringLiteral("INFILE:"), QStringLiteral("nothing was exported"));
  if (!window) return false;
  CorvalinPDB* db = window->Database();
  // Every record is exported: the filter rows go off and the list is built again. That is the run's
  // own view, no change of the database: its changed mark stays as it was.
  db->Remembered().ShowEveryRecord();
  window->AttachDatabase(db, window->WindowSlot(), window->LinkingSlot());
  db->CreateFilterTable();
  QString path = options.outFile;
  if (path.isEmpty()) {
    Warn(main, QStringLiteral("No output file given (OUTFILE:{...})."));
    return false;
  }
  const uint32_t enciphered = DecipherForExport(*db, main.State().commandLine.password);
  if (!ExportKind(main, *window, options, path)) return false;
  if (enciphered == 0) return true;
  // The run says how many records kept their enciphered fields empty and fails.
  Warn(main, EncipheredLeftText(enciphered, db->GetRecordCount(), options.inFile,
                                !main.State().commandLine.password.isEmpty()));
  return false;
}

bool CommandLineConversions::ExportKind(TDatabaseListView& main, TDBListView& view, const CommandLineOptions& options,
                                        QString& path) {
  TDBListView* window = &view;
  if (const QString refusal = ExportOutputRefusal(path); !refusal.isEmpty()) {
    Warn(main, refusal);
    return false;
  }
  switch (options.kind) {
    case kConvertToCsv:
      if (!DatabaseFiles::CheckOverwrite(main, path, kConvertToCsv)) return false;
      if (!exportCsv) {
        Warn(main, QStringLiteral("CSV export is not available in this build."));
        return false;
      }
      return exportCsv(main, *window, options, path) == 1;
    case kConvertToXls: {
      QString cut;
      if (ExportToExcel(main, *window, path, &cut) != 1) return false;
      if (!cut.isEmpty()) {
        main.Services().messages->Show(cut, QStringLiteral("Export"), DesktopIcon::Warning, DesktopButtons::Ok);
      }
      return true;
    }
    case kConvertToHtml:
    case kConvertToDoc: {
      if (!DatabaseFiles::CheckOverwrite(main, path, options.kind)) return false;
      window->FillGridForOutput(options.kind == kConvertToHtml ? 4 : 5);
      const int written = options.kind == kConvertToHtml ? ExportToHTML(main, *window, path, window->OutputTitle())
                                                          : ExportToDoc(main, *window, path);
      window->FillGrid();
      return written == 1;
    }
    case kConvertToXml:
      if (!DatabaseFiles::CheckOverwrite(main, path, kConvertToXml)) return false;
      // A failure and a cancel are told by the export.
      return ExportToXML(main, *window, path) == 1;
    default:
      return false;
  }
}

namespace {

// "The conversion was cancelled; no file was written." (caption "UPDATE", the information icon).
void TellConversionCancelled(TDatabaseListView& main) {
  main.Services().messages->Show(QStringLiteral("The conversion was cancelled; no file was written."),
                                 QStringLiteral("UPDATE"), DesktopIcon::Information, DesktopButtons::Ok);
}

bool HoldForImport(TDatabaseListView& main, const QString& path, std::unique_ptr<FileLock>* hold) {
  return HoldForConversion(*main.Services().messages, path, hold);
}

}  // namespace

bool CommandLineConversions::RunImport(TDatabaseListView& main, const CommandLineOptions& options) {
  if (options.outFile.isEmpty()) {
    Warn(main, QStringLiteral("No output file given (OUTFILE:{...})."));
    return false;
  }
  // A user to install to who does not exist would leave the run without its install and without a word.
  if (!options.autoInstall.isEmpty() && InstallForm(main).FindUserIndex(options.autoInstall) == -1) {
    Warn(main, QStringLiteral("There is no handheld user named %1; nothing was converted.").arg(options.autoInstall));
    return false;
  }
  // The CSV file is looked at first: without it nothing is opened.
  if (options.inFile.isEmpty()) {
    Warn(main, QStringLiteral("No CSV file to import given (INFILE:{...}); nothing was imported."));
    return false;
  }
  // Judged as a CSV text before any database is opened or made (see CsvFileRefusal).
  const char separator = main.State().prefs.csvSeparator ? main.State().prefs.csvSeparator : ',';
  if (const std::string refusal = CsvFileRefusal(QFile::encodeName(options.inFile).constData(), separator);
      !refusal.empty()) {
    Warn(main, QString::fromLocal8Bit(refusal));
    return false;
  }
  if (!options.useExisting.isEmpty()) {
    // The existing database is held from its reading until the result is written (to it, or to OUTFILE).
    std::unique_ptr<FileLock> hold;
    if (!HoldForImport(main, options.useExisting, &hold)) return false;
    TDBListView* window =
        OpenConversionDatabase(main, opener_, options.useExisting, QStringLiteral("Unable to open existing Database."),
                               QStringLiteral("USEEXISTING:"), QStringLiteral("nothing was imported"));
    if (!window) return false;
    if (!importCsvInto) {
      Warn(main, QStringLiteral("CSV import is not available in this build."));
      return false;
    }
    const int imported = importCsvInto(main, *window, options);
    if (imported == kImportCancelled) {
      TellConversionCancelled(main);
      return false;
    }
    if (imported != 1) {
      Warn(main, QStringLiteral("The CSV file %1 was not imported; nothing was saved.").arg(options.inFile));
      return false;
    }
    return SaveImported(main, *window, options);
  }
  if (!importCsvNew) {
    Warn(main, QStringLiteral("CSV import is not available in this build."));
    return false;
  }
  const int slot = importCsvNew(main, options);
  TDBListView* window = slot >= 0 ? DatabaseFiles::DatabaseWindow(main, slot) : nullptr;
  if (!window || !window->Database()) {
    Warn(main, QStringLiteral("The CSV file %1 was not imported; nothing was saved.").arg(options.inFile));
    return false;
  }
  return SaveImported(main, *window, options);
}

namespace {

// The database written to its file with the progress window and its Cancel: the new file is made,
// written and forced onto the disk off the window's thread (DiskOffWindowThread) while the window answers;
// a Cancel until then stops it, the file there as it was; from the rename on the window's Cancel is grey
// and it says the conversion is complete. 0 when the file is in place; ECANCELED when the user
// cancelled; else the errno value after the message. A database not written stays marked changed.
int WriteWithProgress(TDatabaseListView& main, CorvalinPDB& db) {
  TProgressForm& form = main.ProgressForm();
  form.Begin(QStringLiteral("Writing PDB File..."), 0, true);
  std::optional<DiskOffWindowThread> disk(std::in_place, form);
  std::unique_ptr<PreparedReplacement> prepared;
  SaveOptions options;
  options.prepared = &prepared;
  DatabaseResult failure;
  int error = 0;
  if (SaveResult saved = db.Save(options); !saved.ok) {
    error = saved.error ? saved.error : EIO;
    failure = std::move(saved);
  } else {
    error = form.CancelRequested() ? ECANCELED : prepared->Sync();
    if (error == 0 && form.LastCancelChance(QStringLiteral("The conversion is complete."))) error = ECANCELED;
    if (error == 0) error = prepared->Commit();
    if (error != 0 && error != ECANCELED) failure = SaveFailureResult(prepared->Target(), error);
    // Not put in place: the new file goes (off the window's thread too), the old one stays.
    prepared.reset();
  }
  disk.reset();
  form.End();
  if (error == 0) {
    if (Engine().profile.noteFileTimeOnSave) db.RememberFileTime();
    return 0;
  }
  db.SetModified(1);
  if (error != ECANCELED) Warn(main, QStringLiteral("Unable to Save Database. %1").arg(SaveFailureText(failure)));
  return error;
}

}  // namespace

bool CommandLineConversions::SaveImported(TDatabaseListView& main, TDBListView& window,
                                          const CommandLineOptions& options) {
  QString path = options.outFile;
  if (!DatabaseFiles::CheckOverwrite(main, path, kConvertToPdb)) return false;
  CorvalinPDB* db = window.Database();
  // A database imported into keeps its name (links and forms find it by that name) unless one is given.
  if (options.dbNameGiven || options.useExisting.isEmpty()) db->SetName(ToCp1252(options.dbName).c_str());
  db->SetFilePath(QFile::encodeName(path).constData());
  // An existing output file other than the one imported into (which the run holds already) is held
  // while it is replaced.
  std::unique_ptr<FileLock> hold;
  if (!(!options.useExisting.isEmpty() && SameFile(path, options.useExisting)) && !HoldForImport(main, path, &hold))
    return false;
  const CommandLineState& run = main.State().commandLine;
  if (run.silentMode || run.windowless) {
    if (const DatabaseResult saved = db->Save(); !saved.ok) {
      Warn(main, QStringLiteral("Unable to Save Database. %1").arg(SaveFailureText(saved)));
      return false;
    }
  } else if (const int written = WriteWithProgress(main, *db); written != 0) {
    if (written == ECANCELED) TellConversionCancelled(main);
    return false;
  }
  // The database is saved either way; a failed install (with its message) fails the run.
  const bool installed = options.autoInstall.isEmpty() || InstallForm(main).InstallToUser(options.autoInstall, path);
  window.ShowStatus(QStringLiteral("Saved"), 0);
  return installed;
}

}  // namespace corvalin
