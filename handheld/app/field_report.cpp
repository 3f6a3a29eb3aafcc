// Field reports.
#include "field_report.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dates.h"
#include "record_image.h"
#include "text_utils.h"
#include "views.h"

namespace corvalin::handheld {

namespace {

// The printf attribute lets the compiler check each call's arguments against its format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // Text longer than 511 characters is cut off, since vsnprintf always leaves room for the
  // terminator.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string Number(double value, int decimals) {
  char text[kNumberTextSize] = {};
  FormatNumber(value, decimals, text, sizeof text);
  return text;
}

std::string TimeText(long seconds) {
  char text[64] = {};
  FormatSecondsAsTime(seconds, text);
  return text;
}

struct DayOf {
  // days is the date's day number; 0 means no valid date was seen.
  int32_t days = 0;
  int month = 0, day = 0, year = 0;
};

std::string DateText(const DayOf& d) {
  uint8_t value[4] = {};
  // The date is packed only for a valid day; otherwise the four zeroed bytes are formatted as they
  // are.
  if (d.days > 0) PackDate(d.month, d.day, d.year, value);
  char text[64] = {};
  FormatDateField(value, text);
  return text;
}

// The average of an integer sum: the quotient, plus one when twice the remainder reaches the count.
int64_t RoundedAverage(int64_t sum, int64_t count) {
  if (count == 0) return 0;
  int64_t quotient = sum / count;
  const int64_t remainder = sum % count;
  // Rounds half away from zero: 7/2 gives 3 remainder 1, and 2 >= 2 makes it 4; -7/2 gives -4; a
  // count of 0 gives 0.
  if (2 * (remainder < 0 ? -remainder : remainder) >= count) quotient += sum < 0 ? -1 : 1;
  return quotient;
}

// Running statistics. minimumTotal and maximumTotal are the lowest and highest running sum: values
// 5, -8, 4 give sums 5, -3, 1, so the totals are -3 and 5.
template <typename T>
struct Statistics {
  int64_t count = 0;
  T minimum{}, maximum{}, sum{}, minimumTotal{}, maximumTotal{};
  void Add(T v) {
    sum += v;
    if (count == 0) {
      minimum = maximum = v;
      // The first value sets every extreme, so the zero defaults never take part in a comparison.
      minimumTotal = maximumTotal = sum;
    } else {
      minimum = std::min(minimum, v);
      maximum = std::max(maximum, v);
      minimumTotal = std::min(minimumTotal, sum);
      maximumTotal = std::max(maximumTotal, sum);
    }
    ++count;
  }
};

}  // namespace

bool IsReportableField(int type) {
  return type == kFieldInteger || type == kFieldFloat || type == kFieldCheckBox || type == kFieldDate ||
         type == kFieldTime || type == kFieldCalculated;
}

