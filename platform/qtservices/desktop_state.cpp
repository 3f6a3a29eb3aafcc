/*
 * Resets the desktop manager's preferences and command-line state to their defaults, and names its
 * registry keys and the applet gallery page. The reset clears every plug-in entry, then gives the
 * first one a run-external action that opens the gallery.
 */
#include "desktop_state.h"

#include "launching.h"

namespace corvalin {

const char* const kDesktopRegistryKey = "\\Software\\Brevik Software\\Corvalin4";
const char* const kExplorerRegistryKey = "SOFTWARE\\Brevik Software\\Corvalin4\\Desktop";

QString AppletGalleryUrl() { return MakerWebSite() + QStringLiteral("/gallery.html"); }

void InitPreferenceDefaults(DesktopState& state) {
  Preferences& p = state.prefs;
  p.csvSeparator = ',';
  p.dateFormat = 0;
  p.timeFormat = 0;
  p.numericFormat = 0;
  p.exportLinkedAs = 0;
  p.showWelcomeScreen = true;
  p.remindOnInstall = true;
  p.minimizeToTray = false;
  p.autoInstallToUser = false;
  p.autoSaveFiles = false;
  p.cachePassword = false;
  p.closeAfterMinutes = 0;
  // Every entry is cleared before the first is filled, so no earlier plug-in command survives a
  // reset.
  for (PlugInEntry& entry : p.plugIns) entry = PlugInEntry();
  p.plugIns[0].name = QStringLiteral("Download FREE Applets");
  p.plugIns[0].actions[0].code = 3;
  p.plugIns[0].actions[0].command = AppletGalleryUrl();

  state.commandLine.overwriteWithoutAsking = false;
  state.commandLine.password.clear();
  state.commandLine.importMode = 1;
  state.commandLine.csvSkipFirstLine = true;
  // -1 means the picker has no chosen row.
  state.selectedFileRow = -1;
}

}  // namespace corvalin
