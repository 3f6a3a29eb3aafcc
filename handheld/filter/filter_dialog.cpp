// The filter dialog.
#include "filter_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QScrollBar>

#include <type_traits>
#include <QVBoxLayout>

#include <cstring>

#include "corvalin_pdb.h"
#include "dates.h"
#include "pdb_format.h"
#include "popup_dialogs.h"
#include "small_dialogs.h"

namespace corvalin::handheld {

namespace {

// Control ids of the six rows.
constexpr int kOpenIds[] = {223, 224, 225, 226, 227, 228};
// Each id table has one entry per row, indexed by row 0 to 5. Named stores the id, written in
// decimal, as the widget's object name.
constexpr int kEnabledIds[] = {123, 124, 167, 168, 191, 192};
constexpr int kNotIds[] = {149, 150, 187, 188, 205, 206};
constexpr int kFieldLabelIds[] = {128, 130, 178, 180, 196, 198};
constexpr int kFieldListIds[] = {131, 132, 181, 182, 199, 200};
constexpr int kDateRangeLabelIds[] = {1101, 1106, 1107, 1121, 1124, 1129};
constexpr int kDateRangeIds[] = {1078, 1096, 1097, 1098, 1099, 1100};
constexpr int kFromLabelIds[] = {1102, 1108, 1115, 1119, 1125, 1130};
constexpr int kFromPickerIds[] = {1105, 1110, 1113, 1117, 1122, 1127};
constexpr int kToLabelIds[] = {1103, 1109, 1116, 1120, 1126, 1131};
constexpr int kToPickerIds[] = {1104, 1111, 1114, 1118, 1123, 1128};
constexpr int kLastIds[] = {1139, 1144, 1149, 1154, 1159, 1164};
constexpr int kNextIds[] = {1140, 1145, 1150, 1155, 1160, 1165};
constexpr int kCountIds[] = {1034, 1091, 1134, 1135, 1136, 1137};
constexpr int kUnitIds[] = {1141, 1146, 1151, 1156, 1161, 1166};  // + 0 days, + 1 months, + 2 years
constexpr int kLowerLabelIds[] = {125, 127, 169, 171, 173, 175};
constexpr int kUpperLabelIds[] = {126, 129, 170, 172, 174, 176};
constexpr int kValueMustBeIds[] = {133, 134, 137, 138, 139, 140};
constexpr int kMustContainIds[] = {135, 136, 141, 142, 143, 144};
constexpr int kEdit1Ids[] = {145, 147, 183, 185, 201, 203};
constexpr int kEdit2Ids[] = {146, 148, 184, 186, 202, 204};
constexpr int kCheckIds[] = {165, 166, 213, 214, 215, 216};
constexpr int kPopupIds[] = {217, 218, 219, 220, 221, 222};
constexpr int kTimeFromIds[] = {153, 155, 157, 159, 161, 163};
constexpr int kTimeToIds[] = {154, 156, 158, 160, 162, 164};
constexpr int kCloseIds[] = {229, 230, 231, 232, 233, 234};
// The AND and OR buttons above rows 2 to 6.
constexpr int kAndIds[] = {151, 211, 189, 209, 207};
// Indexed by r - 1, like kAndIds: entry 0 is the join shown between row 1 and row 2.
constexpr int kOrIds[] = {152, 212, 190, 210, 208};

// This is the popup button's text while no item is chosen. PopupButton also compares a chosen text
// with it to decide whether to store the all-zero key.
const char* const kNoValue = "No Value";

// Returns the pointer it is given, so a widget can be created, named and assigned in one
// expression.
template <typename W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// A label parented to the row box and named with its control id.
QLabel* Label(const QString& text, int id, QWidget* parent) { return Named(new QLabel(text, parent), id); }

// The Qt pattern of the device's time format ("tt" marks a 12-hour clock).
QString TimePattern(const LocaleFormats& formats) {
  // Qt has no "tt" token, so it becomes "AP" for an AM/PM marker; for example "h:mm tt" becomes
  // "h:mm AP". An empty device format falls back to a 24-hour clock.
  QString pattern = FromCp1252Field(formats.timeFormat);
  pattern.replace("tt", "AP");
  return pattern.isEmpty() ? QString("HH:mm:ss") : pattern;
}

// True when the type's stored value is text, which decides the branch ResetRowValue takes.
bool IsTextType(int type) { return FilterValueKindOf(type) == FilterValueKind::kText; }

}  // namespace

// ---- Building ----

FilterDialog::FilterDialog(HandheldApp& app) : HandheldDialog(113, "Filter"), app_(app) {
  // The body holds only the scroll area. All six rows live in form_ inside it.
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(Body());
  scroll_->setObjectName("FilterScroll");
  scroll_->setFrameShape(QFrame::NoFrame);
  // The form follows the scroll area's width, so FitRows can measure it against the visible width.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes no focus, so the pad's arrow keys reach the row controls and
  // eventFilter.
  scroll_->setFocusPolicy(Qt::NoFocus);
  form_ = new QWidget(scroll_);
  form_->setObjectName("FilterForm");
  auto* rows = new QVBoxLayout(form_);
  rows->setContentsMargins(3, 2, 3, 2);
  rows->setSpacing(0);
  // Every row after the first is preceded by its join line, so join r - 1 sits between row r - 1
  // and row r.
  for (int r = 0; r < kFilterRowCount; ++r) {
    if (r > 0) {
      auto* line = new QWidget(form_);
      line->setObjectName(QString("Join%1").arg(r + 1));
      auto* h = new QHBoxLayout(line);
      h->setContentsMargins(24, 0, 0, 0);
      and_[r - 1] = Named(new QRadioButton("AND", line), kAndIds[r - 1]);
      or_[r - 1] = Named(new QRadioButton("OR", line), kOrIds[r - 1]);
      joinGroups_[r - 1] = new QButtonGroup(line);
      joinGroups_[r - 1]->addButton(and_[r - 1]);
      joinGroups_[r - 1]->addButton(or_[r - 1]);
      // The button group makes AND and OR exclusive. AND is the starting state until
      // FillFilterDialog calls SetJoinOr.
      and_[r - 1]->setChecked(true);
      h->addWidget(and_[r - 1]);
      h->addWidget(or_[r - 1]);
      h->addStretch(1);
      joins_[r - 1] = line;
      rows->addWidget(line);
      // The AND and OR buttons get the key filter so Left and Right move focus instead of
      // switching the choice.
      for (QWidget* w : {static_cast<QWidget*>(and_[r - 1]), static_cast<QWidget*>(or_[r - 1])}) w->installEventFilter(this);
    }
    BuildRow(r, form_);
    rows->addWidget(rows_[r].box);
  }
  rows->addStretch(1);
  scroll_->setWidget(form_);
  layout->addWidget(scroll_);
  // Done sends kDone to OnCommand. The right key opens a menu holding Disable and Cancel.
  Bar()->SetKeys({"Done", kDone, false}, {"Menu", 0, true});
  AddMenuCommand(Bar()->RightMenu(), "Disable", kDisable);
  AddMenuCommand(Bar()->RightMenu(), "Cancel", kCancel);
  // PopupButton and EditValueText do nothing while these function pointers are null.
  chooser_ = ChooseValueInFieldPopup;
  editor_ = EditTextInTextEditor;
  // Any focus change into the form scrolls the new control into view. This covers focus moved by
  // keys as well as by focusNextPrevChild.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && form_->isAncestorOf(now)) ShowControl(now);
  });
}

