// Filters: the six filter rows of record 0 (NOT, AND/OR and parenthesised groups), the link filters that
// restrict a linked child window to the records of its parent record, the visible-record table and the
// steps through the records that pass.
//
// The link-filter entries belong to the program's list windows (WindowLinks, window_links.h): record
// windows fill them and the filter code only reads them, for databases bound to a window. The filter
// operations below take the database (its filter rows, bound filter table and bound window); the filter
// table is rebuilt by CorvalinPDB::CreateFilterTable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db_info.h"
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

// The link filter of the window a database object is bound to (CorvalinPDB::BindWindow); null when it
// is bound to none.
LinkFilter* WindowLinkFilter(const CorvalinPDB& db);

// The six filter rows of a database's record 0 made ready for testing many records: the grouping
// (NOT, AND/OR joins, parentheses) worked out once, the bounds read once (number texts parsed, date
// presets turned into day numbers as of the moment it is made), the searched texts folded once. A record
// is then tested with one walk along its field list, and a row whose result can no longer change the
// outcome is not evaluated; the results are those of EvaluateFilters and IsRecordInFilter.
//
// It refers to the database and the link filter: make it again when the filter rows, the layout or the
// link filter change. Cheap to make (no allocation); used by one thread at a time.
class PreparedFilter {
 public:
  // `link`: the link filter a record must also match (as IsRecordInFilter); null for none.
  explicit PreparedFilter(const CorvalinPDB& db, const LinkFilter* link = nullptr);
  PreparedFilter(const PreparedFilter&) = delete;
  PreparedFilter& operator=(const PreparedFilter&) = delete;

  // The value of the rows for a packed image: -1 when no row is enabled, else 0 or 1 (EvaluateFilters).
  int Evaluate(const uint8_t* image, uint32_t size) const;
  // 0 when record i fails the rows or the link filter, or has no image; else 1 (IsRecordInFilter).
  int Passes(uint32_t i) const;
  // The same for the packed image of a record in the table (null: fails).
  int PassesImage(const uint8_t* image, uint32_t size) const;

  // Filter row `row` (0-5) alone, whether enabled or not, over a packed image: 0 or 1 (EvaluateFilterRow).
  static int EvaluateRow(const CorvalinPDB& db, int row, const uint8_t* image, uint32_t size);

 private:
  // How one row tests its value.
  enum class Rule : uint8_t {
    kNever,        // a field outside 0-99, an unknown type, a Calculated field of an unknown result type
    kAlways,       // types without a condition: pass when the record has the field
    kText,         // contains the searched text (an empty search: the value is empty)
    kLinkedText,   // the text after the 24 key bytes, by the text rule
    kNumber,       // a number text between two number bounds
    kInt32,        // a signed 4-byte value in a range
    kUInt32,       // an unsigned 4-byte value in a range (Unique, Date)
    kTime,         // the 3 time bytes as one number in a range
    kLeadingInt,   // the leading integer of a text in a signed range (Calculated integer results)
    kLeadingUInt,  // the same read unsigned (Calculated time and date results)
    kCheckBox,     // the value byte equals the bound
    kPopup,        // the 14-byte key equals the bound's
  };
  struct Row {
    Rule rule = Rule::kNever;
    int8_t field = -1;
    int8_t slot = -1;  // where the cursor keeps the field's place (slotOfField_)
    uint8_t searchLength = 0;
    int64_t low = 0, high = 0;  // integer bounds, signedness already applied
    double lowNumber = 0, highNumber = 0;
    uint8_t search[40] = {};  // the searched text, folded to lower case; or the Pop-Up key
  };
  // A row or a parenthesised group, with the join that puts it after the values before it.
  struct Item {
    uint8_t orJoin = 0;  // joined by OR (else AND); the first item of a group has no join
    uint8_t negate = 0;  // the row's NOT
    int8_t row = -1;     // index into rows_, or -1 for a group
    int8_t group = -1;   // index into groups_ when row is -1
  };
  struct Group {
    int count = 0;
    Item items[kFilterRowCount];
  };

  class Cursor;
  PreparedFilter(const CorvalinPDB& db, int row);  // row `row` alone
  int Compile(int first, int topLevel, int stopAtClose, Group* group);
  int EvaluateGroup(const Group& group, Cursor& cursor) const;
  int TestRow(const Row& row, Cursor& cursor) const;
  void PrepareRow(int r);

