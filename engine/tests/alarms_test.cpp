// Record alarms under a fixed clock: the minute stamp of an alarm, record 0's next alarm as alarms are
// set, moved and cleared, passed alarms, ties, automatic alarms from date and time fields, and alarms
// set without a header in hand.
#include "alarms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_test_support.h"
#include "identity.h"
#include "record_image.h"
#include "layout_fixtures.h"
#include "kept_values.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSeconds1904To2000 = 3029529600u;

class AlarmTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    clock.Set(1700000000);  // 14 November 2023, 22:13:20
    now = SecondsSince1904();
    db = std::make_unique<CorvalinPDB>();
    db->Layout().SetRecordHeadersOn(1);
    db->Layout().SetFieldType(0, kFieldDate);
    db->Layout().SetFieldType(1, kFieldTime);
    db->Layout().SetFieldType(2, kFieldText);
    EditLayout(db, [&](auto& layout) { layout.nextAlarm = 0; });
  }
  RecordSyncHeader HeaderFor(int n, uint32_t alarmSeconds) {
    RecordSyncHeader h;
    for (int i = 0; i < 8; ++i) h.id[i] = static_cast<uint8_t>(n * 16 + i);
    h.created = 1000 + n;
    h.serial = static_cast<uint16_t>(n + 1);
    h.alarm = AlarmStampOfSeconds(alarmSeconds);
    return h;
  }
  Bytes Buffer(const RecordSyncHeader& h) {
    Bytes b(db->FullRecordSize());
    InitRecordBuffer(b.data(), *db, static_cast<uint32_t>(b.size()));
    PutRecordSyncHeader(h, b.data());
    return b;
  }
  // Appends records whose alarms are the given times (0 = none).
  void AddRecords(const std::vector<uint32_t>& alarms) {
    for (uint32_t t : alarms) {
      Bytes b = Buffer(HeaderFor(static_cast<int>(db->GetRecordCount()), t));
      uint32_t index = kAppendIndex;
      ASSERT_EQ(PutRecordKeepingValues(*db, &index, b.data(), 0, 0), 1);
    }
  }
  // Sets record i's alarm as the record details dialog does: schedule, then store the header.
  void SetAlarm(uint32_t i, uint32_t t) {
    RecordBuffer buffer = db->GetRecordCopy(i);
    ASSERT_NE(buffer, nullptr);
    RecordSyncHeader h;
    ASSERT_EQ(DecodeImageSyncHeader(buffer.get(), db->FullRecordSize(), &h), 1);
    EXPECT_EQ(ScheduleAlarm(*db, &h, t, i, buffer.get()), 1);
    PutRecordSyncHeader(h, buffer.get());
    uint32_t index = i;
    EXPECT_EQ(PutRecordKeepingValues(*db, &index, buffer.get(), 0, 0), 1);
  }
  uint32_t StampOf(uint32_t i) {
    RecordSyncHeader h;
    EXPECT_EQ(db->GetRecordHeader(i, &h), 1);
    return h.alarm;
  }
  bool NextAlarmIs(uint32_t t, uint32_t record) {
    RecordSyncHeader h;
    db->GetRecordHeader(record, &h);
    return db->GetInfo().nextAlarm == t && db->GetInfo().alarmRecord == record &&
           !KeyDiffersFromHeader(db->GetInfo().alarmRecordKey, h);
  }
  static uint32_t Minutes(uint32_t t) { return t - t % 60; }  // alarms keep whole minutes

  uint32_t now = 0;
  std::unique_ptr<CorvalinPDB> db;
};

TEST_F(AlarmTest, MinuteStampOfAnAlarm) {
  EXPECT_EQ(AlarmStampOfSeconds(0), 0u);
  EXPECT_EQ(AlarmStampOfSeconds(kSeconds1904To2000 + 60), 1u);
  EXPECT_EQ(AlarmStampOfSeconds(kSeconds1904To2000 + 119), 1u);
  const uint32_t t = Minutes(now + 3600);
  EXPECT_EQ(SecondsFromMinuteStamp(AlarmStampOfSeconds(t)), t);
}

