/*
 * Builds and runs the Edit Filters dialog, where each filter row picks a field and a condition
 * suited to its type, rows are joined by AND or OR and grouped by parentheses. The database's or a
 * view's filter rows are copied into the working array `rows` and shown by LoadFilterRows;
 * StoreFilterRows writes the controls back into `rows`, which CopyRowsToDatabase or CopyRowsToView
 * then save, so it has to run first for edits to count. Clicks on a row's boxes, field list or
 * joins go through RefreshRows and UpdateParentheses, which show and hide controls and end in
 * LayoutRows, which stacks the visible lines and sizes the dialog. Pop-Up values come from the
 * separate popupSource database through a nested menu built by ShowValueMenu.
 */
#include "filters_form.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "dates.h"
#include "desktop_services.h"
#include "engine_context.h"
#include "filter_row_values.h"
#include "identity.h"
#include "record_image.h"

namespace corvalin {

// ---- Value rules ----

int32_t ReadDecimalInteger(const QString& text) { return ReadDecimalInteger(ToCp1252(text).c_str()); }

namespace {

// These two dates bound every picker and are the defaults of a custom date range in
// SetRowDefaults.
const QDate kEarliestDate(1904, 1, 1);
const QDate kLatestDate(2031, 12, 31);

// Text kinds get one "Must Contain" box; the two number kinds (integers and number texts) get
// lower and upper limits.
bool IsTextKind(int type) { return FilterValueKindOf(type) == FilterValueKind::kText; }
bool IsNumberKind(int type) {
  const FilterValueKind kind = FilterValueKindOf(type);
  return kind == FilterValueKind::kIntegers || kind == FilterValueKind::kNumberTexts;
}
// DateRangeChange reads the unit of these codes as (code - kLastXDays) % 3 and Last versus Next by
// comparing with kLastXYears, so it expects them to run contiguously in day, month, year order.
bool IsCountPreset(int code) { return code >= kLastXDays && code <= kNextXYears; }

// Used for field names and pop-up item texts, which are held in fixed-size buffers.
QString FixedText(const char* text, size_t size) { return FromCp1252Bounded(text, size); }

// Time bounds: bytes 0-2 second, minute, hour; hour 255 = no time.
// A time bound: seconds of the day, -1 no time (the box unchecked).
void LoadTimeBound(CheckableDateTimeEdit* picker, int32_t seconds) {
  // Any negative value shows midnight with the box unchecked; 3600 shows 01:00 with the box
  // checked.
  picker->setTime(QTime(0, 0).addSecs(seconds < 0 ? 0 : seconds));
  picker->setChecked(seconds >= 0);
}
// A time bound's seconds of the day; -1 when its box is unchecked (no time).
int32_t TimeBoundSeconds(const CheckableDateTimeEdit* picker) {
  // Counted from midnight of the shown time, so 13:30:00 gives 48600.
  return picker->isChecked() ? QTime(0, 0).secsTo(picker->time()) : -1;
}
}  // namespace

// ---- CheckableDateTimeEdit ----

CheckableDateTimeEdit::CheckableDateTimeEdit(QWidget* parent) : QWidget(parent) {
  // The check box tells whether the bound is set; the edit beside it takes the stretch of the
  // layout.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  Check = new QCheckBox(this);
  Check->setChecked(true);
  Edit = new QDateTimeEdit(this);
  // The edit cannot leave the span from kEarliestDate at midnight to kLatestDate at 23:59:59, and
  // it starts at the earliest moment.
  Edit->setDateTimeRange(QDateTime(kEarliestDate, QTime(0, 0)), QDateTime(kLatestDate, QTime(23, 59, 59)));
  Edit->setDateTime(QDateTime(kEarliestDate, QTime(0, 0)));
  layout->addWidget(Check);
  layout->addWidget(Edit, 1);
  // Starting in date mode also sets the display format and the calendar popup.
  setDateMode(true);
}

bool CheckableDateTimeEdit::isChecked() const { return Check->isChecked(); }
void CheckableDateTimeEdit::setChecked(bool checked) { Check->setChecked(checked); }

namespace {

// The user's short date and time formats (the engine host's locale conventions) as display formats.
QString PickerDisplayFormat(bool dateMode) {
  LocaleFormats formats;
  // The host's locale conventions are asked for each time a mode is set, so a picker follows them
  // when it switches between date and time.
  Engine().host->GetLocaleFormats(formats);
  QString pattern;
  if (dateMode) {
    pattern = FromCp1252Field(formats.shortDate);
    // The pattern's slashes become the locale's one-character date separator.
    pattern.replace(QLatin1Char('/'), FromCp1252(std::string_view(&formats.dateSeparator, 1)));
    // A pattern without both a year and a month letter is not used; M/d/yyyy takes its place.
    if (!pattern.contains(QLatin1Char('y')) || !pattern.contains(QLatin1Char('M'))) pattern = QStringLiteral("M/d/yyyy");
  } else {
    pattern = FromCp1252Field(formats.timeFormat);
    pattern.replace(QLatin1Char(':'), FromCp1252(std::string_view(&formats.timeSeparator, 1)));
    // The "tt" AM/PM designator becomes Qt's AP.
    pattern.replace(QStringLiteral("tt"), QStringLiteral("AP"));
    // Without minutes the fixed HH:mm:ss is used, and a pattern without seconds gets a separator
    // and ss appended, so the time format always has seconds.
    if (!pattern.contains(QLatin1Char('m'))) pattern = QStringLiteral("HH:mm:ss");
    if (!pattern.contains(QLatin1Char('s'))) pattern += FromCp1252(std::string_view(&formats.timeSeparator, 1)) + QStringLiteral("ss");
  }
  return pattern;
}

}  // namespace

void CheckableDateTimeEdit::setDateMode(bool dateMode) {
  dateMode_ = dateMode;
  Edit->setDisplayFormat(PickerDisplayFormat(dateMode));
  // Only date mode gets a calendar popup.
  Edit->setCalendarPopup(dateMode);
}

QDate CheckableDateTimeEdit::date() const { return Edit->date(); }
void CheckableDateTimeEdit::setDate(const QDate& date) { Edit->setDate(date); }
QTime CheckableDateTimeEdit::time() const { return Edit->time(); }
void CheckableDateTimeEdit::setTime(const QTime& time) { Edit->setTime(time); }

int32_t CheckableDateTimeEdit::dayNumber() const {
  const QDate d = date();
  // DayNumber takes month, day and year in that order and gives the engine's day number for the
  // shown date.
  return DayNumber(d.month(), d.day(), d.year());
}

void CheckableDateTimeEdit::setDayNumber(int32_t day) {
  // The outputs start at the earliest picker date before DayNumberToDate fills them.
  int year = 1904, month = 1, dayOfMonth = 1;
  DayNumberToDate(day, &year, &month, &dayOfMonth);
  setDate(QDate(year, month, dayOfMonth));
}

void CheckableDateTimeEdit::setEditFont(const QFont& font) { Edit->setFont(font); }

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  // The base class handles the press first; only the left button emits clicked.
  if (event->button() == Qt::LeftButton) emit clicked();
}

// ---- TFiltersForm ----

