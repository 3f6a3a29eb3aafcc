// Tests of the POSIX file system behind the engine and of the fault-injecting wrapper the tests use.
#include "file_system.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <tuple>

#include "engine_test_files.h"
#include "engine_test_support.h"
#include "faulty_file_system.h"
#include "file_replace.h"

namespace {

// A fixed seed keeps the generated cases the same from run to run (RC_PARAMS chooses others).
const bool kGeneratedCasesFixed = [] {
  if (!std::getenv("RC_PARAMS")) setenv("RC_PARAMS", "max_success=40 seed=134", 1);
  return true;
}();

class FileSystemTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder_ = NewScratchFolder("corvalin_fs");
  }
  void TearDown() override {
    RemoveScratchFolder(folder_);
    EngineTest::TearDown();
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
  FileSystem& files_ = *FileSystem::Default();
};

TEST_F(FileSystemTest, WritesSyncsAndReadsBackAtAnyOffset) {
  std::unique_ptr<WritableFile> out;
  ASSERT_EQ(files_.OpenForWriting(Path("a"), WriteMode::CreateNew, &out), 0);
  ASSERT_EQ(out->Append("hello, ", 7), 0);
  ASSERT_EQ(out->Append("world", 5), 0);
  EXPECT_EQ(out->Sync(), 0);
  EXPECT_EQ(out->Close(), 0);
  EXPECT_EQ(files_.SyncFolder(folder_.string()), 0);

  std::unique_ptr<ReadableFile> in;
  ASSERT_EQ(files_.OpenForReading(Path("a"), &in), 0);
  EXPECT_EQ(in->Size(), 12u);
  char buffer[16] = {};
  size_t got = 0;
  ASSERT_EQ(in->Read(7, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "world");  // short only at the end of the file
  ASSERT_EQ(in->Read(12, buffer, 4, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(ReadExactly(*in, 0, buffer, 5), 0);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(ReadExactly(*in, 10, buffer, 5), EIO);

  FileBlock block;
  ASSERT_EQ(ReadWholeFile(files_, Path("a"), &block), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data.get()), block.size), "hello, world");
  EXPECT_EQ(ReadWholeFile(files_, Path("a"), &block, 11), EFBIG);
  EXPECT_EQ(ReadWholeFile(files_, Path("none"), &block), ENOENT);
  EXPECT_EQ(block.size, 0u);
}

TEST_F(FileSystemTest, CreateNewRefusesAnExistingFileAndReplaceEmptiesIt) {
  WriteFileBytes(Path("a"), {1, 2, 3});
  std::unique_ptr<WritableFile> out;
  EXPECT_EQ(files_.OpenForWriting(Path("a"), WriteMode::CreateNew, &out), EEXIST);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ReadFileBytes(Path("a")).size(), 3u);
  ASSERT_EQ(files_.OpenForWriting(Path("a"), WriteMode::Replace, &out), 0);
  ASSERT_EQ(out->Append("x", 1), 0);
  ASSERT_EQ(out->Close(), 0);
  EXPECT_EQ(ReadFileBytes(Path("a")), std::vector<uint8_t>{'x'});
}

// A named pipe without a writer would hold a plain open for ever; folders and pipes are not files.
TEST_F(FileSystemTest, OnlyRegularFilesOpenAndNothingBlocks) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  std::filesystem::create_directory(folder_ / "sub");
  std::unique_ptr<ReadableFile> in;
  EXPECT_EQ(files_.OpenForReading(Path("pipe"), &in), EINVAL);
  EXPECT_EQ(files_.OpenForReading(Path("sub"), &in), EISDIR);
  EXPECT_EQ(files_.OpenForReading(Path("none"), &in), ENOENT);
  EXPECT_EQ(in, nullptr);
  std::unique_ptr<WritableFile> out;
  EXPECT_NE(files_.OpenForWriting(Path("pipe"), WriteMode::Replace, &out), 0);
  EXPECT_NE(files_.OpenForWriting(Path("sub"), WriteMode::Replace, &out), 0);
  FileBlock block;
  EXPECT_EQ(ReadWholeFile(files_, Path("pipe"), &block), EINVAL);

  FileInfo info;
  ASSERT_EQ(files_.Stat(Path("pipe"), &info), 0);
  EXPECT_FALSE(info.regular);
  EXPECT_FALSE(info.folder);
  ASSERT_EQ(files_.Stat(Path("sub"), &info), 0);
  EXPECT_TRUE(info.folder);
  EXPECT_EQ(files_.Stat(Path("none"), &info), ENOENT);

  WriteFileBytes(Path("file"), {1});
  std::filesystem::create_symlink(Path("file"), Path("link"));  // listed as what it leads to
  std::vector<FolderEntry> entries;
  ASSERT_EQ(files_.ListFolder(folder_.string(), &entries), 0);
  ASSERT_EQ(entries.size(), 4u);
  for (const FolderEntry& e : entries) {
    EXPECT_EQ(e.regular, e.name == "file" || e.name == "link") << e.name;
    EXPECT_EQ(e.folder, e.name == "sub") << e.name;
  }
  EXPECT_EQ(files_.ListFolder(Path("none"), &entries), ENOENT);
}

