// The stored form of a given value (given_values.h).
#include "given_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "bytes.h"
#include "dates.h"
#include "encryption.h"
#include "field_values.h"
#include "identity.h"
#include "internal/field_bytes.h"
#include "record_image.h"
#include "text_utils.h"

namespace corvalin {

namespace {

// Caps used by TextRoomOf: a Text or DB Popup field gets at most 253 characters whatever its
// length, and a Note always gets 2000.
constexpr size_t kMaxTextRoom = 253;
constexpr size_t kMaxNoteRoom = 2000;
// GivenValueShown cuts a longer text to this many characters and adds "...", so refusal messages
// stay short.
constexpr size_t kShownCharacters = 60;

// The six blanks of the C locale's isspace, tested directly so the result does not depend on the
// current locale.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The double nearest to a decimal number: infinite beyond the doubles, zero below them.
double NearestDouble(const DecimalNumber& number) {
  // ReadDecimal keeps zero as empty digits, so zero returns 0 here. Otherwise the number is
  // written as 0.DIGITSeEXP: digits "125" with exponent 1 give "0.125e1", which reads as 1.25.
  if (number.digits.empty()) return 0;
  const std::string text = "0." + number.digits + "e" + std::to_string(number.exponent);
  double value = 0;
  // from_chars reports result_out_of_range for overflow and underflow alike and leaves value as it
  // was. The sign of the decimal exponent then picks infinity or zero.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range)
    value = number.exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  // The text carries no sign, so the sign is applied here; a negative tiny number becomes -0.
  return number.negative ? -value : value;
}

// The whole part of a decimal number toward zero, when it has at most 18 digits: false beyond that.
// `fraction` tells whether a fraction was cut.
bool WholePart(const DecimalNumber& number, int64_t* whole, bool* fraction) {
  *whole = 0;
  *fraction = false;
  // Zero: whole part 0 and no fraction.
  if (number.digits.empty()) return true;
  // An exponent above 18 means at least 19 whole digits, which may not fit int64. An exponent of
  // 18 gives at most eighteen nines, which fits.
  if (number.exponent > 18) return false;
  // Builds the first `exponent` digits, with zeros past the stored digits. Digits "125" with
  // exponent 5 give 12500 and no fraction; exponent 1 gives 1 with a fraction. A negative exponent
  // skips the loop: whole 0, with a fraction.
  int64_t m = 0;
  for (int64_t k = 0; k < number.exponent; ++k)
    m = m * 10 + (k < static_cast<int64_t>(number.digits.size()) ? number.digits[static_cast<size_t>(k)] - '0' : 0);
  *whole = number.negative ? -m : m;
  *fraction = static_cast<int64_t>(number.digits.size()) > number.exponent;
  return true;
}

// The shortest text that reads back as the same double: fixed notation below 1e21, an exponent from
// there on; zero without a sign.
std::string ShortestText(double number, char mark) {
  // -0 compares equal to 0, so this turns -0 into +0 and zero prints without a sign.
  if (number == 0) number = 0;
  char buffer[400];
  // With no precision, to_chars writes the shortest text that reads back the same. Fixed notation
  // keeps ordinary magnitudes free of exponents. 400 bytes hold the longest fixed text, about 326
  // characters for the smallest subnormal.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, number,
                                     std::fabs(number) < 1e21 ? std::chars_format::fixed : std::chars_format::general);
  // When to_chars fails, the text is empty.
  std::string text(buffer, written.ec == std::errc() ? written.ptr : buffer);
  // Only the first point is swapped for the given mark; exponent texts above 1e21 may have none.
  if (mark != '.')
    if (const size_t point = text.find('.'); point != std::string::npos) text[point] = mark;
  return text;
}

// A full name array has no NUL, so strnlen keeps the read inside it.
std::string FieldNameText(const FieldDefinition& f) { return std::string(f.name, strnlen(f.name, sizeof f.name)); }

// The type's name as the field definitions show it ("Check-Box", "DB Popup").
std::string TypeWord(int type) {
  char name[24];
  FieldTypeName(type, name, sizeof name);
  return name;
}

// Builds a refusal whose sentence depends on the cause. `holds` names what the field accepts; for
// any other cause it is the whole sentence as the caller wrote it.
StoredForm Refuse(ValueRefusal cause, const FieldDefinition& f, const GivenValue& value, const std::string& holds) {
  StoredForm form;
  form.refusal = cause;
  const std::string field = std::string("the ") + TypeWord(f.type) + " field \"" + FieldNameText(f) + "\"";
  const std::string shown = GivenValueShown(value);
  switch (cause) {
    case ValueRefusal::kNotANumber:
      form.message = "\"" + shown + "\" is no number, and " + field + " holds " + holds + ".";
      break;
    case ValueRefusal::kOutOfRange:
    case ValueRefusal::kNotWhole:
      // For example, a Check-Box given "2" reads as a number the field "can hold (0 or 1, true or
      // false)"; a Date field's sentence says "date" instead of "number".
      form.message = shown + " is no " + (f.type == kFieldDate ? "date " : "number ") + field + " can hold (" + holds + ").";
      break;
    case ValueRefusal::kNoSuchDate:
      form.message = shown + (f.type == kFieldTime ? " is no time of day, and " : " is no date of the calendar, and ") +
                     field + " holds " + holds + ".";
      break;
    // Used for the NUL, too-long-to-encipher and date-not-kept refusals. Their callers pass the
    // full sentence, or overwrite the message afterwards.
    default:
      form.message = holds;
      break;
  }
  return form;
}

// What a number given to a number field is: a decimal number read from a text, a double or a whole one.
struct NumberGiven {
  enum { kDecimal, kDouble, kWhole } kind = kWhole;
  DecimalNumber decimal;
  double number = 0;
  int64_t whole = 0;
};

// Reads the value as a number; false for a text that is none.
bool ReadNumberGiven(const GivenValue& value, char mark, NumberGiven* out) {
  // Dates, times, list items and no value are not numbers and give false.
  switch (value.kind) {
    case GivenValue::Kind::kText:
      out->kind = NumberGiven::kDecimal;
      // The text is read with the field's decimal mark; a point is always accepted as well.
      return ReadDecimal(value.text, mark, &out->decimal);
    case GivenValue::Kind::kNumber:
      out->kind = NumberGiven::kDouble;
      out->number = value.number;
      return true;
    case GivenValue::Kind::kWhole:
      out->kind = NumberGiven::kWhole;
      out->whole = value.whole;
      return true;
    default:
      return false;
  }
}

// Only Float needs a double; decimals go to the nearest double, and wholes are cast.
double AsDouble(const NumberGiven& n) {
  switch (n.kind) {
    case NumberGiven::kDecimal: return NearestDouble(n.decimal);
    case NumberGiven::kDouble: return n.number;
    default: return static_cast<double>(n.whole);
  }
}

// A whole number in [low, high]: 0 done; else the refusal (range first, then a fraction).
ValueRefusal WholeIn(const NumberGiven& n, int64_t low, int64_t high, int64_t* out) {
  // The range is tested before the fraction. Given to a Check-Box (0 to 1), "1.5" yields whole 1,
  // which is in range, and so is refused as not whole; "2.5" yields 2 and is refused as out of
  // range.
  int64_t whole = 0;
  bool fraction = false;
  switch (n.kind) {
    case NumberGiven::kDecimal:
      // More than 18 whole digits exceed every bound used here, so they are out of range.
      if (!WholePart(n.decimal, &whole, &fraction)) return ValueRefusal::kOutOfRange;
      break;
    case NumberGiven::kDouble: {
      const double t = std::trunc(n.number);
      // The negated test also rejects NaN and infinities. Testing the range before the cast keeps
      // huge doubles out of the int64 conversion.
      if (!(t >= static_cast<double>(low) && t <= static_cast<double>(high))) return ValueRefusal::kOutOfRange;
      whole = static_cast<int64_t>(t);
      // Any cut part is a fraction: 3.25 gives whole 3 with a fraction.
      fraction = n.number != t;
      break;
    }
    default:
      whole = n.whole;
      break;
  }
  if (whole < low || whole > high) return ValueRefusal::kOutOfRange;
  if (fraction) return ValueRefusal::kNotWhole;
  *out = whole;
  return ValueRefusal::kNone;
}

// "true" or "false" in any letter case, blanks around: 1 or 0; -1 for any other text.
int TruthWord(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // Upper-case ASCII letters are folded to lower case before comparing, so "TRUE" and " False "
  // match.
  auto is = [text](std::string_view word) {
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + ('a' - 'A')) : a) == b;
           });
  };
  return is("true") ? 1 : is("false") ? 0 : -1;
}


