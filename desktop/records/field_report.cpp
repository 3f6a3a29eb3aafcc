#include "field_report.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "corvalin_pdb.h"
#include "dates.h"
#include "record_image.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

constexpr size_t kTextLimit = 2000;

QString Number(double value, int decimals) {
  char text[kNumberTextSize];
  FormatNumber(value, decimals, text, sizeof text);
  return QString::fromLatin1(text);
}

QString Duration(int64_t seconds) {
  char text[kTimeTextSize * 2];
  FormatDuration(static_cast<long>(seconds), text);
  return QString::fromLatin1(text);
}

QString DateOfDay(int32_t day) {
  uint8_t value[4] = {static_cast<uint8_t>(day), static_cast<uint8_t>(day >> 8), static_cast<uint8_t>(day >> 16),
                      static_cast<uint8_t>(day >> 24)};
  char text[kDateTextSize];
  text[0] = '\0';
  FormatDateField(value, text);
  return QString::fromLatin1(text);
}

// sum / count truncated toward zero, one more when twice the remainder reaches the count.
int64_t RoundedAverage(int64_t sum, int64_t count) {
  if (count == 0) return 0;
  const int64_t q = sum / count;
  const int64_t r = sum % count;
  return 2 * r >= count ? q + 1 : q;
}

// A minimum, maximum pair that starts at the first value seen.
template <class T>
struct Range {
  bool any = false;
  T low{};
  T high{};
  void Add(T v) {
    if (!any || v < low) low = v;
    if (!any || v > high) high = v;
    any = true;
  }
};

}  // namespace

