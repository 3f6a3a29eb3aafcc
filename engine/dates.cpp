// Dates, times and numbers: day numbers since 1904, minute stamps since 2000, file header dates, the date
// and time texts of the display settings, the date and time parsers, relative date ranges and number
// texts that do not depend on the C library's locale.
#include "dates.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "db_info.h"
#include "engine_context.h"
#include "file_system.h"
#include "text_utils.h"

namespace corvalin {

namespace {

// February has 28 days here; MonthLength and DayNumber64 add the 29th in a leap year. Indexed by
// month minus one, so callers keep month in 1-12.
constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Adding this modulo 2^32 moves seconds since 1904 to seconds since 2000 (2^32 - 3,029,529,600).
constexpr uint32_t k1904To2000Complement = 1265437696u;

// Every year divisible by 4 counts as leap, century years included, so 1900 and 2100 get a 29
// February; for a negative year the remainder is 0 only for multiples of 4.
bool IsLeapYear(int64_t year) { return year % 4 == 0; }

int MonthLength(int month, int64_t year) {
  if (month == 2 && IsLeapYear(year)) return 29;
  return kMonthLengths[month - 1];
}

// Day number of a date in 64-bit arithmetic (see DayNumber).
int64_t DayNumber64(int64_t month, int64_t day, int64_t year) {
  // Out-of-range months are pinned to 1 or 12, but the day is not checked: a day past its month's
  // end runs on into the next, so 30 February 2023 gives the day number of 2 March 2023.
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  // Whole years count 365 days each and the leap correction applies only after 1904, so every year
  // before 1904 counts 365 days in this scale. Example: 1 January 1908 is 365 * 4 + (4 + 3) / 4 =
  // 1461.
  int64_t days = 365 * (year - 1904);
  if (year > 1904) days += (year - 1904 + 3) / 4;  // leap years 1904 .. year - 1
  for (int m = 1; m < month; ++m) days += kMonthLengths[m - 1];
  // The leap day is counted only once the date is past February.
  if (month > 2 && IsLeapYear(year)) days += 1;
  return days + day - 1;
}

int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Integer division rounded toward minus infinity, unlike C++'s truncation: FloorDiv(-1, 12) is -1
// where -1 / 12 is 0. Negative month totals and day numbers need this.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The year and month that lie `delta` months from the given ones.
void StepMonths(int64_t year, int month, int64_t delta, int64_t* outYear, int* outMonth) {
  // Months are counted from year 0 so a step can cross any number of years. Example: January 2024
  // minus one month is total 24287; FloorDiv by 12 gives 2023 and the remainder 11 gives month 12.
  const int64_t total = year * 12 + (month - 1) + delta;
  *outYear = FloorDiv(total, 12);
  *outMonth = static_cast<int>(total - *outYear * 12) + 1;
}

// A leading decimal number as the run-time's atoi reads it: blanks, a sign, digits (saturating).
// Returns false (value 0) when there are no digits; *end is moved past what was read.
bool ScanInt(const char* p, long long* value, const char** end = nullptr) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  // A sign is consumed even when no digits follow it; *end then points just past the sign.
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') {
    *value = 0;
    if (end) *end = p;
    return false;
  }
  // Digits keep being consumed after the value passes 10^11 but no longer change it, so the long
  // long cannot overflow; ClampInt later brings it into int range.
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v < 100000000000LL) v = v * 10 + (*p - '0');
  *value = negative ? -v : v;
  if (end) *end = p;
  return true;
}

int ClampInt(long long v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The value of part n of a text cut at a separator (0 when the part is missing).
int PartValue(const char* text, int n, char separator) {
  // Each part is read into at most 63 characters; a part without digits, like a missing one, gives
  // 0. Example: part 1 of "12/5/2023" at '/' is 5.
  char part[64];
  if (ExtractDelimitedToken(text, part, n, separator, sizeof part) != 0) return 0;
  long long v;
  ScanInt(part, &v);
  return ClampInt(v);
}

void Append(char* out, size_t size, size_t* used, const char* text) {
  // Stops one short of size so the terminator always fits; used carries the write position from
  // one call to the next, and text that does not fit is dropped.
  for (; *text && *used + 1 < size; ++text) out[(*used)++] = *text;
  out[*used] = '\0';
}

// Writes value (0 to 99,999) with at least `width` digits, zeros in front, as "%0*ld" does; returns the
// end.
char* PutPadded(char* out, long value, int width) {
  // Eight bytes hold the five digits of the largest value Small allows. No terminator is written;
  // callers add their own. Example: 7 with width 2 becomes "07".
  char digits[8];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (long n = end - digits; n < width; ++n) *out++ = '0';
  std::memcpy(out, digits, static_cast<size_t>(end - digits));
  return out + (end - digits);
}

// The range PutPadded's buffer handles; values outside it are formatted with snprintf instead.
bool Small(long value) { return value >= 0 && value <= 99999; }

// Three numbers of 0 to 99,999 with a separator between them, each with at least its width of digits.
void PutDateParts(char* out, int a, int widthA, char separator, int b, int widthB, int c, int widthC) {
  // Example: 3, 2, '/', 9, 2, 2024, 4 writes "03/09/2024".
  char* p = PutPadded(out, a, widthA);
  *p++ = separator;
  p = PutPadded(p, b, widthB);
  *p++ = separator;
  p = PutPadded(p, c, widthC);
  *p = '\0';
}

// The time of day in a time format setting; false for a setting outside 0-4.
bool FormatTimeOfDay(long hour, int minute, char* out) {
  // Settings 0 and 1 use ':', 2 and 3 use '.', 4 uses ','; settings 0 and 2 are the 12-hour forms.
  // Nothing is written for any other setting.
  const int format = Engine().settings.timeFormat;
  if (format < 0 || format > 4) return false;
  const char separator = format <= 1 ? ':' : (format <= 3 ? '.' : ',');
  // Hours and minutes of a stored time are small and not negative: written directly; anything else by
  // snprintf.
  const bool plain = Small(hour) && Small(minute);
  if (format == 0 || format == 2) {
    // Hour 0 shows as 12 am, 12 as 12 pm and 13 to 23 less twelve: hour 13, minute 5 in setting 0
    // is "01:05 pm".
    const bool pm = hour >= 12;
    long shown = hour;
    if (hour == 0) shown = 12;
    if (hour > 12) shown = hour - 12;
    if (!plain) {
      std::snprintf(out, kTimeTextSize, "%02ld%c%02d %s", shown, separator, minute, pm ? "pm" : "am");
      return true;
    }
    char* p = PutPadded(out, shown, 2);
    *p++ = separator;
    p = PutPadded(p, minute, 2);
    // Four bytes copy the blank, the two letters and the terminator.
    std::memcpy(p, pm ? " pm" : " am", 4);
  } else {
    if (!plain) {
      std::snprintf(out, kTimeTextSize, "%02ld%c%02d", hour, separator, minute);
      return true;
    }
    char* p = PutPadded(out, hour, 2);
    *p++ = separator;
    p = PutPadded(p, minute, 2);
    *p = '\0';
  }
  return true;
}

// The locale date pattern interpreter; 1 January 1904 (day 0) is "NO DATE".
void FormatLocaleDateParts(int month, int day, int year, char* out, const char* pattern, char separator) {
  // Month 0 or day 0 in 1904 also counts as no date, since the test is at most 1 rather than equal
  // to 1.
  if (month <= 1 && day <= 1 && year == 1904) {
    std::snprintf(out, kDateTextSize, "NO DATE");
    return;
  }
  char format[20];
  // The pattern is cut to 19 characters; a null pattern reads as empty, so no part matches and
  // only the two separators are written.
  std::snprintf(format, sizeof format, "%s", pattern ? pattern : "");
  size_t used = 0;
  out[0] = '\0';
  // Always three parts with the separator between them; a part matching none of the forms adds no
  // text. Example: pattern "m/d/yyyy" with '/' writes 9 March 2024 as "3/9/2024".
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      const char sep[2] = {separator, '\0'};
      Append(out, kDateTextSize, &used, sep);
    }
    char part[10];
    ExtractDelimitedToken(format, part, k, separator, sizeof part);
    char text[16] = "";
    if (CompareTextNoCase(part, "m") == 0) {
      std::snprintf(text, sizeof text, "%d", month);
    } else if (CompareTextNoCase(part, "mm") == 0 || CompareTextNoCase(part, "mmm") == 0) {
      std::snprintf(text, sizeof text, "%02d", month);
    } else if (CompareTextNoCase(part, "d") == 0) {
      std::snprintf(text, sizeof text, "%d", day);
    } else if (CompareTextNoCase(part, "dd") == 0) {
      std::snprintf(text, sizeof text, "%02d", day);
    } else if (CompareTextNoCase(part, "yy") == 0) {
      // Adding 100 before the second modulo keeps the two digits non-negative for a negative year:
      // -5 gives 95.
      std::snprintf(text, sizeof text, "%02d", ((year % 100) + 100) % 100);
    } else if (CompareTextNoCase(part, "yyyy") == 0) {
      std::snprintf(text, sizeof text, "%04d", year);
    }
    Append(out, kDateTextSize, &used, text);
  }
}

