// Dates, times and numbers: day numbers since 1904, minute stamps since 2000, file header dates,
// the date and time display formats, relative date ranges and locale-independent number text.
//
// The calendar has a leap year in every year divisible by 4 (no century rule). The display settings come
// from Engine().settings, the local clock from Engine().clock; the handheld profile (localeDates) shows
// dates and times in the locale conventions that Engine().host gives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvalin {

struct DbInfoRecord;

// Texts written by the date and time formatters fit in buffers of these sizes.
constexpr size_t kDateTextSize = 32;
constexpr size_t kTimeTextSize = 32;
// Number texts: FormatNumber writes at most outSize bytes (this many by default).
constexpr size_t kNumberTextSize = 64;

// ---- Day numbers, packed dates and time values ----

// Days since 1 January 1904 (day 0); every year divisible by 4 is a leap year. Years before 1904 give
// negative numbers without leap days; months outside 1-12 count as the nearest of them.
int32_t DayNumber(int month, int day, int year);
// The inverse of DayNumber: the date whose day number it is. Before 1904 (negative numbers) years count
// 365 days and a year divisible by 4 keeps its 29 February, so its 31 December has the number of the
// next year's 1 January and reads as that; every other date reads as the date it was stored from.
void DayNumberToDate(int32_t days, int* year, int* month, int* day);
// The 4-byte Date value (day number, low byte first).
void PackDate(int month, int day, int year, uint8_t out[4]);
// The 4-byte Time value: second, minute, hour, 0 (hour 255 = no time).
void PackTime(int hour, int minute, int second, uint8_t out[4]);
// The calendar date of a stored Date value.
void DateFromField(const uint8_t value[4], int* month, int* day, int* year);
// Hour, minute and second of a stored Time value (bytes 2, 1, 0).
void TimeFromField(const uint8_t value[4], int* hour, int* minute, int* second);
// Seconds of the day of a stored Time value; an hour of 255 counts as 0.
int32_t TimeFieldSeconds(const uint8_t value[4]);

// Packed dates: year - 1904 in bits 0-6, month in bits 7-10, day in bits 11-15 (the year wraps after
// 2031).
void PackedDateFromDayNumber(int32_t days, uint16_t* packed);
void PackedDateFromField(const uint8_t value[4], uint16_t* packed);
void DateFromPackedDate(uint16_t packed, int* month, int* day, int* year);
// The packed date moved by a number of days (through its day number).
void AddDaysToPackedDate(uint16_t* packed, int days);

// Seconds since 1904 split into a date and a time of day, and back.
void DateTimeFromSeconds(uint32_t seconds, int* month, int* day, int* year, int* hour, int* minute,
                         int* second);
uint32_t SecondsFromDateTime(int month, int day, int year, int hour, int minute, int second);
// hours = s / 3600, minutes = (s - 3600 x hours) / 60, seconds = the rest.
void SplitSeconds(long s, int* hours, int* minutes, int* seconds);

// ---- The local clock ----

// The local date and time (Engine().clock).
void Today(int* month, int* day, int* year);
void Now(int* hour, int* minute, int* second);
// Today plus 1 and plus 7 days.
void TomorrowDate(int* month, int* day, int* year);
void NextWeekDate(int* month, int* day, int* year);

// Minute stamps: minutes since 1 January 2000 (local time), 24 bits.
uint32_t MinuteStampNow();
// Seconds since 1 January 1904 of the current local date and time.
uint32_t SecondsSince1904();
uint32_t SecondsFromMinuteStamp(uint32_t stamp);
// File header dates: seconds since 1970 in local time, plus 3,600 while daylight saving is in force.
uint32_t CurrentFileTime();
// The local date and time of a file header date. Values below 2^31 are CurrentFileTime's (seconds since
// 1970, one hour more in daylight saving time); larger ones can only be seconds since 1904 in local time,
// as Palm devices write them (and earlier handheld saves did), and are read so.
void HeaderDateToDateTime(uint32_t value, int* month, int* day, int* year, int* hour, int* minute, int* second);
// Seconds since 1904 of a file's last write in local time, with the two-second steps and the 1980-2107
// range of MS-DOS file dates; 0 when the file is not found.
uint32_t FileModificationTime(const char* path);

// ---- Date and time texts (out holds kDateTextSize / kTimeTextSize bytes) ----

// The date in the date format setting (0-6; any other value leaves out unchanged); 1 January 1904 (day
// 0) gives "NO DATE", a date before 1904 its own year. The handheld profile writes FormatLocaleDate.
void FormatDate(int month, int day, int year, char* out);
void FormatDateField(const uint8_t value[4], char* out);
// The time in the time format setting (0-4; any other value leaves out unchanged); hour 255 gives
// "No Time". The handheld profile writes FormatLocaleTime.
void FormatTimeField(const uint8_t value[4], char* out);
// The time text of a number of seconds of the day.
void FormatSecondsAsTime(long seconds, char* out);
// "%d:%02d:%02d" of hours, minutes and seconds.
void FormatDuration(long seconds, char* out);
// Date and time texts of MS-DOS date and time words.
void FormatDosDate(uint16_t dosDate, char* out);
void FormatDosTime(uint16_t dosTime, char* out);

