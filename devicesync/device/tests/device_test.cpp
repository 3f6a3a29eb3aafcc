// The device layer: the folder device, the remote copy with its safe writes, and the free-space rule.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "codepage.h"
#include "device_connection.h"
#include "device_fixture.h"
#include "device_pairing.h"
#include "faulty_device.h"
#include "faulty_file_system.h"
#include "file_replace.h"
#include "folder_device.h"
#include "remote_copy.h"
#include "replay_seed.h"

namespace corvalin {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, because
// nothing is inserted from a stream that failed to open.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes the parent folders first, so a test can write deep device paths through Fs in one call.
// The truncating stream replaces any earlier content.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives both the access and the modification time the same whole second. A failing ASSERT here
// only returns from this helper, not from the calling test, but the failure is still recorded.
void SetTime(const std::string& path, int64_t seconds) {
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = seconds;
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

// Gives -1 when the file cannot be stat'ed, so a missing file never equals a real time.
// Nanoseconds are dropped, so it compares with the whole seconds the copier carries.
int64_t TimeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : -1;
}

// A filler with no short repeat. Byte i is seed + 7i + i/251, taken mod 256: 'a', 'a'+7, 'a'+14
// and so on. From i = 251 on, the i/251 term shifts the 256-byte cycle of 7i by one each time. A
// buffer written at the wrong offset therefore shows up as different bytes.
std::string Bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
  return s;
}

// The names of a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  // Temporary files are listed too, which is how the tests see a leftover. The order of
  // directory_iterator is unspecified, so the names are sorted before they are compared.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Builds a device fault plan. The cases below use count to pick which matching call fails, byte
// for the byte at which a write fails, error for the error returned, and pathPart to limit the
// fault to paths containing it (".tmp" hits only the temporary file).
DeviceFaultPlan Fault(DeviceFault fault, int count = 1, uint64_t byte = 0, DeviceError error = DeviceError::None,
                      const std::string& pathPart = std::string()) {
  DeviceFaultPlan plan;
  plan.fault = fault;
  plan.count = count;
  plan.byte = byte;
  plan.error = error;
  plan.pathPart = pathPart;
  return plan;
}

// The desktop-side counterpart: one fault of the faulty file system. For NoSpace it takes the byte
// at which the disk counts as full.
FileFaultPlan DiskFault(FileFault fault, uint64_t byte = 0) {
  FileFaultPlan plan;
  plan.fault = fault;
  plan.byte = byte;
  return plan;
}

// Every test here gets its own scratch folder, with a device folder (device.conf and fs/) and a
// desktop folder inside it.
class DeviceTest : public ::testing::Test {
 protected:
  // If mkdtemp failed, the path is empty and device and desktop would resolve under "/", so the
  // test stops at once. The device folder itself is made by the fixture's constructor.
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    fs::create_directories(desktop);
  }

  void Conf(const std::string& text) { fixture.Config(text); }
  // A local path under the device's fs folder, written with "/" and in the letter case actually
  // used on disk. fixture.Local instead takes device paths with "\" and converts each name from
  // Windows-1252.
  std::string Fs(const std::string& rest) { return device + "/fs/" + rest; }

  // The order of these members matters: they are initialised in declaration order, so scratch
  // reads folder's path, device and desktop build on scratch, and fixture gets device.
  ScratchFolder folder{"cvldevice"};
  std::string scratch = folder.path();
  std::string device = scratch + "/device";
  std::string desktop = scratch + "/desktop";
  DeviceFixture fixture{device};
};

// Windows file times count 100 ns ticks. The third case adds 9,999,999 ticks, just under a second,
// and must still give the same second, so conversion truncates. The last case lies one day before
// the Unix epoch and gives -86400.
TEST(DeviceTime, ConversionBothWays) {
  struct Case {
    uint64_t fileTime;
    int64_t unix;
  } cases[] = {
      {116444736000000000ULL, 0},
      {116444736000000000ULL + 10000000ULL * 1173968701ULL, 1173968701},  // 2007-03-15 14:25:01 UTC
      {116444736000000000ULL + 10000000ULL * 1173968701ULL + 9999999ULL, 1173968701},  // below a second
      {116444736000000000ULL - 10000000ULL * 86400ULL, -86400},
  };
  // Each case also goes through UnixToFileTime and back, to check that whole seconds survive the
  // round trip unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(FileTimeToUnix(c.fileTime), c.unix) << c.fileTime;
    EXPECT_EQ(FileTimeToUnix(UnixToFileTime(c.unix)), c.unix);
  }
  // Unix 0 is the offset itself, and one second more adds exactly 10,000,000 ticks.
  EXPECT_EQ(UnixToFileTime(0), 116444736000000000ULL);
  EXPECT_EQ(UnixToFileTime(1), 116444736010000000ULL);
}

// "?" stands for exactly one letter, so "ac.pdb" fails. "*.pdb" does not match a temporary name
// ending ".tmp", which keeps leftovers out of database listings. "*.*" also matches a name without
// a dot.
TEST(DeviceNames, PatternsIgnoreLetterCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.pdb", "A.PDB", true},     {"*.pdb", "orders.pdb", true},  {"*.pdb", "orders.pdb.12-3.tmp", false},
      {"*.pdb", "pdb", false},      {"*", "anything", true},        {"*.*", "README", true},
      {"a?c.pdb", "ABC.pdb", true}, {"a?c.pdb", "ac.pdb", false},   {"*_cvf.pdb", "Orders_CVF.PDB", true},
      {"\xc9t\xe9*", "\xe9T\xc9.pdb", true},  // accented letters fold too
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceNameMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  // DeviceFolderOf of a bare name is the empty string, not the root.
  EXPECT_EQ(DeviceFileName("\\a\\b.pdb"), "b.pdb");
  EXPECT_EQ(DeviceFolderOf("\\a\\b.pdb"), "\\a");
  EXPECT_EQ(DeviceFolderOf("b.pdb"), "");
}

