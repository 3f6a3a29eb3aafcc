// Filters and the filter table: the six filter rows of record 0 evaluated left to right with NOT, AND/OR
// and parenthesised groups, the process-wide link filters of the list-window slots, the visible-record
// table of the bound window and the steps through the records that pass.
#include "filters.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "dates.h"
#include "display_text.h"
#include "engine_context.h"
#include "formulas.h"
#include "identity.h"
#include "record_image.h"
#include "relationships.h"
#include "window_links.h"

namespace corvalin {

namespace {

// Lower-case folding of Windows-1252 letters, as a table for the inner loop of the text rule.
struct FoldTable {
  // One folded byte for each of the 256 byte values, so each compare in the search loops is a
  // single table lookup rather than a call to ToLower1252.
  uint8_t map[256];
  FoldTable() {
    for (int c = 0; c < 256; ++c) map[c] = ToLower1252(static_cast<uint8_t>(c));
  }
};
// Built once, at namespace scope. PrepareRow folds each searched text with it when a filter is
// made, so the per-record loop in ContainsFolded folds only the record's bytes.
const FoldTable kFold;

// A filter text member (40 bytes, NUL-terminated unless full) as a C string.
struct RowText {
  // 41 bytes, so that a member filled with 40 non-NUL bytes still gets a terminator.
  char text[41];
  explicit RowText(const char (&member)[40]) {
    std::memcpy(text, member, 40);
    text[40] = '\0';
  }
};

// A stored value as a C string of at most `length` bytes (at most 255).
struct ValueText {
  char text[256];
  ValueText(const uint8_t* value, int length) {
    // A zero or negative length gives an empty string. Lengths above 255 are cut so that text[n]
    // stays inside the 256-byte buffer.
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    if (n > sizeof text - 1) n = sizeof text - 1;
    std::memcpy(text, value, n);
    text[n] = '\0';
  }
};

// The first four bytes of a 40-byte text member, read as a little-endian number. Date bounds and
// date-result bounds are kept this way in text1 and text2.
uint32_t BoundBytes(const char (&member)[40]) { return DecodeLE32(reinterpret_cast<const uint8_t*>(member)); }

// A stored number text as ParseNumber reads it (the value cut at 255 bytes and its first NUL). The plain
// forms, which are nearly all stored values ("12", "-3.25", "4,5": at most 15 digits, no exponent), are
// read here directly: their digits make an integer below 2^53 and the divisor a power of ten up to 10^15,
// both exact as doubles, so the one division rounds as the full reading does. Anything else goes to
// ParseNumber.
double StoredNumber(const uint8_t* value, int length) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Same 255-byte cut as ValueText, so the fast path and the ParseNumber fallback read the same
  // bytes.
  const size_t n = length <= 0 ? 0 : (length > 255 ? 255 : static_cast<size_t>(length));
  const uint8_t* p = value;
  const uint8_t* end = value + n;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  uint64_t digits = 0;
  int count = 0, decimals = 0;
  // Digits before and after the separator share one count. Only the first 16 are accumulated, and
  // any count above 15 falls back to ParseNumber, so digits cannot overflow.
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++count)
    if (count < 16) digits = digits * 10 + (*p - '0');
  // Either '.' or ',' is taken as the decimal separator. Example: "4,5" gives digits 45 and
  // decimals 1, so the result is 45 / 10 = 4.5.
  if (p < end && (*p == '.' || *p == ',')) {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++count, ++decimals)
      if (count < 16) digits = digits * 10 + (*p - '0');
  }
  // A value with no digit at all (empty, blank, "-" or ".") returns 0 here.
  if (count == 0) return 0;
  // More than 15 digits, or an 'e' or 'E' right after them, is read by ParseNumber on the cut
  // text. Any other trailing character is ignored by the fast path.
  if (count > 15 || (p < end && (*p == 'e' || *p == 'E'))) return ParseNumber(ValueText(value, length).text);
  double x = static_cast<double>(digits);
  // decimals never exceeds count, which is at most 15 here, so the index stays inside kPowers.
  // Example: "-3.25" gives 325 / 100 = 3.25, which is then negated.
  if (decimals) x /= kPowers[decimals];
  return negative ? -x : x;
}