// Days of a month of the calendar: 29 February in a year divisible by 4, except the years divisible by
// 100 and not by 400. (The stored day numbers count a leap day in every year divisible by 4; a date of the
// calendar has one day number and reads back as itself, save those the rule refuses.)
int DaysOfMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 1900 has 28 February days and 2000 has 29; month must already be 1 to 12, because it indexes
  // kDays.
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// Pads only 0 to 9 to two digits; negatives and larger numbers are written unchanged.
std::string TwoDigits(int n) { return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n); }

std::string DateShown(int year, int month, int day) {
  std::string y = std::to_string(year);
  // Years 0 to 999 are padded to four digits (5 gives "0005"); negative years are not padded.
  if (year >= 0 && y.size() < 4) y.insert(0, 4 - y.size(), '0');
  return y + "-" + TwoDigits(month) + "-" + TwoDigits(day);
}

// No value passes every kind test, so Date, Time and Pop-Up fields accept a missing value.
bool SameKind(const GivenValue& value, GivenValue::Kind kind) {
  return value.kind == kind || value.kind == GivenValue::Kind::kNone;
}

StoredForm WrongKind(const FieldDefinition& f, const GivenValue& value) {
  StoredForm form;
  form.refusal = ValueRefusal::kWrongKind;
  const std::string shown = GivenValueShown(value);
  form.message = "\"" + shown + "\" is no value the " + TypeWord(f.type) + " field \"" + FieldNameText(f) + "\" holds.";
  return form;
}