// The time reader shared by ParseTime and ParseTimeWithSeconds: ReadTypedTime's reading, with an empty
// text as midnight and "No Time" as hour 255.
int ParseTimeParts(const char* text, int* hour, int* minute, int* second) {
  // ReadTypedTime gives kNone for a null or blank text as well as for "No Time"; only a text
  // containing "No Time" becomes hour 255, so a blank text reads as midnight.
  int h = 0, m = 0, s = 0;
  const TypedReading read = ReadTypedTime(text, &h, &m, &s);
  if (read == TypedReading::kNone && text && FindTextNoCase(text, "No Time")) h = 255;
  // A refused text leaves 00:00:00 and returns -1; no time and a read value both return 0.
  if (read == TypedReading::kRefused) h = m = s = 0;
  *hour = h;
  *minute = m;
  if (second) *second = s;
  return read == TypedReading::kRefused ? -1 : 0;
}

LocaleFormats HostLocale() {
  // Filled afresh by the engine's host on each call, so a changed locale is seen at once.
  LocaleFormats formats;
  Engine().host->GetLocaleFormats(formats);
  return formats;
}

}  // namespace

// ---- Day numbers, packed dates and time values ----

int32_t DayNumber(int month, int day, int year) { return ClampToInt32(DayNumber64(month, day, year)); }

// For a day number of 0 or more the year is first guessed as if every year had 365 days, which can
// only overshoot because of leap days, then stepped back. Example: day 1460 guesses 1908, whose
// first day 1461 is past it, so 1907 with first day 1096 and rest 364, which is 31 December 1907.
void DayNumberToDate(int32_t days, int* year, int* month, int* day) {
  int64_t y;
  int64_t rest;
  if (days >= 0) {
    y = 1904 + days / 365;
    while (y > 1904 && DayNumber64(1, 1, y) > days) --y;
    rest = days - DayNumber64(1, 1, y);
  } else {
    // Before 1904 day numbers count years of 365 days, and a year divisible by 4 has its 29 February
    // within the year as DayNumber gives it: its last day is the next year's first.
    y = 1904 + FloorDiv(days, 365);
    rest = days - 365 * (y - 1904);
  }
  // The walk stops at December; whatever remains of rest there becomes the day.
  int m = 1;
  while (m < 12) {
    const int length = MonthLength(m, y);
    if (rest < length) break;
    rest -= length;
    ++m;
  }
  *year = static_cast<int>(y);
  *month = m;
  *day = static_cast<int>(rest) + 1;
}

// The day number is stored as four little-endian bytes, saturated to the 32-bit range by
// DayNumber.
void PackDate(int month, int day, int year, uint8_t out[4]) {
  EncodeLE32(out, static_cast<uint32_t>(DayNumber(month, day, year)));
}

// Byte 0 is the second, 1 the minute, 2 the hour and 3 always 0; each value keeps only its low 8
// bits. An hour of 255 is the No Time mark the formatters look for.
void PackTime(int hour, int minute, int second, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(second);
  out[1] = static_cast<uint8_t>(minute);
  out[2] = static_cast<uint8_t>(hour);
  out[3] = 0;
}

void DateFromField(const uint8_t value[4], int* month, int* day, int* year) {
  DayNumberToDate(static_cast<int32_t>(DecodeLE32(value)), year, month, day);
}

void TimeFromField(const uint8_t value[4], int* hour, int* minute, int* second) {
  *hour = value[2];
  *minute = value[1];
  *second = value[0];
}

// Hour 255 (No Time) counts as hour 0. Example: 10:20:30 is 30 + 1200 + 36000 = 37230 seconds.
int32_t TimeFieldSeconds(const uint8_t value[4]) {
  const int hour = value[2] == 255 ? 0 : value[2];
  return value[0] + 60 * value[1] + 3600 * hour;
}

// Bits 0-6 hold the year less 1904 (masked, so years outside 1904-2031 wrap modulo 128), bits 7-10
// the month and bits 11-15 the day. Example: 15 March 2024 is 120 | 3 << 7 | 15 << 11 = 31224.
void PackedDateFromDayNumber(int32_t days, uint16_t* packed) {
  int year, month, day;
  DayNumberToDate(days, &year, &month, &day);
  *packed = static_cast<uint16_t>(((year - 1904) & 0x7F) | (month << 7) | (day << 11));
}

void PackedDateFromField(const uint8_t value[4], uint16_t* packed) {
  PackedDateFromDayNumber(static_cast<int32_t>(DecodeLE32(value)), packed);
}

// Reverses PackedDateFromDayNumber; a year that wrapped on packing comes back within 1904-2031.
void DateFromPackedDate(uint16_t packed, int* month, int* day, int* year) {
  *year = 1904 + (packed & 0x7F);
  *month = (packed >> 7) & 0x0F;
  *day = packed >> 11;
}

// Going through day numbers lets the step cross month and year ends: 31 January plus one day is 1
// February.
void AddDaysToPackedDate(uint16_t* packed, int days) {
  int month, day, year;
  DateFromPackedDate(*packed, &month, &day, &year);
  PackedDateFromDayNumber(ClampToInt32(DayNumber64(month, day, year) + days), packed);
}