FieldReport ComputeFieldReport(const CorvalinPDB& db, int field, bool decimalComma,
                               const std::function<void(uint32_t)>& step) {
  FieldReport report;
  if (field < 0 || field >= kFieldCount) return report;
  const FieldDefinition& def = db.info.fields[field];
  const QString name = FromCp1252Field(def.name);
  report.label = QStringLiteral("Report Results for Field: %1").arg(name);
  const int type = EffectiveFieldType(field, db);

  int64_t count = 0;
  int64_t isum = 0;
  double fsum = 0;
  int64_t ticked = 0;
  int64_t valid = 0;  // dates with a day number, texts that are times
  Range<int64_t> ivalues, itotals;
  Range<double> fvalues, ftotals;

  std::vector<char> text(kTextLimit + 1);
  const uint32_t n = db.GetRecordCount();
  for (uint32_t k = 0; k < n; ++k) {
    if (!db.IsRecordShown(k)) continue;
    text[0] = '\0';
    db.GetFieldTextMax(k, field, text.data(), text.size(), 0);
    switch (type) {
      case kFieldInteger: {
        const int64_t v = std::strtoll(text.data(), nullptr, 10);
        ++count;
        isum += v;
        ivalues.Add(v);
        itotals.Add(isum);
        break;
      }
      case kFieldFloat: {
        const double v = ParseNumber(text.data());
        ++count;
        fsum += v;
        fvalues.Add(v);
        ftotals.Add(fsum);
        break;
      }
      case kFieldCheckBox:
        ++count;
        if (std::strtol(text.data(), nullptr, 10) != 0) ++ticked;
        break;
      case kFieldDate: {
        int month = 1, day = 1, year = 1904;
        ParseDate(text.data(), &month, &day, &year);
        const int32_t v = DayNumber(month, day, year);
        ++count;
        if (v >= 1) {
          ++valid;
          isum += v;
          ivalues.Add(v);
        }
        break;
      }
      case kFieldTime: {
        int hour = 0, minute = 0, second = 0;
        const int parsed = ParseTimeWithSeconds(text.data(), &hour, &minute, &second);
        ++count;
        if (parsed == 0 && hour >= 0 && hour < 24) {
          const int64_t v = hour * 3600 + minute * 60 + second;
          ++valid;
          isum += v;
          ivalues.Add(v);
        }
        break;
      }
      default:
        break;
    }
    if (step) step(k);
  }

  QStringList& out = report.lines;
  auto pct = [decimalComma](double p) {
    QString s = QString::asprintf("%5.2f", p);
    if (decimalComma) s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
  };
  switch (type) {
    case kFieldInteger: {
      out << QStringLiteral("Report for ") + name;
      out << QStringLiteral("Number of Entries:  %1").arg(count);
      out << QStringLiteral("Minimum Value:      %1").arg(ivalues.any ? ivalues.low : 0);
      out << QStringLiteral("Maximum Value:      %1").arg(ivalues.any ? ivalues.high : 0);
      out << QStringLiteral("Sum:                %1").arg(isum);
      out << QStringLiteral("Minimum Total:      %1").arg(itotals.any ? itotals.low : 0);
      out << QStringLiteral("Maximum Total:      %1").arg(itotals.any ? itotals.high : 0);
      out << QStringLiteral("Average:            %1").arg(RoundedAverage(isum, count));
      break;
    }
    case kFieldFloat: {
      const int decimals = FieldPrecision(field, db);
      out << QStringLiteral("Report for %1").arg(name);
      out << QStringLiteral("Number of Entries:   %1").arg(Number(static_cast<double>(count), 0));
      out << QStringLiteral("Minimum Value:       %1").arg(Number(fvalues.any ? fvalues.low : 0, decimals));
      out << QStringLiteral("Maximum Value:       %1").arg(Number(fvalues.any ? fvalues.high : 0, decimals));
      out << QStringLiteral("Sum:                 %1").arg(Number(fsum, decimals));
      out << QStringLiteral("Minimum Total:       %1").arg(Number(ftotals.any ? ftotals.low : 0, decimals));
      out << QStringLiteral("Maximum Total:       %1").arg(Number(ftotals.any ? ftotals.high : 0, decimals));
      out << QStringLiteral("Average:             %1").arg(Number(count > 0 ? fsum / static_cast<double>(count) : 0, decimals));
      break;
    }
    case kFieldCheckBox: {
      const double p = count > 0 ? static_cast<double>(ticked) / static_cast<double>(count) * 100.0 : 0.0;
      out << QStringLiteral("Report for %1").arg(name);
      out << QStringLiteral("Number of Entries:      %1").arg(count);
      out << QStringLiteral("Items Checked:          %1").arg(ticked);
      out << QStringLiteral("Items Not-Checked:      %1").arg(count - ticked);
      out << QStringLiteral("Percentage Checked:     %1").arg(pct(p));
      out << QStringLiteral("Percentage Not-Checked: %1").arg(pct(100.0 - p));
      break;
    }
    case kFieldDate: {
      out << QStringLiteral("Report for %1").arg(name);
      out << QStringLiteral("Number of Entries:  %1").arg(count);
      out << QStringLiteral("Minimum Value:      %1").arg(DateOfDay(ivalues.any ? static_cast<int32_t>(ivalues.low) : 0));
      out << QStringLiteral("Maximum Value:      %1").arg(DateOfDay(ivalues.any ? static_cast<int32_t>(ivalues.high) : 0));
      out << QStringLiteral("Days Spanned:       %1").arg(ivalues.any ? ivalues.high - ivalues.low : 0);
      break;
    }
    case kFieldTime: {
      out << QStringLiteral("Report for %1").arg(name);
      out << QStringLiteral("Number of Entries:  %1").arg(count);
      out << QStringLiteral("Minimum Value:      %1").arg(Duration(ivalues.any ? ivalues.low : 0));
      out << QStringLiteral("Maximum Value:      %1").arg(Duration(ivalues.any ? ivalues.high : 0));
      out << QStringLiteral("Average Time:       %1").arg(Duration(RoundedAverage(isum, valid)));
      if (isum >= 86400) {
        out << QStringLiteral("Total Time:         %1 Day(s), %2").arg(isum / 86400).arg(Duration(isum % 86400));
      } else {
        out << QStringLiteral("Total Time:         %1").arg(Duration(isum));
      }
      break;
    }
    default:
      break;
  }
  return report;
}

}  // namespace corvalin
