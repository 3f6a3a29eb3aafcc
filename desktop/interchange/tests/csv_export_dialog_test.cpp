// The CSV export through the main window (File > Export and the "Export Database" dialog): the proposed
// file name, the options kept between exports, the messages, the bitmap files read by Qt, and the progress
// window, which lets painting and posted events through while it runs but no user input.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QTest>

#include "internal/field_bytes.h"
#include "corvalin_pdb.h"
#include "csv_desktop_fixture.h"
#include "csv_export_dialog.h"
#include "csv_interchange.h"
#include "database_files.h"
#include "db_list_view.h"
#include "field_values.h"
#include "image_bits.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "progress_form.h"
#include "record_actions.h"
#include "record_image.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;
using csv_fixture::ReadAll;

namespace {

// Counts the events of the kinds it watches that reach a widget.
class EventProbe : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == kPing) ++pings;
    return QObject::eventFilter(watched, event);
  }
  static constexpr QEvent::Type kPing = static_cast<QEvent::Type>(QEvent::User + 7);
  int pings = 0;
};

// "Stock": Name (Text), Notes (Note), Pic (Image), Qty (Integer); Ann has a picture, Bob has none.
void MakeStock(const QString& path) {
  CorvalinPDB db;
  db.SetName("Stock");
  const struct {
    int type;
    const char* name;
  } fields[] = {{kFieldText, "Name"}, {kFieldNote, "Notes"}, {kFieldImage, "Pic"}, {kFieldInteger, "Qty"}};
  for (int j = 0; j < 4; ++j) {
    db.Layout().SetFieldType(j, fields[j].type);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", fields[j].name); });
  }
  std::vector<uint8_t> picture(kImageValueSize, 0);
  for (int x = 0; x < kImageWidth; ++x) SetImagePixel(picture.data(), x, 10, true);
  const struct {
    const char *name, *notes, *qty;
    bool pic;
  } rows[] = {{"Ann", "first\nsecond", "3", true}, {"Bob, Jr.", "", "5", false}};
  for (const auto& r : rows) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(db, 0, r.name, nullptr, buffer.data());
    SetFieldFromText(db, 1, r.notes, nullptr, buffer.data());
    SetFieldFromText(db, 3, r.qty, nullptr, buffer.data());
    if (r.pic) SetFieldValue(2, picture.data(), buffer.data(), db);
    QCOMPARE(db.AddRecordEx(buffer.data(), 1), 1);
  }
  db.SetFilePath(QFile::encodeName(path).constData());
  QVERIFY(db.Save().ok);
}

struct Desktop : csv_fixture::CsvDesktop {
  // Expects the export dialog; `fill` sets its controls, then "&Export Database" is pressed.
  void ExpectExport(std::function<void(TExportDatabase&)> fill) {
    scripted.dialogs.Expect(QStringLiteral("TExportDatabase"), [fill](QDialog& dialog) {
      auto& form = static_cast<TExportDatabase&>(dialog);
      QCOMPARE(form.windowTitle(), QStringLiteral("Export Database"));
      fill(form);
      form.ExportButtonClick();
    });
  }
};

}  // namespace

class CsvExportDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void ExportsWithTheDialogsOptions();
  void OptionsPersistBetweenExports();
  void FileThatCannotBeCreated();
  void ExistingFileReplacedOnlyOnYes();
  void BitmapsReadByQt();
  void ProgressWindowExcludesUserInput();
};

// File > Export proposes the database path with "CSV", writes the file with the chosen options and the
// "EXPORT LINKED AS" and separator settings, and reports success.
void CsvExportDialogTest::ExportsWithTheDialogsOptions() {
  Desktop d;
  const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
  MakeStock(path);
  QVERIFY(d.Open(path));
  d.main->State().prefs.csvSeparator = ';';
  d.ExpectExport([&](TExportDatabase& form) {
    QCOMPARE(form.CSVFileName->text(), d.scripted.Path(QStringLiteral("Stock.CSV")));
    QVERIFY(!form.UseQuotes->isChecked());
    QCOMPARE(form.ExportUsing->checkedId(), 0);
    form.FirstRecordFieldNames->setChecked(true);
    form.ExportUsing->button(1)->setChecked(true);
  });
  d.scripted.messages.Expect(QStringLiteral("CSV Document File Created."), QStringLiteral("UPDATE"));
  d.main->FileExportExecute();
  d.scripted.Verify();
  QCOMPARE(ReadAll(d.scripted.Path(QStringLiteral("Stock.CSV"))),
           QByteArray("Name;Notes;Pic;Qty\r\n"
                      "Ann;\"first\r\nsecond\";") +
               QFile::encodeName(d.scripted.Path(QStringLiteral("Stock_0300001.BMP"))) +
               QByteArray(";3\r\n"
                          "Bob, Jr.;;;5\r\n"));
  QVERIFY(!d.main->ProgressForm().isVisible());
}