// Locale pattern interpreters. The date pattern is split at the separator into three parts ("d", "dd",
// "m", "mm", "mmm", "yy", "yyyy" without regard to case); 1 January 1904 gives "NO DATE".
void FormatLocaleDate(int month, int day, int year, char* out, const char* pattern, char separator);
// The time pattern is split at the separator into three parts ("h", "hh", "H", "HH", "mm", a part with
// "ss"); a pattern holding "tt" is a 12-hour clock and gets the designator appended. Hour 255 gives
// "No Time".
void FormatLocaleTime(const uint8_t value[4], char* out, const char* pattern, char separator,
                      const char* amDesignator, const char* pmDesignator);
// The same with the user's locale conventions (EngineHost::GetLocaleFormats).
void FormatLocaleDate(int month, int day, int year, char* out);
void FormatLocaleTime(const uint8_t value[4], char* out);
// Exchange forms: with sqlForm "%04d-%02d-%02d" (1 January 1904 gives "NO DATE", a date before 1904 its
// own year), otherwise the locale date. Times: "%02d:%02d:%02d", or "No Time" for hour 255.
void FormatDateLocale(int month, int day, int year, char* out, bool sqlForm);
void FormatTimeLocale(const uint8_t value[4], char* out, bool sqlForm);
// 0 when the locale's decimal separator is '.', 1 otherwise.
int DecimalSeparatorFromLocale();

// ---- Parsing typed dates and times ----

// A date typed in the date format setting (the handheld profile reads the order of format 0). An empty
// text or one containing "NO DATE" gives 1/1/1904. Months outside 1-12 and days outside 1-31 become 1;
// years 20-99 get 1900 added, years below 20 get 2000 added. Returns 0.
// With sqlForm the text is read as year-month-day ("%d-%d-%d", no range check): 0 when three numbers
// were read, else -1 with 1/1/1904.
int ParseDate(const char* text, int* month, int* day, int* year, bool sqlForm = false);
// True for the texts ParseDate reads as no date: no text (blanks only) and one containing "NO DATE".
bool IsNoDateText(const char* text);
// A time typed in the time format setting, read as ReadTypedTime reads it. A text holding "No Time" gives
// hour 255, minute 0; an empty one midnight. Returns 0 for a time (or none), -1 (hour, minute and second
// 0) for a text ReadTypedTime refuses.
int ParseTime(const char* text, int* hour, int* minute);
int ParseTimeWithSeconds(const char* text, int* hour, int* minute, int* second);
// With sqlForm: "%d:%d:%d" as hour, minute, second, nothing after them but blanks; 0 when read, else -1
// with hour and minute 0. second
// may be null. Without sqlForm: as above.
int ParseTimeWithSeconds(const char* text, int* hour, int* minute, bool sqlForm, int* second);
// What a checked reading of a typed date or time found.
enum class TypedReading { kValue, kNone, kRefused };
// A date typed in the date format setting, read as written, for the writers of a field's value: no text
// (blanks only) and "NO DATE" are kNone; the format's three parts, each digits only (blanks around them),
// with month 1-12 and day 1-31 are kValue (a year of one or two digits as ParseDate reads it, a longer
// one as written: "0050" is the year 50). Any other text (letters,
// a part missing or too many, a month or day out of range) is kRefused: nothing is repaired.
TypedReading ReadTypedDate(const char* text, int* month, int* day, int* year);
// A time typed in the time format setting, read as written, alike on the 12-hour and the 24-hour clock:
// no text and "No Time" are kNone; hour and minute, and optionally a second, digits only with the format's
// separator (the handheld profile: the locale's), are kValue. Without an am/pm designator the hour is the
// hour it says, 0-23 ("12:30" is 12:30, "00:30" 00:30). A designator after the last part ("am", "pm" or
// the locale's own, any letter case, blanks before it or not) reads the hour on the 12-hour clock, 1-12
// (12 am is hour 0, 12 pm hour 12, 1 pm hour 13). Minute and second 0-59. Anything else is kRefused.
TypedReading ReadTypedTime(const char* text, int* hour, int* minute, int* second);
// A date in the exchange form our programs write (year-month-day, FormatDateLocale's SQL form), read as
// written: no text and "NO DATE" are kNone; three parts split at "-", digits only (blanks around them),
// are kValue as year, month and day (the calendar's judgement is the caller's rule); any other text
// (letters, dots, a part missing or too many) is kRefused.
TypedReading ReadExchangeDate(const char* text, int* month, int* day, int* year);
// A typed date as its stored Date value (ParseDate, sqlForm as there).
void DateValueFromText(const char* text, uint8_t out[4], bool sqlForm = false);
// A typed time as its stored Time value: with withSeconds hour, minute and second as ParseTimeWithSeconds
// reads them; without, hour and minute as ParseTime reads them and second 0.
void TimeValueFromText(const char* text, uint8_t out[4], bool withSeconds);
// The internal code of a time format setting: 1 for 0 and for values outside 0-4, and 2, 4, 5, 8 for
// 1-4. Separator and clock are written when asked for.
int TimeFormatKind(int setting, char* separator = nullptr, bool* twelveHour = nullptr);

