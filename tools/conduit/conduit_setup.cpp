#include "conduit_setup.h"

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "file_system.h"
#include "handheld_install.h"
#include "install_folder.h"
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

// "the synchronization settings could not be <done>: <the settings' error>." (one full stop, also after
// an error that ends in one).
std::string SettingsFailure(const char* done, const MultiSyncSettings& settings) {
  std::string text = std::string("the synchronization settings could not be ") + done + ": " + settings.LastError();
  if (text.back() != '.') text += '.';
  return text;
}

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
  MultiSyncEntry* Add(const std::string& path, SettingsValueCheck* why, std::string* refusal) {
    MultiSyncEntry* entry = settings_.AddEntry(path, why, refusal);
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

// A script being applied: the settings, the open block and the options record. Apply works the whole
// script out in memory (the settings loaded, the registry values and exchange files it would write);
// Commit then writes it all. A result other than kSetupDone comes with its reason in Why(), naming the
// line where there is one.
class ScriptRun {
 public:
  ScriptRun(SetupScriptReader& reader, MultiSyncSettings& settings)
      : reader_(reader), settings_(settings), index_(settings) {}

  const std::string& Why() const { return why_; }

  // Writes what Apply worked out: the exchange files, the settings file, then the registry values. A
  // failing step puts back the exchange files made or replaced, and writes nothing after it.
  int Commit() {
    ExchangeFileChanges changes;
    for (const auto& [entry, source] : copies_) {
      const bool hadSaveFile = !entry->saveFile.empty();
      std::string program, saveFile;
      // What was there is kept, to be put back when a later step fails.
      if (hadSaveFile) changes.Keep(SaveFilePath(*entry));
      if (!entry->PrepareExchangeFiles(program, saveFile, true, false)) {
        if (!hadSaveFile && !entry->saveFile.empty()) changes.Made(SaveFilePath(*entry));
        changes.Undo();
        why_ = "the ODBC settings file \"" + source + "\" could not be put in place: the data exchange files of \"" +
               entry->Path() + "\" could not be made.";
        return kSetupOdbcFileNotCopied;
      }
      if (!hadSaveFile) changes.Made(saveFile);
      if (!CopyFileReplacing(source, saveFile)) {
        changes.Undo();
        why_ = "\"" + source + "\" could not be copied to \"" + saveFile + "\".";
        return kSetupOdbcFileNotCopied;
      }
    }
    if (!settings_.Save()) {
      changes.Undo();
      why_ = SettingsFailure("saved", settings_);
      return kSetupSettingsNotSaved;
    }
    for (const RegistryWrite& write : writes_) {
      if (write.options < 0)
        SetSameCmdsForAllUsers(write.same);
      else
        WriteSyncOptions(options_[write.options].second, options_[write.options].first, kConduitOptionsKey);
    }
    return kSetupDone;
  }

  // Steps 2 and 3: every line up to the end of the script, in memory. kSetupDone or the error result.
  int Apply() {
    int tag = reader_.ReadTag();
    for (;;) {
      // The top level.
      if (const int refused = RefusedLine(tag); refused != kSetupDone) return refused;
      if (tag == -1) return CloseOptionsBlock();
      std::string value;
      if (tag == kTagSyncDelete) {
        reader_.ReadString(value);
        for (const MultiSyncEntry* removed : index_.Remove(value)) {
          if (removed == entry_) entry_ = nullptr;
          std::erase_if(copies_, [removed](const auto& copy) { return copy.first == removed; });
        }
        tag = reader_.ReadTag();
        continue;
      }
      if (tag == kTagSameCommands) {
        bool same = false;
        reader_.ReadBool(same);
        writes_.push_back({same, -1});
        tag = reader_.ReadTag();
        continue;
      }
      if (tag == kTagConduitOptions) {
        reader_.ReadString(optionsUser_);
        // The options as an earlier block of the script left them, else as stored.
        const auto earlier = std::find_if(options_.rbegin(), options_.rend(),
                                          [this](const auto& block) { return block.first == optionsUser_; });
        if (earlier != options_.rend()) {
          open_ = earlier->second;
        } else {
          open_ = SyncOptions();
          ReadSyncOptions(open_, optionsUser_, optionsUser_.empty() ? kOptionsShared : kOptionsPerUser,
                          kConduitOptionsKey);
        }
        open_.sameForAllUsers = optionsUser_.empty();
        optionsOpen_ = true;
        entry_ = nullptr;
      } else {
        // Any other tag opens an entry block for the path its value names.
        reader_.ReadString(value);
        std::string refused;
        if (const int code = CheckDatabasePath(value, &refused); code != 0) return Fail(code, refused);
        entry_ = index_.Find(value);
        if (entry_) {
          // A database listed before is judged as a new one is (once a script): a damaged one is refused.
          auto judged = listedRefusals_.find(entry_);
          if (judged == listedRefusals_.end())
            judged = listedRefusals_.emplace(entry_, ListedDatabaseRefusal(entry_->Path())).first;
          if (!judged->second.empty()) return Fail(kSetupSettingsNotSaved, judged->second);
        } else {
          if (settings_.Count() >= kSetupEntryLimit)
            return Fail(kSetupTooManyEntries, "the synchronization settings would list more than " +
                                                  std::to_string(kSetupEntryLimit) + " databases.");
          SettingsValueCheck why = SettingsValueCheck::kOk;
          std::string refusal;
          entry_ = index_.Add(EntryPath(value), &why, &refusal);
          if (!entry_)
            return Fail(kSetupSettingsNotSaved,
                        refusal.empty() ? "\"" + value + "\": " + SettingsValueMessage(why) : refusal);
        }
      }
      // The block's lines.
      for (;;) {
        tag = reader_.ReadTag();
        if (const int refused = RefusedLine(tag); refused != kSetupDone) return refused;
        if (ClosesBlock(tag)) break;
        if (tag == kTagUserPlatform)
          return Fail(kSetupNotScriptLine, std::string("a ") + kSetupTagNames[kTagUserPlatform] + " line follows no " +
                                               kSetupTagNames[kTagUserName] + " line.");
        if (const int result = BlockLine(tag); result != kSetupDone) return result;
      }
      if (const int closed = CloseOptionsBlock(); closed != kSetupDone) return closed;
    }
  }

 private:
  // A registry value the script writes: "SameCmdsForAllUsers" (`options` -1), or the options of a
  // block (`options` its place in options_).
  struct RegistryWrite {
    bool same = false;
    int options = -1;
  };

  // The exchange files a commit made or replaced, and how to put them back.
  class ExchangeFileChanges {
   public:
    void Made(const std::string& path) { made_.push_back(path); }
    // Keeps the bytes of a file about to be replaced (once, the first time; a file the commit made
    // goes again whole).
    void Keep(const std::string& path) {
      if (std::find(made_.begin(), made_.end(), path) != made_.end()) return;
      for (const auto& [kept, bytes] : replaced_)
        if (kept == path) return;
      FileBlock block;
      if (ReadWholeFile(EngineFiles(), path, &block, kSetupScriptSizeLimit) == 0)
        replaced_.emplace_back(path, std::string(reinterpret_cast<const char*>(block.data.get()), block.size));
    }
    void Undo() {
      std::error_code ec;
      for (const std::string& path : made_) std::filesystem::remove(path, ec);
      for (const auto& [path, bytes] : replaced_) {
        std::unique_ptr<WritableFile> out;
        if (EngineFiles().OpenForWriting(path, WriteMode::Replace, &out) != 0) continue;
        out->Append(bytes.data(), bytes.size());
        out->Sync();
        out->Close();
      }
    }

   private:
    std::vector<std::string> made_;
    std::vector<std::pair<std::string, std::string>> replaced_;
  };

  static std::string SaveFilePath(const MultiSyncEntry& entry) {
    return InstallFolder() + "/ODBCSync/" + entry.saveFile;
  }

  // The refusal of a tag that is no line of the script: too long, not "tag: value", not in the table.
  int RefusedLine(int tag) {
    switch (tag) {
      case SetupScriptReader::kLineTooLong: return Fail(kSetupLineTooLong, reader_.LastError());
      case SetupScriptReader::kNotATagLine:  // the reader's text names the line
        why_ = reader_.LastError();
        reader_.Note(why_);
        return kSetupNotScriptLine;
      case -2: return Fail(kSetupUnknownTag, reader_.LastError());
      default: return kSetupDone;
    }
  }

  // Keeps the reason of a refusal, with the number of the line read last, in Why() and the notes.
  int Fail(int code, const std::string& text) {
    why_ = "line " + std::to_string(reader_.LineNumber()) + ": " + text;
    reader_.Note(why_);
    return code;
  }

  // The options of an open options block, to be written.
  int CloseOptionsBlock() {
    if (optionsOpen_) {
      options_.emplace_back(optionsUser_, open_);
      writes_.push_back({false, static_cast<int>(options_.size()) - 1});
    }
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
      case kTagSaveBackups: reader_.ReadBool(open_.saveBackups); return kSetupDone;
      case kTagNumBackups: reader_.ReadInt(open_.numBackups, 0, 0); return kSetupDone;
      case kTagCmdOptionBefore:
        return reader_.ReadInt(open_.cmdOptionBefore, 0, 2) ? kSetupDone
                                                               : Fail(kSetupOutOfRange, reader_.LastError() + ".");
      case kTagCmdOptionAfter:
        return reader_.ReadInt(open_.cmdOptionAfter, 0, 2) ? kSetupDone
                                                              : Fail(kSetupOutOfRange, reader_.LastError() + ".");
      case kTagCmdBefore: reader_.ReadString(open_.cmdBefore); return kSetupDone;
      case kTagCmdAfter: reader_.ReadString(open_.cmdAfter); return kSetupDone;
      case kTagVerboseLogging: reader_.ReadBool(open_.verboseLogging); return kSetupDone;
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
        if (next == SetupScriptReader::kLineTooLong || next == SetupScriptReader::kNotATagLine) return RefusedLine(next);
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
        // Copied over the entry's save file when the whole script was taken; the data exchange tool's
        // folder, which the exchange files name, must be known.
        std::string exchange;
        if (!UserRegistry().ReadString(std::string(kInstallDirKey) + "\\DataExchange", kInstallDirValue, exchange) ||
            exchange.empty())
          return Fail(kSetupOdbcFileNotCopied, "the ODBC settings file \"" + text + "\" cannot be used: the data "
                                               "exchange tool is not installed (no \"InstallDir\" under \"" +
                                               kInstallDirKey + "\\DataExchange\").");
        copies_.emplace_back(entry_, text);
        return kSetupDone;
      }
      default: return kSetupDone;
    }
  }

  SetupScriptReader& reader_;
  MultiSyncSettings& settings_;
  EntryIndex index_;
  std::unordered_map<const MultiSyncEntry*, std::string> listedRefusals_;  // listed databases judged so far
  MultiSyncEntry* entry_ = nullptr;
  bool optionsOpen_ = false;
  std::string optionsUser_;
  SyncOptions open_;                                          // the open options block's
  std::vector<std::pair<std::string, SyncOptions>> options_;  // each closed block's user and options
  std::vector<RegistryWrite> writes_;                         // in the script's order
  std::vector<std::pair<MultiSyncEntry*, std::string>> copies_;  // ODBC settings files for entries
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
  // A file that is there is judged as Open judges it, listed before or not: a damaged database or a
  // file of another kind is refused in the engine's words, naming it.
  if (const std::string damaged = ListedDatabaseRefusal(path); !damaged.empty()) {
    ShowSyncMessage(kConduitSetupCaption, damaged);
    return 0;
  }
  MultiSyncSettings settings;
  if (!settings.Load()) return refuse(SettingsFailure("loaded", settings));
  MultiSyncEntry* entry = FindEntryByPath(settings, path);
  SettingsValueCheck why = SettingsValueCheck::kOk;
  std::string refusal;
  if (!entry) entry = settings.AddEntry(EntryPath(path), &why, &refusal);
  if (!entry && !refusal.empty()) {
    ShowSyncMessage(kConduitSetupCaption, refusal);
    return 0;
  }
  if (!entry) return refuse(SettingsValueMessage(why));
  entry->usersMode = kAllUsers;
  entry->odbcSync = false;
  if (!settings.Save()) return refuse(SettingsFailure("saved", settings));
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
    why = SettingsFailure("loaded", settings);
    return kSetupSettingsNotLoaded;
  }
  ScriptRun run(reader, settings);
  int result = run.Apply();
  if (result == kSetupDone) result = run.Commit();
  if (result != kSetupDone) why = run.Why();
  return result;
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
    ShowSyncMessage(kConduitSetupCaption, "The sharing entries were not removed: " + SettingsFailure("loaded", settings));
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
    ShowSyncMessage(kConduitSetupCaption, "The sharing entries were not removed: " + SettingsFailure("saved", settings));
    return -1;
  }
  return removed;
}

}  // namespace corvalin