// Seconds since 1904 in unsigned form; the largest value, about 49710 days, stays inside the day
// number's range.
void DateTimeFromSeconds(uint32_t seconds, int* month, int* day, int* year, int* hour, int* minute,
                         int* second) {
  DayNumberToDate(static_cast<int32_t>(seconds / 86400u), year, month, day);
  const uint32_t rest = seconds % 86400u;
  *hour = static_cast<int>(rest / 3600u);
  *minute = static_cast<int>(rest % 3600u / 60u);
  *second = static_cast<int>(rest % 60u);
}

uint32_t SecondsFromDateTime(int month, int day, int year, int hour, int minute, int second) {
  // Computed modulo 2^32, so a date before 1904 (a negative day number) wraps to a large value
  // rather than going negative.
  const uint32_t days = static_cast<uint32_t>(DayNumber(month, day, year));
  return days * 86400u + static_cast<uint32_t>(hour) * 3600u + static_cast<uint32_t>(minute) * 60u +
         static_cast<uint32_t>(second);
}

// Division truncates toward zero, so a negative count gives parts that are zero or negative: -3661
// is -1 hours, -1 minutes and -1 seconds.
void SplitSeconds(long s, int* hours, int* minutes, int* seconds) {
  *hours = static_cast<int>(s / 3600);
  *minutes = static_cast<int>((s - 3600L * *hours) / 60);
  *seconds = static_cast<int>(s - 3600L * *hours - 60L * *minutes);
}

// ---- The local clock ----

void Today(int* month, int* day, int* year) {
  // Read through the engine's clock, so the clock the engine was given decides what today is.
  const LocalTime now = Engine().clock->LocalNow();
  *month = now.month;
  *day = now.day;
  *year = now.year;
}

void Now(int* hour, int* minute, int* second) {
  const LocalTime now = Engine().clock->LocalNow();
  *hour = now.hour;
  *minute = now.minute;
  *second = now.second;
}

void TomorrowDate(int* month, int* day, int* year) {
  // The day-number step rolls over month and year ends: 31 December 2023 gives 1 January 2024.
  Today(month, day, year);
  DayNumberToDate(ClampToInt32(DayNumber64(*month, *day, *year) + 1), year, month, day);
}

void NextWeekDate(int* month, int* day, int* year) {
  Today(month, day, year);
  DayNumberToDate(ClampToInt32(DayNumber64(*month, *day, *year) + 7), year, month, day);
}

uint32_t SecondsSince1904() {
  const LocalTime now = Engine().clock->LocalNow();
  return SecondsFromDateTime(now.month, now.day, now.year, now.hour, now.minute, now.second);
}

// Adding the complement modulo 2^32 turns seconds since 1904 into seconds since 2000; only the low
// 24 bits of the minute count are kept, which wrap after 2^24 minutes, roughly 31.9 years.
uint32_t MinuteStampNow() { return ((SecondsSince1904() + k1904To2000Complement) / 60u) & 0xFFFFFFu; }

// The inverse of MinuteStampNow up to the dropped seconds: subtracting the complement modulo 2^32
// returns to seconds since 1904. A stamp that wrapped its 24 bits is not recovered.
uint32_t SecondsFromMinuteStamp(uint32_t stamp) { return stamp * 60u - k1904To2000Complement; }

uint32_t CurrentFileTime() {
  // The system time is cut to 32 bits and moved forward an hour while the local clock reports
  // daylight saving time.
  Clock* clock = Engine().clock;
  const std::time_t now = clock->Now();
  uint32_t t = static_cast<uint32_t>(now);
  if (clock->Local(now).dst) t += 3600u;
  return t;
}

void HeaderDateToDateTime(uint32_t value, int* month, int* day, int* year, int* hour, int* minute, int* second) {
  // A value with the top bit set is read as seconds since 1904; anything lower is taken as system
  // time in the CurrentFileTime form, and the hour that function adds in daylight saving time is
  // taken back before the local date and time are read.
  if (value >= 0x80000000u) {
    DateTimeFromSeconds(value, month, day, year, hour, minute, second);
    return;
  }
  Clock* clock = Engine().clock;
  LocalTime t = clock->Local(static_cast<std::time_t>(value));
  if (t.dst) t = clock->Local(static_cast<std::time_t>(value) - 3600);
  *month = t.month;
  *day = t.day;
  *year = t.year;
  *hour = t.hour;
  *minute = t.minute;
  *second = t.second;
}

uint32_t FileModificationTime(const char* path) {
  // A null path or a failed stat gives 0; otherwise the result is seconds since 1904, as
  // SecondsFromDateTime gives them.
  if (!path) return 0;
  FileInfo info;
  if (EngineFiles().Stat(path, &info) != 0) return 0;
  const std::time_t t = static_cast<std::time_t>(info.modified);
  const LocalTime local = Engine().clock->Local(t);
  // MS-DOS file dates: years 1980-2107, seconds in steps of two.
  if (local.year < 1980) return SecondsFromDateTime(1, 1, 1980, 0, 0, 0);
  if (local.year > 2107) return SecondsFromDateTime(12, 31, 2107, 23, 59, 58);
  // The second is rounded down to an even number by clearing its lowest bit, keeping to the
  // two-second steps.
  return SecondsFromDateTime(local.month, local.day, local.year, local.hour, local.minute, local.second & ~1);
}

// ---- Date and time texts ----

void FormatDate(int month, int day, int year, char* out) {
  // With locale dates the host's short date pattern is used and the date format setting is not
  // read.
  if (Engine().profile.localeDates) {
    FormatLocaleDate(month, day, year, out);
    return;
  }
  // Day 0 (1 January 1904) is no date; a date before 1904 shows its own year.
  if (month <= 1 && day <= 1 && year == 1904) {
    std::snprintf(out, kDateTextSize, "NO DATE");
    return;
  }
  // All parts within 0-99999 take the digit writer; anything else goes through snprintf with the
  // same layouts. A setting outside 0-6 writes nothing in either path.
  if (Small(month) && Small(day) && Small(year)) {
    switch (Engine().settings.dateFormat) {
      case 0: PutDateParts(out, month, 2, '/', day, 2, year, 4); break;
      case 1: PutDateParts(out, day, 2, '/', month, 2, year, 4); break;
      case 2: PutDateParts(out, day, 2, '.', month, 2, year, 4); break;
      case 3: PutDateParts(out, day, 2, '-', month, 2, year, 4); break;
      case 4: PutDateParts(out, year, 4, '/', month, 2, day, 2); break;
      case 5: PutDateParts(out, year, 4, '.', month, 2, day, 2); break;
      case 6: PutDateParts(out, year, 4, '-', month, 2, day, 2); break;
      default: break;
    }
    return;
  }
  switch (Engine().settings.dateFormat) {
    case 0: std::snprintf(out, kDateTextSize, "%02d/%02d/%04d", month, day, year); break;
    case 1: std::snprintf(out, kDateTextSize, "%02d/%02d/%04d", day, month, year); break;
    case 2: std::snprintf(out, kDateTextSize, "%02d.%02d.%04d", day, month, year); break;
    case 3: std::snprintf(out, kDateTextSize, "%02d-%02d-%04d", day, month, year); break;
    case 4: std::snprintf(out, kDateTextSize, "%04d/%02d/%02d", year, month, day); break;
    case 5: std::snprintf(out, kDateTextSize, "%04d.%02d.%02d", year, month, day); break;
    case 6: std::snprintf(out, kDateTextSize, "%04d-%02d-%02d", year, month, day); break;
    default: break;
  }
}

