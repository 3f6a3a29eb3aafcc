// The handheld user directory over scratch set-ups: users and folders of every source with and without
// the conduits, damaged user files, the registry helpers, the path-to-user lookups and installs.
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "file_system.h"
#include "handheld_fixture.h"
#include "handheld_install.h"
#include "handheld_setup.h"
#include "handheld_users.h"
#include "registry_store.h"

using namespace corvalin;

namespace {

// Gives one line per user: name, kind, database, install and user folders, id and file-sync flag,
// joined with "|". Paths starting with the scratch root are shortened to "$", so the expected
// texts do not depend on where the temporary folder lies.
std::string Describe(const AllUserData& users, const std::string& root) {
  auto rel = [&](std::string path) {
    // rfind with start position 0 is a prefix test.
    if (path.rfind(root, 0) == 0) path = "$" + path.substr(root.size());
    return path;
  };
  std::string out;
  for (int i = 0; i < users.GetNumUsers(); ++i) {
    out += users.GetUserName(i) + "|" + std::to_string(users.GetUserKind(i)) + "|" + rel(users.GetDatabaseFolder(i)) +
           "|" + rel(users.GetInstallFolder(i)) + "|" + rel(users.GetUserFolder(i)) + "|" +
           std::to_string(users.GetUserId(i)) + "|" + std::to_string(users.GetFileSyncFlag(i)) + "\n";
  }
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as binary; a missing file reads as an empty string, so a comparison with
  // the installed bytes then fails.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parent folders are made first, so tests can place a file anywhere below the scratch folder.
void Put(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Refuses to write files whose name holds the given text.
class RefusingFiles : public FileSystemWrapper {
 public:
  RefusingFiles(std::string refused) : FileSystemWrapper(FileSystem::Default()), refused_(std::move(refused)) {}
  // Returns EACCES for any path that contains the text. One destination can thus be made
  // unwritable while reads and every other write pass through to the default file system.
  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    if (path.find(refused_) != std::string::npos) return EACCES;
    return FileSystemWrapper::OpenForWriting(path, mode, file);
  }

 private:
  std::string refused_;
};

}  // namespace

// Each slot builds its own HandheldFixture, so every test and data row starts with a fresh
// registry store and handheld setup, and the fixture's destructor resets both.
class HandheldUsersTest : public QObject {
  Q_OBJECT