// Shows that the parser accepts CRLF line ends, "#" comment lines and unknown keys, and that
// repeated card lines accumulate in order.
TEST(DeviceConfig, ValuesAndErrors) {
  FolderDeviceConfig c;
  std::string line;
  ASSERT_TRUE(ParseFolderDeviceConfig("id=0x1A2B\nconnect=efail\r\npersonal=\\My Documents\nfree_bytes=61200\n"
                                      "card=SD Card\ncard=Karte\nreadonly=\\Storage\\x\n# note\nother=1\n",
                                      &c, &line));
  EXPECT_EQ(c.id, 0x1A2B);
  EXPECT_EQ(c.connect, "efail");
  EXPECT_EQ(c.personal, "\\My Documents");
  EXPECT_TRUE(c.hasFreeBytes);
  EXPECT_EQ(c.freeBytes, 61200u);
  EXPECT_EQ(c.cards, (std::vector<std::string>{"SD Card", "Karte"}));
  EXPECT_EQ(c.readOnly, (std::vector<std::string>{"\\Storage\\x"}));
  FolderDeviceConfig again;
  // The text written back from the configuration parses to the same id and cards.
  ASSERT_TRUE(ParseFolderDeviceConfig(FolderDeviceConfigText(c), &again, &line));
  EXPECT_EQ(again.id, c.id);
  EXPECT_EQ(again.cards, c.cards);

  // Both -1 and 4294967295 map to the guest id, and "fail" as free_bytes sets the failure flag
  // instead of a number.
  ASSERT_TRUE(ParseFolderDeviceConfig("id=-1\nfree_bytes=fail\n", &c, &line));
  EXPECT_EQ(c.id, kGuestDeviceId);
  EXPECT_TRUE(c.freeBytesFail);
  ASSERT_TRUE(ParseFolderDeviceConfig("id=4294967295\n", &c, &line));
  EXPECT_EQ(c.id, kGuestDeviceId);
  // Each of these malformed lines makes the whole parse fail: an empty or junk-suffixed hex id, an
  // unknown connect value, a negative count, and a line without "=".
  for (const char* bad : {"id=0x\n", "id=12z\n", "connect=maybe\n", "free_bytes=-5\n", "no equals sign\n"}) {
    EXPECT_FALSE(ParseFolderDeviceConfig(bad, &c, &line)) << bad;
  }
}

TEST_F(DeviceTest, AnswersWhatTheConfigurationSays) {
  FolderDevice d(device);
  struct Case {
    const char* connect;
    DeviceConnectResult result;
  } cases[] = {{"ok", DeviceConnectResult::Connected},
               {"fail", DeviceConnectResult::Failed},
               {"efail", DeviceConnectResult::DeviceFailed},
               {"timeout", DeviceConnectResult::TimedOut}};
  // One FolderDevice serves all cases, so each Connect must read the configuration rewritten just
  // before it.
  for (const Case& c : cases) {
    Conf(std::string("id=0x1A2B\nconnect=") + c.connect + "\n");
    EXPECT_EQ(d.Connect(), c.result) << c.connect;
  }
  EXPECT_EQ(d.DeviceId(), 0x1A2B);
  std::string personal;
  // No personal line is configured, so the query fails. FreeBytes falls back to the host file
  // system and gives more than zero.
  EXPECT_FALSE(d.PersonalFolder(&personal));  // not configured: the query fails
  uint64_t free = 0;
  EXPECT_TRUE(d.FreeBytes(&free));  // the folder's own file system
  EXPECT_GT(free, 0u);

  // A configured free_bytes replaces the host's free space, here one byte below the 51,200-byte
  // reserve used further down.
  Conf("id=-1\npersonal=\\My Documents\nfree_bytes=51199\n");
  EXPECT_EQ(d.DeviceId(), kGuestDeviceId);
  EXPECT_TRUE(d.PersonalFolder(&personal));
  EXPECT_EQ(personal, "\\My Documents");
  EXPECT_TRUE(d.FreeBytes(&free));
  EXPECT_EQ(free, 51199u);
  // This configuration has no id line, so the id is invalid, and FreeBytes fails as told.
  Conf("free_bytes=fail\n");
  EXPECT_FALSE(d.FreeBytes(&free));
  EXPECT_EQ(d.DeviceId(), kInvalidDeviceId);

  // No fs/ folder (nothing mounted) or an unreadable configuration: no connection.
  Conf("connect=maybe\n");
  EXPECT_EQ(d.Connect(), DeviceConnectResult::Failed);
  // The folder has neither fs/ nor device.conf.
  FolderDevice absent(scratch + "/nothing");
  EXPECT_EQ(absent.Connect(), DeviceConnectResult::Failed);
}

// The device answers what device.conf says now, also right after a rewrite of the same length (the
// configuration read last is kept only for a file that has not changed for a while).
TEST_F(DeviceTest, ARewrittenConfigurationIsReadAgain) {
  // The list returns to its first id, so an answer kept from an earlier read would show up. The
  // rewrites are of equal length, which size alone cannot tell apart.
  FolderDevice d(device);
  for (const char* id : {"0x1A2B", "0x1A2C", "0x1A2D", "0x1A2B"}) {
    Conf(std::string("id=") + id + "\n");
    // strtol with base 16 accepts the "0x" prefix, so each expected id is the configured hex
    // value.
    EXPECT_EQ(d.DeviceId(), static_cast<int32_t>(std::strtol(id, nullptr, 16))) << id;
  }
  fs::remove(device + "/device.conf");
  EXPECT_EQ(d.DeviceId(), kInvalidDeviceId);  // no configuration: no id
}

