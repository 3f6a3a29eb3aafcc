// The Qt controls of form items that need more than a stock widget: the text entry (multi-line, a
// character limit, digits only, its alignment), the push button of Buttons and Popups, the list of List
// items, and the owner-drawn button of Tabs and Picture Buttons, which the form view paints.
#pragma once

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPalette>
#include <QPushButton>
#include <QTreeWidget>

namespace corvalin::handheld {

class FormViewDialog;

// The colours of a Button or Popup are drawn from a palette the form view shares between every control
// of the same colours (see FormViewDialog::ApplyControlColours).
class FormPushButton : public QPushButton {
  Q_OBJECT
 public:
  FormPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) { setAutoDefault(false); }
  void SetFacePalette(const QPalette& palette);
  const QPalette& FacePalette() const { return face_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPalette face_;
  bool hasFace_ = false;
};

// A List item: the rows drawn from a shared palette as FormPushButton's face.
class FormList : public QTreeWidget {
  Q_OBJECT
 public:
  explicit FormList(QWidget* parent) : QTreeWidget(parent) {}
  void SetFacePalette(const QPalette& palette);
  const QPalette& FacePalette() const { return face_; }

 protected:
  void initViewItemOption(QStyleOptionViewItem* option) const override;

 private:
  QPalette face_;
  bool hasFace_ = false;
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
