// The device layer: device paths in the device root, the product folders, settings and locale overrides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include "device_folders.h"
#include "device_locale.h"
#include "handheld_settings.h"
#include "user_locale.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;

namespace {

// Each test gets its own folder under the temp directory, named by process id and test name. It is
// removed before the test, which clears leftovers of an interrupted run, and after it.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("cvsp-device-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Parent folders are made first, so a file can be placed deep in a tree that does not exist yet.
  static void Touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  fs::path root_;
};

}  // namespace

TEST_F(Scratch, DevicePathsMapIntoTheRootWithoutLetterCase) {
  DeviceFolders device((root_ / "device").string());
  std::string error;
  ASSERT_TRUE(device.EnsureRoot(&error)) << error;
  const fs::path docs = root_ / "device" / "My Documents";
  EXPECT_TRUE(fs::is_directory(docs));
  EXPECT_TRUE(fs::is_directory(root_ / "device" / "Windows"));
  // Books.PDB must exist so that existing components resolve to their on-disk case, while an
  // absent last component such as "new.pdb" keeps the case it was given.
  Touch(docs / "Corvalin" / "Books.PDB");
  struct Case {
    const char* device;
    fs::path host;
  } cases[] = {
      {"\\My Documents\\Corvalin\\Books.PDB", docs / "Corvalin" / "Books.PDB"},
      {"\\Storage\\My Documents\\corvalin\\books.pdb", docs / "Corvalin" / "Books.PDB"},
      {"\\MY DOCUMENTS\\CORVALIN\\new.pdb", docs / "Corvalin" / "new.pdb"},
      {"\\Storage\\Program Files\\Corvalin4\\SampleDBs", root_ / "device" / "Program Files" / "Corvalin4" / "SampleDBs"},
      {"/Windows/x.txt", root_ / "device" / "Windows" / "x.txt"},
  };
  // The cases cover the "\Storage" alias, lower or upper case reaching the one existing file, and
  // forward slashes as separators.
  for (const Case& c : cases) EXPECT_EQ(device.HostPath(c.device), c.host.string()) << c.device;
  // And back, as messages show a file: a path outside the root stays as it is.
  EXPECT_EQ(device.DevicePath((docs / "Corvalin" / "Books.PDB").string()), "\\My Documents\\Corvalin\\Books.PDB");
  // The root itself shows as "\".
  EXPECT_EQ(device.DevicePath((root_ / "device").string()), "\\");
  EXPECT_EQ(device.DevicePath((root_ / "elsewhere" / "x.pdb").string()), (root_ / "elsewhere" / "x.pdb").string());
  // A host path with ".." is not normalised into the root and comes back as given.
  EXPECT_EQ(device.DevicePath((root_ / "device" / ".." / "x.pdb").string()), (root_ / "device" / ".." / "x.pdb").string());
  // Nothing leaves the root.
  EXPECT_FALSE(fs::exists(device.HostPath("\\My Documents\\..\\..\\etc")));
  // Even "\..\x" maps to a path that starts with the root.
  EXPECT_EQ(device.HostPath("\\..\\x").find(root_.string()), 0u);
}

TEST_F(Scratch, ProductFoldersAndTheStorageCard) {
  DeviceFolders device((root_ / "device").string());
  ASSERT_TRUE(device.EnsureRoot(nullptr));
  // An older "Corvalin3" folder becomes "Corvalin" with its files.
  Touch(root_ / "device" / "My Documents" / "Corvalin3" / "Old.pdb");
  // The first call renames "Corvalin3" and carries its files over, so Old.pdb is found in the new
  // folder.
  const std::string docs = device.DocumentsFolder();
  EXPECT_EQ(docs, (root_ / "device" / "My Documents" / "Corvalin").string());
  EXPECT_TRUE(fs::exists(fs::path(docs) / "Old.pdb"));
  EXPECT_FALSE(fs::exists(root_ / "device" / "My Documents" / "Corvalin3"));
  // No card until its folder exists.
  EXPECT_FALSE(device.HasStorageCard());
  EXPECT_EQ(device.StorageCardFolder(), "");
  // The card appears as soon as its folder exists. StorageCardFolder then makes its product
  // folder, which the is_directory check relies on.
  fs::create_directories(root_ / "device" / "Storage Card");
  EXPECT_TRUE(device.HasStorageCard());
  EXPECT_TRUE(fs::is_directory(device.StorageCardFolder()));
  // Listings: only the extension asked for, in any case, sorted.
  Touch(fs::path(docs) / "b.PDB");
  Touch(fs::path(docs) / "a.pdb");
  Touch(fs::path(docs) / "c.txt");
  // A folder named "d.pdb" has the extension but is not a regular file, so it is left out.
  fs::create_directories(fs::path(docs) / "d.pdb");
  const auto files = DeviceFolders::FilesWithExtension(docs, ".pdb");
  ASSERT_EQ(files.size(), 3u);
  // The order is by byte value: "Old.pdb" ('O' 0x4F) comes before "a.pdb" ('a' 0x61).
  EXPECT_EQ(fs::path(files[0]).filename(), "Old.pdb");
  EXPECT_EQ(fs::path(files[1]).filename(), "a.pdb");
  EXPECT_EQ(fs::path(files[2]).filename(), "b.PDB");
  // Untitled names take the first free number.
  EXPECT_EQ(fs::path(device.UntitledDatabaseName()).filename(), "Untitled1.PDB");
  // A lower-case "untitled1.pdb" counts as taken, so the next free number is 2.
  Touch(fs::path(docs) / "untitled1.pdb");
  EXPECT_EQ(fs::path(device.UntitledDatabaseName()).filename(), "Untitled2.PDB");
}

