// Helpers of the device interface: error texts, name patterns and device path parts.
#include "device_connection.h"

#include "codepage.h"

namespace corvalin {

// Each listed error has its own text; Failed, and any value outside the listed cases, falls
// through to the generic text below.
const char* DeviceErrorText(DeviceError error) {
  switch (error) {
    case DeviceError::None: return "no error";
    case DeviceError::NotFound: return "not found";
    case DeviceError::AlreadyExists: return "already exists";
    case DeviceError::AccessDenied: return "access denied";
    case DeviceError::DiskFull: return "the device is full";
    case DeviceError::InvalidName: return "not a valid device name";
    case DeviceError::NotConnected: return "the device is not connected";
    case DeviceError::Busy: return "another program is writing the file";
    case DeviceError::Failed: break;
  }
  return "the device call failed";
}

namespace {

// Both characters are cast to unsigned bytes before ToLower1252, so bytes above 127 are not passed
// as negative values.
bool SameLetter(char a, char b) {
  return ToLower1252(static_cast<uint8_t>(a)) == ToLower1252(static_cast<uint8_t>(b));
}

// Iterative match with one backtracking point per "*".
bool Matches(const std::string& pattern, const std::string& name) {
  size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && SameLetter(pattern[p], name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars were skipped above, so the match holds only if the whole pattern was used.
  return p == pattern.size();
}

}  // namespace

bool DeviceNameMatches(const std::string& pattern, const std::string& name) {
  // "*.*" accepts every name, including names without a dot, which Matches would reject.
  if (pattern == "*.*") return true;
  return Matches(pattern, name);
}

// The name is the part after the last backslash; a path without a backslash is all name and has an
// empty folder.
std::string DeviceFileName(const std::string& path) {
  const size_t at = path.find_last_of('\\');
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string DeviceFolderOf(const std::string& path) {
  const size_t at = path.find_last_of('\\');
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

}  // namespace corvalin