 private slots:
  void directory_data();
  void directory();
  void accessorsOutsideTheTable();
  void setUpFromDescription();
  void damagedUsersFile();
  void registryHelpers();
  void lookups_data();
  void lookups();
  void databaseFolderCopy();
  void currentDirectoryFollowsItsSources();
  void install_data();
  void install();
  void installFileNames();
  void designerBuild();
  void designerInstall_data();
  void designerInstall();
};

// Set-ups by number; each row says the users expected, one line per user:
// name|kind|database folder|install folder|user folder|id|file sync ("$" the scratch folder).
using SetUp = std::function<void(HandheldFixture&)>;
// Registers the set-up function type so data rows can carry it in a column.
Q_DECLARE_METATYPE(SetUp)

void HandheldUsersTest::directory_data() {
  QTest::addColumn<SetUp>("setUp");
  QTest::addColumn<QString>("expected");
  // Without any source there are no users, so the description is empty.
  QTest::newRow("no sources") << SetUp([](HandheldFixture&) {}) << QString();
  // With the conduit, a Palm user's database folder is Corvalin below the user's folder, and the
  // install folder lies below that. The name byte 0xE9 is expected as é, so names are converted
  // from Windows-1252.
  QTest::newRow("palm with conduit")
      << SetUp([](HandheldFixture& f) {
           f.PalmConduit();
           f.PalmDesktop({{12345, "Ada", "AdaB"}, {7, "Jo\xE9", "JoE"}});
         })
      << QStringLiteral(
             "Ada|0|$/Palm/AdaB/Corvalin|$/Palm/AdaB/Corvalin/Install|$/Palm/AdaB/Backup|12345|0\n"
             "Jo\u00E9|0|$/Palm/JoE/Corvalin|$/Palm/JoE/Corvalin/Install|$/Palm/JoE/Backup|7|0\n");
  // Without the conduit, the database folder falls back to Backup and Install sits beside it. The
  // second company key and a capitalised file name are still found.
  QTest::newRow("palm without conduit, second company key, file name in capitals")
      << SetUp([](HandheldFixture& f) { f.PalmDesktop({{65535, "Ada", "AdaB"}}, "Palm Computing", "USERS.DAT"); })
      << QStringLiteral("Ada|0|$/Palm/AdaB/Backup|$/Palm/AdaB/Install|$/Palm/AdaB/Backup|65535|0\n");
  // A count byte of 0 gives no users, even though a record follows it.
  QTest::newRow("palm count byte 0")
      << SetUp([](HandheldFixture& f) {
           const std::string p = f.PalmDesktop({});
           f.WriteFile(p + "/users.dat", PalmUsersFileBytes({{1, "Ada", "AdaB"}}, 0));
         })
      << QString();
  // With the conduit, partner folders sit below the conduit's database folder and take the display
  // name. The device type matches regardless of case, so "sMARTpHONE" gives kind 2. The Pocket PC
  // partner with Disabled 1 gets flag 0, while the smartphone partner gets flag 1.
  QTest::newRow("pocket pc with conduit, smartphone in mixed case")
      << SetUp([](HandheldFixture& f) {
           f.PocketPcConduit();
           f.SmartphoneConduit();
           f.Partner("A1", "PocketPC", "Ipaq", "\\Briefcase", 0);
           f.Partner("A2", "sMARTpHONE", "Phone", "", 1);
           f.Partner("A3", "PocketPC", "Off", "", 1);
         })
      << QStringLiteral(
             "Ipaq|1|$/ActiveSync/Ipaq|$/ActiveSync/Ipaq/Install|$/ActiveSync/Ipaq|0|1\n"
             "Off|1|$/ActiveSync/Off|$/ActiveSync/Off/Install|$/ActiveSync/Off|0|0\n"
             "Phone|2|$/ActiveSync/Phone|$/ActiveSync/Phone/Install|$/ActiveSync/Phone|0|1\n");
  // Without the conduit, the briefcase path is placed below the documents folder with Corvalin
  // added, and it serves as all three folders. A missing Disabled value gives flag 0, and the
  // smartphone partner is left out without its conduit.
  QTest::newRow("pocket pc without conduit: briefcase below the documents folder; no smartphone conduit")
      << SetUp([](HandheldFixture& f) {
           f.Partner("A1", "PocketPC", "Ipaq", "\\My Briefcase\\", -1);
           f.Partner("A2", "SmartPhone", "Phone", "");
         })
      << QStringLiteral(
             "Ipaq|1|$/Documents/My Briefcase/Corvalin|$/Documents/My Briefcase/Corvalin|"
             "$/Documents/My Briefcase/Corvalin|0|0\n");
  // A BlackBerry user gets kind 4 and an Install folder below its path. Custom users get kind 3
  // with every folder equal to their path, and an empty path leaves them all empty. The expected
  // lines list no user for custom number 4.
  QTest::newRow("blackberry and custom users 1, 2 and 4")
      << SetUp([](HandheldFixture& f) {
           f.BlackBerryUser("7", "Berry", f.Folder("bb"));
           f.CustomUser(1, "Card", f.root + "/card", "Symbian UIQ");
           f.CustomUser(2, "Desk", "", "Desktop Only");
           f.CustomUser(4, "Lost", f.root + "/lost", "");
         })
      << QStringLiteral(
             "Berry|4|$/bb|$/bb/Install|$/bb|0|1\n"
             "Card|3|$/card|$/card|$/card|0|0\n"
             "Desk|3||||0|0\n");
  // Whatever order the keys are written in, users come out Palm, partners, BlackBerry, custom.
  QTest::newRow("sources in order")
      << SetUp([](HandheldFixture& f) {
           f.CustomUser(1, "Card", f.root + "/card", "UIQ");
           f.BlackBerryUser("7", "Berry", f.Folder("bb"));
           f.Partner("A1", "PocketPC", "Ipaq", f.root + "/brief", 0);
           f.PalmDesktop({{3, "Ada", "AdaB"}});
         })
      << QStringLiteral(
             "Ada|0|$/Palm/AdaB/Backup|$/Palm/AdaB/Install|$/Palm/AdaB/Backup|3|0\n"
             "Ipaq|1|$/brief/Corvalin|$/brief/Corvalin|$/brief/Corvalin|0|1\n"
             "Berry|4|$/bb|$/bb/Install|$/bb|0|1\n"
             "Card|3|$/card|$/card|$/card|0|0\n");
}

void HandheldUsersTest::directory() {
  QFETCH(SetUp, setUp);
  QFETCH(QString, expected);
  HandheldFixture fixture;
  setUp(fixture);
  AllUserData users;
  QCOMPARE(QString::fromStdString(Describe(users, fixture.root)), expected);
  // Install folders marked "created" exist after loading.
  for (int i = 0; i < users.GetNumUsers(); ++i) {
    const std::string install = users.GetInstallFolder(i);
    const bool created = install.size() > 8 && install.compare(install.size() - 8, 8, "/Install") == 0 &&
                         !(users.GetUserKind(i) == kPalmOsUser && install.find("/Corvalin/") == std::string::npos);
    if (created && std::filesystem::is_directory(FolderPart(install))) QVERIFY2(std::filesystem::is_directory(install), install.c_str());
  }
  // A reload and the process-wide SharedUserData must both describe the same users as the fresh
  // load.
  users.Reload();
  QCOMPARE(QString::fromStdString(Describe(users, fixture.root)), expected);
  QCOMPARE(QString::fromStdString(Describe(SharedUserData(), fixture.root)), expected);
}

void HandheldUsersTest::accessorsOutsideTheTable() {
  HandheldFixture fixture;
  fixture.CustomUser(1, "Card", fixture.root + "/card", "UIQ");
  AllUserData users;
  QCOMPARE(users.GetNumUsers(), 1);
  // Indexes below zero, one past the end and far beyond it all give empty texts and zero numbers
  // instead of failing.
  for (int i : {-1, 1, 255, 1000}) {
    QVERIFY(users.GetUserName(i).empty());
    QVERIFY(users.GetDatabaseFolder(i).empty() && users.GetBackupFolder(i).empty());
    QVERIFY(users.GetInstallFolder(i).empty() && users.GetUserFolder(i).empty());
    QVERIFY(users.GetPlatformText(i).empty() && users.GetUserListText(i).empty());
    QCOMPARE(users.GetUserKind(i) + users.GetUserId(i) + users.GetFileSyncFlag(i), 0);
  }
  // The list text is the user name followed by the platform type in parentheses.
  QCOMPARE(QString::fromStdString(users.GetUserListText(0)), QStringLiteral("Card (UIQ)"));
  // FreeUsers empties the table, after which index 0 is also outside it.
  users.FreeUsers();
  QCOMPARE(users.GetNumUsers(), 0);
  QVERIFY(users.GetUserName(0).empty());
}

void HandheldUsersTest::setUpFromDescription() {
  HandheldFixture fixture;
  const std::string description =
      "# every kind of user\n"
      "palm-desktop|Palm|Palm Computing\n"
      "palm-user|4660|Ada|AdaB\n"
      "palm-user|7|Bo|BoC\n"
      "palm-conduit\n"
      "hotsync-manager\n"
      "pocketpc-conduit|Sync\n"
      "smartphone-conduit\n"
      "partner|P1|PocketPC|Ipaq||0\n"
      "partner|P2|SmartPhone|Phone|\n"
      "blackberry|1|Berry|bb\n"
      "custom|1|Card|card|UIQ\n";
  std::string error;
  // The description's relative folders land below root, so the same layout as the fixture calls is
  // expected.
  QCOMPARE(WriteHandheldSetUp(fixture.registry, fixture.root, description, &error), 1);
  AllUserData users;
  QCOMPARE(QString::fromStdString(Describe(users, fixture.root)),
           QStringLiteral("Ada|0|$/Palm/AdaB/Corvalin|$/Palm/AdaB/Corvalin/Install|$/Palm/AdaB/Backup|4660|0\n"
                          "Bo|0|$/Palm/BoC/Corvalin|$/Palm/BoC/Corvalin/Install|$/Palm/BoC/Backup|7|0\n"
                          "Ipaq|1|$/Sync/Ipaq|$/Sync/Ipaq/Install|$/Sync/Ipaq|0|1\n"
                          "Phone|2|$/Sync/Phone|$/Sync/Phone/Install|$/Sync/Phone|0|1\n"
                          "Berry|4|$/bb|$/bb/Install|$/bb|0|1\n"
                          "Card|3|$/card|$/card|$/card|0|0\n"));
  // hotsync-manager used the company key given on the palm-desktop line.
  QVERIFY(fixture.Store().KeyExists("Software\\Palm Computing\\Pilot Desktop\\HotSync Manager"));
  QCOMPARE(WriteHandheldSetUp(fixture.registry, fixture.root, "custom|1|A|a|T\npalm-user|1|A|a\n", &error), 0);
  QCOMPARE(QString::fromStdString(error), QStringLiteral("line 2: palm-user before palm-desktop"));
}

void HandheldUsersTest::damagedUsersFile() {
  const std::vector<PalmUserRecord> three = {{1, "Ada", "AdaB"}, {2, "Bo", "BoC"}, {3, "Cy", "CyD"}};
  const std::vector<uint8_t> whole = PalmUsersFileBytes(three);
  const auto all = ParsePalmUsersFile(whole.data(), whole.size(), "/p", false);
  QCOMPARE(all.size(), size_t(3));
  // Without the conduit, a user's database folder is the given folder, then the user's folder,
  // then Backup.
  QCOMPARE(QString::fromStdString(all[2].UserName + all[2].DatabaseFolder), QStringLiteral("Cy/p/CyD/Backup"));
  // Every truncation gives a prefix of the users, each as it stands in the whole file.
  size_t previous = 0;
  // n runs up to the full length, so the last pass reads the whole file; the user count may never
  // drop as more bytes are kept.
  for (size_t n = 0; n <= whole.size(); ++n) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
    const auto users = ParsePalmUsersFile(cut.data(), cut.size(), "/p", false);
    QVERIFY(users.size() >= previous && users.size() <= 3);
    for (size_t k = 0; k < users.size(); ++k) {
      QCOMPARE(users[k].UserName, all[k].UserName);
      QCOMPARE(users[k].DatabaseFolder, all[k].DatabaseFolder);
    }
    previous = users.size();
  }
  // A count larger than the records, a missing separator, a folder that leaves the Palm Desktop folder,
  // and the limit.
  std::vector<uint8_t> big = PalmUsersFileBytes(three, 200);
  QCOMPARE(ParsePalmUsersFile(big.data(), big.size(), "/p", false).size(), size_t(3));
  std::vector<uint8_t> noPair = PalmUsersFileBytes(three);
  // Every 0x01 0x80 pair from byte 14 on is changed, so no separator remains and only the first
  // record is read.
  for (size_t i = 14; i + 1 < noPair.size(); ++i) {
    if (noPair[i] == 0x01 && noPair[i + 1] == 0x80) noPair[i + 1] = 0x81;
  }
  QCOMPARE(ParsePalmUsersFile(noPair.data(), noPair.size(), "/p", false).size(), size_t(1));
  std::vector<uint8_t> escape = PalmUsersFileBytes({{1, "Eve", ".."}, {2, "Mal", "a/../../b"}});
  // Users whose folder would leave /p are still listed, but with all three folders empty.
  const auto unsafe = ParsePalmUsersFile(escape.data(), escape.size(), "/p", true);
  QCOMPARE(unsafe.size(), size_t(2));
  for (const auto& u : unsafe) QVERIFY(u.DatabaseFolder.empty() && u.InstallFolder.empty() && u.UserFolder.empty());
  // The fifth argument stops the parse after two of the three users.
  QCOMPARE(ParsePalmUsersFile(whole.data(), whole.size(), "/p", false, 2).size(), size_t(2));
  // Through the directory: a damaged file loses nothing read before the damage.
  HandheldFixture fixture;
  const std::string palm = fixture.PalmDesktop(three);
  // Cutting three bytes damages only the last record, so the directory keeps the first two users.
  std::vector<uint8_t> damaged(whole.begin(), whole.end() - 3);
  fixture.WriteFile(palm + "/users.dat", damaged);
  AllUserData users;
  QCOMPARE(users.GetNumUsers(), 2);
  QCOMPARE(QString::fromStdString(users.GetUserName(1)), QStringLiteral("Bo"));
}

