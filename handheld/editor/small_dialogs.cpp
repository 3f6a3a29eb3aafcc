// The text editor, View Image and Detail dialogs.
#include "small_dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "corvalin_pdb.h"
#include "dates.h"
#include "edit_record_dialog.h"
#include "engine_context.h"
#include "handheld_dialogs.h"
#include "identity.h"
#include "popup_dialogs.h"
#include "record_edit_rules.h"
#include "record_image.h"

namespace corvalin::handheld {

namespace {

// Keys of a numeric text editor: digits, a sign in front, and the edit keys.
class NumericKeys : public QObject {
 public:
  // Qt runs the most recently installed filter first. On Float editors, DecimalKeyFilter is
  // installed after this one, so it sees the decimal keys first and inserts the point before this
  // filter can block it.
  explicit NumericKeys(QObject* parent) : QObject(parent) {}
  // Printable keys other than a digit or "-" are swallowed (true); keys without printable text,
  // such as arrows and Backspace, reach the editor. The position of "-" is not checked here.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const QString text = static_cast<QKeyEvent*>(event)->text();
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    return !(text.at(0).isDigit() || text == "-");
  }
};

// The date and time of a file header date (HeaderDateToDateTime) as the Detail dialog shows them.
QString HeaderDateText(uint32_t value) {
  // A value of 0 means no date and gives an empty text. The defaults stand if the conversion
  // leaves a part unset.
  if (value == 0) return QString();
  int month = 1, day = 1, year = 1970, hour = 0, minute = 0, second = 0;
  HeaderDateToDateTime(value, &month, &day, &year, &hour, &minute, &second);
  char time[kTimeTextSize] = {};
  // The time of day goes in as seconds; for example, 13:05:00 gives 47100. The result reads
  // "month/day/year", two spaces, then the time.
  FormatSecondsAsTime(hour * 3600L + minute * 60L + second, time);
  return QString("%1/%2/%3  %4").arg(month).arg(day).arg(year).arg(FromCp1252(time));
}

}  // namespace

// ---- TextEditDialog (140) ----

TextEditDialog::TextEditDialog(HandheldApp& app, QString* text) : HandheldDialog(140, "Edit"), app_(app), text_(text) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  edit_ = new QPlainTextEdit(Body());
  edit_->setObjectName("EditText");
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->addWidget(edit_);
  // Done sends 40028. The Menu key opens Popup (40027) and Cancel (40026), and opening that menu
  // restarts the inactivity timer.
  Bar()->SetKeys({"Done", 40028, false}, {"Menu", 40000, true});
  AddMenuCommand(Bar()->RightMenu(), "Popup", 40027);
  AddMenuCommand(Bar()->RightMenu(), "Cancel", 40026);
  connect(Bar()->RightMenu(), &QMenu::aboutToShow, this, [this] { app_.RestartInactivityTimer(this); });
  WatchKeys(edit_);
}

// The editor works on *text_ when one was given, otherwise on WideTextBuffer. append_ comes from
// the field's appendPopups flag, which decides in OnCommand whether a chosen popup value is added
// or replaces the text.
void TextEditDialog::InitDialog() {
  AppState& state = app_.State();
  field_ = state.CurrentField;
  const CorvalinPDB* db = app_.CurrentDatabase();
  const int type = db && field_ >= 0 && field_ < kFieldCount ? db->GetInfo().fields[field_].type : 0;
  append_ = db && field_ >= 0 && field_ < kFieldCount && db->GetInfo().fields[field_].appendPopups;
  edit_->setPlainText(text_ ? *text_ : state.WideTextBuffer);
  if (type == kFieldInteger || type == kFieldFloat) edit_->installEventFilter(new NumericKeys(edit_));
  if (type == kFieldFloat) edit_->installEventFilter(new DecimalKeyFilter(edit_));
  edit_->moveCursor(QTextCursor::End);
  edit_->setFocus();
  app_.RestartInactivityTimer(this);
}

// The text is cut to the field's data length minus 2, or to 2003 without a valid field; a negative
// limit becomes 0. It is written back to the same place InitDialog read it from.
void TextEditDialog::TakeText() {
  const CorvalinPDB* db = app_.CurrentDatabase();
  const int limit = db && field_ >= 0 && field_ < kFieldCount ? FieldDataLength(field_, *db) - 2 : 2003;
  const QString text = edit_->toPlainText().left(std::max(0, limit));
  if (text_)
    *text_ = text;
  else
    app_.State().WideTextBuffer = text;
}

void TextEditDialog::Finish(int result) { EndDialog(result); }

