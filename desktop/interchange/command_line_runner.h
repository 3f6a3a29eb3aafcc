// TDatabaseListView::ProcessCommandLine: runs what the command line asks for (ParseCommandLine): opens
// one database, or runs one conversion without user interaction and reports whether it succeeded, so
// that the batch run ends with exit code 0 or 1. BatchServices wraps the program's services for such a
// run: every message also goes to standard error, and without a screen nothing waits for an answer.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "command_line.h"
#include "csv_import_dialogs.h"
#include "desktop_seams.h"
#include "desktop_services.h"

namespace corvalin {

class CorvalinPDB;
class FileLock;
struct CommandLineState;
struct DesktopState;
class TDBListView;

class CommandLineConversions : public CommandLineRunner {
 public:
  // Takes the command-line seam of the neighbours; the databases named on the command line are opened
  // through `opener` (the composition root's database files part).
  CommandLineConversions(DesktopNeighbours& neighbours, DatabaseOpener& opener);

  CommandLineResult ProcessCommandLine(TDatabaseListView& main, const QStringList& parameters) override;

  // The CSV steps, from the CSV export and import part. Each returns 1 on success, 0 after its own
  // message. Unset: the conversion fails with a message.
  // CSV export of the window's database (kind 2) to the path, as the options say.
  std::function<int(TDatabaseListView&, TDBListView&, const CommandLineOptions&, const QString& path)> exportCsv;
  // CSV import into the window's database (kind 1 with an existing database: mapping file, append or
  // replace as the options say): 1, 0 after its message, kImportCancelled when the user cancelled it in
  // the progress window. By default ImportCsvFileInto; a mapping file that cannot be used
  // (ReadMappingFileChecked) fails it with its reason.
  std::function<int(TDatabaseListView&, TDBListView&, const CommandLineOptions&)> importCsvInto;
  // CSV import into a new database in a new window (kind 1 without one); the new window's slot, or -1.
  // By default the interchange seam's ImportCsvFile in new-database mode.
  std::function<int(TDatabaseListView&, const CommandLineOptions&)> importCsvNew;

 private:
  bool RunExport(TDatabaseListView& main, const CommandLineOptions& options);
  // Writes the export of the kind asked for from the window's records to the output path.
  bool ExportKind(TDatabaseListView& main, TDBListView& window, const CommandLineOptions& options, QString& path);
  bool RunImport(TDatabaseListView& main, const CommandLineOptions& options);
  // Steps 4 and 5 of the import: the overwrite check, the name, the save and the install.
  bool SaveImported(TDatabaseListView& main, TDBListView& window, const CommandLineOptions& options);

  DatabaseOpener& opener_;
};

// The services of a batch run: messages are written to standard error as well; with `unattended` (no
// screen to answer on) message boxes are not shown, questions are answered No, dialogs Cancel and file
// dialogs are cancelled. Everything else is passed on.
// The pieces of a conversion's steps that a run without windows (windowless_conversion.h) shares.
// The program-wide settings the parameters set (silent mode, overwrite, password, append mode,
// show-value-from); they stay for the rest of the run.
void ApplyCommandLineOptions(const CommandLineOptions& options, DesktopState& state);
// "No database given (KEYWORD{...}); OUTCOME."
QString NoConversionDatabaseText(const QString& keyword, const QString& outcome);
// The refusal of a file that cannot be a database (none there, a folder, a pipe, a size or record list no
// database has), ending with the outcome; empty when the file may be read.
QString ConversionDatabaseRefusal(const QString& path, const QString& outcome);
// Why the database could not be opened, in words to act on: its access password missing or wrong, or
// not openable.
QString UnopenedConversionDatabaseText(const QString& path, const QString& outcome);
// Deciphers the enciphered records of an export's database in memory with the run's password
// (PASSWORD:{...}); the database file itself is not changed. The count of records that stay enciphered,
// whose marked fields an export writes empty.
uint32_t DecipherForExport(CorvalinPDB& db, const QString& password);
// Why an export cannot write to the path (a folder, a device or a pipe); empty when it can.
QString ExportOutputRefusal(const QString& path);
// Holds an existing database file for the run's read-change-write (the engine's file hold): true with the
// hold, or none for a file that does not exist or cannot be held; false, after saying so, when another
// program kept it held for the whole wait.
bool HoldForConversion(MessageService& messages, const QString& path, std::unique_ptr<FileLock>* hold);
// The import a command line asks for into an existing database: replacing its records, or appending
// them with "PDB:APPEND"; by the mapping (read from MAPFILE:{...}) when one is given, else in physical or
// field order; silent with SILENTMODE.
CsvImportRequest CommandLineImportRequest(const CommandLineOptions& options, const CommandLineState& state,
                                          const int* mapping);
// True when both paths name one existing file.
bool SameFile(const QString& a, const QString& b);
// How many records kept their enciphered fields empty, and why.
QString EncipheredLeftText(uint32_t left, uint32_t count, const QString& inFile, bool passwordGiven);

class BatchServices {
 public:
  BatchServices(DesktopServices& inner, bool unattended);
  ~BatchServices();
  BatchServices(const BatchServices&) = delete;
  BatchServices& operator=(const BatchServices&) = delete;
  DesktopServices& Services() { return services_; }
  // A dialog of an unattended run that is never built (a run without widgets) is cancelled as the batch
  // dialogs cancel a built one with that title.
  void Unanswered(const QString& title, bool passwordPrompt);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  DesktopServices services_;
};

// The inner services of a run that shows no widget at all (BatchServices unattended over them): the
// program's paths and the system clock; messages, dialogs and file dialogs answer as nobody there would
// (Escape, Cancel), and the services a conversion never uses (menus, launcher, HTTP, tray, clipboard,
// printer, exit) are unset. Qt Core alone.
class UnattendedServices {
 public:
  UnattendedServices();
  ~UnattendedServices();
  UnattendedServices(const UnattendedServices&) = delete;
  UnattendedServices& operator=(const UnattendedServices&) = delete;
  DesktopServices& Services() { return services_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  DesktopServices services_;
};

}  // namespace corvalin