// Little-endian four bytes as a byte string, the form Date slots are written with.
std::string FourBytes(uint32_t v) {
  uint8_t four[4];
  EncodeLE32(four, v);
  return std::string(reinterpret_cast<const char*>(four), 4);
}

}  // namespace

// Accepts blanks, an optional sign, digits, an optional point or mark with more digits, an
// optional exponent, and blanks, with nothing else. " -0012.50e2 " gives digits "001250" and whole
// 4. Leading zeros (2) and trailing zeros are then cut to "125", and the exponent is 4-2+2=4:
// -0.125e4, or -1250.
bool ReadDecimal(std::string_view text, char mark, DecimalNumber* out) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  int64_t whole = 0;
  while (i < n && IsDigit(text[i])) digits += text[i++], ++whole;
  // Both the point and the mark are accepted, so with a comma mark "1.5" and "1,5" read alike.
  if (i < n && (text[i] == '.' || text[i] == mark)) {
    ++i;
    while (i < n && IsDigit(text[i])) digits += text[i++];
  }
  // A sign or point without digits ("-", ".") is no number.
  if (digits.empty()) return false;
  int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool down = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) down = text[i++] == '-';
    size_t places = 0;
    // The exponent is capped at a million so the sum cannot overflow. That is still far past the
    // range of doubles, so NearestDouble gives infinity or zero.
    for (; i < n && IsDigit(text[i]); ++i, ++places) exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1000000);
    // "1e" with no exponent digits is refused.
    if (places == 0) return false;
    if (down) exponent = -exponent;
  }
  while (i < n && IsBlank(text[i])) ++i;
  // Any text left after the trailing blanks makes the whole text no number.
  if (i != n) return false;
  *out = DecimalNumber();
  const size_t leading = std::min(digits.find_first_not_of('0'), digits.size());
  if (leading == digits.size()) return true;  // zero
  const size_t last = digits.find_last_not_of('0');
  out->negative = negative;
  out->digits = digits.substr(leading, last + 1 - leading);
  out->exponent = whole - static_cast<int64_t>(leading) + exponent;
  return true;
}

int FloatDecimalsOf(const FieldDefinition& field) {
  // Lengths 0 to 3 are the decimals; any other length, negative ones included, gives 4.
  return field.length >= 0 && field.length <= 3 ? field.length : 4;
}

size_t TextRoomOf(const FieldDefinition& field) {
  switch (field.type) {
    case kFieldText:
    case kFieldDbPopup:
      // A length of 0 or below gives the full 253.
      return field.length > 0 ? std::min<size_t>(static_cast<size_t>(field.length), kMaxTextRoom) : kMaxTextRoom;
    case kFieldNote:
      return kMaxNoteRoom;
    default:
      return 0;
  }
}

