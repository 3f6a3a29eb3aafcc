// The phone window, its soft-key bar, the full-screen dialogs and the program's services.
#include "phone_screen.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include "display_env.h"
#include "questions.h"

namespace corvalin::handheld {

namespace {

// Fixed height in pixels of every soft-key bar, set in SoftKeyBar's constructor; the phone's
// caption strip uses kCaptionHeight below it.
constexpr int kBarHeight = 26;
constexpr int kCaptionHeight = 20;

// A message or question, shown as a screen of its own.
class MessageScreen : public HandheldDialog {
 public:
  // Dialog id 0 marks a message screen. The action command is 1 (OK) for a plain message and, for
  // a question, 6 (Yes) unless the answer is QuestionDefault::No, then 7 (No). A question asked
  // with QuestionDefault::No therefore makes Return answer No.
  MessageScreen(const QString& caption, const QString& text, bool question, QuestionDefault answer = QuestionDefault::Yes)
      : HandheldDialog(0, caption), actionCommand_(!question ? 1 : answer == QuestionDefault::No ? 7 : 6) {
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(6, 6, 6, 6);
    auto* label = new QLabel(text, Body());
    label->setObjectName("MessageText");
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // The label sits in a scroll area, so a text taller than the screen can be scrolled with Up
    // and Down and is not clipped.
    scroll_ = new QScrollArea(Body());
    scroll_->setWidget(label);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);  // the box itself has the keys
    layout->addWidget(scroll_);
    // Commands 6 and 7 are the Yes and No results that Run hands back; AskYesNo compares the
    // result with 6.
    if (question)
      Bar()->SetKeys({"Yes", 6, false}, {"No", 7, false});
    else
      Bar()->SetKeys({"OK", 1, false}, {});
  }
  void OnCommand(int command) override {
    // Command 2 is what OnBack sends when no edit has the focus. On a question the right key
    // carries 7, so Back answers No; on a message the right key is empty (command 0), so Back acts
    // as OK (1).
    if (command == 2) command = Bar()->Right().command ? 7 : 1;
    // Any other command is ignored: the screen ends only with 1, 6 or 7.
    if (command == 1 || command == 6 || command == 7) EndDialog(command);
  }
  void OnTimer(int) override {}

 protected:
  // The action key presses the box's default button: OK, Yes, or No for a question whose Yes destroys
  // (QuestionDefault::No); Up and Down scroll a long text.
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: OnCommand(actionCommand_); return;
      case Qt::Key_Up:
      case Qt::Key_Down: {
        // Each Up or Down press moves the text by one single step of the scroll bar.
        QScrollBar* bar = scroll_->verticalScrollBar();
        bar->triggerAction(event->key() == Qt::Key_Down ? QAbstractSlider::SliderSingleStepAdd
                                                        : QAbstractSlider::SliderSingleStepSub);
        return;
      }
      // F1, F2 and Escape reach the base handler here, which presses the soft keys or goes Back.
      default: HandheldDialog::keyPressEvent(event);
    }
  }

 private:
  const int actionCommand_;
  QScrollArea* scroll_;
};

}  // namespace

// Accepts only the three known sizes, written as width "x" height in either case. "176X220" is
// lowered to "176x220", split into 176 and 220, matches, and *ok becomes true; "800x600" or "240"
// gives 240x320 with *ok false.
QSize ScreenSizeFromText(const QString& text, bool* ok) {
  const QStringList parts = text.toLower().split('x');
  *ok = false;
  if (parts.size() != 2) return {240, 320};
  // toInt gives 0 for a part that is not a number, so "ax320" becomes 0x320 and matches no known
  // size.
  const QSize size(parts[0].toInt(), parts[1].toInt());
  for (const QSize known : {QSize(240, 320), QSize(176, 220), QSize(320, 240)}) {
    if (size == known) {
      *ok = true;
      return size;
    }
  }
  return {240, 320};
}

