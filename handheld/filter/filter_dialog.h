// Dialog 113, the filter: the six filter rows of the database or of one view (AppState's
// EditingViewSettings and EditedViewIndex say which), each with its filter box, "(", "NOT", field,
// value and ")", and the AND/OR pair between consecutive rows. The rows are edited in a working copy
// and go into record 0 (and the current view) or into the view on "Done", "Disable" or the inactivity
// close; the engine evaluates them. The dialog is taller than the screen: the pad moves the focus from
// control to control and the form scrolls to keep it in sight. Control ids are object names.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimeEdit>

#include <functional>

#include "filter_rows.h"
#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

// Choosing a Pop-Up value for a field, and editing a longer value text: the dialog's result, 1 with the
// chosen text ("No Value" for none) or the edited text, 2 when the user left, 10 on the inactivity close.
using PopupValueChooser = std::function<int(HandheldApp& app, TimerTarget* parent, int field, QString* text)>;
using ValueTextEditor = std::function<int(HandheldApp& app, TimerTarget* parent, int field, QString* text)>;

class FilterDialog : public HandheldDialog {
  Q_OBJECT
 public:
  // Commands of the soft keys.
  static constexpr int kDone = 40022;
  static constexpr int kDisable = 40108;
  static constexpr int kCancel = 40026;

  struct Row {
    QWidget* box = nullptr;
    QGridLayout* grid = nullptr;
    bool narrow = false;  // arranged for a narrow screen
    QCheckBox* open = nullptr;       // "("
    QCheckBox* enabled = nullptr;    // "Filter 1" ..
    QCheckBox* negate = nullptr;     // "NOT"
    QLabel* fieldLabel = nullptr;    // "Field:"
    QComboBox* field = nullptr;
    QLabel* dateRangeLabel = nullptr;
    QComboBox* dateRange = nullptr;
    QLabel* fromLabel = nullptr;
    QDateEdit* from = nullptr;
    QLabel* toLabel = nullptr;
    QDateEdit* to = nullptr;
    QLabel* last = nullptr;
    QLabel* next = nullptr;
    QLineEdit* count = nullptr;      // the X edit
    QLabel* units[3] = {};           // "Days", "Months", "Years"
    QLabel* lowerLabel = nullptr;    // "Lower Limit"
    QLabel* upperLabel = nullptr;    // "Upper Limit"
    QLabel* valueMustBe = nullptr;
    QLabel* mustContain = nullptr;
    QLineEdit* edit1 = nullptr;
    QLineEdit* edit2 = nullptr;
    QCheckBox* check = nullptr;      // the value of a Check-Box field
    QPushButton* popup = nullptr;    // the value of a Pop-Up field
    QTimeEdit* timeFrom = nullptr;
    QTimeEdit* timeTo = nullptr;
    QCheckBox* close = nullptr;      // ")"
  };

  explicit FilterDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  bool OwnsPadKeys() const override { return true; }
  void OnTimer(int id) override;

  // The steps of the dialog, for the callers and tests.
  void LoadFilterDialog();
  void FillFilterDialog();
  void ApplyFilterDialog();
  // A filter box changed: row visibility and the rows' controls.
  void FilterBoxChanged(int row);
  // The field list of a row changed (by the user).
  void FieldChosen(int row);
  // The date-range list of a row changed (and after loading).
  void PresetChosen(int row);
  // The popup button of a row.
  void PopupButton(int row);
  // The AND/OR pair above row `row` (1-5): OR chosen?
  bool JoinIsOr(int row) const;
  void SetJoinOr(int row, bool isOr);
  QWidget* JoinLine(int row) { return joins_[row - 1]; }

  Row& Controls(int row) { return rows_[row]; }
  const FilterRow& WorkingRow(int row) const { return working_[row]; }
  QScrollArea* Scroll() { return scroll_; }
  // Scrolls the form so that a control is in sight (the focus follows the pad).
  void ShowControl(QWidget* control);

  // The dialogs the popup button and the action key open: by default the record editor's Field Popup
  // dialog (123) and its text editor (140).
  void SetPopupValueChooser(PopupValueChooser chooser) { chooser_ = std::move(chooser); }
  void SetValueTextEditor(ValueTextEditor editor) { editor_ = std::move(editor); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildRow(int r, QWidget* parent);
  // A row shows its labels beside its controls where both fit the screen's width, else above them.
  void ArrangeRow(int r, bool wide, bool narrow);
  void FitRows();
  void UpdateVisibility();
  void LayoutFilterRows(int rebuilt);
  void ShowRowControlsForType(int r, int field);
  void ResetRowValue(int r, int type);
  void LoadRowValue(int r);
  void StoreFilterControls();
  void StoreFilterRow(int r);
  int RowField(int r) const;
  // Which rows are on and which carry "(" and ")", as their boxes are checked.
  FilterRowMarks CheckedMarks() const;
  int RowOfEdit(QWidget* widget) const;
  void EditValueText(QLineEdit* edit, int r);
  QDate DateOfDay(int32_t day) const;
  int32_t DayOfDate(const QDate& date) const;
  // The working rows as the filter rows of view `view` of the database.
  void StoreInView(CorvalinPDB& db, int view) const;

  HandheldApp& app_;
  QScrollArea* scroll_;
  QWidget* form_;
  Row rows_[kFilterRowCount];
  QWidget* joins_[kFilterRowCount - 1] = {};
  QRadioButton* and_[kFilterRowCount - 1] = {};
  QRadioButton* or_[kFilterRowCount - 1] = {};
  QButtonGroup* joinGroups_[kFilterRowCount - 1] = {};
  FilterRow working_[kFilterRowCount];
  int shownFields_[kFilterRowCount] = {};
  bool wide_ = false;
  bool narrow_ = false;
  bool filling_ = false;
  PopupValueChooser chooser_;
  ValueTextEditor editor_;
};

}  // namespace corvalin::handheld
