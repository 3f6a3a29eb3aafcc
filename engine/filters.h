// Filters: the six filter rows of record 0 (NOT, AND/OR and parenthesised groups), the link filters that
// restrict a linked child window to the records of its parent record, the visible-record table and the
// steps through the records that pass.
//
// The link-filter entries belong to the program's list windows (WindowLinks, window_links.h): record
// windows fill them and the filter code only reads them, for databases bound to a window. Filter
// operations of a database object are in corvalin_pdb.h.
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

}  // namespace corvalin
