// Handheld set-ups for tests: a scratch folder with its own registry store, a Palm Desktop folder with
// a "users.dat" written byte by byte, partnership, BlackBerry and custom user keys, and small databases
// with a name, a category and a number of records.
#pragma once

#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "database_handle.h"
#include "engine_context.h"
#include "file_utils.h"
#include "handheld_users.h"
#include "named_database.h"
#include "record_image.h"
#include "registry_store.h"

namespace corvalin {

struct PalmUserRecord {
  uint16_t id;
  std::string name;    // Windows-1252 bytes
  std::string folder;  // the user's folder below the Palm Desktop folder
};

// The bytes of a Palm Desktop user file: the count, 12 bytes of padding, then per user id (little-endian),
// two unused bytes, name and folder with their length bytes, one unused byte, and between two records
// some filler ending in the pair 0x01 0x80.
inline std::vector<uint8_t> PalmUsersFileBytes(const std::vector<PalmUserRecord>& users, int countByte = -1) {
  std::vector<uint8_t> bytes(13, 0);
  bytes[0] = static_cast<uint8_t>(countByte >= 0 ? countByte : static_cast<int>(users.size()));
  bytes[5] = 0x01;  // a 0x01 before the first record is not a separator
  for (size_t n = 0; n < users.size(); ++n) {
    const PalmUserRecord& u = users[n];
    bytes.push_back(static_cast<uint8_t>(u.id & 0xFF));
    bytes.push_back(static_cast<uint8_t>(u.id >> 8));
    bytes.push_back(0x7A);
    bytes.push_back(0x01);
    bytes.push_back(static_cast<uint8_t>(u.name.size()));
    bytes.insert(bytes.end(), u.name.begin(), u.name.end());
    bytes.push_back(static_cast<uint8_t>(u.folder.size()));
    bytes.insert(bytes.end(), u.folder.begin(), u.folder.end());
    bytes.push_back(0x01);  // the byte after the folder is never read as a separator
    if (n + 1 < users.size()) {
      for (uint8_t filler : {0x00, 0x01, 0x01, 0x33, 0x01, 0x80}) bytes.push_back(filler);
    }
  }
  return bytes;
}

class HandheldFixture {
 public:
  // With an empty registry file the fixture makes its own store in the scratch folder and makes it the
  // process-wide one.
  explicit HandheldFixture(const std::string& registryFile = std::string()) {
    root = dir.path().toStdString();
    registry = registryFile.empty() ? root + "/registry" : registryFile;
    ownRegistry = registryFile.empty();
    if (ownRegistry) SetRegistryPath(registry);
    documents = Folder("Documents");
    HandheldSetup setup;
    setup.registryPath = registry;
    setup.documentsFolder = documents;
    SetHandheldSetup(setup);
    ResetSharedUserData();
  }
  ~HandheldFixture() {
    SetHandheldSetup(HandheldSetup());
    ResetSharedUserData();
    if (ownRegistry) SetRegistryPath(std::string());
  }
  HandheldFixture(const HandheldFixture&) = delete;
  HandheldFixture& operator=(const HandheldFixture&) = delete;

  RegistryStore Store() const { return RegistryStore(registry); }

  // A folder below the scratch folder (made with its parents).
  std::string Folder(const std::string& relative) const {
    const std::string path = root + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
  }

  void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  // The Palm Desktop in folder P (its "Path" under "Software\<company>\Pilot Desktop\Core") with users.
  std::string PalmDesktop(const std::vector<PalmUserRecord>& users, const std::string& company = "U.S. Robotics",
                          const std::string& fileName = "users.dat") {
    const std::string palm = Folder("Palm");
    Store().WriteString("Software\\" + company + "\\Pilot Desktop\\Core", "Path", palm);
    WriteFile(palm + "/" + fileName, PalmUsersFileBytes(users));
    // The Palm Desktop makes each user's folder with its Backup folder; the conduit its Corvalin folder.
    for (const PalmUserRecord& u : users) {
      if (!IsPlainFileName(u.folder)) continue;
      Folder("Palm/" + u.folder + "/Backup");
      Folder("Palm/" + u.folder + "/Corvalin");
    }
    return palm;
  }
  void PalmConduit() { Store().CreateKey("Software\\Brevik Software\\Corvalin4\\Conduit"); }
  void HotSyncManager(const std::string& company = "U.S. Robotics") {
    Store().CreateKey("Software\\" + company + "\\Pilot Desktop\\HotSync Manager");
  }
  // The product's Pocket PC conduit with its database folder D.
  std::string PocketPcConduit() {
    const std::string d = Folder("ActiveSync");
    Store().WriteString("Software\\Brevik Software\\Corvalin4", "PPCCondPath", "/opt/corvalin/ppc");
    Store().WriteString("Software\\Brevik Software\\Corvalin4\\ActiveSync", "DesktopDatabaseDir", d);
    return d;
  }
  void SmartphoneConduit() { Store().CreateKey("Software\\Brevik Software\\Corvalin4\\ActiveSync\\WMSPConduit"); }
  // A partnership; disabled < 0 leaves out the "Objects\File" value.
  void Partner(const std::string& id, const std::string& type, const std::string& name, const std::string& briefcase,
               int disabled = 0) {
    const std::string key = "Software\\Microsoft\\Windows CE Services\\Partners\\" + id;
    RegistryStore store = Store();
    store.WriteString(key, "DeviceType", type);
    store.WriteString(key, "DisplayName", name);
    store.WriteString(key + "\\Services\\Synchronization", "Briefcase Path", briefcase);
    if (disabled >= 0) {
      store.WriteDword(key + "\\Services\\Synchronization\\Objects\\File", "Disabled", static_cast<uint32_t>(disabled));
    }
  }
  void BlackBerryUser(const std::string& id, const std::string& name, const std::string& path) {
    const std::string key = "Software\\Brevik Software\\Corvalin4\\BlackBerry\\Users\\" + id;
    Store().WriteString(key, "UserName", name);
    Store().WriteString(key, "UserPath", path);
  }
  void CustomUser(int number, const std::string& name, const std::string& path, const std::string& type) {
    const std::string key = "Software\\Brevik Software\\Corvalin4\\Users\\CustomUser" + std::to_string(number);
    Store().WriteString(key, "UserName", name);
    Store().WriteString(key, "UserPath", path);
    Store().WriteString(key, "UserType", type);
  }

  // A database of this product with a name, a category and `records` records; 1 when written.
  static int MakeDatabase(const std::string& path, const char* name, const char* category, int records = 0) {
    return WriteNamedDatabase(path, name, category, records);
  }

  QTemporaryDir dir;
  std::string root;
  std::string registry;
  std::string documents;
  bool ownRegistry = true;
};

// The engine's registry calls through the process-wide store (for the category list).
class RegistryEngineHost : public RegistryHostAdapter<EngineHost> {};

}  // namespace corvalin
