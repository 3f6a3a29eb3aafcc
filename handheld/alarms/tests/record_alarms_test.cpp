// Record alarms of the handheld program: the alarm stamp, the entries under "Software\Corvalin3\Alarms"
// in a scratch registry store, setting, re-arming, finding, clearing and snoozing a record's alarm with
// the device's notification file, and that file's scheduler step.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "alarms.h"
#include "corvalin_pdb.h"
#include "kept_values.h"
#include "engine_test_support.h"
#include "identity.h"
#include "alarm_service.h"
#include "notification_store.h"
#include "record_alarms.h"
#include "record_image.h"
#include "layout_fixtures.h"

using namespace corvalin;
using namespace corvalin::handheld;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSeconds1904To2000 = 3029529600u;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The handheld program's engine host as far as alarms go: what ScheduleAlarm sets reaches the record's
// notification and entry.
class AlarmHost : public RecordingHost {
 public:
  RecordAlarms* alarms = nullptr;
  void RecordAlarmScheduled(CorvalinPDB* db, uint32_t t, uint32_t record, uint8_t* buffer) override {
    if (alarms) alarms->ScheduleRecordAlarm(*db, t, record, buffer);
  }
};

class RecordAlarmTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetEngineHost(&alarmHost_);
    SetEngineProfile(HandheldProfile());
    clock.Set(1700000000);  // 14 November 2023
    std::string pattern = (fs::temp_directory_path() / "record_alarms_XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    service_ = std::make_unique<RecordAlarms>(RegistryStore((folder_ / "registry").string()),
                                              (folder_ / "notifications").string(), (folder_ / "calendar").string());
    alarmHost_.alarms = service_.get();
    entries_ = &service_->Entries();
    notifications_ = &service_->Notifications();
    db_ = NewDatabase("\\My Documents\\Corvalin\\Books.pdb");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    EngineTest::TearDown();
  }

  static RecordSyncHeader HeaderFor(int n) {
    RecordSyncHeader h;
    for (int i = 0; i < 8; ++i) h.id[i] = static_cast<uint8_t>(n * 16 + i);
    h.created = 1000 + n;
    h.serial = static_cast<uint16_t>(0x0100 + n);
    return h;
  }
  // A database of three records with headers and no alarms.
  std::unique_ptr<CorvalinPDB> NewDatabase(const char* path) {
    auto db = std::make_unique<CorvalinPDB>(path);
    db->Layout().SetRecordHeadersOn(1);
    db->Layout().SetFieldType(0, kFieldText);
    for (int n = 0; n < 3; ++n) {
      std::vector<uint8_t> buffer(db->FullRecordSize());
      InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
      PutRecordSyncHeader(HeaderFor(n), buffer.data());
      uint32_t index = kAppendIndex;
      EXPECT_EQ(PutRecordKeepingValues(*db, &index, buffer.data(), 0, 0), 1);
    }
    db->SetModified(0);
    return db;
  }
  uint32_t StampOf(const CorvalinPDB& db, uint32_t i) {
    RecordSyncHeader h;
    EXPECT_EQ(db.GetRecordHeader(i, &h), 1);
    return h.alarm;
  }
  std::vector<std::string> EntryKeys() { return entries_->Store().SubKeyNames(kAlarmsKey); }
  // The only entry.
  AlarmEntry OnlyEntry() {
    const std::vector<std::string> keys = EntryKeys();
    EXPECT_EQ(keys.size(), 1u);
    AlarmEntry entry;
    entry.notification = keys.empty() ? 0 : static_cast<uint32_t>(std::stoul(keys[0]));
    EXPECT_EQ(entries_->ReadAlarmEntry(entry), 0);
    return entry;
  }

  fs::path folder_;
  AlarmHost alarmHost_;
  std::unique_ptr<RecordAlarms> service_;
  AlarmEntries* entries_ = nullptr;
  NotificationStore* notifications_ = nullptr;
  std::unique_ptr<CorvalinPDB> db_;
  const uint32_t now_ = 3783098000u;  // a moment of November 2023 in seconds since 1904
};

}  // namespace

TEST(RecordAlarmStamp, MinutesSince2000InTwentyFourBits) {
  const struct {
    uint32_t time;
    uint32_t stamp;
  } cases[] = {
      {kSeconds1904To2000, 0},            // the same value as no alarm
      {kSeconds1904To2000 + 59, 0},
      {kSeconds1904To2000 + 60, 1},
      {kSeconds1904To2000 + 3600 * 24, 1440},
      {kSeconds1904To2000 + 60u * 0x1000000u + 120u, 2},  // kept to 24 bits
  };
  for (const auto& c : cases) EXPECT_EQ(AlarmStamp(c.time), c.stamp) << c.time;
}

