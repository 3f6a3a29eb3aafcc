// The install folder: the stored value wins, else the data folder is made and stored, and a folder
// that cannot be made or a store that cannot be written gives no folder.
#include "install_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace corvalin;

namespace fs = std::filesystem;

namespace {

// Points HOME and XDG_DATA_HOME at the scratch folder for one test and restores them afterwards.
class InstallFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvalin_install_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Remember("HOME");
    Remember("XDG_DATA_HOME");
    setenv("HOME", (dir_ / "home").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value.second)
        setenv(name.c_str(), value.first.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  void Remember(const char* name) {
    const char* v = getenv(name);
    saved_[name] = {v ? v : "", v != nullptr};
  }
  std::string Stored(RegistryStore& store) {
    std::string value;
    return store.ReadString("Software\\Brevik Software\\Corvalin4", "InstallDir", value) ? value : "<none>";
  }
  fs::path dir_;
  std::map<std::string, std::pair<std::string, bool>> saved_;
};

TEST_F(InstallFolderTest, DefaultIsMadeStoredAndThenFollowed) {
  RegistryStore store((dir_ / "registry").string());
  const std::string expected = (dir_ / "home" / ".local/share/corvalin").string();
  EXPECT_EQ(InstallFolder(store), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(Stored(store), expected);

  // XDG_DATA_HOME counts only when nothing is stored yet, and only as an absolute path.
  setenv("XDG_DATA_HOME", (dir_ / "data/").c_str(), 1);
  EXPECT_EQ(InstallFolder(store), expected);
  RegistryStore fresh((dir_ / "registry2").string());
  EXPECT_EQ(InstallFolder(fresh), (dir_ / "data" / "corvalin").string());
  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(DefaultInstallFolder(), expected);
}

TEST_F(InstallFolderTest, StoredValueIsUsedWithoutItsTrailingSeparatorAndMadeWhenMissing) {
  RegistryStore store((dir_ / "registry").string());
  const std::string chosen = (dir_ / "chosen" / "deep").string();
  ASSERT_TRUE(store.WriteString("software\\brevik software\\corvalin4", "installdir", chosen + "/"));
  EXPECT_EQ(InstallFolder(store), chosen);
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(Stored(store), chosen + "/");  // the stored value is left as it was
}

TEST_F(InstallFolderTest, FailsWhenTheFolderCannotBeMadeOrTheValueCannotBeStored) {
  RegistryStore store((dir_ / "registry").string());
  std::ofstream(dir_ / "file") << "x";
  ASSERT_TRUE(store.WriteString("Software\\Brevik Software\\Corvalin4", "InstallDir", (dir_ / "file" / "sub").string()));
  std::string error;
  EXPECT_EQ(InstallFolder(store, &error), "");
  EXPECT_NE(error.find("cannot be made"), std::string::npos) << error;

  // A store in a folder that cannot be written: the default folder is made, but nothing is stored.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::create_directories(dir_ / "locked");
  RegistryStore locked((dir_ / "locked" / "registry").string());
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  error.clear();
  EXPECT_EQ(InstallFolder(locked, &error), "");
  EXPECT_NE(error.find("cannot be stored"), std::string::npos) << error;
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
}

}  // namespace