namespace {

// A row's controls stand on four lines: the enabling line, the field line, the lower bound (or the one
// value) and the upper bound. Each control keeps its line and its top within the line's band; LayoutRows
// stacks the rows by the lines they show.
constexpr int kLineTop[4] = {4, 30, 58, 86};
// Height of a line's band; LayoutRows ends a row at the top of its last band plus this height.
constexpr int kLineHeight = 23;
// Height of an AND/OR group, which takes its own band between two rows.
constexpr int kJoinHeight = 36;
constexpr int kDialogWidth = 607;
// Height of the panel with OK, Cancel and Disable Filters at the dialog's foot.
constexpr int kButtonsHeight = 51;
const char* const kRowProperty = "filterRow";  // 1-6
// The line, 0 to 3, that a control stands on.
const char* const kLineProperty = "filterLine";
const char* const kWithinProperty = "filterWithin";  // the top within the line
// A down-pointing triangle, the caption of the value-menu buttons.
const QString kDownArrow = QString(QChar(0x25BC));

// The line of a control placed at `top` on the form's original grid of a row, and its top on the
// compact one.
int LineOf(int top) { return top < 30 ? 0 : top < 60 ? 1 : top < 105 ? 2 : 3; }
int CompactTop(int top) {
  static constexpr int kShift[4] = {6, 8, 21, 22};
  return top - kShift[LineOf(top)];
}

}  // namespace

TFiltersForm::TFiltersForm(PopupMenuService& menus, const QFont& displayFont, QWidget* parent)
    : QDialog(parent), menus_(menus) {
  setObjectName(QStringLiteral("TFiltersForm"));
  setWindowTitle(QStringLiteral("Edit Filters"));
  QFont formFont = font();
  // The form's own font is 11 pixels; the display font passed in goes only to the value controls,
  // through ApplyDisplayFont.
  formFont.setPixelSize(11);
  setFont(formFont);
  // The rows and the dialog's size follow what the rows show (LayoutRows).
  Scrollbox1 = new QScrollArea(this);
  Scrollbox1->setObjectName(QStringLiteral("Scrollbox1"));
  // Only vertical scrolling; the contents keep a fixed width of 580.
  Scrollbox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* box = new QWidget;
  box_ = box;
  box->setObjectName(QStringLiteral("ScrollboxContents"));
  // A provisional size; LayoutRows sets the height from the lines that are visible.
  box->setFixedSize(580, 100);
  for (int r = 0; r < kRows; ++r) BuildRow(r, box);

  // One AND/OR group stands between each pair of neighbouring rows, so there is one group fewer
  // than rows; group k joins row k+1 to the rows above it, and each starts hidden with AND chosen.
  for (int k = 0; k < kRows - 1; ++k) {
    // The first group's name has no number; the next ones are OrAndGroup2 upward.
    const QString name = k == 0 ? QStringLiteral("OrAndGroup") : QStringLiteral("OrAndGroup%1").arg(k + 1);
    auto* group = new QGroupBox(box);
    group->setObjectName(name);
    // Only x and size count here; LayoutRows moves each group to its band.
    group->setGeometry(187, 0, 139, kJoinHeight);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(10, 2, 10, 2);
    AndButtons[k] = new QRadioButton(QStringLiteral("AND"), group);
    AndButtons[k]->setObjectName(name + QStringLiteral("And"));
    OrButtons[k] = new QRadioButton(QStringLiteral("OR"), group);
    OrButtons[k]->setObjectName(name + QStringLiteral("Or"));
    AndButtons[k]->setChecked(true);
    layout->addWidget(AndButtons[k]);
    layout->addWidget(OrButtons[k]);
    group->setVisible(false);
    // A change of join refreshes the caption and layout through the same handler as the
    // parenthesis and Not boxes.
    connect(AndButtons[k], &QRadioButton::clicked, this, [this] { OpenParens1Click(); });
    connect(OrButtons[k], &QRadioButton::clicked, this, [this] { OpenParens1Click(); });
    OrAndGroups[k] = group;
  }
  Scrollbox1->setWidget(box);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));

  auto* buttons = new QHBoxLayout(Panel1);
  buttons->setContentsMargins(12, 8, 12, 8);
  OKButton = new QPushButton(QStringLiteral("&OK"), Panel1);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setToolTip(QStringLiteral("Press here to save and process these changes."));
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("&Cancel"), Panel1);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setToolTip(QStringLiteral("Select Cancel to abort these changes."));
  DisableButton = new QPushButton(QStringLiteral("&Disable Filters"), Panel1);
  DisableButton->setObjectName(QStringLiteral("DisableButton"));
  DisableButton->setToolTip(
      QStringLiteral("Press 'Disable Filters' if you'd like to disable the current filters that are enambed."));
  for (QPushButton* b : {OKButton, CancelButton, DisableButton}) b->setMinimumWidth(100);
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  buttons->addWidget(DisableButton);
  buttons->addStretch();
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  connect(DisableButton, &QPushButton::clicked, this, [this] { DisableButtonClick(); });

  PopupListMenu = new QMenu(this);
  PopupListMenu->setObjectName(QStringLiteral("PopupListMenu"));

  // The tab order follows the rows top to bottom, left to right.
  QWidget* previous = nullptr;
  // Each widget is chained after the one before it, so Tab follows the order in which they are
  // visited.
  auto chain = [&](QWidget* w) {
    if (previous) setTabOrder(previous, w);
    previous = w;
  };
  for (int r = 0; r < kRows; ++r) {
    const Row& c = RowControls[r];
    // A row's tab stops come after the AND and OR buttons that join it to the rows above.
    if (r > 0) {
      chain(AndButtons[r - 1]);
      chain(OrButtons[r - 1]);
    }
    // The picker's check box and edit are chained separately, since each takes focus on its own.
    for (QWidget* w : {static_cast<QWidget*>(c.OpenParens), static_cast<QWidget*>(c.Enabled),
                       static_cast<QWidget*>(c.Not), static_cast<QWidget*>(c.SelectFieldList),
                       static_cast<QWidget*>(c.LowerPopupButton), static_cast<QWidget*>(c.LowerLimitText),
                       static_cast<QWidget*>(c.CheckBox), static_cast<QWidget*>(c.DateRange),
                       static_cast<QWidget*>(c.UpperPopupButton), static_cast<QWidget*>(c.UpperLimitText),
                       static_cast<QWidget*>(c.LowerDateTimePicker->Check),
                       static_cast<QWidget*>(c.LowerDateTimePicker->Edit), static_cast<QWidget*>(c.LastNextX),
                       static_cast<QWidget*>(c.UpperDateTimePicker->Check),
                       static_cast<QWidget*>(c.UpperDateTimePicker->Edit), static_cast<QWidget*>(c.CloseParens)}) {
      chain(w);
    }
  }
  chain(OKButton);
  chain(CancelButton);
  chain(DisableButton);

  // Font, caption and layout are applied only once every row, join group and the button panel
  // exist, since LayoutRows moves all of them.
  ApplyDisplayFont(displayFont);
  UpdateCaption();
  LayoutRows();
}