TEST(RecordAlarmCommandLine, TheHandleFollowsTheFirstBlank) {
  const struct {
    const char* line;
    uint32_t handle;
  } cases[] = {
      {"AppRunToHandleNotification 17", 17},
      {"AppRunToHandleNotification 4294967295", 4294967295u},
      {"AppRunToHandleNotification 4294967296", 0},
      {"AppRunToHandleNotification 0", 0},
      {"AppRunToHandleNotification", 0},
      {"AppRunToHandleNotification x", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NotificationOfCommandLine(c.line), c.handle) << c.line;
}

TEST_F(RecordAlarmTest, EntriesKeepTheirValuesAndMatchByRecordKeyAndDatabase) {
  AlarmEntry entry;
  entry.notification = 42;
  entry.path = "\\My Documents\\Corvalin\\Books.pdb";
  entry.record = 2;
  RecordKeyOfHeader(HeaderFor(2), &entry.key);
  entry.time = now_;
  ASSERT_EQ(entries_->WriteAlarmEntry(entry), 0);

  RegistryStore& store = entries_->Store();
  const std::string key = std::string(kAlarmsKey) + "\\42";
  std::string value;
  ASSERT_TRUE(store.ReadBinary(key, "GUID", value));
  ASSERT_EQ(value.size(), 14u);
  EXPECT_EQ(value.substr(0, 8), std::string("\x20\x21\x22\x23\x24\x25\x26\x27", 8));
  EXPECT_EQ(value.substr(12), std::string("\x01\x02", 2));  // the serial, high byte first
  ASSERT_TRUE(store.ReadString(key, "RecNum", value));
  EXPECT_EQ(value, "2");
  ASSERT_TRUE(store.ReadString(key, "AlarmTime", value));
  EXPECT_EQ(value, std::to_string(now_));

  AlarmEntry read;
  read.notification = 42;
  ASSERT_EQ(entries_->ReadAlarmEntry(read), 0);
  EXPECT_EQ(read.path, entry.path);
  EXPECT_EQ(read.record, 2u);
  EXPECT_EQ(read.time, now_);
  EXPECT_EQ(RecordKeysDiffer(read.key, entry.key), 0);

  // Found by the record's key in the same database (letter case aside), not in a copy elsewhere.
  AlarmEntry found;
  EXPECT_EQ(entries_->EnumerateAlarmEntries(HeaderFor(2), "\\my documents\\corvalin\\BOOKS.PDB", &found), 1);
  EXPECT_EQ(found.notification, 42u);
  EXPECT_EQ(entries_->EnumerateAlarmEntries(HeaderFor(2), "\\Storage Card\\Books.pdb", &found), 0);
  EXPECT_EQ(entries_->EnumerateAlarmEntries(HeaderFor(1), entry.path, &found), 0);

  // Values that do not read make the entry unreadable; other keys under Alarms are passed over.
  ASSERT_TRUE(store.CreateKey(std::string(kAlarmsKey) + "\\not a handle"));
  const struct {
    const char* name;
    bool binary;
    std::string value;
  } damaged[] = {
      {"GUID", true, std::string(13, 'x')},
      {"GUID", false, std::string(14, 'x')},
      {"RecNum", false, "2x"},
      {"AlarmTime", false, ""},
      {"AlarmTime", false, "99999999999"},
      {"DBPath", false, std::string(1021, 'p')},
  };
  for (const auto& d : damaged) {
    ASSERT_EQ(entries_->WriteAlarmEntry(entry), 0);
    ASSERT_TRUE(d.binary ? store.WriteBinary(key, d.name, d.value) : store.WriteString(key, d.name, d.value));
    EXPECT_EQ(entries_->ReadAlarmEntry(read), -1) << d.name << " " << d.value.size();
    EXPECT_EQ(entries_->EnumerateAlarmEntries(HeaderFor(2), entry.path, &found), 0) << d.name;
  }
  ASSERT_TRUE(store.DeleteValue(key, "AlarmTime"));
  EXPECT_EQ(entries_->ReadAlarmEntry(read), -1);

  entries_->RememberAlarmRecord(entry.path, 2);
  ASSERT_TRUE(store.ReadString(kAlarmProgramKey, "AlarmDatabase", value));
  EXPECT_EQ(value, entry.path);
  ASSERT_TRUE(store.ReadString(kAlarmProgramKey, "LastRecord", value));
  EXPECT_EQ(value, "2");
}

// An alarm set twice keeps one entry and one notification; a copy of the database gets its own; the
// notification's start reads the entry; the record is found when it moved; Snooze clears and sets the
// alarm again after the snooze minutes counted from the old moment.
TEST_F(RecordAlarmTest, SettingFiringSnoozingAndClearingARecordsAlarm) {
  EXPECT_EQ(ScheduleRecordAlarm(*entries_, *notifications_, *db_, now_ + 600, 1, nullptr), 0);
  EXPECT_EQ(db_->IsModified(), 1);
  EXPECT_EQ(StampOf(*db_, 1), AlarmStamp(now_ + 600));
  const AlarmEntry first = OnlyEntry();
  uint32_t moment = 0;
  ASSERT_TRUE(notifications_->Moment(first.notification, &moment));
  EXPECT_EQ(moment, now_ + 600);

  EXPECT_EQ(ScheduleRecordAlarm(*entries_, *notifications_, *db_, now_ + 900, 1, nullptr), -1);  // re-armed
  AlarmEntry entry = OnlyEntry();
  EXPECT_EQ(entry.notification, first.notification);
  EXPECT_EQ(entry.time, now_ + 900);
  ASSERT_TRUE(notifications_->Moment(entry.notification, &moment));
  EXPECT_EQ(moment, now_ + 900);
  EXPECT_EQ(StampOf(*db_, 1), AlarmStamp(now_ + 900));

  // The same record in a copy of the database: an alarm of its own.
  auto copy = NewDatabase("\\Storage Card\\Books.pdb");
  EXPECT_EQ(ScheduleRecordAlarm(*entries_, *notifications_, *copy, now_ + 900, 1, nullptr), 0);
  EXPECT_EQ(EntryKeys().size(), 2u);
  AlarmEntry ofCopy;
  ASSERT_EQ(entries_->EnumerateAlarmEntries(HeaderFor(1), copy->GetFilePath(), &ofCopy), 1);
  EXPECT_NE(ofCopy.notification, entry.notification);

  // An image in hand takes the stamp instead of the stored record.
  std::vector<uint8_t> image(db_->FullRecordSize());
  InitRecordBuffer(image.data(), *db_, static_cast<uint32_t>(image.size()));
  PutRecordSyncHeader(HeaderFor(2), image.data());
  EXPECT_EQ(ScheduleRecordAlarm(*entries_, *notifications_, *db_, now_ + 60, 2, image.data()), 0);
  RecordSyncHeader inImage;
  ASSERT_EQ(DecodeImageSyncHeader(image.data(), db_->FullRecordSize(), &inImage), 1);
  EXPECT_EQ(inImage.alarm, AlarmStamp(now_ + 60));
  EXPECT_EQ(StampOf(*db_, 2), 0u);

  // It goes off: the scheduler takes the due notifications in the order of their moments.
  EXPECT_EQ(notifications_->TakeDue(now_ + 899).size(), 1u);  // record 2's
  const std::vector<uint32_t> due = notifications_->TakeDue(now_ + 900);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(notifications_->TakeDue(now_ + 900).size(), 0u);
  AlarmEntry pending;
  EXPECT_EQ(HandleAlarmNotification(*entries_, *notifications_,
                                    std::string(kNotificationCommand) + " " + std::to_string(entry.notification),
                                    &pending),
            1);
  EXPECT_EQ(pending.path, db_->GetFilePath());
  EXPECT_EQ(notifications_->NextDue(), 0u);  // handled: the fired ones are gone
  EXPECT_FALSE(notifications_->Moment(entry.notification, &moment));
  AlarmEntry none;
  EXPECT_EQ(HandleAlarmNotification(*entries_, *notifications_, "AppRunToHandleNotification 0", &none), -1);
  EXPECT_EQ(HandleAlarmNotification(*entries_, *notifications_, "AppRunToHandleNotification 999", &none), -1);

  // The record is found by its key where it is now.
  pending.record = 0;
  EXPECT_EQ(FindAlarmRecord(pending, *db_), 1);
  EXPECT_EQ(pending.record, 1u);
  AlarmEntry gone = pending;
  RecordKeyOfHeader(HeaderFor(7), &gone.key);
  EXPECT_EQ(FindAlarmRecord(gone, *db_), 0);

  // Snooze: the entry and the stamp go, then come back 5 minutes after the old moment.
  EditLayout(db_, [&](auto& layout) { layout.snoozeMinutes = 5; });
  db_->SetModified(0);
  EXPECT_EQ(ClearAlarmEntry(*entries_, *notifications_, pending, *db_, nullptr), 1);
  EXPECT_EQ(StampOf(*db_, 1), 0u);
  EXPECT_EQ(db_->IsModified(), 1);
  EXPECT_EQ(entries_->EnumerateAlarmEntries(HeaderFor(1), db_->GetFilePath(), &entry), 0);
  EXPECT_EQ(SnoozeAlarm(pending, *db_), 0);
  EXPECT_EQ(pending.time, now_ + 900 + 300);
  ASSERT_EQ(entries_->EnumerateAlarmEntries(HeaderFor(1), db_->GetFilePath(), &entry), 1);
  EXPECT_EQ(entry.time, now_ + 1200);
  EXPECT_EQ(StampOf(*db_, 1), AlarmStamp(now_ + 1200));
  ASSERT_TRUE(notifications_->Moment(entry.notification, &moment));
  EXPECT_EQ(moment, now_ + 1200);
  EXPECT_EQ(db_->GetInfo().nextAlarm, now_ + 1200);

  // Clearing needs the entry's key: without it nothing changes.
  EXPECT_EQ(ClearAlarmEntry(*entries_, *notifications_, entry, *db_, nullptr), 1);
  ASSERT_EQ(ScheduleRecordAlarm(*entries_, *notifications_, *db_, now_ + 60, 0, nullptr), 0);
  AlarmEntry stale = entry;
  stale.record = 0;
  RecordKeyOfHeader(HeaderFor(0), &stale.key);
  stale.notification = 999;
  EXPECT_EQ(ClearAlarmEntry(*entries_, *notifications_, stale, *db_, nullptr), 0);
  EXPECT_EQ(StampOf(*db_, 0), AlarmStamp(now_ + 60));
}

TEST_F(RecordAlarmTest, NotificationFileKeepsHandlesAndIsNeverOverwrittenWhenDamaged) {
  NotificationStore& store = *notifications_;
  const uint32_t a = store.Set(0, now_ + 120);
  const uint32_t b = store.Set(0, now_ + 60);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(store.NextDue(), now_ + 60);
  // Another program on the same file sees the same notifications.
  NotificationStore other(store.File());
  EXPECT_EQ(other.TakeDue(now_ + 120), (std::vector<uint32_t>{b, a}));
  EXPECT_EQ(store.NextDue(), 0u);
  // Re-arming a notification that went off sets it again; a cleared handle is never given again.
  EXPECT_EQ(store.Set(a, now_ + 600), a);
  EXPECT_EQ(store.NextDue(), now_ + 600);
  EXPECT_TRUE(store.Clear(a));
  EXPECT_FALSE(store.Clear(a));
  const uint32_t c = store.Set(a, now_ + 700);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  store.HandleAppNotifications();  // b had gone off
  uint32_t moment = 0;
  EXPECT_FALSE(store.Moment(b, &moment));
  ASSERT_TRUE(store.Moment(c, &moment));
  EXPECT_EQ(moment, now_ + 700);

  const std::string damaged[] = {
      "CORVALIN NOTIFICATIONS 1 5\n3 100 0",           // no line end
      "CORVALIN NOTIFICATIONS 1 5\n3 100 2\n",         // not 0 or 1
      "CORVALIN NOTIFICATIONS 1 5\n7 100 0\n",         // a handle beyond the next one
      "CORVALIN NOTIFICATIONS 1 5\n3 100 0\n3 200 0\n",  // twice
      "something else\n",
  };
  for (const std::string& text : damaged) {
    std::ofstream(store.File(), std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(store.Set(0, now_), 0u) << text;
    EXPECT_FALSE(store.LastError().empty());
    EXPECT_TRUE(store.TakeDue(now_ + 1000).empty());
    EXPECT_EQ(FileText(store.File()), text);
  }
}

// The calls of the record's screens: an alarm set through the engine reaches its entry, notification and
// (by hand) the calendar; removing it takes all of them away; a calendar that does not read warns and
// the alarm is set all the same.
TEST_F(RecordAlarmTest, SettingAndClearingThroughTheEngineWithTheCalendar) {
  CalendarStore& calendar = service_->Calendar();
  ASSERT_EQ(service_->SetRecordAlarm(*db_, nullptr, now_ + 600, 1, nullptr, true), 1);
  const AlarmEntry entry = OnlyEntry();
  EXPECT_EQ(entry.record, 1u);
  EXPECT_EQ(StampOf(*db_, 1), AlarmStamp(now_ + 600));
  EXPECT_EQ(db_->GetInfo().nextAlarm, now_ + 600);
  uint32_t moment = 0;
  ASSERT_TRUE(notifications_->Moment(entry.notification, &moment));
  EXPECT_EQ(moment, now_ + 600);
  std::vector<Appointment> items = calendar.Appointments();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].subject, "Corvalin Alarm Entry");
  const CalendarMoment at = MomentOfSeconds(now_ + 600);
  EXPECT_EQ(items[0].start.hour, at.hour);
  EXPECT_EQ(items[0].start.minute, at.minute);

  // Set again at the same moment: still one entry and one notification.
  ASSERT_EQ(service_->SetRecordAlarm(*db_, nullptr, now_ + 600, 1, nullptr, false), 1);
  EXPECT_EQ(OnlyEntry().notification, entry.notification);

  // A record about to be appended: the stamp goes into its image, the entry names the next record.
  std::vector<uint8_t> image(db_->FullRecordSize());
  InitRecordBuffer(image.data(), *db_, static_cast<uint32_t>(image.size()));
  PutRecordSyncHeader(HeaderFor(5), image.data());
  RecordSyncHeader header;
  ASSERT_EQ(DecodeImageSyncHeader(image.data(), db_->FullRecordSize(), &header), 1);
  ASSERT_EQ(service_->SetRecordAlarm(*db_, &header, now_ + 300, 3, image.data(), false), 1);
  PutRecordSyncHeader(header, image.data());
  AlarmEntry ofNew;
  ASSERT_EQ(entries_->EnumerateAlarmEntries(HeaderFor(5), db_->GetFilePath(), &ofNew), 1);
  EXPECT_EQ(ofNew.record, 3u);
  EXPECT_EQ(db_->GetInfo().nextAlarm, now_ + 300);

  // Removed by hand: entry, notification, stamp, next alarm and appointment go.
  ASSERT_EQ(service_->ClearRecordAlarm(*db_, 1, nullptr, true), 1);
  AlarmEntry none;
  EXPECT_EQ(entries_->EnumerateAlarmEntries(HeaderFor(1), db_->GetFilePath(), &none), 0);
  EXPECT_FALSE(notifications_->Moment(entry.notification, &moment));
  EXPECT_EQ(StampOf(*db_, 1), 0u);
  EXPECT_TRUE(calendar.Appointments().empty());
  EXPECT_EQ(service_->ClearRecordAlarm(*db_, 1, nullptr, true), 0);  // nothing left to remove
  ASSERT_EQ(service_->ClearRecordAlarm(*db_, 3, image.data(), false), 1);
  EXPECT_EQ(db_->GetInfo().nextAlarm, 0u);

  // A calendar that does not read: a warning, the alarm is set, the file stays as it was.
  const std::string damaged = "not a calendar\n";
  std::ofstream(calendar.File(), std::ios::binary | std::ios::trunc) << damaged;
  alarmHost_.messages.clear();
  ASSERT_EQ(service_->SetRecordAlarm(*db_, nullptr, now_ + 900, 2, nullptr, true), 1);
  ASSERT_EQ(alarmHost_.messages.size(), 1u);
  EXPECT_EQ(alarmHost_.messages[0].caption + "|" + alarmHost_.messages[0].text, "Warning|Logon failed.");
  EXPECT_EQ(entries_->EnumerateAlarmEntries(HeaderFor(2), db_->GetFilePath(), &none), 1);
  EXPECT_EQ(FileText(calendar.File()), damaged);
  // Without a session nothing is made; a wrong minute finds nothing.
  CalendarStore fresh((folder_ / "calendar2").string());
  alarmHost_.messages.clear();
  EXPECT_EQ(fresh.CreateAlarmItem(at), 1);
  ASSERT_EQ(alarmHost_.messages.size(), 1u);
  EXPECT_EQ(alarmHost_.messages[0].text, "POOM session failure");
  ASSERT_TRUE(fresh.Logon());
  fresh.CreateAlarmItem(at);
  CalendarMoment later = at;
  later.minute = (at.minute + 1) % 60;
  EXPECT_EQ(fresh.FindAlarmItem(later), 0);
  CalendarMoment sameMinute = at;
  sameMinute.second = (at.second + 30) % 60;
  EXPECT_EQ(fresh.FindAlarmItem(sameMinute), 1);
  EXPECT_TRUE(fresh.Appointments().empty());
}
