// Database windows: the record grid through its model (texts, check states, colours, headers, widths),
// the status panels, the open flow (access level, password, command-line password, not a database), the
// closing save question (Yes, No, Cancel, auto save, a new database, encryption refused, two windows of
// one database), start-up options, ReadBracedArgument and CheckOverwrite.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QMap>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextLayout>
#include <QtMath>
#include <cerrno>
#include <cstring>
#include <rapidcheck.h>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "database_messages.h"
#include "database_files.h"
#include "database_result.h"
#include "db_cache.h"
#include "db_list_view.h"
#include "display_text.h"
#include "faulty_file_system.h"
#include "field_values.h"
#include "file_checks.h"
#include "filters.h"
#include "../../interchange/tests/gated_disk.h"
#include "hostile_files.h"
#include "image_bits.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "old_format_files.h"
#include "password_form.h"
#include "progress_form.h"
#include "record_image.h"
#include "sample_database.h"
#include "scripted_services.h"
#include "security.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records which record windows the list windows asked for; makes none.
class CountingRecordWindows : public RecordWindowFactory {
 public:
  RecordWindow* CreateEditor(ListWindow& owner) override {
    calls << QStringLiteral("editor %1").arg(static_cast<TDBListView&>(owner).CurrentRecord());
    return nullptr;
  }
  RecordWindow* CreateFormView(ListWindow&) override {
    calls << QStringLiteral("form");
    return nullptr;
  }
  QStringList calls;
};

// A main window with the scripted services, the stand-ins and the real database files.
struct Desktop {
  Desktop() : files(stubs.Neighbours()) {
    stubs.Neighbours().recordWindows = &records;
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
  }
  ~Desktop() {
    ForgetUnsavedChanges(*main);
    main.reset();
  }
  TDBListView* Window(int slot) { return DatabaseFiles::DatabaseWindow(*main, slot); }
  QString Sample(const QString& name = QStringLiteral("Sample.PDB")) {
    const QString path = scripted.Path(name);
    if (!QFile::exists(path)) CreateSampleDatabase(QFile::encodeName(path).constData(), kSampleStoredLayout);
    return path;
  }
  // Answers the next password prompt with a text (an empty optional: Cancel).
  void AnswerPassword(const std::optional<QString>& text) {
    scripted.dialogs.Expect(QStringLiteral("TPasswordForm"), [text](QDialog& d) {
      auto& form = static_cast<TPasswordForm&>(d);
      if (!text) {
        form.CancelPasswordButtonClick();
        return;
      }
      form.Edit1->setText(*text);
      form.OKPasswordButtonClick();
    });
  }

  ScriptedDesktop scripted;
  StubNeighbours stubs;
  CountingRecordWindows records;
  DatabaseFiles files;
  std::unique_ptr<TDatabaseListView> main;
};

// Writes a forms data file of one form with the given Desktop start flags and, with a data field, one
// Text Entry item bound to it (defined at the end of the file).
DatabaseResult WriteStartForm(const QString& path, int startEdit, int startNew, int dataField = -1);

// Rewrites record 0 of a sample file through the engine.
void ChangeSample(const QString& path, const std::function<void(CorvalinPDB&)>& change) {
  CorvalinPDB db;
  QVERIFY(OpenPath(db, QFile::encodeName(path).constData(), 0).ok);
  change(db);
  QVERIFY(db.Save().ok);
}

// Changes the Name of the first record in memory and marks the database modified.
void RenameFirst(CorvalinPDB& db, const char* name) {
  RecordBuffer buffer = LoadRecordBuffer(db, 0, nullptr, 0);
  QVERIFY(buffer);
  SetFieldFromText(db, 0, name, nullptr, buffer.get());
  uint32_t index = 0;
  QCOMPARE(PutRecordKeepingValues(db, &index, buffer.get(), 0, 0), 1);
  db.SetModified(1);
}

QString FirstName(const QString& path) {
  CorvalinPDB db;
  if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) return QStringLiteral("<unreadable>");
  char text[100] = {};
  GetFieldText(db, 0, 0, text, sizeof text, 0);
  return QString::fromLatin1(text);
}

bool CloseSlot(Desktop& d, int slot) {
  TDBListView* w = d.Window(slot);
  if (!w) return false;
  d.main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
  d.main->FileCloseExecute();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return d.Window(slot) == nullptr;
}

}  // namespace

class DatabaseWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void GridShowsRecordsThroughTheModel() {
    Desktop d;
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, d.Sample(), 0), 1);
    TDBListView* w = d.Window(0);
    QVERIFY(w);
    const RecordListModel& m = *w->ListModel();
    QCOMPARE(m.rowCount(), 6);
    QStringList header;
    for (int c = 0; c < m.columnCount(); ++c) header << m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(header.join(QLatin1Char('|')), QStringLiteral("Name|Group|Visits|Balance|Active|Birthday|Call At|Notes"));
    QCOMPARE(m.data(m.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("Ada Brenner"));
    QCOMPARE(m.data(m.index(1, 1), Qt::DisplayRole).toString(), QStringLiteral("Friends"));
    // Check-Box cells: a check state and no text.
    QCOMPARE(m.data(m.index(0, 4), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(m.data(m.index(1, 4), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(!m.data(m.index(0, 4), Qt::DisplayRole).isValid());
    QVERIFY(!m.data(m.index(0, 0), Qt::CheckStateRole).isValid());
    // Grey on grid rows 2, 4, 6 (model rows 1, 3, 5); header colour on every header cell.
    QVERIFY(!m.data(m.index(0, 0), Qt::BackgroundRole).isValid());
    QCOMPARE(m.data(m.index(1, 3), Qt::BackgroundRole).value<QColor>(), QColor(233, 233, 233));
    QCOMPARE(m.headerData(2, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(), QColor(184, 224, 254));
    // Widths: twice the field's column width, applied to the view's columns.
    QCOMPARE(m.ColumnWidth(0), 220);
    QCOMPARE(w->GridView()->horizontalHeader()->sectionSize(0), 220);
    QCOMPARE(w->StatusText(0), QStringLiteral("OK"));
    QCOMPARE(w->StatusText(1), QString());
    QCOMPARE(w->StatusText(2), QString());
    QCOMPARE(w->StatusText(3), QStringLiteral("6/6"));
    QCOMPARE(w->StatusText(4), d.Sample());
    QCOMPARE(w->windowTitle(), QStringLiteral("Sample Contacts"));
    QCOMPARE(w->OutputTitle(), QStringLiteral("Sample Contacts"));
    d.scripted.Verify();
  }

  void ImageColumnAndFilterPanels() {
    Desktop d;
    const QString path = d.Sample();
    ChangeSample(path, [](CorvalinPDB& db) {
      FieldDefinition f = db.GetInfo().fields[8];
      f.type = kFieldImage;
      f.width = 0;
      std::snprintf(f.name, sizeof f.name, "%s", "Photo");
      db.Layout().SetFieldDefinition(8, f);
      db.Layout().EnableFilterRow(4, 1);
      EditLayout(db, [&](auto& layout) {
        layout.filterRows[4].field = 2;
        layout.sortKeys[0] = SortKey{2, 0};
      });
    });
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
    TDBListView* w = d.Window(0);
    const RecordListModel& m = *w->ListModel();
    const int photo = m.ColumnOfField(8);
    QVERIFY(photo >= 0);
    QCOMPARE(m.ColumnWidth(photo), 161);
    QCOMPARE(m.headerData(photo, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Photo"));
    QCOMPARE(w->StatusText(2), QStringLiteral("Filtered"));
    // The sort indicator stands on the column of the first sort key's field, descending for reverse.
    QCOMPARE(w->GridView()->horizontalHeader()->sortIndicatorSection(), m.ColumnOfField(2));
    QCOMPARE(w->GridView()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    w->Database()->Layout().EnableFilterRow(4, 0);
    w->UpdateStatusBar();
    QCOMPARE(w->StatusText(2), QString());
    d.scripted.Verify();
  }

  // Image cells are drawn thumbnails, row heights follow the tallest cell, and the thumbnails kept stay
  // bounded however many rows are painted.
  void ImageThumbnailsAndRowHeights() {
    Desktop d;
    const QString path = d.Sample();
    constexpr int kExtra = RecordListModel::kImageCacheSize + 20;
    ChangeSample(path, [](CorvalinPDB& db) {
      FieldDefinition f = db.GetInfo().fields[8];
      f.type = kFieldImage;
      f.width = 0;
      std::snprintf(f.name, sizeof f.name, "%s", "Photo");
      db.Layout().SetFieldDefinition(8, f);
      // Record 0: ink in the top-left corner only; the others keep an empty picture.
      RecordBuffer buffer = LoadRecordBuffer(db, 0, nullptr, 0);
      QVERIFY(buffer.get());
      std::vector<uint32_t> pixels(kImageWidth * kImageHeight, kImageWhite);
      pixels[0] = 0;
      for (int x = 20; x < 140; ++x) pixels[50 * kImageWidth + x] = 0;  // and a line across the middle
      ImageFromPixels(pixels.data(), buffer.get() + FieldSlotOffset(8, db.GetInfo()));
      SetFieldFromText(db, 7, "one\r\ntwo\r\nthree", nullptr, buffer.get());
      uint32_t index = 0;
      QCOMPARE(PutRecordKeepingValues(db, &index, buffer.get(), 0, 0), 1);
      // Record 1: a two-line note and no picture.
      RecordBuffer second = LoadRecordBuffer(db, 1, nullptr, 0);
      SetFieldFromText(db, 7, "a\r\nb", nullptr, second.get());
      index = 1;
      QCOMPARE(PutRecordKeepingValues(db, &index, second.get(), 0, 0), 1);
      for (int i = 0; i < kExtra; ++i) {
        index = 65000;
        QCOMPARE(PutRecordKeepingValues(db, &index, buffer.get(), 0, 0), 1);
      }
    });
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
    TDBListView* w = d.Window(0);
    const RecordListModel& m = *w->ListModel();
    const int photo = m.ColumnOfField(8);
    QVERIFY(photo >= 0);
    QCOMPARE(m.rowCount(), 6 + kExtra);
    auto rowOf = [&](uint32_t record) {
      for (int r = 0; r < m.rowCount(); ++r)
        if (w->RecordList()->entries[r] == record) return r;
      return -1;
    };
    const int inked = rowOf(0), plain = rowOf(1), untouched = rowOf(2);
    QVERIFY(inked >= 0 && plain >= 0 && untouched >= 0);
    // The drawn picture: 160 x 100, black where the value has ink, white elsewhere; no text in the cell.
    const QPixmap picture = m.data(m.index(inked, photo), Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(picture.size(), QSize(160, 100));
    const QImage drawn = picture.toImage();
    QCOMPARE(QColor(drawn.pixel(0, 0)), QColor(Qt::black));
    QCOMPARE(QColor(drawn.pixel(1, 0)), QColor(Qt::white));
    QCOMPARE(QColor(drawn.pixel(159, 99)), QColor(Qt::white));
    QCOMPARE(QColor(drawn.pixel(80, 50)), QColor(Qt::black));
    QVERIFY(!m.data(m.index(inked, photo), Qt::DisplayRole).isValid());
    QVERIFY(!m.data(m.index(plain, photo), Qt::DecorationRole).isValid());
    // Row heights: the picture (100) beats three lines; lines count otherwise; margin 5 on each.
    struct HeightCase { int row; int lines; int height; };
    for (const HeightCase& c : {HeightCase{inked, 3, 105}, HeightCase{plain, 2, 2 * 14 + 5},
                                HeightCase{untouched, 1, 14 + 5}}) {
      QCOMPARE(m.RowLineCount(c.row), c.lines);
      QCOMPARE(m.RowHeight(c.row, 14), c.height);
    }
    // The grid fits the rows in view.
    w->resize(700, 500);
    w->show();
    QCoreApplication::processEvents();
    const int spacing = w->GridView()->fontMetrics().lineSpacing();
    QCOMPARE(w->GridView()->verticalHeader()->sectionSize(inked), m.RowHeight(inked, spacing));
    // Painting every row keeps at most the cache's number of thumbnails; a dropped one is drawn again.
    for (int r = 0; r < m.rowCount(); ++r) m.data(m.index(r, photo), Qt::DecorationRole);
    QCOMPARE(m.ThumbnailsCached(), RecordListModel::kImageCacheSize);
    QCOMPARE(QColor(m.Thumbnail(inked, photo).toImage().pixel(0, 0)), QColor(Qt::black));
    // Columns made narrow: texts that word wrap makes two lines of get rows tall enough for both.
    for (int c = 0; c < photo; ++c) w->GridView()->horizontalHeader()->resizeSection(c, 40);
    QCoreApplication::processEvents();
    int wrapped = 0;
    QTableView* grid = w->GridView();
    for (int r = grid->rowAt(0); r >= 0 && grid->rowViewportPosition(r) < grid->viewport()->height(); ++r) {
      const int size = w->GridView()->verticalHeader()->sectionSize(r);
      w->GridView()->resizeRowToContents(r);  // the height the grid needs to draw the row's cells whole
      QVERIFY2(size >= w->GridView()->verticalHeader()->sectionSize(r), qPrintable(QStringLiteral("row %1").arg(r)));
      w->GridView()->verticalHeader()->resizeSection(r, size);
      if (m.RowLineCount(r) == 1 && size > m.RowHeight(r, spacing)) ++wrapped;
      if (r + 1 >= m.rowCount()) break;
    }
    QVERIFY(wrapped > 0);
    // The grid draws its cells (wrapped and multi-line texts, check boxes, pictures, a selected row;
    // texts whole, cut by the row's height or wider than their column, elided) to the same pixels as
    // Qt's styled delegate does, painted once or again.
    grid->selectRow(inked);
    QAbstractItemDelegate* gridDelegate = grid->itemDelegate();
    auto drawnAsStyled = [&](const char* what) {
      QCoreApplication::processEvents();
      const QImage own = grid->viewport()->grab().toImage();
      const QImage again = grid->viewport()->grab().toImage();
      QStyledItemDelegate styled;
      grid->setItemDelegate(&styled);
      const QImage reference = grid->viewport()->grab().toImage();
      grid->setItemDelegate(gridDelegate);
      QVERIFY2(own == reference && again == reference, what);
    };
    drawnAsStyled("rows fitted");
    for (int r = grid->rowAt(0); r >= 0 && r < m.rowCount() && r < grid->rowAt(0) + 12; ++r)
      grid->verticalHeader()->resizeSection(r, r % 2 ? 19 : 30);
    drawnAsStyled("rows cut");
    for (int c = 0; c < photo; ++c) grid->horizontalHeader()->resizeSection(c, c % 2 ? 14 : 23);
    drawnAsStyled("columns narrower than words");
    for (int c = 0; c < photo; ++c) grid->horizontalHeader()->resizeSection(c, 90);
    drawnAsStyled("columns widened");
    if (qEnvironmentVariableIsSet("GRID_SHOT")) {
      w->GridView()->clearSelection();
      QCoreApplication::processEvents();
      w->grab().save(qEnvironmentVariable("GRID_SHOT"));
    }
    w->hide();
    d.scripted.Verify();
  }

  // The output table by kind: which fields get columns, their widths, escaping and the saved header row;
  // FillGrid gives the screen grid back.
  // Choosing another row repaints the rows it concerns, not the grid's header, whose sections show no
  // selection: every header section was drawn again on each new selected row (a click, a key, the
  // current record after a sort).
  void SelectingARowLeavesTheHeaderUnpainted() {
    Desktop d;
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, d.Sample(), 0), 1);
    TDBListView* w = d.Window(0);
    d.main->resize(900, 600);
    d.main->show();
    QCoreApplication::processEvents();
    QTableView* grid = w->GridView();
    struct Paints : QObject {
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
      }
      int count = 0;
    } header, rows;
    grid->horizontalHeader()->viewport()->installEventFilter(&header);
    grid->viewport()->installEventFilter(&rows);
    for (int row : {2, 4, 0}) {
      grid->selectRow(row);
      QCoreApplication::processEvents();
      QCOMPARE(grid->selectionModel()->selectedRows().value(0).row(), row);
    }
    QCOMPARE(header.count, 0);
    QVERIFY(rows.count >= 3);
    grid->horizontalHeader()->viewport()->removeEventFilter(&header);
    grid->viewport()->removeEventFilter(&rows);
    d.scripted.Verify();
  }

  // The row fitting takes a cell text as one line per line of text, without laying it out, only where
  // a layout as the grid draws it (word wrap, in the room the cell leaves its text) makes one line of
  // each: held in the grid's font and the plain one against QTextLayout, for a table of texts (the
  // values of the usual field types, words wider than the column, characters outside ASCII, control
  // characters) and for generated texts and widths; and the most height it allows a text it does not
  // lay out is never less than the text takes laid out, in any width.
  void OneLineTextsAreOneLineWhenLaidOut() {
    Desktop d;
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, d.Sample(), 0), 1);
    const QFont gridFont = d.Window(0)->GridView()->font();
    // A text laid out as the grid's cells lay it out (word wrap, one pixel more room than the fitting
    // gives: the cell's margins are 7 pixels, the fitting takes 8): its lines and their height.
    auto layOut = [](const QFont& font, const QString& text, int room) {
      QTextLayout layout(text, font);
      QTextOption wrapping;
      wrapping.setWrapMode(QTextOption::WordWrap);
      layout.setTextOption(wrapping);
      layout.beginLayout();
      int lines = 0;
      qreal height = 0;
      for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        l.setLineWidth(room + 1);
        l.setPosition(QPointF(0, height));
        height += l.height();
        ++lines;
      }
      layout.endLayout();
      return std::pair<int, int>(lines, qCeil(height));
    };
    // One line per line of the text.
    auto laidOutLines = [&](const QFont& font, const QString& text, int room, int* lines) {
      for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (layOut(font, line, room).first != 1) return false;
        ++*lines;
      }
      return true;
    };
    // The height of the whole text laid out as the grid lays it out for the fitting.
    auto laidOutHeight = [&](const QFont& font, QString text, int room) {
      text.replace(QLatin1Char('\n'), QChar::LineSeparator);
      return layOut(font, text, room).second;
    };
    struct Case { const char* text; int room; bool oneLine; };
    const Case cases[] = {
        {"", 10, true},                           // an empty cell
        {"12345", 92, true},                      // Integer
        {"99836.25", 92, true},                   // Float
        {"03/15/2001", 92, true},                 // Date
        {"09:15 pm", 92, true},                   // Time
        {"Ada Brenner", 212, true},               // a name in its column
        {"Ada Brenner", 20, false},               // a name wrapped at its blank
        {"99836xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 40, true},  // a word wider than the column: one line
        {"Name 99836xxxxxxxxxxxxxxxxxxxxx", 92, false},      // a word that goes to a second line
        {"one\ntwo", 92, true},                  // two lines, each short
        {"one\ntwo three four five six", 40, false},
        {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 232, true},
        {"caf\u00e9", 200, false},               // outside ASCII: from another font perhaps, laid out
        {"a\tb", 200, false},                    // a control character
        {"03/15/2001", 20, false},                // breakable at its slashes
        {"a-b", 3, false},
    };
    for (const QFont& font : {gridFont, QFont()}) {
      const OneLineTexts oneLine(font);
      for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QCOMPARE(oneLine.EachLineOneLine(text, c.room), c.oneLine);
        int lines = 0;
        if (c.oneLine) QVERIFY2(laidOutLines(font, text, c.room, &lines), c.text);
      }
      // The most lines a text can take in any width: one more than its blanks and line ends, and two
      // more for each other mark; none known for a text outside the font's ASCII.
      const int line = laidOutHeight(font, QStringLiteral("Ag"), 100);
      struct Most { const char* text; int lines; };
      for (const Most& m : {Most{"", 1}, Most{"12345", 1}, Most{"Name 99836xxxxxxxx", 2}, Most{"one\ntwo three", 3},
                            Most{"03/15/2001", 5}, Most{"a-b", 3}}) {
        const int most = oneLine.MostHeight(QString::fromUtf8(m.text));
        QVERIFY2(most >= m.lines * line && most <= m.lines * line + 1, m.text);
        QVERIFY2(laidOutHeight(font, QString::fromUtf8(m.text), 0) <= most, m.text);
      }
      QCOMPARE(oneLine.MostHeight(QStringLiteral("caf\u00e9")), -1);
      QCOMPARE(oneLine.MostHeight(QStringLiteral("a\tb")), -1);
    }
    // Generated: texts of letters, digits, blanks, punctuation, line ends and a few characters outside
    // ASCII, in rooms of 0 to 300 pixels; whatever the test takes as one line per line is that.
    if (qEnvironmentVariableIsEmpty("RC_PARAMS")) qputenv("RC_PARAMS", "max_success=400 seed=20261217");
    int taken = 0, wordsWiderThanRoom = 0, bounded = 0;
    const bool held = rc::check("one line per line where the fitting needs no layout, and no taller than the most", [&] {
      static const char16_t kAlphabet[] = u"aAzZmW09 -/.,:;!?()'\"\n\u00e9\u20ac\t";
      const int length = *rc::gen::inRange(0, 60);
      QString text;
      for (int i = 0; i < length; ++i) {
        const int pick = *rc::gen::inRange(0, 3);  // letters and digits three times in four
        text += pick < 3 ? QChar(kAlphabet[*rc::gen::inRange(0, 8)])
                         : QChar(kAlphabet[*rc::gen::inRange(0, static_cast<int>(std::size(kAlphabet)) - 1)]);
      }
      const int room = *rc::gen::inRange(0, 300);
      for (const QFont& font : {gridFont, QFont()}) {
        const int most = OneLineTexts(font).MostHeight(text);
        if (most >= 0) {
          ++bounded;
          RC_ASSERT(laidOutHeight(font, text, room) <= most);
        }
        if (!OneLineTexts(font).EachLineOneLine(text, room)) continue;
        ++taken;
        int lines = 0;
        RC_ASSERT(laidOutLines(font, text, room, &lines));
        if (QFontMetrics(font).horizontalAdvance(text.section(QLatin1Char('\n'), 0, 0)) > room) ++wordsWiderThanRoom;
      }
    });
    QVERIFY(held);
    QVERIFY(taken > 100);
    QVERIFY(bounded > 200);
    QVERIFY(wordsWiderThanRoom > 10);
    d.scripted.Verify();
  }

  void FillGridForOutputKinds() {
    Desktop d;
    const QString path = d.Sample();
    ChangeSample(path, [](CorvalinPDB& db) {
      FieldDefinition photo = db.GetInfo().fields[8];
      photo.type = kFieldImage;
      photo.exportFlag = 0;
      std::snprintf(photo.name, sizeof photo.name, "%s", "Photo");
      db.Layout().SetFieldDefinition(8, photo);
      EditLayout(db, [&](auto& layout) { layout.fields[1].exportFlag = 0; });  // Group: listed on screen, left out of output
      db.Layout().SetFieldWidth(2, 0);       // Visits: no screen column, an output column of 150
      RecordBuffer buffer = LoadRecordBuffer(db, 0, nullptr, 0);
      SetFieldFromText(db, 0, "Ada & <Bren>", nullptr, buffer.get());
      uint32_t index = 0;
      QCOMPARE(PutRecordKeepingValues(db, &index, buffer.get(), 0, 0), 1);
    });
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
    TDBListView* w = d.Window(0);
    const RecordListModel& m = *w->ListModel();
    auto headers = [&] {
      QStringList h;
      for (int c = 0; c < m.columnCount(); ++c) h << m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      return h.join(QLatin1Char('|'));
    };
    int adaRow = -1;
    for (int r = 0; r < m.rowCount(); ++r) if (w->RecordList()->entries[r] == 0) adaRow = r;
    struct Case { int kind; const char* headers; const char* name; bool header; };
    const Case cases[] = {
        {0, "Name|Visits|Balance|Active|Birthday|Call At|Notes|Photo", "Ada & <Bren>", false},
        {4, "Name|Visits|Balance|Active|Birthday|Call At|Notes", "Ada &amp; &lt;Bren&gt;", true},
        {5, "Name|Visits|Balance|Active|Birthday|Call At|Notes", "Ada & <Bren>", false},
    };
    // While the grid is filled for output (and hidden), the window's other controls keep their places.
    d.main->show();
    w->show();
    QCoreApplication::processEvents();
    QVERIFY(w->isVisible());
    auto places = [w] {
      QMap<QString, QRect> at;
      for (QWidget* c : w->findChildren<QWidget*>()) {
        if (c == w->GridView() || w->GridView()->isAncestorOf(c) || c->objectName().isEmpty() || !c->isVisibleTo(w)) continue;
        at[c->objectName()] = QRect(c->mapTo(w, QPoint(0, 0)), c->size());
      }
      return at;
    };
    const QMap<QString, QRect> placed = places();
    QVERIFY(placed.size() > 3);
    for (const Case& c : cases) {
      w->FillGridForOutput(c.kind);
      QCoreApplication::processEvents();
      QVERIFY2(places() == placed, "the window's controls moved");
      QCOMPARE(m.OutputKind(), c.kind);
      QCOMPARE(headers(), QLatin1String(c.headers));
      QCOMPARE(m.data(m.index(adaRow, 0), Qt::DisplayRole).toString(), QLatin1String(c.name));
      QCOMPARE(m.ColumnWidth(1), 150);
      QCOMPARE(m.OutputIncludesHeader(), c.header);
      QCOMPARE(m.data(m.index(adaRow, 3), Qt::CheckStateRole).toInt(), int(Qt::Checked));
      QVERIFY(w->GridView()->isHidden());
      QCOMPARE(w->StatusText(0), QStringLiteral("OK"));
      if (QTest::currentTestFailed()) qWarning("kind %d", c.kind);
    }
    w->FillGridForOutput(0);
    QCOMPARE(m.ColumnWidth(7), 161);  // the Image field without the flag, printing only
    w->FillGrid();
    QCOMPARE(m.OutputKind(), -1);
    QCOMPARE(headers(), QStringLiteral("Name|Group|Balance|Active|Birthday|Call At|Notes|Photo"));
    QVERIFY(!w->GridView()->isHidden());
    d.scripted.Verify();
  }

  // A window opened from another window's record to pick a value: a row click hands the pick back and
  // closes the window (DB Popup), or asks first (Linked: No opens the record as usual); Done on a DB
  // Popup pick empties the group; a record request left by the linking record window is carried out.
  void PickModesOfLinkedWindows() {
    struct Case {
      const char* name;
      int32_t mode;
      int answer;          // to the reassign question, 0 when none is asked
      bool done;           // Done instead of a row click
      int32_t request;     // the linking entry's first record request
      bool pickWindowStays;
      const char* firstText;  // the shared group's first text afterwards ("A" = a link key)
      const char* calls;
    };
    const Case cases[] = {
        {"DB Popup pick", kLinkDbPopupPick, 0, false, -1, false, "Jonas Ekdahl", ""},
        {"DB Popup done", kLinkDbPopupPick, 0, true, -1, false, "", ""},
        {"Linked pick yes", kLinkLinkedPick, kAnswerYes, false, -1, false, "A", ""},
        {"Linked pick no", kLinkLinkedPick, kAnswerNo, false, -1, true, "", "editor 1"},
        {"plain link", kLinkModeOther, 0, false, -1, true, "", "editor 1"},
        {"record request without a form", kLinkModeOther, 0, false, 0, false, "before", ""},
    };
    for (const Case& c : cases) {
      Desktop d;
      const QString path = d.Sample();
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
      LinkFilter* entry = d.main->Links().Entry(0);
      entry->linkCode = c.mode;
      entry->linkField = 0;
      entry->positionRequest[0] = c.request;
      PendingPick& picks = d.main->Links().pick;
      std::strcpy(picks.entries[0].text, "before");
      picks.entries[0].field = 1;
      picks.entries[0].sourceField = 0;  // Name of the picked-from database
      if (c.answer) d.scripted.messages.Expect(QStringLiteral("Would you like to reassign the linked record to this record?"),
                                              QStringLiteral("QUESTION"), c.answer);
      QCOMPARE(d.files.OpenLinkedDatabase(*d.main, path, 1, LinkRequest{}, 0), 0);
      TDBListView* pick = d.Window(1);
      if (c.request != -1) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!d.Window(1));
      } else {
        QVERIFY(pick);
        QCOMPARE(pick->DbPopupTexts().value(0), QStringLiteral("before"));
        std::memset(picks.entries[0].text, 0, sizeof picks.entries[0].text);  // the window's copy is handed back
        if (c.done) pick->DoneClick();
        else pick->GridClickCell(2, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(d.Window(1) != nullptr, c.pickWindowStays);
      }
      if (QLatin1String(c.firstText) == QLatin1String("A")) QCOMPARE(picks.entries[0].text[0], 'A');
      else QCOMPARE(QString::fromLatin1(picks.entries[0].text), QLatin1String(c.firstText));
      QCOMPARE(d.records.calls.join(QLatin1Char(',')), QLatin1String(c.calls));
      d.scripted.Verify();
      if (QTest::currentTestFailed()) qWarning("case: %s", c.name);
    }
  }

  void RefusedAndCancelledOpensLeaveNoWindow() {
    struct Case {
      const char* name;
      int level;
      const char* commandLinePassword;
      std::vector<std::optional<QString>> typed;  // answers to the password prompts
      int wrongMessages;
      int result;
    };
    const std::vector<Case> cases = {
        {"no access", kAccessNone, "", {}, 0, -1},
        {"view only", kAccessViewOnly, "", {}, 0, -1},
        {"password cancelled", kAccessPasswordRequired, "", {std::nullopt}, 0, 2},
        {"wrong then right", kAccessPasswordRequired, "", {QStringLiteral("Secret"), QStringLiteral("secret")}, 1, 1},
        {"command-line password", kAccessPasswordRequired, "secret", {}, 0, 1},
        {"command-line password in other case", kAccessPasswordRequired, "SECRET", {std::nullopt}, 0, 2},
    };
    for (const Case& c : cases) {
      Desktop d;
      const QString path = d.Sample();
      ChangeSample(path, [&](CorvalinPDB& db) {
        EditLayout(db, [&](auto& layout) {
          SetAccessLevel(&layout, kOpOpenDatabase, c.level);
          std::snprintf(layout.accessPassword, sizeof layout.accessPassword, "%s", "secret");
        });
      });
      d.main->State().commandLine.password = QLatin1String(c.commandLinePassword);
      if (c.result == -1) d.scripted.messages.Expect(QStringLiteral("Action Not Allowed for this Database!"), QStringLiteral("ACCESS DENIED"));
      for (size_t i = 0; i < c.typed.size(); ++i) {
        d.AnswerPassword(c.typed[i]);
        if (i < static_cast<size_t>(c.wrongMessages)) {
          d.scripted.dialogs.expected.back().second = [inner = d.scripted.dialogs.expected.back().second, &d](QDialog& dlg) {
            d.scripted.messages.Expect(QStringLiteral("Password Incorrect!"), QStringLiteral("ACCESS DENIED"));
            inner(dlg);
          };
        }
      }
      // The file is read once, the access checked on the opened object; a refused one goes back to the
      // cache with no use left.
      ReadCountingFileSystem reads(QFile::encodeName(path).toStdString());
      {
        ScopedFileSystem counting(&reads);
        QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), c.result);
      }
      QCOMPARE(reads.Opens(), 1);
      QCOMPARE(d.Window(0) != nullptr, c.result == 1);
      if (c.result != 1) {
        QCOMPARE(d.main->FindFreeWindowSlot(), 0);
        for (int k = 0; k < DBCache::kEntries; ++k) {
          const DBCache::Entry& entry = d.main->Cache().EntryAt(k);
          if (entry.database) QCOMPARE(entry.useCount, 0);
        }
      }
      d.scripted.Verify();
      if (QTest::currentTestFailed()) qWarning("case: %s", c.name);
    }
  }

  void NotADatabaseIsRefused() {
    Desktop d;
    const QString path = d.scripted.Path(QStringLiteral("notes.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("just some text, no database here at all; long enough for a header? no.");
    f.close();
    d.scripted.messages.Expect(
        QStringLiteral(
            "The database %1 is 70 bytes long, too short for a Corvalin database (its header alone is 78 bytes).")
            .arg(path),
        QStringLiteral("ERROR"));
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), -2);
    QVERIFY(!d.Window(0));
    QCOMPARE(d.main->State().prefs.reopenHistory[0], path);
    d.scripted.Verify();
  }

  // The table of hostile database files: each is refused with the engine's one sentence naming it and
  // the cause (the same sentence the engine's judging gives), no window opens, nothing in the folder
  // changes.
  void HostileFilesAreRefusedWithTheirCause() {
    Desktop d;
    const QString good = d.Sample();
    QFile in(good);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const std::string folder = QFile::encodeName(d.scripted.Path(QStringLiteral("hostile"))).toStdString();
    const std::vector<hostile::HostileFile> cases =
        hostile::MakeHostileFiles(folder, std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    const auto before = hostile::FolderState(folder);
    const long peak = hostile::PeakMemoryKb();
    for (const hostile::HostileFile& c : cases) {
      if (!c.skip.empty()) {
        qInfo("skipped: %s: %s", c.label.c_str(), c.skip.c_str());
        continue;
      }
      // Damage inside a record is found when the records are read: the sentence then comes from the read.
      std::string sentence = DatabaseFileRefusal(c.path);
      if (c.inRecords) {
        CorvalinPDB db;
        db.SetFilePath(c.path.c_str());
        const DatabaseResult opened = db.Open(1);
        QVERIFY(!opened.ok);
        sentence = opened.message;
      }
      QVERIFY2(sentence.rfind("The database " + c.Shown() + " ", 0) == 0, sentence.c_str());
      QVERIFY2(sentence.find(c.cause) != std::string::npos, sentence.c_str());
      d.scripted.messages.Expect(QString::fromLocal8Bit(sentence), QStringLiteral("ERROR"));
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, QFile::decodeName(c.path.c_str()), 0), -2);
      QVERIFY(!d.Window(0));
    }
    d.scripted.Verify();
    QVERIFY(hostile::PeakMemoryKb() - peak < hostile::kMemoryLimitKb);
    QVERIFY(hostile::FolderState(folder) == before);
    hostile::ReleaseHostileFiles(cases);
  }

  void SaveQuestionFlows() {
    const QString question = QStringLiteral(
        "This Database (Sample Contacts) has either been modified, recalculated, resorted, or navigated.  Would "
        "you like to save these changes?");
    // Cancel keeps the window and its slot; No discards (the next reader sees the saved state); Yes saves.
    {
      Desktop d;
      const QString path = d.Sample();
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
      RenameFirst(*d.Window(0)->Database(), "Changed Name");
      d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), kAnswerCancel);
      QVERIFY(!CloseSlot(d, 0));
      QVERIFY(d.Window(0)->Database());
      QCOMPARE(d.main->FindFreeWindowSlot(), 1);
      d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), kAnswerNo);
      QVERIFY(CloseSlot(d, 0));
      QCOMPARE(FirstName(path), QStringLiteral("Ada Brenner"));
      // The cache entry still holds the discarded edit; reopening rereads the file.
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
      QCOMPARE(d.Window(0)->ListModel()->data(d.Window(0)->ListModel()->index(0, 0), Qt::DisplayRole).toString(),
               QStringLiteral("Ada Brenner"));
      QCOMPARE(d.Window(0)->Database()->IsModified(), 0);
      RenameFirst(*d.Window(0)->Database(), "Saved Name");
      d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), kAnswerYes);
      QVERIFY(CloseSlot(d, 0));
      QCOMPARE(FirstName(path), QStringLiteral("Saved Name"));
      d.scripted.Verify();
    }
    // Auto save: no question.
    {
      Desktop d;
      const QString path = d.Sample();
      d.main->State().prefs.autoSaveFiles = true;
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
      RenameFirst(*d.Window(0)->Database(), "Auto Saved");
      QVERIFY(CloseSlot(d, 0));
      QCOMPARE(FirstName(path), QStringLiteral("Auto Saved"));
      d.scripted.Verify();
    }
  }

  void FailedSaveKeepsTheWindow() {
    Desktop d;
    const QString path = d.Sample();
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
    CorvalinPDB* db = d.Window(0)->Database();
    RenameFirst(*db, "Nowhere");
    db->SetFilePath(QFile::encodeName(d.scripted.Path(QStringLiteral("missing/folder/x.PDB"))).constData());
    d.scripted.messages.Expect(QStringLiteral("This Database (Sample Contacts) has either been modified, recalculated, "
                                              "resorted, or navigated.  Would you like to save these changes?"),
                               QStringLiteral("QUESTION"), kAnswerYes);
    // One message, naming the file and the cause.
    d.scripted.messages.Expect(QStringLiteral("Cannot Save File: %1 (%2)")
                                   .arg(d.scripted.Path(QStringLiteral("missing/folder/x.PDB")),
                                        QString::fromLocal8Bit(std::strerror(ENOENT))),
                               QStringLiteral("ERROR"));
    QVERIFY(!CloseSlot(d, 0));
    QCOMPARE(d.Window(0)->Database(), db);
    QCOMPARE(db->IsModified(), 1);
    d.scripted.Verify();
  }

  // File > Save over a file that may not be written: "Error" in the window's panel and a message that
  // names the file and the cause; the database stays changed and the file as it was.
  void FailedFileSaveNamesFileAndCause() {
    Desktop d;
    const QString path = d.Sample();
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
    CorvalinPDB* db = d.Window(0)->Database();
    RenameFirst(*db, "Nowhere");
    const QByteArray before = ReadAll(path);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    d.main->FileSaveExecute();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(d.scripted.messages.shown.size(), size_t(1));
    const ShownMessage& told = d.scripted.messages.shown.front();
    QVERIFY2(told.text.startsWith(QStringLiteral("Cannot Save File: %1 (").arg(path)) && told.text.endsWith(u')') &&
                 told.text.size() > path.size() + 22,
             qPrintable(told.text));
    QCOMPARE(told.caption, QStringLiteral("ERROR"));
    d.scripted.messages.failures.clear();  // the one message, checked above
    QCOMPARE(d.Window(0)->StatusText(0), QStringLiteral("Error"));
    QCOMPARE(db->IsModified(), 1);
    QCOMPARE(ReadAll(path), before);
  }

  // File > Save of a database holding values their field's type does not keep (the Name field made an
  // Integer through the layout alone, its texts left as they were): the file is not written, and the one
  // message names the file, the record as Open numbers it and the field in Open's words.
  void FileSaveOfARecordOpenWouldRefuseNamesTheRecordAndTheField() {
    Desktop d;
    const QString path = d.Sample();
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
    CorvalinPDB* db = d.Window(0)->Database();
    const QByteArray before = ReadAll(path);
    uint32_t size = 0;
    const uint8_t* first = db->GetRecordImage(0, &size);
    int length = 0;
    QVERIFY(FieldOffsetAndLength(0, first, size, &length) >= 0);
    QVERIFY(length > 4);
    db->Layout().SetFieldType(0, kFieldInteger);
    d.main->FileSaveExecute();
    QCOMPARE(d.scripted.messages.shown.size(), size_t(1));
    const ShownMessage& told = d.scripted.messages.shown.front();
    QCOMPARE(told.text, QStringLiteral("Cannot Save File: %1 (record 102: field 1 (Name) (Integer) holds %2 bytes where "
                                       "its type keeps 4)")
                            .arg(path)
                            .arg(length));
    QCOMPARE(told.caption, QStringLiteral("ERROR"));
    d.scripted.messages.failures.clear();  // the one message, checked above
    QCOMPARE(d.Window(0)->StatusText(0), QStringLiteral("Error"));
    QCOMPARE(db->IsModified(), 1);
    QCOMPARE(ReadAll(path), before);
    db->Layout().SetFieldType(0, kFieldText);
  }

  // Save, Save As and Close > Yes never leave the main window dead on a slow disk: while the new file's
  // making, its first write, its force, the rename that gives it its name and the folder's sync are each
  // held in the file layer, an event posted to the main window is handled (it is what lets the step go),
  // the progress window "Saving <file>..." runs, and a key pressed at the database's grid is dropped.
  // Released, the file holds the change and the window says so; no disk step waited on the window's thread.
  void SaveLetsTheWindowAnswerWhileTheDiskIsHeld() {
    enum Entry { kSave, kSaveAs, kCloseYes };
    for (const Entry entry : {kSave, kSaveAs, kCloseYes}) {
      Desktop d;
      const QString path = d.Sample();
      const QString target = entry == kSaveAs ? d.scripted.Path(QStringLiteral("Other.PDB")) : path;
      QByteArray label = QByteArray("entry ") + QByteArray::number(int(entry));
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
      TDBListView* w = d.Window(0);
      RenameFirst(*w->Database(), "Held Save");
      TProgressForm& progress = d.main->ProgressForm();
      GatedDisk disk;
      QVERIFY(SetEngineFileSystem(&disk));
      struct Restore {
        ~Restore() { SetEngineFileSystem(nullptr); }
      } restore;
      disk.watching = [&progress] { return progress.Running(); };
      std::vector<GatedDisk::Step> handled;
      bool runningWhenHeld = true, inputTaken = false;
      QStringList statusWhenHeld;
      // The step waits on another thread; the main window's event is what lets it go.
      disk.onHeld = [&](GatedDisk::Step step) {
        QMetaObject::invokeMethod(
            d.main.get(),
            [&, step] {
              handled.push_back(step);
              runningWhenHeld = runningWhenHeld && progress.Running() && progress.isVisible();
              statusWhenHeld << progress.StatusText();
              QTableView* grid = w->GridView();
              const QModelIndex before = grid->currentIndex();
              QTest::keyClick(grid, Qt::Key_Down);
              inputTaken = inputTaken || grid->currentIndex() != before;
              disk.Release();
            },
            Qt::QueuedConnection);
      };
      disk.Arm({GatedDisk::kOpen, GatedDisk::kWrite, GatedDisk::kForce, GatedDisk::kRename, GatedDisk::kFolderSync});
      switch (entry) {
        case kSave:
          d.main->FileSaveExecute();
          break;
        case kSaveAs:
          d.scripted.files.saveAnswer = target;
          d.main->FileSaveAsExecute();
          break;
        case kCloseYes:
          d.scripted.messages.Expect(
              QStringLiteral("This Database (Sample Contacts) has either been modified, recalculated, resorted, or "
                             "navigated.  Would you like to save these changes?"),
              QStringLiteral("QUESTION"), kAnswerYes);
          QVERIFY2(CloseSlot(d, 0), label);
          break;
      }
      d.scripted.Verify();
      label += " handled:";
      for (GatedDisk::Step step : handled) label += ' ' + QByteArray::number(int(step));
      QVERIFY2((handled == std::vector<GatedDisk::Step>{GatedDisk::kOpen, GatedDisk::kWrite, GatedDisk::kForce,
                                                         GatedDisk::kRename, GatedDisk::kFolderSync}),
               label);
      QVERIFY2(runningWhenHeld && !inputTaken, label);
      for (const QString& status : statusWhenHeld)
        QVERIFY2(status == QStringLiteral("Saving %1...").arg(target), qPrintable(status));
      QVERIFY2(disk.onWindowThread == 0, label);
      QVERIFY(!progress.isVisible() && !progress.Running());
      QCOMPARE(FirstName(target), QStringLiteral("Held Save"));
      QCOMPARE(QDir(d.scripted.Path(QString())).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
      if (entry == kCloseYes) {
        QVERIFY(!d.Window(0));
      } else {
        QCOMPARE(w->Database()->IsModified(), 0);
        QCOMPARE(w->StatusText(0), QStringLiteral("Saved"));
        QCOMPARE(w->FilePath(), target);
      }
    }
  }

  // A save whose disk step fails, the steps run off the window's thread behind the progress window: one
  // message, once the progress window is gone, names the file and the system's cause; the file stays as
  // it was byte for byte, the database changed and its window open ("Error" in its panel).
  void FailedSaveStepNamesTheFileAndTheCause() {
    struct Case {
      FileFault fault;
      int error;
      const char* pathPart;
    };
    for (const Case& c : {Case{FileFault::OpenForWriting, EACCES, ".tmp"}, Case{FileFault::NoSpace, ENOSPC, ".tmp"},
                          Case{FileFault::SyncFile, EIO, ".tmp"}, Case{FileFault::Rename, EXDEV, ".tmp"},
                          Case{FileFault::SyncFolder, EIO, ""}}) {
      Desktop d;
      const QString path = d.Sample();
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
      CorvalinPDB* db = d.Window(0)->Database();
      RenameFirst(*db, "Never Written");
      const QByteArray before = ReadAll(path);
      FaultyFileSystem disk;
      disk.Plan({.fault = c.fault, .error = c.error, .pathPart = c.pathPart});
      QVERIFY(SetEngineFileSystem(&disk));
      struct Restore {
        ~Restore() { SetEngineFileSystem(nullptr); }
      } restore;
      // Passes the messages on to the scripted ones, noting whether the progress window was gone.
      struct Watched : MessageService {
        Watched(MessageService& to, TProgressForm& progress) : to(to), progress(progress) {}
        int Show(const QString& text, const QString& caption, DesktopIcon icon, DesktopButtons buttons,
                 DesktopQuestion question) override {
          progressGone = !progress.isVisible() && !progress.Running();
          return to.Show(text, caption, icon, buttons, question);
        }
        MessageService& to;
        TProgressForm& progress;
        bool progressGone = false;
      } watched(d.scripted.messages, d.main->ProgressForm());
      d.scripted.services.messages = &watched;
      d.scripted.messages.Expect(
          QStringLiteral("Cannot Save File: %1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(c.error))),
          QStringLiteral("ERROR"));
      d.main->FileSaveExecute();
      d.scripted.services.messages = &d.scripted.messages;
      const bool progressGoneWhenTold = watched.progressGone;
      d.scripted.Verify();
      const QByteArray label = QByteArray("fault ") + QByteArray::number(int(c.fault));
      QVERIFY2(disk.FaultsInjected() > 0 && progressGoneWhenTold, label);
      QVERIFY2(ReadAll(path) == before, label);
      QCOMPARE(db->IsModified(), 1);
      QCOMPARE(d.Window(0)->StatusText(0), QStringLiteral("Error"));
      QCOMPARE(QDir(d.scripted.Path(QString())).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
    }
  }

  // Save finds the file written by another program since the window read it and asks: Save anyway writes
  // over it, Save As writes another file and leaves it, Cancel writes nothing, and so do Return (the
  // default button) and Escape: the other program's changes are lost only by a deliberate Yes. Unchanged,
  // it does not ask.
  void SaveAsksWhenTheFileChangedOnDisk() {
    const QString question = QStringLiteral(
        "The file %1 was changed by another program since this window read it.\n\n"
        "Yes: save anyway (the other program's changes are lost).\n"
        "No: save the database under another name (Save As).\n"
        "Cancel: do not save.");
    for (int answer : {kPressReturn, kPressEscape, int(kAnswerCancel), int(kAnswerNo), int(kAnswerYes)}) {
      Desktop d;
      const QString path = d.Sample();
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
      RenameFirst(*d.Window(0)->Database(), "Window Edit");
      // Another program deletes a record meanwhile (the file's size changes with it).
      ChangeSample(path, [](CorvalinPDB& db) { db.DeleteRecord(1, 0); });
      const uint32_t otherCount = [&] {
        CorvalinPDB db;
        return OpenPath(db, QFile::encodeName(path).constData(), 0).ok ? db.GetRecordCount() : 0u;
      }();
      d.scripted.messages.Expect(question.arg(path), QStringLiteral("File Changed"), answer);
      const QString elsewhere = d.scripted.Path(QStringLiteral("Elsewhere.PDB"));
      d.scripted.files.saveAnswer = elsewhere;
      d.main->FileSaveExecute();
      d.scripted.Verify();
      CorvalinPDB now;
      QVERIFY(OpenPath(now, QFile::encodeName(path).constData(), 0).ok);
      if (answer == kAnswerYes) {
        QCOMPARE(FirstName(path), QStringLiteral("Window Edit"));
        QCOMPARE(now.GetRecordCount(), otherCount + 1);
        // Saved, the window's copy is the file again: the next Save asks nothing.
        RenameFirst(*d.Window(0)->Database(), "Second Edit");
        d.main->FileSaveExecute();
        d.scripted.Verify();
        QCOMPARE(FirstName(path), QStringLiteral("Second Edit"));
      } else {
        QCOMPARE(now.GetRecordCount(), otherCount);  // the other program's file stays
        QVERIFY(FirstName(path) != QStringLiteral("Window Edit"));
      }
      QCOMPARE(QFile::exists(elsewhere), answer == kAnswerNo);
      if (answer == kAnswerNo) {
        QCOMPARE(FirstName(elsewhere), QStringLiteral("Window Edit"));
        QCOMPARE(d.Window(0)->FilePath(), elsewhere);
      }
    }
  }

  void NewDatabaseWithCancelledSaveDialogWritesNothing() {
    Desktop d;
    d.scripted.messages.Expect(QStringLiteral("The database properties dialog is not available in this build."),
                               QStringLiteral("INFO"));
    d.main->FileNewExecute();
    TDBListView* w = d.Window(0);
    QVERIFY(w);
    QCOMPARE(w->FilePath(), QStringLiteral("Untitled*"));
    QCOMPARE(w->StatusText(4), QStringLiteral("Untitled*"));
    QCOMPARE(w->StatusText(3), QStringLiteral("0/0"));
    QCOMPARE(w->ListModel()->rowCount(), 0);
    w->Database()->SetModified(1);
    d.scripted.files.saveAnswer.clear();
    d.scripted.messages.Expect(QStringLiteral("This Database (Untitled) has either been modified, recalculated, "
                                              "resorted, or navigated.  Would you like to save these changes?"),
                               QStringLiteral("QUESTION"), kAnswerYes);
    const bool closed = CloseSlot(d, 0);
    d.scripted.Verify();
    QVERIFY(!closed);
    QCOMPARE(QString::fromLatin1(d.Window(0)->Database()->GetName()), QStringLiteral("Untitled"));
    QCOMPARE(QDir(d.scripted.dir.path()).entryList(QStringList() << QStringLiteral("*.PDB")).size(), 0);
    // Save with a chosen file writes it and names the window by it.
    d.scripted.files.saveAnswer = d.scripted.Path(QStringLiteral("Fresh.PDB"));
    d.main->FileSaveExecute();
    QVERIFY(QFile::exists(d.scripted.Path(QStringLiteral("Fresh.PDB"))));
    QCOMPARE(d.Window(0)->FilePath(), d.scripted.Path(QStringLiteral("Fresh.PDB")));
    QCOMPARE(d.Window(0)->StatusText(0), QStringLiteral("Saved"));
    d.scripted.Verify();
  }

  void CancelledEncryptionSavesNothing() {
    Desktop d;
    const QString path = d.Sample();
    ChangeSample(path, [](CorvalinPDB& db) {
      EditLayout(db, [&](auto& layout) {
        layout.fields[7].encrypted = 1;
        layout.encryptionMode = 0;
      });
    });
    const QByteArray before = [&] {
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      return f.readAll();
    }();
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
    RenameFirst(*d.Window(0)->Database(), "Plain Text");
    d.scripted.messages.Expect(QStringLiteral("This Database (Sample Contacts) has either been modified, recalculated, "
                                              "resorted, or navigated.  Would you like to save these changes?"),
                               QStringLiteral("QUESTION"), kAnswerYes);
    d.AnswerPassword(std::nullopt);
    d.scripted.messages.Expect(QStringLiteral("The database was not saved: its marked fields must be encrypted first."),
                               QStringLiteral("ERROR"));
    QVERIFY(!CloseSlot(d, 0));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(d.Window(0)->Database()->IsModified(), 1);
    d.scripted.Verify();
  }

  void TwoWindowsOfOneDatabaseAskOnce() {
    Desktop d;
    const QString path = d.Sample();
    QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
    QCOMPARE(d.files.OpenLinkedDatabase(*d.main, path, 1, LinkRequest(), 0), 0);
    TDBListView* second = d.Window(1);
    QVERIFY(second);
    QCOMPARE(second->Database(), d.Window(0)->Database());
    CorvalinPDB* db = second->Database();
    QCOMPARE(d.main->Cache().UseCount(db), 2);
    RenameFirst(*db, "Shared Edit");
    QVERIFY(CloseSlot(d, 0));  // no question: the other window keeps the database
    QCOMPARE(d.main->Cache().UseCount(db), 1);
    d.scripted.messages.Expect(QStringLiteral("This Database (Sample Contacts) has either been modified, recalculated, "
                                              "resorted, or navigated.  Would you like to save these changes?"),
                               QStringLiteral("QUESTION"), kAnswerYes);
    QVERIFY(CloseSlot(d, 1));
    QCOMPARE(FirstName(path), QStringLiteral("Shared Edit"));
    d.scripted.Verify();
  }

  // A forms data file next to the database whose form starts editing (or new records) on the desktop
  // routes a row click (or New) to the designed-form window first; the editor comes when no form window
  // is made. Without such a form the editor opens directly.
  void DesignedFormRouting() {
    struct Case {
      const char* name;
      int startEdit, startNew;
      bool newRecord;
      const char* calls;
      int dataField = -1;  // of the form's one item
    };
    const Case cases[] = {
        {"no forms file, click", -1, -1, false, "editor 1"},
        {"start-edit form, click", 1, 0, false, "form,editor 1"},
        {"start-edit form, new", 1, 0, true, "editor 65000"},
        {"start-new form, click", 0, 1, false, "editor 1"},
        {"start-new form, new", 0, 1, true, "form,editor 65000"},
        // A forms file whose item is bound to field 150 is refused, naming it: the editor opens.
        {"start-edit form with an item outside, click", 1, 0, false, "editor 1", 149},
    };
    for (const Case& c : cases) {
      Desktop d;
      const QString path = d.Sample();
      if (c.startEdit >= 0) {
        const QString formsPath = QFileInfo(path).absolutePath() + QStringLiteral("/Sample Contacts_CVF.PDB");
        QCOMPARE(WriteStartForm(formsPath, c.startEdit, c.startNew, c.dataField).ok, true);
        if (c.dataField >= 0)
          d.scripted.messages.Expect(QStringLiteral("The forms data file %1 is damaged: form record 1: item 1 is bound "
                                                    "to field 150; a database has fields 1-100.")
                                         .arg(formsPath),
                                     QStringLiteral("ERROR!"));
      }
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
      TDBListView* w = d.Window(0);
      if (c.newRecord) w->NewRecordClick();
      else w->GridClickCell(2, 0);
      QCOMPARE(d.records.calls.join(QLatin1Char(',')), QLatin1String(c.calls));
      d.scripted.Verify();
      if (QTest::currentTestFailed()) qWarning("case: %s", c.name);
    }
  }

  // A previous-format file: No leaves it alone and opens nothing; Yes converts it into a new untitled,
  // modified database shown in a window, the old file untouched.
  void PreviousFormatConversionOnOpen() {
    for (const bool yes : {false, true}) {
      Desktop d;
      const QString path = d.scripted.Path(QStringLiteral("inv.pdb"));
      InventoryOldFile().Write(QFile::encodeName(path).constData());
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray before = file.readAll();
      file.close();
      d.scripted.messages.Expect(
          QStringLiteral("This database file is not in the current Corvalin database format.  Would you like to "
                         "update the database to the latest format? (Y/N)"),
          QStringLiteral("QUESTION"), yes ? kAnswerYes : kAnswerNo);
      if (yes) d.scripted.messages.Expect(QStringLiteral("Conversion Successful!"), QStringLiteral("Update"));
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), yes ? 1 : -2);
      TDBListView* w = d.Window(0);
      QCOMPARE(w != nullptr, yes);
      if (yes) {
        QCOMPARE(w->ListModel()->rowCount(), 3);
        QCOMPARE(w->FilePath(), QStringLiteral("Untitled*"));
        QCOMPARE(w->StatusText(1), QStringLiteral("Modified"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Old Inventory"));
      } else {
        QCOMPARE(d.main->FindFreeWindowSlot(), 0);
      }
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), before);
      file.close();
      d.scripted.Verify();
    }
  }

  void StartupOptions() {
    struct Case {
      int option;
      bool empty;
      const char* expectedCalls;
    };
    const Case cases[] = {
        {5, false, "editor 0"}, {6, false, "editor 5"}, {5, true, ""},         {8, true, "editor 65000"},
        {9, true, "editor 65000"}, {4, false, "editor 65000"}, {1, false, ""}, {10, true, "editor 65000"},
    };
    for (const Case& c : cases) {
      Desktop d;
      const QString path = d.Sample();
      ChangeSample(path, [&](CorvalinPDB& db) {
        EditLayout(db, [&](auto& layout) { layout.startupOption = static_cast<uint8_t>(c.option); });
        if (c.empty) db.DeleteRecordsByFilter(2, 0, 0);
      });
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
      QCOMPARE(d.records.calls.join(QLatin1Char(',')), QLatin1String(c.expectedCalls));
      d.scripted.Verify();
    }
  }

  // The start view is applied at opening, also when it is the database's current view already: its
  // columns and its order are what the window shows. The current view and the record order are saved
  // with the file: a database saved in its start view opens unchanged, one saved in another view is
  // changed by the opening (and asked about at close).
  void StartViewAppliedAtOpening() {
    struct Case {
      SampleStart sample;
      int startView;
      int currentView;
      const char* header;
      const char* firstNames;
      int changed;
    };
    const Case cases[] = {
        {kSampleStartView, 0, 0, "Name|Group|Visits", "Ada Brenner|Ines Sandoval|Jonas Ekdahl", 0},
        {kSampleStartView, 0, 255, "Name|Group|Visits", "Ada Brenner|Ines Sandoval|Jonas Ekdahl", 1},
        {kSampleStoredLayout, 255, 0, "Name|Group|Visits|Balance|Active|Birthday|Call At|Notes",
         "Ada Brenner|Jonas Ekdahl|Mila Horvat", 0},
    };
    for (const Case& c : cases) {
      Desktop d;
      const QString path = d.scripted.Path(QStringLiteral("Start.PDB"));
      QFile::remove(path);
      QCOMPARE(CreateSampleDatabase(QFile::encodeName(path).constData(), c.sample), 1);
      ChangeSample(path, [&](CorvalinPDB& db) {
        db.Layout().SetStartView(static_cast<uint8_t>(c.startView));
        db.Layout().SetCurrentView(static_cast<uint8_t>(c.currentView));
      });
      QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, 0), 1);
      TDBListView* w = d.Window(0);
      QVERIFY(w);
      const RecordListModel& m = *w->ListModel();
      QStringList header, names;
      for (int k = 0; k < m.columnCount(); ++k) header << m.headerData(k, Qt::Horizontal, Qt::DisplayRole).toString();
      for (int r = 0; r < 3; ++r) names << m.data(m.index(r, 0), Qt::DisplayRole).toString();
      QCOMPARE(header.join(QLatin1Char('|')), QLatin1String(c.header));
      QCOMPARE(names.join(QLatin1Char('|')), QLatin1String(c.firstNames));
      if (c.startView == 0) QCOMPARE(w->ViewsList()->currentText(), QStringLiteral("By Name"));
      QCOMPARE(w->Database()->IsModified(), c.changed);
      QCOMPARE(w->StatusText(1), c.changed ? QStringLiteral("Modified") : QString());
      QCOMPARE(d.main->Action(QStringLiteral("FileSave"))->isEnabled(), c.changed == 1);
      d.scripted.Verify();
    }
  }

  // The sample a user meets: money with two decimals, and a typed letter searches the names.
  void SampleDatabaseIsReadyForUse() {
    Desktop d;
    const QString path = d.scripted.Path(QStringLiteral("Fresh.PDB"));
    QCOMPARE(CreateSampleDatabase(QFile::encodeName(path).constData()), 1);
    CorvalinPDB db;
    QVERIFY(OpenPath(db, QFile::encodeName(path).constData(), 0).ok);
    QCOMPARE(int(db.GetInfo().fields[3].type), int(kFieldFloat));
    QCOMPARE(db.GetInfo().fields[3].length, 2);
    char text[40] = {};
    GetFieldText(db, 0, 3, text, sizeof text, 0);
    QCOMPARE(QString::fromLatin1(text), QStringLiteral("250.75"));
    QCOMPARE(int(db.GetInfo().quickSearchField), 0);
    QCOMPARE(QString::fromLatin1(db.GetInfo().fields[0].name), QStringLiteral("Name"));
  }

  // New windows open inside the work area, right of the DB Browser panel while it is shown, each one a
  // cascade step from the last; a small main window gets smaller windows, still wholly inside.
  void NewWindowsOpenInsideTheWorkArea() {
    struct Case {
      QSize mainSize;
      int panelWidth;  // 0: no panel shown
      bool beside;     // room for a whole window right of the panel
      bool cascades;   // room for cascade steps
      bool pending = false;  // the panel is still to be shown (at start-up): its first place counts
    };
    const Case cases[] = {{QSize(790, 590), 100, true, false},
                          {QSize(790, 590), 0, true, true},
                          {QSize(520, 330), 214, false, false},
                          {QSize(790, 590), 100, true, false, true}};
    for (const Case& c : cases) {
      Desktop d;
      const QString path = d.Sample();
      auto* panel = new QFrame(d.main.get());
      panel->setObjectName(QStringLiteral("QuickBrowser"));
      d.main->resize(c.mainSize);
      d.main->show();
      QVERIFY(QTest::qWaitForWindowExposed(d.main.get()));
      const QWidget* viewport = d.main->MdiArea()->viewport();
      const int top = viewport->mapTo(d.main.get(), QPoint(0, 0)).y();
      panel->setGeometry(2, top, std::max(c.panelWidth, 10), std::min(523, viewport->height()));
      panel->setVisible(c.panelWidth > 0 && !c.pending);
      if (c.pending) {
        panel->setProperty("firstPlace", panel->geometry());
        d.main->State().explorerShown = true;
      }
      QList<QRect> frames;
      for (int slot = 0; slot < 3; ++slot) {
        QCOMPARE(d.files.OpenDatabaseFile(*d.main, path, slot), 1);
        auto* sub = qobject_cast<QMdiSubWindow*>(d.Window(slot)->parentWidget());
        QVERIFY(sub);
        // The viewport may begin right of the panel by now (KeepWorkAreaBesidePanel).
        const QRect area(QPoint(0, 0), viewport->size());
        const int panelRight = viewport->mapFrom(d.main.get(), panel->geometry().topRight()).x();
        const QRect frame = sub->geometry();
        QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4 outside %5x%6")
                                                      .arg(frame.x()).arg(frame.y()).arg(frame.width())
                                                      .arg(frame.height()).arg(area.width()).arg(area.height())));
        if (c.panelWidth && c.beside) QVERIFY2(frame.left() > panelRight, qPrintable(QStringLiteral("%1 %2 %3").arg(frame.left()).arg(panelRight).arg(slot)));
        if (c.panelWidth && !c.beside) QCOMPARE(frame.right(), area.right());  // as far from the panel as can be
        if (c.cascades && !frames.isEmpty()) {
          QVERIFY(frame.left() > frames.last().left());
          QVERIFY(frame.top() > frames.last().top());
        }
        frames << frame;
      }
      d.scripted.Verify();
    }
  }

  void ReadBracedArgumentTable() {
    struct Case {
      QStringList parameters;
      int first;
      QString value;
      int result;
    };
    const QStringList split = {QStringLiteral("CONVERT:TOCSV"), QStringLiteral("PATH:{/home/a/My"),
                               QStringLiteral("Files/x.csv}"), QStringLiteral("SILENTMODE")};
    const Case cases[] = {
        {split, 0, QStringLiteral("/home/a/My Files/x.csv"), 2},
        {{QStringLiteral("PATH:{/tmp/x.csv}"), QStringLiteral("X")}, 0, QStringLiteral("/tmp/x.csv"), 0},
        {{QStringLiteral("A"), QStringLiteral("PATH:{/tmp/a"), QStringLiteral("b")}, 0, QString(), 3},
        {{QStringLiteral("A"), QStringLiteral("B")}, 0, QString(), 2},
        {{QStringLiteral("P:{a"), QStringLiteral("b"), QStringLiteral("c}d")}, 0, QStringLiteral("a b c"), 2},
    };
    for (const Case& c : cases) {
      QString out = QStringLiteral("old");
      QCOMPARE(ReadBracedArgument(c.parameters, c.first, out), c.result);
      QCOMPARE(out, c.value);
    }
  }

  void CheckOverwriteAsksUntilAFreeName() {
    Desktop d;
    const QString existing = d.Sample(QStringLiteral("Out.PDB"));
    const QString other = d.Sample(QStringLiteral("Other.PDB"));
    QString path = existing;
    d.main->State().commandLine.overwriteWithoutAsking = true;
    QCOMPARE(DatabaseFiles::CheckOverwrite(*d.main, path, 1), 1);
    d.main->State().commandLine.overwriteWithoutAsking = false;
    d.scripted.messages.Expect(QStringLiteral("File %1 already exists.  Overwrite?").arg(existing),
                               QStringLiteral("QUESTION"), kAnswerYes);
    QCOMPARE(DatabaseFiles::CheckOverwrite(*d.main, path, 1), 1);
    // Return (the default button) and Escape do not overwrite: they go on to the save dialog, as No does;
    // cancelled there, nothing is written.
    for (const int key : {kPressReturn, kPressEscape}) {
      path = existing;
      d.scripted.files.saveAnswer.clear();
      d.scripted.messages.Expect(QStringLiteral("File %1 already exists.  Overwrite?").arg(existing),
                                 QStringLiteral("QUESTION"), key);
      QCOMPARE(DatabaseFiles::CheckOverwrite(*d.main, path, 1), 0);
      QCOMPARE(path, existing);
    }
    // No, then a name that exists too (asked again), then a free one.
    d.scripted.files.saveAnswer = other;
    d.scripted.messages.Expect(QStringLiteral("File %1 already exists.  Overwrite?").arg(existing),
                               QStringLiteral("QUESTION"), kAnswerNo);
    d.scripted.messages.Expect(QStringLiteral("File %1 already exists.  Overwrite?").arg(other),
                               QStringLiteral("QUESTION"), kAnswerNo);
    QString answerAfter = d.scripted.Path(QStringLiteral("Free.PDB"));
    // The second dialog gives the free name.
    struct SwitchingFiles : NullFiles {
      QStringList answers;
      QString SaveFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
        return answers.isEmpty() ? QString() : answers.takeFirst();
      }
    } files;
    files.answers << other << answerAfter;
    d.scripted.services.files = &files;
    QCOMPARE(DatabaseFiles::CheckOverwrite(*d.main, path, 1), 2);
    QCOMPARE(path, answerAfter);
    // Cancel in the dialog: 0.
    path = existing;
    d.scripted.messages.Expect(QStringLiteral("File %1 already exists.  Overwrite?").arg(existing),
                               QStringLiteral("QUESTION"), kAnswerNo);
    QCOMPARE(DatabaseFiles::CheckOverwrite(*d.main, path, 1), 0);
    d.scripted.services.files = &d.scripted.files;
    d.scripted.Verify();
  }
};

QTEST_MAIN(DatabaseWindowTest)
#include "database_window_test.moc"

#include "forms_file.h"
#include "database_messages.h"

namespace {
DatabaseResult WriteStartForm(const QString& path, int startEdit, int startNew, int dataField) {
  FormPDB forms;
  forms.SetFilePath(QFile::encodeName(path).constData());
  forms.SetDatabaseName("Sample Contacts_CVF");
  auto made = std::make_unique<FormRecord>();
  FormRecord& form = *made;
  form.startDesktopEdit = static_cast<uint8_t>(startEdit);
  form.startDesktopNew = static_cast<uint8_t>(startNew);
  if (dataField >= 0) {
    form.itemCount = 1;
    form.items[0].itemInUse = 1;
    form.items[0].itemType = 4;
    form.items[0].dataField = static_cast<int16_t>(dataField);
  }
  forms.AddForm(form);
  return forms.Save();
}
}  // namespace
