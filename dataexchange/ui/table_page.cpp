/*
 * Holds the controls and handlers the import, export and merge pages share: the source group,
 * database path, write-mode and column radios and the buttons, built by helpers a subclass
 * constructor calls before ConnectControls. Set-up runs in a fixed order: copies of the stored
 * column names and where clause are taken at construction, before the set-up handlers call
 * ClearSelection, ClearMappings and ClearWhereClause, and EndSetUp puts them back once
 * constructing is false, then starts a quiet run. The source handlers keep the table list,
 * selection, mappings and, for imports, the where clause in step with the chosen source and table.
 * Column lists are read lazily from the converter into owned lists, and EndExchange and
 * CheckPathTableSource turn results and missing input into exit codes or messages.
 */
#include "table_page.h"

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
#include "file_checks.h"
#include "exchange_services.h"
#include "exchange_settings.h"

namespace corvalin::exchange {

// kind_ chooses the outcome texts, and whether the database fields are listed for a merge.
TablePage::TablePage(ExchangeServices& services, ExchangeMainDialog& main, const ExchangeCommandLine& options,
                     ExchangeKind kind)
    : ExchangePage(services, main, options),
      kind_(kind),
      pendingSelected_(selectedColumnNames),
      pendingMapped_(mappedColumnNames),
      pendingWhere_(whereClause) {}

// Stores the controls in the members that ConnectControls and the handlers use, so it must run
// before ConnectControls; the ODBC and .mdb radios share one button group, so only one is checked.
QGroupBox* TablePage::MakeSourceGroup(const SourceTexts& t) {
  auto* box = new QGroupBox(QString::fromLatin1(t.title), this);
  auto* grid = new QGridLayout(box);
  odbc_ = MakeRadio(box, t.odbcId, t.odbcText);
  odbcLabel_ = new QLabel(QString::fromLatin1(t.odbcLabelText), box);
  odbcLabel_->setObjectName(QString::fromLatin1(t.odbcLabelId));
  sources_ = MakeDropDownList(box, t.sourcesId);
  administrator_ = MakeButton(box, "1039", "ODBC &Administrator");
  access_ = MakeRadio(box, t.accessId, t.accessText);
  accessLabel_ = new QLabel(QString::fromLatin1(t.accessLabelText), box);
  accessLabel_->setObjectName(QString::fromLatin1(t.accessLabelId));
  accessPath_ = new QLineEdit(box);
  accessPath_->setObjectName(QString::fromLatin1(t.accessPathId));
  browseAccess_ = MakeButton(box, "1006", t.browseAccessText);
  tables_ = MakeDropDownList(box, t.tablesId);
  // Editable with NoInsert: a table name can be typed without being added to the entries.
  if (t.typedTables) {
    tables_->setEditable(true);
    tables_->setInsertPolicy(QComboBox::NoInsert);
  }
  auto* group = new QButtonGroup(this);
  group->addButton(odbc_);
  group->addButton(access_);
  grid->addWidget(odbc_, 0, 0, 1, 3);
  grid->addWidget(odbcLabel_, 1, 1, 1, 2);
  grid->addWidget(sources_, 2, 1);
  grid->addWidget(administrator_, 2, 2);
  grid->addWidget(access_, 3, 0, 1, 3);
  grid->addWidget(accessLabel_, 4, 1, 1, 2);
  grid->addWidget(accessPath_, 5, 1);
  grid->addWidget(browseAccess_, 5, 2);
  grid->addWidget(new QLabel(QString::fromLatin1(t.tableLabel), box), 6, 0, 1, 3);
  grid->addWidget(tables_, 7, 1);
  // ConnectControls connects filter_ only when it is set, so pages without this row lose nothing.
  if (t.filter) {
    filter_ = MakeButton(box, "1086", "&Filter");
    grid->addWidget(new QLabel(QStringLiteral("Specify a filter for the incoming records."), box), 8, 0, 1, 2);
    grid->addWidget(filter_, 8, 2);
  }
  // Column 0 is a narrow indent under the radios; column 1 takes the spare width.
  grid->setColumnMinimumWidth(0, 16);
  grid->setColumnStretch(1, 1);
  return box;
}

void TablePage::AddDatabasePath(QWidget* box, QGridLayout* grid, int row, const char* label, const char* browseId,
                                const char* browseText) {
  databasePath_ = new QLineEdit(box);
  databasePath_->setObjectName(QStringLiteral("1000"));
  browseDatabase_ = MakeButton(box, browseId, browseText);
  grid->addWidget(new QLabel(QString::fromLatin1(label), box), row, 0, 1, 2);
  grid->addWidget(databasePath_, row + 1, 0);
  grid->addWidget(browseDatabase_, row + 1, 1);
}

void TablePage::AddUseFilters(QWidget* box, QGridLayout* grid, int row) {
  useFilters_ = new QCheckBox(QStringLiteral("&Apply active Corvalin filters to records being exported."), box);
  useFilters_->setObjectName(QStringLiteral("1087"));
  grid->addWidget(useFilters_, row, 0, 1, 2);
}

// The ids and texts are in the order replace, empty first, append, and the radios fill consecutive
// grid rows from row.
void TablePage::AddWriteModeRadios(QWidget* box, QGridLayout* grid, int row, const RadioTexts& t) {
  replace_ = MakeRadio(box, t.ids[0], t.texts[0]);
  emptyFirst_ = MakeRadio(box, t.ids[1], t.texts[1]);
  append_ = MakeRadio(box, t.ids[2], t.texts[2]);
  auto* group = new QButtonGroup(this);
  int at = row;
  for (QRadioButton* r : {replace_, emptyFirst_, append_}) {
    group->addButton(r);
    grid->addWidget(r, at++, 0, 1, 2);
  }
}

void TablePage::AddColumnRadios(QWidget* box, QGridLayout* grid, int row, const RadioTexts& t, const char* mapId) {
  allColumns_ = MakeRadio(box, t.ids[0], t.texts[0]);
  selectedColumns_ = MakeRadio(box, t.ids[1], t.texts[1]);
  selectButton_ = MakeButton(box, "1071", "&Select Columns");
  mappedColumns_ = MakeRadio(box, t.ids[2], t.texts[2]);
  mapButton_ = MakeButton(box, mapId, "&Map Columns");
  auto* group = new QButtonGroup(this);
  for (QRadioButton* r : {allColumns_, selectedColumns_, mappedColumns_}) group->addButton(r);
  grid->addWidget(allColumns_, row, 0, 1, 2);
  grid->addWidget(selectedColumns_, row + 1, 0);
  grid->addWidget(selectButton_, row + 1, 1);
  grid->addWidget(mappedColumns_, row + 2, 0);
  grid->addWidget(mapButton_, row + 2, 1);
}

void TablePage::AddButtons(QVBoxLayout* layout, const char* actionId, const char* actionText) {
  auto* buttons = new QHBoxLayout;
  options_ = MakeButton(this, "1110", "&Options");
  cancel_ = MakeButton(this, "2", "&Cancel");
  action_ = MakeButton(this, actionId, actionText);
  buttons->addWidget(options_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(action_);
  layout->addLayout(buttons);
  // Only the action button is auto-default, so Enter triggers it wherever the focus is.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(b == action_);
  action_->setDefault(true);
}

// Every control used here must already exist; useFilters_ and filter_ are optional and skipped
// when unset.
void TablePage::ConnectControls() {
  connect(odbc_, &QRadioButton::clicked, this, &TablePage::OnOdbcSource);
  connect(access_, &QRadioButton::clicked, this, &TablePage::OnAccessSource);
  connect(sources_, &QComboBox::activated, this, &TablePage::OnDataSourceChosen);
  connect(accessPath_, &QLineEdit::textEdited, this, &TablePage::OnAccessPathChanged);
  connect(tables_, &QComboBox::activated, this, &TablePage::OnTableChanged);
  // A typed table name reaches OnTableChanged through the line edit, since activated fires only
  // when an entry is chosen.
  if (tables_->isEditable()) connect(tables_->lineEdit(), &QLineEdit::textEdited, this, &TablePage::OnTableChanged);
  connect(databasePath_, &QLineEdit::textEdited, this, &TablePage::OnDatabasePathChanged);
  if (useFilters_) connect(useFilters_, &QCheckBox::clicked, this, &TablePage::OnUseFilters);
  for (QRadioButton* r : {allColumns_, selectedColumns_, mappedColumns_})
    connect(r, &QRadioButton::clicked, this, &TablePage::OnColumnRadio);
  connect(administrator_, &QPushButton::clicked, this, &TablePage::OnOdbcAdministrator);
  connect(browseDatabase_, &QPushButton::clicked, this, &TablePage::OnBrowseDatabase);
  connect(browseAccess_, &QPushButton::clicked, this, &TablePage::OnBrowseAccess);
  connect(selectButton_, &QPushButton::clicked, this, [this] { OnSelectColumns(); });
  connect(mapButton_, &QPushButton::clicked, this, [this] { OnMapColumns(); });
  if (filter_) connect(filter_, &QPushButton::clicked, this, [this] { OnFilter(); });
  connect(options_, &QPushButton::clicked, this, &TablePage::OnOptions);
  connect(cancel_, &QPushButton::clicked, this, &TablePage::OnCancel);
  connect(action_, &QPushButton::clicked, this, &TablePage::OnActionClick);
}

void TablePage::ChooseStoredSource() {
  // A stored data source, or no stored .mdb file, picks ODBC; only a stored file with no data
  // source picks the file source, and with both empty ODBC is chosen.
  if (!dataSource.empty() || accessFile.empty()) {
    OnOdbcSource();
    OnDataSourceChosen();
  } else {
    OnAccessSource();
    // The path is set after OnAccessSource, and OnAccessPathChanged is called because setText
    // emits no textEdited.
    accessPath_->setText(FromLocal(accessFile));
    OnAccessPathChanged();
  }
}

void TablePage::EndSetUp(const std::string& writeSetting, const std::string& columnsSetting) {
  if (replace_) {
    // Case is ignored, so "AppendRows" picks append; any other value, an empty one included, picks
    // replace.
    const std::string write = LowerAscii(writeSetting);
    (write == "appendrows" ? append_ : write == "deleterows" ? emptyFirst_ : replace_)->setChecked(true);
  }
  const std::string columns = LowerAscii(columnsSetting);
  (columns == "mapped" ? mappedColumns_ : columns == "selected" ? selectedColumns_ : allColumns_)->setChecked(true);
  // Brings the Select and Map buttons in line with the restored radio; it may clear names, which
  // are put back just below.
  OnColumnRadio();
  if (useFilters_) useFilters_->setChecked(useFilters);
  // Cancel is shown only when the page closes by itself or saves options.
  cancel_->setVisible(autoExit || optionsDialogMode);
  if (optionsDialogMode) action_->setText(QStringLiteral("&Save"));
  constructing = false;
  // Put back only now, after every set-up handler that clears them has run.
  selectedColumnNames = pendingSelected_;
  mappedColumnNames = pendingMapped_;
  // A stored table that the list does not hold is still shown as typed text in an editable list.
  if (tables_->isEditable() && !table.empty() && tables_->currentIndex() < 0) tables_->setEditText(FromLocal(table));
  whereClause = pendingWhere_;
  loading = false;
  // Last, so a quiet run starts with every setting in place; it calls OnAction directly, skipping
  // the confirmation in OnActionClick.
  if (quiet) OnAction();
}

bool TablePage::OdbcChosen() const { return odbc_->isChecked(); }

std::string TablePage::Source() const {
  if (OdbcChosen()) return ToLocal(sources_->currentText());
  std::string path = ToLocal(accessPath_->text());
  EnsureExtension(path, ".mdb");
  return path;
}

std::string TablePage::Table() const { return ToLocal(tables_->currentText()); }

std::string TablePage::DatabasePath() const {
  std::string path = ToLocal(databasePath_->text());
  EnsureExtension(path, ".pdb");
  return path;
}

void TablePage::OnActionClick() {
  if (!optionsDialogMode) {
    // Pages without write-mode radios pass -1; an empty question skips the confirmation, and
    // declining it stops the exchange.
    const QString question = DestroyingQuestion(replace_ && emptyFirst_ ? WriteMode() : -1);
    if (!question.isEmpty() && !services().ConfirmDestroying(this, QStringLiteral("Delete"), question)) return;
  }
  OnAction();
}

// Replace is 0, append 1, empty first 2.
int TablePage::WriteMode() const { return replace_->isChecked() ? 0 : emptyFirst_->isChecked() ? 2 : 1; }

// These values are those EndSetUp reads back, so a saved setting restores the same radio.
std::string TablePage::WriteModeSetting() const {
  return replace_->isChecked() ? "deletetable" : emptyFirst_->isChecked() ? "deleterows" : "appendrows";
}

std::string TablePage::ColumnsSetting() const {
  return allColumns_->isChecked() ? "all" : selectedColumns_->isChecked() ? "selected" : "mapped";
}

void TablePage::UpdateSourceSettings() {
  // The raw text is stored, without the extension DatabasePath adds.
  databaseFile = ToLocal(databasePath_->text());
  table = Table();
  // Only one source kind is kept and the other cleared, so ChooseStoredSource picks the right
  // radio next time.
  if (OdbcChosen()) {
    dataSource = ToLocal(sources_->currentText());
    accessFile.clear();
  } else {
    dataSource.clear();
    accessFile = ToLocal(accessPath_->text());
  }
}

// Returns whether the source connected; during construction it also puts back the stored table,
// running OnTableChanged for an import that finds it, and otherwise showing an unlisted name as
// typed text.
bool TablePage::FillTables(const std::string& source) {
  const bool connected = FillTableList(*this, tables_, source);
  if (!constructing) return connected;
  SelectNoCase(tables_, table);
  if (Importing()) {
    if (tables_->currentIndex() >= 0) OnTableChanged();
    return connected;
  }
  if (tables_->currentIndex() < 0) tables_->setEditText(FromLocal(table));
  ClearMappings();
  ClearSelection();
  return connected;
}

void TablePage::FillDatabaseFields(OwnedColumnList& list, const std::string& path) {
  // Filled once: an already filled list is kept, so pointers into it stay valid.
  if (!list.empty()) return;
  ColumnList fields;
  // The last argument is true only on the merge page.
  converter().ListDatabaseFields(&fields, path, kind_ == ExchangeKind::Merge);
  for (ColumnInfo& c : fields) list.push_back(std::make_unique<ColumnInfo>(std::move(c)));
}

void TablePage::FillTableColumns(OwnedColumnList& list) {
  if (!list.empty()) return;
  ColumnList columns;
  converter().ListColumns(&columns, Source(), Table());
  for (ColumnInfo& c : columns) list.push_back(std::make_unique<ColumnInfo>(std::move(c)));
}

void TablePage::OnOdbcSource() {
  // Checking the radio here lets ChooseStoredSource call this without a click.
  odbc_->setChecked(true);
  // Clearing the path and calling its handler empties the table list and the column choices tied
  // to the file.
  accessPath_->clear();
  OnAccessPathChanged();
  for (QWidget* w : std::initializer_list<QWidget*>{odbcLabel_, sources_, administrator_}) w->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{accessLabel_, browseAccess_, accessPath_}) w->setEnabled(false);
  // The stored data source is selected again by name; no match leaves none chosen.
  FillDataSourceList(*this, sources_, dataSource);
}

void TablePage::OnAccessSource() {
  access_->setChecked(true);
  sources_->clear();
  for (QWidget* w : std::initializer_list<QWidget*>{odbcLabel_, sources_, administrator_}) w->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{accessLabel_, browseAccess_, accessPath_}) w->setEnabled(true);
  // Only an import empties the table list here.
  if (Importing()) tables_->clear();
}

