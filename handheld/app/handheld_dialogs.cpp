// The password prompt, Preferences, About, the calendar and the database information.
#include "handheld_dialogs.h"

#include <QApplication>
#include <QFormLayout>
#include <QIntValidator>
#include <QGridLayout>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "corvalin_pdb.h"
#include "dates.h"
#include "device_folders.h"
#include "database_messages.h"

namespace corvalin::handheld {

namespace {

// Each label gets an object name so that code elsewhere, such as DatabaseInfoDialog, can find it
// again with findChild. Word wrap lets long captions fit a narrow screen.
QLabel* NamedLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

// A scrolling page inside a dialog's body, for dialogs taller than a small screen.
QWidget* ScrollingPage(QWidget* body) {
  // The outer layout has no margins, so the scroll area fills the whole body. Widget-resizable,
  // with the horizontal bar always off, makes the page as wide as the viewport, so only vertical
  // scrolling happens. The caller lays its controls out on the returned page.
  auto* outer = new QVBoxLayout(body);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(body);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget(scroll);
  scroll->setWidget(page);
  outer->addWidget(scroll);
  return page;
}

// A check box whose long caption wraps: the box keeps the caption as its text (narrowed to the box
// itself) and a label beside it shows the caption over as many lines as it needs; a click on the label
// clicks the box.
class WrapLabel : public QLabel {
 public:
  // The caption text is copied from the box only here. When the box's text changes later, the
  // label must be set again, as ShowAutoClose does. The box is narrowed to its indicator plus 4
  // pixels, so its own text is clipped away and only the label shows the caption.
  WrapLabel(QCheckBox* box, QWidget* parent) : QLabel(box->text(), parent), box_(box) {
    setWordWrap(true);
    setObjectName(box->objectName() + "Caption");
    box->setFixedWidth(box->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 4);
  }
  // click() emits the box's clicked signal, so handlers connected to the box run just as for a
  // click on the box itself.
  void mousePressEvent(QMouseEvent*) override { box_->click(); }

