#include "merge_page.h"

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
#include "import_page.h"
#include "page_parts.h"

namespace corvalin::exchange {

MergePage::MergePage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options)
    : ExchangePage(services, main, options) {
  setObjectName(QStringLiteral("MergePage"));
  // Taken back once the clearing steps of the set-up are done.
  const std::string pendingSelected = selectedColumnsText;
  const std::string pendingMapped = mappedColumnsText;
  const std::string pendingWhere = whereClause;

  auto* layout = new QVBoxLayout(this);
  auto* source = new QGroupBox(QStringLiteral("Source"), this);
  auto* sourceGrid = new QGridLayout(source);
  databasePath_ = new QLineEdit(source);
  databasePath_->setObjectName(QStringLiteral("1000"));
  browseDatabase_ = MakeButton(source, "1001", "&Browse");
  useFilters_ = new QCheckBox(QStringLiteral("&Apply active Corvalin filters to records being exported."), source);
  useFilters_->setObjectName(QStringLiteral("1087"));
  sourceGrid->addWidget(new QLabel(QStringLiteral("Enter a Corvalin database:"), source), 0, 0, 1, 2);
  sourceGrid->addWidget(databasePath_, 1, 0);
  sourceGrid->addWidget(browseDatabase_, 1, 1);
  sourceGrid->addWidget(useFilters_, 2, 0, 1, 2);
  sourceGrid->setColumnStretch(0, 1);
  layout->addWidget(source);

  auto* target = new QGroupBox(QStringLiteral("Select the type of data source to merge to:"), this);
  auto* targetGrid = new QGridLayout(target);
  odbc_ = MakeRadio(target, "1002", "Merge with an ODBC data source:");
  odbcLabel_ = new QLabel(QStringLiteral("Select an ODBC data source:"), target);
  odbcLabel_->setObjectName(QStringLiteral("1018"));
  sources_ = MakeDropDownList(target, "1064");
  administrator_ = MakeButton(target, "1039", "ODBC &Administrator");
  access_ = MakeRadio(target, "1004", "Merge with an MS Access database:");
  accessLabel_ = new QLabel(QStringLiteral("Enter an MS Access (.mdb) database:"), target);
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
  targetGrid->addWidget(new QLabel(QStringLiteral("Table Name:"), target), 6, 0, 1, 3);
  targetGrid->addWidget(tables_, 7, 1);
  filter_ = MakeButton(target, "1086", "&Filter");
  targetGrid->addWidget(new QLabel(QStringLiteral("Specify a filter for the incoming records."), target), 8, 0, 1, 2);
  targetGrid->addWidget(filter_, 8, 2);
  targetGrid->setColumnMinimumWidth(0, 16);
  targetGrid->setColumnStretch(1, 1);
  layout->addWidget(target);

  auto* how = new QGroupBox(QStringLiteral("Columns"), this);
  auto* howGrid = new QGridLayout(how);
  allColumns_ = MakeRadio(how, "1102", "Merge All Columns");
  selectedColumns_ = MakeRadio(how, "1103", "Merge Selected Columns");
  selectButton_ = MakeButton(how, "1071", "&Select Columns");
  mappedColumns_ = MakeRadio(how, "1104", "Merge Mapped Columns");
  mapButton_ = MakeButton(how, "1085", "&Map Columns");
  auto* columnGroup = new QButtonGroup(this);
  for (QRadioButton* r : {allColumns_, selectedColumns_, mappedColumns_}) columnGroup->addButton(r);
  howGrid->addWidget(allColumns_, 0, 0, 1, 2);
  howGrid->addWidget(selectedColumns_, 1, 0);
  howGrid->addWidget(selectButton_, 1, 1);
  howGrid->addWidget(mappedColumns_, 2, 0);
  howGrid->addWidget(mapButton_, 2, 1);
  howGrid->setColumnStretch(0, 1);
  layout->addWidget(how);

  auto* buttons = new QHBoxLayout;
  options_ = MakeButton(this, "1110", "&Options");
  cancel_ = MakeButton(this, "2", "&Cancel");
  merge_ = MakeButton(this, "1100", "&Merge");
  buttons->addWidget(options_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(merge_);
  layout->addLayout(buttons);
  for (QPushButton* b : {browseDatabase_, administrator_, browseAccess_, filter_, selectButton_, mapButton_, options_,
                         cancel_})
    b->setAutoDefault(false);
  merge_->setDefault(true);
  merge_->setAutoDefault(true);

  connect(odbc_, &QRadioButton::clicked, this, &MergePage::OnOdbcSource);
  connect(access_, &QRadioButton::clicked, this, &MergePage::OnAccessSource);
  connect(sources_, &QComboBox::activated, this, &MergePage::OnDataSourceChosen);
  connect(accessPath_, &QLineEdit::textEdited, this, &MergePage::OnAccessPathChanged);
  connect(tables_, &QComboBox::activated, this, &MergePage::OnTableChanged);
  connect(tables_->lineEdit(), &QLineEdit::textEdited, this, &MergePage::OnTableChanged);
  connect(databasePath_, &QLineEdit::textEdited, this, &MergePage::OnDatabasePathChanged);
  connect(useFilters_, &QCheckBox::clicked, this, &MergePage::OnUseFilters);
  for (QRadioButton* r : {allColumns_, selectedColumns_, mappedColumns_})
    connect(r, &QRadioButton::clicked, this, &MergePage::OnColumnRadio);
  connect(administrator_, &QPushButton::clicked, this, &MergePage::OnOdbcAdministrator);
  connect(browseDatabase_, &QPushButton::clicked, this, &MergePage::OnBrowseDatabase);
  connect(browseAccess_, &QPushButton::clicked, this, &MergePage::OnBrowseAccess);
  connect(selectButton_, &QPushButton::clicked, this, &MergePage::OnSelectColumns);
  connect(mapButton_, &QPushButton::clicked, this, &MergePage::OnMapColumns);
  connect(filter_, &QPushButton::clicked, this, &MergePage::OnFilter);
  connect(options_, &QPushButton::clicked, this, &MergePage::OnOptions);
  connect(cancel_, &QPushButton::clicked, this, &MergePage::OnCancel);
  connect(merge_, &QPushButton::clicked, this, [this] { OnMerge(); });

  // The database path.
  databasePath_->setText(FromLocal(databaseFile));
  OnDatabasePathChanged();
  // The destination.
  if (!dataSource.empty() || accessFile.empty()) {
    OnOdbcSource();
    OnDataSourceChosen();
  } else {
    OnAccessSource();
    accessPath_->setText(FromLocal(accessFile));
    OnAccessPathChanged();
  }
  // The columns, the filters.
  const std::string columns = LowerAscii(exportColumns);
  (columns == "mapped" ? mappedColumns_ : columns == "selected" ? selectedColumns_ : allColumns_)->setChecked(true);
  OnColumnRadio();
  useFilters_->setChecked(useFilters);
  // Cancel and the action button.
  cancel_->setVisible(autoExit || optionsDialogMode);
  if (optionsDialogMode) merge_->setText(QStringLiteral("&Save"));
  constructing = false;
  selectedColumnsText = pendingSelected;
  mappedColumnsText = pendingMapped;
  if (!table.empty() && tables_->currentIndex() < 0) tables_->setEditText(FromLocal(table));
  whereClause = pendingWhere;
  loading = false;
  // A quiet run: the merge now.
  if (quiet) OnMerge();
}

bool MergePage::OdbcChosen() const { return odbc_->isChecked(); }

std::string MergePage::DatabasePath() const {
  std::string path = ToLocal(databasePath_->text());
  EnsureExtension(path, ".pdb");
  return path;
}

std::string MergePage::Source() const {
  if (OdbcChosen()) return ToLocal(sources_->currentText());
  std::string path = ToLocal(accessPath_->text());
  EnsureExtension(path, ".mdb");
  return path;
}

std::string MergePage::Table() const { return ToLocal(tables_->currentText()); }

void MergePage::FillTables(const std::string& source) {
  FillTableList(*this, tables_, source);
  if (!constructing) return;
  SelectNoCase(tables_, table);
  if (tables_->currentIndex() < 0) tables_->setEditText(FromLocal(table));
  ClearMappings();
  ClearSelection();
}

void MergePage::FillDatabaseFields(OwnedColumnList& list, const std::string& path) {
  if (!list.empty()) return;
  ColumnList fields;
  converter().ListDatabaseFields(&fields, path, true);
  for (ColumnInfo& c : fields) list.push_back(std::make_unique<ColumnInfo>(std::move(c)));
}

void MergePage::FillTableColumns() {
  if (!toList.empty()) return;
  ColumnList columns;
  converter().ListColumns(&columns, Source(), Table());
  for (ColumnInfo& c : columns) toList.push_back(std::make_unique<ColumnInfo>(std::move(c)));
}

void MergePage::OnOdbcSource() {
  odbc_->setChecked(true);
  access_->setChecked(false);
  accessPath_->clear();
  OnAccessPathChanged();
  for (QWidget* w : std::initializer_list<QWidget*>{odbcLabel_, sources_, administrator_}) w->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{accessLabel_, browseAccess_, accessPath_}) w->setEnabled(false);
  FillDataSourceList(*this, sources_, dataSource);
}