void TFiltersForm::LayoutRows() {
  // The direct children of box_ are the row controls and the join groups; a group has no row
  // property, so toInt gives 0, which matches no row number (they start at 1).
  const QList<QWidget*> controls = box_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // y runs down the contents, starting 4 pixels from the top.
  int y = 4;
  for (int r = 0; r < kRows; ++r) {
    const Row& c = RowControls[r];
    // The lines the row shows, one under the other with no empty line between; the closing
    // parenthesis stands at the end of the row's last line (at least the field's line).
    bool used[4] = {true, false, false, false};
    for (QWidget* w : controls) {
      if (w->property(kRowProperty).toInt() != r + 1 || w == c.CloseParens || w->isHidden()) continue;
      used[w->property(kLineProperty).toInt()] = true;
    }
    // A shown closing parenthesis makes the field line count, so it never shares the enabling
    // line.
    if (!c.CloseParens->isHidden()) used[1] = true;
    int slot[4] = {};
    int last = 0;
    for (int line = 1; line < 4; ++line) {
      slot[line] = slot[line - 1] + (used[line - 1] ? 1 : 0);
      if (used[line]) last = slot[line];
    }
    for (QWidget* w : controls) {
      if (w->property(kRowProperty).toInt() != r + 1) continue;
      // Hidden controls are moved as well, to the band their line would take.
      const int at = w == c.CloseParens ? last : slot[w->property(kLineProperty).toInt()];
      // Only y changes; x stays where BuildRow put it.
      w->move(w->x(), y + kLineTop[at] + w->property(kWithinProperty).toInt());
    }
    // The row ends below its last band with a 2-pixel gap; last 1 advances y by 30 + 23 + 2 = 55.
    y += kLineTop[last] + kLineHeight + 2;
    // A shown join group after the row takes its own band before the next row.
    if (r + 1 < kRows && !OrAndGroups[r]->isHidden()) {
      OrAndGroups[r]->move(OrAndGroups[r]->x(), y);
      y += kJoinHeight + 2;
    }
  }
  // The contents are exactly as tall as the stacked rows, so the scroll area scrolls only when the
  // dialog is capped by the screen.
  box_->setFixedSize(580, y);
  // As tall as the rows, within the screen; while the dialog is shown it only grows, so that nothing
  // jumps under the pointer. Grown while shown, it moves up as far as needed to keep its buttons on
  // the screen.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // Without any screen a 1024 by 1080 area is assumed.
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 1080);
  // The frame's extra height is measured only while shown; before that it counts as 0 and the
  // 40-pixel minimum below applies.
  const int frameExtra = isVisible() ? frameGeometry().height() - geometry().height() : 0;
  // room is the available height less the frame (at least 40 pixels) and a further 40-pixel
  // margin.
  const int room = available.height() - std::max(frameExtra, 40) - 40;
  Scrollbox1->ensurePolished();
  // Wanted height is the contents plus the scroll frame, 6 pixels and the button panel; with y 300
  // and a frame width of 1 that is 300 + 2 + 6 + 51 = 359. It is capped by room and never below
  // 200.
  int height = std::min(y + 2 * Scrollbox1->frameWidth() + 6 + kButtonsHeight, std::max(room, 200));
  height = std::max(height, 200);
  // While shown, a larger current height is kept, still within room.
  if (isVisible()) height = std::max(height, std::min(this->height(), std::max(room, 200)));
  setFixedSize(kDialogWidth, height);
  // The scroll area fills the dialog above the panel with a 3-pixel inset.
  Scrollbox1->setGeometry(3, 3, kDialogWidth - 6, height - kButtonsHeight - 6);
  Panel1->setGeometry(0, height - kButtonsHeight, kDialogWidth, kButtonsHeight);
  if (isVisible()) {
    const QPoint at = pos();  // the frame's top left
    const int bottom = at.y() + frameExtra + height;
    // A bottom edge past the available area moves the dialog up just that far, but never above the
    // area's top.
    if (bottom > available.bottom() + 1) move(at.x(), std::max(available.top(), available.bottom() + 1 - frameExtra - height));
  }
}

TFiltersForm::~TFiltersForm() = default;

