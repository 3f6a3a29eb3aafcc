// The import page: copies one table of an ODBC data source, or of an Access file opened directly, into a
// database file (new or replaced, emptied first, or appended to), with all columns, chosen columns or
// columns mapped onto the database's fields, and optionally a where clause. Interactive, quiet (the
// exchange runs from the constructor and the process ends with its exit code) or in options mode, where
// the action button saves the settings into the file the tool was started with.
#pragma once

#include <string>

#include "table_page.h"

namespace corvalin::exchange {

class ImportPage : public TablePage {
  Q_OBJECT
 public:
  ImportPage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options);

  void UpdateSettings() override;

  // Handlers, by control: the source radios 1065 and 1066, the data-source list 1061, the Access path
  // 1067, the table list 1062, the database path 1000, the column radios 1055, 1056 and 1057, the ODBC
  // Administrator 1039 and the Browse buttons 1006 and 1016 are the shared page's; these differ.
  void OnSelectColumns() override;    // 1071: the table's columns
  void OnMapColumns() override;       // 1049
  void OnFilter() override;           // 1086
  // 1054: the import (or, in options mode, the save); the exit code a quiet run would end with.
  int OnImport();
  int OnAction() override { return OnImport(); }
  // "Delete and Replace Corvalin database" and "Delete any existing Corvalin records" name the database
  // file, when it is there.
  QString DestroyingQuestion(int writeMode) const override;

 private:
  // The source checks: true when a source and a table are given; otherwise reported (and in a quiet
  // run ended with the code).
  bool CheckSource(bool finish);
};

}  // namespace corvalin::exchange
