// Day numbers, stamps, date and time texts, the parsers, relative date ranges and number texts, checked
// against a fixed clock and the display settings.
#include "dates.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "db_info.h"
#include "engine_test_support.h"

using namespace corvalin;

namespace {

// Seconds since 1970 of a UTC date and time (the fixed clock uses UTC as local time).
std::time_t Utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  // The difference of two day numbers since 1904 gives days since 1970. For example, 1 January
  // 1970 is 66*365 + 17 = 24107 days after 1904 and 1 January 2000 is 35064, so midnight of 2000
  // is 10957 days, or 946684800 seconds. The int64_t keeps days * 86400 from overflowing 32 bits.
  // The hour defaults to noon, so a test that names only a date lands mid-day.
  const int64_t days = DayNumber(month, day, year) - DayNumber(1, 1, 1970);
  return static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

// A date in the argument order DayNumber and the date functions take: month, day, year.
struct Date {
  int month, day, year;
};

// The text of a stored 4-byte date value under the current date setting and profile. It is
// formatted into a local buffer of kDateTextSize and returned as a string.
std::string DateText(const uint8_t value[4]) {
  char text[kDateTextSize];
  FormatDateField(value, text);
  return text;
}

// The text of a time under the current time setting and profile, packed first into the stored
// second, minute, hour, 0 form. The seconds default to 0.
std::string TimeText(int hour, int minute, int second = 0) {
  uint8_t value[4];
  PackTime(hour, minute, second, value);
  char text[kTimeTextSize];
  FormatTimeField(value, text);
  return text;
}

// The fixture of the date tests. The clock, host and Engine() settings the tests change come from
// EngineTest.
class DatesTest : public EngineTest {};

// A host whose GetLocaleFormats hands back whatever the test has written into `formats`. A test
// sets the locale by filling fields before the engine asks, and later edits take effect on the
// next call.
class LocaleHost : public RecordingHost {
 public:
  LocaleFormats formats;
  void GetLocaleFormats(LocaleFormats& out) override { out = formats; }
};

}  // namespace

// ---- Day numbers ----

TEST_F(DatesTest, DayNumbersOfKnownDates) {
  // Every fourth year is a leap year here, 2100 too: 1 January 2100 is 35064 + 100*365 + 25 =
  // 71589, so 29 February is 71589 + 59 = 71648 and 1 March follows it. Month 0 counts as January,
  // and 1903 gives negative day numbers.
  const struct {
    Date date;
    int32_t expected;
  } cases[] = {
      {{1, 1, 1904}, 0},      {{12, 31, 1904}, 365}, {{1, 1, 1905}, 366}, {{2, 29, 1904}, 59},
      {{3, 1, 2000}, 35124},  {{1, 1, 2000}, 35064}, {{0, 1, 1904}, 0},   {{1, 1, 1903}, -365},
      {{2, 29, 2100}, 71648}, {{3, 1, 2100}, 71649},
  };
  // SCOPED_TRACE names the date of a failing case in the message.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.date.month) + "/" + std::to_string(c.date.day) + "/" +
                 std::to_string(c.date.year));
    EXPECT_EQ(DayNumber(c.date.month, c.date.day, c.date.year), c.expected);
  }
}

// Each day number from 0 up to the last of 2099 must convert to a date and back unchanged.
// Consecutive day numbers must also be consecutive calendar dates.
TEST_F(DatesTest, EveryDayFrom1904To2099RoundTripsAndStepsByOneCalendarDay) {
  const int32_t lastDay = DayNumber(12, 31, 2099);
  // Starting from 31 December 1903 makes day 0 pass the new-month check: month 12 % 12 + 1 = 1,
  // and the year steps to 1904.
  int prevYear = 1903, prevMonth = 12, prevDay = 31;
  for (int32_t days = 0; days <= lastDay; ++days) {
    int year, month, day;
    DayNumberToDate(days, &year, &month, &day);
    ASSERT_EQ(DayNumber(month, day, year), days) << year << "-" << month << "-" << day;
    // The next calendar date after the previous one.
    const bool newMonth = day == 1;
    if (newMonth) {
      // prevMonth % 12 + 1 wraps December to January; only then must the year grow by one.
      ASSERT_TRUE(month == prevMonth % 12 + 1) << days;
      ASSERT_EQ(year, month == 1 ? prevYear + 1 : prevYear) << days;
      // The month that just ended must have had its full length. Its leap rule is year % 4 alone,
      // which matches the calendar of 1904–2099, where 2000 is a leap year.
      const int expectedLength =
          prevMonth == 2 ? (prevYear % 4 == 0 ? 29 : 28)
                         : (prevMonth == 4 || prevMonth == 6 || prevMonth == 9 || prevMonth == 11 ? 30 : 31);
      ASSERT_EQ(prevDay, expectedLength) << days;
    } else {
      ASSERT_EQ(day, prevDay + 1) << days;
      ASSERT_EQ(month, prevMonth);
    }
    prevYear = year, prevMonth = month, prevDay = day;

    // The packed date agrees up to 2031, where its 7-bit year ends.
    if (year <= 2031) {
      uint16_t packed;
      // The packed date holds years 1904 + 0 to 1904 + 127, so it is compared only through 2031.
      PackedDateFromDayNumber(days, &packed);
      int pm, pd, py;
      DateFromPackedDate(packed, &pm, &pd, &py);
      ASSERT_EQ(py, year);
      ASSERT_EQ(pm, month);
      ASSERT_EQ(pd, day);
    }
  }
  // The last date seen is in 2099, so the loop really ran across the whole range.
  EXPECT_EQ(prevYear, 2099);
}

TEST_F(DatesTest, InverseOfTheDayNumberAtLeapDaysAndNegativeDays) {
  const Date dates[] = {{2, 28, 2008}, {2, 29, 2008}, {3, 1, 2008},
                        {3, 31, 2008}, {1, 1, 1904},  {1, 1, 1905}};
  for (const Date& d : dates) {
    int year, month, day;
    DayNumberToDate(DayNumber(d.month, d.day, d.year), &year, &month, &day);
    EXPECT_EQ(month, d.month);
    EXPECT_EQ(day, d.day);
    EXPECT_EQ(year, d.year);
  }
  int year, month, day;
  // Day number -1 is the day before 1 January 1904.
  DayNumberToDate(-1, &year, &month, &day);
  EXPECT_EQ(year, 1903);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 31);
  DayNumberToDate(INT32_MAX, &year, &month, &day);  // far ahead, but a valid calendar date
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_GE(day, 1);
  EXPECT_LE(day, 31);
}

TEST_F(DatesTest, StoredDateAndTimeValues) {
  uint8_t value[4];
  PackDate(3, 1, 2000, value);
  // A stored date is its day number as a little-endian 32-bit value; 1 March 2000 is 35124.
  EXPECT_EQ(DecodeLE32(value), 35124u);
  int m, d, y;
  DateFromField(value, &m, &d, &y);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(y, 2000);

  // A day past the end of the month runs on: 31 February 2004 is 2 March.
  PackDate(2, 31, 2004, value);
  DateFromField(value, &m, &d, &y);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(d, 2);

  // A stored time is four bytes: second, minute, hour and a zero byte.
  PackTime(13, 45, 30, value);
  EXPECT_EQ(value[0], 30);
  EXPECT_EQ(value[1], 45);
  EXPECT_EQ(value[2], 13);
  EXPECT_EQ(value[3], 0);
  int h, mi, s;
  TimeFromField(value, &h, &mi, &s);
  // h * 10000 + mi * 100 + s compares all three parts at once: 13:45:30 is 134530.
  EXPECT_EQ(h * 10000 + mi * 100 + s, 134530);
  EXPECT_EQ(TimeFieldSeconds(value), 13 * 3600 + 45 * 60 + 30);
  // Hour 255 is the no-time hour (it shows as "No Time"). TimeFieldSeconds then counts only the
  // minute and second: 2 * 60 + 3 = 123.
  PackTime(255, 2, 3, value);
  EXPECT_EQ(TimeFieldSeconds(value), 123);
}