void FormatDateField(const uint8_t value[4], char* out) {
  int month, day, year;
  DateFromField(value, &month, &day, &year);
  FormatDate(month, day, year, out);
}

void FormatTimeField(const uint8_t value[4], char* out) {
  // The No Time mark is tested before the locale choice, so both forms show it alike.
  if (value[2] == 255) {
    std::snprintf(out, kTimeTextSize, "No Time");
    return;
  }
  if (Engine().profile.localeDates) {
    FormatLocaleTime(value, out);
    return;
  }
  // Only the hour and minute are shown; the stored seconds are dropped in this form.
  FormatTimeOfDay(value[2], value[1], out);
}

void FormatSecondsAsTime(long seconds, char* out) {
  // A negative count shows as midnight. The locale form needs an hour below 255, since PackTime
  // keeps one byte for it and 255 is the No Time mark; other hours, and every count without locale
  // dates, use the time format setting: 90000 seconds in setting 1 is "25:00".
  if (seconds < 0) seconds = 0;
  const long hour = seconds / 3600;
  const int minute = static_cast<int>(seconds % 3600 / 60);
  const int second = static_cast<int>(seconds % 60);
  if (Engine().profile.localeDates && hour < 255) {
    uint8_t value[4];
    PackTime(static_cast<int>(hour), minute, second, value);
    FormatLocaleTime(value, out);
    return;
  }
  FormatTimeOfDay(hour, minute, out);
}

void FormatDuration(long seconds, char* out) {
  const char* sign = seconds < 0 ? "-" : "";
  // The magnitude is taken in unsigned arithmetic so even the most negative long is negated
  // without overflow; hours are not wrapped at 24: -3725 gives "-1:02:05".
  const unsigned long s = seconds < 0 ? 0ul - static_cast<unsigned long>(seconds) : seconds;
  std::snprintf(out, kTimeTextSize, "%s%lu:%02lu:%02lu", sign, s / 3600, s % 3600 / 60, s % 60);
}

void FormatDosDate(uint16_t dosDate, char* out) {
  // MS-DOS date bits: 0-4 day, 5-8 month, 9-15 years since 1980.
  FormatDate((dosDate >> 5) & 0x0F, dosDate & 0x1F, 1980 + (dosDate >> 9), out);
}

void FormatDosTime(uint16_t dosTime, char* out) {
  uint8_t value[4];
  // MS-DOS time bits: 11-15 hour, 5-10 minute; the two-second count in bits 0-4 is not used, so
  // the second is 0.
  PackTime(dosTime >> 11, (dosTime >> 5) & 0x3F, 0, value);
  FormatTimeField(value, out);
}

void FormatLocaleDate(int month, int day, int year, char* out, const char* pattern, char separator) {
  FormatLocaleDateParts(month, day, year, out, pattern, separator);
}

void FormatLocaleTime(const uint8_t value[4], char* out, const char* pattern, char separator,
                      const char* amDesignator, const char* pmDesignator) {
  const int hour = value[2], minute = value[1], second = value[0];
  if (hour == 255) {
    std::snprintf(out, kTimeTextSize, "No Time");
    return;
  }
  char format[20];
  std::snprintf(format, sizeof format, "%s", pattern ? pattern : "");
  // Any "tt" in the pattern turns on the 12-hour clock. Hour 0 is shown as 12 by "h" and "hh"
  // either way, while hours after 12 are reduced only with "tt".
  const bool twelveHour = std::strstr(format, "tt") != nullptr;
  int hour12 = hour;
  if (hour == 0) hour12 = 12;
  if (twelveHour && hour > 12) hour12 = hour - 12;
  size_t used = 0;
  out[0] = '\0';
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      const char sep[2] = {separator, '\0'};
      Append(out, kTimeTextSize, &used, sep);
    }
    char part[20];
    ExtractDelimitedToken(format, part, k, separator, sizeof part);
    char text[16] = "";
    // Hour parts are compared with strcmp, as "h" and "H" pick different clocks; the seconds match
    // any part that contains "ss".
    if (std::strcmp(part, "h") == 0) {
      std::snprintf(text, sizeof text, "%d", hour12);
    } else if (std::strcmp(part, "hh") == 0) {
      std::snprintf(text, sizeof text, "%02d", hour12);
    } else if (std::strcmp(part, "H") == 0) {
      std::snprintf(text, sizeof text, "%d", hour);
    } else if (std::strcmp(part, "HH") == 0) {
      std::snprintf(text, sizeof text, "%02d", hour);
    } else if (CompareTextNoCase(part, "mm") == 0) {
      std::snprintf(text, sizeof text, "%02d", minute);
    } else if (std::strstr(part, "ss")) {
      std::snprintf(text, sizeof text, "%02d", second);
    }
    Append(out, kTimeTextSize, &used, text);
  }
  // The designator is appended straight after the three parts with no blank added; an hour below
  // 12 takes the am text.
  if (twelveHour) {
    char designator[20];
    if (hour < 12) {
      std::snprintf(designator, 10, "%s", amDesignator ? amDesignator : "");
    } else {
      std::snprintf(designator, 20, "%s", pmDesignator ? pmDesignator : "");
    }
    Append(out, kTimeTextSize, &used, designator);
  }
}

void FormatLocaleDate(int month, int day, int year, char* out) {
  // Both wrappers fetch the host's locale on every call and pass its pattern, separator and
  // designators on.
  const LocaleFormats locale = HostLocale();
  FormatLocaleDate(month, day, year, out, locale.shortDate, locale.dateSeparator);
}

void FormatLocaleTime(const uint8_t value[4], char* out) {
  const LocaleFormats locale = HostLocale();
  FormatLocaleTime(value, out, locale.timeFormat, locale.timeSeparator, locale.amDesignator,
                   locale.pmDesignator);
}

void FormatDateLocale(int month, int day, int year, char* out, bool sqlForm) {
  if (!sqlForm) {
    const LocaleFormats locale = HostLocale();
    FormatLocaleDateParts(month, day, year, out, locale.shortDate, locale.dateSeparator);
    return;
  }
  // Day 0 (month and day at most 1 in 1904) is "NO DATE" in the SQL form too.
  if (month > 1 || day > 1 || year != 1904) {
    // Written digit by digit (an export writes one for each date of its rows); the formatter for what
    // does not fit the form.
    if (year <= 9999 && month >= 0 && month <= 99 && day >= 0 && day <= 99) {
      // The year is written as two pairs of digits: 2024 becomes 20 and 24, so 9 March 2024 is
      // "2024-03-09".
      const int parts[] = {year / 100, year % 100, month, day};
      char* p = out;
      for (int k = 0; k < 4; ++k) {
        if (k >= 2) *p++ = '-';
        *p++ = static_cast<char>('0' + parts[k] / 10);
        *p++ = static_cast<char>('0' + parts[k] % 10);
      }
      *p = '\0';
    } else {
      std::snprintf(out, kDateTextSize, "%04d-%02d-%02d", year, month, day);
    }
  } else {
    std::snprintf(out, kDateTextSize, "NO DATE");
  }
}

