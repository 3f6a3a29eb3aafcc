/*
 * Turns the statistics that CollectFieldStatistics gathers for one field into a label and labelled
 * text lines, choosing the block of lines by the field type the statistics carry. Small helpers
 * render numbers, durations and day numbers through the engine's fixed-size formatters and convert
 * their Windows-1252 output to QString. Integer, float, check-box, date and time fields each get
 * their own block. Any other type leaves the line list empty while the label is still set, and an
 * out-of-range field index returns a report with neither.
 */
#include "field_report.h"

#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "dates.h"
#include "field_statistics.h"
#include "record_image.h"

namespace corvalin {

namespace {

// Formats into a stack buffer of kNumberTextSize bytes, and FormatNumber is told that size.
QString Number(double value, int decimals) {
  char text[kNumberTextSize];
  FormatNumber(value, decimals, text, sizeof text);
  return FromCp1252(text);
}

// The seconds are narrowed to long for FormatDuration, which is passed no buffer size, so this
// buffer's size is the only room its output has.
QString Duration(int64_t seconds) {
  char text[kTimeTextSize * 2];
  FormatDuration(static_cast<long>(seconds), text);
  return FromCp1252(text);
}

// The day number is laid out as four bytes, least significant first, before FormatDateField reads
// it; for example 0x00012345 becomes {0x45, 0x23, 0x01, 0x00}.
QString DateOfDay(int32_t day) {
  uint8_t value[4] = {static_cast<uint8_t>(day), static_cast<uint8_t>(day >> 8), static_cast<uint8_t>(day >> 16),
                      static_cast<uint8_t>(day >> 24)};
  char text[kDateTextSize];
  // Starting with a terminator means the result is an empty string if the formatter writes
  // nothing.
  text[0] = '\0';
  FormatDateField(value, text);
  return FromCp1252(text);
}

}  // namespace

FieldReport ComputeFieldReport(const CorvalinPDB& db, int field, bool decimalComma,
                               const std::function<void(uint32_t)>& step) {
  FieldReport report;
  // A field index outside 0..kFieldCount-1 returns a default report, with an empty label and no
  // lines.
  if (field < 0 || field >= kFieldCount) return report;
  const FieldDefinition& def = db.GetInfo().fields[field];
  const QString name = FromCp1252Field(def.name);
  report.label = QStringLiteral("Report Results for Field: %1").arg(name);
  // The pass over the records happens here, and step is forwarded so a caller can follow its
  // progress.
  const FieldStatistics st = CollectFieldStatistics(db, field, step);
  const int type = st.type;
  const int64_t count = st.entries;

  QStringList& out = report.lines;
  // Percentages get two decimals in a width of five, and with decimalComma the point becomes a
  // comma; 12.5 gives "12.50" or "12,50". Float values go through FormatNumber instead and ignore
  // this flag.
  auto pct = [decimalComma](double p) {
    QString s = QString::asprintf("%5.2f", p);
    if (decimalComma) s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
  };
  switch (type) {
    case kFieldInteger: {
      out << QStringLiteral("Report for ") + name;
      out << QStringLiteral("Number of Entries:  %1").arg(count);
      out << QStringLiteral("Minimum Value:      %1").arg(st.low);
      out << QStringLiteral("Maximum Value:      %1").arg(st.high);
      out << QStringLiteral("Sum:                %1").arg(st.sum);
      out << QStringLiteral("Minimum Total:      %1").arg(st.lowTotal);
      out << QStringLiteral("Maximum Total:      %1").arg(st.highTotal);
      // The integer average divides the sum by all entries, unlike the time block below, which
      // divides by st.counted.
      out << QStringLiteral("Average:            %1").arg(RoundedAverage(st.sum, count));
      break;
    }
    case kFieldFloat: {
      const int decimals = FieldPrecision(field, db.GetInfo());
      out << QStringLiteral("Report for %1").arg(name);
      out << QStringLiteral("Number of Entries:   %1").arg(Number(static_cast<double>(count), 0));
      out << QStringLiteral("Minimum Value:       %1").arg(Number(st.lowNumber, decimals));
      out << QStringLiteral("Maximum Value:       %1").arg(Number(st.highNumber, decimals));
      out << QStringLiteral("Sum:                 %1").arg(Number(st.sumNumber, decimals));
      out << QStringLiteral("Minimum Total:       %1").arg(Number(st.lowNumberTotal, decimals));
      out << QStringLiteral("Maximum Total:       %1").arg(Number(st.highNumberTotal, decimals));
      // With no entries the average is 0 instead of a division by zero.
      out << QStringLiteral("Average:             %1").arg(Number(count > 0 ? st.sumNumber / static_cast<double>(count) : 0, decimals));
      break;
    }
    case kFieldCheckBox: {
      // Example: 3 ticked of 8 entries gives 37.5, shown as 37.50 checked and 62.50 not checked.
      const double p = count > 0 ? static_cast<double>(st.ticked) / static_cast<double>(count) * 100.0 : 0.0;
      out << QStringLiteral("Report for %1").arg(name);
      out << QStringLiteral("Number of Entries:      %1").arg(count);
      out << QStringLiteral("Items Checked:          %1").arg(st.ticked);
      out << QStringLiteral("Items Not-Checked:      %1").arg(count - st.ticked);
      out << QStringLiteral("Percentage Checked:     %1").arg(pct(p));
      out << QStringLiteral("Percentage Not-Checked: %1").arg(pct(100.0 - p));
      break;
    }
    case kFieldDate: {
      out << QStringLiteral("Report for %1").arg(name);
      out << QStringLiteral("Number of Entries:  %1").arg(count);
      out << QStringLiteral("Minimum Value:      %1").arg(DateOfDay(static_cast<int32_t>(st.low)));
      out << QStringLiteral("Maximum Value:      %1").arg(DateOfDay(static_cast<int32_t>(st.high)));
      // The span is the plain difference of the two day numbers, so entries all on one day give 0.
      out << QStringLiteral("Days Spanned:       %1").arg(st.high - st.low);
      break;
    }
    case kFieldTime: {
      out << QStringLiteral("Report for %1").arg(name);
      out << QStringLiteral("Number of Entries:  %1").arg(count);
      out << QStringLiteral("Minimum Value:      %1").arg(Duration(st.low));
      out << QStringLiteral("Maximum Value:      %1").arg(Duration(st.high));
      // Here the average is taken over st.counted, not over the entry count shown on the line
      // above.
      out << QStringLiteral("Average Time:       %1").arg(Duration(RoundedAverage(st.sum, st.counted)));
      // From 86400 seconds on, the total is split into whole days and the rest; 90061 seconds
      // gives 1 Day(s) and a duration of 3661 seconds.
      if (st.sum >= 86400) {
        out << QStringLiteral("Total Time:         %1 Day(s), %2").arg(st.sum / 86400).arg(Duration(st.sum % 86400));
      } else {
        out << QStringLiteral("Total Time:         %1").arg(Duration(st.sum));
      }
      break;
    }
    default:
      break;
  }
  return report;
}

}  // namespace corvalin