// ---- SoftKeyButton ----

SoftKeyButton::SoftKeyButton(Qt::Alignment alignment, QWidget* parent)
    : QAbstractButton(parent), alignment_(alignment) {
  // The soft keys never take the focus: they are clicked or pressed through F1 and F2, so the keys
  // stay with the dialog's controls.
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);
}

QSize SoftKeyButton::sizeHint() const {
  // Room for the text plus the 2-pixel insets on each side used in paintEvent and a little height
  // for the bar's margins.
  return {fontMetrics().horizontalAdvance(text()) + 8, fontMetrics().height() + 6};
}

void SoftKeyButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Only the text is painted, with no frame; a pressed key shows its text light blue instead of
  // white.
  painter.setPen(isDown() ? QColor(0xA0, 0xC0, 0xFF) : QColor(Qt::white));
  painter.drawText(rect().adjusted(2, 0, -2, 0), static_cast<int>(alignment_ | Qt::AlignVCenter), text());
}

// ---- SoftKeyBar ----

SoftKeyBar::SoftKeyBar(QWidget* parent) : QWidget(parent) {
  setObjectName("SoftKeyBar");
  setFixedHeight(kBarHeight);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0x20, 0x40, 0x80));
  setPalette(p);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(4);
  leftButton_ = new SoftKeyButton(Qt::AlignLeft, this);
  rightButton_ = new SoftKeyButton(Qt::AlignRight, this);
  leftButton_->setObjectName("LeftSoftKey");
  rightButton_->setObjectName("RightSoftKey");
  layout->addWidget(leftButton_);
  layout->addWidget(rightButton_);
  leftMenu_ = new QMenu(this);
  rightMenu_ = new QMenu(this);
  leftMenu_->setObjectName("LeftMenu");
  rightMenu_->setObjectName("RightMenu");
  connect(leftButton_, &QAbstractButton::clicked, this, &SoftKeyBar::PressLeft);
  connect(rightButton_, &QAbstractButton::clicked, this, &SoftKeyBar::PressRight);
  // A menu entry's command is its QAction data (AddMenuCommand sets it); an entry whose data is
  // not an integer emits nothing.
  for (QMenu* menu : {leftMenu_, rightMenu_}) {
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
      bool ok = false;
      const int command = action->data().toInt(&ok);
      if (ok) emit Command(command);
    });
  }
}

// A key with empty text is hidden and Press ignores it.
void SoftKeyBar::SetKeys(const SoftKey& left, const SoftKey& right) {
  left_ = left;
  right_ = right;
  leftButton_->setText(left.text);
  rightButton_->setText(right.text);
  leftButton_->setVisible(!left.text.isEmpty());
  rightButton_->setVisible(!right.text.isEmpty());
}

// Changes only the text: the left key keeps its command and popup flag, and its visibility from
// SetKeys stays, so a hidden key stays hidden.
void SoftKeyBar::SetLeftText(const QString& text) {
  left_.text = text;
  leftButton_->setText(text);
}

void SoftKeyBar::PressLeft() { Press(left_, leftMenu_, leftButton_); }
void SoftKeyBar::PressRight() { Press(right_, rightMenu_, rightButton_); }

// A key without a popup emits its command at once; a popup key opens its menu just above the key.
void SoftKeyBar::Press(const SoftKey& key, QMenu* menu, QWidget* anchor) {
  if (key.text.isEmpty()) return;
  if (!key.popup) {
    emit Command(key.command);
    return;
  }
  // The menus (windows of their own) take the phone's font, as its screens do.
  const std::function<void(QMenu*)> phoneFont = [&](QMenu* m) {
    m->setFont(window()->font());
    for (QAction* action : m->actions())
      if (action->menu()) phoneFont(action->menu());
  };
  phoneFont(menu);
  const QSize hint = menu->sizeHint();
  QPoint at = anchor->mapToGlobal(QPoint(0, 0));
  // The right key's menu is aligned to its right edge: a key spanning x 120 to 239 with a menu 100
  // wide puts the menu at x 140. The left key's menu starts at its left edge.
  if (anchor == rightButton_) at.setX(anchor->mapToGlobal(QPoint(anchor->width(), 0)).x() - hint.width());
  // The menu's bottom meets the key's top, so it opens above the bar.
  at.setY(at.y() - hint.height());
  menu->popup(at);
}

