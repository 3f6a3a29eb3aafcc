// The merge of two copies of one database: a scenario table (records and deleted-record logs on both
// sides, options, one-way or two-way -> both tables, both logs and the counters), record 0 and the merge
// identity, incompatible databases, the indexed key matching against a linear search, and the popup
// list merges.
#include "internal/merge_by_keys.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "deleted_log.h"
#include "dates.h"
#include "display_text.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "record_image.h"
#include "kept_values.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

// A record version: its identity (a letter) and its modification stamp. Its text shows both.
struct Rec {
  // The identity letter; two Recs with the same letter stand for two versions of one record.
  char name;
  uint32_t stamp;
};
// One database's contents before the merge: live records in table order, and deleted-log entries
// in log order.
struct Side {
  std::vector<Rec> records = {};
  std::vector<Rec> deleted = {};  // logged as deleted with this stamp (the last one is the newest entry)
};

// Two Recs with the same letter get the same id bytes, creation stamp 100 and serial, so they
// differ only in the modified stamp, which the merge compares. For example, {'a', 10} and {'a',
// 20} are one identity, and the second is newer.
RecordSyncHeader HeaderOf(const Rec& r) {
  RecordSyncHeader h;
  std::memcpy(h.id, "cdwin", 5);
  h.id[7] = static_cast<uint8_t>(r.name);
  h.created = 100;
  h.serial = static_cast<uint16_t>(r.name);
  h.modified = r.stamp;
  return h;
}

// Appends one record whose field 0 holds the text "name:stamp", for example "a:10", zero-padded to
// the field's full data length, under the header from HeaderOf. Table reads this text back, so
// each version shows in the expected tables.
void AddVersion(CorvalinPDB& db, const Rec& r) {
  RecordBuffer buffer = NewRecordBuffer(db);
  std::string text = std::string(1, r.name) + ":" + std::to_string(r.stamp);
  std::vector<uint8_t> slot(static_cast<size_t>(FieldDataLength(0, db)), 0);
  std::memcpy(slot.data(), text.data(), text.size());
  SetFieldValue(0, slot.data(), buffer.get(), db);
  PutRecordSyncHeader(HeaderOf(r), buffer.get());
  uint32_t index = kAppendIndex;
  ASSERT_EQ(PutRecordKeepingValues(db, &index, buffer.get(), 0, 0), 1);
}

// A database whose record 0 makes it a copy of the others made here.
void MakeCopy(CorvalinPDB& db, const Side& side) {
  // Both sides get the same record 0 id, creation stamp and serial, which is what makes
  // CheckMergeCompatible treat them as copies (see DatabasesThatAreNotCopiesStayUntouched). The
  // two field types must also match on both sides.
  EditLayout(db, [&](auto& layout) {
    layout.syncHeader = RecordSyncHeader();
    std::memcpy(layout.syncHeader.id, "cdwinDB1", 8);
    layout.syncHeader.created = 500;
    layout.syncHeader.serial = 7;
  });
  db.Layout().SetFieldType(0, kFieldText);
  db.Layout().SetFieldType(1, kFieldInteger);
  // Deleted versions are appended and then deleted at once, so each leaves a log entry in order.
  // This is done before the live records are added, so those records keep their indices.
  for (const Rec& r : side.deleted) {
    AddVersion(db, r);
    db.DeleteRecord(db.GetRecordCount() - 1, 0);
  }
  for (const Rec& r : side.records) AddVersion(db, r);
}

// Field 0 text of every record in index order. The 64-byte buffer is more than enough for one
// letter, a colon and a 32-bit stamp.
std::vector<std::string> Table(const CorvalinPDB& db) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    char text[64] = {};
    GetFieldText(db, i, 0, text, sizeof text, 0);
    out.push_back(text);
  }
  return out;
}

