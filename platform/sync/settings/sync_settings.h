// "MultiSyncSettings.dat": the per-database synchronisation settings that the sync utility, the conduit
// set-up library and the conduit configuration program share. Each line after the signature is one
// `MultiSyncEntry`: a desktop database file, the handheld users that synchronise it and how, its data
// exchange settings and the commands run around it. `MultiSyncSettings` is the whole file.
//
// Texts are UTF-8 in memory and Windows-1252 in the file; lines end in CR LF. The reader refuses lines
// longer than kSettingsLineLimit. Values the reader could not give back (a path with a comma, a
// command ending in '@' or holding "@@", a line break, a character outside Windows-1252, a line that
// grows too long) are refused where they are set, and Save refuses an entry that would not read back,
// so the file on disk always loads. Objects are used on one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin {

inline constexpr const char* kSettingsFileName = "MultiSyncSettings.dat";
inline constexpr const char* kSettingsSignature = "corvalin_multisync_v5_0";
// The longest line the settings reader takes, line end not counted.
inline constexpr size_t kSettingsLineLimit = 9999;

// Users modes of an entry.
enum UsersMode { kAllUsers = 0, kIncludedUsers = 1, kExcludedUsers = 2 };
// Handheld platforms of a user record.
enum HandheldPlatform { kPalmPlatform = 0, kPocketPCPlatform = 1, kUnknownPlatform = 2 };
// Sync methods, by index.
enum SyncMethod {
  kSynchronize = 0,
  kDesktopOverwritesHandheld = 1,
  kHandheldOverwritesDesktop = 2,
  kDoNothing = 3,
  kOneWayDesktopToHandheld = 4,
  kOneWayHandheldToDesktop = 5,
};
// Where the handheld database lives, as the lookups take it.
enum DatabaseLocation { kMainMemory = 0, kStorageCard = 1, kAnyLocation = 2 };

// Why a value cannot go into the settings file.
enum class SettingsValueCheck {
  kOk = 0,
  kHasComma,          // a path or save file name with a comma
  kHasQuote,          // a path or save file name with a double quote
  kHasDelimiter,      // a command or user name holding "@@"
  kEndsWithAt,        // a command or user name ending in '@'
  kHasLineBreak,      // CR or LF
  kNotWindows1252,    // a character the file's character set has not
  kLineTooLong,       // the entry's line would be longer than the reader takes
  kNotDatabase,       // the file exists but is not a database of this system
  kUnknownPlatform,   // a platform word other than "Palm" and "PocketPC"
  kDoesNotReadBack,   // the entry's line reads back as something else
};
// A sentence for the user about a refused value ("" for kOk).
const char* SettingsValueMessage(SettingsValueCheck check);

// Whether the file at `path` may be listed for synchronization: "" when no file is there (a database
// that does not exist yet) or the file opens as a database (Open's judge: its header, record list,
// layout and every record); else the engine's sentence naming the file and the cause ("The database
// <path> is damaged: ...").
std::string ListedDatabaseRefusal(const std::string& path);

// One handheld user of an entry.
struct SyncUser {
  std::string name;
  int platform = kPalmPlatform;
  bool inMemory = true;
  bool operator==(const SyncUser&) const = default;
};

class MultiSyncEntry {
 public:
  MultiSyncEntry() = default;
  MultiSyncEntry(const MultiSyncEntry&) = default;
  MultiSyncEntry& operator=(const MultiSyncEntry&) = default;
  virtual ~MultiSyncEntry() = default;

  // Full path of the desktop database file.
  const std::string& Path() const { return path_; }
  // Stores the path and gives RefreshDatabaseName's result. Checks nothing: see CheckPath.
  bool SetPath(const std::string& path);
  // Whether a path (or a save file name) can stand in the file.
  static SettingsValueCheck CheckPath(const std::string& path);
  // The database's name: the header name of the file when it is a database of this system with a
  // name, else the file name without its extension. False (name kept) when the file exists but is no
  // database of this system or cannot be read.
  bool RefreshDatabaseName();

  // Reads a line of the given version (2 to 5) into this entry, which holds the defaults; then
  // RefreshDatabaseName (its result does not count). False when a token is missing or malformed, with
  // what is wrong in `why` (when given): "the users mode \"every\" is none of all, include, exclude".
  bool Parse(std::string_view line, int version, std::string* why = nullptr);
  // The line of this entry in the writer's form (no line end).
  std::string Serialize() const;
  // kOk when Serialize reads back as this entry within the line limit; else why not.
  SettingsValueCheck CheckReadsBack() const;
  // Whether the settings that are stored equal (the database name and matched flag do not count).
  bool SameStoredSettings(const MultiSyncEntry& other) const;

  int UserCount() const { return static_cast<int>(users_.size()); }
  const std::vector<SyncUser>& Users() const { return users_; }
  // The name of user i; null when out of range.
  const char* UserName(int i) const;
  // The platform of user i; kUnknownPlatform when out of range.
  int UserPlatform(int i) const;
  // The in-memory flag of user i; true when out of range.
  bool UserInMemory(int i) const;
  // Appends a user; refused (nothing added) when the name cannot stand in the file.
  SettingsValueCheck AddUser(const std::string& name, int platform, bool inMemory = true);
  // AddUser with the platform given as its word ("Palm" or "PocketPC" in any letter case).
  SettingsValueCheck AddUserByPlatformName(const std::string& name, const std::string& platform, bool inMemory = true);
  void ClearUsers() { users_.clear(); }

