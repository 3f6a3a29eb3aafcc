// The popup value lists: item lookup by key and text, adding, changing, deleting and compacting items,
// the deleted-item log and its size limit, and the popup record's bytes, including damaged records
// that must be refused without reading outside them.
#include "popups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "engine_test_support.h"
#include "identity.h"
#include "record_io.h"
#include "layout_fixtures.h"
#include "internal/file_io.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a database object of its own, made after EngineTest's setup, so no popup state
// carries between tests; the helpers reach its tables through Popups().
class PopupsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db = std::make_unique<CorvalinPDB>();
  }
  // Returns the text of item n of the field; an index or field without an item yields "No Value".
  std::string TextAt(int field, int n) {
    char buf[256];
    db->Popups().PopupItemTextAt(buf, sizeof buf, field, n);
    return buf;
  }
  // Returns the text of the item holding this key; an unknown or empty key yields "No Value".
  std::string TextOf(int field, const RecordKey& key) {
    char buf[256];
    db->Popups().PopupItemText(buf, sizeof buf, field, key);
    return buf;
  }
  // Returns the key of item n; for an index or field without an item the key comes back empty.
  RecordKey KeyAt(int field, int n) {
    RecordKey k;
    db->Popups().GetPopupItemKey(&k, field, n);
    return k;
  }
  // Collects all texts in index order, up to PopupItemCount.
  std::vector<std::string> Texts(int field) {
    std::vector<std::string> out;
    for (int i = 0; i < db->Popups().PopupItemCount(field); ++i) out.push_back(TextAt(field, i));
    return out;
  }
  // Writes the field's popup record into memory, from db unless another object is given. It
  // returns the last record written, or no bytes when none was written.
  Bytes Written(int field, CorvalinPDB* from = nullptr) {
    RecordIOMemory io;
    EXPECT_TRUE((from ? from : db.get())->Popups().WritePopupRecord(field, io));
    return io.records.empty() ? Bytes{} : io.records.back().bytes;
  }
  std::unique_ptr<CorvalinPDB> db;
};

// RecordKeysDiffer returns 0 for equal keys.
bool SameKey(const RecordKey& a, const RecordKey& b) { return RecordKeysDiffer(a, b) == 0; }

}  // namespace

TEST_F(PopupsTest, ItemsAreFoundByKeyAndIndex) {
  // Tables exist for fields 0..99 only: -1 and 100 have none, and adding to 100 returns -1.
  EXPECT_EQ(db->Popups().GetPopupTable(-1), nullptr);
  EXPECT_EQ(db->Popups().GetPopupTable(100), nullptr);
  ASSERT_NE(db->Popups().GetPopupTable(99), nullptr);
  EXPECT_EQ(db->Popups().AddPopupItem("x", 100), -1);

  // AddPopupItem returns the new item's index.
  EXPECT_EQ(db->Popups().AddPopupItem("Red", 3), 0);
  EXPECT_EQ(db->Popups().AddPopupItem("Green", 3), 1);
  EXPECT_EQ(db->Popups().AddPopupItem("Blue", 3), 2);
  EXPECT_EQ(db->Popups().PopupItemCount(3), 3);
  EXPECT_EQ(db->Popups().PopupItemCount(4), 0);
  EXPECT_EQ(db->Popups().PopupItemCount(100), 0);
  EXPECT_EQ(db->IsModified(), 1);  // the items are saved with the database

  // Each item has a header of its own: serials follow record 0's counter.
  const RecordKey green = KeyAt(3, 1);
  // Serials of items added in a row go up by one.
  EXPECT_EQ(KeyAt(3, 2).serial, green.serial + 1);
  EXPECT_FALSE(SameKey(KeyAt(3, 0), green));
  EXPECT_EQ(db->Popups().FindPopupItem(3, green), 1);
  EXPECT_EQ(TextOf(3, green), "Green");
  EXPECT_EQ(db->Popups().FindPopupItem(4, green), -1);
  EXPECT_EQ(TextOf(4, green), "No Value");

  // A lookup needs the whole key: the empty key, and a key that differs only in its serial, match
  // no item.
  RecordKey empty;
  SetEmptyRecordKey(&empty);
  EXPECT_EQ(db->Popups().FindPopupItem(3, empty), -1);
  EXPECT_EQ(TextOf(3, empty), "No Value");
  RecordKey other = green;
  other.serial += 100;
  EXPECT_EQ(TextOf(3, other), "No Value");

  EXPECT_EQ(TextAt(3, 2), "Blue");
  EXPECT_EQ(TextAt(3, 3), "No Value");
  EXPECT_EQ(TextAt(3, -1), "No Value");
  // Out-of-range reads return the empty key as well.
  EXPECT_TRUE(IsEmptyRecordKey(KeyAt(3, 3)));
  EXPECT_TRUE(IsEmptyRecordKey(KeyAt(100, 0)));

  char small[4];
  // A 4-byte buffer holds three characters and the terminator.
  db->Popups().PopupItemTextAt(small, sizeof small, 3, 1);
  EXPECT_STREQ(small, "Gre");
}

