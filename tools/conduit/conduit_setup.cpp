#include "conduit_setup.h"

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <unordered_map>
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

// A path with its symbolic links and "." and ".." parts resolved as far as the file system allows (a
// file that does not exist yet keeps the rest by name).
std::string ResolvedPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
}

// A key that texts equal without regard to letter case (SameTextIgnoringCase) share: ASCII letters in
// lower case, every byte outside ASCII as one mark (letters that fold in Windows-1252 take as many
// bytes in UTF-8 in either case).
std::string CaseKey(const std::string& text) {
  std::string key(text);
  for (char& c : key) {
    const auto byte = static_cast<unsigned char>(c);
    c = byte >= 0x80 ? '\x80' : (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : c;
  }
  return key;
}

// The entries of a settings list by the file they name, so that a script of many entries finds each one
// without resolving every path of the list again: an entry names the file of a path when its path is
// the same text without regard to letter case, or both resolve to the same path. Each entry's path is
// resolved once. The list is changed through the index while the index is in use.
class EntryIndex {
 public:
  explicit EntryIndex(MultiSyncSettings& settings) : settings_(settings) {
    for (int i = 0; i < settings.Count(); ++i) Insert(settings.GetEntry(i));
  }

  // The first entry of the list (in its order) that names the file of `path`; null when none.
  MultiSyncEntry* Find(const std::string& path) const {
    MultiSyncEntry* found = nullptr;
    long long first = 0;
    ForEachMatch(path, ResolvedPath(path), [&](MultiSyncEntry* entry, long long order) {
      if (!found || order < first) {
        found = entry;
        first = order;
      }
    });
    return found;
  }

  // Removes every entry that names the file of `path` from the list; the entries removed (no longer
  // valid, for comparison only).
  std::vector<const MultiSyncEntry*> Remove(const std::string& path) {
    std::vector<const MultiSyncEntry*> removed;
    ForEachMatch(path, ResolvedPath(path), [&](MultiSyncEntry* entry, long long) { removed.push_back(entry); });
    for (const MultiSyncEntry* entry : removed) {
      const Facts facts = facts_.at(entry);
      Drop(byCase_, facts.caseKey, entry);
      Drop(byResolved_, facts.resolved, entry);
      facts_.erase(entry);
      settings_.RemoveEntryObject(entry);
    }
    return removed;
  }

  // A new entry appended to the list (MultiSyncSettings::AddEntry).
  MultiSyncEntry* Add(const std::string& path, SettingsValueCheck* why) {
    MultiSyncEntry* entry = settings_.AddEntry(path, why);
    if (entry) Insert(entry);
    return entry;
  }

 private:
  struct Facts {
    std::string caseKey;
    std::string resolved;
    long long order = 0;
  };
  using Map = std::unordered_map<std::string, std::vector<MultiSyncEntry*>>;

  void Insert(MultiSyncEntry* entry) {
    Facts facts{CaseKey(entry->Path()), ResolvedPath(entry->Path()), next_++};
    byCase_[facts.caseKey].push_back(entry);
    if (!facts.resolved.empty()) byResolved_[facts.resolved].push_back(entry);
    facts_.emplace(entry, std::move(facts));
  }

  static void Drop(Map& map, const std::string& key, const MultiSyncEntry* entry) {
    const auto it = map.find(key);
    if (it == map.end()) return;
    std::erase(it->second, entry);
    if (it->second.empty()) map.erase(it);
  }

  // Calls `match` once for each entry that names the file of `path` (resolved: `resolved`).
  template <typename F>
  void ForEachMatch(const std::string& path, const std::string& resolved, F match) const {
    std::vector<MultiSyncEntry*> seen;
    if (const auto it = byCase_.find(CaseKey(path)); it != byCase_.end()) {
      for (MultiSyncEntry* entry : it->second) {
        if (SameTextIgnoringCase(entry->Path(), path)) {
          seen.push_back(entry);
          match(entry, facts_.at(entry).order);
        }
      }
    }
    if (resolved.empty()) return;
    if (const auto it = byResolved_.find(resolved); it != byResolved_.end()) {
      for (MultiSyncEntry* entry : it->second)
        if (std::find(seen.begin(), seen.end(), entry) == seen.end()) match(entry, facts_.at(entry).order);
    }
  }

  MultiSyncSettings& settings_;
  Map byCase_;
  Map byResolved_;
  std::unordered_map<const MultiSyncEntry*, Facts> facts_;
  long long next_ = 0;
};

// A script being applied: the settings, the open block and the options record. A result other than
// kSetupDone comes with its reason in Why(), naming the line.
class ScriptRun {
 public:
  ScriptRun(SetupScriptReader& reader, MultiSyncSettings& settings)
      : reader_(reader), settings_(settings), index_(settings) {}

  const std::string& Why() const { return why_; }

  // Steps 2 and 3: every line up to the end of the script. kSetupDone or the error result.
  int Apply() {
    int tag = reader_.ReadTag();
    for (;;) {
      // The top level.
      if (tag == SetupScriptReader::kLineTooLong) return Fail(kSetupLineTooLong, reader_.LastError());
      if (tag == -1) return CloseOptionsBlock();
      if (tag == -2) return Fail(kSetupUnknownTag, reader_.LastError());
      std::string value;
      if (tag == kTagSyncDelete) {
        reader_.ReadString(value);
        for (const MultiSyncEntry* removed : index_.Remove(value))
          if (removed == entry_) entry_ = nullptr;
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
        if (const int code = CheckDatabasePath(value, &refused); code != 0) return Fail(code, refused);
        entry_ = index_.Find(value);
        if (!entry_) {
          if (settings_.Count() >= kSetupEntryLimit)
            return Fail(kSetupTooManyEntries, "the synchronization settings would list more than " +
                                                  std::to_string(kSetupEntryLimit) + " databases.");
          SettingsValueCheck why = SettingsValueCheck::kOk;
          entry_ = index_.Add(EntryPath(value), &why);
          if (!entry_) return Fail(kSetupSettingsNotSaved, "\"" + value + "\": " + SettingsValueMessage(why));
        }
      }
      // The block's lines.
      for (;;) {
        tag = reader_.ReadTag();
        if (tag == SetupScriptReader::kLineTooLong) return Fail(kSetupLineTooLong, reader_.LastError());
        if (ClosesBlock(tag)) break;
        if (tag == -2) return Fail(kSetupUnknownTag, reader_.LastError());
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

  // Keeps the reason of a refusal, with the number of the line read last, in Why() and the notes.
  int Fail(int code, const std::string& text) {
    why_ = "line " + std::to_string(reader_.LineNumber()) + ": " + text;
    reader_.Note(why_);
    return code;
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
      return Fail(kSetupBadCheckWord, "the check word \"" + word + "\" is neither " + kCheckWord + " nor " +
                                          kUncheckWord + ".");
    return kSetupDone;
  }

  int SetCommand(SettingsValueCheck (MultiSyncEntry::*set)(std::string_view)) {
    std::string command;
    reader_.ReadString(command);
    const SettingsValueCheck check = (entry_->*set)(command);
    if (check == SettingsValueCheck::kOk) return kSetupDone;
    return Fail(kSetupSettingsNotSaved, "the command \"" + command + "\": " + SettingsValueMessage(check));
  }

  int BlockLine(int tag) {
    std::string text;
    switch (tag) {
      case kTagSaveBackups: reader_.ReadBool(options_.saveBackups); return kSetupDone;
      case kTagNumBackups: reader_.ReadInt(options_.numBackups, 0, 0); return kSetupDone;
      case kTagCmdOptionBefore:
        return reader_.ReadInt(options_.cmdOptionBefore, 0, 2) ? kSetupDone
                                                               : Fail(kSetupOutOfRange, reader_.LastError() + ".");
      case kTagCmdOptionAfter:
        return reader_.ReadInt(options_.cmdOptionAfter, 0, 2) ? kSetupDone
                                                              : Fail(kSetupOutOfRange, reader_.LastError() + ".");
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
        return Fail(kSetupBadMethodWord, "\"" + text + "\" is no sync method word (" + kMethodWords[0] + ", ...).");
      }
      case kTagCommandBefore: return SetCommand(&MultiSyncEntry::SetCommandBefore);
      case kTagCommandAfter: return SetCommand(&MultiSyncEntry::SetCommandAfter);
      case kTagVeltrane: reader_.ReadBool(entry_->sharing); return kSetupDone;
      case kTagUserName: {
        entry_->usersMode = kIncludedUsers;
        std::string name;
        reader_.ReadString(name);
        const int next = reader_.ReadTag();
        if (next == SetupScriptReader::kLineTooLong) return Fail(kSetupLineTooLong, reader_.LastError());
        if (next != kTagUserPlatform)
          return Fail(kSetupUserWithoutPlatform, "the user name \"" + name + "\" is not followed by a " +
                                                     kSetupTagNames[kTagUserPlatform] + " line.");
        reader_.ReadString(text, kSetupPlatformLimit);
        int platform;
        if (text == kPalmWord)
          platform = kPalmPlatform;
        else if (text == kPocketPCWord)
          platform = kPocketPCPlatform;
        else
          return Fail(kSetupUnknownPlatform, "the platform word \"" + text + "\" is neither " + kPalmWord + " nor " +
                                                 kPocketPCWord + ".");
        const SettingsValueCheck check = entry_->AddUser(name, platform, true);
        if (check == SettingsValueCheck::kOk) return kSetupDone;
        return Fail(kSetupSettingsNotSaved, "the user \"" + name + "\": " + SettingsValueMessage(check));
      }
      case kTagConfigOdbcAccess: {
        reader_.ReadString(text);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(text, ec))
          return Fail(kSetupNoOdbcFile, "the data exchange settings file \"" + text + "\" does not exist" +
                                            (std::filesystem::exists(text, ec) ? " as a regular file." : "."));
        std::string program;
        std::string saveFile;
        if (!entry_->PrepareExchangeFiles(program, saveFile, true, false)) {
          ShowSyncMessage("GETCVXXInfo failed", "Debug error");
          return Fail(kSetupOdbcFileNotCopied, "the data exchange settings of the database could not be prepared.");
        }
        if (!CopyFileReplacing(text, saveFile)) {
          ShowSyncMessage(text, "CopyFile failed: src");
          ShowSyncMessage(saveFile, "CopyFile failed: dest");
          return Fail(kSetupOdbcFileNotCopied, "\"" + text + "\" could not be copied to \"" + saveFile + "\".");
        }
        return kSetupDone;
      }
      default: return kSetupDone;
    }
  }

  SetupScriptReader& reader_;
  MultiSyncSettings& settings_;
  EntryIndex index_;
  MultiSyncEntry* entry_ = nullptr;
  bool optionsOpen_ = false;
  std::string optionsUser_;
  SyncOptions options_;
  std::string why_;
};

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
  } else if (const auto status = std::filesystem::status(path, ec);
             !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    // A named pipe or a device (also through a link) is no database file either, and is never read.
    code = kSetupPathIsFolder;
    const char* what = std::filesystem::is_fifo(status)                ? "a named pipe"
                       : std::filesystem::is_character_file(status) ||
                               std::filesystem::is_block_file(status) ? "a device"
                       : std::filesystem::is_socket(status)            ? "a socket"
                                                                       : "no regular file";
    text = "The database path \"" + path + "\" names " + what + ", not a database file.";
  }
  if (message) *message = text;
  return code;
}

