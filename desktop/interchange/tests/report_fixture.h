// Test fixture of the report template tests: three linked databases in a scratch folder.
//   Orders: Name (Text), Lines (Link to Lines by its field 2), Paid (Check-Box), Amount (Integer)
//     Ann (link 1, paid, 5), Bob (link 2, not paid, 0), Cy (link 3, no Paid value, 12)
//   Lines: Item (Text), Order (Linked to Orders), Parts (Link to Parts by its field 2)
//     Pen (Ann, link 10), Ink (Bob, link 11), Pad (Ann, link 12), Nut (a record of an Order of link
//     1 but of another parent record: not Ann's)
//   Parts: Part (Text), Line (Linked to Lines)
//     Nib (Pen), Cap (Pen), Cover (Pad)
// Templates are written beside them into a "reports" folder.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include "database_handle.h"
#include "field_test_records.h"

namespace report_fixture {

// A record header of its own for every record, so that parents are told apart by their keys.
inline RecordSyncHeader HeaderOf(uint8_t id) {
  RecordSyncHeader h = TestHeader();
  h.id[7] = id;
  return h;
}

inline void Name(CorvalinPDB& db, int field, int type, const char* name) {
  FieldChange f(db, field, type);
  std::snprintf(f->name, sizeof f->name, "%s", name);
}

inline void LinkTo(CorvalinPDB& db, int field, const char* other, int otherField) {
  FieldDefinition f = db.GetInfo().fields[field];
  std::memset(f.numberTexts, 0, sizeof f.numberTexts);
  std::snprintf(f.numberTexts, sizeof f.numberTexts, "%s", other);
  f.formulaHeader2 = static_cast<uint8_t>(otherField);
  db.Layout().SetFieldDefinition(field, f);
}

inline bool Save(CorvalinPDB& db, const QString& path) {
  db.SetFilePath(QFile::encodeName(path).constData());
  return db.Save().ok;
}

// Writes the three databases into `folder`; false when one cannot be saved.
inline bool MakeOrders(const QString& folder) {
  CorvalinPDB orders, lines, parts;
  orders.SetName("Orders");
  Name(orders, 0, kFieldText, "Name");
  Name(orders, 1, kFieldLink, "Lines");
  LinkTo(orders, 1, "Lines", 1);
  Name(orders, 2, kFieldCheckBox, "Paid");
  Name(orders, 3, kFieldInteger, "Amount");
  AddImage(orders, ImageBuilder(true, HeaderOf(1)).Text("Ann").U32(1).Bytes({1}).U32(5).End());
  AddImage(orders, ImageBuilder(true, HeaderOf(2)).Text("Bob").U32(2).Bytes({0}).U32(0).End());
  AddImage(orders, ImageBuilder(true, HeaderOf(3)).Text("Cy").U32(3).Empty().U32(12).End());

  lines.SetName("Lines");
  Name(lines, 0, kFieldText, "Item");
  Name(lines, 1, kFieldLinked, "Order");
  LinkTo(lines, 1, "Orders", 0);
  Name(lines, 2, kFieldLink, "Parts");
  LinkTo(lines, 2, "Parts", 1);
  AddImage(lines, ImageBuilder(true, HeaderOf(11)).Text("Pen").Bytes(LinkedValue(1, HeaderOf(1), "Ann")).U32(10).End());
  AddImage(lines, ImageBuilder(true, HeaderOf(12)).Text("Ink").Bytes(LinkedValue(2, HeaderOf(2), "Bob")).U32(11).End());
  AddImage(lines, ImageBuilder(true, HeaderOf(13)).Text("Pad").Bytes(LinkedValue(1, HeaderOf(1), "Ann")).U32(12).End());
  AddImage(lines, ImageBuilder(true, HeaderOf(14)).Text("Nut").Bytes(LinkedValue(1, HeaderOf(9), "Old")).U32(13).End());

  parts.SetName("Parts");
  Name(parts, 0, kFieldText, "Part");
  Name(parts, 1, kFieldLinked, "Line");
  LinkTo(parts, 1, "Lines", 0);
  AddImage(parts, ImageBuilder(true, HeaderOf(21)).Text("Nib").Bytes(LinkedValue(10, HeaderOf(11), "Pen")).End());
  AddImage(parts, ImageBuilder(true, HeaderOf(22)).Text("Cap").Bytes(LinkedValue(10, HeaderOf(11), "Pen")).End());
  AddImage(parts, ImageBuilder(true, HeaderOf(23)).Text("Cover").Bytes(LinkedValue(12, HeaderOf(13), "Pad")).End());

  const QDir dir(folder);
  return Save(orders, dir.filePath(QStringLiteral("Orders.PDB"))) && Save(lines, dir.filePath(QStringLiteral("Lines.PDB"))) &&
         Save(parts, dir.filePath(QStringLiteral("Parts.PDB")));
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The folder of the golden files beside this header.
inline QString GoldenFolder() {
  // The build may compile with paths relative to the build folder (ccache), so __FILE__ is only the
  // fallback when the test runs outside CTest.
  const QByteArray source = qgetenv("CORVALIN_SOURCE_DIR");
  if (!source.isEmpty())
    return QDir(QString::fromLocal8Bit(source)).filePath(QStringLiteral("desktop/interchange/tests/report_golden"));
  return QFileInfo(QString::fromUtf8(__FILE__)).absoluteDir().filePath(QStringLiteral("report_golden"));
}

}  // namespace report_fixture
