/*
 * Parses a line-based description, writes registry values through one RegistryStore, and makes
 * folders on disk; the user file's records are built in memory as palm-user lines arrive and are
 * written at the end. Each line has everything from "#" on removed, loses trailing spaces and
 * carriage returns, and is split at "|". The first field, together with the field count, picks the
 * statement. A palm-desktop line must come before any palm-user line, because the records need its
 * folder. The first malformed or unknown line stops the run with its number and reason, and
 * whatever earlier lines wrote is kept.
 */
#include "handheld_setup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "file_utils.h"
#include "registry_store.h"

namespace corvalin {

namespace {

// getline drops a final empty field, so a trailing "|" adds it back:
// "partner|P2|SmartPhone|Phone|" gives five fields, the last one empty. Empty lines are skipped
// before this is called.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '|')) fields.push_back(field);
  if (!line.empty() && line.back() == '|') fields.push_back(std::string());
  return fields;
}

// Empty and absolute folders are kept as given; any other folder is placed below root, so "bb"
// with root /tmp/x becomes /tmp/x/bb.
std::string Under(const std::string& root, const std::string& folder) {
  if (folder.empty() || folder[0] == '/') return folder;
  return root + "/" + folder;
}

// True only for a non-empty text that strtol reads to its end: "12" passes, while "12a" and ""
// fail.
bool Number(const std::string& text, long* value) {
  char* end = nullptr;
  *value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0';
}

}  // namespace

