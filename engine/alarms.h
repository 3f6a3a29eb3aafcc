// Record alarms: each record keeps its alarm as a minute stamp in its sync header, and record 0 keeps the
// earliest pending alarm of the database (time in seconds since 1904, record index and record key) so
// that a handheld can set one system alarm without scanning the records. The operations are members of
// the database object (ExpireAlarm, ComputeAlarm, ScheduleAlarm, FindNextAlarm).
#pragma once

#include <cstdint>

#include "db_info.h"

namespace corvalin {

// The bytes of record 0's alarmSettings that the engine reads.
constexpr int kAlarmsAllowed = 0;    // 1 "Allow alarms to be set in database"
constexpr int kAlarmsAutomatic = 1;  // 0 "Manual", 1 "Automatic"
constexpr int kAlarmDateField = 2;   // date field of automatic alarms
constexpr int kAlarmTimeField = 3;   // time field of automatic alarms

// The minute stamp (minutes since 2000, 24 bits) of a time in seconds since 1904; 0 for 0.
uint32_t AlarmStampOfSeconds(uint32_t secondsSince1904);

// 1 when the database allows alarms and takes them from its date and time fields.
int AlarmsAreAutomatic(const DbInfoRecord& info);

}  // namespace corvalin
