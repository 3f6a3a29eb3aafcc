// Reports of the exchange pages and the exit codes of a quiet run, in one place. Interactive runs show
// boxes; quiet runs show none: the text goes to standard error and to the error file when one is named,
// and the end of an exchange ends the process with the code of its outcome. Callers read 0 as success,
// 11 as success with a warning and any other code as failure.
#pragma once

#include <memory>
#include <string>

#include "exchange_main.h"

namespace corvalin {
class WritableFile;
}

namespace corvalin::exchange {

enum ExchangeExitCode : int {
  kExitDone = 0,
  kExitDatabaseNotOpened = 1,   // the database file could not be opened (its own reports come first)
  kExitCannotStart = 2,         // a quiet start that cannot run: unreadable settings file, no mode word
  kExitNoTable = 3,
  kExitInvalidDatabasePath = 4,
  kExitFailed = 5,
  kExitNoColumnsSelected = 6,
  kExitNoColumnsMapped = 7,
  kExitNoDataSource = 9,
  kExitAccessCreateFailed = 10,
  kExitWarning = 11,
};

enum class ExchangeKind { Import, Export, Merge };

enum class ExchangeOutcome {
  Done,
  DatabaseNotOpened,
  NoTable,
  InvalidDatabasePath,
  Failed,              // detail: the ODBC error text
  NoColumnsSelected,
  NoColumnsMapped,
  NoDataSource,
  AccessCreateFailed,
  Warning,             // detail: the warning text
};

// The report of one outcome. A DatabaseNotOpened outcome has no report of its own (empty texts).
struct ExchangeOutcomeReport {
  std::string caption;
  std::string text;
  bool information = false;  // an information box, else an error box
  int exitCode = kExitDone;
};

// `accessChosen`: the page works with an Access file rather than an ODBC source (NoDataSource only).
ExchangeOutcomeReport OutcomeReport(ExchangeKind kind, ExchangeOutcome outcome, const std::string& detail = {},
                                    bool accessChosen = false);

// The reports of one page.
class ExchangeReporter {
 public:
  // Opens (creates or truncates) the error file when `errorFile` is not empty; a file that cannot be
  // opened leaves the run without one.
  ExchangeReporter(ExchangeMain& main, bool quiet, const std::string& errorFile);
  ~ExchangeReporter();
  ExchangeReporter(const ExchangeReporter&) = delete;
  ExchangeReporter& operator=(const ExchangeReporter&) = delete;

  bool quiet() const { return quiet_; }
  bool hasErrorFile() const { return errorFile_ != nullptr; }

  // A box unless quiet (then standard error); the text also goes to the error file as it is, with no
  // caption and no line end added ("\n" written as CR LF).
  void ReportError(const std::string& caption, const std::string& text);
  void ReportInfo(const std::string& caption, const std::string& text);
  // "ODBC/Corvalin warning: " + warning; a quiet run then ends with code 11.
  void ReportMergeWarning(const std::string& warning);
  // Reports the end of an exchange; a quiet run then ends with its code. Gives the code.
  int Finish(ExchangeKind kind, ExchangeOutcome outcome, const std::string& detail = {}, bool accessChosen = false);

 private:
  void Report(const std::string& caption, const std::string& text, bool information);
  void WriteErrorFile(const std::string& text);

  ExchangeMain& main_;
  bool quiet_;
  std::unique_ptr<WritableFile> errorFile_;
};

// Whether a start must end at once: a quiet option set without an exchange mode would show the
// conversion-type page and wait for a person, while its caller waits for the process.
bool QuietStartCannotRun(const ExchangeCommandLine& options);

// Ends a quiet start that cannot run: `text` to standard error and to `errorFile` when one is named,
// then the process ends with code 2.
void EndQuietStart(ExchangeMain& main, const std::string& errorFile, const std::string& text);

}  // namespace corvalin::exchange