TEST_F(PopupsTest, ASixtyFirstItemIsRefused) {
  // A field holds at most 60 items, indices 0..59.
  for (int i = 0; i < 60; ++i) ASSERT_EQ(db->Popups().AddPopupItem(("v" + std::to_string(i)).c_str(), 0), i);
  EXPECT_EQ(db->Popups().AddPopupItem("one more", 0), -1);
  EXPECT_EQ(db->Popups().PopupItemCount(0), 60);

  RecordKey key;
  SetEmptyRecordKey(&key);
  key.serial = 4242;
  // With the field full the text cannot be added: 0 is returned and the key is left as it was, so
  // 0 here does not name item 0.
  EXPECT_EQ(db->Popups().PopupKeyForText(0, "brand new", &key), 0);
  EXPECT_EQ(key.serial, 4242);  // not written
  EXPECT_EQ(db->Popups().PopupItemCount(0), 60);
  // An existing text is still found when the field is full.
  EXPECT_EQ(db->Popups().PopupKeyForText(0, "v59", &key), 59);
  EXPECT_TRUE(SameKey(key, KeyAt(0, 59)));
}

TEST_F(PopupsTest, ChangingATextRenewsItsStampOnlyWhenItDiffers) {
  db->Popups().AddPopupItem("Red", 1);
  const uint32_t stamp = db->Popups().GetPopupTable(1)->items[0]->modified;
  // Moving the clock by 600 lets a renewed stamp be told from the old one, and clearing the
  // modified flag shows what each call does to it.
  clock.Advance(600);

  db->SetModified(0);
  // The last argument asks for the stamp to be renewed; with the same text nothing changes, not
  // even the modified flag.
  db->Popups().SetPopupItem("Red", 1, 0, 1);
  EXPECT_EQ(db->Popups().GetPopupTable(1)->items[0]->modified, stamp);
  EXPECT_EQ(db->IsModified(), 0);  // the same text: nothing changed
  // With 0 the text changes but the stamp stays.
  db->Popups().SetPopupItem("Crimson", 1, 0, 0);
  EXPECT_EQ(db->Popups().GetPopupTable(1)->items[0]->modified, stamp);
  EXPECT_EQ(TextAt(1, 0), "Crimson");
  db->Popups().SetPopupItem("Scarlet", 1, 0, 1);
  // A different text with 1 renews modified, which is now 10 above the old stamp after the clock
  // moved by 600, and keeps created.
  EXPECT_EQ(db->Popups().GetPopupTable(1)->items[0]->modified, stamp + 10);
  EXPECT_EQ(db->Popups().GetPopupTable(1)->items[0]->created, stamp);

  // An index past the count appends at the count.
  db->Popups().SetPopupItem("Late", 1, 40, 1);
  EXPECT_EQ(db->Popups().PopupItemCount(1), 2);
  EXPECT_EQ(TextAt(1, 1), "Late");
  // An index of 60 or more, or below 0, adds nothing, even though 60 is past the count.
  db->Popups().SetPopupItem("Never", 1, 60, 1);
  db->Popups().SetPopupItem("Never", 1, -1, 1);
  EXPECT_EQ(db->Popups().PopupItemCount(1), 2);
  EXPECT_EQ(db->IsModified(), 1);
}

