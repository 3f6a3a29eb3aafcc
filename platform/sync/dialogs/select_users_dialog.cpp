/*
 * Lets the user choose which users of the Palm and Pocket PC platforms a MultiSyncEntry syncs, and
 * how. LoadUsers fills two sorted lists: a user the entry already holds (same platform, name equal
 * aside from letter case) goes to the selected list with its in-memory flag, and any other user
 * goes to the available one. Each row's text is the platform name, ": " and the user name, and its
 * kFlagRole data holds the flag. The storage-card box shows the inverse of that flag, or of
 * allInMemory_ when all users are synced. OkClick rebuilds the users on a copy of the entry and
 * assigns it only when every name is accepted.
 */
#include "select_users_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "palm_desktop.h"
#include "registry_store.h"
#include "sync_dialog_services.h"
#include "sync_options.h"
#include "sync_settings.h"

namespace corvalin {

namespace {

// Item data holding the row's in-memory flag; "On storage card" shows its inverse.
constexpr int kFlagRole = Qt::UserRole;
// OkClick splits a row at its first ':' and skips two characters, so it relies on this separator
// being two characters long.
const QString kSeparator = QStringLiteral(": ");


// Rows of the sorted lists are ordered as the user reads them, without regard to letter case.
class UserRow : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;
  // Used by the sorted lists: letter case is ignored first and exact order breaks ties, so "Palm:
  // ann" and "Palm: Ann" keep a fixed order.
  bool operator<(const QListWidgetItem& other) const override {
    const int order = text().compare(other.text(), Qt::CaseInsensitive);
    return order != 0 ? order < 0 : text() < other.text();
  }
};

QString RowText(int platform, const std::string& name) {
  return QString::fromLatin1(PlatformName(platform)) + kSeparator + FromUtf8(name);
}

}  // namespace

SelectUsersDialog::SelectUsersDialog(MultiSyncEntry& entry, SyncDialogServices& services, QWidget* parent)
    : QDialog(parent), entry_(entry), services_(services), allInMemory_(entry.inMemory) {
  setObjectName(QStringLiteral("SelectUsersDialog"));
  setWindowTitle(QStringLiteral("Select users for synchronization"));

  auto* modeGroup = new QGroupBox(QStringLiteral("Synchronize which users"), this);
  auto* modeLayout = new QVBoxLayout(modeGroup);
  const char* modeTexts[3] = {"All users", "Include only selected users", "Exclude selected users"};
  for (int i = 0; i < 3; ++i) {
    modes_[i] = new QRadioButton(QString::fromLatin1(modeTexts[i]), modeGroup);
    modes_[i]->setObjectName(ControlName(1033 + i));
    modeLayout->addWidget(modes_[i]);
    connect(modes_[i], &QRadioButton::clicked, this, &SelectUsersDialog::UpdateStorageCardCheck);
  }

  available_ = new QListWidget(this);
  available_->setObjectName(ControlName(1036));
  available_->setSortingEnabled(true);
  selected_ = new QListWidget(this);
  selected_->setObjectName(ControlName(1037));
  selected_->setSortingEnabled(true);
  // Only rows of the selected list carry a storage-card choice, so only its current row updates
  // the box.
  connect(selected_, &QListWidget::currentRowChanged, this, &SelectUsersDialog::UpdateStorageCardCheck);
  for (QListWidget* list : {available_, selected_}) list->setMinimumSize(180, 160);

  auto* add = new QPushButton(QStringLiteral("&Add >>"), this);
  add->setObjectName(ControlName(1038));
  connect(add, &QPushButton::clicked, this, &SelectUsersDialog::AddClick);
  auto* remove = new QPushButton(QStringLiteral("<< &Remove"), this);
  remove->setObjectName(ControlName(1039));
  connect(remove, &QPushButton::clicked, this, &SelectUsersDialog::RemoveClick);
  storageCard_ = new QCheckBox(QStringLiteral("On storage card"), this);
  storageCard_->setObjectName(ControlName(1018));
  connect(storageCard_, &QCheckBox::clicked, this, &SelectUsersDialog::StorageCardClick);

  auto* moveButtons = new QVBoxLayout;
  moveButtons->addStretch();
  moveButtons->addWidget(add);
  moveButtons->addWidget(remove);
  moveButtons->addStretch();

  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel(QStringLiteral("Available users:"), this), 0, 0);
  lists->addWidget(new QLabel(QStringLiteral("Selected users:"), this), 0, 2);
  lists->addWidget(available_, 1, 0);
  lists->addLayout(moveButtons, 1, 1);
  lists->addWidget(selected_, 1, 2);
  lists->addWidget(storageCard_, 2, 2);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("IDCANCEL"));
  connect(buttons, &QDialogButtonBox::accepted, this, &SelectUsersDialog::OkClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(modeGroup);
  layout->addLayout(lists);
  layout->addWidget(buttons);
}

// With sorting on, addItem places the row by UserRow::operator<, so row indexes shift after each
// addition.
void SelectUsersDialog::AddRow(QListWidget* list, const QString& text, bool inMemory) {
  auto* item = new UserRow(text);
  item->setData(kFlagRole, inMemory);
  list->addItem(item);
}