// Creates all controls of row r, whatever its field type. ShowRowControlsForType later hides those
// the field does not use.
void FilterDialog::BuildRow(int r, QWidget* parent) {
  Row& c = rows_[r];
  c.box = new QWidget(parent);
  c.box->setObjectName(QString("FilterRow%1").arg(r + 1));
  c.grid = new QGridLayout(c.box);
  c.grid->setContentsMargins(0, 2, 0, 2);
  c.grid->setHorizontalSpacing(4);
  c.grid->setVerticalSpacing(2);
  QWidget* b = c.box;
  c.open = Named(new QCheckBox("(", b), kOpenIds[r]);
  c.enabled = Named(new QCheckBox(QString("Filter %1").arg(r + 1), b), kEnabledIds[r]);
  QFont bold = c.enabled->font();
  bold.setBold(true);
  c.enabled->setFont(bold);
  c.negate = Named(new QCheckBox("NOT", b), kNotIds[r]);
  c.close = Named(new QCheckBox(")", b), kCloseIds[r]);
  c.fieldLabel = Label("Field:", kFieldLabelIds[r], b);
  c.field = Named(new QComboBox(b), kFieldListIds[r]);
  c.field->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  c.field->setMinimumContentsLength(8);
  c.dateRangeLabel = Label("Date Range", kDateRangeLabelIds[r], b);
  c.dateRange = Named(new QComboBox(b), kDateRangeIds[r]);
  c.dateRange->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  c.dateRange->setMinimumContentsLength(8);
  c.fromLabel = Label("From", kFromLabelIds[r], b);
  c.toLabel = Label("To", kToLabelIds[r], b);
  LocaleFormats formats;
  // The locale formats are read once per row and used for both the date and the time pickers.
  app_.Host().GetLocaleFormats(formats);
  const QString datePattern = FromCp1252Field(formats.shortDate);
  // Both pickers share the range 1904-01-01 to 2031-12-31, which ResetRowValue also uses as the
  // default dates. An empty short-date format falls back to "M/d/yyyy".
  for (QDateEdit** picker : {&c.from, &c.to}) {
    *picker = new QDateEdit(b);
    (*picker)->setDateRange(QDate(1904, 1, 1), QDate(2031, 12, 31));
    (*picker)->setDisplayFormat(datePattern.isEmpty() ? QString("M/d/yyyy") : datePattern);
  }
  // Naming happens after the loop because the loop creates the pickers through pointers to the
  // fields.
  Named(c.from, kFromPickerIds[r]);
  Named(c.to, kToPickerIds[r]);
  c.last = Label("Last", kLastIds[r], b);
  c.next = Label("Next", kNextIds[r], b);
  c.count = Named(new QLineEdit(b), kCountIds[r]);
  c.count->setMaxLength(kFilterCountLength);
  // Only digits are accepted, and an empty field is allowed; the length is capped at
  // kFilterCountLength.
  c.count->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), c.count));
  // The box is sized for six digits plus 10 pixels of frame, not for the whole line.
  c.count->setMaximumWidth(c.count->fontMetrics().horizontalAdvance("000000") + 10);
  const char* units[3] = {"Days", "Months", "Years"};
  // The unit ids are consecutive from the row's base id: row 0 uses 1141, 1142 and 1143 for Days,
  // Months and Years.
  for (int u = 0; u < 3; ++u) c.units[u] = Label(units[u], kUnitIds[r] + u, b);
  c.lowerLabel = Label("Lower Limit", kLowerLabelIds[r], b);
  c.upperLabel = Label("Upper Limit", kUpperLabelIds[r], b);
  c.valueMustBe = Label("Value Must Be", kValueMustBeIds[r], b);
  c.mustContain = Label("Must Contain", kMustContainIds[r], b);
  c.edit1 = Named(new QLineEdit(b), kEdit1Ids[r]);
  c.edit2 = Named(new QLineEdit(b), kEdit2Ids[r]);
  c.check = Named(new QCheckBox(b), kCheckIds[r]);
  c.popup = Named(new QPushButton(kNoValue, b), kPopupIds[r]);
  c.popup->setAutoDefault(false);
  c.timeFrom = Named(new QTimeEdit(b), kTimeFromIds[r]);
  c.timeTo = Named(new QTimeEdit(b), kTimeToIds[r]);
  for (QTimeEdit* t : {c.timeFrom, c.timeTo}) t->setDisplayFormat(TimePattern(formats));

  // This runs after every child exists, so each focusable control gets the key filter. Labels,
  // which take no focus, are skipped.
  for (QWidget* w : b->findChildren<QWidget*>()) {
    if (w->focusPolicy() != Qt::NoFocus) w->installEventFilter(this);
  }
  // filling_ suppresses the handler while FillFilterDialog or Disable set boxes from code. This
  // avoids one relayout per box.
  connect(c.enabled, &QCheckBox::toggled, this, [this, r] {
    if (!filling_) FilterBoxChanged(r);
  });
  for (QCheckBox* box : {c.open, c.close})
    connect(box, &QCheckBox::toggled, this, [this] {
      if (!filling_) UpdateVisibility();
    });
  // activated fires on a user choice, or on the emit in eventFilter, but not on setCurrentIndex.
  // So filling the list never resets a row's values.
  connect(c.field, &QComboBox::activated, this, [this, r] { FieldChosen(r); });
  // currentIndexChanged also fires on programmatic changes, hence the filling_ guard.
  connect(c.dateRange, &QComboBox::currentIndexChanged, this, [this, r] {
    if (!filling_) PresetChosen(r);
  });
  connect(c.popup, &QPushButton::clicked, this, [this, r] { PopupButton(r); });
  // The grid is still empty here, so this first call always builds the side-by-side arrangement.
  ArrangeRow(r, false, false);
}