TEST_F(DeviceTest, ResolvesNamesWithoutLetterCase) {
  WriteFile(Fs("My Documents/Corvalin/Orders.pdb"), "orders");
  WriteFile(Fs("My Documents/Corvalin/sub/A.PDB"), "a");
  WriteFile(Fs("My Documents/Corvalin/notes.txt"), "n");
  WriteFile(Fs("My Documents/Corvalin/\xe6\x97\xa5\xe6\x9c\xac.pdb"), "no Windows-1252 name");
  WriteFile(Fs("My Documents/Corvalin/Caf\xc3\xa9.pdb"), "cafe");
  fs::create_directories(Fs("SD Card"));
  fs::create_directories(Fs("Storage/My Documents/Corvalin"));
  WriteFile(Fs("ro.pdb"), "r");
  // The card is named in lower case but matches the "SD Card" folder, and the read-only entry
  // covers a whole folder.
  Conf("id=1\ncard=sd card\nreadonly=\\Storage\\My Documents\\Corvalin\n");
  FolderDevice d(device);

  std::unique_ptr<DeviceFile> file;
  // The file opens although every name in the path differs in letter case from the name on disk.
  ASSERT_EQ(d.Open("\\my documents\\corvalin\\orders.PDB", DeviceOpenMode::Read, &file), DeviceError::None);
  char buffer[16];
  size_t got = 0;
  ASSERT_EQ(file->Read(buffer, sizeof buffer, &got), DeviceError::None);
  EXPECT_EQ(std::string(buffer, got), "orders");
  EXPECT_EQ(file->Close(), DeviceError::None);
  // LocalPath resolves each name to its spelling on disk. In the second line, an accented capital
  // in Windows-1252 finds the lower-case UTF-8 name.
  EXPECT_EQ(d.LocalPath("\\my documents\\corvalin\\orders.PDB"), Fs("My Documents/Corvalin/Orders.pdb"));
  EXPECT_EQ(d.LocalPath("\\MY DOCUMENTS\\CORVALIN\\CAF\xc9.PDB"), Fs("My Documents/Corvalin/Caf\xc3\xa9.pdb"));

  // With false, FindAll lists matching files only. The listed names are in Windows-1252, and a
  // file whose name has no Windows-1252 form is skipped rather than failing the listing.
  std::vector<DeviceFindEntry> found;
  ASSERT_TRUE(d.FindAll("\\My Documents\\Corvalin\\*.pdb", false, &found));
  std::vector<std::string> names;
  for (const auto& e : found) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Caf\xe9.pdb", "Orders.pdb"}));  // the unconvertible name is left out
  ASSERT_TRUE(d.FindAll("\\My Documents\\Corvalin\\sub\\*.pdb", false, &found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "A.PDB");
  // With true, only folders are listed: "*" then finds just "sub", with the directory attribute,
  // and none of the files.
  ASSERT_TRUE(d.FindAll("\\My Documents\\Corvalin\\*", true, &found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "sub");
  EXPECT_EQ(found[0].attributes, kDeviceDirectory);
  // A folder that does not exist makes FindAll fail instead of returning an empty list.
  EXPECT_FALSE(d.FindAll("\\Nowhere\\*.pdb", false, &found));

  // At the root, the folder named by a card line carries the temporary flag as well as the
  // directory flag. Every other folder carries the directory flag alone.
  ASSERT_TRUE(d.FindAll("*", true, &found));  // the root: the storage card is a temporary folder
  for (const auto& e : found)
    EXPECT_EQ(e.attributes, e.name == "SD Card" ? (kDeviceDirectory | kDeviceTemporary) : kDeviceDirectory) << e.name;

  // A missing path and a path with ".." both answer kDeviceNoAttributes, and a plain file answers
  // 0x80. A folder under a readonly entry adds the read-only flag.
  struct Case {
    const char* path;
    uint32_t attributes;
  } cases[] = {
      {"\\My Documents\\Corvalin", kDeviceDirectory},
      {"\\sd card", kDeviceDirectory | kDeviceTemporary},
      {"\\Storage\\My Documents\\Corvalin", kDeviceDirectory | kDeviceReadOnly},
      {"\\IPSM\\My Documents\\Corvalin", kDeviceNoAttributes},
      {"\\ro.pdb", 0x80},
      {"\\My Documents\\..\\ro.pdb", kDeviceNoAttributes},
  };
  for (const Case& c : cases) EXPECT_EQ(d.Attributes(c.path), c.attributes) << c.path;

  // Creating an existing folder in another letter case answers AlreadyExists. A missing parent
  // answers NotFound, and "/" inside a name answers InvalidName.
  EXPECT_EQ(d.CreateFolder("\\MY DOCUMENTS"), DeviceError::AlreadyExists);
  EXPECT_EQ(d.CreateFolder("\\My Documents\\New"), DeviceError::None);
  EXPECT_TRUE(fs::is_directory(Fs("My Documents/New")));
  EXPECT_EQ(d.CreateFolder("\\Missing\\New"), DeviceError::NotFound);
  EXPECT_EQ(d.CreateFolder("\\a/b"), DeviceError::InvalidName);
  // A path under a readonly entry cannot be opened, even for reading.
  EXPECT_EQ(d.Open("\\Storage\\My Documents\\Corvalin", DeviceOpenMode::Read, &file), DeviceError::AccessDenied);
}

// Collects each failure reason the copier reports, so a test can check that success left no trace
// and that each failure left exactly one line.
class RemoteCopyTest : public DeviceTest {
 protected:
  std::vector<std::string> trace;
  rCopy::TraceSink Sink() {
    return [this](const std::string& line) { trace.push_back(line); };
  }
};

// The desktop copy is replaced, and takes the device file's time in whole seconds, with no data
// lost.
TEST_F(RemoteCopyTest, CopyCarriesTheDeviceTime) {
  Conf("id=1\n");
  const std::string content = Bytes(10000, 'a');  // several buffers and a part
  fixture.File("\\My Documents\\Corvalin\\Orders.pdb", content, 1173968701);
  FolderDevice d(device);
  rCopy copier(d, EngineFiles(), Sink());
  WriteFile(desktop + "/Orders.pdb", "older desktop copy");
  // The device path is given in lower case, and the file is still found.
  ASSERT_TRUE(copier.copy("\\My Documents\\Corvalin\\orders.pdb", desktop + "/Orders.pdb"));
  EXPECT_EQ(ReadFile(desktop + "/Orders.pdb"), content);
  EXPECT_EQ(TimeOf(desktop + "/Orders.pdb"), 1173968701);
  int64_t seconds = 0;
  EXPECT_TRUE(copier.getRemoteFileTime("\\My Documents\\Corvalin\\Orders.pdb", &seconds));
  EXPECT_EQ(seconds, 1173968701);
  EXPECT_TRUE(copier.getLocalFileTime(desktop + "/Orders.pdb", &seconds));
  EXPECT_EQ(seconds, 1173968701);
  EXPECT_TRUE(trace.empty());

  // A missing device file fails without creating any desktop file.
  EXPECT_FALSE(copier.copy("\\My Documents\\Corvalin\\none.pdb", desktop + "/none.pdb"));
  EXPECT_FALSE(fs::exists(desktop + "/none.pdb"));
  // "\" plus 300 letters makes 301 characters, over the limit of 259, so the copy is refused
  // before the device is asked.
  EXPECT_FALSE(copier.copy("\\" + std::string(300, 'x'), desktop + "/long.pdb"));
  // The two failures above each left one reason in the trace.
  EXPECT_EQ(trace.size(), 2u);
}

TEST_F(RemoteCopyTest, FailedCopyKeepsTheDesktopFile) {
  Conf("id=1\n");
  WriteFile(Fs("Orders.pdb"), Bytes(10000, 'n'));
  const std::string old = "the desktop copy";
  FolderDevice folder(device);
  FaultyDevice d(folder);
  FaultyFileSystem files;
  struct Case {
    const char* what;
    DeviceFaultPlan device;
    FileFaultPlan desktop;
    bool setTimeFails;
  } cases[] = {
      {"device read 2", Fault(DeviceFault::Read, 2), {}, false},
      {"link drops", Fault(DeviceFault::Disconnect, 3), {}, false},
      {"desktop disk full", {}, DiskFault(FileFault::NoSpace, 5000), false},
      {"desktop rename", {}, DiskFault(FileFault::Rename), false},
      {"open on the device", Fault(DeviceFault::Open), {}, false},
  };
  // Each case restores the old desktop file and uses a fresh copier on the same faulty device and
  // file system. The final Names check means no temporary file was left beside the desktop file.
  for (const Case& c : cases) {
    WriteFile(desktop + "/Orders.pdb", old);
    d.Plan(c.device);
    files.Plan(c.desktop);
    rCopy copier(d, files, Sink());
    EXPECT_FALSE(copier.copy("\\Orders.pdb", desktop + "/Orders.pdb")) << c.what;
    EXPECT_EQ(ReadFile(desktop + "/Orders.pdb"), old) << c.what;
    EXPECT_EQ(Names(desktop), std::vector<std::string>{"Orders.pdb"}) << c.what;
  }
  // A time that cannot be set is a failure (the copy itself is whole).
  d.Plan({});
  files.Plan({});
  rCopy copier(d, files, Sink());
  // The setter answers EPERM as its errno value. The bytes are in place, but the copy still
  // reports failure.
  copier.SetDesktopTimeSetter([](const std::string&, int64_t) { return EPERM; });
  EXPECT_FALSE(copier.copy("\\Orders.pdb", desktop + "/Orders.pdb"));
}

TEST_F(RemoteCopyTest, SendCarriesTheDesktopTimeAndMakesFolders) {
  Conf("id=1\n");
  fs::create_directories(Fs("My Documents"));
  const std::string content = Bytes(9000, 's');
  WriteFile(desktop + "/Orders.pdb", content);
  SetTime(desktop + "/Orders.pdb", 1173968701);
  FolderDevice folder(device);
  FaultyDevice d(folder);
  rCopy copier(d, EngineFiles(), Sink());
  // Only "My Documents" exists, so Corvalin and Sub must be made on the way.
  ASSERT_TRUE(copier.send(desktop + "/Orders.pdb", "\\My Documents\\Corvalin\\Sub\\Orders.pdb"));
  EXPECT_EQ(ReadFile(Fs("My Documents/Corvalin/Sub/Orders.pdb")), content);
  EXPECT_EQ(TimeOf(Fs("My Documents/Corvalin/Sub/Orders.pdb")), 1173968701);
  // Every level from the top was asked for; the existing one answered "already exists".
  std::vector<std::string> folders;
  // The faulty device logs each call as "Name:argument". "CreateFolder:" has 13 characters, so
  // substr(13) leaves the folder.
  for (const std::string& call : d.Log())
    if (call.rfind("CreateFolder:", 0) == 0) folders.push_back(call.substr(13));
  EXPECT_EQ(folders, (std::vector<std::string>{"\\My Documents", "\\My Documents\\Corvalin",
                                               "\\My Documents\\Corvalin\\Sub"}));
  // Again over the existing file, under another letter case: the file keeps its name.
  WriteFile(desktop + "/Orders.pdb", "new");
  SetTime(desktop + "/Orders.pdb", 1200000000);
  // The target is given in another letter case. The rename lands on the existing name, so the
  // folder still holds one file under its old spelling.
  ASSERT_TRUE(copier.send(desktop + "/Orders.pdb", "\\my documents\\corvalin\\sub\\ORDERS.PDB"));
  EXPECT_EQ(Names(Fs("My Documents/Corvalin/Sub")), std::vector<std::string>{"Orders.pdb"});
  EXPECT_EQ(ReadFile(Fs("My Documents/Corvalin/Sub/Orders.pdb")), "new");
  int64_t seconds = 0;
  ASSERT_TRUE(copier.getRemoteFileTime("\\My Documents\\Corvalin\\Sub\\Orders.pdb", &seconds));
  EXPECT_EQ(seconds, 1200000000);
  // Round trip: what goes to the device comes back with the same time.
  ASSERT_TRUE(copier.copy("\\My Documents\\Corvalin\\Sub\\Orders.pdb", desktop + "/back.pdb"));
  EXPECT_EQ(TimeOf(desktop + "/back.pdb"), 1200000000);
  EXPECT_TRUE(trace.empty());
}

// A copier asks for a folder's levels once; a folder it made that was removed before a later send there
// is made again by that send, which then succeeds.
TEST_F(RemoteCopyTest, AFolderRemovedAfterASendIsMadeAgain) {
  Conf("id=1\n");
  WriteFile(desktop + "/Orders.pdb", "new");
  FolderDevice folder(device);
  FaultyDevice d(folder);
  rCopy copier(d, EngineFiles(), Sink());
  const auto folderCalls = [&d] {
    size_t n = 0;
    for (const std::string& call : d.Log()) n += call.rfind("CreateFolder:", 0) == 0;
    return n;
  };
  // Two folder levels, \A and \A\B, are asked for: two CreateFolder calls.
  ASSERT_TRUE(copier.send(desktop + "/Orders.pdb", "\\A\\B\\One.pdb"));
  const size_t first = folderCalls();
  EXPECT_EQ(first, 2u);
  // The same folders in lower case cause no new calls, because the copier remembers folders
  // without letter case.
  ASSERT_TRUE(copier.send(desktop + "/Orders.pdb", "\\a\\b\\Two.pdb"));
  EXPECT_EQ(folderCalls(), first);
  fs::remove_all(Fs("A"));
  // After the folders are removed outside the copier, the next send must still succeed, and it
  // asks for both levels again: first + 2.
  ASSERT_TRUE(copier.send(desktop + "/Orders.pdb", "\\A\\B\\Three.pdb"));
  EXPECT_EQ(Names(Fs("A/B")), std::vector<std::string>{"Three.pdb"});
  EXPECT_EQ(ReadFile(Fs("A/B/Three.pdb")), "new");
  EXPECT_EQ(folderCalls(), first + 2);
  EXPECT_TRUE(trace.empty());
}

TEST_F(RemoteCopyTest, FailedSendKeepsTheDeviceFileByteForByte) {
  // The readonly entry makes the device file under Locked read-only, so the rename over it must
  // fail.
  Conf("id=1\nreadonly=\\Locked\\Orders.pdb\n");
  const std::string old = Bytes(20000, 'o');
  // One million bytes make the send write in several pieces, so the third write and the fault at
  // byte 10,000 fall inside it.
  const std::string fresh = Bytes(1000000, 'f');  // crosses in several pieces
  WriteFile(Fs("Corvalin/Orders.pdb"), old);
  WriteFile(Fs("Locked/Orders.pdb"), old);
  WriteFile(desktop + "/Orders.pdb", fresh);
  FolderDevice folder(device);
  FaultyDevice d(folder);
  struct Case {
    const char* what;
    DeviceFaultPlan plan;
    const char* target;
  } cases[] = {
      {"open", Fault(DeviceFault::Open, 1, 0, DeviceError::None, ".tmp"), "Corvalin"},
      {"first write", Fault(DeviceFault::Write, 1), "Corvalin"},
      {"third write", Fault(DeviceFault::Write, 3), "Corvalin"},
      {"full after 10000 bytes", Fault(DeviceFault::WriteAtByte, 1, 10000), "Corvalin"},
      {"set time", Fault(DeviceFault::SetTime), "Corvalin"},
      {"rename", Fault(DeviceFault::Rename), "Corvalin"},
      {"folder", Fault(DeviceFault::CreateFolder, 1, 0, DeviceError::AccessDenied), "Corvalin"},
      {"read-only device file", {}, "Locked"},
  };
  // A fresh copier is used for each case, so it has no remembered folders. The "folder" case
  // therefore really reaches CreateFolder and hits its fault.
  for (const Case& c : cases) {
    d.Plan(c.plan);
    rCopy copier(d, EngineFiles(), Sink());
    const std::string target = std::string("\\") + c.target + "\\Orders.pdb";
    EXPECT_FALSE(copier.send(desktop + "/Orders.pdb", target)) << c.what;
    EXPECT_EQ(ReadFile(Fs(std::string(c.target) + "/Orders.pdb")), old) << c.what;
    EXPECT_EQ(Names(Fs(c.target)), std::vector<std::string>{"Orders.pdb"}) << c.what;
    // Exactly one injected fault shows that the planned fault, and not some other error, made the
    // send fail.
    if (c.plan.fault != DeviceFault::None) {
      EXPECT_EQ(d.FaultsInjected(), 1) << c.what;
    }
  }
  // The link dropping at every call of a send in turn.
  d.Plan({});
  // A clean send to a new folder, logged so the test knows how many device calls a send makes.
  rCopy counter(d, EngineFiles(), Sink());
  const size_t before = d.Log().size();
  ASSERT_TRUE(counter.send(desktop + "/Orders.pdb", "\\Other\\Orders.pdb"));
  const std::vector<std::string> log = d.Log();
  // The cast makes the size usable as an iterator offset, and the slice keeps only the calls made
  // by this send.
  const std::vector<std::string> sendCalls(log.begin() + static_cast<long>(before), log.end());
  const int calls = static_cast<int>(sendCalls.size());
  // The send's last call forces the folder's names onto the store, after the rename.
  ASSERT_EQ(sendCalls.back(), "SyncFolder:\\Other");
  // The counter's send replaced the file, so the old bytes are restored before the drops.
  WriteFile(Fs("Other/Orders.pdb"), old);
  // For each k, the link drops at the send's k-th call, counted from 0, so every call of a send is
  // tried as the point of failure.
  for (int k = 0; k < calls; ++k) {
    d.Plan(Fault(DeviceFault::Disconnect, k));
    rCopy copier(d, EngineFiles(), Sink());
    EXPECT_FALSE(copier.send(desktop + "/Orders.pdb", "\\Other\\Orders.pdb")) << k;
    // The plan is cleared so the checks and the clean-up below run on a working link.
    d.Plan({});
    // Dropped at that last call, the send fails (the store may not keep the new name) with the new
    // file, whole, under the name.
    const bool renamed = k == calls - 1;
    EXPECT_EQ(ReadFile(Fs("Other/Orders.pdb")), renamed ? fresh : old) << k;
    if (renamed) WriteFile(Fs("Other/Orders.pdb"), old);
    // A temporary file the dropped link kept goes with the next send's clean-up.
    copier.RemoveStaleDeviceTemporaries("\\Other\\Orders.pdb");
    EXPECT_EQ(Names(Fs("Other")), std::vector<std::string>{"Orders.pdb"}) << k;
  }
  // A desktop file that cannot be read changes nothing.
  EXPECT_FALSE(counter.send(desktop + "/none.pdb", "\\Corvalin\\Orders.pdb"));
  EXPECT_EQ(ReadFile(Fs("Corvalin/Orders.pdb")), old);
}

// Sends that leave their folder syncs to the caller: each folder is listed once, and no send syncs it;
// the caller's sync of the list is what makes the names durable.
TEST_F(RemoteCopyTest, DeferredSendsListEachFolderOnceForTheCaller) {
  Conf("id=1\n");
  WriteFile(desktop + "/Orders.pdb", "new");
  FolderDevice folder(device);
  FaultyDevice d(folder);
  rCopy copier(d, EngineFiles(), Sink());
  std::vector<std::string> folders;
  copier.DeferFolderSyncs(&folders);
  // Two sends go into \A, one into \B and one into the root, to check that each folder is listed
  // once and in first-use order.
  for (const char* target : {"\\A\\One.pdb", "\\A\\Two.pdb", "\\B\\One.pdb", "\\Top.pdb"})
    ASSERT_TRUE(copier.send(desktop + "/Orders.pdb", target)) << target;
  // The root folder is listed as "\".
  EXPECT_EQ(folders, (std::vector<std::string>{"\\A", "\\B", "\\"}));
  // No send synced a folder itself, although each send renamed a file.
  for (const std::string& call : d.Log()) EXPECT_NE(call.rfind("SyncFolder", 0), 0u) << call;
  EXPECT_EQ(ReadFile(Fs("A/Two.pdb")), "new");
  EXPECT_EQ(ReadFile(Fs("Top.pdb")), "new");
  // The caller's sync of each listed folder succeeds. A missing folder answers NotFound.
  for (const std::string& f : folders) EXPECT_EQ(d.SyncFolder(f), DeviceError::None) << f;
  EXPECT_EQ(d.SyncFolder("\\Missing"), DeviceError::NotFound);
  // Without the list, each send syncs its folder.
  copier.DeferFolderSyncs(nullptr);
  // With the list removed, the send's last device call is the sync of its own folder.
  ASSERT_TRUE(copier.send(desktop + "/Orders.pdb", "\\A\\Three.pdb"));
  EXPECT_EQ(d.Log().back(), "SyncFolder:\\A");
}

// A send held just before its rename: the device file is still the old one and the new bytes wait under
// the temporary name; released, the rename puts them in place in one step.
TEST_F(RemoteCopyTest, HeldSendShowsTheOldFileUntilTheRename) {
  Conf("id=1\n");
  WriteFile(Fs("C/Orders.pdb"), "old");
  WriteFile(desktop + "/Orders.pdb", "new");
  FolderDevice folder(device);
  FaultyDevice d(folder);
  // The device stops at its next Rename call until Release, leaving the send paused between
  // writing and renaming.
  d.HoldAt("Rename");
  bool sent = false;
  // The send blocks at the held rename, so it runs on another thread while this one inspects the
  // folder.
  std::thread worker([&] {
    // A copier with the default file system and no trace sink.
    rCopy copier(d);
    sent = copier.send(desktop + "/Orders.pdb", "\\C\\Orders.pdb");
  });
  d.WaitUntilHeld();
  EXPECT_EQ(ReadFile(Fs("C/Orders.pdb")), "old");
  // The sorted names are the device file and the temporary file. "Orders.pdb" is a prefix of the
  // temporary name "Orders.pdb.<pid>-<n>.tmp", so it sorts first and names[1] is the temporary
  // file.
  const std::vector<std::string> names = Names(Fs("C"));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(ReadFile(Fs("C/" + names[1])), "new");
  d.Release();
  worker.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(ReadFile(Fs("C/Orders.pdb")), "new");
  EXPECT_EQ(Names(Fs("C")), std::vector<std::string>{"Orders.pdb"});
}

// A send asked to hold the new file hands over a hold that keeps every other writer out of the file
// under its name until it ends, whether the device holds it through the descriptor that wrote it (the
// folder device) or by its name after closing it (a device file without that); the facts it gives of
// the new file are those a look at the file finds afterwards.
TEST_F(RemoteCopyTest, HeldSendKeepsOtherWritersOutAndGivesTheFilesFacts) {
  // The wrapped device holds the file by name after closing it, while the folder device holds the
  // writing descriptor.
  Conf("id=1\n");
  FolderDevice folder(device);
  FaultyDevice wrapped(folder);  // its files have no hold of their own
  struct Case {
    const char* what;
    DeviceConnection* device;
  } cases[] = {{"held through the writing descriptor", &folder}, {"held by its name", &wrapped}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Fs("C/Orders.pdb"), "old");
    rCopy copier(*c.device, EngineFiles(), Sink());
    std::unique_ptr<FileLock> hold;
    SentFileFacts sent;
    const std::string bytes = Bytes(3000, 'h');
    // The write callback returns Append's result, 0 or an errno value. The file's time is given in
    // Unix seconds.
    ASSERT_TRUE(copier.sendWritten([&bytes](WritableFile& out) { return out.Append(bytes.data(), bytes.size()); },
                                   1173968701, "\\C\\Orders.pdb", &hold, &sent));
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(ReadFile(Fs("C/Orders.pdb")), bytes);
    std::unique_ptr<FileLock> other;
    // While the hold lives, another attempt with a zero wait answers ETIMEDOUT instead of waiting.
    EXPECT_EQ(HoldFileForChange(EngineFiles(), Fs("C/Orders.pdb"), 0, &other), ETIMEDOUT);
    struct stat st;
    ASSERT_EQ(::stat(Fs("C/Orders.pdb").c_str(), &st), 0);
    EXPECT_TRUE(sent.known);
    // The facts from the send match what stat finds afterwards, so the caller need not open the
    // file again.
    EXPECT_EQ(sent.size, static_cast<uint64_t>(st.st_size));
    uint64_t listed = 0;
    std::unique_ptr<DeviceFile> look;
    // Reopened through the folder device, the file's write time equals the facts from the send,
    // and it converts back to the seconds that were sent.
    ASSERT_EQ(folder.Open("\\C\\Orders.pdb", DeviceOpenMode::Read, &look), DeviceError::None);
    ASSERT_EQ(look->GetWriteTime(&listed), DeviceError::None);
    look->Close();
    EXPECT_EQ(sent.fileTime, listed);
    EXPECT_EQ(FileTimeToUnix(sent.fileTime), 1173968701);
    // Ending the hold lets another writer in at once.
    hold.reset();
    EXPECT_EQ(HoldFileForChange(EngineFiles(), Fs("C/Orders.pdb"), 0, &other), 0);
    EXPECT_EQ(Names(Fs("C")), std::vector<std::string>{"Orders.pdb"});
    EXPECT_TRUE(trace.empty());
  }
}

TEST_F(RemoteCopyTest, LeftoversOfEndedWritersAreRemoved) {
  Conf("id=1\n");
  WriteFile(Fs("C/Orders.pdb"), "old");
  // Process id 99999999 is taken as one that does not exist, so its leftover is stale.
  WriteFile(Fs("C/Orders.pdb.99999999-1.tmp"), "killed writer");  // no such process
  // The test's parent process is running, so a leftover named with its pid counts as still being
  // written and must stay.
  const std::string living = "Orders.pdb." + std::to_string(::getppid()) + "-77.tmp";  // our parent runs
  WriteFile(Fs("C/" + living), "a writer still running");
  // This process's own leftover is not being written by the copier, so it is stale too.
  WriteFile(Fs("C/Orders.pdb." + std::to_string(::getpid()) + "-78.tmp"), "this process, no longer writing");
  // The leftover belongs to another file, so a send to Orders.pdb leaves it alone.
  WriteFile(Fs("C/Other.pdb.99999999-1.tmp"), "another file's");
  WriteFile(desktop + "/Orders.pdb", "new");
  FolderDevice d(device);
  rCopy copier(d, EngineFiles(), Sink());
  ASSERT_TRUE(copier.send(desktop + "/Orders.pdb", "\\C\\Orders.pdb"));
  std::vector<std::string> expected{"Orders.pdb", "Other.pdb.99999999-1.tmp", living};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(Fs("C")), expected);
}