TEST_F(DatesTest, PackedDatesAddDaysAcrossMonthAndYearEnds) {
  const struct {
    Date from;
    int days;
    Date expected;
  } cases[] = {
      {{2, 28, 2004}, 1, {2, 29, 2004}}, {{2, 28, 2005}, 1, {3, 1, 2005}},
      {{12, 31, 2004}, 1, {1, 1, 2005}}, {{1, 1, 2005}, -1, {12, 31, 2004}},
      {{12, 28, 2004}, 7, {1, 4, 2005}}, {{3, 1, 2000}, -366, {3, 1, 1999}},
  };
  for (const auto& c : cases) {
    uint16_t packed;
    // The start date goes through its day number into the 16-bit packed form before days are
    // added.
    PackedDateFromDayNumber(DayNumber(c.from.month, c.from.day, c.from.year), &packed);
    AddDaysToPackedDate(&packed, c.days);
    int m, d, y;
    DateFromPackedDate(packed, &m, &d, &y);
    EXPECT_EQ(m, c.expected.month);
    EXPECT_EQ(d, c.expected.day);
    EXPECT_EQ(y, c.expected.year);
  }
  uint8_t value[4];
  uint16_t packed;
  PackDate(1, 1, 2000, value);
  PackedDateFromField(value, &packed);
  // The packed layout is the year after 1904 in the low 7 bits, the day from bit 7 and the month
  // from bit 11. For 1 January 2000 that is 96 | 128 | 2048 = 2272.
  EXPECT_EQ(packed, (2000 - 1904) | (1 << 7) | (1 << 11));
}

TEST_F(DatesTest, SecondsSplitIntoDateAndTime) {
  // Seconds since 1904 are the day number times 86400 plus the second of the day; 23:59:58 is
  // 86398.
  const uint32_t seconds = SecondsFromDateTime(2, 29, 2008, 23, 59, 58);
  EXPECT_EQ(seconds, static_cast<uint32_t>(DayNumber(2, 29, 2008)) * 86400u + 86398u);
  int m, d, y, h, mi, s;
  DateTimeFromSeconds(seconds, &m, &d, &y, &h, &mi, &s);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(y, 2008);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(mi, 59);
  EXPECT_EQ(s, 58);
  // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds.
  SplitSeconds(3725, &h, &mi, &s);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(mi, 2);
  EXPECT_EQ(s, 5);
}

// ---- The clock and the stamps ----

TEST_F(DatesTest, MinuteStampsCountFrom2000) {
  clock.Set(Utc(2000, 1, 1, 0, 0, 0));
  // Midnight of 1 January 2000 is 35064 * 86400 = 3029529600 seconds after 1904.
  EXPECT_EQ(SecondsSince1904(), 3029529600u);
  // Minute stamps count from that midnight, so it is stamp 0.
  EXPECT_EQ(MinuteStampNow(), 0u);
  clock.Advance(86400);
  // A day later the stamp is 24 * 60 = 1440.
  EXPECT_EQ(MinuteStampNow(), 1440u);
  EXPECT_EQ(SecondsFromMinuteStamp(1440), 3029529600u + 86400u);
  clock.Advance(59);
  EXPECT_EQ(MinuteStampNow(), 1440u);  // whole minutes only

  // The stamp keeps 24 bits: 2^24 minutes after 2000 it starts again at 0.
  clock.Set(Utc(2000, 1, 1, 0, 0, 0) + static_cast<std::time_t>(1u << 24) * 60 + 60);
  // 2^24 + 1 minutes after 2000 wraps to (2^24 + 1) mod 2^24 = 1.
  EXPECT_EQ(MinuteStampNow(), 1u);

  // A stamp of now converts back to the seconds of its minute.
  clock.Set(Utc(2024, 7, 9, 13, 14, 15));
  // At 13:14:15 the stamp drops the 15 seconds, so converting it back gives the start of the
  // minute.
  EXPECT_EQ(SecondsFromMinuteStamp(MinuteStampNow()), SecondsSince1904() - 15u);
}

TEST_F(DatesTest, FileTimeAddsAnHourInDaylightSaving) {
  // In standard time the file time is the clock's own seconds; with daylight saving on it is 3600
  // more.
  clock.Set(1700000000);
  EXPECT_EQ(CurrentFileTime(), 1700000000u);
  clock.SetDst(true);
  EXPECT_EQ(CurrentFileTime(), 1700003600u);
}

// A header date read back gives the moment it was written, in daylight saving time too, whichever program
// wrote it; a date of seconds since 1904 (Palm devices, earlier handheld saves) gives its own moment.
TEST_F(DatesTest, HeaderDatesReadBackAsTheMomentOfWriting) {
  struct Case {
    const char* name;
    bool dst;
    bool from1904;
  } cases[] = {{"standard time", false, false}, {"daylight saving", true, false}, {"seconds since 1904", false, true}};
  for (const Case& c : cases) {
    clock.Set(Utc(2026, 12, 15, 10, 20, 30));
    clock.SetDst(c.dst);
    // With daylight saving on, CurrentFileTime carries the extra hour, yet the expected reading is
    // still 10:20:30. HeaderDateToDateTime must therefore take that hour off again, and must also
    // read a since-1904 value as its own moment.
    const uint32_t value = c.from1904 ? SecondsSince1904() : CurrentFileTime();
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    HeaderDateToDateTime(value, &month, &day, &year, &hour, &minute, &second);
    EXPECT_EQ((std::vector<int>{month, day, year, hour, minute, second}), (std::vector<int>{12, 15, 2026, 10, 20, 30}))
        << c.name;
  }
}

TEST_F(DatesTest, TodayTomorrowAndNextWeek) {
  // One second before midnight on 28 December 2004, so next week (4 January 2005) crosses both a
  // month and a year end.
  clock.Set(Utc(2004, 12, 28, 23, 59, 59));
  int m, d, y;
  Today(&m, &d, &y);
  // m * 1000000 + d * 10000 + y folds a date into one number: 12/28/2004 is 12282004.
  EXPECT_EQ(m * 1000000 + d * 10000 + y, 12282004);
  int h, mi, s;
  Now(&h, &mi, &s);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 235959);
  NextWeekDate(&m, &d, &y);
  EXPECT_EQ(m * 1000000 + d * 10000 + y, 1042005);
  // 2004 is a leap year, so the day after 28 February is the 29th, shown as 2292004.
  clock.Set(Utc(2004, 2, 28));
  TomorrowDate(&m, &d, &y);
  EXPECT_EQ(m * 1000000 + d * 10000 + y, 2292004);
}

TEST_F(DatesTest, FileModificationTimeInEvenSecondsOfTheLocalClock) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "corvalin_dates_mtime.txt";
  std::ofstream(path) << "x";
  // The file is stamped at 10:20:31 but read as 10:20:30, an even second. The clock uses UTC as
  // local time here, so the date and hour match the stamp.
  const auto written = std::chrono::system_clock::from_time_t(Utc(2010, 6, 15, 10, 20, 31));
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(written));
  EXPECT_EQ(FileModificationTime(path.c_str()), SecondsFromDateTime(6, 15, 2010, 10, 20, 30));
  std::filesystem::remove(path);
  // A file that no longer exists gives 0.
  EXPECT_EQ(FileModificationTime(path.c_str()), 0u);
}

// ---- Date and time texts ----

TEST_F(DatesTest, DateTextsInEachFormat) {
  // Formats 0–6 are the seven orders and separators. Format 7 is not one of them and leaves the
  // buffer as it was. 1 January 1904 (day 0) shows "NO DATE", while dates before 1904 show as
  // dates.
  const struct {
    int format;
    Date date;
    const char* expected;
  } cases[] = {
      {0, {7, 4, 1999}, "07/04/1999"}, {1, {7, 4, 1999}, "04/07/1999"}, {2, {7, 4, 1999}, "04.07.1999"},
      {3, {7, 4, 1999}, "04-07-1999"}, {4, {7, 4, 1999}, "1999/07/04"}, {5, {7, 4, 1999}, "1999.07.04"},
      {6, {7, 4, 1999}, "1999-07-04"}, {0, {1, 1, 1904}, "NO DATE"},    {6, {1, 1, 1850}, "1850-01-01"},
      {0, {5, 1, 1850}, "05/01/1850"}, {0, {1, 2, 1904}, "01/02/1904"}, {7, {7, 4, 1999}, "unchanged"},
      // Parts wider than their places keep every digit.
      {0, {12, 31, 99999}, "12/31/99999"}, {4, {0, 123, 123456}, "123456/00/123"},
      {1, {100000, 7, 2001}, "07/100000/2001"},
  };
  for (const auto& c : cases) {
    Engine().settings.dateFormat = c.format;
    // The "unchanged" fill shows whether FormatDate wrote anything at all.
    char text[kDateTextSize] = "unchanged";
    FormatDate(c.date.month, c.date.day, c.date.year, text);
    EXPECT_STREQ(text, c.expected) << "format " << c.format;
  }
  // Format 0 again for the stored-value checks that follow.
  Engine().settings.dateFormat = 0;
  uint8_t value[4];
  EncodeLE32(value, 0);
  EXPECT_EQ(DateText(value), "NO DATE");
  // Day 59 is 31 + 28 days after 1 January 1904, so it is 29 February of that leap year.
  EncodeLE32(value, 59);
  EXPECT_EQ(DateText(value), "02/29/1904");
  Engine().settings.dateFormat = 6;
  EncodeLE32(value, 35064);
  EXPECT_EQ(DateText(value), "2000-01-01");
  // A field value in 2099 lies past 2031, so FormatDateField must not go through the 7-bit packed
  // year.
  EncodeLE32(value, DayNumber(3, 15, 2099));
  EXPECT_EQ(DateText(value), "2099-03-15");  // beyond the packed date's years
}

