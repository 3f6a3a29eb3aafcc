#include "command_line_runner.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "corvalin_pdb.h"
#include "csv_import.h"
#include "csv_import_dialogs.h"
#include "database_files.h"
#include "encryption.h"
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

QString NoConversionDatabaseText(const QString& keyword, const QString& outcome) {
  return QStringLiteral("No database given (%1{...}); %2.").arg(keyword, outcome);
}

QString ConversionDatabaseRefusal(const QString& path, const QString& outcome) {
  // A file that cannot be a database (none there, a folder, a pipe, too short or too large, a record
  // list that gives its records no place) is refused before it is read, with the cause.
  const std::string local = QFile::encodeName(path).toStdString();
  const DatabaseFileJudgement judged = JudgeDatabaseFile(local);
  if (judged.cause.empty() || (judged.notOurs && CheckOldDatabaseFile(local.c_str()) == 1)) return QString();
  QString outcomeSentence = outcome;
  if (!outcomeSentence.isEmpty()) outcomeSentence[0] = outcomeSentence[0].toUpper();
  return QStringLiteral("%1 %2.").arg(QString::fromLocal8Bit(FileRefusalText("The database", local, judged.cause)),
                                      outcomeSentence);
}

QString UnopenedConversionDatabaseText(const QString& path, const QString& outcome) {
  // Refused passwords and unreadable files end here, some without a message of their own.
  auto info = std::make_unique<DbInfoRecord>();
  const bool needsPassword = ReadDbInfoFromFile(info.get(), QFile::encodeName(path).constData()) == 1 &&
                             OpenAccessLevel(*info) == 1;
  return needsPassword
             ? QStringLiteral("The database %1 is opened only with its access password (PASSWORD:{...}), which "
                              "was not given or is wrong; %2.")
                   .arg(path, outcome)
             : QStringLiteral("The database %1 could not be opened; %2.").arg(path, outcome);
}

uint32_t DecipherForExport(CorvalinPDB& db, const QString& password) {
  if (!AnyRecordEncrypted(db)) return 0;
  if (!password.isEmpty()) {
    std::string text = ToCp1252(password);
    const CipherKey key(text.c_str());
    SecureZero(text.data(), text.size());
    DecryptAllWithKey(db, key, 1);
  }
  uint32_t left = 0;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) left += IsRecordEncryptedAt(db, i) ? 1 : 0;
  // Calculated values follow the deciphered ones.
  if (left < db.GetRecordCount()) db.Recalculate(0);
  return left;
}

void ApplyCommandLineOptions(const CommandLineOptions& options, DesktopState& state) {
  if (options.silent) state.commandLine.silentMode = true;
  if (options.overwrite) state.commandLine.overwriteWithoutAsking = true;
  if (!options.password.isEmpty()) state.commandLine.password = options.password;
  if (options.append) state.commandLine.importMode = 2;
  if (options.showValueFrom >= 0) state.prefs.exportLinkedAs = options.showValueFrom;
}

QString ExportOutputRefusal(const QString& path) {
  // An export replaces its file whole: a folder, a device or a pipe cannot take it.
  const QFileInfo output(path);
  if (!output.exists() || output.isFile()) return QString();
  return QStringLiteral("The output %1 (OUTFILE:{...}) is not a regular file (%2); nothing was exported.")
      .arg(path, output.isDir() ? QStringLiteral("a folder") : QStringLiteral("a device or a pipe"));
}