// Copiers sharing a run's listings list a device folder once for all their sends, and each send still
// removes its own file's leftovers (and no other file's) and lands in the folder found without case.
TEST_F(RemoteCopyTest, SharedListingsListAFolderOnceForTheRun) {
  Conf("id=1\n");
  WriteFile(Fs("C/Orders.pdb.99999999-1.tmp"), "killed writer");
  WriteFile(Fs("C/Other.pdb.99999999-2.tmp"), "killed writer");
  WriteFile(Fs("C/Third.pdb.99999999-3.tmp"), "another file's");
  const std::string living = "Other.pdb." + std::to_string(::getppid()) + "-77.tmp";  // our parent runs
  WriteFile(Fs("C/" + living), "a writer still running");
  WriteFile(desktop + "/Orders.pdb", "orders");
  WriteFile(desktop + "/Other.pdb", "other");
  FolderDevice folder(device);
  FaultyDevice d(folder);
  DeviceTemporaryListings listings;
  // One copier for each database, all sharing one listing, as the header describes for a run.
  for (const char* name : {"Orders.pdb", "Other.pdb"}) {
    rCopy copier(d, EngineFiles(), Sink());  // one copier a database, as the run makes them
    copier.ShareTemporaryListings(&listings);
    // The folder is given as "\c", and the file lands in the existing "C".
    ASSERT_TRUE(copier.send(desktop + "/" + name, std::string("\\c\\") + name)) << name;
  }
  // Both dead leftovers of the two sent files are removed. The living writer's leftover and the
  // third file's leftover stay.
  std::vector<std::string> expected{"Orders.pdb", "Other.pdb", "Third.pdb.99999999-3.tmp", living};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(Fs("C")), expected);
  EXPECT_EQ(ReadFile(Fs("C/Orders.pdb")), "orders");
  EXPECT_EQ(ReadFile(Fs("C/Other.pdb")), "other");
  const std::vector<std::string> log = d.Log();
  // Two copiers sending into one folder list it only once.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& call) { return call.rfind("FindAll", 0) == 0; }),
            1);
}

