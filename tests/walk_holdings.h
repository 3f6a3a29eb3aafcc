// What a walk of a program's commands holds of a database file: its fields, each record's values, the
// popup items, the views and the bytes of its forms data file, read again from the file after the
// command; a command may add to them, never take away (destroying_actions.h).
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <map>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "display_text.h"

namespace corvalin::destroying_actions {

// What the user has in a database file, as the walk holds it: the fields, each record's values, the
// popup items, the views, and the forms file's bytes.
struct Holdings {
  QStringList fields;
  QStringList records;
  std::map<int, QStringList> popups;
  QStringList views;
  QByteArray forms;
};

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline Holdings Read(const QString& path, const QString& formsPath) {
  Holdings h;
  CorvalinPDB db;
  if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) return h;
  const DbInfoRecord& info = db.GetInfo();
  for (int j = 0; j < kFieldCount; ++j) {
    if (info.fields[j].type == kFieldNotUsed) continue;
    h.fields << QStringLiteral("%1:%2:%3").arg(j).arg(QString::fromLatin1(info.fields[j].name)).arg(info.fields[j].type);
    QStringList items;
    for (int n = 0; n < db.Popups().PopupItemCount(j); ++n) {
      char text[300] = {};
      db.Popups().PopupItemTextAt(text, sizeof text, j, n);
      items << QString::fromLatin1(text);
    }
    if (!items.isEmpty()) h.popups[j] = items;
  }
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    QStringList values;
    for (int j = 0; j < kFieldCount; ++j) {
      if (info.fields[j].type == kFieldNotUsed) continue;
      char text[300] = {};
      GetFieldText(db, i, j, text, sizeof text, 0);
      values << QString::fromLatin1(text);
    }
    h.records << values.join(QLatin1Char('|'));
  }
  for (uint32_t v = 0; v < info.viewCount && v < kViewCount; ++v) h.views << QString::fromLatin1(info.views[v].name);
  h.forms = ReadAll(formsPath);
  return h;
}

// What `after` lost of `before` (empty when it keeps all): a record, a popup item or a view may be added,
// nothing may go; the fields and the forms file stay as they were.
inline QStringList Lost(const Holdings& before, const Holdings& after) {
  QStringList lost;
  if (after.fields != before.fields) lost << QStringLiteral("fields: %1").arg(after.fields.join(QLatin1Char(',')));
  QStringList records = after.records;
  for (const QString& r : before.records) {
    if (!records.removeOne(r)) lost << QStringLiteral("record: %1").arg(r);
  }
  for (const auto& [field, items] : before.popups) {
    const QStringList now = after.popups.count(field) ? after.popups.at(field) : QStringList();
    for (const QString& item : items)
      if (!now.contains(item)) lost << QStringLiteral("popup item %1 of field %2").arg(item).arg(field);
  }
  for (const QString& v : before.views)
    if (!after.views.contains(v)) lost << QStringLiteral("view: %1").arg(v);
  if (after.forms != before.forms) lost << QStringLiteral("forms file changed (%1 bytes)").arg(after.forms.size());
  return lost;
}

}  // namespace corvalin::destroying_actions