// Places a row's controls, one value per line (the screen's width is too small for two limits side by
// side, also on a wide screen); on a wide screen the popup button has the fixed size of that layout. On a
// narrow screen each label goes on a line of its own above its control, so that the controls have the
// whole width.
void FilterDialog::ArrangeRow(int r, bool wide, bool narrow) {
  // The grid is rebuilt only when it is empty or the narrow mode changes. Otherwise only the popup
  // button's size is adjusted.
  Row& c = rows_[r];
  QGridLayout* g = c.grid;
  if (g->count() == 0 || c.narrow != narrow) {
    // takeAt removes layout items without deleting their widgets, which stay children of the row
    // box. The nested top and count layouts are emptied first so deleting them frees only the
    // items.
    while (QLayoutItem* item = g->takeAt(0)) {
      if (QLayout* inner = item->layout()) {
        while (QLayoutItem* part = inner->takeAt(0)) delete part;
      }
      delete item;
    }
    c.narrow = narrow;
    // Line n of the row: its label and its control side by side, or the label above the control.
    auto label = [&](QWidget* w, int line) {
      // Narrow puts the label of line n at grid row 2n - 1 in column 0; side by side puts it at
      // row n.
      if (narrow)
        g->addWidget(w, 2 * line - 1, 0);
      else
        g->addWidget(w, line, 0);
    };
    auto control = [&](auto* item, int line, Qt::Alignment alignment = {}) {
      const int row = narrow ? 2 * line : line;
      const int column = narrow ? 0 : 1;
      const int span = narrow ? 2 : 1;
      // The count line is a layout rather than a widget, so it is added with addLayout.
      if constexpr (std::is_base_of_v<QLayout, std::remove_pointer_t<decltype(item)>>)
        g->addLayout(item, row, column, 1, span);
      else
        g->addWidget(item, row, column, 1, span, alignment);
    };
    auto* top = new QHBoxLayout();
    top->setSpacing(narrow ? 2 : 6);
    top->addWidget(c.open);
    top->addWidget(c.enabled);
    top->addWidget(c.negate);
    top->addStretch(1);
    // Side by side, ")" ends the top line; narrow places it further down instead.
    if (!narrow) top->addWidget(c.close);
    g->addLayout(top, 0, 0, 1, 2);
    label(c.fieldLabel, 1);
    // The closing parenthesis does not fit beside the rest on a narrow screen: it ends the next line.
    if (narrow) g->addWidget(c.close, 1, 1, Qt::AlignRight);
    // On a narrow screen the field label (grid row 1) and the ")" share a line, and the field list
    // takes row 2 below them.
    control(c.field, 1);
    // The first value line: the label and control a type shows first.
    for (QWidget* w : {static_cast<QWidget*>(c.mustContain), static_cast<QWidget*>(c.valueMustBe),
                       static_cast<QWidget*>(c.lowerLabel), static_cast<QWidget*>(c.dateRangeLabel)})
      label(w, 2);
    for (QWidget* w : {static_cast<QWidget*>(c.edit1), static_cast<QWidget*>(c.check),
                       static_cast<QWidget*>(c.timeFrom), static_cast<QWidget*>(c.dateRange)})
      control(w, 2);
    control(c.popup, 2, Qt::AlignLeft);
    label(c.upperLabel, 3);
    control(c.edit2, 3);
    control(c.timeTo, 3);
    // The dates of the range, or the count of the "Last X" and "Next X" presets.
    label(c.fromLabel, 4);
    label(c.last, 4);
    label(c.next, 4);
    control(c.from, 4);
    auto* count = new QHBoxLayout();
    count->setSpacing(4);
    count->addWidget(c.count);
    // The three unit labels share the line, and only the one matching the preset is shown.
    for (QLabel* unit : c.units) count->addWidget(unit);
    count->addStretch(1);
    control(count, 4);
    label(c.toLabel, 5);
    control(c.to, 5);
    g->setColumnStretch(0, narrow ? 1 : 0);
    // Narrow lets the label column stretch as well, since labels then sit on lines of their own.
    g->setColumnStretch(1, 1);
    // The label column is as wide as the widest label any row can show, so that the controls of every
    // row start at one place whatever labels a row shows.
    int labelWidth = 0;
    // The width includes labels that are currently hidden, so it does not change as types switch.
    for (QLabel* l : {c.fieldLabel, c.mustContain, c.valueMustBe, c.lowerLabel, c.upperLabel, c.dateRangeLabel,
                      c.fromLabel, c.toLabel, c.last, c.next})
      labelWidth = std::max(labelWidth, l->sizeHint().width());
    // Narrow needs no minimum, because each control spans both columns there.
    g->setColumnMinimumWidth(0, narrow ? 0 : labelWidth);
  }
  if (wide) {
    // setFixedSize sets both minimum and maximum. The other branch therefore resets the maximum to
    // undo it.
    c.popup->setFixedSize(150, 20);
  } else {
    c.popup->setMinimumSize(narrow ? 0 : 120, 0);
    c.popup->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

// The dialog width minus the vertical scroll bar's width is the room the form really gets.
void FilterDialog::FitRows() {
  // Side by side where that fits the width the scroll area shows, else the labels above the boxes
  // (measured with what the rows show now).
  const int available = width() - scroll_->verticalScrollBar()->sizeHint().width();
  // The rows go back to side by side before measuring, since a narrow form would always fit.
  // ArrangeRow only rebuilds when the mode actually changes.
  if (narrow_) {
    narrow_ = false;
    for (int r = 0; r < kFilterRowCount; ++r) ArrangeRow(r, wide_, false);
  }
  // For example, if the form needs 260 pixels and only 230 are available, every row switches to
  // narrow.
  if (form_->minimumSizeHint().width() > available) {
    narrow_ = true;
    for (int r = 0; r < kFilterRowCount; ++r) ArrangeRow(r, wide_, true);
  }
  // Never wider than what the scroll area shows beside its scroll bar: nothing scrolls sideways.
  form_->setMaximumWidth(std::max(available, form_->minimumSizeHint().width()));
}

void FilterDialog::resizeEvent(QResizeEvent* event) {
  HandheldDialog::resizeEvent(event);
  // Wider than tall is treated as a wide (landscape) screen, which gives the popup button its
  // fixed size.
  const bool wide = width() > height();
  // A resize that changes only the height in the same orientation needs no new arrangement.
  if (wide == wide_ && width() == event->oldSize().width()) return;
  wide_ = wide;
  // The popup size is applied for the new orientation with the current narrow mode, then FitRows
  // decides the mode again.
  for (int r = 0; r < kFilterRowCount; ++r) ArrangeRow(r, wide, narrow_);
  FitRows();
}

// ---- Opening ----

void FilterDialog::InitDialog() {
  // working_ must be loaded first, because FillFilterDialog reads the controls' values from it.
  LoadFilterDialog();
  FillFilterDialog();
  rows_[0].open->setFocus();
  // Opening the dialog counts as activity for the inactivity timer.
  app_.RestartInactivityTimer(this);
}

void FilterDialog::LoadFilterDialog() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  const AppState& state = app_.State();
  // The rows come from the edited view only while view settings are being edited and the view
  // index is valid. Otherwise they are the database's own filter rows.
  const bool view = state.EditingViewSettings == 1 && state.EditedViewIndex >= 0 && state.EditedViewIndex < kViewCount;
  const FilterRow* source = view ? db->GetInfo().views[state.EditedViewIndex].filterRows : db->GetInfo().filterRows;
  // working_ is a copy. Nothing reaches the database until ApplyFilterDialog.
  for (int r = 0; r < kFilterRowCount; ++r) working_[r] = source[r];
}

void FilterDialog::FillFilterDialog() {
  CorvalinPDB* db = app_.CurrentDatabase();
  // filling_ keeps the toggled and index-changed handlers quiet while every row is set from
  // working_.
  filling_ = true;
  for (int r = 0; r < kFilterRowCount; ++r) {
    Row& c = rows_[r];
    const FilterRow& row = working_[r];
    c.dateRange->clear();
    // The preset list is refilled on each call, so calling this again does not duplicate items.
    for (int code = 0; code < kRelativeDatePresetCount; ++code)
      c.dateRange->addItem(QString::fromLatin1(kRelativeDatePresetNames[code]));
    c.dateRange->setCurrentIndex(0);
    c.field->clear();
    // The list holds only filterable fields, so a list position is not a field number.
    // FilterableFieldPosition and NthFilterableField convert between the two.
    if (db && db->IsLoaded())
      for (int j = 0; j < kFieldCount; ++j)
        if (IsFilterableType(db->GetInfo().fields[j].type)) c.field->addItem(FromCp1252Field(db->GetInfo().fields[j].name));
    // Without a database the list is empty and its index is -1.
    c.field->setCurrentIndex(db ? FilterableFieldPosition(db->GetInfo(), row.field) : -1);
    // Recording the shown field keeps LayoutFilterRows from resetting this row's values later.
    shownFields_[r] = row.field;
    // In flags, bit 0x01 is NOT and bit 0x02 is an OR join with the row above. In group, 0x01 is
    // "(" and 0x02 is ")".
    c.negate->setChecked(row.flags & 0x01);
    c.open->setChecked(row.group & 0x01);
    c.close->setChecked(row.group & 0x02);
    c.enabled->setChecked(row.enabled != 0);
    // Row 0 has no join above it, so its 0x02 flag is not read.
    if (r > 0) SetJoinOr(r, row.flags & 0x02);
  }
  // Every row gets its field's defaults and then its stored value (also a row that is off, so that
  // switching it on shows what it kept).
  for (int r = 0; r < kFilterRowCount; ++r) {
    if (!db || !db->IsLoaded()) break;
    ResetRowValue(r, RowValueType(db->GetInfo(), RowField(r)));
    // The stored value is loaded only when the list shows the stored field. Otherwise the row
    // keeps the defaults just set.
    if (RowField(r) == working_[r].field) LoadRowValue(r);
  }
  filling_ = false;
  // This runs after filling_ is cleared, so PresetChosen and the other handlers behave normally
  // again.
  UpdateVisibility();
}

int FilterDialog::RowField(int r) const {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return 0;
  // Maps the list position to a field number. Returns 0 when no database is loaded.
  return NthFilterableField(db->GetInfo(), rows_[r].field->currentIndex());
}

// Collects the checked states that ComputeRowVisibility and StoreFilterControls work from.
FilterRowMarks FilterDialog::CheckedMarks() const {
  FilterRowMarks marks;
  for (int r = 0; r < kFilterRowCount; ++r) {
    marks.enabled[r] = rows_[r].enabled->isChecked();
    marks.open[r] = rows_[r].open->isChecked();
    marks.close[r] = rows_[r].close->isChecked();
  }
  return marks;
}

// ---- Showing ----

void FilterDialog::UpdateVisibility() {
  const FilterRowMarks marks = CheckedMarks();
  // ComputeRowVisibility decides from the marks which ")" boxes and which join lines appear.
  const FilterRowVisibility shown = ComputeRowVisibility(marks);
  for (int r = 0; r < kFilterRowCount; ++r) {
    Row& c = rows_[r];
    const bool on = marks.enabled[r];
    // A disabled row keeps only its "Filter n" box. Its ")" and all value controls are also hidden
    // just below.
    for (QWidget* w : {static_cast<QWidget*>(c.fieldLabel), static_cast<QWidget*>(c.field),
                       static_cast<QWidget*>(c.negate), static_cast<QWidget*>(c.open)})
      w->setVisible(on);
    c.close->setVisible(on && shown.closeShown[r]);
    // Field -1 means no kind, which hides every value control of the row.
    ShowRowControlsForType(r, on ? RowField(r) : -1);
    if (r > 0) joins_[r - 1]->setVisible(shown.joinShown[r]);
  }
  // The visible controls changed, so the width needed may have changed too.
  FitRows();
}

void FilterDialog::ShowRowControlsForType(int r, int field) {
  Row& c = rows_[r];
  CorvalinPDB* db = app_.CurrentDatabase();
  // kNone covers a disabled row and a missing database, and every branch below then hides its
  // controls.
  const RowControls kind = field >= 0 && db && db->IsLoaded() ? ControlsForField(db->GetInfo(), field) : RowControls::kNone;
  const bool text = kind == RowControls::kText;
  const bool numbers = kind == RowControls::kNumbers;
  const bool time = kind == RowControls::kTime;
  const bool date = kind == RowControls::kDate;
  c.mustContain->setVisible(text);
  c.edit1->setVisible(text || numbers);
  c.edit2->setVisible(numbers);
  c.lowerLabel->setVisible(numbers || time);
  c.upperLabel->setVisible(numbers || time);
  c.valueMustBe->setVisible(kind == RowControls::kPopup || kind == RowControls::kCheckBox);
  c.popup->setVisible(kind == RowControls::kPopup);
  c.check->setVisible(kind == RowControls::kCheckBox);
  c.timeFrom->setVisible(time);
  c.timeTo->setVisible(time);
  c.dateRangeLabel->setVisible(date);
  c.dateRange->setVisible(date);
  const int code = c.dateRange->currentIndex();
  // Counted presets, from kLastXDays to kNextXYears, show the count line. Yesterday, Today,
  // Tomorrow and No Date show no dates. Every other preset shows the From and To pickers.
  const bool counted = code >= kLastXDays && code <= kNextXYears;
  const bool single = code == kYesterday || code == kToday || code == kTomorrow || code == kNoDate;
  const bool range = date && !counted && !single;
  c.fromLabel->setVisible(range);
  c.from->setVisible(range);
  c.toLabel->setVisible(range);
  c.to->setVisible(range);
  c.count->setVisible(date && counted);
  // "Last" is shown for presets up to kLastXYears, and "Next" from kNextXDays onward.
  c.last->setVisible(date && counted && code <= kLastXYears);
  c.next->setVisible(date && counted && code >= kNextXDays);
  for (int u = 0; u < 3; ++u)
    c.units[u]->setVisible(date && counted && (code - kLastXDays) % 3 == u);
}

// ---- Values ----

void FilterDialog::ResetRowValue(int r, int type) {
  // Sets the controls of the given type to their defaults. A type that matches none of the
  // branches leaves the controls as they are.
  Row& c = rows_[r];
  NumberEditDefaults numbers{};
  if (IsTextType(type)) {
    c.edit1->setValidator(nullptr);
    c.edit1->setMaxLength(static_cast<int>(kFilterTextLength));
    c.edit1->clear();
  } else if (NumberDefaults(type, &numbers)) {
    for (QLineEdit* edit : {c.edit1, c.edit2}) {
      if (numbers.digitsOnly) {
        // The device's numeric input: digits (and a sign; a decimal mark for Float).
        const QString pattern = numbers.decimalMark ? "-?[0-9]*[.,]?[0-9]*" : "-?[0-9]*";
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
      } else {
        edit->setValidator(nullptr);
      }
      edit->setMaxLength(numbers.maxLength);
    }
    c.edit1->setText(numbers.low);
    c.edit2->setText(numbers.high);
  } else if (type == kFieldPopup) {
    // Only the button text is reset. The key stored in working_ changes only through PopupButton
    // or StoreFilterRow.
    c.popup->setText(kNoValue);
  } else if (type == kFieldCheckBox) {
    c.check->setChecked(false);
  } else if (type == kFieldDate) {
    // The defaults are the full range the pickers allow, which matches every date.
    c.from->setDate(QDate(1904, 1, 1));
    c.to->setDate(QDate(2031, 12, 31));
  } else if (type == kFieldTime) {
    c.timeFrom->setTime(QTime(0, 0, 0));
    // The defaults cover the whole day, from 00:00:00 to 23:59:59.
    c.timeTo->setTime(QTime(23, 59, 59));
  }
}

QDate FilterDialog::DateOfDay(int32_t day) const {
  // The starting values are the earliest date the pickers allow.
  int year = 1904, month = 1, d = 1;
  DayNumberToDate(day, &year, &month, &d);
  return QDate(year, month, d);
}

// DayNumber takes month, day and year in that order.
int32_t FilterDialog::DayOfDate(const QDate& date) const { return DayNumber(date.month(), date.day(), date.year()); }

void FilterDialog::LoadRowValue(int r) {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  Row& c = rows_[r];
  const FilterRow& row = working_[r];
  const int field = RowField(r);
  // The field's value type decides how ReadFilterRowEntry decodes the stored row.
  const FilterValueKind kind = FilterValueKindOf(RowValueType(db->GetInfo(), field));
  const FilterRowEntry entry = ReadFilterRowEntry(row, kind);
  if (kind == FilterValueKind::kText) {
    c.edit1->setText(FromCp1252(entry.lower));
  } else if (kind == FilterValueKind::kIntegers || kind == FilterValueKind::kNumberTexts) {
    c.edit1->setText(FromCp1252(entry.lower));
    c.edit2->setText(FromCp1252(entry.upper));
  } else if (kind == FilterValueKind::kPopup) {
    RecordKey key;
    // A popup row stores an item key in text1. The button shows that item's text, or "No Value"
    // when the lookup gives an empty text.
    DecodeRecordKey(&key, reinterpret_cast<const uint8_t*>(row.text1));
    char text[256] = {};
    db->Popups().PopupItemText(text, sizeof text, field, key);
    c.popup->setText(text[0] ? FromCp1252(text) : QString(kNoValue));
  } else if (kind == FilterValueKind::kCheckBox) {
    c.check->setChecked(entry.ticked);
  } else if (kind == FilterValueKind::kDate) {
    // The preset is set without letting PresetChosen run from the signal; the explicit call below
    // runs it once, after the count and dates are set.
    const bool wasFilling = filling_;
    filling_ = true;
    c.dateRange->setCurrentIndex(entry.datePreset >= 0 && entry.datePreset < kRelativeDatePresetCount ? entry.datePreset : 0);
    filling_ = wasFilling;
    c.count->setText(FromCp1252(entry.presetCount));
    // Stored days outside 1 to kFilterLatestDay leave the pickers at their defaults.
    if (entry.firstDay > 0 && entry.firstDay <= kFilterLatestDay) c.from->setDate(DateOfDay(entry.firstDay));
    if (entry.lastDay > 0 && entry.lastDay <= kFilterLatestDay) c.to->setDate(DateOfDay(entry.lastDay));
    PresetChosen(r);
  } else if (kind == FilterValueKind::kTime) {
    // A negative number of seconds leaves the default time in place.
    if (entry.fromSeconds >= 0) c.timeFrom->setTime(QTime(0, 0).addSecs(entry.fromSeconds));
    if (entry.toSeconds >= 0) c.timeTo->setTime(QTime(0, 0).addSecs(entry.toSeconds));
  }
}

void FilterDialog::PresetChosen(int r) {
  Row& c = rows_[r];
  const int code = c.dateRange->currentIndex();
  // Only the custom range lets the user edit the dates. Other presets fill them from code.
  c.from->setEnabled(code == kCustomDateRange);
  c.to->setEnabled(code == kCustomDateRange);
  int32_t first = 0, last = 0;
  // RelativeDateRange succeeds for presets that define their own days. Otherwise the dates come
  // from the days stored in working_'s text1 and text2.
  if (RelativeDateRange(code, 1, &first, &last)) {
    if (first >= 0 && first <= kFilterLatestDay) c.from->setDate(DateOfDay(first));
    if (last >= 0 && last <= kFilterLatestDay) c.to->setDate(DateOfDay(last));
  } else {
    const int32_t from = FilterDay(working_[r].text1);
    const int32_t to = FilterDay(working_[r].text2);
    if (from > 0 && from <= kFilterLatestDay) c.from->setDate(DateOfDay(from));
    if (to > 0 && to <= kFilterLatestDay) c.to->setDate(DateOfDay(to));
  }
  // While filling, UpdateVisibility shows the controls afterwards instead.
  if (!filling_) {
    ShowRowControlsForType(r, c.enabled->isChecked() ? RowField(r) : -1);
    FitRows();
  }
}

// ---- Changes ----

void FilterDialog::FilterBoxChanged(int row) { LayoutFilterRows(row); }

void FilterDialog::LayoutFilterRows(int rebuilt) {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (db && db->IsLoaded()) {
    for (int r = 0; r < kFilterRowCount; ++r) {
      if (!rows_[r].enabled->isChecked()) continue;
      const int field = RowField(r);
      // Disabled rows are skipped, so they keep their values until switched on.
      if (field != shownFields_[r]) {
        // A row whose list shows another field than it last did starts from that field's defaults.
        shownFields_[r] = field;
        ResetRowValue(r, RowValueType(db->GetInfo(), field));
      }
    }
  }
  (void)rebuilt;  // the rebuilt row keeps its values: only the controls are shown again
  UpdateVisibility();
}

// activated also fires when the same field is chosen again, so reselecting a field still resets
// its values.
void FilterDialog::FieldChosen(int r) {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  const int field = RowField(r);
  shownFields_[r] = field;
  ResetRowValue(r, RowValueType(db->GetInfo(), field));
  UpdateVisibility();
}

void FilterDialog::PopupButton(int r) {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded() || !chooser_) return;
  const int field = RowField(r);
  QString chosen;
  // Result 1 accepts the chosen text. Result 10 ends the dialog through OnTimer, and any other
  // result changes nothing.
  const int result = chooser_(app_, this, field, &chosen);
  if (result == 10) OnTimer(10);
  if (result != 1) return;
  rows_[r].popup->setText(chosen);
  RecordKey key;
  // The button already shows the choice, and working_ gets the all-zero key in text1.
  if (chosen == kNoValue) {
    // "No Value" keeps no item: the row then matches records without a value.
    uint8_t none[kRecordKeySize] = {};
    StoreFilterBytes(working_[r].text1, none, sizeof none);
    return;
  }
  // The chosen text is compared with each item in the device encoding. The first match's key is
  // encoded into text1; with no match, working_ is left unchanged.
  const std::string text = ToCp1252(chosen);
  const int count = db->Popups().PopupItemCount(field);
  for (int n = 0; n < count; ++n) {
    char item[256] = {};
    db->Popups().PopupItemTextAt(item, sizeof item, field, n);
    if (text != item) continue;
    db->Popups().GetPopupItemKey(&key, field, n);
    uint8_t bytes[kRecordKeySize] = {};
    EncodeRecordKey(key, bytes);
    StoreFilterBytes(working_[r].text1, bytes, sizeof bytes);
    return;
  }
}

