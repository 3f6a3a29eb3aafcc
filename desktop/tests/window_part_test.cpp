// The program's two parts, run as a user runs them: a conversion that shows no window and meets no
// picture (every export, the HTML page and the document of a database without pictures among them) loads
// neither the window part (libcorvalin_desktop_window.so) nor Qt Gui or Qt Widgets, while the main
// window, a conversion kept in the main window, the pictures of an HTML page or a document and a CSV
// import's pictures load the window part; a conversion that would ask, with a display named that no server
// answers, is answered No (exit code 1) as without a display; without it a window start says which library is missing and where it was looked for, and ends
// with exit code 1, and the conversions of the first part still run. What a run loaded is read from the
// dynamic loader's own account of it (LD_DEBUG=files).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <elf.h>

#include <cstring>
#include <vector>

#include "corvalin_pdb.h"
#include "csv_export.h"
#include "layout_fixtures.h"
#include "long_texts.h"
#include "sample_database.h"

using namespace corvalin;

namespace {

constexpr char kWindowPart[] = "libcorvalin_desktop_window.so";

// A display that no server answers: no socket of it in the folder or among the abstract ones, no lock.
QString FreeDisplay() {
  QFile unix(QStringLiteral("/proc/net/unix"));
  const QByteArray sockets = unix.open(QIODevice::ReadOnly) ? unix.readAll() : QByteArray();
  for (int n = 97; n < 1000; ++n) {
    const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(n);
    if (!QFile::exists(QString::fromLatin1(socket)) && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) &&
        !sockets.contains(socket + "\n"))
      return QStringLiteral(":%1").arg(n);
  }
  return QStringLiteral(":999");
}

struct Run {
  int exitCode = -1;
  QString errors;
  QSet<QString> loaded;  // the file names of the libraries the loader loaded
};

}  // namespace

class WindowPartTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void LoadsWhatTheRunNeeds_data();
  void LoadsWhatTheRunNeeds();
  void ACsvImportsPicturesComeFromTheWindowPart();
  void PicturesOfTheHtmlAndDocumentExportsComeFromTheWindowPart();
  void ConversionsGiveLongTextsWholeOrSayWhatWasCut();
  void WithoutTheWindowPartAWindowStartNamesIt();
  void AWindowPartThatNeedsANameNoLibraryHasIsRefusedAtTheStart();

 private:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  Run Start(const QString& program, const QStringList& arguments, const QStringList& settings = {});

  QTemporaryDir dir_;
  int runs_ = 0;
};

void WindowPartTest::initTestCase() {
  QVERIFY(dir_.isValid());
  for (const char* folder : {"home", "run", "tmp", "out", "ld"}) QVERIFY(QDir(dir_.path()).mkpath(folder));
  QFile(Path(QStringLiteral("run"))).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
  QCOMPARE(CreateSampleDatabase(QFile::encodeName(Path(QStringLiteral("Sample.PDB"))).constData()), 1);
  QFile csv(Path(QStringLiteral("names.csv")));
  QVERIFY(csv.open(QIODevice::WriteOnly));
  csv.write("Name,Visits\r\nAda,3\r\nBo,5\r\n");
}

// Runs the program with a scratch home and settings, no display, and the loader's account written to a
// file of its own.
Run WindowPartTest::Start(const QString& program, const QStringList& arguments, const QStringList& settings) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "CORVALIN_CONVERSION_WINDOWS", "LD_DEBUG",
                           "LD_DEBUG_OUTPUT"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("HOME"), Path(QStringLiteral("home")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("home")));
  env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("home/data")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("run")));
  env.insert(QStringLiteral("TMPDIR"), Path(QStringLiteral("tmp")));
  env.insert(QStringLiteral("CORVALIN_SETTINGS_DIR"), Path(QStringLiteral("settings")));
  env.insert(QStringLiteral("CORVALIN_REGISTRY"), Path(QStringLiteral("registry")));
  for (const QString& setting : settings) env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
  const QString account = Path(QStringLiteral("ld/run%1").arg(++runs_));
  env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
  env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), account);
  QProcess process;
  process.setProcessEnvironment(env);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, arguments);
  Run run;
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.exitCode = process.exitCode();
  run.errors = QString::fromLocal8Bit(process.readAllStandardError());
  // One file per process: "<account>.<pid>", with a line "file=<library> [0];  needed by ..." or
  // "...  dynamically loaded by ..." for each library loaded.
  static const QRegularExpression loadedFile(QStringLiteral("\\bfile=(\\S+)"));
  const QFileInfo base(account);
  for (const QFileInfo& part : QDir(base.path()).entryInfoList({base.fileName() + QStringLiteral(".*")}, QDir::Files)) {
    QFile f(part.filePath());
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromLocal8Bit(f.readAll());
    for (auto m = loadedFile.globalMatch(text); m.hasNext();) run.loaded << QFileInfo(m.next().captured(1)).fileName();
  }
  return run;
}

