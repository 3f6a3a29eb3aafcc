// The small full-screen dialogs of the handheld program: the password prompt (112), Preferences (133),
// About (104), the calendar (139) and the database information (135). Control ids are their object
// names.
#pragma once

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

// Dialog 112: the password prompt (bar 142, "OK" 40029, "Cancel" 40035; no inactivity timer).
class PasswordDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit PasswordDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int) override {}
  void ApplyHidePassword();
  QLineEdit* Edit() { return edit_; }
  QCheckBox* HideBox() { return hide_; }
  QLabel* Prompt() { return prompt_; }

 private:
  HandheldApp& app_;
  QLabel* prompt_;
  QLineEdit* edit_;
  QCheckBox* hide_;
};

// Dialog 133: Preferences (bar 143, "Done" 40028, "Finish" 40035).
class PreferencesDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit PreferencesDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  void OnBack() override;
  void StorePreferences();

  QCheckBox* AutoSaveBox() { return autoSave_; }             // 1064
  QCheckBox* AutoSavePeriodBox() { return autoSavePeriod_; }  // 1066
  QLineEdit* SecondsEdit() { return seconds_; }             // 1034
  QCheckBox* AutoCloseBox() { return autoClose_; }           // 1089
  QLineEdit* MinutesEdit() { return minutes_; }             // 1091
  QSpinBox* MinutesUpDown() { return upDown_; }             // 1068
  QComboBox* WeekStartList() { return weekStart_; }         // 1078
  // The up-down reported a position (1 to 5).
  void OnUpDown(int position);

 private:
  void ShowAutoSavePeriod(bool shown);
  void ShowAutoClose(bool on);
  HandheldApp& app_;
  QCheckBox* autoSave_;
  QCheckBox* autoSavePeriod_;
  QLineEdit* seconds_;
  QLabel* secondsLabel_;
  QCheckBox* autoEncrypt_;
  QCheckBox* autoClose_;
  QLabel* autoCloseCaption_ = nullptr;
  QLineEdit* minutes_;
  QSpinBox* upDown_;
  QLabel* minutesLabel_;
  QComboBox* weekStart_;
};

// Dialog 104: About Corvalin (bar 101, "Done" 1).
class AboutDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;

 private:
  HandheldApp& app_;
};

// Dialog 139: the calendar (bar 102, "Done" 1, "Finish" 2); the date comes and goes in CalendarDate.
class CalendarDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit CalendarDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  QCalendarWidget* Calendar() { return calendar_; }

 private:
  HandheldApp& app_;
  QCalendarWidget* calendar_;
};

// Dialog 135: the information of the database file in RecordTextBuffer (bar 101, "Done" 1).
class DatabaseInfoDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit DatabaseInfoDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  QString Text(const char* control) const;

 private:
  HandheldApp& app_;
};

}  // namespace corvalin::handheld
