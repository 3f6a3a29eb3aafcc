#include "windowless_conversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "command_line_runner.h"
#include "corvalin_pdb.h"
#include "codepage.h"
#include "cp1252_text.h"
#include "csv_export_dialog.h"
#include "csv_import.h"
#include "csv_import_dialogs.h"
#include "database_files.h"
#include "database_messages.h"
#include "db_cache.h"
#include "desktop_host.h"
#include "desktop_state.h"
#include "encryption.h"
#include "engine_context.h"
#include "export_tables.h"
#include "export_writers.h"
#include "file_checks.h"
#include "file_system.h"
#include "filters.h"
#include "handheld_users.h"
#include "import_mapping.h"
#include "old_format.h"
#include "password_form.h"
#include "record_actions.h"
#include "registry_store.h"
#include "security.h"
#include "settings_file.h"

namespace corvalin {

// Named rather than anonymous: WindowlessConversion::Impl, declared in the header, holds it.
namespace windowless {

// What the engine asks of a run nobody answers: its messages and questions go to the batch messages
// (standard error, answered No), a password prompt is cancelled as the batch dialogs cancel the password
// dialog, and no progress is shown.
class UnattendedHost : public RegistryHostAdapter<EngineHost> {
 public:
  explicit UnattendedHost(BatchServices& batch) : batch_(batch) {}
  void ShowMessage(const char* caption, const char* text, MessageIcon icon) override {
    ShowEngineMessage(*batch_.Services().messages, caption, text, icon);
  }
  bool AskYesNo(const char* caption, const char* text) override {
    return AskEngineQuestion(*batch_.Services().messages, caption, text);
  }
  bool PromptPassword(int mode, char* out, size_t outSize) override {
    if (outSize) out[0] = '\0';
    batch_.Unanswered(TPasswordForm::TitleOf(mode), true);
    return false;
  }
  bool UserFolderOfDatabase(const char* databasePath, std::string& userFolder) override {
    return corvalin::UserFolderOfDatabase(databasePath ? databasePath : "", userFolder);
  }

 private:
  BatchServices& batch_;
};

}  // namespace windowless

bool RunsWithoutWindows(const CommandLineOptions& options) {
  if (!options.openPath.isEmpty()) return false;
  if (!options.error.isEmpty()) return true;
  switch (options.kind) {
    case kConvertToCsv:
    case kConvertToXls:
    case kConvertToXml:
    case kConvertToHtml:
    case kConvertToDoc:
      return true;
    case kConvertToPdb:
      return options.autoInstall.isEmpty();
    default:
      return false;
  }
}

bool SessionHasScreen() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) {
    const std::string name(platform, std::strcspn(platform, ":"));
    return name != "offscreen" && name != "minimal";
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
}

bool ConversionRunsWithoutWindows(const CommandLineOptions& options, bool screen) {
  return RunsWithoutWindows(options) && !(screen && AsksInAWindow(options));
}

bool AsksInAWindow(const CommandLineOptions& options) {
  if (!options.error.isEmpty()) return false;
  if (!options.overwrite && options.kind != kConvertToXls && !options.outFile.isEmpty() &&
      QFileInfo::exists(options.outFile))
    return true;
  const QString& read = options.kind == kConvertToPdb ? options.useExisting : options.inFile;
  if (read.isEmpty() || (options.kind == kConvertToPdb && options.useExisting.isEmpty())) return false;
  const std::string local = QFile::encodeName(read).toStdString();
  const DatabaseFileJudgement judged = JudgeDatabaseFile(local);
  if (judged.notOurs) return CheckOldDatabaseFile(local.c_str()) == 1;
  auto info = std::make_unique<DbInfoRecord>();
  if (!judged.cause.empty() || ReadDbInfoFromFile(info.get(), local.c_str()) != 1 || OpenAccessLevel(*info) != 1)
    return false;
  // Compared as DatabaseFiles::AccessLoop compares the command line's password.
  return options.password.isEmpty() ||
         PasswordToCp1252(options.password.toStdU16String()) !=
             std::string(info->accessPassword, strnlen(info->accessPassword, sizeof info->accessPassword));
}

