// The Edit Record dialog: rows, values, commands and saving.
#include "edit_record_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

#include "alarms.h"
#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "dates.h"
#include "encryption.h"
#include "field_codec.h"
#include "field_values.h"
#include "filters.h"
#include "formulas.h"
#include "handheld_dialogs.h"
#include "identity.h"
#include "links.h"
#include "popup_chooser.h"
#include "popup_dialogs.h"
#include "record_edit_rules.h"
#include "given_values.h"
#include "record_image.h"
#include "record_list.h"
#include "security.h"
#include "small_dialogs.h"
#include "type_change.h"
#include "engine_context.h"

namespace corvalin::handheld {

namespace {

// Fixed pixel heights used by PlaceRow: line edits are 22 high, buttons, check boxes and pickers
// 24, and name labels 16.
constexpr int kEditHeight = 22;
constexpr int kButtonHeight = 24;
constexpr int kLabelHeight = 16;

// The vertical step BuildFieldControls adds after each row, by field type: rows holding a
// button-like control or a picker take 26, headings 22 and every other type 24. Example: a Text
// row, a Date row and a Heading stacked from y = 5 get tops 5, 29 and 55.
int RowHeight(int type) {
  switch (type) {
    case kFieldPopup:
    case kFieldCheckBox:
    case kFieldImage:
    case kFieldDate:
    case kFieldTime:
    case kFieldLink:
    case kFieldLinked:
    case kFieldRelationship:
    case kFieldExternal: return 26;
    case kFieldHeading: return 22;
    default: return 24;
  }
}

// Both tests go through EditorRowKindOf, the same mapping AddValueControl switches on, so they
// agree with the controls a row was given.
bool IsEditType(int type) { return EditorRowKindOf(type) == EditorRowKind::kTyped; }
bool IsLinkLike(int type) { return EditorRowKindOf(type) == EditorRowKind::kLinkButton; }

// The small arrow in front of rows with a popup list.
const QPixmap& ArrowPicture() {
  // Built once, on first use, as a function-local static and shared by every row's arrow label: a
  // transparent 20×20 pixmap with a small filled triangle near its top left.
  static const QPixmap picture = [] {
    QPixmap p(20, 20);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x20, 0x40, 0x80));
    painter.setPen(Qt::NoPen);
    const QPointF points[3] = {QPointF(1, 2), QPointF(7, 2), QPointF(4, 6)};
    painter.drawPolygon(points, 3);
    return p;
  }();
  return picture;
}

// What a picker shows: its date or time, or nothing.
QVariant PickerValue(const DateTimePicker& picker) {
  // A picker set to none gives a null QVariant, so comparing with the "loaded" property tells a
  // cleared picker from one holding a value. Otherwise the variant holds a QDate or a QTime, by
  // the picker's kind.
  if (!picker.HasValue()) return QVariant();
  return picker.PickerKind() == CheckDateTimeEdit::Kind::Date ? QVariant(picker.Date()) : QVariant(picker.Time());
}

// The record-0 alarm members.
bool AlarmsOn(const CorvalinPDB& db) { return db.GetInfo().alarmSettings[kAlarmsAllowed] != 0; }
// Both read flags from the database info's alarm settings; ApplyAlarmFromFields acts only when
// both are nonzero.
bool AlarmFromFields(const CorvalinPDB& db) { return db.GetInfo().alarmSettings[kAlarmsAutomatic] != 0; }

}  // namespace

// ---- Shared helpers ----

int ValueColumnWidthFor(int usableWidth, int adjust) {
  // Scales by the usable width over 160 (0.00625 is 1/160), so the column is (80 + adjust)/160 of
  // that width. Example: a usable width of 312 and an adjust of 8 give s = 1.95 and 8 × 1.95 + 80
  // × 1.95 = 171.6, truncated to 171. OnCommand keeps the adjust between -70 and 78, so the column
  // runs from 10/160 to 158/160 of the width.
  const double s = usableWidth * 0.00625;
  return static_cast<int>(adjust * s + 80 * s);
}

// The adjust is kept as a signed 16-bit value, so the cast turns the stored word back into a
// negative number when it holds one. Setting it goes through the layout object rather than writing
// the info word.
int EditorWidthAdjust(const CorvalinPDB& db) { return static_cast<int16_t>(db.GetInfo().word12270); }
void SetEditorWidthAdjust(CorvalinPDB& db, int adjust) {
  db.Layout().SetEditorWidthAdjust(static_cast<int16_t>(adjust));
}

// ApplyAlarmFromFields refuses any alarm moment later than this value.
uint32_t LatestAlarmTime() { return SecondsFromMinuteStamp(0xFFFFFF); }

// The app state is pointed at the record and the buffer emptied before the database is checked, so
// even a failed load leaves CurrentRecord and EditingNewRecord set and no stale image behind. The
// buffer is sized to the database's full record size and zero-filled before ReadRecordForEdit
// fills it; a refused password shows the access-denied message through the callback. Returns false
// with no database, an unloaded one or a failed read; only on success is the working copy
// prepared.
bool LoadEditRecord(HandheldApp& app, int32_t record, bool isNew) {
  AppState& state = app.State();
  CorvalinPDB* db = app.CurrentDatabase();
  state.CurrentRecord = record;
  state.EditingNewRecord = isNew ? 1 : 0;
  state.RecordBuffer.clear();
  if (!db || !db->IsLoaded()) return false;
  state.RecordBuffer.assign(db->FullRecordSize(), 0);
  const bool read = ReadRecordForEdit(*db, RecordInEdit(state), isNew, static_cast<uint32_t>(record), [&app] {
    app.Message("ACCESS DENIED", kBadPasswordText, MessageIcon::Warning);
  });
  if (!read) return false;
  PrepareRecordInWork(state, *db);
  return true;
}

// The first control present wins, in this order. A Link-like row's button wins over its read-only
// edit, while any other row's button only comes after the read-only edit. The read-only label is
// the last resort and may itself be null.
QWidget* FieldRow::ValueControl() const {
  if (edit) return edit;
  if (popup) return popup;
  if (check) return check;
  if (picker) return picker;
  if (IsLinkLike(type) && button) return button;
  if (readOnlyEdit) return readOnlyEdit;
  if (button) return button;
  return readOnlyLabel;
}

// ---- EditRecordDialog ----

EditRecordDialog::EditRecordDialog(HandheldApp& app, EditorSeams seams)
    : HandheldDialog(109, "Edit Record"), app_(app), seams_(std::move(seams)) {
  // The rows sit on a fixed-size form inside a scroll area. widgetResizable is off, so the form
  // keeps the height BuildFieldControls gives it, and the area scrolls only vertically.
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(Body());
  scroll_->setObjectName("EditRecordScroller");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The device's scroll bar is narrow: the rows are laid out for the screen width less 8 pixels.
  scroll_->verticalScrollBar()->setStyleSheet("QScrollBar:vertical { width: 8px; }");
  scroll_->setWidgetResizable(false);
  form_ = new QWidget();
  form_->setObjectName("EditRecordForm");
  scroll_->setWidget(form_);
  layout->addWidget(scroll_);
  // The left key sends command 1, which OnCommand saves and closes on; the entries of the right
  // key's menu send the k-constants to OnCommand.
  Bar()->SetKeys({"Done", 1, false}, {"Menu", 40000, true});
  QMenu* menu = Bar()->RightMenu();
  AddMenuCommand(menu, "Popup", kPopup);
  menu->addSeparator();
  AddMenuCommand(menu, "Increase Width", kIncreaseWidth);
  AddMenuCommand(menu, "Decrease Width", kDecreaseWidth);
  menu->addSeparator();
  AddMenuCommand(menu, "New Record", kNewRecord);
  AddMenuCommand(menu, "Delete Record", kDeleteRecord);
  AddMenuCommand(menu, "Encrypt Record", kEncryptRecord);
  menu->addSeparator();
  AddMenuCommand(menu, "Beam Record", kBeamRecord);
  AddMenuCommand(menu, "Record Details", kRecordDetails);
  menu->addSeparator();
  AddMenuCommand(menu, "Cancel", kCancel);
  // The Encrypt entry's text and enabled state are refreshed each time the menu opens, since the
  // record's encrypted flag can change while the dialog runs; opening the menu also counts as
  // activity.
  connect(menu, &QMenu::aboutToShow, this, [this] {
    UpdateMenu();
    app_.RestartInactivityTimer(this);
  });
  // Focus changes anywhere in the application arrive here; OnFocusChanged drops any widget outside
  // the form.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
}

// Timers kept for this dialog are stopped so that none of them reaches OnTimer once the dialog is
// gone.
EditRecordDialog::~EditRecordDialog() {
  // (Focus changes stop reaching the dialog in HandheldDialog's destructor.)
  app_.Services().StopAllTimers(this);
}