// Valid for rows 1 to 5, each reading the OR button of its join line; any other row counts as AND.
bool FilterDialog::JoinIsOr(int row) const { return row >= 1 && row < kFilterRowCount && or_[row - 1]->isChecked(); }

void FilterDialog::SetJoinOr(int row, bool isOr) {
  // Checking one button of the exclusive group unchecks the other.
  if (row < 1 || row >= kFilterRowCount) return;
  (isOr ? or_ : and_)[row - 1]->setChecked(true);
}

// ---- Storing ----

void FilterDialog::StoreFilterControls() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  const FilterRowMarks marks = CheckedMarks();
  const FilterRowVisibility shown = ComputeRowVisibility(marks);
  for (int r = 0; r < kFilterRowCount; ++r) {
    FilterRow& row = working_[r];
    // Values are stored only for enabled rows. A disabled row keeps the field and value bytes it
    // had.
    row.enabled = marks.enabled[r] ? 1 : 0;
    if (marks.enabled[r]) StoreFilterRow(r);
    // Only bit 0x01 is replaced, so the other flag bits survive.
    row.flags = static_cast<uint8_t>((row.flags & ~0x01) | (rows_[r].negate->isChecked() ? 0x01 : 0));
    if (r > 0) row.flags = static_cast<uint8_t>((row.flags & ~0x02) | (JoinIsOr(r) ? 0x02 : 0));
    // A ")" that an enabled row does not show closes nothing.
    const bool close = marks.close[r] && (shown.closeShown[r] || !marks.enabled[r]);
    // The group byte is rebuilt from scratch, with only bits 0x01 and 0x02.
    row.group = static_cast<uint8_t>((marks.open[r] ? 0x01 : 0) | (close ? 0x02 : 0));
  }
}

