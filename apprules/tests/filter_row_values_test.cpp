// The stored form of filter row bounds that the filter dialogs write: the filters read it back, and a
// slot keeps nothing of what it held before.
#include "filter_row_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "filters.h"
#include "layout_fixtures.h"
#include "record_image.h"

using namespace corvalin;

namespace {

// Sets up three fields, Text, Date and Time, and three records. Shown runs a single filter row and
// lists the records that pass it.
class FilterRowValuesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const int types[] = {kFieldText, kFieldDate, kFieldTime};
    for (int j = 0; j < 3; ++j) {
      db.Layout().SetFieldType(j, types[j]);
      EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "F%d", j); });
    }
    // Records 0 and 2 hold byte 0x80, one at the end of its text and one at the start; record 1
    // does not.
    const char* rows[][3] = {{"caf\x80", "01/01/2020", "8:00 am"}, {"tea", "02/01/2020", "12:00 pm"},
                             {"\x80uro", "03/01/2020", "6:00 pm"}};
    std::vector<uint8_t> buffer(db.FullRecordSize());
    for (const auto& row : rows) {
      InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
      for (int j = 0; j < 3; ++j) SetFieldFromText(db, j, row[j], nullptr, buffer.data());
      ASSERT_EQ(db.AddRecordEx(buffer.data(), 1), 1);
    }
  }
  // The records shown with only row 0 on, filtering field `field` as `fill` sets it.
  template <class Fill>
  std::vector<uint32_t> Shown(int field, Fill fill) {
    FilterRow row = db.GetInfo().filterRows[0];
    // Starting from a default row means no bound from an earlier call carries over.
    row = FilterRow{};
    row.enabled = 1;
    row.field = field;
    // fill writes only the bounds. The row is then stored and the table rebuilt before
    // IsRecordShown is asked.
    fill(row);
    db.Layout().SetFilterRow(0, row);
    db.CreateFilterTable();
    std::vector<uint32_t> shown;
    for (uint32_t k = 0; k < db.GetRecordCount(); ++k)
      if (IsRecordShown(db, k)) shown.push_back(k);
    return shown;
  }
  CorvalinPDB db;
};

