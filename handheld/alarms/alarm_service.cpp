/*
 * Joins one device's alarm entries, notification store and calendar in RecordAlarms. Its methods
 * forward to the free alarm functions, which take entries_ and notifications_, and add the
 * calendar appointment step. Setting and clearing both go through ScheduleAlarm on the database,
 * and the calendar is opened with Logon and closed with Logoff around each single change.
 */
#include "alarm_service.h"

#include "alarms.h"
#include "corvalin_pdb.h"
#include "identity.h"

namespace corvalin::handheld {

RecordAlarms::RecordAlarms(RegistryStore registry, std::string notificationFile, std::string calendarFile)
    : entries_(std::move(registry)),
      notifications_(std::move(notificationFile)),
      calendar_(std::move(calendarFile)) {}

int RecordAlarms::ScheduleRecordAlarm(CorvalinPDB& db, uint32_t time, uint32_t i, uint8_t* image) {
  return handheld::ScheduleRecordAlarm(entries_, notifications_, db, time, i, image);
}

int RecordAlarms::SetRecordAlarm(CorvalinPDB& db, RecordSyncHeader* header, uint32_t time, uint32_t i,
                                 uint8_t* image, bool appointment) {
  // A record without a header stops here, before the calendar is touched.
  if (ScheduleAlarm(db, header, time, i, image) == 0) return 0;
  // A zero time makes no appointment, and a failed Logon skips it; Logon reports that failure
  // itself.
  if (appointment && time != 0 && calendar_.Logon()) {
    calendar_.CreateAlarmItem(MomentOfSeconds(time));
    calendar_.Logoff();
  }
  return 1;
}

int RecordAlarms::ClearRecordAlarm(CorvalinPDB& db, uint32_t i, uint8_t* image, bool appointment) {
  RecordSyncHeader header;
  // The header comes from the given image when there is one, else from stored record i.
  const bool hasHeader =
      image ? DecodeImageSyncHeader(image, db.FullRecordSize(), &header) != 0 : db.GetRecordHeader(i, &header) != 0;
  AlarmEntry entry;
  if (!hasHeader || !entries_.EnumerateAlarmEntries(header, db.GetFilePath(), &entry)) return 0;
  // The stored record of the entry is the one asked for.
  entry.record = i;
  if (ClearAlarmEntry(entries_, notifications_, entry, db, image) == 0) return 0;
  // Record 0's next alarm leaves the record (the stamp is 0 now).
  ScheduleAlarm(db, nullptr, 0, i, image);
  if (appointment && calendar_.Logon()) {
    // FindAlarmItem deletes the appointment in the entry's minute.
    calendar_.FindAlarmItem(MomentOfSeconds(entry.time));
    calendar_.Logoff();
  }
  return 1;
}

int RecordAlarms::HandleAlarmNotification(const std::string& commandLine, AlarmEntry* pending) {
  return handheld::HandleAlarmNotification(entries_, notifications_, commandLine, pending);
}

int RecordAlarms::DismissAlarm(const AlarmEntry& entry, CorvalinPDB& db) {
  if (ClearAlarmEntry(entries_, notifications_, entry, db, nullptr) == 0) return 0;
  ScheduleAlarm(db, nullptr, 0, entry.record, nullptr);
  return 1;
}

int RecordAlarms::SnoozeAlarm(AlarmEntry& entry, CorvalinPDB& db) {
  // Snooze first clears the old alarm, then sets the new one; only handheld::SnoozeAlarm's result
  // is returned.
  DismissAlarm(entry, db);
  return handheld::SnoozeAlarm(entry, db);
}

}  // namespace corvalin::handheld