void HandheldUsersTest::registryHelpers() {
  HandheldFixture fixture;
  RegistryStore store = fixture.Store();
  QVERIFY(!store.KeyExists("Software\\Somebody\\New"));
  char buffer[8] = "unset";
  // Reading a missing value returns 0 and empties the buffer, and the key exists afterwards. A
  // leading backslash on the key name is accepted.
  QCOMPARE(ReadUserRegistryString("\\Software\\Somebody\\New", "Value", buffer, sizeof buffer), 0);
  QCOMPARE(QByteArray(buffer), QByteArray());
  QVERIFY(store.KeyExists("Software\\Somebody\\New"));
  QCOMPARE(WriteUserRegistryString("\\Software\\Somebody\\New", "Value", "0123456789"), 0);
  // Key and value names match regardless of letter case. The 8-byte buffer receives seven
  // characters and a terminator.
  QCOMPARE(ReadUserRegistryString("Software\\Somebody\\New", "value", buffer, sizeof buffer), 0);
  QCOMPARE(QByteArray(buffer), QByteArray("0123456"));
  std::string text;
  // The std::string overload returns the whole value.
  QCOMPARE(ReadUserRegistryString("software\\somebody\\NEW", "VALUE", text), 0);
  QCOMPARE(text, std::string("0123456789"));

  QCOMPARE(IsPalmConduitInstalled() + IsPocketPCConduitInstalled() + IsSmartphoneConduitInstalled(), 0);
  fixture.PalmConduit();
  QCOMPARE(IsPalmConduitInstalled(), 1);
  // An empty PPCCondPath counts as no Pocket PC conduit.
  store.WriteString("Software\\Brevik Software\\Corvalin4", "PPCCondPath", "");
  QCOMPARE(IsPocketPCConduitInstalled(), 0);
  fixture.PocketPcConduit();
  QCOMPARE(IsPocketPCConduitInstalled(), 1);
  fixture.SmartphoneConduit();
  QCOMPARE(IsSmartphoneConduitInstalled(), 1);

  // All trailing backslashes and slashes are stripped, and a lone backslash becomes empty.
  for (auto [in, out] : {std::pair{"C:\\a\\\\", "C:\\a"}, {"/b//", "/b"}, {"\\", ""}, {"c", "c"}}) {
    std::string t = in;
    StripTrailingBackslashes(t);
    QCOMPARE(t, std::string(out));
  }
}

