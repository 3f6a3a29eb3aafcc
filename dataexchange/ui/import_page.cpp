#include "import_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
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

namespace {

constexpr const char* kFilterNote =
    "\n\nNote: You have a filter specified for this import.\n      Please check the syntax to ensure this is not "
    "the error source.";

}  // namespace

std::string ImportDatabaseName(const std::string& path) {
  std::string name = LowerAscii(ToLocal(QFileInfo(FromLocal(path)).fileName()));
  const size_t at = name.find(".pdb");
  if (at != std::string::npos) name.erase(at, 4);
  return name;
}

ImportPage::ImportPage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options)
    : ExchangePage(services, main, options) {
  setObjectName(QStringLiteral("ImportPage"));
  // Step 8 takes these once the clearing steps below are done.
  const std::string pendingSelected = selectedColumnsText;
  const std::string pendingMapped = mappedColumnsText;
  const std::string pendingWhere = whereClause;

  auto* layout = new QVBoxLayout(this);
  auto* source = new QGroupBox(QStringLiteral("Source"), this);
  auto* sourceGrid = new QGridLayout(source);
  odbc_ = MakeRadio(source, "1065", "Import from an ODBC data source:");
  odbcLabel_ = new QLabel(QStringLiteral("Select an ODBC data source to import from:"), source);
  odbcLabel_->setObjectName(QStringLiteral("1070"));
  sources_ = MakeDropDownList(source, "1061");
  administrator_ = MakeButton(source, "1039", "ODBC &Administrator");
  access_ = MakeRadio(source, "1066", "Import directly from an MS Access database:");
  accessLabel_ = new QLabel(QStringLiteral("Enter an MS Access (.mdb) database to import from:"), source);
  accessLabel_->setObjectName(QStringLiteral("1069"));
  accessPath_ = new QLineEdit(source);
  accessPath_->setObjectName(QStringLiteral("1067"));
  browseAccess_ = MakeButton(source, "1006", "&Browse");
  tables_ = MakeDropDownList(source, "1062");
  filter_ = MakeButton(source, "1086", "&Filter");
  auto* sourceGroup = new QButtonGroup(this);
  sourceGroup->addButton(odbc_);
  sourceGroup->addButton(access_);
  sourceGrid->addWidget(odbc_, 0, 0, 1, 3);
  sourceGrid->addWidget(odbcLabel_, 1, 1, 1, 2);
  sourceGrid->addWidget(sources_, 2, 1);
  sourceGrid->addWidget(administrator_, 2, 2);
  sourceGrid->addWidget(access_, 3, 0, 1, 3);
  sourceGrid->addWidget(accessLabel_, 4, 1, 1, 2);
  sourceGrid->addWidget(accessPath_, 5, 1);
  sourceGrid->addWidget(browseAccess_, 5, 2);
  sourceGrid->addWidget(new QLabel(QStringLiteral("Select the table to import data from:"), source), 6, 0, 1, 3);
  sourceGrid->addWidget(tables_, 7, 1);
  sourceGrid->addWidget(new QLabel(QStringLiteral("Specify a filter for the incoming records."), source), 8, 0, 1, 2);
  sourceGrid->addWidget(filter_, 8, 2);
  sourceGrid->setColumnMinimumWidth(0, 16);
  sourceGrid->setColumnStretch(1, 1);
  layout->addWidget(source);

  auto* target = new QGroupBox(QStringLiteral("Destination"), this);
  auto* targetGrid = new QGridLayout(target);
  databasePath_ = new QLineEdit(target);
  databasePath_->setObjectName(QStringLiteral("1000"));
  browseDatabase_ = MakeButton(target, "1016", "B&rowse");
  replace_ = MakeRadio(target, "1038", "Delete and Replace Corvalin database");
  deleteRecords_ = MakeRadio(target, "1078", "Delete any existing Corvalin records");
  append_ = MakeRadio(target, "1025", "Append Records to existing Corvalin database");
  allColumns_ = MakeRadio(target, "1055", "Import All Columns");
  selectedColumns_ = MakeRadio(target, "1056", "Import Selected Columns");
  selectButton_ = MakeButton(target, "1071", "&Select Columns");
  mappedColumns_ = MakeRadio(target, "1057", "Import Mapped Columns");
  mapButton_ = MakeButton(target, "1049", "&Map Columns");
  auto* writeGroup = new QButtonGroup(this);
  for (QRadioButton* r : {replace_, deleteRecords_, append_}) writeGroup->addButton(r);
  auto* columnGroup = new QButtonGroup(this);
  for (QRadioButton* r : {allColumns_, selectedColumns_, mappedColumns_}) columnGroup->addButton(r);
  targetGrid->addWidget(
      new QLabel(QStringLiteral("Enter the path and name of the destination Corvalin database:"), target), 0, 0, 1, 2);
  targetGrid->addWidget(databasePath_, 1, 0);
  targetGrid->addWidget(browseDatabase_, 1, 1);
  targetGrid->addWidget(replace_, 2, 0, 1, 2);
  targetGrid->addWidget(deleteRecords_, 3, 0, 1, 2);
  targetGrid->addWidget(append_, 4, 0, 1, 2);
  targetGrid->addWidget(allColumns_, 5, 0, 1, 2);
  targetGrid->addWidget(selectedColumns_, 6, 0);
  targetGrid->addWidget(selectButton_, 6, 1);
  targetGrid->addWidget(mappedColumns_, 7, 0);
  targetGrid->addWidget(mapButton_, 7, 1);
  targetGrid->setColumnStretch(0, 1);
  layout->addWidget(target);

  auto* buttons = new QHBoxLayout;
  options_ = MakeButton(this, "1110", "&Options");
  cancel_ = MakeButton(this, "2", "&Cancel");
  import_ = MakeButton(this, "1054", "&Import");
  import_->setDefault(true);
  buttons->addWidget(options_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(import_);
  layout->addLayout(buttons);
  for (QPushButton* b : {administrator_, browseAccess_, filter_, browseDatabase_, selectButton_, mapButton_, options_,
                         cancel_, import_})
    b->setAutoDefault(false);
  import_->setAutoDefault(true);

  connect(odbc_, &QRadioButton::clicked, this, &ImportPage::OnOdbcSource);
  connect(access_, &QRadioButton::clicked, this, &ImportPage::OnAccessSource);
  connect(sources_, &QComboBox::activated, this, &ImportPage::OnDataSourceChosen);
  connect(accessPath_, &QLineEdit::textEdited, this, &ImportPage::OnAccessPathChanged);
  connect(tables_, &QComboBox::activated, this, &ImportPage::OnTableChanged);
  connect(databasePath_, &QLineEdit::textEdited, this, &ImportPage::OnDatabasePathChanged);
  for (QRadioButton* r : {allColumns_, selectedColumns_, mappedColumns_})
    connect(r, &QRadioButton::clicked, this, &ImportPage::OnColumnRadio);
  connect(administrator_, &QPushButton::clicked, this, &ImportPage::OnOdbcAdministrator);
  connect(browseAccess_, &QPushButton::clicked, this, &ImportPage::OnBrowseAccess);
  connect(browseDatabase_, &QPushButton::clicked, this, &ImportPage::OnBrowseDatabase);
  connect(selectButton_, &QPushButton::clicked, this, &ImportPage::OnSelectColumns);
  connect(mapButton_, &QPushButton::clicked, this, &ImportPage::OnMapColumns);
  connect(filter_, &QPushButton::clicked, this, &ImportPage::OnFilter);
  connect(options_, &QPushButton::clicked, this, &ImportPage::OnOptions);
  connect(cancel_, &QPushButton::clicked, this, &ImportPage::OnCancel);
  connect(import_, &QPushButton::clicked, this, [this] { OnImport(); });

  // 2. The source.
  if (!dataSource.empty() || accessFile.empty()) {
    OnOdbcSource();
    OnDataSourceChosen();
  } else {
    OnAccessSource();
    SetText(accessPath_, accessFile);
    OnAccessPathChanged();
  }
  // 3. The database path.
  SetText(databasePath_, databaseFile);
  OnDatabasePathChanged();
  // 4. The write mode; 5. the columns.
  const std::string write = LowerAscii(databaseReplaceMode);
  (write == "appendrows" ? append_ : write == "deleterows" ? deleteRecords_ : replace_)->setChecked(true);
  const std::string columns = LowerAscii(importColumns);
  (columns == "mapped" ? mappedColumns_ : columns == "selected" ? selectedColumns_ : allColumns_)->setChecked(true);
  OnColumnRadio();
  // 6. Cancel and the action button.
  cancel_->setVisible(autoExit || optionsDialogMode);
  if (optionsDialogMode) import_->setText(QStringLiteral("&Save"));
  // 7.-9.
  constructing = false;
  selectedColumnsText = pendingSelected;
  mappedColumnsText = pendingMapped;
  whereClause = pendingWhere;
  loading = false;
  // 10. A quiet run: the import now.
  if (quiet) OnImport();
}

void ImportPage::SetText(QLineEdit* edit, const std::string& text) { edit->setText(FromLocal(text)); }

bool ImportPage::OdbcChosen() const { return odbc_->isChecked(); }

std::string ImportPage::Source() const {
  if (OdbcChosen()) return ToLocal(sources_->currentText());
  std::string path = ToLocal(accessPath_->text());
  EnsureExtension(path, ".mdb");
  return path;
}

std::string ImportPage::Table() const { return ToLocal(tables_->currentText()); }

std::string ImportPage::DatabasePath() const {
  std::string path = ToLocal(databasePath_->text());
  EnsureExtension(path, ".pdb");
  return path;
}

void ImportPage::FillDataSources(const std::string& select) { FillDataSourceList(*this, sources_, select); }

void ImportPage::FillTables(const std::string& source) {
  FillTableList(*this, tables_, source);
  if (constructing) {
    SelectNoCase(tables_, table);
    if (tables_->currentIndex() >= 0) OnTableChanged();
  }
}

void ImportPage::FillColumnList(OwnedColumnList& list) {
  if (!list.empty()) return;
  ColumnList columns;
  converter().ListColumns(&columns, Source(), Table());
  for (ColumnInfo& c : columns) list.push_back(std::make_unique<ColumnInfo>(std::move(c)));
}

void ImportPage::FillDatabaseFields(const std::string& path) {
  if (!toList.empty()) return;
  ColumnList fields;
  converter().ListDatabaseFields(&fields, path, false);
  for (ColumnInfo& c : fields) toList.push_back(std::make_unique<ColumnInfo>(std::move(c)));
}

void ImportPage::OnOdbcSource() {
  odbc_->setChecked(true);
  SetText(accessPath_, "");
  OnAccessPathChanged();
  for (QWidget* w : std::initializer_list<QWidget*>{odbcLabel_, sources_, administrator_}) w->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{accessLabel_, browseAccess_, accessPath_}) w->setEnabled(false);
  tables_->clear();
  FillDataSources(dataSource);
}

