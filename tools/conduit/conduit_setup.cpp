#include "conduit_setup.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "handheld_install.h"
#include "palm_desktop.h"
#include "registry_store.h"
#include "sync_messages.h"
#include "sync_options.h"
#include "sync_settings.h"

namespace corvalin {

const char* const kSetupTagNames[] = {
    "CVL_TXT_DB_PATH",         "CVL_CB_SYNC_WITH_ODBC",     "CVL_TXT_CONFIG_ODBC_ACCESS", "CVL_TXT_USER_NAME",
    "CVL_TXT_USER_PLATFORM",   "CVL_RADIO_SYNC_METHOD",     "CVL_CB_DELETE_DK_AFTER",     "CVL_CB_DELETE_HH_AFTER",
    "CVL_TXT_ALT_COM_BEFORE",  "CVL_TXT_ALT_COM_AFTER",     "CVL_SYNC_DELETE",            "CVL_CONDUIT_OPTIONS",
    "CVL_CONDUIT_SAVEBACKUPS", "CVL_CONDUIT_NUMBACKUPS",    "CVL_CONDUIT_CMDOPTIONBEFORE", "CVL_CONDUIT_CMDOPTIONAFTER",
    "CVL_CONDUIT_CMDBEFORE",   "CVL_CONDUIT_CMDAFTER",      "CVL_CONDUIT_VERBOSELOGGING", "CVL_CONDUIT_SAME_CMD",
    "CVL_VELTRANE",            nullptr,
};

namespace {

// The value words, by number: the six sync methods, then the check words and the platforms.
const char* const kMethodWords[] = {"CVL_SYNC_SYNCHRONIZE",      "CVL_SYNC_DK_OW_HH",        "CVL_SYNC_HH_OW_DK",
                                    "CVL_SYNC_DONT_SYNCHRONIZE", "CVL_SYNC_ONEWAY_DK_TO_HH", "CVL_SYNC_ONEWAY_HH_TO_DK"};
constexpr const char* kCheckWord = "CVL_SYNC_CHECK";
constexpr const char* kUncheckWord = "CVL_SYNC_UNCHECK";
constexpr const char* kPalmWord = "CVL_PLATFORM_PALM";
constexpr const char* kPocketPCWord = "CVL_PLATFORM_POCKETPC";

// Whether a tag ends the block it stands in.
bool ClosesBlock(int tag) {
  return tag == -1 || tag == kTagDbPath || tag == kTagSyncDelete || tag == kTagConduitOptions ||
         tag == kTagSameCommands;
}

bool IsEntryTag(int tag) {
  switch (tag) {
    case kTagSyncWithOdbc: case kTagConfigOdbcAccess: case kTagUserName: case kTagSyncMethod:
    case kTagDeleteDesktopAfter: case kTagDeleteHandheldAfter: case kTagCommandBefore: case kTagCommandAfter:
    case kTagVeltrane:
      return true;
    default:
      return false;
  }
}

// A script being applied: the settings, the open block and the options record.
class ScriptRun {
 public:
  ScriptRun(SetupScriptReader& reader, MultiSyncSettings& settings) : reader_(reader), settings_(settings) {}