TEST_F(PopupsTest, KeyForTextFindsOrAddsItems) {
  db->Popups().AddPopupItem("Open", 2);
  db->SetModified(0);
  RecordKey key;

  // An empty text, or one that contains "no value" in any case, means no value. The key comes back
  // empty, 0 is returned, and nothing is added or marked modified.
  for (const char* noValue : {"", "No Value", "no value", "(NO VALUE)", "was nO vAlUe before"}) {
    // Resets the key before each call, so the empty key is shown to come from PopupKeyForText.
    key = RecordKey{};
    EXPECT_EQ(db->Popups().PopupKeyForText(2, noValue, &key), 0) << noValue;
    EXPECT_TRUE(IsEmptyRecordKey(key)) << noValue;
  }
  EXPECT_EQ(db->Popups().PopupItemCount(2), 1);
  EXPECT_EQ(db->IsModified(), 0);

  // Returns the index of the item found or added and fills in its key.
  EXPECT_EQ(db->Popups().PopupKeyForText(2, "Open", &key), 0);
  EXPECT_TRUE(SameKey(key, KeyAt(2, 0)));
  EXPECT_EQ(db->Popups().PopupKeyForText(2, "open", &key), 1);  // texts match case-sensitively
  EXPECT_TRUE(SameKey(key, KeyAt(2, 1)));
  EXPECT_EQ(db->Popups().PopupItemCount(2), 2);
  EXPECT_EQ(db->IsModified(), 1);
}

TEST_F(PopupsTest, DeletingLogsTheItemAndClosesTheGap) {
  for (const char* t : {"a", "b", "c", "d", "e"}) db->Popups().AddPopupItem(t, 5);
  const RecordKey c = KeyAt(5, 2);
  // The item's modified stamp becomes the stamp of its log entry.
  const uint32_t cModified = db->Popups().GetPopupTable(5)->items[2]->modified;

  // A last argument of 0 closes the gap, moving later items down.
  db->Popups().DeletePopupItem(2, 5, 0);
  EXPECT_EQ(Texts(5), (std::vector<std::string>{"a", "b", "d", "e"}));
  EXPECT_EQ(db->IsModified(), 1);
  const PopupTable* t = db->Popups().GetPopupTable(5);
  // Each deleted item adds one entry in the 16-byte DeletedEntry layout.
  ASSERT_EQ(t->deletedCount, 1);
  ASSERT_EQ(t->deletedItems.size(), 16u);
  DeletedEntry e;
  // The entry carries the item's ID, created and serial, and its modified stamp.
  DecodeDeletedEntry(&e, t->deletedItems.data());
  EXPECT_EQ(std::memcmp(e.id, c.id, 8), 0);
  EXPECT_EQ(e.created, c.created);
  EXPECT_EQ(e.stamp, cModified);
  EXPECT_EQ(e.serial, c.serial);

  const RecordKey a = KeyAt(5, 0);
  db->Popups().DeletePopupItem(0, 5, 0);
  ASSERT_EQ(t->deletedCount, 2);
  DecodeDeletedEntry(&e, t->deletedItems.data());
  EXPECT_EQ(e.serial, a.serial);  // newest first

  DeletedEntry found;
  // Returns 1 and fills the entry when the key is logged in that field; field 4 has no log.
  EXPECT_EQ(db->Popups().FindDeletedPopupItem(5, c, &found), 1);
  EXPECT_EQ(found.serial, c.serial);
  EXPECT_EQ(db->Popups().FindDeletedPopupItem(4, c, &found), 0);
  // Removing succeeds once; the second call finds nothing.
  EXPECT_EQ(db->Popups().RemoveDeletedPopupItem(5, c), 1);
  EXPECT_EQ(db->Popups().RemoveDeletedPopupItem(5, c), 0);
  EXPECT_EQ(db->Popups().FindDeletedPopupItem(5, c, nullptr), 0);
  EXPECT_EQ(db->Popups().FindDeletedPopupItem(5, a, nullptr), 1);
  EXPECT_EQ(t->deletedCount, 1);

  // Nothing happens for an index without an item.
  db->SetModified(0);
  // An index past the count, a negative index and field 100 are ignored, and modified stays 0.
  db->Popups().DeletePopupItem(3, 5, 0);
  db->Popups().DeletePopupItem(-1, 5, 0);
  db->Popups().DeletePopupItem(0, 100, 0);
  EXPECT_EQ(db->IsModified(), 0);
  // Logging needs an item at the index; 10 has none, so it returns -1 and the log is unchanged.
  EXPECT_EQ(db->Popups().LogDeletedPopupItem(10, 5), -1);
  EXPECT_EQ(t->deletedCount, 1);
}

