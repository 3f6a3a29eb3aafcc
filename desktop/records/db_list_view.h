// TDBListView, the database window of the desktop manager: an MDI child of the main window that lists
// the records of one open database in a grid, one column per listed field, in the layout's order and
// widths, with five status panels below. The grid is a QTableView over RecordListModel, a lazy model that
// asks the engine for the display text of a cell only when the cell is painted.
//
// The window's state is its own: other parts read it and change it through the operations below (the
// record windows move the current record and its new-record mode; the window owns their working copy).
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "database_handle.h"
#include "desktop_seams.h"
#include "quick_search.h"
#include "window_links.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QPushButton;
class QStatusBar;
class QTableView;

namespace corvalin {

class RecordActions;
class TDatabaseListView;

// The grid's model: row r is record RecordList[r], column k the k-th field in field order that has a
// grid column (an Image field, or a field whose column width is above 0). Display texts are read when a
// cell is first asked for and kept for a bounded number of rows.
class RecordListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Colours of the grid: the header cells and the even rows from the second on.
  static const QColor kHeaderColour;
  static const QColor kEvenRowColour;
  static constexpr int kImageColumnWidth = 161;
  static constexpr int kCellTextLimit = 2000;
  // Thumbnails of Image cells kept at once; the oldest drawn is dropped first.
  static constexpr int kImageCacheSize = 300;
  // Height of a drawn Image value and the margin added to every fitted row.
  static constexpr int kImageHeightPixels = 100;
  static constexpr int kRowMargin = 5;

  explicit RecordListModel(QObject* parent = nullptr);

  // Takes the columns of the database's layout and the list of records; a null database empties the grid.
  // `loaded` false gives the columns without header or cell texts.
  void Reset(const CorvalinPDB* database, const FilterTable* list);
  // The same rows of the same database in another order (after a sort): the listed records are taken
  // again and every row is read anew, while the view keeps its columns, their widths and the header.
  // False, with nothing changed, when the list has another number of records or the layout other
  // columns than the grid shows: those need a Reset.
  bool Reorder(const CorvalinPDB* database, const FilterTable* list);
  // The output table of the listed records (kind 0 printing, 4 HTML, 5 word processor): a column for
  // every field with the export/print flag (2 x its column width, 150 pixels when that is 0), and for
  // kind 0 also every Image field without the flag (161 pixels). Kind 4 writes '&', '<' and '>' as
  // entities and keeps the header row in the saved output. `linkedText` is the "EXPORT LINKED AS"
  // choice for Linked fields (1 the show-value-from text).
  void ResetForOutput(const CorvalinPDB* database, const FilterTable* list, int kind, int linkedText);
  // -1 for the screen grid, else the output kind of the last ResetForOutput.
  int OutputKind() const { return outputKind_; }
  // Whether the header row belongs to the saved output (HTML only).
  bool OutputIncludesHeader() const { return outputKind_ == 4; }
  // The field shown in column k, -1 when none; the column of a field, -1 when it has none.
  int FieldOfColumn(int column) const;
  int ColumnOfField(int field) const;
  // The width in pixels of column k: 161 for Image fields, twice the field's column width otherwise.
  int ColumnWidth(int column) const;
  // The width the view gives column k now (after the user resized it); screen texts are cut to it.
  void SetColumnWidth(int column, int pixels);
  bool IsCheckBoxColumn(int column) const;
  bool IsImageColumn(int column) const;
  // The picture of an Image cell (160 x 100, drawn from the record's Image value); a null pixmap when
  // the record has no Image value or an empty one.
  QPixmap Thumbnail(int row, int column) const;
  // The same picture drawn anew as an image, kept nowhere (no window system needed: the file writers).
  QImage Picture(int row, int column) const;
  int ThumbnailsCached() const { return static_cast<int>(images_.size()); }
  // The number of text lines of the row's tallest text cell (1 for a row without text).
  int RowLineCount(int row) const;
  // The fitted height of a row: its line count times the line spacing, or the picture's height when a
  // drawn picture is taller, plus the margin.
  int RowHeight(int row, int lineSpacing) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const QStringList& RowTexts(int row) const;
  const QStringList& ShownTexts(int row) const;
  void Fill(const CorvalinPDB* database, const FilterTable* list, int kind, int linkedText);
  // The columns a fill of this kind makes from the database's layout.
  struct Columns {
    std::vector<int> fields, types, widths;
    QStringList headers;
    bool operator==(const Columns&) const = default;
  };
  static Columns ColumnsOf(const DbInfoRecord& info, int kind);

