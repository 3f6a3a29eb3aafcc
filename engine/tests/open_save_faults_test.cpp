// Opening and saving on a failing disk: every failure of Save leaves the old file byte for byte, the
// modified flag set, no temporary file and its reason on the trace hook; the new file reaches the disk
// before its name does; write-protected files are not replaced; temporary files of killed saves go
// at the next Open or Save; files that end early while being read are refused; trace lines are bounded;
// a save never writes a file that Open would refuse.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "db_info.h"
#include "save_options.h"
#include "deleted_log.h"
#include "encryption.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "faulty_file_system.h"
#include "file_replace.h"
#include "layout_fixtures.h"
#include "pdb_file.h"
#include "record_image.h"
#include "database_messages.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

class OpenSaveFaultsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir = NewScratchFolder("corvalin_open_save_faults");
  }
  void TearDown() override {
    SetEngineFileSystem(nullptr);
    RemoveScratchFolder(dir);
    EngineTest::TearDown();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // A database with popup values, a deleted-record log and `records` records of a few hundred bytes.
  std::unique_ptr<CorvalinPDB> MakeSample(int records) {
    auto db = std::make_unique<CorvalinPDB>();
    db->SetName("Faults");
    db->Layout().SetFieldType(0, kFieldText);
    db->Layout().SetFieldType(1, kFieldPopup);
    db->Layout().SetFieldType(2, kFieldNote);
    db->Popups().AddPopupItem("red", 1);
    for (int k = 0; k < records; ++k) {
      Bytes b(db->FullRecordSize());
      InitRecordBuffer(b.data(), *db, b.size());
      const std::string text = "record " + std::to_string(k);
      SetFieldValue(0, text.c_str(), b.data(), *db);
      const std::string note(static_cast<size_t>(100 + k % 400), 'n');
      SetFieldValue(2, note.c_str(), b.data(), *db);
      EXPECT_EQ(db->AddRecord(b.data()), 1);
    }
    if (records > 2) db->DeleteRecord(1, 0);
    return db;
  }
  std::string Saved(CorvalinPDB& db, const std::string& name) {
    db.SetFilePath(Path(name).c_str());
    EXPECT_TRUE(db.Save().ok);
    return Path(name);
  }
  std::set<std::string> FolderNames() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  std::string SaveTrace(const std::string& path, int error) const {
    return "PDBLIB: ERROR: Cannot Save File: " + fs::canonical(path).string() + " (" + std::strerror(error) + ")";
  }

  fs::path dir;
};

// Every failing call of a save: the old file stays as it was, nothing else is left in the folder, the
// object still counts as changed, and the result and the trace name the reason.
TEST_F(OpenSaveFaultsTest, AFailingDiskNeverCostsTheOldFile) {
  auto db = MakeSample(300);
  const std::string path = Saved(*db, "db.pdb");
  const Bytes before = ReadFileBytes(path);
  const uint32_t oldDate = db->Header().modificationDate;
  ASSERT_GT(before.size(), 100000u);

  struct Case {
    const char* name;
    FileFaultPlan plan;
    int error;  // the reason traced
  };
  const Case cases[] = {
      {"cannot create", {FileFault::OpenForWriting, 0, 0, ".tmp"}, EACCES},
      {"write fails in the header", {FileFault::WriteAtByte, 40, 0, ".tmp"}, EIO},
      {"write fails among the records", {FileFault::WriteAtByte, 90000, 0, ".tmp"}, EIO},
      {"disk full", {FileFault::NoSpace, 60000, 0, ".tmp"}, ENOSPC},
      {"disk full at the last byte", {FileFault::NoSpace, before.size() - 1, 0, ".tmp"}, ENOSPC},
      {"file sync fails", {FileFault::SyncFile, 0, 0, ".tmp"}, EIO},
      {"rename fails", {FileFault::Rename, 0, 0, ""}, EXDEV},
      {"folder sync fails", {FileFault::SyncFolder, 0, 0, ""}, EIO},
  };
  clock.Advance(3600);
  for (const Case& c : cases) {
    FaultyFileSystem faulty;
    faulty.Plan(c.plan);
    ScopedFileSystem scoped(&faulty);
    host.traces.clear();
    db->Popups().AddPopupItem("changed", 1);
    db->SetModified(1);
    const SaveResult saved = db->Save(SaveOptions{});
    EXPECT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error, c.error) << c.name;
    EXPECT_EQ("PDBLIB: ERROR: " + saved.message, SaveTrace(path, c.error)) << c.name;
    EXPECT_FALSE(saved.savedFile) << c.name;
    EXPECT_GE(faulty.FaultsInjected(), 1) << c.name;
    EXPECT_EQ(ReadFileBytes(path), before) << c.name;
    EXPECT_EQ(db->IsModified(), 1) << c.name;
    EXPECT_EQ(db->Header().modificationDate, oldDate) << c.name;
    EXPECT_EQ(FolderNames(), std::set<std::string>{"db.pdb"}) << c.name;
    ASSERT_EQ(host.traces.size(), 1u) << c.name;
    EXPECT_EQ(host.traces[0], SaveTrace(path, c.error)) << c.name;
    EXPECT_TRUE(host.messages.empty()) << c.name;  // callers tell the user
  }

  // The same object then saves on a sound disk, and the file reads back.
  ASSERT_TRUE(db->Save().ok);
  EXPECT_EQ(db->IsModified(), 0);
  CorvalinPDB back;
  ASSERT_TRUE(OpenPath(back, path.c_str(), 0).ok);
  EXPECT_EQ(back.GetRecordCount(), db->GetRecordCount());
  EXPECT_EQ(back.Popups().PopupItemCount(1), db->Popups().PopupItemCount(1));
}

