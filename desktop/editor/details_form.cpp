/*
 * Builds the record "Details" dialog and fills it from the sync header that is decoded from the
 * caller's record buffer. The header provides the creator and the created and modified stamps.
 * ShowRecordDetails stores the database, buffer and record index, and EncryptionClick relies on
 * those values, so it must run first. EncryptionClick encrypts or decrypts the buffer in place and
 * closes the dialog with kResultCiphered. OK, Cancel and Delete only close the dialog with their
 * result. RunForRecord ties these steps together and returns the modal result to the record
 * window.
 */
#include "details_form.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <cstdio>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "encryption.h"
#include "identity.h"
#include "main_window.h"
#include "record_edit_rules.h"
#include "cp1252_text.h"
#include "engine_context.h"

namespace corvalin {

namespace {

// "date time" of a minute stamp in the date and time format settings.
QString StampText(uint32_t stamp) {
  // The minute stamp is first turned into seconds and then split into calendar parts.
  // FormatSecondsAsTime expects seconds since midnight, so the time is rebuilt from those parts;
  // for example, 14:05:09 gives 14*3600 + 5*60 + 9 = 50709, computed in long.
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  DateTimeFromSeconds(SecondsFromMinuteStamp(stamp), &month, &day, &year, &hour, &minute, &second);
  char date[kDateTextSize] = {};
  char time[kTimeTextSize] = {};
  FormatDate(month, day, year, date);
  FormatSecondsAsTime(hour * 3600L + minute * 60L + second, time);
  return FromCp1252(date) + QLatin1Char(' ') + FromCp1252(time);
}

}  // namespace

TDetailsForm::TDetailsForm(TDatabaseListView& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("TDetailsForm"));
  setWindowTitle(QStringLiteral("Details"));
  // The alarm section is never shown on the desktop: the buttons sit right below the three stamps.
  constexpr int kButtonTop = 140;
  // The fixed height is 140 + 25 + 20 = 185, which leaves a 20-pixel margin below the button row.
  setFixedSize(496, kButtonTop + 25 + 20);

  // Title labels use bold 13-point text and start 125 pixels wide. Value labels are 320 wide; both
  // widths are recalculated below.
  auto label = [this](const char* name, const QString& text, int x, int y, bool title) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    if (title) {
      QFont f = l->font();
      f.setBold(true);
      f.setPointSize(13);
      l->setFont(f);
    }
    l->move(x, y);
    l->resize(title ? 125 : 320, l->sizeHint().height());
    return l;
  };
  Label1 = label("Label1", QStringLiteral("Created By"), 32, 16, true);
  Label2 = label("Label2", QStringLiteral("Created On"), 32, 56, true);
  Label3 = label("Label3", QStringLiteral("Last Modified"), 32, 96, true);
  CreatedByLabel = label("CreatedByLabel", QString(), 160, 16, false);
  CreatedOnLabel = label("CreatedOnLabel", QString(), 160, 56, false);
  LastModifiedLabel = label("LastModifiedLabel", QString(), 160, 96, false);
  // The values start at x 160, or further right when a bold title of the record font is wider.
  int valueLeft = 160;
  // The titles are resized to fit their text, and the value column moves right when needed. For
  // example, a title at x 32 that is 140 wide needs 32 + 140 + 12 = 184, which beats the default
  // of 160.
  for (QLabel* title : {Label1, Label2, Label3}) {
    title->resize(title->sizeHint());
    valueLeft = qMax(valueLeft, title->x() + title->width() + 12);
  }
  for (QLabel* l : {CreatedByLabel, CreatedOnLabel, LastModifiedLabel}) {
    // The values fill the space up to 16 pixels from the right edge. They take the bold title's
    // height and are centred vertically, so each value lines up with its title.
    l->setGeometry(valueLeft, l->y(), 496 - valueLeft - 16, Label1->height());
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }

  auto button = [this](const char* name, const QString& caption, int x) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, kButtonTop, 75, 25);
    return b;
  };
  OKButton = button("OKButton", QStringLiteral("&OK"), 32);
  OKButton->setDefault(true);
  Cancel = button("Cancel", QStringLiteral("&Cancel"), 128);
  Delete = button("Delete", QStringLiteral("&Delete"), 224);
  Encryption = button("Encryption", QStringLiteral("&Encrypt"), 320);
  // The Encrypt button appears only when ShowRecordDetails finds a database whose records are
  // encrypted by hand.
  Encryption->hide();
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(Encryption, &QPushButton::clicked, this, [this] { EncryptionClick(); });

  SetAlarm = new QCheckBox(QStringLiteral("Set Alarm for this Record"), this);
  SetAlarm->setObjectName(QStringLiteral("SetAlarm"));
  SetAlarm->setGeometry(32, 136, 250, 20);
  AutoAlarmLabel = label("AutoAlarmLabel", QStringLiteral("Alarm Time:"), 32, 166, false);
  OnLabel = label("OnLabel", QStringLiteral("On"), 32, 196, false);
  AtLabel = label("AtLabel", QStringLiteral("At"), 200, 196, false);
  AlarmDate = new QDateEdit(this);
  AlarmDate->setObjectName(QStringLiteral("AlarmDate"));
  AlarmDate->setGeometry(60, 192, 120, 24);
  AlarmTime = new QTimeEdit(this);
  AlarmTime->setObjectName(QStringLiteral("AlarmTime"));
  AlarmTime->setGeometry(228, 192, 100, 24);
  AddToDatebook = new QCheckBox(QStringLiteral("Add an entry of this to the datebook."), this);
  AddToDatebook->setObjectName(QStringLiteral("AddToDatebook"));
  AddToDatebook->setGeometry(32, 224, 300, 20);
  // The alarm controls are created and positioned but never shown, so they do not cover the
  // buttons that sit at the same height.
  for (QWidget* w : std::initializer_list<QWidget*>{SetAlarm, AutoAlarmLabel, OnLabel, AtLabel, AlarmDate, AlarmTime,
                                                    AddToDatebook})
    w->hide();
}