 private:
  QCheckBox* box_;
};

// The box is moved into the row. It is aligned to the top so it stays beside the first line of a
// wrapped caption, and the caption takes the rest of the width (stretch 1). captionOut is
// optional; a caller fills it only when it must change the caption later.
QWidget* WrappedCheckBox(QCheckBox* box, QLabel** captionOut, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* caption = new WrapLabel(box, row);
  box->setParent(row);
  layout->addWidget(box, 0, Qt::AlignTop);
  layout->addWidget(caption, 1);
  if (captionOut) *captionOut = caption;
  return row;
}

// The time of day goes to FormatSecondsAsTime as seconds since midnight, e.g. 13:05:30 gives 46800
// + 300 + 30 = 47130. The date is written as month/day/year, with a tab before the time.
QString DateTimeText(const DeviceFileTime& t) {
  char time[64] = {};
  FormatSecondsAsTime(t.hour * 3600L + t.minute * 60L + t.second, time);
  return QString("%1/%2/%3\t %4").arg(t.month).arg(t.day).arg(t.year).arg(FromCp1252(time));
}

}  // namespace

// ---- PasswordDialog (112) ----

PasswordDialog::PasswordDialog(HandheldApp& app) : HandheldDialog(112, "Corvalin"), app_(app) {
  // The edit takes at most 24 characters. OnCommand also cuts the text to 24 before copying it
  // into the 28-byte EnteredPassword.
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(6, 8, 6, 6);
  prompt_ = NamedLabel("Enter Access Password:", "1081", Body());
  edit_ = new QLineEdit(Body());
  edit_->setObjectName("1002");
  edit_->setMaxLength(24);
  hide_ = new QCheckBox("Hide Password", Body());
  hide_->setObjectName("1176");
  layout->addWidget(prompt_);
  layout->addWidget(edit_);
  layout->addWidget(hide_);
  layout->addStretch(1);
  // OK sends 40029 and Cancel sends 40035; Return in the edit sends 40029 too.
  Bar()->SetKeys({"OK", 40029, false}, {"Cancel", 40035, false});
  connect(hide_, &QCheckBox::clicked, this, [this] { ApplyHidePassword(); });
  connect(edit_, &QLineEdit::returnPressed, this, [this] { OnCommand(40029); });
  WatchKeys(edit_);
  WatchKeys(hide_);
}

// The hide choice comes from the settings store. Modes 0 and 1 ask for an encryption password, and
// kConfirmPasswordPrompt asks for the second entry. Any other mode, such as 3, keeps the
// access-password text set in the constructor.
void PasswordDialog::InitDialog() {
  const bool hide = app_.Settings().HidePassword();
  hide_->setChecked(hide);
  ApplyHidePassword();
  if (app_.State().PasswordPromptMode == 0 || app_.State().PasswordPromptMode == 1)
    prompt_->setText("Enter Encryption Password");
  else if (app_.State().PasswordPromptMode == kConfirmPasswordPrompt)
    prompt_->setText("Enter It Again To Confirm");
  edit_->setFocus();
}

void PasswordDialog::ApplyHidePassword() {
  edit_->setEchoMode(hide_->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

// OK copies the text, as Windows-1252, into EnteredPassword; snprintf bounds the copy to that
// buffer and ends it with a terminator. OK also keeps the hide choice, then ends with 1. Cancel
// ends with 2. Command 2 (Back) is ignored, so Back does not close the prompt.
void PasswordDialog::OnCommand(int command) {
  switch (command) {
    case 40029: {
      const std::string typed = ToCp1252(edit_->text().left(24));
      std::snprintf(app_.State().EnteredPassword, sizeof app_.State().EnteredPassword, "%s", typed.c_str());
      app_.Settings().SetHidePassword(hide_->isChecked());
      EndDialog(1);
      break;
    }
    case 40035: EndDialog(2); break;
    case 2: break;  // Back outside the edit does nothing
    default: break;
  }
}

// ---- PreferencesDialog (133) ----

namespace {
// The short caption is shown while auto close is on, with the minutes box beside it. The long one
// shows while it is off and reads as a whole sentence with a blank where the minutes would go.
const char* const kAutoCloseShort = "Auto Close All DBs after";
const char* const kAutoCloseLong = "Auto Close All DBs after        ___________ Minute(s)       of no activity";

// The minutes the auto-close up-down offers at its positions 1 to 5.
QString UpDownMinutes(int position) {
  // The position is clamped to 1..5, so 4 gives "10", 0 gives "1" and 9 gives "30".
  static const char* const kMinutes[] = {"1", "3", "5", "10", "30"};
  return QString::fromLatin1(kMinutes[std::clamp(position, 1, 5) - 1]);
}
}  // namespace

// The page scrolls because the dialog can be taller than the screen. The grid has three columns,
// and column 2 stretches.
PreferencesDialog::PreferencesDialog(HandheldApp& app) : HandheldDialog(133, "Preferences"), app_(app) {
  QWidget* page = ScrollingPage(Body());
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setVerticalSpacing(4);
  autoSave_ = new QCheckBox("Auto Save Database When Closed", page);
  autoSave_->setObjectName("1064");
  autoSavePeriod_ = new QCheckBox("Auto Save  databases after:", page);
  autoSavePeriod_->setObjectName("1066");
  seconds_ = new QLineEdit(page);
  seconds_->setObjectName("1034");
  seconds_->setMaxLength(4);
  // The range 0..9999 matches the four characters StorePreferences reads.
  seconds_->setValidator(new QIntValidator(0, 9999, seconds_));
  seconds_->setFixedWidth(48);
  secondsLabel_ = NamedLabel(" Seconds", "1043", page);
  autoEncrypt_ = new QCheckBox("When decrypting data, remember password  and  use to auto encrypt on close", page);
  autoEncrypt_->setObjectName("1088");
  autoClose_ = new QCheckBox(kAutoCloseLong, page);
  autoClose_->setObjectName("1089");
  minutes_ = new QLineEdit(page);
  minutes_->setObjectName("1091");
  minutes_->setMaxLength(3);
  minutes_->setFixedWidth(48);
  minutes_->setValidator(new QIntValidator(0, 999, minutes_));
  upDown_ = new QSpinBox(page);
  upDown_->setObjectName("1068");
  upDown_->setRange(1, 5);
  upDown_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // Only the arrows show, against the minutes box they set (a buddy up-down): no frame and no text
  // area of their own, which would look like a second, empty box.
  upDown_->setFrame(false);
  {
    // The width is taken from the style's up-arrow rectangle for a frameless spin box, with at
    // least 12 pixels, so only the arrows take room.
    QStyleOptionSpinBox option;
    option.initFrom(upDown_);
    option.frame = false;
    option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    const QRect arrows = upDown_->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, upDown_);
    upDown_->setFixedWidth(std::max(12, arrows.width()));
  }
  // Transparent text hides the spin box's own number; the chosen minutes show only in the minutes
  // box.
  upDown_->setStyleSheet("QSpinBox { color: transparent; selection-color: transparent; background: transparent; }");
  minutesLabel_ = NamedLabel("Minute(s) of no activity", "1092", page);
  weekStart_ = new QComboBox(page);
  weekStart_->setObjectName("1078");
  weekStart_->addItems({"Sunday", "Monday"});
  int row = 0;
  for (QCheckBox* box : {autoSave_, autoSavePeriod_}) grid->addWidget(WrappedCheckBox(box, nullptr, page), row++, 0, 1, 3);
  grid->addWidget(seconds_, row, 0);
  grid->addWidget(secondsLabel_, row++, 1, 1, 2);
  grid->addWidget(WrappedCheckBox(autoEncrypt_, nullptr, page), row++, 0, 1, 3);
  grid->addWidget(WrappedCheckBox(autoClose_, &autoCloseCaption_, page), row++, 0, 1, 3);
  auto* minutesBox = new QHBoxLayout();
  minutesBox->setSpacing(0);
  minutesBox->addWidget(minutes_);
  minutesBox->addWidget(upDown_);
  // The minutes box and its arrows sit together with no spacing in columns 0 and 1. Their label
  // takes column 2.
  grid->addLayout(minutesBox, row, 0, 1, 2);
  grid->addWidget(minutesLabel_, row++, 2);
  grid->addWidget(NamedLabel("Week starts on:", "WeekStartLabel", page), row++, 0, 1, 3);
  grid->addWidget(weekStart_, row++, 0, 1, 3);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(2, 1);
  Bar()->SetKeys({"Done", 40028, false}, {"Finish", 40035, false});

  // Each tick puts 60 into the seconds box, replacing what was there. Unticking only hides the
  // box; StorePreferences ignores its text while the box is unticked.
  connect(autoSavePeriod_, &QCheckBox::clicked, this, [this](bool checked) {
    if (checked) seconds_->setText("60");
    ShowAutoSavePeriod(checked);
    app_.RestartInactivityTimer(this);
  });
  connect(autoClose_, &QCheckBox::clicked, this, [this](bool checked) {
    // An empty minutes box would turn the close off again at Done: it gets the minutes last kept, else
    // those of the up-down's position.
    if (checked && minutes_->text().trimmed().isEmpty()) {
      // The kept period is in milliseconds, e.g. 300000 / 60000 = 5 minutes. With none kept, the
      // up-down's current position supplies the value.
      const int kept = app_.Prefs().autoClosePeriod / 60000;
      minutes_->setText(kept > 0 ? QString::number(kept) : UpDownMinutes(upDown_->value()));
    }
    ShowAutoClose(checked);
    app_.RestartInactivityTimer(this);
  });
  connect(upDown_, &QSpinBox::valueChanged, this, [this](int position) { OnUpDown(position); });
  // The week start goes into the settings at once, so it stays even when the dialog ends without
  // Done. It reaches the settings store only in StorePreferences. Index -1 (no selection) is
  // ignored.
  connect(weekStart_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) app_.Prefs().weekStart = index;
    app_.RestartInactivityTimer(this);
  });
  for (QWidget* w : std::initializer_list<QWidget*>{autoSave_, autoSavePeriod_, seconds_, autoEncrypt_, autoClose_,
                                                   minutes_, upDown_, weekStart_})
    WatchKeys(w);
}

