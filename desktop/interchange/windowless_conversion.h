// A command-line conversion that nobody can answer (no screen to show a box on) and that needs no window
// of the program runs here without the main window, its database windows or any other widget, so that
// the program starts neither a window system nor a style nor fonts for it: a QCoreApplication is all it
// needs. It takes the steps of the conversion the main window runs (command_line_runner.h) with the same
// messages on standard error, the same answers (No, Cancel) and the same files; exit code 0 done, 1
// failed.
#pragma once

#include <QStringList>
#include <memory>

#include "command_line.h"

namespace corvalin {

class BatchServices;

// Whether a conversion with these options runs without windows when nobody can answer: the exports to
// CSV, spreadsheet and XML, and the import into a new database that is not installed to a handheld user;
// also parameters that cannot be used (only their message). The HTML and word-processor exports write
// the database window's grid, and the import into an existing database or with an installation uses the
// record actions and the handheld users' dialogs of the windows.
bool RunsWithoutWindows(const CommandLineOptions& options);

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
