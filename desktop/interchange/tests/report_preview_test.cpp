// Print Report in the main window: the message without templates, the chooser's list and Cancel (nothing
// written), the spool of the listed records and its preview copy, Save over an existing file, Back to the
// chooser, printing to a PDF that pdftotext reads, the report of an active designed-form window after its
// commit, and the page decoding of the preview.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "database_files.h"
#include "db_list_view.h"
#include "desktop_state.h"
#include "field_values.h"
#include "main_window.h"
#include "record_actions.h"
#include "registry_store.h"
#include "report_fixture.h"
#include "report_preview.h"
#include "report_template.h"
#include "report_template_command.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;
using namespace report_fixture;

namespace {

// Prints documents into a PDF file.
class PdfPrint : public PrintService {
 public:
  // Renders the document straight into a PDF at `path` whatever the parent widget, and always
  // answers true; `printed` counts the calls so PrintMakesAPdfOfTheValues can check that the
  // report was printed exactly once.
  bool Print(QWidget*, QTextDocument& document) override {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    document.print(&printer);
    ++printed;
    return true;
  }
  QString path;
  int printed = 0;
};

// A designed-form record window whose OK stores a new name into the record it shows.
class FakeFormWindow : public RecordWindow {
 public:
  // Keeps a pointer to the database and the index of the record it stands for; the test that
  // builds it keeps the database alive for as long as the window is used.
  FakeFormWindow(CorvalinPDB* db, uint32_t record) : db_(db), record_(record) {}
  QWidget* Widget() override { return widget; }
  bool IsDesignedForm() const override { return designed; }
  void ShowRecord() override {}
  // Logs the call, then copies the shown record, sets its field 0 (Name) to "Bobby" and puts it
  // back at the same index. For record 1, Bob with Amount 0, a report made after this commit shows
  // "Bobby: 0".
  void OKClick() override {
    calls << QStringLiteral("OKClick");
    RecordBuffer buffer = db_->GetRecordCopy(record_);
    SetFieldFromText(*db_, 0, "Bobby", nullptr, buffer.get());
    uint32_t index = record_;
    PutRecordKeepingValues(*db_, &index, buffer.get(), 0, 0);
  }
  // Commit takes the same path as OK, so whichever of the two the report command calls, `calls`
  // gets one "OKClick" and the record changes the same way.
  void CommitRecord(const CloseOptions& = {}) override { OKClick(); }
  void CopyRecordToNew() override {}
  void DeleteRecord() override {}
  void CopyFromFocusedEdit() override {}
  void CutFromFocusedEdit() override {}
  void PasteToFocusedEdit() override {}
  uint32_t RecordShown() const override { return record_; }
  QWidget* widget = new QWidget;
  // Cleared by DesignedFormIsCommittedFirst so that the same object can then stand for the record
  // editor.
  bool designed = true;
  QStringList calls;