struct WindowlessConversion::Impl {
  Impl(BatchServices& b, WindowlessDrawing d) : batch(b), services(b.Services()), drawing(std::move(d)), host(b) {}

  void Warn(const QString& text, const QString& caption = QStringLiteral("ERROR")) {
    services.messages->Show(text, caption, DesktopIcon::Warning, DesktopButtons::Ok);
  }

  // The database a conversion reads, opened as a database window opens it (the cache's judgement and
  // read, the access check with the command line's password, the deciphering of a database enciphered
  // whole, the list and the recalculation of the window's activation, the start view); null after
  // saying why.
  CorvalinPDB* OpenConversionDatabase(const QString& path, const QString& keyword, const QString& outcome);
  CorvalinPDB* OpenDatabaseFile(const QString& path);
  bool RunExport(const CommandLineOptions& options);
  bool ExportKind(const CommandLineOptions& options, CorvalinPDB& db, QString& path);
  bool RunImport(const CommandLineOptions& options);
  // The import into the existing database USEEXISTING names.
  bool ImportInto(const CommandLineOptions& options, char separator);
  // The import's result saved to the output path.
  bool SaveImported(const CommandLineOptions& options, CorvalinPDB& db);

  BatchServices& batch;
  DesktopServices& services;
  WindowlessDrawing drawing;
  DesktopState state;
  windowless::UnattendedHost host;
  FilterTable list;  // the list of the database converted; made before the cache, so it outlives it
  std::unique_ptr<DBCache> cache;
};

CorvalinPDB* WindowlessConversion::Impl::OpenConversionDatabase(const QString& path, const QString& keyword,
                                                                const QString& outcome) {
  if (path.isEmpty()) {
    Warn(NoConversionDatabaseText(keyword, outcome));
    return nullptr;
  }
  if (const QString refusal = ConversionDatabaseRefusal(path, outcome); !refusal.isEmpty()) {
    Warn(refusal);
    return nullptr;
  }
  if (CorvalinPDB* db = OpenDatabaseFile(path)) return db;
  Warn(UnopenedConversionDatabaseText(path, outcome));
  return nullptr;
}

CorvalinPDB* WindowlessConversion::Impl::OpenDatabaseFile(const QString& path) {
  const std::string local = QFile::encodeName(path).toStdString();
  std::string refusal;
  CorvalinPDB* db = cache->Open(local.c_str(), &refusal);
  if (!db) {
    const DatabaseFileJudgement judged = JudgeDatabaseFile(local);
    if (!judged.cause.empty() && !(judged.notOurs && CheckOldDatabaseFile(local.c_str()) == 1)) {
      Warn(QString::fromLocal8Bit(FileRefusalText("The database", local, judged.cause)));
    } else if (judged.cause.empty()) {
      Warn(refusal.empty() ? QStringLiteral("ERROR: Could not read the database information of %1").arg(path)
                           : QString::fromLocal8Bit(refusal.c_str()));
    } else {
      // A file of the previous format is brought up to date only when the user agrees; nobody can here
      // (the batch messages answer No), so the file is left as it is.
      services.messages->Show(QStringLiteral("This database file is not in the current Corvalin database format.  "
                                             "Would you like to update the database to the latest format? (Y/N)"),
                              QStringLiteral("QUESTION"), DesktopIcon::Question, DesktopButtons::YesNo);
    }
    return nullptr;
  }
  if (DatabaseFiles::AccessLoop(state, *services.messages, host, db->GetInfo(), true) != kOpenDone) {
    cache->Release(db);
    return nullptr;
  }
  db->BindFilterTable(&list);
  if (HasEncryptionFlag(*db)) DecryptAllRecords(db, state.prefs.cachePassword);
  // The list and the calculations as a window's first activation leaves them.
  db->CreateFilterTable();
  db->RecalculateAfterChange(0, 1);
  // The start view's sort and filter, as the window applies them (a view that opens another database
  // opens nothing here: this database stays as it is).
  const uint8_t view = db->GetInfo().startView;
  if (view < db->GetInfo().viewCount && view < kViewCount && db->GetInfo().views[view].viewAction != 1) {
    db->ApplyView(view);
  }
  return db;
}

