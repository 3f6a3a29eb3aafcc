// Three small full-screen dialogs of the record editor: the text editor (140) that edits one field's
// text on the whole screen, View Image (116) that shows an Image field's 160 x 100 picture in its frame,
// and Detail (130) with the database's times, the record's creator and its alarm.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "date_time_picker.h"
#include "editor_seams.h"
#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

// Dialog 140 on CurrentField. With a text handed over the dialog edits it; without one it edits
// WideTextBuffer. Results: 1 "Done" (the text cut to the field's FieldDataLength - 2 characters), 2
// "Cancel", 5 a DB Popup value is wanted, 10 inactivity (the text as typed).
class TextEditDialog : public HandheldDialog {
  Q_OBJECT
 public:
  // `text` null: the dialog works on WideTextBuffer.
  TextEditDialog(HandheldApp& app, QString* text);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  QPlainTextEdit* Edit() { return edit_; }

 private:
  void TakeText();
  void Finish(int result);
  HandheldApp& app_;
  QString* text_;
  QString owned_;
  QPlainTextEdit* edit_;
  int field_ = -1;
  bool append_ = false;
};

// The text editor on `text` for field `field`, for screens that take an editor (the filter dialog's
// SetValueTextEditor): 1 edited, 2 left (also "Popup" of a DB Popup field, which such a screen does not
// follow), 10 inactivity (the text as typed). CurrentField is the field again afterwards.
int EditTextInTextEditor(HandheldApp& app, TimerTarget* parent, int field, QString* text);

// Dialog 116: the Image field CurrentField of RecordBuffer in a blue frame.
class ViewImageDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit ViewImageDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  // What the dialog draws (the 161 x 102 area at (7, 29) of the device's screen).
  const QImage& Surface() const { return surface_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HandheldApp& app_;
  QImage surface_;
  bool drawn_ = false;
};

// Dialog 130: the database's creation and modification times, the record's creator, and its alarm.
// Results: 1 (alarm stored), 2 (nothing stored), 10 (alarm stored).
class RecordDetailDialog : public HandheldDialog {
  Q_OBJECT
 public:
  RecordDetailDialog(HandheldApp& app, EditorSeams& seams);
  void InitDialog() override;
  void OnCommand(int command) override;
  bool OwnsPadKeys() const override { return true; }
  void OnTimer(int id) override;

  QLabel* Created() { return created_; }     // 1061
  QLabel* Modified() { return modified_; }   // 1062
  QLabel* CreatedBy() { return createdBy_; }  // 1053
  QLabel* OnLabel() { return on_; }          // 1054
  QLabel* AtLabel() { return at_; }          // 1055
  QCheckBox* AlarmBox() { return alarm_; }   // 1049
  DateTimePicker* DatePicker() { return date_; }  // 1047
  DateTimePicker* TimePicker() { return time_; }  // 1048
  // Stores the alarm as the dialog shows it (nothing when the alarm comes from fields).
  void StoreAlarm();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowAlarmControls(bool shown);
  HandheldApp& app_;
  EditorSeams& seams_;
  QLabel* created_;
  QLabel* modified_;
  QLabel* createdBy_;
  QLabel* on_;
  QLabel* at_;
  QLabel* setFor_;
  QCheckBox* alarm_;
  DateTimePicker* date_;
  DateTimePicker* time_;
  bool fromFields_ = false;
};

}  // namespace corvalin::handheld
