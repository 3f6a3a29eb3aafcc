// What the import, export and merge pages share: one database file on one side, one table of an ODBC data
// source or of an Access file on the other; the controls of both sides, of the write mode and of the
// columns, the clearing rules when one of them changes, Browse and the ODBC Administrator, the column
// dialogs over the database's fields, the end of the set-up (a quiet run then starts the exchange) and the
// end of an exchange. Each page lays its controls out with the makers below and keeps only what differs.
#pragma once

#include <string>

#include "exchange_main_dialog.h"
#include "page_parts.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace corvalin::exchange {

class TablePage : public ExchangePage {
  Q_OBJECT
 public:
  // `kind` decides the few rules that differ: the import's database is its destination (Browse saves, a
  // new database path keeps the chosen table columns) and a new source or table empties its where clause;
  // the export and the merge keep the table list in the Access state and type a stored table the source
  // lacks into the table box.
  TablePage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options, ExchangeKind kind);

  // Handlers, shared by the pages (each page's header names its control ids).
  void OnOdbcSource();
  void OnAccessSource();
  void OnDataSourceChosen();
  void OnAccessPathChanged();
  void OnTableChanged();
  void OnDatabasePathChanged();
  void OnUseFilters();
  void OnColumnRadio();
  void OnOdbcAdministrator();
  void OnBrowseDatabase();
  void OnBrowseAccess();
  void OnOptions();
  // Select Columns and Map Columns over the database's fields (the export's and the merge's).
  virtual void OnSelectColumns();
  virtual void OnMapColumns();
  virtual void OnFilter() {}
  // The action button: the exchange, or in options mode the save; the exit code a quiet run would end with.
  virtual int OnAction() = 0;
  // The button's click (the page's default button, so also Return): a write mode that deletes (Delete and
  // replace, delete the rows or records first) and a merge ask first, naming what they delete; No, the
  // default, runs nothing. A quiet run and the options mode ask nothing.
  void OnActionClick();
  // The question of a write mode that deletes (0 replace, 2 empty first; -1 on a page without write
  // modes), or "" for none.
  virtual QString DestroyingQuestion(int writeMode) const {
    (void)writeMode;
    return QString();
  }

 protected:
  // The controls of the ODBC/Access side and its table.
  struct SourceTexts {
    const char* title;
    const char* odbcId;
    const char* odbcText;
    const char* odbcLabelId;
    const char* odbcLabelText;
    const char* sourcesId;
    const char* accessId;
    const char* accessText;
    const char* accessLabelId;
    const char* accessLabelText;
    const char* accessPathId;
    const char* browseAccessText;
    const char* tableLabel;
    const char* tablesId;
    bool typedTables;  // an editable table box (a new table may be typed)
    bool filter;       // Filter 1086 below the table
  };
  struct RadioTexts {
    const char* ids[3];
    const char* texts[3];
  };

  // A group box with the source radios, lists and buttons, the table list and, when asked, Filter.
  QGroupBox* MakeSourceGroup(const SourceTexts& texts);
  // The database path box 1000 with its label and Browse, from `row` of `grid` on (two rows).
  void AddDatabasePath(QWidget* box, QGridLayout* grid, int row, const char* label, const char* browseId,
                       const char* browseText);
  // The use-filters box 1087 at `row`.
  void AddUseFilters(QWidget* box, QGridLayout* grid, int row);
  // Replace, empty first, append: three rows from `row` on.
  void AddWriteModeRadios(QWidget* box, QGridLayout* grid, int row, const RadioTexts& texts);
  // All, selected with Select Columns 1071, mapped with Map Columns (`mapId`): three rows from `row` on.
  void AddColumnRadios(QWidget* box, QGridLayout* grid, int row, const RadioTexts& texts, const char* mapId);
  // Options 1110, Cancel 2 and the action button, which alone is a default button.
  void AddButtons(QVBoxLayout* layout, const char* actionId, const char* actionText);
  // Connects every control that the page made to its handler.
  void ConnectControls();

  // Set-up: the stored source or Access file.
  void ChooseStoredSource();
  // Set-up: the stored write mode and columns, Cancel and the action button, the column and where texts
  // taken back after the clearing steps, and in a quiet run the exchange.
  void EndSetUp(const std::string& writeSetting, const std::string& columnsSetting);

  bool OdbcChosen() const;
  std::string Source() const;
  std::string Table() const;
  std::string DatabasePath() const;
  // 0 (replace), 2 (empty first) or 1 (append), and the words of the settings file.
  int WriteMode() const;
  std::string WriteModeSetting() const;
  std::string ColumnsSetting() const;
  // The database path, data source and Access file into the settings.
  void UpdateSourceSettings();

  // The database's fields (with "rhdrid_" and "rhdrinfo_" first for the merge) into an empty list.
  void FillDatabaseFields(OwnedColumnList& list, const std::string& path);
  // The table's columns into an empty list.
  void FillTableColumns(OwnedColumnList& list);
  // Path, table and source in this order; false when one failed (reported, and with `finish` ended with
  // its code in *code).
  bool CheckPathTableSource(bool finish, int* code);
  // A box with the outcome's texts.
  void ReportOutcome(ExchangeOutcome outcome, const std::string& detail = {});
  // Why a database path that was given names no file, as the engine says it ("" for an empty path).
  static std::string MissingDatabaseText(const std::string& path);
  // Options mode: the settings into the file the tool was started with, then the window closes.
  int SaveIntoSettingsFile();
  // The converter's result reported: done (the window closes after an automatic run), the warning (11), or
  // the failure with `failureDetail`; a stopped exchange is a failure.
  int EndExchange(int result, const std::string& failureDetail);

  const ExchangeKind kind_;
  QLineEdit* databasePath_ = nullptr;
  QPushButton* browseDatabase_ = nullptr;
  QCheckBox* useFilters_ = nullptr;
  QRadioButton* odbc_ = nullptr;
  QLabel* odbcLabel_ = nullptr;
  QComboBox* sources_ = nullptr;
  QPushButton* administrator_ = nullptr;
  QRadioButton* access_ = nullptr;
  QLabel* accessLabel_ = nullptr;
  QLineEdit* accessPath_ = nullptr;
  QPushButton* browseAccess_ = nullptr;
  QComboBox* tables_ = nullptr;
  QPushButton* filter_ = nullptr;
  QRadioButton* replace_ = nullptr;
  QRadioButton* emptyFirst_ = nullptr;
  QRadioButton* append_ = nullptr;
  QRadioButton* allColumns_ = nullptr;
  QRadioButton* selectedColumns_ = nullptr;
  QPushButton* selectButton_ = nullptr;
  QRadioButton* mappedColumns_ = nullptr;
  QPushButton* mapButton_ = nullptr;
  QPushButton* options_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* action_ = nullptr;

 private:
  bool Importing() const { return kind_ == ExchangeKind::Import; }
  // False when the source does not connect (the converter's error says why).
  bool FillTables(const std::string& source);

  // Taken back once the clearing steps of the set-up are done.
  const std::vector<std::string> pendingSelected_;
  const std::vector<std::pair<std::string, std::string>> pendingMapped_;
  const std::string pendingWhere_;
};

}  // namespace corvalin::exchange