// The dialog's choices stay for the next export, also after Cancel, and reach the settings file.
void CsvExportDialogTest::OptionsPersistBetweenExports() {
  Desktop d;
  const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
  MakeStock(path);
  QVERIFY(d.Open(path));
  d.scripted.dialogs.Expect(QStringLiteral("TExportDatabase"), [](QDialog& dialog) {
    auto& form = static_cast<TExportDatabase&>(dialog);
    form.UseQuotes->setChecked(true);
    form.ExportWithinFilters->setChecked(true);
    form.ExportRecordIds->setChecked(true);
    form.ExportUsing->button(1)->setChecked(true);
    form.CancelButtonClick();
  });
  QCOMPARE(CSVFileClick(*d.main), -1);
  d.ExpectExport([&](TExportDatabase& form) {
    QVERIFY(form.UseQuotes->isChecked());
    QVERIFY(!form.FirstRecordFieldNames->isChecked());
    QVERIFY(form.ExportWithinFilters->isChecked());
    QVERIFY(form.ExportRecordIds->isChecked());
    QCOMPARE(form.ExportUsing->checkedId(), 1);
    form.CSVFileName->setText(d.scripted.Path(QStringLiteral("out.csv")));
  });
  d.scripted.messages.Expect(QStringLiteral("CSV Document File Created."), QStringLiteral("UPDATE"));
  QCOMPARE(CSVFileClick(*d.main), 1);
  d.scripted.Verify();
  // Quoted values with the record id column last.
  const QList<QByteArray> lines = ReadAll(d.scripted.Path(QStringLiteral("out.csv"))).split('\n');
  QVERIFY(lines.size() > 2);
  QVERIFY2(lines[2].startsWith("\"Bob, Jr.\",\"\",\"\",\"5\",\""), lines[2].constData());
  const ExportDialogSettings& e = d.main->State().exportSettings;
  QVERIFY(e.useQuotes && e.exportWithinFilters && e.exportRecordIds && !e.firstRecordFieldNames);
  QCOMPARE(e.exportUsing, 1);
}

// The failure names the file and the system's cause, in a box that comes once the progress window (and
// its Cancel) is gone.
void CsvExportDialogTest::FileThatCannotBeCreated() {
  Desktop d;
  const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
  MakeStock(path);
  QVERIFY(d.Open(path));
  const QString out = d.scripted.Path(QStringLiteral("missing/folder/out.csv"));
  d.ExpectExport([&](TExportDatabase& form) { form.CSVFileName->setText(out); });
  d.scripted.messages.Expect(QStringLiteral("Cannot Save File: %1 (No such file or directory)").arg(out),
                             QStringLiteral("ERROR"));
  struct OverProgress : MessageService {
    using MessageService::Show;
    OverProgress(MessageService& script, TProgressForm& progress) : script(script), progress(progress) {}
    int Show(const QString& text, const QString& caption, DesktopIcon icon, DesktopButtons buttons,
             DesktopQuestion question) override {
      progressShown << progress.isVisible();
      return script.Show(text, caption, icon, buttons, question);
    }
    MessageService& script;
    TProgressForm& progress;
    QList<bool> progressShown;
  } messages(*d.main->Services().messages, d.main->ProgressForm());
  d.main->Services().messages = &messages;
  QCOMPARE(CSVFileClick(*d.main), 0);
  d.main->Services().messages = &messages.script;
  d.scripted.Verify();
  QCOMPARE(messages.progressShown, QList<bool>{false});
}

// A file of the chosen name is replaced only on Yes: Return and Escape give the safe answer, and No offers
// another name, whose cancel writes nothing; the old file stays as it was.
void CsvExportDialogTest::ExistingFileReplacedOnlyOnYes() {
  const struct {
    const char* what;
    int answer;
    bool replaced;
  } cases[] = {{"Return", kPressReturn, false},
               {"Escape", kPressEscape, false},
               {"No, then no other name", kAnswerNo, false},
               {"Yes", kAnswerYes, true}};
  for (const auto& c : cases) {
    Desktop d;
    const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
    MakeStock(path);
    QVERIFY(d.Open(path));
    const QString csv = d.scripted.Path(QStringLiteral("Stock.CSV"));
    {
      QFile old(csv);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("kept\r\n");
    }
    d.ExpectExport([](TExportDatabase&) {});
    d.scripted.messages.Expect(QStringLiteral("File %1 already exists.  Overwrite?").arg(csv),
                               QStringLiteral("QUESTION"), c.answer);
    if (c.replaced) d.scripted.messages.Expect(QStringLiteral("CSV Document File Created."), QStringLiteral("UPDATE"));
    QVERIFY2(CSVFileClick(*d.main) == (c.replaced ? 1 : -1), c.what);
    d.scripted.Verify();
    QCOMPARE(d.scripted.messages.shown.front().question, DesktopQuestion::Destroying);
    const QByteArray now = ReadAll(csv);
    QVERIFY2(c.replaced ? now.startsWith("Name,") || now.startsWith("Ann") : now == "kept\r\n", c.what);
  }
}

