#include <QApplication>
#include <QtTest>

#include "edit_record_dialog.h"

class HandheldEditorTest : public QObject {
  Q_OBJECT
 private slots:
  void valueColumnWidth() { QCOMPARE(corvalin::handheld::ValueColumnWidthFor(168, 0), 84); }
};

QTEST_MAIN(HandheldEditorTest)
#include "handheld_editor_test.moc"
