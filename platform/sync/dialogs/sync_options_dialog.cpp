/*
 * Builds the sync options dialog for one MultiSyncEntry: six method radios, two delete check boxes
 * and two command edits, all filled from the entry by the constructor. Qt does not make the radios
 * exclusive; SyncMethodClick does, and each method click also clears both delete boxes. OkClick
 * checks the two commands on a copy of the entry. It then writes the checked method and the flags
 * into that copy, and copies it back only when both commands pass. So Cancel, or a refused
 * command, leaves the caller's entry exactly as it was.
 */
#include "sync_options_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "sync_dialog_services.h"
#include "sync_settings.h"

namespace corvalin {

namespace {

// The radios in method order (0-5) and the order in which OK tests them.
struct MethodControl {
  int id;
  const char* text;
};
// The array index is the method number that is stored in the entry. For example, index 2 (id 1006)
// is the handheld-overwrites-desktop method. Object names come from the ids, so tests find each
// radio with ControlName.
constexpr MethodControl kMethods[6] = {
    {1004, "Synchronize this database"},
    {1005, "Desktop overwrites handheld"},
    {1006, "Handheld overwrites desktop"},
    {1007, "Do not synchronize this database"},
    {1014, "One way sync: desktop records to handheld only"},
    {1015, "One way sync: handheld records to desktop only"},
};
// The longest command the dialog takes.
constexpr int kCommandEditLimit = 9999;


}  // namespace

SyncOptionsDialog::SyncOptionsDialog(MultiSyncEntry& entry, SyncDialogServices& services, QWidget* parent)
    : QDialog(parent), entry_(entry), services_(services) {
  setObjectName(QStringLiteral("SyncOptionsDialog"));
  setWindowTitle(QStringLiteral("Corvalin Sync options"));

  auto* methodGroup = new QGroupBox(QStringLiteral("Sync method for database"), this);
  auto* methodLayout = new QVBoxLayout(methodGroup);
  // The six radios are built in array order, so methods_[i] always matches method number i.
  for (int i = 0; i < 6; ++i) {
    methods_[i] = new QRadioButton(QString::fromLatin1(kMethods[i].text), methodGroup);
    methods_[i]->setObjectName(ControlName(kMethods[i].id));
    // Auto-exclusivity is off because a checked auto-exclusive radio cannot be unchecked with
    // setChecked(false). Without this, CheckSyncMethodButton could not show "no method" for a
    // value outside 0..5. SyncMethodClick keeps the radios exclusive instead.
    methods_[i]->setAutoExclusive(false);
    methodLayout->addWidget(methods_[i]);
    QRadioButton* radio = methods_[i];
    // Each lambda captures its own radio, so the click handler knows which one was clicked. Qt
    // emits clicked only for user clicks and click(), not for setChecked, so filling the dialog
    // does not clear the delete boxes.
    connect(radio, &QRadioButton::clicked, this, [this, radio] { SyncMethodClick(radio); });
  }
  deleteDesktop_ = new QCheckBox(QStringLiteral("Delete records from Corvalin desktop database after sync"), this);
  deleteDesktop_->setObjectName(ControlName(1012));
  deleteHandheld_ = new QCheckBox(QStringLiteral("Delete records from Corvalin handheld database after sync"), this);
  deleteHandheld_->setObjectName(ControlName(1013));
  commandBefore_ = new QLineEdit(this);
  commandBefore_->setObjectName(ControlName(1010));
  // This limit caps only typing. The settings check in OkClick can still refuse a shorter command
  // that makes the stored line too long.
  commandBefore_->setMaxLength(kCommandEditLimit);
  commandAfter_ = new QLineEdit(this);
  commandAfter_->setObjectName(ControlName(1011));
  commandAfter_->setMaxLength(kCommandEditLimit);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("IDCANCEL"));
  // Accepted goes to OkClick rather than accept, so a refused command keeps the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &SyncOptionsDialog::OkClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(methodGroup);
  layout->addWidget(deleteDesktop_);
  layout->addWidget(deleteHandheld_);
  layout->addSpacing(6);
  layout->addWidget(new QLabel(QStringLiteral("Execute this alternate command before syncing this database:"), this));
  layout->addWidget(commandBefore_);
  layout->addWidget(new QLabel(QStringLiteral("Execute this alternate command after syncing this database:"), this));
  layout->addWidget(commandAfter_);
  layout->addWidget(buttons);
  setMinimumWidth(440);

  // The method is set before the delete boxes so that their stored states are what the dialog
  // shows. With a stored method of 9, no radio is checked.
  CheckSyncMethodButton(entry_.syncMethod);
  deleteDesktop_->setChecked(entry_.deleteDesktopRows);
  deleteHandheld_->setChecked(entry_.deleteHandheldRows);
  commandBefore_->setText(FromUtf8(entry_.CommandBefore()));
  commandAfter_->setText(FromUtf8(entry_.CommandAfter()));
}

void SyncOptionsDialog::CheckSyncMethodButton(int method) {
  // Only the radio whose index equals the method is checked. For example, method 5 checks id 1015,
  // and method 9 checks none.
  for (int i = 0; i < 6; ++i) methods_[i]->setChecked(i == method);
}

void SyncOptionsDialog::SyncMethodClick(QRadioButton* radio) {
  // The clicked radio compares equal to itself, so clicking the radio that is already checked
  // keeps it checked. The delete boxes are still cleared on every click.
  for (QRadioButton* other : methods_) other->setChecked(other == radio);
  deleteDesktop_->setChecked(false);
  deleteHandheld_->setChecked(false);
}

void SyncOptionsDialog::OkClick() {
  // The commands are tried on a copy first, so that a refused one changes nothing.
  MultiSyncEntry trial = entry_;
  // Each edit is paired with the setter that checks and stores its text. The pair is called
  // through a member-function pointer.
  struct Command {
    QLineEdit* edit;
    SettingsValueCheck (MultiSyncEntry::*set)(std::string_view);
  } commands[] = {{commandBefore_, &MultiSyncEntry::SetCommandBefore},
                  {commandAfter_, &MultiSyncEntry::SetCommandAfter}};
  for (const Command& c : commands) {
    // Before is tried first, then after. The first refusal stops the loop, so only one message
    // appears and focus lands on the edit that needs changing.
    const SettingsValueCheck check = (trial.*c.set)(ToUtf8(c.edit->text()));
    if (check != SettingsValueCheck::kOk) {
      services_.ShowError(this, FromUtf8(SettingsValueMessage(check)), QStringLiteral("Invalid command"));
      c.edit->setFocus();
      return;
    }
  }
  // If no radio is checked, the copy keeps its old method. So a stored method of 9 survives OK
  // unchanged.
  for (int i = 0; i < 6; ++i) {
    if (methods_[i]->isChecked()) {
      trial.syncMethod = i;
      break;
    }
  }
  trial.deleteDesktopRows = deleteDesktop_->isChecked();
  trial.deleteHandheldRows = deleteHandheld_->isChecked();
  // Only this single assignment changes the caller's entry, after every check has passed.
  entry_ = trial;
  accept();
}

}  // namespace corvalin
