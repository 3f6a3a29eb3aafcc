// File > Print Report: choose one of the current database's report templates, write it for the listed
// records (or the record of the active designed-form window) into the spool file, and preview, print and
// save the result; Back in the preview chooses again.
//
// ReportTemplateCommand registers the "PrintReport" command in the neighbours' command table. Follow
// parts open their linked databases through the record actions (OpenLinkTargetOfRecord and
// ReleaseLinkedDatabase).
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "desktop_seams.h"

namespace corvalin {

class CorvalinPDB;
class RecordActions;
class TDatabaseListView;

class ReportTemplateCommand {
 public:
  ReportTemplateCommand(DesktopNeighbours& neighbours, RecordActions& actions);
  ReportTemplateCommand(const ReportTemplateCommand&) = delete;
  ReportTemplateCommand& operator=(const ReportTemplateCommand&) = delete;

  // The menu handler: with a list window active, the report for its listed records; with a designed-form
  // record window active, that window is committed and the report written for its record; otherwise
  // nothing.
  void PrintReportClick(TDatabaseListView& main);
  // The template chooser for the database's templates: its modal result with the chosen name; 0 after
  // "Error: No Report Templates Defined for this Database" when the database has none.
  int RunReportTemplate(TDatabaseListView& main, const std::string& databaseName, QString& chosen);
  // Choose, write the spool file, preview; again while the preview answers Back.
  void WriteReportSpool(TDatabaseListView& main, bool allRecords, CorvalinPDB* database, uint32_t record);

  // The reports folder: "ReportsPath" of the desktop's registry key, else "reports" in the program's
  // folder.
  static QString ReportsFolder(TDatabaseListView& main);

 private:
  RecordActions& actions_;
};

}  // namespace corvalin