// Each log entry as identity letter and logged stamp, for example "b@7", in log order.
std::vector<std::string> Log(const CorvalinPDB& db) {
  std::vector<std::string> out;
  for (uint32_t k = 0; k < db.DeletedLog().Count(); ++k) {
    DeletedEntry e;
    DecodeDeletedEntry(&e, db.DeletedLog().EntryBytes(k));
    out.push_back(std::string(1, static_cast<char>(e.id[7])) + "@" + std::to_string(e.stamp));
  }
  return out;
}

// The order must match the counters column of the scenario table.
std::vector<int> Counters(const MergeResult& r) {
  return {r.addedToA,    r.addedToB,    r.countABefore, r.countAAfter,  r.countBBefore, r.countBAfter,
          r.replacedInA, r.replacedInB, r.deletedFromA, r.deletedFromB, r.readdedToA,   r.readdedToB};
}

using Strings = std::vector<std::string>;

class MergeTest : public EngineTest {};

// Each case builds A and B from scratch, runs MultiSync one way (B into A) or two way, and checks
// both tables, both logs, the result and every counter. For example, in "B deleted it after A's
// last change", B logs b@7 and A holds b:5. Since 7 is after 5, b leaves A, A logs b@5,
// deletedFromA becomes 1 and A's count goes from 3 to 2.
TEST_F(MergeTest, ScenarioTable) {
  struct Case {
    const char* name;
    Side a, b;
    bool twoWay;
    MergeOptions options;
    int result;
    Strings tableA, tableB, logA, logB;
    // added A, added B, A before, A after, B before, B after, replaced A, replaced B, deleted A,
    // deleted B, re-added A, re-added B
    std::vector<int> counters;
  };
  // Default options: deletions carried both ways, record 0 and popup lists merged.
  const MergeOptions all;
  MergeOptions noDeletionsToA;
  // Without this option, B's newer deletion log entries no longer remove A's records.
  noDeletionsToA.deletionsToA = 0;
  MergeOptions noDeletionsToB;
  // Without this option, A's deletions are not carried to B even in a two-way merge.
  noDeletionsToB.deletionsToB = 0;

  // clang-format off
  const std::vector<Case> cases = {
      {"equal stamps leave both records", {{{'a', 10}}}, {{{'a', 10}}}, true, all, 0, {"a:10"}, {"a:10"}, {}, {},
       {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"B's newer copy replaces A's", {{{'a', 10}, {'b', 1}}}, {{{'b', 1}, {'a', 20}}}, false, all, 1,
       {"a:20", "b:1"}, {"b:1", "a:20"}, {}, {}, {0, 0, 2, 2, 2, 2, 1, 0, 0, 0, 0, 0}},
      {"A's newer copy stays out of B one way", {{{'a', 20}}}, {{{'a', 10}}}, false, all, 0, {"a:20"}, {"a:10"}, {},
       {}, {0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"A's newer copy replaces B's two way", {{{'a', 20}}}, {{{'a', 10}}}, true, all, 1, {"a:20"}, {"a:20"}, {}, {},
       {0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0}},
      {"only in A, one way: B untouched", {{{'a', 1}, {'b', 1}}}, {{{'a', 1}}}, false, all, 0, {"a:1", "b:1"},
       {"a:1"}, {}, {}, {0, 0, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"only in A, two way: appended to B", {{{'a', 1}, {'b', 1}}}, {{{'a', 1}}}, true, all, 1, {"a:1", "b:1"},
       {"a:1", "b:1"}, {}, {}, {0, 1, 2, 2, 1, 2, 0, 0, 0, 0, 0, 0}},
      {"only in B: appended to A one way", {{{'a', 1}}}, {{{'c', 4}, {'a', 1}}}, false, all, 1, {"a:1", "c:4"},
       {"c:4", "a:1"}, {}, {}, {1, 0, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0}},
      {"B deleted it after A's last change: deleted from A and logged", {{{'a', 1}, {'b', 5}, {'c', 1}}},
       {{{'a', 1}, {'c', 1}}, {{'b', 7}}}, false, all, 1, {"a:1", "c:1"}, {"a:1", "c:1"}, {"b@5"}, {"b@7"},
       {0, 0, 3, 2, 2, 2, 0, 0, 1, 0, 0, 0}},
      {"B's deletion kept out of A without option 2", {{{'a', 1}, {'b', 5}}}, {{{'a', 1}}, {{'b', 7}}}, false,
       noDeletionsToA, 0, {"a:1", "b:5"}, {"a:1"}, {}, {"b@7"}, {0, 0, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"changed in A after B deleted it: back to B two way", {{{'b', 9}}}, {{}, {{'x', 1}, {'b', 7}}}, true, all, 1,
       {"b:9"}, {"b:9"}, {}, {"x@1"}, {0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1}},
      {"changed in A after B deleted it: nothing one way", {{{'b', 9}}}, {{}, {{'b', 7}}}, false, all, 0, {"b:9"},
       {}, {}, {"b@7"}, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"changed in B after A deleted it: back to A one way", {{}, {{'c', 3}}}, {{{'c', 8}}}, false, all, 1, {"c:8"},
       {"c:8"}, {}, {}, {1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0}},
      {"A deleted it, unchanged in B since: deleted from B two way", {{{'a', 1}}, {{'c', 8}}},
       {{{'c', 3}, {'a', 1}}}, true, all, 1, {"a:1"}, {"a:1"}, {"c@8"}, {"c@3"},
       {0, 0, 1, 1, 2, 1, 0, 0, 0, 1, 0, 0}},
      {"A's deletion kept out of B without option 1", {{}, {{'c', 8}}}, {{{'c', 3}}}, true, noDeletionsToB, 0, {},
       {"c:3"}, {"c@8"}, {}, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"A's deletion never reaches B one way", {{}, {{'c', 8}}}, {{{'c', 3}}}, false, all, 0, {}, {"c:3"}, {"c@8"},
       {}, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"two records of one identity in B: the second meets A in the second pass", {{{'a', 10}}},
       {{{'a', 5}, {'a', 20}}}, false, all, 1, {"a:20"}, {"a:5", "a:20"}, {}, {},
       {0, 0, 1, 1, 2, 2, 1, 0, 0, 0, 0, 0}},
      {"an empty database takes every record", {}, {{{'a', 1}, {'b', 2}}}, true, all, 1, {"a:1", "b:2"},
       {"a:1", "b:2"}, {}, {}, {2, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0}},
      {"two empty databases", {}, {}, true, all, 0, {}, {}, {}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"everything at once, two way", {{{'a', 10}, {'b', 20}, {'d', 4}, {'e', 9}}, {{'f', 6}}},
       {{{'a', 30}, {'b', 10}, {'f', 3}, {'g', 1}}, {{'d', 5}, {'e', 2}}}, true, all, 1,
       {"a:30", "b:20", "e:9", "g:1"}, {"a:30", "b:20", "g:1", "e:9"}, {"d@4", "f@6"}, {"f@3", "d@5"},
       {1, 1, 4, 4, 4, 4, 1, 1, 1, 1, 0, 1}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB a, b;
    MakeCopy(a, c.a);
    MakeCopy(b, c.b);
    MergeResult r;
    // The expected result is 1 when any table or log changed and 0 otherwise. Two-way is passed as
    // 1 and one-way as 0.
    EXPECT_EQ(MultiSync(&a, &b, c.twoWay ? 1 : 0, &c.options, &r), c.result);
    EXPECT_EQ(Table(a), c.tableA);
    EXPECT_EQ(Table(b), c.tableB);
    EXPECT_EQ(Log(a), c.logA);
    EXPECT_EQ(Log(b), c.logB);
    EXPECT_EQ(Counters(r), c.counters);
    // A is expected to be marked modified even in cases where no record or log entry changed.
    EXPECT_EQ(a.IsModified(), 1);
  }
}

// Record 0 is merged like a record, by its modified stamp. The comments text shows which side's
// record 0 ended up in each database.
TEST_F(MergeTest, RecordZeroAndTheMergeIdentity) {
  struct Case {
    const char* name;
    uint32_t stampA, stampB;
    bool twoWay;
    MergeOptions options;
    const char* commentsA;
    const char* commentsB;
  };
  // With record 0 merging off, each side keeps its own comments whatever the stamps.
  MergeOptions noRecord0;
  noRecord0.mergeRecord0 = 0;
  const std::vector<Case> cases = {
      {"B newer: copied over A", 10, 20, false, MergeOptions(), "from B", "from B"},
      {"A newer, one way: B keeps its own", 20, 10, false, MergeOptions(), "from A", "from B"},
      {"A newer, two way: copied over B", 20, 10, true, MergeOptions(), "from A", "from A"},
      {"option 4 off", 10, 20, true, noRecord0, "from A", "from B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB a, b;
    MakeCopy(a, {});
    MakeCopy(b, {});
    EditLayout(a, [&](auto& layout) { layout.syncHeader.modified = c.stampA; });
    EditLayout(b, [&](auto& layout) { layout.syncHeader.modified = c.stampB; });
    EditLayout(a, [&](auto& layout) { std::snprintf(layout.comments, sizeof layout.comments, "from A"); });
    EditLayout(b, [&](auto& layout) { std::snprintf(layout.comments, sizeof layout.comments, "from B"); });
    // Distinct database ids let the test check which partner id each side records.
    EditLayout(a, [&](auto& layout) { std::memcpy(layout.databaseId, "IDofAAAA", 8); });
    // B's partner id and merge time are cleared first, so a one-way merge can be seen to leave
    // them at zero.
    EditLayout(b, [&](auto& layout) {
      std::memcpy(layout.databaseId, "IDofBBBB", 8);
      std::memset(layout.lastMergePartnerId, 0, 8);
      layout.lastMergeTime = 0;
    });
    const int result = MultiSync(&a, &b, c.twoWay ? 1 : 0, &c.options, nullptr);
    // A result of 1 is expected exactly when some side's comments changed. For example, "B newer"
    // gives A "from B", so 1; "option 4 off" changes nothing, so 0.
    EXPECT_EQ(result, std::string(c.commentsA) != "from A" || std::string(c.commentsB) != "from B" ? 1 : 0);
    EXPECT_STREQ(a.GetInfo().comments, c.commentsA);
    EXPECT_STREQ(b.GetInfo().comments, c.commentsB);
    // The partner ids were taken before record 0 was copied.
    EXPECT_EQ(std::memcmp(a.GetInfo().lastMergePartnerId, "IDofBBBB", 8), 0);
    // A always records the merge time after a compatible merge.
    EXPECT_EQ(a.GetInfo().lastMergeTime, CurrentFileTime());
    if (c.twoWay) {
      EXPECT_EQ(std::memcmp(b.GetInfo().lastMergePartnerId, "IDofAAAA", 8), 0);
      // In a two-way merge both sides record the same merge time.
      EXPECT_EQ(b.GetInfo().lastMergeTime, a.GetInfo().lastMergeTime);
    } else {
      EXPECT_EQ(b.GetInfo().lastMergeTime, 0u);
    }
  }
}

// A single change to B's record 0 or its field layout makes the two databases incompatible.
// CheckMergeCompatible returns -1 for an identity difference and -2 for a field type difference.
TEST_F(MergeTest, DatabasesThatAreNotCopiesStayUntouched) {
  struct Case {
    const char* name;
    void (*change)(CorvalinPDB&);
    int compatible;
  };
  const std::vector<Case> cases = {
      {"copies", [](CorvalinPDB&) {}, 1},
      {"another id", [](CorvalinPDB& db) { EditLayout(db, [](auto& layout) { layout.syncHeader.id[3] ^= 1; }); }, -1},
      {"another serial", [](CorvalinPDB& db) { EditLayout(db, [](auto& layout) { layout.syncHeader.serial += 1; }); }, -1},
      {"another creation stamp", [](CorvalinPDB& db) { EditLayout(db, [](auto& layout) { layout.syncHeader.created += 1; }); }, -1},
      {"another field type", [](CorvalinPDB& db) { db.Layout().SetFieldType(99, kFieldNote); }, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB a, b;
    MakeCopy(a, {{{'a', 1}}});
    MakeCopy(b, {{{'b', 1}}});
    // Only B is altered, so A stays a plain copy as made by MakeCopy.
    c.change(b);
    EXPECT_EQ(CheckMergeCompatible(a, b), c.compatible);
    if (c.compatible == 1) continue;
    MergeResult r;
    // A non-zero counter set beforehand shows that a refused merge resets every counter to 0.
    r.addedToA = 99;
    // Even with nullptr options, a refused merge returns -1 and leaves both tables and A's merge
    // time as they were.
    EXPECT_EQ(MultiSync(&a, &b, 1, nullptr, &r), -1);
    EXPECT_EQ(Counters(r), std::vector<int>(12, 0));
    EXPECT_EQ(Table(a), Strings{"a:1"});
    EXPECT_EQ(Table(b), Strings{"b:1"});
    EXPECT_EQ(a.GetInfo().lastMergeTime, 0u);
  }
  CorvalinPDB a, b;
  MakeCopy(a, {{{'a', 1}}});
  MakeCopy(b, {{{'b', 1}}});
  // The three-argument call merges one way with default options, so B's record is appended to A.
  EXPECT_EQ(MultiSync(&a, &b, 0), 1);
  EXPECT_EQ(Table(a), (Strings{"a:1", "b:1"}));
}

TEST_F(MergeTest, StampHelpers) {
  RecordSyncHeader x = HeaderOf({'a', 0xFFFFFF}), y = HeaderOf({'a', 1});
  // The result is the stamp difference: 0xFFFFFF - 1 = 0xFFFFFE, negated when the arguments are
  // swapped.
  EXPECT_EQ(CompareModifiedStamps(x, y), 0xFFFFFE);
  EXPECT_EQ(CompareModifiedStamps(y, x), -0xFFFFFE);
  PopupItem p;
  p.modified = 5;
  // A popup item compared with a null one gives 0.
  EXPECT_EQ(CompareModifiedStamps(&p, nullptr), 0);
  DeletedEntry e;
  e.stamp = 1;
  // A record counts as changed after its deletion only when its stamp is strictly later: stamp 1
  // against logged stamp 1 is false, and against logged stamp 0 it is true.
  EXPECT_FALSE(ModifiedAfterDeletion(y, e));
  e.stamp = 0;
  EXPECT_TRUE(ModifiedAfterDeletion(y, e));

  // Entry 0 has no header, so it never matches. Entries 1 and 2 share identity 'b' with different
  // stamps.
  std::vector<MergeKey> list(3);
  list[0].header = HeaderOf({'a', 1});
  list[1].header = HeaderOf({'b', 1});
  list[1].hasHeader = 1;
  list[2].header = HeaderOf({'b', 9});
  list[2].hasHeader = 1;
  MergeKey wanted;
  wanted.header = HeaderOf({'b', 4});
  wanted.hasHeader = 1;
  uint32_t index = 99;
  EXPECT_EQ(FindMergeKey(wanted, list.data(), 3, &index), 1);
  EXPECT_EQ(index, 1u);  // the first entry with the identity; stamps take no part
  wanted.header = HeaderOf({'a', 1});
  EXPECT_EQ(FindMergeKey(wanted, list.data(), 3, &index), 0);  // an entry without a header matches nothing
}

// ---- The index of the key lists against a linear search ----

// Records whose identities come from a small pool (so one identity stands more than once), some without
// a header, and some whose creation stamp differs only above its 24 bits (the same identity) or whose
// serial alone differs (another identity).
void AddRandomIdentities(CorvalinPDB& db, std::mt19937& rng, int records) {
  // Pool number id goes into id bytes 6 and 7 and into the serial, and id % 3 picks one of three
  // creation stamps. With 600 records drawn from 300 numbers, identities repeat.
  MakeCopy(db, {});
  std::uniform_int_distribution<int> pool(0, 299), percent(0, 99);
  for (int k = 0; k < records; ++k) {
    const int id = pool(rng);
    RecordSyncHeader h = HeaderOf({'x', static_cast<uint32_t>(k)});
    h.id[6] = static_cast<uint8_t>(id >> 8);
    h.id[7] = static_cast<uint8_t>(id);
    h.serial = static_cast<uint16_t>(id);
    h.created = 100 + static_cast<uint32_t>(id % 3);
    // About 10% of records get high creation-stamp bits and keep their identity, and about 10% get
    // a changed serial and so a new identity. About 5% lose their header; these ranges do not
    // overlap.
    const int twist = percent(rng);
    if (twist < 10) h.created |= 0x5A000000;  // beyond the 24-bit stamp: the same identity
    if (twist >= 10 && twist < 20) h.serial = static_cast<uint16_t>(h.serial + 1000);
    AddVersion(db, {'x', static_cast<uint32_t>(k)});
    ASSERT_EQ(db.SetRecordHeader(db.GetRecordCount() - 1, h), 1);
    if (twist >= 95) {  // a record without a header: header byte 0, then the fields
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(db.GetRecordCount() - 1, &size);
      // The headerless image is kSyncHeaderSize bytes shorter. Byte 0 stays 0 to mark "no header",
      // and the fields that followed byte 0 and the header move up to start at byte 1.
      std::vector<uint8_t> plain(size - kSyncHeaderSize, 0);
      std::copy(image + 1 + kSyncHeaderSize, image + size, plain.begin() + 1);
      ASSERT_TRUE(db.TakeRecordImage(db.GetRecordCount() - 1, plain.data(), static_cast<uint32_t>(plain.size())));
    }
  }
}

// For three seeds, with different seeds for A and B, every key is looked up both with the index
// (Find) and with the linear FindMergeKey. They must agree on whether a match exists and on which
// entry it is.
TEST_F(MergeTest, IndexedMatchingFindsWhatTheLinearSearchFinds) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rngA(seed), rngB(seed + 100);
    CorvalinPDB a, b;
    AddRandomIdentities(a, rngA, 600);
    AddRandomIdentities(b, rngB, 600);
    MergeKeyList listA, listB;
    listA.Build(a);
    listB.Build(b);
    // The key list has one entry per record, with none skipped for lacking a header.
    ASSERT_EQ(listA.entries.size(), a.GetRecordCount());
    int found = 0, missing = 0, headerless = 0;
    // Every entry of each side against the other side, and against its own side (duplicates).
    for (auto [from, to] : {std::pair{&listB, &listA}, std::pair{&listA, &listB}, std::pair{&listA, &listA}}) {
      for (const MergeKey& key : from->entries) {
        uint32_t linear = 0;
        const int hit = FindMergeKey(key, to->entries.data(), static_cast<uint32_t>(to->entries.size()), &linear);
        const MergeKey* indexed = to->Find(key);
        ASSERT_EQ(indexed != nullptr, hit == 1) << key.index;
        if (indexed) {
          // Same entry by address, and its stored index equals the linear search's position.
          EXPECT_EQ(indexed, &to->entries[linear]) << key.index;
          EXPECT_EQ(indexed->index, linear);
        }
        found += hit;
        missing += !hit;
        headerless += !key.hasHeader;
      }
    }
    // The data exercise every path: matches, misses and records without a header.
    EXPECT_GT(found, 0);
    EXPECT_GT(missing, 0);
    EXPECT_GT(headerless, 0);
  }
}

// ---- Popup lists ----

struct Item {
  // Identity letter, modified stamp and item text of one popup item version.
  char name;
  uint32_t stamp;
  const char* text;
};
struct PopupSide {
  std::vector<Item> items = {};
  std::vector<Item> deleted = {};
};

// The popup field used throughout. MakePopups sets its type, since MakeCopy sets only fields 0 and
// 1.
constexpr int kPopupField = 3;

// Writes the text at position n, then overwrites the item's identity the same way HeaderOf does.
// The id is zeroed first so bytes 5 and 6 are the same on both sides.
void SetItem(CorvalinPDB& db, int n, const Item& item) {
  db.Popups().SetPopupItem(item.text, kPopupField, n, 0);
  PopupItem& p = *db.Popups().GetPopupTable(kPopupField)->items[n];
  std::memset(p.id, 0, 8);
  std::memcpy(p.id, "popup", 5);
  p.id[7] = static_cast<uint8_t>(item.name);
  p.created = 200;
  p.serial = static_cast<uint16_t>(item.name);
  p.modified = item.stamp;
}

// As with records, deleted items are logged first and the live items appended after them.
void MakePopups(CorvalinPDB& db, const PopupSide& side) {
  MakeCopy(db, {});
  db.Layout().SetFieldType(kPopupField, kFieldPopup);
  for (const Item& d : side.deleted) {
    SetItem(db, db.Popups().PopupItemCount(kPopupField), d);
    db.Popups().DeletePopupItem(db.Popups().PopupItemCount(kPopupField) - 1, kPopupField, 0);
  }
  for (const Item& i : side.items) SetItem(db, db.Popups().PopupItemCount(kPopupField), i);
}

// Each item as letter, text and stamp, for example "r:Red@5", in list order.
Strings Items(const CorvalinPDB& db) {
  Strings out;
  const PopupTable* t = db.Popups().GetPopupTable(kPopupField);
  for (int n = 0; n < t->itemCount; ++n)
    out.push_back(std::string(1, static_cast<char>(t->items[n]->id[7])) + ":" + t->texts[n].get() + "@" +
                  std::to_string(t->items[n]->modified));
  return out;
}

// Deleted popup items are 16-byte entries packed one after another in deletedItems.
Strings ItemLog(const CorvalinPDB& db) {
  Strings out;
  const PopupTable* t = db.Popups().GetPopupTable(kPopupField);
  for (int k = 0; k < t->deletedCount; ++k) {
    DeletedEntry e;
    DecodeDeletedEntry(&e, t->deletedItems.data() + 16 * k);
    out.push_back(std::string(1, static_cast<char>(e.id[7])) + "@" + std::to_string(e.stamp));
  }
  return out;
}

// MergePopupList follows the same stamp and deletion-log rules as records, but returns only a
// changed flag. With equal stamps, differing texts such as "Red" and "Rot" stay as they are.
TEST_F(MergeTest, PopupListMerges) {
  struct Case {
    const char* name;
    PopupSide a, b;
    bool twoWay;
    bool changed;
    Strings itemsA, itemsB, logA, logB;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"equal stamps", {{{'r', 5, "Red"}}}, {{{'r', 5, "Rot"}}}, true, false, {"r:Red@5"}, {"r:Rot@5"}, {}, {}},
      {"B's newer text and header", {{{'r', 5, "Red"}}}, {{{'r', 9, "Rot"}}}, false, true, {"r:Rot@9"}, {"r:Rot@9"},
       {}, {}},
      {"A's newer text one way", {{{'r', 9, "Red"}}}, {{{'r', 5, "Rot"}}}, false, false, {"r:Red@9"}, {"r:Rot@5"},
       {}, {}},
      {"A's newer text two way", {{{'r', 9, "Red"}}}, {{{'r', 5, "Rot"}}}, true, true, {"r:Red@9"}, {"r:Red@9"},
       {}, {}},
      {"B deleted it after A's last change", {{{'r', 5, "Red"}, {'g', 1, "Green"}}},
       {{{'g', 1, "Green"}}, {{'r', 7, "Red"}}}, false, true, {"g:Green@1"}, {"g:Green@1"}, {"r@5"}, {"r@7"}},
      {"A changed it after B deleted it, two way", {{{'r', 9, "Red"}}}, {{}, {{'r', 7, "Red"}}}, true, true,
       {"r:Red@9"}, {"r:Red@9"}, {}, {}},
      {"A changed it after B deleted it, one way", {{{'r', 9, "Red"}}}, {{}, {{'r', 7, "Red"}}}, false, false,
       {"r:Red@9"}, {}, {}, {"r@7"}},
      {"only in A, two way", {{{'r', 1, "Red"}}}, {}, true, true, {"r:Red@1"}, {"r:Red@1"}, {}, {}},
      {"only in A, one way", {{{'r', 1, "Red"}}}, {}, false, false, {"r:Red@1"}, {}, {}, {}},
      {"only in B", {{{'r', 1, "Red"}}}, {{{'b', 2, "Blue"}, {'r', 1, "Red"}}}, false, true,
       {"r:Red@1", "b:Blue@2"}, {"b:Blue@2", "r:Red@1"}, {}, {}},
      {"B changed it after A deleted it", {{}, {{'b', 2, "Blue"}}}, {{{'b', 6, "Blau"}}}, false, true, {"b:Blau@6"},
       {"b:Blau@6"}, {}, {}},
      {"A deleted it, unchanged in B since, two way", {{}, {{'b', 6, "Blue"}}}, {{{'b', 2, "Blue"}}}, true, true, {},
       {}, {"b@6"}, {"b@2"}},
      {"A deleted it, unchanged in B since, one way", {{}, {{'b', 6, "Blue"}}}, {{{'b', 2, "Blue"}}}, false, false,
       {}, {"b:Blue@2"}, {"b@6"}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB a, b;
    MakePopups(a, c.a);
    MakePopups(b, c.b);
    // Two-way is passed as 1 and one-way as 0.
    EXPECT_EQ(MergePopupList(&a, &b, kPopupField, c.twoWay ? 1 : 0), c.changed);
    EXPECT_EQ(Items(a), c.itemsA);
    EXPECT_EQ(Items(b), c.itemsB);
    EXPECT_EQ(ItemLog(a), c.logA);
    EXPECT_EQ(ItemLog(b), c.logB);
  }
}

// B's list is filled to kMaxPopupItems with distinct letters from '!' up, while A holds one newer
// item, '~', that B lacks.
TEST_F(MergeTest, FullPopupListTakesNoMoreItems) {
  CorvalinPDB a, b;
  PopupSide full;
  for (int n = 0; n < kMaxPopupItems; ++n) full.items.push_back({static_cast<char>('!' + n), 1, "x"});
  MakePopups(b, full);
  MakePopups(a, {{{'~', 3, "New"}}});
  EXPECT_TRUE(MergePopupList(&a, &b, kPopupField, 1));  // the refused append still counts as a change
  // B's list stays full and its last item is still its own, so '~' was not appended.
  EXPECT_EQ(b.Popups().PopupItemCount(kPopupField), kMaxPopupItems);
  EXPECT_EQ(b.Popups().GetPopupTable(kPopupField)->items[kMaxPopupItems - 1]->id[7], '!' + kMaxPopupItems - 1);
  EXPECT_EQ(a.Popups().PopupItemCount(kPopupField), kMaxPopupItems);  // B's items fill A's list to its end

  // MultiSync merges popup lists only with option 3; every field is visited.
  CorvalinPDB c, d;
  MakePopups(c, {});
  MakePopups(d, {{{'r', 1, "Red"}}});
  // A second popup field at 50, filled only in d, shows that the merge covers fields beyond
  // kPopupField.
  d.Layout().SetFieldType(50, kFieldPopup);
  c.Layout().SetFieldType(50, kFieldPopup);
  d.Popups().SetPopupItem("Far", 50, 0, 0);
  MergeOptions noPopups;
  noPopups.mergePopupLists = 0;
  // With popup merging off, nothing else differs, so the result is 0 and c's lists stay empty.
  EXPECT_EQ(MultiSync(&c, &d, 0, &noPopups, nullptr), 0);
  EXPECT_EQ(c.Popups().PopupItemCount(kPopupField), 0);
  // With default options, both popup fields take d's item and the result is 1.
  EXPECT_EQ(MultiSync(&c, &d, 0, nullptr, nullptr), 1);
  EXPECT_EQ(c.Popups().PopupItemCount(kPopupField), 1);
  EXPECT_EQ(c.Popups().PopupItemCount(50), 1);
}

}  // namespace
