// The merge page: merges one database file with one table of an ODBC data source or of an Access file in
// both directions, with all fields, chosen fields or fields mapped onto the table's columns, optionally
// only the records the database's active filters pass and the rows a where clause picks. A database path
// without a file is accepted: the merge builds the database from the table. Interactive, quiet (the sync
// utility runs it so; the process ends with the exit code) or in options mode, where the action button
// saves the settings into the file the tool was started with.
#pragma once

#include <string>

#include "table_page.h"

namespace corvalin::exchange {

class MergePage : public TablePage {
  Q_OBJECT
 public:
  MergePage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options);

  void UpdateSettings() override;

  // Handlers, by control: the source radios 1002 and 1004, the data-source list 1064, the Access path
  // 1005, the table box 1076, the database path 1000, use-filters 1087, the column radios 1102, 1103 and
  // 1104, the ODBC Administrator 1039, the Browse buttons 1001 and 1006, Select Columns 1071 (the database
  // fields in row-header mode) and Map Columns 1085 are the shared page's.
  void OnFilter() override;           // 1086
  // 1100: the merge (or, in options mode, the save); the exit code a quiet run would end with.
  int OnMerge();
  int OnAction() override { return OnMerge(); }
  // A merge deletes on each side what the other deleted since the last merge, and writes changed values
  // over the other's: it names the database and the table.
  QString DestroyingQuestion(int writeMode) const override;
};

}  // namespace corvalin::exchange