  const CorvalinPDB* database_ = nullptr;
  std::vector<uint32_t> records_;  // copy of the listed records at the last reset
  std::vector<int> fields_;
  std::vector<int> types_;
  std::vector<int> widths_;
  int outputKind_ = -1;
  int linkedText_ = 0;
  QStringList headers_;
  bool loaded_ = false;
  bool hasImageColumn_ = false;
  mutable QHash<int, QStringList> texts_;  // row -> cell texts
  mutable QHash<int, int> lineCounts_;     // row -> RowLineCount
  // row -> the screen texts of its cells, made once for every role and paint that asks for them
  mutable QHash<int, QStringList> shown_;
  // Image cells drawn so far, keyed by record and field, with their drawing order for eviction.
  mutable QHash<quint64, QPixmap> images_;
  mutable std::deque<quint64> imageOrder_;
};

// Which cell texts take one line per line of text in a column, known without laying them out: every
// character printable ASCII that the font holds itself (a character drawn from another font may be
// taller), and each line either within the room by the font's own widths of its characters (each taken
// a pixel wider, for kerning and rounding) or letters and digits only, which word wrap never breaks
// however narrow the column. The row fitting lays out only the texts this cannot tell.
class OneLineTexts {
 public:
  explicit OneLineTexts(const QFont& font);
  const QFont& Font() const { return font_; }
  // Whether every line of `text` ('\n' ends a line) shows as one line in `room` pixels.
  bool EachLineOneLine(QStringView text, int room) const;
  // The most pixels that the lines of `text` can take in a column of any width, -1 when the text is
  // not all the font's printable ASCII: word wrap breaks a line only after a blank or beside a mark
  // (never between two letters or digits), so a line of text shows as at most one line more than its
  // blanks and twice its other marks.
  int MostHeight(QStringView text) const;

 private:
  static constexpr char16_t kFirst = 0x20, kLast = 0x7E;
  // The pixel bound of a character; 0 for one outside printable ASCII or that the font lacks.
  int Width(char16_t u) const { return u < kFirst || u > kLast ? 0 : widths_[u - kFirst]; }
  // Letters and digits, between which word wrap never breaks a line.
  static bool InWord(char16_t u) {
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
  }
  QFont font_;
  qreal lineHeight_ = 0;  // the height of one laid-out line of the font's ASCII
  // Pixel bound of each printable ASCII character; 0 for one the font lacks.
  std::array<int, kLast - kFirst + 1> widths_{};
};

// What the deletion of one record asks of the window that deletes it (TDBListView::DeleteRecordAfterQuestions).
struct RecordDeleteSteps {
  // Presses OK on the other record windows of the database file; gives the database again, or null when
  // it went meanwhile (nothing is deleted then).
  std::function<CorvalinPDB*()> commitOthers;
  // Deletes the records that the record's Link fields point to, after the user said yes.
  std::function<void(CorvalinPDB&)> deleteLinked;
  // Right before the record goes (null: nothing).
  std::function<void()> beforeDelete;
};

class TDBListView : public QWidget, public ListWindow {
  Q_OBJECT

 public:
  static constexpr uint32_t kNewRecord = 65000;

  // FormCreate runs here. `neighbours` are the other parts of the program (the record windows' maker, the
  // record actions, the design dialogs), handed over by the part that makes list windows.
  TDBListView(TDatabaseListView& main, DesktopNeighbours& neighbours, QWidget* parent = nullptr);
  ~TDBListView() override;

  // ---- ListWindow ----
  QWidget* Widget() override { return this; }
  CorvalinPDB* Database() const override { return Database_; }
  TDatabaseListView& Main() const { return main_; }
  int WindowSlot() const override { return WindowSlot_; }
  RecordWindow* Editor() const override { return recordEditor_; }
  RecordWindow* FormView() const override { return formWindow_; }
  void SetNewRecordMode(int mode) override { newRecordMode_ = mode; }
  void SetRefillPending(bool flag) override { RefillPending = flag ? 1 : 0; }
  void SetRefilterPending(bool flag) override { RefilterPending = flag ? 1 : 0; }
  void ApplyGridFont(const QFont& font) override;
  void FocusGrid() override;