// The data is the command that SoftKeyBar's triggered handler and TrackPopupMenu read back.
QAction* AddMenuCommand(QMenu* menu, const QString& text, int command) {
  QAction* action = menu->addAction(text);
  action->setData(command);
  return action;
}

// Searches depth first through submenus and returns the first entry carrying `command`, or
// nullptr; entries that open a submenu are never returned themselves.
QAction* FindMenuCommand(QMenu* menu, int command) {
  for (QAction* action : menu->actions()) {
    if (action->menu()) {
      if (QAction* found = FindMenuCommand(action->menu(), command)) return found;
      continue;
    }
    bool ok = false;
    // The ok test keeps an entry without integer data, whose toInt gives 0, from matching command
    // 0.
    if (action->data().toInt(&ok) == command && ok) return action;
  }
  return nullptr;
}

// ---- HandheldDialog ----

HandheldDialog::HandheldDialog(int dialogId, const QString& caption, QWidget* parent)
    : QWidget(parent), dialogId_(dialogId), caption_(caption) {
  // For example "Dialog112"; every message screen is "Dialog0". RunDialog reports this name when
  // the caption is empty.
  setObjectName(QString("Dialog%1").arg(dialogId));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  body_ = new QWidget(this);
  body_->setObjectName("Body");
  bar_ = new SoftKeyBar(this);
  layout->addWidget(body_, 1);
  layout->addWidget(bar_);
  // Once EndDialog has run, commands arriving before Run's loop returns reach no handler.
  connect(bar_, &SoftKeyBar::Command, this, [this](int command) {
    if (!ended_) OnCommand(command);
  });
  // The dialog can hold the keys itself when it has no focusable control, as FocusFirstControl's
  // last choice.
  setFocusPolicy(Qt::StrongFocus);
}

HandheldDialog::~HandheldDialog() {
  // The base destructors close the dialog and delete its controls, which moves the focus: what a dialog
  // connected to the application (focus changes) must not reach its handlers once its own parts are gone.
  disconnect(qApp, nullptr, this, nullptr);
}

// Emits only on a real change; Run listens for it to update the phone's caption while this dialog
// is on top.
void HandheldDialog::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  emit CaptionChanged(caption_);
}

void HandheldDialog::OnTimer(int id) {
  // Timer 10 ends the dialog with result 10; a dialog that overrides OnTimer without calling this
  // keeps only its own handling.
  if (id == 10) EndDialog(10);
}

// The Back key deletes the character before the cursor in a line or text editor inside this
// dialog; only when neither has the focus does it send command 2.
void HandheldDialog::OnBack() {
  QWidget* focus = QApplication::focusWidget();
  if (auto* edit = qobject_cast<QLineEdit*>(focus); edit && isAncestorOf(edit)) {
    edit->backspace();
    return;
  }
  if (auto* text = qobject_cast<QPlainTextEdit*>(focus); text && isAncestorOf(text)) {
    text->textCursor().deletePreviousChar();
    return;
  }
  OnCommand(2);
}

void HandheldDialog::MoveFocus(bool next) {
  // A scroll area holding a page of controls is passed over: its controls take the focus.
  for (int k = 0; k < 4; ++k) {
    focusNextPrevChild(next);
    if (!qobject_cast<QScrollArea*>(QApplication::focusWidget())) return;
  }
}

