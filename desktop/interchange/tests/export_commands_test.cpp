// File > Export in the main window: the "Export Output Types" choice and each export's save dialog,
// settings step and result message; the HTML page read back by Python's html.parser and the
// word-processor document by LibreOffice (headless, converted to HTML and read the same way), both with
// the texts of the window's records over 28 columns.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QStatusBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "command_line_runner.h"
#include "corvalin_pdb.h"
#include "kept_values.h"
#include "csv_export_dialog.h"
#include "cp1252_text.h"
#include "database_files.h"
#include "database_messages.h"
#include "db_list_view.h"
#include "display_text.h"
#include "encryption.h"
#include "export_output_form.h"
#include "gated_hand.h"
#include "file_system.h"
#include "field_values.h"
#include "gated_disk.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "long_texts.h"
#include "main_window.h"
#include "progress_form.h"
#include "record_actions.h"
#include "record_image.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

constexpr int kColumns = 28;

// A database of 28 (or `columns`) Text, number, check box and note fields with awkward values, saved as
// Wide.PDB.
bool MakeWide(const QString& path, int columns = kColumns) {
  CorvalinPDB db;
  db.SetName("Wide");
  const int types[] = {kFieldText, kFieldInteger, kFieldFloat, kFieldCheckBox, kFieldNote};
  for (int j = 0; j < columns; ++j) {
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = j < 5 ? types[j] : kFieldText;
    std::snprintf(f.name, sizeof f.name, j == 5 ? "A&B <x>" : "F%d", j + 1);
    if (f.type == kFieldFloat) f.length = 2;
    db.Layout().SetFieldDefinition(j, f);
  }
  const char* first[kColumns] = {"Ann", "5", "2.5", "1", "line1\nline2", "a<b & c", "say \"hi\"", "caf\xe9 \x80",
                                 "{braces} \\ back"};
  for (int record = 0; record < 2; ++record) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    for (int j = 0; j < columns; ++j) {
      std::string text;
      if (record == 0) {
        text = first[j] ? first[j] : "v" + std::to_string(j + 1);
      } else {
        text = j == 0 ? "Bob" : j == 3 ? "0" : j == 1 ? "-3" : "";
      }
      SetFieldFromText(db, j, text.c_str(), nullptr, buffer.data());
    }
    if (db.AddRecordEx(buffer.data(), 1) != 1) return false;
  }
  db.SetFilePath(QFile::encodeName(path).constData());
  return db.Save().ok;
}

// A database of three Text fields and `rows` records, saved at path.
bool MakeLong(const QString& path, int rows) {
  CorvalinPDB db;
  db.SetName("Long");
  for (int j = 0; j < 3; ++j) {
    db.Layout().SetFieldType(j, kFieldText);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "T%d", j + 1); });
  }
  for (int record = 0; record < rows; ++record) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    for (int j = 0; j < 3; ++j)
      SetFieldFromText(db, j, ("row " + std::to_string(record) + " text " + std::to_string(j)).c_str(),
                       nullptr, buffer.data());
    if (db.AddRecordEx(buffer.data(), 1) != 1) return false;
  }
  db.SetFilePath(QFile::encodeName(path).constData());
  return db.Save().ok;
}

// The texts of the window's records as the grid shows them for output, with a header row.
QList<QStringList> Expected(const CorvalinPDB& db, bool header, int columns = kColumns) {
  QList<QStringList> rows;
  if (header) {
    QStringList names;
    for (int j = 0; j < columns; ++j) {
      const FieldDefinition& f = db.GetInfo().fields[j];
      names << FromCp1252Field(f.name);
    }
    rows << names;
  }
  for (uint32_t k = 0; k < db.GetRecordCount(); ++k) {
    QStringList row;
    for (int j = 0; j < columns; ++j) {
      char text[2100] = {};
      GetFieldTextEx(db, k, j, text, sizeof text, 0, 0);
      row << FromCp1252(text);
    }
    rows << row;
  }
  return rows;
}

// The same texts as a document of one table per record shows them: a row per field, its name beside
// its value.
QList<QStringList> ExpectedByRecord(const CorvalinPDB& db) {
  const QList<QStringList> table = Expected(db, true);
  QList<QStringList> rows;
  for (qsizetype k = 1; k < table.size(); ++k)
    for (int j = 0; j < kColumns; ++j) rows << QStringList{table[0][j], table[k][j]};
  return rows;
}

QByteArray ReadAllOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QByteArray Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    qWarning() << program << arguments << process.readAllStandardError();
    return QByteArray();
  }
  const QByteArray out = process.readAllStandardOutput();
  return out.isNull() ? QByteArray("") : out;
}

// The cells of every table row of an HTML file as Python's html.parser reads them: texts with <br> as a
// line break, a check box as "1" (checked) or "0", an image as "[image]", a blank cell as empty.
QList<QStringList> ReadHtmlTable(const QString& path, const char* encoding) {
  static const char* const kScript = R"(
import html.parser, json, sys
class Table(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell, self.paragraphs = [], None, 0
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'tr': self.rows.append([])
        elif tag in ('td', 'th'): self.cell, self.paragraphs = '', 0
        elif self.cell is None: return
        elif tag == 'br': self.cell += '\n'
        elif tag == 'p':
            if self.paragraphs: self.cell += '\n'
            self.paragraphs += 1
        elif tag == 'input' and a.get('type') == 'checkbox': self.cell += '1' if 'checked' in a else '0'
        elif tag == 'img': self.cell += '[image]'
    def handle_endtag(self, tag):
        if tag in ('td', 'th') and self.cell is not None:
            # An empty paragraph comes back as a non-breaking space.
            self.rows[-1].append(self.cell if self.cell.strip() else '')
            self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data.replace('\r\n', '\n').strip('\n') if self.paragraphs else data
p = Table()
p.feed(open(sys.argv[1], encoding=sys.argv[2]).read())
print(json.dumps([r for r in p.rows if r]))
)";
  const QByteArray json = Run(QStringLiteral(CORVALIN_PYTHON),
                              {QStringLiteral("-c"), QLatin1String(kScript), path, QLatin1String(encoding)});
  QList<QStringList> rows;
  for (const QJsonValue& row : QJsonDocument::fromJson(json).array()) {
    QStringList cells;
    for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
    rows << cells;
  }
  return rows;
}

struct Desktop {
  Desktop() : files(stubs.Neighbours()), actions(stubs.Neighbours()) {
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    actions.Attach(*main);
    folder = scripted.dir.path();
  }
  TDBListView* Open(const QString& name) {
    const int slot = main->FindFreeWindowSlot();
    if (main->OpenDatabaseFile(QDir(folder).filePath(name), slot) != 1) return nullptr;
    TDBListView* w = DatabaseFiles::DatabaseWindow(*main, slot);
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    w->ActivateWindow();
    return w;
  }
  void ChooseOutput(int choice) {
    scripted.dialogs.Expect(QStringLiteral("TExportOutputForm"), [choice](QDialog& d) {
      auto& form = static_cast<TExportOutputForm&>(d);
      QCOMPARE(form.windowTitle(), QStringLiteral("Export Output Types"));
      QCOMPARE(form.ItemIndex(), int(TExportOutputForm::kCsv));  // the first is selected
      form.SetItemIndex(choice);
      form.OKButtonClick();
    });
  }
  QString Path(const QString& name) const { return QDir(folder).filePath(name); }