// Returns false on the first user list that fails to load, after showing the error; rows of a
// platform loaded before that stay in the lists. Users the entry holds that no loaded list names
// appear in neither list, so OK leaves them out of the entry.
bool SelectUsersDialog::LoadUsers() {
  available_->clear();
  selected_->clear();
  // The user lists of both platforms, each only when its conduit's key exists.
  struct Source {
    int platform;
    const char* key;
    const char* message;
    const char* caption;
  } sources[] = {
      {kPalmPlatform, kConduitOptionsKey, "Could not load the Palm user list", "Palm user list inaccessible"},
      {kPocketPCPlatform, kActiveSyncOptionsKey, "Could not load the Pocket PC user list",
       "Pocket PC user list inaccessible"},
  };
  for (const Source& source : sources) {
    if (!UserRegistry().KeyExists(source.key)) continue;
    std::vector<std::string> names;
    std::vector<std::string> folders;
    const bool loaded =
        source.platform == kPalmPlatform ? LoadPalmUsers(names, folders) : LoadPocketPCUsers(names);
    if (!loaded) {
      services_.ShowError(this, QString::fromLatin1(source.message), QString::fromLatin1(source.caption));
      return false;
    }
    for (const std::string& name : names) {
      int match = -1;
      for (int i = 0; i < entry_.UserCount(); ++i) {
        if (entry_.UserPlatform(i) == source.platform && SameTextIgnoringCase(entry_.UserName(i), name)) {
          match = i;
          break;
        }
      }
      if (match >= 0)
        AddRow(selected_, RowText(source.platform, name), entry_.UserInMemory(match));
      else
        AddRow(available_, RowText(source.platform, name), true);
    }
  }
  // A usersMode outside 0..2 checks no radio, and CheckedMode then gives -1.
  for (int i = 0; i < 3; ++i) modes_[i]->setChecked(i == entry_.usersMode);
  UpdateStorageCardCheck();
  return true;
}

int SelectUsersDialog::CheckedMode() const {
  for (int i = 0; i < 3; ++i)
    if (modes_[i]->isChecked()) return i;
  return -1;
}

void SelectUsersDialog::UpdateStorageCardCheck() {
  switch (CheckedMode()) {
    case kAllUsers:
      storageCard_->setEnabled(true);
      storageCard_->setChecked(!allInMemory_);
      break;
    case kIncludedUsers:
      // In include mode the box has a meaning only for the current, selected row of the selected
      // list; without one it is disabled.
      if (QListWidgetItem* row = selected_->currentItem(); row && row->isSelected()) {
        storageCard_->setEnabled(true);
        storageCard_->setChecked(!row->data(kFlagRole).toBool());
      } else {
        storageCard_->setEnabled(false);
      }
      break;
    case kExcludedUsers:
      storageCard_->setEnabled(false);
      break;
    // With no mode checked the box keeps its state.
    default:
      break;
  }
}

// The box was already toggled by the click, but the flag it shows is what changes: the row's flag
// in include mode, allInMemory_ in all-users mode. UpdateStorageCardCheck then sets the box from
// that flag again.
void SelectUsersDialog::StorageCardClick() {
  QListWidgetItem* row = selected_->currentItem();
  if (CheckedMode() == kIncludedUsers && row && row->isSelected())
    row->setData(kFlagRole, !row->data(kFlagRole).toBool());
  else if (CheckedMode() == kAllUsers)
    allInMemory_ = !allInMemory_;
  UpdateStorageCardCheck();
}

void SelectUsersDialog::MoveRow(QListWidget* from, QListWidget* to) {
  const int row = from->currentRow();
  // takeItem hands the item to the caller, so it is deleted once its text has been copied.
  QListWidgetItem* item = from->takeItem(row);
  AddRow(to, item->text(), true);  // a row added to the selected users is in memory; one removed drops its flag
  delete item;
  // The current row stays at the same index, or moves to the last row when the taken one was last:
  // with three rows, taking row 2 leaves row 1 current.
  if (from->count() > 0) from->setCurrentRow(row < from->count() ? row : from->count() - 1);
}

void SelectUsersDialog::AddClick() {
  QListWidgetItem* row = available_->currentItem();
  // The current row must also be selected; a current row without a selection is refused like no
  // row.
  if (!row || !row->isSelected()) {
    services_.ShowError(this, QStringLiteral("Select a user to add"), QStringLiteral("Add error"));
    return;
  }
  MoveRow(available_, selected_);
  UpdateStorageCardCheck();
}

void SelectUsersDialog::RemoveClick() {
  QListWidgetItem* row = selected_->currentItem();
  if (!row || !row->isSelected()) {
    services_.ShowError(this, QStringLiteral("Select a user to remove"), QStringLiteral("Remove error"));
    return;
  }
  MoveRow(selected_, available_);
  UpdateStorageCardCheck();
}

void SelectUsersDialog::OkClick() {
  // The users are tried on a copy first, so that a refused name changes nothing.
  MultiSyncEntry trial = entry_;
  trial.ClearUsers();
  for (int i = 0; i < selected_->count(); ++i) {
    const QString text = selected_->item(i)->text();
    // For a row "X: Ann" the colon is at 1, the platform is "X" and the name starts at 3, giving
    // "Ann"; only the first colon splits, so a later colon stays in the name.
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString platform = text.left(colon);
    const QString name = text.mid(colon + 2);
    const SettingsValueCheck check =
        trial.AddUserByPlatformName(ToUtf8(name), ToUtf8(platform), selected_->item(i)->data(kFlagRole).toBool());
    if (check != SettingsValueCheck::kOk) {
      services_.ShowError(this, QStringLiteral("%1\n\n%2").arg(name, FromUtf8(SettingsValueMessage(check))),
                          QStringLiteral("Invalid user name"));
      return;
    }
  }
  trial.inMemory = allInMemory_;
  // With no mode checked the entry keeps its usersMode.
  if (const int mode = CheckedMode(); mode >= 0) trial.usersMode = mode;
  entry_ = trial;
  accept();
}

}  // namespace corvalin
