// The field report's dialogs and the two choice dialogs through the main window: Run Report refuses other
// field types and stays open (OK and double click), New Report leads back to the field choice, the results
// export writes the lines; Delete Records and Printing Output Format store and return their choices.
#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "corvalin_pdb.h"
#include "database_files.h"
#include "db_list_view.h"
#include "field_values.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "record_actions.h"
#include "record_image.h"
#include "report_choice_dialogs.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

const QString kTypesMessage = QStringLiteral(
    "Can only run reports on the following field types:\nInteger, Float, Checkbox, Time, Date, and Calculated.");

// "Counts": Name (Text), Count (Integer), Memo (Note) with three records.
void MakeCounts(const QString& path) {
  CorvalinPDB db;
  db.SetName("Counts");
  const struct {
    int type;
    const char* name;
  } fields[] = {{kFieldText, "Name"}, {kFieldInteger, "Count"}, {kFieldNote, "Memo"}};
  for (int j = 0; j < 3; ++j) {
    db.Layout().SetFieldType(j, fields[j].type);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", fields[j].name); });
  }
  for (const char* count : {"5", "7", "9"}) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(db, 0, "x", nullptr, buffer.data());
    SetFieldFromText(db, 1, count, nullptr, buffer.data());
    QCOMPARE(db.AddRecordEx(buffer.data(), 1), 1);
  }
  db.SetFilePath(QFile::encodeName(path).constData());
  QVERIFY(db.Save().ok);
}

struct Desktop {
  Desktop() : files(stubs.Neighbours()), actions(stubs.Neighbours()), dialogs(stubs.Neighbours()) {
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    actions.Attach(*main);
  }
  ~Desktop() { main.reset(); }
  bool Open(const QString& path) {
    const int slot = main->FindFreeWindowSlot();
    if (main->OpenDatabaseFile(path, slot) != 1) return false;
    TDBListView* w = DatabaseFiles::DatabaseWindow(*main, slot);
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    w->ActivateWindow();
    return true;
  }

  ScriptedDesktop scripted;
  StubNeighbours stubs;
  DatabaseFiles files;
  RecordActions actions;
  ReportChoiceDialogs dialogs;
  std::unique_ptr<TDatabaseListView> main;
};

}  // namespace

class ReportChoiceDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void RunReportRefusesOtherTypesAndLoopsOnNewReport();
  void ResultsExportWritesTheLines();
  void DeleteRecordsStoresTheScope();
  void PrintOutputFormatReturnsTheChoice();
  void OtherDesignDialogsPassOn();
};

// Actions > Run Report: a Text field (OK) and a Note field (double click) are refused with the type
// message while the list stays open; New Report shows the list again; OK ends.
void ReportChoiceDialogsTest::RunReportRefusesOtherTypesAndLoopsOnNewReport() {
  Desktop d;
  MakeCounts(d.scripted.Path(QStringLiteral("Counts.PDB")));
  QVERIFY(d.Open(d.scripted.Path(QStringLiteral("Counts.PDB"))));
  QStringList labels;
  auto pick = [&](int row) {
    d.scripted.dialogs.Expect(QStringLiteral("TSelectReportFieldForm"), [row, &d](QDialog& dialog) {
      auto& form = static_cast<TSelectReportFieldForm&>(dialog);
      QCOMPARE(form.windowTitle(), QStringLiteral("Run Report"));
      QCOMPARE(form.FieldsList->count(), 100);
      QCOMPARE(form.FieldsList->item(2)->text(), QStringLiteral("Memo"));
      form.FieldsList->setCurrentRow(0);  // Name, a Text field
      d.scripted.messages.Expect(kTypesMessage, QStringLiteral("ERROR"));
      form.OKButtonClick();
      QCOMPARE(form.result(), int(kModalNone));
      d.scripted.messages.Expect(kTypesMessage, QStringLiteral("ERROR"));
      emit form.FieldsList->itemDoubleClicked(form.FieldsList->item(2));  // Memo, a Note field
      QCOMPARE(form.result(), int(kModalNone));
      form.FieldsList->setCurrentRow(row);
      form.OKButtonClick();
      QCOMPARE(form.result(), int(kModalOk));
    });
  };
  auto results = [&](bool again) {
    d.scripted.dialogs.Expect(QStringLiteral("TReportResultsForm"), [again, &labels](QDialog& dialog) {
      auto& form = static_cast<TReportResultsForm&>(dialog);
      QCOMPARE(form.windowTitle(), QStringLiteral("Report Results"));
      QVERIFY(form.Results->font().fixedPitch());
      labels << form.ResultsForFieldLabel->text() + QLatin1Char('|') + form.Results->toPlainText().section('\n', 1, 1);
      if (again) form.NewReportButtonClick();
      else form.OKButtonClick();
    });
  };
  pick(1);
  results(true);
  pick(1);
  results(false);
  d.main->ActionsRunReportsExecute();
  d.scripted.Verify();
  QCOMPARE(labels, (QStringList{"Report Results for Field: Count|Number of Entries:  3",
                                "Report Results for Field: Count|Number of Entries:  3"}));
}

