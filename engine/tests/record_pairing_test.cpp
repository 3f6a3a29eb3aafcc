// The pairing of two copies' records and the merge by keys after it: a table of copies that other tools
// and old files leave (a header lost on one side or both, a key taken over, a key shared, record headers
// switched off), and generated alterations of two copies held to a model of what both must hold after a
// two-way merge: each record once, deletions deleted, the newer change taken.
#include "record_pairing.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "display_text.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "internal/merge_by_keys.h"
#include "product_sources.h"
#include "record_image.h"
#include "internal/field_bytes.h"
#include "internal/record_access.h"

using namespace corvalin;

namespace {

using Strings = std::vector<std::string>;

// A record as a copy holds it: its text, and its sync header's key (a number; 0: no header) and stamp.
struct Held {
  std::string text;
  int key = 0;
  uint32_t stamp = 100;
};

RecordSyncHeader HeaderOf(int key, uint32_t stamp) {
  RecordSyncHeader h;
  std::memcpy(h.id, "cdwin", 5);
  h.id[6] = static_cast<uint8_t>(key >> 8);
  h.id[7] = static_cast<uint8_t>(key);
  h.created = 100;
  h.serial = static_cast<uint16_t>(key);
  h.modified = stamp;
  return h;
}

void Add(CorvalinPDB& db, const Held& r) {
  RecordBuffer buffer = NewRecordBuffer(db);
  std::vector<uint8_t> slot(static_cast<size_t>(FieldDataLength(0, db)), 0);
  std::memcpy(slot.data(), r.text.data(), r.text.size());
  SetFieldValue(0, slot.data(), buffer.get(), db);
  if (db.GetInfo().recordHeadersOn) PutRecordSyncHeader(HeaderOf(r.key ? r.key : 1, r.stamp), buffer.get());
  uint32_t index = kAppendIndex;
  ASSERT_EQ(PutRecordKeepingValues(db, &index, buffer.get(), 0, 0), 1);
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(index, &size);
  if (r.key || image[0] != kSyncHeaderSize) return;
  // Without a header: the lead byte 0 and the fields.
  std::vector<uint8_t> without(1, 0);
  without.insert(without.end(), image + 1 + kSyncHeaderSize, image + size);
  ASSERT_TRUE(db.TakeRecordImage(index, without.data(), static_cast<uint32_t>(without.size())));
}

// A copy of the one database the tests make; `deleted` are logged as deleted (they had headers).
void MakeCopy(CorvalinPDB& db, const std::vector<Held>& records, const std::vector<Held>& deleted = {},
              bool headersOn = true) {
  EditLayout(db, [&](auto& layout) {
    layout.syncHeader = RecordSyncHeader();
    std::memcpy(layout.syncHeader.id, "cdwinDB1", 8);
    layout.syncHeader.created = 500;
    layout.syncHeader.serial = 7;
  });
  db.Layout().SetFieldType(0, kFieldText);
  db.Layout().SetRecordHeadersOn(headersOn);
  for (const Held& r : deleted) {
    Add(db, r);
    db.DeleteRecord(db.GetRecordCount() - 1, 0);
  }
  for (const Held& r : records) Add(db, r);
}

Strings Texts(const CorvalinPDB& db) {
  Strings out;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    char text[64] = {};
    GetFieldText(db, i, 0, text, sizeof text, 0);
    out.push_back(text);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::set<std::string> Images(const CorvalinPDB& db) {
  std::set<std::string> images;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    images.emplace(reinterpret_cast<const char*>(image), size);
  }
  return images;
}

// The keys both copies hold: each record's, none missing, none held twice in a copy.
bool KeysAreOwn(const CorvalinPDB& db) {
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    RecordSyncHeader h;
    if (db.GetRecordHeader(i, &h) != 1) return false;
    keys.push_back(std::string(reinterpret_cast<const char*>(h.id), 8) + std::to_string(h.created) + ":" +
                   std::to_string(h.serial));
  }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// A sync of the two copies as the sync runs it: pairing, then the two-way merge by keys.
RecordPairing Sync(CorvalinPDB& a, CorvalinPDB& b) {
  const RecordPairing paired = PairRecordCopies(a, &b);
  EXPECT_GE(MultiSync(&a, &b, 1), 0);
  return paired;
}

// Every source that merges or matches the records of two copies of a database, and how it pairs them.
// The merge by keys alone (MultiSync) is the engine's own (internal/merge_by_keys.h): a program that
// merges two copies does so through a pairing door, or it does not compile. What a program can still
// match by keys (the key lists of the table merge, the beam's received records) is listed here: a new
// one fails the inventory until it has a row; a row that says it pairs through a door fails when its file
// calls none.
struct PairingCallerRow {
  const char* file;
  const char* what;
  bool pairsFirst;  // pairs through PairRecordCopies, MergeCopies or MergeCopyInto before it merges by keys
};
const PairingCallerRow kPairingCallers[] = {
    {"engine/record_pairing.cpp", "the rule itself and its merge doors", true},
    {"engine/merge.cpp", "MultiSync: by keys; records without a header by their fields", false},
    {"devicesync/sync/slow_sync.cpp", "CVLSync: SlowSyncDB through MergeCopies", true},
    {"dataexchange/core/table_merge.cpp", "cvxodbc's merge: the records and the table's rows", true},
    {"handheld/beam/beam_files.cpp", "CorvalinSP: received records and the database's", true},
    {"desktop/explorer/merge_database.cpp",
     "Merge Database: one way into the open database through MergeCopyInto, the other left as it is", true},
};

TEST(RecordPairingInventory, EveryMergeOfTwoCopiesHasARow) {
  using namespace corvalin_test;
  const std::set<std::string> merging = ProductSourcesWhere(CORVALIN_SOURCE_DIR, [](const std::string& text) {
    return HoldsAnyOf(text, {"MultiSync(", "MergeKeyList ", "PairRecordCopies(", "MergeCopies(",
                             "MergeCopyInto(", "AppendReceivedRecords(", "FindMergeKey("});
  });
  const std::set<std::string> pairing = ProductSourcesWhere(CORVALIN_SOURCE_DIR, [](const std::string& text) {
    return HoldsAnyOf(text, {"PairRecordCopies(", "MergeCopies(", "MergeCopyInto("});
  });
  std::set<std::string> rows;
  for (const PairingCallerRow& r : kPairingCallers) {
    rows.insert(r.file);
    if (r.pairsFirst) EXPECT_TRUE(pairing.count(r.file)) << r.file << " does not pair through PairRecordCopies";
  }
  const InventoryGaps gaps = GapsBetween(merging, rows);
  EXPECT_EQ(gaps.missing, std::vector<std::string>{}) << "merges of two copies without a row in kPairingCallers";
  EXPECT_EQ(gaps.stale, std::vector<std::string>{}) << "rows of kPairingCallers whose file merges no copies";
}

// What the last sync knew when both copies held "X" under key 1 and "Y" under key 2: the key each
// record's fields held.
KeyAtLastSync LastSyncOfXAndY() {
  CorvalinPDB last;
  MakeCopy(last, {{"X", 1}, {"Y", 2}});
  const std::map<std::string, int> keyOf = {{RecordFieldsOf(last, 0), 1}, {RecordFieldsOf(last, 1), 2}};
  return [keyOf](std::string_view fields, uint64_t* keyHash) {
    const auto found = keyOf.find(std::string(fields));
    if (found == keyOf.end()) return false;
    *keyHash = SyncKeyHash(HeaderOf(found->second, 100));
    return true;
  };
}

class RecordPairingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetMergePausesOnThisThread(false);
  }
  void TearDown() override {
    SetMergePausesOnThisThread(true);
    EngineTest::TearDown();
  }
};

