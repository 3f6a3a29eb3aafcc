// The record editor of the handheld program: dialog 109 "Edit Record". It builds one row of controls
// per visible field of the layout, in field order, fills them from the record in edit (AppState
// RecordBuffer), stores them back before every command, and saves, deletes, enciphers and deciphers
// the record. The record list opens it (RunRecordEditor) with CurrentRecord and EditingNewRecord.
//
// The rows shown, the kind of control each type gets, read-only values, hidden enciphered values and the
// values themselves follow the engine's rules of record editing (record_edit_rules.h, field_codec.h),
// which the desktop's record editor keeps too. The handheld's own controls:
//   Text, Note, DB Popup  edit (line breaks shown as CR LF); Integer, Float: edit, a Float checked when
//                         the edit loses the focus
//   Pop-Up                button with the item's text ("Not Found" when the field has no slot); stores the
//                         key of the item whose text equals the button's
//   Check-Box             check box
//   Date, Time            DateTimePicker (with a "none" state); a picker left as loaded keeps the stored value
//   Unique, Calculated, Conditional  read-only edit; Linked, Relationship: label beside the name button
//   Image                 "View" button (View Image dialog); Link, External: name button
//   Heading               centred label
// Rows are indexed by their position in the field order, never by the field number.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <functional>
#include <map>
#include <vector>

#include "date_time_picker.h"
#include "editor_seams.h"
#include "field_codec.h"
#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

// The record in edit (AppState RecordBuffer, a full-size image of the current slot's layout); null when
// there is none.
inline uint8_t* RecordInEdit(AppState& state) {
  return state.RecordBuffer.empty() ? nullptr : state.RecordBuffer.data();
}

// Loads record `record` (kAppendIndex for a new one) into RecordBuffer as the record windows load it:
// sets CurrentRecord and EditingNewRecord, a fresh full-size image of the layout, the stored values,
// deciphering with a password asked for when the database enciphers on record close, then the default,
// linked and calculated values. False when there is no database or the stored record cannot be read
// (the image then stays empty).
bool LoadEditRecord(HandheldApp& app, int32_t record, bool isNew);

// The value column width of the editor: usable width W (screen width - 8), adjustment -70..78.
int ValueColumnWidthFor(int usableWidth, int adjust);
// The editor's width adjustment kept in record 0 (signed, -70..78).
int EditorWidthAdjust(const CorvalinPDB& db);
void SetEditorWidthAdjust(CorvalinPDB& db, int adjust);
// The latest moment an alarm can be kept for (the record header's 24-bit minute stamp), in seconds
// since 1904.
uint32_t LatestAlarmTime();

// One row of the editor.
struct FieldRow {
  int row = 0;     // position in the field order
  int field = 0;   // field number
  int type = 0;
  int top = 0;     // row top in the form
  QLabel* label = nullptr;          // also the Heading text
  QLabel* arrow = nullptr;          // rows that offer a popup list
  QLineEdit* edit = nullptr;        // Text, Integer, Float, Note, DB Popup
  QPushButton* popup = nullptr;     // Pop-Up
  QCheckBox* check = nullptr;       // Check-Box
  DateTimePicker* picker = nullptr; // Date, Time
  QLineEdit* readOnlyEdit = nullptr;  // Unique, Calculated, Conditional
  QLabel* readOnlyLabel = nullptr;    // Link, Linked, Relationship, External
  QPushButton* button = nullptr;    // Image "View"; the name button of Link, Linked, Relationship, External
  QPushButton* mask = nullptr;      // the placeholder of an encrypted field
  QLabel* maskedName = nullptr;     // the name of a masked Link-like row
  bool masked = false;
  // The control that takes the focus for the row's value.
  QWidget* ValueControl() const;
};

class EditRecordDialog : public HandheldDialog {
  Q_OBJECT
 public:
  enum : int {
    kPopup = 40011,
    kIncreaseWidth = 40023,
    kDecreaseWidth = 40024,
    kNewRecord = 40002,
    kDeleteRecord = 40004,
    kEncryptRecord = 40040,
    kBeamRecord = 40134,
    kRecordDetails = 40010,
    kCancel = 40028,
  };

  EditRecordDialog(HandheldApp& app, EditorSeams seams);
  ~EditRecordDialog() override;
  void InitDialog() override;
  // Soft keys and menu commands (command 1 from the "Done" key saves and closes).
  void OnCommand(int command) override;
  bool OwnsPadKeys() const override { return true; }
  void OnTimer(int id) override;
  // Back (from any row): closes without saving, as Cancel does.
  void OnBack() override;
  // The action key (command 1 without a control): the calendar on a Date picker, the text editor on a
  // value edit, else save and close.
  void OnActionKey();
  // A click on a row's control (mask, name or View button, popup button).
  void OnRowControl(int row, QWidget* control);