// Popup on a DbPopup field keeps the text and ends with 5. Other fields open FieldPopupDialog: a
// chosen value replaces the text, or is appended (at most 2000 characters kept plus 300 of the
// value). "No Value" or a cancel leaves the text alone.
void TextEditDialog::OnCommand(int command) {
  AppState& state = app_.State();
  const CorvalinPDB* db = app_.CurrentDatabase();
  const int type = db && field_ >= 0 && field_ < kFieldCount ? db->GetInfo().fields[field_].type : 0;
  switch (command) {
    case 40028:
      TakeText();
      Finish(1);
      return;
    case 40026: Finish(2); return;
    case 40027: {
      if (type == kFieldDbPopup) {
        TakeText();
        Finish(5);
        return;
      }
      state.CurrentField = field_;
      FieldPopupDialog popup(app_);
      const int result = app_.RunModalDialog(this, popup);
      if (result == 1 && state.CurrentField >= 0 && state.WideTextBuffer != "No Value") {
        if (append_)
          edit_->setPlainText(edit_->toPlainText().left(2000) + state.WideTextBuffer.left(300));
        else
          edit_->setPlainText(state.WideTextBuffer);
        edit_->moveCursor(QTextCursor::End);
      }
      // The popup dialog overwrites CurrentField with the chosen index or -1, so it is put back
      // before anything else reads it.
      state.CurrentField = field_;
      if (result == 10) {
        TakeText();
        Finish(10);
        return;
      }
      break;
    }
    default: break;
  }
  app_.RestartInactivityTimer(this);
}

void TextEditDialog::OnTimer(int id) {
  if (id != 10) return;
  TakeText();
  Finish(10);
}

// The dialog edits a local copy, which is copied back on 1 and on a timeout (10) so typed text is
// not lost. A result of 5 is reported as 2, and the caller's text then stays unchanged.
int EditTextInTextEditor(HandheldApp& app, TimerTarget* parent, int field, QString* text) {
  app.State().CurrentField = field;
  QString edited = text ? *text : QString();
  TextEditDialog dialog(app, &edited);
  const int result = app.RunModalDialog(parent, dialog);
  app.State().CurrentField = field;
  if ((result == 1 || result == 10) && text) *text = edited;
  return result == 5 ? 2 : result;
}

// ---- ViewImageDialog (116) ----

ViewImageDialog::ViewImageDialog(HandheldApp& app) : HandheldDialog(116, "View Image"), app_(app) {
  Bar()->SetKeys({"Done", 1, false}, {"", 0, false});
}

// drawn_ stays false until the surface is complete, so a paint that happens during setup draws
// nothing.
void ViewImageDialog::InitDialog() {
  drawn_ = false;
  // The frame and the picture on the memory surface, as the screen shows them from (7, 29).
  surface_ = QImage(161, 102, QImage::Format_RGB32);
  // The frame: a 2-pixel blue border around a white field.
  surface_.fill(QColor(0, 0, 255));
  QPainter painter(&surface_);
  painter.fillRect(QRect(2, 2, 157, 98), Qt::white);
  painter.end();
  const CorvalinPDB* db = app_.CurrentDatabase();
  const uint8_t* image = RecordInEdit(app_.State());
  const int field = app_.State().CurrentField;
  if (db && image && field >= 0 && field < kFieldCount) {
    const int offset = FieldOffsetInRecord(field, image, db->FullRecordSize());
    const uint8_t* value = offset >= 0 ? image + offset : nullptr;
    // Set bits are black pixels at (8 + x, 30 + y) of the screen: (1 + x, 1 + y) here.
    if (value && FieldDataLength(field, *db) >= kImageSlotSize && value[0])
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x)
          if (value[1 + y * 20 + x / 8] & (0x80 >> (x % 8))) surface_.setPixelColor(1 + x, 1 + y, Qt::black);
  }
  drawn_ = true;
  app_.RestartInactivityTimer(this);
}

void ViewImageDialog::paintEvent(QPaintEvent* event) {
  HandheldDialog::paintEvent(event);
  if (!drawn_) return;
  QPainter painter(this);
  // (7, 29) of the device's screen lies below the caption line of the phone window.
  const QPoint at = Body()->mapTo(this, QPoint(7, std::max(0, 29 - 20)));
  painter.drawImage(at, surface_);
  app_.RestartInactivityTimer(this);
}

// Any command restarts the timer; only Done (1) closes.
void ViewImageDialog::OnCommand(int command) {
  app_.RestartInactivityTimer(this);
  if (command == 1) EndDialog(1);
}

void ViewImageDialog::OnTimer(int id) {
  if (id == 10) EndDialog(10);
}