  // ---- What the main window sets before showing the window ----
  // Shows the database in the window of the slot: binds it (AttachDatabase) and shows its file, which
  // with the handheld user of its folder the window takes from the database (FilePath, UserName).
  void ShowDatabase(CorvalinPDB* database, int slot, int linkingSlot = -1);
  // Binds the database: Database = db, then Bind().
  void AttachDatabase(CorvalinPDB* database, int slot, int linkingSlot);
  // Binds this window's record list and window binding (slot, linking slot, the main window's link
  // state) into the database, as its activation does; Unbind drops both when they are this window's.
  void Bind();
  void Unbind();
  // Prepares a record buffer of this window's database for a record window (ApplyRecordDefaults): the
  // link filter of this window's slot and the picks waiting for it.
  void PrepareRecord(uint8_t* buffer, bool isNew, int applyDefaults, uint32_t index);
  void SetWindowSlot(int slot) { WindowSlot_ = slot; }
  // Follows the activation of the sub-window that holds this window.
  void WatchSubWindow(QMdiSubWindow* sub);

  // ---- Operations ----
  void FillGrid();
  // FillGrid after a sort, when the listed records are the same in another order: the grid keeps its
  // columns and only its rows are read again (a full FillGrid otherwise).
  void FillGridInNewOrder();
  // Fills the grid with the output table of the listed records (kind 0, 4 or 5; see RecordListModel)
  // and keeps it hidden; the caller writes or prints it and then calls FillGrid.
  void FillGridForOutput(int kind);
  void UpdateStatusBar();
  void Refresh();
  void ShowStatus(const QString& text, int panel);
  QString StatusText(int panel) const;
  void EnableToolButtons();
  void DisableToolButtons();
  void ActivateWindow();
  void FormActivate();
  // The closing step: 1 the window may close, 0 it stays.
  int SaveDatabase(const CloseOptions& options = {}) override;
  void GoToRecord(uint32_t record);
  int UsesDesignedForm(int newRecord);
  void OpenFirstOrLastRecord(int mode, int requestedForm);
  // Row r counts from 1 (row 0 is the header row).
  void GridClickCell(int row, int column);
  // Brings the open record editor or designed-form window of this list to the front (none: nothing).
  void RaiseRecordWindow();
  void NewRecordClick();
  void DoneClick();
  // The link number of the linking window's link-filter entry (-3 DB Popup pick, -5 Linked pick), -1
  // when the window has no linking window.
  int LinkingMode() const;
  // Copies the shared DB Popup group (texts and the three value tables) into DbPopupTexts and
  // DbPopupValues; a pick hands this copy back before filling it from the chosen record.
  void TakeDbPopupGroup();
  // The filter editor over the database's own rows; on OK or Disable Filters the rows are taken, the
  // list is filtered again and the grid refilled.
  void FiltersButtonClick();
  void FiltersImageButtonClick() { FiltersButtonClick(); }
  // Row of the current record (1-based), 0 when it is not listed.
  int CurrentRow() const;
  // ---- Commands of the window (list_commands.cpp) ----
  // Sorting: the sort dialog on the database's keys; on OK they are stored (and into the current view
  // when it updates live), the records sorted, recalculated and filtered again, the grid refilled.
  void SortingButtonClick();
  void SortingGraphicButtonClick() { SortingButtonClick(); }
  // Find: the search dialog; on Go the settings are stored and the search runs from record 0.
  void FindButtonClick();
  void FindGraphicButtonClick() { FindButtonClick(); }
  // Find Again: the stored search from the record after the remembered current record (Find when no
  // search text is stored).
  void FindAgainButtonClick();
  void FindAgainGraphicButtonClick() { FindAgainButtonClick(); }
  // A character typed while the window, a button or the grid has the focus: letters, digits and the
  // blank feed the quick search, Backspace takes one back, line feed / carriage return open the row.
  void FormKeyPress(char key);
  // The quick search over the quick search field for the box's text, narrowed until something matches.
  void QuickSearchChange();
  // Keys in the quick search box: Return opens the selected row, Up and Down move the selection.
  void QuickSearchKeyDown(int key);
  // A click on a header cell (right: the right button) opens the header popup: always on a list of two
  // or more rows, else only while clicks are enabled.
  void GridHeaderClick(int column, bool right, const QPoint& position);
  // The header popup of column `column` (PopupField = its field).
  void HeaderPopupMenu(int column, const QPoint& position);
  void SortForwardClick() { SortByPopupField(1); }
  void SortReverseClick() { SortByPopupField(0); }
  void FieldPropertiesClick();
  void RunReportClick();
  // "&Set Value To.." for PopupField through the record editor part's handler (DesktopNeighbours::
  // setValueTo; its modal result, 0 when there is none).
  int SetValueToClick();
  void HideFieldClick();
  // A right click on a cell: the row popup on a data row (CurrentRecord = its record), the header popup
  // on the header row of a list of at most one record.
  void GridRightClickCell(int row, int column, const QPoint& position);
  void CopyRecordToClick();
  void MoveRecordToClick();
  void CopyRecordToNewClick();
  void DeleteRecordClick() { DeleteRecordAt(currentRecord_); }
  void PrintRecordClick();
  void ExportRecordClick();
  void EditRecordMenuClick();
  // -1 when the access check refuses, else 0 (also after No).
  int DeleteRecordAt(uint32_t record);
  // The delete step of one record of the window's database, for the list's Delete command and the
  // record windows (the access check is the caller's): "Are you sure you want to delete this record?"
  // (No: false); the other record windows committed (steps.commitOthers); for a database with a Link
  // field "Would you like to delete the linked records also? (Y/N)", Yes deleting them
  // (steps.deleteLinked); then the record deleted while it is still there, the records from the one
  // before it recalculated and the filter table rebuilt: true.
  bool DeleteRecordAfterQuestions(uint32_t record, const RecordDeleteSteps& steps);
  // The end of a column resize: the field's column width = half the pixel width.
  void GridEndColumnSize(int column, int pixelWidth);
  // The views list: "Edit Views..." (the last entry) opens the view list dialog, any other entry
  // applies its view.
  void ViewsListChange(int index);
  // -1 when n is not below the view count; else 0 after applying view n (which marks the database when
  // it changes what the file holds, CorvalinPDB::ApplyView) or opening the database it switches to.
  int SelectView(int n);
  void FillViewsList();
  int ColumnOfField(int field) const { return GridModel->ColumnOfField(field); }
  int FieldOfColumn(int column) const { return GridModel->FieldOfColumn(column); }
  // Selects grid row `row` (1-based) and scrolls it into view at the column of `field` (column 0 when
  // the field has none).
  void SelectRowAtField(int row, int field);

