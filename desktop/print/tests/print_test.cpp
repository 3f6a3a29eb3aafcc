// File > Print: the record-view layout on a recording surface (header line, titles, line positions and
// page breaks, wrapping, filters and link filters, Export-cleared fields, pictures, copies, cycles of
// links, cancelled dialogs), the designed-form window of a linked database window, and both layouts
// printed to a PDF file through CORVALIN_PRINT_TO_PDF, read back with pdfinfo and pdftotext.
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocument>
#include <memory>

#include "../../interchange/tests/report_fixture.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "database_files.h"
#include "db_list_view.h"
#include "filters.h"
#include "grid_print.h"
#include "identity.h"
#include "image_bits.h"
#include "main_window.h"
#include "print_commands.h"
#include "print_surface.h"
#include "record_actions.h"
#include "record_view_print.h"
#include "report_choice_dialogs.h"
#include "scripted_services.h"
#include "stub_neighbours.h"
#include "layout_fixtures.h"

using namespace corvalin;
using namespace report_fixture;

namespace {

const QString kHyphens = QStringLiteral("----------------------------------------------------");

class FixedClock : public Clock {
 public:
  std::time_t Now() override { return 0; }
  LocalTime Local(std::time_t) override {
    LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 7;
    t.hour = 9;
    t.minute = 5;
    return t;
  }
};

// The documents and turned pages that a CountingSurface saw, kept by the test: the print command
// destroys its surface when the job ends.
struct PageCounts {
  int documents = 0;
  int newPages = 0;
};

// Counts the documents and turned pages of the surface it owns.
class CountingSurface : public PrintSurfaceWrapper {
 public:
  CountingSurface(std::unique_ptr<PrintSurface> inner, PageCounts& counts)
      : PrintSurfaceWrapper(*inner), inner_(std::move(inner)), counts_(counts) {}
  bool BeginDocument(const QString& title) override {
    ++counts_.documents;
    return PrintSurfaceWrapper::BeginDocument(title);
  }
  void NewPage() override {
    ++counts_.newPages;
    PrintSurfaceWrapper::NewPage();
  }

 private:
  std::unique_ptr<PrintSurface> inner_;
  PageCounts& counts_;
};

struct Desktop {
  Desktop() : files(stubs.Neighbours()), dialogs(stubs.Neighbours()), actions(stubs.Neighbours()),
              print(stubs.Neighbours(), actions) {
    scripted.services.clock = &clock;
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    actions.Attach(*main);
    folder = scripted.dir.path();
    // Record-view jobs go to a recording surface; `copies` 0 stands for a cancelled print dialog.
    print.openSurface = [this](TDatabaseListView&, int* chosen) -> std::unique_ptr<PrintSurface> {
      ++asked;
      *chosen = copies;
      if (copies <= 0) return nullptr;
      auto surface = std::make_unique<RecordingSurface>();
      recorded = surface.get();
      kept.push_back(std::move(surface));
      return std::make_unique<PrintSurfaceWrapper>(*recorded);
    };
  }
  ~Desktop() { main.reset(); }

  TDBListView* Open(const QString& name) {
    const int slot = main->FindFreeWindowSlot();
    if (main->OpenDatabaseFile(QDir(folder).filePath(name), slot) != 1) return nullptr;
    TDBListView* w = DatabaseFiles::DatabaseWindow(*main, slot);
    Activate(w);
    return w;
  }
  // The Orders fixture (Orders.PDB and Lines.PDB) written to the folder, and Orders opened; null when
  // either fails.
  TDBListView* OpenOrders() { return MakeOrders(folder) ? Open(QStringLiteral("Orders.PDB")) : nullptr; }
  void Activate(QWidget* w) {
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    if (auto* list = qobject_cast<TDBListView*>(w)) list->ActivateWindow();
  }
  QStringList Lines() const { return recorded ? recorded->Lines() : QStringList(); }
  // Shows the Lines window as the records linked to Ann of the Orders window (link 1 in field 1); the
  // returned entry is cleared again by the test.
  LinkFilter* ShowLinesOfAnn(TDBListView* orders, TDBListView* lines) {
    lines->SetLinkingSlot(orders->WindowSlot());
    lines->Bind();
    LinkFilter* parent = main->Links().Entry(orders->WindowSlot());
    parent->linkCode = 1;
    parent->linkField = 1;
    parent->parentRecord = 0;
    RecordKeyOfHeader(HeaderOf(1), &parent->parentKey);
    return parent;
  }

