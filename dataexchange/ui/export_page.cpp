#include "export_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "column_dialogs.h"
#include "exchange_services.h"
#include "exchange_settings.h"
#include "page_parts.h"

namespace corvalin::exchange {

ExportPage::ExportPage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options)
    : ExchangePage(services, main, options) {
  setObjectName(QStringLiteral("ExportPage"));
  // Taken back once the clearing steps of the set-up are done.
  const std::string pendingSelected = selectedColumnsText;
  const std::string pendingMapped = mappedColumnsText;

  auto* layout = new QVBoxLayout(this);
  auto* source = new QGroupBox(QStringLiteral("Source"), this);
  auto* sourceGrid = new QGridLayout(source);
  databasePath_ = new QLineEdit(source);
  databasePath_->setObjectName(QStringLiteral("1000"));
  browseDatabase_ = MakeButton(source, "1001", "&Browse");
  useFilters_ = new QCheckBox(QStringLiteral("&Apply active Corvalin filters to records being exported."), source);
  useFilters_->setObjectName(QStringLiteral("1087"));
  sourceGrid->addWidget(new QLabel(QStringLiteral("Enter a Corvalin database to export:"), source), 0, 0, 1, 2);
  sourceGrid->addWidget(databasePath_, 1, 0);
  sourceGrid->addWidget(browseDatabase_, 1, 1);
  sourceGrid->addWidget(useFilters_, 2, 0, 1, 2);
  sourceGrid->setColumnStretch(0, 1);
  layout->addWidget(source);

  auto* target = new QGroupBox(QStringLiteral("Destination"), this);
  auto* targetGrid = new QGridLayout(target);
  odbc_ = MakeRadio(target, "1002", "Export to an ODBC data source:");
  odbcLabel_ = new QLabel(QStringLiteral("Select an ODBC data source to export to:"), target);
  odbcLabel_->setObjectName(QStringLiteral("1018"));
  sources_ = MakeDropDownList(target, "1064");
  administrator_ = MakeButton(target, "1039", "ODBC &Administrator");
  access_ = MakeRadio(target, "1004", "Export directly To MS Access database:");
  accessLabel_ = new QLabel(QStringLiteral("Enter an MS Access (.mdb) database to export to:"), target);
  accessLabel_->setObjectName(QStringLiteral("1019"));
  accessPath_ = new QLineEdit(target);
  accessPath_->setObjectName(QStringLiteral("1005"));
  browseAccess_ = MakeButton(target, "1006", "B&rowse");
  tables_ = new QComboBox(target);
  tables_->setObjectName(QStringLiteral("1076"));
  tables_->setEditable(true);
  tables_->setInsertPolicy(QComboBox::NoInsert);
  tables_->setMinimumContentsLength(24);
  tables_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* destinationGroup = new QButtonGroup(this);
  destinationGroup->addButton(odbc_);
  destinationGroup->addButton(access_);
  targetGrid->addWidget(odbc_, 0, 0, 1, 3);
  targetGrid->addWidget(odbcLabel_, 1, 1, 1, 2);
  targetGrid->addWidget(sources_, 2, 1);
  targetGrid->addWidget(administrator_, 2, 2);
  targetGrid->addWidget(access_, 3, 0, 1, 3);
  targetGrid->addWidget(accessLabel_, 4, 1, 1, 2);
  targetGrid->addWidget(accessPath_, 5, 1);
  targetGrid->addWidget(browseAccess_, 5, 2);
  targetGrid->addWidget(new QLabel(QStringLiteral("Name of Destination Table:"), target), 6, 0, 1, 3);
  targetGrid->addWidget(tables_, 7, 1);
  targetGrid->setColumnMinimumWidth(0, 16);
  targetGrid->setColumnStretch(1, 1);
  layout->addWidget(target);

  auto* how = new QGroupBox(QStringLiteral("Rows and columns"), this);
  auto* howGrid = new QGridLayout(how);
  replace_ = MakeRadio(how, "1023", "Delete and replace existing table");
  deleteRows_ = MakeRadio(how, "1078", "Delete all existing rows");
  append_ = MakeRadio(how, "1025", "Append rows to the existing table");
  allColumns_ = MakeRadio(how, "1081", "Export All Columns");
  selectedColumns_ = MakeRadio(how, "1082", "Export Selected Columns");
  selectButton_ = MakeButton(how, "1071", "&Select Columns");
  mappedColumns_ = MakeRadio(how, "1083", "Export Mapped Columns");
  mapButton_ = MakeButton(how, "1085", "&Map Columns");
  auto* writeGroup = new QButtonGroup(this);
  for (QRadioButton* r : {replace_, deleteRows_, append_}) writeGroup->addButton(r);
  auto* columnGroup = new QButtonGroup(this);
  for (QRadioButton* r : {allColumns_, selectedColumns_, mappedColumns_}) columnGroup->addButton(r);
  howGrid->addWidget(replace_, 0, 0, 1, 2);
  howGrid->addWidget(deleteRows_, 1, 0, 1, 2);
  howGrid->addWidget(append_, 2, 0, 1, 2);
  howGrid->addWidget(allColumns_, 3, 0, 1, 2);
  howGrid->addWidget(selectedColumns_, 4, 0);
  howGrid->addWidget(selectButton_, 4, 1);
  howGrid->addWidget(mappedColumns_, 5, 0);
  howGrid->addWidget(mapButton_, 5, 1);
  howGrid->setColumnStretch(0, 1);
  layout->addWidget(how);

  auto* buttons = new QHBoxLayout;
  options_ = MakeButton(this, "1110", "&Options");
  cancel_ = MakeButton(this, "2", "&Cancel");
  export_ = MakeButton(this, "1012", "&Export Data");
  buttons->addWidget(options_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(export_);
  layout->addLayout(buttons);
  for (QPushButton* b : {browseDatabase_, administrator_, browseAccess_, selectButton_, mapButton_, options_, cancel_})
    b->setAutoDefault(false);
  export_->setDefault(true);
  export_->setAutoDefault(true);

  connect(odbc_, &QRadioButton::clicked, this, &ExportPage::OnOdbcDestination);
  connect(access_, &QRadioButton::clicked, this, &ExportPage::OnAccessDestination);
  connect(sources_, &QComboBox::activated, this, &ExportPage::OnDataSourceChosen);
  connect(accessPath_, &QLineEdit::textEdited, this, &ExportPage::OnAccessPathChanged);
  connect(tables_, &QComboBox::activated, this, &ExportPage::OnTableChanged);
  connect(tables_->lineEdit(), &QLineEdit::textEdited, this, &ExportPage::OnTableChanged);
  connect(databasePath_, &QLineEdit::textEdited, this, &ExportPage::OnDatabasePathChanged);
  connect(useFilters_, &QCheckBox::clicked, this, &ExportPage::OnUseFilters);
  for (QRadioButton* r : {allColumns_, selectedColumns_, mappedColumns_})
    connect(r, &QRadioButton::clicked, this, &ExportPage::OnColumnRadio);
  connect(administrator_, &QPushButton::clicked, this, &ExportPage::OnOdbcAdministrator);
  connect(browseDatabase_, &QPushButton::clicked, this, &ExportPage::OnBrowseDatabase);
  connect(browseAccess_, &QPushButton::clicked, this, &ExportPage::OnBrowseAccess);
  connect(selectButton_, &QPushButton::clicked, this, &ExportPage::OnSelectColumns);
  connect(mapButton_, &QPushButton::clicked, this, &ExportPage::OnMapColumns);
  connect(options_, &QPushButton::clicked, this, &ExportPage::OnOptions);
  connect(cancel_, &QPushButton::clicked, this, &ExportPage::OnCancel);
  connect(export_, &QPushButton::clicked, this, [this] { OnExport(); });

  // The database path.
  databasePath_->setText(FromLocal(databaseFile));
  OnDatabasePathChanged();
  // The destination.
  if (!dataSource.empty() || accessFile.empty()) {
    OnOdbcDestination();
    OnDataSourceChosen();
  } else {
    OnAccessDestination();
    accessPath_->setText(FromLocal(accessFile));
    OnAccessPathChanged();
  }
  // The write mode, the columns, the filters.
  const std::string write = LowerAscii(tableReplaceMode);
  (write == "appendrows" ? append_ : write == "deleterows" ? deleteRows_ : replace_)->setChecked(true);
  const std::string columns = LowerAscii(exportColumns);
  (columns == "mapped" ? mappedColumns_ : columns == "selected" ? selectedColumns_ : allColumns_)->setChecked(true);
  OnColumnRadio();
  useFilters_->setChecked(useFilters);
  // Cancel and the action button.
  cancel_->setVisible(autoExit || optionsDialogMode);
  if (optionsDialogMode) export_->setText(QStringLiteral("&Save"));
  constructing = false;
  selectedColumnsText = pendingSelected;
  mappedColumnsText = pendingMapped;
  if (!table.empty() && tables_->currentIndex() < 0) tables_->setEditText(FromLocal(table));
  loading = false;
  // A quiet run: the export now.
  if (quiet) OnExport();
}

bool ExportPage::OdbcChosen() const { return odbc_->isChecked(); }

std::string ExportPage::DatabasePath() const {
  std::string path = ToLocal(databasePath_->text());
  EnsureExtension(path, ".pdb");
  return path;
}

std::string ExportPage::Destination() const {
  if (OdbcChosen()) return ToLocal(sources_->currentText());
  std::string path = ToLocal(accessPath_->text());
  EnsureExtension(path, ".mdb");
  return path;
}

std::string ExportPage::Table() const { return ToLocal(tables_->currentText()); }

void ExportPage::FillTables(const std::string& source) {
  FillTableList(*this, tables_, source);
  if (!constructing) return;
  SelectNoCase(tables_, table);
  if (tables_->currentIndex() < 0) tables_->setEditText(FromLocal(table));
  ClearMappings();
  ClearSelection();
}

void ExportPage::FillDatabaseFields(OwnedColumnList& list, const std::string& path) {
  if (!list.empty()) return;
  ColumnList fields;
  converter().ListDatabaseFields(&fields, path, false);
  for (ColumnInfo& c : fields) list.push_back(std::make_unique<ColumnInfo>(std::move(c)));
}

void ExportPage::FillTableColumns() {
  if (!toList.empty()) return;
  ColumnList columns;
  converter().ListColumns(&columns, Destination(), Table());
  for (ColumnInfo& c : columns) toList.push_back(std::make_unique<ColumnInfo>(std::move(c)));
}

void ExportPage::OnOdbcDestination() {
  odbc_->setChecked(true);
  access_->setChecked(false);
  accessPath_->clear();
  OnAccessPathChanged();
  for (QWidget* w : std::initializer_list<QWidget*>{odbcLabel_, sources_, administrator_}) w->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{accessLabel_, browseAccess_, accessPath_}) w->setEnabled(false);
  FillDataSourceList(*this, sources_, dataSource);
}

