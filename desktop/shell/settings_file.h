// The settings file "CD.INI": its writer, its tolerant reader, the parser of plug-in action lines and
// the two check intervals kept in the registry ("UpdateCheckDays", "NewsCheckDays").
//
// The file is text, one setting a line, Windows-1252 bytes, lines ended by LF; the reader accepts CR,
// LF and CR LF. A line's keyword must stand at its start (letter case ignored), so a history path or a
// plug-in name that happens to contain another keyword keeps its meaning.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop_state.h"
#include "settings_paths.h"

namespace corvalin {

class RegistryStore;

// The main window's place as the "MAIN FORM" line keeps it.
struct MainFormGeometry {
  bool maximized = true;
  int top = 0;
  int left = 0;
  int height = 480;
  int width = 640;
  bool operator==(const MainFormGeometry&) const = default;
};

// The file's content exactly as the writer produces it (Windows-1252 bytes).
std::string FormatSettingsFile(const DesktopState& state, const MainFormGeometry& geometry);
// TPreferences::WriteSettingsFile: writes the file (creating its folder); false, silently, when it
// cannot be written. The old file is replaced only by a complete new one.
[[nodiscard]] bool WriteSettingsFile(const QString& path, const DesktopState& state, const MainFormGeometry& geometry);

// One line of the file (without its line end) applied to the state. With `geometry` (applying the main
// window position) a "MAIN FORM" line fills it and sets *geometryRead; without, such a line does nothing.
void ApplySettingsLine(std::string_view line, DesktopState& state, MainFormGeometry* geometry,
                       bool* geometryRead);
// Every line of a file's content. A line is read whole, however long (texts are cut to their sizes).
void ApplySettingsText(std::string_view text, DesktopState& state, MainFormGeometry* geometry,
                       bool* geometryRead);
// The largest settings file: a few dozen short lines take some kilobytes; a larger file is no settings
// file of this program.
inline constexpr uint64_t kLargestSettingsFile = 1u << 20;

// Looks at the settings file before the program relies on it: "" when it can be used (or there is none
// yet); else the sentence naming it, the cause and what became of it, for the program's warning. A
// damaged file (larger than a settings file can be, or no text: a NUL byte in it) is kept aside, renamed
// to "<file>.damaged" (or "-2", ...), and the settings start from their defaults; a file that cannot be
// read (a pipe, a device, no permission) is left as it is and *writable is set false: the program must
// not write it during this run.
QString CheckSettingsFile(const QString& path, bool* writable);
// TPreferences::ReadSettingsFile: the registry intervals, then the file when it exists (one bounded read:
// a pipe, a device or a file larger than kLargestSettingsFile is not read), then the normalisation.
// Returns true when the file was read.
bool ReadSettingsFile(const QString& path, RegistryStore& registry, DesktopState& state,
                      MainFormGeometry* geometry, bool* geometryRead);
// The normalisation after reading: separator 0 becomes ",", format -1 (numeric format below 0) 0.
void NormalizePreferences(Preferences& prefs);
// The preferences the engine reads (date, time and number formats, the password cache, the CSV
// separator) into its settings.
void ApplyEngineSettings(const Preferences& prefs);

// TPreferences::ParsePluginAction: fills action `action` (0-2) of the plug-in entry the line names.
void ParsePluginAction(std::string_view line, int action, Preferences& prefs);
// The "PLUGIN ACTION" line text after "=" for one action.
std::string FormatPluginAction(const PlugInAction& action);

// The check intervals: registry text to list position and back.
int UpdateIntervalFromRegistry(const std::string& value, bool present);
int NewsIntervalFromRegistry(const std::string& value, bool present);
std::string IntervalRegistryText(int position);
void ReadCheckIntervals(RegistryStore& registry, Preferences& prefs);
// False when either value could not be written (the store's LastError tells why).
[[nodiscard]] bool WriteCheckIntervals(RegistryStore& registry, const Preferences& prefs);

// The text between the n-th "{" (from 0) and the next "}"; empty when there is none.
std::string BracedText(std::string_view text, int n);

}  // namespace corvalin
