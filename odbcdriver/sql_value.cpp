// The value record: set, copy, conversion, comparison and copy-out into application buffers.
#include "sql_value.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "given_values.h"

namespace corvalin::odbc {

namespace {

// The "C" locale, made once for the whole process (locale objects are safe to share between threads).
locale_t CLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

std::atomic<int> g_decimalSeparator{-1};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one decimal integer at `p` as scanf's "%d" does: blanks skipped, an optional sign, at least one
// digit. The value saturates at the 32-bit limits. False (nothing consumed) when there is no number.
bool ScanInteger(const char*& p, const char* end, int32_t* out) {
  const char* q = p;
  while (q < end && IsSpace(*q)) ++q;
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  if (q >= end || !IsDigit(*q)) return false;
  int64_t value = 0;
  for (; q < end && IsDigit(*q); ++q) {
    if (value <= int64_t{1} << 33) value = value * 10 + (*q - '0');
  }
  if (negative) value = -value;
  value = std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  *out = static_cast<int32_t>(value);
  p = q;
  return true;
}

// Reads the text as a double in the "C" locale after its first "," became "."; any length is read.
bool ParseDouble(std::string_view text, double* out) {
  std::string copy(text);
  size_t comma = copy.find(',');
  if (comma != std::string::npos) copy[comma] = '.';
  char* end = nullptr;
  double value = strtod_l(copy.c_str(), &end, CLocale());
  if (end == copy.c_str()) return false;
  *out = value;
  return true;
}

std::string IntegerText(int64_t value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string DateText(const SQL_DATE_STRUCT& d) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buffer;
}

std::string TimeText(const SQL_TIME_STRUCT& t) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buffer;
}

std::string TimestampText(const SQL_TIMESTAMP_STRUCT& t) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buffer;
}

SQL_TIMESTAMP_STRUCT TimestampOf(int year, int month, int day, int hour, int minute, int second) {
  SQL_TIMESTAMP_STRUCT t{};
  t.year = static_cast<SQLSMALLINT>(year);
  t.month = static_cast<SQLUSMALLINT>(month);
  t.day = static_cast<SQLUSMALLINT>(day);
  t.hour = static_cast<SQLUSMALLINT>(hour);
  t.minute = static_cast<SQLUSMALLINT>(minute);
  t.second = static_cast<SQLUSMALLINT>(second);
  t.fraction = 0;
  return t;
}

// The one reader of dates and times in texts: a date YYYY-MM-DD or YYYY/MM/DD (a year of four digits,
// a month and a day of one or two), optionally followed by blanks and a time HH:MM:SS or HH:MM (one or
// two digits each, an optional fraction of a second after a "."), or such a time alone; blanks around it
// and nothing else. The numbers are taken as written: whether the date exists is IsCalendarDate's
// question. A time alone lies on 1899-12-30. `hasDate` and `hasTime` say which parts the text had.
bool ReadMoment(std::string_view text, SQL_TIMESTAMP_STRUCT* out, bool* hasDate, bool* hasTime) {
  size_t i = 0;
  const size_t n = text.size();
  auto number = [&](size_t least, size_t most, int* value) {
    size_t digits = 0;
    int v = 0;
    while (i < n && IsDigit(text[i]) && digits < most) v = v * 10 + (text[i++] - '0'), ++digits;
    *value = v;
    return digits >= least && !(i < n && IsDigit(text[i]));
  };
  while (i < n && IsSpace(text[i])) ++i;
  *out = SQL_TIMESTAMP_STRUCT{};
  *hasDate = *hasTime = false;
  // A date when the first number is followed by "-" or "/", else a time.
  size_t first = i;
  while (first < n && IsDigit(text[first])) ++first;
  if (first < n && (text[first] == '-' || text[first] == '/')) {
    int year = 0, month = 0, day = 0;
    if (!number(4, 4, &year)) return false;
    const char separator = text[i++];
    if (!number(1, 2, &month) || i >= n || text[i] != separator) return false;
    ++i;
    if (!number(1, 2, &day)) return false;
    out->year = static_cast<SQLSMALLINT>(year);
    out->month = static_cast<SQLUSMALLINT>(month);
    out->day = static_cast<SQLUSMALLINT>(day);
    *hasDate = true;
    const size_t afterDate = i;
    while (i < n && IsSpace(text[i])) ++i;
    if (i == n) return true;
    if (i == afterDate) return false;  // a time follows a date after a blank
  } else {
    out->year = 1899;
    out->month = 12;
    out->day = 30;
  }
  int hour = 0, minute = 0, second = 0;
  if (!number(1, 2, &hour) || i >= n || text[i++] != ':' || !number(1, 2, &minute)) return false;
  const bool seconds = i < n && text[i] == ':';
  if (seconds && (++i, !number(1, 2, &second))) return false;
  out->hour = static_cast<SQLUSMALLINT>(hour);
  out->minute = static_cast<SQLUSMALLINT>(minute);
  out->second = static_cast<SQLUSMALLINT>(second);
  if (seconds && i < n && text[i] == '.') {
    ++i;
    SQLUINTEGER fraction = 0;
    size_t digits = 0;
    for (; i < n && IsDigit(text[i]); ++i, ++digits) {
      if (digits < 9) fraction = fraction * 10 + static_cast<SQLUINTEGER>(text[i] - '0');
      else if (text[i] != '0') fraction = fraction | 1;  // a fraction beyond nanoseconds is still not zero
    }
    if (digits == 0) return false;
    for (; digits < 9; ++digits) fraction *= 10;
    out->fraction = fraction;
  }
  while (i < n && IsSpace(text[i])) ++i;
  *hasTime = true;
  return i == n;
}

bool TextToDate(std::string_view text, SQL_DATE_STRUCT* out) {
  SQL_TIMESTAMP_STRUCT t{};
  bool hasDate = false, hasTime = false;
  if (!ReadMoment(text, &t, &hasDate, &hasTime) || !hasDate) return false;
  *out = SQL_DATE_STRUCT{t.year, t.month, t.day};
  return true;
}

bool TextToTime(std::string_view text, SQL_TIME_STRUCT* out) {
  SQL_TIMESTAMP_STRUCT t{};
  bool hasDate = false, hasTime = false;
  if (!ReadMoment(text, &t, &hasDate, &hasTime) || hasDate) return false;
  *out = SQL_TIME_STRUCT{t.hour, t.minute, t.second};
  return true;
}

bool TextToTimestamp(std::string_view text, SQL_TIMESTAMP_STRUCT* out) {
  bool hasDate = false, hasTime = false;
  return ReadMoment(text, out, &hasDate, &hasTime);
}

// A decimal number held exactly (the engine's reading of a number text, given_values.h).
using ExactNumber = corvalin::DecimalNumber;

// Reads a whole text as a number (IsExactNumberText), its decimal point "." or `separator` (the user's
// when 0).
bool ReadExactNumber(std::string_view text, ExactNumber* out, char separator = 0) {
  if (separator == 0) separator = UserDecimalSeparator();
  return corvalin::ReadDecimal(text, separator, out);
}

