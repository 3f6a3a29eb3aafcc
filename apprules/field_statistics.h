// The statistics of one field over the records that pass a database's filter and link filter: what the
// field reports of the desktop and of the handheld show, each in its own lines.
//
// Integer and Float fields: the number of entries, the lowest and highest value, the sum and the lowest
// and highest running total. Check-Box fields: the entries and how many are ticked. Date fields: the
// earliest and latest day number of the dates that give one. Time fields: the shortest and longest time
// in seconds and their sum, over the texts that read as a time of day. Calculated fields count as the
// type of their result.
#pragma once

#include <cstdint>
#include <functional>

namespace corvalin {

class CorvalinPDB;

struct FieldStatistics {
  int type = 0;          // the field's effective type
  int64_t entries = 0;   // records looked at
  int64_t ticked = 0;    // Check-Box: entries not 0
  int64_t counted = 0;   // values that take part in the figures below
  // Integer values, day numbers of dates and seconds of times (64-bit sums).
  int64_t low = 0, high = 0, sum = 0, lowTotal = 0, highTotal = 0;
  // Float values.
  double lowNumber = 0, highNumber = 0, sumNumber = 0, lowNumberTotal = 0, highNumberTotal = 0;
};

// 1 when a field of this type has statistics (Integer, Float, Check-Box, Date, Time, Calculated).
bool IsReportableField(int type);

// Runs over the records of `db` that pass IsRecordShown, reading the field's display text (at most
// 2,000 characters). Every record is an entry; a date without a day number (1 or more) and a text that
// is no time of day (hours 0-23, "No Time" included) take no part in the figures. With no value counted
// every figure is 0. `step` is told each record number looked at.
FieldStatistics CollectFieldStatistics(const CorvalinPDB& db, int field,
                                       const std::function<void(uint32_t)>& step = nullptr);

// sum / count rounded to the nearest whole number, a half upward (-1.5 gives -1, -1.75 gives -2); 0 when
// count is 0 (count is never negative).
int64_t RoundedAverage(int64_t sum, int64_t count);

}  // namespace corvalin
