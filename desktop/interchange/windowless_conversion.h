// A command-line conversion that shows no window runs here without the main window, its database windows
// or any other widget, whatever the session, so that the program starts neither a window system nor a
// style nor fonts for it: a QCoreApplication is all it needs. It takes the steps of the conversion the
// main window runs (command_line_runner.h) and writes the same files; its messages go to standard error
// only, it shows no progress, and a question is answered as nobody is there to answer it (No, Cancel);
// exit code 0 done, 1 failed.
#pragma once

#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "command_line.h"
#include "export_tables.h"

namespace corvalin {

class BatchServices;
class CorvalinPDB;
struct FilterTable;

// Whether a conversion with these options can run without windows: every export (CSV, spreadsheet, XML,
// and the HTML page and word-processor document, which write the output table of the database's records,
// read from the engine)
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

// Whether the session has a screen a person could answer a window on, judged from the environment before
// Qt starts: the platform chosen (QT_QPA_PLATFORM; offscreen and minimal show nothing), else a display
// named (DISPLAY, WAYLAND_DISPLAY).
bool SessionHasScreen();

// Whether the conversion runs without any window in this session: RunsWithoutWindows, unless it would ask
// something in a window (AsksInAWindow) and there is a screen to ask on.
bool ConversionRunsWithoutWindows(const CommandLineOptions& options, bool screen);

// What a run without windows takes from Qt Gui, given by the part of the program that has it (the window
// part, loaded for the first picture met: every conversion runs with Qt Core alone until then).
struct WindowlessDrawing {
  // The Image value of a picture file a CSV import names (false: the image stays blank).
  std::function<bool(const char* path, uint8_t* value)> loadPicture;
  // The PNG picture of a stored Image value, for the HTML page and the word-processor document (false
  // with a message when it cannot be made; unset: such a picture fails the export with a message).
  PictureEncoder drawPicture;
};

// WindowlessDrawing::drawPicture of the window part (output_table_model.cpp, Qt Gui).
bool PictureOfImageValue(const uint8_t* value, OutputPicture* picture, QString* problem);

// The program's run of a conversion without windows: a QCoreApplication of the command line (argc, argv:
// the program's name first, without the program's own switches), the program's name, unattended batch
// services (UnattendedServices, BatchServices) and the conversion the parameters ask for; the exit code.
int RunConversionWithoutWindows(int argc, char** argv, WindowlessDrawing drawing);

class WindowlessConversion {
 public:
  // `batch`: the program's services for an unattended batch run (BatchServices with nobody to answer);
  // `drawing`: the pictures and tables it reads and writes with Qt Gui.
  WindowlessConversion(BatchServices& batch, WindowlessDrawing drawing);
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