// Sends alternate between two versions in a child process killed at random moments: the device file is
// always one version whole, and the next send leaves no temporary file.
TEST_F(RemoteCopyTest, KilledSendsLeaveTheOldOrTheNewFile) {
  Conf("id=1\n");
  // The two versions differ in size and content, so a torn or mixed file matches neither.
  const std::string a = Bytes(200000, 'A'), b = Bytes(150000, 'B');
  WriteFile(desktop + "/a.pdb", a);
  WriteFile(desktop + "/b.pdb", b);
  WriteFile(Fs("Corvalin/Orders.pdb"), a);
  // The seed is printed; CVLSYNC_KILL_SEED replays a run that failed.
  const unsigned seed = ReplaySeed("CVLSYNC_KILL_SEED", "kill pauses");
  SCOPED_TRACE("CVLSYNC_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  // Each kill falls after a random pause between 0 and 4,000,000 ns.
  std::uniform_int_distribution<long> pause(0, 4000000);  // up to 4 ms
  int seenA = 0, seenB = 0;
  for (int kill = 0; kill < 200; ++kill) {
    // The child sends for ever and ends only when it is killed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FolderDevice d(device);
      rCopy copier(d);
      // i = 0 sends b.pdb, so the first send already changes the file, which starts as a.
      for (unsigned i = 0;; ++i) copier.send(desktop + (i % 2 ? "/a.pdb" : "/b.pdb"), "\\Corvalin\\Orders.pdb");
    }
    struct timespec wait = {0, pause(random)};
    ::nanosleep(&wait, nullptr);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string now = ReadFile(Fs("Corvalin/Orders.pdb"));
    // Whatever moment the kill hits, the device file must be one whole version.
    ASSERT_TRUE(now == a || now == b) << "kill " << kill << ": " << now.size() << " bytes";
    (now == a ? seenA : seenB)++;
  }
  // The killed children's leftovers belong to processes that have ended, so this send's clean-up
  // removes them all.
  FolderDevice d(device);
  rCopy copier(d);
  ASSERT_TRUE(copier.send(desktop + "/b.pdb", "\\Corvalin\\Orders.pdb"));
  EXPECT_EQ(Names(Fs("Corvalin")), std::vector<std::string>{"Orders.pdb"});
  // Every kill was counted under one of the two versions.
  EXPECT_EQ(seenA + seenB, 200);
}