void HandheldDialog::EndDialog(int result) {
  // Only the first call counts: the result is fixed and Finished, which quits Run's event loop, is
  // emitted once.
  if (ended_) return;
  ended_ = true;
  result_ = result;
  emit Finished(result);
}

void HandheldDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_F1: bar_->PressLeft(); return;
    case Qt::Key_F2: bar_->PressRight(); return;
    case Qt::Key_Escape: OnBack(); return;
    default: QWidget::keyPressEvent(event);
  }
}

bool HandheldDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Installed on a control by WatchKeys, so the soft keys and Back still work while that control
    // has the focus; the key is consumed there.
    if (key->key() == Qt::Key_F1 || key->key() == Qt::Key_F2 || key->key() == Qt::Key_Escape) {
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void HandheldDialog::WatchKeys(QWidget* control) { control->installEventFilter(this); }

// ---- PhoneScreen ----

PhoneScreen::PhoneScreen(QSize screen, QWidget* parent) : QWidget(parent), screen_(screen) {
  setObjectName("PhoneScreen");
  setWindowTitle("Corvalin");
  setFixedSize(screen);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  caption_ = new QLabel("Corvalin", this);
  caption_->setObjectName("Caption");
  caption_->setFixedHeight(kCaptionHeight);
  caption_->setAutoFillBackground(true);
  caption_->setIndent(4);
  QPalette captionColours = caption_->palette();
  captionColours.setColor(QPalette::Window, QColor(0x20, 0x40, 0x80));
  captionColours.setColor(QPalette::WindowText, Qt::white);
  caption_->setPalette(captionColours);
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);
  stack_ = new QStackedWidget(this);
  layout->addWidget(caption_);
  layout->addWidget(stack_, 1);
  // The screen's fonts: small enough for a phone, large enough to read.
  QFont f = font();
  // Screens narrower than 200 pixels (176x220) use a 7-point font, the others 8 points; child
  // widgets inherit it.
  f.setPointSize(screen.width() < 200 ? 7 : 8);
  setFont(f);
  // An application-wide filter, because popups are top-level windows and pad keys must be seen on
  // whichever control has the focus.
  qApp->installEventFilter(this);
}

bool PhoneScreen::eventFilter(QObject* watched, QEvent* event) {
  // Every popup of the phone (soft-key menus, their submenus, choosers, lists of boxes) opens on its
  // screen, never beside it.
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* popup = static_cast<QWidget*>(watched);
    // Only Qt::Popup windows whose parent chain reaches this phone are moved.
    if (popup->windowType() == Qt::Popup && Owns(popup)) KeepOnScreen(popup);
  }
  // Only while a dialog runs (depth_ above 0); returning true swallows the key.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() && depth_ > 0 &&
      PadKey(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event)->key()))
    return true;
  return QWidget::eventFilter(watched, event);
}