  ScriptedDesktop scripted;
  FixedClock clock;
  StubNeighbours stubs;
  DatabaseFiles files;
  ReportChoiceDialogs dialogs;
  RecordActions actions;
  PrintCommands print;
  std::unique_ptr<TDatabaseListView> main;
  QString folder;
  int copies = 1;
  int asked = 0;
  RecordingSurface* recorded = nullptr;
  std::vector<std::unique_ptr<RecordingSurface>> kept;
};

QString Indent(int depth) { return QString(3 * depth, QLatin1Char(' ')); }

// The Orders tree of the fixture as the record view prints it, for the named orders.
QStringList OrdersView(const QStringList& orders) {
  QStringList lines;
  const QString header = QStringLiteral("Corvalin Database: Orders   Printed: 03/07/26 09:05");
  lines << header;
  for (const QString& order : orders) {
    lines << QStringLiteral("Name: ") + order;
    if (order == QLatin1String("Ann")) {
      lines << Indent(1) + "Item: Pen" << Indent(1) + "Order: Ann";
      lines << Indent(2) + "Part: Nib" << Indent(2) + "Line: Pen" << Indent(2) + kHyphens;
      lines << Indent(2) + "Part: Cap" << Indent(2) + "Line: Pen" << Indent(2) + kHyphens;
      lines << Indent(1) + kHyphens;
      lines << Indent(1) + "Item: Pad" << Indent(1) + "Order: Ann";
      lines << Indent(2) + "Part: Cover" << Indent(2) + "Line: Pad" << Indent(2) + kHyphens;
      lines << Indent(1) + kHyphens;
      lines << "Paid: 1" << "Amount: 5";
    } else if (order == QLatin1String("Bob")) {
      lines << Indent(1) + "Item: Ink" << Indent(1) + "Order: Bob" << Indent(1) + kHyphens;
      lines << "Paid: 0" << "Amount: 0";
    } else {
      lines << "Paid: 0" << "Amount: 12";
    }
    lines << kHyphens;
  }
  return lines;
}

// An Image value with a diagonal line of ink.
std::vector<uint8_t> PictureValue() {
  std::vector<uint8_t> value(kImageValueSize, 0);
  value[0] = 1;
  for (int i = 0; i < 100; ++i) value[1 + i * kImageRowBytes + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return value;
}

bool Tool(const QString& program, const QStringList& arguments, QString* out) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return false;
  *out = QString::fromUtf8(process.readAllStandardOutput());
  return true;
}

int PdfPages(const QString& path) {
  QString info;
  if (!Tool(QStringLiteral("pdfinfo"), {path}, &info)) return -1;
  for (const QString& line : info.split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
  }
  return -1;
}

QString PdfText(const QString& path) {
  QString text;
  Tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}, &text);
  return text;
}

}  // namespace

class PrintTest : public QObject {
  Q_OBJECT

 private slots:
  void ListedRecordsFollowLinksInRecordOrder();
  void LinkFilterOfTheWindowApplies();
  void CopiesPrintTheSetAgain();
  void CancelledOrUnchosenPrintsNothing();
  void LinePositionsAndPageBreaks();
  void PicturesAndExportClearedFields();
  void WrappingTable_data();
  void WrappingTable();
  void SearchAndLoopCutAlike();
  void CyclesOfLinksEnd();
  void OpenRecordAndRowPopup();
  void DesignedFormOfLinkedWindowClosesIt();
  void RecordViewToPdf();
  void ListLayoutToPdf();
  void ReportPrintingToPdf();
};