bool HoldForConversion(MessageService& messages, const QString& path, std::unique_ptr<FileLock>* hold) {
  const int error = HoldFileForChange(EngineFiles(), QFile::encodeName(path).toStdString(), kDefaultHoldWaitMs, hold);
  if (error != ETIMEDOUT) return true;
  messages.Show(QStringLiteral("The database %1 is being written by another program; nothing was imported.").arg(path),
                QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
  return false;
}

CsvImportRequest CommandLineImportRequest(const CommandLineOptions& options, const CommandLineState& state,
                                          const int* mapping) {
  CsvImportRequest request;
  request.csvPath = options.inFile;
  request.databaseName = options.dbName;
  request.mapping = mapping;
  request.order = !options.mapFile.isEmpty() ? kCsvCustomOrder
                  : options.physicalOrder    ? kCsvPhysicalOrder
                                             : kCsvFieldOrder;
  request.mode = state.importMode == kImportAppend ? kImportAppend : kImportReplace;
  request.hasFieldNames = options.fieldNames;
  request.silent = state.silentMode;
  return request;
}

bool SameFile(const QString& a, const QString& b) {
  FileInfo x, y;
  return EngineFiles().Stat(QFile::encodeName(a).toStdString(), &x) == 0 &&
         EngineFiles().Stat(QFile::encodeName(b).toStdString(), &y) == 0 && x.device == y.device &&
         x.fileNumber == y.fileNumber;
}

QString EncipheredLeftText(uint32_t left, uint32_t count, const QString& inFile, bool passwordGiven) {
  // An enciphered value is never exported as an empty one in silence.
  return QStringLiteral("%1 of the %2 records of %3 could not be deciphered %4; their enciphered fields "
                        "were exported empty.")
      .arg(left)
      .arg(count)
      .arg(inFile, passwordGiven ? QStringLiteral("with the password given (PASSWORD:{...})")
                                 : QStringLiteral("(no password was given: PASSWORD:{...})"));
}

CommandLineConversions::CommandLineConversions(DesktopNeighbours& neighbours, DatabaseOpener& opener)
    : opener_(opener) {
  neighbours.commandLine = this;
  // A new database from the CSV file through the interchange seam; the slot of the window it opens in.
  importCsvNew = [&neighbours](TDatabaseListView& main, const CommandLineOptions& options) {
    std::vector<ListWindow*> before;
    for (int i = 0; i < TDatabaseListView::kSlots; ++i) before.push_back(main.ListWindowSlot(i));
    main.State().importSettings.csvEncoding = options.csvEncoding;
    if (neighbours.interchange->ImportCsvFile(main, options.inFile, options.dbName, 0, options.fieldNames,
                                              options.physicalOrder) != 1) {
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
    return ImportCsvFileInto(main, neighbours, &window,
                             CommandLineImportRequest(options, main.State().commandLine, mapping.data())) == 1
               ? 1
               : 0;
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
  state.commandLine.converting = true;
  result.succeeded = options.kind == kConvertToPdb ? RunImport(main, options) : RunExport(main, options);
  state.commandLine.converting = false;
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
    case kConvertToXls:
      return ExportToExcel(main, *window, path) == 1;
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
      switch (ExportToXML(main, *window, path)) {
        case 1:
          return true;
        case 0:
          Warn(main, QStringLiteral("Error creating XML File."));
          return false;
        default:  // cancelled, and told so
          return false;
      }
    default:
      return false;
  }
}

namespace {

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
    if (importCsvInto(main, *window, options) != 1) {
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
  if (!db->Save().ok) {
    Warn(main, QStringLiteral("Unable to Save Database."));
    return false;
  }
  // The database is saved either way; a failed install (with its message) fails the run.
  const bool installed = options.autoInstall.isEmpty() || InstallForm(main).InstallToUser(options.autoInstall, path);
  window.ShowStatus(QStringLiteral("Saved"), 0);
  return installed;
}

// ---- Batch services ----

// Named rather than anonymous: BatchServices::Impl, declared in the header, holds these parts.
namespace batch {

void ToStandardError(const QString& caption, const QString& text) {
  std::fprintf(stderr, "CorvalinDesktop: %s: %s\n", qPrintable(caption), qPrintable(text));
  std::fflush(stderr);
}

// A password prompt that nobody could answer: told only when no message of the run says what the
// missing password meant (the refusal of a database names PASSWORD:{...}), else at the run's end.
struct PendingPasswordNote {
  QString caption;
  void Flush() {
    if (caption.isEmpty()) return;
    ToStandardError(caption, QStringLiteral("cancelled (nobody to ask)"));
    caption.clear();
  }
  ~PendingPasswordNote() { Flush(); }
};

class BatchMessages : public MessageService {
 public:
  BatchMessages(MessageService& inner, bool unattended, PendingPasswordNote& pending)
      : inner_(inner), unattended_(unattended), pending_(pending) {}
  using MessageService::Show;
  int Show(const QString& text, const QString& caption, DesktopIcon icon, DesktopButtons buttons,
           DesktopQuestion question) override {
    if (text.contains(QLatin1String("password"), Qt::CaseInsensitive))
      pending_.caption.clear();  // this message says it
    else
      pending_.Flush();
    ToStandardError(caption, text);
    if (!unattended_) return inner_.Show(text, caption, icon, buttons, question);
    switch (buttons) {
      case DesktopButtons::YesNo:
      case DesktopButtons::YesNoCancel:
        ToStandardError(caption, QStringLiteral("answered No (nobody to ask)"));
        return kAnswerNo;
      case DesktopButtons::OkCancel:
        return kAnswerCancel;
      case DesktopButtons::Ok:
        return kAnswerOk;
    }
    return kAnswerOk;
  }

 private:
  MessageService& inner_;
  bool unattended_;
  PendingPasswordNote& pending_;
};

// A dialog nobody can answer is cancelled: said on standard error, a password prompt only later (above).
void Unanswered(PendingPasswordNote& pending, const QString& title, bool passwordPrompt) {
  pending.Flush();
  if (passwordPrompt)
    pending.caption = title;
  else
    ToStandardError(title, QStringLiteral("cancelled (nobody to ask)"));
}

class BatchDialogs : public DialogRunner {
 public:
  BatchDialogs(DialogRunner& inner, bool unattended, PendingPasswordNote& pending)
      : inner_(inner), unattended_(unattended), pending_(pending) {}
  int Run(QDialog& dialog) override {
    if (!unattended_) return inner_.Run(dialog);
    Unanswered(pending_, dialog.windowTitle(), dialog.objectName() == QLatin1String("TPasswordForm"));
    return kModalCancel;
  }

 private:
  DialogRunner& inner_;
  bool unattended_;
  PendingPasswordNote& pending_;
};

class BatchFiles : public FileDialogService {
 public:
  BatchFiles(FileDialogService& inner, bool unattended) : inner_(inner), unattended_(unattended) {}
  QString OpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) override {
    if (unattended_) return Cancelled(caption);
    return inner_.OpenFile(parent, caption, folder, filter);
  }
  QString SaveFile(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                   const QString& extension) override {
    if (unattended_) return Cancelled(caption);
    return inner_.SaveFile(parent, caption, path, filter, extension);
  }
  QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder) override {
    if (unattended_) return Cancelled(caption);
    return inner_.ChooseFolder(parent, caption, folder);
  }
  bool ChooseFont(QWidget* parent, QFont& font) override {
    if (unattended_) return false;
    return inner_.ChooseFont(parent, font);
  }

 private:
  static QString Cancelled(const QString& caption) {
    ToStandardError(caption, QStringLiteral("cancelled (nobody to ask)"));
    return QString();
  }
  FileDialogService& inner_;
  bool unattended_;
};

}  // namespace batch

struct BatchServices::Impl {
  Impl(DesktopServices& inner, bool unattended)
      : messages(*inner.messages, unattended, pending),
        dialogs(*inner.dialogs, unattended, pending),
        files(*inner.files, unattended) {}
  batch::PendingPasswordNote pending;  // made first, told last
  batch::BatchMessages messages;
  batch::BatchDialogs dialogs;
  batch::BatchFiles files;
};

BatchServices::BatchServices(DesktopServices& inner, bool unattended)
    : impl_(std::make_unique<Impl>(inner, unattended)), services_(inner) {
  services_.messages = &impl_->messages;
  services_.dialogs = &impl_->dialogs;
  services_.files = &impl_->files;
}

BatchServices::~BatchServices() = default;

void BatchServices::Unanswered(const QString& title, bool passwordPrompt) {
  batch::Unanswered(impl_->pending, title, passwordPrompt);
}

}  // namespace corvalin