void WindowPartTest::LoadsWhatTheRunNeeds_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QStringList>("settings");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<bool>("windowPart");  // the window part, Qt Gui and Qt Widgets loaded (else none of them)
  const QString sample = QStringLiteral("INFILE:{%1}").arg(Path(QStringLiteral("Sample.PDB")));
  auto out = [this](const char* name) { return QStringLiteral("OUTFILE:{%1}").arg(Path(QStringLiteral("out/") + QLatin1String(name))); };
  QTest::newRow("CSV export") << QStringList{"CONVERT:TOCSV", sample, out("s.csv"), "OVERWRITE", "FIELDNAMES"}
                              << QStringList{} << 0 << false;
  QTest::newRow("spreadsheet export") << QStringList{"CONVERT:TOXLS", sample, out("s.xlsx"), "OVERWRITE"}
                                      << QStringList{} << 0 << false;
  QTest::newRow("XML export") << QStringList{"CONVERT:TOXML", sample, out("s.xml"), "OVERWRITE"} << QStringList{} << 0
                              << false;
  QTest::newRow("CSV import into a new database")
      << QStringList{"CONVERT:TOPDB", QStringLiteral("INFILE:{%1}").arg(Path(QStringLiteral("names.csv"))),
                     out("names.pdb"), "FIELDNAMES", "OVERWRITE"}
      << QStringList{} << 0 << false;
  QTest::newRow("a database that is not there") << QStringList{"CONVERT:TOCSV", "INFILE:{/nonexistent/x.pdb}",
                                                               out("x.csv")}
                                                << QStringList{} << 1 << false;
  QTest::newRow("a parameter that cannot be used")
      << QStringList{"CONVERT:TOCSV", sample, QStringLiteral("OUTFILE:{%1}").arg(QString(300, QLatin1Char('x')))}
      << QStringList{} << 1 << false;
  QTest::newRow("a display named that no server answers")
      << QStringList{"CONVERT:TOCSV", sample, out("d.csv"), "OVERWRITE"} << QStringList{"DISPLAY=" + FreeDisplay()} << 0 << false;
  // The sample database has no pictures: its page and document are written with Qt Core alone.
  QTest::newRow("HTML export") << QStringList{"CONVERT:TOHTML", sample, out("s.htm"), "OVERWRITE"} << QStringList{}
                               << 0 << false;
  QTest::newRow("document export") << QStringList{"CONVERT:TODOC", sample, out("s.doc"), "OVERWRITE"}
                                   << QStringList{} << 0 << false;
  // An output that exists, without OVERWRITE, asks where there is a screen: with a display named that no
  // server answers, the window part finds none and answers No, as without a display.
  QTest::newRow("a conversion that asks, with a display named that no server answers")
      << QStringList{"CONVERT:TOCSV", sample, out("s.csv")} << QStringList{"DISPLAY=" + FreeDisplay()} << 1 << true;
  QTest::newRow("a conversion that asks, without a display")
      << QStringList{"CONVERT:TOCSV", sample, out("s.csv")} << QStringList{} << 1 << false;
  QTest::newRow("a conversion kept in the main window")
      << QStringList{"CONVERT:TOCSV", sample, out("w.csv"), "OVERWRITE"}
      << QStringList{"CORVALIN_CONVERSION_WINDOWS=1", "QT_QPA_PLATFORM=offscreen"} << 0 << true;
  QTest::newRow("the main window") << QStringList{"--describe-and-exit", Path(QStringLiteral("Sample.PDB"))}
                                   << QStringList{"QT_QPA_PLATFORM=offscreen"} << 0 << true;
}

void WindowPartTest::LoadsWhatTheRunNeeds() {
  QFETCH(QStringList, arguments);
  QFETCH(QStringList, settings);
  QFETCH(int, exitCode);
  QFETCH(bool, windowPart);
  const Run run = Start(QStringLiteral(CORVALIN_DESKTOP), arguments, settings);
  QVERIFY2(run.exitCode == exitCode, qPrintable(QStringLiteral("exit code %1: %2").arg(run.exitCode).arg(run.errors)));
  // The account is the program's: Qt Core is loaded in every run.
  QVERIFY2(run.loaded.contains(QStringLiteral("libQt6Core.so.6")), qPrintable(run.loaded.values().join(' ')));
  for (const QString& library : {QString::fromLatin1(kWindowPart), QStringLiteral("libQt6Gui.so.6"),
                                 QStringLiteral("libQt6Widgets.so.6")}) {
    QVERIFY2(run.loaded.contains(library) == windowPart,
             qPrintable(QStringLiteral("%1 %2").arg(library, windowPart ? "not loaded" : "loaded")));
  }
}

