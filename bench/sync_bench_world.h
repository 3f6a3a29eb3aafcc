// What the sync benchmarks share: their scratch world (a folder device, the desktop folders, the install
// folder and a registry store naming them, the engine set up as CVLSync sets it up), their databases of
// five text fields, and timing.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "db_info.h"
#include "engine_context.h"
#include "field_values.h"
#include "install_folder.h"
#include "record_image.h"
#include "registry_store.h"
#include "sync_options.h"
#include "sync_session.h"
#include "internal/field_bytes.h"

namespace corvalin {

struct SyncBenchFolders {
  std::string root, device, deviceFolder, desktopBase, partner, install, registry;
};

// Makes "<$TMPDIR, else /tmp>/<prefix>.XXXXXX" with the device (device.conf, its database folder
// "\My Documents\Corvalin"), the desktop base folder (partner "Bob"), the install folder and the registry
// store "registry" naming them; the engine gets the sync's profile.
inline SyncBenchFolders MakeSyncBenchFolders(const std::string& prefix) {
  namespace fs = std::filesystem;
  SyncBenchFolders w;
  const char* tmp = std::getenv("TMPDIR");
  std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
  if (!::mkdtemp(made.data())) std::abort();
  w.root = made;
  w.device = w.root + "/device";
  w.deviceFolder = w.device + "/fs/My Documents/Corvalin";
  w.desktopBase = w.root + "/desktop";
  w.partner = w.desktopBase + "/Bob";
  w.install = w.root + "/install";
  w.registry = w.root + "/registry";
  fs::create_directories(w.deviceFolder);
  fs::create_directories(w.desktopBase);
  fs::create_directories(w.install);
  std::ofstream(w.device + "/device.conf") << "id=0x1A2B\npersonal=\\My Documents\n";
  SetRegistryPath(w.registry);
  UserRegistry().WriteString(kInstallDirKey, kInstallDirValue, w.install);
  UserRegistry().WriteString(kActiveSyncOptionsKey, kDesktopDatabaseDirValue, w.desktopBase);
  SetEngineProfile(DeviceSyncProfile());
  return w;
}

// The device paired as "Bob", backups off (a run's own file traffic alone).
inline void PairSyncBenchDevice() {
  UserRegistry().WriteString("Software\\Microsoft\\Windows CE Services\\Partners\\1a2b", "DisplayName", "Bob");
  SyncOptions options;
  options.saveBackups = false;
  WriteSyncOptions(options, "Bob");
}

// A database of five text fields, each record's texts naming the database, the record and the field.
inline void MakeSyncBenchDatabase(const std::string& path, const std::string& name, uint32_t records) {
  CorvalinPDB db;
  db.SetName(name.c_str());
  for (int f = 0; f < 5; ++f) db.Layout().SetFieldType(f, kFieldText);
  std::vector<uint8_t> b(db.FullRecordSize());
  for (uint32_t k = 0; k < records; ++k) {
    InitRecordBuffer(b.data(), db, b.size());
    for (int f = 0; f < 5; ++f) {
      char text[48];
      std::snprintf(text, sizeof text, "%s r%06u f%d", name.c_str(), k, f);
      SetFieldValue(f, text, b.data(), db);
    }
    db.AddRecord(b.data());
  }
  db.SetFilePath(path.c_str());
  if (!db.Save()) std::abort();
}

inline double BenchMs(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The milliseconds `f` takes.
template <typename F>
double TimeMs(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return BenchMs(std::chrono::steady_clock::now() - start);
}

inline double MedianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace corvalin