void FilterDialog::StoreFilterRow(int r) {
  CorvalinPDB* db = app_.CurrentDatabase();
  Row& c = rows_[r];
  FilterRow& row = working_[r];
  const int field = RowField(r);
  row.field = field;
  // Every control is read whatever the kind. StoreFilterRowEntry then keeps only what the field's
  // kind uses.
  FilterRowEntry entry;
  entry.lower = ToCp1252(c.edit1->text());
  entry.upper = ToCp1252(c.edit2->text());
  entry.ticked = c.check->isChecked();
  entry.firstDay = DayOfDate(c.from->date());
  entry.lastDay = DayOfDate(c.to->date());
  // An empty preset list (index -1) is stored as preset 0.
  entry.datePreset = c.dateRange->currentIndex() < 0 ? 0 : c.dateRange->currentIndex();
  entry.presetCount = ToCp1252(c.count->text());
  // Times are stored as seconds since midnight: 13:30:00 gives 48600.
  entry.fromSeconds = QTime(0, 0).secsTo(c.timeFrom->time());
  entry.toSeconds = QTime(0, 0).secsTo(c.timeTo->time());
  StoreFilterRowEntry(row, FilterValueKindOf(RowValueType(db->GetInfo(), field)), entry);
}

void FilterDialog::ApplyFilterDialog() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  StoreFilterControls();
  AppState& state = app_.State();
  // While a view is being edited, only that view receives the rows and the database's own filter
  // rows stay unchanged.
  if (state.EditingViewSettings == 1) {
    if (state.EditedViewIndex >= 0 && state.EditedViewIndex < kViewCount) StoreInView(*db, state.EditedViewIndex);
    return;
  }
  db->Layout().SetFilterRows(working_);
  const int current = db->GetInfo().currentView;
  // Otherwise the database's rows are set and, if the current view is defined, copied into it too.
  // That view's index is recorded as the edited view.
  if (current < kViewCount && IsViewDefined(db->GetInfo(), current)) {
    state.EditedViewIndex = current;
    StoreInView(*db, current);
  }
}

