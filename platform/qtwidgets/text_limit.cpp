#include "text_limit.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

namespace corvalin {

void LimitPlainText(QPlainTextEdit* edit, int limit) {
  if (limit < 0) return;
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit] {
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
