/*
 * Builds the ActiveSync settings dialog and keeps its controls in step with the registry. The
 * constructor creates each control, names it with ControlName(id), lays it out and fills the user
 * combo from the sub-folders of DesktopDatabaseDir. The controls always show one SyncOptions:
 * FillSyncOptionsControls writes it into them, and SaveSyncOptionsControls reads it back and
 * stores it with WriteSyncOptions. userIndex_ records whose values are shown, so a change of user
 * or of "same for all" first saves the shown values where they came from, then reads the new ones.
 * OK saves once more and accepts; Cancel saves nothing further, though earlier switches already
 * wrote.
 */
#include "active_sync_settings_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "file_system.h"
#include "registry_store.h"
#include "sync_dialog_services.h"
#include "sync_options.h"
#include "sync_settings.h"
#include "tidewell_options_dialog.h"

namespace corvalin {

namespace {

// The longest command the options take.
constexpr int kCommandLimit = 4999;
// Numbers of more digits are not read.
constexpr int kNumberDigits = 9;


// The edit's text as an unsigned number (blanks around it allowed); -1 when it is none.
long ReadUnsigned(const QLineEdit* edit) {
  // Trimmed text of one to nine digits only, so toLong cannot overflow: " 12 " gives 12, while
  // "1a", "+5" and "1234567890" (ten characters) give -1.
  const QString text = edit->text().trimmed();
  if (text.isEmpty() || text.size() > kNumberDigits) return -1;
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
  return text.toLong();
}

// The group id equals the radio's index in before_ or after_, which CheckRadio and CheckedRadio
// use.
QRadioButton* NewRadio(QWidget* parent, const char* text, int id, QButtonGroup* group, int value) {
  auto* radio = new QRadioButton(QString::fromLatin1(text), parent);
  radio->setObjectName(ControlName(id));
  group->addButton(radio, value);
  return radio;
}

// Checks the radio of the value; none for another value.
void CheckRadio(QRadioButton* const* radios, int value) {
  // An exclusive group does not let its checked button be cleared, so exclusivity is lifted while
  // setting; a value outside 0..2, such as 5, leaves all three unchecked.
  QButtonGroup* group = radios[0]->group();
  group->setExclusive(false);
  for (int i = 0; i < 3; ++i) radios[i]->setChecked(i == value);
  group->setExclusive(true);
}

// Gives 2 also when no radio is checked.
int CheckedRadio(QRadioButton* const* radios) {
  if (radios[0]->isChecked()) return 0;
  if (radios[1]->isChecked()) return 1;
  return 2;
}

}  // namespace

ActiveSyncSettingsDialog::ActiveSyncSettingsDialog(SyncDialogServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("ActiveSyncSettingsDialog"));
  setWindowTitle(QStringLiteral("Corvalin ActiveSync Settings"));

  users_ = new QComboBox(this);
  users_->setObjectName(ControlName(8010));
  users_->setMinimumContentsLength(20);
  sameForAll_ = new QCheckBox(QStringLiteral("Run same commands for all users"), this);
  sameForAll_->setObjectName(ControlName(1021));
  // clicked, not toggled: setChecked calls made by FillSyncOptionsControls do not run
  // SameForAllClick.
  connect(sameForAll_, &QCheckBox::clicked, this, &ActiveSyncSettingsDialog::SameForAllClick);

  // Commands before and after.
  auto* commands = new QGroupBox(QStringLiteral("Commands"), this);
  auto* commandLayout = new QGridLayout(commands);
  auto* beforeGroup = new QButtonGroup(this);
  auto* afterGroup = new QButtonGroup(this);
  before_[0] = NewRadio(commands, "Do not run a command before syncing", 1016, beforeGroup, 0);
  before_[1] = NewRadio(commands, "Run this command before the sync:", 1017, beforeGroup, 1);
  before_[2] = NewRadio(commands, "Run this command before each database:", 1018, beforeGroup, 2);
  after_[0] = NewRadio(commands, "Do not run a command after syncing", 1028, afterGroup, 0);
  after_[1] = NewRadio(commands, "Run this command after the sync:", 1029, afterGroup, 1);
  after_[2] = NewRadio(commands, "Run this command after each database:", 1030, afterGroup, 2);
  commandBefore_ = new QLineEdit(commands);
  commandBefore_->setObjectName(ControlName(1019));
  commandBefore_->setMaxLength(kCommandLimit);
  commandAfter_ = new QLineEdit(commands);
  commandAfter_->setObjectName(ControlName(1031));
  commandAfter_->setMaxLength(kCommandLimit);
  int row = 0;
  for (QRadioButton* radio : before_) commandLayout->addWidget(radio, row++, 0);
  commandLayout->addWidget(commandBefore_, row++, 0);
  commandLayout->setRowMinimumHeight(row++, 8);
  for (QRadioButton* radio : after_) commandLayout->addWidget(radio, row++, 0);
  commandLayout->addWidget(commandAfter_, row++, 0);

