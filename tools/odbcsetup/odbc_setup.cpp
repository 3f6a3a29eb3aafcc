#include "odbc_setup.h"

#include <dlfcn.h>
#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "codepage.h"
#include "file_system.h"
#include "file_utils.h"
#include "handheld_users.h"
#include "install_folder.h"
#include "palm_desktop.h"
#include "registry_store.h"
#include "sync_messages.h"
#include "sync_options.h"

// The installer's own choice of its files (odbcinstext.h).
extern "C" {
BOOL _odbcinst_UserINI(char* fileName, BOOL verify);
char* odbcinst_system_file_path(char* buffer);
char* odbcinst_system_file_name(char* buffer);
}

namespace corvalin {

namespace {

constexpr const char* kProductKey = "Software\\Brevik Software\\Corvalin4";
constexpr const char* kPartnersKey = "Software\\Microsoft\\Windows CE Services\\Partners";
// The library this program registered, kept under the ODBCDriver key so that -u undoes only its own
// registration (the installer counts registrations).
constexpr const char* kRegisteredLibraryValue = "DriverLibrary";
constexpr size_t kMaxDataSourceName = 30;
constexpr int kUserTextBuffer = 2000;
constexpr int kUserLimit = 65536;

// The installer's message for the last failed call, with its code when it gives no text.
std::string InstallerMessage() {
  std::string text;
  for (WORD record = 1; record <= 8; ++record) {
    DWORD code = 0;
    char message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
    WORD length = 0;
    const RETCODE rc = SQLInstallerError(record, &code, message, sizeof message, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    if (!text.empty()) text += '\n';
    text += message[0] ? std::string(message) : "ODBC installer error " + std::to_string(code);
  }
  return text;
}

// The installer's files: the user's data sources and the driver list.
std::string DataSourceFile() {
  char path[PATH_MAX + 1] = {};
  return _odbcinst_UserINI(path, 0) ? std::string(path) : std::string();
}

std::string DriverListFile() {
  char folder[PATH_MAX + 1] = {};
  char name[PATH_MAX + 1] = {};
  const char* path = odbcinst_system_file_path(folder);
  const char* file = odbcinst_system_file_name(name);
  return path && file ? std::string(path) + "/" + file : std::string();
}

// Why the installer could not write its file, when that is the reason: "<file> cannot be written: <why>",
// then the installer's own message.
std::string WriteFailure(const std::string& file) {
  std::string reason;
  if (!file.empty()) {
    const bool exists = ::access(file.c_str(), F_OK) == 0;
    const std::string checked = exists ? file : FolderOfPath(file);
    if (::access(checked.c_str(), W_OK) != 0) reason = checked + " cannot be written: " + std::strerror(errno);
  }
  const std::string installer = InstallerMessage();
  if (reason.empty()) return installer;
  return installer.empty() ? reason : reason + "\n" + installer;
}

bool IsExecutable(const std::string& path) {
  FileInfo facts;
  return !path.empty() && EngineFiles().Stat(path, &facts) == 0 && facts.regular && ::access(path.c_str(), X_OK) == 0;
}

bool IsFolder(const std::string& path) {
  FileInfo facts;
  return !path.empty() && EngineFiles().Stat(path, &facts) == 0 && facts.folder;
}

std::string RealPath(const std::string& path) {
  std::string resolved;
  return EngineFiles().RealPath(path, &resolved) == 0 ? resolved : std::string();
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// The sub-folders of a folder, sorted by name.
std::vector<std::string> SubFolders(const std::string& folder) {
  std::vector<FolderEntry> entries;
  std::vector<std::string> names;
  if (EngineFiles().ListFolder(folder, &entries) != 0) return names;
  for (const FolderEntry& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    if (IsFolder(folder + "/" + entry.name)) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One value of an attribute text: braced when it holds the separator or starts with a brace or blank;
// false when the text cannot carry it (a control character, or a closing brace, which ends a value
// braced or not).
bool AttributeValue(const std::string& value, std::string* out) {
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F || c == '}') return false;
  const bool braces = value.find(';') != std::string::npos ||
                      (!value.empty() && (value[0] == '{' || value[0] == ' ' || value[0] == '\t'));
  *out = braces ? "{" + value + "}" : value;
  return true;
}

// A value of a data source of the user's file (or of the system's, `scope` ODBC_SYSTEM_DSN); empty when
// there is no such data source or value.
std::string DataSourceValue(const std::string& name, const char* key, UWORD scope = ODBC_USER_DSN) {
  char value[PATH_MAX + 1] = {};
  UWORD mode = ODBC_BOTH_DSN;
  SQLGetConfigMode(&mode);
  SQLSetConfigMode(scope);
  const int length = SQLGetPrivateProfileString(name.c_str(), key, "", value, sizeof value, "ODBC.INI");
  SQLSetConfigMode(mode);
  return length > 0 ? std::string(value) : std::string();
}

std::string DataSourceDriver(const std::string& name) { return DataSourceValue(name, "Driver"); }

// The section names of the user's data source file (or the system's, `scope` ODBC_SYSTEM_DSN), as the
// installer reads them.
std::vector<std::string> DataSourceSections(UWORD scope = ODBC_USER_DSN) {
  std::vector<char> buffer(1u << 20, '\0');
  UWORD mode = ODBC_BOTH_DSN;
  SQLGetConfigMode(&mode);
  SQLSetConfigMode(scope);
  const int length =
      SQLGetPrivateProfileString(nullptr, nullptr, "", buffer.data(), static_cast<int>(buffer.size()), "ODBC.INI");
  SQLSetConfigMode(mode);
  std::vector<std::string> names;
  for (size_t at = 0; length > 0 && at < static_cast<size_t>(length);) {
    const size_t size = strnlen(buffer.data() + at, static_cast<size_t>(length) - at);
    if (size == 0) break;
    names.emplace_back(buffer.data() + at, size);
    at += size + 1;
  }
  return names;
}

bool HasSection(const std::vector<std::string>& sections, const std::string& name) {
  return std::any_of(sections.begin(), sections.end(),
                     [&name](const std::string& section) { return PathsEqualNoCase(section, name); });
}

// Calls one of the driver library's registration functions: 0 or -1209 with the reason.
int CallRegistration(const std::string& library, const char* function, std::string* detail) {
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    if (detail) *detail = error ? error : library + " cannot be loaded";
    return kSetupDriverNotRegistered;
  }
  using Registration = int32_t (*)();
  auto call = reinterpret_cast<Registration>(::dlsym(handle, function));
  if (!call) {
    if (detail) *detail = library + " has no " + function;
    return kSetupDriverNotRegistered;
  }
  // The library stays loaded: the installer loads it again for ConfigDSN.
  if (call() != 0) {
    if (detail) *detail = WriteFailure(DriverListFile());
    return kSetupDriverNotRegistered;
  }
  return 0;
}

bool DataSourceIsOurs(const std::string& name) {
  const std::string driver = DataSourceDriver(name);
  return !driver.empty() && PathsEqualNoCase(driver, kOdbcDriverName);
}

// Where the set-up records the data sources it wrote (the value names; each value is the folder).
std::string WrittenDataSourcesKey() { return std::string(kOdbcDriverKey) + "\\DataSources"; }
// Where it records what each of them held when it wrote it (the value names; each value is the text of
// SectionContents).
std::string WrittenContentsKey() { return std::string(kOdbcDriverKey) + "\\DataSourceContents"; }

// What the user's section `name` holds: each key with its value, one "key=value" a line, in the order of
// the keys' names without letter case (as the installer looks them up). Empty when there is no such section.
std::string SectionContents(const std::string& name) {
  std::vector<char> buffer(1u << 16, '\0');
  UWORD mode = ODBC_BOTH_DSN;
  SQLGetConfigMode(&mode);
  SQLSetConfigMode(ODBC_USER_DSN);
  const int length = SQLGetPrivateProfileString(name.c_str(), nullptr, "", buffer.data(),
                                                static_cast<int>(buffer.size()), "ODBC.INI");
  SQLSetConfigMode(mode);
  std::vector<std::pair<std::string, std::string>> keys;
  for (size_t at = 0; length > 0 && at < static_cast<size_t>(length);) {
    const size_t size = strnlen(buffer.data() + at, static_cast<size_t>(length) - at);
    if (size == 0) break;
    std::string key(buffer.data() + at, size);
    std::string folded = key;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    keys.emplace_back(std::move(folded), key);
    at += size + 1;
  }
  std::sort(keys.begin(), keys.end());
  std::string contents;
  for (const auto& [folded, key] : keys) contents += key + "=" + DataSourceValue(name, key.c_str()) + "\n";
  return contents;
}

// The key the set-up writes into each data source it makes: what tells its own sections from those the
// user made on this driver, whatever became of the registry store.
constexpr const char* kMadeByKey = "MadeBy";
constexpr const char* kMadeByValue = "cvlodbcinst";

bool MarkMadeBySetup(const std::string& name) {
  UWORD mode = ODBC_BOTH_DSN;
  SQLGetConfigMode(&mode);
  SQLSetConfigMode(ODBC_USER_DSN);
  const bool ok = SQLWritePrivateProfileString(name.c_str(), kMadeByKey, kMadeByValue, "ODBC.INI");
  SQLSetConfigMode(mode);
  return ok;
}

// Whether the user's data source `name` is one the set-up made and nobody changed since: on this driver,
// recorded under this name, and holding what the set-up recorded it with (every key and value; a set-up
// that recorded only the folder: the folder it still names). The mark alone tells nothing: a copy of the
// section under another name carries it too.
bool MadeBySetup(const std::string& name) {
  if (!DataSourceIsOurs(name)) return false;
  const RegistryStore& store = UserRegistry();
  std::string recorded;
  if (!store.ReadString(WrittenDataSourcesKey(), name, recorded) || recorded.empty()) return false;
  std::string contents;
  if (store.ReadBinary(WrittenContentsKey(), name, contents)) return SectionContents(name) == contents;
  return DataSourceValue(name, "DefaultPath") == recorded;
}

}  // namespace

// ---- The installer's files keep what the set-up did not change ----
// The installer writes its files again whole in its own layout: comments go, blank lines come. The
// set-up takes what the installer wrote only for the sections it changed, and keeps every other byte of
// the file as the run found it.

namespace {

// One line of an ini text, its line break included.
struct IniLine {
  std::string text;
  enum Kind { kOther, kHeader, kKey } kind = kOther;  // kOther: blank, comment, or a line without "="
  std::string name;                                   // the section's (kHeader) or the key's (kKey)
  std::string value;                                  // the key's
};

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<IniLine> SplitIniLines(const std::string& text) {
  std::vector<IniLine> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    IniLine line;
    line.text = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    at = end == std::string::npos ? text.size() : end + 1;
    const std::string trimmed = TrimBlanks(line.text);
    if (!trimmed.empty() && trimmed[0] == '[') {
      line.kind = IniLine::kHeader;
      const size_t close = trimmed.find(']');
      line.name = TrimBlanks(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    } else if (!trimmed.empty() && trimmed[0] != '#' && trimmed[0] != ';' && trimmed.find('=') != std::string::npos) {
      line.kind = IniLine::kKey;
      const size_t equals = trimmed.find('=');
      line.name = TrimBlanks(trimmed.substr(0, equals));
      line.value = TrimBlanks(trimmed.substr(equals + 1));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// A section of the lines: its header and the lines up to its last key before the next header (comments
// and blank lines after that belong to what follows).
struct IniSection {
  std::string name;
  size_t header = 0;
  size_t end = 0;  // one past its last line
};

std::vector<IniSection> IniSectionsOf(const std::vector<IniLine>& lines) {
  std::vector<IniSection> sections;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == IniLine::kHeader) sections.push_back({lines[i].name, i, i + 1});
    else if (lines[i].kind == IniLine::kKey && !sections.empty()) sections.back().end = i + 1;
  }
  return sections;
}

// The section of that name (letter case ignored, as the installer looks it up) that is the `nth` of it.
const IniSection* FindIniSection(const std::vector<IniSection>& sections, const std::string& name, int nth) {
  for (const IniSection& section : sections)
    if (PathsEqualNoCase(section.name, name) && nth-- == 0) return &section;
  return nullptr;
}

int OccurrenceOf(const std::vector<IniSection>& sections, size_t index) {
  int nth = 0;
  for (size_t i = 0; i < index; ++i)
    if (PathsEqualNoCase(sections[i].name, sections[index].name)) ++nth;
  return nth;
}

}  // namespace

std::string MergeIniChanges(const std::string& before, const std::string& after) {
  const std::vector<IniLine> old = SplitIniLines(before), now = SplitIniLines(after);
  const std::vector<IniSection> oldSections = IniSectionsOf(old), nowSections = IniSectionsOf(now);
  std::string merged;
  // A line after a last line that had no line break starts a line of its own.
  auto appendLine = [&merged](const std::string& text) {
    if (!merged.empty() && merged.back() != '\n') merged += '\n';
    merged += text;
  };
  size_t next = 0;  // the next line of `before` to copy
  for (size_t s = 0; s < oldSections.size(); ++s) {
    const IniSection& section = oldSections[s];
    for (; next < section.header; ++next) appendLine(old[next].text);
    const IniSection* kept = FindIniSection(nowSections, section.name, OccurrenceOf(oldSections, s));
    next = section.end;
    if (!kept) {
      // Removed: its header and keys go; the user's comments and other lines inside it stay.
      for (size_t i = section.header + 1; i < section.end; ++i)
        if (old[i].kind == IniLine::kOther && !TrimBlanks(old[i].text).empty()) appendLine(old[i].text);
      continue;
    }
    // Its lines, each key as the installer left it: the same value keeps the line, another value takes
    // the installer's line, a key the installer dropped goes; keys it added follow the last key.
    std::vector<bool> used(kept->end, false);
    size_t lastKey = section.header;
    for (size_t i = section.header; i < section.end; ++i)
      if (old[i].kind == IniLine::kKey) lastKey = i;
    for (size_t i = section.header; i < section.end; ++i) {
      const IniLine& line = old[i];
      if (line.kind == IniLine::kKey) {
        size_t match = kept->header + 1;
        while (match < kept->end && (used[match] || now[match].kind != IniLine::kKey ||
                                     !PathsEqualNoCase(now[match].name, line.name)))
          ++match;
        if (match < kept->end) {
          used[match] = true;
          appendLine(now[match].value == line.value ? line.text : now[match].text);
        }
      } else {
        appendLine(line.text);
      }
      if (i == lastKey)
        for (size_t added = kept->header + 1; added < kept->end; ++added)
          if (now[added].kind == IniLine::kKey && !used[added]) {
            used[added] = true;
            appendLine(now[added].text);
          }
    }
  }
  for (; next < old.size(); ++next) appendLine(old[next].text);
  // Sections the installer added, at the end, without blank lines that a removal would leave behind.
  for (size_t s = 0; s < nowSections.size(); ++s) {
    const IniSection& section = nowSections[s];
    if (FindIniSection(oldSections, section.name, OccurrenceOf(nowSections, s))) continue;
    for (size_t i = section.header; i < section.end; ++i)
      if (now[i].kind != IniLine::kOther) appendLine(now[i].text);
  }
  return merged;
}

namespace {

// The largest installer file the set-up reads back (the installer's own are a few kilobytes).
constexpr uint64_t kMaxInstallerFile = 16u << 20;

// Reads an installer file: 0, or the errno value (ENOENT when there is none; EINVAL for a named pipe
// or a device, EFBIG beyond kMaxInstallerFile).
int ReadInstallerFile(const std::string& path, std::string* text) {
  FileBlock block;
  const int error = ReadWholeFile(EngineFiles(), path, &block, kMaxInstallerFile);
  if (error == 0) text->assign(reinterpret_cast<const char*>(block.data.get()), block.size);
  return error;
}

// The installer's files as a run found them; Restore puts back what the installer wrote again of them
// without changing it (comments, blank lines, the spelling of keys), keeping its changes.
class InstallerFilesLayout {
 public:
  InstallerFilesLayout() {
    for (const std::string& file : {DataSourceFile(), DriverListFile()}) {
      std::string text;
      if (!file.empty() && ReadInstallerFile(file, &text) == 0) files_.emplace_back(file, std::move(text));
    }
  }

  // False, with the files that could not be written again in `detail`.
  bool Restore(std::string* detail) const {
    bool ok = true;
    for (const auto& [file, before] : files_) {
      std::string now;
      if (ReadInstallerFile(file, &now) != 0) continue;
      const std::string merged = MergeIniChanges(before, now);
      if (merged == now) continue;
      std::string target = RealPath(file);
      if (target.empty()) target = file;
      std::unique_ptr<WritableFile> out;
      int error = EngineFiles().OpenForWriting(target, WriteMode::Replace, &out);
      if (error == 0) error = out->Append(merged.data(), merged.size());
      if (error == 0) error = out->Sync();
      const int closed = out ? out->Close() : 0;
      if (error == 0) error = closed;
      if (error != 0) {
        if (detail) *detail += file + " cannot be written: " + std::strerror(error) + "\n";
        ok = false;
      }
    }
    return ok;
  }

 private:
  std::vector<std::pair<std::string, std::string>> files_;
};

// Restores the layout of the installer's files after a run: false (after a message) when a file could
// not be written.
bool KeepInstallerFilesLayout(const InstallerFilesLayout& layout) {
  std::string detail;
  if (layout.Restore(&detail)) return true;
  ShowSyncMessage(kOdbcInstallerCaption, "Error: the ODBC files could not be written again in their own layout\n" +
                                             detail);
  return false;
}

}  // namespace

bool DataSourceNotMadeBySetup(const std::string& name, std::string* what) {
  // The user's data source of that name, else the system's (which the user's would hide).
  for (const UWORD scope : {static_cast<UWORD>(ODBC_USER_DSN), static_cast<UWORD>(ODBC_SYSTEM_DSN)}) {
    if (!HasSection(DataSourceSections(scope), name)) continue;
    const bool user = scope == ODBC_USER_DSN;
    if (user && MadeBySetup(name)) return false;
    const std::string driver = DataSourceValue(name, "Driver", scope);
    if (what) {
      if (!driver.empty() && PathsEqualNoCase(driver, kOdbcDriverName))
        *what = std::string(user ? "a data source" : "a system data source") + " that the set-up did not make";
      else
        *what = "a data source of another driver (" + (driver.empty() ? std::string("no driver") : driver) + ")";
    }
    return true;
  }
  return false;
}

void InstallerErrorText(int code, const std::string& detail) {
  if (code == 0) return;
  std::string text = PalmInstallerMessage(code);
  if (!detail.empty()) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += detail;
    if (text.back() != '\n') text += '\n';
  }
  ShowSyncMessage(kOdbcInstallerCaption, text);
}

OdbcSetupCommand ReadOdbcSetupArguments(const std::vector<std::string>& arguments) {
  OdbcSetupCommand command;
  size_t first = 0;
  if (!arguments.empty() && arguments[0] == "-u") {
    command.action = OdbcSetupCommand::kRemove;
    first = 1;
  }
  if (first < arguments.size()) {
    const std::string& word = arguments[first];
    if (word == "--help" || word == "-h" || word == "-?" || word == "/?") {
      command.action = OdbcSetupCommand::kUsage;
      return command;
    }
    if (word.size() > 1 && word[0] == '-') {
      command.action = OdbcSetupCommand::kUnknownOption;
      command.unknownOption = word;
      return command;
    }
  }
  for (size_t i = first; i < arguments.size(); ++i) {
    if (i > first) command.commandLine += ' ';
    command.commandLine += arguments[i];
  }
  return command;
}

std::string FolderArgument(const std::string& commandLine) {
  if (commandLine.empty() || commandLine[0] != '"') return commandLine;
  const size_t last = commandLine.find_last_of('"');
  return last == 0 ? commandLine.substr(1) : commandLine.substr(1, last - 1);
}

std::string UserDataSourceName(const std::string& userName, const std::string& platform) {
  std::string sanitised;
  for (size_t i = 0; i < userName.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(userName[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      sanitised += static_cast<char>(c);
    } else {
      sanitised += ' ';
      // A character of several bytes is one character: one blank.
      if (c >= 0xC0)
        while (i + 1 < userName.size() && (static_cast<unsigned char>(userName[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  std::string name = "CVL " + platform + " user: " + sanitised;
  if (name.size() > kMaxDataSourceName) name.resize(kMaxDataSourceName + 1);
  // The installer trims section names: a name ending in blanks would be written under one name and
  // looked up under another.
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::vector<std::string> DistinctDataSourceNames(const std::vector<UserDataSource>& users,
                                                 std::vector<std::string>* notes, const OtherDataSourceCheck& other) {
  std::vector<std::string> names;
  std::string otherWhat;
  auto takenByUser = [&names](const std::string& name) {
    for (const std::string& before : names)
      if (PathsEqualNoCase(before, name)) return true;
    return false;
  };
  auto taken = [&](const std::string& name) { return takenByUser(name) || (other && other(name, &otherWhat)); };
  for (size_t i = 0; i < users.size(); ++i) {
    const std::string plain = UserDataSourceName(users[i].userName, users[i].platform);
    std::string name = plain;
    std::string plainWhat;
    const bool plainIsOther = !takenByUser(plain) && other && other(plain, &plainWhat);
    for (int number = 2; taken(name); ++number) {
      const std::string suffix = " " + std::to_string(number);
      std::string base = plain.substr(0, std::min(plain.size(), kMaxDataSourceName + 1 - suffix.size()));
      while (!base.empty() && base.back() == ' ') base.pop_back();
      name = base + suffix;
    }
    if (name != plain && notes) {
      size_t first = 0;
      while (first < i && !PathsEqualNoCase(names[first], plain)) ++first;
      const std::string owner = first < i ? users[first].userName : std::string();
      const std::string why = plainIsOther ? plainWhat + ", left as it is"
                              : owner.empty() ? "taken"
                                              : "that of user \"" + owner + "\"";
      notes->push_back("The data source of " + users[i].platform + " user \"" + users[i].userName + "\" is \"" + name +
                       "\": \"" + plain + "\" is " + why + ".");
    }
    names.push_back(name);
  }
  return names;
}

std::string UserDataSourceAttributes(const std::string& dataSourceName, const std::string& userName,
                                     const std::string& folder, const std::string& platform) {
  std::string description = "General data source for Corvalin " + platform + " user: " + userName;
  for (char& c : description) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
    else if (c == '}') c = ')';
  }
  std::string name, describedAs, path;
  if (!AttributeValue(dataSourceName, &name) || !AttributeValue(description, &describedAs) ||
      !AttributeValue(folder, &path)) {
    return std::string();
  }
  return "DSN=" + name + "; Description=" + describedAs + "; DefaultPath=" + path;
}

int CreatePalmDataSource(const std::string& name, const std::string& userName, const std::string& folder,
                         const std::string& platform, std::string* detail, std::vector<std::string>* written) {
  std::string attributes = UserDataSourceAttributes(name, userName, folder, platform);
  if (attributes.empty()) {
    if (detail) *detail = "The folder \"" + folder + "\" of " + name + " cannot be written into a data source.";
    return kSetupDataSourceFailed;
  }
  // A data source the set-up did not make is the user's own (or the system's): never written over.
  std::string what;
  if (DataSourceNotMadeBySetup(name, &what)) {
    if (detail) *detail = "\"" + name + "\" is " + what + "; it was left as it is.";
    return kSetupDataSourceFailed;
  }
  attributes += '\0';  // the installer's list ends with an empty text
  // One the set-up made before is configured again, keeping what the user added to it.
  const bool existed = HasSection(DataSourceSections(), name);
  const WORD request = existed ? ODBC_CONFIG_DSN : ODBC_ADD_DSN;
  const std::vector<std::string> before = DataSourceSections();
  if (SQLConfigDataSource(nullptr, request, kOdbcDriverName, attributes.c_str())) {
    // The sections this call added, under whatever names the installer gave them.
    std::vector<std::string> added;
    for (const std::string& section : DataSourceSections())
      if (!HasSection(before, section)) added.push_back(section);
    // Written is not enough: a client must find it under its name, on its folder.
    if (DataSourceIsOurs(name) && DataSourceValue(name, "DefaultPath") == folder && MarkMadeBySetup(name)) {
      if (written) {
        written->insert(written->end(), added.begin(), added.end());
        if (existed && !HasSection(added, name)) written->push_back(name);
      }
      return 0;
    }
    // A new data source that clients would not find is taken away again; one of ours that was there
    // stays (and is the set-up's to remove).
    std::string removal;
    for (const std::string& section : added) {
      std::string remove = "DSN=" + section;
      remove += '\0';
      if (!SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, kOdbcDriverName, remove.c_str())) {
        removal += " \"" + section + "\" could not be taken away again: " + WriteFailure(DataSourceFile());
        if (written) written->push_back(section);
      }
    }
    if (existed && written) written->push_back(name);
    if (detail)
      *detail = "The data source \"" + name + "\" was written but cannot be read back as written: clients would not "
                "find it." + (removal.empty() ? std::string(added.empty() ? "" : " It was taken away again.") : removal);
    return kSetupDataSourceFailed;
  }
  if (detail) {
    *detail = WriteFailure(DataSourceFile());
    if (detail->empty()) *detail = "The data source \"" + name + "\" was not written.";
  }
  return kSetupDataSourceFailed;
}

int ReadPalmUsers(const std::string& folder, std::vector<UserDataSource>* users) {
  PalmDesktopLibraries& libraries = CurrentPalmDesktopLibraries();
  std::string hotSync;
  int code = LoadCondMgr(folder);
  if (code == 0) code = GetHotSyncFolder(hotSync);
  if (code == 0) code = LoadUserData(folder);
  if (code == 0 && !libraries.ResolveUserFunctions()) code = kUserDataNotLoaded;
  if (code != 0) {
    libraries.Unload();
    return code;
  }
  const char* last = HandheldRegistry().KeyExists(kConduitOptionsKey) ? "Corvalin4" : "Backup";
  for (int index = 0; index < kUserLimit; ++index) {
    uint32_t id = 0;
    if (libraries.UmGetUserID(index, &id) != 0) break;
    char directory[kUserTextBuffer] = {};
    char name[kUserTextBuffer] = {};
    int size = kUserTextBuffer;
    const int directoryLength = libraries.UmGetUserDirectory(id, directory, &size);
    size = kUserTextBuffer;
    const int nameLength = libraries.UmGetUserName(id, name, &size);
    directory[kUserTextBuffer - 1] = name[kUserTextBuffer - 1] = '\0';
    const std::string userFolder(directory, strnlen(directory, std::max(directoryLength, 0)));
    // A user without a name, or whose folder is no plain folder name of the HotSync folder, would get a
    // data source on the wrong folder.
    if (nameLength <= 0 || directoryLength <= 0 || !IsPlainFileName(userFolder) || userFolder == ".") {
      code = kSetupUserNotRead;
      break;
    }
    users->push_back({std::string(name, strnlen(name, nameLength)), hotSync + "/" + userFolder + "/" + last, "Palm"});
  }
  libraries.Unload();
  return code;
}

std::vector<UserDataSource> ReadPocketPCUsers() {
  std::vector<UserDataSource> users;
  RegistryStore store = HandheldRegistry();
  if (store.KeyExists(kActiveSyncOptionsKey)) {
    std::string folder;
    if (!store.ReadString(kActiveSyncOptionsKey, "DesktopDatabaseDir", folder)) return users;
    folder = WithoutTrailingSeparators(Cp1252ToUtf8(folder));
    for (const std::string& name : SubFolders(folder)) {
      if (PathsEqualNoCase(name, "CondInst")) continue;  // the Palm libraries, not a user
      users.push_back({name, (folder == "/" ? "" : folder) + "/" + name, "PPC"});
    }
    return users;
  }
  for (const std::string& partner : store.SubKeyNames(kPartnersKey)) {
    const std::string key = std::string(kPartnersKey) + "\\" + partner;
    std::string name, briefcase;
    if (!store.ReadString(key, "DisplayName", name) ||
        !store.ReadString(key + "\\Services\\Synchronization", "Briefcase Path", briefcase)) {
      break;
    }
    if (!briefcase.empty() && (briefcase.back() == '\\' || briefcase.back() == '/')) briefcase.pop_back();
    users.push_back({Cp1252ToUtf8(name), Cp1252ToUtf8(briefcase), "PPC"});
  }
  return users;
}

namespace {

// What a run made and did not make, for its summary and for -u.
struct MadeDataSources {
  std::vector<std::pair<std::string, std::string>> written;  // section written, the user's folder
  std::vector<std::string> made;                             // "name" (folder)
  std::vector<std::string> missing;                          // a user without a data source, and why
  std::vector<std::string> noFolder;                         // a data source made on a folder not there (yet)
  size_t palmUsers = 0;                                      // the Palm users read
  int palmUserList = 0;                                      // the code of their list
  bool pocketPCUsers = false;                                // whether any Pocket PC user was found
};

std::string UserText(const UserDataSource& user) {
  return (user.platform == "PPC" ? std::string("Pocket PC") : user.platform) + " user \"" + user.userName + "\"";
}

void ShowNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::printf("%s: %s\n", kOdbcInstallerCaption, note.c_str());
  std::fflush(stdout);
}

// Makes the data sources of `users` (of one platform) under distinct names that no data source the
// set-up did not make has; each name that is not the plain one is printed. Palm users: the first failure
// ends their walk and is returned with its message in `detail`; Pocket PC users: each failure is shown
// and the walk goes on (-1208). What was made and written goes to `made`.
int MakeDataSources(const std::vector<UserDataSource>& users, std::string* detail, MadeDataSources* made) {
  std::vector<std::string> notes;
  const std::vector<std::string> names = DistinctDataSourceNames(users, &notes, DataSourceNotMadeBySetup);
  ShowNotes(notes);
  int result = 0;
  bool palmStopped = false;
  for (size_t i = 0; i < users.size(); ++i) {
    const UserDataSource& user = users[i];
    const bool palm = user.platform == "Palm";
    if (palm && palmStopped) {
      made->missing.push_back(UserText(user) + ": not tried after the failure of an earlier Palm user.");
      continue;
    }
    std::string why;
    std::vector<std::string> sections;
    const int code = CreatePalmDataSource(names[i], user.userName, user.folder, user.platform, &why, &sections);
    for (const std::string& section : sections) made->written.emplace_back(section, user.folder);
    if (code != 0) {
      made->missing.push_back(UserText(user) + " (" + user.folder + "): " + why);
      if (palm) {
        if (detail) *detail = why;
        palmStopped = true;
      } else {
        InstallerErrorText(kSetupDataSourceFailed, why);
      }
      result = kSetupDataSourceFailed;
      continue;
    }
    made->made.push_back("\"" + names[i] + "\" (" + user.folder + ")");
    if (!IsFolder(user.folder)) made->noFolder.push_back(UserText(user) + ": " + user.folder);
  }
  return result;
}

// The Palm HotSync users' data sources (ReadPalmUsers in `folder`, the Palm libraries' folder): 0, the
// first failing data source's -1208 with its reason in `detail` (the users after it get none), else the
// user list's code (the users read before its failure have theirs).
int CreatePalmUserDataSources(const std::string& folder, MadeDataSources* made, std::string* detail) {
  std::vector<UserDataSource> users;
  made->palmUserList = ReadPalmUsers(folder, &users);
  made->palmUsers = users.size();
  const int making = MakeDataSources(users, detail, made);
  return making != 0 ? making : made->palmUserList;
}

// The Pocket PC users' data sources (ReadPocketPCUsers): each failure is shown with its user and the
// others are made all the same; 0 when every user has one, else -1208.
int CreatePocketPCDataSources(MadeDataSources* made) {
  const std::vector<UserDataSource> users = ReadPocketPCUsers();
  made->pocketPCUsers = !users.empty();
  return MakeDataSources(users, nullptr, made);
}

// Why no Palm user has a data source, for a code of the Palm user list.
std::string PalmUsersMissing(int code, const std::string& folder) {
  switch (code) {
    case kCondMgrNotLoaded:
      return "the folder of the Palm libraries \"" + folder + "\" given on the command line does not exist.";
    case kUserDataNotLoaded:
      return "the Palm Desktop folder named in the registry store holds no readable users.dat.";
    case -1011:
      return "the Palm Desktop is not installed for this user: the registry store names no Palm Desktop folder "
             "(\"Path\" under \"Software\\Palm Computing\\Pilot Desktop\\Core\").";
    case kSetupUserNotRead:
      return "a Palm user's name or folder could not be read; the users after it were not read.";
    default: {
      std::string text = PalmInstallerMessage(code);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return "the Palm user list could not be read (" + text + ").";
    }
  }
}

}  // namespace

std::string FindDriverLibrary(const std::string& programFolder) {
  const std::string prefix = FolderOfPath(WithoutTrailingSeparators(programFolder));
  std::vector<std::string> candidates;
  std::vector<FolderEntry> entries;
  // <prefix>/lib*/odbc, then the multiarch <prefix>/lib/*/odbc.
  std::vector<std::string> libs;
  if (EngineFiles().ListFolder(prefix.empty() ? "/" : prefix, &entries) == 0)
    for (const FolderEntry& entry : entries)
      if (entry.name.rfind("lib", 0) == 0) libs.push_back(entry.name);
  std::sort(libs.begin(), libs.end());
  for (const std::string& lib : libs) candidates.push_back(prefix + "/" + lib + "/odbc/" + kOdbcDriverLibrary);
  std::vector<std::string> arches;
  if (EngineFiles().ListFolder(prefix + "/lib", &entries) == 0)
    for (const FolderEntry& entry : entries)
      if (entry.name != "." && entry.name != "..") arches.push_back(entry.name);
  std::sort(arches.begin(), arches.end());
  for (const std::string& arch : arches)
    candidates.push_back(prefix + "/lib/" + arch + "/odbc/" + kOdbcDriverLibrary);
  for (const std::string& candidate : candidates) {
    FileInfo facts;
    if (EngineFiles().Stat(candidate, &facts) == 0 && facts.regular) return RealPath(candidate);
  }
  return std::string();
}

int RegisterOdbcDriver(const std::string& library, std::string* detail) {
  // Registered already with this library: left as it is (each registration raises the installer's
  // usage count, which one removal would then not undo).
  char driver[PATH_MAX] = {};
  char setup[PATH_MAX] = {};
  if (SQLGetPrivateProfileString(kOdbcDriverName, "Driver", "", driver, sizeof driver, "ODBCINST.INI") > 0 &&
      SQLGetPrivateProfileString(kOdbcDriverName, "Setup", "", setup, sizeof setup, "ODBCINST.INI") > 0 &&
      RealPath(driver) == library && RealPath(setup) == library) {
    return 0;
  }
  const int code = CallRegistration(library, "DllRegisterServer", detail);
  if (code == 0) UserRegistry().WriteString(kOdbcDriverKey, kRegisteredLibraryValue, library);
  return code;
}

int UnregisterOdbcDriver(const std::string& library, std::string* detail) {
  std::string registered;
  if (!UserRegistry().ReadString(kOdbcDriverKey, kRegisteredLibraryValue, registered) || registered.empty()) return 0;
  // The library registered, else (moved since) the one of this installation.
  FileInfo facts;
  const bool present = EngineFiles().Stat(registered, &facts) == 0 && facts.regular;
  const std::string path = present ? registered : library;
  if (path.empty()) {
    if (detail) *detail = std::string(kOdbcDriverLibrary) + " was not found.";
    return kSetupDriverNotRegistered;
  }
  return CallRegistration(path, "DllUnregisterServer", detail);
}

bool MarkDriverInstalled(std::string* detail) {
  RegistryStore& store = UserRegistry();
  if (store.CreateKey(kOdbcDriverKey) && store.WriteString(kOdbcDriverKey, "", "installed") &&
      store.WriteString(kOdbcDriverKey, "installed", "yes")) {
    return true;
  }
  if (detail) *detail = store.LastError();
  return false;
}

void WriteProgramLocations(const std::string& programFolder) {
  RegistryStore& store = UserRegistry();
  const std::string folder = WithoutTrailingSeparators(programFolder);
  std::string value;
  // CVForms by its full path.
  const std::string forms = folder + "/CVForms";
  if (IsExecutable(forms) && !(store.ReadString(kProductKey, "FormsCurrentPath", value) && IsExecutable(value)))
    store.WriteString(kProductKey, "FormsCurrentPath", forms);
  // cvlcondcfg and cvxodbc by their folders.
  struct Location {
    std::string key;
    const char* name;
    const char* program;
  };
  const Location locations[] = {
      {kProductKey, "PalmCondPath", "cvlcondcfg"},
      {std::string(kProductKey) + "\\DataExchange", "InstallDir", "cvxodbc"},
  };
  for (const Location& location : locations) {
    if (!IsExecutable(folder + "/" + location.program)) continue;
    if (store.ReadString(location.key, location.name, value) &&
        IsExecutable(WithoutTrailingSeparators(value) + "/" + location.program)) {
      continue;
    }
    store.WriteString(location.key, location.name, folder);
  }
  InstallFolder(store);
}

int RunOdbcSetup(const std::string& commandLine, const std::string& programFolder) {
  const std::string folder = FolderArgument(commandLine);
  if (folder.empty()) {
    InstallerErrorText(kSetupNoFolder);
    return 1;
  }
  bool ok = true;
  const InstallerFilesLayout layout;
  std::string detail;
  if (!MarkDriverInstalled(&detail)) {
    ShowSyncMessage(kOdbcInstallerCaption, "Error: the key " + std::string(kOdbcDriverKey) +
                                               " could not be written\n" + detail + "\n");
    ok = false;
  }
  WriteProgramLocations(programFolder);

  const std::string library = FindDriverLibrary(programFolder);
  int code = kSetupDriverNotRegistered;
  detail = std::string(kOdbcDriverLibrary) + " was not found in the odbc folder of the library folders of " +
           FolderOfPath(WithoutTrailingSeparators(programFolder)) + ".";
  if (!library.empty()) code = RegisterOdbcDriver(library, &detail);
  const bool registered = code == 0;
  if (code != 0) {
    InstallerErrorText(code, detail);
    ok = false;
  }

  // Palm users first, then Pocket PC users. A Palm failure is shown once: the data source's own, else
  // the user list's.
  MadeDataSources made;
  detail.clear();
  code = CreatePalmUserDataSources(folder, &made, &detail);
  if (code != 0) {
    InstallerErrorText(code, detail);
    ok = false;
  }
  if (CreatePocketPCDataSources(&made) != 0) ok = false;
  // What was written is recorded for -u (with what earlier runs recorded), under the names the sections
  // have in the file.
  RegistryStore& store = UserRegistry();
  for (const auto& [section, userFolder] : made.written) {
    if (!store.CreateKey(WrittenDataSourcesKey()) || !store.WriteString(WrittenDataSourcesKey(), section, userFolder) ||
        !store.WriteBinary(WrittenContentsKey(), section, SectionContents(section))) {
      ShowSyncMessage(kOdbcInstallerCaption, "Error: the data sources made cannot be recorded for their removal "
                                             "(cvlodbcinst -u)\n" + store.LastError() + "\n");
      ok = false;
      break;
    }
  }
  // What the run came to, when not everything was done or a user's folder is not there: the driver,
  // the data sources made, and the users without one and why.
  if (!ok || !made.noFolder.empty()) {
    std::string summary = registered ? "The driver \"" + std::string(kOdbcDriverName) + "\" is registered (" + library +
                                           ")."
                                     : "The driver \"" + std::string(kOdbcDriverName) + "\" is not registered.";
    summary += made.made.empty() ? "\nNo data source was made." : "\nData sources made:";
    for (const std::string& line : made.made) summary += "\n  " + line;
    if (made.palmUserList != 0)
      summary += "\n" + (made.palmUsers == 0 ? std::string("No Palm user has a data source")
                                             : "The Palm users after the " + std::to_string(made.palmUsers) +
                                                   " read have no data source") +
                 ": " + PalmUsersMissing(made.palmUserList, folder);
    if (!made.missing.empty()) summary += "\nUsers without a data source:";
    for (const std::string& line : made.missing) summary += "\n  " + line;
    if (!made.pocketPCUsers)
      summary += "\nNo Pocket PC user was found (no desktop folder of CVLSync with user folders, and no ActiveSync "
                 "partner).";
    if (!made.noFolder.empty())
      summary += "\nThese users' folders do not exist (yet): their data sources show no table until the folder is "
                 "made (by the user's first synchronisation):";
    for (const std::string& line : made.noFolder) summary += "\n  " + line;
    ShowSyncMessage(kOdbcInstallerCaption, summary);
  }
  if (!KeepInstallerFilesLayout(layout)) ok = false;
  return ok ? 0 : 1;
}

int RunOdbcRemoval(const std::string& commandLine, const std::string& programFolder) {
  const std::string folder = FolderArgument(commandLine);
  if (folder.empty()) {
    InstallerErrorText(kSetupNoFolder);
    return 1;
  }
  bool ok = true;
  const InstallerFilesLayout layout;
  // The data sources the set-up made and nobody changed since (a section the user copied under another
  // name, or changed, stays).
  RegistryStore& store = UserRegistry();
  std::vector<std::string> names = DataSourceSections();
  for (const std::string& name : store.ValueNames(WrittenDataSourcesKey()))
    if (!HasSection(names, name)) names.push_back(name);
  std::vector<std::string> removed;
  for (const std::string& name : names) {
    if (!MadeBySetup(name)) continue;
    std::string attributes = "DSN=" + name;
    attributes += '\0';
    if (!SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, kOdbcDriverName, attributes.c_str())) {
      ShowSyncMessage(kOdbcInstallerCaption,
                      "Error: Could not remove the Corvalin ODBC data source " + name + "\n" +
                          WriteFailure(DataSourceFile()) + "\n");
      ok = false;
    } else {
      removed.push_back(name);
    }
  }
  // The driver goes only when no data source uses it any more (the user's or the system's, whether the
  // set-up made it or could not remove it): else they would stop connecting.
  std::vector<std::string> users;
  for (const UWORD scope : {static_cast<UWORD>(ODBC_USER_DSN), static_cast<UWORD>(ODBC_SYSTEM_DSN)})
    for (const std::string& name : DataSourceSections(scope)) {
      const std::string driver = DataSourceValue(name, "Driver", scope);
      if (!driver.empty() && PathsEqualNoCase(driver, kOdbcDriverName))
        users.push_back(std::string(scope == ODBC_USER_DSN ? "" : "system data source ") + name);
    }
  bool unregistered = false;
  std::string detail;
  if (!users.empty()) {
    std::string list;
    for (const std::string& name : users) list += "\n  " + name;
    ShowSyncMessage(kOdbcInstallerCaption, std::string(ok ? "" : "Error: ") + "The driver \"" + kOdbcDriverName +
                                               "\" stays registered: these data sources still use it:" + list +
                                               "\nOnce they are gone, cvlodbcinst -u takes the driver away too.\n");
  } else if (UnregisterOdbcDriver(FindDriverLibrary(programFolder), &detail) != 0) {
    ShowSyncMessage(kOdbcInstallerCaption, "Error: could not unregister ODBC Driver\n" + detail + "\n");
    ok = false;
  } else {
    unregistered = true;
  }
  // The record of what the set-up made goes with what was removed: a later -u does the rest.
  if (ok && unregistered) {
    if (store.KeyExists(kOdbcDriverKey) && !store.DeleteKey(kOdbcDriverKey)) {
      ShowSyncMessage(kOdbcInstallerCaption, "Error: the key " + std::string(kOdbcDriverKey) +
                                                 " could not be deleted\n" + store.LastError() + "\n");
      ok = false;
    }
  } else {
    for (const std::string& name : removed) {
      store.DeleteValue(WrittenDataSourcesKey(), name);
      store.DeleteValue(WrittenContentsKey(), name);
    }
    if (unregistered) store.DeleteValue(kOdbcDriverKey, kRegisteredLibraryValue);
  }
  if (!KeepInstallerFilesLayout(layout)) ok = false;
  return ok ? 0 : 1;
}

}  // namespace corvalin