void ExportPage::OnAccessDestination() {
  access_->setChecked(true);
  sources_->clear();
  for (QWidget* w : std::initializer_list<QWidget*>{odbcLabel_, sources_, administrator_}) w->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{accessLabel_, browseAccess_, accessPath_}) w->setEnabled(true);
}

void ExportPage::OnDataSourceChosen() {
  ClearMappings();
  ClearSelection();
  tables_->clear();
  const std::string name = ToLocal(sources_->currentText());
  if (!name.empty()) FillTables(name);
}

void ExportPage::OnAccessPathChanged() {
  ClearMappings();
  ClearSelection();
  std::string path = ToLocal(accessPath_->text());
  EnsureExtension(path, ".mdb");
  tables_->clear();
  if (FileThere(path)) FillTables(path);
}

void ExportPage::OnTableChanged() {
  ClearMappings();
  ClearSelection();
}

void ExportPage::OnDatabasePathChanged() {
  ForgetPasswords();
  ClearMappings();
  ClearSelection();
}

void ExportPage::OnUseFilters() { useFilters = useFilters_->isChecked(); }

void ExportPage::OnColumnRadio() {
  if (allColumns_->isChecked()) {
    ClearMappings();
    ClearSelection();
    selectButton_->setEnabled(false);
    mapButton_->setEnabled(false);
  } else if (selectedColumns_->isChecked()) {
    ClearMappings();
    selectButton_->setEnabled(true);
    mapButton_->setEnabled(false);
  } else {
    ClearSelection();
    selectButton_->setEnabled(false);
    mapButton_->setEnabled(true);
  }
}