// With no database the values count as editable; otherwise RecordValuesReadOnly decides, given
// whether the record is new.
bool EditRecordDialog::ReadOnly() const {
  const CorvalinPDB* db = app_.CurrentDatabase();
  return db && RecordValuesReadOnly(*db, app_.State().EditingNewRecord != 0);
}

// The order matters. The record must be loaded before the controls are built, because
// ShowAndMaskRows reads the image to decide masking. The values must be in the controls before the
// snapshot, so RecordAsShown matches what the rows show. The wait cursor covers only that block.
void EditRecordDialog::InitDialog() {
  AppState& state = app_.State();
  {
    WaitCursor wait(app_.Services());
    state.RecordAlreadySaved = 0;
    state.RecordListDirty = 1;
    if (auto* phone = qobject_cast<PhoneScreen*>(window())) screen_ = phone->ScreenSize();
    // A new record that fails to load still goes on with empty rows; only an existing record that
    // cannot be read ends the dialog, with result 2.
    if (!LoadEditRecord(app_, state.CurrentRecord, state.EditingNewRecord != 0) && !state.EditingNewRecord) {
      // No such record (an empty database): nothing to edit.
      EndDialog(2);
      return;
    }
    BuildFieldControls();
    LoadFieldValues();
    TakeSnapshot();
  }
  lastFocusRow_ = -1;
  // Set when the text editor was left to follow a field (result 5 in OnActionKey): the editor
  // reopens on the same field, with the text cut to the field's data length less 2. Results 1 and
  // 10 take the edited text back; 10 also saves the record and ends this dialog with 10.
  if (state.ReopenTextEditor) {
    state.ReopenTextEditor = 0;
    if (FieldRow* row = RowOfField(state.CurrentField); row && row->edit) {
      QString text = row->edit->text().left(FieldDataLength(row->field, *app_.CurrentDatabase()) - 2);
      TextEditDialog editor(app_, &text);
      const int result = app_.RunModalDialog(this, editor);
      if (result == 1 || result == 10) row->edit->setText(text);
      if (result == 10) {
        SaveAndCloseRecord();
        EndDialog(10);
        return;
      }
    }
  }
  FocusFirstRow();
  app_.RestartInactivityTimer(this);
}

// A masked row focuses its mask button, a Link-like row its button and any other row its value
// control, with a focus proxy standing in for the control. Returns null when nothing there can
// take the focus (hidden, disabled or NoFocus), which is how FocusRow skips headings and
// masked-away controls.
QWidget* EditRecordDialog::RowFocusControl(const FieldRow& row) const {
  QWidget* control = row.masked ? row.mask : (IsLinkLike(row.type) ? row.button : row.ValueControl());
  if (control && control->focusProxy()) control = control->focusProxy();
  if (!control || control->isHidden() || !control->isEnabled() || control->focusPolicy() == Qt::NoFocus)
    return nullptr;
  return control;
}

// Starts one step past `from` and walks in the step's direction until some row yields a focusable
// control; from = -1 with step = 1 starts at row 0. The focus reason lets the control behave as
// after Tab or Backtab. Returns false when the walk runs off either end.
bool EditRecordDialog::FocusRow(int from, int step) {
  for (int k = from + step; k >= 0 && k < static_cast<int>(rows_.size()); k += step) {
    if (QWidget* control = RowFocusControl(rows_[static_cast<size_t>(k)])) {
      control->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      return true;
    }
  }
  return false;
}

void EditRecordDialog::MoveRow(int from, int step) {
  if (FocusRow(from, step)) return;
  // No row to stop at that way (the rest is headings or values that cannot change): the form scrolls
  // to its end, so that those rows are seen.
  QScrollBar* bar = scroll_->verticalScrollBar();
  bar->setValue(step > 0 ? bar->maximum() : bar->minimum());
}

void EditRecordDialog::FocusFirstRow() {
  // The first value to type in, else the first row the pad can reach.
  if (firstEditRow_ >= 0) {
    // firstEditRow_ only ever names a typed row, which AddValueControl gave an edit, so the
    // pointer is not null.
    QLineEdit* edit = rows_[static_cast<size_t>(firstEditRow_)].edit;
    edit->setFocus(Qt::OtherFocusReason);
    edit->end(false);  // typing goes on after the value
    return;
  }
  FocusRow(-1, 1);
}

void EditRecordDialog::TakeSnapshot() {
  // The rows show the record now: it counts as shown as they have it (a pick taken in still counts).
  AppState& state = app_.State();
  // This copy is the baseline taken right after values are loaded: in InitDialog, in the New
  // Record command and in ShowRecord.
  state.RecordAsShown = state.RecordBuffer;
}

// Deletes each row's widgets outright; deleting a null member does nothing. The lambdas connected
// to those widgets go with them. firstEditRow_ is reset so that ShowAndMaskRows can find it again.
void EditRecordDialog::ClearRows() {
  for (FieldRow& row : rows_) {
    for (QWidget* w : std::initializer_list<QWidget*>{row.label, row.arrow, row.edit, row.popup, row.check, row.picker,
                                                      row.readOnlyEdit, row.readOnlyLabel, row.button, row.mask,
                                                      row.maskedName})
      delete w;
  }
  rows_.clear();
  firstEditRow_ = -1;
}

// What the steps of making one row share: the database, the field shown, where it stands in the field
// order, its name, the object name of its value control, and whether the values are read-only.
struct EditRecordDialog::RowMaking {
  // References to the database and the field definition: the struct lives only for one MakeRow
  // call inside the loop of BuildFieldControls.
  const CorvalinPDB& db;
  const FieldDefinition& def;
  int r;          // position in the field order
  int field;      // field number
  QString name;   // the field's name
  QString id;     // 2600 + r
  bool readOnly;
};

// Walks the field order, skips the fields the editor does not show, and stacks one row per shown
// field from y = 5 by RowHeight. Example: rows of 24, 26 and 22 end at y = 77, so the form is 77 -
// 5 + 15 = 87 high. Masking and focus order come last because they need every row to exist.
void EditRecordDialog::BuildFieldControls() {
  ClearRows();
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  MeasureColumns(*db);
  const bool readOnly = ReadOnly();
  int y = 5;
  for (int r = 0; r < kFieldCount; ++r) {
    // fieldOrder maps display position r to a field number. The row keeps r, which makes object
    // ids and OnFocusChanged's jump test use display positions rather than field numbers.
    const int field = db->GetInfo().fieldOrder[r];
    if (!EditorShowsField(db->GetInfo(), field)) continue;
    const FieldDefinition& def = db->GetInfo().fields[field];
    const RowMaking making{*db, def, r, field, FromCp1252Field(def.name), QString::number(2600 + r), readOnly};
    rows_.push_back(MakeRow(making, y));
    PlaceRow(rows_.back(), false);
    y += RowHeight(def.type);
  }
  formHeight_ = y - 5 + 15;
  // As wide as the scroll area beside the narrow scroll bar: nothing to scroll sideways.
  form_->resize(usableWidth_, formHeight_);
  ShowAndMaskRows(*db);
  OrderRowFocus();
}

// The widths of the form and of its value column, and whether times show in the 12-hour clock.
void EditRecordDialog::MeasureColumns(const CorvalinPDB& db) {
  // 8 pixels are left for the narrow scroll bar set up in the constructor. screen_ is only taken
  // from a PhoneScreen window in InitDialog.
  usableWidth_ = screen_.width() - 8;
  valueWidth_ = ValueColumnWidthFor(usableWidth_, EditorWidthAdjust(db));
  // A locale time format containing "tt" makes the pickers use the 12-hour clock.
  twelveHour_ = [] {
    LocaleFormats formats;
    Engine().host->GetLocaleFormats(formats);
    return std::strstr(formats.timeFormat, "tt") != nullptr;
  }();
}

// One row at `top`: its name, the control of its value, its mask, and the handlers of its controls.
FieldRow EditRecordDialog::MakeRow(const RowMaking& m, int top) {
  // The steps run in this order because ConnectRowControls wires whichever buttons and value
  // controls the earlier steps created. Every widget is a child of form_, and the row is returned
  // by value to be copied into rows_.
  FieldRow row;
  row.row = m.r;
  row.field = m.field;
  row.type = m.def.type;
  row.top = top;
  AddRowName(row, m);
  AddValueControl(row, m);
  AddRowMask(row, m);
  ConnectRowControls(row, m);
  return row;
}

