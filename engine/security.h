// Security levels and categories. Record 0 restricts eight operations, each to full access, access after
// the database's access password, no access or (for editing) viewing only; the check asks for the
// password through the host. Databases are grouped by a category name kept in their record 0 and a
// process-wide list of category names kept in the registry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db_info.h"

namespace corvalin {

// The operations whose levels record 0 keeps (2 bits each in securityLevels, operation n at bit 2n).
enum SecurityOperation : int {
  kOpOpenDatabase = 0,
  kOpAddRecords = 1,
  kOpEditRecords = 2,
  kOpDeleteRecords = 3,
  kOpDbProperties = 4,
  kOpDeleteDatabase = 5,
  kOpEditPopups = 6,
  kOpBeamDatabase = 7,
};
constexpr int kSecurityOperationCount = 8;

// The levels.
enum AccessLevel : int {
  kAccessFull = 0,              // "Full Access"
  kAccessPasswordRequired = 1,  // "Password Required"
  kAccessNone = 2,              // "No Access"
  kAccessViewOnly = 3,          // "View Records Only"
};

// The level of operation n (0-7); "No Access" for any other n.
int AccessLevelOf(const DbInfoRecord& info, int operation);
// Stores the level of operation n; 1, or 0 (nothing changed) for an operation or level out of range.
int SetAccessLevel(DbInfoRecord* info, int operation, int level);
// Opening: 0 free, 1 the access password is asked for, -1 refused ("No Access" and "View Records Only").
int OpenAccessLevel(const DbInfoRecord& info);
// 1 allowed, 2 view only, 0 refused, for operation n of a database with the layout (record 0) given.
// "Password Required" asks for the access password, unless nobody is there to answer: a check made
// `unattended` (the desktop's closing of its windows after a time without use) or in the program's
// silent mode (EngineSettings::silent) refuses at once. A refusal shows
// "Sorry, You do Not have Security Access to Perform this Operation!" when `show` is set and the check
// is neither unattended nor silent. The data exchange tool grants "Password Required" without asking and shows the refusal without
// an icon (nothing for a quiet database: `quiet`, CorvalinPDB::IsQuiet); the ODBC driver and the sync
// utility make no check (1); the handheld shows its pending-item notice and grants. The same check of a
// database object is CheckAccessLevel (database_messages.h).
int CheckAccessLevelOf(const DbInfoRecord& layout, int operation, int show, bool quiet, bool unattended = false);
// Asks for the layout's access password (mode 0) until it is typed (1) or the prompt is cancelled (0);
// each wrong password shows "Password Incorrect!".
int PromptAccessPassword(const DbInfoRecord& layout);
// The handheld's password step: the notice "This is a pending item."; always 1.
int CheckPassword();

// 1 when view n of the layout is 0-19 and has its live-update flag set.
int IsViewLiveUpdate(const DbInfoRecord& layout, int view);

// Categories.
constexpr int kCategoryNameSize = 20;  // 19 characters and the terminator
constexpr int kCategorySlots = 80;
constexpr int kCategoryAddLimit = 79;
extern const char kCategoriesRegistryKey[];  // "SOFTWARE\Brevik Software\Corvalin4\Categories"
extern const char kUnfiledCategory[];        // "Unfiled": always first, never stored

// Copies the category of the database file's record 0 into out (20 bytes). 1, or 0 when the file
// cannot be read or memory is short (out is then empty).
int ReadCategoryFromFile(const char* path, char* out);
// 1 when the file's category equals the name exactly.
int DatabaseInCategory(const char* path, const char* category);

// The process-wide category list (names beside "Unfiled"), shared by all threads behind a lock.
// Adds a name (cut to 19 characters) at the end and returns the new count; 0 for an empty name,
// "Unfiled", a name already in the list, or a list that holds 79 names.
int AddCategory(const char* name);
// Empties the list and reads "Category0", "Category1", ... up to "Category79" from the registry,
// stopping at the first missing or empty value; returns the count.
int LoadCategories();
// Writes "Category0" .. for the names of the list (values beyond the count stay); 1, or 0 when a value
// could not be written.
int SaveCategories();
int CategoryCount();
// Copies name n of the list into out (kCategoryNameSize bytes): 1, or 0 (empty text) when n is out of
// range.
int CategoryName(int n, char* out);
// Empties the list.
void ClearCategories();

}  // namespace corvalin