// Returns true when it handled the key. Only Return, Enter and the four arrows are taken, and only
// when the screen on top is a HandheldDialog that does not own the pad keys and contains the
// receiver.
bool PhoneScreen::PadKey(QWidget* receiver, int key) {
  const bool action = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!action && key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right)
    return false;
  auto* dialog = qobject_cast<HandheldDialog*>(stack_->currentWidget());
  if (!dialog || dialog->OwnsPadKeys() || !dialog->isAncestorOf(receiver)) return false;
  // The action key presses the focused button, as a tap does.
  if (action) {
    auto* button = qobject_cast<QPushButton*>(receiver);
    // Return on anything but an enabled push button goes to that control as usual.
    if (!button || !button->isEnabled()) return false;
    button->click();
    return true;
  }
  // The control: a number, date or time box or an editable list box receives the keys in its own line.
  QWidget* control = receiver;
  // The editor line inside a spin box or combo box stands for its box.
  if (qobject_cast<QLineEdit*>(receiver) && receiver->parentWidget() &&
      (qobject_cast<QAbstractSpinBox*>(receiver->parentWidget()) || qobject_cast<QComboBox*>(receiver->parentWidget())))
    control = receiver->parentWidget();
  // A list goes on to the control below its last line and above its first.
  if (auto* lines = qobject_cast<QListWidget*>(control); lines && (key == Qt::Key_Up || key == Qt::Key_Down)) {
    // With 5 rows and row 4 current, Down moves the focus to the next control; with row 2 current
    // the list moves its own selection. An empty list (row -1) is at the edge both ways.
    const bool atEdge = key == Qt::Key_Down ? lines->currentRow() >= lines->count() - 1 : lines->currentRow() <= 0;
    if (!atEdge) return false;
    dialog->MoveFocus(key == Qt::Key_Down);
    return true;
  }
  auto* list = qobject_cast<QComboBox*>(control);
  // Up and Down move the focus away only from these kinds of control; any other control handles
  // its own arrows.
  const bool moves = list || qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QAbstractButton*>(control) ||
                     qobject_cast<QLineEdit*>(control);
  if (!moves) return false;
  if (key == Qt::Key_Up || key == Qt::Key_Down) {
    dialog->MoveFocus(key == Qt::Key_Down);
    return true;
  }
  // A fixed list steps with Left and Right without wrapping, and the key is consumed even at
  // either end: with 3 entries and index 2, Right changes nothing. activated is emitted by hand
  // because setCurrentIndex alone does not emit it.
  if (list && !list->isEditable()) {
    const int next = list->currentIndex() + (key == Qt::Key_Right ? 1 : -1);
    if (next >= 0 && next < list->count()) {
      list->setCurrentIndex(next);
      emit list->activated(next);
    }
    return true;
  }
  // Left and Right in an editable list, spin box, button or line edit go to that control.
  return false;
}

// True when the phone is among the popup's ancestors; the popup itself is not checked.
bool PhoneScreen::Owns(const QWidget* popup) const {
  for (const QWidget* w = popup->parentWidget(); w; w = w->parentWidget())
    if (w == this) return true;
  return false;
}

// Shrinks the popup to the phone's size, then shifts it inside. Phone at global (100,50), 240x320,
// popup at (300,200), 100x80: its right edge 399 passes 339, so it moves left to x 240.
void PhoneScreen::KeepOnScreen(QWidget* popup) const {
  const QRect area(mapToGlobal(QPoint(0, 0)), size());
  QRect r = popup->geometry();
  if (r.width() > area.width()) r.setWidth(area.width());
  if (r.height() > area.height()) r.setHeight(area.height());
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  if (r != popup->geometry()) popup->setGeometry(r);
}

// The main screen becomes the stack's first page, with its bar under it; main_ and mainBar_ keep
// them for F1 and F2 on the main screen and for giving focus back.
void PhoneScreen::SetMainScreen(QWidget* content, SoftKeyBar* bar) {
  auto* page = new QWidget(stack_);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  content->setParent(page);
  bar->setParent(page);
  layout->addWidget(content, 1);
  layout->addWidget(bar);
  stack_->addWidget(page);
  main_ = content;
  mainBar_ = bar;
}

void PhoneScreen::SetCaption(const QString& caption) { caption_->setText(caption); }

