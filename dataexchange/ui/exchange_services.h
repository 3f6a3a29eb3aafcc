// Every interaction of the data exchange tool with the world outside its windows goes through one
// services object: message boxes, modal dialogs, file dialogs, the help window and the end of the
// process. The program installs the Qt implementation (NewQtExchangeServices); tests install a scripted
// double that answers by script and fails on a box or dialog it was not told to expect.
#pragma once

#include <QIcon>
#include <QString>
#include <memory>
#include <string>

class QDialog;
class QWidget;

namespace corvalin::exchange {

enum class BoxIcon { Error, Information };
// Modal results of the tool's dialogs (the dialog resource ids of OK and Cancel).
enum ExchangeModalResult : int { kDialogOk = 1, kDialogCancel = 2 };

class ExchangeServices {
 public:
  virtual ~ExchangeServices() = default;
  // A message box with an OK button over `parent`.
  virtual void ShowMessage(QWidget* parent, const QString& caption, const QString& text, BoxIcon icon) = 0;
  // A question whose Yes removes or overwrites something: Yes and No, where No (which keeps everything)
  // is the default and Escape's answer, so that a key pressed by habit loses nothing. True only on Yes.
  virtual bool ConfirmDestroying(QWidget* parent, const QString& caption, const QString& text) = 0;
  // Runs a dialog modally and gives its result (kDialogOk, kDialogCancel). Test doubles call a handler
  // that sets the dialog's controls and presses its buttons instead.
  virtual int RunDialog(QDialog& dialog) = 0;
  // File dialogs; `filter` in the "Text (*.ext)|*.ext||" form. Empty when cancelled. Save dialogs ask
  // before overwriting and add `defaultExtension` (without the dot) to a name without one.
  virtual QString OpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                           const QString& defaultExtension) = 0;
  virtual QString SaveFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                           const QString& defaultExtension) = 0;
  // Starts a program and waits for its end while the program's windows keep being served; false when it
  // could not be started.
  virtual bool RunAndWait(const QString& program);
  // Opens the program's help at its contents.
  virtual void ShowHelp(QWidget* parent) = 0;
  // Ends the process at once with `code` (a quiet run). Test doubles note the code and return.
  virtual void EndProcess(int code) = 0;
};

// The Qt implementations: QMessageBox, QDialog::exec, QFileDialog, the help window, _Exit.
std::unique_ptr<ExchangeServices> NewQtExchangeServices();

// The folder of the running program (the file dialogs open there).
QString GetProgramFolder();

// The program's icon, drawn (no picture file is needed beside the program).
QIcon ExchangeIcon();

// The program's help page (HTML).
QString ExchangeHelpHtml();

// Makes Escape close `window` (a window that is not a dialog, such as the help window).
void CloseOnEscape(QWidget* window);

// The texts of the program's dialogs are Windows-1252 in files and UTF-8 in the process: paths and
// option values are kept as UTF-8 bytes.
inline QString FromLocal(const std::string& text) { return QString::fromStdString(text); }
inline std::string ToLocal(const QString& text) { return text.toStdString(); }

}  // namespace corvalin::exchange

namespace corvalin::exchange {

// The registry key whose "InstallDir" names the tool's folder for the programs that start it.
constexpr const char kExchangeFolderKey[] = "Software\\Brevik Software\\Corvalin4\\DataExchange";
// Writes `programFolder` as "InstallDir" when the value is missing or names a folder without a "cvxodbc"
// in it; true when the value names a folder with the program afterwards.
bool RegisterExchangeFolder(const std::string& programFolder);

// Whether an argument text starts a quiet run: "autorun:{true}" in it, or in line 1 of the settings file
// it names. Judged before the program's window system is chosen.
bool IsQuietStartText(const std::string& argumentText);

// Whether an argument text asks for the option list ("/?" or "-?" anywhere).
bool AsksForCommandLineHelp(const std::string& argumentText);
// Whether an argument text holds the word "--help" or "-h" outside a value's braces: the option list is
// then printed on standard output, with or without a display.
bool AsksForHelpOnStandardOutput(const std::string& argumentText);

}  // namespace corvalin::exchange