// ---- Relative date ranges ----

enum RelativeDatePreset {
  kCustomDateRange = 0,
  kThisYearToDate,
  kThisMonthToDate,
  kThisWeekToDate,
  kLastYear,
  kLastMonth,
  kLastWeek,
  kTrailingWeek,
  kTrailingMonth,
  kTrailingYear,
  kYesterday,
  kToday,
  kTomorrow,
  kComingWeek,
  kComingMonth,
  kComingYear,
  kLastXDays,
  kLastXMonths,
  kLastXYears,
  kNextXDays,
  kNextXMonths,
  kNextXYears,
  kNoDate,
  kRelativeDatePresetCount
};
// The texts of the presets, in code order ("Custom Date Range" .. "No Date").
extern const char* const kRelativeDatePresetNames[kRelativeDatePresetCount];
// 1 with the first and last day numbers (both inclusive) of preset code 1-22, counted from today; n is the
// count of the "X" presets. 0 for code 0 and unknown codes (outputs untouched).
int RelativeDateRange(int code, int n, int32_t* first, int32_t* last);
// The count a filter row keeps for preset `code`: the count when the code is one of the "X" presets
// (16-21) and the count is at most that preset's limit (65,700 days, 2,160 months, 180 years), else 0.
int32_t DatePresetCount(int code, int32_t count);

// ---- Numbers ----

// The value with the given number of decimals (0-40); with the decimal-comma setting the mark is ",".
// A value too long for the buffer is written in exponent form.
void FormatNumber(double value, int decimals, char* out, size_t outSize = kNumberTextSize);
// A number text: leading blanks, sign, digits, a decimal mark, an exponent; the rest is ignored and a
// text without digits gives 0. Both "." and "," are read as the decimal mark, so a value written under
// either setting keeps its value.
double ParseNumber(const char* text);
double ParseNumberOf(const char* buffer);
// 1, 0 or -1 as ParseNumber(a) is greater than, equal to or less than ParseNumber(b).
int CompareNumericText(const char* a, const char* b);
// The most characters a Float field's number text has: its slot keeps them and a NUL, and a record
// packs no more.
constexpr size_t kFloatTextLength = 14;
// How a number goes into a Float field (FloatFieldText).
enum class FloatFit {
  kExact,    // a text of the very number
  kRounded,  // no text of the field's length is the number: the nearest that is, with fewer digits
  kOutside,  // no finite number, or a whole part too long for the field with its decimals
};
// The text a Float field keeps for `value` (read as a float when `single`), whose field shows
// `decimals` decimals (0-4; others count as 0): the field's own form where that is the very number
// (12.50), else the shortest text that is (12.125, 0.30000001, 1e-25, 1e+20), of at most
// kFloatTextLength characters. A number no such text gives is rounded to the most decimals that fit
// (or to the most digits of the exponent form, where that is nearer); a number whose whole part does not
// fit, and NaN or an infinity, give kOutside and an empty text. The decimal mark is ".".
FloatFit FloatFieldText(double value, int decimals, bool single, char (&text)[kFloatTextLength + 1]);
// The number a whole text is: blanks around it, a sign, digits with "." or "," as the decimal mark, an
// exponent. False for any other text (an empty one, "0x10", "1.5 kg", "nan", "inf") and for a number
// beyond a double's range.
bool ReadWholeNumber(const char* text, size_t length, double* value);
// A decimal integer as filter bounds and counts are read: optional leading blanks, an optional sign and
// the leading digits; 0 when there are no digits. Values past the signed 32-bit range are held at its
// limits.
int32_t ReadDecimalInteger(const char* text);
// "%ld"; out holds at least 21 bytes.
void FormatLong(long value, char* out);
// Decimals shown for a field: a Calculated field's by its result type (0: 4, 4: 3, 5: 2, 6: 1, others 0),
// any other field's `length`.
int FieldPrecision(int field, const DbInfoRecord& info);
int IsDigitChar(int c);
// 1 when every character is a decimal digit (also for an empty text).
int IsAllDigits(const char* text);

}  // namespace corvalin
