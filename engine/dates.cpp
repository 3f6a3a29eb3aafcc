// Dates, times and numbers: day numbers since 1904, minute stamps since 2000, file header dates, the date
// and time texts of the display settings, the date and time parsers, relative date ranges and number
// texts that do not depend on the C library's locale.
#include "dates.h"

#include "bytes.h"
#include "engine_context.h"

namespace {

constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Adding this modulo 2^32 moves seconds since 1904 to seconds since 2000 (2^32 - 3,029,529,600).
constexpr uint32_t k1904To2000Complement = 1265437696u;

// Day number of a date in 64-bit arithmetic (see DayNumber).
int64_t DayNumber64(int64_t month, int64_t day, int64_t year) {
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  int64_t days = 365 * (year - 1904);
  if (year > 1904) days += (year - 1904 + 3) / 4;  // leap years 1904 .. year - 1
  for (int m = 1; m < month; ++m) days += kMonthLengths[m - 1];
  if (month > 2 && year % 4 == 0) days += 1;
  return days + day - 1;
}

}  // namespace

int32_t DayNumber(int month, int day, int year) {
  return static_cast<int32_t>(DayNumber64(month, day, year));
}

uint32_t SecondsSince1904() {
  const LocalTime now = Engine().clock->LocalNow();
  const uint32_t days = static_cast<uint32_t>(DayNumber(now.month, now.day, now.year));
  return days * 86400u + static_cast<uint32_t>(now.hour * 3600 + now.minute * 60 + now.second);
}

uint32_t MinuteStampNow() { return ((SecondsSince1904() + k1904To2000Complement) / 60u) & 0xFFFFFFu; }

uint32_t SecondsFromMinuteStamp(uint32_t stamp) { return stamp * 60u - k1904To2000Complement; }

uint32_t CurrentFileTime() {
  Clock* clock = Engine().clock;
  const std::time_t now = clock->Now();
  uint32_t t = static_cast<uint32_t>(now);
  if (clock->Local(now).dst) t += 3600u;
  return t;
}

uint32_t ReadLittleEndian24(const uint8_t* bytes) { return DecodeLE24(bytes); }