 private:
  CorvalinPDB* db_;
  uint32_t record_;
};

struct Desktop {
  // Members are built in declaration order, so `stubs` exists before `files`, `actions` and
  // `reports` take its neighbours, and `actions` exists before `reports` is given it.
  Desktop() : files(stubs.Neighbours()), actions(stubs.Neighbours()), reports(stubs.Neighbours(), actions) {
    // TMPDIR is set before ReportSpoolFolder is called below and is cleared in the destructor, so
    // it holds only while this desktop lives.
    qputenv("TMPDIR", QFile::encodeName(scripted.dir.path()));
    // The PDF printer is put into the services before the main window is made from them.
    scripted.services.printer = &pdf;
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    actions.Attach(*main);
    folder = scripted.dir.path();
    reportsFolder = QDir(folder).filePath(QStringLiteral("reports"));
    QDir().mkpath(reportsFolder);
    // Every golden file is copied into the scratch "reports" folder, so the tests can delete or
    // change templates there without touching the source copies that Golden reads.
    for (const QString& name : QDir(GoldenFolder()).entryList(QDir::Files)) {
      QFile::copy(QDir(GoldenFolder()).filePath(name), QDir(reportsFolder).filePath(name));
    }
    // ReportsPath is pointed at the copies; ReportsFolderDefault checks that
    // ReportTemplateCommand::ReportsFolder gives this folder back.
    main->Registry().WriteString(kExplorerRegistryKey, "ReportsPath", QFile::encodeName(reportsFolder).toStdString());
    std::string spoolFolder;
    ReportSpoolFolder(&spoolFolder);
    // The report is spooled to spool.htm and its preview copy to spool2.htm in the same folder;
    // the tests read both after the preview closes.
    spool = QDir(QFile::decodeName(QByteArray::fromStdString(spoolFolder))).filePath(QStringLiteral("spool.htm"));
    preview = QDir(QFile::decodeName(QByteArray::fromStdString(spoolFolder))).filePath(QStringLiteral("spool2.htm"));
  }
  ~Desktop() {
    // The main window goes first, while TMPDIR still points at the scratch folder.
    main.reset();
    qunsetenv("TMPDIR");
  }
  // Answers nullptr when OpenDatabaseFile does not return 1; otherwise the new window is made the
  // active MDI child, because PrintReportClick reports on the active window.
  TDBListView* Open(const QString& name) {
    const int slot = main->FindFreeWindowSlot();
    if (main->OpenDatabaseFile(QDir(folder).filePath(name), slot) != 1) return nullptr;
    TDBListView* w = DatabaseFiles::DatabaseWindow(*main, slot);
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    w->ActivateWindow();
    return w;
  }
  // The chooser's answer: the template to take, or Cancel for an empty name.
  void Choose(const QString& name, QStringList* offered = nullptr) {
    // Each call queues one chooser answer. With `offered` given, the list's items are recorded in
    // order, then the window title and the prompt, which is the order
    // ChooserListsAndCancelWritesNothing compares.
    scripted.dialogs.Expect(QStringLiteral("TChooseTemplate"), [name, offered](QDialog& d) {
      auto& chooser = static_cast<TChooseTemplate&>(d);
      if (offered) {
        for (int i = 0; i < chooser.TemplateList->count(); ++i) *offered << chooser.TemplateList->item(i)->text();
        *offered << chooser.windowTitle() << chooser.PromptLabel->text();
      }
      if (name.isEmpty()) {
        chooser.CancelButtonClick();
        return;
      }
      // If no item has that exact name, value(0) is null and no template is selected before Next.
      chooser.TemplateList->setCurrentItem(chooser.TemplateList->findItems(name, Qt::MatchExactly).value(0));
      chooser.NextButtonClick();
    });
  }
  void Preview(std::function<void(TReportPreview&)> handler) {
    scripted.dialogs.Expect(QStringLiteral("TReportPreview"),
                            [handler](QDialog& d) { handler(static_cast<TReportPreview&>(d)); });
  }

  ScriptedDesktop scripted;
  PdfPrint pdf;
  StubNeighbours stubs;
  DatabaseFiles files;
  RecordActions actions;
  ReportTemplateCommand reports;
  std::unique_ptr<TDatabaseListView> main;
  QString folder, reportsFolder, spool, preview;
};

// Reads the golden file from the source folder, not the scratch copy; an unreadable file gives
// "<unreadable>", so a comparison fails rather than matching an empty file.
QByteArray Golden(const QString& name) { return ReadFile(QDir(GoldenFolder()).filePath(name)); }

}  // namespace

class ReportPreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void NoTemplatesForTheDatabase();
  void ChooserListsAndCancelWritesNothing();
  void PreviewSaveAndBack();
  void PrintMakesAPdfOfTheValues();
  void ListedRecordsOnly();
  void MissingLinkedDatabaseSaysSoOnce();
  void DesignedFormIsCommittedFirst();
  void ReportsFolderDefault();
  void DecodeReportPage_data();
  void DecodeReportPage();
};

