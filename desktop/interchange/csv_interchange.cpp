#include "csv_interchange.h"

#include "csv_export_dialog.h"

namespace corvalin {

CsvInterchange::CsvInterchange(DesktopNeighbours& neighbours)
    : neighbours_(neighbours), previous_(neighbours.interchange) {
  neighbours.interchange = this;
}

CsvInterchange::~CsvInterchange() {
  if (neighbours_.interchange == this) neighbours_.interchange = previous_;
}

void CsvInterchange::FileExportExecute(TDatabaseListView& main) { CSVFileClick(main); }

}  // namespace corvalin
