/*
 * Edits a database's record 0 image through three dialogs. TSecurityForm shows one level list per
 * protected operation: LoadLevels reads the levels in, and StoreLevels writes them back only after
 * OK. TSecuritySettings keeps the image and database given to LoadSettings. Its button handlers
 * write the access password and levels straight into that image, while the encryption mode reaches
 * it only through StoreEncryptionMode. TAlarmSettings fills its lists in LoadSettings and
 * remembers the field number behind each automatic-list entry, which StoreSettings maps back to
 * bytes. LoadSettings must come before any handler, since the handlers do nothing while no image
 * is held.
 */
#include "security_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "corvalin_pdb.h"
#include "database_settings.h"
#include "desktop_services.h"
#include "dialog_buttons.h"
#include "encryption.h"
#include "main_window.h"
#include "password_form.h"
#include "security.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

// The stored field name is CP1252 bytes, so it is decoded before any list shows it.
QString NameOf(const FieldDefinition& f) { return FromCp1252Field(f.name); }

// Maps a stored field byte to a field index, or to -1 for any value from kFieldCount up, such as
// 255 for no field. Adding 1 then gives the reminder list entry: 255 gives -1 and so entry 0, "No
// Field", while 3 gives entry 4.
int FieldByte(int v) { return v < kFieldCount ? v : -1; }

}  // namespace

// ---- TSecurityForm ----

TSecurityForm::TSecurityForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TSecurityForm"));
  setWindowTitle(QStringLiteral("Security Access"));
  setFixedSize(360, 330);
  // One label and level list per operation, each row 34 pixels below the one before.
  for (int op = 0; op < kAccessOperationCount; ++op) {
    auto* label = new QLabel(QString::fromLatin1(kAccessOperationCaptions[op]) + QLatin1Char(':'), this);
    label->setGeometry(16, 14 + op * 34, 130, 24);
    Level[op] = new QComboBox(this);
    Level[op]->setObjectName(QString::fromLatin1(kAccessOperationControls[op]));
    Level[op]->setGeometry(150, 14 + op * 34, 194, 26);
    // Each list holds the first AccessLevelChoices(op) level names, so the list index equals the
    // stored level. The tests show operation 2 with four choices and the others with three.
    for (int l = 0; l < AccessLevelChoices(op); ++l) Level[op]->addItem(QString::fromLatin1(kAccessLevelNames[l]));
  }
  AddOkCancelRow(this, 184, 290);
}

void TSecurityForm::LoadLevels(const DbInfoRecord& info) {
  for (int op = 0; op < kAccessOperationCount; ++op) {
    const int level = AccessLevelOf(info, op);
    // A stored level that the list cannot show, whether negative or past its last entry, selects
    // the first entry instead of leaving the list blank.
    Level[op]->setCurrentIndex(level >= 0 && level < Level[op]->count() ? level : 0);
  }
}

void TSecurityForm::StoreLevels(DbInfoRecord& info) const {
  // Writes every list's current index back as that operation's level. SetAccessParametersClick
  // calls this only when the sub-dialog returned kModalOk.
  for (int op = 0; op < kAccessOperationCount; ++op) SetAccessLevel(&info, op, Level[op]->currentIndex());
}

void TSecurityForm::OKButtonClick() { done(kModalOk); }
void TSecurityForm::CancelButtonClick() { done(kModalCancel); }

// ---- TSecuritySettings ----