void HandheldUsersTest::lookups_data() {
  // One set-up: Palm user Ada with the conduit, Pocket PC Ipaq with the conduit, custom user Card and a
  // custom user without a folder. Paths relative to the scratch folder; "exists" makes the file first.
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("exists");
  QTest::addColumn<QString>("user");   // FindUserOfPath
  QTest::addColumn<int>("install");    // FindUserIndexOfFolder kind 0
  QTest::addColumn<int>("database");   // kind 1
  QTest::addColumn<int>("either");     // kind 2
  QTest::addColumn<int>("inFolder");   // IsPathInUserFolder, must-exist 0
  QTest::addColumn<int>("fileThere");  // IsFileInUserFolder
  // A file in the Palm database folder belongs to the user; it is not in an install folder (-1)
  // but matches the database and either kinds.
  QTest::newRow("palm database folder") << "Palm/AdaB/Corvalin/a.pdb" << true << "Ada" << -1 << 0 << 0 << 1 << 1;
  // The path still maps to the user despite its letter case, but fileThere is 0 because this row
  // makes no file.
  QTest::newRow("palm folder, other letter case")
      << "PALM/adab/CORVALIN/a.pdb" << false << "Ada" << -1 << 0 << 0 << 1 << 0;
  QTest::newRow("palm direct sub-folder") << "Palm/AdaB/Corvalin/Work/a.pdb" << true << "Ada" << -1 << 0 << 0 << 1 << 1;
  // The Archive sub-folder, like a folder two levels down, belongs to the user by path, yet
  // IsPathInUserFolder and IsFileInUserFolder both give 0.
  QTest::newRow("palm Archive sub-folder")
      << "Palm/AdaB/Corvalin/Archive/a.pdb" << true << "Ada" << -1 << 0 << 0 << 0 << 0;
  QTest::newRow("palm deeper folder") << "Palm/AdaB/Corvalin/Work/Deep/a.pdb" << true << "Ada" << -1 << 0 << 0 << 0 << 0;
  // The Palm install folder matches only kind 0.
  QTest::newRow("palm install folder")
      << "Palm/AdaB/Corvalin/Install/a.pdb" << true << "Ada" << 0 << 0 << 0 << 0 << 0;
  // Unlike the Palm database folder, the Pocket PC database folder counts at any depth.
  QTest::newRow("pocket pc deeper folder")
      << "ActiveSync/Ipaq/x/y/a.pdb" << true << "Ipaq" << -1 << 1 << 1 << 1 << 1;
  QTest::newRow("pocket pc install folder")
      << "ActiveSync/Ipaq/Install/a.pdb" << false << "Ipaq" << 1 << 1 << 1 << 1 << 0;
  // A custom user's single folder serves as install, database and user folder, so all three kinds
  // give index 2.
  QTest::newRow("custom folder") << "card/a.pdb" << true << "Card" << 2 << 2 << 2 << 1 << 1;
  QTest::newRow("no user's folder") << "elsewhere/a.pdb" << true << "" << -1 << -1 << -1 << 0 << 0;
}