  // Steps 2 and 3: every line up to the end of the script. kSetupDone or the error result.
  int Apply() {
    int tag = reader_.ReadTag();
    for (;;) {
      // The top level.
      if (tag == SetupScriptReader::kLineTooLong) return kSetupLineTooLong;
      if (tag == -1) return CloseOptionsBlock();
      if (tag == -2) return kSetupUnknownTag;
      std::string value;
      if (tag == kTagSyncDelete) {
        reader_.ReadString(value);
        if (entry_ && SameTextIgnoringCase(entry_->Path(), value)) entry_ = nullptr;
        RemoveEntryByPath(settings_, value);
        tag = reader_.ReadTag();
        continue;
      }
      if (tag == kTagSameCommands) {
        bool same = false;
        reader_.ReadBool(same);
        SetSameCmdsForAllUsers(same);
        tag = reader_.ReadTag();
        continue;
      }
      if (tag == kTagConduitOptions) {
        reader_.ReadString(optionsUser_);
        ReadSyncOptions(options_, optionsUser_, optionsUser_.empty() ? kOptionsShared : kOptionsPerUser,
                        kConduitOptionsKey);
        options_.sameForAllUsers = optionsUser_.empty();
        optionsOpen_ = true;
        entry_ = nullptr;
      } else {
        // Any other tag opens an entry block for the path its value names.
        reader_.ReadString(value);
        std::string refused;
        if (const int code = CheckDatabasePath(value, &refused); code != 0) {
          Refuse("line " + std::to_string(reader_.LineNumber()) + ": " + refused);
          return code;
        }
        entry_ = FindEntryByPath(settings_, value);
        if (!entry_) {
          SettingsValueCheck why = SettingsValueCheck::kOk;
          entry_ = settings_.AddEntry(EntryPath(value), &why);
          if (!entry_) {
            reader_.Note(value + ": " + SettingsValueMessage(why));
            return kSetupSettingsNotSaved;
          }
        }
      }
      // The block's lines.
      for (;;) {
        tag = reader_.ReadTag();
        if (tag == SetupScriptReader::kLineTooLong) return kSetupLineTooLong;
        if (ClosesBlock(tag)) break;
        if (tag == -2) return kSetupUnknownTag;
        if (tag == kTagUserPlatform) return CloseOptionsBlock();  // out of place: the end of the script
        const int result = BlockLine(tag);
        if (result == kStop) return CloseOptionsBlock();
        if (result != kSetupDone) return result;
      }
      if (const int closed = CloseOptionsBlock(); closed != kSetupDone) return closed;
    }
  }

 private:
  static constexpr int kStop = -1;

  // Shows why the script is refused and keeps it in the reader's notes.
  void Refuse(const std::string& text) {
    reader_.Note(text);
    ShowSyncMessage(kConduitSetupCaption, "The set-up script was not applied: " + text);
  }

  // Writes the options of an open options block.
  int CloseOptionsBlock() {
    if (optionsOpen_) WriteSyncOptions(options_, optionsUser_, kConduitOptionsKey);
    optionsOpen_ = false;
    return kSetupDone;
  }

  // A check word of tags 1, 6 and 7.
  int ReadCheck(bool& flag) {
    std::string word;
    reader_.ReadString(word);
    if (word == kCheckWord)
      flag = true;
    else if (word == kUncheckWord)
      flag = false;
    else
      return kSetupBadCheckWord;
    return kSetupDone;
  }

  int SetCommand(SettingsValueCheck (MultiSyncEntry::*set)(std::string_view)) {
    std::string command;
    reader_.ReadString(command);
    const SettingsValueCheck check = (entry_->*set)(command);
    if (check == SettingsValueCheck::kOk) return kSetupDone;
    reader_.Note(command + ": " + SettingsValueMessage(check));
    return kSetupSettingsNotSaved;
  }