bool WindowlessConversion::Impl::RunExport(const CommandLineOptions& options) {
  CorvalinPDB* db = OpenConversionDatabase(options.inFile, QStringLiteral("INFILE:"),
                                           QStringLiteral("nothing was exported"));
  if (!db) return false;
  // Every record is exported: the filter rows go off for the run, which changes nothing of the file.
  db->Remembered().ShowEveryRecord();
  db->CreateFilterTable();
  QString path = options.outFile;
  if (path.isEmpty()) {
    Warn(QStringLiteral("No output file given (OUTFILE:{...})."));
    return false;
  }
  const uint32_t enciphered = DecipherForExport(*db, state.commandLine.password);
  if (!ExportKind(options, *db, path)) return false;
  if (enciphered == 0) return true;
  Warn(EncipheredLeftText(enciphered, db->GetRecordCount(), options.inFile, !state.commandLine.password.isEmpty()));
  return false;
}

bool WindowlessConversion::Impl::ExportKind(const CommandLineOptions& options, CorvalinPDB& db, QString& path) {
  if (const QString refusal = ExportOutputRefusal(path); !refusal.isEmpty()) {
    Warn(refusal);
    return false;
  }
  const int linkedAs = state.prefs.exportLinkedAs;
  switch (options.kind) {
    case kConvertToCsv: {
      if (!DatabaseFiles::CheckOverwrite(state, services, nullptr, path, kConvertToCsv)) return false;
      return WriteCsvFile(state, *services.messages, db, CommandLineCsvOptions(options, linkedAs), path) == 1;
    }
    case kConvertToXls: {
      std::string message;
      if (ExportXlsx(QFile::encodeName(path).toStdString(), db, linkedAs, &message) == 1) {
        // Written; texts cut to a cell's room are named.
        if (!message.empty()) Warn(QString::fromStdString(message), QStringLiteral("Export"));
        return true;
      }
      Warn(QString::fromStdString(message));
      return false;
    }
    case kConvertToXml:
      if (!DatabaseFiles::CheckOverwrite(state, services, nullptr, path, kConvertToXml)) return false;
    {
      std::string message;
      if (ExportXml(QFile::encodeName(path).toStdString(), db, linkedAs, {}, &message) == 1) return true;
      Warn(QString::fromLocal8Bit(message));
      return false;
    }
    case kConvertToHtml:
    case kConvertToDoc: {
      if (!DatabaseFiles::CheckOverwrite(state, services, nullptr, path, options.kind)) return false;
      // The output table a database window fills for these writers, read from the engine; its pictures,
      // if it meets any, drawn by the part of the program with Qt Gui. The page's title is the
      // database's name, as a window opened from the command line gives it.
      const DatabaseOutputTable table(db, list, options.kind == kConvertToHtml ? 4 : 5, linkedAs, drawing.drawPicture);
      QString message;
      const bool written = options.kind == kConvertToHtml
                               ? ExportHtmlTable(path, table, FromCp1252(db.GetName()), &message)
                               : ExportRtfTable(path, table, &message);
      if (!written) Warn(message);
      return written;
    }
    default:
      return false;
  }
}

