// A scratch world for the sync settings tests: an own registry file, an install folder named by
// "InstallDir", the data exchange tool's folder, a pinned clock and the messages the library shows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "corvalin_pdb.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "install_folder.h"
#include "registry_store.h"
#include "sync_messages.h"
#include "sync_settings.h"

class SyncSettingsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    root = NewScratchFolder("corvalin_sync");
    install = (root / "install").string();
    std::filesystem::create_directories(install);
    SetRegistryPath((root / "registry").string());
    ASSERT_TRUE(UserRegistry().WriteString(kInstallDirKey, kInstallDirValue, install));
    ASSERT_TRUE(UserRegistry().WriteString(std::string(kInstallDirKey) + "\\DataExchange", "InstallDir",
                                           "/opt/cvx/"));
    SetSyncMessageSink([this](const std::string& caption, const std::string& text) {
      messages.emplace_back(caption, text);
    });
  }
  void TearDown() override {
    SetSyncMessageSink(nullptr);
    SetRegistryPath(std::string());
    RemoveScratchFolder(root);
    EngineTest::TearDown();
  }
  std::string InstallFile(const std::string& name) const { return install + "/" + name; }
  RegistryStore& Store() { return UserRegistry(); }
  // A value of the registry, or "<none>".
  std::string Value(const std::string& key, const char* name) {
    std::string v;
    return Store().ReadString(key, name, v) ? v : std::string("<none>");
  }
  // A whole file, or "<none>" when it does not open.
  std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return in ? s.str() : std::string("<none>");
  }
  // The settings file of the install folder.
  std::string SettingsText() { return FileText(InstallFile(kSettingsFileName)); }
  void WriteText(const std::string& path, const std::string& text) {
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // A file with the 78-byte header of a database: the name and the creator given.
  // A database of this system named `name` (a new one, no records), or with another creator a file of
  // a header alone (no database of this system).
  std::string MakeDatabase(const std::string& fileName, const std::string& name, const char* creator = "Crvl") {
    const std::string path = (root / fileName).string();
    if (std::string(creator) == "Crvl") {
      corvalin::CorvalinPDB db;
      db.SetName(name.c_str());
      db.SetFilePath(path.c_str());
      EXPECT_TRUE(db.Save().ok) << path;
      return path;
    }
    std::vector<uint8_t> header(78, 0);
    std::copy(name.begin(), name.end(), header.begin());
    std::copy(creator, creator + 4, header.begin() + 64);
    WriteFileBytes(path, header);
    return path;
  }
  // A database of this system (named `name`) whose header is sound and whose record list is not: it
  // claims two records where the file holds room for none after its list.
  std::string MakeDamagedDatabase(const std::string& fileName, const std::string& name) {
    const std::string path = (root / fileName).string();
    std::vector<uint8_t> header(78, 0);
    std::copy(name.begin(), name.end(), header.begin());
    const std::string typeAndCreator = "DATACrvl";
    std::copy(typeAndCreator.begin(), typeAndCreator.end(), header.begin() + 60);
    header[76] = 0;
    header[77] = 2;  // two records listed, no list after the header
    WriteFileBytes(path, header);
    return path;
  }

  std::filesystem::path root;
  std::string install;
  std::vector<std::pair<std::string, std::string>> messages;  // caption, text
};