// Plain text format, so a field name containing markup characters shows literally.
QLabel* EditRecordDialog::MakeNameLabel(const RowMaking& m, const QString& objectName) {
  auto* label = new QLabel(m.name, form_);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The row's name (a Heading's centred in bold; a Link-like row's is its button), and the arrow of a row
// that offers a popup list.
void EditRecordDialog::AddRowName(FieldRow& row, const RowMaking& m) {
  // Object names: a heading gets "Heading" plus the id; a row with a list, or with a calculated or
  // conditional value, gets "Label" plus the id; every other row shares plain "Label". A Link-like
  // row gets no label here, because its button carries the name.
  const int type = m.def.type;
  if (type == kFieldHeading) {
    row.label = MakeNameLabel(m, "Heading" + m.id);
    row.label->setAlignment(Qt::AlignCenter);
    QFont bold = row.label->font();
    bold.setBold(true);
    row.label->setFont(bold);
  } else if (!IsLinkLike(type)) {
    row.label = MakeNameLabel(m, EditorRowHasList(type) || type == kFieldCalculated || type == kFieldConditional
                                     ? "Label" + m.id
                                     : "Label");
  }
  if (EditorRowHasList(type)) {
    row.arrow = new QLabel(form_);
    row.arrow->setObjectName(QString("Arrow%1").arg(m.id));
    row.arrow->setPixmap(ArrowPicture());
  }
}

// The control of the row's value, by the kind of row its type gets.
void EditRecordDialog::AddValueControl(FieldRow& row, const RowMaking& m) {
  // The switch gives each kind exactly one primary control; a kind not listed gets none, and
  // ValueControl then falls back to the null label.
  const int type = m.def.type;
  switch (EditorRowKindOf(type)) {
    case EditorRowKind::kTyped: {
      row.edit = new QLineEdit(form_);
      row.edit->setObjectName(m.id);
      row.edit->setReadOnly(m.readOnly);
      // A text's edit holds what its field holds; a number's is not limited (the store reads the number).
      if (type != kFieldInteger && type != kFieldFloat)
        row.edit->setMaxLength(std::max(1, FieldDataLength(m.field, m.db) - 1));
      if (type == kFieldNote || type == kFieldDbPopup) row.edit->setText("caps");
      // The pattern takes an optional sign and then digits, and an empty text passes too.
      if (type == kFieldInteger) {
        // Digits, with the sign a stored negative value shows.
        row.edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[-+]?[0-9]*"), row.edit));
      }
      // The dialog's eventFilter then sees this edit's key presses (Up and Down move rows, Return
      // stores and acts) and its focus-out, on which a Float row's text is checked.
      row.edit->installEventFilter(this);
      break;
    }
    case EditorRowKind::kPopup:
      // The popup button shows the chosen item's text; its click runs through ConnectRowControls
      // to ChoosePopupValue.
      row.popup = new QPushButton(form_);
      row.popup->setObjectName("1011");
      row.popup->setStyleSheet("text-align: left; padding-left: 3px;");
      break;
    case EditorRowKind::kCheckBox:
      row.check = new QCheckBox(form_);
      row.check->setObjectName(m.id);
      row.check->setEnabled(!m.readOnly);
      break;
    // LoadFieldValues fills this read-only edit for Unique, Calculated and Conditional rows, and
    // RecalculateShown refreshes it for Calculated and Conditional rows.
    case EditorRowKind::kShownValue:
      row.readOnlyEdit = new QLineEdit(form_);
      row.readOnlyEdit->setObjectName(m.id);
      row.readOnlyEdit->setReadOnly(true);
      break;
    case EditorRowKind::kImage:
      row.button = new QPushButton("View", form_);
      row.button->setObjectName("1011");
      break;
    case EditorRowKind::kDateTime:
      // Date and time rows share the picker. Filtering its inner edit and watching its none box
      // let Up and Down move between rows from inside the picker too.
      row.picker = new DateTimePicker(type == kFieldDate ? DateTimePicker::kDate : DateTimePicker::kTime,
                                      twelveHour_, form_);
      row.picker->setObjectName(m.id);
      row.picker->SetReadOnly(m.readOnly);
      row.picker->Edit()->installEventFilter(this);
      WatchKeys(row.picker->NoneBox());
      break;
    case EditorRowKind::kLinkButton:
      // The button carries the field's name and is pressed to follow the field; the label beside
      // it shows the linked value as plain text.
      row.button = new QPushButton(m.name, form_);
      row.button->setObjectName("1011");
      row.readOnlyLabel = new QLabel(form_);
      row.readOnlyLabel->setObjectName(m.id);
      row.readOnlyLabel->setTextFormat(Qt::PlainText);
      break;
    default: break;
  }
}

// The placeholder of an encrypted field's value (and, for a Link-like row, the name it shows masked).
void EditRecordDialog::AddRowMask(FieldRow& row, const RowMaking& m) {
  // Only encrypted fields get a mask. Whether it is shown depends on the record in edit, which
  // ShowAndMaskRows and ShowRecord decide later.
  if (!m.def.encrypted) return;
  row.mask = new QPushButton("xxxxxxxxx", form_);
  row.mask->setObjectName("1011");
  row.mask->setStyleSheet("text-align: left; padding-left: 3px;");
  if (IsLinkLike(m.def.type)) {
    row.maskedName = MakeNameLabel(m, "Label" + m.id);
  }
}

// The row's buttons store the rows and then act; its value's changes show again the calculations over it;
// the pad's keys are watched on its buttons and on its other controls that take the focus.
void EditRecordDialog::ConnectRowControls(FieldRow& row, const RowMaking& m) {
  // Each button first stores every row's value into the image, so whatever the click then does
  // (choose a popup item, view an image, follow a link, decipher) sees the values on screen. r and
  // b are captured by value because `row` is MakeRow's local and is copied into rows_ afterwards.
  const int r = m.r;
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{row.popup, row.button, row.mask})
    if (b) {
      WatchKeys(b);
      connect(b, &QAbstractButton::clicked, this, [this, r, b] {
        StoreFieldValues();
        app_.RestartInactivityTimer(this);
        OnRowControl(r, b);
      });
    }
  // A calculation over this value shows its new result as soon as the user changes the value.
  if (FieldUsedInCalculations(m.field, m.db.GetInfo())) {
    if (row.edit) connect(row.edit, &QLineEdit::textEdited, this, &EditRecordDialog::RecalculateShown);
    if (row.check) connect(row.check, &QCheckBox::clicked, this, &EditRecordDialog::RecalculateShown);
    if (row.picker) connect(row.picker, &CheckDateTimeEdit::Changed, this, &EditRecordDialog::RecalculateShown);
  }
  if (row.check) WatchKeys(row.check);
  if (row.readOnlyEdit) WatchKeys(row.readOnlyEdit);
}

// Shows the rows made, masks the encrypted values the record hides, and finds the first edit that a new
// record starts in.
void EditRecordDialog::ShowAndMaskRows(const CorvalinPDB& db) {
  // The image is null when the buffer is empty, and then no row is masked. The size lets
  // EditorHidesValue stay within the image.
  const uint8_t* image = RecordInEdit(app_.State());
  const uint32_t size = db.FullRecordSize();
  for (size_t k = 0; k < rows_.size(); ++k) {
    FieldRow& row = rows_[k];
    // Rows made while the dialog is shown are shown explicitly.
    for (QWidget* w : std::initializer_list<QWidget*>{row.label, row.arrow, row.edit, row.popup, row.check, row.picker,
                                                      row.readOnlyEdit, row.readOnlyLabel, row.button})
      if (w) w->show();
    // A row is masked only when it has a mask and the record hides that field's value; every other
    // row hides its mask and its masked name.
    const bool masked = row.mask && image && EditorHidesValue(db.GetInfo(), image, size, row.field);
    if (row.mask) {
      if (masked)
        MaskField(row.field);
      else
        row.mask->hide();
      if (row.maskedName && !masked) row.maskedName->hide();
    }
    // firstEditRow_ becomes the first unmasked typed row in display order, and stays -1 when there
    // is none.
    if (!masked && IsEditType(row.type) && firstEditRow_ < 0) firstEditRow_ = static_cast<int>(k);
  }
}

// The focus order follows the rows.
void EditRecordDialog::OrderRowFocus() {
  // Chains the tab order through all rows in display order; within a row the order is button,
  // mask, then the value controls. Null members are skipped, so the chain stays unbroken.
  QWidget* previous = nullptr;
  for (FieldRow& row : rows_) {
    for (QWidget* w : std::initializer_list<QWidget*>{row.button, row.mask, row.edit, row.popup, row.check, row.picker,
                                                      row.readOnlyEdit}) {
      if (!w) continue;
      if (previous) QWidget::setTabOrder(previous, w);
      previous = w;
    }
  }
}