// Open and Save tell what went wrong in what they return: the errno value where there is one, the cause
// in the file judge's words, and the sentence that names the file. A refused Open shows nothing itself;
// OpenPath shows that very sentence. A failed save keeps the database's changes.
TEST_F(OpenSaveFaultsTest, RefusedOpensAndFailedSavesReturnTheCauseAndTheSentence) {
  auto db = MakeSample(5);
  const std::string good = Saved(*db, "good.pdb");
  const Bytes bytes = ReadFileBytes(good);
  ASSERT_GT(bytes.size(), 200u);
  const uint32_t listed = DecodeBE16(bytes.data() + 76);

  struct OpenCase {
    const char* name;
    std::function<void(const std::string&)> make;  // puts the case's entry at the path
    int error;
    std::string cause;
  };
  const auto writePart = [&](size_t n) {
    return [&, n](const std::string& p) { WriteFileBytes(p, Bytes(bytes.begin(), bytes.begin() + n)); };
  };
  Bytes otherCreator = bytes;
  std::memcpy(otherCreator.data() + 64, "Othr", 4);
  const OpenCase openCases[] = {
      {"missing file", [](const std::string&) {}, ENOENT, "does not exist"},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, EISDIR, "is a folder, not a file"},
      {"header cut short", writePart(40), 0,
       "is 40 bytes long, too short for a Corvalin database (its header alone is 78 bytes)"},
      {"header claims more records than the file holds", writePart(100), 0,
       "is damaged: the header claims " + std::to_string(listed) +
           " records, but the file of 100 bytes holds a record list of only 2"},
      {"another creator", [&](const std::string& p) { WriteFileBytes(p, otherCreator); }, 0,
       "is not a Corvalin database"},
  };
  int k = 0;
  for (const OpenCase& c : openCases) {
    const std::string p = Path("open" + std::to_string(k++) + ".pdb");
    c.make(p);
    host.messages.clear();
    CorvalinPDB target;
    target.SetFilePath(p.c_str());
    const DatabaseResult opened = target.Open(0);
    EXPECT_FALSE(opened.ok) << c.name;
    EXPECT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error, c.error) << c.name;
    EXPECT_EQ(opened.cause, c.cause) << c.name;
    EXPECT_EQ(opened.message, "The database " + p + " " + c.cause + ".") << c.name;
    EXPECT_EQ(opened.note, "") << c.name;
    EXPECT_TRUE(host.messages.empty()) << c.name;
    EXPECT_EQ(target.GetRecordCount(), 0u) << c.name;

    CorvalinPDB shown;
    const DatabaseResult again = OpenPath(shown, p.c_str(), 0);
    EXPECT_FALSE(again.ok) << c.name;
    EXPECT_EQ(again.message, opened.message) << c.name;
    ASSERT_EQ(host.messages.size(), 1u) << c.name;
    EXPECT_EQ(host.messages[0].caption, "Error") << c.name;
    EXPECT_EQ(host.messages[0].text, opened.message) << c.name;
  }
  // The sound file opens with nothing to say.
  {
    CorvalinPDB back;
    back.SetFilePath(good.c_str());
    const DatabaseResult opened = back.Open(0);
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.error, 0);
    EXPECT_EQ(opened.cause, "");
    EXPECT_EQ(opened.message, "");
  }

  struct SaveCase {
    const char* name;
    std::string path;
    FileFaultPlan plan;  // FileFault::None: the real file system
    int error;
  };
  const std::string missingFolder = Path("none") + "/db.pdb";
  const SaveCase saveCases[] = {
      {"a folder that does not exist", missingFolder, {}, ENOENT},
      {"a read-only folder", good, {FileFault::OpenForWriting, 0, EROFS, ".tmp"}, EROFS},
      {"a full disk", good, {FileFault::NoSpace, 500, 0, ".tmp"}, ENOSPC},
  };
  for (const SaveCase& c : saveCases) {
    FaultyFileSystem faulty;
    faulty.Plan(c.plan);
    ScopedFileSystem scoped(&faulty);
    db->SetFilePath(c.path.c_str());
    db->SetName(c.name);  // a change the failed save leaves unsaved
    const SaveResult saved = db->Save(SaveOptions{});
    EXPECT_FALSE(saved.ok) << c.name;
    EXPECT_EQ(saved.error, c.error) << c.name;
    EXPECT_EQ(saved.cause, std::strerror(c.error)) << c.name;
    // A file that is there is named by its real path (saving through a link replaces what it leads to).
    const std::string named = fs::exists(c.path) ? fs::canonical(c.path).string() : c.path;
    EXPECT_EQ(saved.message, "Cannot Save File: " + named + " (" + std::strerror(c.error) + ")") << c.name;
    EXPECT_EQ(db->IsModified(), 1) << c.name;
  }
  EXPECT_EQ(ReadFileBytes(good), bytes);

  // A copy written into a file the caller owns: the same result, naming the database it is a copy of.
  class FullFile : public WritableFile {
   public:
    int Append(const void*, size_t) override { return ENOSPC; }
    int Sync() override { return 0; }
    int Close() override { return 0; }
  } full;
  db->SetFilePath(good.c_str());
  const DatabaseResult copied = db->SaveInto(full);
  EXPECT_FALSE(copied.ok);
  EXPECT_EQ(copied.error, ENOSPC);
  EXPECT_EQ(copied.message, "Cannot Save File: a copy of " + good + " (" + std::strerror(ENOSPC) + ")");
  EXPECT_EQ(db->IsModified(), 1);
}

// The new file is on the disk before it takes the old name, and the name is on the disk before Save
// reports success; the old file keeps a second name until then.
TEST_F(OpenSaveFaultsTest, TheFileIsSyncedBeforeTheRenameAndTheFolderAfter) {
  auto db = MakeSample(20);
  const std::string path = Saved(*db, "db.pdb");
  const std::string target = fs::canonical(path).string();
  FaultyFileSystem faulty;
  ScopedFileSystem scoped(&faulty);
  db->SetModified(1);
  ASSERT_TRUE(db->Save().ok);

  const std::vector<std::string> log = faulty.Log();
  auto find = [&](const std::string& prefix) {
    return std::find_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }) -
           log.begin();
  };
  const auto created = find("create:" + target + ".");
  const auto synced = find("sync:" + target + ".");
  const auto closed = find("close:" + target + ".");
  const auto linked = find("link:" + target + "->");
  const auto renamed = find("rename:" + target + ".");
  const auto folderSynced = find("syncfolder:" + FolderOfPath(target));
  const auto size = static_cast<long>(log.size());
  ASSERT_LT(renamed, size);
  EXPECT_LT(created, synced);
  EXPECT_LT(synced, closed);
  EXPECT_LT(closed, renamed);
  EXPECT_LT(linked, renamed);
  EXPECT_LT(renamed, folderSynced);
  ASSERT_LT(folderSynced, size);
  EXPECT_EQ(log[static_cast<size_t>(renamed)].substr(log[static_cast<size_t>(renamed)].size() - target.size()),
            target);
  EXPECT_EQ(FolderNames(), std::set<std::string>{"db.pdb"});  // the second name went again

  // A file system without hard links still saves.
  faulty.Plan({FileFault::Link, 0, 0, ""});
  db->SetModified(1);
  EXPECT_TRUE(db->Save().ok);
  EXPECT_EQ(FolderNames(), std::set<std::string>{"db.pdb"});

  // A new file whose name cannot be made durable is not left behind.
  auto fresh = MakeSample(2);
  fresh->SetFilePath(Path("new.pdb").c_str());
  faulty.Plan({FileFault::SyncFolder, 0, 0, ""});
  EXPECT_FALSE(fresh->Save().ok);
  EXPECT_EQ(fresh->IsModified(), 1);
  EXPECT_EQ(FolderNames(), std::set<std::string>{"db.pdb"});
}

