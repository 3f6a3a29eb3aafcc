/*
 * Builds the import page and runs an import from an ODBC source or a file into a database file. It
 * also handles the Select Columns, Filter and Map Columns buttons, which fill the column lists
 * before their dialogs open. Table columns come from FillTableColumns and database fields from
 * FillDatabaseFields. Saved names become list entries only while the chosen list is still empty.
 * OnImport checks the database, source, table and chosen columns before anything connects, and
 * hands the converter the where clause in every variant.
 */
#include "import_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "column_dialogs.h"
#include "exchange_services.h"

namespace corvalin::exchange {

namespace {

// Appended to the converter's error text only for an all-columns import that had a where clause.
constexpr const char* kFilterNote =
    "\n\nNote: You have a filter specified for this import.\n      Please check the syntax to ensure this is not "
    "the error source.";

}  // namespace

// The source group comes first here, and the database path after it, the reverse of the export
// page.
ImportPage::ImportPage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options)
    : TablePage(services, main, options, ExchangeKind::Import) {
  setObjectName(QStringLiteral("ImportPage"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeSourceGroup({"Source", "1065", "Import from an ODBC data source:", "1070",
                                     "Select an ODBC data source to import from:", "1061", "1066",
                                     "Import directly from an MS Access database:", "1069",
                                     "Enter an MS Access (.mdb) database to import from:", "1067", "&Browse",
                                     "Select the table to import data from:", "1062", false, true}));
  auto* target = new QGroupBox(QStringLiteral("Destination"), this);
  auto* grid = new QGridLayout(target);
  AddDatabasePath(target, grid, 0, "Enter the path and name of the destination Corvalin database:", "1016",
                  "B&rowse");
  // As on the export page, DestroyingQuestion treats mode 0 as replacing the database and mode 2
  // as deleting its records.
  AddWriteModeRadios(target, grid, 2,
                     {{"1038", "1078", "1025"},
                      {"Delete and Replace Corvalin database", "Delete any existing Corvalin records",
                       "Append Records to existing Corvalin database"}});
  AddColumnRadios(target, grid, 5,
                  {{"1055", "1056", "1057"}, {"Import All Columns", "Import Selected Columns", "Import Mapped Columns"}},
                  "1049");
  grid->setColumnStretch(0, 1);
  layout->addWidget(target);
  AddButtons(layout, "1054", "&Import");
  ConnectControls();

  // The source, then the database path; the rest as every page ends its set-up.
  ChooseStoredSource();
  databasePath_->setText(FromLocal(databaseFile));
  OnDatabasePathChanged();
  EndSetUp(databaseReplaceMode, importColumns);
}

// The source is checked before the table, so an empty source reports NoDataSource even when the
// table is empty too. With finish set, the outcome ends the exchange; the last argument is true
// for a file source. Without it, the outcome is only reported, which the column buttons use.
// FinishExchange's code is not passed on, so OnImport works its exit code out again.
bool ImportPage::CheckSource(bool finish) {
  ExchangeOutcome outcome;
  if (Source().empty())
    outcome = ExchangeOutcome::NoDataSource;
  else if (Table().empty())
    outcome = ExchangeOutcome::NoTable;
  else
    return true;
  if (finish)
    FinishExchange(ExchangeKind::Import, outcome, {}, !OdbcChosen());
  else
    ReportOutcome(outcome);
  return false;
}

void ImportPage::OnSelectColumns() {
  // The table's columns cannot be read without a source and a table.
  if (!CheckSource(false)) return;
  FillTableColumns(columnList);
  // A failed restore is reported but does not stop the dialog, so the user can choose the columns
  // again.
  if (!selectedColumnNames.empty() && selectedList.empty()) RestoreSelectedColumns();
  SelectColumnsDialog dialog(columnList, selectedList, this);
  services().RunDialog(dialog);
}

void ImportPage::OnFilter() {
  if (!CheckSource(false)) return;
  FillTableColumns(columnList);
  if (!selectedColumnNames.empty() && selectedList.empty()) RestoreSelectedColumns();
  FilterDialog dialog(columnList, whereClause, this);
  // The where clause is taken only on OK; a cancel keeps the last one.
  if (services().RunDialog(dialog) == kDialogOk) TakeWhereClause(this, dialog.WhereClause());
}

void ImportPage::OnMapColumns() {
  const std::string path = DatabasePath();
  // The database file comes first because the mapping needs its fields. Each failed check has
  // already reported itself, so these returns are silent.
  if (OpenDatabaseFile(this, path) != 0) return;
  if (!CheckSource(false)) return;
  // OpenDatabaseFile gives 0 for no path or a missing file, so this check is what keeps
  // FillDatabaseFields from reading a file that is not there.
  if (path.empty() || !FileThere(path)) {
    ReportError(this, "Invalid Corvalin PDB",
                path.empty() ? OutcomeReport(ExchangeKind::Import, ExchangeOutcome::InvalidDatabasePath).text
                             : "You must enter the path to a valid Corvalin pdb.");
    return;
  }
  // The table's columns are the from side and the database's fields the to side.
  FillTableColumns(fromList);
  FillDatabaseFields(toList, path);
  if (!mappedColumnNames.empty() && mappingList.empty()) RestoreMappedColumns();
  MapColumnsDialog dialog(services(), fromList, toList, mappingList, QStringLiteral("Map ODBC Columns to Corvalin Columns"),
                          this);
  services().RunDialog(dialog);
}

QString ImportPage::DestroyingQuestion(int writeMode) const {
  const std::string path = DatabasePath();
  // A new database is given no question, and neither is a missing path.
  if (path.empty() || !FileThere(path)) return QString();  // a new database destroys nothing
  const QString file = QString::fromStdString(path);
  if (writeMode == 0)
    return QStringLiteral("Delete the Corvalin database %1 and replace it with the import? Its records cannot be "
                          "restored.")
        .arg(file);
  if (writeMode == 2)
    return QStringLiteral("Delete every record of the Corvalin database %1 before the import? They cannot be "
                          "restored.")
        .arg(file);
  return QString();
}

int ImportPage::OnImport() {
  const bool all = allColumns_->isChecked();
  const bool selected = !all && selectedColumns_->isChecked();
  const bool mapped = !all && !selected;
  // 1. The database file with its passwords.
  const std::string path = DatabasePath();
  if (OpenDatabaseFile(this, path) != 0) return FinishExchange(ExchangeKind::Import, ExchangeOutcome::DatabaseNotOpened);
  // 2. Source and table.
  if (!CheckSource(true)) return Source().empty() ? kExitNoDataSource : kExitNoTable;
  // 3. The columns of the variant; a choice that names none ends before anything connects.
  if (selected && selectedList.empty() && selectedColumnNames.empty())
    return FinishExchange(ExchangeKind::Import, ExchangeOutcome::NoColumnsSelected);
  // A mapping that names no columns ends before the table or database is read.
  if (mapped && mappingList.empty() && mappedColumnNames.empty())
    return FinishExchange(ExchangeKind::Import, ExchangeOutcome::NoColumnsMapped);
  if (selected) {
    FillTableColumns(columnList);
    if (!selectedColumnNames.empty() && selectedList.empty() && !RestoreSelectedColumns())
      return FinishExchange(ExchangeKind::Import, ExchangeOutcome::NoColumnsSelected);
    if (selectedList.empty()) return FinishExchange(ExchangeKind::Import, ExchangeOutcome::NoColumnsSelected);
  } else if (mapped) {
    // The saved names on the to side are checked against the database's fields before
    // FillTableColumns connects to the source.
    FillDatabaseFields(toList, path);
    if (!SavedMappingFieldsExist(toList, false)) return FinishExchange(ExchangeKind::Import, ExchangeOutcome::NoColumnsMapped);
    FillTableColumns(fromList);
    if (!mappedColumnNames.empty() && mappingList.empty() && !RestoreMappedColumns())
      return FinishExchange(ExchangeKind::Import, ExchangeOutcome::NoColumnsMapped);
    if (mappingList.empty()) return FinishExchange(ExchangeKind::Import, ExchangeOutcome::NoColumnsMapped);
  }
  // 4. The path.
  if (path.empty()) return FinishExchange(ExchangeKind::Import, ExchangeOutcome::InvalidDatabasePath);
  // 5.-6. Name and write mode.
  const std::string name = NewDatabaseName(path);
  // Read only after every check has passed, and in options mode too, so the saved settings match
  // the page.
  const int writeMode = WriteMode();
  // 7. Options mode: the settings go into the file the tool was started with.
  if (optionsDialogMode) return SaveIntoSettingsFile();
  // 8. The import.
  const std::string source = Source();
  const std::string tableName = Table();
  int result;
  // Each variant gets the where clause and the write mode; only the column argument differs.
  if (all)
    result = converter().ImportAllColumns(name, path, source, tableName, whereClause, writeMode);
  else if (selected)
    result = converter().ImportSelectedColumns(name, path, source, tableName, Copies(selectedList), whereClause, writeMode);
  else
    result = converter().ImportMappedColumns(name, path, source, tableName, Copies(mappingList), whereClause, writeMode);
  // 9. The outcome.
  std::string detail = converter().LastError();
  // The note is added even when the import succeeded, since detail is handed to EndExchange
  // whatever the result.
  if (all && !whereClause.empty()) detail += kFilterNote;
  return EndExchange(result, detail);
}

// Writes the write mode and column choice into the import pair; unlike the export page, it leaves
// the other page's settings as they are.
void ImportPage::UpdateSettings() {
  UpdateSourceSettings();
  databaseReplaceMode = WriteModeSetting();
  importColumns = ColumnsSetting();
}

}  // namespace corvalin::exchange