  ScriptedDesktop scripted;
  StubNeighbours stubs;
  DatabaseFiles files;
  RecordActions actions;
  std::unique_ptr<TDatabaseListView> main;
  QString folder;
};

// Save dialogs that note what they propose and answer with a given path.
class ProposingFiles : public NullFiles {
 public:
  QString SaveFile(QWidget*, const QString&, const QString& path, const QString& filter,
                   const QString& extension) override {
    proposals << path + QLatin1Char('|') + filter + QLatin1Char('|') + extension;
    return saveAnswer;
  }
  QStringList proposals;
};

}  // namespace

class ExportCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void ChoicesAndMessages();
  void HtmlSettingsCancelStopsTheExport();
  void HtmlPageReadsBack();
  void WordProcessorDocumentReadsBack();
  void LongExportShowsProgressAndCancels();
  void CancelWinsUntilTheFileTakesItsName();
  void LastPhaseTakesCancelAtOnce();
  void WorkbookSaysWhatACellCouldNotHold();
  void LongNoteKeepsRoomBesideManyFields();
  void ConversionOpensNoWindow();
  void ConversionDeciphersWithThePasswordGiven();
  void FailuresNameTheFileAndTheSystemsCause();
  void WindowAnswersWhileTheDiskIsHeld();
};

void ExportCommandsTest::ChoicesAndMessages() {
  Desktop d;
  ProposingFiles files;
  d.scripted.services.files = &files;
  QVERIFY(MakeWide(d.Path(QStringLiteral("Wide.PDB"))));
  TDBListView* w = d.Open(QStringLiteral("Wide.PDB"));
  QVERIFY(w);
  int csvRuns = 0;
  auto csv = [&csvRuns](TDatabaseListView&) { ++csvRuns; };

  d.ChooseOutput(TExportOutputForm::kCsv);
  RunFileExport(*d.main, csv);
  QCOMPARE(csvRuns, 1);

  files.saveAnswer = d.Path(QStringLiteral("out.xml"));
  d.ChooseOutput(TExportOutputForm::kXml);
  d.scripted.messages.Expect(QStringLiteral("XML File Created."), QStringLiteral("UPDATE"));
  RunFileExport(*d.main, csv);
  QVERIFY(QFile::exists(files.saveAnswer));

  files.saveAnswer = d.Path(QStringLiteral("out.xlsx"));
  d.ChooseOutput(TExportOutputForm::kSpreadsheet);
  d.scripted.messages.Expect(QStringLiteral("Export to Excel was successful."), QStringLiteral("UPDATE"));
  RunFileExport(*d.main, csv);
  QVERIFY(QFile::exists(files.saveAnswer));

  files.saveAnswer = d.Path(QStringLiteral("out.doc"));
  d.ChooseOutput(TExportOutputForm::kWordProcessor);
  d.scripted.messages.Expect(QStringLiteral("Word Document File Created."), QStringLiteral("UPDATE"));
  RunFileExport(*d.main, csv);
  QVERIFY(ReadAllOf(files.saveAnswer).startsWith("{\\rtf1"));
  QCOMPARE(w->ListModel()->OutputKind(), -1);  // the grid is the screen grid again

  // Cancel in the choice, and a cancelled save dialog, write nothing.
  d.scripted.dialogs.Expect(QStringLiteral("TExportOutputForm"), [](QDialog& dialog) {
    static_cast<TExportOutputForm&>(dialog).CancelButtonClick();
  });
  RunFileExport(*d.main, csv);
  files.saveAnswer.clear();
  d.ChooseOutput(TExportOutputForm::kXml);
  RunFileExport(*d.main, csv);
  d.scripted.Verify();

  const QString wide = d.Path(QStringLiteral("Wide"));
  QCOMPARE(files.proposals,
           (QStringList{wide + ".XML|XML files (*.XML)|*.XML|All files (*.*)|*.*|XML",
                        wide + ".XLSX|Excel files (*.XLSX)|*.XLSX|All files (*.*)|*.*|XLSX",
                        wide + ".DOC|Word files (*.DOC)|*.DOC|All files (*.*)|*.*|DOC",
                        wide + ".XML|XML files (*.XML)|*.XML|All files (*.*)|*.*|XML"}));
  QCOMPARE(csvRuns, 1);
}

void ExportCommandsTest::HtmlSettingsCancelStopsTheExport() {
  Desktop d;
  ProposingFiles files;
  d.scripted.services.files = &files;
  QVERIFY(MakeWide(d.Path(QStringLiteral("Wide.PDB"))));
  TDBListView* w = d.Open(QStringLiteral("Wide.PDB"));
  QVERIFY(w);
  d.ChooseOutput(TExportOutputForm::kHtml);
  d.scripted.dialogs.Expect(QStringLiteral("THTMLSettings"), [](QDialog& dialog) {
    auto& settings = static_cast<THTMLSettings&>(dialog);
    QCOMPARE(settings.PageTitle->text(), QStringLiteral("Wide"));
    settings.CancelButtonClick();
  });
  RunFileExport(*d.main, nullptr);
  d.scripted.Verify();
  QVERIFY(files.proposals.isEmpty());
  QCOMPARE(w->ListModel()->OutputKind(), -1);
}

void ExportCommandsTest::HtmlPageReadsBack() {
  Desktop d;
  ProposingFiles files;
  d.scripted.services.files = &files;
  QVERIFY(MakeWide(d.Path(QStringLiteral("Wide.PDB"))));
  TDBListView* w = d.Open(QStringLiteral("Wide.PDB"));
  QVERIFY(w);
  files.saveAnswer = d.Path(QStringLiteral("page.htm"));
  d.ChooseOutput(TExportOutputForm::kHtml);
  d.scripted.dialogs.Expect(QStringLiteral("THTMLSettings"), [](QDialog& dialog) {
    auto& settings = static_cast<THTMLSettings&>(dialog);
    settings.PageTitle->setText(QStringLiteral("Café & <list>"));
    settings.OKButtonClick();
  });
  d.scripted.messages.Expect(QStringLiteral("HTML File Created."), QStringLiteral("UPDATE"));
  RunFileExport(*d.main, nullptr);
  d.scripted.Verify();
  QCOMPARE(w->ListModel()->OutputKind(), -1);
  const QByteArray page = ReadAllOf(files.saveAnswer);
  QVERIFY(page.contains("charset=utf-8"));
  QVERIFY(page.contains("<title>Caf\xc3\xa9 &amp; &lt;list&gt;</title>"));
  QCOMPARE(page.count("<table"), 1);
  QCOMPARE(ReadHtmlTable(files.saveAnswer, "utf-8"), Expected(*w->Database(), true));
}

