// The phone: a top-level window of the device's screen size (240 x 320, 176 x 220 or 320 x 240) that
// shows one screen at a time with a caption line on top and the soft-key bar at the bottom. The
// database list is its first screen; every other screen is a HandheldDialog shown on top of it while it
// runs.
//
// Keys: F1 the left soft key, F2 the right soft key, Escape the Back key, Return the action key, the
// arrow keys the pad. A soft key with a popup opens its menu; the menu's items send their commands.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QAbstractButton>
#include <QSize>
#include <QStackedWidget>
#include <QWidget>

#include <map>
#include <utility>

#include "handheld_services.h"

namespace corvalin::handheld {

// The screen sizes the program knows.
QSize ScreenSizeFromText(const QString& text, bool* ok);

// One soft key: a caption and the command it sends, or a popup menu (command kept for the menu's id).
struct SoftKey {
  QString text;
  int command = 0;
  bool popup = false;
};

// A soft key's face: its caption in white on the bar, to the left or right.
class SoftKeyButton : public QAbstractButton {
  Q_OBJECT
 public:
  SoftKeyButton(Qt::Alignment alignment, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Alignment alignment_;
};

// The bar of two soft keys drawn at the bottom of a screen.
class SoftKeyBar : public QWidget {
  Q_OBJECT
 public:
  explicit SoftKeyBar(QWidget* parent = nullptr);
  void SetKeys(const SoftKey& left, const SoftKey& right);
  const SoftKey& Left() const { return left_; }
  const SoftKey& Right() const { return right_; }
  void SetLeftText(const QString& text);
  // The popup menus of the keys (empty menus for plain keys); items carry their command as data.
  QMenu* LeftMenu() { return leftMenu_; }
  QMenu* RightMenu() { return rightMenu_; }
  QAbstractButton* LeftButton() { return leftButton_; }
  QAbstractButton* RightButton() { return rightButton_; }
  // Presses a key: a plain key sends its command, a popup key opens its menu (which sends the chosen one).
  void PressLeft();
  void PressRight();

 signals:
  void Command(int command);

 private:
  void Press(const SoftKey& key, QMenu* menu, QWidget* anchor);
  SoftKey left_, right_;
  SoftKeyButton* leftButton_;
  SoftKeyButton* rightButton_;
  QMenu* leftMenu_;
  QMenu* rightMenu_;
};

// Adds a command item to a menu; the command goes into the action's data.
QAction* AddMenuCommand(QMenu* menu, const QString& text, int command);
// The first action of a menu (and its submenus) carrying the command; null when none does.
QAction* FindMenuCommand(QMenu* menu, int command);

// A full-screen dialog with a soft-key bar. Subclasses fill Body() and handle commands; EndDialog ends
// the run with a result. Back (Escape) sends command 2 unless the focus is in a text edit, where it
// deletes the character before the cursor.
class HandheldDialog : public QWidget, public TimerTarget {
  Q_OBJECT
 public:
  HandheldDialog(int dialogId, const QString& caption, QWidget* parent = nullptr);
  ~HandheldDialog() override;

  int DialogId() const { return dialogId_; }
  const QString& Caption() const { return caption_; }
  // A new caption; the phone shows it while the dialog is on top.
  void SetCaption(const QString& caption);
  SoftKeyBar* Bar() { return bar_; }
  QWidget* Body() { return body_; }

  // Called once when the dialog is shown (WM_INITDIALOG).
  virtual void InitDialog() {}
  // A command of a soft key, a menu item or a key.
  virtual void OnCommand(int command) = 0;
  void OnTimer(int id) override;
  // The Back key: a backspace in a text edit, else command 2.
  virtual void OnBack();
  // The pad on the phone's dialogs: Up and Down go from control to control (also from a list box, a
  // number, date or time box, a button or a one-line edit, which the pad does not change; from a list of
  // lines past its last or first line), Left and Right step a list box's items, the action key presses
  // the focused button. A dialog that moves with the pad itself says so here.
  virtual bool OwnsPadKeys() const { return false; }
  // Moves the focus to the next (previous) control of the dialog, as Tab (Shift+Tab) does.
  void MoveFocus(bool next);

  void EndDialog(int result);
  bool Ended() const { return ended_; }
  int Result() const { return result_; }

 signals:
  void Finished(int result);
  void CaptionChanged(const QString& caption);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Installs the key handling on a child control (F1, F2 and Escape reach the dialog).
  void WatchKeys(QWidget* control);

 private:
  int dialogId_;
  QString caption_;
  QWidget* body_;
  SoftKeyBar* bar_;
  bool ended_ = false;
  int result_ = 0;
};

// The phone's window.
class PhoneScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PhoneScreen(QSize screen, QWidget* parent = nullptr);
  QSize ScreenSize() const { return screen_; }
  // The database list: the first screen, with its bar.
  void SetMainScreen(QWidget* content, SoftKeyBar* bar);
  // Shows a dialog on top and waits, in a nested event loop, until it ends.
  int Run(HandheldDialog& dialog);
  void SetCaption(const QString& caption);

 signals:
  void CloseRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether a popup belongs to this phone (a widget of it owns the popup); moves a popup onto the
  // phone's screen (cut to its size when larger).
  bool Owns(const QWidget* popup) const;
  void KeepOnScreen(QWidget* popup) const;
  // The pad's keys on a control of the dialog on top (see HandheldDialog::OwnsPadKeys): true when used.
  bool PadKey(QWidget* receiver, int key);
  // The focus of a screen that opens: where its dialog put it, else its first control.
  void FocusFirstControl(HandheldDialog& dialog);
  // The focus given back to the screen below one that closed (`returnFocus`: where it was before).
  void RestoreFocus(QWidget* previous, QWidget* returnFocus);
  QSize screen_;
  QLabel* caption_;
  QStackedWidget* stack_;
  QWidget* main_ = nullptr;
  SoftKeyBar* mainBar_ = nullptr;
  int depth_ = 0;
  bool closing_ = false;
};

// The services of the running program.
class QtHandheldServices : public QObject, public HandheldServices {
  Q_OBJECT
 public:
  explicit QtHandheldServices(PhoneScreen& phone) : phone_(phone) {}
  void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) override;
  using HandheldServices::AskYesNo;
  bool AskYesNo(const QString& caption, const QString& text, MessageIcon icon, QuestionDefault answer) override;
  void StartTimer(TimerTarget* target, int id, int periodMs) override;
  void StopTimer(TimerTarget* target, int id) override;
  void StopAllTimers(TimerTarget* target) override;
  int RunDialog(HandheldDialog& dialog) override;
  void PlaySound(const QString& name) override;
  void SetWaitCursor(bool on) override;

 private:
  PhoneScreen& phone_;
  std::map<std::pair<TimerTarget*, int>, QPointer<QObject>> timers_;
  int waitDepth_ = 0;
};

}  // namespace corvalin::handheld