// The pointers are stored before the null check, so that EncryptionClick finds the same null
// values and does nothing.
void TDetailsForm::ShowRecordDetails(CorvalinPDB* database, uint8_t* buffer, uint32_t record) {
  database_ = database;
  buffer_ = buffer;
  record_ = record;
  if (!database || !buffer) return;
  RecordSyncHeader header;
  // If the header cannot be decoded, all three value labels stay empty and the button keeps its
  // "&Encrypt" caption.
  const bool hasHeader = DecodeImageSyncHeader(buffer, database->FullRecordSize(), &header) != 0;
  if (hasHeader) {
    CreatedOnLabel->setText(StampText(header.created));
    LastModifiedLabel->setText(StampText(header.modified));
  }
  if (database->GetInfo().encryptionMode == kEncryptManually) {
    Encryption->show();
    if (hasHeader && (header.flags & kRecordEncryptedFlag)) Encryption->setText(QStringLiteral("Decrypt"));
  }
  if (hasHeader) {
    CreatedByLabel->setText(FromCp1252(RecordCreatorText(header)));
  }
}

void TDetailsForm::ApplyAlarm(CorvalinPDB* database, uint8_t* buffer) {
  // The alarm section is never shown on the desktop, so there is nothing to apply: a record's alarm
  // is left as it is (applying the hidden, unticked section would remove it).
  (void)database;
  (void)buffer;
}

int TDetailsForm::RunForRecord(TDatabaseListView& main, QWidget* parent, CorvalinPDB* database, uint8_t* buffer,
                               uint32_t record) {
  TDetailsForm form(main, parent);
  form.ShowRecordDetails(database, buffer, record);
  const int result = main.Services().dialogs->Run(form);
  // Cancel and Delete skip ApplyAlarm, so the buffer's header is only touched after an accepted
  // result.
  if (result == kResultOk || result == kResultCiphered) form.ApplyAlarm(database, buffer);
  return result;
}

void TDetailsForm::EncryptionClick() {
  // The encryption mode is checked again here, so the handler does nothing when the database does
  // not encrypt records by hand.
  if (!database_ || !buffer_ || database_->GetInfo().encryptionMode != kEncryptManually) return;
  RecordSyncHeader header;
  const uint32_t size = database_->FullRecordSize();
  if (!DecodeImageSyncHeader(buffer_, size, &header)) return;
  if (header.flags & kRecordEncryptedFlag) {
    const int result = DecryptRecordInteractive(*database_, buffer_, *Engine().host);
    // A result of 1 means the buffer now holds the plain record. Its fields are recalculated for
    // this record index before the dialog closes, so the window can redraw it. Any result other
    // than 0 or 1 neither closes the dialog nor shows a message.
    if (result == 1) {
      database_->RecalculateRecordFields(nullptr, buffer_, record_);
      done(kResultCiphered);
    } else if (result == 0) {
      main_.Services().messages->Show(
          QStringLiteral("ERROR: Password does not properly decrypt this data.  Please Try again."),
          QStringLiteral("ACCESS DENIED"), DesktopIcon::Warning, DesktopButtons::Ok);
    }
    return;
  }
  // The record stored: a marked value it holds longer than the buffer keeps the record plain rather than cut.
  uint32_t storedSize = 0;
  // A record index past the record count has no stored image, so nothing stored is passed and the
  // size is 0.
  const uint8_t* stored =
      record_ < database_->GetRecordCount() ? database_->GetRecordImage(record_, &storedSize) : nullptr;
  if (EncryptRecordInteractive(*database_, buffer_, *Engine().host, stored, stored ? storedSize : 0) == 1) {
    // The header is read again from the buffer, which encryption may have rewritten, before the
    // encrypted flag is added and written back. Without the flag, the next Details dialog would
    // offer Encrypt again.
    DecodeImageSyncHeader(buffer_, size, &header);
    header.flags |= kRecordEncryptedFlag;
    PutRecordSyncHeader(header, buffer_);
    done(kResultCiphered);
  }
}

}  // namespace corvalin
