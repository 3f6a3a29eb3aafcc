// The device's locale conventions and the override file of the device root.
#include "device_locale.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <sstream>

#include "file_checks.h"
#include "text_file.h"
#include "user_locale.h"

namespace corvalin::handheld {

namespace {

// Strips spaces and tabs from both ends, and a carriage return from the end only. A line "
// DecimalSeparator = , \r" from a Windows-edited file therefore gives the name "DecimalSeparator"
// and the value ",".
std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// strcasecmp compares without letter case, so "decimalseparator" or "SHORTDATE" in the file still
// names the value.
bool EqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Copies the value, with its terminating NUL, only when it fits the array (size < N). An empty
// value or one that is too long leaves the member as it was, whole, rather than cut.
template <size_t N>
void SetText(char (&member)[N], const std::string& value) {
  if (value.empty() || value.size() >= N) return;
  std::memcpy(member, value.c_str(), value.size() + 1);
}

// Only a one-character value changes a separator: "::" or an empty value keeps the old one.
void SetChar(char& member, const std::string& value) {
  if (value.size() == 1) member = value[0];
}

}  // namespace

// The text is split at the first "=" only, so a value may itself hold "=". A later line for the
// same name overrides an earlier one.
void ApplyLocaleOverrides(const std::string& text, LocaleFormats& formats) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = Trimmed(line.substr(0, eq));
    const std::string value = Trimmed(line.substr(eq + 1));
    if (EqualNoCase(name, "DateSeparator")) SetChar(formats.dateSeparator, value);
    else if (EqualNoCase(name, "ShortDate")) SetText(formats.shortDate, value);
    else if (EqualNoCase(name, "TimeSeparator")) SetChar(formats.timeSeparator, value);
    else if (EqualNoCase(name, "TimeFormat")) SetText(formats.timeFormat, value);
    else if (EqualNoCase(name, "AMDesignator")) SetText(formats.amDesignator, value);
    else if (EqualNoCase(name, "PMDesignator")) SetText(formats.pmDesignator, value);
    else if (EqualNoCase(name, "DecimalSeparator")) SetChar(formats.decimalSeparator, value);
  }
}

// The problem text is cleared first, so text left in it by the caller never survives a read that
// works or a file that is absent.
LocaleFormats DeviceLocaleFormats(const std::string& deviceRoot, std::string* problem) {
  if (problem) problem->clear();
  LocaleFormats formats = LocaleFormatsFromEnvironment();
  const std::string path = (std::filesystem::path(deviceRoot) / "locale.ini").string();
  const TextFile file = ReadTextFileBounded(path, kLargestLocaleFile);
  // A missing file is the ordinary case and says nothing. Any other state that is not Read gets
  // the sentence, and the environment's formats are returned unchanged.
  if (file.state == TextFileState::Read) {
    ApplyLocaleOverrides(file.text, formats);
  } else if (file.state != TextFileState::Missing && problem) {
    *problem = FileRefusalText("The device's locale file", path, file.cause) +
               " The system's conventions are used.";
  }
  return formats;
}

}  // namespace corvalin::handheld