void ReportPreviewTest::NoTemplatesForTheDatabase() {
  Desktop d;
  QVERIFY(MakeOrders(d.folder));
  QVERIFY(d.Open(QStringLiteral("Lines.PDB")));
  // Lines.PDB is open, and once other.htm is gone the folder has no template for it, so only the
  // error message is expected and no spool is written.
  QVERIFY(QFile::remove(QDir(d.reportsFolder).filePath(QStringLiteral("other.htm"))));
  d.scripted.messages.Expect(QStringLiteral("Error: No Report Templates Defined for this Database"),
                             QStringLiteral("Error"));
  d.main->PrintReportClick();
  QVERIFY(!QFile::exists(d.spool));
  d.scripted.Verify();
}

void ReportPreviewTest::ChooserListsAndCancelWritesNothing() {
  Desktop d;
  QVERIFY(MakeOrders(d.folder));
  QVERIFY(d.Open(QStringLiteral("Orders.PDB")));
  QStringList offered;
  // An empty name makes the chooser press Cancel while it records what it offered.
  d.Choose(QString(), &offered);
  d.main->PrintReportClick();
  QCOMPARE(offered, (QStringList{"caps", "firsts", "lines", "summary", "Choose Report Template",
                                 "Choose the Report Template to use for Report"}));
  QVERIFY(!QFile::exists(d.spool));
  QVERIFY(!QFile::exists(d.preview));
  d.scripted.Verify();
}

void ReportPreviewTest::PreviewSaveAndBack() {
  Desktop d;
  QVERIFY(MakeOrders(d.folder));
  QVERIFY(d.Open(QStringLiteral("Orders.PDB")));
  const QString saved = QDir(d.folder).filePath(QStringLiteral("saved.htm"));
  // The existing file is longer than the report, so comparing it to summary.spool afterwards shows
  // that Save replaces the whole file and leaves no tail behind.
  QVERIFY(WriteFile(saved, "an older file, longer than the report that replaces it............................"
                           "................................................................................"
                           "................................................................................"));
  d.scripted.files.saveAnswer = saved;
  QString shown;
  // One PrintReportClick walks all four queued answers: summary, its preview (Save, then Back to
  // the chooser), caps, then its preview (Finish).
  d.Choose(QStringLiteral("summary"));
  d.Preview([&](TReportPreview& p) {
    shown = p.HTMLViewer->toPlainText();
    QVERIFY(p.SaveButtonClick());
    p.BackButtonClick();
  });
  QByteArray capsSpool, capsPreview;
  d.Choose(QStringLiteral("caps"));
  d.Preview([&](TReportPreview& p) {
    // Both files are read while the caps preview is still open, before Finish.
    capsSpool = ReadFile(d.spool);
    capsPreview = ReadFile(d.preview);
    p.FinishButtonClick();
  });
  d.main->PrintReportClick();
  d.scripted.Verify();
  QVERIFY2(shown.contains(QStringLiteral("Ann: 5 paid")) && shown.contains(QStringLiteral("Cy: 12")), qPrintable(shown));
  QVERIFY(!shown.contains(QStringLiteral("<field")));
  // The saved file is the preview copy of the summary (no control characters in it to leave out).
  QCOMPARE(ReadFile(saved), Golden(QStringLiteral("summary.spool")));
  // The preview copy leaves out the tab of the template; the spool keeps it. Both stay after the report.
  const QByteArray head("<HTML><HEAD><TITLE>Database Report</TITLE></HEAD><BODY>\n");
  // The caps template carries a tab before each name: it stays in the spool and is dropped from
  // the preview copy.
  QCOMPARE(capsSpool, head + "<b>\tAnn</b>\n<b>\tBob</b>\n<b>\tCy</b>\n</BODY></HTML>");
  QCOMPARE(capsPreview, head + "<b>Ann</b>\n<b>Bob</b>\n<b>Cy</b>\n</BODY></HTML>");
  // After Finish the spool still holds the caps report, so it is kept after the report closes.
  QCOMPARE(ReadFile(d.spool), capsSpool);
}

