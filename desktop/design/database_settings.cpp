/*
 * Carries out the Qt-free settings helpers declared beside it. Snooze amounts convert between a
 * unit and stored minutes, capped at the 16-bit limit. Field-order moves swap neighbouring
 * entries, and the access tables give captions and level counts. Pending forms-file renames live
 * in one process-wide map keyed by the database object's address and guarded by one mutex.
 * NoteFormsRename records the database's current file path with each note, and CarryOutFormsRename
 * removes a note only when the database's name and path still match it, then renames the file
 * outside the lock.
 */
#include "database_settings.h"

#include <cstring>
#include <map>
#include <mutex>

#include "corvalin_pdb.h"
#include "field_definition_state.h"
#include "forms_file.h"

namespace corvalin {

uint32_t SnoozeUnitMinutes(int unit) {
  // The index is the unit 0-4; any other unit falls back to 1, so it reads as minutes.
  static const uint32_t kMinutes[kSnoozeUnitCount] = {1, 60, 1440, 10080, 525600};
  return unit >= 0 && unit < kSnoozeUnitCount ? kMinutes[unit] : 1;
}

// Integer division drops the remainder: 100 stored minutes shown in hours (unit 1) give 1.
uint32_t SnoozeAmountShown(uint32_t minutes, int unit) { return minutes / SnoozeUnitMinutes(unit); }

uint32_t SnoozeMinutesOf(const std::string& amount, int unit, bool* capped) {
  // The product is taken in 64 bits so it cannot wrap before the cap is applied: 2 in years gives
  // 1,051,200 minutes, which stores as 65535 and sets *capped.
  const uint64_t minutes = uint64_t(uint32_t(CountOrZero(amount))) * SnoozeUnitMinutes(unit);
  if (capped) *capped = minutes > kMaxSnoozeMinutes;
  return minutes > kMaxSnoozeMinutes ? kMaxSnoozeMinutes : uint32_t(minutes);
}

int MoveFieldUp(uint8_t (&order)[kFieldCount], int position) {
  // Position 0 has nothing above it, and out-of-range positions are left alone; either way the
  // position comes back unchanged.
  if (position <= 0 || position >= kFieldCount) return position;
  std::swap(order[position], order[position - 1]);
  return position - 1;
}

int MoveFieldDown(uint8_t (&order)[kFieldCount], int position) {
  // The last position, kFieldCount - 1, has nothing below it, so it also comes back unchanged.
  if (position < 0 || position >= kFieldCount - 1) return position;
  std::swap(order[position], order[position + 1]);
  return position + 1;
}

const char* const kAccessOperationControls[kAccessOperationCount] = {
    "OpenDatabase", "AddRecords", "EditRecords", "DeleteRecords",
    "DBProperties", "DeleteDatabase", "EditPopups", "BeamDatabase"};
const char* const kAccessOperationCaptions[kAccessOperationCount] = {
    "Open Database", "Add Records", "Edit Records", "Delete Records",
    "DB Properties", "Delete Database", "Edit Popups", "Beam Database"};
const char* const kAccessLevelNames[4] = {"Full Access", "Password Required", "No Access", "View Records Only"};

// Only Edit Records (operation 2) offers the fourth level, View Records Only; every other
// operation offers levels 0-2.
int AccessLevelChoices(int operation) { return operation == 2 ? 4 : 3; }

namespace {

// One pending rename: the forms file and its new header name, plus the database name and file path
// the database must still carry when the rename is carried out.
struct FormsRename {
  std::string formsPath, newFormsName, newDatabaseName, databasePath;
};

// Function-local statics build the lock and the map once, on first use; every access to the map in
// this file holds this lock.
std::mutex& RenameLock() {
  static std::mutex lock;
  return lock;
}

std::map<const CorvalinPDB*, FormsRename>& Renames() {
  static std::map<const CorvalinPDB*, FormsRename> renames;
  return renames;
}

}  // namespace

void NoteFormsRename(const CorvalinPDB* db, const std::string& formsPath, const std::string& newFormsName,
                     const std::string& newDatabaseName) {
  if (!db) return;
  std::lock_guard<std::mutex> hold(RenameLock());
  // The file path at note time is kept so that a later object at the same address, or this one
  // moved to another file, no longer matches.
  Renames()[db] = {formsPath, newFormsName, newDatabaseName, db->GetFilePath()};
}

int CarryOutFormsRename(const CorvalinPDB* db) {
  FormsRename rename;
  {
    std::lock_guard<std::mutex> hold(RenameLock());
    auto it = Renames().find(db);
    // No note for this database: 0, and nothing is touched.
    if (it == Renames().end()) return 0;
    // Another database object at the same place, or the same one under another name or file: not ours.
    if (it->second.newDatabaseName != db->GetName() || it->second.databasePath != db->GetFilePath()) return 0;
    // A matching note is copied out and erased while the lock is held; the file rename itself runs
    // after the lock is released.
    rename = it->second;
    Renames().erase(it);
  }
  // Only a result of 1 from RenameFormsFile counts as renamed; any other result gives -1, and the
  // note is gone in both cases.
  return RenameFormsFile(rename.formsPath.c_str(), rename.newFormsName.c_str()) == 1 ? 1 : -1;
}

bool FindDatabaseFormsFile(const std::string& name, const std::string& databasePath, std::string* formsPath) {
  char path[1024] = {};
  // Only a result of 1 counts as found; formsPath may be null when the caller only needs to know
  // whether the file exists.
  if (FindFormsFile(name.c_str(), databasePath.c_str(), path, sizeof path, 1) != 1) return false;
  if (formsPath) *formsPath = path;
  return true;
}

void ForgetFormsRename(const CorvalinPDB* db) {
  std::lock_guard<std::mutex> hold(RenameLock());
  // Erasing a database that has no note does nothing.
  Renames().erase(db);
}

bool FormsRenamePending(const CorvalinPDB* db) {
  std::lock_guard<std::mutex> hold(RenameLock());
  return Renames().count(db) != 0;
}

}  // namespace corvalin
