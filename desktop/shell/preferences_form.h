// TPreferences, the preferences dialog ("Preferences") with the pages "General", "Formats" and
// "Security". It edits the preferences of the program state: LoadFrom fills the controls, StoreTo puts
// them back. The plug-in entries are edited by the plug-in configuration ("&Advanced"), whose OK copies
// them into the state at once and disables Cancel for the rest of the run.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "desktop_state.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace corvalin {

class RegistryStore;
struct DesktopServices;

class TPreferences : public QDialog {
  Q_OBJECT

 public:
  TPreferences(DesktopServices& services, RegistryStore& registry, DesktopState& state, QWidget* parent = nullptr);

  // The controls from the state's preferences (with the normalisation of the separator buttons).
  void LoadFrom(const DesktopState& state);
  // The controls into the state's preferences (the plug-in entries are not touched).
  void StoreTo(DesktopState& state) const;

  void OKClick();
  void CancelClick();
  void AdvancedClick();
  void CSVSeparatorSymbolClick();
  void FontSelectButtonClick();

  // The plug-in configuration dialog: edits the four entries, true on OK.
  std::function<bool(std::array<PlugInEntry, kPlugInCount>&)> configurePlugIns;

  QTabWidget* Pages = nullptr;
  // General
  QCheckBox* AutoSaveFiles = nullptr;
  QCheckBox* ShowWelcomeScreenAtStartup = nullptr;
  QCheckBox* AutoInstallOption = nullptr;
  QCheckBox* MinimizeToTray = nullptr;
  QPushButton* FontSelectButton = nullptr;
  QComboBox* ProgramUpdates = nullptr;
  QComboBox* NewsUpdates = nullptr;
  // Formats
  QComboBox* DateFormat = nullptr;
  QComboBox* TimeFormat = nullptr;
  QComboBox* NumericFormat = nullptr;
  QGroupBox* CSVSeparatorSymbol = nullptr;
  QButtonGroup* CSVSeparatorButtons = nullptr;
  QLineEdit* CSVSeparator = nullptr;
  QGroupBox* ExportLinkedAs = nullptr;
  QButtonGroup* ExportLinkedAsButtons = nullptr;
  // Security
  QCheckBox* CachePassword = nullptr;
  QCheckBox* AutoCloseAllDBs = nullptr;
  QComboBox* MinsNoActivity = nullptr;
  // Buttons
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* AdvancedButton = nullptr;

  // The font chosen with "&Select Font" (taken over by StoreTo).
  FontSetting chosenFont;

 public slots:
  void reject() override;

 private:
  DesktopServices& services_;
  RegistryStore& registry_;
  DesktopState& state_;
};

}  // namespace corvalin