ExactNumber ExactOf(int64_t value) {
  ExactNumber number;
  if (value == 0) return number;
  number.negative = value < 0;
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  number.digits = std::to_string(magnitude);
  number.exponent = static_cast<int64_t>(number.digits.size());
  number.digits.erase(number.digits.find_last_not_of('0') + 1);
  return number;
}

int CompareExact(const ExactNumber& a, const ExactNumber& b) {
  const int signA = a.digits.empty() ? 0 : a.negative ? -1 : 1;
  const int signB = b.digits.empty() ? 0 : b.negative ? -1 : 1;
  if (signA != signB) return signA < signB ? -1 : 1;
  if (signA == 0) return 0;
  int magnitude = 0;
  if (a.exponent != b.exponent) magnitude = a.exponent < b.exponent ? -1 : 1;
  else magnitude = a.digits.compare(b.digits) < 0 ? -1 : a.digits == b.digits ? 0 : 1;
  return signA < 0 ? -magnitude : magnitude;
}

// The whole part of an exact number as a sign and a magnitude of 64 bits: 0 done; kOutOfRange when the
// magnitude is beyond 64 bits; kNotWhole when the number has a fraction (the magnitude then that of its
// whole part, toward zero).
int ExactWholePart(const ExactNumber& number, bool* negative, uint64_t* magnitude) {
  *negative = number.negative;
  *magnitude = 0;
  if (number.digits.empty()) return 0;
  if (number.exponent > 20) return SqlValue::kOutOfRange;
  uint64_t m = 0;
  for (int64_t k = 0; k < number.exponent; ++k) {
    const uint64_t digit =
        k < static_cast<int64_t>(number.digits.size()) ? static_cast<uint64_t>(number.digits[k] - '0') : 0;
    if (m > (std::numeric_limits<uint64_t>::max() - digit) / 10) return SqlValue::kOutOfRange;
    m = m * 10 + digit;
  }
  *magnitude = m;
  return static_cast<int64_t>(number.digits.size()) > number.exponent ? SqlValue::kNotWhole : 0;
}

// The whole number an exact number is, when it is one of 64 bits: 0 done; kOutOfRange when its
// whole part is beyond 64 bits; kNotWhole when it has a fraction (*out then its whole part).
int ExactWhole(const ExactNumber& number, int64_t* out) {
  *out = 0;
  bool negative = false;
  uint64_t magnitude = 0;
  const int read = ExactWholePart(number, &negative, &magnitude);
  if (read == SqlValue::kOutOfRange) return read;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return SqlValue::kOutOfRange;
  *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return read;
}

// The double nearest to an exact number (infinite beyond the doubles).
double ExactToDouble(const ExactNumber& number) {
  if (number.digits.empty()) return 0;
  const std::string text = (number.negative ? "-0." : "0.") + number.digits + "e" + std::to_string(number.exponent);
  return strtod_l(text.c_str(), nullptr, CLocale());
}

// An integer against a double, exactly (no rounding of either); NaN comes after every number.
int CompareIntegerDouble(int64_t i, double d) {
  if (std::isnan(d)) return -1;
  if (d >= 9223372036854775808.0) return -1;
  if (d < -9223372036854775808.0) return 1;
  const double whole = std::trunc(d);
  const auto w = static_cast<int64_t>(whole);
  if (i != w) return i < w ? -1 : 1;
  const double fraction = d - whole;  // exact
  return fraction > 0 ? -1 : fraction < 0 ? 1 : 0;
}

int CompareDoubles(double a, double b) {
  const bool an = std::isnan(a), bn = std::isnan(b);
  if (an || bn) return an == bn ? 0 : an ? 1 : -1;
  return a < b ? -1 : a > b ? 1 : 0;
}

// A double cut toward zero, kept inside the 32-bit range (NaN gives 0).
int32_t TruncatedInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The class code used when two values of different classes are ordered.
int ClassCode(int type) { return TypeClassOf(type); }

bool IsIntegerType(int type) {
  return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_BIT || type == SQL_TINYINT;
}

// The SQL types a parameter may be bound as that name a number without saying which of the driver's
// own: the value keeps what it is (a text stays text) and becomes what the column needs when stored.
bool IsGeneralNumberType(int type) {
  return type == SQL_NUMERIC || type == SQL_DECIMAL || type == SQL_BIGINT || type == SQL_REAL;
}

// Copies `bytes` (or their remainder after *offset) into the buffer: at most bufferLength bytes, or
// bufferLength - 1 and a NUL when `terminated`. The indicator gets what remained before the copy; 1 when
// some of it did not fit.
int CopyPart(std::string_view bytes, bool terminated, SQLLEN* offset, SQLPOINTER buffer, SQLLEN bufferLength,
             SQLLEN* indicator) {
  const SQLLEN length = static_cast<SQLLEN>(bytes.size());
  const SQLLEN start = offset ? std::clamp<SQLLEN>(*offset, 0, length) : 0;
  const SQLLEN remaining = length - start;
  if (indicator) *indicator = remaining;
  SQLLEN copied = 0;
  if (buffer && bufferLength > 0) {
    copied = std::min(remaining, terminated ? bufferLength - 1 : bufferLength);
    std::memcpy(buffer, bytes.data() + start, static_cast<size_t>(copied));
    if (terminated) static_cast<char*>(buffer)[copied] = '\0';
  }
  if (offset) *offset = start + copied;
  return remaining > copied ? 1 : 0;
}

// Copies `text` (or its remainder after *offset) as character data: at most bufferLength - 1 bytes and
// a NUL. The indicator gets what remained before the copy.
int CopyCharacter(std::string_view text, SQLLEN* offset, SQLPOINTER buffer, SQLLEN bufferLength,
                  SQLLEN* indicator) {
  return CopyPart(text, true, offset, buffer, bufferLength, indicator);
}

// As CopyCharacter for binary data: at most bufferLength bytes, no NUL.
int CopyBinary(std::string_view bytes, SQLLEN* offset, SQLPOINTER buffer, SQLLEN bufferLength,
               SQLLEN* indicator) {
  return CopyPart(bytes, false, offset, buffer, bufferLength, indicator);
}

template <typename T>
int WriteFixed(const T& value, SQLPOINTER buffer, SQLLEN* indicator) {
  if (buffer) std::memcpy(buffer, &value, sizeof value);
  if (indicator) *indicator = static_cast<SQLLEN>(sizeof value);
  return 0;
}

// The integer C types: the bytes of the buffer and whether they are signed; false for any other type.
bool CIntegerType(SQLSMALLINT cType, int* size, bool* isSigned) {
  switch (cType) {
    case SQL_C_STINYINT: case SQL_C_TINYINT: *size = 1, *isSigned = true; return true;
    case SQL_C_UTINYINT: *size = 1, *isSigned = false; return true;
    case SQL_C_SSHORT: case SQL_C_SHORT: *size = 2, *isSigned = true; return true;
    case SQL_C_USHORT: *size = 2, *isSigned = false; return true;
    case SQL_C_SLONG: case SQL_C_LONG: *size = 4, *isSigned = true; return true;
    case SQL_C_ULONG: *size = 4, *isSigned = false; return true;
    case SQL_C_SBIGINT: *size = 8, *isSigned = true; return true;
    case SQL_C_UBIGINT: *size = 8, *isSigned = false; return true;
    default: return false;
  }
}

