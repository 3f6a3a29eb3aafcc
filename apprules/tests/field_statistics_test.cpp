// The statistics behind both programs' field reports: which records and texts take part, the running
// totals, and the rounding of integer averages.
#include "field_statistics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "layout_fixtures.h"
#include "record_image.h"

using namespace corvalin;

namespace {

// Fills the database from typed texts: one record per row, with fields named F0, F1 and so on.
class FieldStatisticsTest : public EngineTest {
 protected:
  // One record a row, the texts typed into fields 0, 1, ...
  void Make(const std::vector<int>& types, const std::vector<std::vector<const char*>>& rows) {
    // Types must be set before the records are typed, since SetFieldFromText reads each text
    // according to its field's type.
    for (size_t j = 0; j < types.size(); ++j) {
      db.Layout().SetFieldType(j, types[j]);
      const std::string name = "F" + std::to_string(j);
      EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", name.c_str()); });
    }
    std::vector<uint8_t> buffer(db.FullRecordSize());
    for (const auto& row : rows) {
      // Re-initialising the buffer for every row means a field that a row leaves out keeps its
      // initial value, not the previous row's.
      InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
      for (size_t j = 0; j < row.size(); ++j)
        SetFieldFromText(db, static_cast<int>(j), row[j], nullptr, buffer.data());
      // ASSERT only returns from Make, so the test goes on after a failed add.
      ASSERT_EQ(db.AddRecordEx(buffer.data(), 1), 1);
    }
  }
  CorvalinPDB db;
};

TEST_F(FieldStatisticsTest, IntegersKeepRunningTotalsOverTheRecordsTheFilterPasses) {
  Make({kFieldInteger}, {{"5"}, {"-3"}, {"400"}, {"10"}});
  // A filter keeping -100..100 leaves out 400.
  FilterRow row = db.GetInfo().filterRows[0];
  // Enables filter row 0 on field 0 with inclusive bounds. CreateFilterTable must run afterwards
  // so the filter takes effect.
  row.enabled = 1;
  row.field = 0;
  row.low = -100;
  row.high = 100;
  db.Layout().SetFilterRow(0, row);
  db.CreateFilterTable();
  std::vector<uint32_t> looked;
  // The callback receives each record index that passes the filter, in order.
  const FieldStatistics s = CollectFieldStatistics(db, 0, [&looked](uint32_t k) { looked.push_back(k); });
  EXPECT_EQ(looked, (std::vector<uint32_t>{0, 1, 3}));
  EXPECT_EQ(s.type, kFieldInteger);
  EXPECT_EQ(s.entries, 3);
  EXPECT_EQ(s.counted, 3);
  EXPECT_EQ(s.low, -3);
  EXPECT_EQ(s.high, 10);
  // 5 + (-3) + 10; the 400 record is not counted.
  EXPECT_EQ(s.sum, 12);
  EXPECT_EQ(s.lowTotal, 2);  // 5, then 2, then 12
  EXPECT_EQ(s.highTotal, 12);
}

// Every record is an entry. Only records with a date or a time of day are counted, and only
// counted records feed low, high and sum.
TEST_F(FieldStatisticsTest, DatesAndTimesThatGiveNoValueAreEntriesOnly) {
  Make({kFieldDate, kFieldTime}, {{"02/01/2020", "10:00"}, {"", "No Time"}, {"03/01/2020", "11:30"}});
  const FieldStatistics dates = CollectFieldStatistics(db, 0);
  EXPECT_EQ(dates.entries, 3);
  EXPECT_EQ(dates.counted, 2);
  EXPECT_EQ(dates.high - dates.low, 29);
  const FieldStatistics times = CollectFieldStatistics(db, 1);
  EXPECT_EQ(times.entries, 3);
  EXPECT_EQ(times.counted, 2);  // "No Time" is no time of day
  // Times are kept as seconds since midnight, so 10:00 is 36000.
  EXPECT_EQ(times.low, 10 * 3600);
  EXPECT_EQ(times.high, 11 * 3600 + 30 * 60);
  EXPECT_EQ(times.sum, 21 * 3600 + 30 * 60);
}

// With no records every total stays zero. An index of -1 gives type 0, and kFieldCount, one past
// the last field, gives no entries.
TEST_F(FieldStatisticsTest, NothingCountedGivesZeroes) {
  Make({kFieldFloat, kFieldCheckBox}, {});
  const FieldStatistics s = CollectFieldStatistics(db, 0);
  EXPECT_EQ(s.entries, 0);
  EXPECT_EQ(s.lowNumber, 0.0);
  EXPECT_EQ(s.highNumberTotal, 0.0);
  EXPECT_EQ(CollectFieldStatistics(db, -1).type, 0);
  EXPECT_EQ(CollectFieldStatistics(db, kFieldCount).entries, 0);
}

// Halves round upward, also for negative sums: 3/2 gives 2, -3/2 gives -1, -5/4 gives -1 and -7/4
// gives -2. A count of 0 gives 0. A sum of 4100000000 exceeds 32 bits yet averages exactly.
TEST(RoundedAverage, RoundsToTheNearestAndAHalfUpward) {
  struct Case {
    int64_t sum, count, average;
  };
  const Case cases[] = {{0, 0, 0},   {12, 3, 4},   {3, 2, 2},    {5, 4, 1},   {-3, 2, -1},
                        {-7, 4, -2}, {-5, 4, -1},  {-9, 4, -2},  {4100000000, 2, 2050000000}};
  for (const Case& c : cases) EXPECT_EQ(RoundedAverage(c.sum, c.count), c.average) << c.sum << " / " << c.count;
}

}  // namespace