// Settings 0 and 2 are 12-hour clocks with ':' and '.', 1 and 3 are their 24-hour forms, and 4
// uses ','. Hour 0 shows as 12 am and hour 12 as 12 pm. Setting 5 writes nothing, and hour 255 is
// "No Time" in every format.
TEST_F(DatesTest, TimeTextsInEachFormatAtTwelveHourEdges) {
  const struct {
    int format, hour, minute;
    const char* expected;
  } cases[] = {
      {0, 0, 5, "12:05 am"},   {0, 11, 59, "11:59 am"}, {0, 12, 0, "12:00 pm"}, {0, 13, 1, "01:01 pm"},
      {0, 23, 59, "11:59 pm"}, {1, 0, 5, "00:05"},      {1, 23, 59, "23:59"},   {2, 0, 30, "12.30 am"},
      {2, 15, 45, "03.45 pm"}, {3, 7, 5, "07.05"},      {4, 7, 5, "07,05"},     {0, 255, 0, "No Time"},
      {3, 255, 0, "No Time"},  {5, 7, 5, "unchanged"},
  };
  for (const auto& c : cases) {
    Engine().settings.timeFormat = c.format;
    uint8_t value[4];
    PackTime(c.hour, c.minute, 0, value);
    char text[kTimeTextSize] = "unchanged";
    FormatTimeField(value, text);
    EXPECT_STREQ(text, c.expected) << "format " << c.format << " " << c.hour << ":" << c.minute;
  }
}

TEST_F(DatesTest, SecondsDurationsAndDosWords) {
  char text[kTimeTextSize];
  Engine().settings.timeFormat = 1;
  // 13:05:09 shows hours and minutes only, in 24-hour form under setting 1 and 12-hour form under
  // setting 0.
  FormatSecondsAsTime(13 * 3600 + 5 * 60 + 9, text);
  EXPECT_STREQ(text, "13:05");
  Engine().settings.timeFormat = 0;
  FormatSecondsAsTime(13 * 3600 + 5 * 60 + 9, text);
  EXPECT_STREQ(text, "01:05 pm");
  // A duration's hours are not padded and not wrapped at 24, and a negative count gets a leading
  // minus.
  FormatDuration(3725, text);
  EXPECT_STREQ(text, "1:02:05");
  FormatDuration(0, text);
  EXPECT_STREQ(text, "0:00:00");
  FormatDuration(-3725, text);
  EXPECT_STREQ(text, "-1:02:05");

  char date[kDateTextSize];
  // The DOS date word is years after 1980 from bit 9, the month from bit 5 and the day in the low
  // 5 bits: (27 << 9) | (3 << 5) | 5 is 5 March 2007.
  FormatDosDate(static_cast<uint16_t>(((2007 - 1980) << 9) | (3 << 5) | 5), date);
  EXPECT_STREQ(date, "03/05/2007");
  // The DOS time word has the hour from bit 11 and the minute from bit 5. The low bits do not show
  // in the text.
  FormatDosTime(static_cast<uint16_t>((14 << 11) | (30 << 5) | 7), text);
  EXPECT_STREQ(text, "02:30 pm");
}

TEST_F(DatesTest, LocalePatternInterpreters) {
  char text[kDateTextSize];
  // In a locale pattern, M and d are unpadded, dd and MM are two digits, and yy is the last two
  // digits of the year. MMM still gives the month's digits, not a name.
  FormatLocaleDate(3, 5, 2007, text, "M/d/yyyy", '/');
  EXPECT_STREQ(text, "3/5/2007");
  FormatLocaleDate(3, 5, 2007, text, "dd.MM.yy", '.');
  EXPECT_STREQ(text, "05.03.07");
  FormatLocaleDate(3, 5, 2007, text, "yyyy-MMM-dd", '-');
  EXPECT_STREQ(text, "2007-03-05");
  FormatLocaleDate(1, 1, 1904, text, "M/d/yyyy", '/');
  EXPECT_STREQ(text, "NO DATE");
  // An unknown pattern part writes nothing, but the separators around it stay.
  FormatLocaleDate(3, 5, 2007, text, "M/gg/yyyy", '/');  // an unknown part gives nothing
  EXPECT_STREQ(text, "3//2007");

  uint8_t value[4];
  PackTime(0, 5, 9, value);
  // The designator follows the seconds with no space; h shows hour 0 as 12.
  FormatLocaleTime(value, text, "h:mm:ss tt", ':', "AM", "PM");
  EXPECT_STREQ(text, "12:05:09AM");
  PackTime(9, 5, 9, value);
  FormatLocaleTime(value, text, "hh:mm:ss tt", ':', "vorm.", "nachm.");
  EXPECT_STREQ(text, "09:05:09vorm.");
  PackTime(12, 0, 0, value);
  FormatLocaleTime(value, text, "h:mm:ss tt", ':', "AM", "PM");
  EXPECT_STREQ(text, "12:00:00PM");
  FormatLocaleTime(value, text, "h:mm tt", ':', "AM", "PM");
  EXPECT_STREQ(text, "12::PM");  // "mm tt" is no known part, and the missing third part keeps its separator
  PackTime(13, 7, 0, value);
  FormatLocaleTime(value, text, "h.mm.ss tt", '.', "AM", "PM");
  EXPECT_STREQ(text, "1.07.00PM");
  PackTime(23, 59, 0, value);
  // HH is the 24-hour clock, so no designator is needed.
  FormatLocaleTime(value, text, "HH:mm:ss", ':', "AM", "PM");
  EXPECT_STREQ(text, "23:59:00");
  PackTime(255, 0, 0, value);
  FormatLocaleTime(value, text, "HH:mm:ss", ':', "AM", "PM");
  EXPECT_STREQ(text, "No Time");
}

TEST_F(DatesTest, HandheldProfileShowsTheHostLocale) {
  // On the handheld profile, date and time texts follow the host's locale patterns.
  // DecimalSeparatorFromLocale gives 1 for this locale's ',' and 0 for the default host's.
  LocaleHost localeHost;
  std::strcpy(localeHost.formats.shortDate, "dd.MM.yyyy");
  localeHost.formats.dateSeparator = '.';
  std::strcpy(localeHost.formats.timeFormat, "HH:mm:ss");
  localeHost.formats.decimalSeparator = ',';
  SetEngineHost(&localeHost);
  SetEngineProfile(HandheldProfile());
  uint8_t value[4];
  PackDate(3, 5, 2007, value);
  EXPECT_EQ(DateText(value), "05.03.2007");
  EXPECT_EQ(TimeText(7, 8, 9), "07:08:09");
  EXPECT_EQ(DecimalSeparatorFromLocale(), 1);

  // The exchange forms.
  char text[kDateTextSize];
  // The true flag selects the exchange form year-month-day, whatever the locale's pattern. False
  // follows the locale.
  FormatDateLocale(3, 5, 2007, text, true);
  EXPECT_STREQ(text, "2007-03-05");
  FormatDateLocale(1, 1, 1904, text, true);
  EXPECT_STREQ(text, "NO DATE");
  FormatDateLocale(1, 1, 1800, text, true);  // a date before 1904 is a date of its own year
  EXPECT_STREQ(text, "1800-01-01");
  FormatDateLocale(3, 5, 2007, text, false);
  EXPECT_STREQ(text, "05.03.2007");
  PackTime(7, 8, 9, value);
  FormatTimeLocale(value, text, true);
  EXPECT_STREQ(text, "07:08:09");
  // Back to the host the fixture set, so later tests see the default conventions.
  SetEngineHost(&host);
  EXPECT_EQ(DecimalSeparatorFromLocale(), 0);  // the default conventions
}