void ImportPage::OnAccessSource() {
  access_->setChecked(true);
  sources_->clear();
  for (QWidget* w : std::initializer_list<QWidget*>{odbcLabel_, sources_, administrator_}) w->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{accessLabel_, browseAccess_, accessPath_}) w->setEnabled(true);
  tables_->clear();
}

void ImportPage::OnDataSourceChosen() {
  ClearSelection();
  ClearMappings();
  ClearWhereClause();
  tables_->clear();
  const std::string name = ToLocal(sources_->currentText());
  if (!name.empty()) FillTables(name);
}

void ImportPage::OnAccessPathChanged() {
  std::string path = ToLocal(accessPath_->text());
  EnsureExtension(path, ".mdb");
  tables_->clear();
  ClearSelection();
  ClearMappings();
  if (FileThere(path)) FillTables(path);
}

void ImportPage::OnTableChanged() {
  ClearSelection();
  ClearMappings();
  ClearWhereClause();
}

void ImportPage::OnDatabasePathChanged() {
  ForgetPasswords();
  ClearMappings();
}

void ImportPage::OnColumnRadio() {
  if (allColumns_->isChecked()) {
    ClearSelection();
    ClearMappings();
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

void ImportPage::OnOdbcAdministrator() { RunOdbcAdministrator(*this, sources_); }

void ImportPage::OnBrowseAccess() {
  BrowseInto(*this, accessPath_, false, kAccessFilter, "mdb");
  OnAccessPathChanged();
}

void ImportPage::OnBrowseDatabase() {
  BrowseInto(*this, databasePath_, true, kPdbFilter, "pdb");
  OnDatabasePathChanged();
}

bool ImportPage::CheckSource(bool finish) {
  ExchangeOutcome outcome;
  if (Source().empty())
    outcome = ExchangeOutcome::NoDataSource;
  else if (Table().empty())
    outcome = ExchangeOutcome::NoTable;
  else
    return true;
  if (finish) {
    FinishExchange(ExchangeKind::Import, outcome, {}, !OdbcChosen());
  } else {
    const ExchangeOutcomeReport report = OutcomeReport(ExchangeKind::Import, outcome, {}, !OdbcChosen());
    ReportError(this, report.caption, report.text);
  }
  return false;
}

void ImportPage::OnSelectColumns() {
  if (!CheckSource(false)) return;
  FillColumnList(columnList);
  if (!selectedColumnsText.empty() && selectedList.empty()) RestoreSelectedColumns();
  SelectColumnsDialog dialog(columnList, selectedList, this);
  services().RunDialog(dialog);
}

void ImportPage::OnFilter() {
  if (!CheckSource(false)) return;
  FillColumnList(columnList);
  if (!selectedColumnsText.empty() && selectedList.empty()) RestoreSelectedColumns();
  FilterDialog dialog(columnList, whereClause, this);
  if (services().RunDialog(dialog) == kDialogOk) whereClause = dialog.WhereClause();
}

void ImportPage::OnMapColumns() {
  const std::string path = DatabasePath();
  if (OpenDatabaseFile(this, path) != 0) return;
  if (!CheckSource(false)) return;
  if (path.empty() || !FileThere(path)) {
    ReportError(this, "Invalid Corvalin PDB",
                path.empty() ? OutcomeReport(ExchangeKind::Import, ExchangeOutcome::InvalidDatabasePath).text
                             : "You must enter the path to a valid Corvalin pdb.");
    return;
  }
  FillColumnList(fromList);
  FillDatabaseFields(path);
  if (!mappedColumnsText.empty() && mappingList.empty()) RestoreMappedColumns();
  MapColumnsDialog dialog(services(), fromList, toList, mappingList, QStringLiteral("Map ODBC Columns to Corvalin Columns"),
                          this);
  services().RunDialog(dialog);
}

void ImportPage::OnOptions() { RunOptionsDialog(this); }

int ImportPage::OnImport() {
  const bool all = allColumns_->isChecked();
  const bool selected = !all && selectedColumns_->isChecked();
  const bool mapped = !all && !selected;
  // 1. The database file with its passwords.
  const std::string path = DatabasePath();
  if (OpenDatabaseFile(this, path) != 0) return FinishExchange(ExchangeKind::Import, ExchangeOutcome::DatabaseNotOpened);
  // 2. Source and table.
  if (!CheckSource(true)) return Source().empty() ? kExitNoDataSource : kExitNoTable;
  // 3. The columns of the variant.
  if (selected) {
    FillColumnList(columnList);
    if (!selectedColumnsText.empty() && selectedList.empty()) RestoreSelectedColumns();
    if (selectedList.empty()) return FinishExchange(ExchangeKind::Import, ExchangeOutcome::NoColumnsSelected);
  } else if (mapped) {
    FillColumnList(fromList);
    FillDatabaseFields(path);
    if (!mappedColumnsText.empty() && mappingList.empty()) RestoreMappedColumns();
    if (mappingList.empty()) return FinishExchange(ExchangeKind::Import, ExchangeOutcome::NoColumnsMapped);
  }
  // 4. The path.
  if (path.empty()) return FinishExchange(ExchangeKind::Import, ExchangeOutcome::InvalidDatabasePath);
  // 5.-6. Name and write mode.
  const std::string name = ImportDatabaseName(path);
  const int writeMode = replace_->isChecked() ? 0 : deleteRecords_->isChecked() ? 2 : 1;
  // 7. Options mode: the settings go into the file the tool was started with.
  if (optionsDialogMode) {
    if (SaveExchangeSettings(mainDialog(), saveFile)) mainWindow().close();
    return kExitDone;
  }
  // 8. The import.
  const std::string source = Source();
  const std::string tableName = Table();
  int result;
  if (all)
    result = converter().ImportAllColumns(name, path, source, tableName, whereClause, writeMode);
  else if (selected)
    result = converter().ImportSelectedColumns(name, path, source, tableName, Copies(selectedList), whereClause, writeMode);
  else
    result = converter().ImportMappedColumns(name, path, source, tableName, Copies(mappingList), whereClause, writeMode);
  // 9. The outcome.
  if (result == kResultDone) {
    FinishExchange(ExchangeKind::Import, ExchangeOutcome::Done);
    if (autoExit) mainWindow().close();
    return kExitDone;
  }
  if (result == kResultWarning) {
    ReportMergeWarning(this);
    return kExitWarning;
  }
  std::string detail = converter().LastError();
  if (all && !whereClause.empty()) detail += kFilterNote;
  return FinishExchange(ExchangeKind::Import, ExchangeOutcome::Failed, detail);
}

void ImportPage::UpdateSettings() {
  databaseFile = ToLocal(databasePath_->text());
  table = Table();
  if (OdbcChosen()) {
    dataSource = ToLocal(sources_->currentText());
    accessFile.clear();
  } else {
    dataSource.clear();
    accessFile = ToLocal(accessPath_->text());
  }
  databaseReplaceMode = replace_->isChecked() ? "deletetable" : deleteRecords_->isChecked() ? "deleterows" : "appendrows";
  importColumns = allColumns_->isChecked() ? "all" : selectedColumns_->isChecked() ? "selected" : "mapped";
}

}  // namespace corvalin::exchange