void TFiltersForm::BuildRow(int r, QWidget* box) {
  Row& c = RowControls[r];
  const int n = r + 1;
  // Names take the 1-based row number; for row index 0, "SelectField%1List" becomes
  // SelectField1List.
  auto name = [n](const char* pattern) { return QString::fromLatin1(pattern).arg(n); };
  // Each control records its row, its line and its offset within the line, taken from its top on
  // the original grid, then gets the compact geometry; LayoutRows later changes only y, from these
  // properties.
  auto place = [&](QWidget* w, const QString& objectName, int left, int top, int width, int height) {
    w->setObjectName(objectName);
    w->setProperty(kRowProperty, n);
    w->setProperty(kLineProperty, LineOf(top));
    w->setProperty(kWithinProperty, CompactTop(top) - kLineTop[LineOf(top)]);
    w->setGeometry(left, CompactTop(top), width, height);
  };
  auto label = [&](QLabel*& out, const char* pattern, const QString& caption, int left, int top, int width,
                   bool bold) {
    out = new QLabel(caption, box);
    place(out, name(pattern), left, top, width, 16);
    if (bold) {
      QFont f = out->font();
      f.setBold(true);
      out->setFont(f);
    }
  };

  c.OpenParens = new QCheckBox(QStringLiteral("("), box);
  place(c.OpenParens, name("OpenParens%1"), 8, 12, 41, 17);
  c.Enabled = new QCheckBox(QStringLiteral("Filter %1 Enabled").arg(n), box);
  place(c.Enabled, name("Filter%1Enabled"), 68, 10, 130, 21);
  c.Not = new QCheckBox(QStringLiteral("Not (Negate Filter %1)").arg(n), box);
  place(c.Not, name("Not%1"), 384, 10, 170, 21);
  label(c.SelectFieldLabel, "SelectField%1Label", QStringLiteral("Select Field"), 20, 42, 95, false);
  c.SelectFieldList = new QComboBox(box);
  place(c.SelectFieldList, name("SelectField%1List"), 123, 38, 179, 23);
  c.SelectFieldList->setToolTip(QStringLiteral("Select the field you'd like to filter on for Filter %1.").arg(n));
  c.SelectFieldList->setMaxVisibleItems(20);

  c.LowerPopupButton = new QPushButton(kDownArrow, box);
  place(c.LowerPopupButton, name("LowerPopupButton%1"), 0, 82, 17, 19);
  c.LowerPopupButton->setToolTip(QStringLiteral("Select here to choose a popup list item for this criteria item."));
  label(c.LowerLabel, "Lower%1Label", QStringLiteral("Lower Limit:"), 20, 83, 130, true);
  label(c.MustContain, "MustContain%1", QStringLiteral("Must Contain:"), 20, 83, 130, true);
  label(c.ValueMustBe, "ValueMustBe%1", QStringLiteral("Value Must Be:"), 20, 83, 130, true);
  label(c.DateLabel, "Date%1Label", QStringLiteral("Date Range"), 16, 83, 130, true);
  c.LowerLimitText = new QLineEdit(box);
  place(c.LowerLimitText, name("LowerLimit%1Text"), 158, 79, 196, 23);
  // 39 characters until SetRowDefaults sets the length for the chosen type.
  c.LowerLimitText->setMaxLength(39);
  c.LowerLimitText->setToolTip(QStringLiteral("This is the lower limit this value must contain to be included."));
  c.CheckBox = new QCheckBox(box);
  place(c.CheckBox, name("CheckBox%1"), 158, 79, 20, 21);
  c.CheckBox->setToolTip(QStringLiteral("If checked, this checkbox must be checked to pass this criteria."));
  // Shows the chosen Pop-Up item; a click opens the value menu for it.
  c.PopupLabel = new ClickableLabel(QStringLiteral("No Value"), box);
  place(c.PopupLabel, name("PopupLabel%1"), 160, 82, 300, 16);
  c.PopupLabel->setCursor(Qt::PointingHandCursor);
  c.DateRange = new QComboBox(box);
  place(c.DateRange, name("Date%1Range"), 160, 79, 201, 23);
  // The list index is the preset code; LoadRowValues, DateRangeChange and StoreFilterRow read
  // currentIndex as the code.
  for (int code = 0; code < kRelativeDatePresetCount; ++code) {
    c.DateRange->addItem(QString::fromLatin1(kRelativeDatePresetNames[code]));
  }
  c.DateRange->setMaxVisibleItems(kRelativeDatePresetCount);

  c.UpperPopupButton = new QPushButton(kDownArrow, box);
  place(c.UpperPopupButton, name("UpperPopupButton%1"), 0, 111, 17, 19);
  c.UpperPopupButton->setToolTip(QStringLiteral("Select the value from the popup list for this field."));
  label(c.UpperLabel, "Upper%1Label", QStringLiteral("Upper Limit:"), 20, 112, 130, true);
  label(c.DateFromLabel, "Date%1FromLabel", QStringLiteral("From"), 16, 113, 50, true);
  label(c.LastNextLabel, "LastNext%1Label", QStringLiteral("Last"), 16, 113, 50, true);
  c.UpperLimitText = new QLineEdit(box);
  place(c.UpperLimitText, name("UpperLimit%1Text"), 158, 108, 196, 23);
  c.UpperLimitText->setMaxLength(39);
  c.UpperLimitText->setToolTip(
      QStringLiteral("Select the highest value this field can contain in order to be included."));
  // The two pickers serve both date and time fields; ShowRowControls switches their mode.
  c.LowerDateTimePicker = new CheckableDateTimeEdit(box);
  place(c.LowerDateTimePicker, name("LowerDateTimePicker%1"), 62, 110, 150, 23);
  c.LowerDateTimePicker->setToolTip(
      QStringLiteral("Select lower date in the filter range.  This is the minimum value this field must contain "
                     "to pass this criteria."));
  c.LastNextX = new QLineEdit(box);
  // Holds the count of a Last or Next preset, up to 5 characters.
  place(c.LastNextX, name("LastNext%1X"), 70, 110, 57, 23);
  c.LastNextX->setMaxLength(5);
  label(c.DaysMonthsYearsLabel, "DaysMonthsYears%1Label", QStringLiteral("Day(s)"), 135, 113, 70, true);
  label(c.DateToLabel, "Date%1ToLabel", QStringLiteral("To"), 224, 113, 24, true);
  c.UpperDateTimePicker = new CheckableDateTimeEdit(box);
  place(c.UpperDateTimePicker, name("UpperDateTimePicker%1"), 252, 110, 150, 23);
  c.UpperDateTimePicker->setToolTip(
      QStringLiteral("Select upper date in the filter range.  This is the maximum value this field must contain "
                     "to pass this criteria."));
  c.CloseParens = new QCheckBox(QStringLiteral(")"), box);
  place(c.CloseParens, name("CloseParens%1"), 472, 112, 41, 17);

  // A new row shows only its enabling box; UpdateRowVisibility, ShowRowControls and
  // UpdateParentheses show the rest.
  HideValueControls(r);
  for (QWidget* w : {static_cast<QWidget*>(c.SelectFieldLabel), static_cast<QWidget*>(c.SelectFieldList),
                     static_cast<QWidget*>(c.Not), static_cast<QWidget*>(c.OpenParens),
                     static_cast<QWidget*>(c.CloseParens)}) {
    w->setVisible(false);
  }

  connect(c.Enabled, &QCheckBox::clicked, this, [this, r] { FilterEnabledClick(r); });
  // activated is emitted only on a user's choice, not on setCurrentIndex, so setting the list
  // while loading starts no refresh.
  connect(c.SelectFieldList, &QComboBox::activated, this, [this, r] { SelectFieldListChange(r); });
  for (QCheckBox* b : {c.OpenParens, c.CloseParens, c.Not}) {
    connect(b, &QCheckBox::clicked, this, [this] { OpenParens1Click(); });
  }
  // Like the field list, only a user's choice of preset runs DateRangeChosen.
  connect(c.DateRange, &QComboBox::activated, this, [this, r] { DateRangeChosen(r); });
  connect(c.LowerPopupButton, &QPushButton::clicked, this, [this, r] { LowerPopupButtonClick(r); });
  connect(c.UpperPopupButton, &QPushButton::clicked, this, [this, r] { UpperPopupButtonClick(r); });
  connect(c.PopupLabel, &ClickableLabel::clicked, this, [this, r] { PopupLabelClick(r); });
}

void TFiltersForm::ApplyDisplayFont(const QFont& font) {
  // Only the field lists, limit boxes and picker edits take the display font; labels and check
  // boxes keep the form font.
  for (Row& c : RowControls) {
    c.SelectFieldList->setFont(font);
    c.LowerLimitText->setFont(font);
    c.UpperLimitText->setFont(font);
    c.LowerDateTimePicker->setEditFont(font);
    c.UpperDateTimePicker->setEditFont(font);
  }
}

// ---- Loading and storing ----

void TFiltersForm::LoadFromDatabase(CorvalinPDB* db, const CorvalinPDB* source) {
  database = db;
  popupSource = source;
  // The dialog works on a copy of the database's filter rows; db and source are kept as pointers
  // and used by later calls.
  for (int r = 0; r < kRows; ++r) rows[r] = db->GetInfo().filterRows[r];
  LoadFilterRows();
}

void TFiltersForm::LoadFromView(CorvalinPDB* db, const CorvalinPDB* source, int view) {
  database = db;
  popupSource = source;
  viewIndex = view;
  // An out-of-range view still records viewIndex, and rows keep what they held before.
  if (view >= 0 && view < kViewCount) {
    for (int r = 0; r < kRows; ++r) rows[r] = db->GetInfo().views[view].filterRows[r];
  }
  LoadFilterRows();
}

void TFiltersForm::CopyRowsToDatabase(CorvalinPDB* target) const {
  // Writes the working rows, so edits reach the database only after StoreFilterRows.
  target->Layout().SetFilterRows(rows);
}

void TFiltersForm::CopyRowsToView(CorvalinPDB* target, int view) const {
  if (view < 0 || view >= kViewCount) return;
  // The whole view is copied, its filter rows replaced and the view set back, so its other
  // settings stay as they were.
  ViewDefinition v = target->GetInfo().views[view];
  CopyRowsToView(v);
  target->Layout().SetView(view, v);
}

void TFiltersForm::CopyRowsToView(ViewDefinition& view) const {
  for (int r = 0; r < kRows; ++r) view.filterRows[r] = rows[r];
}