void PreferencesDialog::ShowAutoSavePeriod(bool shown) {
  seconds_->setVisible(shown);
  secondsLabel_->setVisible(shown);
}

// The caption label took its text only when it was built, so each swap of the box's text is copied
// into it.
void PreferencesDialog::ShowAutoClose(bool on) {
  autoClose_->setText(on ? kAutoCloseShort : kAutoCloseLong);
  autoCloseCaption_->setText(autoClose_->text());
  minutes_->setVisible(on);
  upDown_->setVisible(on);
  minutesLabel_->setVisible(on);
}

// The auto-save period is kept in milliseconds: below 1 means off, and 90000 shows as "90". The
// week-start signal is blocked so that setting the index does not run its change handler.
void PreferencesDialog::InitDialog() {
  const HandheldSettings& s = app_.Prefs();
  autoSave_->setChecked(s.autoSaveOn != 0);
  autoEncrypt_->setChecked(s.autoEncryptionOn != 0);
  if (s.autoSavePeriod < 1) {
    autoSavePeriod_->setChecked(false);
    ShowAutoSavePeriod(false);
  } else {
    autoSavePeriod_->setChecked(true);
    seconds_->setText(QString::number(s.autoSavePeriod / 1000));
    ShowAutoSavePeriod(true);
  }
  {
    const QSignalBlocker block(weekStart_);
    weekStart_->setCurrentIndex(s.weekStart ? 1 : 0);
  }
  autoClose_->setChecked(s.autoCloseOn != 0);
  ShowAutoClose(s.autoCloseOn != 0);
  if (s.autoCloseOn) {
    const QSignalBlocker block(upDown_);
    minutes_->setText(QString::number(s.autoClosePeriod / 60000));
    app_.RestartInactivityTimer(this);
  }
}

