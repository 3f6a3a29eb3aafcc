// The editing copy of a popup list: sorting by level with values moving with their blocks, moves that keep
// the tree whole, the deleted-value log, writing the copy back, and records losing a deleted value.
#include "popup_list_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "display_text.h"
#include "engine_test_support.h"
#include "identity.h"
#include "popups.h"
#include "record_image.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

// Builds a copy from (text, level) pairs in the order given, with serials 1, 2, 3 and so on.
// Serials and creation times are left at their defaults.
PopupListCopy CopyOf(std::initializer_list<std::pair<const char*, int>> values) {
  PopupListCopy copy;
  uint16_t serial = 1;
  for (const auto& [text, level] : values) {
    PopupListCopy::Item item;
    item.text = text;
    item.header.level = static_cast<uint8_t>(level);
    item.header.serial = serial++;
    copy.items.push_back(item);
  }
  return copy;
}

// Renders the copy as "text:level" entries separated by spaces. Both ordering and levels are
// compared through this string.
std::string Order(const PopupListCopy& copy) {
  std::string out;
  for (const auto& item : copy.items) out += (out.empty() ? "" : " ") + item.text + ":" + std::to_string(item.header.level);
  return out;
}

// Numeric sorting orders "10" after "9", while text sorting compares character codes, so "10" <
// "9" < "B" < "b". Children move with their level-0 parent and are sorted among their siblings.
// Level-1 values separated by a level-0 value stay where they are.
TEST(PopupListCopyTest, SortingKeepsEachValueWithItsBlock) {
  struct Case {
    const char* name;
    PopupListCopy copy;
    bool numeric;
    const char* order;
  } cases[] = {
      {"numbers", CopyOf({{"10", 0}, {"9", 0}, {"1,5", 0}}), true, "1,5:0 9:0 10:0"},
      {"texts by character codes", CopyOf({{"10", 0}, {"9", 0}, {"b", 0}, {"B", 0}}), false, "10:0 9:0 B:0 b:0"},
      {"Windows-1252 codes", CopyOf({{"\xE9", 0}, {"\x80", 0}}), false, "\x80:0 \xE9:0"},
      {"blocks", CopyOf({{"b", 0}, {"b2", 1}, {"b1", 1}, {"a", 0}, {"a1", 1}}), false, "a:0 a1:1 b:0 b1:1 b2:1"},
      {"siblings apart stay apart", CopyOf({{"z", 1}, {"m", 0}, {"a", 1}}), false, "z:1 m:0 a:1"},
  };
  // Each case is taken by non-const reference because SortPopupListCopy reorders the copy in
  // place.
  for (Case& c : cases) {
    SortPopupListCopy(c.copy, c.numeric);
    EXPECT_EQ(Order(c.copy), c.order) << c.name;
  }
}

// SwapPopupItems swaps the value at upper with the value below it and returns whether anything
// moved. A moved value's level drops to fit where it lands: a1 moved to the top becomes level 0,
// and b2 under a:0 goes from 2 to 1.
TEST(PopupListCopyTest, AMovedValueStaysWithinTheTree) {
  struct Case {
    const char* name;
    PopupListCopy copy;
    size_t upper;
    bool moved;
    const char* order;
  } cases[] = {
      {"a child moved first becomes a top value", CopyOf({{"a", 0}, {"a1", 1}}), 0, true, "a1:0 a:0"},
      {"a deep value below a shallow one", CopyOf({{"a", 0}, {"b", 0}, {"b2", 2}}), 1, true, "a:0 b2:1 b:0"},
      {"the last value has none below it", CopyOf({{"a", 0}, {"b", 0}}), 1, false, "a:0 b:0"},
  };
  for (Case& c : cases) {
    EXPECT_EQ(SwapPopupItems(c.copy, c.upper), c.moved) << c.name;
    EXPECT_EQ(Order(c.copy), c.order) << c.name;
  }
  // PopupBlockEnd returns the index just past a value's block. "a" spans a, a1 and a11, ending at
  // 3, and so does a1's block. The block of the last value, "b", ends at the list size, 4.
  PopupListCopy tree = CopyOf({{"a", 0}, {"a1", 1}, {"a11", 2}, {"b", 0}});
  EXPECT_EQ(PopupBlockEnd(tree, 0), 3u);
  EXPECT_EQ(PopupBlockEnd(tree, 1), 3u);
  EXPECT_EQ(PopupBlockEnd(tree, 3), 4u);
}