// 1 when the folded text `part` (m bytes, m >= 1) occurs in the first n bytes of text, case folded.
int ContainsFolded(const uint8_t* text, size_t n, const uint8_t* part, size_t m) {
  // Precondition: m >= 1, since part[0] is read. The part is already folded, so only the text side
  // goes through kFold.
  if (m > n) return 0;
  const uint8_t first = part[0];
  // The last index at which the whole part still fits. Because m <= n here, the subtraction cannot
  // wrap.
  const size_t lastStart = n - m;
  for (size_t i = 0; i <= lastStart; ++i) {
    if (kFold.map[text[i]] != first) continue;
    size_t k = 1;
    while (k < m && kFold.map[text[i + k]] == part[k]) ++k;
    if (k == m) return 1;
  }
  return 0;
}

// Text rule: an empty search text passes empty values only; otherwise the value (up to its first NUL)
// contains it, without regard to case.
int TextMatches(const uint8_t* search, size_t searchLength, const uint8_t* text, int length) {
  size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  // An empty search passes only when the value has no bytes or begins with a NUL, that is, an
  // empty stored text.
  if (searchLength == 0) return n == 0 || text[0] == '\0';
  // Bytes after the first NUL are never searched.
  if (const void* nul = std::memchr(text, 0, n)) n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - text);
  return ContainsFolded(text, n, search, searchLength);
}

}  // namespace

int TextContainsNoCase(const char* text, size_t length, const char* part) {
  // A null or empty part matches even a null text, because it is checked first.
  if (!part || !part[0]) return 1;
  if (!text) return 0;
  size_t n = 0;
  while (n < length && text[n]) ++n;
  const size_t m = std::strlen(part);
  if (m > n) return 0;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  const auto* p = reinterpret_cast<const uint8_t*>(part);
  // Unlike ContainsFolded, part is not folded in advance here, so both sides go through kFold on
  // every compare.
  const uint8_t first = kFold.map[p[0]];
  for (size_t i = 0; i + m <= n; ++i) {
    if (kFold.map[t[i]] != first) continue;
    size_t k = 1;
    while (k < m && kFold.map[t[i + k]] == kFold.map[p[k]]) ++k;
    if (k == m) return 1;
  }
  return 0;
}

// ---- Link filters ----

LinkFilter* WindowLinks::Entry(int slot) {
  // The slot's own entry, or null for a slot outside 0 to kWindowSlotCount - 1.
  if (slot < 0 || slot >= kWindowSlotCount) return nullptr;
  return &filters[slot];
}

// Returns the linking (parent) slot's entry, not the slot's own. It is null when the parent has no
// link field or is in a pick or other mode, or when the child's own entry is kLinkModeNoFilter.
LinkFilter* WindowLinks::FilterFor(int slot, int linking) {
  if (slot < 0 || slot >= kWindowSlotCount) return nullptr;
  if (linking < 0 || linking >= kWindowSlotCount) return nullptr;
  LinkFilter& parent = filters[linking];
  if (parent.linkField == -1 || parent.linkCode == kLinkDbPopupPick || parent.linkCode == kLinkLinkedPick ||
      parent.linkCode == kLinkModeOther)
    return nullptr;
  if (filters[slot].linkCode == kLinkModeNoFilter) return nullptr;
  return &parent;
}

LinkFilter* WindowLinks::FilterFor(int slot, const CorvalinPDB* shown) {
  // A null database, or one bound to no window, gives null.
  const WindowBinding* window = shown ? shown->BoundWindow() : nullptr;
  return window ? FilterFor(slot, window->linkingSlot) : nullptr;
}

LinkFilter* WindowLinkFilter(const CorvalinPDB& db) {
  const WindowBinding* window = db.BoundWindow();
  // Also null when the bound window has no WindowLinks object.
  return window && window->links ? window->links->FilterFor(window->windowSlot, window->linkingSlot) : nullptr;
}

// ---- Prepared filters ----

// The places of the fields the rows test in one record image, found by one walk along the field list
// that goes only as far as the rows asked so far needed.
class PreparedFilter::Cursor {
 public:
  // Lives for one record test. It walks the image's fields only as far as the highest field asked
  // so far, and keeps the place of each field some row tests.
  Cursor(const PreparedFilter& filter, const uint8_t* image, uint32_t size)
      : slotOfField_(filter.slotOfField_), image_(image), size_(size) {
    if (!image || size == 0) {
      ended_ = true;
      return;
    }
    // The first image byte sets where the field list begins: a value of 0 means byte 1, a value of
    // 1 means the profile's headerByte1FieldStart, and any other value v means v + 1.
    position_ = image[0] == 0 ? 1u : image[0] == 1 ? static_cast<uint32_t>(filter.fieldStartByte1_) : image[0] + 1u;
  }

