// The merge page: merges one database file with one table of an ODBC data source or of an Access file in
// both directions, with all fields, chosen fields or fields mapped onto the table's columns, optionally
// only the records the database's active filters pass and the rows a where clause picks. A database path
// without a file is accepted: the merge builds the database from the table. Interactive, quiet (the sync
// utility runs it so; the process ends with the exit code) or in options mode, where the action button
// saves the settings into the file the tool was started with.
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

class MergePage : public ExchangePage {
  Q_OBJECT
 public:
  MergePage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options);

  void UpdateSettings() override;

  // Handlers, by control.
  void OnOdbcSource();                // 1002
  void OnAccessSource();              // 1004
  void OnDataSourceChosen();          // 1064
  void OnAccessPathChanged();         // 1005
  void OnTableChanged();              // 1076
  void OnDatabasePathChanged();       // 1000
  void OnUseFilters();                // 1087
  void OnColumnRadio();               // 1102, 1103, 1104
  void OnOdbcAdministrator();         // 1039
  void OnBrowseDatabase();            // 1001
  void OnBrowseAccess();              // 1006
  void OnSelectColumns();             // 1071
  void OnMapColumns();                // 1085
  void OnFilter();                    // 1086
  void OnOptions();                   // 1110
  // 1100: the merge (or, in options mode, the save); the exit code a quiet run would end with.
  int OnMerge();

 private:
  std::string DatabasePath() const;
  std::string Source() const;
  std::string Table() const;
  bool OdbcChosen() const;
  void FillTables(const std::string& source);
  // The database's fields in row-header mode ("rhdrid_" and "rhdrinfo_" first).
  void FillDatabaseFields(OwnedColumnList& list, const std::string& path);
  void FillTableColumns();
  void ReportOutcome(ExchangeOutcome outcome);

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
  QPushButton* filter_;
  QRadioButton* allColumns_;
  QRadioButton* selectedColumns_;
  QPushButton* selectButton_;
  QRadioButton* mappedColumns_;
  QPushButton* mapButton_;
  QPushButton* cancel_;
  QPushButton* merge_;
  QPushButton* options_;
};

}  // namespace corvalin::exchange
