// File > Print of the main window: the choice between the record-view layout and the list layout, the
// record view of all listed records or of the open record, of one record for the database window's row
// popup ("Print Record"), and the list layout of the active database window's grid.
//
// PrintCommands registers "FilePrint" in the neighbours' command table and installs the row popup's
// Print Record handler for as long as it lives. Every print job asks the print service for its printer
// and copies (the print dialog, or the PDF file of CORVALIN_PRINT_TO_PDF).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "desktop_seams.h"
#include "record_view_print.h"

namespace corvalin {

class PrintSurface;
class RecordActions;
class TDatabaseListView;

class PrintCommands {
 public:
  PrintCommands(DesktopNeighbours& neighbours, RecordActions& actions);
  ~PrintCommands();
  PrintCommands(const PrintCommands&) = delete;
  PrintCommands& operator=(const PrintCommands&) = delete;

  // The surface of one record-view job after the print dialog, with the copies chosen; null when the
  // dialog was cancelled. The default draws on the printer of the print service.
  std::function<std::unique_ptr<PrintSurface>(TDatabaseListView&, int* copies)> openSurface;
  RecordViewPrinter::Fit fit = RecordViewPrinter::Fit::kBinarySearch;

  // The record view of the open record when a record window is active; otherwise the layout chosen in
  // "Printing Output Format" (nothing on Cancel or without a choice).
  void FilePrintExecute(TDatabaseListView& main);
  // The record view of the active database window's listed records, or of the one record of its active
  // record editor or designed-form window (after its OK). A designed-form window of a linked database
  // window closes that database window afterwards, printed or not.
  void RecordViewFormatClick(TDatabaseListView& main);
  void PrintSingleRecord(TDatabaseListView& main, CorvalinPDB* database, uint32_t record);
  // The list layout of the active database window.
  void PrintGrid(TDatabaseListView& main);

  // The default of openSurface: the print service's printer (the print dialog) under a QtPrintSurface.
  static std::unique_ptr<PrintSurface> PrinterSurface(TDatabaseListView& main, int* copies);

  // The window titles of the two kinds of record-view job.
  static QString AllRecordsTitle(const QString& name) { return name + QStringLiteral(": All Records Within Filter Range"); }
  static QString SingleRecordTitle(const QString& name) { return name + QStringLiteral(": Single Record"); }

 private:
  static constexpr uint32_t kListedRecords = 0xFFFFFFFF;
  // Prints the listed records (kListedRecords) or one record of the database, copy by copy.
  void PrintRecords(TDatabaseListView& main, CorvalinPDB* database, uint32_t record);

  DesktopNeighbours& neighbours_;
  RecordActions& actions_;
};

}  // namespace corvalin