  // The value of `field` (kept in `slot`); false when the record does not hold it.
  bool Locate(int field, int slot, const uint8_t** value, int* length) {
    // next_ is the index of the field at position_. Asking for field 5 after field 2 resumes the
    // walk at field 3, so each field of a record is walked at most once. A field already passed is
    // answered from its kept slot.
    while (next_ <= field) {
      if (ended_) return false;
      // Each field is a 2-byte little-endian length followed by that many bytes. The position_ >
      // size_ test comes first so that size_ - position_ cannot wrap. A short tail, a 0xFFFF
      // length or a length running past size ends the walk, and every later field then reads as
      // absent.
      if (position_ > size_ || size_ - position_ < 2) return Stop();
      const uint16_t n = DecodeLE16(image_ + position_);
      if (n == 0xFFFF) return Stop();
      const uint32_t at = position_ + 2;
      if (size_ - at < n) return Stop();
      const int s = slotOfField_[next_];
      // Only fields that a row tests have a slot. Other fields are stepped over without being
      // stored.
      if (s >= 0) {
        offsets_[s] = at;
        lengths_[s] = n;
      }
      position_ = at + n;
      ++next_;
    }
    *value = image_ + offsets_[slot];
    *length = lengths_[slot];
    return true;
  }

 private:
  bool Stop() {
    ended_ = true;
    return false;
  }

  const int8_t* slotOfField_;
  const uint8_t* image_;
  uint32_t size_;
  uint32_t position_ = 0;
  int next_ = 0;  // the field at position_
  bool ended_ = false;
  uint32_t offsets_[kFilterRowCount];
  int lengths_[kFilterRowCount];
};

// The link filter is held by pointer and must stay alive while this object is used. Compile,
// starting at row 0 at top level, fills rows_, groups_ and top_.
PreparedFilter::PreparedFilter(const CorvalinPDB& db, const LinkFilter* link)
    : db_(db), link_(link), fieldStartByte1_(Engine().profile.headerByte1FieldStart) {
  // The -1 bytes mark fields that no row tests. The byte 0xFF reads as -1 for int8_t.
  std::memset(slotOfField_, -1, sizeof slotOfField_);
  Compile(0, 1, 0, &top_);
}