// Names go on the left and values in a right-hand column starting at W - V. Example: W = 312 and V
// = 171 put values at x = 141 and a list row's name at x = 9, 129 wide. With relayout set (a width
// change) a heading's label is left alone, since it spans the full width, which does not change.
void EditRecordDialog::PlaceRow(FieldRow& row, bool relayout) {
  const int W = usableWidth_;
  const int V = valueWidth_;
  const int top = row.top;
  const int x = W - V;
  // A row with a popup list indents its name to x = 9, clear of the arrow at x = 1.
  const bool wide = EditorRowHasList(row.type);
  if (row.type == kFieldHeading) {
    if (!relayout) row.label->setGeometry(1, top, W, 20);
    return;
  }
  if (row.label) {
    // Names sit 2 pixels below the row top, 3 for a check box row.
    const int labelTop = row.type == kFieldCheckBox ? top + 3 : top + 2;
    if (wide)
      row.label->setGeometry(9, labelTop, W - V - 12, kLabelHeight);
    else
      row.label->setGeometry(1, labelTop, W - V - 3, kLabelHeight);
  }
  if (row.arrow) row.arrow->setGeometry(1, top + 7, 20, 20);
  if (row.edit) row.edit->setGeometry(x, top, V, kEditHeight);
  // On a relayout a popup button becomes 22 high and moves down 2, and a read-only edit moves down
  // 2 as well.
  if (row.popup) row.popup->setGeometry(x, relayout ? top + 2 : top, V, relayout ? 22 : kButtonHeight);
  if (row.check) row.check->setGeometry(x, top, V, kButtonHeight);
  if (row.picker) row.picker->setGeometry(x, top, V, kButtonHeight);
  if (row.readOnlyEdit) row.readOnlyEdit->setGeometry(x, relayout ? top + 2 : top, V, kEditHeight);
  if (row.type == kFieldImage && row.button) row.button->setGeometry(x, top, 80, kButtonHeight);
  if (IsLinkLike(row.type)) {
    row.button->setGeometry(1, top, W - V - 3, kButtonHeight);
    // Linked and Relationship values sit 3 pixels lower than the button beside them.
    const int valueTop = row.type == kFieldLinked || row.type == kFieldRelationship ? top + 3 : top;
    row.readOnlyLabel->setGeometry(x, valueTop, V, relayout ? 24 : kLabelHeight);
    if (row.maskedName) row.maskedName->setGeometry(9, top + 2, W - V - 12, kLabelHeight);
  }
  if (row.mask && !relayout) row.mask->setGeometry(x, top, V, kButtonHeight);
}

// Only the value column's width changes; the usable width stays, so each row keeps its top and the
// form keeps its size while PlaceRow moves the controls.
void EditRecordDialog::RelayoutFieldControls() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db) return;
  valueWidth_ = ValueColumnWidthFor(usableWidth_, EditorWidthAdjust(*db));
  for (FieldRow& row : rows_) PlaceRow(row, true);
}

// Linear search over the rows. Returns null for a field that has no row, for instance one
// EditorShowsField left out.
FieldRow* EditRecordDialog::RowOfField(int field) {
  for (FieldRow& row : rows_)
    if (row.field == field) return &row;
  return nullptr;
}

// Hides the value controls (and a Link-like row's button, whose place the masked name takes) and
// shows the mask; the name label stays. masked makes StoreFieldValues skip the row, so its bytes
// in the image are not rewritten from hidden controls.
void EditRecordDialog::MaskField(int field) {
  FieldRow* row = RowOfField(field);
  if (!row || !row->mask) return;
  row->masked = true;
  for (QWidget* w : std::initializer_list<QWidget*>{row->arrow, row->edit, row->popup, row->check, row->picker,
                                                    row->readOnlyEdit, row->readOnlyLabel})
    if (w) w->hide();
  if (row->button) row->button->hide();
  if (row->maskedName) row->maskedName->show();
  row->mask->show();
}

// Focus moves to the revealed value control, so in RevealAllFields the last row revealed ends up
// with the focus.
void EditRecordDialog::RevealField(int field) {
  FieldRow* row = RowOfField(field);
  if (!row || !row->mask) return;
  row->masked = false;
  row->mask->hide();
  if (row->maskedName) row->maskedName->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{row->arrow, row->edit, row->popup, row->check, row->picker,
                                                    row->readOnlyEdit, row->readOnlyLabel, row->button})
    if (w) w->show();
  if (QWidget* focus = row->ValueControl()) focus->setFocus();
}

// Once everything is revealed, a typed row that was masked before may now count, so firstEditRow_
// is searched again when none was set. Unlike ShowAndMaskRows, this search does not look at
// masking.
void EditRecordDialog::RevealAllFields() {
  for (FieldRow& row : rows_)
    if (row.masked) RevealField(row.field);
  if (firstEditRow_ < 0)
    for (size_t k = 0; k < rows_.size(); ++k)
      if (IsEditType(rows_[k].type)) {
        firstEditRow_ = static_cast<int>(k);
        break;
      }
}

// Masks every row that has a mask, whatever it showed before.
void EditRecordDialog::MaskAllFields() {
  for (FieldRow& row : rows_)
    if (row.mask) MaskField(row.field);
}

// Values come from the record image through LoadFieldControlValue. `shown` is false when the
// loader says the value is not to be shown; text rows then keep what they held. Every edit ends
// with its cursor at the start and a "loaded" property holding its text; CheckFloatRow compares
// against it, as StoreFieldValues does for the popup and picker properties set here.
void EditRecordDialog::LoadFieldValues() {
  CorvalinPDB* db = app_.CurrentDatabase();
  const uint8_t* image = RecordInEdit(app_.State());
  if (!db || !image) return;
  // A stored text longer than its field is shown whole; left alone it stays as stored.
  const StoredRecordView stored = StoredRecord();
  for (FieldRow& row : rows_) {
    FieldControlValue value;
    const bool shown = LoadFieldControlValue(*db, row.field, image, &value, stored) == LoadAction::kShow;
    const QString text = FromCp1252(value.text);
    switch (row.type) {
      case kFieldText:
      case kFieldNote:
      case kFieldDbPopup:
        if (shown) {
          // The limit grows to the loaded text's length, so an over-long stored text is not cut by
          // the edit. Example: a 20-byte field holding 25 characters allows 25.
          row.edit->setMaxLength(std::max({1, FieldDataLength(row.field, *db) - 1, static_cast<int>(text.size())}));
          row.edit->setText(text);
        }
        break;
      case kFieldInteger:
      case kFieldFloat: row.edit->setText(text); break;
      case kFieldUnique:  // the handheld shows the number signed
        // The stored number is read as unsigned and shown as signed 32-bit. Example: 4294967295
        // shows as -1.
        row.readOnlyEdit->setText(QString::number(static_cast<int32_t>(text.toUInt())));
        break;
      case kFieldCalculated:
      case kFieldConditional: row.readOnlyEdit->setText(text); break;
      case kFieldLinked:
      case kFieldRelationship: row.readOnlyLabel->setText(shown ? text : QString()); break;
      case kFieldPopup:
        // A negative offset means the record holds no value for the field, and the button shows
        // "Not Found".
        row.popup->setText(FieldValueOffset(*db, row.field, image) < 0 ? QString("Not Found") : text);
        // Remembering the text lets StoreFieldValues keep the stored key when the button is
        // unchanged, even where two items share one text.
        row.popup->setProperty("loaded", row.popup->text());
        break;
      case kFieldCheckBox: row.check->setChecked(value.checked); break;
      case kFieldDate:
        if (value.checked)
          row.picker->SetDate(DateOfPickerDay(value.pickerDay));
        else
          row.picker->SetNone();
        row.picker->setProperty("loaded", PickerValue(*row.picker));
        break;
      case kFieldTime:
        if (shown)
          row.picker->SetTime(QTime(value.hour, value.minute, value.second));
        else
          row.picker->SetNone();
        row.picker->setProperty("loaded", PickerValue(*row.picker));
        break;
      default: break;
    }
    if (row.edit) {
      row.edit->setCursorPosition(0);
      // What the edit shows as loaded: a value the user left alone is not checked again.
      row.edit->setProperty("loaded", row.edit->text());
    }
  }
}

StoredRecordView EditRecordDialog::StoredRecord() const {
  CorvalinPDB* db = app_.CurrentDatabase();
  const AppState& state = app_.State();
  if (!db || state.CurrentRecord < 0) return {};
  return StoredRecordOf(*db, state.EditingNewRecord != 0, static_cast<uint32_t>(state.CurrentRecord));
}

