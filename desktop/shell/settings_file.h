// The settings file "CD.INI": its writer, its tolerant reader, the parser of plug-in action lines and
// the two check intervals kept in the registry ("UpdateCheckDays", "NewsCheckDays").
//
// The file is text, one setting a line, Windows-1252 bytes, lines ended by LF; the reader accepts CR,
// LF and CR LF. A line's keyword must stand at its start (letter case ignored), so a history path or a
// plug-in name that happens to contain another keyword keeps its meaning.
#pragma once

#include <QString>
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
// TPreferences::ReadSettingsFile: the registry intervals, then the file when it exists, then the
// normalisation. Returns true when the file was read.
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