std::string ComputeReport(const CorvalinPDB& db, int field) {
  // A field index outside 0 to kFieldCount-1 gives an empty report.
  if (field < 0 || field >= kFieldCount) return "";
  const int type = EffectiveFieldType(field, db);
  // The field name is read only up to its buffer's size, so a name without a terminator is still
  // cut safely.
  const std::string name(db.info.fields[field].name, strnlen(db.info.fields[field].name, sizeof db.info.fields[field].name));
  Statistics<int64_t> integers;
  Statistics<double> floats;
  int64_t checked = 0, entries = 0;
  DayOf firstDay, lastDay;
  bool anyDay = false;
  Statistics<int64_t> times;
  std::vector<char> text(2001);
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    // Only the records shown count, so the report follows the current filter.
    if (!db.IsRecordShown(i)) continue;
    // The buffer is cleared first, so a record whose text is not written reads as empty.
    text[0] = '\0';
    db.GetFieldTextMax(i, field, text.data(), text.size(), 0);
    switch (type) {
      // Integer text is read with strtol and cut to 32 bits. Empty or non-numeric text counts as
      // 0.
      case kFieldInteger: integers.Add(static_cast<int32_t>(std::strtol(text.data(), nullptr, 10))); break;
      case kFieldFloat: floats.Add(ParseNumber(text.data())); break;
      case kFieldCheckBox:
        ++entries;
        if (std::strtol(text.data(), nullptr, 10) != 0) ++checked;
        break;
      case kFieldDate: {
        // Every shown record counts as an entry, but only a date with a day number above 0 can
        // move the first or last day.
        ++entries;
        int month = 0, day = 0, year = 0;
        ParseDate(text.data(), &month, &day, &year);
        const int32_t days = DayNumber(month, day, year);
        if (days > 0) {
          const DayOf d{days, month, day, year};
          if (!anyDay || days < firstDay.days) firstDay = d;
          if (!anyDay || days > lastDay.days) lastDay = d;
          anyDay = true;
        }
        break;
      }
      case kFieldTime: {
        int hour = 0, minute = 0;
        ParseTime(text.data(), &hour, &minute);
        // Times are kept as seconds: 1:30 becomes (1*60+30)*60 = 5400.
        times.Add((static_cast<int64_t>(hour) * 60 + minute) * 60);
        break;
      }
      default: break;
    }
  }
  std::string out = "Report for " + name + "\r\n";
  switch (type) {
    case kFieldInteger: {
      const Statistics<int64_t>& s = integers;
      out += Format("Number of Entries:\r\n\t%" PRId64 "\r\n", s.count);
      out += Format("Minimum Value:\r\n\t%" PRId64 "\r\n", s.minimum);
      out += Format("Maximum Value:\r\n\t%" PRId64 "\r\n", s.maximum);
      out += Format("Sum:\r\n\t\t%" PRId64 "\r\n", s.sum);
      out += Format("Minimum Total:\r\n\t%" PRId64 "\r\n", s.minimumTotal);
      out += Format("Maximum Total:\r\n\t%" PRId64 "\r\n", s.maximumTotal);
      out += Format("Average:\r\n\t\t%" PRId64, RoundedAverage(s.sum, s.count));
      return out;
    }
    case kFieldFloat: {
      const Statistics<double>& s = floats;
      const int decimals = FieldDecimalPlaces(field, db);
      const double average = s.count > 0 ? s.sum / static_cast<double>(s.count) : 0.0;
      out += "Number of Entries:\r\n\t" + Number(static_cast<double>(s.count), 0) + "\r\n";
      out += "Minimum Value:\r\n\t" + Number(s.minimum, decimals) + "\r\n";
      out += "Maximum Value:\r\n\t" + Number(s.maximum, decimals) + "\r\n";
      out += "Sum:\r\n\t" + Number(s.sum, decimals) + "\r\n";
      out += "Minimum Total:\r\n\t" + Number(s.minimumTotal, decimals) + "\r\n";
      out += "Maximum Total:\r\n\t" + Number(s.maximumTotal, decimals) + "\r\n";
      out += "Average:\r\n\t" + Number(average, decimals);
      return out;
    }
    case kFieldCheckBox: {
      // 3 checked of 4 entries give 75.00 and 25.00. With no entries, 0.00 and 100.00 are shown.
      const double p = entries ? static_cast<double>(checked) / static_cast<double>(entries) * 100.0 : 0.0;
      out += Format("Number of Entries:\r\n\t%d\r\n", static_cast<int>(entries));
      out += Format("Items Checked:\r\n\t%d\r\n", static_cast<int>(checked));
      out += Format("Items Not-Checked:\r\n\t%d\r\n", static_cast<int>(entries - checked));
      std::string percentages = Format("Percentage Checked:\r\n\t%5.2f\r\n", p);
      percentages += Format("Percentage Not-Checked:\r\n\t%5.2f\r\n", 100.0 - p);
      // Only the percentage lines switch '.' to ','. The counts above them contain no point.
      if (Engine().settings.decimalComma)
        for (char& c : percentages)
          if (c == '.') c = ',';
      return out + percentages;
    }
    case kFieldDate:
      out += Format("Number of Entries:\r\n\t%" PRId64 "\r\n", entries);
      out += "Minimum Value:\r\n\t" + DateText(firstDay) + "\r\n";
      out += "Maximum Value:\r\n\t" + DateText(lastDay) + "\r\n";
      // From day 100 to day 130 the span is 30 days. With no valid date it is 0.
      out += Format("Days Spanned:\r\n\t%ld", static_cast<long>(anyDay ? lastDay.days - firstDay.days : 0));
      return out;
    case kFieldTime: {
      const Statistics<int64_t>& s = times;
      out += Format("Number of Entries:\r\n\t%" PRId64 "\r\n", s.count);
      out += "Minimum Value:\r\n\t" + TimeText(static_cast<long>(s.minimum)) + "\r\n";
      out += "Maximum Value:\r\n\t" + TimeText(static_cast<long>(s.maximum)) + "\r\n";
      out += "Average Time:\r\n\t" + TimeText(static_cast<long>(RoundedAverage(s.sum, s.count))) + "\r\n";
      // The total is split into whole days and the rest: 90000 seconds is "1 Day(s), " plus the
      // time for 3600 seconds.
      const int64_t days = s.sum / 86400;
      if (days != 0)
        out += Format("Total Time:\r\n\t%" PRId64 " Day(s), ", days) + TimeText(static_cast<long>(s.sum - days * 86400));
      else
        out += "Total Time:\t" + TimeText(static_cast<long>(s.sum));
      return out;
    }
    // Field types without a report give an empty string.
    default: return "";
  }
}