TEST_F(AlarmTest, NextAlarmFollowsTheEarliestPendingAlarm) {
  AddRecords({0, 0, 0});
  const uint32_t a = Minutes(now + 7200), b = Minutes(now + 3600), c = Minutes(now + 10800);
  SetAlarm(0, a);
  EXPECT_TRUE(NextAlarmIs(a, 0));
  SetAlarm(1, b);  // earlier: becomes the next alarm
  EXPECT_TRUE(NextAlarmIs(b, 1));
  SetAlarm(2, c);  // later: nothing changes
  EXPECT_TRUE(NextAlarmIs(b, 1));
  SetAlarm(0, a + 60);  // another record moves later: nothing changes
  EXPECT_TRUE(NextAlarmIs(b, 1));

  // The next-alarm record moves its alarm later: the earliest of all records wins.
  SetAlarm(1, c + 600);
  EXPECT_TRUE(NextAlarmIs(a + 60, 0));

  // Clearing the next-alarm record's alarm: its stamp is 0 and the next earliest takes over.
  SetAlarm(0, 0);
  EXPECT_EQ(StampOf(0), 0u);
  RecordSyncHeader h;
  db->GetRecordHeader(0, &h);
  EXPECT_EQ(HasAlarm(h), 0);
  EXPECT_TRUE(NextAlarmIs(c, 2));

  // Clearing the last alarms leaves no next alarm behind.
  SetAlarm(2, 0);
  EXPECT_TRUE(NextAlarmIs(c + 600, 1));
  SetAlarm(1, 0);
  EXPECT_EQ(db->GetInfo().nextAlarm, 0u);
  // Clearing an alarm when there is no next alarm changes nothing.
  SetAlarm(1, 0);
  EXPECT_EQ(db->GetInfo().nextAlarm, 0u);
}

TEST_F(AlarmTest, ThePassedNextAlarmIsClearedBeforeComparing) {
  AddRecords({0, 0});
  const uint32_t past = Minutes(now - 3600);
  EditLayout(db, [&](auto& layout) {
    layout.nextAlarm = past;
    layout.alarmRecord = 0;
  });
  ExpireAlarm(*db);
  EXPECT_EQ(db->GetInfo().nextAlarm, 0u);

  EditLayout(db, [&](auto& layout) { layout.nextAlarm = past; });
  const uint32_t later = Minutes(now + 86400);
  SetAlarm(1, later);  // later than the stored (passed) one, still becomes the next alarm
  EXPECT_TRUE(NextAlarmIs(later, 1));

  EditLayout(db, [&](auto& layout) { layout.nextAlarm = now + 1000; });
  ExpireAlarm(*db);  // not passed yet
  EXPECT_EQ(db->GetInfo().nextAlarm, now + 1000);
}

TEST_F(AlarmTest, SearchTakesTheLowestIndexOnTiesAndSkipsPassedAlarms) {
  const uint32_t t = Minutes(now + 600);
  AddRecords({Minutes(now - 600), t + 60, t, t, 0});
  EXPECT_EQ(FindNextAlarm(*db, nullptr, 0), 2);
  EXPECT_TRUE(NextAlarmIs(t, 2));

  // The record being saved is read from the buffer, also when it is about to be appended.
  Bytes appended = Buffer(HeaderFor(9, t - 60));
  EXPECT_EQ(FindNextAlarm(*db, appended.data(), db->GetRecordCount()), 2);
  EXPECT_EQ(db->GetInfo().nextAlarm, t - 60);
  EXPECT_EQ(db->GetInfo().alarmRecord, db->GetRecordCount());

  Bytes cleared = Buffer(HeaderFor(2, 0));
  EXPECT_EQ(FindNextAlarm(*db, cleared.data(), 2), 2);
  EXPECT_TRUE(NextAlarmIs(t, 3));

  db->FreeRecords();
  AddRecords({Minutes(now - 60), 0});
  EditLayout(db, [&](auto& layout) { layout.nextAlarm = Minutes(now + 60); });
  EXPECT_EQ(FindNextAlarm(*db, nullptr, 0), 0);
  EXPECT_EQ(db->GetInfo().nextAlarm, 0u);
}