void PreparedFilter::PrepareRow(int r) {
  const FilterRow& source = db_.State().info.filterRows[r];
  Row& row = rows_[r];
  // Counts every prepared row, including those left as kNever, so Evaluate returns -1 only when no
  // row is enabled.
  ++rowCount_;
  // A field outside the range leaves the rule at kNever and the field at -1. TestRow then returns
  // 0 before touching the cursor.
  if (source.field < 0 || source.field >= kFieldCount) return;  // kNever
  row.field = static_cast<int8_t>(source.field);
  // Rows on the same field share one slot. There are at most kFilterRowCount slots, so the
  // cursor's offsets_ and lengths_ arrays always fit.
  if (slotOfField_[source.field] < 0) slotOfField_[source.field] = static_cast<int8_t>(slotCount_++);
  row.slot = slotOfField_[source.field];

  // Folds text1 once, up to its first NUL or all 40 bytes. Per-record tests then fold only the
  // stored value.
  auto text = [&row, &source] {
    size_t m = 0;
    while (m < sizeof source.text1 && source.text1[m]) ++m;
    for (size_t k = 0; k < m; ++k) row.search[k] = kFold.map[static_cast<uint8_t>(source.text1[k])];
    row.searchLength = static_cast<uint8_t>(m);
  };
  auto numbers = [&row, &source] {
    row.rule = Rule::kNumber;
    // The float bounds are parsed once from text1 and text2, not for each record.
    row.lowNumber = ParseNumber(RowText(source.text1).text);
    row.highNumber = ParseNumber(RowText(source.text2).text);
  };
  auto range = [&row](Rule rule, int64_t low, int64_t high) {
    row.rule = rule;
    row.low = low;
    row.high = high;
  };
  const FieldDefinition& def = db_.State().info.fields[source.field];
  switch (def.type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldConditional:
      row.rule = Rule::kText;
      text();
      break;
    case kFieldLinked:
      row.rule = Rule::kLinkedText;
      text();
      break;
    case kFieldInteger:
      range(Rule::kInt32, source.low, source.high);
      break;
    case kFieldFloat:
      numbers();
      break;
    case kFieldPopup:
      row.rule = Rule::kPopup;
      // The Pop-Up key is copied raw (kRecordKeySize bytes), not folded, and compared byte for
      // byte.
      std::memcpy(row.search, source.text1, kRecordKeySize);
      break;
    case kFieldCheckBox:
      // Only low is used, as both bounds. TestRow compares it with the value's first byte.
      range(Rule::kCheckBox, source.low, source.low);
      break;
    case kFieldUnique:
      // The bounds are cast to uint32 to match the unsigned stored value. Example: a low of -1
      // becomes 4294967295.
      range(Rule::kUInt32, static_cast<uint32_t>(source.low), static_cast<uint32_t>(source.high));
      break;
    case kFieldDate: {
      int32_t first = 0, last = 0;
      // A low of 1 to kNoDate is a relative preset, which RelativeDateRange turns into a range as
      // of now. Otherwise, or when that call fails, the explicit bounds are the first 4 bytes of
      // text1 and text2.
      if (source.low < 1 || source.low > kNoDate || !RelativeDateRange(source.low, source.high, &first, &last)) {
        first = static_cast<int32_t>(BoundBytes(source.text1));
        last = static_cast<int32_t>(BoundBytes(source.text2));
      }
      range(Rule::kUInt32, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
      break;
    }
    case kFieldTime:
      // The bounds are the first 3 bytes of each text, read little-endian and compared as one
      // number with the record's 3 bytes.
      range(Rule::kTime, DecodeLE24(reinterpret_cast<const uint8_t*>(source.text1)),
            DecodeLE24(reinterpret_cast<const uint8_t*>(source.text2)));
      break;
    case kFieldCalculated:
      switch (def.resultType()) {
        case kResultNumber4:
        case kResultNumber3:
        case kResultNumber2:
        case kResultNumber1:
          numbers();
          break;
        case kResultInteger:
          // Calculated integers are stored as text. The leading integer is read with
          // ReadLeadingInteger when each record is tested.
          range(Rule::kLeadingInt, source.low, source.high);
          break;
        case kResultTime:
          // Time-result bounds are turned into seconds here and compared unsigned with the
          // record's leading integer.
          range(Rule::kLeadingUInt,
                static_cast<uint32_t>(TimeFieldSeconds(reinterpret_cast<const uint8_t*>(source.text1))),
                static_cast<uint32_t>(TimeFieldSeconds(reinterpret_cast<const uint8_t*>(source.text2))));
          break;
        case kResultDate:
          range(Rule::kLeadingUInt, BoundBytes(source.text1), BoundBytes(source.text2));
          break;
        default:
          break;  // kNever
      }
      break;
    case kFieldNotUsed:
    case kFieldImage:
    case kFieldLink:
    case kFieldHeading:
    case kFieldRelationship:
    case kFieldExternal:
      // These types have no condition: the row passes whenever Locate finds the field in the
      // record.
      row.rule = Rule::kAlways;
      break;
    default:
      break;  // kNever
  }
}

// The grouping of EvaluateFilterGroup, worked out without a record: whether a row opens a nested group
// and where a group ends depend only on which rows are enabled and on their marks, never on the values.
int PreparedFilter::Compile(int first, int topLevel, int stopAtClose, Group* group) {
  const FilterRow* rows = db_.State().info.filterRows;
  for (int r = first < 0 ? 0 : first; r < kFilterRowCount; ++r) {
    const FilterRow& row = rows[r];
    if (!row.enabled) continue;
    Item item;
    // Flag bit 0x02 joins the item by OR, and bit 0x01 is the row's NOT. On a group item only the
    // join is taken from the opening row.
    item.orJoin = (row.flags & 0x02) ? 1 : 0;
    int at = r;
    // An open mark starts a nested group only at top level, or after the group already holds an
    // item. The recursive call starts at that same row with topLevel 0 and count 0, so it takes
    // the row as a plain first row.
    if ((row.group & 0x01) && (topLevel || group->count > 0)) {
      item.group = static_cast<int8_t>(groupCount_++);
      at = Compile(r, 0, 1, &groups_[item.group]);
      r = at;
    } else {
      item.row = static_cast<int8_t>(r);
      item.negate = (row.flags & 0x01) ? 1 : 0;
      PrepareRow(r);
    }
    group->items[group->count++] = item;
    // For a group item, at is the row that closed it. So one close mark ends every group open at
    // that point, just as in EvaluateFilterGroup.
    if (stopAtClose && (rows[at].group & 0x02)) return at;
  }
  return kFilterRowCount - 1;
}

int PreparedFilter::TestRow(const Row& row, Cursor& cursor) const {
  // kNever returns before Locate, so a row with field -1 never reaches the cursor. Any other row
  // fails when its field is absent, even under kAlways.
  if (row.rule == Rule::kNever) return 0;
  const uint8_t* value = nullptr;
  int length = 0;
  if (!cursor.Locate(row.field, row.slot, &value, &length)) return 0;
  switch (row.rule) {
    case Rule::kAlways:
      return 1;
    case Rule::kText:
      return TextMatches(row.search, row.searchLength, value, length);
    case Rule::kLinkedText:
      // The first kLinkedKeySize bytes are the key. A value no longer than the key fails even for
      // an empty search.
      return length > kLinkedKeySize &&
             TextMatches(row.search, row.searchLength, value + kLinkedKeySize, length - kLinkedKeySize);
    case Rule::kNumber: {
      const double x = StoredNumber(value, length);
      return row.lowNumber <= x && x <= row.highNumber;
    }
    case Rule::kInt32: {
      if (length < 4) return 0;
      // Signed through int32_t before widening. Example: bytes FF FF FF FF read as -1 here, but as
      // 4294967295 under kUInt32.
      const int64_t v = static_cast<int32_t>(DecodeLE32(value));
      return row.low <= v && v <= row.high;
    }
    case Rule::kUInt32: {
      if (length < 4) return 0;
      const int64_t v = DecodeLE32(value);
      return row.low <= v && v <= row.high;
    }
    case Rule::kTime: {
      if (length < 3) return 0;
      const int64_t v = DecodeLE24(value);
      return row.low <= v && v <= row.high;
    }
    case Rule::kLeadingInt:
    case Rule::kLeadingUInt: {
      const int32_t read = ReadLeadingInteger(reinterpret_cast<const char*>(value), static_cast<size_t>(length));
      // For kLeadingUInt the int32 result is reinterpreted as uint32, so it lines up with bounds
      // made from unsigned seconds or date bytes.
      const int64_t v = row.rule == Rule::kLeadingInt ? int64_t{read} : int64_t{static_cast<uint32_t>(read)};
      return row.low <= v && v <= row.high;
    }
    case Rule::kCheckBox:
      // row.low holds the one bound byte.
      return length >= 1 && value[0] == row.low;
    case Rule::kPopup:
      return length >= kRecordKeySize && std::memcmp(value, row.search, kRecordKeySize) == 0;
    case Rule::kNever:
      break;
  }
  return 0;
}

// Left to right; a value that cannot change the result so far (anything OR-ed to 1, AND-ed to 0) is not
// evaluated. A group always starts with a row, so it always has a value.
int PreparedFilter::EvaluateGroup(const Group& group, Cursor& cursor) const {
  // Example: A AND B OR C with A = 0. B is skipped (AND after 0), while C is tested and becomes
  // the result. A skipped item never advances the cursor.
  int result = -1;
  for (int k = 0; k < group.count; ++k) {
    const Item& item = group.items[k];
    if (result != -1 && result == (item.orJoin ? 1 : 0)) continue;
    // Reached only when result is -1, 1 before an AND, or 0 before an OR. In each case the
    // combination equals the new value, so that value replaces result outright.
    result = item.row >= 0 ? (TestRow(rows_[item.row], cursor) ^ item.negate)
                           : EvaluateGroup(groups_[item.group], cursor);
  }
  return result;
}

int PreparedFilter::Evaluate(const uint8_t* image, uint32_t size) const {
  // -1 lets callers tell "no enabled row" apart from a failing record.
  if (rowCount_ == 0) return -1;
  Cursor cursor(*this, image, size);
  return EvaluateGroup(top_, cursor);
}

int PreparedFilter::PassesImage(const uint8_t* image, uint32_t size) const {
  if (!image) return 0;
  // With no rows and no link filter, every non-null image passes without being walked.
  if (rowCount_ == 0 && !link_) return 1;
  // The link filter is checked first, and linkField -1 means it adds no condition. The != 0 test
  // below counts Evaluate's -1 as a pass.
  if (link_ && link_->linkField != -1 && !MatchLinkFilter(db_, *link_, image, size)) return 0;
  return Evaluate(image, size) != 0 ? 1 : 0;
}

int PreparedFilter::Passes(uint32_t i) const {
  uint32_t size = 0;
  const uint8_t* image = db_.GetRecordImage(i, &size);
  return PassesImage(image, size);
}

// ---- Filter rows ----

int EvaluateFilterRow(const CorvalinPDB& db, int row, const uint8_t* image, uint32_t size) {
  return PreparedFilter::EvaluateRow(db, row, image, size);
}

// Uses the single-row constructor, so disabled rows are tested too, with no NOT, join or grouping
// applied.
int PreparedFilter::EvaluateRow(const CorvalinPDB& db, int row, const uint8_t* image, uint32_t size) {
  if (row < 0 || row >= kFilterRowCount || !image) return 0;
  PreparedFilter filter(db, row);
  Cursor cursor(filter, image, size);
  return filter.TestRow(filter.rows_[row], cursor);
}

// Compile is not run: only rows_[row] is prepared, and top_ stays empty.
PreparedFilter::PreparedFilter(const CorvalinPDB& db, int row)
    : db_(db), link_(nullptr), fieldStartByte1_(Engine().profile.headerByte1FieldStart) {
  std::memset(slotOfField_, -1, sizeof slotOfField_);
  PrepareRow(row);
}

// One group evaluated row by row, every enabled row tested. The filter code itself goes through
// PreparedFilter, which works out the same grouping once and skips rows that cannot change the result.
int EvaluateFilterGroup(const CorvalinPDB& db, int first, int* last, const uint8_t* image, uint32_t size,
                        int topLevel, int stopAtClose) {
  // Reference version: it tests each enabled row in turn through EvaluateFilterRow, preparing
  // every row afresh.
  const FilterRow* rows = db.State().info.filterRows;
  int result = -1;
  if (first < 0) first = 0;
  for (int r = first; r < kFilterRowCount; ++r) {
    const FilterRow& row = rows[r];
    if (!row.enabled) continue;
    const uint8_t flags = row.flags;
    int at = r;
    int value;
    // Same open rule as Compile: the recursion starts at this row with topLevel 0 and takes it as
    // its first plain row.
    if ((row.group & 0x01) && (topLevel || result != -1)) {
      value = EvaluateFilterGroup(db, r, &at, image, size, 0, 1);
      r = at;
    } else {
      value = EvaluateFilterRow(db, r, image, size) ? 1 : 0;
      if (flags & 0x01) value = !value;
    }
    // A value of -1 leaves result as it was. The first value sets result, and each later one is
    // joined by its own row's OR or AND flag.
    if (value != -1) {
      if (result == -1)
        result = value;
      else if (flags & 0x02)
        result = (result || value) ? 1 : 0;
      else
        result = (result && value) ? 1 : 0;
    }
    if (stopAtClose && result != -1 && (rows[at].group & 0x02)) {
      if (last) *last = at;
      return result;
    }
  }
  if (last) *last = kFilterRowCount - 1;
  return result;
}

int EvaluateFilters(const CorvalinPDB& db, const uint8_t* image, uint32_t size) {
  // Prepares all rows on every call. To test many records, one PreparedFilter can be made and
  // reused instead.
  return PreparedFilter(db).Evaluate(image, size);
}

int MatchLinkFilter(const CorvalinPDB& db, const LinkFilter& link, const uint8_t* image, uint32_t size) {
  if (!image || link.linkField < 0 || link.linkField >= kFieldCount) return 0;
  int length = 0;
  // A child record without the link field fails.
  const int offset = FieldOffsetAndLength(link.linkField, image, size, &length);
  if (offset < 0) return 0;
  // Relationship entries are matched by MatchRelationship, using linkText as the relationship
  // data.
  if (link.linkCode == kLinkRelationship)
    return MatchRelationship(image, size, link.linkField, reinterpret_cast<const uint8_t*>(link.linkText),
                             sizeof link.linkText, &db.State().info)
               ? 1
               : 0;
  // The value: link number, then the first 20 bytes of the parent's header.
  uint8_t key[kLinkedKeySize + 2] = {};
  // At most kLinkedKeySize bytes are copied. A shorter value leaves the zeros from the initialiser
  // in the rest of the key.
  std::memcpy(key, image + offset, length < kLinkedKeySize ? static_cast<size_t>(length) : kLinkedKeySize);
  // The first 4 bytes are the link number, which must equal the entry's linkCode.
  if (DecodeLE32(key) != static_cast<uint32_t>(link.linkCode)) return 0;
  RecordSyncHeader parent;
  DecodeRecordSyncHeader(&parent, key + 4);
  // KeyDiffersFromHeader gives 0 when the parent's key matches the decoded header, and that is a
  // pass.
  return KeyDiffersFromHeader(link.parentKey, parent) == 0;
}

int IsRecordInFilter(const CorvalinPDB& db, uint32_t i, const LinkFilter* link) {
  // Each call prepares the rows again, so date presets are read as of the moment of the call.
  return PreparedFilter(db, link).Passes(i);
}

int IsRecordInFilter(const CorvalinPDB& db, uint32_t i) { return IsRecordShown(db, i); }

int IsRecordShown(const CorvalinPDB& db, uint32_t i) { return IsRecordInFilter(db, i, WindowLinkFilter(db)); }

// ---- The filter table ----

int CorvalinPDB::CreateFilterTable() {
  // No bound table: returns 0 and builds nothing.
  if (!state_->bindings.filterTable) return 0;
  const PreparedFilter filter(*this, WindowLinkFilter(*this));
  uint32_t n = 0;
  const RecordTable& table = state_->records;
  // Scans no more than kAppendIndex records, and no more than the table's record count or slot
  // count.
  const uint32_t limit = std::min<uint32_t>({table.Count(), kAppendIndex, table.SlotCount()});
  for (uint32_t i = 0; i < limit; ++i) {
    table.PrefetchAhead(i, limit);
    uint32_t size = 0;
    const uint8_t* image = GetRecordImage(i, &size);
    // Entries are written in record order, so the table is ascending and n never exceeds limit.
    if (filter.PassesImage(image, size)) state_->bindings.filterTable->entries[n++] = i;
  }
  // The count is set only after the loop has filled the entries.
  state_->bindings.filterTable->Count() = n;
  return 1;
}

int32_t FilterTablePosition(const CorvalinPDB& db, uint32_t i) {
  const FilterTable* table = db.BoundFilterTable();
  if (!table) return -1;
  uint32_t n = table->Count();
  // Capped at kAppendIndex, as in CreateFilterTable. The linear search returns the first matching
  // index.
  if (n > kAppendIndex) n = kAppendIndex;
  for (uint32_t k = 0; k < n; ++k)
    if (table->entries[k] == i) return static_cast<int32_t>(k);
  return -1;
}

int HasActiveFilter(const CorvalinPDB& db) {
  // Any enabled row counts as an active filter, even one whose rule is kNever.
  for (const FilterRow& row : db.State().info.filterRows)
    if (row.enabled) return 1;
  return WindowLinkFilter(db) ? 1 : 0;
}

// ---- Steps through the filter ----

namespace {

// Moves *position to the n-th record after it (or before it) for which `passes` holds.
template <class Passes>
int32_t StepWhere(const CorvalinPDB& db, int32_t* position, int n, int backwards, const Passes& passes) {
  // A null position or an empty database returns -1 and leaves *position unchanged.
  if (!position || db.State().records.Count() == 0) return -1;
  const int64_t last = static_cast<int64_t>(db.State().records.Count()) - 1;
  int64_t p = *position;
  // Out-of-range starts are clamped to just outside the ends. Example: a start of -2 going forward
  // becomes -1, so the first step tests record 0. Going backward from before the start finds
  // nothing.
  if (p < 0)
    p = backwards ? 0 : -1;  // before the first record
  else if (p > last)
    p = backwards ? last + 1 : last;
  // An n of zero or less is taken as 1.
  int remaining = n <= 0 ? 1 : n;
  for (;;) {
    p += backwards ? -1 : 1;
    if (p < 0 || p > last) return -1;
    // Only passing records count toward n, and *position changes only on success.
    if (passes(static_cast<uint32_t>(p)) && --remaining == 0) {
      *position = static_cast<int32_t>(p);
      return *position;
    }
  }
}

}  // namespace

int32_t StepInFilter(const CorvalinPDB& db, int32_t* position, int n, int backwards, const LinkFilter* link) {
  const PreparedFilter filter(db, link);
  // One prepared filter serves the whole walk.
  return StepWhere(db, position, n, backwards, [&filter](uint32_t i) { return filter.Passes(i) != 0; });
}

int PassesLinkFilter(const CorvalinPDB& db, uint32_t i, const LinkFilter& link) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  // A record with no image fails, and a linkField of -1 passes every record that has an image.
  return image && (link.linkField == -1 || MatchLinkFilter(db, link, image, size) != 0) ? 1 : 0;
}

