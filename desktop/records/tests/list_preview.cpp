// Shows the database window's dialogs over the sample database for a look at them (not a test):
//   list_preview window|sorting|find|find-field|views|edit-view|edit-view-switch|fields
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMdiArea>
#include <QTimer>
#include <cstring>

#include "corvalin_pdb.h"
#include "database_files.h"
#include "db_list_view.h"
#include "main_window.h"
#include "record_actions.h"
#include "sample_database.h"
#include "sort_find_forms.h"
#include "stub_neighbours.h"
#include "view_forms.h"
#include "layout_fixtures.h"
#include "database_messages.h"

using namespace corvalin;

// Writes a sample database to the temp directory, gives it three views, two sort keys, a search
// field and search text, then saves it. It reopens that file through the desktop classes in a main
// window with stub neighbours. The first argument (default "window") chooses what appears: the
// tiled database window sent a 'j' key, or one dialog loaded from the database. Exit code is 1
// when opening or saving fails, 2 for an unknown argument, otherwise the event loop's result.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("window");
  const QString path = QDir::temp().filePath(QStringLiteral("list_preview.PDB"));
  CreateSampleDatabase(QFile::encodeName(path).constData());
  {
    // This CorvalinPDB lives only in the inner scope, so it is gone before the same path is opened
    // again below.
    CorvalinPDB db;
    if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) return 1;
    db.Layout().SetViewCount(3);
    EditLayout(db, [&](auto& layout) {
      // Views 1 and 2 start as whole copies of view 0. Only the name differs, plus the action and
      // jump database for view 2. snprintf cuts each string to its field size and terminates it.
      layout.views[1] = layout.views[0];
      std::snprintf(layout.views[1].name, sizeof layout.views[1].name, "%s", "Money");
      layout.views[2] = layout.views[0];
      std::snprintf(layout.views[2].name, sizeof layout.views[2].name, "%s", "Children");
      layout.views[2].viewAction = 1;
      std::snprintf(layout.views[2].jumpDatabase, sizeof layout.views[2].jumpDatabase, "%s", "Children");
      layout.sortKeys[0] = SortKey{2, 0};
      layout.sortKeys[1] = SortKey{0, 1};
    });
    db.Layout().SetSearchField(255);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.searchText, sizeof layout.searchText, "%s", "treasurer"); });
    db.Layout().SetQuickSearchField(0);
    if (!db.Save().ok) return 1;
  }
  QtDesktopServices services;
  StubNeighbours stubs;
  DatabaseFiles files(stubs.Neighbours());
  RecordActions actions(stubs.Neighbours());
  TDatabaseListView main(services.Services(), stubs.Neighbours());
  actions.Attach(main);
  main.show();
  // Any result other than exactly 1 counts as failure.
  if (files.OpenDatabaseFile(main, path, 0) != 1) return 1;
  TDBListView* window = DatabaseFiles::DatabaseWindow(main, 0);
  CorvalinPDB* db = window->Database();
  DbInfoRecord image = db->GetInfo();  // the view editors' record 0, edited aside
  if (what == QLatin1String("window")) {
    main.MdiArea()->tileSubWindows();
    // The timer fires only once app.exec runs, so the key reaches a window that is already shown
    // and tiled.
    QTimer::singleShot(300, [window] { window->FormKeyPress('j'); });
    return app.exec();
  }
  std::unique_ptr<QDialog> dialog;
  if (what == QLatin1String("sorting")) {
    auto* form = new TSortingForm(main.DisplayFont(), &main);
    form->LoadFromDatabase(db->GetInfo(), db);
    dialog.reset(form);
  } else if (what.startsWith(QLatin1String("find"))) {
    auto* form = new TFindForm(main.DisplayFont(), &main);
    // This changes only the open layout before the form reads it. Plain "find" keeps the saved
    // field 255.
    if (what == QLatin1String("find-field")) db->Layout().SetSearchField(7);
    form->LoadSettings(db);
    dialog.reset(form);
  } else if (what == QLatin1String("views")) {
    auto* form = new TSelectView(main, &main);
    form->SetDatabase(db);
    form->FillViewList();
    form->ViewList->setCurrentRow(1);
    // Row 1 is selected first so the move buttons are set for that selection.
    form->UpdateMoveButtons();
    dialog.reset(form);
  } else if (what.startsWith(QLatin1String("edit-view"))) {
    auto* form = new TEditViewForm(main, &main);
    // "edit-view-switch" loads view 2, the copy given viewAction 1 and a jump database. Other
    // edit-view names load view 0.
    form->LoadView(image, db, what == QLatin1String("edit-view-switch") ? 2 : 0);
    dialog.reset(form);
  } else if (what == QLatin1String("fields")) {
    auto* form = new TFieldsSetupForm(&main);
    form->SetView(image, 0);
    form->FieldsList->setCurrentRow(2);
    form->FieldsListClick();
    dialog.reset(form);
  } else {
    return 2;
  }
  dialog->show();
  return app.exec();
}