// Writes each unmasked row whose type is 1 to 14 back into the record image, skipping rows whose
// slot does not lie wholly inside it. Returns false only when a text held a character that cannot
// be stored; a cut text or a refused number shows a message but still counts as stored. Callers
// use a false result to keep the user on the record.
bool EditRecordDialog::StoreFieldValues() {
  CorvalinPDB* db = app_.CurrentDatabase();
  uint8_t* image = RecordInEdit(app_.State());
  if (!db || !image) return true;
  bool stored = true;
  const uint32_t size = db->FullRecordSize();
  // Numbers are read with a decimal comma when the engine's setting asks for one.
  const int numericFormat = Engine().settings.decimalComma ? 1 : 0;
  for (FieldRow& row : rows_) {
    if (row.masked || row.type < 1 || row.type > 14) continue;
    const int slotSize = FieldDataLength(row.field, *db);
    const int offset = FieldSlotOffset(row.field, db->GetInfo());
    // Example: with a 100-byte record, a slot at offset 96 of size 8 would end at 104 and is
    // skipped.
    if (offset < 0 || slotSize <= 0 || static_cast<uint32_t>(offset + slotSize) > size) continue;
    FieldControlValue value;
    switch (row.type) {
      case kFieldText:
      case kFieldNote:
      case kFieldDbPopup:
        // Whole: the codec leaves a text as loaded alone and cuts an edited one to its field, saying so.
        value.text = ToCp1252(row.edit->text(), &value.unstorable);
        break;
      case kFieldInteger: value.text = ToCp1252(row.edit->text()); break;
      case kFieldFloat: value.text = ToCp1252(row.edit->text()); break;
      case kFieldPopup: {
        // A button showing what was loaded keeps the stored key (also one of two items of one text);
        // otherwise the key of the item with the button's text.
        if (row.popup->text() == row.popup->property("loaded").toString()) continue;
        db->MarkFieldChanged(row.field);
        const std::string text = ToCp1252(row.popup->text());
        const int count = db->Popups().PopupItemCount(row.field);
        for (int n = 0; n < count; ++n) {
          // Each item's text goes into a zeroed 300-byte buffer before the comparison.
          char itemText[300] = {};
          db->Popups().PopupItemTextAt(itemText, sizeof itemText, row.field, n);
          if (text != itemText) continue;
          RecordKey key;
          db->Popups().GetPopupItemKey(&key, row.field, n);
          StoreGivenValue(db->GetInfo(), row.field, GivenValue::ListItem(key), image);
          break;
        }
        continue;
      }
      case kFieldCheckBox: value.checked = row.check->isChecked(); break;
      case kFieldDate:
      case kFieldTime: {
        // A picker showing what was loaded keeps the stored value (also one the picker cannot show).
        if (PickerValue(*row.picker) == row.picker->property("loaded")) continue;
        value.checked = row.picker->HasValue();
        if (row.type == kFieldDate) {
          value.pickerDay = PickerDayOf(row.picker->Date());
        } else {
          const QTime t = row.picker->Time();
          value.hour = t.hour();
          value.minute = t.minute();
          value.second = t.second();
        }
        break;
      }
      default: continue;
    }
    // kept receives what the field keeps when a value is cut or refused.
    std::string kept;
    const StoreResult result =
        StoreFieldControlValue(*db, row.field, value, image, numericFormat, &kept, StoredRecord());
    // After a cut, the edit and its "loaded" property both show what the field now keeps.
    if (result == kStoreCut) {
      // The edit shows what the field keeps now, and the user is told what was cut.
      row.edit->setText(FromCp1252(kept));
      row.edit->setProperty("loaded", row.edit->text());
      app_.Message("Value Cut", FromCp1252(CutValueText(*db, row.field, value.text)), MessageIcon::Information);
      continue;
    }
    // Anything other than a cut or a refusal is stored as given, with nothing to show.
    if (result != kStoreRefused) continue;
    if (value.unstorable != 0) {
      // A character no database file can store: the field keeps its value, the edit what was typed.
      app_.Message("ERROR", FromCp1252(CharacterRefusalText(*db, row.field, value.unstorable)), MessageIcon::Warning);
      stored = false;
      continue;
    }
    // A number that does not fit its field: the edit shows the value kept.
    row.edit->setText(FromCp1252(kept));
    app_.Message("ERROR", FromCp1252(NumberRefusalText(*db, row.field, value.text, kept)), MessageIcon::Warning);
  }
  return stored;
}

// Writes the controls into the image, lets the database recalculate the record's fields, then
// reloads only the unmasked Calculated and Conditional rows that have a value in the image. Runs
// on typing, check clicks and picker changes in fields that some calculation uses.
void EditRecordDialog::RecalculateShown() {
  CorvalinPDB* db = app_.CurrentDatabase();
  uint8_t* image = RecordInEdit(app_.State());
  if (!db || !image) return;
  StoreFieldValues();
  db->RecalculateRecordFields(db, image, static_cast<uint32_t>(app_.State().CurrentRecord));
  for (FieldRow& row : rows_) {
    if (row.masked || (row.type != kFieldCalculated && row.type != kFieldConditional)) continue;
    if (FieldValueOffset(*db, row.field, image) < 0) continue;
    FieldControlValue value;
    LoadFieldControlValue(*db, row.field, image, &value);
    row.readOnlyEdit->setText(FromCp1252(value.text));
  }
}

// Returns the index into rows_ (not the field-order position) of the row owning `control`: the
// control itself or any widget inside one, such as a picker's inner edit. Name labels and arrows
// are not listed, so they give -1, as does anything outside the rows. Each call walks every row.
int EditRecordDialog::RowOfControl(QObject* control) const {
  for (size_t k = 0; k < rows_.size(); ++k) {
    const FieldRow& row = rows_[k];
    for (QObject* w : std::initializer_list<QObject*>{row.edit, row.popup, row.check, row.picker, row.readOnlyEdit,
                                                      row.readOnlyLabel, row.button, row.mask}) {
      if (!w) continue;
      if (w == control) return static_cast<int>(k);
      auto* widget = qobject_cast<QWidget*>(w);
      auto* target = qobject_cast<QWidget*>(control);
      if (widget && target && widget->isAncestorOf(target)) return static_cast<int>(k);
    }
  }
  return -1;
}

// Only widgets inside the form that belong to a row count. The focused control is scrolled into
// view with a 4-pixel vertical margin, and its row's field-order position is compared with the
// last one remembered.
void EditRecordDialog::OnFocusChanged(QWidget* now) {
  if (!now || !form_->isAncestorOf(now)) return;
  const int k = RowOfControl(now);
  if (k < 0) return;
  scroll_->ensureWidgetVisible(now, 0, 4);
  // A jump of two rows or more is heard.
  const int focused = rows_[static_cast<size_t>(k)].row;
  const int remembered = lastFocusRow_ < 0 ? 0 : lastFocusRow_;
  if (remembered == 0 && focused == 7) {
    lastFocusRow_ = 7;
    return;
  }
  lastFocusRow_ = focused;
  // Example: moving from position 2 to position 5 differs by 3 and plays the sound; moving from 2
  // to 3 does not.
  if (std::abs(focused - remembered) >= 2) app_.Services().PlaySound("Exclamation");
}

// Up and Down are taken on every watched control of a row; PageUp and PageDown are swallowed on
// picker rows. On a row's line edit, F1, F2 and Escape go straight to the base filter, and Return
// or Enter stores the values and then runs the action key. A Float edit losing focus has its text
// checked unless the dialog has ended.
bool EditRecordDialog::eventFilter(QObject* watched, QEvent* event) {
  const int k = RowOfControl(watched);
  if (k >= 0 && event->type() == QEvent::KeyPress) {
    // The pad's Up and Down move between rows whatever the row holds; a picker's value changes by
    // typing its digits, the calendar (action key) or "Popup", never by the keys that step it.
    const FieldRow& row = rows_[static_cast<size_t>(k)];
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Up: MoveRow(k, -1); return true;
      case Qt::Key_Down: MoveRow(k, 1); return true;
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        if (row.picker) return true;
        break;
      default: break;
    }
  }
  if (k >= 0 && rows_[static_cast<size_t>(k)].edit == watched) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_F1 || key->key() == Qt::Key_F2 || key->key() == Qt::Key_Escape)
        return HandheldDialog::eventFilter(watched, event);
      switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
          if (StoreFieldValues()) {
            app_.RestartInactivityTimer(this);
            OnActionKey();
          }
          return true;
        default: break;
      }
    } else if (event->type() == QEvent::FocusOut && rows_[static_cast<size_t>(k)].type == kFieldFloat && !Ended()) {
      CheckFloatRow(k);
    }
  }
  // Return on a row's other controls (buttons, pickers, check boxes) does the same: store, then
  // the action key, stopping when a character was refused.
  if (event->type() == QEvent::KeyPress && k >= 0) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (StoreFieldValues()) {
        app_.RestartInactivityTimer(this);
        OnActionKey();
      }
      return true;
    }
  }
  return HandheldDialog::eventFilter(watched, event);
}