void ExportPage::OnOdbcAdministrator() { RunOdbcAdministrator(*this, sources_); }

void ExportPage::OnBrowseDatabase() {
  BrowseInto(*this, databasePath_, false, kPdbFilter, "pdb");
  OnDatabasePathChanged();
}

void ExportPage::OnBrowseAccess() {
  BrowseInto(*this, accessPath_, true, kAccessFilter, "mdb");
  OnAccessPathChanged();
}

bool ExportPage::CheckPage(bool finish, int* code) {
  const std::string path = DatabasePath();
  ExchangeOutcome outcome;
  if (path.empty() || !FileThere(path))
    outcome = ExchangeOutcome::InvalidDatabasePath;
  else if (Table().empty())
    outcome = ExchangeOutcome::NoTable;
  else if (Destination().empty())
    outcome = ExchangeOutcome::NoDataSource;
  else
    return true;
  if (finish) {
    *code = FinishExchange(ExchangeKind::Export, outcome, {}, !OdbcChosen());
  } else {
    const ExchangeOutcomeReport report = OutcomeReport(ExchangeKind::Export, outcome, {}, !OdbcChosen());
    ReportError(this, report.caption, report.text);
  }
  return false;
}

void ExportPage::OnSelectColumns() {
  const std::string path = DatabasePath();
  if (OpenDatabaseFile(this, path) != 0) return;
  if (path.empty() || !FileThere(path)) {
    const ExchangeOutcomeReport report = OutcomeReport(ExchangeKind::Export, ExchangeOutcome::InvalidDatabasePath);
    ReportError(this, report.caption, report.text);
    return;
  }
  FillDatabaseFields(columnList, path);
  if (!selectedColumnsText.empty() && selectedList.empty()) RestoreSelectedColumns();
  SelectColumnsDialog dialog(columnList, selectedList, this);
  services().RunDialog(dialog);
}

