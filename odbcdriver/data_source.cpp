// Attribute texts and the data source registry.
#include "data_source.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// The installer's own choice of the user's file; weak, so that a libodbcinst without it falls back to
// the same rule spelled out below.
extern "C" __attribute__((weak)) BOOL _odbcinst_UserINI(char* fileName, BOOL verify);

namespace corvalin::odbc {

namespace {

constexpr const char* kProfile = "ODBC.INI";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Creates the user's data source file when missing and makes it private to its owner.
bool MakeUserFilePrivate() {
  std::string path = UserDataSourceFile();
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string UserDataSourceFile() {
  if (_odbcinst_UserINI) {
    char path[FILENAME_MAX + 1] = {};
    if (_odbcinst_UserINI(path, FALSE)) return path;
  }
  if (const char* env = std::getenv("ODBCINI")) return env;
  const passwd* pw = ::getpwuid(::getuid());
  return std::string(pw && pw->pw_dir ? pw->pw_dir : "/home") + "/.odbc.ini";
}

void DataSourceAttributes::Parse(const char* text, char separator) {
  separator_ = separator;
  values_.clear();
  if (text) ParsePairs(text, std::strlen(text));
}

void DataSourceAttributes::ParseList(const char* list, char separator) {
  separator_ = separator;
  values_.clear();
  if (!list) return;
  while (*list) {
    size_t length = std::strlen(list);
    ParsePairs(list, length);
    list += length + 1;
  }
}

void DataSourceAttributes::ParsePairs(const char* text, size_t length) {
  size_t pos = 0;
  while (pos < length) {
    const char* eq = static_cast<const char*>(std::memchr(text + pos, '=', length - pos));
    if (!eq) return;
    size_t keyEnd = static_cast<size_t>(eq - text);
    std::string key(text + pos, keyEnd - pos);
    size_t start = keyEnd + 1;
    std::string value;
    if (start < length && text[start] == '{') {
      // A braced value runs to its closing brace, "}}" standing for a brace of the value; it may hold
      // the separator. What follows the closing brace up to the separator is no part of it.
      size_t end = start + 1;
      while (end < length) {
        if (text[end] == '}') {
          if (end + 1 >= length || text[end + 1] != '}') break;
          ++end;
        }
        value += text[end++];
      }
      pos = end;
      while (pos < length && text[pos] != separator_) ++pos;
    } else {
      // Unbraced, the value is every character up to the separator, braces included.
      size_t end = start;
      while (end < length && text[end] != separator_) ++end;
      value.assign(text + start, end - start);
      pos = end;
    }
    Add(key, value);
    if (pos < length && text[pos] == separator_) ++pos;
    while (pos < length && IsBlank(text[pos])) ++pos;
  }
}

void DataSourceAttributes::ReadFromIni() {
  std::string section = Value("DSN");
  if (section.empty()) return;
  for (const char* key : kReadKeys) {
    char buffer[1024] = {};
    int length = SQLGetPrivateProfileString(section.c_str(), key, "", buffer, sizeof buffer, kProfile);
    if (length > 0) Add(key, buffer);
  }
  for (const char* key : kOptionalKeys) {
    char buffer[256] = {};
    if (SQLGetPrivateProfileString(section.c_str(), key, "", buffer, sizeof buffer, kProfile) > 0) Add(key, buffer);
  }
}

bool DataSourceAttributes::WriteToIni() const {
  std::string section = Value("DSN");
  UWORD mode = ODBC_BOTH_DSN;
  SQLGetConfigMode(&mode);
  bool ok = true;
  bool passwordAllowed = false;
  if (mode != ODBC_SYSTEM_DSN) {
    // The user's file: private before the password goes in.
    passwordAllowed = MakeUserFilePrivate();
    if (!passwordAllowed && !Value("Password").empty()) ok = false;
  }
  for (const char* key : kStoredKeys) {
    std::string value = Value(key);
    if (std::strcmp(key, "Password") == 0 && !passwordAllowed) value.clear();
    if (!SQLWritePrivateProfileString(section.c_str(), key, value.c_str(), kProfile)) ok = false;
  }
  for (const char* key : kOptionalKeys)
    if (Has(key) && !SQLWritePrivateProfileString(section.c_str(), key, Value(key).c_str(), kProfile)) ok = false;
  if (passwordAllowed && !MakeUserFilePrivate()) ok = false;
  return ok;
}

void DataSourceAttributes::SplitDefaultFile() {
  std::string file = Value("DefaultFile");
  size_t cut = file.find_last_of("\\/:");
  if (cut == std::string::npos) return;
  // A file right under the root keeps the root as its folder.
  Set("DefaultPath", cut == 0 && file[0] == '/' ? std::string("/") : file.substr(0, cut));
}

std::string DataSourceAttributes::Value(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

}  // namespace corvalin::odbc