void TablePage::OnDataSourceChosen() {
  ClearMappings();
  ClearSelection();
  if (Importing()) ClearWhereClause();
  tables_->clear();
  const std::string name = ToLocal(sources_->currentText());
  // With no data source chosen, the table list stays empty.
  if (name.empty()) return;
  // A source chosen by the user that does not connect says why, rather than leaving an empty list.
  if (!FillTables(name) && !constructing)
    ReportError(this, "No Connection", "The data source " + name + " does not connect:\n" + converter().LastError());
}

void TablePage::OnAccessPathChanged() {
  ClearMappings();
  ClearSelection();
  std::string path = ToLocal(accessPath_->text());
  EnsureExtension(path, ".mdb");
  tables_->clear();
  // Tables are listed only for a file that is there, so a path being typed connects once it names
  // a file.
  if (FileThere(path)) FillTables(path);
}

void TablePage::OnTableChanged() {
  ClearMappings();
  ClearSelection();
  if (Importing()) ClearWhereClause();
}

void TablePage::OnDatabasePathChanged() {
  // The passwords belong to the previous file, so any change of path forgets them.
  ForgetPasswords();
  ClearMappings();
  // The import's selection is of the table's columns; the others' of the database's fields.
  if (!Importing()) ClearSelection();
}

void TablePage::OnUseFilters() { useFilters = useFilters_->isChecked(); }