std::string EntryPath(const std::string& path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  return normal.empty() ? path : normal;
}

MultiSyncEntry* FindEntryByPath(MultiSyncSettings& settings, const std::string& path) {
  return EntryIndex(settings).Find(path);
}

int RemoveEntryByPath(MultiSyncSettings& settings, const std::string& path) {
  return static_cast<int>(EntryIndex(settings).Remove(path).size());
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
  // Each refusal is said, naming the database.
  auto refuse = [&path](const std::string& why) {
    ShowSyncMessage(kConduitSetupCaption, "The database \"" + path + "\" was not set up: " + why);
    return 0;
  };
  MultiSyncSettings settings;
  if (!settings.Load()) return refuse("the synchronization settings could not be loaded: " + settings.LastError() + ".");
  MultiSyncEntry* entry = FindEntryByPath(settings, path);
  SettingsValueCheck why = SettingsValueCheck::kOk;
  if (!entry) entry = settings.AddEntry(EntryPath(path), &why);
  if (!entry) return refuse(SettingsValueMessage(why));
  entry->usersMode = kAllUsers;
  entry->odbcSync = false;
  if (!settings.Save()) return refuse("the synchronization settings could not be saved: " + settings.LastError() + ".");
  return 1;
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
// kSetupDone, or 14 / 15 with the reason in `why`.
int CheckScriptLengths(SetupScriptReader& reader, std::string& why) {
  bool topLevel = true;
  int previous = -1;
  for (;;) {
    const int tag = reader.ReadTag();
    if (tag == SetupScriptReader::kLineTooLong) {
      why = reader.LastError() + ".";
      return kSetupLineTooLong;
    }
    // The end of the script, and the lines where applying it stops (an unknown tag, a platform line
    // out of place).
    if (tag < 0) return kSetupDone;
    if (tag == kTagUserPlatform && !topLevel && previous != kTagUserName) return kSetupDone;
    const size_t limit = tag == kTagUserPlatform ? kSetupPlatformLimit : kSetupTextLimit;
    if (reader.ValueLength() > limit) {
      why = "line " + std::to_string(reader.LineNumber()) + ": the value of " + kSetupTagNames[tag] +
            " is longer than " + std::to_string(limit) + " characters.";
      return kSetupValueTooLong;
    }
    topLevel = tag == kTagSyncDelete || tag == kTagSameCommands;
    previous = tag;
  }
}

// AdvancedSetup without its message: the result, and the reason in `why` when it is not kSetupDone.
int ApplySetupScript(const std::string& scriptPath, SetupScriptReader& reader, std::string& why) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(scriptPath, ec)) &&
      !std::filesystem::exists(scriptPath, ec)) {
    why = "it does not exist.";
    return kSetupNoScript;
  }
  // Only a regular file of a script's size is read, whole (never a named pipe or a device).
  if (!reader.Open(scriptPath, kSetupTagNames)) {
    const std::string& error = reader.LastError();
    const size_t reason = error.rfind("': ");
    why = (reason == std::string::npos ? error : error.substr(reason + 3)) + ".";
    return reader.OpenError() == ENOENT ? kSetupNoScript : kSetupScriptUnreadable;
  }
  // A script whose last line has no line end was cut short: its last value may be half of one.
  if (reader.LastLineCut()) {
    why = "its last line (line " + std::to_string(reader.LineCount()) +
          ") has no line end: the script was cut short. A set-up script ends every line with a line break.";
    return kSetupScriptCut;
  }
  // Lines and values too long are refused before anything is applied.
  if (const int checked = CheckScriptLengths(reader, why); checked != kSetupDone) return checked;
  reader.Rewind();
  MultiSyncSettings settings;
  if (!settings.Load()) {
    why = "the synchronization settings could not be loaded: " + settings.LastError() + ".";
    return kSetupSettingsNotLoaded;
  }
  ScriptRun run(reader, settings);
  if (const int result = run.Apply(); result != kSetupDone) {
    why = run.Why();
    return result;
  }
  if (!settings.Save()) {
    why = "the synchronization settings could not be saved: " + settings.LastError() + ".";
    return kSetupSettingsNotSaved;
  }
  return kSetupDone;
}

}  // namespace

