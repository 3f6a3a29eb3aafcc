// What the option parser, the settings files and the reports need of the tool's main window. The
// program's dialog implements it; tests script it (a page that records the settings it was built with,
// file dialogs and boxes with prepared answers, a process end that is only noted).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "exchange_options.h"

namespace corvalin {
class FileSystem;
}

namespace corvalin::exchange {

// The settings of an exchange page, as a settings file keeps them.
struct ExchangePageSettings : ExchangePageValues {
  std::vector<std::string> selectedColumns;                         // names in list order
  std::vector<std::pair<std::string, std::string>> mappedColumns;   // {from, to} in list order
};

// The part of an exchange page the settings files use.
class ExchangeSettingsPage {
 public:
  virtual ~ExchangeSettingsPage() = default;
  // Copies the page's controls into its settings.
  virtual void UpdateSettings() = 0;
  virtual ExchangePageSettings Settings() const = 0;
};

class ExchangeMain {
 public:
  virtual ~ExchangeMain() = default;

  // Results of a parse that outlive it.
  bool autoExit = false;
  bool showCancel = true;
  bool optionsDialogMode = false;
  std::string saveFilePath;

  // Replaces the current page by the page of the options' mode, built from them.
  virtual void SwitchMode(const ExchangeCommandLine& options) = 0;
  // The current exchange page; null while the conversion-type page (or none) is shown.
  virtual ExchangeSettingsPage* CurrentPage() = 0;

  // An error box, an information box.
  virtual void ShowError(const std::string& caption, const std::string& text) = 0;
  virtual void ShowInfo(const std::string& caption, const std::string& text) = 0;
  // The save- and open-file dialogs for ".cvx" files: false when cancelled, else the chosen path.
  virtual bool AskSaveSettingsPath(std::string* path) = 0;
  virtual bool AskLoadSettingsPath(std::string* path) = 0;

  // Ends the process with `code` (a quiet run). Tests note the code and return.
  virtual void EndProcess(int code) = 0;
  // Writes a quiet run's report to standard error.
  virtual void WriteStandardError(const std::string& text);
  // The files the settings and the error file go through.
  virtual FileSystem& Files();
};

}  // namespace corvalin::exchange
