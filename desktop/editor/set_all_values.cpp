/*
 * A modal dialog that sets one field to one value, either in all records or only in those the
 * filter shows. SetField chooses which editor is visible: a check box, a date or time picker with
 * a "No Date"/"No Time" label, a popup-list label, or a text box with a menu of choices. OKClick
 * checks access, refuses text or numbers the field cannot store, asks before overwriting, and
 * hands ValueText's stored form to SetFieldForAll. SetValueToForField commits the open record
 * windows first, runs the dialog, and refills the grid after OK.
 */
#include "set_all_values.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <cstdio>
#include <cstring>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "cp1252_text.h"
#include "dates.h"
#include "db_list_view.h"
#include "desktop_services.h"
#include "engine_context.h"
#include "field_codec.h"
#include "filters.h"
#include "identity.h"
#include "main_window.h"
#include "popup_menus.h"
#include "popups.h"
#include "security.h"
#include "given_values.h"
#include "set_for_all.h"
#include "text_limit.h"

namespace corvalin {

namespace {

const char kAccessDenied[] = "ACCESS DENIED";
const char kRefusal[] = "Sorry, You do Not have Security Access to Perform this Operation!";
const QDate kDayZero(1899, 12, 30);

}  // namespace

TSetAllValuesTo::TSetAllValuesTo(TDatabaseListView& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TSetAllValuesTo"));
  setWindowTitle(QStringLiteral("Set Value To"));
  setFixedSize(600, 310);
  // chosen_ holds the popup item key picked for a popup field; it starts as the empty key, which
  // means no value.
  SetEmptyRecordKey(&chosen_);

  SetValueLabel = new QLabel(QStringLiteral("Set value of:"), this);
  SetValueLabel->setObjectName(QStringLiteral("SetValueLabel"));
  QFont big = SetValueLabel->font();
  big.setPointSize(13);
  SetValueLabel->setFont(big);
  SetValueLabel->setGeometry(32, 12, 540, 28);

  SetValueTo = new QPlainTextEdit(this);
  SetValueTo->setObjectName(QStringLiteral("SetValueTo"));
  SetValueTo->setGeometry(64, 48, 489, 81);
  // Typed text is capped at kMaxText, the same bound PopupChoiceText gets below.
  LimitPlainText(SetValueTo, kMaxText);

  SetValueCheck = new QCheckBox(this);
  SetValueCheck->setObjectName(QStringLiteral("SetValueCheck"));
  SetValueCheck->setGeometry(32, 48, 20, 20);
  SetValueCheck->hide();

  PopupButton = new QPushButton(QString(QChar(0x25BC)), this);
  PopupButton->setObjectName(QStringLiteral("PopupButton"));
  PopupButton->setGeometry(32, 48, 25, 25);
  PopupButton->hide();
  connect(PopupButton, &QPushButton::clicked, this, &TSetAllValuesTo::PopupButtonClick);

  valuelabel = new QLabel(this);
  valuelabel->setObjectName(QStringLiteral("valuelabel"));
  valuelabel->setGeometry(74, 52, 480, 20);
  valuelabel->setCursor(Qt::PointingHandCursor);
  // Clicks on this label and on NoDateTimeLabel are caught by eventFilter below.
  valuelabel->installEventFilter(this);
  valuelabel->hide();

  DatePicker = new QDateEdit(this);
  DatePicker->setObjectName(QStringLiteral("DatePicker"));
  DatePicker->setGeometry(72, 48, 129, 24);
  DatePicker->setCalendarPopup(true);
  DatePicker->setDateRange(QDate(1904, 1, 1), QDate(2031, 12, 31));
  DatePicker->hide();

  TimePicker = new QTimeEdit(this);
  TimePicker->setObjectName(QStringLiteral("TimePicker"));
  TimePicker->setGeometry(72, 48, 129, 24);
  TimePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  TimePicker->hide();

  NoDateTimeLabel = new QLabel(this);
  NoDateTimeLabel->setObjectName(QStringLiteral("NoDateTimeLabel"));
  NoDateTimeLabel->setGeometry(72, 52, 200, 20);
  NoDateTimeLabel->setCursor(Qt::PointingHandCursor);
  NoDateTimeLabel->installEventFilter(this);
  NoDateTimeLabel->hide();

  SetValueFor = new QGroupBox(QStringLiteral("Set Value For"), this);
  SetValueFor->setObjectName(QStringLiteral("SetValueFor"));
  SetValueFor->setGeometry(32, 144, 521, 73);
  auto* row = new QHBoxLayout(SetValueFor);
  AllRecordsButton = new QRadioButton(QStringLiteral("All records"), SetValueFor);
  AllRecordsButton->setObjectName(QStringLiteral("AllRecords"));
  FilterRangeButton = new QRadioButton(QStringLiteral("Records in filter range"), SetValueFor);
  FilterRangeButton->setObjectName(QStringLiteral("RecordsInFilterRange"));
  row->addWidget(AllRecordsButton);
  row->addWidget(FilterRangeButton);
  // The narrower set, the records in the filter range, is the default target.
  FilterRangeButton->setChecked(true);

  OK = new QPushButton(QStringLiteral("&OK"), this);
  OK->setObjectName(QStringLiteral("OK"));
  OK->setGeometry(32, 240, 75, 25);
  OK->setAutoDefault(true);
  Cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  Cancel->setObjectName(QStringLiteral("Cancel"));
  Cancel->setGeometry(128, 240, 75, 25);
  // OK writes the value over the field of every record in range: Return keeps them (Cancel is the
  // default), and OK is the default only while it has the focus (drawn so).
  Cancel->setDefault(true);
  connect(OK, &QPushButton::clicked, this, &TSetAllValuesTo::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &TSetAllValuesTo::CancelClick);

  SetDateValuePopup = new QMenu(this);
  SetDateValuePopup->setObjectName(QStringLiteral("SetDateValuePopup"));
  int entry = 0;
  for (const char* caption : {"Today", "Tomorrow", "One Week", "No Date", "Choose Date.."})
    SetDateValuePopup->addAction(QString::fromLatin1(caption))->setData(entry++);
  SetTimeValuePopup = new QMenu(this);
  SetTimeValuePopup->setObjectName(QStringLiteral("SetTimeValuePopup"));
  entry = 0;
  for (const char* caption : {"Current Time", "No Time", "Choose Time.."})
    SetTimeValuePopup->addAction(QString::fromLatin1(caption))->setData(entry++);
  PopupListMenu = new QMenu(this);
  PopupListMenu->setObjectName(QStringLiteral("PopupListMenu"));
}

bool TSetAllValuesTo::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    if (watched == valuelabel) {
      ValueLabelClick();
      // The press is consumed, so the label does nothing else with it.
      return true;
    }
    if (watched == NoDateTimeLabel) {
      NoDateTimeLabelClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TSetAllValuesTo::SetField(CorvalinPDB* database, int field) {
  db_ = database;
  field_ = field;
  // A missing database or an out-of-range field leaves type_ and the visible editors as they were.
  if (!db_ || field < 0 || field >= kFieldCount) return;
  const FieldDefinition& def = db_->GetInfo().fields[field];
  type_ = def.type;
  SetValueLabel->setText(QStringLiteral("Set Value of: %1").arg(FromCp1252(def.name)));
  switch (type_) {
    case kFieldCheckBox:
      SetValueCheck->show();
      SetValueTo->hide();
      break;
    case kFieldDate:
      NoDateTimeLabel->setText(QStringLiteral("No Date"));
      // Starting at Today shows the date picker and hides the "No Date" label; a time field starts
      // at the current time in the same way.
      DateMenuClick(0);
      SetValueCheck->hide();
      SetValueTo->hide();
      PopupButton->show();
      break;
    case kFieldTime:
      PopupButton->show();
      NoDateTimeLabel->setText(QStringLiteral("No Time"));
      TimeMenuClick(0);
      SetValueCheck->hide();
      SetValueTo->hide();
      break;
    case kFieldPopup:
      SetValueCheck->hide();
      SetValueTo->hide();
      PopupButton->show();
      valuelabel->show();
      ShowDefaultPopupValue();
      break;
    // Every other type gets the text box together with the choice button, whose picks
    // PopupChoiceText later merges into the text.
    default:
      SetValueTo->show();
      SetValueCheck->hide();
      PopupButton->show();
      break;
  }
}

void TSetAllValuesTo::ShowDefaultPopupValue() {
  DecodeRecordKey(&chosen_, reinterpret_cast<const uint8_t*>(db_->GetInfo().fields[field_].defaultValue));
  // A default that names no item of the list (an empty default) is no value.
  if (!IsEmptyRecordKey(chosen_) && db_->Popups().FindPopupItem(field_, chosen_) < 0) SetEmptyRecordKey(&chosen_);
  // The text is cut to the buffer and its last byte is forced to NUL before the conversion reads
  // it.
  char text[256];
  db_->Popups().PopupItemText(text, sizeof text, field_, chosen_);
  text[sizeof text - 1] = '\0';
  valuelabel->setText(FromCp1252(text));
}

// The menus open just under the choice button at its fixed position (32, 48), mapped to screen
// coordinates.
QPoint TSetAllValuesTo::MenuPosition() const { return mapToGlobal(QPoint(32, 48 + PopupButton->height())); }

void TSetAllValuesTo::PopupButtonClick() {
  if (type_ == kFieldDate || type_ == kFieldTime) {
    QMenu* menu = type_ == kFieldDate ? SetDateValuePopup : SetTimeValuePopup;
    QAction* chosen = main_.Services().menus->Exec(*menu, MenuPosition());
    // A dismissed menu returns null and changes nothing.
    if (!chosen) return;
    if (type_ == kFieldDate) DateMenuClick(chosen->data().toInt());
    else TimeMenuClick(chosen->data().toInt());
    return;
  }
  ShowPopupListMenu();
}

void TSetAllValuesTo::ValueLabelClick() { ShowPopupListMenu(); }

void TSetAllValuesTo::NoDateTimeLabelClick() {
  // Clicking the label acts like Choose Date.. or Choose Time.., which brings the picker back.
  if (type_ == kFieldDate) DateMenuClick(4);
  else TimeMenuClick(2);
}

// pickerDay counts days from kDayZero. DateMenuClick adds kPickerDayBase to the engine's day
// number, and ValueText subtracts it again.
void TSetAllValuesTo::SetDateDays(int pickerDay) { DatePicker->setDate(kDayZero.addDays(pickerDay)); }

void TSetAllValuesTo::DateMenuClick(int entry) {
  const LocalTime now = main_.Services().clock->LocalNow();
  // today is in picker days: DayNumber's count for the clock's date plus kPickerDayBase.
  const int today = DayNumber(now.month, now.day, now.year) + kPickerDayBase;
  switch (entry) {
    case 0:
    case 1:
    case 2:
      // Entry 0 keeps today, 1 adds one day and 2 adds seven; with today at picker day T, One Week
      // sets T + 7.
      SetDateDays(today + (entry == 0 ? 0 : entry == 1 ? 1 : 7));
      DatePicker->show();
      NoDateTimeLabel->hide();
      break;
    case 3:
      // "No Date" is kept as picker day kPickerDayBase, which ValueText turns back into day 0,
      // with the picker hidden behind the label.
      SetDateDays(kPickerDayBase);
      DatePicker->hide();
      NoDateTimeLabel->show();
      break;
    case 4:
      // Choose Date.. starts from today only when the picker still holds the "No Date" day; a date
      // already picked is kept.
      if (kDayZero.daysTo(DatePicker->date()) == kPickerDayBase) SetDateDays(today);
      DatePicker->show();
      NoDateTimeLabel->hide();
      DatePicker->setFocus();
      break;
    default:
      break;
  }
}

void TSetAllValuesTo::TimeMenuClick(int entry) {
  switch (entry) {
    case 0: {
      const LocalTime now = main_.Services().clock->LocalNow();
      TimePicker->setTime(QTime(now.hour, now.minute, now.second));
      TimePicker->show();
      NoDateTimeLabel->hide();
      break;
    }
    case 1:
      TimePicker->setTime(QTime(0, 0, 0));
      TimePicker->hide();
      NoDateTimeLabel->show();
      break;
    case 2:
      // Choose Time.. first shows the current time when the picker is hidden or "No Time" is
      // showing; a time already shown is kept.
      if (NoDateTimeLabel->isVisible() || TimePicker->isHidden()) TimeMenuClick(0);
      TimePicker->setFocus();
      break;
    default:
      break;
  }
}

void TSetAllValuesTo::ShowPopupListMenu() {
  // A field with no popup table, or a menu that ends up empty, opens nothing.
  if (!db_ || field_ < 0 || !db_->Popups().GetPopupTable(field_)) return;
  FillPopupMenu(*PopupListMenu, FieldPopupMenu(*db_, field_));
  if (PopupListMenu->isEmpty()) return;
  QAction* chosen = main_.Services().menus->Exec(*PopupListMenu, MenuPosition());
  // Entries that open a submenu or carry no data are not items and are ignored.
  if (!chosen || chosen->menu() || !chosen->data().isValid()) return;
  PopupListItemClick(chosen->data().toInt());
}

void TSetAllValuesTo::PopupListItemClick(int tag) {
  if (!db_ || field_ < 0) return;
  // kEditPopupListTag runs the list editor instead of choosing an item. Afterwards a popup field's
  // label is refreshed from the edited list.
  if (tag == kEditPopupListTag) {
    RunPopupListEditor(main_, this, *db_, field_);
    if (type_ == kFieldPopup) {
      // The chosen value may have been renamed or deleted meanwhile.
      if (!IsEmptyRecordKey(chosen_) && db_->Popups().FindPopupItem(field_, chosen_) < 0) SetEmptyRecordKey(&chosen_);
      char text[256];
      db_->Popups().PopupItemText(text, sizeof text, field_, chosen_);
      text[sizeof text - 1] = '\0';
      valuelabel->setText(FromCp1252(text));
    }
    return;
  }
  switch (type_) {
    case kFieldText:
    case kFieldInteger:
    case kFieldFloat:
    case kFieldNote:
      // On text and number fields a negative tag picks nothing; any other tag is merged with the
      // current text by PopupChoiceText, within kMaxText.
      if (tag < 0) return;
      SetValueTo->setPlainText(PopupChoiceText(*db_, field_, tag, SetValueTo->toPlainText(), kMaxText));
      break;
    case kFieldPopup: {
      // kNoValueTag clears the choice; any other tag takes that item's key.
      if (tag == kNoValueTag) SetEmptyRecordKey(&chosen_);
      else db_->Popups().GetPopupItemKey(&chosen_, field_, tag);
      char text[256];
      db_->Popups().PopupItemText(text, sizeof text, field_, chosen_);
      text[sizeof text - 1] = '\0';
      valuelabel->setText(FromCp1252(text));
      break;
    }
    default:
      break;
  }
}

bool TSetAllValuesTo::AllRecords() const { return AllRecordsButton->isChecked(); }

std::string TSetAllValuesTo::ValueText() const {
  switch (type_) {
    case kFieldCheckBox:
      // A check box value is one byte: 1 when checked, 0 when not.
      return std::string(1, SetValueCheck->isChecked() ? '\1' : '\0');
    case kFieldDate: {
      // Picker days are turned back into the engine's day number, with anything before day 0
      // clamped to 0. The date is then packed and formatted as the field's date text.
      const int day = static_cast<int>(kDayZero.daysTo(DatePicker->date())) - kPickerDayBase;
      int year = 1904, month = 1, d = 1;
      DayNumberToDate(day < 0 ? 0 : day, &year, &month, &d);
      uint8_t packed[4];
      PackDate(month, d, year, packed);
      char text[kDateTextSize] = {};
      FormatDateField(packed, text);
      return text;
    }
    case kFieldTime: {
      if (NoDateTimeLabel->isVisible() || TimePicker->isHidden()) return "No Time";
      // The picked time to the second, without am or pm (the hour it says, whatever the clock setting),
      // in the setting's separator: the engine reads it back as this very time.
      char separator = ':';
      TimeFormatKind(Engine().settings.timeFormat, &separator);
      const QTime t = TimePicker->time();
      char text[kTimeTextSize] = {};
      // Example: 14:05:09 with a '.' separator gives "14.05.09".
      std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", t.hour(), separator, t.minute(), separator, t.second());
      return text;
    }
    case kFieldPopup: {
      uint8_t bytes[14];
      EncodeRecordKey(chosen_, bytes);
      // The 14 encoded key bytes are copied by length, not as a C string, so zero bytes inside the
      // key are kept.
      return std::string(reinterpret_cast<const char*>(bytes), 14);
    }
    default:
      return ToCp1252(SetValueTo->toPlainText());
  }
}

void TSetAllValuesTo::OKClick() {
  if (!db_ || field_ < 0) return;
  // Changing every record is editing records: the level of "Edit Records" must allow it.
  const int access = CheckAccessLevel(db_, kOpEditRecords, 1);
  // Only level 1 goes on. The refusal is shown only for level 2; any other level returns without a
  // message.
  if (access != 1) {
    if (access == 2) {
      main_.Services().messages->Show(QString::fromLatin1(kRefusal), QString::fromLatin1(kAccessDenied),
                                      DesktopIcon::Warning, DesktopButtons::Ok);
    }
    return;
  }
  // A text with a character no database file can store is refused before any record changes; the
  // dialog stays with the text for the user to change.
  const bool typedText = type_ != kFieldCheckBox && type_ != kFieldDate && type_ != kFieldTime && type_ != kFieldPopup;
  char32_t unstorable = 0;
  // Only typed text is scanned, and ToCp1252 reports through unstorable a character it cannot
  // convert.
  if (typedText) ToCp1252(SetValueTo->toPlainText(), &unstorable);
  if (unstorable != 0) {
    main_.Services().messages->Show(FromCp1252(CharacterRefusalText(*db_, field_, unstorable)),
                                    QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
    return;
  }
  std::string value = ValueText();
  if (type_ == kFieldFloat || type_ == kFieldInteger) {
    // A number the field cannot hold is refused before anything is asked (the engine's rule of a given
    // value); the dialog stays with the text for the user to change.
    const StoredForm form =
        StoredFormOf(db_->GetInfo(), field_, GivenTextOrNone(value), Engine().settings.decimalComma ? ',' : '.');
    if (form.Refused()) {
      main_.Services().messages->Show(FromCp1252(form.message + " No record was changed."), QStringLiteral("ERROR"),
                                      DesktopIcon::Warning, DesktopButtons::Ok);
      return;
    }
  }
  // Every record in range loses the value it holds, with no way back: the question names the field,
  // the value and how many records, and its No (Return's and Escape's answer) keeps them all.
  const int count = RecordsInRange();
  if (count > 0 && !ConfirmDestroying(*main_.Services().messages, OverwriteQuestion(count),
                                      QStringLiteral("Set Value To"))) {
    return;
  }
  // SetFieldForAll gets the value as a pointer with no length, so a terminating NUL is added; a
  // popup key's 14 bytes come before it.
  value.push_back('\0');
  // A value the engine refuses for the field (a date or time its rule cannot keep) changes no record:
  // said with the field and how many records kept their values, the dialog staying open.
  std::string refused;
  // The first argument is 1 for all records and 0 for the filter range.
  if (SetFieldForAll(*db_, AllRecords() ? 1 : 0, field_, value.data(), &refused) < 0 && !refused.empty()) {
    // Example: a count of 3 reads "3 records kept their values."
    const QString kept = count == 1 ? QStringLiteral("1 record kept its value.")
                                    : QStringLiteral("%1 records kept their values.").arg(count);
    main_.Services().messages->Show(FromCp1252(refused) + QStringLiteral(" No record was changed: ") + kept,
                                    QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
    return;
  }
  // kModalOk is what makes SetValueToForField refill the grid.
  done(kModalOk);
}

void TSetAllValuesTo::CancelClick() { done(kModalCancel); }

int TSetAllValuesTo::RecordsInRange() const {
  if (!db_) return 0;
  const bool all = AllRecords();
  int count = 0;
  // With "Records in filter range" chosen, only records that IsRecordShown accepts are counted.
  for (uint32_t i = 0; i < db_->GetRecordCount(); ++i)
    if (all || IsRecordShown(*db_, i)) ++count;
  return count;
}

QString TSetAllValuesTo::ValueShown() const {
  switch (type_) {
    case kFieldCheckBox:
      return SetValueCheck->isChecked() ? QStringLiteral("checked") : QStringLiteral("not checked");
    case kFieldDate:
      // Date and time fields show "No Date" or "No Time" whenever the label is up or the picker is
      // hidden.
      return NoDateTimeLabel->isVisible() || DatePicker->isHidden() ? QStringLiteral("No Date") : DatePicker->text();
    case kFieldTime:
      return NoDateTimeLabel->isVisible() || TimePicker->isHidden() ? QStringLiteral("No Time") : TimePicker->text();
    case kFieldPopup:
      return valuelabel->text();
    default:
      return SetValueTo->toPlainText();
  }
}

QString TSetAllValuesTo::OverwriteQuestion(int count) const {
  // Example: a count of 3 gives "in 3 records? The values they hold now cannot be restored."; a
  // count of 1 gives "1 record" and "it holds".
  const QString records = count == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(count);
  return QStringLiteral("Set the field %1 to \"%2\" in %3? The values %4 now cannot be restored.")
      .arg(FromCp1252(db_->GetInfo().fields[field_].name), ValueShown(), records,
           count == 1 ? QStringLiteral("it holds") : QStringLiteral("they hold"));
}

int SetValueToForField(TDatabaseListView& main, TDBListView& list, int field) {
  CorvalinPDB* db = list.Database();
  // A missing database or an out-of-range field returns kModalCancel without showing the dialog.
  if (!db || field < 0 || field >= kFieldCount) return kModalCancel;
  // A record open in a record window is stored first, so that its window cannot write the old value
  // back over the new one afterwards.
  if (list.Editor()) list.Editor()->CommitRecord();
  if (list.FormView()) list.FormView()->CommitRecord();
  // The dialog lives on the stack, parented to the list window, and runs through the dialogs
  // service; the grid is refilled only after OK.
  TSetAllValuesTo dialog(main, &list);
  dialog.SetField(db, field);
  const int result = main.Services().dialogs->Run(dialog);
  if (result == kModalOk) list.FillGrid();
  return result;
}

}  // namespace corvalin