// ---- Parsing ----

TEST_F(DatesTest, ParseDateByFormatWithTwoDigitYearsAndRepairs) {
  // Two-digit years below 20 are read as the 2000s and 20–99 as the 1900s (19 → 2019, 20 → 1920);
  // 0 or no year is 2000. Empty parts and leading separators are skipped. A month or day out of
  // range becomes 1 January of the year, and "No Date" or an empty text is day 0. An unknown
  // setting such as 9 reads like format 0, and a huge year stops at INT32_MAX.
  const struct {
    const char* text;
    int format;
    Date expected;
  } cases[] = {
      {"7/4/99", 0, {7, 4, 1999}},     {"7/4/19", 0, {7, 4, 2019}},
      {"7/4/20", 0, {7, 4, 1920}},     {"7/4/0", 0, {7, 4, 2000}},
      {"7//4", 0, {7, 4, 2000}},       {"/7/4/1999", 0, {7, 4, 1999}},
      {"", 0, {1, 1, 1904}},           {"No Date", 3, {1, 1, 1904}},
      {"xx NO DATE", 0, {1, 1, 1904}}, {"13/40/2005", 0, {1, 1, 2005}},
      {"0/0/2005", 0, {1, 1, 2005}},   {"4/7/1999", 1, {7, 4, 1999}},
      {"31.2.2004", 2, {2, 31, 2004}}, {"5-3-07", 3, {3, 5, 2007}},
      {"2007/3/5", 4, {3, 5, 2007}},   {"2007.03.05", 5, {3, 5, 2007}},
      {"2007-3-5", 6, {3, 5, 2007}},   {" 7 / 4 / 2003", 0, {7, 4, 2003}},
      {"7/4/-5", 0, {7, 4, 1995}},     {"7/4/100", 0, {7, 4, 100}},
      {"7/4/2003", 9, {7, 4, 2003}},   {"7/4/99999999999999", 0, {7, 4, 2147483647}},
  };
  for (const auto& c : cases) {
    Engine().settings.dateFormat = c.format;
    // The -9 fills show that ParseDate writes every output.
    int m = -9, d = -9, y = -9;
    EXPECT_EQ(ParseDate(c.text, &m, &d, &y), 0) << c.text;
    EXPECT_EQ(m, c.expected.month) << c.text;
    EXPECT_EQ(d, c.expected.day) << c.text;
    EXPECT_EQ(y, c.expected.year) << c.text;
  }
  // 31 February runs into March as a day number.
  EXPECT_EQ(DayNumber(2, 31, 2004), DayNumber(3, 2, 2004));

  // The handheld reads dates in the order of format 0 whatever the setting.
  SetEngineProfile(HandheldProfile());
  Engine().settings.dateFormat = 2;
  int m, d, y;
  // Format 2 would read day first; the handheld reads 7/4 as month 7, day 4.
  ParseDate("7/4/2003", &m, &d, &y);
  EXPECT_EQ(m * 1000000 + d * 10000 + y, 7042003);
}

// The checked reading the writers of a field's value use: a text is the date it shows in the format, no
// date, or refused; nothing is repaired.
TEST_F(DatesTest, ReadTypedDateByFormatRefusesWhatIsNoDate) {
  // Unlike ParseDate, ReadTypedDate repairs nothing. Month and day must be in 1–12 and 1–31,
  // exactly three parts must appear in the format's order and separator, and a stray letter or
  // sign is refused. Short years widen as in ParseDate (03 → 2003, 5 → 2005). A four-digit year
  // with leading zeros stays as written: 0050 is year 50.
  const TypedReading kValue = TypedReading::kValue, kNone = TypedReading::kNone, kRefused = TypedReading::kRefused;
  const struct {
    const char* text;
    int format;
    TypedReading result;
    Date expected;
  } cases[] = {
      {"7/4/2003", 0, kValue, {7, 4, 2003}},   {" 7 / 4 / 03 ", 0, kValue, {7, 4, 2003}},
      {"7/4/99", 0, kValue, {7, 4, 1999}},     {"12/31/1850", 0, kValue, {12, 31, 1850}},
      {"7/4/0050", 0, kValue, {7, 4, 50}},     {"0099-07-04", 6, kValue, {7, 4, 99}},
      {"7/4/5", 0, kValue, {7, 4, 2005}},      {"7/4/0000", 0, kValue, {7, 4, 0}},  // the rule refuses year 0
      {"2/30/2003", 0, kValue, {2, 30, 2003}},  // the calendar is the value rule's to judge
      {"", 0, kNone, {}},                      {"  ", 3, kNone, {}},
      {"NO DATE", 0, kNone, {}},               {"no date", 5, kNone, {}},
      {"13/4/2003", 0, kRefused, {}},          {"7/32/2003", 0, kRefused, {}},
      {"0/4/2003", 0, kRefused, {}},           {"7/0/2003", 0, kRefused, {}},
      {"abc", 0, kRefused, {}},                {"7/4", 0, kRefused, {}},
      {"7//2003", 0, kRefused, {}},            {"7/4/2003/1", 0, kRefused, {}},
      {"7/4x/2003", 0, kRefused, {}},          {"-7/4/2003", 0, kRefused, {}},
      {"7-4-2003", 0, kRefused, {}},           {"4/7/2003", 1, kValue, {7, 4, 2003}},
      {"4/13/2003", 1, kRefused, {}},          {"31.12.2004", 2, kValue, {12, 31, 2004}},
      {"32.12.2004", 2, kRefused, {}},         {"5-3-07", 3, kValue, {3, 5, 2007}},
      {"5/3/07", 3, kRefused, {}},             {"2007/3/5", 4, kValue, {3, 5, 2007}},
      {"2007/13/5", 4, kRefused, {}},          {"2007.03.05", 5, kValue, {3, 5, 2007}},
      {"2007.03.", 5, kRefused, {}},           {"2007-3-5", 6, kValue, {3, 5, 2007}},
      {"2007-3-32", 6, kRefused, {}},          {"7/4/2003", 9, kValue, {7, 4, 2003}},
  };
  for (const auto& c : cases) {
    Engine().settings.dateFormat = c.format;
    int m = -9, d = -9, y = -9;
    // The outputs are compared only for kValue; for kNone and kRefused only the result counts.
    EXPECT_EQ(ReadTypedDate(c.text, &m, &d, &y), c.result) << c.text << " format " << c.format;
    if (c.result == kValue)
      EXPECT_EQ(m * 1000000 + d * 10000 + y, c.expected.month * 1000000 + c.expected.day * 10000 + c.expected.year)
          << c.text << " format " << c.format;
  }
}

