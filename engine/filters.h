// Filters: the six filter rows of record 0 (NOT, AND/OR and parenthesised groups), the link filters that
// restrict a linked child window to the records of its parent record, the visible-record table and the
// steps through the records that pass.
//
// The 20 link-filter entries are process-wide, one per list-window slot; record windows fill them and
// the filter code only reads them. Filter operations of a database object are in corvalin_pdb.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;

constexpr int kWindowSlotCount = 20;
constexpr int kLinkTextSize = 256;

// Link numbers with a meaning of their own.
constexpr int32_t kLinkNone = -1;          // no link (program start)
constexpr int32_t kLinkRelationship = -2;  // the entry holds relationship data
constexpr int32_t kLinkDbPopupPick = -3;   // the window picks a value for a DB Popup field
constexpr int32_t kLinkModeNoFilter = -4;  // the window's own entry: no link filter applies
constexpr int32_t kLinkLinkedPick = -5;    // the window picks the record a Linked field points to
constexpr int32_t kLinkModeOther = -6;     // a window mode without link filter

// One link-filter entry.
struct LinkFilter {
  int32_t linkCode = kLinkNone;       // the parent record's Link value, or one of the codes above
  int32_t linkField = -1;             // the Linked (or relationship key) field tested in the child records
  int32_t parentRecord = -1;          // kept for the record editor: the parent's record index
  RecordKey parentKey;                // key of the parent record (all zero when it has no header)
  char linkText[kLinkTextSize] = {};  // display text of the parent, or the relationship data
  int32_t positionRequest[2] = {-1, -1};  // kept for the record editor: record mode, form id
};

// The entry of window slot s (0-19); null for any other number.
LinkFilter* LinkFilterEntry(int slot);
// Every entry back to its start state (link number -1, field -1, empty text, requests -1).
void ResetLinkFilters();

// The link filter that applies to the database shown in window slot `slot`, or null. The database is
// the one the host reports for the slot (EngineHost::DatabaseInWindowSlot).
LinkFilter* GetLinkFilter(int slot);
// The same for a database known to be shown in that slot (null `shown`: no database, so null).
LinkFilter* GetLinkFilter(int slot, const CorvalinPDB* shown);
// The link filter of the window a database object is bound to (its windowSlot and linkingSlot).
LinkFilter* WindowLinkFilter(const CorvalinPDB& db);
// The link-filter entry of slot a - 1; null for 0, -1 and numbers past the last slot.
LinkFilter* GetWindowLinkContext(int a);

// The result of filter row `row` (0-5) of the database's record 0 for a packed record image of `size`
// bytes: 0 or 1. A row fails when its field has no value in the image or its type is unknown.
int EvaluateFilterRow(const CorvalinPDB& db, int row, const uint8_t* image, uint32_t size);

// Case-insensitive substring test on Windows-1252 text: 1 when `part` occurs in the first `length`
// bytes of `text` (up to its first NUL); an empty part occurs in every text.
int TextContainsNoCase(const char* text, size_t length, const char* part);

}  // namespace corvalin
