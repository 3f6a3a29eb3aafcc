/*
 * Connects the shell's interchange seam to the CSV export and import. The constructor installs the
 * object as neighbours.interchange and remembers the service it displaces. Each override forwards
 * to a free function of the CSV export or import dialogs; ImportCsvFile first packs its arguments
 * into a CsvImportRequest.
 */
#include "csv_interchange.h"

#include "csv_export_dialog.h"
#include "csv_import.h"
#include "csv_import_dialogs.h"

namespace corvalin {

CsvInterchange::CsvInterchange(DesktopNeighbours& neighbours)
    : neighbours_(neighbours), previous_(neighbours.interchange) {
  neighbours.interchange = this;
}

CsvInterchange::~CsvInterchange() {
  // The previous service is restored only while this object still holds the seam. If another
  // service was installed on top later, that one keeps the seam.
  if (neighbours_.interchange == this) neighbours_.interchange = previous_;
}

void CsvInterchange::FileExportExecute(TDatabaseListView& main) { CSVFileClick(main); }

void CsvInterchange::FileImportExecute(TDatabaseListView& main) {
  corvalin::FileImportExecute(main, neighbours_, importMode_);
}

int CsvInterchange::ShowImportSelectFile(TDatabaseListView& main, const QString& csvPath, bool showDatabaseName) {
  return corvalin::ShowImportSelectFile(main, csvPath, showDatabaseName);
}

int CsvInterchange::ImportCsvFile(TDatabaseListView& main, const QString& csvPath, const QString& databaseName,
                                  int importMode, bool hasFieldNames, bool physicalOrder, bool converting) {
  CsvImportRequest request;
  request.csvPath = csvPath;
  request.databaseName = databaseName;
  request.order = physicalOrder ? kCsvPhysicalOrder : kCsvFieldOrder;
  request.mode = importMode;
  request.hasFieldNames = hasFieldNames;
  request.converting = converting;
  // Only a result of exactly 1 passes through. Both -1 and kImportCancelled collapse to 0, so
  // callers of the seam see just 1 (done) or 0.
  return corvalin::ImportCsvFile(main, neighbours_, std::move(request)) == 1 ? 1 : 0;
}

}  // namespace corvalin