std::string GivenValueShown(const GivenValue& value) {
  std::string text;
  switch (value.kind) {
    case GivenValue::Kind::kText: text = std::string(value.text); break;
    case GivenValue::Kind::kNumber: text = ShortestText(value.number, '.'); break;
    case GivenValue::Kind::kWhole: text = std::to_string(value.whole); break;
    case GivenValue::Kind::kDate: text = DateShown(value.year, value.month, value.day); break;
    case GivenValue::Kind::kTime:
      text = TwoDigits(value.hour) + ":" + TwoDigits(value.minute) + ":" + TwoDigits(value.second);
      break;
    case GivenValue::Kind::kListItem: text = "a list item"; break;
    default: break;
  }
  // Each shown value is cut to 60 characters and "..." is added.
  if (text.size() > kShownCharacters) {
    text.resize(kShownCharacters);
    text += "...";
  }
  return text;
}

std::string TooLongToEncipherSentence(const FieldDefinition& f) {
  return "The value for the " + TypeWord(f.type) + " field \"" + FieldNameText(f) + "\" is too long to be stored enciphered.";
}

GivenValue GivenTextOrNone(std::string_view text) {
  // A text of only spaces and tabs, or an empty one, is no value; other blanks such as line breaks
  // count as text.
  for (const char c : text)
    if (c != ' ' && c != '\t') return GivenValue::Text(text);
  return GivenValue::None();
}

// Types other than Date and Time leave the reading at kNone and so give no value.
GivenValue TypedMomentOf(int fieldType, const char* text, size_t length) {
  if (!text) return GivenValue::None();
  TypedReading read = TypedReading::kNone;
  int a = 0, b = 0, c = 0;
  if (fieldType == kFieldDate)
    read = ReadTypedDate(text, &b, &c, &a);  // month, day, year
  else if (fieldType == kFieldTime)
    read = ReadTypedTime(text, &a, &b, &c);
  // A text that cannot be read as a date or time is kept as text, and StoredFormOf later refuses
  // it as the wrong kind.
  if (read == TypedReading::kRefused) return GivenValue::Text(std::string_view(text, length));
  if (read == TypedReading::kNone) return GivenValue::None();
  return fieldType == kFieldDate ? GivenValue::Date(a, b, c) : GivenValue::Time(a, b, c);
}

GivenValue ExchangeMomentOf(int fieldType, const char* text) {
  if (!text) return GivenValue::None();
  if (fieldType == kFieldDate) {
    int year = 0, month = 0, day = 0;
    const TypedReading read = ReadExchangeDate(text, &month, &day, &year);
    if (read == TypedReading::kNone) return GivenValue::None();
    return read == TypedReading::kValue ? GivenValue::Date(year, month, day) : GivenValue::Text(text);
  }
  // "No Time" (or nothing): the text a time without a value is exchanged as.
  const char* p = text;
  while (*p == ' ') ++p;
  // Only leading spaces are skipped before the test; an all-space text also means no time.
  if (!*p || CompareTextNoCase(p, "No Time") == 0) return GivenValue::None();
  int hour = 0, minute = 0, second = 0;
  // ParseTimeWithSeconds gives 0 when it reads a time; any other text is kept as text.
  return ParseTimeWithSeconds(text, &hour, &minute, true, &second) == 0 ? GivenValue::Time(hour, minute, second)
                                                                        : GivenValue::Text(text);
}

