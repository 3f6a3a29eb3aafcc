// The steps of a command-line conversion that the main window's run (command_line_runner.cpp) and the run
// without windows (windowless_conversion.cpp) share, and the batch services: Qt Core alone.
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "command_line_runner.h"
#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "csv_import.h"
#include "desktop_state.h"
#include "encryption.h"
#include "engine_context.h"
#include "file_checks.h"
#include "file_replace.h"
#include "file_system.h"
#include "old_format.h"
#include "security.h"

namespace corvalin {

// The outcome is placed lower-case after the semicolon. For example, keyword "K:" with outcome
// "nothing was exported" gives "No database given (K:{...}); nothing was exported."
QString NoConversionDatabaseText(const QString& keyword, const QString& outcome) {
  return QStringLiteral("No database given (%1{...}); %2.").arg(keyword, outcome);
}

QString ConversionDatabaseRefusal(const QString& path, const QString& outcome) {
  // A file that cannot be a database (none there, a folder, a pipe, too short or too large, a record
  // list that gives its records no place) is refused before it is read, with the cause.
  const std::string local = QFile::encodeName(path).toStdString();
  const DatabaseFileJudgement judged = JudgeDatabaseFile(local);
  // No text means the file may be read. That happens when the judgement names no cause, or when it
  // marks the file as not ours but CheckOldDatabaseFile returns 1 for it.
  if (judged.cause.empty() || (judged.notOurs && CheckOldDatabaseFile(local.c_str()) == 1)) return QString();
  QString outcomeSentence = outcome;
  // The outcome starts its own sentence after the refusal text, so "nothing was exported" becomes
  // "Nothing was exported". The emptiness check keeps an empty outcome from being indexed at [0].
  if (!outcomeSentence.isEmpty()) outcomeSentence[0] = outcomeSentence[0].toUpper();
  return QStringLiteral("%1 %2.").arg(QString::fromLocal8Bit(FileRefusalText("The database", local, judged.cause)),
                                      outcomeSentence);
}

QString UnopenedConversionDatabaseText(const QString& path, const QString& outcome) {
  // Refused passwords and unreadable files end here, some without a message of their own.
  auto info = std::make_unique<DbInfoRecord>();
  // The password wording is chosen only when the info record is read (result 1) and its open
  // access level is 1. Any other read result, or any other level, falls to the plain "could not be
  // opened" text.
  const bool needsPassword = ReadDbInfoFromFile(info.get(), QFile::encodeName(path).constData()) == 1 &&
                             OpenAccessLevel(*info) == 1;
  return needsPassword
             ? QStringLiteral("The database %1 is opened only with its access password (PASSWORD:{...}), which "
                              "was not given or is wrong; %2.")
                   .arg(path, outcome)
             : QStringLiteral("The database %1 could not be opened; %2.").arg(path, outcome);
}

uint32_t DecipherForExport(CorvalinPDB& db, const QString& password) {
  // A database with no enciphered record is left untouched and reports 0 left.
  if (!AnyRecordEncrypted(db)) return 0;
  // Without a password nothing is deciphered, so every enciphered record is counted as left below.
  if (!password.isEmpty()) {
    std::string text = ToCp1252(password);
    const CipherKey key(text.c_str());
    // The Windows-1252 copy of the password is zeroed as soon as the key is built from it.
    SecureZero(text.data(), text.size());
    DecryptAllWithKey(db, key, 1);
  }
  uint32_t left = 0;
  // The count is taken after the deciphering, record by record, so records a wrong password did
  // not open are counted too.
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) left += IsRecordEncryptedAt(db, i) ? 1 : 0;
  // Calculated values follow the deciphered ones.
  if (left < db.GetRecordCount()) db.Recalculate(0);
  return left;
}

void ApplyCommandLineOptions(const CommandLineOptions& options, DesktopState& state) {
  // Each option only sets a setting and never clears one. A parameter that is absent, an empty
  // password or a negative showValueFrom leaves what the state already held.
  if (options.silent) state.commandLine.silentMode = true;
  if (options.overwrite) state.commandLine.overwriteWithoutAsking = true;
  if (!options.password.isEmpty()) state.commandLine.password = options.password;
  if (options.append) state.commandLine.importMode = 2;
  if (options.showValueFrom >= 0) state.prefs.exportLinkedAs = options.showValueFrom;
}

QString ExportOutputRefusal(const QString& path) {
  // An export replaces its file whole: a folder, a device or a pipe cannot take it.
  const QFileInfo output(path);
  // A path that does not exist yet passes, and so does a regular file: the export creates it or
  // replaces it.
  if (!output.exists() || output.isFile()) return QString();
  return QStringLiteral("The output %1 (OUTFILE:{...}) is not a regular file (%2); nothing was exported.")
      .arg(path, output.isDir() ? QStringLiteral("a folder") : QStringLiteral("a device or a pipe"));
}

bool HoldForConversion(MessageService& messages, const QString& path, std::unique_ptr<FileLock>* hold) {
  // The hold waits up to kDefaultHoldWaitMs. Only ETIMEDOUT fails the run; every other result,
  // including a missing file, returns true, and `hold` may stay empty then.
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
  // A mapping file outranks physical order. With both MAPFILE:{...} and physical order given, the
  // import uses the custom order.
  request.order = !options.mapFile.isEmpty() ? kCsvCustomOrder
                  : options.physicalOrder    ? kCsvPhysicalOrder
                                             : kCsvFieldOrder;
  // Every import mode other than append is taken as replace.
  request.mode = state.importMode == kImportAppend ? kImportAppend : kImportReplace;
  request.hasFieldNames = options.fieldNames;
  request.silent = state.silentMode;
  // ImportCsvRecords reads this flag to word its failures as "nothing was imported" instead of
  // keeping the earlier records.
  request.converting = true;
  return request;
}

