/*
 * Builds and runs a modal dialog for editing a MultiSyncSettings list of databases to synchronize.
 * Each list row stores a raw pointer to its MultiSyncEntry under kEntryRole, so rows and settings
 * entries are kept in step by hand: AddClick adds to both, and DeleteClick removes from both. The
 * current row drives the read-only detail fields and the ODBC checkbox, and user clicks on that
 * checkbox write straight back into the selected entry. Nothing is saved until OK calls Save;
 * Cancel rejects without saving, although entries already changed in memory stay changed.
 * RunOptionsDialog loads the settings if needed before showing the dialog.
 */
#include "tidewell_options_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "select_users_dialog.h"
#include "sync_dialog_services.h"
#include "sync_options_dialog.h"
#include "sync_settings.h"

namespace corvalin {

namespace {

// Item data role under which each row keeps its entry pointer as a void*. SelectedEntry and
// ShowEntrySummaryAt read it back.
constexpr int kEntryRole = Qt::UserRole;


// Each control's object name comes from ControlName(id), so the numeric id, not the label, names
// the widget.
QPushButton* NewButton(QWidget* parent, const char* text, int id) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(ControlName(id));
  return button;
}

// The user cannot type into these fields; only ShowEntrySummary and DeleteClick set their text.
QLineEdit* NewDetail(QWidget* parent, int id) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(ControlName(id));
  edit->setReadOnly(true);
  return edit;
}

}  // namespace

TidewellOptionsDialog::TidewellOptionsDialog(MultiSyncSettings& settings, SyncDialogServices& services,
                                             QWidget* parent)
    : QDialog(parent), settings_(settings), services_(services) {
  setObjectName(QStringLiteral("TidewellOptionsDialog"));
  setWindowTitle(QStringLiteral("Corvalin Tidewell Options"));

  list_ = new QListWidget(this);
  list_->setObjectName(ControlName(1025));
  list_->setMinimumSize(220, 180);
  // currentRowChanged sends -1 when the list has no current row, for example after it is emptied.
  // The guard skips the summary in that case.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) ShowEntrySummaryAt(row);
  });

  QPushButton* add = NewButton(this, "Add...", 1026);
  QPushButton* remove = NewButton(this, "Delete", 1027);
  QPushButton* options = NewButton(this, "Sync options...", 1003);
  QPushButton* users = NewButton(this, "Users...", 1030);
  connect(add, &QPushButton::clicked, this, &TidewellOptionsDialog::AddClick);
  connect(remove, &QPushButton::clicked, this, &TidewellOptionsDialog::DeleteClick);
  connect(options, &QPushButton::clicked, this, &TidewellOptionsDialog::SyncOptionsClick);
  connect(users, &QPushButton::clicked, this, &TidewellOptionsDialog::UsersClick);
  odbc_ = new QCheckBox(QStringLiteral("Sync data with ODBC/Access"), this);
  odbc_->setObjectName(ControlName(1001));
  // Connected to clicked rather than toggled because setChecked does not emit clicked.
  // ShowEntrySummary can therefore update the box without writing back into any entry.
  connect(odbc_, &QCheckBox::clicked, this, &TidewellOptionsDialog::StoreOdbcCheck);
  QPushButton* configure = NewButton(this, "Configure ODBC/Access Sync...", 1002);
  connect(configure, &QPushButton::clicked, this, &TidewellOptionsDialog::ConfigureOdbcClick);

  auto* details = new QGroupBox(QStringLiteral("Database details"), this);
  auto* detailLayout = new QFormLayout(details);
  databaseName_ = NewDetail(details, 1031);
  file_ = NewDetail(details, 1028);
  users_ = NewDetail(details, 1029);
  detailLayout->addRow(QStringLiteral("Database:"), databaseName_);
  detailLayout->addRow(QStringLiteral("File:"), file_);
  detailLayout->addRow(QStringLiteral("Users:"), users_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("IDCANCEL"));
  // OK goes through OkClick instead of straight to accept, so a failed save leaves the dialog
  // open.
  connect(buttons, &QDialogButtonBox::accepted, this, &TidewellOptionsDialog::OkClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* side = new QVBoxLayout;
  for (QPushButton* b : {add, remove, options, users}) side->addWidget(b);
  side->addStretch();

  auto* top = new QGridLayout;
  top->addWidget(new QLabel(QStringLiteral("Databases:"), this), 0, 0);
  top->addWidget(list_, 1, 0);
  top->addLayout(side, 1, 1);

  auto* odbcRow = new QHBoxLayout;
  odbcRow->addWidget(odbc_);
  odbcRow->addStretch();
  odbcRow->addWidget(configure);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(odbcRow);
  layout->addWidget(details);
  layout->addWidget(buttons);
  setMinimumWidth(520);

  // Rows are filled in settings order, and each holds a pointer that is dereferenced later.
  // Entries must therefore stay at the same address while the dialog is open.
  for (int i = 0; i < settings_.Count(); ++i) {
    MultiSyncEntry* entry = settings_.GetEntry(i);
    auto* item = new QListWidgetItem(FromUtf8(entry->databaseName), list_);
    item->setData(kEntryRole, QVariant::fromValue(static_cast<void*>(entry)));
  }
  // With no entries, nothing is selected and the details stay blank.
  if (list_->count() > 0) SelectEntryAt(0);
}