// Each change of the up-down overwrites whatever was typed in the minutes box with the preset for
// that position.
void PreferencesDialog::OnUpDown(int position) {
  if (position >= 1 && position <= 5) minutes_->setText(UpDownMinutes(position));
  app_.RestartInactivityTimer(this);
}

// Inside an edit box, Back deletes a character instead of closing. In the minutes box the cursor
// first goes to the end, so the last character is removed. Elsewhere Back acts as command 2, which
// ends the dialog without storing.
void PreferencesDialog::OnBack() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == seconds_) {
    seconds_->backspace();
  } else if (focus == minutes_) {
    minutes_->end(false);
    minutes_->backspace();
  } else {
    OnCommand(2);
  }
}

// The three check states go into the settings in memory only; they are not written to the store
// here. An unticked or empty seconds box counts as "0", and "45" gives 45000 ms. The period is
// written as AutoSaveSeconds, and timer 1 is set again, only when it changed.
void PreferencesDialog::StorePreferences() {
  HandheldSettings& s = app_.Prefs();
  s.autoSaveOn = autoSave_->isChecked() ? 1 : 0;
  s.autoEncryptionOn = autoEncrypt_->isChecked() ? 1 : 0;
  QString seconds = autoSavePeriod_->isChecked() ? seconds_->text().left(4) : QString();
  if (seconds.isEmpty()) seconds = "0";
  const int32_t period = SettingNumber(ToCp1252(seconds)) * 1000;
  if (period != s.autoSavePeriod) {
    s.autoSavePeriod = period;
    app_.Settings().Write("AutoSaveSeconds", ToCp1252(seconds));
    app_.ApplyAutoSaveTimer();
  }
  s.autoCloseOn = autoClose_->isChecked() ? 1 : 0;
  // A minutes value of 0 turns auto close off again; the period is still set, to 0. When the box
  // is unticked, the old period is left as it was.
  if (s.autoCloseOn) {
    const int minutes = SettingNumber(ToCp1252(minutes_->text().left(15)));
    if (minutes == 0) s.autoCloseOn = 0;
    s.autoClosePeriod = minutes * 60000;
  }
  app_.Settings().Write("WeekStart", std::to_string(s.weekStart));
}