// Seventy values, with serials 0 to 69, and 65 deletions from the front. The log keeps the newest
// kMaxDeletedPopupValues, which is 60, newest first. The last value deleted is serial 64, created
// at 1064, and serials 0 to 4 fall out of the log.
TEST(PopupListCopyTest, TheDeletedLogKeepsTheNewestSixty) {
  PopupListCopy copy;
  for (int i = 0; i < 70; ++i) {
    PopupListCopy::Item item;
    item.text = std::to_string(i);
    item.header.serial = static_cast<uint16_t>(i);
    item.header.created = 1000u + static_cast<uint32_t>(i);
    copy.items.push_back(item);
  }
  for (int i = 0; i < 65; ++i) DeletePopupItem(copy, 0);
  // Only five values remain at this point, so index 99 removes nothing and logs nothing.
  DeletePopupItem(copy, 99);  // no such value: nothing happens
  ASSERT_EQ(copy.items.size(), 5u);
  ASSERT_EQ(copy.deleted.size(), kMaxDeletedPopupValues);
  EXPECT_EQ(copy.deleted.front().serial, 64);  // newest first
  EXPECT_EQ(copy.deleted.front().created, 1064u);
  EXPECT_EQ(copy.deleted.back().serial, 5);    // the five oldest were dropped
}

// Field 0 is a Pop-Up field with a list of three level-1 values, Open, Closed and Held. Field 1 is
// a plain Text field with no list.
class PopupListStoreTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db.Layout().SetFieldType(0, kFieldPopup);
    db.Layout().SetFieldType(1, kFieldText);
    db.Layout().SetFieldLength(1, 10);
    db.Popups().SetPopupItem("Open", 0, 0, 1);
    db.Popups().SetPopupItem("Closed", 0, 1, 1);
    db.Popups().SetPopupItem("Held", 0, 2, 1);
  }
  // Appends a record holding popup item n (-1: no value).
  void AddRecord(int n) {
    // Records are appended through PutRecordKeepingValues at kAppendIndex, so record i is the i-th
    // one added.
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    RecordKey key;
    if (n < 0) SetEmptyRecordKey(&key);
    else db.Popups().GetPopupItemKey(&key, 0, n);
    uint8_t bytes[kPopupKeySlotSize] = {};
    EncodeRecordKey(key, bytes);
    SetFieldValue(0, bytes, buffer.data(), db);
    uint32_t index = kAppendIndex;
    ASSERT_EQ(PutRecordKeepingValues(db, &index, buffer.data(), 0, 0), 1);
  }
  // The field's display text. A record whose value was cleared shows "No Value".
  std::string TextOfRecord(uint32_t i) {
    char text[100] = {};
    GetFieldTextMax(db, i, 0, text, sizeof text, 0);
    return text;
  }
  CorvalinPDB db;
};

// Closed is deleted and Held is moved to level 1 before the copy is stored. On reload Held keeps
// its serial and id, and both the copy's log and the stored table hold exactly one deleted value.
TEST_F(PopupListStoreTest, ACopyWrittenBackKeepsItsHeadersAndLog) {
  PopupListCopy copy = LoadPopupListCopy(db, 0);
  ASSERT_EQ(Order(copy), "Open:0 Closed:0 Held:0");
  const PopupItem held = copy.items[2].header;
  DeletePopupItem(copy, 1);
  copy.items[1].header.level = 1;
  StorePopupListCopy(db, 0, copy);
  const PopupListCopy back = LoadPopupListCopy(db, 0);
  EXPECT_EQ(Order(back), "Open:0 Held:1");
  EXPECT_EQ(back.items[1].header.serial, held.serial);
  EXPECT_EQ(std::memcmp(back.items[1].header.id, held.id, sizeof held.id), 0);
  ASSERT_EQ(back.deleted.size(), 1u);
  EXPECT_EQ(db.Popups().GetPopupTable(0)->deletedCount, 1);
  EXPECT_TRUE(LoadPopupListCopy(db, 1).items.empty());  // a field without a list
  EXPECT_TRUE(LoadPopupListCopy(db, -1).items.empty());
}

// Records 0 and 2 hold Closed, and clearing it changes exactly those two. Record 3 already had no
// value, and a second clear finds nothing.
TEST_F(PopupListStoreTest, RecordsHoldingADeletedValueHoldNoValue) {
  AddRecord(1);
  AddRecord(0);
  AddRecord(1);
  AddRecord(-1);
  const PopupListCopy copy = LoadPopupListCopy(db, 0);
  EXPECT_EQ(ClearPopupValueInRecords(db, 0, copy.items[1].header), 2);
  const char* expected[] = {"No Value", "Open", "No Value", "No Value"};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(TextOfRecord(i), expected[i]) << i;
  EXPECT_EQ(ClearPopupValueInRecords(db, 0, copy.items[1].header), 0);
  EXPECT_EQ(ClearPopupValueInRecords(db, 1, copy.items[0].header), 0);  // not a Pop-Up field
}

}  // namespace