// Returns true when the text is untouched or well formed. Within its first 15 characters a text is
// wrong when anything appears other than digits, one leading sign and at most one point or locale
// separator. A wrong text is replaced by the number read back from it, and the user is warned.
bool EditRecordDialog::CheckFloatRow(int k) {
  FieldRow& row = rows_[static_cast<size_t>(k)];
  if (!row.edit || row.masked) return true;
  // The value as loaded is the stored one, whatever its form: only what the user typed is checked.
  if (row.edit->text() == row.edit->property("loaded").toString()) return true;
  const std::string text = ToCp1252(row.edit->text().left(15));
  const int n = static_cast<int>(text.size());
  const char separator = DecimalSeparatorFromLocale() ? ',' : '.';
  bool point = false;
  bool wrong = false;
  for (int i = 0; i < n && !wrong; ++i) {
    const char c = text[static_cast<size_t>(i)];
    if (IsDigitChar(static_cast<unsigned char>(c))) continue;
    if (i == 0 && (c == '-' || c == '+')) continue;  // a sign in front
    if (c == '.' || c == separator) {
      wrong = point;
      point = true;
      continue;
    }
    wrong = true;
  }
  if (!wrong) return true;
  // The repaired text: the number read with n - 1 significant digits, its sign kept.
  const double value = ParseNumber(text.c_str());
  const int digits = std::max(1, n - 1);
  char scientific[80] = {};
  std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, std::fabs(value));
  std::string mantissa;
  for (const char* p = scientific; *p && *p != 'e'; ++p)
    if (IsDigitChar(static_cast<unsigned char>(*p))) mantissa += *p;
  const char* e = std::strchr(scientific, 'e');
  // The exponent plus one is the count of digits before the point, and zero counts as 1. A count
  // outside 0..digits, such as -2 for 0.001, falls back to "%g" formatting with the same number of
  // significant digits.
  const int decimalPoint = value == 0 ? 1 : (e ? std::atoi(e + 1) : 0) + 1;
  std::string repaired;
  if (decimalPoint >= 0 && decimalPoint <= digits) {
    repaired = mantissa.substr(0, static_cast<size_t>(decimalPoint)) + "." + mantissa.substr(static_cast<size_t>(decimalPoint));
  } else {
    // The first snprintf measures the length; the second writes into the string, whose size + 1
    // leaves room for the terminator.
    repaired.resize(static_cast<size_t>(std::snprintf(nullptr, 0, "%.*g", digits, std::fabs(value))));
    std::snprintf(repaired.data(), repaired.size() + 1, "%.*g", digits, std::fabs(value));
  }
  // The formatting used the absolute value, so the minus sign is put back here.
  if (value < 0) repaired.insert(repaired.begin(), '-');
  row.edit->setText(FromCp1252(repaired));
  app_.Message("ACCESS DENIED", "Wrong Float Value Entered. ", MessageIcon::Warning);
  return false;
}

// Enabled only for databases encrypted manually. Its text follows the encrypted flag in the
// image's sync header: "Decrypt Record" when the flag is set.
void EditRecordDialog::UpdateMenu() {
  CorvalinPDB* db = app_.CurrentDatabase();
  QAction* encrypt = FindMenuCommand(Menu(), kEncryptRecord);
  if (!encrypt || !db) return;
  if (db->GetInfo().encryptionMode == kEncryptManually) {
    encrypt->setEnabled(true);
    RecordSyncHeader header;
    const uint8_t* image = RecordInEdit(app_.State());
    const bool flagged = image && DecodeImageSyncHeader(image, db->FullRecordSize(), &header) &&
                         (header.flags & kRecordEncryptedFlag);
    encrypt->setText(flagged ? "Decrypt Record" : "Encrypt Record");
  } else {
    encrypt->setEnabled(false);
    encrypt->setText("Encrypt Record");
  }
}

// Only timer 10 acts: it saves the record and ends with 10 through EndInactive, the same path a
// nested dialog's result of 10 takes.
void EditRecordDialog::OnTimer(int id) {
  if (id != 10) return;
  EndInactive();
}

// Saves unless the record was already saved, then ends the dialog with 10.
void EditRecordDialog::EndInactive() {
  SaveAndCloseRecord();
  EndDialog(10);
}

void EditRecordDialog::OnBack() {
  // Back leaves the screen without saving from every row, a text row too: it never edits a value (the
  // keyboard's Backspace deletes characters).
  OnCommand(2);
}

// Return or Enter that reaches the dialog itself, outside the watched controls, stores the values
// and runs the action key, as in eventFilter.
void EditRecordDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (StoreFieldValues()) {
      app_.RestartInactivityTimer(this);
      OnActionKey();
    }
    return;
  }
  HandheldDialog::keyPressEvent(event);
}

// The bounds and Ended() checks let a late click do nothing. A mask press tries to decipher the
// record: on success every field is revealed and reloaded, a wrong password shows the
// access-denied message, and any other result does nothing. An Image row's button opens the viewer
// for its field, and a Link-like row's button follows its field through the seam, when one is
// given.
void EditRecordDialog::OnRowControl(int k, QWidget* control) {
  if (k < 0 || k >= static_cast<int>(rows_.size()) || Ended()) return;
  FieldRow& row = rows_[static_cast<size_t>(k)];
  CorvalinPDB* db = app_.CurrentDatabase();
  AppState& state = app_.State();
  if (control == row.mask) {
    if (!row.masked) return;
    const int result = DecryptRecordInteractive(*db, RecordInEdit(state), *Engine().host);
    if (result == 1) {  // deciphered: the header's flag is cleared
      RevealAllFields();
      LoadFieldValues();
    } else if (result == 0) {
      app_.Message("ACCESS DENIED", kBadPasswordText, MessageIcon::Warning);
    }
    return;
  }
  if (control == row.button) {
    if (row.type == kFieldImage) {
      state.CurrentField = row.field;
      ViewImageDialog view(app_);
      if (app_.RunModalDialog(this, view) == 10) EndInactive();
    } else if (IsLinkLike(row.type) && seams_.followField) {
      seams_.followField(*this, row.field);
    }
    return;
  }
  // A popup button opens the chooser for its field; CurrentField tells the chooser's dialogs which
  // field is meant.
  if (control == row.popup) {
    state.CurrentField = row.field;
    ChoosePopupValue(k);
  }
}

// With focus on a row, a focused button is clicked, a date row opens the calendar at its date (or
// today), and an unmasked edit opens the full text editor. In every other case (a time picker, a
// check box, no focused row) the values are stored, the record saved and the dialog ended with 1.
void EditRecordDialog::OnActionKey() {
  if (Ended()) return;
  QWidget* focus = QApplication::focusWidget();
  const int k = focus ? RowOfControl(focus) : -1;
  AppState& state = app_.State();
  if (k >= 0) {
    FieldRow& row = rows_[static_cast<size_t>(k)];
    // A row's button (a popup value, View, a link's name, a masked value) is pressed by the action key,
    // as a tap presses it.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{row.popup, row.button, row.mask}) {
      if (button && button == focus) {
        button->click();
        return;
      }
    }
    if (row.picker && row.type == kFieldDate) {
      state.CalendarDate = row.picker->HasValue() ? row.picker->Date() : QDate::currentDate();
      CalendarDialog calendar(app_);
      const int result = app_.RunModalDialog(this, calendar);
      if (result == 1 || result == 10) {
        row.picker->SetDate(state.CalendarDate);
        // Setting the date from code does not go through the picker's user edits, so ValueChanged
        // refreshes any calculation over the field.
        ValueChanged(k);
      }
      if (result == 10) EndInactive();
      return;
    }
    if (row.edit && !row.masked) {
      CorvalinPDB* db = app_.CurrentDatabase();
      // The editor gets at most the field's data length less 2 characters, never a negative count.
      QString text = row.edit->text().left(std::max(0, FieldDataLength(row.field, *db) - 2));
      state.CurrentField = row.field;
      TextEditDialog editor(app_, &text);
      const int result = app_.RunModalDialog(this, editor);
      if (result == 1 || result == 10) row.edit->setText(text);
      // Result 5 keeps the edited text, stores it, marks the editor for reopening in InitDialog
      // and hands the field to followField.
      if (result == 5 && seams_.followField) {
        row.edit->setText(text);
        StoreFieldValues();
        state.ReopenTextEditor = 1;
        seams_.followField(*this, row.field);
      }
      if (result == 10) EndInactive();
      return;
    }
  }
  if (!StoreFieldValues()) return;  // a refused character: the user changes it first
  SaveAndCloseRecord();
  EndDialog(1);
}