// Done stores and ends with 1; Finish and Back end with 2 and store nothing. Any other command
// restarts the inactivity timer.
void PreferencesDialog::OnCommand(int command) {
  switch (command) {
    case 40028: StorePreferences(); EndDialog(1); return;
    case 40035: EndDialog(2); return;
    case 2: EndDialog(2); return;
    default: break;
  }
  app_.RestartInactivityTimer(this);
}

// When timer 10 (inactivity) fires, the choices are kept as Done would keep them. The result 10
// tells the caller the dialog closed for inactivity.
void PreferencesDialog::OnTimer(int id) {
  if (id != 10) return;
  StorePreferences();
  EndDialog(10);
}

// ---- AboutDialog (104) ----

AboutDialog::AboutDialog(HandheldApp& app) : HandheldDialog(104, "About Corvalin"), app_(app) {
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(8, 12, 8, 8);
  auto* name = NamedLabel("Corvalin", "101", Body());
  QFont big = name->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  name->setFont(big);
  name->setAlignment(Qt::AlignCenter);
  auto* kind = NamedLabel("for SmartPhone", "102", Body());
  kind->setAlignment(Qt::AlignCenter);
  auto* version = NamedLabel("Version 4.00", "Version", Body());
  version->setAlignment(Qt::AlignCenter);
  auto* built = NamedLabel("12/05/2007   2.00 PM", "BuildDate", Body());
  built->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  layout->addWidget(kind);
  layout->addSpacing(12);
  layout->addWidget(version);
  layout->addWidget(built);
  layout->addStretch(1);
  Bar()->SetKeys({"Done", 1, false}, {});
}

// The inactivity timer is started here; it fires only through OnTimer, which ends the dialog.
void AboutDialog::InitDialog() { app_.RestartInactivityTimer(this); }

// Done (1) and Back (2) both end with 1.
void AboutDialog::OnCommand(int command) {
  if (command == 1 || command == 2) EndDialog(1);
}

void AboutDialog::OnTimer(int id) {
  if (id == 10) EndDialog(1);
}

// ---- CalendarDialog (139) ----

CalendarDialog::CalendarDialog(HandheldApp& app) : HandheldDialog(139, "Calander"), app_(app) {
  // Activating a date in the calendar acts as Done.
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  calendar_ = new QCalendarWidget(Body());
  calendar_->setObjectName("1048");
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar_->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
  calendar_->setGridVisible(false);
  layout->addWidget(calendar_);
  Bar()->SetKeys({"Done", 1, false}, {"Finish", 2, false});
  connect(calendar_, &QCalendarWidget::activated, this, [this] { OnCommand(1); });
  WatchKeys(calendar_);
}

// The first day of the week follows the preference. A CalendarDate that was never set (an invalid
// QDate) shows today.
void CalendarDialog::InitDialog() {
  calendar_->setFirstDayOfWeek(app_.Prefs().weekStart ? Qt::Monday : Qt::Sunday);
  const QDate date = app_.State().CalendarDate;
  calendar_->setSelectedDate(date.isValid() ? date : QDate::currentDate());
  calendar_->setFocus();
  app_.RestartInactivityTimer(this);
}

// Only Done writes the selected date back to CalendarDate; Finish leaves it unchanged.
void CalendarDialog::OnCommand(int command) {
  if (command == 1) {
    app_.State().CalendarDate = calendar_->selectedDate();
    EndDialog(1);
  } else if (command == 2) {
    EndDialog(2);
  } else {
    app_.RestartInactivityTimer(this);
  }
}

