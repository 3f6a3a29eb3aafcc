// The merge of two copies of one database: a scenario table (records and deleted-record logs on both
// sides, options, one-way or two-way -> both tables, both logs and the counters), record 0 and the merge
// identity, incompatible databases, and the popup list merges.
#include "merge.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_test_support.h"
#include "identity.h"
#include "record_image.h"

using namespace corvalin;

namespace {

// A record version: its identity (a letter) and its modification stamp. Its text shows both.
struct Rec {
  char name;
  uint32_t stamp;
};
struct Side {
  std::vector<Rec> records = {};
  std::vector<Rec> deleted = {};  // logged as deleted with this stamp (the last one is the newest entry)
};

RecordSyncHeader HeaderOf(const Rec& r) {
  RecordSyncHeader h;
  std::memcpy(h.id, "cdwin", 5);
  h.id[7] = static_cast<uint8_t>(r.name);
  h.created = 100;
  h.serial = static_cast<uint16_t>(r.name);
  h.modified = r.stamp;
  return h;
}

void AddVersion(CorvalinPDB& db, const Rec& r) {
  uint8_t* buffer = db.NewRecordBuffer(nullptr);
  std::string text = std::string(1, r.name) + ":" + std::to_string(r.stamp);
  std::vector<uint8_t> slot(static_cast<size_t>(FieldDataLength(0, db)), 0);
  std::memcpy(slot.data(), text.data(), text.size());
  SetFieldValue(0, slot.data(), buffer, db);
  PutRecordSyncHeader(HeaderOf(r), buffer);
  uint32_t index = kAppendIndex;
  ASSERT_EQ(db.PutRecord(&index, buffer, 0, 0), 1);
  delete[] buffer;
}

// A database whose record 0 makes it a copy of the others made here.
void MakeCopy(CorvalinPDB& db, const Side& side) {
  db.info.syncHeader = RecordSyncHeader();
  std::memcpy(db.info.syncHeader.id, "cdwinDB1", 8);
  db.info.syncHeader.created = 500;
  db.info.syncHeader.serial = 7;
  db.info.fields[0].type = kFieldText;
  db.info.fields[1].type = kFieldInteger;
  for (const Rec& r : side.deleted) {
    AddVersion(db, r);
    db.DeleteRecord(db.count - 1, 0);
  }
  for (const Rec& r : side.records) AddVersion(db, r);
}

std::vector<std::string> Table(const CorvalinPDB& db) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < db.count; ++i) {
    char text[64] = {};
    db.GetFieldText(i, 0, text, sizeof text, 0);
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> Log(const CorvalinPDB& db) {
  std::vector<std::string> out;
  for (uint32_t k = 0; k < db.deletedCount; ++k) {
    DeletedEntry e;
    DecodeDeletedEntry(&e, db.deletedEntries.data() + 16 * k);
    out.push_back(std::string(1, static_cast<char>(e.id[7])) + "@" + std::to_string(e.stamp));
  }
  return out;
}

std::vector<int> Counters(const MergeResult& r) {
  return {r.addedToA,    r.addedToB,    r.countABefore, r.countAAfter,  r.countBBefore, r.countBAfter,
          r.replacedInA, r.replacedInB, r.deletedFromA, r.deletedFromB, r.readdedToA,   r.readdedToB};
}

using Strings = std::vector<std::string>;

class MergeTest : public EngineTest {};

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
  const MergeOptions all;
  MergeOptions noDeletionsToA;
  noDeletionsToA.deletionsToA = 0;
  MergeOptions noDeletionsToB;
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
    EXPECT_EQ(MultiSync(&a, &b, c.twoWay ? 1 : 0, &c.options, &r), c.result);
    EXPECT_EQ(Table(a), c.tableA);
    EXPECT_EQ(Table(b), c.tableB);
    EXPECT_EQ(Log(a), c.logA);
    EXPECT_EQ(Log(b), c.logB);
    EXPECT_EQ(Counters(r), c.counters);
    EXPECT_EQ(a.modified, 1);
  }
}