// A listing with the folder's facts gives what Stat and ListFolder give, and the file numbers of the
// regular files it shows (not of links, whatever they lead to).
TEST_F(FileSystemTest, ListingWithFactsAgreesWithStatAndListing) {
  WriteFileBytes(Path("file"), {1, 2});
  std::filesystem::create_directory(Path("sub"));
  std::filesystem::create_symlink(Path("file"), Path("link"));
  FileInfo facts, stat, file;
  std::vector<FolderEntry> entries, listed;
  ASSERT_EQ(files_.ListFolderWithFacts(folder_.string(), &facts, &entries), 0);
  ASSERT_EQ(files_.Stat(folder_.string(), &stat), 0);
  ASSERT_EQ(files_.ListFolder(folder_.string(), &listed), 0);
  ASSERT_EQ(files_.Stat(Path("file"), &file), 0);
  EXPECT_TRUE(facts.folder);
  EXPECT_EQ(facts.device, stat.device);
  EXPECT_EQ(facts.fileNumber, stat.fileNumber);
  EXPECT_EQ(facts.modifiedNs, stat.modifiedNs);
  auto byName = [](const std::vector<FolderEntry>& v) {
    std::map<std::string, std::tuple<bool, bool, uint64_t>> m;
    for (const FolderEntry& e : v) m[e.name] = {e.regular, e.folder, e.fileNumber};
    return m;
  };
  EXPECT_EQ(byName(entries), byName(listed));
  const auto m = byName(entries);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m.at("file"), std::make_tuple(true, false, file.fileNumber));
  EXPECT_EQ(m.at("link"), std::make_tuple(true, false, uint64_t{0}));
  EXPECT_EQ(m.at("sub"), std::make_tuple(false, true, uint64_t{0}));

  EXPECT_EQ(files_.ListFolderWithFacts(Path("none"), &facts, &entries), ENOENT);
  EXPECT_EQ(files_.ListFolderWithFacts(Path("file"), &facts, &entries), ENOTDIR);
  // The default of other file systems asks Stat and ListFolder.
  FileSystemWrapper wrapped(&files_);
  ASSERT_EQ(wrapped.ListFolderWithFacts(folder_.string(), &facts, &entries), 0);
  EXPECT_EQ(facts.fileNumber, stat.fileNumber);
  EXPECT_EQ(byName(entries), byName(listed));
}

// The tests run as the superuser, for whom access() allows every write: the mode bits still count.
TEST_F(FileSystemTest, StatGivesSizeTimeModeAndWriteProtection) {
  WriteFileBytes(Path("a"), std::vector<uint8_t>(100, 7));
  FileInfo info;
  ASSERT_EQ(files_.Stat(Path("a"), &info), 0);
  EXPECT_TRUE(info.regular);
  EXPECT_EQ(info.size, 100u);
  EXPECT_TRUE(info.writable);
  EXPECT_EQ(info.writeRefusal, 0);
  EXPECT_GT(info.modified, 1600000000);
  EXPECT_EQ(info.modifiedNs / 1000000000, info.modified);
  ASSERT_EQ(files_.SetPermissions(Path("a"), 0444), 0);
  ASSERT_EQ(files_.Stat(Path("a"), &info), 0);
  EXPECT_EQ(info.mode, 0444u);
  EXPECT_FALSE(info.writable);
  EXPECT_EQ(info.writeRefusal, EACCES);
}