// Saves that leave their folder's sync to a list (a writer of many files): each new file is synced before
// it takes the name, no save syncs the folder or keeps a second name of the old file, and the list syncs
// each folder once; a folder whose sync fails is named, and the saves there are not claimed by it.
TEST_F(OpenSaveFaultsTest, DeferredSavesSyncEachFolderOnceAfterward) {
  fs::create_directories(dir / "other");
  std::vector<std::unique_ptr<CorvalinPDB>> dbs;
  for (const char* name : {"a.pdb", "b.pdb", "other/c.pdb"}) {
    dbs.push_back(MakeSample(3));
    Saved(*dbs.back(), name);
  }
  FaultyFileSystem faulty;
  ScopedFileSystem scoped(&faulty);
  PendingFolderSyncs pending;
  for (auto& db : dbs) {
    db->SetModified(1);
    SaveOptions deferred;
    deferred.deferredFolderSyncs = &pending;
    ASSERT_TRUE(db->Save(deferred));
  }
  const std::string main = fs::canonical(dir).string(), other = fs::canonical(dir / "other").string();
  EXPECT_EQ(pending.Folders(), (std::vector<std::string>{main, other}));
  std::vector<std::string> log = faulty.Log();
  for (const std::string& e : log) {
    EXPECT_NE(e.rfind("syncfolder:", 0), 0u) << e;
    EXPECT_NE(e.rfind("link:", 0), 0u) << e;
  }
  for (const auto& db : dbs) {
    const std::string target = fs::canonical(db->GetFilePath()).string();
    const auto synced = std::find_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind("sync:" + target + ".", 0) == 0; });
    const auto renamed = std::find_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind("rename:" + target + ".", 0) == 0; });
    EXPECT_LT(synced, renamed) << target;
    ASSERT_NE(renamed, log.end()) << target;
  }
  EXPECT_EQ(FolderNames(), (std::set<std::string>{"a.pdb", "b.pdb", "other"}));
  EXPECT_EQ(pending.SyncAll(faulty), 0);
  EXPECT_TRUE(pending.Empty());
  log = faulty.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "syncfolder:" + main), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "syncfolder:" + other), 1);

  // A folder that cannot be synced: its error, and the folder named.
  dbs[0]->SetModified(1);
  SaveOptions deferred;
  deferred.deferredFolderSyncs = &pending;
  ASSERT_TRUE(dbs[0]->Save(deferred));
  faulty.Plan({FileFault::SyncFolder, 0, 0, ""});
  std::vector<std::string> failed;
  EXPECT_EQ(pending.SyncAll(faulty, &failed), EIO);
  EXPECT_EQ(failed, std::vector<std::string>{main});
}

// A save prepared for a later commit: the old file stays byte for byte and under its name until the
// commit, the new file waits beside it (left alone by a sweep of stale temporaries), and nothing is forced
// before the commit, which forces the new file before it takes the name. A prepared save given up leaves
// the old file and no temporary; a commit that fails does the same.
TEST_F(OpenSaveFaultsTest, APreparedSaveChangesNothingUntilItIsCommitted) {
  auto db = MakeSample(5);
  const std::string path = Saved(*db, "db.pdb");
  const std::string target = fs::canonical(path).string();
  const struct {
    const char* what;
    bool commit;
    FileFault fault;
  } cases[] = {
      {"committed", true, FileFault::None},
      {"given up", false, FileFault::None},
      {"not forced at the commit", true, FileFault::SyncFile},
      {"not renamed at the commit", true, FileFault::Rename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string oldBytes = ReadFileText(path);
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(&faulty);
    std::unique_ptr<PreparedReplacement> prepared;
    Bytes record(db->FullRecordSize());
    InitRecordBuffer(record.data(), *db, record.size());
    ASSERT_EQ(db->AddRecord(record.data()), 1);  // the new file differs from the old one
    SaveOptions prepare;
    prepare.prepared = &prepared;
    ASSERT_TRUE(db->Save(prepare));
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->Target(), target);
    EXPECT_TRUE(ReadFileText(path) == oldBytes);
    EXPECT_EQ(FolderNames().size(), 2u);
    EXPECT_EQ(RemoveStaleTemporaries(faulty, target), 1);  // being written: left in place
    for (const std::string& e : faulty.Log()) EXPECT_NE(e.rfind("sync", 0), 0u) << e;
    EXPECT_EQ(prepared->StartSync(), 0);
    faulty.Plan({c.fault, 0, 0, ""});
    int committed = -1;
    if (c.commit) committed = prepared->Commit();
    prepared.reset();
    faulty.Plan({});
    EXPECT_EQ(FolderNames(), std::set<std::string>{"db.pdb"});
    if (c.commit && c.fault == FileFault::None) {
      EXPECT_EQ(committed, 0);
      std::vector<std::string> log = faulty.Log();
      const auto synced = std::find_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind("sync:" + target + ".", 0) == 0; });
      const auto renamed = std::find_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind("rename:" + target + ".", 0) == 0; });
      EXPECT_LT(synced, renamed);
      EXPECT_NE(std::find(renamed, log.end(), "syncfolder:" + fs::canonical(dir).string()), log.end());
      CorvalinPDB back(path.c_str());
      EXPECT_TRUE(back.Open(0).ok);
      EXPECT_EQ(back.GetRecordCount(), 5u);
    } else {
      if (c.commit) {
        EXPECT_NE(committed, 0);
      }
      EXPECT_TRUE(ReadFileText(path) == oldBytes);
    }
  }
}

// The options of a save are that save's own. A caller that prepared a save, kept the file written, left
// the stale temporaries and deferred the folder's sync, and then returned early (its prepared
// replacement and list gone with it), leaves nothing that the next plain Save follows: that one puts
// its file in place, syncs the folder itself, sweeps the stale temporaries and keeps no file open.
TEST_F(OpenSaveFaultsTest, AnEarlyReturnAfterAPreparedSaveLeavesTheNextSavePlain) {
  auto db = MakeSample(4);
  const std::string path = Saved(*db, "db.pdb");
  const std::string target = fs::canonical(path).string();
  const std::string stale = "db.pdb.99999999-0.tmp";
  WriteFileBytes(Path(stale), {1, 2, 3});
  {
    auto pending = std::make_unique<PendingFolderSyncs>();
    std::unique_ptr<PreparedReplacement> prepared;
    SaveOptions options;
    options.keepSavedFile = true;
    options.removeStaleTemporaries = false;
    options.deferredFolderSyncs = pending.get();
    options.prepared = &prepared;
    db->SetModified(1);
    const SaveResult saved = db->Save(options);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(FolderNames().count(stale), 1u);
  }  // returns early: neither committed nor kept
  EXPECT_EQ(FolderNames(), (std::set<std::string>{"db.pdb", stale}));

  FaultyFileSystem faulty;
  ScopedFileSystem scoped(&faulty);
  const std::string before = ReadFileText(path);
  Bytes record(db->FullRecordSize());
  InitRecordBuffer(record.data(), *db, record.size());
  ASSERT_EQ(db->AddRecord(record.data()), 1);
  ASSERT_TRUE(db->Save().ok);
  EXPECT_EQ(db->IsModified(), 0);
  EXPECT_FALSE(ReadFileText(path) == before);
  EXPECT_EQ(FolderNames(), std::set<std::string>{"db.pdb"});
  const std::vector<std::string> log = faulty.Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "syncfolder:" + FolderOfPath(target)), log.end());
  CorvalinPDB back(path.c_str());
  ASSERT_TRUE(back.Open(0).ok);
  EXPECT_EQ(back.GetRecordCount(), db->GetRecordCount());

  // Nor does a save that kept its file make the next one keep it: the result holds it, or nothing.
  SaveOptions keep;
  keep.keepSavedFile = true;
  db->SetModified(1);
  SaveResult kept = db->Save(keep);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept.savedFile);
  EXPECT_EQ(kept.savedFile->Size(), fs::file_size(path));
  db->SetModified(1);
  SaveResult plain = db->Save(SaveOptions{});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain.savedFile);
  EXPECT_EQ(plain.error, 0);
  EXPECT_TRUE(plain.message.empty());
}

