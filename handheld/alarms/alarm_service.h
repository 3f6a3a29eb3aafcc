// The record alarms of one device put together: the alarm entries in the registry store, the device's
// notification store and its calendar, and the calls the program's screens use to set and clear a
// record's alarm.
//
// Setting an alarm goes through the engine (ScheduleAlarm keeps the record's stamp and record
// 0's next alarm); the engine's host then calls ScheduleRecordAlarm here (EngineHost::RecordAlarmScheduled),
// which sets the record's notification and writes its entry. An alarm set by hand (the record's Detail
// dialog) also gets an appointment "Corvalin Alarm Entry" in the calendar; removing it by hand removes
// that appointment. No Qt.
#pragma once

#include <cstdint>
#include <string>

#include "calendar_store.h"
#include "notification_store.h"
#include "record_alarms.h"

namespace corvalin::handheld {

class RecordAlarms {
 public:
  // The entries in `registry`; the notification store and the calendar in their files.
  RecordAlarms(RegistryStore registry, std::string notificationFile, std::string calendarFile);

  AlarmEntries& Entries() { return entries_; }
  NotificationStore& Notifications() { return notifications_; }
  CalendarStore& Calendar() { return calendar_; }

  // The host's part of ScheduleAlarm: the record's notification and entry (see
  // ::ScheduleRecordAlarm). 0 a new entry was written, -1 otherwise.
  int ScheduleRecordAlarm(CorvalinPDB& db, uint32_t time, uint32_t i, uint8_t* image);

  // Sets the alarm of record i (`time` seconds since 1904, local time): the header's stamp (the given
  // header, which the caller writes back into its image; else the record's own header in `image` or the
  // stored record), record 0's next alarm, the notification and the entry. `i` is the record count for a
  // record about to be appended (then `image` is needed). With `appointment` (an alarm set by hand) the
  // calendar gets the appointment too. 1 set, 0 the record has no header.
  int SetRecordAlarm(CorvalinPDB& db, RecordSyncHeader* header, uint32_t time, uint32_t i, uint8_t* image,
                     bool appointment);
  // Removes the alarm of record i (its image when given, else the stored record): the entry and its
  // notification, the stamp and, when the record held it, record 0's next alarm; with `appointment` also
  // the calendar's appointment at the entry's moment. 1 removed; 0 the record had no entry here (or its
  // key could not be deleted: nothing changes then).
  int ClearRecordAlarm(CorvalinPDB& db, uint32_t i, uint8_t* image, bool appointment);

  // A start for a notification: 1 with the entry of the command line's handle in *pending, else -1.
  int HandleAlarmNotification(const std::string& commandLine, AlarmEntry* pending);
  // The reminder's answers on the entry's record (found with FindAlarmRecord first): Dismiss removes the
  // alarm; Snooze removes it and sets it again the database's snooze minutes after the old moment.
  int DismissAlarm(const AlarmEntry& entry, CorvalinPDB& db);
  int SnoozeAlarm(AlarmEntry& entry, CorvalinPDB& db);

 private:
  AlarmEntries entries_;
  NotificationStore notifications_;
  CalendarStore calendar_;
};

}  // namespace corvalin::handheld