bool WindowlessConversion::Impl::RunImport(const CommandLineOptions& options) {
  if (options.outFile.isEmpty()) {
    Warn(QStringLiteral("No output file given (OUTFILE:{...})."));
    return false;
  }
  if (options.inFile.isEmpty()) {
    Warn(QStringLiteral("No CSV file to import given (INFILE:{...}); nothing was imported."));
    return false;
  }
  const char separator = state.prefs.csvSeparator ? state.prefs.csvSeparator : ',';
  if (const std::string refusal = CsvFileRefusal(QFile::encodeName(options.inFile).constData(), separator);
      !refusal.empty()) {
    Warn(QString::fromLocal8Bit(refusal));
    return false;
  }
  if (!options.useExisting.isEmpty()) return ImportInto(options, separator);
  // A new database from the file's columns, quiet only when the run is (as File > Import makes one).
  state.importSettings.csvEncoding = options.csvEncoding;
  CorvalinPDB* db = cache->NewDatabase();
  if (!db) {
    Warn(QStringLiteral("There are too many databases already open."));
    Warn(QStringLiteral("The CSV file %1 was not imported; nothing was saved.").arg(options.inFile));
    return false;
  }
  db->BindFilterTable(&list);
  db->SetFilePath("Untitled*");
  db->SetLoaded(1);
  CsvImportSurroundings around;
  around.warn = [this](const QString& text, const QString& caption) { Warn(text, caption); };
  // No hooks: the layout made from the file's columns has neither Image nor Linked fields.
  CsvImportRequest request;
  request.csvPath = options.inFile;
  request.databaseName = options.dbName;
  request.order = options.physicalOrder ? kCsvPhysicalOrder : kCsvFieldOrder;
  request.hasFieldNames = options.fieldNames;
  request.separator = separator;
  request.encoding = options.csvEncoding;
  request.converting = true;
  if (ImportCsvRecords(*db, request, around) != 1) {
    Warn(QStringLiteral("The CSV file %1 was not imported; nothing was saved.").arg(options.inFile));
    return false;
  }
  return SaveImported(options, *db);
}

bool WindowlessConversion::Impl::ImportInto(const CommandLineOptions& options, char separator) {
  // The existing database is held from its reading until the result is written (to it, or to OUTFILE).
  std::unique_ptr<FileLock> hold;
  if (!HoldForConversion(*services.messages, options.useExisting, &hold)) return false;
  CorvalinPDB* db = OpenConversionDatabase(options.useExisting, QStringLiteral("USEEXISTING:"),
                                           QStringLiteral("nothing was imported"));
  if (!db) return false;
  // By the mapping file when one is given, else in physical or field order; replacing the database's
  // records, or appending with "PDB:APPEND".
  ImportMapping mapping;
  mapping.fill(-1);
  if (!options.mapFile.isEmpty()) {
    QString problem;
    if (!ReadMappingFileChecked(options.mapFile, mapping, &problem)) {
      Warn(problem);
      Warn(QStringLiteral("The CSV file %1 was not imported; nothing was saved.").arg(options.inFile));
      return false;
    }
  }
  state.importSettings.csvEncoding = options.csvEncoding;
  CsvImportRequest request = CommandLineImportRequest(options, state.commandLine, mapping.data());
  request.separator = separator;
  request.encoding = options.csvEncoding;
  CsvImportSurroundings around;
  around.warn = [this](const QString& text, const QString& caption) { Warn(text, caption); };
  // A Linked field's text from its linked database, read from the cache as the record actions read it.
  around.hooks = LinkedTextHooks([this, db](int field, int32_t linkNumber, const RecordKey& key) {
    int32_t linkedField = -1;
    const std::string path = LinkTargetPath(*db, field, &linkedField);
    CorvalinPDB* linked = path.empty() ? nullptr : cache->Open(path.c_str());
    if (!linked) {
      if (!path.empty()) Warn(QStringLiteral("Unable to open Linked Database in this user's folder!"));
      return QByteArray();
    }
    const QByteArray text =
        CheckAccessLevel(linked, kOpOpenDatabase, 1) ? LinkedRecordText(*linked, linkedField, linkNumber, key)
                                                     : QByteArray();
    cache->Release(linked);
    return text;
  });
  around.hooks.loadPicture = drawing.loadPicture;
  if (ImportCsvRecords(*db, request, around) != 1) {
    Warn(QStringLiteral("The CSV file %1 was not imported; nothing was saved.").arg(options.inFile));
    return false;
  }
  return SaveImported(options, *db);
}