// The C types a number goes out in as a number (integers, SQL_C_BIT, SQL_C_FLOAT, SQL_C_DOUBLE).
bool IsCNumberType(SQLSMALLINT cType) {
  int size = 0;
  bool isSigned = false;
  return CIntegerType(cType, &size, &isSigned) || cType == SQL_C_BIT || cType == SQL_C_FLOAT ||
         cType == SQL_C_DOUBLE || cType == SQL_FLOAT;
}

// A number on its way into a C buffer: whole (64 bits), a double, or exact.
struct FetchedNumber {
  enum Kind { kWhole, kApproximate, kExactNumber } kind = kWhole;
  int64_t whole = 0;
  double approximate = 0;
  ExactNumber exact;
};

// The SQL-to-C conversion of a number into a numeric C type, as ODBC's conversion tables have it. An
// integer type or SQL_C_BIT takes the whole part: the number's fraction cut gives SqlValue::kFractionCut
// (data given); a whole part outside the type's range SqlValue::kOutOfRange, nothing written (SQL_C_BIT:
// a number below 0 or from 2 on). SQL_C_DOUBLE takes any finite number, SQL_C_FLOAT one inside a
// float's range. -1 for any other C type.
int WriteNumber(const FetchedNumber& number, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN* indicator) {
  if (cType == SQL_C_DOUBLE || cType == SQL_FLOAT || cType == SQL_C_FLOAT) {
    const double d = number.kind == FetchedNumber::kWhole         ? static_cast<double>(number.whole)
                     : number.kind == FetchedNumber::kApproximate ? number.approximate
                                                                  : ExactToDouble(number.exact);
    if (!std::isfinite(d)) return SqlValue::kOutOfRange;
    if (cType != SQL_C_FLOAT) return WriteFixed(d, buffer, indicator);
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return SqlValue::kOutOfRange;
    return WriteFixed(static_cast<float>(d), buffer, indicator);
  }
  int size = 0;
  bool isSigned = false;
  if (!CIntegerType(cType, &size, &isSigned) && cType != SQL_C_BIT) return -1;

  // The whole part as a sign and a magnitude, and whether a fraction was cut.
  bool negative = false, fraction = false;
  uint64_t magnitude = 0;
  switch (number.kind) {
    case FetchedNumber::kWhole:
      negative = number.whole < 0;
      magnitude = negative ? 0 - static_cast<uint64_t>(number.whole) : static_cast<uint64_t>(number.whole);
      break;
    case FetchedNumber::kApproximate: {
      const double d = number.approximate;
      const double whole = std::trunc(d);
      if (!std::isfinite(d) || std::fabs(whole) >= 18446744073709551616.0) return SqlValue::kOutOfRange;
      negative = d < 0;
      magnitude = static_cast<uint64_t>(std::fabs(whole));
      fraction = d != whole;
      break;
    }
    case FetchedNumber::kExactNumber: {
      const int read = ExactWholePart(number.exact, &negative, &magnitude);
      if (read == SqlValue::kOutOfRange) return read;
      fraction = read == SqlValue::kNotWhole;
      break;
    }
  }
  const int cut = fraction ? SqlValue::kFractionCut : 0;
  if (cType == SQL_C_BIT) {
    if ((negative && (magnitude != 0 || fraction)) || magnitude > 1) return SqlValue::kOutOfRange;
    WriteFixed(static_cast<uint8_t>(magnitude), buffer, indicator);
    return cut;
  }
  const int bits = size * 8;
  const uint64_t high = isSigned     ? (uint64_t{1} << (bits - 1)) - 1
                        : bits == 64 ? ~uint64_t{0}
                                     : (uint64_t{1} << bits) - 1;
  const uint64_t low = isSigned ? uint64_t{1} << (bits - 1) : 0;  // the magnitude of the lowest value
  if (negative ? magnitude > low : magnitude > high) return SqlValue::kOutOfRange;
  // The value in two's complement, its low `size` bytes written as the C type.
  const uint64_t bitsOfValue = negative ? 0 - magnitude : magnitude;
  switch (size) {
    case 1: WriteFixed(static_cast<uint8_t>(bitsOfValue), buffer, indicator); break;
    case 2: WriteFixed(static_cast<uint16_t>(bitsOfValue), buffer, indicator); break;
    case 4: WriteFixed(static_cast<uint32_t>(bitsOfValue), buffer, indicator); break;
    default: WriteFixed(bitsOfValue, buffer, indicator); break;
  }
  return cut;
}

// A date, a time of day or a timestamp into SQL_C_DATE, SQL_C_TIME or SQL_C_TIMESTAMP (normalised):
// what the C type cannot hold (a time of day for a date, a fraction of a second for a time) is left
// out with SqlValue::kFractionCut; -1 for any other C type.
int WriteMoment(const SQL_TIMESTAMP_STRUCT& t, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN* indicator) {
  switch (cType) {
    case SQL_DATE: {
      WriteFixed(SQL_DATE_STRUCT{t.year, t.month, t.day}, buffer, indicator);
      const bool timeOfDay = t.hour != 0 || t.minute != 0 || t.second != 0 || t.fraction != 0;
      return timeOfDay ? SqlValue::kFractionCut : 0;
    }
    case SQL_TIME:
      WriteFixed(SQL_TIME_STRUCT{t.hour, t.minute, t.second}, buffer, indicator);
      return t.fraction != 0 ? SqlValue::kFractionCut : 0;
    case SQL_TIMESTAMP:
      return WriteFixed(t, buffer, indicator);
    default:
      return -1;
  }
}

std::string TranslateLineBreaks(std::string_view text, bool stripCarriageReturns) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (stripCarriageReturns) {
      if (c != '\r') out += c;
    } else {
      if (c == '\n') out += '\r';
      out += c;
    }
  }
  return out;
}

constexpr FieldTypeInfo kFieldTypes[kFieldTypeCount] = {
    {0, 0, 0, nullptr, nullptr, "", 0},
    {SQL_VARCHAR, 254, 0, "'", "'", "STRING", 0},
    {SQL_INTEGER, 4, 10, nullptr, nullptr, "DECIMAL", 0},
    {SQL_DOUBLE, 8, 15, nullptr, nullptr, "FLOAT", 1},
    {SQL_VARCHAR, 254, 0, "'", "'", "POPUP", 0},
    {SQL_BIT, 1, 1, nullptr, nullptr, "CHECKBOX", 0},
    {SQL_INTEGER, 4, 10, nullptr, nullptr, "UNIQUE", 0},
    {SQL_LONGVARBINARY, 2000, 0, "0x", nullptr, "IMAGE", 1},
    {SQL_TIMESTAMP, 1, 19, "`", "`", "DATE", 1},
    {SQL_TIMESTAMP, 1, 19, "`", "`", "TIME", 1},
    {SQL_VARCHAR, 254, 254, nullptr, nullptr, "LINK", 0},
    {SQL_VARCHAR, 254, 254, nullptr, nullptr, "LINKED", 0},
    {SQL_LONGVARCHAR, 2000, 0, "'", "'", "NOTE", 0},
    {SQL_VARBINARY, 254, 0, "0x", nullptr, "HEADING", 0},
    {SQL_VARCHAR, 254, 0, "'", "'", "LINKLIST", 0},
    {SQL_VARCHAR, 254, 0, "'", "'", "CALCULATED", 1},
    {SQL_VARCHAR, 254, 0, "'", "'", "RELATIONSHIP", 0},
    {SQL_VARCHAR, 254, 0, "'", "'", "IFTHEN", 0},
    {SQL_VARCHAR, 254, 0, "'", "'", "EXTERNAL", 0},
};

}  // namespace