TEST_F(PopupsTest, DeletingWithTheSlotKeptThenCompactingGivesTheSameOrder) {
  auto other = std::make_unique<CorvalinPDB>();
  for (const char* t : {"a", "b", "c", "d", "e", "f"}) {
    db->Popups().AddPopupItem(t, 7);
    other->Popups().AddPopupItem(t, 7);
  }
  db->Popups().DeletePopupItem(1, 7, 0);
  db->Popups().DeletePopupItem(3, 7, 0);  // "e" after the first deletion
  // With 1 the slot stays and holds nullptr, so later items keep their indices: deleting 1 and 4
  // removes "b" and "e", the same two items db lost.
  other->Popups().DeletePopupItem(1, 7, 1);
  other->Popups().DeletePopupItem(4, 7, 1);
  // PopupItemCount still counts the kept slots.
  EXPECT_EQ(other->Popups().PopupItemCount(7), 6);
  EXPECT_EQ(other->Popups().GetPopupTable(7)->items[1], nullptr);

  // A hole is not written: the record holds the four items left.
  RecordIOMemory io;
  ASSERT_TRUE(other->Popups().WritePopupRecord(7, io));
  // Byte 23 is the low byte of the item count; the holes are skipped.
  EXPECT_EQ(io.records[0].bytes[23], 4);
  // PopupRecordSize matches what is written.
  EXPECT_EQ(io.records[0].bytes.size(), other->Popups().PopupRecordSize(7));

  // Compacting moves the remaining items down over the holes and clears the freed slots at the
  // end.
  other->Popups().CompactPopupItems(7);
  EXPECT_EQ(other->Popups().PopupItemCount(7), 4);
  std::vector<std::string> compacted;
  for (int i = 0; i < 4; ++i) {
    char buf[8];
    other->Popups().PopupItemTextAt(buf, sizeof buf, 7, i);
    compacted.push_back(buf);
  }
  EXPECT_EQ(compacted, Texts(7));
  EXPECT_EQ(compacted, (std::vector<std::string>{"a", "c", "d", "f"}));
  EXPECT_EQ(other->Popups().GetPopupTable(7)->items[4], nullptr);
  // Both deletions were logged even though their slots were kept.
  EXPECT_EQ(other->Popups().GetPopupTable(7)->deletedCount, 2);
}

TEST_F(PopupsTest, FreeingAndMarking) {
  db->Popups().AddPopupItem("a", 9);
  db->Popups().AddPopupItem("b", 10);
  // MarkPopupDirty sets attribute 0x40 on the table; field 100 is ignored.
  db->Popups().MarkPopupDirty(9);
  db->Popups().MarkPopupDirty(100);
  EXPECT_EQ(db->Popups().GetPopupTable(9)->attributes, 0x40);
  // Freeing empties one field's items and leaves the other fields alone; FreeAllPopups then
  // empties every field.
  db->Popups().FreePopup(9);
  EXPECT_EQ(db->Popups().PopupItemCount(9), 0);
  EXPECT_EQ(db->Popups().GetPopupTable(9)->items[0], nullptr);
  EXPECT_EQ(db->Popups().PopupItemCount(10), 1);
  db->Popups().FreeAllPopups();
  EXPECT_EQ(db->Popups().PopupItemCount(10), 0);
}