// Returns null when there is no current item or the current item is not selected. Every button
// handler treats that as nothing chosen and shows an error.
MultiSyncEntry* TidewellOptionsDialog::SelectedEntry() const {
  QListWidgetItem* item = list_->currentItem();
  if (!item || !item->isSelected()) return nullptr;
  return static_cast<MultiSyncEntry*>(item->data(kEntryRole).value<void*>());
}

void TidewellOptionsDialog::ShowEntrySummary(const MultiSyncEntry& entry) {
  databaseName_->setText(FromUtf8(entry.databaseName));
  file_->setText(FromUtf8(entry.Path()));
  users_->setText(QString::fromLatin1(entry.UsersModeName()));
  odbc_->setChecked(entry.odbcSync);
}

// QListWidget::item returns null for an out-of-range row, so nothing is shown then.
void TidewellOptionsDialog::ShowEntrySummaryAt(int row) {
  QListWidgetItem* item = list_->item(row);
  if (item) ShowEntrySummary(*static_cast<MultiSyncEntry*>(item->data(kEntryRole).value<void*>()));
}

void TidewellOptionsDialog::SelectEntryAt(int row) {
  // setCurrentRow emits no signal if the row is already current. The explicit call refreshes the
  // details anyway, which is needed after a delete, because the blocked removal may already have
  // moved the current row to this index.
  list_->setCurrentRow(row);
  ShowEntrySummaryAt(row);
}

void TidewellOptionsDialog::StoreOdbcCheck() {
  // Without a selected entry the click changes only the checkbox.
  if (MultiSyncEntry* entry = SelectedEntry()) entry->odbcSync = odbc_->isChecked();
}

void TidewellOptionsDialog::AddClick() {
  const QString path = services_.OpenFile(this, QStringLiteral("Select a Corvalin Database PDB file"),
                                          QStringLiteral("Corvalin files (*.pdb *.PDB);;All files (*)"),
                                          QStringLiteral("pdb"));
  // An empty path means the file dialog was cancelled.
  if (path.isEmpty()) return;
  SettingsValueCheck why = SettingsValueCheck::kOk;
  std::string refusal;
  // AddEntry returns null on failure and fills why and refusal with the reason.
  MultiSyncEntry* entry = settings_.AddEntry(ToUtf8(path), &why, &refusal);
  if (!entry) {
    // A file refused as Open refuses it: the engine's sentence says which file and why.
    if (why == SettingsValueCheck::kNotDatabase)
      services_.ShowError(this,
                          QStringLiteral("The file you have selected is not a valid Corvalin\nfile, or was created "
                                         "with a version prior to 3.0.") +
                              (refusal.empty() ? QString() : QStringLiteral("\n\n") + FromUtf8(refusal)),
                          QStringLiteral("Invalid Corvalin file"));
    else
      services_.ShowError(this, QStringLiteral("%1\n\n%2").arg(path, FromUtf8(SettingsValueMessage(why))),
                          QStringLiteral("Invalid Corvalin file"));
    return;
  }
  auto* item = new QListWidgetItem(FromUtf8(entry->databaseName), list_);
  item->setData(kEntryRole, QVariant::fromValue(static_cast<void*>(entry)));
  // The new entry was appended, so it is on the last row.
  SelectEntryAt(list_->count() - 1);
}

void TidewellOptionsDialog::DeleteClick() {
  MultiSyncEntry* entry = SelectedEntry();
  if (!entry) {
    services_.ShowError(this, QStringLiteral("Select a database to delete"), QStringLiteral("Delete error"));
    return;
  }
  // The entry leaves the list at OK, but OK is the default button: the question names it, and its No
  // (Return's and Escape's answer) keeps it. The focus then goes to the list, so that a Return pressed
  // by habit afterwards does not press Delete again.
  const QString question =
      QStringLiteral("Delete the database \"%1\" (%2) from the list of databases to synchronize? Its "
                     "synchronization settings are removed; the database file is kept.")
          .arg(FromUtf8(entry->databaseName), FromUtf8(entry->Path()));
  const bool yes = services_.ConfirmDestroying(this, question, QStringLiteral("Delete database"));
  list_->setFocus(Qt::OtherFocusReason);
  if (!yes) return;
  // Read before removal; this is the index the following row moves into.
  const int row = list_->currentRow();
  {
    // Blocks currentRowChanged so the lambda does not run while the row and the settings entry are
    // out of step.
    const QSignalBlocker block(list_);
    // takeItem gives ownership of the item to the caller, hence the delete.
    delete list_->takeItem(row);
  }
  // The entry leaves settings only after its row is gone, so no remaining row refers to it.
  settings_.RemoveEntryObject(entry);
  // With an empty list the text fields are cleared, but the ODBC checkbox keeps its last state.
  if (list_->count() == 0) {
    databaseName_->clear();
    file_->clear();
    users_->clear();
    return;
  }
  // Example: deleting row 1 of 3 leaves 2 rows and reselects row 1, the former row 2. Deleting row
  // 2 of 3 gives row < count false, so row 1 is selected.
  SelectEntryAt(row < list_->count() ? row : list_->count() - 1);
}