// Checks a value against field `field`'s type without writing anything. The result is a refusal
// with its sentence, or the text, whole or bytes that PutStoredForm writes. A field outside 0-99
// is refused like a type that takes no values.
StoredForm StoredFormOf(const DbInfoRecord& info, int field, const GivenValue& value, char decimalMark) {
  StoredForm form;
  if (field < 0 || field >= kFieldCount) {
    form.refusal = ValueRefusal::kOtherType;
    return form;
  }
  const FieldDefinition& f = info.fields[field];
  // A zero mark means the point.
  if (decimalMark == 0) decimalMark = '.';
  const bool none = value.kind == GivenValue::Kind::kNone;
  switch (f.type) {
    case kFieldFloat: {
      // No value keeps the default form; PutStoredForm then writes its empty text as a lone NUL.
      if (none) return form;
      const int decimals = FloatDecimalsOf(f);
      const std::string holds = "a finite number whose text with " + std::to_string(decimals) +
                                (decimals == 1 ? " decimal" : " decimals") + " has at most " +
                                std::to_string(kFloatTextLength) + " characters";
      NumberGiven n;
      if (!ReadNumberGiven(value, decimalMark, &n)) return Refuse(ValueRefusal::kNotANumber, f, value, "numbers");
      const double d = AsDouble(n);
      if (!std::isfinite(d)) return Refuse(ValueRefusal::kOutOfRange, f, value, holds);
      char buffer[400];
      // Rounds to exactly `decimals` places: 1234.5 with 2 decimals is "1234.50".
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, decimals);
      std::string text(buffer, written.ec == std::errc() ? written.ptr : buffer);
      // Zero has one text: -0, and a negative number that rounds to zero at these decimals, is "0.00".
      if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
      // A number too long for the slot is out of range; 1e300 in fixed notation alone has over 300
      // digits.
      if (text.empty() || text.size() > kFloatTextLength) return Refuse(ValueRefusal::kOutOfRange, f, value, holds);
      if (decimalMark != '.')
        if (const size_t point = text.find('.'); point != std::string::npos) text[point] = decimalMark;
      form.none = false;
      form.text = std::move(text);
      return form;
    }
    case kFieldInteger:
    case kFieldCheckBox: {
      if (none) return form;
      const bool box = f.type == kFieldCheckBox;
      const std::string holds = box ? "0 or 1, true or false" : "a whole number from -2147483648 to 2147483647";
      // A Check-Box first tries true or false; any other text is read as a number, so "1" and "0"
      // also work.
      if (box && value.kind == GivenValue::Kind::kText) {
        const int truth = TruthWord(value.text);
        if (truth >= 0) {
          form.none = false;
          form.whole = truth;
          return form;
        }
      }
      NumberGiven n;
      if (!ReadNumberGiven(value, decimalMark, &n))
        return Refuse(ValueRefusal::kNotANumber, f, value, box ? "0 or 1, true or false" : "whole numbers");
      int64_t whole = 0;
      // Bounds are 0 to 1 for a Check-Box and the int32 range for an Integer, so the cast below
      // cannot overflow.
      const ValueRefusal cause = box ? WholeIn(n, 0, 1, &whole)
                                     : WholeIn(n, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max(), &whole);
      if (cause != ValueRefusal::kNone) return Refuse(cause, f, value, holds);
      form.none = false;
      form.whole = static_cast<int32_t>(whole);
      return form;
    }
    case kFieldText:
    case kFieldDbPopup:
    case kFieldNote: {
      std::string text;
      switch (value.kind) {
        case GivenValue::Kind::kText:
          // A NUL would end the stored text early, so it is refused. nulAt is 1-based: a NUL at
          // index 0 gives 1.
          if (const size_t nul = value.text.find('\0'); nul != std::string_view::npos) {
            StoredForm refused = Refuse(ValueRefusal::kNulCharacter, f, value,
                                        "The value for the " + TypeWord(f.type) + " field \"" +
                                            FieldNameText(f) + "\" holds a NUL character (character " +
                                            std::to_string(nul + 1) + "), which ends a stored text.");
            refused.nulAt = nul + 1;
            return refused;
          }
          text.reserve(value.text.size());
          // A line break is stored as LF alone, whether given as CR LF, LF or a CR alone (a CR dropped
          // without its LF would join two lines).
          for (size_t i = 0; i < value.text.size(); ++i) {
            const char c = value.text[i];
            if (c != '\r') text += c;
            else if (i + 1 == value.text.size() || value.text[i + 1] != '\n') text += '\n';
          }
          break;
        // A double is written as its shortest text, with the field's decimal mark.
        case GivenValue::Kind::kNumber: text = ShortestText(value.number, decimalMark); break;
        case GivenValue::Kind::kWhole: text = std::to_string(value.whole); break;
        // Dates, times, list items and no value leave the text empty, which is stored as no value.
        default: break;
      }
      size_t room = TextRoomOf(f);
      // A typed value is bounded by the field's slot, minus one byte for the NUL (a slot of 31
      // takes 30 characters); a Note keeps its room.
      if (value.typed) {
        const int slot = FieldDataLength(field, info);
        if (f.type != kFieldNote) room = static_cast<size_t>(std::max(slot - 1, 0));
      }
      // Too long a text is cut, not refused, and `cut` reports it.
      if (text.size() > room) {
        text.resize(room);
        form.cut = true;
      }
      if (f.encrypted && !EncryptedTextFits(field, text.size(), info))
        return Refuse(ValueRefusal::kTooLongToEncrypt, f, value, TooLongToEncipherSentence(f));
      // An empty text counts as no value.
      form.none = text.empty();
      form.text = std::move(text);
      return form;
    }
    case kFieldDate: {
      if (!SameKind(value, GivenValue::Kind::kDate)) return WrongKind(f, value);
      if (none) {
        // No date is stored as day number 0, which SlotValueAsGiven reads back as no value.
        form.bytes = FourBytes(0);
        return form;
      }
      const int y = value.year, m = value.month, d = value.day;
      // The month is checked first, so DaysOfMonth only sees 1 to 12; calendar errors come before
      // the year range.
      if (m < 1 || m > 12 || d < 1 || d > DaysOfMonth(y, m))
        return Refuse(ValueRefusal::kNoSuchDate, f, value, "dates");
      if (y < 1 || y > 9999) return Refuse(ValueRefusal::kOutOfRange, f, value, "the years 1 to 9999");
      if (y == 1904 && m == 1 && d == 1) {
        StoredForm refused = Refuse(ValueRefusal::kDateNotKept, f, value, "");
        refused.message = DateShown(y, m, d) + " is the day the Date field \"" + FieldNameText(f) +
                          "\" keeps for no date: it cannot be stored as a date.";
        return refused;
      }
      // As the message says, 31 December of such a year shares its day number with the next 1
      // January, so it cannot be stored.
      if (y < 1904 && y % 4 == 0 && m == 12 && d == 31) {
        StoredForm refused = Refuse(ValueRefusal::kDateNotKept, f, value, "");
        refused.message = DateShown(y, m, d) + " cannot be stored in the Date field \"" + FieldNameText(f) +
                          "\": its stored day is that of " + DateShown(y + 1, 1, 1) + ", which it would read back as.";
        return refused;
      }
      form.none = false;
      form.whole = DayNumber(m, d, y);
      form.bytes = FourBytes(static_cast<uint32_t>(form.whole));
      return form;
    }
    case kFieldTime: {
      if (!SameKind(value, GivenValue::Kind::kTime)) return WrongKind(f, value);
      uint8_t four[4];
      if (none) {
        // Hour 255 marks no time; SlotValueAsGiven reads it back as no value.
        PackTime(255, 0, 0, four);
      } else {
        if (value.hour < 0 || value.hour > 23 || value.minute < 0 || value.minute > 59 || value.second < 0 ||
            value.second > 59)
          return Refuse(ValueRefusal::kNoSuchDate, f, value, "times from 00:00:00 to 23:59:59");
        PackTime(value.hour, value.minute, value.second, four);
        form.none = false;
      }
      form.bytes.assign(reinterpret_cast<const char*>(four), 4);
      return form;
    }
    case kFieldPopup: {
      if (!SameKind(value, GivenValue::Kind::kListItem)) return WrongKind(f, value);
      RecordKey key;
      // No value stores the empty key. `none` follows the key, so an empty key given as an item
      // also counts as no value.
      SetEmptyRecordKey(&key);
      if (!none) key = value.item;
      uint8_t bytes[kRecordKeySize];
      EncodeRecordKey(key, bytes);
      form.none = IsEmptyRecordKey(key);
      form.bytes.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
      return form;
    }
    case kFieldImage:
      // An Image field takes only no value, stored as one zero byte.
      if (!none) return WrongKind(f, value);
      form.bytes.assign(1, '\0');
      return form;
    default:
      // Every other type takes no given value; CopyStoredValue uses this refusal to learn that.
      form.refusal = ValueRefusal::kOtherType;
      return form;
  }
}