// "&Export" saves the lines, each ending in "\n", in Windows-1252; the dialog stays open.
void ReportChoiceDialogsTest::ResultsExportWritesTheLines() {
  ScriptedDesktop scripted;
  TReportResultsForm form(scripted.services);
  form.Show(QStringLiteral("Report Results for Field: Price"), QStringLiteral("Sum: 12\nAverage: 4 \u20ac"));
  const QString path = scripted.dir.filePath(QStringLiteral("report.txt"));
  scripted.files.saveAnswer = path;
  form.ExportButtonClick();
  QCOMPARE(form.result(), int(kModalNone));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("Sum: 12\nAverage: 4 \x80\n"));
  scripted.files.saveAnswer.clear();  // cancelled: nothing written
  QFile::remove(path);
  form.ExportButtonClick();
  QVERIFY(!QFile::exists(path));
  scripted.Verify();
}

// OK stores the chosen scope program-wide and gives it back; Cancel changes nothing. The first choice is
// selected when the dialog opens.
void ReportChoiceDialogsTest::DeleteRecordsStoresTheScope() {
  Desktop d;
  d.main->State().deleteScope = 0;
  int scope = -1;
  d.scripted.dialogs.Expect(QStringLiteral("TDeleteRecords"), [](QDialog& dialog) {
    auto& form = static_cast<TDeleteRecords&>(dialog);
    QCOMPARE(form.windowTitle(), QStringLiteral("Delete Records"));
    QCOMPARE(form.Choice(), 0);
    QCOMPARE(form.findChild<QRadioButton*>(QStringLiteral("DeleteScope1"))->text(),
             QStringLiteral("Only those Records _Outside_ of the current Filter Range"));
    form.SetChoice(2);
    form.OKButtonClick();
  });
  QCOMPARE(RunDeleteRecordsDialog(*d.main, scope), int(kModalOk));
  QCOMPARE(scope, 2);
  QCOMPARE(d.main->State().deleteScope, 2);
  d.scripted.dialogs.Expect(QStringLiteral("TDeleteRecords"), [](QDialog& dialog) {
    auto& form = static_cast<TDeleteRecords&>(dialog);
    form.SetChoice(1);
    form.CancelButtonClick();
  });
  scope = -1;
  QCOMPARE(d.dialogs.RunDeleteRecords(*d.main, scope), int(kModalCancel));
  QCOMPARE(scope, -1);
  QCOMPARE(d.main->State().deleteScope, 2);
  d.scripted.Verify();
  // Its OK deletes records: Return (Cancel is the default button) and Escape cancel on the dialog itself;
  // the printing layout's OK, which destroys nothing, stays the default.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    int kept = -1;
    TDeleteRecords form(kept);
    form.SetChoice(2);
    form.show();
    QVERIFY(form.CancelButton->isDefault() && !form.OKButton->isDefault());
    QTest::keyClick(&form, key);
    QVERIFY(!form.isVisible());  // closed: Cancel (Return) or rejected (Escape), never OK
    QVERIFY(form.result() != int(kModalOk));
    QCOMPARE(kept, -1);
  }
  // Tab goes from the choices to Cancel, then to OK; the focused button is the default (drawn so) and the
  // one Return and Space press, and back on Cancel the default is Cancel again.
  {
    int kept = -1;
    TDeleteRecords form(kept);
    form.SetChoice(2);
    form.show();
    QApplication::setActiveWindow(&form);
    form.findChild<QRadioButton*>(QStringLiteral("DeleteScope2"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.CancelButton));
    QVERIFY(form.CancelButton->isDefault() && !form.OKButton->isDefault());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.OKButton));
    QVERIFY(form.OKButton->isDefault() && !form.CancelButton->isDefault());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.CancelButton));
    QVERIFY(form.CancelButton->isDefault() && !form.OKButton->isDefault());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(form.result(), int(kModalCancel));
    QCOMPARE(kept, -1);
  }
  TPrintOutputFormat layout;
  layout.SetChoice(0);
  layout.show();
  QTest::keyClick(&layout, Qt::Key_Return);
  QCOMPARE(layout.result(), int(kModalOk));
}

