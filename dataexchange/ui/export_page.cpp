/*
 * Builds the export page and runs the export. The database file is first opened with its
 * passwords; then the path, table and destination are checked, and a missing file destination is
 * made. The converter then gets all fields, the chosen fields or the mapped pairs. The constructor
 * fills the controls from the stored settings. UpdateSettings writes them back and clears the
 * import-side settings, so a saved export carries no import values. Each failure leaves through
 * FinishExchange, which reports it and gives the exit code that OnExport returns.
 */
#include "export_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "exchange_services.h"
#include "exchange_settings.h"

namespace corvalin::exchange {

ExportPage::ExportPage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options)
    : TablePage(services, main, options, ExchangeKind::Export) {
  setObjectName(QStringLiteral("ExportPage"));
  auto* layout = new QVBoxLayout(this);
  auto* source = new QGroupBox(QStringLiteral("Source"), this);
  auto* sourceGrid = new QGridLayout(source);
  // The quoted numbers are the control ids named by the handlers in the header; 1001 is this
  // path's Browse button.
  AddDatabasePath(source, sourceGrid, 0, "Enter a Corvalin database to export:", "1001", "&Browse");
  AddUseFilters(source, sourceGrid, 2);
  sourceGrid->setColumnStretch(0, 1);
  layout->addWidget(source);
  // The strings and the two closing flags describe the destination group; the import page passes
  // the same group with its flags the other way round.
  layout->addWidget(MakeSourceGroup({"Destination", "1002", "Export to an ODBC data source:", "1018",
                                     "Select an ODBC data source to export to:", "1064", "1004",
                                     "Export directly To MS Access database:", "1019",
                                     "Enter an MS Access (.mdb) database to export to:", "1005", "B&rowse",
                                     "Name of Destination Table:", "1076", true, false}));
  auto* how = new QGroupBox(QStringLiteral("Rows and columns"), this);
  auto* howGrid = new QGridLayout(how);
  AddWriteModeRadios(how, howGrid, 0,
                     {{"1023", "1078", "1025"},
                      {"Delete and replace existing table", "Delete all existing rows",
                       "Append rows to the existing table"}});
  AddColumnRadios(how, howGrid, 3,
                  {{"1081", "1082", "1083"}, {"Export All Columns", "Export Selected Columns", "Export Mapped Columns"}},
                  "1085");
  howGrid->setColumnStretch(0, 1);
  layout->addWidget(how);
  AddButtons(layout, "1012", "&Export Data");
  ConnectControls();

  // The database path, then the destination; the rest as every page ends its set-up.
  databasePath_->setText(FromLocal(databaseFile));
  OnDatabasePathChanged();
  ChooseStoredSource();
  // EndSetUp gets this page's stored write mode and column choice; the import page passes its own
  // pair.
  EndSetUp(tableReplaceMode, exportColumns);
}

// Gives the question asked before a destructive write. Mode 0 replaces the table and mode 2
// deletes its rows; any other mode gives an empty string, meaning nothing needs confirming.
QString ExportPage::DestroyingQuestion(int writeMode) const {
  const QString table = QString::fromStdString(Table());
  const QString where = QString::fromStdString(Source());
  if (writeMode == 0)
    return QStringLiteral("Delete the table \"%1\" of %2, if it is there, and replace it with the export? Its rows "
                          "cannot be restored.")
        .arg(table, where);
  if (writeMode == 2)
    return QStringLiteral("Delete all rows of the table \"%1\" of %2, if it is there, before the export? They "
                          "cannot be restored.")
        .arg(table, where);
  return QString();
}

int ExportPage::OnExport() {
  // If neither the all nor the selected radio is checked, the mapped branch runs.
  const bool all = allColumns_->isChecked();
  const bool selected = !all && selectedColumns_->isChecked();
  // 1. The database file with its passwords.
  const std::string path = DatabasePath();
  // Both nonzero results, 37 (refused or cancelled) and 52 (not a database), end as
  // DatabaseNotOpened.
  if (OpenDatabaseFile(this, path) != 0) return FinishExchange(ExchangeKind::Export, ExchangeOutcome::DatabaseNotOpened);
  // 2. Path, table and destination.
  int code = kExitDone;
  // On failure, CheckPathTableSource puts the exit code to return in code.
  if (!CheckPathTableSource(true, &code)) return code;
  const std::string destination = Source();
  const std::string tableName = Table();
  // 3. A missing Access file is made first.
  if (!OdbcChosen() && !FileThere(destination)) {
    CreateAccessFile(destination);
    // The existence check decides the outcome: a destination still missing after the call ends
    // with AccessCreateFailed.
    if (!FileThere(destination)) return FinishExchange(ExchangeKind::Export, ExchangeOutcome::AccessCreateFailed);
  }
  // 4. The write mode.
  const int writeMode = WriteMode();
  // 5. Options mode: the settings go into the file the tool was started with.
  if (optionsDialogMode) return SaveIntoSettingsFile();
  // 6. The export of the variant.
  int result;
  if (all) {
    result = converter().ExportAllColumns(path, destination, tableName, writeMode, useFilters);
  } else if (selected) {
    // The field list is filled first, because RestoreSelectedColumns can only match saved names
    // against entries that exist.
    FillDatabaseFields(columnList, path);
    // Saved names are used only when no dialog choice was made. A saved name that matches no field
    // ends the export.
    if (!selectedColumnNames.empty() && selectedList.empty() && !RestoreSelectedColumns())
      return FinishExchange(ExchangeKind::Export, ExchangeOutcome::NoColumnsSelected);
    // Still empty after a restore means no column was chosen at all.
    if (selectedList.empty()) return FinishExchange(ExchangeKind::Export, ExchangeOutcome::NoColumnsSelected);
    result = converter().ExportSelectedColumns(path, destination, tableName, writeMode, useFilters, Copies(selectedList));
  } else {
    // A mapping that names no columns ends before anything connects.
    if (mappingList.empty() && mappedColumnNames.empty())
      return FinishExchange(ExchangeKind::Export, ExchangeOutcome::NoColumnsMapped);
    // The database's fields are checked against the saved mapping before FillTableColumns
    // connects, so a wrong saved name ends the run without any connection.
    FillDatabaseFields(fromList, path);
    if (!SavedMappingFieldsExist(fromList, true)) return FinishExchange(ExchangeKind::Export, ExchangeOutcome::NoColumnsMapped);
    FillTableColumns(toList);
    if (!mappedColumnNames.empty() && mappingList.empty() && !RestoreMappedColumns())
      return FinishExchange(ExchangeKind::Export, ExchangeOutcome::NoColumnsMapped);
    if (mappingList.empty()) return FinishExchange(ExchangeKind::Export, ExchangeOutcome::NoColumnsMapped);
    // The converter gets copies of the pairs, built by Copies from mappingList.
    result = converter().ExportMappedColumns(path, destination, tableName, writeMode, useFilters, Copies(mappingList));
  }
  // 7. The outcome; a stopped export is a failure.
  return EndExchange(result, converter().LastError());
}

// Clears the import-side settings so that a settings file saved from the export page holds only
// export values.
void ExportPage::UpdateSettings() {
  UpdateSourceSettings();
  databaseReplaceMode.clear();
  importColumns.clear();
  tableReplaceMode = WriteModeSetting();
  exportColumns = ColumnsSetting();
}

}  // namespace corvalin::exchange