int TypeClassOf(int type) {
  switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      return kClassCharacter;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_BIT:
    case SQL_TINYINT:
      return kClassInteger;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return kClassFloating;
    case SQL_DECIMAL:
      return kClassExact;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
      return kClassDateTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return kClassBinary;
    default:
      return type;
  }
}

SQLSMALLINT NormaliseCType(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_UTINYINT:
    case SQL_C_STINYINT:
      return SQL_TINYINT;
    case SQL_C_ULONG:
    case SQL_C_SLONG:
      return SQL_INTEGER;
    case SQL_C_USHORT:
    case SQL_C_SSHORT:
      return SQL_SMALLINT;
    case SQL_C_TYPE_DATE:
      return SQL_DATE;
    case SQL_C_TYPE_TIME:
      return SQL_TIME;
    case SQL_C_TYPE_TIMESTAMP:
      return SQL_TIMESTAMP;
    default:
      return cType;
  }
}

char UserDecimalSeparator() {
  int separator = g_decimalSeparator.load();
  if (separator >= 0) return static_cast<char>(separator);
  char found = '.';
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (user) {
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    if (radix && radix[0] && !radix[1]) found = radix[0];
    freelocale(user);
  }
  int expected = -1;
  g_decimalSeparator.compare_exchange_strong(expected, static_cast<unsigned char>(found));
  return static_cast<char>(g_decimalSeparator.load());
}

void SetUserDecimalSeparator(char separator) { g_decimalSeparator.store(static_cast<unsigned char>(separator)); }

const FieldTypeInfo* FieldTypeInfoOf(int fieldType) {
  return fieldType >= 0 && fieldType < kFieldTypeCount ? &kFieldTypes[fieldType] : nullptr;
}

// ---- SqlValue ----

bool SqlValue::IsPointerType(int type) {
  int c = TypeClassOf(type);
  return c == kClassCharacter || c == kClassBinary || c == kClassExact;
}

SqlValue::SqlValue(const SqlValue& other) { CopyFrom(other); }

SqlValue& SqlValue::operator=(const SqlValue& other) {
  if (this != &other) {
    SqlValue copy(other);
    Release();
    MoveFrom(copy);
  }
  return *this;
}

SqlValue::SqlValue(SqlValue&& other) noexcept { MoveFrom(other); }

SqlValue& SqlValue::operator=(SqlValue&& other) noexcept {
  if (this != &other) {
    Release();
    MoveFrom(other);
  }
  return *this;
}

void SqlValue::CopyFrom(const SqlValue& other) {
  owned_ = false;
  type_ = other.type_;
  length_ = other.length_;
  decimalDigits_ = other.decimalDigits_;
  unstorable_ = other.unstorable_;
  utf8_ = other.utf8_;
  inline_ = other.inline_;
  pointer_ = other.pointer_;
  if (other.owned_ && other.pointer_) {
    size_t bytes = other.length_ == kNts ? std::strlen(other.pointer_) : static_cast<size_t>(other.length_);
    char* copy = new char[bytes + 1];
    std::memcpy(copy, other.pointer_, bytes);
    copy[bytes] = '\0';
    pointer_ = copy;
    owned_ = true;
  }
}

void SqlValue::MoveFrom(SqlValue& other) noexcept {
  owned_ = other.owned_;
  type_ = other.type_;
  length_ = other.length_;
  decimalDigits_ = other.decimalDigits_;
  unstorable_ = other.unstorable_;
  utf8_ = other.utf8_;
  inline_ = other.inline_;
  pointer_ = other.pointer_;
  other.unstorable_ = 0;
  other.utf8_ = false;
  other.owned_ = false;
  other.pointer_ = nullptr;
  other.type_ = 0;
  other.length_ = kNull;
}

void SqlValue::Release() {
  if (owned_) delete[] pointer_;
  owned_ = false;
  utf8_ = false;
  pointer_ = nullptr;
}

void SqlValue::Clear() {
  Release();
  type_ = 0;
  length_ = kNull;
  decimalDigits_ = 4;
  unstorable_ = 0;
  utf8_ = false;
  inline_ = Inline{};
}

SqlValue SqlValue::Integer(int32_t number) {
  SqlValue v;
  v.Set(SQL_INTEGER, &number, 4);
  return v;
}

SqlValue SqlValue::Double(double number) {
  SqlValue v;
  v.Set(SQL_DOUBLE, &number, 8);
  return v;
}

SqlValue SqlValue::Exact(std::string_view text) {
  SqlValue v;
  v.TakeText(SQL_DECIMAL, text);
  return v;
}

SqlValue SqlValue::Text(std::string_view text, SQLSMALLINT type) {
  SqlValue v;
  v.TakeText(type, text);
  return v;
}

SqlValue SqlValue::Utf8Text(std::string_view text) {
  SqlValue v;
  v.TakeText(SQL_VARCHAR, text);
  v.utf8_ = true;
  return v;
}

void SqlValue::TakeText(SQLSMALLINT type, std::string_view text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  Release();
  pointer_ = copy;
  owned_ = true;
  utf8_ = false;
  type_ = type;
  length_ = static_cast<SQLINTEGER>(text.size());
}

void SqlValue::SetBorrowedText(SQLSMALLINT type, const char* text) {
  Release();
  type_ = type;
  pointer_ = const_cast<char*>(text);
  length_ = text ? kNts : kNull;
}

void SqlValue::SetBorrowed(SQLSMALLINT type, const void* data, SQLINTEGER length) {
  Release();
  type_ = type;
  pointer_ = static_cast<char*>(const_cast<void*>(data));
  length_ = data && length >= 0 ? length : kNull;
}

size_t SqlValue::ByteLength() const {
  if (!pointer_ || !IsPointerType(type_)) return 0;
  if (length_ == kNts) return std::strlen(pointer_);
  return length_ > 0 ? static_cast<size_t>(length_) : 0;
}

std::string_view SqlValue::TextView() const {
  const int kind = TypeClassOf(type_);
  if (IsNull() || (kind != kClassCharacter && kind != kClassExact) || !pointer_) return {};
  return std::string_view(pointer_, ByteLength());
}

int32_t SqlValue::IntegerData() const { return static_cast<int32_t>(IntegerClassValue()); }

int64_t SqlValue::IntegerClassValue() const {
  if (length_ == kReference) return inline_.integer;
  switch (type_) {
    case SQL_INTEGER:
      return inline_.integer;
    case SQL_SMALLINT:
    case SQL_TINYINT:
      return inline_.integer;
    case SQL_BIT:
      return inline_.byte;
    default:
      return 0;
  }
}