void ExportPage::OnMapColumns() {
  const std::string path = DatabasePath();
  if (OpenDatabaseFile(this, path) != 0) return;
  int code = 0;
  if (!CheckPage(false, &code)) return;
  TableList tables;
  converter().ListTables(&tables, Destination());
  const QString wanted = FromLocal(Table());
  bool found = false;
  for (const TableEntry& entry : tables)
    if (FromLocal(entry.name).compare(wanted, Qt::CaseInsensitive) == 0) found = true;
  if (!found) {
    ReportError(this, "Invalid Table Name", "You must enter the name of an existing table.");
    return;
  }
  FillDatabaseFields(fromList, path);
  FillTableColumns();
  if (!mappedColumnsText.empty() && mappingList.empty()) RestoreMappedColumns();
  MapColumnsDialog dialog(services(), fromList, toList, mappingList, QStringLiteral("Map PDB Columns to ODBC Columns"),
                          this);
  services().RunDialog(dialog);
}

void ExportPage::OnOptions() { RunOptionsDialog(this); }

int ExportPage::OnExport() {
  const bool all = allColumns_->isChecked();
  const bool selected = !all && selectedColumns_->isChecked();
  // 1. The database file with its passwords.
  const std::string path = DatabasePath();
  if (OpenDatabaseFile(this, path) != 0) return FinishExchange(ExchangeKind::Export, ExchangeOutcome::DatabaseNotOpened);
  // 2. Path, table and destination.
  int code = kExitDone;
  if (!CheckPage(true, &code)) return code;
  const std::string destination = Destination();
  const std::string tableName = Table();
  // 3. A missing Access file is made first.
  if (!OdbcChosen() && !FileThere(destination)) {
    CreateAccessFile(destination);
    if (!FileThere(destination)) return FinishExchange(ExchangeKind::Export, ExchangeOutcome::AccessCreateFailed);
  }
  // 4. The write mode.
  const int writeMode = replace_->isChecked() ? 0 : deleteRows_->isChecked() ? 2 : 1;
  // 5. Options mode: the settings go into the file the tool was started with.
  if (optionsDialogMode) {
    if (SaveExchangeSettings(mainDialog(), saveFile)) mainWindow().close();
    return kExitDone;
  }
  // 6. The export of the variant.
  int result;
  if (all) {
    result = converter().ExportAllColumns(path, destination, tableName, writeMode, useFilters);
  } else if (selected) {
    FillDatabaseFields(columnList, path);
    if (!selectedColumnsText.empty() && selectedList.empty()) RestoreSelectedColumns();
    if (selectedList.empty()) return FinishExchange(ExchangeKind::Export, ExchangeOutcome::NoColumnsSelected);
    result = converter().ExportSelectedColumns(path, destination, tableName, writeMode, useFilters, Copies(selectedList));
  } else {
    FillDatabaseFields(fromList, path);
    FillTableColumns();
    if (!mappedColumnsText.empty() && mappingList.empty()) RestoreMappedColumns();
    if (mappingList.empty()) return FinishExchange(ExchangeKind::Export, ExchangeOutcome::NoColumnsMapped);
    result = converter().ExportMappedColumns(path, destination, tableName, writeMode, useFilters, Copies(mappingList));
  }
  // 7. The outcome; a stopped export is a failure.
  if (result == kResultDone) {
    FinishExchange(ExchangeKind::Export, ExchangeOutcome::Done);
    if (autoExit) mainWindow().close();
    return kExitDone;
  }
  if (result == kResultWarning) {
    ReportMergeWarning(this);
    return kExitWarning;
  }
  return FinishExchange(ExchangeKind::Export, ExchangeOutcome::Failed, converter().LastError());
}

void ExportPage::UpdateSettings() {
  databaseFile = ToLocal(databasePath_->text());
  table = Table();
  if (OdbcChosen()) {
    dataSource = ToLocal(sources_->currentText());
    accessFile.clear();
  } else {
    dataSource.clear();
    accessFile = ToLocal(accessPath_->text());
  }
  databaseReplaceMode.clear();
  importColumns.clear();
  tableReplaceMode = replace_->isChecked() ? "deletetable" : deleteRows_->isChecked() ? "deleterows" : "appendrows";
  exportColumns = allColumns_->isChecked() ? "all" : selectedColumns_->isChecked() ? "selected" : "mapped";
}

}  // namespace corvalin::exchange
