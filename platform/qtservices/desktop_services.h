// Every interaction of the desktop programs (the desktop manager and the forms designer) with the world
// outside their windows goes through one bundle of services, DesktopServices, handed to the main window
// and passed on to every window and dialog:
// message boxes, modal dialogs, file and folder dialogs, popup menus, the launcher, HTTP, the tray icon,
// the clock, the clipboard, printing, the program's exit and its paths. The program installs the Qt
// implementations (QtDesktopServices); tests install scripted doubles that answer by script and fail on
// anything they were not told to expect.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QDialog;
class QObject;
class QFont;
class QMenu;
class QAction;
class QPagedPaintDevice;
class QTextDocument;
class QWidget;

namespace corvalin {

class Clock;
class RegistryStore;

enum class DesktopIcon { None, Information, Warning, Error, Question };
enum class DesktopButtons { Ok, OkCancel, YesNo, YesNoCancel };
// Answers of message boxes (OK 1, Cancel 2, Yes 6, No 7).
enum DesktopAnswer { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };
// Modal results of dialogs: 1 OK, 2 Cancel, 3 a third action.
enum ModalResult { kModalNone = 0, kModalOk = 1, kModalCancel = 2, kModalThird = 3 };

// What a question's Yes (or OK) does. Return presses a box's default button, which has the focus, and
// Escape its escape button. An ordinary question offers its action (Yes, OK) to Return. A question whose
// Yes destroys or replaces something (deletes records, views, forms, items or users, replaces a file or a
// database) offers the answer that keeps it (Cancel where the box has one, else No) to Return and Escape
// alike, so that nothing is lost by a key pressed by habit: Yes must be chosen deliberately.
enum class DesktopQuestion { Plain, Destroying };

// The answer Return gives to a box, and the one Escape gives.
int DefaultAnswer(DesktopButtons buttons, DesktopQuestion question);
int EscapeAnswer(DesktopButtons buttons, DesktopQuestion question);

class MessageService {
 public:
  virtual ~MessageService() = default;
  // A message box; returns the answer (kAnswerOk for a plain message). `question` sets the answers of
  // Return and Escape (DefaultAnswer, EscapeAnswer).
  virtual int Show(const QString& text, const QString& caption, DesktopIcon icon, DesktopButtons buttons,
                   DesktopQuestion question) = 0;
  int Show(const QString& text, const QString& caption, DesktopIcon icon, DesktopButtons buttons) {
    return Show(text, caption, icon, buttons, DesktopQuestion::Plain);
  }
};

// The one way to ask a question whose Yes (or OK) destroys or replaces something: a question box whose
// safe answer is the default and the escape answer. True only when the user chose Yes (or OK).
bool ConfirmDestroying(MessageService& messages, const QString& text, const QString& caption,
                       DesktopButtons buttons = DesktopButtons::YesNo);

// Runs a dialog modally and returns its modal result. Test doubles call a handler that sets the dialog's
// controls and presses its buttons through the dialog's own handlers instead.
class DialogRunner {
 public:
  virtual ~DialogRunner() = default;
  virtual int Run(QDialog& dialog) = 0;
};

class FileDialogService {
 public:
  virtual ~FileDialogService() = default;
  // Filters are in the "Text (*.EXT)|*.EXT|..." form of the program's dialogs. Empty when cancelled.
  virtual QString OpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) = 0;
  // Save dialogs ask before overwriting an existing file.
  virtual QString SaveFile(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                           const QString& defaultExtension) = 0;
  virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder) = 0;
  // The font dialog; false (font unchanged) when cancelled.
  virtual bool ChooseFont(QWidget* parent, QFont& font) = 0;
};

class PopupMenuService {
 public:
  virtual ~PopupMenuService() = default;
  // Opens the menu at a screen position; the chosen action, or null.
  virtual QAction* Exec(QMenu& menu, const QPoint& position) = 0;
};

class LauncherService {
 public:
  virtual ~LauncherService() = default;
  // Starts a program without waiting; false when it could not be started.
  virtual bool Start(const QString& program, const QStringList& arguments, const QString& folder) = 0;
  // Starts a program and waits for it to end (other handlers run meanwhile); false when it could not be
  // started. Doubles that do not wait may keep this default.
  virtual bool Run(const QString& program, const QStringList& arguments, const QString& folder) {
    return Start(program, arguments, folder);
  }
  // Opens a document or web address with the desktop's handler, without waiting: `answered` is called
  // once with the opener's own answer (true when a handler took the target; false when none did or the
  // opener could not be started), when the opener has ended, however long that takes; the program runs
  // on meanwhile. It is not called once `context` is gone.
  using OpenAnswer = std::function<void(bool opened)>;
  virtual void Open(const QString& target, QObject* context, OpenAnswer answered) = 0;
};

// The answer to one HTTP request: the status code (-1 when no response came at all), the server's
// status text and the body. `error` says what failed.
struct HttpReply {
  int status = -1;
  QString statusText;
  QByteArray body;
  QString error;
  bool Succeeded() const { return status >= 200 && status < 300; }
};

class HttpService {
 public:
  virtual ~HttpService() = default;
  // A GET request with the headers Accept "text/html, */*" and User-Agent
  // "Mozilla/3.0 (compatible; Indy Library)". Other handlers of the program run while it waits.
  virtual HttpReply Get(const QString& url) = 0;
};

