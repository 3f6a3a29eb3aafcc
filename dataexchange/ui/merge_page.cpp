/*
 * Builds the merge page and runs a two-way merge between a database file and one table of an ODBC
 * data source or of an .mdb file. The constructor lays out the database, source, column and button
 * groups through the shared TablePage helpers, wires them with ConnectControls, then restores the
 * stored path and source before EndSetUp, which in a quiet run calls OnAction and so OnMerge.
 * OnMerge checks path, table and source in turn, creates a missing .mdb file, then calls the
 * converter's merge for the chosen column variant and passes its result to EndExchange.
 * UpdateSettings writes the page back into the shared settings, with the column variant kept as
 * the export columns setting.
 */
#include "merge_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "column_dialogs.h"
#include "exchange_services.h"
#include "exchange_settings.h"
#include "import_page.h"

namespace corvalin::exchange {

MergePage::MergePage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options)
    : TablePage(services, main, options, ExchangeKind::Merge) {
  setObjectName(QStringLiteral("MergePage"));
  auto* layout = new QVBoxLayout(this);
  auto* source = new QGroupBox(QStringLiteral("Source"), this);
  auto* sourceGrid = new QGridLayout(source);
  // The database path takes rows 0 and 1 of the source grid, so the use-filters box goes in row 2.
  AddDatabasePath(source, sourceGrid, 0, "Enter a Corvalin database:", "1001", "&Browse");
  AddUseFilters(source, sourceGrid, 2);
  sourceGrid->setColumnStretch(0, 1);
  layout->addWidget(source);
  // Both trailing flags are true, so this page gets an editable table list, where a table not yet
  // listed can be typed, and the Filter row.
  layout->addWidget(MakeSourceGroup({"Select the type of data source to merge to:", "1002",
                                     "Merge with an ODBC data source:", "1018", "Select an ODBC data source:", "1064",
                                     "1004", "Merge with an MS Access database:", "1019",
                                     "Enter an MS Access (.mdb) database:", "1005", "B&rowse", "Table Name:", "1076",
                                     true, true}));
  auto* how = new QGroupBox(QStringLiteral("Columns"), this);
  auto* howGrid = new QGridLayout(how);
  AddColumnRadios(how, howGrid, 0,
                  {{"1102", "1103", "1104"}, {"Merge All Columns", "Merge Selected Columns", "Merge Mapped Columns"}},
                  "1085");
  howGrid->setColumnStretch(0, 1);
  layout->addWidget(how);
  AddButtons(layout, "1100", "&Merge");
  ConnectControls();

  // The database path, then the source; the rest as every page ends its set-up.
  databasePath_->setText(FromLocal(databaseFile));
  // Called by hand because setText does not emit textEdited, the only signal wired to this
  // handler.
  OnDatabasePathChanged();
  ChooseStoredSource();
  // No write-mode setting: EndSetUp applies one only when write-mode radios exist, and this page
  // adds none; the column choice is stored in exportColumns.
  EndSetUp({}, exportColumns);
}

void MergePage::OnFilter() {
  // The import page's texts: the filter is on the incoming rows.
  ExchangeOutcome outcome = ExchangeOutcome::Done;
  // The source is checked before the table here, so a missing data source is reported first.
  if (Source().empty())
    outcome = ExchangeOutcome::NoDataSource;
  else if (Table().empty())
    outcome = ExchangeOutcome::NoTable;
  if (outcome != ExchangeOutcome::Done) {
    // The last argument passes whether the source is an .mdb file rather than an ODBC data source.
    const ExchangeOutcomeReport report = OutcomeReport(ExchangeKind::Import, outcome, {}, !OdbcChosen());
    ReportError(this, report.caption, report.text);
    return;
  }
  // A fresh local list, so the table's columns are read anew on each press; only OK takes the
  // dialog's where clause.
  OwnedColumnList own;
  FillTableColumns(own);
  FilterDialog dialog(own, whereClause, this);
  if (services().RunDialog(dialog) == kDialogOk) TakeWhereClause(this, dialog.WhereClause());
}