TSecuritySettings::TSecuritySettings(TDatabaseListView& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TSecuritySettings"));
  setWindowTitle(QStringLiteral("Security Settings"));
  setFixedSize(400, 240);  // "Decrypt All Records", when shown, shares the row of OK: no empty band
  Encryption = new QGroupBox(QStringLiteral("Encryption"), this);
  Encryption->setObjectName(QStringLiteral("Encryption"));
  Encryption->setGeometry(12, 10, 376, 140);
  // The group ids are the mode numbers 0-3, so idClicked and checkedId give the stored encryption
  // mode directly.
  modes_ = new QButtonGroup(this);
  const char* captions[4] = {"Encrypt marked fields on database close", "Encrypt marked fields on record close",
                             "Manual encryption of records only", "Disable encryption on this database"};
  for (int m = 0; m < 4; ++m) {
    EncryptionMode[m] = new QRadioButton(QString::fromLatin1(captions[m]), Encryption);
    EncryptionMode[m]->setObjectName(QStringLiteral("EncryptionMode%1").arg(m));
    EncryptionMode[m]->setGeometry(12, 24 + m * 27, 352, 24);
    modes_->addButton(EncryptionMode[m], m);
  }
  SetAccessPassword = NamedButton(this, QStringLiteral("SetAccessPassword"), QStringLiteral("Set &Access Password"));
  SetAccessPassword->setGeometry(12, 162, 186, 28);
  SetAccessParameters = NamedButton(this, QStringLiteral("SetAccessParameters"), QStringLiteral("&Set Access Parameterers"));
  SetAccessParameters->setGeometry(202, 162, 186, 28);
  DecryptAllRecordsButton = NamedButton(this, QStringLiteral("DecryptAllRecords"), QStringLiteral("Decrypt All Records"));
  DecryptAllRecordsButton->setGeometry(12, 200, 186, 28);
  AddOkButton(this, 312, 200);
  // Only clicks reach EncryptionClick; modes set from code go through SelectMode.
  connect(modes_, &QButtonGroup::idClicked, this, &TSecuritySettings::EncryptionClick);
  connect(SetAccessPassword, &QPushButton::clicked, this, &TSecuritySettings::SetAccessPasswordClick);
  connect(SetAccessParameters, &QPushButton::clicked, this, &TSecuritySettings::SetAccessParametersClick);
  connect(DecryptAllRecordsButton, &QPushButton::clicked, this, &TSecuritySettings::DecryptAllRecordsClick);
}

void TSecuritySettings::SelectMode(int mode) {
  // Keeps the group silent while the check is set from code. The same path restores a refused
  // choice without re-entering EncryptionClick.
  const QSignalBlocker block(modes_);
  if (mode >= 0 && mode < 4) EncryptionMode[mode]->setChecked(true);
}

void TSecuritySettings::LoadSettings(DbInfoRecord& info, CorvalinPDB* db) {
  info_ = &info;
  db_ = db;
  // A stored mode above 3 is shown as 3, "Disable encryption". mode_ holds the last accepted mode,
  // which EncryptionClick compares against and restores.
  mode_ = info.encryptionMode < 4 ? info.encryptionMode : 3;
  SelectMode(mode_);
  // Shown only when a database was given and at least one of its records is encrypted.
  DecryptAllRecordsButton->setVisible(db && AnyRecordEncrypted(*db));
}

void TSecuritySettings::StoreEncryptionMode(DbInfoRecord& info) const {
  // With no button checked, checkedId is -1 and the image keeps its mode.
  const int mode = modes_->checkedId();
  if (mode >= 0 && mode < 4) info.encryptionMode = uint8_t(mode);
}

void TSecuritySettings::EncryptionClick(int mode) {
  // Clicking the mode already accepted does nothing and shows no message.
  if (mode == mode_) return;
  // While any record is encrypted the mode is refused. The check goes back to mode_, so the radios
  // and mode_ keep agreeing; the tests show mode 3 staying checked after a click on mode 0.
  if (db_ && AnyRecordEncrypted(*db_)) {
    main_.Services().messages->Show(QStringLiteral("Error: Cannot Change encryption settings while records are "
                                                   "encrypted.  Please decrypt all records and then try again."),
                                    QStringLiteral("Error"), DesktopIcon::Warning, DesktopButtons::Ok);
    SelectMode(mode_);
    return;
  }
  mode_ = mode;
}

void TSecuritySettings::SetAccessPasswordClick() {
  // Without LoadSettings there is no image to write into.
  if (!info_) return;
  TPasswordForm& password = main_.PasswordForm();
  // A cancelled password form leaves the stored password as it was.
  if (password.Ask(*main_.Services().dialogs, 1) != kModalOk) return;
  const std::string text = ToCp1252(password.Password());
  // The whole field is cleared first, and at most its size less one byte is copied. The last byte
  // therefore stays 0, and a longer password loses its tail.
  std::memset(info_->accessPassword, 0, sizeof info_->accessPassword);
  std::memcpy(info_->accessPassword, text.data(), std::min(text.size(), sizeof info_->accessPassword - 1));
}