int32_t StepInLinkFilter(const CorvalinPDB& db, int32_t* position, int n, int backwards, const LinkFilter& link) {
  return StepWhere(db, position, n, backwards, [&db, &link](uint32_t i) { return PassesLinkFilter(db, i, link) != 0; });
}

int32_t FindNextInFilter(const CorvalinPDB& db, int32_t* position, int n, int backwards) {
  return StepInFilter(db, position, n, backwards, WindowLinkFilter(db));
}

int32_t FirstInFilter(const CorvalinPDB& db) {
  int32_t p = -1;
  int32_t r = FindNextInFilter(db, &p, 1, 0);
  // 0 is returned both when record 0 is the first passing record and when none passes.
  return r < 0 ? 0 : r;
}

int32_t LastInFilter(const CorvalinPDB& db) {
  // Starting at Count(), one past the last record, makes the backward step test the last record
  // first.
  int32_t p = static_cast<int32_t>(db.State().records.Count());
  int32_t r = FindNextInFilter(db, &p, 1, 1);
  return r < 0 ? 0 : r;
}

// ---- Linked records ----

int FindRecordByLinkNumber(const CorvalinPDB& db, uint32_t* position, uint32_t linkNumber, int field,
                           RecordKey* key, int matchKey) {
  // Reset first so that *position is 0 on every failure.
  if (position) *position = 0;
  if (field < 0 || field >= kFieldCount) return 0;
  for (uint32_t i = 0; i < db.State().records.Count(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    if (!image) continue;
    int length = 0;
    const int offset = FieldOffsetAndLength(field, image, size, &length);
    uint8_t number[4] = {};
    // A missing or short field reads as zeros, so a linkNumber of 0 also matches records without
    // the field.
    if (offset >= 0) std::memcpy(number, image + offset, length < 4 ? static_cast<size_t>(length) : 4);
    if (DecodeLE32(number) != linkNumber) continue;
    RecordSyncHeader header;
    DecodeImageSyncHeader(image, size, &header);
    if (matchKey) {
      // With matchKey set, a null key skips every record.
      if (!key || KeyDiffersFromHeader(*key, header)) continue;
    } else if (key) {
      // Without matchKey, the first record that matches fills *key.
      RecordKeyOfHeader(header, key);
    }
    if (position) *position = i;
    return 1;
  }
  return 0;
}

int GetLinkKey(const CorvalinPDB& db, uint32_t position, int field, char* out, size_t size) {
  // The key is "A" plus the 4-byte link number plus the 20 header bytes, 25 bytes in all, and text
  // starts at byte 25.
  constexpr size_t kKeyBytes = 1 + 4 + 20;
  uint32_t imageSize = 0;
  const uint8_t* image = db.GetRecordImage(position, &imageSize);
  // Checked before anything is written to out.
  if (!out || size == 0) return -1;
  out[0] = '\0';
  // An empty slot, or a buffer under 26 bytes, returns -1 with out empty.
  if (!image || size < kKeyBytes + 1) return -1;
  if (field < 0 || field >= kFieldCount) return 0;
  int length = 0;
  const int offset = FieldOffsetAndLength(field, image, imageSize, &length);
  if (offset < 0) return 0;
  // Zeroes the 26 bytes, so a short link number or a record without a header leaves zeros in
  // place.
  std::memset(out, 0, kKeyBytes + 1);
  out[0] = 'A';
  std::memcpy(out + 1, image + offset, length < 4 ? static_cast<size_t>(length) : 4);
  // The header bytes are taken from image offset 1, and only when HasSyncHeader finds one.
  if (HasSyncHeader(image, imageSize)) std::memcpy(out + 5, image + 1, 20);
  const int display = db.State().info.fields[field].displayField();
  if (display >= 0 && display < kFieldCount) {
    char text[255];
    GetFieldTextMax(db, position, display, text, sizeof text, 0);
    // The display text goes after the key, bounded by the space left in out. With the 255-byte
    // text buffer that makes at most 280 bytes.
    CopyTextBounded(out + kKeyBytes, size - kKeyBytes, text);
  }
  return 0;
}

}  // namespace corvalin