void MergePage::OnAccessSource() {
  access_->setChecked(true);
  sources_->clear();
  for (QWidget* w : std::initializer_list<QWidget*>{odbcLabel_, sources_, administrator_}) w->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{accessLabel_, browseAccess_, accessPath_}) w->setEnabled(true);
}

void MergePage::OnDataSourceChosen() {
  ClearMappings();
  ClearSelection();
  tables_->clear();
  const std::string name = ToLocal(sources_->currentText());
  if (!name.empty()) FillTables(name);
}

void MergePage::OnAccessPathChanged() {
  ClearMappings();
  ClearSelection();
  std::string path = ToLocal(accessPath_->text());
  EnsureExtension(path, ".mdb");
  tables_->clear();
  if (FileThere(path)) FillTables(path);
}

void MergePage::OnTableChanged() {
  ClearMappings();
  ClearSelection();
}

void MergePage::OnDatabasePathChanged() {
  ForgetPasswords();
  ClearMappings();
  ClearSelection();
}

void MergePage::OnUseFilters() { useFilters = useFilters_->isChecked(); }

void MergePage::OnColumnRadio() {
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

void MergePage::OnOdbcAdministrator() { RunOdbcAdministrator(*this, sources_); }

void MergePage::OnBrowseDatabase() {
  BrowseInto(*this, databasePath_, false, kPdbFilter, "pdb");
  OnDatabasePathChanged();
}

void MergePage::OnBrowseAccess() {
  BrowseInto(*this, accessPath_, true, kAccessFilter, "mdb");
  OnAccessPathChanged();
}

void MergePage::ReportOutcome(ExchangeOutcome outcome) {
  const ExchangeOutcomeReport report = OutcomeReport(ExchangeKind::Merge, outcome, {}, !OdbcChosen());
  ReportError(this, report.caption, report.text);
}

void MergePage::OnSelectColumns() {
  const std::string path = DatabasePath();
  if (OpenDatabaseFile(this, path) != 0) return;
  if (path.empty() || !FileThere(path)) return ReportOutcome(ExchangeOutcome::InvalidDatabasePath);
  FillDatabaseFields(columnList, path);
  if (!selectedColumnsText.empty() && selectedList.empty()) RestoreSelectedColumns();
  SelectColumnsDialog dialog(columnList, selectedList, this);
  services().RunDialog(dialog);
}

void MergePage::OnMapColumns() {
  const std::string path = DatabasePath();
  if (OpenDatabaseFile(this, path) != 0) return;
  if (path.empty() || !FileThere(path)) return ReportOutcome(ExchangeOutcome::InvalidDatabasePath);
  if (Table().empty()) return ReportOutcome(ExchangeOutcome::NoTable);
  if (Source().empty()) return ReportOutcome(ExchangeOutcome::NoDataSource);
  TableList tables;
  converter().ListTables(&tables, Source());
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

void MergePage::OnFilter() {
  // The import page's texts: the filter is on the incoming rows.
  ExchangeOutcome outcome = ExchangeOutcome::Done;
  if (Source().empty())
    outcome = ExchangeOutcome::NoDataSource;
  else if (Table().empty())
    outcome = ExchangeOutcome::NoTable;
  if (outcome != ExchangeOutcome::Done) {
    const ExchangeOutcomeReport report = OutcomeReport(ExchangeKind::Import, outcome, {}, !OdbcChosen());
    ReportError(this, report.caption, report.text);
    return;
  }
  OwnedColumnList own;
  ColumnList columns;
  converter().ListColumns(&columns, Source(), Table());
  for (ColumnInfo& c : columns) own.push_back(std::make_unique<ColumnInfo>(std::move(c)));
  FilterDialog dialog(own, whereClause, this);
  if (services().RunDialog(dialog) == kDialogOk) whereClause = dialog.WhereClause();
}

void MergePage::OnOptions() { RunOptionsDialog(this); }

int MergePage::OnMerge() {
  const bool all = allColumns_->isChecked();
  const bool selected = !all && selectedColumns_->isChecked();
  // 1.-2. The path; an existing file is opened with its passwords, a missing one is built by the merge.
  const std::string path = DatabasePath();
  if (path.empty()) return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::InvalidDatabasePath);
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
    CreateAccessFile(source);
    if (!FileThere(source)) return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::AccessCreateFailed);
  }
  // 6. The name of a database the merge builds.
  const std::string name = exists ? std::string() : ImportDatabaseName(path);
  // 7. Options mode: the settings go into the file the tool was started with.
  if (optionsDialogMode) {
    if (SaveExchangeSettings(mainDialog(), saveFile)) mainWindow().close();
    return kExitDone;
  }
  // 8. The merge of the variant.
  int result;
  if (all) {
    result = converter().MergeAllColumns(name, path, source, tableName, useFilters, whereClause);
  } else if (selected) {
    FillDatabaseFields(columnList, path);
    if (!selectedColumnsText.empty() && selectedList.empty()) RestoreSelectedColumns();
    if (selectedList.empty()) return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::NoColumnsSelected);
    result = converter().MergeSelectedColumns(name, path, source, tableName, useFilters, whereClause,
                                              Copies(selectedList));
  } else {
    FillDatabaseFields(fromList, path);
    FillTableColumns();
    if (!mappedColumnsText.empty() && mappingList.empty()) RestoreMappedColumns();
    if (mappingList.empty()) return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::NoColumnsMapped);
    result = converter().MergeMappedColumns(name, path, source, tableName, useFilters, whereClause,
                                            Copies(mappingList));
  }
  // 9. The outcome; a stopped merge is a failure, so that the sync utility logs it as not done.
  if (result == kResultDone) {
    FinishExchange(ExchangeKind::Merge, ExchangeOutcome::Done);
    if (autoExit) mainWindow().close();
    return kExitDone;
  }
  if (result == kResultWarning) {
    ReportMergeWarning(this);
    return kExitWarning;
  }
  return FinishExchange(ExchangeKind::Merge, ExchangeOutcome::Failed, converter().LastError());
}

void MergePage::UpdateSettings() {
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
  exportColumns = allColumns_->isChecked() ? "all" : selectedColumns_->isChecked() ? "selected" : "mapped";
}

}  // namespace corvalin::exchange