  // The record actions the row popup, the field report and switching views use (DesktopNeighbours::
  // recordActions; null when none). "Print Record" is DesktopNeighbours::printRecord: without it the
  // item is disabled.
  RecordActions* Actions() const;

  // ---- The window's state, for the record windows and the commands of other parts ----
  // The controls (also found by objectName).
  QTableView* GridView() const { return Grid; }
  RecordListModel* ListModel() const { return GridModel; }
  QComboBox* ViewsList() const { return viewsList_; }
  QLineEdit* QuickSearch() const { return quickSearch_; }
  // The records listed (the database's filter table while the window is bound), null before a database.
  const FilterTable* RecordList() const { return recordList_.get(); }
  // The record the window and its record windows show (kNewRecord while a new record is entered).
  uint32_t CurrentRecord() const { return currentRecord_; }
  int NewRecordMode() const { return newRecordMode_; }
  // The record windows move the current record: an existing record (new-record mode off) or, with
  // `isNew`, the record entered as new.
  void SetCurrentRecord(uint32_t record, bool isNew);
  // The working copy of the current record that the record windows edit: owned by this window, made
  // anew (zeroed) for each record window, freed with the window. Null before the first or when no memory.
  uint8_t* WorkRecord() { return workRecord_.empty() ? nullptr : workRecord_.data(); }
  uint8_t* NewWorkRecord(size_t size);
  // The size the record editor was last given (0 x 0 before the first).
  QSize EditorSize() const { return editorSize_; }
  void RememberEditorSize(const QSize& size) { editorSize_ = size; }
  // The record window that opens next takes this form (-1: the start form); reading it resets it.
  int TakeRequestedFormId();
  int RequestedFormId() const { return requestedFormId_; }
  // A record window of this list: the one made for it now (tests, previews), or the one closing (the grid
  // takes clicks again and is filled anew).
  void AdoptEditor(RecordWindow* editor) { recordEditor_ = editor; }
  void AdoptFormView(RecordWindow* form) { formWindow_ = form; }
  void RecordWindowClosed(RecordWindow* window);
  int GridClicksEnabled() const { return gridClicksEnabled_; }
  void EnableGridClicks(bool enabled) { gridClicksEnabled_ = enabled ? 1 : 0; }
  int LinkingSlot() const { return linkingSlot_; }
  void SetLinkingSlot(int slot) { linkingSlot_ = slot; }
  // The field of the header popup (-1 none).
  int PopupField() const { return popupField_; }
  void SetPopupField(int field) { popupField_ = field; }
  // What the quick search has been typed so far.
  const QString& TypedText() const { return typedText_; }
  // The DB Popup group taken when the window opened to pick for its linking window.
  const QStringList& DbPopupTexts() const { return dbPopupTexts_; }
  // The file of the database as the database holds it ("Untitled*" for a new one; empty without one),
  // and the handheld user whose folder holds it (empty when none).
  QString FilePath() const;
  QString UserName() const;
  // The title that printing and HTML output of the grid give their pages (the database name).
  const QString& OutputTitle() const { return outputTitle_; }
  void SetOutputTitle(const QString& title) { outputTitle_ = title; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OpenRecordWindow(int newRecord);
  // The row popup's Copy Record To (move false) and Move Record To: the shown record into a database the
  // user chooses; the list is filled again afterwards.
  void CopyOrMoveRecordTo(bool move);
  // A row click in a window opened to pick a value for its linking window: -3 hands the DB Popup group
  // of the clicked record back, -5 (after the user agreed) the clicked record's link key. 1 when the
  // click was taken as a pick (this window is then closed), 0 when it opens the record as usual.
  int PickForLinkingWindow();
  void GiveBackDbPopupGroup() const;
  // Closes the window and shows the linking window's record window again.
  void DoneClickWithoutPickReset(int linking);
  void CloseThroughMain();
  // Fits the heights of the rows in view (rows get their height when they first come into view).
  void FitVisibleRows();
  // A row's fitted height: its text lines (also those word wrap makes) or pictures, and the margin.
  int FittedRowHeight(int row, int lineSpacing) const;
  void FormClose();
  // Commands (list_commands.cpp).
  void ConnectCommands();
  bool CommandKeyEvent(QObject* watched, QEvent* event);
  void SortByPopupField(int direction);
  // FillGrid, or with `newOrderOnly` FillGridInNewOrder.
  void Refill(bool newOrderOnly);
  void OpenRecordForEditing(bool copyToNew);
  // Puts the sort indicator on the column of the first sort key.
  void ShowSortIndicator();
  // Runs a finished search: select the found record's row at the reported field.
  void ShowFoundRecord(int record, int column, bool setCurrent);

  TDatabaseListView& main_;
  DesktopNeighbours& neighbours_;
  QTableView* Grid = nullptr;
  RecordListModel* GridModel = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QPushButton* DoneGraphicButton = nullptr;
  QPushButton* NewButton = nullptr;
  QPushButton* FiltersImageButton = nullptr;
  QPushButton* SortingGraphicButton = nullptr;
  QPushButton* FindGraphicButton = nullptr;
  QPushButton* FindAgainGraphicButton = nullptr;
  QPushButton* NewRecord = nullptr;
  QPushButton* FiltersButton = nullptr;
  QPushButton* SortingButton = nullptr;
  QPushButton* FindButton = nullptr;
  QPushButton* FindAgainButton = nullptr;
  QComboBox* viewsList_ = nullptr;
  QLineEdit* quickSearch_ = nullptr;

  QString typedText_;
  CorvalinPDB* Database_ = nullptr;
  QStringList dbPopupTexts_;
  int32_t DbPopupValues[3][10] = {};
  QSize editorSize_{0, 0};
  // The window's record list is allocated zeroed by calloc, whose block of this size comes as fresh
  // zero pages that stay untouched until records use them: a window of a few records keeps a few pages
  // of its 254 KB resident, not all of them.
  struct FreeRecordList {
    void operator()(FilterTable* table) const { std::free(table); }
  };
  std::unique_ptr<FilterTable, FreeRecordList> recordList_;
  uint32_t currentRecord_ = 0;
  std::vector<uint8_t> workRecord_;
  int32_t popupField_ = -1;
  int gridClicksEnabled_ = 1;
  int newRecordMode_ = 0;
  int RefillPending = 0;
  int RefilterPending = 0;
  int WindowSlot_ = -1;
  int linkingSlot_ = -1;
  WindowBinding Binding_;  // what the bound database sees of this window (Bind)
  int requestedFormId_ = -1;
  RecordWindow* recordEditor_ = nullptr;
  RecordWindow* formWindow_ = nullptr;
  QString outputTitle_;
  QLabel* panels_[5] = {};
  bool sizingColumns_ = false;  // FillGrid sets the widths: no column-resize command
  // The row fitting's test of the texts it need not lay out, for the grid's font (made anew when the
  // font changes).
  mutable std::unique_ptr<OneLineTexts> oneLine_;
};

}  // namespace corvalin