int SqlValue::Set(SQLSMALLINT type, const void* data, SQLLEN length) {
  const bool hasData = type_ != 0 && length_ != kNull;
  if (length == kReference) {
    if (hasData) return -1;
    Release();
    type_ = type;
    inline_ = Inline{};
    if (data) std::memcpy(&inline_.integer, data, sizeof inline_.integer);
    length_ = kReference;
    return 0;
  }
  if (length == kNull) return 0;
  if (length < 0 && length != kNts) return -1;
  if (length == kNts) length = data ? static_cast<SQLLEN>(std::strlen(static_cast<const char*>(data))) : 0;

  if (hasData) {
    if (length_ == kReference || TypeClassOf(type) != TypeClassOf(type_) || !IsPointerType(type)) return -1;
  } else if (!IsPointerType(type)) {
    if (!data) return -1;
    Inline value{};
    SQLINTEGER size = 1;
    switch (type) {
      case SQL_INTEGER:
        std::memcpy(&value.integer, data, 4);
        size = 4;
        break;
      case SQL_SMALLINT: {
        int16_t small = 0;  // a client's SMALLINT is signed (SQL_C_USHORT is read before it comes here)
        std::memcpy(&small, data, 2);
        value.integer = small;
        size = 2;
        break;
      }
      case SQL_FLOAT:
      case SQL_DOUBLE:
        std::memcpy(&value.number, data, 8);
        size = 8;
        break;
      case SQL_DATE:
        std::memcpy(&value.date, data, sizeof value.date);
        break;
      case SQL_TIME:
        std::memcpy(&value.time, data, sizeof value.time);
        break;
      case SQL_TIMESTAMP:
        std::memcpy(&value.timestamp, data, sizeof value.timestamp);
        break;
      case SQL_BIT:
        std::memcpy(&value.byte, data, 1);
        break;
      case SQL_TINYINT: {
        int8_t tiny = 0;  // a client's TINYINT is signed (SQL_C_UTINYINT is read before it comes here)
        std::memcpy(&tiny, data, 1);
        value.integer = tiny;
        break;
      }
      default:
        return -1;
    }
    Release();
    inline_ = value;
    type_ = type;
    length_ = size;
    return 0;
  }

  // Character and binary data: appended to what the value holds.
  if (length > 0 && !data) return -1;
  size_t old = hasData ? ByteLength() : 0;
  size_t total = old + static_cast<size_t>(length);
  if (total >= static_cast<size_t>(std::numeric_limits<SQLINTEGER>::max())) return -1;
  char* buffer = new char[total + 1];
  if (old) std::memcpy(buffer, pointer_, old);
  if (length > 0) std::memcpy(buffer + old, data, static_cast<size_t>(length));
  buffer[total] = '\0';
  // Character data end in a NUL; binary data get one too, outside the length.
  Release();
  pointer_ = buffer;
  owned_ = true;
  if (!hasData) type_ = type;
  length_ = static_cast<SQLINTEGER>(total);
  return 0;
}

std::string SqlValue::DoubleText() const {
  int digits = decimalDigits_ >= 0 && decimalDigits_ <= 3 ? decimalDigits_ : 4;
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, inline_.number, std::chars_format::fixed, digits);
  std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
  // Zero has one text: -0.0, and a negative number that rounds to zero at these decimals, is "0.00".
  if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  char separator = UserDecimalSeparator();
  if (separator != '.') {
    size_t point = text.find('.');
    if (point != std::string::npos) text[point] = separator;
  }
  return text;
}

bool SqlValue::AsTimestamp(SQL_TIMESTAMP_STRUCT* out) const {
  switch (type_) {
    case SQL_DATE:
      *out = TimestampOf(inline_.date.year, inline_.date.month, inline_.date.day, 0, 0, 0);
      return true;
    case SQL_TIME:
      *out = TimestampOf(1899, 12, 30, inline_.time.hour, inline_.time.minute, inline_.time.second);
      return true;
    case SQL_TIMESTAMP:
      *out = inline_.timestamp;
      return true;
    default:
      return false;
  }
}

void SqlValue::PutInteger(SQLSMALLINT target, int64_t n) {
  Release();
  inline_ = Inline{};
  switch (target) {
    case SQL_INTEGER:
      inline_.integer = static_cast<int32_t>(n);
      length_ = 4;
      break;
    case SQL_SMALLINT:
      inline_.integer = static_cast<int32_t>(n);
      length_ = 2;
      break;
    case SQL_TINYINT:
      inline_.integer = static_cast<int32_t>(n);
      length_ = 1;
      break;
    default:
      inline_.byte = static_cast<uint8_t>(n);
      length_ = 1;
      break;
  }
  type_ = target;
}

void SqlValue::PutDouble(SQLSMALLINT target, double d) {
  Release();
  inline_ = Inline{};
  inline_.number = d;
  length_ = 8;
  type_ = target;
}

