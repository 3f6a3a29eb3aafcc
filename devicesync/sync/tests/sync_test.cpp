// The sync run: the walkers (partner, device folder, listing, storage cards, install folder) and the
// device database handler.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "codepage.h"
#include "corvalin_pdb.h"
#include "device_pairing.h"
#include "device_pdb.h"
#include "faulty_device.h"
#include "faulty_file_system.h"
#include "file_replace.h"
#include "record_image.h"
#include "sync_test_support.h"
#include "walkers.h"
#include "database_messages.h"
#include "product_sources.h"
#include "internal/field_bytes.h"

namespace corvalin {
namespace {

namespace fs = std::filesystem;

class WalkerTest : public SyncWorldTest {
 protected:
  // Lists the device as a run does, with the stand-in session.
  void Walk(DeviceConnection& dev, StandInSession& session, DeviceWalker& walker) {
    // The desktop walker must be initialised before the device walker, because PrepareStorageCards
    // below takes it to reach the partner folder on the desktop.
    DesktopWalker desktop(dev, &session);
    // Any call to the sleeper fails the test, so a walk over a device without a usable id shows up
    // as a failure rather than a silent wait.
    desktop.SetSleeper([](int) { FAIL() << "no wait expected"; });
    const std::string user = "Bob";
    // The two walkers use different success codes: DesktopWalker::Init answers 1 when it succeeds,
    // DeviceWalker::Init answers 0.
    ASSERT_EQ(desktop.Init(&user), 1);
    ASSERT_EQ(walker.Init(user), 0);
    // The session's folder is given as the fallback, which is kept only when no personal folder or
    // known storage folder holds the database folder.
    walker.FindDatabaseFolders(session.GetCorvalinPPCDir());
    walker.PrepareStorageCards(desktop);
  }
};

// GetPartnerName first looks for a partner key named by the device id, then falls back to the
// partner named in "Last Device"; the fallback flag tells which of the two answered.
TEST_F(WalkerTest, PartnerNameByDeviceIdAndByLastDevice) {
  RegistryStore& store = UserRegistry();
  std::string name;
  bool fallback = true;
  EXPECT_FALSE(GetPartnerName(*folderDevice, store, &name, &fallback));  // no partner key at all

  // The id 0x1A2B selects the key "1a2b".
  ASSERT_TRUE(store.WriteString(std::string(kCePartnersKey) + "\\1a2b", "DisplayName", "Bob"));
  // Both partners exist, so the lookup by id has to beat "Last Device" = 77 for the answer to be
  // "Bob".
  ASSERT_TRUE(store.WriteString(std::string(kCePartnersKey) + "\\77", "DisplayName", "Ann"));
  ASSERT_TRUE(store.WriteString(kCeServicesKey, "Last Device", "77"));
  EXPECT_TRUE(GetPartnerName(*folderDevice, store, &name, &fallback));
  EXPECT_EQ(name, "Bob");
  // The name came from the device's own key, so the flag is cleared.
  EXPECT_FALSE(fallback);

  // Another device: only "Last Device" names a partner, and the device counts as not identified.
  device->Config("id=0x99\npersonal=\\My Documents\n");
  // There is no key "99" for id 0x99, so "Last Device" = 77 gives "Ann" and the flag is set.
  EXPECT_TRUE(GetPartnerName(*folderDevice, store, &name, &fallback));
  EXPECT_EQ(name, "Ann");
  EXPECT_TRUE(fallback);
  ASSERT_TRUE(store.WriteString(kCeServicesKey, "Last Device", "55"));
  // "Last Device" now names the partner "55", which has no key, so the lookup fails while the flag
  // stays set.
  EXPECT_FALSE(GetPartnerName(*folderDevice, store, &name, &fallback));
  EXPECT_TRUE(fallback);
}

// An id of -1 counts as a guest; Init keeps asking for the id, sleeping 2000 ms between tries
// through the injected sleeper.
TEST_F(WalkerTest, DesktopInitWaitsForAGuestIdThroughTheSleeper) {
  StandInSession session(partner);
  device->Config("id=-1\n");
  DesktopWalker desktop(*folderDevice, &session);
  std::vector<int> waits;
  desktop.SetSleeper([&](int ms) {
    waits.push_back(ms);
    // A real id appears during the third sleep, so Init succeeds after exactly three waits of 2000
    // ms each.
    if (waits.size() == 3) device->Config("id=0x1A2B\n");
  });
  const std::string user = "Bob";
  EXPECT_EQ(desktop.Init(&user), 1);
  EXPECT_EQ(waits, std::vector<int>(3, 2000));
  EXPECT_TRUE(session.started);
  EXPECT_EQ(session.deviceId, 0x1A2B);
  // Once the session has started with the device's id, the root for database files is the partner
  // folder.
  EXPECT_EQ(desktop.GetPDBRoot(), partner);

  // A guest for good: 30 waits, then refused; an invalid id and a failed connection are refused at once.
  device->Config("id=-1\n");
  waits.clear();
  // There is no session and no user here, so the only way out of the guest state is to run out of
  // tries.
  DesktopWalker guest(*folderDevice, nullptr);
  guest.SetSleeper([&](int ms) { waits.push_back(ms); });
  EXPECT_EQ(guest.Init(nullptr), 0);
  // After 30 waits the desktop walker gives up and Init answers 0.
  EXPECT_EQ(waits.size(), 30u);
  // Each of these setups is refused before any wait: id 0 is invalid, and "fail" and "efail" make
  // the connection fail.
  for (const char* conf : {"id=0\n", "id=5\nconnect=fail\n", "id=5\nconnect=efail\n"}) {
    device->Config(conf);
    DesktopWalker w(*folderDevice, nullptr);
    w.SetSleeper([](int) { ADD_FAILURE(); });
    EXPECT_EQ(w.Init(nullptr), 0) << conf;
    DeviceWalker dw(*folderDevice);
    // For the device walker, a failed connection answers 3 and an invalid id answers 0; for
    // example "id=5\nconnect=efail\n" contains "fail" and so expects 3.
    EXPECT_EQ(dw.Init("Bob"), std::string(conf).find("fail") != std::string::npos ? 3 : 0) << conf;
  }
  // A timed-out wait goes on.
  device->Config("id=5\nconnect=timeout\n");
  DesktopWalker timedOut(*folderDevice, nullptr);
  // A connection that times out still counts as a successful Init.
  EXPECT_EQ(timedOut.Init(nullptr), 1);
  // A session that does not start fails the walker.
  device->Config("id=5\n");
  // Setting initResult to false makes the session refuse to start, and that alone fails Init.
  StandInSession refusing(partner);
  refusing.initResult = false;
  DesktopWalker w(*folderDevice, &refusing);
  EXPECT_EQ(w.Init(&user), 0);
  EXPECT_FALSE(w.SessionStarted());
}

// Each case names the device folders that exist and the folder the device walker should settle on
// for its databases.
TEST_F(WalkerTest, DatabaseFolderChoice) {
  struct Case {
    const char* conf;
    std::vector<std::string> folders;
    std::vector<std::string> readOnly;
    std::string expected;
  };
  // The personal folder wins, with "\\Corvalin" joined without doubling a trailing backslash;
  // otherwise "\\IPSM" is tried before "\\Storage"; when neither holds a plain folder, the
  // fallback argument is kept as given.
  const std::vector<Case> cases = {
      {"personal=\\My Documents\n", {}, {}, "\\My Documents\\Corvalin"},
      {"personal=\\Docs\\\n", {}, {}, "\\Docs\\Corvalin"},
      {"", {"\\IPSM\\My Documents\\Corvalin", "\\Storage\\My Documents\\Corvalin"}, {},
       "\\IPSM\\My Documents\\Corvalin"},
      {"", {"\\Storage\\My Documents\\Corvalin"}, {}, "\\Storage\\My Documents\\Corvalin"},
      // attribute 17 (read-only folder) is not exactly a folder
      {"", {"\\Storage\\My Documents\\Corvalin"}, {"\\Storage\\My Documents\\Corvalin"}, "My Documents\\Corvalin"},
      {"", {}, {}, "My Documents\\Corvalin"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own device folder, so folders made by an earlier case cannot sway a later
    // one.
    DeviceFixture dev(root + "/dev" + std::to_string(n++));
    std::string conf = std::string("id=5\n") + c.conf;
    // Read-only folders are added through the config, which gives their attribute 17 in place of a
    // plain folder.
    for (const std::string& r : c.readOnly) conf += "readonly=" + r + "\n";
    dev.Config(conf);
    for (const std::string& f : c.folders) dev.Folder(f);
    FolderDevice fd(dev.folder());
    DeviceWalker walker(fd);
    walker.FindDatabaseFolders("My Documents\\Corvalin");
    EXPECT_EQ(walker.DatabaseFolder(), c.expected) << c.conf << " " << n;
    // The listing's root follows the chosen folder, so the paths of main-memory databases are
    // relative to it.
    EXPECT_EQ(walker.List().Root(), c.expected);
  }
}

// This test checks which files are listed, the order they are listed in, and how a storage card
// gets its identity on the first run and keeps it on later runs.
TEST_F(WalkerTest, ListsMainFolderThenCardsAndMakesTheCardIdentity) {
  // The clock sets the new card identity, which takes the form date_time_user: here
  // "20070315_142501_Bob".
  clock.Set(At(2007, 3, 15, 14, 25, 1));
  device->Config("id=0x1A2B\npersonal=\\My Documents\ncard=SD Card\n");
  device->File("\\My Documents\\Corvalin\\a.pdb", "main", 1000000);
  // A file without the ".pdb" ending is not listed.
  device->File("\\My Documents\\Corvalin\\notes.txt", "not a database", 1000000);
  device->File("\\My Documents\\Corvalin\\sub\\a.pdb", "sub one", 1000100);
  device->File("\\SD Card\\My Documents\\Corvalin\\a.pdb", "on the card", 1000200);
  // Only the card's own database folder is searched, so this file in a sub-folder of it is not
  // listed.
  device->File("\\SD Card\\My Documents\\Corvalin\\deeper\\b.pdb", "not looked for", 1000200);
  // A plain root folder that the device does not report as a card is never searched.
  device->Folder("\\Not A Card");

  StandInSession session(partner);
  DeviceWalker walker(*folderDevice);
  Walk(*folderDevice, session, walker);

  const std::string id = "20070315_142501_Bob";
  const DevicePDBList& list = walker.List();
  // The three listed files are the main a.pdb, sub\\a.pdb from the main folder's sub-folder, and
  // the card's a.pdb, with main-memory entries coming first.
  ASSERT_EQ(list.Count(), 3);
  // A main-memory path is relative to the database folder, while a card path is the full device
  // path.
  EXPECT_EQ(list.Get(0)->path, "a.pdb");
  EXPECT_FALSE(list.Get(0)->onCard);
  EXPECT_EQ(list.ModTime(0), 1000000);
  // The size is the length of the content, so "main" gives 4 and "on the card" later gives 11.
  EXPECT_EQ(list.FileSize(0), 4);
  EXPECT_EQ(list.Get(1)->path, "sub\\a.pdb");
  EXPECT_EQ(list.DevicePath(1), "\\My Documents\\Corvalin\\sub\\a.pdb");
  EXPECT_EQ(list.Get(2)->path, "\\SD Card\\My Documents\\Corvalin\\a.pdb");
  EXPECT_TRUE(list.Get(2)->onCard);
  EXPECT_EQ(list.Get(2)->cardId, id);
  EXPECT_EQ(list.ModTime(2), 1000200);
  EXPECT_EQ(list.FileSize(2), 11);
  // The identity file holds the id bytes alone.
  EXPECT_EQ(device->Read("\\SD Card\\My Documents\\Corvalin\\corvalin_id.txt"), id);  // no terminator
  EXPECT_TRUE(fs::is_directory(partner + "/StorageCard_" + id));
  EXPECT_TRUE(fs::is_directory(partner + "/MemCardInstall"));
  // Index 0 gets the one card's desktop folder, and an index past the end answers an empty string.
  EXPECT_EQ(walker.CardDesktopFolders(), std::vector<std::string>{partner + "/StorageCard_" + id});
  EXPECT_EQ(walker.CardDesktopFolder(0), partner + "/StorageCard_" + id);
  EXPECT_EQ(walker.CardDesktopFolder(1), "");
  EXPECT_EQ(walker.FirstCardFolder(), "\\SD Card\\My Documents\\Corvalin");
  EXPECT_FALSE(walker.ListingFailed());
  // A clean walk writes no log lines.
  EXPECT_TRUE(session.lines.empty());

  // The next run, later, reuses the identity and the desktop folder.
  clock.Set(At(2008, 1, 2, 3, 4, 5));
  StandInSession again(partner);
  DeviceWalker second(*folderDevice);
  Walk(*folderDevice, again, second);
  ASSERT_EQ(second.List().Count(), 3);
  EXPECT_EQ(second.List().Get(2)->cardId, id);
  EXPECT_EQ(second.CardDesktopFolders(), walker.CardDesktopFolders());
  EXPECT_EQ(device->Read("\\SD Card\\My Documents\\Corvalin\\corvalin_id.txt"), id);
  // The partner folder still holds just the two folders, and no second StorageCard_ folder
  // appears.
  EXPECT_EQ(TreeOf(partner), (std::vector<std::string>{"MemCardInstall/", "StorageCard_" + id + "/"}));
}

// A card's identity file is written whole: a new file takes the name (a run killed before leaves no
// identity file, and the next run makes one; an empty one, which a run killed while writing the file in
// place left, is refused and kept the card out of every later run).
TEST_F(WalkerTest, ACardIdentityIsWrittenWhole) {
  // The wrapped device records every call, so the test can look for the rename that puts the
  // identity file in place.
  clock.Set(At(2007, 3, 15, 14, 25, 1));
  device->Config("id=0x1A2B\npersonal=\\My Documents\ncard=SD Card\n");
  device->File("\\SD Card\\My Documents\\Corvalin\\a.pdb", "on the card", 1000200);
  const std::string idFile = "\\SD Card\\My Documents\\Corvalin\\corvalin_id.txt";
  FaultyDevice faulty(*folderDevice);
  StandInSession session(partner);
  DeviceWalker walker(faulty);
  Walk(faulty, session, walker);
  ASSERT_EQ(walker.List().Count(), 1);
  EXPECT_EQ(walker.List().Get(0)->cardId, "20070315_142501_Bob");
  EXPECT_EQ(device->Read(idFile), "20070315_142501_Bob");
  const std::vector<std::string> calls = faulty.Log();
  // The test looks for a call of the form "Rename:<idFile>.<suffix>-><idFile>", meaning the id was
  // written under a temporary name beside the identity file and then renamed onto it.
  const auto renamed = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.rfind("Rename:" + idFile + ".", 0) == 0 && c.size() > idFile.size() &&
           c.compare(c.size() - idFile.size() - 2, std::string::npos, "->" + idFile) == 0;
  });
  EXPECT_NE(renamed, calls.end()) << ::testing::PrintToString(calls);
}

// The listing takes each file's time and size from the folder search when the transport's search gives
// them, and opens no file for them; a transport whose search gives names alone has each file opened,
// and a file whose time cannot be read there is not listed.
TEST_F(WalkerTest, ListedTimesComeFromTheSearchOrFromTheOpenedFile) {
  // The contents "a" and "bb" give sizes 1 and 2, listed beside times 1000 and 2000.
  device->File("\\My Documents\\Corvalin\\a.pdb", "a", 1000);
  device->File("\\My Documents\\Corvalin\\b.pdb", "bb", 2000);
  for (const bool withFacts : {true, false}) {
    SCOPED_TRACE(withFacts ? "search with facts" : "search with names alone");
    FaultyDevice faulty(*folderDevice);
    DeviceFaultPlan plan;
    // When the search gives names only, the walker has to open each file to get its time and size.
    plan.searchWithoutFacts = !withFacts;
    // Every open of b.pdb fails, which matters only in the branch where files are opened.
    plan.fault = DeviceFault::Open;
    plan.pathPart = "b.pdb";
    faulty.Plan(plan);
    StandInSession session(partner);
    DeviceWalker walker(faulty);
    Walk(faulty, session, walker);
    std::vector<std::string> listed;
    for (int i = 0; i < walker.List().Count(); ++i)
      listed.push_back(walker.List().Get(i)->path + " " + std::to_string(walker.List().ModTime(i)) + " " +
                       std::to_string(walker.List().FileSize(i)));
    std::sort(listed.begin(), listed.end());
    int opened = 0;
    for (const std::string& call : faulty.Log())
      opened += call.rfind("Open:", 0) == 0 && call.find(".pdb") != std::string::npos ? 1 : 0;
    if (withFacts) {
      EXPECT_EQ(listed, (std::vector<std::string>{"a.pdb 1000 1", "b.pdb 2000 2"}));
      // The search already gave the times and sizes, so no file is opened and the failing open of
      // b.pdb never comes into play.
      EXPECT_EQ(opened, 0);
    } else {
      EXPECT_EQ(listed, (std::vector<std::string>{"a.pdb 1000 1"}));
      // Both files are opened; b.pdb's open fails, so only a.pdb is listed.
      EXPECT_EQ(opened, 2);
    }
  }
}

// Databases waiting in the desktop's MemCardInstall folder are moved to the first card's database
// folder during PrepareStorageCards.
TEST_F(WalkerTest, MemCardInstallFeedsTheFirstCardOnly) {
  device->Config("id=0x1A2B\npersonal=\\My Documents\ncard=Card A\ncard=Card B\n");
  device->Folder("\\Card A");
  device->Folder("\\Card B");
  fs::create_directories(partner + "/MemCardInstall");
  // The upper-case ".PDB" ending is still taken as a database.
  WriteFileBytes(partner + "/MemCardInstall/new.PDB", {'n', 'e', 'w'});
  WriteFileBytes(partner + "/MemCardInstall/readme.txt", {'x'});

  StandInSession session(partner);
  DeviceWalker walker(*folderDevice);
  Walk(*folderDevice, session, walker);
  ASSERT_EQ(walker.CardDesktopFolders().size(), 2u);
  const std::string first = walker.FirstCardFolder();
  // Which card counts as first is read from the walker, and the other folder is worked out from
  // it, so the check holds in either order.
  const std::string other = first.find("Card A") != std::string::npos ? "\\Card B\\My Documents\\Corvalin"
                                                                      : "\\Card A\\My Documents\\Corvalin";
  EXPECT_EQ(device->Read(first + "\\new.PDB"), "new");
  EXPECT_FALSE(device->Exists(other + "\\new.PDB"));
  // A sent database is removed from the desktop folder, so the same file is not sent again on the
  // next run.
  EXPECT_FALSE(fs::exists(partner + "/MemCardInstall/new.PDB"));
  EXPECT_TRUE(fs::exists(partner + "/MemCardInstall/readme.txt"));  // only databases are sent
  // The sent database is listed as a database of the first card.
  ASSERT_EQ(walker.List().Count(), 1);
  EXPECT_EQ(walker.List().Get(0)->path, first + "\\new.PDB");
  EXPECT_EQ(session.lines, std::vector<std::string>{"verbose:Initial database 'new.PDB' copied to memory card."});
}

// Every rename of x.pdb on the device fails, so the copy cannot finish.
TEST_F(WalkerTest, AnInitialCardCopyThatFailsStaysAndIsLogged) {
  device->Config("id=0x1A2B\npersonal=\\My Documents\ncard=SD\n");
  device->Folder("\\SD");
  fs::create_directories(partner + "/MemCardInstall");
  WriteFileBytes(partner + "/MemCardInstall/x.pdb", {'x'});
  FaultyDevice faulty(*folderDevice);
  DeviceFaultPlan plan;
  plan.fault = DeviceFault::Rename;
  plan.pathPart = "x.pdb";
  faulty.Plan(plan);
  StandInSession session(partner);
  DeviceWalker walker(faulty);
  Walk(faulty, session, walker);
  // The desktop file stays in MemCardInstall, so a later run can try it again.
  EXPECT_TRUE(fs::exists(partner + "/MemCardInstall/x.pdb"));
  EXPECT_EQ(session.lines, std::vector<std::string>{"Could not copy desktop database for initial installation: " +
                                                    partner + "/MemCardInstall/x.pdb"});
}

// Each identity here cannot name a desktop folder: a path part, an empty id, a 10 MiB id, a
// control character, ".", or 65 bytes.
TEST_F(WalkerTest, HostileIdentityFilesAreUnreadableAndCreateNothingOutside) {
  const std::vector<std::pair<std::string, std::string>> ids = {
      {"dotdot", "../x"}, {"slash", "a/b"}, {"backslash", "a\\b"}, {"empty", ""},
      {"big", std::string(10 << 20, 'a')}, {"control", "a\tb"}, {"dot", "."}, {"justover", std::string(65, 'a')},
  };
  for (const auto& [label, content] : ids) {
    device->Config("id=0x1A2B\npersonal=\\My Documents\ncard=SD\n");
    device->File("\\SD\\My Documents\\Corvalin\\corvalin_id.txt", content);
    device->File("\\SD\\My Documents\\Corvalin\\a.pdb", "card db", 5000);
    // The whole test root is recorded, so a folder created anywhere, including outside the partner
    // folder, would show up.
    const std::vector<std::string> before = TreeOf(root);
    StandInSession session(partner);
    DeviceWalker walker(*folderDevice);
    Walk(*folderDevice, session, walker);
    EXPECT_EQ(TreeOf(root), before) << label;
    // A card with an unreadable identity is left out entirely: its databases are not listed and it
    // gets no desktop folder.
    EXPECT_EQ(walker.List().Count(), 0) << label;
    EXPECT_TRUE(walker.CardDesktopFolders().empty()) << label;
    EXPECT_EQ(session.lines, std::vector<std::string>{"Error creating or reading storage card, directory ID file: "
                                                      "\\SD\\My Documents\\Corvalin\\corvalin_id.txt"})
        << label;
  }
  // A usable id of exactly 64 bytes and one ended by a zero byte are taken.
  device->File("\\SD\\My Documents\\Corvalin\\corvalin_id.txt", std::string("card7\0junk", 10));
  StandInSession session(partner);
  DeviceWalker walker(*folderDevice);
  Walk(*folderDevice, session, walker);
  ASSERT_EQ(walker.List().Count(), 1);
  EXPECT_EQ(walker.List().Get(0)->cardId, "card7");
}

// A user name with path parts must not be used to build a card identity or a desktop folder.
TEST_F(WalkerTest, AUserNameThatCannotNameAFolderMakesNoNewIdentity) {
  device->Config("id=0x1A2B\npersonal=\\My Documents\ncard=SD\n");
  device->Folder("\\SD");
  const std::vector<std::string> before = TreeOf(partner);
  StandInSession session(partner);
  DesktopWalker desktop(*folderDevice, &session);
  const std::string user = "../../evil";
  // The name is not refused by either Init; it is refused only when a card identity would be made
  // from it.
  ASSERT_EQ(desktop.Init(&user), 1);
  DeviceWalker walker(*folderDevice);
  ASSERT_EQ(walker.Init(user), 0);
  walker.FindDatabaseFolders("x");
  walker.PrepareStorageCards(desktop);
  EXPECT_EQ(TreeOf(partner), before);
  EXPECT_FALSE(device->Exists("\\SD\\My Documents\\Corvalin\\corvalin_id.txt"));
  // The refusal shows up as a single log line.
  EXPECT_EQ(session.lines.size(), 1u);
}

// Every file in the desktop's Install folder is sent to the device's database folder, not only
// databases; a file that fails stays where it is.
TEST_F(WalkerTest, InstallFolderFilesGoToTheDeviceAndAFailedOneStays) {
  fs::create_directories(partner + "/Install");
  WriteFileBytes(partner + "/Install/one.pdb", {'1'});
  WriteFileBytes(partner + "/Install/two.txt", {'2'});
  WriteFileBytes(partner + "/Install/bad.pdb", {'3'});
  FaultyDevice faulty(*folderDevice);
  DeviceFaultPlan plan;
  // Renames of bad.pdb fail, so its copy on the device never finishes.
  plan.fault = DeviceFault::Rename;
  plan.pathPart = "bad.pdb";
  faulty.Plan(plan);
  StandInSession session(partner);
  DesktopWalker desktop(faulty, &session);
  const std::string user = "Bob";
  ASSERT_EQ(desktop.Init(&user), 1);
  DeviceWalker walker(faulty);
  ASSERT_EQ(walker.Init(user), 0);
  walker.FindDatabaseFolders("x");
  // The count covers only the files that were sent: one.pdb and two.txt.
  EXPECT_EQ(InstallFromInstallFolder(desktop, walker), 2);
  EXPECT_EQ(device->Read("\\My Documents\\Corvalin\\one.pdb"), "1");
  EXPECT_EQ(device->Read("\\My Documents\\Corvalin\\two.txt"), "2");
  EXPECT_FALSE(device->Exists("\\My Documents\\Corvalin\\bad.pdb"));
  // The files that were sent are removed from the Install folder, and the one that failed is kept.
  EXPECT_EQ(TreeOf(partner + "/Install"), std::vector<std::string>{"bad.pdb"});
  EXPECT_EQ(session.lines.back(), "2 Corvalin databases installed");
  // The failed file is not named in any log line.
  EXPECT_EQ(std::count_if(session.lines.begin(), session.lines.end(),
                          [](const std::string& l) { return l.find("bad.pdb") != std::string::npos; }),
            0);
}

// ---- DevicePDB ----

class DevicePDBTest : public WalkerTest {
 protected:
  // The card already has the identity "card1", so the walk reuses it and the card's desktop folder
  // is StorageCard_card1.
  void SetUp() override {
    WalkerTest::SetUp();
    device->Config("id=0x1A2B\npersonal=\\My Documents\ncard=SD\n");
    device->File("\\SD\\My Documents\\Corvalin\\corvalin_id.txt", "card1");
  }
};

// DevicePDB works on a temporary copy of the device database: OpenDatabase makes the copy, Read
// and Write go through it, and CloseDatabase removes it.
TEST_F(DevicePDBTest, RoundTripThroughATemporaryCopy) {
  device->File("\\My Documents\\Corvalin\\sub\\Orders.pdb", DatabaseBytes("Orders", {"a", "b"}), 1000000);
  StandInSession session(partner);
  DeviceWalker walker(*folderDevice);
  Walk(*folderDevice, session, walker);
  ASSERT_EQ(walker.List().Count(), 1);

  SyncTempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  DevicePDB handler(temp);
  // The third argument is the index of the database in the walker's listing.
  ASSERT_TRUE(handler.Setup(&session, &walker, 0, partner));
  EXPECT_EQ(handler.GetModTime(), 1000000);
  std::string text;
  EXPECT_TRUE(handler.GetName(text));
  EXPECT_EQ(text, "Orders");
  EXPECT_TRUE(handler.GetDefaultDesktopFile(text));
  EXPECT_EQ(text, partner + "/Orders.pdb");  // device sub-folders are not repeated
  EXPECT_TRUE(handler.GetDBID(text));
  // The database id is the listing path, which is relative for main memory.
  EXPECT_EQ(text, "sub\\Orders.pdb");
  EXPECT_TRUE(handler.GetDeviceID(text));
  EXPECT_EQ(text, partner);
  EXPECT_TRUE(handler.IsInMainMemory());
  EXPECT_EQ(handler.DevicePath(), "\\My Documents\\Corvalin\\sub\\Orders.pdb");

  // Opening copies the device file into a file under the temporary folder.
  ASSERT_TRUE(handler.OpenDatabase());
  const std::string tempFile = handler.TemporaryFile();
  EXPECT_EQ(tempFile.rfind(temp.Path(), 0), 0u);
  CorvalinPDB db;
  ASSERT_TRUE(handler.ReadIntoPDB(db));
  EXPECT_EQ(db.GetRecordCount(), 2u);
  // A new record buffer is made the full record size, initialised, and its field 0 set to "c", so
  // the write adds a third record.
  std::vector<uint8_t> b(db.FullRecordSize());
  InitRecordBuffer(b.data(), db, b.size());
  SetFieldValue(0, "c", b.data(), db);
  ASSERT_EQ(db.AddRecord(b.data()), 1);
  db.SetFilePath((partner + "/Orders.pdb").c_str());
  // The write goes back to the device file at its own path, even though the database object's path
  // points to the desktop.
  ASSERT_TRUE(handler.WriteFromPDB(db, 1000));
  EXPECT_EQ(std::string(db.GetFilePath()), partner + "/Orders.pdb");  // the object's path is kept
  EXPECT_EQ(Values(device->Local("\\My Documents\\Corvalin\\sub\\Orders.pdb")),
            (std::vector<std::string>{"a", "b", "c"}));
  struct stat st;
  ASSERT_EQ(::stat(device->Local("\\My Documents\\Corvalin\\sub\\Orders.pdb").c_str(), &st), 0);
  // After a write, the mod time is read again from the device file, so it no longer matches the
  // listed 1000000.
  EXPECT_EQ(handler.GetModTime(), static_cast<int64_t>(st.st_mtim.tv_sec));
  EXPECT_NE(handler.GetModTime(), 1000000);
  EXPECT_TRUE(handler.CloseDatabase());
  // Closing removes the temporary copy.
  EXPECT_FALSE(fs::exists(tempFile));

  // Each binding draws a new name.
  handler.Setup(&session, &walker, 0, partner);
  // Setting up again draws a fresh temporary name, so a later open cannot reuse or clobber the
  // earlier copy.
  EXPECT_NE(handler.TemporaryFile(), tempFile);
}

TEST_F(DevicePDBTest, CardDatabaseOverTheFreeSpaceRuleStaysAsItWas) {
  const std::string bytes = DatabaseBytes("Cards", {"x"});
  device->File("\\SD\\My Documents\\Corvalin\\Cards.pdb", bytes, 2000000);
  // The device now reports only 51199 free bytes, so the write below is refused.
  device->Config("id=0x1A2B\npersonal=\\My Documents\ncard=SD\nfree_bytes=51199\n");
  StandInSession session(partner);
  DeviceWalker walker(*folderDevice);
  Walk(*folderDevice, session, walker);
  ASSERT_EQ(walker.List().Count(), 1);
  SyncTempFolder temp;
  DevicePDB handler(temp);
  handler.Setup(&session, &walker, 0, partner);
  // A database listed from a card is not in main memory, and its default desktop file sits in the
  // card's desktop folder.
  EXPECT_FALSE(handler.IsInMainMemory());
  std::string desktopFile;
  EXPECT_TRUE(handler.GetDefaultDesktopFile(desktopFile));
  EXPECT_EQ(desktopFile, partner + "/StorageCard_card1/Cards.pdb");
  ASSERT_TRUE(handler.OpenDatabase());
  CorvalinPDB db;
  ASSERT_TRUE(handler.ReadIntoPDB(db));
  // The refused write adds one "dberror" log line that names the database, and it leaves the
  // device file and its listed mod time as they were.
  EXPECT_FALSE(handler.WriteFromPDB(db, static_cast<int64_t>(bytes.size()) - 10));
  ASSERT_EQ(session.lines.size(), 1u);
  EXPECT_EQ(session.lines[0].rfind("dberror:There is insufficient free space to update this handheld database: Cards (", 0),
            0u)
      << session.lines[0];
  EXPECT_EQ(device->Read("\\SD\\My Documents\\Corvalin\\Cards.pdb"), bytes);
  EXPECT_EQ(handler.GetModTime(), 2000000);
  // With room to spare the same write goes through.
  device->Config("id=0x1A2B\npersonal=\\My Documents\ncard=SD\nfree_bytes=1000000\n");
  EXPECT_TRUE(handler.WriteFromPDB(db, static_cast<int64_t>(bytes.size())));
  handler.CloseDatabase();
}

// An index of -1 binds the handler to no listed database, so only an install can be made through
// it.
TEST_F(DevicePDBTest, InstallFromPDBToMainMemoryAndToTheCardFolder) {
  StandInSession session(partner);
  DeviceWalker walker(*folderDevice);
  Walk(*folderDevice, session, walker);
  const std::string source = partner + "/New.pdb";
  device->Write(source, DatabaseBytes("New", {"n"}));
  CorvalinPDB db;
  ASSERT_TRUE(OpenPath(db, source.c_str(), 1).ok);
  SyncTempFolder temp;
  DevicePDB handler(temp);
  handler.Setup(&session, &walker, -1, partner);
  // Without a card folder, the database goes to the main database folder under the file name of
  // its source.
  ASSERT_TRUE(handler.InstallFromPDB(db, 100));
  EXPECT_EQ(Values(device->Local("\\My Documents\\Corvalin\\New.pdb")), std::vector<std::string>{"n"});

  DevicePDB card(temp);
  card.Setup(&session, &walker, -1, partner);
  // With a card folder set, the install goes there under the name given to SetCardFileName.
  card.SetCardFolder(walker.FirstCardFolder());
  card.SetCardFileName("Other Name.pdb");
  ASSERT_TRUE(card.InstallFromPDB(db, 100));
  EXPECT_EQ(Values(device->Local("\\SD\\My Documents\\Corvalin\\Other Name.pdb")), std::vector<std::string>{"n"});
  handler.SetCardFileName("ignored.pdb");  // not in card-folder mode: nothing
  EXPECT_FALSE(device->Exists("\\My Documents\\Corvalin\\ignored.pdb"));
}

// A forms data file as far as its header goes ("CVFM"), then `text`.
std::string FormsBytes(const std::string& text) {
  // The result is 78 zero bytes with "CVFMCVFM" at offsets 60 to 67, followed by text.
  std::string bytes(78, '\0');
  std::memcpy(&bytes[60], "CVFMCVFM", 8);
  return bytes + text;
}

TEST_F(DevicePDBTest, CopyNewerFormsFile) {
  device->File("\\My Documents\\Corvalin\\Orders_CVF.PDB", FormsBytes("forms v2"), 5000000);
  device->File("\\My Documents\\Corvalin\\Orders.pdb", "db", 5000000);
  StandInSession session(partner);
  DeviceWalker walker(*folderDevice);
  Walk(*folderDevice, session, walker);
  ASSERT_EQ(walker.List().Count(), 2);
  // The listing order of the two files is not fixed here, so the forms file's index is looked up.
  const int forms = walker.List().Get(0)->path == "Orders_CVF.PDB" ? 0 : 1;
  SyncTempFolder temp;
  DevicePDB handler(temp);
  const std::string desktop = partner + "/Orders_CVF.pdb";
  struct Case {
    const char* label;
    int64_t desktopTime;  // -1: no desktop copy
    bool copied;
  };
  // The device copy is dated 5000000, so a missing or older desktop copy is replaced, while a
  // desktop copy of the same age or newer is kept.
  for (const Case& c : {Case{"missing", -1, true}, Case{"older", 4999999, true}, Case{"same", 5000000, false},
                        Case{"newer", 5000001, false}}) {
    fs::remove(desktop);
    if (c.desktopTime >= 0) {
      device->Write(desktop, "forms v1");
      DeviceFixture::SetTime(desktop, c.desktopTime);
    }
    handler.Setup(&session, &walker, forms, partner);
    EXPECT_EQ(handler.CopyNewerFormsFile(), c.copied) << c.label;
    EXPECT_EQ(ReadFileText(desktop), c.copied ? FormsBytes("forms v2") : "forms v1") << c.label;
    struct stat st;
    ASSERT_EQ(::stat(desktop.c_str(), &st), 0);
    // A copied file takes the device file's time, so the next run sees the two files as equal.
    EXPECT_EQ(st.st_mtim.tv_sec, c.copied ? 5000000 : c.desktopTime) << c.label;
  }
  // This entry, 1 - forms, is Orders.pdb, which is not a forms file.
  handler.Setup(&session, &walker, 1 - forms, partner);
  EXPECT_FALSE(handler.CopyNewerFormsFile());  // no forms data file

  // The desktop's file of another letter case (as the forms designer saves it) is the one replaced: one
  // file, never two.
  fs::remove(desktop);
  // The desktop copy named with upper-case ".PDB" is found and replaced in place, and no
  // lower-case twin is made.
  const std::string designed = partner + "/Orders_CVF.PDB";
  device->Write(designed, "forms v1");
  DeviceFixture::SetTime(designed, 4000000);
  handler.Setup(&session, &walker, forms, partner);
  EXPECT_TRUE(handler.CopyNewerFormsFile());
  EXPECT_EQ(ReadFileText(designed), FormsBytes("forms v2"));
  EXPECT_FALSE(fs::exists(desktop));
  // A file of that name that is no forms data file is not copied whole.
  device->File("\\My Documents\\Corvalin\\Orders_CVF.PDB", std::string(100000, 'x'), 5000000);
  DeviceFixture::SetTime(designed, 1);
  handler.Setup(&session, &walker, forms, partner);
  EXPECT_FALSE(handler.CopyNewerFormsFile());
  EXPECT_EQ(ReadFileText(designed), FormsBytes("forms v2"));
}

// RemoveLeftovers deletes the cvlsync-<pid>-<suffix> folders whose process no longer runs, and
// answers how many it removed.
TEST_F(DevicePDBTest, TemporaryFoldersOfEndedRunsAreRemoved) {
  const std::string parent = root + "/tmp";
  fs::create_directories(parent + "/cvlsync-999999999-abcdef");  // no such process
  WriteFileBytes(parent + "/cvlsync-999999999-abcdef/db1.pdb", {'x'});
  // The parent process is alive, so its folder is kept, and the folder whose name does not match
  // the pattern is ignored.
  fs::create_directories(parent + "/cvlsync-" + std::to_string(::getppid()) + "-abcdef");  // alive
  fs::create_directories(parent + "/other-1-abcdef");
  EXPECT_EQ(SyncTempFolder::RemoveLeftovers(parent), 1);
  EXPECT_EQ(TreeOf(parent), (std::vector<std::string>{"cvlsync-" + std::to_string(::getppid()) + "-abcdef/",
                                                      "other-1-abcdef/"}));
}

// Run folders live in the user's own folder under the temporary folder, made closed to others; the first
// run that makes it clears the run folders older versions left in the temporary folder itself. A name
// there that is no private folder of this user is not used: the temporary folder itself is.
TEST_F(DevicePDBTest, RunFoldersLiveInTheUsersOwnFolder) {
  // The environment variables are restored when the test ends, whether it passes or fails.
  struct SavedVariable {
    const char* name;
    bool had;
    std::string value;
    explicit SavedVariable(const char* n) : name(n), had(std::getenv(n) != nullptr), value(had ? std::getenv(n) : "") {}
    ~SavedVariable() { had ? ::setenv(name, value.c_str(), 1) : ::unsetenv(name); }
  } runtime("XDG_RUNTIME_DIR"), tmpdir("TMPDIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string base = root + "/tmp";
  // The per-user folder is cvlsync-runs-<uid> under TMPDIR.
  const std::string own = base + "/cvlsync-runs-" + std::to_string(::getuid());
  ::setenv("TMPDIR", base.c_str(), 1);

  fs::create_directories(base + "/cvlsync-999999999-abcdef");  // left by a killed run of an older version
  fs::create_directories(base + "/other-1-abcdef");
  // Making the per-user folder also clears the old-style run folder left in the base folder, while
  // the unrelated folder stays.
  EXPECT_EQ(SyncTempFolder::Parent(), own);
  struct stat st;
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(TreeOf(base), (std::vector<std::string>{"cvlsync-runs-" + std::to_string(::getuid()) + "/", "other-1-abcdef/"}));
  {
    SyncTempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    // Run folders are named cvlsync-<pid>-<suffix> inside the per-user folder.
    EXPECT_EQ(temp.Path().rfind(own + "/cvlsync-" + std::to_string(::getpid()) + "-", 0), 0u) << temp.Path();
  }
  EXPECT_EQ(SyncTempFolder::Parent(), own);
  EXPECT_TRUE(TreeOf(own).empty());  // the run folder went with its object

  struct Foreign {
    const char* label;
    std::function<void()> make;
  };
  // Each of these folders is not a private folder of this user, so Parent falls back to the base
  // folder.
  std::vector<Foreign> foreign = {
      {"open to others", [&] { fs::create_directory(own); ::chmod(own.c_str(), 0777); }},
      {"open to the group", [&] { fs::create_directory(own); ::chmod(own.c_str(), 0750); }},
      {"a link to a private folder",
       [&] {
         fs::create_directories(base + "/elsewhere");
         ::chmod((base + "/elsewhere").c_str(), 0700);
         fs::create_directory_symlink(base + "/elsewhere", own);
       }},
      {"a file", [&] { WriteFileBytes(own, {'x'}); }},
  };
  // Only root can give a folder another owner, so this case runs only when the test runs as root.
  if (::geteuid() == 0)
    foreign.push_back({"another user's", [&] {
                         fs::create_directory(own);
                         ::chmod(own.c_str(), 0700);
                         ASSERT_EQ(::chown(own.c_str(), ::getuid() + 1, ::getgid()), 0);
                       }});
  for (const Foreign& c : foreign) {
    SCOPED_TRACE(c.label);
    fs::remove_all(own);
    c.make();
    EXPECT_EQ(SyncTempFolder::Parent(), base);
  }
}

// The scratch copies in this process's run folders are written without being forced onto the disk; every
// other file, and a folder that only looks like a run folder, is synced as before.
TEST_F(DevicePDBTest, OnlyTheRunsOwnScratchCopiesGoUnsynced) {
  // SyncScratchFiles skips forcing to disk only for paths inside this process's own run folder.
  const std::string parent = root + "/tmp";
  const std::string run = parent + "/cvlsync-" + std::to_string(::getpid()) + "-abcdef";
  const std::string other = parent + "/cvlsync-" + std::to_string(::getppid()) + "-abcdef";
  for (const std::string& folder : {run, other, root + "/desk"}) fs::create_directories(folder);
  FaultyFileSystem inner;
  SyncScratchFiles files(&inner, parent);
  // A ".." that climbs out of the run folder, a run-folder name with extra characters, another
  // process's run folder, a name with an empty suffix, and the parent itself are all treated as
  // ordinary paths.
  const struct {
    std::string path;
    bool scratch;
  } cases[] = {
      {run, true},
      {run + "/db1.pdb", true},
      {run + "/db1.pdb.12-3.tmp", true},
      {run + "/../../desk/db.pdb", false},
      {run + "x/db1.pdb", false},
      {other + "/db1.pdb", false},
      {parent + "/cvlsync-" + std::to_string(::getpid()) + "-", false},
      {parent, false},
      {root + "/desk/db.pdb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files.IsScratch(c.path), c.scratch) << c.path;

  for (const std::string& path : {run + "/db1.pdb", other + "/db1.pdb", root + "/desk/db.pdb"}) {
    SCOPED_TRACE(path);
    // ReplaceFileWith writes a temporary file beside the path and then renames it, so the forces
    // to look for are those of "path." and of the folder.
    ASSERT_EQ(ReplaceFileWith(files, path, [](WritableFile& out) { return out.Append("bytes", 5); }), 0);
    EXPECT_EQ(ReadFileText(path), "bytes");
    const std::string folder = path.substr(0, path.rfind('/'));
    int fileSyncs = 0, folderSyncs = 0;
    for (const std::string& call : inner.Log()) {
      fileSyncs += call.rfind("sync:" + path + ".", 0) == 0 ? 1 : 0;
      folderSyncs += call == "syncfolder:" + folder ? 1 : 0;
    }
    // Inside the run folder neither the file nor its folder is synced; every other path gets
    // exactly one of each.
    EXPECT_EQ(fileSyncs, path.rfind(run, 0) == 0 ? 0 : 1);
    EXPECT_EQ(folderSyncs, path.rfind(run, 0) == 0 ? 0 : 1);
  }
}

// ---- Every writer whose new files are forced apart from their rename ----

// A writer that prepares a replacement and forces it elsewhere than in its Commit (on the sync threads,
// with others, ahead of the rename) answers for that force: every such source has a row naming what it
// defers and the test that holds it (each prepared file forced before its rename, a failed force never
// renamed). A new one cannot be added without a row.
struct DeferredForceWriter {
  const char* file;
  const char* defers;
  const char* heldBy;
};
const DeferredForceWriter kDeferredForceWriters[] = {
    {"engine/file_replace.cpp", "PrepareReplacement, ForceInBackground, SyncPreparedTogether themselves",
     "engine file_system_test: AFailedForceFailsItsCommitWhateverWayItWasForced (every way of forcing as a "
     "table); generated: PreparedReplacementsEndAsTheirForcesWent"},
    {"engine/open_save.cpp", "Save with SaveOptions::prepared: the database written, not yet forced or renamed",
     "engine open_save_faults_test: APreparedSaveChangesNothingUntilItIsCommitted"},
    {"desktop/interchange/command_line_runner.cpp",
     "the TOPDB conversion with windows: its database prepared, forced off the window's thread, then renamed",
     "csv_import_dialogs_test: ConversionWindowAnswersWhileTheDiskIsHeld (force and rename held; a Cancel "
     "before the rename keeps the old file)"},
    {"devicesync/sync/slow_sync.cpp", "a database joining the group: its desktop copy prepared (JoinGroup)",
     "sync_worker_test: ManyNewDatabasesGoInPlaceGroupAfterGroup, ACopyThatFailsInTheGroupFailsItsDatabaseAlone"},
    {"devicesync/sync/sync_session.cpp", "the group passed on: its desktop copies forced on the sync threads",
     "sync_worker_test: ManyNewDatabasesGoInPlaceGroupAfterGroup, AStopAtTheNewStepsLosesNothing"},
};

// The source tree is scanned for the marker calls, and the files found are compared with the
// table's rows in both directions.
TEST(DeferredForceInventory, EveryWriterThatForcesApartFromTheRenameHasARow) {
  using namespace corvalin_test;
  const std::set<std::string> deferring = ProductSourcesWhere(CORVALIN_SOURCE_DIR, [](const std::string& text) {
    return HoldsAnyOf(text, {"PrepareReplacement(", "ForceInBackground(", "SyncPreparedTogether(", ".prepared = "});
  });
  std::set<std::string> rows;
  for (const DeferredForceWriter& w : kDeferredForceWriters) rows.insert(w.file);
  const InventoryGaps gaps = GapsBetween(deferring, rows);
  // A missing entry is a file that uses a marker but has no row.
  EXPECT_EQ(gaps.missing, std::vector<std::string>{}) << "writers that force apart from the rename without a row";
  // A stale entry is a row whose file no longer uses any marker.
  EXPECT_EQ(gaps.stale, std::vector<std::string>{}) << "rows whose file no longer does";
}

}  // namespace
}  // namespace corvalin