// A typed time by the rule, alike on the 12-hour and the 24-hour clock of each separator: without am or
// pm the hour it says (0-23), with one the 12-hour clock's hour (1-12); a part out of range, a part
// missing or too many, letters other than a designator are refused.
TEST_F(DatesTest, ReadTypedTimeReadsTheHourItSaysOnEitherClock) {
  const TypedReading kValue = TypedReading::kValue, kNone = TypedReading::kNone, kRefused = TypedReading::kRefused;
  // The settings of each separator: ':' 0 (12-hour) and 1 (24-hour), '.' 2 and 3, ',' 4 alone.
  const std::vector<int> kColon = {0, 1, 9}, kDot = {2, 3}, kComma = {4};
  const struct {
    const char* text;
    const std::vector<int>* settings;
    TypedReading result;
    int hour, minute, second;
  } cases[] = {
      // No designator: the hour it says.
      {"12:30", &kColon, kValue, 12, 30, 0},       {"12:45:10", &kColon, kValue, 12, 45, 10},
      {"00:30", &kColon, kValue, 0, 30, 0},        {"0:00", &kColon, kValue, 0, 0, 0},
      {"13:45", &kColon, kValue, 13, 45, 0},       {"23:59:59", &kColon, kValue, 23, 59, 59},
      {"9:05", &kColon, kValue, 9, 5, 0},          {" 07 : 08 : 09 ", &kColon, kValue, 7, 8, 9},
      {"24:00", &kColon, kRefused, 0, 0, 0},       {"12:60", &kColon, kRefused, 0, 0, 0},
      {"25:10", &kColon, kRefused, 0, 0, 0},       {"10:20:60", &kColon, kRefused, 0, 0, 0},
      {"3:75", &kColon, kRefused, 0, 0, 0},        {"-1:00", &kColon, kRefused, 0, 0, 0},
      {"10", &kColon, kRefused, 0, 0, 0},          {"10:", &kColon, kRefused, 0, 0, 0},
      {"10:20:30:40", &kColon, kRefused, 0, 0, 0}, {"abc", &kColon, kRefused, 0, 0, 0},
      // A designator: the 12-hour clock.
      {"12:30 am", &kColon, kValue, 0, 30, 0},     {"12:30 pm", &kColon, kValue, 12, 30, 0},
      {"1:45 pm", &kColon, kValue, 13, 45, 0},     {"1:45 am", &kColon, kValue, 1, 45, 0},
      {"1:15PM", &kColon, kValue, 13, 15, 0},      {"1:15 Pm", &kColon, kValue, 13, 15, 0},
      {"11:59:30 pm", &kColon, kValue, 23, 59, 30}, {"12:00:00AM", &kColon, kValue, 0, 0, 0},
      {"13:45 pm", &kColon, kRefused, 0, 0, 0},    {"0:30 am", &kColon, kRefused, 0, 0, 0},
      {"00:30 pm", &kColon, kRefused, 0, 0, 0},    {"9:75 pm", &kColon, kRefused, 0, 0, 0},
      {"3:15 xm", &kColon, kRefused, 0, 0, 0},     {"pm", &kColon, kRefused, 0, 0, 0},
      {"1:15 pm pm", &kColon, kRefused, 0, 0, 0},  {"pm 1:15", &kColon, kRefused, 0, 0, 0},
      // No value.
      {"", &kColon, kNone, 0, 0, 0},               {"   ", &kColon, kNone, 0, 0, 0},
      {"No Time", &kColon, kNone, 0, 0, 0},        {"no time", &kDot, kNone, 0, 0, 0},
      // The other separators.
      {"12.30", &kDot, kValue, 12, 30, 0},         {"23.05", &kDot, kValue, 23, 5, 0},
      {"3.45 pm", &kDot, kValue, 15, 45, 0},       {"12.30 am", &kDot, kValue, 0, 30, 0},
      {"24.05", &kDot, kRefused, 0, 0, 0},         {"3:45", &kDot, kRefused, 0, 0, 0},
      {"13,45", &kComma, kValue, 13, 45, 0},       {"7,05 pm", &kComma, kValue, 19, 5, 0},
      {"7,5x", &kComma, kRefused, 0, 0, 0},        {"7:05", &kComma, kRefused, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Each text is tried under every setting of its separator. The 12-hour and 24-hour settings of
    // a separator must read alike.
    for (const int setting : *c.settings) {
      Engine().settings.timeFormat = setting;
      int h = -9, m = -9, s = -9;
      EXPECT_EQ(ReadTypedTime(c.text, &h, &m, &s), c.result) << '"' << c.text << "\" setting " << setting;
      if (c.result == kValue) {
        EXPECT_EQ(h * 10000 + m * 100 + s, c.hour * 10000 + c.minute * 100 + c.second)
            << '"' << c.text << "\" setting " << setting;
      }
    }
  }
}

// The user's own designators (the locale's am and pm texts) read as am and pm, beside "am" and "pm"; a
// text that ends in both (designators that are alike) is refused. The handheld reads in the locale's
// separator, as it shows times.
TEST_F(DatesTest, ReadTypedTimeTakesTheLocalesDesignators) {
  LocaleHost localeHost;
  std::strcpy(localeHost.formats.amDesignator, "vorm.");
  std::strcpy(localeHost.formats.pmDesignator, "nachm.");
  SetEngineHost(&localeHost);
  const struct {
    const char* text;
    TypedReading result;
    int hour, minute, second;
  } desktop[] = {
      {"1:45 nachm.", TypedReading::kValue, 13, 45, 0}, {"12:30:05 VORM.", TypedReading::kValue, 0, 30, 5},
      {"12:30nachm.", TypedReading::kValue, 12, 30, 0}, {"1:45 pm", TypedReading::kValue, 13, 45, 0},
      {"13:45 nachm.", TypedReading::kRefused, 0, 0, 0}, {"1:45 nachm", TypedReading::kRefused, 0, 0, 0},
  };
  // The locale's designators are matched without regard to case ("VORM."), with or without a space
  // before them. A designator must be whole: "nachm" without its period is refused.
  for (const int setting : {0, 1}) {
    Engine().settings.timeFormat = setting;
    for (const auto& c : desktop) {
      int h = -9, m = -9, s = -9;
      EXPECT_EQ(ReadTypedTime(c.text, &h, &m, &s), c.result) << c.text << " setting " << setting;
      if (c.result == TypedReading::kValue) {
        EXPECT_EQ(h * 10000 + m * 100 + s, c.hour * 10000 + c.minute * 100 + c.second) << c.text;
      }
    }
  }

  // "x" and "X" are the same text ignoring case, so "1:45 x" ends in both am and pm and is
  // refused. A time without a designator is still read.
  std::strcpy(localeHost.formats.amDesignator, "x");
  std::strcpy(localeHost.formats.pmDesignator, "X");
  int h = -9, m = -9, s = -9;
  EXPECT_EQ(ReadTypedTime("1:45 x", &h, &m, &s), TypedReading::kRefused);
  EXPECT_EQ(ReadTypedTime("1:45", &h, &m, &s), TypedReading::kValue);

  // The handheld: the locale's separator, whatever the time setting says.
  std::strcpy(localeHost.formats.amDesignator, "a.m.");
  std::strcpy(localeHost.formats.pmDesignator, "p.m.");
  localeHost.formats.timeSeparator = '.';
  // The handheld reads '.' from the locale even though setting 0 would read ':', and then refuses
  // the colon.
  SetEngineProfile(HandheldProfile());
  Engine().settings.timeFormat = 0;
  EXPECT_EQ(ReadTypedTime("1.45.10 p.m.", &h, &m, &s), TypedReading::kValue);
  EXPECT_EQ(h * 10000 + m * 100 + s, 134510);
  EXPECT_EQ(ReadTypedTime("13.45", &h, &m, &s), TypedReading::kValue);
  EXPECT_EQ(h * 10000 + m * 100 + s, 134500);
  EXPECT_EQ(ReadTypedTime("13:45", &h, &m, &s), TypedReading::kRefused);
}

// Every time of day as each of our programs shows it reads back as itself: the desktop's five time
// settings (hour and minute), the handheld's locale forms (to the second). Each time is tried.
TEST_F(DatesTest, EveryTimeOfDayShownReadsBackAsItself) {
  // The desktop texts show no seconds, so each must read back to the shown hour and minute with
  // second 0. The failures count stops a setting after five misses, keeping a broken reader from
  // flooding the output.
  for (int setting = 0; setting <= 4; ++setting) {
    Engine().settings.timeFormat = setting;
    int failures = 0;
    for (int t = 0; t < 86400 && failures < 5; ++t) {
      const int hour = t / 3600, minute = t / 60 % 60;
      const std::string shown = TimeText(hour, minute, t % 60);
      int h = -9, m = -9, s = -9;
      const bool same = ReadTypedTime(shown.c_str(), &h, &m, &s) == TypedReading::kValue && h == hour &&
                        m == minute && s == 0;
      if (!same) ++failures;
      EXPECT_TRUE(same) << '"' << shown << "\" setting " << setting << " read as " << h << ":" << m << ":" << s;
    }
  }
  LocaleHost localeHost;
  SetEngineHost(&localeHost);
  SetEngineProfile(HandheldProfile());
  const struct {
    const char* pattern;
    char separator;
    const char* am;
    const char* pm;
  } locales[] = {
      {"h:mm:ss tt", ':', "AM", "PM"},    {"hh:mm:ss tt", ':', "am", "pm"}, {"HH:mm:ss", ':', "AM", "PM"},
      {"H.mm.ss", '.', "AM", "PM"},       {"h.mm.ss tt", '.', "a.m.", "p.m."}, {"hh:mm:ss tt", ':', "vorm.", "nachm."},
      {"HH,mm,ss", ',', "AM", "PM"},
  };
  for (const auto& l : locales) {
    std::strcpy(localeHost.formats.timeFormat, l.pattern);
    localeHost.formats.timeSeparator = l.separator;
    std::strcpy(localeHost.formats.amDesignator, l.am);
    std::strcpy(localeHost.formats.pmDesignator, l.pm);
    // On the handheld the time setting does not choose the form, so settings 0, 1 and 3 are each
    // expected to give the locale form. The whole second of the day must come back.
    for (const int setting : {0, 1, 3}) {
      Engine().settings.timeFormat = setting;
      int failures = 0;
      for (int t = 0; t < 86400 && failures < 5; ++t) {
        const std::string shown = TimeText(t / 3600, t / 60 % 60, t % 60);
        int h = -9, m = -9, s = -9;
        const bool same = ReadTypedTime(shown.c_str(), &h, &m, &s) == TypedReading::kValue && h * 3600 + m * 60 + s == t;
        if (!same) ++failures;
        EXPECT_TRUE(same) << '"' << shown << "\" pattern " << l.pattern << " setting " << setting;
      }
    }
  }
}

TEST_F(DatesTest, ParseDateInItsSqlForm) {
  // The SQL form is year-month-day with '-'. Anything after the date, such as a time, is ignored,
  // and parts are not range-checked. A text that is not in the form gives -1 and day 0's date, 1
  // January 1904.
  const struct {
    const char* text;
    int result;
    Date expected;
  } cases[] = {
      {"2007-03-05", 0, {3, 5, 2007}},
      {"2007-13-40", 0, {13, 40, 2007}},  // no range check
      {" 1999-12-31 00:00:00", 0, {12, 31, 1999}},
      {"2007-03", -1, {1, 1, 1904}},
      {"03/05/2007", -1, {1, 1, 1904}},
      {"", -1, {1, 1, 1904}},
  };
  for (const auto& c : cases) {
    int m, d, y;
    EXPECT_EQ(ParseDate(c.text, &m, &d, &y, true), c.result) << c.text;
    EXPECT_EQ(m * 1000000 + d * 10000 + y,
              c.expected.month * 1000000 + c.expected.day * 10000 + c.expected.year)
        << c.text;
  }
}

// ParseTime reads as ReadTypedTime does; no text is midnight, "No Time" hour 255, a refused text -1 and
// midnight.
TEST_F(DatesTest, ParseTimeByFormatOnTwelveAndTwentyFourHourClocks) {
  // The cases show that "no time" gives hour 255 with result 0, seconds in the text are dropped,
  // and unknown setting 9 reads like the 12-hour ':' setting.
  const struct {
    const char* text;
    int format;
    int result, hour, minute;
  } cases[] = {
      {"12:30 am", 0, 0, 0, 30},  {"12:30 pm", 0, 0, 12, 30}, {"1:15 PM", 0, 0, 13, 15},
      {"11:59 pm", 0, 0, 23, 59}, {"3:75", 0, -1, 0, 0},      {"", 0, 0, 0, 0},
      {"no time", 1, 0, 255, 0},  {"13:00", 0, 0, 13, 0},     {"1:15 Pm", 0, 0, 13, 15},
      {"12:30", 0, 0, 12, 30},    {"12:30:45", 1, 0, 12, 30}, {"13:00 pm", 0, -1, 0, 0},
      {"13:00", 1, 0, 13, 0},     {"24:00", 1, -1, 0, 0},     {"-1:00", 1, -1, 0, 0},
      {"3.45 pm", 2, 0, 15, 45},  {"3:45", 2, -1, 0, 0},      {"23.05", 3, 0, 23, 5},
      {"7,05", 4, 0, 7, 5},       {"7:05 pm", 9, 0, 19, 5},
  };
  for (const auto& c : cases) {
    Engine().settings.timeFormat = c.format;
    int h = -9, m = -9;
    EXPECT_EQ(ParseTime(c.text, &h, &m), c.result) << c.text << " format " << c.format;
    EXPECT_EQ(h, c.hour) << c.text << " format " << c.format;
    EXPECT_EQ(m, c.minute) << c.text << " format " << c.format;
  }

  Engine().settings.timeFormat = 1;
  int h, m, s;
  // With seconds, a refused text gives -1 and zeroes all three outputs.
  EXPECT_EQ(ParseTimeWithSeconds("10:20:30", &h, &m, &s), 0);
  EXPECT_EQ(h * 10000 + m * 100 + s, 102030);
  EXPECT_EQ(ParseTimeWithSeconds("10:99:30", &h, &m, &s), -1);
  EXPECT_EQ(h + m + s, 0);
  EXPECT_EQ(ParseTimeWithSeconds("08:09:10", &h, &m, true, &s), 0);
  EXPECT_EQ(h * 10000 + m * 100 + s, 80910);
  // With the extra flag and no seconds pointer, "No Time" gives -1 and leaves hour and minute 0.
  EXPECT_EQ(ParseTimeWithSeconds("No Time", &h, &m, true, nullptr), -1);
  EXPECT_EQ(h + m, 0);
}

TEST_F(DatesTest, TypedDatesAndTimesAsStoredValues) {
  Engine().settings.dateFormat = 0;
  Engine().settings.timeFormat = 1;
  const struct {
    const char* text;
    bool sqlForm;
    Date expected;
  } dates[] = {
      {"7/4/99", false, {7, 4, 1999}},     {"", false, {1, 1, 1904}},
      {"No Date", false, {1, 1, 1904}},    {"2007-03-05", true, {3, 5, 2007}},
      {"03/05/2007", true, {1, 1, 1904}},  {"2/29/2004", false, {2, 29, 2004}},
  };
  for (const auto& c : dates) {
    uint8_t value[4] = {9, 9, 9, 9};
    // The stored value is the day number of the date read. A refused SQL-form text stores day 0,
    // the no-date value, over the 9s.
    DateValueFromText(c.text, value, c.sqlForm);
    EXPECT_EQ(static_cast<int32_t>(DecodeLE32(value)), DayNumber(c.expected.month, c.expected.day, c.expected.year))
        << c.text;
  }
  // Stored as second, minute, hour, 0.
  const struct {
    const char* text;
    bool withSeconds;
    uint8_t expected[4];
  } times[] = {
      {"10:20:30", true, {30, 20, 10, 0}}, {"10:20:30", false, {0, 20, 10, 0}},
      {"10:20", true, {0, 20, 10, 0}},     {"No Time", true, {0, 0, 255, 0}},
      {"No Time", false, {0, 0, 255, 0}},  {"24:00", false, {0, 0, 0, 0}},
      {"", true, {0, 0, 0, 0}},
  };
  for (const auto& c : times) {
    uint8_t value[4] = {9, 9, 9, 9};
    TimeValueFromText(c.text, value, c.withSeconds);
    EXPECT_EQ(std::memcmp(value, c.expected, 4), 0) << c.text << (c.withSeconds ? " with seconds" : "");
  }
}

TEST_F(DatesTest, TimeFormatKinds) {
  const struct {
    int setting, code;
    char separator;
    bool twelveHour;
  } cases[] = {{0, 1, ':', true},  {1, 2, ':', false}, {2, 4, '.', true}, {3, 5, '.', false},
               {4, 8, ',', false}, {5, 1, ':', true},  {-1, 1, ':', true}};
  for (const auto& c : cases) {
    char separator = 0;
    bool twelveHour = false;
    EXPECT_EQ(TimeFormatKind(c.setting, &separator, &twelveHour), c.code);
    EXPECT_EQ(separator, c.separator);
    EXPECT_EQ(twelveHour, c.twelveHour);
  }
}

// ---- Relative date ranges ----

TEST_F(DatesTest, RelativeRangesAtMonthAndYearEnds) {
  // Whole months and years back or ahead land on the same day number of the month, and a day the
  // month lacks runs on. One month before 31 March 2004 is "31 February", which is 2 March; one
  // month after 31 January 2005 is 3 March. Weeks run Sunday to Saturday: 14 March 2004 is a
  // Sunday. Twenty-seven months before 10 March 2005 is 10 December 2002.
  const struct {
    Date today;
    int code, n;
    Date first, last;
  } cases[] = {
      {{3, 15, 2004}, kLastMonth, 0, {2, 1, 2004}, {2, 29, 2004}},
      {{3, 15, 2005}, kLastMonth, 0, {2, 1, 2005}, {2, 28, 2005}},
      {{1, 20, 2005}, kLastMonth, 0, {12, 1, 2004}, {12, 31, 2004}},
      {{5, 31, 2004}, kLastMonth, 0, {4, 1, 2004}, {4, 30, 2004}},
      {{1, 10, 2005}, kLastXMonths, 2, {11, 10, 2004}, {1, 10, 2005}},
      {{3, 10, 2005}, kLastXMonths, 27, {12, 10, 2002}, {3, 10, 2005}},
      {{3, 31, 2004}, kTrailingMonth, 0, {3, 2, 2004}, {3, 31, 2004}},  // "31 February" runs on
      {{1, 15, 2004}, kTrailingMonth, 0, {12, 15, 2003}, {1, 15, 2004}},
      {{2, 29, 2004}, kTrailingYear, 0, {3, 1, 2003}, {2, 29, 2004}},
      {{12, 31, 2004}, kComingMonth, 0, {12, 31, 2004}, {1, 31, 2005}},
      {{1, 31, 2005}, kComingMonth, 0, {1, 31, 2005}, {3, 3, 2005}},
      {{12, 15, 2004}, kNextXMonths, 13, {12, 15, 2004}, {1, 15, 2006}},
      {{12, 31, 2004}, kComingYear, 0, {12, 31, 2004}, {12, 31, 2005}},
      {{6, 30, 2004}, kThisYearToDate, 0, {1, 1, 2004}, {6, 30, 2004}},
      {{6, 30, 2004}, kThisMonthToDate, 0, {6, 1, 2004}, {6, 30, 2004}},
      {{1, 1, 2005}, kLastYear, 0, {1, 1, 2004}, {12, 31, 2004}},
      {{3, 17, 2004}, kThisWeekToDate, 0, {3, 14, 2004}, {3, 17, 2004}},  // a Wednesday
      {{3, 14, 2004}, kThisWeekToDate, 0, {3, 14, 2004}, {3, 14, 2004}},  // a Sunday
      {{3, 17, 2004}, kLastWeek, 0, {3, 7, 2004}, {3, 13, 2004}},
      {{1, 3, 2005}, kLastWeek, 0, {12, 26, 2004}, {1, 1, 2005}},  // Monday after New Year
      {{1, 3, 2005}, kTrailingWeek, 0, {12, 27, 2004}, {1, 3, 2005}},
      {{1, 1, 2005}, kYesterday, 0, {12, 31, 2004}, {12, 31, 2004}},
      {{12, 31, 2004}, kToday, 0, {12, 31, 2004}, {12, 31, 2004}},
      {{12, 31, 2004}, kTomorrow, 0, {1, 1, 2005}, {1, 1, 2005}},
      {{12, 28, 2004}, kComingWeek, 0, {12, 28, 2004}, {1, 3, 2005}},
      {{3, 1, 2004}, kLastXDays, 1, {2, 29, 2004}, {3, 1, 2004}},
      {{3, 1, 2004}, kLastXYears, 4, {3, 1, 2000}, {3, 1, 2004}},
      {{12, 25, 2004}, kNextXDays, 10, {12, 25, 2004}, {1, 4, 2005}},
      {{2, 29, 2004}, kNextXYears, 1, {2, 29, 2004}, {3, 1, 2005}},
  };
  for (const auto& c : cases) {
    // Noon UTC of the case's day, so today is that date.
    clock.Set(Utc(c.today.year, c.today.month, c.today.day));
    int32_t first = -1, last = -1;
    // Each preset gives 1; the preset's name labels a failure.
    ASSERT_EQ(RelativeDateRange(c.code, c.n, &first, &last), 1) << kRelativeDatePresetNames[c.code];
    EXPECT_EQ(first, DayNumber(c.first.month, c.first.day, c.first.year))
        << kRelativeDatePresetNames[c.code] << " on " << c.today.month << "/" << c.today.day << "/"
        << c.today.year;
    EXPECT_EQ(last, DayNumber(c.last.month, c.last.day, c.last.year))
        << kRelativeDatePresetNames[c.code] << " on " << c.today.month << "/" << c.today.day << "/"
        << c.today.year;
  }
}

TEST_F(DatesTest, RelativeRangeCodesOutsideThePresets) {
  int32_t first = 7, last = 8;
  // kNoDate gives the range 0 to 0, day 0 being the no-date value.
  EXPECT_EQ(RelativeDateRange(kNoDate, 0, &first, &last), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  first = 7, last = 8;
  // kCustomDateRange, 23 and -1 give 0 and leave first and last as they were.
  EXPECT_EQ(RelativeDateRange(kCustomDateRange, 0, &first, &last), 0);
  EXPECT_EQ(RelativeDateRange(23, 0, &first, &last), 0);
  EXPECT_EQ(RelativeDateRange(-1, 0, &first, &last), 0);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(last, 8);
  EXPECT_STREQ(kRelativeDatePresetNames[0], "Custom Date Range");
  EXPECT_STREQ(kRelativeDatePresetNames[kLastXMonths], "Last X Months");
  EXPECT_STREQ(kRelativeDatePresetNames[kNoDate], "No Date");
  // Huge counts stay within the day-number range instead of overflowing.
  clock.Set(Utc(2004, 3, 1));
  // Two billion months ahead would overflow the day number; the end of the range stops at
  // INT32_MAX.
  EXPECT_EQ(RelativeDateRange(kNextXMonths, 2000000000, &first, &last), 1);
  EXPECT_EQ(last, INT32_MAX);
}

// ---- Numbers ----

TEST_F(DatesTest, NumberTextsWithTheDecimalSetting) {
  // Ties of exactly representable values go to the even digit, as 0.125 → 0.12 and -7.25 → -7.2
  // show. A negative zero keeps its sign, the comma setting changes only the mark, and negative
  // decimals count as 0.
  const struct {
    double value;
    int decimals;
    bool comma;
    const char* expected;
  } cases[] = {
      {3.5, 2, false, "3.50"},
      {3.5, 2, true, "3,50"},
      {1234.5678, 2, false, "1234.57"},
      {-7.25, 1, false, "-7.2"},
      {0.125, 2, false, "0.12"},
      {42, 0, false, "42"},
      {1e15, 0, false, "1000000000000000"},
      {-0.000001, 3, true, "-0,000"},
      {2.0, -3, false, "2"},
  };
  for (const auto& c : cases) {
    Engine().settings.decimalComma = c.comma;
    char text[kNumberTextSize];
    FormatNumber(c.value, c.decimals, text);
    EXPECT_STREQ(text, c.expected) << c.value;
  }
  // A value too long for the buffer is written in exponent form and reads back.
  Engine().settings.decimalComma = false;
  char text[kNumberTextSize];
  FormatNumber(1e300, 2, text);
  EXPECT_LT(std::strlen(text), kNumberTextSize);
  EXPECT_EQ(ParseNumber(text), 1e300);
  char small[8];
  // An 8-byte buffer cannot hold "123456.00" (10 bytes with its terminator). The text is shortened
  // to fit, and its value is only near 123456.
  FormatNumber(123456.0, 2, small, sizeof small);
  EXPECT_LT(std::strlen(small), sizeof small);
  EXPECT_NEAR(ParseNumber(small), 123456.0, 5000.0);
}

// ParseNumber reads a leading number and accepts either '.' or ',' as the decimal mark under both
// settings. It stops at the first other character, so "1,234.5" is 1.234 and "0x10" is 0. An
// incomplete exponent is dropped, and overflow gives ±HUGE_VAL.
TEST_F(DatesTest, ParseNumberReadsEitherDecimalMark) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"3,50", 3.5},
      {"3.50", 3.5},
      {"  -12.5e2xyz", -1250},
      {"+.5", 0.5},
      {"5.", 5},
      {"1e", 1},
      {"1e+", 1},
      {"2E-2", 0.02},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"1,234.5", 1.234},
      {"0x10", 0},
      {"\t7", 7},
      {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL},
      {"1e-400", 0},
      {"0.000e999999999999", 0},
  };
  for (bool comma : {false, true}) {
    Engine().settings.decimalComma = comma;
    for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.expected) << c.text << " comma " << comma;
  }
  EXPECT_EQ(ParseNumberOf("2,25"), 2.25);
  // CompareNumericText compares the values read: "10" > "9", and "2,5" equals "2.50". "x" reads as
  // 0, so -1 is smaller.
  EXPECT_EQ(CompareNumericText("10", "9"), 1);
  EXPECT_EQ(CompareNumericText("2,5", "2.50"), 0);
  EXPECT_EQ(CompareNumericText("-1", "x"), -1);
}

