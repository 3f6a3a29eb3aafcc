/*
 * Holds the multi-database sync settings, one text line per database after a signature line that
 * gives the file's version; MultiSyncSettings owns the parsed MultiSyncEntry objects. A line is a
 * sequence of comma-separated tokens: quoted paths, commands and user names between "@@" marks,
 * bare words, and "key: yes" flags. Fields added in later versions are read only when the version
 * reaches them, while Serialize always writes the version-5 layout. Before an entry is added or
 * saved, its line is serialized and parsed back and must compare equal, so a value that cannot
 * round-trip is refused rather than stored. Lookups match entries to a handheld user, platform and
 * memory location.
 */
#include "sync_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "file_checks.h"
#include "file_utils.h"
#include "install_folder.h"
#include "pdb_file.h"
#include "settings_text.h"
#include "sync_messages.h"

namespace corvalin {

namespace {

constexpr const char* kUsersModeNames[] = {"all", "include", "exclude"};
constexpr const char* kPlatformNames[] = {"Palm", "PocketPC"};
constexpr const char* kSyncMethodNames[] = {"synchronize", "dktohh", "hhtodk", "do_nothing", "oneway_dktohh",
                                             "oneway_hhtodk"};
// A file's version is its signature's index here plus one: the first word is version 1.
constexpr const char* kSignatures[] = {"corvalin_multisync_v1_0", "corvalin_multisync_v2_0",
                                       "corvalin_multisync_v3_0", "corvalin_multisync_v4_0",
                                       "corvalin_multisync_v5_0"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool AsciiEqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The index of a word in a table (any letter case), -1 when absent.
template <size_t N>
int WordIndex(const char* const (&words)[N], std::string_view word) {
  // A linear scan with ASCII case folding: "PALM" finds "Palm" at index 0.
  for (size_t i = 0; i < N; ++i)
    if (AsciiEqualIgnoringCase(words[i], word)) return static_cast<int>(i);
  return -1;
}

// A flag token "key: yes": true only when the text after its first colon is exactly " yes".
bool FlagValue(std::string_view token) {
  const size_t colon = token.find(':');
  // Only the first colon counts, the key before it is not checked, and the blank is required:
  // "odbc_sync: yes" is true, while "odbc_sync:yes" and "odbc_sync: YES" are false.
  return colon != std::string_view::npos && token.substr(colon + 1) == " yes";
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The part of a path after its last separator ('/' or '\'); npos in `at` when there is none.
std::string_view FileNamePart(std::string_view path, size_t* at = nullptr) {
  size_t cut = std::string_view::npos;
  // The scan counts down from the end so the last separator wins: a/b\c.pdb gives "c.pdb". With no
  // separator the whole path is returned.
  for (size_t i = path.size(); i-- > 0;)
    if (IsSeparator(path[i])) {
      cut = i;
      break;
    }
  if (at) *at = cut;
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// A text passes when converting it to Windows-1252 and back leaves it unchanged; characters the
// code page lacks fail this.
bool Representable(std::string_view text) { return Cp1252ToUtf8(Utf8ToCp1252(text)) == text; }

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The checks of a value written between "@@" marks.
SettingsValueCheck CheckDelimitedValue(std::string_view text) {
  // The order of the checks decides which one is reported when several fail. A trailing "@" is
  // refused because, followed by the closing "@@", it would read back without that "@".
  if (HasLineBreak(text)) return SettingsValueCheck::kHasLineBreak;
  if (text.find("@@") != std::string_view::npos) return SettingsValueCheck::kHasDelimiter;
  if (!text.empty() && text.back() == '@') return SettingsValueCheck::kEndsWithAt;
  if (!Representable(text)) return SettingsValueCheck::kNotWindows1252;
  return SettingsValueCheck::kOk;
}

std::string_view WithoutLeadingBlanks(std::string_view text) { return SkipBlanks(text); }

std::string WithoutTrailingSeparators(std::string folder) {
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  return folder;
}

}  // namespace

const char* SettingsValueMessage(SettingsValueCheck check) {
  switch (check) {
    case SettingsValueCheck::kOk: return "";
    case SettingsValueCheck::kHasComma:
      return "A database path or file name in the synchronization settings cannot contain a comma.";
    case SettingsValueCheck::kHasQuote:
      return "A database path or file name in the synchronization settings cannot contain a double quote.";
    case SettingsValueCheck::kHasDelimiter:
      return "A command or user name in the synchronization settings cannot contain \"@@\".";
    case SettingsValueCheck::kEndsWithAt:
      return "A command or user name in the synchronization settings cannot end with \"@\".";
    case SettingsValueCheck::kHasLineBreak:
      return "A value in the synchronization settings cannot contain a line break.";
    case SettingsValueCheck::kNotWindows1252:
      return "A value in the synchronization settings contains a character that cannot be stored.";
    case SettingsValueCheck::kLineTooLong:
      return "The synchronization settings of this database are too long to be stored (9999 characters at most).";
    case SettingsValueCheck::kNotDatabase:
      return "The file is not a Corvalin database.";
    case SettingsValueCheck::kUnknownPlatform:
      return "The handheld platform is unknown.";
    case SettingsValueCheck::kDoesNotReadBack:
      return "The synchronization settings of this database cannot be stored as they are.";
  }
  return "";
}

std::string ListedDatabaseRefusal(const std::string& path) {
  // An empty or missing path is not refused here. Only an existing file that the opener rejects
  // gives the opener's message.
  if (path.empty() || !FileExists(path.c_str())) return std::string();
  const OpenedDatabase opened = OpenDatabaseObject(path.c_str(), 0);
  return opened.result.ok ? std::string() : opened.result.message;
}

const char* PlatformName(int platform) {
  return platform >= 0 && platform < 2 ? kPlatformNames[platform] : "";
}

int PlatformFromName(std::string_view name) {
  const int i = WordIndex(kPlatformNames, name);
  return i < 0 ? kUnknownPlatform : i;
}

const char* SyncMethodName(int method) { return method >= 0 && method < 6 ? kSyncMethodNames[method] : ""; }

int SyncMethodFromName(std::string_view name) { return WordIndex(kSyncMethodNames, name); }

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  // ASCII texts (nearly every name and path) are the same in Windows-1252, whose lower case folds their
  // letters as ASCII does: compared as they stand, without a conversion.
  auto ascii = [](std::string_view t) {
    // Any byte of 0x80 or above belongs to a multi-byte UTF-8 character, so the quick path needs
    // both texts to be pure ASCII.
    return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (ascii(a) && ascii(b)) return AsciiEqualIgnoringCase(a, b);
  // Texts with characters outside Windows-1252 fold their ASCII letters only.
  if (!Representable(a) || !Representable(b)) return AsciiEqualIgnoringCase(a, b);
  // Comparing the converted bytes lets "é" and "É" match, which ASCII folding would miss. The
  // sizes are compared after conversion, where "é" is one byte, not two.
  const std::string x = Utf8ToCp1252(a), y = Utf8ToCp1252(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (ToLower1252(static_cast<uint8_t>(x[i])) != ToLower1252(static_cast<uint8_t>(y[i]))) return false;
  return true;
}

// Returns the text after the token and its comma, or nullopt when nothing is left or a quote or
// mark is not closed. `value` gets the token without its quotes or marks.
std::optional<std::string_view> NextSettingsToken(std::string_view text, std::string& value) {
  text = SkipBlanks(text);
  if (text.empty()) return std::nullopt;
  const size_t comma = text.find(',');
  size_t after = 0;
  if (text[0] == '"') {
    // A quoted token ends at the first comma, so a quoted path cannot hold one: in "a,b" (quoted),
    // the part before the comma has no closing quote. Blanks before the comma are dropped first.
    size_t last = comma == std::string_view::npos ? text.size() : comma;
    while (last > 0 && IsBlank(text[last - 1])) --last;
    if (last <= 1 || text[last - 1] != '"') return std::nullopt;  // no closing quote, or only the opening one
    value.assign(text.substr(1, last - 2));
    after = last;
  } else if (text.substr(0, 2) == "@@") {
    // The search starts at 2 so the opening marks are not found again; "@@@@" gives an empty
    // value.
    const size_t close = text.find("@@", 2);
    if (close == std::string_view::npos) return std::nullopt;
    value.assign(text.substr(2, close - 2));
    after = close + 2;
  } else {
    // A bare token runs up to the comma and keeps any blanks before it, so "all ," gives "all "
    // (with its blank).
    if (comma == std::string_view::npos) {
      value.assign(text);
      return text.substr(text.size());
    }
    value.assign(text.substr(0, comma));
    return text.substr(comma + 1);
  }
  std::string_view rest = SkipBlanks(text.substr(after));
  // Only blanks and one comma are consumed here; any other text after a closing quote or mark is
  // left for the next token.
  if (!rest.empty() && rest[0] == ',') rest.remove_prefix(1);
  return rest;
}

// ---- MultiSyncEntry

bool MultiSyncEntry::SetPath(const std::string& path) {
  // The path is stored even when RefreshDatabaseName fails, so a false result still leaves the new
  // path.
  path_ = path;
  return RefreshDatabaseName();
}

SettingsValueCheck MultiSyncEntry::CheckPath(const std::string& path) {
  if (HasLineBreak(path)) return SettingsValueCheck::kHasLineBreak;
  if (path.find(',') != std::string::npos) return SettingsValueCheck::kHasComma;
  if (path.find('"') != std::string::npos) return SettingsValueCheck::kHasQuote;
  if (!Representable(path)) return SettingsValueCheck::kNotWindows1252;
  if (path.size() > kSettingsLineLimit) return SettingsValueCheck::kLineTooLong;
  return SettingsValueCheck::kOk;
}

bool MultiSyncEntry::RefreshDatabaseName() {
  if (!path_.empty() && FileExists(path_.c_str())) {
    PdbHeader header;
    // A header that cannot be read returns false and leaves databaseName as it was.
    if (ReadPdbHeader(path_.c_str(), &header) != 1) return false;
    // The header's name is read up to its first NUL within the field.
    const size_t length = strnlen(header.name, sizeof header.name);
    if (length > 0) {
      databaseName = Cp1252ToUtf8(std::string_view(header.name, length));
      return true;
    }
  }
  // A missing file, or a header with an empty name, takes the file name without its last
  // extension: "dir/Contacts.pdb" gives "Contacts".
  const std::string_view fileName = FileNamePart(path_);
  const size_t dot = fileName.rfind('.');
  databaseName = std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
  return true;
}

bool MultiSyncEntry::Parse(std::string_view line, int version, std::string* why) {
  const bool read = ParseLine(line, version, why);
  // The name is refreshed only after a good parse. Its result is ignored, so a line naming an
  // unreadable file still loads.
  if (read) RefreshDatabaseName();
  return read;
}

namespace {

// What a settings line lacks where a value of it should be: "it ends before the <value>", or the
// value's unclosed quotes.
std::string MissingSettingsValue(std::string_view rest, const char* value) {
  rest = SkipBlanks(rest);
  // An empty rest means the line ended. Since a bare token never fails, any other failure is an
  // unclosed "@@" or an unclosed quote.
  if (rest.empty()) return std::string("it ends before the ") + value;
  if (rest.substr(0, 2) == "@@") return std::string("the ") + value + " has no closing \"@@\"";
  return std::string("the ") + value + " has no closing double quote";
}

// "the <value> \"<token>\" is none of <word>, <word>, ..."
template <size_t N>
std::string NoneOfTheWords(const char* value, const std::string& token, const char* const (&words)[N]) {
  std::string text = std::string("the ") + value + " \"" + token + "\" is none of ";
  for (size_t i = 0; i < N; ++i) text += (i ? ", " : "") + std::string(words[i]);
  return text;
}

}  // namespace

// Fields are read in a fixed order through `next`, which keeps the failure cause in `cause`;
// `fail` copies it to `why` when one is given. Fields read before a failure stay assigned, and
// users are appended to any already in users_.
bool MultiSyncEntry::ParseLine(std::string_view line, int version, std::string* why) {
  std::string_view rest = line;
  std::string token;
  std::string cause;
  auto next = [&](const char* value) {
    const std::optional<std::string_view> after = NextSettingsToken(rest, token);
    if (!after) {
      cause = MissingSettingsValue(rest, value);
      return false;
    }
    rest = *after;
    return true;
  };
  auto fail = [&](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };

  if (!next("database path")) return fail(cause);
  path_ = token;
  if (!next("users mode")) return fail(cause);
  usersMode = WordIndex(kUsersModeNames, token);
  if (usersMode < 0) return fail(NoneOfTheWords("users mode", token, kUsersModeNames));
  if (!next("ODBC flag")) return fail(cause);
  odbcSync = FlagValue(token);
  if (!next("exchange settings file")) return fail(cause);
  saveFile = token;
  // A version-2 line stops after the exchange file; the later fields keep whatever values the
  // entry already had.
  if (version >= 3) {
    if (!next("sync method")) return fail(cause);
    syncMethod = WordIndex(kSyncMethodNames, token);
    if (syncMethod < 0) return fail(NoneOfTheWords("sync method", token, kSyncMethodNames));
    if (!next("desktop delete flag")) return fail(cause);
    deleteDesktopRows = FlagValue(token);
    if (!next("handheld delete flag")) return fail(cause);
    deleteHandheldRows = FlagValue(token);
    if (!next("command before")) return fail(cause);
    // Leading blanks are dropped as SetCommand drops them, so a parsed command compares equal to
    // one set through SetCommand.
    commandBefore_ = WithoutLeadingBlanks(token);
    if (!next("command after")) return fail(cause);
    commandAfter_ = WithoutLeadingBlanks(token);
  }
  if (version >= 4) {
    if (!next("sharing flag")) return fail(cause);
    sharing = FlagValue(token);
  }
  if (version >= 5) {
    if (!next("in-memory flag")) return fail(cause);
    inMemory = FlagValue(token);
  }
  // Users while tokens remain; a malformed token fails the line rather than dropping the users after it.
  while (!SkipBlanks(rest).empty()) {
    // Users are numbered from 1 in the failure messages.
    const std::string number = std::to_string(users_.size() + 1);
    if (!next("user name")) return fail(cause + " of user " + number);
    SyncUser user;
    user.name = token;
    if (!next("platform")) return fail(cause + " of user " + number);
    user.platform = PlatformFromName(token);
    if (user.platform == kUnknownPlatform)
      return fail(NoneOfTheWords("platform", token, kPlatformNames) + " (user " + number + ")");
    // At version 5 the flag is read whenever text remains after the platform, so every user but
    // the last must carry one. Otherwise the next user's name would be taken as the flag.
    if (version >= 5 && !SkipBlanks(rest).empty()) {
      if (!next("in-memory flag")) return fail(cause + " of user " + number);
      // Anything but "no" (any case) counts as in memory. Unlike the "key: yes" flags, this token
      // has no key.
      user.inMemory = !AsciiEqualIgnoringCase(token, "no");
    }
    users_.push_back(std::move(user));
  }
  return true;
}

// Every field is always written in version-5 order, whatever version the entry was read from. An
// unknown users mode or sync method writes an empty word, which ParseLine then refuses.
std::string MultiSyncEntry::Serialize() const {
  std::string line;
  line.reserve(128 + path_.size() + saveFile.size() + commandBefore_.size() + commandAfter_.size());
  line += '"';
  line += path_;
  line += "\", ";
  line += UsersModeName();
  line += ", odbc_sync: ";
  line += YesNo(odbcSync);
  line += ", \"";
  line += saveFile;
  line += "\", ";
  line += SyncMethodName(syncMethod);
  line += ", delrows_dk: ";
  line += YesNo(deleteDesktopRows);
  line += ", delrows_hh: ";
  line += YesNo(deleteHandheldRows);
  line += ", @@";
  line += commandBefore_;
  line += "@@, @@";
  line += commandAfter_;
  line += "@@, vt: ";
  line += YesNo(sharing);
  line += ", in_memory: ";
  line += YesNo(inMemory);
  for (const SyncUser& user : users_) {
    line += ", @@";
    line += user.name;
    line += "@@, ";
    line += PlatformName(user.platform);
    line += ", ";
    line += YesNo(user.inMemory);
  }
  return line;
}

SettingsValueCheck MultiSyncEntry::CheckReadsBack() const {
  const std::string line = Serialize();
  if (HasLineBreak(line)) return SettingsValueCheck::kHasLineBreak;
  // The length is measured in the file's Windows-1252 bytes, where a two-byte UTF-8 "é" counts as
  // one.
  const std::string bytes = Utf8ToCp1252(line);
  if (Cp1252ToUtf8(bytes) != line) return SettingsValueCheck::kNotWindows1252;
  if (bytes.size() > kSettingsLineLimit) return SettingsValueCheck::kLineTooLong;
  MultiSyncEntry back;
  // Parsing back at version 5 and comparing catches anything Serialize writes that ParseLine reads
  // differently, such as an unnamed users mode.
  if (!back.ParseLine(line, 5, nullptr) || !back.SameStoredSettings(*this)) return SettingsValueCheck::kDoesNotReadBack;
  return SettingsValueCheck::kOk;
}

// Compares only what Serialize writes; databaseName and matched are not stored, so they are left
// out.
bool MultiSyncEntry::SameStoredSettings(const MultiSyncEntry& o) const {
  return path_ == o.path_ && usersMode == o.usersMode && users_ == o.users_ && odbcSync == o.odbcSync &&
         saveFile == o.saveFile && syncMethod == o.syncMethod && deleteDesktopRows == o.deleteDesktopRows &&
         deleteHandheldRows == o.deleteHandheldRows && commandBefore_ == o.commandBefore_ &&
         commandAfter_ == o.commandAfter_ && sharing == o.sharing && inMemory == o.inMemory;
}

const char* MultiSyncEntry::UserName(int i) const {
  return i >= 0 && i < UserCount() ? users_[i].name.c_str() : nullptr;
}

int MultiSyncEntry::UserPlatform(int i) const {
  return i >= 0 && i < UserCount() ? users_[i].platform : kUnknownPlatform;
}

// An index out of range reads as in memory.
bool MultiSyncEntry::UserInMemory(int i) const { return i >= 0 && i < UserCount() ? users_[i].inMemory : true; }

SettingsValueCheck MultiSyncEntry::AddUser(const std::string& name, int platform, bool inMemoryFlag) {
  if (platform != kPalmPlatform && platform != kPocketPCPlatform) return SettingsValueCheck::kUnknownPlatform;
  if (const SettingsValueCheck check = CheckDelimitedValue(name); check != SettingsValueCheck::kOk) return check;
  users_.push_back(SyncUser{name, platform, inMemoryFlag});
  // The user is appended first and removed again if the line grows past the limit, so the check
  // measures the line exactly as it would be saved.
  if (Utf8ToCp1252(Serialize()).size() > kSettingsLineLimit) {
    users_.pop_back();
    return SettingsValueCheck::kLineTooLong;
  }
  return SettingsValueCheck::kOk;
}

SettingsValueCheck MultiSyncEntry::AddUserByPlatformName(const std::string& name, const std::string& platform,
                                                         bool inMemoryFlag) {
  const int index = PlatformFromName(platform);
  if (index == kUnknownPlatform) return SettingsValueCheck::kUnknownPlatform;
  return AddUser(name, index, inMemoryFlag);
}

const char* MultiSyncEntry::UsersModeName() const {
  return usersMode >= 0 && usersMode < 3 ? kUsersModeNames[usersMode] : "";
}

SettingsValueCheck MultiSyncEntry::SetCommand(std::string& command, std::string_view text) {
  text = WithoutLeadingBlanks(text);
  if (const SettingsValueCheck check = CheckDelimitedValue(text); check != SettingsValueCheck::kOk) return check;
  std::string old = std::move(command);
  command = text;
  // When the new command makes the line too long, the old one is restored and the entry is left
  // unchanged.
  if (Utf8ToCp1252(Serialize()).size() > kSettingsLineLimit) {
    command = std::move(old);
    return SettingsValueCheck::kLineTooLong;
  }
  return SettingsValueCheck::kOk;
}

SettingsValueCheck MultiSyncEntry::SetCommandBefore(std::string_view text) { return SetCommand(commandBefore_, text); }

SettingsValueCheck MultiSyncEntry::SetCommandAfter(std::string_view text) { return SetCommand(commandAfter_, text); }

bool MultiSyncEntry::AppliesToUser(const std::string& user, int platform, int location, bool* inMemoryOut) const {
  // For all users, the entry's own flag decides: a main-memory query needs it set, a storage-card
  // query needs it clear, kAnyLocation takes either, and any other location takes none.
  if (usersMode == kAllUsers) {
    if ((location == kMainMemory && !inMemory) || (location == kStorageCard && inMemory)) return false;
    if (location != kMainMemory && location != kStorageCard && location != kAnyLocation) return false;
    if (inMemoryOut) *inMemoryOut = inMemory;
    return true;
  }
  const SyncUser* found = nullptr;
  for (const SyncUser& u : users_)
    if (u.platform == platform && SameTextIgnoringCase(u.name, user)) {
      found = &u;
      break;
    }
  // Excluded mode accepts every user not listed, at any location, without setting *inMemoryOut.
  // Included mode also checks the listed user's own in-memory flag against the location.
  if (usersMode == kExcludedUsers) return found == nullptr;
  if (usersMode != kIncludedUsers || !found) return false;
  const bool accepted = location == kAnyLocation || (location == kMainMemory && found->inMemory) ||
                        (location == kStorageCard && !found->inMemory);
  if (!accepted) return false;
  if (inMemoryOut) *inMemoryOut = found->inMemory;
  return true;
}

bool MultiSyncEntry::PrepareExchangeFiles(std::string& programPath, std::string& saveFilePath, bool create,
                                          bool sharingProgram) {
  const std::string install = InstallFolder();
  if (install.empty()) {
    ShowSyncMessage("", "First regopen key failed");
    return false;
  }
  const std::string folder = install + "/ODBCSync";
  std::error_code ec;
  // A non-directory at the folder's place is removed so the folder can be made. Errors go to `ec`
  // and the steps carry on.
  if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec)) && !std::filesystem::is_directory(folder, ec))
    std::filesystem::remove(folder, ec);
  std::filesystem::create_directory(folder, ec);

  // An entry without an exchange file gets one only when `create` is set. mkstemp gives it a
  // unique name, and it is filled with the database path in Windows-1252 and flushed before
  // saveFile takes its name.
  if (saveFile.empty()) {
    if (!create) {
      ShowSyncMessage("", "Not init");
      return false;
    }
    std::string name = folder + "/cvxXXXXXX";
    const int fd = ::mkstemp(name.data());  // mode 0600
    if (fd < 0) {
      ShowSyncMessage(folder, "temp dir failed");
      return false;
    }
    const std::string text = "mergeodbc" + ("pdbFile:{" + Utf8ToCp1252(path_) + "}\r\n");
    size_t done = 0;
    // write may take fewer bytes than asked, so it loops. EINTR retries, while zero or another
    // error stops the loop and the file is removed.
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    const bool written = done == text.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
      ::unlink(name.c_str());
      ShowSyncMessage(folder, "temp dir failed");
      return false;
    }
    // Only the name is kept, so saveFile stays relative to the ODBCSync folder.
    saveFile = std::string(FileNamePart(name));
  }
  saveFilePath = folder + "/" + saveFile;

  std::string exchange;
  if (!UserRegistry().ReadString(std::string(kInstallDirKey) + "\\DataExchange", kInstallDirValue, exchange) ||
      exchange.empty()) {
    ShowSyncMessage("", "2nd reg key failed");
    return false;
  }
  // Trailing separators are dropped before the program name is added: "dir/" becomes
  // "dir/cvxodbc", or "dir/cvxvt" for the sharing program.
  programPath = WithoutTrailingSeparators(exchange) + (sharingProgram ? "/cvxvt" : "/cvxodbc");
  return true;
}

// ---- MultiSyncSettings

bool MultiSyncSettings::Load() {
  std::string path;
  if (!GetInstallFilePath(path, kSettingsFileName)) {
    lastError_ = "The install folder is unknown";
    return false;
  }
  return LoadFile(path);
}

bool MultiSyncSettings::Save() {
  std::string path;
  if (!GetInstallFilePath(path, kSettingsFileName)) {
    lastError_ = "The install folder is unknown";
    return false;
  }
  return SaveFile(path);
}

bool MultiSyncSettings::LoadFile(const std::string& path) {
  lastError_.clear();
  std::vector<std::string> lines;
  switch (ReadTextLines(path, lines, lastError_)) {
    case TextFileRead::kMissing:
      // A missing file counts as loaded with no entries. An unreadable one leaves loaded_
      // unchanged.
      loaded_ = true;
      return true;
    case TextFileRead::kUnreadable:
      return false;
    case TextFileRead::kRead:
      break;
  }
  // An existing empty file is an error, unlike a missing one.
  if (lines.empty()) {
    lastError_ = path + " is empty";
    return false;
  }
  // WordIndex returns -1 for an unknown first line, which becomes version 0.
  const int version = WordIndex(kSignatures, lines[0]) + 1;
  if (version == 0) {
    lastError_ = path + " is no synchronization settings file";
    return false;
  }
  // A version-1 file loads with no entries.
  if (version > 1) {
    for (size_t i = 1; i < lines.size(); ++i) {
      auto entry = std::make_unique<MultiSyncEntry>();
      std::string why;
      // The length is checked on the file's bytes, before conversion. A long line fills `why`, so
      // Parse is skipped.
      if (lines[i].size() > kSettingsLineLimit)
        why = "it is longer than " + GroupedCount(kSettingsLineLimit) + " characters";
      if (!why.empty() || !entry->Parse(Cp1252ToUtf8(lines[i]), version, &why)) {
        lastError_ = path + ": line " + std::to_string(i + 1) + " cannot be read: " + why;
        return false;
      }
      entries_.push_back(std::move(entry));
    }
  }
  loaded_ = true;
  return true;
}

bool MultiSyncSettings::SaveFile(const std::string& path) {
  lastError_.clear();
  // Refusing to save without a load keeps a failed or skipped load from replacing the file with
  // fewer entries.
  if (!loaded_) {
    lastError_ = "The synchronization settings were not loaded";
    return false;
  }
  std::vector<std::string> lines;
  lines.reserve(entries_.size() + 1);
  lines.emplace_back(kSettingsSignature);
  for (const auto& entry : entries_) {
    // Every entry must read back before any line is written. The first one that fails stops the
    // save with its path and reason, and the file is left as it was.
    if (const SettingsValueCheck check = entry->CheckReadsBack(); check != SettingsValueCheck::kOk) {
      lastError_ = entry->Path() + ": " + SettingsValueMessage(check);
      return false;
    }
    lines.push_back(Utf8ToCp1252(entry->Serialize()));
  }
  return WriteTextLines(path, lines, lastError_);
}

void MultiSyncSettings::Clear() {
  entries_.clear();
  // Clearing also resets loaded_, so Save refuses until the next load.
  loaded_ = false;
}

MultiSyncEntry* MultiSyncSettings::GetEntry(int i) const {
  return i >= 0 && i < Count() ? entries_[i].get() : nullptr;
}

MultiSyncEntry* MultiSyncSettings::AddEntry(const std::string& path, SettingsValueCheck* why, std::string* refusal) {
  // The checks run in order: the path's text, the opener's refusal of an existing file, the header
  // name, then the full round trip. The entry is appended only when all pass, and `why` gets the
  // first failure.
  SettingsValueCheck check = MultiSyncEntry::CheckPath(path);
  auto entry = std::make_unique<MultiSyncEntry>();
  if (check == SettingsValueCheck::kOk) {
    if (std::string refused = ListedDatabaseRefusal(path); !refused.empty()) {
      check = SettingsValueCheck::kNotDatabase;
      if (refusal) *refusal = std::move(refused);
    }
  }
  if (check == SettingsValueCheck::kOk && !entry->SetPath(path)) check = SettingsValueCheck::kNotDatabase;
  if (check == SettingsValueCheck::kOk) check = entry->CheckReadsBack();
  if (why) *why = check;
  if (check != SettingsValueCheck::kOk) return nullptr;
  entries_.push_back(std::move(entry));
  return entries_.back().get();
}

bool MultiSyncSettings::RemoveEntry(int i) {
  if (i >= 0 && i < Count()) entries_.erase(entries_.begin() + i);
  return true;
}

bool MultiSyncSettings::RemoveEntryObject(const MultiSyncEntry* entry) {
  // Entries are matched by object identity, not by their settings; an entry not owned here gives
  // false.
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.get() == entry; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

MultiSyncEntry* MultiSyncSettings::FindEntryForDatabase(const std::string& user, int platform,
                                                        const std::string& databaseName, bool anyEntry,
                                                        int location) {
  for (const auto& entry : entries_) {
    size_t cut = 0;
    const std::string_view fileName = FileNamePart(entry->Path(), &cut);
    if (cut == std::string_view::npos) continue;
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) continue;
    // The part between the last separator and the last dot is compared: "/x/Memo.pdb" matches
    // "memo", while a path without a separator or a dot never matches.
    if (!SameTextIgnoringCase(fileName.substr(0, dot), databaseName)) continue;
    if (!anyEntry && !entry->odbcSync) continue;
    if (!entry->AppliesToUser(user, platform, location)) continue;
    // The first hit is marked matched, so NextUnmatchedEntry passes over it.
    entry->matched = true;
    return entry.get();
  }
  return nullptr;
}

MultiSyncEntry* MultiSyncSettings::NextUnmatchedEntry(int& position, const std::string& user, int platform,
                                                      bool* inMemoryOut) {
  // `position` holds the last index looked at, so a start of -1 begins at entry 0. It is updated
  // at each step and set to Count() at the end, so later calls return null at once.
  for (int i = std::max(position + 1, 0); i < Count(); ++i) {
    position = i;
    MultiSyncEntry* entry = entries_[i].get();
    if (entry->matched || !entry->AppliesToUser(user, platform, kAnyLocation, inMemoryOut)) continue;
    entry->matched = true;
    bool earlier = false;
    // An entry is marked matched but skipped when any earlier entry has the same database name
    // (case folded), whether or not that earlier entry applies to this user.
    for (int j = 0; j < i && !earlier; ++j)
      earlier = SameTextIgnoringCase(entries_[j]->databaseName, entry->databaseName);
    if (!earlier) return entry;
  }
  if (position < Count()) position = Count();
  return nullptr;
}

bool GetInstallFilePath(std::string& path, const std::string& fileName) {
  const std::string folder = InstallFolder();
  // An unknown install folder returns false and leaves `path` untouched.
  if (folder.empty()) return false;
  path = folder + "/" + fileName;
  return true;
}

}  // namespace corvalin