void TFiltersForm::LoadFilterRows() {
  // loading_ stays set through the whole pass, so SetRowDefaults keeps each Pop-Up row's stored
  // key.
  loading_ = true;
  // With -1 for every row, RefreshRows treats each selected field as new and shows its controls.
  for (int32_t& f : shownField) f = -1;
  // Enabled boxes come first, since visibility, joins and parentheses depend on them.
  for (int r = 0; r < kRows; ++r) RowControls[r].Enabled->setChecked(rows[r].enabled != 0);
  for (int r = 0; r < kRows; ++r) FillFieldList(r);
  for (int r = 0; r < kRows; ++r) UpdateRowVisibility(r);
  for (int r = 0; r < kRows; ++r) {
    Row& c = RowControls[r];
    // flags bit 0 is the negation and bit 1 the OR join to the rows above; group bit 0 is an
    // opening and bit 1 a closing parenthesis.
    c.Not->setChecked(rows[r].flags & 0x01);
    if (r > 0) SetJoinOr(r, rows[r].flags & 0x02);
    c.OpenParens->setChecked(rows[r].group & 0x01);
    c.CloseParens->setChecked(rows[r].group & 0x02);
  }
  int modes[kRows];
  for (int r = 0; r < kRows; ++r) {
    const bool withField = rows[r].field >= 0 && rows[r].field < kFieldCount;
    // Enabled rows with a valid field get their type's defaults first; LoadRowValues later puts
    // the stored values over them.
    if (rows[r].enabled && withField) SetRowDefaults(r, EffectiveFieldType(rows[r].field, *database));
    // Mode 1 lets RefreshRows show controls only for a field not already shown; mode 0 skips the
    // row.
    modes[r] = rows[r].enabled ? 1 : 0;
  }
  RefreshRows(modes);
  // Values load after RefreshRows, whose own SetRowDefaults calls would otherwise overwrite them.
  for (int r = 0; r < kRows; ++r) LoadRowValues(r);
  // shownField ends as the stored field, so the next RefreshRows does not reset these values.
  for (int r = 0; r < kRows; ++r) shownField[r] = rows[r].field;
  loading_ = false;
}

void TFiltersForm::FillFieldList(int r) {
  QComboBox* list = RowControls[r].SelectFieldList;
  list->clear();
  // Every field is listed in order, so a list index is the field number.
  for (int j = 0; j < kFieldCount; ++j) {
    const FieldDefinition& f = database->GetInfo().fields[j];
    list->addItem(FixedText(f.name, sizeof f.name));
  }
  // A field out of range leaves the list with no selection.
  list->setCurrentIndex(rows[r].field >= 0 && rows[r].field < kFieldCount ? rows[r].field : -1);
}

void TFiltersForm::StoreFilterRows() {
  for (int r = 0; r < kRows; ++r) {
    const Row& c = RowControls[r];
    FilterRow& row = rows[r];
    // A disabled row keeps its stored field and values; only enabled is cleared.
    if (c.Enabled->isChecked()) {
      row.enabled = 1;
      StoreFilterRow(r);
    } else {
      row.enabled = 0;
    }
    // Flag and group bits are rewritten for every row, enabled or not, and their other bits are
    // kept.
    row.flags = static_cast<uint8_t>((row.flags & ~0x01) | (c.Not->isChecked() ? 0x01 : 0));
    // Row 0 has no join, so its bit 1 is left as it was.
    if (r > 0) row.flags = static_cast<uint8_t>((row.flags & ~0x02) | (JoinIsOr(r) ? 0x02 : 0));
    row.group = static_cast<uint8_t>((row.group & ~0x03) | (c.OpenParens->isChecked() ? 0x01 : 0) |
                                     (c.CloseParens->isChecked() ? 0x02 : 0));
  }
}

void TFiltersForm::StoreFilterRow(int r) {
  const Row& c = RowControls[r];
  FilterRow& row = rows[r];
  // With no selection the field becomes -1 and no values are written.
  row.field = c.SelectFieldList->currentIndex();
  if (row.field < 0) return;
  FilterRowEntry entry;
  entry.lower = ToCp1252(c.LowerLimitText->text());
  entry.upper = ToCp1252(c.UpperLimitText->text());
  entry.ticked = c.CheckBox->isChecked();
  // An unchecked date bound is stored as day 0.
  entry.firstDay = c.LowerDateTimePicker->isChecked() ? c.LowerDateTimePicker->dayNumber() : 0;
  entry.lastDay = c.UpperDateTimePicker->isChecked() ? c.UpperDateTimePicker->dayNumber() : 0;
  entry.datePreset = c.DateRange->currentIndex();
  entry.presetCount = ToCp1252(c.LastNextX->text());
  // The same pickers give time bounds, -1 when unchecked.
  entry.fromSeconds = TimeBoundSeconds(c.LowerDateTimePicker);
  entry.toSeconds = TimeBoundSeconds(c.UpperDateTimePicker);
  // Every control's value is handed over together with the field's value kind.
  StoreFilterRowEntry(row, FilterValueKindOf(EffectiveFieldType(row.field, *database)), entry);
}

void TFiltersForm::LoadRowValues(int r) {
  Row& c = RowControls[r];
  const FilterRow& row = rows[r];
  if (row.field < 0 || row.field >= kFieldCount) return;
  const FilterValueKind kind = FilterValueKindOf(EffectiveFieldType(row.field, *database));
  // The stored row is read by the value kind of the field's effective type.
  const FilterRowEntry entry = ReadFilterRowEntry(row, kind);
  if (kind == FilterValueKind::kText) {
    c.LowerLimitText->setText(FromCp1252(entry.lower));
  } else if (kind == FilterValueKind::kIntegers || kind == FilterValueKind::kNumberTexts) {
    c.LowerLimitText->setText(FromCp1252(entry.lower));
    c.UpperLimitText->setText(FromCp1252(entry.upper));
  } else if (kind == FilterValueKind::kPopup) {
    RecordKey key;
    // A Pop-Up row keeps a record key in text1, decoded straight from the row.
    DecodeRecordKey(&key, reinterpret_cast<const uint8_t*>(row.text1));
    QString text = QStringLiteral("No Value");
    // The label stays "No Value" unless popupSource has an item for the key in this field.
    if (popupSource && popupSource->Popups().FindPopupItem(row.field, key) >= 0) {
      char buffer[256];
      popupSource->Popups().PopupItemText(buffer, sizeof buffer, row.field, key);
      text = FixedText(buffer, sizeof buffer);
    }
    c.PopupLabel->setText(text);
  } else if (kind == FilterValueKind::kCheckBox) {
    c.CheckBox->setChecked(entry.ticked);
  } else if (kind == FilterValueKind::kTime) {
    LoadTimeBound(c.LowerDateTimePicker, entry.fromSeconds);
    LoadTimeBound(c.UpperDateTimePicker, entry.toSeconds);
  } else if (kind == FilterValueKind::kDate) {
    const uint32_t lower = static_cast<uint32_t>(entry.firstDay);
    const uint32_t upper = static_cast<uint32_t>(entry.lastDay);
    // A stored preset out of range leaves the list with no selection (-1).
    c.DateRange->setCurrentIndex(entry.datePreset >= 0 && entry.datePreset < kRelativeDatePresetCount ? entry.datePreset : -1);
    const int code = c.DateRange->currentIndex();
    // row.high goes in as the preset count, and the stored days are used when the preset gives no
    // range.
    ShowPresetDate(c.LowerDateTimePicker, code, row.high, upper, lower, 0);
    ShowPresetDate(c.UpperDateTimePicker, code, row.high, upper, lower, 1);
    c.LastNextX->setText(FromCp1252(entry.presetCount));
    // DateRangeChange then shows or hides the range and count controls for the preset.
    DateRangeChange(r);
  }
}