void TSecuritySettings::SetAccessParametersClick() {
  if (!info_) return;
  // A fresh sub-dialog is loaded from the image each time. On Cancel nothing is stored, so the
  // image keeps its levels.
  TSecurityForm access(this);
  access.LoadLevels(*info_);
  if (main_.Services().dialogs->Run(access) == kModalOk) access.StoreLevels(*info_);
}

void TSecuritySettings::DecryptAllRecordsClick() {
  if (!db_) return;
  // Counts the records for which IsRecordEncryptedAt gives exactly 1.
  auto encrypted = [this] {
    uint32_t count = 0;
    for (uint32_t i = 0; i < db_->GetRecordCount(); ++i)
      if (IsRecordEncryptedAt(*db_, i) == 1) ++count;
    return count;
  };
  // DecryptAllRecords runs only when something is enciphered, using the cache-password preference.
  // The count taken before it is the number reported.
  const uint32_t before = encrypted();
  if (before > 0 && DecryptAllRecords(db_, main_.State().prefs.cachePassword) == 1) {
    // Said when done: how many records were deciphered. When some stay enciphered with another
    // password the engine has said so already, in a message of its own: one message, not two.
    const uint32_t after = encrypted();
    // The count message appears only when no record stays enciphered. For example, 1 before and 0
    // after shows "1 record was deciphered.", and 3 before and 0 after shows "3 records were
    // deciphered.".
    if (after == 0) {
      main_.Services().messages->Show(before == 1 ? QStringLiteral("1 record was deciphered.")
                                                  : QStringLiteral("%1 records were deciphered.").arg(before),
                                      QStringLiteral("Decrypt All Records"), DesktopIcon::Information,
                                      DesktopButtons::Ok);
    }
  }
  // Refreshed whatever happened, so the button stays while any record remains enciphered under
  // another password.
  DecryptAllRecordsButton->setVisible(AnyRecordEncrypted(*db_));
}

void TSecuritySettings::OKButtonClick() { done(kModalOk); }

// ---- TAlarmSettings ----