TEST_F(PopupsTest, ThePopupRecordBytes) {
  // No items and no deleted items: 31 bytes.
  const Bytes empty = Written(0);
  ASSERT_EQ(empty.size(), 31u);
  EXPECT_EQ(db->Popups().PopupRecordSize(0), 31u);
  // Byte 0 is 22, the length of the sync header in bytes 1..22. Two counts of two bytes each
  // follow, then four closing zero bytes, so bytes 23..30 are all zero here.
  EXPECT_EQ(empty[0], 22);
  uint8_t header[22];
  EncodeRecordSyncHeader(db->Popups().GetPopupTable(0)->header, header);
  EXPECT_EQ(Bytes(empty.begin() + 1, empty.begin() + 23), Bytes(header, header + 22));
  EXPECT_EQ(Bytes(empty.begin() + 23, empty.end()), Bytes(8, 0));

  db->Popups().AddPopupItem("Red", 4);
  // An empty text still takes a byte of its own, its terminator.
  db->Popups().AddPopupItem("", 4);
  db->Popups().AddPopupItem("x", 4);
  db->Popups().AddPopupItem("Blue", 4);
  db->Popups().DeletePopupItem(2, 4, 0);  // "x"
  db->Popups().GetPopupTable(4)->items[0]->level = 2;
  const Bytes b = Written(4);
  // 27 + 3 items x 20 + 1 deleted x 16 = 103; texts "Red\0", "\0", "Blue\0"; four zero bytes.
  ASSERT_EQ(b.size(), 103u + 4 + 1 + 5 + 4);
  EXPECT_EQ(db->Popups().PopupRecordSize(4), b.size());
  // Three items and one deleted entry, each count low byte first.
  EXPECT_EQ(Bytes(b.begin() + 23, b.begin() + 27), (Bytes{3, 0, 1, 0}));
  const PopupTable* t = db->Popups().GetPopupTable(4);
  // Text offsets count from the start of the record: "Red" at 103, the empty text at 107 and
  // "Blue" at 108.
  const uint16_t offsets[3] = {103, 107, 108};
  for (int i = 0; i < 3; ++i) {
    uint8_t item[20];
    EncodePopupItemHeader(*t->items[i], item);
    EXPECT_EQ(Bytes(b.begin() + 27 + 20 * i, b.begin() + 47 + 20 * i), Bytes(item, item + 20)) << i;
    EXPECT_EQ(t->items[i]->textOffset, offsets[i]);
    EXPECT_EQ(b[27 + 20 * i + 18], 0);  // text offset high byte first
    EXPECT_EQ(b[27 + 20 * i + 19], offsets[i]);
  }
  EXPECT_EQ(b[27 + 17], 2);  // level
  // The log is written as it is held, right after the item headers.
  EXPECT_EQ(Bytes(b.begin() + 87, b.begin() + 103), t->deletedItems);
  const Bytes tail{'R', 'e', 'd', 0, 0, 'B', 'l', 'u', 'e', 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(b.begin() + 103, b.end()), tail);

  // Field 100 is refused.
  EXPECT_FALSE(db->Popups().WritePopupRecord(100, *std::make_unique<RecordIOMemory>()));
}

TEST_F(PopupsTest, APopupRecordReadsBackByteForByte) {
  for (const char* t : {"Low", "Medium", "", "High"}) db->Popups().AddPopupItem(t, 6);
  db->Popups().DeletePopupItem(1, 6, 0);
  // A sync header flag set before writing must come back through the read.
  db->Popups().GetPopupTable(6)->header.flags = 0x20;
  const Bytes b = Written(6);

  auto other = std::make_unique<CorvalinPDB>();
  // ReadPopupRecord returns 1 when it takes the record.
  ASSERT_EQ(other->Popups().ReadPopupRecord(6, b.data(), static_cast<uint32_t>(b.size())), 1);
  EXPECT_EQ(other->Popups().PopupItemCount(6), 3);
  EXPECT_EQ(other->Popups().GetPopupTable(6)->deletedCount, 1);
  EXPECT_EQ(other->Popups().GetPopupTable(6)->header.flags, 0x20);
  // The keys read match those written, item by item.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(SameKey(KeyAt(6, i), [&] {
      RecordKey k;
      other->Popups().GetPopupItemKey(&k, 6, i);
      return k;
    }()));
  // Writing the table that was read gives the same bytes.
  EXPECT_EQ(Written(6, other.get()), b);

  // An item whose text offset is 0 has an empty text.
  Bytes zeroOffset = b;
  // Sets the text offset in item 0's header to 0; the other items keep their texts.
  zeroOffset[27 + 18] = 0;
  zeroOffset[27 + 19] = 0;
  ASSERT_EQ(other->Popups().ReadPopupRecord(6, zeroOffset.data(), static_cast<uint32_t>(zeroOffset.size())), 1);
  char buf[16];
  other->Popups().PopupItemTextAt(buf, sizeof buf, 6, 0);
  EXPECT_STREQ(buf, "");
  other->Popups().PopupItemTextAt(buf, sizeof buf, 6, 2);
  EXPECT_STREQ(buf, "High");

  // Reading replaces the whole table, its deleted-item log included.
  const Bytes plain = Written(0);
  ASSERT_EQ(other->Popups().ReadPopupRecord(6, plain.data(), static_cast<uint32_t>(plain.size())), 1);
  EXPECT_EQ(other->Popups().PopupItemCount(6), 0);
  EXPECT_EQ(other->Popups().GetPopupTable(6)->deletedCount, 0);
  EXPECT_TRUE(other->Popups().GetPopupTable(6)->deletedItems.empty());

  // A log without items reads back, and a record with neither, read over it into a table without items,
  // still empties the log; one read into a table with neither takes its sync header.
  db->Popups().AddPopupItem("Gone", 2);
  db->Popups().DeletePopupItem(0, 2, 0);
  const Bytes logOnly = Written(2);
  // logOnly holds one log entry and no items.
  ASSERT_EQ(other->Popups().ReadPopupRecord(6, logOnly.data(), static_cast<uint32_t>(logOnly.size())), 1);
  EXPECT_EQ(other->Popups().PopupItemCount(6), 0);
  EXPECT_EQ(other->Popups().GetPopupTable(6)->deletedCount, 1);
  EXPECT_EQ(Written(6, other.get()), logOnly);
  ASSERT_EQ(other->Popups().ReadPopupRecord(6, plain.data(), static_cast<uint32_t>(plain.size())), 1);
  EXPECT_EQ(other->Popups().GetPopupTable(6)->deletedCount, 0);
  EXPECT_TRUE(other->Popups().GetPopupTable(6)->deletedItems.empty());
  EXPECT_EQ(Written(6, other.get()), plain);
  // Changing field 4's header flags and serial makes its empty record differ from plain; after
  // reading it, table 6 writes that same header.
  db->Popups().GetPopupTable(4)->header.flags = 0x20;
  db->Popups().GetPopupTable(4)->header.serial = 0x1234;
  const Bytes otherHeader = Written(4);
  ASSERT_NE(otherHeader, plain);
  ASSERT_EQ(other->Popups().ReadPopupRecord(6, otherHeader.data(), static_cast<uint32_t>(otherHeader.size())), 1);
  EXPECT_EQ(Written(6, other.get()), otherHeader);
}