int AdvancedSetup(const std::string& scriptPath, SetupScriptReader* given) {
  SetupScriptReader own;
  SetupScriptReader& reader = given ? *given : own;
  std::string why;
  const int result = ApplySetupScript(scriptPath, reader, why);
  reader.Close();
  if (result != kSetupDone) {
    reader.Note(why);
    ShowSyncMessage(kConduitSetupCaption, "The set-up script \"" + scriptPath + "\" was not applied (result " +
                                              std::to_string(result) + "): " + why);
  }
  return result;
}

int DeleteSharingEntries() {
  MultiSyncSettings settings;
  if (!settings.Load()) {
    ShowSyncMessage(kConduitSetupCaption, "The sharing entries were not removed: the synchronization settings could "
                                          "not be loaded: " + settings.LastError() + ".");
    return -1;
  }
  int removed = 0;
  for (int i = settings.Count() - 1; i >= 0; --i) {
    if (settings.GetEntry(i)->sharing) {
      settings.RemoveEntry(i);
      ++removed;
    }
  }
  if (!settings.Save()) {
    ShowSyncMessage(kConduitSetupCaption, "The sharing entries were not removed: the synchronization settings could "
                                          "not be saved: " + settings.LastError() + ".");
    return -1;
  }
  return removed;
}

}  // namespace corvalin