// The same hh:mm:ss form whatever sqlForm says; a part above 99 goes through snprintf, which
// widens it.
void FormatTimeLocale(const uint8_t value[4], char* out, bool /*sqlForm*/) {
  if (value[2] == 255) {
    std::snprintf(out, kTimeTextSize, "No Time");
    return;
  }
  if (value[2] > 99 || value[1] > 99 || value[0] > 99) {
    std::snprintf(out, kTimeTextSize, "%02d:%02d:%02d", value[2], value[1], value[0]);
    return;
  }
  const uint8_t parts[] = {value[2], value[1], value[0]};
  char* p = out;
  for (int k = 0; k < 3; ++k) {
    if (k) *p++ = ':';
    *p++ = static_cast<char>('0' + parts[k] / 10);
    *p++ = static_cast<char>('0' + parts[k] % 10);
  }
  *p = '\0';
}

// 0 when the host's decimal separator is '.', 1 for any other character.
int DecimalSeparatorFromLocale() { return HostLocale().decimalSeparator == '.' ? 0 : 1; }

// ---- Parsing typed dates and times ----

bool IsNoDateText(const char* text) {
  // A null, empty or all-blank text is no date, and so is any text holding "NO DATE" anywhere.
  if (!text) return true;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  return !*p || FindTextNoCase(text, "NO DATE");
}

int ParseDate(const char* text, int* month, int* day, int* year, bool sqlForm) {
  if (!text) text = "";
  // The SQL form wants year-month-day numbers with '-' between them; the values are not
  // range-checked and text after the day is ignored. A failure sets 1 January 1904 and returns -1.
  if (sqlForm) {
    long long y, m, d;
    const char* p = text;
    if (ScanInt(p, &y, &p) && *p++ == '-' && ScanInt(p, &m, &p) && *p++ == '-' && ScanInt(p, &d, &p)) {
      *year = ClampInt(y);
      *month = ClampInt(m);
      *day = ClampInt(d);
      return 0;
    }
    *month = 1, *day = 1, *year = 1904;
    return -1;
  }
  // Outside the SQL form every text is accepted and 0 returned; an empty text or "NO DATE" gives
  // day 0.
  if (!*text || FindTextNoCase(text, "NO DATE")) {
    *month = 1, *day = 1, *year = 1904;
    return 0;
  }
  // Locale dates always read as month/day/year with '/'; an unknown format setting reads as
  // setting 0.
  int format = Engine().profile.localeDates ? 0 : Engine().settings.dateFormat;
  if (format < 0 || format > 6) format = 0;
  static const char kSeparators[7] = {'/', '/', '.', '-', '/', '.', '-'};
  const char separator = kSeparators[format];
  const int a = PartValue(text, 0, separator);
  const int b = PartValue(text, 1, separator);
  const int c = PartValue(text, 2, separator);
  int m, d, y;
  if (format == 0) {
    m = a, d = b, y = c;
  } else if (format <= 3) {
    d = a, m = b, y = c;
  } else {
    y = a, m = b, d = c;
  }
  // Unusable months and days become 1 rather than refusing the text. Years 20-99 go to the 1900s
  // and any year below 20, negatives included, gets 2000 added: "3/9/24" is 9 March 2024 and "3/9"
  // (year 0) lands in 2000.
  if (m < 1 || m > 12) m = 1;
  if (d < 1 || d > 31) d = 1;
  if (y >= 20 && y <= 99) {
    y += 1900;
  } else if (y < 20) {
    y += 2000;
  }
  *month = m, *day = d, *year = y;
  return 0;
}

int ParseTime(const char* text, int* hour, int* minute) {
  return ParseTimeParts(text, hour, minute, nullptr);
}

int ParseTimeWithSeconds(const char* text, int* hour, int* minute, int* second) {
  int ignored = 0;
  return ParseTimeParts(text, hour, minute, second ? second : &ignored);
}

int ParseTimeWithSeconds(const char* text, int* hour, int* minute, bool sqlForm, int* second) {
  // Outside the SQL form this is the typed-time reader.
  if (!sqlForm) return ParseTimeWithSeconds(text, hour, minute, second);
  int ignored = 0;
  if (!second) second = &ignored;
  *second = 0;
  long long h, m, s;
  const char* p = text ? text : "";
  // Three numbers and nothing after them but blanks ("10:20:30:40" is no time).
  const auto ends = [](const char* rest) {
    while (*rest == ' ' || *rest == '\t') ++rest;
    return *rest == '\0';
  };
  // No range checks apply, so "25:70:99" is read as given; a failure leaves hour and minute 0, the
  // second at the 0 set above, and returns -1.
  if (ScanInt(p, &h, &p) && *p++ == ':' && ScanInt(p, &m, &p) && *p++ == ':' && ScanInt(p, &s, &p) && ends(p)) {
    *hour = ClampInt(h);
    *minute = ClampInt(m);
    *second = ClampInt(s);
    return 0;
  }
  *hour = *minute = 0;
  return -1;
}

void DateValueFromText(const char* text, uint8_t out[4], bool sqlForm) {
  // ParseDate's result is not needed: on failure it sets 1 January 1904 itself, which packs as day
  // 0.
  int month = 1, day = 1, year = 1904;
  ParseDate(text, &month, &day, &year, sqlForm);
  PackDate(month, day, year, out);
}

