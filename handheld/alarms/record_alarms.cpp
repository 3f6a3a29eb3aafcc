/*
 * Keeps a registry entry per record alarm that ties a notification handle to a database path, a
 * record number and the record's key, and keeps the record header's alarm stamp in step with it.
 * Setting an alarm reads the header from the image or the stored record, finds or creates the
 * notification, stamps the header and writes the entry. If the entry cannot be stored, the new
 * notification is cleared again. Clearing deletes the entry first and only then touches the
 * notification and the stamp. A program started for a notification reads the entry through the
 * handle on its command line, then locates the record by its key.
 */
#include "record_alarms.h"

#include <cstdlib>
#include <cstring>

#include "alarms.h"
#include "corvalin_pdb.h"
#include "held_file.h"
#include "identity.h"

namespace corvalin::handheld {

namespace {

// Longer stored values make ReadAlarmEntry fail rather than be cut. A 1021-character path is
// rejected.
constexpr size_t kPathLimit = 1020;   // characters of "DBPath" read
constexpr size_t kNumberLimit = 100;  // characters of "RecNum" and "AlarmTime" read

std::string EntryKey(uint32_t notification) { return std::string(kAlarmsKey) + "\\" + std::to_string(notification); }

bool SamePath(const std::string& a, const std::string& b) { return RegistryNamesEqual(a, b); }

// The record's header from the image or the stored record.
bool RecordHeader(const CorvalinPDB& db, uint32_t i, const uint8_t* image, RecordSyncHeader* header) {
  if (image) return DecodeImageSyncHeader(image, db.FullRecordSize(), header) != 0;
  return db.GetRecordHeader(i, header) != 0;
}

// Writes the header back: into the image, else into the stored record (SetRecordHeader marks the
// database modified).
bool PutHeader(CorvalinPDB& db, uint32_t i, uint8_t* image, const RecordSyncHeader& header) {
  if (image) {
    PutRecordSyncHeader(header, image);
    return true;
  }
  return db.SetRecordHeader(i, header) != 0;
}

}  // namespace

uint32_t AlarmStamp(uint32_t time) { return AlarmStampOfSeconds(time); }

int AlarmEntries::WriteAlarmEntry(const AlarmEntry& entry) {
  const std::string key = EntryKey(entry.notification);
  uint8_t bytes[kRecordKeySize];
  EncodeRecordKeyTo(entry.key, bytes);
  const bool written = store_.WriteBinary(key, "GUID", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes)) &&
                       store_.WriteString(key, "DBPath", entry.path) &&
                       store_.WriteString(key, "RecNum", std::to_string(entry.record)) &&
                       store_.WriteString(key, "AlarmTime", std::to_string(entry.time));
  return written ? 0 : -1;
}

int AlarmEntries::ReadAlarmEntry(AlarmEntry& entry) const {
  const std::string key = EntryKey(entry.notification);
  std::string guid, path, record, time;
  if (!store_.ReadBinary(key, "GUID", guid) || guid.size() != kRecordKeySize || !store_.ReadString(key, "DBPath", path) ||
      !store_.ReadString(key, "RecNum", record) || !store_.ReadString(key, "AlarmTime", time)) {
    return -1;
  }
  // The entry is only filled after every check passes, so a failed read leaves everything but
  // entry.notification as it was.
  if (path.size() > kPathLimit || record.size() > kNumberLimit || time.size() > kNumberLimit) return -1;
  uint32_t recordNumber = 0, moment = 0;
  if (!ParseDecimal(record, &recordNumber) || !ParseDecimal(time, &moment)) return -1;
  RecordKeyFromHeader(&entry.key, reinterpret_cast<const uint8_t*>(guid.data()));
  entry.path = path;
  entry.record = recordNumber;
  entry.time = moment;
  return 0;
}

int AlarmEntries::EnumerateAlarmEntries(const RecordSyncHeader& header, const std::string& path,
                                        AlarmEntry* entry) const {
  for (const std::string& name : store_.SubKeyNames(kAlarmsKey)) {
    AlarmEntry candidate;
    // Key names that are not decimal numbers, or are 0, are skipped, so stray keys under Alarms do
    // no harm.
    if (!ParseDecimal(name, &candidate.notification) || candidate.notification == 0) continue;
    if (ReadAlarmEntry(candidate) != 0) continue;
    // The first readable entry in SubKeyNames order that matches both the record key and the path
    // (compared as registry names) wins.
    if (KeyDiffersFromHeader(candidate.key, header) || !SamePath(candidate.path, path)) continue;
    *entry = candidate;
    return 1;
  }
  return 0;
}

int AlarmEntries::DeleteAlarmKey(uint32_t notification) { return store_.DeleteKey(EntryKey(notification)) ? 1 : 0; }

void AlarmEntries::RememberAlarmRecord(const std::string& path, uint32_t record) {
  // Both writes ignore failure.
  store_.WriteString(kAlarmProgramKey, "AlarmDatabase", path);
  store_.WriteString(kAlarmProgramKey, "LastRecord", std::to_string(record));
}