void TablePage::OnColumnRadio() {
  // Each variant clears what it does not use: all clears both, selected clears mappings, mapped
  // clears the selection.
  if (allColumns_->isChecked()) {
    ClearMappings();
    ClearSelection();
  } else if (selectedColumns_->isChecked()) {
    ClearMappings();
  } else {
    ClearSelection();
  }
  selectButton_->setEnabled(selectedColumns_->isChecked());
  mapButton_->setEnabled(mappedColumns_->isChecked());
}

void TablePage::OnOdbcAdministrator() { RunOdbcAdministrator(*this, sources_); }

void TablePage::OnBrowseDatabase() {
  // The import writes into the database, so its Browse is a save dialog; the .mdb Browse is the
  // opposite.
  BrowseInto(*this, databasePath_, Importing(), kPdbFilter, "pdb");
  OnDatabasePathChanged();
}

void TablePage::OnBrowseAccess() {
  BrowseInto(*this, accessPath_, !Importing(), kAccessFilter, "mdb");
  OnAccessPathChanged();
}

void TablePage::OnOptions() { RunOptionsDialog(this); }

void TablePage::ReportOutcome(ExchangeOutcome outcome, const std::string& detail) {
  const ExchangeOutcomeReport report = OutcomeReport(kind_, outcome, detail, !OdbcChosen());
  ReportError(this, report.caption, report.text);
}