// Nested event processing. While a handler lets pending events run (a modal dialog, a message box, an
// HTTP wait, a status text or progress step that pumps messages), other handlers can run in the middle
// of it; those that would destroy windows check NestedLoopDepth() and wait for it to end. Every such
// place in the program holds a NestedLoopScope while it pumps.
class NestedLoopScope {
 public:
  NestedLoopScope();
  ~NestedLoopScope();
  NestedLoopScope(const NestedLoopScope&) = delete;
  NestedLoopScope& operator=(const NestedLoopScope&) = delete;
};
int NestedLoopDepth();

// Names the application "Corvalin Desktop 4.0" (the caption of the program's own messages). No display
// name is set: the window system would append it to the caption of every window and dialog.
void NameDesktopApplication();
// Lets pending events run inside a NestedLoopScope (QApplication::processEvents with the flags).
void PumpEvents(bool excludeUserInput = false);

class TrayService {
 public:
  virtual ~TrayService() = default;
  virtual bool Show(const QString& tip) = 0;
  virtual bool Hide() = 0;
  // Called on a left click (restore) and with the chosen menu entry ("Restore", "Exit").
  std::function<void()> onRestore;
  std::function<void()> onExit;
};

class ClipboardService {
 public:
  virtual ~ClipboardService() = default;
  virtual void SetText(const QString& text) = 0;
  virtual QString Text() = 0;
};

// Every print job goes to the PDF file named by this environment variable instead of a printer, without
// a print dialog and in one copy, when it is set (for runs that check the printed output).
constexpr const char kPrintToPdfVariable[] = "CORVALIN_PRINT_TO_PDF";
// The file of kPrintToPdfVariable, empty when it is not set.
QString PrintToPdfPath();

// A print job's device: the printer chosen in the print dialog, or the PDF file of kPrintToPdfVariable.
// The printing code draws on Device() and sets the printer's own settings here; Qt's printer classes
// are loaded with the first print job (print_module.h).
class PrintDevice {
 public:
  virtual ~PrintDevice() = default;
  virtual QPagedPaintDevice& Device() = 0;
  virtual void SetResolution(int dotsPerInch) = 0;
  virtual int Resolution() const = 0;
  virtual void SetDocName(const QString& name) = 0;
  virtual int CopyCount() const = 0;
  virtual void SetCopyCount(int copies) = 0;
  virtual void SetCollateCopies(bool collate) = 0;
};

class PrintService {
 public:
  virtual ~PrintService() = default;
  // Prints a document after the print dialog; false when cancelled or failed.
  virtual bool Print(QWidget* parent, QTextDocument& document) = 0;
  // The print dialog for a job that the caller prints copy by copy (collated): the chosen printer, its
  // own copy count set back to 1, with the number of copies asked for in *copies; null when cancelled.
  // The default (doubles that print nothing) answers null.
  virtual std::unique_ptr<PrintDevice> ChoosePrinter(QWidget* parent, int* copies);
};
// The Qt implementation (print dialogs, or the PDF file of kPrintToPdfVariable).
std::unique_ptr<PrintService> NewQtPrintService();

class ExitService {
 public:
  virtual ~ExitService() = default;
  // Ends the program's event loop with the code.
  virtual void Exit(int code) = 0;
};

class PathService {
 public:
  virtual ~PathService() = default;
  // The full file name of the program ("CurrentPath").
  virtual QString ProgramPath() = 0;
  // The file of the settings ("CD.INI").
  virtual QString SettingsFile() = 0;
  // The user's documents folder.
  virtual QString DocumentsFolder() = 0;
};

// The paths of the running program (QCoreApplication's file name, the settings file, the documents folder).
std::unique_ptr<PathService> NewQtPathService();

// The bundle. The main window does not own the services; every pointer is set.
struct DesktopServices {
  MessageService* messages = nullptr;
  DialogRunner* dialogs = nullptr;
  FileDialogService* files = nullptr;
  PopupMenuService* menus = nullptr;
  LauncherService* launcher = nullptr;
  HttpService* http = nullptr;
  TrayService* tray = nullptr;
  Clock* clock = nullptr;
  ClipboardService* clipboard = nullptr;
  PrintService* printer = nullptr;
  ExitService* exit = nullptr;
  PathService* paths = nullptr;
};

// The Qt implementations of every service, owned by one object.
class QtDesktopServices {
 public:
  QtDesktopServices();
  ~QtDesktopServices();
  QtDesktopServices(const QtDesktopServices&) = delete;
  QtDesktopServices& operator=(const QtDesktopServices&) = delete;
  DesktopServices& Services() { return services_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  DesktopServices services_;
};

// Where a file dialog starts for `path`: the path itself when it names an existing file or folder, else
// the nearest existing folder above it, so that a dialog never offers a missing folder's name (a
// "Documents" folder the user does not have) as the name of the file to open.
QString FileDialogStart(const QString& path);

// "Text (*.EXT)|*.EXT|All Files (*.*)|*.*" as a Qt name filter list ("Text (*.EXT *.ext);;...").
QString QtFilterFromPipes(const QString& filter);

// A setting the user chose that could not be kept (a registry or settings file write that failed, `kept`
// false) is told: "<what> could not be saved in <file>: <reason>." (caption "ERROR", warning icon), so
// that it is not lost without a word. Gives `kept`.
bool ReportUnsavedSetting(DesktopServices& services, bool kept, const QString& what, const QString& file,
                          const QString& reason = QString());
bool ReportUnsavedSetting(DesktopServices& services, bool kept, const QString& what, const RegistryStore& store);

// Writes `bytes` as the whole file at `path`, replacing an earlier file whole or not at all (through a
// temporary file, synced and renamed: ReplaceFileWith of the engine); true when the new file is in place.
[[nodiscard]] bool WriteFileWhole(const QString& path, const QByteArray& bytes);

}  // namespace corvalin