  int BlockLine(int tag) {
    std::string text;
    switch (tag) {
      case kTagSaveBackups: reader_.ReadBool(options_.saveBackups); return kSetupDone;
      case kTagNumBackups: reader_.ReadInt(options_.numBackups, 0, 0); return kSetupDone;
      case kTagCmdOptionBefore:
        return reader_.ReadInt(options_.cmdOptionBefore, 0, 2) ? kSetupDone : kSetupOutOfRange;
      case kTagCmdOptionAfter:
        return reader_.ReadInt(options_.cmdOptionAfter, 0, 2) ? kSetupDone : kSetupOutOfRange;
      case kTagCmdBefore: reader_.ReadString(options_.cmdBefore); return kSetupDone;
      case kTagCmdAfter: reader_.ReadString(options_.cmdAfter); return kSetupDone;
      case kTagVerboseLogging: reader_.ReadBool(options_.verboseLogging); return kSetupDone;
      default: break;
    }
    if (!IsEntryTag(tag)) return kSetupDone;
    if (!entry_) {
      // An options block that follows no entry, or an entry a delete line removed: nothing to change.
      reader_.Note(std::string("ignored, no database entry is open: ") + kSetupTagNames[tag]);
      return kSetupDone;
    }
    switch (tag) {
      case kTagSyncWithOdbc: return ReadCheck(entry_->odbcSync);
      case kTagDeleteDesktopAfter: return ReadCheck(entry_->deleteDesktopRows);
      case kTagDeleteHandheldAfter: return ReadCheck(entry_->deleteHandheldRows);
      case kTagSyncMethod: {
        reader_.ReadString(text);
        for (int m = 0; m < 6; ++m) {
          if (text == kMethodWords[m]) {
            entry_->syncMethod = m;
            return kSetupDone;
          }
        }
        return kSetupBadMethodWord;
      }
      case kTagCommandBefore: return SetCommand(&MultiSyncEntry::SetCommandBefore);
      case kTagCommandAfter: return SetCommand(&MultiSyncEntry::SetCommandAfter);
      case kTagVeltrane: reader_.ReadBool(entry_->sharing); return kSetupDone;
      case kTagUserName: {
        entry_->usersMode = kIncludedUsers;
        std::string name;
        reader_.ReadString(name);
        const int next = reader_.ReadTag();
        if (next == SetupScriptReader::kLineTooLong) return kSetupLineTooLong;
        if (next != kTagUserPlatform) return kSetupUserWithoutPlatform;
        reader_.ReadString(text, kSetupPlatformLimit);
        int platform;
        if (text == kPalmWord)
          platform = kPalmPlatform;
        else if (text == kPocketPCWord)
          platform = kPocketPCPlatform;
        else
          return kSetupUnknownPlatform;
        const SettingsValueCheck check = entry_->AddUser(name, platform, true);
        if (check == SettingsValueCheck::kOk) return kSetupDone;
        reader_.Note(name + ": " + SettingsValueMessage(check));
        return kSetupSettingsNotSaved;
      }
      case kTagConfigOdbcAccess: {
        reader_.ReadString(text);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(text, ec)) return kSetupNoOdbcFile;
        std::string program;
        std::string saveFile;
        if (!entry_->PrepareExchangeFiles(program, saveFile, true, false)) {
          ShowSyncMessage("GETCVXXInfo failed", "Debug error");
          return kSetupOdbcFileNotCopied;
        }
        if (!CopyFileReplacing(text, saveFile)) {
          ShowSyncMessage(text, "CopyFile failed: src");
          ShowSyncMessage(saveFile, "CopyFile failed: dest");
          return kSetupOdbcFileNotCopied;
        }
        return kSetupDone;
      }
      default: return kSetupDone;
    }
  }

  SetupScriptReader& reader_;
  MultiSyncSettings& settings_;
  MultiSyncEntry* entry_ = nullptr;
  bool optionsOpen_ = false;
  std::string optionsUser_;
  SyncOptions options_;
};

}  // namespace

namespace {

// A path with its symbolic links and "." and ".." parts resolved as far as the file system allows (a
// file that does not exist yet keeps the rest by name).
std::string ResolvedPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
}

bool SameDatabaseFile(const std::string& a, const std::string& resolvedB, const std::string& b) {
  return SameTextIgnoringCase(a, b) || (!resolvedB.empty() && ResolvedPath(a) == resolvedB);
}

}  // namespace

int CheckDatabasePath(const std::string& path, std::string* message) {
  int code = 0;
  std::string text;
  std::error_code ec;
  if (path.empty()) {
    code = kSetupEmptyPath;
    text = "The database path is empty.";
  } else if (path.front() != '/') {
    code = kSetupRelativePath;
    text = "The database path \"" + path + "\" is not absolute: give the whole path, from \"/\".";
  } else if (std::filesystem::is_directory(path, ec)) {
    code = kSetupPathIsFolder;
    text = "The database path \"" + path + "\" names a folder, not a database file.";
  }
  if (message) *message = text;
  return code;
}

std::string EntryPath(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  return normal.empty() ? path : normal;
}

MultiSyncEntry* FindEntryByPath(MultiSyncSettings& settings, const std::string& path) {
  const std::string resolved = ResolvedPath(path);
  for (int i = 0; i < settings.Count(); ++i)
    if (SameDatabaseFile(settings.GetEntry(i)->Path(), resolved, path)) return settings.GetEntry(i);
  return nullptr;
}

int RemoveEntryByPath(MultiSyncSettings& settings, const std::string& path) {
  const std::string resolved = ResolvedPath(path);
  int removed = 0;
  for (int i = settings.Count() - 1; i >= 0; --i) {
    if (SameDatabaseFile(settings.GetEntry(i)->Path(), resolved, path)) {
      settings.RemoveEntry(i);
      ++removed;
    }
  }
  return removed;
}