TEST_F(FileSystemTest, RenameReplacesAndRemoveDeletes) {
  WriteFileBytes(Path("a"), {1});
  WriteFileBytes(Path("b"), {2, 2});
  ASSERT_EQ(files_.Rename(Path("a"), Path("b")), 0);
  EXPECT_EQ(ReadFileBytes(Path("b")), std::vector<uint8_t>{1});
  EXPECT_EQ(files_.Rename(Path("a"), Path("c")), ENOENT);
  ASSERT_EQ(files_.Link(Path("b"), Path("c")), 0);
  EXPECT_EQ(ReadFileBytes(Path("c")), std::vector<uint8_t>{1});
  EXPECT_EQ(files_.Link(Path("b"), Path("c")), EEXIST);
  std::filesystem::create_symlink(Path("c"), Path("d"));
  std::string resolved;
  ASSERT_EQ(files_.RealPath(Path("d"), &resolved), 0);
  EXPECT_EQ(resolved, std::filesystem::canonical(Path("c")).string());
  EXPECT_EQ(files_.RealPath(Path("none"), &resolved), ENOENT);
  EXPECT_EQ(files_.Remove(Path("c")), 0);
  EXPECT_EQ(files_.Remove(Path("d")), 0);
  EXPECT_EQ(files_.Remove(Path("b")), 0);
  EXPECT_EQ(files_.Remove(Path("b")), ENOENT);
  EXPECT_EQ(FolderOfPath(Path("b")), folder_.string());
  EXPECT_EQ(FolderOfPath("b"), ".");
  EXPECT_EQ(FolderOfPath("/b"), "/");
}