TEST_F(Scratch, CopiesNeverClobberWhenAskedNotTo) {
  Touch(root_ / "a", "new");
  Touch(root_ / "b", "old");
  // With failIfExists set, an existing target makes the copy fail, and its content stays "old".
  EXPECT_FALSE(CopyDeviceFile((root_ / "a").string(), (root_ / "b").string(), true));
  std::ifstream in(root_ / "b");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  EXPECT_TRUE(CopyDeviceFile((root_ / "a").string(), (root_ / "b").string(), false));
  EXPECT_TRUE(CopyDeviceFile((root_ / "a").string(), (root_ / "c").string(), true));
  // A missing source fails and leaves no target file behind.
  EXPECT_FALSE(CopyDeviceFile((root_ / "missing").string(), (root_ / "d").string(), true));
  EXPECT_FALSE(fs::exists(root_ / "d"));
  DeviceFileTime t;
  EXPECT_TRUE(FileTimeOfPath((root_ / "c").string(), false, &t));
  EXPECT_GE(t.year, 2020);
  EXPECT_FALSE(FileTimeOfPath((root_ / "missing").string(), true, &t));
  // The file holds "new", so its length is 3 bytes.
  EXPECT_EQ(FileLength((root_ / "c").string()), 3);
}

TEST_F(Scratch, SettingsReadWriteAndTheRecentFiles) {
  fs::create_directories(root_);
  RegistryStore registry((root_ / "registry").string());
  // The test expects values written through store to be read back through registry.
  SettingsStore store(registry);
  HandheldSettings s;
  s.weekStart = 1;
  // Load never reads weekStart, so the 1 set before it survives.
  store.Load(s);  // nothing stored: unchanged
  EXPECT_EQ(s.autoSavePeriod, 0);
  EXPECT_EQ(s.weekStart, 1);
  store.Write("AutoSaveSeconds", "30");
  store.Write("AutoCloseMinutes", "1800000");
  // The leading blank is skipped, so " 1" gives 1, while "junk" gives 0.
  store.Write("AutoCloseOption", " 1");
  store.Write("AutoSave", "junk");
  store.Load(s);
  EXPECT_EQ(s.autoSavePeriod, 30000);
  EXPECT_EQ(s.autoClosePeriod, 1800000);
  EXPECT_EQ(s.autoCloseOn, 1);
  EXPECT_EQ(s.autoSaveOn, 0);
  s.autoEncryptionOn = 1;
  store.SaveSettings(s);
  std::string text;
  ASSERT_TRUE(registry.ReadString("Software\\Corvalin3", "AutoEncryption", text));
  EXPECT_EQ(text, "1");
  ASSERT_TRUE(registry.ReadString("Software\\Corvalin3", "AutoCloseMinutes", text));
  EXPECT_EQ(text, "1800000");

  // Twelve paths f0..f11 push out f0 and f1, leaving f11 first and f2 last.
  for (int k = 0; k < 12; ++k) store.RememberLastFile("/d/f" + std::to_string(k) + ".pdb");
  auto files = store.LastFiles();
  EXPECT_EQ(files[0], "/d/f11.pdb");
  EXPECT_EQ(files[9], "/d/f2.pdb");
  // F5 sits at index 6 and is removed before the insert, so the list stays at ten entries and f2
  // remains last.
  store.RememberLastFile("/D/F5.PDB");  // the same path in other letters moves to the front, once
  files = store.LastFiles();
  EXPECT_EQ(files[0], "/D/F5.PDB");
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return strcasecmp(f.c_str(), "/d/f5.pdb") == 0; }), 1);
  EXPECT_EQ(files[9], "/d/f2.pdb");

  EXPECT_TRUE(store.MayOfferSamples());
  store.SetSamplesOffered(true);
  EXPECT_FALSE(store.MayOfferSamples());
  // The first call finds no value, returns false, and stores "0".
  EXPECT_FALSE(store.HidePassword());
  ASSERT_TRUE(registry.ReadString("Software\\Corvalin3", "HidePassword", text));
  EXPECT_EQ(text, "0");
}

