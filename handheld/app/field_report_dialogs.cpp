// Field reports.
#include "field_report_dialogs.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "record_image.h"
#include "text_utils.h"
#include "views.h"

namespace corvalin::handheld {

namespace {

// Formats printf-style into a 512-byte buffer; vsnprintf truncates longer output and always
// terminates it, so a result holds at most 511 characters.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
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

// FormatDateField reads the day count as four little-endian bytes, so the count is packed that way
// first; the uint32_t cast wraps a negative count.
std::string DateText(int64_t days) {
  uint8_t value[4] = {};
  EncodeLE32(value, static_cast<uint32_t>(days));
  char text[64] = {};
  FormatDateField(value, text);
  return text;
}

}  // namespace

// A field index outside 0..kFieldCount-1, or a statistics type with no case below, gives an empty
// string; the name is bounded by strnlen because a stored name may fill its array without a
// terminator.
std::string ComputeReport(const CorvalinPDB& db, int field) {
  if (field < 0 || field >= kFieldCount) return "";
  const FieldStatistics s = CollectFieldStatistics(db, field);
  const std::string name(db.GetInfo().fields[field].name, strnlen(db.GetInfo().fields[field].name, sizeof db.GetInfo().fields[field].name));
  std::string out = "Report for " + name + "\r\n";
  switch (s.type) {
    case kFieldInteger:
      out += Format("Number of Entries:\r\n\t%" PRId64 "\r\n", s.entries);
      out += Format("Minimum Value:\r\n\t%" PRId64 "\r\n", s.low);
      out += Format("Maximum Value:\r\n\t%" PRId64 "\r\n", s.high);
      out += Format("Sum:\r\n\t\t%" PRId64 "\r\n", s.sum);
      out += Format("Minimum Total:\r\n\t%" PRId64 "\r\n", s.lowTotal);
      out += Format("Maximum Total:\r\n\t%" PRId64 "\r\n", s.highTotal);
      // The last line of each report has no trailing CR LF.
      out += Format("Average:\r\n\t\t%" PRId64, RoundedAverage(s.sum, s.entries));
      return out;
    case kFieldFloat: {
      const int decimals = FieldDecimalPlaces(field, db.GetInfo());
      // A filter that passes no record gives an average of 0.0 instead of dividing by zero.
      const double average = s.entries > 0 ? s.sumNumber / static_cast<double>(s.entries) : 0.0;
      out += "Number of Entries:\r\n\t" + Number(static_cast<double>(s.entries), 0) + "\r\n";
      out += "Minimum Value:\r\n\t" + Number(s.lowNumber, decimals) + "\r\n";
      out += "Maximum Value:\r\n\t" + Number(s.highNumber, decimals) + "\r\n";
      out += "Sum:\r\n\t" + Number(s.sumNumber, decimals) + "\r\n";
      out += "Minimum Total:\r\n\t" + Number(s.lowNumberTotal, decimals) + "\r\n";
      out += "Maximum Total:\r\n\t" + Number(s.highNumberTotal, decimals) + "\r\n";
      out += "Average:\r\n\t" + Number(average, decimals);
      return out;
    }
    case kFieldCheckBox: {
      // Percentage of ticked entries: 3 ticked of 4 entries gives 75.00, and the next line gives
      // 25.00 not checked.
      const double p = s.entries ? static_cast<double>(s.ticked) / static_cast<double>(s.entries) * 100.0 : 0.0;
      out += Format("Number of Entries:\r\n\t%d\r\n", static_cast<int>(s.entries));
      out += Format("Items Checked:\r\n\t%d\r\n", static_cast<int>(s.ticked));
      out += Format("Items Not-Checked:\r\n\t%d\r\n", static_cast<int>(s.entries - s.ticked));
      // The percentages are built apart from out so that only they get the decimal comma, leaving
      // a '.' in the field name untouched.
      std::string percentages = Format("Percentage Checked:\r\n\t%5.2f\r\n", p);
      percentages += Format("Percentage Not-Checked:\r\n\t%5.2f\r\n", 100.0 - p);
      if (Engine().settings.decimalComma)
        for (char& c : percentages)
          if (c == '.') c = ',';
      return out + percentages;
    }
    case kFieldDate:
      out += Format("Number of Entries:\r\n\t%" PRId64 "\r\n", s.entries);
      out += "Minimum Value:\r\n\t" + DateText(s.low) + "\r\n";
      out += "Maximum Value:\r\n\t" + DateText(s.high) + "\r\n";
      // Days Spanned is high minus low: dates 100 and 130 days give 30.
      out += Format("Days Spanned:\r\n\t%ld", static_cast<long>(s.high - s.low));
      return out;
    case kFieldTime: {
      out += Format("Number of Entries:\r\n\t%" PRId64 "\r\n", s.entries);
      out += "Minimum Value:\r\n\t" + TimeText(static_cast<long>(s.low)) + "\r\n";
      out += "Maximum Value:\r\n\t" + TimeText(static_cast<long>(s.high)) + "\r\n";
      // The average time divides by s.counted, not by s.entries.
      out += "Average Time:\r\n\t" + TimeText(static_cast<long>(RoundedAverage(s.sum, s.counted))) + "\r\n";
      // Splits the total into whole days of 86400 seconds: a sum of 90061 gives 1 day and TimeText
      // of 3661 seconds.
      const int64_t days = s.sum / 86400;
      if (days != 0)
        out += Format("Total Time:\r\n\t%" PRId64 " Day(s), ", days) + TimeText(static_cast<long>(s.sum - days * 86400));
      else
        out += "Total Time:\t" + TimeText(static_cast<long>(s.sum));
      return out;
    }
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
  // Done sends command 1 and Finish sends command 2 to OnCommand.
  Bar()->SetKeys({"Done", 1, false}, {"Finish", 2, false});
  WatchKeys(list_);
  // Activating a list item acts as Done.
  connect(list_, &QListWidget::itemActivated, this, [this] { OnCommand(1); });
}

// Lists the reportable fields in field order; TakeReportField maps the chosen row back by walking
// the fields with the same IsReportableField test, so the two loops must stay alike.
void RunReportDialog::InitDialog() {
  list_->clear();
  CorvalinPDB* db = app_.CurrentDatabase();
  if (db && db->IsLoaded())
    for (int j = 0; j < kFieldCount; ++j)
      if (IsReportableField(db->GetInfo().fields[j].type)) list_->addItem(FromCp1252Field(db->GetInfo().fields[j].name));
  if (list_->count() > 0) list_->setCurrentRow(0);
  list_->setFocus();
  app_.RestartInactivityTimer(this);
}

// The row counts only reportable fields: with reportable fields 2, 5 and 7, row 1 stores 5 into
// ReportField and returns 1; no row or no database shows a warning and returns 0, and a row past
// the last reportable field returns 0 silently.
int RunReportDialog::TakeReportField() {
  const int position = list_->currentRow();
  CorvalinPDB* db = app_.CurrentDatabase();
  if (position < 0 || !db) {
    app_.Message("ERROR", "You must first select a field to run the report on!", MessageIcon::Warning);
    return 0;
  }
  int n = 0;
  for (int j = 0; j < kFieldCount; ++j) {
    if (!IsReportableField(db->GetInfo().fields[j].type)) continue;
    // Compares before incrementing, so row 0 matches the first reportable field.
    if (n++ == position) {
      app_.State().ReportField = j;
      return 1;
    }
  }
  return 0;
}

// Only command 1 with a taken field or command 2 ends the dialog; any other command just restarts
// the inactivity timer.
void RunReportDialog::OnCommand(int command) {
  if (command == 1) {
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
  // Tab stops are four space widths wide, so the report's tab-indented values line up.
  text_->setTabStopDistance(text_->fontMetrics().horizontalAdvance(' ') * 4);
  layout->addWidget(text_);
  Bar()->SetKeys({"Done", 1, false}, {});
  WatchKeys(text_);
}

// The report is recomputed on each InitDialog from the ReportField that RunReportDialog stored; CR
// LF becomes \n for the text widget, and with no loaded database the text is left unchanged.
void ReportResultsDialog::InitDialog() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (db && db->IsLoaded()) {
    QString report = FromCp1252(ComputeReport(*db, app_.State().ReportField));
    report.replace("\r\n", "\n");
    text_->setPlainText(report);
  }
  app_.RestartInactivityTimer(this);
}

void ReportResultsDialog::OnCommand(int command) {
  // Commands 1 and 2 both end the dialog with result 1.
  if (command == 1 || command == 2) EndDialog(1);
}

}  // namespace corvalin::handheld