// ---- Controls by type ----

void TFiltersForm::HideValueControls(int r) {
  // Every value control of the row is hidden; the enabling box, field list, Not and parentheses
  // are left to UpdateRowVisibility and UpdateParentheses.
  Row& c = RowControls[r];
  for (QWidget* w : {static_cast<QWidget*>(c.LowerLabel), static_cast<QWidget*>(c.UpperLabel),
                     static_cast<QWidget*>(c.LowerLimitText), static_cast<QWidget*>(c.UpperLimitText),
                     static_cast<QWidget*>(c.ValueMustBe), static_cast<QWidget*>(c.MustContain),
                     static_cast<QWidget*>(c.CheckBox), static_cast<QWidget*>(c.PopupLabel),
                     static_cast<QWidget*>(c.LowerPopupButton), static_cast<QWidget*>(c.UpperPopupButton),
                     static_cast<QWidget*>(c.LowerDateTimePicker), static_cast<QWidget*>(c.UpperDateTimePicker),
                     static_cast<QWidget*>(c.DateFromLabel), static_cast<QWidget*>(c.DateToLabel),
                     static_cast<QWidget*>(c.DateRange), static_cast<QWidget*>(c.DateLabel),
                     static_cast<QWidget*>(c.LastNextX), static_cast<QWidget*>(c.LastNextLabel),
                     static_cast<QWidget*>(c.DaysMonthsYearsLabel)}) {
    w->setVisible(false);
  }
}

void TFiltersForm::ShowRowControls(int r, int field) {
  Row& c = RowControls[r];
  // Controls follow the field's effective type, and every value control is hidden first so only
  // this type's set stays shown.
  const int type = EffectiveFieldType(field, *database);
  HideValueControls(r);
  if (IsTextKind(type)) {
    c.MustContain->show();
    c.LowerLimitText->show();
    c.LowerPopupButton->show();
  } else if (IsNumberKind(type)) {
    c.LowerLabel->show();
    c.UpperLabel->show();
    c.LowerLimitText->show();
    c.UpperLimitText->show();
    c.LowerPopupButton->show();
    c.UpperPopupButton->show();
  } else if (type == kFieldPopup) {
    c.ValueMustBe->show();
    c.PopupLabel->show();
    c.LowerPopupButton->show();
  } else if (type == kFieldCheckBox) {
    c.ValueMustBe->show();
    c.CheckBox->show();
  } else if (type == kFieldDate) {
    // Setting the mode before showing also resets the display format and the calendar popup.
    c.LowerDateTimePicker->setDateMode(true);
    c.UpperDateTimePicker->setDateMode(true);
    for (QWidget* w : {static_cast<QWidget*>(c.LowerDateTimePicker), static_cast<QWidget*>(c.UpperDateTimePicker),
                       static_cast<QWidget*>(c.DateFromLabel), static_cast<QWidget*>(c.DateToLabel),
                       static_cast<QWidget*>(c.DateLabel), static_cast<QWidget*>(c.DateRange)}) {
      w->show();
    }
    // DateRangeChange then narrows what is shown to the chosen preset.
    DateRangeChange(r);
  } else if (type == kFieldTime) {
    c.LowerDateTimePicker->setDateMode(false);
    c.UpperDateTimePicker->setDateMode(false);
    // Time pickers are enabled here because DateRangeChange disables them for any preset but the
    // custom range.
    c.LowerDateTimePicker->setEnabled(true);
    c.UpperDateTimePicker->setEnabled(true);
    for (QWidget* w : {static_cast<QWidget*>(c.LowerDateTimePicker), static_cast<QWidget*>(c.UpperDateTimePicker),
                       static_cast<QWidget*>(c.DateFromLabel), static_cast<QWidget*>(c.DateToLabel)}) {
      w->show();
    }
  }
}

void TFiltersForm::SetRowDefaults(int r, int type) {
  Row& c = RowControls[r];
  auto bounds = [&c](const char* low, const char* high) {
    // Number bounds are limited to 15 characters.
    c.LowerLimitText->setMaxLength(15);
    c.UpperLimitText->setMaxLength(15);
    c.LowerLimitText->setText(QString::fromLatin1(low));
    c.UpperLimitText->setText(QString::fromLatin1(high));
  };
  const char* low = nullptr;
  const char* high = nullptr;
  if (IsTextKind(type)) {
    c.LowerLimitText->setMaxLength(static_cast<int>(kFilterTextLength));
    c.LowerLimitText->clear();
  } else if (FilterNumberDefaults(type, &low, &high)) {
    bounds(low, high);
  } else if (type == kFieldPopup) {
    c.PopupLabel->setText(QStringLiteral("No Value"));
    // While loading, the key already stored in text1 is kept.
    if (!loading_) {
      // A row that switched to a Pop-Up field holds the empty key, as its label says.
      RecordKey key;
      SetEmptyRecordKey(&key);
      EncodeRecordKey(key, reinterpret_cast<uint8_t*>(rows[r].text1));
    }
  } else if (type == kFieldCheckBox) {
    c.CheckBox->setChecked(false);
  } else if (type == kFieldTime) {
    c.LowerDateTimePicker->setTime(QTime(0, 0, 0));
    // A time condition starts as the whole day.
    c.UpperDateTimePicker->setTime(QTime(23, 59, 59));
    c.LowerDateTimePicker->setChecked(true);
    c.UpperDateTimePicker->setChecked(true);
  } else if (type == kFieldDate) {
    c.LowerDateTimePicker->setDate(kEarliestDate);
    c.UpperDateTimePicker->setDate(kLatestDate);
    c.LowerDateTimePicker->setChecked(true);
    c.UpperDateTimePicker->setChecked(true);
    // A custom range over the widest dates; DateRangeChange then enables the pickers for it.
    c.DateRange->setCurrentIndex(kCustomDateRange);
    DateRangeChange(r);
  }
}

// ---- Date conditions ----

void TFiltersForm::DateRangeChosen(int r) {
  // Ignored for a disabled row.
  if (!RowControls[r].Enabled->isChecked()) return;
  // A preset's range is kept: the pickers that a range end of day 0 unchecked are checked again.
  RowControls[r].LowerDateTimePicker->setChecked(true);
  RowControls[r].UpperDateTimePicker->setChecked(true);
  DateRangeChange(r);
  // The layout is redone because the preset changes which lines are shown.
  LayoutRows();
}

