// The export page: copies the records of one database file (optionally only those its active filters
// pass) into a table of an ODBC data source or of an Access file: a new or replaced table, the table after
// deleting its rows, or appended to its rows; with all fields, chosen fields or fields mapped onto the
// table's columns. Interactive, quiet (the export runs from the constructor and the process ends with its
// exit code) or in options mode, where the action button saves the settings into the file the tool was
// started with.
#pragma once

#include <string>

#include "exchange_main_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corvalin::exchange {

class ExportPage : public ExchangePage {
  Q_OBJECT
 public:
  ExportPage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options);

  void UpdateSettings() override;

  // Handlers, by control.
  void OnOdbcDestination();           // 1002
  void OnAccessDestination();         // 1004
  void OnDataSourceChosen();          // 1064
  void OnAccessPathChanged();         // 1005
  void OnTableChanged();              // 1076
  void OnDatabasePathChanged();       // 1000
  void OnUseFilters();                // 1087
  void OnColumnRadio();               // 1081, 1082, 1083
  void OnOdbcAdministrator();         // 1039
  void OnBrowseDatabase();            // 1001
  void OnBrowseAccess();              // 1006
  void OnSelectColumns();             // 1071
  void OnMapColumns();                // 1085
  void OnOptions();                   // 1110
  // 1012: the export (or, in options mode, the save); the exit code a quiet run would end with.
  int OnExport();

 private:
  std::string DatabasePath() const;
  std::string Destination() const;
  std::string Table() const;
  bool OdbcChosen() const;
  // The path, table and destination checks in this order; false when one failed (reported, and in a quiet
  // run ended with its code through `finish`).
  bool CheckPage(bool finish, int* code);
  void FillTables(const std::string& source);
  void FillDatabaseFields(OwnedColumnList& list, const std::string& path);
  void FillTableColumns();

  QLineEdit* databasePath_;
  QPushButton* browseDatabase_;
  QCheckBox* useFilters_;
  QRadioButton* odbc_;
  QLabel* odbcLabel_;
  QComboBox* sources_;
  QPushButton* administrator_;
  QRadioButton* access_;
  QLabel* accessLabel_;
  QLineEdit* accessPath_;
  QPushButton* browseAccess_;
  QComboBox* tables_;
  QRadioButton* replace_;
  QRadioButton* deleteRows_;
  QRadioButton* append_;
  QRadioButton* allColumns_;
  QRadioButton* selectedColumns_;
  QPushButton* selectButton_;
  QRadioButton* mappedColumns_;
  QPushButton* mapButton_;
  QPushButton* cancel_;
  QPushButton* export_;
  QPushButton* options_;
};

}  // namespace corvalin::exchange