// ---- RecordDetailDialog (130) ----

RecordDetailDialog::RecordDetailDialog(HandheldApp& app, EditorSeams& seams)
    : HandheldDialog(130, "Detail"), app_(app), seams_(seams) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  // Labels get object names so tests and callers can find them. The pickers' none boxes are
  // hidden, since an alarm always has a date and a time.
  auto label = [this, layout](const QString& text, const char* name) {
    auto* l = new QLabel(text, Body());
    l->setObjectName(name);
    layout->addWidget(l);
    return l;
  };
  label("Time Created", "TimeCreatedCaption");
  created_ = label("", "1061");
  label("Time Modified", "TimeModifiedCaption");
  modified_ = label("", "1062");
  createdBy_ = label("", "1053");
  alarm_ = new QCheckBox("Alarm", Body());
  alarm_->setObjectName("1049");
  layout->addWidget(alarm_);
  setFor_ = label("Alarm Set For :", "1063");
  on_ = label("On:", "1054");
  date_ = new DateTimePicker(DateTimePicker::kDate, false, Body());
  date_->setObjectName("1047");
  date_->NoneBox()->hide();
  layout->addWidget(date_);
  at_ = label("At:", "1055");
  time_ = new DateTimePicker(DateTimePicker::kTime, true, Body());
  time_->setObjectName("1048");
  time_->NoneBox()->hide();
  layout->addWidget(time_);
  layout->addStretch(1);
  connect(alarm_, &QCheckBox::toggled, this, [this](bool on) {
    ShowAlarmControls(on);
    if (on) date_->Edit()->setFocus();
  });
  WatchKeys(alarm_);
  WatchKeys(date_->Edit());
  WatchKeys(time_->Edit());
}

// Up and Down move to the next visible, enabled control in that order, skipping hidden ones, and
// stop at either end. The key is consumed even when there is nowhere to move. PageUp and PageDown
// are swallowed on these controls.
bool RecordDetailDialog::eventFilter(QObject* watched, QEvent* event) {
  // Up and Down go between the alarm box, its date and its time; the date and time are typed (digits,
  // Left and Right between their parts) or the date chosen in the calendar (the action key).
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const std::vector<QWidget*> order = {alarm_, date_->Edit(), time_->Edit()};
    const auto at = std::find(order.begin(), order.end(), watched);
    if (at != order.end()) {
      if (key == Qt::Key_Up || key == Qt::Key_Down) {
        const int step = key == Qt::Key_Down ? 1 : -1;
        for (int k = static_cast<int>(at - order.begin()) + step; k >= 0 && k < static_cast<int>(order.size()); k += step) {
          if (order[static_cast<size_t>(k)]->isVisibleTo(this) && order[static_cast<size_t>(k)]->isEnabled()) {
            order[static_cast<size_t>(k)]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            break;
          }
        }
        return true;
      }
      if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) return true;
    }
  }
  return HandheldDialog::eventFilter(watched, event);
}

void RecordDetailDialog::ShowAlarmControls(bool shown) {
  for (QWidget* w : std::initializer_list<QWidget*>{on_, at_, date_, time_}) w->setVisible(shown);
}