void ReportChoiceDialogsTest::PrintOutputFormatReturnsTheChoice() {
  Desktop d;
  for (int choice : {1, 0}) {
    d.scripted.dialogs.Expect(QStringLiteral("TPrintOutputFormat"), [choice](QDialog& dialog) {
      auto& form = static_cast<TPrintOutputFormat&>(dialog);
      QCOMPARE(form.windowTitle(), QStringLiteral("Printing Output Format"));
      QCOMPARE(form.findChild<QRadioButton*>(QStringLiteral("SelectOutputFormat0"))->text(),
               QStringLiteral("Record View Format (Vertical Rows, following links)"));
      QCOMPARE(form.Choice(), -1);
      form.SetChoice(choice);
      form.OKButtonClick();
    });
    int format = -1;
    QCOMPARE(d.main->Neighbours().design->RunPrintOutputFormat(*d.main, format), int(kModalOk));
    QCOMPARE(format, choice);
  }
  // With neither layout chosen OK is grey and does nothing (it would print nothing): the dialog stays
  // until a layout is chosen or it is cancelled.
  d.scripted.dialogs.Expect(QStringLiteral("TPrintOutputFormat"), [](QDialog& dialog) {
    auto& form = static_cast<TPrintOutputFormat&>(dialog);
    QVERIFY(!form.OKButton->isEnabled());
    form.OKButtonClick();
    QCOMPARE(form.result(), int(kModalNone));
    form.SetChoice(1);
    QVERIFY(form.OKButton->isEnabled());
    form.CancelButtonClick();
  });
  int format = 5;
  QCOMPARE(RunPrintOutputFormatDialog(*d.main, format), int(kModalCancel));
  QCOMPARE(format, 5);
  {
    TPrintOutputFormat shown;
    shown.show();
    QTest::keyClick(&shown, Qt::Key_Return);  // the default button is grey: nothing happens
    QVERIFY(shown.isVisible());
    QTest::mouseClick(shown.findChild<QRadioButton*>(QStringLiteral("SelectOutputFormat1")), Qt::LeftButton);
    QVERIFY(shown.OKButton->isEnabled());
    QTest::keyClick(shown.OKButton, Qt::Key_Return);
    QCOMPARE(shown.result(), int(kModalOk));
    QCOMPARE(shown.Choice(), 1);
  }
  d.scripted.dialogs.Expect(QStringLiteral("TPrintOutputFormat"),
                            [](QDialog& dialog) { static_cast<TPrintOutputFormat&>(dialog).CancelButtonClick(); });
  format = -1;
  QCOMPARE(RunPrintOutputFormatDialog(*d.main, format), int(kModalCancel));
  QCOMPARE(format, -1);
  d.scripted.Verify();
}

// The members it does not answer go to the seam it took over, which it gives back when it goes.
void ReportChoiceDialogsTest::OtherDesignDialogsPassOn() {
  StubNeighbours stubs;
  DesignDialogs* before = stubs.Neighbours().design;
  {
    ReportChoiceDialogs dialogs(stubs.Neighbours());
    QCOMPARE(stubs.Neighbours().design, static_cast<DesignDialogs*>(&dialogs));
  }
  QCOMPARE(stubs.Neighbours().design, before);
}

QTEST_MAIN(ReportChoiceDialogsTest)
#include "report_choice_dialogs_test.moc"