// Shows the dialog on top of the stack and spins a local event loop until Finished; dialogs run
// from dialogs nest. The caller owns the dialog, which leaves the stack and its parent before
// returning.
int PhoneScreen::Run(HandheldDialog& dialog) {
  QWidget* previous = stack_->currentWidget();
  // Where the keys went before this screen: they go there again when it closes.
  QPointer<QWidget> returnFocus = QApplication::focusWidget();
  // Focus outside the phone, or none, falls back to the focus widget of the page below.
  if (!returnFocus || !isAncestorOf(returnFocus)) returnFocus = previous ? previous->focusWidget() : nullptr;
  const QString previousCaption = caption_->text();
  stack_->addWidget(&dialog);
  stack_->setCurrentWidget(&dialog);
  caption_->setText(dialog.Caption().isEmpty() ? QString("Corvalin") : dialog.Caption());
  const QMetaObject::Connection captionChanges =
      connect(&dialog, &HandheldDialog::CaptionChanged, this, [this, &dialog](const QString& caption) {
        if (stack_->currentWidget() == &dialog) caption_->setText(caption.isEmpty() ? QString("Corvalin") : caption);
      });
  // depth_ counts running dialogs; PadKey and keyPressEvent depend on it.
  ++depth_;
  // InitDialog may end the dialog itself, in which case no loop is entered.
  dialog.InitDialog();
  if (!dialog.Ended()) {
    FocusFirstControl(dialog);
    QEventLoop loop;
    connect(&dialog, &HandheldDialog::Finished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  --depth_;
  // The caption connection captures the dialog's address, so it must not outlive this call.
  disconnect(captionChanges);
  stack_->removeWidget(&dialog);
  dialog.setParent(nullptr);
  if (previous) stack_->setCurrentWidget(previous);
  // The screen below may have changed its caption meanwhile (a form view's record title).
  const auto* below = qobject_cast<HandheldDialog*>(previous);
  caption_->setText(below && !below->Caption().isEmpty() ? below->Caption() : previousCaption);
  RestoreFocus(previous, returnFocus);
  return dialog.Result();
}

void PhoneScreen::FocusFirstControl(HandheldDialog& dialog) {
  // The phone is worked with keys: the control that has them shows it from the start, as after a move
  // with the pad.
  setAttribute(Qt::WA_KeyboardFocusChange);
  // A control the dialog focused itself (in its constructor or InitDialog) keeps the focus; otherwise
  // the first control of its focus chain, else the dialog itself.
  QWidget* chosen = dialog.focusWidget();
  // Only a control that is visible and enabled inside the dialog keeps the focus it was given.
  if (chosen && chosen != &dialog && dialog.isAncestorOf(chosen) && chosen->isVisibleTo(&dialog) &&
      chosen->isEnabled()) {
    chosen->setFocus(Qt::OtherFocusReason);
    return;
  }
  for (QWidget* w = dialog.nextInFocusChain(); w && w != &dialog; w = w->nextInFocusChain()) {
    // The soft-key bar's buttons are never the first control.
    if (!dialog.isAncestorOf(w) || w == dialog.Bar() || dialog.Bar()->isAncestorOf(w)) continue;
    if (qobject_cast<QScrollArea*>(w)) continue;  // a page of controls: its first control, not the page
    if (w->isVisibleTo(&dialog) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  dialog.setFocus(Qt::OtherFocusReason);
}

void PhoneScreen::RestoreFocus(QWidget* previous, QWidget* returnFocus) {
  if (!previous) return;
  setAttribute(Qt::WA_KeyboardFocusChange);
  // Goes back to the control that had the keys only if it is still on the screen below, visible
  // and enabled.
  if (returnFocus && previous->isAncestorOf(returnFocus) && returnFocus->isVisible() && returnFocus->isEnabled()) {
    returnFocus->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The control that had the keys is gone (the screen rebuilt its rows): the screen's first control, or
  // the screen itself, takes them.
  if (auto* below = qobject_cast<HandheldDialog*>(previous)) {
    FocusFirstControl(*below);
  } else if (depth_ == 0 && main_) {
    main_->setFocus(Qt::OtherFocusReason);
  } else {
    previous->setFocus(Qt::OtherFocusReason);
  }
}

void PhoneScreen::closeEvent(QCloseEvent* event) {
  // The program decides (it may have to save first); CloseRequested asks it.
  if (!closing_) {
    // The first close is always refused; the CloseRequested handler decides whether to quit, and a
    // close arriving while it runs goes through.
    event->ignore();
    closing_ = true;
    emit CloseRequested();
    closing_ = false;
    return;
  }
  QWidget::closeEvent(event);
}

void PhoneScreen::keyPressEvent(QKeyEvent* event) {
  // Only on the main screen: a running dialog handles F1 and F2 itself.
  if (depth_ == 0 && mainBar_) {
    if (event->key() == Qt::Key_F1) return mainBar_->PressLeft();
    if (event->key() == Qt::Key_F2) return mainBar_->PressRight();
  }
  QWidget::keyPressEvent(event);
}

// ---- QtHandheldServices ----

// Nobody to see a screen (display_env.h): a message goes to standard error, a question is answered No
// and a dialog (a password prompt among them) is cancelled, as the Back key cancels it.
void QtHandheldServices::ShowMessage(const QString& caption, const QString& text, MessageIcon icon) {
  if (NobodyToAnswer()) {
    TellUnseen(qPrintable(caption), qPrintable(text));
    return;
  }
  // Errors and warnings sound "Exclamation", others "Asterisk"; PlaySound here beeps whatever the
  // name.
  PlaySound(icon == MessageIcon::Error || icon == MessageIcon::Warning ? "Exclamation" : "Asterisk");
  MessageScreen screen(caption, text, false);
  phone_.Run(screen);
}

bool QtHandheldServices::AskYesNo(const QString& caption, const QString& text, MessageIcon, QuestionDefault answer) {
  if (NobodyToAnswer()) {
    TellUnseen(qPrintable(caption), qPrintable(text));
    AnswerUnasked(qPrintable(caption), "answered No");
    return false;
  }
  MessageScreen screen(caption, text, true, answer);
  // Any result but 6 counts as No.
  return phone_.Run(screen) == 6;
}

void QtHandheldServices::StartTimer(TimerTarget* target, int id, int periodMs) {
  // Starting a running timer replaces it; a period of 0 or less becomes 1 ms.
  StopTimer(target, id);
  auto* timer = new QTimer(this);
  timer->setInterval(std::max(1, periodMs));
  connect(timer, &QTimer::timeout, this, [target, id] { target->OnTimer(id); });
  timers_[{target, id}] = timer;
  timer->start();
}

void QtHandheldServices::StopTimer(TimerTarget* target, int id) {
  auto it = timers_.find({target, id});
  // An unknown target and id pair is ignored.
  if (it == timers_.end()) return;
  // Deletion is deferred, so a timer stopped from inside its own timeout handler is not destroyed
  // during that call.
  if (it->second) it->second->deleteLater();
  if (auto* timer = qobject_cast<QTimer*>(it->second.data())) timer->stop();
  timers_.erase(it);
}

void QtHandheldServices::StopAllTimers(TimerTarget* target) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->first.first == target) {
      if (auto* timer = qobject_cast<QTimer*>(it->second.data())) {
        timer->stop();
        timer->deleteLater();
      }
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

int QtHandheldServices::RunDialog(HandheldDialog& dialog) {
  if (NobodyToAnswer()) {
    AnswerUnasked(qPrintable(dialog.Caption().isEmpty() ? dialog.objectName() : dialog.Caption()), "cancelled");
    // 2 is the result that Back gives when it cancels a dialog.
    return 2;
  }
  return phone_.Run(dialog);
}

void QtHandheldServices::PlaySound(const QString&) { QApplication::beep(); }

int HandheldServices::TrackPopupMenu(QWidget*, QMenu& menu, QPoint at) {
  // Blocks until the menu closes; an entry without integer data gives 0, the same as dismissing
  // the menu.
  QAction* chosen = menu.exec(at);
  return chosen ? chosen->data().toInt() : 0;
}

void QtHandheldServices::SetWaitCursor(bool on) {
  if (on) {
    // Counted, so nested WaitCursor scopes set the cursor once and restore it when the last ends;
    // an off at depth 0 is ignored.
    if (waitDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (waitDepth_ > 0 && --waitDepth_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

}  // namespace corvalin::handheld