void RecordDetailDialog::InitDialog() {
  CorvalinPDB* db = app_.CurrentDatabase();
  const uint8_t* image = RecordInEdit(app_.State());
  // When the second alarm setting is nonzero, the alarm is only shown: there is no Finish key, and
  // StoreAlarm changes nothing.
  fromFields_ = db && db->GetInfo().alarmSettings[1] != 0;
  if (fromFields_)
    Bar()->SetKeys({"Done", 1, false}, {"", 0, false});
  else
    Bar()->SetKeys({"Done", 1, false}, {"Finish", 2, false});
  if (!db) {
    app_.RestartInactivityTimer(this);
    return;
  }
  // The created and modified times come from the database header; the creator comes from the
  // record's sync header, or from a default header when none decodes.
  created_->setText(HeaderDateText(db->Header().creationDate));
  modified_->setText(HeaderDateText(db->Header().modificationDate));
  RecordSyncHeader header;
  const bool hasHeader = image && DecodeImageSyncHeader(image, db->FullRecordSize(), &header);
  createdBy_->setText("Created By: " + FromCp1252(RecordCreatorText(hasHeader ? header : RecordSyncHeader())));
  date_->SetDate(QDate::currentDate());
  time_->SetTime(QTime(0, 0));
  // Alarms off hides every alarm control. A record with an alarm shows it in the pickers, or as
  // read-only On/At text when fromFields_. Otherwise the box is unchecked and, when fromFields_,
  // hidden.
  const bool alarmsOn = db->GetInfo().alarmSettings[0] != 0;
  if (!alarmsOn) {
    alarm_->hide();
    ShowAlarmControls(false);
    setFor_->hide();
  } else if (hasHeader && HasAlarm(header)) {
    int month = 1, day = 1, year = 1904, hour = 0, minute = 0, second = 0;
    // The stored alarm is in minutes; it is turned into seconds and then into date parts, with
    // 1/1/1904 as the fallback.
    const uint32_t moment = SecondsFromMinuteStamp(header.alarm);
    DateTimeFromSeconds(moment, &month, &day, &year, &hour, &minute, &second);
    if (!fromFields_) {
      alarm_->setChecked(true);
      date_->SetDate(QDate(year, month, day));
      time_->SetTime(QTime(hour, minute, second));
      ShowAlarmControls(true);
      setFor_->hide();
    } else {
      char time[kTimeTextSize] = {};
      FormatSecondsAsTime(hour * 3600L + minute * 60L + second, time);
      on_->setText(QString("On: %1/%2/%3").arg(month).arg(day).arg(year));
      at_->setText(QString("At: %1").arg(FromCp1252(time)));
      on_->show();
      at_->show();
      alarm_->hide();
      date_->hide();
      time_->hide();
    }
  } else {
    alarm_->setChecked(false);
    alarm_->setVisible(!fromFields_);
    ShowAlarmControls(false);
    setFor_->hide();
  }
  app_.RestartInactivityTimer(this);
}

// Nothing is stored without a database, a record image, or when fromFields_. A hidden alarm box
// counts as unchecked, so an existing alarm is cleared then.
void RecordDetailDialog::StoreAlarm() {
  CorvalinPDB* db = app_.CurrentDatabase();
  AppState& state = app_.State();
  uint8_t* image = RecordInEdit(state);
  if (!db || !image || fromFields_) return;
  RecordSyncHeader header;
  const bool hasHeader = DecodeImageSyncHeader(image, db->FullRecordSize(), &header);
  if (!alarm_->isHidden() && alarm_->isChecked()) {
    const QDate d = date_->Date();
    const QTime t = time_->Time();
    // For example, 8:30:15 on day number D gives ((D*24+8)*60+30)*60+15 seconds.
    const int64_t seconds =
        ((static_cast<int64_t>(DayNumber(d.month(), d.day(), d.year())) * 24 + t.hour()) * 60 + t.minute()) * 60 +
        t.second();
    if (seconds > static_cast<int64_t>(LatestAlarmTime()) || seconds < 0) {
      app_.Message("ERROR", "An alarm cannot be set later than 11/24/2031 8:16 PM.", MessageIcon::Warning);
    } else {
      // A new record is given the index it will take, the current record count; otherwise the
      // index is CurrentRecord.
      const uint32_t record =
          state.EditingNewRecord ? db->GetRecordCount() : static_cast<uint32_t>(state.CurrentRecord);
      if (seams_.alarms) seams_.alarms->Set(*db, static_cast<uint32_t>(seconds), record, image, true);
    }
  } else if (hasHeader && HasAlarm(header) && seams_.alarms) {
    const uint32_t record =
        state.EditingNewRecord ? db->GetRecordCount() : static_cast<uint32_t>(state.CurrentRecord);
    seams_.alarms->Clear(*db, record, image, true);
  }
  // Only looked at: the database is as it was.
}

// Done while focus is inside the date picker opens the calendar instead of closing. The chosen
// date is taken on 1 and on a timeout, and a timeout also stores the alarm and ends. Otherwise
// Done stores and ends with 1; Finish ends with 2 without storing.
void RecordDetailDialog::OnCommand(int command) {
  app_.RestartInactivityTimer(this);
  if (command == 1) {
    QWidget* focus = QApplication::focusWidget();
    if (focus && !date_->isHidden() && date_->isAncestorOf(focus)) {
      AppState& state = app_.State();
      state.CalendarDate = date_->Date();
      CalendarDialog calendar(app_);
      const int result = app_.RunModalDialog(this, calendar);
      if (result == 1 || result == 10) date_->SetDate(state.CalendarDate);
      if (result == 10) {
        StoreAlarm();
        EndDialog(10);
      }
      return;
    }
    StoreAlarm();
    EndDialog(1);
  } else if (command == 2) {
    EndDialog(2);
  }
}

// The inactivity timeout stores the alarm as Done would, then ends with 10.
void RecordDetailDialog::OnTimer(int id) {
  if (id != 10) return;
  StoreAlarm();
  EndDialog(10);
}

}  // namespace corvalin::handheld