// Write protection holds for the superuser too; the refusal reads as a failed open for writing.
TEST_F(OpenSaveFaultsTest, WriteProtectedFilesAndOtherEntriesAreNotReplaced) {
  auto db = MakeSample(5);
  const std::string path = Saved(*db, "locked.pdb");
  const Bytes before = ReadFileBytes(path);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  db->SetName("Changed");  // a change the refused save leaves unsaved
  host.traces.clear();
  EXPECT_FALSE(db->Save().ok);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(db->IsModified(), 1);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0444));
  EXPECT_EQ(FolderNames(), std::set<std::string>{"locked.pdb"});
  ASSERT_EQ(host.traces.size(), 1u);
  const std::string refused = host.traces[0];
  EXPECT_EQ(refused, SaveTrace(path, EACCES));

  // The message a failed open for writing gives.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  {
    FaultyFileSystem faulty;
    faulty.Plan({FileFault::OpenForWriting, 0, EACCES, ""});
    ScopedFileSystem scoped(&faulty);
    host.traces.clear();
    EXPECT_FALSE(db->Save().ok);
    ASSERT_EQ(host.traces.size(), 1u);
    EXPECT_EQ(host.traces[0], refused);
  }

  // A file keeps its mode through a save; a named pipe under the name is neither written nor read (and
  // nothing waits for a peer).
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(db->Save().ok);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640));
  ASSERT_EQ(::mkfifo(Path("pipe.pdb").c_str(), 0666), 0);
  db->SetFilePath(Path("pipe.pdb").c_str());
  db->SetModified(1);
  EXPECT_FALSE(db->Save().ok);
  EXPECT_TRUE(fs::is_fifo(Path("pipe.pdb")));
  CorvalinPDB reader;
  EXPECT_FALSE(OpenPath(reader, Path("pipe.pdb").c_str(), 0).ok);
}

// A file on a file system mounted read-only is refused as such, not as a permission the user could
// change: the sentence names the file and the system's cause, and nothing is written.
TEST_F(OpenSaveFaultsTest, AFileOnAReadOnlyFileSystemIsRefusedAsSuch) {
  auto db = MakeSample(5);
  const std::string path = Saved(*db, "mounted.pdb");
  const Bytes before = ReadFileBytes(path);
  class ReadOnlyMount : public FileSystemWrapper {
   public:
    ReadOnlyMount() : FileSystemWrapper(FileSystem::Default()) {}
    int Stat(const std::string& p, FileInfo* info) override {
      const int error = FileSystemWrapper::Stat(p, info);
      if (error == 0 && info->regular) {
        info->writable = false;
        info->writeRefusal = EROFS;
      }
      return error;
    }
  } mount;
  ASSERT_TRUE(SetEngineFileSystem(&mount));
  db->SetModified(1);
  host.traces.clear();
  const DatabaseResult saved = db->Save();
  SetEngineFileSystem(nullptr);
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.error, EROFS);
  EXPECT_EQ(saved.message, "Cannot Save File: " + path + " (" + std::strerror(EROFS) + ")");
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(FolderNames(), std::set<std::string>{"mounted.pdb"});
}

// A save killed half way leaves its temporary file; the next Save of that database removes it, and only
// its own: not another database's, not one a living process is writing. Open leaves the folder alone.
TEST_F(OpenSaveFaultsTest, TemporaryFilesOfKilledSavesGoAtTheNextSave) {
  auto db = MakeSample(50);
  const std::string path = Saved(*db, "db.pdb");

  // A child process whose save hangs in the file sync is killed there. It says on `reached` that its
  // temporary file is whole, once the sync is reached.
  class HangingSync : public FileSystemWrapper {
   public:
    explicit HangingSync(int reached) : FileSystemWrapper(FileSystem::Default()), reached_(reached) {}
    int OpenForWriting(const std::string& p, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
      const int error = target()->OpenForWriting(p, mode, file);
      if (!error) file->reset(new Hanging(std::move(*file), reached_));
      return error;
    }

   private:
    class Hanging : public WritableFile {
     public:
      Hanging(std::unique_ptr<WritableFile> f, int reached) : f_(std::move(f)), reached_(reached) {}
      int Append(const void* d, size_t n) override { return f_->Append(d, n); }
      int Sync() override {
        const char byte = 1;
        (void)!::write(reached_, &byte, 1);
        for (;;) ::pause();
      }
      int Close() override { return f_->Close(); }

     private:
      std::unique_ptr<WritableFile> f_;
      int reached_;
    };
    int reached_;
  };
  int reached[2];
  ASSERT_EQ(::pipe(reached), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(reached[0]);
    HangingSync hanging(reached[1]);
    SetEngineFileSystem(&hanging);
    db->SetModified(1);
    (void)db->Save();  // never returns: the sync hangs until the parent kills this process
    ::_exit(0);
  }
  // Wait until the child's temporary file is complete (its sync is reached; nothing comes if it died).
  ::close(reached[1]);
  char byte = 0;
  const ssize_t got = ::read(reached[0], &byte, 1);
  ::close(reached[0]);
  ASSERT_EQ(got, 1);
  const std::string childPrefix = "db.pdb." + std::to_string(child) + "-";
  auto childTemp = [&]() -> std::string {
    for (const std::string& name : FolderNames())
      if (name.rfind(childPrefix, 0) == 0) return Path(name);
    return "";
  };
  const std::string temporary = childTemp();
  ASSERT_FALSE(temporary.empty());
  EXPECT_EQ(fs::file_size(temporary), fs::file_size(path));
  // While the child lives its file is left alone.
  CorvalinPDB reader;
  ASSERT_TRUE(OpenPath(reader, path.c_str(), 0).ok);
  reader.SetModified(1);
  ASSERT_TRUE(reader.Save().ok);
  EXPECT_TRUE(fs::exists(temporary));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);

  // Others: no process has an id this large, so its files are stale; a process that lives (1) is still
  // saving; names of other databases or of other shapes are not ours.
  const std::vector<std::string> stale = {"db.pdb.99999999-0.tmp", "db.pdb.99999999-17.tmp",
                                          "db.pdb." + std::to_string(::getpid()) + "-999.tmp"};
  const std::vector<std::string> kept = {"db.pdb.1-0.tmp",          "other.pdb.99999999-0.tmp",
                                         "db.pdb.99999999-0.tmp.x", "db.pdb.99999999.tmp",
                                         "db.pdb.bak",              "xdb.pdb.99999999-0.tmp",
                                         "db.pdb.99999999-0x.tmp",  "db.pdb.-5-0.tmp"};
  for (const std::string& name : stale) WriteFileBytes(Path(name), {1, 2, 3});
  for (const std::string& name : kept) WriteFileBytes(Path(name), {1, 2, 3});

  std::set<std::string> everything(kept.begin(), kept.end());
  everything.insert(stale.begin(), stale.end());
  everything.insert(fs::path(temporary).filename().string());
  everything.insert("db.pdb");
  // Opening does not look for them: reading a database costs what its file costs, whatever the folder.
  ASSERT_TRUE(OpenPath(reader, path.c_str(), 0).ok);
  EXPECT_EQ(FolderNames(), everything);

  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert("db.pdb");
  reader.SetModified(1);
  ASSERT_TRUE(reader.Save().ok);
  EXPECT_EQ(FolderNames(), expected);  // the killed child's file went too
}