TEST_F(AlarmTest, AutomaticAlarmsComeFromTheDateAndTimeFields) {
  AddRecords({0});
  const LocalTime today = clock.LocalNow();
  auto recordAt = [&](int dayOffset, int hour, int minute) {
    Bytes b = Buffer(HeaderFor(0, 0));
    uint8_t date[4], time[4];
    EncodeLE32(date, static_cast<uint32_t>(DayNumber(today.month, today.day, today.year) + dayOffset));
    PackTime(hour, minute, 0, time);
    SetFieldValue(0, date, b.data(), *db);
    SetFieldValue(1, time, b.data(), *db);
    return b;
  };
  Bytes tomorrow = recordAt(1, 10, 30);
  const uint32_t expected =
      static_cast<uint32_t>(DayNumber(today.month, today.day, today.year) + 1) * 86400u + 10 * 3600 + 30 * 60;

  // Alarms off, or manual: nothing.
  RecordSyncHeader h = HeaderFor(0, 0);
  uint8_t settings[8] = {0, 1, 0, 1, 0, 1, 0, 0};
  EditLayout(db, [&](auto& layout) { std::copy(settings, settings + 8, layout.alarmSettings); });
  EXPECT_EQ(ComputeAlarm(*db, &h, 0, tomorrow.data()), 0);
  EditLayout(db, [&](auto& layout) {
    layout.alarmSettings[0] = 1;
    layout.alarmSettings[1] = 0;
  });
  EXPECT_EQ(ComputeAlarm(*db, &h, 0, tomorrow.data()), 0);
  EditLayout(db, [&](auto& layout) { layout.alarmSettings[1] = 1; });
  EXPECT_EQ(ComputeAlarm(*db, &h, 0, nullptr), 0);
  EXPECT_EQ(h.alarm, 0u);

  EXPECT_EQ(ComputeAlarm(*db, &h, 0, tomorrow.data()), 1);
  EXPECT_EQ(h.alarm, AlarmStampOfSeconds(expected));
  EXPECT_TRUE(db->GetInfo().nextAlarm == expected && db->GetInfo().alarmRecord == 0);

  // An alarm in the past changes neither the header nor record 0.
  RecordSyncHeader past = HeaderFor(0, 0);
  const uint32_t nextBefore = db->GetInfo().nextAlarm;
  Bytes yesterday = recordAt(-1, 23, 59);
  EXPECT_EQ(ComputeAlarm(*db, &past, 0, yesterday.data()), 1);
  EXPECT_EQ(past.alarm, 0u);
  EXPECT_EQ(db->GetInfo().nextAlarm, nextBefore);

  // Date and time fields out of range read as 0 (a date in 1904: the past).
  EditLayout(db, [&](auto& layout) {
    layout.alarmSettings[2] = 200;
    layout.alarmSettings[3] = 255;
  });
  EXPECT_EQ(ComputeAlarm(*db, &past, 0, tomorrow.data()), 1);
  EXPECT_EQ(past.alarm, 0u);
}

TEST_F(AlarmTest, WithoutAHeaderTheRecordsOwnHeaderIsChanged) {
  AddRecords({0, 0});
  db->SetModified(0);
  const uint32_t t = Minutes(now + 1800);
  // No buffer: the stored record's header is written back and the database is modified.
  EXPECT_EQ(ScheduleAlarm(*db, nullptr, t, 1, nullptr), 1);
  EXPECT_EQ(StampOf(1), AlarmStampOfSeconds(t));
  EXPECT_EQ(db->IsModified(), 1);
  EXPECT_TRUE(NextAlarmIs(t, 1));

  // A buffer: its header receives the stamp.
  Bytes b = Buffer(HeaderFor(0, 0));
  EXPECT_EQ(ScheduleAlarm(*db, nullptr, t - 600, 0, b.data()), 1);
  RecordSyncHeader h;
  ASSERT_EQ(DecodeImageSyncHeader(b.data(), static_cast<uint32_t>(b.size()), &h), 1);
  EXPECT_EQ(h.alarm, AlarmStampOfSeconds(t - 600));
  EXPECT_EQ(db->GetInfo().nextAlarm, t - 600);
  EXPECT_EQ(db->GetInfo().alarmRecord, 0u);

  // A record that does not exist and no buffer: nothing to change.
  EXPECT_EQ(ScheduleAlarm(*db, nullptr, t, 7, nullptr), 0);
}

}  // namespace