TEST_F(RecordPairingTest, CopiesThatOtherToolsLeave) {
  struct Case {
    const char* name;
    std::vector<Held> a, b;
    bool headersOn;
    Strings both;      // what both copies hold after the sync
    int byFields;      // pairs made by the fields
  } cases[] = {
      {"a header lost on one side", {{"X", 1}, {"Y", 2}}, {{"X", 0}, {"Y", 2}}, true, {"X", "Y"}, 1},
      {"a header lost on the other side", {{"X", 0}, {"Y", 2}}, {{"X", 1}, {"Y", 2}}, true, {"X", "Y"}, 1},
      {"headers lost on both sides", {{"X", 0}, {"Y", 0}}, {{"Y", 0}, {"X", 0}}, true, {"X", "Y"}, 2},
      {"a new record without a header", {{"X", 1}, {"N", 0}}, {{"X", 1}}, true, {"N", "X"}, 0},
      {"the same record twice without headers", {{"X", 0}, {"X", 0}}, {{"X", 0}}, true, {"X", "X"}, 1},
      {"a key taken over by another record", {{"X", 1}}, {{"Y", 1}, {"X", 0}}, true, {"X", "Y"}, 1},
      {"a key taken over, both records keep it", {{"X", 1}, {"Z", 3}}, {{"Y", 1}, {"X", 1}, {"Z", 3}}, true,
       {"X", "Y", "Z"}, 1},
      {"two records share a key on one side", {{"X", 1}, {"S", 1}}, {{"X", 1}}, true, {"S", "X"}, 1},
      {"two records share a key on both sides", {{"X", 1}, {"S", 1}}, {{"S", 1}, {"X", 1}}, true, {"S", "X"}, 2},
      // Two records of one key, one different on each side: both kept (they cannot be told from two records
      // that took the key), whichever comes first.
      {"a shared key, the second different", {{"X", 1}, {"S", 1, 300}}, {{"X", 1}, {"T", 1}}, true, {"S", "T", "X"}, 1},
      {"a shared key, the first different", {{"X", 1, 300}, {"S", 1}}, {{"W", 1}, {"S", 1}}, true, {"S", "W", "X"}, 1},
      // Nothing of the last sync known: a key is its record's identity, so the record that took key 1 is an
      // older version of it and gives way to the newer change; the record that lost its header is tied to
      // nothing (it was changed on the other side) and is kept beside it.
      {"a key taken over, its record changed on the other side", {{"X-a", 1, 300}}, {{"T", 1, 50}, {"X", 0}}, true,
       {"X", "X-a"}, 0},
      // A record without a header changes how no other record is paired: the edit arrives once.
      {"an edit beside a new record without a header", {{"X-a", 1, 300}, {"N", 0}}, {{"X", 1}}, true,
       {"N", "X-a"}, 0},
      {"an edit beside a new record without a header in the other copy", {{"X", 1}, {"Y", 2}},
       {{"X-b", 1, 300}, {"N", 0}, {"Y", 2}}, true, {"N", "X-b", "Y"}, 0},
      {"record headers switched off", {{"X", 0}, {"Y", 0}, {"A", 0}}, {{"Y", 0}, {"X", 0}, {"B", 0}}, false,
       {"A", "B", "X", "Y"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB a, b;
    MakeCopy(a, c.a, {}, c.headersOn);
    MakeCopy(b, c.b, {}, c.headersOn);
    const RecordPairing paired = Sync(a, b);
    EXPECT_EQ(paired.byFields, c.byFields);
    EXPECT_EQ(Texts(a), c.both);
    EXPECT_EQ(Texts(b), c.both);
    if (c.headersOn) {
      EXPECT_TRUE(KeysAreOwn(a));
      EXPECT_TRUE(KeysAreOwn(b));
      EXPECT_EQ(Sync(a, b).keysGiven, 0);  // the next sync pairs every record by its key
    } else {
      Sync(a, b);
    }
    EXPECT_EQ(Texts(a), c.both);
    EXPECT_EQ(Texts(b), c.both);
  }
}

// A record that lost its header on one side and was changed on the other has no partner of its fields:
// what the copies held at the last sync (the key its fields held) pairs it, and the change wins on both
// sides, whichever side changed it. Without that knowledge both versions are kept.
TEST_F(RecordPairingTest, ARecordThatLostItsHeaderIsPairedByItsKeyAtTheLastSync) {
  for (const bool changedInB : {true, false}) {
    SCOPED_TRACE(changedInB ? "changed in b" : "changed in a");
    for (const bool known : {true, false}) {
      SCOPED_TRACE(known ? "the last sync known" : "nothing known");
      CorvalinPDB a, b;
      MakeCopy(a, {changedInB ? Held{"X", 0} : Held{"X-new", 1, 300}, {"Y", 2}});
      MakeCopy(b, {changedInB ? Held{"X-new", 1, 300} : Held{"X", 0}, {"Y", 2}});
      // At the last sync the record of the fields "X" held key 1.
      CorvalinPDB last;
      MakeCopy(last, {{"X", 1}});
      const std::string fieldsOfX = RecordFieldsOf(last, 0);
      const KeyAtLastSync lastSync = [&](std::string_view fields, uint64_t* keyHash) {
        if (fields != fieldsOfX) return false;
        *keyHash = SyncKeyHash(HeaderOf(1, 100));
        return true;
      };
      PairRecordCopies(a, &b, nullptr, known ? &lastSync : nullptr);
      ASSERT_GE(MultiSync(&a, &b, 1), 0);
      const Strings expected = known ? Strings{"X-new", "Y"} : Strings{"X", "X-new", "Y"};
      EXPECT_EQ(Texts(a), expected);
      EXPECT_EQ(Texts(b), expected);
    }
  }
}

// A writer that replaced the records (an import of the same records) gave them new keys the other copy
// never had: a record whose fields are still those its old key held at the last sync is that key's
// record, unchanged on its side, and the other side's change of it wins, once; without that knowledge
// the two are two records.
TEST_F(RecordPairingTest, ARecordGivenANewKeyIsPairedByItsKeyAtTheLastSync) {
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "the last sync known" : "nothing known");
    CorvalinPDB a, b;
    MakeCopy(a, {{"X", 7, 300}, {"Y", 8, 300}});
    MakeCopy(b, {{"X-b", 1, 200}, {"Y", 2}});
    const KeyAtLastSync lastSync = LastSyncOfXAndY();
    PairRecordCopies(a, &b, nullptr, known ? &lastSync : nullptr);
    ASSERT_GE(MultiSync(&a, &b, 1), 0);
    const Strings expected = known ? Strings{"X-b", "Y"} : Strings{"X", "X-b", "Y"};
    EXPECT_EQ(Texts(a), expected);
    EXPECT_EQ(Texts(b), expected);
    EXPECT_TRUE(KeysAreOwn(a));
    EXPECT_TRUE(KeysAreOwn(b));
    EXPECT_EQ(Sync(a, b).keysGiven, 0);
    EXPECT_EQ(Texts(a), expected);
  }
}