// The write needs the store to keep 51,200 bytes free after it. With 61,200 free, growing 5,000 to
// 15,000 leaves exactly 51,200 and is allowed, while one byte more is refused. A store already
// below the reserve refuses even a shrinking write, and a free count that cannot be read allows
// the write.
TEST_F(DeviceTest, FreeSpaceRule) {
  FolderDevice folder(device);
  FaultyDevice d(folder);
  struct Case {
    const char* freeBytes;
    int64_t oldSize, newSize;
    bool allowed;
  } cases[] = {
      {"51199", 1000, 1000, false}, {"51199", 1000, 10, false},  // below the reserve: nothing
      {"61200", 5000, 15000, true}, {"61200", 5000, 15001, false},
      {"51200", 20000, 100, true},  {"51200", 100, 100, true},   {"51200", 100, 101, false},
      {"0", 0, 0, false},           {"fail", 0, 100000000, true},  // the store cannot be asked
      {"18446744073709551615", 0, 100000000, true},
  };
  for (const Case& c : cases) {
    Conf(std::string("free_bytes=") + c.freeBytes + "\n");
    std::vector<std::string> errors;
    const bool allowed = CheckDeviceFreeSpace(d, "Orders", c.oldSize, c.newSize,
                                              [&](const std::string& text) { errors.push_back(text); });
    EXPECT_EQ(allowed, c.allowed) << c.freeBytes << " " << c.oldSize << "->" << c.newSize;
    // A refusal gives exactly one message naming the database, both sizes, the free bytes and the
    // reserve. An allowed write gives none.
    EXPECT_EQ(errors, allowed ? std::vector<std::string>{}
                              : std::vector<std::string>{
                                    "There is insufficient free space to update this handheld database: Orders (the "
                                    "new copy is " + std::to_string(c.newSize) + " bytes where the old one was " +
                                    std::to_string(c.oldSize) + "; " + c.freeBytes +
                                    " bytes are free and 51200 must stay free on the storage card)"});
  }
  Conf("free_bytes=51199\n");
  // With the free-space query faulted, the write is allowed although the configuration says
  // 51,199. A null callback is accepted.
  d.Plan(Fault(DeviceFault::FreeBytes));
  EXPECT_TRUE(CheckDeviceFreeSpace(d, "Orders", 0, 1, nullptr));
}

