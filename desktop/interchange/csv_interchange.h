// CsvInterchange: the CSV side of the shell's interchange seam. It takes the seam over from the stand-in
// and answers File > Export with the CSV export (CSVFileClick); a part that offers the choice of export
// types puts itself in front of it and calls CSVFileClick for CSV. The import members go to the seam
// that was there before.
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
  void FileImportExecute(TDatabaseListView& main) override { previous_->FileImportExecute(main); }
  int ShowImportSelectFile(TDatabaseListView& main, const QString& csvPath, bool showDatabaseName) override {
    return previous_->ShowImportSelectFile(main, csvPath, showDatabaseName);
  }
  int ImportCsvFile(TDatabaseListView& main, const QString& csvPath, const QString& databaseName, int importMode,
                    bool hasFieldNames) override {
    return previous_->ImportCsvFile(main, csvPath, databaseName, importMode, hasFieldNames);
  }

 private:
  DesktopNeighbours& neighbours_;
  InterchangeService* previous_;
};

}  // namespace corvalin
