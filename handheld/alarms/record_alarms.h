// The handheld program's record alarms outside its windows: the alarm entries under
// "Software\Corvalin3\Alarms" that tie a system notification to a database file and a record, and setting,
// re-arming, finding and clearing a record's alarm with its entry and notification.
//
// One key per alarm, named by the notification handle in decimal, with the values "GUID" (the record's
// 14-byte key, binary), "DBPath", "RecNum" and "AlarmTime" (seconds since 1904, local time). An entry
// belongs to one record of one database file: it is found by the record's key and the database path
// together, so that a copy of a database (whose records carry the same keys) keeps alarms of its own.
//
// The notifications go through NotificationService (notification_store.h keeps them in a file of the
// device); the entries through a RegistryStore. No Qt.
#pragma once

#include <cstdint>
#include <string>

#include "pdb_format.h"
#include "registry_store.h"

namespace corvalin {
class CorvalinPDB;
}

namespace corvalin::handheld {

inline constexpr const char* kAlarmsKey = "Software\\Corvalin3\\Alarms";
inline constexpr const char* kAlarmProgramKey = "Software\\Corvalin3";
// The word before the notification handle on the command line of a program started for an alarm.
inline constexpr const char* kNotificationCommand = "AppRunToHandleNotification";

struct AlarmEntry {
  uint32_t notification = 0;  // the notification's handle, also the name of the entry's key
  std::string path;           // the database file
  uint32_t record = 0;        // the record's number when the alarm was set (corrected when it moved)
  RecordKey key;              // the record's key
  uint32_t time = 0;          // the alarm moment, seconds since 1904, local time
};

// The system's user notifications of the program: one sounds and starts the program at its moment.
class NotificationService {
 public:
  virtual ~NotificationService() = default;
  // Sets a notification at `time` (seconds since 1904, local time): a new one when `existing` is 0 or no
  // longer set, else `existing` moved to that time. The handle, 0 on failure.
  virtual uint32_t Set(uint32_t existing, uint32_t time) = 0;
  // Removes a notification; false when there was none.
  virtual bool Clear(uint32_t handle) = 0;
  // Marks the notifications of the program that have gone off as handled.
  virtual void HandleAppNotifications() = 0;
};

// The minute stamp of an alarm moment as the record header keeps it: (time + 1,265,437,696) / 60 in
// 32-bit arithmetic, its low 24 bits (0 is no alarm).
uint32_t AlarmStamp(uint32_t time);

// The entries of a registry store.
class AlarmEntries {
 public:
  explicit AlarmEntries(RegistryStore store = RegistryStore()) : store_(std::move(store)) {}

  // Writes the entry's four values under its notification's key: 0, or -1 when the store failed.
  int WriteAlarmEntry(const AlarmEntry& entry);
  // Reads the entry of entry.notification: 0 when all four values were read (a key of another length
  // than 14 bytes or a number that is not one counts as missing), else -1.
  int ReadAlarmEntry(AlarmEntry& entry) const;
  // The entry of the record with this header in the database at `path`: 1 with it in *entry, 0 none.
  int EnumerateAlarmEntries(const RecordSyncHeader& header, const std::string& path, AlarmEntry* entry) const;
  // Deletes the entry's key: 1 deleted, 0 not.
  int DeleteAlarmKey(uint32_t notification);
  // "AlarmDatabase" = path and "LastRecord" = the record under "Software\Corvalin3".
  void RememberAlarmRecord(const std::string& path, uint32_t record);

  RegistryStore& Store() { return store_; }

 private:
  RegistryStore store_;
};

// The notification handle of a command line: the decimal number after its first blank; 0 when there is
// no blank, no number or the number is 0 or does not fit.
uint32_t NotificationOfCommandLine(const std::string& commandLine);

// Sets record i's alarm at `time` with its entry and notification; the header is taken from (and written
// back into) the full-size record image when one is given, else the stored record (the database is then
// marked modified). A record that has an entry already re-arms its notification and rewrites the entry.
// 0 a new entry was written; -1 otherwise (also after a re-arm, and when no notification could be set).
int ScheduleRecordAlarm(AlarmEntries& entries, NotificationService& notifications, CorvalinPDB& db, uint32_t time,
                        uint32_t i, uint8_t* image);
// Fills the entry (notification, path, record, time, the record's key), puts the alarm stamp into the
// record's header and writes the entry: 0 written, -1 not (no header, or the store failed).
int StoreAlarmEntry(AlarmEntries& entries, AlarmEntry& entry, CorvalinPDB& db, uint32_t time, uint32_t i,
                    uint8_t* image, uint32_t notification);
// Removes the entry and its notification and clears the record's alarm stamp (in the image when given,
// else in the stored record entry.record, which must carry the entry's key): 1 cleared, 0 otherwise
// (nothing happens when the entry's key cannot be deleted).
int ClearAlarmEntry(AlarmEntries& entries, NotificationService& notifications, const AlarmEntry& entry,
                    CorvalinPDB& db, uint8_t* image);
// The start for a notification: marks the program's notifications handled and reads the entry of the
// command line's handle into *pending: 1 read, -1 otherwise.
int HandleAlarmNotification(AlarmEntries& entries, NotificationService& notifications,
                            const std::string& commandLine, AlarmEntry* pending);
// The entry's record: entry.record when it carries the key, else the first record that does (entry.record
// then names it). 1 found, 0 not.
int FindAlarmRecord(AlarmEntry& entry, const CorvalinPDB& db);
// The snoozed alarm: entry.time plus the database's snooze minutes, set on the entry's record through
// ScheduleAlarm (whose host sets the entry and notification). 0.
int SnoozeAlarm(AlarmEntry& entry, CorvalinPDB& db);

}  // namespace corvalin::handheld