void HandheldUsersTest::lookups() {
  QFETCH(QString, path);
  QFETCH(bool, exists);
  HandheldFixture fixture;
  fixture.PalmConduit();
  fixture.PalmDesktop({{1, "Ada", "AdaB"}});
  fixture.PocketPcConduit();
  fixture.Partner("A1", "PocketPC", "Ipaq", "", 0);
  fixture.CustomUser(1, "Card", fixture.root + "/card", "UIQ");
  // A custom user without a folder must match no path.
  fixture.CustomUser(2, "Nowhere", "", "UIQ");
  for (const char* folder : {"Palm/AdaB/Corvalin/Work/Deep", "Palm/AdaB/Corvalin/Archive", "card", "elsewhere",
                             "ActiveSync/Ipaq/x/y"}) {
    fixture.Folder(folder);
  }
  const std::string full = fixture.root + "/" + path.toStdString();
  if (exists) Put(full, "x");
  QTEST(QString::fromStdString(FindUserOfPath(full)), "user");
  QTEST(FindUserIndexOfFolder(full, 0), "install");
  QTEST(FindUserIndexOfFolder(full, 1), "database");
  QTEST(FindUserIndexOfFolder(full, 2), "either");
  QTEST(IsPathInUserFolder(full, 0), "inFolder");
  QTEST(IsFileInUserFolder(full), "fileThere");
}

void HandheldUsersTest::databaseFolderCopy() {
  HandheldFixture fixture;
  const std::string d = fixture.PocketPcConduit();
  fixture.Partner("A1", "PocketPC", "Ipaq", "", 0);
  const std::string installed = d + "/Ipaq/Install/Stock.PDB";
  Put(installed, "install copy");
  std::string path = installed;
  // The file lies in the partner's install folder.
  QCOMPARE(IsFileInDeviceInstallFolder(path), 1);
  // With no copy in the database folder, 0 is returned and the path is left as it was; once a copy
  // exists, the path is rewritten to it.
  QCOMPARE(FindDatabaseFolderCopy(path), 0);
  QCOMPARE(path, installed);
  Put(d + "/Ipaq/Stock.PDB", "synchronised copy");
  QCOMPARE(FindDatabaseFolderCopy(path), 1);
  QCOMPARE(path, d + "/Ipaq/Stock.PDB");
  QCOMPARE(IsFileInDeviceInstallFolder(d + "/Ipaq/Install/Missing.PDB"), 0);
  QCOMPARE(IsUserConduitInstalled(0), 1);
  // The table has one user, so index 1 lies outside it and gives 0.
  QCOMPARE(IsUserConduitInstalled(1), 0);
  std::string own;
  QVERIFY(UserFolderOfDatabase(d + "/Ipaq/Stock.PDB", own));
  QCOMPARE(own, d + "/Ipaq");
  QVERIFY(!UserFolderOfDatabase(fixture.root + "/elsewhere/Stock.PDB", own));
}

void HandheldUsersTest::currentDirectoryFollowsItsSources() {
  HandheldFixture fixture;
  const std::string palm = fixture.PalmDesktop({{1, "Ada", "AdaB"}});
  // CurrentUserData returns a shared snapshot. The pointer comparison and load count below show
  // that lookups reuse it while the sources stay unchanged.
  const std::shared_ptr<const AllUserData> first = CurrentUserData();
  QCOMPARE(first->GetNumUsers(), 1);
  // The lookups of one save share one load while nothing changes.
  const long loads = AllUserData::LoadCount();
  const std::string saved = palm + "/AdaB/Backup/a.pdb";
  QCOMPARE(QString::fromStdString(FindUserOfPath(saved)), QStringLiteral("Ada"));
  QCOMPARE(IsFileInUserFolder(saved), 0);
  QCOMPARE(FindUserIndexOfFolder(saved, 2), 0);
  QCOMPARE(CurrentUserData().get(), first.get());
  QCOMPARE(AllUserData::LoadCount(), loads);
  // A changed registry store and a rewritten user file are seen at once.
  fixture.CustomUser(1, "Card", fixture.Folder("card"), "UIQ");
  QCOMPARE(CurrentUserData()->GetNumUsers(), 2);
  QCOMPARE(QString::fromStdString(FindUserOfPath(fixture.root + "/card/a.pdb")), QStringLiteral("Card"));
  fixture.WriteFile(palm + "/users.dat", PalmUsersFileBytes({{1, "Ada", "AdaB"}, {2, "Bo", "BoC"}}));
  QCOMPARE(CurrentUserData()->GetNumUsers(), 3);
  QCOMPARE(QString::fromStdString(FindUserOfPath(palm + "/BoC/Backup/b.pdb")), QStringLiteral("Bo"));
}