void ReportPreviewTest::PrintMakesAPdfOfTheValues() {
  const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  // Without pdftotext the PDF cannot be read back, so the test is skipped instead of failed.
  if (pdftotext.isEmpty()) QSKIP("pdftotext (poppler-utils) is not installed");
  Desktop d;
  QVERIFY(MakeOrders(d.folder));
  QVERIFY(d.Open(QStringLiteral("Orders.PDB")));
  d.pdf.path = QDir(d.folder).filePath(QStringLiteral("report.pdf"));
  d.Choose(QStringLiteral("lines"));
  d.Preview([](TReportPreview& p) {
    QVERIFY(p.PrintButtonClick());
    p.FinishButtonClick();
  });
  d.main->PrintReportClick();
  d.scripted.Verify();
  QCOMPARE(d.pdf.printed, 1);
  QProcess process;
  // "-layout" keeps the text in its page positions, and "-" sends it to standard output, which is
  // read below.
  process.start(pdftotext, {QStringLiteral("-layout"), d.pdf.path, QStringLiteral("-")});
  QVERIFY(process.waitForFinished(30000));
  const QString text = QString::fromUtf8(process.readAllStandardOutput());
  for (const char* value : {"Pen [Nib] [Cap]", "Pad [Cover]", "Ink"}) {
    QVERIFY2(text.contains(QLatin1String(value)), qPrintable(QStringLiteral("%1 not in: %2").arg(value, text)));
  }
  // Nut points at link 1 but at a parent other than Ann's record (header 9), so the lines report
  // leaves it out.
  QVERIFY(!text.contains(QStringLiteral("Nut")));
}

// Only the records the window lists go into the report.
void ReportPreviewTest::ListedRecordsOnly() {
  Desktop d;
  QVERIFY(MakeOrders(d.folder));
  TDBListView* w = d.Open(QStringLiteral("Orders.PDB"));
  QVERIFY(w);
  // Filter row 0 on Amount from 1 to 100 keeps Ann (5) and Cy (12) and drops Bob (0).
  FilterRow row = w->Database()->GetInfo().filterRows[0];
  row.enabled = 1;
  row.field = 3;  // Amount from 1 to 100: Ann and Cy
  row.low = 1;
  row.high = 100;
  w->Database()->Layout().SetFilterRow(0, row);
  d.Choose(QStringLiteral("summary"));
  d.Preview([](TReportPreview& p) { p.FinishButtonClick(); });
  d.main->PrintReportClick();
  d.scripted.Verify();
  const QByteArray head("<HTML><HEAD><TITLE>Database Report</TITLE></HEAD><BODY>\n");
  QCOMPARE(ReadFile(d.spool), head + "\n<h1>Orders by Name</h1>\n<p>Ann: 5 paid</p>\n\n\n<p>Cy: 12</p>\n</BODY></HTML>");
  // Clears the modified mark before the desktop is torn down.
  w->Database()->SetModified(0);
}

// The follow parts of all three orders write nothing, with one message for the report.
void ReportPreviewTest::MissingLinkedDatabaseSaysSoOnce() {
  Desktop d;
  QVERIFY(MakeOrders(d.folder));
  // With Lines.PDB gone, each of the three orders reaches the template's follow part; the single
  // queued message shows it is said once per report.
  QVERIFY(QFile::remove(QDir(d.folder).filePath(QStringLiteral("Lines.PDB"))));
  QVERIFY(d.Open(QStringLiteral("Orders.PDB")));
  d.Choose(QStringLiteral("lines"));
  d.scripted.messages.Expect(QStringLiteral("Linked Database is not present in this user's folder!"),
                             QStringLiteral("ERROR"));
  d.Preview([](TReportPreview& p) { p.FinishButtonClick(); });
  d.main->PrintReportClick();
  d.scripted.Verify();
  // One part for each order: the follow part writes an empty list and the rest of the template
  // follows.
  const QByteArray part("<ul></ul><p>a < b <i>c</i>\n");
  QCOMPARE(ReadFile(d.spool),
           "<HTML><HEAD><TITLE>Database Report</TITLE></HEAD><BODY>\n" + part + part + part + "</BODY></HTML>");
}