// Browse takes the save dialog's answer; the picture's bitmap is 160 x 100 for Qt with the ink black.
void CsvExportDialogTest::BitmapsReadByQt() {
  Desktop d;
  const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
  MakeStock(path);
  QVERIFY(d.Open(path));
  const QString chosen = d.scripted.Path(QStringLiteral("pictures.v1.csv"));
  d.scripted.files.saveAnswer = chosen;
  d.ExpectExport([&](TExportDatabase& form) {
    form.BrowseButtonClick();
    QCOMPARE(form.CSVFileName->text(), chosen);
  });
  d.scripted.messages.Expect(QStringLiteral("CSV Document File Created."), QStringLiteral("UPDATE"));
  QCOMPARE(CSVFileClick(*d.main), 1);
  d.scripted.Verify();
  QImage image(d.scripted.Path(QStringLiteral("pictures_0300001.BMP")));
  QVERIFY(!image.isNull());
  QCOMPARE(image.size(), QSize(160, 100));
  QCOMPARE(image.pixel(0, 10), qRgb(0, 0, 0));
  QCOMPARE(image.pixel(80, 10), qRgb(0, 0, 0));
  QCOMPARE(image.pixel(80, 11), qRgb(255, 255, 255));
  QCOMPARE(image.pixel(80, 90), qRgb(255, 255, 255));
  QVERIFY(!QFile::exists(d.scripted.Path(QStringLiteral("pictures_0300002.BMP"))));
}

// While the export runs, the progress window is up with its texts and lets the event loop run often
// enough for posted events and painting; user input gets through only to its Cancel button (the window
// drops the rest) until the last chance to cancel, and none from there on. At the end the window leaves
// the screen first, and one last pass takes in what input is still queued, which the progress window
// drops (it is never handled after the run).
void CsvExportDialogTest::ProgressWindowExcludesUserInput() {
  Desktop d;
  const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
  MakeStock(path);
  TDBListView* window = d.Open(path);
  QVERIFY(window);
  EventProbe probe;
  window->installEventFilter(&probe);
  TProgressForm& progress = d.main->ProgressForm();
  QCOMPARE(progress.windowTitle(), QStringLiteral("Processing..."));
  QStringList pumps;
  progress.processEvents = [&](QEventLoop::ProcessEventsFlags flags) {
    pumps << (progress.isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")) + QLatin1Char(':') +
                 QString::number(flags.testFlag(QEventLoop::ExcludeUserInputEvents));
    QCoreApplication::processEvents(flags);
  };
  d.ExpectExport([&](TExportDatabase&) { QCoreApplication::postEvent(window, new QEvent(EventProbe::kPing)); });
  d.scripted.messages.Expect(QStringLiteral("CSV Document File Created."), QStringLiteral("UPDATE"));
  QCOMPARE(CSVFileClick(*d.main), 1);
  d.scripted.Verify();
  QVERIFY(pumps.size() >= 3);
  QCOMPARE(pumps.last(), QStringLiteral("hidden:0"));
  const qsizetype grey = pumps.indexOf(QStringLiteral("shown:1"));  // the last chance greyed the button
  QVERIFY(grey > 0);
  for (qsizetype k = 0; k < pumps.size() - 1; ++k)
    QCOMPARE(pumps[k], k < grey ? QStringLiteral("shown:0") : QStringLiteral("shown:1"));
  QCOMPARE(probe.pings, 1);
  QCOMPARE(progress.ProgressBar1->maximum(), 2);
  // From the last chance on, the window says the export is complete.
  QCOMPARE(progress.StatusText(), QStringLiteral("The export is complete."));
  QVERIFY(!progress.isVisible());
  window->removeEventFilter(&probe);
}

QTEST_MAIN(CsvExportDialogTest)
#include "csv_export_dialog_test.moc"