TEST_F(DeviceTest, PairingWritesTheDeviceAndThePartner) {
  RegistryStore store(scratch + "/registry");
  const std::string fresh = scratch + "/card";
  std::string error;
  // Pairing a new folder writes a connectable device there with a fresh id and the personal
  // folder.
  ASSERT_TRUE(PairDevice(store, fresh, "Bob's PPC", &error)) << error;
  FolderDevice d(fresh);
  EXPECT_EQ(d.Connect(), DeviceConnectResult::Connected);
  // The fresh id is neither the invalid id nor the guest id.
  const int32_t id = d.DeviceId();
  EXPECT_NE(id, kInvalidDeviceId);
  EXPECT_NE(id, kGuestDeviceId);
  std::string personal;
  ASSERT_TRUE(d.PersonalFolder(&personal));
  EXPECT_EQ(personal, "\\My Documents");
  char hex[16];
  // The partner key is the id in lower-case hex without "0x".
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(id));
  std::string value;
  ASSERT_TRUE(store.ReadString(std::string(kCePartnersKey) + "\\" + hex, "DisplayName", value));
  EXPECT_EQ(value, "Bob's PPC");
  ASSERT_TRUE(store.ReadString(kCeServicesKey, "Last Device", value));
  EXPECT_EQ(value, hex);
  ::unsetenv("CVLSYNC_DEVICE");
  EXPECT_EQ(DeviceFolderSetting(store), fs::canonical(fresh).string());
  ::setenv("CVLSYNC_DEVICE", "/somewhere/else", 1);
  EXPECT_EQ(DeviceFolderSetting(store), "/somewhere/else");
  ::unsetenv("CVLSYNC_DEVICE");

  // Pairing again keeps the device's id and configuration; a configured id is taken as it stands.
  WriteFile(fresh + "/device.conf", ReadFile(fresh + "/device.conf") + "card=SD Card\n");
  ASSERT_TRUE(PairDevice(store, fresh, "Bob", &error)) << error;
  EXPECT_EQ(d.DeviceId(), id);
  EXPECT_NE(ReadFile(fresh + "/device.conf").find("card=SD Card"), std::string::npos);
  // An id already configured is used as the partner key: 0x1A2B becomes "1a2b".
  WriteFile(device + "/device.conf", "id=0x1A2B\n");
  ASSERT_TRUE(PairDevice(store, device, "Ann", &error)) << error;
  ASSERT_TRUE(store.ReadString(std::string(kCePartnersKey) + "\\1a2b", "DisplayName", value));
  EXPECT_EQ(value, "Ann");

  // A guest id cannot be paired, and neither can an empty name.
  WriteFile(device + "/device.conf", "id=-1\n");
  EXPECT_FALSE(PairDevice(store, device, "Guest", &error));
  EXPECT_FALSE(PairDevice(store, device, "", &error));

  // The command: the name comes as UTF-8 and is stored as Windows-1252.
  std::string message;
  // The command gets a UTF-8 name and stores its Windows-1252 form. On success it answers 0 with a
  // message that contains the id.
  EXPECT_EQ(RunPairCommand(store, {scratch + "/second", "Ren\xc3\xa9"}, &message), 0) << message;
  FolderDevice second(scratch + "/second");
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(second.DeviceId()));
  ASSERT_TRUE(store.ReadString(std::string(kCePartnersKey) + "\\" + hex, "DisplayName", value));
  EXPECT_EQ(value, "Ren\xe9");
  EXPECT_NE(message.find(hex), std::string::npos);
  // A missing name answers 2, and so does a name the command rejects.
  EXPECT_EQ(RunPairCommand(store, {scratch + "/third"}, &message), 2);
  EXPECT_EQ(RunPairCommand(store, {scratch + "/third", "\xe6\x97\xa5"}, &message), 2);
  // The name becomes the partner's desktop folder, which a run refuses to leave: refused at once.
  for (const char* unusable : {"..", ".", "a/b", "a\\b", "tab\there"}) {
    EXPECT_EQ(RunPairCommand(store, {scratch + "/third", unusable}, &message), 2) << unusable;
    EXPECT_NE(message.find("folder name"), std::string::npos) << message;
  }
  // The refusals above came before the folder was made.
  EXPECT_FALSE(fs::exists(scratch + "/third"));
  WriteFile(scratch + "/file", "not a folder");
  // A path that is a file and not a folder answers 1.
  EXPECT_EQ(RunPairCommand(store, {scratch + "/file", "X"}, &message), 1);
}