  // Backups, logging, skipping, closing.
  saveBackups_ = new QCheckBox(QStringLiteral("Save backups"), this);
  saveBackups_->setObjectName(ControlName(1009));
  numBackups_ = new QLineEdit(this);
  numBackups_->setObjectName(ControlName(1010));
  numBackups_->setMaxLength(kNumberDigits);
  numBackups_->setFixedWidth(60);
  verbose_ = new QCheckBox(QStringLiteral("Verbose logging"), this);
  verbose_->setObjectName(ControlName(1011));
  skipSync_ = new QCheckBox(QStringLiteral("Skip synchronization if last sync was less than"), this);
  skipSync_->setObjectName(ControlName(1040));
  skipMinutes_ = new QLineEdit(this);
  skipMinutes_->setObjectName(ControlName(1041));
  skipMinutes_->setMaxLength(kNumberDigits);
  // Only digits can be typed (empty is accepted); ReadUnsigned still decides the value that is
  // saved.
  skipMinutes_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), skipMinutes_));
  skipMinutes_->setFixedWidth(60);
  closeDialog_ = new QCheckBox(QStringLiteral("Close ActiveSync dialog after sync"), this);
  closeDialog_->setObjectName(ControlName(1008));

  auto* tidewell = new QPushButton(QStringLiteral("&Tidewell"), this);
  tidewell->setObjectName(ControlName(1012));
  connect(tidewell, &QPushButton::clicked, this, &ActiveSyncSettingsDialog::TidewellClick);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("IDCANCEL"));
  // OK saves the controls before accept(); Cancel goes straight to reject().
  connect(buttons, &QDialogButtonBox::accepted, this, &ActiveSyncSettingsDialog::OkClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* userRow = new QHBoxLayout;
  userRow->addWidget(new QLabel(QStringLiteral("ActiveSync user:"), this));
  userRow->addWidget(users_, 1);
  auto* backupRow = new QHBoxLayout;
  backupRow->addWidget(saveBackups_);
  backupRow->addSpacing(16);
  backupRow->addWidget(new QLabel(QStringLiteral("# of backups:"), this));
  backupRow->addWidget(numBackups_);
  backupRow->addStretch();
  auto* skipRow = new QHBoxLayout;
  skipRow->addWidget(skipSync_);
  skipRow->addWidget(skipMinutes_);
  skipRow->addWidget(new QLabel(QStringLiteral("minutes ago."), this));
  skipRow->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(userRow);
  layout->addWidget(sameForAll_);
  layout->addWidget(commands);
  layout->addLayout(backupRow);
  layout->addWidget(verbose_);
  layout->addLayout(skipRow);
  layout->addWidget(closeDialog_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(tidewell);
  bottom->addStretch();
  bottom->addWidget(buttons);
  layout->addLayout(bottom);
  setMinimumWidth(480);

  // Filled before currentIndexChanged is connected, so selecting the first user here does not run
  // UserChanged and save anything.
  FillActiveSyncUserList();
  connect(users_, &QComboBox::currentIndexChanged, this, &ActiveSyncSettingsDialog::UserChanged);
}

// An empty or missing DesktopDatabaseDir, or a folder that cannot be listed, leaves the combo
// empty. An entry counts as a folder when listed as one, or when it is listed as neither folder
// nor regular file and Stat of folder + "/" + name says so; "CondInst" is left out in any letter
// case.
void ActiveSyncSettingsDialog::FillActiveSyncUserList() {
  std::string folder;
  std::vector<std::string> names;
  if (UserRegistry().ReadString(kActiveSyncOptionsKey, "DesktopDatabaseDir", folder) && !folder.empty()) {
    std::vector<FolderEntry> entries;
    if (EngineFiles().ListFolder(folder, &entries) == 0) {
      for (const FolderEntry& entry : entries) {
        FileInfo info;
        const bool isFolder =
            entry.folder || (!entry.regular && EngineFiles().Stat(folder + "/" + entry.name, &info) == 0 && info.folder);
        if (isFolder && !SameTextIgnoringCase(entry.name, "CondInst")) names.push_back(entry.name);
      }
    }
  }
  // By name, letter case aside, as the desktop's file system lists them.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Letter case is ignored first and byte order breaks ties, so "Bob" and "bob" always sort the
    // same way ("Bob" first).
    const int order = FromUtf8(a).compare(FromUtf8(b), Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;
  });
  {
    // Clearing and refilling would emit currentIndexChanged on a later call, after the connect;
    // the blocker keeps UserChanged from saving then.
    const QSignalBlocker block(users_);
    users_->clear();
    for (const std::string& name : names) users_->addItem(FromUtf8(name));
    if (users_->count() > 0) users_->setCurrentIndex(0);
  }
  // Also sets userIndex_ to 0, or -1 with no users; without a user the shared options are shown.
  const QString user = SelectedActiveSyncUser();
  SyncOptions options;
  if (user.isEmpty()) {
    users_->setEnabled(false);
    sameForAll_->setEnabled(false);
    ReadSyncOptions(options, std::string(), kOptionsShared);
  } else {
    ReadSyncOptions(options, ToUtf8(user), kOptionsAsStored);
  }
  FillSyncOptionsControls(options);
}