void TidewellOptionsDialog::SyncOptionsClick() {
  MultiSyncEntry* entry = SelectedEntry();
  if (!entry) {
    services_.ShowError(this, QStringLiteral("Select a database to set options on"), QStringLiteral("Options error"));
    return;
  }
  SyncOptionsDialog dialog(*entry, services_, this);
  services_.RunDialog(dialog);
}

void TidewellOptionsDialog::UsersClick() {
  MultiSyncEntry* entry = SelectedEntry();
  if (!entry) {
    services_.ShowError(this, QStringLiteral("You must select a database before editing it's users"),
                        QStringLiteral("Edit users error"));
    return;
  }
  SelectUsersDialog dialog(*entry, services_, this);
  // If LoadUsers fails, the action ends without showing the dialog.
  if (!dialog.LoadUsers()) return;
  // The summary is refreshed only on accept, since the users-mode text may have changed.
  if (services_.RunDialog(dialog) == QDialog::Accepted) ShowEntrySummary(*entry);
}

void TidewellOptionsDialog::ConfigureOdbcClick() {
  MultiSyncEntry* entry = SelectedEntry();
  if (!entry) {
    services_.ShowError(this, QStringLiteral("You must select a database before editing it's users"),
                        QStringLiteral("Edit users error"));
    return;
  }
  // The result is not checked; the checkbox is set and stored whether or not the program ran.
  ConfigureDataExchange(this, *entry, services_);
  odbc_->setChecked(true);
  // Needed because setChecked above does not emit clicked, so the entry would otherwise keep its
  // old odbcSync value.
  StoreOdbcCheck();
}

void TidewellOptionsDialog::OkClick() {
  // On failure the dialog stays open with the changes still in memory, so the user can retry or
  // cancel.
  if (!settings_.Save()) {
    services_.ShowError(this,
                        QStringLiteral("The synchronization settings could not be saved, so your changes are not "
                                       "stored:\n%1")
                            .arg(FromUtf8(settings_.LastError())),
                        QStringLiteral("Save error"));
    return;
  }
  accept();
}

bool RunOptionsDialog(MultiSyncSettings& settings, SyncDialogServices& services, QWidget* owner) {
  // Loads only when not loaded yet; the second check tells whether loading worked.
  if (!settings.IsLoaded()) settings.Load();
  if (!settings.IsLoaded()) {
    // The settings reader names the file, the line and what is wrong there, as CVLSync says it.
    services.ShowError(owner,
                       QStringLiteral("Could not initialize DeDori settings: %1").arg(FromUtf8(settings.LastError())),
                       QStringLiteral("DeDori error"));
    return false;
  }
  TidewellOptionsDialog dialog(settings, services, owner);
  // True only when the dialog was accepted, which happens only after Save succeeded.
  return services.RunDialog(dialog) == QDialog::Accepted;
}

QString DataExchangeOptionsArgument(const QString& saveFilePath) {
  // Example: "/a/b.sav" gives "saveFile:{/a/b.sav}  optionsDialog:{true}", with two spaces between
  // the pairs. It is passed as a single argument.
  return QStringLiteral("saveFile:{") + saveFilePath + QStringLiteral("}  optionsDialog:{true}");
}

bool ConfigureDataExchange(QWidget* dialog, MultiSyncEntry& entry, SyncDialogServices& services) {
  std::string program;
  std::string saveFile;
  // Failing to prepare the program and save-file paths is reported as an installation error, and
  // no program is run.
  if (!entry.PrepareExchangeFiles(program, saveFile, true, false)) {
    services.ShowError(dialog, QStringLiteral("Corvalin not properly installed"), QStringLiteral("Installation Error"));
    return false;
  }
  QString error;
  // Both key-value pairs travel in one argument. The error text filled in by RunProgramAndWait is
  // shown under the program path.
  if (!services.RunProgramAndWait(FromUtf8(program), {DataExchangeOptionsArgument(FromUtf8(saveFile))}, &error)) {
    services.ShowError(dialog,
                       QStringLiteral("The data exchange program could not be started:\n%1\n%2")
                           .arg(FromUtf8(program), error),
                       QStringLiteral("Data exchange error"));
    return false;
  }
  return true;
}

}  // namespace corvalin
