// The export page: copies the records of one database file (optionally only those its active filters
// pass) into a table of an ODBC data source or of an Access file: a new or replaced table, the table after
// deleting its rows, or appended to its rows; with all fields, chosen fields or fields mapped onto the
// table's columns. Interactive, quiet (the export runs from the constructor and the process ends with its
// exit code) or in options mode, where the action button saves the settings into the file the tool was
// started with.
#pragma once

#include <string>

#include "table_page.h"

namespace corvalin::exchange {

class ExportPage : public TablePage {
  Q_OBJECT
 public:
  ExportPage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options);

  void UpdateSettings() override;

  // Handlers, by control: the ODBC and Access destination radios 1002 and 1004, the data-source list
  // 1064, the Access path 1005, the table box 1076, the database path 1000, use-filters 1087, the column
  // radios 1081, 1082 and 1083, the ODBC Administrator 1039, the Browse buttons 1001 and 1006, Select
  // Columns 1071 and Map Columns 1085 are the shared page's.
  // 1012: the export (or, in options mode, the save); the exit code a quiet run would end with.
  int OnExport();
  int OnAction() override { return OnExport(); }
  // "Delete and replace existing table" and "Delete all existing rows" name the table and where it is.
  QString DestroyingQuestion(int writeMode) const override;
};

}  // namespace corvalin::exchange