TAlarmSettings::TAlarmSettings(TDatabaseListView& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TAlarmSettings"));
  setWindowTitle(QStringLiteral("Alarm Settings"));
  setFixedSize(400, 390);
  AllowAlarms = new QCheckBox(QStringLiteral("Allow alarms to be set in database"), this);
  AllowAlarms->setObjectName(QStringLiteral("AllowAlarms"));
  AllowAlarms->setGeometry(12, 10, 376, 24);
  AlarmsAre = new QGroupBox(QStringLiteral("Alarms Are"), this);
  AlarmsAre->setObjectName(QStringLiteral("AlarmsAre"));
  AlarmsAre->setGeometry(12, 42, 376, 56);
  Manual = new QRadioButton(QStringLiteral("Manual"), AlarmsAre);
  Manual->setObjectName(QStringLiteral("Manual"));
  Manual->setGeometry(12, 24, 150, 24);
  Automatic = new QRadioButton(QStringLiteral("Automatic"), AlarmsAre);
  Automatic->setObjectName(QStringLiteral("Automatic"));
  Automatic->setGeometry(180, 24, 150, 24);
  const QFont display = main.DisplayFont();
  AutoDateLabel = new QLabel(QStringLiteral("Date Field:"), this);
  AutoDateLabel->setGeometry(12, 108, 120, 26);
  AutoDatePopup = new QComboBox(this);
  AutoDatePopup->setObjectName(QStringLiteral("AutoDatePopup"));
  AutoDatePopup->setGeometry(136, 108, 252, 26);
  AutoTimeLabel = new QLabel(QStringLiteral("Time Field:"), this);
  AutoTimeLabel->setGeometry(12, 140, 120, 26);
  AutoTimePopup = new QComboBox(this);
  AutoTimePopup->setObjectName(QStringLiteral("AutoTimePopup"));
  AutoTimePopup->setGeometry(136, 140, 252, 26);
  ReminderGroup = new QGroupBox(QStringLiteral("Show which two fields in reminder:"), this);
  ReminderGroup->setObjectName(QStringLiteral("ReminderGroup"));
  ReminderGroup->setGeometry(12, 176, 376, 100);
  Field1 = new QComboBox(ReminderGroup);
  Field1->setObjectName(QStringLiteral("Field1"));
  Field1->setGeometry(12, 28, 352, 26);
  Field2 = new QComboBox(ReminderGroup);
  Field2->setObjectName(QStringLiteral("Field2"));
  Field2->setGeometry(12, 62, 352, 26);
  // The four field lists share the database's display font and show up to 20 entries before
  // scrolling.
  for (QComboBox* list : {AutoDatePopup, AutoTimePopup, Field1, Field2}) {
    list->setFont(display);
    list->setMaxVisibleItems(20);
  }
  SnoozeLabel = new QLabel(QStringLiteral("Snooze:"), this);
  SnoozeLabel->setGeometry(12, 290, 120, 26);
  SnoozeAmount = new QLineEdit(this);
  SnoozeAmount->setObjectName(QStringLiteral("SnoozeAmount"));
  SnoozeAmount->setGeometry(136, 290, 80, 26);
  SnoozeAmount->setMaxLength(6);
  SnoozeUnits = new QComboBox(this);
  SnoozeUnits->setObjectName(QStringLiteral("SnoozeUnits"));
  SnoozeUnits->setGeometry(224, 290, 164, 26);
  // The entry index is the stored snooze unit, 0 for minutes through 4 for years.
  SnoozeUnits->addItems({QStringLiteral("Minute(s)"), QStringLiteral("Hour(s)"), QStringLiteral("Day(s)"),
                         QStringLiteral("Week(s)"), QStringLiteral("Year(s)")});
  AddOkButton(this, 312, 350);
  // Both signals rerun ShowControls, so visibility follows the check box and the radio at once.
  connect(AllowAlarms, &QCheckBox::toggled, this, &TAlarmSettings::ShowControls);
  connect(Automatic, &QRadioButton::toggled, this, &TAlarmSettings::ShowControls);
}

void TAlarmSettings::LoadSettings(const DbInfoRecord& info) {
  const uint8_t* a = info.alarmSettings;
  // Any nonzero byte means alarms are allowed. The automatic byte picks which of the two radios is
  // checked.
  AllowAlarms->setChecked(a[kAlarmAllowed] != 0);
  (a[kAlarmAutomatic] ? Automatic : Manual)->setChecked(true);
  AutoDatePopup->clear();
  AutoTimePopup->clear();
  dateFields_.clear();
  timeFields_.clear();
  // When the stored field is not in a list, that list starts on its first entry.
  int dateIndex = 0, timeIndex = 0;
  // Walks the display order, so the lists show fields as the database orders them and bytes from
  // kFieldCount up are skipped. A Calculated field goes into both lists.
  for (uint8_t j : info.fieldOrder) {
    if (j >= kFieldCount) continue;
    const int type = info.fields[j].type;
    if (type == kFieldDate || type == kFieldCalculated) {
      // The position is taken before push_back, so it is the new entry's index.
      if (j == a[kAlarmDateField]) dateIndex = int(dateFields_.size());
      dateFields_.push_back(j);
      AutoDatePopup->addItem(NameOf(info.fields[j]));
    }
    if (type == kFieldTime || type == kFieldCalculated) {
      if (j == a[kAlarmTimeField]) timeIndex = int(timeFields_.size());
      timeFields_.push_back(j);
      AutoTimePopup->addItem(NameOf(info.fields[j]));
    }
  }
  // An empty list shows no selection (-1); StoreSettings then stores 255.
  AutoDatePopup->setCurrentIndex(dateFields_.empty() ? -1 : dateIndex);
  AutoTimePopup->setCurrentIndex(timeFields_.empty() ? -1 : timeIndex);
  // Entry 0 is "No Field", followed by every field slot in field-number order, not display order.
  // Entry k+1 is therefore field k.
  for (QComboBox* list : {Field1, Field2}) {
    list->clear();
    list->addItem(QStringLiteral("No Field"));
    for (const FieldDefinition& f : info.fields) list->addItem(NameOf(f));
  }
  Field1->setCurrentIndex(FieldByte(a[kAlarmReminderField1]) + 1);
  Field2->setCurrentIndex(FieldByte(a[kAlarmReminderField2]) + 1);
  // An out-of-range stored unit falls back to minutes. SnoozeAmountShown gives the minutes in that
  // unit: the tests show 20160 minutes in unit 3 as 2 and 90 minutes in unit 1 as 1.
  const int unit = a[kAlarmSnoozeUnit] < kSnoozeUnitCount ? a[kAlarmSnoozeUnit] : 0;
  SnoozeUnits->setCurrentIndex(unit);
  SnoozeAmount->setText(QString::number(SnoozeAmountShown(info.snoozeMinutes, unit)));
  // setChecked emits toggled only on a change, so an unchanged state still needs this call to set
  // visibility.
  ShowControls();
}

