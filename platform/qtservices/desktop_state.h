// The program-wide state of CorvalinDesktop: preferences, the settings the shared dialogs keep between
// uses, command-line state, the picker's last choice, plug-in entries, the reopen history and the
// counters of the main window. One object, owned by the main window; every dialog and window that needs
// a setting reads it here (TDatabaseListView::State()). CVForms keeps one too, for the handheld user
// dialogs it shares with the desktop manager.
//
// Texts are held as QString; the settings file stores them as Windows-1252 bytes.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "db_info.h"

class QFont;

namespace corvalin {

// One action of a plug-in command (PlugInEntry). Code: 0 do nothing, 1 export, 2 import, 3 run external,
// 4 save current file, 5 load new file, 6 reload file, 7 close file.
struct PlugInAction {
  int code = 0;
  bool fieldNames = false;
  bool physicalOrder = false;
  bool filtered = false;
  bool quotes = false;
  int importMode = 0;  // 0 new database, 1 replacing, 2 appending
  bool showUniqueId = false;
  QString command;     // at most kPlugInTextSize - 1 characters each
  QString parameters;
  QString file;

  bool operator==(const PlugInAction&) const = default;
};

constexpr int kPlugInCount = 4;
constexpr int kPlugInActions = 3;
constexpr int kPlugInNameSize = 256;
constexpr int kPlugInTextSize = 1024;

struct PlugInEntry {
  QString name;  // at most 255 characters
  std::array<PlugInAction, kPlugInActions> actions;

  bool operator==(const PlugInEntry&) const = default;
};

constexpr int kReopenEntries = 10;
constexpr int kWindowSlots = 20;

// The settings the CSV export dialog (TExportDatabase) keeps between uses.
struct ExportDialogSettings {
  bool useQuotes = false;              // UseQuotes
  bool firstRecordFieldNames = false;  // FirstRecordFieldNames
  bool exportWithinFilters = false;    // ExportWithinFilters
  int exportUsing = 0;                 // ExportUsing: 0 field order, 1 physical order
  bool exportRecordIds = false;        // ExportRecordIds: the "rhdrid_" record id column
};

// The settings the CSV import file dialog (TImportSelectFile) keeps between uses.
struct ImportDialogSettings {
  QString csvFileName;        // CSVFileName
  QString databaseName;       // DatabaseName (at most 19 characters)
  bool hasFieldNames = true;   // HasFieldNames: checked on a fresh install
  int importUsing = 0;         // ImportUsing: 0 field order, 1 physical order, 2 by a field mapping
  int csvEncoding = 0;         // CSVEncoding: a CsvEncoding (0 found from the file, 1 UTF-8, 2 Windows-1252)
};

// The grid and record font (DisplayFont) as the settings file keeps it.
struct FontSetting {
  QString name = QStringLiteral("MS Sans Serif");
  bool bold = false;
  bool italic = false;
  bool strikeOut = false;
  bool underline = false;
  int size = 8;  // points

  // As a QFont (Qt Gui: font_setting.cpp).
  QFont ToFont() const;
  static FontSetting FromFont(const QFont& font);
  bool operator==(const FontSetting&) const = default;
};

// Positions of the check-interval lists ("Every Day" .. "Never") and the registry texts they stand for.
constexpr int kIntervalDays[6] = {1, 2, 3, 7, 31, -1};

// The preference values of the settings file and of the preferences dialog.
struct Preferences {
  char csvSeparator = ',';
  int dateFormat = 0;     // 0-6
  int timeFormat = 0;     // 0-4
  int numericFormat = 0;  // NumericFormat: 0 decimal point, 1 decimal comma
  int exportLinkedAs = 0;  // 0 the link number, 1 the show-value-from text
  bool showWelcomeScreen = true;
  bool remindOnInstall = true;
  bool minimizeToTray = false;
  bool autoInstallToUser = false;
  bool autoSaveFiles = false;
  bool cachePassword = false;
  int closeAfterMinutes = 0;  // 0 = never
  // The dialog's minutes field while "Auto Close All DBs after" is unchecked (kept for its next check).
  QString minutesField = QStringLiteral("5");
  int updateCheckInterval = 2;  // list position (Algorithms of the interval lists)
  int newsCheckInterval = 3;
  std::array<PlugInEntry, kPlugInCount> plugIns;
  std::array<QString, kReopenEntries> reopenHistory;  // ReopenHistory; entry 0 the most recent
  FontSetting displayFont;                             // DisplayFont
};

// Command-line state set by the command-line runner.
struct CommandLineState {
  bool silentMode = false;
  bool overwriteWithoutAsking = false;
  QString password;    // empty when none was given
  int importMode = 1;  // "TOPDB" into an existing database: 1 replace, 2 append ("PDB:APPEND")
  bool csvSkipFirstLine = true;
  // A conversion run that shows no window: the progress window stays hidden and gets no texts.
  bool windowless = false;
};

struct DesktopState {
  Preferences prefs;
  ExportDialogSettings exportSettings;
  ImportDialogSettings importSettings;
  CommandLineState commandLine;
  // The database picker's last choice (SelectedFilePath, SelectedFileRow).
  QString selectedFilePath;
  int selectedFileRow = -1;
  int deleteScope = 0;  // the scope chosen in TDeleteRecords
  bool batchDone = false;
  bool batchSucceeded = true;
  bool explorerShown = true;  // ExplorerVisible
  uint32_t inactivityMs = 0;  // InactivityCounter
  // The record-0 work image for dialogs that read record 0 of another file (null when not allocated).
  std::unique_ptr<DbInfoRecord> recordInfoBuffer;
  // The current database-information record that the popup list editor reads (set by the list windows).
  const DbInfoRecord* currentInfo = nullptr;
};

// InitPreferenceDefaults: the defaults of every preference and of the command-line state; the reopen
// history, the font and the check intervals stay as they are.
void InitPreferenceDefaults(DesktopState& state);

// The web site page that the first plug-in entry opens by default: the gallery page below the
// program's web host (MakerWebSite).
QString AppletGalleryUrl();

// Registry key and values of the desktop manager.
extern const char* const kDesktopRegistryKey;     // "\Software\Brevik Software\Corvalin4"
extern const char* const kExplorerRegistryKey;    // "SOFTWARE\Brevik Software\Corvalin4\Desktop"

}  // namespace corvalin
