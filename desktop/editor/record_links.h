// Following a record's fields into other databases, for both record windows (the record editor's field
// buttons and the designed form's actions): a Link shows the child records of this record, a Linked
// field lets the user pick its parent record, a Relationship shows the records related by a value, a DB
// Popup lets the user pick a value, and a plain jump opens another database on a record mode and form.
// The follower checks for a free window slot and the other file, fills the owner slot's LinkFilter, the
// PendingPick table and the LinkRequest, writes the record through the window, and asks the shell to
// open the other database in a new list window bound to the owner.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "record_window_steps.h"

namespace corvalin {

class CorvalinPDB;
class DatabaseOpener;
class TDBListView;
class TDatabaseListView;

// What a follower needs of the record window.
struct FollowContext {
  TDatabaseListView* main = nullptr;
  TDBListView* owner = nullptr;
  // The part that opens the other database's list window (the neighbours' opener); null: nothing opens.
  DatabaseOpener* opener = nullptr;
  // Stores the window's controls and writes the record; the result of the write.
  std::function<RecordWriteResult()> writeRecord;
  // The window's record index after the write (the parent record of the link).
  std::function<uint32_t()> recordIndex;
  // The position request for the other list window (record mode, form id; -1, -1 none) and how it opens
  // (1 shown normally, 0 as the other window decides).
  int recordMode = -1;
  int formId = -1;
  int show = 1;
};

// Results of a follower.
enum class FollowResult {
  kOpened,     // the other database was opened in a new list window
  kRefused,    // the shell refused to open it (its own message); the record stays written
  kNoSlot,     // "There are too many databases already open." (nothing written)
  kNoFile,     // the other database is missing (nothing written)
  kNotWritten, // the record could not be written (the window stays as it was)
  kNothing,    // no database, no buffer or not a field of that type
};

FollowResult FollowLink(const FollowContext& context, int field);
FollowResult FollowLinked(const FollowContext& context, int field);
FollowResult FollowRelationship(const FollowContext& context, int field);
FollowResult FollowDbPopup(const FollowContext& context, int field);
// Follows the field by its type (Link, Linked, DB Popup, Relationship); kNothing for other types.
FollowResult FollowField(const FollowContext& context, int field);
// Opens the database named `name` beside the owner's database, on the context's position request; the
// owner slot's link filter then names no link (linkCode and linkField -1), so the other list shows all
// its records.
FollowResult JumpToOtherDatabase(const FollowContext& context, const QString& name);

}  // namespace corvalin