  const CorvalinPDB& db_;
  const LinkFilter* link_;
  int fieldStartByte1_;  // where the field list starts after a header byte of 1
  int rowCount_ = 0;
  int groupCount_ = 0;
  int slotCount_ = 0;  // distinct fields the rows test
  int8_t slotOfField_[kFieldCount];
  Row rows_[kFilterRowCount];
  Group top_;
  Group groups_[kFilterRowCount];
};

// The result of filter row `row` (0-5) of the database's record 0 for a packed record image of `size`
// bytes: 0 or 1. A row fails when its field has no value in the image or its type is unknown.
int EvaluateFilterRow(const CorvalinPDB& db, int row, const uint8_t* image, uint32_t size);

// Case-insensitive substring test on Windows-1252 text: 1 when `part` occurs in the first `length`
// bytes of `text` (up to its first NUL); an empty part occurs in every text.
int TextContainsNoCase(const char* text, size_t length, const char* part);

// ---- Filters over a database's records: its filter rows, a link filter (null: none) and the filter
// table bound to it ----
// 0 when record i fails the filter rows or the link filter (or its slot is empty), else non-zero.
int IsRecordInFilter(const CorvalinPDB& db, uint32_t i, const LinkFilter* link);
// The same with the link filter of the window the database is bound to (IsRecordShown).
int IsRecordInFilter(const CorvalinPDB& db, uint32_t i);
int IsRecordShown(const CorvalinPDB& db, uint32_t i);
// The six rows of record 0 over a packed image: -1 when no row is enabled, else 0 or 1.
int EvaluateFilters(const CorvalinPDB& db, const uint8_t* image, uint32_t size);
// The rows from `first` on, left to right; *last gets the row where the evaluation ended. Without
// any enabled row the result is -1.
int EvaluateFilterGroup(const CorvalinPDB& db, int first, int* last, const uint8_t* image, uint32_t size,
                        int topLevel, int stopAtClose);
// 1 when the record belongs to the filter's parent record.
int MatchLinkFilter(const CorvalinPDB& db, const LinkFilter& link, const uint8_t* image, uint32_t size);
// Index of record i in the bound filter table; -1 when absent or no table is bound.
int32_t FilterTablePosition(const CorvalinPDB& db, uint32_t i);
// 1 when a filter row is enabled or the bound window has a link filter.
int HasActiveFilter(const CorvalinPDB& db);
// Moves *position to the n-th passing record after it (or before it, backwards) and returns it; -1
// (position unchanged) when there is none. Starts -1 and -2 mean "before the first record".
int32_t StepInFilter(const CorvalinPDB& db, int32_t* position, int n, int backwards, const LinkFilter* link);
// The same through the records the link filter alone selects, the database's filter rows left out: the
// records linked to a parent, whatever the linked database's own filter shows.
int32_t StepInLinkFilter(const CorvalinPDB& db, int32_t* position, int n, int backwards, const LinkFilter& link);
// 1 when record i has an image that the link filter alone selects (the filter rows left out).
int PassesLinkFilter(const CorvalinPDB& db, uint32_t i, const LinkFilter& link);
int32_t FindNextInFilter(const CorvalinPDB& db, int32_t* position, int n, int backwards);
// The first (last) passing record; 0 when none passes.
int32_t FirstInFilter(const CorvalinPDB& db);
int32_t LastInFilter(const CorvalinPDB& db);
// 1 and *position = the first record whose field j holds the link number (a record without the field
// reads 0); with matchKey the record must also carry *key, without it its key is copied to *key.
// 0 and *position = 0 when there is none.
int FindRecordByLinkNumber(const CorvalinPDB& db, uint32_t* position, uint32_t linkNumber, int field,
                           RecordKey* key, int matchKey);
// The selection text of a linked record: "A", field j's 4-byte link number, the 20 header bytes and
// the display text of the field's displayField (an empty text when the record lacks field j). The text
// holds binary bytes; up to 280 bytes are written, never more than size. -1 for an empty slot or a
// buffer too small for the 25 key bytes, else 0.
int GetLinkKey(const CorvalinPDB& db, uint32_t position, int field, char* out, size_t size);
// (links.cpp) The display text of field j of the next record after i that passes the filter: 0 with
// the text, -1 (empty text) when there is none.
int NextFilteredFieldText(const CorvalinPDB& db, int field, uint32_t i, char* buffer, size_t size);

}  // namespace corvalin