TEST_F(DatesTest, IntegersDigitsAndFieldPrecision) {
  char text[24];
  // The smallest 32-bit value is written in full, sign included.
  FormatLong(-2147483647L - 1, text);
  EXPECT_STREQ(text, "-2147483648");
  FormatLong(0, text);
  EXPECT_STREQ(text, "0");
  EXPECT_EQ(IsDigitChar('0'), 1);
  EXPECT_EQ(IsDigitChar('9'), 1);
  EXPECT_EQ(IsDigitChar('a'), 0);
  // The empty text counts as all digits; a sign does not count as a digit.
  EXPECT_EQ(IsAllDigits(""), 1);
  EXPECT_EQ(IsAllDigits("0123"), 1);
  EXPECT_EQ(IsAllDigits("12a"), 0);
  EXPECT_EQ(IsAllDigits("-1"), 0);

  auto info = std::make_unique<DbInfoRecord>();
  info->fields[0].type = kFieldFloat;
  info->fields[0].length = 3;
  // A Float field's precision is its length, 3 here.
  EXPECT_EQ(FieldPrecision(0, *info), 3);
  const struct {
    uint8_t resultType;
    int decimals;
  } calculated[] = {{0, 4}, {1, 0}, {2, 0}, {3, 0}, {4, 3}, {5, 2}, {6, 1}, {7, 0}};
  for (const auto& c : calculated) {
    info->fields[1].type = kFieldCalculated;
    info->fields[1].setResultType(c.resultType);
    EXPECT_EQ(FieldPrecision(1, *info), c.decimals) << int(c.resultType);
  }
  // An index outside the fields gives 0.
  EXPECT_EQ(FieldPrecision(-1, *info), 0);
  EXPECT_EQ(FieldPrecision(100, *info), 0);
}