// A program that lists a folder's databases sweeps the whole folder at once: the temporary files of ended
// processes go, whichever file they were replacing; those of living processes and names of other shapes
// stay.
TEST_F(OpenSaveFaultsTest, AFolderSweepRemovesTheStaleTemporariesOfEveryFile) {
  auto db = MakeSample(5);
  Saved(*db, "db.pdb");
  const std::vector<std::string> stale = {"db.pdb.99999999-0.tmp", "Big.PDB.99999999-3.tmp", "notes.txt.99999998-0.tmp",
                                          "gone.pdb." + std::to_string(::getpid()) + "-999.tmp"};
  const std::vector<std::string> kept = {"db.pdb.1-0.tmp", "db.pdb.99999999.tmp", "db.pdb.99999999-0.tmp.x",
                                         ".99999999-0.tmp", "plain.tmp", "Big.PDB"};
  for (const std::string& name : stale) WriteFileBytes(Path(name), {1, 2, 3});
  for (const std::string& name : kept) WriteFileBytes(Path(name), {1, 2, 3});
  EXPECT_EQ(RemoveStaleTemporariesInFolder(EngineFiles(), dir.string()), 1);  // process 1 lives
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert("db.pdb");
  EXPECT_EQ(FolderNames(), expected);
  EXPECT_EQ(RemoveStaleTemporariesInFolder(EngineFiles(), Path("missing")), -1);
}

// Whatever name the path reaches the file by, Save sweeps the folder that holds the file under the name
// it replaces, for that name's temporary files only: a symbolic link leads to the file's own folder and
// name, a linked folder or a second hard link does not change the name.
TEST_F(OpenSaveFaultsTest, SaveSweepsForTheFileThePathReaches) {
  struct Case {
    const char* name;
    const char* open;                    // the path opened and saved, inside the case's folder
    std::vector<const char*> removed;  // temporary files that go
    std::vector<const char*> kept;     // temporary files that stay
  };
  const Case cases[] = {
      {"the file itself", "real/db.pdb", {"real/db.pdb.99999999-0.tmp"}, {"other/db.pdb.99999999-0.tmp"}},
      {"a link in another folder",
       "other/alias.pdb",
       {"real/db.pdb.99999999-0.tmp"},
       {"other/alias.pdb.99999999-0.tmp", "real/alias.pdb.99999999-0.tmp", "other/db.pdb.99999999-0.tmp"}},
      {"a link beside the file", "real/alias.pdb", {"real/db.pdb.99999999-1.tmp"}, {"real/alias.pdb.99999999-0.tmp"}},
      {"a linked folder", "linked/db.pdb", {"real/db.pdb.99999999-2.tmp"}, {"other/db.pdb.99999999-0.tmp"}},
      {"a second hard link", "other/hard.pdb", {"other/hard.pdb.99999999-0.tmp"}, {"real/db.pdb.99999999-0.tmp"}},
  };
  auto db = MakeSample(3);
  int k = 0;
  for (const Case& c : cases) {
    const fs::path root = dir / ("case" + std::to_string(k++));
    fs::create_directories(root / "real");
    fs::create_directories(root / "other");
    db->SetFilePath((root / "real/db.pdb").string().c_str());
    ASSERT_TRUE(db->Save().ok) << c.name;
    fs::create_symlink(root / "real/db.pdb", root / "other/alias.pdb");
    fs::create_symlink(root / "real/db.pdb", root / "real/alias.pdb");
    fs::create_directory_symlink(root / "real", root / "linked");
    fs::create_hard_link(root / "real/db.pdb", root / "other/hard.pdb");
    for (const char* t : c.removed) WriteFileBytes((root / t).string(), {1});
    for (const char* t : c.kept) WriteFileBytes((root / t).string(), {1});
    CorvalinPDB reader;
    ASSERT_TRUE(OpenPath(reader, (root / c.open).string().c_str(), 0).ok) << c.name;
    EXPECT_EQ(reader.GetRecordCount(), db->GetRecordCount()) << c.name;
    reader.SetModified(1);
    ASSERT_TRUE(reader.Save().ok) << c.name;
    EXPECT_TRUE(fs::is_symlink(root / "other/alias.pdb")) << c.name;
    for (const char* t : c.removed) EXPECT_FALSE(fs::exists(root / t)) << c.name << ": " << t;
    for (const char* t : c.kept) EXPECT_TRUE(fs::exists(root / t)) << c.name << ": " << t;
  }
}

// A file that ends early while it is read (it changed, or the disk failed) is refused like a damaged
// one, and the object keeps nothing of it.
TEST_F(OpenSaveFaultsTest, FilesThatEndWhileBeingReadAreRefusedCleanly) {
  // A small file (read whole at once) and one of over a megabyte (its header first, then pieces).
  for (const int records : {40, 4000}) {
    auto db = MakeSample(records);
    const std::string name = "db" + std::to_string(records) + ".pdb";
    const std::string path = Saved(*db, name);
    const uint64_t size = fs::file_size(path);
    if (records > 40) {
      ASSERT_GT(size, uint64_t{1} << 20);
    }
    struct Case {
      const char* name;
      uint64_t end;
    };
    // The file is read once, judged as it comes: wherever its reading ends early, it ended before the
    // size it had when it was opened.
    const uint64_t popups = DecodeBE32(ReadFileBytes(path).data() + kPdbHeaderSize + kRecordListEntrySize);
    const Case cases[] = {
        {"in the header", 50},
        {"in the record list", 500},
        {"in record 0", popups - 100},
        {"in the popup records", popups + 10},
        {"in the middle of the records", size / 2},
        {"in the last record", size - 10},
    };
    for (const Case& c : cases) {
      FaultyFileSystem faulty;
      faulty.Plan({FileFault::ShortRead, c.end, 0, name});
      ScopedFileSystem scoped(&faulty);
      CorvalinPDB target;
      target.SetFilePath(path.c_str());
      const DatabaseResult opened = target.Open(0);
      EXPECT_FALSE(opened.ok) << c.name << ", " << records;
      EXPECT_EQ(opened.message, "The database " + path + " changed while it was read (it became shorter).")
          << c.name << ", " << records;
      EXPECT_EQ(target.GetRecordCount(), 0u) << c.name;
      EXPECT_STREQ(target.GetName(), "") << c.name;
      EXPECT_EQ(target.Popups().PopupItemCount(1), 0) << c.name;
      EXPECT_EQ(target.DeletedLog().Count(), 0u) << c.name;
    }
  }
}

