// Field reports: statistics of one Integer, Float, Check-Box, Date, Time or Calculated field over the
// records of the current filter (the text), dialog 117 "Run Report" that chooses the field and dialog
// 120 (155 on a 320 x 240 screen) "Report Results" that shows the text.
#pragma once

#include <QListWidget>
#include <QPlainTextEdit>

#include <string>
#include <vector>

#include "field_statistics.h"
#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

// The report of field j (the engine's CollectFieldStatistics over the records that pass the filter):
// lines separated by CR LF, in Windows-1252; a filter that passes no record reports 0 for every value.
std::string ComputeReport(const CorvalinPDB& db, int field);

class RunReportDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit RunReportDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  // 1 when a field is chosen (into ReportField).
  int TakeReportField();
  QListWidget* FieldList() { return list_; }  // 1010

 private:
  HandheldApp& app_;
  QListWidget* list_;
};

class ReportResultsDialog : public HandheldDialog {
  Q_OBJECT
 public:
  ReportResultsDialog(HandheldApp& app, int dialogId);
  void InitDialog() override;
  void OnCommand(int command) override;
  QPlainTextEdit* Text() { return text_; }  // 1013

 private:
  HandheldApp& app_;
  QPlainTextEdit* text_;
};

}  // namespace corvalin::handheld