void FilterDialog::StoreInView(CorvalinPDB& db, int view) const {
  // The whole view is copied and only its filter rows are replaced before it is written back.
  ViewDefinition changed = db.GetInfo().views[view];
  std::copy(working_, working_ + kFilterRowCount, changed.filterRows);
  db.Layout().SetView(view, changed);
}

// ---- Commands and keys ----

void FilterDialog::OnCommand(int command) {
  // Every command, including Cancel, restarts the inactivity timer.
  app_.RestartInactivityTimer(this);
  switch (command) {
    case kDone:
      ApplyFilterDialog();
      EndDialog(1);
      return;
    case kDisable:
      // Unchecking the boxes under filling_ avoids a relayout per box. The apply below then stores
      // every row as disabled.
      filling_ = true;
      for (Row& c : rows_) c.enabled->setChecked(false);
      filling_ = false;
      UpdateVisibility();
      ApplyFilterDialog();
      EndDialog(1);
      return;
    case kCancel:
    // Cancel and command 2 end the dialog without storing anything from working_.
    case 2: EndDialog(2); return;
    case 1: {
      // Command 1, also sent by Enter in eventFilter, opens the text editor for a focused value
      // edit.
      QWidget* focus = QApplication::focusWidget();
      const int r = RowOfEdit(focus);
      if (r >= 0) EditValueText(static_cast<QLineEdit*>(focus), r);
      return;
    }
    default: return;
  }
}

