/*
 * Implements the custom form item controls. FormTextEntry sends typed keys and pasted text through
 * Insert, which drops non-digits in digits-only mode and cuts the text to the room the limit
 * leaves. FormPushButton and FormList paint with a face palette handed to them instead of setting
 * it as their own palette. FormOwnerDrawButton hands all its painting to
 * FormViewDialog::PaintOwnerDrawn with its item index.
 */
#include "form_item_widgets.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextDocument>

#include "form_view.h"

namespace corvalin::handheld {

FormTextEntry::FormTextEntry(QWidget* parent) : QPlainTextEdit(parent) {
  // Tab stays in the entry instead of moving the focus.
  setTabChangesFocus(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  document()->setDocumentMargin(1);
}

void FormTextEntry::SetAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  QTextOption option = document()->defaultTextOption();
  option.setAlignment(alignment);
  document()->setDefaultTextOption(option);
}

void FormTextEntry::SetEntryText(const QString& text) {
  // Only the limit applies here: the digit filter is Insert's, so a loaded value shows whatever
  // characters it has.
  setPlainText(limit_ > 0 ? text.left(limit_) : text);
  QTextCursor cursor = textCursor();
  cursor.movePosition(QTextCursor::Start);
  setTextCursor(cursor);
}

void FormTextEntry::Insert(const QString& text) {
  QString typed = text;
  if (digitsOnly_) {
    QString digits;
    for (QChar c : typed)
      if (c.isDigit() || c == '\n') digits += c;
    typed = digits;
  }
  if (limit_ > 0) {
    const int selected = textCursor().selectedText().size();
    // characterCount includes the closing paragraph separator, hence the -1; selected text is
    // replaced, so it frees room. E.g. limit 10, 8 characters with 2 selected: room = 10 - (9 - 1
    // - 2) = 4.
    const int room = limit_ - (document()->characterCount() - 1 - selected);
    typed = typed.left(std::max(0, room));
  }
  // An empty result still replaces a selection, so typing over a selection at the limit deletes
  // it.
  if (!typed.isEmpty() || textCursor().hasSelection()) textCursor().insertText(typed);
}

void FormTextEntry::InsertLineBreak() { Insert(QStringLiteral("\n")); }

void FormTextEntry::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  // Ctrl combinations and non-printing keys (arrows, Backspace, Return) go to QPlainTextEdit, as
  // does everything in a read-only entry.
  const bool printable = !text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier);
  if (printable && !isReadOnly()) {
    Insert(text);
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void FormTextEntry::insertFromMimeData(const QMimeData* source) {
  // Only the text of dropped or pasted data is taken, under the same limits as typing.
  if (source && source->hasText() && !isReadOnly()) Insert(source->text());
}

void FormPushButton::SetFacePalette(const QPalette& palette) {
  face_ = palette;
  hasFace_ = true;
  update();
}

void FormPushButton::paintEvent(QPaintEvent*) {
  // As QPushButton paints, with the shared palette: a palette set on each new button would be a new
  // key of the style's pixmap cache for every record shown.
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Without a face palette the button paints with its own palette.
  if (hasFace_) option.palette = face_;
  painter.drawControl(QStyle::CE_PushButton, option);
}

void FormList::SetFacePalette(const QPalette& palette) {
  face_ = palette;
  hasFace_ = true;
  // The empty part of the list shows the item's background too.
  QPalette background = viewport()->palette();
  // Only the Base role is copied to the viewport; its other roles stay as they were.
  background.setColor(QPalette::Base, palette.color(QPalette::Base));
  viewport()->setPalette(background);
  viewport()->update();
}

void FormList::initViewItemOption(QStyleOptionViewItem* option) const {
  QTreeWidget::initViewItemOption(option);
  // Each row's option gets the face palette, so the row colours follow it.
  if (hasFace_) option->palette = face_;
}

FormOwnerDrawButton::FormOwnerDrawButton(FormViewDialog& view, int item, QWidget* parent)
    : QAbstractButton(parent), view_(view), item_(item) {}

void FormOwnerDrawButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The size is passed along, though the view may measure the item itself.
  view_.PaintOwnerDrawn(painter, item_, hasFocus(), size());
}

void FormOwnerDrawButton::keyPressEvent(QKeyEvent* event) {
  // The action key and the pad are the form view's (its key filter sees them first).
  QAbstractButton::keyPressEvent(event);
}

}  // namespace corvalin::handheld