void TFiltersForm::DateRangeChange(int r) {
  Row& c = RowControls[r];
  // A disabled row is left alone, so its hidden date controls keep their state.
  if (!c.Enabled->isChecked()) return;
  const int code = c.DateRange->currentIndex();
  // Only the custom range lets the user edit the pickers; other presets just show their computed
  // dates.
  c.LowerDateTimePicker->setEnabled(code == kCustomDateRange);
  c.UpperDateTimePicker->setEnabled(code == kCustomDateRange);
  auto showRange = [&c](bool shown) {
    for (QWidget* w : {static_cast<QWidget*>(c.DateFromLabel), static_cast<QWidget*>(c.DateToLabel),
                       static_cast<QWidget*>(c.LowerDateTimePicker), static_cast<QWidget*>(c.UpperDateTimePicker)}) {
      w->setVisible(shown);
    }
  };
  // Count presets hide From and To in favour of the count box; Yesterday, Today, Tomorrow and No
  // Date hide them too; no selection (-1) leaves their visibility as it was.
  if (code != -1) showRange(!IsCountPreset(code));
  if (code == kYesterday || code == kToday || code == kTomorrow || code == kNoDate) showRange(false);
  // The pickers are refilled from the days stored in text1 and text2 and the count in high, not
  // from the pickers' current dates.
  const uint32_t lower = static_cast<uint32_t>(FilterDay(rows[r].text1));
  const uint32_t upper = static_cast<uint32_t>(FilterDay(rows[r].text2));
  ShowPresetDate(c.LowerDateTimePicker, code, rows[r].high, upper, lower, 0);
  ShowPresetDate(c.UpperDateTimePicker, code, rows[r].high, upper, lower, 1);
  c.LastNextX->setVisible(IsCountPreset(code));
  if (!IsCountPreset(code)) {
    c.LastNextLabel->hide();
    c.DaysMonthsYearsLabel->hide();
    return;
  }
  // Example: the code kLastXDays + 4 gives unit 1, Month(s).
  const int unit = (code - kLastXDays) % 3;
  c.DaysMonthsYearsLabel->setText(unit == 0   ? QStringLiteral("Day(s)")
                                  : unit == 1 ? QStringLiteral("Month(s)")
                                              : QStringLiteral("Year(s)"));
  // Codes up to kLastXYears read Last, the later ones Next.
  c.LastNextLabel->setText(code <= kLastXYears ? QStringLiteral("Last") : QStringLiteral("Next"));
  c.LastNextLabel->show();
  c.DaysMonthsYearsLabel->show();
}

void TFiltersForm::ShowPresetDate(CheckableDateTimeEdit* picker, int code, int32_t count, uint32_t upperDay,
                                  uint32_t lowerDay, int upper) {
  int32_t first = 0, last = 0;
  int64_t lowEnd = lowerDay, highEnd = upperDay;
  // When RelativeDateRange gives a range for the code and count, it takes the place of the stored
  // days.
  if (RelativeDateRange(code, count, &first, &last)) {
    lowEnd = first;
    highEnd = last;
  }
  const int64_t d = upper ? highEnd : lowEnd;
  // A negative day or one past kLatestPickerDay leaves the picker's date unchanged.
  if (d >= 0 && d <= kLatestPickerDay) picker->setDayNumber(static_cast<int32_t>(d));
  // Day 0 marks an open end: the picker is set to it and unchecked.
  if (d == 0) picker->setChecked(false);
}

// ---- Rows, joins, parentheses and caption ----

void TFiltersForm::FilterEnabledClick(int r) {
  // Visibility first, then a refresh with this row in mode 2, so an enabled row's controls show
  // again even when its field did not change.
  UpdateRowVisibility(r);
  SelectFieldListChange(r);
}

void TFiltersForm::SelectFieldListChange(int r) {
  int modes[kRows];
  for (int i = 0; i < kRows; ++i) {
    const bool on = RowControls[i].Enabled->isChecked();
    // The changed row gets mode 2 when enabled, to show its controls again; the others get 1,
    // acted on only if their field changed, or 0 when disabled.
    modes[i] = i == r ? (on ? 2 : 0) : (on ? 1 : 0);
  }
  RefreshRows(modes);
}

void TFiltersForm::OpenParens1Click() { UpdateParentheses(); }

void TFiltersForm::RefreshRows(const int (&modes)[kRows]) {
  for (int r = 0; r < kRows; ++r) {
    UpdateRowVisibility(r);
    const int selected = RowControls[r].SelectFieldList->currentIndex();
    // Disabled rows and rows with no field are skipped and keep their shownField.
    if (modes[r] == 0 || selected < 0) continue;
    // A new field shows its controls and resets the values to its type's defaults; the same field
    // in mode 2 only shows the controls again, keeping the values.
    if (selected != shownField[r]) {
      shownField[r] = selected;
      ShowRowControls(r, selected);
      SetRowDefaults(r, EffectiveFieldType(selected, *database));
    } else if (modes[r] == 2) {
      ShowRowControls(r, selected);
    }
  }
  // UpdateParentheses ends with the caption and the layout.
  UpdateParentheses();
}

void TFiltersForm::UpdateRowVisibility(int r) {
  // The join groups are worked out for all rows on each call, since one row's box affects the
  // groups on both its sides.
  UpdateJoinGroups();
  Row& c = RowControls[r];
  const bool on = c.Enabled->isChecked();
  c.SelectFieldLabel->setVisible(on);
  c.SelectFieldList->setVisible(on);
  c.Not->setVisible(on);
  // Disabling hides the value controls; showing them again is left to ShowRowControls.
  if (!on) HideValueControls(r);
}

void TFiltersForm::UpdateJoinGroups() {
  bool anyBefore = false;
  // A group shows when its lower row is enabled and any row above is. Example: rows 0 and 2
  // enabled and row 1 off: group 0 hides and group 1 shows, joining row 2 to row 0.
  for (int k = 1; k < kRows; ++k) {
    anyBefore = anyBefore || RowControls[k - 1].Enabled->isChecked();
    OrAndGroups[k - 1]->setVisible(anyBefore && RowControls[k].Enabled->isChecked());
  }
}

void TFiltersForm::UpdateParentheses() {
  // depth counts the open parentheses of enabled rows so far, this row's own opening included; a
  // closing box shows only while one is open.
  int depth = 0;
  for (Row& c : RowControls) {
    if (c.Enabled->isChecked()) {
      if (c.OpenParens->isChecked()) ++depth;
      c.CloseParens->setVisible(depth > 0);
      // A checked closing box lowers depth whether or not it is shown.
      if (c.CloseParens->isChecked()) --depth;
      c.OpenParens->show();
    } else {
      // A disabled row hides both boxes but keeps their checked state.
      c.OpenParens->hide();
      c.CloseParens->hide();
    }
  }
  UpdateCaption();
  LayoutRows();
}

void TFiltersForm::UpdateCaption() {
  QString text = QStringLiteral("Edit Filters - ");
  int depth = 0;
  bool written = false;
  for (int r = 0; r < kRows; ++r) {
    const Row& c = RowControls[r];
    if (!c.Enabled->isChecked()) continue;
    // A join is written only between enabled rows, taken from the join above the current row: |
    // for OR, & for AND. Example: rows 1 and 2 enabled, an opening on row 1, Not and a closing on
    // row 2, OR chosen, give "Edit Filters - (Filter1|!Filter2)".
    if (written) text += r > 0 && JoinIsOr(r) ? QStringLiteral("|") : QStringLiteral("&");
    if (c.OpenParens->isChecked()) {
      text += QLatin1Char('(');
      ++depth;
    }
    if (c.Not->isChecked()) text += QLatin1Char('!');
    text += QStringLiteral("Filter%1").arg(r + 1);
    if (c.CloseParens->isChecked()) {
      text += QLatin1Char(')');
      --depth;
    }
    written = true;
  }
  // When depth is left above zero a single ')' is added.
  if (depth > 0) text += QLatin1Char(')');
  setWindowTitle(text);
}