void FilterDialog::OnTimer(int id) {
  // Only timer 10 is handled; it stores the filter and ends the dialog with result 10.
  if (id != 10) return;
  ApplyFilterDialog();
  EndDialog(10);
}

// Returns the row whose first or second value edit is the widget, or -1 when it is neither,
// including null.
int FilterDialog::RowOfEdit(QWidget* widget) const {
  for (int r = 0; r < kFilterRowCount; ++r)
    if (widget && (widget == rows_[r].edit1 || widget == rows_[r].edit2)) return r;
  return -1;
}

void FilterDialog::EditValueText(QLineEdit* edit, int r) {
  if (!editor_) return;
  // The text passed to the editor is cut to kFilterLongTextLength characters.
  QString text = edit->text().left(kFilterLongTextLength);
  const int result = editor_(app_, this, RowField(r), &text);
  if (result == 1) edit->setText(text);
  if (result == 10) OnTimer(10);
}

void FilterDialog::ShowControl(QWidget* control) {
  if (!control || !form_->isAncestorOf(control)) return;
  // The margins keep a little room around the control when the form scrolls to it.
  scroll_->ensureWidgetVisible(control, 4, 8);
}

bool FilterDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool button = qobject_cast<QAbstractButton*>(watched) != nullptr;
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
        // The pad moves from control to control; the form scrolls along.
        focusNextPrevChild(key->key() == Qt::Key_Down);
        return true;
      case Qt::Key_Left:
      case Qt::Key_Right:
        if (button) {
          // Buttons treat Left and Right as focus moves too, so a radio button's choice changes
          // only on select.
          focusNextPrevChild(key->key() == Qt::Key_Right);
          return true;
        }
        if (auto* list = qobject_cast<QComboBox*>(watched)) {
          // A spin list: Left and Right step through its items.
          const int step = key->key() == Qt::Key_Right ? 1 : -1;
          const int next = list->currentIndex() + step;
          if (next >= 0 && next < list->count()) {
            list->setCurrentIndex(next);
            // activated is emitted by hand so a field list steps exactly like a user choice and
            // runs FieldChosen. Stepping stops at both ends without wrapping.
            emit list->activated(next);
          }
          return true;
        }
        // Other widgets, such as line edits and pickers, get Left and Right for their own use.
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Enter in a value edit opens the text editor through OnCommand.
        if (widget && RowOfEdit(widget) >= 0) {
          OnCommand(1);
          return true;
        }
        break;
      default: break;
    }
  }
  // Every other event goes to the base dialog's filter.
  return HandheldDialog::eventFilter(watched, event);
}

}  // namespace corvalin::handheld