void PutStoredForm(int field, const StoredForm& form, uint8_t* buffer, const DbInfoRecord& info) {
  // Refused forms, a null buffer and field numbers outside 0-99 write nothing.
  if (form.Refused() || !buffer || field < 0 || field >= kFieldCount) return;
  switch (info.fields[field].type) {
    case kFieldFloat:
    case kFieldText:
    case kFieldDbPopup:
    case kFieldNote:
      // The text is written with its NUL, so an empty text writes a single zero byte.
      StoreFieldBytes(field, form.text.c_str(), form.text.size() + 1, buffer, info);
      return;
    case kFieldInteger: {
      uint8_t four[4];
      EncodeLE32(four, static_cast<uint32_t>(form.whole));
      StoreFieldBytes(field, four, 4, buffer, info);
      return;
    }
    case kFieldCheckBox: {
      // Any nonzero whole is stored as 1.
      const uint8_t byte = form.whole != 0 ? 1 : 0;
      StoreFieldBytes(field, &byte, 1, buffer, info);
      return;
    }
    case kFieldDate:
    case kFieldTime:
    case kFieldPopup:
    case kFieldImage:
      // Empty bytes are skipped, so nothing is written for them.
      if (!form.bytes.empty()) StoreFieldBytes(field, form.bytes.data(), form.bytes.size(), buffer, info);
      return;
    default:
      return;
  }
}