// An import into a database with an Image field reads the picture files the CSV names through the window
// part, loaded for the first picture.
void WindowPartTest::ACsvImportsPicturesComeFromTheWindowPart() {
  const QString stock = Path(QStringLiteral("Stock.PDB"));
  {
    CorvalinPDB db;
    db.SetName("Stock");
    db.SetDefaultLayout();
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldType(1, kFieldImage);
    EditLayout(db, [](DbInfoRecord& layout) {
      std::snprintf(layout.fields[0].name, sizeof layout.fields[0].name, "Name");
      std::snprintf(layout.fields[1].name, sizeof layout.fields[1].name, "Pic");
    });
    db.SetFilePath(QFile::encodeName(stock).constData());
    QVERIFY(db.Save().ok);
  }
  QImage picture(160, 100, QImage::Format_RGB32);
  picture.fill(Qt::white);
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 50; ++x) picture.setPixel(x, y, qRgb(0, 0, 0));
  QVERIFY(picture.save(Path(QStringLiteral("pic.png"))));
  QFile csv(Path(QStringLiteral("stock.csv")));
  QVERIFY(csv.open(QIODevice::WriteOnly));
  csv.write(QStringLiteral("Name,Pic\r\nBox,%1\r\n").arg(Path(QStringLiteral("pic.png"))).toLocal8Bit());
  csv.close();
  const QString result = Path(QStringLiteral("out/stock.pdb"));
  const Run run = Start(QStringLiteral(CORVALIN_DESKTOP),
                        {"CONVERT:TOPDB", QStringLiteral("INFILE:{%1}").arg(csv.fileName()),
                         QStringLiteral("OUTFILE:{%1}").arg(result), QStringLiteral("USEEXISTING:{%1}").arg(stock),
                         "FIELDNAMES", "OVERWRITE"});
  QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
  QVERIFY(run.loaded.contains(QString::fromLatin1(kWindowPart)));
  // The picture's ink is in the imported record's Image value (the export writes it as a bitmap).
  CorvalinPDB db;
  db.SetFilePath(QFile::encodeName(result).constData());
  QVERIFY(db.Open(0).ok);
  QCOMPARE(db.GetRecordCount(), 1u);
  const QByteArray exported = QFile::encodeName(Path(QStringLiteral("out/stock.csv")));
  QCOMPARE(ExportCsv(db, exported.constData(), {.quiet = true}), 1);
  const QImage back(QString::fromLocal8Bit(CsvImageFileName(exported.toStdString(), 1, 0)));
  QVERIFY(!back.isNull());
  QCOMPARE(back.pixelColor(20, 20), QColor(Qt::black));
  QCOMPARE(back.pixelColor(100, 80), QColor(Qt::white));
}

