#include "text_limit.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVariant>

namespace corvalin {

namespace {

// The limit an edit keeps, as a property of the edit, so that a later call only changes it.
constexpr char kLimitProperty[] = "corvalinTextLimit";

}  // namespace

void LimitPlainText(QPlainTextEdit* edit, int limit) {
  if (limit < 0) return;
  const bool watched = edit->property(kLimitProperty).isValid();
  edit->setProperty(kLimitProperty, limit);
  if (watched) return;
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
    const int limit = edit->property(kLimitProperty).toInt();
    const QString text = edit->toPlainText();
    if (text.size() <= limit) return;
    const int position = qMin(edit->textCursor().position(), limit);
    {
      const QSignalBlocker block(edit);
      edit->setPlainText(text.left(limit));
    }
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(position);
    edit->setTextCursor(cursor);
  });
}

}  // namespace corvalin
