// TEditRecord, the record editor: an MDI child of the main window titled "Edit Record" that shows one
// record of a database window (TDBListView, its owner) as a column of rows, one per visible field in
// field order, with OK, Cancel, Details, New and the "-" / "+" steps below. It never holds a record of
// its own: it edits the owner's full-size record buffer (WorkRecord) and writes it with PutRecord.
//
// The rows sit on a canvas with absolute geometry inside ScrollBox1, so names start at x 20 and values
// at x 150 whatever the font; the row of field-order position r is Rows[r]. Values move between the
// buffer and the controls through field_codec.h. Messages and passwords go through the main window's
// message service and the engine host; the commands of the arrow buttons, the field buttons of linked
// databases, the date and time menus and image drawing are EditorCommands given by the parts that own
// them (their controls stay disabled while no such part is present).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

#include "db_list_view.h"
#include "desktop_seams.h"
#include "record_window_base.h"

class QAbstractButton;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace corvalin {

class CheckDateTimeEdit;
class CorvalinPDB;
class TDBListView;
class TDatabaseListView;
class TEditRecord;

// What the later parts of the record editor do on its controls. Rows are field-order positions.
class EditorCommands {
 public:
  virtual ~EditorCommands() = default;
  // The arrow button of a Text, Integer, Float, Pop-Up or Note row, and a click on a Pop-Up value label:
  // the field's popup list menu.
  virtual void PopupListClick(TEditRecord& editor, int row) = 0;
  // The field button of a Link, Linked, Relationship or External row and the arrow of a DB Popup row.
  virtual void FieldButtonClick(TEditRecord& editor, int row) = 0;
  // The arrow buttons of Date and Time rows: the date and time menus.
  virtual void DateMenuClick(TEditRecord& editor, int row) = 0;
  virtual void TimeMenuClick(TEditRecord& editor, int row) = 0;
  // Mouse down (pressed true) and move on an Image row: drawing.
  virtual void ImageMouse(TEditRecord& editor, int row, QMouseEvent* event, bool pressed) = 0;
};

// The controls of one row; a member is null where the row has no such control.
struct FieldRow {
  int field = -1;
  QLabel* nameLabel = nullptr;       // also the Heading label
  QAbstractButton* button = nullptr; // the arrow button or the field button
  QLabel* valueLabel = nullptr;
  QLineEdit* edit = nullptr;         // Integer, Float
  QCheckBox* checkBox = nullptr;
  CheckDateTimeEdit* picker = nullptr;
  QPlainTextEdit* memo = nullptr;    // Text, Note, DB Popup
  QLabel* image = nullptr;           // Image fields and the placeholder of an encrypted value
  bool encrypted = false;
  int memoLimit = 0;
  // The hour, minute and second last seen in the time picker, -1 when none.
  int hour = -1;
  int minute = -1;
  int second = -1;
};

class TEditRecord : public RecordWindowBase {
  Q_OBJECT

 public:
  static constexpr int kRowCount = 100;
  static constexpr int kFormWidth = 634;
  static constexpr int kFormHeight = 466;
  static constexpr int kPanelHeight = 39;

  // `neighbours` are the program's other parts, handed over by the part that makes record windows.
  TEditRecord(TDatabaseListView& main, TDBListView* owner, DesktopNeighbours& neighbours, QWidget* parent = nullptr);
  ~TEditRecord() override;
  DesktopNeighbours& Neighbours() const { return neighbours_; }
  TEditRecord(const TEditRecord&) = delete;
  TEditRecord& operator=(const TEditRecord&) = delete;

  // Puts the editor into its MDI sub-window (634 x 466, centred), shows it and runs FormCreate and
  // FormShow.
  void Open();

  // ---- RecordWindow ----
  bool IsDesignedForm() const override { return false; }
  void ShowRecord() override;
  void OKClick() override { OKButtonClick(); }
  // OK with the closing step's options: the record stored, then the window closed (it stays after a
  // refused or failed write).
  void CommitRecord(const CloseOptions& options = {}) override;
  void CopyRecordToNew() override;

  // ---- Handlers ----
  void OKButtonClick();
  void CancelButtonClick();
  void DetailsClick();
  void NewButtonClick();
  void PrevRecordButtonClick();
  void NextRecordButtonClick();
  void EncryptedFieldMouseDown(int row);
  void FieldControlChanged(int row);

  // ---- Operations of the editor's parts ----
  // The rows' values stored into the buffer, then the buffer written (WriteRecord); nothing is written
  // (kRefused) while a row holds a character no database file can store.
  RecordWriteResult SaveRecord(const CloseOptions& options = {});
  void BuildFieldRows();
  void LoadRecordValues();
  // False when a row's text was refused for such a character (its message shown, the row keeping it).
  bool StoreRecordValues();
  void UpdateNavigationButtons();
  // Right-arrow presses that move a time picker's input on after a change (0-3).
  static int TimePartsToAdvance(const FieldRow& row, int hour, int minute, int second);

  const FieldRow& Row(int r) const { return Rows[r]; }
  int FirstEditRow() const { return firstEditRow; }
  int FittedHeight() const { return fittedHeight_; }
  // The commands of the later parts (DesktopNeighbours::editorCommands; null: none, their controls
  // are disabled).
  EditorCommands* Commands() const;

  QScrollArea* ScrollBox1 = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* Details = nullptr;
  QPushButton* NewButton = nullptr;
  QPushButton* PrevRecordButton = nullptr;
  QPushButton* NextRecordButton = nullptr;
  QLabel* Image1 = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void FormActivate() override;
  QWidget* FocusedEdit() const override;

 private:
  DesktopNeighbours& neighbours_;
  class RowBuilder;  // the controls of one row (edit_record.cpp)

  void StepRecord(int backwards, QWidget* button);
  void CreateControls();
  void LayoutParts();
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormResize();
  void FocusFirstEditRow();
  void ClearRows();
  // What decides the rows' controls (width, access, fonts, and per row the field, its type, slot size,
  // name and encryption); a build with the same signature keeps the controls.
  QString RowsSignature() const;
  void ReuseRows();
  void FitHeight();
  void SetClientHeight(int height);
  void RefreshCalculatedValues();
  int RowOfControl(const QObject* control) const;
  void ShowStoredText(FieldRow& row, const std::string& text);
  // Stores one row's control; a refused number or character shows its message. False when a character
  // was refused.
  bool StoreRow(int r, bool perControl);

  QWidget* canvas_ = nullptr;
  std::array<FieldRow, kRowCount> Rows;
  int firstEditRow = -1;
  QString signature_;
  int rowsBottom_ = 0;
  int buildWidth_ = -1;
  int fittedHeight_ = -1;
  bool resizeDetached_ = false;
  bool built_ = false;
};

}  // namespace corvalin