TEST_F(PopupsTest, AClaimOfMoreThanSixtyItemsReadsTheFirstSixty) {
  // 61 headers whose texts are all one "z", then one deleted entry after the 61st header.
  const int claimed = 61;
  // Header and counts take 27 bytes, 61 item headers 1,220 and one deleted entry 16, so the text
  // sits at 1,263.
  const int textAt = 27 + 20 * claimed + 16;
  Bytes b(textAt, 0);
  b[0] = 22;
  // Sets item count 61 and deleted count 1, low bytes first.
  b[23] = claimed;
  b[25] = 1;
  for (int i = 0; i < claimed; ++i) {
    PopupItem item;
    item.serial = static_cast<uint16_t>(i + 1);
    // Every item points at the one "z".
    item.textOffset = static_cast<uint16_t>(textAt);
    EncodePopupItemHeader(item, b.data() + 27 + 20 * i);
  }
  b[27 + 20 * claimed + 15] = 0x77;  // the deleted entry's serial
  // Appends "z", its terminator and the four closing zero bytes.
  b.insert(b.end(), {'z', 0, 0, 0, 0, 0});
  ASSERT_EQ(db->Popups().ReadPopupRecord(8, b.data(), static_cast<uint32_t>(b.size())), 1);
  // Only the first 60 headers become items, with serials 1..60, yet the log is found after all 61
  // headers.
  EXPECT_EQ(db->Popups().PopupItemCount(8), 60);
  EXPECT_EQ(TextAt(8, 59), "z");
  EXPECT_EQ(KeyAt(8, 59).serial, 60);
  ASSERT_EQ(db->Popups().GetPopupTable(8)->deletedCount, 1);
  EXPECT_EQ(db->Popups().GetPopupTable(8)->deletedItems[15], 0x77);
}

