// TFiltersForm, the filter editor "Edit Filters": six filter rows of a database or of one of its views,
// each with its Enabled box, its field, Not, "(" and ")", the AND/OR join to the rows before it and the
// value controls that fit the type of the chosen field (text, numeric bounds, check box, popup value,
// time range, date range with the relative presets). The editor works on a private copy of the rows and
// evaluates nothing; the caller reads the rows back after OK (1) or Disable Filters (3).
//
// The six rows are one family: their controls are made in one loop and carry the row number in their
// object names (Filter1Enabled .. Filter6Enabled, LowerLimit3Text, Date6Range, ...); each handler takes
// the row (0-5).
#pragma once

#include <QCheckBox>
#include <QDate>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPoint>
#include <QString>
#include <QTime>
#include <cstdint>
#include <vector>

#include "dates.h"
#include "db_info.h"
#include "popups.h"

class QAction;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace corvalin {

class CorvalinPDB;
class PopupMenuService;

// ---- The value rules of a row, apart from the widgets ----

// A decimal integer as the bounds and counts are read (ReadDecimalInteger of dates.h on the text).
// The count stored for a date preset is DatePresetCount (dates.h).
int32_t ReadDecimalInteger(const QString& text);

// The latest day a date picker shows: 31 December 2031 (days since 1 January 1904).
constexpr int32_t kLatestPickerDay = 46751;

// A date/time picker with a check box ("unchecked" = no date or no time), in date or time mode.
class CheckableDateTimeEdit : public QWidget {
  Q_OBJECT

 public:
  explicit CheckableDateTimeEdit(QWidget* parent = nullptr);

  bool isChecked() const;
  void setChecked(bool checked);
  // Date mode shows the date (1 January 1904 .. 31 December 2031), time mode the time of day.
  void setDateMode(bool dateMode);
  bool dateMode() const { return dateMode_; }
  QDate date() const;
  void setDate(const QDate& date);
  QTime time() const;
  void setTime(const QTime& time);
  // Day numbers (days since 1 January 1904) of the date shown.
  int32_t dayNumber() const;
  void setDayNumber(int32_t day);
  void setEditFont(const QFont& font);

  QCheckBox* Check = nullptr;
  QDateTimeEdit* Edit = nullptr;

 private:
  bool dateMode_ = true;
};

// A label that reports clicks (the popup label of a Pop-Up row).
class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class TFiltersForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kRows = kFilterRowCount;

  // The controls of one row; the names are those of row 1 with the row's number in place of the 1.
  struct Row {
    QCheckBox* OpenParens = nullptr;          // OpenParens1
    QCheckBox* Enabled = nullptr;             // Filter1Enabled
    QCheckBox* Not = nullptr;                 // Not1
    QLabel* SelectFieldLabel = nullptr;       // SelectField1Label
    QComboBox* SelectFieldList = nullptr;     // SelectField1List
    QPushButton* LowerPopupButton = nullptr;  // LowerPopupButton1
    QLabel* LowerLabel = nullptr;             // Lower1Label
    QLabel* MustContain = nullptr;            // MustContain1
    QLabel* ValueMustBe = nullptr;            // ValueMustBe1
    QLabel* DateLabel = nullptr;              // Date1Label
    QLineEdit* LowerLimitText = nullptr;      // LowerLimit1Text
    QCheckBox* CheckBox = nullptr;            // CheckBox1
    ClickableLabel* PopupLabel = nullptr;     // PopupLabel1
    QComboBox* DateRange = nullptr;           // Date1Range
    QPushButton* UpperPopupButton = nullptr;  // UpperPopupButton1
    QLabel* UpperLabel = nullptr;             // Upper1Label
    QLabel* DateFromLabel = nullptr;          // Date1FromLabel
    QLabel* LastNextLabel = nullptr;          // LastNext1Label
    QLineEdit* UpperLimitText = nullptr;      // UpperLimit1Text
    CheckableDateTimeEdit* LowerDateTimePicker = nullptr;  // LowerDateTimePicker1
    QLineEdit* LastNextX = nullptr;           // LastNext1X
    QLabel* DaysMonthsYearsLabel = nullptr;   // DaysMonthsYears1Label
    QLabel* DateToLabel = nullptr;            // Date1ToLabel
    CheckableDateTimeEdit* UpperDateTimePicker = nullptr;  // UpperDateTimePicker1
    QCheckBox* CloseParens = nullptr;         // CloseParens1
  };

  // FormCreate runs here: the field lists, pickers and limit edits get the display font. Value menus are
  // popped up through `menus`.
  TFiltersForm(PopupMenuService& menus, const QFont& displayFont, QWidget* parent = nullptr);
  ~TFiltersForm() override;