// userIndex_ changes only here, so UserChanged still finds the previous user in it until it calls
// this.
QString ActiveSyncSettingsDialog::SelectedActiveSyncUser() {
  userIndex_ = users_->currentIndex();
  return userIndex_ >= 0 ? users_->itemText(userIndex_) : QString();
}

void ActiveSyncSettingsDialog::FillSyncOptionsControls(const SyncOptions& o) {
  numBackups_->setText(QString::number(o.numBackups));
  saveBackups_->setChecked(o.saveBackups);
  sameForAll_->setChecked(o.sameForAllUsers);
  closeDialog_->setChecked(o.closeDialog);
  CheckRadio(before_, o.cmdOptionBefore);
  CheckRadio(after_, o.cmdOptionAfter);
  commandBefore_->setText(FromUtf8(o.cmdBefore));
  commandAfter_->setText(FromUtf8(o.cmdAfter));
  verbose_->setChecked(o.verboseLogging);
  skipSync_->setChecked(o.skipSync);
  skipMinutes_->setText(QString::number(o.skipSyncMinutes));
}

// Backups that cannot be read become 10; a count of 0 becomes 10 and turns saving backups off, so
// "0" saves 10 with saveBackups false. Unreadable minutes become 0. Commands are cut to
// kCommandLimit characters before the UTF-8 conversion. Nine digits at most keep the casts to int
// in range.
void ActiveSyncSettingsDialog::SaveSyncOptionsControls(const QString& user, bool sameForAll, SyncOptions* given) {
  SyncOptions temporary;
  SyncOptions& o = given ? *given : temporary;
  o.saveBackups = saveBackups_->isChecked();
  const long backups = ReadUnsigned(numBackups_);
  o.numBackups = backups < 0 ? 10 : static_cast<int>(backups);
  if (o.numBackups < 1) {
    o.numBackups = 10;
    o.saveBackups = false;
  }
  o.sameForAllUsers = sameForAll;
  o.closeDialog = closeDialog_->isChecked();
  o.cmdOptionBefore = CheckedRadio(before_);
  o.cmdOptionAfter = CheckedRadio(after_);
  o.cmdBefore = ToUtf8(commandBefore_->text().left(kCommandLimit));
  o.cmdAfter = ToUtf8(commandAfter_->text().left(kCommandLimit));
  o.verboseLogging = verbose_->isChecked();
  o.skipSync = skipSync_->isChecked();
  const long minutes = ReadUnsigned(skipMinutes_);
  o.skipSyncMinutes = minutes < 0 ? 0 : static_cast<int>(minutes);
  WriteSyncOptions(o, ToUtf8(user), kActiveSyncOptionsKey);
}

void ActiveSyncSettingsDialog::OkClick() {
  SaveSyncOptionsControls(SelectedActiveSyncUser(), sameForAll_->isChecked());
  accept();
}

// A default MultiSyncSettings is handed to RunOptionsDialog; nothing of it is read back here.
void ActiveSyncSettingsDialog::TidewellClick() {
  MultiSyncSettings settings;
  RunOptionsDialog(settings, services_, this);
}

// The click has already toggled the box, so !now is the state the shown values were read under;
// they are saved under it. Example: per-user values shown, box clicked on, so they are saved per
// user and then the shared ones are read.
void ActiveSyncSettingsDialog::SameForAllClick() {
  const bool now = sameForAll_->isChecked();
  const QString user = SelectedActiveSyncUser();
  SaveSyncOptionsControls(user, !now);
  SyncOptions options;
  ReadSyncOptions(options, ToUtf8(user), now ? kOptionsShared : kOptionsPerUser);
  FillSyncOptionsControls(options);
}

// Saves under the previous user with the box's current state; the new user's per-user values are
// then read, and FillSyncOptionsControls sets the box from them.
void ActiveSyncSettingsDialog::UserChanged(int) {
  const QString previous = userIndex_ >= 0 ? users_->itemText(userIndex_) : QString();
  SaveSyncOptionsControls(previous, sameForAll_->isChecked());
  sameForAll_->setChecked(false);
  const QString user = SelectedActiveSyncUser();
  SyncOptions options;
  ReadSyncOptions(options, ToUtf8(user), kOptionsPerUser);
  FillSyncOptionsControls(options);
}

// Runs through services.RunDialog, not exec(), so the way the dialog is shown stays with the
// services.
bool ShowSettingsDialog(SyncDialogServices& services, QWidget* owner) {
  ActiveSyncSettingsDialog dialog(services, owner);
  return services.RunDialog(dialog) == QDialog::Accepted;
}

bool IsSettingsCommandLine(const QStringList& arguments) {
  // Example: {"-OPTIONS"} gives true; {"-options", "x"} and {} give false.
  return arguments.size() == 1 && arguments[0].compare(QStringLiteral("-options"), Qt::CaseInsensitive) == 0;
}

}  // namespace corvalin