// Row 0 and out-of-range rows count as AND.
bool TFiltersForm::JoinIsOr(int r) const { return r >= 1 && r < kRows && OrButtons[r - 1]->isChecked(); }

void TFiltersForm::SetJoinOr(int r, bool isOr) {
  // Row 0 has no join; the radio buttons of a group are exclusive, so checking one clears the
  // other.
  if (r < 1 || r >= kRows) return;
  (isOr ? OrButtons[r - 1] : AndButtons[r - 1])->setChecked(true);
}

// ---- Buttons ----

void TFiltersForm::OKButtonClick() { done(kModalOk); }

// The Cancel button, Escape and the window's close box all end with the Cancel result, through
// reject.
void TFiltersForm::CancelButtonClick() { done(kModalCancel); }

void TFiltersForm::DisableButtonClick() {
  // Each row is unchecked and refreshed, then the dialog closes with the third result; `rows`
  // itself is not written here.
  for (int r = 0; r < kRows; ++r) {
    RowControls[r].Enabled->setChecked(false);
    FilterEnabledClick(r);
  }
  done(kModalThird);
}

void TFiltersForm::reject() { done(kModalCancel); }

// ---- The value menu ----

void TFiltersForm::LowerPopupButtonClick(int r) {
  // With no field selected no menu opens.
  const int field = RowControls[r].SelectFieldList->currentIndex();
  if (field < 0) return;
  QPushButton* b = RowControls[r].LowerPopupButton;
  // The menu opens below the button's lower left corner, for the lower bound (0).
  ShowValueMenu(field, b->mapToGlobal(QPoint(0, b->height())), 0, r);
}

void TFiltersForm::UpperPopupButtonClick(int r) {
  const int field = RowControls[r].SelectFieldList->currentIndex();
  if (field < 0) return;
  QPushButton* b = RowControls[r].UpperPopupButton;
  ShowValueMenu(field, b->mapToGlobal(QPoint(0, b->height())), 1, r);
}

void TFiltersForm::PopupLabelClick(int r) {
  const int field = RowControls[r].SelectFieldList->currentIndex();
  if (field < 0) return;
  QLabel* l = RowControls[r].PopupLabel;
  // The Pop-Up label opens the menu for the lower bound, the only one a Pop-Up row has.
  ShowValueMenu(field, l->mapToGlobal(QPoint(0, l->height())), 0, r);
}

void TFiltersForm::ShowValueMenu(int field, const QPoint& position, int upper, int r) {
  // Submenus are children of PopupListMenu, so the previous opening's are deleted here before
  // clear removes the actions.
  for (QMenu* sub : PopupListMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete sub;
  PopupListMenu->clear();
  // Field, row and bound are remembered for ValueMenuItemClick.
  menuField = field;
  menuRow = r;
  menuUpper = upper;
  const PopupTable* table = popupSource ? popupSource->Popups().GetPopupTable(field) : nullptr;
  if (!table) return;
  std::vector<int> levels, tags;
  // Empty slots are skipped; levels keeps each kept item's nesting level and tags its index in the
  // table, in the same order.
  for (int i = 0; i < table->itemCount && i < kMaxPopupItems; ++i) {
    if (!table->items[i]) continue;
    levels.push_back(table->items[i]->level);
    tags.push_back(i);
  }
  // For each kept item this gives the index of its parent in these lists, or a negative value for
  // a top-level item.
  const std::vector<int> parents = ValueMenuParents(levels);
  std::vector<bool> hasChild(levels.size(), false);
  for (int p : parents) {
    if (p >= 0) hasChild[p] = true;
  }
  std::vector<QMenu*> submenus(levels.size(), nullptr);
  for (size_t i = 0; i < levels.size(); ++i) {
    const char* raw = table->texts[tags[i]] ? table->texts[tags[i]].get() : "";
    QString caption = FromCp1252(raw);
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));  // no accelerators
    // submenus[parents[i]] is used here, so a parent has to come before its children in the list.
    QMenu* parent = parents[i] < 0 ? PopupListMenu : submenus[parents[i]];
    if (hasChild[i]) {
      submenus[i] = new QMenu(caption, PopupListMenu);  // a parent item cannot be chosen itself
      parent->addMenu(submenus[i]);
    } else {
      // A leaf action carries its table index as data.
      parent->addAction(caption)->setData(tags[i]);
    }
  }
  // Only a field whose stored type is Pop-Up gets a No Value item, with data -1.
  if (database && database->GetInfo().fields[field].type == kFieldPopup) {
    PopupListMenu->addAction(QStringLiteral("No Value"))->setData(-1);
  }
  if (PopupListMenu->isEmpty()) return;
  QAction* chosen = menus_.Exec(*PopupListMenu, position);
  // A submenu's own action is ignored; a leaf goes to ValueMenuItemClick.
  if (chosen && !chosen->menu()) ValueMenuItemClick(chosen);
}

void TFiltersForm::ValueMenuItemClick(QAction* item) {
  // Every remembered index and pointer is checked before use.
  if (!item || !database || !popupSource || menuField < 0 || menuField >= kFieldCount || menuRow < 0 ||
      menuRow >= kRows) {
    return;
  }
  const int tag = item->data().toInt();
  const FieldDefinition& f = database->GetInfo().fields[menuField];
  Row& c = RowControls[menuRow];
  // The branch follows the field's stored type.
  switch (f.type) {
    case kFieldText:
    case kFieldInteger:
    case kFieldFloat:
    case kFieldNote: {
      char buffer[256];
      // Text, integer, float and note fields take the item's text by table index into the lower or
      // upper box, as menuUpper says.
      popupSource->Popups().PopupItemTextAt(buffer, sizeof buffer, menuField, tag);
      const QString text = FixedText(buffer, sizeof buffer);
      QLineEdit* target = menuUpper == 0 ? c.LowerLimitText : c.UpperLimitText;
      // With appendPopups the text is added after what the box holds; otherwise it replaces it.
      target->setText(f.appendPopups ? target->text() + text : text);
      break;
    }
    case kFieldPopup: {
      RecordKey key;
      QString text = QStringLiteral("No Value");
      // No Value (-1) gives the empty key; otherwise the item's key is looked up by index and its
      // text read back by key.
      if (tag < 0) {
        SetEmptyRecordKey(&key);
      } else {
        popupSource->Popups().GetPopupItemKey(&key, menuField, tag);
        char buffer[256];
        popupSource->Popups().PopupItemText(buffer, sizeof buffer, menuField, key);
        text = FixedText(buffer, sizeof buffer);
      }
      c.PopupLabel->setText(text);
      // The key goes straight into the working row's text1, where LoadRowValues also reads it.
      EncodeRecordKey(key, reinterpret_cast<uint8_t*>(rows[menuRow].text1));
      break;
    }
    default:
      break;
  }
}

}  // namespace corvalin