// On inactivity, the selected date is kept as Done would keep it, and the result is 10.
void CalendarDialog::OnTimer(int id) {
  if (id != 10) return;
  app_.State().CalendarDate = calendar_->selectedDate();
  EndDialog(10);
}

// ---- DatabaseInfoDialog (135) ----

DatabaseInfoDialog::DatabaseInfoDialog(HandheldApp& app) : HandheldDialog(135, "Corvalin"), app_(app) {
  // The two unnamed-caption labels, 1079 and 1080, receive the date lines under Created On and
  // Modified On.
  auto* grid = new QGridLayout(Body());
  grid->setContentsMargins(6, 6, 6, 6);
  grid->setVerticalSpacing(3);
  int row = 0;
  auto add = [&](const QString& text, const char* name) {
    grid->addWidget(NamedLabel(text, name, Body()), row++, 0, 1, 2);
  };
  add("Author :", "1007");
  add("Database Name :", "1008");
  add("No.of Records :", "1044");
  add("Created On :", "1045");
  add("", "1079");
  add("Modified On :", "1046");
  add("", "1080");
  add("Database Size :", "1009");
  grid->setRowStretch(row, 1);
  Bar()->SetKeys({"Done", 1, false}, {});
}

// Returns the text of the label with that object name, or an empty string when there is none.
QString DatabaseInfoDialog::Text(const char* control) const {
  auto* label = findChild<QLabel*>(control);
  return label ? label->text() : QString();
}

// The path comes through RecordTextBuffer. The file is opened into a temporary database placed in
// the first empty slot, and the slot is emptied again before the block ends. With all four slots
// full, only the size is shown.
void DatabaseInfoDialog::InitDialog() {
  AppState& state = app_.State();
  const std::string path = state.RecordTextBuffer;
  auto set = [this](const char* name, const QString& text) {
    if (auto* label = findChild<QLabel*>(name)) label->setText(text);
  };
  int free = -1;
  for (int k = 0; k < AppState::kSlots; ++k) {
    if (!state.DatabaseSlots[k]) {
      free = k;
      break;
    }
  }
  if (free >= 0) {
    auto db = std::make_unique<CorvalinPDB>();
    state.DatabaseSlots[free] = db.get();
    // Author, name and record count are shown only when the file opened. The file dates are read
    // from the path whether or not it opened.
    if (OpenPath(*db, path.c_str(), 0).ok) {
      set("1007", QString("Author :%1").arg(FromCp1252Field(db->GetInfo().author)));
      set("1008", QString("Database Name :%1").arg(FromCp1252(db->GetName())));
      set("1044", QString("No.of Records : %1").arg(db->GetRecordCount()));
    }
    DeviceFileTime created, modified;
    set("1045", "Created On :");
    if (FileTimeOfPath(path, true, &created)) set("1079", DateTimeText(created));
    set("1046", "Modified On :");
    if (FileTimeOfPath(path, false, &modified)) set("1080", DateTimeText(modified));
    db->Clear();
    state.DatabaseSlots[free] = nullptr;
  }
  // A negative length counts as 0. Bytes times 0.001 are shown with two decimals, so 2048 bytes
  // gives "2.05 Kb".
  const int64_t length = FileLength(path);
  set("1009", QString::asprintf("Database Size :%.2f Kb", static_cast<double>(std::max<int64_t>(length, 0)) * 0.001));
  app_.RestartInactivityTimer(this);
}

// Done and Back both end with 1.
void DatabaseInfoDialog::OnCommand(int command) {
  if (command == 1 || command == 2) EndDialog(1);
}

// On inactivity (timer 10) the dialog ends with 1, as Done does.
void DatabaseInfoDialog::OnTimer(int id) {
  if (id == 10) EndDialog(1);
}

}  // namespace corvalin::handheld
