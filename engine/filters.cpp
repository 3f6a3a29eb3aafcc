// Filters and the filter table: the six filter rows of record 0 evaluated left to right with NOT, AND/OR
// and parenthesised groups, the process-wide link filters of the list-window slots, the visible-record
// table of the bound window and the steps through the records that pass.
#include "filters.h"

#include <cstring>

#include "bytes.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "display_text.h"
#include "engine_context.h"
#include "formulas.h"
#include "identity.h"
#include "record_image.h"
#include "relationships.h"

namespace corvalin {

namespace {

LinkFilter g_linkFilters[kWindowSlotCount];

// Lower-case folding of Windows-1252 letters, as a table for the inner loop of the text rule.
struct FoldTable {
  uint8_t map[256];
  FoldTable() {
    for (int c = 0; c < 256; ++c) map[c] = ToLower1252(static_cast<uint8_t>(c));
  }
};
const FoldTable kFold;

// A filter text member (40 bytes, NUL-terminated unless full) as a C string.
struct RowText {
  char text[41];
  explicit RowText(const char (&member)[40]) {
    std::memcpy(text, member, 40);
    text[40] = '\0';
  }
};

// A stored value as a C string of at most `length` bytes.
struct ValueText {
  char text[256];
  ValueText(const uint8_t* value, int length) {
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    if (n > sizeof text - 1) n = sizeof text - 1;
    std::memcpy(text, value, n);
    text[n] = '\0';
  }
};

// Text rule: an empty search text passes empty values only; otherwise the value contains it.
int TextRule(const uint8_t* value, int length, const FilterRow& row) {
  RowText search(row.text1);
  const char* text = reinterpret_cast<const char*>(value);
  size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  if (!search.text[0]) return n == 0 || text[0] == '\0';
  return TextContainsNoCase(text, n, search.text);
}

// Float rule: text1 <= value <= text2 as numbers.
int NumberRule(const uint8_t* value, int length, const FilterRow& row) {
  ValueText v(value, length);
  RowText low(row.text1), high(row.text2);
  return CompareNumericText(low.text, v.text) <= 0 && CompareNumericText(v.text, high.text) <= 0;
}

// Time values as one number (second + 256 x minute + 65,536 x hour): "no time" sorts above every time.
uint32_t TimeOrder(const uint8_t* bytes) { return DecodeLE24(bytes); }

uint32_t BoundBytes(const char (&member)[40]) { return DecodeLE32(reinterpret_cast<const uint8_t*>(member)); }

int CalculatedRule(const uint8_t* value, int length, const FilterRow& row, int resultType) {
  switch (resultType) {
    case kResultNumber4:
    case kResultNumber3:
    case kResultNumber2:
    case kResultNumber1:
      return NumberRule(value, length, row);
    case kResultInteger: {
      int32_t v = ReadLeadingInteger(reinterpret_cast<const char*>(value), static_cast<size_t>(length));
      return row.low <= v && v <= row.high;
    }
    case kResultTime: {
      uint32_t v = static_cast<uint32_t>(
          ReadLeadingInteger(reinterpret_cast<const char*>(value), static_cast<size_t>(length)));
      uint32_t low = static_cast<uint32_t>(TimeFieldSeconds(reinterpret_cast<const uint8_t*>(row.text1)));
      uint32_t high = static_cast<uint32_t>(TimeFieldSeconds(reinterpret_cast<const uint8_t*>(row.text2)));
      return low <= v && v <= high;
    }
    case kResultDate: {
      uint32_t v = static_cast<uint32_t>(
          ReadLeadingInteger(reinterpret_cast<const char*>(value), static_cast<size_t>(length)));
      return BoundBytes(row.text1) <= v && v <= BoundBytes(row.text2);
    }
    default:
      return 0;
  }
}

}  // namespace

int TextContainsNoCase(const char* text, size_t length, const char* part) {
  if (!part || !part[0]) return 1;
  if (!text) return 0;
  size_t n = 0;
  while (n < length && text[n]) ++n;
  const size_t m = std::strlen(part);
  if (m > n) return 0;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  const auto* p = reinterpret_cast<const uint8_t*>(part);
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

LinkFilter* LinkFilterEntry(int slot) {
  if (slot < 0 || slot >= kWindowSlotCount) return nullptr;
  return &g_linkFilters[slot];
}

void ResetLinkFilters() {
  for (LinkFilter& f : g_linkFilters) f = LinkFilter{};
}

LinkFilter* GetLinkFilter(int slot, const CorvalinPDB* shown) {
  if (slot < 0 || slot >= kWindowSlotCount || !shown) return nullptr;
  const int linking = shown->linkingSlot;
  if (linking < 0 || linking >= kWindowSlotCount) return nullptr;
  LinkFilter& parent = g_linkFilters[linking];
  if (parent.linkField == -1 || parent.linkCode == kLinkDbPopupPick || parent.linkCode == kLinkLinkedPick ||
      parent.linkCode == kLinkModeOther)
    return nullptr;
  if (g_linkFilters[slot].linkCode == kLinkModeNoFilter) return nullptr;
  return &parent;
}

LinkFilter* GetLinkFilter(int slot) {
  if (slot < 0 || slot >= kWindowSlotCount) return nullptr;
  return GetLinkFilter(slot, Engine().host->DatabaseInWindowSlot(slot));
}

LinkFilter* WindowLinkFilter(const CorvalinPDB& db) { return GetLinkFilter(db.windowSlot, &db); }

LinkFilter* GetWindowLinkContext(int a) { return LinkFilterEntry(a - 1); }

// ---- Filter rows ----

int EvaluateFilterRow(const CorvalinPDB& db, int row, const uint8_t* image, uint32_t size) {
  if (row < 0 || row >= kFilterRowCount || !image) return 0;
  const FilterRow& r = db.info.filterRows[row];
  if (r.field < 0 || r.field >= kFieldCount) return 0;
  int length = 0;
  const int offset = FieldOffsetAndLength(r.field, image, size, &length);
  if (offset < 0) return 0;
  const uint8_t* value = image + offset;
  const FieldDefinition& def = db.info.fields[r.field];
  switch (def.type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldConditional:
      return TextRule(value, length, r);
    case kFieldInteger: {
      if (length < 4) return 0;
      const int32_t v = static_cast<int32_t>(DecodeLE32(value));
      return r.low <= v && v <= r.high;
    }
    case kFieldFloat:
      return NumberRule(value, length, r);
    case kFieldPopup:
      return length >= kRecordKeySize && std::memcmp(value, r.text1, kRecordKeySize) == 0;
    case kFieldCheckBox:
      return length >= 1 && value[0] == r.low;
    case kFieldUnique: {
      if (length < 4) return 0;
      const uint32_t v = DecodeLE32(value);
      return static_cast<uint32_t>(r.low) <= v && v <= static_cast<uint32_t>(r.high);
    }
    case kFieldDate: {
      if (length < 4) return 0;
      const uint32_t v = DecodeLE32(value);
      int32_t first = 0, last = 0;
      if (r.low < 1 || r.low > kNoDate || !RelativeDateRange(r.low, r.high, &first, &last)) {
        first = static_cast<int32_t>(BoundBytes(r.text1));
        last = static_cast<int32_t>(BoundBytes(r.text2));
      }
      return static_cast<uint32_t>(first) <= v && v <= static_cast<uint32_t>(last);
    }
    case kFieldTime: {
      if (length < 3) return 0;
      const uint32_t v = TimeOrder(value);
      return TimeOrder(reinterpret_cast<const uint8_t*>(r.text1)) <= v &&
             v <= TimeOrder(reinterpret_cast<const uint8_t*>(r.text2));
    }
    case kFieldLinked:
      return length > kLinkedKeySize && TextRule(value + kLinkedKeySize, length - kLinkedKeySize, r);
    case kFieldCalculated:
      return CalculatedRule(value, length, r, ResultTypeOf(def));
    case kFieldNotUsed:
    case kFieldImage:
    case kFieldLink:
    case kFieldHeading:
    case kFieldRelationship:
    case kFieldExternal:
      return 1;
    default:
      return 0;
  }
}

int CorvalinPDB::EvaluateFilterGroup(int first, int* last, const uint8_t* image, uint32_t size, int topLevel,
                                     int stopAtClose) const {
  const FilterRow* rows = info.filterRows;
  int result = -1;
  if (first < 0) first = 0;
  for (int r = first; r < kFilterRowCount; ++r) {
    const FilterRow& row = rows[r];
    if (!row.enabled) continue;
    const uint8_t flags = row.flags;
    int at = r;
    int value;
    if ((row.group & 0x01) && (topLevel || result != -1)) {
      value = EvaluateFilterGroup(r, &at, image, size, 0, 1);
      r = at;
    } else {
      value = EvaluateFilterRow(*this, r, image, size) ? 1 : 0;
      if (flags & 0x01) value = !value;
    }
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

int CorvalinPDB::EvaluateFilters(const uint8_t* image, uint32_t size) const {
  int last = 0;
  return EvaluateFilterGroup(0, &last, image, size, 1, 0);
}

int CorvalinPDB::MatchLinkFilter(const LinkFilter& link, const uint8_t* image, uint32_t size) const {
  if (!image || link.linkField < 0 || link.linkField >= kFieldCount) return 0;
  int length = 0;
  const int offset = FieldOffsetAndLength(link.linkField, image, size, &length);
  if (offset < 0) return 0;
  if (link.linkCode == kLinkRelationship)
    return MatchRelationship(image, size, link.linkField, reinterpret_cast<const uint8_t*>(link.linkText),
                             sizeof link.linkText, this)
               ? 1
               : 0;
  // The value: link number, then the first 20 bytes of the parent's header.
  uint8_t key[kLinkedKeySize + 2] = {};
  std::memcpy(key, image + offset, length < kLinkedKeySize ? static_cast<size_t>(length) : kLinkedKeySize);
  if (DecodeLE32(key) != static_cast<uint32_t>(link.linkCode)) return 0;
  RecordSyncHeader parent;
  DecodeRecordSyncHeader(&parent, key + 4);
  return KeyDiffersFromHeader(link.parentKey, parent) == 0;
}

int CorvalinPDB::IsRecordInFilter(uint32_t i, const LinkFilter* link) const {
  uint32_t size = 0;
  const uint8_t* image = GetRecordImage(i, &size);
  if (!image) return 0;
  int anyEnabled = 0;
  for (const FilterRow& row : info.filterRows)
    if (row.enabled) anyEnabled = 1;
  if (!anyEnabled && !link) return 1;
  if (link && link->linkField != -1 && !MatchLinkFilter(*link, image, size)) return 0;
  return EvaluateFilters(image, size) != 0;
}

int CorvalinPDB::IsRecordInFilter(uint32_t i) { return IsRecordShown(i); }

int CorvalinPDB::IsRecordShown(uint32_t i) const { return IsRecordInFilter(i, WindowLinkFilter(*this)); }

// ---- The filter table ----

int CorvalinPDB::CreateFilterTable() {
  if (!filterTable) return 0;
  const LinkFilter* link = WindowLinkFilter(*this);
  uint32_t n = 0;
  const uint32_t limit = count < kAppendIndex ? count : kAppendIndex;
  for (uint32_t i = 0; i < limit; ++i)
    if (IsRecordInFilter(i, link)) filterTable->entries[n++] = i;
  filterTable->Count() = n;
  return 1;
}

int32_t CorvalinPDB::FilterTablePosition(uint32_t i) const {
  if (!filterTable) return -1;
  uint32_t n = filterTable->Count();
  if (n > kAppendIndex) n = kAppendIndex;
  for (uint32_t k = 0; k < n; ++k)
    if (filterTable->entries[k] == i) return static_cast<int32_t>(k);
  return -1;
}

int CorvalinPDB::HasActiveFilter() const {
  for (const FilterRow& row : info.filterRows)
    if (row.enabled) return 1;
  return WindowLinkFilter(*this) ? 1 : 0;
}

// ---- Steps through the filter ----

int32_t CorvalinPDB::StepInFilter(int32_t* position, int n, int backwards, const LinkFilter* link) const {
  if (!position || count == 0) return -1;
  const int64_t last = static_cast<int64_t>(count) - 1;
  int64_t p = *position;
  if (p < 0)
    p = backwards ? 0 : -1;  // before the first record
  else if (p > last)
    p = backwards ? last + 1 : last;
  int remaining = n <= 0 ? 1 : n;
  for (;;) {
    p += backwards ? -1 : 1;
    if (p < 0 || p > last) return -1;
    if (IsRecordInFilter(static_cast<uint32_t>(p), link) && --remaining == 0) {
      *position = static_cast<int32_t>(p);
      return *position;
    }
  }
}

int32_t CorvalinPDB::FindNextInFilter(int32_t* position, int n, int backwards) const {
  return StepInFilter(position, n, backwards, WindowLinkFilter(*this));
}

int32_t CorvalinPDB::FirstInFilter() const {
  int32_t p = -1;
  int32_t r = FindNextInFilter(&p, 1, 0);
  return r < 0 ? 0 : r;
}

int32_t CorvalinPDB::LastInFilter() const {
  int32_t p = static_cast<int32_t>(count);
  int32_t r = FindNextInFilter(&p, 1, 1);
  return r < 0 ? 0 : r;
}

// ---- Linked records ----

int CorvalinPDB::FindRecordByLinkNumber(uint32_t* position, uint32_t linkNumber, int field, RecordKey* key,
                                        int matchKey) const {
  if (position) *position = 0;
  if (field < 0 || field >= kFieldCount) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0;
    const uint8_t* image = GetRecordImage(i, &size);
    if (!image) continue;
    int length = 0;
    const int offset = FieldOffsetAndLength(field, image, size, &length);
    uint8_t number[4] = {};
    if (offset >= 0) std::memcpy(number, image + offset, length < 4 ? static_cast<size_t>(length) : 4);
    if (DecodeLE32(number) != linkNumber) continue;
    RecordSyncHeader header;
    DecodeImageSyncHeader(image, size, &header);
    if (matchKey) {
      if (!key || KeyDiffersFromHeader(*key, header)) continue;
    } else if (key) {
      RecordKeyOfHeader(header, key);
    }
    if (position) *position = i;
    return 1;
  }
  return 0;
}

int CorvalinPDB::GetLinkKey(uint32_t position, int field, char* out, size_t size) const {
  constexpr size_t kKeyBytes = 1 + 4 + 20;
  uint32_t imageSize = 0;
  const uint8_t* image = GetRecordImage(position, &imageSize);
  if (!out || size == 0) return -1;
  out[0] = '\0';
  if (!image || size < kKeyBytes + 1) return -1;
  if (field < 0 || field >= kFieldCount) return 0;
  int length = 0;
  const int offset = FieldOffsetAndLength(field, image, imageSize, &length);
  if (offset < 0) return 0;
  std::memset(out, 0, kKeyBytes + 1);
  out[0] = 'A';
  std::memcpy(out + 1, image + offset, length < 4 ? static_cast<size_t>(length) : 4);
  if (HasSyncHeader(image, imageSize)) std::memcpy(out + 5, image + 1, 20);
  const int display = static_cast<int8_t>(info.fields[field].tokenValues[4]);
  if (display >= 0 && display < kFieldCount) {
    char text[255];
    GetFieldTextMax(position, display, text, sizeof text, 0);
    CopyTextBounded(out + kKeyBytes, size - kKeyBytes, text);
  }
  return 0;
}

}  // namespace corvalin