// What a Float field keeps of a number: the very number in a text of at most 14 characters (the field's
// form where it is one), rounded where no such text is, nothing for what no text of the field reaches.
TEST(FloatFieldTextTest, TheVeryNumberRoundedOrNothing) {
  // kExact means the text of at most 14 characters reads back as the very number, in the field's
  // decimals where that fits and otherwise in the shortest form, exponent form included. kRounded
  // means only a rounded text fits. kOutside leaves an empty text: NaN, infinities, and whole
  // parts too long for 14 characters.
  const struct {
    double value;
    int decimals;
    bool single;
    FloatFit fit;
    const char* text;
  } cases[] = {
      {12.5, 2, false, FloatFit::kExact, "12.50"},
      {-3, 0, false, FloatFit::kExact, "-3"},
      {1.237, 2, false, FloatFit::kExact, "1.237"},         // more digits than the field shows: kept
      {-0.0, 2, false, FloatFit::kExact, "-0.00"},
      {99999999999.99, 2, false, FloatFit::kExact, "99999999999.99"},  // 14 characters
      {1e20, 2, false, FloatFit::kExact, "1e+20"},          // exact in the exponent form
      {1e-25, 2, false, FloatFit::kExact, "1e-25"},
      {-1.5e-300, 4, false, FloatFit::kExact, "-1.5e-300"},
      {0.1f, 2, true, FloatFit::kExact, "0.10"},            // a float's shortest text
      {3.4028234663852886e38, 2, true, FloatFit::kExact, "3.4028235e+38"},
      {0.1 + 0.2, 2, false, FloatFit::kRounded, "0.30"},    // 0.30000000000000004
      {1234567.123456789, 2, false, FloatFit::kRounded, "1234567.123457"},
      {123456789012.5, 0, false, FloatFit::kExact, "123456789012.5"},
      {1234567890123.25, 0, false, FloatFit::kRounded, "1234567890123"},
      {-123456789012345678.0, 2, false, FloatFit::kOutside, ""},
      {12345678901.126, 4, false, FloatFit::kRounded, "12345678901.13"},  // fewer decimals than the field shows
      {1.2345678901234567e-20, 2, false, FloatFit::kRounded, "1.23456789e-20"},
      {-1234567890123.0, 2, false, FloatFit::kExact, "-1234567890123"},  // fewer decimals than the field's,
      {123456789012345.6, 2, false, FloatFit::kOutside, ""},  // a whole part of 15 digits
      {std::nan(""), 2, false, FloatFit::kOutside, ""},
      {HUGE_VAL, 0, false, FloatFit::kOutside, ""},
      {-HUGE_VAL, 4, false, FloatFit::kOutside, ""},
  };
  for (const auto& c : cases) {
    // kFloatTextLength characters plus the terminator.
    char text[kFloatTextLength + 1];
    EXPECT_EQ(FloatFieldText(c.value, c.decimals, c.single, text), c.fit) << c.text;
    EXPECT_STREQ(text, c.text);
    // A single-precision value is checked as a float, since its text is the float's shortest.
    if (c.fit == FloatFit::kExact && c.single) EXPECT_EQ(static_cast<float>(ParseNumber(text)), static_cast<float>(c.value));
    // A double marked exact must read back bit for bit.
    if (c.fit == FloatFit::kExact && !c.single) EXPECT_EQ(ParseNumber(text), c.value) << text;
  }
}