TEST_F(FilterRowValuesTest, TheFiltersReadWhatTheRowsStore) {
  // A Windows-1252 byte of the 0x80 row (the euro sign) in a text bound.
  EXPECT_EQ(Shown(0, [](FilterRow& r) { StoreFilterText(r.text1, "\x80"); }), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(Shown(1, [](FilterRow& r) {
              r.low = 0;  // a range of its own
              // DayNumber takes the month, the day and the year. The range lets through the second
              // and third records' dates and leaves out the first.
              StoreFilterDay(r.text1, DayNumber(1, 15, 2020));
              StoreFilterDay(r.text2, DayNumber(3, 15, 2020));
            }),
            (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Shown(2, [](FilterRow& r) {
              // The 18:00 end lets through the 6:00 pm record, so the upper end is inclusive.
              StoreFilterTime(r.text1, 9, 0, 0);
              StoreFilterTime(r.text2, 18, 0, 0);
            }),
            (std::vector<uint32_t>{1, 2}));
}

// A text longer than kFilterTextLength is cut and then terminated. Storing a day or a time zeroes
// every slot byte after its own.
TEST_F(FilterRowValuesTest, SlotsAreCutAndCleared) {
  FilterRow row;
  StoreFilterText(row.text1, std::string(50, 'x'));
  EXPECT_EQ(FilterText(row.text1), std::string(kFilterTextLength, 'x'));
  EXPECT_EQ(row.text1[kFilterTextLength], '\0');
  // A day after a text keeps nothing of the text.
  StoreFilterDay(row.text1, 0x01020304);
  EXPECT_EQ(FilterDay(row.text1), 0x01020304);
  for (size_t i = 4; i < kFilterSlotSize; ++i) EXPECT_EQ(row.text1[i], '\0') << i;
  StoreFilterText(row.text2, "long text of the row");
  // The time is written as two zero bytes followed by the hour byte, 255 here, and the earlier
  // text is wiped.
  StoreFilterTime(row.text2, 255, 0, 0);
  const std::string expected("\0\0\xFF", 3);
  EXPECT_EQ(std::string(row.text2, 3), expected);
  for (size_t i = 3; i < kFilterSlotSize; ++i) EXPECT_EQ(row.text2[i], '\0') << i;
}

// One entry holding the inputs of every kind is stored under each kind in turn into the same row;
// each kind writes only its own parts of the row.
TEST(FilterRowEntry, EachKindStoresItsOwnValues) {
  // Texts, tick, day range, preset and count, time ends.
  const FilterRowEntry entry{" -12", "40x", true, 100, 0, kLastXDays, "7", 8 * 3600 + 30 * 60 + 5, -1};
  FilterRow row;
  StoreFilterRowEntry(row, FilterValueKind::kIntegers, entry);
  // The leading space is skipped and the trailing letter is dropped, giving -12 and 40.
  EXPECT_EQ(row.low, -12);
  EXPECT_EQ(row.high, 40);
  StoreFilterRowEntry(row, FilterValueKind::kNumberTexts, entry);
  EXPECT_EQ(FilterText(row.text1), " -12");
  EXPECT_EQ(FilterText(row.text2), "40x");
  StoreFilterRowEntry(row, FilterValueKind::kDate, entry);
  EXPECT_EQ(FilterDay(row.text1), 100);
  EXPECT_EQ(FilterDay(row.text2), 0);
  EXPECT_EQ(row.low, kLastXDays);
  // high holds the count that DatePresetCount derives from the preset and the typed "7".
  EXPECT_EQ(row.high, DatePresetCount(kLastXDays, 7));
  StoreFilterRowEntry(row, FilterValueKind::kTime, entry);
  EXPECT_EQ(std::string(row.text1, 4), std::string("\x05\x1E\x08\0", 4));
  // A toSeconds of -1 stores the no-time hour.
  EXPECT_EQ(static_cast<uint8_t>(row.text2[2]), 255);  // no time
  StoreFilterRowEntry(row, FilterValueKind::kCheckBox, entry);
  // A tick is stored as low = 1.
  EXPECT_EQ(row.low, 1);
  // A Pop-Up row keeps the key it holds.
  row.text1[0] = 9;
  StoreFilterRowEntry(row, FilterValueKind::kPopup, entry);
  EXPECT_EQ(row.text1[0], 9);
}

// Each kind is stored and then read back. The parts a kind does not keep come back empty or false.
TEST(FilterRowEntry, WhatIsStoredReadsBack) {
  const FilterRowEntry entry{"\x93" "a\x94", "2.5", true, 100, 200, kLastXDays, "7", 0, 86399};
  for (FilterValueKind kind : {FilterValueKind::kText, FilterValueKind::kNumberTexts, FilterValueKind::kCheckBox,
                               FilterValueKind::kDate, FilterValueKind::kTime}) {
    FilterRow row;
    StoreFilterRowEntry(row, kind, entry);
    const FilterRowEntry back = ReadFilterRowEntry(row, kind);
    EXPECT_EQ(back.lower, kind == FilterValueKind::kText || kind == FilterValueKind::kNumberTexts ? entry.lower : "");
    EXPECT_EQ(back.upper, kind == FilterValueKind::kNumberTexts ? entry.upper : "");
    EXPECT_EQ(back.ticked, kind == FilterValueKind::kCheckBox);
    if (kind == FilterValueKind::kDate) {
      EXPECT_EQ(back.firstDay, 100);
      EXPECT_EQ(back.lastDay, 200);
      EXPECT_EQ(back.datePreset, kLastXDays);
      // The preset count comes back as the decimal text of the derived count, not as the typed
      // "7".
      EXPECT_EQ(back.presetCount, std::to_string(DatePresetCount(kLastXDays, 7)));
    }
    if (kind == FilterValueKind::kTime) {
      EXPECT_EQ(back.fromSeconds, 0);
      EXPECT_EQ(back.toSeconds, 86399);
    }
  }
  FilterRow row;
  row.low = -5;
  row.high = 12;
  // Integer rows read low and high back as decimal text.
  const FilterRowEntry integers = ReadFilterRowEntry(row, FilterValueKind::kIntegers);
  EXPECT_EQ(integers.lower, "-5");
  EXPECT_EQ(integers.upper, "12");
  // No time, and a damaged time that is no time of day.
  StoreFilterTime(row.text1, 255, 0, 0);
  // An hour of 30 reads back as -1, the same as the empty hour 255.
  StoreFilterTime(row.text2, 30, 0, 0);
  const FilterRowEntry times = ReadFilterRowEntry(row, FilterValueKind::kTime);
  EXPECT_EQ(times.fromSeconds, -1);
  EXPECT_EQ(times.toSeconds, -1);
}

// The kind follows from the field type. FilterNumberDefaults gives default bound texts for number
// types and returns false for other types.
TEST(FilterValueKind, ByEffectiveType) {
  EXPECT_EQ(FilterValueKindOf(kFieldNote), FilterValueKind::kText);
  EXPECT_EQ(FilterValueKindOf(kFieldUnique), FilterValueKind::kIntegers);
  EXPECT_EQ(FilterValueKindOf(kFieldCalculated), FilterValueKind::kNumberTexts);  // an unknown result
  EXPECT_EQ(FilterValueKindOf(kFieldImage), FilterValueKind::kNone);
  const char* low = nullptr;
  const char* high = nullptr;
  ASSERT_TRUE(FilterNumberDefaults(kFieldUnique, &low, &high));
  EXPECT_STREQ(high, "200000");
  EXPECT_FALSE(FilterNumberDefaults(kFieldText, &low, &high));
}

}  // namespace
