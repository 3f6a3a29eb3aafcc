/*
 * Collects one field's figures over the records IsRecordShown passes by reading each record's
 * display text and parsing it according to the field's effective type. Integers, day numbers and
 * seconds go through one 64-bit path (addInteger), and Float values through a parallel double
 * path. Both paths use AddValue, with `counted` telling it which value is the first.
 * RoundedAverage turns a sum and a count into the rounded average.
 */
#include "field_statistics.h"

#include <cstdlib>
#include <vector>

#include "corvalin_pdb.h"
#include "dates.h"
#include "display_text.h"
#include "filters.h"
#include "record_image.h"

namespace corvalin {

namespace {

// Characters read per record; the buffer gets one more byte for the terminator.
constexpr size_t kTextLimit = 2000;

// Lowest and highest value and running total, starting at the first value.
template <class T>
void AddValue(T v, bool first, T& low, T& high, T& sum, T& lowTotal, T& highTotal) {
  // lowTotal and highTotal follow the running sum after each value. For example, values 5, -8, 2
  // give totals 5, -3, -1, so lowTotal is -3 and highTotal is 5. With `first` set, all four bounds
  // take this value, whatever zeros they held.
  sum += v;
  if (first || v < low) low = v;
  if (first || v > high) high = v;
  if (first || sum < lowTotal) lowTotal = sum;
  if (first || sum > highTotal) highTotal = sum;
}

}  // namespace

bool IsReportableField(int type) {
  return type == kFieldInteger || type == kFieldFloat || type == kFieldCheckBox || type == kFieldDate ||
         type == kFieldTime || type == kFieldCalculated;
}

int64_t RoundedAverage(int64_t sum, int64_t count) {
  if (count == 0) return 0;
  // Floor division, so the remainder is never negative: -7 / 4 is -2 remainder 1.
  int64_t quotient = sum / count;
  int64_t remainder = sum % count;
  if (remainder < 0) {
    --quotient;
    remainder += count;
  }
  // A remainder of exactly half the count rounds up, toward the larger number.
  return 2 * remainder >= count ? quotient + 1 : quotient;
}

FieldStatistics CollectFieldStatistics(const CorvalinPDB& db, int field, const std::function<void(uint32_t)>& step) {
  FieldStatistics s;
  if (field < 0 || field >= kFieldCount) return s;
  // The switch below uses this type; a type it does not list adds no entries and leaves every
  // figure 0.
  s.type = EffectiveFieldType(field, db);
  auto addInteger = [&s](int64_t v) {
    AddValue(v, s.counted == 0, s.low, s.high, s.sum, s.lowTotal, s.highTotal);
    ++s.counted;
  };
  std::vector<char> text(kTextLimit + 1);
  const uint32_t n = db.GetRecordCount();
  for (uint32_t k = 0; k < n; ++k) {
    if (!IsRecordShown(db, k)) continue;
    // Cleared so that a read that writes nothing leaves an empty text, not the previous record's.
    text[0] = '\0';
    GetFieldTextMax(db, k, field, text.data(), text.size(), 0);
    switch (s.type) {
      case kFieldInteger:
        ++s.entries;
        // strtoll takes the leading number; a text with none reads as 0 and still counts.
        addInteger(std::strtoll(text.data(), nullptr, 10));
        break;
      case kFieldFloat:
        ++s.entries;
        AddValue(ParseNumber(text.data()), s.counted == 0, s.lowNumber, s.highNumber, s.sumNumber, s.lowNumberTotal,
                 s.highNumberTotal);
        ++s.counted;
        break;
      case kFieldCheckBox:
        ++s.entries;
        ++s.counted;
        if (std::strtol(text.data(), nullptr, 10) != 0) ++s.ticked;
        break;
      case kFieldDate: {
        ++s.entries;
        // Defaults hold where ParseDate sets nothing; only a day number of 1 or more is counted,
        // though the record is still an entry.
        int month = 1, day = 1, year = 1904;
        ParseDate(text.data(), &month, &day, &year);
        const int32_t v = DayNumber(month, day, year);
        if (v >= 1) addInteger(v);
        break;
      }
      case kFieldTime: {
        ++s.entries;
        int hour = 0, minute = 0, second = 0;
        // Example: 1:02:03 gives 3723 seconds. An hour outside 0-23, such as a packed empty time's
        // 255, is left out.
        if (ParseTimeWithSeconds(text.data(), &hour, &minute, &second) == 0 && hour >= 0 && hour < 24)
          addInteger(int64_t{hour} * 3600 + minute * 60 + second);
        break;
      }
      default:
        break;
    }
    // Called once per shown record, after its value is added.
    if (step) step(k);
  }
  return s;
}

}  // namespace corvalin