bool SetSameCmdsForAllUsers(bool same) {
  RegistryStore& store = UserRegistry();
  return store.CreateKey(kConduitOptionsKey) &&
         store.WriteString(kConduitOptionsKey, "SameCmdsForAllUsers", same ? "true" : "false");
}

bool InstallFileForPalmUser(const std::string& userName, const std::string& path) {
  if (!BindPalmDesktop()) return false;
  const int code = CurrentPalmDesktopLibraries().PltInstallFile(userName, path);
  UnbindPalmDesktop();
  return code == 0;
}

int SimpleSetup(const std::string& path) {
  std::string refused;
  if (CheckDatabasePath(path, &refused) != 0) {
    ShowSyncMessage(kConduitSetupCaption, refused);
    return 0;
  }
  MultiSyncSettings settings;
  if (!settings.Load()) return 0;
  MultiSyncEntry* entry = FindEntryByPath(settings, path);
  if (!entry) entry = settings.AddEntry(EntryPath(path));
  if (!entry) return 0;
  entry->usersMode = kAllUsers;
  entry->odbcSync = false;
  return settings.Save() ? 1 : 0;
}

int SimpleDirSetup(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && SameTextIgnoringCase(name.substr(name.size() - 4), ".pdb")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  for (const std::string& name : names)
    if (SimpleSetup(prefix + name) == 0) return 0;
  return 1;
}

namespace {

// Reads the script as far as it will be applied and checks every line's length and every value's:
// kSetupDone, or 14 / 15 after a message naming the line.
int CheckScriptLengths(SetupScriptReader& reader) {
  bool topLevel = true;
  int previous = -1;
  for (;;) {
    const int tag = reader.ReadTag();
    if (tag == SetupScriptReader::kLineTooLong) {
      reader.Note(reader.LastError());
      ShowSyncMessage(kConduitSetupCaption, "The set-up script was not applied: " + reader.LastError() + ".");
      return kSetupLineTooLong;
    }
    // The end of the script, and the lines where applying it stops (an unknown tag, a platform line
    // out of place).
    if (tag < 0) return kSetupDone;
    if (tag == kTagUserPlatform && !topLevel && previous != kTagUserName) return kSetupDone;
    const size_t limit = tag == kTagUserPlatform ? kSetupPlatformLimit : kSetupTextLimit;
    if (reader.ValueLength() > limit) {
      const std::string text = "line " + std::to_string(reader.LineNumber()) + ": the value of " + kSetupTagNames[tag] +
                               " is longer than " + std::to_string(limit) + " characters.";
      reader.Note(text);
      ShowSyncMessage(kConduitSetupCaption, "The set-up script was not applied: " + text);
      return kSetupValueTooLong;
    }
    topLevel = tag == kTagSyncDelete || tag == kTagSameCommands;
    previous = tag;
  }
}

}  // namespace

int AdvancedSetup(const std::string& scriptPath, SetupScriptReader* given) {
  std::error_code ec;
  if (!std::filesystem::exists(scriptPath, ec)) return kSetupNoScript;
  SetupScriptReader own;
  SetupScriptReader& reader = given ? *given : own;
  if (std::filesystem::is_directory(scriptPath, ec) || !reader.Open(scriptPath, kSetupTagNames))
    return kSetupScriptUnreadable;
  // Lines and values too long are refused before anything is applied.
  if (const int checked = CheckScriptLengths(reader); checked != kSetupDone) {
    reader.Close();
    return checked;
  }
  if (!reader.Open(scriptPath, kSetupTagNames)) return kSetupScriptUnreadable;
  MultiSyncSettings settings;
  if (!settings.Load()) {
    reader.Close();
    return kSetupSettingsNotLoaded;
  }
  ScriptRun run(reader, settings);
  const int result = run.Apply();
  if (result != kSetupDone) {
    reader.Close();
    return result;
  }
  if (!settings.Save()) {
    reader.Note(settings.LastError());
    reader.Close();
    return kSetupSettingsNotSaved;
  }
  reader.Close();
  return kSetupDone;
}

int DeleteSharingEntries() {
  MultiSyncSettings settings;
  if (!settings.Load()) return -1;
  int removed = 0;
  for (int i = settings.Count() - 1; i >= 0; --i) {
    if (settings.GetEntry(i)->sharing) {
      settings.RemoveEntry(i);
      ++removed;
    }
  }
  return settings.Save() ? removed : -1;
}

}  // namespace corvalin