// With a designed-form window active its record is committed, then reported alone; with the record
// editor active nothing happens.
void ReportPreviewTest::DesignedFormIsCommittedFirst() {
  Desktop d;
  QVERIFY(MakeOrders(d.folder));
  TDBListView* w = d.Open(QStringLiteral("Orders.PDB"));
  QVERIFY(w);
  // Record 1 is Bob; the window's OK renames it before the report reads it.
  FakeFormWindow form(w->Database(), 1);
  QMdiSubWindow* sub = d.main->MdiArea()->addSubWindow(form.widget);
  w->AdoptFormView(&form);
  // The form's sub-window is made active, so PrintReportClick sees the designed form and not the
  // list.
  d.main->MdiArea()->setActiveSubWindow(sub);
  d.Choose(QStringLiteral("summary"));
  d.Preview([](TReportPreview& p) { p.FinishButtonClick(); });
  d.main->PrintReportClick();
  d.scripted.Verify();
  QCOMPARE(form.calls, QStringList{"OKClick"});
  const QByteArray head("<HTML><HEAD><TITLE>Database Report</TITLE></HEAD><BODY>\n");
  QCOMPARE(ReadFile(d.spool), head + "\n<h1>Orders by Name</h1>\n<p>Bobby: 0</p>\n</BODY></HTML>");

  // No chooser or preview is queued for this second click, so Verify passes only if nothing is
  // shown; `calls` staying at one OKClick shows the editor was not committed.
  form.designed = false;  // now it stands for the record editor
  w->AdoptFormView(nullptr);
  w->AdoptEditor(&form);
  d.main->PrintReportClick();
  QCOMPARE(form.calls, QStringList{"OKClick"});
  d.scripted.Verify();
  w->AdoptEditor(nullptr);
  // Clears the modified mark that the commit left, before the desktop is torn down.
  w->Database()->SetModified(0);
}

void ReportPreviewTest::ReportsFolderDefault() {
  Desktop d;
  QCOMPARE(ReportTemplateCommand::ReportsFolder(*d.main), d.reportsFolder);
  d.main->Registry().WriteString(kExplorerRegistryKey, "ReportsPath", "");
  // With ReportsPath empty the folder falls back to a fixed "reports" folder under the program's
  // bin folder.
  QCOMPARE(ReportTemplateCommand::ReportsFolder(*d.main), QStringLiteral("/opt/corvalin/bin/reports"));
}

void ReportPreviewTest::DecodeReportPage_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("text");
  // Without a declared charset the bytes read as Windows-1252, so 0x80 becomes the euro sign and
  // 0xE9 becomes é.
  QTest::addRow("Windows-1252 by default") << QByteArray("<p>\x80 caf\xe9</p>") << QString::fromUtf8("<p>€ café</p>");
  QTest::addRow("declared UTF-8") << QByteArray("<meta charset=\"utf-8\"><p>caf\xc3\xa9</p>")
                                  << QString::fromUtf8("<meta charset=\"utf-8\"><p>café</p>");
  QTest::addRow("declared in content") << QByteArray("<META content=\"text/html; CHARSET=UTF-8\">\xe2\x82\xac")
                                       << QString::fromUtf8("<META content=\"text/html; CHARSET=UTF-8\">€");
  // A declared Latin-1 page is still read as Windows-1252, which is why 0x80 decodes to the euro
  // sign.
  QTest::addRow("declared Latin-1 reads as Windows-1252") << QByteArray("<meta charset=iso-8859-1>\x80")
                                                         << QString::fromUtf8("<meta charset=iso-8859-1>€");
  // An unknown charset name falls back to Windows-1252.
  QTest::addRow("unknown charset") << QByteArray("<meta charset=x-nothing>\xe9")
                                   << QString::fromUtf8("<meta charset=x-nothing>é");
}

void ReportPreviewTest::DecodeReportPage() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, text);
  QCOMPARE(corvalin::DecodeReportPage(bytes), text);
}

QTEST_MAIN(ReportPreviewTest)
#include "report_preview_test.moc"