void TAlarmSettings::ShowControls() {
  const bool allowed = AllowAlarms->isChecked();
  // The automatic fields need alarms both allowed and automatic; the other groups need only
  // allowed. Hidden controls keep their values and are stored anyway.
  const bool automatic = allowed && Automatic->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(SnoozeLabel), static_cast<QWidget*>(SnoozeAmount),
                     static_cast<QWidget*>(SnoozeUnits), static_cast<QWidget*>(AlarmsAre),
                     static_cast<QWidget*>(ReminderGroup)})
    w->setVisible(allowed);
  for (QWidget* w : {static_cast<QWidget*>(AutoDateLabel), static_cast<QWidget*>(AutoDatePopup),
                     static_cast<QWidget*>(AutoTimeLabel), static_cast<QWidget*>(AutoTimePopup)})
    w->setVisible(automatic);
}

void TAlarmSettings::StoreSettings(DbInfoRecord& info) const {
  uint8_t* a = info.alarmSettings;
  a[kAlarmAllowed] = AllowAlarms->isChecked() ? 1 : 0;
  const int date = AutoDatePopup->currentIndex();
  const int time = AutoTimePopup->currentIndex();
  // An empty list stores no field.
  a[kAlarmDateField] = uint8_t(date >= 0 && date < int(dateFields_.size()) ? dateFields_[size_t(date)] : 255);
  a[kAlarmTimeField] = uint8_t(time >= 0 && time < int(timeFields_.size()) ? timeFields_[size_t(time)] : 255);
  // With no unit chosen, minutes (0) are stored.
  const int unit = SnoozeUnits->currentIndex() < 0 ? 0 : SnoozeUnits->currentIndex();
  a[kAlarmSnoozeUnit] = uint8_t(unit);
  bool capped = false;
  // Stores the possibly capped value. The capped flag is ignored here because OKButtonClick has
  // already told the user, for example when 1 year becomes 65535.
  info.snoozeMinutes = SnoozeMinutesOf(ToCp1252(SnoozeAmount->text()), unit, &capped);
  a[kAlarmAutomatic] = Automatic->isChecked() ? 1 : 0;
  // Entry 0 ("No Field") stores 255; entry k stores field k-1.
  a[kAlarmReminderField1] = uint8_t(Field1->currentIndex() > 0 ? Field1->currentIndex() - 1 : 255);
  a[kAlarmReminderField2] = uint8_t(Field2->currentIndex() > 0 ? Field2->currentIndex() - 1 : 255);
}

void TAlarmSettings::OKButtonClick() {
  bool capped = false;
  // The conversion is run only to learn whether the amount is capped. Storing is left to
  // StoreSettings, which the caller runs however the dialog closed.
  SnoozeMinutesOf(ToCp1252(SnoozeAmount->text()), SnoozeUnits->currentIndex(), &capped);
  if (capped)
    main_.Services().messages->Show(QStringLiteral("The snooze time is kept as at most 65535 minutes (about 45 days)."),
                                    QStringLiteral("UPDATE"), DesktopIcon::Information, DesktopButtons::Ok);
  done(kModalOk);
}

}  // namespace corvalin