// A record whose key another record took on one side (its own copy there lost its header) and which the
// other side changed is one record: what the copies held at the last sync pairs the key's old holder with
// it, and the record that took the key is another record. Held for each side of the change, each stamp
// of the record that took the key, and the old holder changed on its side too (the newer change wins).
TEST_F(RecordPairingTest, ARecordWhoseKeyWasTakenAndThatChangedIsOneRecord) {
  struct Case {
    const char* name;
    std::vector<Held> a, b;
    Strings both;
  } cases[] = {
      {"changed in a, taken in b (older)", {{"X-a", 1, 300}}, {{"T", 1, 50}, {"X", 0}}, {"T", "X-a"}},
      {"changed in a, taken in b (as old)", {{"X-a", 1, 300}}, {{"T", 1, 100}, {"X", 0}}, {"T", "X-a"}},
      {"changed in a, taken in b (newer)", {{"X-a", 1, 300}}, {{"T", 1, 400}, {"X", 0}}, {"T", "X-a"}},
      {"taken in a, changed in b", {{"X", 0}, {"T", 1, 400}}, {{"X-b", 1, 300}}, {"T", "X-b"}},
      {"changed in b, taken in b", {{"X", 1}}, {{"T", 1, 150}, {"X-b", 0}}, {"T", "X-b"}},
      // a's copy, unchanged since the last sync, gives way whatever the stamps.
      {"changed in b, taken in b (older than a's)", {{"X", 1}}, {{"T", 1, 50}, {"X-b", 0}}, {"T", "X-b"}},
      // Changed on both sides, and taken where it lost its header: key 1 is one record, its newer version
      // kept; b's change, without its header, is tied to nothing and is kept beside it.
      {"changed in both, taken in b (older)", {{"X-a", 1, 300}}, {{"T", 1, 150}, {"X-b", 0}}, {"X-a", "X-b"}},
      {"changed in both, taken in b (newer)", {{"X-a", 1, 300}}, {{"T", 1, 400}, {"X-b", 0}}, {"T", "X-b"}},
      // The other side deleted it: it stays deleted, and the record that took its key stays.
      {"deleted in a, taken in b", {}, {{"T", 1, 150}, {"X", 0}}, {"T"}},
      {"deleted in a, its header lost in b", {}, {{"X", 0}}, {}},
      // The record that took the key lost its own: paired by the key its fields held.
      {"a key moved to another record in b", {{"X-a", 1, 300}, {"Y", 2}}, {{"X", 0}, {"Y", 1, 100}}, {"X-a", "Y"}},
      {"a key moved in b, both changed in a", {{"X-a", 1, 300}, {"Y-a", 2, 300}}, {{"X", 0}, {"Y", 1, 100}},
       {"X-a", "Y-a"}},
      {"and other records", {{"Y", 2}, {"X-a", 1, 300}, {"N", 0}}, {{"X", 0}, {"Y-b", 2, 300}, {"T", 1, 150}},
       {"N", "T", "X-a", "Y-b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB a, b;
    MakeCopy(a, c.a, c.a.empty() ? std::vector<Held>{{"X", 1}} : std::vector<Held>{});
    MakeCopy(b, c.b);
    const KeyAtLastSync lastSync = LastSyncOfXAndY();
    PairRecordCopies(a, &b, nullptr, &lastSync);
    ASSERT_GE(MultiSync(&a, &b, 1), 0);
    EXPECT_EQ(Texts(a), c.both);
    EXPECT_EQ(Texts(b), c.both);
    EXPECT_TRUE(KeysAreOwn(a));
    EXPECT_TRUE(KeysAreOwn(b));
    EXPECT_EQ(Sync(a, b).keysGiven, 0);
    EXPECT_EQ(Texts(a), c.both);
    EXPECT_EQ(Texts(b), c.both);
  }
}

// Records are compared by the values they hold, not by the bytes a writer chose for them: a Float "1.1"
// where the field keeps four decimals and our writers store "1.1000", an empty Pop-Up stored as no bytes
// or as an empty key. A record without a header in both copies, in one form on each side, is one record,
// with record headers on and off, the second sync too.
TEST_F(RecordPairingTest, RecordsOfOneValueInOtherFormsAreOneRecord) {
  auto image = [](const std::string& name, const std::string& number, bool emptyKey) {
    std::vector<uint8_t> out{0};
    auto entry = [&out](const std::vector<uint8_t>& bytes) {
      out.push_back(static_cast<uint8_t>(bytes.size()));
      out.push_back(static_cast<uint8_t>(bytes.size() >> 8));
      out.insert(out.end(), bytes.begin(), bytes.end());
    };
    entry(std::vector<uint8_t>(name.c_str(), name.c_str() + name.size() + 1));
    entry(std::vector<uint8_t>(number.c_str(), number.c_str() + number.size() + 1));
    entry(emptyKey ? std::vector<uint8_t>(kRecordKeySize, 0) : std::vector<uint8_t>{});
    out.push_back(0xFF);
    out.push_back(0xFF);
    return out;
  };
  for (const bool headersOn : {true, false}) {
    SCOPED_TRACE(headersOn ? "record headers on" : "record headers off");
    CorvalinPDB a, b;
    for (CorvalinPDB* db : {&a, &b}) {
      MakeCopy(*db, {{"P", 0}, {"Q", 0}}, {}, headersOn);
      db->Layout().SetFieldType(1, kFieldFloat);
      db->Layout().SetFieldLength(1, 4);
      db->Layout().SetFieldType(2, kFieldPopup);
    }
    const auto p1 = image("P", "1.1", true), p2 = image("P", "1.1000", false);
    const auto q1 = image("Q", "-0", false), q2 = image("Q", "0.0000", true);
    ASSERT_TRUE(RecordAccess::ReplaceImage(a, 0, p1.data(), static_cast<uint32_t>(p1.size())));
    ASSERT_TRUE(RecordAccess::ReplaceImage(a, 1, q1.data(), static_cast<uint32_t>(q1.size())));
    ASSERT_TRUE(RecordAccess::ReplaceImage(b, 0, q2.data(), static_cast<uint32_t>(q2.size())));
    ASSERT_TRUE(RecordAccess::ReplaceImage(b, 1, p2.data(), static_cast<uint32_t>(p2.size())));
    for (int run = 0; run < 2; ++run) {
      Sync(a, b);
      EXPECT_EQ(Texts(a), (Strings{"P", "Q"}));
      EXPECT_EQ(Texts(b), (Strings{"P", "Q"}));
    }
  }
}

// The one-way merge (Merge Database) pairs by the same rule: the database merged into holds each record
// of both once, and the copy merged from is left as it was, byte for byte.
TEST_F(RecordPairingTest, AOneWayMergePairsByTheRuleAndLeavesTheOtherCopy) {
  struct Case {
    const char* name;
    std::vector<Held> into, from;
    bool headersOn;
    Strings after;
  } cases[] = {
      {"a header lost in the copy", {{"X", 1}, {"Y", 2}}, {{"X", 0}, {"Y", 2}, {"N", 3}}, true, {"N", "X", "Y"}},
      {"a header lost in the database", {{"X", 0}, {"Y", 2}}, {{"X", 1}, {"Y", 2}}, true, {"X", "Y"}},
      {"a key shared in the copy", {{"X", 1}}, {{"X", 1}, {"S", 1}}, true, {"S", "X"}},
      {"a key taken over in the copy", {{"X", 1}}, {{"Y", 1}, {"X", 0}}, true, {"X", "Y"}},
      {"headers switched off", {{"X", 0}, {"A", 0}}, {{"X", 0}, {"B", 0}}, false, {"A", "B", "X"}},
      {"a newer edit in the copy", {{"X", 1}, {"Y", 2}}, {{"X-b", 1, 300}, {"Y", 0}}, true, {"X-b", "Y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB into, from;
    MakeCopy(into, c.into, {}, c.headersOn);
    MakeCopy(from, c.from, {}, c.headersOn);
    const std::set<std::string> before = Images(from);
    ASSERT_GE(MergeCopyInto(into, from), 0);
    EXPECT_EQ(Texts(into), c.after);
    EXPECT_EQ(Images(from), before);
    // Merged again, nothing more arrives.
    ASSERT_GE(MergeCopyInto(into, from), 0);
    EXPECT_EQ(Texts(into), c.after);
    EXPECT_EQ(Images(from), before);
  }
  // Not a copy of the database: nothing changes on either side.
  CorvalinPDB into, other;
  MakeCopy(into, {{"X", 0}});
  MakeCopy(other, {{"Y", 0}});
  EditLayout(other, [&](auto& layout) { std::memcpy(layout.syncHeader.id, "otherDB2", 8); });
  const std::set<std::string> before = Images(into);
  EXPECT_EQ(MergeCopyInto(into, other), -1);
  EXPECT_EQ(Images(into), before);
}

// What the pairing says names the database and what was paired by what.
TEST_F(RecordPairingTest, TheSentenceSaysWhatWasPaired) {
  CorvalinPDB a, b;
  MakeCopy(a, {{"X", 1}, {"Y", 2}, {"N", 0}});
  MakeCopy(b, {{"X", 0}, {"Y", 2}});
  const RecordPairing paired = PairRecordCopies(a, &b);
  EXPECT_EQ(paired.Sentence("Orders"),
            "Records of 'Orders' paired: 1 by their record key, 1 by their fields (a record key missing, shared or "
            "taken over); 2 record(s) given a record key (2 without one before), so that none is lost or doubled; 1 "
            "record(s) without a record key matched no record of the other copy and were kept as new records (one "
            "that lost its record key and was then changed is kept beside its other version)");
  CorvalinPDB c, d;
  MakeCopy(c, {{"X", 1}});
  MakeCopy(d, {{"X", 1}});
  EXPECT_EQ(PairRecordCopies(c, &d).Sentence("Orders"), "");
  CorvalinPDB e, f;
  MakeCopy(e, {{"X-a", 1, 300}, {"Y", 2}});
  MakeCopy(f, {{"T", 1}, {"X", 0}, {"Y", 2}});
  EXPECT_EQ(PairRecordCopies(e, &f).Sentence("Orders"),
            "Records of 'Orders' paired: 2 by their record key, 0 by their fields (a record key missing, shared or "
            "taken over); 1 record(s) given a record key (1 without one before), so that none is lost or doubled; 1 "
            "record(s) without a record key matched no record of the other copy and were kept as new records (one "
            "that lost its record key and was then changed is kept beside its other version)");
}

// ---- Generated copies ----

// What is done to one record of the base before the sync.
enum Change {
  kNothing,
  kEditA,        // A edits it (newer stamp)
  kEditB,
  kEditBoth,     // both edit it, B later: B's change is taken
  kDeleteA,      // A deletes it (logged)
  kDeleteB,
  kStripA,       // A's copy loses its header
  kStripB,
  kStripBoth,
  kTakenOverB,   // on B another new record takes its key, and its own copy loses its header
  kSharedA,      // on A a new record is made with its key (a copy of it with its header, then changed)
  kSharedBoth,   // the same new record with its key on both sides
  kChanges,
  // Told apart by what both held at the last sync where it is known; else by their keys and values alone:
  kTakenOverBEditA = kChanges,  // its key taken on B (its copy there without a header), A edits it
  kTakenOverAEditB,             // the same the other way round
  kTakenOverBEditB,             // its key taken on B, and its copy there without a header edited
  kTakenOverBEditBoth,          // the same, and A edits it too
  kKeyMovedBEditA,              // on B a record of the base ("M") takes its key and loses its own; A edits both
  kStripBDeleteA,               // B's copy loses its header, A deletes it
  kSharedAEditB,                // on A a new record is made with its key, and B edits it
  kTakenOverBDeleteA,           // its key taken on B, A deletes it
  kChangesKnown
};

struct Model {
  std::vector<Held> base, a, b, deletedA, deletedB;
  Strings both;
};

// `stamps` gives each base record's new record (taken over or shared) its stamp: older than, as old as or
// newer than the record whose key it took. `known`: what both copies held at the last sync (the key of
// each base record's fields) is known.
// The model, from the rule alone: a key each copy holds once as its own is one record, its newer change
// kept (of equal stamps b's), where a side whose fields held the key at the last sync gives way as
// unchanged; a record without a key of its own is the other copy's record of the same values, else the
// record of the key its values held at the last sync, else a record of its own (so a record that lost its
// header and was then changed is kept beside its other version); a deletion holds unless the other side
// changed the record after it; of records that share a key, each is the other copy's record of the same
// values, or stands alone. Each record is judged alone: what other records hold changes nothing.
Model Build(const std::vector<int>& changes, const std::vector<int>& stamps, int newA, int newB, int headerlessA,
            int headerlessB, bool known) {
  Model m;
  int next = 1000;
  for (size_t r = 0; r < changes.size(); ++r) {
    const int key = static_cast<int>(r) + 1;
    const std::string text = "R" + std::to_string(r);
    const std::string taker = "T" + std::to_string(r);
    const Held base{text, key, 100};
    m.base.push_back(base);
    const uint32_t other = static_cast<uint32_t>(50 + 50 * stamps[r]);
    // Of one key's two versions the newer; of equal stamps b's.
    auto newer = [](const Held& inA, const Held& inB) { return inA.stamp > inB.stamp ? inA.text : inB.text; };
    Held inA = base, inB = base;
    bool inBoth = true;
    Strings kept;  // what both copies hold of this base record after the sync
    switch (changes[r]) {
      case kNothing:
      case kStripA:
      case kStripB:
      case kStripBoth:
        // Without a header on a side, its values tie it.
        if (changes[r] == kStripA || changes[r] == kStripBoth) inA.key = 0;
        if (changes[r] == kStripB || changes[r] == kStripBoth) inB.key = 0;
        kept = {text};
        break;
      case kEditA:
        inA = {text + "a", key, 200};
        kept = {inA.text};
        break;
      case kEditB:
        inB = {text + "b", key, 200};
        kept = {inB.text};
        break;
      case kEditBoth:
        inA = {text + "a", key, 200};
        inB = {text + "b", key, 300};
        kept = {newer(inA, inB)};
        break;
      case kDeleteA:
        m.deletedA.push_back(base);
        m.b.push_back(base);
        inBoth = false;
        break;
      case kDeleteB:
        m.deletedB.push_back(base);
        m.a.push_back(base);
        inBoth = false;
        break;
      case kTakenOverB:
        // B's copy without its header is A's record by its values; the record that took the key is another.
        inB.key = 0;
        m.b.push_back({taker, key, other});
        kept = {text, taker};
        break;
      case kTakenOverBEditA:
      case kTakenOverAEditB: {
        const bool editA = changes[r] == kTakenOverBEditA;
        Held edited = {text + (editA ? "a" : "b"), key, 200};
        (editA ? inA : inB) = edited;
        (editA ? inB : inA).key = 0;
        (editA ? m.b : m.a).push_back({taker, key, other});
        // Known: the copy that lost its header is the key's record by the last sync, unchanged, and the
        // taker another record. Else the key is one record (the edit, newer than the taker) and the copy
        // without a header, tied to nothing, stays beside it.
        kept = known ? Strings{edited.text, taker} : Strings{edited.text, text};
        break;
      }
      case kTakenOverBEditB:
        // B's change lost its header: tied to nothing, it stays. Key 1 is A's unchanged record and the
        // taker: known, A's gives way as unchanged; else the newer of the two.
        inB = {text + "b", 0};
        m.b.push_back({taker, key, other});
        kept = {inB.text, known ? taker : newer(base, Held{taker, key, other})};
        break;
      case kTakenOverBEditBoth:
        inA = {text + "a", key, 200};
        inB = {text + "b", 0};
        m.b.push_back({taker, key, other});
        kept = {inB.text, newer(inA, Held{taker, key, other})};
        break;
      case kTakenOverBDeleteA:
        // Known: B's copy without a header takes its key back and stays deleted; the taker is another
        // record. Else that copy is tied to nothing and stays, and the taker is the key's record, deleted
        // unless it was changed after the deletion.
        inB.key = 0;
        m.deletedA.push_back(base);
        m.b.push_back(inB);
        m.b.push_back({taker, key, other});
        inBoth = false;
        if (known) {
          kept = {taker};
        } else {
          kept = {text};
          if (other > base.stamp) kept.push_back(taker);
        }
        break;
      case kKeyMovedBEditA: {
        const int movedKey = 500 + static_cast<int>(r);
        const std::string moved = "M" + std::to_string(r);
        m.base.push_back({moved, movedKey, 100});
        inA = {text + "a", key, 200};
        inB.key = 0;
        m.a.push_back({moved + "a", movedKey, 200});
        m.b.push_back({moved, key, other});
        // Known: each of B's two is its key's record by the last sync, and A's edits win. Else key 1 is A's
        // edit (newer than M on B), M's own key A's edit of M, and B's copy without a header stays.
        kept = known ? Strings{inA.text, moved + "a"} : Strings{inA.text, moved + "a", text};
        break;
      }
      case kStripBDeleteA:
        inB.key = 0;
        m.deletedA.push_back(base);
        m.b.push_back(inB);
        inBoth = false;
        if (!known) kept = {text};
        break;
      case kSharedA:
        m.a.push_back({"S" + std::to_string(r), key, other});
        kept = {text, "S" + std::to_string(r)};
        break;
      case kSharedAEditB:
        // Which of A's two records of the key is B's edit's record is told by the last sync alone.
        m.a.push_back({"S" + std::to_string(r), key, other});
        inB = {text + "b", key, 200};
        kept = known ? Strings{inB.text, "S" + std::to_string(r)} : Strings{inB.text, "S" + std::to_string(r), text};
        break;
      case kSharedBoth:
        m.a.push_back({"S" + std::to_string(r), key, other});
        m.b.push_back({"S" + std::to_string(r), key, other});
        kept = {text, "S" + std::to_string(r)};
        break;
      default:
        break;
    }
    if (inBoth) {
      m.a.push_back(inA);
      m.b.push_back(inB);
    }
    m.both.insert(m.both.end(), kept.begin(), kept.end());
  }
  auto add = [&](std::vector<Held>& side, const char* tag, int n, bool header) {
    for (int k = 0; k < n; ++k) {
      const std::string text = std::string(tag) + std::to_string(k);
      side.push_back({text, header ? next++ : 0, 150});
      m.both.push_back(text);
    }
  };
  add(m.a, "NA", newA, true);
  add(m.b, "NB", newB, true);
  add(m.a, "HA", headerlessA, false);
  add(m.b, "HB", headerlessB, false);
  std::sort(m.both.begin(), m.both.end());
  return m;
}

// A fixture per generated case (EngineTest's host, clock and random source).
struct PairingCase : RecordPairingTest {
  PairingCase() { SetUp(); }
  ~PairingCase() override { TearDown(); }
  void TestBody() override {}
};

template <class T>
std::vector<T> Shuffled(std::vector<T> v) {
  const auto order = *rc::gen::container<std::vector<int>>(v.size(), rc::gen::arbitrary<int>());
  std::vector<std::pair<int, T>> keyed;
  for (size_t k = 0; k < v.size(); ++k) keyed.emplace_back(order[k], v[k]);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (size_t k = 0; k < v.size(); ++k) v[k] = keyed[k].second;
  return v;
}

// Two copies of one database altered as other tools and old files leave them, in any order of records:
// after a sync both hold what the model says (each record once, deletions deleted, the newer change
// taken), every record under a key of its own; a second sync changes nothing. Where what both held at
// the last sync is known (the key each record's fields held), a record whose key another took on one
// side is one record with its copy on the other, changed on either side, and the merge knows it as the
// sync's does; where the copies do not tell which record is which, every version is kept (Build).
RC_GTEST_PROP(RecordPairingGenerated, BothCopiesHoldEachRecordOnce, ()) {
  const bool known = *rc::gen::arbitrary<bool>();
  const auto changes = *rc::gen::container<std::vector<int>>(
      static_cast<size_t>(*rc::gen::inRange(0, 13)),
      rc::gen::inRange(0, static_cast<int>(kChangesKnown)));
  const auto stamps = *rc::gen::container<std::vector<int>>(changes.size(), rc::gen::inRange(0, 3));
  const int newA = *rc::gen::inRange(0, 3), newB = *rc::gen::inRange(0, 3);
  const int headerlessA = *rc::gen::inRange(0, 2), headerlessB = *rc::gen::inRange(0, 2);
  const Model m = Build(changes, stamps, newA, newB, headerlessA, headerlessB, known);
  PairingCase engine;
  CorvalinPDB a, b;
  MakeCopy(a, Shuffled(m.a), m.deletedA);
  MakeCopy(b, Shuffled(m.b), m.deletedB);
  std::map<std::string, uint64_t> keyOf;
  {
    CorvalinPDB last;
    MakeCopy(last, m.base);
    for (uint32_t i = 0; i < last.GetRecordCount(); ++i)
      keyOf[RecordFieldsOf(last, i)] = SyncKeyHash(HeaderOf(m.base[i].key, 100));
  }
  const KeyAtLastSync lastSync = [&](std::string_view fields, uint64_t* keyHash) {
    const auto found = keyOf.find(std::string(fields));
    if (found == keyOf.end()) return false;
    *keyHash = found->second;
    return true;
  };
  // As the sync merges when it knows the last sync: a record whose stamp equals its partner's is changed
  // on its side when its fields are not what its key's record held then.
  std::map<uint64_t, std::string> fieldsOf;
  for (const auto& [fields, key] : keyOf) fieldsOf[key] = fields;
  MergeChangeHints hints;
  hints.changedInA = [&](const RecordSyncHeader& h, const uint8_t* image, uint32_t size) {
    const auto found = fieldsOf.find(SyncKeyHash(h));
    const uint32_t body = RecordBodyOffset(image, size);
    return found == fieldsOf.end() || body > size ||
           found->second != std::string(reinterpret_cast<const char*>(image + body), size - body);
  };
  hints.changedInB = hints.changedInA;
  PairRecordCopies(a, &b, nullptr, known ? &lastSync : nullptr);
  RC_ASSERT(MultiSync(&a, &b, 1, nullptr, nullptr, known ? &hints : nullptr) >= 0);
  RC_ASSERT(Texts(a) == m.both);
  RC_ASSERT(Texts(b) == m.both);
  RC_ASSERT(KeysAreOwn(a));
  RC_ASSERT(KeysAreOwn(b));
  RC_ASSERT(PairRecordCopies(a, &b).keysGiven == 0);
  MultiSync(&a, &b, 1);
  RC_ASSERT(Texts(a) == m.both);
  RC_ASSERT(Texts(b) == m.both);
}

// With record headers switched off, records are one record where they are the same on both sides: the
// copies hold the union of their records (each as often as the copy that holds it most often), and
// syncs after that change nothing.
RC_GTEST_PROP(RecordPairingGenerated, WithoutHeadersTheSameRecordIsOneRecord, ()) {
  auto some = [] {
    return *rc::gen::container<std::vector<int>>(static_cast<size_t>(*rc::gen::inRange(0, 9)), rc::gen::inRange(0, 6));
  };
  const auto common = some(), onlyA = some(), onlyB = some();
  std::vector<Held> inA, inB;
  std::map<std::string, int> countA, countB;
  for (int c : common) {
    inA.push_back({"C" + std::to_string(c), 0});
    inB.push_back({"C" + std::to_string(c), 0});
  }
  for (int c : onlyA) inA.push_back({"A" + std::to_string(c), 0});
  for (int c : onlyB) inB.push_back({"B" + std::to_string(c), 0});
  for (const Held& r : inA) countA[r.text]++;
  for (const Held& r : inB) countB[r.text]++;
  Strings both;
  std::map<std::string, int> most = countA;
  for (const auto& [text, n] : countB) most[text] = std::max(most[text], n);
  for (const auto& [text, n] : most) both.insert(both.end(), static_cast<size_t>(n), text);
  PairingCase engine;
  CorvalinPDB a, b;
  MakeCopy(a, Shuffled(inA), {}, false);
  MakeCopy(b, Shuffled(inB), {}, false);
  for (int run = 0; run < 3; ++run) {
    PairRecordCopies(a, &b);
    RC_ASSERT(MultiSync(&a, &b, 1) >= 0);
    RC_ASSERT(Texts(a) == both);
    RC_ASSERT(Texts(b) == both);
  }
}

}  // namespace

namespace {

// With record headers switched off and what both copies held at the last sync known, the changes since
// are taken as a two-way sync takes them: an edit on one side replaces the record on both, a deletion
// deletes it on both, the same edit on both sides is one record, a new record arrives once.
RC_GTEST_PROP(RecordPairingGenerated, WithoutHeadersTheChangesSinceTheLastSyncAreTaken, ()) {
  const int count = *rc::gen::inRange(0, 10);
  const auto changes = *rc::gen::container<std::vector<int>>(static_cast<size_t>(count), rc::gen::inRange(0, 6));
  const int newA = *rc::gen::inRange(0, 3), newB = *rc::gen::inRange(0, 3);
  std::vector<Held> base, inA, inB;
  Strings both;
  for (int k = 0; k < count; ++k) {
    const std::string text = "C" + std::to_string(k);
    base.push_back({text, 0});
    switch (changes[static_cast<size_t>(k)]) {
      case 1:
        inA.push_back({text + "a", 0});
        inB.push_back({text, 0});
        both.push_back(text + "a");
        break;
      case 2:
        inA.push_back({text, 0});
        inB.push_back({text + "b", 0});
        both.push_back(text + "b");
        break;
      case 3:
        inB.push_back({text, 0});
        break;
      case 4:
        inA.push_back({text, 0});
        break;
      case 5:
        inA.push_back({text + "ab", 0});
        inB.push_back({text + "ab", 0});
        both.push_back(text + "ab");
        break;
      default:
        inA.push_back({text, 0});
        inB.push_back({text, 0});
        both.push_back(text);
    }
  }
  for (int k = 0; k < newA; ++k) {
    inA.push_back({"NA" + std::to_string(k), 0});
    both.push_back("NA" + std::to_string(k));
  }
  for (int k = 0; k < newB; ++k) {
    inB.push_back({"NB" + std::to_string(k), 0});
    both.push_back("NB" + std::to_string(k));
  }
  std::sort(both.begin(), both.end());
  PairingCase engine;
  // The last sync's copy, as both held it.
  std::set<std::string> synced;
  {
    CorvalinPDB last;
    MakeCopy(last, base, {}, false);
    synced = Images(last);
  }
  CorvalinPDB a, b;
  MakeCopy(a, Shuffled(inA), {}, false);
  MakeCopy(b, Shuffled(inB), {}, false);
  for (int run = 0; run < 2; ++run) {
    MergeChangeHints hints;
    hints.syncedBefore = [&synced](const uint8_t* image, uint32_t size) {
      return synced.count(std::string(reinterpret_cast<const char*>(image), size)) > 0;
    };
    PairRecordCopies(a, &b);
    RC_ASSERT(MultiSync(&a, &b, 1, nullptr, nullptr, &hints) >= 0);
    RC_ASSERT(Texts(a) == both);
    RC_ASSERT(Texts(b) == both);
    synced = Images(a);
  }
}

}  // namespace