void HandheldUsersTest::install_data() {
  // Set-up, the user installed to, whether a copy into the install folder is refused, and what follows:
  // the result, the files present afterwards (relative, "=" the installed bytes) and the HotSync value.
  QTest::addColumn<SetUp>("setUp");
  QTest::addColumn<bool>("refuseInstallCopy");
  QTest::addColumn<int>("result");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<int>("hotSync");  // the value Install12345, -1 when absent
  // The HotSync request value is named after the user id, so id 12345 gives Install12345.
  const SetUp palm = [](HandheldFixture& f) {
    f.HotSyncManager();
    f.PalmDesktop({{12345, "Ada", "AdaB"}});
  };
  // Without the conduit, the file goes to both Install and Backup, under a name made from its
  // database name, and the request is set to 1.
  QTest::newRow("palm without conduit") << palm << false << 1
                                        << QStringList{"Palm/AdaB/Install/My_DB__v1_2.PDB",
                                                       "Palm/AdaB/Backup/My_DB__v1_2.PDB"}
                                        << 1;
  // When the install copy is refused, the Backup copy is still made, but no request is written and
  // the result is 0.
  QTest::newRow("palm copy refused: no request") << palm << true << 0
                                                 << QStringList{"Palm/AdaB/Backup/My_DB__v1_2.PDB"} << -1;
  // With the conduit, both copies go below Corvalin and no HotSync request is written.
  QTest::newRow("palm with conduit") << SetUp([](HandheldFixture& f) {
    f.PalmConduit();
    f.HotSyncManager();
    f.PalmDesktop({{12345, "Ada", "AdaB"}});
  }) << false << 1 << QStringList{"Palm/AdaB/Corvalin/Install/My_DB__v1_2.PDB", "Palm/AdaB/Corvalin/My_DB__v1_2.PDB"}
     << -1;
  QTest::newRow("pocket pc with conduit") << SetUp([](HandheldFixture& f) {
    f.PocketPcConduit();
    f.Partner("A1", "PocketPC", "Ipaq", "", 1);
  }) << false << 1 << QStringList{"ActiveSync/Ipaq/Install/My_DB__v1_2.PDB", "ActiveSync/Ipaq/My_DB__v1_2.PDB"}
     << -1;
  // Without the conduit and with Disabled 1, the copy reaches the briefcase folder but the result
  // is 0.
  QTest::newRow("pocket pc without conduit or file sync") << SetUp([](HandheldFixture& f) {
    f.Partner("A1", "PocketPC", "Ipaq", f.root + "/brief", 1);
  }) << false << 0 << QStringList{"brief/Corvalin/My_DB__v1_2.PDB"} << -1;
  QTest::newRow("custom user") << SetUp([](HandheldFixture& f) {
    f.CustomUser(1, "Card", f.Folder("card"), "UIQ");
  }) << false << 1 << QStringList{"card/My_DB__v1_2.PDB"} << -1;
  // The empty file list selects the file system that refuses card/ in the test body.
  QTest::newRow("custom user refused") << SetUp([](HandheldFixture& f) {
    f.CustomUser(1, "Card", f.Folder("card"), "UIQ");
  }) << true << 0 << QStringList{} << -1;
  QTest::newRow("custom user without a folder")
      << SetUp([](HandheldFixture& f) { f.CustomUser(1, "Card", "", "UIQ"); }) << false << 0 << QStringList{} << -1;
}

void HandheldUsersTest::install() {
  QFETCH(SetUp, setUp);
  QFETCH(bool, refuseInstallCopy);
  QFETCH(int, result);
  QFETCH(QStringList, files);
  QFETCH(int, hotSync);
  HandheldFixture fixture;
  setUp(fixture);
  const std::string source = fixture.root + "/work/source.pdb";
  // The database name "My DB: v1.2" becomes My_DB__v1_2.PDB, because the space, colon and dot each
  // turn into an underscore.
  QCOMPARE(HandheldFixture::MakeDatabase(source, "My DB: v1.2", "Unfiled", 2), 1);
  const std::string bytes = ReadAll(source);
  RefusingFiles refusing("Install");
  RefusingFiles refusingCard("card/");
  // Swaps in a file system that refuses writes: to paths containing "Install" when files are
  // expected, otherwise to card/.
  if (refuseInstallCopy) {
    HandheldSetup setup = CurrentHandheldSetup();
    setup.files = files.isEmpty() ? static_cast<FileSystem*>(&refusingCard) : &refusing;
    SetHandheldSetup(setup);
  }
  AllUserData users;
  QCOMPARE(users.GetNumUsers(), 1);
  // An older file of the same name is replaced.
  if (!users.GetInstallFolder(0).empty() && !refuseInstallCopy) {
    Put(JoinPath(users.GetInstallFolder(0), "My_DB__v1_2.PDB"), "older");
  }
  QCOMPARE(InstallFileToUser(users, 0, source, 1), result);
  // Indexes 1 and -1 lie outside the one-user table and fail.
  QCOMPARE(InstallFileToUser(users, 1, source, 1), 0);
  QCOMPARE(InstallFileToUser(users, -1, source, 1), 0);
  for (const QString& f : files) {
    const std::string path = fixture.root + "/" + f.toStdString();
    QVERIFY2(ReadAll(path) == bytes, path.c_str());
  }
  uint32_t value = 0;
  const bool present = fixture.Store().ReadDword("Software\\U.S. Robotics\\Pilot Desktop\\HotSync Manager",
                                                 "Install12345", value);
  QCOMPARE(present ? static_cast<int>(value) : -1, hotSync);
  // No temporary file is left beside the copies.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture.root)) {
    QVERIFY2(entry.path().string().find(".corvalin-copy") == std::string::npos, entry.path().c_str());
  }
}

