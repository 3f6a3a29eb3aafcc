// What the conduit set-up library does behind its six exports (cvlconduit.h): simple and scripted
// set-ups of the synchronisation settings file, the HotSync users and installs, and the removal of
// the sharing-server entries. The sync options of this library live under the Conduit key. Each call
// loads and saves the settings file itself. One caller at a time.
#pragma once

#include <string>

#include "setup_script_reader.h"

namespace corvalin {

class MultiSyncEntry;
class MultiSyncSettings;

// Results of AdvancedSetup.
enum AdvancedSetupResult {
  kSetupDone = 0,
  kSetupNoScript = 1,
  kSetupScriptUnreadable = 2,
  kSetupSettingsNotLoaded = 4,
  kSetupSettingsNotSaved = 5,
  kSetupUnknownTag = 6,
  kSetupUserWithoutPlatform = 7,
  kSetupUnknownPlatform = 8,
  kSetupNoOdbcFile = 9,
  kSetupOdbcFileNotCopied = 10,
  kSetupBadCheckWord = 11,
  kSetupBadMethodWord = 12,
  kSetupOutOfRange = 13,
  kSetupLineTooLong = 14,     // a line longer than 4,999 characters
  kSetupValueTooLong = 15,    // a value longer than 499 characters (the platform word 483)
  kSetupEmptyPath = 16,       // a database path that is empty
  kSetupPathIsFolder = 17,    // a database path that names a folder (or a named pipe, a device)
  kSetupRelativePath = 18,    // a database path that is not absolute
  kSetupScriptCut = 19,       // the script's last line has no line end: the script was cut short
  kSetupTooManyEntries = 20,  // the settings file would list more than kSetupEntryLimit databases
  kSetupNotScriptLine = 21,   // a line that is not "tag: value", or an empty line that more lines follow
};

// The most databases the settings file lists after a script: their longest lines stay well within what
// the settings reader takes.
inline constexpr int kSetupEntryLimit = 10000;

// The caption of this library's own messages.
inline constexpr const char* kConduitSetupCaption = "Corvalin Conduit Setup";

// Whether `path` can be a database entry's path: 0, or kSetupEmptyPath, kSetupPathIsFolder or
// kSetupRelativePath with the message in `message` (when given).
int CheckDatabasePath(const std::string& path, std::string* message = nullptr);
// The path an entry keeps: "." and ".." parts resolved by name.
std::string EntryPath(const std::string& path);

// The tags of set-up scripts, by number.
enum SetupTag {
  kTagDbPath = 0,
  kTagSyncWithOdbc,
  kTagConfigOdbcAccess,
  kTagUserName,
  kTagUserPlatform,
  kTagSyncMethod,
  kTagDeleteDesktopAfter,
  kTagDeleteHandheldAfter,
  kTagCommandBefore,
  kTagCommandAfter,
  kTagSyncDelete,
  kTagConduitOptions,
  kTagSaveBackups,
  kTagNumBackups,
  kTagCmdOptionBefore,
  kTagCmdOptionAfter,
  kTagCmdBefore,
  kTagCmdAfter,
  kTagVerboseLogging,
  kTagSameCommands,
  kTagVeltrane,
};
// The tag-name table, ended by a null entry.
extern const char* const kSetupTagNames[];

// The first entry whose path names the same file as `path` (both resolved: ".." parts and symbolic
// links) or equals it without regard to letter case; null when none.
MultiSyncEntry* FindEntryByPath(MultiSyncSettings& settings, const std::string& path);
// Removes every entry of that file (as FindEntryByPath matches); how many.
int RemoveEntryByPath(MultiSyncSettings& settings, const std::string& path);
// "SameCmdsForAllUsers" of the Conduit key, "true" or "false" (the key made when missing).
bool SetSameCmdsForAllUsers(bool same);
// Queues the file for the HotSync user of that name through the Palm Desktop binding; false when the
// binding or the install fails.
bool InstallFileForPalmUser(const std::string& userName, const std::string& path);

// The exports' work (texts in UTF-8). SimpleSetup refuses (0, with a message) a path that
// CheckDatabasePath refuses.
int SimpleSetup(const std::string& path);
int SimpleDirSetup(const std::string& folder);
// Applies a set-up script; `reader` (when given) keeps the last error and the notes on passed-over or
// refused lines for diagnosis. A script that is no regular file or larger than kSetupScriptSizeLimit is
// not read (2); a script whose last line is cut (19), or with a line or value that is too long (14, 15),
// is refused before any of it is applied; a database path that CheckDatabasePath refuses gives its
// result (16-18). The whole script is worked out first, in memory: a script refused for any reason
// changes nothing (no settings, no registry value, no exchange file); the exchange files, the settings
// file and then the registry values are written only when every line was taken, and exchange files
// made or replaced are put back as they were when a later step fails. Every result but 0 comes with one
// message naming the script, the line where there is one, and the reason.
int AdvancedSetup(const std::string& scriptPath, SetupScriptReader* reader = nullptr);
int DeleteSharingEntries();

}  // namespace corvalin
