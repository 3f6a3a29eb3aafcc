// CsvInterchange: the CSV side of the shell's interchange seam. It takes the seam over from the stand-in,
// answers File > Export with the CSV export (CSVFileClick; a part that offers the choice of export types
// puts itself in front of it and calls CSVFileClick for CSV) and File > Import, dropped CSV files and the
// import file dialog with the CSV import (csv_import_dialogs.h).
#pragma once

#include "desktop_seams.h"

namespace corvalin {

class CsvInterchange : public InterchangeService {
 public:
  // Takes the interchange seam of the neighbours; gives it back when destroyed.
  explicit CsvInterchange(DesktopNeighbours& neighbours);
  ~CsvInterchange() override;
  CsvInterchange(const CsvInterchange&) = delete;
  CsvInterchange& operator=(const CsvInterchange&) = delete;

  void FileExportExecute(TDatabaseListView& main) override;
  void FileImportExecute(TDatabaseListView& main) override;
  int ShowImportSelectFile(TDatabaseListView& main, const QString& csvPath, bool showDatabaseName) override;
  int ImportCsvFile(TDatabaseListView& main, const QString& csvPath, const QString& databaseName, int importMode,
                    bool hasFieldNames, bool physicalOrder = false, bool converting = false) override;

 private:
  DesktopNeighbours& neighbours_;
  InterchangeService* previous_;
  int importMode_ = 0;  // the choice of "Import Data", kept between imports
};

}  // namespace corvalin