TEST_F(MergeTest, RecordZeroAndTheMergeIdentity) {
  struct Case {
    const char* name;
    uint32_t stampA, stampB;
    bool twoWay;
    MergeOptions options;
    const char* commentsA;
    const char* commentsB;
  };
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
    a.info.syncHeader.modified = c.stampA;
    b.info.syncHeader.modified = c.stampB;
    std::snprintf(a.info.comments, sizeof a.info.comments, "from A");
    std::snprintf(b.info.comments, sizeof b.info.comments, "from B");
    std::memcpy(a.info.databaseId, "IDofAAAA", 8);
    std::memcpy(b.info.databaseId, "IDofBBBB", 8);
    std::memset(b.info.lastMergePartnerId, 0, 8);
    b.info.lastMergeTime = 0;
    const int result = MultiSync(&a, &b, c.twoWay ? 1 : 0, &c.options, nullptr);
    EXPECT_EQ(result, std::string(c.commentsA) != "from A" || std::string(c.commentsB) != "from B" ? 1 : 0);
    EXPECT_STREQ(a.info.comments, c.commentsA);
    EXPECT_STREQ(b.info.comments, c.commentsB);
    // The partner ids were taken before record 0 was copied.
    EXPECT_EQ(std::memcmp(a.info.lastMergePartnerId, "IDofBBBB", 8), 0);
    EXPECT_EQ(a.info.lastMergeTime, CurrentFileTime());
    if (c.twoWay) {
      EXPECT_EQ(std::memcmp(b.info.lastMergePartnerId, "IDofAAAA", 8), 0);
      EXPECT_EQ(b.info.lastMergeTime, a.info.lastMergeTime);
    } else {
      EXPECT_EQ(b.info.lastMergeTime, 0u);
    }
  }
}