// A text is a number only as a whole: what a reader of leading digits would take from "1.5 kg" or "0x10"
// is no number here.
TEST(FloatFieldTextTest, WholeNumbersOnly) {
  // ReadWholeNumber takes a number only when the whole given length is that number, surrounding
  // spaces aside. Either decimal mark is accepted; NaN, infinity, overflow and trailing text are
  // refused.
  const struct {
    const char* text;
    bool number;
    double value;
  } cases[] = {
      {"12.5", true, 12.5},    {" -3,25 ", true, -3.25}, {"+7", true, 7},        {"1e20", true, 1e20},
      {"2E-2", true, 0.02},    {".5", true, 0.5},        {"5.", true, 5},        {"", false, 0},
      {" ", false, 0},         {"-", false, 0},          {".", false, 0},        {"0x10", false, 0},
      {"1.5 kg", false, 0},    {"1e", false, 0},         {"1e+", false, 0},      {"nan", false, 0},
      {"inf", false, 0},       {"-Infinity", false, 0},  {"1e400", false, 0},    {"1,234.5", false, 0},
      {"12abc", false, 0},     {"--1", false, 0},
  };
  for (const auto& c : cases) {
    double value = -1;
    // The length is passed apart from the text.
    EXPECT_EQ(ReadWholeNumber(c.text, std::strlen(c.text), &value), c.number) << c.text;
    if (c.number) EXPECT_EQ(value, c.value) << c.text;
  }
}

// The SQL forms of dates and times are the fixed-width digits "YYYY-MM-DD" and "HH:MM:SS" for every value
// a field can hold, and the wider numbers of a value outside them.
TEST(SqlDateTimeForms, FixedWidthDigitsForEveryValue) {
  // Years run up to 65535, and months and days up to 100. Parts wider than their places are
  // written in full, as %04d and %02d write them.
  char text[kDateTextSize], expected[kDateTextSize];
  for (int year : {1904, 1905, 1999, 2000, 2024, 2099, 9999, 10000, 65535})
    for (int month = 0; month <= 100; month += 1)
      for (int day : {0, 1, 9, 10, 29, 31, 99, 100}) {
        // These low months and days of 1904 are skipped because they show "NO DATE" instead of
        // digits.
        if (month <= 1 && day <= 1 && year == 1904) continue;  // "NO DATE"
        FormatDateLocale(month, day, year, text, true);
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", year, month, day);
        ASSERT_STREQ(text, expected);
      }
  // Hours stop before 255, the no-time hour. Minutes and seconds go past their ranges, and every
  // byte must still print as its own number.
  for (int hour = 0; hour < 255; ++hour)
    for (int minute : {0, 5, 10, 59, 99, 100, 254})
      for (int second : {0, 7, 59, 99, 200}) {
        const uint8_t value[4] = {static_cast<uint8_t>(second), static_cast<uint8_t>(minute),
                                  static_cast<uint8_t>(hour), 0};
        FormatTimeLocale(value, text, true);
        std::snprintf(expected, sizeof expected, "%02d:%02d:%02d", hour, minute, second);
        ASSERT_STREQ(text, expected);
      }
}