// The pictures of an HTML page and a document are drawn by the window part, loaded for the first one; a
// database with an Image field but no picture in it is written without it.
void WindowPartTest::PicturesOfTheHtmlAndDocumentExportsComeFromTheWindowPart() {
  const QString stock = Path(QStringLiteral("Pictured.PDB"));
  {
    CorvalinPDB db;
    db.SetName("Pictured");
    db.SetDefaultLayout();
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldType(1, kFieldImage);
    EditLayout(db, [](DbInfoRecord& layout) {
      std::snprintf(layout.fields[0].name, sizeof layout.fields[0].name, "Name");
      std::snprintf(layout.fields[1].name, sizeof layout.fields[1].name, "Pic");
      layout.fields[1].exportFlag = 1;
    });
    db.SetFilePath(QFile::encodeName(stock).constData());
    QVERIFY(db.Save().ok);
  }
  struct Case {
    const char* kind;
    const char* file;
    const char* picture;  // what the file holds of a picture
  };
  const Case cases[] = {{"CONVERT:TOHTML", "p.htm", "data:image/png;base64,"}, {"CONVERT:TODOC", "p.doc", "\\pngblip"}};
  // Without a picture (no record yet): Qt Core alone.
  for (const Case& c : cases) {
    const Run run = Start(QStringLiteral(CORVALIN_DESKTOP),
                          {c.kind, QStringLiteral("INFILE:{%1}").arg(stock),
                           QStringLiteral("OUTFILE:{%1}").arg(Path(QStringLiteral("out/") + QLatin1String(c.file))),
                           "OVERWRITE"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY2(!run.loaded.contains(QString::fromLatin1(kWindowPart)), c.kind);
    QVERIFY2(!run.loaded.contains(QStringLiteral("libQt6Gui.so.6")), c.kind);
  }
  // A record with a picture, imported from a picture file.
  QImage picture(160, 100, QImage::Format_RGB32);
  picture.fill(Qt::white);
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 50; ++x) picture.setPixel(x, y, qRgb(0, 0, 0));
  QVERIFY(picture.save(Path(QStringLiteral("pictured.png"))));
  QFile csv(Path(QStringLiteral("pictured.csv")));
  QVERIFY(csv.open(QIODevice::WriteOnly));
  csv.write(QStringLiteral("Name,Pic\r\nBox,%1\r\n").arg(Path(QStringLiteral("pictured.png"))).toLocal8Bit());
  csv.close();
  Run run = Start(QStringLiteral(CORVALIN_DESKTOP),
                  {"CONVERT:TOPDB", QStringLiteral("INFILE:{%1}").arg(csv.fileName()),
                   QStringLiteral("OUTFILE:{%1}").arg(stock), QStringLiteral("USEEXISTING:{%1}").arg(stock),
                   "FIELDNAMES", "OVERWRITE"});
  QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
  for (const Case& c : cases) {
    const QString file = Path(QStringLiteral("out/") + QLatin1String(c.file));
    run = Start(QStringLiteral(CORVALIN_DESKTOP),
                {c.kind, QStringLiteral("INFILE:{%1}").arg(stock), QStringLiteral("OUTFILE:{%1}").arg(file), "OVERWRITE"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY2(run.loaded.contains(QString::fromLatin1(kWindowPart)), c.kind);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY2(written.readAll().contains(c.picture), c.kind);
  }
}

// A Note of 40,000 characters: the page, the document and the XML file of a conversion hold it whole;
// the workbook, whose cell holds 32,767, holds that much of it, and the run says so on standard error
// (naming the field and the values cut) and still ends with 0.
void WindowPartTest::ConversionsGiveLongTextsWholeOrSayWhatWasCut() {
  constexpr size_t kNote = 40000;
  const QString path = Path(QStringLiteral("LongTexts.PDB"));
  {
    auto db = long_texts::LongTextsDatabase(kNote);
    QVERIFY(db);
    db->SetFilePath(QFile::encodeName(path).constData());
    QVERIFY(db->Save().ok);
  }
  const QByteArray body = QByteArray::fromStdString(long_texts::MarkedText("body", kNote));
  for (const char* kind : {"CONVERT:TOHTML", "CONVERT:TODOC", "CONVERT:TOXML"}) {
    const QString out = Path(QStringLiteral("out/long.%1").arg(QLatin1String(kind + 10)));
    const Run run = Start(QStringLiteral(CORVALIN_DESKTOP), {kind, QStringLiteral("INFILE:{%1}").arg(path),
                                                             QStringLiteral("OUTFILE:{%1}").arg(out), "OVERWRITE"});
    QVERIFY2(run.exitCode == 0 && run.errors.isEmpty(), qPrintable(run.errors));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().contains(body), kind);
  }
  const Run run = Start(QStringLiteral(CORVALIN_DESKTOP),
                        {"CONVERT:TOXLS", QStringLiteral("INFILE:{%1}").arg(path),
                         QStringLiteral("OUTFILE:{%1}").arg(Path(QStringLiteral("out/long.xlsx"))), "OVERWRITE"});
  QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
  QVERIFY2(run.errors.contains(QStringLiteral("Texts longer than a spreadsheet cell holds (32767 characters) were "
                                              "written cut to it: \"Body\": 1 value.")),
           qPrintable(run.errors));
}

// The program alone in a folder: a window start fails naming the library and both places looked at; a
// conversion of the first part still runs; the window part in the lib folder named is found.
void WindowPartTest::WithoutTheWindowPartAWindowStartNamesIt() {
  const QString bin = Path(QStringLiteral("install/bin"));
  QVERIFY(QDir().mkpath(bin));
  const QString program = bin + QStringLiteral("/CorvalinDesktop");
  QVERIFY(QFile::copy(QStringLiteral(CORVALIN_DESKTOP), program));
  const QStringList window{"--describe-and-exit", Path(QStringLiteral("Sample.PDB"))};
  Run run = Start(program, window, {"QT_QPA_PLATFORM=offscreen"});
  QCOMPARE(run.exitCode, 1);
  static const QRegularExpression told(QStringLiteral("^CorvalinDesktop: The window library (\\S+) could not be "
                                                      "loaded: it is neither beside the program nor in (\\S+)\n$"));
  const QRegularExpressionMatch said = told.match(run.errors);
  QVERIFY2(said.hasMatch(), qPrintable(run.errors));
  QCOMPARE(said.captured(1), bin + QLatin1Char('/') + QLatin1String(kWindowPart));
  const QString inLib = said.captured(2);
  QVERIFY2(inLib.startsWith(Path(QStringLiteral("install/lib"))), qPrintable(inLib));

  run = Start(program, {"CONVERT:TOCSV", QStringLiteral("INFILE:{%1}").arg(Path(QStringLiteral("Sample.PDB"))),
                        QStringLiteral("OUTFILE:{%1}").arg(Path(QStringLiteral("out/alone.csv"))), "OVERWRITE"});
  QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
  QVERIFY(QFileInfo(Path(QStringLiteral("out/alone.csv"))).size() > 0);

  QVERIFY(QDir().mkpath(QFileInfo(inLib).path()));
  QVERIFY(QFile::copy(QStringLiteral(CORVALIN_WINDOW_PART_FILE), inLib));
  run = Start(program, window, {"QT_QPA_PLATFORM=offscreen"});
  QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
  QVERIFY(run.loaded.contains(QString::fromLatin1(kWindowPart)));
}

// Whether a shared library asks the loader to bind all its names when it is loaded (DF_BIND_NOW in
// DT_FLAGS, DF_1_NOW in DT_FLAGS_1, or DT_BIND_NOW), read from its dynamic section.
bool BindsWhenLoaded(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray elf = file.readAll();
  if (elf.size() < qsizetype(sizeof(Elf64_Ehdr)) || !elf.startsWith(ELFMAG) || elf[EI_CLASS] != ELFCLASS64) return false;
  Elf64_Ehdr header;
  std::memcpy(&header, elf.constData(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const qsizetype at = qsizetype(header.e_phoff) + qsizetype(i) * header.e_phentsize;
    if (at + qsizetype(sizeof segment) > elf.size()) return false;
    std::memcpy(&segment, elf.constData() + at, sizeof segment);
    if (segment.p_type != PT_DYNAMIC) continue;
    for (qsizetype d = qsizetype(segment.p_offset); d + qsizetype(sizeof(Elf64_Dyn)) <= elf.size(); d += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, elf.constData() + d, sizeof entry);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_BIND_NOW || (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW)) ||
          (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW)))
        return true;
    }
  }
  return false;
}

