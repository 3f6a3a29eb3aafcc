// Record alarms: each record keeps its alarm as a minute stamp in its sync header, and record 0 keeps the
// earliest pending alarm of the database (time in seconds since 1904, record index and record key) so
// that a handheld can set one system alarm without scanning the records. The operations take the
// database (ExpireAlarm, ComputeAlarm, ScheduleAlarm, FindNextAlarm).
#pragma once

#include <cstdint>

#include "db_info.h"

namespace corvalin {

class CorvalinPDB;

// The bytes of record 0's alarmSettings that the engine reads.
constexpr int kAlarmsAllowed = 0;    // 1 "Allow alarms to be set in database"
constexpr int kAlarmsAutomatic = 1;  // 0 "Manual", 1 "Automatic"
constexpr int kAlarmDateField = 2;   // date field of automatic alarms
constexpr int kAlarmTimeField = 3;   // time field of automatic alarms

// The minute stamp (minutes since 2000, 24 bits) of a time in seconds since 1904; 0 for 0.
uint32_t AlarmStampOfSeconds(uint32_t secondsSince1904);

// 1 when the database allows alarms and takes them from its date and time fields.
int AlarmsAreAutomatic(const DbInfoRecord& info);

// ---- Record alarms of a database. Alarm times are seconds since 1904, 0 = none ----
// Clears record 0's next alarm when it lies before now, a change of record 0 that marks the database
// changed (it runs as a record's alarm is kept, which changes that record in any case).
void ExpireAlarm(CorvalinPDB& db);
// Automatic alarms: the record's date and time fields give the alarm, scheduled when it lies ahead.
// 0 unless alarms are on and automatic and a buffer is given; else 1.
int ComputeAlarm(CorvalinPDB& db, RecordSyncHeader* header, uint32_t record, uint8_t* buffer);
// Sets the header's alarm stamp (the caller writes the header back into its record) and keeps record
// 0's next alarm. Without a header the record's own header (from the buffer, else the stored record)
// is changed and written back. 0 when there is no header to change, else 1.
int ScheduleAlarm(CorvalinPDB& db, RecordSyncHeader* header, uint32_t t, uint32_t record, uint8_t* buffer);
// Stores the earliest pending record alarm (record `record` read from the buffer when one is given) as
// the next alarm: 2 found; 0 none, and the next alarm is cleared.
int FindNextAlarm(CorvalinPDB& db, const uint8_t* buffer, uint32_t record);

}  // namespace corvalin
