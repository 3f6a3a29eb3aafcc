// Dates, times and numbers: day numbers since 1904, minute stamps since 2000, file header dates,
// the date and time display formats, relative date ranges and locale-independent number text.
#pragma once

#include <cstdint>
#include <cstddef>

// Days since 1 January 1904 (day 0); every year divisible by 4 is a leap year. Years before 1904 give
// negative numbers without leap days; months outside 1-12 count as the nearest of them.
int32_t DayNumber(int month, int day, int year);

// Minute stamps: minutes since 1 January 2000 (local time), 24 bits.
uint32_t MinuteStampNow();
// Seconds since 1 January 1904 of the current local date and time.
uint32_t SecondsSince1904();
uint32_t SecondsFromMinuteStamp(uint32_t stamp);
// File header dates: seconds since 1970 in local time, plus 3,600 while daylight saving is in force.
uint32_t CurrentFileTime();
// Little-endian 24-bit value of three stamp bytes.
uint32_t ReadLittleEndian24(const uint8_t* bytes);