// Every command first stores the rows and counts as activity. Commands in extraCommands_ run
// before the built-in ones. When the focus is inside the dialog, the focused row decides what
// Popup acts on.
void EditRecordDialog::OnCommand(int command) {
  if (Ended()) return;
  const bool stored = StoreFieldValues();
  app_.RestartInactivityTimer(this);
  // A refused character keeps the user on the record until it is changed; only leaving without saving
  // goes on.
  if (!stored && command != 2) return;
  AppState& state = app_.State();
  CorvalinPDB* db = app_.CurrentDatabase();
  if (auto extra = extraCommands_.find(command); extra != extraCommands_.end()) {
    extra->second();
    return;
  }
  QWidget* focus = QApplication::focusWidget();
  const int k = focus && isAncestorOf(focus) ? RowOfControl(focus) : -1;
  FieldRow* row = k >= 0 ? &rows_[static_cast<size_t>(k)] : nullptr;
  switch (command) {
    case 1:
      SaveAndCloseRecord();
      EndDialog(1);
      break;
    case 2: CloseWithoutSaving(); break;
    case kPopup:
      if (!row || row->masked) break;
      // Popup on a typed row follows a DbPopup field through the seam and opens the chooser for
      // other typed rows; a popup row opens the chooser, and a picker row the list of presets.
      if (row->edit) {
        state.CurrentField = row->field;
        if (row->type == kFieldDbPopup) {
          if (seams_.followField) seams_.followField(*this, row->field);
        } else {
          ChoosePopupValue(k);
        }
      } else if (row->popup) {
        state.CurrentField = row->field;
        ChoosePopupValue(k);
      } else if (row->picker) {
        ChooseDateTimePreset(k);
      }
      break;
    // New Record needs the add-records access level. The current record is saved, then an empty
    // record is loaded to be appended. RevealAllFields clears the previous record's masks before
    // the values load, and the snapshot then counts the new record as unchanged.
    case kNewRecord:
      if (!db || CheckAccessLevel(db, kOpAddRecords, 1) == 0) break;
      SaveEditedRecord();
      LoadEditRecord(app_, static_cast<int32_t>(kAppendIndex), true);
      RevealAllFields();
      LoadFieldValues();
      TakeSnapshot();
      if (firstEditRow_ >= 0) rows_[static_cast<size_t>(firstEditRow_)].edit->setFocus();
      break;
    case kDeleteRecord: DeleteRecordCommand(); break;
    case kRecordDetails: {
      RecordDetailDialog detail(app_, seams_);
      if (app_.RunModalDialog(this, detail) == 10) EndInactive();
      break;
    }
    case kIncreaseWidth:
    case kDecreaseWidth: {
      if (!db) break;
      scroll_->verticalScrollBar()->setValue(0);
      const int adjust = EditorWidthAdjust(*db);
      // Steps of 8, kept within -70..78. Example: 74 increased gives 78, not 82. The form is
      // scrolled to its top before the rows move.
      SetEditorWidthAdjust(*db, command == kIncreaseWidth ? std::min(adjust + 8, 78) : std::max(adjust - 8, -70));
      RelayoutFieldControls();
      break;
    }
    case kCancel: CloseWithoutSaving(); break;
    case kEncryptRecord: EncryptCommand(); break;
    case kBeamRecord:
      // The record no longer counts as new before it is beamed.
      state.EditingNewRecord = 0;
      if (seams_.beamRecord) seams_.beamRecord(app_);
      break;
    default: break;
  }
}

// Acts on types 1 to 4 and Notes only. For a popup row, the key stored in the image preselects the
// chooser. A dismissed chooser changes nothing. Edit List opens the list editor, which needs the
// edit-popups access level; any other result applies the chosen text (and, for a popup row, its
// key). CurrentField also serves the list editor as an in and out slot, so it is set back to the
// row's field after each use.
void EditRecordDialog::ChoosePopupValue(int k) {
  FieldRow& row = rows_[static_cast<size_t>(k)];
  const int type = row.type;
  if (!(type >= 1 && type <= 4) && type != kFieldNote) return;
  CorvalinPDB* db = app_.CurrentDatabase();
  AppState& state = app_.State();
  uint8_t* image = RecordInEdit(state);
  if (!db || !image) return;
  const uint32_t size = db->FullRecordSize();
  const int offset = FieldOffsetInRecord(row.field, image, size);
  RecordKey key;
  if (type == kFieldPopup && offset >= 0) DecodeRecordKey(&key, image + offset);
  QString text;
  const int result = ShowPopupChooserMenu(app_.Services(), this, *db, row.field,
                                          {.noValue = type == kFieldPopup, .editList = true, .y = 20}, &key, &text);
  if (result == kChooserDismissed) return;
  int chosenItem = -1;
  if (result == kChosenEditList) {
    if (CheckAccessLevel(db, kOpEditPopups, 1) == 0) return;
    state.CurrentField = row.field;
    FieldPopupDialog popup(app_);
    const int popupResult = app_.RunModalDialog(this, popup);
    if (popupResult == 10) {
      EndInactive();
      return;
    }
    // A choice made there is taken as from the chooser; the list itself may have changed.
    if (popupResult != 1 || state.CurrentField < 0 || state.WideTextBuffer == "No Value") {
      state.CurrentField = row.field;
      if (type == kFieldPopup && offset >= 0) {
        RecordKey stored;
        DecodeRecordKey(&stored, image + offset);
        char shown[300] = {};
        db->Popups().PopupItemText(shown, sizeof shown, row.field, stored);
        row.popup->setText(FromCp1252(shown));
        row.popup->setProperty("loaded", row.popup->text());  // the image holds that key
      }
      if (popupResult != 1 || state.CurrentField < 0 || type != kFieldPopup) return;
      SetEmptyRecordKey(&key);
      text = "No Value";
    } else {
      // Otherwise CurrentField holds the chosen item's index; its key is fetched, and its text, at
      // most 79 characters, is taken from WideTextBuffer.
      chosenItem = state.CurrentField;
      db->Popups().GetPopupItemKey(&key, row.field, chosenItem);
      text = state.WideTextBuffer.left(79);
    }
    state.CurrentField = row.field;
  }
  state.CurrentField = row.field;
  // A popup row stores the key straight into the image and updates "loaded", so StoreFieldValues
  // then sees the button as unchanged and keeps that key.
  if (type == kFieldPopup) {
    row.popup->setText(text);
    row.popup->setProperty("loaded", row.popup->text());  // the image holds the key chosen
    StorePopupChoice(*db, row.field, key, image);
    ValueChanged(k);
    return;
  }
  // A field set to append adds the chosen text (up to 300 characters) after its current text (up
  // to 2000); any other field replaces its text. StoreFieldValues writes the edit into the image
  // later.
  if (db->GetInfo().fields[row.field].appendPopups)
    row.edit->setText(row.edit->text().left(2000) + text.left(300));
  else
    row.edit->setText(text);
  db->MarkFieldChanged(row.field);
  ValueChanged(k);
}

// Recalculates only when the row's field feeds a calculation; an out-of-range k does nothing.
void EditRecordDialog::ValueChanged(int k) {
  const CorvalinPDB* db = app_.CurrentDatabase();
  if (db && k >= 0 && k < static_cast<int>(rows_.size()) &&
      FieldUsedInCalculations(rows_[static_cast<size_t>(k)].field, db->GetInfo()))
    RecalculateShown();
}

// The list editor returns the chosen preset's index in CurrentField, which is read before it is
// set back to the row's field. Index 0 is today or now, 1 clears the picker, 2 and 3 are tomorrow
// and next week (for dates only); any other index changes nothing.
void EditRecordDialog::ChooseDateTimePreset(int k) {
  FieldRow& row = rows_[static_cast<size_t>(k)];
  AppState& state = app_.State();
  state.CurrentField = row.field;
  FieldPopupDialog presets(app_);
  const int result = app_.RunModalDialog(this, presets);
  const int index = state.CurrentField;
  state.CurrentField = row.field;
  if (result == 10) {
    EndInactive();
    return;
  }
  if (result != 1) return;
  // The presets' dates and time are the engine's (dates.h), as the desktop's date and time menus give them.
  int month = 1, day = 1, year = 1904, hour = 0, minute = 0, second = 0;
  const bool date = row.type == kFieldDate;
  switch (index) {
    case 0:
      if (date) {
        Today(&month, &day, &year);
        row.picker->SetDate(QDate(year, month, day));
      } else {
        Now(&hour, &minute, &second);
        row.picker->SetTime(QTime(hour, minute, second));
      }
      break;
    case 1: row.picker->SetNone(); break;
    case 2:
    case 3:
      if (!date) break;
      if (index == 2)
        TomorrowDate(&month, &day, &year);
      else
        NextWeekDate(&month, &day, &year);
      row.picker->SetDate(QDate(year, month, day));
      break;
    default: return;
  }
  ValueChanged(k);
}