uint32_t NotificationOfCommandLine(const std::string& commandLine) {
  const size_t blank = commandLine.find(' ');
  if (blank == std::string::npos) return 0;
  // Extra blanks after the first one are skipped. Digit scanning stops at the first non-digit, so
  // "17abc" passes only "17" to ParseDecimal. "x" passes an empty string, which yields 0.
  size_t start = blank + 1;
  while (start < commandLine.size() && commandLine[start] == ' ') ++start;
  size_t end = start;
  while (end < commandLine.size() && commandLine[end] >= '0' && commandLine[end] <= '9') ++end;
  uint32_t handle = 0;
  return ParseDecimal(commandLine.substr(start, end - start), &handle) ? handle : 0;
}

int StoreAlarmEntry(AlarmEntries& entries, AlarmEntry& entry, CorvalinPDB& db, uint32_t time, uint32_t i,
                    uint8_t* image, uint32_t notification) {
  entry.notification = notification;
  entry.path = db.GetFilePath();
  entry.record = i;
  entry.time = time;
  RecordSyncHeader header;
  if (!RecordHeader(db, i, image, &header)) return -1;
  header.alarm = AlarmStamp(time);
  if (!PutHeader(db, i, image, header)) return -1;
  RecordKeyOfHeader(header, &entry.key);
  return entries.WriteAlarmEntry(entry);
}

int ScheduleRecordAlarm(AlarmEntries& entries, NotificationService& notifications, CorvalinPDB& db, uint32_t time,
                        uint32_t i, uint8_t* image) {
  RecordSyncHeader header;
  if (!RecordHeader(db, i, image, &header)) return -1;
  AlarmEntry found;
  if (!entries.EnumerateAlarmEntries(header, db.GetFilePath(), &found)) {
    const uint32_t notification = notifications.Set(0, time);
    if (notification == 0) return -1;
    AlarmEntry entry;
    const int result = StoreAlarmEntry(entries, entry, db, time, i, image, notification);
    // Without this, a notification could go off with no entry to say which record it belongs to.
    if (result != 0) notifications.Clear(notification);  // no notification without its entry
    return result;
  }
  // Set may hand back a new handle when found.notification is no longer set. The stale key is then
  // deleted, and StoreAlarmEntry rewrites `found` under the new handle.
  const uint32_t notification = notifications.Set(found.notification, time);
  if (notification == 0) return -1;
  if (notification != found.notification) entries.DeleteAlarmKey(found.notification);
  StoreAlarmEntry(entries, found, db, time, i, image, notification);
  return -1;
}

int ClearAlarmEntry(AlarmEntries& entries, NotificationService& notifications, const AlarmEntry& entry,
                    CorvalinPDB& db, uint8_t* image) {
  // The notification and the stamp are touched only once the key is gone. The notification is
  // cleared whether or not the header check below succeeds.
  if (!entries.DeleteAlarmKey(entry.notification)) return 0;
  notifications.Clear(entry.notification);
  RecordSyncHeader header;
  if (image) {
    if (!DecodeImageSyncHeader(image, db.FullRecordSize(), &header)) return 0;
  } else if (!db.GetRecordHeader(entry.record, &header)) {
    return 0;
  }
  // A record at entry.record that carries another key keeps its stamp, even though the entry and
  // the notification are already gone.
  if (KeyDiffersFromHeader(entry.key, header)) return 0;
  header.alarm = 0;
  return PutHeader(db, entry.record, image, header) ? 1 : 0;
}

int HandleAlarmNotification(AlarmEntries& entries, NotificationService& notifications,
                            const std::string& commandLine, AlarmEntry* pending) {
  notifications.HandleAppNotifications();
  const uint32_t handle = NotificationOfCommandLine(commandLine);
  if (handle == 0) return -1;
  pending->notification = handle;
  return entries.ReadAlarmEntry(*pending) == 0 ? 1 : -1;
}

int FindAlarmRecord(AlarmEntry& entry, const CorvalinPDB& db) {
  RecordSyncHeader header;
  // The bound check comes first so GetRecordHeader is never asked for a record past the end.
  // Otherwise the whole database is searched by key.
  if (entry.record < db.GetRecordCount() && db.GetRecordHeader(entry.record, &header) &&
      !KeyDiffersFromHeader(entry.key, header)) {
    return 1;
  }
  const int found = db.FindRecordByKey(entry.key);
  if (found < 0) return 0;
  entry.record = static_cast<uint32_t>(found);
  return 1;
}

int SnoozeAlarm(AlarmEntry& entry, CorvalinPDB& db) {
  // The delay counts from the entry's old moment, not the clock. With snoozeMinutes 5 and time
  // now+900, the new moment is now+1200. The minutes are masked to 16 bits before the
  // multiplication by 60.
  const uint32_t time = entry.time + (db.GetInfo().snoozeMinutes & 0xFFFFu) * 60u;
  entry.time = time;
  // The record's stamp and the database's next alarm; the engine's host then sets the record's entry and
  // notification (EngineHost::RecordAlarmScheduled).
  ScheduleAlarm(db, nullptr, time, entry.record, nullptr);
  return 0;
}

}  // namespace corvalin::handheld