void PrintTest::ListedRecordsFollowLinksInRecordOrder() {
  Desktop d;
  QVERIFY(MakeOrders(d.folder));
  // Filter rows of the linked database take no part in the walk (all six), and are kept.
  {
    CorvalinPDB lines;
    QVERIFY(OpenPath(lines, QFile::encodeName(QDir(d.folder).filePath(QStringLiteral("Lines.PDB"))).constData(), 0));
    for (int r : {0, 4, 5}) {
      lines.Layout().EnableFilterRow(r, 1);
      EditLayout(lines, [&](auto& layout) {
        layout.filterRows[r].field = 0;
        std::snprintf(layout.filterRows[r].text1, sizeof layout.filterRows[r].text1, "Zzz");
      });
    }
    QVERIFY(lines.Save().ok);
  }
  TDBListView* linesWindow = d.Open(QStringLiteral("Lines.PDB"));
  QVERIFY(linesWindow);
  TDBListView* w = d.Open(QStringLiteral("Orders.PDB"));
  QVERIFY(w);
  // The grid sorted by name descending does not change the printed order; Bob is filtered out.
  CorvalinPDB* orders = w->Database();
  orders->Layout().EnableFilterRow(0, 1);
  EditLayout(orders, [&](auto& layout) {
    layout.filterRows[0].field = 3;
    layout.filterRows[0].low = 1;
    layout.filterRows[0].high = 100;
    layout.sortKeys[0].field = 0;
    layout.sortKeys[0].direction = 0;
  });
  w->FillGrid();

  d.scripted.dialogs.Expect(QStringLiteral("TPrintOutputFormat"), [](QDialog& dialog) {
    auto& form = static_cast<TPrintOutputFormat&>(dialog);
    form.SetChoice(0);
    form.OKButtonClick();
  });
  d.main->FilePrintExecute();
  QCOMPARE(d.recorded->titles, QStringList{QStringLiteral("Orders: All Records Within Filter Range")});
  QCOMPARE(d.Lines(), OrdersView({QStringLiteral("Ann"), QStringLiteral("Cy")}));
  QCOMPARE(d.recorded->ended, 1);
  for (int r : {0, 4, 5}) QCOMPARE(linesWindow->Database()->GetInfo().filterRows[r].enabled, 1);
  d.scripted.Verify();
}

void PrintTest::LinkFilterOfTheWindowApplies() {
  Desktop d;
  TDBListView* orders = d.OpenOrders();
  QVERIFY(orders);
  TDBListView* lines = d.Open(QStringLiteral("Lines.PDB"));
  QVERIFY(lines);
  // Lines shown as the records linked to Ann: Pen and Pad, not Ink, nor Nut of another parent.
  d.Activate(lines);
  LinkFilter* parent = d.ShowLinesOfAnn(orders, lines);
  d.print.RecordViewFormatClick(*d.main);
  *parent = LinkFilter();
  QStringList items;
  for (const QString& line : d.Lines()) {
    if (line.startsWith(QLatin1String("Item: "))) items << line.mid(6);
  }
  QCOMPARE(items, (QStringList{"Pen", "Pad"}));
  QCOMPARE(d.recorded->titles, QStringList{QStringLiteral("Lines: All Records Within Filter Range")});
  d.scripted.Verify();
}