std::string TablePage::MissingDatabaseText(const std::string& path) {
  if (path.empty()) return {};
  // A dangling link, a loop of links, a name the file system does not hold: the engine's sentence.
  std::string text = DatabaseFileRefusal(path);
  // Used when the engine gives no sentence of its own.
  if (text.empty()) text = FileRefusalText("The database", path, "is not a file that can be read");
  return text;
}

// Checks the database path (a file that is there), then table, then source; the first failure is
// reported, or with finish set ends the exchange and stores its exit code in *code.
bool TablePage::CheckPathTableSource(bool finish, int* code) {
  const std::string path = DatabasePath();
  ExchangeOutcome outcome;
  std::string detail;
  if (path.empty() || !FileThere(path)) {
    outcome = ExchangeOutcome::InvalidDatabasePath;
    detail = MissingDatabaseText(path);
  } else if (Table().empty())
    outcome = ExchangeOutcome::NoTable;
  else if (Source().empty())
    outcome = ExchangeOutcome::NoDataSource;
  else
    return true;
  if (finish)
    *code = FinishExchange(kind_, outcome, detail, !OdbcChosen());
  else
    ReportOutcome(outcome, detail);
  return false;
}

void TablePage::OnSelectColumns() {
  const std::string path = DatabasePath();
  // Any nonzero result from opening returns without a message here.
  if (OpenDatabaseFile(this, path) != 0) return;
  if (path.empty() || !FileThere(path))
    return ReportOutcome(ExchangeOutcome::InvalidDatabasePath, MissingDatabaseText(path));
  FillDatabaseFields(columnList, path);
  // Stored names become selectedList entries only while that list is empty.
  if (!selectedColumnNames.empty() && selectedList.empty()) RestoreSelectedColumns();
  SelectColumnsDialog dialog(columnList, selectedList, this);
  services().RunDialog(dialog);
}