void ExportCommandsTest::WordProcessorDocumentReadsBack() {
  Desktop d;
  ProposingFiles files;
  d.scripted.services.files = &files;
  // File > Export of the active window as a document named `name`.
  auto exportDocument = [&](const QString& name) {
    files.saveAnswer = d.Path(name);
    d.ChooseOutput(TExportOutputForm::kWordProcessor);
    d.scripted.messages.Expect(QStringLiteral("Word Document File Created."), QStringLiteral("UPDATE"));
    RunFileExport(*d.main, nullptr);
    d.scripted.Verify();
  };
  QVERIFY(MakeWide(d.Path(QStringLiteral("Wide.PDB"))));
  TDBListView* w = d.Open(QStringLiteral("Wide.PDB"));
  QVERIFY(w);
  exportDocument(QStringLiteral("letter.DOC"));
  // The table fits between the page's margins (RTF's defaults where the document names none).
  {
    const QByteArray doc = ReadAllOf(files.saveAnswer);
    auto control = [&doc](const char* word, int fallback) {
      const QRegularExpressionMatch m =
          QRegularExpression(QStringLiteral("\\\\%1(\\d+)").arg(QLatin1String(word))).match(QString::fromLatin1(doc));
      return m.hasMatch() ? m.captured(1).toInt() : fallback;
    };
    int widest = 0;
    QRegularExpressionMatchIterator edges =
        QRegularExpression(QStringLiteral("\\\\cellx(\\d+)")).globalMatch(QString::fromLatin1(doc));
    int edgeCount = 0;
    while (edges.hasNext()) {
      widest = std::max(widest, edges.next().captured(1).toInt());
      ++edgeCount;
    }
    QVERIFY(edgeCount >= w->ListModel()->columnCount());
    const int textWidth = control("paperw", 12240) - control("margl", 1800) - control("margr", 1800);
    QVERIFY2(widest <= textWidth, qPrintable(QStringLiteral("table %1 twips, page text %2").arg(widest).arg(textWidth)));
  }
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty()) QSKIP("LibreOffice (soffice) is not installed");
  // LibreOffice reads an RTF file and writes it as a web page beside it.
  const QString profile = QUrl::fromLocalFile(d.Path(QStringLiteral("lo-profile"))).toString();
  auto readBack = [&](const QString& rtf) {
    const bool converted = !Run(soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                          QStringLiteral("--convert-to"), QStringLiteral("html:XHTML Writer File:UTF8"),
                                          QStringLiteral("--outdir"), d.folder, rtf})
                                  .isNull();
    return converted ? ReadHtmlTable(QFileInfo(rtf).path() + QLatin1Char('/') + QFileInfo(rtf).completeBaseName() +
                                         QStringLiteral(".html"),
                                     "utf-8")
                     : QList<QStringList>();
  };
  // The document is named .DOC, as the export names it.
  const QString rtf = d.Path(QStringLiteral("letter.rtf"));
  QVERIFY(QFile::copy(files.saveAnswer, rtf));
  // 28 columns cannot stand half an inch wide even on a landscape page: each record is a table of
  // field names and values, every text whole in its cell.
  QCOMPARE(readBack(rtf), ExpectedByRecord(*w->Database()));

  // Eight columns fit: one table, a row per record.
  QVERIFY(MakeWide(d.Path(QStringLiteral("Narrow.PDB")), 8));
  TDBListView* narrow = d.Open(QStringLiteral("Narrow.PDB"));
  QVERIFY(narrow);
  exportDocument(QStringLiteral("narrow.rtf"));
  // A row naming the fields stands above the records.
  QCOMPARE(readBack(files.saveAnswer), Expected(*narrow->Database(), true, 8));

  // A long Note: its column takes the room the page has left, so that it runs in lines of words.
  const QString notePath = d.Path(QStringLiteral("Note.PDB"));
  QVERIFY(MakeWide(notePath, 5));
  {
    CorvalinPDB db;
    QVERIFY(OpenPath(db, QFile::encodeName(notePath).constData(), 0).ok);
    RecordBuffer buffer = LoadRecordBuffer(db, 0, nullptr, 0);
    std::string note;
    for (int k = 0; k < 40; ++k) note += "word" + std::to_string(k) + " ";
    SetFieldFromText(db, 4, note.c_str(), nullptr, buffer.get());
    uint32_t index = 0;
    QCOMPARE(PutRecordKeepingValues(db, &index, buffer.get(), 0, 0), 1);
    QVERIFY(db.Save().ok);
  }
  TDBListView* noted = d.Open(QStringLiteral("Note.PDB"));
  QVERIFY(noted);
  exportDocument(QStringLiteral("note.rtf"));
  {
    const QString doc = QString::fromLatin1(ReadAllOf(files.saveAnswer));
    const QString firstRow = doc.section(QStringLiteral("\\row"), 0, 0);
    std::vector<int> edges;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("\\\\cellx(\\d+)")).globalMatch(firstRow);
    while (it.hasNext()) edges.push_back(it.next().captured(1).toInt());
    QCOMPARE(edges.size(), size_t(5));
    const int noteWidth = edges[4] - edges[3];
    QVERIFY2(noteWidth >= 5000, qPrintable(QStringLiteral("the Note column is %1 twips wide").arg(noteWidth)));
    QVERIFY2(edges[4] <= 12240 - 2 * 720, "the table runs past the page's margin");
  }
  QCOMPARE(readBack(files.saveAnswer), Expected(*noted->Database(), true, 5));
}

// The window of a database of `rows` records of three texts (MakeLong), the file dialog answered by
// `files`, and the progress window letting the event loop run at every step.
TDBListView* OpenLong(Desktop& d, ProposingFiles& files, int rows) {
  d.scripted.services.files = &files;
  if (!MakeLong(d.Path(QStringLiteral("Long.PDB")), rows)) return nullptr;
  d.main->ProgressForm().pumpIntervalMs = 0;
  return d.Open(QStringLiteral("Long.PDB"));
}