bool SameFile(const QString& a, const QString& b) {
  FileInfo x, y;
  // One file is matched by device and file number, so two spellings of its path agree. If either
  // Stat fails, for example on a missing file, the result is false.
  return EngineFiles().Stat(QFile::encodeName(a).toStdString(), &x) == 0 &&
         EngineFiles().Stat(QFile::encodeName(b).toStdString(), &y) == 0 && x.device == y.device &&
         x.fileNumber == y.fileNumber;
}

// With left 3, count 10 and a password given, the text reads "3 of the 10 records of F could not
// be deciphered with the password given (PASSWORD:{...}); ...".
QString EncipheredLeftText(uint32_t left, uint32_t count, const QString& inFile, bool passwordGiven) {
  // An enciphered value is never exported as an empty one in silence.
  return QStringLiteral("%1 of the %2 records of %3 could not be deciphered %4; their enciphered fields "
                        "were exported empty.")
      .arg(left)
      .arg(count)
      .arg(inFile, passwordGiven ? QStringLiteral("with the password given (PASSWORD:{...})")
                                 : QStringLiteral("(no password was given: PASSWORD:{...})"));
}

// ---- Batch services ----

// Named rather than anonymous: BatchServices::Impl, declared in the header, holds these parts.
namespace batch {

void ToStandardError(const QString& caption, const QString& text) {
  // Each line is flushed at once, so it is out before whatever the run does next.
  std::fprintf(stderr, "CorvalinDesktop: %s: %s\n", qPrintable(caption), qPrintable(text));
  std::fflush(stderr);
}

// A password prompt that nobody could answer: told only when no message of the run says what the
// missing password meant (the refusal of a database names PASSWORD:{...}), else at the run's end.
struct PendingPasswordNote {
  QString caption;
  // The note is written at most once, since the caption is cleared after writing. The destructor
  // writes a note still held when the batch services go away.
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
    // A message that mentions "password" in any case explains the prompt, so the note is dropped.
    // Any other message writes the held note first, keeping standard error in the order things
    // happened.
    if (text.contains(QLatin1String("password"), Qt::CaseInsensitive))
      pending_.caption.clear();  // this message says it
    else
      pending_.Flush();
    ToStandardError(caption, text);
    // In an attended run the copy goes to standard error and the message is still shown by the
    // inner service, with the same arguments.
    if (!unattended_) return inner_.Show(text, caption, icon, buttons, question);
    // Unattended answers: Yes/No and Yes/No/Cancel get No, which is also written out. OK/Cancel
    // gets Cancel, and OK gets OK.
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
    // This is reached only for a buttons value outside the cases above, which is answered OK.
    return kAnswerOk;
  }

 private:
  MessageService& inner_;
  bool unattended_;
  PendingPasswordNote& pending_;
};

// A dialog nobody can answer is cancelled: said on standard error, a password prompt only later (above).
void Unanswered(PendingPasswordNote& pending, const QString& title, bool passwordPrompt) {
  // A held note is written before a new prompt replaces it, so at most one password prompt waits
  // at a time.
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
    // The title through the meta-object (QWidget's windowTitle property), so that the batch services need
    // Qt Core alone: a run without windows links no Qt Widgets.
    const QObject& object = dialog;
    // A password prompt is recognised only by the object name "TPasswordForm". Any other dialog is
    // reported as cancelled at once.
    Unanswered(pending_, object.property("windowTitle").toString(),
               object.objectName() == QLatin1String("TPasswordForm"));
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
    // Unattended file dialogs return an empty path after a line on standard error. ChooseFont
    // answers false with no line written.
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
  // The inner services' messages, dialogs and files pointers are dereferenced here, so all three
  // must be set.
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

// This does not check whether the run is unattended: the title is always reported or held, as
// BatchDialogs does for a built dialog.
void BatchServices::Unanswered(const QString& title, bool passwordPrompt) {
  batch::Unanswered(impl_->pending, title, passwordPrompt);
}

namespace unattended {

class NobodyMessages : public MessageService {
 public:
  using MessageService::Show;
  int Show(const QString&, const QString&, DesktopIcon, DesktopButtons buttons, DesktopQuestion question) override {
    // The answer is whatever EscapeAnswer gives for the buttons and question. Nothing is written
    // to standard error, unlike BatchMessages.
    return EscapeAnswer(buttons, question);
  }
};

class NobodyDialogs : public DialogRunner {
 public:
  // Every dialog is cancelled without being shown and without a line written.
  int Run(QDialog&) override { return kModalCancel; }
};

class NobodyFiles : public FileDialogService {
 public:
  QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
  QString SaveFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
    return QString();
  }
  QString ChooseFolder(QWidget*, const QString&, const QString&) override { return QString(); }
  bool ChooseFont(QWidget*, QFont&) override { return false; }
};

}  // namespace unattended

struct UnattendedServices::Impl {
  unattended::NobodyMessages messages;
  unattended::NobodyDialogs dialogs;
  unattended::NobodyFiles files;
  SystemClock clock;
  // Impl owns the path service, and services_.paths only borrows it for as long as the
  // UnattendedServices lives.
  std::unique_ptr<PathService> paths = NewQtPathService();
};

// Only messages, dialogs, files, clock and paths are set. Every other member of services_ stays as
// DesktopServices is default-built.
UnattendedServices::UnattendedServices() : impl_(std::make_unique<Impl>()) {
  services_.messages = &impl_->messages;
  services_.dialogs = &impl_->dialogs;
  services_.files = &impl_->files;
  services_.clock = &impl_->clock;
  services_.paths = impl_->paths.get();
}

UnattendedServices::~UnattendedServices() = default;

}  // namespace corvalin