int SqlValue::Convert(SQLSMALLINT target) {
  if (IsNull()) {
    type_ = target;
    return 0;
  }
  if (type_ == target) return 0;
  if (length_ == kReference) return -1;
  const int from = TypeClassOf(type_);
  const int to = TypeClassOf(target);
  if (IsGeneralNumberType(target)) {
    // Text must be a number (a Decimal that a client sends as text, say); numbers stay as they are.
    if (from == kClassCharacter) return IsNumberText(TextView()) ? 0 : -1;
    return from == kClassInteger || from == kClassFloating || from == kClassExact ? 0 : -1;
  }

  // A date, time or timestamp in place of what the value held.
  auto setMoment = [this](SQLSMALLINT type, auto member, const auto& moment) {
    Release();
    inline_ = Inline{};
    inline_.*member = moment;
    length_ = 1;
    type_ = type;
  };
  auto setTimestamp = [&setMoment](const SQL_TIMESTAMP_STRUCT& t) {
    setMoment(SQL_TIMESTAMP, &Inline::timestamp, t);
  };

  if (from == kClassCharacter) {
    std::string_view text = TextView();
    if (to == kClassCharacter) {
      type_ = target;
      return 0;
    }
    if (IsIntegerType(target)) {
      const char* p = text.data();
      int32_t n = 0;
      if (!ScanInteger(p, p + text.size(), &n)) return -1;
      PutInteger(target, n);
      return 0;
    }
    if (to == kClassFloating) {
      double d = 0;
      if (!ParseDouble(text, &d)) return -1;
      PutDouble(target, d);
      return 0;
    }
    if (target == SQL_DATE) {
      SQL_DATE_STRUCT d{};
      if (!TextToDate(text, &d)) return -1;
      setMoment(SQL_DATE, &Inline::date, d);
      return 0;
    }
    if (target == SQL_TIME) {
      SQL_TIME_STRUCT t{};
      if (!TextToTime(text, &t)) return -1;
      setMoment(SQL_TIME, &Inline::time, t);
      return 0;
    }
    if (target == SQL_TIMESTAMP) {
      SQL_TIMESTAMP_STRUCT t{};
      if (!TextToTimestamp(text, &t)) return -1;
      setTimestamp(t);
      return 0;
    }
    return -1;
  }
  if (from == kClassExact) {
    if (to == kClassCharacter) {
      type_ = target;
      return 0;
    }
    ExactNumber number;
    if (!ReadExactNumber(TextView(), &number)) return -1;
    if (IsIntegerType(target)) {
      int64_t n = 0;
      if (ExactWhole(number, &n) != 0 || n < std::numeric_limits<int32_t>::min() ||
          n > std::numeric_limits<int32_t>::max())
        return -1;
      PutInteger(target, n);
      return 0;
    }
    if (to == kClassFloating) {
      PutDouble(target, ExactToDouble(number));
      return 0;
    }
    return -1;
  }
  if (from == kClassInteger) {
    int64_t n = IntegerClassValue();
    if (to == kClassCharacter) {
      TakeText(target, IntegerText(n));
      return 0;
    }
    if (IsIntegerType(target)) {
      PutInteger(target, n);
      return 0;
    }
    if (to == kClassFloating) {
      PutDouble(target, static_cast<double>(n));
      return 0;
    }
    return -1;
  }
  if (from == kClassFloating) {
    if (to == kClassCharacter) {
      TakeText(target, DoubleText());
      return 0;
    }
    if (IsIntegerType(target)) {
      PutInteger(target, TruncatedInteger(inline_.number));
      return 0;
    }
    if (to == kClassFloating) {
      type_ = target;
      return 0;
    }
    return -1;
  }
  if (type_ == SQL_DATE || type_ == SQL_TIME) {
    if (to == kClassCharacter) {
      TakeText(target, type_ == SQL_DATE ? DateText(inline_.date) : TimeText(inline_.time));
      return 0;
    }
    if (target == SQL_TIMESTAMP) {
      SQL_TIMESTAMP_STRUCT t{};
      AsTimestamp(&t);
      setTimestamp(t);
      return 0;
    }
    return -1;
  }
  if (type_ == SQL_TIMESTAMP && (target == SQL_DATE || target == SQL_TIME)) {
    // A timestamp's date, or its time of day.
    const SQL_TIMESTAMP_STRUCT t = inline_.timestamp;
    if (target == SQL_DATE)
      setMoment(SQL_DATE, &Inline::date, SQL_DATE_STRUCT{t.year, t.month, t.day});
    else
      setMoment(SQL_TIME, &Inline::time, SQL_TIME_STRUCT{t.hour, t.minute, t.second});
    return 0;
  }
  if (from == kClassBinary && to == kClassBinary) {
    type_ = target;
    return 0;
  }
  return -1;
}

bool SqlValue::IsNumberTarget(SQLSMALLINT target) {
  const int to = TypeClassOf(target);
  return to == kClassInteger || to == kClassFloating;
}