// The write mode is ignored, so the question is the same in every case; OnActionClick asks it
// before any run outside options mode.
QString MergePage::DestroyingQuestion(int) const {
  return QStringLiteral("Merge the Corvalin database %1 with the table \"%2\" of %3? Records and rows deleted on "
                        "one side since the last merge are deleted on the other, and values changed on one side "
                        "replace the other's.")
      .arg(QString::fromStdString(DatabasePath()), QString::fromStdString(Table()), QString::fromStdString(Source()));
}

// Returns the exit code: each failed check ends through FinishExchange with its outcome, options
// mode saves instead of merging, and otherwise EndExchange maps the converter's result.
int MergePage::OnMerge() {
  const bool all = allColumns_->isChecked();
  // When neither the all nor the selected radio is checked, the mapped variant runs.
  const bool selected = !all && selectedColumns_->isChecked();
  // 1.-2. The path; an existing file is opened with its passwords, a missing one is built by the merge.
  const std::string path = DatabasePath();
  if (path.empty()) return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::InvalidDatabasePath);
  // The result decides both whether the file is opened now and, at step 6, whether a new database
  // name is derived.
  const bool exists = FileThere(path);
  if (exists && OpenDatabaseFile(this, path) != 0)
    return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::DatabaseNotOpened);
  // 3.-4. Table and source, before any connection.
  const std::string tableName = Table();
  if (tableName.empty()) return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::NoTable);
  const std::string source = Source();
  if (source.empty()) return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::NoDataSource, {}, !OdbcChosen());
  // 5. A missing Access file is made first.
  if (!OdbcChosen() && !FileThere(source)) {
    // Success is judged by the file being there afterwards.
    CreateAccessFile(source);
    if (!FileThere(source)) return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::AccessCreateFailed);
  }
  // 6. The name of a database the merge builds.
  const std::string name = exists ? std::string() : NewDatabaseName(path);
  // 7. Options mode: the settings go into the file the tool was started with.
  if (optionsDialogMode) return SaveIntoSettingsFile();
  // 8. The merge of the variant.
  int result;
  if (all) {
    result = converter().MergeAllColumns(name, path, source, tableName, useFilters, whereClause);
  } else if (selected) {
    // A list that is already filled is left untouched, so the pointers in selectedList stay valid.
    FillDatabaseFields(columnList, path);
    // When the dialog was never opened, the selection exists only as stored names; they are turned
    // into entries here, and a failed restore ends the merge.
    if (!selectedColumnNames.empty() && selectedList.empty() && !RestoreSelectedColumns())
      return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::NoColumnsSelected);
    if (selectedList.empty()) return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::NoColumnsSelected);
    result = converter().MergeSelectedColumns(name, path, source, tableName, useFilters, whereClause,
                                              Copies(selectedList));
  } else {
    if (mappingList.empty() && mappedColumnNames.empty())  // names no columns: nothing connects
      return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::NoColumnsMapped);
    FillDatabaseFields(fromList, path);
    if (!SavedMappingFieldsExist(fromList, true)) return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::NoColumnsMapped);
    FillTableColumns(toList);
    if (!mappedColumnNames.empty() && mappingList.empty() && !RestoreMappedColumns())
      return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::NoColumnsMapped);
    if (mappingList.empty()) return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::NoColumnsMapped);
    // The pairs are copied out as values, so the converter receives no pointers into the page's
    // lists.
    result = converter().MergeMappedColumns(name, path, source, tableName, useFilters, whereClause,
                                            Copies(mappingList));
  }
  // 9. The outcome; a stopped merge is a failure, so that the sync utility logs it as not done.
  return EndExchange(result, converter().LastError());
}

// The page has no write mode and no import column choice, so those settings are blanked.
void MergePage::UpdateSettings() {
  UpdateSourceSettings();
  databaseReplaceMode.clear();
  importColumns.clear();
  exportColumns = ColumnsSetting();
}

}  // namespace corvalin::exchange