TEST_F(FileSystemTest, LibrariesLoadOnlyFromAPathAndRandomBytesVary) {
  std::string error;
  EXPECT_EQ(files_.LoadLibrary("libm.so.6", &error), nullptr);  // would be searched for
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_EQ(files_.LoadLibrary(Path("none.so"), &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(files_.LibrarySymbol(nullptr, "x"), nullptr);

  uint8_t a[32] = {}, b[32] = {};
  ASSERT_EQ(files_.RandomBytes(a, sizeof a), 0);
  ASSERT_EQ(files_.RandomBytes(b, sizeof b), 0);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

TEST_F(FileSystemTest, TheEngineContextHoldsTheFileSystem) {
  EXPECT_EQ(&EngineFiles(), FileSystem::Default());
  FaultyFileSystem faulty;
  {
    ScopedFileSystem scoped(&faulty);
    EXPECT_EQ(&EngineFiles(), &faulty);
  }
  EXPECT_EQ(&EngineFiles(), FileSystem::Default());
}

TEST_F(FileSystemTest, TheFaultyFileSystemFailsTheChosenCallOnly) {
  FaultyFileSystem faulty;
  faulty.Plan({FileFault::NoSpace, 5, 0, "full"});
  std::unique_ptr<WritableFile> out;
  ASSERT_EQ(faulty.OpenForWriting(Path("full"), WriteMode::CreateNew, &out), 0);
  EXPECT_EQ(out->Append("abc", 3), 0);
  EXPECT_EQ(out->Append("defg", 4), ENOSPC);
  EXPECT_EQ(out->Close(), 0);
  EXPECT_EQ(ReadFileBytes(Path("full")), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
  ASSERT_EQ(faulty.OpenForWriting(Path("other"), WriteMode::CreateNew, &out), 0);
  EXPECT_EQ(out->Append("abcdefg", 7), 0);  // another path is not hit
  EXPECT_EQ(out->Close(), 0);

  faulty.Plan({FileFault::ShortRead, 3, 0, ""});
  FileBlock block;
  ASSERT_EQ(ReadWholeFile(faulty, Path("other"), &block), 0);
  EXPECT_EQ(block.size, 3u);

  faulty.Plan({FileFault::Rename, 0, 0, ""});
  EXPECT_EQ(faulty.Rename(Path("other"), Path("third")), EXDEV);
  EXPECT_EQ(faulty.FaultsInjected(), 2);
  const std::vector<std::string> log = faulty.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "create:" + Path("full"));
}

// A name without regard to letter case, in a folder that a run places many files in: the folder is listed
// once and then followed; a file of another case made or removed by anyone after the listing is seen, and
// a file system that cannot watch a folder has it listed once for the run all the same.
TEST_F(FileSystemTest, NamesIgnoringCaseListAFolderOnceAndFollowItsChanges) {
  auto write = [](const std::string& path) { WriteFileBytes(path, {'x'}); };
  auto make = [&](const std::string& name) { write(Path(name)); };
  make("Orders.pdb");
  make("notes.PDB");
  make("Caf\xc3\xa9.pdb");  // "Café", a Windows-1252 letter
  FolderNamesIgnoringCase names;
  const std::string folder = folder_.string();
  struct Case {
    const char* asked;
    const char* given;
  } const cases[] = {
      {"Orders.pdb", "Orders.pdb"}, {"ORDERS.PDB", "Orders.pdb"}, {"Notes.pdb", "notes.PDB"},
      {"CAF\xc3\x89.PDB", "Caf\xc3\xa9.pdb"}, {"New.pdb", "New.pdb"},
  };
  for (const Case& c : cases) EXPECT_EQ(names.NameOf(files_, folder, c.asked), c.given) << c.asked;
  EXPECT_EQ(names.Listings(), 1);

  // Made after the listing (as another program or the run itself makes it), then removed.
  make("Parts.PDB");
  EXPECT_EQ(names.NameOf(files_, folder, "parts.pdb"), "Parts.PDB");
  std::filesystem::remove(Path("notes.PDB"));
  make("NOTES.pdb");
  EXPECT_EQ(names.NameOf(files_, folder, "Notes.pdb"), "NOTES.pdb");
  std::filesystem::rename(Path("Parts.PDB"), Path("parts.Pdb"));
  EXPECT_EQ(names.NameOf(files_, folder, "PARTS.pdb"), "parts.Pdb");
  std::filesystem::remove(Path("parts.Pdb"));
  EXPECT_EQ(names.NameOf(files_, folder, "PARTS.pdb"), "PARTS.pdb");
  for (int k = 0; k < 200; ++k) make("many" + std::to_string(k) + ".pdb");
  EXPECT_EQ(names.NameOf(files_, folder, "MANY199.PDB"), "many199.pdb");
  EXPECT_EQ(names.Listings(), 1);

  // Without a watch the folder is listed once as well, for a run over many new files: the names the run
  // is given for its new files are kept (the run makes them), a kept name whose file went is not given.
  struct NoWatch : FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    int WatchFolder(const std::string&, std::unique_ptr<FolderWatch>*) override { return ENOTSUP; }
    int ListFolder(const std::string& path, std::vector<FolderEntry>* entries) override {
      ++listings;
      return FileSystemWrapper::ListFolder(path, entries);
    }
    int listings = 0;
  } blind(&files_);
  FolderNamesIgnoringCase listed;
  EXPECT_EQ(listed.NameOf(blind, folder, "orders.pdb"), "Orders.pdb");
  constexpr int kNew = 300;
  for (int k = 0; k < kNew; ++k) {
    const std::string given = listed.NameOf(blind, folder, "Run" + std::to_string(k) + ".pdb");
    EXPECT_EQ(given, "Run" + std::to_string(k) + ".pdb");
    make(given);
    EXPECT_EQ(listed.NameOf(blind, folder, "RUN" + std::to_string(k) + ".PDB"), given);
  }
  EXPECT_EQ(listed.NameOf(blind, folder, "Ghost.pdb"), "Ghost.pdb");  // given, but never made
  EXPECT_EQ(listed.NameOf(blind, folder, "GHOST.PDB"), "GHOST.PDB");
  std::filesystem::rename(Path("Orders.pdb"), Path("archived"));
  EXPECT_EQ(listed.NameOf(blind, folder, "ORDERS.pdb"), "ORDERS.pdb");
  EXPECT_EQ(listed.Listings(), 1);
  EXPECT_EQ(blind.listings, 1);
  // A folder that goes loses its watch and is listed again when it is back.
  FolderNamesIgnoringCase moved;
  const std::string sub = Path("sub");
  std::filesystem::create_directories(sub);
  EXPECT_EQ(moved.NameOf(files_, sub, "A.pdb"), "A.pdb");
  std::filesystem::rename(sub, Path("gone"));
  std::filesystem::create_directories(sub);
  write(sub + "/a.PDB");
  EXPECT_EQ(moved.NameOf(files_, sub, "A.pdb"), "a.PDB");
  EXPECT_EQ(moved.Listings(), 2);
}

// Prepared replacements forced together: every new file is forced once before its rename (its Commit
// forces nothing again), and one whose force fails keeps the failure: its Commit fails and leaves the old
// file; the others take their names.
TEST_F(FileSystemTest, ReplacementsForcedTogetherAreEachForcedOnceBeforeTheirRename) {
  FaultyFileSystem faulty(&files_);
  faulty.Plan({FileFault::SyncFile, 0, 0, "c3.pdb"});
  std::vector<std::unique_ptr<PreparedReplacement>> prepared(6);
  std::vector<PreparedReplacement*> all;
  for (size_t k = 0; k < prepared.size(); ++k) {
    const std::string target = Path("c" + std::to_string(k) + ".pdb");
    WriteFileBytes(target, {'o', 'l', 'd'});
    const std::string text = "new " + std::to_string(k);
    ASSERT_EQ(PrepareReplacement(faulty, target, [&](WritableFile& out) { return out.Append(text.data(), text.size()); },
                                 false, &prepared[k]),
              0);
    all.push_back(prepared[k].get());
  }
  SyncPreparedTogether(all);
  for (size_t k = 0; k < prepared.size(); ++k) {
    const std::string target = Path("c" + std::to_string(k) + ".pdb");
    const int error = prepared[k]->Commit();
    const std::vector<uint8_t> bytes = ReadFileBytes(target);
    if (k == 3) {
      EXPECT_EQ(error, EIO);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
    } else {
      EXPECT_EQ(error, 0) << k;
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new " + std::to_string(k));
    }
  }
  // Each file forced once, before its rename.
  const std::vector<std::string> log = faulty.Log();
  for (size_t k = 0; k < prepared.size(); ++k) {
    if (k == 3) continue;
    const std::string name = "c" + std::to_string(k) + ".pdb.";
    size_t syncs = 0, syncAt = log.size(), renameAt = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].rfind("sync:", 0) == 0 && log[i].find(name) != std::string::npos) {
        ++syncs;
        syncAt = i;
      }
      if (log[i].rfind("rename:", 0) == 0 && log[i].find(name) != std::string::npos) renameAt = i;
    }
    EXPECT_EQ(syncs, 1u) << k;
    EXPECT_LT(syncAt, renameAt) << k;
  }
}

