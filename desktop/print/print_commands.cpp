/*
 * Adds the File > Print command and the row-popup print handler to the shared neighbour tables,
 * and removes both again on destruction. File > Print goes to either the record-view layout or the
 * grid layout. Record-view jobs get their surface and copy count through the replaceable
 * openSurface, then drive a RecordViewPrinter once per copy. Grid jobs choose a printer, refill
 * the window's grid for output, may show the settings dialog, print, and then restore the normal
 * grid. Windows are held in QPointer because dialogs or an OK click can delete them partway
 * through.
 */
#include "print_commands.h"

#include <QPointer>
#include <cstring>

#include "corvalin_pdb.h"
#include "db_list_view.h"
#include "desktop_services.h"
#include "engine_context.h"
#include "filters.h"
#include "grid_print.h"
#include "main_window.h"
#include "print_surface.h"
#include "record_actions.h"
#include "security.h"
#include "cp1252_text.h"

namespace corvalin {

PrintCommands::PrintCommands(DesktopNeighbours& neighbours, RecordActions& actions)
    : neighbours_(neighbours), actions_(actions) {
  // openSurface is a std::function member, so it can be replaced after construction.
  openSurface = &PrinterSurface;
  // Both lambdas capture this; the destructor removes them so the neighbours never call into a
  // destroyed object.
  neighbours_.commands[QStringLiteral("FilePrint")] = [this](TDatabaseListView& main) { FilePrintExecute(main); };
  neighbours_.printRecord = [this](TDatabaseListView& main, CorvalinPDB* database, uint32_t record) {
    PrintSingleRecord(main, database, record);
  };
}

std::unique_ptr<PrintSurface> PrintCommands::PrinterSurface(TDatabaseListView& main, int* copies) {
  std::unique_ptr<PrintDevice> printer = main.Services().printer->ChoosePrinter(&main, copies);
  if (!printer) return nullptr;
  return std::make_unique<QtPrintSurface>(std::move(printer));
}

PrintCommands::~PrintCommands() {
  neighbours_.commands.erase(QStringLiteral("FilePrint"));
  neighbours_.printRecord = nullptr;
}

void PrintCommands::FilePrintExecute(TDatabaseListView& main) {
  RecordWindow* recordWindow = nullptr;
  // An active record window takes priority: the format question is skipped.
  if (main.FindActiveSlot(&recordWindow) >= 0 && recordWindow) {
    RecordViewFormatClick(main);
    return;
  }
  int format = -1;
  // format stays -1 unless the dialog sets it; any value other than 0 or 1 prints nothing.
  if (neighbours_.design->RunPrintOutputFormat(main, format) != kModalOk) return;
  if (format == 0) RecordViewFormatClick(main);
  else if (format == 1) PrintGrid(main);
}

void PrintCommands::RecordViewFormatClick(TDatabaseListView& main) {
  RecordWindow* recordWindow = nullptr;
  const int slot = main.FindActiveSlot(&recordWindow);
  if (slot < 0) return;
  // The QPointer becomes null if the window is deleted during OKClick, which is why it is checked
  // again afterwards.
  QPointer<TDBListView> window = dynamic_cast<TDBListView*>(main.ListWindowSlot(slot));
  if (!window || !window->Database()) return;
  bool closeAfterwards = false;
  // This sentinel means every listed record; it stays in place when no record window is active.
  uint32_t record = kListedRecords;
  if (recordWindow) {
    if (recordWindow->IsDesignedForm()) {
      // The form window of a linked database window: its OK leaves the database window open, and the
      // database window closes once the record is printed.
      const LinkFilter* filter = main.Links().FilterFor(slot, window->Database());
      if (filter && filter->linkCode != kLinkNone) {
        // Clearing the flag stops the form's OK from closing the database window before printing;
        // the window is closed at the end instead. A filter of kLinkNone leaves the flag as it is.
        recordWindow->SetCloseListWindowFlag(false);
        closeAfterwards = true;
      }
    }
    recordWindow->OKClick();  // may close and delete the record window
    if (!window || !window->Database()) return;
    // The record is read after OK, so it is the record left current once OK has run.
    record = window->CurrentRecord();
  }
  PrintRecords(main, window->Database(), record);
  if (closeAfterwards && window) window->DoneClick();
}

void PrintCommands::PrintSingleRecord(TDatabaseListView& main, CorvalinPDB* database, uint32_t record) {
  if (database) PrintRecords(main, database, record);
}

void PrintCommands::PrintRecords(TDatabaseListView& main, CorvalinPDB* database, uint32_t record) {
  // openSurface fills in the copy count; if it stays 0, the loop below prints nothing.
  int copies = 0;
  std::unique_ptr<PrintSurface> surface = openSurface(main, &copies);
  if (!surface) return;
  RecordViewPrinter printer(
      *surface,
      [this, &main](int field, CorvalinPDB* source, LinkFilter* filter, uint32_t parent) {
        return actions_.OpenLinkTargetOfRecord(main, field, source, filter, kOpOpenDatabase, parent);
      },
      [this, &main](CorvalinPDB* linked) { actions_.ReleaseLinkedDatabase(main, linked); });
  printer.fit = fit;
  // The header name is not guaranteed to end with a NUL, so its length is bounded by the size of
  // the name field.
  const QByteArray name(database->GetName(),
                        static_cast<qsizetype>(strnlen(database->GetName(), sizeof(PdbHeader::name))));
  const QString shownName = FromCp1252(std::string_view(name.constData(), name.size()));
  const QString title = record == kListedRecords ? AllRecordsTitle(shownName) : SingleRecordTitle(shownName);
  for (int copy = 0; copy < copies; ++copy) {
    // A copy that fails to begin stops all the remaining copies.
    if (!printer.BeginCopy(title)) break;
    printer.PrintHeaderLine(name, main.Services().clock->LocalNow());
    if (record == kListedRecords) {
      // Record index order, whatever the grid's sort: the records that pass the window's filter.
      for (uint32_t i = 0; i < database->GetRecordCount(); ++i) {
        if (IsRecordShown(*database, i)) printer.PrintRecordView(database, i, 0);
      }
    } else {
      printer.PrintRecordView(database, record, 0);
    }
    printer.EndCopy();
  }
}

void PrintCommands::PrintGrid(TDatabaseListView& main) {
  QPointer<TDBListView> window = RecordActions::GetActiveListWindow(main);
  if (!window || !window->Database()) return;
  int copies = 0;
  std::unique_ptr<PrintDevice> printer = main.Services().printer->ChoosePrinter(&main, &copies);
  if (!printer) return;
  // The grid is refilled in output form here and restored by FillGrid at the end, even when the
  // settings are cancelled.
  window->FillGridForOutput(0);
  GridPrintOptions options;
  bool confirmed = true;
  // A job sent to the PDF file asks nothing, as the print dialog does not show then either.
  if (PrintToPdfPath().isEmpty()) {
    TGridPrintSettings settings(&main);
    // The options are read even on Cancel, but they are only used when confirmed is true.
    confirmed = main.Services().dialogs->Run(settings) == kModalOk;
    options.landscape = settings.Landscape();
    options.gridLines = settings.GridLines();
    options.fitToWidth = settings.FitToWidth();
  }
  if (confirmed && window) {
    const QString title =
        window->OutputTitle().isEmpty() ? FromCp1252(window->Database()->GetName()) : window->OutputTitle();
    PrintGridTable(*printer, *window->ListModel(), title, options, copies);
  }
  // The window is checked first because it may have closed while the dialog was open.
  if (window) window->FillGrid();
}

}  // namespace corvalin