void TimeValueFromText(const char* text, uint8_t out[4], bool withSeconds) {
  // A refused text packs as 00:00:00; "No Time" packs hour 255, which FormatTimeField shows as No
  // Time.
  int hour = 0, minute = 0, second = 0;
  if (withSeconds)
    ParseTimeWithSeconds(text, &hour, &minute, &second);
  else
    ParseTime(text, &hour, &minute);
  PackTime(hour, minute, second, out);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The text split at the separator into its parts, blanks around each part dropped.
std::vector<std::string_view> TypedParts(std::string_view text, char separator) {
  // N separators give N + 1 parts, empty ones included: "1//2" is three parts with an empty
  // middle, and an empty text is one empty part.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!part.empty() && IsBlank(part.front())) part.remove_prefix(1);
    while (!part.empty() && IsBlank(part.back())) part.remove_suffix(1);
    parts.push_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// A part of digits only (one to five of them) as its number; false for anything else.
bool DigitsPart(std::string_view part, int* value) {
  // At most five digits, so the value stays below 100000; signs and blanks inside are refused.
  if (part.empty() || part.size() > 5) return false;
  int v = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

bool BlankText(const char* text) {
  for (const char* p = text; *p; ++p)
    if (!IsBlank(*p)) return false;
  return true;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  // An empty ending never matches, so an empty locale designator is never found.
  if (end.empty() || end.size() > text.size()) return false;
  const std::string_view tail = text.substr(text.size() - end.size());
  for (size_t k = 0; k < end.size(); ++k)
    if (LowerAscii(tail[k]) != LowerAscii(end[k])) return false;
  return true;
}

enum class Designator { kNone, kAm, kPm, kUnclear };

// The am/pm designator a typed time ends with: "am" or "pm" (the desktop's time formats write them) or
// the locale's own (the handheld's locale form writes them), in any letter case, the longest that ends
// the text; one that ends it as both am and pm is unclear. `text` loses it and the blanks before it.
Designator TrailingDesignator(std::string_view* text, const LocaleFormats& locale) {
  // The plain "am" and "pm" are tried before the locale's words.
  const struct {
    const char* word;
    Designator meaning;
  } words[] = {{"am", Designator::kAm},
               {"pm", Designator::kPm},
               {locale.amDesignator, Designator::kAm},
               {locale.pmDesignator, Designator::kPm}};
  Designator found = Designator::kNone;
  size_t length = 0;
  for (const auto& w : words) {
    const std::string_view word(w.word);
    // A longer match replaces a shorter one; an equal-length match with another meaning makes the
    // result unclear until a longer word matches.
    if (!EndsWithNoCase(*text, word) || word.size() < length) continue;
    if (word.size() == length && found != w.meaning) {
      found = Designator::kUnclear;
      continue;
    }
    if (word.size() > length) found = w.meaning;
    length = word.size();
  }
  if (found == Designator::kNone) return found;
  // Only the designator and the blanks before it are removed, so "2:05 pm" leaves "2:05".
  text->remove_suffix(length);
  while (!text->empty() && IsBlank(text->back())) text->remove_suffix(1);
  return found;
}

}  // namespace

// Stricter than ParseDate: exactly three parts of one to five digits each, month 1-12 and day
// 1-31, with the day not compared with its month's length.
TypedReading ReadTypedDate(const char* text, int* month, int* day, int* year) {
  if (IsNoDateText(text)) return TypedReading::kNone;
  int format = Engine().profile.localeDates ? 0 : Engine().settings.dateFormat;
  if (format < 0 || format > 6) format = 0;
  static const char kSeparators[7] = {'/', '/', '.', '-', '/', '.', '-'};
  const std::vector<std::string_view> parts = TypedParts(text, kSeparators[format]);
  int v[3];
  if (parts.size() != 3) return TypedReading::kRefused;
  for (int k = 0; k < 3; ++k)
    if (!DigitsPart(parts[static_cast<size_t>(k)], &v[k])) return TypedReading::kRefused;
  int m, d, y;
  size_t yearDigits;
  if (format == 0) {
    m = v[0], d = v[1], y = v[2], yearDigits = parts[2].size();
  } else if (format <= 3) {
    d = v[0], m = v[1], y = v[2], yearDigits = parts[2].size();
  } else {
    y = v[0], m = v[1], d = v[2], yearDigits = parts[0].size();
  }
  // Example in format 0: "3/9/24" reads 9 March 2024, "3/9/0024" the year 24.
  if (m < 1 || m > 12 || d < 1 || d > 31) return TypedReading::kRefused;
  // Only a year of one or two digits is read in the century window; "0050" is the year 50.
  if (yearDigits <= 2) y += y >= 20 ? 1900 : 2000;
  *month = m, *day = d, *year = y;
  return TypedReading::kValue;
}

// Year-month-day with '-' as separator; apart from the digit checks no ranges are tested and no
// century window is applied.
TypedReading ReadExchangeDate(const char* text, int* month, int* day, int* year) {
  if (IsNoDateText(text)) return TypedReading::kNone;
  const std::vector<std::string_view> parts = TypedParts(text, '-');
  int v[3];
  if (parts.size() != 3) return TypedReading::kRefused;
  for (int k = 0; k < 3; ++k)
    if (!DigitsPart(parts[static_cast<size_t>(k)], &v[k])) return TypedReading::kRefused;
  *year = v[0], *month = v[1], *day = v[2];
  return TypedReading::kValue;
}

TypedReading ReadTypedTime(const char* text, int* hour, int* minute, int* second) {
  // A null, blank or "No Time" text is no time at all rather than a refusal.
  if (!text || BlankText(text) || FindTextNoCase(text, "No Time")) return TypedReading::kNone;
  LocaleFormats locale;
  // Without a host the locale stays empty, so its designators match nothing and its separator is
  // not used.
  if (Engine().host) Engine().host->GetLocaleFormats(locale);
  char separator;
  TimeFormatKind(Engine().settings.timeFormat, &separator);
  // The handheld shows times in the locale's form, and reads them so.
  if (Engine().profile.localeDates && locale.timeSeparator != '\0') separator = locale.timeSeparator;
  std::string_view rest(text);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  const Designator designator = TrailingDesignator(&rest, locale);
  if (designator == Designator::kUnclear) return TypedReading::kRefused;
  const std::vector<std::string_view> parts = TypedParts(rest, separator);
  // Hours and minutes, with seconds as an optional third part that defaults to 0.
  if (parts.size() < 2 || parts.size() > 3) return TypedReading::kRefused;
  int h, m, s = 0;
  if (!DigitsPart(parts[0], &h) || !DigitsPart(parts[1], &m)) return TypedReading::kRefused;
  if (parts.size() == 3 && !DigitsPart(parts[2], &s)) return TypedReading::kRefused;
  if (m > 59 || s > 59) return TypedReading::kRefused;
  if (designator == Designator::kNone) {
    // No am or pm: the hour it says, on either clock.
    if (h > 23) return TypedReading::kRefused;
  } else {
    // The 12-hour clock's hours 1-12: 12 am is midnight, 12 pm noon.
    if (h < 1 || h > 12) return TypedReading::kRefused;
    // Example: "2:05 pm" gives 2 % 12 + 12 = 14, "12:00 am" gives 0 and "12:00 pm" gives 12.
    h = h % 12 + (designator == Designator::kPm ? 12 : 0);
  }
  *hour = h, *minute = m, *second = s;
  return TypedReading::kValue;
}

int TimeFormatKind(int setting, char* separator, bool* twelveHour) {
  struct Kind {
    int code;
    char separator;
    bool twelveHour;
  };
  static const Kind kKinds[5] = {
      {1, ':', true}, {2, ':', false}, {4, '.', true}, {5, '.', false}, {8, ',', false}};
  // Settings 0-4 map to codes 1, 2, 4, 5 and 8; any other setting reads as setting 0. Both outputs
  // are optional.
  const Kind& kind = kKinds[(setting >= 0 && setting <= 4) ? setting : 0];
  if (separator) *separator = kind.separator;
  if (twelveHour) *twelveHour = kind.twelveHour;
  return kind.code;
}

// ---- Relative date ranges ----

const char* const kRelativeDatePresetNames[kRelativeDatePresetCount] = {
    "Custom Date Range", "This Year to Date", "This Month to Date",
    "This Week to Date", "Last Year",         "Last Month",
    "Last Week",         "Trailing Week",     "Trailing Month",
    "Trailing Year",     "Yesterday",         "Today",
    "Tomorrow",          "Coming Week",       "Coming Month",
    "Coming Year",       "Last X Days",       "Last X Months",
    "Last X Years",      "Next X Days",       "Next X Months",
    "Next X Years",      "No Date",
};

int RelativeDateRange(int code, int n, int32_t* first, int32_t* last) {
  // Codes outside 1-22 return 0 and leave first and last unwritten; every other code returns 1.
  if (code < 1 || code > 22) return 0;
  const LocalTime now = Engine().clock->LocalNow();  // read once: date and weekday agree
  const int64_t year = now.year;
  const int month = now.month;
  const int day = now.day;
  const int64_t today = DayNumber64(month, day, year);
  // The week starts weekday days before today, so weekday 0 is its first day.
  const int64_t sunday = today - now.weekday;
  // Both ends start at today; each case moves only the end it changes.
  int64_t from = today, to = today;
  int64_t y;
  int m;
  switch (code) {
    case kThisYearToDate: from = DayNumber64(1, 1, year); break;
    case kThisMonthToDate: from = DayNumber64(month, 1, year); break;
    case kThisWeekToDate: from = sunday; break;
    case kLastYear:
      from = DayNumber64(1, 1, year - 1);
      to = DayNumber64(12, 31, year - 1);
      break;
    case kLastMonth:
      StepMonths(year, month, -1, &y, &m);
      // Last month runs from its first to its last day, leap years included: in March 2024 that is
      // 1 to 29 February.
      from = DayNumber64(m, 1, y);
      to = DayNumber64(m, MonthLength(m, y), y);
      break;
    case kLastWeek:
      from = sunday - 7;
      to = sunday - 1;
      break;
    case kTrailingWeek: from = today - 7; break;
    case kTrailingMonth:
      StepMonths(year, month, -1, &y, &m);
      // The same day in the earlier month; a day past that month's end runs on, so on 31 March
      // 2024 this starts at 31 February, which is 2 March.
      from = DayNumber64(m, day, y);
      break;
    case kTrailingYear: from = DayNumber64(month, day, year - 1); break;
    case kYesterday: from = to = today - 1; break;
    case kToday: break;
    case kTomorrow: from = to = today + 1; break;
    // Coming week covers today and the next six days, seven in all, while trailing week reaches
    // back seven days, eight in all.
    case kComingWeek: to = today + 6; break;
    case kComingMonth:
      StepMonths(year, month, 1, &y, &m);
      to = DayNumber64(m, day, y);
      break;
    case kComingYear: to = DayNumber64(month, day, year + 1); break;
    // n is used as given; DatePresetCount is where counts are bounded.
    case kLastXDays: from = today - n; break;
    case kLastXMonths:
      StepMonths(year, month, -static_cast<int64_t>(n), &y, &m);
      from = DayNumber64(m, day, y);
      break;
    case kLastXYears: from = DayNumber64(month, day, year - n); break;
    case kNextXDays: to = today + n; break;
    case kNextXMonths:
      StepMonths(year, month, n, &y, &m);
      to = DayNumber64(m, day, y);
      break;
    case kNextXYears: to = DayNumber64(month, day, year + n); break;
    case kNoDate: from = to = 0; break;
  }
  *first = ClampToInt32(from);
  *last = ClampToInt32(to);
  return 1;
}

// ---- Numbers ----

void FormatNumber(double value, int decimals, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  // Decimals are kept within 0-40 so the fixed form fits the 400-byte buffer, which keeps one byte
  // back for the terminator.
  if (decimals < 0) decimals = 0;
  if (decimals > 40) decimals = 40;
  char text[400];
  auto result = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, decimals);
  // A fixed text must leave room for the terminator in out, so its length must stay below outSize.
  if (result.ec != std::errc() || static_cast<size_t>(result.ptr - text) >= outSize) {
    // Too long for the buffer: the shortest form, then fewer and fewer significant digits.
    result = std::to_chars(text, text + sizeof text - 1, value);
    for (int precision = 16;
         precision >= 0 && (result.ec != std::errc() || static_cast<size_t>(result.ptr - text) >= outSize);
         --precision)
      result = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific, precision);
    // If even the scientific forms fail, the text is left empty.
    if (result.ec != std::errc()) result.ptr = text;
  }
  *result.ptr = '\0';
  std::snprintf(out, outSize, "%s", text);
  // The decimal comma setting replaces every '.' once the text is in out.
  if (Engine().settings.decimalComma)
    for (char* p = out; *p; ++p)
      if (*p == '.') *p = ',';
}