// The window part binds every name of its own when the program loads it, so that a window part that needs
// a function the installed libraries lack is refused at the start with its file and the name, as one
// loaded with every name bound at once is, and the conversions of the first part still run.
void WindowPartTest::AWindowPartThatNeedsANameNoLibraryHasIsRefusedAtTheStart() {
  QVERIFY(BindsWhenLoaded(QStringLiteral(CORVALIN_WINDOW_PART_FILE)));
  QVERIFY(BindsWhenLoaded(QStringLiteral(CORVALIN_WINDOW_PART_LACKING)));
  const QString bin = Path(QStringLiteral("lacking"));
  QVERIFY(QDir().mkpath(bin));
  const QString program = bin + QStringLiteral("/CorvalinDesktop");
  QVERIFY(QFile::copy(QStringLiteral(CORVALIN_DESKTOP), program));
  const QString part = bin + QLatin1Char('/') + QLatin1String(kWindowPart);
  QVERIFY(QFile::copy(QStringLiteral(CORVALIN_WINDOW_PART_LACKING), part));
  Run run = Start(program, {"--describe-and-exit", Path(QStringLiteral("Sample.PDB"))}, {"QT_QPA_PLATFORM=offscreen"});
  QCOMPARE(run.exitCode, 1);
  static const QRegularExpression told(QStringLiteral("^CorvalinDesktop: The window library (\\S+) could not be "
                                                      "loaded: .*undefined symbol: CorvalinFunctionNoLibraryHas\n$"));
  const QRegularExpressionMatch said = told.match(run.errors);
  QVERIFY2(said.hasMatch(), qPrintable(run.errors));
  QCOMPARE(said.captured(1), part);

  run = Start(program, {"CONVERT:TOCSV", QStringLiteral("INFILE:{%1}").arg(Path(QStringLiteral("Sample.PDB"))),
                        QStringLiteral("OUTFILE:{%1}").arg(Path(QStringLiteral("out/lacking.csv"))), "OVERWRITE"});
  QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
  QVERIFY(QFileInfo(Path(QStringLiteral("out/lacking.csv"))).size() > 0);
}

QTEST_MAIN(WindowPartTest)
#include "window_part_test.moc"