// The tool builds' trace sink gets at most 255 characters after the prefix, and a failed open's
// message once.
TEST_F(OpenSaveFaultsTest, TraceLinesAreBoundedAndAFailedOpenTracesOnce) {
  SetEngineProfile(OdbcDriverProfile());
  const std::string longName = Path(std::string(300, 'x') + ".pdb");
  CorvalinPDB tool(longName.c_str());
  host.traces.clear();
  EXPECT_FALSE(OpenWithMessage(tool, 0).ok);
  ASSERT_EQ(host.traces.size(), 1u);
  const std::string full = "The database " + longName + " does not exist.";
  EXPECT_EQ(host.traces[0], "PDBLIB: " + full.substr(0, 255));

  host.traces.clear();
  EngineTrace(std::string(254, 'a').c_str());
  EngineTrace(std::string(255, 'b').c_str());
  EngineTrace(std::string(256, 'c').c_str());
  ReportError("%s", std::string(1000, 'd').c_str());
  ASSERT_EQ(host.traces.size(), 4u);
  EXPECT_EQ(host.traces[0], "PDBLIB: " + std::string(254, 'a'));
  EXPECT_EQ(host.traces[1], "PDBLIB: " + std::string(255, 'b'));
  EXPECT_EQ(host.traces[2], "PDBLIB: " + std::string(255, 'c'));
  EXPECT_EQ(host.traces[3], "PDBLIB: " + std::string(255, 'd'));
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace

namespace {

// A sweep that runs, as another thread's Open would, the moment a save's temporary file comes to be.
class SweepOnCreate : public FileSystemWrapper {
 public:
  explicit SweepOnCreate(std::string target) : FileSystemWrapper(FileSystem::Default()), target_(std::move(target)) {}
  int OpenForWriting(const std::string& p, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    const int error = target()->OpenForWriting(p, mode, file);
    if (!error) left = RemoveStaleTemporaries(*target(), target_);
    return error;
  }
  int left = -2;

 private:
  std::string target_;
};

}  // namespace

TEST_F(OpenSaveFaultsTest, ASweepNeverTakesTheTemporaryFileOfASaveUnderWay) {
  auto db = MakeSample(5);
  const std::string path = Saved(*db, "db.pdb");
  SweepOnCreate files(fs::canonical(path).string());
  SetEngineFileSystem(&files);
  db->SetModified(1);
  EXPECT_TRUE(db->Save().ok);
  EXPECT_EQ(files.left, 1);  // the temporary file was seen and left to its writer
  SetEngineFileSystem(nullptr);
  EXPECT_EQ(FolderNames(), std::set<std::string>{"db.pdb"});
  CorvalinPDB back(path.c_str());
  EXPECT_TRUE(back.Open(0).ok);
  EXPECT_EQ(back.GetRecordCount(), 4u);
}

TEST_F(OpenSaveFaultsTest, AHoldKeepsOtherHoldersOutAndBelongsToTheFileThePathNames) {
  auto db = MakeSample(3);
  const std::string path = Saved(*db, "db.pdb");
  FileSystem& files = *FileSystem::Default();

  std::unique_ptr<FileLock> first, second;
  ASSERT_EQ(HoldFileForChange(files, path, 0, &first), 0);
  // Another holder of this process (as of another) is kept out: at once, or after its wait.
  EXPECT_EQ(files.LockForChange(path, &second), EWOULDBLOCK);
  EXPECT_EQ(HoldFileForChange(files, path, 0, &second), ETIMEDOUT);
  EXPECT_EQ(HoldFileForChange(files, path, 20, &second), ETIMEDOUT);
  EXPECT_EQ(second, nullptr);
  // Reading and saving are not held up by a hold: only those who ask for one wait.
  CorvalinPDB reader(path.c_str());
  EXPECT_TRUE(reader.Open(0).ok);

  // A save renames a new file over the held one: the next holder holds the new file, while the first
  // hold still keeps the old one.
  db->SetModified(1);
  EXPECT_TRUE(db->Save().ok);
  EXPECT_EQ(HoldFileForChange(files, path, 0, &second), 0);
  second.reset();

  // A waiting holder gets the file once the hold ends.
  ASSERT_EQ(HoldFileForChange(files, path, 0, &second), 0);
  std::thread waiter([&] {
    std::unique_ptr<FileLock> mine;
    EXPECT_EQ(HoldFileForChange(files, path, 60000, &mine), 0);
  });
  second.reset();
  waiter.join();

  EXPECT_EQ(HoldFileForChange(files, Path("none.pdb"), 0, &second), ENOENT);
  EXPECT_EQ(HoldFileForChange(files, dir.string(), 0, &second), EISDIR);
  // A file system that has no holds says so, and a wrapper passes the question on.
  FileSystemWrapper wrapped(&files);
  EXPECT_EQ(HoldFileForChange(wrapped, path, 0, &second), 0);
  second.reset();
  class NoHolds : public FileSystem {
   public:
    int OpenForReading(const std::string&, std::unique_ptr<ReadableFile>*) override { return ENOSYS; }
    int OpenForWriting(const std::string&, WriteMode, std::unique_ptr<WritableFile>*) override { return ENOSYS; }
    int SyncFolder(const std::string&) override { return ENOSYS; }
    int Rename(const std::string&, const std::string&) override { return ENOSYS; }
    int Link(const std::string&, const std::string&) override { return ENOSYS; }
    int Remove(const std::string&) override { return ENOSYS; }
    int RealPath(const std::string&, std::string*) override { return ENOSYS; }
    int Stat(const std::string&, FileInfo*) override { return ENOSYS; }
    int SetPermissions(const std::string&, uint32_t) override { return ENOSYS; }
    int ListFolder(const std::string&, std::vector<FolderEntry>*) override { return ENOSYS; }
    void* LoadLibrary(const std::string&, std::string*, Binding) override { return nullptr; }
    void* LibrarySymbol(void*, const char*) override { return nullptr; }
    void UnloadLibrary(void*) override {}
    int RandomBytes(void*, size_t) override { return ENOSYS; }
  } none;
  EXPECT_EQ(HoldFileForChange(none, path, 1000, &second), ENOTSUP);
}

namespace {

// What a copy writes, kept in memory.
class MemoryFile : public WritableFile {
 public:
  int Append(const void* data, size_t n) override {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    return 0;
  }
  int Sync() override { return 0; }
  int Close() override { return 0; }
  Bytes bytes;
};

// The file `file` with its record 0 made `zero` (what a save of another layout writes there): the file a
// save writes when the layout changed alone, its records and the rest as they were.
Bytes WithRecordZero(Bytes file, const std::vector<uint8_t>& zero) {
  const uint32_t at = DecodeBE32(file.data() + kPdbHeaderSize);
  EXPECT_EQ(zero.size(), static_cast<size_t>(kDbInfoRecordSize));
  std::copy(zero.begin(), zero.end(), file.begin() + at);
  return file;
}

std::vector<Bytes> RecordImages(const CorvalinPDB& db) {
  std::vector<Bytes> images;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    images.emplace_back(image, image + size);
  }
  return images;
}

// What Open says of the file holding `bytes`: "" when it opens, else its cause.
std::string OpenCauseOf(const std::string& path, const Bytes& bytes) {
  WriteFileBytes(path, bytes);
  OpenedDatabase opened = OpenDatabaseObject(path.c_str(), 0);
  const std::string cause = opened.db && opened.result.ok ? "" : opened.result.cause;
  fs::remove(path);
  return cause;
}

}  // namespace

