// The database window's commands on the sample database in a scratch folder: the quick search (text
// rules and narrowing in the window), the header popup (sort, hide, report, field properties), column
// widths, the row popup (copy keeps, move removes, delete asks in order, edit), the sort and find
// dialogs and the commands behind them, and the views (list, new/copy/delete/reorder with the current
// and start view renumbered, the view editor, the field editor, switching to another database).
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QImage>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <deque>
#include <memory>

#include "corvalin_pdb.h"
#include "kept_values.h"
#include "database_messages.h"
#include "database_files.h"
#include "db_cache.h"
#include "db_list_view.h"
#include "display_text.h"
#include "field_values.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "quick_search.h"
#include "record_actions.h"
#include "sample_database.h"
#include "scripted_services.h"
#include "sort_find_forms.h"
#include "stub_neighbours.h"
#include "view_forms.h"
#include "view_table.h"

using namespace corvalin;

namespace {

// Sample fields.
enum { kName = 0, kGroup = 1, kVisits = 2, kBalance = 3, kActive = 4, kBirthday = 5, kCallAt = 6, kNotes = 7 };

// Popup menus answered by the objectName of the item to choose ("" chooses nothing); every menu shown
// is noted with its items.
class ChoosingMenus : public PopupMenuService {
 public:
  QAction* Exec(QMenu& menu, const QPoint&) override {
    QStringList items;
    for (QAction* a : menu.actions()) items << a->objectName() + (a->isEnabled() ? QString() : QStringLiteral("(off)"));
    shown << menu.objectName() + QLatin1Char(':') + items.join(QLatin1Char(','));
    if (choices.empty()) return nullptr;
    const QString name = choices.front();
    choices.pop_front();
    for (QAction* a : menu.actions()) {
      if (a->objectName() == name && a->isEnabled()) return a;
    }
    return nullptr;
  }
  std::deque<QString> choices;
  QStringList shown;
};

// Field dialog and report dialogs answered by script.
class ScriptedDesign : public StubDesignDialogs {
 public:
  // OK puts a changed definition in as the field dialog does (ReplaceLayout).
  int RunEditField(TDatabaseListView&, CorvalinPDB* database, int field) override {
    editedFields << field;
    if (editAnswer == kModalOk) {
      auto layout = std::make_unique<DbInfoRecord>(database->GetInfo());
      layout->fields[field].width += 1;
      database->Layout().ReplaceLayout(*layout);
    }
    return editAnswer;
  }
  int RunSelectReportField(TDatabaseListView&, const DbInfoRecord&, int& field) override {
    if (fields.empty()) return kModalCancel;
    field = fields.front();
    fields.pop_front();
    return kModalOk;
  }
  int RunReportResults(TDatabaseListView&, const QString& label, const QString&) override {
    reports << label;
    if (results.empty()) return kModalOk;
    const int r = results.front();
    results.pop_front();
    return r;
  }
  int editAnswer = kModalOk;
  QList<int> editedFields;
  std::deque<int> fields;
  std::deque<int> results;
  QStringList reports;
};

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

struct Desk {
  Desk() : files(stubs.Neighbours()), actions(stubs.Neighbours()) {
    scripted.services.menus = &menus;
    stubs.Neighbours().recordWindows = &records;
    stubs.Neighbours().design = &design;
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    actions.Attach(*main);
  }
  ~Desk() {
    ForgetUnsavedChanges(*main);
    main.reset();
  }
  QString Sample(const QString& name = QStringLiteral("Sample.PDB")) {
    const QString path = scripted.Path(name);
    if (!QFile::exists(path)) CreateSampleDatabase(QFile::encodeName(path).constData(), kSampleStoredLayout);
    return path;
  }
  // Opens the sample (changed first by `change`) in slot 0.
  TDBListView* Open(const std::function<void(CorvalinPDB&)>& change = nullptr) {
    const QString path = Sample();
    if (change) {
      CorvalinPDB db;
      if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) return nullptr;
      change(db);
      if (!db.Save().ok) return nullptr;
    }
    if (files.OpenDatabaseFile(*main, path, 0) != 1) return nullptr;
    return DatabaseFiles::DatabaseWindow(*main, 0);
  }

  ScriptedDesktop scripted;
  ChoosingMenus menus;
  StubNeighbours stubs;
  ScriptedDesign design;
  CountingRecordWindows records;
  DatabaseFiles files;
  RecordActions actions;
  std::unique_ptr<TDatabaseListView> main;
};

// Stores `text` as Tomas Varga's note (record 3 of the sample).
void PutTomasNote(CorvalinPDB& db, const char* text) {
  RecordBuffer buffer = LoadRecordBuffer(db, 3, nullptr, 0);
  SetFieldFromText(db, kNotes, text, nullptr, buffer.get());
  uint32_t index = 3;
  PutRecordKeepingValues(db, &index, buffer.get(), 0, 0);
}

QString Cell(TDBListView* w, int row, int column) {
  return w->ListModel()->data(w->ListModel()->index(row, column), Qt::DisplayRole).toString();
}

QStringList Column(TDBListView* w, int column) {
  QStringList out;
  for (int r = 0; r < w->ListModel()->rowCount(); ++r) out << Cell(w, r, column);
  return out;
}

QStringList Headers(TDBListView* w) {
  QStringList out;
  const RecordListModel* model = w->ListModel();
  for (int c = 0; c < model->columnCount(); ++c) out << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  return out;
}

// The selected grid row (1-based), 0 when none.
int SelectedRow(TDBListView* w) {
  const QModelIndexList rows = w->GridView()->selectionModel()->selectedRows();
  return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

QStringList ViewNames(const DbInfoRecord& info) {
  QStringList out;
  for (uint32_t v = 0; v < info.viewCount; ++v) out << QString::fromLatin1(info.views[v].name);
  return out;
}

void NameView(DbInfoRecord& info, int v, const char* name) {
  std::memset(info.views[v].name, 0, sizeof info.views[v].name);
  std::snprintf(info.views[v].name, sizeof info.views[v].name, "%s", name);
}

uint32_t RecordCountOf(const QString& path) {
  CorvalinPDB db;
  return OpenPath(db, QFile::encodeName(path).constData(), 0).ok ? db.GetRecordCount() : 0;
}

QStringList NamesIn(const QString& path) {
  CorvalinPDB db;
  QStringList out;
  if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) return out;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    char text[64] = {};
    GetFieldText(db, i, kName, text, sizeof text, 0);
    out << QString::fromLatin1(text);
  }
  return out;
}

}  // namespace

class ListCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- Quick search text rules ----
  void QuickSearchKeys_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("results");
    QTest::newRow("letters digits blank") << "aZ 9" << "aZ 9" << "cccc";
    QTest::newRow("punctuation ignored") << "a-b." << "ab" << "cici";
    QTest::newRow("backspace") << "ab\b\b\b" << "" << "cccci";
    QTest::newRow("enter opens") << "a\r\n" << "a" << "coo";
    QTest::newRow("30th ignored") << QString(29, QLatin1Char('q')) + "rs" << QString(29, QLatin1Char('q'))
                                  << QString(29, QLatin1Char('c')) + "ii";
  }
  void QuickSearchKeys() {
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, results);
    QuickSearchText typed;
    QString got;
    for (QChar c : keys) {
      switch (typed.KeyPress(c.toLatin1())) {
        case QuickSearchText::KeyResult::kChanged: got += 'c'; break;
        case QuickSearchText::KeyResult::kOpen: got += 'o'; break;
        case QuickSearchText::KeyResult::kIgnored: got += 'i'; break;
      }
    }
    QCOMPARE(QString::fromStdString(typed.Text()), text);
    QCOMPARE(got, results);
  }

  void NarrowingTakesBackUntilAMatch() {
    const std::vector<std::string> names = {"xavier", "ximena", "yusuf"};
    QStringList searched;
    auto find = [&](const std::string& text) {
      searched << QString::fromStdString(text);
      for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].compare(0, text.size(), text) == 0) return static_cast<int>(i);
      }
      return -1;
    };
    QuickSearchOutcome o = NarrowQuickSearch("xq", find);
    QCOMPARE(QString::fromStdString(o.text), QStringLiteral("x"));
    QCOMPARE(o.record, 0);
    QCOMPARE(searched, QStringList({"xq", "x"}));
    o = NarrowQuickSearch("xim", find);
    QCOMPARE(o.record, 1);
    // Nothing matches at all: the text empties, and an empty text that matches nothing selects nothing.
    const auto none = [](const std::string&) { return -1; };
    o = NarrowQuickSearch("zz", none);
    QCOMPARE(QString::fromStdString(o.text), QString());
    QCOMPARE(o.record, -1);
  }

  // ---- Quick search in the window ----
  void QuickSearchNarrowsAndTakesBack() {
    Desk d;
    TDBListView* w = d.Open([](CorvalinPDB& db) { db.Layout().SetQuickSearchField(kName); });
    QVERIFY(w);
    w->SetCurrentRecord(4, false);
    w->FormKeyPress('o');  // Olek Nowicki, record 5
    QCOMPARE(w->QuickSearch()->text(), QStringLiteral("o"));
    QCOMPARE(SelectedRow(w), 6);
    w->FormKeyPress('q');  // nothing begins with "oq": taken back
    QCOMPARE(w->QuickSearch()->text(), QStringLiteral("o"));
    QCOMPARE(w->TypedText(), QStringLiteral("o"));
    QCOMPARE(SelectedRow(w), 6);
    QCOMPARE(w->Database()->GetInfo().lastPosition, 5u);
    QCOMPARE(w->CurrentRecord(), 4u);  // the quick search leaves the current record alone
    w->FormKeyPress('\b');
    w->FormKeyPress('J');  // case is ignored: Jonas
    QCOMPARE(w->TypedText(), QStringLiteral("J"));
    QCOMPARE(SelectedRow(w), 2);
    // Typing into the box itself runs the same search.
    QTest::keyClicks(w->QuickSearch(), QStringLiteral("xm"));
    QCOMPARE(w->QuickSearch()->text(), QStringLiteral("J"));
    QCOMPARE(w->QuickSearch()->maxLength(), 29);
    // Up on the first data row and Down on the last do nothing.
    w->GridView()->selectRow(0);
    w->QuickSearchKeyDown(Qt::Key_Up);
    QCOMPARE(SelectedRow(w), 1);
    w->QuickSearchKeyDown(Qt::Key_Down);
    QCOMPARE(SelectedRow(w), 2);
    w->GridView()->selectRow(5);
    w->QuickSearchKeyDown(Qt::Key_Down);
    QCOMPARE(SelectedRow(w), 6);
    // Enter opens the selected row's record.
    w->QuickSearchKeyDown(Qt::Key_Return);
    QCOMPARE(d.records.calls, QStringList({"editor 5"}));
    // A refill empties the box without searching.
    w->FillGrid();
    QCOMPARE(w->QuickSearch()->text(), QString());
    // Keys typed into the grid feed the quick search; Backspace takes one back; Enter opens the row.
    QTest::keyClicks(w->GridView(), QStringLiteral("mi"));
    QCOMPARE(w->QuickSearch()->text(), QStringLiteral("mi"));
    QCOMPARE(SelectedRow(w), 3);
    QTest::keyClick(w->GridView(), Qt::Key_Backspace);
    QCOMPARE(w->TypedText(), QStringLiteral("m"));
    QTest::keyClick(w->GridView(), Qt::Key_Return);
    QCOMPARE(d.records.calls.last(), QStringLiteral("editor 2"));
    d.scripted.Verify();
  }

  void QuickSearchWithoutFieldSaysSo() {
    Desk d;
    TDBListView* w = d.Open([](CorvalinPDB& db) { db.Layout().SetQuickSearchField(100); });
    QVERIFY(w);
    d.scripted.messages.Expect(
        QStringLiteral("ERROR: You typed a letter which would normally start a quick search operation.  However, you "
                       "do not have a Quick Search Field defined for this database.  To define one now, go to the DB "
                       "Properties, Fields section and choose a field from the drop down list named 'Quick Search "
                       "Field in List View' near the bottom of the dialog."),
        QStringLiteral("ERROR"));
    w->FormKeyPress('a');
    d.scripted.Verify();
  }

  // ---- Header popup ----
  void SortForwardAndReverseFromTheHeader() {
    Desk d;
    TDBListView* w = d.Open();
    QVERIFY(w);
    const DbInfoRecord& info = w->Database()->GetInfo();
    EditLayout(w->Database(), [&](auto& layout) { layout.views[0].liveUpdate = 1; });
    const SortKey viewKey = info.views[0].sortKeys[0];
    d.menus.choices = {QStringLiteral("SortForward")};
    w->GridHeaderClick(kVisits, false, QPoint());
    QCOMPARE(Column(w, kName), QStringList({"Ines Sandoval", "Jonas Ekdahl", "Tomas Varga", "Ada Brenner",
                                            "Olek Nowicki", "Mila Horvat"}));
    QCOMPARE(int(info.sortKeys[0].field), int(kVisits));
    QCOMPARE(int(info.sortKeys[0].direction), 1);
    QCOMPARE(int(info.sortKeys[1].field), 255);
    QCOMPARE(int(info.sortKeys[2].field), 255);
    QCOMPARE(w->Database()->IsModified(), 1);
    QCOMPARE(w->GridView()->horizontalHeader()->sortIndicatorSection(), int(kVisits));
    QCOMPARE(w->GridView()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    // The views keep their own keys, live updating or not.
    QCOMPARE(int(info.views[0].sortKeys[0].field), int(viewKey.field));

    d.menus.choices = {QStringLiteral("SortReverse")};
    w->GridHeaderClick(kVisits, false, QPoint());
    QCOMPARE(Cell(w, 0, kName), QStringLiteral("Mila Horvat"));
    QCOMPARE(int(info.sortKeys[0].direction), 0);
    QCOMPARE(w->GridView()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(d.menus.shown.first(),
             QStringLiteral("PopupMenu1:SortForward,SortReverse,FieldProperties,RunReport,SetValueTo(off),HideField"));

    // A left click on a list of two or more rows opens the popup even while a record window is open; a
    // right click there opens nothing; choosing nothing keeps the order and the indicator.
    w->EnableGridClicks(0);
    d.menus.shown.clear();
    w->GridHeaderClick(kName, false, QPoint());
    w->GridHeaderClick(kName, true, QPoint());
    QCOMPARE(d.menus.shown.size(), 1);
    QCOMPARE(Cell(w, 0, kName), QStringLiteral("Mila Horvat"));
    QCOMPARE(w->GridView()->horizontalHeader()->sortIndicatorSection(), int(kVisits));
    d.scripted.Verify();
  }

  // A sort refills the grid without taking its columns again: every row shows its new record (none
  // keeps the text it showed before), the current record number stays current and selected on the row
  // that lists it now (a sort moves records to other numbers: the number stays, not the record), and
  // the rows' heights go with the records (a three-line note keeps its tall row wherever it goes).
  void SortShowsTheRowsInTheNewOrderAndKeepsTheCurrentRecord() {
    Desk d;
    TDBListView* w = d.Open([](CorvalinPDB& db) {
      PutTomasNote(db, "Club treasurer\r\nsince 2001\r\nkeeps the keys");
    });
    QVERIFY(w);
    d.main->resize(1000, 700);
    d.main->show();
    QCoreApplication::processEvents();
    QTableView* grid = w->GridView();
    auto rowOf = [&](const QString& name) { return static_cast<int>(Column(w, kName).indexOf(name)); };
    const int tall = grid->verticalHeader()->sectionSize(rowOf(QStringLiteral("Tomas Varga")));
    const int plain = grid->verticalHeader()->sectionSize(rowOf(QStringLiteral("Ada Brenner")));
    QVERIFY(tall > plain);
    const uint32_t current = 1;
    w->SetCurrentRecord(current, false);
    const QStringList before = Column(w, kName);  // read once, so that stale texts would show

    struct SortCase { const char* choice; QStringList names; };
    for (const SortCase& c :
         {SortCase{"SortForward", {"Ines Sandoval", "Jonas Ekdahl", "Tomas Varga", "Ada Brenner", "Olek Nowicki", "Mila Horvat"}},
          SortCase{"SortReverse", {"Mila Horvat", "Olek Nowicki", "Ada Brenner", "Tomas Varga", "Jonas Ekdahl", "Ines Sandoval"}}}) {
      d.menus.choices = {QString::fromLatin1(c.choice)};
      w->GridHeaderClick(kVisits, false, QPoint());
      QCoreApplication::processEvents();
      QCOMPARE(Column(w, kName), c.names);
      QCOMPARE(Headers(w).size(), w->ListModel()->columnCount());
      QCOMPARE(w->CurrentRecord(), current);
      const uint32_t* entries = w->RecordList()->entries;
      const int row = static_cast<int>(std::find(entries, entries + c.names.size(), current) - entries);
      QCOMPARE(SelectedRow(w), row + 1);
      QCOMPARE(grid->currentIndex().row(), row);
      const int tallRow = static_cast<int>(c.names.indexOf(QStringLiteral("Tomas Varga")));
      for (int r = 0; r < w->ListModel()->rowCount(); ++r)
        QCOMPARE(grid->verticalHeader()->sectionSize(r), r == tallRow ? tall : plain);
      // What the grid draws comes from the model it is given: the new first row.
      QCOMPARE(grid->model()->data(grid->model()->index(0, kName)).toString(), c.names.first());
      // What the window shows after the sort's own repaint is the grid drawn afresh: no row is left
      // where it was or at its old height.
      QWidget* viewport = grid->viewport();
      const QPoint at = viewport->mapTo(d.main->window(), QPoint(0, 0));
      const QImage shown = viewport->screen()
                               ->grabWindow(d.main->window()->winId(), at.x(), at.y(), viewport->width(),
                                            viewport->height())
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
      const QImage fresh = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
      QVERIFY(!shown.isNull());
      QCOMPARE(shown.size(), fresh.size());
      QVERIFY2(shown == fresh, c.choice);
    }
    QVERIFY(before != Column(w, kName));
    // With no current record (a new one being entered), no row stays selected in the new order.
    w->SetCurrentRecord(TDBListView::kNewRecord, true);
    d.menus.choices = {QStringLiteral("SortForward")};
    w->GridHeaderClick(kVisits, false, QPoint());
    QCoreApplication::processEvents();
    QVERIFY(grid->selectionModel()->selectedIndexes().isEmpty());
    QVERIFY(!grid->currentIndex().isValid());
    w->SetCurrentRecord(current, false);
    d.scripted.Verify();
  }

  // Every command that sorts the window's records (one row each) leaves the grid showing what a fresh
  // fill of it shows in the new order: the same pixels in the cells and the header, the same row
  // heights (a note that word wrap makes three lines of keeps its record's row tall while its column is
  // out of view), the same selected row, current cell and scroll position.
  void SortShowsWhatAFreshFillShows() {
    Desk d;
    TDBListView* w = d.Open([](CorvalinPDB& db) {
      db.Layout().SetFieldWidth(kNotes, 40);
      PutTomasNote(db, "Club treasurer since 2001, keeps the keys");
    });
    QVERIFY(w);
    d.main->resize(560, 520);
    d.main->show();
    QCoreApplication::processEvents();
    QTableView* grid = w->GridView();
    const int notes = w->ColumnOfField(kNotes);
    QVERIFY(grid->columnViewportPosition(notes) >= grid->viewport()->width());
    w->SetCurrentRecord(1, false);

    struct Shown {
      QImage cells, header;
      QList<int> heights;
      int selected = 0;
      QModelIndex current;
      int across = 0, down = 0;
      QStringList names;
    };
    auto shown = [&] {
      QCoreApplication::processEvents();
      Shown s;
      s.cells = grid->viewport()->grab().toImage();
      s.header = grid->horizontalHeader()->viewport()->grab().toImage();
      for (int r = 0; r < w->ListModel()->rowCount(); ++r) s.heights << grid->rowHeight(r);
      s.selected = SelectedRow(w);
      s.current = grid->currentIndex();
      s.across = grid->horizontalScrollBar()->value();
      s.down = grid->verticalScrollBar()->value();
      s.names = Column(w, kName);
      return s;
    };
    struct SortCommand {
      const char* name;
      std::function<void()> run;
    };
    const SortCommand commands[] = {
        {"Sort Forward", [&] {
           d.menus.choices = {QStringLiteral("SortForward")};
           w->GridHeaderClick(w->ColumnOfField(kVisits), false, QPoint());
         }},
        {"Sort Reverse", [&] {
           d.menus.choices = {QStringLiteral("SortReverse")};
           w->GridHeaderClick(w->ColumnOfField(kName), false, QPoint());
         }},
        {"Sorting dialog", [&] {
           d.scripted.dialogs.Expect(QStringLiteral("TSortingForm"), [](QDialog& dialog) {
             auto& form = static_cast<TSortingForm&>(dialog);
             form.SetKey(0, kBalance, 1);
             form.SetKey(1, -1, 1);
             form.SetKey(2, -1, 1);
             form.OKClick();
           });
           w->SortingButtonClick();
         }},
    };
    for (const SortCommand& c : commands) {
      const QStringList before = Column(w, kName);
      c.run();
      const Shown sorted = shown();
      QVERIFY2(sorted.names != before, c.name);
      // The long note's row: three lines or more wherever its record goes, taller than every other.
      const int tall = static_cast<int>(sorted.names.indexOf(QStringLiteral("Tomas Varga")));
      QVERIFY2(sorted.heights[tall] >= 3 * grid->fontMetrics().lineSpacing(), c.name);
      for (int r = 0; r < sorted.heights.size(); ++r)
        QVERIFY2(r == tall || sorted.heights[r] < sorted.heights[tall], c.name);
      w->FillGrid();
      const Shown fresh = shown();
      QCOMPARE(sorted.names, fresh.names);
      QCOMPARE(sorted.heights, fresh.heights);
      QCOMPARE(sorted.selected, fresh.selected);
      QCOMPARE(sorted.current, fresh.current);
      QCOMPARE(sorted.across, fresh.across);
      QCOMPARE(sorted.down, fresh.down);
      QVERIFY2(sorted.cells == fresh.cells, c.name);
      QVERIFY2(sorted.header == fresh.header, c.name);
    }
    w->hide();
    d.scripted.Verify();
  }

  void SortingAnUnsortableFieldIsRefused() {
    Desk d;
    TDBListView* w = d.Open([](CorvalinPDB& db) {
      db.Layout().SetFieldType(8, kFieldImage);
      EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[8].name, sizeof layout.fields[8].name, "Photo"); });
    });
    QVERIFY(w);
    d.scripted.messages.Expect(QStringLiteral("This type of field (Photo) cannot currently be sorted!"),
                               QStringLiteral("INFO"));
    d.menus.choices = {QStringLiteral("SortForward")};
    w->GridHeaderClick(w->ColumnOfField(8), false, QPoint());
    QCOMPARE(int(w->Database()->GetInfo().sortKeys[0].field), 255);
    QCOMPARE(w->Database()->IsModified(), 0);
    // Image fields cannot be hidden.
    d.scripted.messages.Expect(QStringLiteral("Sorry, Image fields cannot currently be hidden from the list view."),
                               QStringLiteral("ERROR"));
    d.menus.choices = {QStringLiteral("HideField")};
    w->GridHeaderClick(w->ColumnOfField(8), false, QPoint());
    QVERIFY(w->ColumnOfField(8) >= 0);
    d.scripted.Verify();
  }

  void HideFieldAndColumnWidths() {
    Desk d;
    TDBListView* w = d.Open();
    QVERIFY(w);
    const DbInfoRecord& info = w->Database()->GetInfo();
    EditLayout(w->Database(), [&](auto& layout) {
      layout.views[0].liveUpdate = 1;
      layout.views[0].columns[kBalance].width = 60;
    });
    d.menus.choices = {QStringLiteral("HideField")};
    w->GridHeaderClick(kBalance, false, QPoint());
    QCOMPARE(Headers(w), QStringList({"Name", "Group", "Visits", "Active", "Birthday", "Call At", "Notes"}));
    QCOMPARE(info.fields[kBalance].width, 0);
    QCOMPARE(info.views[0].columns[kBalance].width, 0);
    QCOMPARE(w->StatusText(1), QStringLiteral("Modified"));

    // Dragging a column to 101 pixels stores 50; the next refill shows 100. Without live updating the
    // view keeps its width.
    EditLayout(w->Database(), [&](auto& layout) { layout.views[0].liveUpdate = 0; });
    const int32_t viewWidth = info.views[0].columns[kName].width;
    w->GridView()->horizontalHeader()->resizeSection(0, 101);
    QCOMPARE(info.fields[kName].width, 50);
    QCOMPARE(info.views[0].columns[kName].width, viewWidth);
    w->FillGrid();
    QCOMPARE(w->GridView()->horizontalHeader()->sectionSize(0), 100);
    QCOMPARE(info.fields[kName].width, 50);  // the refill's own sizing stores nothing
    d.scripted.Verify();
  }

  void ReportAndFieldPropertiesFromTheHeader() {
    Desk d;
    TDBListView* w = d.Open();
    QVERIFY(w);
    d.scripted.messages.Expect(QStringLiteral("Can only run reports on the following field types:\nInteger, Float, "
                                              "Checkbox, Time, Date, and Calculated."),
                               QStringLiteral("ERROR"));
    d.menus.choices = {QStringLiteral("RunReport")};
    w->GridHeaderClick(kName, false, QPoint());
    QVERIFY(d.design.reports.isEmpty());
    // New Report (3) asks for the next field and runs again until the report ends otherwise.
    d.design.results = {kModalThird, kModalOk};
    d.design.fields = {kBalance};
    d.menus.choices = {QStringLiteral("RunReport")};
    w->GridHeaderClick(kVisits, false, QPoint());
    QCOMPARE(d.design.reports,
             QStringList({"Report Results for Field: Visits", "Report Results for Field: Balance"}));
    // Field Properties through the design dialogs; the definition that OK puts in marks the database
    // modified.
    d.menus.choices = {QStringLiteral("FieldProperties")};
    w->GridHeaderClick(kGroup, false, QPoint());
    QCOMPARE(d.design.editedFields, QList<int>({kGroup}));
    QCOMPARE(w->Database()->IsModified(), 1);
    d.scripted.Verify();
  }

  // ---- Row popup ----
  void RowPopupCopyKeepsAndMoveRemoves() {
    Desk d;
    const QString target = d.Sample(QStringLiteral("Target.PDB"));
    TDBListView* w = d.Open();
    QVERIFY(w);
    d.actions.chooseDatabaseFile = [target](TDatabaseListView&) { return target; };
    d.menus.choices = {QStringLiteral("CopyRecordTo")};
    w->GridRightClickCell(2, 0, QPoint());  // Jonas
    QCOMPARE(w->CurrentRecord(), 1u);
    QCOMPARE(w->Database()->GetRecordCount(), 6u);
    QCOMPARE(RecordCountOf(target), 7u);
    QCOMPARE(NamesIn(target).last(), QStringLiteral("Jonas Ekdahl"));

    d.menus.choices = {QStringLiteral("MoveRecordTo")};
    w->GridRightClickCell(3, 0, QPoint());  // Mila
    QCOMPARE(w->Database()->GetRecordCount(), 5u);
    QVERIFY(!Column(w, kName).contains(QStringLiteral("Mila Horvat")));
    QCOMPARE(w->ListModel()->rowCount(), 5);
    QCOMPARE(NamesIn(target).last(), QStringLiteral("Mila Horvat"));
    QCOMPARE(d.menus.shown.first(),
             QStringLiteral("RightClickMenu:CopyRecordTo,MoveRecordTo,CopyRecordToNew,DeleteRecord,PrintRecord(off),"
                            "ExportRecord,EditRecord"));
    d.scripted.Verify();
  }

  void RowPopupDeleteAsksInOrder() {
    Desk d;
    TDBListView* w = d.Open([](CorvalinPDB& db) {
      db.Layout().SetFieldType(8, kFieldLink);
      EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[8].name, sizeof layout.fields[8].name, "Children"); });
    });
    QVERIFY(w);
    // No at the first question: nothing happens.
    d.scripted.messages.Expect(QStringLiteral("Are you sure you want to delete this record?"),
                               QStringLiteral("QUESTION"), kAnswerNo);
    d.menus.choices = {QStringLiteral("DeleteRecord")};
    w->GridRightClickCell(1, 0, QPoint());
    QCOMPARE(w->Database()->GetRecordCount(), 6u);
    // Yes, then No for the linked records: the record goes, nothing else.
    d.scripted.messages.Expect(QStringLiteral("Are you sure you want to delete this record?"),
                               QStringLiteral("QUESTION"), kAnswerYes);
    d.scripted.messages.Expect(QStringLiteral("Would you like to delete the linked records also? (Y/N)"),
                               QStringLiteral("QUESTION"), kAnswerNo);
    QCOMPARE(w->DeleteRecordAt(0), 0);
    QCOMPARE(w->Database()->GetRecordCount(), 5u);
    QCOMPARE(Cell(w, 0, kName), QStringLiteral("Jonas Ekdahl"));
    QCOMPARE(w->StatusText(3), QStringLiteral("5/5"));
    d.scripted.Verify();
  }

  // Every question whose Yes destroys is asked with the answer that keeps on Return (the default button,
  // which has the focus, so Space too) and on Escape; only Yes, chosen deliberately, destroys. The table:
  // the question, the key, and the records and views left.
  void DestroyingQuestionsKeepOnReturnAndEscape() {
    const QString record = QStringLiteral("Are you sure you want to delete this record?");
    const QString linked = QStringLiteral("Would you like to delete the linked records also? (Y/N)");
    const QString view = QStringLiteral("Are you sure you want to delete this view?");
    const struct {
      const char* name;
      int key;
      uint32_t records;
      uint32_t views;
    } cases[] = {
        {"record, Return", kPressReturn, 6, 2}, {"record, Escape", kPressEscape, 6, 2},
        {"record, Yes", kAnswerYes, 5, 2},      {"view, Return", kPressReturn, 6, 2},
        {"view, Escape", kPressEscape, 6, 2},   {"view, Yes", kAnswerYes, 6, 1},
    };
    for (const auto& c : cases) {
      Desk d;
      TDBListView* w = d.Open([](CorvalinPDB& db) {
        db.Layout().SetFieldType(8, kFieldLink);
        EditLayout(db, [&](auto& layout) {
          std::snprintf(layout.fields[8].name, sizeof layout.fields[8].name, "Children");
          layout.viewCount = 2;
          layout.views[1] = layout.views[0];
          NameView(layout, 1, "Second");
        });
      });
      QVERIFY(w);
      CorvalinPDB* db = w->Database();
      QCOMPARE(db->GetInfo().viewCount, 2u);
      const bool views = QByteArray(c.name).startsWith("view");
      if (views) {
        TSelectView dialog(*d.main);
        dialog.SetDatabase(db);
        dialog.FillViewList();
        dialog.ViewList->setCurrentRow(1);
        d.scripted.messages.Expect(view, QStringLiteral("QUESTION"), c.key);
        dialog.DeleteClick();
      } else {
        d.scripted.messages.Expect(record, QStringLiteral("QUESTION"), c.key);
        if (c.key == kAnswerYes) d.scripted.messages.Expect(linked, QStringLiteral("QUESTION"), kPressReturn);
        w->DeleteRecordAt(0);
      }
      d.scripted.Verify();
      QVERIFY2(db->GetRecordCount() == c.records, c.name);
      QVERIFY2(db->GetInfo().viewCount == c.views, c.name);
      for (const ShownMessage& shown : d.scripted.messages.shown)
        QVERIFY2(shown.question == DesktopQuestion::Destroying, qPrintable(shown.text));
    }
  }

  void RowPopupEditAndCopyToNewOpenTheEditor() {
    Desk d;
    TDBListView* w = d.Open();
    QVERIFY(w);
    d.menus.choices = {QStringLiteral("EditRecord")};
    w->GridRightClickCell(4, 0, QPoint());
    d.menus.choices = {QStringLiteral("CopyRecordToNew")};
    w->GridRightClickCell(2, 0, QPoint());
    QCOMPARE(d.records.calls, QStringList({"editor 3", "editor 1"}));
    QCOMPARE(w->NewRecordMode(), 0);
    // While a record window is open (clicks disabled) the row popup does not open.
    w->EnableGridClicks(0);
    d.menus.shown.clear();
    w->GridRightClickCell(2, 0, QPoint());
    QVERIFY(d.menus.shown.isEmpty());
    d.scripted.Verify();
  }

  // ---- Sort dialog ----
  void SortingDialogLoadsAndStores() {
    Desk d;
    TDBListView* w = d.Open();
    QVERIFY(w);
    const DbInfoRecord& info = w->Database()->GetInfo();
    EditLayout(w->Database(), [&](auto& layout) {
      layout.sortKeys[0] = SortKey{255, 1};
      layout.sortKeys[1] = SortKey{static_cast<uint8_t>(kBalance), 0};
      layout.sortKeys[2] = SortKey{255, 1};
    });
    TSortingForm form{QFont()};
    form.LoadFromDatabase(info, w->Database());
    QCOMPARE(form.SortField[0]->currentText(), QStringLiteral("No Field"));
    QCOMPARE(form.SortField[1]->currentText(), QStringLiteral("Balance"));
    QVERIFY(form.Reverse[1]->isChecked());
    QVERIFY(form.Forward[0]->isChecked());
    QCOMPARE(form.SortField[0]->count(), 101);
    for (int k = 0; k < 3; ++k) form.SetKey(k, -1, 1);
    form.OKClick();
    QCOMPARE(form.result(), 1);
    form.StoreToDatabase(w->Database());
    for (int k = 0; k < 3; ++k) QCOMPARE(int(info.sortKeys[k].field), 255);
    d.scripted.Verify();
  }

  // The field lists and their drop-down lists show the names in the display font; the captions keep the
  // dialog's own.
  void SortingDialogListsFieldsInTheDisplayFont() {
    QFont display(QStringLiteral("Monospace"));
    display.setPointSize(QApplication::font().pointSize() + 5);
    TSortingForm form{display};
    for (int k = 0; k < 3; ++k) {
      QCOMPARE(form.SortField[k]->font().pointSize(), display.pointSize());
      QCOMPARE(form.SortField[k]->view()->font().pointSize(), display.pointSize());
    }
    auto* caption = form.findChild<QLabel*>(QStringLiteral("Label1"));
    QVERIFY(caption);
    QCOMPARE(caption->font().pointSize(), QApplication::font().pointSize());
    QCOMPARE(form.Forward[0]->font().pointSize(), QApplication::font().pointSize());
  }

  void SortingButtonSortsAndUpdatesALiveView() {
    Desk d;
    TDBListView* w = d.Open();
    QVERIFY(w);
    const DbInfoRecord& info = w->Database()->GetInfo();
    EditLayout(w->Database(), [&](auto& layout) { layout.views[0].liveUpdate = 1; });
    d.scripted.dialogs.Expect(QStringLiteral("TSortingForm"), [](QDialog& dialog) {
      auto& form = static_cast<TSortingForm&>(dialog);
      form.SetKey(0, kGroup, 1);
      form.SetKey(1, kName, 0);
      form.OKClick();
    });
    w->SortingButtonClick();
    // Group by item text (Club, Family, Friends, Work), names reversed within a group.
    QCOMPARE(Column(w, kName), QStringList({"Tomas Varga", "Mila Horvat", "Olek Nowicki", "Jonas Ekdahl",
                                            "Ines Sandoval", "Ada Brenner"}));
    QCOMPARE(int(info.views[0].sortKeys[0].field), int(kGroup));
    QCOMPARE(int(info.views[0].sortKeys[1].field), int(kName));
    QCOMPARE(int(info.views[0].sortKeys[1].direction), 0);
    QCOMPARE(w->Database()->IsModified(), 1);
    // Cancel changes nothing.
    d.scripted.dialogs.Expect(QStringLiteral("TSortingForm"), [](QDialog& dialog) {
      auto& form = static_cast<TSortingForm&>(dialog);
      form.SetKey(0, kVisits, 1);
      form.CancelClick();
    });
    w->SortingButtonClick();
    QCOMPARE(int(info.sortKeys[0].field), int(kGroup));
    d.scripted.Verify();
  }

  // ---- Find dialog ----
  void FindDialogLoadsAndStores() {
    Desk d;
    TDBListView* w = d.Open();
    QVERIFY(w);
    const DbInfoRecord& info = w->Database()->GetInfo();
    EditLayout(w->Database(), [&](auto& layout) {
      layout.searchField = 255;
      std::snprintf(layout.searchText, sizeof layout.searchText, "%s", "abc");
      layout.caseSensitive = 1;
    });
    TFindForm form{QFont()};
    form.show();
    form.LoadSettings(w->Database());
    QVERIFY(form.SearchAllFields->isChecked());
    QVERIFY(!form.SearchField->isVisible());
    QVERIFY(!form.SearchFieldLabel->isVisible());
    QVERIFY(form.CaseSensitive->isChecked());
    QVERIFY(!form.FieldBeginsWith->isChecked());
    form.SearchAllFields->click();  // unchecked: the list shows, on its first entry
    QVERIFY(form.SearchField->isVisible());
    QCOMPARE(form.SearchField->currentIndex(), 0);
    form.SearchField->setCurrentIndex(kNotes);
    form.SearchForString->clear();
    QTest::keyClicks(form.SearchForString, QString(35, QLatin1Char('z')));
    QCOMPARE(form.SearchForString->text().size(), 34);
    form.FieldBeginsWith->setChecked(true);
    form.CaseSensitive->setChecked(false);
    // Enter in the text acts as Go.
    QTest::keyClick(form.SearchForString, Qt::Key_Return);
    QCOMPARE(form.result(), 1);
    form.StoreSettings();
    QCOMPARE(QString::fromLatin1(info.searchText), QString(34, QLatin1Char('z')));
    QCOMPARE(int(info.searchField), int(kNotes));
    QCOMPARE(int(info.caseSensitive), 0);
    QCOMPARE(int(info.beginsWith), 1);
    d.scripted.Verify();
  }

  void FindAgainContinuesAfterTheFoundRecord() {
    Desk d;
    // Only active contacts are listed: Ada (0), Mila (2), Tomas (3), Olek (5).
    TDBListView* w = d.Open([](CorvalinPDB& db) {
      FilterRow row = db.GetInfo().filterRows[0];
      row.enabled = 1;
      row.field = kActive;
      row.low = 1;
      db.Layout().SetFilterRow(0, row);
    });
    QVERIFY(w);
    QCOMPARE(w->ListModel()->rowCount(), 4);
    d.scripted.dialogs.Expect(QStringLiteral("TFindForm"), [](QDialog& dialog) {
      auto& form = static_cast<TFindForm&>(dialog);
      form.SearchForString->setText(QStringLiteral("A"));
      form.SearchAllFields->setChecked(false);
      form.UpdateFieldControls();
      form.SearchField->setCurrentIndex(kName);
      form.GoButtonClick();
    });
    w->FindButtonClick();
    QCOMPARE(w->CurrentRecord(), 0u);
    QCOMPARE(SelectedRow(w), 1);
    QCOMPARE(w->Database()->IsModified(), 1);
    w->FindAgainButtonClick();
    QCOMPARE(w->Database()->GetInfo().lastPosition, 2u);
    QCOMPARE(SelectedRow(w), 2);
    w->FindAgainButtonClick();
    QCOMPARE(w->Database()->GetInfo().lastPosition, 3u);
    QCOMPARE(SelectedRow(w), 3);
    QCOMPARE(w->CurrentRecord(), 0u);  // Find Again leaves the current record
    // Nothing further: the engine's message, the selection stays.
    d.scripted.messages.Expect(QStringLiteral("Not Found in Database!"), QStringLiteral("NOT FOUND"));
    w->FindAgainButtonClick();
    QCOMPARE(SelectedRow(w), 3);
    d.scripted.Verify();
  }

  void FindInAllFieldsScrollsToTheFoundField() {
    Desk d;
    TDBListView* w = d.Open();
    QVERIFY(w);
    d.scripted.dialogs.Expect(QStringLiteral("TFindForm"), [](QDialog& dialog) {
      auto& form = static_cast<TFindForm&>(dialog);
      form.SearchForString->setText(QStringLiteral("treasurer"));
      form.SearchAllFields->setChecked(true);
      form.GoButtonClick();
    });
    w->FindButtonClick();
    QCOMPARE(w->CurrentRecord(), 3u);
    QCOMPARE(SelectedRow(w), 4);
    QCOMPARE(int(w->Database()->GetInfo().lastFindField), int(kNotes));  // its place in the field order
    d.scripted.Verify();
  }

  // ---- Views ----
  void ViewTableRenumbersCurrentAndStartView() {
    DbInfoRecord info;
    info.viewCount = 3;
    NameView(info, 0, "A");
    NameView(info, 1, "B");
    NameView(info, 2, "C");
    info.currentView = 2;
    info.startView = 1;
    QVERIFY(DeleteView(info, 0));
    QCOMPARE(ViewNames(info), QStringList({"B", "C"}));
    QCOMPARE(QString::fromLatin1(info.views[19].name), QString());
    QCOMPARE(int(info.currentView), 1);  // still "C"
    QCOMPARE(int(info.startView), 0);    // still "B"
    QVERIFY(DeleteView(info, 1));        // the current view goes: none is current
    QCOMPARE(int(info.currentView), int(kNoView));
    QCOMPARE(int(info.startView), 0);
    QVERIFY(LiveUpdateView(info) == nullptr);
    QVERIFY(!DeleteView(info, 1));
    // Reordering: current and start view follow their views.
    info.viewCount = 3;
    NameView(info, 1, "X");
    NameView(info, 2, "Y");
    info.currentView = 0;
    info.startView = 2;
    QVERIFY(SwapViews(info, 0, 1));
    QCOMPARE(ViewNames(info), QStringList({"X", "B", "Y"}));
    QCOMPARE(int(info.currentView), 1);
    QVERIFY(SwapViews(info, 2, 1));
    QCOMPARE(int(info.startView), 1);
    QCOMPARE(int(info.currentView), 2);
    QVERIFY(!SwapViews(info, 2, 3));
  }

  void SelectViewDialogNewCopyDeleteMove() {
    Desk d;
    TDBListView* w = d.Open([](CorvalinPDB& db) { db.Layout().SetViewCount(0); });
    QVERIFY(w);
    CorvalinPDB* db = w->Database();
    const DbInfoRecord& info = db->GetInfo();
    TSelectView dialog(*d.main);
    dialog.SetDatabase(db);
    db->SetModified(0);
    dialog.FillViewList();
    QCOMPARE(ViewNames(info), QStringList({"Default View"}));
    QCOMPARE(info.views[0].columns[kName].width, info.fields[kName].width);
    QCOMPARE(db->IsModified(), 0);  // listing the views changes nothing worth a save
    // New up to 20 views (each opens the view editor), then the maximum message.
    for (int n = 1; n < 20; ++n) {
      d.scripted.dialogs.Expect(QStringLiteral("TEditViewForm"), [](QDialog& e) { static_cast<TEditViewForm&>(e).OKClick(); });
    }
    for (int n = 1; n < 20; ++n) dialog.NewClick();
    QCOMPARE(info.viewCount, 20u);
    QCOMPARE(db->IsModified(), 1);
    QCOMPARE(QString::fromLatin1(info.views[19].name), QStringLiteral("New View"));
    d.scripted.messages.Expect(QStringLiteral("Sorry, you have reached the maximum number of Views for this database."),
                               QStringLiteral("ERROR"));
    dialog.NewClick();
    dialog.ViewList->setCurrentRow(0);
    dialog.CopyClick();  // 20 views: nothing
    QCOMPARE(info.viewCount, 20u);
    d.scripted.Verify();

    // Back to three views; the current is the last, the start view the middle one.
    EditLayout(db, [&](auto& layout) {
      layout.viewCount = 3;
      NameView(layout, 1, "Middle");
      NameView(layout, 2, "Last");
      layout.currentView = 2;
      layout.startView = 1;
    });
    dialog.SetDatabase(db);  // the dialog takes the database's record as it is now
    dialog.FillViewList();
    dialog.ViewList->setCurrentRow(0);
    dialog.ViewListClick();
    QVERIFY(dialog.MoveUp->isHidden());
    d.scripted.messages.Expect(QStringLiteral("Are you sure you want to delete this view?"), QStringLiteral("QUESTION"),
                               kAnswerYes);
    db->SetModified(0);
    dialog.DeleteClick();
    QCOMPARE(ViewNames(info), QStringList({"Middle", "Last"}));
    QCOMPARE(int(info.currentView), 1);
    QCOMPARE(int(info.startView), 0);
    QCOMPARE(db->IsModified(), 1);
    // Move "Last" up: the current view follows it.
    dialog.ViewList->setCurrentRow(1);
    dialog.MoveUpClick();
    QCOMPARE(ViewNames(info), QStringList({"Last", "Middle"}));
    QCOMPARE(dialog.ViewList->currentRow(), 0);
    QCOMPARE(int(info.currentView), 0);
    QCOMPARE(int(info.startView), 1);
    QVERIFY(dialog.MoveUp->isHidden());
    QVERIFY(!dialog.MoveDown->isHidden());
    // Copy the selected view (name included); the editor opens on the copy.
    d.scripted.dialogs.Expect(QStringLiteral("TEditViewForm"), [](QDialog& e) {
      auto& form = static_cast<TEditViewForm&>(e);
      QCOMPARE(form.ViewNameField->text(), QStringLiteral("Last"));
      form.ViewNameField->setText(QStringLiteral("Copy of Last"));
      form.OKClick();
    });
    dialog.CopyClick();
    QCOMPARE(ViewNames(info), QStringList({"Last", "Middle", "Copy of Last"}));
    d.scripted.Verify();
  }

  void EditingTheCurrentViewAppliesIt() {
    Desk d;
    TDBListView* w = d.Open([](CorvalinPDB& db) {
      db.Layout().SetViewCount(2);
      EditLayout(db, [&](auto& layout) {
        layout.views[1] = layout.views[0];
        NameView(layout, 1, "Other");
      });
      db.Layout().SetCurrentView(0);
    });
    QVERIFY(w);
    const DbInfoRecord& info = w->Database()->GetInfo();
    QCOMPARE(Headers(w).size(), 8);
    TSelectView dialog(*d.main);
    dialog.SetDatabase(w->Database());
    dialog.FillViewList();
    // Editing another view applies nothing.
    d.scripted.dialogs.Expect(QStringLiteral("TEditViewForm"), [](QDialog& e) { static_cast<TEditViewForm&>(e).OKClick(); });
    dialog.EditView(1);
    QCOMPARE(int(info.sortKeys[0].field), 255);
    // The current adjusting view is applied at once: its columns and its sort by name.
    d.scripted.dialogs.Expect(QStringLiteral("TEditViewForm"), [](QDialog& e) { static_cast<TEditViewForm&>(e).OKClick(); });
    dialog.EditView(0);
    QCOMPARE(int(info.sortKeys[0].field), int(kName));
    QCOMPARE(info.fields[kBalance].width, 0);
    d.scripted.Verify();
  }

  void ViewEditorControlsAndFieldsSetup() {
    Desk d;
    TDBListView* w = d.Open();
    QVERIFY(w);
    DbInfoRecord info = w->Database()->GetInfo();  // a record 0 edited aside, as the design dialogs do
    TEditViewForm editor(*d.main);
    editor.show();
    info.views[0].viewAction = 1;
    std::snprintf(info.views[0].jumpDatabase, sizeof info.views[0].jumpDatabase, "%s", "Other");
    editor.LoadView(info, w->Database(), 0);
    QVERIFY(editor.JumpDatabase->isVisible() && editor.Browse->isVisible() && editor.DBNameLabel->isVisible());
    QVERIFY(!editor.Fields->isVisible() && !editor.Sort->isVisible() && !editor.Filters->isVisible());
    QVERIFY(!editor.LiveUpdate->isVisible());
    QCOMPARE(editor.JumpDatabase->text(), QStringLiteral("Other"));
    editor.ActionList->setCurrentIndex(0);
    editor.ActionListChange();
    QVERIFY(editor.Fields->isVisible() && editor.Sort->isVisible() && editor.Filters->isVisible());
    QVERIFY(!editor.JumpDatabase->isVisible());
    editor.ViewNameField->setText(QString(40, QLatin1Char('n')));
    editor.OKClick();
    QCOMPARE(int(info.views[0].viewAction), 0);
    QCOMPARE(QString::fromLatin1(info.views[0].name), QString(31, QLatin1Char('n')));

    // The field editor of view 0: Name is shown 110 wide.
    TFieldsSetupForm fields;
    fields.show();
    fields.SetView(info, 0);
    QCOMPARE(fields.FieldsList->count(), 100);
    QCOMPARE(fields.FieldsList->item(0)->text(), QStringLiteral("Name"));
    QVERIFY(fields.VisibleListView->isChecked());
    QCOMPARE(fields.PercentOfListView->text(), QStringLiteral("110"));
    QVERIFY(!fields.MoveUp->isVisible() && fields.MoveDown->isVisible());
    // Balance is not listed in the view: checking Visible proposes 40, unchecking stores 0.
    fields.FieldsList->setCurrentRow(kBalance);
    fields.FieldsListClick();
    QVERIFY(!fields.VisibleListView->isChecked());
    QVERIFY(!fields.PercentOfListView->isVisible());
    fields.VisibleListView->click();
    QCOMPARE(fields.PercentOfListView->text(), QStringLiteral("40"));
    QCOMPARE(info.views[0].columns[kBalance].width, 40);
    fields.VisibleListView->click();
    QCOMPARE(info.views[0].columns[kBalance].width, 0);
    // Move Balance up: the view's order changes, the selection follows.
    fields.MoveUpClick();
    QCOMPARE(int(info.views[0].fieldOrder[kBalance - 1]), int(kBalance));
    QCOMPARE(fields.FieldsList->currentRow(), kBalance - 1);
    // The last entry offers no Move Down.
    fields.FieldsList->setCurrentRow(99);
    fields.FieldsListClick();
    QVERIFY(fields.MoveUp->isVisible() && !fields.MoveDown->isVisible());
    // OK stores the shown entry.
    fields.FieldsList->setCurrentRow(0);
    fields.FieldsListClick();
    fields.PercentOfListView->setText(QStringLiteral("75"));
    fields.OKClick();
    QCOMPARE(info.views[0].columns[kName].width, 75);
    d.scripted.Verify();
  }

  void ViewsListEditViewsAndSwitching() {
    Desk d;
    // A second database "Other" in the same folder for the switching view.
    {
      CorvalinPDB other;
      const QString path = d.scripted.Path(QStringLiteral("Other.PDB"));
      QCOMPARE(CreateSampleDatabase(QFile::encodeName(path).constData()), 1);
      QVERIFY(OpenPath(other, QFile::encodeName(path).constData(), 0).ok);
      other.SetName("Other");
      QVERIFY(other.Save().ok);
    }
    TDBListView* w = d.Open([](CorvalinPDB& db) {
      db.Layout().SetViewCount(2);
      EditLayout(db, [&](auto& layout) {
        layout.views[1] = layout.views[0];
        NameView(layout, 1, "Jump");
        layout.views[1].viewAction = 1;
        std::snprintf(layout.views[1].jumpDatabase, sizeof layout.views[1].jumpDatabase, "%s", "Other");
      });
    });
    QVERIFY(w);
    QCOMPARE(w->ViewsList()->count(), 3);
    QCOMPARE(w->ViewsList()->itemText(2), QStringLiteral("Edit Views..."));
    // "Edit Views..." and the dialog closed: the current view stays selected.
    d.scripted.dialogs.Expect(QStringLiteral("TSelectView"), [](QDialog& e) { static_cast<TSelectView&>(e).OKClick(); });
    w->ViewsList()->setCurrentIndex(2);
    w->ViewsListChange(2);
    QCOMPARE(w->ViewsList()->currentIndex(), 0);
    // The switching view opens the other database beside this one.
    QCOMPARE(w->SelectView(1), 0);
    TDBListView* other = DatabaseFiles::DatabaseWindow(*d.main, 1);
    QVERIFY(other);
    QCOMPARE(QString::fromLatin1(other->Database()->GetName()), QStringLiteral("Other"));
    QCOMPARE(int(w->Database()->GetInfo().currentView), 0);
    QCOMPARE(w->SelectView(2), -1);
    // Choosing view 0 applies it: the name sort and its three columns.
    QCOMPARE(w->SelectView(0), 0);
    QCOMPARE(Headers(w), QStringList({"Name", "Group", "Visits"}));
    QCOMPARE(Cell(w, 0, 0), QStringLiteral("Ada Brenner"));
    QCOMPARE(Cell(w, 1, 0), QStringLiteral("Ines Sandoval"));
    d.scripted.Verify();
  }
};

QTEST_MAIN(ListCommandsTest)
#include "list_commands_test.moc"
#include "database_messages.h"
