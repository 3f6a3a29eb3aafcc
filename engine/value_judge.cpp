// The judge of a stored value by the rule of given values (value_judge.h).
#include "value_judge.h"

#include <cstring>
#include <string_view>

#include "bytes.h"
#include "dates.h"
#include "encryption.h"
#include "given_values.h"
#include "record_image.h"

namespace corvalin {

namespace {

std::string FieldWords(const FieldDefinition& f) {
  char type[24];
  FieldTypeName(f.type, type, sizeof type);
  return std::string("the ") + type + " field \"" + std::string(f.name, strnlen(f.name, sizeof f.name)) + "\"";
}

// The sentence for bytes that are no value of the field's type at all (a Time whose fourth byte is not 0,
// a Float text with bytes after its NUL, a day number that reads back as another): the bytes shown.
std::string NoValueOfType(const FieldDefinition& f, const uint8_t* bytes, size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (size_t k = 0; k < length && k < 20; ++k) {
    if (k) shown += ' ';
    shown += kHex[bytes[k] >> 4];
    shown += kHex[bytes[k] & 15];
  }
  if (length > 20) shown += " ...";
  return "The stored bytes " + shown + " are no value " + FieldWords(f) + " holds.";
}

bool IsMark(char c) {
  return c != '\0' && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != 'e' && c != 'E' && c != ' ' &&
         c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r';
}

std::string JudgeFloat(const DbInfoRecord& info, int field, const uint8_t* bytes, size_t length) {
  const FieldDefinition& f = info.fields[field];
  if (length == 0) return "";  // no bytes: no value
  const char* text = reinterpret_cast<const char*>(bytes);
  const size_t n = strnlen(text, length);
  if (n + 1 != length) return NoValueOfType(f, bytes, length);  // no NUL, or bytes after it
  if (n == 0) return "";
  const std::string_view t(text, n);
  // The decimal mark the text was made with: the character before the field's decimals, when it is no
  // digit, sign, exponent or blank ("." otherwise).
  const int decimals = FloatDecimalsOf(f);
  char mark = '.';
  if (decimals > 0 && n > static_cast<size_t>(decimals) && IsMark(t[n - static_cast<size_t>(decimals) - 1]))
    mark = t[n - static_cast<size_t>(decimals) - 1];
  const StoredForm form = StoredFormOf(info, field, GivenValue::Text(t), mark);
  if (form.Refused()) return form.message;
  if (form.text == t) return "";
  return "\"" + std::string(t) + "\" is not the form in which " + FieldWords(f) + " stores that number: it stores it as \"" +
         form.text + "\".";
}

}  // namespace

std::string JudgeStoredValue(const DbInfoRecord& info, int field, const uint8_t* bytes, size_t length) {
  if (field < 0 || field >= kFieldCount || (!bytes && length > 0)) return "";
  const FieldDefinition& f = info.fields[field];
  switch (f.type) {
    case kFieldFloat:
      return JudgeFloat(info, field, bytes, length);
    case kFieldCheckBox: {
      if (length != 1 || bytes[0] <= 1) return "";
      return StoredFormOf(info, field, GivenValue::Whole(bytes[0])).message;
    }
    case kFieldDate: {
      if (length != 4) return "";
      const auto day = static_cast<int32_t>(DecodeLE32(bytes));
      if (day == 0) return "";
      int year = 0, month = 0, d = 0;
      DayNumberToDate(day, &year, &month, &d);
      const StoredForm form = StoredFormOf(info, field, GivenValue::Date(year, month, d));
      if (form.Refused()) return form.message;
      return form.whole == day ? "" : NoValueOfType(f, bytes, length);
    }
    case kFieldTime: {
      if (length != 4) return "";
      const int second = bytes[0], minute = bytes[1], hour = bytes[2];
      if (bytes[3] != 0) return NoValueOfType(f, bytes, length);
      if (hour == 255) return second == 0 && minute == 0 ? "" : NoValueOfType(f, bytes, length);
      const StoredForm form = StoredFormOf(info, field, GivenValue::Time(hour, minute, second));
      return form.Refused() ? form.message : "";
    }
    default:
      // Integer (any 4 bytes), Pop-Up (any key), Text, DB Popup, Note: no form of these is refused here;
      // every other type is outside the rule.
      return "";
  }
}

std::string JudgeRecordValues(const DbInfoRecord& info, const uint8_t* image, uint32_t size, const HeldValues& held) {
  if (!image || size == 0) return "";
  bool enciphered = false;
  if (info.recordHeadersOn && image[0] == kSyncHeaderSize && size >= 1 + kSyncHeaderSize) {
    RecordSyncHeader header;
    DecodeRecordSyncHeader(&header, image + 1);
    enciphered = (header.flags & kRecordEncryptedFlag) != 0;
  }
  int offset[kFieldCount], length[kFieldCount];
  FieldOffsetsAndLengths(image, size, kFieldCount, offset, length);
  int heldOffset[kFieldCount], heldLength[kFieldCount], alsoOffset[kFieldCount], alsoLength[kFieldCount];
  if (held.image) FieldOffsetsAndLengths(held.image, held.size, kFieldCount, heldOffset, heldLength);
  if (held.also) FieldOffsetsAndLengths(held.also, held.alsoSize, kFieldCount, alsoOffset, alsoLength);
  auto same = [&](int j, const uint8_t* other, const int* at, const int* n) {
    return other && at[j] >= 0 && n[j] == length[j] &&
           (length[j] == 0 || std::memcmp(image + offset[j], other + at[j], static_cast<size_t>(length[j])) == 0);
  };
  for (int j = 0; j < kFieldCount; ++j) {
    if (offset[j] < 0) continue;
    if (enciphered && info.fields[j].encrypted) continue;
    if (held.carried && (*held.carried)[static_cast<size_t>(j)]) continue;
    if (same(j, held.image, heldOffset, heldLength) || same(j, held.also, alsoOffset, alsoLength)) continue;
    std::string why = JudgeStoredValue(info, j, image + offset[j], static_cast<size_t>(length[j]));
    if (!why.empty()) return why;
  }
  return "";
}

}  // namespace corvalin