// A save never replaces a file with one Open would refuse. A field's type changed through the layout
// alone leaves values its new type does not keep (a Float of 26 bytes, an Integer of 3, ...); a layout can
// give a field a type or a length no field has. Save and SaveInto refuse such a database before anything
// is written, naming the record as Open numbers it and the field in Open's own words (the same words Open
// gives for the file that would have been written); the old file, the folder and the database stay as
// they were (still changed). Made sound again, it saves as before.
TEST_F(OpenSaveFaultsTest, ASaveNeverWritesAFileOpenWouldRefuse) {
  struct Case {
    const char* name;
    std::string value;  // record 4's Price (record 106 in the file), stored while Price is a Text
    std::string other;  // the other records' Price: a value the new type keeps (a Text's NUL alone, 1 byte)
    std::function<void(CorvalinPDB&)> change;  // through the layout alone
    std::string reason;
  };
  const auto type = [](int field, int32_t t) { return [=](CorvalinPDB& db) { db.Layout().SetFieldType(field, t); }; };
  const Case cases[] = {
      {"a Float of 26 bytes", "12345678901234.5678901234", "12.5", type(1, kFieldFloat),
       "record 106: field 2 (Price) (Float) holds 26 bytes where its type keeps at most 17"},
      {"an Integer of 3 bytes", "ab", "abc", type(1, kFieldInteger),
       "record 106: field 2 (Price) (Integer) holds 3 bytes where its type keeps 4"},
      {"a Date of 11 bytes", "2026-12-18", "abc", type(1, kFieldDate),
       "record 106: field 2 (Price) (Date) holds 11 bytes where its type keeps 4"},
      {"a Check-Box of 2 bytes", "x", "", type(1, kFieldCheckBox),
       "record 106: field 2 (Price) (Check-Box) holds 2 bytes where its type keeps 1"},
      {"an Image of 5 bytes", "abcd", "", type(1, kFieldImage),
       "record 106: field 2 (Price) (Image) holds 5 bytes where its type keeps 1 (no picture, a 0 byte) or 2,001"},
      {"a type no field has", "12.5", "12.5", type(2, 25),
       "its layout (record 0) gives field 3 the type 25, which no field has (the types are 0 to 18)"},
      // Record 0 keeps a length in 16 bits: the file would hold -25,536, as Open then says.
      {"a Text length past 32,767", "12.5", "12.5",
       [](CorvalinPDB& db) {
         FieldDefinition d = db.GetInfo().fields[0];
         d.length = 40000;
         db.Layout().SetFieldDefinition(0, d);
       },
       "its layout (record 0) gives field 1 (Text) a length of -25536, which it cannot have (0 to 32,767)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = std::make_unique<CorvalinPDB>();
    db->SetName("Prices");
    for (int j = 0; j < 2; ++j) {
      FieldDefinition d = db->GetInfo().fields[j];
      d.type = kFieldText;
      d.length = 40;
      std::snprintf(d.name, sizeof d.name, "%s", j == 0 ? "Name" : "Price");
      db->Layout().SetFieldDefinition(j, d);
    }
    for (int k = 0; k < 6; ++k) {
      Bytes b(db->FullRecordSize());
      InitRecordBuffer(b.data(), *db, b.size());
      const std::string name = "item " + std::to_string(k);
      SetFieldValue(0, name.c_str(), b.data(), *db);
      SetFieldValue(1, (k == 4 ? c.value : c.other).c_str(), b.data(), *db);
      ASSERT_EQ(db->AddRecord(b.data()), 1);
    }
    const std::string path = Saved(*db, "db.pdb");
    const Bytes before = ReadFileBytes(path);
    const DbInfoRecord sound = db->GetInfo();
    c.change(*db);
    const std::vector<Bytes> images = RecordImages(*db);
    // Open's words for the file this save would write.
    EXPECT_EQ(OpenCauseOf(Path("held.pdb"), WithRecordZero(before, RecordZeroImage(db->GetInfo()))),
              "is damaged: " + c.reason);

    host.traces.clear();
    const SaveResult saved = db->Save(SaveOptions{});
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error, EIO);
    EXPECT_EQ(saved.cause, c.reason);
    EXPECT_EQ(saved.message, "Cannot Save File: " + fs::canonical(path).string() + " (" + c.reason + ")");
    EXPECT_EQ(host.traces, std::vector<std::string>{"PDBLIB: ERROR: " + saved.message});
    EXPECT_TRUE(host.messages.empty());  // callers tell the user
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(FolderNames(), std::set<std::string>{"db.pdb"});
    EXPECT_EQ(db->IsModified(), 1);
    EXPECT_EQ(RecordImages(*db), images);

    // A copy is refused alike, nothing written into it.
    MemoryFile copy;
    const DatabaseResult copied = db->SaveInto(copy);
    EXPECT_FALSE(copied.ok);
    EXPECT_EQ(copied.error, EIO);
    EXPECT_EQ(copied.message, "Cannot Save File: a copy of " + path + " (" + c.reason + ")");
    EXPECT_TRUE(copy.bytes.empty());
    EXPECT_EQ(db->IsModified(), 1);

    // The layout made sound again, the database saves and reads back.
    ASSERT_TRUE(db->Layout().ReplaceLayout(sound));
    ASSERT_TRUE(db->Save().ok);
    OpenedDatabase back = OpenDatabaseObject(path.c_str(), 0);
    ASSERT_TRUE(back.db && back.result.ok) << back.result.message;
    EXPECT_EQ(RecordImages(*back.db), images);
    fs::remove(path);
  }
}