// ---- Every way a prepared replacement is forced before its rename ----

// The ways a writer forces its prepared replacements before their Commit (which forces one that was not).
// Every public way of forcing has a row.
struct Forcing {
  const char* name;
  std::function<void(const std::vector<PreparedReplacement*>&)> force;
};
const Forcing kForcings[] = {
    {"Commit alone", [](const std::vector<PreparedReplacement*>&) {}},
    {"Sync", [](const std::vector<PreparedReplacement*>& all) { for (auto* p : all) (void)p->Sync(); }},
    {"StartSync, then Sync",
     [](const std::vector<PreparedReplacement*>& all) {
       for (auto* p : all) (void)p->StartSync();
       for (auto* p : all) (void)p->Sync();
     }},
    {"ForceInBackground", [](const std::vector<PreparedReplacement*>& all) { for (auto* p : all) p->ForceInBackground(); }},
    {"ForceInBackground, then Sync",
     [](const std::vector<PreparedReplacement*>& all) {
       for (auto* p : all) p->ForceInBackground();
       for (auto* p : all) (void)p->Sync();
     }},
    {"ForceInBackground, then StartSync",
     [](const std::vector<PreparedReplacement*>& all) {
       for (auto* p : all) p->ForceInBackground();
       for (auto* p : all) (void)p->StartSync();
     }},
    {"SyncPreparedTogether", [](const std::vector<PreparedReplacement*>& all) { SyncPreparedTogether(all); }},
};

// What the log of a FaultyFileSystem shows of one new file: its successful forces and whether each came
// before its rename.
struct ForceTrace {
  size_t forces = 0;
  bool renamed = false;
  bool forcedBeforeRename = false;
};
ForceTrace TraceOf(const std::vector<std::string>& log, const std::string& name) {
  ForceTrace t;
  for (const std::string& entry : log) {
    if (entry.rfind("sync:", 0) == 0 && entry.find(name) != std::string::npos) ++t.forces;
    if (entry.rfind("rename:", 0) == 0 && entry.find(name) != std::string::npos) {
      t.renamed = true;
      t.forcedBeforeRename = t.forces > 0;
    }
  }
  return t;
}

// Whatever way the new files are forced, a force that failed fails that file's Commit, though a force
// tried again would say 0 (Linux reports a failed write-back once): its old file stays and no temporary
// file is left; every other file is forced exactly once, before its rename.
TEST_F(FileSystemTest, AFailedForceFailsItsCommitWhateverWayItWasForced) {
  for (const Forcing& way : kForcings) {
    SCOPED_TRACE(way.name);
    const std::filesystem::path folder = folder_ / way.name;
    std::filesystem::create_directories(folder);
    FaultyFileSystem logged(&files_);
    FirstForceFails files(&logged, {"/f2.pdb."});
    std::vector<std::unique_ptr<PreparedReplacement>> prepared(4);
    std::vector<PreparedReplacement*> all;
    for (size_t k = 0; k < prepared.size(); ++k) {
      const std::string target = (folder / ("f" + std::to_string(k) + ".pdb")).string();
      WriteFileBytes(target, {'o', 'l', 'd'});
      const std::string text = "new " + std::to_string(k);
      ASSERT_EQ(PrepareReplacement(files, target, [&](WritableFile& out) { return out.Append(text.data(), text.size()); },
                                   false, &prepared[k]),
                0);
      all.push_back(prepared[k].get());
    }
    way.force(all);
    for (size_t k = 0; k < prepared.size(); ++k) {
      const std::string name = "f" + std::to_string(k) + ".pdb";
      const int error = prepared[k]->Commit();
      const std::vector<uint8_t> bytes = ReadFileBytes((folder / name).string());
      const ForceTrace trace = TraceOf(logged.Log(), name + ".");
      if (k == 2) {
        EXPECT_EQ(error, EIO);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
        EXPECT_EQ(trace.forces, 0u) << "forced again after its force failed";
        EXPECT_FALSE(trace.renamed);
      } else {
        EXPECT_EQ(error, 0) << k;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new " + std::to_string(k));
        EXPECT_EQ(trace.forces, 1u) << k;
        EXPECT_TRUE(trace.forcedBeforeRename) << k;
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
  // However many files were forced, the process made no more sync threads than it keeps.
  EXPECT_LE(SyncThreadsMade(), kMostSyncThreads);
}

// Generated: files prepared, each forced one of the table's ways (a few of them together), some with a
// force that fails once, then committed or dropped in any order. A committed file holds its new bytes
// exactly when no force of it failed, and was forced once before its rename; a failed or dropped one
// holds its old bytes; no temporary file is left; the sync threads stay within their number.
RC_GTEST_FIXTURE_PROP(FileSystemTest, PreparedReplacementsEndAsTheirForcesWent, ()) {
  static int round = 0;
  const std::filesystem::path folder = folder_ / ("round" + std::to_string(++round));
  std::filesystem::create_directories(folder);
  const size_t n = *rc::gen::inRange<size_t>(1, 7);
  const auto ways = *rc::gen::container<std::vector<size_t>>(n, rc::gen::inRange<size_t>(0, std::size(kForcings)));
  const auto failing = *rc::gen::container<std::vector<bool>>(n, rc::gen::weightedElement<bool>({{1, true}, {3, false}}));
  const auto committed = *rc::gen::container<std::vector<bool>>(n, rc::gen::weightedElement<bool>({{4, true}, {1, false}}));
  const auto keys = *rc::gen::container<std::vector<int>>(n, rc::gen::arbitrary<int>());
  std::vector<size_t> order(n);  // the order of the commits and drops, drawn
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  const bool together = *rc::gen::arbitrary<bool>();

  std::vector<std::string> parts;
  for (size_t k = 0; k < n; ++k)
    if (failing[k]) parts.push_back("/g" + std::to_string(k) + ".pdb.");
  FaultyFileSystem logged(&files_);
  FirstForceFails files(&logged, parts);
  std::vector<std::unique_ptr<PreparedReplacement>> prepared(n);
  for (size_t k = 0; k < n; ++k) {
    const std::string target = (folder / ("g" + std::to_string(k) + ".pdb")).string();
    WriteFileBytes(target, {'o', 'l', 'd'});
    const std::string text = "new " + std::to_string(k);
    RC_ASSERT(PrepareReplacement(files, target, [&](WritableFile& out) { return out.Append(text.data(), text.size()); },
                                 false, &prepared[k]) == 0);
  }
  for (size_t k = 0; k < n; ++k) kForcings[ways[k]].force({prepared[k].get()});
  if (together) {
    std::vector<PreparedReplacement*> all;
    for (auto& p : prepared) all.push_back(p.get());
    SyncPreparedTogether(all);
  }
  std::vector<int> results(n, -1);
  for (size_t k : order) {
    if (committed[k]) results[k] = prepared[k]->Commit();
    prepared[k].reset();
  }
  const std::vector<std::string> log = logged.Log();
  for (size_t k = 0; k < n; ++k) {
    const std::string name = "g" + std::to_string(k) + ".pdb";
    const std::vector<uint8_t> bytes = ReadFileBytes((folder / name).string());
    const std::string text(bytes.begin(), bytes.end());
    const ForceTrace trace = TraceOf(log, name + ".");
    if (committed[k] && !failing[k]) {
      RC_ASSERT(results[k] == 0);
      RC_ASSERT(text == "new " + std::to_string(k));
      RC_ASSERT(trace.forces == 1u);
      RC_ASSERT(trace.forcedBeforeRename);
    } else {
      if (committed[k]) RC_ASSERT(results[k] == EIO);
      RC_ASSERT(text == "old");
      RC_ASSERT(!trace.renamed);
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) RC_ASSERT(entry.path().extension() != ".tmp");
  RC_ASSERT(SyncThreadsMade() <= kMostSyncThreads);
}

// A process forked from one whose sync threads exist has none of them: its forces are done by the writer
// itself, and its replacements go in place as anywhere else (no wait for threads that are not there).
TEST_F(FileSystemTest, AForkedProcessForcesItsFilesItself) {
  // More forces than threads, each held until all are handed over: the parent makes every thread it keeps.
  struct HeldForces : FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    struct Held : WritableFile {
      Held(HeldForces& owner, std::unique_ptr<WritableFile> file) : owner(owner), file(std::move(file)) {}
      int Append(const void* data, size_t n) override { return file->Append(data, n); }
      int Sync() override {
        std::unique_lock<std::mutex> hold(owner.mutex);
        owner.released.wait(hold, [this] { return owner.open; });
        return file->Sync();
      }
      int Close() override { return file->Close(); }
      HeldForces& owner;
      std::unique_ptr<WritableFile> file;
    };
    int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
      const int error = target()->OpenForWriting(path, mode, file);
      if (!error) file->reset(new Held(*this, std::move(*file)));
      return error;
    }
    void Release() {
      std::lock_guard<std::mutex> hold(mutex);
      open = true;
      released.notify_all();
    }
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
  } held(&files_);
  std::vector<std::unique_ptr<PreparedReplacement>> made(2 * kMostSyncThreads);
  for (size_t k = 0; k < made.size(); ++k)
    ASSERT_EQ(PrepareReplacement(held, Path("parent" + std::to_string(k) + ".pdb"),
                                 [](WritableFile& out) { return out.Append("p", 1); }, false, &made[k]),
              0);
  for (auto& p : made) p->ForceInBackground();
  EXPECT_EQ(SyncThreadsMade(), kMostSyncThreads);
  held.Release();
  for (auto& p : made) ASSERT_EQ(p->Commit(), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // a child waiting for threads it does not have ends here
    std::vector<std::unique_ptr<PreparedReplacement>> prepared(3);
    std::vector<PreparedReplacement*> all;
    for (size_t k = 0; k < prepared.size(); ++k) {
      const std::string target = Path("child" + std::to_string(k) + ".pdb");
      if (PrepareReplacement(files_, target, [](WritableFile& out) { return out.Append("c", 1); }, false, &prepared[k]))
        ::_exit(2);
      all.push_back(prepared[k].get());
    }
    prepared[0]->ForceInBackground();
    SyncPreparedTogether(all);
    for (auto& p : prepared)
      if (p->Commit() != 0) ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the forked writer did not end (status " << status << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (size_t k = 0; k < 3; ++k) {
    const std::vector<uint8_t> bytes = ReadFileBytes(Path("child" + std::to_string(k) + ".pdb"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "c") << k;
  }
}

}  // namespace
