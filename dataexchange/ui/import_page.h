// The import page: copies one table of an ODBC data source, or of an Access file opened directly, into a
// database file (new or replaced, emptied first, or appended to), with all columns, chosen columns or
// columns mapped onto the database's fields, and optionally a where clause. Interactive, quiet (the
// exchange runs from the constructor and the process ends with its exit code) or in options mode, where
// the action button saves the settings into the file the tool was started with.
#pragma once

#include <string>

#include "exchange_main_dialog.h"
#include "page_parts.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corvalin::exchange {

// The database name of a path: the file name, lowered, without its first ".pdb".
std::string ImportDatabaseName(const std::string& path);

class ImportPage : public ExchangePage {
  Q_OBJECT
 public:
  ImportPage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options);

  void UpdateSettings() override;

  // Handlers, by control.
  void OnOdbcSource();                // 1065
  void OnAccessSource();              // 1066
  void OnDataSourceChosen();          // 1061
  void OnAccessPathChanged();         // 1067
  void OnTableChanged();              // 1062
  void OnDatabasePathChanged();       // 1000
  void OnColumnRadio();               // 1055, 1056, 1057
  void OnOdbcAdministrator();         // 1039
  void OnBrowseAccess();              // 1006
  void OnBrowseDatabase();            // 1016
  void OnSelectColumns();             // 1071
  void OnMapColumns();                // 1049
  void OnFilter();                    // 1086
  void OnOptions();                   // 1110
  // 1054: the import (or, in options mode, the save); the exit code a quiet run would end with.
  int OnImport();

 private:
  std::string Source() const;
  std::string Table() const;
  std::string DatabasePath() const;
  bool OdbcChosen() const;
  // The source checks: true when a source and a table are given; otherwise reported (and in a quiet
  // run ended with the code).
  bool CheckSource(bool finish);
  void FillDataSources(const std::string& select);
  void FillTables(const std::string& source);
  void FillColumnList(OwnedColumnList& list);
  void FillDatabaseFields(const std::string& path);
  void SetText(QLineEdit* edit, const std::string& text);

  QRadioButton* odbc_;
  QRadioButton* access_;
  QLabel* odbcLabel_;
  QComboBox* sources_;
  QPushButton* administrator_;
  QLabel* accessLabel_;
  QLineEdit* accessPath_;
  QPushButton* browseAccess_;
  QComboBox* tables_;
  QPushButton* filter_;
  QLineEdit* databasePath_;
  QPushButton* browseDatabase_;
  QRadioButton* replace_;
  QRadioButton* deleteRecords_;
  QRadioButton* append_;
  QRadioButton* allColumns_;
  QRadioButton* selectedColumns_;
  QPushButton* selectButton_;
  QRadioButton* mappedColumns_;
  QPushButton* mapButton_;
  QPushButton* cancel_;
  QPushButton* import_;
  QPushButton* options_;
};

}  // namespace corvalin::exchange
