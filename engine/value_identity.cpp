// When two stored values are the same value (see value_identity.h).
#include "value_identity.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "bytes.h"
#include "given_values.h"
#include "pdb_format.h"

namespace corvalin {

namespace {

// What a value is, as the first byte of its identity: a value of a kind never equals one of another.
enum : char { kNoValue = 'n', kNumber = 'd', kText = 't', kWholeNumber = 'i', kBytes = 'b', kTimeOfDay = 'h' };

// Writes the kind byte, then the data's length as four bytes with the low byte first, then the
// data. The length makes concatenated identities unambiguous: "ab" then "c" differs from "a" then
// "bc". For example, kind 't' with "ab" gives 't' 02 00 00 00 'a' 'b'.
void Append(std::string* out, char kind, std::string_view data) {
  out->push_back(kind);
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(n >> shift));
  out->append(data);
}

// Stops at the first NUL inside the entry, so bytes after it play no part. A length of 0 or less
// gives the empty text without reading memory.
std::string_view TextOf(const uint8_t* at, int length) {
  const char* text = reinterpret_cast<const char*>(at);
  const void* end = length > 0 ? std::memchr(text, 0, static_cast<size_t>(length)) : nullptr;
  return std::string_view(text, end ? static_cast<size_t>(static_cast<const char*>(end) - text)
                                    : static_cast<size_t>(std::max(length, 0)));
}

bool AllZero(const uint8_t* at, int length) {
  return std::all_of(at, at + length, [](uint8_t b) { return b == 0; });
}

// One field's identity from its entry (`at` null: the record does not hold the field).
void AppendValue(std::string* out, int type, const uint8_t* at, int length) {
  // A field the record does not hold is read as an entry of no bytes, so every case below treats
  // it as that type's empty value.
  if (!at) length = 0;
  switch (type) {
    case kFieldNotUsed:
    case kFieldHeading:
    case kFieldRelationship:
      Append(out, kNoValue, {});
      return;
    case kFieldFloat:
    case kFieldCalculated: {
      const std::string_view text = TextOf(at, length);
      DecimalNumber number;
      // Both the empty text and a text of blanks are no value, so they match a field the record
      // ends before.
      if (text.find_first_not_of(' ') == std::string_view::npos) {
        Append(out, kNoValue, {});
      } else if (ReadDecimal(text, ',', &number)) {
        std::string form;
        if (!number.digits.empty()) {
          form = (number.negative ? "-" : "") + number.digits + "e" + std::to_string(number.exponent);
        }
        Append(out, kNumber, form);
      } else {
        // Non-numeric text keeps the text kind, so "abc" can never equal any number.
        Append(out, kText, text);
      }
      return;
    }
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldConditional:
      Append(out, kText, TextOf(at, length));
      return;
    case kFieldInteger:
    case kFieldUnique:
    case kFieldLink:
    case kFieldDate:
    case kFieldCheckBox: {
      // No bytes are the number 0; a length the type does not keep is kept apart as its bytes.
      const int size = type == kFieldCheckBox ? 1 : 4;
      // A 2-byte Integer, or a 3-byte Check-Box, is kept as raw bytes and so never equals a real
      // number.
      if (length != 0 && length != size) {
        Append(out, kBytes, std::string_view(reinterpret_cast<const char*>(at), length));
        return;
      }
      // With no bytes, n is 0, so an absent Integer and 00 00 00 00 both give 'i' followed by four
      // zero bytes.
      const uint32_t n = length == 0 ? 0 : size == 1 ? at[0] : DecodeLE32(at);
      const char number[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                              static_cast<char>(n >> 24)};
      Append(out, kWholeNumber, std::string_view(number, 4));
      return;
    }
    case kFieldTime: {
      // Second, minute, hour, 0; the hour 255 is no time.
      if (length < 4 || at[2] == 255) {
        if (length > 0 && length < 4) {
          Append(out, kBytes, std::string_view(reinterpret_cast<const char*>(at), length));
        } else {
          Append(out, kNoValue, {});
        }
        return;
      }
      Append(out, kTimeOfDay, std::string_view(reinterpret_cast<const char*>(at), 4));
      return;
    }
    case kFieldPopup:
    case kFieldImage:
      // A Pop-Up of zero bytes of any length is no item; an Image is no picture only when it is
      // empty or the single byte 0.
      if (length == 0 || (type == kFieldPopup ? AllZero(at, length) : (length == 1 && at[0] == 0))) {
        Append(out, kNoValue, {});
      } else {
        Append(out, kBytes, std::string_view(reinterpret_cast<const char*>(at), length));
      }
      return;
    default:  // Linked, External
      if (length == 0) {
        Append(out, kNoValue, {});
      } else {
        Append(out, kBytes, std::string_view(reinterpret_cast<const char*>(at), length));
      }
      return;
  }
}

// The entries of a field list starting at `from` (the first field's length) in `image`: offsets (-1:
// not held) and lengths of the 100 fields.
void Entries(const uint8_t* image, uint64_t from, uint32_t size, int* offsets, int* lengths) {
  // Fields the walk never reaches stay at offset -1, so IdentityOfEntries reads them as not held.
  std::fill(offsets, offsets + kFieldCount, -1);
  std::fill(lengths, lengths + kFieldCount, 0);
  if (!image) return;
  uint64_t pos = from;
  for (int k = 0; k < kFieldCount; ++k) {
    // The walk ends at an entry that would run past size or whose length word is 0xFFFF; every
    // later field stays not held. The position is 64-bit so the bound checks cannot wrap.
    if (pos + 2 > size) return;
    const uint16_t length = DecodeLE16(image + pos);
    if (length == 0xFFFF || pos + 2 + length > size) return;
    offsets[k] = static_cast<int>(pos + 2);
    lengths[k] = length;
    pos += 2 + uint64_t{length};
  }
}

std::string IdentityOfEntries(const DbInfoRecord& info, const uint8_t* image, const int* offsets,
                              const int* lengths) {
  std::string out;
  // All 100 fields go in field-number order, not display order, so two records' identities line up
  // field by field.
  for (int f = 0; f < kFieldCount; ++f) {
    AppendValue(&out, info.fields[f].type, offsets[f] >= 0 ? image + offsets[f] : nullptr, lengths[f]);
  }
  return out;
}

}  // namespace

std::string FieldValueIdentity(const DbInfoRecord& info, int field, const uint8_t* image, uint32_t size) {
  std::string out;
  // A field number out of range gives the empty string, which no real identity equals, since each
  // has at least five bytes.
  if (field < 0 || field >= kFieldCount) return out;
  int length = 0;
  const int at = image ? FieldOffsetAndLength(field, image, size, &length) : -1;
  AppendValue(&out, info.fields[field].type, at >= 0 ? image + at : nullptr, length);
  return out;
}

std::string RecordValueIdentity(const DbInfoRecord& info, const uint8_t* image, uint32_t size) {
  int offsets[kFieldCount], lengths[kFieldCount];
  // A null or empty image starts the walk at 0, and Entries then finds nothing to read.
  Entries(image, image && size > 0 ? static_cast<uint64_t>(FieldListStart(image)) : 0, size, offsets, lengths);
  return IdentityOfEntries(info, image, offsets, lengths);
}

std::string FieldListValueIdentity(const DbInfoRecord& info, const uint8_t* fields, uint32_t size) {
  int offsets[kFieldCount], lengths[kFieldCount];
  Entries(fields, 0, size, offsets, lengths);
  return IdentityOfEntries(info, fields, offsets, lengths);
}

}  // namespace corvalin