TEST_F(PopupsTest, DamagedPopupRecordsAreRefusedWhole) {
  db->Popups().AddPopupItem("One", 3);
  db->Popups().AddPopupItem("Two", 3);
  db->Popups().DeletePopupItem(0, 3, 0);
  db->Popups().AddPopupItem("Three", 3);
  const Bytes good = Written(3);  // 2 items, 1 deleted entry: texts at 83
  // The good record is 27 + 2 x 20 + 16 = 83 bytes before the texts "Two\0" and "Three\0", then
  // four zero bytes: 97 in all.
  ASSERT_EQ(good.size(), 83u + 4 + 6 + 4);

  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Copies good, sets the given bytes and, when size is not 0, cuts the copy to that size.
  auto with = [&](std::vector<std::pair<size_t, uint8_t>> writes, size_t size = 0) {
    Bytes b = good;
    for (auto [at, v] : writes) b[at] = v;
    if (size) b.resize(size);
    return b;
  };
  // At 26 bytes the record ends inside the counts. Counts of 0x7FFF items or 61 items need headers
  // far past 97 bytes, and 16 deleted entries run past the end. At 82 bytes the one entry ending
  // at 83 is cut. An offset of 0x1053 points past the end and one of 97 points at it. At 85 bytes
  // "Two" at 83 loses its terminator.
  const std::vector<Case> cases = {
      {"too short for the counts", Bytes(good.begin(), good.begin() + 26)},
      {"nothing at all", Bytes{}},
      {"item headers past the end", with({{23, 0xFF}, {24, 0x7F}})},
      {"61 item headers past the end", with({{23, 61}})},
      {"deleted entries past the end", with({{25, 0x10}})},
      {"deleted entries one byte past the end", with({}, 82)},
      {"text offset past the end", with({{27 + 18, 0x10}})},
      {"text offset at the end", with({{27 + 19, static_cast<uint8_t>(good.size())}})},
      {"text without its end", with({}, 85)},
  };
  for (const Case& c : cases) {
    auto other = std::make_unique<CorvalinPDB>();
    // A stale item shows that a refused record still clears the table.
    other->Popups().AddPopupItem("stale", 3);
    // Every damaged record is refused with 0 and leaves the table with no items and no log.
    EXPECT_EQ(other->Popups().ReadPopupRecord(3, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 0) << c.what;
    EXPECT_EQ(other->Popups().PopupItemCount(3), 0) << c.what;
    EXPECT_EQ(other->Popups().GetPopupTable(3)->deletedCount, 0) << c.what;
    EXPECT_TRUE(other->Popups().GetPopupTable(3)->deletedItems.empty()) << c.what;
  }
  // Field 100 refuses any record, while the undamaged one reads.
  EXPECT_EQ(db->Popups().ReadPopupRecord(100, good.data(), static_cast<uint32_t>(good.size())), 0);
  EXPECT_EQ(db->Popups().ReadPopupRecord(3, good.data(), static_cast<uint32_t>(good.size())), 1);
}

TEST_F(PopupsTest, TheDeletedItemLogKeepsTheRecordWithin65535Bytes) {
  // A log that fills the record exactly: 31 + 16 x 4,094 = 65,535 bytes.
  PopupTable* t = db->Popups().GetPopupTable(2);
  const int full = 4094;
  t->deletedItems.assign(static_cast<size_t>(full) * 16, 0);
  // Each entry's last byte, the low byte of its serial, is set to the entry's index, so the order
  // after trimming can be traced.
  for (int i = 0; i < full; ++i) t->deletedItems[static_cast<size_t>(i) * 16 + 15] = static_cast<uint8_t>(i);
  t->deletedCount = full;
  EXPECT_EQ(db->Popups().PopupRecordSize(2), 65535u);

  db->Popups().AddPopupItem("A", 2);
  const RecordKey a = KeyAt(2, 0);
  // Counting A's item, text and the four closing bytes gives 27 + 20 + 2 + 4 + 16 per entry. That
  // stays within 65,535 for 4,092 entries, so the new entry and old entries 0..4,090 remain, and
  // old entries 4,091..4,093 fall off.
  db->Popups().DeletePopupItem(0, 2, 0);
  // The new entry goes first; the oldest fall off while the record (with the item still counted) would
  // pass 65,535 bytes.
  EXPECT_EQ(db->Popups().FindDeletedPopupItem(2, a, nullptr), 1);
  DeletedEntry first;
  DecodeDeletedEntry(&first, t->deletedItems.data());
  EXPECT_EQ(first.serial, a.serial);
  EXPECT_LT(t->deletedCount, full + 1);
  EXPECT_EQ(t->deletedItems.size(), static_cast<size_t>(t->deletedCount) * 16);
  EXPECT_EQ(t->deletedItems[16 + 15], 0);  // the former first entry is second now
  EXPECT_EQ(t->deletedItems.back(), static_cast<uint8_t>(t->deletedCount - 2));
  // After trimming the record fits and is written at exactly that size.
  EXPECT_LE(db->Popups().PopupRecordSize(2), 65535u);
  const Bytes written = Written(2);
  EXPECT_EQ(written.size(), db->Popups().PopupRecordSize(2));
}

TEST_F(PopupsTest, TextsTooLongForARecordAreRefusedOnWriteAndLogNothing) {
  // Sixty 1,100-byte texts with their terminators need 66,060 bytes on their own.
  const std::string text(1100, 'w');
  for (int i = 0; i < 60; ++i) db->Popups().AddPopupItem(text.c_str(), 1);
  EXPECT_GT(db->Popups().PopupRecordSize(1), 65535u);
  RecordIOMemory io;
  // The write fails and leaves nothing in io.
  EXPECT_FALSE(db->Popups().WritePopupRecord(1, io));
  EXPECT_TRUE(io.records.empty());

  // Logging is refused with -1 here, and the log stays empty.
  EXPECT_EQ(db->Popups().LogDeletedPopupItem(0, 1), -1);
  EXPECT_EQ(db->Popups().GetPopupTable(1)->deletedCount, 0);
  db->Popups().DeletePopupItem(0, 1, 0);  // still deleted, without a log entry
  EXPECT_EQ(db->Popups().PopupItemCount(1), 59);
  EXPECT_EQ(db->Popups().GetPopupTable(1)->deletedCount, 0);
}

TEST_F(PopupsTest, RecordZeroOfTheDatabaseObject) {
  RecordIOMemory io;
  // Gives record zero attributes 0x40 and a unique ID whose first byte is 9, keeping the other two
  // bytes.
  FileIO::SetRecordZeroEntry(*db, 0x40, {9, FileIO::RecordZeroUniqueId(*db)[1], FileIO::RecordZeroUniqueId(*db)[2]});
  ASSERT_TRUE(FileIO::WriteDbInfo(*db, io));
  ASSERT_EQ(io.records.size(), 1u);
  // 35,852 bytes is the size of the database-info record written for this object.
  EXPECT_EQ(io.records[0].bytes.size(), 35852u);
  EXPECT_EQ(io.records[0].attributes, 0x40);
  EXPECT_EQ(io.records[0].uniqueId[0], 9);

  auto other = std::make_unique<CorvalinPDB>();
  // Renames field 0 in other, so the read can be seen to replace it.
  EditLayout(other, [&](auto& layout) { std::strcpy(layout.fields[0].name, "Changed"); });
  // ReadDbInfo takes the next record from io and returns 1.
  ASSERT_EQ(FileIO::ReadDbInfo(*other, io), 1);
  EXPECT_STREQ(other->GetInfo().fields[0].name, "Field 1");
  EXPECT_EQ(std::memcmp(other->GetInfo().databaseId, db->GetInfo().databaseId, 8), 0);
  EXPECT_EQ(FileIO::RecordZeroAttributes(*other), 0x40);
  EXPECT_EQ(FileIO::RecordZeroUniqueId(*other)[0], 9);
  EXPECT_EQ(FileIO::ReadDbInfo(*other, io), 0);  // no further record

  // After field 0 is set to Text, SetDefaultLayout puts it back to not used and sets the category
  // to "Unfiled".
  other->Layout().SetFieldType(0, kFieldText);
  other->SetDefaultLayout();
  EXPECT_EQ(other->GetInfo().fields[0].type, kFieldNotUsed);
  EXPECT_STREQ(other->GetInfo().category, "Unfiled");
}

// The nesting of a popup value menu by the items' levels, as every popup menu and List builds it.
TEST(ValueMenuParentsTest, NestsByLevels) {
  const struct {
    // parents[i] is the index of the item whose submenu holds item i, or -1 for the top menu.
    std::vector<int> levels, parents;
  } menus[] = {{{0, 1, 1, 0}, {-1, 0, 0, -1}},
               {{1, 1, 0}, {-1, -1, -1}},  // a first item at level 1 goes to the top
               {{0, 1, 2, 2, 0, 1}, {-1, 0, 1, 1, -1, 4}},
               {{0, 1, 2, 1}, {-1, 0, 1, 0}},
               {{0, 3, 4, 1}, {-1, 0, 1, -1}},  // a jump down is one submenu; the climb back counts levels
               {{}, {}}};
  // Each list of levels must give exactly its list of parents, an empty menu giving none.
  for (const auto& c : menus) EXPECT_EQ(ValueMenuParents(c.levels), c.parents);
}