TEST(DeviceLocale, OverrideLinesReplaceSingleValues) {
  LocaleFormats f;
  // The lines test one rejection each: "\r\n" trimming, blanks around the name and value, a line
  // without "=", an empty value, a value too long for its member, an unknown name, and a
  // two-character separator.
  ApplyLocaleOverrides(
      "ShortDate=dd.MM.yyyy\nDateSeparator=.\r\n  DecimalSeparator = , \nTimeFormat=HH:mm\nbogus\n"
      "AMDesignator=\nPMDesignator=a designator far too long for its member\nUnknown=1\nTimeSeparator=::\n",
      f);
  EXPECT_STREQ(f.shortDate, "dd.MM.yyyy");
  EXPECT_EQ(f.dateSeparator, '.');
  EXPECT_EQ(f.decimalSeparator, ',');
  EXPECT_STREQ(f.timeFormat, "HH:mm");
  EXPECT_STREQ(f.amDesignator, "AM");  // empty: kept
  EXPECT_STREQ(f.pmDesignator, "PM");  // too long: kept
  EXPECT_EQ(f.timeSeparator, ':');     // two characters: kept
}

// A locale file that is no such file is not read (a pipe would hold the program before its window): the
// sentence names it and its cause, and the system's conventions hold.
TEST_F(Scratch, DeviceLocaleRefusesAFileThatIsNoLocaleFile) {
  const fs::path file = root_ / "locale.ini";
  const LocaleFormats system = LocaleFormatsFromEnvironment();
  struct Case {
    const char* label;
    std::function<void()> make;
    const char* cause;
  } cases[] = {
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is not a regular file (a device or a pipe)."},
      {"link to a device", [&] { fs::create_symlink("/dev/zero", file); }, "is not a regular file (a device or a pipe)."},
      {"folder", [&] { fs::create_directories(file); }, "is a folder"},
      {"past the bound", [&] { Touch(file, "DecimalSeparator=,\n" + std::string(kLargestLocaleFile, '#')); },
       "bytes, larger than such a file can be (65,536 bytes)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The root is rebuilt for each case, because the previous case left a pipe, link, folder or
    // file at the path.
    fs::remove_all(root_);
    fs::create_directories(root_);
    c.make();
    std::string problem;
    const LocaleFormats f = DeviceLocaleFormats(root_.string(), &problem);
    // An rfind at position 0 checks that the sentence starts with the label and the full path.
    EXPECT_EQ(problem.rfind("The device's locale file " + file.string() + " ", 0), 0u) << problem;
    EXPECT_NE(problem.find(c.cause), std::string::npos) << problem;
    EXPECT_NE(problem.find("The system's conventions are used."), std::string::npos) << problem;
    // The separator equals the system's, so nothing was applied, not even the valid first line of
    // the oversize file.
    EXPECT_EQ(f.decimalSeparator, system.decimalSeparator);
  }
  fs::remove_all(root_);
  // The preset text shows that an absent file clears problem instead of leaving it alone.
  std::string problem = "left over";
  DeviceLocaleFormats(root_.string(), &problem);  // none there: nothing to say
  EXPECT_EQ(problem, "");
}

TEST_F(Scratch, DeviceLocaleReadsTheRootsFile) {
  fs::create_directories(root_);
  Touch(root_ / "locale.ini", "DecimalSeparator=,\nShortDate=yyyy-MM-dd\nDateSeparator=-\n");
  const LocaleFormats f = DeviceLocaleFormats(root_.string());
  EXPECT_EQ(f.decimalSeparator, ',');
  EXPECT_STREQ(f.shortDate, "yyyy-MM-dd");
  DeviceClock clock;
  // A fixed clock reports the set value. After Release, Now returns the system time, which is far
  // past 1000 seconds after the epoch.
  clock.SetNow(1000);
  EXPECT_EQ(clock.Now(), 1000);
  clock.Release();
  EXPECT_GT(clock.Now(), 1000);
}
