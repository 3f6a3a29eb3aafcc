// Dialog 106, the record list: one row per record of the current filter, one column per listed field,
// drawn from the engine on demand. It opens the database of CurrentDatabaseName, saves it, opens the
// Preferences and About dialogs and closes the database on Close, Back or the inactivity close.
#pragma once

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLabel>

#include <vector>

#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

// ScaleToScreen: list column widths from the layout's 160-dot widths.
inline int ScaleToScreen(int x) { return static_cast<int>(x * 1.5); }

// What one cell of the list shows: nothing, one line of text, or a Check-Box picture.
enum class ListCellKind { kEmpty, kText, kCheckBox };

// The fields the record list shows as columns, in the database's field order.
std::vector<int> RecordListColumns(const CorvalinPDB& db);
// What the list shows of one field of one record (see RecordListModel::Cell).
ListCellKind RecordListCell(const CorvalinPDB& db, uint32_t record, int field, QString* text, bool* checked);
// One stored record named as the record list shows it, for the questions before it goes: the texts of its
// text columns in their order, joined by ", " (Check-Box and empty cells show no text), cut to a line or
// two with "..."; "record N of M" when no column shows text.
QString RecordAsListed(const CorvalinPDB& db, uint32_t record);
// The question before one record is deleted (Edit Record's Delete, a form's Delete Record): it names the
// record as the list shows it.
QString DeleteRecordQuestion(const CorvalinPDB& db, uint32_t record);

// The rows of the filter table of the current slot and the listed fields as columns.
class RecordListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit RecordListModel(HandheldApp& app, QObject* parent = nullptr) : QAbstractTableModel(parent), app_(app) {}
  void Rebuild();
  // The cell at (row, column) as the list draws it: the first line of the field's text (kText), the
  // Check-Box state (kCheckBox, `checked`), or nothing (Relationship fields, rows the filter no longer
  // has, or while a linked slot closes). One engine read per call.
  ListCellKind Cell(int row, int column, QString* text, bool* checked) const;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  int ColumnField(int column) const { return columns_[column]; }
  int ColumnWidth(int column) const;

 private:
  HandheldApp& app_;
  std::vector<int> columns_;
  int rows_ = 0;
};

// Draws the cells of the record list as the device does, cheaply: the row's colour (the selection blue,
// else grey and white rows by turns), then a 13 x 13 Check-Box picture at the cell's top left or one line
// of text from the top left, cut at the cell's edges (one dot in from the left and right).
class RecordListDelegate : public QAbstractItemDelegate {
  Q_OBJECT
 public:
  explicit RecordListDelegate(const RecordListModel& model, QObject* parent = nullptr)
      : QAbstractItemDelegate(parent), model_(model) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The row colours.
  static QColor RowColour(int row, bool selected);

 private:
  const RecordListModel& model_;
};

// The list's view: one row per row of the model, every row one line high, the model's columns under a
// column header. Rows are placed by arithmetic on the row height, so nothing is kept per row (a table
// view's row header keeps an item for every one of the 64,999 rows a database may have). It scrolls by
// whole rows and whole columns. Up/Down and Page Up/Down move the current row, Home/End go to the first and
// the last row; a tap selects a row, a double tap or Return activates it.
class RecordListView : public QAbstractItemView {
  Q_OBJECT
 public:
  explicit RecordListView(QHeaderView* header, QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;
  QHeaderView* horizontalHeader() const { return header_; }
  int RowHeight() const { return rowHeight_; }
  void SetRowHeight(int height);
  int columnWidth(int column) const;
  void setColumnWidth(int column, int width);
  // The row or column at a viewport position; -1 where there is none.
  int rowAt(int y) const;
  int columnAt(int x) const;
  // Makes the row current and the only one selected.
  void selectRow(int row);
  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void paintEvent(QPaintEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int Rows() const;
  int Columns() const;
  int TopRow() const;
  // Rows wholly in view (at least one).
  int FullRows() const;
  int LeftColumnPosition() const;
  QHeaderView* header_;
  int rowHeight_ = 16;
  std::vector<QMetaObject::Connection> modelConnections_;
};

class RecordListDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit RecordListDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;

  // 1 when the list could start (also with an empty list when the file is not found), 0 when not.
  int StartRecordList();
  void BuildRecordList();
  // 1 when the record list may end (its database closed).
  int CloseRecordListDatabase();
  void SaveCurrentDatabase();
  void SelectRecordRow(int row);
  // Opens the selected record (or a new one) in the form view when a designed form shows the database's
  // records, else in the Edit Record dialog (the screens the program put in).
  void OpenRecord(bool newRecord);
  // Opens record `record` (kAppendIndex: a new one). In a linked slot entered to pick a DB Popup value
  // or a Linked parent, choosing an existing record completes the pick and returns to the parent slot.
  void OpenRecordAt(int32_t record, bool newRecord);
  // Closes the database of a linked slot and reopens the record of the parent slot that led there: 1
  // closed, 0 kept.
  int CloseLinkedSlot();
  // The list commands.
  void DeleteRecords(int mode);
  void FindCommand();
  void FindAgainCommand();
  void SortCommand();
  // The filter dialog on the database's own rows; the Edit Views dialog, then the current view again.
  void FilterCommand();
  void EditViewsCommand();
  void ReportCommand();
  // Receive Data: dialog 162, then the database reopened when it took in data.
  void ReceiveIntoList();
  // The Views popup: made sure the database has a view, then its names (commands 40101 + index).
  void FillViewsMenu();
  void ChooseView(const QString& name);
  // 0 applied, -1 not.
  int ApplyView(int view);
  // A key typed into the list: a letter, digit or blank extends the text, Backspace takes one back;
  // then the first record whose quick-find field begins with it is selected (an unmatched key is
  // dropped at once).
  void TypeAheadFind(int key, const QString& text);
  QMenu* ViewsMenu() { return views_; }

  RecordListView* List() { return list_; }
  QLabel* NameLabel() { return name_; }
  QLabel* ViewLabel() { return view_; }
  RecordListModel* Model() { return model_; }
  // The file to open (the item chosen in the database list); empty: found by CurrentDatabaseName.
  void SetPath(const std::string& path) { path_ = path; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Ends with 10 after a child dialog or the timer ended so: the database closed first.
  void EndInactive();
  // Selects the record a search found and notes it as the remembered record.
  void ShowFound(int record, int column);
  int lastChild_ = 0;
  HandheldApp& app_;
  QLabel* name_;
  QLabel* view_;
  RecordListView* list_;
  RecordListModel* model_;
  QMenu* views_;
  std::string path_;
};

// OpenRecordList: runs the record list of the database `name` (the file `path`, when given).
int OpenRecordList(HandheldApp& app, const QString& name, const QString& path);

}  // namespace corvalin::handheld