bool WindowlessConversion::Impl::SaveImported(const CommandLineOptions& options, CorvalinPDB& db) {
  // The save, as after an import in a window.
  QString path = options.outFile;
  if (!DatabaseFiles::CheckOverwrite(state, services, nullptr, path, kConvertToPdb)) return false;
  // A database imported into keeps its name (links and forms find it by that name) unless one is given.
  if (options.dbNameGiven || options.useExisting.isEmpty()) db.SetName(ToCp1252(options.dbName).c_str());
  db.SetFilePath(QFile::encodeName(path).constData());
  // An existing output file other than the one imported into (which the run holds already) is held
  // while it is replaced.
  std::unique_ptr<FileLock> hold;
  if (!(!options.useExisting.isEmpty() && SameFile(path, options.useExisting)) &&
      !HoldForConversion(*services.messages, path, &hold))
    return false;
  if (const DatabaseResult saved = db.Save(); !saved.ok) {
    // Which file and why, as the engine's save gives them.
    Warn(QStringLiteral("Unable to Save Database. %1").arg(QString::fromLocal8Bit(saved.message)));
    return false;
  }
  return true;
}

WindowlessConversion::WindowlessConversion(BatchServices& batch, WindowlessDrawing drawing)
    : impl_(std::make_unique<Impl>(batch, std::move(drawing))) {}

WindowlessConversion::~WindowlessConversion() {
  impl_->cache.reset();
  if (Engine().host == &impl_->host) SetEngineHost(nullptr);
  if (impl_->services.clock && Engine().clock == impl_->services.clock) SetEngineClock(nullptr);
}

int WindowlessConversion::Run(const QStringList& parameters) {
  Impl& run = *impl_;
  // What the main window's creation and show handler set up before the command line runs.
  SetEngineProfile(DesktopProfile());
  SetEngineHost(&run.host);
  if (run.services.clock) SetEngineClock(run.services.clock);
  run.cache = std::make_unique<DBCache>();
  InitPreferenceDefaults(run.state);
  // The registry store and the settings file are looked at before anything of them is read; one that
  // cannot be used is told (and kept aside when damaged), and the run goes on with defaults.
  bool settingsWritable = true;
  for (const QString& problem : {QString::fromLocal8Bit(run.host.Store().CheckFile().c_str()),
                                 CheckSettingsFile(run.services.paths->SettingsFile(), &settingsWritable)})
    if (!problem.isEmpty()) run.Warn(problem, QStringLiteral("Settings"));
  MainFormGeometry geometry;
  bool geometryRead = false;
  ReadSettingsFile(run.services.paths->SettingsFile(), run.host.Store(), run.state, &geometry, &geometryRead);
  ApplyEngineSettings(run.state.prefs);
  run.state.commandLine.windowless = true;

  const CommandLineOptions options = ParseCommandLine(parameters);
  ApplyCommandLineOptions(options, run.state);
  if (!options.error.isEmpty()) {
    run.Warn(options.error);
    return 1;
  }
  if (!RunsWithoutWindows(options)) return 1;
  const bool succeeded = options.kind == kConvertToPdb ? run.RunImport(options) : run.RunExport(options);
  return succeeded ? 0 : 1;
}

int RunConversionWithoutWindows(int argc, char** argv, WindowlessDrawing drawing) {
  QCoreApplication app(argc, argv);
  NameDesktopApplication();
  QStringList parameters = QCoreApplication::arguments();
  parameters.removeFirst();
  UnattendedServices services;
  BatchServices batch(services.Services(), true);
  WindowlessConversion run(batch, std::move(drawing));
  return run.Run(parameters);
}

}  // namespace corvalin