double ParseNumber(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  // The sign is kept apart and applied at the end, so the text given to from_chars never carries
  // one.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::string number;
  int digits = 0;
  int integerDigits = 0;  // significant digits before the mark
  int leadingZeros = 0;   // zeros right after the mark while no digit before it is significant
  bool significant = false;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    number += *p;
    if (*p != '0') significant = true;
    if (significant) ++integerDigits;
  }
  // A ',' is read as a decimal mark like '.'; characters after the number are ignored.
  if (*p == '.' || *p == ',') {
    ++p;
    number += '.';
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
      number += *p;
      if (*p != '0') significant = true;
      if (!significant) ++leadingZeros;
    }
  }
  // No digits at all reads as 0; digits that are all zero keep the sign: "-0.0" is negative zero.
  if (digits == 0) return 0;
  if (!significant) return negative ? -0.0 : 0.0;
  long long exponent = 0;
  // An exponent is used only when digits follow the 'e', so "5e" reads as 5; its value stops
  // growing past a billion, so it cannot overflow.
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
    if (*q >= '0' && *q <= '9') {
      for (; *q >= '0' && *q <= '9'; ++q)
        if (exponent < 1000000000LL) exponent = exponent * 10 + (*q - '0');
      if (negativeExponent) exponent = -exponent;
      number += 'e';
      number += std::to_string(exponent);
    }
  }
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // When from_chars reports the value out of range, the decimal exponent of the first significant
  // digit decides: above 0 is infinity, otherwise 0. Example: "5e400" is 0 + 400, infinity;
  // "0.0001e-400" is -(3 + 1) - 400, zero.
  if (result.ec == std::errc::result_out_of_range) {
    const long long magnitude = (integerDigits > 0 ? integerDigits - 1 : -(leadingZeros + 1)) + exponent;
    value = magnitude > 0 ? HUGE_VAL : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

double ParseNumberOf(const char* buffer) { return ParseNumber(buffer); }

namespace {

// Whether `text` reads back as `value` (as a float when `single`).
bool ReadsBackAs(const char* text, double value, bool single) {
  // The read stops at the first character from_chars does not take; a single-precision field
  // compares as float.
  double back = 0;
  const char* end = text + std::strlen(text);
  if (std::from_chars(text, end, back).ec != std::errc()) return false;
  return single ? static_cast<float>(back) == static_cast<float>(value) : back == value;
}

// "%.*f" of the value (C locale: the engine's number texts always take "."); false when longer than
// the field keeps.
bool FixedText(double value, int digits, char (&text)[kFloatTextLength + 1]) {
  // Fails, leaving text untouched, when the fixed form is longer than kFloatTextLength characters.
  char wide[400];
  const auto made = std::to_chars(wide, wide + sizeof wide - 1, value, std::chars_format::fixed, digits);
  if (made.ec != std::errc() || made.ptr - wide > static_cast<std::ptrdiff_t>(kFloatTextLength)) return false;
  *made.ptr = '\0';
  std::memcpy(text, wide, static_cast<size_t>(made.ptr - wide) + 1);
  return true;
}

}  // namespace

FloatFit FloatFieldText(double value, int decimals, bool single, char (&text)[kFloatTextLength + 1]) {
  text[0] = '\0';
  // Infinity and NaN have no text: kOutside with an empty text.
  if (!std::isfinite(value)) return FloatFit::kOutside;
  // Only 1-4 decimals are taken from the field; anything else starts from none.
  const int shown = decimals >= 1 && decimals <= 4 ? decimals : 0;
  char candidate[kFloatTextLength + 1];
  // The field's form, then more decimals, then fewer (where the field's do not fit), then the exponent
  // form with as few digits as read back.
  for (int digits = shown; digits <= static_cast<int>(kFloatTextLength); ++digits) {
    // The first fixed form that reads back as the value wins. Example with 2 decimals: 1.005 gives
    // "1.00", which reads back as 1, then "1.005", which is exact. The loop ends once the text is
    // too long.
    if (!FixedText(value, digits, candidate)) break;
    if (ReadsBackAs(candidate, value, single)) {
      std::memcpy(text, candidate, sizeof candidate);
      return FloatFit::kExact;
    }
  }
  // Reached when the field's own decimals are too long; fewer decimals are tried down to none.
  for (int digits = shown - 1; digits >= 0; --digits)
    if (FixedText(value, digits, candidate) && ReadsBackAs(candidate, value, single)) {
      std::memcpy(text, candidate, sizeof candidate);
      return FloatFit::kExact;
    }
  // Scientific forms from 1 to 17 significant digits, stopping once the text is longer than the
  // field.
  for (int digits = 1; digits <= 17; ++digits) {
    char wide[64];
    const auto made = std::to_chars(wide, wide + sizeof wide - 1, value, std::chars_format::scientific, digits - 1);
    if (made.ec != std::errc()) break;
    *made.ptr = '\0';
    if (made.ptr - wide > static_cast<std::ptrdiff_t>(kFloatTextLength)) break;
    if (ReadsBackAs(wide, value, single)) {
      std::memcpy(text, wide, static_cast<size_t>(made.ptr - wide) + 1);
      return FloatFit::kExact;
    }
  }
  // Rounded: the most decimals that fit (trailing zeros beyond the field's decimals left off), or the
  // exponent form with the most digits that fit where that is nearer (a tiny number), as long as the
  // whole part fits.
  int digits = static_cast<int>(kFloatTextLength);
  while (digits >= 0 && !FixedText(value, digits, candidate)) --digits;
  // When no fixed form fits even with no decimals, the whole part is too long and the value is
  // outside.
  if (digits < 0) return FloatFit::kOutside;
  size_t length = std::strlen(candidate);
  while (digits > shown && candidate[length - 1] == '0') --length, --digits;
  if (digits == 0 && candidate[length - 1] == '.') --length;
  candidate[length] = '\0';
  std::memcpy(text, candidate, sizeof candidate);
  // Only the longest scientific form that fits is compared; it replaces the fixed text when it
  // lies nearer the value, and the loop stops after that one comparison.
  for (int digits = 17; digits >= 1; --digits) {
    char wide[64];
    const auto made = std::to_chars(wide, wide + sizeof wide - 1, value, std::chars_format::scientific, digits - 1);
    if (made.ec != std::errc() || made.ptr - wide > static_cast<std::ptrdiff_t>(kFloatTextLength)) continue;
    *made.ptr = '\0';
    double plain = 0, exponent = 0;
    std::from_chars(text, text + std::strlen(text), plain);
    std::from_chars(wide, made.ptr, exponent);
    if (std::fabs(exponent - value) < std::fabs(plain - value))
      std::memcpy(text, wide, static_cast<size_t>(made.ptr - wide) + 1);
    break;
  }
  return FloatFit::kRounded;
}

bool ReadWholeNumber(const char* text, size_t length, double* value) {
  if (!text) return false;
  // Exactly length characters are read, so text need not be terminated; blanks at both ends are
  // dropped.
  size_t first = 0, last = length;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  std::string number;
  size_t i = first;
  if (i < last && (text[i] == '+' || text[i] == '-')) {
    // A '+' is dropped since from_chars takes no plus sign.
    if (text[i] == '-') number += '-';
    ++i;
  }
  int digits = 0;
  for (; i < last && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) number += text[i];
  if (i < last && (text[i] == '.' || text[i] == ',')) {
    number += '.';
    for (++i; i < last && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) number += text[i];
  }
  // At least one digit before or after the mark is needed: ".5" is read, "." is not.
  if (digits == 0) return false;
  if (i < last && (text[i] == 'e' || text[i] == 'E')) {
    number += 'e';
    ++i;
    if (i < last && (text[i] == '+' || text[i] == '-')) number += text[i++];
    int exponentDigits = 0;
    for (; i < last && text[i] >= '0' && text[i] <= '9'; ++i, ++exponentDigits) number += text[i];
    // An 'e' must have exponent digits: "1e" is refused.
    if (exponentDigits == 0) return false;
  }
  // Anything left over refuses the text: "12abc" is false, while "1,5" reads as 1.5.
  if (i != last) return false;
  double read = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), read);
  // An out-of-range or infinite result is refused; value is written only on success.
  if (result.ec != std::errc() || !std::isfinite(read)) return false;
  *value = read;
  return true;
}

