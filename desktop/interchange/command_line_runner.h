// TDatabaseListView::ProcessCommandLine: runs what the command line asks for (ParseCommandLine): opens
// one database, or runs one conversion without user interaction and reports whether it succeeded, so
// that the batch run ends with exit code 0 or 1. BatchServices wraps the program's services for such a
// run: every message also goes to standard error, and without a screen nothing waits for an answer.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "command_line.h"
#include "desktop_seams.h"
#include "desktop_services.h"

namespace corvalin {

class CorvalinPDB;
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
  // replace as the options say). By default ImportCsvFileInto; a mapping file that cannot be used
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
class BatchServices {
 public:
  BatchServices(DesktopServices& inner, bool unattended);
  ~BatchServices();
  BatchServices(const BatchServices&) = delete;
  BatchServices& operator=(const BatchServices&) = delete;
  DesktopServices& Services() { return services_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  DesktopServices services_;
};

}  // namespace corvalin