// Runs only when alarms are both allowed and set to come from fields. The moment is the date
// field's day number times 86400 plus the time field's seconds of day, each part 0 when its field
// is missing or empty. Example: day 100 at 08:30:00 gives 8,640,000 + 30,600 = 8,670,600. A new
// record's alarm uses the record count as its index.
void EditRecordDialog::ApplyAlarmFromFields() {
  CorvalinPDB* db = app_.CurrentDatabase();
  uint8_t* image = RecordInEdit(app_.State());
  if (!db || !image || !AlarmsOn(*db) || !AlarmFromFields(*db)) return;
  const uint32_t size = db->FullRecordSize();
  RecordSyncHeader header;
  if (!DecodeImageSyncHeader(image, size, &header)) return;
  int64_t time = 0;
  if (FieldRow* date = RowOfField(db->GetInfo().alarmSettings[kAlarmDateField]); date && date->picker && date->picker->HasValue()) {
    const QDate d = date->picker->Date();
    time += static_cast<int64_t>(DayNumber(d.month(), d.day(), d.year())) * 86400;
  }
  if (FieldRow* clock = RowOfField(db->GetInfo().alarmSettings[kAlarmTimeField]); clock && clock->picker && clock->picker->HasValue()) {
    const QTime t = clock->picker->Time();
    time += t.hour() * 3600 + t.minute() * 60 + t.second();
  }
  const AppState& state = app_.State();
  const uint32_t record = state.EditingNewRecord ? db->GetRecordCount() : static_cast<uint32_t>(state.CurrentRecord);
  // A moment after SecondsSince1904() sets the alarm, unless it lies beyond LatestAlarmTime, in
  // which case the user is told and nothing changes.
  if (time > static_cast<int64_t>(SecondsSince1904())) {
    if (time > static_cast<int64_t>(LatestAlarmTime())) {
      app_.Message("ERROR", "An alarm cannot be set later than 11/24/2031 8:16 PM.", MessageIcon::Warning);
      return;
    }
    if (seams_.alarms) seams_.alarms->Set(*db, static_cast<uint32_t>(time), record, image, false);
  } else if (HasAlarm(header) && seams_.alarms) {
    // The fields no longer give a moment ahead: the alarm they gave goes.
    seams_.alarms->Clear(*db, record, image, false);
  }
}

// The alarm comes first because it may write into the image, then the controls' values, then the
// commit. The slot's filter is marked dirty so that it gets rebuilt.
void EditRecordDialog::SaveEditedRecord() {
  ApplyAlarmFromFields();
  StoreFieldValues();
  CommitRecord();
  app_.State().SlotFilterDirty[static_cast<size_t>(app_.State().CurrentSlot)] = 1;
}

// Nothing is stored for read-only values or an unchanged record, and every path clears the
// per-field changed marks. A new record is appended, and its index becomes CurrentRecord.
void EditRecordDialog::CommitRecord() {
  CorvalinPDB* db = app_.CurrentDatabase();
  AppState& state = app_.State();
  uint8_t* image = RecordInEdit(state);
  if (!db || !image) return;
  const uint32_t size = db->FullRecordSize();
  auto clearChanged = [db] {
    for (int j = 0; j < kFieldCount; ++j) db->ClearFieldChanged(j);
  };
  if (RecordValuesReadOnly(*db, state.EditingNewRecord != 0)) {
    clearChanged();
    return;
  }
  // A record only looked at keeps its stamp: nothing is stored when no byte changed and no pick came in.
  if (!RecordInWorkChanged(state)) {
    clearChanged();
    return;
  }
  const bool isNew = state.EditingNewRecord != 0;
  uint32_t index = isNew ? kAppendIndex : static_cast<uint32_t>(state.CurrentRecord);
  if (!StoreEditedRecord(*db, image, isNew, &index, 1)) {
    app_.Message("ERROR", "ERROR: Saving record!", MessageIcon::Warning);
    clearChanged();
    return;
  }
  state.CurrentRecord = static_cast<int32_t>(index);
  // The record is stored now: a later save replaces it instead of appending it again.
  state.EditingNewRecord = 0;
  clearChanged();
  // The image stays the record in edit (a mode-1 record now enciphered is shown masked).
  RecordSyncHeader header;
  // Only a database that enciphers records on close, and only while the dialog is still running,
  // masks the fields here.
  if (db->GetInfo().encryptionMode == kEncryptOnRecordClose && DecodeImageSyncHeader(image, size, &header) &&
      (header.flags & kRecordEncryptedFlag) && !Ended())
    MaskAllFields();
  NoteRecordInWorkStored(state);
}

// RecordAlreadySaved stops a second save; InitDialog clears it. Saving rebuilds the filter table
// and clears the slot's dirty flag.
void EditRecordDialog::SaveAndCloseRecord() {
  AppState& state = app_.State();
  if (state.RecordAlreadySaved) return;
  SaveEditedRecord();
  if (CorvalinPDB* db = app_.CurrentDatabase()) db->CreateFilterTable();
  state.SlotFilterDirty[static_cast<size_t>(state.CurrentSlot)] = 0;
}

// The filter table is rebuilt only when the slot is dirty, then the dialog ends with 2.
void EditRecordDialog::CloseWithoutSaving() {
  AppState& state = app_.State();
  int& dirty = state.SlotFilterDirty[static_cast<size_t>(state.CurrentSlot)];
  if (dirty) {
    if (CorvalinPDB* db = app_.CurrentDatabase()) db->CreateFilterTable();
    dirty = 0;
  }
  EndDialog(2);
}

// A new record, or an index at or past the record count, just closes. Otherwise the user confirms
// and the delete access level is checked. When the database has a link field, the user may also
// delete the linked records first. After the delete, calculations are redone from the record
// before it, and the filter table is rebuilt before closing.
void EditRecordDialog::DeleteRecordCommand() {
  AppState& state = app_.State();
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db) return;
  if (state.EditingNewRecord) {
    CloseWithoutSaving();
    return;
  }
  const uint32_t record = static_cast<uint32_t>(state.CurrentRecord);
  if (record >= db->GetRecordCount()) {
    CloseWithoutSaving();
    return;
  }
  if (!app_.AskBeforeDestroying("Confirm Delete", DeleteRecordQuestion(*db, record))) return;
  if (CheckAccessLevel(db, kOpDeleteRecords, 1) == 0) return;
  if (HasLinkField(*db) && app_.AskBeforeDestroying("QUESTION", "Would you like to delete the linked records also? (Y/N)"))
    DeleteLinkedRecordsCascade(record, db);
  db->DeleteRecord(record, 0);
  db->RecalculateAfterChange(record > 0 ? record - 1 : 0, record);
  db->CreateFilterTable();
  CloseWithoutSaving();
}

// Only in manual encryption mode. An image flagged encrypted is offered for deciphering, with its
// fields revealed and reloaded on success; an unflagged one is enciphered, and every mask is shown
// once that succeeds.
void EditRecordDialog::EncryptCommand() {
  CorvalinPDB* db = app_.CurrentDatabase();
  uint8_t* image = RecordInEdit(app_.State());
  if (!db || !image || db->GetInfo().encryptionMode != kEncryptManually) return;
  const uint32_t size = db->FullRecordSize();
  RecordSyncHeader header;
  if (!DecodeImageSyncHeader(image, size, &header)) return;
  if (header.flags & kRecordEncryptedFlag) {
    const int result = DecryptRecordInteractive(*db, image, *Engine().host);
    if (result == 1) {
      RevealAllFields();
      LoadFieldValues();
    } else if (result == 0) {
      app_.Message("Error", "Error: Supplied Password does not properly Decrypt Record!", MessageIcon::Warning);
    }
    return;
  }
  if (EncryptRecordInteractive(*db, image, *Engine().host) == 1) MaskAllFields();  // the header's flag is set
}

// Saves the current record and loads another into the same rows. The rows are not rebuilt, so each
// masked field is masked or revealed afresh for the new image before its values load.
void EditRecordDialog::ShowRecord(int32_t record, bool isNew) {
  SaveEditedRecord();
  LoadEditRecord(app_, record, isNew);
  CorvalinPDB* db = app_.CurrentDatabase();
  const uint8_t* image = RecordInEdit(app_.State());
  if (db && image) {
    const uint32_t size = db->FullRecordSize();
    for (FieldRow& row : rows_) {
      if (!row.mask) continue;
      if (EditorHidesValue(db->GetInfo(), image, size, row.field))
        MaskField(row.field);
      else if (row.masked)
        RevealField(row.field);
    }
  }
  LoadFieldValues();
  TakeSnapshot();
}

// ---- Running ----

int RunRecordEditor(HandheldApp& app, TimerTarget* parent, EditorSeams seams) {
  // The buffer is cleared once the dialog has run, so no record image stays behind.
  EditRecordDialog dialog(app, std::move(seams));
  const int result = app.RunModalDialog(parent, dialog);
  app.State().RecordBuffer.clear();
  return result;
}

}  // namespace corvalin::handheld