int32_t ReadDecimalInteger(const char* text) {
  // Reading stops at the first non-digit and no digits give 0. Example: "-3000000000" saturates to
  // the smallest int32.
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > int64_t{1} << 32) value = int64_t{1} << 32;  // past either limit already
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t DatePresetCount(int code, int32_t count) {
  // Each bound is 180 years in its unit (65700 days at 365 each, 2160 months); a count above it
  // reads as 0, as does any code that takes no count.
  switch (code) {
    case kLastXDays:
    case kNextXDays:
      return count <= 65700 ? count : 0;
    case kLastXMonths:
    case kNextXMonths:
      return count <= 2160 ? count : 0;
    case kLastXYears:
    case kNextXYears:
      return count <= 180 ? count : 0;
    default:
      return 0;
  }
}

int CompareNumericText(const char* a, const char* b) {
  // Compared as ParseNumber reads them, so "1,5" equals "1.5" and text without digits compares as
  // 0.
  const double x = ParseNumber(a), y = ParseNumber(b);
  if (x > y) return 1;
  if (x < y) return -1;
  return 0;
}

void FormatLong(long value, char* out) {
  // out must hold 21 bytes: up to 20 characters, enough for any 64-bit long, and the terminator.
  const auto result = std::to_chars(out, out + 20, value);
  *result.ptr = '\0';
}

int FieldPrecision(int field, const DbInfoRecord& info) {
  // A field index outside 0 to kFieldCount - 1 gives 0; a field that is not calculated gives its
  // length.
  if (field < 0 || field >= kFieldCount) return 0;
  const FieldDefinition& f = info.fields[field];
  if (f.type != kFieldCalculated) return f.length;
  // A calculated field's precision follows its result type: 0 gives 4, 4 gives 3, 5 gives 2, 6
  // gives 1 and any other 0.
  switch (f.resultType()) {
    case 0: return 4;
    case 4: return 3;
    case 5: return 2;
    case 6: return 1;
    default: return 0;
  }
}

int IsDigitChar(int c) { return c >= '0' && c <= '9' ? 1 : 0; }

// An empty text counts as all digits and returns 1.
int IsAllDigits(const char* text) {
  for (const char* p = text; *p; ++p)
    if (!IsDigitChar(static_cast<unsigned char>(*p))) return 0;
  return 1;
}

}  // namespace corvalin