int WriteHandheldSetUp(const std::string& registryFile, const std::string& root, const std::string& description,
                       std::string* error) {
  RegistryStore store(registryFile);
  std::string palmFolder, palmKey = "Software\\U.S. Robotics";
  std::vector<uint8_t> users;
  int userCount = 0;
  std::istringstream lines(description);
  std::string line;
  int number = 0;
  // error is optional. number is the 1-based count of the line being handled when the failure
  // happens.
  auto fail = [&](const std::string& reason) {
    if (error) *error = "line " + std::to_string(number) + ": " + reason;
    return 0;
  };
  std::error_code ignored;
  while (std::getline(lines, line)) {
    ++number;
    // Everything from the first "#" on is a comment, including a "#" inside a field.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> f = Fields(line);
    const std::string& what = f[0];
    long n = 0;
    // Each statement is recognised only with its exact field count, and palm-user and custom also
    // need numeric fields. A line that misses any condition falls through to "not understood".
    if (what == "palm-desktop" && (f.size() == 2 || f.size() == 3)) {
      palmFolder = Under(root, f[1]);
      // The optional company replaces the default company key for this line and for every later
      // hotsync-manager line, so the order of lines matters.
      if (f.size() == 3) palmKey = "Software\\" + f[2];
      std::filesystem::create_directories(palmFolder, ignored);
      if (!store.WriteString(palmKey + "\\Pilot Desktop\\Core", "Path", palmFolder)) return fail("registry");
    } else if (what == "palm-user" && f.size() == 4 && Number(f[1], &n)) {
      if (palmFolder.empty()) return fail("palm-user before palm-desktop");
      // Name and folder each carry a single length byte, so texts over 255 bytes are refused; the
      // single count byte likewise limits the file to 255 users.
      if (f[2].size() > 255 || f[3].size() > 255 || userCount == 255) return fail("too long or too many");
      // Between two records: filler that ends in the pair 0x01 0x80.
      if (userCount > 0) users.insert(users.end(), {0x00, 0x01, 0x01, 0x33, 0x01, 0x80});
      // Each record holds the id in little-endian order (only the low 16 bits of n), two zero
      // bytes, the name and then the folder each after its length byte, and a closing zero byte.
      // Example: id 4660 is written as 0x34 0x12.
      users.insert(users.end(), {uint8_t(n & 0xFF), uint8_t((n >> 8) & 0xFF), 0x00, 0x00, uint8_t(f[2].size())});
      users.insert(users.end(), f[2].begin(), f[2].end());
      users.push_back(uint8_t(f[3].size()));
      users.insert(users.end(), f[3].begin(), f[3].end());
      users.push_back(0x00);
      ++userCount;
      // Backup and Corvalin sub-folders are made only when IsPlainFileName accepts the folder; the
      // record itself is written either way.
      if (IsPlainFileName(f[3])) {
        std::filesystem::create_directories(palmFolder + "/" + f[3] + "/Backup", ignored);
        std::filesystem::create_directories(palmFolder + "/" + f[3] + "/Corvalin", ignored);
      }
    } else if (what == "palm-conduit" && f.size() == 1) {
      store.CreateKey("Software\\Brevik Software\\Corvalin4\\Conduit");
    } else if (what == "hotsync-manager" && f.size() == 1) {
      store.CreateKey(palmKey + "\\Pilot Desktop\\HotSync Manager");
    } else if (what == "pocketpc-conduit" && f.size() == 2) {
      const std::string folder = Under(root, f[1]);
      std::filesystem::create_directories(folder, ignored);
      store.WriteString("Software\\Brevik Software\\Corvalin4", "PPCCondPath", "conduit");
      store.WriteString("Software\\Brevik Software\\Corvalin4\\ActiveSync", "DesktopDatabaseDir", folder);
    } else if (what == "smartphone-conduit" && f.size() == 1) {
      store.CreateKey("Software\\Brevik Software\\Corvalin4\\ActiveSync\\WMSPConduit");
    } else if (what == "partner" && (f.size() == 5 || f.size() == 6)) {
      const std::string key = "Software\\Microsoft\\Windows CE Services\\Partners\\" + f[1];
      store.WriteString(key, "DeviceType", f[2]);
      store.WriteString(key, "DisplayName", f[3]);
      store.WriteString(key + "\\Services\\Synchronization", "Briefcase Path",
                        f[4].empty() || f[4][0] == '\\' ? f[4] : Under(root, f[4]));
      if (f.size() == 6) {
        if (!Number(f[5], &n)) return fail("DISABLED is not a number");
        store.WriteDword(key + "\\Services\\Synchronization\\Objects\\File", "Disabled", static_cast<uint32_t>(n));
      }
    } else if (what == "blackberry" && f.size() == 4) {
      const std::string key = "Software\\Brevik Software\\Corvalin4\\BlackBerry\\Users\\" + f[1];
      const std::string folder = Under(root, f[3]);
      // An empty folder stays empty in the registry, and no folder is made for it.
      if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
      store.WriteString(key, "UserName", f[2]);
      store.WriteString(key, "UserPath", folder);
    } else if (what == "custom" && f.size() == 5 && Number(f[1], &n) && n > 0) {
      const std::string key = "Software\\Brevik Software\\Corvalin4\\Users\\CustomUser" + std::to_string(n);
      const std::string folder = Under(root, f[3]);
      if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
      store.WriteString(key, "UserName", f[2]);
      store.WriteString(key, "UserPath", folder);
      store.WriteString(key, "UserType", f[4]);
    } else {
      return fail("not understood: " + line);
    }
  }
  // users.dat is written only when a palm-desktop line was seen. With no palm-user lines it holds
  // just the 13-byte header with a count of 0.
  if (!palmFolder.empty()) {
    // users.dat: the count, twelve bytes not read, then the records.
    std::vector<uint8_t> bytes(13, 0);
    bytes[0] = static_cast<uint8_t>(userCount);
    bytes.insert(bytes.end(), users.begin(), users.end());
    std::FILE* file = std::fopen((palmFolder + "/users.dat").c_str(), "wb");
    if (!file) return fail("cannot write users.dat");
    // A short write and a failing fclose both count as failure.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) return fail("cannot write users.dat");
  }
  return 1;
}

}  // namespace corvalin
