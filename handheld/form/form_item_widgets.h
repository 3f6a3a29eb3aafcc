// The Qt controls of form items that need more than a stock widget: the text entry (multi-line, a
// character limit, digits only, its alignment), the push button of Buttons and Popups, and the
// owner-drawn button of Tabs and Picture Buttons, which the form view paints.
#pragma once

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPushButton>

namespace corvalin::handheld {

class FormViewDialog;

class FormPushButton : public QPushButton {
  Q_OBJECT
 public:
  FormPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) { setAutoDefault(false); }
};

class FormTextEntry : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit FormTextEntry(QWidget* parent);
  // At most `limit` characters (0: no limit).
  void SetTextLimit(int limit) { limit_ = limit; }
  int TextLimit() const { return limit_; }
  void SetDigitsOnly(bool on) { digitsOnly_ = on; }
  void SetAlignment(Qt::Alignment alignment);
  // The text shown, the caret at its start; typing keeps the limit.
  void SetEntryText(const QString& text);
  void InsertLineBreak();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void Insert(const QString& text);
  int limit_ = 0;
  bool digitsOnly_ = false;
  Qt::Alignment alignment_ = Qt::AlignLeft;
};

// A Tab or a Picture Button: a button whose face the form view draws.
class FormOwnerDrawButton : public QAbstractButton {
  Q_OBJECT
 public:
  FormOwnerDrawButton(FormViewDialog& view, int item, QWidget* parent);
  int Item() const { return item_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  FormViewDialog& view_;
  int item_;
};

}  // namespace corvalin::handheld