  // "all", "include" or "exclude".
  const char* UsersModeName() const;

  // The commands, stored without their leading blanks and tabs. Refused (nothing stored) when the text
  // holds "@@" or a line break, ends in '@', or would make the line too long.
  const std::string& CommandBefore() const { return commandBefore_; }
  const std::string& CommandAfter() const { return commandAfter_; }
  SettingsValueCheck SetCommandBefore(std::string_view text);
  SettingsValueCheck SetCommandAfter(std::string_view text);

  // Whether the entry is synchronised for the user (compared without letter case) on the platform
  // with the database at the location; the in-memory flag that then holds goes to `inMemory` (when
  // given; not written in exclude mode).
  bool AppliesToUser(const std::string& user, int platform, int location, bool* inMemory = nullptr) const;

  // Makes the data exchange files of the entry: the folder "ODBCSync" of the install folder and, when
  // the entry has no save file yet and `create` is set, a new save file naming the database (mode
  // 0600). Gives the save file's path and the exchange program's path ("cvxvt" with `sharing`, else
  // "cvxodbc", in the data exchange tool's "InstallDir"). False after a message to the message sink.
  bool PrepareExchangeFiles(std::string& programPath, std::string& saveFilePath, bool create, bool sharing);

  std::string databaseName;
  int usersMode = kAllUsers;
  bool odbcSync = false;
  std::string saveFile;  // file name of the exchange settings in "ODBCSync", without folder
  bool matched = false;  // found by a lookup of the running synchronisation; never stored
  int syncMethod = kSynchronize;
  bool deleteDesktopRows = false;
  bool deleteHandheldRows = false;
  bool sharing = false;
  bool inMemory = true;

 private:
  bool ParseLine(std::string_view line, int version, std::string* why);
  SettingsValueCheck SetCommand(std::string& command, std::string_view text);

  std::string path_;
  std::vector<SyncUser> users_;
  std::string commandBefore_;
  std::string commandAfter_;
};

class MultiSyncSettings {
 public:
  MultiSyncSettings() = default;
  MultiSyncSettings(const MultiSyncSettings&) = delete;
  MultiSyncSettings& operator=(const MultiSyncSettings&) = delete;
  virtual ~MultiSyncSettings() = default;

  // Reads "MultiSyncSettings.dat" of the install folder, appending to the list. A missing file is an
  // empty list. False when the install folder is unknown, the file cannot be read, its signature is
  // unknown, or a line is malformed (the entries before it stay; the list stays not loaded).
  bool Load();
  // Writes the signature and every entry through a temporary file renamed over the old one. False
  // (nothing written) while not loaded, when an entry would not read back (LastError names it), or
  // when the file cannot be written (the old one is kept).
  bool Save();
  // The same on a file given by path.
  bool LoadFile(const std::string& path);
  bool SaveFile(const std::string& path);
  // Deletes every entry and clears the loaded flag.
  void Clear();
  bool IsLoaded() const { return loaded_; }
  // Why the last Load or Save failed.
  const std::string& LastError() const { return lastError_; }

  int Count() const { return static_cast<int>(entries_.size()); }
  // Entry i, owned by the list; null when out of range.
  MultiSyncEntry* GetEntry(int i) const;
  // A new entry with this path appended; null (nothing added) when the path cannot stand in the file
  // or names an existing file that does not open as a database of this system, judged as Open judges it
  // (`why` says which; `refusal` then takes the engine's sentence naming the file and the cause).
  MultiSyncEntry* AddEntry(const std::string& path, SettingsValueCheck* why = nullptr,
                           std::string* refusal = nullptr);
  // Deletes entry i; an index out of range changes nothing. Always true.
  bool RemoveEntry(int i);
  // Deletes the given entry; false when it is not in the list.
  bool RemoveEntryObject(const MultiSyncEntry* entry);

  // The first entry for the database name (its path's file name without extension, without letter
  // case) that has the ODBC flag or any entry is asked for, and that applies to the user; marked
  // matched. Entries whose path has no folder or whose file name has no extension are passed over.
  MultiSyncEntry* FindEntryForDatabase(const std::string& user, int platform, const std::string& databaseName,
                                       bool anyEntry, int location);
  // The next entry after `position` (start with -1) not matched yet that applies to the user in any
  // location, marked matched; entries whose database name an earlier entry has are passed over.
  MultiSyncEntry* NextUnmatchedEntry(int& position, const std::string& user, int platform, bool* inMemory = nullptr);

 private:
  std::vector<std::unique_ptr<MultiSyncEntry>> entries_;
  bool loaded_ = false;
  std::string lastError_;
};

// The path of a file of the install folder; false when the install folder is unknown.
bool GetInstallFilePath(std::string& path, const std::string& fileName);

// Reads the token at the start of `text` into `value` and gives the text after it (after its comma
// when one follows); nullopt when there is no token (only blanks and tabs) or it is malformed.
std::optional<std::string_view> NextSettingsToken(std::string_view text, std::string& value);

// "Palm" or "PocketPC"; "" for another index.
const char* PlatformName(int platform);
// The index of a platform word (any letter case); kUnknownPlatform for another word.
int PlatformFromName(std::string_view name);
// The file word of a sync method ("synchronize", ...), "" for another index; and back (-1 unknown).
const char* SyncMethodName(int method);
int SyncMethodFromName(std::string_view name);

// Texts equal without regard to letter case (UTF-8 texts, compared by their Windows-1252 letters).
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace corvalin