void HandheldUsersTest::installFileNames() {
  // Space, double quote, &, *, dot, slash, colon, <, >, ?, backslash and | each become an
  // underscore, and .PDB is added; an empty name gives just ".PDB".
  QCOMPARE(DatabaseNameToFileName("a b\"c&d*e.f/g:h<i>j?k\\l|m"), std::string("a_b_c_d_e_f_g_h_i_j_k_l_m.PDB"));
  QCOMPARE(DatabaseNameToFileName(""), std::string(".PDB"));
  HandheldFixture fixture;
  const std::string plain = fixture.root + "/notes.txt";
  Put(plain, "not a database");
  // A file that is not a database keeps its own name.
  QCOMPARE(MakeInstallFileName(plain), std::string("notes.txt"));
  // Installing the install folder's own copy copies nothing and succeeds; without the database name
  // flag the file keeps its name.
  const std::string card = fixture.Folder("card");
  fixture.CustomUser(1, "Card", card, "UIQ");
  AllUserData users;
  const std::string own = card + "/Own.pdb";
  Put(own, "own bytes");
  // CARD/own.PDB differs from card/Own.pdb only in letter case and is still taken as the file
  // already in the folder.
  QCOMPARE(InstallFileToUser(users, 0, fixture.root + "/CARD/own.PDB", 0), 1);
  QCOMPARE(ReadAll(own), std::string("own bytes"));
  QCOMPARE(InstallFileToUser(users, 0, plain, 1), 1);
  QCOMPARE(ReadAll(card + "/notes.txt"), std::string("not a database"));
}

void HandheldUsersTest::designerBuild() {
  HandheldFixture fixture;
  HandheldSetup setup = CurrentHandheldSetup();
  // The designer flag is set before the keys are written and the users are loaded.
  setup.designerBuild = true;
  SetHandheldSetup(setup);
  fixture.PalmConduit();
  fixture.HotSyncManager();
  fixture.PalmDesktop({{12345, "Ada", "AdaB"}});
  fixture.PocketPcConduit();
  fixture.Partner("A1", "PocketPC", "Ipaq", "", 1);
  fixture.BlackBerryUser("7", "Berry", fixture.Folder("bb"));
  fixture.CustomUser(1, "Card", fixture.Folder("card"), "UIQ");
  AllUserData users;
  // No BlackBerry user; the Palm install folder is P/F/Install, not made by loading.
  QCOMPARE(QString::fromStdString(Describe(users, fixture.root)),
           QStringLiteral("Ada|0|$/Palm/AdaB/Corvalin|$/Palm/AdaB/Install|$/Palm/AdaB/Backup|12345|0\n"
                          "Ipaq|1|$/ActiveSync/Ipaq|$/ActiveSync/Ipaq/Install|$/ActiveSync/Ipaq|0|0\n"
                          "Card|3|$/card|$/card|$/card|0|0\n"));
  QVERIFY(!std::filesystem::exists(fixture.root + "/Palm/AdaB/Install"));
  const std::string source = fixture.root + "/work/source.pdb";
  QCOMPARE(HandheldFixture::MakeDatabase(source, "My DB", "Unfiled", 1), 1);
  // Own file name, install folder only; the HotSync request even with the Palm conduit.
  QCOMPARE(InstallFileToUser(users, 0, source, 1), 1);
  QVERIFY(std::filesystem::exists(fixture.root + "/Palm/AdaB/Install/source.pdb"));
  QVERIFY(!std::filesystem::exists(fixture.root + "/Palm/AdaB/Corvalin/source.pdb"));
  uint32_t value = 0;
  QVERIFY(fixture.Store().ReadDword("Software\\U.S. Robotics\\Pilot Desktop\\HotSync Manager", "Install12345",
                                    value));
  // A Pocket PC partner without file synchronisation fails although the conduit is there.
  QCOMPARE(InstallFileToUser(users, 1, source, 1), 0);
  // Index 2 is the custom user; there too the file keeps its own name.
  QCOMPARE(InstallFileToUser(users, 2, source, 1), 1);
  QVERIFY(std::filesystem::exists(fixture.root + "/card/source.pdb"));
}