// Generated: a database of Text fields holding values of drawn lengths (no value, a few characters, 13, 16,
// 17, 23, 30 or 2,000), saved; then fields changed through the layout alone: to any of the 19 types (each
// keeps some of those lengths and not others), at times to a type no field has or a length no Text can
// have (record 0 keeps both in 16 bits: some wrap round to sound ones), at times with a name without its
// end. The model, from the rule: Open of
// the file the save would write, which is the file saved before with record 0 as the changed layout
// encodes it. Save succeeds exactly when that file opens, and the file it wrote then reads back the
// database's records; refused, it gives Open's words, the old file stays byte for byte and the folder and
// the database as they were. A failure prints RapidCheck's seed (RC_PARAMS="seed=N" runs it again).
TEST_F(OpenSaveFaultsTest, SaveSucceedsExactlyWhenOpenReadsWhatItWouldWrite) {
  int refused = 0, written = 0;
  const std::string path = Path("drawn.pdb");
  const bool held = rc::check("Save succeeds exactly when Open reads what it would write", [&] {
    CorvalinPDB db;
    db.Layout().SetRecordHeadersOn(*rc::gen::arbitrary<bool>());
    for (int j = 0; j < kFieldCount; ++j) db.Layout().SetFieldType(j, kFieldNotUsed);
    const int fields = *rc::gen::inRange(1, 5);
    for (int j = 0; j < fields; ++j) {
      FieldDefinition d = db.GetInfo().fields[j];
      d.type = kFieldText;
      d.length = 2000;
      std::snprintf(d.name, sizeof d.name, "F%d", j);
      db.Layout().SetFieldDefinition(j, d);
    }
    const int records = *rc::gen::inRange(1, 5);
    for (int k = 0; k < records; ++k) {
      Bytes b(db.FullRecordSize());
      InitRecordBuffer(b.data(), db, b.size());
      for (int j = 0; j < fields; ++j) {
        const std::string text(*rc::gen::element<size_t>(0, 2, 3, 13, 16, 17, 23, 30, 2000), static_cast<char>('a' + j));
        SetFieldValue(j, text.c_str(), b.data(), db);
      }
      RC_ASSERT(db.AddRecord(b.data()) == 1);
    }
    db.SetFilePath(path.c_str());
    RC_ASSERT(db.Save().ok);
    const Bytes before = ReadFileBytes(path);

    const int changes = *rc::gen::inRange(1, 4);
    for (int c = 0; c < changes; ++c) {
      const int field = *rc::gen::inRange(0, fields + 1);
      FieldDefinition d = db.GetInfo().fields[field];
      switch (*rc::gen::element(0, 0, 0, 0, 1, 2)) {
        case 0: d.type = *rc::gen::inRange<int32_t>(kFieldNotUsed, kFieldExternal + 1); break;
        case 1: d.type = *rc::gen::element<int32_t>(-1, 19, 300, 65536 + kFieldInteger); break;
        default:
          d.type = *rc::gen::element<int32_t>(kFieldText, kFieldDbPopup, kFieldExternal);
          d.length = *rc::gen::element<int32_t>(-1, 32767, 32768, 40000, 65536 + 12);
          break;
      }
      // At times a name that fills its 20 bytes without an end (Open reads 19 characters of it).
      if (*rc::gen::element(0, 0, 0, 1)) std::memcpy(d.name, "NameOfTwentyLetters!", sizeof d.name);
      db.Layout().SetFieldDefinition(field, d);
    }
    const std::vector<Bytes> images = RecordImages(db);
    const std::string cause = OpenCauseOf(Path("held.pdb"), WithRecordZero(before, RecordZeroImage(db.GetInfo())));

    const SaveResult saved = db.Save(SaveOptions{});
    if (saved.ok != cause.empty())
      RC_FAIL(saved.ok ? "saved a file Open refuses: " + cause : "refused a file Open reads: " + saved.message);
    if (saved.ok) {
      ++written;
      OpenedDatabase back = OpenDatabaseObject(path.c_str(), 0);
      RC_ASSERT(back.db && back.result.ok);
      RC_ASSERT(RecordImages(*back.db) == images);
    } else {
      ++refused;
      RC_ASSERT("is damaged: " + saved.cause == cause);
      RC_ASSERT(ReadFileBytes(path) == before);
      RC_ASSERT(FolderNames() == std::set<std::string>{"drawn.pdb"});
      RC_ASSERT(db.IsModified() == 1);
      RC_ASSERT(RecordImages(db) == images);
    }
    fs::remove(path);
  });
  EXPECT_TRUE(held);
  EXPECT_GT(refused, 0);
  EXPECT_GT(written, 0);
}

// The tools encipher the marked fields when they save: a database Open would refuse is refused before
// anything is enciphered (the records as they were, still plain), and once sound it saves enciphered.
TEST_F(OpenSaveFaultsTest, AToolRefusesTheSaveBeforeEncipheringAnything) {
  SetEngineProfile(DataExchangeProfile());
  auto db = std::make_unique<CorvalinPDB>();
  db->Layout().SetRecordHeadersOn(true);
  EditLayout(*db, [](DbInfoRecord& layout) {
    layout.encryptionMode = kEncryptOnDatabaseClose;
    for (int j = 0; j < 2; ++j) {
      layout.fields[j].type = kFieldText;
      layout.fields[j].length = 40;
      std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", j == 0 ? "Secret" : "Price");
    }
    layout.fields[0].encrypted = 1;
  });
  for (int k = 0; k < 3; ++k) {
    Bytes b(db->FullRecordSize());
    InitRecordBuffer(b.data(), *db, b.size());
    SetFieldValue(0, "hidden", b.data(), *db);
    SetFieldValue(1, k == 2 ? "12345678901234.5678901234" : "12.5", b.data(), *db);
    ASSERT_EQ(db->AddRecord(b.data()), 1);
  }
  const std::string path = Path("tool.pdb");
  WriteFileBytes(path, {'o', 'l', 'd'});
  db->SetFilePath(path.c_str());
  db->SetPassword("tool");
  db->Layout().SetFieldType(1, kFieldFloat);
  const std::vector<Bytes> images = RecordImages(*db);

  const SaveResult saved = db->Save(SaveOptions{});
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.cause, "record 104: field 2 (Price) (Float) holds 26 bytes where its type keeps at most 17");
  EXPECT_EQ(ReadFileBytes(path), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(RecordImages(*db), images);
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) EXPECT_EQ(IsRecordEncryptedAt(*db, i), 0) << i;

  db->Layout().SetFieldType(1, kFieldText);
  ASSERT_TRUE(db->Save().ok);
  OpenedDatabase back = OpenDatabaseObject(path.c_str(), 0);
  ASSERT_TRUE(back.db && back.result.ok) << back.result.message;
  ASSERT_EQ(back.db->GetRecordCount(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(IsRecordEncryptedAt(*back.db, i), 1) << i;
}