StoredForm StoreGivenValue(const DbInfoRecord& info, int field, const GivenValue& value, uint8_t* buffer,
                           char decimalMark) {
  StoredForm form = StoredFormOf(info, field, value, decimalMark);
  // The form is written only when the field has a slot (data length above 0); the form is returned
  // either way.
  if (!form.Refused() && buffer && FieldDataLength(field, info) > 0) PutStoredForm(field, form, buffer, info);
  return form;
}

bool SameValueDefinition(int field, const DbInfoRecord& a, const DbInfoRecord& b) {
  if (field < 0 || field >= kFieldCount) return false;
  const FieldDefinition& x = a.fields[field];
  const FieldDefinition& y = b.fields[field];
  if (x.type != y.type) return false;
  // The same type, and for Floats the same decimals, mean the slot bytes can be copied unchanged.
  return x.type != kFieldFloat || FloatDecimalsOf(x) == FloatDecimalsOf(y);
}

namespace {

// A stored text of a full-size buffer's slot, up to its NUL.
std::string SlotText(const uint8_t* slot, int length) {
  const char* text = reinterpret_cast<const char*>(slot);
  // Reads at most `length` bytes; a negative length gives an empty text.
  return std::string(text, strnlen(text, static_cast<size_t>(std::max(length, 0))));
}

bool IsTextType(int type) { return type == kFieldText || type == kFieldNote || type == kFieldDbPopup; }

// The value a source field's slot holds, as a program would give it to a field of type `toType`: false
// when the slot alone does not tell it (a Pop-Up's item, a picture, a link's key, an External value).
// `text` keeps a text the value refers to.
bool SlotValueAsGiven(const FieldDefinition& from, const uint8_t* slot, int length, int toType, std::string* text,
                      GivenValue* out) {
  switch (from.type) {
    case kFieldNotUsed:
    case kFieldHeading:
      *out = GivenValue::None();
      return true;
    case kFieldFloat:
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldCalculated:
    case kFieldConditional:
    case kFieldRelationship:
      *text = SlotText(slot, length);
      // A Float's text may carry a comma for its decimal mark: as a number it reads with a point.
      if (from.type == kFieldFloat && !IsTextType(toType) && text->find('.') == std::string::npos)
        if (const size_t comma = text->find(','); comma != std::string::npos) (*text)[comma] = '.';
      if (IsTextType(toType)) {
        *out = GivenValue::Text(*text);
      } else if (toType == kFieldDate || toType == kFieldTime) {
        // A text as the programs read a typed date or time, else in the exchange form.
        *out = TypedMomentOf(toType, text->c_str(), text->size());
        // The typed reading comes first. If it is refused, the exchange form is tried, and the
        // text is kept only when both refuse it.
        if (out->kind == GivenValue::Kind::kText) {
          const GivenValue exchange = ExchangeMomentOf(toType, text->c_str());
          if (exchange.kind != GivenValue::Kind::kText) *out = exchange;
        }
      } else {
        *out = GivenTextOrNone(*text);
      }
      return true;
    case kFieldInteger:
    case kFieldUnique:
    case kFieldLink:
      // The four slot bytes are read as a signed little-endian 32-bit number.
      if (length < 4) return false;
      *out = GivenValue::Whole(static_cast<int32_t>(DecodeLE32(slot)));
      return true;
    case kFieldCheckBox:
      if (length < 1) return false;
      *out = GivenValue::Whole(slot[0] != 0 ? 1 : 0);
      return true;
    case kFieldDate: {
      if (length < 4) return false;
      const int32_t day = static_cast<int32_t>(DecodeLE32(slot));
      // Day number 0 is no date, as StoredFormOf writes it.
      if (day == 0) {
        *out = GivenValue::None();
        return true;
      }
      int year = 0, month = 0, date = 0;
      DayNumberToDate(day, &year, &month, &date);
      *out = GivenValue::Date(year, month, date);
      // Dates and times leave the switch so that the tail below can turn them into text for a text
      // field.
      break;
    }
    case kFieldTime: {
      if (length < 4) return false;
      int hour = 0, minute = 0, second = 0;
      TimeFromField(slot, &hour, &minute, &second);
      if (hour == 255) {
        *out = GivenValue::None();
        return true;
      }
      *out = GivenValue::Time(hour, minute, second);
      break;
    }
    case kFieldPopup: {
      if (length < static_cast<int>(kRecordKeySize)) return false;
      RecordKey key;
      DecodeRecordKey(&key, slot);
      // A non-empty key names an item of the source field's own list, which cannot be carried;
      // only no item passes.
      if (!IsEmptyRecordKey(key)) return false;  // an item of the source's own list
      *out = GivenValue::None();
      return true;
    }
    default:
      return false;
  }
  // A date or a time given to a text field: its text in the exchange form our programs write.
  if (IsTextType(toType)) {
    *text = GivenValueShown(*out);
    *out = GivenValue::Text(*text);
  }
  return true;
}

// Whether the number a Float stores (`stored`, read with `mark`) is the number given.
bool SameNumber(const GivenValue& given, const std::string& stored, char mark) {
  std::string givenText;
  switch (given.kind) {
    case GivenValue::Kind::kText: givenText = std::string(given.text); break;
    case GivenValue::Kind::kWhole: givenText = std::to_string(given.whole); break;
    // Values other than texts and wholes count as the same.
    default: return true;
  }
  DecimalNumber a, b;
  if (!ReadDecimal(givenText, '.', &a) || !ReadDecimal(stored, mark, &b)) return false;
  // Compares exact digits and exponent, so "1.50" and "1.5" are the same; the exponent matters
  // only when there are digits.
  return a.negative == b.negative && a.digits == b.digits && (a.digits.empty() || a.exponent == b.exponent);
}

std::string FieldNamed(const FieldDefinition& f) {
  return "the " + TypeWord(f.type) + " field \"" + FieldNameText(f) + "\"";
}

}  // namespace