void HandheldUsersTest::designerInstall_data() {
  // Set-up, whether the file lies in the user's install folder already, the result, the files present
  // afterwards (relative) and the company key that holds the HotSync request ("" none).
  QTest::addColumn<SetUp>("setUp");
  QTest::addColumn<bool>("inPlace");
  QTest::addColumn<int>("result");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QString>("hotSync");
  const SetUp palmManager = [](HandheldFixture& f) {
    f.PalmConduit();
    f.HotSyncManager();
    f.PalmDesktop({{12345, "Ada", "AdaB"}});
  };
  // Neither the conduit nor the HotSync manager key is made here.
  const SetUp palmBare = [](HandheldFixture& f) { f.PalmDesktop({{12345, "Ada", "AdaB"}}); };
  // The conduit keeps a folder per partner, in which loading the users makes the install folder.
  const SetUp pocketPc = [](HandheldFixture& f) {
    f.PocketPcConduit();
    f.Folder("ActiveSync/Ipaq");
    f.Partner("A1", "PocketPC", "Ipaq", "", 0);
  };
  const SetUp pocketPcNoSync = [](HandheldFixture& f) {
    f.PocketPcConduit();
    f.Folder("ActiveSync/Ipaq");
    f.Partner("A1", "PocketPC", "Ipaq", "", 1);
  };
  const SetUp custom = [](HandheldFixture& f) { f.CustomUser(1, "Card", f.Folder("card"), "UIQ"); };
  const QString palmFile = QStringLiteral("Palm/AdaB/Install/source.pdb");
  const QString ppcFile = QStringLiteral("ActiveSync/Ipaq/Install/source.pdb");
  QTest::newRow("palm, manager under U.S. Robotics") << palmManager << false << 1 << QStringList{palmFile}
                                                     << QStringLiteral("U.S. Robotics");
  QTest::newRow("palm without conduit, manager under Palm Computing")
      << SetUp([](HandheldFixture& f) {
           f.PalmDesktop({{12345, "Ada", "AdaB"}}, "Palm Computing");
           f.HotSyncManager("Palm Computing");
         })
      << false << 1 << QStringList{palmFile} << QStringLiteral("Palm Computing");
  // Without the manager key, the copy is made but no request can be written, so the result is 0.
  QTest::newRow("palm without the manager: copied, but failed") << palmBare << false << 0 << QStringList{palmFile}
                                                                << QString();
  // A file already in the install folder is not copied again, but the request is still written
  // when the manager key exists.
  QTest::newRow("palm, in place, manager") << palmManager << true << 1 << QStringList{palmFile}
                                           << QStringLiteral("U.S. Robotics");
  // In place, with no manager key, the install succeeds, unlike the copying case.
  QTest::newRow("palm, in place, no manager") << palmBare << true << 1 << QStringList{palmFile} << QString();
  QTest::newRow("pocket pc with file sync") << pocketPc << false << 1 << QStringList{ppcFile} << QString();
  QTest::newRow("pocket pc without file sync: copied, but failed") << pocketPcNoSync << false << 0
                                                                   << QStringList{ppcFile} << QString();
  // In place, without file sync, a Pocket PC partner still fails.
  QTest::newRow("pocket pc, in place, without file sync") << pocketPcNoSync << true << 0 << QStringList{ppcFile}
                                                          << QString();
  // The smartphone partner succeeds with Disabled 1, where a Pocket PC partner would fail.
  QTest::newRow("smartphone") << SetUp([](HandheldFixture& f) {
    f.PocketPcConduit();
    f.SmartphoneConduit();
    f.Folder("ActiveSync/Phone");
    f.Partner("A2", "SmartPhone", "Phone", "", 1);
  }) << false << 1 << QStringList{"ActiveSync/Phone/Install/source.pdb"} << QString();
  QTest::newRow("custom") << custom << false << 1 << QStringList{"card/source.pdb"} << QString();
  QTest::newRow("custom, in place") << custom << true << 1 << QStringList{"card/source.pdb"} << QString();
}

void HandheldUsersTest::designerInstall() {
  QFETCH(SetUp, setUp);
  QFETCH(bool, inPlace);
  QFETCH(int, result);
  QFETCH(QStringList, files);
  QFETCH(QString, hotSync);
  HandheldFixture fixture;
  HandheldSetup setup = CurrentHandheldSetup();
  setup.designerBuild = true;
  SetHandheldSetup(setup);
  setUp(fixture);
  AllUserData users;
  QCOMPARE(users.GetNumUsers(), 1);
  // In place, the source is first written into the user's own install folder.
  const std::string source =
      inPlace ? JoinPath(users.GetInstallFolder(0), "source.pdb") : fixture.root + "/work/source.pdb";
  Put(source, "forms bytes");
  QCOMPARE(InstallFileToUser(users, 0, source, 1), result);
  QCOMPARE(InstallFileToUser(users, 1, source, 1), 0);
  for (const QString& f : files) {
    const std::string path = fixture.root + "/" + f.toStdString();
    QVERIFY2(ReadAll(path) == "forms bytes", path.c_str());
  }
  // The request must appear, with value 1, only under the company named in the row.
  for (const char* company : {"U.S. Robotics", "Palm Computing"}) {
    uint32_t value = 0;
    const bool present = fixture.Store().ReadDword(std::string("Software\\") + company +
                                                       "\\Pilot Desktop\\HotSync Manager",
                                                   "Install12345", value);
    QCOMPARE(present, hotSync == QLatin1String(company));
    if (present) QCOMPARE(value, 1u);
  }
  // Nothing goes to the database folder.
  for (const char* beside : {"Palm/AdaB/Corvalin/source.pdb", "ActiveSync/Ipaq/source.pdb"}) {
    QVERIFY(!std::filesystem::exists(fixture.root + "/" + beside));
  }
}

// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(HandheldUsersTest)
#include "handheld_users_test.moc"