int SqlValue::ConvertWhole(SQLSMALLINT target) {
  // A BIT holds 0 or 1 whatever byte the client handed in as one, and is no other number as any type.
  if (type_ == SQL_BIT && length_ != kReference && !IsNull() && inline_.byte > 1) return kOutOfRange;
  if (target == SQL_BIT && type_ == SQL_BIT && length_ != kReference && !IsNull()) return 0;
  if (IsNull() || length_ == kReference) return Convert(target);
  const int from = TypeClassOf(type_);
  const int to = TypeClassOf(target);

  if (to == kClassDateTime) {
    SQL_TIMESTAMP_STRUCT t{};
    if (from == kClassCharacter) {
      // The whole text is a date, a time, or both: a time alone for TIME, a date for DATE.
      bool hasDate = false, hasTime = false;
      if (!ReadMoment(TextView(), &t, &hasDate, &hasTime)) return -1;
      if ((target == SQL_DATE && !hasDate) || (target == SQL_TIME && hasDate)) return -1;
    } else if (type_ == SQL_TIMESTAMP) {
      t = inline_.timestamp;
    } else {
      return Convert(target);
    }
    const bool timeOfDay = t.hour != 0 || t.minute != 0 || t.second != 0 || t.fraction != 0;
    Release();
    inline_ = Inline{};
    length_ = 1;
    if (target == SQL_DATE && !timeOfDay) {
      inline_.date = SQL_DATE_STRUCT{t.year, t.month, t.day};
      type_ = SQL_DATE;
    } else if (target == SQL_TIME && t.fraction == 0) {
      inline_.time = SQL_TIME_STRUCT{t.hour, t.minute, t.second};
      type_ = SQL_TIME;
    } else if (target == SQL_TIME) {
      // A time of day with a fraction of a second, which a TIME cannot hold: a timestamp on the day a
      // time lies on keeps it, and the field that stores it says what it drops.
      inline_.timestamp = TimestampOf(1899, 12, 30, t.hour, t.minute, t.second);
      inline_.timestamp.fraction = t.fraction;
      type_ = SQL_TIMESTAMP;
    } else {
      // A timestamp, also for a DATE with a time of day: the field that stores it says what it drops.
      inline_.timestamp = t;
      type_ = SQL_TIMESTAMP;
    }
    return 0;
  }

  const bool general = IsGeneralNumberType(target);
  if (!general && !IsNumberTarget(target)) return Convert(target);

  // The number the value is: whole, a double, or exact.
  int64_t whole = 0;
  double approximate = 0;
  ExactNumber exact;
  enum { kWhole, kApproximate, kExactNumber } kind = kWhole;
  if (from == kClassCharacter) {
    const std::string_view text = TextView();
    if (target == SQL_BIT) {
      // "true" and "false" (any case, blanks around) are the two values as words.
      size_t first = 0, last = text.size();
      while (first < last && IsSpace(text[first])) ++first;
      while (last > first && IsSpace(text[last - 1])) --last;
      const std::string_view word = text.substr(first, last - first);
      auto is = [word](std::string_view name) {
        return word.size() == name.size() &&
               std::equal(word.begin(), word.end(), name.begin(),
                          [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
      };
      if (is("true") || is("false")) {
        PutInteger(SQL_BIT, is("true") ? 1 : 0);
        return 0;
      }
    }
    if (!ReadExactNumber(text, &exact)) return -1;
    if (general) {
      // Kept as written, blanks around it taken off.
      size_t first = 0, last = text.size();
      while (first < last && IsSpace(text[first])) ++first;
      while (last > first && IsSpace(text[last - 1])) --last;
      const std::string kept(text.substr(first, last - first));
      TakeText(SQL_DECIMAL, kept);
      return 0;
    }
    kind = kExactNumber;
  } else if (from == kClassExact) {
    if (general) return 0;
    if (!ReadExactNumber(TextView(), &exact)) return -1;
    kind = kExactNumber;
  } else if (from == kClassFloating) {
    if (general) return 0;
    approximate = inline_.number;
    kind = kApproximate;
  } else if (from == kClassInteger) {
    if (general) return 0;
    whole = IntegerClassValue();
  } else {
    return Convert(target);
  }

  if (TypeClassOf(target) == kClassFloating) {
    const double d = kind == kWhole         ? static_cast<double>(whole)
                     : kind == kApproximate ? approximate
                                            : ExactToDouble(exact);
    if (!std::isfinite(d)) return kOutOfRange;
    PutDouble(target, d);
    return 0;
  }
  // An integer target: a whole number inside its range. A BIT (a Check-Box) is 0 or 1, a TINYINT a byte.
  const int64_t low = target == SQL_INTEGER ? std::numeric_limits<int32_t>::min()
                      : target == SQL_SMALLINT ? std::numeric_limits<int16_t>::min()
                      : target == SQL_BIT      ? 0
                                               : -128;
  const int64_t high = target == SQL_INTEGER ? std::numeric_limits<int32_t>::max()
                       : target == SQL_SMALLINT ? std::numeric_limits<uint16_t>::max()
                       : target == SQL_BIT      ? 1
                                                : 255;
  bool fraction = false;
  if (kind == kApproximate) {
    const double d = approximate;
    if (!(std::trunc(d) >= static_cast<double>(low) && std::trunc(d) <= static_cast<double>(high)))
      return kOutOfRange;
    fraction = d != std::trunc(d);
    whole = static_cast<int64_t>(std::trunc(d));
  } else if (kind == kExactNumber) {
    const int read = ExactWhole(exact, &whole);
    if (read == kOutOfRange) return kOutOfRange;
    fraction = read == kNotWhole;
  }
  if (whole < low || whole > high) return kOutOfRange;
  // Only a whole number becomes an integer: nothing is cut without a word.
  if (fraction) return kNotWhole;
  PutInteger(target, whole);
  return 0;
}

namespace {

// A value as a number, for comparing numbers of different classes: none for a value that is no number.
struct NumberOfValue {
  enum Kind { kNone, kWhole, kApproximate, kExactNumber } kind = kNone;
  int64_t whole = 0;
  double approximate = 0;
  ExactNumber exact;
};

bool IsNumberClass(int kind) { return kind == kClassInteger || kind == kClassFloating || kind == kClassExact; }

bool ReadNumber(const SqlValue& value, NumberOfValue* number) {
  switch (TypeClassOf(value.Type())) {
    case kClassInteger:
      number->kind = NumberOfValue::kWhole;
      number->whole = value.IntegerData();
      return true;
    case kClassFloating:
      number->kind = NumberOfValue::kApproximate;
      number->approximate = value.DoubleData();
      return true;
    case kClassExact:
    case kClassCharacter:
      if (!ReadExactNumber(value.TextView(), &number->exact)) return false;
      number->kind = NumberOfValue::kExactNumber;
      return true;
    default:
      return false;
  }
}

// Two values, at least one of a number class, compared as numbers: false when either is no number.
bool CompareAsNumbers(const SqlValue& left, const SqlValue& right, int* order) {
  if (!IsNumberClass(TypeClassOf(left.Type())) && !IsNumberClass(TypeClassOf(right.Type()))) return false;
  NumberOfValue a, b;
  if (!ReadNumber(left, &a) || !ReadNumber(right, &b)) return false;
  using K = NumberOfValue;
  // An exact number that is a whole one of 64 bits compares as an integer, also against a double.
  for (NumberOfValue* n : {&a, &b}) {
    if (n->kind == K::kExactNumber && ExactWhole(n->exact, &n->whole) == 0) n->kind = K::kWhole;
  }
  if (a.kind == K::kWhole && b.kind == K::kWhole) {
    *order = a.whole < b.whole ? -1 : a.whole > b.whole ? 1 : 0;
  } else if (a.kind == K::kApproximate || b.kind == K::kApproximate) {
    // A double against an integer exactly; against a number with a fraction as the two doubles they are
    // (a double is no more exact than that: 0.1 written and 0.1 read as a double are one number).
    if (a.kind == K::kWhole) *order = CompareIntegerDouble(a.whole, b.approximate);
    else if (b.kind == K::kWhole) *order = -CompareIntegerDouble(b.whole, a.approximate);
    else
      *order = CompareDoubles(a.kind == K::kApproximate ? a.approximate : ExactToDouble(a.exact),
                              b.kind == K::kApproximate ? b.approximate : ExactToDouble(b.exact));
  } else {
    *order = CompareExact(a.kind == K::kWhole ? ExactOf(a.whole) : a.exact,
                          b.kind == K::kWhole ? ExactOf(b.whole) : b.exact);
  }
  return true;
}

}  // namespace

int SqlValue::Compare(SqlValue other) const {
  if (IsNull()) return -1;
  if (other.IsNull()) return 1;
  const int mine = TypeClassOf(type_);
  if (TypeClassOf(other.type_) != mine) {
    int order = 0;
    if (CompareAsNumbers(*this, other, &order)) return order;
    // A number against a text that is no number: never equal, ordered by class, unless the text is on
    // the left, which compares with the number's text.
    if (IsNumberClass(mine) && TypeClassOf(other.type_) == kClassCharacter)
      return ClassCode(type_) - ClassCode(other.type_);
    other.Convert(type_);
    if (TypeClassOf(other.type_) != mine) return ClassCode(type_) - ClassCode(other.type_);
  }
  return CompareSameClass(other);
}

int SqlValue::CompareTo(const SqlValue& other) const {
  if (IsNull()) return -1;
  if (other.IsNull()) return 1;
  if (TypeClassOf(other.type_) != TypeClassOf(type_)) {
    int order = 0;
    if (CompareAsNumbers(*this, other, &order)) return order;
    return Compare(other);
  }
  return CompareSameClass(other);
}

int SqlValue::CompareSameClass(const SqlValue& other) const {
  const int mine = TypeClassOf(type_);
  auto bytewise = [](std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  };
  switch (mine) {
    case kClassCharacter:
      return bytewise(TextView(), other.TextView());
    case kClassInteger: {
      int64_t a = IntegerClassValue(), b = other.IntegerClassValue();
      return a < b ? -1 : a > b ? 1 : 0;
    }
    case kClassExact: {
      int order = 0;
      if (CompareAsNumbers(*this, other, &order)) return order;
      return bytewise(TextView(), other.TextView());
    }
    case kClassFloating:
      return CompareDoubles(inline_.number, other.inline_.number);
    case kClassDateTime: {
      SQL_TIMESTAMP_STRUCT a{}, b{};
      AsTimestamp(&a);
      other.AsTimestamp(&b);
      const int fa[6] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
      const int fb[6] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
      for (int i = 0; i < 6; ++i)
        if (fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
      if (a.fraction != b.fraction) return a.fraction < b.fraction ? -1 : 1;
      return 0;
    }
    case kClassBinary: {
      size_t la = ByteLength(), lb = other.ByteLength();
      if (la != lb) return la < lb ? -1 : 1;
      int c = la ? std::memcmp(pointer_, other.pointer_, la) : 0;
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    default:
      return 0;
  }
}

int SqlValue::GetData(SQLLEN* offset, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                      SQLLEN* indicator, bool stripCarriageReturns, char decimalPoint) const {
  const SQLSMALLINT asked = cType;  // the C type as given: it says whether an integer is unsigned
  cType = NormaliseCType(cType);
  if (IsNull()) {
    if (!indicator) return 100;
    *indicator = SQL_NULL_DATA;
    return 0;
  }
  if (length_ == kReference) return -1;
  const int from = TypeClassOf(type_);
  const int to = TypeClassOf(cType);

  // Numbers and dates rendered as text: character copy for character types, byte copy for binary. The
  // first `kept` bytes (a number's sign and whole digits, a date or time whole) must fit the buffer,
  // else nothing is written (kOutOfRange); only a number's fraction may be cut (1, truncated). A call
  // without a buffer, which asks for the length, gets it.
  auto textOut = [&](const std::string& text, size_t kept) {
    const bool first = !offset || *offset == 0;
    if (to == kClassCharacter) {
      if (first && buffer && static_cast<SQLLEN>(kept) > bufferLength - 1) return kOutOfRange;
      return CopyCharacter(text, offset, buffer, bufferLength, indicator);
    }
    if (to == kClassBinary) {
      if (first && buffer && static_cast<SQLLEN>(text.size()) > bufferLength) return kOutOfRange;
      return CopyBinary(text, offset, buffer, bufferLength, indicator);
    }
    return -1;
  };
  // The length of a number's text up to its decimal point or exponent.
  auto wholeLength = [](const std::string& text) { return std::min(text.find_first_of(".,eE"), text.size()); };

  FetchedNumber number;
  switch (from) {
    case kClassCharacter: {
      std::string_view text = TextView();
      if (to == kClassCharacter) {
        // Most texts have no line break to translate: they are copied as they stand.
        if (!std::memchr(text.data(), stripCarriageReturns ? '\r' : '\n', text.size()))
          return CopyCharacter(text, offset, buffer, bufferLength, indicator);
        return CopyCharacter(TranslateLineBreaks(text, stripCarriageReturns), offset, buffer, bufferLength,
                             indicator);
      }
      if (to == kClassBinary) return CopyCharacter(text, offset, buffer, bufferLength, indicator);
      if (IsCNumberType(asked)) {
        // The whole text is a number, or it is none (not the digits it begins with).
        if (!ReadExactNumber(text, &number.exact, decimalPoint)) return kNotOfType;
        number.kind = FetchedNumber::kExactNumber;
        return WriteNumber(number, asked, buffer, indicator);
      }
      if (to != kClassDateTime) return -1;
      // The whole text is a date or a time that exists: a date for SQL_C_DATE, a time for SQL_C_TIME
      // (the date of a timestamp left out), anything for SQL_C_TIMESTAMP.
      SQL_TIMESTAMP_STRUCT t{};
      bool hasDate = false, hasTime = false;
      if (!ReadMoment(text, &t, &hasDate, &hasTime) || (hasDate && !IsCalendarDate(t.year, t.month, t.day)) ||
          (hasTime && !IsClockTime(t.hour, t.minute, t.second)) || (cType == SQL_DATE && !hasDate) ||
          (cType == SQL_TIME && !hasTime))
        return kNotOfType;
      return WriteMoment(t, cType, buffer, indicator);
    }
    case kClassInteger:
      if (to == kClassCharacter || to == kClassBinary) {
        const std::string text = IntegerText(IntegerClassValue());
        return textOut(text, text.size());
      }
      number.whole = IntegerClassValue();
      return WriteNumber(number, asked, buffer, indicator);
    case kClassFloating:
      if (to == kClassCharacter || to == kClassBinary) {
        const std::string text = DoubleText();
        return textOut(text, wholeLength(text));
      }
      number.kind = FetchedNumber::kApproximate;
      number.approximate = inline_.number;
      return WriteNumber(number, asked, buffer, indicator);
    case kClassExact: {
      if (to == kClassCharacter || to == kClassBinary) {
        const std::string text(TextView());
        return textOut(text, wholeLength(text));
      }
      if (!ReadExactNumber(TextView(), &number.exact)) return -1;
      number.kind = FetchedNumber::kExactNumber;
      return WriteNumber(number, asked, buffer, indicator);
    }
    case kClassDateTime: {
      SQL_TIMESTAMP_STRUCT t{};
      AsTimestamp(&t);
      if (type_ == SQL_DATE) {
        if (to == kClassCharacter) {
          const std::string text = DateText(inline_.date);
          return textOut(text, text.size());
        }
        return cType == SQL_DATE || cType == SQL_TIMESTAMP ? WriteMoment(t, cType, buffer, indicator) : -1;
      }
      if (type_ == SQL_TIME) {
        if (to == kClassCharacter || to == kClassBinary) {
          const std::string text = TimeText(inline_.time);
          return textOut(text, text.size());
        }
        return cType == SQL_TIME || cType == SQL_TIMESTAMP ? WriteMoment(t, cType, buffer, indicator) : -1;
      }
      if (to == kClassCharacter || to == kClassBinary) {
        const std::string text = TimestampText(t);
        return textOut(text, text.size());
      }
      return WriteMoment(t, cType, buffer, indicator);
    }
    case kClassBinary:
      if (to != kClassBinary) return -1;
      return CopyBinary(std::string_view(pointer_ ? pointer_ : "", ByteLength()), offset, buffer, bufferLength,
                        indicator);
    default:
      return -1;
  }
}

std::string ValueTextForMessage(const SqlValue& value) {
  constexpr size_t kShown = 60;
  std::string text;
  if (TypeClassOf(value.Type()) == kClassCharacter) {
    text = std::string(value.TextView());
  } else if (TypeClassOf(value.Type()) == kClassFloating && !value.IsNull()) {
    // The shortest text that reads back as the same number, whatever the locale: 2.7, not 2.7000.
    text = ShortestDoubleText(value.DoubleData());
  } else if (value.Type() == SQL_TIMESTAMP && !value.IsNull()) {
    text = TimestampText(value.TimestampData());
  } else {
    SqlValue copy = value;
    if (copy.Convert(SQL_VARCHAR) == 0) text = std::string(copy.TextView());
  }
  if (text.size() > kShown) {
    text.resize(kShown);
    text += "...";
  }
  return text;
}

std::string ShortestDoubleText(double number, char separator) {
  if (number == 0) number = 0;  // no "-0"
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, number,
                                     std::fabs(number) < 1e21 ? std::chars_format::fixed : std::chars_format::general);
  std::string text(buffer, written.ec == std::errc() ? written.ptr : buffer);
  if (separator != 0 && separator != '.') {
    const size_t point = text.find('.');
    if (point != std::string::npos) text[point] = separator;
  }
  return text;
}

bool IsNumberText(std::string_view text) {
  size_t i = 0;
  auto blank = [&](size_t at) { return at < text.size() && (text[at] == ' ' || text[at] == '\t'); };
  while (blank(i)) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  while (blank(i)) ++i;
  return i == text.size();
}

bool IsExactNumberText(std::string_view text) {
  ExactNumber number;
  return ReadExactNumber(text, &number);
}

bool IsCalendarDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool ReadMomentText(std::string_view text, SQL_TIMESTAMP_STRUCT* out, bool* hasDate, bool* hasTime) {
  return ReadMoment(text, out, hasDate, hasTime);
}

bool IsClockTime(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

}  // namespace corvalin::odbc