  // Names "Encrypt Record" / "Decrypt Record" and enables it for the encryption mode (on opening the menu).
  void UpdateMenu();

  // The rows.
  void BuildFieldControls();
  void LoadFieldValues();
  // Stores the rows into the record in edit; false when a text was refused for a character no database
  // file can store (its message shown, the edit keeping the text).
  bool StoreFieldValues();
  // The record in edit as the database stores it (field_codec.h): what the rows show whole and keep.
  StoredRecordView StoredRecord() const;
  void RelayoutFieldControls();
  void RevealField(int field);
  void MaskField(int field);
  void RevealAllFields();
  void MaskAllFields();
  const std::vector<FieldRow>& Rows() const { return rows_; }
  FieldRow* RowOfField(int field);
  int FirstEditRow() const { return firstEditRow_; }
  int ValueWidth() const { return valueWidth_; }
  int UsableWidth() const { return usableWidth_; }
  int FormHeight() const { return formHeight_; }
  QWidget* Form() { return form_; }
  QScrollArea* Scroller() { return scroll_; }
  QMenu* Menu() { return Bar()->RightMenu(); }

  // The Float check of a row's edit when it loses the focus: true when the text was fine.
  bool CheckFloatRow(int row);
  // The popup list of a row (Pop-Up: the chooser with "No Value"; Text, Integer, Float, Note: the chooser).
  void ChoosePopupValue(int row);
  // Date and time presets of a picker ("Popup" on it).
  void ChooseDateTimePreset(int row);

  // Saving: alarm from fields, the values into the image, the record into the database.
  void SaveEditedRecord();
  void CommitRecord();
  void SaveAndCloseRecord();
  void CloseWithoutSaving();
  void DeleteRecordCommand();
  void EncryptCommand();
  // Shows another record in the rows (the record list's next record): the shown one is saved first.
  void ShowRecord(int32_t record, bool isNew);

  // The device's screen (taken from the phone window when the dialog runs in one; 240 x 320 otherwise).
  void SetScreenSize(QSize size) { screen_ = size; }
  QSize ScreenSize() const { return screen_; }

  HandheldApp& App() { return app_; }
  EditorSeams& Seams() { return seams_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The steps of BuildFieldControls.
  struct RowMaking;
  void MeasureColumns(const CorvalinPDB& db);
  FieldRow MakeRow(const RowMaking& m, int top);
  QLabel* MakeNameLabel(const RowMaking& m, const QString& objectName);
  void AddRowName(FieldRow& row, const RowMaking& m);
  void AddValueControl(FieldRow& row, const RowMaking& m);
  void AddRowMask(FieldRow& row, const RowMaking& m);
  void ConnectRowControls(FieldRow& row, const RowMaking& m);
  void ShowAndMaskRows(const CorvalinPDB& db);
  void OrderRowFocus();
  void ClearRows();
  // Focuses the first editable value (every opening, new record or not), else the first row's control.
  void FocusFirstRow();
  // The control of a row the pad stops at (null: the row is passed over); the focus moved from row
  // `from` to the next such row in the direction of `step` (false: there is none); the pad's move,
  // which scrolls to the form's end when there is none.
  QWidget* RowFocusControl(const FieldRow& row) const;
  bool FocusRow(int from, int step);
  void MoveRow(int from, int step);
  void PlaceRow(FieldRow& row, bool relayout);
  void EndInactive();
  void RecalculateShown();
  // After a value of row k changed by a choice (popup, calendar, preset): the calculations over it shown.
  void ValueChanged(int k);
  void OnFocusChanged(QWidget* now);
  int RowOfControl(QObject* control) const;
  bool ReadOnly() const;
  void ApplyAlarmFromFields();
  // The image's values as they were loaded, to tell a viewed record from an edited one.
  void TakeSnapshot();

  HandheldApp& app_;
  EditorSeams seams_;
  QScrollArea* scroll_;
  QWidget* form_;
  std::vector<FieldRow> rows_;
  std::map<int, std::function<void()>> extraCommands_;
  int firstEditRow_ = -1;
  int usableWidth_ = 0;
  int valueWidth_ = 0;
  int formHeight_ = 0;
  int lastFocusRow_ = -1;
  bool twelveHour_ = true;
  QSize screen_{240, 320};
};

// Runs the record editor on CurrentRecord / EditingNewRecord with the given seams; its result.
int RunRecordEditor(HandheldApp& app, TimerTarget* parent, EditorSeams seams);

}  // namespace corvalin::handheld