  // ---- What the callers use ----
  // The database's own six rows, or those of view `view` (0-19), into the working copy and the controls.
  // `popupSource` supplies the value menus and the popup item texts.
  void LoadFromDatabase(CorvalinPDB* database, const CorvalinPDB* popupSource);
  void LoadFromView(CorvalinPDB* database, const CorvalinPDB* popupSource, int view);
  // The controls back into the working copy.
  void StoreFilterRows();
  void CopyRowsToDatabase(CorvalinPDB* target) const;
  void CopyRowsToView(CorvalinPDB* target, int view) const;
  void CopyRowsToView(ViewDefinition& view) const;
  const FilterRow& WorkingRow(int row) const { return rows[row]; }

  // ---- Handlers ----
  void OKButtonClick();
  void CancelButtonClick();
  void DisableButtonClick();
  // The row's Enabled box (Filter1EnabledClick .. Filter6EnabledClick).
  void FilterEnabledClick(int row);
  // The row's field list (SelectField1ListChange ..).
  void SelectFieldListChange(int row);
  // The parenthesis boxes, Not boxes and AND/OR groups.
  void OpenParens1Click();
  // The row's preset list (Date1RangeChange ..): the preset's controls and dates.
  void DateRangeChange(int row);
  // The user picked a preset from the list: as DateRangeChange, after checking both pickers again so
  // that the preset's range is kept.
  void DateRangeChosen(int row);
  // The value menu of the row (LowerPopupButton1Click .., UpperPopupButton1Click .., PopupLabel1Click ..).
  void LowerPopupButtonClick(int row);
  void UpperPopupButtonClick(int row);
  void PopupLabelClick(int row);
  void ValueMenuItemClick(QAction* item);
  // Esc closes with Cancel (2).
  void reject() override;

  // The handlers by their per-row names (Filter1EnabledClick .. PopupLabel6Click), over the ones above.
#define CORVALIN_FILTER_ROW_HANDLERS(N)                                    \
  void Filter##N##EnabledClick() { FilterEnabledClick(N - 1); }            \
  void SelectField##N##ListChange() { SelectFieldListChange(N - 1); }      \
  void Date##N##RangeChange() { DateRangeChange(N - 1); }                  \
  void LowerPopupButton##N##Click() { LowerPopupButtonClick(N - 1); }      \
  void UpperPopupButton##N##Click() { UpperPopupButtonClick(N - 1); }      \
  void PopupLabel##N##Click() { PopupLabelClick(N - 1); }
  CORVALIN_FILTER_ROW_HANDLERS(1)
  CORVALIN_FILTER_ROW_HANDLERS(2)
  CORVALIN_FILTER_ROW_HANDLERS(3)
  CORVALIN_FILTER_ROW_HANDLERS(4)
  CORVALIN_FILTER_ROW_HANDLERS(5)
  CORVALIN_FILTER_ROW_HANDLERS(6)
#undef CORVALIN_FILTER_ROW_HANDLERS

  // ---- Inner operations ----
  void LoadFilterRows();
  void FillFieldList(int row);
  // One mode per row: 0 leave, 1 update when the field changed, 2 update always.
  void RefreshRows(const int (&modes)[kRows]);
  void UpdateRowVisibility(int row);
  void UpdateJoinGroups();
  void UpdateParentheses();
  void UpdateCaption();
  // Stacks the rows one under the other with only the lines each one shows (an unused row is one line,
  // a text row three, a range row four), the AND/OR choice between them, and sizes the dialog to them
  // within the screen (the rows scroll when they are taller than it has room for).
  void LayoutRows();
  void ShowRowControls(int row, int field);
  void SetRowDefaults(int row, int effectiveType);
  void LoadRowValues(int row);
  void StoreFilterRow(int row);
  void ShowPresetDate(CheckableDateTimeEdit* picker, int code, int32_t count, uint32_t upperDay,
                      uint32_t lowerDay, int upper);
  // Builds the value menu of `field` for the row's lower (0) or upper (1) bound and pops it up.
  void ShowValueMenu(int field, const QPoint& position, int upper, int row);

  // Whether the AND/OR group ahead of row `row` (1-5) is set to OR.
  bool JoinIsOr(int row) const;
  void SetJoinOr(int row, bool isOr);

  Row RowControls[kRows];
  QGroupBox* OrAndGroups[kRows - 1] = {};  // OrAndGroup, OrAndGroup2 .. OrAndGroup5
  QRadioButton* AndButtons[kRows - 1] = {};
  QRadioButton* OrButtons[kRows - 1] = {};
  QScrollArea* Scrollbox1 = nullptr;
  QWidget* Panel1 = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* DisableButton = nullptr;
  QMenu* PopupListMenu = nullptr;

  // Members of the editor.
  int32_t shownField[kRows] = {-1, -1, -1, -1, -1, -1};
  CorvalinPDB* database = nullptr;
  const CorvalinPDB* popupSource = nullptr;
  FilterRow rows[kRows];
  int32_t viewIndex = -1;
  int32_t menuRow = -1;
  int32_t menuUpper = 0;
  int32_t menuField = -1;

 private:
  void BuildRow(int r, QWidget* box);
  void HideValueControls(int r);
  void ApplyDisplayFont(const QFont& font);

  PopupMenuService& menus_;
  bool loading_ = false;
  QWidget* box_ = nullptr;
};

}  // namespace corvalin