// A long export: the progress window shows before the grid is filled for output (the file dialog is
// gone by then), its bar moves row by row, its Cancel button takes clicks while all else is kept from
// the windows, and Cancel stops the export with no file written. The cancel comes as the window system
// delivers it: a click at the button's place on the progress window (.DOC) and Escape (HTML).
void ExportCommandsTest::LongExportShowsProgressAndCancels() {
  Desktop d;
  ProposingFiles files;
  constexpr int kRows = 300;
  TDBListView* w = OpenLong(d, files, kRows);
  QVERIFY(w);
  TProgressForm& progress = d.main->ProgressForm();
  struct Pump {
    bool shown;
    bool cancelShown;
    int outputKind;
    int value;
    bool input;
  };
  std::vector<Pump> pumps;
  int cancelAt = 120;
  bool cancelByEscape = false;
  progress.processEvents = [&](QEventLoop::ProcessEventsFlags flags) {
    if (!progress.Running()) return;
    // A wait for the disk (the file layer's work on its own thread) lets events in too, without a step.
    if (flags & QEventLoop::WaitForMoreEvents) {
      QCoreApplication::processEvents(flags);
      return;
    }
    pumps.push_back({progress.isVisible(), progress.CancelButton->isVisible(), w->ListModel()->OutputKind(),
                     progress.ProgressBar1->value(), !(flags & QEventLoop::ExcludeUserInputEvents)});
    if (cancelAt > 0 && progress.ProgressBar1->value() >= cancelAt && !progress.CancelRequested()) {
      QWindow* window = progress.windowHandle();
      QVERIFY(window);
      if (cancelByEscape)
        QTest::keyClick(window, Qt::Key_Escape);
      else
        QTest::mouseClick(window, Qt::LeftButton, {},
                          progress.CancelButton->mapTo(&progress, progress.CancelButton->rect().center()));
      QVERIFY(progress.CancelRequested());
    }
  };
  for (const auto& [kind, name] : {std::pair{TExportOutputForm::kWordProcessor, "long.doc"},
                                   std::pair{TExportOutputForm::kHtml, "long.htm"}}) {
    pumps.clear();
    cancelAt = 120;
    cancelByEscape = kind == TExportOutputForm::kHtml;
    files.saveAnswer = d.Path(QString::fromLatin1(name));
    d.ChooseOutput(kind);
    if (kind == TExportOutputForm::kHtml) {
      d.scripted.dialogs.Expect(QStringLiteral("THTMLSettings"),
                                [](QDialog& dialog) { static_cast<THTMLSettings&>(dialog).OKButtonClick(); });
    }
    d.scripted.messages.Expect(QStringLiteral("The export was cancelled; no file was written."),
                               QStringLiteral("UPDATE"));
    RunFileExport(*d.main, nullptr);
    d.scripted.Verify();
    QVERIFY(pumps.size() > 2);
    QVERIFY(pumps.front().shown && pumps.front().cancelShown);
    QCOMPARE(pumps.front().outputKind, -1);
    for (const Pump& p : pumps) QVERIFY(p.input);
    QCOMPARE(pumps.back().value, cancelAt);
    for (size_t k = 2; k + 1 < pumps.size(); ++k) QCOMPARE(pumps[k].value, pumps[k - 1].value + 1);
    QVERIFY(!QFileInfo::exists(files.saveAnswer));
    QVERIFY(!progress.isVisible() && !progress.Running());
    QCOMPARE(w->ListModel()->OutputKind(), -1);
  }
  // Not cancelled: the whole file, the bar to its end.
  pumps.clear();
  cancelAt = 0;
  files.saveAnswer = d.Path(QStringLiteral("long.doc"));
  d.ChooseOutput(TExportOutputForm::kWordProcessor);
  d.scripted.messages.Expect(QStringLiteral("Word Document File Created."), QStringLiteral("UPDATE"));
  RunFileExport(*d.main, nullptr);
  d.scripted.Verify();
  // A success is told as information, not as a warning.
  QVERIFY(d.scripted.messages.shown.back().icon == DesktopIcon::Information);
  QCOMPARE(pumps.back().value, kRows);
  QCOMPARE(ReadAllOf(files.saveAnswer).count("\\row"), kRows + 1);  // and the row of field names
  // A run that cannot be cancelled keeps all input out while it runs.
  pumps.clear();
  progress.Begin(QStringLiteral("Working"), 10);
  progress.Step(5);
  progress.End();
  QVERIFY(pumps.size() >= 2);
  pumps.pop_back();  // the end takes in (and drops) what input still waits
  for (const Pump& p : pumps) QVERIFY(!p.input && !p.cancelShown);
}

// A long Note among many fields is never squeezed to a narrow column (a record then fills a page): its
// cell is at least two inches wide, in one table when the page holds that, else in each record's own
// table of names and values; the table stays within the page's margins.
void ExportCommandsTest::LongNoteKeepsRoomBesideManyFields() {
  Desktop d;
  ProposingFiles files;
  d.scripted.services.files = &files;
  for (const int fields : {5, 12, 20}) {
    const QString name = QStringLiteral("Note%1.PDB").arg(fields);
    {
      CorvalinPDB db;
      db.SetName("Notes");
      for (int j = 0; j < fields; ++j) {
        FieldDefinition f = db.GetInfo().fields[j];
        f.type = j == fields - 1 ? kFieldNote : kFieldText;
        std::snprintf(f.name, sizeof f.name, "Field %d", j + 1);
        db.Layout().SetFieldDefinition(j, f);
      }
      std::string note;
      for (int k = 0; k < 60; ++k) note += "word" + std::to_string(k) + " ";
      for (int record = 0; record < 3; ++record) {
        std::vector<uint8_t> buffer(db.FullRecordSize());
        InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
        for (int j = 0; j + 1 < fields; ++j) {
          const std::string text = "value " + std::to_string(j + 1) + " of " + std::to_string(record);
          SetFieldFromText(db, j, text.c_str(), nullptr, buffer.data());
        }
        SetFieldFromText(db, fields - 1, note.c_str(), nullptr, buffer.data());
        QVERIFY(db.AddRecordEx(buffer.data(), 1) == 1);
      }
      db.SetFilePath(QFile::encodeName(d.Path(name)).constData());
      QVERIFY(db.Save().ok);
    }
    QVERIFY(d.Open(name));
    files.saveAnswer = d.Path(QStringLiteral("notes%1.doc").arg(fields));
    d.ChooseOutput(TExportOutputForm::kWordProcessor);
    d.scripted.messages.Expect(QStringLiteral("Word Document File Created."), QStringLiteral("UPDATE"));
    RunFileExport(*d.main, nullptr);
    d.scripted.Verify();
    const QString doc = QString::fromLatin1(ReadAllOf(files.saveAnswer));
    const auto control = [&doc](const char* word) {
      const QRegularExpressionMatch m =
          QRegularExpression(QStringLiteral("\\\\%1(\\d+)").arg(QLatin1String(word))).match(doc);
      return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const int textWidth = control("paperw") - control("margl") - control("margr");
    // The cell that holds the Note: its row's cell edges and its place among the row's cells.
    const qsizetype at = doc.indexOf(QStringLiteral("word59"));
    QVERIFY(at > 0);
    const qsizetype rowStart = doc.lastIndexOf(QStringLiteral("\\trowd"), at);
    const QString row = doc.mid(rowStart, at - rowStart);
    std::vector<int> edges{0};
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("\\\\cellx(\\d+)")).globalMatch(row);
    while (it.hasNext()) edges.push_back(it.next().captured(1).toInt());
    const int cell = static_cast<int>(row.count(QStringLiteral("\\cell\r\n")));
    QVERIFY(cell + 1 < static_cast<int>(edges.size()));
    const int noteWidth = edges[static_cast<size_t>(cell) + 1] - edges[static_cast<size_t>(cell)];
    const QString where = QStringLiteral("%1 fields: the Note's cell is %2 twips, the page's text %3, the row to %4")
                              .arg(fields).arg(noteWidth).arg(textWidth).arg(edges.back());
    QVERIFY2(noteWidth >= 2880, qPrintable(where));
    QVERIFY2(edges.back() <= textWidth, qPrintable(where));
  }
}

