// The statistics of one field over the records a database window lists: count, minimum, maximum, sum,
// running totals and average of numbers; count, earliest, latest and days spanned of dates; count,
// shortest, longest, average and total of times; counts and percentages of check boxes. The lines are
// what the "Report Results" dialog shows.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace corvalin {

class CorvalinPDB;

struct FieldReport {
  QString label;      // "Report Results for Field: <name>"
  QStringList lines;  // empty for a field type that has no statistics
};

// The lines of the engine's CollectFieldStatistics over the records of the database that pass the filter
// and link filter of the window it is bound to. `step` is told each record number looked at.
FieldReport ComputeFieldReport(const CorvalinPDB& db, int field, bool decimalComma,
                               const std::function<void(uint32_t)>& step = nullptr);

}  // namespace corvalin
