// The database settings that the properties dialogs edit, without Qt: the snooze arithmetic of the alarm
// settings, the moves of the field order dialog, the access levels of the security dialogs, and the
// rename of a forms data file that waits for the database's next save under its new name.
#pragma once

#include <cstdint>
#include <string>

#include "db_info.h"

namespace corvalin {

class CorvalinPDB;

// ---- Alarms ----
// The places inside record 0's alarmSettings.
enum AlarmSettingByte : int {
  kAlarmAllowed = 0,
  kAlarmAutomatic = 1,
  kAlarmDateField = 2,
  kAlarmTimeField = 3,
  kAlarmReminderField1 = 4,
  kAlarmReminderField2 = 5,
  kAlarmSnoozeUnit = 6,
};
constexpr int kSnoozeUnitCount = 5;  // minutes, hours, days, weeks, years
// The file keeps the snooze time in 16 bits.
constexpr uint32_t kMaxSnoozeMinutes = 65535;
// Minutes of one snooze unit (1, 60, 1,440, 10,080, 525,600); units outside 0-4 count as minutes.
uint32_t SnoozeUnitMinutes(int unit);
// The amount shown for stored minutes in a unit (integer division).
uint32_t SnoozeAmountShown(uint32_t minutes, int unit);
// The minutes stored for a typed amount (no number: 0), at most kMaxSnoozeMinutes; `capped` tells
// whether the amount was more than that.
uint32_t SnoozeMinutesOf(const std::string& amount, int unit, bool* capped);

// ---- Field order ----
// Swap the entry at `position` with the one above / below; the position of the moved entry (unchanged at
// the first / last position).
int MoveFieldUp(uint8_t (&order)[kFieldCount], int position);
int MoveFieldDown(uint8_t (&order)[kFieldCount], int position);

// ---- Access levels ----
constexpr int kAccessOperationCount = 8;
// The controls (and captions) of the operations 0-7 in the access dialog.
extern const char* const kAccessOperationControls[kAccessOperationCount];
extern const char* const kAccessOperationCaptions[kAccessOperationCount];
// The level names 0-3; "View Records Only" (3) is offered for Edit Records (operation 2) only.
extern const char* const kAccessLevelNames[4];
int AccessLevelChoices(int operation);

// ---- The forms data file of a renamed database ----
// Notes that the forms file at `formsPath` is to take the header name `newFormsName` once `db` has been
// saved under the name `newDatabaseName` (a later note for the same database replaces it).
void NoteFormsRename(const CorvalinPDB* db, const std::string& formsPath, const std::string& newFormsName,
                     const std::string& newDatabaseName);
// After a successful save of `db`: when a rename is noted for it and the database now carries the noted
// name, the forms file is renamed (RenameFormsFile) and the note dropped. 1 renamed, 0 nothing to do,
// -1 the rename failed (the note is dropped, the forms file stays as it was).
int CarryOutFormsRename(const CorvalinPDB* db);
// FindFormsFile for the database named `name` at `databasePath`: true with the forms file's path.
bool FindDatabaseFormsFile(const std::string& name, const std::string& databasePath, std::string* formsPath);
// Drops a note (the database closes without a save).
void ForgetFormsRename(const CorvalinPDB* db);
bool FormsRenamePending(const CorvalinPDB* db);

}  // namespace corvalin