// The engine's file system, with a hook in the new file's wait for the disk and in the rename that gives
// it its name: the places where a long export spends its last seconds.
class HeldCommit : public FileSystemWrapper {
 public:
  HeldCommit() : FileSystemWrapper(FileSystem::Default()) {}
  std::function<void()> onSync;
  std::function<void()> onRename;
  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    const int error = FileSystemWrapper::OpenForWriting(path, mode, file);
    if (error == 0) *file = std::make_unique<Held>(std::move(*file), *this);
    return error;
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (onRename) onRename();
    return FileSystemWrapper::Rename(from, to);
  }

 private:
  class Held : public WritableFile {
   public:
    Held(std::unique_ptr<WritableFile> file, HeldCommit& owner) : file_(std::move(file)), owner_(owner) {}
    int Append(const void* data, size_t n) override { return file_->Append(data, n); }
    int Sync() override {
      if (owner_.onSync) owner_.onSync();
      return file_->Sync();
    }
    int StartSync() override { return file_->StartSync(); }
    int Close() override { return file_->Close(); }

   private:
    std::unique_ptr<WritableFile> file_;
    HeldCommit& owner_;
  };
};

// Every export with a progress window, at the points of its run (the table): a click on Cancel that the
// window system delivers while the records are written, or while the finished file is forced onto the
// disk (the bar at its end, the button live), wins: the export says it was cancelled and leaves no file;
// a file the user agreed to overwrite stays as it was. Once the file is on the disk the button is grey
// before the file takes its name, the grid exports have made the window's grid the screen's again (no
// long refill follows that point), and a click then is dropped. The clicks are queued as the window
// system queues them while the program is busy.
void ExportCommandsTest::CancelWinsUntilTheFileTakesItsName() {
  Desktop d;
  ProposingFiles files;
  constexpr int kRows = 200;
  TDBListView* w = OpenLong(d, files, kRows);
  QVERIFY(w);
  TProgressForm& progress = d.main->ProgressForm();
  const auto clickCancel = [&progress] {
    QTest::mouseClick(progress.windowHandle(), Qt::LeftButton, {},
                      progress.CancelButton->mapTo(&progress, progress.CancelButton->rect().center()));
  };
  const auto queueCancelClick = [&progress, clickCancel] {
    QMetaObject::invokeMethod(&progress, clickCancel, Qt::QueuedConnection);
  };
  enum Point { kInRows, kInSync, kAtRename };
  Point point = kInRows;
  bool clicked = false;
  progress.processEvents = [&](QEventLoop::ProcessEventsFlags flags) {
    if (point == kInRows && !clicked && progress.Running() && progress.CancelButton->isEnabled() &&
        progress.ProgressBar1->maximum() == kRows && progress.ProgressBar1->value() >= kRows / 2) {
      clicked = true;
      clickCancel();
    }
    QCoreApplication::processEvents(flags);
  };
  HeldCommit held;
  QVERIFY(SetEngineFileSystem(&held));
  struct Restore {
    ~Restore() { SetEngineFileSystem(nullptr); }
  } restore;
  struct Kind {
    int choice;
    const char* extension;
    const char* created;
  };
  struct Case {
    Point point;
    bool existing;  // the file is there from the case before (the user agreed to overwrite it)
  };
  for (const Kind& kind : {Kind{TExportOutputForm::kCsv, "csv", "CSV Document File Created."},
                           Kind{TExportOutputForm::kXml, "xml", "XML File Created."},
                           Kind{TExportOutputForm::kSpreadsheet, "xlsx", "Export to Excel was successful."},
                           Kind{TExportOutputForm::kHtml, "htm", "HTML File Created."},
                           Kind{TExportOutputForm::kWordProcessor, "doc", "Word Document File Created."}}) {
    QByteArray written;  // the file the first case wrote
    for (const Case& c : {Case{kAtRename, false}, Case{kInRows, true}, Case{kInSync, true}, Case{kInRows, false},
                          Case{kInSync, false}}) {
      const QString name = QStringLiteral("%1%2.%3")
                               .arg(c.existing ? QStringLiteral("kept") : QStringLiteral("new"))
                               .arg(int(c.point))
                               .arg(QLatin1String(kind.extension));
      const QByteArray label = name.toLatin1();
      point = c.point;
      clicked = false;
      bool liveInSync = false;
      bool greyAtRename = false;
      bool screenGridAtRename = false;
      int barAtSync = -1;
      held.onSync = [&] {
        if (barAtSync >= 0) return;  // the first wait for the disk; the rename's own sync comes after the grey
        barAtSync = progress.ProgressBar1->value();
        liveInSync = progress.CancelButton->isVisible() && progress.CancelButton->isEnabled();
        if (point == kInSync) queueCancelClick();
      };
      held.onRename = [&] {
        greyAtRename = progress.CancelButton->isVisible() && !progress.CancelButton->isEnabled();
        screenGridAtRename = w->ListModel()->OutputKind() == -1;
        queueCancelClick();  // too late: dropped
      };
      const QString path = c.existing ? d.Path(QStringLiteral("kept.") + QLatin1String(kind.extension)) : d.Path(name);
      files.saveAnswer = path;
      d.ChooseOutput(kind.choice);
      if (kind.choice == TExportOutputForm::kHtml) {
        d.scripted.dialogs.Expect(QStringLiteral("THTMLSettings"),
                                  [](QDialog& dialog) { static_cast<THTMLSettings&>(dialog).OKButtonClick(); });
      }
      if (kind.choice == TExportOutputForm::kCsv) {
        d.scripted.dialogs.Expect(QStringLiteral("TExportDatabase"), [path](QDialog& dialog) {
          auto& form = static_cast<TExportDatabase&>(dialog);
          form.CSVFileName->setText(path);
          form.ExportButtonClick();
        });
      }
      if (kind.choice == TExportOutputForm::kCsv && c.existing) {
        // A name typed into the CSV dialog replaces its file only on Yes (the other kinds' save dialog asks).
        d.scripted.messages.Expect(QStringLiteral("File %1 already exists.  Overwrite?").arg(path),
                                   QStringLiteral("QUESTION"), kAnswerYes);
      }
      d.scripted.messages.Expect(c.point == kAtRename ? QString::fromLatin1(kind.created)
                                                      : QStringLiteral("The export was cancelled; no file was written."),
                                 QStringLiteral("UPDATE"));
      RunFileExport(*d.main, [](TDatabaseListView& main) { CSVFileClick(main); });
      d.scripted.Verify();
      // Told as information, not as a warning, whether written or cancelled.
      QVERIFY2(d.scripted.messages.shown.back().icon == DesktopIcon::Information, label);
      if (c.point == kInRows) QVERIFY2(clicked, label);
      if (c.point != kInRows) {
        QVERIFY2(liveInSync, label);
        QVERIFY2(barAtSync == kRows, label);
      }
      if (c.point == kAtRename) {
        QVERIFY2(greyAtRename, label);
        QVERIFY2(screenGridAtRename, label);
        // The file, copied for the cases that find it there.
        written = ReadAllOf(path);
        QVERIFY2(!written.isEmpty(), label);
        QVERIFY(QFile::copy(path, d.Path(QStringLiteral("kept.") + QLatin1String(kind.extension))));
      } else if (c.existing) {
        QVERIFY2(ReadAllOf(path) == written, label);  // as it was
      } else {
        QVERIFY2(!QFileInfo::exists(path), label);
      }
      // No temporary file is left beside it either way.
      QCOMPARE(QDir(d.Path(QString())).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
      QVERIFY(!progress.isVisible() && !progress.Running());
      QCOMPARE(w->ListModel()->OutputKind(), -1);
    }
  }
}

// The last phase of an export, the long wait for the disk once every row is written, takes Cancel as the
// rows do: a click there reaches the button while the disk is still busy (the window paints and takes
// it; nothing waits for the disk to answer first), the export stops with no file, and a file the user
// agreed to overwrite stays as it was. The wait for the disk here lasts until the window has taken the
// cancel, however long the machine takes to get there (the bound only ends a hang).
void ExportCommandsTest::LastPhaseTakesCancelAtOnce() {
  Desktop d;
  ProposingFiles files;
  constexpr int kRows = 200;
  TDBListView* w = OpenLong(d, files, kRows);
  QVERIFY(w);
  TProgressForm& progress = d.main->ProgressForm();
  std::mutex seenLock;
  std::condition_variable seenChanged;
  bool cancelSeen = false;
  progress.processEvents = [&](QEventLoop::ProcessEventsFlags flags) {
    QCoreApplication::processEvents(flags);
    if (!progress.CancelRequested()) return;
    const std::lock_guard<std::mutex> hold(seenLock);
    cancelSeen = true;
    seenChanged.notify_all();
  };
  HeldCommit held;
  QVERIFY(SetEngineFileSystem(&held));
  struct Restore {
    ~Restore() { SetEngineFileSystem(nullptr); }
  } restore;
  struct Kind {
    int choice;
    const char* extension;
  };
  for (const Kind& kind : {Kind{TExportOutputForm::kXml, "xml"}, Kind{TExportOutputForm::kSpreadsheet, "xlsx"},
                           Kind{TExportOutputForm::kHtml, "htm"}, Kind{TExportOutputForm::kWordProcessor, "doc"}}) {
    const QByteArray label(kind.extension);
    const QString path = d.Path(QStringLiteral("old.") + QLatin1String(kind.extension));
    QByteArray old("the file the user had");
    if (kind.choice == TExportOutputForm::kSpreadsheet) {
      // The workbook export replaces only its own workbook: the one of this database, written first.
      files.saveAnswer = path;
      d.ChooseOutput(kind.choice);
      d.scripted.messages.Expect(QStringLiteral("Export to Excel was successful."), QStringLiteral("UPDATE"));
      RunFileExport(*d.main, nullptr);
      d.scripted.Verify();
      old = ReadAllOf(path);
    } else {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    {
      const std::lock_guard<std::mutex> hold(seenLock);
      cancelSeen = false;
    }
    bool waited = false;
    bool seenInSync = false;
    held.onSync = [&] {
      if (waited) return;
      waited = true;
      QMetaObject::invokeMethod(
          &progress,
          [&progress] {
            QTest::mouseClick(progress.windowHandle(), Qt::LeftButton, {},
                              progress.CancelButton->mapTo(&progress, progress.CancelButton->rect().center()));
          },
          Qt::QueuedConnection);
      std::unique_lock<std::mutex> hold(seenLock);
      seenInSync = seenChanged.wait_for(hold, std::chrono::minutes(2), [&] { return cancelSeen; });
    };
    held.onRename = nullptr;
    files.saveAnswer = path;
    d.ChooseOutput(kind.choice);
    if (kind.choice == TExportOutputForm::kHtml) {
      d.scripted.dialogs.Expect(QStringLiteral("THTMLSettings"),
                                [](QDialog& dialog) { static_cast<THTMLSettings&>(dialog).OKButtonClick(); });
    }
    d.scripted.messages.Expect(QStringLiteral("The export was cancelled; no file was written."), QStringLiteral("UPDATE"));
    RunFileExport(*d.main, nullptr);
    held.onSync = nullptr;
    d.scripted.Verify();
    QVERIFY2(waited, label);
    QVERIFY2(seenInSync, label);
    QVERIFY2(ReadAllOf(path) == old, label);
    QCOMPARE(QDir(d.Path(QString())).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
    QVERIFY(!progress.isVisible() && !progress.Running());
    QCOMPARE(w->ListModel()->OutputKind(), -1);
  }
}

// A Note of 40,000 characters in a workbook: the cell holds 32,767 of them, and the success box says
// which field was cut and how many values, with the warning icon; the page of the same database holds
// the Note whole.
void ExportCommandsTest::WorkbookSaysWhatACellCouldNotHold() {
  Desktop d;
  ProposingFiles files;
  d.scripted.services.files = &files;
  {
    auto db = long_texts::LongTextsDatabase(40000);
    QVERIFY(db);
    db->SetFilePath(QFile::encodeName(d.Path(QStringLiteral("LongTexts.PDB"))).constData());
    QVERIFY(db->Save().ok);
  }
  QVERIFY(d.Open(QStringLiteral("LongTexts.PDB")));
  files.saveAnswer = d.Path(QStringLiteral("long.xlsx"));
  d.ChooseOutput(TExportOutputForm::kSpreadsheet);
  d.scripted.messages.Expect(QStringLiteral("Export to Excel was successful.\n\nTexts longer than a spreadsheet cell "
                                            "holds (32767 characters) were written cut to it: \"Body\": 1 value."),
                             QStringLiteral("UPDATE"));
  RunFileExport(*d.main, nullptr);
  d.scripted.Verify();
  QVERIFY(d.scripted.messages.shown.back().icon == DesktopIcon::Warning);
  files.saveAnswer = d.Path(QStringLiteral("long.htm"));
  d.ChooseOutput(TExportOutputForm::kHtml);
  d.scripted.dialogs.Expect(QStringLiteral("THTMLSettings"),
                            [](QDialog& dialog) { static_cast<THTMLSettings&>(dialog).OKButtonClick(); });
  d.scripted.messages.Expect(QStringLiteral("HTML File Created."), QStringLiteral("UPDATE"));
  RunFileExport(*d.main, nullptr);
  d.scripted.Verify();
  QVERIFY(ReadAllOf(files.saveAnswer).contains(QByteArray::fromStdString(long_texts::MarkedText("body", 40000))));
}

// Notes every top-level window that is shown.
class ShownWindows : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->isWindow()) shown << widget->metaObject()->className();
    }
    return false;
  }
  QStringList shown;
};

