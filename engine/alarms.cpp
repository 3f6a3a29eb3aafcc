// Record alarms: setting a record's alarm stamp and keeping record 0's next alarm, the earliest pending
// alarm of all records.
//
// Only alarms that have not passed count as pending: a passed next alarm is cleared before a new one is
// compared with it, the search for the earliest alarm skips passed ones, and a search that finds none
// leaves no next alarm behind (a removed alarm never stays scheduled).
#include "alarms.h"

#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "dates.h"
#include "engine_context.h"
#include "field_values.h"
#include "identity.h"
#include "pdb_format.h"

namespace corvalin {

namespace {

constexpr uint32_t k1904To2000Complement = 1265437696u;  // 2^32 minus the seconds from 1904 to 2000

// The alarm stamp of a record: from the buffer for the record being saved, else its stored header.
bool StoredAlarmHeader(const CorvalinPDB& db, uint32_t i, RecordSyncHeader* header) {
  return db.GetRecordHeader(i, header) != 0;
}

}  // namespace

uint32_t AlarmStampOfSeconds(uint32_t t) {
  if (t == 0) return 0;
  return ((t + k1904To2000Complement) / 60u) & 0xFFFFFFu;
}

int AlarmsAreAutomatic(const DbInfoRecord& info) {
  return info.alarmSettings[kAlarmsAllowed] && info.alarmSettings[kAlarmsAutomatic] ? 1 : 0;
}

void ExpireAlarm(CorvalinPDB& db) {
  const uint32_t next = db.State().info.nextAlarm;
  if (next == 0 || next >= SecondsSince1904()) return;
  // Only while a record's alarm is kept: that record's change marks the database in any case.
  db.Layout().ClearNextAlarm();
}

int ComputeAlarm(CorvalinPDB& db, RecordSyncHeader* header, uint32_t record, uint8_t* buffer) {
  if (!AlarmsAreAutomatic(db.State().info) || !buffer) return 0;
  const int dateField = db.State().info.alarmSettings[kAlarmDateField];
  const int timeField = db.State().info.alarmSettings[kAlarmTimeField];
  const uint32_t size = db.FullRecordSize();
  const int64_t seconds = timeField < kFieldCount ? FieldIntegerValue(db, buffer, timeField, size) : 0;
  const int64_t day = dateField < kFieldCount ? FieldIntegerValue(db, buffer, dateField, size) : 0;
  const int64_t t = seconds + 86400 * day;
  if (t > static_cast<int64_t>(SecondsSince1904()) && t <= static_cast<int64_t>(UINT32_MAX))
    ScheduleAlarm(db, header, static_cast<uint32_t>(t), record, buffer);
  return 1;
}

namespace {

// FindNextAlarm with the stamp of record `record` given (the header being saved), or read from the
// buffer or the stored record.
int FindNextAlarmFrom(CorvalinPDB& db, const RecordSyncHeader* saved, const uint8_t* buffer,
                      uint32_t record) {
  RecordSyncHeader savedHeader;
  if (!saved && buffer && DecodeImageSyncHeader(buffer, db.FullRecordSize(), &savedHeader))
    saved = &savedHeader;
  const uint32_t nowStamp = AlarmStampOfSeconds(SecondsSince1904());
  bool found = false;
  uint32_t bestStamp = 0, bestIndex = 0;
  RecordSyncHeader best;
  auto consider = [&](uint32_t i, const RecordSyncHeader& h) {
    const uint32_t stamp = h.alarm & 0xFFFFFFu;
    if (stamp == 0 || stamp < nowStamp) return;  // no alarm, or one that has passed
    if (!found || stamp < bestStamp) {
      found = true;
      bestStamp = stamp;
      bestIndex = i;
      best = h;
    }
  };
  const uint32_t n = db.State().records.Count();
  for (uint32_t i = 0; i < n; ++i) {
    RecordSyncHeader h;
    if (i == record && saved) {
      consider(i, *saved);
    } else if (StoredAlarmHeader(db, i, &h)) {
      consider(i, h);
    }
  }
  if (record >= n && saved) consider(record, *saved);  // a new record that is about to be appended
  if (!found) {
    db.Layout().ClearNextAlarm();
    return 0;
  }
  db.Layout().SetNextAlarm(SecondsFromMinuteStamp(bestStamp), bestIndex, best);
  return 2;
}

// Record 0's next alarm after record `record` got the alarm `t`.
void KeepNextAlarm(CorvalinPDB& db, const RecordSyncHeader& header, uint32_t t, uint32_t record, uint8_t* buffer) {
  ExpireAlarm(db);
  const uint32_t next = db.State().info.nextAlarm;
  if (next != 0) {
    if (t == 0 || t >= next) {
      if (KeyDiffersFromHeader(db.State().info.alarmRecordKey, header) || t == next) return;
      // The record that held the next alarm lost it or moved it later.
      FindNextAlarmFrom(db, &header, buffer, record);
      return;
    }
  } else if (t == 0) {
    return;
  }
  db.Layout().SetNextAlarm(t, record, header);
}

}  // namespace

int FindNextAlarm(CorvalinPDB& db, const uint8_t* buffer, uint32_t record) {
  return FindNextAlarmFrom(db, nullptr, buffer, record);
}

int ScheduleAlarm(CorvalinPDB& db, RecordSyncHeader* header, uint32_t t, uint32_t record, uint8_t* buffer) {
  RecordSyncHeader own;
  const bool ownHeader = header == nullptr;
  if (ownHeader) {
    // The record's own header: from the buffer, else from the stored record.
    if (!(buffer && DecodeImageSyncHeader(buffer, db.FullRecordSize(), &own)) &&
        !db.GetRecordHeader(record, &own))
      return 0;
    header = &own;
  }
  header->alarm = AlarmStampOfSeconds(t);
  if (ownHeader) {
    if (buffer) {
      PutRecordSyncHeader(own, buffer);
    } else {
      db.SetRecordHeader(record, own);  // marks the database changed
    }
  }
  KeepNextAlarm(db, *header, t, record, buffer);
  // The record's own alarm (the handheld's notification) follows every alarm that is set, also one at
  // the moment of the next alarm already kept.
  if (t != 0) Engine().host->RecordAlarmScheduled(&db, t, record, buffer);
  return 1;
}

}  // namespace corvalin
