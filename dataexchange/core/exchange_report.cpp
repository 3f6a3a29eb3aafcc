/*
 * Turns the end of an exchange into a caption, a text and an exit code, and sends each report to
 * the right place. OutcomeReport picks the wording from the kind and the outcome. ExchangeReporter
 * shows a box, or in quiet mode writes to standard error, and also copies the text into the error
 * file it opened at construction. Finish reports the outcome and, when quiet, closes the error
 * file before asking the main window to end the process. EndQuietStart does the same for a start
 * that cannot run, without a reporter.
 */
#include "exchange_report.h"

#include <iostream>

#include "exchange_settings.h"
#include "file_system.h"

namespace corvalin::exchange {

void ExchangeMain::WriteStandardError(const std::string& text) {
  std::cerr << text;
  // A line end is added only when the text lacks one, so an empty text still writes a single
  // newline.
  if (text.empty() || text.back() != '\n') std::cerr << '\n';
  std::cerr.flush();
}

FileSystem& ExchangeMain::Files() { return EngineFiles(); }

namespace {

// Merge, and any value the switch does not name, falls through to the merge caption.
const char* Caption(ExchangeKind kind) {
  switch (kind) {
    case ExchangeKind::Import: return "ODBC To Corvalin";
    case ExchangeKind::Export: return "Corvalin To ODBC";
    case ExchangeKind::Merge: break;
  }
  return "Merge Corvalin and ODBC";
}

std::unique_ptr<WritableFile> OpenErrorFile(FileSystem& files, const std::string& path) {
  std::unique_ptr<WritableFile> file;
  // An empty path and a failed open both leave the run without an error file; the open's error
  // code is dropped.
  if (path.empty() || files.OpenForWriting(path, WriteMode::Replace, &file) != 0) return nullptr;
  return file;
}

}  // namespace

// Import and Export differ only in the table and column wording. For example, Export with
// NoColumnsSelected gives "Please select columns for export." and code 6.
ExchangeOutcomeReport OutcomeReport(ExchangeKind kind, ExchangeOutcome outcome, const std::string& detail,
                                    bool accessChosen) {
  const bool import = kind == ExchangeKind::Import;
  const char* columnsFor = import ? "import." : "export.";
  switch (outcome) {
    case ExchangeOutcome::Done: {
      const char* text = kind == ExchangeKind::Import   ? "Import From ODBC Database Completed."
                         : kind == ExchangeKind::Export ? "Export To ODBC Database Completed."
                                                        : "Merge Completed.";
      return {Caption(kind), text, true, kExitDone};
    }
    case ExchangeOutcome::DatabaseNotOpened:
      // The empty texts make Finish show nothing and only end with code 1.
      return {"", "", false, kExitDatabaseNotOpened};
    case ExchangeOutcome::NoTable:
      if (import) return {"No Table Selected", "Please select a table.", false, kExitNoTable};
      return {"Invalid Table Name", "Please enter a valid table name.", false, kExitNoTable};
    case ExchangeOutcome::InvalidDatabasePath:
      // A path that was given but names no file: the sentence that says why, naming it.
      if (!detail.empty()) return {"Invalid Corvalin PDB", detail, false, kExitInvalidDatabasePath};
      return {"Invalid Corvalin PDB",
              "Please enter a valid Corvalin pdb file and path.\ne.g. /home/me/Documents/somename.pdb", false,
              kExitInvalidDatabasePath};
    case ExchangeOutcome::Failed: {
      const char* text = kind == ExchangeKind::Import   ? "Import From ODBC Database Failed.\nODBC Error was "
                         : kind == ExchangeKind::Export ? "Export To ODBC Database Failed..\nODBC Error was "
                                                        : "ODBC/Corvalin Merge Failed..\nODBC Error was ";
      // The ODBC error text is appended directly after "ODBC Error was ".
      return {Caption(kind), text + detail, false, kExitFailed};
    }
    case ExchangeOutcome::NoColumnsSelected:
      return {"No Columns Selected", std::string("Please select columns for ") + columnsFor, false,
              kExitNoColumnsSelected};
    case ExchangeOutcome::NoColumnsMapped:
      return {"No Columns Mapped", std::string("Please map columns for ") + columnsFor, false, kExitNoColumnsMapped};
    case ExchangeOutcome::NoDataSource:
      // accessChosen is read only here: an ODBC source gets one message; an Access file asks for a
      // path on import, and gives "Invalid MDB" for export or merge.
      if (!accessChosen) return {"No Data Source", "Please select a valid ODBC source.", false, kExitNoDataSource};
      if (import)
        return {"No Data Source", "Please enter a path to valid Access Database.", false, kExitNoDataSource};
      return {"Invalid MDB", "Please enter a valid Access file.\ne.g. /home/me/Documents/somename.mdb", false,
              kExitNoDataSource};
    case ExchangeOutcome::AccessCreateFailed:
      return {"MDB Create Failed", "Could not create MDB.", false, kExitAccessCreateFailed};
    case ExchangeOutcome::Warning:
      return {"Merge Corvalin and ODBC", "ODBC/Corvalin warning: " + detail, false, kExitWarning};
  }
  // An outcome outside the enum gives an empty report with the failure code.
  return {"", "", false, kExitFailed};
}

ExchangeReporter::ExchangeReporter(ExchangeMain& main, bool quiet, const std::string& errorFile)
    : main_(main), quiet_(quiet), errorFile_(OpenErrorFile(main.Files(), errorFile)) {}

ExchangeReporter::~ExchangeReporter() {
  if (errorFile_) errorFile_->Close();
}

void ExchangeReporter::WriteErrorFile(const std::string& text) {
  if (!errorFile_) return;
  std::string bytes;
  // With false, each bare "\n" becomes CR LF.
  ConvertLineBreaks(bytes, text, false);
  errorFile_->Append(bytes.data(), bytes.size());
}

void ExchangeReporter::Report(const std::string& caption, const std::string& text, bool information) {
  // In quiet mode the information flag is ignored and every report goes to standard error.
  if (quiet_)
    main_.WriteStandardError(text);
  else if (information)
    main_.ShowInfo(caption, text);
  else
    main_.ShowError(caption, text);
  WriteErrorFile(text);
}

void ExchangeReporter::ReportError(const std::string& caption, const std::string& text) {
  Report(caption, text, false);
}

void ExchangeReporter::ReportInfo(const std::string& caption, const std::string& text) { Report(caption, text, true); }

void ExchangeReporter::ReportMergeWarning(const std::string& warning) {
  // In an interactive run the exit code Finish returns is dropped here.
  Finish(ExchangeKind::Merge, ExchangeOutcome::Warning, warning);
}

int ExchangeReporter::Finish(ExchangeKind kind, ExchangeOutcome outcome, const std::string& detail,
                             bool accessChosen) {
  const ExchangeOutcomeReport report = OutcomeReport(kind, outcome, detail, accessChosen);
  // Only a DatabaseNotOpened outcome has empty text, so it shows nothing.
  if (!report.text.empty()) Report(report.caption, report.text, report.information);
  if (quiet_) {
    // The text must be in the error file before the process ends.
    if (errorFile_) errorFile_->Close();
    // Resetting the pointer keeps the destructor from closing the file a second time.
    errorFile_.reset();
    main_.EndProcess(report.exitCode);
  }
  return report.exitCode;
}

bool QuietStartCannotRun(const ExchangeCommandLine& options) {
  // Any mode other than the three exchange modes counts, including kModeNone and
  // kModeDataSourceWizard.
  return options.autorun && options.mode != kModeExport && options.mode != kModeImport &&
         options.mode != kModeMerge;
}

void EndQuietStart(ExchangeMain& main, const std::string& errorFile, const std::string& text) {
  main.WriteStandardError(text);
  // The error file is opened fresh and closed before EndProcess, so its text is written before the
  // process ends.
  if (std::unique_ptr<WritableFile> file = OpenErrorFile(main.Files(), errorFile)) {
    std::string bytes;
    ConvertLineBreaks(bytes, text, false);
    file->Append(bytes.data(), bytes.size());
    file->Close();
  }
  main.EndProcess(kExitCannotStart);
}

}  // namespace corvalin::exchange