// A conversion asked for on the command line runs and ends without showing a window: neither the main
// window, nor a database window, nor the progress window (which gets no record texts either).
void ExportCommandsTest::ConversionOpensNoWindow() {
  ScriptedDesktop scripted;
  StubNeighbours stubs;
  DatabaseFiles files(stubs.Neighbours());
  RecordActions actions(stubs.Neighbours());
  CommandLineConversions conversions(stubs.Neighbours(), files);
  const QString in = scripted.dir.filePath(QStringLiteral("Wide.PDB"));
  const QString out = scripted.dir.filePath(QStringLiteral("wide.xml"));
  QVERIFY(MakeWide(in));
  TDatabaseListView main(scripted.services, stubs.Neighbours(),
                         {QStringLiteral("CONVERT:TOXML"), QStringLiteral("INFILE:{%1}").arg(in),
                          QStringLiteral("OUTFILE:{%1}").arg(out)});
  actions.Attach(main);
  ShownWindows watcher;
  qApp->installEventFilter(&watcher);
  QStringList texts;
  QObject::connect(main.ProgressForm().StatusBar1, &QStatusBar::messageChanged,
                   [&texts](const QString& text) { texts << text; });
  main.RunConversionWithoutWindow();
  QCoreApplication::processEvents();
  qApp->removeEventFilter(&watcher);
  QCOMPARE(scripted.exit.codes, std::vector<int>{0});
  QVERIFY(QFileInfo(out).size() > 0);
  QCOMPARE(watcher.shown, QStringList());
  QVERIFY(!main.isVisible());
  QCOMPARE(texts, QStringList());
  scripted.Verify();
}