void TablePage::OnMapColumns() {
  const std::string path = DatabasePath();
  if (OpenDatabaseFile(this, path) != 0) return;
  int code = 0;
  if (!CheckPathTableSource(false, &code)) return;
  TableList tables;
  // The table must exist in the source under a case-insensitive match, since an editable table
  // list can hold any typed text.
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
  FillTableColumns(toList);
  if (!mappedColumnNames.empty() && mappingList.empty()) RestoreMappedColumns();
  MapColumnsDialog dialog(services(), fromList, toList, mappingList, QStringLiteral("Map PDB Columns to ODBC Columns"),
                          this);
  services().RunDialog(dialog);
}

int TablePage::SaveIntoSettingsFile() {
  // The window closes only when saving succeeds; the exit code is kExitDone either way.
  if (SaveExchangeSettings(mainDialog(), saveFile)) mainWindow().close();
  return kExitDone;
}

int TablePage::EndExchange(int result, const std::string& failureDetail) {
  if (result == kResultDone) {
    FinishExchange(kind_, ExchangeOutcome::Done);
    // With autoExit the window closes after a successful run.
    if (autoExit) mainWindow().close();
    return kExitDone;
  }
  if (result == kResultWarning) {
    // A warning keeps the window open and returns kExitWarning without FinishExchange.
    ReportMergeWarning(this);
    return kExitWarning;
  }
  // Any other result ends as failed, with the detail passed in.
  return FinishExchange(kind_, ExchangeOutcome::Failed, failureDetail);
}

}  // namespace corvalin::exchange