TEST_F(MergeTest, DatabasesThatAreNotCopiesStayUntouched) {
  struct Case {
    const char* name;
    void (*change)(CorvalinPDB&);
    int compatible;
  };
  const std::vector<Case> cases = {
      {"copies", [](CorvalinPDB&) {}, 1},
      {"another id", [](CorvalinPDB& db) { db.info.syncHeader.id[3] ^= 1; }, -1},
      {"another serial", [](CorvalinPDB& db) { db.info.syncHeader.serial += 1; }, -1},
      {"another creation stamp", [](CorvalinPDB& db) { db.info.syncHeader.created += 1; }, -1},
      {"another field type", [](CorvalinPDB& db) { db.info.fields[99].type = kFieldNote; }, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB a, b;
    MakeCopy(a, {{{'a', 1}}});
    MakeCopy(b, {{{'b', 1}}});
    c.change(b);
    EXPECT_EQ(CheckMergeCompatible(a, b), c.compatible);
    if (c.compatible == 1) continue;
    MergeResult r;
    r.addedToA = 99;
    EXPECT_EQ(MultiSync(&a, &b, 1, nullptr, &r), -1);
    EXPECT_EQ(Counters(r), std::vector<int>(12, 0));
    EXPECT_EQ(Table(a), Strings{"a:1"});
    EXPECT_EQ(Table(b), Strings{"b:1"});
    EXPECT_EQ(a.info.lastMergeTime, 0u);
  }
  CorvalinPDB a, b;
  MakeCopy(a, {{{'a', 1}}});
  MakeCopy(b, {{{'b', 1}}});
  EXPECT_EQ(MergeAllRecords(&a, &b, 0), 1);
  EXPECT_EQ(Table(a), (Strings{"a:1", "b:1"}));
}

TEST_F(MergeTest, StampHelpers) {
  RecordSyncHeader x = HeaderOf({'a', 0xFFFFFF}), y = HeaderOf({'a', 1});
  EXPECT_EQ(CompareModifiedStamps(x, y), 0xFFFFFE);
  EXPECT_EQ(CompareModifiedStamps(y, x), -0xFFFFFE);
  PopupItem p;
  p.modified = 5;
  EXPECT_EQ(CompareModifiedStamps(&p, nullptr), 0);
  DeletedEntry e;
  e.stamp = 1;
  EXPECT_FALSE(ModifiedAfterDeletion(y, e));
  e.stamp = 0;
  EXPECT_TRUE(ModifiedAfterDeletion(y, e));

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

// ---- The matching against a literal first-entry search ----

// The record passes and the closing steps of the merge with plain linear searches (FindMergeKey),
// the way the merge works.
int ReferenceRecordMerge(CorvalinPDB* a, CorvalinPDB* b, int twoWay, MergeResult* r) {
  *r = MergeResult();
  auto build = [](const CorvalinPDB& db) {
    std::vector<MergeKey> list(db.count);
    for (uint32_t i = 0; i < db.count; ++i) {
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(i, &size);
      list[i].index = i;
      list[i].hasHeader = DecodeImageSyncHeader(image, size, &list[i].header) ? 1 : 0;
    }
    return list;
  };
  auto keyOf = [](const MergeKey& k) {
    RecordKey key;
    RecordKeyOfHeader(k.header, &key);
    return key;
  };
  auto copy = [](const CorvalinPDB& from, uint32_t i, CorvalinPDB* to, uint32_t j) {
    uint32_t size = 0;
    const uint8_t* image = from.GetRecordImage(i, &size);
    return to->ReplaceRecordData(j, image, size);
  };
  auto append = [](const CorvalinPDB& from, uint32_t i, CorvalinPDB* to) {
    uint32_t size = 0;
    const uint8_t* image = from.GetRecordImage(i, &size);
    return to->AppendRawRecord(image, size, 0, nullptr) >= 0;
  };
  r->countABefore = static_cast<int32_t>(a->count);
  r->countBBefore = static_cast<int32_t>(b->count);
  std::vector<MergeKey> la = build(*a), lb = build(*b);
  bool changed = false;
  for (MergeKey& ka : la) {
    uint32_t j = 0;
    if (FindMergeKey(ka, lb.data(), static_cast<uint32_t>(lb.size()), &j)) {
      int32_t d = CompareModifiedStamps(ka.header, lb[j].header);
      if (d < 0 && copy(*b, lb[j].index, a, ka.index)) r->replacedInA += 1, changed = true;
      if (d > 0 && twoWay && copy(*a, ka.index, b, lb[j].index)) r->replacedInB += 1, changed = true;
      lb[j].matched = 1;
      continue;
    }
    DeletedEntry e;
    if (ka.hasHeader && b->FindDeletedRecord(keyOf(ka), &e)) {
      if (ModifiedAfterDeletion(ka.header, e)) {
        if (twoWay && append(*a, ka.index, b)) {
          b->RemoveDeletedRecord(keyOf(ka));
          r->addedToB += 1, r->readdedToB += 1, changed = true;
        }
      } else {
        a->DeleteRecord(ka.index, 1);
        r->deletedFromA += 1, changed = true;
      }
    } else if (twoWay && append(*a, ka.index, b)) {
      r->addedToB += 1, changed = true;
    }
  }
  for (MergeKey& kb : lb) {
    if (kb.matched) continue;
    uint32_t i = 0;
    if (FindMergeKey(kb, la.data(), static_cast<uint32_t>(la.size()), &i)) {
      int32_t d = CompareModifiedStamps(kb.header, la[i].header);
      if (d > 0 && copy(*b, kb.index, a, la[i].index)) r->replacedInA += 1, changed = true;
      if (d < 0 && twoWay && copy(*a, la[i].index, b, kb.index)) r->replacedInB += 1, changed = true;
      continue;
    }
    DeletedEntry e;
    if (kb.hasHeader && a->FindDeletedRecord(keyOf(kb), &e)) {
      if (ModifiedAfterDeletion(kb.header, e)) {
        if (append(*b, kb.index, a)) {
          a->RemoveDeletedRecord(keyOf(kb));
          r->addedToA += 1, r->readdedToA += 1, changed = true;
        }
      } else if (twoWay) {
        b->DeleteRecord(kb.index, 1);
        r->deletedFromB += 1, changed = true;
      }
    } else if (append(*b, kb.index, a)) {
      r->addedToA += 1, changed = true;
    }
  }
  a->CompactRecords();
  if (twoWay) b->CompactRecords();
  uint8_t idA[8], idB[8];
  std::memcpy(idA, a->info.databaseId, 8);
  std::memcpy(idB, b->info.databaseId, 8);
  if (changed) {
    a->info.resortPending = 1;
    a->info.pendingRecalc = kFirstDataRecord;
    a->ReCheckFlags(0);
    if (twoWay) {
      b->info.resortPending = 1;
      b->info.pendingRecalc = kFirstDataRecord;
      b->ReCheckFlags(0);
    }
  }
  if (twoWay) std::memcpy(b->info.lastMergePartnerId, idA, 8);
  std::memcpy(a->info.lastMergePartnerId, idB, 8);
  a->info.lastMergeTime = CurrentFileTime();
  if (twoWay) b->info.lastMergeTime = a->info.lastMergeTime;
  r->countAAfter = static_cast<int32_t>(a->count);
  r->countBAfter = static_cast<int32_t>(b->count);
  a->modified = 1;
  if (twoWay) b->modified = 1;
  return changed ? 1 : 0;
}

// Random copies: identities from a pool (so a side may hold one identity twice), records without a
// header, stamps from a narrow range (so ties happen) and deleted-record logs on both sides.
void RandomCopy(CorvalinPDB& db, std::mt19937& rng, int records, bool reversed) {
  MakeCopy(db, {});
  std::uniform_int_distribution<int> pool(0, 2999), stamp(1, 40), percent(0, 99);
  std::vector<Rec> recs;
  for (int k = 0; k < records; ++k) recs.push_back({static_cast<char>(0), static_cast<uint32_t>(stamp(rng))});
  std::vector<int> ids;
  for (int k = 0; k < records; ++k) ids.push_back(pool(rng));
  for (int k = 0; k < 150; ++k) {
    Rec r{0, static_cast<uint32_t>(stamp(rng))};
    RecordSyncHeader h = HeaderOf(r);
    const int id = pool(rng);
    h.id[6] = static_cast<uint8_t>(id >> 8);
    h.id[7] = static_cast<uint8_t>(id);
    h.serial = static_cast<uint16_t>(id);
    AddVersion(db, r);
    db.SetRecordHeader(db.count - 1, h);
    db.DeleteRecord(db.count - 1, 0);
  }
  if (reversed) std::reverse(ids.begin(), ids.end());
  for (int k = 0; k < records; ++k) {
    RecordSyncHeader h = HeaderOf(recs[k]);
    h.id[6] = static_cast<uint8_t>(ids[k] >> 8);
    h.id[7] = static_cast<uint8_t>(ids[k]);
    h.serial = static_cast<uint16_t>(ids[k]);
    uint8_t* buffer = db.NewRecordBuffer(nullptr);
    std::string text = std::to_string(ids[k]) + ":" + std::to_string(recs[k].stamp) + ":" + std::to_string(k);
    std::vector<uint8_t> slot(static_cast<size_t>(FieldDataLength(0, db)), 0);
    std::memcpy(slot.data(), text.data(), text.size());
    SetFieldValue(0, slot.data(), buffer, db);
    PutRecordSyncHeader(h, buffer);
    std::vector<uint8_t> image(PackedRecordSize(buffer, db));
    PackRecordImage(image.data(), buffer, db);
    delete[] buffer;
    if (percent(rng) < 5) {  // a record without a header: header byte 0, then the fields
      std::vector<uint8_t> plain(image.size() - kSyncHeaderSize, 0);
      std::copy(image.begin() + 1 + kSyncHeaderSize, image.end(), plain.begin() + 1);
      image = plain;
    }
    ASSERT_GE(db.AppendRawRecord(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr), 0);
  }
}

std::vector<char> SavedBytes(CorvalinPDB& db, const std::string& path) {
  db.SetFilePath(path.c_str());
  EXPECT_EQ(db.Save(), 1);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

TEST_F(MergeTest, IndexedMatchingGivesTheFilesOfTheLinearSearch) {
  const std::string base =
      (std::filesystem::temp_directory_path() / ("merge_test_" + std::to_string(::getpid()))).string();
  MergeOptions recordsOnly;
  recordsOnly.mergePopupLists = 0;
  recordsOnly.mergeRecord0 = 0;
  for (unsigned seed : {1u, 2u, 3u}) {
    for (int twoWay : {0, 1}) {
      for (bool reversed : {false, true}) {
        SCOPED_TRACE(std::to_string(seed) + (twoWay ? " two way" : " one way") +
                     (reversed ? " reversed" : ""));
        // Both merges start from the same files.
        {
          std::mt19937 rngA(seed), rngB(seed + 100);
          CorvalinPDB madeA, madeB;
          RandomCopy(madeA, rngA, 2000, false);
          RandomCopy(madeB, rngB, 2000, reversed);
          madeA.SetFilePath((base + "_in_a.pdb").c_str());
          madeB.SetFilePath((base + "_in_b.pdb").c_str());
          ASSERT_EQ(madeA.Save(), 1);
          ASSERT_EQ(madeB.Save(), 1);
        }
        CorvalinPDB a, b, refA, refB;
        ASSERT_EQ(a.OpenPath((base + "_in_a.pdb").c_str(), 0), 1);
        ASSERT_EQ(refA.OpenPath((base + "_in_a.pdb").c_str(), 0), 1);
        ASSERT_EQ(b.OpenPath((base + "_in_b.pdb").c_str(), 0), 1);
        ASSERT_EQ(refB.OpenPath((base + "_in_b.pdb").c_str(), 0), 1);
        std::remove((base + "_in_a.pdb").c_str());
        std::remove((base + "_in_b.pdb").c_str());

        MergeResult r, expected;
        const int result = MultiSync(&a, &b, twoWay, &recordsOnly, &r);
        EXPECT_EQ(result, ReferenceRecordMerge(&refA, &refB, twoWay, &expected));
        EXPECT_EQ(Counters(r), Counters(expected));
        EXPECT_GT(r.replacedInA + r.addedToA + r.deletedFromA, 0);
        EXPECT_EQ(SavedBytes(a, base + "_a.pdb"), SavedBytes(refA, base + "_ra.pdb"));
        EXPECT_EQ(SavedBytes(b, base + "_b.pdb"), SavedBytes(refB, base + "_rb.pdb"));
      }
    }
  }
}

// ---- Popup lists ----

struct Item {
  char name;
  uint32_t stamp;
  const char* text;
};
struct PopupSide {
  std::vector<Item> items = {};
  std::vector<Item> deleted = {};
};

constexpr int kPopupField = 3;

void SetItem(CorvalinPDB& db, int n, const Item& item) {
  db.SetPopupItem(item.text, kPopupField, n, 0);
  PopupItem& p = *db.GetPopupTable(kPopupField)->items[n];
  std::memset(p.id, 0, 8);
  std::memcpy(p.id, "popup", 5);
  p.id[7] = static_cast<uint8_t>(item.name);
  p.created = 200;
  p.serial = static_cast<uint16_t>(item.name);
  p.modified = item.stamp;
}

void MakePopups(CorvalinPDB& db, const PopupSide& side) {
  MakeCopy(db, {});
  db.info.fields[kPopupField].type = kFieldPopup;
  for (const Item& d : side.deleted) {
    SetItem(db, db.PopupItemCount(kPopupField), d);
    db.DeletePopupItem(db.PopupItemCount(kPopupField) - 1, kPopupField, 0);
  }
  for (const Item& i : side.items) SetItem(db, db.PopupItemCount(kPopupField), i);
}

Strings Items(const CorvalinPDB& db) {
  Strings out;
  const PopupTable* t = db.GetPopupTable(kPopupField);
  for (int n = 0; n < t->itemCount; ++n)
    out.push_back(std::string(1, static_cast<char>(t->items[n]->id[7])) + ":" + t->texts[n].get() + "@" +
                  std::to_string(t->items[n]->modified));
  return out;
}

Strings ItemLog(const CorvalinPDB& db) {
  Strings out;
  const PopupTable* t = db.GetPopupTable(kPopupField);
  for (int k = 0; k < t->deletedCount; ++k) {
    DeletedEntry e;
    DecodeDeletedEntry(&e, t->deletedItems.data() + 16 * k);
    out.push_back(std::string(1, static_cast<char>(e.id[7])) + "@" + std::to_string(e.stamp));
  }
  return out;
}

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
    EXPECT_EQ(MergePopupList(&a, &b, kPopupField, c.twoWay ? 1 : 0), c.changed);
    EXPECT_EQ(Items(a), c.itemsA);
    EXPECT_EQ(Items(b), c.itemsB);
    EXPECT_EQ(ItemLog(a), c.logA);
    EXPECT_EQ(ItemLog(b), c.logB);
  }
}

TEST_F(MergeTest, FullPopupListTakesNoMoreItems) {
  CorvalinPDB a, b;
  PopupSide full;
  for (int n = 0; n < kMaxPopupItems; ++n) full.items.push_back({static_cast<char>('!' + n), 1, "x"});
  MakePopups(b, full);
  MakePopups(a, {{{'~', 3, "New"}}});
  EXPECT_TRUE(MergePopupList(&a, &b, kPopupField, 1));  // the refused append still counts as a change
  EXPECT_EQ(b.PopupItemCount(kPopupField), kMaxPopupItems);
  EXPECT_EQ(b.GetPopupTable(kPopupField)->items[kMaxPopupItems - 1]->id[7], '!' + kMaxPopupItems - 1);
  EXPECT_EQ(a.PopupItemCount(kPopupField), kMaxPopupItems);  // B's items fill A's list to its end

  // MultiSync merges popup lists only with option 3; every field is visited.
  CorvalinPDB c, d;
  MakePopups(c, {});
  MakePopups(d, {{{'r', 1, "Red"}}});
  d.info.fields[50].type = kFieldPopup;
  c.info.fields[50].type = kFieldPopup;
  d.SetPopupItem("Far", 50, 0, 0);
  MergeOptions noPopups;
  noPopups.mergePopupLists = 0;
  EXPECT_EQ(MultiSync(&c, &d, 0, &noPopups, nullptr), 0);
  EXPECT_EQ(c.PopupItemCount(kPopupField), 0);
  EXPECT_EQ(MultiSync(&c, &d, 0, nullptr, nullptr), 1);
  EXPECT_EQ(c.PopupItemCount(kPopupField), 1);
  EXPECT_EQ(c.PopupItemCount(50), 1);
}

}  // namespace
