// A command-line conversion that shows no window runs here without the main window, its database windows
// or any other widget, whatever the session, so that the program starts neither a window system nor a
// style nor fonts for it: a QCoreApplication is all it needs. It takes the steps of the conversion the
// main window runs (command_line_runner.h) and writes the same files; its messages go to standard error
// only, it shows no progress, and a question is answered as nobody is there to answer it (No, Cancel);
// exit code 0 done, 1 failed.
#pragma once

#include <QStringList>
#include <memory>

#include "command_line.h"

namespace corvalin {

class BatchServices;

// Whether a conversion with these options can run without windows: every export (CSV, spreadsheet, XML,
// and the HTML page and word-processor document, which write the output table of the database's records)
// and the import into a new or an existing database; also parameters that cannot be used (only their
// message). An import installed to a handheld user (AUTOINSTALL) goes through the install dialog's part
// of the main window.
bool RunsWithoutWindows(const CommandLineOptions& options);

// Whether the conversion will ask something that a person at a screen answers in a window, judged from
// the files before it starts: an output file that exists without OVERWRITE (the overwrite question and
// its save dialog; the spreadsheet export replaces its file without asking), a database to read that
// opens only with its access password when PASSWORD:{...} does not give it, or a database of the
// previous format (the question whether to bring it up to date). Such a conversion keeps its windows
// where there is a screen to show them on.
bool AsksInAWindow(const CommandLineOptions& options);

class WindowlessConversion {
 public:
  // `batch`: the program's services for an unattended batch run (BatchServices with nobody to answer).
  explicit WindowlessConversion(BatchServices& batch);
  ~WindowlessConversion();
  WindowlessConversion(const WindowlessConversion&) = delete;
  WindowlessConversion& operator=(const WindowlessConversion&) = delete;

  // Reads the settings as the main window's start does and runs the conversion the parameters (without
  // the program name) ask for. The exit code: 0 done, 1 failed.
  int Run(const QStringList& parameters);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvalin
