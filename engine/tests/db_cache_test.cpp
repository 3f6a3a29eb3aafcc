// The database cache: sharing by file (two names of one file share one object), use counts and
// releases, eviction of the idle entry released longest ago (with an injected clock), the full cache,
// and the rules that make an idle entry be read again: changed on disk, changes nobody saved, a failed
// read.
#include "corvalin_pdb.h"
#include "db_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "corvalin_pdb.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "record_image.h"

using namespace corvalin;

namespace {

namespace fs = std::filesystem;

class DBCacheTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir = NewScratchFolder("corvalin_db_cache_test");
  }
  void TearDown() override {
    cache.CloseAll();
    RemoveScratchFolder(dir);
    EngineTest::TearDown();
  }
  // Writes a database with `records` records to name; returns its path.
  std::string MakeFile(const std::string& name, int records) {
    CorvalinPDB db;
    db.Layout().SetFieldType(0, kFieldInteger);
    for (int k = 0; k < records; ++k) {
      std::vector<uint8_t> b(db.FullRecordSize());
      InitRecordBuffer(b.data(), db, b.size());
      db.AddRecord(b.data());
    }
    const std::string p = (dir / name).string();
    db.SetFilePath(p.c_str());
    EXPECT_TRUE(db.Save().ok);
    return p;
  }
  bool Cached(const std::string& p) {
    for (int k = 0; k < DBCache::kEntries; ++k) {
      const CorvalinPDB* db = cache.EntryAt(k).database.get();
      if (db && p == db->GetFilePath()) return true;
    }
    return false;
  }

  fs::path dir;
  DBCache cache;
};

TEST_F(DBCacheTest, OneObjectPerFileWithUseCounts) {
  const std::string p = MakeFile("a.pdb", 2);
  CorvalinPDB* first = cache.Open(p.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetRecordCount(), 2u);
  EXPECT_EQ(cache.Open(p.c_str()), first);
  EXPECT_EQ(cache.UseCount(first), 2);

  // Other names of the same file: a link and a path through "..".
  const std::string link = (dir / "link.pdb").string();
  fs::create_symlink(p, link);
  EXPECT_EQ(cache.Open(link.c_str()), first);
  fs::create_directories(dir / "sub");
  EXPECT_EQ(cache.Open((dir / "sub" / ".." / "a.pdb").string().c_str()), first);
  EXPECT_EQ(cache.UseCount(first), 4);

  // Names that differ only in letter case are other files here.
  const std::string upper = MakeFile("A.PDB", 1);
  CorvalinPDB* other = cache.Open(upper.c_str());
  EXPECT_NE(other, first);
  EXPECT_EQ(other->GetRecordCount(), 1u);

  for (int k = 0; k < 4; ++k) EXPECT_EQ(cache.Release(first), 1);
  EXPECT_EQ(cache.UseCount(first), 0);
  clock.Advance(100);
  EXPECT_EQ(cache.Release(first), 1);  // at 0 it stays 0 and the last use is renewed
  EXPECT_EQ(cache.UseCount(first), 0);
  EXPECT_TRUE(Cached(p));

  CorvalinPDB stranger;
  EXPECT_EQ(cache.Release(&stranger), 0);
  EXPECT_EQ(cache.UseCount(&stranger), 0);
}

TEST_F(DBCacheTest, TheIdleEntryReleasedLongestAgoMakesRoom) {
  std::vector<std::string> paths;
  std::vector<CorvalinPDB*> dbs;
  for (int k = 0; k < 22; ++k) paths.push_back(MakeFile("db" + std::to_string(k) + ".pdb", 0));
  for (int k = 0; k < 20; ++k) {
    dbs.push_back(cache.Open(paths[k].c_str()));
    ASSERT_NE(dbs.back(), nullptr);
    clock.Advance(10);
  }
  // Released in reverse order: database 19 was released longest ago, 0 most recently.
  for (int k = 19; k >= 0; --k) {
    cache.Release(dbs[k]);
    clock.Advance(10);
  }
  CorvalinPDB* newcomer = cache.Open(paths[20].c_str());
  ASSERT_NE(newcomer, nullptr);
  EXPECT_EQ(cache.UseCount(newcomer), 1);
  EXPECT_FALSE(Cached(paths[19]));
  EXPECT_TRUE(Cached(paths[0]));
  // The new object is in use, so the next newcomer takes the next oldest idle entry.
  ASSERT_NE(cache.Open(paths[21].c_str()), nullptr);
  EXPECT_FALSE(Cached(paths[18]));
  EXPECT_TRUE(Cached(paths[20]));
}

TEST_F(DBCacheTest, AFullCacheGivesNothingAndChangesNothing) {
  std::vector<CorvalinPDB*> dbs;
  for (int k = 0; k < 20; ++k)
    dbs.push_back(cache.Open(MakeFile("f" + std::to_string(k) + ".pdb", 0).c_str()));
  const std::string extra = MakeFile("extra.pdb", 0);
  host.messages.clear();
  EXPECT_EQ(cache.Open(extra.c_str()), nullptr);
  EXPECT_EQ(cache.NewDatabase(), nullptr);
  EXPECT_TRUE(host.messages.empty());
  for (int k = 0; k < 20; ++k) EXPECT_EQ(cache.EntryAt(k).database.get(), dbs[k]);

  cache.Release(dbs[7]);
  CorvalinPDB* fresh = cache.NewDatabase();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(cache.UseCount(fresh), 1);
  EXPECT_EQ(fresh->GetRecordCount(), 0u);
  EXPECT_EQ(cache.EntryAt(7).database.get(), fresh);

  cache.CloseAll();
  for (int k = 0; k < 20; ++k) EXPECT_EQ(cache.EntryAt(k).database, nullptr);
}

TEST_F(DBCacheTest, IdleEntriesAreReadAgainWhenTheyNoLongerAreTheFile) {
  const std::string p = MakeFile("r.pdb", 3);
  CorvalinPDB* db = cache.Open(p.c_str());
  ASSERT_NE(db, nullptr);

  // Another program changes the file while it is in use: the user keeps the object as it is.
  MakeFile("r.pdb", 5);
  EXPECT_EQ(cache.Open(p.c_str()), db);
  EXPECT_EQ(db->GetRecordCount(), 3u);
  cache.Release(db);
  cache.Release(db);
  // Idle now: the next open reads the changed file.
  EXPECT_EQ(cache.Open(p.c_str()), db);
  EXPECT_EQ(db->GetRecordCount(), 5u);

  // Changes the last user declined to save are not handed to the next user.
  std::vector<uint8_t> b(db->FullRecordSize());
  InitRecordBuffer(b.data(), *db, b.size());
  db->AddRecord(b.data());
  EXPECT_EQ(db->IsModified(), 1);
  cache.Release(db);
  EXPECT_EQ(cache.Open(p.c_str()), db);
  EXPECT_EQ(db->GetRecordCount(), 5u);
  EXPECT_EQ(db->IsModified(), 0);
  cache.Release(db);

  // An unchanged idle entry is served as it is.
  const RecordEntry* e = db->GetRecordEntry(0);
  EXPECT_EQ(cache.Open(p.c_str()), db);
  EXPECT_EQ(db->GetRecordEntry(0), e);
}

TEST_F(DBCacheTest, AFailedOpenStaysIdleAndIsReadOnTheNextRequest) {
  const std::string p = (dir / "later.pdb").string();
  std::ofstream(p) << "not a database";
  host.messages.clear();
  EXPECT_EQ(cache.Open(p.c_str()), nullptr);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "Error");
  EXPECT_TRUE(Cached(p));
  EXPECT_EQ(cache.Open(p.c_str()), nullptr);  // still no database: not served empty

  MakeFile("later.pdb", 2);
  CorvalinPDB* db = cache.Open(p.c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetRecordCount(), 2u);
  EXPECT_EQ(cache.UseCount(db), 1);
  EXPECT_EQ(cache.Open((dir / "missing.pdb").string().c_str()), nullptr);
}

// With a refusal text the caller says why: the read is refused as without it, nothing is shown, and the
// text is the engine's sentence naming the file; the idle entry that failed is read again the same way.
TEST_F(DBCacheTest, ARefusalTextTakesTheMessageInsteadOfShowingIt) {
  const std::string p = (dir / "quiet.pdb").string();
  std::ofstream(p) << "not a database";
  host.messages.clear();
  std::string refusal = "left over";
  EXPECT_EQ(cache.Open(p.c_str(), &refusal), nullptr);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(refusal.rfind("The database " + p + " ", 0), 0u) << refusal;
  EXPECT_TRUE(Cached(p));
  refusal.clear();
  EXPECT_EQ(cache.Open(p.c_str(), &refusal), nullptr);  // the idle entry, read again
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(refusal.rfind("The database " + p + " ", 0), 0u) << refusal;

  MakeFile("quiet.pdb", 1);
  CorvalinPDB* db = cache.Open(p.c_str(), &refusal);
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(refusal.empty());
  EXPECT_EQ(db->GetRecordCount(), 1u);
}

}  // namespace