// ---- RunReportDialog (117) ----

RunReportDialog::RunReportDialog(HandheldApp& app) : HandheldDialog(117, "Run Report"), app_(app) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(4, 4, 4, 4);
  auto* label = new QLabel("Select field to report on:", Body());
  label->setObjectName("1007");
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  list_ = new QListWidget(Body());
  list_->setObjectName("1010");
  layout->addWidget(label);
  layout->addWidget(list_, 1);
  // Key 1 (Done) takes the chosen field, and key 2 (Finish) closes the dialog with result 2.
  Bar()->SetKeys({"Done", 1, false}, {"Finish", 2, false});
  WatchKeys(list_);
  // Activating a row is the same as Done.
  connect(list_, &QListWidget::itemActivated, this, [this] { OnCommand(1); });
}

void RunReportDialog::InitDialog() {
  list_->clear();
  CorvalinPDB* db = app_.CurrentDatabase();
  if (db && db->IsLoaded())
    for (int j = 0; j < kFieldCount; ++j)
      if (IsReportableField(db->info.fields[j].type)) list_->addItem(FromCp1252Field(db->info.fields[j].name));
  if (list_->count() > 0) list_->setCurrentRow(0);
  list_->setFocus();
  // Opening the dialog restarts the inactivity timer.
  app_.RestartInactivityTimer(this);
}

// Counts the reportable fields in the same order as InitDialog. Row 1 with fields 0 text, 1
// integer, 2 date picks field 2. Returns 1 after storing it; returns 0 with a message when no row
// or database is there.
int RunReportDialog::TakeReportField() {
  const int position = list_->currentRow();
  CorvalinPDB* db = app_.CurrentDatabase();
  if (position < 0 || !db) {
    app_.Message("ERROR", "You must first select a field to run the report on!", MessageIcon::Warning);
    return 0;
  }
  int n = 0;
  for (int j = 0; j < kFieldCount; ++j) {
    if (!IsReportableField(db->info.fields[j].type)) continue;
    if (n++ == position) {
      app_.State().ReportField = j;
      return 1;
    }
  }
  return 0;
}

void RunReportDialog::OnCommand(int command) {
  if (command == 1) {
    // The dialog stays open when no field was taken.
    if (TakeReportField()) EndDialog(1);
  } else if (command == 2) {
    EndDialog(2);
  } else {
    app_.RestartInactivityTimer(this);
  }
}

// ---- ReportResultsDialog (120, 155) ----

ReportResultsDialog::ReportResultsDialog(HandheldApp& app, int dialogId)
    : HandheldDialog(dialogId, "Report Results"), app_(app) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(2, 2, 2, 2);
  text_ = new QPlainTextEdit(Body());
  text_->setObjectName("1013");
  text_->setReadOnly(true);
  // A tab is as wide as four spaces, which lines up the report's tab-indented values.
  text_->setTabStopDistance(text_->fontMetrics().horizontalAdvance(' ') * 4);
  layout->addWidget(text_);
  Bar()->SetKeys({"Done", 1, false}, {});
  WatchKeys(text_);
}

void ReportResultsDialog::InitDialog() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (db && db->IsLoaded()) {
    // The field is the one TakeReportField left in the app state.
    QString report = FromCp1252(ComputeReport(*db, app_.State().ReportField));
    // The report's "\r\n" line ends become plain newlines for the editor.
    report.replace("\r\n", "\n");
    text_->setPlainText(report);
  }
  app_.RestartInactivityTimer(this);
}

void ReportResultsDialog::OnCommand(int command) {
  // Both keys end the dialog with result 1.
  if (command == 1 || command == 2) EndDialog(1);
}

}  // namespace corvalin::handheld