// A database "Secret" whose Name field is enciphered: one record per password listed (enciphered with it),
// and a plain field Num with the record's number.
bool MakeEnciphered(const QString& path, const std::vector<const char*>& passwords) {
  CorvalinPDB db;
  db.SetName("Secret");
  for (int j = 0; j < 2; ++j) {
    db.Layout().SetFieldType(j, kFieldText);
    EditLayout(db, [&](auto& layout) {
      std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", j == 0 ? "Name" : "Num");
      layout.fields[j].encrypted = j == 0;
      layout.encryptionMode = kEncryptManually;
    });
  }
  static const char* const names[] = {"Ada", "Ben", "Cy"};
  for (size_t i = 0; i < passwords.size(); ++i) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    RecordSyncHeader header;
    db.NewRecordSyncHeader(&header);
    PutRecordSyncHeader(header, buffer.data());
    SetFieldFromText(db, 0, names[i % 3], nullptr, buffer.data());
    SetFieldFromText(db, 1, std::to_string(i + 1).c_str(), nullptr, buffer.data());
    if (!EncryptRecord(db, buffer.data(), passwords[i])) return false;
    if (db.AddRecordEx(buffer.data(), 0) != 1) return false;
  }
  db.SetFilePath(QFile::encodeName(path).constData());
  return db.Save().ok;
}

// A command-line export of enciphered records deciphers them with the password given (PASSWORD:{...});
// records that do not decipher with it, or all of them when no password is given, are counted in a
// message and the run fails: an enciphered value never leaves as an empty one reported as success. The
// database file is left as it was.
void ExportCommandsTest::ConversionDeciphersWithThePasswordGiven() {
  const struct {
    const char* name;
    std::vector<const char*> passwords;  // one record each
    const char* given;
    int exitCode;
    QStringList present;
    QStringList absent;
    const char* message;
  } cases[] = {
      {"all decipher", {"pw", "pw", "pw"}, "pw", 0, {"Ada", "Ben", "Cy"}, {}, nullptr},
      {"one with another password", {"pw", "other", "pw"}, "pw", 1, {"Ada", "Cy", "2"}, {"Ben"},
       "1 of the 3 records of %1 could not be deciphered with the password given (PASSWORD:{...}); their "
       "enciphered fields were exported empty."},
      {"no password given", {"pw", "pw"}, "", 1, {"1", "2"}, {"Ada", "Ben"},
       "2 of the 2 records of %1 could not be deciphered (no password was given: PASSWORD:{...}); their "
       "enciphered fields were exported empty."},
  };
  for (const auto& c : cases) {
    for (const char* kind : {"TOXML", "TOHTML"}) {
      const QByteArray what = QByteArray(c.name) + " " + kind;
      ScriptedDesktop scripted;
      StubNeighbours stubs;
      DatabaseFiles files(stubs.Neighbours());
      RecordActions actions(stubs.Neighbours());
      CommandLineConversions conversions(stubs.Neighbours(), files);
      const QString in = scripted.dir.filePath(QStringLiteral("Secret.PDB"));
      const QString out = scripted.dir.filePath(QStringLiteral("secret.out"));
      QVERIFY2(MakeEnciphered(in, c.passwords), what);
      const QByteArray before = ReadAllOf(in);
      QStringList parameters{QStringLiteral("CONVERT:%1").arg(QLatin1String(kind)), QStringLiteral("INFILE:{%1}").arg(in),
                             QStringLiteral("OUTFILE:{%1}").arg(out)};
      if (*c.given) parameters << QStringLiteral("PASSWORD:{%1}").arg(QLatin1String(c.given));
      if (c.message) scripted.messages.Expect(QString::fromLatin1(c.message).arg(in), QStringLiteral("ERROR"));
      TDatabaseListView main(scripted.services, stubs.Neighbours(), parameters);
      actions.Attach(main);
      main.RunConversionWithoutWindow();
      QCoreApplication::processEvents();
      scripted.Verify();
      QVERIFY2(scripted.exit.codes == std::vector<int>{c.exitCode}, what);
      const QByteArray written = ReadAllOf(out);
      for (const QString& text : c.present)
        QVERIFY2(written.contains(">" + text.toLatin1() + "<"), what + " lacks " + text.toLatin1());
      for (const QString& text : c.absent)
        QVERIFY2(!written.contains(text.toLatin1()), what + " holds " + text.toLatin1());
      QVERIFY2(ReadAllOf(in) == before, what);
    }
  }
}

// A file the user has at `path` before an export over it: a few bytes, or for a workbook (which the
// spreadsheet export replaces only when it is one) a workbook of the open window exported before.
void MakeFileTheUserHad(Desktop& d, ProposingFiles& files, int choice, const QString& path) {
  if (choice == TExportOutputForm::kSpreadsheet) {
    files.saveAnswer = path;
    d.ChooseOutput(choice);
    d.scripted.messages.Expect(QStringLiteral("Export to Excel was successful."), QStringLiteral("UPDATE"));
    RunFileExport(*d.main, nullptr);
    d.scripted.Verify();
    return;
  }
  QFile old(path);
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write("the file the user had");
}