// A symbolic link on the device (a hostile or odd card) never leads a write to the desktop's files.
TEST_F(RemoteCopyTest, LinksOnTheDeviceAreNotFollowed) {
  Conf("id=1\n");
  fs::create_directories(scratch + "/private");
  WriteFile(scratch + "/private/Orders.pdb", "private");
  // A folder link and a file link on the device both point at a private desktop folder.
  fs::create_directory_symlink(scratch + "/private", Fs("Corvalin"));
  fs::create_symlink(scratch + "/private/Orders.pdb", Fs("Orders.pdb"));
  WriteFile(desktop + "/Orders.pdb", "from the desktop");
  FolderDevice d(device);
  std::vector<DeviceFindEntry> found;
  // Links are left out of listings, and a link to a folder has no attributes.
  ASSERT_TRUE(d.FindAll("\\*", false, &found));
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(d.Attributes("\\Corvalin"), kDeviceNoAttributes);
  rCopy copier(d, EngineFiles(), Sink());
  // A send through the linked folder fails, so no write reaches the private file. A copy from the
  // linked file fails as well.
  EXPECT_FALSE(copier.send(desktop + "/Orders.pdb", "\\Corvalin\\Orders.pdb"));
  EXPECT_FALSE(copier.copy("\\Orders.pdb", desktop + "/Orders.pdb"));
  // A send to the link's own name replaces the link itself. The private file keeps its content,
  // and no new file appears beside it.
  EXPECT_TRUE(copier.send(desktop + "/Orders.pdb", "\\Orders.pdb"));  // replaces the link, not its file
  EXPECT_EQ(ReadFile(scratch + "/private/Orders.pdb"), "private");
  EXPECT_EQ(Names(scratch + "/private"), std::vector<std::string>{"Orders.pdb"});
  EXPECT_EQ(ReadFile(desktop + "/Orders.pdb"), "from the desktop");
}

}  // namespace
}  // namespace corvalin