bool CopyStoredValue(int field, const uint8_t* fromBuffer, const DbInfoRecord& fromInfo, uint8_t* toBuffer,
                     const DbInfoRecord& toInfo, CopiedValue* what, char decimalMark) {
  CopiedValue ignored;
  // `what` may be null; its result then goes to a local value and is lost.
  CopiedValue& did = what ? *what : ignored;
  did = CopiedValue();
  if (field < 0 || field >= kFieldCount || !fromBuffer || !toBuffer) return false;
  const int offset = FieldSlotOffset(field, fromInfo);
  if (offset < 0) return false;
  // Same definition: the slot is copied byte for byte and reported as kept.
  if (SameValueDefinition(field, fromInfo, toInfo)) {
    SetFieldValue(field, fromBuffer + offset, toBuffer, toInfo);
    did.outcome = CopiedValue::Outcome::kKept;
    return true;
  }
  const FieldDefinition& from = fromInfo.fields[field];
  const FieldDefinition& to = toInfo.fields[field];
  // The target's type outside the rule takes no given value.
  if (StoredFormOf(toInfo, field, GivenValue::None()).refusal == ValueRefusal::kOtherType) return false;
  std::string text;
  GivenValue given;
  // An enciphered source slot cannot be read as a value, so its copy is refused with a sentence.
  const bool enciphered = IsFieldEncrypted(fromBuffer, FullRecordSizeOf(fromInfo), field, fromInfo) != 0;
  if (enciphered || !SlotValueAsGiven(from, fromBuffer + offset, FieldDataLength(field, fromInfo), to.type, &text,
                                      &given)) {
    did.outcome = CopiedValue::Outcome::kRefused;
    did.sentence = "The value of " + FieldNamed(from) + (enciphered ? ", enciphered," : "") +
                   " cannot be carried into " + FieldNamed(to) + " of the other layout.";
    return false;
  }
  // This also writes into toBuffer whenever the target field has a slot.
  const StoredForm form = StoreGivenValue(toInfo, field, given, toBuffer, decimalMark);
  if (form.Refused()) {
    did.outcome = CopiedValue::Outcome::kRefused;
    did.sentence = form.message;
    return false;
  }
  // A change is a cut text, or a Float whose stored number differs from the given digits: "1.234"
  // into a Float with 2 decimals is stored as "1.23".
  const bool changed = form.cut || (to.type == kFieldFloat && !form.none && !SameNumber(given, form.text, decimalMark));
  did.outcome = changed ? CopiedValue::Outcome::kChanged : CopiedValue::Outcome::kCarried;
  if (changed) {
    std::string now = form.text;
    // The new text is shortened the same way GivenValueShown shortens the old one.
    if (now.size() > 60) now = now.substr(0, 60) + "...";
    did.sentence = "\"" + GivenValueShown(given) + "\" became \"" + now + "\" in " + FieldNamed(to) + ".";
  }
  return true;
}

}  // namespace corvalin