// The file's number on its file system: a file that took the name anew has another.
ino_t FileNumber(const QString& path) {
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The engine's file system with a fault: the writes of every new file fail with `appendError` (a full
// disk), or the files there are on a file system mounted read-only.
class FaultyDisk : public FileSystemWrapper {
 public:
  FaultyDisk() : FileSystemWrapper(FileSystem::Default()) {}
  int appendError = 0;
  bool readOnly = false;
  int Stat(const std::string& path, FileInfo* info) override {
    const int error = FileSystemWrapper::Stat(path, info);
    if (error == 0 && readOnly && info->regular) {
      info->writable = false;
      info->writeRefusal = EROFS;
    }
    return error;
  }
  int OpenForWriting(const std::string& path, WriteMode mode, std::unique_ptr<WritableFile>* file) override {
    if (readOnly) return EROFS;
    const int error = FileSystemWrapper::OpenForWriting(path, mode, file);
    if (error == 0 && appendError) *file = std::make_unique<Failing>(std::move(*file), appendError);
    return error;
  }

 private:
  class Failing : public WritableFile {
   public:
    Failing(std::unique_ptr<WritableFile> file, int error) : file_(std::move(file)), error_(error) {}
    int Append(const void*, size_t) override { return error_; }
    int Sync() override { return file_->Sync(); }
    int StartSync() override { return file_->StartSync(); }
    int Close() override { return file_->Close(); }

   private:
    std::unique_ptr<WritableFile> file_;
    int error_;
  };
};

// Every export of File > Export that fails says which file and the system's cause in the engine's one
// sentence (a full disk, a read-only file system, not "permission denied"), once the progress window is
// gone; the file there stays as it was.
void ExportCommandsTest::FailuresNameTheFileAndTheSystemsCause() {
  Desktop d;
  ProposingFiles files;
  d.scripted.services.files = &files;
  QVERIFY(MakeWide(d.Path(QStringLiteral("Wide.PDB"))));
  QVERIFY(d.Open(QStringLiteral("Wide.PDB")));
  FaultyDisk disk;
  QVERIFY(SetEngineFileSystem(&disk));
  struct Restore {
    ~Restore() { SetEngineFileSystem(nullptr); }
  } restore;
  for (const int fault : {ENOSPC, EROFS}) {
    for (const auto& [choice, extension] : {std::pair{int(TExportOutputForm::kXml), "xml"},
                                            std::pair{int(TExportOutputForm::kSpreadsheet), "xlsx"},
                                            std::pair{int(TExportOutputForm::kHtml), "htm"},
                                            std::pair{int(TExportOutputForm::kWordProcessor), "doc"}}) {
      const QString path = d.Path(QStringLiteral("out %1.%2").arg(fault).arg(QLatin1String(extension)));
      MakeFileTheUserHad(d, files, choice, path);
      const QByteArray had = ReadAllOf(path);
      disk.appendError = fault == ENOSPC ? ENOSPC : 0;
      disk.readOnly = fault == EROFS;
      files.saveAnswer = path;
      d.ChooseOutput(choice);
      if (choice == TExportOutputForm::kHtml)
        d.scripted.dialogs.Expect(QStringLiteral("THTMLSettings"),
                                  [](QDialog& dialog) { static_cast<THTMLSettings&>(dialog).OKButtonClick(); });
      d.scripted.messages.Expect(
          QStringLiteral("Cannot Save File: %1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(fault))),
          QStringLiteral("ERROR"));
      RunFileExport(*d.main, nullptr);
      disk.appendError = 0;
      disk.readOnly = false;
      d.scripted.Verify();
      QCOMPARE(ReadAllOf(path), had);
      QVERIFY(!d.main->ProgressForm().isVisible());
    }
  }
}

// The window's thread never waits for the disk: while the new file's first write, its force onto the
// disk or the rename that gives it its name is held in the file layer, the window's event loop runs (a
// timer fires) and takes a click on its Cancel button, which wins before the rename: the export says it
// was cancelled and the file the user agreed to overwrite stays as it was. Held at the rename, the
// window shows no live Cancel and says the export is complete; the click is dropped and the file takes
// its name. Then the steps released one by one, in their order, write the file. Every export kind.
void ExportCommandsTest::WindowAnswersWhileTheDiskIsHeld() {
  Desktop d;
  ProposingFiles files;
  constexpr int kRows = 200;
  TDBListView* w = OpenLong(d, files, kRows);
  QVERIFY(w);
  TProgressForm& progress = d.main->ProgressForm();
  GatedDisk disk;
  QVERIFY(SetEngineFileSystem(&disk));
  struct Restore {
    ~Restore() { SetEngineFileSystem(nullptr); }
  } restore;
  Hand hand(disk, progress);
  struct Kind {
    int choice;
    const char* extension;
    const char* created;
  };
  for (const Kind& kind : {Kind{TExportOutputForm::kWordProcessor, "doc", "Word Document File Created."},
                           Kind{TExportOutputForm::kHtml, "htm", "HTML File Created."},
                           Kind{TExportOutputForm::kXml, "xml", "XML File Created."},
                           Kind{TExportOutputForm::kSpreadsheet, "xlsx", "Export to Excel was successful."},
                           Kind{TExportOutputForm::kCsv, "csv", "CSV Document File Created."}}) {
    for (const GatedDisk::Step at : {GatedDisk::kWrite, GatedDisk::kForce, GatedDisk::kRename, GatedDisk::kNone}) {
      const QString path = d.Path(QStringLiteral("held%1.%2").arg(int(at)).arg(QLatin1String(kind.extension)));
      QByteArray label = path.toLatin1();
      MakeFileTheUserHad(d, files, kind.choice, path);
      const QByteArray had = ReadAllOf(path);
      const ino_t hadNumber = FileNumber(path);
      // kNone: every step held and released in turn, no click.
      if (at == GatedDisk::kNone) disk.Arm({GatedDisk::kWrite, GatedDisk::kForce, GatedDisk::kRename});
      else disk.Arm({at});
      hand.Reset(at);
      files.saveAnswer = path;
      d.ChooseOutput(kind.choice);
      if (kind.choice == TExportOutputForm::kHtml)
        d.scripted.dialogs.Expect(QStringLiteral("THTMLSettings"),
                                  [](QDialog& dialog) { static_cast<THTMLSettings&>(dialog).OKButtonClick(); });
      if (kind.choice == TExportOutputForm::kCsv) {
        d.scripted.dialogs.Expect(QStringLiteral("TExportDatabase"), [path](QDialog& dialog) {
          auto& form = static_cast<TExportDatabase&>(dialog);
          form.CSVFileName->setText(path);
          form.ExportButtonClick();
        });
        d.scripted.messages.Expect(QStringLiteral("File %1 already exists.  Overwrite?").arg(path),
                                   QStringLiteral("QUESTION"), kAnswerYes);
      }
      const bool cancels = at == GatedDisk::kWrite || at == GatedDisk::kForce;
      d.scripted.messages.Expect(cancels ? QStringLiteral("The export was cancelled; no file was written.")
                                         : QString::fromLatin1(kind.created),
                                 QStringLiteral("UPDATE"));
      RunFileExport(*d.main, [](TDatabaseListView& main) { CSVFileClick(main); });
      d.scripted.Verify();
      label += " released:";
      for (GatedDisk::Step step : hand.released) label += ' ' + QByteArray::number(int(step));
      if (at == GatedDisk::kNone) {
        QVERIFY2((hand.released == std::vector<GatedDisk::Step>{GatedDisk::kWrite, GatedDisk::kForce, GatedDisk::kRename}),
                 label);
      } else {
        QVERIFY2(hand.released == std::vector<GatedDisk::Step>{at}, label);
        QVERIFY2(hand.liveWhenHeld == cancels, label);
        QVERIFY2(hand.cancelTaken == cancels, label);
      }
      if (at == GatedDisk::kRename) QVERIFY2(hand.statusWhenHeld == QStringLiteral("The export is complete."), label);
      if (cancels) QVERIFY2(ReadAllOf(path) == had && FileNumber(path) == hadNumber, label);
      else QVERIFY2(FileNumber(path) != hadNumber && !ReadAllOf(path).isEmpty(), label);
      QCOMPARE(QDir(d.Path(QString())).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
      QVERIFY(!progress.isVisible() && !progress.Running());
      QVERIFY2(disk.onWindowThread == 0, label);
    }
  }
}

QTEST_MAIN(ExportCommandsTest)
#include "export_commands_test.moc"