void PrintTest::CopiesPrintTheSetAgain() {
  Desktop d;
  QVERIFY(d.OpenOrders());
  d.copies = 2;
  d.print.RecordViewFormatClick(*d.main);
  const QStringList once = OrdersView({QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy")});
  QCOMPARE(d.Lines(), once + once);
  QCOMPARE(d.recorded->titles.size(), 2);
  QCOMPARE(d.recorded->ended, 2);
  // Each copy starts again at line 0 of a page of its own.
  int starts = 0;
  for (const auto& item : d.recorded->items) {
    if (item.page == 0 && item.y == RecordViewPrinter::kTopMargin) ++starts;
  }
  QCOMPARE(starts, 2);
  d.scripted.Verify();
}

void PrintTest::CancelledOrUnchosenPrintsNothing() {
  Desktop d;
  QVERIFY(d.OpenOrders());
  // Cancel in the output format dialog, and OK with no format chosen: the print dialog never shows.
  d.scripted.dialogs.Expect(QStringLiteral("TPrintOutputFormat"),
                            [](QDialog& dialog) { static_cast<TPrintOutputFormat&>(dialog).CancelButtonClick(); });
  d.main->FilePrintExecute();
  {
    // A dialog closed with OK but no format.
    struct NoChoice : ReportChoiceDialogs {
      using ReportChoiceDialogs::ReportChoiceDialogs;
      int RunPrintOutputFormat(TDatabaseListView&, int&) override {
        ++shown;
        return kModalOk;
      }
      int shown = 0;
    } noChoice(d.stubs.Neighbours());
    d.main->FilePrintExecute();
    QCOMPARE(noChoice.shown, 1);
  }
  QCOMPARE(d.asked, 0);
  QCOMPARE(d.scripted.printer.asked, 0);
  // A cancelled print dialog prints nothing, for either layout; the grid is back on the screen.
  d.copies = 0;
  d.print.RecordViewFormatClick(*d.main);
  QCOMPARE(d.asked, 1);
  QVERIFY(!d.recorded);
  d.print.PrintGrid(*d.main);
  QCOMPARE(d.scripted.printer.asked, 1);
  // Cancel in the list layout's settings dialog: nothing is written, the grid shows the screen again.
  d.scripted.printer.copies = 1;
  d.scripted.printer.pdfPath = QDir(d.folder).filePath(QStringLiteral("never.pdf"));
  d.scripted.dialogs.Expect(QStringLiteral("TGridPrintSettings"), [](QDialog& dialog) {
    static_cast<TGridPrintSettings&>(dialog).CancelButtonClick();
  });
  TDBListView* w = RecordActions::GetActiveListWindow(*d.main);
  d.print.PrintGrid(*d.main);
  QVERIFY(!QFile::exists(d.scripted.printer.pdfPath));
  QCOMPARE(w->ListModel()->OutputKind(), -1);
  d.scripted.Verify();
}

void PrintTest::LinePositionsAndPageBreaks() {
  RecordingSurface surface;
  RecordViewPrinter printer(surface, nullptr, nullptr);
  QVERIFY(printer.BeginCopy(QStringLiteral("T")));
  // h = 20: lines 25 pixels apart from y = 10; a 1,000-pixel page holds lines 0-38.
  QByteArray text;
  for (int i = 0; i < 100; ++i) text += "line " + QByteArray::number(i) + '\n';
  printer.PrintTextLines(text, 0);
  QCOMPARE(surface.items.size(), size_t(100));
  for (int i = 0; i < 100; ++i) {
    const auto& item = surface.items[i];
    QCOMPARE(item.text, QStringLiteral("line %1").arg(i));
    QCOMPARE(item.page, i / 39);
    QCOMPARE(item.y, (i % 39) * 25 + 10);
    QCOMPARE(item.x, 20);
  }
  QCOMPARE(printer.printPage, 2);
  QCOMPARE(printer.printLine, 100 - 78);
  // A page filled to its last line leaves no empty page behind.
  RecordingSurface exact;
  RecordViewPrinter full(exact, nullptr, nullptr);
  QVERIFY(full.BeginCopy(QStringLiteral("T")));
  for (int i = 0; i < 39; ++i) full.PrintLine("x");
  full.EndCopy();
  QCOMPARE(exact.Pages(), 1);
  QCOMPARE(full.printPage, 1);
}

void PrintTest::PicturesAndExportClearedFields() {
  QTemporaryDir dir;
  CorvalinPDB db;
  db.SetName("Pics");
  Name(db, 0, kFieldText, "Name");
  Name(db, 1, kFieldText, "Secret");
  EditLayout(db, [&](auto& layout) { layout.fields[1].exportFlag = 0; });
  Name(db, 2, kFieldImage, "Sketch");
  EditLayout(db, [&](auto& layout) { layout.fields[2].exportFlag = 0; });  // pictures print regardless
  Name(db, 3, kFieldInteger, "Size");
  const std::vector<uint8_t> picture = PictureValue();
  AddImage(db, ImageBuilder(true, HeaderOf(1)).Text("First").Text("hidden").Bytes(picture).U32(7).End());
  AddImage(db, ImageBuilder(true, HeaderOf(2)).Text("Second").Text("hidden").Empty().U32(8).End());
  QVERIFY(Save(db, dir.filePath(QStringLiteral("Pics.PDB"))));

  RecordingSurface surface;
  RecordViewPrinter printer(surface, nullptr, nullptr);
  QVERIFY(printer.BeginCopy(QStringLiteral("T")));
  printer.printLine = 30;  // the picture (200 pixels at twice its size) fits below line 30: y 760-960
  printer.PrintRecordView(&db, 0, 0);
  QCOMPARE(surface.Lines(), (QStringList{"Name: First", "Size: 7", kHyphens}));
  const auto& pic = surface.items[1];
  QVERIFY(pic.text.isEmpty());
  QCOMPARE(pic.width, 320);
  QCOMPARE(pic.height, 200);
  QCOMPARE(pic.page, 0);
  QCOMPARE(pic.y, 31 * 25 + 10);
  // It moved the position by 170 / 20 + 1 = 9 lines: line 40 does not fit, so "Size" opens page 1.
  QCOMPARE(surface.items[2].page, 1);
  QCOMPARE(surface.items[2].y, 10);

  // A picture that does not fit below the current line goes to the top of the next page; nothing is
  // drawn below the page.
  surface.items.clear();
  printer.printLine = 35;
  printer.PrintRecordView(&db, 1, 1);
  QCOMPARE(surface.Lines(), (QStringList{"   Name: Second", "   Size: 8", "   " + kHyphens}));
  QCOMPARE(surface.items[1].page, surface.items[0].page + 1);
  QCOMPARE(surface.items[1].y, 10);
  QCOMPARE(surface.items[2].y, 9 * 25 + 10);
  for (const auto& item : surface.items) {
    QVERIFY2(item.y + std::max(item.height, RecordingSurface::kTextHeight) <= surface.pageHeight,
             qPrintable(QStringLiteral("item at y %1").arg(item.y)));
  }
}

void PrintTest::WrappingTable_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("depth");
  QTest::addColumn<QStringList>("expected");
  // The recording surface holds 69 characters in seven inches (700 pixels, 10 per character).
  const QByteArray w9 = "wwwwwwwww";
  QByteArray words;
  for (int i = 0; i < 10; ++i) words += (i ? " " : "") + w9 + QByteArray::number(i);
  QTest::newRow("fits") << QByteArray("a short line") << 0 << QStringList{"a short line"};
  QTest::newRow("70 characters fit") << QByteArray(70, 'x') << 0 << QStringList{QString(70, 'x')};
  const QByteArray seventy = QByteArray("abcd ").repeated(13) + "wxyzq";  // exactly seven inches: printed whole
  QTest::newRow("70 characters with blanks fit") << seventy << 0 << QStringList{QString::fromLatin1(seventy)};
  QTest::newRow("71 characters wrap") << seventy + "e" << 0
                                      << QStringList{QString::fromLatin1(seventy.left(64)), QStringLiteral("wxyzqe")};
  QTest::newRow("at word boundaries")
      << words << 0
      << QStringList{"wwwwwwwww0 wwwwwwwww1 wwwwwwwww2 wwwwwwwww3 wwwwwwwww4 wwwwwwwww5",
                     "wwwwwwwww6 wwwwwwwww7 wwwwwwwww8 wwwwwwwww9"};
  QTest::newRow("continuation keeps the indent")
      << words << 2
      << QStringList{"      wwwwwwwww0 wwwwwwwww1 wwwwwwwww2 wwwwwwwww3 wwwwwwwww4",
                     "      wwwwwwwww5 wwwwwwwww6 wwwwwwwww7 wwwwwwwww8 wwwwwwwww9"};
  QTest::newRow("blanks at the cut are dropped")
      << QByteArray(60, 'a') + "      " + QByteArray(20, 'b') << 0
      << QStringList{QString(60, 'a'), QString(20, 'b')};
  QTest::newRow("long word, steps of 10") << QByteArray(150, 'z') << 0
                                          << QStringList{QString(60, 'z'), QString(60, 'z'), QString(30, 'z')};
  QTest::newRow("long word under an indent")
      << QByteArray(150, 'z') << 1
      << QStringList{"   " + QString(60, 'z'), "   " + QString(60, 'z'), "   " + QString(30, 'z')};
  QTest::newRow("long word after a short one")
      << "ab " + QByteArray(100, 'z') << 1 << QStringList{"   ab", "   " + QString(60, 'z'), "   " + QString(40, 'z')};
  QTest::newRow("indent wider than the line advances")
      << QByteArray("abc") << 23 << QStringList{QString(69, ' ') + "a", QString(69, ' ') + "b", QString(69, ' ') + "c"};
  QTest::newRow("line breaks and empty lines")
      << QByteArray("one\r\n\r\ntwo\n\nthree\n") << 0 << QStringList{"one", "two", "three"};
}

void PrintTest::WrappingTable() {
  QFETCH(QByteArray, text);
  QFETCH(int, depth);
  QFETCH(QStringList, expected);
  for (auto fit : {RecordViewPrinter::Fit::kCutAtLastBlank, RecordViewPrinter::Fit::kBinarySearch}) {
    RecordingSurface surface;
    RecordViewPrinter printer(surface, nullptr, nullptr);
    printer.fit = fit;
    QVERIFY(printer.BeginCopy(QStringLiteral("T")));
    printer.PrintTextLines(text, depth);
    QCOMPARE(surface.Lines(), expected);
    // No character lost or repeated: the non-blank characters in order are those of the text.
    QString printed;
    for (const QString& line : surface.Lines()) printed += QString(line).remove(QLatin1Char(' '));
    QCOMPARE(printed, QString::fromLatin1(text).remove(QRegularExpression(QStringLiteral("[ \\r\\n]"))));
  }
}

void PrintTest::SearchAndLoopCutAlike() {
  // Random texts of words from 1 to 90 letters, at depths 0-3: both ways give the same lines.
  QRandomGenerator random(2107);
  long long loopWidths = 0;
  long long searchWidths = 0;
  for (int round = 0; round < 40; ++round) {
    QByteArray text;
    const int words = random.bounded(1, 400);
    for (int i = 0; i < words; ++i) {
      if (i) text += QByteArray(random.bounded(1, 3), random.bounded(12) == 0 ? '\n' : ' ');
      text += QByteArray(random.bounded(1, random.bounded(5) == 0 ? 90 : 12), char('a' + random.bounded(26)));
    }
    const int depth = random.bounded(4);
    RecordingSurface loop, search;
    RecordViewPrinter a(loop, nullptr, nullptr), b(search, nullptr, nullptr);
    a.fit = RecordViewPrinter::Fit::kCutAtLastBlank;
    b.fit = RecordViewPrinter::Fit::kBinarySearch;
    QVERIFY(a.BeginCopy(QStringLiteral("T")) && b.BeginCopy(QStringLiteral("T")));
    a.PrintTextLines(text, depth);
    b.PrintTextLines(text, depth);
    QCOMPARE(search.Lines(), loop.Lines());
    loopWidths += loop.measured;
    searchWidths += search.measured;
  }
  QVERIFY2(searchWidths < loopWidths, qPrintable(QStringLiteral("%1 %2").arg(searchWidths).arg(loopWidths)));
}

void PrintTest::CyclesOfLinksEnd() {
  // R1 lists R2 beneath it, and R2 lists R1: the walk stops when it meets R1 again.
  Desktop d;
  CorvalinPDB loop;
  loop.SetName("Loop");
  Name(loop, 0, kFieldText, "Name");
  Name(loop, 1, kFieldLink, "Down");
  LinkTo(loop, 1, "Loop", 2);
  Name(loop, 2, kFieldLinked, "Up");
  LinkTo(loop, 2, "Loop", 0);
  AddImage(loop, ImageBuilder(true, HeaderOf(1)).Text("R1").U32(1).Bytes(LinkedValue(2, HeaderOf(2), "R2")).End());
  AddImage(loop, ImageBuilder(true, HeaderOf(2)).Text("R2").U32(2).Bytes(LinkedValue(1, HeaderOf(1), "R1")).End());
  QVERIFY(Save(loop, QDir(d.folder).filePath(QStringLiteral("Loop.PDB"))));
  TDBListView* w = d.Open(QStringLiteral("Loop.PDB"));
  QVERIFY(w);
  d.print.PrintSingleRecord(*d.main, w->Database(), 0);
  QCOMPARE(d.recorded->titles, QStringList{QStringLiteral("Loop: Single Record")});
  QCOMPARE(d.Lines().mid(1), (QStringList{"Name: R1", "   Name: R2", "   Up: R1", "   " + kHyphens, "Up: R2", kHyphens}));
  d.scripted.Verify();
}

void PrintTest::OpenRecordAndRowPopup() {
  Desktop d;
  TDBListView* w = d.OpenOrders();
  QVERIFY(w);
  // The row popup's Print Record prints the record it was opened on.
  w->SetCurrentRecord(1, false);
  w->PrintRecordClick();
  QCOMPARE(d.recorded->titles, QStringList{QStringLiteral("Orders: Single Record")});
  QCOMPARE(d.Lines(), OrdersView({QStringLiteral("Bob")}));
  d.scripted.Verify();
}

void PrintTest::DesignedFormOfLinkedWindowClosesIt() {
  Desktop d;
  TDBListView* orders = d.OpenOrders();
  QVERIFY(orders);
  TDBListView* lines = d.Open(QStringLiteral("Lines.PDB"));
  QVERIFY(lines);
  // Lines shown as the records linked to Ann.
  const int linesSlot = lines->WindowSlot();
  LinkFilter* parent = d.ShowLinesOfAnn(orders, lines);

  class FormWindow : public RecordWindow {
   public:
    QWidget* Widget() override { return widget; }
    bool IsDesignedForm() const override { return true; }
    void ShowRecord() override {}
    void OKClick() override { calls << QStringLiteral("OKClick"); }
    void CommitRecord(const CloseOptions& = {}) override {}
    void CopyRecordToNew() override {}
    void DeleteRecord() override {}
    void CopyFromFocusedEdit() override {}
    void CutFromFocusedEdit() override {}
    void PasteToFocusedEdit() override {}
    void SetCloseListWindowFlag(bool flag) override { calls << QStringLiteral("close list %1").arg(flag); }
    uint32_t RecordShown() const override { return 2; }
    QWidget* widget = new QWidget;
    QStringList calls;
  } form;
  QMdiSubWindow* sub = d.main->MdiArea()->addSubWindow(form.widget);
  sub->show();
  lines->AdoptFormView(&form);
  lines->SetCurrentRecord(2, false);
  d.main->MdiArea()->setActiveSubWindow(sub);

  d.main->FilePrintExecute();
  // (Closing the database window presses the form's OK again.)
  QCOMPARE(form.calls.mid(0, 2), (QStringList{"close list 0", "OKClick"}));
  QCOMPARE(d.recorded->titles, QStringList{QStringLiteral("Lines: Single Record")});
  QCOMPARE(d.Lines().mid(1, 2), (QStringList{"Item: Pad", "Order: Ann"}));
  lines->AdoptFormView(nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(!d.main->ListWindowSlot(linesSlot));
  *parent = LinkFilter();
  d.scripted.Verify();
}

void PrintTest::RecordViewToPdf() {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) QSKIP("poppler-utils are not installed");
  Desktop d;
  QVERIFY(MakeOrders(d.folder));
  // A database long enough for several pages: 150 records of a name and a two-line note.
  CorvalinPDB notes;
  notes.SetName("Notes");
  Name(notes, 0, kFieldText, "Title");
  Name(notes, 1, kFieldNote, "Note");
  for (int i = 0; i < 150; ++i) {
    const std::string title = "Entry " + std::to_string(i);
    AddImage(notes, ImageBuilder(true, HeaderOf(static_cast<uint8_t>(i))).Text(title).Text("first line\r\nsecond line").End());
  }
  QVERIFY(Save(notes, QDir(d.folder).filePath(QStringLiteral("Notes.PDB"))));
  TDBListView* w = d.Open(QStringLiteral("Notes.PDB"));
  QVERIFY(w);

  const QString pdf = QDir(d.folder).filePath(QStringLiteral("records.pdf"));
  qputenv(kPrintToPdfVariable, QFile::encodeName(pdf));
  std::unique_ptr<PrintService> qtPrint = NewQtPrintService();
  d.scripted.services.printer = qtPrint.get();
  // The program's own surface over the printer that the print service gives, counting its pages.
  PageCounts counted;
  bool opened = false;
  auto chooseSurface = &PrintCommands::PrinterSurface;
  d.print.openSurface = [&](TDatabaseListView& m, int* copies) -> std::unique_ptr<PrintSurface> {
    std::unique_ptr<PrintSurface> inner = chooseSurface(m, copies);
    if (!inner) return nullptr;
    opened = true;
    return std::make_unique<CountingSurface>(std::move(inner), counted);
  };
  d.print.RecordViewFormatClick(*d.main);
  d.scripted.services.printer = &d.scripted.printer;
  qunsetenv(kPrintToPdfVariable);
  QVERIFY(opened);
  QCOMPARE(counted.documents, 1);
  QVERIFY2(counted.newPages >= 2, qPrintable(QString::number(counted.newPages)));
  QCOMPARE(PdfPages(pdf), counted.newPages + 1);
  const QString text = PdfText(pdf);
  QVERIFY(text.contains(QRegularExpression(QStringLiteral("Corvalin Database: Notes\\s+Printed: 03/07/26 09:05"))));
  for (const char* expected : {"Title: Entry 0", "Note: first line", "second line", "Title: Entry 149"}) {
    QVERIFY2(text.contains(QLatin1String(expected)), expected);
  }
  QCOMPARE(text.count(QStringLiteral("second line")), 150);
  QCOMPARE(text.count(kHyphens), 150);
}

void PrintTest::ListLayoutToPdf() {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) QSKIP("poppler-utils are not installed");
  Desktop d;
  TDBListView* w = d.OpenOrders();
  QVERIFY(w);
  const QString pdf = QDir(d.folder).filePath(QStringLiteral("list.pdf"));
  qputenv(kPrintToPdfVariable, QFile::encodeName(pdf));
  std::unique_ptr<PrintService> qtPrint = NewQtPrintService();
  d.scripted.services.printer = qtPrint.get();
  d.scripted.dialogs.Expect(QStringLiteral("TPrintOutputFormat"), [](QDialog& dialog) {
    auto& form = static_cast<TPrintOutputFormat&>(dialog);
    form.SetChoice(1);
    form.OKButtonClick();
  });
  d.main->FilePrintExecute();
  d.scripted.services.printer = &d.scripted.printer;
  qunsetenv(kPrintToPdfVariable);
  QCOMPARE(PdfPages(pdf), 1);
  const QString text = PdfText(pdf);
  for (const char* expected : {"Orders", "Name", "Amount", "Ann", "Bob", "Cy", "12"}) {
    QVERIFY2(text.contains(QLatin1String(expected)), qPrintable(text));
  }
  QCOMPARE(w->ListModel()->OutputKind(), -1);  // the grid is back on the screen
  QVERIFY(!d.recorded);

  // Two copies through the settings dialog, landscape: the table twice, one page each.
  const QString twice = QDir(d.folder).filePath(QStringLiteral("twice.pdf"));
  d.scripted.printer.copies = 2;
  d.scripted.printer.pdfPath = twice;
  d.scripted.dialogs.Expect(QStringLiteral("TGridPrintSettings"), [](QDialog& dialog) {
    auto& settings = static_cast<TGridPrintSettings&>(dialog);
    settings.LandscapeButton->setChecked(true);
    settings.OKButtonClick();
  });
  d.print.PrintGrid(*d.main);
  QCOMPARE(PdfPages(twice), 2);
  QCOMPARE(PdfText(twice).count(QStringLiteral("Bob")), 2);
  d.scripted.Verify();
}

void PrintTest::ReportPrintingToPdf() {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) QSKIP("poppler-utils are not installed");
  // Print Report's documents go to the same file, without a dialog.
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  qputenv(kPrintToPdfVariable, QFile::encodeName(pdf));
  std::unique_ptr<PrintService> qtPrint = NewQtPrintService();
  QTextDocument document;
  document.setHtml(QStringLiteral("<h1>Orders report</h1><p>Ann paid 5</p>"));
  const bool printed = qtPrint->Print(nullptr, document);
  qunsetenv(kPrintToPdfVariable);
  QVERIFY(printed);
  // The printer came from the printing module, loaded for the job.
  QFile maps(QStringLiteral("/proc/self/maps"));
  QVERIFY(maps.open(QIODevice::ReadOnly));
  QVERIFY(maps.readAll().contains("libcorvalin_print.so"));
  QCOMPARE(PdfPages(pdf), 1);
  QVERIFY(PdfText(pdf).contains(QStringLiteral("Ann paid 5")));
}

QTEST_MAIN(PrintTest)
#include "print_test.moc"
#include "database_messages.h"

