// Text search over the visible records in table order: in one field or in every field by physical
// number, case-sensitive or not, containing the text or beginning with it, with the search settings that
// record 0 keeps for "find again".
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "bytes.h"
#include "codepage.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "dates.h"
#include "engine_context.h"
#include "field_values.h"
#include "filters.h"
#include "formulas.h"
#include "identity.h"
#include "search.h"
#include "text_utils.h"

namespace corvalin {

namespace {

// Linked values begin with this many key bytes, and the searchable text comes after them.
constexpr int kLinkedKeyBytes = 24;
// Popup values are read as a key of at most this many bytes. A shorter value is zero-padded.
constexpr int kPopupKeySize = 14;
constexpr uint8_t kEncryptedRecordFlag = 0x20;
// This text is compared when a popup key finds no item, or when the field has no popup table.
const char kNoValueText[] = "No Value";

// Lower-case folding of Windows-1252 letters, as a table for the inner loop of the case-blind test.
struct FoldTable {
  uint8_t map[256];
  FoldTable() {
    for (int c = 0; c < 256; ++c) map[c] = ToLower1252(static_cast<uint8_t>(c));
  }
};
// The table is built once at program start, so each case-blind comparison costs one table lookup
// per byte.
const FoldTable kFold;

// Containment or prefix test; with `fold` both sides are compared without regard to case.
bool TextMatches(std::string_view value, std::string_view text, bool fold, bool beginsWith) {
  // A text longer than the value can never match. This also keeps value.size() - text.size() below
  // from wrapping around.
  if (text.size() > value.size()) return false;
  if (!fold)
    return beginsWith ? value.substr(0, text.size()) == text : value.find(text) != std::string_view::npos;
  // An empty text matches any value here, as in the exact branch above, where find and substr both
  // succeed on an empty text.
  if (text.empty()) return true;
  const uint8_t* map = kFold.map;
  const auto* v = reinterpret_cast<const uint8_t*>(value.data());
  const auto* t = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t first = map[t[0]];
  // This is the last start at which the whole text still fits. For value "Hello" and text "LL" it
  // is 3, and the loop finds the fold-equal "ll" at start 2. With beginsWith, only start 0 is
  // tried.
  const size_t last = beginsWith ? 0 : value.size() - text.size();
  for (size_t start = 0; start <= last; ++start) {
    // The first byte is checked before the inner loop, so most starts are rejected with a single
    // lookup.
    if (map[v[start]] != first) continue;
    size_t k = 1;
    while (k < text.size() && map[v[start + k]] == map[t[k]]) ++k;
    if (k == text.size()) return true;
  }
  return false;
}

std::string_view StoredText(const uint8_t* value, int length) {
  const char* p = reinterpret_cast<const char*>(value);
  // Stored text ends at the first zero byte or after length bytes, whichever comes first, so an
  // unterminated value stays bounded.
  return std::string_view(p, strnlen(p, static_cast<size_t>(length)));
}

uint32_t Read32(const uint8_t* value, int length) {
  uint8_t bytes[4] = {};
  // A value shorter than four bytes fills only the front of the buffer, and the rest stays zero. A
  // longer value is read from its first four bytes.
  std::memcpy(bytes, value, static_cast<size_t>(length < 4 ? length : 4));
  return DecodeLE32(bytes);
}

// Whether the record image carries encrypted field values (header flag 0x20).
bool RecordEncrypted(const uint8_t* image, uint32_t size) {
  RecordSyncHeader header;
  return DecodeImageSyncHeader(image, size, &header) && (header.flags & kEncryptedRecordFlag);
}

// A search's text and how it matches, taken once for the whole search.
struct TextSearch {
  std::string_view text;
  bool digitsOnly;  // the text is all digits (Integer and Unique values are looked at only then)
  bool caseSensitive;
  bool beginsWith;
};

TextSearch SearchFor(const char* text, bool caseSensitive, bool beginsWith) {
  // The all-digits test is made once here, not once for every value the search visits.
  return {text, IsAllDigits(text) != 0, caseSensitive, beginsWith};
}

// Does one stored value (length bytes at `value`) of field k match the search?
bool ValueMatches(const CorvalinPDB& db, int field, const uint8_t* value, int length, const TextSearch& s) {
  const FieldDefinition& def = db.State().info.fields[field];
  const std::string_view search = s.text;
  const bool digitsOnly = s.digitsOnly, beginsWith = s.beginsWith;
  bool fold = !s.caseSensitive;
  switch (def.type) {
    case kFieldText:
    case kFieldConditional:
    case kFieldNote:
    case kFieldDbPopup:
      if (length == 0) return false;
      return TextMatches(StoredText(value, length), search, fold, beginsWith);
    case kFieldInteger:
    case kFieldUnique: {
      // Numbers are compared only when the text is all digits. The value is formatted as a signed
      // decimal, so a stored 1234 matches "23" when containing but not with beginsWith.
      if (!digitsOnly) return false;
      char number[24];
      const char* end = std::to_chars(number, number + sizeof number,
                                      static_cast<int32_t>(Read32(value, length))).ptr;
      return TextMatches(std::string_view(number, static_cast<size_t>(end - number)), search, false, beginsWith);
    }
    case kFieldFloat:
      if (length == 0) return false;
      // Float values are stored as text and compared with letter case kept.
      return TextMatches(StoredText(value, length), search, false, beginsWith);
    case kFieldPopup: {
      uint8_t bytes[kPopupKeySize] = {};
      std::memcpy(bytes, value, static_cast<size_t>(length < kPopupKeySize ? length : kPopupKeySize));
      RecordKey key;
      DecodeRecordKey(&key, bytes);
      // A missing item or table leaves "No Value" as the compared text, and an item with no text
      // compares as empty.
      int item = db.Popups().FindPopupItem(field, key);
      const PopupTable* table = db.Popups().GetPopupTable(field);
      const char* itemText = kNoValueText;
      if (item >= 0 && table) itemText = table->texts[item] ? table->texts[item].get() : "";
      return TextMatches(itemText, search, fold, beginsWith);
    }
    case kFieldCheckBox:
      if (length == 0) return false;
      // A check box matches only the exact text "1" against a first byte of 1, or "0" against 0.
      // Letter case and beginsWith play no part.
      return (value[0] == 1 && search == "1") || (value[0] == 0 && search == "0");
    case kFieldDate: {
      uint8_t bytes[4];
      // The value is re-encoded into a full four-byte buffer, so the formatter always reads four
      // bytes even when the stored value is shorter.
      EncodeLE32(bytes, Read32(value, length));
      char date[kDateTextSize] = {};
      // A zero date is searched as the text "No Date" instead of a formatted date.
      if (Read32(value, length) == 0)
        std::snprintf(date, sizeof date, "No Date");
      else
        FormatDateField(bytes, date);
      return TextMatches(date, search, false, beginsWith);
    }
    case kFieldTime: {
      uint8_t bytes[4];
      EncodeLE32(bytes, Read32(value, length));
      char time[kTimeTextSize] = {};
      // When the third byte is 255, the value is searched as the text "No Time" instead of a
      // formatted time.
      if (bytes[2] == 255)
        std::snprintf(time, sizeof time, "No Time");
      else
        FormatTimeField(bytes, time);
      return TextMatches(time, search, false, beginsWith);
    }
    case kFieldLinked:
      // A linked value of 24 bytes or fewer has no text after its key, so it never matches.
      if (length <= kLinkedKeyBytes) return false;
      return TextMatches(StoredText(value + kLinkedKeyBytes, length - kLinkedKeyBytes), search, fold,
                         beginsWith);
    case kFieldCalculated: {
      if (length == 0) return false;
      std::string_view stored = StoredText(value, length);
      // The stored text's leading integer is shown as a duration or a date, or the text is
      // compared as stored, depending on the result type. Any other result type never matches.
      switch (def.resultType()) {
        case kResultTime: {
          char duration[48] = {};
          FormatDuration(ReadLeadingInteger(stored.data(), stored.size()), duration);
          return TextMatches(duration, search, false, beginsWith);
        }
        case kResultDate: {
          uint8_t bytes[4];
          EncodeLE32(bytes, static_cast<uint32_t>(ReadLeadingInteger(stored.data(), stored.size())));
          char date[kDateTextSize] = {};
          FormatDateField(bytes, date);
          return TextMatches(date, search, false, beginsWith);
        }
        case kResultNumber4:
        case kResultInteger:
        case kResultNumber3:
        case kResultNumber2:
        case kResultNumber1:
          return TextMatches(stored, search, false, beginsWith);
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

// The first field from `from` (physical order) of an image that matches; -1 when none. The image is
// walked once, as the field lookup walks it: a length running past the image ends the fields.
int FirstMatchingField(const CorvalinPDB& db, const uint8_t* image, uint32_t size, int from,
                       const TextSearch& search) {
  if (!image || size == 0) return -1;
  // This is worked out once per image. In an encrypted record, fields marked encrypted are skipped
  // instead of compared.
  bool encrypted = RecordEncrypted(image, size);
  // Positions are 64-bit, so adding a 16-bit length to one can never wrap past size.
  uint64_t pos = static_cast<uint64_t>(FieldListStart(image));
  // Fields before `from` are still walked, because each field's position depends on the lengths of
  // the fields before it.
  for (int k = 0; k < kFieldCount; ++k) {
    if (pos + 2 > size) return -1;
    uint16_t length = DecodeLE16(image + pos);
    // A length of 0xFFFF stops the walk, so no later field is looked at.
    if (length == 0xFFFF) return -1;
    uint64_t value = pos + 2;
    if (value + length > size) return -1;
    if (k >= from && !(encrypted && db.State().info.fields[k].encrypted) &&
        ValueMatches(db, k, image + value, length, search))
      return k;
    pos = value + length;
  }
  return -1;
}

}  // namespace

int FieldMatchesText(const CorvalinPDB& db, const uint8_t* image, uint32_t size, int field, const char* text,
                     int caseSensitive, int beginsWith) {
  // Returns 0 on a missing image or text, a field number out of range, or a field that cannot be
  // located in the image.
  if (!image || !text || field < 0 || field >= kFieldCount) return 0;
  int length = 0;
  int offset = FieldOffsetAndLength(field, image, size, &length);
  if (offset < 0) return 0;
  // An encrypted field in an encrypted record never matches, so its bytes are never compared as
  // text.
  if (db.State().info.fields[field].encrypted && RecordEncrypted(image, size)) return 0;
  return ValueMatches(db, field, image + offset, length, SearchFor(text, caseSensitive != 0, beginsWith != 0)) ? 1 : 0;
}

SearchOptions StoredSearch(const CorvalinPDB& db) {
  SearchOptions options;
  // A stored field number of kFieldCount or more becomes -1, which means every field is searched.
  options.field = db.State().info.searchField < kFieldCount ? db.State().info.searchField : -1;
  options.caseSensitive = db.State().info.caseSensitive != 0;
  options.beginsWith = db.State().info.beginsWith != 0;
  return options;
}

int FindText(CorvalinPDB& db, int first, int firstField, int* outPosition, int* outColumn,
             const LinkFilter* link, const char* text, const SearchOptions& options) {
  // A null text is searched as an empty text.
  if (!text) text = "";
  // Any field number out of range, not only -1, selects the all-fields search.
  const int searchField = options.field >= 0 && options.field < kFieldCount ? options.field : -1;
  const bool caseSensitive = options.caseSensitive, beginsWith = options.beginsWith;
  const TextSearch search = SearchFor(text, caseSensitive, beginsWith);
  // fromField limits only the first record that reaches the field walk. It is reset to 0 after
  // that record, so every later record is searched from field 0.
  int fromField = firstField < 0 ? 0 : firstField;
  const uint32_t limit = db.State().records.Count();
  const PreparedFilter filter(db, link);  // the rows made ready once for the whole walk
  for (uint32_t i = first < 0 ? 0 : static_cast<uint32_t>(first); i < limit; ++i) {
    const RecordEntry* e = db.State().records.Entry(i);
    // Entries without an image, and rows the filter rejects, are skipped. They do not use up
    // firstField.
    if (!e || !e->image || !filter.Passes(i)) continue;
    int column = -1;
    if (searchField < 0) {
      int k = FirstMatchingField(db, e->image.get(), e->size, fromField, search);
      fromField = 0;
      if (k < 0) continue;
      // The matching field's field-order position becomes the column only when it is above 0.
      // Otherwise outColumn keeps its earlier value.
      int position = FieldOrderPosition(k, db.State().info);
      if (position > 0) column = position;
    } else {
      if (!FieldMatchesText(db, e->image.get(), e->size, searchField, text, caseSensitive, beginsWith))
        continue;
      // A match in field 0 sets no column, so outColumn stays as the caller left it.
      if (searchField != 0) column = FieldOrderPosition(searchField, db.State().info);
    }
    if (column >= 0 && outColumn) *outColumn = column;
    if (outPosition) *outPosition = static_cast<int>(i);
    // The result is the record's index in table order.
    return static_cast<int>(i);
  }
  return -1;
}

int FindAgain(CorvalinPDB& db, int first, int firstField, int* outPosition, int* outColumn,
              const LinkFilter* link) {
  // The buffer is one byte larger than the stored text and zero-filled, so the copy below always
  // ends in a zero byte.
  char text[sizeof db.State().info.searchText + 1] = {};
  std::memcpy(text, db.State().info.searchText, sizeof db.State().info.searchText - 1);  // at most 34 characters
  // The text is lower-cased in place when the stored search ignores letter case.
  if (!db.State().info.caseSensitive) CopyLowerCase(text, text);
  return FindText(db, first, firstField, outPosition, outColumn, link, text, StoredSearch(db));
}

int FindInField(CorvalinPDB& db, int field, const char* text, int first, const LinkFilter* link,
                int* outPosition) {
  if (!text || field < 0 || field >= kFieldCount) return -1;
  const uint32_t limit = db.State().records.Count();
  const PreparedFilter filter(db, link);
  for (uint32_t i = first < 0 ? 0 : static_cast<uint32_t>(first); i < limit; ++i) {
    const RecordEntry* e = db.State().records.Entry(i);
    if (!e || !e->image || !filter.Passes(i)) continue;
    // This search is always case-blind and begins-with, whatever settings record 0 holds.
    if (FieldMatchesText(db, e->image.get(), e->size, field, text, 0, 1)) {
      if (outPosition) *outPosition = static_cast<int>(i);
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace corvalin
